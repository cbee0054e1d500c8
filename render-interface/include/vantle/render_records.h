#pragma once
// The records the render interface's operations take and return: plain structures with
// public fields and default values, filled by the caller (usually on its stack) and passed by
// pointer or reference. A backend copies what it keeps; pointers inside a record are borrowed
// for the duration of the call. A field whose default is not written starts at zero, false
// or null.
#include <cstdint>
#include <string>
#include <vector>

#include "vantle/render_enums.h"
#include "vantle/render_format.h"

namespace vantle {

class RenderBuffer;
class RenderTexture;
class RenderTextureView;
class RenderSampler;
class RenderShader;
class RenderPipelineLayout;

// ---- Device and interface records ----

struct RenderInterfaceCapabilities {
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;  // SPIRV on Vulkan, DXIL on Direct3D 12
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    RenderDeviceType type = RenderDeviceType::UNKNOWN;  // Direct3D 12 leaves it UNKNOWN
    uint32_t vendor = 0;                                // PCI vendor id
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;  // bytes
};

// What the device can do; all false or zero until the backend fills it. The renderer reads
// raytracing, sampleLocations, resolveRegion, presentWait, displayTiming and
// largeDedicatedVideoMemory; raytracingStateUpdate tells whether a ray-tracing pipeline may
// be extended from a previous one. vulkanOnlyA, vulkanOnlyB and alwaysSupported are read by
// no caller: Vulkan sets the first two, both backends set the last.
struct RenderDeviceCapabilities {
    bool geometryShader = false;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool resolveRegion = false;
    bool programmableSamplePositions = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    bool samplerMirrorClampToEdge = false;
    bool presentWait = false;
    bool displayTiming = false;
    uint64_t maxTextureSize = 0;
    bool largeDedicatedVideoMemory = false;  // dedicated video memory above 512 MiB
    bool vulkanOnlyA = false;
    bool vulkanOnlyB = false;
    bool uma = false;
    bool gpuUploadHeap = false;
    bool alwaysSupported = false;
};

// The native window a swap chain presents to. On X11 the display connection (a Display*) and
// the window id; the interface carries no window-system types.
struct RenderWindow {
    void* display = nullptr;
    uint64_t window = 0;

    bool operator==(const RenderWindow&) const = default;
};

struct RenderSwapChainDesc {
    RenderWindow windowHandle;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;  // requested
    bool enablePresentWait = false;
    uint32_t maxFrameLatency = 0;
};

// ---- Resource records ----

struct RenderBufferDesc {
    uint64_t size = 0;  // bytes
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t flags = 0;      // RenderBufferFlag mask
    bool committed = false;  // a dedicated allocation

    static RenderBufferDesc UploadBuffer(uint64_t size, uint32_t flags = 0) {
        return {size, RenderHeapType::UPLOAD, flags, false};
    }
};

// One sample position, in sixteenths of a pixel from the pixel centre (-8 to 7).
struct RenderMultisamplingLocation {
    int8_t x = 0;
    int8_t y = 0;
};

struct RenderMultisampling {
    uint32_t sampleCount = 1;
    RenderMultisamplingLocation sampleLocations[16] = {};
    bool sampleLocationsEnabled = false;
};

struct RenderClearDepthStencil {
    float depth;
    uint8_t stencil;
};

// A colour or a depth and stencil pair; the two alternatives share storage.
struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    union {
        float color[4] = {};  // r, g, b, a
        RenderClearDepthStencil depthStencil;
    };
};

struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 0;
    uint32_t arraySize = 0;  // Direct3D 12 keeps the low 16 bits
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    const RenderClearValue* optimizedClearValue = nullptr;  // used by Direct3D 12 only
    uint32_t flags = 0;                                     // RenderTextureFlag mask
    bool committed = false;

    // A 2-D texture of one level and one layer.
    static RenderTextureDesc Texture2D(uint32_t width, uint32_t height, RenderFormat format, uint32_t flags = 0) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = format;
        desc.flags = flags;
        return desc;
    }
};

struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

// The defaults cover every mip level and every layer of the texture.
struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipLevels = 0xFFFFFFFF;  // all levels from mipSlice on
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0xFFFFFFFF;  // all layers from arrayIndex on
    uint32_t arrayIndex = 0;
    RenderComponentMapping componentMapping;
};

