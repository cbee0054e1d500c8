// The audio commands the library's filter chain builds: the raw 16-bit sample pull (to the end,
// through loops), the ADPCM chunk decode, the resampler and envelope-mixer pulls after their
// source's commands, the delay-line loads and saves, the effect tap (with and without a chorus)
// and the low-pass filter. The game never runs this chain; the tests build its filters by hand
// and call the routines as the chain would, with a DMA routine that hands back physical
// addresses and a source pull that leaves a marker command.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "support/console_fixture.h"

namespace synth_commands_test {

namespace {

using generated_test::test_routine_base;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// Both words take part in the defaulted comparison, so whole command lists can be checked with one
// EXPECT_EQ.
struct Command {
    uint32_t w0, w1;
    bool operator==(const Command&) const = default;
};
// Lets gtest print a command as hex words when a comparison fails. The text takes 19 characters
// and a terminator, so it fits the 32-byte buffer.
std::ostream& operator<<(std::ostream& out, const Command& c) {
    char text[32];
    std::snprintf(text, sizeof text, "{%08X %08X}", c.w0, c.w1);
    return out << text;
}

// Command words, as the chain packs them.
Command set_buffers(uint32_t input, uint32_t output, uint32_t count) {
    // Addresses and counts are 16-bit fields, so wider values are cut to keep them out of their
    // neighbours. Counts are in bytes: 16 samples give 32.
    return {0x08000000 | (input & 0xFFFF), (output & 0xFFFF) << 16 | (count & 0xFFFF)};
}
Command load_buffer(uint32_t physical) {
    return {0x04000000, physical};
}
Command save_buffer(uint32_t physical) {
    return {0x06000000, physical};
}
// Nothing is masked here: from must stay below 24 bits, to and count below 16, or they would spill
// into the neighbouring fields. move(0x150, 0x14A, 20) packs as {0A000150 014A0014}.
Command move(uint32_t from, uint32_t to, uint32_t count) {
    return {0x0A000000 | from, to << 16 | count};
}
Command clear_buffer(uint32_t address, uint32_t count) {
    return {0x02000000 | address, count};
}
// The shifts bind tighter than the ORs, so flags land in bits 16 to 23 above the 16-bit first
// value: set_volume(0x06, 0x0100, 0) has the first word 0x09060100.
Command set_volume(uint32_t flags, uint32_t first, uint32_t w1) {
    return {0x09000000 | flags << 16 | first, w1};
}
// The first-run flag sits above the 16-bit pitch, and the state address is made physical here, so
// callers pass the ordinary address. resample(1, 0x8000, 0x80213200) gives {05018000 00213200}.
Command resample(uint32_t first, uint32_t pitch, uint32_t state) {
    return {0x05000000 | first << 16 | pitch, state & 0x1FFFFFFF};
}
// Dropping the top three bits maps the cached and the uncached view of a location to the same
// value: 0x80213000 and 0xA0213000 both become 0x00213000.
uint32_t physical(uint32_t address) {
    return address & 0x1FFFFFFF;
}
// Blocks are multiples of 0x100, so they are 8-byte aligned and any misalignment in a returned
// address comes from the skew alone.
uint32_t staging(uint32_t block) {
    return 0x00400000 + 0x100 * block;
}

// The load filter's DMA routine: records what it is asked for and, like a routine that copies
// into buffers of its own, hands back the physical address of a fresh 0x100-byte staging block
// plus a skew the test chooses (the loaded bytes' misalignment).
struct DmaCall {
    uint32_t from, bytes, state;
    bool operator==(const DmaCall&) const = default;
};
std::vector<DmaCall> dma_calls;
uint32_t dma_skew = 0;
void dma_routine(uint8_t* rdram, recomp_context* ctx) {
    // The call is recorded before the result is worked out, so size() - 1 is this call's own
    // index. Clearing dma_calls therefore also restarts the staging blocks at 0, which the
    // expected lists rely on.
    dma_calls.push_back(
        {recomp::argument(rdram, ctx, 0), recomp::argument(rdram, ctx, 1), recomp::argument(rdram, ctx, 2)});
    recomp::set_result(ctx, staging(static_cast<uint32_t>(dma_calls.size() - 1)) + dma_skew);
}

// A source pull: leaves one marker command (0xAA, the count; w1 the buffer halfword's value),
// then moves that halfword on by a step the test chooses.
struct PullCall {
    // buffer_word is the address of the halfword, not its value; the value at the time of the call
    // is kept in the marker command's second word.
    uint32_t source, buffer_word, count, offset;
    bool operator==(const PullCall&) const = default;
};
std::vector<PullCall> pull_calls;
uint16_t pull_moves_buffer_by = 0;
void source_pull(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = recomp::argument(rdram, ctx, 0);
    uint32_t buffer_word = recomp::argument(rdram, ctx, 1);
    uint32_t count = recomp::argument(rdram, ctx, 2);
    // Argument 4 is the place to write the next command. The pull returns the place after what it
    // wrote, and the calling filter carries on from there.
    uint32_t at = recomp::argument(rdram, ctx, 4);
    pull_calls.push_back({source, buffer_word, count, recomp::argument(rdram, ctx, 3)});
    store_u32(rdram, at, 0xAA000000 | (count & 0xFFFFFF));
    // The halfword is read into the marker before it is moved on. The marker thus shows where the
    // caller told the source to write, and the caller's later commands show whether it read the
    // halfword again afterwards.
    store_u32(rdram, at + 4, load_u16(rdram, buffer_word));
    store_u16(rdram, buffer_word, static_cast<uint16_t>(load_u16(rdram, buffer_word) + pull_moves_buffer_by));
    recomp::set_result(ctx, at + 8);
}
Command marker(uint32_t count, uint32_t buffer) {
    return {0xAA000000 | count, buffer};
}

// Guest addresses that SetUp binds to the two host functions above. The routines under test reach
// them through addresses stored in the filter records.
constexpr uint32_t dma_address = test_routine_base + 0x100;
constexpr uint32_t source_pull_address = test_routine_base + 0x110;

// Guest memory layout of the tests. The records lie far enough apart not to overlap. buffer_word
// and out_word hold 16-bit data-memory addresses that the routines read and also update, so tests
// set them again before a run that needs a known start.
constexpr uint32_t commands_at = 0x80200000;
constexpr uint32_t filter = 0x80210000;
constexpr uint32_t source_filter = 0x80211000;
constexpr uint32_t table = 0x80212000;
constexpr uint32_t state = 0x80213000;
constexpr uint32_t loop_state = 0x80213100;
constexpr uint32_t buffer_word = 0x80214000;
constexpr uint32_t out_word = 0x80214010;
constexpr uint32_t sample_data = 0x80300000;
// An opaque value: the DMA stub records it but does not follow it as a pointer, so the tests only
// check that it is handed through unchanged.
constexpr uint32_t dma_state_word = 0x5EED;

// LoadFilter.
namespace load {
// Byte offsets into the filter record. Some names, such as table and loop_state, also name
// absolute addresses in the outer scope, so the load:: prefix decides whether an offset or an
// address is meant.
constexpr uint32_t decoder_state = 0x14, loop_state = 0x18, loop_start = 0x1C, loop_end = 0x20, loop_count = 0x24,
                   table = 0x28, dma_routine = 0x30, dma_state = 0x34, sample = 0x38, first = 0x40,
                   source_address = 0x44;
}

class SynthCommands : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The call logs, the skew and the pull step are globals that outlive a test, so they are
        // reset here. Otherwise a test's result would depend on which one ran before it.
        generated_test::install_function_map({{dma_address, dma_routine}, {source_pull_address, source_pull}});
        dma_calls.clear();
        dma_skew = 0;
        pull_calls.clear();
        pull_moves_buffer_by = 0;
        // The command area is filled with a pattern, so a word that was not written reads as
        // 0xEEEEEEEE. The 0x400 bytes hold 128 commands.
        recomp::fill_console(rdram, commands_at, 0xEE, 0x400);
    }

