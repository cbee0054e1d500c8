// The C text generator's operations: each writes its text to the output stream.
#include "zentrock/c_generator.h"

#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "zentrock/context.h"

namespace Zentrock {
namespace {

// The texts of one operation, kept in buffers of the thread and reused from call to call, so
// writing a function allocates little.
struct TextBuffers {
    std::string output;
    std::string input;
    std::string extra;

    // Clearing leaves the strings' capacity in place, so later texts of similar length need no new
    // allocation.
    TextBuffers& cleared() {
        output.clear();
        input.clear();
        extra.clear();
        return *this;
    }
};

// Each call empties the same three strings, so an operation calls this once and keeps the
// reference. A second call while texts are still in use would wipe them. binary_expression_text
// can run in between because it keeps its operands in buffers of its own.
TextBuffers& text_buffers() {
    thread_local TextBuffers buffers;
    return buffers.cleared();
}

// Stores that go through a helper taking rdram, offset, base and value, rather than an assignment
// to a memory macro. An empty result tells emit_store_op to try memory_macro next.
std::string_view store_routine(StoreOpType type) {
    using enum StoreOpType;
    switch (type) {
        case SDL:
            return "do_sdl";
        case SDR:
            return "do_sdr";
        case SWL:
            return "do_swl";
        case SWR:
            return "do_swr";
        default:
            return {};
    }
}

// Macros that can stand on the left of an assignment. SWC1 shares MEM_W with SW, since the two
// differ only in the value operand's text. An empty result means the type has no macro either.
std::string_view memory_macro(StoreOpType type) {
    using enum StoreOpType;
    switch (type) {
        case SW:
        case SWC1:
            return "MEM_W";
        case SH:
            return "MEM_H";
        case SB:
            return "MEM_B";
        default:
            return {};
    }
}

// Names the C variable after the address of the jump, so each jump has its own.
// emit_jump_table_addend declares it and emit_switch_open reads it, so both must take the name
// from here. For a jump at 0x80001234 it is jr_addend_80001234.
std::string jump_table_addend_name(const JumpTable& jtbl) {
    return fmt::format("jr_addend_{:08X}", jtbl.jump_vram);
}

// "target = value;". Register 0 (written "0") takes no value: the value is still computed, in
// case it has an effect, and then discarded.
void print_assignment(std::ostream& output_stream, std::string_view target, std::string_view value) {
    if (target == "0") {
        fmt::print(output_stream, "(void)({});\n", value);
    } else {
        fmt::print(output_stream, "{} = {};\n", target, value);
    }
}

}  // namespace

void CGenerator::emit_binary_op(const BinaryOp& op, const InstructionContext& ctx) {
    TextBuffers& texts = text_buffers();
    // The target's text has to exist before the expression is built: the unaligned loads pass the
    // old value of the target as an argument, so that bytes they do not load can be kept.
    operand_text(op.output, UnaryOpType::None, ctx, texts.output);
    binary_expression_text(op.type, op.operands, ctx, texts.output, texts.input);
    print_assignment(output_stream, texts.output, texts.input);
}

// The operation wraps the input only; the target is written bare. Lui on the immediate 0x1234 into
// register 2 gives "ctx->r2 = S32(0X1234 << 16);".
void CGenerator::emit_unary_op(const UnaryOp& op, const InstructionContext& ctx) {
    TextBuffers& texts = text_buffers();
    operand_text(op.output, UnaryOpType::None, ctx, texts.output);
    operand_text(op.input, op.operation, ctx, texts.input);
    print_assignment(output_stream, texts.output, texts.input);
}

// Tries three output forms in turn: the SD macro, a helper routine, then an assignment to a memory
// macro. Storing register 5 at offset 0x10 from register 4 with SW gives "MEM_W(0X10, ctx->r4) =
// ctx->r5;".
void CGenerator::emit_store_op(const StoreOp& op, const InstructionContext& ctx) {
    using enum StoreOpType;
    TextBuffers& texts = text_buffers();
    std::string& base = texts.output;
    std::string& offset = texts.extra;
    std::string& value = texts.input;
    gpr_text(ctx.rs, base);
    operand_text(Operand::ImmS16, UnaryOpType::None, ctx, offset);
    operand_text(op.value_input, UnaryOpType::None, ctx, value);
    if (op.type == SD || op.type == SDC1) {
        // SD takes the value first, before offset and base, unlike the routines below, which take
        // it last.
        fmt::print(output_stream, "{}({}, {}, {});\n", "SD", value, offset, base);
    } else if (std::string_view routine = store_routine(op.type); !routine.empty()) {
        fmt::print(output_stream, "{}(rdram, {}, {}, {});\n", routine, offset, base, value);
    } else if (std::string_view macro = memory_macro(op.type); !macro.empty()) {
        fmt::print(output_stream, "{}({}, {}) = {};\n", macro, offset, base, value);
    } else {
        // A store type added to the enum ends up here until one of the forms above covers it.
        throw std::runtime_error("Unhandled store op");
    }
}

// Declares the locals that later texts name without declaring: hi and lo for multiplications,
// divisions and the Hi and Lo operands, result for the 32-bit products, c1cs for the Cop1cs
// operand. Renaming one means changing those texts too.
void CGenerator::emit_function_start(const std::string& function_name, std::size_t) {
    fmt::print(output_stream,
               "RECOMP_FUNC void {}(uint8_t* rdram, recomp_context* ctx) {{\n"
               "    uint64_t hi = 0, lo = 0, result = 0;\n"
               "    int c1cs = 0;\n",
               function_name);
}

// The empty statement lets a label stand last in the function.
void CGenerator::emit_function_end() {
    fmt::print(output_stream, ";}}\n");
}

void CGenerator::emit_call_by_address(uint32_t target_vram) {
    fmt::print(output_stream, "LOOKUP_FUNC(0x{:08X})(rdram, ctx);\n", target_vram);
}

// The register is read when the call statement runs, so its text must come after whatever sets the
// target address.
void CGenerator::emit_call_by_register(int reg) {
    TextBuffers& texts = text_buffers();
    gpr_text(reg, texts.input);
    fmt::print(output_stream, "LOOKUP_FUNC({})(rdram, ctx);\n", texts.input);
}

// The section index chooses which list symbol_index counts into: imports, events, or reference
// symbols for any other section. The same index means a different symbol in each list, and at()
// throws std::out_of_range when it is past the end.
void CGenerator::emit_call_reference_symbol(const Context& context, uint16_t section_index, std::size_t symbol_index,
                                            uint32_t) {
    const std::string* name = nullptr;
    if (section_index == SECTION_IMPORT) {
        name = &context.imports.at(symbol_index).name;
    } else if (section_index == SECTION_EVENT) {
        name = &context.events.at(symbol_index).name;
    } else {
        name = &context.ref_symbols.at(symbol_index).name;
    }
    fmt::print(output_stream, "{}(rdram, ctx);\n", *name);
}

void CGenerator::emit_call_function(const Context& context, std::size_t function_index) {
    fmt::print(output_stream, "{}(rdram, ctx);\n", context.functions.at(function_index).name);
}

void CGenerator::emit_call_named(const std::string& function_name) {
    fmt::print(output_stream, "{}(rdram, ctx);\n", function_name);
}

// The target must match, character for character, a label that emit_label writes in the same C
// function.
void CGenerator::emit_goto(const std::string& target) {
    fmt::print(output_stream, "    goto {};\n", target);
}

void CGenerator::emit_label(const std::string& label_name) {
    fmt::print(output_stream, "{}:\n", label_name);
}

// Copies the register into a variable of its own at this point, so later writes to the register do
// not change which case the switch takes. It has to come before emit_switch_open for the same
// table, in a scope the switch can see.
void CGenerator::emit_jump_table_addend(const JumpTable& jtbl, int reg) {
    TextBuffers& texts = text_buffers();
    gpr_text(reg, texts.input);
    fmt::print(output_stream, "gpr {} = {};\n", jump_table_addend_name(jtbl), texts.input);
}

// The output text is empty because a comparison has no target register; only the unaligned loads
// read that argument. The brace opened here stays open until emit_branch_close.
void CGenerator::emit_branch_open(const ConditionalBranchOp& op, const InstructionContext& ctx) {
    TextBuffers& texts = text_buffers();
    binary_expression_text(op.comparison, op.operands, ctx, "", texts.input);
    fmt::print(output_stream, "if ({}) {{\n", texts.input);
}

void CGenerator::emit_branch_close() {
    fmt::print(output_stream, "}}\n");
}

// The kept addend (the entry's byte offset) selects the case; the jump register is not read.
void CGenerator::emit_switch_open(const Context&, const JumpTable& jtbl, int) {
    // Entries are four bytes wide, so the shift turns a byte offset into a case number: offset 12
    // selects case 3.
    fmt::print(output_stream, "switch ({} >> 2) {{\n", jump_table_addend_name(jtbl));
}

void CGenerator::emit_switch_case(int case_index, const std::string& target_label) {
    fmt::print(output_stream, "case {}: goto {}; break;\n", case_index, target_label);
}

// Writes the default label, so it belongs between emit_switch_open and emit_switch_close. It
// reports both the jump's address and the table's.
void CGenerator::emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) {
    fmt::print(output_stream, "default: switch_error(__func__, 0x{:08X}, 0x{:08X});\n", instr_vram, jtbl_vram);
}

