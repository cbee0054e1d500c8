#pragma once
// Screenshots of the game window, written as PNG files into the screenshots folder. A request
// only raises a flag; the window update takes the shot on the main thread by copying what the
// screen shows in the window's client area (windows over it included). Results are reported
// on standard error ("[capture] ...") and as a toast.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/window.h"

#include "platform/window.h"

namespace host {

// The screenshot service. One process-wide instance serves the functions below; tests make
// their own, with their own toast receiver.
class Screenshots {
public:
    using ToastSink = std::function<void(const std::string&)>;

    explicit Screenshots(ToastSink toast);
    Screenshots(const Screenshots&) = delete;
    Screenshots& operator=(const Screenshots&) = delete;

    // Start-up: stores the folder, prints it and creates it with its missing parents.
    void init(const std::filesystem::path& folder);
    // Once, when the game window is created.
    void set_window(const platform::NativeWindow& window);
    // Any thread. Several requests before the next window update give one shot.
    void request();
    // Main thread, from the window update: takes the shot when one was requested.
    void take_pending();
    // Creates the folder and shows it in the file manager (the overlay's button).
    void open_folder();
    // The full path of a new shot taken now.
    std::filesystem::path make_path() const;

private:
    ToastSink toast_;
    // Set before any reader runs and never changed afterwards.
    std::filesystem::path folder_;
    platform::NativeWindow window_;
    std::atomic<bool> pending_ = false;
};

void init_screenshots(const std::filesystem::path& folder);
void set_screenshot_window(const platform::NativeWindow& window);
void request_screenshot();
void take_pending_screenshot();
void open_screenshots_folder();
std::filesystem::path make_screenshot_path();

// Copies the window's client area from the screen and writes it as a PNG (alpha 255) to
// `path`. False when the window is not shown, the screen cannot be read or the file cannot be
// written completely.
bool capture_window_png(const platform::NativeWindow& window, const std::filesystem::path& path);

// "Korvel_<yyyy>-<mm>-<dd>_<hh>-<mm>-<ss>-<ms>.png" for a shot taken at `time`, in `folder`.
// When a file of that name exists already (a shot of the same millisecond), "-2", "-3", ...
// is added before ".png" until the name is unused, so no shot replaces another.
std::filesystem::path unused_screenshot_path(const std::filesystem::path& folder, const platform::LocalTime& time);

// The window that screenshots capture; set once when the main window is created.
void set_screenshot_window(const platform::NativeWindow& window);

// Asks for a screenshot at the next window update (any thread).
void request_screenshot();

// Takes the requested screenshot, if any. The main window's update, main thread.
void take_pending_screenshot();

}  // namespace host
