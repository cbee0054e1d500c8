// The music hooks and their trace: what the game's requests hand to the external music, what
// reaches the game, the trace file's lines byte for byte, the game's file names read from its
// track table, and the start-up's failures.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "host/external_music_mixer.h"
#include "host/game_entry.h"
#include "host/music_trace.h"
#include "host/music_tracks.h"
#include "recomp/calls.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/temporary_folder.h"

namespace music_trace_test {

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Entries are 12 bytes apart and begin with track 1; the first word of each holds the address of
// the track's path text. Track 5's entry is therefore at 0x8009B9F0 + 48 = 0x8009BA20.
constexpr uint32_t track_table = 0x8009B9F0;
constexpr uint32_t music_master_volume = 0x8016B80E;  // the music player's, a halfword
// Console memory where the tests put the path texts, 0x40 bytes to a track: track 25's text is at
// 0x80100640.
constexpr uint32_t texts = 0x80100000;
constexpr const char* header = "elapsed_ms\ttrack_id\tfade_ms\tformat\tgain\tguest_path\toutput\r\n";

// Binary mode keeps each CR LF as written, so comparisons see the exact bytes. A file that cannot
// be opened reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The file's lines after the header, each without its elapsed time, which must be a decimal
// number, and with its line end checked.
Lines request_lines(const std::string& content) {
    Lines lines;
    std::istringstream stream(content);
    std::string line;
    std::getline(stream, line);  // the header
    // getline splits at the line feed alone, so the carriage return is still at the end of the
    // line and can be checked.
    while (std::getline(stream, line)) {
        EXPECT_TRUE(line.ends_with("\r")) << line;
        line.pop_back();
        size_t tab = line.find('\t');
        std::string elapsed = line.substr(0, tab);
        EXPECT_TRUE(!elapsed.empty() && std::all_of(elapsed.begin(), elapsed.end(), ::isdigit)) << line;
        // Ten minutes in milliseconds: a time counted from a distant origin, such as a clock's
        // epoch, would fail here.
        EXPECT_LT(std::stoll(elapsed), 600000) << line;
        // The tab stays at the front, which is why the expected lines in the tests begin with one.
        lines.push_back(line.substr(tab));
    }
    return lines;
}

// The defaulted comparison compares the gain exactly, so an expected gain must be the same float
// as the one forwarded.
struct Forwarded {
    uint32_t track;
    int32_t fade_ms;
    float gain;
    bool operator==(const Forwarded&) const = default;
};

// Puts a track table with a few paths into console memory and gives the trace callbacks that
// record what reaches them. A test sets `taken` and `source` to choose the external music's
// answer, then reads `forwarded`, `volumes` and the log file.
class MusicTraceTest : public test_support::ConsoleTest {
protected:
    // The four paths are written differently on purpose: a bare name, a "rom:music/" prefix, a
    // backslash and a forward slash. The trace must show all of them as music\name.
    void SetUp() override {
        ConsoleTest::SetUp();
        set_game_path(1, "bgm01.bin");
        set_game_path(5, "rom:music/five.bin");
        set_game_path(7, "music\\seven.bin");
        set_game_path(25, "music/arena.ari");
    }

    // Copies the text with its terminator, then points the track's table entry at it. The track
    // counts from 1, and a path must fit in 0x40 bytes with its terminator or it runs into the
    // next track's text.
    void set_game_path(uint32_t track, const std::string& path) {
        uint32_t address = texts + 0x40 * track;
        recomp::copy_to_console(rdram, address, path.c_str(), static_cast<uint32_t>(path.size() + 1));
        recomp::store_u32(rdram, track_table + 12 * (track - 1), address);
    }

    // A request as the game makes it; a0 as the game's code then sees it.
    uint32_t request(uint32_t track, uint32_t fade_ms) {
        recomp::set_argument(&ctx, 0, track);
        recomp::set_argument(&ctx, 1, fade_ms);
        trace.on_play_music(rdram, &ctx);
        return recomp::argument(rdram, &ctx, 0);
    }

