// The options store and options.json: loading with the defaults and ranges of every key,
// applying at start-up, writing, and the packed enhancement word and live controls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/options.h"
#include "osrt/renderer/renderer_context.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

namespace options_test {

namespace {

namespace fs = std::filesystem;
using host::ControlsOptions;
using host::EnhancementOptions;
using host::OptionsFileSettings;
using Bindings = std::array<int32_t, host::control_action_count>;
using Lines = std::vector<std::string>;

// The store as static initialisation leaves it, taken before any test runs.
const uint32_t enhancement_word_at_start = host::enhancement_word();
// Copied during static initialisation, because later tests replace the live record and could no
// longer tell what it held at the start.
const ControlsOptions controls_at_start = host::get_controls_options();

// The index is the control action, with one entry for each of the 18 actions. Zero means unbound.
// Entry 17, here 68, is the one that the writing tests change to 90.
constexpr Bindings default_keyboard = {87, 83, 37, 39, 32, 160, 13, 162, 9, 70, 0, 0, 0, 0, 38, 67, 65, 68};
// Entries 0 to 3 are the stick bindings that migration restores in old files, and the last four
// actions have no gamepad control. These values must agree with default_file_lines.
constexpr Bindings default_gamepad = {21, 22, 23, 24, 1, 2, 5, 10, 7, 9, 11, 12, 13, 14, 0, 0, 0, 0};

// Binary mode keeps the line breaks exactly as given, which the CR LF tests depend on. The stream
// is a temporary, so the file is flushed and closed before the function returns and can be loaded
// at once.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that is missing or cannot be opened gives an empty string, the same as an empty file, so
// tests that care about existence ask the file system separately.
std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The lines of `text` that start with "[options]".
Lines options_lines(const std::string& text) {
    // Other output on the same stream is dropped, so a test can compare the whole list and will
    // notice an extra report as well as a missing one.
    Lines lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with("[options]")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Every applied and staged option as one text (the status line apart), to compare whole states.
std::string loaded_state() {
    // The text runs in a fixed order: applied and staged graphics, applied and staged controls,
    // the enhancement word, then the remaining options. Tests search for literal pieces of it, so
    // a change of order or spacing here must be repeated there.
    std::ostringstream state;
    // Prints eleven numbers on one line. The defaults give "1 0 0 0 0 1 0 0 0 60 1", where the
    // first is developer_mode, the sixth aspect_ratio, and the last two the frame rate target and
    // the scale.
    auto graphics_text = [&state](const osrt::renderer::GraphicsConfig& g) {
        state << g.developer_mode << ' ' << g.resolution << ' ' << g.window_mode << ' ' << g.hud_ratio << ' '
              << g.graphics_api << ' ' << g.aspect_ratio << ' ' << g.antialiasing << ' ' << g.refresh_rate << ' '
              << g.color_format << ' ' << g.frame_rate_target << ' ' << g.resolution_scale << '\n';
    };
    // The three flags are printed without spaces between them, so the default record starts "011 1
    // 123" and goes on with the 18 keys and the 18 gamepad controls.
    auto controls_text = [&state](const ControlsOptions& c) {
        state << c.mouse_enabled << c.rumble_enabled << c.modern_vertical_aim << ' ' << c.button_prompt_style << ' '
              << c.screenshot_key;
        for (int32_t key : c.keyboard_bindings) {
            state << ' ' << key;
        }
        for (int32_t control : c.gamepad_bindings) {
            state << ' ' << control;
        }
        state << '\n';
    };
    const host::HostOptions& options = host::host_options();
    graphics_text(osrt::renderer::get_graphics_config());
    graphics_text(options.graphics);
    controls_text(host::get_controls_options());
    controls_text(options.controls);
    // Decimal has to be restored after the word, since the hex flag stays set on the stream and a
    // volume of 50 would otherwise be printed as 32.
    state << std::hex << host::enhancement_word() << std::dec << '\n';
    // Values that have a staged twin are printed as a pair, applied first. The defaults give "0 1
    // 1 3 3 1 1 50 50".
    state << options.show_fps << ' ' << options.audio_backend << ' ' << options.audio_backend_staged << ' '
          << options.music_source << ' ' << options.music_source_staged << ' ' << options.playstation_cinematics << ' '
          << options.playstation_cinematics_staged << ' ' << options.cinematic_volume << ' '
          << options.cinematic_volume_staged << '\n';
    return state.str();
}

// A runtime folder of its own for each test.
class OptionsTest : public ::testing::Test {
protected:
    fs::path options_file() const {
        return folder.path() / "options.json";
    }

    // Loads `text` as options.json.
    void load(const std::string& text) {
        write_text(options_file(), text);
        host::load_options(folder.path());
    }

    // Loads `text` as options.json in a child process, which prints loaded_state() and the
    // status line on standard output.
    test_support::ChildOutcome load_in_child(const std::string* text) {
        if (text != nullptr) {
            write_text(options_file(), *text);
        }
        return test_support::run_in_child([this] {
            // Cleared first so that a status printed below can only come from this load. A load
            // that sets none ends the output with "status: " and nothing after it.
            host::host_options().status.clear();
            host::load_options(folder.path());
            std::printf("%sstatus: %s\n", loaded_state().c_str(), host::host_options().status.c_str());
        });
    }

    test_support::TemporaryFolder folder;
};

TEST(OptionsStore, BeforeAnyLoadTheWordAndTheControlsHoldTheDefaults) {
    // 0x21D is 0x200 for multiplier 2, 0x10 for filtering 1, 0x8 and 0x4 for the two detail flags,
    // and 0x1 for widescreen mode 1.
    EXPECT_EQ(enhancement_word_at_start, 0x21Du);
    EXPECT_FALSE(controls_at_start.mouse_enabled);
    EXPECT_TRUE(controls_at_start.rumble_enabled);
    EXPECT_TRUE(controls_at_start.modern_vertical_aim);
    EXPECT_EQ(controls_at_start.button_prompt_style, 1);
    EXPECT_EQ(controls_at_start.screenshot_key, 123);
    EXPECT_EQ(controls_at_start.keyboard_bindings, default_keyboard);
    EXPECT_EQ(controls_at_start.gamepad_bindings, default_gamepad);
    // The function that supplies the defaults and the record that is live before a load must not
    // drift apart.
    EXPECT_EQ(host::default_controls_options(), controls_at_start);
}

TEST(OptionsStore, EnhancementsAreCorrectedAndPackedIntoTheWord) {
    // `given` is what a caller passes, `stored` what must remain after correction, and `word` the
    // packed form of `stored`.
    struct Case {
        EnhancementOptions given;
        EnhancementOptions stored;
        uint32_t word;
    };
    // Widescreen sits in bit 0, the first two flags in bits 2 and 3, filtering from bit 4, the
    // last flag in bit 6 and the multiplier from bit 8. The third row gives 0x500 + 0x40 + 0x4 =
    // 0x544. The multiplier is clamped to 2 to 8, so 9 becomes 8 and -40 becomes 2, while a bad
    // widescreen mode or filtering goes back to 1 instead of the nearest limit.
    const Case cases[] = {
        {{1, true, true, 2, 1, false}, {1, true, true, 2, 1, false}, 0x21D},
        {{0, false, false, 8, 2, false}, {0, false, false, 8, 2, false}, 0x820},
        {{0, true, false, 5, 0, true}, {0, true, false, 5, 0, true}, 0x544},
        {{2, false, true, 1, 3, false}, {1, false, true, 2, 1, false}, 0x219},
        {{-1, false, false, 9, -1, false}, {1, false, false, 8, 1, false}, 0x811},
        {{7, true, true, -40, 1000, false}, {1, true, true, 2, 1, false}, 0x21D},
    };
    for (const Case& c : cases) {
        // The sanitizing function returns the corrected record and leaves its argument alone,
        // whereas the setter below corrects the caller's record in place, hence the separate copy.
        EXPECT_EQ(host::sanitize_enhancement_options(c.given), c.stored);
        EnhancementOptions options = c.given;
        host::set_enhancement_options(options);
        EXPECT_EQ(options, c.stored) << "the record itself is corrected";
        EXPECT_EQ(host::enhancement_word(), c.word);
        // Reading back unpacks the word, so this also shows that no field is lost or shifted in
        // the packing.
        EXPECT_EQ(host::get_enhancement_options(), c.stored);
    }
}

TEST(OptionsStore, StickBindingsOfOldFilesAreMigratedUpToSchema6) {
    ControlsOptions unbound_sticks;
    // The first five actions are unbound here, but action 4 is no stick binding and must stay 0
    // after migration.
    unbound_sticks.gamepad_bindings = {0, 0, 0, 0, 0, 2, 5, 10, 7, 9, 11, 12, 13, 14, 0, 0, 0, 0};
    // One stick direction has a binding of its own, to show that migration fills the zeros one by
    // one and does not replace the group.
    unbound_sticks.gamepad_bindings[1] = 3;
    // 6 and 7 are the two sides of the limit. -100 and 0 stand for files with a senseless or
    // absent schema, which count as old.
    for (int32_t schema : {-100, 0, 6, 7, 15}) {
        ControlsOptions controls = unbound_sticks;
        host::migrate_controls_options(controls, schema);
        Bindings expected = unbound_sticks.gamepad_bindings;
        if (schema <= 6) {
            expected[0] = 21;  // the one that was bound keeps its binding
            expected[2] = 23;
            expected[3] = 24;
        }
        EXPECT_EQ(controls.gamepad_bindings, expected) << "schema " << schema;
        EXPECT_EQ(controls.keyboard_bindings, unbound_sticks.keyboard_bindings);
    }
}

// Two threads copy the live controls while this one keeps replacing them. A copy that mixes fields
// of two records would equal neither of them and is counted as torn.
TEST(OptionsStore, ReadersOfTheLiveControlsAlwaysSeeAWholeRecord) {
    // The store must already hold one of these two records when the readers start, because they
    // run before the first change below, and a third record would be counted as torn.
    ControlsOptions first;
    ControlsOptions second;
    second.mouse_enabled = true;
    second.screenshot_key = 44;
    // Filling both arrays makes the records differ from the first field to the last bindings, so a
    // mix is visible wherever the copy was interrupted.
    second.keyboard_bindings.fill(1);
    second.gamepad_bindings.fill(2);
    std::atomic<bool> done{false};
    // Counted atomically and checked after the join, so the reader threads make no test assertions
    // of their own.
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 2; ++reader) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // The record is fetched by one call and then compared twice. Calling the getter
                // again for the second comparison could return a newer record and hide a torn one.
                ControlsOptions seen = host::get_controls_options();
                if (seen != first && seen != second) {
                    ++torn;
                }
            }
        });
    }
    for (int change = 0; change < 20000; ++change) {
        host::set_controls_options(change % 2 == 0 ? second : first);
    }
    // Must come before the joins, since the readers loop until they see it.
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(OptionsTest, EachKeyIsReadWithItsRangeAndAppliedEverywhere) {
    // These two helpers fetch the applied settings anew at each call, so a case sees the state
    // after its own load and not the one at the time the table was built.
    auto graphics = [] {
        return osrt::renderer::get_graphics_config();
    };
    auto enhancements = [] {
        return host::get_enhancement_options();
    };
    auto& options = host::host_options();
    // `loaded` is called after the file has been loaded. Its int64_t result lets flags, signed
    // settings and the unsigned word share one table, with true as 1.
    struct Case {
        std::string file;
        std::string what;
        std::function<int64_t()> loaded;
        int64_t expected;
    };
    const Case cases[] = {
        {R"({"resolution": 1, "resolution_scale": 5})", "resolution",
         [&] {
             // Resolution 1 is not kept as such: it turns into resolution 0 with a scale of 2.
             return graphics().resolution;
         },
         0},
        {R"({"resolution": 1, "resolution_scale": 5})", "scale",
         [&] {
             // The scale of 2 that comes with resolution 1 wins over the 5 in the same file.
             return graphics().resolution_scale;
         },
         2},
        {R"({"resolution": 2, "resolution_scale": 5})", "scale",
         [&] {
             // Resolution 2 leaves the scale of the file alone.
             return graphics().resolution_scale;
         },
         5},
        {R"({"resolution": 2})", "resolution",
         [&] {
             return graphics().resolution;
         },
         2},
        {R"({"resolution": 3})", "resolution",
         [&] {
             // An unknown resolution goes back to 0 and is not clamped to 2.
             return graphics().resolution;
         },
         0},
        {R"({"resolution_scale": 40})", "scale",
         [&] {
             // The scale is clamped to 1 to 12, so too large a value gives the limit and not the
             // default of 1.
             return graphics().resolution_scale;
         },
         12},
        {R"({"resolution_scale": 0})", "scale",
         [&] {
             return graphics().resolution_scale;
         },
         1},
        {R"({"widescreen_mode": 7})", "widescreen",
         [&] {
             return enhancements().widescreen_mode;
         },
         1},
        {R"({"widescreen_mode": 7})", "aspect",
         [&] {
             // The aspect ratio follows the corrected widescreen mode: 7 becomes 1, and so does
             // the ratio.
             return graphics().aspect_ratio;
         },
         1},
        {R"({"widescreen_mode": 0})", "widescreen",
         [&] {
             return enhancements().widescreen_mode;
         },
         0},
        {R"({"widescreen_mode": 0})", "aspect",
         [&] {
             return graphics().aspect_ratio;
         },
         0},
        {R"({"widescreen_mode": 0, "aspect_ratio": 1})", "aspect",
         [&] {
             // With both keys present the widescreen mode decides, and the 1 given for
             // aspect_ratio has no effect.
             return graphics().aspect_ratio;
         },
         0},
        {R"({"draw_distance_multiplier": 20})", "multiplier",
         [&] {
             return enhancements().draw_distance_multiplier;
         },
         8},
        {R"({"draw_distance_multiplier": 0})", "multiplier",
         [&] {
             return enhancements().draw_distance_multiplier;
         },
         2},
        {R"({"texture_filtering": 5})", "filtering",
         [&] {
             // A choice out of range goes back to the default, while the multiplier above is
             // clamped to its nearest limit.
             return enhancements().texture_filtering;
         },
         1},
        {R"({"texture_filtering": 0})", "filtering",
         [&] {
             return enhancements().texture_filtering;
         },
         0},
        {R"({"highest_detail_meshes": false, "extended_draw_distance": false})", "word",
         [] {
             // Both flags off clears 0x8 and 0x4 from the default word: 0x21D - 0xC = 0x211.
             return host::enhancement_word();
         },
         0x211},
        {R"({"persistent_remains": true})", "word",
         [] {
             // The key is accepted but not applied: bit 6 stays clear, where a set flag would give
             // 0x25D.
             return host::enhancement_word();
         },
         0x21D},
        {R"({"frame_rate_target": 10})", "frame rate",
         [&] {
             return graphics().frame_rate_target;
         },
         30},
        {R"({"frame_rate_target": 1000})", "frame rate",
         [&] {
             return graphics().frame_rate_target;
         },
         360},
        {R"({"frame_rate_target": 1e300})", "frame rate",
         [&] {
             // 1e300 fits a double but no integer type, so the range has to be applied before the
             // conversion, which would otherwise be undefined.
             return graphics().frame_rate_target;
         },
         360},
        {R"({"frame_rate_target": 144.9})", "frame rate",
         [&] {
             // Fractions are cut off, not rounded.
             return graphics().frame_rate_target;
         },
         144},
        {R"({"antialiasing": 1e300})", "antialiasing",
         [&] {
             return graphics().antialiasing;
         },
         0},
        {R"({"antialiasing": -1e300})", "antialiasing",
         [&] {
             return graphics().antialiasing;
         },
         0},
        {R"({"antialiasing": 18446744073709551615})", "antialiasing",
         [&] {
             // This is the largest unsigned 64-bit number, which would turn into -1 if it were
             // reinterpreted as signed.
             return graphics().antialiasing;
         },
         0},
        {R"({"antialiasing": 4294967298})", "antialiasing",
         [&] {
             // This is 2^32 + 2. Cut to 32 bits before the range check it would pass as 2, so the
             // 0 shows that the check sees the full value.
             return graphics().antialiasing;
         },
         0},
        {R"({"antialiasing": 3.99})", "antialiasing",
         [&] {
             return graphics().antialiasing;
         },
         3},
        {R"({"antialiasing": -0.5})", "antialiasing",
         [&] {
             // Cutting off the fraction goes toward zero, so -0.5 gives 0 and not -1.
             return graphics().antialiasing;
         },
         0},
        {R"({"antialiasing": true})", "antialiasing",
         [&] {
             // A boolean is accepted where a number is expected and counts as 0 or 1. The reverse
             // is an error, as the test of invalid files shows.
             return graphics().antialiasing;
         },
         1},
        {R"({"refresh_rate": 2, "hud_ratio": 2, "window_mode": 1})", "refresh",
         [&] {
             return graphics().refresh_rate;
         },
         2},
        {R"({"refresh_rate": 2, "hud_ratio": 2, "window_mode": 1})", "hud",
         [&] {
             return graphics().hud_ratio;
         },
         2},
        {R"({"refresh_rate": 2, "hud_ratio": 2, "window_mode": 1})", "window",
         [&] {
             return graphics().window_mode;
         },
         1},
        {R"({"refresh_rate": 3, "hud_ratio": -1, "window_mode": 2})", "refresh",
         [&] {
             // In this file all three values are out of range, and each falls back to 0 by itself
             // without affecting the others.
             return graphics().refresh_rate;
         },
         0},
        {R"({"refresh_rate": 3, "hud_ratio": -1, "window_mode": 2})", "hud",
         [&] {
             return graphics().hud_ratio;
         },
         0},
        {R"({"refresh_rate": 3, "hud_ratio": -1, "window_mode": 2})", "window",
         [&] {
             return graphics().window_mode;
         },
         0},
        {R"({"show_fps": true})", "show fps",
         [&] {
             return options.show_fps;
         },
         1},
        {R"({"audio_backend": 2})", "backend",
         [&] {
             // A backend out of range becomes the default 1. The next case shows that 0 is a valid
             // choice and reaches the staged value too.
             return options.audio_backend;
         },
         1},
        {R"({"audio_backend": 0})", "staged backend",
         [&] {
             return options.audio_backend_staged;
         },
         0},
        {R"({"music_source": 4})", "music",
         [&] {
             return options.music_source;
         },
         3},
        {R"({"music_source": 1})", "staged music",
         [&] {
             return options.music_source_staged;
         },
         1},
        {R"({"playstation_cinematics": false})", "cinematics",
         [&] {
             return options.playstation_cinematics;
         },
         0},
        {R"({"cinematic_volume": 150})", "volume",
         [&] {
             // The volume is clamped to 0 to 100, so 150 gives 100 and not the default of 50.
             return options.cinematic_volume;
         },
         100},
        {R"({"cinematic_volume": -20})", "staged volume",
         [&] {
             return options.cinematic_volume_staged;
         },
         0},
        {R"({"button_prompt_style": 3})", "prompts",
         [] {
             // 2 is a valid style, so clamping would give 2 here; the expected 1 shows that the
             // default is taken.
             return host::get_controls_options().button_prompt_style;
         },
         1},
        {R"({"screenshot_key": 300})", "hotkey",
         [] {
             return host::get_controls_options().screenshot_key;
         },
         255},
        {R"({"screenshot_key": -1e300})", "hotkey",
         [] {
             // The key code is clamped to 0 to 255, so a hugely negative number gives 0 and not
             // the default 123.
             return host::get_controls_options().screenshot_key;
         },
         0},
        {R"({"mouse_enabled": true, "rumble_enabled": false, "modern_vertical_aim": false})", "mouse",
         [] {
             return host::get_controls_options().mouse_enabled;
         },
         1},
        {R"({"mouse_enabled": true, "rumble_enabled": false, "modern_vertical_aim": false})", "rumble",
         [] {
             return host::get_controls_options().rumble_enabled;
         },
         0},
        {R"({"mouse_enabled": true, "rumble_enabled": false, "modern_vertical_aim": false})", "aim",
         [] {
             return host::get_controls_options().modern_vertical_aim;
         },
         0},
        {R"({"unknown": "x", "hud_ratio": 1, "extra": [1, 2]})", "hud",
         [&] {
             // Unknown keys are skipped whatever the type of their value, and the known key
             // between them is still read.
             return graphics().hud_ratio;
         },
         1},
        {"{\"hud_ratio\": 2} whatever follows the object", "hud",
         [&] {
             // Reading stops at the closing brace of the object, so text after it is no error.
             return graphics().hud_ratio;
         },
         2},
    };
    for (const Case& c : cases) {
        load(c.file);
        EXPECT_EQ(c.loaded(), c.expected) << c.what << " from " << c.file;
        // The staged records are what was applied.
        EXPECT_EQ(options.enhancements, host::get_enhancement_options()) << c.file;
        // An edit starts from the staged records, so a load that updated just the applied side
        // would make the next save write stale values.
        EXPECT_EQ(options.controls, host::get_controls_options()) << c.file;
        EXPECT_EQ(options.graphics.frame_rate_target, graphics().frame_rate_target) << c.file;
        EXPECT_EQ(options.graphics.resolution_scale, graphics().resolution_scale) << c.file;
        // No key of the file turns developer mode off, so it must be on after each load.
        EXPECT_TRUE(graphics().developer_mode);
    }
}

