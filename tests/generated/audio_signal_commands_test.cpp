// The audio microcode's signal-processing commands (ADPCM, RESAMPLE, ENVMIX, MIX) against the
// scalar reference models, bit for bit, with the microcode data (masks, multipliers, constant
// vectors, filter table, codebook) chosen by each test; their edge cases; a frame list of the
// game's shape; and random operands of the four commands (run under AddressSanitizer too).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "audio_microcode_fixture.h"
#include "support/audio_command_model.h"

namespace audio_signal_commands_test {

namespace {

using namespace generated::audio_microcode;
using namespace audio_microcode_tests;
namespace model = test_support::audio_model;
using model::Frame;
using model::Lanes;

constexpr uint32_t state_address = 0x80300000;  // console memory of the commands' states
// Data memory addresses of constant vectors of eight halfwords. c60 is the first of four vectors
// in a row (0x060..0x09F), reached as c60 + 16 * g.
constexpr uint32_t c30 = 0x030, c40 = 0x040, c50 = 0x050, c60 = 0x060, ca0 = 0x0A0;
// Four halfwords each and back to back, so 16 random bytes written from masks replace both sets.
constexpr uint32_t masks = 0x020, multipliers = 0x028;
constexpr uint32_t codebook = 0x3F0;
// 64 rows of four 16-bit taps, 8 bytes a row, which makes 0x200 bytes up to 0x2AF.
constexpr uint32_t filter_table = 0x0B0;
// The four output buffers are 0x170 bytes (184 samples) each and lie end to end in the order first
// dry, second dry, first wet, second wet. Relative to the work buffers at 0x4F0 they start at
// 0x4E0, 0x650, 0x7C0 and 0x930, the offsets that command words use.
constexpr uint32_t first_dry = 0x9D0, first_wet = 0xCB0, second_dry = 0xB40, second_wet = 0xE20;

// The nibble set that moves code j of each data halfword into the top nibble.
constexpr std::array<uint16_t, 4> top_nibble_masks{0xF000, 0x0F00, 0x00F0, 0x000F};
// For the halfword 0x1234 and code 1, 0x1234 & 0x0F00 = 0x0200, and times 16 that is 0x2000: the
// code 2 in the top nibble, where its top bit acts as the sign.
constexpr std::array<uint16_t, 4> top_nibble_multipliers{1, 16, 256, 4096};

// Shared base of the command tests. A test plants microcode data and operands, works out the
// expected result with the reference model, runs a command list and compares data memory and the
// state in console memory. Helpers for data memory can be static because that memory is global;
// those for console memory need the fixture's rdram.
class SignalCommands : public AudioMicrocode {
protected:
    void SetUp() override {
        AudioMicrocode::SetUp();
        set_nibbles(top_nibble_masks, top_nibble_multipliers);
    }

    // The narrowing keeps the low 16 bits of the draw, so the full range -32768..32767 occurs,
    // including the extremes that saturation depends on.
    int16_t random_sample() {
        return static_cast<int16_t>(random());
    }
    // Gives 0..limit - 1; limit must not be 0, since it is the divisor.
    uint32_t below(uint32_t limit) {
        return static_cast<uint32_t>(random() % limit);
    }

    // Lane k goes to the halfword at address + 2k. The cast to unsigned keeps the bit pattern, so
    // -1 is stored as 0xFFFF.
    static void set_lanes(uint32_t address, const Lanes& lanes) {
        for (uint32_t k = 0; k < 8; ++k) {
            dmem_store_u16(address + 2 * k, static_cast<uint16_t>(lanes[k]));
        }
    }
    static void set_frame(uint32_t address, const Frame& frame) {
        for (uint32_t i = 0; i < frame.size(); ++i) {
            dmem_store_u16(address + 2 * i, static_cast<uint16_t>(frame[i]));
        }
    }
    static Frame frame_at(uint32_t address) {
        return model::DataMemoryImage::of_rsp_dmem().frame(address);
    }
    static void set_nibbles(const std::array<uint16_t, 4>& m, const std::array<uint16_t, 4>& k) {
        for (uint32_t j = 0; j < 4; ++j) {
            dmem_store_u16(masks + 2 * j, m[j]);
            dmem_store_u16(multipliers + 2 * j, k[j]);
        }
    }

    Lanes random_lanes() {
        Lanes lanes;
        for (int16_t& lane : lanes) {
            lane = random_sample();
        }
        return lanes;
    }
    Frame random_frame() {
        Frame frame;
        for (int16_t& sample : frame) {
            sample = random_sample();
        }
        return frame;
    }
    // Takes one draw from the generator per byte, so changing a count or the order of calls
    // changes all random data that follows in the same test.
    void randomize_dmem(uint32_t address, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            dmem_store_u8(address + i, static_cast<uint8_t>(random()));
        }
    }
    void randomize_console(uint32_t address, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            recomp::store_u8(rdram, address + i, static_cast<uint8_t>(random()));
        }
    }

    std::vector<uint8_t> console_bytes(uint32_t address, uint32_t count) {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < count; ++i) {
            bytes.push_back(recomp::load_u8(rdram, address + i));
        }
        return bytes;
    }
    static std::vector<uint8_t> dmem_range(uint32_t address, uint32_t count) {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < count; ++i) {
            bytes.push_back(dmem_load_u8(address + i));
        }
        return bytes;
    }
    std::vector<int16_t> console_samples(uint32_t address, uint32_t count) {
        std::vector<int16_t> samples;
        for (uint32_t i = 0; i < count; ++i) {
            samples.push_back(static_cast<int16_t>(recomp::load_u16(rdram, address + 2 * i)));
        }
        return samples;
    }
    static std::vector<int16_t> dmem_samples(uint32_t address, uint32_t count) {
        std::vector<int16_t> samples;
        for (uint32_t i = 0; i < count; ++i) {
            samples.push_back(static_cast<int16_t>(dmem_load_u16(address + 2 * i)));
        }
        return samples;
    }

    // The seed is fixed and googletest builds a new fixture for each test, so a test sees the same
    // sequence on each run and a failing round can be reproduced by its number.
    std::mt19937 random{121};
};

// ---- ADPCM

class AdpcmDecoding : public SignalCommands {
protected:
    static constexpr uint32_t output_offset = 0x200;  // B = 0x6F0, the samples from 0x710
    // The command first writes the 16 history samples here and the decoded samples behind them.
    // The tests therefore look for the history at output and for the first decoded frame at output
    // + 32.
    static constexpr uint32_t output = work_buffers + output_offset;

