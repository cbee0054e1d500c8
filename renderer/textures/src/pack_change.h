#pragma once
// The batch gate of the texture cache, for the operations that change what the texture thread
// reads without the texture-map mutex (pack loading, clearing and editing).
#include "ulvo/texture_cache.h"

namespace Ulvo {

// Holds the texture thread between two batches for as long as it lives: waits for the batch in
// progress to end, and lets the thread go on when destroyed.
class TextureCache::PackChange {
public:
    explicit PackChange(TextureCache& cache) : cache_(cache) {
        std::unique_lock lock(cache_.uploadMutex);
        cache_.packChangesPending_++;
        cache_.drainedCondition.wait(lock, [this] {
            return !cache_.batchInProgress_;
        });
    }
    PackChange(const PackChange&) = delete;
    PackChange& operator=(const PackChange&) = delete;
    ~PackChange() {
        {
            std::lock_guard lock(cache_.uploadMutex);
            cache_.packChangesPending_--;
        }
        cache_.workCondition.notify_all();
    }

private:
    TextureCache& cache_;
};

}  // namespace Ulvo
