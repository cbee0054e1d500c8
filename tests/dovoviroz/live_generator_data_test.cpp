// The live generator's operations on data: each case runs MIPS code through the live
// recompiler and through the reference interpreter from the same state and checks both against
// the console's known results, so a fault in either shows. Forms the generator cannot produce
// must mark it errored instead of producing code.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "live_code_fixture.h"
#include "support/mips_assembler.h"
#include "zentrock/float_helpers.h"

namespace live_generator_data_test {

namespace {

using namespace test_support::mips;
using live_code::code_address;
using live_code::data_address;
using live_code::RoundingModeGuard;
using live_code::sign_extend;
using Zentrock::BinaryOp;
using Zentrock::BinaryOperands;
using Zentrock::BinaryOpType;
using Zentrock::InstructionContext;
using Zentrock::LiveGenerator;
using Zentrock::LiveGeneratorOutput;
using Zentrock::Operand;
using Zentrock::StoreOp;
using Zentrock::StoreOpType;
using Zentrock::UnaryOp;
using Zentrock::UnaryOpType;

// The outcome of one body run twice from the same start: end registers and data area of the live
// code and of the interpreter. `ran` stays false when translation fails, and both byte vectors are
// then empty, so a test asserts it before it looks at anything else.
struct Runs {
    recomp_context live{};
    recomp_context interpreted{};
    std::vector<uint8_t> live_data;
    std::vector<uint8_t> interpreted_data;
    bool ran = false;
};

// The tests here follow one order: reset(), then set registers and data, then run_both(), then
// assert `ran`, then check both sides against the same known values. Checking against constants as
// well as running two implementations matters because a mistake shared by both would pass a plain
// comparison.
class LiveDataTest : public live_code::LiveCodeTest {
protected:
    // Runs `body` followed by a return live and in the interpreter, each from the current
    // registers and data area.
    Runs run_both(std::vector<uint32_t> body) {
        // The body arrives by value because the return is appended to it. The nop fills the delay
        // slot of jr ra, which runs before the jump takes effect, so a body can end with any plain
        // instruction without it being pulled into the slot.
        Runs runs;
        body.push_back(jr_ra);
        body.push_back(nop);
        const Zentrock::Context context = live_code::context_of({{code_address, body}});
        bool translated = false;
        LiveGeneratorOutput output = translate(context, translated);
        // A failed translation is recorded as a test failure here, and the early return keeps the
        // output's function from being called. The caller's assertion on `ran` then ends the test
        // with the name of the case.
        EXPECT_TRUE(translated && output.good);
        if (!translated || !output.good) {
            return runs;
        }
        recomp_context start{};
        // The return address is the value at which the interpreter recognises the end of the call.
        // It is set before the snapshot so that both runs start with the same r31.
        ctx.r31 = sign_extend(test_support::MipsInterpreter::return_address);
        copy_context(start, ctx);
        // The live code stores straight into the shared console memory, so the starting data must
        // be saved before it runs. This covers the data area alone: a body that stores elsewhere
        // would leave its effect for the interpreter to see.
        const std::vector<uint8_t> data = data_bytes();
        {
            // The code under test can change the host's rounding mode, as ctc1 does in the
            // conversion tests. The guard starts the run at nearest and puts nearest back at the
            // end of the block, so the mode cannot leak into the interpreter's run.
            RoundingModeGuard nearest;
            output.functions[0](rdram, &ctx);
            // copy_context is used instead of an assignment because a context holds a pointer into
            // itself, f_odd, which has to be moved to point into the copy.
            copy_context(runs.live, ctx);
            runs.live_data = data_bytes();
        }
        // Both halves of the starting state go back before the second run: the data bytes here and
        // the registers below. place_code also writes the instruction words into console memory,
        // where the interpreter fetches them; the live code was made from the context and did not
        // need them there.
        set_data_bytes(data);
        place_code(context);
        copy_context(ctx, start);
        {
            RoundingModeGuard nearest;
            EXPECT_EQ(interpret(), test_support::MipsInterpreter::Stop::Returned) << interpreter_error;
            copy_context(runs.interpreted, ctx);
            runs.interpreted_data = data_bytes();
        }
        // The caller gets its starting registers back, apart from r31, which now holds the
        // interpreter's return address. Console memory is not restored and keeps what the
        // interpreter stored.
        copy_context(ctx, start);
        runs.ran = true;
        return runs;
    }

    // Console bytes 0x81 0x92 0xA3 … from data_address on, so every loaded part shows where it
    // came from and sign extension matters.
    void fill_pattern() {
        // The sum is cut to a byte, so the values run 0x81, 0x92 … 0xF8 for the first eight and go
        // on with 0x09, 0x1A. All 32 differ, and the first eight have their top bit set.
        // big_endian_at() repeats this formula, so the two must change together.
        for (uint32_t i = 0; i < 32; ++i) {
            console_byte(data_address + i) = static_cast<uint8_t>(0x81 + 0x11 * i);
        }
    }

