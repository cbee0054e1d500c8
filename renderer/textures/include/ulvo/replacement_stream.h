#pragma once
// The records through which replacement textures are streamed: a request that the texture
// thread or the pack loader hands to the "Ulvo Stream" workers, and the texture a worker hands
// back to the texture thread.
#include <cstdint>
#include <memory>
#include <string>

#include "ulvo/texture.h"

namespace Ulvo {

// One file to load from a pack.
struct StreamRequest {
    uint32_t packIndex = 0;
    std::string relativePath;  // UTF-8 with '/', as the pack's file system loads it
    // Asked for by pack loading (the texture stays resident) rather than by a texture in use.
    bool preload = false;
};

// One replacement texture a stream worker has loaded and uploaded; its GPU copy has completed.
struct StreamResult {
    std::unique_ptr<Texture> texture;
    uint32_t packIndex = 0;
    std::string relativePath;
    bool preload = false;
};

}  // namespace Ulvo
