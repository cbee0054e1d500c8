// Function translation over small hand-assembled functions, recorded operation by operation:
// delay slots translated twice with the after_/skip_ labels, jumps, calls, returns and tail
// calls, jump tables, the special instructions and their checks, relocations, and every failure
// with its exact message.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/recording_generator.h"
#include "translation_body.h"
#include "zentrock/context.h"
#include "zentrock/function_translation.h"
#include "zentrock/mips_decoder.h"

namespace function_translation_test {

namespace {

using namespace Zentrock;
using test_support::RecordingGenerator;
using namespace translation_body;

// The recorder names operand kinds, not registers or values, so every plain addiu gives this same
// text. A sequence shows how many were translated and where, but not which one.
const std::string add_immediate = "binary Add32 Rt = None(Rs), None(ImmS16)";

// Everything one run leaves behind. The static function lists are part of it because the
// translation may add addresses to them.
struct Translation {
    bool translated = false;
    RecordingGenerator generator;
    std::string text;    // the output stream
    std::string out;     // standard output
    std::string errors;  // standard error
    StaticFunctionLists static_functions;
};

// Translates function `index`; by default with one static-function list per section (as the C
// text path passes) and reference tagging on.
Translation translate(const Context& context, std::size_t index, std::optional<StaticFunctionLists> lists = {},
                      bool tag_reference_relocs = true) {
    // Done on every call, so no test depends on another having set up the decoder first.
    configure_instruction_decoder();
    Translation result;
    // Leaving the argument out gives one empty list per section, while an explicit
    // StaticFunctionLists{} is a value and stays without lists.
    // CallsIntoTheSectionWhereNoFunctionStarts relies on that difference.
    result.static_functions = lists.value_or(StaticFunctionLists(context.sections.size()));
    std::ostringstream text;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Only this call runs between the start and the end of the captures, so the captured text is
    // the translator's own. Both captures have to be ended before the next translate, because
    // gtest allows one capturer per stream at a time.
    result.translated =
        translate_function(result.generator, context, index, text, result.static_functions, tag_reference_relocs);
    result.errors = ::testing::internal::GetCapturedStderr();
    result.out = ::testing::internal::GetCapturedStdout();
    result.text = text.str();
    return result;
}

using Operations = std::vector<std::string>;

// Puts each operation on its own line, so a failed comparison of two sequences prints as a
// line-by-line diff instead of two long vectors.
std::string joined(const Operations& operations) {
    std::string text;
    for (const std::string& operation : operations) {
        text += operation + "\n";
    }
    return text;
}

struct SequenceCase {
    const char* name;
    std::vector<uint32_t> f;  // function "f" at 0x80001000; "g" (jr ra, nop) lies at 0x80001100
    Operations expected;
    // Cases that leave out and errors unset still check them: both streams must then stay empty.
    std::string out = "";
    std::string errors = "";
};

TEST(FunctionTranslation, DelaySlotsJumpsCallsAndReturns) {
    // A plain call records its delay slot before the call and again at the slot's own address, and
    // goto after_N leads past the second copy. Words are four bytes apart, so at(3) is 0x80001000
    // + 12 = 0x8000100C. A likely branch runs its slot only when taken: the copy inside the branch
    // block serves that path, and goto skip_N takes the other path past the slot. When the branch
    // targets its own slot, that goto has to come before the slot's label, or the untaken path
    // would run the store.
    const std::vector<SequenceCase> cases = {
        {"jal with an addiu in its delay slot",
         {jal(g_vram), addiu(a0, a0, 1), jr(ra), nop},
         {"start f 0", add_immediate, "call function 1", "goto after_0", add_immediate, "label after_0", "return 0",
          "end"}},
        {"two calls count their after_ labels",
         {jal(g_vram), addiu(a0, a0, 1), jalr(ra, t9), addiu(a1, a1, 2), jr(ra), nop},
         {"start f 0", add_immediate, "call function 1", "goto after_0", add_immediate, "label after_0", add_immediate,
          "call register 25", "goto after_1", add_immediate, "label after_1", "return 0", "end"}},
        {"beql with a store in its delay slot",
         {beql(a0, a1, at(0), at(3)), sw(a0, 0, sp), addiu(v0, zero, 1), jr(ra), nop},
         {"start f 0", "branch open Equal None(Rs), None(Rt)", "store SW Rt", "goto L_8000100C", "branch close",
          "goto skip_0", "store SW Rt", "label skip_0", add_immediate, "label L_8000100C", "return 0", "end"}},
        {"the skip_ goto stands before the delay slot's own label",
         {beql(a0, a1, at(0), at(1)), sw(a0, 0, sp), jr(ra), nop},
         {"start f 0", "branch open Equal None(Rs), None(Rt)", "store SW Rt", "goto L_80001004", "branch close",
          "goto skip_0", "label L_80001004", "store SW Rt", "label skip_0", "return 0", "end"}},
        {"a jal as the last instruction returns at the function's end",
         {addiu(a0, a0, 1), jal(g_vram)},
         {"start f 0", add_immediate, "call function 1", "goto after_0", "label after_0", "end"}},
        {"j to itself pauses, without its delay slot",
         {j(at(0)), addiu(a0, a0, 1)},
         {"start f 0", "label L_80001000", "pause self", add_immediate, "end"}},
        {"j inside the function",
         {j(at(3)), addiu(a0, a0, 1), nop, jr(ra), nop},
         {"start f 0", add_immediate, "goto L_8000100C", add_immediate, "label L_8000100C", "return 0", "end"}},
        {"b inside the function is a jump, not a branch block",
         {b(at(0), at(3)), addiu(a0, a0, 1), nop, jr(ra), nop},
         {"start f 0", add_immediate, "goto L_8000100C", add_immediate, "label L_8000100C", "return 0", "end"}},
        {"j to another function is a tail call",
         {j(g_vram), addiu(a0, a0, 1)},
         {"start f 0", add_immediate, "call function 1", "return 0", add_immediate, "end"},
         "[Info] Tail call in f to 0x80001100\n"},
        {"jr ra returns after its delay slot",
         {jr(ra), addiu(v0, zero, 1)},
         {"start f 0", add_immediate, "return 0", add_immediate, "end"}},
        {"jr of another register without a table is an indirect tail call",
         {jr(t9), addiu(a0, a0, 1)},
         {"start f 0", add_immediate, "call register 25", "return 0", add_immediate, "end"},
         "[Info] Indirect tail call in f\n"},
        {"bgezal calls from inside the branch block",
         {bgezal(a0, at(0), g_vram), addiu(a0, a0, 1), jr(ra), nop},
         {"start f 0", "branch open GreaterEq ToS64(Rs), None(Zero)", add_immediate, "call function 1", "goto after_0",
          "branch close", add_immediate, "label after_0", "return 0", "end"}},
        {"bgezall's delay slot is skipped after the call and outside the branch",
         {bgezall(a0, at(0), g_vram), addiu(a0, a0, 1), jr(ra), nop},
         {"start f 0", "branch open GreaterEq ToS64(Rs), None(Zero)", add_immediate, "call function 1", "goto after_0",
          "branch close", "goto skip_0", add_immediate, "label after_0", "label skip_0", "return 0", "end"}},
        {"a branch to another function's start is a tail call",
         {beq(a0, a1, at(0), g_vram), addiu(a0, a0, 1), jr(ra), nop},
         {"start f 0", "branch open Equal None(Rs), None(Rt)", add_immediate, "call function 1", "return 0",
          "branch close", add_immediate, "return 0", "end"},
         "Tail call in f to 0x80001100\n"},
        {"syscall returns, break does not",
         {syscall_, break_, jr(ra), nop},
         {"start f 0", "syscall 0x80001000", "return 0", "break 0x80001004", "return 0", "end"}},
        {"a last instruction that branches has no delay slot",
         {addiu(a0, a0, 1), beq(a0, a1, at(1), at(0))},
         {"start f 0", "label L_80001000", add_immediate, "branch open Equal None(Rs), None(Rt)", "goto L_80001000",
          "branch close", "end"}},
        {"a last jr ra has no delay slot",
         {addiu(v0, zero, 1), jr(ra)},
         {"start f 0", add_immediate, "return 0", "end"}},
        {"no words", {}, {"start f 0", "end"}},
    };
    for (const SequenceCase& c : cases) {
        // A fresh body for each case keeps the functions of one case out of the next.
        CodeBody body;
        body.add_function("f", f_vram, c.f);
        // Added second, so g has index 1; that is the number in "call function 1".
        body.add_function("g", g_vram, {jr(ra), nop});
        Translation result = translate(body.context, 0);
        // EXPECT instead of ASSERT, so one failing case does not hide the results of those after
        // it.
        EXPECT_TRUE(result.translated) << c.name << "\n" << result.errors;
        EXPECT_EQ(joined(result.generator.operations()), joined(c.expected)) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.errors, c.errors) << c.name;
    }
}

// Covers the instructions that don't map to a plain unary or binary operation, and the checks
// recorded ahead of floating-point work.
TEST(FunctionTranslation, SpecialInstructionsAndFloatingPointChecks) {
    CodeBody body;
    // The registers show up as numbers in the expected text: a0 and a1 are 4 and 5, t0 and t1 are
    // 8 and 9. The bc1tl at word 9 targets word 11, which is 0x80001000 + 44 = 0x8000102C.
    body.add_function("f", f_vram,
                      {mult(a0, a1), mfc0(t0, 12), mtc0(t0, 12), cfc1(t0, 31), ctc1(t1, 31), add_s(0, 2, 4),
                       ldc1(6, 8, sp), sdc1(6, 8, sp), c_eq_d(2, 4), bc1tl(at(9), at(11)), nop, jr(ra), nop});
    Translation result = translate(body.context, 0);
    ASSERT_TRUE(result.translated) << result.errors;
    // Each floating-point register an instruction names gets its fr check before the operation,
    // the destination ahead of the sources: 0, 2, 4 for add_s(0, 2, 4). The NaN checks cover just
    // the two sources of the addition, and the double comparison has none. A nop records no
    // operation, so the likely branch's goto skip_0 stands directly before its label.
    EXPECT_EQ(joined(result.generator.operations()),
              joined({"start f 0",
                      "muldiv mult 4 5",
                      "cop0 status read 8",
                      "cop0 status write 8",
                      "cop1 cs read 8",
                      "cop1 cs write 9",
                      "check fr 0",
                      "check fr 2",
                      "check fr 4",
                      "check nan 2 single",
                      "check nan 4 single",
                      "binary AddFloat Fd = None(Fs), None(Ft)",
                      "check fr 6",
                      "binary LD FtU64 = None(Rs), None(ImmS16)",
                      "check fr 6",
                      "store SDC1 FtU64",
                      "check fr 2",
                      "check fr 4",
                      "binary EqualDouble Cop1cs = None(FsDouble), None(FtDouble)",
                      "branch open NotEqual None(Cop1cs), None(Zero)",
                      "goto L_8000102C",
                      "branch close",
                      "goto skip_0",
                      "label skip_0",
                      "label L_8000102C",
                      "return 0",
                      "end"}));
}

TEST(FunctionTranslation, CommentsNameBranchTargetsByLabelAndCallsByAddress) {
    CodeBody body;
    body.add_function("f", f_vram, {beq(a0, a1, at(0), at(2)), nop, jal(g_vram), nop, jr(ra), nop});
    body.add_function("g", g_vram, {jr(ra), nop});
    Translation result = translate(body.context, 0);
    ASSERT_TRUE(result.translated) << result.errors;
    // Uses lines() because operations() leaves the comments out.
    const std::vector<std::string>& lines = result.generator.lines();
    // Index 0 is the start of f, so the first instruction's comment is at 1. The branch goes to
    // word 2, hence L_80001008.
    EXPECT_EQ(lines.at(1), "comment 0x80001000: beq $4, $5, L_80001008");
    // Searched for instead of indexed, because its position depends on how many lines the branch
    // before it records.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "comment 0x80001008: jal 0x80001100"), lines.end());
}

TEST(FunctionTranslation, JumpTableBecomesASwitch) {
    CodeBody body;
    // The first two instructions build the table address, 0x80000000 + 0x1040 = 0x80001040. The
    // index in a0 is shifted left by 2 to count in four-byte entries, added to that address, and
    // the loaded entry is the target of jr t2. The function has 16 words, so it ends at
    // 0x80001040, exactly where the table begins.
    body.add_function(
        "f", f_vram,
        {lui(t0, 0x8000), addiu(t0, t0, 0x1040), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0, t1), jr(t2), nop, nop,
         addiu(v0, zero, 1), jr(ra), addiu(v0, zero, 2), jr(ra), addiu(v0, zero, 3), jr(ra), nop, nop});
    // Three entries, then a word outside the function that ends the table.
    body.add_data(0x80001040, {at(8), at(10), at(12), 0x80002000});
    Translation result = translate(body.context, 0);
    ASSERT_TRUE(result.translated) << result.errors;
    // The addend is recorded before the addu because that instruction overwrites t1 (register 9),
    // which until then holds the scaled index. The cases are words 8, 10 and 12, so their labels
    // are 0x80001020, 0x80001028 and 0x80001030. The error line names the jr at word 5,
    // 0x80001014, and the table. Words 10 and 12 are each both a delay slot and a case target, so
    // their addiu appears before the return and again under its label.
    EXPECT_EQ(joined(result.generator.operations()),
              joined({"start f 0", "unary Lui Rt = ImmU16", add_immediate, "binary Sll32 Rd = None(Rt), None(Sa)",
                      "jump table addend 0x80001040 9", "binary Add32 Rd = None(Rs), None(Rt)",
                      // the entry's load computes the entry's address
                      add_immediate, "switch open 0x80001040 10", "switch case 0 L_80001020",
                      "switch case 1 L_80001028", "switch case 2 L_80001030", "switch error 0x80001014 0x80001040",
                      "switch close", "label L_80001020", add_immediate, add_immediate, "return 0", "label L_80001028",
                      add_immediate, add_immediate, "return 0", "label L_80001030", add_immediate, "return 0", "end"}));
}

