// Runs that go wrong as a user meets them, each the test host run headless in a child: a mod
// whose cartridge patch was made for another image, a mods folder of hostile mods, and a
// cartridge of random code whose digests are right.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "host/release_thread.h"
#include "support/bps_patch_builder.h"
#include "support/child_process.h"
#include "support/hostile_mods.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"
#include "synthetic_edition.h"
#include "test_paths.h"

namespace failed_runs_test {

namespace {

namespace fs = std::filesystem;
namespace bps = test_support::bps;
using test_support::ChildOutcome;
using test_support::lines_of;
using Lines = std::vector<std::string>;

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::size_t count_of(const Lines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The test host installed in <temporary>/app, with the synthetic edition's dump in its "roms".
class FailedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app / "roms");
        fs::copy_file(KORVEL_TEST_HOST_PATH, exe);
        test_support::write_cartridge(app / "roms" / "dump.z64", test_support::synthetic_edition_image(),
                                      test_support::CartridgeByteOrder::z64);
    }

    ChildOutcome run(const std::vector<std::string>& arguments) const {
        return test_support::run_executable(exe, arguments, 120);
    }

    test_support::TemporaryFolder temporary;
    fs::path app = temporary.path() / "app";
    fs::path exe = app / "KorvelDunmereRecompiled";
};

// A mod folder holding its manifest and a cartridge patch.
void write_patch_mod(const fs::path& folder, const std::vector<uint8_t>& patch) {
    fs::create_directories(folder);
    std::ofstream(folder / "mod.json") << R"({"game_id": "korvel", "id": "red-floor", "display_name": "Red floor", )"
                                       << R"("version": "1.2.0", "authors": ["Someone"], )"
                                       << R"("minimum_recomp_version": "0.1.0"})";
    write_bytes(folder / "patch.bps", patch);
}

// A patch that rewrites the last four bytes of `source`.
std::vector<uint8_t> patch_for(const std::vector<uint8_t>& source) {
    bps::PatchBuilder builder(source);
    builder.source_read(source.size() - 4).target_read({0xC0, 0x10, 0x10, 0xFF});
    return builder.finish();
}

// A patch that fits the cartridge is applied and the game starts, and one line names what the
// mod applied. A patch made for another image of the same size stops the game's start with one
// message naming the mod and why; the timed run then ends with status 9 and a line saying the
// game never started, not with the run's report.
TEST_F(FailedRunTest, AModsPatchIsAppliedOrItsRefusalSaysWhyAndTheRunFails) {
    const std::vector<uint8_t>& image = test_support::synthetic_edition_image();
    write_patch_mod(app / "runtime" / "mods" / "red-floor", patch_for(image));
    ChildOutcome fits = run({"--headless", "--seconds", "2"});
    EXPECT_EQ(fits.exit_status, 0) << fits.err;
    EXPECT_EQ(count_of(lines_of(fits.out), "[mods] loaded red-floor 1.2.0: cartridge patch patch.bps"), 1u) << fits.out;
    EXPECT_NE(fits.err.find("[host] validation run complete; "), std::string::npos) << fits.err;

    write_patch_mod(app / "runtime" / "mods" / "red-floor", patch_for(std::vector<uint8_t>(image.size(), 0)));
    ChildOutcome refused = run({"--headless", "--seconds", "2"});
    EXPECT_EQ(refused.exit_status, 9) << refused.err;
    const Lines err = lines_of(refused.err);
    // The message as the runtime shows it (once plain, once through the host's error callback).
    const std::string why = "Red floor: Invalid ROM patch (made for another image: its source checksum differs)";
    EXPECT_EQ(count_of(err, why), 2u) << refused.err;
    EXPECT_EQ(count_of(err, "[runtime-error] Error loading mods:"), 1u) << refused.err;
    EXPECT_EQ(refused.err.find("[host] validation run complete"), std::string::npos) << refused.err;
    const std::string not_started(host::game_not_started_line);
    EXPECT_EQ(count_of(err, not_started.substr(0, not_started.size() - 1)), 1u) << refused.err;
    EXPECT_EQ(refused.out.find("[mods] loaded"), std::string::npos) << refused.out;
}

