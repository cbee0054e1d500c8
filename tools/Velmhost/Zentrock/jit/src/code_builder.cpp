/*
 * Wraps an x86-64 assembler behind a fixed set of register names and turns the emitted
 * instructions into code that can run. Most builder methods append instructions at once to the
 * assembler in the builder's state, while labels and call slots are only ids into that state.
 * generate then places the slot words after the code, fixes addresses for the allocated block,
 * copies the bytes in and hands ownership to a Code. Only after it succeeds can address_of give
 * real addresses, so the builder must live until those are read. Some methods use rax and r11 as
 * hidden temporaries, so neither keeps a value from one builder call to the next.
 */
#include "zentrock/jit/code_builder.h"

#include <asmjit/x86.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace Zentrock::jit {
namespace {

using namespace asmjit;

// R0..R2 are the first three integer argument registers of the host's calling convention, so a
// call needs no argument moves; R3 is a further scratch register. S0..S4 are callee-saved.
const std::array<x86::Gp, 9> host_registers = {
    x86::rdi, x86::rsi, x86::rdx, x86::rcx,            // R0..R3
    x86::rbx, x86::r12, x86::r13, x86::r14, x86::r15,  // S0..S4
};
// Pushed in this order and popped in reverse. The count matters too: an even number of pushes
// would leave the stack misaligned at calls.
constexpr std::array<Reg, 5> saved_registers = {Reg::S0, Reg::S1, Reg::S2, Reg::S3, Reg::S4};

// The enum value is the index, so the order of Reg and the order of host_registers must change
// together.
x86::Gp host(Reg reg) {
    return host_registers[static_cast<std::size_t>(reg)];
}

// rax and r11 are neither arguments nor saved registers: the builder's own temporaries.
const x86::Gp temporary = x86::rax;
// Holds rcx or rdx while an instruction needs that register for itself, and carries immediates too
// wide for an arithmetic instruction.
const x86::Gp second_temporary = x86::r11;

// xmm0 is both the first float argument and the float result register of the host's convention, so
// calls need no float moves.
x86::Xmm host(FReg reg) {
    return reg == FReg::FR0 ? x86::xmm0 : x86::xmm1;
}

x86::Mem memory(const Address& address, uint32_t bytes) {
    // The index is added unscaled: the 0 is a shift count, so it counts bytes.
    x86::Mem operand = address.index ? x86::ptr(host(address.base), host(*address.index), 0, address.displacement)
                                     : x86::ptr(host(address.base), address.displacement);
    // Extending loads such as movzx take a register wider than the memory they read, so the
    // operand itself must state how many bytes are read.
    operand.setSize(bytes);
    return operand;
}

// Names the part of a register that matches a store's width. Widths other than 1, 2 and 4 select
// the full register.
x86::Gp sized(const x86::Gp& reg, unsigned bytes) {
    switch (bytes) {
        case 1:
            return reg.r8();
        case 2:
            return reg.r16();
        case 4:
            return reg.r32();
        default:
            return reg.r64();
    }
}

// Below and Above read the operands as unsigned, Less and Greater as signed. With left −1 and
// right 1, Less holds, but Below does not, since −1 is then the largest 64-bit value.
x86::CondCode condition_code(Condition condition) {
    switch (condition) {
        case Condition::Equal:
            return x86::CondCode::kEqual;
        case Condition::NotEqual:
            return x86::CondCode::kNotEqual;
        case Condition::Below:
            return x86::CondCode::kUnsignedLT;
        case Condition::BelowEqual:
            return x86::CondCode::kUnsignedLE;
        case Condition::Above:
            return x86::CondCode::kUnsignedGT;
        case Condition::AboveEqual:
            return x86::CondCode::kUnsignedGE;
        case Condition::Less:
            return x86::CondCode::kSignedLT;
        case Condition::LessEqual:
            return x86::CondCode::kSignedLE;
        case Condition::Greater:
            return x86::CondCode::kSignedGT;
        case Condition::GreaterEqual:
            return x86::CondCode::kSignedGE;
    }
    // Reached only by a value outside the enum.
    return x86::CondCode::kEqual;
}

// Remembers that an instruction could not be encoded; generation then fails.
class ErrorFlag final : public ErrorHandler {
public:
    // Returning instead of throwing lets the emitting methods carry on without a check of their
    // own; the failure surfaces once, in generate.
    void handleError(Error, const char*, BaseEmitter*) override {
        failed = true;
    }
    // Nothing resets this, so one bad instruction makes generate fail for the rest of the
    // builder's life.
    bool failed = false;
};

}  // namespace

