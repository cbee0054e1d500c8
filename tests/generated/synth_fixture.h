#pragma once
// A small synthesizer built the game's way for the synthesizer's tests: an audio pool, a
// configuration of four physical voices and eight updates, reverb presets planted in the
// cartridge's places (the set-up's preset and a list of two) and the double constants, with the
// DMA-set-up routine and the DMA routine stood in for.
#include <cstdint>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "sound/synth_layout.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"

namespace synth_test {

namespace audio = generated::audio;
namespace sound = generated::sound;
namespace oslib = generated::oslib;

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t pool_area = 0x80300000;
constexpr uint32_t pool_bytes = 0x20000;
constexpr uint32_t config = 0x80250000;
constexpr uint32_t driver = sound::audio_globals;
constexpr uint32_t voice_count = 4;
constexpr uint32_t update_count = 8;
constexpr uint32_t output_rate = 32000;

// The DMA-set-up routine the configuration names, and the DMA routine it gives: stand-ins of
// the test at addresses of their own (the audio manager's sample DMA has tests of its own). Both
// record their calls; the DMA routine answers `dma_answer`.
constexpr uint32_t dma_setup = generated_test::test_routine_base + 0x100;
constexpr uint32_t dma_routine = generated_test::test_routine_base + 0x110;

inline std::vector<test_support::StandInCall> dma_calls;
inline uint32_t dma_answer = 0;

inline void record_dma_call(uint8_t* rdram, recomp_context* ctx, uint32_t address, const char* signature) {
    dma_calls.push_back({address, test_support::argument_words(rdram, ctx, signature)});
}
inline void dma_setup_stand_in(uint8_t* rdram, recomp_context* ctx) {
    record_dma_call(rdram, ctx, dma_setup, "w");
    recomp::set_result(ctx, dma_routine);
}
inline void dma_routine_stand_in(uint8_t* rdram, recomp_context* ctx) {
    record_dma_call(rdram, ctx, dma_routine, "www");
    recomp::set_result(ctx, dma_answer);
}
inline std::vector<test_support::StandInCall> dma_calls_to(uint32_t address) {
    std::vector<test_support::StandInCall> calls;
    for (const test_support::StandInCall& call : dma_calls) {
        if (call.address == address) {
            calls.push_back(call);
        }
    }
    return calls;
}
// The function map: the two DMA stand-ins and a test's own routines.
inline void install_routines(std::vector<generated_test::TestRoutine> routines = {}) {
    routines.push_back({dma_setup, dma_setup_stand_in});
    routines.push_back({dma_routine, dma_routine_stand_in});
    generated_test::install_function_map(routines);
}

// Presets of the selectable list (anywhere in memory: the list holds their addresses).
constexpr uint32_t preset_a = 0x80260000;
constexpr uint32_t preset_b = 0x80260100;

// One delay section's eight preset words.
struct Section {
    uint32_t input, output, feedback, feed_forward, gain, chorus_rate, chorus_depth, cutoff;
};

inline void plant_preset(uint8_t* rdram, uint32_t at, uint32_t length, const std::vector<Section>& sections) {
    recomp::store_u32(rdram, at, static_cast<uint32_t>(sections.size()));
    recomp::store_u32(rdram, at + 4, length);
    uint32_t word = at + 8;
    for (const Section& s : sections) {
        for (uint32_t value :
             {s.input, s.output, s.feedback, s.feed_forward, s.gain, s.chorus_rate, s.chorus_depth, s.cutoff}) {
            recomp::store_u32(rdram, word, value);
            word += 4;
        }
    }
}

// Sections with a chorus, with a low-pass, with both and with neither.
inline const std::vector<Section> startup_sections = {
    {8, 408, 0x1111, 0x2222, 0x3333, 1000, 4, 0},
    {16, 96, 0x0100, 0x0200, 0x0300, 0, 99, 0x4000},
    {24, 88, 0x0400, 0x0500, 0x0600, 500, 2, 0x2000},
    {32, 64, 0x0700, 0x0800, 0x0900, 0, 0, 0},
};
constexpr uint32_t startup_length = 100;
constexpr uint32_t largest_length = 800;

class SynthTest : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_routines();  // the DMA-set-up routine is reached by its address
        dma_calls.clear();
        dma_answer = 0;
        call(func_8008C450, {pool, pool_area, pool_bytes});
        recomp::fill_console(rdram, pool_area, 0xEE, pool_bytes);
        recomp::fill_console(rdram, driver, 0xEE, sound::synth_driver::size);
        recomp::store_u32(rdram, config + sound::synth_config::physical_voices, voice_count);
        recomp::store_u32(rdram, config + sound::synth_config::updates, update_count);
        recomp::store_u32(rdram, config + sound::synth_config::dma_setup, dma_setup);
        recomp::store_u32(rdram, config + sound::synth_config::heap, pool);
        recomp::store_u32(rdram, config + sound::synth_config::output_rate, output_rate);
        recomp::store_u8(rdram, config + sound::synth_config::effect_type, 0);  // set-up asks for 6 anyway
        recomp::store_u32(rdram, config + sound::synth_config::effect_table, 0xDEADBEEF);

        plant_preset(rdram, audio::setup_reverb_preset, startup_length, startup_sections);
        plant_preset(rdram, preset_a, 300,
                     {{0, 40, 1, 2, 3, 2000, 8, 0},
                      {0, 8, 4, 5, 6, 0, 0, 0x1000},
                      {0, 8, 7, 8, 9, 0, 0, 0},
                      {0, 8, 10, 11, 12, 0, 0, 0}});
        plant_preset(rdram, preset_b, largest_length, {{0, 8, 13, 14, 15, 0, 0, 0}});
        recomp::store_u32(rdram, audio::reverb_preset_count, 2);
        recomp::store_u32(rdram, audio::reverb_preset_list, preset_a);
        recomp::store_u32(rdram, audio::reverb_preset_list + 4, preset_b);
        recomp::store_u32(rdram, audio::reverb_preset_list + 8, 0);

        recomp::store_f64(rdram, sound::synth_constant::chorus_depth_scale, 2.0);
        recomp::store_f64(rdram, oslib::filter_chain_constant::low_pass_scale, 16384.0);
    }

    // Builds the synthesizer the way the audio manager's creation does.
    void build() {
        call(func_80080380, {sound::audio_globals, config});
    }

    uint32_t word(uint32_t address) const {
        return recomp::load_u32(rdram, address);
    }
    uint16_t half(uint32_t address) const {
        return recomp::load_u16(rdram, address);
    }
    uint32_t field(uint32_t record, uint32_t offset) const {
        return word(record + offset);
    }

    uint32_t auxiliary_bus() const {
        return field(driver, sound::synth_driver::auxiliary_bus);
    }
    // Physical voice i in array order (the auxiliary bus's sources are in that order).
    uint32_t physical_voice(uint32_t i) const {
        return word(field(auxiliary_bus(), sound::auxiliary_bus::sources) + 4 * i);
    }
    uint32_t reverb_effect() const {
        return field(auxiliary_bus(), sound::auxiliary_bus::effect_slots);
    }
    std::vector<uint32_t> list_from(uint32_t head) const {
        std::vector<uint32_t> members;
        for (uint32_t node = word(head); node != 0; node = word(node)) {
            members.push_back(node);
        }
        return members;
    }
};

}  // namespace synth_test
