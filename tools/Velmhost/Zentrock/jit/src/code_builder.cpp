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
    x86::rdi, x86::rsi, x86::rdx, x86::rcx,             // R0..R3
    x86::rbx, x86::r12, x86::r13, x86::r14, x86::r15,  // S0..S4
};
constexpr std::array<Reg, 5> saved_registers = {Reg::S0, Reg::S1, Reg::S2, Reg::S3, Reg::S4};

x86::Gp host(Reg reg) { return host_registers[static_cast<std::size_t>(reg)]; }

x86::CondCode condition_code(Condition condition) {
    switch (condition) {
        case Condition::Equal: return x86::CondCode::kEqual;
        case Condition::NotEqual: return x86::CondCode::kNotEqual;
        case Condition::Below: return x86::CondCode::kUnsignedLT;
        case Condition::BelowEqual: return x86::CondCode::kUnsignedLE;
        case Condition::Above: return x86::CondCode::kUnsignedGT;
        case Condition::AboveEqual: return x86::CondCode::kUnsignedGE;
        case Condition::Less: return x86::CondCode::kSignedLT;
        case Condition::LessEqual: return x86::CondCode::kSignedLE;
        case Condition::Greater: return x86::CondCode::kSignedGT;
        case Condition::GreaterEqual: return x86::CondCode::kSignedGE;
    }
    return x86::CondCode::kEqual;
}

// Remembers that an instruction could not be encoded; generation then fails.
class ErrorFlag final : public ErrorHandler {
public:
    void handleError(Error, const char*, BaseEmitter*) override { failed = true; }
    bool failed = false;
};

}  // namespace

struct CodeBuilder::State {
    State() {
        code.init(Environment::host());
        code.setErrorHandler(&errors);
        code.attach(&assembler);
    }

    CodeHolder code;
    x86::Assembler assembler;
    ErrorFlag errors;
    std::vector<CallSlot> slots;
    uintptr_t base = 0;
};

CodeBuilder::CodeBuilder() : state_(std::make_unique<State>()) {}
CodeBuilder::~CodeBuilder() = default;

Label CodeBuilder::new_label() { return Label{state_->assembler.newLabel().id()}; }

void CodeBuilder::bind(Label label) { state_->assembler.bind(asmjit::Label(label.id)); }

bool CodeBuilder::is_bound(Label label) const { return state_->code.isLabelBound(label.id); }

void CodeBuilder::enter_function() {
    auto& a = state_->assembler;
    // Five pushes over the return address leave the stack 16-byte aligned for calls.
    for (Reg reg : saved_registers) a.push(host(reg));
    a.mov(host(Reg::S0), x86::rdi);
    a.mov(host(Reg::S1), x86::rsi);
}

void CodeBuilder::return_from_function() {
    auto& a = state_->assembler;
    for (auto it = saved_registers.rbegin(); it != saved_registers.rend(); ++it) a.pop(host(*it));
    a.ret();
}

void CodeBuilder::move(Reg destination, Reg source) {
    if (destination != source) state_->assembler.mov(host(destination), host(source));
}

void CodeBuilder::move_immediate(Reg destination, int64_t value) {
    state_->assembler.mov(host(destination), imm(value));
}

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

void CodeBuilder::add(Reg destination, Reg source) { state_->assembler.add(host(destination), host(source)); }

void CodeBuilder::subtract(Reg destination, Reg source) {
    state_->assembler.sub(host(destination), host(source));
}

void CodeBuilder::subtract_immediate(Reg destination, int32_t value) {
    state_->assembler.sub(host(destination), imm(value));
}

void CodeBuilder::jump(Label target) { state_->assembler.jmp(asmjit::Label(target.id)); }

void CodeBuilder::jump_to(Reg target) { state_->assembler.jmp(host(target)); }

void CodeBuilder::jump_if(Condition condition, Reg left, Reg right, Label target) {
    state_->assembler.cmp(host(left), host(right));
    state_->assembler.j(condition_code(condition), asmjit::Label(target.id));
}

void CodeBuilder::jump_if(Condition condition, Reg left, int32_t right, Label target) {
    state_->assembler.cmp(host(left), imm(right));
    state_->assembler.j(condition_code(condition), asmjit::Label(target.id));
}

