// One frame of 4,096 textured triangles drawn through the raster programs (the uber pipeline)
// on the machine's Vulkan driver (lavapipe: the programs run on the CPU): two cycles blending
// two texture levels by the LOD fraction, three-point filtered, beside the same frame with
// texturing off (the shade colour only), the floor. Each iteration records the frame, submits
// it and waits for it.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "driver_pass.h"
#include "ulvo/framebuffer_renderer.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/raster_shader_uber.h"
#include "ulvo/shader_layouts.h"
#include "ulvo/shader_library.h"

namespace korvel_bench {
namespace {

using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureLayout;

constexpr uint32_t targetWidth = 320;
constexpr uint32_t targetHeight = 240;
constexpr uint32_t cellsX = 64;
constexpr uint32_t cellsY = 32;  // two triangles a cell: 4,096
constexpr uint32_t levelCount = 4;
constexpr uint32_t levelSize = 64;  // texels of level 0 a side; each level halves it

constexpr uint32_t twoCycles = 1u << 20;  // other mode H
constexpr uint32_t filtering = 0x2000;    // other mode H: three-point filter
constexpr uint32_t textureLod = 0x10000;  // other mode H
constexpr uint32_t smoothShade = 0x8;
constexpr uint32_t readsTexel0 = 1u << 17;
constexpr uint32_t readsTexel1 = 1u << 18;
constexpr uint32_t upscale = 1u << 27;

// The records the raster programs read, as the renderer writes them.
using Ulvo::FramebufferParams;
using Ulvo::FrameParams;
using Ulvo::RasterParams;

struct RenderIndices {
    uint32_t instanceIndex;
    uint32_t faceIndicesStart;
    uint32_t rdpTileIndex;
    uint32_t rdpTileCount;
    uint32_t highlightColor;
};

// Combine words: first cycle texel 0 + (texel 1 - texel 0) x LOD fraction (colour and alpha),
// second cycle the combined value times shade; or the shade colour alone in both.
constexpr Ulvo::ShaderDescription texturedDescription{0x0026A004u, 0x1F1093FFu, 0, twoCycles | textureLod | filtering,
                                                      smoothShade | readsTexel0 | readsTexel1 | upscale};
constexpr Ulvo::ShaderDescription shadeDescription{0x00FFFFFFu, 0xFFFE793Cu, 0, twoCycles, smoothShade | upscale};

// The buffers the raster programs read as structured buffers.
constexpr uint32_t structured = vantle::RenderBufferFlag::STORAGE;

// The device, the uber pipelines and every resource one frame binds.
class RasterFrame {
public:
    RasterFrame() {
        uber_ = std::make_unique<Ulvo::RasterShaderUber>(&pass_.device(), vantle::RenderShaderFormat::SPIRV,
                                                         vantle::RenderMultisampling{}, pass_.library(), 2);
        uber_->waitForPipelineCreation();
        makeTextures();
        makeGeometry();
        colour_ = pass_.device().createTexture(vantle::RenderTextureDesc::Texture2D(
            targetWidth, targetHeight, RenderFormat::R8G8B8A8_UNORM, vantle::RenderTextureFlag::RENDER_TARGET));
        depth_ = pass_.device().createTexture(vantle::RenderTextureDesc::Texture2D(
            targetWidth, targetHeight, RenderFormat::D32_FLOAT, vantle::RenderTextureFlag::DEPTH_TARGET));
        const vantle::RenderTexture* attachments[] = {colour_.get()};
        vantle::RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth_.get();
        framebuffer_ = pass_.device().createFramebuffer(framebufferDesc);
        firstUse_ = true;
    }