struct RenderSamplerDesc {
    RenderFilter minFilter{};
    RenderFilter magFilter{};
    RenderMipmapMode mipmapMode{};
    RenderTextureAddressMode addressU{};
    RenderTextureAddressMode addressV{};
    RenderTextureAddressMode addressW{};
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 0;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc{};
    bool comparisonEnabled = false;
    RenderBorderColor borderColor{};
    float minLOD = 0.0f;
    float maxLOD = 0.0f;
    RenderShaderVisibility shaderVisibility{};  // Direct3D 12 static samplers only
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool useLinearAlgorithm = false;
    bool allowOnlyBuffers = false;  // Direct3D 12 only
};

// A byte range of a mapped buffer.
struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// A buffer and a byte offset into it; the buffer may be null.
struct RenderBufferReference {
    const RenderBuffer* buffer = nullptr;
    uint64_t offset = 0;
};

struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;                            // bytes
    RenderFormat format = RenderFormat::UNKNOWN;  // R32_UINT, R16_UINT or R8_UINT
};

struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;  // bytes
};

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;  // bytes
    RenderInputSlotClassification classification{};
};

struct RenderInputElement {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;  // Vulkan only
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

// ---- Command records ----

struct RenderViewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 0.0f;
};

// Right and bottom are exclusive.
struct RenderRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct RenderBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t front = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t back = 0;
};

struct RenderColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Buffers and textures remember their last barrier, so a barrier names only the target.
struct RenderBufferBarrier {
    RenderBuffer* buffer = nullptr;
    RenderBufferAccess access{};
};

struct RenderTextureBarrier {
    RenderTexture* texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;  // the target layout
};

struct RenderTextureCopySubresource {
    uint32_t mipLevel = 0;
    uint32_t arrayIndex = 0;
};

struct RenderTextureCopyFootprint {
    RenderFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t rowWidth;  // texels
    uint64_t offset;    // bytes
};

// A texture subresource (type SUBRESOURCE) or a texture image laid out in a buffer
// (type PLACED_FOOTPRINT); the two descriptions share storage.
struct RenderTextureCopyLocation {
    const RenderTexture* texture = nullptr;
    const RenderBuffer* buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    union {
        RenderTextureCopySubresource subresource = {};
        RenderTextureCopyFootprint placedFootprint;
    };
};

struct RenderFramebufferDesc {
    const RenderTexture* const* colorAttachments = nullptr;
    // Null, or one entry per colour attachment; a null entry means the texture's own view.
    const RenderTextureView* const* colorAttachmentViews = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture* depthAttachment = nullptr;
    const RenderTextureView* depthAttachmentView = nullptr;
    bool depthAttachmentReadOnly = false;
};

// ---- Descriptor and pipeline-layout records ----

struct RenderDescriptorRange {
    RenderDescriptorRangeType type{};
    uint32_t count = 0;  // for a boundless last range, its upper bound
    uint32_t binding = 0;
    const RenderSampler* const* immutableSampler = nullptr;  // null or `count` samplers
};

struct RenderDescriptorSetDesc {
    const RenderDescriptorRange* descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;  // 0 means 1
};

// Binding and set are the Direct3D 12 register and space; offset and stage flags are Vulkan's.
struct RenderPushConstantRange {
    uint32_t binding = 0;
    uint32_t set = 0;
    uint32_t offset = 0;      // bytes
    uint32_t size = 0;        // bytes
    uint32_t stageFlags = 0;  // RenderShaderStageFlag mask
};

// Direct3D 12 only.
struct RenderRootDescriptorDesc {
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    RenderRootDescriptorType type{};
};

// The set index of a descriptor set is its position in descriptorSetDescs.
struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange* pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc* descriptorSetDescs = nullptr;
    uint32_t descriptorSetDescsCount = 0;
    const RenderRootDescriptorDesc* rootDescriptorDescs = nullptr;
    uint32_t rootDescriptorDescsCount = 0;
    bool isLocal = false;
    bool allowInputLayout = false;
};

// ---- Pipeline records ----

struct RenderSpecConstant {
    uint32_t index = 0;  // the constant's id
    uint32_t value = 0;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* computeShader = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
    // Neither backend reads the thread-group sizes.
    uint32_t threadGroupSizeX = 0;
    uint32_t threadGroupSizeY = 0;
    uint32_t threadGroupSizeZ = 0;
};

struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend{};
    RenderBlend dstBlend{};
    RenderBlendOperation blendOp{};
    RenderBlend srcBlendAlpha{};
    RenderBlend dstBlendAlpha{};
    RenderBlendOperation blendOpAlpha{};
    uint8_t renderTargetWriteMask = 0xF;  // R 1, G 2, B 4, A 8; all four by default
};