TEST(FunctionTranslation, StubbedFunctionsAndTextOfTheStream) {
    CodeBody body;
    std::size_t stub = body.add_function("f", f_vram, {addiu(a0, a0, 1), jr(ra), nop});
    body.context.functions[stub].stubbed = true;
    body.context.functions[stub].inserted_text[-1] = "// never written: the body is empty";
    body.context.trace_output = true;
    Translation stubbed = translate(body.context, stub);
    EXPECT_TRUE(stubbed.translated);
    // Compares lines() instead of operations(), so a comment written for a skipped instruction
    // would fail the test too.
    EXPECT_EQ(joined(stubbed.generator.lines()), joined({"start f 0", "end"}));
    // The exact match shows two things: the trace line is written even for a stubbed function, and
    // the inserted text is not.
    EXPECT_EQ(stubbed.text, "    TRACE_ENTRY()\n");

    // The same function is translated again with its body. The text under key -1 is still in place
    // and is now expected in the stream, next to the one added under key 1.
    body.context.functions[stub].stubbed = false;
    body.context.trace_output = false;
    body.context.functions[stub].inserted_text[1] = "before_return();";
    Translation full = translate(body.context, stub);
    EXPECT_TRUE(full.translated);
    // Both texts come out indented by four spaces and ended by a newline. Only their presence is
    // checked, not their position.
    EXPECT_NE(full.text.find("    // never written: the body is empty\n"), std::string::npos);
    EXPECT_NE(full.text.find("    before_return();\n"), std::string::npos);
}

