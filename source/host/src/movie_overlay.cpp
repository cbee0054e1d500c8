#include "movie_overlay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "host/enhancement_discs.h"
#include "movie_player.h"
#include "platform/overlay_window.h"
#include "platform/window.h"

namespace host {
namespace {

constexpr double four_to_three = 1.3333333333333333;

struct MovieOverlayState {
    // Both are set once, on the main thread, when the game window is made; the player and the
    // presenter only read them.
    std::atomic<platform::OverlayWindow*> overlay{nullptr};
    platform::NativeWindow main_window;

    std::mutex frame_mutex;
    std::vector<uint8_t> frame;  // movie_frame_bytes, or empty

    bool shown = false;  // the window's update thread only
    std::atomic<bool> failure_reported{false};
    std::atomic<bool> ready_reported{false};
};

MovieOverlayState& state() {
    static MovieOverlayState movie_overlay;
    return movie_overlay;
}

// One frame pixel as a word: blue in the low byte, alpha in the high one.
uint32_t frame_pixel(std::span<const uint8_t> frame, uint32_t x, uint32_t y) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, frame.data() + (static_cast<std::size_t>(y) * movie_frame_width + x) * 4, 4);
    return pixel;
}

// Each byte of a and b mixed as (a x (256 - weight) + b x weight) / 256, rounded.
uint32_t mix(uint32_t a, uint32_t b, uint32_t weight) {
    uint32_t mixed = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const uint32_t channel = (((a >> shift) & 0xFF) * (256 - weight) + ((b >> shift) & 0xFF) * weight + 128) >> 8;
        mixed |= channel << shift;
    }
    return mixed;
}

// For one output pixel along an axis of `count` pixels taken from `source` pixels: the two
// source pixels around its centre and the second one's weight out of 256.
struct Tap {
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t weight = 0;
};

Tap tap(int32_t index, int32_t count, uint32_t source) {
    const double centre = (index + 0.5) * source / count - 0.5;
    const double clamped = std::clamp(centre, 0.0, static_cast<double>(source - 1));
    const auto first = static_cast<uint32_t>(clamped);
    const uint32_t second = std::min(first + 1, source - 1);
    const auto weight = static_cast<uint32_t>(std::lround((clamped - first) * 256.0));
    return {first, second, weight};
}

// The game window's client area on the screen; nothing while it is hidden or minimised.
std::optional<platform::WindowRect> client_on_screen(const platform::NativeWindow& window) {
    const platform::WindowSize size = platform::native_client_size(window);
    const std::optional<platform::WindowPosition> origin = platform::native_window_position(window);
    if (!origin || size.width == 0 || size.height == 0) {
        return std::nullopt;
    }
    return platform::WindowRect{origin->x, origin->y, size.width, size.height};
}

// The client-sized picture: black, with the shared frame fitted into it; nothing when there is no
// whole frame. Holds the frame mutex while it scales.
std::optional<std::vector<uint32_t>> paint_client(const platform::WindowRect& client) {
    std::vector<uint32_t> canvas(static_cast<std::size_t>(client.width) * client.height, 0);
    MovieOverlayState& movie = state();
    std::lock_guard lock(movie.frame_mutex);
    if (movie.frame.size() != movie_frame_bytes) {
        return std::nullopt;
    }
    const MovieRect rect = fit_movie_to_client(static_cast<int32_t>(client.width), static_cast<int32_t>(client.height));
    scale_movie_frame(movie.frame, canvas, client.width, rect);
    return canvas;
}

}  // namespace

MovieRect fit_movie_to_client(int32_t client_width, int32_t client_height) {
    int32_t width = client_width;
    auto height = static_cast<int32_t>(client_width / four_to_three + 0.5);
    if (height > client_height) {
        height = client_height;
        width = static_cast<int32_t>(client_height * four_to_three + 0.5);
    }
    return {(client_width - width) / 2, (client_height - height) / 2, width, height};
}

