#pragma once
// The ten fixed samplers of one filter: every pair of wrap, mirror and clamp addressing for U
// and V (the first word names U), and border addressing on both. The fixed descriptor sets
// take their immutable samplers from two such sets, one nearest and one linear, but for the
// linear sets of the video-interface output (createVideoInterfaceSampler below).
#include <memory>

#include "vantle/render_interface.h"

namespace Ulvo {

struct SamplerSet {
    std::unique_ptr<vantle::RenderSampler> wrapWrap;
    std::unique_ptr<vantle::RenderSampler> wrapMirror;
    std::unique_ptr<vantle::RenderSampler> wrapClamp;
    std::unique_ptr<vantle::RenderSampler> mirrorWrap;
    std::unique_ptr<vantle::RenderSampler> mirrorMirror;
    std::unique_ptr<vantle::RenderSampler> mirrorClamp;
    std::unique_ptr<vantle::RenderSampler> clampWrap;
    std::unique_ptr<vantle::RenderSampler> clampMirror;
    std::unique_ptr<vantle::RenderSampler> clampClamp;
    std::unique_ptr<vantle::RenderSampler> borderBorder;

    // Creates the ten samplers with `filter` for minification and magnification, replacing
    // (and destroying) the previous ones. Every sampler: linear mipmaps, W clamped, LOD bias
    // -0.25, anisotropy up to 16 when enabled, no comparison, opaque black border, LOD 0 up to
    // the largest float, visible to all stages.
    void setup(vantle::RenderDevice& device, vantle::RenderFilter filter, bool anisotropyEnabled);
};

// The video-interface output's linear sampler: as linear borderBorder, without anisotropy. The
// output pass samples a picture aligned with the screen at coordinates it snaps to texel centres;
// anisotropic filtering would take its footprint from the jumps of that coordinate between the
// pixels of a quad and blur whole texels into their neighbours.
std::unique_ptr<vantle::RenderSampler> createVideoInterfaceSampler(vantle::RenderDevice& device);

}  // namespace Ulvo
