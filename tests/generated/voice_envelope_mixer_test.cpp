// The envelope mixer: updates applied at chunk boundaries, the volume envelope with its ramps,
// pan and sends, the set-volume and envelope-mix commands, and the voice's and decoder's
// parameter entries. The voice pulls a planted compressed sound through the real resampler and
// decoder (the DMA routine, not built yet, is stood in for); the mixer's own commands are the
// set-volume and envelope-mix ones. The equal-power table and the ramp doubles are planted.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "synth_fixture.h"

namespace voice_envelope_mixer_test {

namespace {

using namespace synth_test;
using recomp::load_f32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
namespace pv = generated::sound::physical_voice;
namespace update = generated::sound::param_update;
namespace driver_field = generated::sound::synth_driver;

constexpr uint32_t list = 0x80400000;
// The sound every voice pulls: long enough never to run out in these tests.
constexpr uint32_t pulled_wave = 0x80270000;
constexpr uint32_t pulled_data = 0x80270100;
constexpr int32_t chunk_time = 5520;

// The planted equal-power table: entry i is 100 + 256 i.
constexpr int16_t table_entry(int32_t i) {
    return static_cast<int16_t>(100 + 256 * i);
}

class EnvelopeMixer : public SynthTest {
protected:
    void SetUp() override {
        SynthTest::SetUp();
        build();
        for (int32_t i = 0; i < 128; ++i) {
            store_u16(rdram, generated::audio::pan_table + 2 * static_cast<uint32_t>(i),
                      static_cast<uint16_t>(table_entry(i)));
        }
        store_f64(rdram, generated::sound::synth_constant::ramp_one, 1.0);
        store_f64(rdram, generated::sound::synth_constant::ramp_rate_scale, 8.0);
        store_f64(rdram, generated::sound::synth_constant::ramp_fraction_scale, 65536.0);
        dma_answer = 0x00270100;
        voice = physical_voice(0);
        store_u32(rdram, pulled_wave + generated::oslib::sample_table::data, pulled_data);
        store_u32(rdram, pulled_wave + generated::oslib::sample_table::length, 0x10000);
        store_u32(rdram, voice + pv::wave, pulled_wave);
        store_u32(rdram, voice + pv::read_address, pulled_data);
        store_u32(rdram, voice + pv::loop_count, 0);
        store_f32(rdram, voice + pv::pitch, 1.0f);
        store_f32(rdram, voice + pv::resampler_carry, 0.0f);
        recomp::fill_console(rdram, list, 0xEE, 0x100);
    }

    void set_motion(uint32_t motion, uint32_t first) {
        store_u32(rdram, voice + pv::motion, motion);
        store_u32(rdram, voice + pv::first, first);
    }
    // Queues an update of `type` at `time` with `data` (and `extra` at +0x10) on the voice.
    uint32_t queue(int32_t time, uint16_t type, uint32_t data, uint32_t extra = 0) {
        uint32_t u = call(func_80084398, {});
        store_u32(rdram, u + update::time, static_cast<uint32_t>(time));
        store_u16(rdram, u + update::type, type);
        store_u16(rdram, u + update::unity_pitch, 0);
        store_u32(rdram, u + update::data, data);
        store_u32(rdram, u + update::ramp, extra);
        EXPECT_EQ(call(func_80082238, {voice, 3, u}), 0u);
        return u;
    }
    uint32_t mix(int32_t time = chunk_time) {
        return call(func_80081CC0, {voice, static_cast<uint32_t>(time), list});
    }
    static uint32_t opcode(uint32_t w0) {
        return w0 >> 24;
    }
    // The words of the mixer's own commands (set-volume and envelope-mix) up to `end`.
    std::vector<uint32_t> commands(uint32_t end) const {
        std::vector<uint32_t> words;
        for (uint32_t at = list; at < end; at += 8) {
            if (opcode(word(at)) == 0x09 || opcode(word(at)) == 0x03) {
                words.push_back(word(at));
                words.push_back(word(at + 4));
            }
        }
        return words;
    }
    // The voice's pulls up to `end`: each ends with one resampling, or a move at unity pitch.
    uint32_t pulls(uint32_t end) const {
        uint32_t count = 0;
        for (uint32_t at = list; at < end; at += 8) {
            count += opcode(word(at)) == 0x05 || opcode(word(at)) == 0x0A ? 1 : 0;
        }
        return count;
    }
    uint32_t envelope_state() const {
        return field(voice, pv::envelope_state) & 0x1FFFFFFF;
    }
    int16_t signed_half(uint32_t offset) const {
        return static_cast<int16_t>(half(voice + offset));
    }

