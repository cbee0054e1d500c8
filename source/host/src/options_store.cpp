// The options store's process-wide state: the HostOptions record, the packed enhancement
// word and the live controls record.
#include <algorithm>
#include <mutex>

#include "host/options.h"

namespace host {
namespace {

// Fields of the enhancement word.
constexpr uint32_t widescreen_mask = 0x3;
constexpr int highest_detail_bit = 2;
constexpr int extended_distance_bit = 3;
constexpr int texture_filtering_shift = 4;
constexpr uint32_t texture_filtering_mask = 0x3;
constexpr int persistent_remains_bit = 6;
constexpr int multiplier_shift = 8;
// Four bits hold 0 to 15, enough for the permitted 2 to 8. Bit 7, below this field, is unused.
constexpr uint32_t multiplier_mask = 0xF;

// Packs the options into one word. Masking keeps a bad number out of its neighbours but does not
// correct it: a multiplier of 17 would become 1. Values must therefore be sanitized first, as
// set_enhancement_options does.
constexpr uint32_t encode_enhancement_word(const EnhancementOptions& options) {
    return (static_cast<uint32_t>(options.widescreen_mode) & widescreen_mask) |
           static_cast<uint32_t>(options.highest_detail_meshes) << highest_detail_bit |
           static_cast<uint32_t>(options.extended_draw_distance) << extended_distance_bit |
           (static_cast<uint32_t>(options.texture_filtering) & texture_filtering_mask) << texture_filtering_shift |
           static_cast<uint32_t>(options.persistent_remains) << persistent_remains_bit |
           (static_cast<uint32_t>(options.draw_distance_multiplier) & multiplier_mask) << multiplier_shift;
}

// Exact inverse of the encoder for sanitized options. It checks no ranges, so it relies on the
// word having been built from valid values. A new field must be added to both functions.
constexpr EnhancementOptions decode_enhancement_word(uint32_t word) {
    EnhancementOptions options;
    options.widescreen_mode = static_cast<int32_t>(word & widescreen_mask);
    options.highest_detail_meshes = (word >> highest_detail_bit & 1) != 0;
    options.extended_draw_distance = (word >> extended_distance_bit & 1) != 0;
    options.texture_filtering = static_cast<int32_t>(word >> texture_filtering_shift & texture_filtering_mask);
    options.persistent_remains = (word >> persistent_remains_bit & 1) != 0;
    options.draw_distance_multiplier = static_cast<int32_t>(word >> multiplier_shift & multiplier_mask);
    return options;
}

// One aligned word: game threads and the renderer read it without a lock and see either the
// old or the new options. Holds the defaults from static initialisation on.
constinit std::atomic<uint32_t> current_enhancement_word{encode_enhancement_word(EnhancementOptions{})};
// Pins the defaults and the layout at compile time. 0x21D reads as widescreen 1, highest detail
// on, extended distance on, texture filtering 1, remains off and multiplier 2. Changing a default
// or moving a field breaks the build here.
static_assert(encode_enhancement_word(EnhancementOptions{}) == 0x21D);

// The live controls, replaced and copied whole under their mutex. Constant-initialised, so
// they hold the defaults before any code runs.
struct LiveControls {
    std::mutex mutex;
    ControlsOptions controls;  // under mutex
};
constinit LiveControls live_controls;

}  // namespace

osrt::renderer::GraphicsConfig default_graphics_config() {
    osrt::renderer::GraphicsConfig config;
    config.developer_mode = true;
    config.resolution = 0;
    config.window_mode = 0;
    config.hud_ratio = 0;
    config.graphics_api = osrt::renderer::graphics_api_auto;
    // Goes with the default widescreen mode of 1; the display tab keeps the two in step.
    config.aspect_ratio = 1;
    config.antialiasing = 0;
    config.refresh_rate = 0;
    config.color_format = 0;
    // Has no effect on the default refresh mode 0; the overlay enables this target only for mode
    // 2.
    config.frame_rate_target = 60;
    config.resolution_scale = 1;
    return config;
}

HostOptions& host_options() {
    // Never destroyed: the overlay may still draw while the process ends.
    static HostOptions& options = *new HostOptions;
    return options;
}

uint32_t enhancement_word() {
    // Relaxed order is enough because the word is complete in itself and signals no other data.
    return current_enhancement_word.load(std::memory_order_relaxed);
}

EnhancementOptions get_enhancement_options() {
    // Decodes a single load, so the fields belong together even if another thread stores new
    // options meanwhile.
    return decode_enhancement_word(enhancement_word());
}

// Invalid choices fall back to 1, while the multiplier moves to the nearest limit: widescreen 5
// becomes 1, filtering -1 becomes 1 and multiplier 20 becomes 8.
EnhancementOptions sanitize_enhancement_options(const EnhancementOptions& options) {
    EnhancementOptions sane = options;
    if (sane.widescreen_mode < 0 || sane.widescreen_mode > 1) {
        sane.widescreen_mode = 1;
    }
    sane.draw_distance_multiplier = std::clamp(sane.draw_distance_multiplier, 2, 8);
    if (sane.texture_filtering < 0 || sane.texture_filtering > 2) {
        sane.texture_filtering = 1;
    }
    return sane;
}

void set_enhancement_options(EnhancementOptions& options) {
    // Writes the corrected values back so the caller's copy matches what is stored. This must
    // precede the encoding, which would cut off high bits.
    options = sanitize_enhancement_options(options);
    current_enhancement_word.store(encode_enhancement_word(options), std::memory_order_relaxed);
}

ControlsOptions default_controls_options() {
    return ControlsOptions{};
}

ControlsOptions get_controls_options() {
    std::lock_guard lock(live_controls.mutex);
    // The copy is made before the lock is released, so callers get a consistent record of their
    // own.
    return live_controls.controls;
}

void set_controls_options(const ControlsOptions& controls) {
    std::lock_guard lock(live_controls.mutex);
    live_controls.controls = controls;
}

// Fills in stick directions for records older than schema 7. From 7 on, 0 is kept as a deliberate
// "Unbound".
void migrate_controls_options(ControlsOptions& controls, int32_t schema) {
    constexpr int32_t first_schema_with_stick_bindings = 7;
    if (schema >= first_schema_with_stick_bindings) {
        return;
    }
    const ControlsOptions defaults = default_controls_options();
    for (std::size_t stick_direction = 0; stick_direction < 4; ++stick_direction) {
        // Only zero entries among the first four are replaced: {0, 5, 0, 0} keeps its 5 and takes
        // defaults for the rest.
        if (controls.gamepad_bindings[stick_direction] == 0) {
            controls.gamepad_bindings[stick_direction] = defaults.gamepad_bindings[stick_direction];
        }
    }
}

}  // namespace host
