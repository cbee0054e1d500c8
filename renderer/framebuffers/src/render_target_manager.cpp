/*
 * Creates render targets on first request and hands out the same one for the same key afterwards,
 * unless an override redirects the key. One mutex guards both maps and the creation settings, and
 * both maps are indexed by the key's hash alone.
 */
#include "ulvo/render_target_manager.h"

#include <xxhash.h>

namespace Ulvo {

// Hashes the raw bytes, so any padding in a key has to be set consistently.
uint64_t RenderTargetKey::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

RenderTarget* RenderTargetManager::get(const RenderTargetKey& key, bool skipOverride) {
    const uint64_t digest = key.hash();
    std::lock_guard lock(mutex_);
    if (!skipOverride) {
        auto overridden = overrides_.find(digest);
        if (overridden != overrides_.end()) {
            return overridden->second;
        }
    }
    // Indexing inserts a null entry for a new key. Current settings apply to new targets only.
    std::unique_ptr<RenderTarget>& target = targets_[digest];
    if (target == nullptr) {
        target = std::make_unique<RenderTarget>(key.address, key.usage, multisampling_, usesHDR_);
    }
    return target.get();
}

// The pointer is not owned and must outlive the override.
void RenderTargetManager::setOverride(const RenderTargetKey& key, RenderTarget* target) {
    const uint64_t digest = key.hash();
    std::lock_guard lock(mutex_);
    overrides_[digest] = target;
}

void RenderTargetManager::removeOverride(const RenderTargetKey& key) {
    const uint64_t digest = key.hash();
    std::lock_guard lock(mutex_);
    overrides_.erase(digest);
}

// Ends the life of targets returned by get; overrides_ is untouched.
void RenderTargetManager::destroyAll() {
    std::lock_guard lock(mutex_);
    targets_.clear();
}

void RenderTargetManager::setMultisampling(const vantle::RenderMultisampling& multisampling) {
    std::lock_guard lock(mutex_);
    multisampling_ = multisampling;
}

void RenderTargetManager::setUsesHDR(bool usesHDR) {
    std::lock_guard lock(mutex_);
    usesHDR_ = usesHDR;
}

vantle::RenderMultisampling RenderTargetManager::multisampling() const {
    std::lock_guard lock(mutex_);
    return multisampling_;
}

bool RenderTargetManager::usesHDR() const {
    std::lock_guard lock(mutex_);
    return usesHDR_;
}

}  // namespace Ulvo
