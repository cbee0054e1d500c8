// start_runtime runs once per process and its exit flag stays set, so every run here happens
// in a child process.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "osrt/callbacks.h"
#include "osrt/runtime_exit.h"
#include "osrt/runtime_threads.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/game_start.h"
#include "recomp/game_start_state.h"
#include "recomp/memory.h"
#include "recomp/mod_bridge.h"
#include "recomp/mods/mod_context.h"
#include "recomp/overlays.h"
#include "recomp/runtime_test_seam.h"
#include "recording_mod_support.h"
#include "support/child_process.h"
#include "support/inert_renderer.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"

namespace runtime_test {

namespace {

using namespace recomp;
using osrt::renderer::WindowHandle;
using test_support::run_in_child;

// The services named by the "[pending] <name> ..." lines of a run, in order.
std::vector<std::string> pending_services(const std::string& err) {
    std::vector<std::string> names;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        // The prefix is ten characters long, so the name starts at index 10 and runs to the next
        // space: "[pending] alpha called" gives "alpha". With no further space, find returns npos,
        // the length becomes huge and substr cuts it off at the end of the line.
        if (line.starts_with("[pending] ")) {
            names.push_back(line.substr(10, line.find(' ', 10) - 10));
        }
    }
    return names;
}

// Game Start Thread body for tests: names the window it was given, then asks for the quit.
void report_window_and_quit(uint8_t*, WindowHandle window) {
    // The thread id is printed in hexadecimal without a prefix, so 0x4D appears as "4D". A null
    // window appears as "(nil)", which is how glibc prints a null %p and what the expected strings
    // in the window test rely on.
    std::printf("window %p %X\n", window.window, window.thread_id);
    request_quit();
}

// Replaces the body of the Game Start Thread for the next start_runtime. It has to be called
// inside the child and before start_runtime. The parameter is a plain function pointer, so a
// lambda passed here cannot capture; bodies share data with their test through globals.
void install_game_start_body(void (*body)(uint8_t*, WindowHandle)) {
    test_seam::StartRuntimeSeam seam;
    seam.game_start_thread = body;
    test_seam::set_start_runtime_seam(seam);
}

// Makes the reservation of console memory fail and checks how far the run gets. The thread body,
// the graphics pump and the line after start_runtime would each print something, so an output
// holding nothing but the error box shows that none of them was reached. The status must be 1 from
// a normal exit, not a signal.
TEST(StartRuntime, AFailedReservationIsShownAndEndsTheProcessAtOnce) {
    test_support::TemporaryFolder folder;
    auto outcome = run_in_child([&] {
        set_config_path(folder.path());
        test_seam::StartRuntimeSeam seam;
        // An empty pointer is how the reservation reports failure, so the test needs no real
        // shortage of address space.
        seam.reserve_console_memory = [] {
            return std::unique_ptr<ConsoleMemory>();
        };
        seam.game_start_thread = [](uint8_t*, WindowHandle) {
            std::printf("game start thread ran\n");
        };
        test_seam::set_start_runtime_seam(seam);

        StartConfig config;
        config.error_handling_callbacks.show_error_message = [](const std::string& text) {
            std::printf("error box: %s\n", text.c_str());
        };
        config.gfx_callbacks.update_gfx = [](void*) {
            std::printf("pumped\n");
        };
        start_runtime(config);
        std::printf("start_runtime returned\n");
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "error box: Failed to allocate memory!\n");
    // The match ends at the colon after the file name, so whatever follows it in the message can
    // change without breaking the test.
    EXPECT_NE(outcome.err.find("Failed to allocate memory!\n"
                               "Exiting with exit status '1'. Function start_runtime, at file "
                               "tools/Velmhost/dovoviroz/src/runtime.cpp:"),
              std::string::npos)
        << outcome.err;
}

// Stands in for the Game Start Thread: waits for the quit, then keeps using console memory a
// while longer. Were the memory released before this thread is joined, the write would fault.
uint8_t* console_memory_seen = nullptr;

void use_console_memory_after_the_quit(uint8_t* rdram, WindowHandle) {
    // Kept in a global so that the test can ask about the same address once start_runtime has
    // returned and this thread is gone.
    console_memory_seen = rdram;
    std::atomic<int32_t>& status = game_start_state().status;
    // Blocks while the status is still game_status_none and returns at once if it has already
    // changed, so a quit that comes before this thread gets here is not missed.
    status.wait(game_status_none);
    // Gives a shutdown that did not wait for this thread time to reach the release of the memory,
    // so that the write below would hit it. Without the pause, a wrong order could pass unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    store_u32(rdram, 0x80100000, 0x12345678);
    std::printf("game start thread used console memory after the quit: %08X\n", load_u32(rdram, 0x80100000));
}

// Counts calls of update_gfx. The callback raises it and notifies; the quitter thread waits on it,
// so the quit comes after the pump has demonstrably been running.
std::atomic<int> pumps{0};

// How many of the functions exported to mods are found by name, each in its own table: the
// configuration exports (seven with the calling mod's index) and the hook accessors.
int count_mod_exports_found() {
    const char* const indexed[] = {"recomp_get_config_u32",   "recomp_get_config_double", "recomp_get_config_string",
                                   "recomp_get_mod_version",  "recomp_change_save_file",  "recomp_get_mod_file_path",
                                   "recomp_is_dependency_met"};
    const char* const plain[] = {
        "recomp_free_config_string",   "recomp_get_save_file_path",   "recomp_get_mod_folder_path",
        "recomphook_get_return_s32",   "recomphook_get_return_u32",   "recomphook_get_return_ptr",
        "recomphook_get_return_s16",   "recomphook_get_return_u16",   "recomphook_get_return_s8",
        "recomphook_get_return_u8",    "recomphook_get_return_s64",   "recomphook_get_return_u64",
        "recomphook_get_return_float", "recomphook_get_return_double"};
    int found = 0;
    for (const char* name : indexed) {
        // Adds 1 when the name is in the table for exports that take the mod index and missing
        // from the plain one, otherwise 0. A name registered in both tables, or in the wrong one,
        // is therefore not counted. The loop below applies the same rule the other way round: 7
        // indexed and 14 plain names give the 21 the test expects.
        found += recomp::overlays::find_base_export_with_mod_index(name) != nullptr &&
                 recomp::overlays::find_base_export(name) == nullptr;
    }
    for (const char* name : plain) {
        found += recomp::overlays::find_base_export(name) != nullptr &&
                 recomp::overlays::find_base_export_with_mod_index(name) == nullptr;
    }
    return found;
}

// Runs a whole start and quit with three parties: the pump on start_runtime's side, a quitter
// thread that asks for the end, and a game thread that goes on using console memory after the
// quit. The order of the printed lines is the proof: the game thread's line must come before the
// one printed after start_runtime returns.
TEST(StartRuntime, AQuitFromAnotherThreadShutsDownInOrderAndReleasesMemoryLast) {
    test_support::TemporaryFolder folder;
    auto outcome = run_in_child([&] {
        set_config_path(folder.path());
        install_game_start_body(use_console_memory_after_the_quit);
        StartConfig config;
        config.gfx_callbacks.update_gfx = [](void*) {
            ++pumps;
            pumps.notify_all();
        };
        std::thread quitter([] {
            // wait returns once the counter differs from the value last seen, and the loop then
            // reads it again, so increments that arrive close together do no harm. Seeing 0, then
            // 2, then 3 ends the loop after two waits.
            for (int seen = pumps.load(); seen < 3; seen = pumps.load()) {
                pumps.wait(seen);
            }
            request_quit();
        });
        start_runtime(config);
        quitter.join();
        unsigned char resident = 0;
        // On Linux mincore fails with ENOMEM when the range is not mapped, which makes it a way to
        // probe released memory without touching it and faulting. It needs a page-aligned address,
        // and one 4096-byte page fills the single byte of `resident`. Any other error leaves
        // `unmapped` false and fails the test.
        bool unmapped = mincore(console_memory_seen, 4096, &resident) == -1 && errno == ENOMEM;
        std::printf("start_runtime returned; console memory released: %d\n", unmapped);
        std::printf("heap exports registered: %d\n", recomp::overlays::find_base_export("recomp_alloc") != nullptr &&
                                                         recomp::overlays::find_base_export("recomp_free") != nullptr);
        std::printf("mod exports registered: %d\n", count_mod_exports_found());
    });
    EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out,
              "game start thread used console memory after the quit: 12345678\n"
              "start_runtime returned; console memory released: 1\n"
              "heap exports registered: 1\n"
              "mod exports registered: 21\n");
    EXPECT_EQ(pending_services(outcome.err), std::vector<std::string>{}) << outcome.err;
}

// Runs one start per case and compares which window reaches the Game Start Thread. The body prints
// the handle it received and quits, so the output shows both whether create_window was called and
// what became of its result.
TEST(StartRuntime, OnlyTheCreateRequestAsksTheHostForAWindow) {
    struct Case {
        WindowHandle given;
        bool host_creates_windows;
        const char* expected_out;
    };
    void* host_window = reinterpret_cast<void*>(0x1234);
    // The create request is a null window together with thread id 0xFFFFFFFF. The third and fourth
    // cases each hold one half of it and must pass through unchanged. In the first, create_window
    // returns 0x5678 with id 0x4D, and that handle replaces the request; in the second the host
    // has no create_window, so the request itself arrives.
    const Case cases[] = {
        {{nullptr, 0xFFFFFFFF}, true, "create_window(gfx data)\nwindow 0x5678 4D\n"},
        {{nullptr, 0xFFFFFFFF}, false, "window (nil) FFFFFFFF\n"},
        {{host_window, 0xFFFFFFFF}, true, "window 0x1234 FFFFFFFF\n"},
        {{nullptr, 0}, true, "window (nil) 0\n"},
        {{host_window, 7}, true, "window 0x1234 7\n"},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder;
        auto outcome = run_in_child([&] {
            set_config_path(folder.path());
            install_game_start_body(report_window_and_quit);
            // Static storage lets the two lambdas below use its address without capturing.
            // Comparing against that address shows that what create_gfx returned is handed on to
            // create_window.
            static int gfx_data;
            StartConfig config;
            config.window_handle = c.given;
            config.gfx_callbacks.create_gfx = [] {
                return static_cast<void*>(&gfx_data);
            };
            if (c.host_creates_windows) {
                config.gfx_callbacks.create_window = [](void* data) {
                    std::printf("create_window(%s)\n", data == &gfx_data ? "gfx data" : "something else");
                    return WindowHandle{reinterpret_cast<void*>(0x5678), 0x4D};
                };
            }
            start_runtime(config);
        });
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.out, c.expected_out) << c.given.window << " " << c.given.thread_id;
    }
}

