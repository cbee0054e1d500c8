#pragma once
// The options overlay and the performance HUD: the in-game settings window "FIELD OPTIONS"
// over the game, and the frame-rate counter and toasts in the top-right corner. Both are built
// in the renderer's Dear ImGui frame, through the user-interface callback the renderer bridge
// installs: the renderer builds that frame on the Gfx Thread at each full sync of a display
// list, and its present thread draws it over the presented frames.
//
// Threads: drawing, APPLY, DEFAULTS and the staged options belong to the Gfx Thread; the
// open flag and the pad's arming are atomic because the input poll, the rumble output and the
// movie player toggle or read them from their own threads.
#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "host/enhancement_discs.h"
#include "host/options.h"
#include "platform/input_devices.h"

namespace host {

class UlvoApplicationPort;

// What the overlay reads and calls besides its options record. The product's wires them to
// the runtime's graphics configuration, the live controls and enhancements, the
// enhancement-disc media, the controller paks, rumble, screenshots, the game window and the
// toast; tests supply fakes. Called on the Gfx Thread, inside the interface frame.
class OverlayEnvironment {
public:
    virtual ~OverlayEnvironment() = default;

    virtual osrt::renderer::GraphicsConfig graphics_config() = 0;
    virtual void set_graphics_config(const osrt::renderer::GraphicsConfig& config) = 0;
    virtual ControlsOptions controls() = 0;
    virtual void set_controls(const ControlsOptions& controls) = 0;
    virtual EnhancementOptions enhancements() = 0;
    // Stores the enhancements, correcting `options` as set_enhancement_options does.
    virtual void set_enhancements(EnhancementOptions& options) = 0;
    virtual EnhancementDiscStatus disc_status() = 0;
    virtual bool movie_available() = 0;
    virtual void set_music_source(int32_t setting) = 0;
    virtual void set_playstation_cinematics(bool enabled) = 0;
    virtual void set_cinematic_volume(int32_t volume) = 0;
    virtual std::string pak_status_line() = 0;
    virtual bool rumble_test_pulse(int port) = 0;
    virtual void open_screenshots_folder() = 0;
    virtual void request_window_close() = 0;
    // options.json; true when it was written.
    virtual bool write_options(const OptionsFileSettings& settings) = 0;
    // The XInput pad on `port`; none when it does not answer.
    virtual std::optional<platform::PadState> pad(int port) = 0;
    virtual std::optional<std::string> visible_toast() = 0;
};

class OptionsOverlay {
public:
    // Starts closed; `options` (its staged values and status line) and `environment` are
    // borrowed for the overlay's lifetime.
    OptionsOverlay(HostOptions& options, OverlayEnvironment& environment);

    // One frame, inside an ImGui frame: the one-time style set-up, the HUD (with the measured
    // presentation rate in thousandths of frames per second, 0 when not measured), then the
    // overlay window when it is open.
    void draw(uint32_t presentation_rate);

    // Pad navigation while the overlay is open: reports pad 0's A, B, D-pad and shoulders as
    // ImGui's navigation inputs once the pad has been seen with none of them held since the
    // overlay opened (so the press that opened it does not act in it). ImGui reads these
    // inputs in its new frame and clears them at the end of each frame, so this runs before
    // every ImGui new frame (after the platform backend's), not inside the frame. With keyboard
    // navigation on, Enter (either one) is reported as the pad's A.
    void feed_pad_navigation();

    // Opens or closes (any thread); opening refreshes the staged values at the next frame and
    // disarms the pad. Prints "[options] overlay opened" or "[options] overlay closed".
    void toggle();
    bool is_open() const {
        return open_.load();
    }
    bool pad_armed() const {
        return pad_armed_.load();
    }

    // The buttons.
    void apply();
    void stage_defaults();
    void close();
    void quit_to_desktop();
    // "Test vibration": a pulse on pad 0, sent from a thread of its own (a click while one is
    // under way does nothing); the status line shows its answer in the first frame after it.
    void test_vibration();

private:
    void set_up_style();
    void draw_performance_hud(uint32_t presentation_rate);
    void refresh_staged();
    void draw_window();
    void draw_buttons();
    void draw_display_tab();
    void draw_graphics_tab();
    void draw_gameplay_tab();
    void draw_controls_tab();
    void draw_bindings_table();
    void draw_audio_tab();
    void draw_music_source();
    void draw_cinematics();
    void show_test_pulse_answer();

    HostOptions& options_;
    OverlayEnvironment& environment_;
    std::atomic<bool> open_{false};
    std::atomic<bool> pad_armed_{false};
    bool style_done_ = false;
    std::future<bool> test_pulse_;
};

// --- the program's overlay -------------------------------------------------------------------

// The per-frame entry of the renderer bridge's user-interface callback (Gfx Thread).
void draw_options_overlay(UlvoApplicationPort& application);
// The overlay's pad navigation, from the renderer bridge's input callback at the start of each
// interface frame, before ImGui's new frame.
void feed_options_overlay_navigation();
// Opens the overlay when it is closed and closes it when it is open (any thread).
void toggle_options_overlay();
bool is_options_overlay_open();

// --- layout and texts ------------------------------------------------------------------------

struct OverlaySize {
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const OverlaySize&) const = default;
};

// The window's size for a display: the display less a margin, within 440..820 by 600..850.
OverlaySize overlay_window_size(float display_width, float display_height);

// "240-line base: <scale>x = <scale × 240> lines", with " (2160p / 4K height)" at scale 9.
std::string resolution_base_hint(int32_t scale);

// The HUD's counter: "<rate / 1000 to one decimal> FPS", or "Measuring FPS..." for 0.
std::string frame_rate_text(uint32_t presentation_rate);

// A keyboard key the bindings offer, with its Windows virtual-key code.
struct KeyboardKey {
    const char* name;
    int32_t code;
};
extern const std::array<KeyboardKey, 61> keyboard_keys;
// The entry showing `code`: its index in keyboard_keys, or 0 ("Unbound") for a code not listed.
std::size_t keyboard_key_index(int32_t code);

// The names of the game-pad control codes 0..24.
extern const std::array<const char*, 25> gamepad_control_names;

}  // namespace host
