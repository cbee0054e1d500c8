#pragma once
// TMEM ranges whose contents came from a framebuffer, as the framebuffer manager remembers them,
// and what a lookup of a tile's range among them finds.
//
// TMEM addresses and sizes are in 64-bit words: 512 in all, the lower 256 for texels and the upper
// 256 for palettes or the second half of 32-bit RGBA texels. A load of 32-bit RGBA texels (siz 3,
// fmt 0) is split: half its words go to the lower half and half to the upper half at the same
// offset + 256; such loads wrap with the mask 255, all others with 511.
#include <cstdint>

#include "ulvo/framebuffer_operation.h"

namespace Ulvo {

struct TmemRegion {
    uint32_t start = 0;  // first TMEM word
    uint32_t end = 0;    // one past the last TMEM word
    // Which framebuffer pixels the words hold; all zero (invalid) once the region has been cut.
    FramebufferLoadRegion loadRegion;
    uint64_t tileId = 0;  // the tile copy that receives those pixels
    // The load intersected the drawn part of the framebuffer; cleared by clearTmemRegionUse.
    bool inUse = false;
};

struct TmemRegionMatch {
    uint64_t tileId = 0;  // the tile copy to sample; 0 when nothing matched
    uint32_t width = 0;   // region width in the requested pixel size
    uint32_t height = 0;
    uint32_t line = 0;  // line in the requested pixel size
    uint8_t siz = 0;    // pixel size and format of the framebuffer
    uint8_t fmt = 0;
    bool reinterpret = false;         // the tile must be made by a reinterpretation
    bool overlapsUsedRegion = false;  // the requested range touches a region marked in use
};

}  // namespace Ulvo