// A mods folder of hostile mods (members that claim hundreds of MiB or several GiB, in archives
// of both compressions and in folders; ids and a library name that are not plain names; an empty
// archive): each refused mod is named with its reason, the game starts and runs, and the run
// stays small. A child's peak resident size counts the pages of the process it was forked from,
// so the run is made from a new process of this binary, small whatever tests ran before in it.
TEST_F(FailedRunTest, AModsFolderOfHostileModsIsScannedByNameAndTheGameRunsInLittleMemory) {
    ChildOutcome checked = test_support::run_in_new_process(
        [this] {
            const std::vector<test_support::HostileMod> hostile =
                test_support::write_hostile_mods(app / "runtime" / "mods");
            ChildOutcome outcome = run({"--headless", "--seconds", "2"});
            EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
            EXPECT_NE(outcome.err.find("[host] validation run complete; "), std::string::npos) << outcome.err;
            const std::string printed = outcome.out + outcome.err;
            for (const test_support::HostileMod& mod : hostile) {
                if (!mod.refusal.empty()) {
                    EXPECT_NE(printed.find(mod.refusal), std::string::npos)
                        << mod.name << " not refused by: " << mod.refusal;
                }
            }
            rusage children{};
            getrusage(RUSAGE_CHILDREN, &children);
            constexpr long most_resident_kib = 200 * 1024;
            EXPECT_LT(children.ru_maxrss, most_resident_kib) << "KiB resident at most";
            if (::testing::Test::HasFailure()) {
                std::fflush(nullptr);
                _exit(1);
            }
        },
        180);
    EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
}

// The seed of a random image whose boot stores through a pointer read from its random data.
constexpr uint32_t random_code_seed = 1;

// An 8 MiB dump of random words after the byte-order mark.
std::vector<uint8_t> random_code_image(uint32_t seed) {
    std::vector<uint8_t> image(8 << 20);
    std::mt19937 random(seed);
    for (uint8_t& byte : image) {
        byte = static_cast<uint8_t>(random());
    }
    const uint8_t mark[] = {0x80, 0x37, 0x12, 0x40};
    std::copy(std::begin(mark), std::end(mark), image.begin());
    return image;
}

// A cartridge whose digests are right but whose code and data are random: the game's own boot
// routine reads them as its own and reaches outside console memory. The crash names the game
// routine that was running, the console address it reached and the report it wrote.
TEST_F(FailedRunTest, ACartridgeOfRandomCodeCrashesNamingTheGameRoutineTheAddressAndTheReport) {
    const rlimit no_core_files{0, 0};
    setrlimit(RLIMIT_CORE, &no_core_files);  // the child inherits it
    const fs::path dump = temporary.path() / "random.z64";
    write_bytes(dump, random_code_image(random_code_seed));
    ChildOutcome outcome =
        run({"--test-edition-of", dump.string(), "--headless", "--rom", dump.string(), "--seconds", "30"});
    EXPECT_EQ(outcome.signal, SIGSEGV) << outcome.err;
    Lines crash;
    for (const std::string& line : lines_of(outcome.err)) {
        if (line.starts_with("[crash] game routine=") || line.starts_with("[crash] console address=") ||
            line.starts_with("[crash] report=")) {
            crash.push_back(line);
        }
    }
    ASSERT_EQ(crash.size(), 3u) << outcome.err;
    EXPECT_TRUE(std::regex_match(crash[0], std::regex("\\[crash\\] game routine=func_800[0-9A-F]{5}"))) << crash[0];
    EXPECT_TRUE(std::regex_match(crash[1], std::regex("\\[crash\\] console address=0x[0-9A-F]{8}"))) << crash[1];
    const fs::path report = crash[2].substr(std::string("[crash] report=").size());
    EXPECT_EQ(report.parent_path(), app / "runtime" / "crashes");
    EXPECT_TRUE(fs::is_regular_file(report)) << report;
}

}  // namespace

}  // namespace failed_runs_test
