/*
 * Saves pictures of the game window as PNG files and reports the outcome as a toast. A request
 * only sets a flag; the capture, the file name and the message are the work of the next
 * take_pending call. The folder and the window must be set before that, or the request ends in a
 * failure toast. The free functions forward to one process-wide Screenshots object.
 */
#include "host/screenshots.h"

#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "host/png_file.h"
#include "host/toast.h"
#include "platform/open_folder.h"
#include "platform/screen_capture.h"

namespace host {
namespace {

Screenshots& process_screenshots() {
    // Built on first use. The toast function is handed in, so another Screenshots object can
    // report elsewhere.
    static Screenshots screenshots(show_toast);
    return screenshots;
}

bool has_window(const platform::NativeWindow& window) {
    return window.display != nullptr && window.window != 0;
}

bool name_is_taken(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as a taken
    // name.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

Screenshots::Screenshots(ToastSink toast) : toast_(std::move(toast)) {}

void Screenshots::init(const std::filesystem::path& folder) {
    // The folder is kept even if creating it fails below; open_folder tries to create it again.
    folder_ = folder;
    std::fprintf(stderr, "[capture] screenshots folder: %s\n", folder_.c_str());
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) {
        std::fprintf(stderr, "[capture] could not create %s: %s\n", folder_.c_str(), error.message().c_str());
    }
}

void Screenshots::set_window(const platform::NativeWindow& window) {
    window_ = window;
}

void Screenshots::request() {
    // The release here pairs with the acquire in take_pending, so what the requesting thread wrote
    // before is visible there. Several requests before the next take_pending become one picture.
    pending_.store(true, std::memory_order_release);
}

void Screenshots::take_pending() {
    // The flag is cleared before the work starts, so a request made during a capture waits for the
    // next call. One that finds no window is used up and not retried.
    if (!pending_.exchange(false, std::memory_order_acquire)) {
        return;
    }
    if (!has_window(window_) || folder_.empty()) {
        toast_("Screenshot failed: capture window is not ready");
        return;
    }
    std::filesystem::path path = make_path();
    if (capture_window_png(window_, path)) {
        std::fprintf(stderr, "[capture] saved %s\n", path.c_str());
        toast_("Saved to screenshots/" + path.filename().string());
    } else {
        std::fputs("[capture] failed\n", stderr);
        toast_("Screenshot capture failed");
    }
}

void Screenshots::open_folder() {
    if (folder_.empty()) {
        return;
    }
    std::error_code error;
    // The folder may have been deleted since init; one that already exists is no error.
    std::filesystem::create_directories(folder_, error);
    if (error || !platform::open_folder(folder_)) {
        toast_("Could not open screenshots folder");
    }
}

std::filesystem::path Screenshots::make_path() const {
    return unused_screenshot_path(folder_, platform::local_time_now());
}

void init_screenshots(const std::filesystem::path& folder) {
    process_screenshots().init(folder);
}
void set_screenshot_window(const platform::NativeWindow& window) {
    process_screenshots().set_window(window);
}
void request_screenshot() {
    process_screenshots().request();
}
void take_pending_screenshot() {
    process_screenshots().take_pending();
}
void open_screenshots_folder() {
    process_screenshots().open_folder();
}
std::filesystem::path make_screenshot_path() {
    return process_screenshots().make_path();
}

bool capture_window_png(const platform::NativeWindow& window, const std::filesystem::path& path) {
    std::optional<platform::RgbaImage> image = platform::capture_client_area(window);
    return image && write_png_file(path, *image);
}

std::filesystem::path unused_screenshot_path(const std::filesystem::path& folder, const platform::LocalTime& time) {
    char stem[128];
    // Fixed widths keep the names in time order: 14:07:09 and 45 ms ends the stem with
    // _14-07-09-045.
    std::snprintf(stem, sizeof(stem), "Korvel_%04u-%02u-%02u_%02u-%02u-%02u-%03u", time.year, time.month, time.day,
                  time.hour, time.minute, time.second, time.millisecond);
    std::filesystem::path path = folder / (std::string(stem) + ".png");
    // The plain name comes first, then -2, -3 and so on until one is free.
    for (unsigned number = 2; name_is_taken(path); ++number) {
        path = folder / (std::string(stem) + "-" + std::to_string(number) + ".png");
    }
    return path;
}

}  // namespace host
