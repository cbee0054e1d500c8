// Damaged modules, made deterministically from the test modules: targeted damage the parser must
// refuse with its one line, and random damage it must either refuse with one line or parse.
// Every input sits in a buffer of exactly its words, so AddressSanitizer catches any read past
// them. A damaged module that still parses is specialised too, which must not fault either.
#define SPV_ENABLE_UTILITY_CODE
#include <gtest/gtest.h>
#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <random>

#include "spirv_test_modules.h"
#include "ulvo/spirv_optimizer.h"
#include "ulvo/spirv_shader.h"

namespace spirv_shader_fuzz_replay_test {

namespace {

using spirv_test::Words;
using Ulvo::SpirvShader;

// The position in this list picks the random seed in RandomDamageIsRefusedWithOneLineOrParsed.
// Reordering the names changes the mutants; appending one leaves the earlier mutants as they were.
const char* const SeedModules[] = {"branches",    "combiner",       "division",
                                   "level_order", "loop_merge_ids", "switch_replacement"};

struct Outcome {
    bool parsed = false;
    std::string messages;
};

// The size is passed separately from the words so that a caller can give a byte count that isn't a
// multiple of four.
Outcome parseCapturing(SpirvShader& shader, const Words& words, size_t byteSize) {
    testing::internal::CaptureStderr();
    Outcome outcome;
    outcome.parsed = shader.parse(words.data(), byteSize);
    outcome.messages = testing::internal::GetCapturedStderr();
    return outcome;
}

// Counts newlines, so a last line without one is not counted.
size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// An instruction together with the index of its first word in the module, which is the position
// the parser's messages quote.
struct Located {
    size_t wordIndex;
    spirv_test::Instruction instruction;
};

std::vector<Located> locatedInstructions(const Words& module) {
    std::vector<Located> located;
    // Instructions start after the five header words.
    size_t wordIndex = 5;
    for (spirv_test::Instruction& instruction : spirv_test::instructionsOf(module)) {
        // Read before the move below, which may leave the instruction without its words.
        const size_t count = instruction.words.size();
        located.push_back({wordIndex, std::move(instruction)});
        wordIndex += count;
    }
    return located;
}

// One targeted damage of one instruction, and the line the parser must print for it.
struct Damaged {
    Words module;
    std::string message;
};

// Every damaged module starts from a fresh copy and has one word changed, so the expected message
// can be tied to that single change.
std::vector<Damaged> targetedDamage(const Words& module) {
    // Word 3 of the header is the bound, and valid ids lie below it. The bound itself is therefore
    // the smallest id the parser has to refuse.
    const uint32_t bound = module[3];
    const std::string boundText = std::to_string(bound);
    std::vector<Damaged> damaged;
    for (const Located& located : locatedInstructions(module)) {
        const size_t at = located.wordIndex;
        const uint32_t opcode = located.instruction.opcode;
        const size_t count = located.instruction.words.size();
        const std::string where = std::to_string(at);

        Words zeroCount = module;
        // The bare opcode leaves the high 16 bits, the word count, at 0.
        zeroCount[at] = opcode;
        damaged.push_back(
            {zeroCount, "SPIR-V Parsing error. Instruction at word " + where + " has a word count of 0.\n"});

        Words pastTheEnd = module;
        // Claims one word more than is left. At word 90 of a 100-word module 10 words remain, so
        // the count becomes 11. The count has only 16 bits, so seed modules must stay small enough
        // for it to fit.
        pastTheEnd[at] = (static_cast<uint32_t>(module.size() - at + 1) << 16) | opcode;
        damaged.push_back(
            {pastTheEnd, "SPIR-V Parsing error. Instruction at word " + where + " runs past the end of the module.\n"});

        bool hasResult = false;
        bool hasResultType = false;
        spv::HasResultAndType(static_cast<spv::Op>(opcode), &hasResult, &hasResultType);
        if (hasResult) {
            Words resultId = module;
            // The result id follows the type id if there is one, so it is word 2 with a type and
            // word 1 without.
            resultId[at + (hasResultType ? 2 : 1)] = bound;
            damaged.push_back({resultId, "SPIR-V Parsing error. Invalid Result ID: " + boundText + ".\n"});
        }
        if (hasResultType) {
            Words typeId = module;
            typeId[at + 1] = bound + 7;
            damaged.push_back({typeId, "SPIR-V Parsing error. Invalid Type ID: " + std::to_string(bound + 7) + ".\n"});
        }
        // The parser's own table tells where the id operands begin. Instructions that end before
        // that word have no operand to damage and are skipped.
        const auto layout = SpirvShader::operandLayout(opcode);
        if (layout && layout->firstWord < count) {
            Words operandId = module;
            operandId[at + layout->firstWord] = 0xFFFFFFFF;
            damaged.push_back({operandId, "SPIR-V Parsing error. Invalid Operand ID: 4294967295.\n"});
        }
        if (opcode == spv::OpBranch) {
            Words label = module;
            label[at + 1] = bound;
            damaged.push_back({label, "SPIR-V Parsing error. Invalid Operand ID: " + boundText + ".\n"});
        }
        if (opcode == spv::OpPhi) {
            Words parent = module;
            // An OpPhi holds its first word, type and result, then pairs of value and parent, so
            // word 4 is the first parent label.
            parent[at + 4] = bound;
            damaged.push_back({parent, "SPIR-V Parsing error. Invalid Parent ID: " + boundText + ".\n"});
        }
    }
    return damaged;
}

TEST(SpirvParserFuzzReplay, TargetedDamageIsRefusedWithItsOneLine) {
    size_t cases = 0;
    for (const char* seed : SeedModules) {
        SCOPED_TRACE(seed);
        const Words module = spirv_test::loadModule(seed);
        ASSERT_FALSE(module.empty());
        for (const Damaged& damaged : targetedDamage(module)) {
            SpirvShader shader;
            const Outcome outcome = parseCapturing(shader, damaged.module, damaged.module.size() * 4);
            EXPECT_FALSE(outcome.parsed) << damaged.message;
            EXPECT_EQ(outcome.messages, damaged.message);
            cases++;
        }
    }
    // Guards against a loop that passes because it had hardly anything to check.
    EXPECT_GT(cases, 1000u);
}

// Small deterministic random source (the same sequence with every standard library).
class Damage {
public:
    explicit Damage(uint32_t seed) : random_(seed) {}

