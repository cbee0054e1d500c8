#pragma once
// Whether the raster shaders can blend a draw call without reading the framebuffer back: the
// console's blender mixes P x A + M x B per cycle, and the common forms that read memory colour
// (plain alpha blending, its shade-alpha variant) have a fixed-function fast path.
#include <cstdint>

namespace Ulvo {

struct BlenderFastPath {
    // 0 no fast path, 1 alpha blending by the input alpha, 2 by another alpha.
    uint32_t mode = 0;
    // False when the blender reads memory in a way no mode reproduces.
    bool usable = true;

    bool operator==(const BlenderFastPath&) const = default;
};

// The fast path for the blender fields of the other mode's low word. The cycles analysed are
// those of `cycleType` (other mode high bits 20-21: two for two-cycle, one for one-cycle, none
// for copy and fill), one fewer unless force blend (low bit 14) is set.
BlenderFastPath analyseBlender(uint32_t otherModeL, uint32_t cycleType);

}  // namespace Ulvo