TEST(FunctionTranslation, BranchesOutOfTheFunctionKeepAnUndefinedLabel) {
    // Neither a branch below the function's start nor one past its end may define its label
    // inside the function: the goto stays unresolved, and generators report it.
    CodeBody body;
    // This f sits at g_vram, 0x80001100, and its six words end at 0x80001118. The targets are 0x10
    // below the start, 0x800010F0, and 0x40 above it, 0x80001140, so one lies on each side.
    body.add_function(
        "f", g_vram,
        {beq(a0, a1, g_vram, g_vram - 0x10), nop, beq(a0, a1, g_vram + 8, g_vram + 0x40), nop, jr(ra), nop});
    Translation result = translate(body.context, 0);
    EXPECT_TRUE(result.translated);
    // Neither goto has a matching label line, and the nop delay slots record nothing between goto
    // and close.
    EXPECT_EQ(joined(result.generator.operations()),
              joined({"start f 0", "branch open Equal None(Rs), None(Rt)", "goto L_800010F0", "branch close",
                      "branch open Equal None(Rs), None(Rt)", "goto L_80001140", "branch close", "return 0", "end"}));
    EXPECT_EQ(result.errors,
              "[Warn] Function f is branching outside of the function (to 0x800010F0)\n"
              "[Warn] Function f is branching outside of the function (to 0x80001140)\n");
}

