/*
 * Keeps one list of MIPS mnemonics and derives the id enumeration from it, so an instruction's id,
 * text, operand format and flags sit together in one row. An Instruction is built from a code word
 * and its address and stores both beside the decoded id; register and immediate accessors then cut
 * their bits straight out of the word, while the address serves to turn pc-relative and
 * region-relative targets into absolute ones. Which id a word gets also depends on shared
 * process-wide state, the pseudo-instruction switches. The runtime therefore has to configure
 * those before the first Instruction is built, since an instruction decoded earlier keeps the id
 * it was given.
 */
#pragma once
// The recompiler's MIPS decoder: turns one instruction word of the console's CPU (a 64-bit MIPS
// III core with its system and floating-point coprocessors) into an instruction with one id per
// mnemonic, its register and immediate fields, its branch or jump target and a disassembly.
// Reserved encodings decode to InstrId::invalid. A few encodings are reported as pseudo
// instructions (b, beqz, bnez, bal, move, not, negu); which of them are produced is a process-wide
// setting, all on by default, that configure_instruction_decoder narrows for the translation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Zentrock {

// X(id, mnemonic, operand format, flags). The flags say which general register the instruction
// writes and whether it is a pc-relative branch or an absolute jump.
#define ZENTROCK_MIPS_INSTRUCTIONS(X)                                                      \
    X(invalid, "invalid", None, 0)                                                         \
    X(nop, "nop", None, 0)                                                                 \
    /* main opcodes */                                                                     \
    X(j, "j", Jump, IsJump)                                                                \
    X(jal, "jal", Jump, IsJump)                                                            \
    X(beq, "beq", BranchRsRt, IsBranch)                                                    \
    X(bne, "bne", BranchRsRt, IsBranch)                                                    \
    X(blez, "blez", BranchRs, IsBranch)                                                    \
    X(bgtz, "bgtz", BranchRs, IsBranch)                                                    \
    X(beql, "beql", BranchRsRt, IsBranch)                                                  \
    X(bnel, "bnel", BranchRsRt, IsBranch)                                                  \
    X(blezl, "blezl", BranchRs, IsBranch)                                                  \
    X(bgtzl, "bgtzl", BranchRs, IsBranch)                                                  \
    X(addi, "addi", ImmSigned, WritesRt)                                                   \
    X(addiu, "addiu", ImmSigned, WritesRt)                                                 \
    X(slti, "slti", ImmSigned, WritesRt)                                                   \
    X(sltiu, "sltiu", ImmSigned, WritesRt)                                                 \
    X(andi, "andi", ImmUnsigned, WritesRt)                                                 \
    X(ori, "ori", ImmUnsigned, WritesRt)                                                   \
    X(xori, "xori", ImmUnsigned, WritesRt)                                                 \
    X(lui, "lui", Lui, WritesRt)                                                           \
    X(daddi, "daddi", ImmSigned, WritesRt)                                                 \
    X(daddiu, "daddiu", ImmSigned, WritesRt)                                               \
    X(ldl, "ldl", Memory, WritesRt)                                                        \
    X(ldr, "ldr", Memory, WritesRt)                                                        \
    X(lb, "lb", Memory, WritesRt)                                                          \
    X(lh, "lh", Memory, WritesRt)                                                          \
    X(lwl, "lwl", Memory, WritesRt)                                                        \
    X(lw, "lw", Memory, WritesRt)                                                          \
    X(lbu, "lbu", Memory, WritesRt)                                                        \
    X(lhu, "lhu", Memory, WritesRt)                                                        \
    X(lwr, "lwr", Memory, WritesRt)                                                        \
    X(lwu, "lwu", Memory, WritesRt)                                                        \
    X(sb, "sb", Memory, 0)                                                                 \
    X(sh, "sh", Memory, 0)                                                                 \
    X(swl, "swl", Memory, 0)                                                               \
    X(sw, "sw", Memory, 0)                                                                 \
    X(sdl, "sdl", Memory, 0)                                                               \
    X(sdr, "sdr", Memory, 0)                                                               \
    X(swr, "swr", Memory, 0)                                                               \
    X(cache, "cache", Cache, 0)                                                            \
    X(ll, "ll", Memory, WritesRt)                                                          \
    X(lwc1, "lwc1", FpMemory, 0)                                                           \
    X(lwc2, "lwc2", CopMemory, 0)                                                          \
    X(lld, "lld", Memory, WritesRt)                                                        \
    X(ldc1, "ldc1", FpMemory, 0)                                                           \
    X(ldc2, "ldc2", CopMemory, 0)                                                          \
    X(ld, "ld", Memory, WritesRt)                                                          \
    X(sc, "sc", Memory, WritesRt)                                                          \
    X(swc1, "swc1", FpMemory, 0)                                                           \
    X(swc2, "swc2", CopMemory, 0)                                                          \
    X(scd, "scd", Memory, WritesRt)                                                        \
    X(sdc1, "sdc1", FpMemory, 0)                                                           \
    X(sdc2, "sdc2", CopMemory, 0)                                                          \
    X(sd, "sd", Memory, 0)                                                                 \
    /* opcode 0: the function field */                                                     \
    X(sll, "sll", Shift, WritesRd)                                                         \
    X(srl, "srl", Shift, WritesRd)                                                         \
    X(sra, "sra", Shift, WritesRd)                                                         \
    X(sllv, "sllv", ShiftVariable, WritesRd)                                               \
    X(srlv, "srlv", ShiftVariable, WritesRd)                                               \
    X(srav, "srav", ShiftVariable, WritesRd)                                               \
    X(jr, "jr", Rs, 0)                                                                     \
    X(jalr, "jalr", Jalr, WritesRd)                                                        \
    X(syscall, "syscall", Code, 0)                                                         \
    X(break_, "break", Code, 0)                                                            \
    X(sync, "sync", None, 0)                                                               \
    X(mfhi, "mfhi", Rd, WritesRd)                                                          \
    X(mthi, "mthi", Rs, 0)                                                                 \
    X(mflo, "mflo", Rd, WritesRd)                                                          \
    X(mtlo, "mtlo", Rs, 0)                                                                 \
    X(dsllv, "dsllv", ShiftVariable, WritesRd)                                             \
    X(dsrlv, "dsrlv", ShiftVariable, WritesRd)                                             \
    X(dsrav, "dsrav", ShiftVariable, WritesRd)                                             \
    X(mult, "mult", RsRt, 0)                                                               \
    X(multu, "multu", RsRt, 0)                                                             \
    X(div, "div", RsRt, 0)                                                                 \
    X(divu, "divu", RsRt, 0)                                                               \
    X(dmult, "dmult", RsRt, 0)                                                             \
    X(dmultu, "dmultu", RsRt, 0)                                                           \
    X(ddiv, "ddiv", RsRt, 0)                                                               \
    X(ddivu, "ddivu", RsRt, 0)                                                             \
    X(add, "add", RdRsRt, WritesRd)                                                        \
    X(addu, "addu", RdRsRt, WritesRd)                                                      \
    X(sub, "sub", RdRsRt, WritesRd)                                                        \
    X(subu, "subu", RdRsRt, WritesRd)                                                      \
    X(and_, "and", RdRsRt, WritesRd)                                                       \
    X(or_, "or", RdRsRt, WritesRd)                                                         \
    X(xor_, "xor", RdRsRt, WritesRd)                                                       \
    X(nor, "nor", RdRsRt, WritesRd)                                                        \
    X(slt, "slt", RdRsRt, WritesRd)                                                        \
    X(sltu, "sltu", RdRsRt, WritesRd)                                                      \
    X(dadd, "dadd", RdRsRt, WritesRd)                                                      \
    X(daddu, "daddu", RdRsRt, WritesRd)                                                    \
    X(dsub, "dsub", RdRsRt, WritesRd)                                                      \
    X(dsubu, "dsubu", RdRsRt, WritesRd)                                                    \
    X(tge, "tge", RsRt, 0)                                                                 \
    X(tgeu, "tgeu", RsRt, 0)                                                               \
    X(tlt, "tlt", RsRt, 0)                                                                 \
    X(tltu, "tltu", RsRt, 0)                                                               \
    X(teq, "teq", RsRt, 0)                                                                 \
    X(tne, "tne", RsRt, 0)                                                                 \
    X(dsll, "dsll", Shift, WritesRd)                                                       \
    X(dsrl, "dsrl", Shift, WritesRd)                                                       \
    X(dsra, "dsra", Shift, WritesRd)                                                       \
    X(dsll32, "dsll32", Shift, WritesRd)                                                   \
    X(dsrl32, "dsrl32", Shift, WritesRd)                                                   \
    X(dsra32, "dsra32", Shift, WritesRd)                                                   \
    /* opcode 1: the rt field */                                                           \
    X(bltz, "bltz", BranchRs, IsBranch)                                                    \
    X(bgez, "bgez", BranchRs, IsBranch)                                                    \
    X(bltzl, "bltzl", BranchRs, IsBranch)                                                  \
    X(bgezl, "bgezl", BranchRs, IsBranch)                                                  \
    X(tgei, "tgei", TrapImmediate, 0)                                                      \
    X(tgeiu, "tgeiu", TrapImmediate, 0)                                                    \
    X(tlti, "tlti", TrapImmediate, 0)                                                      \
    X(tltiu, "tltiu", TrapImmediate, 0)                                                    \
    X(teqi, "teqi", TrapImmediate, 0)                                                      \
    X(tnei, "tnei", TrapImmediate, 0)                                                      \
    X(bltzal, "bltzal", BranchRs, IsBranch)                                                \
    X(bgezal, "bgezal", BranchRs, IsBranch)                                                \
    X(bltzall, "bltzall", BranchRs, IsBranch)                                              \
    X(bgezall, "bgezall", BranchRs, IsBranch)                                              \
    /* system coprocessor */                                                               \
    X(mfc0, "mfc0", CopMove, WritesRt)                                                     \
    X(dmfc0, "dmfc0", CopMove, WritesRt)                                                   \
    X(mtc0, "mtc0", CopMove, 0)                                                            \
    X(dmtc0, "dmtc0", CopMove, 0)                                                          \
    X(tlbr, "tlbr", None, 0)                                                               \
    X(tlbwi, "tlbwi", None, 0)                                                             \
    X(tlbwr, "tlbwr", None, 0)                                                             \
    X(tlbp, "tlbp", None, 0)                                                               \
    X(eret, "eret", None, 0)                                                               \
    /* floating-point coprocessor: moves and branches */                                   \
    X(mfc1, "mfc1", FpMove, WritesRt)                                                      \
    X(dmfc1, "dmfc1", FpMove, WritesRt)                                                    \
    X(cfc1, "cfc1", CopMove, WritesRt)                                                     \
    X(mtc1, "mtc1", FpMove, 0)                                                             \
    X(dmtc1, "dmtc1", FpMove, 0)                                                           \
    X(ctc1, "ctc1", CopMove, 0)                                                            \
    X(bc1f, "bc1f", BranchOnly, IsBranch)                                                  \
    X(bc1t, "bc1t", BranchOnly, IsBranch)                                                  \
    X(bc1fl, "bc1fl", BranchOnly, IsBranch)                                                \
    X(bc1tl, "bc1tl", BranchOnly, IsBranch)                                                \
    /* floating-point coprocessor: single precision */                                     \
    X(add_s, "add.s", FdFsFt, 0)                                                           \
    X(sub_s, "sub.s", FdFsFt, 0)                                                           \
    X(mul_s, "mul.s", FdFsFt, 0)                                                           \
    X(div_s, "div.s", FdFsFt, 0)                                                           \
    X(sqrt_s, "sqrt.s", FdFs, 0)                                                           \
    X(abs_s, "abs.s", FdFs, 0)                                                             \
    X(mov_s, "mov.s", FdFs, 0)                                                             \
    X(neg_s, "neg.s", FdFs, 0)                                                             \
    X(round_l_s, "round.l.s", FdFs, 0)                                                     \
    X(trunc_l_s, "trunc.l.s", FdFs, 0)                                                     \
    X(ceil_l_s, "ceil.l.s", FdFs, 0)                                                       \
    X(floor_l_s, "floor.l.s", FdFs, 0)                                                     \
    X(round_w_s, "round.w.s", FdFs, 0)                                                     \
    X(trunc_w_s, "trunc.w.s", FdFs, 0)                                                     \
    X(ceil_w_s, "ceil.w.s", FdFs, 0)                                                       \
    X(floor_w_s, "floor.w.s", FdFs, 0)                                                     \
    X(cvt_d_s, "cvt.d.s", FdFs, 0)                                                         \
    X(cvt_w_s, "cvt.w.s", FdFs, 0)                                                         \
    X(cvt_l_s, "cvt.l.s", FdFs, 0)                                                         \
    X(c_f_s, "c.f.s", FsFt, 0)                                                             \
    X(c_un_s, "c.un.s", FsFt, 0)                                                           \
    X(c_eq_s, "c.eq.s", FsFt, 0)                                                           \
    X(c_ueq_s, "c.ueq.s", FsFt, 0)                                                         \
    X(c_olt_s, "c.olt.s", FsFt, 0)                                                         \
    X(c_ult_s, "c.ult.s", FsFt, 0)                                                         \
    X(c_ole_s, "c.ole.s", FsFt, 0)                                                         \
    X(c_ule_s, "c.ule.s", FsFt, 0)                                                         \
    X(c_sf_s, "c.sf.s", FsFt, 0)                                                           \
    X(c_ngle_s, "c.ngle.s", FsFt, 0)                                                       \
    X(c_seq_s, "c.seq.s", FsFt, 0)                                                         \
    X(c_ngl_s, "c.ngl.s", FsFt, 0)                                                         \
    X(c_lt_s, "c.lt.s", FsFt, 0)                                                           \
    X(c_nge_s, "c.nge.s", FsFt, 0)                                                         \
    X(c_le_s, "c.le.s", FsFt, 0)                                                           \
    X(c_ngt_s, "c.ngt.s", FsFt, 0)                                                         \
    /* floating-point coprocessor: double precision */                                     \
    X(add_d, "add.d", FdFsFt, 0)                                                           \
    X(sub_d, "sub.d", FdFsFt, 0)                                                           \
    X(mul_d, "mul.d", FdFsFt, 0)                                                           \
    X(div_d, "div.d", FdFsFt, 0)                                                           \
    X(sqrt_d, "sqrt.d", FdFs, 0)                                                           \
    X(abs_d, "abs.d", FdFs, 0)                                                             \
    X(mov_d, "mov.d", FdFs, 0)                                                             \
    X(neg_d, "neg.d", FdFs, 0)                                                             \
    X(round_l_d, "round.l.d", FdFs, 0)                                                     \
    X(trunc_l_d, "trunc.l.d", FdFs, 0)                                                     \
    X(ceil_l_d, "ceil.l.d", FdFs, 0)                                                       \
    X(floor_l_d, "floor.l.d", FdFs, 0)                                                     \
    X(round_w_d, "round.w.d", FdFs, 0)                                                     \
    X(trunc_w_d, "trunc.w.d", FdFs, 0)                                                     \
    X(ceil_w_d, "ceil.w.d", FdFs, 0)                                                       \
    X(floor_w_d, "floor.w.d", FdFs, 0)                                                     \
    X(cvt_s_d, "cvt.s.d", FdFs, 0)                                                         \
    X(cvt_w_d, "cvt.w.d", FdFs, 0)                                                         \
    X(cvt_l_d, "cvt.l.d", FdFs, 0)                                                         \
    X(c_f_d, "c.f.d", FsFt, 0)                                                             \
    X(c_un_d, "c.un.d", FsFt, 0)                                                           \
    X(c_eq_d, "c.eq.d", FsFt, 0)                                                           \
    X(c_ueq_d, "c.ueq.d", FsFt, 0)                                                         \
    X(c_olt_d, "c.olt.d", FsFt, 0)                                                         \
    X(c_ult_d, "c.ult.d", FsFt, 0)                                                         \
    X(c_ole_d, "c.ole.d", FsFt, 0)                                                         \
    X(c_ule_d, "c.ule.d", FsFt, 0)                                                         \
    /* the signalling false and equal compares of doubles go by the names the operation */ \
    /* tables give them (the MIPS mnemonics are c.sf.d and c.seq.d) */                     \
    X(c_df_d, "c.sf.d", FsFt, 0)                                                           \
    X(c_ngle_d, "c.ngle.d", FsFt, 0)                                                       \
    X(c_deq_d, "c.seq.d", FsFt, 0)                                                         \
    X(c_ngl_d, "c.ngl.d", FsFt, 0)                                                         \
    X(c_lt_d, "c.lt.d", FsFt, 0)                                                           \
    X(c_nge_d, "c.nge.d", FsFt, 0)                                                         \
    X(c_le_d, "c.le.d", FsFt, 0)                                                           \
    X(c_ngt_d, "c.ngt.d", FsFt, 0)                                                         \
    /* floating-point coprocessor: conversions from integer words and doublewords */       \
    X(cvt_s_w, "cvt.s.w", FdFs, 0)                                                         \
    X(cvt_d_w, "cvt.d.w", FdFs, 0)                                                         \
    X(cvt_s_l, "cvt.s.l", FdFs, 0)                                                         \
    X(cvt_d_l, "cvt.d.l", FdFs, 0)                                                         \
    /* coprocessor 2 moves (the console's CPU accepts the encodings) */                    \
    X(mfc2, "mfc2", CopMove, WritesRt)                                                     \
    X(dmfc2, "dmfc2", CopMove, WritesRt)                                                   \
    X(cfc2, "cfc2", CopMove, WritesRt)                                                     \
    X(mtc2, "mtc2", CopMove, 0)                                                            \
    X(dmtc2, "dmtc2", CopMove, 0)                                                          \
    X(ctc2, "ctc2", CopMove, 0)                                                            \
    /* pseudo instructions */                                                              \
    X(b, "b", BranchOnly, IsBranch)                                                        \
    X(beqz, "beqz", BranchRs, IsBranch)                                                    \
    X(bnez, "bnez", BranchRs, IsBranch)                                                    \
    X(bal, "bal", BranchOnly, IsBranch)                                                    \
    X(move, "move", RdRs, WritesRd)                                                        \
    X(not_, "not", RdRs, WritesRd)                                                         \
    X(negu, "negu", RdRt, WritesRd)