    // Word 1 holds the flags from bit 28, a 12-bit count in bytes of output, a 4-bit input offset
    // and a 12-bit output offset. Nothing is masked, so an input offset above 15 would run into
    // the count and a count above 0xFFF into the flags.
    static Command adpcm_command(uint32_t flags, uint32_t count, uint32_t input_offset, uint32_t out_offset) {
        return command(adpcm, state_address & 0xFFFFFF,
                       (flags << 28) | (count << 16) | (input_offset << 12) | out_offset);
    }

    // Predictors 0..7 keep the codebook (0x3F0..0x4EF) below the frames at 0x4F0.
    void random_codebook() {
        randomize_dmem(codebook, 8 * 32);
    }
    // A frame is 9 bytes: a header with the scale in the high nibble and the predictor in the low
    // one, then sixteen 4-bit codes. One frame more than asked for is filled, so the bytes after
    // the last decoded frame are well-formed input too.
    void random_frames(uint32_t input, int frames) {
        randomize_dmem(input, 9 * static_cast<uint32_t>(frames) + 9);
        for (int f = 0; f <= frames; ++f) {
            uint32_t header = input + 9 * static_cast<uint32_t>(f);
            // Clearing bit 3 limits the predictor and leaves the scale alone: header 0x5C becomes
            // 0x54, scale 5 with predictor 4.
            dmem_store_u8(header, static_cast<uint8_t>(dmem_load_u8(header) & 0xF7));  // predictor 0..7
        }
    }
};

TEST_F(AdpcmDecoding, RandomCodebooksHistoriesAndFramesDecodeLikeTheReference) {
    for (int round = 0; round < 300; ++round) {
        if (round % 2 == 1) {  // any masks and multipliers, not only the nibble set
            randomize_dmem(masks, 16);
        } else {
            // The round before has overwritten the masks and multipliers with random values, so
            // the nibble set has to be put back.
            set_nibbles(top_nibble_masks, top_nibble_multipliers);
        }
        randomize_dmem(c50, 16);
        random_codebook();
        uint32_t input_offset = below(16);
        // Counts 1..320 round up to 1..10 frames of 32 output bytes. At least one frame is always
        // decoded, which the step back by 16 samples from expected.end() relies on.
        uint32_t count = 1 + below(320);
        int frames = static_cast<int>((count + 31) / 32);
        random_frames(work_buffers + input_offset, frames);
        randomize_console(state_address, 32);
        std::vector<int16_t> history = console_samples(state_address, 16);

        // The expected samples come from data memory as it stands before the run. Of the 16
        // history samples only the last two, 14 and 15, go into the prediction; the others are
        // merely copied in front of the output.
        model::DataMemoryImage image = model::DataMemoryImage::of_rsp_dmem();
        std::vector<int16_t> expected =
            model::decode_adpcm(image, work_buffers + input_offset, history[14], history[15], frames);
        ASSERT_EQ(run({adpcm_command(0, count, input_offset, output_offset)}), 1);

        ASSERT_EQ(dmem_samples(output, 16), history) << "round " << round;
        ASSERT_EQ(dmem_samples(output + 32, 16 * static_cast<uint32_t>(frames)), expected) << "round " << round;
        // The state saved for the next command is the last decoded frame, 16 samples.
        std::vector<int16_t> last_frame(expected.end() - 16, expected.end());
        ASSERT_EQ(console_samples(state_address, 16), last_frame) << "round " << round;
    }
}

TEST_F(AdpcmDecoding, WithAnEmptyCodebookAndUnitScalesEverySampleIsItsCodeShiftedByTheScale) {
    // c1 = 32 and c3 = 2048: out = r x 2048 x 32 / 65536 = r, r = code << scale (scale <= 12).
    set_lanes(c50, Lanes{0, 32, 0, 2048, 0, 0, 0, 0});
    // The data bytes hold the codes 0 to 15 in order, so output sample i shows how code i was
    // decoded, negative codes included.
    const uint8_t frame[9] = {0x30, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};  // scale 3
    for (uint32_t i = 0; i < 9; ++i) {
        dmem_store_u8(work_buffers + i, frame[i]);
    }
    ASSERT_EQ(run({adpcm_command(1, 32, 0, output_offset)}), 1);
    std::vector<int16_t> expected;
    for (int code = 0; code < 16; ++code) {
        expected.push_back(static_cast<int16_t>((code < 8 ? code : code - 16) << 3));
    }
    EXPECT_EQ(dmem_samples(output + 32, 16), expected);
}

TEST_F(AdpcmDecoding, Count0WritesTheInitialisedOrLoadedHistoryStraightBackToTheState) {
    constexpr uint32_t loop_history = 0x80310000;
    struct Case {
        uint32_t flags;
        const char* history;
    };
    // Flags 0 continue from the state, bit 0 starts from zeros and bit 1 takes the history at the
    // address given by the set_loop command. With no frame decoded, that history is also the last
    // 32 bytes written and so becomes the new state.
    for (Case c : {Case{0, "state"}, Case{1, "zeros"}, Case{2, "loop"}}) {
        randomize_console(state_address, 32);
        randomize_console(loop_history, 32);
        std::vector<uint8_t> expected(32, 0);
        if (c.flags == 0) {
            expected = console_bytes(state_address, 32);
        }
        if (c.flags == 2) {
            expected = console_bytes(loop_history, 32);
        }
        // The 64 bytes cover the history and the place of a first frame, so a frame decoded by
        // mistake would overwrite the second half of the 0xEE fill.
        fill_dmem(output, 64, 0xEE);
        ASSERT_EQ(run({command(set_loop, 0, loop_history), adpcm_command(c.flags, 0, 0, output_offset)}), 1);
        EXPECT_EQ(console_bytes(state_address, 32), expected) << c.history;
        EXPECT_EQ(dmem_range(output, 32), expected) << c.history;
        EXPECT_EQ(dmem_range(output + 32, 32), std::vector<uint8_t>(32, 0xEE)) << c.history << ": nothing decoded";
    }
}

