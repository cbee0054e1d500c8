#pragma once
// The parsed form of one SPIR-V module that the renderer's own specializer starts from.
//
// Parsing checks the module against the subset of SPIR-V (up to version 1.6) the renderer's
// shaders use, indexes its instructions and result ids, records which instruction depends on
// which, and computes an evaluation order in which every instruction comes after everything it
// depends on. The words are not copied: they must outlive the module. Once parsed, the module is
// only read, so any number of threads may specialise it at once.
//
// Failures print one line on standard error and make `parse` return false; such a module must
// not be specialised.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Ulvo {

class SpirvShader {
public:
    // Marks an absent index or id in every table below.
    static constexpr uint32_t None = 0xFFFFFFFF;

    struct Instruction {
        uint32_t wordIndex = 0;             // index of the instruction's first word
        uint32_t adjacentListIndex = None;  // head of its dependents list in `listNodes`
    };

    struct Specialization {
        uint32_t constantIndex = None;    // instruction index of the decorated constant
        uint32_t decorationIndex = None;  // instruction index of its OpDecorate SpecId
    };

    struct ListNode {
        uint32_t instructionIndex = None;
        uint32_t nextListIndex = None;
    };

    // Which words of an instruction are ids that create dependency edges: from `firstWord`
    // (counted from the instruction's first word as 0), `idCount` ids (AllIds: up to the end of
    // the instruction), `step` words apart. When `skipped` is not NoSkip, one literal is passed
    // over after `skipAfter` ids: a single word, or a zero-terminated string.
    struct OperandLayout {
        static constexpr uint32_t AllIds = 0xFFFFFFFF;
        enum class Skip : uint8_t {
            NoSkip,
            Word,
            String
        };

        uint32_t firstWord = 0;
        uint32_t idCount = 0;
        uint32_t step = 1;
        Skip skipped = Skip::NoSkip;
        uint32_t skipAfter = 0;
    };

    // Fields in this order; see the comments above for their records.
    const uint32_t* words = nullptr;  // the module's words, not owned
    size_t wordCount = 0;
    std::vector<Instruction> instructions;        // in module order
    std::vector<uint32_t> instructionInDegrees;   // edges ending at each instruction
    std::vector<uint32_t> instructionOutDegrees;  // edges starting at each instruction (its dependents)
    std::vector<uint32_t> instructionOrder;       // instruction indices in evaluation order
    std::vector<uint32_t> results;                // per result id: defining instruction index
    std::vector<Specialization> specializations;  // per SpecId
    std::vector<uint32_t> decorations;            // every OpDecorate and OpMemberDecorate
    std::vector<uint32_t> phis;                   // every OpPhi
    std::vector<ListNode> listNodes;
    uint32_t defaultSwitchOpConstantInt = None;  // first OpConstant of an integer type

    // Empties the module and parses the `byteSize` bytes of 32-bit SPIR-V words at `data`.
    bool parse(const void* data, size_t byteSize);

    // The id operands of `opcode` that create dependency edges; none for opcodes without ids.
    static std::optional<OperandLayout> operandLayout(uint32_t opcode);

    // Puts a node for `instructionIndex` in front of `nextListIndex` and returns its index.
    uint32_t addToList(uint32_t instructionIndex, uint32_t nextListIndex);

private:
    void clear();
    bool parseWords(const void* data, size_t byteSize);
    bool process();
    bool sort();

    bool addEdgesFromOperands(uint32_t index);
    bool addEdgesToLabels(uint32_t index);
    bool addEdgesFromPhiParents(uint32_t index);
    bool recordSpecId(uint32_t decorationIndex);
    bool addEdgeFromId(uint32_t id, uint32_t toInstruction, const char* invalidIdMessage);
    void addDependency(uint32_t fromInstruction, uint32_t toInstruction);
    template <typename Visit>
    void forEachDependent(uint32_t index, Visit&& visit) const;
};

}  // namespace Ulvo
