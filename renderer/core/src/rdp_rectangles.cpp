// The display processor's own primitives: fill and texture rectangles, drawn as a unit quad
// whose real screen rectangle travels in the draw call, and raw triangles given in screen
// space. Each keeps the framebuffer pair and its projection current and widens the areas the
// pair draws; rectangles also compute their texture coordinates and bounds.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ulvo/rdp.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

// Turns rectangles and raw screen-space triangles into draw data for the current workload. Fill
// and texture rectangles go through drawRect, which settles the final edges before it touches any
// shared state, while raw triangles enter at drawTris. Both paths first bring the framebuffer pair
// up to date, then choose a projection, flush where state has changed, append vertices and raise
// the triangle count in the draw snapshot. That snapshot and the workload's vertex arrays are
// shared by both paths, so the order of these steps matters.
constexpr uint32_t copyCycle = 2;
constexpr uint32_t fillCycle = 3;
constexpr uint32_t depthUpdateBit = 0x20;  // other mode, low word
constexpr int32_t fixLRDistance = 4;       // one pixel in 10.2

// Vertices 0-2 and 3-5 are the rectangle's two triangles.
constexpr float unitQuad[24] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
// Rectangles carry zero vertex colours; they are still appended so that the colour array stays in
// step with the positions.
constexpr float quadColors[24] = {};

// The texture coordinate (1/32 texel) `pixels` pixels from the start, with 32-bit wrapping.
int32_t texcoordAt(int32_t pixels, int32_t step, int32_t start) {
    // Both terms are in 1/128 of the result's unit, and the 64-bit product cannot overflow before
    // it is cut to 32 bits. Ten pixels at step 1024 from start 32 give 40960 + 4096 = 45056, and
    // 45056 >> 7 = 352, which is 11 texels.
    const auto product = static_cast<int64_t>(pixels) * 4 * step + static_cast<int64_t>(start) * 128;
    return static_cast<int32_t>(static_cast<uint32_t>(product)) >> 7;
}

// An origin (fraction of the colour image's width in 1/1024) as a 10.2 offset.
int32_t originOffset(uint16_t width, uint16_t origin) {
    // For width 320 and origin 512 this is 655360 / 1024 = 640, or 160 pixels in 10.2.
    return (static_cast<int32_t>(width) * origin * 4) / 1024;
}

template <size_t N>
void append(std::vector<float>& values, const float (&source)[N]) {
    values.insert(values.end(), source, source + N);
}

}  // namespace

bool RDP::copyOrFillCycle() const {
    const uint32_t cycle = (otherMode.high >> 20) & 3;
    return cycle == copyCycle || cycle == fillCycle;
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    fillRectAligned(ulx, uly, lrx, lry, rectAlignment);
}

void RDP::fillRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& alignment) {
    // Inverted rectangles must go before the rounding below, which could make them look valid: ulx
    // 6 with lrx 5 would become 4 to 7.
    if (lrx < ulx || lry < uly) {
        return;
    }
    if (copyOrFillCycle()) {
        // Moves the edge to the last quarter of its pixel, so 1276 becomes 1279. drawRect rounds
        // the upper-left edge down to match.
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, alignment);
}

void RDP::texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                  int16_t dtdy, bool flip) {
    texRectAligned(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlignment);
}

void RDP::texRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                         int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& alignment) {
    // Comes before drawRect so that a texture change is already marked when drawRect calls
    // flushIfChanged.
    useTexture(tile, 1);
    if (((otherMode.high >> 20) & 3) == copyCycle) {
        lrx |= 3;
        lry |= 3;
        // In the copy cycle dsdx counts four pixels per step, so 4096 becomes 1024, one texel per
        // pixel. dtdy is per line and stays as it is.
        dsdx = static_cast<int16_t>(dsdx >> 2);
    }
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, alignment);
}

