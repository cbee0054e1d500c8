// The MIPS decoder: one switch per level of the encoding (main opcode, the function field of
// opcode 0, the rt field of opcode 1, the format fields of the coprocessors), then the pseudo
// forms the process-wide setting asks for.
#include "zentrock/mips_decoder.h"

#include <array>

#include <fmt/format.h>

namespace Zentrock {
namespace {

// The operand layouts disassemble can print. A name lists the fields in the order they are
// written, which is not always their order in the encoding. A new value needs its own case there,
// or only the mnemonic is printed.
enum class Format : uint8_t {
    None,
    Jump,
    BranchRsRt,
    BranchRs,
    BranchOnly,
    ImmSigned,
    ImmUnsigned,
    Lui,
    Memory,
    FpMemory,
    CopMemory,
    Cache,
    Shift,
    ShiftVariable,
    Rs,
    Rd,
    RsRt,
    RdRsRt,
    RdRs,
    RdRt,
    Jalr,
    Code,
    TrapImmediate,
    CopMove,
    FpMove,
    FdFsFt,
    FdFs,
    FsFt,
};

// Single bits, so that one description can combine several in its flags byte.
enum Flags : uint8_t {
    WritesRd = 1,
    WritesRt = 2,
    IsBranch = 4,
    IsJump = 8
};

// What is known of an instruction beyond its id: the text name, the operand layout and the Flags
// bits.
struct Description {
    std::string_view mnemonic;
    Format format;
    uint8_t flags;
};

// The table is indexed by the numeric value of InstrId, so the rows of the macro list must stand
// in the enum's order. One row out of place would give wrong names, layouts and flags without any
// compile error.
constexpr std::array<Description, static_cast<std::size_t>(InstrId::count)> descriptions = {{
#define ZENTROCK_MIPS_DESCRIPTION(id, mnemonic, format, flags) {mnemonic, Format::format, flags},
    ZENTROCK_MIPS_INSTRUCTIONS(ZENTROCK_MIPS_DESCRIPTION)
#undef ZENTROCK_MIPS_DESCRIPTION
}};

const Description& description_of(InstrId id) {
    return descriptions[static_cast<std::size_t>(id)];
}

using enum InstrId;

// Opcode 0 is told apart by the low six bits. For 0x00851021 they are 33, which selects addu; the
// register fields play no part here.
InstrId decode_special(uint32_t word) {
    static constexpr std::array<InstrId, 64> by_function = {
        sll,    invalid, srl,     sra,     sllv, invalid, srlv,  srav,  jr,      jalr,    invalid, invalid, syscall,
        break_, invalid, sync,    mfhi,    mthi, mflo,    mtlo,  dsllv, invalid, dsrlv,   dsrav,   mult,    multu,
        div,    divu,    dmult,   dmultu,  ddiv, ddivu,   add,   addu,  sub,     subu,    and_,    or_,     xor_,
        nor,    invalid, invalid, slt,     sltu, dadd,    daddu, dsub,  dsubu,   tge,     tgeu,    tlt,     tltu,
        teq,    invalid, tne,     invalid, dsll, invalid, dsrl,  dsra,  dsll32,  invalid, dsrl32,  dsra32,
    };
    return by_function[word & 63];
}

// Here the rt field selects the operation and is not a register. Values 16 to 19 are the linking
// variants of 0 to 3: 1 is bgez and 17 is bgezal.
InstrId decode_regimm(uint32_t word) {
    static constexpr std::array<InstrId, 32> by_rt = {
        bltz,    bgez,    bltzl,   bgezl,   invalid, invalid, invalid, invalid, tgei,    tgeiu,   tlti,
        tltiu,   teqi,    invalid, tnei,    invalid, bltzal,  bgezal,  bltzall, bgezall, invalid, invalid,
        invalid, invalid, invalid, invalid, invalid, invalid, invalid, invalid, invalid, invalid,
    };
    return by_rt[(word >> 16) & 31];
}

// Bits 21 to 25 choose between the register moves and, for the value 16, a group told apart by the
// function field. The remaining values give invalid.
InstrId decode_cop0(uint32_t word) {
    switch ((word >> 21) & 31) {
        case 0:
            return mfc0;
        case 1:
            return dmfc0;
        case 4:
            return mtc0;
        case 5:
            return dmtc0;
        case 16:
            switch (word & 63) {
                case 1:
                    return tlbr;
                case 2:
                    return tlbwi;
                case 6:
                    return tlbwr;
                case 8:
                    return tlbp;
                case 24:
                    return eret;
                default:
                    return invalid;
            }
        default:
            return invalid;
    }
}

// Single and double precision share the function field's layout; cvt.s.s and cvt.d.d do not exist.
InstrId decode_fp_arithmetic(uint32_t function, bool is_double) {
    // Both tables are indexed by the function field and differ in the conversions: entry 33
    // converts to double here, while entry 32 converts to single in the other. The sixteen
    // comparisons fill 48 to 63, so 60 is c_lt_s.
    static constexpr std::array<InstrId, 64> single = {
        add_s,     sub_s,     mul_s,     div_s,    sqrt_s,    abs_s,   mov_s,   neg_s,   round_l_s, trunc_l_s, ceil_l_s,
        floor_l_s, round_w_s, trunc_w_s, ceil_w_s, floor_w_s, invalid, invalid, invalid, invalid,   invalid,   invalid,
        invalid,   invalid,   invalid,   invalid,  invalid,   invalid, invalid, invalid, invalid,   invalid,   invalid,
        cvt_d_s,   invalid,   invalid,   cvt_w_s,  cvt_l_s,   invalid, invalid, invalid, invalid,   invalid,   invalid,
        invalid,   invalid,   invalid,   invalid,  c_f_s,     c_un_s,  c_eq_s,  c_ueq_s, c_olt_s,   c_ult_s,   c_ole_s,
        c_ule_s,   c_sf_s,    c_ngle_s,  c_seq_s,  c_ngl_s,   c_lt_s,  c_nge_s, c_le_s,  c_ngt_s,
    };
    static constexpr std::array<InstrId, 64> double_ = {
        add_d,     sub_d,     mul_d,     div_d,    sqrt_d,    abs_d,   mov_d,   neg_d,   round_l_d, trunc_l_d, ceil_l_d,
        floor_l_d, round_w_d, trunc_w_d, ceil_w_d, floor_w_d, invalid, invalid, invalid, invalid,   invalid,   invalid,
        invalid,   invalid,   invalid,   invalid,  invalid,   invalid, invalid, invalid, invalid,   invalid,   cvt_s_d,
        invalid,   invalid,   invalid,   cvt_w_d,  cvt_l_d,   invalid, invalid, invalid, invalid,   invalid,   invalid,
        invalid,   invalid,   invalid,   invalid,  c_f_d,     c_un_d,  c_eq_d,  c_ueq_d, c_olt_d,   c_ult_d,   c_ole_d,
        c_ule_d,   c_df_d,    c_ngle_d,  c_deq_d,  c_ngl_d,   c_lt_d,  c_nge_d, c_le_d,  c_ngt_d,
    };
    // There is no range check: function must be below 64, which decode_cop1 ensures by masking.
    return is_double ? double_[function] : single[function];
}

// The format field comes first because it decides what the other bits mean: a register move, a
// branch condition, or arithmetic on single, double, word or long values.
InstrId decode_cop1(uint32_t word) {
    uint32_t function = word & 63;
    switch ((word >> 21) & 31) {
        case 0:
            return mfc1;
        case 1:
            return dmfc1;
        case 2:
            return cfc1;
        case 4:
            return mtc1;
        case 5:
            return dmtc1;
        case 6:
            return ctc1;
        case 8: {
            static constexpr std::array<InstrId, 4> by_condition = {bc1f, bc1t, bc1fl, bc1tl};
            // Bit 0 of the field picks branch on true over false, and bit 1 the likely form, so 3
            // is bc1tl. A value of 4 or more would name another condition flag and is rejected.
            uint32_t rt = (word >> 16) & 31;
            return rt < 4 ? by_condition[rt] : invalid;
        }
        case 16:
            return decode_fp_arithmetic(function, false);
        case 17:
            return decode_fp_arithmetic(function, true);
        // Word and long sources have only the two conversions, 32 to single and 33 to double. With
        // format 20, 0x46800020 is therefore cvt_s_w.
        case 20:
            return function == 32 ? cvt_s_w : function == 33 ? cvt_d_w : invalid;
        case 21:
            return function == 32 ? cvt_s_l : function == 33 ? cvt_d_l : invalid;
        default:
            return invalid;
    }
}

// Only the register moves are recognised. The coprocessor's loads and stores have main opcodes of
// their own and come from the table in decode_base.
InstrId decode_cop2(uint32_t word) {
    switch ((word >> 21) & 31) {
        case 0:
            return mfc2;
        case 1:
            return dmfc2;
        case 2:
            return cfc2;
        case 4:
            return mtc2;
        case 5:
            return dmtc2;
        case 6:
            return ctc2;
        default:
            return invalid;
    }
}

// The top six bits pick the instruction or the decoder for the next level. 0x27BDFFE0 has opcode
// 9, which is addiu. The table's entries for 0, 1, 16, 17 and 18 are never read, because the
// switch handles those opcodes first; they only keep the later entries at the right index.
InstrId decode_base(uint32_t word) {
    static constexpr std::array<InstrId, 64> by_opcode = {
        invalid, invalid, j,       jal,     beq,     bne,     blez,    bgtz,    addi,  addiu, slti,  sltiu, andi,
        ori,     xori,    lui,     invalid, invalid, invalid, invalid, beql,    bnel,  blezl, bgtzl, daddi, daddiu,
        ldl,     ldr,     invalid, invalid, invalid, invalid, lb,      lh,      lwl,   lw,    lbu,   lhu,   lwr,
        lwu,     sb,      sh,      swl,     sw,      sdl,     sdr,     swr,     cache, ll,    lwc1,  lwc2,  invalid,
        lld,     ldc1,    ldc2,    ld,      sc,      swc1,    swc2,    invalid, scd,   sdc1,  sdc2,  sd,
    };
    switch (word >> 26) {
        case 0:
            return decode_special(word);
        case 1:
            return decode_regimm(word);
        case 16:
            return decode_cop0(word);
        case 17:
            return decode_cop1(word);
        case 18:
            return decode_cop2(word);
        default:
            return by_opcode[word >> 26];
    }
}

// The pseudo form an encoding takes under the current setting, or the base id unchanged.
InstrId apply_pseudo_forms(InstrId id, uint32_t word) {
    // The zero word would otherwise be an sll of register 0 by 0. It is tested before the settings
    // are read, so nop does not depend on them.
    if (word == 0) {
        return nop;
    }
    const PseudoInstructionForms& forms = pseudo_instruction_forms();
    uint32_t rs = (word >> 21) & 31;
    uint32_t rt = (word >> 16) & 31;
    switch (id) {
        case beq:
            // This must come before the beqz test: beq with both registers 0 also has rt = 0 and
            // would be taken as beqz. With forms.b off it does fall through to that test.
            if (forms.b && rs == 0 && rt == 0) {
                return b;
            }
            if (forms.beqz && rt == 0) {
                return beqz;
            }
            return id;
        case bne:
            // Only rt is examined, so a comparison with register 0 in rs stays bne.
            return forms.bnez && rt == 0 ? bnez : id;
        case bgezal:
            // Register 0 is never negative, so the branch is always taken and acts as a plain
            // relative call.
            return forms.bal && rs == 0 ? bal : id;
        case or_:
        case addu:
        case daddu:
            // Three operations share one id here, though addu sign-extends a 32-bit result while
            // or_ and daddu keep all 64 bits. Code that needs the difference must leave this form
            // off, since the id no longer shows it.
            return forms.move && rt == 0 ? move : id;
        case nor:
            return forms.not_ && rt == 0 ? not_ : id;
        case subu:
            // Subtracting from register 0 negates rt. It is the first operand that must be zero
            // here, not the second as in move and not_.
            return forms.negu && rs == 0 ? negu : id;
        default:
            return id;
    }
}

// Registers are written by number, so the stack pointer appears as $29.
std::string gpr(int number) {
    return fmt::format("${}", number);
}
std::string fpr(int number) {
    return fmt::format("$f{}", number);
}

}  // namespace

// One object serves the whole process and is created on first use. An Instruction reads it once,
// in its constructor, so a change affects only instructions decoded afterwards. Writes through the
// reference are not synchronised and must not overlap with decoding on another thread.
PseudoInstructionForms& pseudo_instruction_forms() {
    static PseudoInstructionForms forms;
    return forms;
}

// Turns off five forms, so that those encodings keep their base ids. The b and negu settings are
// left as they are. Call it before constructing the instructions it should affect.
void configure_instruction_decoder() {
    PseudoInstructionForms& forms = pseudo_instruction_forms();
    forms.beqz = false;
    forms.bnez = false;
    forms.move = false;
    forms.not_ = false;
    forms.bal = false;
}

std::string_view mnemonic_of(InstrId id) {
    return description_of(id).mnemonic;
}

// The id is computed from the parameter and not from word_, so it does not depend on the order in
// which the members are declared. Decoding happens once; later queries only look up the stored id.
Instruction::Instruction(uint32_t word, uint32_t vram)
    : word_(word), vram_(vram), id_(apply_pseudo_forms(decode_base(word), word)) {}

// The flags belong to the id after pseudo forms were applied, so beqz or bal needs its own flags
// in the list and inherits nothing from beq or bgezal. The same holds for the three queries below.
bool Instruction::is_branch() const {
    return (description_of(id_).flags & IsBranch) != 0;
}
bool Instruction::is_jump() const {
    return (description_of(id_).flags & IsJump) != 0;
}
bool Instruction::writes_rd() const {
    return (description_of(id_).flags & WritesRd) != 0;
}
bool Instruction::writes_rt() const {
    return (description_of(id_).flags & WritesRt) != 0;
}
std::string_view Instruction::mnemonic() const {
    return description_of(id_).mnemonic;
}

// The offset counts instructions from the one after the branch. At 0x80001000 an immediate of
// 0xFFFF is -1, giving 0x80001004 - 4, the branch itself. The unsigned sum wraps at 32 bits.
uint32_t Instruction::branch_target() const {
    return vram_ + 4 + static_cast<uint32_t>(signed_imm16() * 4);
}

// The encoding holds 26 bits of a word index, and the top four address bits come from the
// following instruction. At 0x80001000 the word 0x0C000500 gives 0x80001400. A jump in the last
// word of a 256 MB region therefore lands in the next region.
uint32_t Instruction::jump_target() const {
    return ((vram_ + 4) & 0xF0000000u) | ((word_ & 0x03FFFFFFu) << 2);
}

// A given immediate_text takes the place of the number in immediates, branch targets and jump
// targets. Layouts without such a field ignore it; shift amounts and codes are always printed from
// the word.
std::string Instruction::disassemble(std::optional<std::string_view> immediate_text) const {
    // Each operand text is formatted only by the form that writes it: the translation
    // disassembles every instruction it translates.
    auto immediate = [&](auto format_number) {
        // The text is copied, so the result does not refer to the caller's view. The number is
        // formatted only when no text was given.
        return immediate_text ? std::string(*immediate_text) : format_number();
    };
    auto signed_imm = [&] {
        return immediate([&] {
            return fmt::format("{}", signed_imm16());
        });
    };
    // The same 16 bits read differently by layout: 0x8000 is printed as 0x8000 here and as -32768
    // by signed_imm.
    auto unsigned_imm = [&] {
        return immediate([&] {
            return fmt::format("0x{:X}", imm16());
        });
    };
    auto branch = [&] {
        return immediate([&] {
            return fmt::format("0x{:08X}", branch_target());
        });
    };
    std::string_view name = mnemonic();
    switch (description_of(id_).format) {
        case Format::None:
            return std::string(name);
        case Format::Jump:
            return fmt::format("{} {}", name, immediate([&] {
                                   return fmt::format("0x{:08X}", jump_target());
                               }));
        case Format::BranchRsRt:
            return fmt::format("{} {}, {}, {}", name, gpr(rs()), gpr(rt()), branch());
        case Format::BranchRs:
            return fmt::format("{} {}, {}", name, gpr(rs()), branch());
        case Format::BranchOnly:
            return fmt::format("{} {}", name, branch());
        case Format::ImmSigned:
            return fmt::format("{} {}, {}, {}", name, gpr(rt()), gpr(rs()), signed_imm());
        case Format::ImmUnsigned:
            return fmt::format("{} {}, {}, {}", name, gpr(rt()), gpr(rs()), unsigned_imm());
        case Format::Lui:
            return fmt::format("{} {}, {}", name, gpr(rt()), unsigned_imm());
        case Format::Memory:
            return fmt::format("{} {}, {}({})", name, gpr(rt()), signed_imm(), gpr(rs()));
        case Format::FpMemory:
            return fmt::format("{} {}, {}({})", name, fpr(ft()), signed_imm(), gpr(rs()));
        case Format::CopMemory:
            // rt names a coprocessor register here, so it is written as a bare number after the
            // dollar sign.
            return fmt::format("{} ${}, {}({})", name, rt(), signed_imm(), gpr(rs()));
        case Format::Cache:
            // The rt field is a cache operation and not a register, hence the hexadecimal number.
            return fmt::format("{} 0x{:X}, {}({})", name, rt(), signed_imm(), gpr(rs()));
        case Format::Shift:
            // The amount is printed as encoded: dsll32 with a field of 4 shows 4, although it
            // shifts by 36.
            return fmt::format("{} {}, {}, {}", name, gpr(rd()), gpr(rt()), sa());
        case Format::ShiftVariable:
            // The value in rt comes before the amount in rs, the reverse of RdRsRt.
            return fmt::format("{} {}, {}, {}", name, gpr(rd()), gpr(rt()), gpr(rs()));
        case Format::Rs:
            return fmt::format("{} {}", name, gpr(rs()));
        case Format::Rd:
            return fmt::format("{} {}", name, gpr(rd()));
        case Format::RsRt:
            return fmt::format("{} {}, {}", name, gpr(rs()), gpr(rt()));
        case Format::RdRsRt:
            return fmt::format("{} {}, {}, {}", name, gpr(rd()), gpr(rs()), gpr(rt()));
        case Format::RdRs:
            return fmt::format("{} {}, {}", name, gpr(rd()), gpr(rs()));
        case Format::RdRt:
            return fmt::format("{} {}, {}", name, gpr(rd()), gpr(rt()));
        case Format::Jalr:
            // rd is written even when it is 31, the usual link register, so the text always shows
            // where the return address goes.
            return fmt::format("{} {}, {}", name, gpr(rd()), gpr(rs()));
        case Format::Code:
            // The code fills the 20 bits between the function field and the main opcode, bits 6 to
            // 25.
            return fmt::format("{} 0x{:X}", name, (word_ >> 6) & 0xFFFFF);
        case Format::TrapImmediate:
            return fmt::format("{} {}, {}", name, gpr(rs()), signed_imm());
        case Format::CopMove:
            // The general register comes first whichever way the value moves, and rd is the
            // coprocessor's own register number.
            return fmt::format("{} {}, ${}", name, gpr(rt()), rd());
        case Format::FpMove:
            return fmt::format("{} {}, {}", name, gpr(rt()), fpr(fs()));
        case Format::FdFsFt:
            return fmt::format("{} {}, {}, {}", name, fpr(fd()), fpr(fs()), fpr(ft()));
        case Format::FdFs:
            return fmt::format("{} {}, {}", name, fpr(fd()), fpr(fs()));
        case Format::FsFt:
            return fmt::format("{} {}, {}", name, fpr(fs()), fpr(ft()));
    }
    // Each Format value returns inside the switch, so this is reached only by a value outside the
    // enum's list.
    return std::string(name);
}

}  // namespace Zentrock
