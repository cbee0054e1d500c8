#pragma once
// What a test needs to know of a SPIR-V module's interface, read straight from its words: the
// version, the entry points, the compute group size, every descriptor resource with its
// (set, binding), name and kind, and the blocks with their member offsets and sizes.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace renderer_shaders_tests {

enum class ResourceKind {
    UniformBuffer,
    StorageBuffer,          // read-write
    ReadOnlyStorageBuffer,  // every member NonWritable
    Texture,
    MultisampledTexture,
    ReadWriteTexture,
    FormattedBuffer,
    ReadWriteFormattedBuffer,
    Sampler,
    CombinedImageSampler,
    AccelerationStructure,
    Unknown,
};

const char* kindName(ResourceKind kind);

struct ModuleResource {
    uint32_t set = 0;
    uint32_t binding = 0;
    std::string name;
    ResourceKind kind = ResourceKind::Unknown;

    bool operator<(const ModuleResource& other) const {
        return std::tie(set, binding) < std::tie(other.set, other.binding);
    }
    bool operator==(const ModuleResource&) const = default;
};

struct ModuleBlock {
    std::string name;               // the block type's name
    std::vector<uint32_t> offsets;  // per member
    uint32_t size = 0;              // end of the last member
};

struct ModuleEntryPoint {
    uint32_t executionModel = 0;  // spv::ExecutionModel
    std::string name;
};

struct SpirvModuleFacts {
    uint32_t magic = 0;
    uint32_t version = 0;
    std::vector<ModuleEntryPoint> entryPoints;
    std::optional<std::array<uint32_t, 3>> localSize;
    std::vector<ModuleResource> resources;  // sorted by (set, binding)
    std::optional<ModuleBlock> pushConstants;
    std::map<uint32_t, ModuleBlock> uniformBlocks;  // by binding within their set, (set << 16) | binding
};

// Fails (returns nothing) only on words too short to hold a header.
std::optional<SpirvModuleFacts> readModuleFacts(std::span<const uint32_t> words);

// The length of a module's functions in instructions: as written, and as a driver that inlines
// every call compiles the first entry point (each call replaced by the length of the function it
// calls, inlined in turn). Nothing for words too short to hold a header or without an entry point.
struct FunctionLengths {
    uint64_t written = 0;
    uint64_t inlined = 0;
};
std::optional<FunctionLengths> readFunctionLengths(std::span<const uint32_t> words);

}  // namespace renderer_shaders_tests
