// The SPIR-V specializer: patching, folding of branches and switches, removal of dead blocks and
// results, phi rewriting, its refusals, validity of everything it produces, and runs from
// several threads at once.
#include <gtest/gtest.h>
#include <spirv/unified1/spirv.hpp>

#include <bit>
#include <climits>
#include <thread>

#include "spirv_test_modules.h"
#include "ulvo/spirv_optimizer.h"
#include "ulvo/spirv_shader.h"

namespace spirv_optimizer_test {

namespace {

using spirv_test::Words;
using Ulvo::SpirvSpecConstant;

// SPIR-V packs an instruction's length, this first word included, into the high 16 bits and its
// opcode into the low 16. OpBranch is opcode 249 and two words long, so firstWord(spv::OpBranch,
// 2) gives 0x000200F9.
uint32_t firstWord(uint32_t opcode, uint32_t wordCount) {
    return (wordCount << 16) | opcode;
}

// What one run returned, wrote and printed. messages holds everything that reached stderr during
// the run, so tests can demand an exact line, or silence.
struct Specialized {
    bool succeeded = false;
    Words output;
    std::string messages;
};

// A test module parsed once; the words stay where the parsed module points.
class ParsedModule {
public:
    // Takes a module name and hands parse() a size in bytes, not words. A failed parse is only
    // recorded, because a constructor cannot use ASSERT_TRUE; each test therefore asserts parsed()
    // before it relies on the shader.
    explicit ParsedModule(const std::string& name) : words_(spirv_test::loadModule(name)) {
        parsed_ = shader_.parse(words_.data(), words_.size() * sizeof(uint32_t));
    }
    // A copied shader_ would still point at the words of the object it was copied from, so copying
    // is ruled out.
    ParsedModule(const ParsedModule&) = delete;
    ParsedModule& operator=(const ParsedModule&) = delete;

    bool parsed() const {
        return parsed_;
    }
    const Words& words() const {
        return words_;
    }
    const Ulvo::SpirvShader& shader() const {
        return shader_;
    }
    // Looks the name up in the input words, even when the id is then searched for in an output.
    // This works because the specializer keeps ids as they are, and it is necessary because
    // optimised output carries no OpName.
    uint32_t id(std::string_view name) const {
        return spirv_test::idNamed(words_, name);
    }

