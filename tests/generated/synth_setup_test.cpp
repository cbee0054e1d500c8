// The game's synthesizer set-up: the driver, buses, physical voices and update pool laid out
// from the audio pool; the reverb storage sized for the largest preset and shared by the
// sections; the run-time preset selection.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "synth_fixture.h"

namespace synth_setup_test {

namespace {

using namespace synth_test;
using recomp::load_f32;
using recomp::store_u16;
using recomp::store_u32;
namespace driver_field = generated::sound::synth_driver;
namespace bus = generated::sound::auxiliary_bus;
namespace pv = generated::sound::physical_voice;
namespace delay = generated::oslib::delay_section;
namespace unit = generated::oslib::effect_unit;
namespace storage = generated::sound::reverb_storage;

using SynthSetup = SynthTest;

// The driver's address has to reach three separate globals, and the driver's fields come partly
// from the configuration and partly from the set-up itself. Fields expected to be 0 count as
// written, because a field the set-up leaves alone still reads 0xEEEEEEEE, as the last table row
// shows.
TEST_F(SynthSetup, TheDriverTakesTheConfigurationAndTheSetUpsReverbPreset) {
    build();
    EXPECT_EQ(word(audio::synth_globals_pointer), driver);
    EXPECT_EQ(word(audio::synth_driver_pointer), driver);
    EXPECT_EQ(word(sound::reverb_driver_word), driver);
    struct Expected {
        uint32_t offset, value;
    };
    for (Expected e : {Expected{driver_field::clients, 0}, Expected{driver_field::parameter_time, 0},
                       Expected{driver_field::current_time, 0}, Expected{driver_field::dma_setup, dma_setup},
                       Expected{driver_field::heap, pool}, Expected{driver_field::physical_voice_count, voice_count},
                       Expected{driver_field::output_rate, output_rate}, Expected{driver_field::chunk_size, 184},
                       Expected{driver_field::chunk_output, 0}, Expected{driver_field::ready, 1},
                       Expected{0x3C, 0xEEEEEEEE}}) {  // +0x3C is not written
        EXPECT_EQ(field(driver, e.offset), e.value) << std::hex << e.offset;
    }
    // The configuration asked for no effect; the set-up replaced its choice.
    EXPECT_EQ(recomp::load_u8(rdram, config + sound::synth_config::effect_type), 6);
    EXPECT_EQ(word(config + sound::synth_config::effect_table), audio::setup_reverb_preset);
    // With an effect configured the main bus reads from this routine; the set-up without an effect
    // leaves 0x80081700 here instead.
    EXPECT_EQ(field(field(driver, driver_field::main_bus), generated::sound::main_bus::input), 0x80082F90u);
}

// Both lists are filled by putting each record in front of the last one, so the record set up last
// comes out first. Callers see physical voice 3 before 0, and the update with the highest address
// before the lower ones.
TEST_F(SynthSetup, VoicesAreFreeInReverseArrayOrderAndUpdatesPopLastFirst) {
    build();
    uint32_t bus_record = auxiliary_bus();
    EXPECT_EQ(field(bus_record, bus::source_count), voice_count);
    EXPECT_EQ(field(bus_record, bus::capacity), voice_count);
    std::vector<uint32_t> voices;
    for (uint32_t i = 0; i < voice_count; ++i) {
        voices.push_back(physical_voice(i));
        if (i > 0) {
            EXPECT_EQ(voices[i] - voices[i - 1], pv::size);  // one array
        }
        EXPECT_EQ(field(voices[i], pv::owner), 0u);
        EXPECT_EQ(field(voices[i], pv::dma_routine), dma_routine);
    }
    EXPECT_EQ(list_from(driver + driver_field::free_voices),
              (std::vector<uint32_t>{voices[3], voices[2], voices[1], voices[0]}));
    // The first voice's previous link is the address of the list head inside the driver, so the
    // head acts as a node and unlinking the first voice needs no special case.
    EXPECT_EQ(field(voices[3], 4), driver + driver_field::free_voices);  // previous links are kept too
    EXPECT_EQ(field(voices[0], 4), voices[1]);
    EXPECT_TRUE(list_from(driver + driver_field::allocated_voices).empty());
    EXPECT_TRUE(list_from(driver + driver_field::waiting_voices).empty());

    // The DMA-set-up routine gave each voice its DMA routine for its own DMA state.
    std::vector<test_support::StandInCall> calls = dma_calls_to(dma_setup);
    ASSERT_EQ(calls.size(), voice_count);
    for (uint32_t i = 0; i < voice_count; ++i) {
        // The argument is an address inside the voice's own record, so no two voices share DMA
        // state.
        EXPECT_EQ(calls[i].arguments[0], voices[i] + pv::dma_state);
    }

    std::vector<uint32_t> popped;
    // Popping returns 0 once the pool is empty, which ends the loop. None of the updates is given
    // back here, so the pool stays empty until the push below.
    for (uint32_t update; (update = call(func_80084398, {})) != 0;) {
        EXPECT_EQ(word(update), 0u);  // its next word is cleared
        popped.push_back(update);
    }
    ASSERT_EQ(popped.size(), update_count);
    for (uint32_t i = 1; i < update_count; ++i) {
        // Each pop yields the record directly below the previous one, so the updates form one
        // array that is handed out from its end.
        EXPECT_EQ(popped[i - 1] - popped[i], generated::sound::param_update::size);
    }
    // The pool was drained above, so the one update returned is the only one the next pop can
    // find.
    call(func_800843C4, {popped[2]});
    EXPECT_EQ(call(func_80084398, {}), popped[2]);
}

TEST_F(SynthSetup, APhysicalVoiceStartsStoppedAtUnityWithItsStatesAllocated) {
    build();
    uint32_t voice = physical_voice(1);
    // The envelope state is left out of this loop, but its alignment follows from the checks
    // below: it lies 32 bytes after the resampler state, which is itself a multiple of 16.
    for (uint32_t state : {pv::decoder_state, pv::loop_state, pv::resampler_state}) {
        EXPECT_EQ(field(voice, state) % 16, 0u);
    }
    // Allocated in the order decoder, loop, resampler, envelope.
    EXPECT_EQ(field(voice, pv::loop_state) - field(voice, pv::decoder_state), 32u);
    EXPECT_EQ(field(voice, pv::resampler_state) - field(voice, pv::loop_state), 32u);
    EXPECT_EQ(field(voice, pv::envelope_state) - field(voice, pv::resampler_state), 32u);
    struct Expected {
        uint32_t offset, value;
    };
    // Several rows read two neighbouring halfwords as one word, the lower address in the upper
    // half. 0x0001EEEE therefore means that the first halfword was set to 1 and the second still
    // holds the fill, and 0xEEEE0001 the reverse. A pan word of 0x00000001 is a pan of 0 followed
    // by a halfword of 1.
    for (Expected e : {Expected{pv::leftover, 0}, Expected{pv::first_decode, 1}, Expected{pv::read_address, 0},
                       Expected{pv::pitch, std::bit_cast<uint32_t>(1.0f)}, Expected{pv::unity_pitch, 0},
                       Expected{pv::resampler_carry, 0}, Expected{pv::first_resample, 1}, Expected{pv::pan, 0x00000001},
                       Expected{pv::current_left, 0x00010001}, Expected{pv::dry, 0},
                       Expected{pv::left_target, 0x0001EEEE}, Expected{pv::right_rate, 0xEEEE0001},
                       Expected{pv::elapsed, 0}, Expected{pv::segment, 0}, Expected{pv::first, 1},
                       Expected{pv::updates_head, 0}, Expected{pv::updates_tail, 0}, Expected{pv::motion, 0}}) {
        EXPECT_EQ(field(voice, e.offset), e.value) << std::hex << e.offset;
    }
}

// Storage is reserved once for the largest needs in the preset list, so a later preset can be
// loaded without allocating again. The sections do not get filters of their own: each one that
// needs a chorus or low-pass filter points at the same shared record.
TEST_F(SynthSetup, ReverbStorageIsSizedForTheLargestPresetAndSharedBySections) {
    build();
    uint32_t effect = reverb_effect();
    EXPECT_EQ(field(auxiliary_bus(), bus::effect), effect);
    EXPECT_EQ(field(effect, unit::handler), 0x8008BA54u);
    // The list's largest preset has 4 sections and 800 samples: 160 and 1600 bytes.
    EXPECT_EQ(word(storage::delay_line) - word(storage::sections), 160u);
    // 1600 bytes for 800 samples is two bytes a sample, which is why the line is indexed with 2 *
    // sample below.
    EXPECT_EQ(word(storage::chorus) - word(storage::delay_line), 1600u);

    uint32_t sections = word(storage::sections);
    uint32_t line = word(storage::delay_line);
    EXPECT_EQ(recomp::load_u8(rdram, effect + unit::section_count), 4);
    EXPECT_EQ(field(effect, unit::length), startup_length);
    EXPECT_EQ(field(effect, unit::sections), sections);
    EXPECT_EQ(field(effect, unit::base), line);
    // The input position starts at the beginning of the line.
    EXPECT_EQ(field(effect, unit::input), line);
    // Clearing goes by the loaded preset's length, not by the reserved size: the last of its
    // samples is 0, while the halfword right after it still holds the fill.
    EXPECT_EQ(half(line + 2 * (startup_length - 1)), 0u);  // the preset's line is cleared
    EXPECT_EQ(half(line + 2 * startup_length), 0xEEEEu);   // and nothing past it

    uint32_t chorus = word(storage::chorus);
    uint32_t low_pass = word(storage::low_pass);
    for (uint32_t i = 0; i < startup_sections.size(); ++i) {
        const Section& s = startup_sections[i];
        uint32_t section = sections + i * delay::size;
        EXPECT_EQ(field(section, delay::input_tap), s.input);
        EXPECT_EQ(field(section, delay::output_tap), s.output);
        EXPECT_EQ(half(section + delay::feedback), s.feedback);
        EXPECT_EQ(half(section + delay::feed_forward), s.feed_forward);
        EXPECT_EQ(half(section + delay::gain), s.gain);
        // A rate of 0 means the section has no chorus, and its pointer must then be null rather
        // than point at the shared resampler. The low-pass pointer follows the cut-off in the same
        // way.
        EXPECT_EQ(field(section, delay::chorus_resampler), s.chorus_rate != 0 ? chorus : 0u) << i;
        EXPECT_EQ(field(section, delay::low_pass), s.cutoff != 0 ? low_pass : 0u) << i;
    }
    // Section 0: 1 cycle a second at 32000 Hz; depth 4 / 2.0 of its 400-sample tap distance.
    EXPECT_EQ(load_f32(rdram, sections + delay::chorus_increment), static_cast<float>(2.0 / 32000));
    // The depth works out as 4 / 2.0 = 2, times the 400 samples between the taps, which gives 800.
    EXPECT_EQ(load_f32(rdram, sections + delay::chorus_depth), 800.0f);
    EXPECT_EQ(load_f32(rdram, sections + delay::chorus_value), 1.0f);
    EXPECT_EQ(field(sections, delay::chorus_offset), 0u);
    EXPECT_EQ(field(chorus, generated::oslib::resample_filter::state), word(storage::chorus_state));
    EXPECT_EQ(field(chorus, generated::oslib::resample_filter::first), 1u);
    // The one filter holds the last low-pass section's cut-off, its coefficients computed.
    EXPECT_EQ(field(low_pass, generated::oslib::low_pass::state), word(storage::low_pass_state));
    EXPECT_EQ(half(low_pass + generated::oslib::low_pass::cutoff), 0x2000u);
    EXPECT_EQ(half(low_pass + generated::oslib::low_pass::gain), 0x3000u);
}

// The second call passes another driver address and a configuration with a different voice count,
// so a set-up that ran again would show up in memory.
TEST_F(SynthSetup, ASecondInitialisationChangesNothing) {
    build();
    store_u32(rdram, config + sound::synth_config::physical_voices, 2);
    // The copy is taken after the configuration was changed, so that the test's own store does not
    // count as a difference.
    std::vector<uint8_t> before(rdram, rdram + 0x800000);
    call(func_80080380, {0x80270000, config});
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rdram));
    // Memory alone would not reveal a repeated call to the DMA set-up routine, so the number of
    // recorded calls must also still be one per voice.
    EXPECT_EQ(dma_calls_to(dma_setup).size(), voice_count);
}