    // Decodes the list from commands_at up to the end a routine returned, 8 bytes a command. An
    // end equal to commands_at gives an empty list.
    std::vector<Command> commands(uint32_t end) const {
        std::vector<Command> list;
        for (uint32_t at = commands_at; at < end; at += 8) {
            list.push_back({load_u32(rdram, at), load_u32(rdram, at + 4)});
        }
        return list;
    }
    uint32_t word(uint32_t address) const {
        return load_u32(rdram, address);
    }

    // A raw 16-bit load filter over `length` bytes of sample data, playing from `sample`.
    void raw_filter(uint32_t length, uint32_t sample, uint32_t loop_start, uint32_t loop_end, int32_t loop_count) {
        // length is in bytes, while sample and the loop bounds count 16-bit samples: a length of
        // 100 holds samples 0 to 49. The source address has to agree with sample, so it is derived
        // from it, sample 10 giving sample_data + 20.
        store_u32(rdram, table + 0x00, sample_data);
        store_u32(rdram, table + 0x04, length);
        store_u32(rdram, filter + load::table, table);
        store_u32(rdram, filter + load::dma_routine, dma_address);
        store_u32(rdram, filter + load::dma_state, dma_state_word);
        store_u32(rdram, filter + load::sample, sample);
        store_u32(rdram, filter + load::source_address, sample_data + 2 * sample);
        store_u32(rdram, filter + load::loop_start, loop_start);
        store_u32(rdram, filter + load::loop_end, loop_end);
        // The signed count is stored as its bit pattern, so -1 becomes 0xFFFFFFFF.
        store_u32(rdram, filter + load::loop_count, static_cast<uint32_t>(loop_count));
    }
    uint32_t raw_pull(uint32_t count) {
        // count is in samples. The return value is the end of the built list, ready to be passed
        // to commands().
        return call(func_80089D44, {filter, out_word, count, 0, commands_at});
    }
    // A filter whose source is the marker pull.
    void with_marker_source(uint32_t record) {
        // A filter finds its source through the first word of its record, and the source's pull
        // routine through the source's word at 4. Both links are needed before a resampler or
        // mixer can pull.
        store_u32(rdram, record, source_filter);
        store_u32(rdram, source_filter + 0x04, source_pull_address);
    }
};

