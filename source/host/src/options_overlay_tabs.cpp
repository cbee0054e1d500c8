// The overlay's five tabs. Every control edits a staged value only; APPLY applies them.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>

#include "host/options_overlay.h"

namespace host {

// Draws the overlay's tabs and holds the lists their controls choose from. The tab methods are
// immediate-mode code: on every draw they read the staged values in options_, show them, and write
// back only what the user changed, apart from one option the graphics tab forces off. Small
// helpers wrap the ImGui combos and sliders so that a stored value outside a list or range
// survives until the user picks another. Live facts such as disc status come from environment_.
// The vibration test is the one asynchronous path: a button starts it and a later call collects
// its answer into the status text.
const std::array<KeyboardKey, 61> keyboard_keys = {{
    {"Unbound", 0},      {"A", 65},
    {"B", 66},           {"C", 67},
    {"D", 68},           {"E", 69},
    {"F", 70},           {"G", 71},
    {"H", 72},           {"I", 73},
    {"J", 74},           {"K", 75},
    {"L", 76},           {"M", 77},
    {"N", 78},           {"O", 79},
    {"P", 80},           {"Q", 81},
    {"R", 82},           {"S", 83},
    {"T", 84},           {"U", 85},
    {"V", 86},           {"W", 87},
    {"X", 88},           {"Y", 89},
    {"Z", 90},           {"0", 48},
    {"1", 49},           {"2", 50},
    {"3", 51},           {"4", 52},
    {"5", 53},           {"6", 54},
    {"7", 55},           {"8", 56},
    {"9", 57},           {"Up arrow", 38},
    {"Down arrow", 40},  {"Left arrow", 37},
    {"Right arrow", 39}, {"Space", 32},
    {"Enter", 13},       {"Tab", 9},
    {"Left Shift", 160}, {"Right Shift", 161},
    {"Left Ctrl", 162},  {"Right Ctrl", 163},
    {"Backspace", 8},    {"F1", 112},
    {"F2", 113},         {"F3", 114},
    {"F4", 115},         {"F5", 116},
    {"F6", 117},         {"F7", 118},
    {"F8", 119},         {"F9", 120},
    {"F10", 121},        {"F11", 122},
    {"F12", 123},
}};

// The position in this list is the value stored in gamepad_bindings, so reordering or inserting
// entries changes what existing bindings mean. For example, 0 is "Unbound", 5 is "Start" and 21 is
// "Left stick up".
const std::array<const char*, 25> gamepad_control_names = {
    "Unbound",
    "A",
    "B",
    "X",
    "Y",
    "Start",
    "Back",
    "Left shoulder",
    "Right shoulder",
    "Left trigger",
    "Right trigger",
    "D-pad up",
    "D-pad down",
    "D-pad left",
    "D-pad right",
    "Right stick up",
    "Right stick down",
    "Right stick left",
    "Right stick right",
    "Left stick click",
    "Right stick click",
    "Left stick up",
    "Left stick down",
    "Left stick left",
    "Left stick right",
};

// Linear search by virtual-key code, used to find the entry a combo should show. Code 65 gives
// index 1 ("A").
std::size_t keyboard_key_index(int32_t code) {
    auto found = std::find_if(keyboard_keys.begin(), keyboard_keys.end(), [code](const KeyboardKey& key) {
        return key.code == code;
    });
    // Index 0 must stay "Unbound", because it is also the answer for a code that is not listed. A
    // caller cannot tell the two apart from the index alone.
    return found == keyboard_keys.end() ? 0 : static_cast<std::size_t>(found - keyboard_keys.begin());
}

// Builds the line under the resolution slider from 240 lines per step: scale 4 gives 960 lines,
// and scale 9 gives 2160 and adds the 4K remark.
std::string resolution_base_hint(int32_t scale) {
    char text[96];
    std::snprintf(text, sizeof(text), "240-line base: %dx = %d lines%s", scale, scale * 240,
                  scale == 9 ? " (2160p / 4K height)" : "");
    return text;
}

namespace {

// A plain text line above a control that fills the width.
void label(const char* text) {
    ImGui::TextUnformatted(text);
    // The width applies to the next item only, so the control must follow its label directly. A
    // second control under the same label needs its own call. The tiny negative value stretches
    // the item to the right edge.
    ImGui::SetNextItemWidth(-FLT_MIN);
}

void hint(const char* text) {
    // Passed through "%s" so that a percent sign in the text is not read as a format specifier.
    ImGui::TextDisabled("%s", text);
}
void wrapped(const char* text) {
    ImGui::TextWrapped("%s", text);
}

// A combo over `items` on `value`, its index; a value outside the list shows no entry and
// stays until an entry is picked. True when an entry was picked.
bool combo(const char* id, int32_t& value, std::span<const char* const> items) {
    const bool listed = value >= 0 && static_cast<std::size_t>(value) < items.size();
    bool picked = false;
    // The index is used only when `listed` is true, so an unknown value never reads outside the
    // list.
    if (ImGui::BeginCombo(id, listed ? items[static_cast<std::size_t>(value)] : "")) {
        for (std::size_t i = 0; i < items.size(); i++) {
            const bool selected = listed && static_cast<std::size_t>(value) == i;
            if (ImGui::Selectable(items[i], selected)) {
                value = static_cast<int32_t>(i);
                // Also set when the current entry is picked again, so true means that an entry was
                // chosen, not that the value changed.
                picked = true;
            }
            if (selected) {
                // Puts the initial focus on the current entry when the list opens, so keyboard and
                // pad navigation start from there.
                ImGui::SetItemDefaultFocus();
            }
        }
        // Belongs inside the branch: EndCombo may be called only when BeginCombo returned true.
        ImGui::EndCombo();
    }
    return picked;
}

// A combo over the keyboard key list on a virtual-key code; a code not in the list shows as
// "Unbound" and is kept until another entry is picked.
void keyboard_combo(const char* id, int32_t& code) {
    const std::size_t shown = keyboard_key_index(code);
    if (ImGui::BeginCombo(id, keyboard_keys[shown].name)) {
        for (std::size_t i = 0; i < keyboard_keys.size(); i++) {
            const bool selected = i == shown;
            if (ImGui::Selectable(keyboard_keys[i].name, selected)) {
                // Picking "Unbound" writes 0, which is how a kept but unlisted code is finally
                // replaced.
                code = keyboard_keys[i].code;
            }
            if (selected) {
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
}

// An integer slider that shows `value` clamped to its range and writes only when moved.
void clamped_slider(const char* id, int32_t& value, int32_t low, int32_t high, const char* format, bool enabled) {
    // The slider edits a copy, so merely drawing it does not alter a stored value that is out of
    // range. With a range of 1 to 12, a stored 0 shows as 1 and stays 0 until the slider is used.
    int shown = std::clamp(value, low, high);
    // Greyed out rather than hidden: the value stays visible and is kept while another mode makes
    // it irrelevant. The Begin and End calls must always pair up.
    ImGui::BeginDisabled(!enabled);
    if (ImGui::SliderInt(id, &shown, low, high, format)) {
        value = shown;
    }
    ImGui::EndDisabled();
}

// This list is not indexed by the stored value: draw_display_tab translates between the entry and
// graphics.resolution. The lists below are passed to combo() with the stored field itself, so
// their order fixes the meaning of the numbers.
constexpr const char* resolution_modes[] = {"Manual multiplier", "Automatic (fit window)"};
constexpr const char* widescreen_modes[] = {"Original 4:3", "Enhanced widescreen (default)"};
constexpr const char* hud_widths[] = {"Original", "Clamp to 16:9", "Use full window"};
constexpr const char* antialiasing_modes[] = {"Off", "MSAA 2x", "MSAA 4x", "MSAA 8x"};
constexpr const char* refresh_modes[] = {"Original game rate", "Match display", "Manual cap (VSync off)"};
constexpr const char* texture_filters[] = {"Off (nearest-neighbor)", "3-point filtering (original)",
                                           "16x anisotropic filtering"};
constexpr const char* prompt_styles[] = {"Original N64", "Xbox", "PlayStation"};
constexpr const char* audio_backends[] = {"WASAPI", "DirectSound (compatibility)"};

// The stored value for automatic resolution, although it is entry 1 in resolution_modes.
constexpr int32_t automatic_resolution = 2;
// Must match the position of "Manual cap (VSync off)" in refresh_modes, since it decides when the
// frame rate slider is enabled.
constexpr int32_t manual_refresh_rate = 2;

}  // namespace

// Edits the staged graphics record, plus the widescreen mode, which lives in the enhancement
// options, and the framerate counter flag, which is staged separately.
void OptionsOverlay::draw_display_tab() {
    osrt::renderer::GraphicsConfig& graphics = options_.graphics;
    label("Resolution");
    // Maps the stored value to a list entry: 2 becomes 1 (automatic) and anything else becomes 0
    // (manual). The reverse mapping below runs only on a pick, so drawing the tab does not rewrite
    // the stored value.
    int32_t mode = graphics.resolution == automatic_resolution ? 1 : 0;
    if (combo("##resolution", mode, resolution_modes)) {
        graphics.resolution = mode == 1 ? automatic_resolution : 0;
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The enabled test comes after the combo, so switching to automatic greys out the multiplier
    // in the same frame.
    clamped_slider("##resolution_scale", graphics.resolution_scale, 1, 12, "%dx",
                   graphics.resolution != automatic_resolution);
    // Clamped like the slider so the two agree: a stored scale of 0 shows 1x and 240 lines. The
    // temporary string lives until the call ends, which is long enough for c_str().
    hint(resolution_base_hint(std::clamp(graphics.resolution_scale, 1, 12)).c_str());

    label("Widescreen");
    if (combo("##game_aspect", options_.enhancements.widescreen_mode, widescreen_modes)) {
        // One choice sets two options: the game's widescreen mode and the renderer's aspect ratio
        // have to change together. Picking entry 1 sets both to 1, and entry 0 sets both to 0.
        graphics.aspect_ratio = options_.enhancements.widescreen_mode == 1 ? 1 : 0;
    }
    wrapped(
        "Enhanced mode matches the single-player camera and visibility to the window. Gameplay and cutscenes "
        "fill the view without letterbox bars.");

    label("HUD width");
    combo("##hud_width", graphics.hud_ratio, hud_widths);
    label("Antialiasing");
    combo("##antialiasing", graphics.antialiasing, antialiasing_modes);

    label("Presentation frame rate");
    combo("##refresh_rate", graphics.refresh_rate, refresh_modes);
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The target can be edited only in manual mode. In the other modes it is kept, so returning to
    // manual brings the earlier number back.
    clamped_slider("##frame_rate_target", graphics.frame_rate_target, 30, 360, "%d FPS",
                   graphics.refresh_rate == manual_refresh_rate);
    hint("Controls Ulvo presentation/interpolation; simulation timing stays original.");
    hint("Manual mode may exceed display refresh and can tear when frames arrive mid-scan.");

    ImGui::Checkbox("Show framerate counter", &options_.show_fps_staged);
    // The checkbox needs a bool, so window_mode is translated here. Any value other than 1 shows
    // as unticked and is replaced only on a click.
    bool borderless = graphics.window_mode == 1;
    if (ImGui::Checkbox("Borderless fullscreen", &borderless)) {
        graphics.window_mode = borderless ? 1 : 0;
    }
    ImGui::Spacing();
    ImGui::Separator();
    wrapped("Enhanced graphics are on by default. Original 4:3 and the original detail/distance remain available.");
}

void OptionsOverlay::draw_graphics_tab() {
    EnhancementOptions& enhancements = options_.enhancements;
    ImGui::Checkbox("Always use highest-detail meshes", &enhancements.highest_detail_meshes);
    wrapped(
        "Keeps high-detail variants for characters, vehicles and other LOD-switched objects. Destroyed models "
        "are preserved; fixed-detail scenery is unchanged.");

    label("Texture filtering");
    combo("##texture_filtering", enhancements.texture_filtering, texture_filters);
    wrapped(
        "Original preserves the N64 look. Off removes texture smoothing. Anisotropic sharpens angled surfaces; "
        "HUD rectangles and framebuffer effects retain original filtering. Applies without a restart.");

    ImGui::Checkbox("Extend draw distance", &enhancements.extended_draw_distance);
    // The range 2 to 8 equals the clamp in sanitize_enhancement_options. If the two differed, a
    // chosen multiplier could change when applied.
    clamped_slider("Distance multiplier", enhancements.draw_distance_multiplier, 2, 8, "%dx",
                   enhancements.extended_draw_distance);
    wrapped(
        "Extends each level's single-player gameplay view and associated fog/fading. Default: 2x. Cutscenes "
        "retain authored distances. Original engine limits still apply.");

    ImGui::Separator();
    // Cleared each time this tab is drawn, without a click, so a staged true does not survive
    // opening the tab. The text below gives the reason.
    enhancements.persistent_remains = false;
    hint("Persistent bodies and vehicle wrecks (temporarily unavailable)");
    wrapped(
        "Live testing confirmed that holding the original guest objects exhausts fixed actor pools, prevents "
        "later enemies from spawning, and can crash. A safe version must retain only a visual snapshot while "
        "releasing the gameplay object.");
}

void OptionsOverlay::draw_gameplay_tab() {
    ImGui::Checkbox("Modern vertical aiming (up looks up)", &options_.controls.modern_vertical_aim);
    wrapped(
        "Enabled by default. Applies only while holding the mapped N64 R action for first-person targeting; "
        "ordinary movement is unchanged. Disable it for the original inverted vertical aim.");
}

// The overlay is drawn with the renderer's interface locks held, and the pad's vibration call
// waits for SDL's joystick lock, which the main thread holds while its event filter waits for
// those interface locks: the pulse is therefore sent from a thread of its own, never from the
// frame.
void OptionsOverlay::test_vibration() {
    // The future stays valid from the start of a pulse until its answer is collected, so extra
    // clicks are ignored. Replacing an unfinished std::async future would also block here until
    // its task ended, which is exactly the wait the frame must avoid.
    if (test_pulse_.valid()) {
        return;
    }
    // The explicit async policy matters: the default policy may defer the task and run it inside
    // get(), back on the drawing thread. The task captures `this`, so the overlay must outlive it.
    test_pulse_ = std::async(std::launch::async, [this] {
        return environment_.rumble_test_pulse(0);
    });
}

void OptionsOverlay::show_test_pulse_answer() {
    // Polls with a zero timeout so the frame never waits for the pulse. The valid() test must come
    // first, because waiting on an empty future is undefined.
    if (!test_pulse_.valid() || test_pulse_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return;
    }
    // get() empties the future, which lets test_vibration accept the next click. Until this method
    // has collected an answer, the button does nothing.
    options_.status = test_pulse_.get() ? "Sent a 350 ms vibration pulse to XInput controller 1"
                                        : "Connect XInput controller 1 and apply enabled vibration before testing";
}

void OptionsOverlay::draw_controls_tab() {
    ControlsOptions& controls = options_.controls;
    ImGui::TextWrapped("Controller Pak: %s", environment_.pak_status_line().c_str());
    hint("Saves: runtime/saves/controller-pak-1.mpk (no accessory swapping needed)");

    ImGui::Checkbox("Enable controller vibration", &controls.rumble_enabled);
    ImGui::SameLine();
    if (ImGui::Button("Test vibration")) {
        // The staged checkbox is not passed along, so ticking it without applying does not affect
        // the test.
        test_vibration();
    }

    ImGui::Checkbox("Enable mouse input", &controls.mouse_enabled);
    hint("Mouse adds Z/R buttons and digital C-button look. Disable it for keyboard-only play.");
    hint("Both sticks are remappable. Stick rows preserve analog movement; Unbound disables that direction.");

    label("Button prompts");
    combo("##button_prompt_style", controls.button_prompt_style, prompt_styles);
    hint("Modern prompts follow the current XInput mappings for N64 Start, A, and B.");

    label("Screenshot hotkey");
    keyboard_combo("##screenshot_key", controls.screenshot_key);
    wrapped("PNG files are saved in the screenshots folder beside the game executable.");
    if (ImGui::Button("Open screenshots folder")) {
        environment_.open_screenshots_folder();
    }
    draw_bindings_table();
}

void OptionsOverlay::draw_bindings_table() {
    ControlsOptions& controls = options_.controls;
    // Fixed height of 330 and the full available width, so the long list of actions scrolls inside
    // its own area instead of stretching the tab.
    if (ImGui::BeginChild("##control_bindings", ImVec2(0.0f, 330.0f), true)) {
        const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                                      ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
        if (ImGui::BeginTable("##bindings", 3, flags)) {
            // Freezes no columns and one row, which keeps the header visible while the actions
            // scroll.
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 0.28f);
            ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 0.34f);
            ImGui::TableSetupColumn("XInput", ImGuiTableColumnFlags_WidthStretch, 0.38f);
            ImGui::TableHeadersRow();
            for (std::size_t action = 0; action < control_action_count; action++) {
                // Every row reuses the ids "##keyboard" and "##gamepad". The action index on the
                // id stack keeps them distinct; without it the combos of different rows would
                // clash.
                ImGui::PushID(static_cast<int>(action));
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextUnformatted(control_action_labels[action]);
                ImGui::TableSetColumnIndex(1);
                ImGui::SetNextItemWidth(-FLT_MIN);
                // The two binding arrays share the action index but store different things: this
                // one holds virtual-key codes, while the gamepad one holds positions in
                // gamepad_control_names. For "A" that means 65 here and 1 there.
                keyboard_combo("##keyboard", controls.keyboard_bindings[action]);
                ImGui::TableSetColumnIndex(2);
                ImGui::SetNextItemWidth(-FLT_MIN);
                combo("##gamepad", controls.gamepad_bindings[action], gamepad_control_names);
                ImGui::PopID();
            }
            // EndTable is called only after BeginTable returned true, whereas EndChild below is
            // required whatever BeginChild returned.
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
}

void OptionsOverlay::draw_audio_tab() {
    draw_music_source();
    ImGui::Separator();
    draw_cinematics();
    ImGui::Separator();
    label("Windows audio backend");
    combo("##audio_backend", options_.audio_backend_staged, audio_backends);
    wrapped(
        "DirectSound plays the game's native 22.05 kHz mix without SDL rate conversion. WASAPI may require "
        "conversion on some systems.");
    hint("Changing the audio backend takes effect after restarting the game.");
}

void OptionsOverlay::draw_music_source() {
    // Read once per draw, so the automatic hint and both disc options judge the same status.
    const EnhancementDiscStatus status = environment_.disc_status();
    int32_t& source = options_.music_source_staged;
    label("Music source");
    // Each radio button writes its last argument into the staged source: 3 automatic, 0 N64, 2
    // PlayStation, 1 Dreamcast. The display order differs from the numbers, so keep the numbers
    // when moving buttons.
    ImGui::RadioButton("Automatic (Best Available)", &source, 3);
    if (source == 3) {
        // Asks the resolver what automatic means with the present discs and only reports it; the
        // staged source stays 3. Results other than 1 and 2 are shown as N64.
        switch (resolve_music_source(3, status)) {
            case 1:
                hint("Automatic currently selects Dreamcast music.");
                break;
            case 2:
                hint("Automatic currently selects PlayStation music.");
                break;
            default:
                hint("Automatic currently selects N64 music.");
                break;
        }
    }
    ImGui::RadioButton("N64 (Original)", &source, 0);

    // Disabling only blocks clicks. A source staged as 2 stays selected when no PlayStation music
    // is found, and nothing here resets it.
    ImGui::BeginDisabled(!status.playstation_music);
    ImGui::RadioButton("PlayStation (Enhanced)", &source, 2);
    ImGui::EndDisabled();
    hint(status.playstation_music
             ? "Compatible PlayStation XA music detected. Verified gameplay track matches use the disc audio."
             : "Place a compatible PlayStation BIN image in the roms folder to enable this option.");

    ImGui::BeginDisabled(!status.dreamcast_music);
    ImGui::RadioButton("Dreamcast (Highest Quality)", &source, 1);
    ImGui::EndDisabled();
    hint(status.dreamcast_music
             ? "Compatible Dreamcast music detected. Gameplay cues use the verified Dreamcast stream table."
             : "Place a compatible Dreamcast disc image in the roms folder to enable this option.");
}

void OptionsOverlay::draw_cinematics() {
    const bool movies = environment_.disc_status().playstation_cinematics;
    const bool player = environment_.movie_available();
    label("Cinematics");
    // Both the disc's movies and a player are needed. A tick made earlier is kept while the box is
    // greyed out.
    ImGui::BeginDisabled(!(movies && player));
    ImGui::Checkbox("PlayStation prerendered mission cinematics", &options_.playstation_cinematics_staged);
    ImGui::EndDisabled();

    label("Cutscene volume");
    clamped_slider("##cinematic_volume", options_.cinematic_volume_staged, 0, 100, "%d%%", true);
    hint("Controls PlayStation movie soundtracks independently of music and effects.");
    // The missing disc is reported first: when both the disc and the player are absent, only the
    // disc message appears. The player message shows once the movies are found.
    if (!movies) {
        wrapped("Place a compatible PlayStation BIN image in the roms folder to enable the prerendered story reels.");
    } else if (player) {
        wrapped(
            "Replaces only the mapped opening N64 camera scene. The game pauses for the complete movie, then uses "
            "the original transition and cleanup path to open objectives safely. Enter, Space, A, B, or Start "
            "skips. Esc ends the reel and opens options. The configured screenshot key captures during "
            "playback.");
    } else {
        wrapped(
            "The PlayStation disc was recognized, but ffmpeg.exe was not found beside the game or in "
            "runtime/tools.");
    }
}

}  // namespace host