    test_support::TemporaryFolder folder;
    // The folder is not created here, so opening the trace has to create it along with logs. These
    // paths are built from the members above them and depend on the order of declaration.
    fs::path runtime = folder.path() / "runtime";
    fs::path log_path = runtime / "logs" / "music-events.log";
    bool taken = false;
    // Names the output of a request that was taken: 1 is traced as DREAMCAST and 2 as PLAYSTATION.
    int32_t source = 1;
    std::vector<Forwarded> forwarded;
    std::vector<int32_t> volumes;
    // The first callback's result is the decision on the request: true keeps it from the game.
    host::MusicTrace trace{{[this](uint32_t track, int32_t fade, float gain) {
                                forwarded.push_back({track, fade, gain});
                                return taken;
                            },
                            [this](int32_t level) {
                                volumes.push_back(level);
                            },
                            [this] {
                                return source;
                            }}};
};

TEST_F(MusicTraceTest, OpeningCreatesTheLogsFolderAndStartsTheFileAfreshWithItsHeader) {
    testing::internal::CaptureStderr();
    trace.open(runtime);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[music-trace] recording " + log_path.string() + "\n");
    EXPECT_EQ(read_file(log_path), header);

    // Adds a line that the second opening must drop; otherwise the last comparison would find more
    // than the header.
    request(5, 500);
    testing::internal::CaptureStderr();
    trace.open(runtime);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(log_path), header);
}

// One trace serves all the cases, so the file must hold their lines in the order of the requests.
TEST_F(MusicTraceTest, EachRequestIsForwardedWithItsGainAndTracedWithTheDecision) {
    trace.open(runtime);
    struct Case {
        uint32_t a0;
        uint32_t a1;
        bool taken;
        int32_t source;
        Forwarded forwarded;
        uint32_t a0_after;
        std::string line;
    };
    // The track is the low halfword of a0: 0x10001 is track 1, yet a0 itself stays 0x10001 when
    // the game keeps the request. The fade is signed, so 0xFFFFFFFF is traced as -1. Track 40 is
    // outside the table: it is forwarded with gain 1 but traced with gain 0, and its output reads
    // N64 even when it was taken.
    const Case cases[] = {
        {5, 500, false, 1, {5, 500, 1.0f}, 5, "\t5\t500\tBIN\t1\tmusic\\five.bin\tN64"},
        {5, 500, true, 1, {5, 500, 1.0f}, 0, "\t5\t500\tBIN\t1\tmusic\\five.bin\tDREAMCAST"},
        {0x10001, 0xFFFFFFFF, false, 1, {1, -1, 0.97f}, 0x10001, "\t1\t-1\tBIN\t0.97\tmusic\\bgm01.bin\tN64"},
        {7, 0, false, 1, {7, 0, 1.05f}, 7, "\t7\t0\tBIN\t1.05\tmusic\\seven.bin\tN64"},
        {25, 1000, false, 1, {25, 1000, 0.9f}, 25, "\t25\t1000\tARI\t0.9\tmusic\\arena.ari\tN64"},
        {40, 500, false, 1, {40, 500, 1.0f}, 40, "\t40\t500\tINVALID\t0\t<out-of-range>\tN64"},
        {40, 500, true, 1, {40, 500, 1.0f}, 0, "\t40\t500\tINVALID\t0\t<out-of-range>\tN64"},
        {0, 200, false, 1, {0, 200, 1.0f}, 0, "\t0\t200\tSTOP\t0\t<silence>\tN64"},
        {0, 200, true, 1, {0, 200, 1.0f}, 0, "\t0\t200\tSTOP\t0\t<silence>\tDREAMCAST"},
        {5, 500, true, 2, {5, 500, 1.0f}, 0, "\t5\t500\tBIN\t1\tmusic\\five.bin\tPLAYSTATION"},
        {0, 200, true, 2, {0, 200, 1.0f}, 0, "\t0\t200\tSTOP\t0\t<silence>\tPLAYSTATION"},
        {7, 0, false, 2, {7, 0, 1.05f}, 7, "\t7\t0\tBIN\t1.05\tmusic\\seven.bin\tN64"},
    };
    Lines expected;
    for (const Case& c : cases) {
        taken = c.taken;
        source = c.source;
        // Cleared for each case, so the comparison below also proves that the request was
        // forwarded exactly once.
        forwarded.clear();
        EXPECT_EQ(request(c.a0, c.a1), c.a0_after) << c.line;
        EXPECT_EQ(forwarded, std::vector<Forwarded>{c.forwarded}) << c.line;
        expected.push_back(c.line);
    }
    // The trace is still open here, so its lines must already have reached the file without a
    // close.
    EXPECT_EQ(request_lines(read_file(log_path)), expected);
}

