#include "support/mips_corpus.h"

#include "support/mips_assembler.h"
#include "support/mips_code_context.h"

namespace test_support::mips_corpus {
namespace {

using namespace test_support::mips;

constexpr uint32_t s4 = 20, s5 = 21, s6 = 22, s7 = 23;
constexpr uint32_t ri_bgezall = 19;

// Where each function lies in the code section.
constexpr uint32_t calls_address = code_address;
constexpr uint32_t sum_address = code_address + 0x100;
constexpr uint32_t dispatch_address = code_address + 0x200;
constexpr uint32_t table_address = dispatch_address + 4 * 20;  // right after the switch's 20 words
constexpr uint32_t integer_address = code_address + 0x300;
constexpr uint32_t shifts_address = code_address + 0x400;
constexpr uint32_t memory_address = code_address + 0x500;
constexpr uint32_t multiply_address = code_address + 0x600;
constexpr uint32_t floats_address = code_address + 0x700;
constexpr uint32_t compares_address = code_address + 0x800;
constexpr uint32_t branches_address = code_address + 0x900;
constexpr uint32_t leaf_address = code_address + 0xA00;
constexpr uint32_t relocated_address = relocated_function_address;
constexpr uint32_t edges_address = code_address + 0xC00;

// c.<condition>.<fmt> fs, ft
constexpr uint32_t compare(uint32_t fmt, uint32_t condition, uint32_t fs, uint32_t ft) {
    return cop1(fmt, f_compare + condition, 0, fs, ft);
}

constexpr uint16_t offset_of(int16_t offset) {
    return static_cast<uint16_t>(offset);
}

// A branch at `index` of the function at `function` to `target`, as the instruction's offset.
constexpr uint16_t branch_to(uint32_t function, uint32_t index, uint32_t target) {
    return static_cast<uint16_t>((target - (function + 4 * index + 4)) / 4);
}

// Every register form of the 32- and 64-bit arithmetic, logic and compares, register 0 as an
// input, and every immediate form with negative and large immediates.
std::vector<uint32_t> integer_arithmetic() {
    return {
        r_type(fn_addu, a0, a1, v0),
        r_type(fn_subu, a0, a1, v1),
        r_type(fn_add, a2, a3, t4),
        r_type(fn_sub, a2, a3, t5),
        r_type(fn_daddu, a0, a1, t6),
        r_type(fn_dsubu, a0, a1, t7),
        r_type(fn_dadd, a2, a3, s0),
        r_type(fn_and, a0, a1, s1),
        r_type(fn_or, zero, a2, s2),
        r_type(fn_xor, a0, a1, s3),
        r_type(fn_nor, a0, a1, s4),
        r_type(fn_slt, a0, a1, s5),
        r_type(fn_sltu, a0, a1, s6),
        r_type(fn_subu, zero, a3, s7),  // negu
        i_type(op_addiu, a0, t8, offset_of(-0x10)),
        i_type(op_addi, a1, t9, 0x7FFF),
        i_type(op_daddiu, a2, at, 0x8000),
        i_type(op_slti, a3, t0, offset_of(-1)),
        i_type(op_sltiu, a0, t1, offset_of(-1)),  // below 0xFFFFFFFFFFFFFFFF
        i_type(op_andi, a1, t2, 0xFFFF),
        i_type(op_ori, a2, t3, 0x8001),
        i_type(op_xori, a3, a0, 0x1234),
        i_type(op_lui, 0, a1, 0x8765),
        jr_ra,
        i_type(op_daddi, a3, a2, offset_of(-2)),
    };
}

std::vector<uint32_t> shifts() {
    return {
        r_type(fn_sll, 0, a0, v0, 7),    r_type(fn_srl, 0, a0, v1, 5),
        r_type(fn_sra, 0, a1, t0, 31),   r_type(fn_sllv, a3, a2, t1),
        r_type(fn_srlv, a3, a2, t2),     r_type(fn_srav, a3, a1, t3),
        r_type(fn_dsll, 0, a0, t4, 3),   r_type(fn_dsrl, 0, a1, t5, 9),
        r_type(fn_dsra, 0, a1, t6, 17),  r_type(fn_dsll32, 0, a2, t7, 4),
        r_type(fn_dsrl32, 0, a2, s0, 0), r_type(fn_dsra32, 0, a1, s1, 31),
        r_type(fn_dsllv, a0, a3, s2),    r_type(fn_dsrlv, a0, a3, s3),
        r_type(fn_dsrav, a2, a1, s4),    jr_ra,
        r_type(fn_sll, 0, a3, s5, 0),  // the low word sign-extended
    };
}

// Every load and store, the unaligned ones in pairs and alone, with negative offsets from t9.
std::vector<uint32_t> memory() {
    return {
        i_type(op_addiu, gp, t9, 0x200),
        i_type(op_lb, gp, v0, 0x11),
        i_type(op_lbu, gp, v1, 0x13),
        i_type(op_lh, gp, t0, 0x22),
        i_type(op_lhu, t9, t1, offset_of(-0x1E)),
        i_type(op_lw, gp, t2, 0x40),
        i_type(op_lwu, t9, t3, offset_of(-0x100)),
        i_type(op_ld, gp, t4, 0x48),
        i_type(op_lwl, gp, t5, 0x51),
        i_type(op_lwr, gp, t5, 0x54),
        i_type(op_ldl, gp, t6, 0x63),
        i_type(op_ldr, gp, t6, 0x6A),
        i_type(op_lwr, gp, t7, 0x71),
        i_type(op_lwl, gp, s0, 0x82),
        i_type(op_sb, gp, a0, 0x101),
        i_type(op_sh, gp, a1, 0x112),
        i_type(op_sw, gp, a2, 0x124),
        i_type(op_sd, gp, a3, 0x138),
        i_type(op_swl, gp, a0, 0x145),
        i_type(op_swr, gp, a0, 0x148),
        i_type(op_sdl, gp, a1, 0x153),
        i_type(op_sdr, gp, a1, 0x15A),
        i_type(op_sw, t9, a2, offset_of(-4)),
        i_type(op_swr, gp, a3, 0x161),
        i_type(op_sdl, gp, a2, 0x16E),
        i_type(op_lw, gp, s1, 0x124),
        jr_ra,
        i_type(op_sb, t9, a3, offset_of(-1)),
    };
}

// The 32-bit divisions divide by a1 | 1, never by zero.
std::vector<uint32_t> multiply_divide() {
    auto results = [](uint32_t low, uint32_t high) {
        return std::vector<uint32_t>{r_type(fn_mflo, 0, 0, low), r_type(fn_mfhi, 0, 0, high)};
    };
    std::vector<uint32_t> words;
    auto add = [&words](std::vector<uint32_t> more) {
        words.insert(words.end(), more.begin(), more.end());
    };
    add({r_type(fn_mult, a0, a1, 0)});
    add(results(v0, v1));
    add({r_type(fn_multu, a2, a3, 0)});
    add(results(t0, t1));
    add({i_type(op_ori, a1, t9, 1), r_type(fn_div, a0, t9, 0)});
    add(results(t2, t3));
    add({r_type(fn_divu, a2, t9, 0)});
    add(results(t4, t5));
    add({r_type(fn_dmult, a0, a1, 0)});
    add(results(t6, t7));
    add({r_type(fn_dmultu, a2, a3, 0)});
    add(results(s0, s1));
    add({r_type(fn_ddiv, a3, t9, 0)});
    add(results(s2, s3));
    add({r_type(fn_ddivu, a0, t9, 0)});
    add(results(s4, s5));
    add({r_type(fn_mthi, a0, 0, 0), r_type(fn_mtlo, a1, 0, 0), r_type(fn_mfhi, 0, 0, s6), r_type(fn_mflo, 0, 0, s7),
         jr_ra, nop});
    return words;
}

// Float arithmetic, moves and conversions on values loaded from the data area, odd registers
// through the word views (which follow the FR mode) and the single views (which do not).
std::vector<uint32_t> floats() {
    return {
        i_type(op_lwc1, gp, 0, 0x800),
        i_type(op_lwc1, gp, 1, 0x804),
        i_type(op_lwc1, gp, 2, 0x808),
        i_type(op_ldc1, gp, 4, 0x900),
        i_type(op_ldc1, gp, 6, 0x908),
        cop1(fmt_s, f_add, 8, 0, 2),
        cop1(fmt_s, f_sub, 10, 2, 0),
        cop1(fmt_s, f_mul, 12, 0, 2),
        cop1(fmt_s, f_div, 14, 0, 2),
        cop1(fmt_d, f_add, 16, 4, 6),
        cop1(fmt_d, f_sub, 18, 4, 6),
        cop1(fmt_d, f_mul, 20, 4, 6),
        cop1(fmt_d, f_div, 22, 4, 6),
        cop1(fmt_s, f_abs, 24, 0),
        cop1(fmt_s, f_sqrt, 24, 24),
        cop1(fmt_d, f_neg, 26, 4),
        cop1(fmt_d, f_abs, 28, 6),
        cop1(fmt_d, f_sqrt, 28, 28),
        cop1(fmt_s, f_neg, 10, 10),
        cop1(fmt_s, f_cvt_d, 30, 2),
        cop1(fmt_d, f_cvt_s, 3, 4),
        cop1(fmt_d, f_mov, 5, 6),
        // mov.s may copy the whole slot or the single alone: only the single is kept.
        cop1(fmt_s, f_mov, 7, 0),
        i_type(op_swc1, gp, 7, 0x1A0),
        i_type(op_ldc1, gp, 7, 0x910),
        i_type(op_swc1, gp, 1, 0x1A4),
        i_type(op_sdc1, gp, 16, 0x1A8),
        i_type(op_swc1, gp, 8, 0x1B0),
        cop1_move(0, v0, 1),  // mfc1
        cop1_move(0, v1, 8),
        cop1_move(1, t0, 20),  // dmfc1
        cop1_move(4, a0, 9),   // mtc1
        cop1_move(5, a1, 11),  // dmtc1
        cop1(fmt_s, f_trunc_w, 13, 0),
        cop1(fmt_d, f_ceil_w, 15, 4),
        cop1(fmt_s, f_floor_w, 17, 2),
        cop1(fmt_d, f_cvt_w, 19, 6),
        cop1(fmt_d, f_cvt_l, 21, 4),
        cop1(fmt_s, f_cvt_l, 23, 0),
        cop1(fmt_s, f_cvt_w, 25, 2),
        i_type(op_andi, a2, t1, 0x7FF),
        cop1_move(4, t1, 27),
        cop1(fmt_w, f_cvt_s, 27, 27),
        cop1_move(4, t1, 26),
        cop1(fmt_w, f_cvt_d, 26, 26),
        cop1_move(5, a3, 29),
        cop1(fmt_l, f_cvt_d, 29, 29),
        cop1_move(5, a2, 31),
        cop1(fmt_l, f_cvt_s, 31, 31),
        jr_ra,
        nop,
    };
}

// Compares with a branch on the condition over one counter step each (the counter gains 1 from
// the delay slot and 100 when the branch falls through), rounding of values a quarter away from
// an integer, and conversions under the rounding modes of the control register.
std::vector<uint32_t> compares_and_rounding() {
    std::vector<uint32_t> words;
    auto compare_and_branch = [&words](uint32_t compare, uint32_t branch_kind, uint32_t counter) {
        words.insert(words.end(), {compare, cop1_branch(branch_kind, 2), i_type(op_addiu, counter, counter, 1),
                                   i_type(op_addiu, counter, counter, 100)});
    };
    words.insert(words.end(), {i_type(op_lwc1, gp, 0, 0x80C), i_type(op_lwc1, gp, 2, 0x810),
                               i_type(op_ldc1, gp, 4, 0x918), i_type(op_ldc1, gp, 6, 0x920)});
    compare_and_branch(compare(fmt_s, c_lt, 0, 2), 1, v0);   // bc1t
    compare_and_branch(compare(fmt_d, c_eq, 4, 4), 2, v1);   // bc1fl
    compare_and_branch(compare(fmt_d, c_le, 6, 4), 0, t0);   // bc1f
    compare_and_branch(compare(fmt_s, c_f, 0, 2), 3, t1);    // bc1tl
    compare_and_branch(compare(fmt_d, c_olt, 4, 6), 1, t2);  // bc1t
    compare_and_branch(compare(fmt_s, c_ule, 2, 0), 2, t3);  // bc1fl
    words.insert(words.end(), {
                                  i_type(op_andi, a0, t4, 0xFF),
                                  cop1_move(4, t4, 8),
                                  cop1(fmt_w, f_cvt_s, 8, 8),
                                  i_type(op_lui, 0, t5, 0x3E80),  // 0.25
                                  cop1_move(4, t5, 10),
                                  cop1(fmt_s, f_add, 8, 8, 10),
                                  cop1(fmt_s, f_round_w, 12, 8),
                                  cop1_move(0, t6, 12),
                                  cop1(fmt_s, f_neg, 14, 8),
                                  cop1(fmt_s, f_round_w, 16, 14),
                                  cop1_move(0, t7, 16),
                                  cop1(fmt_s, f_cvt_d, 18, 14),
                                  cop1(fmt_d, f_round_w, 20, 18),
                                  cop1_move(0, s0, 20),
                                  cop1_move(2, s1, 31),  // cfc1: nearest
                                  i_type(op_ori, zero, s2, 1),
                                  cop1_move(6, s2, 31),  // ctc1: toward zero
                                  i_type(op_lwc1, gp, 22, 0x814),
                                  cop1(fmt_s, f_cvt_w, 24, 22),
                                  cop1_move(0, s3, 24),
                                  i_type(op_ori, zero, s2, 2),
                                  cop1_move(6, s2, 31),  // upward
                                  cop1(fmt_s, f_cvt_w, 24, 22),
                                  cop1_move(0, s4, 24),
                                  i_type(op_ldc1, gp, 26, 0x928),
                                  cop1(fmt_d, f_cvt_l, 28, 26),
                                  cop1_move(1, s5, 28),
                                  cop1_move(2, s6, 31),
                                  cop1_move(6, zero, 31),  // back to nearest
                                  cop1(fmt_s, f_cvt_w, 24, 22),
                                  cop1_move(0, s7, 24),
                                  jr_ra,
                                  nop,
                              });
    return words;
}

// Every conditional branch, plain and likely, over a counter step; linking branches, a call
// through a register and a jump inside the function; then a tail call. ra is kept in s7 across
// the calls, which set it on the console.
std::vector<uint32_t> branches() {
    std::vector<uint32_t> words = {r_type(fn_or, ra, zero, s7)};
    auto over_counter = [&words](uint32_t branch, uint32_t counter) {
        words.insert(words.end(),
                     {branch, i_type(op_addiu, counter, counter, 1), i_type(op_addiu, counter, counter, 100)});
    };
    over_counter(i_type(op_beq, a0, a0, 2), v0);
    over_counter(i_type(op_bne, a0, a1, 2), v1);
    over_counter(i_type(op_blez, a2, 0, 2), t0);
    over_counter(i_type(op_bgtz, a2, 0, 2), t1);
    over_counter(regimm(ri_bltz, a3, 2), t2);
    over_counter(regimm(ri_bgez, a3, 2), t3);
    over_counter(i_type(op_beql, a0, a1, 2), t4);
    over_counter(i_type(op_bnel, a0, a0, 2), t5);
    over_counter(i_type(op_blezl, a1, 0, 2), t6);
    over_counter(i_type(op_bgtzl, a1, 0, 2), t7);
    over_counter(regimm(ri_bltzl, a0, 2), s0);
    over_counter(regimm(ri_bgezl, a0, 2), s1);
    auto index = [&words] {
        return static_cast<uint32_t>(words.size());
    };
    words.push_back(regimm(ri_bgezal, a2, branch_to(branches_address, index(), leaf_address)));
    words.push_back(i_type(op_addiu, s2, s2, 1));
    words.push_back(regimm(ri_bltzal, a2, branch_to(branches_address, index(), leaf_address)));
    words.push_back(i_type(op_addiu, s3, s3, 1));
    words.insert(words.end(), {i_type(op_lui, 0, t9, static_cast<uint16_t>(leaf_address >> 16)),
                               i_type(op_ori, t9, t9, static_cast<uint16_t>(leaf_address)), r_type(fn_jalr, t9, 0, ra),
                               i_type(op_addiu, s4, s4, 1)});
    words.push_back(jump(op_j, branches_address + 4 * (index() + 3)));
    words.insert(words.end(), {i_type(op_addiu, s5, s5, 1), i_type(op_addiu, s5, s5, 100)});
    words.push_back(regimm(ri_bgezall, a0, branch_to(branches_address, index(), leaf_address)));
    words.push_back(i_type(op_addiu, s6, s6, 1));
    words.insert(words.end(), {r_type(fn_or, s7, zero, ra), jump(op_j, leaf_address), i_type(op_addiu, v0, v0, 1000)});
    return words;
}

// Words an outside MIPS core found the generators wrong on: writes to register 0 (their
// operands still computed), sltiu of register 0 against a negative immediate (unsigned: 1),
// the doubleword conversions trunc.l, round.l, ceil.l and floor.l, and mov.s, which copies the
// single and keeps the rest of the destination's slot in both register modes.
std::vector<uint32_t> edges() {
    return {
        i_type(op_ori, s3, zero, 0xE7F3),
        r_type(fn_mult, a0, a1, 0),
        r_type(fn_mflo, 0, 0, zero),
        r_type(fn_mfhi, 0, 0, v0),
        i_type(op_lw, gp, zero, 0x40),
        r_type(fn_dsll32, 0, a1, zero, 3),
        0x2C0D83B8,  // sltiu t5, zero, -0x7C48
        i_type(op_sltiu, zero, t6, 0x7FFF),
        i_type(op_slti, zero, t7, 0x83B8),
        i_type(op_lwc1, gp, 0, 0x800),
        i_type(op_ldc1, gp, 4, 0x900),
        cop1(fmt_s, f_trunc_l, 6, 0),
        cop1(fmt_s, f_ceil_l, 8, 0),
        cop1(fmt_s, f_floor_l, 10, 0),
        cop1(fmt_d, f_trunc_l, 12, 4),
        cop1(fmt_d, f_ceil_l, 14, 4),
        cop1(fmt_d, f_floor_l, 16, 4),
        // round.l of an integer plus a quarter, never halfway
        i_type(op_andi, a0, t4, 0xFF),
        cop1_move(4, t4, 18),
        cop1(fmt_w, f_cvt_s, 18, 18),
        i_type(op_lui, 0, t3, 0x3E80),  // 0.25
        cop1_move(4, t3, 20),
        cop1(fmt_s, f_add, 18, 18, 20),
        cop1(fmt_s, f_round_l, 22, 18),
        cop1(fmt_s, f_neg, 18, 18),
        cop1(fmt_s, f_cvt_d, 24, 18),
        cop1(fmt_d, f_round_l, 26, 24),
        0x46003886,  // mov.s f2, f7
        cop1_move(1, s0, 6),
        cop1_move(1, s1, 26),
        jr_ra,
        i_type(op_sltiu, zero, s2, 0x83B8),
    };
}

std::vector<uint32_t> leaf() {
    return {i_type(op_addiu, a3, a3, 1), jr_ra, nop};
}

// Each immediate of a relocated address that both generators take: the high half of a lui, the
// signed low half of a load offset, of an addiu and of a daddiu.
std::vector<uint32_t> relocated() {
    constexpr uint16_t high = static_cast<uint16_t>((far_data_address + 0x8000) >> 16);
    constexpr uint16_t low = static_cast<uint16_t>(far_data_address);
    return {
        i_type(op_lui, 0, t0, high),   i_type(op_lw, t0, v0, low),   i_type(op_daddiu, t0, t1, low),
        i_type(op_addiu, t0, t2, low), i_type(op_sw, gp, v0, 0x1C0), jr_ra,
        i_type(op_sw, gp, t2, 0x1C4),
    };
}

}  // namespace

std::vector<uint32_t> sum_loop() {
    return {
        r_type(fn_or, zero, zero, v0),
        r_type(fn_addu, v0, a0, v0),  // loop:
        i_type(op_addiu, a0, a0, 0xFFFF),
        i_type(op_bgtz, a0, 0, 0xFFFD),  // back to loop
        nop,
        jr_ra,
        nop,
    };
}

std::vector<uint32_t> switch_function(uint32_t table) {
    return {
        i_type(op_sltiu, a1, at, 4),
        i_type(op_beq, at, zero, 15),  // to the default case
        r_type(fn_sll, 0, a1, t0, 2),  // delay slot
        i_type(op_lui, 0, at, static_cast<uint16_t>((table + 0x8000) >> 16)),
        r_type(fn_addu, at, t0, at),
        i_type(op_lw, at, t0, static_cast<uint16_t>(table)),
        r_type(fn_jr, t0, 0, 0),
        nop,
        i_type(op_addiu, zero, v1, 10),
        jr_ra,
        nop,  // case 0 at +0x20
        i_type(op_addiu, zero, v1, 11),
        jr_ra,
        nop,  // case 1 at +0x2C
        i_type(op_addiu, zero, v1, 12),
        jr_ra,  // case 2 at +0x38: v1 in the delay slot
        i_type(op_addiu, v1, v1, 1),
        i_type(op_addiu, zero, v1, 0xFFFF),
        jr_ra,
        nop,  // default at +0x44
    };
}

std::vector<uint32_t> switch_table(uint32_t dispatch) {
    return {dispatch + 0x20, dispatch + 0x2C, dispatch + 0x38, dispatch + 0x20};
}

std::vector<uint32_t> calling_function(uint32_t sum, uint32_t dispatch) {
    return {
        i_type(op_addiu, sp, sp, 0xFFE0),
        i_type(op_sw, sp, ra, 0x1C),
        jump(op_jal, sum),
        i_type(op_addiu, a0, a0, 1),  // delay slot: the loop counts one more
        i_type(op_sw, sp, v0, 0x10),
        i_type(op_beql, v0, zero, 2),  // likely: the slot runs only when taken
        i_type(op_addiu, s0, s0, 7),
        i_type(op_addiu, s1, s1, 3),
        jump(op_jal, dispatch),
        nop,
        i_type(op_lw, sp, ra, 0x1C),
        // The dispatch register is dead after a jump-table jump and is not kept: translated code
        // holds the entry's address in it where the console holds the entry.
        r_type(fn_or, zero, zero, t0),
        r_type(fn_addu, v0, v1, s2),
        jr_ra,
        i_type(op_addiu, sp, sp, 0x20),
    };
}

Zentrock::Context corpus_context() {
    Zentrock::Context context = mips_code_context(code_address,
                                                  {{calls_address, calling_function(sum_address, dispatch_address)},
                                                   {sum_address, sum_loop()},
                                                   {dispatch_address, switch_function(table_address)},
                                                   {integer_address, integer_arithmetic()},
                                                   {shifts_address, shifts()},
                                                   {memory_address, memory()},
                                                   {multiply_address, multiply_divide()},
                                                   {floats_address, floats()},
                                                   {compares_address, compares_and_rounding()},
                                                   {branches_address, branches()},
                                                   {leaf_address, leaf()},
                                                   {relocated_address, relocated()},
                                                   {edges_address, edges()}},
                                                  {{table_address, switch_table(dispatch_address)}});
    context.sections[0].relocatable = true;
    Zentrock::Section& data = context.sections.emplace_back();
    data.vram = relocated_section_address;
    data.size = 0x10000;
    data.relocatable = true;
    const uint32_t target_offset = far_data_address - relocated_section_address;
    const uint8_t types[] = {Zentrock::R_MIPS_HI16, Zentrock::R_MIPS_LO16, Zentrock::R_MIPS_LO16,
                             Zentrock::R_MIPS_LO16};
    for (uint32_t i = 0; i < 4; ++i) {
        Zentrock::Reloc& reloc = context.sections[0].relocs.emplace_back();
        reloc.vram = relocated_address + 4 * i;
        reloc.type = types[i];
        reloc.target_section = 1;
        reloc.target_section_offset = target_offset;
    }
    return context;
}

std::vector<Entry> corpus_entries() {
    return {{calls_address, true}, {integer_address},  {shifts_address},   {memory_address},    {multiply_address},
            {floats_address},      {compares_address}, {branches_address}, {relocated_address}, {edges_address}};
}

}  // namespace test_support::mips_corpus