void RDP::useTexture(uint8_t tile, uint8_t levels) {
    DrawCall& snapshot = state->drawSnapshot;
    // Marks the attribute only on a real difference, so repeated use of one tile does not count as
    // a state change.
    if (snapshot.textureOn == 0 || snapshot.textureTile != tile || snapshot.textureLevels != levels) {
        snapshot.textureOn = 1;
        snapshot.textureTile = tile;
        snapshot.textureLevels = levels;
        markAttributeChanged(DrawAttribute::Texture);
    }
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                   bool flip, const ExtendedAlignment& alignment) {
    if (copyOrFillCycle()) {
        ulx &= ~3;
        uly &= ~3;
    }
    ulx += alignment.ulxOffset;
    uly += alignment.ulyOffset;
    lrx += alignment.lrxOffset;
    lry += alignment.lryOffset;
    const int32_t y0 = uly;
    const FixedRect& scissor = scissorTop();
    const EnhancementConfiguration* config = state->shared.enhancementConfig;
    // The snap works from either side: with the scissor at 1280, both 1276 and 1284 become 1280.
    // The test on the upper-left edge keeps a rectangle that starts at or past the scissor's edge
    // from being turned inside out.
    if (!scissor.isNull() && config != nullptr && config->fixRectLR) {
        // A rectangle that stops within one pixel of the scissor's lower-right edge reaches it.
        if (std::abs(static_cast<int64_t>(scissor.lrx) - lrx) <= fixLRDistance && ulx < scissor.lrx) {
            lrx = scissor.lrx;
        }
        if (std::abs(static_cast<int64_t>(scissor.lry) - lry) <= fixLRDistance && uly < scissor.lry) {
            lry = scissor.lry;
        }
    }
    // Origins are added after the snap, which therefore compares the edges without them. A value
    // of noOrigin or more leaves its edge alone.
    if (alignment.rightOrigin < noOrigin) {
        lrx += originOffset(colorImage.width, alignment.rightOrigin);
    }
    if (alignment.leftOrigin < noOrigin) {
        ulx += originOffset(colorImage.width, alignment.leftOrigin);
    }
    const FixedRect rect(ulx, uly, lrx, lry);
    // An empty rectangle leaves here, before any flush, projection or vertex data.
    if (rect.isEmpty()) {
        return;
    }

    // This may open a new pair, so the workload and pair references are taken only afterwards. The
    // flush that follows is unconditional because the snapshot holds a single rect, and earlier
    // triangles must not be drawn with this one.
    checkFramebufferPair();
    state->flush();
    Workload& workload = state->currentWorkload();
    FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
    if (!pair.isLastProjection(0, ProjectionType::Rectangle)) {
        pair.addProjection(0, ProjectionType::Rectangle);
    }
    growDrawnAreas(pair, scissor, rect);
    const bool flushed = state->flushIfChanged();
    DrawCall& snapshot = state->drawSnapshot;
    snapshot.minWorldIndex = 0;
    snapshot.maxWorldIndex = 0;
    snapshot.rect = rect;
    snapshot.rectDsdx = dsdx;
    snapshot.rectDtdy = dtdy;
    snapshot.rectOrigins = {alignment.leftOrigin, alignment.rightOrigin};
    snapshot.rectMode = rectMode;
    if (flushed) {
        state->updateDrawSnapshot();
    }

    DrawData& d = workload.drawData;
    append(d.trianglePositions, unitQuad);
    append(d.triangleColors, quadColors);
    const int32_t width = rect.width(true, true);
    const int32_t height = rect.height(true, true);
    // With flip, s advances down the height and t across the width, but each keeps its own step.
    const int32_t s1 = texcoordAt(flip ? height : width, dsdx, s);
    const int32_t t1 = texcoordAt(flip ? width : height, dtdy, t);
    // A rectangle starting inside a pixel samples its first row half a step later.
    const float yOffset = (y0 & 3) != 0 ? static_cast<float>(dtdy >> 5) / 32.0f : 0.0f;
    const float s0f = s / 32.0f;
    // With uly 6 and dtdy 1024, yOffset is (1024 >> 5) / 32 = 1.0 texel. It shifts both ends of t
    // alike, so the step per pixel does not change.
    const float t0f = t / 32.0f + yOffset;
    const float s1f = s1 / 32.0f;
    const float t1f = t1 / 32.0f + yOffset;
    // v1 is the upper-right corner and v2 the lower-left. The order of the texcoords below must
    // follow the vertex order of unitQuad.
    const float2 v1 = flip ? float2{s0f, t1f} : float2{s1f, t0f};
    const float2 v2 = flip ? float2{s1f, t0f} : float2{s0f, t1f};
    const float texcoords[12] = {s0f, t0f, v1.x, v1.y, v2.x, v2.y, s1f, t1f, v1.x, v1.y, v2.x, v2.y};
    append(d.triangleTexcoords, texcoords);
    snapshot.triangleCount += 2;

    // The bounds cover only the texels the part inside the scissor samples.
    if (scissor.isNull() || scissor.contains(rect)) {
        // Two opposite corners are enough, since s and t each vary along one axis only; the min
        // and max also cope with negative steps.
        updateTexcoordBounds(s0f, t0f);
        updateTexcoordBounds(s1f, t1f);
        return;
    }
    const FixedRect visible = scissor.intersection(rect);
    // The triangles stay in the draw call even when wholly outside the scissor; only the bounds
    // are left alone.
    if (visible.isNull()) {
        return;
    }
    // Corners are pixel distances from the rectangle's own start, where s and t apply. If the
    // scissor cuts 10 pixels off the left, step 1024 from s 0 starts the bounds at texel 10.
    const int32_t corners[2][2] = {{visible.left(true) - rect.left(true), visible.top(true) - rect.top(true)},
                                   {visible.right(true) - rect.left(true), visible.bottom(true) - rect.top(true)}};
    for (const auto& corner : corners) {
        const int32_t dx = corner[0];
        const int32_t dy = corner[1];
        const int32_t sc = texcoordAt(flip ? dy : dx, dsdx, s);
        const int32_t tc = texcoordAt(flip ? dx : dy, dtdy, t);
        updateTexcoordBounds(sc / 32.0f, tc / 32.0f + yOffset);
    }
}

