// The disc audio decoders on data the project's encoders write: CD-ROM XA streams chosen by file
// and channel, the XA and Dreamcast ADPCM steps, Dreamcast music streams and sound banks with
// every bound, and the three fuzz targets' seeds with their damaged forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dreamcast_audio.h"
#include "fuzz/fuzz_seeds.h"
#include "playstation_xa_audio.h"
#include "support/disc_audio_builders.h"

// These are declared at global scope, outside the test's namespace, so that they name the
// functions the fuzz targets define. The seed test at the end calls them directly, without a
// fuzzing engine.
int fuzz_playstation_xa(const uint8_t* data, std::size_t size);
int fuzz_dreamcast_str(const uint8_t* data, std::size_t size);
int fuzz_dreamcast_kat(const uint8_t* data, std::size_t size);

namespace disc_audio_test {

namespace {

namespace builder = test_support::disc;
using builder::XaSector;
using host::DecodedAudio;
using namespace host::disc_media;

// The default file 1 and channel 0 select the stream that a builder sector belongs to when a case
// leaves both fields out. A case therefore spells out only what differs from a plain sector.
bool decode_xa(const std::vector<XaSector>& sectors, DecodedAudio& audio, std::string& error, uint8_t file = 1,
               uint8_t channel = 0) {
    return decode_playstation_xa(builder::xa_sectors(sectors), file, channel, audio, error);
}

// A case that sets submode replaces the builder's value as a whole, so the audio bit has to be
// repeated next to the end-of-file bit. Without it the sector would not count as audio and would
// be skipped.
constexpr uint8_t end_of_file = builder::xa_audio | builder::xa_end_of_file;

// ---- CD-ROM XA

TEST(PlayStationXa, OneSectorGivesTwoThousandStereoFramesOrFourThousandDoubledMonoOnes) {
    DecodedAudio audio;
    std::string error;
    ASSERT_TRUE(decode_xa({{.submode = end_of_file}}, audio, error)) << error;
    EXPECT_EQ(audio.sample_rate, 18900u);
    // A sector holds 18 groups of 8 units with 28 samples each: 18 x 8 x 28 = 4032 values, which
    // make 2016 stereo frames.
    EXPECT_EQ(audio.samples.size(), 4032u);

    ASSERT_TRUE(decode_xa({{.submode = end_of_file, .coding = builder::xa_18900_hz}}, audio, error)) << error;
    // A mono sector holds the same 4032 samples, but each is written to both channels, so the
    // output has 8064 values. The loop below checks that the two values of every frame agree.
    ASSERT_EQ(audio.samples.size(), 8064u);
    for (std::size_t i = 0; i < audio.samples.size(); i += 2) {
        ASSERT_EQ(audio.samples[i], audio.samples[i + 1]) << i;
    }
}

// Groups whose every unit has filter 0 and range 0 (no prediction, no shift): unit 2c holds
// c + 1 in every sample and unit 2c + 1 holds -(c + 1), so each sample is its nibble x 4096.
std::vector<uint8_t> plain_groups() {
    // A group takes 128 bytes: 16 bytes of parameters, then 28 rows of 4 bytes. Leaving the
    // parameters zero gives filter 0 and range 0 for all units.
    std::vector<uint8_t> groups(18 * 128, 0);
    for (std::size_t g = 0; g < 18; ++g) {
        for (std::size_t k = 0; k < 28; ++k) {
            for (std::size_t c = 0; c < 4; ++c) {
                uint8_t low = static_cast<uint8_t>(c + 1);
                // A nibble is signed, so 16 - n stands for -n. For c = 0 the byte is 0xF1: low
                // nibble 1, high nibble 15, which reads as -1. For c = 3 it is 0xC4, giving 4 and
                // -4.
                uint8_t high = static_cast<uint8_t>(16 - (c + 1));
                // Row k holds sample k of all eight units, and byte c of the row holds units 2c
                // and 2c + 1. The units are thus interleaved in the sector and must be separated
                // again by the decoder.
                groups[128 * g + 16 + 4 * k + c] = static_cast<uint8_t>(high << 4 | low);
            }
        }
    }
    return groups;
}

TEST(PlayStationXa, StereoTakesTheEvenUnitsLeftAndTheOddUnitsRightInUnitOrder) {
    DecodedAudio audio;
    std::string error;
    ASSERT_TRUE(decode_xa({{.submode = end_of_file, .groups = plain_groups()}}, audio, error)) << error;
    ASSERT_EQ(audio.samples.size(), 4032u);
    for (std::size_t group = 0; group < 18; ++group) {
        for (std::size_t frame = 0; frame < 112; ++frame) {
            int16_t value = static_cast<int16_t>(4096 * (frame / 28 + 1));  // units 0, 2, 4, 6 in turn
            // The four even units of a group give 4 x 28 = 112 frames, and a frame has two values.
            // Frame 30 of group 1 is at 2 x (112 + 30) = 284 and comes from unit 2, so its left
            // value is 8192.
            std::size_t at = 2 * (112 * group + frame);
            ASSERT_EQ(audio.samples[at], value) << group << " " << frame;
            ASSERT_EQ(audio.samples[at + 1], -value) << group << " " << frame;
        }
    }
    ASSERT_TRUE(
        decode_xa({{.submode = end_of_file, .coding = builder::xa_18900_hz, .groups = plain_groups()}}, audio, error));
    // Mono: units 0..7 in order, 28 samples each.
    const int16_t unit_values[] = {4096, -4096, 8192, -8192, 12288, -12288, 16384, -16384};
    // The 224 samples are the first group, 8 units of 28. In mono the odd units follow the even
    // ones in time instead of going to the right channel: sample 30 belongs to unit 1 and is
    // -4096. The index 2 x i picks the left copy.
    for (std::size_t i = 0; i < 224; ++i) {
        ASSERT_EQ(audio.samples[2 * i], unit_values[i / 28]) << i;
    }
}

TEST(PlayStationXa, TheStreamIsChosenByFileChannelAndAudioBitAndEndsAtItsEndOfFileSector) {
    struct Case {
        const char* name;
        std::vector<XaSector> sectors;
        bool decodes;
        std::size_t values;
        std::string error;
    };
    // Submode 0x08 lacks the audio bit, so that sector is skipped although its channel matches.
    // The rate and the sample width are checked for sectors of the chosen stream alone, which is
    // why an 8-bit sector fails on channel 0 but not on channel 2. A stream with good audio still
    // fails when its end-of-file sector is absent.
    const Case cases[] = {
        {"other channels and a data sector of the stream are skipped",
         {{.channel = 1}, {.channel = 0, .submode = 0x08}, {.channel = 0, .submode = end_of_file}, {.file = 2}},
         true,
         4032,
         ""},
        {"no end-of-file sector", {{}, {}}, false, 0, "requested PlayStation XA stream has no end-of-file sector"},
        {"no sector of the stream",
         {{.channel = 1, .submode = end_of_file}},
         false,
         0,
         "requested PlayStation XA file/channel stream was not found"},
        {"a 37.8 kHz sector of the stream",
         {{.submode = end_of_file, .coding = builder::xa_37800_hz}},
         false,
         0,
         "requested PlayStation XA stream is not 18.9 kHz 4-bit audio"},
        {"an 8-bit sector of the stream",
         {{.coding = builder::xa_18900_hz | builder::xa_8_bit}},
         false,
         0,
         "requested PlayStation XA stream is not 18.9 kHz 4-bit audio"},
        {"a 37.8 kHz or 8-bit sector of another channel is skipped",
         {{.channel = 2, .coding = builder::xa_8_bit}, {.submode = end_of_file}},
         true,
         4032,
         ""},
    };
    for (const Case& test : cases) {
        // The outputs start with leftover values, so the case also shows that the decoder resets
        // them. A failure must leave rate 0 and no samples, and a success must replace "stale"
        // with an empty error.
        DecodedAudio audio{1, {1, 2}};
        std::string error = "stale";
        EXPECT_EQ(decode_xa(test.sectors, audio, error), test.decodes) << test.name;
        EXPECT_EQ(audio.samples.size(), test.values) << test.name;
        EXPECT_EQ(audio.sample_rate, test.decodes ? 18900u : 0u) << test.name;
        EXPECT_EQ(error, test.error) << test.name;
    }
}

TEST(PlayStationXa, EverySectorBeforeTheEndMustBeAWholeMode2SectorWithMatchingSubheaders) {
    // The wanted stream is the middle sector alone. Sector 0 lies before its end and sector 2
    // after it, so damage to either shows how far the decoder reads.
    std::vector<uint8_t> stream = builder::xa_sectors({{.channel = 4}, {.submode = end_of_file}, {.channel = 4}});
    DecodedAudio audio;
    std::string error;
    // A broken subheader copy on another channel before the end fails the whole decode...
    std::vector<uint8_t> broken_before = stream;
    // A raw sector begins with 12 sync bytes, 4 header bytes and two copies of a 4-byte subheader.
    // Byte 23 is the last byte of the second copy, so the flip makes it differ from byte 19.
    broken_before[23] ^= 0x01;
    EXPECT_FALSE(decode_playstation_xa(broken_before, 1, 0, audio, error));
    EXPECT_EQ(error, "PlayStation XA sector has mismatched duplicated subheaders");
    EXPECT_TRUE(audio.samples.empty());
    // ... after the stream's end it is never read, and neither is a sector without sync there.
    std::vector<uint8_t> broken_after = stream;
    // Sector 2 starts at 2 x 2352. Both its subheader copy and its sync, at byte 5, are damaged,
    // and the decode still succeeds.
    broken_after[2 * 2352 + 23] ^= 0x01;
    broken_after[2 * 2352 + 5] = 0;
    EXPECT_TRUE(decode_playstation_xa(broken_after, 1, 0, audio, error)) << error;
    std::vector<uint8_t> no_sync = stream;
    // Byte 3 belongs to the 12-byte sync pattern of sector 0. That sector is on another channel,
    // yet it must still have a valid form because it comes before the end.
    no_sync[3] = 0;
    EXPECT_FALSE(decode_playstation_xa(no_sync, 1, 0, audio, error));
    EXPECT_EQ(error, "PlayStation XA extent contains an invalid Mode 2 sector");
    std::vector<uint8_t> mode_1 = stream;
    // Byte 15 is the mode byte, the last of the 4-byte header.
    mode_1[15] = 1;
    EXPECT_FALSE(decode_playstation_xa(mode_1, 1, 0, audio, error));
    EXPECT_EQ(error, "PlayStation XA extent contains an invalid Mode 2 sector");
    // The data must be a non-empty multiple of 2352 bytes. The sizes are no data, one byte short
    // of a sector and one byte more than a sector.
    for (std::size_t size : {std::size_t{0}, std::size_t{2351}, std::size_t{2353}}) {
        std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(decode_playstation_xa(cut, 1, 0, audio, error));
        EXPECT_EQ(error, "PlayStation XA data is not a complete raw-sector extent") << size;
    }
}

TEST(PlayStationXa, SamplesFollowTheFourFiltersWithTheirRangeAndRounding) {
    struct Case {
        const char* name;
        uint8_t nibble;
        uint8_t parameter;
        int32_t s1, s2;
        int16_t output;
        int32_t new_s1;
    };
    // The parameter's high nibble is the filter and its low nibble the range. A nibble is scaled
    // by 4096 and shifted right by the range: 1 with range 12 gives 1, and 1 with range 15, taken
    // as 9, gives 4096 >> 9 = 8. In the filter 2 case the prediction is about -1.8 and must become
    // -2, where cutting off the fraction would give -1.
    const Case cases[] = {
        {"nibble 8, range 0, filter 0", 8, 0x00, 0, 0, -32768, -32768},
        {"nibble 7, range 0, filter 0", 7, 0x00, 0, 0, 28672, 28672},
        {"range 15 shifts as 9", 1, 0x0F, 0, 0, 8, 8},
        {"range 12 shifts by 12", 1, 0x0C, 0, 0, 1, 1},
        {"filter 5 predicts nothing", 0, 0x50, 1000, 500, 0, 0},
        {"filter 1: 60/64 of s1", 0, 0x10, 64, 0, 60, 60},
        {"filter 2 rounds toward negative infinity", 0, 0x20, -1, 0, -2, -2},
        {"filter 3 uses s2", 0, 0x30, 0, 64, -55, -55},
        {"a clamped output keeps its unclamped history", 7, 0x10, 32767, 0, 32767, 28672 + 30719},
    };
    for (const Case& test : cases) {
        // The decoder updates both history values in place, so it gets copies and the table keeps
        // the inputs for the checks.
        int32_t s1 = test.s1;
        int32_t s2 = test.s2;
        EXPECT_EQ(xa_adpcm_sample(test.nibble, test.parameter, s1, s2), test.output) << test.name;
        // The history is compared apart from the output because they differ once the output is
        // clamped. In the last case 28672 + 30719 = 59391 is kept as history, while the output is
        // 32767. Storing the clamped value would change the samples that follow.
        EXPECT_EQ(s1, test.new_s1) << test.name;
        // The former s1 moves into s2 on every call, also when the filter made no use of it.
        EXPECT_EQ(s2, test.s1) << test.name;
    }
}

// ---- Dreamcast ADPCM and music streams

TEST(DreamcastAdpcm, StepsDecayAndGrowWithinTheirBounds) {
    struct Case {
        const char* name;
        uint8_t nibble;
        int16_t history;
        int32_t step;
        int16_t output;
        int32_t new_step;
    };
    // Nibble 7 adds 15/8 of the step: 1000 gives 1875. Nibble 0 adds 1/8: 127 gives 15. The
    // history decays before the delta is added, and its fraction is cut off toward zero, so -100
    // becomes -99. The step shrinks after small nibbles but not below 127, and grows after large
    // ones up to 24576.
    const Case cases[] = {
        {"nibble 0 on a fresh state", 0, 0, 127, 15, 127},
        {"nibble 8 on a fresh state", 8, 0, 127, -15, 127},
        {"a history of 100 decays to 99", 0, 100, 127, 99 + 15, 127},
        {"a history of -100 decays to -99", 0, -100, 127, -99 + 15, 127},
        {"nibble 7 grows the step", 7, 0, 1000, 1875, 2398},
        {"the step stops at 24576", 7, 0, 24000, 32767, 24576},
        {"the delta stops at 32767 and the sample at -32768", 15, -32768, 24576, -32768, 24576},
    };
    for (const Case& test : cases) {
        int16_t history = test.history;
        int32_t step = test.step;
        EXPECT_EQ(aica_adpcm_sample(test.nibble, history, step), test.output) << test.name;
        // The clamped output is itself the next history here, unlike in the XA decoder, which
        // keeps the unclamped value.
        EXPECT_EQ(history, test.output) << test.name;
        EXPECT_EQ(step, test.new_step) << test.name;
    }
}

TEST(DreamcastStream, AFullStreamDecodesEveryByteAndAShorterLengthStopsEarly) {
    DecodedAudio audio;
    std::string error;
    ASSERT_TRUE(decode_dreamcast_str(builder::dreamcast_stream({}), audio, error)) << error;
    EXPECT_EQ(audio.sample_rate, 44100u);
    // A data byte holds two 4-bit samples, so the 16384 data bytes of the default stream give
    // 32768 values over both channels.
    EXPECT_EQ(audio.samples.size(), 32768u);
    ASSERT_TRUE(
        decode_dreamcast_str(builder::dreamcast_stream({.sample_rate = 22050, .data_length = 1000}), audio, error));
    EXPECT_EQ(audio.sample_rate, 22050u);
    // The data length counts the bytes of both channels together: 1000 bytes give 2000 values, or
    // 1000 frames. The rest of the blocks is padding and is not decoded.
    EXPECT_EQ(audio.samples.size(), 2000u);
}

// Frame i of a stream takes byte i / 2 of each channel's data, block by block: with 2048-byte
// blocks, frame 4096 is the first byte of block 1, left in that block and right one block on.
TEST(DreamcastStream, EachChannelReadsItsOwnBlockOfEachPair) {
    // Two pairs of 2048-byte blocks hold 4 x 2048 = 8192 data bytes, so the data length fills them
    // exactly and frame 4096 lies in the second pair.
    builder::StrStream shape{.block_size = 2048, .blocks = 2, .data_length = 8192};
    std::vector<uint8_t> quiet = builder::dreamcast_stream(shape);
    // The data after the 2048-byte header is cleared, but zero nibbles do not decode to silence:
    // each still adds a small positive delta. The marked streams are therefore compared with a
    // decoded reference and not with zeros.
    std::fill(quiet.begin() + 2048, quiet.end(), 0);
    DecodedAudio reference;
    std::string error;
    ASSERT_TRUE(decode_dreamcast_str(quiet, reference, error)) << error;
    // Behind the header the blocks are left 0, right 0, left 1, right 1. The offsets 6144 and 8192
    // are thus the first bytes of left 1 and right 1.
    for (auto [byte_at, channel] : {std::pair{2048 + 2 * 2048, 0}, std::pair{2048 + 3 * 2048, 1}}) {
        std::vector<uint8_t> marked = quiet;
        marked[static_cast<std::size_t>(byte_at)] = 0x08;  // frame 4096's nibble: 8 instead of 0
        DecodedAudio audio;
        ASSERT_TRUE(decode_dreamcast_str(marked, audio, error)) << error;
        std::size_t first_difference = 0;
        while (first_difference < audio.samples.size() &&
               audio.samples[first_difference] == reference.samples[first_difference]) {
            ++first_difference;
        }
        // The frame index is doubled for the interleaved output: a mark in the left block first
        // shows at value 8192 and one in the right block at 8193. Any other position would mean
        // that a block was assigned to the wrong channel or time.
        EXPECT_EQ(first_difference, std::size_t{2 * 4096 + static_cast<std::size_t>(channel)}) << byte_at;
        // The loop starts at the channel that was not marked: index 1 for a mark on the left,
        // index 0 for one on the right. This shows that the two channels share no decoder state.
        for (std::size_t i = 1 - static_cast<std::size_t>(channel); i < audio.samples.size(); i += 2) {
            ASSERT_EQ(audio.samples[i], reference.samples[i]) << "the other channel changed at " << i;
        }
    }
}

TEST(DreamcastStream, HeadersAndSizesOutsideWhatTheGameWritesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    const std::string parameters = "unsupported or invalid Dreamcast STR parameters";
    const std::string sizes = "Dreamcast STR block/data sizes are inconsistent";
    std::vector<uint8_t> longer = builder::dreamcast_stream({});
    // The file must be exactly as long as its header and blocks say, so even one trailing byte is
    // refused.
    longer.push_back(0);
    std::vector<uint8_t> unsigned_stream = builder::dreamcast_stream({});
    // The signature lies inside the header, so this stream keeps its length and its parameters,
    // and the signature check alone can refuse it.
    unsigned_stream[215] = 'G';
    std::vector<uint8_t> truncated = builder::dreamcast_stream({});
    // The header takes 2048 bytes, and this is one byte less.
    truncated.resize(2047);
    // Each builder case changes one thing in an otherwise valid stream. The unusual block sizes
    // come with a data length that fits them, such as 2048 bytes for 1024-byte blocks, so that the
    // parameter error is the expected one and not the error about sizes.
    const Case cases[] = {
        {"2,047 bytes", truncated, "Dreamcast STR header is truncated"},
        {"format 2", builder::dreamcast_stream({.format = 2}), parameters},
        {"one channel", builder::dreamcast_stream({.channels = 1}), parameters},
        {"8 bits", builder::dreamcast_stream({.bits = 8}), parameters},
        {"7,999 Hz", builder::dreamcast_stream({.sample_rate = 7999}), parameters},
        {"96,001 Hz", builder::dreamcast_stream({.sample_rate = 96001}), parameters},
        {"1,024-byte blocks", builder::dreamcast_stream({.block_size = 1024, .data_length = 2048}), parameters},
        {"3,000-byte blocks", builder::dreamcast_stream({.block_size = 3000, .data_length = 6000}), parameters},
        {"no blocks", builder::dreamcast_stream({.blocks = 0, .data_length = 2}), parameters},
        {"a changed signature byte", unsigned_stream, "Dreamcast STR builder signature is missing"},
        {"one byte longer", longer, sizes},
        {"data beyond the blocks", builder::dreamcast_stream({.data_length = 16386}), sizes},
        {"an odd data length", builder::dreamcast_stream({.data_length = 1001}), sizes},
        {"no data", builder::dreamcast_stream({.data_length = 0}), sizes},
    };
    for (const Case& test : cases) {
        // The old rate and sample must be gone after a refusal, so a caller cannot mistake them
        // for decoded audio.
        DecodedAudio audio{5, {1}};
        std::string error;
        EXPECT_FALSE(decode_dreamcast_str(test.bytes, audio, error)) << test.name;
        EXPECT_EQ(error, test.error) << test.name;
        EXPECT_EQ(audio.sample_rate, 0u) << test.name;
        EXPECT_TRUE(audio.samples.empty()) << test.name;
    }
    DecodedAudio audio;
    std::string error;
    // This is the accepted side of the limits: the lowest rate, 8000 Hz, with 1 MiB blocks and one
    // data byte for each channel. The data may be much shorter than the blocks that hold it.
    EXPECT_TRUE(decode_dreamcast_str(
        builder::dreamcast_stream({.sample_rate = 8000, .block_size = 1 << 20, .data_length = 2}), audio, error))
        << error;
}

// ---- Dreamcast sound banks

TEST(DreamcastBank, SoundsParseInBankOrderWithTheirSamplesAndLoops) {
    std::vector<KatSound> sounds;
    std::string error;
    // The bank mixes the three sample widths. The first sound uses the default 4 bits, and the
    // third has loop points but no loop flag.
    std::vector<uint8_t> bank = builder::dreamcast_bank(
        {{.sample_rate = 8000, .data = {0x80}},
         {.sample_rate = 11025, .loop_flag = 1, .bits = 8, .loop_start = 1, .loop_end = 3, .data = {0xFF, 0x7F, 0x00}},
         {.sample_rate = 48000, .bits = 16, .loop_start = 5, .loop_end = 9, .data = {0x34, 0x12, 0x00, 0x80}}});
    ASSERT_TRUE(parse_dreamcast_kat(bank, sounds, error)) << error;
    ASSERT_EQ(sounds.size(), 3u);
    // 4-bit: the low nibble first, from a fresh state.
    EXPECT_EQ(sounds[0].sample_rate, 8000u);
    // Byte 0x80 holds nibble 0 and then nibble 8. The first gives 15; that history decays to 14
    // and the second takes 15 away, which leaves -1.
    EXPECT_EQ(sounds[0].samples, (std::vector<int16_t>{15, -15 + 14}));
    EXPECT_FALSE(sounds[0].loop);
    // 8-bit samples are signed and are scaled by 256: 0xFF is -1 and gives -256, and 0x7F is 127
    // and gives 32512.
    EXPECT_EQ(sounds[1].samples, (std::vector<int16_t>{-256, 32512, 0}));
    EXPECT_TRUE(sounds[1].loop);
    EXPECT_EQ(sounds[1].loop_start, 1u);
    EXPECT_EQ(sounds[1].loop_end, 3u);  // the loop may end at the last sample
    // 16-bit samples are little-endian, so the bytes 0x34, 0x12 give 0x1234 and 0x00, 0x80 give
    // -32768.
    EXPECT_EQ(sounds[2].samples, (std::vector<int16_t>{0x1234, -32768}));
    EXPECT_EQ(sounds[2].loop_start, 0u);  // loop points of a sound that does not loop read as 0
    EXPECT_EQ(sounds[2].loop_end, 0u);
}

TEST(DreamcastBank, EveryEntryIsCheckedBeforeAnythingIsDecoded) {
    struct Case {
        const char* name;
        std::vector<builder::KatEntry> entries;
        std::string error;
    };
    const std::string format = "Dreamcast KAT sample format is unsupported";
    const std::string extent = "Dreamcast KAT sample extent is invalid";
    const std::string loop = "Dreamcast KAT loop extent is invalid";
    // A valid entry goes before the faulty one in the first case, to show that one bad entry makes
    // the whole bank fail and that the good sound is not returned.
    const builder::KatEntry good{.data = {1, 2, 3, 4}};
    // A directory of one entry ends at 4 + 44 = 48, so an offset of 40 points into it. The
    // wrapping case adds 0xFFFFFF00 and 0x200, which is 0x100000100 and does not fit in 32 bits.
    // Loop points count samples, and the end may equal the sample count: with three samples, 3 is
    // allowed and 4 is not.
    const Case cases[] = {
        {"12 bits per sample", {good, {.bits = 12, .data = {1, 2, 3}}}, format},
        {"a loop flag of 2", {{.loop_flag = 2, .data = {1}}}, format},
        {"kind 2", {{.kind = 2, .data = {1}}}, format},
        {"7,999 Hz", {{.sample_rate = 7999, .data = {1}}}, format},
        {"48,001 Hz", {{.sample_rate = 48001, .data = {1}}}, format},
        {"data inside the directory", {{.data = {1}, .data_offset_override = 40}}, extent},
        {"no data", {{.data = {}}}, extent},
        {"data past the end", {{.data = {1, 2}, .data_length_override = 3}}, extent},
        {"an extent that would wrap in 32 bits",
         {{.data = {1}, .data_offset_override = 0xFFFFFF00, .data_length_override = 0x200}},
         extent},
        {"odd 16-bit data", {{.bits = 16, .data = {1, 2, 3}}}, extent},
        {"a loop starting at its end",
         {{.loop_flag = 1, .bits = 8, .loop_start = 2, .loop_end = 2, .data = {1, 2, 3}}},
         loop},
        {"a loop ending past the sound",
         {{.loop_flag = 1, .bits = 8, .loop_start = 0, .loop_end = 4, .data = {1, 2, 3}}},
         loop},
    };
    for (const Case& test : cases) {
        // Two sounds are already in the vector, so the check below also proves that a failed parse
        // empties it.
        std::vector<KatSound> sounds(2);
        std::string error;
        EXPECT_FALSE(parse_dreamcast_kat(builder::dreamcast_bank(test.entries), sounds, error)) << test.name;
        EXPECT_EQ(error, test.error) << test.name;
        EXPECT_TRUE(sounds.empty()) << test.name;
    }
}

TEST(DreamcastBank, TheFileTheDirectoryAndTheSampleBudgetAreBounded) {
    std::vector<KatSound> sounds;
    std::string error;
    const std::string size = "Dreamcast KAT size is invalid";
    const std::string directory = "Dreamcast KAT directory is invalid";
    // Three bytes cannot hold the 4-byte sound count that begins a bank.
    EXPECT_FALSE(parse_dreamcast_kat(std::vector<uint8_t>{1, 0, 0}, sounds, error));
    EXPECT_EQ(error, size);
    // The upper bound is 64 MiB, and this is one byte more. The content is all zeros, yet the
    // expected error concerns the size, so the size is checked first.
    EXPECT_FALSE(parse_dreamcast_kat(std::vector<uint8_t>((64u << 20) + 1, 0), sounds, error));
    EXPECT_EQ(error, size);
    // The size is enough for the count, but a bank of zero sounds is refused as well.
    EXPECT_FALSE(parse_dreamcast_kat(std::vector<uint8_t>{0, 0, 0, 0}, sounds, error));
    EXPECT_EQ(error, directory);
    // The directory is given its full length, 4 bytes for the count and 44 for each entry, so the
    // count itself is the reason for the refusal. 4097 is 0x1001, stored low byte first.
    std::vector<uint8_t> too_many(4 + 44 * 4097, 0);
    too_many[0] = 0x01;
    too_many[1] = 0x10;  // 4,097
    EXPECT_FALSE(parse_dreamcast_kat(too_many, sounds, error));
    EXPECT_EQ(error, directory);
    std::vector<uint8_t> short_directory = builder::dreamcast_bank({{.data = {1}}, {.data = {2}}});
    // Two entries need 4 + 88 = 92 bytes, and 91 are left.
    short_directory.resize(4 + 44 + 43);
    EXPECT_FALSE(parse_dreamcast_kat(short_directory, sounds, error));
    EXPECT_EQ(error, directory);

    // Two 4-bit sounds of 8 MiB are the whole budget (2 x 16,777,216 samples); one byte more is
    // refused before any sound is decoded.
    std::vector<uint8_t> half(8u << 20, 0x11);
    ASSERT_TRUE(parse_dreamcast_kat(builder::dreamcast_bank({{.data = half}, {.data = half}}), sounds, error)) << error;
    EXPECT_EQ(sounds.size(), 2u);
    half.push_back(0x11);
    // The budget covers the bank as a whole, since neither large sound exceeds it alone. The
    // one-byte sound in front is valid, and the empty vector afterwards shows that it was not
    // returned either.
    EXPECT_FALSE(
        parse_dreamcast_kat(builder::dreamcast_bank({{.data = {1}}, {.data = half}, {.data = half}}), sounds, error));
    EXPECT_EQ(error, "Dreamcast KAT decoded sample budget exceeded");
    EXPECT_TRUE(sounds.empty());
}

// ---- The fuzz targets' seeds

TEST(DiscAudioFuzzSeeds, AreTheEncodersOutputAndReplayWithTheirDamagedForms) {
    struct Target {
        const char* name;
        int (*run)(const uint8_t*, std::size_t);
        // The distance in bytes between the places where a seed is damaged. A smaller step makes
        // more damaged forms of a seed and so more runs.
        std::size_t damage_step;
    };
    const Target targets[] = {{"playstation_xa", fuzz_playstation_xa, 97},
                              {"dreamcast_str", fuzz_dreamcast_str, 61},
                              {"dreamcast_kat", fuzz_dreamcast_kat, 3}};
    for (const Target& target : targets) {
        std::vector<fuzz_support::Input> seeds = fuzz_support::seed_inputs(target.name);
        std::vector<fuzz_support::Input> expected;
        for (const builder::SeedImage& seed : builder::audio_fuzz_seeds(target.name)) {
            expected.push_back(seed.bytes);
        }
        // The stored seeds are compared with fresh builder output, in the same order. After a
        // change to an encoder the stored files must be written again, or the test stops here
        // before any replay.
        ASSERT_EQ(seeds, expected) << "tests/fuzz/seeds/" << target.name
                                   << "/ no longer holds what make_disc_fuzz_seeds writes";
        for (const fuzz_support::Input& seed : seeds) {
            for (const fuzz_support::Input& damaged : fuzz_support::with_damaged_forms(seed, target.damage_step)) {
                // A target returns 0 for input its decoder refuses as well, so damaged forms may
                // fail to decode without failing the test.
                EXPECT_EQ(target.run(damaged.data(), damaged.size()), 0) << target.name;
            }
        }
    }
}

}  // namespace

}  // namespace disc_audio_test