    // Makes one to three edits on a copy. An edit may truncate the copy, so the loop stops once a
    // single word or none is left. The bound is read from the intact module, since the copy may no
    // longer reach word 3.
    Words apply(const Words& module) {
        Words damaged = module;
        const uint32_t edits = 1 + below(3);
        for (uint32_t edit = 0; edit < edits && damaged.size() > 1; edit++) {
            const size_t at = below(static_cast<uint32_t>(damaged.size()));
            switch (below(6)) {
                case 0:  // an id-like value: around the bound, or far beyond it
                    damaged[at] = interestingValue(module[3]);
                    break;
                case 1:  // a different word count in what may be an instruction's first word
                    // The new count is 0 to 7, which covers zero, counts that are too short and
                    // counts that swallow the following instructions.
                    damaged[at] = (below(8) << 16) | (damaged[at] & 0xFFFF);
                    break;
                case 2:
                    damaged[at] ^= 1u << below(32);
                    break;
                case 3:
                    damaged.resize(at);
                    break;
                case 4:  // a random opcode, keeping the word count
                    damaged[at] = (damaged[at] & 0xFFFF0000) | below(420);
                    break;
                default:
                    damaged[at] = static_cast<uint32_t>(random_());
                    break;
            }
        }
        return damaged;
    }

private:
    // Uses a plain remainder because the standard fixes the output of std::mt19937 but not that of
    // its distributions. limit must not be 0.
    uint32_t below(uint32_t limit) {
        return static_cast<uint32_t>(random_() % limit);
    }

