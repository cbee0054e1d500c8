// The command list's record-only rules: barrier target states, footprints, subresource
// indexes, push-constant spans and resolve modes.
#include <gtest/gtest.h>

#include "command_list_rules.h"
#include "d3d12_query_pool.h"
#include "vantle/render_format.h"

namespace vantle {
namespace d3d12_command_rules_test {
namespace {

// Short names for the stage bits and the two access modes keep each table row on one or two lines.
// The stages are plain 32-bit masks, so a row can combine them with an or, as Graphics | Compute
// does.
constexpr uint32_t Graphics = RenderBarrierStage::GRAPHICS;
constexpr uint32_t Compute = RenderBarrierStage::COMPUTE;
constexpr uint32_t Copy = RenderBarrierStage::COPY;
constexpr auto Read = RenderBufferAccess::READ;
constexpr auto Write = RenderBufferAccess::WRITE;
// Direct3D 12 resource states are bit flags, so a resource read by pixel shaders and by other
// shader stages needs both bits at once. Both are cast to uint32_t because the tables hold the
// expected states as plain integers and the tests compare them that way.
constexpr uint32_t BothShaderStates = static_cast<uint32_t>(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE) |
                                      static_cast<uint32_t>(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);

// One row of the buffer table: three inputs for bufferBarrierState and the state expected from
// them. The name goes into the failure message, since the loop would otherwise not tell which row
// failed.
struct BufferCase {
    const char* name;
    uint32_t stages;
    RenderBufferAccess access;
    uint32_t flags;
    uint32_t state;
};

// The rows pin down the order of the rules, so moving a rule breaks a row. The
// acceleration-structure flag wins even over a copy write, and a copy write wins over the
// unordered flag. The copy rules need the stage mask to be exactly COPY: with GRAPHICS added, a
// read of a vertex buffer falls through to COMMON.
TEST(D3D12CommandRules, BufferBarrierStatesFollowTheFirstRuleThatApplies) {
    // Among graphics-only reads, vertex and constant use come before index use, so VERTEX | INDEX
    // gives VERTEX_AND_CONSTANT_BUFFER, and a buffer with neither use nor the index flag counts as
    // a pixel shader resource. Graphics and compute together read in both shader states whatever
    // the unordered flag says, while a compute read alone ends in COMMON.
    const BufferCase cases[] = {
        {"acceleration structure before everything", Copy, Write, RenderBufferFlag::ACCELERATION_STRUCTURE,
         ResourceStateRaytracingAccelerationStructure},
        {"copy write", Copy, Write, RenderBufferFlag::UNORDERED_ACCESS_WRITE, D3D12_RESOURCE_STATE_COPY_DEST},
        {"copy read", Copy, Read, 0, D3D12_RESOURCE_STATE_COPY_SOURCE},
        {"copy among other stages is no copy", Copy | Graphics, Read, RenderBufferFlag::VERTEX,
         D3D12_RESOURCE_STATE_COMMON},
        {"unordered write", Compute, Write, RenderBufferFlag::UNORDERED_ACCESS_WRITE,
         D3D12_RESOURCE_STATE_UNORDERED_ACCESS},
        {"unordered flag read", Graphics | Compute, Read, RenderBufferFlag::UNORDERED_ACCESS_WRITE, BothShaderStates},
        {"graphics and compute read", Graphics | Compute, Read, 0, BothShaderStates},
        {"graphics and compute write", Graphics | Compute, Write, 0, D3D12_RESOURCE_STATE_COMMON},
        {"vertex read", Graphics, Read, RenderBufferFlag::VERTEX | RenderBufferFlag::INDEX,
         D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER},
        {"constant read", Graphics, Read, RenderBufferFlag::CONSTANT, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER},
        {"index read", Graphics, Read, RenderBufferFlag::INDEX, D3D12_RESOURCE_STATE_INDEX_BUFFER},
        {"other graphics read", Graphics, Read, RenderBufferFlag::STORAGE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE},
        {"graphics write", Graphics, Write, RenderBufferFlag::VERTEX, D3D12_RESOURCE_STATE_COMMON},
        {"compute read alone", Compute, Read, RenderBufferFlag::CONSTANT, D3D12_RESOURCE_STATE_COMMON},
    };
    for (const BufferCase& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(bufferBarrierState(c.stages, c.access, c.flags)), c.state) << c.name;
    }
}

// A row has no name here; the failure message prints the layout and the stages as numbers instead.
struct TextureCase {
    uint32_t stages;
    RenderTextureLayout layout;
    uint32_t flags;
    uint32_t state;
};

// The layout decides alone except in two cases. GENERAL looks at the texture's flags and gives
// COMMON without UNORDERED_ACCESS, and SHADER_READ looks at the stages: graphics gives the pixel
// state, compute the non-pixel state, and both or neither of them gives both. UNKNOWN stays COMMON
// even for an unordered-access texture, and so does the cast value 42.
TEST(D3D12CommandRules, TextureBarrierStatesFollowTheLayout) {
    using L = RenderTextureLayout;
    const TextureCase cases[] = {
        {Graphics, L::GENERAL, RenderTextureFlag::UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS},
        {Graphics, L::GENERAL, RenderTextureFlag::STORAGE, D3D12_RESOURCE_STATE_COMMON},
        {Graphics, L::SHADER_READ, 0, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE},
        {Compute, L::SHADER_READ, 0, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE},
        {Graphics | Compute, L::SHADER_READ, 0, BothShaderStates},
        {Copy, L::SHADER_READ, 0, BothShaderStates},
        {Graphics, L::COLOR_WRITE, 0, D3D12_RESOURCE_STATE_RENDER_TARGET},
        {Graphics, L::DEPTH_WRITE, 0, D3D12_RESOURCE_STATE_DEPTH_WRITE},
        {Graphics, L::DEPTH_READ, 0, D3D12_RESOURCE_STATE_DEPTH_READ | BothShaderStates},
        {Copy, L::COPY_SOURCE, 0, D3D12_RESOURCE_STATE_COPY_SOURCE},
        {Copy, L::COPY_DEST, 0, D3D12_RESOURCE_STATE_COPY_DEST},
        {Copy, L::RESOLVE_SOURCE, 0, D3D12_RESOURCE_STATE_RESOLVE_SOURCE},
        {Copy, L::RESOLVE_DEST, 0, D3D12_RESOURCE_STATE_RESOLVE_DEST},
        {Graphics, L::PRESENT, 0, D3D12_RESOURCE_STATE_COMMON},
        {Graphics, L::UNKNOWN, RenderTextureFlag::UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COMMON},
        {Graphics, static_cast<L>(42), 0, D3D12_RESOURCE_STATE_COMMON},
    };
    for (const TextureCase& c : cases) {
        // The layout is cast to a number so that gtest can print it, which also works for the cast
        // value 42.
        EXPECT_EQ(static_cast<uint32_t>(textureBarrierState(c.stages, c.layout, c.flags)), c.state)
            << "layout " << static_cast<uint32_t>(c.layout) << " stages " << c.stages;
    }
}

// Buffers and textures differ in what counts. A buffer needs the barrier for
// UNORDERED_ACCESS_WRITE or ACCELERATION_STRUCTURE, and its plain UNORDERED_ACCESS flag is not
// enough, while for a texture UNORDERED_ACCESS is.
TEST(D3D12CommandRules, UavBarriersOnlyForUnorderedResources) {
    EXPECT_TRUE(bufferNeedsUavBarrier(RenderBufferFlag::UNORDERED_ACCESS_WRITE));
    EXPECT_TRUE(bufferNeedsUavBarrier(RenderBufferFlag::ACCELERATION_STRUCTURE));
    EXPECT_FALSE(bufferNeedsUavBarrier(RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::STORAGE));
    EXPECT_TRUE(textureNeedsUavBarrier(RenderTextureFlag::UNORDERED_ACCESS));
    EXPECT_FALSE(textureNeedsUavBarrier(RenderTextureFlag::STORAGE | RenderTextureFlag::RENDER_TARGET));
}

// The index is mipLevel + arrayIndex * mipLevels, since all mip levels of one layer come before
// the next layer. With 4 mips, layer 2 and mip 1 give 1 + 2 * 4 = 9; with 10 mips, layer 3 and mip
// 9 give 39, the last index of that layer.
TEST(D3D12CommandRules, SubresourceIndexCountsMipLevelsFirst) {
    struct Case {
        uint32_t mipLevels, arrayIndex, mipLevel, index;
    };
    const Case cases[] = {{1, 0, 0, 0}, {1, 5, 0, 5}, {4, 0, 3, 3}, {4, 2, 1, 9}, {10, 3, 9, 39}};
    for (const Case& c : cases) {
        EXPECT_EQ(subresourceIndex(c.mipLevels, c.arrayIndex, c.mipLevel), c.index)
            << c.mipLevels << " mips, layer " << c.arrayIndex << ", mip " << c.mipLevel;
    }
}

// Width and height round up to whole 4x4 blocks, so 6x6 in BC1 becomes 8x8 and 1x9 becomes 4x12.
// The pitch comes from the row width and not from the copied width: a BC7 copy 4 wide with a row
// width of 16 has a pitch of 4 blocks.
TEST(D3D12CommandRules, PlacedFootprintsRoundBlockCompressedFormatsToWholeBlocks) {
    struct Case {
        RenderFormat format;
        uint32_t width, height, rowWidth;
        uint32_t placedWidth, placedHeight, rowPitch;
    };
    // For a compressed format this size is that of one block, so the expected pitches below are
    // written as a number of blocks times it.
    const uint32_t bc1 = RenderFormatSize(RenderFormat::BC1_UNORM);
    const uint32_t bc7 = RenderFormatSize(RenderFormat::BC7_UNORM_SRGB);
    // In the uncompressed rows nothing is rounded: 64 texels of 4 bytes give a pitch of 256, and 7
    // give 28. The pitch is not raised to the 256-byte alignment that Direct3D 12 asks of texture
    // copies, so the row width passed in has to provide it.
    const Case cases[] = {
        {RenderFormat::BC1_UNORM, 6, 6, 6, 8, 8, 2 * bc1}, {RenderFormat::BC7_UNORM_SRGB, 4, 1, 16, 4, 4, 4 * bc7},
        {RenderFormat::BC1_TYPELESS, 1, 9, 1, 4, 12, bc1}, {RenderFormat::R8G8B8A8_UNORM, 6, 3, 64, 6, 3, 256},
        {RenderFormat::R32_FLOAT, 7, 7, 7, 7, 7, 28},
    };
    for (const Case& c : cases) {
        // The 1 is the depth and the 512 the byte offset in the buffer; both must come out
        // unchanged.
        const RenderTextureCopyFootprint footprint{c.format, c.width, c.height, 1, c.rowWidth, 512};
        const D3D12_PLACED_SUBRESOURCE_FOOTPRINT placed = placedFootprint(footprint);
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        EXPECT_EQ(placed.Offset, 512u);
        EXPECT_EQ(placed.Footprint.Width, c.placedWidth);
        EXPECT_EQ(placed.Footprint.Height, c.placedHeight);
        EXPECT_EQ(placed.Footprint.Depth, 1u);
        EXPECT_EQ(placed.Footprint.RowPitch, c.rowPitch);
    }
    EXPECT_EQ(placedFootprint({RenderFormat::BC1_UNORM, 4, 4, 1, 4, 0}).Footprint.Format, DXGI_FORMAT_BC1_UNORM);
    EXPECT_EQ(placedFootprint({RenderFormat::R8G8B8A8_UNORM, 4, 4, 1, 4, 0}).Footprint.Format,
              DXGI_FORMAT_R8G8B8A8_UNORM);
    // A block size of 1 makes the rounding leave uncompressed sizes as they are.
    EXPECT_EQ(formatBlockSize(RenderFormat::B8G8R8A8_UNORM), 1u);
}

// A value is 4 bytes, and offset and size are each rounded up by themselves: offset 6 and size 5
// give first value 2 and 2 values. A size of 0 gives no values, and a single byte still takes a
// whole one.
TEST(D3D12CommandRules, RootConstantSpansRoundBytesUpToWholeValues) {
    struct Case {
        uint32_t byteOffset, byteSize, firstValue, valueCount;
    };
    const Case cases[] = {{0, 4, 0, 1}, {0, 16, 0, 4}, {4, 8, 1, 2}, {6, 5, 2, 2}, {16, 1, 4, 1}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        const RootConstantSpan span = rootConstantSpan(c.byteOffset, c.byteSize);
        EXPECT_EQ(span.firstValue, c.firstValue) << c.byteOffset << "+" << c.byteSize;
        EXPECT_EQ(span.valueCount, c.valueCount) << c.byteOffset << "+" << c.byteSize;
    }
}

TEST(D3D12CommandRules, ResolveModesMapMinMaxAndAverageOtherwise) {
    EXPECT_EQ(resolveMode(RenderResolveMode::MIN), D3D12_RESOLVE_MODE_MIN);
    EXPECT_EQ(resolveMode(RenderResolveMode::MAX), D3D12_RESOLVE_MODE_MAX);
    EXPECT_EQ(resolveMode(RenderResolveMode::AVERAGE), D3D12_RESOLVE_MODE_AVERAGE);
    // A value that is neither MIN nor MAX falls back to AVERAGE rather than failing.
    EXPECT_EQ(resolveMode(static_cast<RenderResolveMode>(7)), D3D12_RESOLVE_MODE_AVERAGE);
}

// The result is ticks / frequency * 1e9, cut off rather than rounded: 1 tick at 3 per second gives
// 333,333,333. 24 million ticks at 24 MHz make one second.
TEST(D3D12CommandRules, TimestampTicksTurnIntoNanosecondsByTheFrequency) {
    struct Case {
        uint64_t ticks, frequency, nanoseconds;
    };
    const Case cases[] = {
        {24'000'000, 24'000'000, 1'000'000'000},
        {1'000'000'000, 1'000'000'000, 1'000'000'000},  // lavapipe counts nanoseconds
        {1, 3, 333'333'333},                            // truncated
        {0, 19'200'000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ticksToNanoseconds(c.ticks, c.frequency), c.nanoseconds) << c.ticks << " at " << c.frequency;
    }
    // Above 2^63 the value stays unsigned (a signed conversion would give 2^63 or 0); the
    // division and product in doubles may move it by a few units of the last place.
    const uint64_t large = ticksToNanoseconds(0xC000000000000000ull, 1'000'000'000);
    // At 1 GHz a tick is a nanosecond, so the expected result is the input itself. Doubles between
    // 2^63 and 2^64 lie 2048 apart, so the margin of 8192 allows four such steps either way.
    EXPECT_GT(large, 0xC000000000000000ull - 8192);
    EXPECT_LT(large, 0xC000000000000000ull + 8192);
}

}  // namespace
}  // namespace d3d12_command_rules_test
}  // namespace vantle
