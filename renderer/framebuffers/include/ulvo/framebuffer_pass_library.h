#pragma once
// What the framebuffer code needs of the shader library: the compute passes that turn RAM words
// into change textures and render targets back into RAM words, the draws and filters through
// which render targets are filled, converted, resolved and downsampled, the descriptor sets
// those passes bind, and the descriptor indices of the sets' slots. The shader library provides
// it; the framebuffer code holds nothing of it beyond a call.
//
// Compute passes run in 8 x 8 thread groups (the count clear in one 1 x 1 x 1 group); the change
// and write-back passes take the 36-byte push-constant block FbCommonCB. Graphics
// passes draw the full-screen triangle (three vertices, no vertex buffers) into one colour
// target of the colour-target format (RenderTarget::colorBufferFormat of usesHDR), with
// blending off; the passes that write depth also have a D32_FLOAT depth target written with
// the function always. "Request" below means built for the multisampling of the current
// antialiasing setting, which the render targets made since then share. The push-constant
// blocks are in framebuffer_passes.h and render_target_passes.h; graphics passes push them to
// the pixel stage.
#include <cstdint>
#include <memory>

#include "ulvo/framebuffer_passes.h"
#include "ulvo/render_target_passes.h"

#include "ulvo/render_worker.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// A pipeline and its layout, borrowed from the library.
struct FramebufferPass {
    const vantle::RenderPipeline* pipeline = nullptr;
    const vantle::RenderPipelineLayout* layout = nullptr;
};

enum class FramebufferPassKind : uint32_t {
    ChangesClear,    // zeroes the changed-pixel count; one 1 x 1 x 1 group; set 0 ChangesClear; no constants
    ChangesCompare,  // RAM words to change texels where they differ from the previous upload, counting them;
                     // set 0 ChangesInput, set 1 ChangesOutput
    ChangesFull,     // RAM words to change texels, every pixel marked changed; sets as ChangesCompare
    WriteColor,      // a colour target to RAM words; set 0 WriteBuffer, set 1 WriteTexture
    WriteDepth,      // a single-sample depth target to RAM words; sets as WriteColor
    WriteDepthMS,    // the same from sample 0 of a multisampled depth target
    // Graphics passes into render targets:
    ChangesDrawColor,    // changed texels of a change image over a colour target; set 0 ChangesDraw;
                         // FbChangesDrawCommonCB; request
    ChangesDrawDepth,    // the same into a depth target (colour output 0, depth written); request
    CopyDepthToColor,    // a single-sample depth target as console depth words into a colour target;
                         // set 0 RenderTargetCopy; RenderTargetCopyCB; one sample
    CopyDepthToColorMS,  // the same from a multisampled depth target; request
    CopyColorToDepth,    // a single-sample colour target read as console depth words into a depth
                         // target; set 0 RenderTargetCopy; RenderTargetCopyCB; one sample
    CopyColorToDepthMS,  // the same from a multisampled colour target; request
    TextureCopy,         // a single-sample texture copied texel for texel; set 0 TextureCopy;
                         // TextureCopyCB; renders one sample
    TextureCopyMS,       // the average of the samples of a multisampled texture of the request's
                         // sample count; otherwise as TextureCopy
    // Compute:
    BoxFilter,    // averages blocks of a texture into a smaller one; set 0 BoxFilter; BoxFilterCB
    Reinterpret,  // a tile copy read with another pixel size or format (optionally through a palette)
                  // into another; set 0 Reinterpret; FbReinterpretCB
};

enum class FramebufferSetKind : uint32_t {
    ChangesClear,      // gOutputCount (read-write structured buffer)
    ChangesInput,      // gNewInput, gCurInput (uint formatted buffers), gOutputCount
    ChangesOutput,     // gOutputChangeColor, gOutputChangeDepth, gOutputChangeBoolean (read-write textures)
    ChangesDraw,       // gColor, gDepth, gBoolean (textures) of the change draw into a render target
    WriteBuffer,       // gOutput (read-write uint formatted buffer)
    WriteTexture,      // gInput (texture)
    RenderTargetCopy,  // gInput (texture) of the depth and colour conversions
    TextureCopy,       // gInput (texture) of the texture copies
    BoxFilter,         // gInput (texture), gOutput (read-write texture)
    Reinterpret,       // gInputColor (texture), gInputTLUT (1-D texture), gOutput (read-write texture)
};

// The descriptor index of every slot, as the library's sets declare them.
struct FramebufferSetIndices {
    struct {
        uint32_t gOutputCount;
    } changesClear;
    struct {
        uint32_t gNewInput;
        uint32_t gCurInput;
        uint32_t gOutputCount;
    } changesInput;
    struct {
        uint32_t gOutputChangeColor;
        uint32_t gOutputChangeDepth;
        uint32_t gOutputChangeBoolean;
    } changesOutput;
    struct {
        uint32_t gColor;
        uint32_t gDepth;
        uint32_t gBoolean;
    } changesDraw;
    struct {
        uint32_t gOutput;
    } writeBuffer;
    struct {
        uint32_t gInput;
    } writeTexture;
    struct {
        uint32_t gInput;
    } renderTargetCopy;
    struct {
        uint32_t gInput;
    } textureCopy;
    struct {
        uint32_t gInput;
        uint32_t gOutput;
    } boxFilter;
    struct {
        uint32_t gInputColor;
        uint32_t gInputTLUT;
        uint32_t gOutput;
    } reinterpret;
};

class FramebufferPassLibrary {
public:
    virtual ~FramebufferPassLibrary() = default;

    // Colour render targets and change textures hold 16 bits per channel.
    virtual bool usesHDR() const = 0;
    // Multisampled render targets are resolved with the render interface's resolve operations;
    // otherwise by drawing with TextureCopyMS.
    virtual bool usesHardwareResolve() const = 0;
    virtual FramebufferPass pass(FramebufferPassKind kind) const = 0;
    // A new set of that kind on the device; its slots are empty.
    virtual std::unique_ptr<vantle::RenderDescriptorSet> createSet(vantle::RenderDevice& device,
                                                                   FramebufferSetKind kind) const = 0;
    virtual const FramebufferSetIndices& setIndices() const = 0;
};

// What a write-back into console memory needs of the render target it reads.
class ReadbackTarget {
public:
    virtual ~ReadbackTarget() = default;

    // Records, on the worker, whatever brings the texture that getTargetTexture returns up to
    // date (the single-sample copy of a multisampled colour target).
    virtual void resolveTarget(RenderWorker& worker, const FramebufferPassLibrary& library) = 0;
    // The texture the write pass reads: the resolved copy when there is one, else the target's own.
    virtual vantle::RenderTexture* getTargetTexture() = 0;
    virtual uint32_t sampleCount() const = 0;
    // The target's set (FramebufferSetKind::WriteTexture) holding getTargetTexture, owned by the
    // target; empty until the first write-back makes it, and emptied by the target whenever its
    // textures are re-created.
    virtual std::unique_ptr<vantle::RenderDescriptorSet>& readbackDescriptorSet() = 0;
};

}  // namespace Ulvo