    // Runs the specializer with stderr captured around that single call. GoogleTest's capture is
    // process-wide and cannot be nested, so this method must not be called from several threads at
    // once; the threaded test calls run() directly instead.
    Specialized specialize(const std::vector<SpirvSpecConstant>& constants, bool optimize = true) const {
        Specialized result;
        testing::internal::CaptureStderr();
        result.succeeded = Ulvo::SpirvOptimizer::run(shader_, constants.data(), static_cast<uint32_t>(constants.size()),
                                                     result.output, optimize);
        result.messages = testing::internal::GetCapturedStderr();
        return result;
    }

private:
    // Declared before shader_, so it is filled first and destroyed last: the words outlive the
    // shader that points into them.
    Words words_;
    Ulvo::SpirvShader shader_;
    bool parsed_ = false;
};

// Labels are result ids just like values, so the tests use this for whole blocks as well as for
// constants and expressions.
bool defines(const Words& module, uint32_t id) {
    return spirv_test::definitionOf(module, id).has_value();
}

// Word 1 of an OpDecorate is its target. Only OpDecorate is searched, not member decorations.
bool decorates(const Words& module, uint32_t id) {
    for (const spirv_test::Instruction& decoration : spirv_test::withOpcode(module, spv::OpDecorate)) {
        if (decoration.words[1] == id) {
            return true;
        }
    }
    return false;
}

// Gives an empty list when the id has no definition, so a caller that asserts the size first fails
// cleanly instead of indexing past the end.
Words definitionWords(const Words& module, uint32_t id) {
    const auto definition = spirv_test::definitionOf(module, id);
    return definition ? definition->words : Words{};
}

TEST(SpirvOptimizer, WithoutOptimisationOnlyTheConstantsAndTheirDecorationsChange) {
    ParsedModule module("branches");
    ASSERT_TRUE(module.parsed());
    const Specialized run = module.specialize({{0, {1}}, {1, {2}}}, false);
    ASSERT_TRUE(run.succeeded) << run.messages;
    EXPECT_EQ(run.messages, "");

    // Expected: the module with mode and select turned into OpConstant 1 and 2, without their
    // SpecId decorations; names, sources, other decorations and phis as they were.
    Words expected(module.words().begin(), module.words().begin() + 5);
    // Spec ids 0 and 1 belong to mode and select. The module's other spec constants get no value
    // in this run, so they must stay OpSpecConstant and keep their SpecId.
    const std::pair<uint32_t, uint32_t> patched[] = {{module.id("mode"), 1}, {module.id("select"), 2}};
    // Each instruction is taken by value, so the edits below build the expected words without
    // touching the parsed module.
    for (spirv_test::Instruction instruction : spirv_test::instructionsOf(module.words())) {
        // The decoration kind is tested before word 3 is read: a SpecId always has a literal
        // there, while a decoration without operands ends at word 2.
        const bool patchedDecoration = instruction.opcode == spv::OpDecorate &&
                                       instruction.words[2] == spv::DecorationSpecId && instruction.words[3] <= 1;
        if (patchedDecoration) {
            continue;
        }
        for (const auto& [id, value] : patched) {
            // An OpSpecConstant is laid out as first word, type, result id, value. For a 32-bit
            // constant only the opcode and the value change; type, id and the length of four words
            // stay.
            if (instruction.opcode == spv::OpSpecConstant && instruction.words[2] == id) {
                instruction.words[0] = firstWord(spv::OpConstant, 4);
                instruction.words[3] = value;
            }
        }
        expected.insert(expected.end(), instruction.words.begin(), instruction.words.end());
    }
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(spirv_test::validationErrors(run.output), "");
}

// The unknown ids stand both before and after the declared one, so meeting one must not end the
// patching. One of them carries three values, which shows that the value count is not held against
// an id the module doesn't declare.
TEST(SpirvOptimizer, UndeclaredSpecIdsAreIgnored) {
    ParsedModule module("branches");
    ASSERT_TRUE(module.parsed());
    const Specialized declaredOnly = module.specialize({{0, {1}}});
    const Specialized withUndeclared = module.specialize({{9, {7}}, {0, {1}}, {0x7FFFFFFF, {1, 2, 3}}});
    ASSERT_TRUE(declaredOnly.succeeded) << declaredOnly.messages;
    ASSERT_TRUE(withUndeclared.succeeded) << withUndeclared.messages;
    EXPECT_EQ(withUndeclared.output, declaredOnly.output);
}

// One row of the refusal table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores; message is the entire expected stderr text, newline
// included.
struct RefusedConstants {
    const char* name;
    std::vector<SpirvSpecConstant> constants;
    const char* message;
};

// Lets GoogleTest print a failing parameter by its name instead of dumping its bytes. It is found
// through the parameter's namespace, so it has to stay beside the struct.
std::ostream& operator<<(std::ostream& out, const RefusedConstants& refused) {
    return out << refused.name;
}

class SpirvOptimizerRefusal : public testing::TestWithParam<RefusedConstants> {};

// Refusal must not depend on the optimize flag, so both settings are run and must print the same
// text. Comparing the whole text also catches a second line.
TEST_P(SpirvOptimizerRefusal, FailsWithItsOneLine) {
    ParsedModule module("branches");
    ASSERT_TRUE(module.parsed());
    for (bool optimize : {false, true}) {
        const Specialized run = module.specialize(GetParam().constants, optimize);
        EXPECT_FALSE(run.succeeded);
        EXPECT_EQ(run.messages, GetParam().message);
    }
}

// The value count is in 32-bit words: spec id 0 takes one and the 64-bit spec id 2 takes two. In
// OneValueFor64Bits the entry for spec id 1 is correct, so the message has to name 2. For
// SameSpecIdTwice, opcode 43 is OpConstant: the first entry has already turned the spec constant
// into a plain one, and the second entry finds nothing left to patch.
INSTANTIATE_TEST_SUITE_P(
    Messages, SpirvOptimizerRefusal,
    testing::Values(
        RefusedConstants{"TwoValuesFor32Bits",
                         {{0, {1, 2}}},
                         "Optimization error. Value count for specialization constant 0 differs from the expected "
                         "size.\n"},
        RefusedConstants{"OneValueFor64Bits",
                         {{1, {2}}, {2, {5}}},
                         "Optimization error. Value count for specialization constant 2 differs from the expected "
                         "size.\n"},
        RefusedConstants{"NoValue",
                         {{3, {}}},
                         "Optimization error. Value count for specialization constant 3 differs from the expected "
                         "size.\n"},
        RefusedConstants{"SameSpecIdTwice", {{0, {1}}, {0, {2}}}, "Optimization error. Can't patch opCode 43.\n"}),
    [](const testing::TestParamInfo<RefusedConstants>& info) {
        return std::string(info.param.name);
    });

TEST(SpirvOptimizer, BranchOnAPatchedConstantKeepsOnlyTheTakenSide) {
    ParsedModule module("branches");
    ASSERT_TRUE(module.parsed());
    const Specialized run = module.specialize({{0, {1}}});  // mode 1: the then side
    ASSERT_TRUE(run.succeeded) << run.messages;
    const Words& out = run.output;

    // The conditional branch and its OpSelectionMerge became one OpBranch to the taken label.
    EXPECT_FALSE(spirv_test::branchesOn(out, module.id("mode_is_one")));
    // Other selections may keep their merges, such as that of the switch on select, which gets no
    // value here. Hence only the merge naming this selection's block is ruled out, not every
    // OpSelectionMerge.
    for (const spirv_test::Instruction& merge : spirv_test::withOpcode(out, spv::OpSelectionMerge)) {
        EXPECT_NE(merge.words[1], module.id("merge"));
    }
    const Words toThen = {firstWord(spv::OpBranch, 2), module.id("then")};
    // Many blocks can end in an OpBranch, so it is enough that one of them matches both words.
    bool branchesToThen = false;
    for (const spirv_test::Instruction& branch : spirv_test::withOpcode(out, spv::OpBranch)) {
        branchesToThen = branchesToThen || branch.words == toThen;
    }
    EXPECT_TRUE(branchesToThen);

    // The else side with its nested selection and merge block went, with what only it used and
    // the decoration of its result; the merge block stays (the then side still reaches it).
    for (const char* gone : {"else", "else_value", "inner_then", "inner_merge", "int_42"}) {
        EXPECT_FALSE(defines(out, module.id(gone))) << gone;
    }
    EXPECT_FALSE(decorates(out, module.id("else_value")));
    for (const char* kept : {"then", "then_value", "merge", "mode", "int_1"}) {
        EXPECT_TRUE(defines(out, module.id(kept))) << kept;
    }

    // The phi lost the else pair and resolved to mode + 1 = 2, so the branch on "picked == 3"
    // folded too and its block went with the constant only that block stored.
    EXPECT_EQ(definitionWords(out, module.id("picked")),
              (Words{firstWord(spv::OpPhi, 5), definitionWords(out, module.id("then_value"))[1], module.id("picked"),
                     module.id("then_value"), module.id("then")}));
    EXPECT_FALSE(spirv_test::branchesOn(out, module.id("picked_is_3")));
    for (const char* gone : {"three", "zero_color", "float_0"}) {
        EXPECT_FALSE(defines(out, module.id(gone))) << gone;
    }
    // The false side of the folded branch still leads here, so this block must outlive the one
    // that was skipped.
    EXPECT_TRUE(defines(out, module.id("three_merge")));

    // Optimising strips debug instructions, whereas the run without optimisation above keeps them.
    EXPECT_TRUE(spirv_test::withOpcode(out, spv::OpName).empty());
    EXPECT_TRUE(spirv_test::withOpcode(out, spv::OpSource).empty());
    EXPECT_EQ(spirv_test::validationErrors(out), "");
}

// The mirror of the previous test, with a side that contains a nested selection. That side leaves
// through inner_merge and not through else, and a phi must name the block control actually arrives
// from, so the surviving pair is (else_value, inner_merge).
TEST(SpirvOptimizer, BranchToTheOtherSideKeepsThePhiOfThatSideVariable) {
    ParsedModule module("branches");
    ASSERT_TRUE(module.parsed());
    const Specialized run = module.specialize({{0, {2}}});  // mode 2: the else side
    ASSERT_TRUE(run.succeeded) << run.messages;
    const Words& out = run.output;
    for (const char* gone : {"then", "then_value"}) {
        EXPECT_FALSE(defines(out, module.id(gone))) << gone;
    }
    for (const char* kept : {"else", "else_value", "inner_then", "inner_merge", "merge", "int_42"}) {
        EXPECT_TRUE(defines(out, module.id(kept))) << kept;
    }
    EXPECT_TRUE(decorates(out, module.id("else_value")));
    const Words picked = definitionWords(out, module.id("picked"));
    // An OpPhi has three words before its pairs (first word, type, result) and two per pair, so
    // five words mean exactly one pair is left. The assertion also guards the indexing below.
    ASSERT_EQ(picked.size(), 5u);
    EXPECT_EQ(picked[3], module.id("else_value"));
    EXPECT_EQ(picked[4], module.id("inner_merge"));
    // else_value comes from an input: the phi and the branch on it stay variable.
    EXPECT_TRUE(spirv_test::branchesOn(out, module.id("picked_is_3")));
    EXPECT_TRUE(defines(out, module.id("three")));
    EXPECT_EQ(spirv_test::validationErrors(out), "");
}

// A value for select, the label it must lead to, and the labels that must disappear with their
// blocks.
struct SwitchCase {
    uint32_t select;
    const char* target;
    std::vector<const char*> gone;
};

// One parsed module serves all three rows, so a run that altered the shared shader would show up
// in the rows after it.
TEST(SpirvOptimizer, SwitchOnAConstantKeepsOnlyItsTarget) {
    ParsedModule module("branches");
    ASSERT_TRUE(module.parsed());
    const SwitchCase cases[] = {
        {1, "case1", {"case2", "default"}},
        {2, "case2", {"case1", "default"}},
        {7, "default", {"case1", "case2"}},  // no case matches
    };
    for (const SwitchCase& switchCase : cases) {
        SCOPED_TRACE(switchCase.select);
        const Specialized run = module.specialize({{1, {switchCase.select}}});
        ASSERT_TRUE(run.succeeded) << run.messages;
        const Words& out = run.output;
        const auto switches = spirv_test::withOpcode(out, spv::OpSwitch);
        ASSERT_EQ(switches.size(), 1u);
        // A folded switch remains an OpSwitch, cut down to three words: a selector and a default
        // label, with no literal and label pairs. Its selector becomes defaultSwitchOpConstantInt,
        // a constant the module already holds, so whatever its value, control goes to the chosen
        // target.
        EXPECT_EQ(switches[0].words, (Words{firstWord(spv::OpSwitch, 3), module.shader().defaultSwitchOpConstantInt,
                                            module.id(switchCase.target)}));
        EXPECT_EQ(module.shader().defaultSwitchOpConstantInt, module.id("int_1"));
        for (const char* gone : switchCase.gone) {
            EXPECT_FALSE(defines(out, module.id(gone))) << gone;
        }
        // The OpSelectionMerge of a switch stays.
        bool mergeKept = false;
        // SPIR-V wants an OpSelectionMerge directly before an OpBranchConditional or OpSwitch.
        // Since the switch survives in its short form, its merge can stay in front of it; a
        // conditional branch turned into a plain OpBranch has to lose its merge.
        for (const spirv_test::Instruction& merge : spirv_test::withOpcode(out, spv::OpSelectionMerge)) {
            mergeKept = mergeKept || merge.words[1] == module.id("switch_merge");
        }
        EXPECT_TRUE(mergeKept);
        const Words channel = definitionWords(out, module.id("channel"));
        ASSERT_EQ(channel.size(), 5u);
        // Word 4 is the parent of the phi's only pair: the case block that was kept.
        EXPECT_EQ(channel[4], module.id(switchCase.target));
        EXPECT_EQ(spirv_test::validationErrors(out), "");
    }
}

// Values are passed as raw words: two for the 64-bit wide, and the bit pattern 0x3F800000 for the
// float 1.0. Both constants are still patched; what must not happen is folding the comparisons
// that use them.
TEST(SpirvOptimizer, WideIntegerAndFloatConstantsAreNeverFolded) {
    ParsedModule module("branches");
    ASSERT_TRUE(module.parsed());
    // wide == 0 and scale == 1.0 hold, but neither comparison may fold.
    const Specialized run = module.specialize({{2, {0, 0}}, {3, {std::bit_cast<uint32_t>(1.0f)}}});
    ASSERT_TRUE(run.succeeded) << run.messages;
    EXPECT_TRUE(spirv_test::branchesOn(run.output, module.id("wide_is_zero")));
    EXPECT_TRUE(spirv_test::branchesOn(run.output, module.id("scale_is_one")));
    const Words wide = definitionWords(run.output, module.id("wide"));
    ASSERT_EQ(wide.size(), 5u);
    // A 64-bit constant has five words (first word, type, id and two value words), so patching
    // must keep that length rather than assume four.
    EXPECT_EQ(wide[0], firstWord(spv::OpConstant, 5));
    EXPECT_FALSE(decorates(run.output, module.id("wide")));
    EXPECT_EQ(spirv_test::validationErrors(run.output), "");
}

// The flags say whether the branches on signed_is_2 and unsigned_is_2 must disappear, not which
// side they take. Both interpretations get the same 32 bits, and of the rows below only INT_MIN /
// -1 tells them apart.
struct Division {
    int32_t numerator;
    int32_t denominator;
    bool signedFolds;
    bool unsignedFolds;
};

// A zero divisor has no defined quotient, and INT_MIN / -1 would be 2147483648, one more than
// int32_t can hold. Computing either on the host could trap, so the specializer has to leave these
// to run time. Other quotients fold even when they aren't 2: 7 / -2 is -3 signed, and 7 /
// 0xFFFFFFFE is 0 unsigned.
TEST(SpirvOptimizer, DivisionsFoldWithoutTrappingAndStayVariableWhenUndefined) {
    ParsedModule module("division");
    ASSERT_TRUE(module.parsed());
    const Division divisions[] = {
        {6, 3, true, true},   {5, 0, false, false},
        {0, 0, false, false}, {INT_MIN, -1, false, true},  // unsigned: 0x80000000 / 0xFFFFFFFF = 0
        {7, -2, true, true},  {-6, 3, true, true},
    };
    for (const Division& division : divisions) {
        SCOPED_TRACE(std::to_string(division.numerator) + " / " + std::to_string(division.denominator));
        // The casts keep the bit pattern, so -1 reaches the module as 0xFFFFFFFF.
        const Specialized run = module.specialize(
            {{0, {static_cast<uint32_t>(division.numerator)}}, {1, {static_cast<uint32_t>(division.denominator)}}});
        ASSERT_TRUE(run.succeeded) << run.messages;
        // The expectation is negated because a branch that folded is no longer there to be found.
        EXPECT_EQ(spirv_test::branchesOn(run.output, module.id("signed_is_2")), !division.signedFolds);
        EXPECT_EQ(spirv_test::branchesOn(run.output, module.id("unsigned_is_2")), !division.unsignedFolds);
        EXPECT_EQ(spirv_test::validationErrors(run.output), "");
    }
}

// A loop's OpLoopMerge whose merge id has 247 in its low 16 bits sits three words before the
// header's OpBranchConditional; it is not an OpSelectionMerge and must be left whole.
TEST(SpirvOptimizer, LoopMergeNamingAnIdEndingIn247StaysWhole) {
    ParsedModule module("loop_merge_ids");
    ASSERT_TRUE(module.parsed());
    const auto loopMerges = spirv_test::withOpcode(module.words(), spv::OpLoopMerge);
    // These assertions pin what the test depends on. 247 is the opcode of OpSelectionMerge, so if
    // the module were rebuilt with other ids the test would stop here rather than pass without
    // testing anything.
    ASSERT_EQ(loopMerges.size(), 2u);
    ASSERT_EQ(loopMerges[0].words[1], 247u);
    ASSERT_EQ(loopMerges[1].words[1] & 0xFFFF, 247u);

    const Specialized run = module.specialize({{0, {1}}});
    ASSERT_TRUE(run.succeeded) << run.messages;
    const auto kept = spirv_test::withOpcode(run.output, spv::OpLoopMerge);
    ASSERT_EQ(kept.size(), 2u);
    // The whole instruction is compared, so damage to its merge id, continue target or control
    // word would show.
    EXPECT_EQ(kept[0].words, loopMerges[0].words);
    EXPECT_EQ(kept[1].words, loopMerges[1].words);
    EXPECT_FALSE(spirv_test::branchesOn(run.output, module.id("enabled")));
    for (const char* kept : {"body", "continue", "body2", "continue2"}) {
        EXPECT_TRUE(defines(run.output, module.id(kept))) << kept;
    }
    EXPECT_EQ(spirv_test::validationErrors(run.output), "");
}

// The switch replacement's only user sits in a block removed before the switch is folded.
TEST(SpirvOptimizer, SwitchReplacementStaysDefinedWhenItsOwnUsersGo) {
    ParsedModule module("switch_replacement");
    ASSERT_TRUE(module.parsed());
    const uint32_t replacement = module.id("int_7");
    // Makes sure int_7 really is the constant the folded switch will take as its selector; with
    // another one the test would prove nothing.
    ASSERT_EQ(module.shader().defaultSwitchOpConstantInt, replacement);

    // Spec id 0 set to 0 removes the then block, and with it the last use of int_7. Spec id 1 set
    // to 0 then folds the switch to its default, which needs int_7 again, so the constant must not
    // be dropped for having no users.
    const Specialized run = module.specialize({{0, {0}}, {1, {0}}});
    ASSERT_TRUE(run.succeeded) << run.messages;
    EXPECT_FALSE(defines(run.output, module.id("then")));
    const auto switches = spirv_test::withOpcode(run.output, spv::OpSwitch);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].words, (Words{firstWord(spv::OpSwitch, 3), replacement, module.id("default")}));
    EXPECT_TRUE(defines(run.output, replacement));
    EXPECT_EQ(spirv_test::validationErrors(run.output), "");
}

