// The synthesizer frame and its command list: the frame's client calls and chunks, the buses,
// the reverb's delay-line accesses and sections, the low-pass, the resampler and the ADPCM
// decoder, checked against command lists derived by hand for small set-ups; and the list's
// bound, which silences a voice for a chunk rather than writing past the list; and a built
// frame run through the audio microcode, its output checked against levels derived by hand. The
// DMA routine (not built yet) is stood in for; the client's handler is a routine of the test.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio_microcode_fixture.h"
#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "sound/audio_command_list.h"
#include "support/child_process.h"
#include "synth_fixture.h"
#include "synth_frame_golden.h"

namespace synth_frame_test {

namespace {

using namespace synth_test;
using recomp::load_f32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Words = std::vector<uint32_t>;
namespace pv = generated::sound::physical_voice;
namespace driver_field = generated::sound::synth_driver;
namespace effect_unit = generated::oslib::effect_unit;
namespace delay_section = generated::oslib::delay_section;
namespace wave_record = generated::oslib::sample_table;

constexpr uint32_t list = 0x80400000;
constexpr uint32_t list_bytes = 0x8000;  // 4096 commands
constexpr uint32_t effect = 0x80500000;
constexpr uint32_t sections = 0x80500100;
constexpr uint32_t line = 0x80510000;  // the delay line, 400 samples
constexpr uint32_t line_length = 400;
constexpr uint32_t voice = 0x80530000;
constexpr uint32_t wave = 0x80531000;
constexpr uint32_t book = 0x80531100;
constexpr uint32_t sound_data = 0x80540000;
constexpr uint32_t output_offset = 0x80535000;  // a halfword
constexpr uint32_t dma_result = 0x00540003;     // three bytes past an 8-byte boundary

class SynthFrame : public SynthTest {
protected:
    void SetUp() override {
        SynthTest::SetUp();
        build();
        recomp::fill_console(rdram, list, 0xEE, list_bytes + 0x100);
        generated::sound::set_audio_command_list_end(list + list_bytes);
        dma_answer = dma_result;
    }
    void TearDown() override {
        generated::sound::set_audio_command_list_end(0);
        SynthTest::TearDown();
    }

    Words words(uint32_t end) const {
        Words out;
        for (uint32_t at = list; at < end; at += 4) {
            out.push_back(word(at));
        }
        return out;
    }

    void plant_effect(uint32_t position, uint32_t count) {
        store_u32(rdram, effect + effect_unit::base, line);
        store_u32(rdram, effect + effect_unit::input, position);
        store_u32(rdram, effect + effect_unit::length, line_length);
        store_u32(rdram, effect + effect_unit::sections, sections);
        store_u8(rdram, effect + effect_unit::section_count, static_cast<uint8_t>(count));
        store_u32(rdram, auxiliary_bus() + generated::sound::auxiliary_bus::effect, effect);
        store_u32(rdram, auxiliary_bus() + generated::sound::auxiliary_bus::source_count, 0);
    }
    void plant_section(uint32_t i, uint32_t in, uint32_t out, uint16_t feed_forward, uint16_t feedback, uint16_t gain) {
        uint32_t s = sections + i * delay_section::size;
        recomp::fill_console(rdram, s, 0, delay_section::size);
        store_u32(rdram, s + delay_section::input_tap, in);
        store_u32(rdram, s + delay_section::output_tap, out);
        store_u16(rdram, s + delay_section::feed_forward, feed_forward);
        store_u16(rdram, s + delay_section::feedback, feedback);
        store_u16(rdram, s + delay_section::gain, gain);
    }

