#pragma once
// Opcode facts shared by the SPIR-V parser and the specializer: the word layout of an
// instruction, which opcodes define a result (from the SPIR-V headers), their names (from the
// grammar), the supported subset, and walks over the ids and labels an instruction names.
// Every walk stays inside the instruction's own word count.
#include <spirv/unified1/spirv.hpp>

#include <cstddef>
#include <cstdint>

#include "ulvo/spirv_shader.h"

namespace Ulvo::SpirvOpcodes {

// A word of the specializer's output that no longer belongs to any instruction.
constexpr uint32_t DeletedWord = 0xFFFFFFFF;

inline uint32_t opcodeOf(uint32_t firstWord) {
    return firstWord & 0xFFFF;
}
inline uint32_t wordCountOf(uint32_t firstWord) {
    return firstWord >> 16;
}
inline uint32_t firstWordOf(uint32_t opcode, uint32_t wordCount) {
    return (wordCount << 16) | opcode;
}

struct ResultPresence {
    bool result = false;
    bool resultType = false;
};

// Whether `opcode` defines a result id (word 2 when it also has a result type in word 1, else
// word 1); nothing for numbers the SPIR-V grammar does not know.
ResultPresence resultPresence(uint32_t opcode);

// The grammar's name of `opcode`, "Unknown" for numbers it does not know.
const char* name(uint32_t opcode);

// The grammar's opcode names, one per opcode (the first where aliases share a number), in
// increasing opcode order; generated at build time from the grammar of the SPIR-V headers.
struct NamedOpcode {
    uint32_t opcode;
    const char* name;
};
extern const NamedOpcode grammarOpcodeNames[];
extern const size_t grammarOpcodeNameCount;

// Whether the specializer accepts `opcode`.
bool isSupported(uint32_t opcode);

// OpBranch to OpUnreachable: the instructions that end a block.
inline bool endsBlock(uint32_t opcode) {
    return opcode >= spv::OpBranch && opcode <= spv::OpUnreachable;
}

// Words a literal starting at `word` occupies, without passing `wordCount`.
uint32_t literalWords(const uint32_t* instruction, uint32_t word, uint32_t wordCount,
                      SpirvShader::OperandLayout::Skip kind);

// Calls `visit(id)` for every id operand the operand layout names in `instruction`.
template <typename Visit>
void forEachIdOperand(const uint32_t* instruction, Visit&& visit) {
    const std::optional<SpirvShader::OperandLayout> layout = SpirvShader::operandLayout(opcodeOf(instruction[0]));
    if (!layout) {
        return;
    }
    const uint32_t wordCount = wordCountOf(instruction[0]);
    bool literalPending = layout->skipped != SpirvShader::OperandLayout::Skip::NoSkip;
    uint32_t word = layout->firstWord;
    uint32_t ids = 0;
    while (ids < layout->idCount && word < wordCount) {
        if (literalPending && ids == layout->skipAfter) {
            word += literalWords(instruction, word, wordCount, layout->skipped);
            literalPending = false;
            continue;
        }
        visit(instruction[word]);
        word += layout->step;
        ids++;
    }
}

// Calls `visit(label)` for every label a merge or branch instruction names: OpLoopMerge its
// merge and continue targets, OpSelectionMerge its merge target, OpBranch its target,
// OpBranchConditional both targets, OpSwitch its default and every case target.
template <typename Visit>
void forEachNamedLabel(const uint32_t* instruction, Visit&& visit) {
    const uint32_t wordCount = wordCountOf(instruction[0]);
    auto visitWord = [&](uint32_t word) {
        if (word < wordCount) {
            visit(instruction[word]);
        }
    };
    switch (opcodeOf(instruction[0])) {
        case spv::OpLoopMerge:
            visitWord(1);
            visitWord(2);
            break;
        case spv::OpSelectionMerge:
        case spv::OpBranch:
            visitWord(1);
            break;
        case spv::OpBranchConditional:
            visitWord(2);
            visitWord(3);
            break;
        case spv::OpSwitch:
            visitWord(2);
            for (uint32_t word = 4; word < wordCount; word += 2) {
                visit(instruction[word]);
            }
            break;
        default:
            break;
    }
}

}  // namespace Ulvo::SpirvOpcodes
