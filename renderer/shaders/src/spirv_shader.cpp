/*
 * Checks a SPIR-V module and turns it into the tables and dependency graph that the optimizer
 * works from. A first pass over the words records where instructions start and which one defines
 * which id. A second pass adds edges from definitions to users and from branching instructions to
 * the labels they name; it needs the complete id table, because an id can be named before it is
 * defined. Sorting then counts the edges and puts dependencies first. The steps depend on this
 * order, and the first failure ends parsing.
 */
#include "ulvo/spirv_shader.h"

#include <algorithm>
#include <cstdio>

#include "spirv_shader_opcodes.h"

namespace Ulvo {

namespace {

using namespace SpirvOpcodes;

constexpr uint32_t MagicNumber = 0x07230203;
constexpr uint32_t MaxVersion = 0x10600;
constexpr size_t HeaderWords = 5;

// The SPIR-V specification's universal limit on the id bound. The result table is sized by the
// header's bound, so a larger one (only a damaged module has it) is refused before allocating.
constexpr uint32_t MaxIdBound = 0x3FFFFF;

// SpecIds index the specialization table; one past this limit is refused instead of growing the
// table to billions of entries.
constexpr uint32_t MaxSpecId = 0x3FFFFF;

constexpr uint32_t SpecIdDecoration = 1;

}  // namespace

// The module is not copied: words points into the caller's buffer, which must stay alive and
// unchanged while this object is used, including by later optimizer runs. Clearing first lets one
// object parse several modules in turn.
bool SpirvShader::parse(const void* data, size_t byteSize) {
    clear();
    return parseWords(data, byteSize) && process() && sort();
}

// Dependents are linked lists that share one vector. The new node goes in front of the list
// starting at nextListIndex, and the returned index is the new head. Indices stay valid when the
// vector grows, where pointers would not.
uint32_t SpirvShader::addToList(uint32_t instructionIndex, uint32_t nextListIndex) {
    listNodes.push_back({instructionIndex, nextListIndex});
    return static_cast<uint32_t>(listNodes.size() - 1);
}

void SpirvShader::clear() {
    words = nullptr;
    wordCount = 0;
    instructions.clear();
    instructionInDegrees.clear();
    instructionOutDegrees.clear();
    instructionOrder.clear();
    results.clear();
    specializations.clear();
    decorations.clear();
    phis.clear();
    listNodes.clear();
    defaultSwitchOpConstantInt = None;
}

bool SpirvShader::parseWords(const void* data, size_t byteSize) {
    if (byteSize < HeaderWords * sizeof(uint32_t)) {
        std::fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    words = static_cast<const uint32_t*>(data);
    // A trailing partial word is ignored: 23 bytes count as 5 words.
    wordCount = byteSize / sizeof(uint32_t);
    // A module stored in the opposite byte order fails here as well, since no words are swapped.
    if (words[0] != MagicNumber) {
        std::fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        return false;
    }
    if (words[1] > MaxVersion) {
        std::fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n",
                     MaxVersion);
        return false;
    }
    const uint32_t bound = words[3];
    if (bound > MaxIdBound) {
        std::fprintf(stderr, "SPIR-V Parsing error. Invalid ID bound: %u.\n", bound);
        return false;
    }
    // No module has more instructions than words after its header.
    const size_t reserved = std::min<size_t>(bound, wordCount - HeaderWords);
    instructions.reserve(reserved);
    listNodes.reserve(reserved);
    // None marks an id that no instruction has defined, which the edge-building methods test for.
    results.assign(bound, None);

    for (size_t wordIndex = HeaderWords; wordIndex < wordCount;) {
        const uint32_t firstWord = words[wordIndex];
        const uint32_t instructionWords = wordCountOf(firstWord);
        // A count of 0 would leave wordIndex where it is and repeat the loop forever.
        if (instructionWords == 0) {
            std::fprintf(stderr, "SPIR-V Parsing error. Instruction at word %zu has a word count of 0.\n", wordIndex);
            return false;
        }
        // Comparing with the words that are left avoids an overflowing sum, and wordIndex is below
        // wordCount here, so the subtraction cannot wrap.
        if (instructionWords > wordCount - wordIndex) {
            std::fprintf(stderr, "SPIR-V Parsing error. Instruction at word %zu runs past the end of the module.\n",
                         wordIndex);
            return false;
        }
        const uint32_t opcode = opcodeOf(firstWord);
        const auto index = static_cast<uint32_t>(instructions.size());
        const ResultPresence presence = resultPresence(opcode);
        if (presence.result) {
            // The result id comes after the result type if there is one, so it is in word 2 with a
            // type and in word 1 without.
            const uint32_t resultWord = presence.resultType ? 2 : 1;
            if (resultWord >= instructionWords) {
                std::fprintf(stderr, "SPIR-V Parsing error. Instruction at word %zu is too short for its result ID.\n",
                             wordIndex);
                return false;
            }
            const uint32_t id = words[wordIndex + resultWord];
            if (id >= bound) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
                return false;
            }
            results[id] = index;
        }
        if (opcode == spv::OpDecorate || opcode == spv::OpMemberDecorate) {
            decorations.push_back(index);
        } else if (opcode == spv::OpPhi) {
            phis.push_back(index);
        }
        // None as the list head means that the instruction has no dependents yet.
        instructions.push_back({static_cast<uint32_t>(wordIndex), None});
        wordIndex += instructionWords;
    }
    return true;
}

