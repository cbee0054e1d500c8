// One audio frame of the game's synthesizer: the command list of a 552-sample frame (three
// chunks of 184) for 40 sounding voices, built by the game's frame routine on a synthesizer set
// up the game's way with its reverb (four delay sections, two of them with a chorus, two with a
// low-pass). Every voice plays an endless compressed loop at its own pitch and pan; the client's
// handler and the voices' sample DMA are fixed host routines. Measured alone and together with
// the audio task the translated microcode runs on the list, both printed beside the frame's
// playing time (552 samples at 22,050 Hz), and the two together against the real-time goal.
#include "synth_frame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "audio/rsp_data_memory.h"
#include "audio_microcode.h"
#include "generated/audio_game_data.h"
#include "generated/audio_microcode.h"
#include "generated/routines.h"
#include "oslib/synth_layout.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recomp/rsp.h"
#include "sound/audio_command_list.h"
#include "sound/synth_layout.h"

namespace korvel_bench {
namespace {

namespace sound = generated::sound;
namespace oslib = generated::oslib;
namespace pv = sound::physical_voice;

constexpr uint32_t voices = 40;
constexpr uint32_t frame_samples = 552;
constexpr uint32_t output_rate = 22050;

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t pool_area = 0x80300000;
constexpr uint32_t pool_bytes = 0x40000;
constexpr uint32_t config = 0x80250000;
constexpr uint32_t preset = 0x80260000;
constexpr uint32_t client = 0x80260400;
constexpr uint32_t count_word = 0x80260500;
constexpr uint32_t wave = 0x80270000;
constexpr uint32_t book = 0x80270100;
constexpr uint32_t sound_data = 0x80280000;
constexpr uint32_t list = 0x80400000;
constexpr uint32_t list_bytes = 0x8000;  // 4096 commands, as the audio manager allocates them
constexpr uint32_t output = 0x00600000;  // physical

// The host routines the console code reaches through the function lookup.
constexpr uint32_t client_handler = 0x806F1000;
constexpr uint32_t dma_setup = 0x806F1010;
constexpr uint32_t dma_routine = 0x806F1020;

// The sound every voice loops: 400 compressed frames, 6,400 samples.
constexpr uint32_t sound_frames = 400;
constexpr uint32_t sound_samples = 16 * sound_frames;

// The client's handler: asks to be called again after one 60 Hz tick.
void handle_client(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 16667); }
// The DMA set-up gives the DMA routine.
void set_up_dma(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, dma_routine); }
// The sample DMA: the data is already in console memory, at the physical address of a0.
void fetch_samples(uint8_t* rdram, recomp_context* ctx) {
    recomp::set_result(ctx, recomp::argument(rdram, ctx, 0) & 0x1FFFFFFF);
}

// The reverb set-up's preset: sections (input, output, feedback, feed-forward, gain, chorus
// rate, chorus depth, low-pass cut-off) over a line of 1,600 samples. A chorus's depth is its
// word over the depth scale (1000 here) times its taps' distance: a few samples, so that a chunk
// reads about 184 samples of the line (the microcode checks no count: a deep chorus's load
// would wrap around its data memory).
struct Section {
    uint32_t input, output, feedback, feed_forward, gain, chorus_rate, chorus_depth, cutoff;
};
constexpr Section reverb_sections[] = {
    {0, 552, 0x2000, 0x1800, 0x1000, 0, 0, 0},
    {40, 700, 0x1000, 0x1400, 0x0C00, 1000, 4, 0},
    {80, 900, 0x0800, 0x1000, 0x0A00, 0, 0, 0x3000},
    {120, 1200, 0x0600, 0x0C00, 0x0800, 500, 2, 0x2000},
};
constexpr uint32_t reverb_length = 1600;

