// options.json: reading it with the defaults and ranges of every key, applying it at start-up,
// and writing it when the user applies changes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "host/audio_output.h"
#include "host/enhancement_discs.h"
#include "host/options.h"
#include "platform/files.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int32_t options_schema = 15;
constexpr const char* invalid_file_status = "Invalid options.json; using defaults";
constexpr const char* saved_status = "Settings applied and saved";
constexpr const char* not_written_status = "Could not write options.json";
// A file of the settings is about 2 KiB; one far larger is not read, since parsing takes many
// times its size in memory.
constexpr std::size_t options_file_limit = std::size_t{64} << 10;

// What an integer key does with a value outside its range.
enum class OutOfRange {
    clamp,
    fall_back
};

struct IntegerRange {
    int32_t fallback;  // the value of a missing key, and of an out-of-range one that falls back
    int32_t min;
    int32_t max;
    OutOfRange rule;

    // `whole`, a finite whole number, within the range or made so by the rule. Compared as a
    // double, so that no value outside int32 is ever converted.
    int32_t apply(double whole) const {
        if (whole >= min && whole <= max) {
            return static_cast<int32_t>(whole);
        }
        if (rule == OutOfRange::fall_back) {
            return fallback;
        }
        return whole < min ? min : max;
    }
    int32_t clamp(int32_t value) const {
        return std::clamp(value, min, max);
    }
};

constexpr IntegerRange widescreen_mode_range{1, 0, 1, OutOfRange::fall_back};
constexpr IntegerRange draw_distance_multiplier_range{2, 2, 8, OutOfRange::clamp};
constexpr IntegerRange texture_filtering_range{1, 0, 2, OutOfRange::fall_back};
constexpr IntegerRange resolution_range{0, 0, 2, OutOfRange::fall_back};
constexpr IntegerRange resolution_scale_range{1, 1, 12, OutOfRange::clamp};
constexpr IntegerRange window_mode_range{0, 0, 1, OutOfRange::fall_back};
constexpr IntegerRange hud_ratio_range{0, 0, 2, OutOfRange::fall_back};
constexpr IntegerRange antialiasing_range{0, 0, 3, OutOfRange::fall_back};
constexpr IntegerRange refresh_rate_range{0, 0, 2, OutOfRange::fall_back};
constexpr IntegerRange frame_rate_target_range{60, 30, 360, OutOfRange::clamp};
constexpr IntegerRange audio_backend_range{1, 0, 1, OutOfRange::fall_back};
constexpr IntegerRange music_source_range{3, 0, 3, OutOfRange::fall_back};
constexpr IntegerRange cinematic_volume_range{50, 0, 100, OutOfRange::clamp};
constexpr IntegerRange button_prompt_style_range{1, 0, 2, OutOfRange::fall_back};
constexpr IntegerRange screenshot_key_range{123, 0, 255, OutOfRange::clamp};
constexpr IntegerRange schema_range{0, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                    OutOfRange::clamp};
// A binding entry: keyboard codes are clamped; a game-pad code outside the range leaves the
// action's current binding (the fallback is filled in per entry).
constexpr IntegerRange keyboard_binding_range{0, 0, 255, OutOfRange::clamp};
constexpr IntegerRange gamepad_binding_range{0, 0, 24, OutOfRange::fall_back};

// The resolution option 1 is read as the manual multiplier at scale 2.
constexpr int32_t resolution_legacy_double = 1;
constexpr int32_t resolution_manual = 0;
constexpr int32_t resolution_legacy_scale = 2;

// An options file that cannot be used: its text is reported.
class InvalidOptions : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string quoted(const std::string& key) {
    return "\"" + key + "\"";
}

[[noreturn]] void wrong_type(const std::string& where, const char* expected, const json& value) {
    throw InvalidOptions(where + ": type must be " + expected + ", but is " + value.type_name());
}

// A JSON number or boolean as a whole number: a boolean is 0 or 1 and a fraction is truncated
// toward zero. Another type, or a number that is not finite, makes the file invalid.
double whole_number(const json& value, const std::string& where) {
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0 : 0.0;
    }
    if (!value.is_number()) {
        wrong_type(where, "number", value);
    }
    double number = value.get<double>();
    if (!std::isfinite(number)) {
        throw InvalidOptions(where + ": number is not finite");
    }
    return std::trunc(number);
}

// The keys of the file's top-level object, read with their defaults and ranges.
class OptionsObject {
public:
    explicit OptionsObject(const json& document) : document_(document) {
        if (!document_.is_object()) {
            wrong_type("options.json", "object", document_);
        }
    }

    int32_t integer(const std::string& key, const IntegerRange& range) const {
        const json* value = find(key);
        return value == nullptr ? range.fallback : range.apply(whole_number(*value, quoted(key)));
    }

    bool boolean(const std::string& key, bool fallback) const {
        const json* value = find(key);
        if (value == nullptr) {
            return fallback;
        }
        if (!value->is_boolean()) {
            wrong_type(quoted(key), "boolean", *value);
        }
        return value->get<bool>();
    }