TEST_F(SynthCommands, ARawSamplePlayedPastItsEndClearsExactlyTheMissingBytes) {
    struct Case {
        const char* name;
        uint32_t sample;     // where playback stands (the data holds 50 samples)
        int32_t loop_count;  // 0: the loop is spent, so the sample plays to its end
        uint32_t skew;       // misalignment of the loaded bytes
        std::vector<DmaCall> loads;
        std::vector<Command> expected;
        // When something is loaded, both positions move by the 16 samples asked for, even past the
        // data: 40 becomes 56. When nothing is left to load, the sample stays where it was and
        // only the source address moves on by 32 bytes.
        uint32_t sample_after, source_after;
        // The output halfword ends up moved by the skew, which tells the next filter where the
        // first good byte lies.
        uint16_t out_after;
    };
    // The load count is the bytes plus the skew, raised to the next multiple of 8, and a full 8
    // more if it already is one: 32 gives 40, 20 gives 24, 20 + 6 gives 32. What the data cannot
    // supply is cleared: from sample 40, 10 samples or 20 bytes remain of 32, so 12 bytes are
    // cleared right after them.
    const Case cases[] = {
        {"inside",
         10,
         0,
         0,
         {{sample_data + 20, 32, dma_state_word}},
         {set_buffers(0x140, 0, 32 - 0 + 8), load_buffer(staging(0))},
         26,
         sample_data + 52,
         0x140},
        {"past the end",
         40,
         0,
         0,
         {{sample_data + 80, 20, dma_state_word}},
         {set_buffers(0x140, 0, 24), load_buffer(staging(0)), clear_buffer(0x140 + 20, 12)},
         56,
         sample_data + 112,
         0x140},
        {"past the end, misaligned",
         40,
         0,
         6,
         {{sample_data + 80, 20, dma_state_word}},
         {set_buffers(0x140, 0, 32), load_buffer(staging(0)), clear_buffer(0x146 + 20, 12)},
         56,
         sample_data + 112,
         0x146},
        {"a spent loop plays on to the end",
         44,
         0,
         0,
         {{sample_data + 88, 12, dma_state_word}},
         {set_buffers(0x140, 0, 16), load_buffer(staging(0)), clear_buffer(0x140 + 12, 20)},
         60,
         sample_data + 120,
         0x140},
        {"exactly at the end", 50, 0, 0, {}, {clear_buffer(0x140, 32)}, 50, sample_data + 132, 0x140},
        {"beyond the end", 60, 0, 0, {}, {clear_buffer(0x140, 32)}, 60, sample_data + 152, 0x140},
    };
    for (const Case& c : cases) {
        dma_calls.clear();
        dma_skew = c.skew;
        // The loop end at 45 lies before the data's end at 50. With a loop count of 0 it must not
        // cut the load short: from sample 44, 6 samples are loaded, not 1.
        raw_filter(100, c.sample, 5, 45, c.loop_count);
        // Set again for each case, because a skewed load changes it.
        store_u16(rdram, out_word, 0x140);
        uint32_t end = raw_pull(16);
        EXPECT_EQ(commands(end), c.expected) << c.name;
        EXPECT_EQ(dma_calls, c.loads) << c.name;
        EXPECT_EQ(word(filter + load::sample), c.sample_after) << c.name;
        EXPECT_EQ(word(filter + load::source_address), c.source_after) << c.name;
        EXPECT_EQ(load_u16(rdram, out_word), c.out_after) << c.name;
    }
}

