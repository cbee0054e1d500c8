/*
 * Caches framebuffers per combination of targets, under the hash of a key the caller fills in. The
 * first get for a key creates the framebuffers and later ones return the stored entry, until
 * removeTarget or clear drops it.
 */
#include "ulvo/framebuffer_storage.h"

#include <xxhash.h>

namespace Ulvo {

namespace {

std::unique_ptr<vantle::RenderFramebuffer> createPairFramebuffer(vantle::RenderDevice& device,
                                                                 const RenderTarget* colorTarget,
                                                                 const RenderTarget* depthTarget, bool readOnlyDepth) {
    const vantle::RenderTexture* colour = colorTarget != nullptr ? colorTarget->texture.get() : nullptr;
    vantle::RenderFramebufferDesc desc;
    // The attachment array is the local pointer itself, so the descriptor is usable only until
    // this function returns.
    desc.colorAttachments = colour != nullptr ? &colour : nullptr;
    desc.colorAttachmentsCount = colour != nullptr ? 1 : 0;
    desc.depthAttachment = depthTarget != nullptr ? depthTarget->texture.get() : nullptr;
    desc.depthAttachmentReadOnly = readOnlyDepth;
    return device.createFramebuffer(desc);
}

}  // namespace

// Hashes the object's raw bytes, so padding, if there is any, counts as much as the fields.
uint64_t RenderFramebufferKey::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

RenderFramebufferStorage::RenderFramebufferStorage(vantle::RenderDevice* device) : device_(device) {}

RenderFramebufferEntry* RenderFramebufferStorage::get(const RenderFramebufferKey& key, RenderTarget* colorTarget,
                                                      RenderTarget* depthTarget) {
    // On a hit the target arguments are ignored; the entry keeps those of its first call.
    auto [found, inserted] = entries_.try_emplace(key.hash());
    RenderFramebufferEntry& entry = found->second;
    if (inserted) {
        entry.key = key;
        entry.colorTarget = colorTarget;
        entry.depthTarget = depthTarget;
        entry.framebuffer = createPairFramebuffer(*device_, colorTarget, depthTarget, false);
        if (depthTarget != nullptr) {
            entry.readOnlyDepthFramebuffer = createPairFramebuffer(*device_, colorTarget, depthTarget, true);
        }
    }
    return &entry;
}

// Targets are compared by address. A null target would match the entries that lack a colour or a
// depth target.
void RenderFramebufferStorage::removeTarget(const RenderTarget* target) {
    std::erase_if(entries_, [target](const auto& item) {
        return item.second.colorTarget == target || item.second.depthTarget == target;
    });
}

void RenderFramebufferStorage::clear() {
    entries_.clear();
}

}  // namespace Ulvo
