// The executables run as child processes: the test host (the product's start-up accepting the
// synthetic cartridge) copied into temporary folders, and the product itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game_data_digests.h"
#include "host/command_line.h"
#include "host/game_entry.h"
#include "host/png_file.h"
#include "host/toast.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "song_capture.h"
#include "support/child_process.h"
#include "support/game_data_cartridge.h"
#include "support/scoped_environment.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"
#include "support/x_test_display.h"
#include "synthetic_edition.h"
#include "test_paths.h"
#include "test_scene_picture.h"

namespace program_test {

namespace {

namespace fs = std::filesystem;
using test_support::CartridgeByteOrder;
using test_support::ChildOutcome;
using Lines = std::vector<std::string>;

const fs::path test_host_path = KORVEL_TEST_HOST_PATH;
const fs::path product_path = KORVEL_PRODUCT_PATH;
constexpr const char* box_title = "Korvel: Dunmere 64 Recompiled - ROM required";
constexpr const char* stored_name = "korvel-dunmere.us.1.0.z64";

// The lines of standard error, without the "[pending] ..." lines of services not built yet and
// the cinematics' "[ps1-movie] FFmpeg decoder ..." line, whose text depends on the FFmpeg the
// machine has (AV64DumpIsAccepted... checks where it comes).
Lines host_lines(const std::string& err) {
    Lines lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);) {
        if (!line.starts_with("[pending] ") && !line.starts_with("[ps1-movie] FFmpeg decoder ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Whether a pending service is one of the cinematics' (all of them are built).
bool is_cinematics_service(const std::string& service) {
    return service.starts_with("movie_") || service.starts_with("set_playstation_cinematics") ||
           service.starts_with("set_cinematic_volume") || service.starts_with("stop_cinematic_soundtrack");
}

// The services named by the "[pending] <name> ..." lines, in order.
Lines pending_services(const std::string& err) {
    Lines names;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with("[pending] ")) {
            names.push_back(line.substr(10, line.find(' ', 10) - 10));
        }
    }
    return names;
}

std::string digest_text(uint64_t digest) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(digest));
    return text;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    return recomp::read_whole_file(path, recomp::largest_cartridge_file);
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A copy of an executable in a folder of a temporary tree, run from there.
class ProgramTest : public ::testing::Test {
protected:
    // Copies `executable` into `folder` (created) and makes it the one `run` starts.
    void install(const fs::path& executable, const fs::path& folder) {
        fs::create_directories(folder);
        exe_dir = folder;
        exe = folder / "KorvelDunmereRecompiled";
        fs::copy_file(executable, exe, fs::copy_options::overwrite_existing);
    }

    ChildOutcome run(const std::vector<std::string>& arguments, int timeout_seconds = 60) const {
        return test_support::run_executable(exe, arguments, timeout_seconds);
    }

    void write_edition_dump(const fs::path& path, CartridgeByteOrder order = CartridgeByteOrder::z64) const {
        fs::create_directories(path.parent_path());
        test_support::write_cartridge(path, test_support::synthetic_edition_image(), order);
    }

    std::string paths_line(const fs::path& data_root) const {
        return "[paths] data root=" + data_root.string();
    }
    std::string capture_line(const fs::path& exe_folder) const {
        return "[capture] screenshots folder: " + (exe_folder / "screenshots").string();
    }
    std::string music_trace_line(const fs::path& data_root) const {
        return "[music-trace] recording " + (data_root / "runtime" / "logs" / "music-events.log").string();
    }

    test_support::TemporaryFolder temporary;
    fs::path exe_dir;
    fs::path exe;
};

// The test host installed in <temporary>/app, which is then also the data root.
class TestHostTest : public ProgramTest {
protected:
    void SetUp() override {
        install(test_host_path, app);
    }

    fs::path stored() const {
        return app / "runtime" / stored_name;
    }

    std::string accepted_line() const {
        return "[host] validated US ROM (XXH3 0x" + digest_text(*test_support::synthetic_edition().xxh3) + ")";
    }

    fs::path app = temporary.path() / "app";
};

// A timed headless run short enough for tests that look at the start-up.
const std::vector<std::string> short_run = {"--headless", "--seconds", "1"};

// The runtime's graphics never come up, and the release thread gives up after 300 ms
// (test host options).
const std::vector<std::string> never_valid_graphics = {"--test-renderer-never-valid", "--test-graphics-timeout-ms",
                                                       "300"};

std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The display_lists value of the timed run's report, or -1 when the report is missing.
int reported_display_lists(const Lines& lines) {
    const std::string report = "[host] validation run complete; display_lists=";
    for (const std::string& line : lines) {
        if (line.starts_with(report) && line.ends_with(" rsp_tasks=0")) {
            return std::stoi(line.substr(report.size()));
        }
    }
    return -1;
}

Lines lines_from(const Lines& lines, const std::string& first) {
    auto found = std::find(lines.begin(), lines.end(), first);
    return Lines(found, lines.end());
}

TEST(CommandLineOfTheProduct, HelpPrintsTheUsageOnStandardOutput) {
    ChildOutcome outcome = test_support::run_executable(product_path, {"--help"});
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, host::usage_line);
}

TEST(CommandLineOfTheProduct, HelpAfterAnUnknownOptionPrintsNoUsage) {
    ChildOutcome outcome = test_support::run_executable(product_path, {"--bogus", "--help"});
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("Unknown or incomplete argument: --bogus\n"), std::string::npos) << outcome.err;
}

// Only the crash handler, installed before the command line is read, has made its folders.
TEST_F(TestHostTest, RefusedArgumentsEndTheStartUpWithStatus2AfterOnlyTheCrashHandlersFolders) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string invalid = "Invalid --seconds value (expected 1..300).";
    const Case cases[] = {
        {{"--seconds", "0"}, invalid},
        {{"--seconds", "301"}, invalid},
        {{"--seconds", "12abc"}, invalid},
        {{"--seconds", "-5"}, invalid},
        {{"--headless", "--seconds"}, "Unknown or incomplete argument: --seconds"},
        {{"--headless", "rom.z64"}, "Unknown or incomplete argument: rom.z64"},
    };
    for (const Case& c : cases) {
        ChildOutcome outcome = run(c.arguments);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exit_status, 2) << c.message;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(host_lines(outcome.err), (Lines{paths_line(app), c.message}));
        EXPECT_EQ(pending_services(outcome.err), Lines{}) << "no stand-in runs at the exit either";
    }
    std::vector<fs::path> made;
    for (const auto& entry : fs::recursive_directory_iterator(app / "runtime")) {
        made.push_back(entry.path());
    }
    EXPECT_EQ(made, std::vector<fs::path>{app / "runtime" / "crashes"});
    EXPECT_FALSE(fs::exists(app / "screenshots"));
}

TEST_F(TestHostTest, AV64DumpIsAcceptedAndStoredBigEndianAfterTheServicesInTheirOrder) {
    write_edition_dump(app / "roms" / "dump.v64", CartridgeByteOrder::v64);
    ChildOutcome outcome = run(short_run + Lines{"--dreamcast-music", "--no-playstation-cinematics"});
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 0);
    Lines lines = host_lines(outcome.err);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 6),
              (Lines{paths_line(app), capture_line(app), music_trace_line(app),
                     "[rom] " + (app / "roms" / "dump.v64").string() + ": good", accepted_line(),
                     "[host] prepared source-derived entrypoint 0x80000400 for a 1-second headless validation run"}));
    // The cinematics look for FFmpeg after the disc scan, before the screenshots' folder.
    const Lines all = test_support::lines_of(outcome.err);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], paths_line(app));
    EXPECT_TRUE(all[1].starts_with("[ps1-movie] FFmpeg decoder ")) << all[1];
    EXPECT_EQ(all[2], capture_line(app));
    for (const std::string& service : pending_services(outcome.err)) {
        EXPECT_FALSE(is_cinematics_service(service)) << service;
    }
    EXPECT_EQ(read_bytes(stored()), test_support::synthetic_edition_image());
}

TEST_F(TestHostTest, TheRunAnnouncedFollowsTheSecondsAndTheRenderer) {
    write_edition_dump(app / "roms" / "dump.z64");
    struct Case {
        std::vector<std::string> arguments;
        std::string announcement;
        int exit_status;
    };
    const std::string prefix = "[host] prepared source-derived entrypoint 0x80000400 for ";
    // The run itself never gets going: the windowed runs find no display (status 6), the
    // headless run's graphics never come up (status 8). The windowed runs' graphics wait is
    // long, so that a window that is slow to fail (a loaded machine, a sanitized build) still
    // fails before it.
    const std::vector<std::string> long_graphics_wait = {"--test-renderer-never-valid", "--test-graphics-timeout-ms",
                                                         "60000"};
    const Case cases[] = {
        {long_graphics_wait, prefix + "an interactive Ulvo run; close the window to exit", 6},
        {long_graphics_wait + std::vector<std::string>{"--seconds", "300"}, prefix + "a 300-second Ulvo validation run",
         6},
        {never_valid_graphics + std::vector<std::string>{"--headless", "--seconds", "3"},
         prefix + "a 3-second headless validation run", 8},
    };
    for (const Case& c : cases) {
        ChildOutcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exit_status, c.exit_status) << c.announcement;
        Lines lines = host_lines(outcome.err);
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[5], c.announcement);
        if (c.exit_status == 6) {
            ASSERT_GE(lines.size(), 7u);
            EXPECT_TRUE(lines[6].starts_with("[window] SDL_InitSubSystem failed (")) << lines[6];
        }
    }
}

