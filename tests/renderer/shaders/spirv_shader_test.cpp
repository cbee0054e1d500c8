// The SPIR-V module parser: its refusals with their messages, the tables it builds and the
// evaluation order.
#include <gtest/gtest.h>
#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <functional>

#include "spirv_test_modules.h"
#include "ulvo/spirv_shader.h"

namespace spirv_shader_test {

namespace {

using spirv_test::Words;
using Ulvo::SpirvShader;

// Keeps the parser's verdict together with the text it printed, so one comparison can show both
// that it refused and that it said the right thing.
struct ParseOutcome {
    bool parsed = false;
    std::string messages;
};

// Stderr is captured only around the parse: capture has to start before the call, and
// GetCapturedStderr both ends it and returns the text. googletest allows one stderr capture at a
// time, so nothing may return between the two calls. `byteSize` is separate from `words` so that a
// test can announce fewer bytes than the vector holds.
ParseOutcome parseCapturing(SpirvShader& shader, const Words& words, size_t byteSize) {
    testing::internal::CaptureStderr();
    ParseOutcome outcome;
    outcome.parsed = shader.parse(words.data(), byteSize);
    outcome.messages = testing::internal::GetCapturedStderr();
    return outcome;
}

ParseOutcome parseCapturing(SpirvShader& shader, const Words& words) {
    return parseCapturing(shader, words, words.size() * sizeof(uint32_t));
}

// One row of the refusal table. `module` is a callable, not a finished vector, so the words are
// built or loaded inside the running test, where a module file that cannot be opened is reported
// against that test.
struct Refusal {
    const char* name;
    std::function<Words()> module;
    size_t byteSize;  // 0: all the words
    const char* message;
};

// googletest uses this to print the parameter of a failing test; without it the output would be a
// dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
    return out << refusal.name;
}

class SpirvParserRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(SpirvParserRefusal, FailsWithItsOneLine) {
    const Refusal& refusal = GetParam();
    const Words module = refusal.module();
    SpirvShader shader;
    // A row's byteSize of 0 is replaced by the full length in bytes, so a row cannot ask for a
    // parse of zero bytes.
    const ParseOutcome outcome =
        parseCapturing(shader, module, refusal.byteSize != 0 ? refusal.byteSize : module.size() * sizeof(uint32_t));
    EXPECT_FALSE(outcome.parsed);
    // The whole captured text is compared, so a second message or a missing newline fails the test
    // as surely as a wrong wording.
    EXPECT_EQ(outcome.messages, refusal.message);
}

// Takes the module by value and changes that copy. `index` is not checked and has to lie inside
// the module.
Words withWord(Words words, size_t index, uint32_t value) {
    words[index] = value;
    return words;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SpirvParserRefusal,
    testing::Values(
        Refusal{"SixteenBytes",
                [] {
                    // The header is 5 words, or 20 bytes; announcing 16 leaves 4 words, one short
                    // of a header, although the vector itself is complete.
                    return spirv_test::header(0x10000, 1);
                },
                16, "Not enough words in SPIR-V.\n"},
        Refusal{"WrongMagic",
                [] {
                    // This is the magic number 0x07230203 with its four bytes reversed, as a
                    // module of the opposite byte order would show it.
                    return withWord(spirv_test::header(0x10000, 1), 0, 0x03022307);
                },
                0, "Invalid SPIR-V Magic Number on header.\n"},
        Refusal{"Version17",
                [] {
                    // 0x10700 encodes version 1.7, the first minor version above the 0x10600 that
                    // the message names as the maximum.
                    return spirv_test::header(0x10700, 1);
                },
                0, "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n"},
        Refusal{"BoundBeyondTheLimit",
                [] {
                    // The message prints the bound in decimal: 0x400000 is 4194304.
                    return spirv_test::header(0x10000, 0x400000);
                },
                0, "SPIR-V Parsing error. Invalid ID bound: 4194304.\n"},
        Refusal{"SpecConstantTrue",
                [] {
                    return spirv_test::loadModule("refused_spec_constant_true");
                },
                0, "OpSpecConstantTrue is not supported yet.\n"},
        Refusal{"SpecConstantOp",
                [] {
                    return spirv_test::loadModule("refused_spec_constant_op");
                },
                0, "OpSpecConstantOp is not supported yet.\n"},
        Refusal{"UnknownOpcode",
                [] {
                    Words module = spirv_test::header(0x10000, 1);
                    // The high half of an instruction's first word is its length in words and the
                    // low half its opcode. A length of 1 fits the module exactly, so the only
                    // thing left to refuse is the opcode 0xFFF0.
                    module.push_back((1u << 16) | 0xFFF0);
                    return module;
                },
                0, "Unknown is not supported yet.\n"},
        Refusal{"SwitchWithoutIntegerConstant",
                [] {
                    return spirv_test::loadModule("refused_switch_without_int_constant");
                },
                0,
                "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
                "automatically is not supported yet.\n"},
        Refusal{"PhiLoop",
                [] {
                    // A phi that takes a value computed later in the loop depends on an
                    // instruction that depends on the phi, so no order can put each after its
                    // operands.
                    return spirv_test::loadModule("refused_phi_loop");
                },
                0,
                "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from "
                "loop operations).\n"}),
    [](const testing::TestParamInfo<Refusal>& info) {
        // The string becomes the suffix of the test's name, so row names have to be unique and
        // made of letters, digits or underscores.
        return std::string(info.param.name);
    });

TEST(SpirvParser, HeaderAloneParsesToAnEmptyModuleUpToVersion16) {
    // Versions 1.0, 1.5 and 1.6; the last is the newest accepted one, which together with the
    // Version17 refusal pins both sides of the limit.
    for (uint32_t version : {0x10000u, 0x10500u, 0x10600u}) {
        const Words module = spirv_test::header(version, 8);
        SpirvShader shader;
        const ParseOutcome outcome = parseCapturing(shader, module);
        ASSERT_TRUE(outcome.parsed) << std::hex << version;
        EXPECT_EQ(outcome.messages, "");
        EXPECT_EQ(shader.wordCount, 5u);
        EXPECT_TRUE(shader.instructions.empty());
        EXPECT_TRUE(shader.instructionOrder.empty());
        // The table has one entry per id below the header's bound, here 8, and an id that no
        // instruction defines holds None.
        EXPECT_EQ(shader.results, std::vector<uint32_t>(8, SpirvShader::None));
        EXPECT_EQ(shader.defaultSwitchOpConstantInt, SpirvShader::None);
    }
}

TEST(SpirvParser, AParseEmptiesWhatTheModuleHeldBefore) {
    const Words branches = spirv_test::loadModule("branches");
    SpirvShader shader;
    // The first parse has to succeed, or the tables checked below might be empty without the
    // second parse having cleared them.
    ASSERT_TRUE(shader.parse(branches.data(), branches.size() * 4));
    const Words empty = spirv_test::header(0x10000, 2);
    ASSERT_TRUE(shader.parse(empty.data(), empty.size() * 4));
    EXPECT_TRUE(shader.instructions.empty());
    EXPECT_TRUE(shader.decorations.empty());
    EXPECT_TRUE(shader.phis.empty());
    EXPECT_TRUE(shader.specializations.empty());
    EXPECT_TRUE(shader.listNodes.empty());
    // The size follows the second header's bound of 2, so the id table is sized anew and keeps no
    // entries from the larger module.
    EXPECT_EQ(shader.results.size(), 2u);
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, SpirvShader::None);
}

