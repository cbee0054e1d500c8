// The texts of the C text generator's operands and expressions: registers, immediates (relocated
// ones included), the operations applied to operands, and binary expressions.
#include <iterator>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "zentrock/c_generator.h"
#include "zentrock/context.h"

namespace Zentrock {
namespace {

// Filled during static initialization, so static initializers in other source files must not count
// on it being ready. Its views point at string literals, which live as long as the program.
const BinaryOpTexts binary_op_texts = build_binary_op_texts();

// Adds to the end of out and never clears it, which lets callers build one text from several
// pieces.
template <typename... Args>
void append(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

// Reports the operand as its number in the enum, counted from the declaration order unless values
// are given there.
[[noreturn]] void unhandled_operand(Operand operand) {
    throw std::runtime_error(fmt::format("Unhandled operand type {}\n", static_cast<int>(operand)));
}

// The 32-bit word view of float register n: odd registers go through the odd-register view,
// which follows the floating-point mode.
void float_word_text(int fpr, std::string& out) {
    // The index is left as arithmetic in the C text: register 5 gives "ctx->f_odd[(5 - 1) * 2]",
    // which is element 8.
    if (fpr % 2 == 1) {
        append(out, "ctx->f_odd[({} - 1) * 2]", fpr);
    } else {
        append(out, "ctx->f{}.u32l", fpr);
    }
}

// Every case that has a text returns, so control reaches the throw at the end only for operands
// without one. An operand added to the enum needs a case here.
void plain_operand_text(Operand operand, const InstructionContext& ctx, std::string& out) {
    using enum Operand;
    switch (operand) {
        case Rd:
            return gpr_text(ctx.rd, out);
        case Rs:
            return gpr_text(ctx.rs, out);
        case Rt:
            return gpr_text(ctx.rt, out);
        case Fd:
            return append(out, "ctx->f{}.fl", ctx.fd);
        case Fs:
            return append(out, "ctx->f{}.fl", ctx.fs);
        case Ft:
            return append(out, "ctx->f{}.fl", ctx.ft);
        case FdDouble:
            return append(out, "ctx->f{}.d", ctx.fd);
        case FsDouble:
            return append(out, "ctx->f{}.d", ctx.fs);
        case FtDouble:
            return append(out, "ctx->f{}.d", ctx.ft);
        case FdU32L:
            return float_word_text(ctx.fd, out);
        case FsU32L:
            return float_word_text(ctx.fs, out);
        case FtU32L:
            return float_word_text(ctx.ft, out);
        case FdU64:
            return append(out, "ctx->f{}.u64", ctx.fd);
        case FsU64:
            return append(out, "ctx->f{}.u64", ctx.fs);
        case FtU64:
            return append(out, "ctx->f{}.u64", ctx.ft);
        case ImmU16:
            // A relocated immediate is written as a macro over its target's section and offset,
            // and the number held in the instruction is not used. Type 0 means no relocation.
            if (ctx.reloc_type != 0) {
                return reloc_text(ctx, out);
            }
            return append(out, "{:#X}", ctx.imm16);
        case ImmS16:
            if (ctx.reloc_type != 0) {
                return signed_reloc_text(ctx, out);
            }
            // The cast makes the number print with its sign: 0xFFF0 becomes -0X10, where ImmU16
            // writes 0XFFF0.
            return append(out, "{:#X}", static_cast<int16_t>(ctx.imm16));
        case Sa:
            return append(out, "{}", ctx.sa);
        case Sa32:
            // Reaches shift amounts 32 to 63 from a five-bit field: 3 becomes (3 + 32), that is
            // 35. The parentheses keep the sum a single operand.
            return append(out, "({} + 32)", ctx.sa);
        case Cop1cs:
            out += "c1cs";
            return;
        case Hi:
            out += "hi";
            return;
        case Lo:
            out += "lo";
            return;
        case Zero:
            out += "0";
            return;
        case FdU32H:
        case FsU32H:
        case FtU32H:
            break;  // no text: no operation table uses them
    }
    unhandled_operand(operand);
}

// What an operation writes before and after its operand's text.
struct Wrapping {
    // The two halves must balance: where before opens two parentheses, as in the ceil and floor
    // conversions to integers, after closes both.
    std::string_view before;
    std::string_view after;
};

// There is no default case, so compilers that check enum switches can warn when a new operation
// lacks an entry.
Wrapping wrapping_of(UnaryOpType operation) {
    using enum UnaryOpType;
    switch (operation) {
        case None:
        // ToU64 adds no text and relies on the operand already being unsigned 64-bit in C. The
        // literal 0 is not, which is why operand_text handles it before coming here.
        case ToU64:
            return {"", ""};
        case ToS32:
            return {"S32(", ")"};
        case ToU32:
            return {"U32(", ")"};
        case ToS64:
            return {"SIGNED(", ")"};
        case Lui:
            return {"S32(", " << 16)"};
        // Keeps a shift amount taken from a register within 0 to 31, so 33 shifts by 1; Mask6 does
        // the same for 0 to 63.
        case Mask5:
            return {"(", " & 31)"};
        case Mask6:
            return {"(", " & 63)"};
        case ToInt32:
            return {"(int32_t)", ""};
        case NegateFloat:
        case NegateDouble:
            return {"-", ""};
        case AbsFloat:
            return {"fabsf(", ")"};
        case AbsDouble:
            return {"fabs(", ")"};
        case SqrtFloat:
            return {"sqrtf(", ")"};
        case SqrtDouble:
            return {"sqrt(", ")"};
        case ConvertSFromW:
            return {"CVT_S_W(", ")"};
        case ConvertWFromS:
            return {"CVT_W_S(", ")"};
        case ConvertDFromW:
            return {"CVT_D_W(", ")"};
        case ConvertWFromD:
            return {"CVT_W_D(", ")"};
        case ConvertDFromS:
            return {"CVT_D_S(", ")"};
        case ConvertSFromD:
            return {"CVT_S_D(", ")"};
        case ConvertDFromL:
            return {"CVT_D_L(", ")"};
        case ConvertLFromD:
            return {"CVT_L_D(", ")"};
        case ConvertSFromL:
            return {"CVT_S_L(", ")"};
        case ConvertLFromS:
            return {"CVT_L_S(", ")"};
        case TruncateWFromS:
            return {"TRUNC_W_S(", ")"};
        case TruncateWFromD:
            return {"TRUNC_W_D(", ")"};
        case TruncateLFromS:
            return {"TRUNC_L_S(", ")"};
        case TruncateLFromD:
            return {"TRUNC_L_D(", ")"};
        case RoundWFromS:
            return {"lroundf(", ")"};
        case RoundWFromD:
            return {"lround(", ")"};
        case RoundLFromS:
            return {"llroundf(", ")"};
        case RoundLFromD:
            return {"llround(", ")"};
        case CeilWFromS:
            return {"S32(ceilf(", "))"};
        case CeilWFromD:
            return {"S32(ceil(", "))"};
        case CeilLFromS:
            return {"S64(ceilf(", "))"};
        case CeilLFromD:
            return {"S64(ceil(", "))"};
        case FloorWFromS:
            return {"S32(floorf(", "))"};
        case FloorWFromD:
            return {"S32(floor(", "))"};
        case FloorLFromS:
            return {"S64(floorf(", "))"};
        case FloorLFromD:
            return {"S64(floor(", "))"};
    }
    return {"", ""};
}

// Matches only the Zero operand without an operation. A register operand that happens to name
// register 0 does not count, so comparing register 4 with it for equality gives "ctx->r4 == 0",
// not "!ctx->r4".
bool is_plain_zero(const BinaryOperands& operands, std::size_t index) {
    return operands.operands[index] == Operand::Zero && operands.operand_operations[index] == UnaryOpType::None;
}

// These loads replace only part of the target register, so their helpers also need its current
// value.
bool is_unaligned_load(BinaryOpType type) {
    using enum BinaryOpType;
    return type == LDL || type == LDR || type == LWL || type == LWR;
}

}  // namespace

// The pair stored for a type decides its form in binary_expression_text: infix alone gives "a +
// b", prefix alone "MUL_S(a, b)", both "S32(a << b)", neither a constant.
BinaryOpTexts build_binary_op_texts() {
    using enum BinaryOpType;
    // Types not set below keep two empty texts, and binary_expression_text would write "0" for
    // them, so a new type needs an entry here.
    BinaryOpTexts texts{};
    // Right shifts share one text for the logical and arithmetic kinds, because C picks the kind
    // from the left operand's type. That choice therefore rests on the operation applied to the
    // operand, not on this table.
    auto set = [&texts](std::initializer_list<BinaryOpType> types, std::string_view prefix, std::string_view infix) {
        for (BinaryOpType type : types) {
            texts[static_cast<std::size_t>(type)] = {prefix, infix};
        }
    };
    set({Add32}, "ADD32", "");
    set({Sub32}, "SUB32", "");
    set({Add64, AddFloat, AddDouble}, "", "+");
    set({Sub64, SubFloat, SubDouble}, "", "-");
    set({MulFloat}, "MUL_S", "");
    set({MulDouble}, "MUL_D", "");
    set({DivFloat}, "DIV_S", "");
    set({DivDouble}, "DIV_D", "");
    set({And64}, "", "&");
    set({Or64}, "", "|");
    set({Nor64}, "~", "|");
    set({Xor64}, "", "^");
    set({Sll32}, "S32", "<<");
    set({Sll64}, "", "<<");
    set({Srl32, Sra32}, "S32", ">>");
    set({Srl64, Sra64}, "", ">>");
    set({Equal, EqualFloat, EqualDouble}, "", "==");
    set({NotEqual}, "", "!=");
    set({Less, LessFloat, LessDouble}, "", "<");
    set({LessEq, LessEqFloat, LessEqDouble}, "", "<=");
    set({Greater}, "", ">");
    set({GreaterEq}, "", ">=");
    set({LD}, "LD", "");
    set({LW}, "MEM_W", "");
    set({LWU}, "MEM_WU", "");
    set({LH}, "MEM_H", "");
    set({LHU}, "MEM_HU", "");
    set({LB}, "MEM_B", "");
    set({LBU}, "MEM_BU", "");
    set({LDL}, "do_ldl", "");
    set({LDR}, "do_ldr", "");
    set({LWL}, "do_lwl", "");
    set({LWR}, "do_lwr", "");
    set({True, False}, "", "");
    return texts;
}

const BinaryOpTexts& get_binary_op_texts() {
    return binary_op_texts;
}

// print_assignment recognizes register 0 by this exact "0", so changing the text here would make
// it write assignments to a constant.
void gpr_text(int reg, std::string& out) {
    if (reg == 0) {
        out += "0";
    } else {
        append(out, "ctx->r{}", reg);
    }
}

// Appends to out without clearing it, so the caller supplies an empty buffer or text to be
// continued.
void operand_text(Operand operand, UnaryOpType operation, const InstructionContext& ctx, std::string& out) {
    // The literal 0 is an int: taken as unsigned it is written as a 64-bit unsigned value, or C
    // compares it signed with a negative immediate (sltiu against register 0).
    if (operation == UnaryOpType::ToU64 && is_register_zero(operand, ctx)) {
        out += "U64(0)";
        return;
    }
    const Wrapping wrapping = wrapping_of(operation);
    out += wrapping.before;
    plain_operand_text(operand, ctx, out);
    out += wrapping.after;
}

// Builds both operand texts first, then picks the form. The tests run from special to general, and
// the order matters: an unaligned load has only a prefix, so the general prefix form would
// otherwise take it and lose the output text.
void binary_expression_text(BinaryOpType type, const BinaryOperands& operands, const InstructionContext& ctx,
                            std::string_view output_text, std::string& out) {
    using enum BinaryOpType;
    // Operand texts are kept in buffers of the thread, reused from call to call.
    thread_local std::string a;
    thread_local std::string b;
    a.clear();
    b.clear();
    operand_text(operands.operands[0], operands.operand_operations[0], ctx, a);
    operand_text(operands.operands[1], operands.operand_operations[1], ctx, b);
    // A doubleword shift of register 0 shifts a 64-bit zero: the literal 0 is an int, which C
    // does not shift by 32 or more.
    if ((type == Sll64 || type == Srl64) && is_register_zero(operands.operands[0], ctx) &&
        operands.operand_operations[0] == UnaryOpType::None) {
        a = "U64(0)";
    }
    const BinaryOpText& text = binary_op_texts[static_cast<std::size_t>(type)];
    const bool float_first = operands.operands[0] == Operand::Fs || operands.operands[0] == Operand::FsDouble;
    const bool against_zero = is_plain_zero(operands, 1);
    if (type == Less && !against_zero && !float_first) {
        // C's < already yields 0 or 1, so the conditional changes the text and not the value.
        // Comparisons with zero and those whose first operand is a float register take the plain
        // infix form below.
        append(out, "{} {} {} ? 1 : 0", a, text.infix, b);
    } else if (type == Equal && against_zero) {
        append(out, "!{}", a);
    } else if (type == NotEqual && against_zero) {
        // The operand itself serves as the condition: any nonzero value counts as true, but the
        // result is not reduced to 1, so 8 stays 8.
        out += a;
    } else if (is_unaligned_load(type)) {
        append(out, "{}(rdram, {}, {}, {})", text.prefix, output_text, a, b);
    } else if (text.prefix.empty() && !text.infix.empty()) {
        append(out, "{} {} {}", a, text.infix, b);
    } else if (!text.prefix.empty() && !text.infix.empty()) {
        // The parentheses make the prefix cover the whole result; Nor64 relies on this to give
        // "~(a | b)".
        append(out, "{}({} {} {})", text.prefix, a, text.infix, b);
    } else if (!text.prefix.empty()) {
        append(out, "{}({}, {})", text.prefix, a, b);
    } else {
        // Only True and False are given two empty texts in the table, so this is where constant
        // conditions are written.
        out += type == True ? "1" : "0";
    }
}

// Writes the whole target offset and leaves taking the half to the macro. A high half in section 2
// at offset 0x1234, tagged as a reference, gives "REF_RELOC_HI16(2, 0X1234)". Types other than the
// two halves throw.
void reloc_text(const InstructionContext& ctx, std::string& out) {
    std::string_view half;
    if (ctx.reloc_type == R_MIPS_HI16) {
        half = "RELOC_HI16";
    } else if (ctx.reloc_type == R_MIPS_LO16) {
        half = "RELOC_LO16";
    } else {
        throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", ctx.reloc_type));
    }
    append(out, "{}{}({}, {:#X})", ctx.reloc_tag_as_reference ? "REF_" : "", half, ctx.reloc_section_index,
           ctx.reloc_target_section_offset);
}

// The cast gives a relocated immediate the same signed 16-bit reading that a plain ImmS16 gets. It
// is written first so that it applies to the macro's result.
void signed_reloc_text(const InstructionContext& ctx, std::string& out) {
    out += "(int16_t)";
    reloc_text(ctx, out);
}

}  // namespace Zentrock
