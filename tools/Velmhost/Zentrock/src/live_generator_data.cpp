// The live generator's operations on data: arithmetic, logic, shifts and comparisons, loads and
// stores of console memory (unaligned ones included), float arithmetic and conversions, multiply
// and divide, and the floating-point control register.
//
// Console memory in generated code: console address A (sign-extended) is at S0 + A. Words are in
// host byte order, so a halfword is at A xor 2 and a byte at A xor 3; a doubleword is two words in
// MIPS order, read as one host 64-bit load with its halves swapped.
#include <cmath>
#include <cstdint>

#include "live_generator_operands.h"
#include "zentrock/float_helpers.h"
#include "zentrock/live_generator.h"

namespace Zentrock {
namespace {

using jit::Access;
using jit::Address;
using jit::Alu;
using jit::CodeBuilder;
using jit::Condition;
using jit::FloatCondition;
using jit::FloatOp;
using jit::FReg;
using jit::Precision;
using jit::Reg;
using jit::Shift;
using live::Location;

// The ELF numbers of the MIPS relocations for the two halves of an address. The upper half is
// accepted on a lui, the lower half on an add, a load or a store.
constexpr uint8_t reloc_hi16 = 5;
constexpr uint8_t reloc_lo16 = 6;

const void* routine_address(auto* routine) {
    return reinterpret_cast<const void*>(routine);
}

// The register must hold the full sign-extended 64-bit address, since it is added to S0 as it
// stands. The adjustments for halfwords, bytes and doublewords are left to the caller.
Address console_memory_at(Reg address) {
    return {Reg::S0, address, 0};
}

// ---- binary operations ----------------------------------------------------------------------

bool is_load(BinaryOpType type) {
    // This and the two range tests below rely on the order of the enumerators. A new load has to
    // sit between LD and LWR, or it will be treated as an integer operation.
    return type >= BinaryOpType::LD && type <= BinaryOpType::LWR;
}

bool is_float_arithmetic(BinaryOpType type) {
    return type >= BinaryOpType::AddFloat && type <= BinaryOpType::DivDouble;
}

bool is_float_compare(BinaryOpType type) {
    return type >= BinaryOpType::EqualFloat && type <= BinaryOpType::LessEqDouble;
}

// The conversions are only checked here and emit no code of their own. Later a ToS64 on the first
// operand makes integer_binary compare as signed; the others aren't looked at again, and the
// result depends on the width of the operation chosen for the type.
bool accepted_conversions(const BinaryOperands& operands) {
    const UnaryOpType first = operands.operand_operations[0];
    const UnaryOpType second = operands.operand_operations[1];
    const bool first_ok = first == UnaryOpType::None || first == UnaryOpType::ToU32 || first == UnaryOpType::ToS64 ||
                          first == UnaryOpType::ToU64;
    const bool second_ok = second == UnaryOpType::None || second == UnaryOpType::ToS64 ||
                           second == UnaryOpType::ToU64 || second == UnaryOpType::Mask5 || second == UnaryOpType::Mask6;
    return first_ok && second_ok;
}

// Decides, before any code is emitted, whether the operation is one the generators below can
// handle. It tests the operand views first, then the conversions, and last the relocation.
bool accepted_binary_form(const BinaryOp& op, const InstructionContext& ctx) {
    const Operand first = op.operands.operands[0];
    const Operand second = op.operands.operands[1];
    if (live::is_word_view(first) || live::is_word_view(second)) {
        return false;
    }
    if (live::is_high_word_view(first) || live::is_high_word_view(second) || live::is_high_word_view(op.output)) {
        return false;
    }
    // A load word may put its 32 bits in the word view of a float register. Other types would
    // write a 64-bit or converted result there, so they are refused.
    if (live::is_word_view(op.output) && op.type != BinaryOpType::LW) {
        return false;
    }
    if (!accepted_conversions(op.operands) || op.type == BinaryOpType::True) {
        return false;
    }
    // A relocated operation must have its immediate as the second operand, because
    // integer_or_load_binary puts the low half of the relocated address in that operand's place.
    // An upper-half relocation is refused here since it belongs to a lui, which is a unary
    // operation.
    if (ctx.reloc_type == 0) {
        return true;
    }
    return ctx.reloc_type == reloc_lo16 && live::is_immediate(second) &&
           (op.type == BinaryOpType::Add32 || op.type == BinaryOpType::Add64 || is_load(op.type));
}

// The double types are listed and everything else counts as single, so a new double operation must
// be added here as well.
Precision precision_of(BinaryOpType type) {
    switch (type) {
        case BinaryOpType::AddDouble:
        case BinaryOpType::SubDouble:
        case BinaryOpType::MulDouble:
        case BinaryOpType::DivDouble:
        case BinaryOpType::EqualDouble:
        case BinaryOpType::LessDouble:
        case BinaryOpType::LessEqDouble:
            return Precision::Double;
        default:
            return Precision::Single;
    }
}

// The default stands for AddFloat and AddDouble. float_binary asks for this after comparisons have
// been handled, so no comparison reaches it.
FloatOp float_op_of(BinaryOpType type) {
    switch (type) {
        case BinaryOpType::SubFloat:
        case BinaryOpType::SubDouble:
            return FloatOp::Subtract;
        case BinaryOpType::MulFloat:
        case BinaryOpType::MulDouble:
            return FloatOp::Multiply;
        case BinaryOpType::DivFloat:
        case BinaryOpType::DivDouble:
            return FloatOp::Divide;
        default:
            return FloatOp::Add;
    }
}

// The default stands for EqualFloat and EqualDouble.
FloatCondition float_condition_of(BinaryOpType type) {
    switch (type) {
        case BinaryOpType::LessFloat:
        case BinaryOpType::LessDouble:
            return FloatCondition::Less;
        case BinaryOpType::LessEqFloat:
        case BinaryOpType::LessEqDouble:
            return FloatCondition::LessEqual;
        default:
            return FloatCondition::Equal;
    }
}

// Gives the condition itself, not its inverse, because the result is stored as 1 or 0 instead of
// steering a jump. With −1 and 1, Less gives 1 when signed and 0 when unsigned, where −1 is the
// largest value. The default stands for Equal.
Condition integer_condition_of(BinaryOpType type, bool is_signed) {
    switch (type) {
        case BinaryOpType::NotEqual:
            return Condition::NotEqual;
        case BinaryOpType::Less:
            return is_signed ? Condition::Less : Condition::Below;
        case BinaryOpType::LessEq:
            return is_signed ? Condition::LessEqual : Condition::BelowEqual;
        case BinaryOpType::Greater:
            return is_signed ? Condition::Greater : Condition::Above;
        case BinaryOpType::GreaterEq:
            return is_signed ? Condition::GreaterEqual : Condition::AboveEqual;
        default:
            return Condition::Equal;
    }
}

// Float operands are always slots of the context.
bool float_binary(CodeBuilder& b, const BinaryOp& op, const InstructionContext& ctx) {
    const Precision precision = precision_of(op.type);
    std::optional<Location> a = live::locate(b, op.operands.operands[0], ctx, Reg::R0);
    std::optional<Location> c = live::locate(b, op.operands.operands[1], ctx, Reg::R1);
    std::optional<Location> out = live::locate(b, op.output, ctx, Reg::R1);
    if (!a || !c || !out || a->kind != Location::Kind::Memory || c->kind != Location::Kind::Memory) {
        return false;
    }
    b.load_float(FReg::FR0, a->address, precision);
    b.load_float(FReg::FR1, c->address, precision);
    // A comparison leaves 1 or 0 in R0, and its output may be a host register such as the one
    // holding the float condition. It therefore goes through store_value and returns before the
    // test that the output is in memory.
    if (is_float_compare(op.type)) {
        b.float_set_if(float_condition_of(op.type), Reg::R0, FReg::FR0, FReg::FR1, precision);
        live::store_value(b, *out, Reg::R0);
        return true;
    }
    if (out->kind != Location::Kind::Memory) {
        return false;
    }
    // The result replaces the first operand in FR0, so the order of the operands matters for
    // subtraction and division: FR0 op FR1.
    b.float_arithmetic(float_op_of(op.type), FReg::FR0, FReg::FR1, precision);
    b.store_float(out->address, FReg::FR0, precision);
    return true;
}

// An unaligned load of the word or doubleword holding the address in R0, merged into `out`.
// Left forms fill the value's high bytes from the address up to the end of the aligned unit,
// right forms its low bytes from the unit's start up to the address.
void unaligned_load(CodeBuilder& b, BinaryOpType type, const Location& out) {
    // Take a word 0x11223344, a register whose low word is 0xAABBCCDD and an address with byte
    // offset 1. LWL shifts the word left by 8 and keeps the register's last byte, giving
    // 0x223344DD. LWR shifts it right by 16 and keeps the register's upper two bytes, giving
    // 0xAABB1122. R0, R1 and R2 are all used, so a pointer inside `out` must be in another
    // register.
    const bool wide = type == BinaryOpType::LDL || type == BinaryOpType::LDR;
    const bool left = type == BinaryOpType::LDL || type == BinaryOpType::LWL;
    const int64_t c = wide ? 7 : 3;
    const Shift direction = left ? Shift::Left : Shift::RightLogical;
    b.move(Reg::R1, Reg::R0);
    b.arithmetic_immediate(Alu::And, Reg::R1, c);   // byte offset
    b.arithmetic_immediate(Alu::And, Reg::R0, ~c);  // aligned address
    if (wide) {
        // After the swap the first byte in console order is the highest byte of R0, as it already
        // is for a word, so both widths share the shifts below.
        b.load(Reg::R0, console_memory_at(Reg::R0), Access::U64);
        b.rotate_halves(Reg::R0);
    } else {
        b.load(Reg::R0, console_memory_at(Reg::R0), Access::S32);
    }
    // Right forms shift by the distance from the address to the end of the unit. Xor works as the
    // subtraction because the offset lies within 0 to c: for c = 3 and offset 1, 3 − 1 = 2 = 1 xor
    // 3.
    if (!left) {  // R1 = c − R1
        b.arithmetic_immediate(Alu::Xor, Reg::R1, c);
    }
    // Turns a number of bytes into a number of bits.
    b.shift_immediate(Shift::Left, Reg::R1, 3);
    // R2 gets ones where loaded bytes will land, made by shifting all ones by the same count as
    // the data. For a word it is shifted in 32 bits, so no ones from above bit 31 come down in the
    // right form.
    b.shift_constant(direction, Reg::R2, wide ? ~uint64_t{0} : 0xFFFFFFFF, Reg::R1, !wide);  // bytes loaded
    // Extending the mask decides what happens to the register's upper half. If the mask reaches
    // bit 31, as in LWL and in LWR with offset 3, the upper half is taken from the loaded value;
    // otherwise the mask's upper half is zero and the register keeps its own.
    if (!wide) {
        b.sign_extend_32(Reg::R2, Reg::R2);
    }
    b.shift(direction, Reg::R0, Reg::R1);
    // The left shift pushes bits of the word above bit 31, so the upper half has to be made from
    // the new bit 31. LWR needs no such step, since the mask removes the surplus bits or the shift
    // was zero.
    if (type == BinaryOpType::LWL) {
        b.sign_extend_32(Reg::R0, Reg::R0);
    }
    b.arithmetic(Alu::And, Reg::R0, Reg::R2);
    // The inverted mask picks the bytes of the old value that stay. The old value is loaded into
    // R1 only now, because R1 was the shift count until this point.
    b.arithmetic_immediate(Alu::Xor, Reg::R2, -1);
    live::load_value(b, Reg::R1, out);
    b.arithmetic(Alu::And, Reg::R1, Reg::R2);
    b.arithmetic(Alu::Or, Reg::R1, Reg::R0);
    live::store_value(b, out, Reg::R1);
}

// R0 = the value loaded from the console address in R0.
void aligned_load(CodeBuilder& b, BinaryOpType type) {
    // Doublewords and words return early, since their address needs no adjustment. LW extends the
    // sign into the upper half and LWU fills it with zeros.
    switch (type) {
        case BinaryOpType::LD:
            b.load(Reg::R0, console_memory_at(Reg::R0), Access::U64);
            b.rotate_halves(Reg::R0);
            return;
        case BinaryOpType::LW:
            b.load(Reg::R0, console_memory_at(Reg::R0), Access::S32);
            return;
        case BinaryOpType::LWU:
            b.load(Reg::R0, console_memory_at(Reg::R0), Access::U32);
            return;
        default:
            break;
    }
    const bool halfword = type == BinaryOpType::LH || type == BinaryOpType::LHU;
    // Moves the address to where the part lies inside its host-order word. The console's byte 1 of
    // 0x11223344 is 0x22, which a little-endian host keeps at offset 2, and 1 xor 3 = 2.
    b.arithmetic_immediate(Alu::Xor, Reg::R0, halfword ? 2 : 3);
    // Unsigned byte is the default, so LBU needs no case below.
    Access access = Access::U8;
    switch (type) {
        case BinaryOpType::LH:
            access = Access::S16;
            break;
        case BinaryOpType::LHU:
            access = Access::U16;
            break;
        case BinaryOpType::LB:
            access = Access::S8;
            break;
        default:
            break;
    }
    b.load(Reg::R0, console_memory_at(Reg::R0), access);
}

// R0 = R0 op R1 for the integer types other than loads.
void integer_binary(CodeBuilder& b, const BinaryOp& op) {
    // Used by the comparisons in the default case alone; the other types carry their signedness in
    // the type itself.
    const bool is_signed = op.operands.operand_operations[0] == UnaryOpType::ToS64;
    switch (op.type) {
        // Added or subtracted in 32 bits and then extended, as MIPS keeps its 32-bit results.
        // 0x7FFFFFFF + 1 gives 0x80000000, stored as 0xFFFFFFFF80000000.
        case BinaryOpType::Add32:
        case BinaryOpType::Sub32:
            b.arithmetic_32(op.type == BinaryOpType::Add32 ? Alu::Add : Alu::Subtract, Reg::R0, Reg::R1);
            b.sign_extend_32(Reg::R0, Reg::R0);
            return;
        case BinaryOpType::Add64:
            b.arithmetic(Alu::Add, Reg::R0, Reg::R1);
            return;
        case BinaryOpType::Sub64:
            b.arithmetic(Alu::Subtract, Reg::R0, Reg::R1);
            return;
        case BinaryOpType::And64:
            b.arithmetic(Alu::And, Reg::R0, Reg::R1);
            return;
        case BinaryOpType::Or64:
            b.arithmetic(Alu::Or, Reg::R0, Reg::R1);
            return;
        case BinaryOpType::Xor64:
            b.arithmetic(Alu::Xor, Reg::R0, Reg::R1);
            return;
        // There is no single step for nor, so the or is inverted by an xor with all ones.
        case BinaryOpType::Nor64:
            b.arithmetic(Alu::Or, Reg::R0, Reg::R1);
            b.arithmetic_immediate(Alu::Xor, Reg::R0, -1);
            return;
        // The 32-bit shift keeps bits of the register's upper half out of the result. The
        // extension matters for the right shift too: with a count of 0, a value of 0x80000000
        // still has bit 31 set.
        case BinaryOpType::Sll32:
        case BinaryOpType::Srl32:
            b.shift(op.type == BinaryOpType::Sll32 ? Shift::Left : Shift::RightLogical, Reg::R0, Reg::R1, true);
            b.sign_extend_32(Reg::R0, Reg::R0);
            return;
        case BinaryOpType::Sll64:
            b.shift(Shift::Left, Reg::R0, Reg::R1);
            return;
        case BinaryOpType::Srl64:
            b.shift(Shift::RightLogical, Reg::R0, Reg::R1);
            return;
        case BinaryOpType::Sra64:
            b.shift(Shift::RightArithmetic, Reg::R0, Reg::R1);
            return;
        case BinaryOpType::Sra32:
            // The whole signed 64-bit value is shifted, as the console does when the upper half
            // is not the sign extension of the lower.
            b.arithmetic_immediate(Alu::And, Reg::R1, 31);
            // The 64-bit shift would use a sixth count bit, which the mask has removed: a count of
            // 33 shifts by 1. With 0x180000000 and a count of 4 the low word becomes 0x18000000,
            // where shifting the low word alone would have given 0xF8000000.
            b.shift(Shift::RightArithmetic, Reg::R0, Reg::R1);
            b.sign_extend_32(Reg::R0, Reg::R0);
            return;
        // This comparison never holds, so its result is 0 whatever the operands are.
        case BinaryOpType::False:
            b.move_immediate(Reg::R0, 0);
            return;
        default:
            // The types left at this point are the integer comparisons, which set R0 to 1 or 0.
            b.set_if(integer_condition_of(op.type, is_signed), Reg::R0, Reg::R0, Reg::R1);
            return;
    }
}

// Loads the second operand into R1 and the first into R0, then either computes R0 op R1 or treats
// their sum as a console address to load from. False means the operation can't be generated; code
// already emitted stays in the builder, so the caller must mark the generator as errored.
bool integer_or_load_binary(CodeBuilder& b, const LiveGeneratorInputs& inputs, const BinaryOp& op,
                            const InstructionContext& ctx) {
    std::optional<Location> second = live::locate(b, op.operands.operands[1], ctx, Reg::R1);
    if (!second) {
        return false;
    }
    // The low half is signed, as in the console's own instruction. For the address 0x8012F000 it
    // is 0xF000, so R1 = −0x1000, and the matching lui gives 0x80130000, whose sum with it is the
    // address again.
    if (ctx.reloc_type == reloc_lo16) {
        if (!live::load_relocated_address(b, inputs, ctx, Reg::R1)) {
            return false;
        }
        live::sign_extend_16(b, Reg::R1);
    } else {
        live::load_value(b, Reg::R1, *second);
    }
    std::optional<Location> first = live::locate(b, op.operands.operands[0], ctx, Reg::R0);
    if (!first) {
        return false;
    }
    live::load_value(b, Reg::R0, *first);
    if (is_load(op.type)) {
        // A load's operands are the base register and the offset; their sum is the console address
        // that both load routines expect in R0.
        b.arithmetic(Alu::Add, Reg::R0, Reg::R1);
        // The unaligned loads are the enumerators from LDL on. Their output is located first and
        // with R3, because they merge into its old value and use R0 to R2 on the way.
        if (op.type >= BinaryOpType::LDL) {
            std::optional<Location> out = live::locate(b, op.output, ctx, Reg::R3);
            if (!out) {
                return false;
            }
            unaligned_load(b, op.type, *out);
            return true;
        }
        aligned_load(b, op.type);
    } else {
        integer_binary(b, op);
    }
    // By now the second operand has been used, so R1 is free to hold a pointer to the output while
    // the result waits in R0.
    std::optional<Location> out = live::locate(b, op.output, ctx, Reg::R1);
    if (!out) {
        return false;
    }
    live::store_value(b, *out, Reg::R0);
    return true;
}

// ---- unary operations -----------------------------------------------------------------------

bool rejected_unary_operation(UnaryOpType operation) {
    // These five are conversions for the operands of a binary operation, where
    // accepted_conversions takes them. As operations of their own they are refused.
    return operation == UnaryOpType::ToU32 || operation == UnaryOpType::ToS64 || operation == UnaryOpType::ToU64 ||
           operation == UnaryOpType::Mask5 || operation == UnaryOpType::Mask6;
}

// How to call a conversion routine: the precision in which its argument is loaded into FR0, and
// whether the integer it returns in R0 has 64 bits or 32.
struct HelperCall {
    const void* routine;
    Precision input;
    bool result_64;
};

// Maps a float-to-integer conversion to the routine that does it. The truncating ones are missing
// on purpose in this table, since float_unary emits them inline. Any operation without an entry
// gives nullopt and is refused.
std::optional<HelperCall> helper_of(UnaryOpType operation) {
    // Each of the four lambdas fixes the routine's argument and result types, so pairing a routine
    // with the wrong precision or width fails to compile.
    auto single_w = [](int32_t (*routine)(float)) {
        return HelperCall{routine_address(routine), Precision::Single, false};
    };
    auto double_w = [](int32_t (*routine)(double)) {
        return HelperCall{routine_address(routine), Precision::Double, false};
    };
    auto single_l = [](int64_t (*routine)(float)) {
        return HelperCall{routine_address(routine), Precision::Single, true};
    };
    auto double_l = [](int64_t (*routine)(double)) {
        return HelperCall{routine_address(routine), Precision::Double, true};
    };
    switch (operation) {
        case UnaryOpType::ConvertWFromS:
            return single_w(&rint_s_to_w);
        case UnaryOpType::ConvertWFromD:
            return double_w(&rint_d_to_w);
        case UnaryOpType::ConvertLFromS:
            return single_l(&rint_s_to_l);
        case UnaryOpType::ConvertLFromD:
            return double_l(&rint_d_to_l);
        case UnaryOpType::RoundWFromS:
            return single_w(&round_s_to_w);
        case UnaryOpType::RoundWFromD:
            return double_w(&round_d_to_w);
        case UnaryOpType::RoundLFromS:
            return single_l(&round_s_to_l);
        case UnaryOpType::RoundLFromD:
            return double_l(&round_d_to_l);
        case UnaryOpType::CeilWFromS:
            return single_w(&ceil_s_to_w);
        case UnaryOpType::CeilWFromD:
            return double_w(&ceil_d_to_w);
        case UnaryOpType::CeilLFromS:
            return single_l(&ceil_s_to_l);
        case UnaryOpType::CeilLFromD:
            return double_l(&ceil_d_to_l);
        case UnaryOpType::FloorWFromS:
            return single_w(&floor_s_to_w);
        case UnaryOpType::FloorWFromD:
            return double_w(&floor_d_to_w);
        case UnaryOpType::FloorLFromS:
            return single_l(&floor_s_to_l);
        case UnaryOpType::FloorLFromD:
            return double_l(&floor_d_to_l);
        default:
            return std::nullopt;
    }
}

// C++ libraries may overload these names, and a bare overloaded name can't be passed to
// routine_address, which deduces its type. The typed pointers select one function each.
float (*const sqrt_single)(float) = &::sqrtf;
double (*const sqrt_double)(double) = &::sqrt;

// Each unary float operation: its input and output precision (or integer width) and its code.
// The output is located after the work, so a call does not disturb its odd-float pointer.
bool float_unary(CodeBuilder& b, const UnaryOp& op, const InstructionContext& ctx) {
    // If the input needs a pointer, it is put in R2. Each case below reads the input before it
    // makes a call, so the pointer need not survive the call.
    std::optional<Location> in = live::locate(b, op.input, ctx, Reg::R2);
    if (!in || in->kind != Location::Kind::Memory) {
        return false;
    }
    const Address source = in->address;
    // The cases record here how their result is to be stored. Zero means FR0 holds a float of the
    // precision in `result`; 4 or 8 means R0 holds that many bytes.
    unsigned result_bytes = 0;  // an integer result in R0 of this many bytes, else a float in FR0
    Precision result = Precision::Single;
    switch (op.operation) {
        case UnaryOpType::NegateFloat:
        case UnaryOpType::AbsFloat:
            // Only the sign bit changes, as the host's float negate and absolute value do.
            b.load(Reg::R0, source, Access::U32);
            // Negation flips bit 31 and the absolute value clears it: 1.0 is 0x3F800000 and
            // becomes 0xBF800000. No float instruction is involved, so a NaN keeps its other bits.
            b.arithmetic_immediate(op.operation == UnaryOpType::NegateFloat ? Alu::Xor : Alu::And, Reg::R0,
                                   op.operation == UnaryOpType::NegateFloat ? 0x80000000 : 0x7FFFFFFF);
            result_bytes = 4;
            break;
        case UnaryOpType::NegateDouble:
        case UnaryOpType::AbsDouble:
            b.load(Reg::R0, source, Access::U64);
            // INT64_MIN has the sign bit alone set and INT64_MAX has all the others, so they serve
            // as the 64-bit masks for the same two operations.
            b.arithmetic_immediate(op.operation == UnaryOpType::NegateDouble ? Alu::Xor : Alu::And, Reg::R0,
                                   op.operation == UnaryOpType::NegateDouble ? INT64_MIN : INT64_MAX);
            result_bytes = 8;
            break;
        // The argument is passed in FR0 and the result comes back there. The single form leaves
        // `result` at its default.
        case UnaryOpType::SqrtFloat:
            b.load_float(FReg::FR0, source, Precision::Single);
            b.call(routine_address(sqrt_single));
            break;
        case UnaryOpType::SqrtDouble:
            b.load_float(FReg::FR0, source, Precision::Double);
            b.call(routine_address(sqrt_double));
            result = Precision::Double;
            break;
        case UnaryOpType::ConvertSFromW:
        case UnaryOpType::ConvertDFromW:
            // The integer is read from the low four bytes of the float register's slot with its
            // sign, and the `false` below marks it as a 32-bit source.
            b.load(Reg::R0, source, Access::S32);
            result = op.operation == UnaryOpType::ConvertSFromW ? Precision::Single : Precision::Double;
            b.convert_to_float(FReg::FR0, Reg::R0, false, result);
            break;
        case UnaryOpType::ConvertSFromL:
        case UnaryOpType::ConvertDFromL:
            // No halves are swapped here, unlike a doubleword from console memory: a slot of the
            // context holds its 64 bits in host order.
            b.load(Reg::R0, source, Access::U64);
            result = op.operation == UnaryOpType::ConvertSFromL ? Precision::Single : Precision::Double;
            b.convert_to_float(FReg::FR0, Reg::R0, true, result);
            break;
        case UnaryOpType::ConvertDFromS:
            b.load_float(FReg::FR0, source, Precision::Single);
            b.convert_float(FReg::FR0, FReg::FR0, Precision::Double);
            result = Precision::Double;
            break;
        case UnaryOpType::ConvertSFromD:
            b.load_float(FReg::FR0, source, Precision::Double);
            b.convert_float(FReg::FR0, FReg::FR0, Precision::Single);
            break;
        // All four truncations share this code. The source type picks the precision of the load,
        // and the target type picks both the width of the conversion and the number of bytes
        // stored.
        case UnaryOpType::TruncateWFromS:
        case UnaryOpType::TruncateWFromD:
        case UnaryOpType::TruncateLFromS:
        case UnaryOpType::TruncateLFromD: {
            const bool from_double =
                op.operation == UnaryOpType::TruncateWFromD || op.operation == UnaryOpType::TruncateLFromD;
            const bool to_64 =
                op.operation == UnaryOpType::TruncateLFromS || op.operation == UnaryOpType::TruncateLFromD;
            const Precision precision = from_double ? Precision::Double : Precision::Single;
            b.load_float(FReg::FR0, source, precision);
            b.truncate_to_integer(Reg::R0, FReg::FR0, precision, to_64);
            result_bytes = to_64 ? 8 : 4;
            break;
        }
        default: {
            // What remains are the conversions done by a routine, with the argument in FR0 and the
            // integer returned in R0. An operation the table doesn't know ends in an error.
            std::optional<HelperCall> helper = helper_of(op.operation);
            if (!helper) {
                return false;
            }
            b.load_float(FReg::FR0, source, helper->input);
            b.call(helper->routine);
            result_bytes = helper->result_64 ? 8 : 4;
            break;
        }
    }
    std::optional<Location> out = live::locate(b, op.output, ctx, Reg::R2);
    if (!out || out->kind != Location::Kind::Memory) {
        return false;
    }
    // Just the bytes of the result are written. A 4-byte result or a single float leaves the rest
    // of a 64-bit slot as it was.
    if (result_bytes != 0) {
        b.store(out->address, Reg::R0, result_bytes);
    } else {
        b.store_float(out->address, FReg::FR0, result);
    }
    return true;
}

// Handles lui and the plain moves between registers. Each case leaves its value in R0, and the
// shared end locates the output with R2 and stores it.
bool integer_unary(CodeBuilder& b, const LiveGeneratorInputs& inputs, const UnaryOp& op,
                   const InstructionContext& ctx) {
    switch (op.operation) {
        case UnaryOpType::Lui:
            if (ctx.reloc_type == reloc_hi16) {
                // The high half pairs with a sign-extended low half: address − sext(low 16 bits).
                if (!live::load_relocated_address(b, inputs, ctx, Reg::R0)) {
                    return false;
                }
                b.move(Reg::R1, Reg::R0);
                live::sign_extend_16(b, Reg::R1);
                // For the address 0x8012F000 the low half counts as −0x1000, so this gives
                // 0x80130000. Simply clearing the low 16 bits would give 0x80120000, which is
                // 0x10000 too low once the signed half is added.
                b.subtract(Reg::R0, Reg::R1);
            } else {
                // The shift is done unsigned and the result then read as signed, so 0x8012 becomes
                // 0xFFFFFFFF80120000, the sign-extended form that console addresses need.
                b.move_immediate(Reg::R0, static_cast<int32_t>(static_cast<uint32_t>(ctx.imm16) << 16));
            }
            break;
        // None copies the value as it was loaded. The other two rebuild the upper half from bit
        // 31, so 0x0000000180000000 becomes 0xFFFFFFFF80000000.
        case UnaryOpType::None:
        case UnaryOpType::ToS32:
        case UnaryOpType::ToInt32: {
            std::optional<Location> in = live::locate(b, op.input, ctx, Reg::R2);
            if (!in) {
                return false;
            }
            live::load_value(b, Reg::R0, *in);
            if (op.operation != UnaryOpType::None) {
                b.sign_extend_32(Reg::R0, Reg::R0);
            }
            break;
        }
        default:
            return false;
    }
    std::optional<Location> out = live::locate(b, op.output, ctx, Reg::R2);
    if (!out) {
        return false;
    }
    live::store_value(b, *out, Reg::R0);
    return true;
}

// Rejects unsupported forms before any code is emitted. One side of a move may be a word view, but
// not both.
bool accepted_unary_form(const UnaryOp& op, const InstructionContext& ctx) {
    if (live::is_high_word_view(op.input) || live::is_high_word_view(op.output)) {
        return false;
    }
    if (live::is_word_view(op.input) && live::is_word_view(op.output)) {
        return false;
    }
    if (rejected_unary_operation(op.operation)) {
        return false;
    }
    if (op.operation == UnaryOpType::Lui && op.input != Operand::ImmU16 && op.input != Operand::ImmS16) {
        return false;
    }
    if (ctx.reloc_type == 0) {
        return true;
    }
    // A relocation is accepted on a lui with its plain immediate and nowhere else among the unary
    // operations.
    return ctx.reloc_type == reloc_hi16 && op.operation == UnaryOpType::Lui && op.input == Operand::ImmU16;
}

// ---- stores ---------------------------------------------------------------------------------

// Writes the left or right part of the value in R3 into the word or doubleword holding the
// console address in R0.
void unaligned_store(CodeBuilder& b, StoreOpType type) {
    // The mirror image of unaligned_load: the register is shifted to the memory's bytes. With the
    // word 0x11223344, a value of 0xAABBCCDD and byte offset 1, SWL writes the value's upper three
    // bytes and gives 0x11AABBCC, while SWR writes its lower two and gives 0xCCDD3344.
    const bool wide = type == StoreOpType::SDL || type == StoreOpType::SDR;
    const bool left = type == StoreOpType::SDL || type == StoreOpType::SWL;
    const int64_t c = wide ? 7 : 3;
    const Shift direction = left ? Shift::RightLogical : Shift::Left;
    b.move(Reg::R1, Reg::R0);
    b.arithmetic_immediate(Alu::And, Reg::R1, c);
    b.arithmetic_immediate(Alu::And, Reg::R0, ~c);
    if (wide) {
        // The whole aligned unit is read first, because the bytes outside the written part must go
        // back unchanged. R0 keeps the aligned address for the store at the end.
        b.load(Reg::R2, console_memory_at(Reg::R0), Access::U64);
        b.rotate_halves(Reg::R2);
    } else {
        b.load(Reg::R2, console_memory_at(Reg::R0), Access::S32);
    }
    if (!left) {
        b.arithmetic_immediate(Alu::Xor, Reg::R1, c);  // R1 = c − R1
    }
    b.shift_immediate(Shift::Left, Reg::R1, 3);
    // The value has to be shifted before the mask is made, since the mask overwrites the count in
    // R1.
    b.shift(direction, Reg::R3, Reg::R1);
    b.shift_constant(direction, Reg::R1, wide ? ~uint64_t{0} : 0xFFFFFFFF, Reg::R1, !wide);  // bytes written
    // The mask also drops what the 64-bit shift brought down from the upper half of the value, so
    // a word store isn't affected by it.
    b.arithmetic(Alu::And, Reg::R3, Reg::R1);
    b.arithmetic_immediate(Alu::Xor, Reg::R1, -1);
    b.arithmetic(Alu::And, Reg::R2, Reg::R1);
    b.arithmetic(Alu::Or, Reg::R3, Reg::R2);
    if (wide) {
        // Puts the doubleword back in MIPS word order, undoing the swap made after the load.
        b.rotate_halves(Reg::R3);
        b.store(console_memory_at(Reg::R0), Reg::R3, 8);
    } else {
        b.store(console_memory_at(Reg::R0), Reg::R3, 4);
    }
}

// Builds the console address in R0 from the offset and the base register, then writes the value in
// the width of the store type. Returns false for a value view or relocation it doesn't handle.
bool store(CodeBuilder& b, const LiveGeneratorInputs& inputs, const StoreOp& op, const InstructionContext& ctx) {
    if (live::is_high_word_view(op.value_input)) {
        return false;
    }
    // The offset is the signed low half of the relocated address, to match a base register set by
    // a relocated lui. Without a relocation the immediate is sign-extended in the same way, so
    // 0xFFFC means −4.
    if (ctx.reloc_type == reloc_lo16) {
        if (!live::load_relocated_address(b, inputs, ctx, Reg::R0)) {
            return false;
        }
        live::sign_extend_16(b, Reg::R0);
    } else if (ctx.reloc_type == 0) {
        b.move_immediate(Reg::R0, static_cast<int16_t>(ctx.imm16));
    } else {
        return false;
    }
    live::load_register(b, Reg::R1, ctx.rs);
    b.arithmetic(Alu::Add, Reg::R0, Reg::R1);
    // The base has been added by now, so R1 can be reused for the value or for a pointer to it.
    std::optional<Location> value = live::locate(b, op.value_input, ctx, Reg::R1);
    if (!value) {
        return false;
    }
    switch (op.type) {
        case StoreOpType::SD:
        case StoreOpType::SDC1:
            live::load_value(b, Reg::R1, *value);
            // Swaps the halves so that the upper word lands at the lower address, where the
            // console expects it.
            b.rotate_halves(Reg::R1);
            b.store(console_memory_at(Reg::R0), Reg::R1, 8);
            return true;
        case StoreOpType::SW:
        case StoreOpType::SWC1:
            live::load_value(b, Reg::R1, *value);
            b.store(console_memory_at(Reg::R0), Reg::R1, 4);
            return true;
        case StoreOpType::SH:
        case StoreOpType::SB:
            live::load_value(b, Reg::R1, *value);
            // The adjustment applies to the finished address, not to the offset: with a base
            // ending in 1 and an offset of 1, the byte goes to 2 xor 3 = 1.
            b.arithmetic_immediate(Alu::Xor, Reg::R0, op.type == StoreOpType::SH ? 2 : 3);
            b.store(console_memory_at(Reg::R0), Reg::R1, op.type == StoreOpType::SH ? 2 : 1);
            return true;
        default:
            // SDL, SDR, SWL and SWR end up here. Their value goes to R3, because unaligned_store
            // needs R0 to R2 for the address, the count and the old memory contents.
            live::load_value(b, Reg::R3, *value);
            unaligned_store(b, op.type);
            return true;
    }
}

// ---- multiply and divide --------------------------------------------------------------------

// hi and lo of a divide by zero (R1 = 0, dividend in R0): hi = the dividend, lo = −1 for
// unsigned divides and for a non-negative signed dividend, 1 for a negative one.
void divide_by_zero(CodeBuilder& b, bool is_signed, bool bits_32) {
    // hi keeps the form of a 32-bit result even for an unsigned divide, whose dividend was loaded
    // with a zero upper half.
    if (bits_32) {
        b.sign_extend_32(Reg::S3, Reg::R0);
    } else {
        b.move(Reg::S3, Reg::R0);
    }
    if (!is_signed) {
        b.move_immediate(Reg::S4, -1);
        return;
    }
    // Computes lo without a branch. For a dividend of 5 the inverted value is negative, the shift
    // gives −1 and the or leaves −1. For −5 the inverted value is 4, the shift gives 0 and the or
    // makes it 1. A dividend of 0 gives −1.
    b.move(Reg::S4, Reg::R0);
    b.arithmetic_immediate(Alu::Xor, Reg::S4, -1);
    b.shift_immediate(Shift::RightArithmetic, Reg::S4, 63);
    b.arithmetic_immediate(Alu::Or, Reg::S4, 1);
}

// Divides R0 by R1 and leaves the remainder in S3 (hi) and the quotient in S4 (lo). The operands
// must already be extended to 64 bits according to their signedness, as emit_muldiv loads them.
void emit_divide(CodeBuilder& b, bool is_signed, bool bits_32) {
    const jit::Label by_zero = b.new_label();
    const jit::Label done = b.new_label();
    // A host divide by zero may trap, while the console goes on with fixed results, so zero takes
    // a path of its own.
    b.jump_if(Condition::Equal, Reg::R1, 0, by_zero);
    if (is_signed && !bits_32) {
        // INT64_MIN / −1 overflows the host's divide: divide by 1 instead, which gives the
        // console's quotient INT64_MIN and remainder 0.
        const jit::Label divisor_ready = b.new_label();
        // Both tests must match before the divisor is replaced. Any other dividend divided by −1
        // fits in 64 bits and goes through the normal divide.
        b.jump_if(Condition::NotEqual, Reg::R1, -1, divisor_ready);
        b.move_immediate(Reg::R2, INT64_MIN);
        b.jump_if(Condition::NotEqual, Reg::R0, Reg::R2, divisor_ready);
        b.move_immediate(Reg::R1, 1);
        b.bind(divisor_ready);
    }
    // The signed 32-bit divide runs over the sign-extended 64-bit values, which cannot overflow.
    b.divide(is_signed, bits_32 && !is_signed);
    // In 32 bits −2147483648 / −1 gives 2147483648, which fits in the 64-bit quotient. Extending
    // its low word yields 0xFFFFFFFF80000000, the wrapped result, with a remainder of 0.
    if (bits_32) {
        b.sign_extend_32(Reg::S3, Reg::R1);
        b.sign_extend_32(Reg::S4, Reg::R0);
    } else {
        b.move(Reg::S3, Reg::R1);
        b.move(Reg::S4, Reg::R0);
    }
    // Without this jump the normal path would run into the code for zero and overwrite hi and lo.
    b.jump(done);
    b.bind(by_zero);
    divide_by_zero(b, is_signed, bits_32);
    b.bind(done);
}

}  // namespace

// Checks the form, drops operations whose result goes to register 0, then generates the rest. The
// check comes first, so an unsupported form is an error even when its result would be thrown away.
void LiveGenerator::emit_binary_op(const BinaryOp& op, const InstructionContext& ctx) {
    if (!accepted_binary_form(op, ctx)) {
        errored = true;
        return;
    }
    // Register 0 always reads as zero, so nothing is emitted. This includes loads, whose memory
    // access is left out too.
    if (is_register_zero(op.output, ctx)) {
        return;
    }
    const bool generated = is_float_arithmetic(op.type) || is_float_compare(op.type)
                               ? float_binary(*compiler, op, ctx)
                               : integer_or_load_binary(*compiler, inputs, op, ctx);
    if (!generated) {
        errored = true;
    }
}

// Follows the same order as emit_binary_op: form, register 0, generation.
void LiveGenerator::emit_unary_op(const UnaryOp& op, const InstructionContext& ctx) {
    if (!accepted_unary_form(op, ctx)) {
        errored = true;
        return;
    }
    if (is_register_zero(op.output, ctx)) {
        return;
    }
    // These four work on whole registers and immediates. Everything else goes to float_unary,
    // which requires both its input and its output to be slots in memory.
    const bool is_integer = op.operation == UnaryOpType::None || op.operation == UnaryOpType::ToS32 ||
                            op.operation == UnaryOpType::ToInt32 || op.operation == UnaryOpType::Lui;
    const bool generated = is_integer ? integer_unary(*compiler, inputs, op, ctx) : float_unary(*compiler, op, ctx);
    if (!generated) {
        errored = true;
    }
}

// A store has no output register, so there is no test for register 0, and store makes its own
// checks of the form.
void LiveGenerator::emit_store_op(const StoreOp& op, const InstructionContext& ctx) {
    if (!store(*compiler, inputs, op, ctx)) {
        errored = true;
    }
}

void LiveGenerator::emit_muldiv(InstrId instr_id, int reg1, int reg2) {
    CodeBuilder& b = *compiler;
    const bool bits_32 = instr_id == InstrId::mult || instr_id == InstrId::multu || instr_id == InstrId::div ||
                         instr_id == InstrId::divu;
    const bool is_signed = instr_id == InstrId::mult || instr_id == InstrId::dmult || instr_id == InstrId::div ||
                           instr_id == InstrId::ddiv;
    // The extension on loading is what lets 32-bit operations run in 64 bits: signed operands keep
    // their sign and unsigned ones get a zero upper half.
    const Access access = !bits_32 ? Access::U64 : is_signed ? Access::S32 : Access::U32;
    switch (instr_id) {
        case InstrId::mult:
        case InstrId::multu:
        case InstrId::dmult:
        case InstrId::dmultu:
            live::load_register(b, Reg::R0, reg1, access);
            live::load_register(b, Reg::R1, reg2, access);
            // Leaves the low 64 bits of the product in R0 and the high 64 bits in R1. Two extended
            // 32-bit operands have their whole product in R0, so the 32-bit forms ignore R1.
            b.multiply_long(is_signed);
            if (bits_32) {  // the 64-bit product's halves, each sign-extended
                // For multu with 0xFFFFFFFF and 2 the product is 0x1FFFFFFFE, so hi = 1 and lo =
                // 0xFFFFFFFE, stored extended as −2. The arithmetic shift extends hi in the same
                // step.
                b.move(Reg::S3, Reg::R0);
                b.shift_immediate(Shift::RightArithmetic, Reg::S3, 32);
                b.sign_extend_32(Reg::S4, Reg::R0);
            } else {
                b.move(Reg::S3, Reg::R1);
                b.move(Reg::S4, Reg::R0);
            }
            return;
        case InstrId::div:
        case InstrId::divu:
        case InstrId::ddiv:
        case InstrId::ddivu:
            live::load_register(b, Reg::R0, reg1, access);
            live::load_register(b, Reg::R1, reg2, access);
            emit_divide(b, is_signed, bits_32);
            return;
        default:
            return;
    }
}

// The value comes from the host's rounding mode through a call, and is stored sign-extended over
// the register's whole slot. A read into register 0 emits nothing.
void LiveGenerator::emit_cop1_cs_read(int reg) {
    if (reg == 0) {
        return;
    }
    compiler->call(routine_address(&get_host_rounding_mode));
    compiler->sign_extend_32(Reg::R0, Reg::R0);
    compiler->store(Address{Reg::S1, std::nullopt, live::register_slot(reg)}, Reg::R0, 8);
}

// Passes the register's value in R0 to the routine that sets the host's rounding mode. S2, which
// holds the float condition, isn't changed by the code emitted here.
void LiveGenerator::emit_cop1_cs_write(int reg) {
    live::load_register(*compiler, Reg::R0, reg);
    compiler->call(routine_address(&set_host_rounding_mode));
}

}  // namespace Zentrock
