/*
 * Rectangle arithmetic on coordinates in quarter pixels, where 4 is one pixel. A rectangle with
 * reversed edges is null, and the default one has them at the extremes of int32_t, so that the
 * first position or rectangle added to it sets its bounds. The pixel accessors and scaled share
 * toPixel, which rounds down or up to whole pixels.
 */
#include "ulvo/fixed_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ulvo/shader_layouts.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

namespace {

constexpr int32_t largest = std::numeric_limits<int32_t>::max();
constexpr int32_t smallest = std::numeric_limits<int32_t>::min();

// (coordinate + 3) >> 2 with ceil, coordinate >> 2 without. The sum wraps in 32-bit two's
// complement, so coordinates near INT_MAX (the null rectangle's upper-left corner) still give a
// defined result.
int32_t toPixel(int32_t coordinate, bool ceil) {
    // 5 is 1.25 pixels and gives 1, or 2 with ceil; -5 gives -2, or -1 with ceil.
    const uint32_t rounded = static_cast<uint32_t>(coordinate) + (ceil ? 3u : 0u);
    return static_cast<int32_t>(rounded) >> 2;
}

// Rounds to whole pixels both before and after scaling, so the result is a multiple of 4. At scale
// 1.5, 7 becomes pixel 1, then 1.5, then 1, which is returned as 4; scaledCeil goes from 2 to 3
// and returns 12.
int32_t scaledFloor(int32_t coordinate, float scale) {
    return truncateToInt32(std::floor(static_cast<float>(toPixel(coordinate, false)) * scale)) << 2;
}

int32_t scaledCeil(int32_t coordinate, float scale) {
    return truncateToInt32(std::ceil(static_cast<float>(toPixel(coordinate, true)) * scale)) << 2;
}

}  // namespace

FixedRect::FixedRect() : ulx(largest), uly(largest), lrx(smallest), lry(smallest) {}

FixedRect::FixedRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) : ulx(ulx), uly(uly), lrx(lrx), lry(lry) {}

void FixedRect::reset() {
    *this = FixedRect();
}

bool FixedRect::isNull() const {
    return lrx < ulx || lry < uly;
}

bool FixedRect::isEmpty() const {
    // A rectangle of zero width or height is empty but not null, so merge still takes it into
    // account.
    return isNull() || ulx == lrx || uly == lry;
}

bool FixedRect::contains(int32_t x, int32_t y) const {
    // The right and bottom edges count as inside.
    return !isNull() && x >= ulx && x <= lrx && y >= uly && y <= lry;
}

bool FixedRect::contains(const FixedRect& other) const {
    // There is no null test: a default rectangle, with its extreme edges, is contained in every
    // other.
    return other.ulx >= ulx && other.uly >= uly && other.lrx <= lrx && other.lry <= lry;
}

FixedRect FixedRect::intersection(const FixedRect& other) const {
    if (isNull() || other.isNull()) {
        return FixedRect();
    }
    // Disjoint rectangles come out reversed, thus null: 0 to 4 and 8 to 12 give ulx 8 and lrx 4.
    return FixedRect(std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx),
                     std::min(lry, other.lry));
}

void FixedRect::merge(const FixedRect& other) {
    // A rectangle may be reversed on one axis only, and its other axis must not widen this one.
    if (other.isNull()) {
        return;
    }
    if (isNull()) {
        *this = other;
        return;
    }
    ulx = std::min(ulx, other.ulx);
    uly = std::min(uly, other.uly);
    lrx = std::max(lrx, other.lrx);
    lry = std::max(lry, other.lry);
}

int32_t FixedRect::left(bool ceil) const {
    return toPixel(ulx, ceil);
}

int32_t FixedRect::top(bool ceil) const {
    return toPixel(uly, ceil);
}

int32_t FixedRect::right(bool ceil) const {
    return toPixel(lrx, ceil);
}

int32_t FixedRect::bottom(bool ceil) const {
    return toPixel(lry, ceil);
}

int32_t FixedRect::width(bool ceilLeft, bool ceilRight) const {
    // Both terms have lost two bits to the shift, so the difference cannot overflow.
    return right(ceilRight) - left(ceilLeft);
}

int32_t FixedRect::height(bool ceilTop, bool ceilBottom) const {
    return bottom(ceilBottom) - top(ceilTop);
}

void FixedRect::coverPosition(float x, float y) {
    // The upper-left corner keeps quarter pixels while the lower-right goes up to a whole pixel: x
    // = 1.3 gives ulx 5 and lrx 8.
    ulx = std::min(ulx, truncateToInt32(x * 4.0f));
    uly = std::min(uly, truncateToInt32(y * 4.0f));
    lrx = std::max(lrx, truncateToInt32(std::ceil(x) * 4.0f));
    lry = std::max(lry, truncateToInt32(std::ceil(y) * 4.0f));
}

FixedRect FixedRect::scaled(float sx, float sy) const {
    return FixedRect(scaledFloor(ulx, sx), scaledFloor(uly, sy), scaledCeil(lrx, sx), scaledCeil(lry, sy));
}

FixedRect toFixedRect(const RSPViewport& viewport, std::span<const int16_t, 4> clipRatios) {
    const auto edge = [](float translate, int16_t ratio, float scale) {
        return static_cast<int32_t>(std::lroundf((translate - static_cast<float>(ratio) * scale) * 4.0f));
    };
    const int32_t a = edge(viewport.translate.x, clipRatios[0], viewport.scale.x);
    const int32_t b = edge(viewport.translate.y, clipRatios[1], viewport.scale.y);
    const int32_t c = edge(viewport.translate.x, clipRatios[2], viewport.scale.x);
    const int32_t d = edge(viewport.translate.y, clipRatios[3], viewport.scale.y);
    // The signs of ratio and scale decide which edge is the smaller, so they are sorted here.
    // Translate 160 and scale 160 with ratios 1 and -1 give 0 and 1280, which is 320 pixels.
    return FixedRect(std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d));
}

}  // namespace Ulvo