// Adds an edge from the instruction defining the id to its user. An id can be below the bound and
// still be undefined, hence the two tests. invalidIdMessage is a printf format and must take
// exactly one unsigned value.
bool SpirvShader::addEdgeFromId(uint32_t id, uint32_t toInstruction, const char* invalidIdMessage) {
    if (id >= results.size()) {
        std::fprintf(stderr, invalidIdMessage, id);
        return false;
    }
    if (results[id] == None) {
        std::fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
        return false;
    }
    addDependency(results[id], toInstruction);
    return true;
}

void SpirvShader::addDependency(uint32_t fromInstruction, uint32_t toInstruction) {
    Instruction& from = instructions[fromInstruction];
    from.adjacentListIndex = addToList(toInstruction, from.adjacentListIndex);
}

// These edges run from the naming instruction to the label, so a label's in-degree is the number
// of references to its block. The optimizer lowers that count as branches fold.
bool SpirvShader::addEdgesToLabels(uint32_t index) {
    const uint32_t* instruction = words + instructions[index].wordIndex;
    bool valid = true;
    forEachNamedLabel(instruction, [&](uint32_t label) {
        // Returning from the visitor does not stop the walk, so after the first error the
        // remaining calls do nothing.
        if (!valid) {
            return;
        }
        if (label >= results.size() || results[label] == None) {
            std::fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", label);
            valid = false;
            return;
        }
        addDependency(index, results[label]);
    });
    return valid;
}

// Words 4, 6, 8 and so on of an OpPhi hold the parent labels. The edges place the phi after those
// labels, and so after the instructions that name them.
bool SpirvShader::addEdgesFromPhiParents(uint32_t index) {
    const uint32_t* instruction = words + instructions[index].wordIndex;
    const uint32_t instructionWords = wordCountOf(instruction[0]);
    for (uint32_t word = 4; word < instructionWords; word += 2) {
        const uint32_t parent = instruction[word];
        if (parent >= results.size() || results[parent] == None) {
            std::fprintf(stderr, "SPIR-V Parsing error. Invalid Parent ID: %u.\n", parent);
            return false;
        }
        addDependency(results[parent], index);
    }
    return true;
}

bool SpirvShader::recordSpecId(uint32_t index) {
    const uint32_t* instruction = words + instructions[index].wordIndex;
    // Other decorations are accepted and simply not recorded in the table.
    if (wordCountOf(instruction[0]) < 4 || instruction[2] != SpecIdDecoration) {
        return true;
    }
    const uint32_t specId = instruction[3];
    if (specId > MaxSpecId) {
        std::fprintf(stderr, "SPIR-V Parsing error. SpecId %u is too large.\n", specId);
        return false;
    }
    // The table is indexed directly by SpecId. With 3 entries, a SpecId of 7 resizes it to 8, and
    // entries 3 to 6 keep their default contents.
    if (specializations.size() <= specId) {
        specializations.resize(specId + 1);
    }
    // The target (word 1) is an id operand of OpDecorate, checked before this.
    specializations[specId] = {results[instruction[1]], index};
    return true;
}

bool SpirvShader::addEdgesFromOperands(uint32_t index) {
    const uint32_t* instruction = words + instructions[index].wordIndex;
    const uint32_t opcode = opcodeOf(instruction[0]);
    if (resultPresence(opcode).resultType) {
        // An instruction with a result type has its result in word 2, so word 1 exists.
        const uint32_t typeId = instruction[1];
        if (!addEdgeFromId(typeId, index, "SPIR-V Parsing error. Invalid Type ID: %u.\n")) {
            return false;
        }
        // typeId passed the check above, so this lookup reaches a defined instruction.
        const uint32_t typeOpcode = opcodeOf(words[instructions[results[typeId]].wordIndex]);
        // The first integer OpConstant is remembered. foldSwitch makes it the selector of a switch
        // that has only its default target left, so its value is irrelevant.
        if (opcode == spv::OpConstant && defaultSwitchOpConstantInt == None && typeOpcode == spv::OpTypeInt) {
            defaultSwitchOpConstantInt = instruction[2];
        }
    }
    bool valid = true;
    forEachIdOperand(instruction, [&](uint32_t id) {
        if (valid) {
            valid = addEdgeFromId(id, index, "SPIR-V Parsing error. Invalid Operand ID: %u.\n");
        }
    });
    return valid;
}