    // Draws the frame with this description and waits for it.
    void draw(const Ulvo::ShaderDescription& description) {
        auto common = std::make_unique<Ulvo::RasterCommonDescriptorSet>(
            pass_.library().linearSamplers, pass_.library().nearestSamplers,
            pass_.device().getCapabilities().raytracing, &pass_.device());
        const FrameParams frame{1, 0, 1.0f, 1};
        auto frameBuffer = upload(&frame, sizeof(frame), vantle::RenderBufferFlag::CONSTANT);
        common->descriptorSet->setBuffer(common->FrParams, frameBuffer.get(), sizeof(frame), nullptr, nullptr);
        auto renderParams = upload(&description, sizeof(description), structured);
        bind(*common, common->DynamicRenderParams, *renderParams, sizeof(description));
        bind(*common, common->instanceRDPParams, *rdpParams_, sizeof(Ulvo::RDPParams));
        bind(*common, common->instanceRenderIndices, *indices_, sizeof(RenderIndices));
        bind(*common, common->RDPTiles, *tiles_, sizeof(Ulvo::RDPTile));
        bind(*common, common->GPUTiles, *gpuTiles_, sizeof(Ulvo::GPUTile));

        pass_.list().begin();
        if (firstUse_) {
            std::vector<vantle::RenderTextureBarrier> reads;
            for (const auto& texture : textures_) {
                reads.push_back({texture.get(), RenderTextureLayout::SHADER_READ});
            }
            pass_.list().barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, reads.data(), uint32_t(reads.size()));
            firstUse_ = false;
        }
        vantle::RenderTextureBarrier targets[] = {{colour_.get(), RenderTextureLayout::COLOR_WRITE},
                                                  {depth_.get(), RenderTextureLayout::DEPTH_WRITE}};
        pass_.list().barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, targets, 2);
        pass_.list().setFramebuffer(framebuffer_.get());
        pass_.list().clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        pass_.list().clearDepth(true, false, 1.0f, 0, nullptr, 0);
        vantle::RenderViewport viewport{0, 0, float(targetWidth), float(targetHeight), 0, 1};
        vantle::RenderRect scissor{0, 0, int32_t(targetWidth), int32_t(targetHeight)};
        pass_.list().setViewports(&viewport, 1);
        pass_.list().setScissors(&scissor, 1);
        pass_.list().setGraphicsPipelineLayout(uber_->pipelineLayout.get());
        pass_.list().setGraphicsDescriptorSet(common->descriptorSet.get(), 0);
        pass_.list().setGraphicsDescriptorSet(textureSet_->descriptorSet.get(), 1);
        pass_.list().setGraphicsDescriptorSet(tmemSet_->descriptorSet.get(), 2);
        pass_.list().setGraphicsDescriptorSet(framebufferSet_->descriptorSet.get(), 3);
        const RasterParams raster{0, {0.0f, 0.0f}, float(targetWidth), {1.0f, 1.0f}, {0.0f, 0.0f}};
        pass_.list().setGraphicsPushConstants(0, &raster, 0, sizeof(raster));
        const vantle::RenderVertexBufferView views[] = {{{positions_.get(), 0}, uint32_t(vertexCount_ * 16)},
                                                        {{texcoords_.get(), 0}, uint32_t(vertexCount_ * 8)},
                                                        {{colours_.get(), 0}, uint32_t(vertexCount_ * 16)}};
        pass_.list().setVertexBuffers(0, views, 3, nullptr);
        pass_.list().setPipeline(uber_->getPipeline(false, false, false));
        pass_.list().drawInstanced(vertexCount_, 1, 0, 0);
        pass_.list().end();
        pass_.submitAndWait();
    }

private:
    std::unique_ptr<vantle::RenderBuffer> upload(const void* data, uint64_t size, uint32_t flags = 0) {
        auto buffer = pass_.device().createBuffer(vantle::RenderBufferDesc::UploadBuffer(size, flags));
        std::memcpy(buffer->map(0, nullptr), data, size);
        buffer->unmap(0, nullptr);
        return buffer;
    }

    static void bind(Ulvo::RasterCommonDescriptorSet& set, uint32_t index, const vantle::RenderBuffer& buffer,
                     uint32_t stride) {
        vantle::RenderBufferStructuredView view{stride, 0};
        set.descriptorSet->setBuffer(index, &buffer, 0, &view, nullptr);
    }