// One row of the validator test. Spec constants not listed keep their defaults, and optimize is on
// unless a row says otherwise.
struct Specialization {
    const char* module;
    std::vector<SpirvSpecConstant> constants;
    bool optimize = true;
};

// The four arguments go to spec ids 0 to 3 in this order. The signed alphaCompare is passed as its
// bit pattern.
std::vector<SpirvSpecConstant> combinerConstants(uint32_t a, uint32_t b, int32_t alphaCompare, uint32_t flags) {
    return {{0, {a}}, {1, {b}}, {2, {static_cast<uint32_t>(alphaCompare)}}, {3, {flags}}};
}

// The rows mix no constants, some and all of them, with and without optimisation, across every
// module these tests load. Unlike the other tests this one ignores what was folded and asks only
// whether the result is valid SPIR-V.
TEST(SpirvOptimizer, EveryOutputPassesTheValidator) {
    const Specialization specializations[] = {
        {"branches", {}},
        {"branches", {{0, {0}}, {1, {0}}, {2, {1, 0}}, {3, {0}}}},
        {"branches", {{0, {1}}, {1, {1}}}},
        {"branches", {{0, {2}}, {1, {2}}, {3, {std::bit_cast<uint32_t>(0.5f)}}}},
        {"branches", {{0, {1}}, {1, {5}}}, false},
        {"combiner", combinerConstants(0, 0, 0, 0)},
        {"combiner", combinerConstants(1, 2, 1, 1)},
        {"combiner", combinerConstants(2, 3, 2, 2)},
        {"combiner", combinerConstants(3, 1, 0, 3)},
        {"combiner", combinerConstants(4, 4, 1, 0)},
        {"combiner", combinerConstants(0, 1, 2, 3), false},
        {"combiner", {{3, {1}}}},
        {"division", {{0, {9}}, {1, {3}}}},
        {"level_order", {}},
        {"loop_merge_ids", {{0, {0}}}},
        {"loop_merge_ids", {{0, {1}}}},
        {"switch_replacement", {{0, {1}}, {1, {99}}}},
        {"switch_replacement", {{0, {0}}, {1, {99}}}},
    };
    for (const Specialization& specialization : specializations) {
        ParsedModule module(specialization.module);
        ASSERT_TRUE(module.parsed()) << specialization.module;
        const Specialized run = module.specialize(specialization.constants, specialization.optimize);
        ASSERT_TRUE(run.succeeded) << specialization.module << ": " << run.messages;
        EXPECT_EQ(spirv_test::validationErrors(run.output), "") << specialization.module;
    }
}