void CGenerator::emit_switch_close() {
    fmt::print(output_stream, "}}\n");
}

// The trace macro must come before the return to run at all; the spaces after its line break
// indent the return that follows.
void CGenerator::emit_return(const Context& context, std::size_t) {
    if (context.trace_output) {
        fmt::print(output_stream, "TRACE_RETURN()\n    ");
    }
    fmt::print(output_stream, "return;\n");
}

void CGenerator::emit_check_fr(int fpr) {
    fmt::print(output_stream, "CHECK_FR(ctx, {});\n    ", fpr);
}

// Ends in a space, not a line break, so the statement being checked follows on the same line. The
// double view is d, the single view fl.
void CGenerator::emit_check_nan(int fpr, bool is_double) {
    fmt::print(output_stream, "NAN_CHECK(ctx->f{}.{}); ", fpr, is_double ? "d" : "fl");
}

// Using print_assignment keeps the call even when the target is register 0, giving
// "(void)(cop0_status_read(ctx));".
void CGenerator::emit_cop0_status_read(int reg) {
    TextBuffers& texts = text_buffers();
    gpr_text(reg, texts.output);
    print_assignment(output_stream, texts.output, "cop0_status_read(ctx)");
}

void CGenerator::emit_cop0_status_write(int reg) {
    TextBuffers& texts = text_buffers();
    gpr_text(reg, texts.input);
    fmt::print(output_stream, "cop0_status_write(ctx, {});", texts.input);
}

