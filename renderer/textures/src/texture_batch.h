#pragma once
// What one pass of the texture thread works on, from taking its queues to publishing.
#include <cstdint>
#include <memory>
#include <vector>

#include "ulvo/texture_cache.h"

namespace Ulvo {

// A replacement to attach to the slot of a texture hash when the batch is published.
struct ReplacementAssignment {
    uint64_t textureHash = 0;
    Texture* texture = nullptr;
    ReplacementShift shift = ReplacementShift::None;
    // An evictable texture the slot acquires (not a preloaded one, not a low-mip placeholder).
    bool managed = false;
};

struct TextureCache::Batch {
    std::vector<TextureUpload> uploads;
    // The queued matches, then those released by stream results, then those of the uploads.
    std::vector<ResolvedReplacement> matches;
    std::vector<StreamResult> streamResults;
    // Recorded last on the direct list: decoded textures, stream results, synchronously loaded
    // replacements and low-mip placeholders used for the first time, to the shader-read layout.
    std::vector<vantle::RenderTextureBarrier> finalBarriers;
    std::vector<ReplacementAssignment> assignments;
};

}  // namespace Ulvo