TEST_F(AdpcmDecoding, Count33DecodesTwoFramesOf32Bytes) {
    random_codebook();
    // A third frame of input is ready although two are expected, so decoding one too many would
    // give visible samples instead of passing unnoticed.
    random_frames(work_buffers, 3);
    fill_dmem(output, 32 + 96, 0xEE);
    ASSERT_EQ(run({adpcm_command(1, 33, 0, output_offset)}), 1);
    std::vector<int16_t> expected = model::decode_adpcm(model::DataMemoryImage::of_rsp_dmem(), work_buffers, 0, 0, 2);
    EXPECT_EQ(dmem_samples(output + 32, 32), expected);
    // Offset 96 is 32 bytes of history plus two frames of 32, the first byte a third frame would
    // take.
    EXPECT_EQ(dmem_range(output + 96, 32), std::vector<uint8_t>(32, 0xEE));
    EXPECT_EQ(console_samples(state_address, 16), std::vector<int16_t>(expected.begin() + 16, expected.end()));
}

TEST_F(AdpcmDecoding, Scales13To15DecodeAsScale12) {
    random_codebook();
    random_frames(work_buffers, 1);
    std::vector<std::vector<int16_t>> decoded;
    for (uint8_t scale : {12, 13, 14, 15}) {
        // The same data is decoded with only the scale nibble changed; predictor 3 stays in the
        // low nibble.
        dmem_store_u8(work_buffers, static_cast<uint8_t>((scale << 4) | 3));
        ASSERT_EQ(run({adpcm_command(1, 32, 0, output_offset)}), 1);
        decoded.push_back(dmem_samples(output + 32, 16));
    }
    // The loop leaves the header at scale 15, so the reference decodes scale 15 here and is
    // compared with the command's output for scale 12. The model has to limit the scale as well.
    EXPECT_EQ(decoded[0], model::decode_adpcm(model::DataMemoryImage::of_rsp_dmem(), work_buffers, 0, 0, 1));
    for (std::size_t i = 1; i < decoded.size(); ++i) {
        EXPECT_EQ(decoded[i], decoded[0]) << "scale " << 12 + i;
    }
}

TEST_F(AdpcmDecoding, FlagsChooseZeroHistoryTheLoopHistoryOrTheState) {
    constexpr uint32_t loop_history = 0x80310000;
    random_codebook();
    random_frames(work_buffers + 5, 2);
    randomize_console(state_address, 32);
    randomize_console(loop_history, 32);
    struct Case {
        uint32_t flags;
        std::vector<int16_t> history;
    };
    // The first case also keeps the original state samples, which the loop writes back before each
    // run.
    const Case cases[] = {{0, console_samples(state_address, 16)},
                          {1, std::vector<int16_t>(16, 0)},
                          {2, console_samples(loop_history, 16)},
                          {3, std::vector<int16_t>(16, 0)}};  // initialising wins
    for (const Case& c : cases) {
        randomize_console(state_address, 32);
        // A run replaces the state with its last frame. Without restoring it, the expectation for
        // flags 0 would hold only as long as that case comes first.
        for (uint32_t i = 0; i < 16; ++i) {
            recomp::store_u16(rdram, state_address + 2 * i, static_cast<uint16_t>(cases[0].history[i]));
        }
        std::vector<int16_t> expected = model::decode_adpcm(model::DataMemoryImage::of_rsp_dmem(), work_buffers + 5,
                                                            c.history[14], c.history[15], 2);
        ASSERT_EQ(run({command(set_loop, 0, loop_history), adpcm_command(c.flags, 64, 5, output_offset)}), 1);
        EXPECT_EQ(dmem_samples(output, 16), c.history) << "flags " << c.flags;
        EXPECT_EQ(dmem_samples(output + 32, 32), expected) << "flags " << c.flags;
    }
}

TEST_F(AdpcmDecoding, Count0xFFFWithTheOutputNearTheTopOfDataMemoryWrapsInsideIt) {
    // The 128 frames overwrite the codebook and the input while the command is still decoding, so
    // there is no comparison with the reference. The test checks only that the stored state agrees
    // with what data memory holds at the end.
    random_codebook();
    random_frames(work_buffers, 2);
    // B = 0xFE0: 128 frames write 4 KiB past 0x1000, around data memory and over this list.
    ASSERT_EQ(run({adpcm_command(1, 0xFFF, 0, 0xAF0)}), 1);
    // The last frame lies 32 + 127 x 32 bytes past B, at 0xFE0 again.
    EXPECT_EQ(console_bytes(state_address, 32), dmem_range(0xFE0, 32));
}

// ---- RESAMPLE

class Resampling : public SignalCommands {
protected:
    // The input after the second output buffer (0x660..0x7CF), its history just before it.
    static constexpr uint32_t input_offset = 0x2F0;
    // Address 0x7E0. The four history samples go to 0x7D8..0x7DF, which still lies clear of the
    // second output buffer's end at 0x7CF.
    static constexpr uint32_t input = work_buffers + input_offset;

    void SetUp() override {
        SignalCommands::SetUp();
        realistic_constants();
    }

    // C40 = 1 (each lane's position from lane 7's), C50[2] = 2 bytes per sample, C50[4] = 8
    // bytes per row of taps; steps, weights, the rounding word C50[0] and the table random.
    void realistic_constants() {
        // Steps are kept to 0..16. A lane moves step x pitch / 65536 samples, so even the largest
        // pitch moves it by fewer than 16 samples per block of eight outputs, and the 0x300 bytes
        // of random input cover the 23 blocks of a frame.
        Lanes step;
        for (int16_t& lane : step) {
            lane = static_cast<int16_t>(below(17));
        }
        set_lanes(c30, step);
        set_lanes(c40, Lanes{1, 1, 1, 1, 1, 1, 1, 1});
        set_lanes(c50, Lanes{random_sample(), 0, 2, 0, 8, 0, 0, 0});
        for (uint32_t g = 0; g < 4; ++g) {
            set_lanes(c60 + 16 * g, random_lanes());
        }
        randomize_dmem(filter_table, 0x200);
    }

    // Word 1 packs the two flag bits at the top, the 16-bit pitch from bit 14, the 12-bit input
    // offset from bit 2 and the output choice in the low two bits. A pitch of 0x8000 moves one
    // input sample per output sample.
    static Command resample_command(uint32_t flags, uint16_t pitch, uint32_t out_select) {
        return command(resample, state_address & 0xFFFFFF,
                       (flags << 30) | (uint32_t{pitch} << 14) | (input_offset << 2) | out_select);
    }