TEST_F(SynthSetup, WithoutAnEffectTheMainBusTakesTheAuxiliaryBusAlone) {
    // This test skips build() and calls the inner set-up routine directly, so it has to store the
    // driver pointer itself.
    store_u32(rdram, audio::synth_driver_pointer, driver);
    call(func_800803E8, {config});  // the effect type is still 0
    EXPECT_EQ(field(field(driver, driver_field::main_bus), generated::sound::main_bus::input), 0x80081700u);
    // The fill is still there: without an effect the bus's effect field is not even cleared, so it
    // must not be read as a null pointer.
    EXPECT_EQ(field(auxiliary_bus(), bus::effect), 0xEEEEEEEEu);
    EXPECT_EQ(word(storage::sections), 0u);
}

// The two maxima are searched for independently and need not come from the same preset. A null
// list pointer gives 0 for both.
TEST_F(SynthSetup, LargestSectionCountAndLineLengthOverThePresetList) {
    EXPECT_EQ(call(func_80080AE8, {}), 4u);
    EXPECT_EQ(call(func_80080B2C, {}), largest_length);
    store_u32(rdram, audio::reverb_preset_list, 0);
    EXPECT_EQ(call(func_80080AE8, {}), 0u);
    EXPECT_EQ(call(func_80080B2C, {}), 0u);
}