// Everything a builder accumulates. The code holder must be initialized before the assembler is
// attached to it, and the error handler is in place before the first instruction is emitted.
struct CodeBuilder::State {
    State() {
        code.init(Environment::host());
        code.setErrorHandler(&errors);
        code.attach(&assembler);
    }

    CodeHolder code;
    x86::Assembler assembler;
    ErrorFlag errors;
    // One entry for each call_through_slot, in call order; generate lays the words out in the same
    // order.
    std::vector<CallSlot> slots;
    // Execute address of the generated block, 0 until generate succeeds.
    uintptr_t base = 0;
};

CodeBuilder::CodeBuilder() : state_(std::make_unique<State>()) {}
CodeBuilder::~CodeBuilder() = default;

// The handle carries just the assembler's id, so it has meaning only for the builder that made it.
Label CodeBuilder::new_label() {
    return Label{state_->assembler.newLabel().id()};
}

void CodeBuilder::bind(Label label) {
    state_->assembler.bind(asmjit::Label(label.id));
}

// Lets a caller tell whether a label still needs binding; a jump or call to one left unbound makes
// generate fail.
bool CodeBuilder::is_bound(Label label) const {
    return state_->code.isLabelBound(label.id);
}

// On entry the stack is 8 bytes past a 16-byte boundary; five pushes add 40, and 48 is a multiple
// of 16. The moves come after the pushes because S0 and S1 still hold the caller's values until
// then. R0 and R1 keep the arguments as well.
void CodeBuilder::enter_function() {
    auto& a = state_->assembler;
    // Five pushes over the return address leave the stack 16-byte aligned for calls.
    for (Reg reg : saved_registers) {
        a.push(host(reg));
    }
    a.mov(host(Reg::S0), x86::rdi);
    a.mov(host(Reg::S1), x86::rsi);
}

// Emits only the pops and the return, so one function may contain several exits. The stack must be
// as enter_function left it.
void CodeBuilder::return_from_function() {
    auto& a = state_->assembler;
    for (auto it = saved_registers.rbegin(); it != saved_registers.rend(); ++it) {
        a.pop(host(*it));
    }
    a.ret();
}

// A 64-bit move of a register to itself changes nothing, so it is dropped. zero_extend_32 cannot
// take this shortcut.
void CodeBuilder::move(Reg destination, Reg source) {
    if (destination != source) {
        state_->assembler.mov(host(destination), host(source));
    }
}

void CodeBuilder::move_immediate(Reg destination, int64_t value) {
    state_->assembler.mov(host(destination), imm(value));
}

// lea only computes the sum: it reads no memory and leaves the flags alone.
void CodeBuilder::move_address(Reg destination, Reg base, int32_t displacement) {
    state_->assembler.lea(host(destination), x86::ptr(host(base), displacement));
}

void CodeBuilder::load_u64(Reg destination, Reg base, int32_t displacement) {
    state_->assembler.mov(host(destination), x86::qword_ptr(host(base), displacement));
}

void CodeBuilder::load_s32(Reg destination, Reg base, int32_t displacement) {
    state_->assembler.movsxd(host(destination), x86::dword_ptr(host(base), displacement));
}

void CodeBuilder::load_u64_indexed(Reg destination, Reg base, Reg index) {
    state_->assembler.mov(host(destination), x86::qword_ptr(host(base), host(index)));
}

