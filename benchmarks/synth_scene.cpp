#include "synth_scene.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numbers>
#include <utility>

#include "audio_microcode.h"
#include "audio_microcode/rsp_data_memory.h"
#include "generated/audio_game_data.h"
#include "generated/audio_microcode.h"
#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "recomp/calls.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recomp/rsp.h"
#include "sound/audio_command_list.h"
#include "sound/synth_layout.h"

namespace korvel_bench {
namespace {

namespace audio = generated::audio;
namespace sound = generated::sound;
namespace oslib = generated::oslib;

// The host routines the console code reaches through the function lookup.
constexpr uint32_t dma_setup = 0x806F1010;
constexpr uint32_t dma_routine = 0x806F1020;

// The DMA set-up gives the DMA routine.
void set_up_dma(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, dma_routine);
}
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

}  // namespace

SynthScene::SynthScene() {
    recomp::reset_context(&ctx);
    ctx.r29 = recomp::sign_extend(0x807FFF00);
    recomp::overlays::function_map.insert(dma_setup, set_up_dma);
    recomp::overlays::function_map.insert(dma_routine, fetch_samples);
    // The main bus reaches its input routine through the lookup.
    recomp::overlays::function_map.insert(sound::reverb_bus_input, func_80082F90);
    recomp::overlays::function_map.insert(sound::auxiliary_bus_input, func_80081700);
    plant_game_data();
    plant_sound();
    build_synthesizer();
    sound::set_audio_command_list_end(list + list_bytes);
}

SynthScene::~SynthScene() {
    sound::set_audio_command_list_end(0);
}

// The cartridge data the synthesizer reads: its doubles, the equal-power table and the
// reverb preset (of the game's kind; the real values come from the cartridge).
void SynthScene::plant_game_data() {
    const std::pair<uint32_t, double> doubles[] = {
        {sound::synth_constant::chorus_depth_scale, 1000.0},     {sound::synth_constant::ramp_one, 1.0},
        {sound::synth_constant::ramp_rate_scale, 8.0},           {sound::synth_constant::ramp_fraction_scale, 65536.0},
        {sound::synth_constant::pitch_limit, 1.99996},           {sound::synth_constant::chorus_ratio_centre, 1.0},
        {sound::synth_constant::samples_divisor, 1e6},           {sound::synth_constant::samples_rounding, 0.0},
        {oslib::filter_chain_constant::low_pass_scale, 16384.0}, {oslib::filter_chain_constant::chorus_wrap_limit, 1.0},
        {oslib::filter_chain_constant::chorus_wrap_span, 2.0},   {oslib::filter_chain_constant::chorus_centre, 0.5},
    };
    for (auto [address, value] : doubles) {
        recomp::store_f64(rdram, address, value);
    }
    for (uint32_t i = 0; i < sound::equal_power_last + 1; ++i) {
        double angle = i / static_cast<double>(sound::equal_power_last) * std::numbers::pi / 2;
        recomp::store_u16(rdram, audio::pan_table + 2 * i, static_cast<uint16_t>(32767 * std::cos(angle)));
    }
    recomp::store_u32(rdram, preset, static_cast<uint32_t>(std::size(reverb_sections)));
    recomp::store_u32(rdram, preset + 4, reverb_length);
    uint32_t word = preset + 8;
    for (const Section& s : reverb_sections) {
        for (uint32_t value :
             {s.input, s.output, s.feedback, s.feed_forward, s.gain, s.chorus_rate, s.chorus_depth, s.cutoff}) {
            recomp::store_u32(rdram, word, value);
            word += 4;
        }
    }
    recomp::copy_within_console(rdram, audio::setup_reverb_preset, preset, word - preset);
    recomp::store_u32(rdram, audio::reverb_preset_count, 1);
    recomp::store_u32(rdram, audio::reverb_preset_list, preset);
}

// Random compressed frames (scales 8..11, predictors 0 and 1) and a codebook of small
// prediction coefficients.
void SynthScene::plant_sound() {
    for (uint32_t i = 0; i < 9 * (scene_sound_frames + 1); ++i) {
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
    recomp::store_u32(rdram, wave + oslib::sample_table::length, 9 * scene_sound_frames);
    recomp::store_u32(rdram, wave + oslib::sample_table::book, book);
}

void SynthScene::build_synthesizer() {
    recomp::call_routine(rdram, &ctx, func_8008C450, pool, pool_area, pool_bytes);
    recomp::store_u32(rdram, config + sound::synth_config::physical_voices, scene_voices);
    recomp::store_u32(rdram, config + sound::synth_config::updates, 64);
    recomp::store_u32(rdram, config + sound::synth_config::dma_setup, dma_setup);
    recomp::store_u32(rdram, config + sound::synth_config::heap, pool);
    recomp::store_u32(rdram, config + sound::synth_config::output_rate, scene_output_rate);
    recomp::call_routine(rdram, &ctx, func_80080380, sound::audio_globals, config);
}

uint32_t SynthScene::driver() const {
    return recomp::load_u32(rdram, audio::synth_driver_pointer);
}

uint32_t SynthScene::voice(uint32_t i) const {
    uint32_t bus = recomp::load_u32(rdram, driver() + sound::synth_driver::auxiliary_bus);
    return recomp::load_u32(rdram, recomp::load_u32(rdram, bus + sound::auxiliary_bus::sources) + 4 * i);
}

void SynthScene::register_client(uint32_t client) {
    recomp::store_u32(rdram, client + sound::synth_client::call_time, 0);
    recomp::store_u32(rdram, driver() + sound::synth_driver::clients, client);
}

void SynthScene::build_frame() {
    recomp::call_routine(rdram, &ctx, func_80084230, list, count_word, output, scene_frame_samples);
}

uint32_t SynthScene::commands() const {
    return recomp::load_u32(rdram, count_word);
}

bool SynthScene::run_task(const std::vector<uint8_t>& microcode_data) {
    std::memcpy(recomp::rsp_dmem(), microcode_data.data(), microcode_data.size());
    generated::audio_microcode::dmem_store_u32(0xFF0, list);
    generated::audio_microcode::dmem_store_u32(0xFF4, 8 * commands());
    return korvel_audio_ucode(rdram, generated::audio::microcode_text) == 1;
}

std::vector<uint8_t> microcode_data_image() {
    std::memset(recomp::rsp_dmem(), 0, recomp::rsp_dmem_size);
    plant_microcode_data();
    return std::vector<uint8_t>(recomp::rsp_dmem(), recomp::rsp_dmem() + recomp::rsp_dmem_size);
}

}  // namespace korvel_bench