    // A voice on a compressed sound of `length` bytes, nothing decoded yet.
    void plant_voice(uint32_t length) {
        recomp::fill_console(rdram, voice, 0, pv::size);
        store_u32(rdram, wave + wave_record::data, sound_data);
        store_u32(rdram, wave + wave_record::length, length);
        store_u32(rdram, wave + wave_record::book, book);
        store_u32(rdram, voice + pv::wave, wave);
        store_u32(rdram, voice + pv::decoder_state, 0x80532000);
        store_u32(rdram, voice + pv::loop_state, 0x80532100);
        store_u32(rdram, voice + pv::resampler_state, 0x80532200);
        store_u32(rdram, voice + pv::codebook_size, 0x40);
        store_u32(rdram, voice + pv::dma_routine, dma_routine);
        store_u32(rdram, voice + pv::read_address, sound_data);
        store_u32(rdram, voice + pv::first_decode, 1);
        store_u32(rdram, voice + pv::first_resample, 1);
        store_u16(rdram, output_offset, 0x170);
    }
    uint32_t decode_samples(uint32_t samples) {
        return call(func_80082690, {voice, output_offset, samples, list});
    }
};

// ---- The delay line.

TEST_F(SynthFrame, DelayLineAccessesSplitAtTheLinesEnd) {
    plant_effect(line, 0);
    // A load crossing the end: 100 bytes up to it, the other 134 samples from the base, the
    // data-memory offset advanced by the first part.
    uint32_t end = call(func_800836A0, {effect, line + 700, 0x170, 184, list});
    EXPECT_EQ(words(end), (Words{0x04064170, 0x005102BC, 0x0410C1D4, 0x00510000}));
    // A position before the base is wrapped forward first.
    end = call(func_800836A0, {effect, line - 20, 0, 4, list});
    EXPECT_EQ(words(end), (Words{0x04008000, 0x0051030C}));
    // Saves are always one chunk (0x170 bytes).
    end = call(func_800837C8, {effect, line + 700, 0x7C0, list});
    EXPECT_EQ(words(end), (Words{0x060647C0, 0x005102BC, 0x0610C824, 0x00510000}));
    end = call(func_800837C8, {effect, line, 0x7C0, list});
    EXPECT_EQ(words(end), (Words{0x061707C0, 0x00510000}));
}

// ---- The reverb effect.

TEST_F(SynthFrame, AReverbSectionFeedsForwardAndBackAndMixesIntoTheAuxiliaryRight) {
    plant_effect(line + 368, 1);
    plant_section(0, 8, 64, 0x1000, 0x2000, 0x3000);
    uint32_t end = call(func_80082F90, {5520, list});
    EXPECT_EQ(words(end), (Words{
                              0x020007C0, 0x000002E0,                          // the auxiliary bus, no sources
                              0x0C00DA83, 0x07C007C0, 0x0C005A82, 0x093007C0,  // the mono sum
                              0x061707C0, 0x00510170,                          // enters the line at the input position
                              0x02000930, 0x00000170,                          // auxiliary right cleared
                              0x04170000, 0x00510160,                          // the input tap into buffer A
                              0x04170170, 0x005100F0,                          // the output tap into buffer B
                              0x0C001000, 0x00000170, 0x06170170, 0x005100F0,  // feed-forward
                              0x0C002000, 0x01700000, 0x06170000, 0x00510160,  // feedback
                              0x06170170, 0x005100F0,                          // the output saved (no chorus)
                              0x0C003000, 0x01700930,                          // into auxiliary right
                              0x0A000930, 0x07C00170,                          // right replaces left
                          }));
    EXPECT_EQ(word(effect + effect_unit::input), line + 736);

    // The next chunk's input save crosses the line's end, and the position wraps.
    end = call(func_80082F90, {5704, list});
    Words next = words(end);
    EXPECT_EQ(Words(next.begin() + 6, next.begin() + 10), (Words{0x060407C0, 0x005102E0, 0x06130800, 0x00510000}));
    EXPECT_EQ(word(effect + effect_unit::input), line + 304);
}

TEST_F(SynthFrame, ASectionWhoseInputIsThePreviousOutputSwapsTheWorkBuffersInsteadOfLoading) {
    plant_effect(line + 368, 2);
    plant_section(0, 8, 64, 0, 0, 0);
    // Its input tap is where the section before remembered its output: the input position plus
    // twice the output delay (the game adds where it means to subtract).
    plant_section(1, static_cast<uint32_t>(-64), 32, 0, 0, 0);
    uint32_t end = call(func_80082F90, {5520, list});
    Words all = words(end);
    EXPECT_EQ(Words(all.begin() + 10, all.end()),
              (Words{0x04170000, 0x00510160, 0x04170170, 0x005100F0, 0x06170170, 0x005100F0,  // section 0
                     0x04170000, 0x00510130, 0x06170000, 0x00510130,  // section 1, in buffer A now
                     0x0A000930, 0x07C00170}));
}

TEST_F(SynthFrame, AChorusResamplesItsDriftingTapFromAnAlignedLoad) {
    plant_effect(line + 368, 1);
    plant_section(0, 8, 64, 0, 0, 0);
    constexpr uint32_t chorus = 0x80520200;
    uint32_t s = sections;
    store_u32(rdram, s + delay_section::chorus_resampler, chorus);
    store_u32(rdram, s + delay_section::chorus_offset, 64 + 3);  // the tap 3 samples later
    store_f32(rdram, s + delay_section::chorus_value, 0.5f);
    store_f32(rdram, s + delay_section::chorus_depth, 2.0f);
    recomp::store_f64(rdram, generated::oslib::filter_chain_constant::chorus_wrap_limit, 100.0);
    recomp::store_f64(rdram, generated::oslib::filter_chain_constant::chorus_centre, 0.5);  // no modulation
    recomp::store_f64(rdram, generated::sound::synth_constant::chorus_ratio_centre, 1.0);
    store_u32(rdram, chorus + generated::oslib::resample_filter::state, 0x80520300);
    store_f32(rdram, chorus + generated::oslib::resample_filter::carry, 0.25f);
    store_u32(rdram, chorus + generated::oslib::resample_filter::first, 1);

    uint32_t end = call(func_80083490, {effect, s, 0x170, list});
    // The tap at +6 bytes is 3 samples past a 4-sample boundary: 187 samples are loaded from
    // the boundary into the chorus buffer, and resampled at ratio 1.0 from 3 samples in.
    EXPECT_EQ(words(end), (Words{0x041762E0, 0x00510170, 0x05520300, 0x60000B99}));
    EXPECT_EQ(load_f32(rdram, chorus + generated::oslib::resample_filter::carry), 0.25f);
    EXPECT_EQ(word(chorus + generated::oslib::resample_filter::first), 0u);
    EXPECT_EQ(word(s + delay_section::chorus_offset), 67u);
}

// A modulated chorus: the chorus value advances 184 × 2^-10 = 0.1796875 to 0.75 or 0.25, so the
// modulation is (|value| - 0.5) × 16 = ±4 samples over the tap's span of 56 samples. The ratio's
// offset 4 / 56 × 32768 = 2340.57 is truncated toward zero to 2340, so the ratio is
// 1 ∓ 2340 / 32768 (0.9285888671875, 1.0714111328125: pitch fields 30428 = 0x76DC and
// 35108 = 0x8924), and the chunk reads 184 × ratio + 0.25 samples: 171.1103515625 or
// 197.3896484375, of which 171 or 197 are loaded and the rest carried.
TEST_F(SynthFrame, AModulatedChorusReadsMoreOrFewerSamplesAtItsQuantisedRatio) {
    constexpr uint32_t chorus = 0x80520200;
    struct Case {
        float start_value;
        uint32_t input;  // the effect's input position, from the line's base
        Words words;
        float carry;
        uint32_t drift;  // the chorus offset afterwards
    };
    const Case cases[] = {
        // +4 samples: 171 read. The tap (input + 2 × (67 - 64)) is 3 samples past a 4-sample
        // boundary: 174 samples (0x15C bytes) loaded from the boundary, resampled from 3 in.
        {0.5703125f, 368, {0x0415C2E0, 0x00510170, 0x05520300, 0x5DB70B99}, 0.1103515625f, 67 + 171 - 184},
        // -4 samples: 197 read, 200 loaded (0x190 bytes).
        {0.0703125f, 368, {0x041902E0, 0x00510170, 0x05520300, 0x62490B99}, 0.3896484375f, 67 + 197 - 184},
        // +4 near the line's end: the tap at byte 706 is 1 sample past a boundary; 172 samples
        // from byte 704 cross the end (800): 96 bytes up to it, 248 from the base into the
        // chorus buffer 96 bytes further on.
        {0.5703125f,
         700,
         {0x040602E0, 0x005102C0, 0x040F8340, 0x00510000, 0x05520300, 0x5DB70B89},
         0.1103515625f,
         67 + 171 - 184},
    };
    recomp::store_f64(rdram, generated::oslib::filter_chain_constant::chorus_wrap_limit, 100.0);
    recomp::store_f64(rdram, generated::oslib::filter_chain_constant::chorus_centre, 0.5);
    recomp::store_f64(rdram, generated::sound::synth_constant::chorus_ratio_centre, 1.0);
    for (const Case& c : cases) {
        plant_effect(line + c.input, 1);
        plant_section(0, 8, 64, 0, 0, 0);
        uint32_t s = sections;
        store_u32(rdram, s + delay_section::chorus_resampler, chorus);
        store_u32(rdram, s + delay_section::chorus_offset, 64 + 3);
        store_f32(rdram, s + delay_section::chorus_increment, 1.0f / 1024.0f);
        store_f32(rdram, s + delay_section::chorus_value, c.start_value);
        store_f32(rdram, s + delay_section::chorus_depth, 16.0f);
        store_u32(rdram, chorus + generated::oslib::resample_filter::state, 0x80520300);
        store_f32(rdram, chorus + generated::oslib::resample_filter::carry, 0.25f);
        store_u32(rdram, chorus + generated::oslib::resample_filter::first, 1);

        uint32_t end = call(func_80083490, {effect, s, 0x170, list});
        EXPECT_EQ(words(end), c.words) << c.start_value << " at " << c.input;
        EXPECT_EQ(load_f32(rdram, chorus + generated::oslib::resample_filter::carry), c.carry) << c.start_value;
        EXPECT_EQ(word(s + delay_section::chorus_offset), c.drift) << c.start_value;
        EXPECT_EQ(word(chorus + generated::oslib::resample_filter::first), 0u);
    }
}

TEST_F(SynthFrame, TheLowPassLoadsItsTableAndWritesItsCommand) {
    constexpr uint32_t filter = 0x80520000;
    store_u16(rdram, filter + generated::oslib::low_pass::gain, 0x1234);
    store_u32(rdram, filter + generated::oslib::low_pass::state, 0x80520100);
    store_u32(rdram, filter + generated::oslib::low_pass::first, 1);
    uint32_t end = call(func_800838E0, {filter, 0x170, list});
    EXPECT_EQ(words(end), (Words{0x0B000020, 0x00520008, 0x0E011234, 0x01520100}));
    EXPECT_EQ(word(filter + generated::oslib::low_pass::first), 0u);
}

// ---- The resampler.

TEST_F(SynthFrame, TheResamplerClampsAndQuantisesThePitch) {
    recomp::store_f64(rdram, generated::sound::synth_constant::pitch_limit, 1.99996);
    struct Case {
        float pitch;
        uint32_t quantised_bits;
        uint32_t decoded;  // samples asked of the decoder (its ADPCM count is twice, from 16-sample frames)
    };
    // 3.0 is above the limit and becomes 1.99996 (0x3FFFFEB0), then 65534 / 32768; exactly 1.0
    // still resamples.
    for (Case c : {Case{3.0f, 0x3FFFFE00, 367}, Case{1.0f, 0x3F800000, 184}}) {
        plant_voice(0x1000);
        store_f32(rdram, voice + pv::pitch, c.pitch);
        uint32_t end = call(func_80082DB0, {voice, output_offset, list});
        EXPECT_EQ(word(voice + pv::pitch), c.quantised_bits) << c.pitch;
        uint32_t pitch_field = static_cast<uint32_t>(std::bit_cast<float>(c.quantised_bits) * 32768.0f);
        Words all = words(end);
        ASSERT_EQ(all.size(), 8u) << c.pitch;  // codebook, load, decode, resample
        EXPECT_EQ(all[4], 0x01532000u);
        EXPECT_EQ((all[5] >> 16) & 0xFFF, (c.decoded + 15) / 16 * 32) << c.pitch;
        EXPECT_EQ(all[6], 0x05532200u);
        // The input offset is where the decoder left its samples: past the first frame.
        EXPECT_EQ(all[7], 1u << 30 | pitch_field << 14 | 0x190 << 2) << c.pitch;
        EXPECT_EQ(word(voice + pv::first_resample), 0u);
    }
}

TEST_F(SynthFrame, AtUnityPitchTheDecodedChunkIsMovedIntoPlace) {
    plant_voice(0x1000);
    store_u32(rdram, voice + pv::unity_pitch, 1);
    store_u16(rdram, output_offset, 0x2E0);
    uint32_t end = call(func_80082DB0, {voice, output_offset, list});
    EXPECT_EQ(words(end),
              (Words{0x0B000040, 0x00531108, 0x04070000, 0x00540000, 0x01532000, 0x11803170, 0x0A000190, 0x02E00170}));
}

// ---- The decoder.

TEST_F(SynthFrame, TheDecoderLoadsWholeFramesAndAdvancesTheVoice) {
    plant_voice(0x1000);
    uint32_t end = decode_samples(184);
    // 12 frames of 9 bytes; the fetched data is 3 bytes past an 8-byte boundary, so 111 bytes
    // are loaded as 112.
    EXPECT_EQ(words(end), (Words{0x0B000040, 0x00531108, 0x04070000, 0x00540000, 0x01532000, 0x11803170}));
    ASSERT_EQ(dma_calls_to(dma_routine).size(), 1u);
    EXPECT_EQ(dma_calls_to(dma_routine)[0].arguments, (Words{sound_data, 108, 0}));
    EXPECT_EQ(recomp::load_u16(rdram, output_offset), 0x190u);
    EXPECT_EQ(word(voice + pv::sample_position), 184u);
    EXPECT_EQ(word(voice + pv::leftover), 8u);
    EXPECT_EQ(word(voice + pv::read_address), sound_data + 108);
    EXPECT_EQ(word(voice + pv::first_decode), 0u);
    EXPECT_EQ(decode_samples(0), list);  // nothing for no samples
}

TEST_F(SynthFrame, ALoadIsAlwaysEightBytesMoreThanTheAlignedCount) {
    plant_voice(0x1000);
    struct Case {
        uint32_t bytes, fetched;
        Words words;
    };
    for (const Case& c : {Case{108, 0x00540003, {0x04070000, 0x00540000}},  // 111 → 112
                          Case{108, 0x00540004, {0x04078000, 0x00540000}},  // 112 → 120
                          Case{0, 0x00540004, {}}}) {
        dma_answer = c.fetched;
        uint32_t end = call(func_80082C64, {list, voice, 16, c.bytes, 0x170, 0, 1});  // out, in, flags
        Words all = words(end);
        ASSERT_EQ(all.size(), c.words.size() + 2) << c.bytes;
        EXPECT_EQ(Words(all.begin(), all.end() - 2), c.words) << c.bytes;
        EXPECT_EQ(all.back() >> 12 & 7, c.bytes != 0 ? (c.fetched & 7) : 0u) << c.bytes;
    }
}

TEST_F(SynthFrame, ASoundEndingInsideTheRequestIsPaddedWithSilence) {
    plant_voice(54);  // six frames
    uint32_t end = decode_samples(184);
    // 96 samples decoded from 54 bytes, then 96 samples cleared.
    EXPECT_EQ(words(end),
              (Words{0x0B000040, 0x00531108, 0x04040000, 0x00540000, 0x01532000, 0x10C03170, 0x02000250, 0x000000C0}));
    EXPECT_EQ(word(voice + pv::leftover), 0u);
}

TEST_F(SynthFrame, ALoopShorterThanTheRequestIsDecodedSeveralTimesEachPassMovedIntoPlace) {
    plant_voice(0x1000);
    store_u32(rdram, voice + pv::loop_start, 0);
    store_u32(rdram, voice + pv::loop_end, 16);
    store_u32(rdram, voice + pv::loop_count, 0xFFFFFFFF);
    uint32_t end = decode_samples(40);
    EXPECT_EQ(words(end),
              (Words{0x0B000040, 0x00531108, 0x04010000, 0x00540000, 0x01532000, 0x10203170,  // up to the loop end
                     0x0F000000, 0x00532100, 0x01532000, 0x200001E0,                          // the loop again
                     0x0A0001E0, 0x01B00020, 0x0F000000, 0x00532100, 0x01532000, 0x200001E0,  // and the rest of it
                     0x0A0001E0, 0x01D00010}));
    EXPECT_EQ(word(voice + pv::sample_position), 8u);
    EXPECT_EQ(word(voice + pv::leftover), 8u);
    EXPECT_EQ(word(voice + pv::loop_count), 0xFFFFFFFFu);
}

// ---- The frame.

struct HandlerLog {
    std::vector<uint32_t> parameter_times;
};
HandlerLog handler_log;

// The client's handler: records the parameter time it runs at and asks again in 10 ms.
void test_client_handler(uint8_t* rdram, recomp_context* ctx) {
    handler_log.parameter_times.push_back(recomp::load_u32(rdram, driver + driver_field::parameter_time));
    recomp::set_result(ctx, 10000);
}

constexpr uint32_t client = 0x80520400;
constexpr uint32_t handler_address = generated_test::test_routine_base;
constexpr uint32_t count_word = 0x80520500;

class SynthFrameWithClient : public SynthFrame {
protected:
    void SetUp() override {
        SynthFrame::SetUp();
        install_routines({{handler_address, test_client_handler}});
        handler_log = {};
        recomp::store_f64(rdram, generated::sound::synth_constant::samples_divisor, 1e6);
        recomp::store_f64(rdram, generated::sound::synth_constant::samples_rounding, 0.0);
        attach_client();
    }
    // The client registered, its first call due 3 samples into the frame; the main bus fed by
    // the auxiliary bus alone.
    void attach_client() {
        store_u32(rdram, client + generated::sound::synth_client::handler, handler_address);
        store_u32(rdram, client + generated::sound::synth_client::call_time, 1003);
        store_u32(rdram, driver + driver_field::clients, client);
        store_u32(rdram, driver + driver_field::current_time, 1000);
        uint32_t bus = field(driver, driver_field::main_bus);
        store_u32(rdram, bus + generated::sound::main_bus::input, generated::sound::auxiliary_bus_input);
    }
    uint32_t frame(uint32_t samples) {
        return call(func_80084230, {list, count_word, 0x00600000, samples});
    }