    // Writes the first 10 bytes of the 16-byte state: four history samples and the fraction at +8.
    // Bytes 10..15 stay as they are, which the test of the state's layout relies on.
    void plant_state(const model::ResampleState& state) {
        for (uint32_t i = 0; i < 4; ++i) {
            recomp::store_u16(rdram, state_address + 2 * i, static_cast<uint16_t>(state.history[i]));
        }
        recomp::store_u16(rdram, state_address + 8, state.fraction);
    }
    model::ResampleState stored_state() {
        model::ResampleState state;
        for (uint32_t i = 0; i < 4; ++i) {
            state.history[i] = static_cast<int16_t>(recomp::load_u16(rdram, state_address + 2 * i));
        }
        state.fraction = recomp::load_u16(rdram, state_address + 8);
        return state;
    }
};

TEST_F(Resampling, RandomPitchFractionHistoryAndFilterTableResampleLikeTheReference) {
    for (int round = 0; round < 100; ++round) {
        realistic_constants();
        randomize_dmem(input, 0x300);
        uint16_t pitch = static_cast<uint16_t>(random());
        model::ResampleState state{{random_sample(), random_sample(), random_sample(), random_sample()},
                                   static_cast<uint16_t>(random())};
        plant_state(state);
        uint32_t out_select = below(4);
        // Any nonzero choice selects the second buffer at 0x660, one frame of 0x170 bytes after
        // the first.
        uint32_t out = out_select != 0 ? 0x660 : work_buffers;

        model::DataMemoryImage image = model::DataMemoryImage::of_rsp_dmem();
        model::ResampleOutcome expected = model::resample(image, input_offset, pitch, state);
        ASSERT_EQ(run({resample_command(0, pitch, out_select)}), 1);
        ASSERT_EQ(frame_at(out), expected.output) << "round " << round;
        // The command puts the history directly in front of the input, so the first outputs can
        // filter across the join between old and new samples.
        ASSERT_EQ(dmem_samples(input - 8, 4), std::vector<int16_t>(state.history.begin(), state.history.end()));
        model::ResampleState next = stored_state();
        ASSERT_EQ(next.history, expected.next.history) << "round " << round;
        ASSERT_EQ(next.fraction, expected.next.fraction) << "round " << round;

        // A continuing command goes on from the stored state.
        image = model::DataMemoryImage::of_rsp_dmem();
        expected = model::resample(image, input_offset, pitch, next);
        ASSERT_EQ(run({resample_command(0, pitch, out_select)}), 1);
        ASSERT_EQ(frame_at(out), expected.output) << "round " << round << ", continued";
    }
}

TEST_F(Resampling, AtUnitPitchWithAOneTapFilterTheOutputIsTheInputOneSampleLate) {
    // Lane k steps 2(k + 1) x 0x8000 / 65536 = k + 1 samples from lane 7 before it; the filter's
    // only tap (0x7FFF, about one) takes the last of the lane's four samples.
    set_lanes(c30, Lanes{2, 4, 6, 8, 10, 12, 14, 16});
    set_lanes(c50, Lanes{0, 0, 2, 0, 8, 0, 0, 0});
    for (uint32_t g = 0; g < 4; ++g) {
        Lanes weights{};
        // Vector g picks tap g for both halves of the lanes, 0..3 and 4..7, so each tap is used
        // with a weight of one and nothing is mixed across taps.
        weights[g] = weights[g + 4] = 1;
        set_lanes(c60 + 16 * g, weights);
    }
    for (uint32_t row = 0; row < 64; ++row)
        set_lanes(filter_table + 8 * row, Lanes{0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF});
    std::vector<int16_t> in;
    for (uint32_t i = 0; i < 200; ++i) {
        // The tap 0x7FFF falls short of one by 1/32768. For samples smaller in size than 0x4000
        // the loss is under half a unit, so the test can expect the input values unchanged.
        in.push_back(static_cast<int16_t>(static_cast<int>(below(0x8000)) - 0x4000));
    }
    for (uint32_t i = 0; i < in.size(); ++i) {
        dmem_store_u16(input + 2 * i, static_cast<uint16_t>(in[i]));
    }
    plant_state({{1000, 2000, 3000, 4000}, 0});
    ASSERT_EQ(run({resample_command(0, 0x8000, 0)}), 1);
    // One sample late means that the newest history sample, 4000, comes out first and the first
    // 183 input samples after it, 184 in all.
    std::vector<int16_t> expected{4000};
    expected.insert(expected.end(), in.begin(), in.begin() + 183);
    EXPECT_EQ(dmem_samples(work_buffers, 184), expected);
    model::ResampleState next = stored_state();
    // 184 outputs at one sample each use up exactly 184 input samples, so the next history is the
    // last four of those and no fraction remains.
    EXPECT_EQ(next.history, (std::array<int16_t, 4>{in[180], in[181], in[182], in[183]}));
    EXPECT_EQ(next.fraction, 0);
}

TEST_F(Resampling, EitherTopBitOfWord1StartsFromZeroHistoryAndZeroFraction) {
    randomize_dmem(input, 0x300);
    model::ResampleState zero{};
    model::DataMemoryImage image = model::DataMemoryImage::of_rsp_dmem();
    model::ResampleOutcome expected = model::resample(image, input_offset, 0x5A5A, zero);
    for (uint32_t flags : {1u, 2u, 3u}) {
        // The planted state is nonzero in each field, so reading any of it would show in the
        // output. It is planted again for each case because the run before has stored its own
        // state there.
        plant_state({{111, 222, 333, 444}, 0x8000});
        ASSERT_EQ(run({resample_command(flags, 0x5A5A, 0)}), 1);
        EXPECT_EQ(frame_at(work_buffers), expected.output) << "flags " << flags;
        EXPECT_EQ(dmem_samples(input - 8, 4), std::vector<int16_t>(4, 0)) << "flags " << flags;
    }
}

TEST_F(Resampling, TheStateHoldsTheNextSamplesTheFractionAndWhatDataMemory0xFAATo0xFAFHeld) {
    randomize_dmem(input, 0x300);
    // Initialising: bytes 10..15 are what data memory held there.
    for (uint32_t i = 0; i < 6; ++i) {
        // Marked bytes show where the last 6 bytes of the 16-byte state come from. An initialising
        // command loads no state, so they must come from data memory.
        dmem_store_u8(0xFAA + i, static_cast<uint8_t>(0xA0 + i));
    }
    model::DataMemoryImage image = model::DataMemoryImage::of_rsp_dmem();
    model::ResampleOutcome expected = model::resample(image, input_offset, 0x4000, {});
    ASSERT_EQ(run({resample_command(2, 0x4000, 0)}), 1);
    model::ResampleState stored = stored_state();
    EXPECT_EQ(stored.history, expected.next.history);
    EXPECT_EQ(stored.fraction, expected.next.fraction);
    EXPECT_EQ(console_bytes(state_address + 10, 6), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));

    // Continuing: the bytes read with the state.
    for (uint32_t i = 0; i < 6; ++i) {
        // A different pattern is needed: data memory still holds 0xA0..0xA5 from the first run,
        // and only 0xC0..0xC5 can prove that the state was loaded before being stored again.
        recomp::store_u8(rdram, state_address + 10 + i, static_cast<uint8_t>(0xC0 + i));
    }
    ASSERT_EQ(run({resample_command(0, 0x4000, 0)}), 1);
    EXPECT_EQ(console_bytes(state_address + 10, 6), (std::vector<uint8_t>{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5}));
}

