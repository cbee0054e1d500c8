/*
 * Builds four compute passes for the change passes and the colour write-back when the library is
 * constructed, and lends them out by kind. The descriptor ranges come from one function, which
 * feeds both the pipeline layouts and the sets made later, so a set created for a kind has the
 * same ranges as the layout of the pass it is bound to. The constructor fills the descriptor
 * indices and compiles the passes; after that, lookups return borrowed pointers and new sets go to
 * the caller.
 */
#include "gpu_pass_library.h"

#include <vector>

#include "framebuffer_test_shaders.h"

namespace framebuffer_tests {

namespace {

using Ulvo::FramebufferPassKind;
using Ulvo::FramebufferSetKind;
using vantle::RenderDescriptorRange;
using vantle::RenderDescriptorRangeType;

// The ranges of each set, one descriptor per binding, with the renderer's bindings.
std::vector<RenderDescriptorRange> rangesOf(FramebufferSetKind kind) {
    // The second number is the binding, and the entry's position is the descriptor index.
    // ChangesInput starts at binding 1, so its bindings 1, 2, 3 are reached as indices 0, 1, 2.
    // Changing an entry here changes pipeline layouts and sets together, but the shaders' bindings
    // must follow.
    switch (kind) {
        case FramebufferSetKind::ChangesClear:
            return {{RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr}};
        case FramebufferSetKind::ChangesInput:
            return {{RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 1, nullptr},
                    {RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 2, nullptr},
                    {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 3, nullptr}};
        case FramebufferSetKind::ChangesOutput:
            return {{RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 0, nullptr},
                    {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 1, nullptr},
                    {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 2, nullptr}};
        case FramebufferSetKind::ChangesDraw:
            return {{RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr},
                    {RenderDescriptorRangeType::TEXTURE, 1, 2, nullptr},
                    {RenderDescriptorRangeType::TEXTURE, 1, 3, nullptr}};
        case FramebufferSetKind::WriteBuffer:
            return {{RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, 1, 1, nullptr}};
        case FramebufferSetKind::WriteTexture:
            return {{RenderDescriptorRangeType::TEXTURE, 1, 0, nullptr}};
        case FramebufferSetKind::RenderTargetCopy:
        case FramebufferSetKind::TextureCopy:
            return {{RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr}};
        case FramebufferSetKind::BoxFilter:
            return {{RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr},
                    {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 2, nullptr}};
        case FramebufferSetKind::Reinterpret:
            return {{RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr},
                    {RenderDescriptorRangeType::TEXTURE, 1, 2, nullptr},
                    {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 3, nullptr}};
    }
    // Reached for a kind without a case above; the result then describes a set with no ranges.
    return {};
}

// The description borrows the vector's storage, so the ranges must stay alive and unchanged until
// the device call that reads it has returned.
vantle::RenderDescriptorSetDesc setDesc(const std::vector<RenderDescriptorRange>& ranges) {
    vantle::RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges.data();
    desc.descriptorRangesCount = static_cast<uint32_t>(ranges.size());
    return desc;
}

}  // namespace

GpuPassLibrary::GpuPassLibrary(vantle::RenderDevice& device) {
    // Indices count descriptors in the order of rangesOf, not bindings: boxFilter has bindings 1
    // and 2 but indices 0 and 1.
    indices_.changesClear = {0};
    indices_.changesInput = {0, 1, 2};
    indices_.changesOutput = {0, 1, 2};
    indices_.changesDraw = {0, 1, 2};
    indices_.writeBuffer = {0};
    indices_.writeTexture = {0};
    indices_.renderTargetCopy = {0};
    indices_.textureCopy = {0};
    indices_.boxFilter = {0, 1};
    indices_.reinterpret = {0, 1, 2};
    // The clear pass has a single set and takes no push constants, unlike the three below.
    clear_ = makePass(device, framebuffer_test_shaders::fb_test_changes_clear_comp, {FramebufferSetKind::ChangesClear},
                      false);
    // The order of the list fixes the set numbers: ChangesInput is set 0 and ChangesOutput set 1.
    compare_ = makePass(device, framebuffer_test_shaders::fb_test_changes_compare_comp,
                        {FramebufferSetKind::ChangesInput, FramebufferSetKind::ChangesOutput}, true);
    full_ = makePass(device, framebuffer_test_shaders::fb_test_changes_full_comp,
                     {FramebufferSetKind::ChangesInput, FramebufferSetKind::ChangesOutput}, true);
    writeColor_ = makePass(device, framebuffer_test_shaders::fb_test_write_color_comp,
                           {FramebufferSetKind::WriteBuffer, FramebufferSetKind::WriteTexture}, true);
}

// Members go in reverse order of declaration, so a Pass releases its pipeline before the layout
// and shader it was made from.
GpuPassLibrary::~GpuPassLibrary() = default;

GpuPassLibrary::Pass GpuPassLibrary::makePass(vantle::RenderDevice& device, std::span<const uint32_t> words,
                                              std::initializer_list<FramebufferSetKind> sets, bool constants) {
    // Owns the ranges that descs points into, so it has to last until createPipelineLayout
    // returns.
    std::vector<std::vector<RenderDescriptorRange>> ranges;
    std::vector<vantle::RenderDescriptorSetDesc> descs;
    for (FramebufferSetKind kind : sets) {
        ranges.push_back(rangesOf(kind));
    }
    for (const auto& setRanges : ranges) {
        descs.push_back(setDesc(setRanges));
    }
    const vantle::RenderPushConstantRange pushConstants{0, 0, 0, sizeof(Ulvo::FbCommonCB),
                                                        vantle::RenderShaderStageFlag::COMPUTE};
    vantle::RenderPipelineLayoutDesc layoutDesc;
    // Without constants both the pointer and the count are empty, so the layout has no push
    // constant range.
    layoutDesc.pushConstantRanges = constants ? &pushConstants : nullptr;
    layoutDesc.pushConstantRangesCount = constants ? 1 : 0;
    layoutDesc.descriptorSetDescs = descs.data();
    layoutDesc.descriptorSetDescsCount = static_cast<uint32_t>(descs.size());
    Pass made;
    // The size is in bytes although the span holds 32-bit words: 100 words give 400.
    made.shader = device.createShader(words.data(), words.size_bytes(), "main", vantle::RenderShaderFormat::SPIRV);
    made.layout = device.createPipelineLayout(layoutDesc);
    vantle::RenderComputePipelineDesc pipelineDesc;
    // The pipeline description takes raw pointers, so the shader and layout must exist first; the
    // returned Pass keeps owning them.
    pipelineDesc.pipelineLayout = made.layout.get();
    pipelineDesc.computeShader = made.shader.get();
    made.pipeline = device.createComputePipeline(pipelineDesc);
    return made;
}

Ulvo::FramebufferPass GpuPassLibrary::pass(FramebufferPassKind kind) const {
    const Pass* chosen = nullptr;
    switch (kind) {
        case FramebufferPassKind::ChangesClear:
            chosen = &clear_;
            break;
        case FramebufferPassKind::ChangesCompare:
            chosen = &compare_;
            break;
        case FramebufferPassKind::ChangesFull:
            chosen = &full_;
            break;
        case FramebufferPassKind::WriteColor:
            chosen = &writeColor_;
            break;
        default:
            return {};
    }
    // Both pointers are borrowed and stay valid as long as this library lives.
    return {chosen->pipeline.get(), chosen->layout.get()};
}

std::unique_ptr<vantle::RenderDescriptorSet> GpuPassLibrary::createSet(vantle::RenderDevice& device,
                                                                       FramebufferSetKind kind) const {
    // Kinds that no pass here uses, such as BoxFilter, still get a set, because the ranges do not
    // depend on the passes.
    const std::vector<RenderDescriptorRange> ranges = rangesOf(kind);
    return device.createDescriptorSet(setDesc(ranges));
}

}  // namespace framebuffer_tests