    // A constant compressed sound where the stood-in DMA says its data is: every frame has scale
    // 10, predictor 0 and every code 1, so every sample decodes to 1 << 10 = 1024 through the
    // zero codebook.
    void plant_constant_sound() {
        constexpr uint32_t frame_start = dma_result | 0x80000000;
        for (uint32_t f = 0; f < 64; ++f) {
            store_u8(rdram, frame_start + 9 * f, 0xA0);
            recomp::fill_console(rdram, frame_start + 9 * f + 1, 0x11, 8);
        }
        recomp::fill_console(rdram, book, 0, 8 + 0x40);
        store_u32(rdram, wave + wave_record::data, sound_data);
        store_u32(rdram, wave + wave_record::length, 0x1000);
        store_u32(rdram, wave + wave_record::book, book);
    }
    // Physical voice i at the start of the sound at unity pitch, its volume commands due: volume
    // 0x4000 panned by entry `pan` of the equal-power table, already at its targets 0x2000 and
    // 0x1000 (the ramps stay flat), dry send 0x7FFF and wet send `wet`.
    static constexpr uint16_t pan = 10;
    uint32_t plant_voice_at_start(uint32_t i, uint32_t motion, uint16_t wet) {
        store_u16(rdram, generated::audio::pan_table + 2u * pan, 0x4000);
        store_u16(rdram, generated::audio::pan_table + 2 * (127u - pan), 0x2000);
        uint32_t v = physical_voice(i);
        store_u32(rdram, v + pv::wave, wave);
        store_u32(rdram, v + pv::codebook_size, 0x40);
        store_u32(rdram, v + pv::dma_routine, dma_routine);
        store_u32(rdram, v + pv::read_address, sound_data);
        store_u32(rdram, v + pv::sample_position, 0);
        store_u32(rdram, v + pv::leftover, 0);
        store_u32(rdram, v + pv::first_decode, 1);
        store_u32(rdram, v + pv::loop_count, 0);
        store_u32(rdram, v + pv::unity_pitch, 1);
        store_u32(rdram, v + pv::motion, motion);
        store_u32(rdram, v + pv::first, 1);
        store_u16(rdram, v + pv::volume, 0x4000);
        store_u16(rdram, v + pv::pan, pan);
        store_u16(rdram, v + pv::current_left, 0x2000);
        store_u16(rdram, v + pv::current_right, 0x1000);
        store_u16(rdram, v + pv::dry, 0x7FFF);
        store_u16(rdram, v + pv::wet, wet);
        store_u32(rdram, v + pv::segment, 0);
        store_u32(rdram, v + pv::elapsed, 0);
        return v;
    }
    // Every physical voice sounding from the start, the client due again and the list refilled:
    // the same frame can be built again from the same state.
    void start_every_voice() {
        plant_constant_sound();
        for (uint32_t i = 0; i < voice_count; ++i) {
            plant_voice_at_start(i, generated::sound::motion::playing, 0x4000);
        }
        attach_client();
        recomp::fill_console(rdram, list, 0xEE, list_bytes + 0x100);
    }
};

TEST_F(SynthFrameWithClient, WithoutAClientNothingIsWritten) {
    store_u32(rdram, driver + driver_field::clients, 0);
    store_u32(rdram, count_word, 77);
    EXPECT_EQ(frame(552), list);
    EXPECT_EQ(word(count_word), 0u);
    EXPECT_EQ(word(list), 0xEEEEEEEEu);
    EXPECT_TRUE(handler_log.parameter_times.empty());
}

TEST_F(SynthFrameWithClient, AFrameServesTheClientThenWritesItsChunks) {
    uint32_t end = frame(552);
    // 10 ms are 320 samples at 32 kHz: the calls at 1003 and 1323 fall before the frame's end
    // (1552), each at its time rounded down to 16.
    EXPECT_EQ(handler_log.parameter_times, (Words{992, 1312}));
    EXPECT_EQ(word(client + generated::sound::synth_client::call_time), 1643u);
    EXPECT_EQ(word(driver + driver_field::current_time), 1552u);
    ASSERT_EQ(word(count_word), 18u);
    Words expected;
    for (uint32_t output : {0x00600000u, 0x006002E0u, 0x006005C0u}) {
        expected.insert(expected.end(), {0x020004E0, 0x000002E0, 0x020007C0, 0x000002E0, 0x0C007FFF, 0x07C004E0,
                                         0x0C007FFF, 0x09300650, 0x0D000000, 0xEEEEEEEE, 0x062E0000, output});
    }
    EXPECT_EQ(words(end), expected);
    EXPECT_EQ(field(driver, driver_field::chunk_output), 0x006005C0u);
}

TEST_F(SynthFrameWithClient, VoicesWaitingToBeFreedReturnToTheFreeListAtTheFramesEnd) {
    uint32_t waiting = physical_voice(1);
    call(func_8008443C, {waiting});
    ASSERT_EQ(list_from(driver + driver_field::waiting_voices), (Words{waiting}));
    size_t free_before = list_from(driver + driver_field::free_voices).size();
    frame(184);
    EXPECT_TRUE(list_from(driver + driver_field::waiting_voices).empty());
    Words free = list_from(driver + driver_field::free_voices);
    ASSERT_EQ(free.size(), free_before + 1);
    EXPECT_EQ(free.front(), waiting);
}

// The words of a hex text: two a line, "#" to the end of a line a comment.
Words hex_words(const char* text) {
    Words out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line.substr(0, line.find('#')));
        for (std::string hex; fields >> hex;) {
            out.push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
        }
    }
    return out;
}