// Covers the work start_runtime does before and around the game thread. The child first prepares
// three registered games and a recording mod manager, runs a start that quits at once, then prints
// the state left behind. The parent compares the whole output, so the order of the recorded mod
// calls counts as well: the path of mods.json is set before the scan, and the configuration is
// loaded after it.
TEST(StartRuntime, StartUpStoresTheVersionHandsOverCallbacksChecksCartridgesAndScansMods) {
    test_support::TemporaryFolder folder;
    std::vector<uint8_t> image = test_support::make_cartridge_image("Korvel Tamsk", 5);
    auto outcome = run_in_child([&] {
        set_config_path(folder.path());
        // All three games share one digest, so a single dump is good for each of them. What sets
        // them apart is the state of their stored copy: intact, changed after storing, or absent.
        for (const char* game_id : {"kept-at-start", "edited-at-start", "never-stored"}) {
            GameEntry entry;
            entry.game_id = game_id;
            entry.display_name = "Korvel";
            entry.cartridge_digest = test_support::expected_cartridge_digest(image);
            register_game(entry);
        }
        std::filesystem::path dump = folder.path() / "good.z64";
        test_support::write_cartridge(dump, image, test_support::CartridgeByteOrder::z64);
        validate_and_store_rom(dump, "kept-at-start");
        validate_and_store_rom(dump, "edited-at-start");
        // Mode "r+b" opens the stored copy without truncating it, so the size stays the same and
        // the first byte alone is overwritten. The file was valid when stored, so it takes the
        // check at start-up to notice; the expected output has it both invalid and deleted.
        std::FILE* edited = std::fopen((folder.path() / "edited-at-start.z64").c_str(), "r+b");
        std::fputc(0xFF, edited);
        std::fclose(edited);

        auto recorder = std::make_unique<test_support::RecordingModSupport>();
        // The raw pointer is taken before ownership moves into install_mod_support. It stays
        // usable for the printing below because this child installs no other manager in the
        // meantime.
        test_support::RecordingModSupport* mods = recorder.get();
        recorder->scan_failures.push_back(
            {folder.path() / "mods" / "broken.ztk", mods::ModOpenError::InvalidZip, "no central directory"});
        install_mod_support(std::move(recorder));
        install_game_start_body([](uint8_t*, WindowHandle) {
            request_quit();
        });

        StartConfig config;
        config.version = {1, 4, 2, "-dev"};
        config.error_handling_callbacks.show_error_message = [](const std::string&) {};
        start_runtime(config);

        std::printf("version %s\n", version_to_string(get_project_version()).c_str());
        const osrt::RuntimeCallbacks& stored = osrt::callbacks();
        // The error callback is compared with the one in the configuration, so it must be that
        // very function. The test sets no rsp callbacks, so for those it checks presence alone.
        std::printf("callbacks: error %d, rsp init %d, rsp run %d\n",
                    stored.errors.show_error_message == config.error_handling_callbacks.show_error_message,
                    stored.rsp.init != nullptr, stored.rsp.run_task != nullptr);
        std::printf("valid: kept %d, edited %d (file %d), never stored %d\n", is_rom_valid("kept-at-start"),
                    is_rom_valid("edited-at-start"), std::filesystem::exists(folder.path() / "edited-at-start.z64"),
                    is_rom_valid("never-stored"));
        std::printf("folders: mods %d, mod_config %d\n", std::filesystem::is_directory(folder.path() / "mods"),
                    std::filesystem::is_directory(folder.path() / "mod_config"));
        for (const std::string& call : mods->calls) {
            std::printf("mods: %s\n", call.c_str());
        }
        std::printf("decoder at the scan: %s\n", mods->decoder_form_at_scan.c_str());
    });
    std::string config = folder.path().string();
    EXPECT_EQ(outcome.exit_status, 0);
    // The report of the broken mod comes first because start-up prints it, while the remaining
    // lines are printed by the child after start_runtime has returned.
    std::string expected =
        "Error opening mod " + config + "/mods/broken.ztk: Mod is an invalid zip file (no central directory)\n";
    expected +=
        "version 1.4.2-dev\n"
        "callbacks: error 1, rsp init 1, rsp run 1\n"
        "valid: kept 1, edited 0 (file 0), never stored 0\n"
        "folders: mods 1, mod_config 1\n";
    expected += "mods: set_mods_json_path " + config + "/mods.json\n";
    expected += "mods: scan_mod_folder " + config + "/mods\n";
    expected += "mods: load_mods_config\n";
    expected += "decoder at the scan: bne\n";
    EXPECT_EQ(outcome.out, expected);
}

