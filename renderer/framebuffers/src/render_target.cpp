// Render targets: their textures, views and framebuffers, growth, clears and the scale maths.
// The passes that draw into targets are in render_target_copies.cpp.
#include "ulvo/render_target.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ulvo/target_formats.h"

namespace Ulvo {

namespace {

using vantle::RenderFormat;
using vantle::RenderTextureBarrier;
using vantle::RenderTextureFlag;
using vantle::RenderTextureLayout;

vantle::RenderTextureDesc targetTextureDesc(uint32_t width, uint32_t height,
                                            const vantle::RenderMultisampling& multisampling, RenderFormat format,
                                            uint32_t flags, bool committed) {
    vantle::RenderTextureDesc desc = vantle::RenderTextureDesc::Texture2D(width, height, format, flags);
    desc.multisampling = multisampling;
    desc.committed = committed;
    return desc;
}

// Opaque black, the value clearColor also writes: an optimized clear value only helps clears that
// match it, so the two have to change together.
vantle::RenderClearValue colorClearValue(RenderFormat format) {
    vantle::RenderClearValue value;
    value.format = format;
    value.color[0] = 0.0f;
    value.color[1] = 0.0f;
    value.color[2] = 0.0f;
    value.color[3] = 1.0f;
    return value;
}

// Depth 1.0 matches what clearDepth passes, for the same reason as the colour value.
vantle::RenderClearValue depthClearValue() {
    vantle::RenderClearValue value;
    value.format = RenderTarget::depthBufferFormat();
    value.depthStencil = {1.0f, 0};
    return value;
}

// A 2-D view over every level and layer.
std::unique_ptr<vantle::RenderTextureView> createView(vantle::RenderTexture& texture, RenderFormat format) {
    vantle::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = vantle::RenderTextureViewDimension::TEXTURE_2D;
    return texture.createTextureView(desc);
}

std::unique_ptr<vantle::RenderFramebuffer> createFramebuffer(vantle::RenderDevice& device,
                                                             const vantle::RenderTexture* colour,
                                                             const vantle::RenderTexture* depth) {
    vantle::RenderFramebufferDesc desc;
    // The description points at the parameter itself, so it is valid only until this function
    // returns. A null depth gives a colour-only framebuffer.
    desc.colorAttachments = &colour;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = depth;
    return device.createFramebuffer(desc);
}

// round(value) within 1..RenderTarget::maxScaledSize; NaN gives 1.
uint32_t clampedRound(float value) {
    // NaN needs its own test because it fails both range comparisons and would otherwise reach
    // lround, which has no defined result for it.
    if (std::isnan(value) || value < 1.0f) {
        return 1;
    }
    // Capping before the conversion keeps huge products and infinity out of lround. Below the cap,
    // halves round away from zero, so 2.5 gives 3.
    if (value >= static_cast<float>(RenderTarget::maxScaledSize)) {
        return RenderTarget::maxScaledSize;
    }
    return static_cast<uint32_t>(std::lround(value));
}

}  // namespace

// Creates no GPU objects; setupColor or setupDepth has to run before the target can be drawn into.
RenderTarget::RenderTarget(uint32_t address, uint32_t usage, const vantle::RenderMultisampling& multisampling,
                           bool usesHDR)
    : multisampling(multisampling), address(address), usage(usage), usesHDR(usesHDR) {}

RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) {
    return targetColorFormat(usesHDR);
}

RenderFormat RenderTarget::depthBufferFormat() {
    return targetDepthFormat();
}