// The enumerators take their values from their row's place in the list: invalid is 0, nop 1, j 2
// and so on. A value-initialised InstrId is therefore invalid. Inserting or moving a row renumbers
// all rows behind it, so a table indexed by id should be expanded from the same list rather than
// written by hand. The closing count is the number of rows, useful as an array size, and is not
// itself an instruction.
enum class InstrId : uint16_t {
// The expansion keeps the id and drops the other three arguments, so format and flag names such as
// BranchRsRt or WritesRt need no declaration here. Code that expands the list with a macro using
// those arguments must have the names in scope. The comma ending the expansion is what lets count
// follow the last row.
#define ZENTROCK_MIPS_ID(id, mnemonic, format, flags) id,
    // Ids such as and_, or_, xor_, not_ and break_ end in an underscore because the bare words are
    // reserved in C++; their mnemonic strings are written without it. Each id has to be unique in
    // the list, or the enumeration does not compile.
    ZENTROCK_MIPS_INSTRUCTIONS(ZENTROCK_MIPS_ID)
#undef ZENTROCK_MIPS_ID
    count
};

// Which pseudo-instruction forms decoding produces. Off, an encoding decodes as its base
// instruction (beq, bne, bgezal, or/addu/daddu, nor, subu).
struct PseudoInstructionForms {
    // Comparing register 0 with itself is always equal, so this form is an unconditional branch
    // that needs no comparison. The word 0x1000FFFF is an example: both register fields are 0 and
    // the offset is -1 word. An encoding with both fields 0 also fits the pattern of beqz, so the
    // two forms overlap when both are on.
    bool b = true;     // beq $0, $0
    // With the form off, a word such as 0x10800003 (rs 4, rt 0) gets the id beq, and rt() still
    // reads 0. Code that compares two registers then handles it without a case of its own, because
    // register 0 reads as zero.
    bool beqz = true;  // beq rs, $0
    // The counterpart for inequality: 0x14800003 has rs 4 and rt 0 and becomes bne when the form
    // is off. Code that looks for bne alone misses these words while the form is on.
    bool bnez = true;  // bne rs, $0
    // Register 0 is never negative, so the condition of bgezal holds every time and the
    // instruction amounts to a pc-relative call. With the form off, the translation sees a
    // conditional branch that also links, with rs() equal to 0. The list gives both bal and bgezal
    // the branch flag alone, so neither row records the write of the return address to register
    // 31.
    bool bal = true;   // bgezal $0
    // Three different encodings share this one id, and the id no longer tells them apart. The
    // difference matters: or and daddu copy all 64 bits, while addu sign-extends the low 32 bits
    // of its sum. For 0x00801025 (or $2, $4, $0) the form gives move with rd 2 and rs 4; with it
    // off, the id stays or_ and the exact operation is kept.
    bool move = true;  // or / addu / daddu rd, rs, $0
    // A nor with register 0 inverts the other input, since ~(rs | 0) is ~rs. With the form off,
    // the id is nor and rt() reads 0, so the general nor handling gives the same result.
    bool not_ = true;  // nor rd, rs, $0
    // The operand is rt, not rs: the result is 0 - rt, so an rt of 5 gives -5. This form stays on
    // after configure_instruction_decoder, so code that handles subu has to accept negu as well,
    // or subtractions from register 0 slip past it.
    bool negu = true;  // subu rd, $0, rt
};