// One relocated immediate: the kind of relocation, the section it points to, and the text its
// operation must have.
struct RelocCase {
    const char* name;
    bool reference_section_relocatable;
    uint8_t type;
    uint16_t target_section;  // 0: the base section when is_reference, else the own section
    bool is_reference;
    bool tag;
    std::string expected;
    bool remapped = false;  // the context maps the relocation's section to section 3
};

TEST(FunctionTranslation, RelocationsOfImmediates) {
    // An immediate that points into a fixed base section needs no later adjustment, so its
    // operation carries no relocation. One that points into a relocatable section keeps type,
    // section and offset, where type 5 is hi16 and 6 is lo16. The word "reference" is added only
    // when the relocation is a reference and tagging is on. A remapped section shows its new
    // number, 3 in place of 0.
    const std::vector<RelocCase> cases = {
        {"hi16 to a fixed base section is final", false, R_MIPS_HI16, 0, true, true, "unary Lui Rt = ImmU16"},
        {"lo16 to a fixed base section is final", false, R_MIPS_LO16, 0, true, true, add_immediate},
        {"hi16 to a relocatable base section", true, R_MIPS_HI16, 0, true, true,
         "unary Lui Rt = ImmU16 [reloc 5 section 0 offset 0x30 reference]"},
        {"lo16 untagged", true, R_MIPS_LO16, 0, true, false, add_immediate + " [reloc 6 section 0 offset 0x30]"},
        {"lo16 to the own relocatable section", false, R_MIPS_LO16, 0, false, true,
         add_immediate + " [reloc 6 section 0 offset 0x30]"},
        {"a remapped section", true, R_MIPS_HI16, 0, true, true,
         "unary Lui Rt = ImmU16 [reloc 5 section 3 offset 0x30 reference]", true},
    };
    for (const RelocCase& c : cases) {
        CodeBody body;
        // The instruction has to fit the relocation: a hi16 goes on a lui and a lo16 on an addiu.
        uint32_t instruction = c.type == R_MIPS_HI16 ? lui(t0, 0x8000) : addiu(t0, t0, 0x30);
        body.add_function("f", f_vram, {nop, instruction, jr(ra), nop});
        // Becomes base section 0, the one the reference cases point to. Whether it is relocatable
        // decides if their relocation is kept.
        body.context.ref_sections.push_back({0x1000, c.reference_section_relocatable});
        body.add_reloc(1, c.type, c.target_section, 0x30, c.is_reference);
        if (c.remapped) {
            body.context.ref_section_remap[c.target_section] = 3;
        }
        Translation result = translate(body.context, 0, std::nullopt, c.tag);
        ASSERT_TRUE(result.translated) << c.name << "\n" << result.errors;
        // Operation 0 is the start and the nop at word 0 records nothing, so the relocated word 1
        // is operation 1.
        EXPECT_EQ(result.generator.operations().at(1), c.expected) << c.name;
    }
}

