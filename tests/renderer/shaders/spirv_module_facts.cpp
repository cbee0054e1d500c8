/*
 * Decodes SPIR-V binaries into facts that tests can compare: entry points, workgroup size,
 * descriptor resources, block layouts and function lengths. Both readers at the end first build a
 * ModuleIndex, which splits the word stream into instructions and files names, decorations, types
 * and constants by id. The queries start only once that index is complete, so they can follow ids
 * in either direction through the module. Block sizes come from typeSize and blockOf calling each
 * other down through nested structures. The index keeps views into the caller's words, while the
 * results hold copies of what they need.
 */
#include "spirv_module_facts.h"

#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <functional>
#include <tuple>

namespace renderer_shaders_tests {

namespace {

// The operands are a view into the module's words and leave out the leading word with length and
// opcode, so operands[0] is the first word after it. The words must outlive the instruction.
struct Instruction {
    spv::Op opcode;
    std::span<const uint32_t> operands;
};

// SPIR-V packs text four bytes to a word, lowest byte first: 0x6E69616D yields 'm', 'a', 'i', 'n'.
// Decoding stops at the terminating zero because other operands may follow, such as the interface
// ids after an entry point's name. Without a terminator, all the words are taken as text.
std::string literalString(std::span<const uint32_t> operands) {
    std::string text;
    for (uint32_t word : operands) {
        for (int byte = 0; byte < 4; byte++) {
            char c = static_cast<char>((word >> (8 * byte)) & 0xFF);
            if (c == '\0') {
                return text;
            }
            text += c;
        }
    }
    return text;
}

// Every id's definition and decorations, collected in one pass.
class ModuleIndex {
public:
    explicit ModuleIndex(std::span<const uint32_t> words) {
        // The first five words are the module header, so instructions start at index 5.
        for (size_t at = 5; at < words.size();) {
            // The high half of the first word is the instruction's length including that word, the
            // low half its opcode: 0x0004003B is an OpVariable of four words, leaving three
            // operands.
            uint32_t count = words[at] >> 16;
            // A zero length would never advance the loop, and a length past the end would make the
            // subspan invalid. Parsing ends there and keeps the instructions read so far.
            if (count == 0 || at + count > words.size()) {
                break;
            }
            Instruction instruction{static_cast<spv::Op>(words[at] & 0xFFFF), words.subspan(at + 1, count - 1)};
            take(instruction);
            at += count;
        }
    }

    // Holds each decoded instruction in module order, including those the maps below don't index;
    // the readers walk this list.
    std::vector<Instruction> instructions;
    std::map<uint32_t, Instruction> definitions;  // by result id (types, constants, variables)
    std::map<uint32_t, std::string> names;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> decorations;  // id -> decoration -> first literal
    // Structure id -> member index -> decoration -> first literal.
    std::map<uint32_t, std::map<uint32_t, std::map<uint32_t, uint32_t>>> memberDecorations;

    const Instruction* definition(uint32_t id) const {
        auto found = definitions.find(id);
        return found != definitions.end() ? &found->second : nullptr;
    }

    // An empty result means the id lacks the decoration. One without a literal, such as
    // BufferBlock, comes back as 1, so callers test for presence and not for a nonzero value;
    // binding 0 is a valid result.
    std::optional<uint32_t> decoration(uint32_t id, spv::Decoration decoration) const {
        auto byId = decorations.find(id);
        if (byId == decorations.end()) {
            return std::nullopt;
        }
        return literalOf(byId->second, decoration);
    }

    std::optional<uint32_t> memberDecoration(uint32_t id, uint32_t member, spv::Decoration decoration) const {
        auto byId = memberDecorations.find(id);
        if (byId == memberDecorations.end() || !byId->second.contains(member)) {
            return std::nullopt;
        }
        return literalOf(byId->second.at(member), decoration);
    }

