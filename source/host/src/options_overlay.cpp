// The overlay's frame: style, HUD, pad navigation, window, and the buttons' actions. The
// tabs are in options_overlay_tabs.cpp.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "host/options_overlay.h"
#include "overlay_style.h"

namespace host {
namespace {

namespace pad_button = platform::pad_button;

// Pad buttons that navigate; the overlay acts on none of them until all were seen released.
constexpr uint16_t navigation_buttons = pad_button::a | pad_button::b | pad_button::left_shoulder |
                                        pad_button::right_shoulder | pad_button::dpad_up | pad_button::dpad_down |
                                        pad_button::dpad_left | pad_button::dpad_right;

constexpr const char* window_title = "FIELD OPTIONS";
// ImGui does not show text from "##" on; it only serves as the window's identifier.
constexpr const char* hud_window = "##korvel_performance_hud";
constexpr float hud_margin = 12.0f;
constexpr float hud_background_alpha = 0.78f;
constexpr int dimming_alpha = 150;

float nav_value(uint16_t buttons, uint16_t button) {
    return (buttons & button) != 0 ? 1.0f : 0.0f;
}

// Whether the platform backend reports the key as held (false when it maps no key to it).
bool mapped_key_down(const ImGuiIO& io, ImGuiKey key) {
    // An unmapped key has a negative index, so the range check must come before the lookup in
    // KeysDown.
    const int index = io.KeyMap[key];
    return index >= 0 && index < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[index];
}

}  // namespace

// Leaves a margin around the window within fixed limits: a 1280 x 720 display gives 820 x 660, the
// width cut from 1200. The lower limits hold even on a smaller display, so a height of 500 still
// gives 600.
OverlaySize overlay_window_size(float display_width, float display_height) {
    return {std::min(std::max(display_width - 80.0f, 440.0f), 820.0f),
            std::min(std::max(display_height - 60.0f, 600.0f), 850.0f)};
}

// The rate is in thousandths of a frame per second: 59940 gives "59.9 FPS". Zero stands for no
// measurement yet.
std::string frame_rate_text(uint32_t presentation_rate) {
    if (presentation_rate == 0) {
        return "Measuring FPS...";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f FPS", static_cast<double>(presentation_rate) / 1000.0);
    return text;
}

OptionsOverlay::OptionsOverlay(HostOptions& options, OverlayEnvironment& environment)
    : options_(options), environment_(environment) {}

void OptionsOverlay::toggle() {
    bool was_open = open_.load();
    // A failed exchange reloads `was_open`, so the loop flips the current state even when another
    // thread changes it in between. Afterwards `was_open` is the state this call replaced.
    while (!open_.compare_exchange_weak(was_open, !was_open)) {
    }
    if (!was_open) {
        // Opening only requests the refresh; the next draw() carries it out. Disarming the pad
        // keeps a button still held from before from acting on the overlay.
        options_.refresh_on_open.store(true);
        pad_armed_.store(false);
    }
    std::fprintf(stderr, "[options] overlay %s\n", was_open ? "closed" : "opened");
}

// Draws one frame, and must run between ImGui's NewFrame and Render. The HUD comes before the open
// check because the frame rate and toasts also show while the overlay is closed.
void OptionsOverlay::draw(uint32_t presentation_rate) {
    if (!style_done_) {
        set_up_style();
        style_done_ = true;
    }
    show_test_pulse_answer();
    draw_performance_hud(presentation_rate);
    if (!open_.load()) {
        return;
    }
    // The exchange takes the request exactly once. Refreshing on every frame would overwrite the
    // user's edits as they are made.
    if (options_.refresh_on_open.exchange(false)) {
        refresh_staged();
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The background list is drawn behind all ImGui windows, so the game is dimmed but the overlay
    // and the HUD are not.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0.0f, 0.0f), display, IM_COL32(0, 0, 0, dimming_alpha));
    draw_window();
}

void OptionsOverlay::set_up_style() {
    // Without a file name ImGui neither loads nor saves its ini file.
    ImGui::GetIO().IniFilename = nullptr;
    apply_overlay_style(ImGui::GetStyle());
}

void OptionsOverlay::draw_performance_hud(uint32_t presentation_rate) {
    const std::optional<std::string> toast = environment_.visible_toast();
    const bool show_fps = options_.show_fps;
    if (!show_fps && !toast) {
        return;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot (1, 0) makes this the position of the window's top right corner, so the auto-sized
    // window grows to the left. On a display 1920 wide the corner is at (1908, 12).
    ImGui::SetNextWindowPos(ImVec2(display.x - hud_margin, hud_margin), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowBgAlpha(hud_background_alpha);
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin(hud_window, nullptr, flags)) {
        if (show_fps) {
            ImGui::TextUnformatted(frame_rate_text(presentation_rate).c_str());
        }
        if (toast) {
            if (show_fps) {
                ImGui::Separator();
            }
            // The toast goes through "%s" so that a percent sign in it is not taken as a format.
            ImGui::TextColored(overlay_colors::title, "%s", toast->c_str());
        }
    }
    // ImGui requires End() after Begin() even when Begin() returned false; tab bars and tab items
    // are ended only after a true result.
    ImGui::End();
}

// Translates pad 0 and the Enter keys into ImGui navigation inputs. NewFrame reads them, so this
// has to run before it in each frame while the overlay is open.
void OptionsOverlay::feed_pad_navigation() {
    if (!open_.load()) {
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    // Keyboard navigation needs the keys a platform backend maps; without one (an inspector
    // without backends) ImGui would stop the program at its next frame, so it stays off.
    if (io.KeyMap[ImGuiKey_Space] >= 0) {
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    }
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    const std::optional<platform::PadState> pad = environment_.pad(0);
    // A missing pad counts as one with nothing held, which also arms navigation.
    const uint16_t held = pad ? pad->buttons : 0;
    uint16_t reported = 0;
    // The frame that first sees the navigation buttons released only arms the pad, and presses
    // count from the next call. If A is held while the overlay opens, it does nothing until it is
    // let go; buttons outside the navigation set do not delay this.
    if (pad_armed_.load()) {
        reported = held;
    } else if ((held & navigation_buttons) == 0) {
        pad_armed_.store(true);
    }
    io.NavInputs[ImGuiNavInput_Activate] = nav_value(reported, pad_button::a);
    io.NavInputs[ImGuiNavInput_Cancel] = nav_value(reported, pad_button::b);
    io.NavInputs[ImGuiNavInput_DpadUp] = nav_value(reported, pad_button::dpad_up);
    io.NavInputs[ImGuiNavInput_DpadDown] = nav_value(reported, pad_button::dpad_down);
    io.NavInputs[ImGuiNavInput_DpadLeft] = nav_value(reported, pad_button::dpad_left);
    io.NavInputs[ImGuiNavInput_DpadRight] = nav_value(reported, pad_button::dpad_right);
    io.NavInputs[ImGuiNavInput_FocusPrev] = nav_value(reported, pad_button::left_shoulder);
    io.NavInputs[ImGuiNavInput_FocusNext] = nav_value(reported, pad_button::right_shoulder);
    // Enter presses the focused control as Space does, as later ImGui versions do: this one
    // reads Enter only as "edit as text", which a button or a check box ignores.
    if ((io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) != 0 &&
        (mapped_key_down(io, ImGuiKey_Enter) || mapped_key_down(io, ImGuiKey_KeyPadEnter))) {
        // This must follow the pad assignments, which would otherwise reset the input to 0 when A
        // is not held. Enter does not wait for the pad to be armed.
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    }
}

// Loads the values in effect into the fields the tabs edit, discarding edits that were not
// applied. Graphics, controls and enhancements are edited in place and so come back from the
// environment; the others have separate staged copies.
void OptionsOverlay::refresh_staged() {
    options_.graphics = environment_.graphics_config();
    // Set after the copy above, which would overwrite it.
    options_.graphics.developer_mode = true;
    options_.controls = environment_.controls();
    options_.enhancements = environment_.enhancements();
    options_.show_fps_staged = options_.show_fps;
    options_.audio_backend_staged = options_.audio_backend;
    options_.music_source_staged = options_.music_source;
    options_.playstation_cinematics_staged = options_.playstation_cinematics;
    options_.cinematic_volume_staged = options_.cinematic_volume;
    options_.status.clear();
}

void OptionsOverlay::draw_window() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const OverlaySize size = overlay_window_size(display.x, display.y);
    // The pivot (0.5, 0.5) centers the window. Setting position and size on every frame makes it
    // follow changes of the display size.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(size.width, size.height), ImGuiCond_Always);
    // ImGui sets this to false when the title bar's close button is pressed.
    bool keep_open = true;
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(window_title, &keep_open, flags)) {
        ImGui::TextColored(overlay_colors::title, "KORVEL: DUNMERE");
        ImGui::SameLine();
        ImGui::TextDisabled("PC recompilation");
        ImGui::Separator();
        ImGui::Spacing();
        if (ImGui::BeginTabBar("##options_tabs")) {
            if (ImGui::BeginTabItem("DISPLAY")) {
                draw_display_tab();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("GRAPHICS")) {
                draw_graphics_tab();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("GAMEPLAY")) {
                draw_gameplay_tab();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("CONTROLS")) {
                draw_controls_tab();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("AUDIO")) {
                draw_audio_tab();
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        if (!options_.status.empty()) {
            ImGui::TextColored(overlay_colors::status, "%s", options_.status.c_str());
        }
        draw_buttons();
    }
    ImGui::End();
    // CLOSE may already have closed the overlay during this frame, so the state is checked again.
    if (!keep_open && open_.load()) {
        close();
    }
}

void OptionsOverlay::draw_buttons() {
    // Three equal buttons share the row after 24 is taken off for the gaps: 624 available gives
    // 200 each. Below 354 the minimum of 110 applies.
    const float width = std::max((ImGui::GetContentRegionAvail().x - 24.0f) / 3.0f, 110.0f);
    if (ImGui::Button("APPLY", ImVec2(width, 38.0f))) {
        apply();
    }
    ImGui::SameLine();
    if (ImGui::Button("DEFAULTS", ImVec2(width, 38.0f))) {
        stage_defaults();
    }
    ImGui::SameLine();
    if (ImGui::Button("CLOSE", ImVec2(width, 38.0f))) {
        close();
    }
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Button, overlay_colors::quit);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, overlay_colors::quit_hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, overlay_colors::quit_pressed);
    // A width of -FLT_MIN stretches the button to the right edge of the content.
    if (ImGui::Button("QUIT TO DESKTOP", ImVec2(-FLT_MIN, 36.0f))) {
        quit_to_desktop();
    }
    // The count must match the three colors pushed above, or the style would leak into later
    // widgets.
    ImGui::PopStyleColor(3);
    ImGui::TextDisabled("Esc: open/close   |   Keyboard, mouse, or XInput navigation");
}

// Puts the staged values into effect first and writes the file afterwards, so a failed write
// leaves them active for this run and reports the failure in the status.
void OptionsOverlay::apply() {
    // Taken before the staged value replaces it, for the comparison after the write.
    const int32_t previous_backend = options_.audio_backend;
    options_.graphics.developer_mode = true;
    options_.enhancements = sanitize_enhancement_options(options_.enhancements);
    options_.enhancements.persistent_remains = false;  // not offered: holding the objects is unsafe
    // Derived from the widescreen mode, as the options reader does, and before the graphics
    // settings are handed over and saved.
    options_.graphics.aspect_ratio = options_.enhancements.widescreen_mode != 0 ? 1 : 0;

    environment_.set_enhancements(options_.enhancements);
    environment_.set_graphics_config(options_.graphics);
    environment_.set_controls(options_.controls);

    options_.show_fps = options_.show_fps_staged;
    // The backend is only stored and saved here, unlike the music and cinematic settings, which
    // are also passed to the environment below.
    options_.audio_backend = options_.audio_backend_staged;
    options_.music_source = options_.music_source_staged;
    options_.playstation_cinematics = options_.playstation_cinematics_staged;
    // A staged value of 120 is stored, applied and saved as 100.
    options_.cinematic_volume = std::clamp(options_.cinematic_volume_staged, 0, 100);

    environment_.set_music_source(options_.music_source);
    environment_.set_playstation_cinematics(options_.playstation_cinematics);
    environment_.set_cinematic_volume(options_.cinematic_volume);

    OptionsFileSettings settings;
    settings.graphics = options_.graphics;
    settings.enhancements = options_.enhancements;
    settings.controls = options_.controls;
    settings.show_fps = options_.show_fps;
    settings.audio_backend = options_.audio_backend;
    settings.music_source = options_.music_source;
    settings.playstation_cinematics = options_.playstation_cinematics;
    settings.cinematic_volume = options_.cinematic_volume;
    const bool written = environment_.write_options(settings);
    options_.status = written ? "Settings applied and saved" : "Could not write options.json";
    // The restart notice replaces the success text only when the file was written, since the next
    // start reads the backend from it.
    if (written && options_.audio_backend != previous_backend) {
        options_.status = "Settings saved; restart to change the audio backend";
    }
}

// Changes only what the tabs show; neither the environment nor the file is touched until apply().
// Closing and reopening without APPLY brings the active values back.
void OptionsOverlay::stage_defaults() {
    options_.graphics = default_graphics_config();
    options_.enhancements = EnhancementOptions{};
    options_.controls = default_controls_options();
    // A default-constructed value is also what read_options_file returns for a missing file, so
    // both give the same defaults.
    const OptionsFileSettings defaults;
    options_.show_fps_staged = defaults.show_fps;
    options_.audio_backend_staged = defaults.audio_backend;
    options_.music_source_staged = defaults.music_source;
    options_.playstation_cinematics_staged = defaults.playstation_cinematics;
    options_.cinematic_volume_staged = defaults.cinematic_volume;
    options_.status = "Defaults staged; select Apply to save";
}

void OptionsOverlay::close() {
    bool was_open = true;
    // Only the call that really changes open to closed logs it, so closing twice is harmless. The
    // exchange writes the found state into its first argument on failure, hence the variable.
    if (open_.compare_exchange_strong(was_open, false)) {
        std::fprintf(stderr, "[options] overlay closed\n");
    }
}

// Only asks for the window to close, and does not save: staged edits that were not applied are not
// written here.
void OptionsOverlay::quit_to_desktop() {
    options_.status = "Closing the game...";
    environment_.request_window_close();
}

}  // namespace host
