// Fuzz target for the reader of options.json (libFuzzer entry point). Any bytes must read
// without a crash, undefined behaviour or an uncaught exception, giving settings in their
// ranges; and the options file written from those settings must read back to settings that
// write the very same file again (a written options file reads back identical).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "fuzz_entry.h"
#include "host/options.h"
#include "platform/files.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

bool controls_in_range(const host::ControlsOptions& controls) {
    for (std::size_t i = 0; i < host::control_action_count; ++i) {
        if (controls.keyboard_bindings[i] < 0 || controls.keyboard_bindings[i] > 255 ||
            controls.gamepad_bindings[i] < 0 || controls.gamepad_bindings[i] > 24) {
            return false;
        }
    }
    return controls.button_prompt_style >= 0 && controls.button_prompt_style <= 2 && controls.screenshot_key >= 0 &&
           controls.screenshot_key <= 255;
}

bool in_range(const host::OptionsFileSettings& settings) {
    const host::EnhancementOptions& enhancements = settings.enhancements;
    return controls_in_range(settings.controls) && enhancements.widescreen_mode >= 0 &&
           enhancements.widescreen_mode <= 1 && enhancements.texture_filtering >= 0 &&
           enhancements.texture_filtering <= 2 && enhancements.draw_distance_multiplier >= 2 &&
           enhancements.draw_distance_multiplier <= 8 && settings.audio_backend >= 0 && settings.audio_backend <= 1 &&
           settings.music_source >= 0 && settings.music_source <= 3 && settings.cinematic_volume >= 0 &&
           settings.cinematic_volume <= 100;
}

std::vector<uint8_t> written_file(const host::OptionsFileSettings& settings) {
    if (!host::write_options_file(settings)) {
        std::abort();
    }
    std::optional<std::vector<uint8_t>> bytes = platform::read_file(host::host_options().options_path);
    if (!bytes) {
        std::abort();
    }
    return *bytes;
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_options_file) {
    const fs::path& folder = fuzz_support::scratch_folder();
    fs::path input = folder / "input.json";
    if (!platform::write_file_and_flush(input, std::span<const uint8_t>(data, size))) {
        std::abort();
    }
    host::host_options().options_path = folder / "options.json";

    host::OptionsFileSettings settings = host::read_options_file(input);
    if (!in_range(settings)) {
        std::abort();
    }
    std::vector<uint8_t> first = written_file(settings);
    host::OptionsFileSettings reread = host::read_options_file(host::host_options().options_path);
    if (written_file(reread) != first) {
        std::abort();
    }
    return 0;
}