    // Bytes a type takes in a block: scalars, vectors, matrices (columns x stride), arrays
    // (length x stride) and structures (end of their last member).
    uint32_t typeSize(uint32_t typeId, std::optional<uint32_t> matrixStride = std::nullopt) const {
        const Instruction* type = definition(typeId);
        if (type == nullptr) {
            return 0;
        }
        switch (type->opcode) {
            case spv::OpTypeInt:
            case spv::OpTypeFloat:
                // The operand is the width in bits, so a 32-bit scalar gives 4.
                return type->operands[1] / 8;
            case spv::OpTypeBool:
                return 4;
            case spv::OpTypeVector:
                return type->operands[2] * typeSize(type->operands[1]);
            case spv::OpTypeMatrix:
                // With a stride of 16, four columns take 64 bytes. Without a stride the columns
                // are taken as tightly packed.
                return type->operands[2] * matrixStride.value_or(typeSize(type->operands[1]));
            case spv::OpTypeArray: {
                // An array names its length by the id of a constant, whose value is the third
                // operand after result type and result id. A length that isn't an indexed
                // OpConstant gives size 0.
                const Instruction* length = definition(type->operands[2]);
                uint32_t stride = decoration(typeId, spv::DecorationArrayStride).value_or(0);
                return length != nullptr ? length->operands[2] * stride : 0;
            }
            case spv::OpTypeStruct:
                return blockOf(typeId).size;
            default:
                return 0;
        }
    }

    // An id with no definition gives a block with no offsets and size 0. A member without an
    // Offset decoration is placed at 0.
    ModuleBlock blockOf(uint32_t structId) const {
        ModuleBlock block;
        auto name = names.find(structId);
        block.name = name != names.end() ? name->second : "";
        const Instruction* type = definition(structId);
        // Operand 0 is the structure's own id, so member n has its type at operand n + 1.
        for (uint32_t member = 0; type != nullptr && member + 1 < type->operands.size(); member++) {
            uint32_t offset = memberDecoration(structId, member, spv::DecorationOffset).value_or(0);
            block.offsets.push_back(offset);
            uint32_t size =
                typeSize(type->operands[member + 1], memberDecoration(structId, member, spv::DecorationMatrixStride));
            // Taking the maximum handles members declared out of offset order. A 12-byte vector at
            // offset 16 as the furthest member gives 28; no tail padding is added.
            block.size = std::max(block.size, offset + size);
        }
        return block;
    }