TEST(FunctionTranslation, RelocatedCalls) {
    CodeBody body;
    // The jal holds target 0; where the call goes comes from the relocation on word 1 alone.
    body.add_function("f", f_vram, {nop, jal(0), addiu(a0, a0, 1), jr(ra), nop});
    body.context.events.push_back({"first", SECTION_EVENT, 0, true});
    // With two events, a symbol index of 1 has to pick the second, so "trigger event 1" can't come
    // from a fixed 0.
    body.context.events.push_back({"second", SECTION_EVENT, 0, true});
    body.context.imports.push_back({{"imported", SECTION_IMPORT, 0, true}, 0});
    body.context.ref_sections.push_back({0x1000, true});
    body.context.ref_symbols.push_back({"base_function", 0, 0x20, true});

    struct CallCase {
        const char* name;
        uint8_t type;
        uint16_t section;
        // An index into the events or imports for those two sections, but an offset for the base
        // section, where 0x20 is the offset of base_function.
        uint32_t offset_or_symbol;
        std::string call;
    };
    const std::vector<CallCase> cases = {
        {"event", R_MIPS_26, SECTION_EVENT, 1, "trigger event 1"},
        {"import", R_MIPS_26, SECTION_IMPORT, 0, "call reference 65533 0 0x0"},
        {"base function", R_MIPS_26, 0, 0x20, "call reference 0 0 0x20"},
    };
    for (const CallCase& c : cases) {
        // The body is shared by the cases, so the relocation of the previous one has to go before
        // word 1 gets a new one.
        body.context.sections[0].relocs.clear();
        body.add_reloc(1, c.type, c.section, c.offset_or_symbol, true);
        Translation result = translate(body.context, 0);
        ASSERT_TRUE(result.translated) << c.name << "\n" << result.errors;
        // Only the call line differs between the cases. The delay slot is handled as for a plain
        // call, once before it and once behind the goto.
        EXPECT_EQ(joined(result.generator.operations()), joined({"start f 0", add_immediate, c.call, "goto after_0",
                                                                 add_immediate, "label after_0", "return 0", "end"}))
            << c.name;
    }

    body.context.always_lookup_calls = true;
    body.context.sections[0].relocs.clear();
    // Words are stored in big-endian order, so an assembled instruction is byte-swapped before it
    // is put in place. The target is the start of f itself, a function the context knows, yet the
    // call must go by address because lookups are forced.
    body.context.functions[0].words[1] = __builtin_bswap32(jal(f_vram));
    Translation looked_up = translate(body.context, 0);
    ASSERT_TRUE(looked_up.translated) << looked_up.errors;
    // Start and the delay slot's addiu come first, so the call is operation 2.
    EXPECT_EQ(looked_up.generator.operations().at(2), "call address 0x80001000");
    // A forced lookup is silent, unlike the fallback for an ambiguous target, which prints an info
    // line.
    EXPECT_EQ(looked_up.errors, "");
}