TEST_F(OptionsTest, BindingsTakeTheFirst18EntriesWithTheirRangesAndOldFilesGetStickBindings) {
    struct Case {
        std::string file;
        Bindings keyboard;
        Bindings gamepad;
    };
    // Takes the array by value, so the shared defaults stay untouched and a case states just the
    // entries that differ.
    auto with = [](Bindings bindings, std::initializer_list<std::pair<int, int32_t>> changes) {
        for (auto [action, value] : changes) {
            bindings[action] = value;
        }
        return bindings;
    };
    // Seven entries more than there are actions; numbers 19 to 25 must be dropped without an
    // error.
    const std::string twenty_five =
        "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, "
        "23, 24, 25]";
    // Keyboard codes are clamped, so 300 gives 255 and -5 gives 0. A gamepad entry out of range
    // keeps its default instead: 30 and -1 leave 1 and 2 in place. Entries beyond a short list
    // keep their defaults too. Four zeros are replaced by the stick defaults when the schema is
    // absent or 6, and stay zero for 15 or a huge schema. A fifth zero is always kept. A value
    // that is no array is ignored silently.
    const Case cases[] = {
        {R"({"keyboard_bindings": [300, -5, 65.7, true]})", with(default_keyboard, {{0, 255}, {1, 0}, {2, 65}, {3, 1}}),
         default_gamepad},
        {R"({"gamepad_bindings": [21, 22, 23, 24, 30, -1, 24.5, 0], "schema": 15})", default_keyboard,
         with(default_gamepad, {{6, 24}, {7, 0}})},
        {"{\"keyboard_bindings\": " + twenty_five + ", \"gamepad_bindings\": " + twenty_five + "}",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {R"({"gamepad_bindings": [0, 0, 0, 0]})", default_keyboard, default_gamepad},
        {R"({"gamepad_bindings": [0, 0, 0, 0], "schema": 6})", default_keyboard, default_gamepad},
        {R"({"gamepad_bindings": [0, 0, 0, 0], "schema": 15})", default_keyboard,
         with(default_gamepad, {{0, 0}, {1, 0}, {2, 0}, {3, 0}})},
        {R"({"gamepad_bindings": [0, 0, 0, 0], "schema": 1e300})", default_keyboard,
         with(default_gamepad, {{0, 0}, {1, 0}, {2, 0}, {3, 0}})},
        {R"({"gamepad_bindings": [0, 0, 0, 0, 0]})", default_keyboard, with(default_gamepad, {{4, 0}})},
        {R"({"keyboard_bindings": 5, "gamepad_bindings": {"0": 3}})", default_keyboard, default_gamepad},
    };
    for (const Case& c : cases) {
        load(c.file);
        ControlsOptions controls = host::get_controls_options();
        EXPECT_EQ(controls.keyboard_bindings, c.keyboard) << c.file;
        EXPECT_EQ(controls.gamepad_bindings, c.gamepad) << c.file;
        // The staged record must hold the migrated bindings as well, not the ones the file had.
        EXPECT_EQ(host::host_options().controls, controls) << c.file;
    }
}

TEST_F(OptionsTest, WithoutAFileEveryOptionKeepsItsDefaultSilently) {
    test_support::ChildOutcome outcome = load_in_child(nullptr);
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(options_lines(outcome.err), Lines{});
    // Loading must not create the file; that is left to a save.
    EXPECT_FALSE(fs::exists(options_file()));

    // The defaults as the file format states them, written out and read back the same.
    OptionsFileSettings defaults;
    EXPECT_EQ(defaults.graphics.aspect_ratio, 1);
    EXPECT_EQ(defaults.graphics.frame_rate_target, 60);
    // An empty object must give the same state as no file at all. The one difference is the line
    // on standard error that names the loaded file.
    write_text(options_file(), "{}");
    test_support::ChildOutcome empty_object = load_in_child(nullptr);
    EXPECT_EQ(options_lines(empty_object.err), Lines{"[options] loaded " + options_file().string()});
    EXPECT_EQ(empty_object.out, outcome.out);
    // The graphics line of the defaults, from developer mode 1 to frame rate target 60 and scale
    // 1.
    EXPECT_NE(outcome.out.find("1 0 0 0 0 1 0 0 0 60 1\n"), std::string::npos) << outcome.out;
    // The word comes out as 21d in hex, then the paired values, and the empty status shows that a
    // missing file is not reported to the user.
    EXPECT_NE(outcome.out.find("\n21d\n0 1 1 3 3 1 1 50 50\nstatus: \n"), std::string::npos) << outcome.out;
}

TEST_F(OptionsTest, AnInvalidFileIsReportedAndLeavesEveryOptionAtItsDefault) {
    // Taken from a child that finds no file, so the comparison does not depend on what earlier
    // tests left in the store.
    const std::string defaults = load_in_child(nullptr).out;
    struct Case {
        std::string file;
        std::string error;  // a part of the reported text
    };
    // One bad value discards the whole file: in the second case the valid hud_ratio is not applied
    // either. 1e400 is refused as an overflow because it exceeds the range of a double, while
    // 1e300 in the range test is read and clamped. NaN and comments are not JSON and fail in the
    // parser.
    const Case cases[] = {
        {R"({"show_fps": 1})", R"("show_fps": type must be boolean, but is number)"},
        {R"({"hud_ratio": 2, "mouse_enabled": null})", R"("mouse_enabled": type must be boolean, but is null)"},
        {R"({"antialiasing": "2"})", R"("antialiasing": type must be number, but is string)"},
        {R"({"resolution_scale": [3]})", R"("resolution_scale": type must be number, but is array)"},
        {R"({"keyboard_bindings": [87, "W"]})", R"("keyboard_bindings"[1]: type must be number, but is string)"},
        {R"({"frame_rate_target": NaN})", "parse error"},
        {R"({"frame_rate_target": 1e400})", "number overflow"},
        {R"({"antialiasing": -1e400})", "number overflow"},
        {R"({"hud_ratio": 2 /* two */})", "parse error"},
        {R"([{"hud_ratio": 2}])", "options.json: type must be object, but is array"},
        {"", "parse error"},
        {"hud_ratio = 2", "parse error"},
    };
    for (const Case& c : cases) {
        test_support::ChildOutcome outcome = load_in_child(&c.file);
        ASSERT_TRUE(outcome.exited) << c.file;
        Lines lines = options_lines(outcome.err);
        // An assertion that ends the test, because the checks below index the first line.
        ASSERT_EQ(lines.size(), 1u) << c.file << "\n" << outcome.err;
        EXPECT_TRUE(lines[0].starts_with("[options] ignored invalid settings: ")) << lines[0];
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
        const std::string status = "status: Invalid options.json; using defaults\n";
        // The output must be the default state with just the status replaced. The text is cut at
        // the last "status: " and the expected line put in its place.
        EXPECT_EQ(outcome.out, defaults.substr(0, defaults.rfind("status: ")) + status) << c.file;
        EXPECT_EQ(read_text(options_file()), c.file) << "the file is left as it was";
    }
}

// A file far larger than any settings file is not read (parsing takes many times its size in
// memory), one at the limit is; a file that cannot be read is named with the system's error.
// Either way the defaults stand and the file stays as it was.
TEST_F(OptionsTest, AnOversizedOrUnreadableFileIsReportedAndKeptAndLeavesTheDefaults) {
    const std::string defaults = load_in_child(nullptr).out;
    const std::string object = R"({"show_fps": true})";
    // 64 << 10 is 65536 bytes, the number the report below spells out.
    const std::size_t limit = std::size_t{64} << 10;

    // The object takes 18 bytes and 65518 spaces follow, which makes exactly 65536. Spaces after
    // an object are valid, so nothing but the size is being tested.
    const std::string at_limit = object + std::string(limit - object.size(), ' ');
    test_support::ChildOutcome read = load_in_child(&at_limit);
    EXPECT_EQ(options_lines(read.err), Lines{"[options] loaded " + options_file().string()});
    // show_fps is true in this file, so a difference from the defaults proves that it was applied
    // and not just reported as loaded.
    EXPECT_NE(read.out, defaults);

    std::string oversized = R"({"show_fps": true, "padding": [0)";
    // Grows two bytes at a time until it is just over the limit, and is closed afterwards. The
    // text is valid JSON, so its size is the sole reason for refusing it.
    while (oversized.size() <= limit) {
        oversized += ",0";
    }
    oversized += "]}";
    test_support::ChildOutcome ignored = load_in_child(&oversized);
    EXPECT_EQ(options_lines(ignored.err),
              Lines{"[options] ignored " + options_file().string() + ": " + std::to_string(oversized.size()) +
                    " bytes, more than the 65536 bytes a settings file may have"});
    // An oversized file sets the same status as an invalid one; the precise reason goes to
    // standard error.
    EXPECT_EQ(ignored.out,
              defaults.substr(0, defaults.rfind("status: ")) + "status: Invalid options.json; using defaults\n");
    EXPECT_EQ(read_text(options_file()), oversized);

    struct Case {
        const char* what;
        std::function<void()> make;
        std::string error;
    };
    const Case cases[] = {
        {"a folder",
         [&] {
             // A directory exists under the right name but its content cannot be read as a file.
             fs::create_directory(options_file());
         },
         "Is a directory"},
        {"a link to itself",
         [&] {
             // Following this link never reaches a file, so the system gives up with an error of
             // its own, different from the one for a missing file.
             fs::create_symlink(options_file(), options_file());
         },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        // Clears what the step before left, first the oversized file and then the folder. A
        // symbolic link is removed itself and not followed.
        fs::remove_all(options_file());
        c.make();
        test_support::ChildOutcome outcome = load_in_child(nullptr);
        EXPECT_EQ(options_lines(outcome.err),
                  Lines{"[options] could not read " + options_file().string() + ": " + c.error})
            << c.what;
        // The whole output equals the defaults, including the empty status: an unreadable file is
        // reported on standard error alone, unlike an oversized one.
        EXPECT_EQ(outcome.out, defaults) << c.what;
        // symlink_status looks at the link itself. A plain exists would follow the link to itself
        // and fail.
        EXPECT_TRUE(fs::exists(fs::symlink_status(options_file()))) << c.what;
    }
}

// The options file of the default settings, line by line.
const Lines default_file_lines = {
    "{",
    R"(  "antialiasing": 0,)",
    R"(  "aspect_ratio": 1,)",
    R"(  "audio_backend": 1,)",
    R"(  "button_prompt_style": 1,)",
    R"(  "cinematic_volume": 50,)",
    R"(  "draw_distance_multiplier": 2,)",
    R"(  "extended_draw_distance": true,)",
    R"(  "frame_rate_target": 60,)",
    R"(  "gamepad_bindings": [)",
    "    21,",
    "    22,",
    "    23,",
    "    24,",
    "    1,",
    "    2,",
    "    5,",
    "    10,",
    "    7,",
    "    9,",
    "    11,",
    "    12,",
    "    13,",
    "    14,",
    "    0,",
    "    0,",
    "    0,",
    "    0",
    "  ],",
    R"(  "highest_detail_meshes": true,)",
    R"(  "hud_ratio": 0,)",
    R"(  "keyboard_bindings": [)",
    "    87,",
    "    83,",
    "    37,",
    "    39,",
    "    32,",
    "    160,",
    "    13,",
    "    162,",
    "    9,",
    "    70,",
    "    0,",
    "    0,",
    "    0,",
    "    0,",
    "    38,",
    "    67,",
    "    65,",
    "    68",
    "  ],",
    R"(  "modern_vertical_aim": true,)",
    R"(  "mouse_enabled": false,)",
    R"(  "music_source": 3,)",
    R"(  "persistent_remains": false,)",
    R"(  "playstation_cinematics": true,)",
    R"(  "refresh_rate": 0,)",
    R"(  "resolution": 0,)",
    R"(  "resolution_scale": 1,)",
    R"(  "rumble_enabled": true,)",
    R"(  "schema": 15,)",
    R"(  "screenshot_key": 123,)",
    R"(  "show_fps": false,)",
    R"(  "texture_filtering": 1,)",
    R"(  "widescreen_mode": 1,)",
    R"(  "window_mode": 0)",
    "}",
};

// The break is added after the last line too, so the expected file ends with a line break behind
// the closing brace.
std::string joined(const Lines& lines, const std::string& line_break) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + line_break;
    }
    return text;
}