// Replaces whatever the target held: old pixels are not carried over and the new texture is not
// cleared here. Framebuffers are left to be created on first use.
void RenderTarget::setupColor(RenderWorker& worker, uint32_t w, uint32_t h) {
    releaseTextures();
    width = w;
    height = h;
    // releaseTextures dropped the downsampled texture, so no multiplier is on record until
    // downsampleTarget makes a new one.
    downsampledFor = 0;
    format = colorBufferFormat(usesHDR);
    vantle::RenderDevice& device = *worker.device;
    // desc keeps a pointer to this local, so it has to outlive both createTexture calls below.
    const vantle::RenderClearValue clear = colorClearValue(format);
    vantle::RenderTextureDesc desc =
        targetTextureDesc(width, height, multisampling, format, RenderTextureFlag::RENDER_TARGET, true);
    desc.optimizedClearValue = &clear;
    texture = device.createTexture(desc);
    textureView = createView(*texture, format);
    texture->setName("Render Target Color #" + std::to_string(address));
    // A multisampled target gets a single-sampled twin of the same size and format, which
    // resolveTarget fills. The description is reused with only its sampling reset.
    if (multisampling.sampleCount > 1) {
        desc.multisampling = vantle::RenderMultisampling();
        resolvedTexture = device.createTexture(desc);
        resolvedTextureView = createView(*resolvedTexture, format);
        resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(address));
    }
}

// Like setupColor, but without a resolved twin, so getTargetTexture returns the depth texture
// itself even when it is multisampled.
void RenderTarget::setupDepth(RenderWorker& worker, uint32_t w, uint32_t h) {
    releaseTextures();
    width = w;
    height = h;
    downsampledFor = 0;
    format = depthBufferFormat();
    const vantle::RenderClearValue clear = depthClearValue();
    vantle::RenderTextureDesc desc =
        targetTextureDesc(width, height, multisampling, format, RenderTextureFlag::DEPTH_TARGET, true);
    desc.optimizedClearValue = &clear;
    texture = worker.device->createTexture(desc);
    textureView = createView(*texture, format);
    texture->setName("Render Target Depth #" + std::to_string(address));
}

// Grows only, and keeps the larger of old and new in each direction: a 320x240 target asked for
// 300x480 becomes 320x480. True means the textures were recreated, so the contents are gone and
// pointers taken earlier are stale.
bool RenderTarget::resize(RenderWorker& worker, uint32_t w, uint32_t h) {
    if (w <= width && h <= height) {
        return false;
    }
    const uint32_t newWidth = std::max(width, w);
    const uint32_t newHeight = std::max(height, h);
    if (usage == usageDepth) {
        setupDepth(worker, newWidth, newHeight);
    } else {
        setupColor(worker, newWidth, newHeight);
    }
    return true;
}

// The framebuffer is cached until releaseTextures, so repeated passes cost only the null test.
void RenderTarget::setupColorFramebuffer(RenderWorker& worker) {
    if (textureFramebuffer == nullptr) {
        textureFramebuffer = createFramebuffer(*worker.device, texture.get(), nullptr);
    }
}

// A colour attachment to accompany the depth texture in its framebuffer. It takes the target's own
// size and sampling because attachments of one framebuffer have to agree on the sample count.
void RenderTarget::setupDummy(RenderWorker& worker) {
    if (dummyTexture == nullptr) {
        dummyTexture = worker.device->createTexture(targetTextureDesc(
            width, height, multisampling, colorBufferFormat(usesHDR), RenderTextureFlag::RENDER_TARGET, true));
        dummyTexture->setName("Render Target Dummy");
    }
}

// The dummy has to exist first, since the framebuffer refers to it. textureFramebuffer is the same
// member that colour targets use; both setups release it, so it cannot keep attachments of the
// previous kind.
void RenderTarget::setupDepthFramebuffer(RenderWorker& worker) {
    setupDummy(worker);
    if (textureFramebuffer == nullptr) {
        textureFramebuffer = createFramebuffer(*worker.device, dummyTexture.get(), texture.get());
    }
}

// Needs a resolvedTexture, which only multisampled colour targets have; recordTextureCopy checks
// for it before calling.
void RenderTarget::setupResolveFramebuffer(RenderWorker& worker) {
    if (resolveFramebuffer == nullptr) {
        resolveFramebuffer = createFramebuffer(*worker.device, resolvedTexture.get(), nullptr);
    }
}