// The main bus reaches the reverb effect through its input routine's address; each chunk's
// reverb starts at the input position the chunk before left, so the second chunk's accesses all
// cross the line's end and the third starts past the wrap.
TEST_F(SynthFrameWithClient, AFrameThroughTheReverbWritesTheHandDerivedList) {
    plant_effect(line + 368, 1);
    plant_section(0, 8, 64, 0x1000, 0x2000, 0x3000);
    store_u32(rdram, field(driver, driver_field::main_bus) + generated::sound::main_bus::input,
              generated::sound::reverb_bus_input);
    uint32_t end = frame(552);
    Words expected = hex_words(reverb_frame_commands);
    ASSERT_EQ(expected.size(), 2u * (19 + 25 + 19));  // every line of the text read
    EXPECT_EQ(words(end), expected);
    EXPECT_EQ(word(count_word), expected.size() / 2);
    EXPECT_EQ(word(effect + effect_unit::input), line + 0x130 + 0x170);
}

// Each source's commands together, in the array's order: the decodes name the sources' decoder
// states in that order (the array's first two entries swapped, so the order is the array's, not
// the voices' own).
TEST_F(SynthFrameWithClient, TheAuxiliaryBusPullsItsSourcesInArrayOrder) {
    start_every_voice();
    uint32_t sources = field(auxiliary_bus(), generated::sound::auxiliary_bus::sources);
    uint32_t first = word(sources);
    store_u32(rdram, sources, word(sources + 4));
    store_u32(rdram, sources + 4, first);
    Words in_array_order;
    for (uint32_t i = 0; i < voice_count; ++i) {
        in_array_order.push_back(field(physical_voice(i), pv::decoder_state) & 0xFFFFFF);
    }

    Words all = words(frame(184));
    Words decoded;
    for (size_t i = 0; i < all.size(); i += 2) {
        if (all[i] >> 24 == 0x01) {
            decoded.push_back(all[i] & 0xFFFFFF);
        }
    }
    EXPECT_EQ(decoded, in_array_order);
    // Between the auxiliary bus's clear and the main bus's mixes.
    ASSERT_GE(all.size(), 12u);
    EXPECT_EQ(Words(all.begin(), all.begin() + 6),
              (Words{0x020004E0, 0x000002E0, 0x020007C0, 0x000002E0, 0x0B000040, 0x00531108}));
    EXPECT_EQ(Words(all.end() - 8, all.end() - 4), (Words{0x0C007FFF, 0x07C004E0, 0x0C007FFF, 0x09300650}));
}