void CodeBuilder::store_u64(Reg base, int32_t displacement, Reg source) {
    state_->assembler.mov(x86::qword_ptr(host(base), displacement), host(source));
}

void CodeBuilder::sign_extend_32(Reg destination, Reg source) {
    state_->assembler.movsxd(host(destination), host(source).r32());
}

void CodeBuilder::add(Reg destination, Reg source) {
    state_->assembler.add(host(destination), host(source));
}

void CodeBuilder::subtract(Reg destination, Reg source) {
    state_->assembler.sub(host(destination), host(source));
}

void CodeBuilder::subtract_immediate(Reg destination, int32_t value) {
    state_->assembler.sub(host(destination), imm(value));
}

// Unsigned loads write the 32-bit register, which clears the upper half; signed loads extend into
// all 64 bits. A byte of 0x80 becomes 0x80 with U8 and 0xFFFFFFFFFFFFFF80 with S8.
void CodeBuilder::load(Reg destination, const Address& source, Access access) {
    auto& a = state_->assembler;
    const x86::Gp d = host(destination);
    switch (access) {
        case Access::U8:
            a.movzx(d.r32(), memory(source, 1));
            break;
        case Access::S8:
            a.movsx(d, memory(source, 1));
            break;
        case Access::U16:
            a.movzx(d.r32(), memory(source, 2));
            break;
        case Access::S16:
            a.movsx(d, memory(source, 2));
            break;
        case Access::U32:
            a.mov(d.r32(), memory(source, 4));
            break;
        case Access::S32:
            a.movsxd(d, memory(source, 4));
            break;
        case Access::U64:
            a.mov(d, memory(source, 8));
            break;
    }
}

// The register part and the memory operand must have the same width, so both are derived from
// `bytes`, which must be 1, 2, 4 or 8.
void CodeBuilder::store(const Address& destination, Reg source, unsigned bytes) {
    state_->assembler.mov(memory(destination, bytes), sized(host(source), bytes));
}

namespace {

// Emitting by instruction id lets one function serve register and immediate sources. The
// destination's width sets the width of the operation, and a register source must match it.
void emit_alu(x86::Assembler& a, Alu op, const x86::Gp& destination, const Operand_& source) {
    switch (op) {
        case Alu::Add:
            a.emit(x86::Inst::kIdAdd, destination, source);
            break;
        case Alu::Subtract:
            a.emit(x86::Inst::kIdSub, destination, source);
            break;
        case Alu::And:
            a.emit(x86::Inst::kIdAnd, destination, source);
            break;
        case Alu::Or:
            a.emit(x86::Inst::kIdOr, destination, source);
            break;
        case Alu::Xor:
            a.emit(x86::Inst::kIdXor, destination, source);
            break;
    }
}

InstId shift_instruction(Shift kind) {
    switch (kind) {
        case Shift::Left:
            return x86::Inst::kIdShl;
        case Shift::RightLogical:
            return x86::Inst::kIdShr;
        case Shift::RightArithmetic:
            return x86::Inst::kIdSar;
    }
    return x86::Inst::kIdShl;
}

// Both arms are converted to the general register type because the 32-bit and 64-bit views are
// different types.
x86::Gp width(const x86::Gp& reg, bool bits_32) {
    return bits_32 ? x86::Gp(reg.r32()) : x86::Gp(reg.r64());
}

}  // namespace

void CodeBuilder::arithmetic(Alu op, Reg destination, Reg source) {
    emit_alu(state_->assembler, op, host(destination), host(source));
}

// Writing a 32-bit register clears its upper half, so 0xFFFFFFFF plus 1 gives 0 in the full
// register.
void CodeBuilder::arithmetic_32(Alu op, Reg destination, Reg source) {
    emit_alu(state_->assembler, op, host(destination).r32(), host(source).r32());
}

