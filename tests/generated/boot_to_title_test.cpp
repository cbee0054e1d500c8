// The game's own boot from the project's game-data cartridge, under the real runtime: the game
// start validates the image the build made and runs the boot with no data of the test's, the
// start-up and the main loop set every system up from what the image holds, and the front end
// runs its pages as their own timing leads, from the intro to the title page; with START held
// from power-on it opens on the controller-pak page first. The music player and its audio thread
// run for real, and their audio tasks run the translated audio microcode on the image's
// microcode data and sound banks; a routine not built yet ends the child, naming its address.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "front_end_fixture.h"
#include "frontend/front_end_layout.h"
#include "game_data_digests.h"
#include "game_runtime.h"
#include "levels/save_layout.h"
#include "osrt/timers.h"
#include "platform/semaphore.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/game_start.h"
#include "support/child_process.h"
#include "support/display_list_reader.h"
#include "support/game_data_cartridge.h"
#include "support/temporary_folder.h"
#include "system/game_state_layout.h"
#include "system/records.h"
#include "system/text_layout.h"
#include "text_fixture.h"

namespace boot_to_title_test {

namespace {

using namespace generated_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using test_support::Command;
namespace game_data = test_support::game_data;

using generated::frontend::front_end_bundle;
using generated::frontend::front_end_page;
using generated::system::expansion_memory;
using generated::system::frame_rate;
using generated::system::front_end_start_page;
using generated::system::memory_end;
namespace text_state = generated::system::text_state;

constexpr uint32_t intro_page = 2;
constexpr uint32_t notice_page = 3;
constexpr uint32_t title_page = 4;
// The intro's and the title's pictures: the heap blocks their enter routines loaded the bundles
// into.
constexpr uint32_t intro_image = 0x800A7508;
constexpr uint32_t title_image = 0x800A7CA4;
// The first lines of the notice's two texts.
constexpr uint32_t notice_first_lines[] = {0x800A763C, 0x800A7688};

// Each graphics task moves the console clock on by one frame of 60, so the pages' own timing,
// which reads the console clock, counts frames and the run does not depend on the machine's
// speed.
constexpr std::chrono::microseconds frame_time{16667};

// The faked host: one standard controller, on port 0, with no accessory, holding these buttons
// (none unless a test holds some from the start).
uint16_t held_buttons = 0;
void poll_input() {}
bool get_input(int controller, uint16_t* buttons, float* x, float* y) {
    *buttons = controller == 0 ? held_buttons : 0;
    *x = 0.0f;
    *y = 0.0f;
    return controller == 0;
}
osrt::ConnectedDeviceInfo connected_device(int controller) {
    return {controller == 0 ? 1u : 0u, 0};
}

// The faked audio output: it keeps no samples, only counts the buffers queued and those that
// carry sound.
void queue_samples(int16_t* samples, uint32_t sample_count);

// The commands of a display list from `start`, following its calls and branches, up to its end.
std::vector<Command> whole_list(const uint8_t* rdram, uint32_t start) {
    constexpr uint8_t call_list = 0xDE;
    constexpr uint8_t end_list = 0xDF;
    constexpr std::size_t most_commands = 200000;
    std::vector<Command> commands;
    std::vector<uint32_t> returns;
    uint32_t at = start | 0x80000000;
    while (commands.size() < most_commands) {
        Command command{load_u32(rdram, at), load_u32(rdram, at + 4)};
        at += 8;
        uint8_t opcode = command.w0 >> 24;
        if (opcode == call_list) {
            if ((command.w0 >> 16 & 0xFF) == 0) {
                returns.push_back(at);
            }
            at = command.w1 | 0x80000000;
            continue;
        }
        if (opcode == end_list) {
            if (returns.empty()) {
                break;
            }
            at = returns.back();
            returns.pop_back();
            continue;
        }
        commands.push_back(command);
    }
    return commands;
}

bool holds_run(const std::vector<Command>& commands, const std::vector<Command>& run) {
    return std::search(commands.begin(), commands.end(), run.begin(), run.end()) != commands.end();
}

// A boot: the page whose first frame and the frames after it end the run after a number of them.
// Or, with a frame count, the run ends after that many frames.
struct BootRun {
    uint32_t last_page = 0;
    uint32_t frames_from_last_page = 0;
    uint32_t frame_count = 0;
};

// What the run saw, frame by frame (one frame per graphics task), on the graphics thread.
struct PageEntry {
    uint32_t page;
    uint32_t frame;  // counted from 1
};
struct FrontEndWatch {
    BootRun run;
    std::mutex mutex;
    uint32_t frames = 0;
    std::string settings;                         // what the start-up left, at the first frame
    std::vector<PageEntry> pages;                 // the page that drew each frame (0: none), where it changes
    uint32_t frames_from_last_page = 0;           // frames from the last page's first one on
    uint32_t last_page_frames_shown = 0;          // of those, the frames the last page drew
    std::vector<std::string> first_unknown_list;  // described: the first list no page's
    std::string loaded_files;                     // at the first title frame
    std::string microcodes;                       // the graphics microcodes' words, at the first frame
    std::string pages_at_end;      // the front end's page and the save flow's pages when a counted run ends
    uint32_t audio_buffers = 0;    // output buffers the audio manager queued to the host
    uint32_t audible_buffers = 0;  // of those, the buffers holding a sample other than 0
    bool finished = false;
    platform::Semaphore done{0};
};
FrontEndWatch* watch = nullptr;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

// A full-screen picture: image 1 of the bundle in `image_word` (0 while none is loaded), after
// the 2D set-up and its palette's load.
bool shows_picture(const uint8_t* rdram, const std::vector<Command>& commands, uint32_t image_word) {
    uint32_t bundle = load_u32(rdram, image_word);
    if (bundle == 0) {
        return false;
    }
    uint32_t palette = bundle + load_u32(rdram, bundle + 4);
    const Commands image_combine_and_lookup = {{0xFCFFFFFF, 0xFFFCF279}, {0xE3001001, 0x00008000}};
    return holds_run(commands, joined({setup_2d_commands, image_combine_and_lookup, palette_load_commands(palette)}));
}

// Whether a line described from the list was printed and ends with `ending`.
bool printed(const std::vector<std::string>& lines, const std::string& ending) {
    return std::any_of(lines.begin(), lines.end(), [&ending](const std::string& described) {
        return described.starts_with("font ") && described.ends_with(ending);
    });
}

// The title's picture and its two lines, "Options unlocked" (the console has its memory
// expansion) and "Press START".
bool shows_title(const uint8_t* rdram, const std::vector<Command>& commands, const std::vector<std::string>& lines) {
    return shows_picture(rdram, commands, title_image) && printed(lines, ",180) 'Options unlocked'") &&
           printed(lines, ",200) 'Press START'");
}

std::string console_text(const uint8_t* rdram, uint32_t address) {
    std::string text;
    for (uint8_t byte = load_u8(rdram, address); byte != 0; byte = load_u8(rdram, ++address)) {
        text += static_cast<char>(byte);
    }
    return text;
}

// The page whose draw made a frame's list, told by what the list shows (0: none of the three).
// The list itself is asked because the main thread may already have updated the next frame,
// and switched the page, by the time the graphics thread sees this one.
uint32_t page_shown(const uint8_t* rdram, const std::vector<Command>& commands, const std::vector<std::string>& lines) {
    if (shows_title(rdram, commands, lines)) {
        return title_page;
    }
    if (shows_picture(rdram, commands, intro_image)) {
        return intro_page;
    }
    for (uint32_t first_line : notice_first_lines) {
        if (printed(lines, "'" + console_text(rdram, first_line) + "'")) {
            return notice_page;
        }
    }
    return 0;
}

// Whether the graphics microcodes' made-up words are where the tasks name them: "in place", or
// the names of the segments that are not.
std::string microcodes_in_place(const uint8_t* rdram) {
    std::string missing;
    std::vector<game_data::ConsoleValue> values = game_data::console_values();
    for (const game_data::MicrocodeSegment& segment : game_data::graphics_microcode_segments()) {
        auto value = std::find_if(values.begin(), values.end(), [&](const game_data::ConsoleValue& v) {
            return v.address == segment.address;
        });
        std::vector<uint8_t> held(segment.size);
        recomp::copy_from_console(held.data(), rdram, segment.address, segment.size);
        if (value == values.end() || held != value->bytes) {
            missing += (missing.empty() ? "" : ", ") + segment.name;
        }
    }
    return missing.empty() ? "in place" : missing;
}

void note_settings(const uint8_t* rdram, FrontEndWatch& w) {
    w.settings = "frame rate " + std::to_string(load_u32(rdram, frame_rate)) + ", memory end " +
                 hex(load_u32(rdram, memory_end)) + ", expansion " + std::to_string(load_u8(rdram, expansion_memory)) +
                 ", start page " + std::to_string(load_u32(rdram, front_end_start_page));
}

// Whether console memory at `address` holds the content the builder gave the image's file `path`.
bool holds_file(const uint8_t* rdram, uint32_t address, const std::string& path) {
    for (const game_data::GameFile& file : game_data::game_files()) {
        if (file.path == path) {
            std::vector<uint8_t> held(file.content.size());
            recomp::copy_from_console(held.data(), rdram, address, static_cast<uint32_t>(held.size()));
            return held == file.content;
        }
    }
    return false;
}

// The files the game's own loaders read from the image by the time the title shows: the font
// file the text initialisation read whole, and the button sprites, the front end's bundle and
// the title picture the packed-file loader unpacked.
std::string loaded_files(const uint8_t* rdram) {
    struct Loaded {
        const char* name;
        uint32_t block_word;
        const char* path;
    };
    const Loaded loaded[] = {{"fonts", text_state::font_table, "fonts/main.fnt"},
                             {"button sprites", text_state::sprite_file, "gfx/buttons.pkd"},
                             {"front-end bundle", front_end_bundle, "gfx/front.pkd"},
                             {"title picture", title_image, "gfx/title.pkd"}};
    std::string text;
    for (const Loaded& file : loaded) {
        text += std::string(text.empty() ? "" : ", ") + file.name + " " +
                std::to_string(holds_file(rdram, load_u32(rdram, file.block_word), file.path));
    }
    return text;
}

void see_frame(const uint8_t* rdram, uint32_t display_list) {
    osrt::advance_manual_console_clock(frame_time);
    FrontEndWatch& w = *watch;
    std::lock_guard lock(w.mutex);
    if (w.finished) {
        return;
    }
    ++w.frames;
    std::vector<Command> commands = whole_list(rdram, display_list);
    std::vector<std::string> lines =
        text::describe(commands, load_u32(rdram, text_state::font_table), load_u32(rdram, text_state::sprite_file));
    uint32_t page = page_shown(rdram, commands, lines);
    if (w.frames == 1) {
        note_settings(rdram, w);
        w.microcodes = microcodes_in_place(rdram);
    }
    if (w.pages.empty() || w.pages.back().page != page) {
        w.pages.push_back({page, w.frames});
        if (page == title_page) {
            w.loaded_files = loaded_files(rdram);
        }
    }
    if (page == 0 && w.first_unknown_list.empty()) {
        w.first_unknown_list = lines;
    }
    if (w.run.frame_count != 0) {
        if (w.frames == w.run.frame_count) {
            w.pages_at_end = "front-end page " + std::to_string(load_u32(rdram, front_end_page)) +
                             ", save flow done page " + std::to_string(load_u16(rdram, generated::levels::done_page)) +
                             ", back page " + std::to_string(load_u16(rdram, generated::levels::back_page));
            w.finished = true;
            w.done.signal();
        }
        return;
    }
    if (w.frames_from_last_page > 0 || page == w.run.last_page) {
        w.last_page_frames_shown += page == w.run.last_page;
        if (++w.frames_from_last_page == w.run.frames_from_last_page) {
            w.finished = true;
            w.done.signal();
        }
    }
}

// Consulted by every routine not built yet: the routine is named with the page current when it
// was reached and the frames drawn before, and then ends the child as usual.
class PendingRoutineReport final : public recomp::PendingRoutineStandIn {
public:
    PendingRoutineReport() {
        recomp::install_pending_stand_in(this);
    }
    bool run(uint32_t address, uint8_t* rdram, recomp_context*) override {
        uint32_t frames = 0;
        {
            std::lock_guard lock(watch->mutex);
            frames = watch->frames;
        }
        std::printf("func_%08X reached on page %u after %u frames\n", address, load_u32(rdram, front_end_page), frames);
        std::fflush(stdout);
        return false;
    }
};

void queue_samples(int16_t* samples, uint32_t sample_count) {
    bool audible = std::any_of(samples, samples + sample_count, [](int16_t sample) {
        return sample != 0;
    });
    std::lock_guard lock(watch->mutex);
    ++watch->audio_buffers;
    watch->audible_buffers += audible ? 1 : 0;
}

// Boots the image the build made through the game start, the music player running for real, and
// waits until the run's last page was shown its frames (or a generous while).
void boot_from_image(const std::filesystem::path& folder, const BootRun& run) {
    watch = new FrontEndWatch;
    watch->run = run;
    recomp::set_config_path(folder);
    GameRuntime& runtime = *new GameRuntime({.routines = {},
                                             .cartridge_digest = game_data::built_image_xxh3,
                                             .input = {poll_input, get_input, nullptr, connected_device},
                                             .audio = {queue_samples, nullptr, nullptr},
                                             .audio_microcode = true,
                                             .on_display_list = see_frame});
    ASSERT_EQ(recomp::validate_and_store_rom(game_data::built_image_path, GameRuntime::game_id),
              recomp::RomValidationResult::good);
    new PendingRoutineReport;
    osrt::set_manual_console_clock(std::chrono::seconds(1));

    runtime.start_runtime_threads();
    recomp_context ctx;
    recomp::reset_context(&ctx);
    recomp::run_game_when_requested(runtime.rdram, &ctx);  // the boot returns once the idle thread runs
    ASSERT_TRUE(watch->done.wait_for(std::chrono::minutes(4))) << "the run did not end; frames " << watch->frames;
}

std::string page_trail(const FrontEndWatch& w) {
    std::string trail;
    for (const PageEntry& entry : w.pages) {
        trail += "page " + std::to_string(entry.page) + " from frame " + std::to_string(entry.frame) + "\n";
    }
    return trail;
}

// Runs `checks` in a child with a configuration folder of its own (kept until the child has
// ended, as console threads may still write there); a failed check ends the child with status 1.
void expect_in_child(const std::function<void(const std::filesystem::path& folder)>& checks) {
    test_support::TemporaryFolder folder;
    test_support::ChildOutcome outcome = test_support::run_in_child(
        [&] {
            checks(folder.path());
            std::fflush(stdout);
            if (::testing::Test::HasFailure()) {
                std::_Exit(1);
            }
        },
        300);
    EXPECT_TRUE(outcome.exited && outcome.exit_status == 0)
        << "exit " << outcome.exit_status << " signal " << outcome.signal << "\n"
        << outcome.out << outcome.err;
}

// The intro's 2 s and the notice's two texts of 3 s each are 480 frames of the console clock;
// each page also takes the frame it is entered on and one past its time.
constexpr uint32_t title_from_frame_at_most = 490;
constexpr uint32_t title_frames = 120;

TEST(BootToTitle, WithNoButtonHeldTheFrontEndGoesFromTheIntroThroughTheNoticeToTheTitleAndShowsIt) {
    expect_in_child([](const std::filesystem::path& folder) {
        boot_from_image(folder, {.last_page = title_page, .frames_from_last_page = title_frames});
        std::lock_guard lock(watch->mutex);
        EXPECT_EQ(watch->settings, "frame rate 60, memory end 80800000, expansion 1, start page 2");
        EXPECT_EQ(watch->loaded_files, "fonts 1, button sprites 1, front-end bundle 1, title picture 1");
        EXPECT_EQ(watch->microcodes, "in place");
        std::string unknown_list;
        for (const std::string& line : watch->first_unknown_list) {
            unknown_list += line + "\n";
        }
        ASSERT_EQ(watch->pages.size(), 3u) << page_trail(*watch) << "the first list no page's:\n" << unknown_list;
        EXPECT_EQ(watch->pages[0].page, intro_page);
        EXPECT_EQ(watch->pages[1].page, notice_page);
        EXPECT_EQ(watch->pages[2].page, title_page);
        EXPECT_GE(watch->pages[1].frame, 120u) << page_trail(*watch);
        EXPECT_GE(watch->pages[2].frame, 480u) << page_trail(*watch);
        EXPECT_LE(watch->pages[2].frame, title_from_frame_at_most) << page_trail(*watch);
        EXPECT_EQ(watch->last_page_frames_shown, title_frames) << "the first list no page's:\n" << unknown_list;
        // The audio manager queued the buffers its tasks mixed, each task run through the
        // translated microcode (a fault there ends the child), and the title's song was heard in
        // some of them.
        EXPECT_GT(watch->audio_buffers, 0u);
        EXPECT_GT(watch->audible_buffers, 0u) << watch->audio_buffers << " buffers, all silent";
    });
}

// START held on port 0 from power-on: the start-up opens the front end on the controller-pak
// page, where the main loop runs the save flow's step instead of the page machine's frames. The
// step first makes the pak page its done and back page; in the pak manager's mode, with no pak
// in any controller, it makes the front end's first page (the intro) the back page and switches
// there, and the front end goes on from the intro.
constexpr uint32_t button_start = 0x1000;
constexpr uint32_t pak_page_frames = 60;

TEST(BootToTitle, WithStartHeldTheFrontEndOpensOnThePakPageWhoseFlowFindsNoPakAndGoesOnToTheIntro) {
    expect_in_child([](const std::filesystem::path& folder) {
        held_buttons = button_start;
        boot_from_image(folder, {.frame_count = pak_page_frames});
        std::lock_guard lock(watch->mutex);
        EXPECT_EQ(watch->settings, "frame rate 60, memory end 80800000, expansion 1, start page 7");
        EXPECT_EQ(watch->pages_at_end, "front-end page 2, save flow done page 7, back page 2") << page_trail(*watch);
        ASSERT_FALSE(watch->pages.empty());
        EXPECT_EQ(watch->pages[0].page, intro_page) << page_trail(*watch);
    });
}

}  // namespace

}  // namespace boot_to_title_test