// Loads must go to 8-byte boundaries, while the stretches join at arbitrary ones. The first 10
// bytes end at 0x14A, so the next 20 are loaded at 0x150 and moved down; they then end at 0x15E,
// the next load goes to 0x160, and the last to 0x178 for 0x172.
TEST_F(SynthCommands, ARawLoopIsReloadedFromItsStartAndMovedIntoPlace) {
    // Loop of 10 samples (10..20), playing 30 samples from sample 15: 5 to the loop end, then
    // 10, 10 and 5 from the loop start, each landing at an unaligned data-memory offset.
    const std::vector<Command> expected = {
        set_buffers(0x140, 0, 16), load_buffer(staging(0)),   set_buffers(0x150, 0, 24), load_buffer(staging(1)),
        move(0x150, 0x14A, 20),    set_buffers(0x160, 0, 24), load_buffer(staging(2)),   move(0x160, 0x15E, 20),
        set_buffers(0x178, 0, 16), load_buffer(staging(3)),   move(0x178, 0x172, 10),
    };
    struct Case {
        int32_t loop_count, after;
    };
    // The 30 samples pass the loop end three times. A count of 5 drops to 2, while a count of 2
    // stops at 0 rather than running on to -1, which would mean an endless loop. The commands are
    // the same for all three counts.
    for (Case c : {Case{-1, -1}, Case{5, 2}, Case{2, 0}}) {
        dma_calls.clear();
        raw_filter(100, 15, 10, 20, c.loop_count);
        store_u16(rdram, out_word, 0x140);
        EXPECT_EQ(commands(raw_pull(30)), expected) << c.loop_count;
        EXPECT_EQ(static_cast<int32_t>(word(filter + load::loop_count)), c.after) << "a loop count of -1 never ends";
        // Thirty samples are three full rounds of a ten-sample loop, so playback stands at sample
        // 15 again and the source address is back at its starting value.
        EXPECT_EQ(word(filter + load::sample), 15u);
        EXPECT_EQ(word(filter + load::source_address), sample_data + 30);
    }
    // The log is cleared for each count, so this checks the last run alone. The four loads add up
    // to 60 bytes, the 30 samples asked for.
    EXPECT_EQ(dma_calls, (std::vector<DmaCall>{{sample_data + 30, 10, dma_state_word},
                                               {sample_data + 20, 20, dma_state_word},
                                               {sample_data + 20, 20, dma_state_word},
                                               {sample_data + 20, 10, dma_state_word}}));

    // A misaligned first stretch moves the output buffer by its alignment; the stretches after
    // it are moved down by theirs.
    dma_calls.clear();
    dma_skew = 2;
    raw_filter(100, 15, 10, 20, -1);
    store_u16(rdram, out_word, 0x140);
    // Fifteen samples make two stretches: 5 up to the loop end, then 10 from its start. The skew
    // applies to both loads.
    std::vector<Command> misaligned = commands(raw_pull(15));
    EXPECT_EQ(load_u16(rdram, out_word), 0x142);
    // Two commands for the first stretch and three for the second. A different size ends the test
    // here, before the indexing below could run past the list.
    ASSERT_EQ(misaligned.size(), 5u);
    EXPECT_EQ(misaligned[0], set_buffers(0x140, 0, 16));
    EXPECT_EQ(misaligned[1], load_buffer(staging(0)));
    EXPECT_EQ(misaligned[3], load_buffer(staging(1)));
    EXPECT_EQ(misaligned[2], set_buffers(0x150, 0, 24));   // 0x14C rounded up to 8
    EXPECT_EQ(misaligned[4], move(0x150 + 2, 0x14C, 20));  // past the 2 bytes of alignment
}

TEST_F(SynthCommands, NothingIsBuiltForACountOfZero) {
    raw_filter(100, 10, 0, 0, 0);
    EXPECT_EQ(raw_pull(0), commands_at);
    // The filter has no source linked yet, so the resampler must return on a zero count before it
    // tries to pull.
    EXPECT_EQ(call(func_8008B3E0, {filter, out_word, 0, 0, commands_at}), commands_at);
    // This is the word that mixer::motion names further down. It lies past the load filter's
    // fields, so raw_filter leaves it alone.
    store_u32(rdram, filter + 0x48, 1);  // a playing mixer
    with_marker_source(filter);
    EXPECT_EQ(call(func_8008AB40, {filter, buffer_word, out_word, 0, 0, commands_at}), commands_at);
    store_u32(rdram, filter + 0x48, 0);  // a stopped one, with samples asked for
    EXPECT_EQ(call(func_8008AB40, {filter, buffer_word, out_word, 16, 0, commands_at}), commands_at);
    EXPECT_TRUE(dma_calls.empty());
    EXPECT_TRUE(pull_calls.empty());
    // The filler is checked too, because a routine could write a command and still return the
    // unchanged end.
    EXPECT_EQ(word(commands_at), 0xEEEEEEEEu);
}

// The decode takes its input at the load address plus the skew, 0x303 for a skew of 3, and covers
// 32 samples or 64 bytes of output. With flag 2 the loop state is sent before the decode, even
// when there are no bytes to load.
TEST_F(SynthCommands, AnAdpcmChunkIsLoadedThenDecodedWithItsStates) {
    constexpr uint32_t source = sample_data + 0x90;
    store_u32(rdram, filter + load::source_address, source);
    store_u32(rdram, filter + load::dma_routine, dma_address);
    store_u32(rdram, filter + load::dma_state, dma_state_word);
    store_u32(rdram, filter + load::decoder_state, 0xA0213000);  // an uncached address is masked too
    store_u32(rdram, filter + load::loop_state, loop_state);
    struct Case {
        uint32_t bytes, flags, skew;
        std::vector<Command> expected;
    };
    const Case cases[] = {
        {45,
         0,
         3,
         {set_buffers(0x300, 0, 48 - 0 + 8),
          load_buffer(staging(0)),
          set_buffers(0x303, 0x140, 64),
          {0x01000000, 0x00213000}}},
        {45,
         2,
         0,
         {set_buffers(0x300, 0, 40 + 8),
          load_buffer(staging(0)),
          {0x0F000000, physical(loop_state)},
          set_buffers(0x300, 0x140, 64),
          {0x01020000, 0x00213000}}},
        {0, 2, 0, {{0x0F000000, physical(loop_state)}, set_buffers(0x300, 0x140, 64), {0x01020000, 0x00213000}}},
    };
    for (const Case& c : cases) {
        dma_calls.clear();
        dma_skew = c.skew;
        // Set before each case so that the clearing can be seen. The decode command carries the
        // flags argument, not this word: with flags 0 it is 0x01000000 although first is 1.
        store_u32(rdram, filter + load::first, 1);
        // Unlike the pull routines, this one takes the command position as its first argument. The
        // 45 bytes plus a skew of 3 make 48, already a multiple of 8, so the load count becomes
        // 56.
        uint32_t end = call_with(func_8008A28C, commands_at, filter, 32u, c.bytes, 0x140u, 0x300u, c.flags);
        EXPECT_EQ(commands(end), c.expected) << c.bytes << " " << c.flags;
        EXPECT_EQ(dma_calls.size(), c.bytes > 0 ? 1u : 0u);
        EXPECT_EQ(word(filter + load::first), 0u);
        EXPECT_EQ(word(filter + load::source_address), source) << "the chunk does not move the source";
    }
}