TEST(SpirvOptimizer, OptimisationShrinksTheCombinerByWhatItsModesExclude) {
    ParsedModule module("combiner");
    ASSERT_TRUE(module.parsed());
    // The baseline is optimised too, just without constants. Both outputs have then lost their
    // debug instructions, so the difference in size comes from folding.
    const Specialized generic = module.specialize({}, true);
    const Specialized specialised = module.specialize(combinerConstants(0, 3, 0, 0));  // texture0 * 1
    ASSERT_TRUE(generic.succeeded && specialised.succeeded) << generic.messages << specialised.messages;
    // Both switches, the second texture, the blend and the alpha compare fold away.
    EXPECT_TRUE(spirv_test::withOpcode(specialised.output, spv::OpBranchConditional).empty());
    EXPECT_TRUE(spirv_test::withOpcode(specialised.output, spv::OpKill).empty());
    EXPECT_EQ(spirv_test::withOpcode(specialised.output, spv::OpImageSampleImplicitLod).size(), 1u);
    // Sizes are in words and the comparison is strict: against a generic output of 1000 words, the
    // specialised one may have at most 749.
    EXPECT_LT(specialised.output.size(), generic.output.size() * 3 / 4);
}

// Eight threads specialise one parsed module at once, each with its own sequence of constants,
// and must produce what one thread produces alone; the module itself is never written.
TEST(SpirvOptimizer, EightThreadsSpecialisingOneModuleMatchOneThread) {
    ParsedModule module("combiner");
    ASSERT_TRUE(module.parsed());
    const Words pristine = module.words();

    // Every combination of the loops below: 5 * 3 * 3 * 4 = 180 sets.
    std::vector<std::vector<SpirvSpecConstant>> constantSets;
    for (uint32_t a = 0; a < 5; a++) {
        for (uint32_t b : {0u, 2u, 3u}) {
            for (int32_t alphaCompare = 0; alphaCompare < 3; alphaCompare++) {
                for (uint32_t flags = 0; flags < 4; flags++) {
                    constantSets.push_back(combinerConstants(a, b, alphaCompare, flags));
                }
            }
        }
    }
    // The reference outputs are finished before any thread starts, so the threads only read them.
    std::vector<Words> expected;
    for (const auto& constants : constantSets) {
        std::vector<uint32_t> output;
        ASSERT_TRUE(Ulvo::SpirvOptimizer::run(module.shader(), constants.data(),
                                              static_cast<uint32_t>(constants.size()), output, true));
        expected.push_back(std::move(output));
    }

    constexpr size_t ThreadCount = 8;
    constexpr size_t Rounds = 2;
    // Each thread counts in its own element and the totals are read only after the joins, so no
    // lock is needed.
    std::vector<size_t> mismatches(ThreadCount, 0);
    std::vector<std::thread> threads;
    for (size_t thread = 0; thread < ThreadCount; thread++) {
        // The index is captured by value because the loop goes on changing it. Everything else is
        // captured by reference and must outlive the threads, which the joins below ensure.
        threads.emplace_back([&, thread] {
            // Reused for every run of the thread, so run() must replace what an earlier run left
            // there; leftovers would count as a mismatch.
            std::vector<uint32_t> output;
            for (size_t round = 0; round < Rounds; round++) {
                for (size_t i = 0; i < constantSets.size(); i++) {
                    // Each thread starts elsewhere in the list, so different constants run at once.
                    const size_t set = (i + thread * 23) % constantSets.size();
                    const auto& constants = constantSets[set];
                    const bool succeeded = Ulvo::SpirvOptimizer::run(
                        module.shader(), constants.data(), static_cast<uint32_t>(constants.size()), output, true);
                    if (!succeeded || output != expected[set]) {
                        mismatches[thread]++;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t thread = 0; thread < ThreadCount; thread++) {
        EXPECT_EQ(mismatches[thread], 0u) << "thread " << thread;
    }
    EXPECT_EQ(module.words(), pristine);
}

// No constants are passed, so the null pointer comes with a count of 0 and the refusal can only
// stem from the shader itself.
TEST(SpirvOptimizer, AnUnparsedModuleIsRefused) {
    const Ulvo::SpirvShader empty;
    std::vector<uint32_t> output;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Ulvo::SpirvOptimizer::run(empty, nullptr, 0, output, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Optimization error. The shader was not parsed.\n");
}

}  // namespace

}  // namespace spirv_optimizer_test
