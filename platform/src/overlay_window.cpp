#include "platform/overlay_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

constexpr int picture_depth = 24;

// X reports a refused request later, to one handler for the whole process. Every request of an
// overlay is followed by XSync on the calling thread, so the handler tells the overlay's errors
// apart by the connection this thread is waiting on, and hands every other error to the handler
// that was there before (the window library's, which also serves the game window).
thread_local Display* waiting_display = nullptr;
thread_local unsigned long first_error = 0;
XErrorHandler previous_handler = nullptr;
std::once_flag handler_installed;

int record_overlay_error(Display* display, XErrorEvent* event) {
    if (display == waiting_display) {
        if (first_error == 0) {
            first_error = event->error_code;
        }
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, event) : 0;
}

// Sends `requests` on `display` and waits until the display has carried them out; the error
// code of the first one it refused, or 0.
template <typename Requests>
unsigned long carry_out(Display* display, Requests&& requests) {
    waiting_display = display;
    first_error = 0;
    requests();
    XSync(display, False);
    waiting_display = nullptr;
    return first_error;
}

// A 24-bit true-colour visual whose pixels are 32-bit words laid out as 0x00RRGGBB, so a picture
// of blue, green, red, x bytes goes to the display as it is.
bool find_picture_visual(Display* display, XVisualInfo& visual) {
    if (XMatchVisualInfo(display, DefaultScreen(display), picture_depth, TrueColor, &visual) == 0 ||
        visual.red_mask != 0xFF0000 || visual.green_mask != 0xFF00 || visual.blue_mask != 0xFF) {
        return false;
    }
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool words = false;
    for (int i = 0; i < count; ++i) {
        words = words || (formats[i].depth == picture_depth && formats[i].bits_per_pixel == 32);
    }
    XFree(formats);
    return words;
}

// Input shapes came with version 1.1 of the shape extension.
bool has_input_shapes(Display* display) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    return XShapeQueryExtension(display, &event_base, &error_base) != 0 &&
           XShapeQueryVersion(display, &major, &minor) != 0 && (major > 1 || (major == 1 && minor >= 1));
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// What the window manager needs to know: never give it the focus, keep it above its owner, no
// frame or title bar, and no entry in task bars or pagers.
void describe_to_window_manager(Display* display, ::Window window, ::Window owner) {
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(display, window, &hints);
    XSetTransientForHint(display, window, owner);
    XStoreName(display, window, "");

    XSizeHints placement{};
    placement.flags = USPosition | USSize;
    XSetWMNormalHints(display, window, &placement);

    // The decorations word of the Motif hints, the one frames are still switched off with.
    constexpr unsigned long decorations_given = 2;
    const unsigned long motif_hints[5] = {decorations_given, 0, 0, 0, 0};
    const Atom motif = atom(display, "_MOTIF_WM_HINTS");
    XChangeProperty(display, window, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif_hints), 5);

    const Atom states[2] = {atom(display, "_NET_WM_STATE_SKIP_TASKBAR"), atom(display, "_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 2);
}

}  // namespace

struct OverlayWindow::Resources {
    std::mutex mutex;
    Display* display = nullptr;
    XVisualInfo visual{};
    Colormap colormap = 0;
    ::Window window = 0;
    GC gc = nullptr;
    // The picture the window shows: its background, which the display repaints by itself.
    Pixmap picture = 0;
    uint32_t picture_width = 0;
    uint32_t picture_height = 0;

    ~Resources() {
        if (display == nullptr) {
            return;
        }
        if (picture != 0) {
            XFreePixmap(display, picture);
        }
        if (gc != nullptr) {
            XFreeGC(display, gc);
        }
        if (window != 0) {
            XDestroyWindow(display, window);
        }
        if (colormap != 0) {
            XFreeColormap(display, colormap);
        }
        XCloseDisplay(display);
    }
};

OverlayWindow::OverlayWindow(std::unique_ptr<Resources> resources) : resources_(std::move(resources)) {}

OverlayWindow::~OverlayWindow() = default;