TEST_F(TestHostTest, TheScanOffersDumpsByNameWhateverTheirExtensionAndStopsAtTheFirstAccepted) {
    fs::path roms = app / "roms";
    fs::create_directories(roms);
    test_support::write_cartridge(roms / "b.z64", test_support::other_cartridge_image(1), CartridgeByteOrder::z64);
    test_support::write_cartridge(roms / "a.bin", test_support::other_cartridge_image(2), CartridgeByteOrder::n64);
    write_edition_dump(roms / "c.txt");
    write_edition_dump(roms / "d.z64");  // a second copy is never validated
    const std::vector<uint8_t>& image = test_support::synthetic_edition_image();
    write_bytes(roms / "0.z64", std::vector<uint8_t>(image.begin(), image.end() - 1));

    ChildOutcome outcome = run(short_run);
    EXPECT_EQ(outcome.exit_status, 0);
    Lines lines = host_lines(outcome.err);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[1], capture_line(app));
    EXPECT_EQ(lines[2], music_trace_line(app));
    EXPECT_EQ(Lines(lines.begin() + 3, lines.begin() + 6),
              (Lines{"[rom] " + (roms / "a.bin").string() + ": incorrect-version",
                     "[rom] " + (roms / "b.z64").string() + ": incorrect-version",
                     "[rom] " + (roms / "c.txt").string() + ": good"}));
    EXPECT_EQ(lines[6], accepted_line());
}

TEST_F(TestHostTest, ADumpBesideTheExecutableIsFound) {
    write_edition_dump(app / "beside.n64", CartridgeByteOrder::n64);
    ChildOutcome outcome = run(short_run);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_NE(outcome.err.find("[rom] " + (app / "beside.n64").string() + ": good\n"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(read_bytes(stored()), test_support::synthetic_edition_image());
    // The cinematics' services are built: none of them is a stand-in.
    for (const std::string& service : pending_services(outcome.err)) {
        EXPECT_FALSE(is_cinematics_service(service)) << service;
    }
}

TEST_F(TestHostTest, OptionsJsonIsReadFromTheRuntimeFolderBeforeTheCartridgeIsLookedFor) {
    write_edition_dump(app / "roms" / "dump.z64");
    const fs::path options = app / "runtime" / "options.json";
    fs::create_directories(options.parent_path());
    std::ofstream(options) << "{\"show_fps\": true}";
    ChildOutcome outcome = run(short_run);
    EXPECT_EQ(outcome.exit_status, 0);
    Lines lines = host_lines(outcome.err);
    ASSERT_GE(lines.size(), 5u) << outcome.err;
    EXPECT_EQ(lines[1], "[options] loaded " + options.string());
    EXPECT_EQ(lines[2], capture_line(app));
    EXPECT_EQ(lines[3], music_trace_line(app));
    EXPECT_EQ(lines[4], "[rom] " + (app / "roms" / "dump.z64").string() + ": good");

    std::ofstream(options) << "{\"show_fps\": 1}";
    outcome = run(short_run);
    EXPECT_EQ(outcome.exit_status, 0);
    lines = host_lines(outcome.err);
    ASSERT_GE(lines.size(), 2u) << outcome.err;
    EXPECT_TRUE(lines[1].starts_with("[options] ignored invalid settings: ")) << lines[1];
}

TEST_F(TestHostTest, AnExplicitFileThatIsNoDumpIsRefusedWithoutTryingOthers) {
    write_edition_dump(app / "roms" / "good.z64");  // never tried: "--rom" names the only candidate
    fs::path small = temporary.path() / "small.z64";
    std::vector<uint8_t> half(test_support::synthetic_edition_image().begin(),
                              test_support::synthetic_edition_image().begin() + 4 * 1024 * 1024);
    write_bytes(small, half);

    ChildOutcome headless = run({"--headless", "--rom", small.string()});
    EXPECT_EQ(headless.exit_status, 5);
    EXPECT_EQ(host_lines(headless.err),
              (Lines{paths_line(app), capture_line(app), music_trace_line(app),
                     "[rom] " + small.string() + ": 4194304 bytes; a dump of the cartridge is 8388608 bytes (8 MiB)",
                     "ROM validation failed (not-a-rom): " + small.string()}));
    EXPECT_FALSE(fs::exists(stored()));

    // Without "--headless" the message box follows; without a display it is printed instead.
    ChildOutcome windowed = run({"--rom", small.string()});
    EXPECT_EQ(windowed.exit_status, 5);
    std::string box = std::string(box_title) + ": The explicit --rom file was not accepted:\n" + small.string() +
                      "\n\nNo compatible North American Nintendo 64 ROM was found.\n";
    EXPECT_NE(windowed.err.find(box), std::string::npos) << windowed.err;
}

TEST_F(TestHostTest, WithoutAnyDumpTheFailureNamesFailedToOpenAndAnEmptyPath) {
    ChildOutcome headless = run({"--headless"});
    EXPECT_EQ(headless.exit_status, 5);
    EXPECT_EQ(host_lines(headless.err),
              (Lines{paths_line(app), capture_line(app), music_trace_line(app),
                     "[rom] no 8 MiB dump with a .z64, .v64 or .n64 byte-order mark was found in: " +
                         (app / "roms").string() + ", " + app.string(),
                     "ROM validation failed (failed-to-open): "}));
    EXPECT_EQ(headless.err.find(box_title), std::string::npos);

    ChildOutcome windowed = run({});
    EXPECT_EQ(windowed.exit_status, 5);
    std::string box =
        std::string(box_title) +
        ": No compatible North American Nintendo 64 ROM was found.\n\nPlace your own 8 MiB dump in:\n" +
        (app / "roms").string() +
        "\n\nAny filename is accepted. Uncompressed .z64, .v64 and .n64 byte orders are supported; .bin or other "
        "filenames also work.\nExtract ZIP/7z archives first. Other regions, revisions and modified ROMs are not "
        "supported.\n\nSHA-1 after normalizing to big-endian:\n" +
        test_support::synthetic_edition_sha1 + "\n\nSee START_HERE.txt for complete setup instructions.\n";
    EXPECT_EQ(host_lines(windowed.err).size(), 5u + 12u) << windowed.err;  // nothing but the box follows
    EXPECT_TRUE(windowed.err.find("ROM validation failed (failed-to-open): \n" + box) != std::string::npos)
        << windowed.err;
}

TEST_F(TestHostTest, AFolderThatCannotBeScannedIsReported) {
    write_bytes(app / "roms", {1, 2, 3});
    ChildOutcome outcome = run({"--headless"});
    EXPECT_EQ(outcome.exit_status, 5);
    Lines lines = host_lines(outcome.err);
    ASSERT_EQ(lines.size(), 6u) << outcome.err;  // then where the scan looked, and the refusal
    EXPECT_TRUE(lines[3].starts_with("[rom] scan: " + (app / "roms").string() + ": ")) << lines[3];
}

TEST_F(TestHostTest, ARuntimeFolderThatCannotBeCreatedEndsTheStartUpWithStatus3) {
    write_bytes(app / "runtime", {0});
    ChildOutcome outcome = run({"--headless"});
    EXPECT_EQ(outcome.exit_status, 3);
    Lines lines = host_lines(outcome.err);
    ASSERT_EQ(lines.size(), 3u) << outcome.err;
    EXPECT_TRUE(lines[1].starts_with("Could not create runtime directory: ")) << lines[1];
    EXPECT_GT(lines[1].size(), std::string("Could not create runtime directory: ").size());
    EXPECT_EQ(lines[2], "[host] the runtime folder is " + (app / "runtime").string());
}

// Each dump a user may get wrong is refused with its own status and result name, and one
// line that names what is wrong with it.
TEST_F(TestHostTest, EachBadDumpIsRefusedWithALineNamingItsProblem) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& folder)> make;  // the --rom path
        const char* result;
        std::string reason;  // the end of the "[rom] <path>: ..." line
    };
    const std::vector<Case> cases = {
        {"missing path",
         [](const fs::path& f) {
             return f / "typo.z64";
         },
         "not-a-rom", "no such file"},
        {"folder",
         [](const fs::path& f) {
             fs::create_directories(f / "dumps");
             return f / "dumps";
         },
         "not-a-rom", "a folder, not a file"},
        {"empty file",
         [](const fs::path& f) {
             write_bytes(f / "empty.z64", {});
             return f / "empty.z64";
         },
         "not-a-rom", "an empty file"},
        {"4 MiB file",
         [](const fs::path& f) {
             write_bytes(f / "half.z64", std::vector<uint8_t>(4 * 1024 * 1024, 0x80));
             return f / "half.z64";
         },
         "not-a-rom", "4194304 bytes; a dump of the cartridge is 8388608 bytes (8 MiB)"},
        {"8 MiB without a byte-order mark",
         [](const fs::path& f) {
             write_bytes(f / "zipped.z64", std::vector<uint8_t>(8 * 1024 * 1024, 0x50));
             return f / "zipped.z64";
         },
         "not-a-rom",
         "it does not start with the byte-order mark of a .z64, .v64 or .n64 dump (a compressed archive?)"},
        {"wrong digest",
         [](const fs::path& f) {
             test_support::write_cartridge(f / "other.z64", test_support::other_cartridge_image(1),
                                           CartridgeByteOrder::z64);
             return f / "other.z64";
         },
         "incorrect-version", "incorrect-version"},
        {"runtime folder not writable",
         [this](const fs::path& f) {
             // The stored copy's name is taken by a folder, so the copy cannot be written.
             fs::create_directories(app / "runtime" / stored_name / "in-the-way");
             write_edition_dump(f / "good.z64");
             return f / "good.z64";
         },
         "other-error", "the dump could not be stored in " + (app / "runtime").string() + "; is that folder writable?"},
    };
    for (const Case& c : cases) {
        fs::remove_all(app / "runtime");
        fs::path dump = c.make(temporary.path() / "dumps");
        ChildOutcome outcome = run({"--headless", "--rom", dump.string()});
        EXPECT_EQ(outcome.exit_status, 5) << c.name;
        Lines lines = host_lines(outcome.err);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "[rom] " + dump.string() + ": " + c.reason), lines.end())
            << c.name << "\n"
            << outcome.err;
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), "ROM validation failed (" + std::string(c.result) + "): " + dump.string()) << c.name;
    }
}