// ---- ENVMIX

class EnvelopeMixing : public SignalCommands {
protected:
    void SetUp() override {
        SignalCommands::SetUp();
        set_lanes(c40, Lanes{1, 1, 1, 1, 1, 1, 1, 1});
        set_lanes(c50, Lanes{0, 0, 0, 0, 0, 0x7FFF, 0, 0});
        // Lane k holds k x 0x2000, that is k/8 of 65536, which spreads a ramp's step evenly over
        // the eight samples of a block. The casts are needed because values from 0x8000 up do not
        // fit int16_t and would be rejected as narrowing inside the braces.
        set_lanes(ca0, Lanes{0, 0x2000, 0x4000, 0x6000, static_cast<int16_t>(0x8000), static_cast<int16_t>(0xA000),
                             static_cast<int16_t>(0xC000), static_cast<int16_t>(0xE000)});
    }

    // Bit 16 of word 0 marks an initialising command and the low half carries the second volume.
    // The state address goes into word 1 here, unlike in ADPCM and RESAMPLE, where it is in word
    // 0.
    static Command envmix_command(bool initialising, uint16_t second_volume) {
        return command(envelope_mixer, (initialising ? 0x10000u : 0) | second_volume, state_address & 0xFFFFFF);
    }
    // Three commands are needed for one volume block: flags 06 set the first volume and both
    // gains, 04 the second target and rate, 00 the first target and rate. The casts to uint16_t
    // stop a negative value's sign bits from spilling into the flags or the neighbouring half.
    static std::vector<Command> set_volumes(const model::VolumeBlock& v, int16_t first_volume) {
        return {
            command(set_volume, 0x060000 | static_cast<uint16_t>(first_volume),
                    (uint32_t{static_cast<uint16_t>(v.dry_gain)} << 16) | static_cast<uint16_t>(v.wet_gain)),
            command(set_volume, 0x040000 | static_cast<uint16_t>(v.second_target),
                    static_cast<uint32_t>(v.second_rate)),
            command(set_volume, 0x000000 | static_cast<uint16_t>(v.first_target), static_cast<uint32_t>(v.first_rate))};
    }

    // Fills the four output buffers and returns the same frames. The mixer adds to what the
    // buffers already hold, so the model has to start from identical contents.
    model::EnvelopeOutputs random_outputs() {
        model::EnvelopeOutputs outputs{random_frame(), random_frame(), random_frame(), random_frame()};
        set_frame(first_dry, outputs.first_dry);
        set_frame(first_wet, outputs.first_wet);
        set_frame(second_dry, outputs.second_dry);
        set_frame(second_wet, outputs.second_wet);
        return outputs;
    }
    void expect_outputs(const model::EnvelopeOutputs& expected, const char* what) {
        EXPECT_EQ(frame_at(first_dry), expected.first_dry) << what;
        EXPECT_EQ(frame_at(first_wet), expected.first_wet) << what;
        EXPECT_EQ(frame_at(second_dry), expected.second_dry) << what;
        EXPECT_EQ(frame_at(second_wet), expected.second_wet) << what;
    }

    // The state is 80 bytes: the high and low halves of the first ramp, those of the second, 16
    // bytes each, and then the 16-byte volume block with its two rates as 32-bit words at odd
    // halfword positions.
    model::EnvelopeState stored_state() {
        model::EnvelopeState state;
        for (uint32_t k = 0; k < 8; ++k) {
            state.first.high[k] = static_cast<int16_t>(recomp::load_u16(rdram, state_address + 2 * k));
            state.first.low[k] = recomp::load_u16(rdram, state_address + 16 + 2 * k);
            state.second.high[k] = static_cast<int16_t>(recomp::load_u16(rdram, state_address + 32 + 2 * k));
            state.second.low[k] = recomp::load_u16(rdram, state_address + 48 + 2 * k);
        }
        std::vector<int16_t> block = console_samples(state_address + 64, 8);
        auto word = [&](int i) {
            // Both halves go through uint16_t first. Otherwise a low half such as 0x8000 would be
            // sign-extended and wipe out the high half: 0x0001 and 0x8000 must give 0x00018000.
            return static_cast<int32_t>((uint32_t{static_cast<uint16_t>(block[i])} << 16) |
                                        static_cast<uint16_t>(block[i + 1]));
        };
        state.volume = {block[0], word(1), block[3], word(4), block[6], block[7]};
        return state;
    }
    static void expect_state(const model::EnvelopeState& actual, const model::EnvelopeState& expected,
                             const char* what) {
        EXPECT_EQ(actual.first.high, expected.first.high) << what;
        EXPECT_EQ(actual.first.low, expected.first.low) << what;
        EXPECT_EQ(actual.second.high, expected.second.high) << what;
        EXPECT_EQ(actual.second.low, expected.second.low) << what;
        EXPECT_EQ(actual.volume.first_rate, expected.volume.first_rate) << what;
        EXPECT_EQ(actual.volume.second_target, expected.volume.second_target) << what;
        EXPECT_EQ(actual.volume.wet_gain, expected.volume.wet_gain) << what;
    }

    // Each rate is shifted right by 0..15 bits with its sign kept, so steep ramps that reach their
    // target early and slow ones that do not both occur.
    model::VolumeBlock random_volume_block() {
        return {random_sample(), static_cast<int32_t>(random()) >> below(16),
                random_sample(), static_cast<int32_t>(random()) >> below(16),
                random_sample(), random_sample()};
    }
};