// The process-wide setting; written at start, before any decoding on other threads.
PseudoInstructionForms& pseudo_instruction_forms();

// Sets the decoder up as the translation expects: b and negu stay, beqz, bnez, move, not and bal
// are switched off. Called once by the runtime at start, before mods are scanned.
void configure_instruction_decoder();

// A small value holding the word, its address and the decoded id; no public method changes them,
// though a whole object can be assigned. The field accessors do not look at the id, so each
// returns its bits even where the format has no such field, and the caller has to know which ones
// apply. For 0x8C820010 (lw $2, 16($4)), rs() is 4, rt() is 2 and imm16() is 16, while rd() yields
// 0 merely because those bits belong to the immediate. There is no default constructor, so a
// container cannot create empty elements.
class Instruction {
public:
    // `word` is in host order (the big-endian code word already swapped); `vram` its address.
    Instruction(uint32_t word, uint32_t vram);

    // Returns the stored result without decoding again, so later changes to the pseudo-instruction
    // switches do not affect existing objects. Compare against both the base and the pseudo id
    // wherever a form may be on.
    InstrId id() const {
        return id_;
    }
    // The full encoding survives even when the id is a pseudo form, so the word can still tell
    // whether a move was written as or, addu or daddu.
    uint32_t word() const {
        return word_;
    }
    // The address of this instruction itself, not of its delay slot, which lies 4 bytes further
    // on. Branch and jump targets count from the delay slot, so code computing one by hand has to
    // add that 4 first.
    uint32_t vram() const {
        return vram_;
    }