// level_order: 0 OpCapability, 1 OpMemoryModel, 2 OpEntryPoint %main, 3 OpExecutionMode %main,
// 4 %void, 5 %fn = OpTypeFunction %void, 6 %main = OpFunction %void %fn, 7 OpLabel, 8 OpReturn,
// 9 OpFunctionEnd. Levels: 5 is 1, 6 is 2, 2 and 3 are 3, the rest 0.
TEST(SpirvParser, OrdersByLevelKeepingModuleOrderWithinALevel) {
    const Words module = spirv_test::loadModule("level_order");
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(module.data(), module.size() * 4));
    ASSERT_EQ(shader.instructions.size(), 10u);
    // Level 0 comes first in module order (0, 1, 4, 7, 8, 9), then 5 at level 1, 6 at level 2, and
    // finally 2 and 3, which both wait for %main.
    EXPECT_EQ(shader.instructionOrder, (std::vector<uint32_t>{0, 1, 4, 7, 8, 9, 5, 6, 2, 3}));
    // In-degrees count the operands that other instructions define: OpFunction (6) uses %void and
    // %fn and gets 2, while the entry point (2) and the execution mode (3) use only %main and get
    // 1. The out-degrees below count the same five edges from the defining side, so both lists add
    // up to 5.
    EXPECT_EQ(shader.instructionInDegrees, (std::vector<uint32_t>{0, 0, 1, 1, 0, 1, 2, 0, 0, 0}));
    EXPECT_EQ(shader.instructionOutDegrees, (std::vector<uint32_t>{0, 0, 0, 0, 2, 1, 2, 0, 0, 0}));
    // OpFunction has its result type in word 1 and its result id in word 2.
    const uint32_t mainId = module[shader.instructions[6].wordIndex + 2];
    EXPECT_EQ(shader.results[mainId], 6u);
}