// The script a user runs to learn the two build settings prints the digests of the big-endian
// image whatever the dump's byte order: for the synthetic cartridge, the ones the tests expect.
TEST_F(ProgramTest, TheDigestScriptPrintsTheTwoSettingsOfADumpInEveryByteOrder) {
    for (CartridgeByteOrder order : {CartridgeByteOrder::z64, CartridgeByteOrder::v64, CartridgeByteOrder::n64}) {
        fs::path dump = temporary.path() / "dump.bin";
        write_edition_dump(dump, order);
        ChildOutcome outcome = test_support::run_executable(
            std::string(KORVEL_SOURCE_ROOT) + "/scripts/cartridge-digests.sh", {dump.string()});
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        std::string xxh3 = digest_text(*test_support::synthetic_edition().xxh3);
        std::string sha1 = test_support::synthetic_edition_sha1;
        EXPECT_EQ(outcome.out, "KORVEL_CARTRIDGE_XXH3=" + xxh3 + "\nKORVEL_CARTRIDGE_SHA1=" + sha1 +
                                   "\nBuild with: scripts/build.sh -DKORVEL_CARTRIDGE_XXH3=" + xxh3 +
                                   " -DKORVEL_CARTRIDGE_SHA1=" + sha1 + "\n");
    }
    // A file without a cartridge's first word, and a missing one, print no settings.
    const fs::path text = temporary.path() / "notes.txt";
    std::ofstream(text) << "not a cartridge";
    for (const fs::path& dump : {text, temporary.path() / "missing.z64"}) {
        ChildOutcome outcome = test_support::run_executable(
            std::string(KORVEL_SOURCE_ROOT) + "/scripts/cartridge-digests.sh", {dump.string()});
        EXPECT_EQ(outcome.exit_status, 1) << dump;
        EXPECT_EQ(outcome.out, "") << dump;
        EXPECT_TRUE(outcome.err.starts_with(dump.string() + " ")) << outcome.err;
    }
}

TEST_F(ProgramTest, StartHereSitsBesideTheProgramAndNamesTheTwoSettings) {
    fs::path start_here = product_path.parent_path() / "START_HERE.txt";
    ASSERT_TRUE(fs::exists(start_here));
    std::ifstream file(start_here);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("KORVEL_CARTRIDGE_XXH3"), std::string::npos);
    EXPECT_NE(text.find("KORVEL_CARTRIDGE_SHA1"), std::string::npos);
    EXPECT_NE(text.find("scripts/cartridge-digests.sh"), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(KORVEL_SOURCE_ROOT) / "START_HERE.txt"));
}

TEST_F(TestHostTest, AModifiedStoredCopyNeverPassesForTheCartridge) {
    write_edition_dump(app / "roms" / "dump.z64");
    ASSERT_EQ(run(short_run).exit_status, 0);
    ASSERT_TRUE(fs::exists(stored()));
    std::vector<uint8_t> modified = read_bytes(stored());
    modified[0x1000] ^= 0xFF;

    // The next start validates the dump again and replaces the modified copy.
    write_bytes(stored(), modified);
    ASSERT_EQ(run(short_run).exit_status, 0);
    EXPECT_EQ(read_bytes(stored()), test_support::synthetic_edition_image());

    // The runtime's start-up check of the stored copy, for the game entry the host registers,
    // rejects a modified copy and deletes it.
    write_bytes(stored(), modified);
    recomp::set_config_path(app / "runtime");
    EXPECT_FALSE(recomp::check_stored_rom(host::make_game_entry(*test_support::synthetic_edition().xxh3)));
    EXPECT_FALSE(fs::exists(stored()));
}

// The first run of a game end to end: the test game's boot routine creates its threads through
// the console library's bound routines, waits on retraces and submits one graphics task per
// retrace, which the diagnostic renderer counts. 3 seconds at 60 retraces a second make at
// most 181, less the retraces that pass while the game starts: reading and checking the stored
// 8 MiB cartridge and loading the boot segment take about 0.15 s on an idle machine (about 175
// tasks) and 0.5 s with eight busy processes on two cores (about 150).
TEST_F(TestHostTest, AThreeSecondHeadlessRunDrawsAFramePerRetraceAndReportsTheCounters) {
    fs::path dump = temporary.path() / "elsewhere" / "dump.n64";
    write_edition_dump(dump, CartridgeByteOrder::n64);
    auto start = std::chrono::steady_clock::now();
    ChildOutcome outcome = run({"--headless", "--rom", dump.string(), "--seconds", "3"});
    const double measured_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;

    Lines lines = host_lines(outcome.err);
    Lines from_renderer = lines_from(lines, "[renderer] diagnostic headless renderer ready");
    ASSERT_GE(from_renderer.size(), 2u) << outcome.err;
    EXPECT_EQ(from_renderer[1], "[host] graphics initialization complete");
    Lines after_release = lines_from(lines, "[host] releasing recompiled game entrypoint");
    ASSERT_GE(after_release.size(), 3u) << outcome.err;
    // Until the game's first task arrives, the renderer may still be showing dummy workloads.
    auto first_task = std::find_if(after_release.begin(), after_release.end(), [](const std::string& line) {
        return line.starts_with("[renderer] display list");
    });
    ASSERT_NE(first_task, after_release.end()) << outcome.err;
    EXPECT_EQ(*first_task, "[renderer] display list #1 type=1 data=0x80460000");
    // A frame per 60 Hz retrace: at least one second's worth of the three (a loaded machine
    // starts the game late and skips late retraces: with the suite and four other builds
    // running, a run once drew 119), and never more than the retraces of the whole run as
    // measured here (a late end of the run's sleep gives more of them).
    int display_lists = reported_display_lists(lines);
    EXPECT_GE(display_lists, 60) << outcome.err;
    EXPECT_LE(display_lists, static_cast<int>(60 * measured_seconds) + 2) << measured_seconds << " s\n" << outcome.err;
    EXPECT_EQ(after_release.back(), lines.back());
    EXPECT_TRUE(lines.back().starts_with("[host] validation run complete; ")) << outcome.err;

    // The thread snapshot names the game's console threads and the runtime's threads.
    for (const char* name : {"name=Game Thread ", "name=Gfx Thread ", "name=VI Thread ", "name=Timer Thread "}) {
        EXPECT_NE(outcome.err.find(name), std::string::npos) << name << "\n" << outcome.err;
    }

    // The run ends at once: the at-exit handlers do not run (the release thread's tests show
    // the motors stopping).
    Lines services = pending_services(outcome.err);
    EXPECT_EQ(std::count(services.begin(), services.end(), "stop_external_music_worker"), 0);
}

