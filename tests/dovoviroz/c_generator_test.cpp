// The C text generator operation by operation: the exact text of each operation table's
// records, of every operand kind and operation, of the expression forms and their special cases,
// of relocated immediates, of the control-flow and runtime operations, and the inputs it
// refuses.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/mips_corpus.h"
#include "zentrock/c_generator.h"
#include "zentrock/context.h"
#include "zentrock/mips_decoder.h"
#include "zentrock/operation_tables.h"

namespace c_generator_test {

namespace {

using namespace Zentrock;

// Gives each call a new stream and generator, so no text carries over between cases. An exception
// from the callback passes through, which thrown_text relies on.
std::string text_of(const std::function<void(CGenerator&)>& emit) {
    std::ostringstream text;
    CGenerator generator(text);
    emit(generator);
    return text.str();
}

// rd 2, rs 4, rt 5, sa 3, fd 0, fs 2, ft 4 unless a case says otherwise.
InstructionContext registers() {
    // Fields that could be confused within one instruction have different numbers, so swapped
    // operands show in the text. The float registers are even because the 32-bit view of an odd
    // one is written differently. The immediate and the relocation keep their defaults, which
    // print as a plain 0X0.
    InstructionContext ctx;
    ctx.rd = 2;
    ctx.rs = 4;
    ctx.rt = 5;
    ctx.sa = 3;
    ctx.fd = 0;
    ctx.fs = 2;
    ctx.ft = 4;
    return ctx;
}

// An immediate form: rt (and ft, the same field) given.
InstructionContext with_immediate(uint16_t imm16, int rt = 2) {
    // The 16 bits are stored as they are, and the operand kind decides their sign: 0xFFF0 prints
    // as -0X10 where a signed immediate is wanted, and 0xFFFF as 0XFFFF where an unsigned one is.
    InstructionContext ctx = registers();
    ctx.rt = rt;
    ctx.ft = rt;
    ctx.imm16 = imm16;
    return ctx;
}

// The immediate 0x1234 must not appear in any expected text, because the relocation's section and
// offset replace it. Both rs and rt are register 4, so input and output read the same. The flag
// selects the REF_ form of the macro.
InstructionContext relocated(uint8_t type, bool reference = false) {
    InstructionContext ctx = with_immediate(0x1234, 4);
    ctx.reloc_type = type;
    ctx.reloc_section_index = 1;
    ctx.reloc_target_section_offset = 0x20;
    ctx.reloc_tag_as_reference = reference;
    return ctx;
}

// One instruction, the fields it is given and the complete statement it must produce, with the
// line break.
struct TableCase {
    InstrId id;
    InstructionContext ctx;
    std::string expected;
};

// The text of an instruction's record in whichever operation table holds it.
std::string table_text(InstrId id, const InstructionContext& ctx) {
    // An instruction is looked for among binary, unary and store operations before the branches.
    // One that is in none of the tables makes the last lookup throw, so a wrong id can't pass as
    // empty text.
    return text_of([&](CGenerator& generator) {
        if (auto binary = binary_ops.find(id); binary != binary_ops.end()) {
            generator.emit_binary_op(binary->second, ctx);
        } else if (auto unary = unary_ops.find(id); unary != unary_ops.end()) {
            generator.emit_unary_op(unary->second, ctx);
        } else if (auto store = store_ops.find(id); store != store_ops.end()) {
            generator.emit_store_op(store->second, ctx);
        } else {
            generator.emit_branch_open(conditional_branch_ops.at(id), ctx);
        }
    });
}

// Prints the mnemonic with a failure, since the cases are built in one list and the line number
// would be the same for all of them.
void expect_table_texts(const std::vector<TableCase>& cases) {
    for (const TableCase& c : cases) {
        EXPECT_EQ(table_text(c.id, c.ctx), c.expected) << mnemonic_of(c.id);
    }
}

TEST(CGeneratorTexts, IntegerArithmeticLogicShiftsAndCompares) {
    using enum InstrId;
    // Four contexts put register 0 in different places, because its text depends on its role: as
    // an output it turns the statement into a discarded value, and as an input it becomes a
    // literal zero whose type can matter.
    InstructionContext output_zero = registers();
    output_zero.rd = 0;
    InstructionContext negu_ctx = registers();
    negu_ctx.rs = 0;
    // 0x83B8 has its top bit set and reads as -0x7C48, the kind of immediate for which a signed
    // and an unsigned comparison with zero disagree.
    InstructionContext register_zero_against_immediate = with_immediate(0x83B8);
    register_zero_against_immediate.rs = 0;
    InstructionContext shifted_zero = registers();
    shifted_zero.rt = 0;
    // The conversions around the operands carry the meaning. A right logical shift takes U32 first
    // so that the copies of the sign in the upper half don't move into the word. The 32-bit
    // results go through S32 or a 32-bit macro to be sign-extended again, and the doubleword forms
    // use the register as it is.
    expect_table_texts({
        {addu, registers(), "ctx->r2 = ADD32(ctx->r4, ctx->r5);\n"},
        {subu, registers(), "ctx->r2 = SUB32(ctx->r4, ctx->r5);\n"},
        {negu, negu_ctx, "ctx->r2 = SUB32(0, ctx->r5);\n"},
        {daddu, registers(), "ctx->r2 = ctx->r4 + ctx->r5;\n"},
        {dsub, registers(), "ctx->r2 = ctx->r4 - ctx->r5;\n"},
        {and_, registers(), "ctx->r2 = ctx->r4 & ctx->r5;\n"},
        {or_, registers(), "ctx->r2 = ctx->r4 | ctx->r5;\n"},
        {nor, registers(), "ctx->r2 = ~(ctx->r4 | ctx->r5);\n"},
        {xor_, registers(), "ctx->r2 = ctx->r4 ^ ctx->r5;\n"},
        {addiu, with_immediate(0xFFF0), "ctx->r2 = ADD32(ctx->r4, -0X10);\n"},
        {daddiu, with_immediate(0x7FFF), "ctx->r2 = ctx->r4 + 0X7FFF;\n"},
        {ori, with_immediate(0xFFFF), "ctx->r2 = ctx->r4 | 0XFFFF;\n"},
        {andi, with_immediate(0), "ctx->r2 = ctx->r4 & 0X0;\n"},
        {sll, registers(), "ctx->r2 = S32(ctx->r5 << 3);\n"},
        {srl, registers(), "ctx->r2 = S32(U32(ctx->r5) >> 3);\n"},
        {sra, registers(), "ctx->r2 = S32(SIGNED(ctx->r5) >> 3);\n"},
        {dsll32, registers(), "ctx->r2 = ctx->r5 << (3 + 32);\n"},
        {dsrl, registers(), "ctx->r2 = ctx->r5 >> 3;\n"},
        {dsra32, registers(), "ctx->r2 = SIGNED(ctx->r5) >> (3 + 32);\n"},
        {sllv, registers(), "ctx->r2 = S32(ctx->r5 << (ctx->r4 & 31));\n"},
        {srlv, registers(), "ctx->r2 = S32(U32(ctx->r5) >> (ctx->r4 & 31));\n"},
        {srav, registers(), "ctx->r2 = S32(SIGNED(ctx->r5) >> (ctx->r4 & 31));\n"},
        {dsllv, registers(), "ctx->r2 = ctx->r5 << (ctx->r4 & 63);\n"},
        {dsrav, registers(), "ctx->r2 = SIGNED(ctx->r5) >> (ctx->r4 & 63);\n"},
        {slt, registers(), "ctx->r2 = SIGNED(ctx->r4) < SIGNED(ctx->r5) ? 1 : 0;\n"},
        {sltu, registers(), "ctx->r2 = ctx->r4 < ctx->r5 ? 1 : 0;\n"},
        {slti, with_immediate(0xFFF0), "ctx->r2 = SIGNED(ctx->r4) < -0X10 ? 1 : 0;\n"},
        // Unsigned against the sign-extended immediate: the C conversion of -1 is all ones.
        {sltiu, with_immediate(0xFFFF), "ctx->r2 = ctx->r4 < -0X1 ? 1 : 0;\n"},
        // An output of register 0 takes nothing; its value is computed and discarded.
        {addu, output_zero, "(void)(ADD32(ctx->r4, ctx->r5));\n"},
        // Register 0 taken as unsigned is an unsigned 64-bit zero, so it compares unsigned with
        // a negative immediate.
        {sltiu, register_zero_against_immediate, "ctx->r2 = U64(0) < -0X7C48 ? 1 : 0;\n"},
        // A doubleword shift of register 0 shifts a 64-bit zero, which C shifts by 32 and more.
        {dsll32, shifted_zero, "ctx->r2 = U64(0) << (3 + 32);\n"},
        {dsrlv, shifted_zero, "ctx->r2 = U64(0) >> (ctx->r4 & 63);\n"},
    });
}

TEST(CGeneratorTexts, LoadsFloatArithmeticAndCompares) {
    using enum InstrId;
    // Register 3 against register 2: a 32-bit load into an odd float register goes through f_odd,
    // here at index (3 - 1) * 2 = 4, and one into an even register through u32l. The 64-bit load
    // uses the register's own slot in both cases.
    InstructionContext odd = with_immediate(0x10, 3);
    InstructionContext even = with_immediate(0x10, 2);
    // Loads pass the base register first and the offset second. The stores tested further down use
    // the opposite order.
    expect_table_texts({
        {lw, with_immediate(0x10), "ctx->r2 = MEM_W(ctx->r4, 0X10);\n"},
        {lwu, with_immediate(0x10), "ctx->r2 = MEM_WU(ctx->r4, 0X10);\n"},
        {lh, with_immediate(0xFFFE), "ctx->r2 = MEM_H(ctx->r4, -0X2);\n"},
        {lhu, with_immediate(0x10), "ctx->r2 = MEM_HU(ctx->r4, 0X10);\n"},
        {lb, with_immediate(0x10), "ctx->r2 = MEM_B(ctx->r4, 0X10);\n"},
        {lbu, with_immediate(0x10), "ctx->r2 = MEM_BU(ctx->r4, 0X10);\n"},
        {ld, with_immediate(0x10), "ctx->r2 = LD(ctx->r4, 0X10);\n"},
        // The unaligned loads merge into their output's old value.
        {lwl, with_immediate(0x10), "ctx->r2 = do_lwl(rdram, ctx->r2, ctx->r4, 0X10);\n"},
        {lwr, with_immediate(0x13), "ctx->r2 = do_lwr(rdram, ctx->r2, ctx->r4, 0X13);\n"},
        {ldl, with_immediate(0x10), "ctx->r2 = do_ldl(rdram, ctx->r2, ctx->r4, 0X10);\n"},
        {ldr, with_immediate(0x17), "ctx->r2 = do_ldr(rdram, ctx->r2, ctx->r4, 0X17);\n"},
        {lwc1, odd, "ctx->f_odd[(3 - 1) * 2] = MEM_W(ctx->r4, 0X10);\n"},
        {lwc1, even, "ctx->f2.u32l = MEM_W(ctx->r4, 0X10);\n"},
        {ldc1, odd, "ctx->f3.u64 = LD(ctx->r4, 0X10);\n"},
        {add_s, registers(), "ctx->f0.fl = ctx->f2.fl + ctx->f4.fl;\n"},
        {sub_d, registers(), "ctx->f0.d = ctx->f2.d - ctx->f4.d;\n"},
        {mul_s, registers(), "ctx->f0.fl = MUL_S(ctx->f2.fl, ctx->f4.fl);\n"},
        {mul_d, registers(), "ctx->f0.d = MUL_D(ctx->f2.d, ctx->f4.d);\n"},
        {div_s, registers(), "ctx->f0.fl = DIV_S(ctx->f2.fl, ctx->f4.fl);\n"},
        {div_d, registers(), "ctx->f0.d = DIV_D(ctx->f2.d, ctx->f4.d);\n"},
        {c_lt_s, registers(), "c1cs = ctx->f2.fl < ctx->f4.fl;\n"},
        {c_ole_d, registers(), "c1cs = ctx->f2.d <= ctx->f4.d;\n"},
        {c_ueq_s, registers(), "c1cs = ctx->f2.fl == ctx->f4.fl;\n"},
        {c_un_d, registers(), "c1cs = 0;\n"},
    });
}

TEST(CGeneratorTexts, MovesAndConversions) {
    using enum InstrId;
    // Conversions and moves meet the odd-register rule on both sides, so one context has an odd
    // source and the other an odd destination. For register 1 the index is (1 - 1) * 2 = 0.
    InstructionContext odd_fs = registers();
    odd_fs.fs = 3;
    InstructionContext odd_fd = registers();
    odd_fd.fd = 1;
    // The lui row prints its immediate unsigned and leaves the sign to S32 after the shift. The
    // mfc1 row casts to int32_t because u32l is read as unsigned and the register needs the
    // sign-extended word.
    expect_table_texts({
        {lui, with_immediate(0xFFFF, 4), "ctx->r4 = S32(0XFFFF << 16);\n"},
        {mfhi, registers(), "ctx->r2 = hi;\n"},
        {mflo, registers(), "ctx->r2 = lo;\n"},
        {mthi, registers(), "hi = ctx->r4;\n"},
        {mtlo, registers(), "lo = ctx->r4;\n"},
        {mtc1, odd_fs, "ctx->f_odd[(3 - 1) * 2] = ctx->r5;\n"},
        {mfc1, registers(), "ctx->r5 = (int32_t)ctx->f2.u32l;\n"},
        {dmtc1, odd_fs, "ctx->f3.u64 = ctx->r5;\n"},
        {dmfc1, registers(), "ctx->r5 = ctx->f2.u64;\n"},
        {mov_s, registers(), "ctx->f0.fl = ctx->f2.fl;\n"},
        {mov_d, registers(), "ctx->f0.d = ctx->f2.d;\n"},
        {neg_s, registers(), "ctx->f0.fl = -ctx->f2.fl;\n"},
        {abs_d, registers(), "ctx->f0.d = fabs(ctx->f2.d);\n"},
        {sqrt_s, registers(), "ctx->f0.fl = sqrtf(ctx->f2.fl);\n"},
        {cvt_s_w, odd_fs, "ctx->f0.fl = CVT_S_W(ctx->f_odd[(3 - 1) * 2]);\n"},
        {cvt_d_l, registers(), "ctx->f0.d = CVT_D_L(ctx->f2.u64);\n"},
        {cvt_s_d, registers(), "ctx->f0.fl = CVT_S_D(ctx->f2.d);\n"},
        {cvt_l_s, registers(), "ctx->f0.u64 = CVT_L_S(ctx->f2.fl);\n"},
        {cvt_w_d, odd_fd, "ctx->f_odd[(1 - 1) * 2] = CVT_W_D(ctx->f2.d);\n"},
        {trunc_w_s, registers(), "ctx->f0.u32l = TRUNC_W_S(ctx->f2.fl);\n"},
        {round_w_d, registers(), "ctx->f0.u32l = lround(ctx->f2.d);\n"},
        {ceil_w_s, registers(), "ctx->f0.u32l = S32(ceilf(ctx->f2.fl));\n"},
        {floor_w_d, registers(), "ctx->f0.u32l = S32(floor(ctx->f2.d));\n"},
    });
}

TEST(CGeneratorTexts, Stores) {
    using enum InstrId;
    // The float stores take their value from ft, which with_immediate sets together with rt.
    InstructionContext odd = with_immediate(0x10, 3);
    // Words, halves and bytes are written by assigning to the memory macro, while doublewords and
    // the unaligned stores are calls that take the value as an argument. Storing register 0 writes
    // a literal 0. In the relocated row the macro stands where the offset would be.
    expect_table_texts({
        {sw, with_immediate(0x10, 5), "MEM_W(0X10, ctx->r4) = ctx->r5;\n"},
        {sh, with_immediate(0xFFFE, 5), "MEM_H(-0X2, ctx->r4) = ctx->r5;\n"},
        {sb, with_immediate(0x10, 0), "MEM_B(0X10, ctx->r4) = 0;\n"},
        {sd, with_immediate(0x10, 5), "SD(ctx->r5, 0X10, ctx->r4);\n"},
        {sdc1, odd, "SD(ctx->f3.u64, 0X10, ctx->r4);\n"},
        {swc1, odd, "MEM_W(0X10, ctx->r4) = ctx->f_odd[(3 - 1) * 2];\n"},
        {swl, with_immediate(0x11, 5), "do_swl(rdram, 0X11, ctx->r4, ctx->r5);\n"},
        {swr, with_immediate(0x14, 5), "do_swr(rdram, 0X14, ctx->r4, ctx->r5);\n"},
        {sdl, with_immediate(0x11, 5), "do_sdl(rdram, 0X11, ctx->r4, ctx->r5);\n"},
        {sdr, with_immediate(0x18, 5), "do_sdr(rdram, 0X18, ctx->r4, ctx->r5);\n"},
        {sw, relocated(R_MIPS_LO16), "MEM_W((int16_t)RELOC_LO16(1, 0X20), ctx->r4) = ctx->r4;\n"},
    });
}

TEST(CGeneratorTexts, ConditionalBranches) {
    using enum InstrId;
    // Makes the second input register 0 and leaves the operand kind as it is, so the comparison
    // stays written out in full.
    InstructionContext against_zero_register = registers();
    against_zero_register.rt = 0;
    // The text stops at the opening brace; the statements inside and the closing brace come from
    // later calls. The likely and linking forms give the same condition as the plain ones, so
    // nothing in this line tells them apart.
    expect_table_texts({
        {bltz, registers(), "if (SIGNED(ctx->r4) < 0) {\n"},
        {bgezl, registers(), "if (SIGNED(ctx->r4) >= 0) {\n"},
        {bgtz, registers(), "if (SIGNED(ctx->r4) > 0) {\n"},
        {blez, registers(), "if (SIGNED(ctx->r4) <= 0) {\n"},
        {bgezal, registers(), "if (SIGNED(ctx->r4) >= 0) {\n"},
        {beq, registers(), "if (ctx->r4 == ctx->r5) {\n"},
        {bnel, registers(), "if (ctx->r4 != ctx->r5) {\n"},
        // Register 0 as an input is written 0, but it is no Zero operand: no shortened form.
        {bne, against_zero_register, "if (ctx->r4 != 0) {\n"},
        {bc1f, registers(), "if (!c1cs) {\n"},
        {bc1tl, registers(), "if (c1cs) {\n"},
    });
}

TEST(CGeneratorTexts, RelocatedImmediates) {
    using enum InstrId;
    // The cast to int16_t appears where the operand is a signed immediate, as in addiu and lw, and
    // is absent for ori and lui, which take it unsigned. Without it a low half of 0x8000 or more
    // would be added as a positive number.
    expect_table_texts({
        {lui, relocated(R_MIPS_HI16), "ctx->r4 = S32(RELOC_HI16(1, 0X20) << 16);\n"},
        {lui, relocated(R_MIPS_HI16, true), "ctx->r4 = S32(REF_RELOC_HI16(1, 0X20) << 16);\n"},
        {addiu, relocated(R_MIPS_LO16), "ctx->r4 = ADD32(ctx->r4, (int16_t)RELOC_LO16(1, 0X20));\n"},
        {ori, relocated(R_MIPS_LO16, true), "ctx->r4 = ctx->r4 | REF_RELOC_LO16(1, 0X20);\n"},
        {lw, relocated(R_MIPS_LO16), "ctx->r4 = MEM_W(ctx->r4, (int16_t)RELOC_LO16(1, 0X20));\n"},
    });
    std::string text;
    // A section index near the top of the 16-bit range has to print as 65533 and not as a negative
    // number, and an offset of zero still gets its 0X0.
    InstructionContext far = relocated(R_MIPS_LO16);
    far.reloc_section_index = 65533;
    far.reloc_target_section_offset = 0;
    // Both functions append to the string they are given, so the expected text is the two results
    // side by side.
    reloc_text(far, text);
    signed_reloc_text(far, text);
    EXPECT_EQ(text, "RELOC_LO16(65533, 0X0)(int16_t)RELOC_LO16(65533, 0X0)");
}

// An operand kind, the fields it reads and its bare text, with no conversion and no statement
// around it.
struct OperandCase {
    Operand operand;
    InstructionContext ctx;
    std::string expected;
};

TEST(CGeneratorTexts, EveryOperandKind) {
    using enum Operand;
    // Register 31 checks the far end of the odd registers, where the index is (31 - 1) * 2 = 60.
    InstructionContext odd = registers();
    odd.fd = 1;
    odd.fs = 3;
    odd.ft = 31;
    InstructionContext zero_register = registers();
    zero_register.rs = 0;
    // Number 0 is special for the integer registers alone: rs 0 prints as 0, but fd 0 is an
    // ordinary float register and prints as ctx->f0. The relocated rows show that both immediate
    // kinds give way to a relocation.
    const std::vector<OperandCase> cases = {
        {Rd, registers(), "ctx->r2"},
        {Rs, registers(), "ctx->r4"},
        {Rt, registers(), "ctx->r5"},
        {Rs, zero_register, "0"},
        {Fd, registers(), "ctx->f0.fl"},
        {Fs, registers(), "ctx->f2.fl"},
        {Ft, registers(), "ctx->f4.fl"},
        // Single, double and 64-bit views address the register's own slot, odd or not.
        {Fs, odd, "ctx->f3.fl"},
        {FdDouble, registers(), "ctx->f0.d"},
        {FsDouble, odd, "ctx->f3.d"},
        {FtDouble, registers(), "ctx->f4.d"},
        {FdU32L, registers(), "ctx->f0.u32l"},
        {FdU32L, odd, "ctx->f_odd[(1 - 1) * 2]"},
        {FsU32L, odd, "ctx->f_odd[(3 - 1) * 2]"},
        {FtU32L, odd, "ctx->f_odd[(31 - 1) * 2]"},
        {FdU64, odd, "ctx->f1.u64"},
        {FsU64, registers(), "ctx->f2.u64"},
        {FtU64, registers(), "ctx->f4.u64"},
        {ImmU16, with_immediate(0xFFFF), "0XFFFF"},
        {ImmU16, with_immediate(0), "0X0"},
        {ImmS16, with_immediate(0xFFF0), "-0X10"},
        {ImmS16, with_immediate(0x8000), "-0X8000"},
        {ImmS16, with_immediate(0x7FFF), "0X7FFF"},
        {ImmU16, relocated(R_MIPS_HI16), "RELOC_HI16(1, 0X20)"},
        {ImmS16, relocated(R_MIPS_LO16, true), "(int16_t)REF_RELOC_LO16(1, 0X20)"},
        {Sa, registers(), "3"},
        {Sa32, registers(), "(3 + 32)"},
        {Cop1cs, registers(), "c1cs"},
        {Hi, registers(), "hi"},
        {Lo, registers(), "lo"},
        {Zero, registers(), "0"},
    };
    for (const OperandCase& c : cases) {
        std::string text;
        // Passing None as the operation leaves the operand's own spelling, so a failure here can't
        // come from a conversion.
        operand_text(c.operand, UnaryOpType::None, c.ctx, text);
        EXPECT_EQ(text, c.expected) << c.expected;
    }
}

TEST(CGeneratorTexts, EveryOperationAppliedToAnOperand) {
    using enum UnaryOpType;
    // ToU64 leaves register 4 as it is, just as None does, because the register is already used as
    // an unsigned 64-bit value. For register 0 the same operation matters and gives U64(0), as the
    // comparison tests above show.
    const std::vector<std::pair<UnaryOpType, std::string>> cases = {
        {None, "ctx->r4"},
        {ToU64, "ctx->r4"},
        {ToS32, "S32(ctx->r4)"},
        {ToU32, "U32(ctx->r4)"},
        {ToS64, "SIGNED(ctx->r4)"},
        {Lui, "S32(ctx->r4 << 16)"},
        {Mask5, "(ctx->r4 & 31)"},
        {Mask6, "(ctx->r4 & 63)"},
        {ToInt32, "(int32_t)ctx->r4"},
        {NegateFloat, "-ctx->r4"},
        {NegateDouble, "-ctx->r4"},
        {AbsFloat, "fabsf(ctx->r4)"},
        {AbsDouble, "fabs(ctx->r4)"},
        {SqrtFloat, "sqrtf(ctx->r4)"},
        {SqrtDouble, "sqrt(ctx->r4)"},
        {ConvertSFromW, "CVT_S_W(ctx->r4)"},
        {ConvertWFromS, "CVT_W_S(ctx->r4)"},
        {ConvertDFromW, "CVT_D_W(ctx->r4)"},
        {ConvertWFromD, "CVT_W_D(ctx->r4)"},
        {ConvertDFromS, "CVT_D_S(ctx->r4)"},
        {ConvertSFromD, "CVT_S_D(ctx->r4)"},
        {ConvertDFromL, "CVT_D_L(ctx->r4)"},
        {ConvertLFromD, "CVT_L_D(ctx->r4)"},
        {ConvertSFromL, "CVT_S_L(ctx->r4)"},
        {ConvertLFromS, "CVT_L_S(ctx->r4)"},
        {TruncateWFromS, "TRUNC_W_S(ctx->r4)"},
        {TruncateWFromD, "TRUNC_W_D(ctx->r4)"},
        {TruncateLFromS, "TRUNC_L_S(ctx->r4)"},
        {TruncateLFromD, "TRUNC_L_D(ctx->r4)"},
        {RoundWFromS, "lroundf(ctx->r4)"},
        {RoundWFromD, "lround(ctx->r4)"},
        {RoundLFromS, "llroundf(ctx->r4)"},
        {RoundLFromD, "llround(ctx->r4)"},
        {CeilWFromS, "S32(ceilf(ctx->r4))"},
        {CeilWFromD, "S32(ceil(ctx->r4))"},
        {CeilLFromS, "S64(ceilf(ctx->r4))"},
        {CeilLFromD, "S64(ceil(ctx->r4))"},
        {FloorWFromS, "S32(floorf(ctx->r4))"},
        {FloorWFromD, "S32(floor(ctx->r4))"},
        {FloorLFromS, "S64(floorf(ctx->r4))"},
        {FloorLFromD, "S64(floor(ctx->r4))"},
    };
    // The count relies on FloorLFromD being the last enumerator. An operation inserted before it
    // fails here until it gets a row, but one added after it would go unnoticed unless this line
    // changes too.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(FloorLFromD) + 1);  // every operation once
    for (const auto& [operation, expected] : cases) {
        std::string text;
        operand_text(Operand::Rs, operation, registers(), text);
        EXPECT_EQ(text, expected);
    }
}

// A comparison or operator, the conversion and kind of both operands, and the expression they must
// form. The name is what a failure prints.
struct ExpressionCase {
    const char* name;
    BinaryOpType type;
    BinaryOperands operands;
    std::string expected;
};

TEST(CGeneratorTexts, ExpressionForms) {
    using enum BinaryOpType;
    using enum Operand;
    using Op = UnaryOpType;
    // In the operands the two conversions come first and the two kinds second. A branch compares
    // with a plain Zero and needs just a condition, while slt needs a 1 or 0 to store, hence the
    // ternary. Equality with a plain Zero shortens to !x and inequality to x, which is how the
    // float branches come out as !c1cs and c1cs.
    const std::vector<ExpressionCase> cases = {
        {"less than a plain zero drops the ternary", Less, {{Op::ToS64, Op::None}, {Rs, Zero}}, "SIGNED(ctx->r4) < 0"},
        {"less than a converted zero keeps it",
         Less,
         {{Op::ToS64, Op::ToU64}, {Rs, Zero}},
         "SIGNED(ctx->r4) < 0 ? 1 : 0"},
        {"less with a single first keeps the plain form",
         Less,
         {{Op::None, Op::None}, {Fs, Ft}},
         "ctx->f2.fl < ctx->f4.fl"},
        {"less with a double first keeps the plain form",
         Less,
         {{Op::None, Op::None}, {FsDouble, FtDouble}},
         "ctx->f2.d < ctx->f4.d"},
        {"equal to a plain zero", Equal, {{Op::None, Op::None}, {Rs, Zero}}, "!ctx->r4"},
        {"equal to a converted zero", Equal, {{Op::None, Op::ToU64}, {Rs, Zero}}, "ctx->r4 == 0"},
        {"not equal to a plain zero", NotEqual, {{Op::None, Op::None}, {Cop1cs, Zero}}, "c1cs"},
        {"greater than zero", Greater, {{Op::ToS64, Op::None}, {Rs, Zero}}, "SIGNED(ctx->r4) > 0"},
        {"prefix and infix", Sll32, {{Op::None, Op::Mask5}, {Rt, Rs}}, "S32(ctx->r5 << (ctx->r4 & 31))"},
        {"prefix alone", Add32, {{Op::None, Op::None}, {Rs, ImmS16}}, "ADD32(ctx->r4, 0X0)"},
        {"true", True, {{Op::None, Op::None}, {Fs, Ft}}, "1"},
        {"false", False, {{Op::None, Op::None}, {Fs, Ft}}, "0"},
        {"an unaligned load takes the output",
         LDR,
         {{Op::None, Op::None}, {Rs, ImmS16}},
         "do_ldr(rdram, out, ctx->r4, 0X0)"},
    };
    for (const ExpressionCase& c : cases) {
        std::string text;
        // The text "out" stands for the output register. Among these cases it shows up in the
        // unaligned load, which merges into the old value.
        binary_expression_text(c.type, c.operands, registers(), "out", text);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(CGeneratorTexts, EveryBinaryTypeHasItsText) {
    const BinaryOpTexts& texts = get_binary_op_texts();
    // Adding or removing a binary type changes this number, so the line has to be updated with the
    // enumeration.
    EXPECT_EQ(texts.size(), 47u);
    EXPECT_EQ(&texts, &get_binary_op_texts());  // built once
    // A second, separately built table must equal the shared one, which shows that the shared
    // table still holds what the builder produces.
    const BinaryOpTexts built = build_binary_op_texts();
    for (std::size_t type = 0; type < texts.size(); ++type) {
        const bool constant = type == static_cast<std::size_t>(BinaryOpType::True) ||
                              type == static_cast<std::size_t>(BinaryOpType::False);
        // Works in both directions: True and False must have neither prefix nor infix, since they
        // print as constants, and any other type must have at least one of them or its expression
        // would lack an operator.
        EXPECT_EQ(texts[type].prefix.empty() && texts[type].infix.empty(), constant) << type;
        EXPECT_EQ(texts[type].prefix, built[type].prefix) << type;
        EXPECT_EQ(texts[type].infix, built[type].infix) << type;
    }
}

// The callback may make several generator calls, in which case the expected text is all of them
// joined.
struct OperationCase {
    const char* name;
    std::function<void(CGenerator&)> emit;
    std::string expected;
};

TEST(CGeneratorTexts, ControlFlowCallsAndRuntimeOperations) {
    // The context holds one function, one import, one event and one reference symbol, each at
    // index 0. The callbacks capture it and the jump table by reference, so both must stay alive
    // until the loop below has run.
    Context context;
    Function& function = context.functions.emplace_back();
    function.name = "func_80001000";
    context.imports.push_back({{"imported", SECTION_IMPORT, 0, true}, 0});
    context.events.push_back({"happened", SECTION_EVENT, 0, true});
    context.ref_symbols.push_back({"base_function", 0, 0x20, true});
    JumpTable table;
    table.address = 0x80002000;
    // The generated variable is named after this jump address and not after the table's address,
    // so two jumps in one function get different variables.
    table.jump_vram = 0x80001234;
    const std::vector<OperationCase> cases = {
        {"function start",
         [](CGenerator& g) {
             // The second argument leaves no trace in the expected text. The locals declared here
             // are the ones that the multiply, divide and float compare texts use.
             g.emit_function_start("func_80001000", 7);
         },
         "RECOMP_FUNC void func_80001000(uint8_t* rdram, recomp_context* ctx) {\n"
         "    uint64_t hi = 0, lo = 0, result = 0;\n"
         "    int c1cs = 0;\n"},
        {"function end",
         [](CGenerator& g) {
             // The semicolon is an empty statement, so a label may be the last thing in a
             // function: C before C23 wants a statement after a label.
             g.emit_function_end();
         },
         ";}\n"},
        {"call by address",
         [](CGenerator& g) {
             // A call by address or by register goes through LOOKUP_FUNC when the program runs,
             // while the calls below name their function in the text.
             g.emit_call_by_address(0x80001234);
         },
         "LOOKUP_FUNC(0x80001234)(rdram, ctx);\n"},
        {"call by register",
         [](CGenerator& g) {
             g.emit_call_by_register(25);
         },
         "LOOKUP_FUNC(ctx->r25)(rdram, ctx);\n"},
        {"call of an import",
         [&](CGenerator& g) {
             // The section index decides which list the symbol index refers to: imports, events
             // or, for an ordinary section as in the third case, the reference symbols. The offset
             // 0x40 doesn't change the text.
             g.emit_call_reference_symbol(context, SECTION_IMPORT, 0, 0x40);
         },
         "imported(rdram, ctx);\n"},
        {"call of an event",
         [&](CGenerator& g) {
             g.emit_call_reference_symbol(context, SECTION_EVENT, 0, 0);
         },
         "happened(rdram, ctx);\n"},
        {"call of a base function",
         [&](CGenerator& g) {
             g.emit_call_reference_symbol(context, 3, 0, 0x20);
         },
         "base_function(rdram, ctx);\n"},
        {"call of a function",
         [&](CGenerator& g) {
             // The number is an index into the context's functions, and the name stored there is
             // what gets written.
             g.emit_call_function(context, 0);
         },
         "func_80001000(rdram, ctx);\n"},
        {"call by name",
         [](CGenerator& g) {
             g.emit_call_named("static_0_80001240");
         },
         "static_0_80001240(rdram, ctx);\n"},
        {"goto",
         [](CGenerator& g) {
             g.emit_goto("L_80001240");
         },
         "    goto L_80001240;\n"},
        {"label",
         [](CGenerator& g) {
             g.emit_label("after_0");
         },
         "after_0:\n"},
        {"jump table addend",
         [&](CGenerator& g) {
             // The register is copied into a variable of its own, so the switch still has the
             // right value if the register is overwritten before the jump.
             g.emit_jump_table_addend(table, 9);
         },
         "gpr jr_addend_80001234 = ctx->r9;\n"},
        {"switch",
         [&](CGenerator& g) {
             // The calls must come in this order: open, the cases, the default and the closing
             // brace. The switch reads the saved variable and not register 8, and shifts it by two
             // because table entries are four bytes apart: an addend of 8 selects case 2.
             g.emit_switch_open(context, table, 8);
             g.emit_switch_case(0, "L_80001240");
             g.emit_switch_error(0x80001234, 0x80002000);
             g.emit_switch_close();
         },
         "switch (jr_addend_80001234 >> 2) {\ncase 0: goto L_80001240; break;\n"
         "default: switch_error(__func__, 0x80001234, 0x80002000);\n}\n"},
        {"branch close",
         [](CGenerator& g) {
             g.emit_branch_close();
         },
         "}\n"},
        {"return",
         [&](CGenerator& g) {
             g.emit_return(context, 0);
         },
         "return;\n"},
        {"FR check",
         [](CGenerator& g) {
             // The check is written in front of the statement it guards, so its text ends with the
             // indentation for that statement and not with a line break.
             g.emit_check_fr(12);
         },
         "CHECK_FR(ctx, 12);\n    "},
        {"NaN checks",
         [](CGenerator& g) {
             // The flag selects the double view over the single one. These checks end in a space
             // because the statement follows on the same line.
             g.emit_check_nan(2, false);
             g.emit_check_nan(4, true);
         },
         "NAN_CHECK(ctx->f2.fl); NAN_CHECK(ctx->f4.d); "},
        {"status read",
         [](CGenerator& g) {
             g.emit_cop0_status_read(8);
         },
         "ctx->r8 = cop0_status_read(ctx);\n"},
        {"status read into register 0",
         [](CGenerator& g) {
             // Reading into register 0 still makes the call and discards the result, so the read
             // itself isn't dropped.
             g.emit_cop0_status_read(0);
             g.emit_cop1_cs_read(0);
         },
         "(void)(cop0_status_read(ctx));\n(void)(get_cop1_cs());\n"},
        {"status write",
         [](CGenerator& g) {
             g.emit_cop0_status_write(8);
         },
         "cop0_status_write(ctx, ctx->r8);"},
        {"rounding mode read",
         [](CGenerator& g) {
             g.emit_cop1_cs_read(8);
         },
         "ctx->r8 = get_cop1_cs();\n"},
        {"rounding mode write",
         [](CGenerator& g) {
             // Register 0 as the source is written as a literal 0, as in the stores.
             g.emit_cop1_cs_write(0);
         },
         "set_cop1_cs(0);\n"},
        {"syscall",
         [](CGenerator& g) {
             g.emit_syscall(0x80001234);
         },
         "recomp_syscall_handler(rdram, ctx, 0x80001234);\n"},
        {"break",
         [](CGenerator& g) {
             // The address is printed in decimal here, unlike in the syscall text: 0x80000498 is
             // 2147483648 + 1176 = 2147484824.
             g.emit_break(0x80000498);
         },
         "do_break(2147484824);\n"},
        {"pause",
         [](CGenerator& g) {
             g.emit_pause_self();
         },
         "pause_self(rdram);\n"},
        {"event",
         [](CGenerator& g) {
             // The event number is relative to a base that the generated code adds when it runs,
             // so the text holds a sum and not a final index.
             g.emit_trigger_event(3);
         },
         "recomp_trigger_event(rdram, ctx, base_event_index + 3);\n"},
        {"comment",
         [](CGenerator& g) {
             g.emit_comment("0x80001000: nop");
         },
         "// 0x80001000: nop\n"},
    };
    for (const OperationCase& c : cases) {
        EXPECT_EQ(text_of(c.emit), c.expected) << c.name;
    }
    // Set after the loop because the return case above uses the same context by reference and
    // expects the text without the trace line.
    context.trace_output = true;
    EXPECT_EQ(text_of([&](CGenerator& g) {
                  g.emit_return(context, 0);
              }),
              "TRACE_RETURN()\n    return;\n");
}

TEST(CGeneratorTexts, MultiplyAndDivide) {
    using enum InstrId;
    // The 32-bit forms cut each operand to its word, widen it and split the 64-bit product into lo
    // and hi, both sign-extended. Signed division is also done in 64 bits, so -2^31 / -1 gives
    // 2^31 without overflow and S32 turns it back into 0x80000000. The doubleword forms pass the
    // addresses of lo and hi to a macro.
    const std::vector<std::pair<InstrId, std::string>> cases = {
        {mult, "result = S64(S32(ctx->r4)) * S64(S32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {multu, "result = U64(U32(ctx->r4)) * U64(U32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {dmult, "DMULT(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n"},
        {dmultu, "DMULTU(U64(ctx->r4), U64(ctx->r5), &lo, &hi);\n"},
        {div, "lo = S32(S64(S32(ctx->r4)) / S64(S32(ctx->r5))); hi = S32(S64(S32(ctx->r4)) % S64(S32(ctx->r5)));\n"},
        {divu, "lo = S32(U32(ctx->r4) / U32(ctx->r5)); hi = S32(U32(ctx->r4) % U32(ctx->r5));\n"},
        {ddiv, "DDIV(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n"},
        {ddivu, "DDIVU(U64(ctx->r4), U64(ctx->r5), &lo, &hi);\n"},
        {addu, ""},  // no other instruction writes anything
    };
    for (const auto& [instruction, expected] : cases) {
        const InstrId id = instruction;  // clang before 16 cannot capture a structured binding
        EXPECT_EQ(text_of([id](CGenerator& g) {
                      g.emit_muldiv(id, 4, 5);
                  }),
                  expected)
            << mnemonic_of(id);
    }
}

// The error text of what `emit` throws, or "" when it throws nothing.
std::string thrown_text(const std::function<void(CGenerator&)>& emit) {
    // Catches runtime_error alone. An exception of another type leaves the test and fails it, and
    // an emit that doesn't throw gives "", which matches none of the expected messages.
    try {
        text_of(emit);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(CGeneratorTexts, RefusedInputsThrowTheirText) {
    // 10 is a value the generator has no store text for. It must be refused and not come out as an
    // empty statement.
    const StoreOp unknown_store{static_cast<StoreOpType>(10), Operand::Rt};
    EXPECT_EQ(thrown_text([&](CGenerator& g) {
                  g.emit_store_op(unknown_store, registers());
              }),
              "Unhandled store op");

    // A jal's relocation type on an immediate, in each immediate form.
    InstructionContext jump_relocation = relocated(R_MIPS_26);
    // The same relocation is tried on lui, addiu and sw, because unary, binary and store
    // operations reach the immediate by different paths. Type 4 is R_MIPS_26, which fills a jump
    // target and has no 16-bit half.
    EXPECT_EQ(thrown_text([&](CGenerator& g) {
                  g.emit_unary_op(unary_ops.at(InstrId::lui), jump_relocation);
              }),
              "Unexpected reloc type 4\n");
    EXPECT_EQ(thrown_text([&](CGenerator& g) {
                  g.emit_binary_op(binary_ops.at(InstrId::addiu), jump_relocation);
              }),
              "Unexpected reloc type 4\n");
    EXPECT_EQ(thrown_text([&](CGenerator& g) {
                  g.emit_store_op(store_ops.at(InstrId::sw), jump_relocation);
              }),
              "Unexpected reloc type 4\n");

    // The high-word float views have no text.
    const UnaryOp high_word{UnaryOpType::None, Operand::Rt, Operand::FsU32H, false, false};
    // The 13 in the message is the operand kind's place in its enumeration, so inserting a kind
    // before it changes the expected text.
    EXPECT_EQ(thrown_text([&](CGenerator& g) {
                  g.emit_unary_op(high_word, registers());
              }),
              "Unhandled operand type 13\n");
}

TEST(CGeneratorThreads, FourThreadsWriteTheCorpusAtOnce) {
    // Operand texts live in buffers of each thread: texts written side by side stay whole.
    configure_instruction_decoder();
    // The one object all the threads share. It is const and fully built before they start, so they
    // read it without a lock.
    const Context context = test_support::mips_corpus::corpus_context();
    // Writes the whole corpus with a stream and a set of static function lists made for that call,
    // so two calls running at once have no output in common.
    auto corpus_text = [&context] {
        std::ostringstream text;
        // One list for each section, sized from the context before the first function is written.
        StaticFunctionLists static_functions(context.sections.size());
        for (std::size_t i = 0; i < context.functions.size(); ++i) {
            recompile_function_text(context, i, text, static_functions, false);
        }
        return text.str();
    };
    ::testing::internal::CaptureStdout();  // the corpus's tail call is reported there
    // Written on this thread before the others exist, so it shows what the text is without any
    // concurrency.
    const std::string expected = corpus_text();
    // Gets its full size now, because each thread keeps a reference to one element and a later
    // resize would move the strings.
    std::vector<std::string> texts(4);
    {
        // The threads join when this vector goes out of scope at the closing brace, so the texts
        // are final before they are compared and before the output capture ends.
        std::vector<std::jthread> threads;
        for (std::string& text : texts) {
            threads.emplace_back([&text, &corpus_text, &expected] {
                for (int round = 0; round < 20; ++round) {
                    text = corpus_text();
                    // Stops at the first text that differs and leaves it in place for the
                    // comparison below. Otherwise a later, correct round would overwrite it and
                    // hide the failure.
                    if (text != expected) {
                        return;
                    }
                }
            });
        }
    }
    ::testing::internal::GetCapturedStdout();
    // The checks are made on the main thread after the join, so a mismatch is reported once for
    // each thread and not from inside it.
    for (const std::string& text : texts) {
        EXPECT_EQ(text, expected);
    }
}

}  // namespace

}  // namespace c_generator_test
