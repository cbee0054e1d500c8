/*
 * Connects the framebuffer pass and descriptor set kinds to the records of a ShaderLibrary and to
 * the descriptor set classes. The constructor reads the binding indices once from sets built
 * without a device, and pass() looks up a record to hand out its pipeline and layout as plain
 * pointers. createSet() makes a real set on a device and gives up the wrapper class around it, so
 * the indices gathered at construction are what still tells a caller where each resource goes.
 */
#include "ulvo/shader_library_passes.h"

#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/image_pass_descriptor_sets.h"

namespace Ulvo {

namespace {

// The class of a set kind, made on the device or, without one, only described.
std::unique_ptr<vantle::RenderDescriptorSetBase> makeSet(FramebufferSetKind kind, vantle::RenderDevice* device) {
    switch (kind) {
        case FramebufferSetKind::ChangesClear:
            return std::make_unique<FbChangesClearDescriptorSet>(device);
        case FramebufferSetKind::ChangesInput:
            return std::make_unique<FbChangesInputDescriptorSet>(device);
        case FramebufferSetKind::ChangesOutput:
            return std::make_unique<FbChangesOutputDescriptorSet>(device);
        case FramebufferSetKind::ChangesDraw:
            return std::make_unique<FbChangesDrawDescriptorSet>(device);
        case FramebufferSetKind::WriteBuffer:
            return std::make_unique<FbWriteBufferDescriptorSet>(device);
        case FramebufferSetKind::WriteTexture:
            return std::make_unique<FbWriteTextureDescriptorSet>(device);
        case FramebufferSetKind::RenderTargetCopy:
            return std::make_unique<RenderTargetCopyDescriptorSet>(device);
        case FramebufferSetKind::TextureCopy:
            return std::make_unique<TextureCopyDescriptorSet>(device);
        case FramebufferSetKind::BoxFilter:
            return std::make_unique<BoxFilterDescriptorSet>(device);
        case FramebufferSetKind::Reinterpret:
            return std::make_unique<FbReinterpretDescriptorSet>(device);
    }
    // Reached only by a value outside the listed kinds; createSet() turns it into a null set.
    return nullptr;
}

// Builds one set of each kind with no device, just to read the index members that its constructor
// fills in. The braces below assign by position, so their order must match the members of each
// index struct: swapping two entries, such as the colour and TLUT inputs of reinterpret, would
// still compile and bind the wrong resource.
FramebufferSetIndices describedIndices() {
    const FbChangesClearDescriptorSet clear;
    const FbChangesInputDescriptorSet input;
    const FbChangesOutputDescriptorSet output;
    const FbChangesDrawDescriptorSet draw;
    const FbWriteBufferDescriptorSet writeBuffer;
    const FbWriteTextureDescriptorSet writeTexture;
    const RenderTargetCopyDescriptorSet renderTargetCopy;
    const TextureCopyDescriptorSet textureCopy;
    const BoxFilterDescriptorSet boxFilter;
    const FbReinterpretDescriptorSet reinterpret;
    FramebufferSetIndices indices{};
    indices.changesClear = {clear.gOutputCount};
    indices.changesInput = {input.gNewInput, input.gCurInput, input.gOutputCount};
    indices.changesOutput = {output.gOutputChangeColor, output.gOutputChangeDepth, output.gOutputChangeBoolean};
    indices.changesDraw = {draw.gColor, draw.gDepth, draw.gBoolean};
    indices.writeBuffer = {writeBuffer.gOutput};
    indices.writeTexture = {writeTexture.gInput};
    indices.renderTargetCopy = {renderTargetCopy.gInput};
    indices.textureCopy = {textureCopy.gInput};
    indices.boxFilter = {boxFilter.gInput, boxFilter.gOutput};
    indices.reinterpret = {reinterpret.gInputColor, reinterpret.gInputTLUT, reinterpret.gOutput};
    return indices;
}

// The result points into the library itself, so it is valid only as long as that library is. With
// no default label, compilers that check enum switches can report a newly added kind that has no
// case here.
const ShaderRecord* recordOf(const ShaderLibrary& library, FramebufferPassKind kind) {
    switch (kind) {
        case FramebufferPassKind::ChangesClear:
            return &library.fbChangesClear;
        case FramebufferPassKind::ChangesCompare:
            return &library.fbChangesCompare;
        case FramebufferPassKind::ChangesFull:
            return &library.fbChangesFull;
        case FramebufferPassKind::WriteColor:
            return &library.fbWriteColor;
        case FramebufferPassKind::WriteDepth:
            return &library.fbWriteDepth;
        case FramebufferPassKind::WriteDepthMS:
            return &library.fbWriteDepthMS;
        case FramebufferPassKind::ChangesDrawColor:
            return &library.fbChangesDrawColor;
        case FramebufferPassKind::ChangesDrawDepth:
            return &library.fbChangesDrawDepth;
        case FramebufferPassKind::CopyDepthToColor:
            return &library.rtCopyDepthToColor;
        case FramebufferPassKind::CopyDepthToColorMS:
            return &library.rtCopyDepthToColorMS;
        case FramebufferPassKind::CopyColorToDepth:
            return &library.rtCopyColorToDepth;
        case FramebufferPassKind::CopyColorToDepthMS:
            return &library.rtCopyColorToDepthMS;
        case FramebufferPassKind::TextureCopy:
            return &library.textureCopy;
        case FramebufferPassKind::TextureCopyMS:
            return &library.textureCopyMS;
        case FramebufferPassKind::BoxFilter:
            return &library.boxFilter;
        case FramebufferPassKind::Reinterpret:
            return &library.fbReinterpret;
    }
    return nullptr;
}

}  // namespace

// The indices depend on the set classes alone, not on the library or a device, so working them out
// once is enough for all later calls.
ShaderLibraryPasses::ShaderLibraryPasses(const ShaderLibrary& library)
    : library_(library), indices_(describedIndices()) {}

// An unlisted kind gives an empty pass rather than a failure, so callers can test the result.
FramebufferPass ShaderLibraryPasses::pass(FramebufferPassKind kind) const {
    const ShaderRecord* record = recordOf(library_, kind);
    if (record == nullptr) {
        return {};
    }
    // Both pointers are borrowed: the record keeps ownership, and the pass must not outlive it.
    return {record->pipeline.get(), record->pipelineLayout.get()};
}

// Every call makes a new set that belongs to the caller; nothing is cached here.
std::unique_ptr<vantle::RenderDescriptorSet> ShaderLibraryPasses::createSet(vantle::RenderDevice& device,
                                                                            FramebufferSetKind kind) const {
    std::unique_ptr<vantle::RenderDescriptorSetBase> set = makeSet(kind, &device);
    // The wrapper is destroyed on return, so the inner set has to be moved out of it first.
    return set != nullptr ? std::move(set->descriptorSet) : nullptr;
}

}  // namespace Ulvo