TEST_F(MusicTraceTest, TheVolumeSettingIsForwardedAsTheGameGivesIt) {
    // The last value has all bits set and must arrive as -1, neither clamped nor dropped.
    for (uint32_t setting : {7u, 0u, 0xFFFFFFFFu}) {
        recomp::set_argument(&ctx, 0, setting);
        trace.on_volume_setting(rdram, &ctx);
    }
    EXPECT_EQ(volumes, (std::vector<int32_t>{7, 0, -1}));
}

TEST_F(MusicTraceTest, WithoutItsFileTheTraceReportsOnceAndTheRequestsStillReachTheGameAndTheExternalMusic) {
    // A regular file stands where the runtime folder should be, so no logs folder can be created
    // beneath it.
    std::ofstream(folder.path() / "file") << "not a folder";
    testing::internal::CaptureStderr();
    trace.open(folder.path() / "file");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[music-trace] could not create log directory: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

    fs::create_directories(log_path);  // a folder where the file should be
    testing::internal::CaptureStderr();
    trace.open(runtime);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[music-trace] could not open " + log_path.string() + "\n");

    taken = true;
    testing::internal::CaptureStderr();
    // The decision works without a log: a taken request still clears a0, and the next one, not
    // taken, leaves it at 9.
    EXPECT_EQ(request(5, 500), 0u);
    taken = false;
    EXPECT_EQ(request(9, 500), 9u);
    // The failure was reported at the opening; the requests after it must add nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(forwarded.size(), 2u);
}

TEST_F(MusicTraceTest, TheGuestPathIsTheGameFilesNameReadOnlyWithinTheGamesMemory) {
    struct Case {
        uint32_t address;  // 0: the text's own
        std::string text;
        std::string guest_path;
    };
    // The name after the last separator is kept and put behind "music\". The longest text accepted
    // is 127 characters, so 128 is already unreadable.
    const Case cases[] = {
        {0, "rom:music/five.bin", "music\\five.bin"},
        {0, "bgm01.bin", "music\\bgm01.bin"},
        {0, "music/", "<unreadable>"},  // no name
        {0, std::string(127, 'a'), "music\\" + std::string(127, 'a')},
        {0, std::string(128, 'a'), "<unreadable>"},  // longer than any of the game's paths
        {0x807FFFFC, "abcd", "<unreadable>"},        // unterminated at the end of memory
        {0x00000010, "", "<unreadable>"},
        {0x80800000, "", "<unreadable>"},
    };
    for (const Case& c : cases) {
        uint32_t address = c.address != 0 ? c.address : texts + 0x1000;
        // These two addresses stand for pointers outside the game's memory; the text is not
        // written there, only the table entry is set.
        if (c.address != 0x00000010 && c.address != 0x80800000) {
            recomp::copy_to_console(rdram, address, c.text.data(), static_cast<uint32_t>(c.text.size()));
            // The text at 0x807FFFFC gets no terminator: its four characters fill memory up to
            // 0x80800000, where the reader has to stop.
            if (c.address == 0) {
                recomp::store_u8(rdram, address + static_cast<uint32_t>(c.text.size()), 0);
            }
        }
        // Index 3 is track 4, the one read on the next line.
        recomp::store_u32(rdram, track_table + 12 * 3, address);
        EXPECT_EQ(host::music_guest_path(rdram, 4), c.guest_path) << c.text;
    }
    // The tracks run from 1 to 39, so 0 and 40 lie just outside the table at either end.
    EXPECT_EQ(host::music_guest_path(rdram, 0), "<unreadable>");
    EXPECT_EQ(host::music_guest_path(rdram, 40), "<unreadable>");
}