TEST_F(OptionsTest, TheFileIsWrittenWithItsKeysInOrderAndCrLfLineBreaks) {
    // The folder is still empty; the load is needed because it tells the store where options.json
    // belongs, and a write without that does nothing.
    host::load_options(folder.path());
    ASSERT_TRUE(host::write_options_file(OptionsFileSettings{}));
    // Compares all bytes, so a new key, a changed default or another indentation has to be entered
    // in default_file_lines, at its alphabetical place.
    EXPECT_EQ(read_text(options_file()), joined(default_file_lines, "\r\n"));
    EXPECT_EQ(host::host_options().status, "Settings applied and saved");
    // The text goes through this temporary file, which must be gone once the write has succeeded.
    EXPECT_FALSE(fs::exists(folder.path() / "options.json.tmp"));
}

TEST_F(OptionsTest, WrittenSettingsAreClampedAndReadBackWhateverTheLineBreaks) {
    host::load_options(folder.path());
    OptionsFileSettings settings;
    settings.graphics.resolution = 2;
    // Four values in this record lie outside their ranges: scale 40, frame rate 10, key 999 and
    // volume -3. They must be corrected on the way into the file, not just when it is read.
    settings.graphics.resolution_scale = 40;
    settings.graphics.window_mode = 1;
    settings.graphics.hud_ratio = 1;
    settings.graphics.antialiasing = 3;
    settings.graphics.refresh_rate = 2;
    settings.graphics.frame_rate_target = 10;
    // Agrees with widescreen mode 0 below. On reading, the ratio follows that mode, so a differing
    // pair would not survive the round trip.
    settings.graphics.aspect_ratio = 0;
    // The last flag is set on purpose: it is written as false and read back as false.
    settings.enhancements = {0, false, true, 6, 2, true};
    settings.controls.mouse_enabled = true;
    settings.controls.button_prompt_style = 2;
    settings.controls.screenshot_key = 999;
    settings.controls.keyboard_bindings[17] = 90;
    // The sticks are deliberately unbound, and the last four actions, empty by default, get
    // controls.
    settings.controls.gamepad_bindings = {0, 0, 0, 0, 1, 2, 5, 10, 7, 9, 11, 12, 13, 14, 3, 4, 6, 8};
    settings.show_fps = true;
    settings.audio_backend = 0;
    settings.music_source = 2;
    settings.playstation_cinematics = false;
    settings.cinematic_volume = -3;
    ASSERT_TRUE(host::write_options_file(settings));
    const std::string written = read_text(options_file());
    EXPECT_NE(written.find("\"resolution_scale\": 12,\r\n"), std::string::npos);
    EXPECT_NE(written.find("\"frame_rate_target\": 30,\r\n"), std::string::npos);
    EXPECT_NE(written.find("\"screenshot_key\": 255,\r\n"), std::string::npos);
    EXPECT_NE(written.find("\"cinematic_volume\": 0,\r\n"), std::string::npos);
    EXPECT_NE(written.find("\"persistent_remains\": false,\r\n"), std::string::npos);
    // The schema number is what keeps the unbound sticks unbound on the next load; without it they
    // would be taken for those of an old file and filled in.
    EXPECT_NE(written.find("\"schema\": 15,\r\n"), std::string::npos);

    // The same settings with the carriage returns removed, as an editor might save them.
    std::string lf_only;
    for (char c : written) {
        if (c != '\r') {
            lf_only += c;
        }
    }
    for (const std::string& text : {written, lf_only}) {
        // The load applies the file to the store, which the word at the end of the loop checks.
        // read_options_file returns the settings as a record for the checks in between.
        load(text);
        OptionsFileSettings read = host::read_options_file(options_file());
        EXPECT_EQ(read.graphics.resolution, 2);
        EXPECT_EQ(read.graphics.resolution_scale, 12);
        EXPECT_EQ(read.graphics.window_mode, 1);
        EXPECT_EQ(read.graphics.hud_ratio, 1);
        EXPECT_EQ(read.graphics.antialiasing, 3);
        EXPECT_EQ(read.graphics.refresh_rate, 2);
        EXPECT_EQ(read.graphics.frame_rate_target, 30);
        EXPECT_EQ(read.graphics.aspect_ratio, 0);
        EXPECT_EQ(read.enhancements, (EnhancementOptions{0, false, true, 6, 2, false}));
        ControlsOptions controls = settings.controls;
        // The one field of the controls that the write corrected, from 999 to 255.
        controls.screenshot_key = 255;
        EXPECT_EQ(read.controls, controls) << "schema 15: the unbound sticks stay unbound";
        EXPECT_TRUE(read.show_fps);
        EXPECT_EQ(read.audio_backend, 0);
        EXPECT_EQ(read.music_source, 2);
        EXPECT_FALSE(read.playstation_cinematics);
        EXPECT_EQ(read.cinematic_volume, 0);
        // Multiplier 6 gives 0x600, filtering 2 gives 0x20 and the second flag 0x8. The remains
        // flag would add 0x40 if it had survived.
        EXPECT_EQ(host::enhancement_word(), 0x628u);
    }
}

