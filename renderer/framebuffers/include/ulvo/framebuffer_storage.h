#pragma once
// GPU framebuffers built over a pair of render targets (colour, depth, either may be absent),
// kept by the pair's key so that a pair is bound without making a framebuffer for every batch.
//
// The storage does not notice when a target is re-created or destroyed: the caller removes the
// entries of such a target (removeTarget, or clear) before the pair is used again. Entries keep
// their addresses until they are removed.
//
// No lock: a storage belongs to one thread (the display-list state's or the workload queue's).
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "ulvo/render_target.h"
#include "ulvo/render_target_manager.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// A pair of targets, hashed as its 36 raw bytes; a missing target's key is all zero.
struct RenderFramebufferKey {
    RenderTargetKey colorKey;
    RenderTargetKey depthKey;
    // Tells apart framebuffers of one pair (the interpolation index of the workload thread); 0
    // otherwise.
    uint32_t discriminator = 0;

    // XXH3-64 with seed 0 of the 36 bytes.
    uint64_t hash() const;
};
static_assert(sizeof(RenderFramebufferKey) == 36 && std::has_unique_object_representations_v<RenderFramebufferKey>);

struct RenderFramebufferEntry {
    RenderFramebufferKey key;
    RenderTarget* colorTarget = nullptr;  // not owned; null without colour
    RenderTarget* depthTarget = nullptr;  // not owned; null without depth
    // The colour texture (if any) and the depth texture (if any), depth writable.
    std::unique_ptr<vantle::RenderFramebuffer> framebuffer;
    // With a depth target only: the same attachments with the depth read-only. Declared last so
    // that it is destroyed first.
    std::unique_ptr<vantle::RenderFramebuffer> readOnlyDepthFramebuffer;
};

class RenderFramebufferStorage {
public:
    explicit RenderFramebufferStorage(vantle::RenderDevice* device);
    RenderFramebufferStorage(const RenderFramebufferStorage&) = delete;
    RenderFramebufferStorage& operator=(const RenderFramebufferStorage&) = delete;

    // The entry of the key; a new key gets its framebuffers made over the given targets. An
    // existing entry is returned unchanged, whatever targets are passed.
    RenderFramebufferEntry* get(const RenderFramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget);
    // Removes every entry whose colour or depth target is `target`.
    void removeTarget(const RenderTarget* target);
    void clear();

    size_t size() const {
        return entries_.size();
    }

private:
    vantle::RenderDevice* device_;  // not owned
    std::unordered_map<uint64_t, RenderFramebufferEntry> entries_;
};

}  // namespace Ulvo