    // Replaces `bindings` in order by the first entries of the key's array (a value that is
    // no array is not read). `range` decides each entry, with the current binding as fallback.
    void bindings(const std::string& key, IntegerRange range,
                  std::array<int32_t, control_action_count>& bindings) const {
        const json* value = find(key);
        if (value == nullptr || !value->is_array()) {
            return;
        }
        std::size_t count = std::min(value->size(), bindings.size());
        for (std::size_t action = 0; action < count; ++action) {
            range.fallback = bindings[action];
            std::string where = quoted(key) + "[" + std::to_string(action) + "]";
            bindings[action] = range.apply(whole_number((*value)[action], where));
        }
    }

private:
    const json* find(const std::string& key) const {
        auto entry = document_.find(key);
        return entry == document_.end() ? nullptr : &*entry;
    }

    const json& document_;
};

EnhancementOptions read_enhancements(const OptionsObject& file) {
    EnhancementOptions enhancements;
    enhancements.widescreen_mode = file.integer("widescreen_mode", widescreen_mode_range);
    enhancements.highest_detail_meshes = file.boolean("highest_detail_meshes", true);
    enhancements.extended_draw_distance = file.boolean("extended_draw_distance", true);
    enhancements.draw_distance_multiplier = file.integer("draw_distance_multiplier", draw_distance_multiplier_range);
    enhancements.texture_filtering = file.integer("texture_filtering", texture_filtering_range);
    // Persistent remains stay off whatever the file says.
    enhancements.persistent_remains = false;
    return sanitize_enhancement_options(enhancements);
}

void read_display(const OptionsObject& file, OptionsFileSettings& settings) {
    osrt::renderer::GraphicsConfig& graphics = settings.graphics;
    graphics.resolution = file.integer("resolution", resolution_range);
    graphics.resolution_scale = file.integer("resolution_scale", resolution_scale_range);
    if (graphics.resolution == resolution_legacy_double) {
        graphics.resolution = resolution_manual;
        graphics.resolution_scale = resolution_legacy_scale;
    }
    graphics.window_mode = file.integer("window_mode", window_mode_range);
    graphics.hud_ratio = file.integer("hud_ratio", hud_ratio_range);
    // The aspect ratio is not read: it follows the widescreen mode.
    graphics.aspect_ratio = settings.enhancements.widescreen_mode != 0 ? 1 : 0;
    graphics.antialiasing = file.integer("antialiasing", antialiasing_range);
    graphics.refresh_rate = file.integer("refresh_rate", refresh_rate_range);
    graphics.frame_rate_target = file.integer("frame_rate_target", frame_rate_target_range);
    settings.show_fps = file.boolean("show_fps", false);
}

void read_audio(const OptionsObject& file, OptionsFileSettings& settings) {
    settings.audio_backend = file.integer("audio_backend", audio_backend_range);
    settings.music_source = file.integer("music_source", music_source_range);
    settings.playstation_cinematics = file.boolean("playstation_cinematics", true);
    settings.cinematic_volume = file.integer("cinematic_volume", cinematic_volume_range);
}

ControlsOptions read_controls(const OptionsObject& file) {
    ControlsOptions controls = default_controls_options();
    controls.mouse_enabled = file.boolean("mouse_enabled", false);
    controls.rumble_enabled = file.boolean("rumble_enabled", true);
    controls.modern_vertical_aim = file.boolean("modern_vertical_aim", true);
    controls.button_prompt_style = file.integer("button_prompt_style", button_prompt_style_range);
    controls.screenshot_key = file.integer("screenshot_key", screenshot_key_range);
    file.bindings("keyboard_bindings", keyboard_binding_range, controls.keyboard_bindings);
    file.bindings("gamepad_bindings", gamepad_binding_range, controls.gamepad_bindings);
    migrate_controls_options(controls, file.integer("schema", schema_range));
    return controls;
}

// The settings of a parsed file; throws InvalidOptions or a JSON error for an unusable one.
OptionsFileSettings settings_from(const json& document) {
    OptionsObject file(document);
    OptionsFileSettings settings;
    settings.enhancements = read_enhancements(file);
    read_display(file, settings);
    read_audio(file, settings);
    settings.controls = read_controls(file);
    return settings;
}

