#pragma once
// The host's options store: every user setting, read once at start-up from options.json in
// the runtime folder and written again when the user applies changes in the options overlay.
//
// Every option has an applied value, which the system uses, and a staged value, which the
// overlay edits. Applied graphics live in the runtime's graphics configuration, applied
// enhancements in `enhancement_word`, applied controls in the live ControlsOptions record; the
// staged values and the remaining applied values live in HostOptions.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "osrt/renderer/renderer_context.h"

namespace host {

// What the game hooks and the renderer bridge change in the game's look and reach.
struct EnhancementOptions {
    int32_t widescreen_mode = 1;  // 0 original 4:3, 1 enhanced widescreen
    bool highest_detail_meshes = true;
    bool extended_draw_distance = true;
    int32_t draw_distance_multiplier = 2;  // 2..8
    int32_t texture_filtering = 1;         // 0 off, 1 three-point (original), 2 16x anisotropic
    bool persistent_remains = false;       // kept off: see write_options_file

    bool operator==(const EnhancementOptions&) const = default;
};

// The 18 controller actions, in binding order.
inline constexpr std::size_t control_action_count = 18;
inline constexpr std::array<const char*, control_action_count> control_action_labels = {
    "Stick up", "Stick down", "Stick left", "Stick right", "N64 A",       "N64 B", "N64 Start", "N64 Z",  "N64 L",
    "N64 R",    "D-pad up",   "D-pad down", "D-pad left",  "D-pad right", "C up",  "C down",    "C left", "C right",
};

// The controls. The defaults are the members' initial values.
struct ControlsOptions {
    bool mouse_enabled = false;       // mouse buttons and motion feed the first controller
    bool rumble_enabled = true;       // game-pad vibration allowed
    bool modern_vertical_aim = true;  // stick up looks up while N64 R is held
    int32_t button_prompt_style = 1;  // 0 original N64, 1 Xbox, 2 PlayStation
    int32_t screenshot_key = 123;     // virtual-key code of the screenshot hotkey (F12), 0 none
    // Virtual-key code per action, 0 unbound.
    std::array<int32_t, control_action_count> keyboard_bindings = {87, 83, 37, 39, 32, 160, 13, 162, 9,
                                                                   70, 0,  0,  0,  0,  38,  67, 65,  68};
    // Game-pad control code (0..24) per action, 0 unbound.
    std::array<int32_t, control_action_count> gamepad_bindings = {21, 22, 23, 24, 1,  2, 5, 10, 7,
                                                                  9,  11, 12, 13, 14, 0, 0, 0,  0};

    bool operator==(const ControlsOptions&) const = default;
};

// The graphics settings the options start from (and the overlay's DEFAULTS stages): developer
// mode on, aspect ratio 1 (widescreen), 60 frames per second for the manual rate, scale 1.
osrt::renderer::GraphicsConfig default_graphics_config();

// The settings options.json holds, with their defaults.
struct OptionsFileSettings {
    osrt::renderer::GraphicsConfig graphics = default_graphics_config();
    EnhancementOptions enhancements;
    ControlsOptions controls;
    bool show_fps = false;
    int32_t audio_backend = 1;  // 0 WASAPI, 1 DirectSound
    int32_t music_source = 3;   // 0 N64, 1 Dreamcast, 2 PlayStation, 3 automatic
    bool playstation_cinematics = true;
    int32_t cinematic_volume = 50;  // 0..100
};

// The one process-wide options record. Touched only by load_options (at start-up, before the
// overlay exists) and by the overlay's drawing thread; refresh_on_open is also set by
// whichever thread opens the overlay.
struct HostOptions {
    std::filesystem::path options_path;  // empty until load_options ran
    // Staged values.
    osrt::renderer::GraphicsConfig graphics = default_graphics_config();
    EnhancementOptions enhancements;
    ControlsOptions controls;
    // Applied and staged pairs.
    bool show_fps = false, show_fps_staged = false;
    int32_t audio_backend = 1, audio_backend_staged = 1;
    int32_t music_source = 3, music_source_staged = 3;
    bool playstation_cinematics = true, playstation_cinematics_staged = true;
    int32_t cinematic_volume = 50, cinematic_volume_staged = 50;
    // The overlay copies applied to staged at its next frame when this is set.
    std::atomic<bool> refresh_on_open{true};
    std::string status;  // the overlay's status line; empty hides it
};

HostOptions& host_options();

// --- options.json ------------------------------------------------------------------------------

// Reads options.json from the runtime folder and applies everything it holds. A missing file
// leaves the defaults silently; an invalid one is reported and leaves the defaults. Main
// thread, once, before the runtime starts.
void load_options(const std::filesystem::path& runtime_dir);

// The settings of the options file at `path`: the defaults, then the file's values, each
// clamped or given its fallback. Prints "[options] loaded <path>", or reports an invalid file
// and returns the defaults (then also setting the status line).
OptionsFileSettings read_options_file(const std::filesystem::path& path);

// Writes `settings` to options.json (replacing the old file only once the new one is safely
// on disk) and sets the status line. True when the file was written; false when it could not
// be, or when load_options has not run. The overlay's thread.
bool write_options_file(const OptionsFileSettings& settings);

// --- enhancements ------------------------------------------------------------------------------

// The packed enhancement options the game hooks and the renderer read without a lock:
// bits 0-1 widescreen_mode, 2 highest_detail_meshes, 3 extended_draw_distance,
// 4-5 texture_filtering, 6 persistent_remains, 8-11 draw_distance_multiplier.
// 0x21D (the defaults) until options are set.
uint32_t enhancement_word();

// `enhancement_word` decoded, every bit as stored.
EnhancementOptions get_enhancement_options();

// `options` with widescreen_mode outside 0..1 and texture_filtering outside 0..2 set to 1 and
// draw_distance_multiplier clamped to 2..8.
EnhancementOptions sanitize_enhancement_options(const EnhancementOptions& options);

// Corrects `options` as sanitize_enhancement_options does and stores it in enhancement_word.
void set_enhancement_options(EnhancementOptions& options);

// --- controls ----------------------------------------------------------------------------------

ControlsOptions default_controls_options();

// A copy of the live controls record (any thread).
ControlsOptions get_controls_options();
// Replaces the live controls record (any thread).
void set_controls_options(const ControlsOptions& controls);

// Files written before schema 7 had no stick bindings: a stick direction that is unbound
// gets its default control. Does nothing from schema 7 on.
void migrate_controls_options(ControlsOptions& controls, int32_t schema);

}  // namespace host
