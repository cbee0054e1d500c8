#pragma once
// What the framebuffer manager answers when asked which TMEM region loaded from a framebuffer
// serves a draw call's tile (FramebufferManager::findTmemRegion).
#include <cstdint>

namespace Ulvo {

// Zero throughout when no region matched; the overlap flag can be set even then.
struct TmemRegionMatch {
    uint64_t tileId = 0;  // the framebuffer copy to sample
    uint32_t width = 0;   // the region's size, in the requested pixel size
    uint32_t height = 0;
    uint32_t line = 0;  // texels per TMEM line in the requested pixel size
    uint8_t siz = 0;    // the framebuffer's pixel size and format
    uint8_t fmt = 0;
    uint8_t reinterpret = 0;         // the tile must be made by reinterpreting the copy
    uint8_t overlapsUsedRegion = 0;  // the range touches a region loaded from a drawn part of a framebuffer

    bool found() const { return width != 0; }
};

}  // namespace Ulvo