// The test host on the project's game-data cartridge: the game's own boot, start-up and front
// end run headless (no test game) with status 0, so no routine that is not built was reached
// (one would end the run naming it); the audio tasks are counted, and the title's song, which the
// front end starts, is heard as its score in the image says: from its first sound over its intro
// and one pass of its body, its level is well above a whisper, no silence lasts longer than its
// longest rest, and each note of its intro (one instrument at a time) peaks within 1 % of the
// frequency its note number, its wave's period and base note and the output rate give.
// Two runs in lockstep capture the same bytes: the front end asks for the song on a game frame,
// and only lockstep makes that frame meet the same player tick of the audio thread every time
// (on the wall clock, runs have started the song one to three player ticks of 368 samples apart).
// A third run keeps the wall clock, as a user's run does, and sounds the same from the song's
// first sound on, though not byte for byte: the synthesizer applies each tick's volume changes on
// the 184-sample chunk the tick falls in, and a song started on another tick meets that grid at
// other points.
TEST_F(TestHostTest, TheGameDataCartridgeRunsTheGamesOwnCodeHeadlessAndItsSongIsHeard) {
    namespace game_data = test_support::game_data;
    const game_data::Song song = game_data::title_song();
    constexpr uint32_t rate = game_data::music_output_rate;
    const double tick = test_host::samples_per_song_tick(rate);
    const auto pass_frames = static_cast<std::size_t>(test_host::song_pass_ticks(song) * tick);
    // The run ends on a game frame: every frame waits for a 60 Hz retrace, and the audio keeps up
    // with the retraces (at least 367 output samples each), so these frames cover the song's start
    // and its pass with a few seconds to spare.
    const std::size_t run_frames = pass_frames / 367 + 240;
    fs::path dump = temporary.path() / "elsewhere" / "game_data.z64";
    fs::create_directories(dump.parent_path());
    fs::copy_file(test_support::game_data::built_image_path, dump);
    const fs::path script = temporary.path() / "song.script";
    std::ofstream(script) << "frames " << run_frames << " end\n";
    test_support::ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");

    struct Run {
        bool lockstep;
        fs::path capture;
    };
    const Run runs[] = {{true, temporary.path() / "lockstep1"},
                        {true, temporary.path() / "lockstep2"},
                        {false, temporary.path() / "wall_clock"}};
    std::vector<std::vector<int16_t>> passes;
    for (const Run& run_settings : runs) {
        SCOPED_TRACE(run_settings.capture.filename().string());
        const fs::path& capture = run_settings.capture;
        test_support::ScopedEnvironment prefix("KORVEL_AUDIO_CAPTURE_PREFIX", capture.c_str());
        std::vector<std::string> arguments = {"--test-game-data"};
        if (run_settings.lockstep) {
            arguments.push_back("--test-lockstep");
        }
        arguments.insert(arguments.end(), {"--test-controller-script", script.string(), "--headless", "--rom",
                                           dump.string(), "--seconds", "300"});
        ChildOutcome outcome = run(arguments, 300);
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;

        Lines lines = host_lines(outcome.err);
        const std::string accepted =
            "[host] validated US ROM (XXH3 0x" + digest_text(test_support::game_data::built_image_xxh3) + ")";
        EXPECT_NE(std::find(lines.begin(), lines.end(), accepted), lines.end()) << outcome.err;
        EXPECT_TRUE(lines.back().starts_with("[host] validation run complete; display_lists=")) << outcome.err;
        EXPECT_FALSE(lines.back().ends_with(" rsp_tasks=0")) << "the audio tasks are counted\n" << outcome.err;

        const std::vector<int16_t> samples =
            test_host::stereo_samples(recomp::read_whole_file(capture.string() + "-source-s16le.raw", 1u << 26));
        const std::size_t onset = test_host::first_sound_frame(samples);
        ASSERT_GE(samples.size() / 2, onset + pass_frames)
            << samples.size() / 2 << " frames captured, the song's first sound at " << onset;
        passes.emplace_back(samples.begin() + 2 * onset, samples.begin() + 2 * (onset + pass_frames));
    }
    const double longest_rest = test_host::longest_rest_ticks(song) * tick / rate;
    EXPECT_GT(longest_rest, 0.0);
    const uint32_t intro_ticks = game_data::song_ticks(song.parts.front().intro);
    const std::vector<test_host::ScoredNote> notes = test_host::scored_notes(song);
    for (std::size_t run_number = 0; run_number < passes.size(); ++run_number) {
        SCOPED_TRACE(runs[run_number].capture.filename().string());
        const std::span<const int16_t> heard = passes[run_number];
        EXPECT_GT(test_host::rms_dbfs(heard), -30.0);
        // Silence: windows of 256 samples (12 ms) 60 dB below full scale.
        EXPECT_LE(test_host::longest_silence_seconds(heard, rate, 256, -60.0), longest_rest);
        // The intro's notes, each measured over its middle (after its attack, before its release).
        std::size_t measured = 0;
        for (std::size_t i = 0; i < notes.size() && notes[i].start < intro_ticks; ++i) {
            const test_host::ScoredNote& note = notes[i];
            SCOPED_TRACE("note " + std::to_string(note.note) + " of part " + std::to_string(note.part));
            ASSERT_LT(i + 1, notes.size());
            ASSERT_LE(note.start + note.ticks, notes[i + 1].start) << "the intro plays one note at a time";
            const auto first = static_cast<std::size_t>((note.start + 0.3 * note.ticks) * tick);
            const auto last = static_cast<std::size_t>((note.start + 0.85 * note.ticks) * tick);
            const game_data::MusicWave& wave = game_data::music_waves[song.parts[note.part].sound];
            const double expected = game_data::music_note_frequency(wave, note.note);
            EXPECT_NEAR(test_host::spectral_peak(heard.subspan(2 * first, 2 * (last - first)), rate, 40.0, 5000.0),
                        expected, expected / 100);
            ++measured;
        }
        EXPECT_GE(measured, song.parts.size()) << "each instrument has a note of its own in the intro";
    }
    // Lockstep: every buffer the game queued and every byte handed to the device, alike.
    for (const char* file : {"-source-s16le.raw", "-output-s16le.raw", "-chunks.csv"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> first = recomp::read_whole_file(runs[0].capture.string() + file, 1u << 26);
        const std::vector<uint8_t> second = recomp::read_whole_file(runs[1].capture.string() + file, 1u << 26);
        EXPECT_FALSE(first.empty());
        const auto differ = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
        EXPECT_TRUE(first == second) << first.size() << " and " << second.size() << " bytes, first difference at "
                                     << (differ.first - first.begin());
    }
    // On the wall clock the song differs only where a volume change fell on another 184-sample
    // chunk of the synthesizer (about 64 dB down); a wrong or missing note would differ by far more.
    EXPECT_LT(test_host::difference_db(passes[0], passes[2]), -40.0);
}

// The lines of standard error that begin with `prefix`.
Lines lines_starting(const std::string& err, std::string_view prefix) {
    Lines found;
    for (const std::string& line : host_lines(err)) {
        if (line.starts_with(prefix)) {
            found.push_back(line);
        }
    }
    return found;
}

// A controller script drives the game's own front end on the game-data cartridge: Start pressed
// once the title page (4) shows opens the controller-pak page (7), where the script ends the run
// with status 0. The title page appears after the intro and notice pages' eight seconds, so the
// run's limit is only a bound: the script's end comes first.
TEST_F(TestHostTest, AControllerScriptPressesStartOnTheGameDataTitleAndReachesTheControllerPakPage) {
    fs::path dump = temporary.path() / "game_data.z64";
    fs::copy_file(test_support::game_data::built_image_path, dump);
    fs::path script = temporary.path() / "title.script";
    std::ofstream(script) << "# Start on the title page\npage 4 press START\npage 7 end\n";
    test_support::ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    ChildOutcome outcome = run({"--test-game-data", "--test-controller-script", script.string(), "--headless", "--rom",
                                dump.string(), "--seconds", "300"});
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;

    Lines script_lines = lines_starting(outcome.err, "[test-host] controller script: ");
    ASSERT_EQ(script_lines.size(), 3u) << outcome.err;
    EXPECT_TRUE(script_lines[0].starts_with("[test-host] controller script: step 1 of 2 at frame ")) << script_lines[0];
    EXPECT_TRUE(script_lines[0].ends_with(", page 4")) << script_lines[0];
    EXPECT_TRUE(script_lines[1].ends_with(", page 7")) << script_lines[1];
    EXPECT_TRUE(script_lines[2].starts_with("[test-host] controller script: the run ends at frame "))
        << script_lines[2];
    EXPECT_TRUE(host_lines(outcome.err).back().starts_with("[host] validation run complete; display_lists="))
        << outcome.err;
}

// From the title through the controller-pak page to the main menu: Start on the title opens the
// pak page (7), where B goes back to the main menu (5); the menu's rows are then moved down and
// up again 60 frames apart, and both steps find the menu still shown, so its enter, draw and
// update routines ran on the image's page record, bundles and texts for those frames.
TEST_F(TestHostTest, AControllerScriptTakesTheGameDataTitleThroughThePakPageToTheMainMenu) {
    fs::path dump = temporary.path() / "game_data.z64";
    fs::copy_file(test_support::game_data::built_image_path, dump);
    fs::path script = temporary.path() / "menu.script";
    std::ofstream(script) << "page 4 press START\nframes 120 press B\npage 5 press DDOWN\nframes 60 press DUP\n"
                             "frames 10 end\n";
    test_support::ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    ChildOutcome outcome = run({"--test-game-data", "--test-controller-script", script.string(), "--headless", "--rom",
                                dump.string(), "--seconds", "300"});
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;

    Lines script_lines = lines_starting(outcome.err, "[test-host] controller script: ");
    ASSERT_EQ(script_lines.size(), 6u) << outcome.err;
    const char* pages[] = {", page 4", ", page 7", ", page 5", ", page 5", ", page 5"};
    for (std::size_t step = 0; step < std::size(pages); ++step) {
        EXPECT_TRUE(script_lines[step].ends_with(pages[step])) << script_lines[step];
    }
    EXPECT_TRUE(script_lines[5].starts_with("[test-host] controller script: the run ends at frame "))
        << script_lines[5];
    EXPECT_TRUE(host_lines(outcome.err).back().starts_with("[host] validation run complete; display_lists="))
        << outcome.err;
}

// The line the function lookup prints when a routine the run reached has no code, or "" when
// the run printed none.
std::string lookup_failure_line(const std::string& err) {
    for (const std::string& line : test_support::lines_of(err)) {
        if (line.starts_with("Failed to find function at ")) {
            return line;
        }
    }
    return "";
}

// The tracks of a music trace (runtime/logs/music-events.log: a header line, then one line per
// track started, its second column the track).
std::vector<int> traced_tracks(const fs::path& log) {
    std::vector<int> tracks;
    std::ifstream file(log);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::istringstream columns(line);
        std::string elapsed, track;
        if (std::getline(columns, elapsed, '\t') && std::getline(columns, track, '\t')) {
            tracks.push_back(std::stoi(track));
        }
    }
    return tracks;
}

// What a level run's script does before its level starts: Start on the title, B on the
// controller-pak page, then the main menu's steps.
std::string script_to_level(const std::string& menu_steps) {
    return "page 4 press START\nframes 120 press B\n" + menu_steps;
}
// Once the level is built it shows the rumble-pak notice and then waits for A; the clock stands
// still until play starts, so each wants its own press of A.
constexpr const char* start_play = "frames 30 press A\nframes 10 press A\n";

