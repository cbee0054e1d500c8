/*
 * Builds a press and then a release event for one key and sends both through the X server to the
 * window's own native handle.
 */
#include "x11_keys.h"

#include <X11/Xlib.h>

namespace application_tests {

void sendKey(const platform::Window& window, const char* keySymbol) {
    Display* display = static_cast<Display*>(window.native().display);
    const auto target = static_cast<::Window>(window.native().window);
    for (int type : {KeyPress, KeyRelease}) {
        XKeyEvent key{};
        key.type = type;
        key.display = display;
        key.window = target;
        key.root = DefaultRootWindow(display);
        key.keycode = XKeysymToKeycode(display, XStringToKeysym(keySymbol));
        key.same_screen = True;
        XSendEvent(display, target, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&key));
    }
    // Waits until the server has processed both requests; False keeps the events already queued.
    XSync(display, False);
}

}  // namespace application_tests