void CGenerator::emit_cop1_cs_read(int reg) {
    TextBuffers& texts = text_buffers();
    gpr_text(reg, texts.output);
    print_assignment(output_stream, texts.output, "get_cop1_cs()");
}

void CGenerator::emit_cop1_cs_write(int reg) {
    TextBuffers& texts = text_buffers();
    gpr_text(reg, texts.input);
    fmt::print(output_stream, "set_cop1_cs({});\n", texts.input);
}

// The 32-bit divisions are written as plain host divisions, without a check of the divisor:
// compiled text traps on the host for a zero divisor, where the live generator's code gives the
// console's results.
void CGenerator::emit_muldiv(InstrId instr_id, int reg1, int reg2) {
    using enum InstrId;
    TextBuffers& texts = text_buffers();
    std::string& rs = texts.input;
    std::string& rt = texts.extra;
    gpr_text(reg1, rs);
    gpr_text(reg2, rt);
    switch (instr_id) {
        // Operands are cut to 32 bits and then widened, so the product keeps all 64 bits. Each
        // half is sign-extended into its register: 0x10000 times 0x10000 is 0x100000000, so lo is
        // 0 and hi is 1.
        case mult:
            fmt::print(output_stream,
                       "result = S64(S32({})) * S64(S32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", rs,
                       rt);
            return;
        // The product is unsigned, but the halves are still sign-extended, as for mult: 0xFFFFFFFF
        // times 1 leaves hi 0 and lo with all 64 bits set.
        case multu:
            fmt::print(output_stream,
                       "result = U64(U32({})) * U64(U32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", rs,
                       rt);
            return;
        case dmult:
            fmt::print(output_stream, "DMULT(S64({}), S64({}), &lo, &hi);\n", rs, rt);
            return;
        case dmultu:
            fmt::print(output_stream, "DMULTU(U64({}), U64({}), &lo, &hi);\n", rs, rt);
            return;
        // Dividing in 64 bits keeps -2147483648 / -1 from overflowing: the quotient 2147483648
        // fits, and S32 then wraps it to -2147483648. C truncates toward zero, so -7 / 2 gives lo
        // -3 and hi -1.
        case div:
            fmt::print(output_stream,
                       "lo = S32(S64(S32({0})) / S64(S32({1}))); hi = S32(S64(S32({0})) % S64(S32({1})));\n", rs, rt);
            return;
        case divu:
            fmt::print(output_stream, "lo = S32(U32({0}) / U32({1})); hi = S32(U32({0}) % U32({1}));\n", rs, rt);
            return;
        case ddiv:
            fmt::print(output_stream, "DDIV(S64({}), S64({}), &lo, &hi);\n", rs, rt);
            return;
        case ddivu:
            fmt::print(output_stream, "DDIVU(U64({}), U64({}), &lo, &hi);\n", rs, rt);
            return;
        default:
            return;  // no other instruction reaches this operation
    }
}

void CGenerator::emit_syscall(uint32_t instr_vram) {
    fmt::print(output_stream, "recomp_syscall_handler(rdram, ctx, 0x{:08X});\n", instr_vram);
}

// The address is printed in decimal here, unlike in emit_syscall: 0x80001000 appears as
// 2147487744.
void CGenerator::emit_break(uint32_t instr_vram) {
    fmt::print(output_stream, "do_break({});\n", instr_vram);
}

void CGenerator::emit_pause_self() {
    fmt::print(output_stream, "pause_self(rdram);\n");
}

// The index is relative: the generated code adds base_event_index at run time, so that name must
// be visible where the text is compiled.
void CGenerator::emit_trigger_event(uint32_t event_index) {
    fmt::print(output_stream, "recomp_trigger_event(rdram, ctx, base_event_index + {});\n", event_index);
}

// The text must hold no line break, since the comment marker covers one line only and the rest
// would be compiled as C.
void CGenerator::emit_comment(const std::string& comment) {
    fmt::print(output_stream, "// {}\n", comment);
}

// The generator and translate_function receive the same stream, so whatever either writes lands in
// the order it is produced.
bool recompile_function_text(const Context& context, std::size_t function_index, std::ostream& output_stream,
                             StaticFunctionLists& static_funcs_out, bool tag_reference_relocs) {
    CGenerator generator(output_stream);
    return translate_function(generator, context, function_index, output_stream, static_funcs_out,
                              tag_reference_relocs);
}

}  // namespace Zentrock