void CodeBuilder::arithmetic_immediate(Alu op, Reg destination, int64_t value) {
    // A 64-bit arithmetic instruction takes at most a 32-bit immediate, which it sign-extends. An
    // And with 0xFFFFFFFF exceeds INT32_MAX and goes through the temporary; as an immediate it
    // would become all ones and mask nothing.
    if (value >= INT32_MIN && value <= INT32_MAX) {
        emit_alu(state_->assembler, op, host(destination), imm(value));
    } else {
        state_->assembler.mov(second_temporary, imm(value));
        emit_alu(state_->assembler, op, host(destination), second_temporary);
    }
}

// x86 takes a variable shift count in cl, which is R3: R3 is kept in a temporary meanwhile.
void CodeBuilder::shift(Shift kind, Reg destination, Reg count, bool bits_32) {
    auto& a = state_->assembler;
    const InstId instruction = shift_instruction(kind);
    // The count is already in cl, so nothing has to be saved.
    if (count == Reg::R3) {
        a.emit(instruction, width(host(destination), bits_32), x86::cl);
        return;
    }
    a.mov(second_temporary, x86::rcx);
    a.mov(x86::rcx, host(count));
    // When the destination is R3, its value now sits in the temporary, so the shift is done there
    // and the closing move puts the result into rcx. Any other destination is shifted in place,
    // even when it is also the count, because the count was copied to rcx first.
    a.emit(instruction, width(destination == Reg::R3 ? second_temporary : host(destination), bits_32), x86::cl);
    a.mov(x86::rcx, second_temporary);
}

void CodeBuilder::shift_immediate(Shift kind, Reg destination, uint8_t count, bool bits_32) {
    state_->assembler.emit(shift_instruction(kind), width(host(destination), bits_32), imm(count));
}

// The value is shifted in rax, so the destination may be the count register or R3. It is written
// last: before rcx is restored, a result in R3 would be overwritten.
void CodeBuilder::shift_constant(Shift kind, Reg destination, uint64_t value, Reg count, bool bits_32) {
    auto& a = state_->assembler;
    a.mov(second_temporary, x86::rcx);
    a.mov(x86::rcx, host(count));
    a.mov(temporary, imm(value));
    a.emit(shift_instruction(kind), width(temporary, bits_32), x86::cl);
    a.mov(x86::rcx, second_temporary);
    a.mov(host(destination), temporary);
}

// A rotation by 32 gives the same result in either direction: 0x1111111122222222 becomes
// 0x2222222211111111.
void CodeBuilder::rotate_halves(Reg destination) {
    state_->assembler.ror(host(destination), imm(32));
}

// Emitted even when both registers are the same, because the 32-bit move is what clears the upper
// half: 0xFFFFFFFF80000000 becomes 0x80000000.
void CodeBuilder::zero_extend_32(Reg destination, Reg source) {
    state_->assembler.mov(host(destination).r32(), host(source).r32());
}

// The destination is written only after the comparison, so it may be one of the operands. The set
// instruction fills a single byte; movzx clears the rest.
void CodeBuilder::set_if(Condition condition, Reg destination, Reg left, Reg right) {
    auto& a = state_->assembler;
    a.cmp(host(left), host(right));
    a.set(condition_code(condition), temporary.r8());
    a.movzx(host(destination).r32(), temporary.r8());
}

// The host's multiply and divide work on rdx:rax; rdx is R2, kept in a temporary meanwhile.
void CodeBuilder::multiply_long(bool is_signed) {
    auto& a = state_->assembler;
    a.mov(second_temporary, x86::rdx);
    a.mov(temporary, host(Reg::R0));
    // Signedness affects only the high half. All ones times 1 leaves R1 all ones when signed (−1)
    // and 0 when unsigned; R0 is all ones both times.
    if (is_signed) {
        a.imul(x86::rdx, temporary, host(Reg::R1));
    } else {
        a.mul(x86::rdx, temporary, host(Reg::R1));
    }
    a.mov(host(Reg::R0), temporary);
    a.mov(host(Reg::R1), x86::rdx);
    a.mov(x86::rdx, second_temporary);
}