// Every dependency edge must point forward in the evaluation order, which holds every
// instruction once.
void expectOrderRespectsDependencies(const SpirvShader& shader) {
    // The inverse of instructionOrder: for each instruction, the place where it is evaluated. None
    // marks an instruction not placed yet, which is how the loop below notices a repeat.
    std::vector<uint32_t> position(shader.instructions.size(), SpirvShader::None);
    for (uint32_t i = 0; i < shader.instructionOrder.size(); i++) {
        ASSERT_EQ(position[shader.instructionOrder[i]], SpirvShader::None) << "instruction ordered twice";
        position[shader.instructionOrder[i]] = i;
    }
    // With repeats ruled out above, equal sizes mean that no instruction is left out. The ASSERTs
    // leave only this helper, so the calling test carries on after a failure.
    ASSERT_EQ(shader.instructionOrder.size(), shader.instructions.size());
    size_t edges = 0;
    for (uint32_t from = 0; from < shader.instructions.size(); from++) {
        // The edges of one instruction form a linked list inside listNodes: adjacentListIndex is
        // its head, nextListIndex leads on and None ends it. An edge runs from the defining
        // instruction to one that uses its result.
        for (uint32_t node = shader.instructions[from].adjacentListIndex; node != SpirvShader::None;
             node = shader.listNodes[node].nextListIndex) {
            EXPECT_LT(position[from], position[shader.listNodes[node].instructionIndex]);
            edges++;
        }
    }
    // Each node has to be reached from some instruction's list. A node left unlinked would be an
    // edge that the comparison above had not checked.
    EXPECT_EQ(edges, shader.listNodes.size());
}

TEST(SpirvParser, EvaluationOrderPutsEveryInstructionAfterItsDependencies) {
    for (const char* name : {"branches", "combiner", "loop_merge_ids", "switch_replacement"}) {
        SCOPED_TRACE(name);
        const Words module = spirv_test::loadModule(name);
        SpirvShader shader;
        ASSERT_TRUE(shader.parse(module.data(), module.size() * 4));
        expectOrderRespectsDependencies(shader);
    }
}

