#pragma once
// The enumerations and bit masks of the render interface. Enumerations are 32-bit and keep
// the numbers both backends agree on; a value outside an enumeration is never an error: each
// backend maps it to its native "max enum" or to the default its conversion states. Bit masks
// are plain u32 fields in the records, built from the named bits below.
#include <cstdint>

namespace vantle {

// Layout a texture is in (or is moved to by a barrier). Every texture starts in UNKNOWN.
enum class RenderTextureLayout : uint32_t {
    UNKNOWN = 0,
    GENERAL = 1,
    SHADER_READ = 2,
    COLOR_WRITE = 3,
    DEPTH_WRITE = 4,
    DEPTH_READ = 5,
    COPY_SOURCE = 6,
    COPY_DEST = 7,
    RESOLVE_SOURCE = 8,
    RESOLVE_DEST = 9,
    PRESENT = 10,
};

// Pipeline stages a barrier waits for or blocks (u32 mask).
struct RenderBarrierStage {
    static constexpr uint32_t GRAPHICS = 0x1;
    static constexpr uint32_t COMPUTE = 0x2;
    static constexpr uint32_t COPY = 0x4;
};

// Read by the Direct3D 12 barrier translation; Vulkan uses full memory access masks instead.
enum class RenderBufferAccess : uint32_t {
    READ = 1,
    WRITE = 2,
};

// DIRECT runs graphics, compute and copy work; COMPUTE runs compute and copy; COPY copies.
enum class RenderCommandListType : uint32_t {
    DIRECT = 1,
    COMPUTE = 2,
    COPY = 3,
};

enum class RenderShaderFormat : uint32_t {
    UNKNOWN = 0,
    DXIL = 1,
    SPIRV = 2,
};

enum class RenderDeviceType : uint32_t {
    UNKNOWN = 0,
    INTEGRATED = 1,
    DISCRETE = 2,
    VIRTUAL = 3,
    CPU = 4,
};

enum class RenderHeapType : uint32_t {
    UNKNOWN = 0,
    DEFAULT = 1,     // device-local
    UPLOAD = 2,      // written by the CPU, read by the GPU
    READBACK = 3,    // written by the GPU, read by the CPU
    GPU_UPLOAD = 4,  // device-local memory the CPU can write
};

// How a buffer is used (u32 mask).
struct RenderBufferFlag {
    static constexpr uint32_t VERTEX = 0x1;
    static constexpr uint32_t INDEX = 0x2;
    // Bound as a structured or byte-address buffer; with FORMATTED also a read-write formatted buffer.
    static constexpr uint32_t STORAGE = 0x4;
    // Constant buffer (Direct3D 12 rounds the resource size up to 256 bytes).
    static constexpr uint32_t CONSTANT = 0x8;
    // Typed (formatted) buffer views can be made.
    static constexpr uint32_t FORMATTED = 0x10;
    static constexpr uint32_t ACCELERATION_STRUCTURE = 0x20;
    // Read by acceleration-structure builds (vertices, indices, instances).
    static constexpr uint32_t ACCELERATION_STRUCTURE_INPUT = 0x40;
    // Written by shaders: Vulkan storage usage, Direct3D 12 unordered access.
    static constexpr uint32_t UNORDERED_ACCESS = 0x80;
    static constexpr uint32_t SHADER_BINDING_TABLE = 0x100;
    // Direct3D 12 only: unordered access with the unordered-access state and barriers on writes.
    static constexpr uint32_t UNORDERED_ACCESS_WRITE = 0x200;
};

// How a texture is used (u32 mask). A texture written by compute shaders carries both
// STORAGE and UNORDERED_ACCESS.
struct RenderTextureFlag {
    static constexpr uint32_t RENDER_TARGET = 0x1;
    static constexpr uint32_t DEPTH_TARGET = 0x2;
    static constexpr uint32_t STORAGE = 0x4;           // Vulkan storage image
    static constexpr uint32_t UNORDERED_ACCESS = 0x8;  // Direct3D 12 unordered access
    static constexpr uint32_t CUBE = 0x10;             // Vulkan cube-compatible image
};

enum class RenderTextureDimension : uint32_t {
    UNKNOWN = 0,
    TEXTURE_1D = 1,
    TEXTURE_2D = 2,
    TEXTURE_3D = 3,
};

enum class RenderTextureViewDimension : uint32_t {
    UNKNOWN = 0,
    TEXTURE_1D = 1,
    TEXTURE_2D = 2,
    TEXTURE_3D = 3,
    TEXTURE_CUBE = 4,
};

enum class RenderTextureArrangement : uint32_t {
    UNKNOWN = 0,    // the device's optimal arrangement
    ROW_MAJOR = 1,  // linear
};

enum class RenderSwizzle : uint8_t {
    IDENTITY = 0,
    ZERO = 1,
    ONE = 2,
    R = 3,
    G = 4,
    B = 5,
    A = 6,
};

enum class RenderFilter : uint32_t {
    NEAREST = 1,
    LINEAR = 2,
};

enum class RenderMipmapMode : uint32_t {
    NEAREST = 1,
    LINEAR = 2,
};

enum class RenderTextureAddressMode : uint32_t {
    WRAP = 1,
    MIRROR = 2,
    CLAMP = 3,
    BORDER = 4,
    MIRROR_ONCE = 5,
};

enum class RenderBorderColor : uint32_t {
    TRANSPARENT_BLACK = 1,
    OPAQUE_BLACK = 2,
    OPAQUE_WHITE = 3,
};

enum class RenderShaderVisibility : uint32_t {
    ALL = 1,
    VERTEX = 2,
    GEOMETRY = 3,
    PIXEL = 4,
};

enum class RenderComparisonFunction : uint32_t {
    NEVER = 1,
    LESS = 2,
    EQUAL = 3,
    LESS_EQUAL = 4,
    GREATER = 5,
    NOT_EQUAL = 6,
    GREATER_EQUAL = 7,
    ALWAYS = 8,
};

enum class RenderDescriptorRangeType : uint32_t {
    CONSTANT_BUFFER = 1,
    FORMATTED_BUFFER = 2,
    READ_WRITE_FORMATTED_BUFFER = 3,
    TEXTURE = 4,
    READ_WRITE_TEXTURE = 5,
    SAMPLER = 6,
    STRUCTURED_BUFFER = 7,
    READ_WRITE_STRUCTURED_BUFFER = 8,
    BYTE_ADDRESS_BUFFER = 9,
    READ_WRITE_BYTE_ADDRESS_BUFFER = 10,
    ACCELERATION_STRUCTURE = 11,
};

enum class RenderRootDescriptorType : uint32_t {
    CONSTANT_BUFFER = 1,
    SHADER_RESOURCE = 2,
    UNORDERED_ACCESS = 3,
};

// Shader stages (u32 mask). Bit 0x100 names no stage on Vulkan.
struct RenderShaderStageFlag {
    static constexpr uint32_t VERTEX = 0x1;
    static constexpr uint32_t GEOMETRY = 0x2;
    static constexpr uint32_t PIXEL = 0x4;
    static constexpr uint32_t COMPUTE = 0x8;
    static constexpr uint32_t RAYGEN = 0x10;
    static constexpr uint32_t ANY_HIT = 0x20;
    static constexpr uint32_t CLOSEST_HIT = 0x40;
    static constexpr uint32_t MISS = 0x80;
    static constexpr uint32_t CALLABLE = 0x200;
};

enum class RenderPrimitiveTopology : uint32_t {
    POINT_LIST = 1,
    LINE_LIST = 2,
    LINE_STRIP = 3,
    TRIANGLE_LIST = 4,
    TRIANGLE_STRIP = 5,
    TRIANGLE_FAN = 6,  // Vulkan only
};

enum class RenderCullMode : uint32_t {
    NONE = 1,
    FRONT = 2,
    BACK = 3,
};

enum class RenderFrontFace : uint32_t {
    CLOCKWISE = 1,
    COUNTER_CLOCKWISE = 2,
};

enum class RenderBlend : uint32_t {
    ZERO = 1,
    ONE = 2,
    SRC_COLOR = 3,
    INV_SRC_COLOR = 4,
    SRC_ALPHA = 5,
    INV_SRC_ALPHA = 6,
    DEST_ALPHA = 7,
    INV_DEST_ALPHA = 8,
    DEST_COLOR = 9,
    INV_DEST_COLOR = 10,
    SRC_ALPHA_SAT = 11,
    BLEND_FACTOR = 12,
    INV_BLEND_FACTOR = 13,
    SRC1_COLOR = 14,
    INV_SRC1_COLOR = 15,
    SRC1_ALPHA = 16,
    INV_SRC1_ALPHA = 17,
};

enum class RenderBlendOperation : uint32_t {
    ADD = 1,
    SUBTRACT = 2,
    REV_SUBTRACT = 3,
    MIN = 4,
    MAX = 5,
};

enum class RenderLogicOperation : uint32_t {
    CLEAR = 1,
    SET = 2,
    COPY = 3,
    COPY_INVERTED = 4,
    NOOP = 5,
    INVERT = 6,
    AND = 7,
    NAND = 8,
    OR = 9,
    NOR = 10,
    XOR = 11,
    EQUIV = 12,
    AND_REVERSE = 13,
    AND_INVERTED = 14,
    OR_REVERSE = 15,
    OR_INVERTED = 16,
};

enum class RenderStencilOp : uint32_t {
    KEEP = 1,
    ZERO = 2,
    REPLACE = 3,
    INCREMENT_AND_CLAMP = 4,
    DECREMENT_AND_CLAMP = 5,
    INVERT = 6,
    INCREMENT_AND_WRAP = 7,
    DECREMENT_AND_WRAP = 8,
};

enum class RenderInputSlotClassification : uint32_t {
    PER_VERTEX_DATA = 1,
    PER_INSTANCE_DATA = 2,
};

// Kept by every pipeline object.
enum class RenderPipelineType : uint32_t {
    COMPUTE = 1,
    GRAPHICS = 2,
    RAYTRACING = 3,
};

enum class RenderTextureCopyType : uint32_t {
    UNKNOWN = 0,
    SUBRESOURCE = 1,
    PLACED_FOOTPRINT = 2,
};

enum class RenderResolveMode : uint32_t {
    MIN = 0,
    MAX = 1,
    AVERAGE = 2,
};

enum class RenderAccelerationStructureType : uint32_t {
    TOP_LEVEL = 1,
    BOTTOM_LEVEL = 2,
};

enum class RenderRaytracingShaderType : uint32_t {
    RAYGEN = 1,
    MISS = 2,
    CLOSEST_HIT = 3,
    ANY_HIT = 4,
    INTERSECTION = 5,
    CALLABLE = 6,
};

}  // namespace vantle
