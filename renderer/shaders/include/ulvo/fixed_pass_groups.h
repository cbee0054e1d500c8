#pragma once
// Thread-group sizes of the fixed compute passes, and the group counts that cover a size.
#include <cstdint>

namespace Ulvo {

// Image passes (TMEM decode, framebuffer conversions) run 8 x 8 invocations per group, one per
// pixel; the vertex passes run 64 x 1, one per vertex or triangle; the vertex depth test runs
// one invocation.
constexpr uint32_t imagePassGroupSize = 8;
constexpr uint32_t vertexPassGroupSize = 64;

// Groups along one axis of an image pass that cover `pixels`.
constexpr uint32_t imagePassGroups(uint32_t pixels) {
    return (pixels + imagePassGroupSize - 1) / imagePassGroupSize;
}

// Groups of a vertex pass that cover `items` vertices or triangles.
constexpr uint32_t vertexPassGroups(uint32_t items) {
    return (items + vertexPassGroupSize - 1) / vertexPassGroupSize;
}

}  // namespace Ulvo