TEST(SpirvParser, IndexesSpecIdsDecorationsPhisAndTheSwitchReplacement) {
    const Words module = spirv_test::loadModule("branches");
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(module.data(), module.size() * 4));

    // Maps an instruction index to its opcode, the low 16 bits of the instruction's first word.
    auto opcodeAt = [&](uint32_t index) {
        return module[shader.instructions[index].wordIndex] & 0xFFFF;
    };
    // `word` counts from the instruction's own first word, so word 1 is its first operand.
    auto wordOf = [&](uint32_t index, uint32_t word) {
        return module[shader.instructions[index].wordIndex + word];
    };

    // A name's position here is the SpecId expected on that constant: "mode" is 0 and "scale" is
    // 3.
    const char* specializationNames[] = {"mode", "select", "wide", "scale"};
    ASSERT_EQ(shader.specializations.size(), 4u);
    for (uint32_t specializationId = 0; specializationId < 4; specializationId++) {
        const SpirvShader::Specialization& specialization = shader.specializations[specializationId];
        const uint32_t constantId = spirv_test::idNamed(module, specializationNames[specializationId]);
        EXPECT_EQ(specialization.constantIndex, shader.results[constantId]);
        // OpDecorate has its target id in word 1, the decoration in word 2 and, for SpecId, the
        // number in word 3. The checks make sure that both indexes of an entry speak of the same
        // constant.
        EXPECT_EQ(opcodeAt(specialization.decorationIndex), spv::OpDecorate);
        EXPECT_EQ(wordOf(specialization.decorationIndex, 1), constantId);
        EXPECT_EQ(wordOf(specialization.decorationIndex, 3), specializationId);
    }

    EXPECT_EQ(shader.decorations.size(), 8u);
    // The entries are instruction indexes, so ascending order means module order.
    EXPECT_TRUE(std::is_sorted(shader.decorations.begin(), shader.decorations.end()));
    for (uint32_t index : shader.decorations) {
        EXPECT_EQ(opcodeAt(index), spv::OpDecorate);
    }
    ASSERT_EQ(shader.phis.size(), 2u);
    EXPECT_EQ(shader.phis[0], shader.results[spirv_test::idNamed(module, "picked")]);
    EXPECT_EQ(shader.phis[1], shader.results[spirv_test::idNamed(module, "channel")]);
    // Unlike the phis, which are instruction indexes, this field holds the id of the constant, so
    // it is compared with the id itself and not looked up in results.
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, spirv_test::idNamed(module, "int_1"));
}

TEST(SpirvParser, UndeclaredSpecIdsBelowTheLargestStayEmpty) {
    // SpecIds 0 and 5: entries 1 to 4 exist but name nothing.
    const Words module = spirv_test::loadModule("division");
    Words renumbered = module;
    // The loop reads the original module and writes to the copy, so renumbering does not disturb
    // the instructions being walked.
    for (const spirv_test::Instruction& decoration : spirv_test::withOpcode(module, spv::OpDecorate)) {
        // The kind of decoration has to be tested first: a decoration without a literal has only
        // three words, and words[3] would lie past its end.
        if (decoration.words[2] == spv::DecorationSpecId && decoration.words[3] == 1) {
            const auto at =
                std::search(renumbered.begin(), renumbered.end(), decoration.words.begin(), decoration.words.end());
            // `at` points to the first word of the matching instruction in the copy, so at[3] is
            // its SpecId literal, which changes from 1 to 5.
            at[3] = 5;
        }
    }
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(renumbered.data(), renumbered.size() * 4));
    // The table is indexed by SpecId, so a largest id of 5 takes 6 entries even though only two
    // constants are declared.
    ASSERT_EQ(shader.specializations.size(), 6u);
    EXPECT_NE(shader.specializations[0].constantIndex, SpirvShader::None);
    EXPECT_NE(shader.specializations[5].constantIndex, SpirvShader::None);
    for (uint32_t specializationId = 1; specializationId < 5; specializationId++) {
        EXPECT_EQ(shader.specializations[specializationId].constantIndex, SpirvShader::None);
        EXPECT_EQ(shader.specializations[specializationId].decorationIndex, SpirvShader::None);
    }
}

