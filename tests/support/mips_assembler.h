#pragma once
// Encoders of MIPS instruction words for tests of the live recompiler: each returns the word as
// the console stores it in its own byte order (the value, not bytes).
#include <cstdint>

namespace test_support::mips {

// General registers used by name in tests.
enum : uint32_t {
    zero = 0,
    at = 1,
    v0 = 2,
    v1 = 3,
    a0 = 4,
    a1 = 5,
    a2 = 6,
    a3 = 7,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    t3 = 11,
    t4 = 12,
    t5 = 13,
    t6 = 14,
    t7 = 15,
    s0 = 16,
    s1 = 17,
    s2 = 18,
    s3 = 19,
    t8 = 24,
    t9 = 25,
    gp = 28,
    sp = 29,
    ra = 31
};

constexpr uint32_t i_type(uint32_t opcode, uint32_t rs, uint32_t rt, uint16_t immediate) {
    return (opcode << 26) | (rs << 21) | (rt << 16) | immediate;
}
constexpr uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t regimm(uint32_t rt_code, uint32_t rs, uint16_t offset) {
    return i_type(1, rs, rt_code, offset);
}
constexpr uint32_t jump(uint32_t opcode, uint32_t target) {
    return (opcode << 26) | ((target >> 2) & 0x03FFFFFF);
}

// Formats of coprocessor 1 arithmetic.
enum : uint32_t {
    fmt_s = 16,
    fmt_d = 17,
    fmt_w = 20,
    fmt_l = 21
};
constexpr uint32_t cop1(uint32_t fmt, uint32_t funct, uint32_t fd, uint32_t fs, uint32_t ft = 0) {
    return (17u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
// Moves between general and float registers: mfc1 0, dmfc1 1, cfc1 2, mtc1 4, dmtc1 5, ctc1 6.
constexpr uint32_t cop1_move(uint32_t sub, uint32_t rt, uint32_t fs) {
    return (17u << 26) | (sub << 21) | (rt << 16) | (fs << 11);
}
// bc1f 0, bc1t 1, bc1fl 2, bc1tl 3.
constexpr uint32_t cop1_branch(uint32_t kind, uint16_t offset) {
    return (17u << 26) | (8u << 21) | (kind << 16) | offset;
}

// Opcodes of the I-type instructions.
enum : uint32_t {
    op_j = 2,
    op_jal = 3,
    op_beq = 4,
    op_bne = 5,
    op_blez = 6,
    op_bgtz = 7,
    op_addi = 8,
    op_addiu = 9,
    op_slti = 10,
    op_sltiu = 11,
    op_andi = 12,
    op_ori = 13,
    op_xori = 14,
    op_lui = 15,
    op_beql = 20,
    op_bnel = 21,
    op_blezl = 22,
    op_bgtzl = 23,
    op_daddi = 24,
    op_daddiu = 25,
    op_ldl = 26,
    op_ldr = 27,
    op_lb = 32,
    op_lh = 33,
    op_lwl = 34,
    op_lw = 35,
    op_lbu = 36,
    op_lhu = 37,
    op_lwr = 38,
    op_lwu = 39,
    op_sb = 40,
    op_sh = 41,
    op_swl = 42,
    op_sw = 43,
    op_sdl = 44,
    op_sdr = 45,
    op_swr = 46,
    op_lwc1 = 49,
    op_ldc1 = 53,
    op_ld = 55,
    op_swc1 = 57,
    op_sdc1 = 61,
    op_sd = 63,
};

// Function codes of the SPECIAL (opcode 0) instructions.
enum : uint32_t {
    fn_sll = 0,
    fn_srl = 2,
    fn_sra = 3,
    fn_sllv = 4,
    fn_srlv = 6,
    fn_srav = 7,
    fn_jr = 8,
    fn_jalr = 9,
    fn_mfhi = 16,
    fn_mthi = 17,
    fn_mflo = 18,
    fn_mtlo = 19,
    fn_dsllv = 20,
    fn_dsrlv = 22,
    fn_dsrav = 23,
    fn_mult = 24,
    fn_multu = 25,
    fn_div = 26,
    fn_divu = 27,
    fn_dmult = 28,
    fn_dmultu = 29,
    fn_ddiv = 30,
    fn_ddivu = 31,
    fn_add = 32,
    fn_addu = 33,
    fn_sub = 34,
    fn_subu = 35,
    fn_and = 36,
    fn_or = 37,
    fn_xor = 38,
    fn_nor = 39,
    fn_slt = 42,
    fn_sltu = 43,
    fn_dadd = 44,
    fn_daddu = 45,
    fn_dsub = 46,
    fn_dsubu = 47,
    fn_dsll = 56,
    fn_dsrl = 58,
    fn_dsra = 59,
    fn_dsll32 = 60,
    fn_dsrl32 = 62,
    fn_dsra32 = 63,
};

// REGIMM branch codes.
enum : uint32_t {
    ri_bltz = 0,
    ri_bgez = 1,
    ri_bltzl = 2,
    ri_bgezl = 3,
    ri_bltzal = 16,
    ri_bgezal = 17
};

// Function codes of coprocessor 1 arithmetic; the compares are cop1_compare + condition.
enum : uint32_t {
    f_add = 0,
    f_sub = 1,
    f_mul = 2,
    f_div = 3,
    f_sqrt = 4,
    f_abs = 5,
    f_mov = 6,
    f_neg = 7,
    f_round_l = 8,
    f_trunc_l = 9,
    f_ceil_l = 10,
    f_floor_l = 11,
    f_round_w = 12,
    f_trunc_w = 13,
    f_ceil_w = 14,
    f_floor_w = 15,
    f_cvt_s = 32,
    f_cvt_d = 33,
    f_cvt_w = 36,
    f_cvt_l = 37,
    f_compare = 48,
};
// Compare conditions: c.f 0, c.un 1, c.eq 2, c.ueq 3, c.olt 4, c.ult 5, c.ole 6, c.ule 7, and the
// signalling forms 8..15 in the same order.
enum : uint32_t {
    c_f = 0,
    c_un = 1,
    c_eq = 2,
    c_ueq = 3,
    c_olt = 4,
    c_ult = 5,
    c_ole = 6,
    c_ule = 7,
    c_lt = 12,
    c_le = 14
};

constexpr uint32_t nop = 0;
constexpr uint32_t jr_ra = r_type(fn_jr, ra, 0, 0);

}  // namespace test_support::mips