// Records the clear only; it takes effect when the worker's list executes. The layout barrier
// comes before the framebuffer is bound, because the clear writes the texture as a colour
// attachment.
void RenderTarget::clearColor(RenderWorker& worker) {
    setupColorFramebuffer(worker);
    vantle::RenderCommandList& list = *worker.commandList;
    const RenderTextureBarrier barrier{texture.get(), RenderTextureLayout::COLOR_WRITE};
    list.barriers(vantle::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    list.setFramebuffer(textureFramebuffer.get());
    list.clearColor(0, vantle::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    // Any resolved copy is now out of date; the flag makes the next resolveTarget refresh it.
    dirty = true;
}

void RenderTarget::clearDepth(RenderWorker& worker) {
    setupDepthFramebuffer(worker);
    vantle::RenderCommandList& list = *worker.commandList;
    // The dummy is attached too, so it needs its attachment layout even though only depth is
    // cleared.
    const RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::DEPTH_WRITE},
                                             {dummyTexture.get(), RenderTextureLayout::COLOR_WRITE}};
    list.barriers(vantle::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
    list.setFramebuffer(textureFramebuffer.get());
    list.clearDepth(true, false, 1.0f, 0, nullptr, 0);
    dirty = true;
}

// Gives the single-sampled result when there is one. It is current only after resolveTarget,
// because drawing goes to the multisampled texture.
vantle::RenderTexture* RenderTarget::getTargetTexture() {
    return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
}

vantle::RenderTextureView* RenderTarget::getTargetTextureView() {
    return resolvedTexture != nullptr ? resolvedTextureView.get() : textureView.get();
}

// Drops everything built on the textures along with them. The framebuffers and descriptor sets are
// created only when null, so one left behind would go on referring to a destroyed texture.
void RenderTarget::releaseTextures() {
    textureView.reset();
    resolvedTextureView.reset();
    texture.reset();
    resolvedTexture.reset();
    downsampledTexture.reset();
    dummyTexture.reset();
    textureFramebuffer.reset();
    resolveFramebuffer.reset();
    copySourceSet.reset();
    operationCopySet.reset();
    resolveCopySet.reset();
    boxFilterSet.reset();
    readbackSet.reset();
}

// Tests the kind by format, against the current usesHDR: changing that flag after setupColor can
// make an existing colour texture stop counting as one.
bool RenderTarget::hasColorTexture() const {
    return texture != nullptr && format == colorBufferFormat(usesHDR);
}

bool RenderTarget::hasDepthTexture() const {
    return texture != nullptr && format == depthBufferFormat();
}

// Adjusts the horizontal scale so that the scaled width is a whole, even number of pixels. With
// width 320 and scale.x 2.003, 640.96 rounds to 641, goes up to 642, and scale.x becomes 2.00625.
// scale.y is returned unchanged.
float2 RenderTarget::computeResolutionScale(float2 scale, uint32_t width) {
    // Avoids the division by zero below.
    if (width == 0) {
        return scale;
    }
    uint32_t scaledWidth = clampedRound(static_cast<float>(width) * scale.x);
    if ((scaledWidth & 1) != 0) {
        scaledWidth += 1;
    }
    scale.x = static_cast<float>(scaledWidth) / static_cast<float>(width);
    return scale;
}

// Also works out how far the widened margin is from a whole number of scaled pixels. For 320x240
// at scale (4, 3) the size is 1280x720, the unwidened width 960 and the margin 160; with 3-pixel
// steps 160 leaves 1, so misalignment is 2.
ScaledTargetSize RenderTarget::computeScaledSize(uint32_t width, uint32_t height, float2 scale) {
    ScaledTargetSize size;
    size.width = clampedRound(static_cast<float>(width) * scale.x);
    size.height = clampedRound(static_cast<float>(height) * scale.y);
    const uint32_t unwidened = clampedRound(static_cast<float>(width) * scale.y);
    // Subtracts the smaller from the larger because the values are unsigned and either scale may
    // be the greater.
    const uint32_t margin = (size.width > unwidened ? size.width - unwidened : unwidened - size.width) / 2;
    // clampedRound gives at least 1, so the remainders below never divide by zero.
    const uint32_t pixelSize = clampedRound(scale.y);
    // The outer remainder turns a full pixelSize into 0 when the margin is already aligned.
    size.misalignment = (pixelSize - margin % pixelSize) % pixelSize;
    return size;
}

}  // namespace Ulvo