TEST(FunctionTranslation, DelaySlotsSeeTheirOwnRelocations) {
    // A relocated addiu in the delay slot of a jal, with and without a relocation on the jal,
    // then a relocated lui: each copy of an instruction carries its own relocation only.
    const std::string relocated_add = add_immediate + " [reloc 6 section 0 offset 0x40]";
    const std::string relocated_lui = "unary Lui Rt = ImmU16 [reloc 5 section 0 offset 0x40]";
    // The two rounds differ only in the call line. The relocations on words 2 and 3 must land on
    // the same operations whether or not the jal before them has one.
    for (bool jal_relocated : {true, false}) {
        CodeBody body;
        body.add_function("f", f_vram, {nop, jal(g_vram), addiu(a0, a0, 0), lui(t0, 0), jr(ra), nop});
        body.add_function("g", g_vram, {jr(ra), nop});
        body.context.imports.push_back({{"imported", SECTION_IMPORT, 0, true}, 0});
        if (jal_relocated) {
            body.add_reloc(1, R_MIPS_26, SECTION_IMPORT, 0, true);
        }
        // Set once on word 2 but expected twice, because both copies of the delay slot must carry
        // it.
        body.add_reloc(2, R_MIPS_LO16, 0, 0x40, false);
        body.add_reloc(3, R_MIPS_HI16, 0, 0x40, false);
        Translation result = translate(body.context, 0);
        ASSERT_TRUE(result.translated) << result.errors;
        EXPECT_EQ(joined(result.generator.operations()),
                  joined({"start f 0", relocated_add, jal_relocated ? "call reference 65533 0 0x0" : "call function 1",
                          "goto after_0", relocated_add, "label after_0", relocated_lui, "return 0", "end"}))
            << (jal_relocated ? "relocated jal" : "plain jal");
    }
}