TEST_F(OptionsTest, AFailedWriteIsReportedAndLeavesTheOldFileAsItWas) {
    const std::string old_file = "{\"hud_ratio\": 2}\r\n";
    // `break_the_folder` runs after the old file has been loaded, and `repair` must undo it so
    // that the next case can write again.
    struct Case {
        std::string what;
        std::function<void()> break_the_folder;
        std::function<void()> repair;
    };
    // The name the writer uses for its temporary file; the first case blocks exactly this path.
    const fs::path temporary = folder.path() / "options.json.tmp";
    const Case cases[] = {
        {"a folder in the temporary file's place",
         [&] {
             fs::create_directory(temporary);
             // The file inside makes the folder non-empty, so a simple remove of the temporary
             // path cannot delete it, and its survival can be checked.
             write_text(temporary / "keep", "x");
         },
         [&] {
             fs::remove_all(temporary);
         }},
        {"a folder that cannot be written",
         [&] {
             // Without write permission no temporary file can be created, while read and execute
             // still let the test read options.json.
             fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
         },
         [&] {
             fs::permissions(folder.path(), fs::perms::owner_all);
         }},
    };
    for (const Case& c : cases) {
        if (c.what == "a folder that cannot be written" && geteuid() == 0) {
            continue;  // permissions do not stop the superuser
        }
        // Puts the old file in place and sets the path for the writer, both of which must happen
        // before the folder is broken.
        load(old_file);
        c.break_the_folder();
        // The write runs in a child so that its report can be read from standard error. The
        // printed 0 or 1 is its return value.
        test_support::ChildOutcome outcome = test_support::run_in_child([] {
            bool written = host::write_options_file(OptionsFileSettings{});
            std::printf("%d %s\n", written, host::host_options().status.c_str());
        });
        EXPECT_EQ(outcome.out, "0 Could not write options.json\n") << c.what;
        EXPECT_EQ(options_lines(outcome.err), Lines{"[options] could not write " + options_file().string()}) << c.what;
        EXPECT_EQ(read_text(options_file()), old_file) << c.what;
        // True in the first case alone, where the temporary path is the test's own folder. A
        // writer that cleaned up with a recursive delete would take "keep" with it.
        if (fs::exists(temporary)) {
            EXPECT_TRUE(fs::exists(temporary / "keep")) << "nothing but a temporary file of its own is removed";
        }
        c.repair();
    }
}

