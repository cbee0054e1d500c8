/*
 * Keeps pairs of textures, one for pixel values and one for change flags, and hands them out by
 * type and rounded size. An entry is created when no free one fits, then stays in the pool;
 * release and reset only mark it free, so a later use call gets the same textures and descriptor
 * sets back. Callers can hold on to the id instead of the pointer and look the entry up again with
 * get.
 */
#include "ulvo/framebuffer_change_pool.h"

namespace Ulvo {

namespace {

using vantle::RenderFormat;
using vantle::RenderTextureLayout;

// Sizes are pooled in steps of 32 pixels; 0 stays 0.
uint32_t roundUpTo32(uint32_t value) {
    // The unsigned wrap is intended. 33 gives 32 + 32 = 64, and 32 gives 0 + 32 = 32; for 0 the
    // subtraction wraps, the mask leaves 0xFFFFFFE0 and adding 32 wraps back to 0.
    return ((value - 1) & ~31u) + 32;
}

// The colour format of colour render targets, which change textures are drawn into.
RenderFormat colorTargetFormat(bool highPrecision) {
    return highPrecision ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
}

vantle::RenderTextureDesc changeTextureDesc(uint32_t width, uint32_t height, RenderFormat format) {
    vantle::RenderTextureDesc desc = vantle::RenderTextureDesc::Texture2D(
        width, height, format, vantle::RenderTextureFlag::STORAGE | vantle::RenderTextureFlag::UNORDERED_ACCESS);
    return desc;
}

}  // namespace

FramebufferChanges* FramebufferChangePool::use(vantle::RenderDevice& device, uint32_t type, uint32_t width,
                                               uint32_t height, bool highPrecision,
                                               const FramebufferPassLibrary& library) {
    const uint32_t roundedWidth = roundUpTo32(width);
    const uint32_t roundedHeight = roundUpTo32(height);
    // A size of 0, or one so large that rounding wraps, gets no entry; callers have to handle
    // null.
    if (roundedWidth == 0 || roundedHeight == 0) {
        return nullptr;
    }
    for (auto& [id, entry] : entries_) {
        // The sizes must be equal after rounding, so 320 x 230 and 310 x 240 share entries of 320
        // x 256, while a larger free entry is not taken.
        if (!entry.inUse && entry.type == type && entry.width == roundedWidth && entry.height == roundedHeight) {
            entry.inUse = true;
            return &entry;
        }
    }
    // Ids come from a counter that is not rewound by reset, so an id keeps naming the same entry.
    const uint64_t id = nextId_++;
    FramebufferChanges& entry = entries_[id];
    entry.id = id;
    entry.type = type;
    entry.width = roundedWidth;
    entry.height = roundedHeight;
    entry.inUse = true;
    createResources(device, entry, highPrecision, library);
    return &entry;
}

void FramebufferChangePool::createResources(vantle::RenderDevice& device, FramebufferChanges& entry, bool highPrecision,
                                            const FramebufferPassLibrary& library) {
    // Type 1 is depth and needs one float per pixel; other types get the colour target's format.
    const RenderFormat valueFormat = entry.type == 1 ? RenderFormat::R32_FLOAT : colorTargetFormat(highPrecision);
    entry.changeTexture = device.createTexture(changeTextureDesc(entry.width, entry.height, valueFormat));
    entry.booleanTexture = device.createTexture(changeTextureDesc(entry.width, entry.height, RenderFormat::R8_UINT));

    const FramebufferSetIndices& indices = library.setIndices();
    vantle::RenderTexture* values = entry.changeTexture.get();
    vantle::RenderTexture* flags = entry.booleanTexture.get();
    // The value texture serves the colour and the depth slot alike; the pass picks one by format.
    entry.drawSet = library.createSet(device, FramebufferSetKind::ChangesDraw);
    // Both sets refer to the same two textures but in different layouts: SHADER_READ for drawing
    // the changes, GENERAL for the pass that writes them. The textures have to be moved to the
    // matching layout before each use.
    entry.drawSet->setTexture(indices.changesDraw.gColor, values, RenderTextureLayout::SHADER_READ, nullptr);
    entry.drawSet->setTexture(indices.changesDraw.gDepth, values, RenderTextureLayout::SHADER_READ, nullptr);
    entry.drawSet->setTexture(indices.changesDraw.gBoolean, flags, RenderTextureLayout::SHADER_READ, nullptr);
    entry.outputSet = library.createSet(device, FramebufferSetKind::ChangesOutput);
    entry.outputSet->setTexture(indices.changesOutput.gOutputChangeColor, values, RenderTextureLayout::GENERAL,
                                nullptr);
    entry.outputSet->setTexture(indices.changesOutput.gOutputChangeDepth, values, RenderTextureLayout::GENERAL,
                                nullptr);
    entry.outputSet->setTexture(indices.changesOutput.gOutputChangeBoolean, flags, RenderTextureLayout::GENERAL,
                                nullptr);
}

FramebufferChanges* FramebufferChangePool::get(uint64_t id) {
    auto found = entries_.find(id);
    // A released entry is still found, as inUse is not looked at here.
    return found != entries_.end() ? &found->second : nullptr;
}

void FramebufferChangePool::release(uint64_t id) {
    // An unknown id is ignored.
    if (FramebufferChanges* entry = get(id)) {
        entry->inUse = false;
    }
}

void FramebufferChangePool::reset() {
    // Frees entries without destroying textures, so ids still held from before may soon name
    // entries with other contents.
    for (auto& [id, entry] : entries_) {
        entry.inUse = false;
    }
}

}  // namespace Ulvo
