// The stand-in driver's images, views, render passes, framebuffers, descriptor sets, shaders,
// pipeline layouts, command buffers and recorded commands. Objects are bare handles; what the tests look at is kept in
// the driver's state.
#include <algorithm>

#include "fake_vulkan_internal.h"

namespace fake_vulkan::driver {
namespace {

// The size of the last image created, for its memory requirements.
VkDeviceSize last_image_size = 0;

// Short local name for recordCommand, which is defined at the end of this file outside the unnamed
// namespace. The Cmd functions below call it first and then append whatever arguments they keep to
// a list of their own in the state.
void record(const char* command) {
    recordCommand(command);
}

// ---- Images ----

VKAPI_ATTR VkResult VKAPI_CALL CreateImage(VkDevice, const VkImageCreateInfo* info, const VkAllocationCallbacks*,
                                           VkImage* image) {
    // The size takes 16 bytes per texel whatever the format, and counts every mip level at the
    // full extent, so a 64 x 32 x 1 image with one layer and two levels gives 64 x 32 x 2 x 16 =
    // 65536. Widening the first factor to VkDeviceSize makes the whole product 64-bit; otherwise
    // large extents would wrap at 32 bits.
    last_image_size = VkDeviceSize{info->extent.width} * info->extent.height * info->extent.depth * info->arrayLayers *
                      info->mipLevels * 16;
    *image = newHandleOf<VkImage>();
    // Images have a counter of their own, so the handle comes from newHandleOf and not from
    // makeObject, which would raise liveObjects.
    state.liveImages++;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyImage(VkDevice, VkImage image, const VkAllocationCallbacks*) {
    // Vulkan allows destroying a null handle, so that must not lower the count.
    if (image != VK_NULL_HANDLE) {
        state.liveImages--;
    }
}

// The image named in the request is ignored: the answer describes the image created last. A caller
// has to ask right after creating an image, before it creates another.
VKAPI_ATTR void VKAPI_CALL GetImageMemoryRequirements2(VkDevice, const VkImageMemoryRequirementsInfo2*,
                                                       VkMemoryRequirements2* requirements) {
    // Rounds up to a multiple of the alignment reported below. A 1 x 1 image of 16 bytes gives (16
    // + 255) & ~255 = 256, while 65536 stays as it is.
    requirements->memoryRequirements.size = (last_image_size + 255) & ~VkDeviceSize{255};
    requirements->memoryRequirements.alignment = 256;
    // Every bit is set, so the image rules out no memory type, and the choice rests on the
    // properties of the configured types. Bits beyond the configured types are set too, so a
    // search must also stop at the reported type count.
    requirements->memoryRequirements.memoryTypeBits = 0xFFFFFFFF;
}

VKAPI_ATTR VkResult VKAPI_CALL BindImageMemory(VkDevice, VkImage, VkDeviceMemory, VkDeviceSize) {
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateImageView(VkDevice, const VkImageViewCreateInfo*, const VkAllocationCallbacks*,
                                               VkImageView* view) {
    // The create info is not kept. As with the other makeObject calls here, the creation always
    // succeeds and shows up only as one more live object.
    return makeObject(view);
}

VKAPI_ATTR void VKAPI_CALL DestroyImageView(VkDevice, VkImageView view, const VkAllocationCallbacks*) {
    destroyObject(view);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateSampler(VkDevice, const VkSamplerCreateInfo*, const VkAllocationCallbacks*,
                                             VkSampler* sampler) {
    // Samplers count in State::liveObjects as well, so one left undestroyed keeps that number
    // above zero.
    return makeObject(sampler);
}

VKAPI_ATTR void VKAPI_CALL DestroySampler(VkDevice, VkSampler sampler, const VkAllocationCallbacks*) {
    destroyObject(sampler);
}

// ---- Render passes and framebuffers ----

VKAPI_ATTR VkResult VKAPI_CALL CreateRenderPass(VkDevice, const VkRenderPassCreateInfo*, const VkAllocationCallbacks*,
                                                VkRenderPass* renderPass) {
    return makeObject(renderPass);
}

VKAPI_ATTR void VKAPI_CALL DestroyRenderPass(VkDevice, VkRenderPass renderPass, const VkAllocationCallbacks*) {
    destroyObject(renderPass);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateFramebuffer(VkDevice, const VkFramebufferCreateInfo*, const VkAllocationCallbacks*,
                                                 VkFramebuffer* framebuffer) {
    return makeObject(framebuffer);
}

VKAPI_ATTR void VKAPI_CALL DestroyFramebuffer(VkDevice, VkFramebuffer framebuffer, const VkAllocationCallbacks*) {
    destroyObject(framebuffer);
}

// ---- Descriptor sets ----

VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorSetLayout(VkDevice, const VkDescriptorSetLayoutCreateInfo* info,
                                                         const VkAllocationCallbacks*, VkDescriptorSetLayout* layout) {
    DescriptorSetLayoutCreation creation;
    creation.flags = info->flags;
    // The arrays behind the create info need only live for the duration of the call, so the
    // bindings are copied. With a count of zero the range is empty, even for a null pointer.
    creation.bindings.assign(info->pBindings, info->pBindings + info->bindingCount);
    for (VkDescriptorSetLayoutBinding& binding : creation.bindings) {
        // The copied binding would still point at the caller's sampler array, which may be gone by
        // the time a test reads the state.
        binding.pImmutableSamplers = nullptr;
    }
    // Binding flags are optional and arrive through the pNext chain. Without that record
    // bindingFlags stays empty; with it, entry i belongs to bindings[i].
    if (const auto* flags = findInChain<VkDescriptorSetLayoutBindingFlagsCreateInfo>(
            info->pNext, VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO)) {
        creation.bindingFlags.assign(flags->pBindingFlags, flags->pBindingFlags + flags->bindingCount);
    }
    // The handle is not stored with the record, so tests find a layout by its place in creation
    // order.
    state.descriptorSetLayouts.push_back(creation);
    return makeObject(layout);
}

VKAPI_ATTR void VKAPI_CALL DestroyDescriptorSetLayout(VkDevice, VkDescriptorSetLayout layout,
                                                      const VkAllocationCallbacks*) {
    destroyObject(layout);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorPool(VkDevice, const VkDescriptorPoolCreateInfo* info,
                                                    const VkAllocationCallbacks*, VkDescriptorPool* pool) {
    // The braces fill DescriptorPoolCreation by position, so its fields must keep the order flags,
    // maxSets, sizes. The inner pair of pointers is a range from which the sizes are copied.
    state.descriptorPools.push_back(
        {info->flags, info->maxSets, {info->pPoolSizes, info->pPoolSizes + info->poolSizeCount}});
    return makeObject(pool);
}

VKAPI_ATTR void VKAPI_CALL DestroyDescriptorPool(VkDevice, VkDescriptorPool pool, const VkAllocationCallbacks*) {
    destroyObject(pool);
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateDescriptorSets(VkDevice, const VkDescriptorSetAllocateInfo* info,
                                                      VkDescriptorSet* sets) {
    std::vector<uint32_t> counts;
    if (const auto* variable = findInChain<VkDescriptorSetVariableDescriptorCountAllocateInfo>(
            info->pNext, VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO)) {
        counts.assign(variable->pDescriptorCounts, variable->pDescriptorCounts + variable->descriptorSetCount);
    }
    // Pushed even when no counts were chained, so that entry n belongs to the n-th allocation
    // call; an empty entry means a call without variable counts.
    state.variableDescriptorCounts.push_back(counts);
    // Neither the pool nor its capacity is consulted. The sets are left out of liveObjects because
    // in Vulkan they go away with their pool and need no destruction of their own.
    for (uint32_t i = 0; i < info->descriptorSetCount; i++) {
        sets[i] = newHandleOf<VkDescriptorSet>();
    }
    return VK_SUCCESS;
}

// Flattens the writes into one DescriptorWrite per descriptor. The destination set is not
// recorded, and descriptor copies are ignored.
VKAPI_ATTR void VKAPI_CALL UpdateDescriptorSets(VkDevice, uint32_t writeCount, const VkWriteDescriptorSet* writes,
                                                uint32_t, const VkCopyDescriptorSet*) {
    for (uint32_t i = 0; i < writeCount; i++) {
        const VkWriteDescriptorSet& write = writes[i];
        for (uint32_t j = 0; j < write.descriptorCount; j++) {
            DescriptorWrite recorded;
            recorded.binding = write.dstBinding;
            // A write of three descriptors starting at element 4 is recorded as elements 4, 5 and
            // 6, all under the same binding.
            recorded.arrayElement = write.dstArrayElement + j;
            recorded.type = write.descriptorType;
            // The pointer decides here, not the descriptor type, so it must be null or lead to
            // descriptorCount entries. Image and texel-buffer information is not kept; such a
            // write leaves buffer at its zeroed default.
            if (write.pBufferInfo != nullptr) {
                recorded.buffer = write.pBufferInfo[j];
            }
            // The chained record belongs to the write as a whole, so each descriptor recorded from
            // it carries the complete list of structures rather than just its own.
            if (const auto* structures = findInChain<VkWriteDescriptorSetAccelerationStructureKHR>(
                    write.pNext, VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR)) {
                recorded.accelerationStructures.assign(
                    structures->pAccelerationStructures,
                    structures->pAccelerationStructures + structures->accelerationStructureCount);
            }
            state.descriptorWrites.push_back(recorded);
        }
    }
}

// ---- Shaders, pipeline layouts and pipelines ----

VKAPI_ATTR VkResult VKAPI_CALL CreateShaderModule(VkDevice, const VkShaderModuleCreateInfo*,
                                                  const VkAllocationCallbacks*, VkShaderModule* module) {
    return makeObject(module);
}

VKAPI_ATTR void VKAPI_CALL DestroyShaderModule(VkDevice, VkShaderModule module, const VkAllocationCallbacks*) {
    destroyObject(module);
}

VKAPI_ATTR VkResult VKAPI_CALL CreatePipelineLayout(VkDevice, const VkPipelineLayoutCreateInfo*,
                                                    const VkAllocationCallbacks*, VkPipelineLayout* layout) {
    return makeObject(layout);
}

VKAPI_ATTR void VKAPI_CALL DestroyPipelineLayout(VkDevice, VkPipelineLayout layout, const VkAllocationCallbacks*) {
    destroyObject(layout);
}

VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice, VkPipeline pipeline, const VkAllocationCallbacks*) {
    destroyObject(pipeline);
}

// ---- Semaphores and submissions ----

VKAPI_ATTR VkResult VKAPI_CALL CreateSemaphore(VkDevice, const VkSemaphoreCreateInfo*, const VkAllocationCallbacks*,
                                               VkSemaphore* semaphore) {
    return makeObject(semaphore);
}

VKAPI_ATTR void VKAPI_CALL DestroySemaphore(VkDevice, VkSemaphore semaphore, const VkAllocationCallbacks*) {
    destroyObject(semaphore);
}

// Nothing is executed and the fence is not touched; a submission only leaves its counts behind.
VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue, uint32_t count, const VkSubmitInfo* submits, VkFence) {
    for (uint32_t i = 0; i < count; i++) {
        const VkSubmitInfo& submit = submits[i];
        // Counts and pointers are recorded separately so that a test can tell a zero count with a
        // null array from a zero count with an array. The values follow the field order of
        // Submission.
        state.submissions.push_back({submit.waitSemaphoreCount, submit.pWaitSemaphores != nullptr,
                                     submit.commandBufferCount, submit.pCommandBuffers != nullptr,
                                     submit.signalSemaphoreCount, submit.pSignalSemaphores != nullptr});
    }
    return VK_SUCCESS;
}

// ---- Command pools and buffers ----

VKAPI_ATTR VkResult VKAPI_CALL CreateCommandPool(VkDevice, const VkCommandPoolCreateInfo*, const VkAllocationCallbacks*,
                                                 VkCommandPool* pool) {
    return makeObject(pool);
}

VKAPI_ATTR void VKAPI_CALL DestroyCommandPool(VkDevice, VkCommandPool pool, const VkAllocationCallbacks*) {
    destroyObject(pool);
}

// Command buffers are dispatchable: each points at a word of its own.
VKAPI_ATTR VkResult VKAPI_CALL AllocateCommandBuffers(VkDevice, const VkCommandBufferAllocateInfo* info,
                                                      VkCommandBuffer* buffers) {
    for (uint32_t i = 0; i < info->commandBufferCount; i++) {
        // The handle owns this heap word until FreeCommandBuffers deletes it. Command buffers are
        // not counted in liveObjects.
        buffers[i] = reinterpret_cast<VkCommandBuffer>(new uint64_t(0));
    }
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL FreeCommandBuffers(VkDevice, VkCommandPool, uint32_t count, const VkCommandBuffer* buffers) {
    for (uint32_t i = 0; i < count; i++) {
        // The cast must name the type used in the allocation above. Deleting null does nothing,
        // which fits Vulkan's rule that entries of this array may be null.
        delete reinterpret_cast<uint64_t*>(buffers[i]);
    }
}

// Resetting leaves State::commands alone: the list runs on across all command buffers and does not
// say which buffer a command went to.
VKAPI_ATTR VkResult VKAPI_CALL ResetCommandBuffer(VkCommandBuffer, VkCommandBufferResetFlags) {
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL BeginCommandBuffer(VkCommandBuffer, const VkCommandBufferBeginInfo*) {
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL EndCommandBuffer(VkCommandBuffer) {
    return VK_SUCCESS;
}

// ---- Recorded commands ----

VKAPI_ATTR void VKAPI_CALL CmdPipelineBarrier(VkCommandBuffer, VkPipelineStageFlags source,
                                              VkPipelineStageFlags destination, VkDependencyFlags, uint32_t,
                                              const VkMemoryBarrier*, uint32_t bufferCount,
                                              const VkBufferMemoryBarrier* buffers, uint32_t imageCount,
                                              const VkImageMemoryBarrier* images) {
    // Each call adds one name and one barrier record, so the n-th "PipelineBarrier" in the
    // commands matches the n-th entry of barriers.
    record("PipelineBarrier");
    // Global memory barriers and the dependency flags are dropped. The structures are copied
    // shallowly, so their pNext pointers still belong to the caller and must not be followed
    // later.
    state.barriers.push_back({source, destination, {buffers, buffers + bufferCount}, {images, images + imageCount}});
}

VKAPI_ATTR void VKAPI_CALL CmdBeginRenderPass(VkCommandBuffer, const VkRenderPassBeginInfo*, VkSubpassContents) {
    record("BeginRenderPass");
}

VKAPI_ATTR void VKAPI_CALL CmdEndRenderPass(VkCommandBuffer) {
    record("EndRenderPass");
}

VKAPI_ATTR void VKAPI_CALL CmdDraw(VkCommandBuffer, uint32_t, uint32_t, uint32_t, uint32_t) {
    // Only the fact and the order of the draw are kept, not its vertex or instance counts; the
    // indexed draw, dispatch and buffer copy below do the same.
    record("Draw");
}

VKAPI_ATTR void VKAPI_CALL CmdDrawIndexed(VkCommandBuffer, uint32_t, uint32_t, uint32_t, int32_t, uint32_t) {
    record("DrawIndexed");
}

VKAPI_ATTR void VKAPI_CALL CmdBindVertexBuffers(VkCommandBuffer, uint32_t firstBinding, uint32_t count,
                                                const VkBuffer* buffers, const VkDeviceSize* offsets) {
    record("BindVertexBuffers");
    // Buffer i and offset i belong to binding firstBinding + i: with firstBinding 2 and two
    // buffers, these are bindings 2 and 3.
    state.vertexBuffers.push_back({firstBinding, {buffers, buffers + count}, {offsets, offsets + count}});
}

VKAPI_ATTR void VKAPI_CALL CmdBindIndexBuffer(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset, VkIndexType type) {
    record("BindIndexBuffer");
    state.indexBuffers.push_back({buffer, offset, type});
}

VKAPI_ATTR void VKAPI_CALL CmdDispatch(VkCommandBuffer, uint32_t, uint32_t, uint32_t) {
    record("Dispatch");
}

VKAPI_ATTR void VKAPI_CALL CmdSetViewport(VkCommandBuffer, uint32_t, uint32_t count, const VkViewport* viewports) {
    record("SetViewport");
    // One inner list per call keeps a single call with two viewports distinct from two calls with
    // one each. The index of the first viewport is not recorded.
    state.viewports.emplace_back(viewports, viewports + count);
}

VKAPI_ATTR void VKAPI_CALL CmdSetScissor(VkCommandBuffer, uint32_t, uint32_t count, const VkRect2D* scissors) {
    record("SetScissor");
    state.scissors.emplace_back(scissors, scissors + count);
}

VKAPI_ATTR void VKAPI_CALL CmdClearAttachments(VkCommandBuffer, uint32_t, const VkClearAttachment*, uint32_t rectCount,
                                               const VkClearRect* rects) {
    record("ClearAttachments");
    // Only the rectangles are kept; which attachments were cleared, and to what values, is not.
    state.clearRects.emplace_back(rects, rects + rectCount);
}

VKAPI_ATTR void VKAPI_CALL CmdCopyBuffer(VkCommandBuffer, VkBuffer, VkBuffer, uint32_t, const VkBufferCopy*) {
    record("CopyBuffer");
}

// FAKE_ENTRY(CreateImage) becomes the name "vkCreateImage" with the address of CreateImage, so
// each function must be called exactly like the Vulkan command without "vk". The cast erases the
// signature: the compiler will not notice parameters that differ from the real prototype.
#define FAKE_ENTRY(name) \
    { "vk" #name, reinterpret_cast<PFN_vkVoidFunction>(&name) }
// The functions above have internal linkage, so this table is how they are reached from outside. A
// new one has to be listed here as well.
const Entry entries[] = {
    FAKE_ENTRY(CreateImage),
    FAKE_ENTRY(DestroyImage),
    FAKE_ENTRY(GetImageMemoryRequirements2),
    FAKE_ENTRY(BindImageMemory),
    FAKE_ENTRY(CreateImageView),
    FAKE_ENTRY(DestroyImageView),
    FAKE_ENTRY(CreateSampler),
    FAKE_ENTRY(DestroySampler),
    FAKE_ENTRY(CreateRenderPass),
    FAKE_ENTRY(DestroyRenderPass),
    FAKE_ENTRY(CreateFramebuffer),
    FAKE_ENTRY(DestroyFramebuffer),
    FAKE_ENTRY(CreateDescriptorSetLayout),
    FAKE_ENTRY(DestroyDescriptorSetLayout),
    FAKE_ENTRY(CreateDescriptorPool),
    FAKE_ENTRY(DestroyDescriptorPool),
    FAKE_ENTRY(AllocateDescriptorSets),
    FAKE_ENTRY(UpdateDescriptorSets),
    FAKE_ENTRY(CreateShaderModule),
    FAKE_ENTRY(DestroyShaderModule),
    FAKE_ENTRY(CreatePipelineLayout),
    FAKE_ENTRY(DestroyPipelineLayout),
    FAKE_ENTRY(DestroyPipeline),
    FAKE_ENTRY(CreateSemaphore),
    FAKE_ENTRY(DestroySemaphore),
    FAKE_ENTRY(QueueSubmit),
    FAKE_ENTRY(CreateCommandPool),
    FAKE_ENTRY(DestroyCommandPool),
    FAKE_ENTRY(AllocateCommandBuffers),
    FAKE_ENTRY(FreeCommandBuffers),
    FAKE_ENTRY(ResetCommandBuffer),
    FAKE_ENTRY(BeginCommandBuffer),
    FAKE_ENTRY(EndCommandBuffer),
    FAKE_ENTRY(CmdPipelineBarrier),
    FAKE_ENTRY(CmdBeginRenderPass),
    FAKE_ENTRY(CmdEndRenderPass),
    FAKE_ENTRY(CmdDraw),
    FAKE_ENTRY(CmdDrawIndexed),
    FAKE_ENTRY(CmdBindVertexBuffers),
    FAKE_ENTRY(CmdBindIndexBuffer),
    FAKE_ENTRY(CmdDispatch),
    FAKE_ENTRY(CmdSetViewport),
    FAKE_ENTRY(CmdSetScissor),
    FAKE_ENTRY(CmdClearAttachments),
    FAKE_ENTRY(CmdCopyBuffer),
};
#undef FAKE_ENTRY

}  // namespace

// The span refers to the static table and copies nothing, so it stays valid while the library is
// loaded.
std::span<const Entry> objectEntries() {
    return entries;
}

// Visible to the driver's other source files, so that all commands land in one list and keep their
// order relative to each other. The text is copied into a std::string, so the pointer need not
// outlive the call.
void recordCommand(const char* command) {
    state.commands.emplace_back(command);
}

}  // namespace fake_vulkan::driver
