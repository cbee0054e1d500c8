// The opcode facts of the SPIR-V specializer: result presence from the SPIR-V headers, names
// from the grammar (a table generated at build time), the supported subset and the operand
// layout of every opcode whose ids create dependency edges.
#define SPV_ENABLE_UTILITY_CODE
#include "spirv_shader_opcodes.h"

#include <algorithm>
#include <iterator>

namespace Ulvo::SpirvOpcodes {

namespace {

// Both ends are inclusive, and the test goes by opcode number alone, so a range admits every
// opcode numbered between its ends. Widening one means checking each number it takes in.
bool inRange(uint32_t opcode, spv::Op first, spv::Op last) {
    return opcode >= first && opcode <= last;
}

// Tests all four bytes, so the answer does not depend on the byte order in which the characters
// were packed.
bool hasZeroByte(uint32_t word) {
    return (word & 0xFF) == 0 || (word & 0xFF00) == 0 || (word & 0xFF0000) == 0 || (word & 0xFF000000) == 0;
}

}  // namespace

ResultPresence resultPresence(uint32_t opcode) {
    ResultPresence presence;
    // HasResultAndType is declared only when SPV_ENABLE_UTILITY_CODE is defined before the SPIR-V
    // header is first included, so the define must stay above the includes. It sets both flags to
    // false for an unknown number.
    spv::HasResultAndType(static_cast<spv::Op>(opcode), &presence.result, &presence.resultType);
    return presence;
}

const char* name(uint32_t opcode) {
    const NamedOpcode* first = grammarOpcodeNames;
    const NamedOpcode* last = grammarOpcodeNames + grammarOpcodeNameCount;
    // The binary search relies on the table's increasing opcode order. For a number missing from
    // the table it lands on the next larger entry, or on the end.
    const NamedOpcode* found = std::lower_bound(first, last, opcode, [](const NamedOpcode& entry, uint32_t value) {
        return entry.opcode < value;
    });
    // The end test has to come first, since last must not be dereferenced; the equality test then
    // rejects a neighbour found in place of a missing number.
    return (found != last && found->opcode == opcode) ? found->name : "Unknown";
}

bool isSupported(uint32_t opcode) {
    switch (opcode) {
        case spv::OpUndef:
        case spv::OpSource:
        case spv::OpName:
        case spv::OpMemberName:
        case spv::OpExtension:
        case spv::OpExtInstImport:
        case spv::OpExtInst:
        case spv::OpMemoryModel:
        case spv::OpEntryPoint:
        case spv::OpExecutionMode:
        case spv::OpCapability:
        case spv::OpTypePointer:
        case spv::OpTypeFunction:
        case spv::OpConstantTrue:
        case spv::OpConstantFalse:
        case spv::OpConstant:
        case spv::OpConstantComposite:
        case spv::OpConstantNull:
        case spv::OpSpecConstant:
        case spv::OpFunction:
        case spv::OpFunctionParameter:
        case spv::OpFunctionEnd:
        case spv::OpFunctionCall:
        case spv::OpVariable:
        case spv::OpLoad:
        case spv::OpStore:
        case spv::OpAccessChain:
        case spv::OpDecorate:
        case spv::OpMemberDecorate:
        case spv::OpImageQuerySizeLod:
        case spv::OpImageQueryLevels:
        case spv::OpBitcast:
        case spv::OpAny:
        case spv::OpAll:
        case spv::OpDPdx:
        case spv::OpDPdy:
        case spv::OpFwidth:
        case spv::OpCopyLogical:
            return true;
        default:
            // Runs of consecutive opcode numbers that are accepted whole. The type range stops at
            // OpTypeStruct, which keeps out OpTypeOpaque, the next number; OpTypePointer and
            // OpTypeFunction lie beyond it and so have their own cases above.
            return inRange(opcode, spv::OpTypeVoid, spv::OpTypeStruct) ||
                   inRange(opcode, spv::OpVectorShuffle, spv::OpTranspose) ||
                   inRange(opcode, spv::OpSampledImage, spv::OpImage) ||
                   inRange(opcode, spv::OpConvertFToU, spv::OpConvertUToF) ||
                   inRange(opcode, spv::OpSNegate, spv::OpSMulExtended) ||
                   inRange(opcode, spv::OpLogicalEqual, spv::OpFUnordGreaterThanEqual) ||
                   inRange(opcode, spv::OpShiftRightLogical, spv::OpBitCount) ||
                   inRange(opcode, spv::OpPhi, spv::OpUnreachable);
    }
}

// Needs word < wordCount, which the loop in forEachIdOperand ensures. The result is then at least
// 1, so the walk always advances.
uint32_t literalWords(const uint32_t* instruction, uint32_t word, uint32_t wordCount,
                      SpirvShader::OperandLayout::Skip kind) {
    if (kind != SpirvShader::OperandLayout::Skip::String) {
        return 1;
    }
    // A string ends in the word holding its terminating zero byte: (length + 4) / 4 words.
    for (uint32_t end = word; end < wordCount; end++) {
        // "main" fills one word with no zero byte, so its terminator sits in the next word and the
        // result is 2; "ps" ends within its first word and gives 1.
        if (hasZeroByte(instruction[end])) {
            return end - word + 1;
        }
    }
    // Without a terminator the string takes all the remaining words, which puts the caller at
    // wordCount and ends its walk.
    return wordCount - word;
}

}  // namespace Ulvo::SpirvOpcodes

