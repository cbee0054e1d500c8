// The passes that draw into render targets: change images, depth and colour conversions,
// resolves, texture copies and downsampling.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ulvo/fixed_pass_groups.h"
#include "ulvo/render_target.h"

namespace Ulvo {

namespace {

using vantle::RenderBarrierStage;
using vantle::RenderTextureBarrier;
using vantle::RenderTextureLayout;

// The area a pass draws into, in target pixels.
struct DrawArea {
    // Floats, because centring in changesArea can put an edge on half a pixel.
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// This thread's barrier list, emptied; reused by every pass so that steady state allocates
// nothing.
std::vector<RenderTextureBarrier>& scratchBarriers() {
    // Each call on a thread returns the same vector, so a list has to be recorded before anything
    // else asks for one. Callers fill it and pass it to recordBarriers straight away.
    thread_local std::vector<RenderTextureBarrier> barriers;
    barriers.clear();
    return barriers;
}

void recordBarriers(vantle::RenderCommandList& list, uint32_t stages,
                    const std::vector<RenderTextureBarrier>& barriers) {
    list.barriers(stages, nullptr, 0, barriers.data(), static_cast<uint32_t>(barriers.size()));
}

// Where rows [firstRow, firstRow + rows) of a change image `width` console pixels wide land at
// `scale`: the smaller of the two scales in both directions, centred along the larger one.
DrawArea changesArea(float2 scale, uint32_t width, uint32_t rows, uint32_t firstRow) {
    const float w = static_cast<float>(width);
    const float a = static_cast<float>(rows);
    const float b = static_cast<float>(firstRow);
    // At scale (4, 3), 320 pixels by 240 rows from row 0 draw 960x720 at x = (1280 - 960) / 2 =
    // 160, which leaves equal margins left and right.
    if (scale.x > scale.y) {
        return {(scale.x * w - scale.y * w) / 2.0f, b * scale.y, scale.y * w, scale.y * a};
    }
    // Rows are placed by scale.y but drawn scale.x high, so each band is centred in its own slot:
    // at scale (2, 3), 10 rows from row 20 start at 60 + (30 - 20) / 2 = 65 and are 20 high. Equal
    // scales also come here, with an offset of zero.
    return {0.0f, b * scale.y + (scale.y * a - scale.x * a) / 2.0f, scale.x * w, scale.x * a};
}

DrawArea pixelArea(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
}

// Records the full-screen triangle of a graphics pass into `framebuffer` over `area` (the
// scissor rounded outwards), with its set at index 0 and its push-constant block.
void recordFullScreenDraw(vantle::RenderCommandList& list, const vantle::RenderFramebuffer& framebuffer,
                          const DrawArea& area, const FramebufferPass& pass, const vantle::RenderDescriptorSet& set,
                          const void* constants, uint32_t constantsSize) {
    // Barriers have to be recorded before this call: it assumes that the attachments and the set's
    // textures are already in the layouts the pass uses.
    list.setFramebuffer(&framebuffer);
    const vantle::RenderViewport viewport{area.x, area.y, area.width, area.height, 0.0f, 1.0f};
    list.setViewports(&viewport, 1);
    // The scissor holds integers, so it is widened to keep partly covered edge pixels: x 160.5
    // with width 10 gives 160 to 171. The viewport keeps the exact fractions.
    const vantle::RenderRect scissor{static_cast<int32_t>(std::floor(area.x)), static_cast<int32_t>(std::floor(area.y)),
                                     static_cast<int32_t>(std::ceil(area.x + area.width)),
                                     static_cast<int32_t>(std::ceil(area.y + area.height))};
    list.setScissors(&scissor, 1);
    list.setPipeline(pass.pipeline);
    list.setGraphicsPipelineLayout(pass.layout);
    list.setGraphicsDescriptorSet(&set, 0);
    list.setGraphicsPushConstants(0, constants, 0, constantsSize);
    // No vertex data is bound; the vertex shader has to derive the three corners from the vertex
    // index.
    list.setVertexBuffers(0, nullptr, 0, nullptr);
    list.drawInstanced(3, 1, 0, 0);
}

// A set of `kind` holding `texture` (with its view) as gInput for shader reads.
std::unique_ptr<vantle::RenderDescriptorSet> createInputSet(vantle::RenderDevice& device,
                                                            const FramebufferPassLibrary& library,
                                                            FramebufferSetKind kind, uint32_t inputIndex,
                                                            const vantle::RenderTexture* texture,
                                                            const vantle::RenderTextureView* view) {
    // The set names the layout the texture will be in when read, so each pass using it has to
    // record a SHADER_READ barrier first.
    std::unique_ptr<vantle::RenderDescriptorSet> set = library.createSet(device, kind);
    set->setTexture(inputIndex, texture, RenderTextureLayout::SHADER_READ, view);
    return set;
}

}  // namespace

// Draws a change image over the matching rows of this target, through the colour or the depth
// variant according to the texture it holds. Without a texture of either kind it records nothing
// and leaves dirty alone. changes.drawSet has to exist already, as it is dereferenced unchecked.
void RenderTarget::copyFromChanges(RenderWorker& worker, const FramebufferChanges& changes, uint32_t width,
                                   uint32_t rowCount, uint32_t firstRow, const FramebufferPassLibrary& library) {
    FramebufferPassKind kind;
    RenderTextureLayout layout;
    const bool depth = hasDepthTexture();
    // The framebuffer is set up before the barriers are gathered because, for depth, that call may
    // create the dummy texture which the barrier list names.
    if (hasColorTexture()) {
        setupColorFramebuffer(worker);
        kind = FramebufferPassKind::ChangesDrawColor;
        layout = RenderTextureLayout::COLOR_WRITE;
    } else if (depth) {
        setupDepthFramebuffer(worker);
        kind = FramebufferPassKind::ChangesDrawDepth;
        layout = RenderTextureLayout::DEPTH_WRITE;
    } else {
        return;
    }

    vantle::RenderCommandList& list = *worker.commandList;
    std::vector<RenderTextureBarrier>& barriers = scratchBarriers();
    barriers.push_back({texture.get(), layout});
    // Either image may be absent, and a barrier needs a real texture, so only those present are
    // listed.
    if (changes.changeTexture != nullptr) {
        barriers.push_back({changes.changeTexture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (changes.booleanTexture != nullptr) {
        barriers.push_back({changes.booleanTexture.get(), RenderTextureLayout::SHADER_READ});
    }
    // The dummy is the colour attachment of the depth framebuffer and needs its write layout
    // whenever that framebuffer is bound.
    if (depth) {
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    recordBarriers(list, RenderBarrierStage::GRAPHICS, barriers);

    // The shader gets the image's unscaled size; scaling to target pixels is left to the viewport
    // from changesArea.
    const FbChangesDrawCommonCB constants{{width, rowCount}};
    recordFullScreenDraw(list, *textureFramebuffer, changesArea(resolutionScale, width, rowCount, firstRow),
                         library.pass(kind), *changes.drawSet, &constants, sizeof(constants));
    // Drawing went to texture, so a resolved copy no longer matches until resolveTarget runs.
    dirty = true;
}

// Converts between kinds only, depth to colour or colour to depth. Two targets of the same kind,
// or one without a texture, return before anything is recorded. The rectangle is in this target's
// pixels and nothing outside it is drawn.
void RenderTarget::copyFromTarget(RenderWorker& worker, RenderTarget& source, uint32_t x, uint32_t y, uint32_t w,
                                  uint32_t h, const FramebufferPassLibrary& library) {
    // The source's own texture is read, not its resolved twin, so it needs no prior resolve but
    // does need the shader variant that fits its sample count.
    const bool multisampledSource = source.sampleCount() > 1;
    FramebufferPassKind kind;
    RenderTextureLayout layout;
    const bool depth = hasDepthTexture() && source.hasColorTexture();
    if (hasColorTexture() && source.hasDepthTexture()) {
        setupColorFramebuffer(worker);
        kind = multisampledSource ? FramebufferPassKind::CopyDepthToColorMS : FramebufferPassKind::CopyDepthToColor;
        layout = RenderTextureLayout::COLOR_WRITE;
    } else if (depth) {
        setupDepthFramebuffer(worker);
        kind = multisampledSource ? FramebufferPassKind::CopyColorToDepthMS : FramebufferPassKind::CopyColorToDepth;
        layout = RenderTextureLayout::DEPTH_WRITE;
    } else {
        return;
    }
    // Cached on the source, since it describes the source's texture: several destinations can
    // share it, and the source's releaseTextures drops it when that texture is replaced.
    if (source.copySourceSet == nullptr) {
        source.copySourceSet = createInputSet(*worker.device, library, FramebufferSetKind::RenderTargetCopy,
                                              library.setIndices().renderTargetCopy.gInput, source.texture.get(),
                                              source.textureView.get());
    }

    vantle::RenderCommandList& list = *worker.commandList;
    std::vector<RenderTextureBarrier>& barriers = scratchBarriers();
    barriers.push_back({texture.get(), layout});
    barriers.push_back({source.texture.get(), RenderTextureLayout::SHADER_READ});
    if (depth) {
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    recordBarriers(list, RenderBarrierStage::GRAPHICS, barriers);

    // The flag describes the destination, whichever direction the conversion runs.
    const RenderTargetCopyCB constants{usesHDR ? 1u : 0u};
    recordFullScreenDraw(list, *textureFramebuffer, pixelArea(x, y, w, h), library.pass(kind), *source.copySourceSet,
                         &constants, sizeof(constants));
    dirty = true;
}

// Brings the single-sampled twin up to date, by a hardware resolve or by a shader draw. It costs
// nothing when no draw has happened since the last resolve or when the target has no twin, so it
// can be called before every read.
void RenderTarget::resolveTarget(RenderWorker& worker, const FramebufferPassLibrary& library) {
    if (!dirty || resolvedTexture == nullptr) {
        return;
    }
    const bool hardware = library.usesHardwareResolve();
    vantle::RenderCommandList& list = *worker.commandList;
    std::vector<RenderTextureBarrier>& barriers = scratchBarriers();
    // Layouts and stage have to follow the chosen path: a hardware resolve is a copy operation
    // with its own source and destination layouts, while the draw samples one texture and writes
    // the other as an attachment.
    barriers.push_back(
        {texture.get(), hardware ? RenderTextureLayout::RESOLVE_SOURCE : RenderTextureLayout::SHADER_READ});
    barriers.push_back(
        {resolvedTexture.get(), hardware ? RenderTextureLayout::RESOLVE_DEST : RenderTextureLayout::COLOR_WRITE});
    recordBarriers(list, hardware ? RenderBarrierStage::COPY : RenderBarrierStage::GRAPHICS, barriers);

    if (hardware) {
        list.resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        if (resolveCopySet == nullptr) {
            resolveCopySet = createInputSet(*worker.device, library, FramebufferSetKind::TextureCopy,
                                            library.setIndices().textureCopy.gInput, texture.get(), textureView.get());
        }
        // The input is known to be multisampled, because a resolvedTexture is only made for sample
        // counts above one.
        recordTextureCopy(worker, *resolveCopySet, true, 0, 0, width, height, library);
    }
    // Cleared on recording, not on execution, so work that reads the resolved texture has to come
    // after this in submission order.
    dirty = false;
}

// Draws into the texture that getTargetTexture returns: the resolved twin if there is one, else
// the target's own. It records no barriers, so the caller must already have put the input in
// SHADER_READ and that destination in COLOR_WRITE.
void RenderTarget::recordTextureCopy(RenderWorker& worker, const vantle::RenderDescriptorSet& set,
                                     bool multisampledInput, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                     const FramebufferPassLibrary& library) {
    const vantle::RenderFramebuffer* framebuffer;
    if (resolvedTexture != nullptr) {
        setupResolveFramebuffer(worker);
        framebuffer = resolveFramebuffer.get();
    } else {
        setupColorFramebuffer(worker);
        framebuffer = textureFramebuffer.get();
    }
    // The shader gets the same rectangle as the viewport, so that it can relate positions in the
    // drawn area to texels of the input.
    const TextureCopyCB constants{{static_cast<float>(x), static_cast<float>(y)},
                                  {static_cast<float>(w), static_cast<float>(h)}};
    const FramebufferPass pass =
        library.pass(multisampledInput ? FramebufferPassKind::TextureCopyMS : FramebufferPassKind::TextureCopy);
    recordFullScreenDraw(*worker.commandList, *framebuffer, pixelArea(x, y, w, h), pass, set, &constants,
                         sizeof(constants));
}

// Copies the top-left overlap of the two targets into this one, averaging samples on the hardware
// path. The barriers name texture as the destination, so this target is expected to have no
// resolvedTexture, which recordTextureCopy would choose instead.
void RenderTarget::resolveFromTarget(RenderWorker& worker, RenderTarget& source,
                                     const FramebufferPassLibrary& library) {
    // Needs more than resolveTarget does: the targets may differ in size, so only part of a
    // texture may be resolved and the device has to support regions.
    const bool hardware = library.usesHardwareResolve() && worker.device->getCapabilities().resolveRegion;
    vantle::RenderCommandList& list = *worker.commandList;
    std::vector<RenderTextureBarrier>& barriers = scratchBarriers();
    barriers.push_back(
        {source.texture.get(), hardware ? RenderTextureLayout::RESOLVE_SOURCE : RenderTextureLayout::SHADER_READ});
    barriers.push_back(
        {texture.get(), hardware ? RenderTextureLayout::RESOLVE_DEST : RenderTextureLayout::COLOR_WRITE});
    recordBarriers(list, hardware ? RenderBarrierStage::COPY : RenderBarrierStage::GRAPHICS, barriers);

    // Limits the copy to what both hold: 640x480 into 600x500 copies 600x480.
    const uint32_t copyWidth = std::min(source.width, width);
    const uint32_t copyHeight = std::min(source.height, height);
    if (hardware) {
        const vantle::RenderRect rect{0, 0, static_cast<int32_t>(copyWidth), static_cast<int32_t>(copyHeight)};
        list.resolveTextureRegion(texture.get(), 0, 0, source.texture.get(), &rect, vantle::RenderResolveMode::AVERAGE);
    } else {
        if (source.resolveCopySet == nullptr) {
            source.resolveCopySet =
                createInputSet(*worker.device, library, FramebufferSetKind::TextureCopy,
                               library.setIndices().textureCopy.gInput, source.texture.get(), source.textureView.get());
        }
        // Unlike in resolveTarget, the source may be single-sampled here, so its sample count
        // picks the shader.
        recordTextureCopy(worker, *source.resolveCopySet, source.sampleCount() > 1, 0, 0, copyWidth, copyHeight,
                          library);
    }
    // The pixels keep the source's scaling, so the values that describe it move with them;
    // otherwise later passes on this target would map coordinates by its old scale.
    resolutionScale = source.resolutionScale;
    downsampleMultiplier = source.downsampleMultiplier;
    misalignX = source.misalignX;
    invMisalignX = source.invMisalignX;
}

// Shrinks the target by downsampleMultiplier with a compute box filter into downsampledTexture.
// The multiplier has to be at least 1, because the size is divided by it.
void RenderTarget::downsampleTarget(RenderWorker& worker, const FramebufferPassLibrary& library) {
    // Comes first, because the filter reads getTargetTexture, which would otherwise hold an
    // outdated resolve. It also uses the shared barrier list, so it has to finish before this
    // method takes that list.
    resolveTarget(worker, library);
    const uint32_t multiplier = downsampleMultiplier;
    // The texture's size depends on the multiplier, so a change forces a new one. A resize needs
    // no test here: the setup methods drop the texture and reset downsampledFor.
    if (downsampledFor != multiplier) {
        downsampledTexture.reset();
        downsampledFor = 0;
    }
    // Integer division drops the remainder: 641 pixels at multiplier 2 give 320. A size below the
    // multiplier gives 0, which the texture and the dispatch each raise to 1.
    const uint32_t downsampledWidth = width / multiplier;
    const uint32_t downsampledHeight = height / multiplier;
    if (downsampledTexture == nullptr) {
        vantle::RenderTextureDesc desc = vantle::RenderTextureDesc::Texture2D(
            std::max(1u, downsampledWidth), std::max(1u, downsampledHeight), colorBufferFormat(usesHDR),
            vantle::RenderTextureFlag::STORAGE | vantle::RenderTextureFlag::UNORDERED_ACCESS);
        downsampledTexture = worker.device->createTexture(desc);
        downsampledTexture->setName("Render Target Downsampled");
        downsampledFor = multiplier;
    }

    const FramebufferSetIndices& indices = library.setIndices();
    if (boxFilterSet == nullptr) {
        boxFilterSet = library.createSet(*worker.device, FramebufferSetKind::BoxFilter);
    }
    vantle::RenderTexture* input = getTargetTexture();
    // Rewritten on every call although the set is kept, because the output may just have been
    // recreated for another multiplier.
    boxFilterSet->setTexture(indices.boxFilter.gInput, input, RenderTextureLayout::SHADER_READ, nullptr);
    boxFilterSet->setTexture(indices.boxFilter.gOutput, downsampledTexture.get(), RenderTextureLayout::GENERAL,
                             nullptr);

    vantle::RenderCommandList& list = *worker.commandList;
    std::vector<RenderTextureBarrier>& barriers = scratchBarriers();
    barriers.push_back({input, RenderTextureLayout::SHADER_READ});
    // The output stays in GENERAL after the dispatch; a pass that reads it records its own
    // transition.
    barriers.push_back({downsampledTexture.get(), RenderTextureLayout::GENERAL});
    recordBarriers(list, RenderBarrierStage::COMPUTE, barriers);

    const FramebufferPass pass = library.pass(FramebufferPassKind::BoxFilter);
    list.setPipeline(pass.pipeline);
    list.setComputePipelineLayout(pass.layout);
    const auto scale = static_cast<int32_t>(multiplier);
    // Passes the full source size, the multiplier for both axes, and a horizontal shift only.
    const BoxFilterCB constants{
        {static_cast<int32_t>(width), static_cast<int32_t>(height)}, {scale, scale}, {invMisalignX, 0}};
    list.setComputePushConstants(0, &constants, 0, sizeof(constants));
    list.setComputeDescriptorSet(boxFilterSet.get(), 0);
    // At least one group runs each way, so a texture clamped to one pixel is still written.
    list.dispatch(std::max(1u, imagePassGroups(downsampledWidth)), std::max(1u, imagePassGroups(downsampledHeight)), 1);
}

}  // namespace Ulvo
