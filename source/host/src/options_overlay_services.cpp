// The program's options overlay: one overlay on the process-wide options record, wired to the
// runtime, the live options and the host's services.
#include "host/controller_paks.h"
#include "host/input.h"
#include "host/main_window.h"
#include "host/options_overlay.h"
#include "host/renderer_bridge.h"
#include "host/rumble.h"
#include "host/screenshots.h"
#include "host/toast.h"

namespace host {
namespace {

// Joins the options overlay to the rest of the host: the adapter class passes each overlay request
// on to one renderer or host function and keeps no state of its own. The free functions at the end
// all reach the same overlay through program_overlay(), which builds it on first use, so no set-up
// call is needed and whichever runs first creates it. set_enhancements takes a mutable reference
// because the setter behind it writes corrected values back to the caller.
class ProgramOverlayEnvironment final : public OverlayEnvironment {
public:
    osrt::renderer::GraphicsConfig graphics_config() override {
        return osrt::renderer::get_graphics_config();
    }
    void set_graphics_config(const osrt::renderer::GraphicsConfig& config) override {
        osrt::renderer::set_graphics_config(config);
    }
    ControlsOptions controls() override {
        return get_controls_options();
    }
    void set_controls(const ControlsOptions& controls) override {
        set_controls_options(controls);
    }
    EnhancementOptions enhancements() override {
        return get_enhancement_options();
    }
    void set_enhancements(EnhancementOptions& options) override {
        set_enhancement_options(options);
    }
    EnhancementDiscStatus disc_status() override {
        return get_enhancement_disc_status();
    }
    bool movie_available() override {
        return movie_is_available();
    }
    void set_music_source(int32_t setting) override {
        // The host:: prefix is required: inside the class the plain name finds this member first,
        // and the call would recurse. The other forwards that share a name with their host
        // function need it too.
        host::set_music_source(setting);
    }
    void set_playstation_cinematics(bool enabled) override {
        host::set_playstation_cinematics(enabled);
    }
    void set_cinematic_volume(int32_t volume) override {
        host::set_cinematic_volume(volume);
    }
    std::string pak_status_line() override {
        return controller_pak_status_line();
    }
    bool rumble_test_pulse(int port) override {
        // Runs on the thread that OptionsOverlay::test_vibration starts, not on the drawing
        // thread.
        return host::rumble_test_pulse(port);
    }
    void open_screenshots_folder() override {
        host::open_screenshots_folder();
    }
    void request_window_close() override {
        request_main_window_close();
    }
    bool write_options(const OptionsFileSettings& settings) override {
        return write_options_file(settings);
    }
    std::optional<platform::PadState> pad(int port) override {
        return read_window_pad(port);
    }
    std::optional<std::string> visible_toast() override {
        return host::visible_toast();
    }
};

OptionsOverlay& program_overlay() {
    // Declared before the overlay, so it is destroyed after it: a pending vibration task, which
    // the overlay's future waits for on destruction, still calls this environment.
    static ProgramOverlayEnvironment environment;
    static OptionsOverlay overlay(host_options(), environment);
    return overlay;
}

}  // namespace

void draw_options_overlay(UlvoApplicationPort& application) {
    program_overlay().draw(application.presentation_rate());
}

void feed_options_overlay_navigation() {
    program_overlay().feed_pad_navigation();
}

void toggle_options_overlay() {
    program_overlay().toggle();
}

bool is_options_overlay_open() {
    return program_overlay().is_open();
}

}  // namespace host