void scale_movie_frame(std::span<const uint8_t> frame, std::span<uint32_t> canvas, uint32_t canvas_width,
                       const MovieRect& rect) {
    std::vector<Tap> columns(static_cast<std::size_t>(std::max(rect.width, 0)));
    for (int32_t x = 0; x < rect.width; ++x) {
        columns[x] = tap(x, rect.width, movie_frame_width);
    }
    for (int32_t y = 0; y < rect.height; ++y) {
        const Tap row = tap(y, rect.height, movie_frame_height);
        uint32_t* out = canvas.data() + static_cast<std::size_t>(rect.y + y) * canvas_width + rect.x;
        for (int32_t x = 0; x < rect.width; ++x) {
            const Tap& column = columns[x];
            const uint32_t top = mix(frame_pixel(frame, column.first, row.first),
                                     frame_pixel(frame, column.second, row.first), column.weight);
            const uint32_t bottom = mix(frame_pixel(frame, column.first, row.second),
                                        frame_pixel(frame, column.second, row.second), column.weight);
            out[x] = mix(top, bottom, row.weight);
        }
    }
}

void movie_create_overlay_window(const platform::NativeWindow& game_window) {
    MovieOverlayState& movie = state();
    movie.main_window = game_window;
    platform::OverlayOpening opening = platform::OverlayWindow::create(game_window);
    switch (opening.failure) {
        case platform::OverlayFailure::none:
            // Kept until the process ends, as the game window is: the player may present from
            // its own thread up to the end.
            movie.overlay.store(opening.window.release());
            break;
        case platform::OverlayFailure::display_unsuitable:
            std::fprintf(stderr, "[ps1-movie] window class failed (error %lu)\n", opening.error);
            break;
        case platform::OverlayFailure::window_refused:
            std::fprintf(stderr, "[ps1-movie] overlay window failed (error %lu)\n", opening.error);
            break;
    }
}

platform::OverlayWindow* movie_overlay_window() {
    return state().overlay.load();
}

void movie_hand_over_frame(std::span<const uint8_t> frame) {
    MovieOverlayState& movie = state();
    std::lock_guard lock(movie.frame_mutex);
    movie.frame.assign(frame.begin(), frame.end());
}

void movie_clear_frame() {
    MovieOverlayState& movie = state();
    std::lock_guard lock(movie.frame_mutex);
    movie.frame.clear();
}

bool movie_present_frame() {
    MovieOverlayState& movie = state();
    platform::OverlayWindow* overlay = movie.overlay.load();
    if (overlay == nullptr || movie.main_window.window == 0) {
        return false;
    }
    const std::optional<platform::WindowRect> client = client_on_screen(movie.main_window);
    if (!client) {
        return false;  // hidden or minimised: nothing to cover, and nothing to say
    }
    std::optional<std::vector<uint32_t>> picture;
    try {
        picture = paint_client(*client);
    } catch (const std::bad_alloc&) {
        return false;  // no memory for a client-sized picture: as if it could not be made
    }
    if (!picture) {
        return false;
    }
    const unsigned long error = overlay->update({client->x, client->y}, client->width, client->height, *picture);
    if (error != 0) {
        if (!movie.failure_reported.exchange(true)) {
            std::fprintf(stderr, "[ps1-movie] UpdateLayeredWindow failed (error %lu)\n", error);
        }
        return false;
    }
    if (!movie.ready_reported.exchange(true)) {
        std::fputs("[ps1-movie] layered video presentation ready\n", stderr);
    }
    return true;
}

void movie_reset_presentation_messages() {
    MovieOverlayState& movie = state();
    movie.failure_reported.store(false);
    movie.ready_reported.store(false);
}

void movie_update_overlay() {
    MovieOverlayState& movie = state();
    platform::OverlayWindow* overlay = movie.overlay.load();
    if (overlay == nullptr || movie.main_window.window == 0) {
        return;
    }
    if (movie_is_playing()) {
        // Once shown, the player's own presentations keep the picture current.
        if (movie.shown || !movie_present_frame()) {
            return;  // shown already, or no frame yet: try again on the next update
        }
        overlay->show();
        movie.shown = true;
    } else if (movie.shown) {
        overlay->hide();
        movie_clear_frame();  // the next movie must not start with this one's last frame
        movie.shown = false;
    }
}

}  // namespace host
