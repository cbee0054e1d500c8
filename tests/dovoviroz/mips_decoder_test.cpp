// The recompiler's MIPS decoder: every instruction the translation's operation tables and its own
// handling name decodes to its id with the right fields and targets, reserved encodings decode as
// invalid, and the pseudo-instruction forms follow the process-wide setting.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zentrock/mips_decoder.h"

namespace mips_decoder_test {

namespace {

using Zentrock::InstrId;
using Zentrock::Instruction;

// Packs a register-form word whose top six bits stay zero, so the low six bits pick the operation.
// special(33, 4, 5, 6, 0) gives 0x00800000 | 0x00050000 | 0x3000 | 0x21 = 0x00853021, which is
// addu $6, $4, $5. The arguments are not masked: a register or shift amount above 31, or a
// function above 63, would spill into the neighbouring field and silently build a different
// instruction.
constexpr uint32_t special(uint32_t function, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | function;
}
// Packs an immediate-form word. imm has to be given as its 16-bit pattern, so -24 is written
// 0xFFE8: immediate(9, 29, 29, 0xFFE8) gives 0x27BDFFE8. A sign-extended 32-bit value would
// overwrite the opcode and both registers. The jump rows also use this helper with both registers
// zero, which works as long as the target index fits the low 16 bits.
constexpr uint32_t immediate(uint32_t opcode, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (opcode << 26) | (rs << 21) | (rt << 16) | imm;
}
// Opcode 1 has no second register: the rt bits select the operation instead, which is why rt comes
// first here, before rs. regimm(17, 4, 3) gives 0x04910003, a bgezal on $4 with an offset of 3
// words.
constexpr uint32_t regimm(uint32_t rt, uint32_t rs, uint32_t imm) {
    return immediate(1, rs, rt, imm);
}
// Coprocessor number n has opcode 16 + n, so coprocessor 1 gets 17. The format slot holds 16 or 17
// for single or double arithmetic, 20 or 21 for 32-bit or 64-bit integer sources, and small
// numbers for register moves. With format 8 the word is a branch: ft then selects the condition
// and the likely form, and the offset goes in through function while fs and fd stay zero. Note the
// order ft, fs, fd, which is the reverse of the operand order in assembly text.
constexpr uint32_t cop(uint32_t number, uint32_t format, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t function) {
    return ((16 + number) << 26) | (format << 21) | (ft << 16) | (fs << 11) | (fd << 6) | function;
}
// Format 16 is single precision. The three registers differ, so a decoder that mixed up two fields
// could not hide it. Operations with one source, such as mov.s and sqrt.s, are built with ft = 5
// as well, so the rows using them also require the decoder to accept a nonzero ft there.
constexpr uint32_t single_op(uint32_t function) {
    return cop(1, 16, 5, 6, 7, function);
}
// Format 17 is double precision. The registers are even, as doubles need when the register file is
// used as pairs. The disassembly test depends on these exact numbers: changing 4, 8 or 12 breaks
// its expected add.d text.
constexpr uint32_t double_op(uint32_t function) {
    return cop(1, 17, 4, 8, 12, function);
}

// Keeps each test's changes to the process-wide pseudo-instruction setting to itself.
class MipsDecoder : public ::testing::Test {
protected:
    // Takes the copy before the test body can change the setting. This only saves: it does not put
    // the decoder into a known state, so a test whose expectations depend on the pseudo forms has
    // to choose them itself.
    void SetUp() override {
        saved_ = Zentrock::pseudo_instruction_forms();
    }
    // googletest runs this even when an assertion in the body has failed, so a failing test does
    // not leave its setting behind for tests that run later in the same process.
    void TearDown() override {
        Zentrock::pseudo_instruction_forms() = saved_;
    }

private:
    // Has to be a value and not a reference: a reference would follow the changes made by the
    // test, and writing it back would restore nothing.
    Zentrock::PseudoInstructionForms saved_;
};

// One word with its expected decoding. The mnemonic is kept beside the id because the text cannot
// be derived from the enumerator: c_df_d is spelled "c.sf.d" and c_deq_d is spelled "c.seq.d".
// Reserved words carry InstrId::invalid and the text "invalid".
struct IdRow {
    uint32_t word;
    InstrId id;
    const char* mnemonic;
};

// Every key of the translation's four operation tables and every instruction it handles itself,
// with register fields that keep the pseudo forms out of the way, then the other encodings.
const std::vector<IdRow> id_rows = {
    // arithmetic and logic of the function field
    {special(32, 4, 5, 6, 0), InstrId::add, "add"},
    {special(33, 4, 5, 6, 0), InstrId::addu, "addu"},
    {special(34, 4, 5, 6, 0), InstrId::sub, "sub"},
    {special(35, 4, 5, 6, 0), InstrId::subu, "subu"},
    {special(35, 0, 5, 6, 0), InstrId::negu, "negu"},
    {special(44, 4, 5, 6, 0), InstrId::dadd, "dadd"},
    {special(45, 4, 5, 6, 0), InstrId::daddu, "daddu"},
    {special(46, 4, 5, 6, 0), InstrId::dsub, "dsub"},
    {special(47, 4, 5, 6, 0), InstrId::dsubu, "dsubu"},
    {special(36, 4, 5, 6, 0), InstrId::and_, "and"},
    {special(37, 4, 5, 6, 0), InstrId::or_, "or"},
    {special(39, 4, 5, 6, 0), InstrId::nor, "nor"},
    {special(38, 4, 5, 6, 0), InstrId::xor_, "xor"},
    {special(4, 4, 5, 6, 0), InstrId::sllv, "sllv"},
    {special(20, 4, 5, 6, 0), InstrId::dsllv, "dsllv"},
    {special(6, 4, 5, 6, 0), InstrId::srlv, "srlv"},
    {special(22, 4, 5, 6, 0), InstrId::dsrlv, "dsrlv"},
    {special(7, 4, 5, 6, 0), InstrId::srav, "srav"},
    {special(23, 4, 5, 6, 0), InstrId::dsrav, "dsrav"},
    {special(0, 0, 5, 6, 3), InstrId::sll, "sll"},
    {special(56, 0, 5, 6, 3), InstrId::dsll, "dsll"},
    {special(60, 0, 5, 6, 3), InstrId::dsll32, "dsll32"},
    {special(2, 0, 5, 6, 3), InstrId::srl, "srl"},
    {special(58, 0, 5, 6, 3), InstrId::dsrl, "dsrl"},
    {special(62, 0, 5, 6, 3), InstrId::dsrl32, "dsrl32"},
    {special(3, 0, 5, 6, 3), InstrId::sra, "sra"},
    {special(59, 0, 5, 6, 3), InstrId::dsra, "dsra"},
    {special(63, 0, 5, 6, 3), InstrId::dsra32, "dsra32"},
    {special(42, 4, 5, 6, 0), InstrId::slt, "slt"},
    {special(43, 4, 5, 6, 0), InstrId::sltu, "sltu"},
    // immediates
    {immediate(8, 4, 5, 0x8000), InstrId::addi, "addi"},
    {immediate(9, 4, 5, 0x8000), InstrId::addiu, "addiu"},
    {immediate(24, 4, 5, 7), InstrId::daddi, "daddi"},
    {immediate(25, 4, 5, 7), InstrId::daddiu, "daddiu"},
    {immediate(12, 4, 5, 7), InstrId::andi, "andi"},
    {immediate(13, 4, 5, 7), InstrId::ori, "ori"},
    {immediate(14, 4, 5, 7), InstrId::xori, "xori"},
    {immediate(10, 4, 5, 7), InstrId::slti, "slti"},
    {immediate(11, 4, 5, 7), InstrId::sltiu, "sltiu"},
    {immediate(15, 0, 5, 0x8001), InstrId::lui, "lui"},
    // loads and stores
    {immediate(55, 4, 5, 8), InstrId::ld, "ld"},
    {immediate(35, 4, 5, 8), InstrId::lw, "lw"},
    {immediate(39, 4, 5, 8), InstrId::lwu, "lwu"},
    {immediate(33, 4, 5, 8), InstrId::lh, "lh"},
    {immediate(37, 4, 5, 8), InstrId::lhu, "lhu"},
    {immediate(32, 4, 5, 8), InstrId::lb, "lb"},
    {immediate(36, 4, 5, 8), InstrId::lbu, "lbu"},
    {immediate(26, 4, 5, 8), InstrId::ldl, "ldl"},
    {immediate(27, 4, 5, 8), InstrId::ldr, "ldr"},
    {immediate(34, 4, 5, 8), InstrId::lwl, "lwl"},
    {immediate(38, 4, 5, 8), InstrId::lwr, "lwr"},
    {immediate(49, 4, 5, 8), InstrId::lwc1, "lwc1"},
    {immediate(53, 4, 5, 8), InstrId::ldc1, "ldc1"},
    {immediate(63, 4, 5, 8), InstrId::sd, "sd"},
    {immediate(44, 4, 5, 8), InstrId::sdl, "sdl"},
    {immediate(45, 4, 5, 8), InstrId::sdr, "sdr"},
    {immediate(43, 4, 5, 8), InstrId::sw, "sw"},
    {immediate(42, 4, 5, 8), InstrId::swl, "swl"},
    {immediate(46, 4, 5, 8), InstrId::swr, "swr"},
    {immediate(41, 4, 5, 8), InstrId::sh, "sh"},
    {immediate(40, 4, 5, 8), InstrId::sb, "sb"},
    {immediate(61, 4, 5, 8), InstrId::sdc1, "sdc1"},
    {immediate(57, 4, 5, 8), InstrId::swc1, "swc1"},
    // floating point, single and double
    {single_op(0), InstrId::add_s, "add.s"},
    {single_op(1), InstrId::sub_s, "sub.s"},
    {single_op(2), InstrId::mul_s, "mul.s"},
    {single_op(3), InstrId::div_s, "div.s"},
    {double_op(0), InstrId::add_d, "add.d"},
    {double_op(1), InstrId::sub_d, "sub.d"},
    {double_op(2), InstrId::mul_d, "mul.d"},
    {double_op(3), InstrId::div_d, "div.d"},
    {single_op(48), InstrId::c_f_s, "c.f.s"},
    {single_op(49), InstrId::c_un_s, "c.un.s"},
    {single_op(56), InstrId::c_sf_s, "c.sf.s"},
    {single_op(57), InstrId::c_ngle_s, "c.ngle.s"},
    {single_op(50), InstrId::c_eq_s, "c.eq.s"},
    {single_op(51), InstrId::c_ueq_s, "c.ueq.s"},
    {single_op(58), InstrId::c_seq_s, "c.seq.s"},
    {single_op(59), InstrId::c_ngl_s, "c.ngl.s"},
    {single_op(52), InstrId::c_olt_s, "c.olt.s"},
    {single_op(53), InstrId::c_ult_s, "c.ult.s"},
    {single_op(60), InstrId::c_lt_s, "c.lt.s"},
    {single_op(61), InstrId::c_nge_s, "c.nge.s"},
    {single_op(54), InstrId::c_ole_s, "c.ole.s"},
    {single_op(55), InstrId::c_ule_s, "c.ule.s"},
    {single_op(62), InstrId::c_le_s, "c.le.s"},
    {single_op(63), InstrId::c_ngt_s, "c.ngt.s"},
    {double_op(48), InstrId::c_f_d, "c.f.d"},
    {double_op(49), InstrId::c_un_d, "c.un.d"},
    {double_op(56), InstrId::c_df_d, "c.sf.d"},
    {double_op(57), InstrId::c_ngle_d, "c.ngle.d"},
    {double_op(50), InstrId::c_eq_d, "c.eq.d"},
    {double_op(51), InstrId::c_ueq_d, "c.ueq.d"},
    {double_op(58), InstrId::c_deq_d, "c.seq.d"},
    {double_op(59), InstrId::c_ngl_d, "c.ngl.d"},
    {double_op(52), InstrId::c_olt_d, "c.olt.d"},
    {double_op(53), InstrId::c_ult_d, "c.ult.d"},
    {double_op(60), InstrId::c_lt_d, "c.lt.d"},
    {double_op(61), InstrId::c_nge_d, "c.nge.d"},
    {double_op(54), InstrId::c_ole_d, "c.ole.d"},
    {double_op(55), InstrId::c_ule_d, "c.ule.d"},
    {double_op(62), InstrId::c_le_d, "c.le.d"},
    {double_op(63), InstrId::c_ngt_d, "c.ngt.d"},
    {single_op(6), InstrId::mov_s, "mov.s"},
    {double_op(6), InstrId::mov_d, "mov.d"},
    {single_op(7), InstrId::neg_s, "neg.s"},
    {single_op(5), InstrId::abs_s, "abs.s"},
    {single_op(4), InstrId::sqrt_s, "sqrt.s"},
    {double_op(7), InstrId::neg_d, "neg.d"},
    {double_op(5), InstrId::abs_d, "abs.d"},
    {double_op(4), InstrId::sqrt_d, "sqrt.d"},
    {cop(1, 20, 0, 6, 7, 32), InstrId::cvt_s_w, "cvt.s.w"},
    {cop(1, 20, 0, 6, 7, 33), InstrId::cvt_d_w, "cvt.d.w"},
    {cop(1, 21, 0, 6, 7, 32), InstrId::cvt_s_l, "cvt.s.l"},
    {cop(1, 21, 0, 6, 7, 33), InstrId::cvt_d_l, "cvt.d.l"},
    {single_op(33), InstrId::cvt_d_s, "cvt.d.s"},
    {double_op(32), InstrId::cvt_s_d, "cvt.s.d"},
    {single_op(37), InstrId::cvt_l_s, "cvt.l.s"},
    {double_op(37), InstrId::cvt_l_d, "cvt.l.d"},
    {single_op(36), InstrId::cvt_w_s, "cvt.w.s"},
    {single_op(13), InstrId::trunc_w_s, "trunc.w.s"},
    {single_op(12), InstrId::round_w_s, "round.w.s"},
    {single_op(14), InstrId::ceil_w_s, "ceil.w.s"},
    {single_op(15), InstrId::floor_w_s, "floor.w.s"},
    {double_op(36), InstrId::cvt_w_d, "cvt.w.d"},
    {double_op(13), InstrId::trunc_w_d, "trunc.w.d"},
    {double_op(12), InstrId::round_w_d, "round.w.d"},
    {double_op(14), InstrId::ceil_w_d, "ceil.w.d"},
    {double_op(15), InstrId::floor_w_d, "floor.w.d"},
    {single_op(9), InstrId::trunc_l_s, "trunc.l.s"},
    {double_op(8), InstrId::round_l_d, "round.l.d"},
    {single_op(10), InstrId::ceil_l_s, "ceil.l.s"},
    {double_op(11), InstrId::floor_l_d, "floor.l.d"},
    // register moves
    {special(16, 0, 0, 6, 0), InstrId::mfhi, "mfhi"},
    {special(18, 0, 0, 6, 0), InstrId::mflo, "mflo"},
    {special(17, 4, 0, 0, 0), InstrId::mthi, "mthi"},
    {special(19, 4, 0, 0, 0), InstrId::mtlo, "mtlo"},
    {cop(1, 4, 5, 6, 0, 0), InstrId::mtc1, "mtc1"},
    {cop(1, 0, 5, 6, 0, 0), InstrId::mfc1, "mfc1"},
    {cop(1, 5, 5, 6, 0, 0), InstrId::dmtc1, "dmtc1"},
    {cop(1, 1, 5, 6, 0, 0), InstrId::dmfc1, "dmfc1"},
    {cop(1, 2, 5, 31, 0, 0), InstrId::cfc1, "cfc1"},
    {cop(1, 6, 5, 31, 0, 0), InstrId::ctc1, "ctc1"},
    {cop(0, 0, 5, 12, 0, 0), InstrId::mfc0, "mfc0"},
    {cop(0, 4, 5, 12, 0, 0), InstrId::mtc0, "mtc0"},
    // branches
    {immediate(4, 4, 5, 3), InstrId::beq, "beq"},
    {immediate(20, 4, 5, 3), InstrId::beql, "beql"},
    {immediate(5, 4, 5, 3), InstrId::bne, "bne"},
    {immediate(21, 4, 5, 3), InstrId::bnel, "bnel"},
    {regimm(1, 4, 3), InstrId::bgez, "bgez"},
    {regimm(3, 4, 3), InstrId::bgezl, "bgezl"},
    {immediate(7, 4, 0, 3), InstrId::bgtz, "bgtz"},
    {immediate(23, 4, 0, 3), InstrId::bgtzl, "bgtzl"},
    {immediate(6, 4, 0, 3), InstrId::blez, "blez"},
    {immediate(22, 4, 0, 3), InstrId::blezl, "blezl"},
    {regimm(0, 4, 3), InstrId::bltz, "bltz"},
    {regimm(2, 4, 3), InstrId::bltzl, "bltzl"},
    {regimm(17, 4, 3), InstrId::bgezal, "bgezal"},
    {regimm(19, 4, 3), InstrId::bgezall, "bgezall"},
    {regimm(16, 4, 3), InstrId::bltzal, "bltzal"},
    {regimm(18, 4, 3), InstrId::bltzall, "bltzall"},
    {cop(1, 8, 0, 0, 0, 3), InstrId::bc1f, "bc1f"},
    {cop(1, 8, 2, 0, 0, 3), InstrId::bc1fl, "bc1fl"},
    {cop(1, 8, 1, 0, 0, 3), InstrId::bc1t, "bc1t"},
    {cop(1, 8, 3, 0, 0, 3), InstrId::bc1tl, "bc1tl"},
    {0x10000003, InstrId::b, "b"},
    // handled by the translation itself
    {immediate(2, 0, 0, 0x40), InstrId::j, "j"},
    {immediate(3, 0, 0, 0x40), InstrId::jal, "jal"},
    {special(8, 4, 0, 0, 0), InstrId::jr, "jr"},
    {special(9, 4, 0, 31, 0), InstrId::jalr, "jalr"},
    {special(24, 4, 5, 0, 0), InstrId::mult, "mult"},
    {special(25, 4, 5, 0, 0), InstrId::multu, "multu"},
    {special(28, 4, 5, 0, 0), InstrId::dmult, "dmult"},
    {special(29, 4, 5, 0, 0), InstrId::dmultu, "dmultu"},
    {special(26, 4, 5, 0, 0), InstrId::div, "div"},
    {special(27, 4, 5, 0, 0), InstrId::divu, "divu"},
    {special(30, 4, 5, 0, 0), InstrId::ddiv, "ddiv"},
    {special(31, 4, 5, 0, 0), InstrId::ddivu, "ddivu"},
    {0x0000000C, InstrId::syscall, "syscall"},
    {0x0000000D, InstrId::break_, "break"},
    {0x00000000, InstrId::nop, "nop"},
    // the rest of the CPU and its coprocessors, which the translation reports as unhandled
    {0x0000000F, InstrId::sync, "sync"},
    {special(52, 4, 5, 0, 0), InstrId::teq, "teq"},
    {special(48, 4, 5, 0, 0), InstrId::tge, "tge"},
    {special(49, 4, 5, 0, 0), InstrId::tgeu, "tgeu"},
    {special(50, 4, 5, 0, 0), InstrId::tlt, "tlt"},
    {special(51, 4, 5, 0, 0), InstrId::tltu, "tltu"},
    {special(54, 4, 5, 0, 0), InstrId::tne, "tne"},
    {regimm(8, 4, 9), InstrId::tgei, "tgei"},
    {regimm(9, 4, 9), InstrId::tgeiu, "tgeiu"},
    {regimm(10, 4, 9), InstrId::tlti, "tlti"},
    {regimm(11, 4, 9), InstrId::tltiu, "tltiu"},
    {regimm(12, 4, 9), InstrId::teqi, "teqi"},
    {regimm(14, 4, 9), InstrId::tnei, "tnei"},
    {immediate(47, 4, 5, 8), InstrId::cache, "cache"},
    {immediate(48, 4, 5, 8), InstrId::ll, "ll"},
    {immediate(52, 4, 5, 8), InstrId::lld, "lld"},
    {immediate(56, 4, 5, 8), InstrId::sc, "sc"},
    {immediate(60, 4, 5, 8), InstrId::scd, "scd"},
    {cop(0, 1, 5, 12, 0, 0), InstrId::dmfc0, "dmfc0"},
    {cop(0, 5, 5, 12, 0, 0), InstrId::dmtc0, "dmtc0"},
    {cop(0, 16, 0, 0, 0, 24), InstrId::eret, "eret"},
    {cop(0, 16, 0, 0, 0, 1), InstrId::tlbr, "tlbr"},
    {cop(0, 16, 0, 0, 0, 2), InstrId::tlbwi, "tlbwi"},
    {cop(0, 16, 0, 0, 0, 6), InstrId::tlbwr, "tlbwr"},
    {cop(0, 16, 0, 0, 0, 8), InstrId::tlbp, "tlbp"},
    {cop(2, 0, 5, 6, 0, 0), InstrId::mfc2, "mfc2"},
    {cop(2, 4, 5, 6, 0, 0), InstrId::mtc2, "mtc2"},
    {immediate(50, 4, 5, 8), InstrId::lwc2, "lwc2"},
    // reserved encodings
    {special(1, 4, 5, 6, 0), InstrId::invalid, "invalid"},
    {special(53, 4, 5, 6, 0), InstrId::invalid, "invalid"},
    {immediate(19, 4, 5, 6), InstrId::invalid, "invalid"},
    {immediate(28, 4, 5, 6), InstrId::invalid, "invalid"},
    {regimm(4, 4, 3), InstrId::invalid, "invalid"},
    {cop(1, 16, 5, 6, 7, 32), InstrId::invalid, "invalid"},
    {cop(1, 17, 5, 6, 7, 33), InstrId::invalid, "invalid"},
    {cop(1, 20, 5, 6, 7, 0), InstrId::invalid, "invalid"},
    {cop(1, 8, 4, 0, 0, 3), InstrId::invalid, "invalid"},
    {cop(0, 16, 0, 0, 0, 3), InstrId::invalid, "invalid"},
};

// Walks the whole table, so a new instruction needs only a row there. The reserved rows matter as
// much as the named ones: single format with function 32 would convert single to single, and
// double format with function 33 double to double, and both have to come out invalid although the
// same functions are real conversions in the other format.
TEST_F(MipsDecoder, EveryEncodingDecodesToItsIdAndMnemonic) {
    // The b and negu rows expect pseudo forms, so the setting must be the configured one whatever
    // the process held before this test.
    Zentrock::configure_instruction_decoder();
    for (const IdRow& row : id_rows) {
        Instruction instruction(row.word, 0x80001000);
        // EXPECT and not ASSERT, so one wrong row does not hide the rows after it. The word is
        // printed in hex because a failing row is otherwise hard to find in the table.
        EXPECT_EQ(instruction.id(), row.id) << std::hex << "word 0x" << row.word << " (" << row.mnemonic << ")";
        EXPECT_EQ(instruction.mnemonic(), row.mnemonic) << std::hex << "word 0x" << row.word;
        // Validity is compared with the expected id, not the decoded one. Instructions the
        // translation does not handle, such as cache or eret, therefore still have to count as
        // valid; only reserved encodings do not.
        EXPECT_EQ(instruction.is_valid(), row.id != InstrId::invalid);
    }
}

// Expected raw fields and derived properties of one word at one address. The address matters only
// for rows with a target, since branches and jumps are resolved against it.
struct FieldRow {
    uint32_t word;
    uint32_t vram;
    InstrId id;
    // Plain bit slices, expected even where the instruction's format has no such operand. For
    // addiu with immediate 0xFFE8, rd and sa overlap the immediate's upper bits, so both read 31;
    // for lw with 0x7FFC they read 15 and 31.
    int rs, rt, rd, sa;
    // The low 16 bits of the word, also for register forms: sll with rd 17, sa 29 and function 0
    // gives 0x8800 | 0x740 = 0x8F40.
    uint16_t imm16;
    // The two write flags speak only of the general register named by that field. bgezal and jal
    // store a return address in $31 without naming it, so both flags are false for them. ctc1
    // reads rt and writes a control register, so it has neither flag, while cfc1 and mfc0 write
    // rt.
    bool writes_rd, writes_rt, is_branch;
    uint32_t target;  // branch or jump target, 0 when there is none
};

// Branch targets are address + 4 + offset * 4 with a signed offset: offset 0x8000 at 0x80021000 is
// 0x80021004 - 0x20000 = 0x80001004. The jal row sits at 0x8FFFFFFC so that its delay slot,
// 0x90000000, lies in the next 256 MB region. Its index 0x03000400 times 4 is 0x0C001000, and with
// the top bits of the delay slot the target is 0x9C001000; using the jump's own address would give
// 0x8C001000.
TEST_F(MipsDecoder, FieldsWritesAndTargetsComeFromTheWord) {
    Zentrock::configure_instruction_decoder();
    const std::vector<FieldRow> rows = {
        // addu $6, $4, $5; the fields are bits 25..21, 20..16, 15..11 and 10..6
        {special(33, 4, 5, 6, 0), 0x80000000, InstrId::addu, 4, 5, 6, 0, 0x3021, true, false, false, 0},
        {special(0, 0, 31, 17, 29), 0x80000000, InstrId::sll, 0, 31, 17, 29, 0x8F40, true, false, false, 0},
        {immediate(9, 29, 29, 0xFFE8), 0x80000000, InstrId::addiu, 29, 29, 31, 31, 0xFFE8, false, true, false, 0},
        {immediate(35, 4, 2, 0x7FFC), 0x80000000, InstrId::lw, 4, 2, 15, 31, 0x7FFC, false, true, false, 0},
        {immediate(43, 29, 31, 0x14), 0x80000000, InstrId::sw, 29, 31, 0, 0, 0x14, false, false, false, 0},
        {special(9, 25, 0, 31, 0), 0x80000000, InstrId::jalr, 25, 0, 31, 0, 0xF809, true, false, false, 0},
        {cop(0, 0, 8, 12, 0, 0), 0x80000000, InstrId::mfc0, 0, 8, 12, 0, 0x6000, false, true, false, 0},
        {cop(1, 2, 9, 31, 0, 0), 0x80000000, InstrId::cfc1, 2, 9, 31, 0, 0xF800, false, true, false, 0},
        {cop(1, 6, 9, 31, 0, 0), 0x80000000, InstrId::ctc1, 6, 9, 31, 0, 0xF800, false, false, false, 0},
        // branch targets: delay slot + offset in words, backwards with a negative offset
        {0x10000003, 0x80001000, InstrId::b, 0, 0, 0, 0, 3, false, false, true, 0x80001010},
        {immediate(5, 4, 5, 0xFFFF), 0x80001000, InstrId::bne, 4, 5, 31, 31, 0xFFFF, false, false, true, 0x80001000},
        {regimm(17, 4, 0x8000), 0x80021000, InstrId::bgezal, 4, 17, 16, 0, 0x8000, false, false, true, 0x80001004},
        {cop(1, 8, 1, 0, 0, 0x10), 0x80001000, InstrId::bc1t, 8, 1, 0, 0, 0x10, false, false, true, 0x80001044},
        // jump targets keep the top four bits of the delay slot's address
        {immediate(3, 0, 0, 0x0400) | 0x03000000, 0x8FFFFFFC, InstrId::jal, 24, 0, 0, 16, 0x0400, false, false, false,
         0x9C001000},
        {immediate(2, 0, 0, 0x0400), 0x80001000, InstrId::j, 0, 0, 0, 16, 0x0400, false, false, false, 0x80001000},
    };
    for (const FieldRow& row : rows) {
        Instruction instruction(row.word, row.vram);
        // Adds the row's disassembly to failures reported until the end of this iteration, since
        // the field checks below print only the two numbers. It also means each row's word is
        // disassembled at its own address.
        SCOPED_TRACE(instruction.disassemble());
        EXPECT_EQ(instruction.id(), row.id);
        EXPECT_EQ(instruction.rs(), row.rs);
        EXPECT_EQ(instruction.rt(), row.rt);
        EXPECT_EQ(instruction.rd(), row.rd);
        EXPECT_EQ(instruction.sa(), row.sa);
        EXPECT_EQ(instruction.imm16(), row.imm16);
        EXPECT_EQ(instruction.writes_rd(), row.writes_rd);
        EXPECT_EQ(instruction.writes_rt(), row.writes_rt);
        EXPECT_EQ(instruction.is_branch(), row.is_branch);
        // The row carries a flag for branches but none for jumps, so the decoder's own is_jump()
        // decides whether the target is compared as a jump. For other instructions the target
        // column is just a filler zero.
        if (row.is_branch) {
            EXPECT_EQ(instruction.branch_target(), row.target);
        } else if (instruction.is_jump()) {
            EXPECT_EQ(instruction.jump_target(), row.target);
        }
    }
}

// The floating-point accessors read the same bits as the integer ones under other names: ft lies
// where rt does (20..16), fs where rd does (15..11) and fd where sa does (10..6). For the word
// 0x46244300 that gives 4, 8 and 12.
TEST_F(MipsDecoder, FloatingPointRegistersAndControlRegisterShareTheFieldBits) {
    Instruction add_d(cop(1, 17, 4, 8, 12, 0), 0);  // add.d $f12, $f8, $f4
    EXPECT_EQ(add_d.fd(), 12);
    EXPECT_EQ(add_d.fs(), 8);
    EXPECT_EQ(add_d.ft(), 4);
    Instruction ctc1(cop(1, 6, 9, 31, 0, 0), 0);
    // The control register number occupies the fs bits, 15..11. Here it is 31, the floating-point
    // control and status register, while the general register 9 sits in the rt bits.
    EXPECT_EQ(ctc1.cop1_cs(), 31);
}

// The same word's expected id under two settings. Rows with equal ids are there on purpose: they
// pin down forms that stay on, or words that look like a pseudo form but are not one.
struct PseudoRow {
    uint32_t word;
    InstrId before_configuration;
    InstrId after_configuration;
};

// The rows also fix where each form ends. 0x10000003 has rt = 0 too, so b must win over beqz while
// both are on. beq $0, $2 stays beq because only a zero in rt makes the short form, subu with a
// zero rt stays subu and does not become move, and only the all-zero word is nop: a shift amount
// of 1 makes it sll again.
TEST_F(MipsDecoder, ConfigurationLeavesOnlyBAndNeguOfThePseudoForms) {
    const std::vector<PseudoRow> rows = {
        {0x10000003, InstrId::b, InstrId::b},                      // beq $0, $0
        {immediate(4, 2, 0, 3), InstrId::beqz, InstrId::beq},      // beq $2, $0
        {immediate(5, 2, 0, 3), InstrId::bnez, InstrId::bne},      // bne $2, $0
        {special(33, 4, 0, 6, 0), InstrId::move, InstrId::addu},   // addu rd, rs, $0
        {special(37, 4, 0, 6, 0), InstrId::move, InstrId::or_},    // or rd, rs, $0
        {special(45, 4, 0, 6, 0), InstrId::move, InstrId::daddu},  // daddu rd, rs, $0
        {special(39, 4, 0, 6, 0), InstrId::not_, InstrId::nor},    // nor rd, rs, $0
        {regimm(17, 0, 3), InstrId::bal, InstrId::bgezal},         // bgezal $0
        {special(35, 0, 5, 6, 0), InstrId::negu, InstrId::negu},   // subu rd, $0, rt
        {0x00000000, InstrId::nop, InstrId::nop},                  // sll $0, $0, 0
        {special(0, 0, 0, 0, 1), InstrId::sll, InstrId::sll},      // sll $0, $0, 1 is no nop
        {immediate(4, 0, 2, 3), InstrId::beq, InstrId::beq},       // beq $0, $2 keeps its form
        {special(35, 4, 0, 6, 0), InstrId::subu, InstrId::subu},   // subu rd, rs, $0
    };
    // Starts from the default-constructed forms explicitly, because the process-wide setting may
    // already have been configured. Without this the first loop could see beq where it expects
    // beqz.
    Zentrock::pseudo_instruction_forms() = Zentrock::PseudoInstructionForms{};
    for (const PseudoRow& row : rows) {
        EXPECT_EQ(Instruction(row.word, 0).id(), row.before_configuration) << std::hex << "word 0x" << row.word;
    }
    // Must come after the first loop, as it changes the setting for the whole process. Both loops
    // build new Instruction objects, so the second pass does not reuse anything decoded under the
    // earlier setting.
    Zentrock::configure_instruction_decoder();
    for (const PseudoRow& row : rows) {
        EXPECT_EQ(Instruction(row.word, 0).id(), row.after_configuration) << std::hex << "word 0x" << row.word;
    }
}

// The immediate's printed form depends on the instruction: lui shows it as unsigned hex, lw as a
// signed decimal, so 0xFFF0 becomes -16, and a branch shows its resolved target instead of the
// offset.
TEST_F(MipsDecoder, DisassemblyNamesOperandsAndTakesATextForTheImmediate) {
    Zentrock::configure_instruction_decoder();
    Instruction lui(immediate(15, 0, 8, 0x8004), 0);
    EXPECT_EQ(lui.disassemble(), "lui $8, 0x8004");
    // The given text replaces the immediate operand alone and is inserted as it stands, which lets
    // a caller print a symbolic expression there. The mnemonic and the register are still produced
    // from the word.
    EXPECT_EQ(lui.disassemble("%hi(table)"), "lui $8, %hi(table)");
    EXPECT_EQ(Instruction(immediate(35, 29, 9, 0xFFF0), 0).disassemble(), "lw $9, -16($29)");
    // The only case here whose address affects the text: 0x80001000 + 4 + 3 * 4 = 0x80001010.
    EXPECT_EQ(Instruction(0x10000003, 0x80001000).disassemble(), "b 0x80001010");
    // Checks the operand order as well as the numbers: destination fd first, then fs, then ft,
    // although the word stores them from high to low bits as ft, fs, fd.
    EXPECT_EQ(Instruction(double_op(0), 0).disassemble(), "add.d $f12, $f8, $f4");
}

}  // namespace

}  // namespace mips_decoder_test