struct SynthScene {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};
    std::mt19937 random{40};

    SynthScene() {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(0x807FFF00);
        recomp::overlays::function_map.insert(client_handler, handle_client);
        recomp::overlays::function_map.insert(dma_setup, set_up_dma);
        recomp::overlays::function_map.insert(dma_routine, fetch_samples);
        // The main bus reaches its input routine through the lookup.
        recomp::overlays::function_map.insert(sound::reverb_bus_input, func_80082F90);
        recomp::overlays::function_map.insert(sound::auxiliary_bus_input, func_80081700);
        plant_game_data();
        plant_sound();
        build_synthesizer();
        for (uint32_t i = 0; i < voices; ++i) {
            start_voice(voice(i), i);
        }
        recomp::store_u32(rdram, client + sound::synth_client::handler, client_handler);
        recomp::store_u32(rdram, client + sound::synth_client::call_time, 0);
        recomp::store_u32(rdram, driver() + sound::synth_driver::clients, client);
        sound::set_audio_command_list_end(list + list_bytes);
    }
    ~SynthScene() { sound::set_audio_command_list_end(0); }

    // The cartridge data the synthesizer reads: its doubles, the equal-power table and the
    // reverb preset (of the game's kind; the real values come from the cartridge).
    void plant_game_data() {
        const std::pair<uint32_t, double> doubles[] = {
            {sound::synth_constant::chorus_depth_scale, 1000.0},  {sound::synth_constant::ramp_one, 1.0},
            {sound::synth_constant::ramp_rate_scale, 8.0},     {sound::synth_constant::ramp_fraction_scale, 65536.0},
            {sound::synth_constant::pitch_limit, 1.99996},      {sound::synth_constant::chorus_ratio_centre, 1.0},
            {sound::synth_constant::samples_divisor, 1e6},     {sound::synth_constant::samples_rounding, 0.0},
            {oslib::synth_constant::low_pass_scale, 16384.0},  {oslib::synth_constant::chorus_wrap_limit, 1.0},
            {oslib::synth_constant::chorus_wrap_span, 2.0},    {oslib::synth_constant::chorus_centre, 0.5},
        };
        for (auto [address, value] : doubles) {
            recomp::store_f64(rdram, address, value);
        }
        for (uint32_t i = 0; i < sound::equal_power_last + 1; ++i) {
            double angle = i / static_cast<double>(sound::equal_power_last) * std::numbers::pi / 2;
            recomp::store_u16(rdram, sound::equal_power_table + 2 * i, static_cast<uint16_t>(32767 * std::cos(angle)));
        }
        recomp::store_u32(rdram, preset, static_cast<uint32_t>(std::size(reverb_sections)));
        recomp::store_u32(rdram, preset + 4, reverb_length);
        uint32_t word = preset + 8;
        for (const Section& s : reverb_sections) {
            for (uint32_t value : {s.input, s.output, s.feedback, s.feed_forward, s.gain, s.chorus_rate,
                                   s.chorus_depth, s.cutoff}) {
                recomp::store_u32(rdram, word, value);
                word += 4;
            }
        }
        recomp::copy_within_console(rdram, sound::reverb_presets::startup, preset, word - preset);
        recomp::store_u32(rdram, sound::reverb_presets::count, 1);
        recomp::store_u32(rdram, sound::reverb_presets::list, preset);
    }

    // Random compressed frames (scales 8..11, predictors 0 and 1) and a codebook of small
    // prediction coefficients.
    void plant_sound() {
        for (uint32_t i = 0; i < 9 * (sound_frames + 1); ++i) {
            uint8_t byte = static_cast<uint8_t>(random());
            if (i % 9 == 0) {
                byte = static_cast<uint8_t>(0x80 + ((random() % 4) << 4) + random() % 2);
            }
            recomp::store_u8(rdram, sound_data + i, byte);
        }
        for (uint32_t i = 0; i < 0x40; i += 2) {
            recomp::store_u16(rdram, book + 8 + i, static_cast<uint16_t>(random() % 0x800));
        }
        recomp::store_u32(rdram, wave + oslib::sample_table::data, sound_data);
        recomp::store_u32(rdram, wave + oslib::sample_table::length, 9 * sound_frames);
        recomp::store_u32(rdram, wave + oslib::sample_table::book, book);
    }

    void build_synthesizer() {
        recomp::call_routine(rdram, &ctx, func_8008C450, pool, pool_area, pool_bytes);
        recomp::store_u32(rdram, config + sound::synth_config::physical_voices, voices);
        recomp::store_u32(rdram, config + sound::synth_config::updates, 64);
        recomp::store_u32(rdram, config + sound::synth_config::dma_setup, dma_setup);
        recomp::store_u32(rdram, config + sound::synth_config::heap, pool);
        recomp::store_u32(rdram, config + sound::synth_config::output_rate, output_rate);
        recomp::call_routine(rdram, &ctx, func_80080380, sound::audio_globals, config);
    }

    uint32_t driver() const { return recomp::load_u32(rdram, sound::synth_driver_word); }
    uint32_t voice(uint32_t i) const {
        uint32_t bus = recomp::load_u32(rdram, driver() + sound::synth_driver::auxiliary_bus);
        return recomp::load_u32(rdram, recomp::load_u32(rdram, bus + sound::auxiliary_bus::sources) + 4 * i);
    }

    // Voice i plays the loop from its own frame, at a pitch between 0.5 and 1.5, panned and sent
    // to the reverb by its own amounts; its volume commands are due.
    void start_voice(uint32_t v, uint32_t i) {
        uint32_t frame = (37 * i) % sound_frames;
        recomp::store_u32(rdram, v + pv::wave, wave);
        recomp::store_u32(rdram, v + pv::codebook_size, 0x40);
        recomp::store_u32(rdram, v + pv::read_address, sound_data + 9 * frame);
        recomp::store_u32(rdram, v + pv::sample_position, 16 * frame);
        recomp::store_u32(rdram, v + pv::loop_start, 0);
        recomp::store_u32(rdram, v + pv::loop_end, sound_samples);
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

    // The frame's command list; v0 = its end, the command count at count_word.
    void build_frame() { recomp::call_routine(rdram, &ctx, func_80084230, list, count_word, output, frame_samples); }
    uint32_t commands() const { return recomp::load_u32(rdram, count_word); }

    // The audio task on the list, data memory handed over as the task runner leaves it; false
    // when the task fails.
    bool run_task(const std::vector<uint8_t>& microcode_data) {
        std::memcpy(recomp::rsp_dmem(), microcode_data.data(), microcode_data.size());
        generated::audio::dmem_store_u32(0xFF0, list);
        generated::audio::dmem_store_u32(0xFF4, 8 * commands());
        return korvel_audio_ucode(rdram, generated::audio::microcode_text) == 1;
    }
};

std::vector<uint8_t> microcode_data_image() {
    std::memset(recomp::rsp_dmem(), 0, recomp::rsp_dmem_size);
    plant_microcode_data();
    return std::vector<uint8_t>(recomp::rsp_dmem(), recomp::rsp_dmem() + recomp::rsp_dmem_size);
}

void BM_SynthFrameList(benchmark::State& run) {
    SynthScene scene;
    for (auto _ : run) {
        scene.build_frame();
    }
    run.counters["commands"] = scene.commands();
}

void BM_SynthFrameListAndTask(benchmark::State& run) {
    SynthScene scene;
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
