/*
 * Gathers buffer and texture barriers into one phase that shares a single source and a single
 * destination stage mask. The destination is fixed when the phase starts, while each added
 * resource widens the source by its last use. Adding also writes the target into the resource's
 * own state, which outlives the batch, so the next phase starts from what this one left.
 */
#include "barrier_tracker.h"

namespace vantle {

namespace {

constexpr VkAccessFlags all_memory_access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

}  // namespace

void BarrierBatch::start(uint32_t stages, StageSupport support, const RecordedWork& work) {
    stages_ = stages;
    support_ = support;
    work_ = work;
    sourceStages_ = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    destinationStages_ = toVkPipelineStages(stages, support) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    bufferBarriers_.clear();
    imageBarriers_.clear();
}

VkPipelineStageFlags BarrierBatch::lastUseOf(const BarrierState& state) const {
    if (state.recording == 0 || state.recording != work_.recording) {
        return VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    }
    // A buffer last moved to COPY, in a recording that has since dispatched COMPUTE work, waits
    // for the transfer, host and compute stages.
    return toVkPipelineStages(state.stages | work_.stages, support_);
}

void BarrierBatch::moveOn(BarrierState& state) const {
    state.stages = stages_;
    state.recording = work_.recording;
}

void BarrierBatch::addBuffer(VkBuffer buffer, VkDeviceSize size, BarrierState& state) {
    VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    barrier.srcAccessMask = all_memory_access;
    barrier.dstAccessMask = all_memory_access;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = buffer;
    barrier.offset = 0;
    barrier.size = size;
    bufferBarriers_.push_back(barrier);
    // Must come before moveOn, which overwrites the stages and recording read here.
    sourceStages_ |= lastUseOf(state);
    moveOn(state);
}

void BarrierBatch::addTexture(VkImage image, const VkImageSubresourceRange& range, RenderTextureLayout target,
                              BarrierState& state) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = all_memory_access;
    barrier.dstAccessMask = all_memory_access;
    // A texture still at UNKNOWN gives VK_IMAGE_LAYOUT_UNDEFINED, which lets the driver discard
    // its contents.
    barrier.oldLayout = toVkImageLayout(state.layout);
    barrier.newLayout = toVkImageLayout(target);
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    imageBarriers_.push_back(barrier);
    sourceStages_ |= lastUseOf(state);
    state.layout = target;
    moveOn(state);
}

}  // namespace vantle