OverlayOpening OverlayWindow::create(const NativeWindow& owner) {
    std::call_once(handler_installed, [] {
        previous_handler = XSetErrorHandler(record_overlay_error);
    });

    auto resources = std::make_unique<Resources>();
    const char* display_name = owner.display != nullptr ? DisplayString(static_cast<Display*>(owner.display)) : nullptr;
    errno = 0;
    resources->display = XOpenDisplay(display_name);
    if (resources->display == nullptr) {
        return {nullptr, OverlayFailure::display_unsuitable, static_cast<unsigned long>(errno)};
    }
    Display* display = resources->display;
    if (!find_picture_visual(display, resources->visual)) {
        return {nullptr, OverlayFailure::display_unsuitable, BadMatch};
    }
    if (!has_input_shapes(display)) {
        return {nullptr, OverlayFailure::display_unsuitable, BadImplementation};
    }

    const unsigned long error = carry_out(display, [&] {
        const ::Window root = DefaultRootWindow(display);
        resources->colormap = XCreateColormap(display, root, resources->visual.visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = resources->colormap;
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        resources->window =
            XCreateWindow(display, root, 0, 0, 1, 1, 0, picture_depth, InputOutput, resources->visual.visual,
                          CWColormap | CWBackPixel | CWBorderPixel, &attributes);
        describe_to_window_manager(display, resources->window, static_cast<::Window>(owner.window));
        // No input region: clicks and the pointer go to whatever lies below.
        XShapeCombineRectangles(display, resources->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        resources->gc = XCreateGC(display, resources->window, 0, nullptr);
    });
    if (error != 0) {
        return {nullptr, OverlayFailure::window_refused, error};
    }
    return {std::unique_ptr<OverlayWindow>(new OverlayWindow(std::move(resources))), OverlayFailure::none, 0};
}

unsigned long OverlayWindow::update(WindowPosition position, uint32_t width, uint32_t height,
                                    std::span<const uint32_t> pixels) {
    Resources& r = *resources_;
    std::lock_guard lock(r.mutex);
    if (width == 0 || height == 0 || pixels.size() != static_cast<std::size_t>(width) * height) {
        return BadValue;
    }
    // Xlib only reads the words; it wants a writable pointer all the same.
    XImage* image = XCreateImage(r.display, r.visual.visual, picture_depth, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(pixels.data())), width, height, 32,
                                 static_cast<int>(width * 4));
    if (image == nullptr) {
        return BadAlloc;
    }
    image->byte_order = LSBFirst;  // the words are in this machine's order
    const unsigned long error = carry_out(r.display, [&] {
        const Pixmap previous = r.picture;
        if (r.picture == 0 || r.picture_width != width || r.picture_height != height) {
            r.picture = XCreatePixmap(r.display, DefaultRootWindow(r.display), width, height, picture_depth);
            r.picture_width = width;
            r.picture_height = height;
        }
        XPutImage(r.display, r.picture, r.gc, image, 0, 0, 0, 0, width, height);
        XMoveResizeWindow(r.display, r.window, position.x, position.y, width, height);
        // The display may have copied the background when it was set: set it again.
        XSetWindowBackgroundPixmap(r.display, r.window, r.picture);
        XClearWindow(r.display, r.window);
        if (previous != 0 && previous != r.picture) {
            XFreePixmap(r.display, previous);
        }
    });
    image->data = nullptr;  // the words are the caller's
    XDestroyImage(image);
    return error;
}

void OverlayWindow::show() {
    Resources& r = *resources_;
    std::lock_guard lock(r.mutex);
    carry_out(r.display, [&] {
        XMapRaised(r.display, r.window);
    });
}

void OverlayWindow::hide() {
    Resources& r = *resources_;
    std::lock_guard lock(r.mutex);
    carry_out(r.display, [&] {
        XWithdrawWindow(r.display, r.window, DefaultScreen(r.display));
    });
}

NativeWindow OverlayWindow::native() const {
    return {resources_->display, resources_->window};
}

}  // namespace platform
