// One audio frame of the game's synthesizer: the command list of a 552-sample frame (three
// chunks of 184) for 40 sounding voices, built by the game's frame routine on the benchmarks'
// synthesizer scene. Every voice plays the scene's endless compressed loop at its own pitch and
// pan; the client's handler is a fixed host routine. Measured alone and together with the audio
// task the translated microcode runs on the list, both printed beside the frame's playing time
// (552 samples at 22,050 Hz), and the two together against the real-time goal.
#include "synth_frame.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio_microcode.h"
#include "recomp/calls.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "sound/synth_layout.h"
#include "synth_scene.h"

namespace korvel_bench {
namespace {

namespace sound = generated::sound;
namespace pv = sound::physical_voice;

constexpr uint32_t client = 0x80260400;
constexpr uint32_t client_handler = 0x806F1000;

// The client's handler: asks to be called again after one 60 Hz tick.
void handle_client(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, 16667);
}

// Voice i plays the loop from its own frame, at a pitch between 0.5 and 1.5, panned and sent
// to the reverb by its own amounts; its volume commands are due.
void start_voice(SynthScene& scene, uint32_t v, uint32_t i) {
    uint8_t* rdram = scene.rdram;
    auto& random = scene.random;
    uint32_t frame = (37 * i) % scene_sound_frames;
    recomp::store_u32(rdram, v + pv::wave, SynthScene::wave);
    recomp::store_u32(rdram, v + pv::codebook_size, 0x40);
    recomp::store_u32(rdram, v + pv::read_address, SynthScene::sound_data + 9 * frame);
    recomp::store_u32(rdram, v + pv::sample_position, 16 * frame);
    recomp::store_u32(rdram, v + pv::loop_start, 0);
    recomp::store_u32(rdram, v + pv::loop_end, scene_sound_samples);
    recomp::store_u32(rdram, v + pv::loop_count, 0xFFFFFFFF);
    recomp::store_f32(rdram, v + pv::pitch, 0.5f + static_cast<float>(random() % 1024) / 1024.0f);
    recomp::store_u32(rdram, v + pv::motion, sound::motion::playing);
    recomp::store_u32(rdram, v + pv::first, 1);
    recomp::store_u16(rdram, v + pv::volume, 0x3000);
    recomp::store_u16(rdram, v + pv::pan, static_cast<uint16_t>(random() % 128));
    recomp::store_u16(rdram, v + pv::dry, 0x6000);
    recomp::store_u16(rdram, v + pv::wet, 0x2000);
    recomp::store_u16(rdram, v + pv::current_left, 0x1000);
    recomp::store_u16(rdram, v + pv::current_right, 0x1000);
}

// The scene with every voice playing and the host client registered.
void start_all(SynthScene& scene) {
    recomp::overlays::function_map.insert(client_handler, handle_client);
    for (uint32_t i = 0; i < scene_voices; ++i) {
        start_voice(scene, scene.voice(i), i);
    }
    recomp::store_u32(scene.rdram, client + sound::synth_client::handler, client_handler);
    scene.register_client(client);
}

void BM_SynthFrameList(benchmark::State& run) {
    SynthScene scene;
    start_all(scene);
    for (auto _ : run) {
        scene.build_frame();
    }
    run.counters["commands"] = scene.commands();
}

void BM_SynthFrameListAndTask(benchmark::State& run) {
    SynthScene scene;
    start_all(scene);
    std::vector<uint8_t> microcode_data = microcode_data_image();
    for (auto _ : run) {
        scene.build_frame();
        if (!scene.run_task(microcode_data)) {
            run.SkipWithError("the audio task failed");
            break;
        }
    }
    run.counters["commands"] = scene.commands();
}

}  // namespace

void print_synth_frame_goal(double list_and_task_ns) {
    double times_real_time = audio_frame_playing_time_ns / list_and_task_ns;
    std::printf("synthesizer frame list and its audio task: %.1fx real time on one core (goal %.0fx: %s)\n",
                times_real_time, synth_frame_real_time_goal,
                times_real_time >= synth_frame_real_time_goal ? "met" : "NOT met");
}

BENCHMARK(BM_SynthFrameList);
BENCHMARK(BM_SynthFrameListAndTask);

}  // namespace korvel_bench
