#pragma once
// The one place that knows how the interface's barriers become Vulkan barriers. An interface
// barrier names only where a resource goes (the stages that will use it and, for a texture,
// its next layout); every buffer and texture remembers the stages of its last barrier, the
// recording it was made in, and a texture its current layout. Those remembered states live in
// the resources, so they carry across command lists in recording order.
//
// The source side of a barrier must cover the resource's last use, and a use through a
// descriptor set (a dispatch writing a storage buffer, say) names no resource. So the source
// is the stages of the resource's last barrier joined with the stages of all work recorded in
// the same command list so far, when that barrier was made in the list being recorded; when
// it was made in an earlier recording, or never, the uses since are unknown and the source is
// every command.
#include <cstdint>
#include <vector>

#include "command_conversions.h"
#include "vantle/render_enums.h"
#include "vulkan_api.h"

namespace vantle {

// What a resource's last barrier left it in: 0 stages and UNKNOWN until the first.
struct BarrierState {
    uint32_t stages = 0;                                        // RenderBarrierStage mask
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;  // textures only
    uint64_t recording = 0;  // the RecordedWork::recording of the last barrier; 0 before the first
};

// The work of one command list's current recording: a number unique to the recording (never
// 0) and the RenderBarrierStage mask of every command recorded in it so far.
struct RecordedWork {
    uint64_t recording = 0;
    uint32_t stages = 0;
};

// One phase of barriers, issued as one vkCmdPipelineBarrier. Each add reads the resource's
// state for the source side and replaces it with the target. Recording threads keep one batch
// each and reuse it, so steady-state recording allocates nothing.
class BarrierBatch {
public:
    // Starts a phase towards `stages` (a RenderBarrierStage mask) in the recording `work`: the
    // destination is those stages and the bottom of the pipe; the source starts at the top of
    // the pipe and gains each resource's last use.
    void start(uint32_t stages, StageSupport support, const RecordedWork& work);

    // The whole buffer (`size` bytes), every memory access on both sides.
    void addBuffer(VkBuffer buffer, VkDeviceSize size, BarrierState& state);

    // The whole texture, from its current layout to `target`.
    void addTexture(VkImage image, const VkImageSubresourceRange& range, RenderTextureLayout target,
                    BarrierState& state);

    VkPipelineStageFlags sourceStages() const {
        return sourceStages_;
    }
    VkPipelineStageFlags destinationStages() const {
        return destinationStages_;
    }
    const std::vector<VkBufferMemoryBarrier>& bufferBarriers() const {
        return bufferBarriers_;
    }
    const std::vector<VkImageMemoryBarrier>& imageBarriers() const {
        return imageBarriers_;
    }

private:
    // The stages that may have used a resource since its last barrier.
    VkPipelineStageFlags lastUseOf(const BarrierState& state) const;
    void moveOn(BarrierState& state) const;

    uint32_t stages_ = 0;
    StageSupport support_;
    RecordedWork work_;
    VkPipelineStageFlags sourceStages_ = 0;
    VkPipelineStageFlags destinationStages_ = 0;
    std::vector<VkBufferMemoryBarrier> bufferBarriers_;
    std::vector<VkImageMemoryBarrier> imageBarriers_;
};

// The layout a texture is in for copies, resolves and render passes.
inline VkImageLayout currentVkLayout(const BarrierState& state) {
    return toVkImageLayout(state.layout);
}

}  // namespace vantle
