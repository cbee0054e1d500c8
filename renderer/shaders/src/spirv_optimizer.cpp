/*
 * Specializes a parsed SPIR-V module into an output buffer. The words are copied first, supplied
 * specialization constants are written in, and then, when optimizing, instructions are visited in
 * dependency order so that known 32-bit values fold and conditional branches and switches on them
 * collapse. Folding drops references to blocks; a block that loses its last one is deleted and its
 * operands lose uses, which can delete further results. Deleted words are only marked in place, so
 * the parser's instruction indices and word offsets stay valid until the last step closes the
 * gaps.
 */
#include "ulvo/spirv_optimizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "spirv_shader_opcodes.h"
#include "ulvo/spirv_shader.h"

namespace Ulvo {

namespace {

using namespace SpirvOpcodes;
using State = SpirvResolution::State;

constexpr uint32_t None = SpirvShader::None;
constexpr size_t HeaderWords = 5;

SpirvResolution constant(uint32_t value) {
    return {State::Constant, value};
}
SpirvResolution variable() {
    return {State::Variable, 0};
}

// How many operands `fold` reads for `opcode`; 0 for the opcodes it does not fold.
uint32_t foldedOperandCount(uint32_t opcode) {
    switch (opcode) {
        case spv::OpBitcast:
        case spv::OpLogicalNot:
        case spv::OpNot:
            return 1;
        case spv::OpIAdd:
        case spv::OpISub:
        case spv::OpIMul:
        case spv::OpUDiv:
        case spv::OpSDiv:
            return 2;
        default: {
            // The three ranges rely on the SPIR-V opcode numbers being contiguous. OpLogicalNot
            // and OpSelect lie between the logical and the comparison range, so neither range
            // takes them in.
            const bool logical = opcode >= spv::OpLogicalEqual && opcode <= spv::OpLogicalAnd;
            const bool integerComparison = opcode >= spv::OpIEqual && opcode <= spv::OpSLessThanEqual;
            const bool shiftOrBitwise = opcode >= spv::OpShiftRightLogical && opcode <= spv::OpBitwiseAnd;
            return logical || integerComparison || shiftOrBitwise ? 2 : 0;
        }
    }
}

// The 32-bit result of an integer or boolean operation on constant operands; nothing when the
// operation is not folded (a division by zero and the one overflowing signed division among
// them: those results stay variable).
std::optional<uint32_t> fold(uint32_t opcode, uint32_t a, uint32_t b) {
    // Signed views of the same bits, for the operations where the sign matters: 0xFFFFFFFF is -1
    // here and 4294967295 in the unsigned cases.
    const auto signedA = static_cast<int32_t>(a);
    const auto signedB = static_cast<int32_t>(b);
    switch (opcode) {
        case spv::OpBitcast:
            return a;
        case spv::OpIAdd:
            // Unsigned arithmetic wraps modulo 2^32 and gives the right bits for signed operands
            // too: 0xFFFFFFFF + 2 is 1.
            return a + b;
        case spv::OpISub:
            return a - b;
        case spv::OpIMul:
            return a * b;
        case spv::OpUDiv:
            return b == 0 ? std::nullopt : std::optional<uint32_t>(a / b);
        case spv::OpSDiv:
            // Both cases are undefined behaviour in C++, so they are tested before dividing.
            // INT32_MIN / -1 would be 2147483648, one more than an int32_t can hold.
            if (b == 0 || (signedA == INT32_MIN && signedB == -1)) {
                return std::nullopt;
            }
            return static_cast<uint32_t>(signedA / signedB);
        case spv::OpLogicalEqual:
            // Booleans are compared by truth, not by bits. The bool converts to 1 or 0, the same
            // values evaluateResult gives OpConstantTrue and OpConstantFalse.
            return (a != 0) == (b != 0);
        case spv::OpLogicalNotEqual:
            return (a != 0) != (b != 0);
        case spv::OpLogicalOr:
            return (a != 0) || (b != 0);
        case spv::OpLogicalAnd:
            return (a != 0) && (b != 0);
        case spv::OpLogicalNot:
            return a == 0;
        case spv::OpIEqual:
            return a == b;
        case spv::OpINotEqual:
            return a != b;
        case spv::OpUGreaterThan:
            return a > b;
        case spv::OpUGreaterThanEqual:
            return a >= b;
        case spv::OpULessThan:
            return a < b;
        case spv::OpULessThanEqual:
            return a <= b;
        case spv::OpSGreaterThan:
            return signedA > signedB;
        case spv::OpSGreaterThanEqual:
            return signedA >= signedB;
        case spv::OpSLessThan:
            return signedA < signedB;
        case spv::OpSLessThanEqual:
            return signedA <= signedB;
        case spv::OpShiftRightLogical:
            // A C++ shift by 32 or more is undefined, so the count is reduced first: a count of 33
            // shifts by 1.
            return a >> (b % 32);
        case spv::OpShiftRightArithmetic:
            // Shifting the signed value copies the sign bit: -8 shifted by 1 gives -4, where the
            // logical shift would give 0x7FFFFFFC.
            return static_cast<uint32_t>(signedA >> (b % 32));
        case spv::OpShiftLeftLogical:
            return a << (b % 32);
        case spv::OpBitwiseOr:
            return a | b;
        case spv::OpBitwiseXor:
            return a ^ b;
        case spv::OpBitwiseAnd:
            return a & b;
        case spv::OpNot:
            return ~a;
        default:
            return std::nullopt;
    }
}

}  // namespace

// After a false return, output may hold a partly processed copy of the module, so its contents
// count only when the result is true.
bool SpirvOptimizer::run(const SpirvShader& shader, const SpirvSpecConstant* specConstants, uint32_t specConstantCount,
                         std::vector<uint32_t>& output, bool optimize) {
    // Each thread specialises with its own working state, grown once and reused by its later runs.
    thread_local SpirvOptimizer workingState;
    return workingState.specialize(shader, specConstants, specConstantCount, output, optimize);
}

bool SpirvOptimizer::specialize(const SpirvShader& shader, const SpirvSpecConstant* specConstants,
                                uint32_t specConstantCount, std::vector<uint32_t>& output, bool optimize) {
    // A cleared SpirvShader has a wordCount of 0 and stops here, before output is touched.
    if (shader.wordCount < HeaderWords) {
        std::fprintf(stderr, "Optimization error. The shader was not parsed.\n");
        return false;
    }
    this->optimize = optimize;
    prepare(shader, output);
    // Patching comes before resolve, so that a supplied value is already an OpConstant when it is
    // evaluated and can decide branches. It happens without optimize too.
    if (!patchSpecConstants(specConstants, specConstantCount)) {
        return false;
    }
    if (optimize) {
        if (!resolve()) {
            return false;
        }
        removeDecorationsOfDeletedResults();
    }
    // resolve trims a phi when it reaches it, but a branch folded later in the order may cut off
    // another parent. This pass settles the phis once no more branches will fold.
    for (uint32_t phi : shader.phis) {
        if (!isDeleted(phi) && !patchPhi(phi)) {
            return false;
        }
    }
    pack();
    return true;
}

void SpirvOptimizer::prepare(const SpirvShader& shader, std::vector<uint32_t>& output) {
    // The working state outlives the run, so these two pointers are meaningful only until
    // specialize returns.
    this->shader = &shader;
    this->output = &output;
    output.assign(shader.words, shader.words + shader.wordCount);
    // The in-degree of a label counts how often other instructions name it, so the parser's counts
    // serve as the starting block references.
    blockReferences.assign(shader.instructionInDegrees.begin(), shader.instructionInDegrees.end());
    useCounts.assign(shader.instructionOutDegrees.begin(), shader.instructionOutDegrees.end());
    // Indexed by result id, unlike the two tables above, which are indexed by instruction.
    resolutions.assign(shader.results.size(), SpirvResolution{});
    labelWork.clear();
    releaseWork.clear();
    droppedLabels.clear();
    // A folded switch selects its target with this constant, so it must outlive every release
    // of this run: one use more keeps it defined even when all its own users disappear.
    if (shader.defaultSwitchOpConstantInt != None) {
        useCounts[shader.results[shader.defaultSwitchOpConstantInt]]++;
    }
}

// output keeps its size between prepare and pack, so pointers obtained here stay valid while
// instructions are rewritten.
uint32_t* SpirvOptimizer::instructionWords(uint32_t index) {
    return output->data() + shader->instructions[index].wordIndex;
}

bool SpirvOptimizer::isDeleted(uint32_t index) {
    return instructionWords(index)[0] == DeletedWord;
}

// Overwrites the whole instruction with the marker, operands included. Code that still needs the
// opcode or operands must read them before calling this.
void SpirvOptimizer::deleteInstruction(uint32_t index) {
    uint32_t* words = instructionWords(index);
    // A second deletion has to stop here, because the marker has replaced the word count.
    if (words[0] == DeletedWord) {
        return;
    }
    std::fill_n(words, wordCountOf(words[0]), DeletedWord);
}

bool SpirvOptimizer::patchSpecConstants(const SpirvSpecConstant* specConstants, uint32_t specConstantCount) {
    for (uint32_t i = 0; i < specConstantCount; i++) {
        const SpirvSpecConstant& specConstant = specConstants[i];
        // A SpecId beyond the table, or one in a gap of it, is skipped without an error.
        if (specConstant.specId >= shader->specializations.size()) {
            continue;
        }
        const SpirvShader::Specialization& specialization = shader->specializations[specConstant.specId];
        if (specialization.constantIndex == None) {
            continue;
        }
        uint32_t* constantWords = instructionWords(specialization.constantIndex);
        const uint32_t opcode = opcodeOf(constantWords[0]);
        const uint32_t wordCount = wordCountOf(constantWords[0]);
        // Listing a SpecId twice also fails here, because its first entry has already turned the
        // instruction into an OpConstant.
        if (opcode != spv::OpSpecConstant) {
            std::fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", opcode);
            return false;
        }
        if (wordCount < 4) {
            std::fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
            return false;
        }
        // Words 0 to 2 hold the opcode, type and result id, and the rest is the value: a 4-word
        // constant takes one value word, a 5-word constant takes two.
        if (specConstant.values.size() != wordCount - 3) {
            std::fprintf(stderr,
                         "Optimization error. Value count for specialization constant %u differs from the expected "
                         "size.\n",
                         specConstant.specId);
            return false;
        }
        // Length and result id stay the same, so the users of the constant need no change. The
        // SpecId decoration is deleted below because it may only be applied to a specialization
        // constant.
        constantWords[0] = firstWordOf(spv::OpConstant, wordCount);
        std::copy(specConstant.values.begin(), specConstant.values.end(), constantWords + 3);
        deleteInstruction(specialization.decorationIndex);
    }
    return true;
}

bool SpirvOptimizer::resolve() {
    // The order places an instruction after those it depends on, so a single pass finds the
    // operands solved. Folds along the way may delete instructions still to come, which are then
    // skipped.
    for (uint32_t index : shader->instructionOrder) {
        if (isDeleted(index)) {
            continue;
        }
        const uint32_t opcode = opcodeOf(instructionWords(index)[0]);
        if (resultPresence(opcode).result) {
            // Parents cut off so far must go before the phi is evaluated, since a phi folds only
            // when one pair is left.
            if (opcode == spv::OpPhi && !patchPhi(index)) {
                return false;
            }
            if (!resolveResult(index)) {
                return false;
            }
        } else if (opcode == spv::OpBranchConditional || opcode == spv::OpSwitch) {
            evaluateTerminator(index);
        }
    }
    return true;
}

// One variable operand makes the result variable, with no algebraic shortcuts: x * 0 stays
// variable when x is unknown, and a select needs both of its values known, not just the chosen
// one.
bool SpirvOptimizer::resolveResult(uint32_t index) {
    const uint32_t* words = instructionWords(index);
    const uint32_t opcode = opcodeOf(words[0]);
    const uint32_t resultId = words[resultPresence(opcode).resultType ? 2 : 1];
    bool isVariable = false;
    bool failed = false;
    forEachIdOperand(words, [&](uint32_t id) {
        if (isVariable || failed) {
            return;
        }
        const State operandState = resolutions[id].state;
        // Folding an operand that was not evaluated would use a meaningless value, so the run
        // fails instead. A phi is exempt from this test.
        if (operandState == State::Unsolved && opcode != spv::OpPhi) {
            std::fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n", id);
            failed = true;
        } else if (operandState == State::Variable) {
            isVariable = true;
        }
    });
    if (failed) {
        return false;
    }
    if (isVariable) {
        resolutions[resultId] = variable();
    } else {
        // Instructions without id operands, such as plain constants, arrive here too.
        evaluateResult(index);
    }
    return true;
}

SpirvResolution SpirvOptimizer::evaluateConstant(const uint32_t* instruction) const {
    // Only 32-bit integers are folded: wider integers and floats stay variable.
    const uint32_t* type = output->data() + shader->instructions[shader->results[instruction[1]]].wordIndex;
    // Word 2 of OpTypeInt is the bit width. The length test comes first so that a shorter
    // instruction is not read past its end.
    const bool is32BitInteger = opcodeOf(type[0]) == spv::OpTypeInt && wordCountOf(type[0]) >= 3 && type[2] == 32;
    if (!is32BitInteger || wordCountOf(instruction[0]) < 4) {
        return variable();
    }
    // Word 3 is the single value word of a 32-bit constant. Signedness is not recorded, because
    // fold chooses it by opcode.
    return constant(instruction[3]);
}

void SpirvOptimizer::evaluateResult(uint32_t index) {
    const uint32_t* words = instructionWords(index);
    const uint32_t opcode = opcodeOf(words[0]);
    const uint32_t wordCount = wordCountOf(words[0]);
    const uint32_t resultId = words[resultPresence(opcode).resultType ? 2 : 1];
    // Operand n is the id in word 2 + n; every one read here was resolved as an operand.
    auto operandValue = [&](uint32_t n) {
        return resolutions[words[2 + n]].value;
    };

    // Starting from variable covers opcodes that are not folded: an OpSpecConstant that received
    // no value ends up variable, and branches on it are kept.
    SpirvResolution result = variable();
    switch (opcode) {
        case spv::OpConstantTrue:
            result = constant(1);
            break;
        case spv::OpConstantFalse:
            result = constant(0);
            break;
        case spv::OpConstant:
            result = evaluateConstant(words);
            break;
        case spv::OpPhi:
            // Five words are the three leading ones and a single value and parent pair, so the phi
            // is a plain copy of that value. With two pairs it stays variable, even if both values
            // are equal.
            if (wordCount == 5) {
                result = resolutions[words[3]];
            }
            break;
        case spv::OpSelect:
            if (wordCount >= 6) {
                // Word 3 is the condition, and words 4 and 5 are the ids chosen for true and
                // false.
                result = resolutions[operandValue(1) != 0 ? words[4] : words[5]];
            }
            break;
        default: {
            // Only the operands of a folded opcode are ids its operand layout names.
            const uint32_t operandCount = foldedOperandCount(opcode);
            // Operands start at word 3, so a binary operation needs at least 5 words and a unary
            // one at least 4.
            if (operandCount != 0 && wordCount >= 3 + operandCount) {
                const std::optional<uint32_t> folded =
                    fold(opcode, operandValue(1), operandCount == 2 ? operandValue(2) : 0);
                if (folded) {
                    result = constant(*folded);
                }
            }
            break;
        }
    }
    resolutions[resultId] = result;
}

void SpirvOptimizer::evaluateTerminator(uint32_t index) {
    const uint32_t* words = instructionWords(index);
    const uint32_t opcode = opcodeOf(words[0]);
    const uint32_t wordCount = wordCountOf(words[0]);
    const bool complete = opcode == spv::OpBranchConditional ? wordCount >= 4 : wordCount >= 3;
    if (!complete) {
        return;
    }
    // Read before folding, because the fold overwrites the instruction that holds it.
    const uint32_t conditionId = words[1];
    const SpirvResolution condition = resolutions[conditionId];
    if (condition.state != State::Constant) {
        return;
    }
    if (opcode == spv::OpBranchConditional) {
        foldBranch(index, condition.value);
    } else {
        foldSwitch(index, condition.value);
    }
    // The rewritten terminator no longer uses the condition. If this was its last use, the
    // condition is deleted, along with operands that lose their own last use through it.
    releaseWork.push_back(conditionId);
    releaseResults();
}

void SpirvOptimizer::foldBranch(uint32_t index, uint32_t condition) {
    uint32_t* branch = instructionWords(index);
    uint32_t* branchEnd = branch + wordCountOf(branch[0]);
    // Words 2 and 3 are the labels for true and false. If both name the same block, the parser
    // counted two references, so dropping one below keeps the block alive.
    const uint32_t taken = condition != 0 ? branch[2] : branch[3];
    const uint32_t notTaken = condition != 0 ? branch[3] : branch[2];

    // The OpSelectionMerge of this branch is the instruction just before it, whole and live.
    // It goes too: the OpBranch is written over both.
    uint32_t* rewrite = branch;
    uint32_t mergeLabel = None;
    if (index > 0 && instructionWords(index - 1)[0] == firstWordOf(spv::OpSelectionMerge, 3)) {
        rewrite = instructionWords(index - 1);
        mergeLabel = rewrite[1];
    }
    // With a 3-word merge and a 4-word branch, 7 words become a 2-word OpBranch and 5 deleted
    // words. The OpBranch then sits at the merge's instruction index, and the branch's own index
    // reads as deleted.
    rewrite[0] = firstWordOf(spv::OpBranch, 2);
    rewrite[1] = taken;
    std::fill(rewrite + 2, branchEnd, DeletedWord);

    // The blocks lose their references after the rewrite, so that deleting a block that holds
    // this branch deletes the new OpBranch and not a half-written instruction.
    removeBlockReference(notTaken);
    // The merge block survives while something still names it. In a simple if/else it has 3
    // references, from the merge instruction and from both arms; folding leaves the one from the
    // taken arm.
    if (mergeLabel != None) {
        removeBlockReference(mergeLabel);
    }
}

void SpirvOptimizer::foldSwitch(uint32_t index, uint32_t selector) {
    uint32_t* switchWords = instructionWords(index);
    const uint32_t wordCount = wordCountOf(switchWords[0]);
    uint32_t target = None;
    droppedLabels.clear();
    // Pairs of literal and label start at word 3. The step of 2 fits one-word literals, which is
    // enough because wider integer constants are not folded.
    for (uint32_t word = 3; word + 1 < wordCount; word += 2) {
        const uint32_t label = switchWords[word + 1];
        // With default D and the pairs 1 A and 2 B, a selector of 2 makes B the target and drops A
        // and D. A selector of 5 matches nothing, so D is the target and A and B are dropped.
        if (switchWords[word] == selector) {
            target = label;
        } else {
            droppedLabels.push_back(label);
        }
    }
    if (target == None) {
        target = switchWords[2];
    } else {
        droppedLabels.push_back(switchWords[2]);
    }

    // The instruction remains an OpSwitch with just a default target, so a merge instruction in
    // front of it still has its switch. The selector value no longer matters, which is why another
    // integer constant can take its place.
    switchWords[0] = firstWordOf(spv::OpSwitch, 3);
    switchWords[1] = shader->defaultSwitchOpConstantInt;
    switchWords[2] = target;
    std::fill(switchWords + 3, switchWords + wordCount, DeletedWord);
    // The new selector is a real use. Counting it balances the release that follows if this block
    // is deleted later.
    useCounts[shader->results[shader->defaultSwitchOpConstantInt]]++;

    // A label listed for several cases has one reference per mention, and droppedLabels repeats it
    // as often. As in foldBranch, the rewrite is complete before a block can be deleted.
    for (uint32_t label : droppedLabels) {
        removeBlockReference(label);
    }
}

// A worklist takes the place of recursion: deleteBlock queues the labels its block named, and the
// loop drops those references in turn, so a long chain of dead blocks does not deepen the stack.
void SpirvOptimizer::removeBlockReference(uint32_t label) {
    labelWork.push_back(label);
    while (!labelWork.empty()) {
        const uint32_t labelIndex = shader->results[labelWork.back()];
        labelWork.pop_back();
        uint32_t& references = blockReferences[labelIndex];
        // A count of zero is left alone, since decrementing it would wrap to a huge number.
        if (references == 0) {
            continue;
        }
        references--;
        if (references == 0) {
            deleteBlock(labelIndex);
        }
    }
    // Operand uses are released once the label worklist is empty, so dead blocks are gone as a
    // whole before single results are examined.
    releaseResults();
}

// Deletes from the label through the terminator. Lost references are only queued here, labels in
// labelWork and operands in releaseWork; removeBlockReference, the caller, works both queues off.
void SpirvOptimizer::deleteBlock(uint32_t labelIndex) {
    const auto instructionCount = static_cast<uint32_t>(shader->instructions.size());
    for (uint32_t index = labelIndex; index < instructionCount; index++) {
        const uint32_t* words = instructionWords(index);
        if (words[0] == DeletedWord) {
            continue;
        }
        // Saved now, because deleteInstruction erases it before the end-of-block test.
        const uint32_t opcode = opcodeOf(words[0]);
        forEachNamedLabel(words, [&](uint32_t named) {
            labelWork.push_back(named);
        });
        forEachIdOperand(words, [&](uint32_t id) {
            releaseWork.push_back(id);
        });
        deleteInstruction(index);
        if (endsBlock(opcode)) {
            break;
        }
    }
}

// One queue entry stands for one lost use, so an id queued twice loses two.
void SpirvOptimizer::releaseResults() {
    while (!releaseWork.empty()) {
        const uint32_t index = shader->results[releaseWork.back()];
        releaseWork.pop_back();
        // A result that had no users from the start is not collected here; deletion follows from
        // losing the last use. The zero test also keeps the count from wrapping.
        if (isDeleted(index) || useCounts[index] == 0) {
            continue;
        }
        useCounts[index]--;
        if (useCounts[index] == 0) {
            // Operands are queued before the deletion erases them, so a chain of results without
            // other users disappears link by link.
            forEachIdOperand(instructionWords(index), [&](uint32_t id) {
                releaseWork.push_back(id);
            });
            deleteInstruction(index);
        }
    }
}

// Looks at the parent's current terminator, so a branch folded earlier counts with its remaining
// target only. A deleted parent label means that its block is gone.
bool SpirvOptimizer::branchesTo(uint32_t parentLabel, uint32_t blockLabel) {
    const uint32_t parentIndex = shader->results[parentLabel];
    if (isDeleted(parentIndex)) {
        return false;
    }
    const auto instructionCount = static_cast<uint32_t>(shader->instructions.size());
    for (uint32_t index = parentIndex; index < instructionCount; index++) {
        const uint32_t* words = instructionWords(index);
        const uint32_t opcode = opcodeOf(words[0]);
        if (!endsBlock(opcode)) {
            continue;
        }
        bool named = false;
        // Other terminators, such as a return, lead to no block, so the answer for them is false.
        if (opcode == spv::OpBranch || opcode == spv::OpBranchConditional || opcode == spv::OpSwitch) {
            forEachNamedLabel(words, [&](uint32_t label) {
                named = named || label == blockLabel;
            });
        }
        return named;
    }
    return false;
}

bool SpirvOptimizer::patchPhi(uint32_t index) {
    uint32_t blockLabel = None;
    // Instructions do not record their block, so the nearest OpLabel before the phi identifies it.
    for (uint32_t before = index; before-- > 0;) {
        const uint32_t* words = instructionWords(before);
        if (opcodeOf(words[0]) == spv::OpLabel) {
            blockLabel = words[1];
            break;
        }
    }
    if (blockLabel == None) {
        std::fprintf(stderr, "Unable to find a label before OpPhi.\n");
        return false;
    }

    // Pairs whose parent still branches here move to the front in their order; the values of
    // the others lose a user.
    uint32_t* phi = instructionWords(index);
    const uint32_t wordCount = wordCountOf(phi[0]);
    uint32_t keptWords = 3;
    for (uint32_t word = 3; word < wordCount; word += 2) {
        const uint32_t value = phi[word];
        if (word + 1 < wordCount && branchesTo(phi[word + 1], blockLabel)) {
            const uint32_t parent = phi[word + 1];
            // Compacting in place works because keptWords never passes word and both ids are read
            // before the store. If the middle one of three pairs goes, 9 words become 7, followed
            // by 2 deleted words.
            phi[keptWords] = value;
            phi[keptWords + 1] = parent;
            keptWords += 2;
        } else {
            releaseWork.push_back(value);
        }
    }
    phi[0] = firstWordOf(spv::OpPhi, keptWords);
    std::fill(phi + keptWords, phi + wordCount, DeletedWord);
    // Releasing can delete more instructions, so it waits until the phi has its new length and
    // contents.
    releaseResults();
    return true;
}

// Runs after resolve has finished its deletions. A decoration left behind would target, in word 1,
// an id that the module no longer defines.
void SpirvOptimizer::removeDecorationsOfDeletedResults() {
    for (uint32_t index : shader->decorations) {
        const uint32_t* words = instructionWords(index);
        if (words[0] == DeletedWord || wordCountOf(words[0]) < 2) {
            continue;
        }
        if (isDeleted(shader->results[words[1]])) {
            deleteInstruction(index);
        }
    }
}

void SpirvOptimizer::pack() {
    std::vector<uint32_t>& words = *output;
    // The header stays as copied. Its id bound remains correct because ids are removed but not
    // renumbered.
    size_t kept = HeaderWords;
    for (const SpirvShader::Instruction& instruction : shader->instructions) {
        const uint32_t firstWord = words[instruction.wordIndex];
        if (firstWord == DeletedWord) {
            continue;
        }
        const uint32_t opcode = opcodeOf(firstWord);
        // Source and name records are debug information without effect on execution, so optimizing
        // drops them.
        if (optimize && (opcode == spv::OpSource || opcode == spv::OpName || opcode == spv::OpMemberName)) {
            continue;
        }
        // Instructions only move down, so the words not yet packed are never overwritten.
        const uint32_t wordCount = wordCountOf(firstWord);
        // A shortened instruction is copied by its new word count, which leaves its deleted tail
        // behind. Source and destination can overlap, hence memmove.
        std::memmove(words.data() + kept, words.data() + instruction.wordIndex, wordCount * sizeof(uint32_t));
        kept += wordCount;
    }
    words.resize(kept);
}

}  // namespace Ulvo
