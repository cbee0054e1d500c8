#pragma once
// The formats of the render targets the game's frames are drawn into, which every raster and
// fixed pipeline that draws into them is built for: colour in R16G16B16A16_UNORM at high
// precision (usesHDR), else R8G8B8A8_UNORM; depth in D32_FLOAT.
#include "vantle/render_interface.h"

namespace Ulvo {

inline vantle::RenderFormat targetColorFormat(bool usesHDR) {
    return usesHDR ? vantle::RenderFormat::R16G16B16A16_UNORM : vantle::RenderFormat::R8G8B8A8_UNORM;
}

inline vantle::RenderFormat targetDepthFormat() {
    return vantle::RenderFormat::D32_FLOAT;
}

}  // namespace Ulvo
