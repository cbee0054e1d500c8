// The game-data image's sound effects as a player of its main menu hears them: the test host runs
// the game's own front end headless in lockstep, a controller script moves the menu's cursor and
// confirms a row, and the captured sound is checked against the image's effect bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "game_data_digests.h"
#include "recomp/cartridge.h"
#include "song_capture.h"
#include "support/child_process.h"
#include "support/game_data_cartridge.h"
#include "support/scoped_environment.h"
#include "support/temporary_folder.h"
#include "test_paths.h"

namespace game_data_sound_test {
namespace {

namespace fs = std::filesystem;
namespace game_data = test_support::game_data;

// A press of the script on the main menu and the effect the game's menu code plays for it.
struct MenuPress {
    const char* button;
    uint16_t effect;
};

// The capture frame at which each script step began: the "[test-host] sound taken before step N:
// F frames" lines, in step order.
std::vector<std::size_t> step_sound_frames(const std::string& err) {
    std::vector<std::size_t> frames;
    std::istringstream stream(err);
    const std::string prefix = "[test-host] sound taken before step ";
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with(prefix)) {
            frames.push_back(std::stoul(line.substr(line.find(": ") + 2)));
        }
    }
    return frames;
}

// The effect's frequency as the image's data gives it: its note on its wave at the output rate.
double effect_frequency(uint16_t effect) {
    const game_data::EffectNote* note = game_data::sounding_effect(effect);
    return note == nullptr ? 0.0 : game_data::music_note_frequency(game_data::effect_waves[note->sound], note->note);
}

// Whether `frequency` lies within 1 % of a sounding effect's frequency.
bool near_an_effect(double frequency) {
    return std::any_of(std::begin(game_data::sounding_effects), std::end(game_data::sounding_effects),
                       [frequency](const game_data::EffectNote& note) {
                           const double expected = effect_frequency(note.effect);
                           return std::abs(frequency - expected) <= expected / 100;
                       });
}

class GameDataSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app);
        fs::copy_file(KORVEL_TEST_HOST_PATH, app / "KorvelDunmereRecompiled");
        fs::copy_file(game_data::built_image_path, dump);
    }

    // A lockstep headless run of `script`, capturing its sound; its standard error.
    std::string run_script(const std::string& script_text, const fs::path& capture) {
        const fs::path script = temporary.path() / "menu.script";
        std::ofstream(script) << script_text;
        test_support::ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
        test_support::ScopedEnvironment prefix("KORVEL_AUDIO_CAPTURE_PREFIX", capture.c_str());
        const test_support::ChildOutcome outcome =
            test_support::run_executable(app / "KorvelDunmereRecompiled",
                                         {"--test-game-data", "--test-lockstep", "--test-controller-script",
                                          script.string(), "--headless", "--rom", dump.string(), "--seconds", "300"},
                                         300);
        EXPECT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        return outcome.err;
    }

    test_support::TemporaryFolder temporary;
    fs::path app = temporary.path() / "app";
    fs::path dump = temporary.path() / "game_data.z64";
};