    // A texture of `format` filled from `data` through a copy, waited for.
    std::unique_ptr<vantle::RenderTexture> filledTexture(vantle::RenderTextureDesc desc, const void* data,
                                                         uint32_t texelBytes) {
        auto texture = pass_.device().createTexture(desc);
        auto source = upload(data, uint64_t{desc.width} * desc.height * texelBytes);
        pass_.list().begin();
        vantle::RenderTextureBarrier toCopy{texture.get(), RenderTextureLayout::COPY_DEST};
        pass_.list().barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        vantle::RenderTextureCopyLocation destination;
        destination.texture = texture.get();
        destination.type = vantle::RenderTextureCopyType::SUBRESOURCE;
        destination.subresource = {0, 0};
        vantle::RenderTextureCopyLocation from;
        from.buffer = source.get();
        from.type = vantle::RenderTextureCopyType::PLACED_FOOTPRINT;
        from.placedFootprint = {desc.format, desc.width, desc.height, 1, desc.width, 0};
        pass_.list().copyTextureRegion(destination, from, 0, 0, 0, nullptr);
        pass_.list().end();
        pass_.submitAndWait();
        return texture;
    }

    // Four levels of random texels at slots 0 to 3 with their tiles, the other slots and every
    // TMEM image small stand-ins (the bounded arrays are bound whole).
    void makeTextures() {
        const bool indexing = pass_.device().getCapabilities().descriptorIndexing;
        const uint32_t slots = Ulvo::TextureCacheDescriptorSet::boundedTextureCount;
        textureSet_ = std::make_unique<Ulvo::TextureCacheDescriptorSet>(slots, indexing, &pass_.device());
        tmemSet_ = std::make_unique<Ulvo::TextureCacheDescriptorSet>(slots, indexing, &pass_.device());
        std::mt19937 random(5);
        std::vector<Ulvo::RDPTile> tiles;
        std::vector<Ulvo::GPUTile> gpuTiles;
        const uint32_t standIn = 0xFF808080u;
        const uint8_t standInByte = 0;
        for (uint32_t slot = 0; slot < slots; slot++) {
            const uint32_t size = slot < levelCount ? levelSize >> slot : 1;
            std::vector<uint32_t> texels(size_t{size} * size, standIn);
            for (uint32_t& texel : texels) {
                texel = slot < levelCount ? random() : standIn;
            }
            textures_.push_back(filledTexture(
                vantle::RenderTextureDesc::Texture2D(size, size, RenderFormat::R8G8B8A8_UNORM), texels.data(), 4));
            textureSet_->descriptorSet->setTexture(textureSet_->gTextures + slot, textures_.back().get(),
                                                   RenderTextureLayout::SHADER_READ, nullptr);
            vantle::RenderTextureDesc tmemDesc = vantle::RenderTextureDesc::Texture2D(1, 1, RenderFormat::R8_UINT);
            tmemDesc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
            textures_.push_back(filledTexture(tmemDesc, &standInByte, 1));
            tmemSet_->descriptorSet->setTexture(tmemSet_->gTextures + slot, textures_.back().get(),
                                                RenderTextureLayout::SHADER_READ, nullptr);
            if (slot < levelCount) {
                Ulvo::RDPTile tile;
                tile.siz = 2;
                tile.masks = tile.maskt = int32_t(size);
                tile.shifts = tile.shiftt = 1.0f / float(1u << slot);
                tile.lrs = tile.lrt = float(size - 1) * 4.0f;
                tiles.push_back(tile);
                Ulvo::GPUTile gpuTile;
                gpuTile.ulScale = gpuTile.tcScale = {1.0f, 1.0f};
                gpuTile.texelMask = {0xFFFFFFFF, 0xFFFFFFFF};
                gpuTile.textureIndex = slot;
                gpuTile.textureDimensions = {float(size), float(size), 1.0f};
                gpuTiles.push_back(gpuTile);
            }
        }
        tiles_ = upload(tiles.data(), tiles.size() * sizeof(Ulvo::RDPTile), structured);
        gpuTiles_ = upload(gpuTiles.data(), gpuTiles.size() * sizeof(Ulvo::GPUTile), structured);
        const RenderIndices indices{0, 0, 0, levelCount, 0};
        indices_ = upload(&indices, sizeof(indices), structured);
        Ulvo::RDPParams rdp;
        rdp.primColor = {1.0f, 1.0f, 1.0f, 1.0f};
        rdpParams_ = upload(&rdp, sizeof(rdp), structured);
        framebufferSet_ = std::make_unique<Ulvo::RasterFramebufferDescriptorSet>(&pass_.device());
        const FramebufferParams params{{float(targetWidth), float(targetHeight)}, {1.0f, 1.0f}, 0.0f};
        framebufferParams_ = upload(&params, sizeof(params), vantle::RenderBufferFlag::CONSTANT);
        framebufferSet_->descriptorSet->setBuffer(framebufferSet_->FbParams, framebufferParams_.get(), sizeof(params),
                                                  nullptr, nullptr);
    }

