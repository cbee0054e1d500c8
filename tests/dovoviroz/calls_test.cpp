#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "recomp/calls.h"
#include "support/console_fixture.h"

namespace calls_test {

namespace {

using namespace recomp;
using ConsoleTest = test_support::ConsoleTest;

TEST_F(ConsoleTest, ArgumentsComeFromRegistersThenStackWords) {
    set_arguments({1, 2, 3, 0x80000000, 5, 6});
    EXPECT_EQ(ctx.r7, 0xFFFFFFFF80000000ull);  // sign-extended in its register
    for (unsigned n = 0; n < 6; ++n) {
        uint32_t expected = n == 3 ? 0x80000000u : n + 1;
        EXPECT_EQ(argument(rdram, &ctx, n), expected) << n;
    }
    EXPECT_EQ(load_u32(rdram, stack_top + 0x10), 5u);
    EXPECT_EQ(load_u32(rdram, stack_top + 0x14), 6u);
}

TEST_F(ConsoleTest, ResultsRoundTripThroughV0V1AndF0) {
    set_result(&ctx, 0x80000000);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80000000ull);
    set_result_u64(&ctx, 0x00000001FFFFFFFFull);
    EXPECT_EQ(ctx.r2, 1u);
    EXPECT_EQ(ctx.r3, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(result_u64(&ctx), 0x00000001FFFFFFFFull);
    set_result_f32(&ctx, -2.5f);
    EXPECT_EQ(ctx.f0.u32l, std::bit_cast<uint32_t>(-2.5f));
    EXPECT_EQ(result_f32(&ctx), -2.5f);
    set_result_f64(&ctx, 1.0 / 3.0);
    EXPECT_EQ(ctx.f0.u64, std::bit_cast<uint64_t>(1.0 / 3.0));
    EXPECT_EQ(result_f64(&ctx), 1.0 / 3.0);
}

// What a callee finds in its registers and its caller's stack words, and what it reads back.
struct Seen {
    gpr a[4];
    fpr f12;
    fpr f14;
    uint32_t stack[4];  // sp + 0x10 .. sp + 0x1C
};
Seen seen;

template <typename... Types>
std::tuple<Types...> read_back;

template <typename... Types>
void recording_callee(uint8_t* rdram, recomp_context* ctx) {
    for (unsigned n = 0; n < 4; ++n) {
        seen.a[n] = (&ctx->r4)[n];
        seen.stack[n] = load_u32(rdram, static_cast<uint32_t>(ctx->r29) + 0x10 + 4 * n);
    }
    seen.f12 = ctx->f12;
    seen.f14 = ctx->f14;
    read_back<Types...> = read_arguments<Types...>(rdram, ctx);
}

// One expected location: "a0".."a3" (the register's low word), "f12"/"f14" (a float's bits),
// "f12d"/"f14d" (a double's 64 bits) or "sp+10".."sp+1C" (a stack word).
struct Expected {
    std::string where;
    uint64_t bits;
};

uint64_t found_at(const std::string& where) {
    if (where[0] == 'a') {
        return static_cast<uint32_t>(seen.a[where[1] - '0']);
    }
    if (where == "f12") {
        return seen.f12.u32l;
    }
    if (where == "f14") {
        return seen.f14.u32l;
    }
    if (where == "f12d") {
        return seen.f12.u64;
    }
    if (where == "f14d") {
        return seen.f14.u64;
    }
    return seen.stack[(std::stoul(where.substr(3), nullptr, 16) - 0x10) / 4];
}

uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}
uint64_t bits(double value) {
    return std::bit_cast<uint64_t>(value);
}

// The types a callee reads for the arguments a caller passes: a Word64 is read as uint64_t.
template <typename T>
using read_as = std::conditional_t<std::is_same_v<T, Word64>, uint64_t, T>;

class CallsTest : public test_support::ConsoleTest {
protected:
    template <typename... Types>
    void expect_placed(const char* name, std::tuple<Types...> values, const std::vector<Expected>& expected) {
        std::memset(&seen, 0, sizeof(seen));
        std::apply(
            [&](auto... v) {
                call_with(recording_callee<read_as<Types>...>, v...);
            },
            values);
        for (const Expected& e : expected) {
            EXPECT_EQ(found_at(e.where), e.bits) << name << ": " << e.where;
        }
    }
};

template <typename... Types>
void expect_read_back(const char* name, std::tuple<Types...> values) {
    EXPECT_EQ(read_back<Types...>, values) << name;
}

// The calling convention's cases: leading floats and doubles in f12/f14, a float after an
// integer as its bits in the integer register, doubles and 64-bit integers in aligned register
// pairs high word first, and what does not fit in a0..a3 on the caller's stack words.
TEST_F(CallsTest, EachArgumentGoesWhereTheConventionPutsItAndIsReadBack) {
    expect_placed("float", std::tuple{1.5f}, {{"f12", bits(1.5f)}});
    expect_read_back("float", std::tuple{1.5f});

    expect_placed("float, float", std::tuple{1.5f, -2.0f}, {{"f12", bits(1.5f)}, {"f14", bits(-2.0f)}});
    expect_read_back("float, float", std::tuple{1.5f, -2.0f});

    expect_placed("double, double", std::tuple{0.1, -0.25}, {{"f12d", bits(0.1)}, {"f14d", bits(-0.25)}});
    expect_read_back("double, double", std::tuple{0.1, -0.25});

    expect_placed("float, double", std::tuple{3.0f, 0.5}, {{"f12", bits(3.0f)}, {"f14d", bits(0.5)}});
    expect_read_back("float, double", std::tuple{3.0f, 0.5});

    // The double's pair a2:a3 is reserved while it travels in f14; the word goes to the stack.
    expect_placed("double, double, word", std::tuple{0.5, 2.0, 7u},
                  {{"f12d", bits(0.5)}, {"f14d", bits(2.0)}, {"sp+10", 7}});
    expect_read_back("double, double, word", std::tuple{0.5, 2.0, 7u});

    expect_placed("word, float, float", std::tuple{0x80001234u, 1.0f, 2.0f},
                  {{"a0", 0x80001234}, {"a1", bits(1.0f)}, {"a2", bits(2.0f)}});
    expect_read_back("word, float, float", std::tuple{0x80001234u, 1.0f, 2.0f});

    // A third float, or a float after a word, travels as bits in its integer slot.
    expect_placed("float, float, float", std::tuple{1.0f, 2.0f, 3.0f},
                  {{"f12", bits(1.0f)}, {"f14", bits(2.0f)}, {"a2", bits(3.0f)}});
    expect_read_back("float, float, float", std::tuple{1.0f, 2.0f, 3.0f});

    expect_placed("float, word, float", std::tuple{1.0f, 9u, 2.0f},
                  {{"f12", bits(1.0f)}, {"a1", 9}, {"a2", bits(2.0f)}});
    expect_read_back("float, word, float", std::tuple{1.0f, 9u, 2.0f});

    expect_placed("word, double", std::tuple{5u, 0.75},
                  {{"a0", 5}, {"a2", bits(0.75) >> 32}, {"a3", bits(0.75) & 0xFFFFFFFF}});
    expect_read_back("word, double", std::tuple{5u, 0.75});

    expect_placed("64-bit, 64-bit", std::tuple{Word64{0x0123456789ABCDEF}, Word64{0xFEDCBA9876543210}},
                  {{"a0", 0x01234567}, {"a1", 0x89ABCDEF}, {"a2", 0xFEDCBA98}, {"a3", 0x76543210}});
    expect_read_back("64-bit, 64-bit", std::tuple{uint64_t{0x0123456789ABCDEF}, uint64_t{0xFEDCBA9876543210}});

    // A 64-bit integer after a word skips a1; one more goes to sp+0x10:sp+0x14.
    expect_placed("word, 64-bit, 64-bit", std::tuple{3u, Word64{0x100000002}, Word64{0x300000004}},
                  {{"a0", 3}, {"a2", 1}, {"a3", 2}, {"sp+10", 3}, {"sp+14", 4}});
    expect_read_back("word, 64-bit, 64-bit", std::tuple{3u, uint64_t{0x100000002}, uint64_t{0x300000004}});

    expect_placed("six words", std::tuple{1u, 2u, 3u, 4u, 5u, 0xFFFFFFFFu},
                  {{"a3", 4}, {"sp+10", 5}, {"sp+14", 0xFFFFFFFF}});
    expect_read_back("six words", std::tuple{1u, 2u, 3u, 4u, 5u, 0xFFFFFFFFu});

    expect_placed("word, word, word, word, float", std::tuple{1u, 2u, 3u, 4u, 0.5f}, {{"sp+10", bits(0.5f)}});
    expect_read_back("word, word, word, word, float", std::tuple{1u, 2u, 3u, 4u, 0.5f});
}

TEST_F(CallsTest, ArgumentsAreSignExtendedInTheirRegisters) {
    call_with(recording_callee<int32_t, float>, int32_t{-2}, -0.0f);
    EXPECT_EQ(seen.a[0], 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(seen.a[1], 0xFFFFFFFF80000000ull);  // the float's bits, as a register holds a word
}

// A routine that returns a two-halfword record by value: a0 is the record's room, the vector's
// three floats come by value in a1..a3; it writes the record and returns its address in v0.
void record_routine(uint8_t* rdram, recomp_context* ctx) {
    auto [record, x, y, z] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    store_u16(rdram, record, static_cast<uint16_t>(static_cast<int32_t>(x + y)));
    store_u16(rdram, record + 2, static_cast<uint16_t>(static_cast<int32_t>(z)));
    set_result(ctx, record);
}

TEST_F(CallsTest, ASmallRecordComesBackThroughTheHiddenResultPointer) {
    StackFrame frame(rdram, &ctx, 0x20);
    uint32_t record = frame.call_for_record(record_routine, 0x18, 2.0f, 3.0f, -4.0f);
    EXPECT_EQ(record, stack_top - 0x20 + 0x18);
    EXPECT_EQ(result(&ctx), record);
    EXPECT_EQ(load_u16(rdram, record), 5u);
    EXPECT_EQ(load_s16(rdram, record + 2), -4);
}

// A callee that reads its fifth argument from the caller's stack words.
void read_fifth_argument(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, argument(rdram, ctx, 4) + 1);
}

TEST_F(CallsTest, StackFrameMovesSpDownAndRestoresIt) {
    const gpr sp_before = ctx.r29;
    {
        StackFrame frame(rdram, &ctx, 0x1C);  // rounded up to 0x20
        EXPECT_EQ(ctx.r29, sp_before - 0x20);
        EXPECT_EQ(frame.address(0x18), stack_top - 0x20 + 0x18);
        EXPECT_EQ(frame.call(read_fifth_argument, 0u, 0u, 0u, 0u, 41u), 42u);
        frame.set_stack_argument(4, 9);
        EXPECT_EQ(load_u32(rdram, stack_top - 0x20 + 0x10), 9u);
        {
            StackFrame inner(rdram, &ctx, 8);
            EXPECT_EQ(ctx.r29, sp_before - 0x28);
        }
        EXPECT_EQ(ctx.r29, sp_before - 0x20);
    }
    EXPECT_EQ(ctx.r29, sp_before);
}

TEST_F(CallsTest, StackFrameIsRestoredWhenUnwound) {
    const gpr sp_before = ctx.r29;
    try {
        StackFrame frame(rdram, &ctx, 0x40);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(ctx.r29, sp_before);
}

// The fault the frame checks catch: a routine that opens its frame and then reads its fifth
// argument reads its own frame's word at sp + 0x10, not its caller's.
void reads_fifth_argument_inside_its_frame(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, 0x18);
    set_result(ctx, argument(rdram, ctx, 4));
}

void reads_a_double_and_stack_word_inside_its_frame(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, 0x18);
    set_result(ctx, std::get<2>(read_arguments<double, double, uint32_t>(rdram, ctx)));
}