TEST(MusicTracks, TheTableGivesEachTrackItsFormatAndGain) {
    struct Case {
        uint32_t track;
        std::string format;
        float gain;
    };
    // The cases include both sides of each change of format among the last tracks: 24 and 25, 37
    // and 38, 38 and 39.
    for (Case c : {Case{1, "BIN", 0.97f}, Case{12, "BIN", 0.65f}, Case{13, "BIN", 0.88f}, Case{24, "BIN", 1.0f},
                   Case{25, "ARI", 0.9f}, Case{36, "ARI", 0.82f}, Case{37, "ARI", 0.95f}, Case{38, "BIN", 0.92f},
                   Case{39, "ARI", 0.95f}}) {
        const host::MusicTrackRow* row = host::music_track_row(c.track);
        // Ends the test on a missing row, before the row is read.
        ASSERT_NE(row, nullptr) << c.track;
        EXPECT_EQ(row->format, c.format) << c.track;
        EXPECT_EQ(row->gain, c.gain) << c.track;
    }
    EXPECT_EQ(host::music_track_row(0), nullptr);
    EXPECT_EQ(host::music_track_row(40), nullptr);
}

// The program's own hooks, installed as the host installs them, reached from the game's music
// request and music-volume setter: the request worker is not built yet and takes nothing; the
// volume setting reaches the external music mixer (6 of 10 with the mixer's headroom of 0.75
// plays a cue of 1000 at 450).
TEST_F(MusicTraceTest, TheInstalledHooksTraceTheGamesRequestsAndReachTheExternalMusic) {
    // The hooks and the trace are installed for the whole process, so this runs in a child and the
    // other tests do not see them.
    auto outcome = test_support::run_in_child([&] {
        host::install_game_hooks();
        host::init_music_trace(runtime);
        // A marker value: if the halfword still holds it at the end, the game's own volume setter
        // did not run.
        recomp::store_u16(rdram, music_master_volume, 0x5A5A);  // no setting gives this
        call(func_800038A8, {5, 500});
        call(func_800040AC, {6});
        host::external_music_mixer().install({100, {1000, 1000}}, 5, 1, 1.0f, 1.0f, 0);
        // One stereo frame, left and right; the check uses the left sample.
        std::array<int16_t, 2> frame{};
        host::external_music_mix(frame.data(), 1, 100);
        // The trace goes out on standard output ahead of the "requested" line, and the parent cuts
        // the text at that word.
        std::fputs(read_file(log_path).c_str(), stdout);
        std::printf("requested %u, volume set %d, music %d\n", recomp::load_u16(rdram, 0x8014214C),
                    recomp::load_u16(rdram, music_master_volume) != 0x5A5A, frame[0]);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "[music-trace] recording " + log_path.string() + "\n");
    EXPECT_EQ(request_lines(outcome.out.substr(0, outcome.out.find("requested"))),
              Lines{"\t5\t500\tBIN\t1\tmusic\\five.bin\tN64"});
    // The 5 is read from the game's memory: nothing took the request, so the game's own code went
    // on with it.
    EXPECT_TRUE(outcome.out.ends_with("requested 5, volume set 1, music 450\n")) << outcome.out;
}

}  // namespace

}  // namespace music_trace_test