    uint32_t voice = 0;
};

TEST_F(EnvelopeMixer, RampTimesRoundToTheNearestChunk) {
    set_motion(0, 0);
    struct Case {
        int32_t ramp, segment;
    };
    for (Case c : {Case{91, 0}, Case{92, 184}, Case{-100, 0}, Case{-300, -184}, Case{368, 368}, Case{459, 368}}) {
        queue(chunk_time, 11, 0x4000, static_cast<uint32_t>(c.ramp));
        mix();
        EXPECT_EQ(static_cast<int32_t>(field(voice, pv::segment)), c.segment) << c.ramp;
        EXPECT_EQ(half(voice + pv::volume), 0x2000u);  // the data squared
    }
}

TEST_F(EnvelopeMixer, UpdatesMoreThanAChunkAheadStayQueued) {
    set_motion(0, 0);
    struct Case {
        int32_t offset;
        bool applied;
    };
    for (Case c : {Case{91, true}, Case{275, true}, Case{276, false}}) {
        store_u32(rdram, voice + pv::pitch, 0);
        uint32_t u = queue(chunk_time + c.offset, 7, std::bit_cast<uint32_t>(0.5f));
        uint32_t free_before = static_cast<uint32_t>(list_from(driver + driver_field::free_updates).size());
        mix();
        EXPECT_EQ(load_f32(rdram, voice + pv::pitch), c.applied ? 0.5f : 0.0f) << c.offset;
        EXPECT_EQ(field(voice, pv::updates_head), c.applied ? 0u : u) << c.offset;
        EXPECT_EQ(field(voice, pv::updates_tail), c.applied ? 0u : u) << c.offset;
        EXPECT_EQ(list_from(driver + driver_field::free_updates).size(), free_before + (c.applied ? 1 : 0));
        store_u32(rdram, voice + pv::updates_head, 0);
        store_u32(rdram, voice + pv::updates_tail, 0);
    }
}

TEST_F(EnvelopeMixer, AChangeWritesFourVolumeCommandsAndThenOneEnvelopeMixPerChunk) {
    set_motion(1, 0);
    store_u16(rdram, voice + pv::volume, 0x4000);
    store_u16(rdram, voice + pv::pan, 64);
    store_u16(rdram, voice + pv::dry, 0x1234);
    store_u16(rdram, voice + pv::wet, 0x5678);
    queue(chunk_time, 12, 0);  // pan 0
    uint32_t end = mix();

    // The pan update brought the currents to the old pan's targets: 16484 / 2 and 16228 / 2.
    // The new targets are table[0] / 2 and table[127] / 2; over a segment of 0 samples the
    // left side jumps down, the right side up.
    EXPECT_EQ(commands(end), (std::vector<uint32_t>{0x09000032, 0x80000000, 0x09062032, 0x12345678, 0x09043FB2,
                                                    0x7FFFFFFF, 0x03011FB2, envelope_state()}));
    EXPECT_EQ(signed_half(pv::left_target), table_entry(0) / 2);
    EXPECT_EQ(signed_half(pv::right_target), table_entry(127) / 2);
    EXPECT_EQ(half(voice + pv::left_rate), 0x8000u);
    EXPECT_EQ(half(voice + pv::right_rate_fraction), 0xFFFFu);
    EXPECT_EQ(field(voice, pv::first), 0u);
    EXPECT_EQ(field(voice, pv::elapsed), 0u);  // 184 rendered, clamped to the segment

    EXPECT_EQ(pulls(end), 1u);
    EXPECT_EQ(opcode(word(list)), 0x0Bu);  // the pull comes first: its codebook load

    end = mix();
    EXPECT_EQ(commands(end), (std::vector<uint32_t>{0x03000000, envelope_state()}));

    queue(chunk_time, 16, 27);  // an effect amount sets the sends and forces the volume commands
    end = mix();
    std::vector<uint32_t> words = commands(end);
    ASSERT_EQ(words.size(), 8u);
    EXPECT_EQ(words[3], static_cast<uint32_t>(table_entry(27)) << 16 | static_cast<uint32_t>(table_entry(100)));
}

TEST_F(EnvelopeMixer, AStoppedVoiceWithNothingQueuedWritesNothing) {
    set_motion(0, 1);
    EXPECT_EQ(mix(), list);
    EXPECT_TRUE(dma_calls_to(dma_routine).empty());
    EXPECT_EQ(word(list), 0xEEEEEEEEu);
}

TEST_F(EnvelopeMixer, ARunningRampIsFollowedToTheUpdateAndVolumesStayAboveZero) {
    set_motion(0, 0);
    store_u32(rdram, voice + pv::elapsed, 64);
    store_u32(rdram, voice + pv::segment, 368);
    store_u16(rdram, voice + pv::current_left, 100);
    store_u16(rdram, voice + pv::left_rate, 2);
    store_u16(rdram, voice + pv::left_rate_fraction, 0x8000);
    store_u16(rdram, voice + pv::current_right, 8);
    store_u16(rdram, voice + pv::right_rate, 0xFFFF);
    store_u16(rdram, voice + pv::right_rate_fraction, 0);
    queue(chunk_time, 11, 0x4000, 368);
    mix();
    EXPECT_EQ(half(voice + pv::current_left), 120u);  // 8 steps of 2.5
    EXPECT_EQ(half(voice + pv::current_right), 1u);   // 8 - 8 raised to 1
    EXPECT_EQ(field(voice, pv::elapsed), 0u);
    EXPECT_EQ(field(voice, pv::segment), 368u);
    EXPECT_EQ(field(voice, pv::first), 1u);
}

TEST_F(EnvelopeMixer, RampRatesOverASegment) {
    constexpr uint32_t fraction = 0x80410000;
    struct Case {
        double volume, target;
        uint32_t samples;
        int32_t integer;
        uint16_t fraction;
    };
    const Case cases[] = {
        {1000, 2000, 0, 0x7FFF, 0xFFFF}, {2000, 1000, 0, -32768, 0},    {1000, 1000, 0, 0x7FFF, 0xFFFF},
        {1000, 2000, 184, 43, 31343},    {2000, 1000, 184, -44, 34192}, {0, 0, 184, 0, 0},
        {16000, 100, 368, -346, 22795},
    };
    for (const Case& c : cases) {
        store_u16(rdram, fraction, 0x1111);
        uint32_t integer = call_with(func_800824FC, c.volume, c.target, c.samples, fraction);
        EXPECT_EQ(static_cast<int32_t>(integer), c.integer) << c.volume << " " << c.target << " " << c.samples;
        EXPECT_EQ(half(fraction), c.fraction) << c.volume << " " << c.target << " " << c.samples;
    }
}

TEST_F(EnvelopeMixer, VolumeAfterSamplesCountsWholeStepsOfEight) {
    struct Case {
        uint32_t volume, samples, rate, fraction, result;
    };
    for (Case c : {Case{100, 7, 2, 0x8000, 100}, Case{100, 64, 2, 0x8000, 120}, Case{200, 64, 0xFFFFFFFF, 0, 192},
                   Case{32767, 16, 1, 0, 0xFFFF8001}, Case{0xFFFFFFFB, 0xFFFFFFF0, 0, 0, 0xFFFFFFFB},
                   Case{0, 0xFFFFFFF0, 0, 0x8000, 0xFFFFFFFF}}) {
        EXPECT_EQ(call(func_8008263C, {c.volume, c.samples, c.rate, c.fraction}), c.result) << c.samples;
    }
}

TEST_F(EnvelopeMixer, AStopRendersUpToItsTimeThenResetsTheVoice) {
    constexpr uint32_t wave = 0x80280000, loop = 0x80280100;
    store_u32(rdram, wave + generated::oslib::sample_table::data, 0x80290000);
    store_u8(rdram, wave + generated::oslib::sample_table::kind, 1);
    store_u32(rdram, wave + generated::oslib::sample_table::loop, loop);
    store_u32(rdram, loop + generated::oslib::sample_loop::count, 5);
    store_u32(rdram, voice + pv::wave, wave);
    store_u32(rdram, voice + pv::loop_count, 2);
    store_u32(rdram, voice + pv::loop_end, 0x10000);  // the loop lies beyond this chunk
    store_u32(rdram, voice + pv::read_address, 0x80290400);
    store_u32(rdram, voice + pv::unity_pitch, 1);
    store_f32(rdram, voice + pv::resampler_carry, 0.25f);
    store_u32(rdram, voice + pv::first_resample, 0);
    store_u32(rdram, voice + pv::segment, 368);
    set_motion(1, 0);
    queue(chunk_time + 184, 15, 0);
    uint32_t end = mix();  // one chunk rendered before the stop, nothing after it
    EXPECT_EQ(commands(end).size(), 2u);
    EXPECT_EQ(pulls(end), 1u);
    struct Expected {
        uint32_t offset, value;
    };
    for (Expected e : {Expected{pv::motion, 0}, Expected{pv::first, 1}, Expected{pv::segment, 0},
                       Expected{pv::resampler_carry, 0}, Expected{pv::first_resample, 1}, Expected{pv::unity_pitch, 0},
                       Expected{pv::leftover, 0}, Expected{pv::first_decode, 1}, Expected{pv::sample_position, 0},
                       Expected{pv::read_address, 0x80290000}, Expected{pv::loop_count, 5}}) {
        EXPECT_EQ(field(voice, e.offset), e.value) << std::hex << e.offset;
    }
    EXPECT_EQ(half(voice + pv::volume), 1u);
}

TEST_F(EnvelopeMixer, AStartSetsTheWaveAndPlaysFromTheSameChunk) {
    constexpr uint32_t wave = 0x80280000;
    store_u32(rdram, wave + generated::oslib::sample_table::data, 0x80290000);
    store_u8(rdram, wave + generated::oslib::sample_table::kind, 2);  // neither ADPCM nor raw
    set_motion(0, 1);
    uint32_t u = queue(chunk_time, 14, wave);
    store_u16(rdram, u + update::unity_pitch, 1);
    uint32_t end = mix();
    EXPECT_EQ(field(voice, pv::motion), 1u);
    EXPECT_EQ(field(voice, pv::unity_pitch), 1u);
    EXPECT_EQ(field(voice, pv::wave), wave);
    // Set to the wave's data, then past the 12 frames the chunk's pull asked for.
    EXPECT_EQ(field(voice, pv::read_address), 0x80290000u + 108);
    EXPECT_EQ(commands(end).size(), 8u);  // the chunk is rendered with the four volume commands
    EXPECT_EQ(pulls(end), 1u);
}

TEST_F(EnvelopeMixer, AWaveRecordSetsTheDecoderByKind) {
    constexpr uint32_t wave = 0x80280000, loop = 0x80280100, book = 0x80280200;
    namespace record = generated::oslib::sample_table;
    namespace loop_field = generated::oslib::sample_loop;
    struct Case {
        uint8_t kind;
        bool looped;
        uint32_t length, codebook;
        std::vector<uint32_t> loop_fields;  // start, end, count
    };
    const Case cases[] = {
        {0, true, 99, 128, {10, 90, 0xFFFFFFFF}},  // ADPCM: whole 9-byte frames
        {0, false, 99, 128, {0, 0, 0}},           {1, true, 100, 0xCCCCCCCC, {10, 90, 0xFFFFFFFF}},
        {1, false, 100, 0xCCCCCCCC, {0, 0, 0}},   {2, true, 100, 0xCCCCCCCC, {0xCCCCCCCC, 0xCCCCCCCC, 0xCCCCCCCC}},
    };
    store_u32(rdram, book + generated::oslib::adpcm_book::order, 2);
    store_u32(rdram, book + generated::oslib::adpcm_book::predictors, 4);
    store_u32(rdram, loop + loop_field::start, 10);
    store_u32(rdram, loop + loop_field::end, 90);
    store_u32(rdram, loop + loop_field::count, 0xFFFFFFFF);
    for (uint32_t k = 0; k < 32; k += 4) {
        store_u32(rdram, loop + loop_field::state + k, 0xA0A0A000 + k);
    }
    uint32_t loop_state = field(voice, pv::loop_state);
    for (const Case& c : cases) {
        store_u32(rdram, wave + record::data, 0x80290000);
        store_u32(rdram, wave + record::length, 100);
        store_u8(rdram, wave + record::kind, c.kind);
        store_u32(rdram, wave + record::loop, c.looped ? loop : 0);
        store_u32(rdram, wave + record::book, book);
        recomp::fill_console(rdram, voice + pv::loop_start, 0xCC, 20);  // loop fields, wave, codebook size
        recomp::fill_console(rdram, loop_state, 0, 32);
        call(func_80082AD8, {voice, 5, wave});
        EXPECT_EQ(field(voice, pv::wave), wave);
        EXPECT_EQ(field(voice, pv::read_address), 0x80290000u);
        EXPECT_EQ(field(wave, record::length), c.length) << int{c.kind};
        EXPECT_EQ(field(voice, pv::codebook_size), c.codebook) << int{c.kind};
        EXPECT_EQ((std::vector<uint32_t>{field(voice, pv::loop_start), field(voice, pv::loop_end),
                                         field(voice, pv::loop_count)}),
                  c.loop_fields)
            << int{c.kind};
        EXPECT_EQ(word(loop_state + 28), c.kind == 0 && c.looped ? 0xA0A0A01Cu : 0u) << int{c.kind};
    }
}

TEST_F(EnvelopeMixer, AFreeVoiceUpdateSendsThePhysicalVoiceToTheWaitingList) {
    uint32_t other = physical_voice(2);
    store_u32(rdram, other + pv::steal_offset, 552);
    set_motion(0, 0);
    queue(chunk_time, 0, other);
    mix();
    EXPECT_EQ(field(other, pv::steal_offset), 0u);
    EXPECT_EQ(list_from(driver + driver_field::waiting_voices), (std::vector<uint32_t>{other}));
}

// Updates stamped more than 92 samples before the one before them give a negative count, which
// raises what is left of the chunk: the voice renders again.
TEST_F(EnvelopeMixer, AnEarlierUpdateRaisesWhatIsLeftOfTheChunk) {
    set_motion(1, 0);
    queue(chunk_time + 184, 7, std::bit_cast<uint32_t>(1.0f));
    queue(chunk_time + 184 - 276, 7, std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(pulls(mix()), 3u);
}

}  // namespace

}  // namespace voice_envelope_mixer_test