// The dividend is twice the operand width, with its high half in rdx, so that half must be filled
// before dividing. R2 is saved first and restored after the remainder has been taken out of rdx.
void CodeBuilder::divide(bool is_signed, bool bits_32) {
    auto& a = state_->assembler;
    a.mov(second_temporary, x86::rdx);
    a.mov(temporary, host(Reg::R0));
    const x86::Gp divisor = width(host(Reg::R1), bits_32);
    const x86::Gp high = width(x86::rdx, bits_32);
    const x86::Gp low = width(temporary, bits_32);
    // A signed dividend needs copies of its sign bit in the high half; zeros there would turn −7
    // into a large positive number.
    if (is_signed) {
        if (bits_32) {
            a.cdq(x86::edx, x86::eax);
        } else {
            a.cqo(x86::rdx, x86::rax);
        }
        a.idiv(high, low, divisor);
    } else {
        // Clearing edx clears all of rdx, so this line serves both widths.
        a.xor_(x86::edx, x86::edx);
        a.div(high, low, divisor);
    }
    // 32-bit moves clear the upper halves. A signed 32-bit −7 divided by 2 leaves 0xFFFFFFFD (−3)
    // in R0 and 0xFFFFFFFF (−1) in R1.
    a.mov(width(host(Reg::R0), bits_32), width(temporary, bits_32));
    a.mov(width(host(Reg::R1), bits_32), width(x86::rdx, bits_32));
    a.mov(x86::rdx, second_temporary);
}

void CodeBuilder::load_float(FReg destination, const Address& source, Precision precision) {
    if (precision == Precision::Single) {
        state_->assembler.movss(host(destination), memory(source, 4));
    } else {
        state_->assembler.movsd(host(destination), memory(source, 8));
    }
}

void CodeBuilder::store_float(const Address& destination, FReg source, Precision precision) {
    if (precision == Precision::Single) {
        state_->assembler.movss(memory(destination, 4), host(source));
    } else {
        state_->assembler.movsd(memory(destination, 8), host(source));
    }
}

void CodeBuilder::float_arithmetic(FloatOp op, FReg destination, FReg source, Precision precision) {
    const bool single = precision == Precision::Single;
    InstId instruction = 0;
    switch (op) {
        case FloatOp::Add:
            instruction = single ? x86::Inst::kIdAddss : x86::Inst::kIdAddsd;
            break;
        case FloatOp::Subtract:
            instruction = single ? x86::Inst::kIdSubss : x86::Inst::kIdSubsd;
            break;
        case FloatOp::Multiply:
            instruction = single ? x86::Inst::kIdMulss : x86::Inst::kIdMulsd;
            break;
        case FloatOp::Divide:
            instruction = single ? x86::Inst::kIdDivss : x86::Inst::kIdDivsd;
            break;
    }
    // The destination is also the left operand, which matters for subtraction and division:
    // destination = destination − source.
    state_->assembler.emit(instruction, host(destination), host(source));
}

// The compare sets the flags as an unsigned integer compare would, hence the below forms for Less
// and LessEqual. A caller that wants false for NaN must test for it separately.
void CodeBuilder::float_set_if(FloatCondition condition, Reg destination, FReg left, FReg right, Precision precision) {
    auto& a = state_->assembler;
    if (precision == Precision::Single) {
        a.ucomiss(host(left), host(right));
    } else {
        a.ucomisd(host(left), host(right));
    }
    // An unordered result sets ZF, PF and CF together, so each condition holds for NaN.
    switch (condition) {
        case FloatCondition::Equal:
            a.sete(temporary.r8());
            break;
        case FloatCondition::Less:
            a.setb(temporary.r8());
            break;
        case FloatCondition::LessEqual:
            a.setbe(temporary.r8());
            break;
    }
    a.movzx(host(destination).r32(), temporary.r8());
}

void CodeBuilder::convert_to_float(FReg destination, Reg source, bool source_64, Precision precision) {
    auto& a = state_->assembler;
    // width takes "is 32-bit", so the flag is inverted. A source of 0xFFFFFFFF converts to −1.0 as
    // 32 bits and, in double precision, to 4294967295.0 as 64.
    const x86::Gp integer = width(host(source), !source_64);
    if (precision == Precision::Single) {
        a.cvtsi2ss(host(destination), integer);
    } else {
        a.cvtsi2sd(host(destination), integer);
    }
}