// The game's own code plays a level of the game-data image headless, started from the main
// menu by a controller script: Start on the title, B on the controller-pak page, then on the
// main menu either Start at once (the first start choice: a new game, level 0) or, after moving
// to the start-choice row and to its second choice, Start (the chosen level, level 1, with its
// pickup, lantern and music). The level-data overlay is read after that press; A dismisses the
// rumble-pak notice and A again starts play. The script's end comes 300 game frames after the
// last step: the level's preparation, its objects' updates, the player's unit's command
// handlers, movement, posing and drawing, the HUD and the level's rules ran for those frames on
// the image's data with no routine that is not built (status 0, nothing pending), and a display
// list was sent for each. Left alone the player's unit stands at its spawn point; with the stick
// pushed forward for 30 frames its run handler speeds it up along its heading (0: toward -z)
// and slows it to a stop once the stick is let go, so it ends somewhere ahead on the floor at
// the same x and height. Level 1's first-frame rule starts its track after the title's in the
// music trace, and the audio capture holds sound.
TEST_F(TestHostTest, AControllerScriptStartsALevelOfTheGameDataImageAndItsFramesRunOnTheGamesOwnCode) {
    constexpr uint32_t level_frames = 300;
    constexpr float spawn_x = 32.0f, spawn_y = 0.0f, spawn_z = -48.0f, floor_edge_z = -256.0f;
    struct Case {
        const char* name;
        const char* menu_steps;
        int level;
        const char* play_steps;
        uint32_t last_step_frames;  // held and released before the end's wait starts
        bool moves;
        std::vector<int> tracks;
    };
    const std::string chosen_level = "page 5 press DDOWN\nframes 10 press DRIGHT\nframes 10 press START\n";
    const Case cases[] = {
        {"new game", "page 5 press START\n", 0, "", 4, false, {11}},
        {"chosen level", chosen_level.c_str(), 1, "", 4, false, {11, 7}},
        {"new game, stick forward", "page 5 press START\n", 0, "frames 60 stick 0 100 30\n", 32, true, {11}},
    };
    fs::path dump = temporary.path() / "game_data.z64";
    fs::copy_file(test_support::game_data::built_image_path, dump);
    test_support::ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    const fs::path capture = temporary.path() / "capture";
    test_support::ScopedEnvironment prefix("KORVEL_AUDIO_CAPTURE_PREFIX", capture.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app / "runtime" / "logs");
        fs::path script = temporary.path() / "level.script";
        std::ofstream(script) << script_to_level(c.menu_steps) << start_play << c.play_steps << "frames "
                              << level_frames << " end\n";
        // The limit only bounds a run whose game stops: the script's end comes within a minute
        // on an idle machine.
        ChildOutcome outcome = run({"--test-game-data", "--test-controller-script", script.string(), "--headless",
                                    "--rom", dump.string(), "--seconds", "300"},
                                   300);
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(outcome.exit_status, 0) << lookup_failure_line(outcome.err) << "\n" << outcome.err;
        EXPECT_EQ(outcome.err.find("[pending]"), std::string::npos) << outcome.err;

        // The level-starting press is the last step of the menu; the overlay that builds the
        // level is read after it, before the end step. "... step K of N at frame F, page P" and
        // "... the run ends at frame E, level L"; a press holds its buttons two frames and
        // releases them two more before the next step waits.
        const Lines lines = test_support::lines_of(outcome.err);
        auto position_of = [&lines](auto matches) {
            return std::find_if(lines.begin(), lines.end(), matches) - lines.begin();
        };
        const Lines steps = lines_starting(outcome.err, "[test-host] controller script: step ");
        const std::size_t menu_step_count = static_cast<std::size_t>(
            std::count(std::string_view(c.menu_steps).begin(), std::string_view(c.menu_steps).end(), '\n'));
        ASSERT_GE(steps.size(), 2 + menu_step_count + 1) << outcome.err;
        const std::string& level_start = steps[1 + menu_step_count];
        const std::string& end_step = steps.back();
        const auto overlay = position_of([](const std::string& line) {
            return line == "[pi] ROM DMA phys=0x101355F0 ram=0x801F9870 size=0x2E00";
        });
        EXPECT_GT(overlay, position_of([&](const std::string& line) {
                      return line == level_start;
                  }))
            << outcome.err;
        EXPECT_LT(overlay, position_of([&](const std::string& line) {
                      return line == end_step;
                  }))
            << outcome.err;
        auto frame_of = [](const std::string& line) {
            return std::stoul(line.substr(line.find(" at frame ") + 10));
        };
        EXPECT_EQ(frame_of(end_step) - frame_of(steps[steps.size() - 2]), level_frames + c.last_step_frames)
            << outcome.err;
        const Lines end_lines = lines_starting(outcome.err, "[test-host] controller script: the run ends at frame ");
        ASSERT_EQ(end_lines.size(), 1u) << outcome.err;
        EXPECT_EQ(frame_of(end_lines[0]), frame_of(end_step));
        EXPECT_TRUE(end_lines[0].ends_with(", level " + std::to_string(c.level))) << end_lines[0];

        const std::string complete = host_lines(outcome.err).back();
        ASSERT_TRUE(complete.starts_with("[host] validation run complete; display_lists=")) << outcome.err;
        const unsigned long display_lists = std::stoul(complete.substr(complete.find('=') + 1));
        EXPECT_GE(display_lists, level_frames) << complete;

        const Lines unit_lines =
            lines_starting(outcome.err, "[test-host] controller script: player 1's unit stands at ");
        ASSERT_EQ(unit_lines.size(), 1u) << outcome.err;
        std::istringstream position(unit_lines[0].substr(unit_lines[0].rfind(" at ") + 4));
        float x = 0, y = 0, z = 0;
        position >> x >> y >> z;
        EXPECT_EQ(x, spawn_x) << unit_lines[0];
        EXPECT_EQ(y, spawn_y) << unit_lines[0];
        if (c.moves) {
            EXPECT_LT(z, spawn_z - 10.0f) << unit_lines[0];
            EXPECT_GT(z, floor_edge_z) << unit_lines[0];
        } else {
            EXPECT_EQ(z, spawn_z) << unit_lines[0];
        }

        EXPECT_EQ(traced_tracks(app / "runtime" / "logs" / "music-events.log"), c.tracks);
        const std::vector<uint8_t> source = recomp::read_whole_file(capture.string() + "-source-s16le.raw", 1u << 26);
        EXPECT_TRUE(std::any_of(source.begin(), source.end(),
                                [](uint8_t byte) {
                                    return byte != 0;
                                }))
            << source.size() << " bytes of silence";
    }
}

