#pragma once
// The one place that knows how the interface's barriers become Vulkan barriers. An interface
// barrier names only where a resource goes (the stages that will use it and, for a texture,
// its next layout); every buffer and texture remembers the stages of its last barrier and a
// texture its current layout, so the source side of each Vulkan barrier comes from the
// resource itself. Those remembered states live in the resources, so they carry across
// command lists in recording order.
#include <cstdint>
#include <vector>

#include "command_conversions.h"
#include "vantle/render_enums.h"
#include "vulkan_api.h"

namespace vantle {

// What a resource's last barrier left it in: 0 stages and UNKNOWN until the first.
struct BarrierState {
    uint32_t stages = 0;  // RenderBarrierStage mask
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;  // textures only
};

// One phase of barriers, issued as one vkCmdPipelineBarrier. Each add reads the resource's
// state for the source side and replaces it with the target. Recording threads keep one batch
// each and reuse it, so steady-state recording allocates nothing.
class BarrierBatch {
public:
    // Starts a phase towards `stages` (a RenderBarrierStage mask): the destination is those
    // stages and the bottom of the pipe; the source starts at the top of the pipe.
    void start(uint32_t stages, StageSupport support);

    // The whole buffer (`size` bytes), every memory access on both sides.
    void addBuffer(VkBuffer buffer, VkDeviceSize size, BarrierState& state);

    // The whole texture, from its current layout to `target`.
    void addTexture(VkImage image, const VkImageSubresourceRange& range, RenderTextureLayout target,
                    BarrierState& state);

    VkPipelineStageFlags sourceStages() const { return sourceStages_; }
    VkPipelineStageFlags destinationStages() const { return destinationStages_; }
    const std::vector<VkBufferMemoryBarrier>& bufferBarriers() const { return bufferBarriers_; }
    const std::vector<VkImageMemoryBarrier>& imageBarriers() const { return imageBarriers_; }

private:
    uint32_t stages_ = 0;
    StageSupport support_;
    VkPipelineStageFlags sourceStages_ = 0;
    VkPipelineStageFlags destinationStages_ = 0;
    std::vector<VkBufferMemoryBarrier> bufferBarriers_;
    std::vector<VkImageMemoryBarrier> imageBarriers_;
};

// The layout a texture is in for copies, resolves and render passes.
inline VkImageLayout currentVkLayout(const BarrierState& state) { return toVkImageLayout(state.layout); }

}  // namespace vantle
