#pragma once
// What the pixel transfers between console memory and render targets need of the shader
// library: the compute passes that turn RAM words into change textures and render targets back
// into RAM words, the descriptor sets those passes and the change draw bind, and the descriptor
// indices of the sets' slots. The shader library provides it; the transfers hold nothing of it
// beyond a call.
//
// Every pass except the clear runs in 8 x 8 thread groups and takes the 36-byte push-constant
// block FbCommonCB; set 0 and set 1 are named with each pass below.
#include <cstdint>
#include <memory>

#include "ulvo/framebuffer_passes.h"

#include "ulvo/render_worker.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// A compute pipeline and its layout, borrowed from the library.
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
};

enum class FramebufferSetKind : uint32_t {
    ChangesClear,   // gOutputCount (read-write structured buffer)
    ChangesInput,   // gNewInput, gCurInput (uint formatted buffers), gOutputCount
    ChangesOutput,  // gOutputChangeColor, gOutputChangeDepth, gOutputChangeBoolean (read-write textures)
    ChangesDraw,    // gColor, gDepth, gBoolean (textures) of the change draw into a render target
    WriteBuffer,    // gOutput (read-write uint formatted buffer)
    WriteTexture,   // gInput (texture)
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
};

class FramebufferPassLibrary {
public:
    virtual ~FramebufferPassLibrary() = default;

    // Colour render targets and change textures hold 16 bits per channel.
    virtual bool usesHDR() const = 0;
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
    virtual void resolveTarget(RenderWorker& worker) = 0;
    // The texture the write pass reads: the resolved copy when there is one, else the target's own.
    virtual vantle::RenderTexture* getTargetTexture() = 0;
    virtual uint32_t sampleCount() const = 0;
    // The target's set (FramebufferSetKind::WriteTexture) holding getTargetTexture, owned by the
    // target; empty until the first write-back makes it, and emptied by the target whenever its
    // textures are re-created.
    virtual std::unique_ptr<vantle::RenderDescriptorSet>& readbackSet() = 0;
};

}  // namespace Ulvo
