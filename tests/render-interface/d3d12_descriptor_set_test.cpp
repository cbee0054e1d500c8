// Descriptor sets of the Direct3D 12 backend: where each descriptor of a description sits in
// the set's two heap blocks, which view each write describes (by tables), and on vkd3d over the
// machine's Vulkan driver the blocks taken and given back, the views created, a full heap, and
// the refusal of an index past the set, which would otherwise land in the next set's block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d12_buffer.h"
#include "d3d12_descriptor_set.h"
#include "d3d12_descriptor_views.h"
#include "d3d12_device.h"
#include "d3d12_raytracing.h"
#include "d3d12_texture.h"
#include "vantle/d3d12/d3d12_factory.h"

namespace vantle {
namespace d3d12_descriptor_set_test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using Type = RenderDescriptorRangeType;
using Kind = DescriptorView::Kind;

// ---- Placement ----

struct ExpectedPosition {
    // Counts through the whole set, range after range, and is not the binding number.
    uint32_t index;
    Type type;
    // Counted inside the block the descriptor belongs to, views or samplers. After 3 textures, the
    // sampler at index 3 therefore sits at offset 0 of the sampler block.
    uint32_t blockOffset;
};

TEST(D3D12DescriptorPlacement, BlocksAndOffsetsFollowTheRangesImmutableSamplersAndTheBoundlessTail) {
    // The array of immutable samplers marks the range, not what the array holds: its only entry is
    // null here and the range still counts as immutable.
    static const RenderSampler* const oneSampler[] = {nullptr};
    const RenderDescriptorRange texturesThenSamplers[] = {{Type::TEXTURE, 3, 0, nullptr},
                                                          {Type::SAMPLER, 2, 1, nullptr}};
    // The last range declares 4096 textures, but for a boundless set the size given in the
    // description replaces that count: 2 + 1000 = 1002 descriptors, or just 2 when the size is 0.
    const RenderDescriptorRange constantsThenBoundless[] = {{Type::CONSTANT_BUFFER, 2, 0, nullptr},
                                                            {Type::TEXTURE, 4096, 1, nullptr}};
    // An immutable sampler takes an index but no slot in a heap. The set has 3 descriptors, 2
    // views and no samplers, and the textures at index 1 and 2 move down to offsets 0 and 1.
    const RenderDescriptorRange immutableThenTextures[] = {{Type::SAMPLER, 1, 0, oneSampler},
                                                           {Type::TEXTURE, 2, 1, nullptr}};
    struct Case {
        const char* name;
        RenderDescriptorSetDesc desc;
        uint32_t viewCount;
        uint32_t samplerCount;
        uint32_t descriptorCount;
        std::vector<ExpectedPosition> positions;
    };
    const Case cases[] = {
        {"3 textures and 2 samplers",
         {texturesThenSamplers, 2, false, 0},
         3,
         2,
         5,
         {{0, Type::TEXTURE, 0}, {2, Type::TEXTURE, 2}, {3, Type::SAMPLER, 0}, {4, Type::SAMPLER, 1}}},
        {"boundless 1,000 after 2 constant buffers",
         {constantsThenBoundless, 2, true, 1000},
         1002,
         0,
         1002,
         {{1, Type::CONSTANT_BUFFER, 1},
          {2, Type::TEXTURE, 2},
          {500, Type::TEXTURE, 500},
          {1001, Type::TEXTURE, 1001}}},
        {"boundless of size 0", {constantsThenBoundless, 2, true, 0}, 2, 0, 2, {{1, Type::CONSTANT_BUFFER, 1}}},
        {"immutable sampler then 2 textures",
         {immutableThenTextures, 2, false, 0},
         2,
         0,
         3,
         {{1, Type::TEXTURE, 0}, {2, Type::TEXTURE, 1}}},
        {"no ranges", {nullptr, 0, false, 0}, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DescriptorSetPlacement placement = descriptorSetPlacement(c.desc);
        EXPECT_EQ(placement.viewCount, c.viewCount);
        EXPECT_EQ(placement.samplerCount, c.samplerCount);
        EXPECT_EQ(placement.descriptorCount, c.descriptorCount);
        // A case lists only the positions worth checking: the first and last of a range, and for
        // the boundless tail one in the middle too.
        for (const ExpectedPosition& expected : c.positions) {
            SCOPED_TRACE(expected.index);
            std::optional<DescriptorPosition> position = placement.locate(expected.index);
            // Must be an ASSERT, since the lines below read the optional, which is undefined when
            // it is empty.
            ASSERT_TRUE(position.has_value());
            EXPECT_EQ(position->type, expected.type);
            EXPECT_EQ(position->blockOffset, expected.blockOffset);
            // The table leaves out the immutable sampler, which has no offset worth checking; its
            // flag is tested after the loop.
            EXPECT_FALSE(position->immutableSampler);
        }
        // The first index past the set has no slot, nor has the largest index.
        EXPECT_FALSE(placement.locate(c.descriptorCount).has_value());
        // The largest index would wrap to a small one if a lookup added to it before comparing.
        // For the set without ranges even index 0 is past the end.
        EXPECT_FALSE(placement.locate(0xFFFFFFFF).has_value());
    }
    std::optional<DescriptorPosition> immutable =
        descriptorSetPlacement({immutableThenTextures, 2, false, 0}).locate(0);
    ASSERT_TRUE(immutable.has_value());
    EXPECT_TRUE(immutable->immutableSampler);
}

// ---- View descriptions ----

TEST(D3D12DescriptorViews, BufferViewsByTheStoredType) {
    // Only the constant buffer rows see this address again, because the other view descriptions
    // place themselves by element in the resource.
    constexpr D3D12_GPU_VIRTUAL_ADDRESS address = 0x10000;
    // A stride of 16 bytes, and the view starts at element 3, so that a forgotten first element
    // shows in the counts.
    const RenderBufferStructuredView structured{16, 3};
    const RenderFormat rgba32 = RenderFormat::R32G32B32A32_FLOAT;
    struct Case {
        const char* name;
        Type type;
        uint64_t bufferSize;
        // Zero stands for the whole buffer.
        uint64_t writeSize;
        const RenderBufferStructuredView* structured;
        const RenderFormat* format;
        Kind kind;
        // The expected format; the trailing underscore sets it apart from the format passed in,
        // which may be null.
        uint32_t format_;
        uint64_t firstElement;
        uint32_t elements;  // or the constant buffer's size
        uint32_t stride;
        uint32_t flags;
    };
    // Constant buffer sizes round up to 256 bytes: 1000 gives 1024, 100 gives 256, and 256 stays.
    // The other views divide bytes by the element size, so 1024 bytes of a 16-byte format are 64
    // elements and a raw view of them 256 values of 4 bytes. A structured write of 320 bytes is 20
    // elements counted from the first one. A 32-byte buffer ends before element 3, and its count
    // must be 0 and not a negative number wrapped to a huge one.
    const Case cases[] = {
        {"constant, whole buffer", Type::CONSTANT_BUFFER, 1000, 0, nullptr, nullptr, Kind::ConstantBuffer, 0, 0, 1024,
         0, 0},
        {"constant, 100 bytes", Type::CONSTANT_BUFFER, 1000, 100, nullptr, nullptr, Kind::ConstantBuffer, 0, 0, 256, 0,
         0},
        {"constant, 256 bytes", Type::CONSTANT_BUFFER, 1000, 256, nullptr, nullptr, Kind::ConstantBuffer, 0, 0, 256, 0,
         0},
        {"formatted", Type::FORMATTED_BUFFER, 1024, 0, nullptr, &rgba32, Kind::ShaderResource,
         DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 64, 0, 0},
        {"read-write formatted", Type::READ_WRITE_FORMATTED_BUFFER, 1024, 512, nullptr, &rgba32, Kind::UnorderedAccess,
         DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, 0, 0},
        // The whole buffer from element 3 on: 61 elements, not 64 running past the buffer.
        {"structured, whole buffer", Type::STRUCTURED_BUFFER, 1024, 0, &structured, nullptr, Kind::ShaderResource,
         DXGI_FORMAT_UNKNOWN, 3, 61, 16, 0},
        {"structured, first element past the buffer", Type::STRUCTURED_BUFFER, 32, 0, &structured, nullptr,
         Kind::ShaderResource, DXGI_FORMAT_UNKNOWN, 3, 0, 16, 0},
        {"read-write structured", Type::READ_WRITE_STRUCTURED_BUFFER, 1024, 320, &structured, nullptr,
         Kind::UnorderedAccess, DXGI_FORMAT_UNKNOWN, 3, 20, 16, 0},
        {"raw", Type::BYTE_ADDRESS_BUFFER, 1024, 0, nullptr, nullptr, Kind::ShaderResource, DXGI_FORMAT_R32_TYPELESS, 0,
         256, 0, D3D12_BUFFER_SRV_FLAG_RAW},
        {"read-write raw", Type::READ_WRITE_BYTE_ADDRESS_BUFFER, 1024, 0, nullptr, nullptr, Kind::UnorderedAccess,
         DXGI_FORMAT_R32_TYPELESS, 0, 256, 0, D3D12_BUFFER_UAV_FLAG_RAW},
        {"formatted without its view", Type::FORMATTED_BUFFER, 1024, 0, nullptr, nullptr, Kind::None, 0, 0, 0, 0, 0},
        {"structured without its view", Type::STRUCTURED_BUFFER, 1024, 0, nullptr, nullptr, Kind::None, 0, 0, 0, 0, 0},
        {"a texture index", Type::TEXTURE, 1024, 0, nullptr, nullptr, Kind::None, 0, 0, 0, 0, 0},
        {"a sampler index", Type::SAMPLER, 1024, 0, nullptr, nullptr, Kind::None, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DescriptorView view =
            bufferDescriptorView(c.type, address, c.bufferSize, c.writeSize, c.structured, c.format);
        // An ASSERT, because the branches below read only the description that belongs to the
        // expected kind. Rows that expect None end here: a missing formatted or structured view,
        // or a texture or sampler index, gives no description at all.
        ASSERT_EQ(view.kind, c.kind);
        EXPECT_FALSE(view.resourceDefault);
        EXPECT_FALSE(view.withoutResource);
        if (c.kind == Kind::ConstantBuffer) {
            EXPECT_EQ(view.constantBuffer.BufferLocation, address);
            EXPECT_EQ(view.constantBuffer.SizeInBytes, c.elements);
        } else if (c.kind == Kind::ShaderResource) {
            EXPECT_EQ(view.shaderResource.ViewDimension, D3D12_SRV_DIMENSION_BUFFER);
            EXPECT_EQ(view.shaderResource.Format, c.format_);
            EXPECT_EQ(view.shaderResource.Shader4ComponentMapping, 0x1688u);
            EXPECT_EQ(view.shaderResource.Buffer.FirstElement, c.firstElement);
            EXPECT_EQ(view.shaderResource.Buffer.NumElements, c.elements);
            EXPECT_EQ(view.shaderResource.Buffer.StructureByteStride, c.stride);
            EXPECT_EQ(static_cast<uint32_t>(view.shaderResource.Buffer.Flags), c.flags);
        } else if (c.kind == Kind::UnorderedAccess) {
            EXPECT_EQ(view.unorderedAccess.ViewDimension, D3D12_UAV_DIMENSION_BUFFER);
            EXPECT_EQ(view.unorderedAccess.Format, c.format_);
            EXPECT_EQ(view.unorderedAccess.Buffer.FirstElement, c.firstElement);
            EXPECT_EQ(view.unorderedAccess.Buffer.NumElements, c.elements);
            EXPECT_EQ(view.unorderedAccess.Buffer.StructureByteStride, c.stride);
            EXPECT_EQ(view.unorderedAccess.Buffer.CounterOffsetInBytes, 0u);
            EXPECT_EQ(static_cast<uint32_t>(view.unorderedAccess.Buffer.Flags), c.flags);
        }
    }
}

TEST(D3D12DescriptorViews, AnAccelerationStructureIsAResourcelessViewAtItsAddress) {
    // Direct3D 12 takes such a view with a null resource and the address in the description, which
    // is why withoutResource must be set.
    const DescriptorView view = accelerationStructureDescriptorView(0xABCD00);
    EXPECT_EQ(view.kind, Kind::ShaderResource);
    EXPECT_TRUE(view.withoutResource);
    EXPECT_EQ(view.shaderResource.Format, DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(static_cast<uint32_t>(view.shaderResource.ViewDimension), 11u);
    EXPECT_EQ(view.shaderResource.Shader4ComponentMapping, 0x1688u);
    // The description is a union, and its acceleration-structure member starts with the 64-bit
    // address, in the same place as Buffer.FirstElement. Reading the element number therefore
    // gives the address.
    EXPECT_EQ(view.shaderResource.Buffer.FirstElement, 0xABCD00u);
}

// ---- On vkd3d over the machine's Vulkan driver ----

class D3D12DescriptorSets : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps gtest from running the test body, so the tests can use the
    // device without checking it. The tests need a working Vulkan driver for this reason.
    void SetUp() override {
        renderInterface_ = CreateD3D12Interface();
        ASSERT_NE(renderInterface_, nullptr);
        renderDevice_ = renderInterface_->createDevice("");
        ASSERT_NE(renderDevice_, nullptr);
    }

    // The cast is unchecked and holds because the device comes from CreateD3D12Interface. The
    // tests use it to reach the two descriptor heaps behind the public interface.
    D3D12Device& device() {
        return static_cast<D3D12Device&>(*renderDevice_);
    }

    // Tests need the concrete type for its block bases and counts. A unique_ptr to the base does
    // not convert to one of the derived class, so ownership is released and taken up again at
    // once.
    std::unique_ptr<D3D12DescriptorSet> createSet(const RenderDescriptorSetDesc& desc) {
        std::unique_ptr<RenderDescriptorSet> set = renderDevice_->createDescriptorSet(desc);
        return std::unique_ptr<D3D12DescriptorSet>(static_cast<D3D12DescriptorSet*>(set.release()));
    }

    // Builds a small texture that Direct3D 12 accepts for the given dimension. Depth is 4 only for
    // 3D and height is 1 for 1D.
    std::unique_ptr<RenderTexture> texture(RenderTextureDimension dimension, uint32_t arraySize, uint32_t samples,
                                           uint32_t flags = 0) {
        RenderTextureDesc desc;
        desc.dimension = dimension;
        desc.width = 16;
        desc.height = dimension == RenderTextureDimension::TEXTURE_1D ? 1 : 16;
        desc.depth = dimension == RenderTextureDimension::TEXTURE_3D ? 4 : 1;
        // A multisampled texture can have only one mip level. The others get 3, so that a view
        // starting at mip 1 still has 2 left.
        desc.mipLevels = samples > 1 ? 1 : 3;
        desc.arraySize = arraySize;
        desc.multisampling.sampleCount = samples;
        desc.format = RenderFormat::R8G8B8A8_UNORM;
        // Direct3D 12 accepts a sample count above 1 only on render targets and depth targets, so
        // the flag is added here.
        desc.flags = flags | (samples > 1 ? RenderTextureFlag::RENDER_TARGET : 0);
        return renderDevice_->createTexture(desc);
    }

    // The bytes of a block of descriptors: vkd3d's CPU descriptor handles address host memory.
    static std::vector<uint8_t> blockBytes(const D3D12DescriptorHeap& heap, uint32_t first, uint32_t count) {
        const auto* start = reinterpret_cast<const uint8_t*>(heap.getCPUHandleAt(first).ptr);
        // Copies the bytes, so a snapshot keeps its values while later writes change the heap. The
        // count is widened before the product so that it cannot overflow 32 bits.
        return {start, start + static_cast<size_t>(count) * heap.increment};
    }
    // Takes an index into the whole view heap, so callers pass a set's viewBase and not an index
    // of the set.
    std::vector<uint8_t> viewBlockBytes(uint32_t first, uint32_t count) {
        return blockBytes(*device().viewHeap, first, count);
    }

    // Declared before the device so that it is destroyed after it. Sets and resources are locals
    // of the test bodies and are gone before either.
    std::unique_ptr<RenderInterface> renderInterface_;
    std::unique_ptr<RenderDevice> renderDevice_;
};

// For each row a real texture and view are made, then the shader-resource and unordered-access
// descriptions are compared with the table, and at last the view is written into a set.
TEST_F(D3D12DescriptorSets, TextureViewsFollowTheViewDimensionLayersAndSamples) {
    struct Case {
        const char* name;
        RenderTextureDimension textureDimension;
        uint32_t textureLayers;
        uint32_t samples;
        // The view dimension does not say whether it is an array; the number of texture layers and
        // the sample count decide that.
        RenderTextureViewDimension viewDimension;
        uint32_t firstLayer;
        D3D12_SRV_DIMENSION srv;
        D3D12_UAV_DIMENSION uav;
    };
    // A texture with more than one layer gives the array form, and 12 layers seen as cubes give a
    // cube array. Cube views have no unordered-access dimension, so UNKNOWN is expected there.
    const Case cases[] = {
        {"1D", RenderTextureDimension::TEXTURE_1D, 1, 1, RenderTextureViewDimension::TEXTURE_1D, 0,
         D3D12_SRV_DIMENSION_TEXTURE1D, D3D12_UAV_DIMENSION_TEXTURE1D},
        {"1D array", RenderTextureDimension::TEXTURE_1D, 4, 1, RenderTextureViewDimension::TEXTURE_1D, 1,
         D3D12_SRV_DIMENSION_TEXTURE1DARRAY, D3D12_UAV_DIMENSION_TEXTURE1DARRAY},
        {"2D", RenderTextureDimension::TEXTURE_2D, 1, 1, RenderTextureViewDimension::TEXTURE_2D, 0,
         D3D12_SRV_DIMENSION_TEXTURE2D, D3D12_UAV_DIMENSION_TEXTURE2D},
        {"2D array", RenderTextureDimension::TEXTURE_2D, 4, 1, RenderTextureViewDimension::TEXTURE_2D, 2,
         D3D12_SRV_DIMENSION_TEXTURE2DARRAY, D3D12_UAV_DIMENSION_TEXTURE2DARRAY},
        {"2D multisampled", RenderTextureDimension::TEXTURE_2D, 1, 4, RenderTextureViewDimension::TEXTURE_2D, 0,
         D3D12_SRV_DIMENSION_TEXTURE2DMS, D3D12_UAV_DIMENSION_TEXTURE2D},
        {"2D multisampled array", RenderTextureDimension::TEXTURE_2D, 2, 4, RenderTextureViewDimension::TEXTURE_2D, 0,
         D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY, D3D12_UAV_DIMENSION_TEXTURE2DARRAY},
        {"3D", RenderTextureDimension::TEXTURE_3D, 1, 1, RenderTextureViewDimension::TEXTURE_3D, 0,
         D3D12_SRV_DIMENSION_TEXTURE3D, D3D12_UAV_DIMENSION_TEXTURE3D},
        {"cube", RenderTextureDimension::TEXTURE_2D, 6, 1, RenderTextureViewDimension::TEXTURE_CUBE, 0,
         D3D12_SRV_DIMENSION_TEXTURECUBE, D3D12_UAV_DIMENSION_UNKNOWN},
        {"cube array of 12 layers", RenderTextureDimension::TEXTURE_2D, 12, 1, RenderTextureViewDimension::TEXTURE_CUBE,
         0, D3D12_SRV_DIMENSION_TEXTURECUBEARRAY, D3D12_UAV_DIMENSION_UNKNOWN},
    };
    const RenderDescriptorRange ranges[] = {{Type::TEXTURE, 1, 0, nullptr}};
    // One set serves all rows: each writes its view over the previous one at index 0.
    std::unique_ptr<D3D12DescriptorSet> set = createSet({ranges, 1, false, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RenderTexture> created = texture(c.textureDimension, c.textureLayers, c.samples);
        // Creation hands back an object even when the resource could not be made, so the resource
        // itself is checked before a view is built on it.
        ASSERT_NE(static_cast<D3D12Texture&>(*created).resource, nullptr);
        RenderTextureViewDesc viewDesc;
        viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
        viewDesc.dimension = c.viewDimension;
        // Starting at mip 1 where there is one shows that the slice is passed on, because 0 could
        // also be a field left at its default.
        viewDesc.mipSlice = c.samples > 1 ? 0 : 1;
        viewDesc.arrayIndex = c.firstLayer;
        // Red and blue are swapped so that the mapping differs from 0x1688, the one expected of
        // buffer and null views. A description that ignored the view's own mapping would fail
        // below.
        viewDesc.componentMapping.r = RenderSwizzle::B;
        viewDesc.componentMapping.b = RenderSwizzle::R;
        std::unique_ptr<RenderTextureView> view = created->createTextureView(viewDesc);
        const auto& d3d12Texture = static_cast<const D3D12Texture&>(*created);
        const auto& d3d12View = static_cast<const D3D12TextureView&>(*view);
        // The view sets no layer count and is expected to reach the last layer: the 2D array
        // starts at 2 of 4 and has 2 layers, the 1D array starts at 1 and has 3.
        const uint32_t layers = c.textureLayers - c.firstLayer;
        // The same holds for mip levels: 3 levels from mip 1 on leave 2.
        const uint32_t mips = c.samples > 1 ? 1 : 2;

        const DescriptorView srv = textureDescriptorView(Type::TEXTURE, &d3d12Texture, &d3d12View);
        ASSERT_EQ(srv.kind, Kind::ShaderResource);
        EXPECT_EQ(srv.shaderResource.ViewDimension, c.srv);
        EXPECT_EQ(srv.shaderResource.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(srv.shaderResource.Shader4ComponentMapping, d3d12View.shader4ComponentMapping);
        EXPECT_NE(srv.shaderResource.Shader4ComponentMapping, 0x1688u);
        // The dimension decides which member of the description's union is valid, so each case
        // reads only its own.
        switch (c.srv) {
            case D3D12_SRV_DIMENSION_TEXTURE1DARRAY:
                EXPECT_EQ(srv.shaderResource.Texture1DArray.MostDetailedMip, 1u);
                EXPECT_EQ(srv.shaderResource.Texture1DArray.MipLevels, mips);
                EXPECT_EQ(srv.shaderResource.Texture1DArray.FirstArraySlice, c.firstLayer);
                EXPECT_EQ(srv.shaderResource.Texture1DArray.ArraySize, layers);
                break;
            case D3D12_SRV_DIMENSION_TEXTURE2DARRAY:
                EXPECT_EQ(srv.shaderResource.Texture2DArray.MostDetailedMip, 1u);
                EXPECT_EQ(srv.shaderResource.Texture2DArray.MipLevels, mips);
                EXPECT_EQ(srv.shaderResource.Texture2DArray.FirstArraySlice, c.firstLayer);
                EXPECT_EQ(srv.shaderResource.Texture2DArray.ArraySize, layers);
                break;
            // Multisampled descriptions have no mip fields, so only the layers can be checked
            // here, and nothing further for the form without layers.
            case D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY:
                EXPECT_EQ(srv.shaderResource.Texture2DMSArray.FirstArraySlice, c.firstLayer);
                EXPECT_EQ(srv.shaderResource.Texture2DMSArray.ArraySize, layers);
                break;
            case D3D12_SRV_DIMENSION_TEXTURECUBEARRAY:
                EXPECT_EQ(srv.shaderResource.TextureCubeArray.MostDetailedMip, 1u);
                EXPECT_EQ(srv.shaderResource.TextureCubeArray.MipLevels, mips);
                EXPECT_EQ(srv.shaderResource.TextureCubeArray.First2DArrayFace, 0u);
                // Counted in cubes and not in layers: 12 layers are 2 cubes of 6 faces.
                EXPECT_EQ(srv.shaderResource.TextureCubeArray.NumCubes, 2u);
                break;
            case D3D12_SRV_DIMENSION_TEXTURE2DMS:
                break;
            default:  // 1D, 2D, 3D and cube share the layout of their first two fields
                EXPECT_EQ(srv.shaderResource.Texture2D.MostDetailedMip, 1u);
                EXPECT_EQ(srv.shaderResource.Texture2D.MipLevels, mips);
                break;
        }
        // The same texture and view, now for a read-write index. This only builds the description
        // and creates nothing, so the texture needs no unordered-access flag.
        const DescriptorView uav = textureDescriptorView(Type::READ_WRITE_TEXTURE, &d3d12Texture, &d3d12View);
        ASSERT_EQ(uav.kind, Kind::UnorderedAccess);
        EXPECT_EQ(uav.unorderedAccess.ViewDimension, c.uav);
        // Both the plain and the multisampled 2D array take this form, with the same layers as
        // their shader-resource views.
        if (c.uav == D3D12_UAV_DIMENSION_TEXTURE2DARRAY) {
            EXPECT_EQ(uav.unorderedAccess.Texture2DArray.FirstArraySlice, c.firstLayer);
            EXPECT_EQ(uav.unorderedAccess.Texture2DArray.ArraySize, layers);
        }
        // vkd3d creates the shader-resource view in the set's block.
        set->setTexture(0, created.get(), RenderTextureLayout::SHADER_READ, view.get());
    }
}

TEST_F(D3D12DescriptorSets, WithoutATextureATextureIndexGetsANull2DViewAndAReadWriteIndexNothing) {
    // The flag is needed because the second half of the test writes this texture at a read-write
    // index too.
    std::unique_ptr<RenderTexture> unviewed =
        texture(RenderTextureDimension::TEXTURE_2D, 1, 1, RenderTextureFlag::UNORDERED_ACCESS);
    const auto* d3d12Texture = static_cast<const D3D12Texture*>(unviewed.get());
    // With no resource to take them from, a null view has to carry a format and a dimension of its
    // own. Skipping the write instead would leave the previous texture's descriptor in the slot.
    const DescriptorView nullView = textureDescriptorView(Type::TEXTURE, nullptr, nullptr);
    EXPECT_EQ(nullView.kind, Kind::ShaderResource);
    EXPECT_TRUE(nullView.withoutResource);
    EXPECT_EQ(nullView.shaderResource.Format, DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(nullView.shaderResource.ViewDimension, D3D12_SRV_DIMENSION_TEXTURE2D);
    EXPECT_EQ(nullView.shaderResource.Shader4ComponentMapping, 0x1688u);
    EXPECT_EQ(nullView.shaderResource.Texture2D.MostDetailedMip, 0u);
    EXPECT_EQ(nullView.shaderResource.Texture2D.MipLevels, 0u);
    // Here no view is described, so the write is dropped and the slot keeps what it had. A type
    // that is not a texture gives the same result even with a real texture.
    EXPECT_EQ(textureDescriptorView(Type::READ_WRITE_TEXTURE, nullptr, nullptr).kind, Kind::None);
    EXPECT_EQ(textureDescriptorView(Type::CONSTANT_BUFFER, d3d12Texture, nullptr).kind, Kind::None);
    // Without a view object the description is left to the resource, which resourceDefault marks,
    // for both texture types.
    const DescriptorView whole = textureDescriptorView(Type::TEXTURE, d3d12Texture, nullptr);
    EXPECT_EQ(whole.kind, Kind::ShaderResource);
    EXPECT_TRUE(whole.resourceDefault);
    const DescriptorView wholeUav = textureDescriptorView(Type::READ_WRITE_TEXTURE, d3d12Texture, nullptr);
    EXPECT_EQ(wholeUav.kind, Kind::UnorderedAccess);
    EXPECT_TRUE(wholeUav.resourceDefault);

    // On vkd3d: the null view changes the texture slot, the read-write slot keeps its bytes.
    const RenderDescriptorRange ranges[] = {{Type::TEXTURE, 1, 0, nullptr}, {Type::READ_WRITE_TEXTURE, 1, 1, nullptr}};
    std::unique_ptr<D3D12DescriptorSet> set = createSet({ranges, 2, false, 0});
    // Both slots get a real view first. Without it the comparison could not tell a slot that was
    // skipped from one that was never written.
    set->setTexture(0, unviewed.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set->setTexture(1, unviewed.get(), RenderTextureLayout::GENERAL, nullptr);
    const std::vector<uint8_t> written = viewBlockBytes(set->viewBase, 2);
    set->setTexture(0, nullptr, RenderTextureLayout::SHADER_READ, nullptr);
    set->setTexture(1, nullptr, RenderTextureLayout::GENERAL, nullptr);
    const std::vector<uint8_t> after = viewBlockBytes(set->viewBase, 2);
    const size_t one = device().viewHeap->increment;
    // The snapshots hold two descriptors of equal size: the first half belongs to the texture
    // index and must differ, the second to the read-write index and must be the same.
    EXPECT_NE(std::memcmp(written.data(), after.data(), one), 0);
    EXPECT_EQ(std::memcmp(written.data() + one, after.data() + one, one), 0);
}

TEST_F(D3D12DescriptorSets, EveryBufferKindAndASamplerAreCreatedInTheirBlocks) {
    // The order of the ranges gives the indices used below: 0 to 6 are the buffers and 7 and 8 the
    // samplers. The samplers' binding 0 has no effect on that.
    const RenderDescriptorRange ranges[] = {
        {Type::CONSTANT_BUFFER, 1, 0, nullptr},
        {Type::FORMATTED_BUFFER, 1, 1, nullptr},
        {Type::READ_WRITE_FORMATTED_BUFFER, 1, 2, nullptr},
        {Type::STRUCTURED_BUFFER, 1, 3, nullptr},
        {Type::READ_WRITE_STRUCTURED_BUFFER, 1, 4, nullptr},
        {Type::BYTE_ADDRESS_BUFFER, 1, 5, nullptr},
        {Type::READ_WRITE_BYTE_ADDRESS_BUFFER, 1, 6, nullptr},
        {Type::SAMPLER, 2, 0, nullptr},
    };
    std::unique_ptr<D3D12DescriptorSet> set = createSet({ranges, 8, false, 0});
    EXPECT_EQ(set->viewCount, 7u);
    EXPECT_EQ(set->samplerCount, 2u);
    std::unique_ptr<RenderBuffer> constants =
        renderDevice_->createBuffer(RenderBufferDesc::UploadBuffer(300, RenderBufferFlag::CONSTANT));
    // One buffer serves the six writes after the constant buffer, so it needs both the
    // unordered-access and the formatted flag.
    std::unique_ptr<RenderBuffer> storage = renderDevice_->createBuffer(
        {1024, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::FORMATTED, false});
    std::unique_ptr<RenderBufferFormattedView> formatted = storage->createBufferFormattedView(RenderFormat::R32_UINT);
    const RenderBufferStructuredView structured{16, 0};
    // Taken before the first write, so that each slot can be compared with its own earlier bytes.
    const std::vector<uint8_t> before = viewBlockBytes(set->viewBase, 7);
    set->setBuffer(0, constants.get(), 0, nullptr, nullptr);
    set->setBuffer(1, storage.get(), 0, nullptr, formatted.get());
    // The size of 512 bytes makes this a view of half the buffer; the writes with size 0 cover it
    // whole.
    set->setBuffer(2, storage.get(), 512, nullptr, formatted.get());
    set->setBuffer(3, storage.get(), 0, &structured, nullptr);
    set->setBuffer(4, storage.get(), 0, &structured, nullptr);
    set->setBuffer(5, storage.get(), 0, nullptr, nullptr);
    set->setBuffer(6, storage.get(), 0, nullptr, nullptr);
    const std::vector<uint8_t> after = viewBlockBytes(set->viewBase, 7);
    const size_t one = device().viewHeap->increment;
    // Comparing slot by slot catches a view that was skipped or landed in a neighbour's slot,
    // which one comparison of the whole block would miss.
    for (size_t i = 0; i < 7; i++) {
        EXPECT_NE(std::memcmp(before.data() + i * one, after.data() + i * one, one), 0) << i;
    }

    // A sampler write on a buffer index writes nothing; on the sampler indices it fills the
    // sampler block, and a null sampler leaves the descriptor as it was.
    std::unique_ptr<RenderSampler> sampler = renderDevice_->createSampler({});
    const D3D12DescriptorHeap& samplers = *device().samplerHeap;
    const std::vector<uint8_t> samplersBefore = blockBytes(samplers, set->samplerBase, 2);
    // Index 4 lies inside the set, so this is refused for its type and not for its position. Both
    // heaps are checked, because the descriptor could have gone to either.
    set->setSampler(4, sampler.get());
    EXPECT_EQ(viewBlockBytes(set->viewBase, 7), after);
    EXPECT_EQ(blockBytes(samplers, set->samplerBase, 2), samplersBefore);
    // Index 8 comes after 7 views and 1 sampler, so it lands at offset 1 of the sampler block; the
    // first sampler slot must keep its bytes.
    set->setSampler(8, sampler.get());
    const std::vector<uint8_t> secondWritten = blockBytes(samplers, set->samplerBase, 2);
    EXPECT_EQ(std::memcmp(secondWritten.data(), samplersBefore.data(), samplers.increment), 0);
    EXPECT_NE(std::memcmp(secondWritten.data() + samplers.increment, samplersBefore.data() + samplers.increment,
                          samplers.increment),
              0);
    set->setSampler(8, nullptr);
    EXPECT_EQ(blockBytes(samplers, set->samplerBase, 2), secondWritten);
}

TEST_F(D3D12DescriptorSets, BlocksAreTakenAtConstructionAndGivenBackOnDestruction) {
    const RenderDescriptorRange ranges[] = {{Type::TEXTURE, 3, 0, nullptr}, {Type::SAMPLER, 2, 1, nullptr}};
    {
        // The inner scope ends the set's life before the heaps are examined again.
        std::unique_ptr<D3D12DescriptorSet> set = createSet({ranges, 2, false, 0});
        EXPECT_EQ(set->viewCount, 3u);
        EXPECT_EQ(set->samplerCount, 2u);
        EXPECT_NE(set->viewBase, NoDescriptorIndex);
        EXPECT_NE(set->samplerBase, NoDescriptorIndex);
        // The full size is refused as long as a single descriptor is in use, which shows that the
        // block really came from this heap and was not just counted.
        EXPECT_EQ(device().viewHeap->allocate(ViewHeapSize), NoDescriptorIndex);
        EXPECT_EQ(device().samplerHeap->allocate(SamplerHeapSize), NoDescriptorIndex);
    }
    // This succeeds only if the block came back and merged into one range, and if the device
    // itself keeps no descriptors in the heap.
    const uint32_t wholeViewHeap = device().viewHeap->allocate(ViewHeapSize);
    const uint32_t wholeSamplerHeap = device().samplerHeap->allocate(SamplerHeapSize);
    EXPECT_EQ(wholeViewHeap, 0u);
    EXPECT_EQ(wholeSamplerHeap, 0u);
    // The test gives back what it took itself, so the heaps are left as they were found.
    device().viewHeap->free(wholeViewHeap, ViewHeapSize);
    device().samplerHeap->free(wholeSamplerHeap, SamplerHeapSize);
}

TEST_F(D3D12DescriptorSets, AFullViewHeapPrintsTheLineOnceAndTheSetGetsNoSamplerBlockEither) {
    // Takes the whole view heap so that the set's request for 2 views must fail while the sampler
    // heap still has room.
    const uint32_t filling = device().viewHeap->allocate(ViewHeapSize);
    ASSERT_EQ(filling, 0u);
    const RenderDescriptorRange ranges[] = {{Type::TEXTURE, 2, 0, nullptr}, {Type::SAMPLER, 2, 1, nullptr}};
    CaptureStderr();
    std::unique_ptr<D3D12DescriptorSet> set = createSet({ranges, 2, false, 0});
    // The text is compared exactly and ends without a line break. Printing it a second time for
    // the samplers would fail here.
    EXPECT_EQ(GetCapturedStderr(), "Allocator was unable to find free space for the set.");
    EXPECT_EQ(set->viewCount, 0u);
    EXPECT_EQ(set->viewBase, NoDescriptorIndex);
    EXPECT_EQ(set->samplerCount, 0u);
    // Nothing was taken from the sampler heap, and writes to the empty blocks do nothing.
    const uint32_t wholeSamplerHeap = device().samplerHeap->allocate(SamplerHeapSize);
    // Getting the full heap from index 0 shows that no sampler block was taken and left behind
    // when the views did not fit.
    EXPECT_EQ(wholeSamplerHeap, 0u);
    device().samplerHeap->free(wholeSamplerHeap, SamplerHeapSize);
    std::unique_ptr<RenderSampler> sampler = renderDevice_->createSampler({});
    // Index 0 and index 2 are still inside the description, so no message about an index past the
    // set may appear; the writes are dropped silently because there is no block.
    CaptureStderr();
    set->setTexture(0, nullptr, RenderTextureLayout::SHADER_READ, nullptr);
    set->setSampler(2, sampler.get());
    EXPECT_EQ(GetCapturedStderr(), "");
    // The set is destroyed while the heap is still full, so its destructor runs without a view
    // block to give back. Only then does the test return the range it filled the heap with.
    set.reset();
    device().viewHeap->free(filling, ViewHeapSize);
}

// Two sets side by side in the shared heap: a write past the first one's block is refused and
// the second one's descriptors keep their bytes.
TEST_F(D3D12DescriptorSets, AWritePastTheSetIsRefusedWithOneLineAndLeavesTheNextSetAsItWas) {
    // 1 + 2 = 3 descriptors, so the last valid index is 2 and index 3 is the first one past the
    // set.
    const RenderDescriptorRange ranges[] = {{Type::CONSTANT_BUFFER, 1, 0, nullptr}, {Type::TEXTURE, 2, 1, nullptr}};
    const RenderDescriptorRange boundless[] = {{Type::TEXTURE, 64, 0, nullptr}};
    std::unique_ptr<D3D12DescriptorSet> first = createSet({ranges, 2, false, 0});
    // A boundless set of size 0 has no descriptors even though its range declares 64. Created
    // between the other two, it must take nothing from the heap, or the blocks would not be
    // adjacent.
    std::unique_ptr<D3D12DescriptorSet> emptyTail = createSet({boundless, 1, true, 0});
    std::unique_ptr<D3D12DescriptorSet> next = createSet({ranges, 2, false, 0});
    // The test depends on this: index 3 of the first set would be exactly the next set's first
    // descriptor. Were there a gap, a stray write could go unnoticed.
    ASSERT_EQ(next->viewBase, first->viewBase + 3);  // the next set's block follows at once
    EXPECT_EQ(emptyTail->viewCount, 0u);

    std::unique_ptr<RenderTexture> image = texture(RenderTextureDimension::TEXTURE_2D, 1, 1);
    std::unique_ptr<RenderBuffer> constants =
        renderDevice_->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferFlag::CONSTANT));
    std::unique_ptr<RenderSampler> sampler = renderDevice_->createSampler({});
    // Null views give the neighbour's texture slots definite contents before the snapshot. Its
    // constant buffer slot stays unwritten, and its bytes are compared all the same.
    next->setTexture(1, nullptr, RenderTextureLayout::SHADER_READ, nullptr);
    next->setTexture(2, nullptr, RenderTextureLayout::SHADER_READ, nullptr);
    const std::vector<uint8_t> nextBefore = viewBlockBytes(next->viewBase, 3);

    // Each kind of write has its own entry point, so all four are tried, with the index right
    // behind the set, one further and the largest one. A null acceleration structure is reported
    // too, which shows that the index is checked before the pointer.
    CaptureStderr();
    first->setTexture(3, image.get(), RenderTextureLayout::SHADER_READ, nullptr);
    first->setBuffer(4, constants.get(), 0, nullptr, nullptr);
    first->setSampler(0xFFFFFFFF, sampler.get());
    first->setAccelerationStructure(3, nullptr);
    emptyTail->setTexture(0, image.get(), RenderTextureLayout::SHADER_READ, nullptr);
    EXPECT_EQ(GetCapturedStderr(),
              "[vantle] descriptor index 3 is past the 3 descriptors of the set; nothing was written\n"
              "[vantle] descriptor index 4 is past the 3 descriptors of the set; nothing was written\n"
              "[vantle] descriptor index 4294967295 is past the 3 descriptors of the set; nothing was written\n"
              "[vantle] descriptor index 3 is past the 3 descriptors of the set; nothing was written\n"
              "[vantle] descriptor index 0 is past the 0 descriptors of the set; nothing was written\n");
    EXPECT_EQ(viewBlockBytes(next->viewBase, 3), nextBefore);

    // The set's own last descriptor is still written.
    const std::vector<uint8_t> firstBefore = viewBlockBytes(first->viewBase, 3);
    // Index 2 is the last valid one. Writing it rules out a check that refuses one index too many,
    // and the neighbour must still be untouched.
    first->setTexture(2, image.get(), RenderTextureLayout::SHADER_READ, nullptr);
    EXPECT_NE(viewBlockBytes(first->viewBase, 3), firstBefore);
    EXPECT_EQ(viewBlockBytes(next->viewBase, 3), nextBefore);
}

// vkd3d makes no acceleration-structure views (it has no ray tracing) and cannot even create a
// buffer in the acceleration-structure state; a write still goes through to its view creation
// and leaves the rest of the set alone, and a structure on a failed buffer sits at address 0
// instead of reading through a missing resource.
TEST_F(D3D12DescriptorSets, AnAccelerationStructureIsWrittenAtItsAddressAndAFailedBufferHasAddressZero) {
    const RenderDescriptorRange ranges[] = {{Type::TEXTURE, 1, 0}, {Type::ACCELERATION_STRUCTURE, 1, 1}};
    // Fields left out of the description and of its ranges are zeroed, so the set is not boundless
    // and has no immutable samplers.
    std::unique_ptr<D3D12DescriptorSet> set = createSet({ranges, 2});
    std::unique_ptr<RenderBuffer> storage =
        renderDevice_->createBuffer({65536, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS, false});
    // Only the failing creation is captured; the storage buffer made before it must succeed,
    // because its address is used below.
    CaptureStderr();
    std::unique_ptr<RenderBuffer> failed =
        renderDevice_->createBuffer({65536, RenderHeapType::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE, false});
    EXPECT_EQ(GetCapturedStderr(), "CreateResource failed with error code 0x80070057.\n");
    // The failure still returns a buffer object. Its address is 0 and can be asked for without a
    // resource behind it.
    EXPECT_EQ(failed->getDeviceAddress(), 0u);

    // The structure starts 256 bytes into the storage buffer and is 1024 bytes long. The second
    // one has the same layout on the failed buffer.
    std::unique_ptr<RenderAccelerationStructure> structure = renderDevice_->createAccelerationStructure(
        {RenderAccelerationStructureType::TOP_LEVEL, storage.get(), 256, 1024});
    std::unique_ptr<RenderAccelerationStructure> onFailed = renderDevice_->createAccelerationStructure(
        {RenderAccelerationStructureType::TOP_LEVEL, failed.get(), 256, 1024});
    EXPECT_EQ(static_cast<D3D12AccelerationStructure&>(*structure).gpuAddress(), storage->getDeviceAddress() + 256);
    // The offset is added to an address of 0, so 256 is left.
    EXPECT_EQ(static_cast<D3D12AccelerationStructure&>(*onFailed).gpuAddress(), 256u);

    std::unique_ptr<RenderTexture> image = texture(RenderTextureDimension::TEXTURE_2D, 1, 1);
    // The neighbouring slot is filled with a real texture view first, so that the final comparison
    // has something to protect.
    set->setTexture(0, image.get(), RenderTextureLayout::SHADER_READ, nullptr);
    const std::vector<uint8_t> textureView = viewBlockBytes(set->viewBase, 1);
    // Three writes to the same slot: a null structure, a valid one and one on the failed buffer.
    // None of them may crash or reach the slot before it.
    set->setAccelerationStructure(1, nullptr);
    set->setAccelerationStructure(1, structure.get());
    set->setAccelerationStructure(1, onFailed.get());
    // Only the texture's descriptor is compared, because what the acceleration-structure slot
    // holds after the writes is left to vkd3d.
    EXPECT_EQ(viewBlockBytes(set->viewBase, 1), textureView);
}

}  // namespace
}  // namespace d3d12_descriptor_set_test
}  // namespace vantle