struct RenderStencilOpDesc {
    RenderStencilOp passOp{};
    RenderStencilOp failOp{};
    RenderStencilOp depthFailOp{};
    RenderComparisonFunction compareFunction{};
};

inline constexpr uint32_t RenderMaxRenderTargets = 8;

// The defaults describe a valid pipeline with every optional state off: no depth or stencil
// test (but valid stencil operations and full masks), one sample, triangle lists without
// culling, clockwise front faces, no targets, blending off with all channels written, and the
// no-op logic operation.
struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* geometryShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    RenderComparisonFunction depthFunction = RenderComparisonFunction::NEVER;
    bool depthClipEnabled = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool dynamicDepthBiasEnabled = false;  // Vulkan only
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;
    uint32_t stencilReadMask = 0xFF;
    uint32_t stencilWriteMask = 0xFF;
    uint32_t stencilReference = 0;  // Vulkan only
    RenderStencilOpDesc stencilFrontFace{RenderStencilOp::KEEP, RenderStencilOp::KEEP, RenderStencilOp::KEEP,
                                         RenderComparisonFunction::ALWAYS};
    RenderStencilOpDesc stencilBackFace{RenderStencilOp::KEEP, RenderStencilOp::KEEP, RenderStencilOp::KEEP,
                                        RenderComparisonFunction::ALWAYS};
    RenderMultisampling multisampling;
    bool alphaToCoverageEnabled = false;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    RenderCullMode cullMode = RenderCullMode::NONE;
    RenderFrontFace frontFace = RenderFrontFace::CLOCKWISE;
    RenderFormat renderTargetFormat[RenderMaxRenderTargets] = {};
    RenderBlendDesc renderTargetBlend[RenderMaxRenderTargets];
    uint32_t renderTargetCount = 0;
    bool logicOpEnabled = false;
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;  // UNKNOWN for none
    const RenderInputSlot* inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

// ---- Ray-tracing records ----

struct RenderRaytracingPipelineLibrarySymbol {
    const char* importName = nullptr;  // the entry point in the library
    RenderRaytracingShaderType type{};
    const char* exportName = nullptr;  // the name the pipeline knows it by; null: the import name
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrary {
    const RenderShader* shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol* symbols = nullptr;
    uint32_t symbolsCount = 0;
};

struct RenderRaytracingPipelineHitGroup {
    const char* hitGroupName = nullptr;
    const char* closestHitName = nullptr;  // this and the next two may be null
    const char* anyHitName = nullptr;
    const char* intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary* libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup* hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    uint32_t maxPayloadSize = 0;
    uint32_t maxAttributeSize = 0;
    uint32_t maxRecursionDepth = 0;
    bool stateUpdateEnabled = false;
};

struct RenderPipelineProgram {
    uint32_t programIndex = 0;
};

struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type{};
    const RenderBuffer* buffer = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;  // the buffer may be null
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;  // R32_UINT, R16_UINT or R8_UINT
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;  // bytes
    bool isOpaque = false;
};

// Filled by RenderDevice::setBottomLevelASBuildInfo, read by RenderCommandList::buildBottomLevelAS.
struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0;  // the triangle total; written by Vulkan only
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    std::vector<uint8_t> buildData;  // the backend's geometry descriptions, one per mesh
};

struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;               // the buffer and offset holding the bottom-level structure
    uint32_t instanceID = 0;                           // low 24 bits used
    uint32_t instanceMask = 0;                         // low 8 bits used
    uint32_t instanceContributionToHitGroupIndex = 0;  // low 24 bits used
    bool cullDisable = false;
    float transform[3][4] = {};
};

// Filled by RenderDevice::setTopLevelASBuildInfo.
struct RenderTopLevelASBuildInfo {
    std::vector<uint8_t> instancesBufferData;  // 64-byte instance records, for the caller to upload
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

// Program indices come from RenderPipeline::getProgram.
struct RenderShaderBindingGroup {
    const RenderPipelineProgram* programs = nullptr;
    uint32_t programsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0;  // bytes
    uint64_t size = 0;    // bytes
    uint32_t stride = 0;  // bytes
    uint32_t startIndex = 0;
};

// The four regions of a shader binding table, in this order.
struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

// Filled by RenderDevice::setShaderBindingTableInfo.
struct RenderShaderBindingTableInfo {
    std::vector<uint8_t> tableBufferData;  // its size a multiple of 256
    RenderShaderBindingGroupsInfo groups;
};

}  // namespace vantle
