/*
 * Rebuilds the expected log text of an upload from its arguments, so that a test can compare it
 * with the recorded calls. Both functions fill in the render structures and leave the formatting
 * to `test_support::callText`; `list` is the command list's name as logged and goes before the
 * dot.
 */
#pragma once
// The lines the recording backend logs for the uploads of replacement textures: one barrier call
// to the copy-destination layout, then one buffer-to-texture copy per mip level.
#include <string>
#include <vector>

#include "support/recording_render_objects.h"

namespace replacement_files {

// The barriers keep the order of `textures`, so callers must pass them in the order of the
// recorded call. The buffer barriers are an empty array.
inline std::string barrierLine(const std::string& list, const std::vector<vantle::RenderTexture*>& textures) {
    std::vector<vantle::RenderTextureBarrier> barriers;
    for (vantle::RenderTexture* texture : textures) {
        barriers.push_back({texture, vantle::RenderTextureLayout::COPY_DEST});
    }
    return list + "." +
           test_support::callText("barriers", vantle::RenderBarrierStage::COPY,
                                  test_support::arrayOf<vantle::RenderBufferBarrier>(nullptr, 0),
                                  test_support::arrayOf(barriers.data(), static_cast<uint32_t>(barriers.size())));
}

inline std::string copyLine(const std::string& list, const vantle::RenderTexture* texture, uint32_t mip,
                            const vantle::RenderBuffer* buffer, const vantle::RenderTextureCopyFootprint& footprint) {
    vantle::RenderTextureCopyLocation destination;
    destination.texture = texture;
    destination.type = vantle::RenderTextureCopyType::SUBRESOURCE;
    // The level varies with `mip`; the second index stays 0.
    destination.subresource = {mip, 0};
    vantle::RenderTextureCopyLocation source;
    source.buffer = buffer;
    source.type = vantle::RenderTextureCopyType::PLACED_FOOTPRINT;
    source.placedFootprint = footprint;
    return list + "." +
           test_support::callText("copyTextureRegion", destination, source, 0u, 0u, 0u, test_support::Raw{"null"});
}

}  // namespace replacement_files
