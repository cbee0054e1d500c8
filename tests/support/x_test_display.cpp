/*
 * Drives and inspects windows through Xlib, on a connection that is either opened here or borrowed
 * from the caller. A test typically looks a window up by title, then passes its id to the calls
 * that focus it, send it keys or capture its pixels. Calls that change something on the server end
 * in XSync or a query, so the server has processed the request before the test goes on.
 */
#include "support/x_test_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test_support {
namespace {

Display* as_display(void* display) {
    return static_cast<Display*>(display);
}

bool has_name(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return false;
    }
    const bool same = title == name;
    XFree(name);
    return same;
}

// Tests each child before that child's own subtree and stops at the first match. `parent` itself
// is not tested. The child list belongs to the caller of XQueryTree, so it is freed on the found
// path too.
std::optional<XWindowId> find_below(Display* display, Window parent, const std::string& title) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<XWindowId> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (has_name(display, children[i], title)) {
            found = children[i];
        } else {
            found = find_below(display, children[i], title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

}  // namespace

std::unique_ptr<XTestDisplay> XTestDisplay::open() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<XTestDisplay>(new XTestDisplay(display, true));
}

std::unique_ptr<XTestDisplay> XTestDisplay::borrow(void* display) {
    return std::unique_ptr<XTestDisplay>(new XTestDisplay(display, false));
}

XTestDisplay::XTestDisplay(void* display, bool owned) : display_(display), owned_(owned) {}

// A borrowed connection stays open, as its owner still uses it.
XTestDisplay::~XTestDisplay() {
    if (owned_) {
        XCloseDisplay(as_display(display_));
    }
}

std::optional<XWindowId> XTestDisplay::find_window(const std::string& title) const {
    Display* display = as_display(display_);
    return find_below(display, DefaultRootWindow(display), title);
}

void XTestDisplay::focus(XWindowId window) const {
    // With RevertToNone the focus goes to no window, not to a parent, if `window` stops being
    // viewable.
    XSetInputFocus(as_display(display_), window, RevertToNone, CurrentTime);
    XSync(as_display(display_), False);
}

// The modifier state stays 0, so sending "Shift_L" first does not mark later keys as shifted. If
// no client selected this event type on `window`, the True argument lets it propagate to the
// ancestors.
void XTestDisplay::send_key(XWindowId window, const std::string& key, bool press) const {
    Display* display = as_display(display_);
    XKeyEvent event{};
    event.type = press ? KeyPress : KeyRelease;
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.keycode = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
    event.same_screen = True;
    XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
    XSync(display, False);
}

std::optional<XPixels> XTestDisplay::capture(XWindowId window, int x, int y, int width, int height) const {
    XImage* image = XGetImage(as_display(display_), window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    XPixels copy{width, height, {}};
    copy.pixels.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long value = XGetPixel(image, column, row);
            // Expects red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x336699 gives
            // 0x33, 0x66, 0x99.
            copy.pixels.push_back({static_cast<uint8_t>((value >> 16) & 0xFF),
                                   static_cast<uint8_t>((value >> 8) & 0xFF), static_cast<uint8_t>(value & 0xFF)});
        }
    }
    XDestroyImage(image);
    return copy;
}

XWindowId XTestDisplay::focused_window() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(as_display(display_), &focus, &revert);
    return focus;
}

XWindowId XTestDisplay::window_under_pointer(int x, int y) const {
    Display* display = as_display(display_);
    const Window root = DefaultRootWindow(display);
    // With the root as destination, x and y are absolute screen coordinates; without a source
    // window the move is unconditional.
    XWarpPointer(display, None, root, 0, 0, 0, 0, x, y);
    XSync(display, False);
    Window pointer_root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int buttons = 0;
    XQueryPointer(display, root, &pointer_root, &child, &root_x, &root_y, &window_x, &window_y, &buttons);
    return child;
}

bool XTestDisplay::viewable(XWindowId window) const {
    XWindowAttributes attributes;
    // The attributes are read only if the query succeeded. A mapped window with an unmapped
    // ancestor is IsUnviewable, so it gives false.
    return XGetWindowAttributes(as_display(display_), window, &attributes) != 0 && attributes.map_state == IsViewable;
}

void XTestDisplay::destroy(XWindowId window) const {
    XDestroyWindow(as_display(display_), window);
    XSync(as_display(display_), False);
}

}  // namespace test_support