// The list's bound keeps room only for the fixed commands still to come: a frame whose list
// fits to its last command is written word for word as without a bound. One command less, and
// the last voice of the last chunk is rolled back: the list holds everything else and still
// ends with that chunk's mixes, interleave and save; nothing is written at the bound.
TEST_F(SynthFrameWithClient, AListThatJustFitsIsWrittenWholeAndOneCommandLessSilencesTheLastVoice) {
    generated::sound::set_audio_command_list_end(0);
    start_every_voice();
    Words unbounded = words(frame(552));
    uint32_t commands = word(count_word);
    ASSERT_EQ(unbounded.size(), 2u * commands);

    generated::sound::set_audio_command_list_end(list + 8 * commands);
    start_every_voice();
    EXPECT_EQ(words(frame(552)), unbounded);

    uint32_t bound = list + 8 * (commands - 1);
    generated::sound::set_audio_command_list_end(bound);
    start_every_voice();
    uint32_t end = frame(552);
    size_t last_pull = unbounded.size();
    for (size_t i = 0; i < unbounded.size(); i += 2) {
        last_pull = unbounded[i] == 0x0B000040 ? i : last_pull;  // a voice's pull starts with its codebook
    }
    ASSERT_LT(last_pull, unbounded.size());
    Words expected(unbounded.begin(), unbounded.begin() + static_cast<std::ptrdiff_t>(last_pull));
    expected.insert(expected.end(), unbounded.end() - 8, unbounded.end());
    // The interleave's second word is not written: it keeps what the rolled-back voice left.
    expected[expected.size() - 3] = word(end - 12);
    EXPECT_EQ(words(end), expected);
    EXPECT_EQ(word(count_word), expected.size() / 2);
    EXPECT_EQ(word(bound), 0xEEEEEEEEu);
    EXPECT_EQ(word(bound + 4), 0xEEEEEEEEu);
}

