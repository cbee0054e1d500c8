// Whole functions written as C text: the translation sequences of the function-translation
// tests (delay slots with their after_ and skip_ labels, jumps, calls, tail calls, returns, jump
// tables, the special instructions with their checks, relocated calls, traces and stubs), each
// compared with its complete text.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "translation_body.h"
#include "zentrock/c_generator.h"
#include "zentrock/mips_decoder.h"

namespace c_generator_translation_test {

namespace {

using namespace translation_body;

// Builds small MIPS functions from instruction words, has recompile_function_text turn each one
// into C, and compares the result character by character with the expected string. A test fills a
// TextCase, and write_f makes a fresh CodeBody from it, lets the case's prepare hook add data,
// relocations or flags, runs the translation and hands back a WrittenText. The first two tests run
// tables of cases and compare the return value and the whole text. The last two call write_f
// directly, one to look at the list of called addresses that start no function, the other to look
// at a failed translation.
struct TextCase {
    const char* name;
    // Word i of this list lies at 0x80001000 + 4 * i, which fixes the addresses in the expected
    // comments and labels: word 3 is at 0x8000100C.
    std::vector<uint32_t> f;  // function "f" at 0x80001000; "g" (jr ra, nop) lies at 0x80001100
    // Compared exactly, so indentation, blank lines and trailing spaces count. Tests that look
    // only at other results leave it empty, and write_f never reads it.
    std::string expected;
    // Runs after f and g have been added and before the translation. The empty default lets
    // write_f call it without a check, and lets most cases leave it out.
    std::function<void(CodeBody&)> prepare = [](CodeBody&) {};
};

// What one translation left behind. The text is kept after a failure too, so a test can see how
// far the translation got.
struct WrittenText {
    bool translated = false;
    std::string text;
    // One list of addresses per section of the body, indexed by section number.
    StaticFunctionLists static_functions;
};

// Each call starts from a new CodeBody, so flags, relocations and data set by one case can't reach
// the next.
WrittenText write_f(const TextCase& c) {
    configure_instruction_decoder();
    CodeBody body;
    // f has to be added first: the translation below asks for function index 0, and prepare hooks
    // change f through functions[0].
    body.add_function("f", f_vram, c.f);
    // g gives calls, jumps and branches out of f a known function start to resolve to, which is
    // why the expected text can name it as g(rdram, ctx).
    body.add_function("g", g_vram, {jr(ra), nop});
    c.prepare(body);
    WrittenText written;
    // Sized after prepare has run and before the translation, so that there is a list for each
    // section the body has by then.
    written.static_functions.resize(body.context.sections.size());
    // The generated C goes to this stream. Whatever the translation prints to the console is
    // captured and dropped, which keeps it out of the test output. Both captures have to be ended
    // before the next call, because googletest allows only one capture of each stream at a time.
    std::ostringstream text;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    written.translated = recompile_function_text(body.context, 0, text, written.static_functions, true);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    written.text = text.str();
    return written;
}

// The opening lines shared by every expected text, failed translations included. The locals are
// declared whether or not the body uses them: hi, lo and result serve multiplication, and c1cs
// holds the outcome of a float comparison for a later branch.
const std::string start =
    "RECOMP_FUNC void f(uint8_t* rdram, recomp_context* ctx) {\n"
    "    uint64_t hi = 0, lo = 0, result = 0;\n"
    "    int c1cs = 0;\n";

// A delay slot instruction is written twice: once before the transfer of control, where the
// hardware runs it, and once at its own address in the normal sequence. After a jal the second
// copy must not run again, so goto after_0 jumps over it. Without that, the first case would add 1
// to $4 twice. After a return or a tail call the second copy simply follows the return statement.
TEST(CGeneratorTranslation, DelaySlotsJumpsCallsAndReturns) {
    // The cases differ in what happens when a branch isn't taken. The likely forms, beql and
    // bgezall, skip the delay slot then, so goto skip_0 leads past the second copy. Plain beq runs
    // it either way, so the second copy stands without a skip. bgezall needs both labels: after_0
    // for coming back from the call, skip_0 for the branch not taken. The break case prints its
    // address in decimal: 2147487748 is 0x80001004.
    const std::vector<TextCase> cases = {
        {"jal with an addiu in its delay slot",
         {jal(g_vram), addiu(a0, a0, 1), jr(ra), nop},
         start + "    // 0x80001000: jal 0x80001100\n"
                 "    // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 "    g(rdram, ctx);\n"
                 "        goto after_0;\n"
                 "    // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 "    after_0:\n"
                 "    // 0x80001008: jr $31\n"
                 "    // 0x8000100C: nop\n"
                 "\n"
                 "    return;\n"
                 "    // 0x8000100C: nop\n"
                 "\n"
                 ";}\n"},
        {"beql with a store in its delay slot",
         {beql(a0, a1, at(0), at(3)), sw(a0, 0, sp), addiu(v0, zero, 1), jr(ra), nop},
         start + "    // 0x80001000: beql $4, $5, L_8000100C\n"
                 "    if (ctx->r4 == ctx->r5) {\n"
                 "        // 0x80001004: sw $4, 0($29)\n"
                 "        MEM_W(0X0, ctx->r29) = ctx->r4;\n"
                 "            goto L_8000100C;\n"
                 "    }\n"
                 "    goto skip_0;\n"
                 "    // 0x80001004: sw $4, 0($29)\n"
                 "    MEM_W(0X0, ctx->r29) = ctx->r4;\n"
                 "    skip_0:\n"
                 "    // 0x80001008: addiu $2, $0, 1\n"
                 "    ctx->r2 = ADD32(0, 0X1);\n"
                 "L_8000100C:\n"
                 "    // 0x8000100C: jr $31\n"
                 "    // 0x80001010: nop\n"
                 "\n"
                 "    return;\n"
                 "    // 0x80001010: nop\n"
                 "\n"
                 ";}\n"},
        {"j to itself pauses",
         {j(at(0)), addiu(a0, a0, 1)},
         start + "L_80001000:\n"
                 "    // 0x80001000: j L_80001000\n"
                 "    pause_self(rdram);\n"
                 "    // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 ";}\n"},
        {"j to another function is a tail call",
         {j(g_vram), addiu(a0, a0, 1)},
         start + "    // 0x80001000: j L_80001100\n"
                 "    // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 "    g(rdram, ctx);\n"
                 "    return;\n"
                 "    // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 ";}\n"},
        {"jr of another register is an indirect tail call",
         {jr(t9), addiu(a0, a0, 1)},
         start + "    // 0x80001000: jr $25\n"
                 "    // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 "    LOOKUP_FUNC(ctx->r25)(rdram, ctx);\n"
                 "    return;\n"
                 "    // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 ";}\n"},
        {"bgezall calls from the branch block",
         {bgezall(a0, at(0), g_vram), addiu(a0, a0, 1), jr(ra), nop},
         start + "    // 0x80001000: bgezall $4, L_80001100\n"
                 "    if (SIGNED(ctx->r4) >= 0) {\n"
                 "        // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 "    g(rdram, ctx);\n"
                 "        goto after_0;\n"
                 "    }\n"
                 "    goto skip_0;\n"
                 "    // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 "    after_0:\n"
                 "    skip_0:\n"
                 "    // 0x80001008: jr $31\n"
                 "    // 0x8000100C: nop\n"
                 "\n"
                 "    return;\n"
                 "    // 0x8000100C: nop\n"
                 "\n"
                 ";}\n"},
        {"a branch to another function is a tail call",
         {beq(a0, a1, at(0), g_vram), addiu(a0, a0, 1), jr(ra), nop},
         start + "    // 0x80001000: beq $4, $5, L_80001100\n"
                 "    if (ctx->r4 == ctx->r5) {\n"
                 "            // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 "    g(rdram, ctx);\n"
                 "    return;\n"
                 "    }\n"
                 "    // 0x80001004: addiu $4, $4, 1\n"
                 "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                 "    // 0x80001008: jr $31\n"
                 "    // 0x8000100C: nop\n"
                 "\n"
                 "    return;\n"
                 "    // 0x8000100C: nop\n"
                 "\n"
                 ";}\n"},
        {"syscall returns, break does not",
         {syscall_, break_, jr(ra), nop},
         start + "    // 0x80001000: syscall 0x0\n"
                 "    recomp_syscall_handler(rdram, ctx, 0x80001000);\n"
                 "    return;\n"
                 "    // 0x80001004: break 0x0\n"
                 "    do_break(2147487748);\n"
                 "    // 0x80001008: jr $31\n"
                 "    // 0x8000100C: nop\n"
                 "\n"
                 "    return;\n"
                 "    // 0x8000100C: nop\n"
                 "\n"
                 ";}\n"},
    };
    // Each case runs even if an earlier one failed, since EXPECT doesn't leave the test, and the
    // case name in the message tells which one it was.
    for (const TextCase& c : cases) {
        const WrittenText written = write_f(c);
        EXPECT_TRUE(written.translated) << c.name;
        EXPECT_EQ(written.text, c.expected) << c.name;
    }
}

// Covers text that depends on more than the instruction itself: table data, relocations, flags in
// the context and registers saved earlier. In the first case, CHECK_FR is written once for each
// float register an instruction names, while NAN_CHECK appears only for the two sources of add.s.
// The c.eq.d result goes into c1cs, which bc1tl then tests.
TEST(CGeneratorTranslation, ChecksJumpTablesRelocatedCallsAndTraces) {
    // In the jump table case, lui and addiu form the table address 0x80001040, and addu adds $4 *
    // 4. That scaled index is saved as jr_addend_80001014 before addu overwrites $9. With $4 = 2
    // the saved value is 8, and 8 >> 2 selects case 2, L_80001030. The lw is written as an address
    // sum, since the switch replaces the load. The addiu at 0x80001028 is both a delay slot and
    // the target of case 1, so here the second copy behind the return is reached through its
    // label.
    const std::vector<TextCase> cases = {
        {"special instructions and float checks",
         {mult(a0, a1), mfc0(t0, 12), mtc0(t0, 12), cfc1(t0, 31), ctc1(t1, 31), add_s(0, 2, 4), ldc1(6, 8, sp),
          sdc1(6, 8, sp), c_eq_d(2, 4), bc1tl(at(9), at(11)), nop, jr(ra), nop},
         start + "    // 0x80001000: mult $4, $5\n"
                 "    result = S64(S32(ctx->r4)) * S64(S32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"
                 "    // 0x80001004: mfc0 $8, $12\n"
                 "    ctx->r8 = cop0_status_read(ctx);\n"
                 "    // 0x80001008: mtc0 $8, $12\n"
                 "    cop0_status_write(ctx, ctx->r8);    // 0x8000100C: cfc1 $8, $31\n"
                 "    ctx->r8 = get_cop1_cs();\n"
                 "    // 0x80001010: ctc1 $9, $31\n"
                 "    set_cop1_cs(ctx->r9);\n"
                 "    // 0x80001014: add.s $f0, $f2, $f4\n"
                 "    CHECK_FR(ctx, 0);\n"
                 "    CHECK_FR(ctx, 2);\n"
                 "    CHECK_FR(ctx, 4);\n"
                 "    NAN_CHECK(ctx->f2.fl); NAN_CHECK(ctx->f4.fl); \n"
                 "    ctx->f0.fl = ctx->f2.fl + ctx->f4.fl;\n"
                 "    // 0x80001018: ldc1 $f6, 8($29)\n"
                 "    CHECK_FR(ctx, 6);\n"
                 "    \n"
                 "    ctx->f6.u64 = LD(ctx->r29, 0X8);\n"
                 "    // 0x8000101C: sdc1 $f6, 8($29)\n"
                 "    CHECK_FR(ctx, 6);\n"
                 "    SD(ctx->f6.u64, 0X8, ctx->r29);\n"
                 "    // 0x80001020: c.eq.d $f2, $f4\n"
                 "    CHECK_FR(ctx, 2);\n"
                 "    CHECK_FR(ctx, 4);\n"
                 "    \n"
                 "    c1cs = ctx->f2.d == ctx->f4.d;\n"
                 "    // 0x80001024: bc1tl L_8000102C\n"
                 "    if (c1cs) {\n"
                 "        // 0x80001028: nop\n"
                 "    \n"
                 "            goto L_8000102C;\n"
                 "    }\n"
                 "    goto skip_0;\n"
                 "    // 0x80001028: nop\n"
                 "\n"
                 "    skip_0:\n"
                 "L_8000102C:\n"
                 "    // 0x8000102C: jr $31\n"
                 "    // 0x80001030: nop\n"
                 "\n"
                 "    return;\n"
                 "    // 0x80001030: nop\n"
                 "\n"
                 ";}\n"},
        {"a jump table",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0, t1), jr(t2), nop, nop,
          addiu(v0, zero, 1), jr(ra), addiu(v0, zero, 2), jr(ra), addiu(v0, zero, 3), jr(ra), nop, nop},
         start + "    // 0x80001000: lui $8, 0x8000\n"
                 "    ctx->r8 = S32(0X8000 << 16);\n"
                 "    // 0x80001004: addiu $8, $8, 4160\n"
                 "    ctx->r8 = ADD32(ctx->r8, 0X1040);\n"
                 "    // 0x80001008: sll $9, $4, 2\n"
                 "    ctx->r9 = S32(ctx->r4 << 2);\n"
                 "    // 0x8000100C: addu $9, $9, $8\n"
                 "    gpr jr_addend_80001014 = ctx->r9;\n"
                 "    ctx->r9 = ADD32(ctx->r9, ctx->r8);\n"
                 "    // 0x80001010: lw $10, 0($9)\n"
                 "    ctx->r10 = ADD32(ctx->r9, 0X0);\n"
                 "    // 0x80001014: jr $10\n"
                 "    // 0x80001018: nop\n"
                 "\n"
                 "    switch (jr_addend_80001014 >> 2) {\n"
                 "        case 0: goto L_80001020; break;\n"
                 "        case 1: goto L_80001028; break;\n"
                 "        case 2: goto L_80001030; break;\n"
                 "        default: switch_error(__func__, 0x80001014, 0x80001040);\n"
                 "    }\n"
                 "    // 0x80001018: nop\n"
                 "\n"
                 "    // 0x8000101C: nop\n"
                 "\n"
                 "L_80001020:\n"
                 "    // 0x80001020: addiu $2, $0, 1\n"
                 "    ctx->r2 = ADD32(0, 0X1);\n"
                 "    // 0x80001024: jr $31\n"
                 "    // 0x80001028: addiu $2, $0, 2\n"
                 "    ctx->r2 = ADD32(0, 0X2);\n"
                 "    return;\n"
                 "L_80001028:\n"
                 "    // 0x80001028: addiu $2, $0, 2\n"
                 "    ctx->r2 = ADD32(0, 0X2);\n"
                 "    // 0x8000102C: jr $31\n"
                 "    // 0x80001030: addiu $2, $0, 3\n"
                 "    ctx->r2 = ADD32(0, 0X3);\n"
                 "    return;\n"
                 "L_80001030:\n"
                 "    // 0x80001030: addiu $2, $0, 3\n"
                 "    ctx->r2 = ADD32(0, 0X3);\n"
                 "    // 0x80001034: jr $31\n"
                 "    // 0x80001038: nop\n"
                 "\n"
                 "    return;\n"
                 "    // 0x80001038: nop\n"
                 "\n"
                 "    // 0x8000103C: nop\n"
                 "\n"
                 ";}\n",
         [](CodeBody& body) {
             // The table starts right behind the 16 words of f. The first three entries are
             // 0x80001020, 0x80001028 and 0x80001030, all inside f. The fourth, 0x80002000, lies
             // outside it and ends the table, so the switch has exactly three cases.
             body.add_data(0x80001040, {at(8), at(10), at(12), 0x80002000});
         }},
        {"calls of an import and an event, relocated halves of an address",
         {jal(0), nop, jal(0), lui(t0, 0), addiu(t0, t0, 0), jr(ra), nop},
         start + "    // 0x80001000: jal 0x80000000\n"
                 "    // 0x80001004: nop\n"
                 "\n"
                 "    imported(rdram, ctx);\n"
                 "        goto after_0;\n"
                 "    // 0x80001004: nop\n"
                 "\n"
                 "    after_0:\n"
                 "    // 0x80001008: jal 0x80000000\n"
                 "    // 0x8000100C: lui $8, 0x0\n"
                 "    ctx->r8 = S32(RELOC_HI16(0, 0X40) << 16);\n"
                 "    recomp_trigger_event(rdram, ctx, base_event_index + 0);\n"
                 "        goto after_1;\n"
                 "    // 0x8000100C: lui $8, 0x0\n"
                 "    ctx->r8 = S32(RELOC_HI16(0, 0X40) << 16);\n"
                 "    after_1:\n"
                 "    // 0x80001010: addiu $8, $8, 0\n"
                 "    ctx->r8 = ADD32(ctx->r8, (int16_t)RELOC_LO16(0, 0X40));\n"
                 "    // 0x80001014: jr $31\n"
                 "    // 0x80001018: nop\n"
                 "\n"
                 "    return;\n"
                 "    // 0x80001018: nop\n"
                 "\n"
                 ";}\n",
         [](CodeBody& body) {
             // Both jal words carry a zero target, which prints as 0x80000000 because the top four
             // bits come from the address of the instruction. Only the relocations tell the calls
             // apart: word 0 becomes a direct call of the import by name, word 2 a
             // recomp_trigger_event call with the event's index added to base_event_index.
             body.context.imports.push_back({{"imported", SECTION_IMPORT, 0, true}, 0});
             body.context.events.push_back({"happened", SECTION_EVENT, 0, true});
             body.add_reloc(0, R_MIPS_26, SECTION_IMPORT, 0, true);
             body.add_reloc(2, R_MIPS_26, SECTION_EVENT, 0, true);
             // The two halves must name the same section and offset, here section 0 and 0x40, to
             // make up one address. The zero immediates in the instruction words are replaced by
             // RELOC_HI16 and RELOC_LO16. Word 3 is also the delay slot of the second jal, so the
             // relocated form has to appear in both of its copies.
             body.add_reloc(3, R_MIPS_HI16, 0, 0x40, false);
             body.add_reloc(4, R_MIPS_LO16, 0, 0x40, false);
         }},
        {"a call where no function starts",
         {jal(at(3)), nop, jr(ra), addiu(v0, zero, 1)},
         start + "    // 0x80001000: jal 0x8000100C\n"
                 "    // 0x80001004: nop\n"
                 "\n"
                 "    static_0_8000100C(rdram, ctx);\n"
                 "        goto after_0;\n"
                 "    // 0x80001004: nop\n"
                 "\n"
                 "    after_0:\n"
                 "    // 0x80001008: jr $31\n"
                 "    // 0x8000100C: addiu $2, $0, 1\n"
                 "    ctx->r2 = ADD32(0, 0X1);\n"
                 "    return;\n"
                 "    // 0x8000100C: addiu $2, $0, 1\n"
                 "    ctx->r2 = ADD32(0, 0X1);\n"
                 ";}\n"},
        {"traces of the entry and of every return",
         {jr(t9), nop, jr(ra), nop},
         start + "    TRACE_ENTRY()\n"
                 "    // 0x80001000: jr $25\n"
                 "    // 0x80001004: nop\n"
                 "\n"
                 "    LOOKUP_FUNC(ctx->r25)(rdram, ctx);\n"
                 "    TRACE_RETURN()\n"
                 "    return;\n"
                 "    // 0x80001004: nop\n"
                 "\n"
                 "    // 0x80001008: jr $31\n"
                 "    // 0x8000100C: nop\n"
                 "\n"
                 "    TRACE_RETURN()\n"
                 "    return;\n"
                 "    // 0x8000100C: nop\n"
                 "\n"
                 ";}\n",
         [](CodeBody& body) {
             // TRACE_RETURN has to come before every return statement, including the one that
             // follows the indirect tail call through $25, or that way out of f would go untraced.
             body.context.trace_output = true;
         }},
        {"a stub has no body",
         {addiu(a0, a0, 1), jr(ra), nop},
         start + "    TRACE_ENTRY()\n"
                 ";}\n",
         [](CodeBody& body) {
             // Index 0 is f. A stub keeps its opening and closing lines and its entry trace, but
             // none of its instructions are written, and so no return and no TRACE_RETURN either.
             body.context.functions[0].stubbed = true;
             body.context.trace_output = true;
         }},
    };
    for (const TextCase& c : cases) {
        const WrittenText written = write_f(c);
        EXPECT_TRUE(written.translated) << c.name;
        EXPECT_EQ(written.text, c.expected) << c.name;
    }
}