    uint32_t interestingValue(uint32_t bound) {
        const uint32_t values[] = {0, 1, bound - 1, bound, bound + 1, 0x3FFFFF, 0x400000, 0xFFFF, 0xFFFFFFFF};
        return values[below(std::size(values))];
    }

    std::mt19937 random_;
};

// A damaged module that parses is handed to the specializer: it may refuse it, but must not fault.
void specialize(const SpirvShader& shader, const Words& module) {
    // The value counts suit the branches module, whose spec id 2 is 64 bits wide and takes two
    // words. For a module where they don't fit, a refusal with one line is accepted.
    const Ulvo::SpirvSpecConstant constants[] = {{0, {1}}, {1, {2}}, {2, {0, 0}}, {3, {0x3F800000}}};
    std::vector<uint32_t> output;
    testing::internal::CaptureStderr();
    const bool specialized = Ulvo::SpirvOptimizer::run(shader, constants, std::size(constants), output, true);
    const std::string messages = testing::internal::GetCapturedStderr();
    if (specialized) {
        // The specializer only patches or removes words, so its output can't be longer than its
        // input, and the five header words come through unchanged.
        EXPECT_LE(output.size(), module.size());
        EXPECT_TRUE(std::equal(output.begin(), output.begin() + 5, module.begin()));
    } else {
        EXPECT_EQ(lineCount(messages), 1u) << messages;
    }
}

TEST(SpirvParserFuzzReplay, RandomDamageIsRefusedWithOneLineOrParsed) {
    constexpr uint32_t MutantsPerSeed = 1500;
    size_t parsed = 0;
    size_t refused = 0;
    uint32_t seedNumber = 0;
    for (const char* seed : SeedModules) {
        SCOPED_TRACE(seed);
        const Words module = spirv_test::loadModule(seed);
        ASSERT_FALSE(module.empty());
        // Each seed module gets its own generator, so its mutants don't depend on how many numbers
        // the modules before it used up. Within a module the generator runs on, so a given mutant
        // can only be reached by making those before it.
        Damage damage(0x5EED0000 + seedNumber++);
        for (uint32_t mutant = 0; mutant < MutantsPerSeed; mutant++) {
            // Damage is applied to the intact module each time and does not build up from one
            // mutant to the next.
            const Words damaged = damage.apply(module);
            SpirvShader shader;
            const Outcome outcome = parseCapturing(shader, damaged, damaged.size() * 4);
            if (outcome.parsed) {
                EXPECT_EQ(outcome.messages, "") << "mutant " << mutant;
                specialize(shader, damaged);
                parsed++;
            } else {
                EXPECT_EQ(lineCount(outcome.messages), 1u) << "mutant " << mutant << ": " << outcome.messages;
                EXPECT_EQ(outcome.messages.back(), '\n');
                refused++;
            }
        }
    }
    // Both outcomes are exercised, or the damage is not telling anything.
    EXPECT_GT(parsed, 100u);
    EXPECT_GT(refused, 1000u);
}

// Sizes that aren't a multiple of four are the point here: at 22 bytes the buffer holds five whole
// words while the parser is told 22. A cut between two instructions may still parse, so only
// refusals are checked, for their single line.
TEST(SpirvParserFuzzReplay, InputsCutAtAnyByteAreHandled) {
    const Words module = spirv_test::loadModule("branches");
    for (size_t bytes = 0; bytes < module.size() * 4; bytes++) {
        // A buffer of exactly the whole words the cut keeps.
        const Words cut(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(bytes / 4));
        SpirvShader shader;
        const Outcome outcome = parseCapturing(shader, cut, bytes);
        if (!outcome.parsed) {
            EXPECT_EQ(lineCount(outcome.messages), 1u) << bytes << ": " << outcome.messages;
        }
    }
}

}  // namespace

}  // namespace spirv_shader_fuzz_replay_test