// `precision` names the result, so Single means that the source holds a double.
void CodeBuilder::convert_float(FReg destination, FReg source, Precision precision) {
    if (precision == Precision::Single) {
        state_->assembler.cvtsd2ss(host(destination), host(source));
    } else {
        state_->assembler.cvtss2sd(host(destination), host(source));
    }
}

void CodeBuilder::truncate_to_integer(Reg destination, FReg source, Precision precision, bool result_64) {
    const x86::Gp integer = width(host(destination), !result_64);
    if (precision == Precision::Single) {
        state_->assembler.cvttss2si(integer, host(source));
    } else {
        state_->assembler.cvttsd2si(integer, host(source));
    }
}

// The target may still be unbound: the assembler records the reference and fills it in once the
// label is bound.
void CodeBuilder::jump(Label target) {
    state_->assembler.jmp(asmjit::Label(target.id));
}

void CodeBuilder::jump_to(Reg target) {
    state_->assembler.jmp(host(target));
}

void CodeBuilder::jump_if(Condition condition, Reg left, Reg right, Label target) {
    state_->assembler.cmp(host(left), host(right));
    state_->assembler.j(condition_code(condition), asmjit::Label(target.id));
}

// The immediate is sign-extended to 64 bits before the comparison, for unsigned conditions too: a
// `right` of −1 stands for the largest unsigned value.
void CodeBuilder::jump_if(Condition condition, Reg left, int32_t right, Label target) {
    state_->assembler.cmp(host(left), imm(right));
    state_->assembler.j(condition_code(condition), asmjit::Label(target.id));
}

// The absolute address reaches a routine at any distance from the block. R0 is overwritten after
// the call even when the routine returns nothing.
void CodeBuilder::call(const void* routine) {
    // rax is neither an argument nor a saved register, so it can carry the absolute address.
    state_->assembler.mov(x86::rax, imm(reinterpret_cast<uintptr_t>(routine)));
    state_->assembler.call(x86::rax);
    state_->assembler.mov(host(Reg::R0), x86::rax);
}

// R0 to R2 carry the arguments, so the target normally sits in R3 or a preserved register.
void CodeBuilder::call(Reg routine) {
    state_->assembler.call(host(routine));
    state_->assembler.mov(host(Reg::R0), x86::rax);
}

// For a routine within the same generated code; its label may be bound later.
void CodeBuilder::call(Label routine) {
    state_->assembler.call(asmjit::Label(routine.id));
    state_->assembler.mov(host(Reg::R0), x86::rax);
}

// The call reads its target from memory each time it runs, so rewriting the word redirects it
// without touching an instruction. The slot's label stays unbound until generate places the word.
CallSlot CodeBuilder::call_through_slot(uint64_t initial_target) {
    CallSlot slot{state_->assembler.newLabel().id(), initial_target};
    state_->assembler.call(x86::qword_ptr(asmjit::Label(slot.label_id)));
    state_->assembler.mov(host(Reg::R0), x86::rax);
    state_->slots.push_back(slot);
    return slot;
}

// Pops nothing, so it suits a frame that has pushed nothing. After enter_function, the routine's
// return would take a saved register for the return address.
void CodeBuilder::tail_call(const void* routine) {
    state_->assembler.mov(x86::rax, imm(reinterpret_cast<uintptr_t>(routine)));
    state_->assembler.jmp(x86::rax);
}