    // Bits 25 to 21, always 0 to 31. For loads and stores this is the base register. In
    // coprocessor encodings the same bits select the operation or the number format instead, so
    // for add.s the value 16 means single precision and names no register.
    int rs() const {
        return static_cast<int>((word_ >> 21) & 31);
    }
    // Bits 20 to 16. Loads and immediate instructions write this register, while stores and
    // two-register branches read it. Under opcode 1 the field picks the instruction rather than a
    // register: for 0x04110000, a bgezal, it reads 17.
    int rt() const {
        return static_cast<int>((word_ >> 16) & 31);
    }
    // Bits 15 to 11. In instructions with an immediate these are the immediate's top five bits: an
    // addiu with 0xFFFF gives 31 here although it has no destination in rd. Check writes_rd before
    // treating the value as a register being written.
    int rd() const {
        return static_cast<int>((word_ >> 11) & 31);
    }
    // Bits 10 to 6, the raw amount from 0 to 31. For dsll32, dsrl32 and dsra32 the real shift is
    // 32 more, so a field of 4 means a shift by 36; that addition is left to the caller. The
    // variable shifts take their amount from rs instead.
    int sa() const {
        return static_cast<int>((word_ >> 6) & 31);
    }
    // The first FP source shares the bits of rd. In 0x460E6000 (add.s $f0, $f12, $f14) this reads
    // 12. The number is that of an FP register and must not be used as an index into the general
    // registers.
    int fs() const {
        return rd();
    }
    // The second FP source shares the bits of rt, which is 14 in the add.s word 0x460E6000. FP
    // loads and stores name their data register here too: 0xC48C0000 is lwc1 $f12, 0($4), with
    // ft() 12 and the general register 4 in rs().
    int ft() const {
        return rt();
    }
    // The FP destination shares the bits of the shift amount, not those of rd, so mixing up fd()
    // and rd() silently picks a source register. In 0x460E6000 it reads 0 while rd() reads 12.
    int fd() const {
        return sa();
    }
    // The number of the FP control register that cfc1 and ctc1 access; the general register of the
    // move is in rt. For 0x4448F800 (cfc1 $8, $31) this gives 31, the control and status register,
    // and rt() gives 8.
    int cop1_cs() const {
        return rd();
    }
    // The raw low half, zero-extended when widened: 0xFFFC becomes 65532. That suits andi, ori,
    // xori and lui. Address offsets and the arithmetic immediates need signed_imm16 instead.
    uint16_t imm16() const {
        return static_cast<uint16_t>(word_ & 0xFFFF);
    }
    // The detour through int16_t makes bit 15 the sign: 0xFFFC gives -4 and 0x7FFF gives 32767.
    // Widening imm16() directly would turn a load at -4 into one at +65532. The sltiu immediate is
    // sign-extended as well, even though its comparison is unsigned.
    int32_t signed_imm16() const {
        return static_cast<int16_t>(imm16());
    }

