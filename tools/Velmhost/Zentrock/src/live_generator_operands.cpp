/*
 * Turns the operand kinds of an instruction into places the generated code can read or write, and
 * emits the moves between those places and host registers. Callers first ask locate for a
 * Location, then pass it to load_value or store_value, which choose the instruction from its kind.
 * Context slots are addressed from S1, so generated code must keep the context pointer there.
 */
#include "live_generator_operands.h"

#include <cstddef>

namespace Zentrock::live {

using jit::Access;
using jit::Reg;

// Slots are 8 bytes apart counted from r0, so register 29 lies 232 bytes after it. n is not
// checked and must be a register number.
int32_t register_slot(int n) {
    return static_cast<int32_t>(offsetof(recomp_context, r0) + 8 * n);
}

namespace {

int32_t float_slot(int n) {
    return static_cast<int32_t>(offsetof(recomp_context, f0) + 8 * n);
}

Location memory_at(jit::Address address, bool word_view = false) {
    Location location;
    location.kind = Location::Kind::Memory;
    location.address = address;
    location.word_view = word_view;
    return location;
}

// The kind is left at its default, Immediate, so changing that default would break this helper.
Location immediate(int64_t value) {
    Location location;
    location.immediate = value;
    return location;
}

Location in_register(Reg reg) {
    Location location;
    location.kind = Location::Kind::Register;
    location.reg = reg;
    return location;
}

// Register 0 becomes the constant 0 instead of its slot: reads need no memory access, and
// store_value drops writes to it.
Location general_register(int n) {
    return n == 0 ? immediate(0) : memory_at({Reg::S1, std::nullopt, register_slot(n)});
}

// The double and 64-bit views are the whole slot; the single view is its low word, so a move
// to it (mov.s) keeps the slot's upper half, which with the FR bit clear is the odd register
// above it.
Location float_register(int n, bool single = false) {
    return memory_at({Reg::S1, std::nullopt, float_slot(n)}, single);
}

// An odd register's word is at f_odd + 8 × (n − 1): the upper half of slot n − 1 while the FR
// bit is clear, the low half of slot n while it is set.
Location word_view(jit::CodeBuilder& builder, int n, Reg scratch) {
    // An even register's word is the low half of its own slot whatever the FR bit says, so nothing
    // is emitted and scratch keeps its value.
    if (n % 2 == 0)
        return memory_at({Reg::S1, std::nullopt, float_slot(n)}, true);
    // The pointer is read when the generated code runs, so the same code serves both FR settings.
    // For n = 3 the displacement is 16: from the upper half of slot 0 that reaches the upper half
    // of slot 2, from the low half of slot 1 the low half of slot 3.
    builder.load(scratch, {Reg::S1, std::nullopt, static_cast<int32_t>(offsetof(recomp_context, f_odd))}, Access::U64);
    return memory_at({scratch, std::nullopt, 8 * (n - 1)}, true);
}

}  // namespace

bool is_word_view(Operand operand) {
    return operand == Operand::FdU32L || operand == Operand::FsU32L || operand == Operand::FtU32L;
}

bool is_high_word_view(Operand operand) {
    return operand == Operand::FdU32H || operand == Operand::FsU32H || operand == Operand::FtU32H;
}

// Only the operand kind counts: Rs naming register 0 is not an immediate here, although locate
// returns one for it.
bool is_immediate(Operand operand) {
    return operand == Operand::ImmU16 || operand == Operand::ImmS16 || operand == Operand::Sa ||
           operand == Operand::Sa32 || operand == Operand::Zero;
}

std::optional<Location> locate(jit::CodeBuilder& builder, Operand operand, const InstructionContext& ctx, Reg scratch) {
    switch (operand) {
        case Operand::Rd:
            return general_register(ctx.rd);
        case Operand::Rs:
            return general_register(ctx.rs);
        case Operand::Rt:
            return general_register(ctx.rt);
        case Operand::Fd:
            return float_register(ctx.fd, true);
        case Operand::Fs:
            return float_register(ctx.fs, true);
        case Operand::Ft:
            return float_register(ctx.ft, true);
        case Operand::FdDouble:
        case Operand::FdU64:
            return float_register(ctx.fd);
        case Operand::FsDouble:
        case Operand::FsU64:
            return float_register(ctx.fs);
        case Operand::FtDouble:
        case Operand::FtU64:
            return float_register(ctx.ft);
        case Operand::FdU32L:
            return word_view(builder, ctx.fd, scratch);
        case Operand::FsU32L:
            return word_view(builder, ctx.fs, scratch);
        case Operand::FtU32L:
            return word_view(builder, ctx.ft, scratch);
        case Operand::FdU32H:
        case Operand::FsU32H:
        case Operand::FtU32H:
            return std::nullopt;
        case Operand::ImmU16:
            return immediate(ctx.imm16);
        case Operand::ImmS16:
            // The cast makes 0xFFFF come out as -1, where ImmU16 gives 65535.
            return immediate(static_cast<int16_t>(ctx.imm16));
        case Operand::Sa:
            return immediate(ctx.sa);
        case Operand::Sa32:
            // The field holds 0 to 31, so these shifts cover 32 to 63: an encoded 4 means 36.
            return immediate(ctx.sa + 32);
        case Operand::Cop1cs:
            return in_register(Reg::S2);
        case Operand::Hi:
            return in_register(Reg::S3);
        case Operand::Lo:
            return in_register(Reg::S4);
        case Operand::Zero:
            return immediate(0);
    }
    return std::nullopt;
}

void load_value(jit::CodeBuilder& builder, Reg destination, const Location& location) {
    switch (location.kind) {
        case Location::Kind::Immediate:
            builder.move_immediate(destination, location.immediate);
            break;
        case Location::Kind::Register:
            builder.move(destination, location.reg);
            break;
        case Location::Kind::Memory:
            builder.load(destination, location.address, location.word_view ? Access::S32 : Access::U64);
            break;
    }
}

void store_value(jit::CodeBuilder& builder, const Location& location, Reg source) {
    switch (location.kind) {
        case Location::Kind::Immediate:
            break;  // register 0: the write is dropped
        case Location::Kind::Register:
            builder.move(location.reg, source);
            break;
        case Location::Kind::Memory:
            builder.store(location.address, source, location.word_view ? 4 : 8);
            break;
    }
}

// The access width does not matter for register 0, since zero is the same in each of them.
void load_register(jit::CodeBuilder& builder, Reg destination, int n, Access access) {
    if (n == 0) {
        builder.move_immediate(destination, 0);
    } else {
        builder.load(destination, {Reg::S1, std::nullopt, register_slot(n)}, access);
    }
}

// The table entry is read when the generated code runs, so the table must outlive that code, and a
// section address changed later is picked up without generating again. The false return comes
// before anything is emitted.
bool load_relocated_address(jit::CodeBuilder& builder, const LiveGeneratorInputs& inputs, const InstructionContext& ctx,
                            Reg destination) {
    const int32_t* table =
        ctx.reloc_tag_as_reference ? inputs.reference_section_addresses : inputs.local_section_addresses;
    if (table == nullptr) {
        return false;
    }
    builder.move_immediate(destination,
                           static_cast<int64_t>(reinterpret_cast<uintptr_t>(&table[ctx.reloc_section_index])));
    // Sign extension gives a 32-bit address the form it has in a 64-bit MIPS register: 0x80001000
    // becomes 0xFFFFFFFF80001000.
    builder.load(destination, {destination, std::nullopt, 0}, Access::S32);
    if (ctx.reloc_target_section_offset != 0) {
        builder.arithmetic_immediate(jit::Alu::Add, destination, ctx.reloc_target_section_offset);
    }
    return true;
}

void sign_extend_16(jit::CodeBuilder& builder, Reg destination) {
    // Bit 15 moves up to bit 63, and the arithmetic shift copies it back down: 0x8000 ends as
    // 0xFFFFFFFFFFFF8000.
    builder.shift_immediate(jit::Shift::Left, destination, 48);
    builder.shift_immediate(jit::Shift::RightArithmetic, destination, 48);
}

}  // namespace Zentrock::live