void RDP::growDrawnAreas(FramebufferPair& pair, const FixedRect& scissor, const FixedRect& drawn) {
    if (scissor.isNull()) {
        return;
    }
    // The whole scissor is reserved even if nothing visible is drawn, whereas the draw areas below
    // grow only by the visible part.
    pair.reservedRect.merge(scissor);
    const FixedRect visible = scissor.intersection(drawn);
    if (visible.isNull()) {
        return;
    }
    pair.colorDrawArea.merge(visible);
    if ((otherMode.low & depthUpdateBit) != 0) {
        pair.depthDrawArea.merge(visible);
    }
}

void RDP::drawTris(uint32_t count, const float* positions, const float* texcoords, const float* colors, uint8_t tile,
                   uint8_t levels) {
    // levels is the highest level's number, so 0 means one level.
    useTexture(tile, static_cast<uint8_t>(levels + 1));
    checkFramebufferPair();
    Workload& workload = state->currentWorkload();
    FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
    if (!pair.isLastProjection(0, ProjectionType::Triangle)) {
        // Flushes only when the projection switches, so successive triangles under unchanged state
        // can share a draw call, unlike rectangles.
        state->flush();
        pair.addProjection(0, ProjectionType::Triangle);
    }
    const bool flushed = state->flushIfChanged();
    state->drawSnapshot.minWorldIndex = 0;
    state->drawSnapshot.maxWorldIndex = 0;
    if (flushed) {
        state->updateDrawSnapshot();
    }

    const size_t vertices = size_t{count} * 3;
    DrawData& d = workload.drawData;
    // Each vertex takes four position floats, two texture coordinates and four colour floats; the
    // caller's arrays must hold count * 3 vertices.
    d.trianglePositions.insert(d.trianglePositions.end(), positions, positions + vertices * 4);
    d.triangleTexcoords.insert(d.triangleTexcoords.end(), texcoords, texcoords + vertices * 2);
    d.triangleColors.insert(d.triangleColors.end(), colors, colors + vertices * 4);
    state->drawSnapshot.triangleCount += count;

    const FixedRect& scissor = scissorTop();
    FixedRect bounds;
    for (size_t i = 0; i < vertices; ++i) {
        bounds.coverPosition(positions[4 * i], positions[4 * i + 1]);
    }
    growDrawnAreas(pair, scissor, bounds);
}

void RDP::checkFramebufferPair() {
    if (!colorImageChanged && !depthImageChanged) {
        return;
    }
    // Pending draws belong to the old images, so they are flushed before the old pair ends and the
    // new one is added. If both images changed, the colour change is the reason given.
    state->flush();
    state->endFramebufferPair(colorImageChanged ? FramebufferPairEndReason::ColorChanged
                                                : FramebufferPairEndReason::DepthChanged);
    state->currentWorkload().addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                                                depthImageAddress);
    // Clearing the flags here lets later draws continue in the same pair until an image changes
    // again.
    colorImageChanged = false;
    depthImageChanged = false;
    markAttributeChanged(DrawAttribute::FramebufferImages);
}

void RDP::updateTexcoordBounds(float s, float t) {
    const DrawCall& snapshot = state->drawSnapshot;
    if (snapshot.tileCount == 0) {
        return;
    }
    std::vector<DrawCallTile>& tiles = state->currentWorkload().drawData.callTiles;
    // Clamped so that a tile range reaching past the stored tiles is not read beyond their end.
    const size_t end = std::min<size_t>(tiles.size(), size_t{snapshot.tileIndex} + snapshot.tileCount);
    for (size_t i = snapshot.tileIndex; i < end; ++i) {
        DrawCallTile& tile = tiles[i];
        // The minimum drops the fraction and the maximum rounds up, so 3.25 widens the range to
        // cover 3 to 4.
        tile.minS = std::min(tile.minS, truncateToInt32(s));
        tile.minT = std::min(tile.minT, truncateToInt32(t));
        tile.maxS = std::max(tile.maxS, truncateToInt32(std::ceil(s)));
        tile.maxT = std::max(tile.maxT, truncateToInt32(std::ceil(t)));
    }
}

}  // namespace Ulvo
