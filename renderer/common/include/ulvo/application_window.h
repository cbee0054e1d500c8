#pragma once
// The window the renderer presents into: either its own window or the host's. When its
// listener (the Application) asks for event routing, every event of the window system is
// offered to the listener before anyone else sees it, so that the inspector and the debug
// keys work inside a window the renderer does not own. It also switches the window between
// windowed and borderless full screen, reads the display's refresh rate and notices when the
// window was moved.
//
// Threads: setup, setFullScreen and the destructor of a window that owns its own window run
// on the main thread (the window layer's rule for SDL window calls); the rest may run
// anywhere: detectWindowMoved and getRefreshRate are for the present thread, the listener's
// filter runs on the thread that queues the event.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/window.h"

namespace platform {
class EventFilter;
class SystemEvent;
}  // namespace platform

namespace Ulvo {

class ApplicationWindow {
public:
    class Listener {
    public:
        // Whether the listener wants to see the events (the Application: in developer mode).
        virtual bool usesEventFilters() = 0;
        // Sees an event first; true consumes it (it is dropped).
        virtual bool sdlEventFilter(const platform::SystemEvent& event) = 0;

    protected:
        ~Listener() = default;
    };

    // Client size of the renderer's own window.
    static constexpr uint32_t OwnWindowWidth = 1280;
    static constexpr uint32_t OwnWindowHeight = 720;

    ApplicationWindow();
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    // Creates the renderer's own resizable window titled `title`, with a 1280 x 720 client area
    // centred on the primary display. When it cannot be created ("[window] ..." on standard
    // error) the renderer goes on with a null window handle.
    void setup(const std::string& title, Listener* listener);
    // Attaches to the host's window.
    void setupFromHandle(platform::Window* window, Listener* listener);

    // Installs the event filter, once, when the listener uses event filters and there is a
    // window. Called on every screen update. The filter stays until this window is destroyed;
    // events the listener does not consume get the answer of the filter installed before.
    void installSdlEventFilter();

    // Borderless on the whole display, or back to the window as it was (maximised again when
    // it was maximised). Asking for the current mode does nothing.
    void setFullScreen(bool fullScreen);

    // Reads the refresh rate of the window's display. When the display cannot be found
    // ("GetMonitorInfo failed.") or its mode cannot be read ("EnumDisplaySettings failed."),
    // or the display names no rate (a virtual X server's), the rate stays as it was (0 before
    // the first success).
    void detectRefreshRate();
    uint32_t getRefreshRate() const {
        return refreshRate.load();
    }
    // The rate a query of the window's display gives; none when it gives none, after printing
    // why when the query failed.
    static std::optional<uint32_t> refreshRateOf(const platform::DisplayQuery& display);
    // The rate reported for a display frequency: 59 Hz is 60, 119 is 120, 143 stays 143.
    static uint32_t reportedRefreshRate(uint32_t displayFrequency);

    // Whether the window is somewhere else than at the last call (true at the first call).
    bool detectWindowMoved();

    // The window presented into; null before setup or when the own window failed.
    platform::Window* windowHandle() const {
        return handle;
    }

private:
    std::unique_ptr<platform::Window> ownWindow;  // the renderer's own window, when it made one
    platform::Window* handle = nullptr;
    Listener* listener = nullptr;
    std::atomic<uint32_t> refreshRate{0};
    bool fullScreen = false;
    bool wasMaximized = false;  // when full screen was entered
    int32_t lastX = 0x7FFFFFFF;
    int32_t lastY = 0x7FFFFFFF;
    platform::Window* sdlWindow = nullptr;  // the window whose events may be routed to the listener
    // Declared after the window, so that it stops calling the listener before the window goes.
    std::unique_ptr<platform::EventFilter> eventFilter;
    platform::WindowRect windowedRect;  // when full screen was entered
};

}  // namespace Ulvo