    // A grid of cells over the target, two triangles each, whose texture coordinate runs about
    // 1.5 texels a pixel (levels 0 and 1 blended), with shade colours per vertex.
    void makeGeometry() {
        std::vector<float> positions;
        std::vector<float> texcoords;
        std::vector<float> colours;
        const float cellWidth = float(targetWidth) / cellsX;
        const float cellHeight = float(targetHeight) / cellsY;
        auto vertex = [&](uint32_t gx, uint32_t gy) {
            const float x = float(gx) * cellWidth;
            const float y = float(gy) * cellHeight;
            positions.insert(positions.end(), {x, y, 0.5f, 1.0f});
            texcoords.insert(texcoords.end(), {x * 1.5f, y * 1.5f});
            colours.insert(colours.end(), {float(gx % 2), float(gy % 2), 0.5f, 1.0f});
        };
        for (uint32_t cy = 0; cy < cellsY; cy++) {
            for (uint32_t cx = 0; cx < cellsX; cx++) {
                vertex(cx, cy);
                vertex(cx + 1, cy);
                vertex(cx, cy + 1);
                vertex(cx + 1, cy);
                vertex(cx + 1, cy + 1);
                vertex(cx, cy + 1);
            }
        }
        vertexCount_ = uint32_t(positions.size() / 4);
        positions_ = upload(positions.data(), positions.size() * 4, vantle::RenderBufferFlag::VERTEX);
        texcoords_ = upload(texcoords.data(), texcoords.size() * 4, vantle::RenderBufferFlag::VERTEX);
        colours_ = upload(colours.data(), colours.size() * 4, vantle::RenderBufferFlag::VERTEX);
    }

    DriverPass pass_{PassLibrary::SamplersOnly};
    std::unique_ptr<Ulvo::RasterShaderUber> uber_;
    std::vector<std::unique_ptr<vantle::RenderTexture>> textures_;
    std::unique_ptr<Ulvo::TextureCacheDescriptorSet> textureSet_;
    std::unique_ptr<Ulvo::TextureCacheDescriptorSet> tmemSet_;
    std::unique_ptr<Ulvo::RasterFramebufferDescriptorSet> framebufferSet_;
    std::unique_ptr<vantle::RenderBuffer> framebufferParams_;
    std::unique_ptr<vantle::RenderBuffer> tiles_;
    std::unique_ptr<vantle::RenderBuffer> gpuTiles_;
    std::unique_ptr<vantle::RenderBuffer> indices_;
    std::unique_ptr<vantle::RenderBuffer> rdpParams_;
    std::unique_ptr<vantle::RenderBuffer> positions_;
    std::unique_ptr<vantle::RenderBuffer> texcoords_;
    std::unique_ptr<vantle::RenderBuffer> colours_;
    uint32_t vertexCount_ = 0;
    std::unique_ptr<vantle::RenderTexture> colour_;
    std::unique_ptr<vantle::RenderTexture> depth_;
    std::unique_ptr<vantle::RenderFramebuffer> framebuffer_;
    bool firstUse_ = true;
};

// Made on first use: the software driver compiles the uber pipelines on the CPU, which takes
// a while, and only the runs that ask for these benchmarks pay for it.
RasterFrame& rasterFrame() {
    static RasterFrame frame;
    return frame;
}

void BM_RasterFrameTextured(benchmark::State& state) {
    RasterFrame& frame = rasterFrame();
    for (auto _ : state) {
        frame.draw(texturedDescription);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * cellsX * cellsY * 2);
}
BENCHMARK(BM_RasterFrameTextured);

// The floor: the same frame with the shade colour alone.
void BM_RasterFrameUntextured(benchmark::State& state) {
    RasterFrame& frame = rasterFrame();
    for (auto _ : state) {
        frame.draw(shadeDescription);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * cellsX * cellsY * 2);
}
BENCHMARK(BM_RasterFrameUntextured);

}  // namespace
}  // namespace korvel_bench