// Its sound twin: the arguments are read first, then the frame opens and a callee reads the
// stack words this routine wrote for it.
void reads_fifth_argument_then_calls(uint8_t* rdram, recomp_context* ctx) {
    uint32_t fifth = argument(rdram, ctx, 4);
    StackFrame frame(rdram, ctx, 0x18);
    set_result(ctx, frame.call(read_fifth_argument, 0u, 0u, 0u, 0u, fifth));
}

TEST_F(CallsTest, FramesAreCheckedInCheckedBuilds) {
#if !KORVEL_CHECKED_FRAMES
    GTEST_SKIP() << "frame checks are off in this build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(call_with(reads_fifth_argument_then_calls, 0u, 0u, 0u, 0u, 7u), 8u);

    EXPECT_DEATH(call_with(reads_fifth_argument_inside_its_frame, 0u, 0u, 0u, 0u, 7u),
                 "stack argument 4 read from the routine's own 24-byte frame");
    EXPECT_DEATH(call_with(reads_a_double_and_stack_word_inside_its_frame, 1.0, 2.0, 3u),
                 "stack argument 4 read from the routine's own 24-byte frame");
    EXPECT_DEATH(
        {
            StackFrame frame(rdram, &ctx, 0x18);
            frame.set_stack_argument(6, 1);  // sp + 0x18: past the frame's 24 bytes
        },
        "stack argument 6 lies outside the calling routine's 24-byte frame");
    EXPECT_DEATH(
        {
            StackFrame frame(rdram, &ctx, 0x14);  // rounded up to 24 bytes: room for slots 4 and 5
            frame.call(read_fifth_argument, 0u, 0u, 0u, 0u, 1u, 2u, 3u);
        },
        "stack argument 6 lies outside the calling routine's 24-byte frame");
    EXPECT_DEATH(
        {
            StackFrame outer(rdram, &ctx, 0x40);
            StackFrame inner(rdram, &ctx, 0x10);
            inner.set_stack_argument(3, 1);  // a register argument is not a stack word
        },
        "stack argument 3 lies outside");
}

}  // namespace

}  // namespace calls_test
