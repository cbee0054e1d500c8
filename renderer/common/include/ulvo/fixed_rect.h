#pragma once
// A rectangle in the display processor's screen units: 10.2 fixed point (quarter pixels), the
// units of the scissor, fill-rectangle and texture-rectangle commands. Both corners are
// inclusive: (0, 0, 4, 4) spans pixels 0 to 1. The rounding rules below decide whether a partly
// covered pixel counts, for every renderer area that uses the type.
#include <cstdint>
#include <span>

namespace Ulvo {

struct RSPViewport;

struct FixedRect {
    int32_t ulx;
    int32_t uly;
    int32_t lrx;
    int32_t lry;

    // The null rectangle (INT_MAX, INT_MAX, INT_MIN, INT_MIN): the neutral element of merge, so
    // an area can start null and grow.
    FixedRect();
    FixedRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);

    void reset();
    // Any rectangle with lrx < ulx or lry < uly counts as null.
    bool isNull() const;
    // Null, or no area (zero width or zero height).
    bool isEmpty() const;
    // Whether the point lies inside, corners included; never inside a null rectangle.
    bool contains(int32_t x, int32_t y) const;
    // Whether other lies inside this one. There is no null test: the null rectangle counts as
    // contained in every rectangle.
    bool contains(const FixedRect& other) const;
    // The overlap, itself null when the two do not overlap; null when either is null.
    FixedRect intersection(const FixedRect& other) const;
    // Grows this rectangle to cover other. Merging a null rectangle changes nothing; merging into
    // a null one copies other.
    void merge(const FixedRect& other);
    // Grows this rectangle to cover a screen position in pixels: the upper-left corner takes the
    // position in quarter pixels truncated toward zero, the lower-right one the position rounded
    // up to whole pixels. A coordinate that is not finite or leaves the 32-bit range converts to
    // INT_MIN (truncateToInt32), so it can only widen the upper-left corner.
    void coverPosition(float x, float y);

    // Whole-pixel coordinates: rounded up with ceil, down without it (arithmetic shifts, so
    // left(false) of -1 is -1 and left(true) of -1 is 0).
    int32_t left(bool ceil) const;
    int32_t top(bool ceil) const;
    int32_t right(bool ceil) const;
    int32_t bottom(bool ceil) const;
    int32_t width(bool ceilLeft, bool ceilRight) const;
    int32_t height(bool ceilTop, bool ceilBottom) const;

    // The rectangle brought to a resolution sx, sy times the console's: the upper-left corner is
    // cut to whole pixels and the lower-right one raised to whole pixels before scaling, so the
    // result covers every pixel this one touched and has no sub-pixel part.
    FixedRect scaled(float sx, float sy) const;

    bool operator==(const FixedRect&) const = default;
};

// The screen rectangle of a signal-processor viewport with its four clip ratios (left, top,
// right, bottom): each edge is translate - ratio x scale, in quarter pixels rounded to nearest
// (halves away from zero), with the corners ordered so that the upper-left one is the smaller.
FixedRect toFixedRect(const RSPViewport& viewport, std::span<const int16_t, 4> clipRatios);

}  // namespace Ulvo