// Turns the emitted code into a block in three stages: place the slots and resolve the links
// between labels, allocate by the final size, then relocate and copy. Binding the slots appends to
// the code, so it must come before the layout is fixed and measured.
std::optional<Code> CodeBuilder::generate(ExecutableMemory& memory) {
    auto& a = state_->assembler;
    // The call slots follow the code, each an aligned 64-bit word.
    if (!state_->slots.empty()) {
        a.align(AlignMode::kData, 8);
    }
    for (const CallSlot& slot : state_->slots) {
        a.bind(asmjit::Label(slot.label_id));
        a.embedUInt64(slot.initial_target);
    }
    CodeHolder& code = state_->code;
    // An earlier encoding failure ends generation here, and so does a jump or call whose label was
    // never bound, which remains as an unresolved link. Nothing has been allocated yet.
    if (state_->errors.failed || code.flatten() != kErrorOk || code.resolveUnresolvedLinks() != kErrorOk ||
        code.hasUnresolvedLinks()) {
        return std::nullopt;
    }
    const std::size_t size = code.codeSize();
    ExecutableBlock block = memory.allocate(size);
    if (block.execute == nullptr) {
        return std::nullopt;
    }
    // Ownership passes to the Code before the copy, so the failure return below releases the block
    // through its destructor.
    Code generated(memory, block, size);
    memory.set_writable(true);
    // Addresses are computed for where the code will run, while the bytes go to the write address;
    // the two may differ.
    const bool copied = code.relocateToBase(reinterpret_cast<uintptr_t>(block.execute)) == kErrorOk &&
                        code.copyFlattenedData(block.write, size, CopySectionFlags::kPadTargetBuffer) == kErrorOk;
    // Switched back before the result is checked, so a failed copy does not leave the memory
    // writable.
    memory.set_writable(false);
    if (!copied) {
        return std::nullopt;
    }
    // The instruction cache might still hold old bytes for this address range.
    VirtMem::flushInstructionCache(block.execute, size);
    state_->base = reinterpret_cast<uintptr_t>(block.execute);
    return generated;
}

// Meaningful only for a bound label after a successful generate; before that the base is 0 and the
// result is a mere offset.
uintptr_t CodeBuilder::address_of(Label label) const {
    return state_->base + state_->code.labelOffsetFromBase(label.id);
}

uintptr_t CodeBuilder::address_of(CallSlot slot) const {
    return address_of(Label{slot.label_id});
}

// Takes over the block but only points to the allocator, which must outlive this object.
Code::Code(ExecutableMemory& memory, ExecutableBlock block, std::size_t size)
    : memory_(&memory), block_(block), size_(size) {}

// The source is left with a null block, so its destructor releases nothing.
Code::Code(Code&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)),
      block_(std::exchange(other.block_, {})),
      size_(std::exchange(other.size_, 0)) {}

Code& Code::operator=(Code&& other) noexcept {
    // Without this check, assigning an object to itself would release its block and leave it
    // empty.
    if (this != &other) {
        free();
        memory_ = std::exchange(other.memory_, nullptr);
        block_ = std::exchange(other.block_, {});
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Code::~Code() {
    free();
}

// Release goes by the execute address. Clearing the block afterwards makes a repeated call do
// nothing, and an empty object never touches its allocator pointer, which may be null.
void Code::free() {
    if (block_.execute != nullptr) {
        memory_->release(block_.execute);
    }
    block_ = {};
    size_ = 0;
}

// 0 when both addresses are the same. The write mapping may lie below the execute one: write
// 0x1000 and execute 0x2000 give −0x1000.
std::intptr_t Code::executable_offset() const {
    return static_cast<std::intptr_t>(reinterpret_cast<uintptr_t>(block_.write) -
                                      reinterpret_cast<uintptr_t>(block_.execute));
}

// Retargets a call slot when given the slot's address from address_of. The object must not be
// empty, and all 8 bytes must lie inside the block, as neither is checked.
void Code::write_u64(uintptr_t execute_address, uint64_t value) {
    memory_->set_writable(true);
    // The caller passes the address where the code runs; adding the offset gives the writable view
    // of the same word.
    std::memcpy(reinterpret_cast<void*>(execute_address + executable_offset()), &value, sizeof(value));
    memory_->set_writable(false);
    VirtMem::flushInstructionCache(reinterpret_cast<void*>(execute_address), sizeof(value));
}

}  // namespace Zentrock::jit