// Failing loudly on the game's own code: the image's variant whose player's unit takes a
// behaviour routine at an address no routine has (a second image the build makes, with its own
// digests) starts the level as the image does, and the unit's first update ends the run at the
// function lookup: status 1 and the runtime's line naming the address. The lookup also dumps
// console memory into the working folder, here the test's temporary one.
TEST_F(TestHostTest, AnImageWhoseLevelReachesAnAddressWithoutARoutineEndsTheRunNamingIt) {
    fs::path dump = temporary.path() / "game_data_missing_routine.z64";
    fs::copy_file(test_support::game_data::built_variant_image_path, dump);
    fs::path script = temporary.path() / "level.script";
    std::ofstream(script) << script_to_level("page 5 press START\n") << start_play << "frames 300 end\n";
    test_support::ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    const fs::path working_folder = fs::current_path();
    fs::current_path(temporary.path());
    ChildOutcome outcome = run({"--test-game-data-missing-routine", "--test-controller-script", script.string(),
                                "--headless", "--rom", dump.string(), "--seconds", "300"},
                               300);
    fs::current_path(working_folder);
    ASSERT_TRUE(outcome.exited) << outcome.err;
    char expected[64];
    std::snprintf(expected, sizeof(expected), "Failed to find function at 0x%08X",
                  test_support::game_data::address_without_routine);
    const std::string failure = lookup_failure_line(outcome.err);
    EXPECT_EQ(outcome.exit_status, 1) << failure << "\n" << outcome.err;
    EXPECT_EQ(failure, expected) << outcome.err;
    EXPECT_NE(outcome.err.find("[host] validated US ROM (XXH3 0x" +
                               digest_text(test_support::game_data::built_variant_image_xxh3) + ")"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(lines_starting(outcome.err, "[test-host] controller script: the run ends").size(), 0u)
        << "the run ended before the script's end: " << failure;
}

// A script that cannot be read, or holds a line that is not a step, ends the test host before
// the run with status 2 and one line saying why.
TEST_F(TestHostTest, AControllerScriptThatIsNotOneIsRefusedBeforeTheRun) {
    const fs::path missing = temporary.path() / "missing.script";
    const fs::path bad = temporary.path() / "bad.script";
    std::ofstream(bad) << "page 4 press START\nframes ten press A\n";
    struct Case {
        fs::path script;
        std::string line;
    };
    const Case cases[] = {
        {missing,
         "[test-host] controller script " + missing.string() + ": cannot be read, or empty or larger than 64 KiB"},
        {bad, "[test-host] controller script " + bad.string() + ": line 2: 'ten' is not a number"},
    };
    for (const Case& c : cases) {
        ChildOutcome outcome = run({"--test-controller-script", c.script.string(), "--headless", "--seconds", "1"});
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(outcome.exit_status, 2) << outcome.err;
        EXPECT_EQ(host_lines(outcome.err), Lines{c.line}) << outcome.err;
    }
}

// A run of `executable` on the test's display whose standard error the test reads as it comes
// (standard output is not kept). The child is killed if it is still running at destruction.
class WindowedRun {
public:
    WindowedRun(const fs::path& executable, const std::vector<std::string>& arguments) {
        int err_pipe[2];
        if (pipe(err_pipe) != 0) {
            std::abort();
        }
        std::string program = executable.string();
        std::vector<std::string> words = arguments;
        std::vector<char*> argv{program.data()};
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        child_ = fork();
        if (child_ == 0) {
            dup2(err_pipe[1], STDERR_FILENO);
            close(err_pipe[0]);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(err_pipe[1]);
        reader_ = err_pipe[0];
    }
    ~WindowedRun() {
        if (!ended_) {
            kill(child_, SIGKILL);
            end();
        }
    }

    // Reads standard error until it holds `line` (anywhere) `times` times or `timeout` has
    // passed.
    bool wait_for(const std::string& line, std::chrono::milliseconds timeout, size_t times = 1) {
        return wait_until(line, std::chrono::steady_clock::now() + timeout, times);
    }
    bool wait_until(const std::string& line, std::chrono::steady_clock::time_point deadline, size_t times = 1) {
        while (occurrences(line) < times && std::chrono::steady_clock::now() < deadline && read_some()) {
        }
        return occurrences(line) >= times;
    }
    void signal(int number) const {
        kill(child_, number);
    }
    // Reads to the end of standard error (killing the child after `timeout`) and collects how
    // it ended.
    const ChildOutcome& end(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (read_some()) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child_, SIGKILL);
            }
        }
        if (!ended_) {
            close(reader_);
            test_support::wait_for_exit(child_, outcome_);
            ended_ = true;
        }
        return outcome_;
    }
    const std::string& err() const {
        return outcome_.err;
    }

private:
    size_t occurrences(const std::string& line) const {
        size_t count = 0;
        for (size_t at = outcome_.err.find(line); at != std::string::npos; at = outcome_.err.find(line, at + 1)) {
            ++count;
        }
        return count;
    }
    // One wait of at most 100 ms for output; false at the end of the output.
    bool read_some() {
        if (ended_) {
            return false;
        }
        pollfd poller{reader_, POLLIN, 0};
        if (poll(&poller, 1, 100) <= 0) {
            return true;
        }
        char buffer[4096];
        ssize_t got = read(reader_, buffer, sizeof(buffer));
        if (got <= 0) {
            return false;
        }
        outcome_.err.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t child_ = -1;
    int reader_ = -1;
    bool ended_ = false;
    ChildOutcome outcome_;
};

// The release thread's wait for graphics in a windowed test run, as long as the longest patience
// of the windowed tests: on a loaded two-core machine the software driver alone can take longer
// than a user's 30 s to come up, and the test's own patience is what guards against a hung run.
constexpr const char* patient_graphics_wait_ms = "900000";

// Runs `executable` with `arguments` on the test's display, sends it `signal` once its standard
// error has shown `line`, and collects how it ended.
ChildOutcome run_on_display_until(const fs::path& executable, const std::vector<std::string>& arguments,
                                  const std::string& line, int signal) {
    // A guard against a hung run, not a time limit (as the windowed tests below).
    constexpr auto patience = std::chrono::seconds(240);
    WindowedRun run(executable, arguments);
    if (run.wait_for(line, patience)) {
        run.signal(signal);
    }
    return run.end();
}

// An interactive run on a display: the runtime asks for the game window and pumps it; a request
// to quit from outside (SIGTERM reaches the window's events as a quit) ends the run as closing
// the window does, before the graphics wait would. The game's start was never asked for, let
// alone refused, so the run ends with status 0.
TEST_F(TestHostTest, AnInteractiveRunPumpsTheGameWindowUntilItIsAskedToQuit) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "no X11 display";
    }
    write_edition_dump(app / "roms" / "dump.z64");
    ChildOutcome outcome =
        run_on_display_until(exe, {"--test-renderer-never-valid", "--test-graphics-timeout-ms", "20000"},
                             "[window] created 1280x720 Ulvo preview window\n", SIGTERM);
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // The never-valid renderer's start-up error is reported on the runtime's own thread, so it
    // may come before or after the close; the close must follow the window's creation.
    Lines lines = host_lines(outcome.err);
    auto created = std::find(lines.begin(), lines.end(), "[window] created 1280x720 Ulvo preview window");
    auto closed = std::find(lines.begin(), lines.end(), "[window] closed by user");
    ASSERT_NE(closed, lines.end()) << outcome.err;
    EXPECT_LT(created, closed) << outcome.err;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[window] created 1280x720 Ulvo preview window"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[window] closed by user"), 1);
    EXPECT_EQ(outcome.err.find("the run ended before the game started"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("graphics initialization timed out"), std::string::npos);
}

// A windowed run on the display's software Vulkan driver: the renderer comes up on the game
// window and draws the test game's display lists until the window is asked to close, which ends
// the run with status 0.
TEST_F(TestHostTest, AWindowedRunBringsUpTheRendererOnTheGameWindow) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "no X11 display";
    }
    write_edition_dump(app / "roms" / "dump.z64");
    ChildOutcome outcome = run_on_display_until(exe, {"--test-graphics-timeout-ms", patient_graphics_wait_ms},
                                                "[ulvo] display list #1 ", SIGTERM);
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    Lines lines = host_lines(outcome.err);
    auto creating = std::find(lines.begin(), lines.end(), "[ulvo] creating renderer");
    auto ready = std::find(lines.begin(), lines.end(), "[ulvo] renderer ready; api=2");
    auto complete = std::find(lines.begin(), lines.end(), "[host] graphics initialization complete");
    auto closed = std::find(lines.begin(), lines.end(), "[window] closed by user");
    ASSERT_NE(ready, lines.end()) << outcome.err;
    EXPECT_LT(creating, ready) << outcome.err;
    EXPECT_LT(ready, complete) << outcome.err;
    EXPECT_NE(closed, lines.end()) << outcome.err;
    for (const std::string& service : pending_services(outcome.err)) {
        EXPECT_NE(service, "create_ulvo_renderer") << outcome.err;
        EXPECT_NE(service, "is_options_overlay_open") << outcome.err;
        EXPECT_NE(service, "toggle_options_overlay") << outcome.err;
    }
    EXPECT_EQ(outcome.err.find("graphics initialization timed out"), std::string::npos);
}

bool near(const test_support::XPixel& pixel, int red, int green, int blue) {
    return std::abs(pixel.red - red) <= 8 && std::abs(pixel.green - green) <= 8 && std::abs(pixel.blue - blue) <= 8;
}

// The centre of the pixels of one colour in a window's picture; none when it shows none.
std::optional<std::pair<int, int>> centre_of(const test_support::XPixels& picture, int red, int green, int blue) {
    long sum_x = 0;
    long sum_y = 0;
    long count = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (near(picture.at(x, y), red, green, blue)) {
                sum_x += x;
                sum_y += y;
                count += 1;
            }
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    return std::pair<int, int>{static_cast<int>(sum_x / count), static_cast<int>(sum_y / count)};
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        files.push_back(entry.path());
    }
    return files;
}