// ResampleFilter.
namespace resampler {
// Offsets into the resampler's record; ratio and carry hold floats. The chorus of an effect
// section uses the same layout for its state, carry and first fields.
constexpr uint32_t state = 0x14, ratio = 0x18, unity = 0x1C, carry = 0x20, first = 0x24;
}
// Address of the double that the routine reads as its largest ratio. The tests store the value
// themselves in SetUp.
constexpr uint32_t ratio_limit = 0x8009B660;
constexpr uint32_t resampler_state = 0x80213200;

class Resampler : public SynthCommands {
protected:
    void SetUp() override {
        SynthCommands::SetUp();
        store_f64(rdram, ratio_limit, 1.99996);
        with_marker_source(filter);
        store_u32(rdram, filter + resampler::state, resampler_state);
        store_u32(rdram, filter + resampler::first, 1);
        store_f32(rdram, filter + resampler::carry, 0.0f);
        store_u16(rdram, out_word, 0x4C0);
    }
    uint32_t pull(uint32_t count) {
        // The offset 7 has no effect on the commands; it is there to show that the resampler hands
        // it on to its source.
        return call(func_8008B3E0, {filter, out_word, count, 7, commands_at});
    }
};

// The ratio 3.0 is cut to 1.99996, and 1.99996 x 32768 truncates to 65534, or 0xFFFE. For 160
// output samples that needs 319.990 input samples: 319 are pulled and about 0.990 is carried. The
// next pull needs 320.980 and so asks for 320.
TEST_F(Resampler, ARatioAboveTheLimitSendsPitch0xFFFEAndTheFractionCarriesOver) {
    store_f32(rdram, filter + resampler::ratio, 3.0f);
    pull_moves_buffer_by = 4;
    EXPECT_EQ(commands(pull(160)), (std::vector<Command>{marker(319, 0x140), set_buffers(0x144, 0x4C0, 320),
                                                         resample(1, 0xFFFE, resampler_state)}));
    ASSERT_EQ(pull_calls.size(), 1u);
    EXPECT_EQ(pull_calls[0].source, source_filter);
    EXPECT_EQ(pull_calls[0].offset, 7u);
    EXPECT_EQ(word(filter + resampler::first), 0u);
    // An exact comparison works because 65534 / 32768 has an exact float value. It also lies below
    // the limit, so later pulls do not change it again.
    EXPECT_EQ(load_f32(rdram, filter + resampler::ratio), 65534.0f / 32768.0f);  // kept quantised
    float carry = load_f32(rdram, filter + resampler::carry);
    EXPECT_GT(carry, 0.98f);
    EXPECT_LT(carry, 1.0f);

    // The next pull asks for one more sample: the carried fraction completes it.
    EXPECT_EQ(commands(pull(160)).front(), marker(320, 0x140));
    // This is the third pull, and the flag is now 0 because the first one cleared it.
    EXPECT_EQ(commands(pull(160)).back(), resample(0, 0xFFFE, resampler_state));
}

// The pitch is the ratio times 32768 with the fraction dropped: 1.5000152 gives 49152.5 and so
// 0xC000. The sample count then follows as 160 x 1.5 = 240.
TEST_F(Resampler, RatiosAreQuantisedToTheFifteenBitsOfThePitch) {
    struct Case {
        float ratio;
        uint32_t pitch, samples;
    };
    for (Case c : {Case{1.0f, 0x8000, 160}, Case{0.5f, 0x4000, 80}, Case{1.5000152f, 0xC000, 240},
                   Case{1.99996f, 0xFFFE, 319}}) {
        pull_calls.clear();
        store_f32(rdram, filter + resampler::ratio, c.ratio);
        store_f32(rdram, filter + resampler::carry, 0.0f);
        std::vector<Command> built = commands(pull(160));
        ASSERT_EQ(built.size(), 3u) << c.ratio;
        EXPECT_EQ(built[0], marker(c.samples, 0x140)) << c.ratio;
        // Only the pitch half is compared, because the first flag above it is 1 in the first case
        // and 0 in the later ones.
        EXPECT_EQ(built[2].w0 & 0xFFFF, c.pitch) << c.ratio;
    }
}

// The ratio of 3.0 must be ignored: 100 samples are pulled for 100 wanted and moved as 200 bytes.
// The move starts at 0x146, where the source left the input. No resample command is sent, so the
// first flag stays set.
TEST_F(Resampler, WithTheUnityFlagTheSourcesSamplesAreMovedToTheOutput) {
    store_u32(rdram, filter + resampler::unity, 1);
    store_f32(rdram, filter + resampler::ratio, 3.0f);
    pull_moves_buffer_by = 6;
    EXPECT_EQ(commands(pull(100)), (std::vector<Command>{marker(100, 0x140), move(0x146, 0x4C0, 200)}));
    EXPECT_EQ(word(filter + resampler::first), 1u);
}