TEST(FunctionTranslation, AmbiguousCallsGoThroughTheFunctionLookup) {
    // Two fixed sections outside the caller's both hold a function at the target.
    CodeBody body;
    body.add_function("f", f_vram, {jal(0x80005000), nop, jr(ra), nop});
    // The body already has section 0 with the caller, so the two sections appended here get
    // indices 1 and 2, the same numbers the functions store as their section.
    for (uint16_t section_index : {1, 2}) {
        Section& section = body.context.sections.emplace_back();
        section.vram = 0x80005000;
        section.size = 8;
        Function& function = body.context.functions.emplace_back();
        function.vram = 0x80005000;
        function.section_index = section_index;
        // The return is byte-swapped into stored order; a nop is 0 and reads the same either way.
        function.words = {__builtin_bswap32(jr(ra)), 0};
        // Two indices listed under one address are what make the target ambiguous.
        body.context.function_indices_by_vram[0x80005000].push_back(body.context.functions.size() - 1);
    }
    Translation result = translate(body.context, 0);
    ASSERT_TRUE(result.translated) << result.errors;
    EXPECT_EQ(result.generator.operations().at(1), "call address 0x80005000");
    // The fallback is reported as information, and the translation still succeeds.
    EXPECT_EQ(result.errors, "[Info] Ambiguous jal target 0x80005000 in function f, falling back to function lookup\n");
}

TEST(FunctionTranslation, FailedAnalysisFailsTheFunctionBeforeItsBody) {
    CodeBody body;
    // The offset is a signed 16-bit value, so 0xFFFC means -4.
    body.add_function("f", f_vram, {sw(a0, 0xFFFC, sp), jr(ra), nop});
    Translation result = translate(body.context, 0);
    EXPECT_FALSE(result.translated);
    EXPECT_EQ(result.errors, "Negative offset for sw to stack: -4\nFailed to analyze f\n");
    // The function was already started when the analysis failed, so the generator is left with a
    // start and no matching end.
    EXPECT_EQ(joined(result.generator.lines()), joined({"start f 0"}));
}

TEST(FunctionTranslation, FailureResetsTheStreamsErrorState) {
    CodeBody body;
    body.add_function("f", f_vram, {sync_});
    configure_instruction_decoder();
    // Calls translate_function directly, because the translate helper makes its own stream and
    // gives no way to set its state beforehand.
    RecordingGenerator generator;
    StaticFunctionLists lists(1);
    std::ostringstream text;
    text.setstate(std::ios::failbit);  // as a text output that could not be written
    ::testing::internal::CaptureStderr();
    bool translated = translate_function(generator, body.context, 0, text, lists, true);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(translated);
    // The failbit was set before the call, so a good stream here shows that the failure path
    // clears errors it did not cause itself.
    EXPECT_TRUE(text.good());
}

struct FailureCase {
    const char* name;
    std::vector<uint32_t> f;
    // Holds just the line that names the cause; the closing line common to all cases is added in
    // the comparison.
    std::string message;
};

TEST(FunctionTranslation, FailuresNameTheirCause) {
    // There is no g in these bodies, so the cases that need a valid call target call f itself. The
    // j in a delay slot does aim at g_vram, and the expected message is still the one about the
    // slot, not about a target where no function starts.
    const std::vector<FailureCase> cases = {
        {"mfc0 of another register", {mfc0(t0, 13)}, "Unhandled cop0 register in mfc0: 13\n"},
        {"mtc0 of another register", {mtc0(t0, 9)}, "Unhandled cop0 register in mtc0: 9\n"},
        {"cfc1 of another register", {cfc1(t0, 30)}, "Invalid FP control register for cfc1: 30\n"},
        {"ctc1 of another register", {ctc1(t0, 0)}, "Invalid FP control register for ctc1: 0\n"},
        {"jalr linking another register", {jalr(5, t9), nop}, "Invalid return address reg for jalr: f5\n"},
        {"sync", {sync_}, "Unhandled instruction: sync\n"},
        {"a trap", {teq(a0, a1)}, "Unhandled instruction: teq\n"},
        {"a failing delay slot fails its call", {jal(f_vram), sync_}, "Unhandled instruction: sync\n"},
        // A chain of them would nest one delay slot's translation in the next.
        {"a jump in a delay slot", {jr(ra), j(g_vram)}, "Jump or branch in the delay slot at 0x80001004 in f\n"},
        {"a branch in a delay slot",
         {jal(f_vram), beq(a0, a1, at(1), at(0))},
         "Jump or branch in the delay slot at 0x80001004 in f\n"},
        {"jal where no function starts", {jal(0x80001234), nop}, "No function found for jal target: 0x80001234\n"},
        {"j where no function starts", {j(0x80001200), nop}, "Unhandled branch in f at 0x80001000 to 0x80001200\n"},
    };
    for (const FailureCase& c : cases) {
        CodeBody body;
        body.add_function("f", f_vram, c.f);
        Translation result = translate(body.context, 0);
        EXPECT_FALSE(result.translated) << c.name;
        // The whole of standard error is compared, so a second message from the same failure would
        // show up as well.
        EXPECT_EQ(result.errors, c.message + "Error in recompiling f, clearing output file\n") << c.name;
    }
}