TEST_F(EnvelopeMixing, RandomRampsGainsAndConstantsMixLikeTheReference) {
    for (int round = 0; round < 100; ++round) {
        set_lanes(c40, round % 2 == 0 ? Lanes{1, 1, 1, 1, 1, 1, 1, 1} : random_lanes());
        set_lanes(c50, random_lanes());
        set_lanes(ca0, random_lanes());
        model::VolumeBlock volume = random_volume_block();
        int16_t first_volume = random_sample(), second_volume = random_sample();
        Frame input = random_frame();
        set_frame(work_buffers, input);
        model::EnvelopeOutputs expected = random_outputs();

        model::DataMemoryImage image = model::DataMemoryImage::of_rsp_dmem();
        // The model follows the command's two stages: it sets up the ramps from the volumes, then
        // mixes. mix_envelopes updates expected in place, so the continuing step below mixes onto
        // the first step's result, as the command does in data memory.
        model::EnvelopeState state = model::start_envelopes(image, volume, first_volume, second_volume);
        state = model::mix_envelopes(image, input, expected, state, true);
        std::vector<Command> list = set_volumes(volume, first_volume);
        list.push_back(envmix_command(true, static_cast<uint16_t>(second_volume)));
        ASSERT_EQ(run(list), 1);
        expect_outputs(expected, "initialising");
        expect_state(stored_state(), state, "initialising");
        // The checks above are EXPECTs, so that all differing buffers of a round are reported
        // before the test stops and names the round.
        if (HasFailure()) {
            FAIL() << "round " << round;
        }

        // A continuing command, with the same input and outputs it left.
        state = model::mix_envelopes(image, input, expected, stored_state(), false);
        ASSERT_EQ(run({envmix_command(false, 0)}), 1);
        expect_outputs(expected, "continuing");
        expect_state(stored_state(), state, "continuing");
        if (HasFailure()) {
            FAIL() << "round " << round;
        }
    }
}

TEST_F(EnvelopeMixing, AnInitialisingCommandTakesTheSecondVolumeFromWord0AndTheFirstFromSetvolFlags06) {
    // Rates 0 and targets at the top: every lane holds its starting volume.
    model::VolumeBlock volume{0x7FFF, 0, 0x7FFF, 0, 0x4000, 0x4000};
    std::vector<Command> list = set_volumes(volume, 0x1234);
    list.push_back(command(set_volume, 0x040000 | 0x7FFF, 0));  // flags 0x04 and 0x00 leave 0xFF0 alone
    list.push_back(envmix_command(true, 0x2345));
    ASSERT_EQ(run(list), 1);
    model::EnvelopeState state = stored_state();
    // With rate 0 the spread over the lanes is zero too, so all eight lanes must show the plain
    // starting volume.
    EXPECT_EQ(state.first.high, (Lanes{0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234}));
    EXPECT_EQ(state.second.high, (Lanes{0x2345, 0x2345, 0x2345, 0x2345, 0x2345, 0x2345, 0x2345, 0x2345}));
}

TEST_F(EnvelopeMixing, AContinuingCommandIgnoresTargetsRatesAndGainsSetSinceTheInitialisingOne) {
    model::VolumeBlock volume{0x6000, 0x00012345, 0x1000, -0x00020000, 0x5000, 0x3000};
    set_frame(work_buffers, random_frame());
    std::vector<Command> start = set_volumes(volume, 0x2000);
    start.push_back(envmix_command(true, 0x5000));
    std::vector<Command> changes = set_volumes({-0x100, -0x7000, 0x7FFF, 0x7000, 0x7FFF, -0x7FFF}, 0x7000);
    // The second rate's low half is also changed through its own command, so that this path is
    // covered as well as the set_volume ones.
    changes.push_back(command(set_rate2_low, 0, 0xFFFF));

    std::vector<std::vector<Frame>> outputs;
    for (bool with_changes : {false, true}) {
        // Reseeding gives both passes the same starting output buffers. The input was written once
        // before the loop, so the changed settings are the only difference between the passes.
        random = std::mt19937(7);
        random_outputs();
        ASSERT_EQ(run(start), 1);
        std::vector<Command> next = with_changes ? changes : std::vector<Command>{};
        // The changes run in the same list as the continuing command, just ahead of it, so they
        // are in data memory when it starts. It must still take its settings from the stored
        // state.
        next.push_back(envmix_command(false, 0x7777));
        ASSERT_EQ(run(next), 1);
        outputs.push_back({frame_at(first_dry), frame_at(first_wet), frame_at(second_dry), frame_at(second_wet)});
    }
    EXPECT_EQ(outputs[1], outputs[0]);
}

TEST_F(EnvelopeMixing, AZeroRateHoldsTheRampButBringsAHighHalfAboveItsTargetDownToIt) {
    struct Case {
        int16_t volume;
        int16_t target;
        int16_t held;
    };
    set_lanes(ca0, Lanes{});
    // A rate of 0 is limited from above like a rising one. 0x4000 stays below the target 0x6000,
    // but is cut to the target 0x2000; the comparison is signed, so -0x100 counts as above -0x200
    // and is brought down to it.
    for (Case c : {Case{0x4000, 0x6000, 0x4000}, Case{0x4000, 0x2000, 0x2000}, Case{-0x100, -0x200, -0x200}}) {
        model::VolumeBlock volume{c.target, 0, c.target, 0, 0x7FFF, 0x7FFF};
        std::vector<Command> list = set_volumes(volume, c.volume);
        list.push_back(envmix_command(true, static_cast<uint16_t>(c.volume)));
        // The continuing command repeats the work from the stored state, so the held value must
        // also survive being saved and loaded.
        list.push_back(envmix_command(false, 0));
        ASSERT_EQ(run(list), 1);
        model::EnvelopeState state = stored_state();
        EXPECT_EQ(state.first.high, (Lanes{c.held, c.held, c.held, c.held, c.held, c.held, c.held, c.held}))
            << c.volume;
        EXPECT_EQ(state.second.high, state.first.high) << c.volume;
        EXPECT_EQ(state.first.low, (std::array<uint16_t, 8>{})) << c.volume;
    }
}

