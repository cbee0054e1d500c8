#include "host/main_window.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host/enhancement_discs.h"
#include "host/enhancement_hooks.h"
#include "host/exit_status.h"
#include "host/input.h"
#include "host/process_end.h"
#include "host/release_thread.h"
#include "host/rumble.h"
#include "host/screenshots.h"
#include "platform/thread_names.h"
#include "platform/window.h"
#include "recomp/game_start.h"

namespace host {
namespace {

constexpr const char* window_title = "Korvel: Dunmere 64 Recompiled - Ulvo Preview";
constexpr uint32_t client_width = 1280;
constexpr uint32_t client_height = 720;

// The game window: created on the main thread and kept until the process ends (never
// destroyed: the renderer's threads draw into it up to the end).
std::atomic<platform::Window*> main_window{nullptr};
// A close asked for on another thread, passed to the window by the main thread's next update.
std::atomic<bool> close_wanted{false};

[[noreturn]] void exit_for_window(int status, const platform::WindowOpening& opening) {
    std::fprintf(stderr, "[window] %s failed (%s)\n", opening.failed_call.c_str(), opening.error.c_str());
    std::exit(status);  // a normal exit: the at-exit handlers run
}

// The user closed the window (or something asked the application to quit): the game's last
// saves reach the disk, the motors stop and the process ends at once, without at-exit handlers.
// A window closed after the game's start was refused (and reported) ends with status 9 and a
// line saying so.
[[noreturn]] void end_closed_by_user() {
    write_pending_saves();
    std::fputs("[window] closed by user\n", stderr);
    const bool started = !recomp::was_game_start_refused();
    if (!started) {
        std::fputs(game_not_started_line, stderr);
    }
    rumble_shutdown();
    end_process_at_once(started ? exit_ok : exit_game_not_started);
}

// What each event of the window does; the window manager does the rest.
void handle_window_event(platform::Window& window, const platform::WindowEvent& event) {
    switch (event.kind) {
        case platform::WindowEventKind::quit:
            end_closed_by_user();
        case platform::WindowEventKind::close_requested:
            // Motors off for good, then the quit that ends the program at this drain.
            rumble_shutdown();
            window.request_quit();
            break;
        case platform::WindowEventKind::resized:
            set_enhancement_aspect_ratio(event.width, event.height);
            break;
        case platform::WindowEventKind::focus_lost:
            rumble_stop_all();
            break;
        case platform::WindowEventKind::focus_gained:
            break;
    }
}

}  // namespace

void* create_host_gfx() {
    return nullptr;
}

osrt::renderer::WindowHandle create_main_window(void*) {
    platform::WindowOpening opening = platform::Window::open(window_title, client_width, client_height);
    if (opening.failure == platform::WindowOpenFailure::no_window_system) {
        exit_for_window(exit_window_system, opening);
    }
    if (opening.window == nullptr) {
        exit_for_window(exit_window_creation, opening);
    }
    platform::Window* window = opening.window.release();
    main_window.store(window);
    set_input_window(&window->input());
    set_screenshot_window(window->native());
    movie_create_overlay_window(window->native());
    std::fputs("[window] created 1280x720 Ulvo preview window\n", stderr);
    return {window, static_cast<uint32_t>(platform::current_native_thread_id())};
}

void update_main_window(void*) {
    movie_update_overlay();
    if (platform::Window* window = main_window.load()) {
        if (close_wanted.exchange(false)) {
            window->request_close();
        }
        while (std::optional<platform::WindowEvent> event = window->next_event()) {
            handle_window_event(*window, *event);
        }
    }
    take_pending_screenshot();
    rumble_refresh();
}

platform::Window& game_window(const osrt::renderer::WindowHandle& handle) {
    return *static_cast<platform::Window*>(handle.window);
}

void request_main_window_close() {
    if (main_window.load() != nullptr) {
        close_wanted.store(true);
    }
}

}  // namespace host
