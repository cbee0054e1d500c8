/*
 * Computes on the CPU what one fragment of a raster draw yields: its colour, alpha, depth and
 * blend weight, and from those the final target pixel. rasterPixel is the outermost call; it runs
 * rasterOutput and hands the result to blendIntoTarget. Inside rasterOutput a fragment passes
 * through the sampling coordinate, the choice of tiles by texture rate, texel fetch and filtering,
 * the colour combiner, the coverage and alpha tests and the blender, in that order, since later
 * steps use what earlier ones computed. Texels and combiner values are integers in 8-bit units,
 * while the blender works in floats. No state is kept between calls: the draw and the fragment are
 * passed in as constants.
 */
#include "support/raster_pixel_model.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "ulvo/combiner.h"

namespace test_support {

namespace {

using Channels = std::array<int32_t, 4>;

// These masks belong to three different words. Those without a note test the draw's params.flags,
// the three marked as other mode H test omH, and gpuTileFromFramebuffer tests the flags of a
// GPUTile.
constexpr uint32_t smoothShadeFlag = 0x8;
constexpr uint32_t hardwareFilterFlag = 0x10;
constexpr uint32_t lodTilesDifferFlag = 0x80;
constexpr uint32_t rawTmemFlag = 0x100;
constexpr uint32_t texel0Flag = 0x20000;
constexpr uint32_t texel1Flag = 0x40000;
constexpr uint32_t upscaleFlag = 1u << 27;
constexpr uint32_t scaleLodFlag = 1u << 28;
constexpr uint32_t textureLodBit = 0x10000;  // other mode H
constexpr uint32_t sharpenBit = 0x20000;     // other mode H
constexpr uint32_t detailBit = 0x40000;      // other mode H
constexpr uint32_t gpuTileFromFramebuffer = 0x4;
constexpr int32_t yuvFormat = 1;
// One is 256, not 255, so that multiplying by it is exact after the combiner's shift: (255 * 256 +
// 128) >> 8 is 255, while a multiplier of 255 gives (255 * 255 + 128) >> 8 = 254.
constexpr int32_t one = 256;
constexpr Channels missingTexel{0, 0, 0, 0};
constexpr float coordinateMargin = 1.0f / 64.0f;  // in 1/32 texel: half of 1/1024 texel
// Added before a floor, so that a pixel centre computed a hair short of a console pixel's edge
// still counts as lying in that console pixel.
constexpr float gridMargin = 1.0f / 64.0f;        // console pixels

int32_t eightBits(float value) {
    return static_cast<int32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

Channels eightBits(const Color& color) {
    return {eightBits(color[0]), eightBits(color[1]), eightBits(color[2]), eightBits(color[3])};
}

// Channel 0 is the lowest byte and channel 3 the highest; pack uses the same order.
Channels unpack(uint32_t pixel) {
    return {int32_t(pixel & 0xFF), int32_t((pixel >> 8) & 0xFF), int32_t((pixel >> 16) & 0xFF), int32_t(pixel >> 24)};
}

// Nothing is masked here, so each channel must already lie in 0..255; a negative or larger one
// would spill into its neighbours' bits.
uint32_t pack(const Channels& c) {
    return uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16) | (uint32_t(c[3]) << 24);
}

// The same permuted congruential mixing as the programs' noise.
std::array<uint32_t, 3> mixWords(std::array<uint32_t, 3> v) {
    // Unsigned arithmetic wraps modulo 2^32, and the mixing depends on that wrapping.
    for (uint32_t& word : v) {
        word = word * 1664525u + 1013904223u;
    }
    // Each line reads the words the lines before it have just changed, so reordering them gives
    // other noise.
    auto step = [&v] {
        v[0] += v[1] * v[2];
        v[1] += v[2] * v[0];
        v[2] += v[0] * v[1];
    };
    step();
    // Carries run only upwards in sums and products, so the high bits would have no influence on
    // the low ones without this fold between the two steps.
    for (uint32_t& word : v) {
        word ^= word >> 16;
    }
    step();
    return v;
}

// One tile as a draw samples it.
struct TileSampling {
    Ulvo::RDPTile tile;
    // Index into both draw.textures and draw.tmem; rawTmem decides which of the two is read.
    uint32_t slot = 0;
    uint32_t cms = 0;
    uint32_t cmt = 0;
    bool rawTmem = false;
    // The two table bits of other mode H left in place (mask 0xC000), not shifted down.
    uint32_t tlut = 0;
    float ulScale[2] = {1.0f, 1.0f};
    float tcScale[2] = {1.0f, 1.0f};
    int32_t texelShift[2] = {0, 0};
    // The defaults change nothing: a mask of -1 keeps all bits, a shift of 0 moves nothing and
    // scales of 1 leave the position as it is.
    int32_t texelMask[2] = {-1, -1};
    Ulvo::float3 dimensions;
};

// Clamp to the tile's clamp range, mirror every other repetition of the mask, wrap to it.
int32_t addressAxis(int32_t coordinate, uint32_t mode, int32_t mask, float ul, float lr) {
    // Mode bit 1 asks for clamping and bit 0 for mirroring. A mask of 0 means no repetition, so
    // such an axis is clamped whatever its mode. Clamping comes first, so the wrap below works on
    // a coordinate already held to the tile.
    if ((mode & 2) != 0 || mask == 0) {
        // The corners are in quarter texels: 0 and 124 give 124 >> 2 = 31, the last texel of a
        // 32-texel tile. Corners in the wrong order give 0 instead of a negative limit, which
        // std::clamp does not allow.
        const int32_t clampMax = std::max(int32_t(lr) - int32_t(ul), 0) >> 2;
        coordinate = std::clamp(coordinate, 0, clampMax);
    }
    if (mask != 0) {
        // The mask is the repeat length, a power of two, and not a bit mask. Its own bit in the
        // coordinate tells odd repetitions from even ones. With a mask of 32, coordinate 35 is in
        // the second repetition: ~35 is -36, and -36 & 31 is 28, so 32, 33, 34, 35 read 31, 30,
        // 29, 28.
        if ((mode & 1) != 0 && (coordinate & mask) != 0) {
            coordinate = ~coordinate;
        }
        coordinate &= mask - 1;
    }
    return coordinate;
}

// Texel (x, y) of the slot's texture held to the tile's recorded dimensions (1..16384).
Channels textureTexel(const RasterDraw& draw, uint32_t slot, const Ulvo::float3& dimensions, int32_t x, int32_t y) {
    // The clamp precedes the conversion, so a dimension of 0 counts as 1 and the upper limit of
    // the clamps below stays at 0 or more.
    const int32_t width = int32_t(std::clamp(dimensions.x, 1.0f, 16384.0f));
    const int32_t height = int32_t(std::clamp(dimensions.y, 1.0f, 16384.0f));
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // The slot is tested first because the other two conditions index with it. x and y are no
    // longer negative here, so the unsigned comparisons hold.
    if (slot >= draw.textures.size() || uint32_t(x) >= draw.textures[slot].width ||
        uint32_t(y) >= draw.textures[slot].height) {
        return missingTexel;  // past what the test made: the GPU reads nothing defined there
    }
    const RasterTexture& texture = draw.textures[slot];
    // Rows are stored top to bottom without padding; the widening to size_t comes before the
    // multiplication so that the product cannot overflow an int.
    return unpack(texture.pixels[size_t(y) * texture.width + size_t(x)]);
}

// Wrap and clamp modes are not passed on, because fetchTexel has already applied them to the
// coordinates it gives the decoder.
Ulvo::TextureDecodeCB decodeConstants(const TileSampling& ts) {
    Ulvo::TextureDecodeCB constants;
    constants.fmt = uint32_t(ts.tile.fmt);
    constants.siz = uint32_t(ts.tile.siz);
    constants.address = uint32_t(ts.tile.address);
    constants.stride = uint32_t(ts.tile.stride);
    constants.tlut = ts.tlut;
    constants.palette = uint32_t(ts.tile.palette);
    return constants;
}

// Addressing comes first on both routes, so raw texture memory and decoded textures wrap, mirror
// and clamp alike. Callers may pass coordinates outside the tile, negative ones included.
Channels fetchTexel(const RasterDraw& draw, const TileSampling& ts, int32_t x, int32_t y) {
    const int32_t ax = addressAxis(x, ts.cms, ts.tile.masks, ts.tile.uls, ts.tile.lrs);
    const int32_t ay = addressAxis(y, ts.cmt, ts.tile.maskt, ts.tile.ult, ts.tile.lrt);
    if (ts.rawTmem) {
        // A slot past the draw's texture memories is decoded from zeroed memory instead of being
        // indexed.
        const Tmem empty{};
        const Tmem& tmem = ts.slot < draw.tmem.size() ? draw.tmem[ts.slot] : empty;
        return eightBits(decodeTmemTexel(tmem, decodeConstants(ts), uint32_t(ax), uint32_t(ay)));
    }
    // The texture's texel: the addressed one kept by the tile's texel mask and moved by its
    // shift, scaled to the texture, with the upper-left corner scaled by ulScale instead of
    // tcScale (the two are equal but for some framebuffer copies).
    int32_t position[2] = {ax, ay};
    // Tile corners are in quarter texels, hence the division to whole texels.
    const float ul[2] = {ts.tile.uls / 4.0f, ts.tile.ult / 4.0f};
    int32_t scaled[2] = {};
    for (int axis = 0; axis < 2; axis++) {
        const int32_t kept = (position[axis] & ts.texelMask[axis]) + ts.texelShift[axis];
        // The half texel aims at the texel's centre before scaling. With both scales at 2, kept
        // texel 3 becomes 3.5 * 2 = 7 and reads texel 7; with both at 1 it becomes 3.5 and the
        // floor returns 3. The second term vanishes when the two scales agree.
        const float inTexture =
            (float(kept) + 0.5f) * ts.tcScale[axis] + ul[axis] * (ts.tcScale[axis] - ts.ulScale[axis]);
        scaled[axis] = int32_t(std::floor(inTexture));
    }
    return textureTexel(draw, ts.slot, ts.dimensions, scaled[0], scaled[1]);
}

// Interpolates over one of the two triangles the texel square is split into, so one corner has no
// say. The fractions are in 1/32 and 16 rounds the shift. With t00 = 0, t10 = 100, fs = 8 and ft =
// 0 a channel is (800 + 16) >> 5 = 25.
Channels threePoint(const Channels& t00, const Channels& t10, const Channels& t01, const Channels& t11, int32_t fs,
                    int32_t ft) {
    Channels result{};
    for (int c = 0; c < 4; c++) {
        if (fs + ft < 32) {
            result[c] = t00[c] + ((fs * (t10[c] - t00[c]) + ft * (t01[c] - t00[c]) + 16) >> 5);
        } else {
            // The lower-right triangle measures from t11, so the weights are the distances from
            // the far edges. On the diagonal, where fs + ft is 32, both formulas reduce to the
            // same mix of t10 and t01, so there is no seam.
            result[c] = t11[c] + (((32 - fs) * (t01[c] - t11[c]) + (32 - ft) * (t10[c] - t11[c]) + 16) >> 5);
        }
    }
    return result;
}

// The row sums keep their full precision and are rounded once, at the end: the four weights add up
// to 32 * 32 = 1024, hence the 512 and the shift by 10.
Channels bilinear(const Channels& t00, const Channels& t10, const Channels& t01, const Channels& t11, int32_t fs,
                  int32_t ft) {
    Channels result{};
    for (int c = 0; c < 4; c++) {
        const int32_t top = t00[c] * (32 - fs) + t10[c] * fs;
        const int32_t bottom = t01[c] * (32 - fs) + t11[c] * fs;
        result[c] = (top * (32 - ft) + bottom * ft + 512) >> 10;
    }
    return result;
}

// Adding 2 rounds to nearest: 1, 2, 2 and 2 give (7 + 2) >> 2 = 2.
Channels average(const Channels& t00, const Channels& t10, const Channels& t01, const Channels& t11) {
    Channels result{};
    for (int c = 0; c < 4; c++) {
        result[c] = (t00[c] + t10[c] + t01[c] + t11[c] + 2) >> 2;
    }
    return result;
}

// What the texture unit does to the texels of one cycle.
enum class Filter {
    Point,
    ThreePoint,
    Bilinear,
    Average
};
// sampleTile applies the filter first and the conversion to its result.
struct TexelTreatment {
    Filter filter = Filter::Point;
    bool convert = false;  // YUV to RGB with k0..k3 (YUV tiles only)
};

// The filter the other mode (H bits 12-13: 2 bilinear, 3 average, else point), the draw's
// hardware-filter flag and the texture-filtering setting choose.
Filter drawFilter(const RasterDraw& draw) {
    const uint32_t mode = (draw.params.omH >> 12) & 3;
    if (draw.textureFiltering == 0 || mode < 2) {
        return Filter::Point;
    }
    // Averaging is decided before the hardware-filter flag is looked at, so neither the flag nor a
    // filtering setting of 2 changes it.
    if (mode == 3) {
        return Filter::Average;
    }
    // A filtering setting of 2 forces bilinear even when the draw's flag is clear.
    const bool hardware = (draw.params.flags & hardwareFilterFlag) != 0 || draw.textureFiltering == 2;
    return hardware ? Filter::Bilinear : Filter::ThreePoint;
}

// The treatment of cycle c's texel of a tile: by the texture-convert field (other mode H bits
// 9-11) for YUV tiles: convert only (its bit 2 clear) converts without filtering both texels;
// filter-and-convert (5) filters texel 0 and converts texel 1 (the convert cycle); filter only
// (6, and 4 and 7) filters. Other formats are filtered and never converted.
TexelTreatment texelTreatment(const RasterDraw& draw, const Ulvo::RDPTile& tile, uint32_t cycle, bool copyMode) {
    TexelTreatment treatment;
    const Filter filter = copyMode ? Filter::Point : drawFilter(draw);
    if (tile.fmt != yuvFormat) {
        treatment.filter = filter;
        return treatment;
    }
    const uint32_t convertField = (draw.params.omH >> 9) & 7;
    const bool convertOnly = (convertField & 4) == 0;
    // Field 5 depends on the cycle: cycle 0 filters its texel and leaves it unconverted, cycle 1
    // takes a point sample and converts it. One-cycle draws pass cycle 0, so there field 5 filters
    // without converting.
    const bool convertCycle = convertField == 5 && cycle == 1;
    // Copy mode suppresses conversion as well as filtering, so a copied YUV texel keeps its stored
    // channels.
    treatment.convert = !copyMode && (convertOnly || convertCycle);
    treatment.filter = convertOnly || convertCycle ? Filter::Point : filter;
    return treatment;
}

// YUV (U, V, Y in R, G, B) to RGB with the signed coefficients k0..k3 in 1/128:
// R = Y + k0 V, G = Y + k1 U + k2 V, B = Y + k3 U, U and V taken about 128; alpha stays Y.
Channels convertYuv(const Channels& yuv, const int32_t k[6]) {
    const int32_t u = yuv[0] - 128;
    const int32_t v = yuv[1] - 128;
    const int32_t y = yuv[2];
    // Adding 64 rounds the division by 128. With Y = 100, V = 228 and k0 = 175 red is 100 + ((175
    // * 100 + 64) >> 7) = 100 + 137 = 237. Sums outside 0..255 are clamped.
    auto channel = [y](int32_t chroma) {
        return std::clamp(y + ((chroma + 64) >> 7), 0, 255);
    };
    return {channel(k[0] * v), channel(k[1] * u + k[2] * v), channel(k[3] * u), yuv[3]};
}

}  // namespace

// Maps the rectangle's corner from the -1..1 range to target pixels. On a viewport 640 wide, a
// scale of 0.5 and offset 0 give -0.5 and so 0.25 * 640 = 160. The vertical offset is negated: a
// positive one moves the corner towards smaller y.
std::array<float, 2> quadCorner(const RasterPlacement& place) {
    const float viewport[2] = {place.viewportWidth, place.viewportHeight};
    const float placement[2] = {place.screenOffset[0] - place.screenScale[0],
                                -place.screenOffset[1] - place.screenScale[1]};
    return {(1.0f + placement[0]) * 0.5f * viewport[0], (1.0f + placement[1]) * 0.5f * viewport[1]};
}

namespace {

// The texture coordinate the draw samples at a pixel: the interpolated one, or, for a draw not
// upscaled (flags bit 27 clear) that has console pixels (a rectangle), the one at the
// upper-left corner of its console pixel the target pixel lies in (followed along the
// coordinate's screen derivatives). The rectangle's corner on the target follows from its
// screen scale and offset over the viewport.
std::array<float, 2> samplingCoordinate(const RasterDraw& draw, const RasterFragment& f) {
    const RasterPlacement& place = draw.placement;
    // Sizes of zero or less mark a draw without console pixels, and returning here also keeps them
    // out of the division below.
    if ((draw.params.flags & upscaleFlag) != 0 || place.consolePixel[0] <= 0.0f || place.consolePixel[1] <= 0.0f) {
        return {f.u, f.v};
    }
    const std::array<float, 2> corner = quadCorner(place);
    const float centre[2] = {float(f.x) + 0.5f, float(f.y) + 0.5f};
    float offset[2] = {};
    for (int axis = 0; axis < 2; axis++) {
        const float pixel = place.consolePixel[axis];
        // Counts whole console pixels from the corner. With the corner at 0 and console pixels 4
        // wide, target pixel 6 has its centre at 6.5, which lies in console pixel 1, so the offset
        // is 4 - 6.5 = -2.5 target pixels.
        const float consolePixels = std::floor((centre[axis] - corner[axis]) / pixel + gridMargin);
        offset[axis] = corner[axis] + consolePixels * pixel - centre[axis];
    }
    const std::array<float, 4>& d = f.uvDerivatives;
    // The derivatives are ordered u by x, v by x, u by y, v by y; rasterTexelRate relies on the
    // same order.
    return {f.u + d[0] * offset[0] + d[2] * offset[1], f.v + d[1] * offset[0] + d[3] * offset[1]};
}

// The values the combiner's inputs name, in 8-bit units.
struct CombinerValues {
    Channels texel0{};
    Channels texel1{};
    Channels prim{};
    Channels shade{};
    Channels env{};
    Channels keyCenter{};
    Channels keyScale{};
    // May be negative: rasterLevels gives -256 to -8 for a magnified draw in sharpen mode. The
    // combiner takes it signed and clamps its result.
    int32_t lodFraction = 0;
    int32_t primLodFraction = 0;
    int32_t noise = 0;
    int32_t k4 = 0;
    int32_t k5 = 0;
};

// Inputs that name an alpha ignore c and so give the same value to all three colour channels. An
// id without a case reads as 0.
int32_t colourInput(uint32_t id, int c, const Channels& combined, const CombinerValues& v) {
    switch (id) {
        case Ulvo::CombinerInput::Combined:
            return combined[c];
        case Ulvo::CombinerInput::Texel0:
            return v.texel0[c];
        case Ulvo::CombinerInput::Texel1:
            return v.texel1[c];
        case Ulvo::CombinerInput::Primitive:
            return v.prim[c];
        case Ulvo::CombinerInput::Shade:
            return v.shade[c];
        case Ulvo::CombinerInput::Environment:
            return v.env[c];
        case Ulvo::CombinerInput::KeyCenter:
            return v.keyCenter[c];
        case Ulvo::CombinerInput::KeyScale:
            return v.keyScale[c];
        case Ulvo::CombinerInput::CombinedAlpha:
            return combined[3];
        case Ulvo::CombinerInput::Texel0Alpha:
            return v.texel0[3];
        case Ulvo::CombinerInput::Texel1Alpha:
            return v.texel1[3];
        case Ulvo::CombinerInput::PrimitiveAlpha:
            return v.prim[3];
        case Ulvo::CombinerInput::ShadeAlpha:
            return v.shade[3];
        case Ulvo::CombinerInput::EnvironmentAlpha:
            return v.env[3];
        case Ulvo::CombinerInput::LODFraction:
            return v.lodFraction;
        case Ulvo::CombinerInput::PrimLODFraction:
            return v.primLodFraction;
        case Ulvo::CombinerInput::Noise:
            return v.noise;
        case Ulvo::CombinerInput::K4:
            return v.k4;
        case Ulvo::CombinerInput::K5:
            return v.k5;
        case Ulvo::CombinerInput::One:
            return one;
        default:
            return 0;
    }
}

// The alpha combiner works on one channel, so just the alpha of the previous cycle's result is
// passed in.
int32_t alphaInput(uint32_t id, int32_t combinedAlpha, const CombinerValues& v) {
    switch (id) {
        case Ulvo::AlphaCombinerInput::Combined:
            return combinedAlpha;
        case Ulvo::AlphaCombinerInput::Texel0:
            return v.texel0[3];
        case Ulvo::AlphaCombinerInput::Texel1:
            return v.texel1[3];
        case Ulvo::AlphaCombinerInput::Primitive:
            return v.prim[3];
        case Ulvo::AlphaCombinerInput::Shade:
            return v.shade[3];
        case Ulvo::AlphaCombinerInput::Environment:
            return v.env[3];
        case Ulvo::AlphaCombinerInput::LODFraction:
            return v.lodFraction;
        case Ulvo::AlphaCombinerInput::PrimLODFraction:
            return v.primLodFraction;
        case Ulvo::AlphaCombinerInput::One:
            return one;
        default:
            return 0;
    }
}

// The count must be below 32, or the shift is undefined. field(0x3000, 12, 3) is 3.
uint32_t field(uint32_t word, uint32_t first, uint32_t count) {
    return (word >> first) & ((1u << count) - 1u);
}

// The alpha input ids of sub A, sub B, multiply and add of a cycle's fields.
std::array<uint32_t, 4> alphaInputIds(const Ulvo::CombineWords& w, bool secondCycle) {
    // w[0] is ccL and w[1] is ccH, as combineCycle fills them.
    const uint32_t subA = secondCycle ? field(w[1], 21, 3) : field(w[0], 12, 3);
    const uint32_t subB = secondCycle ? field(w[1], 3, 3) : field(w[1], 12, 3);
    const uint32_t multiply = secondCycle ? field(w[1], 18, 3) : field(w[0], 9, 3);
    const uint32_t add = secondCycle ? field(w[1], 0, 3) : field(w[1], 9, 3);
    // The multiply operand has its own meaning for codes 0, 6 and 7, so it bypasses
    // alphaCombinerInputOf, which the other three operands go through. Codes 1 to 5 serve as ids
    // unchanged.
    const uint32_t multiplyId = multiply == 0   ? Ulvo::AlphaCombinerInput::LODFraction
                                : multiply == 6 ? Ulvo::AlphaCombinerInput::PrimLODFraction
                                : multiply == 7 ? Ulvo::AlphaCombinerInput::Zero
                                                : multiply;
    return {Ulvo::alphaCombinerInputOf(subA), Ulvo::alphaCombinerInputOf(subB), multiplyId,
            Ulvo::alphaCombinerInputOf(add)};
}

// One pass of (a - b) * m + d in each channel. `combined` is the previous cycle's result, which is
// all zeros when there was none.
Channels combineCycle(const Ulvo::RenderParams& rp, bool secondCycle, const Channels& combined,
                      const CombinerValues& v) {
    const Ulvo::CombineWords words{rp.ccL, rp.ccH};
    using Operand = Ulvo::CombinerOperand;
    const uint32_t ids[4] = {Ulvo::combinerInputOf(words, Operand::SubA, secondCycle),
                             Ulvo::combinerInputOf(words, Operand::SubB, secondCycle),
                             Ulvo::combinerInputOf(words, Operand::Multiply, secondCycle),
                             Ulvo::combinerInputOf(words, Operand::Add, secondCycle)};
    Channels result{};
    for (int c = 0; c < 3; c++) {
        const int32_t a = colourInput(ids[0], c, combined, v);
        const int32_t b = colourInput(ids[1], c, combined, v);
        const int32_t m = colourInput(ids[2], c, combined, v);
        const int32_t d = colourInput(ids[3], c, combined, v);
        // m counts in 1/256, so d is raised to the same scale before the rounding shift. With a =
        // 200, b = 100, m = 128 and d = 50 the result is (12800 + 12800 + 128) >> 8 = 100. The
        // clamp applies in both cycles, so a second cycle starts from values in 0..255.
        result[c] = std::clamp(((a - b) * m + d * 256 + 128) >> 8, 0, 255);
    }
    const std::array<uint32_t, 4> alphaIds = alphaInputIds(words, secondCycle);
    // Alpha reads combined[3] from before this cycle, not the colour just computed above.
    const int32_t a = alphaInput(alphaIds[0], combined[3], v);
    const int32_t b = alphaInput(alphaIds[1], combined[3], v);
    const int32_t m = alphaInput(alphaIds[2], combined[3], v);
    const int32_t d = alphaInput(alphaIds[3], combined[3], v);
    result[3] = std::clamp(((a - b) * m + d * 256 + 128) >> 8, 0, 255);
    return result;
}

// Leaves both texels and the LOD fraction at 0; rasterOutput must set them before combining.
CombinerValues combinerValues(const Ulvo::RDPParams& p, const Channels& shade, int32_t noise) {
    CombinerValues v;
    v.prim = eightBits(Color{p.primColor.x, p.primColor.y, p.primColor.z, p.primColor.w});
    v.shade = shade;
    v.env = eightBits(Color{p.envColor.x, p.envColor.y, p.envColor.z, p.envColor.w});
    v.keyCenter = eightBits(Color{p.keyCenter.x, p.keyCenter.y, p.keyCenter.z, 0.0f});
    v.keyScale = eightBits(Color{p.keyScale.x, p.keyScale.y, p.keyScale.z, 0.0f});
    // Scaled by 256 but held to 255, so a fraction of 1.0 gives 255 and 0.5 gives 128.
    v.primLodFraction = int32_t(std::clamp(std::round(p.primLOD.x * 256.0f), 0.0f, 255.0f));
    v.noise = noise;
    // The last two of the six coefficients are combiner inputs and go in unscaled; the first four
    // are used by convertYuv.
    v.k4 = p.convertK[4];
    v.k5 = p.convertK[5];
    return v;
}

// Undoes eightBits for channels in 0..255: going back through eightBits returns the same integers.
Color toColour(const Channels& c) {
    return {float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f, float(c[3]) / 255.0f};
}

// Alpha compare, coverage, the blender and the depth, as raster_blender.glsl computes them (its
// comment gives the choices: coverage from the samples covered, memory alpha read as 1, the
// colour carried as k + m x memory).
constexpr uint32_t depthSourcePrim = 0x4;
// These masks, like depthSourcePrim, test other mode L. Coverage is counted in eighths of a pixel,
// so full coverage is 8.
constexpr uint32_t coverageTimesAlpha = 0x1000;
constexpr uint32_t alphaCoverageSelect = 0x2000;
constexpr uint32_t forceBlend = 0x4000;
constexpr int32_t fullCoverage = 8;

// Scales coverage by alpha, rounding to nearest. At full coverage, alpha 16 gives (128 + 128) >> 8
// = 1, while alpha 15 gives 248 >> 8 = 0, and the pixel is then dropped by alphaAndCoveragePass.
int32_t pixelCoverage(uint32_t omL, int32_t combinedAlpha, int32_t edgeCoverage) {
    return (omL & coverageTimesAlpha) != 0 ? (edgeCoverage * combinedAlpha + 128) >> 8 : edgeCoverage;
}

// The eighths of the pixel the primitive covers: its samples among the target's
// 2^(flags bits 30-31), times 8 over their count.
int32_t edgeCoverage(uint32_t flags, uint32_t sampleMask) {
    // The sample count is 1, 2, 4 or 8, so it divides 8 evenly: 3 of 4 samples give 6. Mask bits
    // beyond the count are dropped before counting.
    const uint32_t samples = 1u << ((flags >> 30) & 3);
    const int32_t covered = std::popcount(sampleMask & ((1u << samples) - 1u));
    return covered * fullCoverage / int32_t(samples);
}

bool alphaAndCoveragePass(uint32_t omL, int32_t combinedAlpha, int32_t coverage, int32_t blendAlpha, int32_t noise) {
    // Without coverage the pixel fails whatever the compare mode says.
    if (coverage == 0) {
        return false;
    }
    switch (omL & 3) {
        case 1:
            return combinedAlpha >= blendAlpha;
        case 3:
            return combinedAlpha >= noise;
        // Modes 0 and 2 make no comparison.
        default:
            return true;
    }
}

int32_t blenderInputAlpha(uint32_t omL, int32_t combinedAlpha, int32_t coverage) {
    // Eighths become an 8-bit alpha: 4 gives 128, and 8 would give 256, hence the cap at 255.
    return (omL & alphaCoverageSelect) != 0 ? std::min(coverage * 32, 255) : combinedAlpha;
}

// Bits 8-9 choose the alpha written: the blender's input alpha, the coverage as a fraction, one or
// zero.
float targetAlpha(uint32_t omL, float inputAlpha, int32_t coverage) {
    switch ((omL >> 8) & 3) {
        case 1:
            return float(coverage) / 8.0f;
        case 2:
            return 1.0f;
        case 3:
            return 0.0f;
        default:
            return inputAlpha;
    }
}

// A colour whose memory part is still open: k is known now and m is the share of the target's
// colour. The target is first read in blendIntoTarget, so the blender cycles carry both parts
// along.
struct BlendTerm {
    std::array<float, 3> k{};
    float m = 0.0f;
};

struct BlenderInputs {
    float inputAlpha = 0.0f;
    float shadeAlpha = 0.0f;
    Color fogColor{};
    std::array<float, 3> blendColor{};
};

// Selector 0 is the incoming term: the combiner's colour in the first cycle, and in the second the
// first cycle's result with its memory share. Selector 1 is the memory colour itself, so k is 0
// and m is 1.
BlendTerm blendColourInput(uint32_t selector, const BlendTerm& input, const BlenderInputs& b) {
    switch (selector) {
        case 0:
            return input;
        case 1:
            return {{0.0f, 0.0f, 0.0f}, 1.0f};
        case 2:
            return {b.blendColor, 0.0f};
        default:
            return {{b.fogColor[0], b.fogColor[1], b.fogColor[2]}, 0.0f};
    }
}

// These alphas are the same in both cycles; the first cycle's blend does not change them.
float blendAlphaInput(uint32_t selector, const BlenderInputs& b) {
    switch (selector) {
        case 0:
            return b.inputAlpha;
        case 1:
            return b.fogColor[3];
        case 2:
            return b.shadeAlpha;
        default:
            return 0.0f;
    }
}

// `a` is the weight already chosen for the first colour, so selector 0 makes the two weights add
// up to 1.
float blendSecondWeight(uint32_t selector, float a) {
    switch (selector) {
        case 0:
            return 1.0f - a;
        case 1:
            return 1.0f;  // memory alpha: full coverage
        case 2:
            return 1.0f;
        default:
            return 0.0f;
    }
}

BlendTerm blendCycle(uint32_t omL, uint32_t cycle, bool computed, bool divided, const BlendTerm& input,
                     const BlenderInputs& b) {
    // In all four fields the first cycle's bits lie two above the second's: 30, 26, 22 and 18
    // against 28, 24, 20 and 16.
    const uint32_t shift = cycle == 0 ? 2 : 0;
    const BlendTerm first = blendColourInput((omL >> (28 + shift)) & 3, input, b);
    // A cycle that is not computed passes its first colour on unweighted.
    if (!computed) {
        return first;
    }
    const BlendTerm second = blendColourInput((omL >> (20 + shift)) & 3, input, b);
    const float weightA = blendAlphaInput((omL >> (24 + shift)) & 3, b);
    const float weightB = blendSecondWeight((omL >> (16 + shift)) & 3, weightA);
    BlendTerm sum;
    for (int c = 0; c < 3; c++) {
        sum.k[c] = first.k[c] * weightA + second.k[c] * weightB;
    }
    sum.m = first.m * weightA + second.m * weightB;
    const float total = weightA + weightB;
    // The weights can add up to more than 1, for instance 0.5 + 1 = 1.5, and dividing by their sum
    // turns the result into an average. A sum of 0 is left undivided, and k and m are then 0
    // already.
    if (divided && total > 0.0f) {
        for (float& k : sum.k) {
            k /= total;
        }
        sum.m /= total;
    }
    return sum;
}

// `weight` is the share of `colour` in the final pixel; the rest is the target's old colour.
struct Blended {
    std::array<float, 3> colour{};
    float weight = 1.0f;
};

Blended blendPixel(uint32_t omL, bool twoCycles, const std::array<float, 3>& combined, const BlenderInputs& b) {
    const int cycles = twoCycles ? 2 : 1;
    // Without forced blending the last cycle merely passes a colour through: a two-cycle draw
    // computes its first cycle and a one-cycle draw computes none.
    const int computed = (omL & forceBlend) != 0 ? cycles : cycles - 1;
    BlendTerm result{combined, 0.0f};
    for (int cycle = 0; cycle < cycles; cycle++) {
        // The division happens in the last computed cycle alone; an earlier one hands on its plain
        // weighted sum.
        result = blendCycle(omL, uint32_t(cycle), cycle < computed, cycle == computed - 1, result, b);
    }
    Blended blended;
    // blendIntoTarget multiplies the colour by the weight, so k is divided by it here. With k =
    // 0.3 and m = 0.4 the weight is 0.6 and the colour 0.5, and 0.5 * 0.6 returns the 0.3. At
    // weight 0 the colour has no effect and is set to 0 to avoid dividing by it.
    blended.weight = 1.0f - std::clamp(result.m, 0.0f, 1.0f);
    for (int c = 0; c < 3; c++) {
        blended.colour[c] = blended.weight > 0.0f ? std::clamp(result.k[c] / blended.weight, 0.0f, 1.0f) : 0.0f;
    }
    return blended;
}

// The primitive's depth is clamped to 0..1; an interpolated depth is returned as it came.
float pixelDepth(uint32_t omL, const Ulvo::RDPParams& p, float interpolated) {
    return (omL & depthSourcePrim) != 0 ? std::clamp(p.primDepth.x, 0.0f, 1.0f) : interpolated;
}

// Tile k of the draw sampled at (u, v) with a cycle's treatment.
Channels sampleTile(const RasterDraw& draw, uint32_t k, float u, float v, uint32_t cycle, bool copyMode) {
    const RasterRenderIndices& ri = draw.indices;
    // A tile past the draw's count reads as a zero texel, tested before the index is used.
    if (k >= ri.rdpTileCount) {
        return missingTexel;
    }
    const uint32_t tileIndex = ri.rdpTileIndex + k;
    const Ulvo::GPUTile& gpuTile = draw.gpuTiles.at(tileIndex);
    TileSampling ts;
    ts.slot = gpuTile.textureIndex;
    if (ts.slot >= rasterTextureSlots) {
        return missingTexel;
    }
    const Ulvo::RenderParams& rp = draw.params;
    ts.tile = draw.tiles.at(tileIndex);
    const bool lodTilesDiffer = (rp.flags & lodTilesDifferFlag) != 0;
    // Tile 0 has its modes in flag bits 9-12 and any other tile shares bits 13-16: the low two
    // bits are for s, the high two for t. A value of 6 thus means clamp on s and mirror on t. When
    // the LOD tiles differ, the tile's own modes are used instead.
    const uint32_t modes = (rp.flags >> (k == 0 ? 9 : 13)) & 15;
    ts.cms = lodTilesDiffer ? uint32_t(ts.tile.cms) : (modes & 3);
    ts.cmt = lodTilesDiffer ? uint32_t(ts.tile.cmt) : (modes >> 2);
    // A tile copied from a framebuffer is read from its texture even in a raw texture memory draw.
    ts.rawTmem = (rp.flags & rawTmemFlag) != 0 && (gpuTile.flags & gpuTileFromFramebuffer) == 0;
    ts.tlut = rp.omH & 0xC000;
    ts.ulScale[0] = gpuTile.ulScale.x;
    ts.ulScale[1] = gpuTile.ulScale.y;
    ts.tcScale[0] = gpuTile.tcScale.x;
    ts.tcScale[1] = gpuTile.tcScale.y;
    ts.texelShift[0] = int32_t(gpuTile.texelShift.x);
    ts.texelShift[1] = int32_t(gpuTile.texelShift.y);
    ts.texelMask[0] = int32_t(gpuTile.texelMask.x);
    ts.texelMask[1] = int32_t(gpuTile.texelMask.y);
    ts.dimensions = gpuTile.textureDimensions;
    const TexelTreatment treatment = texelTreatment(draw, ts.tile, cycle, copyMode);

    // The 10.5 coordinate (half of the console's 1/1024 texel step above the interpolated one),
    // shifted, less the tile's upper-left corner (10.2) in 1/32 texel.
    const float consoleS = std::floor(u * 32.0f + coordinateMargin);
    const float consoleT = std::floor(v * 32.0f + coordinateMargin);
    // For u = 10.25, a shift factor of 1 and a corner of 8 (2 texels) this is 328 - 64 = 264:
    // texel 264 >> 5 = 8 with fraction 264 & 31 = 8.
    const int32_t fixedS = int32_t(std::floor(consoleS * ts.tile.shifts)) - int32_t(ts.tile.uls * 8.0f);
    const int32_t fixedT = int32_t(std::floor(consoleT * ts.tile.shiftt)) - int32_t(ts.tile.ult * 8.0f);
    Channels texel{};
    if (treatment.filter == Filter::Point) {
        texel = fetchTexel(draw, ts, fixedS >> 5, fixedT >> 5);
    } else if (treatment.filter == Filter::Average) {
        // The texel the coordinate names and its right, lower and lower-right neighbours.
        const int32_t s = fixedS >> 5;
        const int32_t t = fixedT >> 5;
        texel = average(fetchTexel(draw, ts, s, t), fetchTexel(draw, ts, s + 1, t), fetchTexel(draw, ts, s, t + 1),
                        fetchTexel(draw, ts, s + 1, t + 1));
    } else {
        // The named texel and its neighbours, weighed by the coordinate's fractions: no
        // half-texel shift.
        const int32_t baseS = fixedS >> 5;
        const int32_t baseT = fixedT >> 5;
        // Left of or above the corner the shift rounds down and the mask stays non-negative: -1
        // splits into texel -1 and fraction 31, so the weights remain in 0..31.
        const int32_t fs = fixedS & 31;
        const int32_t ft = fixedT & 31;
        // Neighbours are addressed one by one, so they wrap too: with a mask of 32 and no
        // clamping, the neighbour of texel 31 is texel 0.
        const Channels t00 = fetchTexel(draw, ts, baseS, baseT);
        const Channels t10 = fetchTexel(draw, ts, baseS + 1, baseT);
        const Channels t01 = fetchTexel(draw, ts, baseS, baseT + 1);
        const Channels t11 = fetchTexel(draw, ts, baseS + 1, baseT + 1);
        texel = treatment.filter == Filter::Bilinear ? bilinear(t00, t10, t01, t11, fs, ft)
                                                     : threePoint(t00, t10, t01, t11, fs, ft);
    }
    return treatment.convert ? convertYuv(texel, draw.rdp.convertK) : texel;
}

}  // namespace

// Samples as cycle 0 and takes u and v as given, without the move to a console pixel's corner that
// rasterOutput makes.
Channels rasterTexel(const RasterDraw& draw, uint32_t k, float u, float v, bool copyMode) {
    return sampleTile(draw, k, u, v, 0, copyMode);
}

// The largest change of u or v along either screen axis. Unless the flag is set, the target's
// derivatives are multiplied by the resolution scale: 0.25 texel a pixel at a scale of 4 counts as
// 1.
float rasterTexelRate(const RasterDraw& draw, const RasterFragment& fragment) {
    const bool scaleLod = (draw.params.flags & scaleLodFlag) != 0;
    const float sx = scaleLod ? 1.0f : draw.resolutionScale[0];
    const float sy = scaleLod ? 1.0f : draw.resolutionScale[1];
    const std::array<float, 4>& d = fragment.uvDerivatives;
    return std::max(std::max(std::fabs(d[0]), std::fabs(d[1])) * sx, std::max(std::fabs(d[2]), std::fabs(d[3])) * sy);
}

// With texture LOD (other mode H bit 16) the rate in 1/32 texel a pixel (at least the
// primitive's minimum level, at most 0x7FFF) picks level l = log2(rate) (whole part) among the
// draw's tiles: texel 0 reads level l and texel 1 level l + 1, the fraction being how far the
// rate lies from 2^l towards 2^(l+1) in 1/256. In detail mode tile 0 is the detail texture and
// the levels start at tile 1. Past the last level both texels read it with fraction 255. Below
// one texel a pixel (magnified) the texels read tiles 0 and 1 and the fraction is 0, or
// (32 - rate) x 8 (at most 255) in detail mode, or (rate - 32) x 8 (negative) in sharpen mode.
// Without texture LOD texel 0 reads tile 0, texel 1 tile 1 and the fraction is 0. A tile number
// past the draw's tiles reads its last.
RasterLevels rasterLevels(const RasterDraw& draw, const RasterFragment& fragment) {
    RasterLevels levels;
    const uint32_t omH = draw.params.omH;
    if ((omH & textureLodBit) == 0) {
        return levels;
    }
    const bool detail = (omH & detailBit) != 0;
    const bool sharpen = !detail && (omH & sharpenBit) != 0;
    // The count is unsigned, so 0 is raised to 1 before the subtraction and cannot wrap.
    const int32_t lastTile = int32_t(std::max(draw.indices.rdpTileCount, 1u)) - 1;
    const int32_t base = detail ? 1 : 0;
    const int32_t maxLevel = std::max(lastTile - base, 0);
    // Working in 1/32 texel, 32 is one texel a pixel. The upper limit applies before the
    // conversion to an integer.
    const float rate = std::min(rasterTexelRate(draw, fragment) * 32.0f, float(0x7FFF));
    // Held to 31, so the minimum by itself cannot lift a magnified draw out of the branch for
    // rates below 32.
    const int32_t minLevel = std::clamp(int32_t(std::floor(draw.rdp.primLOD.y * 32.0f + 0.5f)), 0, 31);
    const int32_t lod = std::max(int32_t(std::floor(rate + 0.5f)), minLevel);
    int32_t tile0 = 0;
    int32_t tile1 = 1;
    if (lod < 32) {
        // At a rate of 24 detail mode gives (32 - 24) * 8 = 64 and sharpen mode -64. A rate of 0
        // would give 256 in detail mode, hence the cap.
        levels.lodFraction = detail ? std::min((32 - lod) * 8, 255) : sharpen ? (lod - 32) * 8 : 0;
    } else {
        int32_t level = 0;
        // Finds the level for which the rate lies in 32 * 2^level up to twice that. A rate of 100
        // is level 1 (64 to 128), and its fraction below is (800 >> 1) - 256 = 144, which is 36/64
        // of 256.
        while ((lod >> (level + 6)) != 0) {
            level++;
        }
        // Reaching the last level is enough, not just passing it, since there is no further tile
        // to mix towards. A draw with a single level comes here for every rate of 32 or more.
        if (level >= maxLevel) {
            tile0 = tile1 = base + maxLevel;
            levels.lodFraction = 255;
        } else {
            tile0 = base + level;
            tile1 = tile0 + 1;
            levels.lodFraction = ((lod << 3) >> level) - 256;
        }
    }
    // Needed when the draw has fewer tiles than the branches assume: with one tile, a magnified
    // draw asks for tile 1 and gets tile 0.
    levels.tile0 = uint32_t(std::min(tile0, lastTile));
    levels.tile1 = uint32_t(std::min(tile1, lastTile));
    return levels;
}

std::optional<RasterOutput> rasterOutput(const RasterDraw& draw, const RasterFragment& fragment) {
    const Ulvo::RenderParams& rp = draw.params;
    const uint32_t cycleType = (rp.omH >> 20) & 3;
    // Cycle type 3 gives no output, so rasterPixel leaves the target unchanged.
    if (cycleType == 3) {
        return std::nullopt;
    }
    const bool readsTexel0 = (rp.flags & texel0Flag) != 0;
    const bool readsTexel1 = (rp.flags & texel1Flag) != 0;
    const Ulvo::RDPParams& p = draw.rdp;
    // The top byte of the first mixed word, 0..255. The combiner's noise input and the alpha
    // comparison share this one value, which depends on the pixel and the frame count.
    const int32_t noise = int32_t(mixWords({fragment.x, fragment.y, draw.frameCount})[0] >> 24);
    const int32_t blendAlpha = eightBits(p.blendColor.w);
    RasterOutput output;
    output.depth = pixelDepth(rp.omL, p, fragment.depth);
    const std::array<float, 2> uv = samplingCoordinate(draw, fragment);
    // Copy mode skips the combiner and the blender but still makes the alpha comparison, with full
    // coverage so that the coverage test cannot fail. The sampling always uses tile 0.
    if (cycleType == 2) {
        const Channels copied = readsTexel0 ? sampleTile(draw, 0, uv[0], uv[1], 0, true) : missingTexel;
        if (!alphaAndCoveragePass(rp.omL, copied[3], fullCoverage, blendAlpha, noise)) {
            return std::nullopt;
        }
        output.colour = toColour(copied);
        return output;
    }
    const bool smoothShade = (rp.flags & smoothShadeFlag) != 0;
    const Channels shade = eightBits(smoothShade ? fragment.smoothColor : fragment.flatColor);
    CombinerValues v = combinerValues(p, shade, noise);
    const RasterLevels levels = rasterLevels(draw, fragment);
    v.lodFraction = levels.lodFraction;
    Channels combined{};
    if (cycleType == 1) {
        v.texel0 = readsTexel0 ? sampleTile(draw, levels.tile0, uv[0], uv[1], 0, false) : missingTexel;
        v.texel1 = readsTexel1 ? sampleTile(draw, levels.tile1, uv[0], uv[1], 1, false) : missingTexel;
        const Channels first = combineCycle(rp, false, {}, v);
        CombinerValues second = v;
        // In the second cycle the texel inputs trade places: an input naming texel 0 reads what
        // was sampled as texel 1. The swap is made on a copy after the first cycle, which needs
        // the original order.
        std::swap(second.texel0, second.texel1);
        combined = combineCycle(rp, true, first, second);
    } else {
        // One-cycle draws have a single texel, so either flag causes the sampling and both inputs
        // read the same value.
        v.texel0 = readsTexel0 || readsTexel1 ? sampleTile(draw, levels.tile0, uv[0], uv[1], 0, false) : missingTexel;
        v.texel1 = v.texel0;
        // A one-cycle draw takes its operands from the second cycle's fields, with zeros as the
        // previous result.
        combined = combineCycle(rp, true, {}, v);
    }
    // Must come after the combiner and before the test: combined alpha can scale the coverage down
    // to 0, which drops the pixel.
    const int32_t coverage = pixelCoverage(rp.omL, combined[3], edgeCoverage(rp.flags, fragment.sampleMask));
    if (!alphaAndCoveragePass(rp.omL, combined[3], coverage, blendAlpha, noise)) {
        return std::nullopt;
    }
    BlenderInputs inputs;
    inputs.inputAlpha = float(blenderInputAlpha(rp.omL, combined[3], coverage)) / 255.0f;
    inputs.shadeAlpha = float(shade[3]) / 255.0f;
    // The trip through 8 bits puts the constant on the same steps as the other colours: 0.5
    // becomes 128/255.
    inputs.fogColor = toColour(eightBits(Color{p.fogColor.x, p.fogColor.y, p.fogColor.z, p.fogColor.w}));
    const Color blend = toColour(eightBits(Color{p.blendColor.x, p.blendColor.y, p.blendColor.z, 0.0f}));
    inputs.blendColor = {blend[0], blend[1], blend[2]};
    const Color combinedColour = toColour(combined);
    const Blended blended =
        blendPixel(rp.omL, cycleType == 1, {combinedColour[0], combinedColour[1], combinedColour[2]}, inputs);
    output.colour = {blended.colour[0], blended.colour[1], blended.colour[2],
                     targetAlpha(rp.omL, inputs.inputAlpha, coverage)};
    output.weight = blended.weight;
    return output;
}

std::array<uint32_t, 4> blendIntoTarget(const RasterOutput& output, const std::array<uint32_t, 4>& destination,
                                        uint32_t maximum, RasterBlendState blend) {
    // `maximum` is the largest value a target channel can store, such as 255 for 8 bits, and must
    // not be 0.
    const float scale = float(maximum);
    std::array<uint32_t, 4> result{};
    for (int c = 0; c < 4; c++) {
        const float source = std::clamp(output.colour[c], 0.0f, 1.0f);
        const float memory = float(destination[c]) / scale;
        float value = source;
        if (c < 3 && blend.alphaBlend) {
            value = source * output.weight + memory * (1.0f - output.weight);
        } else if (c == 3 && blend.cvgAdd) {
            value = source + memory;
        }
        result[c] = uint32_t(std::lround(std::clamp(value, 0.0f, 1.0f) * scale));
    }
    return result;
}

// A dropped fragment returns the destination untouched. The output's depth is not compared here,
// so a caller that needs a depth test must make it.
uint32_t rasterPixel(const RasterDraw& draw, const RasterFragment& fragment, uint32_t destination,
                     RasterBlendState blend) {
    const std::optional<RasterOutput> output = rasterOutput(draw, fragment);
    if (!output) {
        return destination;
    }
    const Channels d = unpack(destination);
    const std::array<uint32_t, 4> blended =
        blendIntoTarget(*output, {uint32_t(d[0]), uint32_t(d[1]), uint32_t(d[2]), uint32_t(d[3])}, 255, blend);
    return pack({int32_t(blended[0]), int32_t(blended[1]), int32_t(blended[2]), int32_t(blended[3])});
}

std::array<float, 3> ditherNoise(DitherNoisePart part, uint32_t x, uint32_t y, uint32_t frameCount, float strength) {
    const std::array<uint32_t, 3> words = mixWords({x, y, frameCount});
    std::array<float, 3> amounts{};
    for (int c = 0; c < 3; c++) {
        // The top three bits give 0..7 steps, and taking 4 away makes that -4..3. Six steps are
        // +2, which the Add part returns as 2 and the last part as 0; one step is -3, which they
        // return as 0 and 3. At most one of these two is non-zero, so adding one and subtracting
        // the other applies the signed amount.
        const float steps = float(words[c] >> 29);
        const float signedSteps = steps - 4.0f;
        const float amount = part == DitherNoisePart::SubtractNegative ? steps
                             : part == DitherNoisePart::Add            ? std::max(signedSteps, 0.0f)
                                                                       : std::max(-signedSteps, 0.0f);
        // A strength of 1 makes one step equal to one 8-bit colour level.
        amounts[c] = amount * (strength / 255.0f);
    }
    return amounts;
}

}  // namespace test_support