TEST_F(EnvelopeMixing, ARampAtItsTargetStaysThereWhileItsLowHalfKeepsCounting) {
    // Without the spread over the lanes all eight start at the same point, so lane 0 can stand for
    // the others in the checks of the low halves.
    set_lanes(ca0, Lanes{});
    // Rising by 0.75 per block from 0x3000 and falling by 1.25 from 0x3000, with targets at the start.
    model::VolumeBlock volume{0x3000, 0x0000C000, 0x3000, -0x00014000, 0x7FFF, 0x7FFF};
    std::vector<Command> list = set_volumes(volume, 0x3000);
    list.push_back(envmix_command(true, 0x3000));
    ASSERT_EQ(run(list), 1);
    model::EnvelopeState state = stored_state();
    // 22 steps: the low halves moved by 22 x 0xC000 and 22 x -0x4000 modulo 65536.
    EXPECT_EQ(state.first.high, (Lanes{0x3000, 0x3000, 0x3000, 0x3000, 0x3000, 0x3000, 0x3000, 0x3000}));
    // 22 x 0xC000 = 0x108000, of which 16 bits keep 0x8000. The count is one less than the 23
    // blocks of eight in a frame of 184 samples, because the first block uses the starting values.
    EXPECT_EQ(state.first.low[0], static_cast<uint16_t>(22 * 0xC000));
    EXPECT_EQ(state.second.high, state.first.high);
    // The falling rate -0x14000 is 0xFFFEC000 as a word. Its low half is 0xC000 as well, so both
    // ramps end with the same low half.
    EXPECT_EQ(state.second.low[0], static_cast<uint16_t>(22 * 0xC000));
}

TEST_F(EnvelopeMixing, TheStateIsDataMemory0xFA0To0xFEF) {
    set_frame(work_buffers, random_frame());
    std::vector<Command> list = set_volumes({0x5000, 0x00030000, -0x5000, -0x00040000, 0x6000, 0x2000}, 0x100);
    list.push_back(envmix_command(true, 0x7000));
    ASSERT_EQ(run(list), 1);
    EXPECT_EQ(console_bytes(state_address, 80), dmem_range(0xFA0, 80));
    // Guards against a match of two empty ranges: the comparison above would also hold if nothing
    // had been written to either.
    EXPECT_NE(console_bytes(state_address, 80), std::vector<uint8_t>(80, 0));
}

// ---- MIX

class Mixing : public SignalCommands {
protected:
    // With frames of 0x170 bytes the output ends at 0x2F0, below the input at 0x300, so the two do
    // not overlap in the tests that use this helper.
    static constexpr uint32_t in_offset = 0x300, out_offset = 0x180;
    // The gain is the low half of word 0; word 1 has the input offset in its high half and the
    // output offset in its low half.
    static Command mix_command(int16_t gain) {
        return command(mix, static_cast<uint16_t>(gain), (in_offset << 16) | out_offset);
    }
};

TEST_F(Mixing, RandomBuffersScalesAndGainsMixLikeTheReference) {
    for (int round = 0; round < 200; ++round) {
        set_lanes(c50, random_lanes());
        Frame in = random_frame(), out = random_frame();
        int16_t gain = random_sample();
        set_frame(work_buffers + in_offset, in);
        set_frame(work_buffers + out_offset, out);
        ASSERT_EQ(run({mix_command(gain)}), 1);
        // The model gets the samples saved before the run, since the output in data memory is
        // already mixed. The image taken after the run serves for the constants, which the command
        // does not change.
        ASSERT_EQ(frame_at(work_buffers + out_offset), model::mix(model::DataMemoryImage::of_rsp_dmem(), out, in, gain))
            << "round " << round;
        ASSERT_EQ(frame_at(work_buffers + in_offset), in);
    }
}

TEST_F(Mixing, Gain0StillPassesEveryOutputSampleThroughTheScaleStep) {
    set_lanes(c50, Lanes{0, 0, 0, 0, 0, 0x4000, 0, 0});
    Frame out = random_frame();
    set_frame(work_buffers + in_offset, random_frame());
    set_frame(work_buffers + out_offset, out);
    ASSERT_EQ(run({mix_command(0)}), 1);
    Frame mixed = frame_at(work_buffers + out_offset);
    for (int i = 0; i < model::frame_samples; ++i) {
        // Halves round upward: 3 gives (98304 + 32768) >> 16 = 2 and -3 gives (-98304 + 32768) >>
        // 16 = -1.
        ASSERT_EQ(mixed[i], (2 * out[i] * 0x4000 + 0x8000) >> 16) << i;  // out / 2, rounded
    }
}

TEST_F(Mixing, SumsSaturateAt32767AndMinus32768) {
    set_lanes(c50, Lanes{0, 0, 0, 0, 0, 0x7FFF, 0, 0});
    struct Case {
        int16_t out, in, gain, mixed;
    };
    // The first case sums to 65532 and is cut to 32767. The last reaches the same value from
    // moderate operands: (2 x 0x6000 x 0x7FFF + 0x8000 + 2 x 0x4000 x 0x4000) >> 16 = 32767.
    for (Case c : {Case{0x7FFF, 0x7FFF, 0x7FFF, 32767}, Case{-0x8000, -0x8000, 0x7FFF, -32768},
                   Case{-0x8000, 0x7FFF, -0x8000, -32768}, Case{0x6000, 0x4000, 0x4000, 32767}}) {
        Frame in, out;
        in.fill(c.in);
        out.fill(c.out);
        set_frame(work_buffers + in_offset, in);
        set_frame(work_buffers + out_offset, out);
        ASSERT_EQ(run({mix_command(c.gain)}), 1);
        Frame expected;
        expected.fill(c.mixed);
        EXPECT_EQ(frame_at(work_buffers + out_offset), expected) << c.out << " " << c.in << " " << c.gain;
    }
}

TEST_F(Mixing, EachBlocksOperandsAreLoadedBeforeThePreviousResultIsStored) {
    // The input is the output moved up one block: block b + 1 reads its input before block b's
    // result lands there, so every block mixes the output as it was.
    set_lanes(c50, Lanes{0, 0, 0, 0, 0, 0x4000, 0, 0});
    Frame before = random_frame();
    set_frame(work_buffers, before);
    // The input starts 16 bytes into the output and is as long, so its last eight samples lie past
    // the output frame. They are set here and give original its 192 = 184 + 8 entries.
    set_frame(work_buffers + 0x170, random_frame());
    std::array<int16_t, 192> original{};
    for (uint32_t i = 0; i < 192; ++i) {
        original[i] = static_cast<int16_t>(dmem_load_u16(work_buffers + 2 * i));
    }
    ASSERT_EQ(run({command(mix, 0x4000, (0x10u << 16) | 0)}), 1);
    for (int i = 0; i < model::frame_samples; ++i) {
        // Scale and gain are both one half, so each result is the rounded mean of two samples
        // eight apart, both taken from the copy made before the run.
        int16_t expected =
            model::clamp16((2 * int64_t{original[i]} * 0x4000 + 0x8000 + 2 * int64_t{original[i + 8]} * 0x4000) >> 16);
        ASSERT_EQ(static_cast<int16_t>(dmem_load_u16(work_buffers + 2 * static_cast<uint32_t>(i))), expected) << i;
    }
}