// Address 0x8000100C lies inside f and starts no known function. The call is written under a
// made-up name, static_0_8000100C, from the section number and the address, and the address is
// recorded so that a function of that name can be produced for it.
TEST(CGeneratorTranslation, CallsWhereNoFunctionStartsAreListed) {
    const WrittenText written =
        write_f({"a call where no function starts", {jal(at(3)), nop, jr(ra), addiu(v0, zero, 1)}, ""});
    // ASSERT stops the test here, and the size check below guards the index into the list in the
    // same way.
    ASSERT_TRUE(written.translated);
    ASSERT_EQ(written.static_functions.size(), 1u);
    // The braces make a list with the one element at(3), not a vector of that length. The list
    // belongs to section 0, the same number that appears in the name of the call.
    EXPECT_EQ(written.static_functions[0], std::vector<uint32_t>{at(3)});
}

// The text is written as the translation goes along and isn't taken back on failure. With sync,
// the comment line for the instruction is already out when the translation stops, and the closing
// ";}" never follows. Callers therefore have to go by the return value, since the stream holds an
// incomplete function.
TEST(CGeneratorTranslation, AFunctionThatCannotBeTranslatedEndsWithoutItsClose) {
    const WrittenText written = write_f({"an unhandled instruction", {addiu(a0, a0, 1), sync_}, ""});
    EXPECT_FALSE(written.translated);
    EXPECT_EQ(written.text, start +
                                "    // 0x80001000: addiu $4, $4, 1\n"
                                "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
                                "    // 0x80001004: sync\n");
}

}  // namespace

}  // namespace c_generator_translation_test