TEST_F(Resampler, ItsCommandsFollowThoseOfARawLoadFilterSource) {
    // The real chain: resampler over a raw 16-bit load filter whose DMA misaligns by 2 bytes.
    constexpr uint32_t load_filter = 0x80216000;
    // Replaces the marker source from SetUp. The load filter's pull word holds the guest address
    // of func_80089D44, the routine raw_pull calls directly.
    store_u32(rdram, filter, load_filter);
    store_u32(rdram, load_filter + 0x04, 0x80089D44);
    store_f32(rdram, filter + resampler::ratio, 1.0f);
    dma_skew = 2;
    // raw_filter cannot be used here, because it writes into filter, which is the resampler's own
    // record in this test.
    store_u32(rdram, table + 0x00, sample_data);
    store_u32(rdram, table + 0x04, 1000);
    store_u32(rdram, load_filter + load::table, table);
    store_u32(rdram, load_filter + load::dma_routine, dma_address);
    store_u32(rdram, load_filter + load::dma_state, dma_state_word);
    store_u32(rdram, load_filter + load::sample, 0);
    store_u32(rdram, load_filter + load::source_address, sample_data);
    store_u32(rdram, load_filter + load::loop_count, 0);
    // The load starts at 0x140, with 32 + 2 bytes raised to 40. The load filter then moves the
    // halfword to 0x142, and the resampler must take its input from there to skip the two stray
    // bytes.
    EXPECT_EQ(commands(pull(16)),
              (std::vector<Command>{set_buffers(0x140, 0, 40), load_buffer(staging(0)), set_buffers(0x142, 0x4C0, 32),
                                    resample(1, 0x8000, resampler_state)}));
    EXPECT_EQ(dma_calls, (std::vector<DmaCall>{{sample_data, 32, dma_state_word}}));
}

// EnvMixerFilter.
namespace mixer {
// Offsets into the mixer's record. The fields from pan to right_target are halfwords and need the
// 16-bit accessors; state, samples, ramp_end, first and motion are words.
constexpr uint32_t state = 0x14, pan = 0x18, volume = 0x1A, current_left = 0x1C, current_right = 0x1E, dry = 0x20,
                   wet = 0x22, left_fraction = 0x24, left_rate = 0x26, left_target = 0x28, right_fraction = 0x2A,
                   right_rate = 0x2C, right_target = 0x2E, samples = 0x30, ramp_end = 0x34, first = 0x38, motion = 0x48;
}
constexpr uint32_t pan_table = 0x800B4250;
constexpr uint32_t mixer_state = 0x80213400;