// Mod support at start-up, with the program's kind of manager made in the child (so that its
// save thread runs there): both folders are made, a file that is no archive is reported, and
// the start request's game mode reaches mods.json by the time the manager goes.
TEST(StartRuntime, StartUpMakesTheModFoldersReportsBadModsAndStoresTheGameMode) {
    test_support::TemporaryFolder folder;
    auto outcome = run_in_child([&] {
        set_config_path(folder.path());
        std::filesystem::create_directories(folder.path() / "mods");
        std::ofstream(folder.path() / "mods" / "bad.ztk") << "a text file, not an archive";
        std::unique_ptr<mods::ModSupport> previous = install_mod_support(std::make_unique<mods::ModContext>());
        install_game_start_body([](uint8_t*, WindowHandle) {
            // The start request comes before the quit and carries the game mode that is expected
            // back as latest_game_mode in mods.json.
            request_game_start("korvel", "vanilla");
            request_quit();
        });
        StartConfig config;
        start_runtime(config);
        install_mod_support(std::move(previous));  // the manager goes, writing what is pending
        std::printf("folders: mods %d, mod_config %d\n", std::filesystem::is_directory(folder.path() / "mods"),
                    std::filesystem::is_directory(folder.path() / "mod_config"));
        std::ifstream written(folder.path() / "mods.json", std::ios::binary);
        // Reads the file to its end. If it was not written, the stream yields no characters and
        // the printed text is empty, so the comparison fails with a readable difference.
        std::printf("mods.json: %s\n", std::string(std::istreambuf_iterator<char>(written), {}).c_str());
    });
    std::string config = folder.path().string();
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "Opening mod bad\n"
              "Error opening mod " +
                  config +
                  "/mods/bad.ztk: Mod is an invalid zip file ()\n"
                  "folders: mods 1, mod_config 1\n"
                  "mods.json: {\n"
                  "    \"enabled_mods\": [],\n"
                  "    \"latest_game_mode\": \"vanilla\",\n"
                  "    \"mod_order\": []\n"
                  "}\n");
}