    // An undefined id gives false, while a structure without members gives true.
    bool allMembersNonWritable(uint32_t structId) const {
        const Instruction* type = definition(structId);
        for (uint32_t member = 0; type != nullptr && member + 1 < type->operands.size(); member++) {
            if (!memberDecoration(structId, member, spv::DecorationNonWritable)) {
                return false;
            }
        }
        return type != nullptr;
    }

private:
    static std::optional<uint32_t> literalOf(const std::map<uint32_t, uint32_t>& decorations,
                                             spv::Decoration decoration) {
        auto found = decorations.find(decoration);
        if (found == decorations.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    void take(const Instruction& instruction) {
        // Stored before the switch, since function bodies and entry points have no case below but
        // are needed by the readers.
        instructions.push_back(instruction);
        std::span<const uint32_t> operands = instruction.operands;
        switch (instruction.opcode) {
            case spv::OpName:
                names[operands[0]] = literalString(operands.subspan(1));
                return;
            case spv::OpDecorate:
                // The 1 marks a decoration that carries no literal as present. A repeated
                // decoration of the same id overwrites the earlier value.
                decorations[operands[0]][operands[1]] = operands.size() > 2 ? operands[2] : 1;
                return;
            case spv::OpMemberDecorate:
                memberDecorations[operands[0]][operands[1]][operands[2]] = operands.size() > 3 ? operands[3] : 1;
                return;
            case spv::OpTypeVoid:
            case spv::OpTypeBool:
            case spv::OpTypeInt:
            case spv::OpTypeFloat:
            case spv::OpTypeVector:
            case spv::OpTypeMatrix:
            case spv::OpTypeImage:
            case spv::OpTypeSampler:
            case spv::OpTypeSampledImage:
            case spv::OpTypeArray:
            case spv::OpTypeRuntimeArray:
            case spv::OpTypeStruct:
            case spv::OpTypeAccelerationStructureKHR:
            case spv::OpTypePointer:
                // Type instructions have their result id first; constants and variables have their
                // result type first and the id second.
                definitions[operands[0]] = instruction;
                return;
            case spv::OpConstant:
            case spv::OpVariable:
                definitions[operands[1]] = instruction;
                return;
            default:
                return;
        }
    }
};

ResourceKind imageKind(const Instruction& image) {
    // OpTypeImage: result, sampled type, dim, depth, arrayed, multisampled, sampled, format.
    bool buffer = image.operands[2] == spv::DimBuffer;
    // A Sampled operand of 2 means the image is read and written without a sampler, which makes it
    // a storage image.
    bool storage = image.operands[6] == 2;
    if (buffer) {
        return storage ? ResourceKind::ReadWriteFormattedBuffer : ResourceKind::FormattedBuffer;
    }
    if (storage) {
        return ResourceKind::ReadWriteTexture;
    }
    return image.operands[5] != 0 ? ResourceKind::MultisampledTexture : ResourceKind::Texture;
}

ResourceKind resourceKind(const ModuleIndex& index, uint32_t typeId, uint32_t storageClass) {
    const Instruction* type = index.definition(typeId);
    // An array of resources is classified by its element. typeId moves along with type because the
    // decoration checks below need the structure's id, not the array's.
    while (type != nullptr && (type->opcode == spv::OpTypeArray || type->opcode == spv::OpTypeRuntimeArray)) {
        typeId = type->operands[1];
        type = index.definition(typeId);
    }
    if (type == nullptr) {
        return ResourceKind::Unknown;
    }
    switch (type->opcode) {
        case spv::OpTypeImage:
            return imageKind(*type);
        case spv::OpTypeSampler:
            return ResourceKind::Sampler;
        case spv::OpTypeSampledImage:
            return ResourceKind::CombinedImageSampler;
        case spv::OpTypeAccelerationStructureKHR:
            return ResourceKind::AccelerationStructure;
        case spv::OpTypeStruct: {
            // SPIR-V 1.0 marks storage buffers as Uniform blocks decorated BufferBlock.
            bool storage = storageClass == spv::StorageClassStorageBuffer ||
                           index.decoration(typeId, spv::DecorationBufferBlock).has_value();
            if (!storage) {
                return ResourceKind::UniformBuffer;
            }
            // Read-only status is derived from the members, so a single one without NonWritable
            // makes the buffer writable.
            return index.allMembersNonWritable(typeId) ? ResourceKind::ReadOnlyStorageBuffer
                                                       : ResourceKind::StorageBuffer;
        }
        default:
            return ResourceKind::Unknown;
    }
}

}  // namespace

const char* kindName(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::UniformBuffer:
            return "uniform buffer";
        case ResourceKind::StorageBuffer:
            return "storage buffer";
        case ResourceKind::ReadOnlyStorageBuffer:
            return "read-only storage buffer";
        case ResourceKind::Texture:
            return "texture";
        case ResourceKind::MultisampledTexture:
            return "multisampled texture";
        case ResourceKind::ReadWriteTexture:
            return "read-write texture";
        case ResourceKind::FormattedBuffer:
            return "formatted buffer";
        case ResourceKind::ReadWriteFormattedBuffer:
            return "read-write formatted buffer";
        case ResourceKind::Sampler:
            return "sampler";
        case ResourceKind::CombinedImageSampler:
            return "combined image sampler";
        case ResourceKind::AccelerationStructure:
            return "acceleration structure";
        case ResourceKind::Unknown:
            return "unknown";
    }
    // Reached only by a value that matches none of the cases.
    return "unknown";
}

// Fails only when the header is incomplete. Magic and version are passed on unchecked, for the
// caller to compare.
std::optional<SpirvModuleFacts> readModuleFacts(std::span<const uint32_t> words) {
    if (words.size() < 5) {
        return std::nullopt;
    }
    SpirvModuleFacts facts;
    facts.magic = words[0];
    facts.version = words[1];
    ModuleIndex index(words);
    for (const Instruction& instruction : index.instructions) {
        if (instruction.opcode == spv::OpEntryPoint) {
            // The operands are execution model, function id, then the name, hence the subspan from
            // 2.
            facts.entryPoints.push_back({instruction.operands[0], literalString(instruction.operands.subspan(2))});
        } else if (instruction.opcode == spv::OpExecutionMode &&
                   instruction.operands[1] == spv::ExecutionModeLocalSize) {
            // The operands are entry point id, mode, then the x, y and z sizes. If several entry
            // points set a size, the last one stays.
            facts.localSize = {instruction.operands[2], instruction.operands[3], instruction.operands[4]};
        } else if (instruction.opcode == spv::OpVariable) {
            uint32_t variable = instruction.operands[1];
            uint32_t storageClass = instruction.operands[2];
            const Instruction* pointer = index.definition(instruction.operands[0]);
            if (pointer == nullptr) {
                continue;
            }
            // A variable's type is a pointer, whose operands are its own id, the storage class and
            // the type pointed to.
            uint32_t pointee = pointer->operands[2];
            // Handled before the descriptor check, which would drop push constants because they
            // have no set or binding.
            if (storageClass == spv::StorageClassPushConstant) {
                facts.pushConstants = index.blockOf(pointee);
                continue;
            }
            std::optional<uint32_t> set = index.decoration(variable, spv::DecorationDescriptorSet);
            std::optional<uint32_t> binding = index.decoration(variable, spv::DecorationBinding);
            // This also passes over shader inputs, outputs and local variables, which are
            // OpVariable instructions too.
            if (!set || !binding) {
                continue;
            }
            auto name = index.names.find(variable);
            ResourceKind kind = resourceKind(index, pointee, storageClass);
            facts.resources.push_back({*set, *binding, name != index.names.end() ? name->second : "", kind});
            if (kind == ResourceKind::UniformBuffer) {
                // The set goes in the upper 16 bits and the binding in the lower: set 1, binding 3
                // gives 65539. Keys stay distinct as long as bindings are below 65536.
                facts.uniformBlocks[(*set << 16) | *binding] = index.blockOf(pointee);
            }
        }
    }
    // Replaces the module's declaration order with the ordering defined by the resource type.
    std::sort(facts.resources.begin(), facts.resources.end());
    return facts;
}

// Yields the total over all functions as written, and the length of the first entry point with
// each call expanded. An entry of 10 instructions calling a helper of 5 twice gives 15 written and
// 20 inlined. The result is empty without an entry point or its function.
std::optional<FunctionLengths> readFunctionLengths(std::span<const uint32_t> words) {
    if (words.size() < 5) {
        return std::nullopt;
    }
    struct Function {
        uint64_t length = 0;  // the instructions of its body, calls included
        std::vector<uint32_t> callees;
    };
    std::map<uint32_t, Function> functions;
    std::optional<uint32_t> entry;
    Function* current = nullptr;
    // The loop's range refers to a member of the temporary index, which keeps the whole index
    // alive until the loop ends.
    for (const Instruction& instruction : ModuleIndex(words).instructions) {
        if (instruction.opcode == spv::OpEntryPoint && !entry) {
            entry = instruction.operands[1];
        } else if (instruction.opcode == spv::OpFunction) {
            // Map elements don't move on insertion, so the pointer stays valid while more
            // functions are added.
            current = &functions[instruction.operands[1]];
        } else if (instruction.opcode == spv::OpFunctionEnd) {
            current = nullptr;
        } else if (current != nullptr) {
            // Counts everything between OpFunction and OpFunctionEnd, labels and parameters
            // included, but not those two themselves.
            current->length++;
            if (instruction.opcode == spv::OpFunctionCall) {
                // Recorded once per call, so a function called twice counts twice in the inlined
                // length.
                current->callees.push_back(instruction.operands[2]);
            }
        }
    }
    if (!entry || !functions.contains(*entry)) {
        return std::nullopt;
    }
    FunctionLengths lengths;
    for (const auto& [id, function] : functions) {
        lengths.written += function.length;
    }
    // SPIR-V forbids recursion, so the call graph is acyclic.
    std::map<uint32_t, uint64_t> inlined;
    // A std::function is used so that the lambda can call itself by name. Finished lengths are
    // kept in the map, so a helper shared by many callers is expanded only once.
    std::function<uint64_t(uint32_t)> inlinedLength = [&](uint32_t id) -> uint64_t {
        if (auto known = inlined.find(id); known != inlined.end()) {
            return known->second;
        }
        const Function& function = functions[id];
        uint64_t length = function.length;
        for (uint32_t callee : function.callees) {
            length += inlinedLength(callee);
        }
        return inlined[id] = length;
    };
    lengths.inlined = inlinedLength(*entry);
    return lengths;
}

}  // namespace renderer_shaders_tests