// The rows whose literals are passed over, and the ends of the opcode ranges.
TEST(SpirvParser, OperandLayoutRows) {
    using Skip = SpirvShader::OperandLayout::Skip;
    constexpr uint32_t All = SpirvShader::OperandLayout::AllIds;
    // An expected layout: ids start at `firstWord` and lie `step` words apart, and `skipAfter` is
    // the number of ids before the literal that is passed over. OpImageSampleImplicitLod has ids
    // in words 3 and 4, the image operands mask in word 5 and ids again after it, hence 3 and 2.
    // OpPhi steps by 2 to take the values in words 3, 5, 7 and leave out the parent blocks between
    // them.
    struct Row {
        uint32_t opcode;
        uint32_t firstWord, idCount, step;
        Skip skipped;
        uint32_t skipAfter;
    };
    const Row rows[] = {
        {spv::OpEntryPoint, 2, All, 1, Skip::String, 1},
        {spv::OpExtInst, 3, All, 1, Skip::Word, 1},
        {spv::OpImageSampleImplicitLod, 3, All, 1, Skip::Word, 2},
        {spv::OpImageDrefGather, 3, All, 1, Skip::Word, 3},
        {spv::OpImageWrite, 1, All, 1, Skip::Word, 3},
        {spv::OpPhi, 3, All, 2, Skip::NoSkip, 0},
        {spv::OpIAdd, 3, 2, 1, Skip::NoSkip, 0},
        {spv::OpSMulExtended, 3, 2, 1, Skip::NoSkip, 0},
        {spv::OpLogicalAnd, 3, 2, 1, Skip::NoSkip, 0},
        {spv::OpLogicalNot, 3, 1, 1, Skip::NoSkip, 0},
        {spv::OpSelect, 3, 3, 1, Skip::NoSkip, 0},
        {spv::OpFUnordGreaterThanEqual, 3, 2, 1, Skip::NoSkip, 0},
        {spv::OpBitwiseAnd, 3, 2, 1, Skip::NoSkip, 0},
        {spv::OpNot, 3, 1, 1, Skip::NoSkip, 0},
        {spv::OpBitFieldInsert, 3, 4, 1, Skip::NoSkip, 0},
        {spv::OpTypeArray, 2, 2, 1, Skip::NoSkip, 0},
        {spv::OpVariable, 4, 1, 1, Skip::NoSkip, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opcode);
        const auto layout = SpirvShader::operandLayout(row.opcode);
        // Fatal, because the checks below dereference the layout.
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->firstWord, row.firstWord);
        EXPECT_EQ(layout->idCount, row.idCount);
        EXPECT_EQ(layout->step, row.step);
        EXPECT_EQ(layout->skipped, row.skipped);
        // skipAfter is compared only for layouts that pass over something; the 0 in the other rows
        // is a filler and no expectation.
        if (row.skipped != Skip::NoSkip) {
            EXPECT_EQ(layout->skipAfter, row.skipAfter);
        }
    }
    // Branches and merges do name labels, and this list pins that no layout reports them. The last
    // entry is the opcode number directly below OpShiftRightLogical, just outside the range that
    // begins there.
    const uint32_t withoutIds[] = {
        spv::OpLabel,     spv::OpBranch,         spv::OpConstant, spv::OpSpecConstant,
        spv::OpLoopMerge, spv::OpSelectionMerge, spv::OpIsNan,    spv::OpShiftRightLogical - 1};
    for (uint32_t opcode : withoutIds) {
        EXPECT_FALSE(SpirvShader::operandLayout(opcode).has_value()) << opcode;
    }
}

// The entry point's name string is passed over: the interface variables after it are operands.
TEST(SpirvParser, EntryPointInterfaceAfterItsNameAddsEdges) {
    const Words module = spirv_test::loadModule("branches");
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(module.data(), module.size() * 4));
    uint32_t entryPointIndex = 0;
    // The scan has no end check and relies on the module having an entry point.
    while ((module[shader.instructions[entryPointIndex].wordIndex] & 0xFFFF) != spv::OpEntryPoint) {
        entryPointIndex++;
    }
    // "main" is the function id in front of the name string and the other two are interface
    // variables behind it, so both sides of the skipped string are covered.
    for (const char* name : {"main", "inValue", "outColor"}) {
        const uint32_t definition = shader.results[spirv_test::idNamed(module, name)];
        bool reachesEntryPoint = false;
        // Walks the users of the definition; the edge may sit anywhere in the list, so one match
        // is enough.
        for (uint32_t node = shader.instructions[definition].adjacentListIndex; node != SpirvShader::None;
             node = shader.listNodes[node].nextListIndex) {
            reachesEntryPoint = reachesEntryPoint || shader.listNodes[node].instructionIndex == entryPointIndex;
        }
        EXPECT_TRUE(reachesEntryPoint) << name;
    }
}

}  // namespace

}  // namespace spirv_shader_test