// A windowed run with the renderer drawing the test game's frames, driven as a person would:
// the screenshot hotkey saves one picture and says so in the HUD's corner, Escape opens the
// options overlay, and QUIT TO DESKTOP, reached with keyboard navigation, closes the window,
// which ends the run with status 0. (The pointer is no help here: ImGui's SDL backend reads it
// from the server's global state, which a moved pointer without an input device leaves as it
// was.)
TEST_F(TestHostTest, AWindowedRunTakesScreenshotsOpensTheOverlayAndQuitsToDesktop) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "no X11 display";
    }
    // A guard against a hung run, not a time limit: on a loaded machine the software driver
    // takes minutes to build the raster programs' pipelines.
    constexpr auto patience = std::chrono::seconds(240);
    write_edition_dump(app / "roms" / "dump.z64");
    WindowedRun run(exe, {"--test-renderer-knows-microcode", "--test-graphics-timeout-ms", patient_graphics_wait_ms});
    ASSERT_TRUE(run.wait_for("[ulvo] display list #2 ", patience)) << run.err();
    auto x = test_support::XTestDisplay::open();
    ASSERT_NE(x, nullptr);
    std::optional<test_support::XWindowId> window = x->find_window("Korvel: Dunmere 64 Recompiled - Ulvo Preview");
    ASSERT_TRUE(window.has_value());
    x->focus(*window);

    // A key acts when the game's next controller read sees it held: it is released only once
    // its effect is seen.
    x->send_key(*window, "F12", true);
    ASSERT_TRUE(run.wait_for("[capture] saved ", patience)) << run.err();
    x->send_key(*window, "F12", false);
    const std::vector<fs::path> shots = files_in(exe_dir / "screenshots");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].extension(), ".png");
    EXPECT_NE(run.err().find("[capture] saved " + shots[0].string()), std::string::npos) << run.err();
    // Its notice is the HUD's toast, in the title colour, in the top-right corner (the frame
    // counter is off), for four seconds.
    bool toast_seen = false;
    auto toast_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (!toast_seen && std::chrono::steady_clock::now() < toast_deadline) {
        std::optional<test_support::XPixels> corner = x->capture(*window, 860, 0, 420, 80);
        toast_seen = corner && centre_of(*corner, 209, 212, 77).has_value();
    }
    EXPECT_TRUE(toast_seen);

    x->send_key(*window, "Escape", true);
    ASSERT_TRUE(run.wait_for("[options] overlay opened", patience)) << run.err();
    x->send_key(*window, "Escape", false);

    // Keyboard navigation: Down held walks the window's items to the last one, QUIT TO DESKTOP,
    // whose colour turns to its hovered one once the navigation has reached it; Space then
    // presses it.
    x->send_key(*window, "Down", true);
    bool reached = false;
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        std::optional<test_support::XPixels> picture = x->capture(*window, 0, 0, 1280, 720);
        reached = picture && centre_of(*picture, 140, 38, 20).has_value();
    }
    x->send_key(*window, "Down", false);
    ASSERT_TRUE(reached) << run.err();
    x->send_key(*window, "space", true);
    const bool closed = run.wait_for("[window] closed by user", patience);
    x->send_key(*window, "space", false);
    x->focus(1);  // the display's usual focus, for the windows of other tests
    const ChildOutcome& outcome = run.end();
    ASSERT_TRUE(closed) << outcome.err;
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("[ulvo] renderer ready; api=2\n"), std::string::npos) << outcome.err;
    for (const std::string& line : test_support::lines_of(outcome.err)) {
        if (line.starts_with("[pending] ")) {
            EXPECT_EQ(line.find("(options overlay)"), std::string::npos) << line;
            EXPECT_EQ(line.find("(Ulvo renderer)"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(files_in(exe_dir / "screenshots").size(), 1u);
}

// A screenshot of a windowed run, decoded to RGBA.
struct Shot {
    bool saved = false;  // the run said it saved one
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels{nullptr, stbi_image_free};
    int width = 0;
    int height = 0;
};

// Takes screenshots of `window` with the screenshot key, one at a time into `folder` (emptied
// before each), until one is `wanted` or `patience` has passed; the last one taken. Each shot
// after the first waits until the last one's notice ("Saved to screenshots/...", shown for
// host::toast_duration once the shot is saved, with a margin for a loaded machine) has left the
// screen: a shot taken while it shows holds it in its corner.
Shot take_shots(WindowedRun& run, const test_support::XTestDisplay& x, test_support::XWindowId window,
                const fs::path& folder, std::chrono::seconds patience, const std::function<bool(const Shot&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    constexpr auto notice_margin = std::chrono::seconds(2);
    Shot shot;
    for (size_t taken = 1;; ++taken) {
        if (taken > 1) {
            std::this_thread::sleep_for(host::toast_duration + notice_margin);
        }
        for (const fs::path& earlier : files_in(folder)) {
            fs::remove(earlier);
        }
        x.focus(window);
        x.send_key(window, "F12", true);
        shot.saved = run.wait_for("[capture] saved ", patience, taken);
        x.send_key(window, "F12", false);
        const std::vector<fs::path> shots = files_in(folder);
        if (!shot.saved || shots.size() != 1) {
            return shot;
        }
        int channels = 0;
        shot.pixels.reset(stbi_load(shots[0].c_str(), &shot.width, &shot.height, &channels, 4));
        if (shot.pixels == nullptr || wanted(shot) || std::chrono::steady_clock::now() > deadline) {
            return shot;
        }
    }
}

// The first picture: a windowed run of the test game shows its scene. A shot taken with the
// screenshot key holds the picture the scene's description gives, placed as the program
// presents it by default: widened to the 16:9 window (its widescreen option), the 320 x 240
// framebuffer keeps square pixels, three window pixels a console pixel, centred, while the
// whole-image background fill reaches across the window's full width; the built-in video
// mode's gamma correction (exponent 1 / 2.2) applies to every colour. Tolerance: a window pixel
// may take the colour of any framebuffer point within 1.75 console pixels of its centre along
// each axis, or a blend of them (the enlarged picture softens its edges: the triangle's edges
// are stepped and blended by their coverage, texel edges by the upscaled sampling), and within
// one console pixel of the window's edge a blend toward black; each channel may be 10 steps off
// before the gamma curve (one step of the 16-bit framebuffer's five bits, and rounding) and 3
// after it. A picture shifted by one console pixel fails by more than a thousand pixels.
// The text's strokes and the texels are four console pixels wide, so the middle of each is
// held to its own colour.
TEST_F(TestHostTest, AWindowedRunShowsTheTestScene) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "no X11 display";
    }
    // A guard against a hung run, not a time limit: on a loaded machine the software driver
    // takes minutes to build the raster programs' pipelines.
    constexpr auto patience = std::chrono::seconds(240);
    write_edition_dump(app / "roms" / "dump.z64");
    WindowedRun run(exe, {"--test-renderer-knows-microcode", "--test-graphics-timeout-ms", patient_graphics_wait_ms});
    // Every frame draws the scene: any shot after the first few frames shows it.
    ASSERT_TRUE(run.wait_for("[ulvo] display list #8 ", patience)) << run.err();
    auto x = test_support::XTestDisplay::open();
    ASSERT_NE(x, nullptr);
    std::optional<test_support::XWindowId> window = x->find_window("Korvel: Dunmere 64 Recompiled - Ulvo Preview");
    ASSERT_TRUE(window.has_value());
    namespace scene = test_support::test_scene;
    const scene::Placement placement{(1280.0 - 320.0 * 3.0) / 2.0, 0.0, 3.0, 3.0, true};
    const scene::Tolerance tolerance{1.75, 1.0, 10, 3, 1.0 / 2.2};
    auto compare = [&](const Shot& taken) {
        return scene::compare_with_scene(taken.pixels.get(), taken.width, taken.height, placement, tolerance);
    };
    // The raster pipelines are built on threads of their own, and a draw made before its
    // pipeline is ready draws nothing: on a loaded machine the first shots can be black or show
    // the scene in part. Shots are taken until one shows the whole scene, within the run's
    // patience; the last one is compared whole.
    Shot shot = take_shots(run, *x, *window, exe_dir / "screenshots", patience, [&](const Shot& taken) {
        return taken.width == 1280 && taken.height == 720 && compare(taken).wrong == 0;
    });
    x->focus(1);  // the display's usual focus, for the windows of other tests
    run.signal(SIGTERM);
    const ChildOutcome& outcome = run.end();
    ASSERT_TRUE(shot.saved) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    ASSERT_EQ(files_in(exe_dir / "screenshots").size(), 1u);
    ASSERT_NE(shot.pixels, nullptr);
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 720);
    const scene::Comparison comparison = compare(shot);
    std::string first;
    for (const std::string& line : comparison.first) {
        first += "\n  " + line;
    }
    EXPECT_EQ(comparison.wrong, 0u) << "pixels differ from the scene; the first:" << first;
}

// The pixels of a window's picture whose colour differs from an RGBA reference picture of its
// size by more than `tolerance` in a channel, with the first few described.
struct PictureDifference {
    size_t wrong = 0;
    int largest = 0;
    std::string first;
};
PictureDifference difference(const test_support::XPixels& shot, const stbi_uc* reference, int tolerance) {
    PictureDifference found;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const test_support::XPixel& pixel = shot.at(x, y);
            const stbi_uc* expected = reference + 4 * (static_cast<size_t>(y) * shot.width + x);
            const int off = std::max({std::abs(pixel.red - expected[0]), std::abs(pixel.green - expected[1]),
                                      std::abs(pixel.blue - expected[2])});
            found.largest = std::max(found.largest, off);
            if (off > tolerance && found.wrong++ < 5) {
                found.first += "\n  (" + std::to_string(x) + ", " + std::to_string(y) +
                               "): " + std::to_string(pixel.red) + " " + std::to_string(pixel.green) + " " +
                               std::to_string(pixel.blue) + ", the reference's " + std::to_string(expected[0]) + " " +
                               std::to_string(expected[1]) + " " + std::to_string(expected[2]);
            }
        }
    }
    return found;
}

bool same_picture(const test_support::XPixels& a, const test_support::XPixels& b) {
    auto same = [](const test_support::XPixel& p, const test_support::XPixel& q) {
        return p.red == q.red && p.green == q.green && p.blue == q.blue;
    };
    return a.width == b.width && a.height == b.height &&
           std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin(), same);
}

bool shows_anything(const test_support::XPixels& picture) {
    return std::any_of(picture.pixels.begin(), picture.pixels.end(), [](const test_support::XPixel& p) {
        return p.red != 0 || p.green != 0 || p.blue != 0;
    });
}