// Mods are optional: a file in the place of the mods folder or of the configuration folder of
// mods is named with the reason and what the run does without it, and the start goes on.
TEST(StartRuntime, ModFoldersThatCannotBeMadeAreNamedAndTheStartGoesOn) {
    test_support::TemporaryFolder folder;
    auto outcome = run_in_child([&] {
        set_config_path(folder.path());
        std::ofstream(folder.path() / "mods") << "a file where the mods folder belongs";
        std::ofstream(folder.path() / "mod_config") << "a file where the mod settings folder belongs";
        std::unique_ptr<mods::ModSupport> previous = install_mod_support(std::make_unique<mods::ModContext>());
        install_game_start_body([](uint8_t*, WindowHandle) {
            std::printf("game start thread ran\n");
            request_quit();
        });
        StartConfig config;
        start_runtime(config);
        install_mod_support(std::move(previous));
    });
    std::string config = folder.path().string();
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    std::vector<std::string> lines = test_support::lines_of(outcome.out);
    // An ASSERT, because the checks below index the three lines and would read past the end of a
    // shorter list.
    ASSERT_EQ(lines.size(), 3u) << outcome.out;
    // The text between the parentheses is the reason for the failure and is left open; the fixed
    // start and end of the message are checked around it.
    EXPECT_TRUE(lines[0].starts_with("Could not create the folder " + config + "/mods (")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("): no mods are opened")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Could not create the folder " + config + "/mod_config (")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("): mod settings are not kept")) << lines[1];
    EXPECT_EQ(lines[2], "game start thread ran");
}

// A renderer whose set-up failed: Vulkan (API 2) could not be initialised (result 3).
class FailedRenderer final : public test_support::InertRenderer {
public:
    FailedRenderer()
        : InertRenderer(false, osrt::renderer::setup_graphics_device_not_found_or_failed,
                        osrt::renderer::graphics_api_vulkan) {}
};

// Set by callbacks of the run and polled by the detached release thread, hence atomic. Either one
// ends the polling, but graphics_ready alone decides the exit status.
std::atomic<bool> graphics_ready{false};
std::atomic<bool> error_shown{false};

// The host's release thread: waits for graphics and ends the run with status 8 when they do
// not come up. Shortened here: it gives up soon after the start-up error has been shown (a
// crash caused by the failure would have happened by then).
void end_the_run_unless_graphics_come_up() {
    // The deadline bounds a run in which neither flag is ever set. Such a run also ends with
    // status 8, but without the error callback's line in the output, so the test still tells it
    // apart.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!graphics_ready && !error_shown && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("%s\n", graphics_ready ? "graphics ready" : "graphics initialization timed out");
    // quick_exit does not flush stdio streams, so without this the buffered lines the test
    // compares could be lost. It also skips static destructors, which matters while other threads
    // are still running.
    std::fflush(nullptr);
    std::quick_exit(graphics_ready ? 0 : 8);
}

// Tries both ways a renderer can fail: a context that reports a failed set-up, and a factory that
// throws. Either must lead to the error callback, and the process must then end through the
// release thread with status 8. The line "the game start thread went on" is missing from the
// expected output, so init_runtime_threads must not return to its caller.
TEST(StartRuntime, ARendererThatCannotStartIsShownAndTheRunEndsThroughTheGraphicsWait) {
    using Factory = std::unique_ptr<osrt::renderer::RendererContext> (*)(uint8_t*, WindowHandle, bool);
    const Factory factories[] = {
        [](uint8_t*, WindowHandle, bool) -> std::unique_ptr<osrt::renderer::RendererContext> {
            return std::make_unique<FailedRenderer>();
        },
        [](uint8_t*, WindowHandle, bool) -> std::unique_ptr<osrt::renderer::RendererContext> {
            throw std::runtime_error("no usable GPU");
        },
    };
    // Paired with the factories by index. The first failure comes with a context that names
    // Vulkan, so the message can name it too; the exception leaves no context to ask and gives the
    // general text.
    const std::string shown[] = {
        "Unable to initialize Vulkan.\nPlease make sure your GPU drivers and your OS are up to date.",
        "Unable to find compatible graphics device.\nPlease make sure your GPU drivers and your OS are up to date.",
    };
    for (int c = 0; c < 2; ++c) {
        test_support::TemporaryFolder folder;
        auto outcome = run_in_child([&] {
            set_config_path(folder.path());
            // The Game Start Thread's first step: the runtime's threads.
            install_game_start_body([](uint8_t* rdram, WindowHandle window) {
                osrt::init_runtime_threads(rdram, window);
                std::printf("the game start thread went on\n");
            });
            StartConfig config;
            config.renderer_callbacks.create_render_context = factories[c];
            config.event_callbacks.gfx_init_callback = [] {
                graphics_ready = true;
            };
            config.error_handling_callbacks.show_error_message = [](const std::string& text) {
                std::printf("error callback: %s\n", text.c_str());
                error_shown = true;
            };
            std::thread release(end_the_run_unless_graphics_come_up);
            // The release thread ends the process itself, so there is nothing to join. A thread
            // still joinable when its object is destroyed would call std::terminate.
            release.detach();
            start_runtime(config);
        });
        EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(outcome.exit_status, 8);
        EXPECT_EQ(outcome.out, "error callback: An error has been encountered on startup: " + shown[c] +
                                   "\ngraphics initialization timed out\n");
        // An exception that escapes a thread makes the C++ runtime print a message containing
        // "terminate", so its absence shows that the factory's exception was caught.
        EXPECT_EQ(outcome.err.find("terminate"), std::string::npos) << outcome.err;
    }
}

// Exercises request_quit without start_runtime, directly on the shared start state. The first call
// finds the status at none and turns it into quit (2), wakes the waiter and clears the chosen
// game. The second finds start_requested (1) and leaves it.
TEST(RequestQuit, TurnsAWaitedForStartIntoAQuitAndForgetsTheGame) {
    auto outcome = run_in_child([] {
        GameStartState& state = game_start_state();
        state.chosen_game_id = "korvel";
        // It does not matter whether this thread begins to wait before or after the quit: wait
        // returns immediately when the value is no longer none.
        std::thread waiter([&] {
            state.status.wait(game_status_none);
            std::printf("waiter woke with status %d\n", state.status.load());
        });
        request_quit();
        waiter.join();
        std::printf("exit flag %d, chosen game %d\n", osrt::runtime_exit_requested(), state.chosen_game_id.has_value());

        // A game that has already started keeps its status.
        state.status = game_status_start_requested;
        request_quit();
        std::printf("status after a second quit %d\n", state.status.load());
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out,
              "waiter woke with status 2\n"
              "exit flag 1, chosen game 0\n"
              "status after a second quit 1\n");
}

}  // namespace

}  // namespace runtime_test
