#pragma once
// What selects a draw call's raster shader: the two words of the colour-combiner command, the two
// words of the other-modes command and the renderer's flags for the call. Laid out as the raster
// programs' RenderParams and as each element of the DynamicRenderParams buffer: five words, no
// padding.
#include <cstdint>

namespace Ulvo {

struct ShaderDescription {
    uint32_t ccL = 0;    // colour combiner, low word
    uint32_t ccH = 0;    // colour combiner, high word
    uint32_t omL = 0;    // other modes, low word (render mode, blender, depth and coverage)
    uint32_t omH = 0;    // other modes, high word (cycle type in bits 20-21, texture settings)
    uint32_t flags = 0;  // RenderFlags: bit 1 no near clipping, 2 culling, 3 smooth shading, 29 HDR target

    // XXH3-64 (seed 0) of the 20 bytes in memory order: the key of the raster shader cache.
    // Two descriptions with the same digest share one shader.
    uint64_t hash() const;

    bool operator==(const ShaderDescription&) const = default;
};
static_assert(sizeof(ShaderDescription) == 20);

}  // namespace Ulvo