// The file's object. Its keys come out in ascending byte order, the order of the format.
json options_json(const OptionsFileSettings& settings) {
    const osrt::renderer::GraphicsConfig& graphics = settings.graphics;
    const EnhancementOptions& enhancements = settings.enhancements;
    const ControlsOptions& controls = settings.controls;
    json object = json::object();
    object["antialiasing"] = graphics.antialiasing;
    object["aspect_ratio"] = graphics.aspect_ratio;
    object["audio_backend"] = settings.audio_backend;
    object["button_prompt_style"] = controls.button_prompt_style;
    object["cinematic_volume"] = cinematic_volume_range.clamp(settings.cinematic_volume);
    object["draw_distance_multiplier"] = enhancements.draw_distance_multiplier;
    object["extended_draw_distance"] = enhancements.extended_draw_distance;
    object["frame_rate_target"] = frame_rate_target_range.clamp(graphics.frame_rate_target);
    object["gamepad_bindings"] = controls.gamepad_bindings;
    object["highest_detail_meshes"] = enhancements.highest_detail_meshes;
    object["hud_ratio"] = graphics.hud_ratio;
    object["keyboard_bindings"] = controls.keyboard_bindings;
    object["modern_vertical_aim"] = controls.modern_vertical_aim;
    object["mouse_enabled"] = controls.mouse_enabled;
    object["music_source"] = settings.music_source;
    // Persistent remains are kept off (the reader never takes them from the file either).
    object["persistent_remains"] = false;
    object["playstation_cinematics"] = settings.playstation_cinematics;
    object["refresh_rate"] = graphics.refresh_rate;
    object["resolution"] = graphics.resolution;
    object["resolution_scale"] = resolution_scale_range.clamp(graphics.resolution_scale);
    object["rumble_enabled"] = controls.rumble_enabled;
    object["schema"] = options_schema;
    object["screenshot_key"] = screenshot_key_range.clamp(controls.screenshot_key);
    object["show_fps"] = settings.show_fps;
    object["texture_filtering"] = enhancements.texture_filtering;
    object["widescreen_mode"] = enhancements.widescreen_mode;
    object["window_mode"] = graphics.window_mode;
    return object;
}

// Two-space indentation, a newline at the end, and CR LF line breaks throughout (the file's
// text-mode form).
std::string options_text(const OptionsFileSettings& settings) {
    std::string text;
    for (char c : options_json(settings).dump(2) + "\n") {
        if (c == '\n') {
            text += '\r';
        }
        text += c;
    }
    return text;
}

// Writes `text` beside `path`, flushes it and only then moves it over `path`, so that a failed
// or interrupted write leaves the old file as it was.
bool replace_file_with(const fs::path& path, const std::string& text) {
    fs::path temporary = path;
    temporary += ".tmp";
    auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (platform::write_new_file_and_flush(temporary, data) && platform::replace_file_atomically(temporary, path)) {
        return true;
    }
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(temporary, ignored))) {
        fs::remove(temporary, ignored);
    }
    return false;
}

}  // namespace

OptionsFileSettings read_options_file(const fs::path& path) {
    const platform::FileRead read = platform::read_file_explained(path, options_file_limit);
    if (read.error == std::errc::no_such_file_or_directory) {
        return {};  // the first APPLY creates it
    }
    if (read.error == std::errc::file_too_large) {
        std::fprintf(stderr, "[options] ignored %s: %llu bytes, more than the %zu bytes a settings file may have\n",
                     path.string().c_str(), static_cast<unsigned long long>(read.size), options_file_limit);
        host_options().status = invalid_file_status;
        return {};
    }
    if (!read.content) {
        std::fprintf(stderr, "[options] could not read %s: %s\n", path.string().c_str(), read.error.message().c_str());
        return {};
    }
    try {
        json document;
        std::istringstream file(std::string(read.content->begin(), read.content->end()));
        file >> document;  // one value; whatever follows it is ignored
        OptionsFileSettings settings = settings_from(document);
        std::fprintf(stderr, "[options] loaded %s\n", path.string().c_str());
        return settings;
    } catch (const std::exception& error) {
        // Not JSON, not an object, a value of the wrong type or a number that is not finite:
        // none of the file is used.
        std::fprintf(stderr, "[options] ignored invalid settings: %s\n", error.what());
        host_options().status = invalid_file_status;
        return {};
    }
}

bool write_options_file(const OptionsFileSettings& settings) {
    HostOptions& options = host_options();
    if (options.options_path.empty()) {
        return false;
    }
    const std::string path = options.options_path.string();
    if (!replace_file_with(options.options_path, options_text(settings))) {
        options.status = not_written_status;
        std::fprintf(stderr, "[options] could not write %s\n", path.c_str());
        return false;
    }
    options.status = saved_status;
    std::fprintf(stderr, "[options] saved %s\n", path.c_str());
    return true;
}

void load_options(const fs::path& runtime_dir) {
    HostOptions& options = host_options();
    options.options_path = runtime_dir / "options.json";
    OptionsFileSettings settings = read_options_file(options.options_path);

    options.graphics = settings.graphics;
    options.enhancements = settings.enhancements;
    options.controls = settings.controls;
    options.audio_backend = options.audio_backend_staged = settings.audio_backend;
    options.music_source = options.music_source_staged = settings.music_source;
    options.playstation_cinematics = options.playstation_cinematics_staged = settings.playstation_cinematics;
    options.cinematic_volume = options.cinematic_volume_staged = settings.cinematic_volume;

    audio_set_backend(settings.audio_backend);
    set_music_source(settings.music_source);
    set_playstation_cinematics(settings.playstation_cinematics);
    set_cinematic_volume(settings.cinematic_volume);

    set_enhancement_options(options.enhancements);
    osrt::renderer::set_graphics_config(options.graphics);
    set_controls_options(options.controls);
    options.show_fps = settings.show_fps;
}

}  // namespace host