// The routine returns 1 when it refuses an index and 0 when it loads the preset. A refusal must
// leave the line, the length and the effect's source as they were.
TEST_F(SynthSetup, SelectingAPresetClearsTheLineAndFeedsTheEffectFromTheAuxiliaryBus) {
    build();
    uint32_t effect = reverb_effect();
    uint32_t line = word(storage::delay_line);
    struct Case {
        int32_t count;
        uint32_t index, result;
    };
    // Valid indices run from 0 to count - 1: with a count of 2, index 2 is the first one refused.
    // With a count of 0 even index 0 is refused.
    for (Case c : {Case{2, 2, 1}, Case{2, 7, 1}, Case{0, 0, 1}}) {
        store_u32(rdram, audio::reverb_preset_count, static_cast<uint32_t>(c.count));
        // The marker in the line and the zeroed source word differ from what a successful
        // selection leaves behind, so any partial work before the refusal would be seen.
        store_u16(rdram, line, 0x1234);
        store_u32(rdram, effect, 0);
        EXPECT_EQ(call(func_80080B70, {c.index}), c.result) << c.index;
        EXPECT_EQ(half(line), 0x1234u);  // kept
        EXPECT_EQ(field(effect, unit::length), startup_length);
        EXPECT_EQ(word(effect), 0u);
    }
    // The last case above left the count at 0, which would refuse every index.
    store_u32(rdram, audio::reverb_preset_count, 2);
    EXPECT_EQ(call(func_80080B70, {0}), 0u);
    EXPECT_EQ(half(line), 0u);
    EXPECT_EQ(word(effect), auxiliary_bus());
    EXPECT_EQ(field(effect, unit::length), 300u);
    EXPECT_EQ(field(word(storage::sections), delay::chorus_resampler), word(storage::chorus));
    EXPECT_EQ(half(word(storage::low_pass) + generated::oslib::low_pass::cutoff), 0x1000u);
    EXPECT_EQ(call(func_80080B70, {1}), 0u);
    // This preset has a single section but the longest line, so the largest section count of 4
    // comes from a different preset.
    EXPECT_EQ(recomp::load_u8(rdram, effect + unit::section_count), 1);
    EXPECT_EQ(field(effect, unit::length), largest_length);
}