TEST_F(SynthCommands, TheFirstMixerSubFrameSendsItsVolumesAndRampsThenLaterOnesOnlyMix) {
    // Pan gains: entry 0 full, entry 127 half, entry 5 a quarter, entry 122 an eighth.
    for (uint32_t i = 0; i < 128; ++i) {
        // The filler belongs to no expected result: 0x1111 would give a target of 0x0888, so
        // reading a wrong entry shows up.
        store_u16(rdram, pan_table + 2 * i, 0x1111);
    }
    store_u16(rdram, pan_table + 0, 0x7FFF);
    store_u16(rdram, pan_table + 2 * 127, 0x4000);
    store_u16(rdram, pan_table + 2 * 5, 0x2000);
    store_u16(rdram, pan_table + 2 * 122, 0x1000);
    struct Case {
        uint16_t pan;
        uint16_t left_target, right_target;
    };
    // A target is the volume times a table entry, shifted down by 15. The left side reads entry
    // pan and the right side entry 127 - pan. For pan 5 and volume 0x4000, 0x2000 gives 0x1000 on
    // the left and 0x1000 gives 0x0800 on the right.
    for (Case c : {Case{0, 0x3FFF, 0x2000}, Case{5, 0x1000, 0x0800}, Case{127, 0x2000, 0x3FFF}}) {
        pull_calls.clear();
        with_marker_source(filter);
        store_u32(rdram, filter + mixer::state, mixer_state);
        store_u32(rdram, filter + mixer::motion, 1);
        store_u32(rdram, filter + mixer::first, 1);
        store_u16(rdram, filter + mixer::pan, c.pan);
        store_u16(rdram, filter + mixer::volume, 0x4000);
        store_u16(rdram, filter + mixer::current_left, 0x0100);   // below both targets: the ramp rises
        store_u16(rdram, filter + mixer::current_right, 0x7000);  // above: it falls
        store_u16(rdram, filter + mixer::dry, 0x1234);
        store_u16(rdram, filter + mixer::wet, 0x5678);
        store_u32(rdram, filter + mixer::samples, 100);
        // The sample position 100 is already past this end. The rising left side gets the largest
        // rate and fraction, 0x7FFF and 0xFFFF, and the falling right side gets 0 for both.
        store_u32(rdram, filter + mixer::ramp_end, 0);  // no ramp length: a rate of its extremes
        store_u16(rdram, buffer_word, 0x140);
        store_u16(rdram, out_word, 0x20);
        uint32_t end = call(func_8008AB40, {filter, buffer_word, out_word, 16, 3, commands_at});
        // With 0x20 in the output halfword the four outputs are 0x460, 0x5A0, 0x6E0 and 0x820,
        // each 0x140 bytes apart. The current volumes, the targets with their rates and the dry
        // and wet amounts all go out before the mix command, whose 0x0309 marks a first run.
        const std::vector<Command> expected = {
            marker(16, 0x140),
            set_buffers(0x140, 0x460, 32),
            {0x08080000 | 0x5A0, 0x6E0u << 16 | 0x820},
            set_volume(0x06, 0x0100, 0),
            set_volume(0x04, 0x7000, 0),
            set_volume(0x02, c.left_target, 0x7FFFFFFF),
            set_volume(0x00, c.right_target, 0),
            set_volume(0x08, 0x1234, 0x5678),
            {0x03090000, physical(mixer_state)},
        };
        EXPECT_EQ(commands(end), expected) << "pan " << c.pan;
        EXPECT_EQ(load_u16(rdram, filter + mixer::left_target), c.left_target);
        EXPECT_EQ(load_u16(rdram, filter + mixer::right_target), c.right_target);
        EXPECT_EQ(load_u16(rdram, filter + mixer::left_rate), 0x7FFF);
        EXPECT_EQ(load_u16(rdram, filter + mixer::left_fraction), 0xFFFF);
        EXPECT_EQ(load_u16(rdram, filter + mixer::right_rate), 0);
        EXPECT_EQ(load_u16(rdram, filter + mixer::right_fraction), 0);
        EXPECT_EQ(word(filter + mixer::first), 0u);
        EXPECT_EQ(load_u16(rdram, buffer_word), 0x160) << "the input moves on by the samples mixed";
        EXPECT_EQ(word(filter + mixer::samples), 116u);
        EXPECT_EQ(pull_calls, (std::vector<PullCall>{{source_filter, buffer_word, 16, 3}}));
    }

    // A later sub-frame mixes from where the source left the input, with flags 0x08.
    pull_moves_buffer_by = 2;
    uint32_t end = call(func_8008AB40, {filter, buffer_word, out_word, 16, 0, commands_at});
    EXPECT_EQ(commands(end), (std::vector<Command>{marker(16, 0x160),
                                                   set_buffers(0x162, 0x460, 32),
                                                   {0x08080000 | 0x5A0, 0x6E0u << 16 | 0x820},
                                                   {0x03080000, physical(mixer_state)}}));
    EXPECT_EQ(load_u16(rdram, buffer_word), 0x182);
}

// EffectUnit and DelaySection.
constexpr uint32_t unit = 0x80218000;
// A section is a record of its own beside the unit, and the routines that handle a tap are given
// both.
constexpr uint32_t section = 0x80218100;
constexpr uint32_t line = 0x80310000;  // the delay line's base
namespace effect {
// These offsets belong to the unit, those in the next declaration to a section. Some values
// coincide, base and chorus_value both being 0x14, so an offset added to the wrong record still
// reads a valid but unrelated word.
constexpr uint32_t base = 0x14, input = 0x18, length = 0x1C;
constexpr uint32_t input_tap = 0x00, output_tap = 0x04, chorus_increment = 0x10, chorus_value = 0x14,
                   chorus_offset = 0x18, chorus_depth = 0x1C, chorus_resampler = 0x24;
}  // namespace effect

// The length is in samples, so the line covers 200 bytes, and each access is 20 samples or 40
// bytes. From offset 180, 20 bytes reach the end and the other 20 come from the base, landing at
// 0x314. An address 20 below the base is first raised by 200, so it gives the same commands.
TEST_F(SynthCommands, DelayLineAccessesSplitOnlyWhereTheyPassTheLinesEnd) {
    store_u32(rdram, unit + effect::base, line);
    store_u32(rdram, unit + effect::length, 100);  // ends at line + 200
    const uint32_t l = physical(line);
    struct Case {
        const char* name;
        // Load and save take the same arguments, so one table can drive both. They differ in which
        // half of the buffer command carries the data-memory address: input for a load, output for
        // a save.
        recomp_func_t* routine;
        uint32_t address;
        std::vector<Command> expected;
    };
    const Case cases[] = {
        {"load ending at the end",
         func_8008BE5C,
         line + 160,
         {set_buffers(0x300, 0, 40), load_buffer(l + 160), set_buffers(0, 0, 40)}},
        {"load wrapping",
         func_8008BE5C,
         line + 180,
         {set_buffers(0x300, 0, 20), load_buffer(l + 180), set_buffers(0x314, 0, 20), load_buffer(l),
          set_buffers(0, 0, 40)}},
        {"load below the base",
         func_8008BE5C,
         line - 20,
         {set_buffers(0x300, 0, 20), load_buffer(l + 180), set_buffers(0x314, 0, 20), load_buffer(l),
          set_buffers(0, 0, 40)}},
        {"save ending at the end", func_8008BFCC, line + 160, {set_buffers(0, 0x300, 40), save_buffer(l + 160)}},
        {"save wrapping",
         func_8008BFCC,
         line + 190,
         {set_buffers(0, 0x300, 10), save_buffer(l + 190), set_buffers(0, 0x30A, 30), save_buffer(l),
          set_buffers(0, 0, 40)}},
    };
    for (const Case& c : cases) {
        uint32_t end = call_with(c.routine, unit, c.address, 0x300u, 20u, commands_at);
        EXPECT_EQ(commands(end), c.expected) << c.name;
    }
}