    // Gives a case a fresh context, a valid stack pointer and a zeroed data area. Memory outside
    // the data area keeps its contents. Tests that loop over cases call it at the start of each
    // pass, since the previous pass left its registers and stores behind.
    void reset() {
        recomp::reset_context(&ctx);
        ctx.r29 = sign_extend(stack_top);
        set_data_bytes(std::vector<uint8_t>(live_code::data_size));
    }
};

gpr& reg(recomp_context& context, unsigned n) {
    return recomp::gpr_at(&context, n);
}

// One table row: the instructions, the registers set before the run and the registers checked
// after it. Registers are given by number, and one that is not listed in `expected` goes
// unchecked.
struct RegisterCase {
    std::string name;
    std::vector<uint32_t> body;
    std::vector<std::pair<unsigned, uint64_t>> registers;  // before
    std::vector<std::pair<unsigned, uint64_t>> expected;   // after
};

void expect_registers(const Runs& runs, const RegisterCase& c) {
    for (const auto& [n, value] : c.expected) {
        // gpr_at takes a pointer to a mutable context, hence the const_cast; the register is just
        // read here. Checking the live and the interpreted value separately tells from the message
        // which of the two is off.
        EXPECT_EQ(recomp::gpr_at(const_cast<recomp_context*>(&runs.live), n), value) << c.name << ": live r" << n;
        EXPECT_EQ(recomp::gpr_at(const_cast<recomp_context*>(&runs.interpreted), n), value)
            << c.name << ": interpreted r" << n;
    }
}

// Covers the places where 32-bit operations on 64-bit registers are easy to get wrong: sign
// extension of word results, shift amounts taken modulo the width, immediates that are
// sign-extended or zero-extended, and writes to register 0.
TEST_F(LiveDataTest, IntegerOperationsGiveTheConsolesResults) {
    // The most negative word as a register holds it, sign-extended to 64 bits. Word operations
    // leave their results in this form, so 0x7FFFFFFF + 1 with addu is expected as this value and
    // not as 0x80000000.
    const uint64_t min32 = 0xFFFFFFFF80000000;
    // Some rows worked out: sra of 0x0000000180000000 by 4 gives 0x18000000, because bit 32 moves
    // down into the word that is kept. srav by 36 shifts by 4, and dsrlv by 67 shifts by 3. sltiu
    // sign-extends 0xFFFF to all ones and then compares unsigned, so 0 and -2 are below it and -1,
    // being equal, is not.
    const RegisterCase cases[] = {
        {"lui of 0x8000 is sign-extended", {i_type(op_lui, 0, a0, 0x8000)}, {}, {{a0, min32}}},
        {"sra of -0x80000000 by 4", {r_type(fn_sra, 0, a1, a0, 4)}, {{a1, min32}}, {{a0, 0xFFFFFFFFF8000000}}},
        {"sra shifts all 64 bits, then keeps the low word",
         {r_type(fn_sra, 0, a1, a0, 4)},
         {{a1, 0x0000000180000000}},
         {{a0, 0x18000000}}},
        {"srav takes its amount mod 32",
         {r_type(fn_srav, a2, a1, a0)},
         {{a1, min32}, {a2, 36}},
         {{a0, 0xFFFFFFFFF8000000}}},
        {"srl of a negative word", {r_type(fn_srl, 0, a1, a0, 4)}, {{a1, min32}}, {{a0, 0x08000000}}},
        {"sll wraps into the sign", {r_type(fn_sll, 0, a1, a0, 1)}, {{a1, 0x40000000}}, {{a0, min32}}},
        {"dsra32", {r_type(fn_dsra32, 0, a1, a0, 4)}, {{a1, 0x8000000000000000}}, {{a0, 0xFFFFFFFFF8000000}}},
        {"dsrlv takes its amount mod 64",
         {r_type(fn_dsrlv, a2, a1, a0)},
         {{a1, 0x8000000000000000}, {a2, 67}},
         {{a0, 0x1000000000000000}}},
        {"sltiu 0xFFFF against 0", {i_type(op_sltiu, a1, a0, 0xFFFF)}, {{a1, 0}}, {{a0, 1}}},
        {"sltiu 0xFFFF against -2", {i_type(op_sltiu, a1, a0, 0xFFFF)}, {{a1, ~uint64_t{1}}}, {{a0, 1}}},
        {"sltiu 0xFFFF against -1", {i_type(op_sltiu, a1, a0, 0xFFFF)}, {{a1, ~uint64_t{0}}}, {{a0, 0}}},
        {"slt is signed", {r_type(fn_slt, a1, a2, a0)}, {{a1, ~uint64_t{0}}, {a2, 1}}, {{a0, 1}}},
        {"sltu is unsigned", {r_type(fn_sltu, a1, a2, a0)}, {{a1, ~uint64_t{0}}, {a2, 1}}, {{a0, 0}}},
        {"addu wraps and sign-extends", {r_type(fn_addu, a1, a2, a0)}, {{a1, 0x7FFFFFFF}, {a2, 1}}, {{a0, min32}}},
        {"subu through register 0 negates", {r_type(fn_subu, zero, a1, a0)}, {{a1, 1}}, {{a0, ~uint64_t{0}}}},
        {"daddiu keeps 64 bits", {i_type(op_daddiu, a1, a0, 0xFFFF)}, {{a1, 0x100000000}}, {{a0, 0xFFFFFFFF}}},
        {"nor", {r_type(fn_nor, a1, a2, a0)}, {{a1, 0xF0}, {a2, 0x0F}}, {{a0, ~uint64_t{0xFF}}}},
        {"andi zero-extends its immediate", {i_type(op_andi, a1, a0, 0x8001)}, {{a1, ~uint64_t{0}}}, {{a0, 0x8001}}},
        {"register 0 as output keeps 0",
         {i_type(op_addiu, a1, zero, 5), r_type(fn_addu, a1, a1, a0)},
         {{a1, 3}},
         {{zero, 0}, {a0, 6}}},
        {"ori and mflo into register 0 change nothing",
         {0x3660E7F3 /* ori zero, s3, 0xE7F3 */, r_type(fn_mult, a1, a1, 0), r_type(fn_mflo, 0, 0, zero),
          r_type(fn_or, zero, zero, a0)},
         {{s3, 5}, {a1, 3}},
         {{zero, 0}, {a0, 0}, {s3, 5}}},
        {"sltiu of register 0 against a negative immediate is unsigned", {0x2C0D83B8}, {}, {{t5, 1}}},
    };
    for (const RegisterCase& c : cases) {
        reset();
        // Registers are set after reset(), which would otherwise wipe them, and before run_both(),
        // which takes the current context as the start of both runs.
        for (const auto& [n, value] : c.registers) {
            reg(ctx, n) = value;
        }
        const Runs runs = run_both(c.body);
        ASSERT_TRUE(runs.ran) << c.name;
        expect_registers(runs, c);
    }
}

// Division by zero and the lowest integer divided by -1 are the cases to watch: MIPS defines no
// trap for them, while a plain host division on x86 raises a signal that would end the whole test
// program.
TEST_F(LiveDataTest, MultiplyAndDivideGiveTheConsolesHiAndLoWithoutASignal) {
    const uint64_t int64_min = 0x8000000000000000;
    const uint64_t minus_one = ~uint64_t{0};
    // rs is the dividend or first factor and rt the divisor or second factor. For a division LO
    // receives the quotient and HI the remainder; for a multiplication they receive the low and
    // high halves of the product.
    struct Case {
        const char* name;
        uint32_t funct;
        uint64_t rs;
        uint64_t rt;
        uint64_t lo;
        uint64_t hi;
    };
    // Dividing by zero leaves the dividend in HI, and in LO -1, or 1 for a negative signed
    // dividend. The word forms sign-extend both halves: 0xFFFFFFFF squared is 0xFFFFFFFE00000001,
    // so HI is expected as 0xFFFFFFFFFFFFFFFE. mult of 0x100000003 by -1 sees just the low word 3
    // and gives -3.
    const Case cases[] = {
        {"ddiv INT64_MIN by -1", fn_ddiv, int64_min, minus_one, int64_min, 0},
        {"div -5 by 0", fn_div, sign_extend(static_cast<uint32_t>(-5)), 0, 1, sign_extend(static_cast<uint32_t>(-5))},
        {"div 5 by 0", fn_div, 5, 0, minus_one, 5},
        {"divu 5 by 0", fn_divu, 5, 0, minus_one, 5},
        {"ddiv 5 by 0", fn_ddiv, 5, 0, minus_one, 5},
        {"ddivu 5 by 0", fn_ddivu, 5, 0, minus_one, 5},
        {"div INT32_MIN by -1", fn_div, 0xFFFFFFFF80000000, minus_one, 0xFFFFFFFF80000000, 0},
        {"div -7 by 2", fn_div, sign_extend(static_cast<uint32_t>(-7)), 2, sign_extend(static_cast<uint32_t>(-3)),
         minus_one},
        {"divu takes the low words unsigned", fn_divu, 0xFFFFFFFFFFFFFFFE, 2, 0x7FFFFFFF, 0},
        {"ddivu", fn_ddivu, minus_one, 16, 0x0FFFFFFFFFFFFFFF, 15},
        {"mult 0x7FFFFFFF by 2", fn_mult, 0x7FFFFFFF, 2, sign_extend(static_cast<uint32_t>(-2)), 0},
        {"mult uses only the low words", fn_mult, 0x100000003, 0xFFFFFFFFFFFFFFFF,
         sign_extend(static_cast<uint32_t>(-3)), minus_one},
        {"multu 0xFFFFFFFF squared", fn_multu, 0xFFFFFFFF, 0xFFFFFFFF, 1, sign_extend(0xFFFFFFFE)},
        {"dmult -1 by 3", fn_dmult, minus_one, 3, sign_extend(static_cast<uint32_t>(-3)), minus_one},
        {"dmultu all-ones squared", fn_dmultu, minus_one, minus_one, 1, ~uint64_t{1}},
    };
    for (const Case& c : cases) {
        reset();
        ctx.r5 = c.rs;
        ctx.r6 = c.rt;
        const RegisterCase expected{c.name, {}, {}, {{a0, c.lo}, {a3, c.hi}}};
        // HI and LO are not compared directly. mflo and mfhi move them into a0 and a3, which lets
        // expect_registers() check them like any other result and tests the two moves along the
        // way.
        const Runs runs = run_both({r_type(c.funct, a1, a2, 0), r_type(fn_mflo, 0, 0, a0), r_type(fn_mfhi, 0, 0, a3)});
        ASSERT_TRUE(runs.ran) << c.name;
        expect_registers(runs, expected);
    }
}

// The value of `bytes` console bytes from data_address + offset after fill_pattern.
uint64_t big_endian_at(uint32_t offset, unsigned bytes) {
    uint64_t value = 0;
    // The value is computed from the pattern's formula and not read back from memory, so an error
    // in the memory helpers cannot hide. The first byte ends up most significant: offset 1 with 2
    // bytes goes from 0x92 to 0x92A3.
    for (unsigned i = 0; i < bytes; ++i) {
        value = (value << 8) | static_cast<uint8_t>(0x81 + 0x11 * (offset + i));
    }
    return value;
}

// Writes host memory directly instead of through console_byte(), so the byte layout itself is
// under test. Console words lie in host order, which puts the byte at console offset n at host
// offset n ^ 3 and a halfword at n ^ 2: console byte 1 is host byte 2, and console halfword 2
// starts at host byte 0.
TEST_F(LiveDataTest, LoadsReadConsoleBytesAtTheirSwizzledHostOffsets) {
    reset();
    rdram[2] = 0xAB;  // host offset 2 holds the console byte at 0x80000001
    rdram[0] = 0x34;  // host offsets 0 and 1 hold the halfword at 0x80000002
    rdram[1] = 0x12;
    // The base is the start of console memory, outside the data area that run_both() saves and
    // restores. That works because the body has loads and no stores, so the interpreter finds the
    // same bytes.
    ctx.r5 = sign_extend(0x80000000);
    const RegisterCase c{"byte and halfword", {}, {}, {{a0, 0xAB}, {a2, 0x1234}, {a3, sign_extend(0xFFFFFFAB)}}};
    const Runs runs = run_both({i_type(op_lbu, a1, a0, 1), i_type(op_lhu, a1, a2, 2), i_type(op_lb, a1, a3, 1)});
    ASSERT_TRUE(runs.ran);
    expect_registers(runs, c);
}

// A left/right pair reads a value of any alignment: the left instruction takes the address of the
// first byte, the right one that of the last, which is 7 further for a doubleword and 3 for a
// word.
TEST_F(LiveDataTest, UnalignedLoadPairsAssembleTheValueAtEveryOffset) {
    for (uint32_t offset = 0; offset < 8; ++offset) {
        reset();
        fill_pattern();
        ctx.r5 = sign_extend(data_address + offset);
        // Both targets start out with a filler that differs from the pattern, so a byte that
        // neither half of the pair loads shows up in the result.
        ctx.r4 = 0x5555555555555555;
        ctx.r6 = 0x5555555555555555;
        std::vector<uint32_t> body = {i_type(op_ldl, a1, a2, 0), i_type(op_ldr, a1, a2, 7)};
        std::vector<std::pair<unsigned, uint64_t>> expected = {{a2, big_endian_at(offset, 8)}};
        // Offsets 0 to 3 already cover the four alignments of a word. The loaded bytes there begin
        // with 0x81 to 0xB4, so the result is negative and must come out sign-extended: offset 0
        // expects 0xFFFFFFFF8192A3B4.
        if (offset < 4) {
            body.push_back(i_type(op_lwl, a1, a0, 0));
            body.push_back(i_type(op_lwr, a1, a0, 3));
            expected.emplace_back(a0, sign_extend(static_cast<uint32_t>(big_endian_at(offset, 4))));
        }
        const Runs runs = run_both(body);
        ASSERT_TRUE(runs.ran) << offset;
        expect_registers(runs, {fmt::format("offset {}", offset), {}, {}, expected});
    }
}

// Uses one half of a pair alone, which must merge with the old register. lwl at offset 2 puts
// bytes 0xA3 0xB4 over the upper half of the low word and sign-extends, giving 0xFFFFFFFFA3B47788.
// lwr at offset 1 replaces the low two bytes and leaves the other six, giving 0x1122334455668192;
// at offset 3 it loads the whole word and sign-extends as lw does.
TEST_F(LiveDataTest, PartialUnalignedLoadsMergeIntoTheRegister) {
    const uint64_t old = 0x1122334455667788;
    const uint32_t aligned = data_address;
    const RegisterCase cases[] = {
        {"lone lwr at offset 3 loads the whole word sign-extended",
         {i_type(op_lwr, a1, a0, 3)},
         {},
         {{a0, sign_extend(static_cast<uint32_t>(big_endian_at(0, 4)))}}},
        {"lwr at offset 1 keeps the upper bytes",
         {i_type(op_lwr, a1, a0, 1)},
         {},
         {{a0, 0x1122334455660000 | big_endian_at(0, 2)}}},
        {"lwl at offset 2 sign-extends its merged word",
         {i_type(op_lwl, a1, a0, 2)},
         {},
         {{a0, sign_extend(static_cast<uint32_t>(big_endian_at(2, 2) << 16) | 0x7788)}}},
        {"ldl at offset 5", {i_type(op_ldl, a1, a0, 5)}, {}, {{a0, (big_endian_at(5, 3) << 40) | 0x0000004455667788}}},
        {"ldr at offset 2", {i_type(op_ldr, a1, a0, 2)}, {}, {{a0, 0x1122334455000000 | big_endian_at(0, 3)}}},
    };
    for (const RegisterCase& c : cases) {
        reset();
        fill_pattern();
        // a1 is the aligned base, and the instruction's immediate supplies the misalignment. a0
        // holds the old value, whose eight bytes all differ, so each kept byte can be told apart
        // in the merged result.
        ctx.r5 = sign_extend(aligned);
        ctx.r4 = old;
        const Runs runs = run_both(c.body);
        ASSERT_TRUE(runs.ran) << c.name;
        expect_registers(runs, c);
    }
}

TEST_F(LiveDataTest, UnalignedStorePairsWriteTheValueAndNothingElseAtEveryOffset) {
    const uint64_t value = 0xF1E2D3C4B5A69788;
    for (bool wide : {false, true}) {
        for (uint32_t offset = 0; offset < (wide ? 8u : 4u); ++offset) {
            reset();
            // Fills the surroundings with a byte that does not occur in the stored value, so that
            // a store reaching too far on either side changes something visible.
            for (uint32_t i = 0; i < 32; ++i) {
                console_byte(data_address + i) = 0xEE;
            }
            // The store starts at least 8 bytes into the filled area. The farthest one, a
            // doubleword at offset 7, covers bytes 15 to 22, so filler remains on both sides at
            // every offset.
            ctx.r5 = sign_extend(data_address + 8 + offset);
            ctx.r4 = value;
            const unsigned size = wide ? 8 : 4;
            const std::vector<uint32_t> body =
                wide ? std::vector<uint32_t>{i_type(op_sdl, a1, a0, 0), i_type(op_sdr, a1, a0, 7)}
                     : std::vector<uint32_t>{i_type(op_swl, a1, a0, 0), i_type(op_swr, a1, a0, 3)};
            const Runs runs = run_both(body);
            ASSERT_TRUE(runs.ran);
            // The comparison spans the whole data area: the filler in the first 32 bytes, zeros
            // from reset() beyond them, and the stored value in between.
            std::vector<uint8_t> expected(live_code::data_size, 0);
            for (uint32_t i = 0; i < 32; ++i) {
                expected[i] = 0xEE;
            }
            for (unsigned i = 0; i < size; ++i) {
                // Picks the value's bytes from most to least significant within the store's size.
                // For the word pair the shifts run 24, 16, 8, 0, so the low word's 0xB5 0xA6 0x97
                // 0x88 are expected and the register's upper half plays no part.
                expected[8 + offset + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
            }
            EXPECT_EQ(runs.live_data, expected) << (wide ? "sdl/sdr" : "swl/swr") << " offset " << offset;
            EXPECT_EQ(runs.interpreted_data, expected) << (wide ? "sdl/sdr" : "swl/swr") << " offset " << offset;
        }
    }
}

// A left store writes the value's leading bytes from the address up to the end of the aligned
// unit; a right store writes its trailing bytes from the start of the unit up to the address. swl
// at offset 1 thus puts 0xB5 0xA6 0x97 into bytes 1 to 3, and swr at offset 2 puts 0xA6 0x97 0x88
// into bytes 0 to 2.
TEST_F(LiveDataTest, PartialUnalignedStoresWriteTheirPartOnly) {
    struct Case {
        const char* name;
        uint32_t word;
        std::vector<uint8_t> first_bytes;  // the data area's first 8 bytes afterwards
    };
    const Case cases[] = {
        {"swl at offset 1", i_type(op_swl, a1, a0, 1), {0xEE, 0xB5, 0xA6, 0x97, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"swr at offset 2", i_type(op_swr, a1, a0, 2), {0xA6, 0x97, 0x88, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"sdl at offset 6", i_type(op_sdl, a1, a0, 6), {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xF1, 0xE2}},
        {"sdr at offset 1", i_type(op_sdr, a1, a0, 1), {0x97, 0x88, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        reset();
        for (uint32_t i = 0; i < 8; ++i) {
            console_byte(data_address + i) = 0xEE;
        }
        ctx.r5 = sign_extend(data_address);
        ctx.r4 = 0xF1E2D3C4B5A69788;
        const Runs runs = run_both({c.word});
        ASSERT_TRUE(runs.ran) << c.name;
        // Eight bytes are enough here, as they form the aligned doubleword that the instruction
        // addresses.
        EXPECT_EQ(std::vector<uint8_t>(runs.live_data.begin(), runs.live_data.begin() + 8), c.first_bytes) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(runs.interpreted_data.begin(), runs.interpreted_data.begin() + 8), c.first_bytes)
            << c.name;
    }
}

TEST_F(LiveDataTest, AlignedStoresWriteConsoleByteOrder) {
    reset();
    ctx.r5 = sign_extend(data_address);
    ctx.r4 = 0x0102030405060708;
    const Runs runs = run_both(
        {i_type(op_sd, a1, a0, 0), i_type(op_sw, a1, a0, 8), i_type(op_sh, a1, a0, 14), i_type(op_sb, a1, a0, 17)});
    ASSERT_TRUE(runs.ran);
    // The gaps between the stores are part of the check. Bytes 12, 13 and 16 must still hold the
    // zeros of reset(), so an sh or sb that writes a full word, or lands at the wrong swizzled
    // offset, is noticed.
    const std::vector<uint8_t> expected_start = {1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 0, 0, 7, 8, 0, 8};
    for (const auto* data : {&runs.live_data, &runs.interpreted_data}) {
        EXPECT_EQ(std::vector<uint8_t>(data->begin(), data->begin() + expected_start.size()), expected_start);
    }
}

// Copies the bits, as a cast would convert the number. Assigning the result to a register's u64
// places the single in the low word and zeros the upper word.
uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST_F(LiveDataTest, FloatConversionsRoundAsTheirInstructionAndTheRoundingModeSay) {
    struct Case {
        const char* name;
        float input;
        uint32_t funct;
        uint32_t mode;  // written with ctc1 first
        int32_t expected;
        int32_t console;  // round.w: the system rounds halfway cases away from zero, the console to even
    };
    // The mode codes are 0 nearest, 1 toward zero, 2 upward and 3 downward. cvt.w follows the
    // mode, so 2.5 becomes 2, 3 or 2 under 0, 2 and 3, while round, trunc, ceil and floor bring
    // their own direction. The two last columns differ just for the halfway cases of round.w.s.
    const Case cases[] = {
        {"round.w.s 2.5", 2.5f, f_round_w, 0, 3, 2},      {"round.w.s -2.5", -2.5f, f_round_w, 0, -3, -2},
        {"round.w.s 2.4", 2.4f, f_round_w, 0, 2, 2},      {"cvt.w.s 2.5 to nearest", 2.5f, f_cvt_w, 0, 2, 2},
        {"cvt.w.s 2.5 upward", 2.5f, f_cvt_w, 2, 3, 3},   {"cvt.w.s -2.5 toward zero", -2.5f, f_cvt_w, 1, -2, -2},
        {"cvt.w.s 2.5 downward", 2.5f, f_cvt_w, 3, 2, 2}, {"trunc.w.s -2.7", -2.7f, f_trunc_w, 2, -2, -2},
        {"ceil.w.s -2.7", -2.7f, f_ceil_w, 0, -2, -2},    {"floor.w.s -2.2", -2.2f, f_floor_w, 0, -3, -3},
    };
    for (const Case& c : cases) {
        reset();
        ctx.f2.u64 = bits_of(c.input);
        ctx.r5 = c.mode;
        // In order: load the mode into a1, write it to control register 31 with ctc1, convert f2
        // into f4, read the control register back into a2 with cfc1, and move the converted word
        // to a0. The ctc1 must precede the conversion for the mode to apply to it.
        const Runs runs = run_both({i_type(op_ori, zero, a1, static_cast<uint16_t>(c.mode)), cop1_move(6, a1, 31),
                                    cop1(fmt_s, c.funct, 4, 2), cop1_move(2, a2, 31), cop1_move(0, a0, 4)});
        ASSERT_TRUE(runs.ran) << c.name;
        EXPECT_EQ(runs.live.r4, sign_extend(static_cast<uint32_t>(c.expected))) << c.name;
        EXPECT_EQ(runs.live.r6, c.mode) << c.name << ": cfc1 reads the mode back";
        EXPECT_EQ(runs.interpreted.r6, c.mode) << c.name;
        EXPECT_EQ(runs.interpreted.r4, sign_extend(static_cast<uint32_t>(c.console))) << c.name;
    }
    // The last case leaves a different risk than its result: ctc1 has set the host's mode during
    // the loop, and this confirms that the guards in run_both() put it back for the code that
    // follows.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(LiveDataTest, DoublewordConversionsRoundAsTheirWordForms) {
    struct Case {
        const char* name;
        uint32_t fmt;
        double input;
        uint32_t funct;
        int64_t expected;
    };
    // Larger than any 32-bit integer, so a conversion that went through a word would lose the
    // value. The fraction 0.75 is exact in a double and is no halfway case, so both sides round
    // alike and one expected column suffices: up to 8589934593, or down to 8589934592 for trunc.
    const double beyond_a_word = 8589934592.75;  // 2^33 + 0.75
    const Case cases[] = {
        {"trunc.l.d", fmt_d, beyond_a_word, f_trunc_l, 8589934592},
        {"ceil.l.d", fmt_d, beyond_a_word, f_ceil_l, 8589934593},
        {"floor.l.d", fmt_d, -beyond_a_word, f_floor_l, -8589934593},
        {"round.l.d", fmt_d, beyond_a_word, f_round_l, 8589934593},
        {"trunc.l.s", fmt_s, -2.75, f_trunc_l, -2},
        {"ceil.l.s", fmt_s, -2.75, f_ceil_l, -2},
        {"floor.l.s", fmt_s, -2.25, f_floor_l, -3},
        {"round.l.s", fmt_s, -2.75, f_round_l, -3},
    };
    for (const Case& c : cases) {
        reset();
        if (c.fmt == fmt_d) {
            ctx.f2.d = c.input;
        } else {
            ctx.f2.u64 = bits_of(static_cast<float>(c.input));
        }
        // The destination starts with a nonzero filler so that a result written to just one half
        // of the register is caught. This matters most for small results such as -2, whose upper
        // word must become all ones.
        ctx.f4.u64 = 0x5555555555555555;
        const Runs runs = run_both({cop1(c.fmt, c.funct, 4, 2)});
        ASSERT_TRUE(runs.ran) << c.name;
        EXPECT_EQ(runs.live.f4.u64, static_cast<uint64_t>(c.expected)) << c.name;
        EXPECT_EQ(runs.interpreted.f4.u64, static_cast<uint64_t>(c.expected)) << c.name;
    }
}

// mov.s copies the single, the low word of the slot, in both register modes; the rest of the
// destination's slot (with the FR bit clear, the odd register above it) stays.
TEST_F(LiveDataTest, MovSCopiesTheSingleAndKeepsTheRestOfTheSlot) {
    for (bool fr : {true, false}) {
        reset();
        set_fr_mode(ctx, fr);
        // f7 carries 1.5 in its low word and f2 carries 2.0, each under its own marker in the
        // upper word. A copy of the whole slot would bring 0x11111111 into f2, and a copy that
        // clears the rest would leave zeros there.
        ctx.f7.u64 = 0x111111113FC00000;
        ctx.f2.u64 = 0x2222222240000000;
        const Runs runs = run_both({0x46003886 /* mov.s f2, f7 */});
        ASSERT_TRUE(runs.ran);
        EXPECT_EQ(runs.live.f2.u64, 0x222222223FC00000u) << "FR " << fr;
        EXPECT_EQ(runs.interpreted.f2.u64, 0x222222223FC00000u) << "FR " << fr;
    }
}

// With the FR bit clear, word loads and moves treat an odd register as the upper half of the even
// one below it, while single arithmetic here reads the odd register's own slot. The test keeps
// different values in the two places so that mixing them up changes a result.
TEST_F(LiveDataTest, WordViewsOfOddRegistersFollowTheFloatRegisterMode) {
    reset();
    set_fr_mode(ctx, false);
    ctx.r5 = sign_extend(data_address);
    const uint32_t one_and_half = bits_of(1.5f);
    for (int i = 0; i < 4; ++i) {
        console_byte(data_address + i) = static_cast<uint8_t>(one_and_half >> (24 - 8 * i));
    }
    // The upper word 1 is to be replaced by the load and the lower word 2 is to stay. f3's slot
    // holds 2.0 under a marker and must not change: add.s gives 2.25 from it, where reading the
    // loaded 1.5 instead would give 1.75.
    ctx.f2.u64 = 0x0000000100000002;
    ctx.f3.u64 = (uint64_t{0xAAAAAAAA} << 32) | bits_of(2.0f);
    ctx.f4.u64 = bits_of(0.25f);
    const Runs runs = run_both({
        i_type(op_lwc1, a1, 3, 0),    // lwc1 f3: the upper half of f2
        cop1(fmt_s, f_add, 6, 3, 4),  // add.s f6, f3, f4: f3's own slot, 2.0 + 0.25
        cop1_move(0, a0, 3),          // mfc1 a0, f3: the word view again
        cop1_move(1, a2, 2),          // dmfc1 a2, f2
    });
    ASSERT_TRUE(runs.ran);
    for (const recomp_context* result : {&runs.live, &runs.interpreted}) {
        EXPECT_EQ(result->f2.u64, (uint64_t{one_and_half} << 32) | 2);
        EXPECT_EQ(result->f3.u64, (uint64_t{0xAAAAAAAA} << 32) | bits_of(2.0f));
        EXPECT_EQ(static_cast<uint32_t>(result->f6.u64), bits_of(2.25f));
        EXPECT_EQ(result->r4, one_and_half);  // a positive word: sign extension adds nothing
        EXPECT_EQ(result->r6, (uint64_t{one_and_half} << 32) | 2);
    }
}

// The moves are chained: mfc1 and dmfc1 read f7 into a0 and a1, then mtc1 and dmtc1 write a1 to f9
// and f10. The low word 0xF0000000 is negative, so mfc1 must fill the upper half with ones, and a1
// must hold all 64 bits before the last two moves use it.
TEST_F(LiveDataTest, WordMovesSignExtendAndDoublewordMovesCopy) {
    reset();
    set_fr_mode(ctx, true);
    ctx.f7.u64 = 0x12345678F0000000;
    const Runs runs = run_both({cop1_move(0, a0, 7), cop1_move(1, a1, 7), cop1_move(4, a1, 9), cop1_move(5, a1, 10)});
    ASSERT_TRUE(runs.ran);
    for (const recomp_context* result : {&runs.live, &runs.interpreted}) {
        EXPECT_EQ(result->r4, 0xFFFFFFFFF0000000);
        EXPECT_EQ(result->r5, 0x12345678F0000000);
        EXPECT_EQ(result->f9.u64, 0x00000000F0000000);  // mtc1 writes the low word only
        EXPECT_EQ(result->f10.u64, 0x12345678F0000000);
    }
}

TEST_F(LiveDataTest, FloatArithmeticStaysInItsPrecision) {
    reset();
    set_fr_mode(ctx, true);
    // 2^24 is where singles stop holding every integer: 2^24 + 1 lies halfway between two of them
    // and rounds to the even one, 2^24. An addition carried out in double and left unrounded would
    // give 16777217.
    ctx.f2.u64 = bits_of(16777216.0f);
    ctx.f4.u64 = bits_of(1.0f);
    ctx.f6.d = 2.0;
    ctx.f8.d = -1.0;
    const Runs runs = run_both({cop1(fmt_s, f_add, 10, 2, 4), cop1(fmt_d, f_sqrt, 12, 6), cop1(fmt_d, f_abs, 14, 8),
                                cop1(fmt_s, f_neg, 16, 4), cop1(fmt_s, f_cvt_d, 18, 4), cop1(fmt_d, f_div, 20, 6, 8),
                                cop1(fmt_d, f_cvt_s, 22, 6)});
    ASSERT_TRUE(runs.ran);
    // Results in single precision are compared by their low word, since the upper word of the slot
    // is not part of what these instructions are checked for. Doubles are compared exactly,
    // including the square root, which IEEE arithmetic rounds correctly.
    for (const recomp_context* result : {&runs.live, &runs.interpreted}) {
        EXPECT_EQ(static_cast<uint32_t>(result->f10.u64), bits_of(16777216.0f));  // 2^24 + 1 rounds back in single
        EXPECT_EQ(result->f12.d, std::sqrt(2.0));
        EXPECT_EQ(result->f14.d, 1.0);
        EXPECT_EQ(static_cast<uint32_t>(result->f16.u64), bits_of(-1.0f));
        EXPECT_EQ(result->f18.d, 1.0);
        EXPECT_EQ(result->f20.d, -2.0);
        EXPECT_EQ(static_cast<uint32_t>(result->f22.u64), bits_of(2.0f));
    }
}

// The generator's own operations, without translation.
class LiveGeneratorOperationTest : public live_code::LiveCodeTest {
protected:
    // One function of the operations; false when the generator is errored.
    bool run_operations(const std::function<void(LiveGenerator&)>& emit) {
        // Drives the generator by hand in the order translation would need: start a function, emit
        // the operations, emit the return, end the function, then finish. The result runs on the
        // fixture's registers and memory without a second run in the interpreter, so tests compare
        // with known values.
        LiveGenerator generator(1, inputs);
        generator.emit_function_start("func", 0);
        emit(generator);
        generator.emit_return(Zentrock::Context{}, 0);
        generator.emit_function_end();
        // An errored generator ends the attempt before any code is run, and the registers and
        // memory stay as the test set them.
        if (generator.is_errored()) {
            return false;
        }
        output = generator.finish();
        if (!output.good) {
            return false;
        }
        output.functions[0](rdram, &ctx);
        return true;
    }

    // Kept in the fixture so that a test can still inspect the code after the run, such as its
    // size. A later run_operations() that reaches finish() replaces it, so a value needed for
    // comparison has to be copied out first.
    LiveGeneratorOutput output;
};

// The float condition, read into a general register through a move the generator accepts.
const UnaryOp condition_to_rd{UnaryOpType::None, Operand::Rd, Operand::Cop1cs, false, false};

// Runs the three comparisons in both precisions. The result wanted for an unordered pair is 1 for
// all of them, including equality, which is the opposite of what the C++ operators give for NaN.
TEST_F(LiveGeneratorOperationTest, FloatComparesWriteOneWhenAnOperandIsNaN) {
    const BinaryOpType compares[] = {BinaryOpType::EqualFloat,  BinaryOpType::LessFloat,  BinaryOpType::LessEqFloat,
                                     BinaryOpType::EqualDouble, BinaryOpType::LessDouble, BinaryOpType::LessEqDouble};
    struct Operands {
        double a;
        double b;
        bool expected[3];  // equal, less, less or equal
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Operands operand_sets[] = {{nan, 1.0, {true, true, true}},
                                     {1.0, nan, {true, true, true}},
                                     {1.0, 2.0, {false, true, true}},
                                     {2.0, 2.0, {true, false, true}},
                                     {3.0, 2.0, {false, false, false}}};
    // The first three comparisons take singles and the last three doubles, in the same order, so i
    // % 3 selects the expected column: i = 4 is the double "less" and uses column 1. Reordering
    // `compares` would break both this and the test for i >= 3.
    for (int i = 0; i < 6; ++i) {
        const bool is_double = i >= 3;
        for (const Operands& values : operand_sets) {
            if (is_double) {
                ctx.f2.d = values.a;
                ctx.f4.d = values.b;
            } else {
                ctx.f2.u64 = bits_of(static_cast<float>(values.a));
                ctx.f4.u64 = bits_of(static_cast<float>(values.b));
            }
            // Neither 0 nor 1, so a condition that is not moved into r4 fails the check in both
            // directions.
            ctx.r4 = 7;
            InstructionContext fields;
            fields.fs = 2;
            fields.ft = 4;
            fields.rd = 4;
            const Operand a = is_double ? Operand::FsDouble : Operand::Fs;
            const Operand b = is_double ? Operand::FtDouble : Operand::Ft;
            const BinaryOp compare{
                compares[i], Operand::Cop1cs, {{UnaryOpType::None, UnaryOpType::None}, {a, b}}, true, false};
            // The comparison and the move that reads its condition go into one function, in this
            // order, since the result of the comparison is visible to the test through r4 alone.
            ASSERT_TRUE(run_operations([&](LiveGenerator& g) {
                g.emit_binary_op(compare, fields);
                g.emit_unary_op(condition_to_rd, fields);
            }));
            EXPECT_EQ(ctx.r4, values.expected[i % 3] ? 1u : 0u)
                << "compare " << i << " of " << values.a << " and " << values.b;
        }
    }
}

TEST_F(LiveGeneratorOperationTest, AnOutputOfRegisterZeroEmitsNoCode) {
    const BinaryOp addu{BinaryOpType::Add32,
                        Operand::Rd,
                        {{UnaryOpType::None, UnaryOpType::None}, {Operand::Rs, Operand::Rt}},
                        false,
                        false};
    const UnaryOp lui{UnaryOpType::Lui, Operand::Rt, Operand::ImmU16, false, false};
    // An empty function gives the size of the fixed start and return code. Matching it afterwards
    // shows that the two operations added no bytes, which is stricter than finding r0 unchanged.
    ASSERT_TRUE(run_operations([](LiveGenerator&) {}));
    const std::size_t empty_size = output.code_size();
    InstructionContext to_zero;
    // Both output fields name register 0 because the operations write different ones: addu writes
    // rd and lui writes rt. The inputs are ordinary, so the output register is the sole reason to
    // drop the operations.
    to_zero.rs = 4;
    to_zero.rt = 0;
    to_zero.rd = 0;
    to_zero.imm16 = 0x1234;
    ASSERT_TRUE(run_operations([&](LiveGenerator& g) {
        g.emit_binary_op(addu, to_zero);
        g.emit_unary_op(lui, to_zero);
    }));
    EXPECT_EQ(output.code_size(), empty_size);
    EXPECT_EQ(ctx.r0, 0u);
}

// The address is split over two instructions, and the low half is added as a signed number. For
// 0x80609010 the low half 0x9010 counts as -0x6FF0, so the high half must be 0x8061: 0x80610000 -
// 0x6FF0 = 0x80609010. Using 0x8060 would land 0x10000 too low.
TEST_F(LiveGeneratorOperationTest, RelocatedImmediatesRebuildTheSectionsLoadAddress) {
    const int32_t local[2] = {static_cast<int32_t>(0x80500000), static_cast<int32_t>(0x80600000)};
    const int32_t reference[2] = {static_cast<int32_t>(0x80700000), static_cast<int32_t>(0x80000000)};
    // The inputs hold pointers to these local arrays, which live until the test ends and so
    // outlast every run in it. gtest builds a new fixture for each test, so the pointers do not
    // reach another one.
    inputs.local_section_addresses = local;
    inputs.reference_section_addresses = reference;
    const UnaryOp lui{UnaryOpType::Lui, Operand::Rt, Operand::ImmU16, false, false};
    const BinaryOp addiu{BinaryOpType::Add32,
                         Operand::Rt,
                         {{UnaryOpType::None, UnaryOpType::None}, {Operand::Rs, Operand::ImmS16}},
                         false,
                         false};
    const BinaryOp lw{BinaryOpType::LW,
                      Operand::Rt,
                      {{UnaryOpType::None, UnaryOpType::None}, {Operand::Rs, Operand::ImmS16}},
                      false,
                      false};
    const StoreOp sw{StoreOpType::SW, Operand::Rt};
    struct Case {
        const char* name;
        bool tagged;
        uint16_t section;
        uint32_t offset;
        uint32_t address;
    };
    // `tagged` selects the table of reference sections over that of local ones, and `section` is
    // the index into it. The two tables differ at both indexes, so picking the wrong table or
    // entry gives another address.
    const Case cases[] = {
        {"local section, low half negative", false, 1, 0x9010, 0x80609010},
        {"local section, no offset", false, 0, 0, 0x80500000},
        {"reference section", true, 0, 0x7FFC, 0x80707FFC},
        {"reference section 1", true, 1, 0x00100020, 0x80100020},
    };
    for (const Case& c : cases) {
        InstructionContext hi16;
        hi16.rt = 4;
        hi16.imm16 = 0xDEAD;  // replaced by the relocation
        // 5 is the ELF number of the MIPS high-half relocation, and 6, used below, that of the low
        // half.
        hi16.reloc_type = 5;
        hi16.reloc_tag_as_reference = c.tagged;
        hi16.reloc_section_index = c.section;
        hi16.reloc_target_section_offset = c.offset;
        // Both halves must name the same section, offset and tag, so the low half starts as a copy
        // of the high one. It then adds to r4, the register the lui writes, and the three users
        // differ just in rt.
        InstructionContext lo16 = hi16;
        lo16.reloc_type = 6;
        lo16.rs = 4;
        InstructionContext load = lo16;
        load.rt = 6;
        InstructionContext add = lo16;
        add.rt = 5;
        InstructionContext store = lo16;
        store.rt = 7;
        ctx.r7 = 0x11223344;
        // Puts a known word at the target for the load to find. Its top bit is set, so the load is
        // also checked for sign extension.
        recomp::store_u32(rdram, c.address, 0xCAFEF00D);
        // The lui comes first because the others build on r4. The load precedes the store, which
        // overwrites the same word: the test then finds the old word in r6 and the word from r7 in
        // memory.
        ASSERT_TRUE(run_operations([&](LiveGenerator& g) {
            g.emit_unary_op(lui, hi16);
            g.emit_binary_op(addiu, add);
            g.emit_binary_op(lw, load);
            g.emit_store_op(sw, store);
        })) << c.name;
        EXPECT_EQ(ctx.r5, sign_extend(c.address)) << c.name;
        EXPECT_EQ(ctx.r6, sign_extend(0xCAFEF00D)) << c.name;
        EXPECT_EQ(recomp::load_u32(rdram, c.address), 0x11223344u) << c.name;
    }
}

// Feeds the generator one unsupported form at a time. It has to report the error itself, because
// code that looks usable but does something else would go unnoticed until it ran.
TEST_F(LiveGeneratorOperationTest, FormsThatCannotBeGeneratedMarkTheGeneratorErrored) {
    const BinaryOperands registers{{UnaryOpType::None, UnaryOpType::None}, {Operand::Rs, Operand::Rt}};
    InstructionContext plain;
    plain.rd = 4;
    plain.rs = 5;
    plain.rt = 6;
    // The relocation codes are those of the MIPS ELF format: 5 for a high half, 6 for a low half
    // and 4 for a 26-bit jump target. Apart from them the fields are the ordinary ones, so in the
    // relocation cases the pairing with the operation is what gets refused.
    InstructionContext hi16 = plain;
    hi16.reloc_type = 5;
    InstructionContext lo16 = plain;
    lo16.reloc_type = 6;
    InstructionContext r26 = plain;
    r26.reloc_type = 4;
    struct Case {
        const char* name;
        std::function<void(LiveGenerator&)> emit;
    };
    // The rows fall into groups: a comparison with no code, operands that view half of a float
    // register where that is not supported, input conversions used in the wrong place, and
    // relocations on an operation they do not fit. The high half goes with lui of an immediate;
    // add, load and store of a signed immediate take the low half.
    const Case cases[] = {
        {"True",
         [&](LiveGenerator& g) {
             g.emit_binary_op({BinaryOpType::True, Operand::Rd, registers, false, false}, plain);
         }},
        {"high-word input",
         [&](LiveGenerator& g) {
             g.emit_binary_op({BinaryOpType::Add64,
                               Operand::Rd,
                               {{UnaryOpType::None, UnaryOpType::None}, {Operand::FsU32H, Operand::Rt}},
                               false,
                               false},
                              plain);
         }},
        {"high-word unary output",
         [&](LiveGenerator& g) {
             g.emit_unary_op({UnaryOpType::None, Operand::FdU32H, Operand::Rt, false, false}, plain);
         }},
        {"high-word stored value",
         [&](LiveGenerator& g) {
             g.emit_store_op({StoreOpType::SW, Operand::FtU32H}, plain);
         }},
        {"word view as a binary input",
         [&](LiveGenerator& g) {
             g.emit_binary_op({BinaryOpType::Add64,
                               Operand::Rd,
                               {{UnaryOpType::None, UnaryOpType::None}, {Operand::FsU32L, Operand::Rt}},
                               false,
                               false},
                              plain);
         }},
        {"word view as the output of a binary operation other than LW",
         [&](LiveGenerator& g) {
             g.emit_binary_op({BinaryOpType::Add64, Operand::FdU32L, registers, false, false}, plain);
         }},
        {"word views on both sides of a move",
         [&](LiveGenerator& g) {
             g.emit_unary_op({UnaryOpType::None, Operand::FdU32L, Operand::FsU32L, false, false}, plain);
         }},
        {"rejected first conversion",
         [&](LiveGenerator& g) {
             g.emit_binary_op({BinaryOpType::Add64,
                               Operand::Rd,
                               {{UnaryOpType::ToS32, UnaryOpType::None}, {Operand::Rs, Operand::Rt}},
                               false,
                               false},
                              plain);
         }},
        {"rejected second conversion",
         [&](LiveGenerator& g) {
             g.emit_binary_op({BinaryOpType::Add64,
                               Operand::Rd,
                               {{UnaryOpType::None, UnaryOpType::ToU32}, {Operand::Rs, Operand::Rt}},
                               false,
                               false},
                              plain);
         }},
        {"input conversion as a unary operation",
         [&](LiveGenerator& g) {
             g.emit_unary_op({UnaryOpType::Mask5, Operand::Rd, Operand::Rs, false, false}, plain);
         }},
        {"lui of a register",
         [&](LiveGenerator& g) {
             g.emit_unary_op({UnaryOpType::Lui, Operand::Rt, Operand::Rs, false, false}, plain);
         }},
        {"high half on a binary operation",
         [&](LiveGenerator& g) {
             g.emit_binary_op({BinaryOpType::Add32,
                               Operand::Rt,
                               {{UnaryOpType::None, UnaryOpType::None}, {Operand::Rs, Operand::ImmS16}},
                               false,
                               false},
                              hi16);
         }},
        {"high half on a move",
         [&](LiveGenerator& g) {
             g.emit_unary_op({UnaryOpType::None, Operand::Rt, Operand::ImmU16, false, false}, hi16);
         }},
        {"high half on a store",
         [&](LiveGenerator& g) {
             g.emit_store_op({StoreOpType::SW, Operand::Rt}, hi16);
         }},
        {"low half on lui",
         [&](LiveGenerator& g) {
             g.emit_unary_op({UnaryOpType::Lui, Operand::Rt, Operand::ImmU16, false, false}, lo16);
         }},
        {"low half on an or",
         [&](LiveGenerator& g) {
             g.emit_binary_op({BinaryOpType::Or64,
                               Operand::Rt,
                               {{UnaryOpType::None, UnaryOpType::None}, {Operand::Rs, Operand::ImmU16}},
                               false,
                               false},
                              lo16);
         }},
        {"low half on a register operand",
         [&](LiveGenerator& g) {
             g.emit_binary_op({BinaryOpType::Add32, Operand::Rd, registers, false, false}, lo16);
         }},
        {"jump relocation on a load",
         [&](LiveGenerator& g) {
             g.emit_binary_op({BinaryOpType::LW,
                               Operand::Rt,
                               {{UnaryOpType::None, UnaryOpType::None}, {Operand::Rs, Operand::ImmS16}},
                               false,
                               false},
                              r26);
         }},
    };
    for (const Case& c : cases) {
        // Each row gets its own generator, since an error left over from the previous row would
        // make this one pass without testing anything.
        LiveGenerator generator(1, inputs);
        generator.emit_function_start("func", 0);
        c.emit(generator);
        generator.emit_return(Zentrock::Context{}, 0);
        generator.emit_function_end();
        EXPECT_TRUE(generator.is_errored()) << c.name;
        // The function is closed normally and finish() is still called after the error. Its output
        // must be marked bad as well, because a caller such as run_both() looks at `good` and not
        // at is_errored().
        EXPECT_FALSE(generator.finish().good) << c.name;
    }
}

TEST(FloatHelpersTest, ConvertAsNamedAndGiveTheLowestIntegerOutOfRange) {
    // The rint helpers follow the host's current mode, and their calls sit in the table's
    // initialisers, so nearest has to be set before the table is built. Under it 2.5 goes to 2 and
    // 3.5 to 4, the even neighbours, while the round helpers take 0.5 to 1 and -1.5 to -2.
    RoundingModeGuard nearest;
    struct Case {
        const char* name;
        // Wide enough for both result sizes; a 32-bit result is widened with its sign, so it
        // compares equal to the 32-bit minimum in the table.
        int64_t result;
        int64_t expected;
    };
    const double huge = 1e30;
    // Out-of-range input and NaN give the lowest integer of the result's width. Two rows test the
    // edges from inside: -2147483648.0 is a valid value that happens to equal that result, and
    // 2147483647.9 is above the largest word but floors to it, so the range has to be judged after
    // rounding.
    const Case cases[] = {
        {"ceil_s_to_w", Zentrock::ceil_s_to_w(-1.5f), -1},
        {"ceil_d_to_l", Zentrock::ceil_d_to_l(4294967296.5), 4294967297},
        {"floor_s_to_l", Zentrock::floor_s_to_l(-0.5f), -1},
        {"floor_d_to_w", Zentrock::floor_d_to_w(2.999), 2},
        {"round_s_to_w half away", Zentrock::round_s_to_w(0.5f), 1},
        {"round_d_to_l half away", Zentrock::round_d_to_l(-1.5), -2},
        {"rint_d_to_w half even", Zentrock::rint_d_to_w(2.5), 2},
        {"rint_s_to_l half even", Zentrock::rint_s_to_l(3.5f), 4},
        {"ceil_d_to_w out of range", Zentrock::ceil_d_to_w(huge), std::numeric_limits<int32_t>::min()},
        {"floor_s_to_w of NaN", Zentrock::floor_s_to_w(std::numeric_limits<float>::quiet_NaN()),
         std::numeric_limits<int32_t>::min()},
        {"ceil_s_to_l out of range", Zentrock::ceil_s_to_l(-1e30f), std::numeric_limits<int64_t>::min()},
        {"round_d_to_w out of range", Zentrock::round_d_to_w(3e9), std::numeric_limits<int32_t>::min()},
        {"rint_s_to_w just in range", Zentrock::rint_s_to_w(-2147483648.0f), std::numeric_limits<int32_t>::min()},
        {"floor_d_to_w largest", Zentrock::floor_d_to_w(2147483647.9), 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.name;
    }
}

TEST(FloatHelpersTest, TheRoundingModeRoundTripsThroughItsTwoBitCode) {
    RoundingModeGuard nearest;
    // Indexed by the two-bit mode code of the float control register, so the order of the entries
    // is part of the test.
    const int host_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    // Values beyond 3 check that just the low two bits count: 4 acts as 0, 6 as 2 and -1 as 3. The
    // last value leaves the host rounding downward, which the guard undoes when the test ends.
    for (int32_t value : {0, 1, 2, 3, 4, 6, -1}) {
        Zentrock::set_host_rounding_mode(value);
        EXPECT_EQ(std::fegetround(), host_modes[value & 3]) << value;
        EXPECT_EQ(Zentrock::get_host_rounding_mode(), value & 3) << value;
    }
}

}  // namespace

}  // namespace live_generator_data_test
