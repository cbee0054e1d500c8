// Recording of one prepared framebuffer pair: barriers, framebuffer changes, clears, vertex
// depth tests and draws, with state changes filtered against what the list already holds.
#include <algorithm>
#include <vector>

#include "ulvo/framebuffer_renderer.h"
#include "ulvo/render_target.h"

namespace Ulvo {

namespace {

// Compared with the low other-mode word of each draw in recordDraw, and only once the decal
// comparison has failed.
constexpr uint32_t zUpdateBit = 0x20;
// Two bits that must both be set: 0x800 alone masks to 0x800, which differs from 0xC00, so such a
// draw doesn't count as decal.
constexpr uint32_t zModeDecal = 0xC00;
// This and the next constant are the two values currentFramebuffer_ takes in this code. That
// member has to name the framebuffer last set on the list, since both switching and the choice of
// set 3 go by it.
constexpr uint32_t normalFramebuffer = 0;
constexpr uint32_t readOnlyDepthFramebuffer = 1;

// Inverted rectangles count as empty too, which recordClear relies on after clamping.
bool isEmpty(const vantle::RenderRect& rect) {
    return rect.left >= rect.right || rect.top >= rect.bottom;
}

bool sameRect(const vantle::RenderRect& a, const vantle::RenderRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void moveBuffer(vantle::RenderCommandList& list, uint32_t stages, vantle::RenderBuffer* buffer,
                vantle::RenderBufferAccess access) {
    if (buffer == nullptr) {
        return;
    }
    const vantle::RenderBufferBarrier barrier{buffer, access};
    list.barriers(stages, &barrier, 1, nullptr, 0);
}

}  // namespace

// Moves the pair's textures into their layouts, binds the normal framebuffer, then records the
// instruction lists in the order given by listOrder. framebufferEntry must be set; either of its
// targets may be null.
void FramebufferRenderer::recordFramebufferPair(RenderWorker& worker, uint32_t pairIndex) {
    vantle::RenderCommandList& list = *worker.commandList;
    FramebufferPairResources& resources = pairResources_[pairIndex];
    const RenderFramebufferEntry& entry = *resources.framebufferEntry;

    std::vector<vantle::RenderTextureBarrier> barriers;
    for (RenderTarget* sampled : resources.sampledTargets) {
        barriers.push_back({sampled->texture.get(), vantle::RenderTextureLayout::SHADER_READ});
    }
    if (entry.colorTarget != nullptr) {
        barriers.push_back({entry.colorTarget->texture.get(), vantle::RenderTextureLayout::COLOR_WRITE});
    }
    if (entry.depthTarget != nullptr) {
        barriers.push_back({entry.depthTarget->texture.get(), vantle::RenderTextureLayout::DEPTH_WRITE});
    }
    list.barriers(vantle::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(),
                  static_cast<uint32_t>(barriers.size()));
    list.setFramebuffer(entry.framebuffer.get());
    // The member outlives this call and may still hold the read-only value from an earlier pair.
    // Left stale, it would make switchFramebuffer skip a change that is needed.
    currentFramebuffer_ = normalFramebuffer;

    for (const FramebufferPairResources::ListEntry& listEntry : resources.listOrder) {
        // A decal draw or a vertex test can leave the previous list on the read-only framebuffer.
        // Each list starts from the normal one, so its outcome doesn't depend on what ran before
        // it. The depth target needs no null check, because switchFramebuffer leaves the normal
        // framebuffer only when there is one.
        if (currentFramebuffer_ != normalFramebuffer) {
            const vantle::RenderTextureBarrier depthWrite{entry.depthTarget->texture.get(),
                                                          vantle::RenderTextureLayout::DEPTH_WRITE};
            list.barriers(vantle::RenderBarrierStage::GRAPHICS, nullptr, 0, &depthWrite, 1);
            list.setFramebuffer(entry.framebuffer.get());
            currentFramebuffer_ = normalFramebuffer;
        }
        recordInstructions(list, resources, resources.instructionLists[listEntry.listIndex]);
    }
}

void FramebufferRenderer::recordInstructions(vantle::RenderCommandList& list, FramebufferPairResources& resources,
                                             const std::vector<uint32_t>& indices) {
    const RenderFramebufferEntry& entry = *resources.framebufferEntry;
    // The cache lives for one list, so the first draw of each list sets its own buffers, scissor
    // and pipeline. Raster state is bound with the cache's initial textureBatch so that cache and
    // list agree from the start.
    RecordingCache cache;
    if (entry.colorTarget != nullptr) {
        bindRasterState(list, resources, cache.textureBatch);
    }
    for (uint32_t index : indices) {
        const RenderInstruction& instruction = instructions_[index];
        if (instruction.draws()) {
            recordDraw(list, resources, index, cache);
        } else if (instruction.type == RenderInstructionType::Clear) {
            recordClear(list, resources, instruction);
        } else if (instruction.type == RenderInstructionType::VertexTest) {
            recordVertexTest(list, resources, instruction, cache.textureBatch);
            // The test has set a compute pipeline, so all cached state is forgotten and the next
            // draw sets it again. The texture batch survives because recordVertexTest rebinds the
            // sets for that same batch.
            cache = {.textureBatch = cache.textureBatch};
        }
    }
    if (entry.colorTarget != nullptr) {
        entry.colorTarget->markDirty();
    }
    if (entry.depthTarget != nullptr) {
        entry.depthTarget->markDirty();
    }
}

// Binds the layout, sets 0 to 3 and the viewport. Set 3 follows currentFramebuffer_, so any
// framebuffer switch must come before this call.
void FramebufferRenderer::bindRasterState(vantle::RenderCommandList& list, FramebufferPairResources& resources,
                                          uint32_t textureBatch) {
    list.setGraphicsPipelineLayout(rasterPipelineLayout_);
    list.setGraphicsDescriptorSet(commonSet_->descriptorSet.get(), 0);
    bindTextureSets(list, textureBatch);
    const RasterFramebufferDescriptorSet& framebufferSet =
        currentFramebuffer_ == readOnlyDepthFramebuffer ? *resources.depthReadingSet : *resources.depthWritingSet;
    list.setGraphicsDescriptorSet(framebufferSet.descriptorSet.get(), 3);
    list.setViewports(&resources.viewport, 1);
}

void FramebufferRenderer::bindTextureSets(vantle::RenderCommandList& list, uint32_t textureBatch) {
    list.setGraphicsDescriptorSet(batchSets_[textureBatch].flat->descriptorSet.get(), 1);
    list.setGraphicsDescriptorSet(batchSets_[textureBatch].tmem->descriptorSet.get(), 2);
}

// Records one draw, sending only the state that differs from the cache. Every state change made
// here must be mirrored in the cache, or later draws will skip a binding they need.
void FramebufferRenderer::recordDraw(vantle::RenderCommandList& list, FramebufferPairResources& resources,
                                     uint32_t index, RecordingCache& cache) {
    const RenderInstruction& instruction = instructions_[index];
    // An empty scissor draws nothing; neither does a draw whose pipeline could not be made.
    if (isEmpty(instruction.scissor) || instruction.pipeline == nullptr) {
        return;
    }
    const bool processed = instruction.type == RenderInstructionType::ProcessedTriangles;
    const bool tested = (instruction.flags & RenderInstruction::useTestedIndices) != 0;
    // The tested flag matters only for processed triangles, the only type drawn with an index
    // buffer. A tested draw following an untested one of the same type therefore still rebinds.
    if (instruction.type != cache.lastType || (processed && tested != cache.testedIndices)) {
        if (processed) {
            list.setVertexBuffers(0, processedVertexViews_.data(), 3, vertexInputSlots_.data());
            list.setIndexBuffer(tested ? &testedFaceIndexView_ : &faceIndexView_);
            cache.testedIndices = tested;
        } else {
            list.setVertexBuffers(0, rectangleVertexViews_.data(), 3, vertexInputSlots_.data());
        }
        cache.lastType = instruction.type;
    }
    // The sets of the draw's texture batch; a pair without a colour target binds no raster state.
    if (instruction.textureBatch != cache.textureBatch && resources.framebufferEntry->colorTarget != nullptr) {
        bindTextureSets(list, instruction.textureBatch);
        cache.textureBatch = instruction.textureBatch;
    }

    const uint32_t otherModeL = instruction.shaderKey.omL;
    // Decal is checked first and wins: 0xC20 carries both settings and goes to read-only depth,
    // while 0x020 goes to the normal framebuffer. A value such as 0x400 matches neither branch and
    // keeps whichever framebuffer is bound.
    if ((otherModeL & zModeDecal) == zModeDecal) {
        // True means the framebuffer really changed, and only then does set 3 have to be replaced
        // to match it.
        if (switchFramebuffer(list, resources, readOnlyDepthFramebuffer)) {
            list.setGraphicsDescriptorSet(resources.depthReadingSet->descriptorSet.get(), 3);
        }
    } else if ((otherModeL & zUpdateBit) != 0) {
        if (switchFramebuffer(list, resources, normalFramebuffer)) {
            list.setGraphicsDescriptorSet(resources.depthWritingSet->descriptorSet.get(), 3);
        }
    }
    // scissorSet covers the first draw, when the cached rectangle doesn't yet describe anything on
    // the list.
    if (!cache.scissorSet || !sameRect(cache.scissor, instruction.scissor)) {
        list.setScissors(&instruction.scissor, 1);
        cache.scissor = instruction.scissor;
        cache.scissorSet = true;
    }
    if (cache.pipeline != instruction.pipeline) {
        list.setPipeline(instruction.pipeline);
        cache.pipeline = instruction.pipeline;
    }
    // Sent for every draw without filtering, since the instruction's index is part of it.
    const RasterParams params{index, instruction.consolePixel, resources.viewport.width, instruction.screenScale,
                              instruction.screenOffset};
    list.setGraphicsPushConstants(0, &params, 0, sizeof(params));

    // Shared by the main draw and the noise passes, so they cover identical geometry. Two
    // triangles give a count of 6, taken as indices for processed triangles and as plain vertices
    // otherwise.
    const auto draw = [&] {
        if (processed) {
            list.drawIndexedInstanced(3 * instruction.triangleCount, 1, instruction.firstIndex, 0, 0);
        } else {
            list.drawInstanced(3 * instruction.triangleCount, 1, instruction.firstIndex, 0);
        }
    };
    draw();
    if ((instruction.flags & RenderInstruction::postBlendNoise) != 0) {
        // Negative noise adds one pass and other noise adds two, in the order 0 then 1, all
        // reusing the scissor and push constants already set.
        if ((instruction.flags & RenderInstruction::negativeNoise) != 0) {
            list.setPipeline(postBlendPipelines_[2]);
            draw();
        } else {
            list.setPipeline(postBlendPipelines_[0]);
            draw();
            list.setPipeline(postBlendPipelines_[1]);
            draw();
        }
        // A noise pipeline is now bound. Null never equals the next drawn instruction's pipeline,
        // as null ones return early, so that draw is sure to set its own.
        cache.pipeline = nullptr;
    }
}

// Clears the colour target if there is one, and the depth target only in a pair without colour.
void FramebufferRenderer::recordClear(vantle::RenderCommandList& list, const FramebufferPairResources& resources,
                                      const RenderInstruction& instruction) {
    const RenderFramebufferEntry& entry = *resources.framebufferEntry;
    const RenderTarget* target = entry.colorTarget != nullptr ? entry.colorTarget : entry.depthTarget;
    if (target == nullptr) {
        return;
    }
    // A clear may only touch the attachment: the rectangle is cut to the target, and a clear
    // left with no area records nothing.
    const int32_t width = static_cast<int32_t>(target->width);
    const int32_t height = static_cast<int32_t>(target->height);
    // On a 320x240 target, left -8 and right 400 become 0 and 320. A rectangle from 330 to 400
    // becomes 330 to 320, which isEmpty rejects.
    const vantle::RenderRect rect{std::max(instruction.clearRect.left, 0), std::max(instruction.clearRect.top, 0),
                                  std::min(instruction.clearRect.right, width),
                                  std::min(instruction.clearRect.bottom, height)};
    if (isEmpty(rect)) {
        return;
    }
    const bool whole = sameRect(rect, {0, 0, width, height});
    // A clear that covers the full target passes no rectangles at all.
    const vantle::RenderRect* rects = whole ? nullptr : &rect;
    const uint32_t rectCount = whole ? 0 : 1;
    if (entry.colorTarget != nullptr) {
        const auto& c = instruction.clearColor;
        list.clearColor(0, {c[0], c[1], c[2], c[3]}, rects, rectCount);
    } else {
        list.clearDepth(true, false, instruction.clearDepth, 0, rects, rectCount);
    }
}

// Runs a compute dispatch between draws, then restores the raster state. The caller must reset its
// cache afterwards.
void FramebufferRenderer::recordVertexTest(vantle::RenderCommandList& list, FramebufferPairResources& resources,
                                           const RenderInstruction& instruction, uint32_t textureBatch) {
    const RenderFramebufferEntry& entry = *resources.framebufferEntry;
    // The dispatch reads depth through depthReadingSet, so the depth texture has to leave its
    // write layout first.
    if (switchFramebuffer(list, resources, readOnlyDepthFramebuffer)) {
        list.setGraphicsDescriptorSet(resources.depthReadingSet->descriptorSet.get(), 3);
    }
    moveBuffer(list, vantle::RenderBarrierStage::COMPUTE, testedFaceIndices_, vantle::RenderBufferAccess::WRITE);
    // The sample count comes from the colour target, so a depth-only pair takes the single-sample
    // shader.
    const bool multisampled = entry.colorTarget != nullptr && entry.colorTarget->sampleCount() > 1;
    const ShaderRecord& record = multisampled ? shaderLibrary_.rspVertexTestZMS : shaderLibrary_.rspVertexTestZ;
    list.setPipeline(record.pipeline.get());
    list.setComputePipelineLayout(record.pipelineLayout.get());
    list.setComputePushConstants(0, &instruction.vertexTest, 0, sizeof(RSPVertexTestZCB));
    list.setComputeDescriptorSet(vertexTestSet_->descriptorSet.get(), 0);
    list.setComputeDescriptorSet(resources.depthReadingSet->descriptorSet.get(), 1);
    list.dispatch(1, 1, 1);
    // Makes later graphics work wait for the indices the dispatch writes.
    moveBuffer(list, vantle::RenderBarrierStage::GRAPHICS, testedFaceIndices_, vantle::RenderBufferAccess::READ);
    if (entry.colorTarget != nullptr) {
        // The read-only framebuffer is still current here, so set 3 becomes depthReadingSet until
        // a later draw switches back.
        bindRasterState(list, resources, textureBatch);
    }
}

// Returns true only when it changed the framebuffer; the caller then has to rebind set 3. Asking
// for the current one records nothing.
bool FramebufferRenderer::switchFramebuffer(vantle::RenderCommandList& list, FramebufferPairResources& resources,
                                            uint32_t framebuffer) {
    const RenderFramebufferEntry& entry = *resources.framebufferEntry;
    // Only a pair with a depth target has a read-only-depth framebuffer to switch to.
    if (framebuffer == currentFramebuffer_ || entry.depthTarget == nullptr) {
        return false;
    }
    const vantle::RenderTextureBarrier barrier{
        entry.depthTarget->texture.get(), framebuffer == normalFramebuffer ? vantle::RenderTextureLayout::DEPTH_WRITE
                                                                           : vantle::RenderTextureLayout::DEPTH_READ};
    // The depth layout changes before the framebuffer that expects it is set.
    list.barriers(vantle::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    list.setFramebuffer(framebuffer == normalFramebuffer ? entry.framebuffer.get()
                                                         : entry.readOnlyDepthFramebuffer.get());
    currentFramebuffer_ = framebuffer;
    return true;
}

}  // namespace Ulvo