// The tap lies 100 samples, or 200 bytes, behind the input position at 1000, so the plain load
// starts at 800. The input tap at 36 only matters with a chorus, where 100 - 36 gives the distance
// of 64.
TEST_F(SynthCommands, AnEffectTapIsLoadedDirectlyOrResampledThroughItsChorus) {
    store_u32(rdram, unit + effect::base, line);
    store_u32(rdram, unit + effect::length, 1000);
    store_u32(rdram, unit + effect::input, line + 1000);
    store_u32(rdram, section + effect::input_tap, 36);
    store_u32(rdram, section + effect::output_tap, 100);
    store_u32(rdram, section + effect::chorus_resampler, 0);
    auto tap = [&] {
        return call_with(func_8008BC44, unit, section, 0x400u, 32u, commands_at);
    };
    const uint32_t l = physical(line);
    EXPECT_EQ(commands(tap()),
              (std::vector<Command>{set_buffers(0x400, 0, 64), load_buffer(l + 800), set_buffers(0, 0, 64)}));

    // With a chorus: modulation (|1.5| - 1.0) x 8 = 4 samples over a tap distance of 64 gives a
    // ratio of 1 - 1/16; 30 samples are loaded from the modulated tap (3 samples of drift), from
    // the 8-byte boundary below it, and resampled into the buffer.
    constexpr uint32_t chorus = 0x80218200;
    store_f64(rdram, 0x8009B6D0, 1.0);  // the ratio's centre
    store_f64(rdram, 0x8009B6D8, 2.0);  // the modulation value wraps above it
    store_f64(rdram, 0x8009B6E0, 4.0);  // by this much
    store_f64(rdram, 0x8009B6E8, 1.0);  // centre of the triangle
    // A zero increment keeps the modulation value at 1.5, below the wrap at 2.0, so the expected
    // numbers can be worked out by hand.
    store_f32(rdram, section + effect::chorus_increment, 0.0f);
    store_f32(rdram, section + effect::chorus_value, 1.5f);
    store_f32(rdram, section + effect::chorus_depth, 8.0f);
    store_u32(rdram, section + effect::chorus_offset, 3);
    store_u32(rdram, section + effect::chorus_resampler, chorus);
    store_u32(rdram, chorus + resampler::state, resampler_state);
    store_u32(rdram, chorus + resampler::first, 1);
    store_f32(rdram, chorus + resampler::carry, 0.25f);
    // The drift of 3 samples moves the tap to byte 806. Rounding down to 800 leaves 6 stray bytes,
    // so 60 + 6 bytes are loaded at 0x280 and the resampler starts at 0x286. The pitch is 15/16 of
    // 0x8000, or 0x7800.
    EXPECT_EQ(commands(tap()),
              (std::vector<Command>{set_buffers(0x280, 0, 66), load_buffer(l + 800), set_buffers(0, 0, 66),
                                    set_buffers(0x286, 0x400, 64), resample(1, 0x7800, resampler_state)}));
    // 32 x 0.9375 is exactly 30, so with the carried 0.25 the resampler needs 30.25 samples: 30
    // are taken and the same fraction is left.
    EXPECT_EQ(load_f32(rdram, chorus + resampler::carry), 0.25f);
    EXPECT_EQ(word(chorus + resampler::first), 0u);
    EXPECT_EQ(static_cast<int32_t>(word(section + effect::chorus_offset)), 1) << "drifts by 30 - 32 samples";
}

TEST_F(SynthCommands, TheLowPassFilterRunsOverTheBufferInPlaceWithItsCoefficients) {
    constexpr uint32_t low_pass = 0x80219000;
    store_u16(rdram, low_pass + 0x02, 0x3F00);
    store_u32(rdram, low_pass + 0x28, 0x80219100);
    // The extra bit shows which part of the word is used. Shifted in whole, 0x101 would turn the
    // command byte 0x0E into 0x0F.
    store_u32(rdram, low_pass + 0x2C, 0x101);  // the flag is the word's low byte
    EXPECT_EQ(call(func_8008C13C, {low_pass, 0x400, 160, commands_at}), commands_at + 24);
    // The 160 samples become 320 bytes, with the same address for input and output. The
    // coefficients lie inside the record at +8, so their address is computed from it, while the
    // state is reached through the pointer at +0x28.
    EXPECT_EQ(commands(commands_at + 24), (std::vector<Command>{set_buffers(0x400, 0x400, 320),
                                                                {0x0B000020, physical(low_pass + 8)},
                                                                {0x0E013F00, physical(0x80219100)}}));
    // The whole word is cleared, not just the low byte that the command used.
    EXPECT_EQ(word(low_pass + 0x2C), 0u);
}

}  // namespace

}  // namespace synth_commands_test