TEST_F(OptionsTest, ASuccessfulWriteIsReportedAndNothingIsWrittenBeforeALoad) {
    // Gives the store its path; the child below depends on it for the write.
    load("{}");
    test_support::ChildOutcome outcome = test_support::run_in_child([] {
        bool written = host::write_options_file(OptionsFileSettings{});
        std::printf("%d %s\n", written, host::host_options().status.c_str());
    });
    EXPECT_EQ(outcome.out, "1 Settings applied and saved\n");
    EXPECT_EQ(options_lines(outcome.err), Lines{"[options] saved " + options_file().string()});

    // An empty path puts the writer back in the state it has before a load. The marker in the
    // status and the removed file make any effect of the next call visible.
    host::host_options().options_path.clear();
    host::host_options().status = "unchanged";
    fs::remove(options_file());
    // Without a path the write returns false and does not touch the status, unlike a write that
    // was tried and failed.
    EXPECT_FALSE(host::write_options_file(OptionsFileSettings{}));
    EXPECT_EQ(host::host_options().status, "unchanged");
    EXPECT_FALSE(fs::exists(options_file()));
}

// A thousand writers killed at random moments of their writes: options.json is always one of
// the two versions they alternate between, whole.
TEST_F(OptionsTest, AThousandWritersKilledAtRandomMomentsLeaveOneWholeVersion) {
    host::load_options(folder.path());
    // The versions differ in three places spread over the file. Both texts are equally long, as
    // "12" is one character longer than "1" and "true" one shorter than "false", so a mix would
    // not show in the size, just in the content.
    OptionsFileSettings versions[2];
    versions[1].graphics.resolution_scale = 12;
    versions[1].controls.keyboard_bindings[17] = 90;
    versions[1].show_fps = true;
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        // Written once undisturbed to learn the exact bytes of both versions. It also leaves a
        // whole file in place for a child that is killed before its first write ends.
        ASSERT_TRUE(host::write_options_file(versions[i]));
        texts[i] = read_text(options_file());
    }
    // If both texts were equal, the check in the loop could not notice a mixture.
    ASSERT_NE(texts[0], texts[1]);

    // The fixed seed repeats the same sequence of delays, though the point a child has reached
    // when it is killed still depends on the machine.
    std::mt19937 random(2026);
    // From 0, which can hit a child before it has written anything, up to 3 milliseconds.
    std::uniform_int_distribution<int> microseconds(0, 3000);
    for (int round = 0; round < 1000; ++round) {
        test_support::kill_child_after(
            [&] {
                // Endless on purpose: the kill is the one way out, so it falls somewhere within a
                // series of writes.
                for (int write = 0;; ++write) {
                    host::write_options_file(versions[write % 2]);
                }
            },
            std::chrono::microseconds(microseconds(random)));
        // What a killed child left in the folder is not cleaned up between rounds, so later
        // writers must also cope with a half-written temporary file.
        const std::string text = read_text(options_file());
        // Ends the test at the first damaged file and prints it, before the next round can
        // overwrite it.
        ASSERT_TRUE(text == texts[0] || text == texts[1]) << "round " << round << ":\n" << text;
    }
}

}  // namespace

}  // namespace options_test