// The twin set-up no caller reaches picks its preset by effect type and gives every section
// storage of its own.
TEST_F(SynthSetup, TheUnreachedSetUpGivesEverySectionItsOwnFilters) {
    constexpr uint32_t type_2_table = 0x800B35B8;
    // Both sections have a chorus rate and a cut-off other than 0, so both need a resampler and a
    // low-pass filter; otherwise there would be nothing to compare.
    plant_preset(rdram, type_2_table, 50, {{0, 40, 1, 2, 3, 1000, 2, 0x4000}, {0, 40, 4, 5, 6, 1000, 2, 0x4000}});
    store_u32(rdram, audio::synth_driver_pointer, driver);
    store_u32(rdram, sound::reverb_driver_word, driver);
    recomp::store_u8(rdram, config + sound::synth_config::effect_type, 2);
    call(func_80083FC0, {config});
    uint32_t effect = reverb_effect();
    EXPECT_EQ(field(auxiliary_bus(), bus::effect), effect);
    EXPECT_EQ(field(effect, unit::length), 50u);
    uint32_t sections = field(effect, unit::sections);
    uint32_t second = sections + delay::size;
    EXPECT_NE(field(sections, delay::chorus_resampler), field(second, delay::chorus_resampler));
    EXPECT_NE(field(sections, delay::low_pass), field(second, delay::low_pass));
    // The two pointers would also differ if the first were null, so it is checked on its own.
    EXPECT_NE(field(sections, delay::chorus_resampler), 0u);
    EXPECT_EQ(word(storage::sections), 0u);  // the shared storage is not used
}

// A new client goes to the head of the list and its call time is set to the driver's current time
// at that moment. The clock is moved between the two registrations so that the two stamps can be
// told apart.
TEST_F(SynthSetup, ClientsAreRegisteredFirstAndDueAtTheCurrentTime) {
    build();
    constexpr uint32_t first_client = 0x80270000, second_client = 0x80270100;
    store_u32(rdram, driver + driver_field::current_time, 5520);
    call(func_80083A00, {first_client});
    store_u32(rdram, driver + driver_field::current_time, 6072);
    call(func_80083A00, {second_client});
    EXPECT_EQ(list_from(driver + driver_field::clients), (std::vector<uint32_t>{second_client, first_client}));
    EXPECT_EQ(field(first_client, generated::sound::synth_client::call_time), 5520u);
    EXPECT_EQ(field(second_client, generated::sound::synth_client::call_time), 6072u);
    // This call drops the whole list at once by clearing the head, with both clients still
    // registered.
    call(func_80083C30, {});
    EXPECT_EQ(field(driver, driver_field::clients), 0u);
}

}  // namespace

}  // namespace synth_setup_test