// On the main menu the cursor moves down, up and down again, and A confirms the row it reaches
// (the start choice, where A does nothing more): after each press the effect its command plays
// (the image's effects 108, 107, 108 and 21: one note of a looped square each, high above the
// song's notes) rises clearly over the title song, which keeps playing, and the strongest
// frequency heard is that effect's, within 1 % of the one its note, its wave's period and tuning
// and the output rate give. Between the presses, once an effect has died away, no effect's
// frequency is the strongest: the song alone sounds. The presses are 45 game frames apart on a
// menu page, so each effect ends before the next press.
TEST_F(GameDataSoundTest, TheMainMenusCursorAndConfirmSoundsAreHeardAtTheirPitches) {
    constexpr uint32_t rate = game_data::music_output_rate;
    const MenuPress presses[] = {{"DDOWN", game_data::menu_effect::down},
                                 {"DUP", game_data::menu_effect::up},
                                 {"DDOWN", game_data::menu_effect::down},
                                 {"A", game_data::menu_effect::confirm}};
    // The title, the controller-pak page, then the menu: L on its first frame (no menu command),
    // and the presses after it.
    std::string script = "page 4 press START\nframes 120 press B\npage 5 press L\n";
    for (const MenuPress& press : presses) {
        script += std::string("frames 45 press ") + press.button + "\n";
    }
    script += "frames 60 end\n";
    const fs::path capture = temporary.path() / "menu";
    const std::string err = run_script(script, capture);
    const std::vector<int16_t> samples =
        test_host::stereo_samples(recomp::read_whole_file(capture.string() + "-source-s16le.raw", 1u << 26));
    const std::vector<std::size_t> steps = step_sound_frames(err);
    constexpr std::size_t first_press_step = 3;  // after START, B and L
    ASSERT_EQ(steps.size(), first_press_step + std::size(presses) + 1) << err;
    // Every step from the L on finds the main menu (page 5) shown.
    std::size_t menu_steps = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        menu_steps += line.starts_with("[test-host] controller script: step ") && line.ends_with(", page 5") ? 1 : 0;
    }
    EXPECT_EQ(menu_steps, steps.size() - (first_press_step - 1)) << err;

    // An effect starts on a player tick after the game frame that reads the press and sounds in
    // the audio buffers made after it: within a tenth of a second of the press (on this path 2 to
    // 5 buffers of 368 frames), for about 5 player ticks of 230 frames (the cursor) or 12 (the
    // confirm). The loudest window of 1,024 frames (46 ms) that starts within 0.1 s of the press is
    // the effect's; the song's level is that of the quarter second before the press.
    const std::size_t window = 1024;
    const std::size_t latest_start = rate / 10;
    const std::size_t song_span = rate / 4;
    const auto frames_at = [&samples](std::size_t first, std::size_t count) {
        return std::span<const int16_t>(samples).subspan(2 * first, 2 * count);
    };
    for (std::size_t i = 0; i < std::size(presses); ++i) {
        const MenuPress& press = presses[i];
        SCOPED_TRACE(std::string(press.button) + ", effect " + std::to_string(press.effect));
        const std::size_t at = steps[first_press_step + i];
        ASSERT_GE(at, song_span);
        ASSERT_LE(at + latest_start + window, samples.size() / 2);
        std::size_t loudest = at;
        for (std::size_t first = at; first <= at + latest_start; first += 128) {
            if (test_host::rms_dbfs(frames_at(first, window)) > test_host::rms_dbfs(frames_at(loudest, window))) {
                loudest = first;
            }
        }
        const double song_level = test_host::rms_dbfs(frames_at(at - song_span, song_span));
        EXPECT_GT(song_level, -35.0) << "the song plays on the menu";
        // The effect at least doubles the level (measured: the song about -23.5 dBFS, with the
        // effect -15 to -17).
        EXPECT_GT(test_host::rms_dbfs(frames_at(loudest, window)), song_level + 5.0);
        const double expected = effect_frequency(press.effect);
        ASSERT_GT(expected, 0.0) << "the image has a sound for the effect";
        EXPECT_NEAR(test_host::spectral_peak(frames_at(loudest, window), rate, 40.0, 5000.0), expected, expected / 100);
    }
    // From the menu's first frame (the L step, which plays nothing) to the end, between the
    // presses, from 0.3 s after one (once the effect before it has died away) to the next: the
    // song alone.
    for (std::size_t step = first_press_step - 1; step < first_press_step + std::size(presses); ++step) {
        const std::size_t quiet_from = steps[step] + rate * 3 / 10;
        const std::size_t quiet_to = steps[step + 1];
        ASSERT_LT(quiet_from + window, quiet_to);
        for (std::size_t first = quiet_from; first + window <= quiet_to; first += window) {
            const double peak = test_host::spectral_peak(frames_at(first, window), rate, 40.0, 5000.0);
            EXPECT_FALSE(near_an_effect(peak)) << peak << " Hz at frame " << first;
        }
    }
}

}  // namespace
}  // namespace game_data_sound_test