void CodeBuilder::call(const void* routine) {
    // rax is neither an argument nor a saved register, so it can carry the absolute address.
    state_->assembler.mov(x86::rax, imm(reinterpret_cast<uintptr_t>(routine)));
    state_->assembler.call(x86::rax);
    state_->assembler.mov(host(Reg::R0), x86::rax);
}

void CodeBuilder::call(Reg routine) {
    state_->assembler.call(host(routine));
    state_->assembler.mov(host(Reg::R0), x86::rax);
}

void CodeBuilder::call(Label routine) {
    state_->assembler.call(asmjit::Label(routine.id));
    state_->assembler.mov(host(Reg::R0), x86::rax);
}

CallSlot CodeBuilder::call_through_slot(uint64_t initial_target) {
    CallSlot slot{state_->assembler.newLabel().id(), initial_target};
    state_->assembler.call(x86::qword_ptr(asmjit::Label(slot.label_id)));
    state_->assembler.mov(host(Reg::R0), x86::rax);
    state_->slots.push_back(slot);
    return slot;
}

void CodeBuilder::tail_call(const void* routine) {
    state_->assembler.mov(x86::rax, imm(reinterpret_cast<uintptr_t>(routine)));
    state_->assembler.jmp(x86::rax);
}

std::optional<Code> CodeBuilder::generate(ExecutableMemory& memory) {
    auto& a = state_->assembler;
    // The call slots follow the code, each an aligned 64-bit word.
    if (!state_->slots.empty()) a.align(AlignMode::kData, 8);
    for (const CallSlot& slot : state_->slots) {
        a.bind(asmjit::Label(slot.label_id));
        a.embedUInt64(slot.initial_target);
    }
    CodeHolder& code = state_->code;
    if (state_->errors.failed || code.flatten() != kErrorOk || code.resolveUnresolvedLinks() != kErrorOk ||
        code.hasUnresolvedLinks()) {
        return std::nullopt;
    }
    const std::size_t size = code.codeSize();
    ExecutableBlock block = memory.allocate(size);
    if (block.execute == nullptr) return std::nullopt;
    Code generated(memory, block, size);
    memory.set_writable(true);
    const bool copied = code.relocateToBase(reinterpret_cast<uintptr_t>(block.execute)) == kErrorOk &&
                        code.copyFlattenedData(block.write, size, CopySectionFlags::kPadTargetBuffer) == kErrorOk;
    memory.set_writable(false);
    if (!copied) return std::nullopt;
    VirtMem::flushInstructionCache(block.execute, size);
    state_->base = reinterpret_cast<uintptr_t>(block.execute);
    return generated;
}

uintptr_t CodeBuilder::address_of(Label label) const {
    return state_->base + state_->code.labelOffsetFromBase(label.id);
}

uintptr_t CodeBuilder::address_of(CallSlot slot) const { return address_of(Label{slot.label_id}); }

Code::Code(ExecutableMemory& memory, ExecutableBlock block, std::size_t size)
    : memory_(&memory), block_(block), size_(size) {}

Code::Code(Code&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)),
      block_(std::exchange(other.block_, {})),
      size_(std::exchange(other.size_, 0)) {}

Code& Code::operator=(Code&& other) noexcept {
    if (this != &other) {
        free();
        memory_ = std::exchange(other.memory_, nullptr);
        block_ = std::exchange(other.block_, {});
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Code::~Code() { free(); }

void Code::free() {
    if (block_.execute != nullptr) memory_->release(block_.execute);
    block_ = {};
    size_ = 0;
}

std::intptr_t Code::executable_offset() const {
    return static_cast<std::intptr_t>(reinterpret_cast<uintptr_t>(block_.write) -
                                      reinterpret_cast<uintptr_t>(block_.execute));
}

void Code::write_u64(uintptr_t execute_address, uint64_t value) {
    memory_->set_writable(true);
    std::memcpy(reinterpret_cast<void*>(execute_address + executable_offset()), &value, sizeof(value));
    memory_->set_writable(false);
    VirtMem::flushInstructionCache(reinterpret_cast<void*>(execute_address), sizeof(value));
}

}  // namespace Zentrock::jit