    // True means that the word matched some mnemonic, nop and the system instructions included. It
    // does not say that the translation has an operation for it.
    bool is_valid() const {
        return id_ != InstrId::invalid;
    }
    // The list marks the likely, linking and FP condition branches as well, but not jr or jalr,
    // whose target is in a register. Use branch_target only when this is true, as other words have
    // no branch offset in their low half. For a branch at 0x80001000 with offset 0xFFFF, the delay
    // slot 0x80001004 minus one word gives 0x80001000, a branch to itself.
    bool is_branch() const;  // a pc-relative branch (b and bal included)
    // Guards jump_target in the same way. The word 0x0C000800 at 0x80001000 holds index 0x800,
    // which is byte offset 0x2000 in the region starting at 0x80000000, so the target is
    // 0x80002000. The region comes from the delay slot, so a jump in the last word of a region, at
    // 0x8FFFFFFC, lands in the one starting at 0x90000000.
    bool is_jump() const;    // j or jal
    // The target of a branch: the delay slot's address plus the offset in words.
    uint32_t branch_target() const;
    // The target of j or jal: the 26-bit index in the 256 MiB region of the delay slot.
    uint32_t jump_target() const;
    // The flag belongs to the mnemonic, not to the register number: an addu with rd 0 still
    // counts, although register 0 keeps its zero, so callers tracking values have to test for 0
    // themselves. Results going to hi and lo, as from mult, are not covered, nor is the link
    // register of jal.
    bool writes_rd() const;
    // Covers immediate instructions, integer loads and moves from a coprocessor to a general
    // register. The stores sc and scd are marked too, because they put their success flag in rt.
    // FP loads such as lwc1 are not, since their rt bits name an FP register, and mtc0 or mtc1
    // read rt instead of writing it.
    bool writes_rt() const;

    // The text follows the decoded id, so an or that decoded as move is named move. It can differ
    // from the enumerator's spelling: add_s is add.s, and c_df_d is c.sf.d.
    std::string_view mnemonic() const;
    // The instruction as assembler text; `immediate_text`, when given, stands where the immediate
    // (or branch/jump target) would be written.
    std::string disassemble(std::optional<std::string_view> immediate_text = std::nullopt) const;

private:
    // The single source of all register and immediate accessors. It has to be in host order
    // already, because a byte-swapped word would yield wrong fields without any error.
    uint32_t word_;
    // Kept because the encoding alone does not fix a target: a branch holds a distance and j or
    // jal an index within a region, and both need the instruction's address to become absolute.
    uint32_t vram_;
    // Declared last, and members are initialised in declaration order, so an initialiser for the
    // id may read word_ and vram_. Moving it up would break such an initialiser.
    InstrId id_;
};

// Serves callers that hold just an id, without a word or address to build an Instruction from.
// Pass an id that has a row in the list; InstrId::count has none.
std::string_view mnemonic_of(InstrId id);

}  // namespace Zentrock