// ---- A frame list of the game's shape

class AudioFrameList : public SignalCommands {};

TEST_F(AudioFrameList, AHandWrittenFrameListGivesIdenticalOutputOnEveryRun) {
    constexpr uint32_t book = 0x80320000, samples = 0x80321000, out = 0x80330000;
    constexpr uint32_t adpcm_state = 0x80340000, resample_state = 0x80340040, envmix_state = 0x80340080;
    // Microcode data as a game might ship it: the nibble set, C40 = 1, a position step of one
    // pitch per lane, the identity weights, a volume scale of 1, the ramp spread over the lanes.
    set_lanes(c30, Lanes{2, 4, 6, 8, 10, 12, 14, 16});
    set_lanes(c40, Lanes{1, 1, 1, 1, 1, 1, 1, 1});
    // One vector serves all the commands: lanes 1 and 3 are the ADPCM scales, 2 and 4 the sample
    // and row sizes of RESAMPLE, 5 the scale of the mixing commands.
    set_lanes(c50, Lanes{0, 32, 2, 2048, 8, 0x7FFF, 0, 0});
    for (uint32_t g = 0; g < 4; ++g) {
        Lanes weights{};
        weights[g] = weights[g + 4] = 1;
        set_lanes(c60 + 16 * g, weights);
    }
    set_lanes(ca0, Lanes{0, 0x2000, 0x4000, 0x6000, static_cast<int16_t>(0x8000), static_cast<int16_t>(0xA000),
                         static_cast<int16_t>(0xC000), static_cast<int16_t>(0xE000)});
    for (uint32_t row = 0; row < 64; ++row) {  // taps summing to about one
        for (uint32_t t = 0; t < 4; ++t) {
            dmem_store_u16(filter_table + 8 * row + 2 * t, static_cast<uint16_t>(0x1000 + 64 * row * t));
        }
    }
    randomize_console(book, 64);
    randomize_console(samples, 9 * 12);
    for (uint32_t f = 0; f < 12; ++f) {
        // Header 0x90 or 0x91 means scale 9 with predictor 0 or 1, the two predictors that the 64
        // bytes of codebook provide.
        recomp::store_u8(rdram, samples + 9 * f, static_cast<uint8_t>(0x90 | (f & 1)));
    }

    // The order matters. ADPCM decodes 352 bytes to 0x420 behind its history at 0x400; RESAMPLE
    // reads them at 0.75 samples per output and writes to offset 0, over the ADPCM input. The
    // clear comes after that, because the first dry buffer at 0x4E0 overlaps the end of the
    // decoded samples. The envelope mixer then takes its input from offset 0, the mix adds one dry
    // buffer to the other, and interleave and save produce 0x2E0 bytes, two frames.
    const std::vector<Command> list = {
        command(load_book, 64, book),
        command(load, (108 << 12) | 0x000, samples),
        command(adpcm, adpcm_state & 0xFFFFFF, (1u << 28) | (352u << 16) | (0 << 12) | 0x400),
        command(resample, resample_state & 0xFFFFFF, (1u << 30) | (0x6000u << 14) | (0x420 << 2) | 0),
        command(set_volume, 0x060000 | 0x2000, 0x60004000),
        command(set_volume, 0x040000 | 0x7000, 0x00010000),
        command(set_volume, 0x000000 | 0x6000, 0x00008000),
        command(clear, 0x4E0, 0x170),  // the first dry output
        command(envelope_mixer, 0x10000 | 0x1000, envmix_state & 0xFFFFFF),
        command(mix, 0x4000, (0x4E0u << 16) | 0x650),  // first dry into second dry
        command(interleave, 0, 0),
        command(save, (0x2E0 << 12) | 0x000, out),
    };
    std::vector<std::vector<uint8_t>> runs;
    // Taken once all constants are in place, so that restoring it also restores them.
    const std::vector<uint8_t> start = dmem_bytes();
    for (int i = 0; i < 3; ++i) {
        // A run leaves its buffers and volume settings behind in data memory. Each run must start
        // from the same bytes, or a difference between runs would prove nothing.
        std::memcpy(recomp::rsp_dmem(), start.data(), start.size());
        for (uint32_t a : {adpcm_state, resample_state, envmix_state}) {
            // 80 bytes is the size of the envelope mixer's state, the longest of the three. The
            // fills of the two shorter ones run into the next state, which does no harm because
            // all of them get the same value.
            for (uint32_t b = 0; b < 80; ++b) {
                recomp::store_u8(rdram, a + b, 0x55);
            }
        }
        ASSERT_EQ(run(list), 1);
        runs.push_back(console_bytes(out, 736));
    }
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(runs[2], runs[0]);
    // Equal runs alone would also be satisfied by a list that writes nothing but zeros.
    EXPECT_NE(runs[0], std::vector<uint8_t>(736, 0)) << "the frame is silent";
}

// ---- Random operands

// Random lists of the four commands (and the envelope mixer's second entry) with random operands
// over random microcode data (support/audio_task_lists.h): every run ends normally and every
// access stays inside data memory and console memory (the AddressSanitizer run of this test
// shows it).
class SignalCommandFuzz : public SignalCommands {};

TEST_F(SignalCommandFuzz, RandomOperandsOfTheFourCommandsStayInsideTheirMemories) {
    // One generator feeds the whole loop, so each pass takes the next list of the sequence instead
    // of repeating the first.
    test_support::audio_lists::SignalCommandLists lists;
    for (int list = 0; list < 1500; ++list) {
        test_support::audio_lists::RandomList random_list = lists.next();
        // A command's output may land on the dispatch table: a later command then reaches a
        // jump target with no handler, which is reported and ends the task with 3.
        testing::internal::CaptureStdout();
        int32_t exit_reason = run(random_list.commands);
        // The capture is ended before any assertion, because a failing ASSERT returns at once and
        // would leave standard output redirected.
        std::string report = testing::internal::GetCapturedStdout();
        if (exit_reason != 1) {
            ASSERT_EQ(exit_reason, 3) << "list " << list;
            ASSERT_TRUE(report.starts_with("Unhandled jump target")) << report;
        }
    }
}

}  // namespace

}  // namespace audio_signal_commands_test
