#pragma once
// The owner of the render targets, which finds them by the console framebuffer they stand for.
//
// Targets are kept by the 64-bit digest of their key alone (two keys with one digest share a
// target) and live from their first get until destroyAll or the manager's end. Overrides
// redirect a key to another target for a while (the workload thread draws a displayed
// framebuffer into an interpolation target that way); a get that skips overrides still finds
// the managed target.
//
// Threads: one manager serves the workload thread, which inserts targets, and the present
// thread, which looks them up; a mutex of the manager's own guards both maps, so a lookup never
// meets an insert half done. What may be done with the returned targets is the callers' protocol
// (the shared resources' target and candidate mutexes): destroyAll frees every target.
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "ulvo/render_target.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// A console framebuffer or depth buffer, hashed as its 16 raw bytes.
struct RenderTargetKey {
    uint32_t address = 0;  // console address
    uint32_t width = 0;    // in console pixels
    uint32_t siz = 0;      // console pixel size code
    uint32_t usage = 0;    // RenderTarget::usageColor or usageDepth

    RenderTargetKey() = default;
    RenderTargetKey(uint32_t address, uint32_t width, uint32_t siz, uint32_t usage)
        : address(address), width(width), siz(siz), usage(usage) {}

    // XXH3-64 with seed 0 of the 16 bytes.
    uint64_t hash() const;
    // No width or no usage.
    bool isEmpty() const {
        return width == 0 || usage == 0;
    }
};
static_assert(sizeof(RenderTargetKey) == 16 && std::has_unique_object_representations_v<RenderTargetKey>);

class RenderTargetManager {
public:
    RenderTargetManager() = default;
    RenderTargetManager(const RenderTargetManager&) = delete;
    RenderTargetManager& operator=(const RenderTargetManager&) = delete;

    // The override of the key unless skipOverride, else its target; a key never seen gets a new
    // empty target with the manager's multisampling and colour precision, for the caller to
    // size with RenderTarget::resize.
    RenderTarget* get(const RenderTargetKey& key, bool skipOverride);
    // Redirects the key to `target` (not owned) until removeOverride.
    void setOverride(const RenderTargetKey& key, RenderTarget* target);
    // Does nothing when the key has no override.
    void removeOverride(const RenderTargetKey& key);
    // Destroys every target; the overrides stay as they are.
    void destroyAll();
    // Stored for the targets made from now on; existing targets keep what they were made with.
    void setMultisampling(const vantle::RenderMultisampling& multisampling);
    void setUsesHDR(bool usesHDR);

    vantle::RenderMultisampling multisampling() const;
    bool usesHDR() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>> targets_;
    std::unordered_map<uint64_t, RenderTarget*> overrides_;
    vantle::RenderMultisampling multisampling_;  // one sample, no positions
    bool usesHDR_ = false;
};

}  // namespace Ulvo