namespace Ulvo {

// Positions count from word 0, which holds the opcode and word count. Operands start at word 3
// after a result type and result id, at word 2 after a result id alone, and at word 1 when there
// is no result. The result type and result id are never part of a layout.
std::optional<SpirvShader::OperandLayout> SpirvShader::operandLayout(uint32_t opcode) {
    using Skip = OperandLayout::Skip;
    constexpr uint32_t All = OperandLayout::AllIds;
    auto ids = [](uint32_t firstWord, uint32_t idCount, uint32_t step = 1) {
        return OperandLayout{firstWord, idCount, step, Skip::NoSkip, 0};
    };
    // afterIds counts the ids visited before the literal, not words.
    auto allIdsPassingOver = [](uint32_t firstWord, Skip literal, uint32_t afterIds) {
        return OperandLayout{firstWord, All, 1, literal, afterIds};
    };
    using SpirvOpcodes::inRange;

    switch (opcode) {
        case spv::OpExtInst:
            // Word 3 is the instruction set's id, word 4 the literal instruction number, and the
            // arguments follow from word 5.
            return allIdsPassingOver(3, Skip::Word, 1);
        case spv::OpEntryPoint:
            // Word 1 is the literal execution model and word 2 the function. With the name "main"
            // in words 3 and 4, the interface ids start at word 5.
            return allIdsPassingOver(2, Skip::String, 1);
        case spv::OpExecutionMode:
        case spv::OpDecorate:
        case spv::OpMemberDecorate:
        case spv::OpBranchConditional:
        case spv::OpSwitch:
        case spv::OpReturnValue:
            // Only the target, condition, selector or returned value counts here; literals after
            // it are left out, and branch labels come from forEachNamedLabel.
            return ids(1, 1);
        case spv::OpStore:
            return ids(1, 2);
        case spv::OpTypeVector:
        case spv::OpTypeMatrix:
        case spv::OpTypeImage:
        case spv::OpTypeSampledImage:
        case spv::OpTypeRuntimeArray:
            return ids(2, 1);
        case spv::OpTypeArray:
            // The length of an array is the id of a constant, unlike the literal count of a vector
            // or matrix.
            return ids(2, 2);
        case spv::OpTypeStruct:
        case spv::OpTypeFunction:
            return ids(2, All);
        case spv::OpFunction:
        case spv::OpVariable:
            // Word 3 is a literal: the function control or the storage class. A variable without
            // an initializer has only 4 words, so the walk visits nothing.
            return ids(4, 1);
        // OpTypePointer has no result type, but its literal storage class in word 2 puts the
        // pointee type at word 3 as well.
        case spv::OpTypePointer:
        case spv::OpLoad:
        case spv::OpCompositeExtract:
        case spv::OpCopyObject:
        case spv::OpTranspose:
        case spv::OpImage:
        case spv::OpImageQueryLevels:
        case spv::OpConvertFToU:
        case spv::OpConvertFToS:
        case spv::OpConvertSToF:
        case spv::OpConvertUToF:
        case spv::OpBitcast:
        case spv::OpSNegate:
        case spv::OpFNegate:
        case spv::OpAny:
        case spv::OpAll:
        case spv::OpLogicalNot:
        case spv::OpNot:
        case spv::OpBitReverse:
        case spv::OpBitCount:
        case spv::OpDPdx:
        case spv::OpDPdy:
        case spv::OpFwidth:
        case spv::OpCopyLogical:
            return ids(3, 1);
        case spv::OpVectorShuffle:
        case spv::OpCompositeInsert:
        case spv::OpSampledImage:
        case spv::OpImageQuerySizeLod:
            // Stopping after two ids keeps the literal components of a shuffle and the literal
            // indices of an insert from being taken for ids.
            return ids(3, 2);
        case spv::OpSelect:
        case spv::OpBitFieldSExtract:
        case spv::OpBitFieldUExtract:
            return ids(3, 3);
        case spv::OpBitFieldInsert:
            return ids(3, 4);
        case spv::OpConstantComposite:
        case spv::OpFunctionCall:
        case spv::OpAccessChain:
        case spv::OpCompositeConstruct:
            return ids(3, All);
        case spv::OpImageSampleImplicitLod:
        case spv::OpImageSampleExplicitLod:
        case spv::OpImageSampleProjImplicitLod:
        case spv::OpImageSampleProjExplicitLod:
        case spv::OpImageFetch:
        case spv::OpImageRead:
            // Image and coordinate are words 3 and 4, the mask word 5, and its operands start at
            // word 6. Without a mask the instruction ends at 5 words and nothing is skipped.
            return allIdsPassingOver(3, Skip::Word, 2);  // the image operands mask
        case spv::OpImageSampleDrefImplicitLod:
        case spv::OpImageSampleDrefExplicitLod:
        case spv::OpImageSampleProjDrefImplicitLod:
        case spv::OpImageSampleProjDrefExplicitLod:
        case spv::OpImageGather:
        case spv::OpImageDrefGather:
            // The depth reference or gather component is a third id, which moves the mask to word
            // 6.
            return allIdsPassingOver(3, Skip::Word, 3);
        case spv::OpImageWrite:
            return allIdsPassingOver(1, Skip::Word, 3);
        case spv::OpPhi:
            // With a step of 2 the walk reads words 3, 5, 7 and so on.
            return ids(3, All, 2);  // the values; the parent labels between them are handled apart
        default:
            // These ranges hold only two-operand opcodes: they end before OpLogicalNot, OpSelect
            // and OpNot, whose operand counts differ and which have cases above.
            if (inRange(opcode, spv::OpIAdd, spv::OpSMulExtended) ||
                inRange(opcode, spv::OpLogicalEqual, spv::OpLogicalAnd) ||
                inRange(opcode, spv::OpIEqual, spv::OpFUnordGreaterThanEqual) ||
                inRange(opcode, spv::OpShiftRightLogical, spv::OpBitwiseAnd)) {
                return ids(3, 2);
            }
            // forEachIdOperand visits nothing for these opcodes, so a newly supported opcode with
            // id operands needs a case here too.
            return std::nullopt;
    }
}

}  // namespace Ulvo
