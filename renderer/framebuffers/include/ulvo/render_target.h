#pragma once
// The GPU image that stands for one console colour framebuffer or depth buffer at one console
// address, drawn at the renderer's (usually higher) resolution: the texture, its single-sample
// resolved copy when it is multisampled, a box-filtered downsampled copy, a dummy colour
// texture that a depth target's framebuffer pairs it with, the framebuffers over them and the
// descriptor sets through which other passes read it.
//
// Targets are created, found and destroyed by RenderTargetManager. A target is born empty; the
// first resize to a non-zero size creates its texture, and every later growth re-creates all of
// its GPU objects (the content is lost). Framebuffers and descriptor sets are made on first use
// and kept until the textures are re-created. Every operation that records GPU work records it
// into the worker's command list, which the caller begins, ends and submits.
//
// No lock: a target is used by one thread at a time, the one that records with it.
#include <cstdint>
#include <memory>

#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_pass_library.h"
#include "ulvo/render_worker.h"
#include "ulvo/vector_math.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// A framebuffer's size at a resolution scale, and its horizontal misalignment in target pixels
// (see RenderTarget::computeScaledSize).
struct ScaledTargetSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t misalignment = 0;
};

class RenderTarget final : public ReadbackTarget {
public:
    // Values of `usage`, as in RenderTargetKey.
    static constexpr uint32_t usageColor = 1;
    static constexpr uint32_t usageDepth = 2;
    // Scaled sizes stay within 1..maxScaledSize pixels.
    static constexpr uint32_t maxScaledSize = 16384;

    // Creates no GPU object.
    RenderTarget(uint32_t address, uint32_t usage, const vantle::RenderMultisampling& multisampling, bool usesHDR);
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // The formats the pipelines that draw into render targets are built for (target_formats.h):
    // R16G16B16A16_UNORM with usesHDR, else R8G8B8A8_UNORM; D32_FLOAT.
    static vantle::RenderFormat colorBufferFormat(bool usesHDR);
    static vantle::RenderFormat depthBufferFormat();

    // Both release every GPU object, then create the texture (colour: also the resolved copy
    // when multisampled), its view and its debug name at the given size.
    void setupColor(RenderWorker& worker, uint32_t width, uint32_t height);
    void setupDepth(RenderWorker& worker, uint32_t width, uint32_t height);
    // Grows the target to at least w x h (never shrinking either side) and re-creates it by
    // its usage; false, changing nothing, when it is already large enough. Framebuffers built
    // on the old texture must then be dropped from the framebuffer storage.
    bool resize(RenderWorker& worker, uint32_t w, uint32_t h);
    // Create textureFramebuffer (colour: the texture; depth: the dummy texture as colour and
    // the texture as writable depth) and the dummy texture when missing.
    void setupColorFramebuffer(RenderWorker& worker);
    void setupDummy(RenderWorker& worker);
    void setupDepthFramebuffer(RenderWorker& worker);

    // Record a clear of the whole target to (0, 0, 0, 1), or of its depth to 1.0, and mark it
    // dirty.
    void clearColor(RenderWorker& worker);
    void clearDepth(RenderWorker& worker);
    // Draws the changed texels of rows [firstRow, firstRow + rowCount) of a change image of a
    // framebuffer `width` console pixels wide into the target. The image keeps the smaller of
    // the two resolution scales in both directions and is centred along the larger one. Records
    // nothing on an empty target.
    void copyFromChanges(RenderWorker& worker, const FramebufferChanges& changes, uint32_t width, uint32_t rowCount,
                         uint32_t firstRow, const FramebufferPassLibrary& library);
    // Converts a depth target into this colour target, or a colour target into this depth
    // target, over the rectangle (x, y, w, h) in target pixels. Any other pair records nothing.
    void copyFromTarget(RenderWorker& worker, RenderTarget& source, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                        const FramebufferPassLibrary& library);
    // Copies (resolving when multisampled) a target of the same kind into this one, over the
    // size the two share, and takes over its scale, downsample multiplier and misalignments.
    void resolveFromTarget(RenderWorker& worker, RenderTarget& source, const FramebufferPassLibrary& library);
    // Brings resolvedTexture up to date when the target was drawn since the last resolve.
    void resolveTarget(RenderWorker& worker, const FramebufferPassLibrary& library) override;
    // Draws the texture of `set` (a TextureCopy set; a multisampled one with multisampledInput)
    // over the rectangle (x, y, w, h), texel for pixel, into resolvedTexture when there is one,
    // else into the texture. Records no barriers: the caller moves the textures first.
    void recordTextureCopy(RenderWorker& worker, const vantle::RenderDescriptorSet& set, bool multisampledInput,
                           uint32_t x, uint32_t y, uint32_t w, uint32_t h, const FramebufferPassLibrary& library);
    // Resolves, then box-filters the target into downsampledTexture, downsampleMultiplier target
    // pixels per side into one.
    void downsampleTarget(RenderWorker& worker, const FramebufferPassLibrary& library);

