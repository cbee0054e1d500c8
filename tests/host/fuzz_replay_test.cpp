// The command-line and options.json fuzz targets replayed in the test suite: their seeds,
// damaged forms of them and chosen inputs. Each target aborts when one of its properties fails
// (accepted settings that do not parse back the same, an options file that does not read back
// identical), which fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"

int fuzz_command_line(const uint8_t* data, std::size_t size);
int fuzz_options_file(const uint8_t* data, std::size_t size);

namespace fuzz_replay_test {

namespace {

using fuzz_support::Input;

Input text(const std::string& value) {
    return {value.begin(), value.end()};
}

void replay(int (*target)(const uint8_t*, std::size_t), const std::vector<Input>& inputs) {
    for (const Input& input : inputs) {
        EXPECT_EQ(target(input.data(), input.size()), 0);
    }
}

TEST(FuzzReplay, CommandLinesParseBackToTheSameSettings) {
    std::vector<Input> seeds = fuzz_support::seed_inputs("command_line");
    ASSERT_FALSE(seeds.empty());
    for (const Input& seed : seeds) {
        replay(fuzz_command_line, fuzz_support::with_damaged_forms(seed, 1));
    }
    using namespace std::string_literals;
    replay(fuzz_command_line, {Input{}, text("--rom"s), text("--rom\0--help"s), text("--seconds\0 +7"s),
                               text("--seconds\0"
                                    "2147483648"s),
                               text("--ffmpeg\0\0--headless"s), text("--dreamcast-music\0--playstation-music"s),
                               text("--help\0--bogus"s)});
}

TEST(FuzzReplay, OptionsFilesWrittenFromAnyInputReadBackIdentical) {
    std::vector<Input> seeds = fuzz_support::seed_inputs("options_file");
    ASSERT_FALSE(seeds.empty());
    testing::internal::CaptureStderr();  // every read and write says so
    for (const Input& seed : seeds) {
        replay(fuzz_options_file, fuzz_support::with_damaged_forms(seed, 7));
    }
    replay(fuzz_options_file, {Input{}, text("[]"), text("{\"schema\": 1e400}"), text("{\"cinematic_volume\": -5}"),
                               text("{\"keyboard_bindings\": [1, 2, 3]}"), text("{\"gamepad_bindings\": \"x\"}"),
                               text("{\"frame_rate_target\": 99999, \"resolution_scale\": 0}"),
                               text("{\"widescreen_mode\": 7} trailing")});
    testing::internal::GetCapturedStderr();
}

}  // namespace

}  // namespace fuzz_replay_test
