/*
 * Turns barrier, copy, push-constant and resolve records into the values Direct3D 12 expects,
 * keeping no state between calls. The state of a buffer barrier comes from ordered tests in which
 * the first match wins, so moving a test changes the answer for inputs that satisfy several. Sizes
 * are rounded up to whole units, which are blocks for copies and 32-bit values for push constants.
 */
#include "command_list_rules.h"

#include "vantle/common/dxgi_formats.h"
#include "vantle/render_format.h"

namespace vantle {

namespace {

// Direct3D 12 splits shader reads into the pixel stage and all others, compute included, so both
// bits together cover every stage.
constexpr uint32_t ShaderResourceStates = static_cast<uint32_t>(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE) |
                                          static_cast<uint32_t>(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);

// The divisor must not be 0, and value + divisor - 1 must fit in 32 bits or the sum wraps. 5 by 4
// gives 8 / 4 = 2, and 0 stays 0.
constexpr uint32_t roundUpDivide(uint32_t value, uint32_t divisor) {
    return (value + divisor - 1) / divisor;
}

D3D12_RESOURCE_STATES graphicsReadState(uint32_t bufferFlags) {
    if (bufferFlags & (RenderBufferFlag::VERTEX | RenderBufferFlag::CONSTANT)) {
        return D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
    }
    if (bufferFlags & RenderBufferFlag::INDEX) {
        return D3D12_RESOURCE_STATE_INDEX_BUFFER;
    }
    return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
}

// The mask is compared as a whole, so GRAPHICS together with COMPUTE matches neither test and gets
// both read states.
D3D12_RESOURCE_STATES shaderReadState(uint32_t stages) {
    if (stages == RenderBarrierStage::GRAPHICS) {
        return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    }
    if (stages == RenderBarrierStage::COMPUTE) {
        return D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
    }
    return static_cast<D3D12_RESOURCE_STATES>(ShaderResourceStates);
}

}  // namespace

D3D12_RESOURCE_STATES bufferBarrierState(uint32_t stages, RenderBufferAccess access, uint32_t bufferFlags) {
    // A read means READ and nothing else, while a write needs just the WRITE bit, so an access
    // with both counts as a write.
    const bool reads = access == RenderBufferAccess::READ;
    const bool writes = (static_cast<uint32_t>(access) & static_cast<uint32_t>(RenderBufferAccess::WRITE)) != 0;
    // This test comes first because Direct3D 12 keeps an acceleration structure in this one state
    // for its whole life, whatever the stages and access say.
    if (bufferFlags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        return static_cast<D3D12_RESOURCE_STATES>(ResourceStateRaytracingAccelerationStructure);
    }
    // Matches COPY alone. An access that neither reads nor writes falls through the remaining
    // tests to COMMON.
    if (stages == RenderBarrierStage::COPY) {
        if (writes) {
            return D3D12_RESOURCE_STATE_COPY_DEST;
        }
        if (reads) {
            return D3D12_RESOURCE_STATE_COPY_SOURCE;
        }
    }
    // A write to a buffer without this flag matches none of the state-giving tests below and ends
    // in COMMON.
    if (writes && (bufferFlags & RenderBufferFlag::UNORDERED_ACCESS_WRITE)) {
        return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    }
    if (stages == (RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE)) {
        return reads ? static_cast<D3D12_RESOURCE_STATES>(ShaderResourceStates) : D3D12_RESOURCE_STATE_COMMON;
    }
    if (stages == RenderBarrierStage::GRAPHICS && reads) {
        return graphicsReadState(bufferFlags);
    }
    // Reads by COMPUTE alone arrive here too. Direct3D 12 promotes a buffer in COMMON to the state
    // its first use needs.
    return D3D12_RESOURCE_STATE_COMMON;
}

D3D12_RESOURCE_STATES textureBarrierState(uint32_t stages, RenderTextureLayout layout, uint32_t textureFlags) {
    switch (layout) {
        case RenderTextureLayout::GENERAL:
            return (textureFlags & RenderTextureFlag::UNORDERED_ACCESS) ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS
                                                                        : D3D12_RESOURCE_STATE_COMMON;
        case RenderTextureLayout::SHADER_READ:
            return shaderReadState(stages);
        case RenderTextureLayout::COLOR_WRITE:
            return D3D12_RESOURCE_STATE_RENDER_TARGET;
        case RenderTextureLayout::DEPTH_WRITE:
            return D3D12_RESOURCE_STATE_DEPTH_WRITE;
        case RenderTextureLayout::DEPTH_READ:
            // The combination lets a depth buffer be tested against and sampled by shaders at the
            // same time.
            return static_cast<D3D12_RESOURCE_STATES>(D3D12_RESOURCE_STATE_DEPTH_READ | ShaderResourceStates);
        case RenderTextureLayout::COPY_SOURCE:
            return D3D12_RESOURCE_STATE_COPY_SOURCE;
        case RenderTextureLayout::COPY_DEST:
            return D3D12_RESOURCE_STATE_COPY_DEST;
        case RenderTextureLayout::RESOLVE_SOURCE:
            return D3D12_RESOURCE_STATE_RESOLVE_SOURCE;
        case RenderTextureLayout::RESOLVE_DEST:
            return D3D12_RESOURCE_STATE_RESOLVE_DEST;
        default:
            // PRESENT and COMMON are the same state.
            return D3D12_RESOURCE_STATE_COMMON;
    }
}

// When the state does not change there is no transition to order the accesses, so unordered writes
// need a barrier of their own.
bool bufferNeedsUavBarrier(uint32_t bufferFlags) {
    return (bufferFlags & (RenderBufferFlag::ACCELERATION_STRUCTURE | RenderBufferFlag::UNORDERED_ACCESS_WRITE)) != 0;
}

bool textureNeedsUavBarrier(uint32_t textureFlags) {
    return (textureFlags & RenderTextureFlag::UNORDERED_ACCESS) != 0;
}

uint32_t subresourceIndex(uint32_t mipLevels, uint32_t arrayIndex, uint32_t mipLevel) {
    // With 10 mip levels, level 3 of array entry 2 is 10 * 2 + 3 = 23. A level of 10 or more would
    // run into the next entry.
    return mipLevels * arrayIndex + mipLevel;
}

uint32_t formatBlockSize(RenderFormat format) {
    const auto value = static_cast<uint32_t>(format);
    // This is a numeric range test and depends on the order of the RenderFormat values: whatever
    // lies between the two ends is treated as block-compressed.
    const bool blockCompressed = value >= static_cast<uint32_t>(RenderFormat::BC1_TYPELESS) &&
                                 value <= static_cast<uint32_t>(RenderFormat::BC7_UNORM_SRGB);
    return blockCompressed ? 4 : 1;
}

D3D12_PLACED_SUBRESOURCE_FOOTPRINT placedFootprint(const RenderTextureCopyFootprint& footprint) {
    const uint32_t blockSize = formatBlockSize(footprint.format);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT placed{};
    placed.Offset = footprint.offset;
    placed.Footprint.Format = static_cast<DXGI_FORMAT>(toDXGIFormat(footprint.format));
    // A block-compressed width of 30 becomes 8 blocks, or 32 texels; with a block size of 1 the
    // width stays as it is.
    placed.Footprint.Width = roundUpDivide(footprint.width, blockSize) * blockSize;
    placed.Footprint.Height = roundUpDivide(footprint.height, blockSize) * blockSize;
    placed.Footprint.Depth = footprint.depth;
    // The format size is multiplied by blocks, not texels, for compressed formats. Direct3D 12
    // wants a pitch that is a multiple of 256, and nothing here rounds up to that, so the row
    // width has to provide it.
    placed.Footprint.RowPitch = roundUpDivide(footprint.rowWidth, blockSize) * RenderFormatSize(footprint.format);
    return placed;
}

RootConstantSpan rootConstantSpan(uint32_t byteOffset, uint32_t byteSize) {
    // Twelve bytes at offset 16 give first value 4 and count 3; a size of 10 bytes also takes 3
    // values.
    return {roundUpDivide(byteOffset, 4), roundUpDivide(byteSize, 4)};
}

D3D12_RESOLVE_MODE resolveMode(RenderResolveMode mode) {
    switch (mode) {
        case RenderResolveMode::MIN:
            return D3D12_RESOLVE_MODE_MIN;
        case RenderResolveMode::MAX:
            return D3D12_RESOLVE_MODE_MAX;
        default:
            return D3D12_RESOLVE_MODE_AVERAGE;
    }
}

}  // namespace vantle
