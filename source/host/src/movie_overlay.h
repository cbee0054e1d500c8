#pragma once
// The window cinematics are shown in: a hidden overlay above the game window's client area, the
// last decoded frame shared between the movie player and the presenter, and the presenter's two
// once-per-movie messages. movie_create_overlay_window and movie_update_overlay are declared in
// host/enhancement_discs.h; the rest is for the movie player and tests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {
class OverlayWindow;
}

namespace host {

// One movie frame: 320 x 240 pixels of blue, green, red, alpha bytes, top row first.
inline constexpr uint32_t movie_frame_width = 320;
inline constexpr uint32_t movie_frame_height = 240;
inline constexpr std::size_t movie_frame_bytes = std::size_t{movie_frame_width} * movie_frame_height * 4;

// Replaces the shared frame with `frame` (the player hands over every frame it shows).
void movie_hand_over_frame(std::span<const uint8_t> frame);

// Empties the shared frame, so that a presentation shows nothing until the next hand-over.
void movie_clear_frame();

// Draws the shared frame, fitted to 4:3 on black, over the game window's client area; false when
// nothing was shown (no overlay, a hidden or minimised game window, no whole frame, or the
// display refused the picture). Any thread.
bool movie_present_frame();

// Lets the next presentation failure and the next success print their line again; the player
// calls it at the start of every movie.
void movie_reset_presentation_messages();

// The overlay, or null before its creation and when it failed.
platform::OverlayWindow* movie_overlay_window();

// Where a 4:3 picture goes in a client area of width x height: as wide as the area, or as high
// when that would be too tall, centred.
struct MovieRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const MovieRect&) const = default;
};
MovieRect fit_movie_to_client(int32_t client_width, int32_t client_height);

// Scales a movie frame into `rect` of a canvas of canvas_width pixels a row (32-bit words of
// blue, green, red, alpha bytes, as in the frame), filtering linearly between the four nearest
// frame pixels; the canvas outside `rect` is left as it is.
void scale_movie_frame(std::span<const uint8_t> frame, std::span<uint32_t> canvas, uint32_t canvas_width,
                       const MovieRect& rect);

}  // namespace host