bool SpirvShader::process() {
    bool switchSeen = false;
    for (uint32_t index = 0; index < instructions.size(); index++) {
        const uint32_t opcode = opcodeOf(words[instructions[index].wordIndex]);
        if (!isSupported(opcode)) {
            std::fprintf(stderr, "%s is not supported yet.\n", name(opcode));
            return false;
        }
        if (!addEdgesFromOperands(index) || !addEdgesToLabels(index)) {
            return false;
        }
        if (opcode == spv::OpPhi && !addEdgesFromPhiParents(index)) {
            return false;
        }
        if (opcode == spv::OpDecorate && !recordSpecId(index)) {
            return false;
        }
        switchSeen = switchSeen || opcode == spv::OpSwitch;
    }
    // The constant is required as soon as the module contains a switch, even if a later run folds
    // none, because that depends on the values supplied then.
    if (switchSeen && defaultSwitchOpConstantInt == None) {
        std::fprintf(stderr,
                     "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
                     "automatically is not supported yet.\n");
        return false;
    }
    return true;
}

template <typename Visit>
void SpirvShader::forEachDependent(uint32_t index, Visit&& visit) const {
    // Nodes are added at the front, so the most recently added dependent is visited first.
    for (uint32_t node = instructions[index].adjacentListIndex; node != None; node = listNodes[node].nextListIndex) {
        visit(listNodes[node].instructionIndex);
    }
}

bool SpirvShader::sort() {
    const auto count = static_cast<uint32_t>(instructions.size());
    instructionInDegrees.assign(count, 0);
    instructionOutDegrees.assign(count, 0);
    for (uint32_t index = 0; index < count; index++) {
        forEachDependent(index, [&](uint32_t dependent) {
            // Repeated edges count separately: in x + x the addition depends on x twice, so x has
            // two uses. Deleting the addition later releases two.
            instructionInDegrees[dependent]++;
            instructionOutDegrees[index]++;
        });
    }

    // Depth-first topological order: the last instruction made ready is taken first.
    std::vector<uint32_t> pendingDegrees = instructionInDegrees;
    std::vector<uint32_t> ready;
    std::vector<uint32_t> topologicalOrder;
    topologicalOrder.reserve(count);
    for (uint32_t index = 0; index < count; index++) {
        if (pendingDegrees[index] == 0) {
            ready.push_back(index);
        }
    }
    while (!ready.empty()) {
        const uint32_t index = ready.back();
        ready.pop_back();
        topologicalOrder.push_back(index);
        forEachDependent(index, [&](uint32_t dependent) {
            // The count runs down on a copy, because instructionInDegrees must keep the full
            // numbers for the optimizer.
            if (--pendingDegrees[dependent] == 0) {
                ready.push_back(dependent);
            }
        });
    }
    // Instructions on a cycle, and those that depend on one, never reach a pending degree of 0, so
    // a short list reveals the cycle.
    if (topologicalOrder.size() < count) {
        std::fprintf(stderr,
                     "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly "
                     "from loop operations).\n");
        return false;
    }

    // Level: the length of the longest dependency chain that ends at the instruction.
    std::vector<uint32_t> levels(count, 0);
    uint32_t maxLevel = 0;
    for (uint32_t index : topologicalOrder) {
        forEachDependent(index, [&](uint32_t dependent) {
            // In topological order levels[index] is final by now. An instruction that depends on
            // others at levels 0 and 2 ends at level 3.
            levels[dependent] = std::max(levels[dependent], levels[index] + 1);
            maxLevel = std::max(maxLevel, levels[dependent]);
        });
    }

    // Order by (level, index): a counting sort over the levels keeps module order within a level.
    std::vector<uint32_t> levelStarts(size_t(maxLevel) + 2, 0);
    for (uint32_t level : levels) {
        // Counting one slot higher makes the sums below leave levelStarts[L] at the first position
        // of level L. Levels 0, 1, 0, 2 give the counts 0, 2, 1, 1 and the sums 0, 2, 3, 4.
        levelStarts[level + 1]++;
    }
    for (size_t level = 1; level < levelStarts.size(); level++) {
        levelStarts[level] += levelStarts[level - 1];
    }
    instructionOrder.resize(count);
    for (uint32_t index = 0; index < count; index++) {
        // Placing an instruction advances the next free position of its level. With the levels 0,
        // 1, 0, 2 the order becomes 0, 2, 1, 3.
        instructionOrder[levelStarts[levels[index]]++] = index;
    }
    return true;
}

}  // namespace Ulvo