    // resolvedTexture when there is one, else texture (and their views).
    vantle::RenderTexture* getTargetTexture() override;
    vantle::RenderTextureView* getTargetTextureView();
    uint32_t sampleCount() const override {
        return multisampling.sampleCount;
    }
    std::unique_ptr<vantle::RenderDescriptorSet>& readbackDescriptorSet() override {
        return readbackSet;
    }
    bool isEmpty() const {
        return texture == nullptr;
    }
    void markDirty() {
        dirty = true;
    }
    // Destroys every GPU object: views, textures, framebuffers, then descriptor sets.
    void releaseTextures();

    // The horizontal scale adjusted so that a framebuffer `width` pixels wide scales to an even
    // width within 1..maxScaledSize; the vertical scale is unchanged. A width of 0 keeps the
    // scale as it is.
    static float2 computeResolutionScale(float2 scale, uint32_t width);
    // The framebuffer's size at `scale`, each side within 1..maxScaledSize, and the number of
    // target pixels that makes the horizontal margin between the widened and the unwidened
    // picture a whole number of scaled console pixels.
    static ScaledTargetSize computeScaledSize(uint32_t width, uint32_t height, float2 scale);

    // GPU objects, null until created. Declared so that destruction takes the descriptor sets,
    // the framebuffers, the dummy and downsampled textures, the views, then the textures.
    std::unique_ptr<vantle::RenderTexture> texture;          // colour or depth, at the target's sample count
    std::unique_ptr<vantle::RenderTexture> resolvedTexture;  // single-sample copy of a multisampled colour target
    std::unique_ptr<vantle::RenderTextureView> textureView;
    std::unique_ptr<vantle::RenderTextureView> resolvedTextureView;
    std::unique_ptr<vantle::RenderTexture> downsampledTexture;
    uint32_t downsampledFor = 0;                          // the multiplier downsampledTexture was made for; 0 none
    std::unique_ptr<vantle::RenderTexture> dummyTexture;  // colour partner of a depth target
    std::unique_ptr<vantle::RenderFramebuffer> textureFramebuffer;
    std::unique_ptr<vantle::RenderFramebuffer> resolveFramebuffer;  // resolvedTexture as colour
    vantle::RenderMultisampling multisampling;                      // from the manager at creation
    vantle::RenderFormat format = vantle::RenderFormat::UNKNOWN;    // set with the texture
    std::unique_ptr<vantle::RenderDescriptorSet> copySourceSet;     // RenderTargetCopy: this target converted
    std::unique_ptr<vantle::RenderDescriptorSet> operationCopySet;  // TextureCopy: made by the framebuffer manager
    std::unique_ptr<vantle::RenderDescriptorSet> resolveCopySet;    // TextureCopy: texture, for shader resolves
    std::unique_ptr<vantle::RenderDescriptorSet> boxFilterSet;      // BoxFilter: input and output of downsampling
    std::unique_ptr<vantle::RenderDescriptorSet> readbackSet;       // WriteTexture: made by the write-back to RAM

    uint32_t address = 0;  // console address of the framebuffer; in debug names
    uint32_t width = 0;    // current size in target pixels
    uint32_t height = 0;
    uint32_t usage = 0;                  // usageColor or usageDepth
    float2 resolutionScale{1.0f, 1.0f};  // console pixel to target pixel
    uint32_t downsampleMultiplier = 1;
    uint32_t misalignX = 0;    // horizontal misalignment in target pixels
    int32_t invMisalignX = 0;  // the box filter's horizontal misalignment
    bool dirty = false;        // drawn since the last resolve
    bool usesHDR = false;      // colour textures hold 16 bits per channel

private:
    bool hasColorTexture() const;
    bool hasDepthTexture() const;
    // Creates resolveFramebuffer (resolvedTexture as colour) when missing.
    void setupResolveFramebuffer(RenderWorker& worker);
};

}  // namespace Ulvo