TEST(FunctionTranslation, UnsupportedRelocatedCallsFail) {
    struct Case {
        const char* name;
        uint8_t type;
        uint16_t target_section;
        uint32_t offset_or_symbol;
        // Off only for the two cases about the symbol itself, the addend and the import that does
        // not exist.
        bool skip_addend_check;
        std::string message;
    };
    // The addend case points to offset 0x24 while base_function lies at 0x20, and the difference
    // of 4 is what gets refused. The other cases use relocation types that a jal can't take, or a
    // symbol index beyond the table.
    const std::vector<Case> cases = {
        {"hi16 on a jal", R_MIPS_HI16, SECTION_IMPORT, 0, true, "Unsupported reloc type 5 on jal instruction in f\n"},
        {"an addend", R_MIPS_26, 0, 0x24, false, "Function f uses a MIPS_R_26 addend, which is not supported yet\n"},
        // The addend check reads the symbol only where its table has it.
        {"an import the context lacks", R_MIPS_26, SECTION_IMPORT, 5, false,
         "Function f calls reference symbol 5 of section 65533, which does not exist\n"},
        // Base section 1 is no section of the context's own: the call must not look for a function there.
        {"a word relocation to the base program", R_MIPS_32, 1, 0x20, true,
         "Unsupported reloc type 2 on jal instruction in f\n"},
        {"a word relocation to an event", R_MIPS_32, SECTION_EVENT, 0, true,
         "Unsupported reloc type 2 on jal instruction in f\n"},
    };
    for (const Case& c : cases) {
        CodeBody body;
        body.add_function("f", f_vram, {jal(0), nop});
        // The only import, so index 0 exists and index 5 does not.
        body.context.imports.push_back({{"imported", SECTION_IMPORT, 0, true}, 0});
        body.context.events.push_back({"happened", SECTION_EVENT, 0, true});
        body.context.ref_sections.push_back({0x1000, true});
        // Makes section 1 exist in the base program, while the body itself has only section 0. A
        // relocation to section 1 is therefore valid as a reference but means nothing as an own
        // section.
        body.context.ref_sections.push_back({0x2000, true});
        body.context.ref_symbols.push_back({"base_function", 0, 0x20, true});
        body.context.skip_jal_addend_check = c.skip_addend_check;
        body.add_reloc(0, c.type, c.target_section, c.offset_or_symbol, true);
        Translation result = translate(body.context, 0);
        EXPECT_FALSE(result.translated) << c.name;
        EXPECT_EQ(result.errors, c.message + "Error in recompiling f, clearing output file\n") << c.name;
    }
}

TEST(FunctionTranslation, CallsIntoTheSectionWhereNoFunctionStarts) {
    CodeBody body;
    // The target is word 3 of f, 0x8000100C: inside the function's own section, but not at the
    // start of any function.
    body.add_function("f", f_vram, {jal(at(3)), nop, jr(ra), addiu(v0, zero, 1)});

    Translation listed = translate(body.context, 0);
    ASSERT_TRUE(listed.translated) << listed.errors;
    // The made-up name joins the section index and the target address, so each such target gets a
    // distinct name.
    EXPECT_EQ(listed.generator.operations().at(1), "call named static_0_8000100C");
    ASSERT_EQ(listed.static_functions.size(), 1u);
    // The address is also added to the list of section 0.
    EXPECT_EQ(listed.static_functions[0], std::vector<uint32_t>{at(3)});

    // The live path passes no lists: the call fails cleanly instead of writing past the sequence.
    Translation unlisted = translate(body.context, 0, StaticFunctionLists{});
    EXPECT_FALSE(unlisted.translated);
    EXPECT_EQ(unlisted.errors,
              "No list of static functions for section 0 in f (jal target 0x8000100C)\n"
              "Error in recompiling f, clearing output file\n");
    // The failed call must not have added a list for the section either.
    EXPECT_TRUE(unlisted.static_functions.empty());
}

}  // namespace

}  // namespace function_translation_test
