// The operation tables. Instructions whose records are identical share a line. The unordered and
// signalling float compares translate exactly like their ordered counterparts, and c.f, c.un,
// c.sf/c.df and c.ngle always yield 0. The doubleword conversions trunc.l, round.l, ceil.l and
// floor.l are the word forms with a 64-bit result, and out of range they give what those give.
#include "zentrock/operation_tables.h"

namespace Zentrock {
namespace {

using enum InstrId;
using enum Operand;
using enum UnaryOpType;
using enum BinaryOpType;
using enum StoreOpType;

// The general form, in which each conversion is applied to the input that follows it. It is needed
// when an operand must be reinterpreted or masked before the operation, as in shifts and ordered
// compares.
constexpr BinaryOp integer(BinaryOpType type, Operand output, UnaryOpType conversion1, Operand input1,
                           UnaryOpType conversion2, Operand input2) {
    // The record groups both conversions before both inputs, unlike the parameter list. The two
    // trailing flags are the register mode check and the NaN check, both off for integer work.
    return {type, output, {{conversion1, conversion2}, {input1, input2}}, false, false};
}
// Short form for operations that take both operands as they are, such as additions and bitwise
// logic.
constexpr BinaryOp integer(BinaryOpType type, Operand output, Operand input1, Operand input2) {
    return integer(type, output, None, input1, None, input2);
}
// Arithmetic on FP registers checks the register mode of every operand and its inputs for NaN.
constexpr BinaryOp float_arithmetic(BinaryOpType type, Operand output, Operand input1, Operand input2) {
    // Neither input is converted; the choice between single and double lies in the operation and
    // the operands passed in, which must agree: AddDouble goes with FdDouble, FsDouble and
    // FtDouble.
    return {type, output, {{None, None}, {input1, input2}}, true, true};
}
// Compares set the condition; they check the register mode only.
constexpr BinaryOp float_compare(BinaryOpType type, Operand input1, Operand input2) {
    // The output is fixed to Cop1cs, the operand that compare_condition reads, and this is how a
    // compare reaches the branch after it.
    return {type, Cop1cs, {{None, None}, {input1, input2}}, true, false};
}
// The inputs are always the base register and the signed 16-bit offset, so a table entry names
// only the operation and the destination. The mode check is off unless asked for, as ldc1 does.
constexpr BinaryOp load(BinaryOpType type, Operand output, bool check_fr = false) {
    return {type, output, {{None, None}, {Rs, ImmS16}}, check_fr, false};
}

// Both checks default to off. The mode check comes first, so an entry that wants the NaN check has
// to spell out both.
constexpr UnaryOp unary(UnaryOpType operation, Operand output, Operand input, bool check_fr = false,
                        bool check_nan = false) {
    return {operation, output, input, check_fr, check_nan};
}

// Used only for equality and inequality, where signedness makes no difference, so the registers
// are compared unconverted. These branches never link.
constexpr ConditionalBranchOp compare_registers(BinaryOpType comparison, bool likely) {
    return {comparison, {{None, None}, {Rs, Rt}}, false, likely};
}
// Ordering against zero depends on the sign, hence ToS64 on Rs. Read as unsigned, a register of
// all ones would be the largest value instead of -1, and bltz could never be taken.
constexpr ConditionalBranchOp compare_with_zero(BinaryOpType comparison, bool link, bool likely) {
    return {comparison, {{ToS64, None}, {Rs, Zero}}, link, likely};
}
// Tests the float condition against zero: Equal branches when it is clear (bc1f), NotEqual when it
// is set (bc1t).
constexpr ConditionalBranchOp compare_condition(BinaryOpType comparison, bool likely) {
    return {comparison, {{None, None}, {Cop1cs, Zero}}, false, likely};
}

}  // namespace

// Right shifts convert the value first, because that decides which bits enter at the top: for
// 0xFFFFFFFF80000000 shifted by 4, srl works on 0x80000000 and gives 0x08000000, while sra keeps
// the sign and its low word is 0xF8000000. Left shifts need no conversion. Variable shifts mask
// the amount, so 33 counts as 1 with Mask5 but stays 33 with Mask6. sltiu pairs an unsigned Rs
// with the sign-extended immediate, as MIPS defines it. Keep each id unique: a map silently keeps
// just one of two entries with the same key.
const std::unordered_map<InstrId, BinaryOp> binary_ops = {
    {add, integer(Add32, Rd, Rs, Rt)},
    {addu, integer(Add32, Rd, Rs, Rt)},
    {sub, integer(Sub32, Rd, Rs, Rt)},
    {subu, integer(Sub32, Rd, Rs, Rt)},
    {negu, integer(Sub32, Rd, Rs, Rt)},
    {dadd, integer(Add64, Rd, Rs, Rt)},
    {daddu, integer(Add64, Rd, Rs, Rt)},
    {dsub, integer(Sub64, Rd, Rs, Rt)},
    {dsubu, integer(Sub64, Rd, Rs, Rt)},
    {addi, integer(Add32, Rt, Rs, ImmS16)},
    {addiu, integer(Add32, Rt, Rs, ImmS16)},
    {daddi, integer(Add64, Rt, Rs, ImmS16)},
    {daddiu, integer(Add64, Rt, Rs, ImmS16)},
    {and_, integer(And64, Rd, Rs, Rt)},
    {or_, integer(Or64, Rd, Rs, Rt)},
    {nor, integer(Nor64, Rd, Rs, Rt)},
    {xor_, integer(Xor64, Rd, Rs, Rt)},
    {andi, integer(And64, Rt, Rs, ImmU16)},
    {ori, integer(Or64, Rt, Rs, ImmU16)},
    {xori, integer(Xor64, Rt, Rs, ImmU16)},
    {sllv, integer(Sll32, Rd, None, Rt, Mask5, Rs)},
    {dsllv, integer(Sll64, Rd, None, Rt, Mask6, Rs)},
    {srlv, integer(Srl32, Rd, ToU32, Rt, Mask5, Rs)},
    {dsrlv, integer(Srl64, Rd, ToU64, Rt, Mask6, Rs)},
    {srav, integer(Sra32, Rd, ToS64, Rt, Mask5, Rs)},
    {dsrav, integer(Sra64, Rd, ToS64, Rt, Mask6, Rs)},
    {sll, integer(Sll32, Rd, Rt, Sa)},
    {dsll, integer(Sll64, Rd, Rt, Sa)},
    {dsll32, integer(Sll64, Rd, Rt, Sa32)},
    {srl, integer(Srl32, Rd, ToU32, Rt, None, Sa)},
    {dsrl, integer(Srl64, Rd, ToU64, Rt, None, Sa)},
    {dsrl32, integer(Srl64, Rd, ToU64, Rt, None, Sa32)},
    {sra, integer(Sra32, Rd, ToS64, Rt, None, Sa)},
    {dsra, integer(Sra64, Rd, ToS64, Rt, None, Sa)},
    {dsra32, integer(Sra64, Rd, ToS64, Rt, None, Sa32)},
    {slt, integer(Less, Rd, ToS64, Rs, ToS64, Rt)},
    {sltu, integer(Less, Rd, ToU64, Rs, ToU64, Rt)},
    {slti, integer(Less, Rt, ToS64, Rs, None, ImmS16)},
    {sltiu, integer(Less, Rt, ToU64, Rs, None, ImmS16)},

    {add_s, float_arithmetic(AddFloat, Fd, Fs, Ft)},
    {sub_s, float_arithmetic(SubFloat, Fd, Fs, Ft)},
    {mul_s, float_arithmetic(MulFloat, Fd, Fs, Ft)},
    {div_s, float_arithmetic(DivFloat, Fd, Fs, Ft)},
    {add_d, float_arithmetic(AddDouble, FdDouble, FsDouble, FtDouble)},
    {sub_d, float_arithmetic(SubDouble, FdDouble, FsDouble, FtDouble)},
    {mul_d, float_arithmetic(MulDouble, FdDouble, FsDouble, FtDouble)},
    {div_d, float_arithmetic(DivDouble, FdDouble, FsDouble, FtDouble)},

    {c_f_s, float_compare(False, Fs, Ft)},
    {c_un_s, float_compare(False, Fs, Ft)},
    {c_sf_s, float_compare(False, Fs, Ft)},
    {c_ngle_s, float_compare(False, Fs, Ft)},
    {c_eq_s, float_compare(EqualFloat, Fs, Ft)},
    {c_ueq_s, float_compare(EqualFloat, Fs, Ft)},
    {c_seq_s, float_compare(EqualFloat, Fs, Ft)},
    {c_ngl_s, float_compare(EqualFloat, Fs, Ft)},
    {c_olt_s, float_compare(LessFloat, Fs, Ft)},
    {c_ult_s, float_compare(LessFloat, Fs, Ft)},
    {c_lt_s, float_compare(LessFloat, Fs, Ft)},
    {c_nge_s, float_compare(LessFloat, Fs, Ft)},
    {c_ole_s, float_compare(LessEqFloat, Fs, Ft)},
    {c_ule_s, float_compare(LessEqFloat, Fs, Ft)},
    {c_le_s, float_compare(LessEqFloat, Fs, Ft)},
    {c_ngt_s, float_compare(LessEqFloat, Fs, Ft)},
    {c_f_d, float_compare(False, FsDouble, FtDouble)},
    {c_un_d, float_compare(False, FsDouble, FtDouble)},
    {c_df_d, float_compare(False, FsDouble, FtDouble)},
    {c_ngle_d, float_compare(False, FsDouble, FtDouble)},
    {c_eq_d, float_compare(EqualDouble, FsDouble, FtDouble)},
    {c_ueq_d, float_compare(EqualDouble, FsDouble, FtDouble)},
    {c_deq_d, float_compare(EqualDouble, FsDouble, FtDouble)},
    {c_ngl_d, float_compare(EqualDouble, FsDouble, FtDouble)},
    {c_olt_d, float_compare(LessDouble, FsDouble, FtDouble)},
    {c_ult_d, float_compare(LessDouble, FsDouble, FtDouble)},
    {c_lt_d, float_compare(LessDouble, FsDouble, FtDouble)},
    {c_nge_d, float_compare(LessDouble, FsDouble, FtDouble)},
    {c_ole_d, float_compare(LessEqDouble, FsDouble, FtDouble)},
    {c_ule_d, float_compare(LessEqDouble, FsDouble, FtDouble)},
    {c_le_d, float_compare(LessEqDouble, FsDouble, FtDouble)},
    {c_ngt_d, float_compare(LessEqDouble, FsDouble, FtDouble)},

    {ld, load(LD, Rt)},
    {lw, load(LW, Rt)},
    {lwu, load(LWU, Rt)},
    {lh, load(LH, Rt)},
    {lhu, load(LHU, Rt)},
    {lb, load(LB, Rt)},
    {lbu, load(LBU, Rt)},
    {ldl, load(LDL, Rt)},
    {ldr, load(LDR, Rt)},
    {lwl, load(LWL, Rt)},
    {lwr, load(LWR, Rt)},
    {lwc1, load(LW, FtU32L)},
    {ldc1, load(LD, FtU64, true)},
};

// Plain register moves check nothing, mov.s and mov.d check the register mode only, and float
// arithmetic also checks for NaN. Conversions from integers skip the NaN check because their input
// is an integer bit pattern. Among conversions to integers, only cvt.l.s and cvt.l.d ask for it.
// mfc1 needs ToInt32 because MIPS sign-extends the word into the 64-bit register: 0x80000000
// becomes 0xFFFFFFFF80000000. lui passes its immediate unshifted and leaves the rest to the Lui
// operation.
const std::unordered_map<InstrId, UnaryOp> unary_ops = {
    {lui, unary(Lui, Rt, ImmU16)},
    {mthi, unary(None, Hi, Rs)},
    {mtlo, unary(None, Lo, Rs)},
    {mfhi, unary(None, Rd, Hi)},
    {mflo, unary(None, Rd, Lo)},
    {mtc1, unary(None, FsU32L, Rt)},
    {mfc1, unary(ToInt32, Rt, FsU32L)},
    {dmtc1, unary(None, FsU64, Rt)},
    {dmfc1, unary(None, Rt, FsU64)},
    {mov_s, unary(None, Fd, Fs, true)},
    {mov_d, unary(None, FdDouble, FsDouble, true)},
    {neg_s, unary(NegateFloat, Fd, Fs, true, true)},
    {abs_s, unary(AbsFloat, Fd, Fs, true, true)},
    {sqrt_s, unary(SqrtFloat, Fd, Fs, true, true)},
    {neg_d, unary(NegateDouble, FdDouble, FsDouble, true, true)},
    {abs_d, unary(AbsDouble, FdDouble, FsDouble, true, true)},
    {sqrt_d, unary(SqrtDouble, FdDouble, FsDouble, true, true)},
    {cvt_s_w, unary(ConvertSFromW, Fd, FsU32L, true)},
    {cvt_d_w, unary(ConvertDFromW, FdDouble, FsU32L, true)},
    {cvt_s_l, unary(ConvertSFromL, Fd, FsU64, true)},
    {cvt_d_l, unary(ConvertDFromL, FdDouble, FsU64, true)},
    {cvt_d_s, unary(ConvertDFromS, FdDouble, Fs, true, true)},
    {cvt_s_d, unary(ConvertSFromD, Fd, FsDouble, true, true)},
    {cvt_l_s, unary(ConvertLFromS, FdU64, Fs, true, true)},
    {cvt_l_d, unary(ConvertLFromD, FdU64, FsDouble, true, true)},
    {cvt_w_s, unary(ConvertWFromS, FdU32L, Fs, true)},
    {trunc_w_s, unary(TruncateWFromS, FdU32L, Fs, true)},
    {round_w_s, unary(RoundWFromS, FdU32L, Fs, true)},
    {ceil_w_s, unary(CeilWFromS, FdU32L, Fs, true)},
    {floor_w_s, unary(FloorWFromS, FdU32L, Fs, true)},
    {cvt_w_d, unary(ConvertWFromD, FdU32L, FsDouble, true)},
    {trunc_w_d, unary(TruncateWFromD, FdU32L, FsDouble, true)},
    {round_w_d, unary(RoundWFromD, FdU32L, FsDouble, true)},
    {ceil_w_d, unary(CeilWFromD, FdU32L, FsDouble, true)},
    {floor_w_d, unary(FloorWFromD, FdU32L, FsDouble, true)},
    {trunc_l_s, unary(TruncateLFromS, FdU64, Fs, true)},
    {round_l_s, unary(RoundLFromS, FdU64, Fs, true)},
    {ceil_l_s, unary(CeilLFromS, FdU64, Fs, true)},
    {floor_l_s, unary(FloorLFromS, FdU64, Fs, true)},
    {trunc_l_d, unary(TruncateLFromD, FdU64, FsDouble, true)},
    {round_l_d, unary(RoundLFromD, FdU64, FsDouble, true)},
    {ceil_l_d, unary(CeilLFromD, FdU64, FsDouble, true)},
    {floor_l_d, unary(FloorLFromD, FdU64, FsDouble, true)},
};

// Entries come in pairs that differ only in the likely flag; in MIPS, a likely branch runs its
// delay slot only when taken. The forms ending in al or all set link as well. Zero separates the
// neighbouring compares: with Rs at 0, bgez and blez are taken, bgtz and bltz are not.
const std::unordered_map<InstrId, ConditionalBranchOp> conditional_branch_ops = {
    {beq, compare_registers(Equal, false)},
    {beql, compare_registers(Equal, true)},
    {bne, compare_registers(NotEqual, false)},
    {bnel, compare_registers(NotEqual, true)},
    {bgez, compare_with_zero(GreaterEq, false, false)},
    {bgezl, compare_with_zero(GreaterEq, false, true)},
    {bgtz, compare_with_zero(Greater, false, false)},
    {bgtzl, compare_with_zero(Greater, false, true)},
    {blez, compare_with_zero(LessEq, false, false)},
    {blezl, compare_with_zero(LessEq, false, true)},
    {bltz, compare_with_zero(Less, false, false)},
    {bltzl, compare_with_zero(Less, false, true)},
    {bgezal, compare_with_zero(GreaterEq, true, false)},
    {bgezall, compare_with_zero(GreaterEq, true, true)},
    {bltzal, compare_with_zero(Less, true, false)},
    {bltzall, compare_with_zero(Less, true, true)},
    {bc1f, compare_condition(Equal, false)},
    {bc1fl, compare_condition(Equal, true)},
    {bc1t, compare_condition(NotEqual, false)},
    {bc1tl, compare_condition(NotEqual, true)},
};

// An entry gives the operation and the value to store, but no address operands, unlike the load
// records. Integer stores all name the whole Rt, so narrowing to a byte, halfword or word is up to
// the operation. The float stores read raw register bits: 64 for sdc1, 32 for swc1, the same
// operands that ldc1 and lwc1 write.
const std::unordered_map<InstrId, StoreOp> store_ops = {
    {sd, {SD, Rt}},   {sdl, {SDL, Rt}}, {sdr, {SDR, Rt}}, {sw, {SW, Rt}},        {swl, {SWL, Rt}},
    {swr, {SWR, Rt}}, {sh, {SH, Rt}},   {sb, {SB, Rt}},   {sdc1, {SDC1, FtU64}}, {swc1, {SWC1, FtU32L}},
};

}  // namespace Zentrock
