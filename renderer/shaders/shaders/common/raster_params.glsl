// What every raster program shares: the description of one draw (RenderParams, the layout of
// Ulvo::ShaderDescription: five words, 20 bytes) and the raster layout's push constants
// (RasterParams, 32 bytes, vertex and pixel stages).
struct RenderParams {
    uint ccL;    // colour combiner, low word
    uint ccH;    // colour combiner, high word
    uint omL;    // other modes, low word
    uint omH;    // other modes, high word
    uint flags;  // RenderFlags
};

// RenderFlags bit 3: smooth shading; the flat colour is the smooth one.
const uint RENDER_FLAG_SMOOTH_SHADE = 0x8u;

// A rectangle's console pixels on the target: the target pixels one covers along x and y, and
// the width of the viewport that screenScale and screenOffset place the draw in (its height is
// the target's); 0 for other draws.
layout(push_constant) uniform RasterParams {
    uint renderIndex;  // the draw's element of DynamicRenderParams
    float consolePixelWidth;
    float consolePixelHeight;
    float viewportWidth;
    vec2 screenScale;
    vec2 screenOffset;
} rasterParams;
