/*
 * Copies what the screen shows at a window's client area into an RGBA picture with opaque alpha.
 * The pixels come from the root window, so anything lying in front of the window is captured as
 * well. The client area is placed on the screen and clipped to it; the part that is left is
 * fetched in one request and converted channel by channel, using the colour masks of the fetched
 * image.
 */
#include "platform/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>

namespace platform {
namespace {

// One colour channel of the screen's pixel values, widened or narrowed to 8 bits.
class Channel {
public:
    // The mask's trailing zeros give the shift, and the shifted mask the largest value: 0xF800
    // gives shift 11 and maximum 31.
    explicit Channel(unsigned long mask)
        : mask_(mask), shift_(std::countr_zero(mask)), maximum_(mask >> std::countr_zero(mask)) {}

    bool usable() const {
        return mask_ != 0;
    }
    // Scales with rounding: with a maximum of 31, a value of 16 gives (4080 + 15) / 31 = 132, and
    // 31 gives 255. usable() must hold, since a mask of 0 would divide by zero.
    uint8_t of(unsigned long pixel) const {
        unsigned long value = (pixel & mask_) >> shift_;
        return static_cast<uint8_t>((value * 255 + maximum_ / 2) / maximum_);
    }

private:
    unsigned long mask_;
    int shift_;
    unsigned long maximum_;
};

// The right and bottom edges are exclusive, so right - left is the width.
struct Rectangle {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool empty() const {
        return right <= left || bottom <= top;
    }
};

// Copies `shot`, taken at `area` of the screen, into `image`, whose top-left corner lies at
// (`origin_x`, `origin_y`) on the screen.
bool copy_pixels(XImage* shot, const Rectangle& area, int origin_x, int origin_y, RgbaImage& image) {
    const Channel red(shot->red_mask);
    const Channel green(shot->green_mask);
    const Channel blue(shot->blue_mask);
    if (!red.usable() || !green.usable() || !blue.usable()) {
        return false;  // not a true-colour screen
    }
    for (int y = area.top; y < area.bottom; ++y) {
        uint8_t* row = image.pixels.data() + (static_cast<std::size_t>(y - origin_y) * image.width) * 4;
        for (int x = area.left; x < area.right; ++x) {
            // The two pictures start at different corners: with the window at x = -100 and the
            // area clipped to x = 0, column 0 of the shot lands in column 100 of the image.
            unsigned long pixel = XGetPixel(shot, x - area.left, y - area.top);
            uint8_t* out = row + static_cast<std::size_t>(x - origin_x) * 4;
            out[0] = red.of(pixel);
            out[1] = green.of(pixel);
            out[2] = blue.of(pixel);
        }
    }
    return true;
}

}  // namespace

std::optional<RgbaImage> capture_client_area(const NativeWindow& window) {
    if (window.display == nullptr || window.window == 0) {
        return std::nullopt;
    }
    auto* display = static_cast<Display*>(window.display);
    const auto handle = static_cast<::Window>(window.window);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, handle, &attributes) == 0 || attributes.map_state != IsViewable ||
        attributes.width <= 0 || attributes.height <= 0) {
        return std::nullopt;
    }
    int screen_x = 0;
    int screen_y = 0;
    ::Window child = 0;
    XWindowAttributes root;
    // Finds where the client's top-left corner lies on the root window; it is negative when the
    // window hangs over the left or top edge.
    if (XTranslateCoordinates(display, handle, attributes.root, 0, 0, &screen_x, &screen_y, &child) == 0 ||
        XGetWindowAttributes(display, attributes.root, &root) == 0) {
        return std::nullopt;
    }

    RgbaImage image;
    image.width = static_cast<uint32_t>(attributes.width);
    image.height = static_cast<uint32_t>(attributes.height);
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
    // copy_pixels() writes only the three colours, so alpha is set here for the whole picture,
    // including parts off the screen.
    for (std::size_t alpha = 3; alpha < image.pixels.size(); alpha += 4) {
        image.pixels[alpha] = 255;
    }
    // The screen can only be read where it exists; the rest of the client stays black.
    const Rectangle visible{std::max(screen_x, 0), std::max(screen_y, 0),
                            std::min(screen_x + attributes.width, root.width),
                            std::min(screen_y + attributes.height, root.height)};
    // A window wholly off the screen gives a black picture, not a failure.
    if (visible.empty()) {
        return image;
    }
    XImage* shot = XGetImage(display, attributes.root, visible.left, visible.top,
                             static_cast<unsigned>(visible.right - visible.left),
                             static_cast<unsigned>(visible.bottom - visible.top), AllPlanes, ZPixmap);
    if (shot == nullptr) {
        return std::nullopt;
    }
    bool copied = copy_pixels(shot, visible, screen_x, screen_y, image);
    XDestroyImage(shot);
    if (!copied) {
        return std::nullopt;
    }
    return image;
}

}  // namespace platform