// The game's own code on a window: the game-data image's level 0, started from the main menu by
// a controller script and played, drawn by the program's renderer on the software Vulkan driver
// (with the renderer told the image's made-up microcodes as F3DEX2 builds). Once play starts
// the level holds still: its one unit stands at its spawn point, the player's camera keeps up
// with it at once and nothing else moves, so every frame from the chosen one on (120 game
// frames into play, marked by the script's last step, a stick at rest) draws one picture: the
// room's floor seen from behind and above the unit, up to its far edge and corners, below the
// cleared view, in its material's olive grey, the unit's blue box standing on it and the HUD's
// health bar below (the HUD's icons show only where their textures are bound). Screenshots of the
// window's 1280 x 720 client area, taken from that frame on, must reach the reference picture
// tests/host/pictures/game_data_level0.png, which this project's renderer made from the project's image, with every
// channel of every pixel within 2 steps of it; a second run must reach it too. The renderer lags the game while the
// software driver builds its pipelines (the first shots can be black, or show a front-end page), so shots are taken
// until one matches, within a patience meant for a loaded two-core machine; a wrong picture never does. (The test reads
// the screen itself rather than pressing the screenshot key: the key's notice, drawn over the picture for four seconds,
// would be in every later shot.) To remake the reference (after a change to the image, the game's code or the renderer
// that changes the picture on purpose): KORVEL_REMAKE_PICTURES=1 ctest --test-dir build -R
// AWindowedRunShowsTheGameDataLevel, on an X display; the test then keeps the first picture that shows anything and has
// not changed for 20 seconds, writes it over the reference and skips. Look at the picture before committing it.
TEST_F(TestHostTest, AWindowedRunShowsTheGameDataLevel) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "no X11 display";
    }
    const fs::path reference_path =
        fs::path(KORVEL_SOURCE_ROOT) / "tests" / "host" / "pictures" / "game_data_level0.png";
    const bool remake = std::getenv("KORVEL_REMAKE_PICTURES") != nullptr;
    constexpr int width = 1280, height = 720, tolerance = 2;
    // Each run's guard against a hung run, not a time limit: on a two-core machine with both
    // cores busy the run's start alone (the driver building its pipelines) took up to four
    // minutes, and the run into the level more than another. The test's time in CTest covers
    // both runs (TEST_TIMEOUTS, tests/host/CMakeLists.txt), so a hung run fails here, naming the
    // step it stopped before, rather than by CTest's timeout.
    constexpr auto run_patience = std::chrono::seconds(900);
    int reference_width = 0, reference_height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> reference(
        remake ? nullptr : stbi_load(reference_path.c_str(), &reference_width, &reference_height, &channels, 4),
        stbi_image_free);
    ASSERT_TRUE(remake || reference != nullptr) << "no reference picture at " << reference_path;
    ASSERT_TRUE(remake || (reference_width == width && reference_height == height));

    fs::path dump = temporary.path() / "game_data.z64";
    fs::copy_file(test_support::game_data::built_image_path, dump);
    fs::path script = temporary.path() / "level.script";
    std::ofstream(script) << script_to_level("page 5 press START\n") << start_play << "frames 120 stick 0 0 1\n";
    test_support::ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    for (int run_number = 1; run_number <= (remake ? 1 : 2); ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        const auto deadline = std::chrono::steady_clock::now() + run_patience;
        WindowedRun run(
            exe, {"--test-game-data", "--test-renderer-knows-microcode", "--test-graphics-timeout-ms",
                  patient_graphics_wait_ms, "--test-controller-script", script.string(), "--rom", dump.string()});
        // The script's steps in turn, up to its last (the chosen frame): a hung run fails at the
        // step it stopped before.
        for (int step = 1; step <= 6; ++step) {
            ASSERT_TRUE(
                run.wait_until("[test-host] controller script: step " + std::to_string(step) + " of 6 ", deadline))
                << run.err();
        }
        auto x = test_support::XTestDisplay::open();
        ASSERT_NE(x, nullptr);
        std::optional<test_support::XWindowId> window = x->find_window("Korvel: Dunmere 64 Recompiled - Ulvo Preview");
        ASSERT_TRUE(window.has_value());
        std::optional<test_support::XPixels> shot;
        std::optional<test_support::XPixels> previous;
        auto unchanged_since = std::chrono::steady_clock::now();
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            shot = x->capture(*window, 0, 0, width, height);
            ASSERT_TRUE(shot.has_value());
            const auto now = std::chrono::steady_clock::now();
            if (remake) {
                if (!previous || !same_picture(*shot, *previous)) {
                    unchanged_since = now;
                }
                done = shows_anything(*shot) && now - unchanged_since >= std::chrono::seconds(20);
                previous = shot;
            } else {
                done = difference(*shot, reference.get(), tolerance).wrong == 0;
            }
            if (!done) {
                // Reading the screen takes the X server's time, which presenting needs too.
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        }
        run.signal(SIGTERM);
        const ChildOutcome& outcome = run.end();
        EXPECT_EQ(outcome.err.find("[pending]"), std::string::npos) << outcome.err;
        if (remake) {
            ASSERT_TRUE(done) << "the picture did not settle within the patience";
            platform::RgbaImage image{width, height, {}};
            for (const test_support::XPixel& pixel : shot->pixels) {
                image.pixels.insert(image.pixels.end(), {pixel.red, pixel.green, pixel.blue, 255});
            }
            fs::create_directories(reference_path.parent_path());
            ASSERT_TRUE(host::write_png_file(reference_path, image));
            GTEST_SKIP() << "the reference picture was remade: " << reference_path;
        }
        const PictureDifference found = difference(*shot, reference.get(), tolerance);
        EXPECT_EQ(found.wrong, 0u) << "pixels more than " << tolerance << " off the reference (largest "
                                   << found.largest << "); the first:" << found.first;
    }
}

// A renderer that never becomes ready: the runtime reports it, and the release thread ends the
// run when its wait for graphics times out (shortened by the test host). The time-out ends the
// process at once, so the wait must outlast the runtime's start-up to the renderer's report:
// 300 ms did not on a loaded two-core machine.
TEST_F(TestHostTest, GraphicsThatNeverComeUpEndTheRunWithStatus8) {
    write_edition_dump(app / "roms" / "dump.z64");
    constexpr int graphics_wait_ms = 5000;
    auto start = std::chrono::steady_clock::now();
    ChildOutcome outcome = run(std::vector<std::string>{"--test-renderer-never-valid", "--test-graphics-timeout-ms",
                                                        std::to_string(graphics_wait_ms)} +
                               short_run);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 8) << outcome.err;
    EXPECT_GE(elapsed, std::chrono::milliseconds(graphics_wait_ms));
    const std::string startup_error =
        "An error has been encountered on startup: Unable to find compatible graphics device.\nPlease make sure "
        "your GPU drivers and your OS are up to date.\n";
    EXPECT_NE(outcome.err.find(startup_error), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("[host] graphics initialization timed out\n")) << outcome.err;
    EXPECT_EQ(outcome.err.find("[host] releasing recompiled game entrypoint"), std::string::npos);
    EXPECT_EQ(outcome.err.find("stop_external_music_worker"), std::string::npos);
}

// The data root is the checkout the executable was built in, when it is close enough above.
TEST_F(ProgramTest, AnExecutableInsideACheckoutUsesTheCheckoutAsDataRoot) {
    fs::path checkout = temporary.path() / "checkout";
    fs::create_directories(checkout / "source" / "host");
    fs::create_directories(checkout / "config");
    std::ofstream(checkout / "CMakeLists.txt") << "project(x)\n";
    install(test_host_path, checkout / "build" / "bin" / "Release");
    write_edition_dump(checkout / "roms" / "dump.z64");

    ChildOutcome outcome = run(short_run);
    EXPECT_EQ(outcome.exit_status, 0);
    Lines lines = host_lines(outcome.err);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], paths_line(checkout));
    EXPECT_EQ(lines[1], capture_line(checkout / "build" / "bin" / "Release"));
    EXPECT_EQ(lines[2], music_trace_line(checkout));
    EXPECT_EQ(lines[3], "[rom] " + (checkout / "roms" / "dump.z64").string() + ": good");
    EXPECT_TRUE(fs::exists(checkout / "runtime" / stored_name));
}

TEST_F(ProgramTest, ACheckoutTooFarAboveOrIncompleteIsNotTheDataRoot) {
    fs::path checkout = temporary.path() / "checkout";
    fs::create_directories(checkout / "source" / "host");
    fs::create_directories(checkout / "config");
    std::ofstream(checkout / "CMakeLists.txt") << "project(x)\n";
    fs::path deep = checkout / "1" / "2" / "3" / "4" / "5" / "6" / "7" / "8";
    install(test_host_path, deep);
    ChildOutcome outcome = run({"--help"});
    EXPECT_EQ(host_lines(outcome.err), Lines{paths_line(deep)});

    fs::path almost = temporary.path() / "almost";
    fs::create_directories(almost / "source");
    fs::create_directories(almost / "config");
    std::ofstream(almost / "CMakeLists.txt") << "project(x)\n";
    install(test_host_path, almost / "build");
    outcome = run({"--help"});
    EXPECT_EQ(host_lines(outcome.err), Lines{paths_line(almost / "build")});
}

// The product knows no edition unless its build settings give the digests.
TEST_F(ProgramTest, TheProductWithoutAConfiguredDigestRefusesEveryDump) {
    if (KORVEL_PRODUCT_EDITION_CONFIGURED) {
        GTEST_SKIP() << "this build configures the supported edition's digests";
    }
    fs::path app = temporary.path() / "app";
    install(product_path, app);
    write_edition_dump(app / "roms" / "dump.z64");

    ChildOutcome headless = run({"--headless"});
    EXPECT_EQ(headless.exit_status, 5);
    EXPECT_EQ(host_lines(headless.err),
              (Lines{paths_line(app), capture_line(app), music_trace_line(app),
                     "[rom] the supported edition's cartridge digest is not configured in this build; every dump is "
                     "refused (see START_HERE.txt)",
                     "ROM validation failed (digest-not-configured): "}));
    EXPECT_FALSE(fs::exists(app / "runtime" / stored_name));

    ChildOutcome windowed = run({});
    EXPECT_EQ(windowed.exit_status, 5);
    EXPECT_NE(windowed.err.find(std::string(box_title) + ": This build"), std::string::npos) << windowed.err;
    EXPECT_NE(windowed.err.find("KORVEL_CARTRIDGE_XXH3"), std::string::npos);

    // A file's own problem is named first: the unset digest is not the news for a typo.
    fs::path typo = temporary.path() / "dump.z46";
    ChildOutcome mistyped = run({"--headless", "--rom", typo.string()});
    EXPECT_EQ(mistyped.exit_status, 5);
    EXPECT_EQ(host_lines(mistyped.err), (Lines{paths_line(app), capture_line(app), music_trace_line(app),
                                               "[rom] " + typo.string() + ": no such file",
                                               "ROM validation failed (not-a-rom): " + typo.string()}));
}

}  // namespace

}  // namespace program_test