// ---- A built frame through the audio microcode.

// The microcode's data as the tests choose it (the game's comes from the cartridge): every
// opcode's handler, nibble masks and multipliers that move each 4-bit code into a sample's top
// nibble, C40 all ones, C50 with the decoder's output scale 32 and residual weight 2048 (so a
// frame decodes to code << scale when the codebook is zero) and the mixers' pass-through gain
// 0x7FFF, and CA0 spreading the envelope's lanes an eighth of its rate apart.
void plant_microcode_data() {
    namespace audio = generated::audio_microcode;
    std::memset(recomp::rsp_dmem(), 0, recomp::rsp_dmem_size);
    for (audio_microcode_tests::Handler handler : audio_microcode_tests::handlers) {
        audio::dmem_store_u16(2 * handler.opcode, handler.entry);
    }
    const uint16_t nibbles[8] = {0xF000, 0x0F00, 0x00F0, 0x000F, 1, 16, 256, 4096};
    const uint16_t c40[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const uint16_t c50[8] = {0, 32, 2, 2048, 8, 0x7FFF, 0, 0};
    const uint16_t ca0[8] = {0, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000};
    for (uint32_t k = 0; k < 8; ++k) {
        audio::dmem_store_u16(0x020 + 2 * k, nibbles[k]);
        audio::dmem_store_u16(0x040 + 2 * k, c40[k]);
        audio::dmem_store_u16(0x050 + 2 * k, c50[k]);
        audio::dmem_store_u16(0x0A0 + 2 * k, ca0[k]);
    }
}

// One voice playing a constant compressed sound (every frame: scale 10, predictor 0, every code
// 1, so every sample is 1 << 10 = 1024) at unity pitch, its volume 0x4000 panned by table
// entries 0x4000 and 0x2000 to steady targets of 0x2000 and 0x1000, dry send 0x7FFF, no reverb.
// The microcode's rounding products, floor((2ab + 0x8000) / 65536), give the envelope's dry
// gains 0x2000 and 0x1000 and the dry samples 256 and 128; a wet send of 0x4000 gives wet gains
// 0x1000 and 0x800 and wet samples 128 and 64; the main bus's mix at 0x7FFF keeps
// floor((2 × 0x7FFF × (dry + wet) + 0x8000) / 65536): 384 and 192 with the wet send, 256 and
// 128 without. A stopped voice leaves silence. All 552 stereo samples of the frame, in its three
// chunks, are the same.
TEST_F(SynthFrameWithClient, ABuiltFrameRunThroughTheAudioMicrocodeGivesTheVoicesLevels) {
    constexpr uint32_t output = 0x80600000;
    constexpr uint32_t frame_bytes = 552 * 4;
    plant_constant_sound();

    struct Case {
        uint32_t motion;
        uint16_t wet;
        int16_t left, right;
    };
    for (Case c : {Case{1, 0x4000, 384, 192}, Case{1, 0, 256, 128}, Case{0, 0x4000, 0, 0}}) {
        plant_voice_at_start(0, c.motion, c.wet);
        recomp::fill_console(rdram, output, 0xEE, frame_bytes + 16);

        frame(552);
        plant_microcode_data();
        generated::audio_microcode::dmem_store_u32(0xFF0, list);
        generated::audio_microcode::dmem_store_u32(0xFF4, 8 * word(count_word));
        ASSERT_EQ(korvel_audio_ucode(rdram, generated::audio::microcode_text), 1) << c.motion << " " << c.wet;

        uint32_t wrong = 0;
        for (uint32_t at = output; at < output + frame_bytes; at += 4) {
            bool right_levels =
                static_cast<int16_t>(half(at)) == c.left && static_cast<int16_t>(half(at + 2)) == c.right;
            wrong += right_levels ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0u) << c.motion << " " << c.wet << ": first sample " << static_cast<int16_t>(half(output))
                             << ", " << static_cast<int16_t>(half(output + 2));
        EXPECT_EQ(word(output + frame_bytes), 0xEEEEEEEEu);  // nothing past the frame
    }
}

// ---- The list's bound.

// Every voice on a 1-sample loop at the highest pitch: each chunk of each voice decodes the
// loop hundreds of times, far more than the list holds. Voices that would reach into the room
// kept for the fixed commands are silenced for the chunk, once reported; the list never runs
// past its end, and every chunk still ends with its interleave and save.
TEST_F(SynthFrameWithClient, VoicesThatWouldOverrunTheListAreSilencedForTheChunk) {
    constexpr uint32_t voices = 40;
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        store_u32(rdram, config + generated::sound::synth_config::physical_voices, voices);
        store_u32(rdram, generated::audio::synth_driver_pointer, 0);  // set up afresh
        store_u32(rdram, generated::audio::synth_globals_pointer, 0);
        call(func_8008C450, {pool, pool_area, pool_bytes});
        build();
        attach_client();
        store_u32(rdram, wave + wave_record::data, sound_data);
        store_u32(rdram, wave + wave_record::length, 0x1000);
        store_u32(rdram, wave + wave_record::book, book);
        recomp::store_f64(rdram, generated::sound::synth_constant::pitch_limit, 1.99996);
        for (uint32_t i = 0; i < voices; ++i) {
            uint32_t v = physical_voice(i);
            store_u32(rdram, v + pv::motion, 1);
            store_u32(rdram, v + pv::first, 0);
            store_u32(rdram, v + pv::wave, wave);
            store_u32(rdram, v + pv::loop_start, 0);
            store_u32(rdram, v + pv::loop_end, 1);
            store_u32(rdram, v + pv::loop_count, 0xFFFFFFFF);
            store_u32(rdram, v + pv::read_address, sound_data);
            store_f32(rdram, v + pv::pitch, 3.0f);
        }
        uint32_t end = frame(552);
        bool within = end <= list + list_bytes && word(count_word) <= 4096;
        bool guard_untouched = word(list + list_bytes) == 0xEEEEEEEE && word(list + list_bytes + 0xFC) == 0xEEEEEEEE;
        uint32_t saves = 0;
        for (uint32_t at = list; at < end; at += 8) {
            saves += word(at) == 0x062E0000 ? 1 : 0;
        }
        bool chunks_end_with_save = word(end - 8) == 0x062E0000 && word(end - 16) == 0x0D000000;
        std::printf("%d %d %u %d\n", within, guard_untouched, saves, chunks_end_with_save);
    });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.out, "1 1 3 1\n");
    std::vector<std::string> reports;
    for (const std::string& l : test_support::lines_of(outcome.err)) {
        if (l.rfind("[audio]", 0) == 0) {
            reports.push_back(l);
        }
    }
    EXPECT_EQ(reports.size(), 1u) << outcome.err;
}

}  // namespace

}  // namespace synth_frame_test
