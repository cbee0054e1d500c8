// The cinematics' player: the soundtrack's WAV file, the skip inputs, the frame pacing, FFmpeg's
// argument vector, the cinematic trace and where FFmpeg is found; and whole movies played from a
// synthetic PlayStation image through a fake decoder (a shell script that writes frames of
// zeros, and can wait, exit early, write a partial frame or hang). Movies run in child processes:
// the disc status, the player and the audio output are process-wide.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "enhancement_disc_images.h"
#include "enhancement_media.h"
#include "host/audio_output.h"
#include "host/enhancement_discs.h"
#include "host/external_music_mixer.h"
#include "host/input.h"
#include "host/main_window.h"
#include "host/release_thread.h"
#include "host/runtime_events.h"
#include "host/screenshots.h"
#include "host/toast.h"
#include "movie_overlay.h"
#include "movie_player.h"
#include "support/child_process.h"
#include "support/fake_input_devices.h"
#include "support/temporary_folder.h"

namespace movie_player_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ChildOutcome;
using test_support::run_in_child;

// Copies the stream's buffer in one insertion, with no line handling, so the text compares byte
// for byte. A file that cannot be opened gives an empty string, just as an empty file does.
std::string file_text(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// The top byte is widened to uint32_t before its shift: as an int, 0x80 << 24 would run into the
// sign bit. Nothing checks the range, so the caller must know that four bytes follow `at`.
uint32_t le32_at(const std::vector<uint8_t>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t{bytes[at + 3]} << 24);
}

// Returns the bits unsigned; callers that read samples cast the result to int16_t, so the bytes FE
// FF come out as 0xFFFE and then as -2. Two bytes must exist from `at` on.
uint16_t le16_at(const std::vector<uint8_t>& bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// ---- The soundtrack's WAV file

TEST(MovieWav, TheHeaderDescribes16BitStereoPcmAtTheBuffersRate) {
    // movie_build_wav takes no volume argument but uses the one last set, so it is fixed at 100
    // here, where samples pass unchanged.
    host::set_cinematic_volume(100);
    const host::DecodedAudio audio{18900, {1, -2, 3, -4, 5, -6}};
    const std::vector<uint8_t> wav = host::movie_build_wav(audio);
    // A header of 44 bytes, then six samples of two bytes each. The assertion is fatal because the
    // reads below index the vector without a range check.
    ASSERT_EQ(wav.size(), 44u + 12u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out the eight bytes of its own tag and size field: 56 - 8 = 48, the 12
    // data bytes and the other 36 of the header.
    EXPECT_EQ(le32_at(wav, 4), 12u + 36u);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32_at(wav, 16), 16u);
    EXPECT_EQ(le16_at(wav, 20), 1u);          // PCM
    EXPECT_EQ(le16_at(wav, 22), 2u);          // channels
    EXPECT_EQ(le32_at(wav, 24), 18900u);      // rate
    EXPECT_EQ(le32_at(wav, 28), 18900u * 4);  // bytes a second
    EXPECT_EQ(le16_at(wav, 32), 4u);          // block
    EXPECT_EQ(le16_at(wav, 34), 16u);         // bits
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(le32_at(wav, 40), 12u);
    // The samples start at offset 44, so 46 is the second one. A negative value there shows both
    // the byte order and that the sign survives.
    EXPECT_EQ(static_cast<int16_t>(le16_at(wav, 46)), -2);
}

// Each sample becomes sample x volume / 100, with the fraction dropped. At 33, -32768 gives
// -10813.44 and is written as -10813, and -99 gives -32.67 and is written as -32; rounding down
// would give -10814 and -33. Volumes outside 0 to 100 act as the nearer end of the range.
TEST(MovieWav, SamplesAreScaledByTheClampedVolumeTruncatingTowardsZero) {
    struct Case {
        int32_t volume;
        std::vector<int16_t> expected;
    };
    const std::vector<int16_t> samples = {32767, -32768, 1000, -1000, 99, -99, 1};
    const Case cases[] = {
        {100, {32767, -32768, 1000, -1000, 99, -99, 1}},
        {150, {32767, -32768, 1000, -1000, 99, -99, 1}},  // acts as 100
        {50, {16383, -16384, 500, -500, 49, -49, 0}},
        {33, {10813, -10813, 330, -330, 32, -32, 0}},
        {0, {0, 0, 0, 0, 0, 0, 0}},  // silence of the full length
        {-20, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Has to come before the build, which scales the samples as it writes them.
        host::set_cinematic_volume(c.volume);
        const std::vector<uint8_t> wav = host::movie_build_wav({44100, samples});
        ASSERT_EQ(wav.size(), 44 + samples.size() * 2) << c.volume;
        std::vector<int16_t> written;
        // Starts behind the 44-byte header and steps over whole samples; the size check above
        // keeps le16_at inside the vector.
        for (std::size_t at = 44; at < wav.size(); at += 2) {
            written.push_back(static_cast<int16_t>(le16_at(wav, at)));
        }
        EXPECT_EQ(written, c.expected) << "volume " << c.volume;
    }
    // The setting outlives the test, and the last case would otherwise leave it at -20, which is
    // silence for whatever builds a WAV later in this process.
    host::set_cinematic_volume(50);
}

TEST(MovieWav, AppendLe32WritesTheLowByteFirst) {
    // The byte already present must survive at the front: the function appends to the buffer and
    // does not overwrite it.
    std::vector<uint8_t> bytes = {0xAA};
    host::append_le32(bytes, 0x12345678);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xAA, 0x78, 0x56, 0x34, 0x12}));
}

// ---- Inputs, pacing, FFmpeg's command line

TEST(MovieInputs, TheSkipMaskHasABitForEachSkipInput) {
    // The keys held, the buttons of pad 0 (no value means that no pad is connected) and the mask
    // expected from them.
    struct Case {
        std::set<int> keys;
        std::optional<uint16_t> pad_buttons;
        uint32_t expected;
    };
    namespace button = platform::pad_button;
    // The bits add up: Enter 1, Space 2, A 4, B 8 and Start 16 held together make 31. Escape (27)
    // has no bit here although it ends a movie too; that route is covered by the Escape playback
    // test.
    const Case cases[] = {
        {{}, std::nullopt, 0},
        {{13}, std::nullopt, 1},  // Enter
        {{32}, std::nullopt, 2},  // Space
        {{}, button::a, 4},
        {{}, button::b, 8},
        {{}, button::start, 16},
        {{13, 32}, uint16_t(button::a | button::b | button::start), 31},
        {{27, 'A'}, uint16_t(button::x | button::y | button::back), 0},  // none of them skips
    };
    for (const Case& c : cases) {
        // New devices for every case, so that no key or pad is carried over from the one before.
        test_support::FakeInputDevices devices;
        devices.held_keys = c.keys;
        if (c.pad_buttons) {
            devices.pads[0] = platform::PadState{.buttons = *c.pad_buttons};
        }
        EXPECT_EQ(host::movie_skip_input_mask(&devices), c.expected) << c.expected;
    }
    // Only pad 0 counts, and no devices means no input.
    test_support::FakeInputDevices other_pad;
    other_pad.pads[1] = platform::PadState{.buttons = button::a};
    EXPECT_EQ(host::movie_skip_input_mask(&other_pad), 0u);
    EXPECT_EQ(host::movie_skip_input_mask(nullptr), 0u);
}

// The offset is frame x 1,000,000 / 15 microseconds, cut to a whole number: frame 1 gives 66,666
// and frame 16 gives 1,066,666. It is worked out from the first frame each time, so the cut does
// not add up; fifteen steps of 66,666 would reach 999,990 at frame 15 where exactly one second is
// expected.
TEST(MoviePacing, FrameNIsDueNFifteenthsOfASecondAfterTheFirstInWholeMicroseconds) {
    const platform::TimePoint first{std::chrono::seconds(1000)};
    const std::pair<uint64_t, std::chrono::nanoseconds> cases[] = {
        {0, 0ns}, {1, 66'666'000ns}, {2, 133'333'000ns}, {15, 1'000'000'000ns}, {16, 1'066'666'000ns}, {30, 2s},
    };
    for (const auto& [frame, offset] : cases) {
        EXPECT_EQ(host::movie_frame_deadline(first, frame) - first, offset) << "frame " << frame;
    }
}

// The program's path is the first element and stays whole although it holds a space, as the vector
// is not a shell command line. The movie goes in on standard input and raw frames come out on
// standard output; "-an" drops the sound, which the player decodes by itself.
TEST(MovieDecoder, FFmpegReadsRawPlayStationVideoAndWritesBgraFrames) {
    EXPECT_EQ(
        host::movie_decoder_arguments("/opt/my tools/ffmpeg"),
        (std::vector<std::string>{"/opt/my tools/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "psxstr", "-i",
                                  "pipe:0", "-map", "0:v:0", "-an", "-f", "rawvideo", "-pix_fmt", "bgra", "pipe:1"}));
}

// ---- Start-up: the trace and FFmpeg

// Sets or removes an environment variable for the scope.
class ScopedVariable {
public:
    // A null `value` removes the variable, while "" sets it to an empty text; the search for
    // FFmpeg is tested with both. The old value is copied at once, because the pointer from getenv
    // may no longer hold after setenv or unsetenv.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old != nullptr) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Puts back the state found by the constructor, removing the variable if it was not set then.
    // Scopes on the same name must end in the reverse order of their start, as nested blocks do.
    ~ScopedVariable() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    // A copy would restore the variable when it is destroyed, while the first object's scope is
    // still running.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    // No value means the variable was not set at all, which differs from being set to an empty
    // text.
    std::optional<std::string> old_;
};

// Makes the parent folders too and replaces the content of a file already there. The file gets no
// execute permission, and the cases below still expect it to be found.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
}

// The candidates in their order: the option, KORVEL_FFMPEG, "ffmpeg" beside the executable,
// tools/ffmpeg in the runtime folder, then the folders of PATH. Each case removes one or more of
// the earlier ones and expects the next that is a regular file.
TEST(MovieInit, FFmpegIsTheFirstCandidateThatIsARegularFile) {
    test_support::TemporaryFolder folder;
    const fs::path exe = folder.path() / "exe";
    const fs::path runtime = folder.path() / "runtime";
    const fs::path option = folder.path() / "option" / "ffmpeg";
    const fs::path variable = folder.path() / "variable" / "ffmpeg";
    const fs::path beside = exe / "ffmpeg";
    const fs::path tools = runtime / "tools" / "ffmpeg";
    const fs::path on_path = folder.path() / "bin" / "ffmpeg";
    const fs::path missing = folder.path() / "missing";
    fs::create_directories(folder.path() / "a folder" / "ffmpeg");  // a folder, not a file

    // `present` lists the files that exist during the case; a null `variable` leaves KORVEL_FFMPEG
    // unset; an empty `expected` means that nothing is found.
    struct Case {
        std::vector<fs::path> present;
        fs::path option;
        const char* variable;
        fs::path expected;
    };
    // The cases keep bare pointers into this string, so it has to outlive the array.
    const std::string variable_text = variable.string();
    const Case cases[] = {
        {{option, variable, beside, tools, on_path}, option, variable_text.c_str(), option},
        {{variable, beside, tools, on_path}, missing, variable_text.c_str(), variable},  // option does not exist
        {{beside, tools, on_path}, {}, nullptr, beside},
        {{beside, tools, on_path}, {}, "", beside},  // set but empty: not a file
        {{tools, on_path}, folder.path() / "a folder" / "ffmpeg", nullptr, tools},
        {{on_path}, {}, variable_text.c_str(), on_path},  // the variable names nothing
        {{}, missing, nullptr, {}},
    };
    // The one useful folder comes last, after a folder that does not exist and an empty entry, so
    // neither may end the search.
    const std::string search = "/nonexistent/bin::" + (folder.path() / "bin").string();
    ScopedVariable path_variable("PATH", search.c_str());
    for (const Case& c : cases) {
        // Clears what the case before created. Removing a file that is not there is no error, so
        // the first pass needs no special treatment.
        for (const fs::path& file : {option, variable, beside, tools, on_path}) {
            fs::remove(file);
        }
        for (const fs::path& file : c.present) {
            touch(file);
        }
        // Lives for one pass of the loop, so the variable is back to its outer state before the
        // next case sets its own.
        ScopedVariable korvel_ffmpeg("KORVEL_FFMPEG", c.variable);
        testing::internal::CaptureStderr();
        host::movie_init_in(c.option, {exe, runtime});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(host::movie_ffmpeg_path(), c.expected) << c.expected;
        EXPECT_EQ(err, c.expected.empty() ? "[ps1-movie] FFmpeg decoder not found\n"
                                          : "[ps1-movie] FFmpeg decoder ready: " + c.expected.string() + "\n");
        // Without a decoder, availability must be false. The other cases say nothing about it, as
        // no PlayStation image is scanned in this test and availability needs that as well.
        if (c.expected.empty()) {
            EXPECT_FALSE(host::movie_is_available());
        }
    }
}

TEST(MovieTrace, StartUpEmptiesTheTraceAndEveryRecordIsALineOfItsOwn) {
    test_support::TemporaryFolder folder;
    const fs::path log = folder.path() / "runtime" / "logs" / "cinematic-events.log";
    fs::create_directories(log.parent_path());
    // Content that must be gone after the start: the trace is emptied, not continued.
    std::ofstream(log) << "an earlier run\n";

    // Keeps an FFmpeg installed on the machine from being found through PATH. What the start
    // prints about the decoder is captured and dropped here.
    ScopedVariable path_variable("PATH", "");
    testing::internal::CaptureStderr();
    host::movie_init_in({}, {folder.path(), folder.path() / "runtime"});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(file_text(log), "Korvel PlayStation cinematic trace\n");

    host::movie_trace_event("native-nonopening-index", 12, 3);
    // The mask is written in lower-case hexadecimal and the time in decimal: 0x1C becomes
    // "mask=0x1c" and 731 stays "elapsed_ms=731". The expression below has to match the whole
    // text, so an extra or missing line fails the test.
    host::movie_trace_skip("/MOVIES/ACTA1.STR", 0x1C, 731);
    const std::string text = file_text(log);
    EXPECT_TRUE(
        std::regex_match(text, std::regex("Korvel PlayStation cinematic trace\n"
                                          "[0-9]+ level=12 index=3 native-nonopening-index\n"
                                          "[0-9]+ movie=/MOVIES/ACTA1.STR skip-input mask=0x1c elapsed_ms=731\n")))
        << text;

    // A trace folder that cannot be made is skipped without a word.
    const fs::path blocked = folder.path() / "blocked";
    // A regular file stands where the runtime folder is expected, so the logs folder cannot be
    // created inside it.
    std::ofstream(blocked) << "a file where the folder would go\n";
    testing::internal::CaptureStderr();
    // Neither the start nor the later record may throw or print about the trace; the line on the
    // missing decoder is the whole output.
    host::movie_init_in({}, {folder.path(), blocked});
    host::movie_trace_event("request", 1, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ps1-movie] FFmpeg decoder not found\n");
}

// ---- Whole movies through a fake decoder

constexpr std::size_t frame_bytes = 307200;

// What the fake FFmpeg does. The tests fill it with designated initialisers, which have to follow
// the order of declaration, so moving a field can stop them from compiling.
struct FakeDecoder {
    uint32_t frames = 30;
    // When false, the script leaves its standard input unread, so the player has to cope with a
    // pipe whose reader exits early.
    bool reads_input = true;
    uint32_t partial_bytes = 0;      // of an unfinished frame after the whole ones
    bool waits_after_first = false;  // until the file "gate" appears in the record folder
    bool hangs = false;              // stays running after closing its output
};

// The script, recording its arguments (after the program name), its process id and the movie it was fed in `record`.
void write_fake_decoder(const fs::path& script, const fs::path& record, const FakeDecoder& decoder) {
    // Quoted for the shell, so spaces in the path are harmless; the path must not contain a single
    // quote itself.
    const std::string folder = "'" + record.string() + "'";
    std::ostringstream text;
    text << "#!/bin/sh\n"
         << "printf '%s\\n' \"$@\" > " << folder << "/arguments\n"
         << "echo $$ > " << folder << "/pid\n";
    // `cat` returns at the end of its input, so no frame is written before the player has closed
    // its side of the pipe.
    if (decoder.reads_input) {
        text << "cat > " << folder << "/input\n";
    }
    // The bytes still to be written: two whole frames and 1000 bytes more make 615,400. The
    // unfinished frame always comes last.
    uint64_t bytes = uint64_t{decoder.frames} * frame_bytes + decoder.partial_bytes;
    // The first frame goes out before the wait, so it is taken off the rest: of 30 frames,
    // 9,216,000 bytes, 8,908,800 follow the gate. The test for zero frames keeps the unsigned
    // subtraction from wrapping round.
    if (decoder.waits_after_first && decoder.frames > 0) {
        text << "head -c " << frame_bytes << " /dev/zero\n"
             << "while [ ! -e " << folder << "/gate ]; do sleep 0.01; done\n";
        bytes -= frame_bytes;
    }
    text << "head -c " << bytes << " /dev/zero\n";
    // Closing standard output lets the player see the end of the frames while the process lives
    // on. The second exec replaces the shell by `sleep`, so the process id recorded above is still
    // that of the process that hangs.
    if (decoder.hangs) {
        text << "exec >&-\nexec sleep 600\n";
    }
    fs::create_directories(script.parent_path());
    // The temporary stream is closed at the end of this statement, before the script can be
    // started; a file still open for writing may be refused by the system as a program.
    std::ofstream(script) << text.str();
    fs::permissions(script, fs::perms::owner_all);
}

// The disc with its movies, scanned, and the decoder found; in the child.
void prepare_movies(const fs::path& root, const fs::path& decoder) {
    // The image has to be on disk before the scan, and both the scan and the search for the
    // decoder have to be done before movie_play, which refuses a movie without them.
    test_support::disc::write_playstation_image(root / "ps.img");
    host::scan_enhancement_discs({}, {root / "ps.img"});
    // The root serves as the executable's folder and as the runtime folder, so the trace is
    // written to logs/cinematic-events.log under it. The decoder is passed as the option, the
    // first candidate of the search.
    host::movie_init_in(decoder, {root, root});
}

// Waits (at most a minute) until `condition` holds.
template <typename Condition>
bool wait_until(Condition condition) {
    // The condition is tested before the time, so one that already holds returns without a sleep.
    // On a timeout the result is false; callers that ignore it go on, and the wrong state then
    // shows in what the child prints. The condition may have effects of its own, as the one that
    // presses A has.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The cinematics' lines in a child's standard error, and the options overlay's.
std::string movie_lines(const std::string& err) {
    // Keeps the order of the lines and drops those of other parts of the program, so a test can
    // demand that two messages follow each other directly.
    std::string kept;
    for (const std::string& line : test_support::lines_of(err)) {
        if (line.starts_with("[ps1-movie]") || line.starts_with("[options]")) {
            kept += line + "\n";
        }
    }
    return kept;
}

// The vector checked in the MovieDecoder test without the program's path, one argument a line, as
// the script's printf records them.
const std::string decoder_arguments =
    "-hide_banner\n-loglevel\nerror\n-f\npsxstr\n-i\npipe:0\n-map\n0:v:0\n-an\n-f\nrawvideo\n-pix_fmt\nbgra\npipe:1\n";

// Every test has its own temporary folder, shared with its child process through the disk: the
// child's decoder writes its records there and the test reads them after the child has ended.
// `folder` must stay the first member, because the two paths below are built from it during
// construction.
class MoviePlayback : public ::testing::Test {
protected:
    test_support::TemporaryFolder folder;
    fs::path record = folder.path() / "record";
    fs::path decoder = folder.path() / "tools" / "ffmpeg";

    void SetUp() override {
        // The script redirects into this folder and does not create it.
        fs::create_directories(record);
    }

    // Lines from "playing" on: what the movie itself printed.
    static std::string from_playing(const std::string& lines) {
        // Cuts off what the disc scan and the search for the decoder printed. Without a "playing"
        // line the text is returned whole, so a failed comparison shows everything there was.
        const std::size_t at = lines.find("[ps1-movie] playing");
        return at == std::string::npos ? lines : lines.substr(at);
    }
};

TEST_F(MoviePlayback, AMoviePlaysAtFifteenFramesASecondWithTheGamesSoundSuspended) {
    // The gate holds the movie after its first frame, which gives the watcher a state that lasts
    // as long as it needs.
    write_fake_decoder(decoder, record, {.frames = 30, .waits_after_first = true});
    ChildOutcome outcome = run_in_child(
        [this] {
            prepare_movies(folder.path(), decoder);
            // movie_play returns when the movie is over, so the state during it has to be read
            // from a second thread.
            std::thread watcher([this] {
                // While the decoder holds back its second frame, the movie is playing.
                const bool playing = wait_until([] {
                    return host::movie_is_playing();
                });
                std::printf("playing %d, remaining %llu\n", playing,
                            static_cast<unsigned long long>(host::get_audio_frames_remaining()));
                // Lets the decoder write its other 29 frames. This happens even if the wait above
                // timed out, so the script does not loop on a gate that never opens.
                std::ofstream(record / "gate") << "go\n";
            });
            // Taken before the decoder is started, so the measured time includes the start and the
            // wait at the gate. It can exceed the pace of the frames but not fall below it, and
            // the check is a lower bound.
            const auto start = std::chrono::steady_clock::now();
            const bool shown = host::movie_play("/MOVIES/ACTA1.STR");
            const auto took = std::chrono::steady_clock::now() - start;
            // Joined before the next line is printed, which keeps the child's two lines in a fixed
            // order.
            watcher.join();
            // Frame 29 is due 29/15 s after the first.
            std::printf("shown %d, paced %d, playing %d, remaining %llu\n", shown, took >= 1'933'333us,
                        host::movie_is_playing(), static_cast<unsigned long long>(host::get_audio_frames_remaining()));
        },
        120);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "playing 1, remaining 1000000\nshown 1, paced 1, playing 0, remaining 0\n");
    EXPECT_EQ(from_playing(movie_lines(outcome.err)),
              "[ps1-movie] playing /MOVIES/ACTA1.STR\n"
              "[ps1-movie] first decoded frame ready\n"
              "[ps1-movie] completed after 30 frames\n");
    // The soundtrack of the image written here gives a warning, and the movie still runs to its
    // last frame without it.
    EXPECT_NE(outcome.err.find("[ps1-movie] audio decode warning: "), std::string::npos) << outcome.err;
    EXPECT_EQ(file_text(record / "arguments"), decoder_arguments);
    // The decoder was fed the movie's raw sectors.
    EXPECT_EQ(fs::file_size(record / "input") % 2352, 0u);
    // Zero is a multiple of the sector size as well, so the check above would pass if nothing had
    // been fed.
    EXPECT_GT(fs::file_size(record / "input"), 0u);
}

// Each of these decoders ends by itself, and the movie counts as completed, not failed. Whether it
// was shown depends on at least one whole frame: 307,199 bytes are one short of a frame and count
// as none. The 0 frames remaining show that the game's sound is no longer suspended.
TEST_F(MoviePlayback, TheEndsOfBadDecodersLeaveTheRunAliveWithTheSoundResumed) {
    struct Case {
        const char* name;
        FakeDecoder decoder;
        const char* ending;
        bool shown;
    };
    const Case cases[] = {
        {"exits at once without reading", {.frames = 0, .reads_input = false}, "completed after 0 frames", false},
        {"writes a partial last frame", {.frames = 2, .partial_bytes = 1000}, "completed after 2 frames", true},
        {"writes only a partial frame", {.frames = 0, .partial_bytes = 307199}, "completed after 0 frames", false},
    };
    for (const Case& c : cases) {
        // Replaces the script of the case before at the same path, so each child finds its own
        // decoder there.
        write_fake_decoder(decoder, record, c.decoder);
        ChildOutcome outcome = run_in_child(
            [this] {
                prepare_movies(folder.path(), decoder);
                const bool shown = host::movie_play("/MOVIES/ACTB2.STR");
                std::printf("shown %d, playing %d, remaining %llu\n", shown, host::movie_is_playing(),
                            static_cast<unsigned long long>(host::get_audio_frames_remaining()));
            },
            120);
        EXPECT_EQ(outcome.exit_status, 0) << c.name << "\n" << outcome.err;
        EXPECT_EQ(outcome.out, std::string("shown ") + (c.shown ? "1" : "0") + ", playing 0, remaining 0\n") << c.name;
        EXPECT_NE(outcome.err.find(std::string("[ps1-movie] ") + c.ending + "\n"), std::string::npos) << c.name << "\n"
                                                                                                      << outcome.err;
    }
}

TEST_F(MoviePlayback, ADecoderThatHangsAfterItsOutputEndedIsKilledAndReaped) {
    // The script would sleep for ten minutes after its three frames, so the player cannot simply
    // wait for it to exit.
    write_fake_decoder(decoder, record, {.frames = 3, .hangs = true});
    ChildOutcome outcome = run_in_child(
        [this] {
            prepare_movies(folder.path(), decoder);
            const bool shown = host::movie_play("/MOVIES/ACTA2.STR");
            // Stays 0 if the file cannot be read, and the test for a positive number then fails
            // the check. It also keeps kill from being called with 0, which stands for the
            // caller's whole process group.
            int pid = 0;
            std::ifstream(record / "pid") >> pid;
            // Gone, and not left behind as a zombie either: no such process any more.
            std::printf("shown %d, decoder gone %d\n", shown, pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH);
        },
        120);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "shown 1, decoder gone 1\n");
    EXPECT_NE(outcome.err.find("[ps1-movie] completed after 3 frames\n"), std::string::npos) << outcome.err;
}

TEST_F(MoviePlayback, ADecoderThatCannotStartIsReportedAndNothingElseChanges) {
    write_fake_decoder(decoder, record, {.frames = 1});
    ChildOutcome outcome = run_in_child([this] {
        prepare_movies(folder.path(), decoder);
        // movie_init_in has already stored the path, so the failure comes at the launch of the
        // process: error 2 is the system's "no such file".
        fs::remove(decoder);  // found at start-up, gone since
        const bool shown = host::movie_play("/MOVIES/ACTA3.STR");
        std::printf("shown %d, playing %d\n", shown, host::movie_is_playing());
        // A movie the disc does not hold is reported before any decoder starts.
        std::printf("missing %d\n", host::movie_play("/MOVIES/NOSUCH.STR"));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "shown 0, playing 0\nmissing 0\n");
    // The "playing" line belongs to a decoder that runs, so neither the failed launch nor the
    // missing movie may print it.
    EXPECT_EQ(from_playing(movie_lines(outcome.err)).find("[ps1-movie] playing"), std::string::npos);
    EXPECT_NE(outcome.err.find("[ps1-movie] decoder launch failed: could not start FFmpeg (error 2)\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(
        outcome.err.find("[ps1-movie] /MOVIES/NOSUCH.STR: PlayStation movie is missing from the validated disc\n"),
        std::string::npos)
        << outcome.err;
}

TEST_F(MoviePlayback, AnFFmpegPathWithSpacesAndQuotesStarts) {
    // A folder name with spaces, double quotes and an apostrophe. A path put together into a
    // command line would be split or misread; the recorded arguments show that none of it leaked
    // into them.
    const fs::path odd = folder.path() / "my tools" / "ff \"mpeg\" 'it's" / "ffmpeg";
    write_fake_decoder(odd, record, {.frames = 2});
    ChildOutcome outcome = run_in_child([this, odd] {
        prepare_movies(folder.path(), odd);
        std::printf("shown %d\n", host::movie_play("/MOVIES/ACTA4.STR"));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "shown 1\n");
    EXPECT_NE(outcome.err.find("[ps1-movie] completed after 2 frames\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(file_text(record / "arguments"), decoder_arguments);
}

TEST_F(MoviePlayback, WithoutAPlayStationImageAMovieIsNotAvailable) {
    ChildOutcome outcome = run_in_child([this] {
        // No image is written or scanned first, so movie_play has to return false with a message
        // that names the movie.
        host::movie_init_in(decoder, {folder.path(), folder.path()});
        std::printf("shown %d\n", host::movie_play("/MOVIES/ACTA1.STR"));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "shown 0\n");
    EXPECT_NE(outcome.err.find("[ps1-movie] /MOVIES/ACTA1.STR: compatible PlayStation cinematics are not available\n"),
              std::string::npos)
        << outcome.err;
}

// The fake devices behind a mutex: the test's thread changes them while the player reads them.
class SharedInputDevices final : public platform::InputDevices {
public:
    // The lock is held for the whole callback, so the player sees a change complete or not at all.
    // The callback gets the fake devices and must use those: calling a locking method of this
    // class from inside it would deadlock, as the mutex is not recursive.
    template <typename Change>
    void change(Change change) {
        std::lock_guard lock(mutex_);
        change(devices_);
    }
    // Each query takes the lock for itself, so a change can fall between two queries of the same
    // poll.
    bool window_in_foreground() const override {
        std::lock_guard lock(mutex_);
        return devices_.window_in_foreground();
    }
    bool key_down(int key) const override {
        std::lock_guard lock(mutex_);
        return devices_.key_down(key);
    }
    platform::KeySet take_key_presses() override {
        std::lock_guard lock(mutex_);
        return devices_.take_key_presses();
    }
    // A fixed answer that touches no shared state, so it needs no lock; the same holds for the
    // vibration call below.
    std::optional<platform::CursorPosition> cursor_position() const override {
        return std::nullopt;
    }
    std::optional<platform::PadState> pad_state(int port) const override {
        std::lock_guard lock(mutex_);
        return devices_.pad_state(port);
    }
    uint32_t set_pad_vibration(int, uint16_t, uint16_t) override {
        return platform::vibration_ok;
    }

private:
    // Mutable because the const queries have to lock it too. It guards every access to devices_.
    mutable std::mutex mutex_;
    test_support::FakeInputDevices devices_;
};

// Replaces the whole state of pad 0. With `held` false the pad stays connected with no button
// down, so letting go does not look like unplugging.
void set_pad_a(SharedInputDevices& devices, bool held) {
    devices.change([held](test_support::FakeInputDevices& fake) {
        fake.pads[0] = platform::PadState{.buttons = held ? platform::pad_button::a : uint16_t{0}};
    });
}

// Presses A until the movie sees a press (each a new one) and ends; then lets A go.
void press_a_until_the_movie_ends(SharedInputDevices& devices) {
    // A round is 20 ms up and 20 ms down, which gives the player time to notice both. The release
    // comes first because A may still be held from before, and a press counts only if it is new.
    // Presses that come too early in the movie are ignored, hence the repeated rounds; wait_until
    // gives up after a minute.
    wait_until([&devices] {
        set_pad_a(devices, false);
        std::this_thread::sleep_for(20ms);
        set_pad_a(devices, true);
        std::this_thread::sleep_for(20ms);
        return !host::movie_is_playing();
    });
    set_pad_a(devices, false);
}

TEST_F(MoviePlayback, ASkipButtonHeldAtTheStartDoesNotSkipButANewPressAfterHalfASecondDoes) {
    // 600 frames last 40 seconds at fifteen a second, so the movie does not run out while the
    // watcher still works.
    write_fake_decoder(decoder, record, {.frames = 600});
    ChildOutcome outcome = run_in_child(
        [this] {
            prepare_movies(folder.path(), decoder);
            SharedInputDevices devices;
            // Held before movie_play starts, so the player meets the button already down and must
            // not take it for a press.
            set_pad_a(devices, true);
            host::set_input_window(&devices);
            std::thread watcher([&devices] {
                wait_until([] {
                    return host::movie_is_playing();
                });
                // Well past the half second in which skipping is barred: a held button that
                // counted once this time was over would have ended the movie by now.
                std::this_thread::sleep_for(1500ms);  // A still held from before the start
                std::printf("held: playing %d\n", host::movie_is_playing());
                press_a_until_the_movie_ends(devices);
            });
            const bool shown = host::movie_play("/MOVIES/ACTA1.STR");
            watcher.join();
            std::printf("shown %d\n", shown);
            // The devices are local to this function, so the input must let go of them before they
            // are destroyed; the watcher, which uses them too, has been joined already.
            host::set_input_window(nullptr);
        },
        120);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "held: playing 1\nshown 1\n");
    EXPECT_TRUE(std::regex_search(outcome.err, std::regex("\\[ps1-movie\\] skip input mask=0x4 after [0-9]+ ms\n")))
        << outcome.err;
    EXPECT_TRUE(std::regex_search(outcome.err, std::regex("\\[ps1-movie\\] skipped after [0-9]+ frames\n")))
        << outcome.err;
    std::smatch skip;
    const std::string trace = file_text(folder.path() / "logs" / "cinematic-events.log");
    // The first assertion is fatal because the captured time is read from the match below. The
    // line is looked for in the trace and not on standard error, and its mask 0x4 is the bit of A.
    ASSERT_TRUE(std::regex_search(
        trace, skip, std::regex("\n[0-9]+ movie=/MOVIES/ACTA1.STR skip-input mask=0x4 elapsed_ms=([0-9]+)\n")))
        << trace;
    EXPECT_GE(std::stoull(skip[1].str()), 500u);
}

TEST_F(MoviePlayback, EscapeSkipsAndOpensTheOptionsOnlyWhileTheGameWindowHasTheFocus) {
    write_fake_decoder(decoder, record, {.frames = 600});
    ChildOutcome outcome = run_in_child(
        [this] {
            prepare_movies(folder.path(), decoder);
            SharedInputDevices devices;
            devices.change([](test_support::FakeInputDevices& fake) {
                fake.in_front = false;
            });
            host::set_input_window(&devices);
            std::thread watcher([&devices] {
                wait_until([] {
                    return host::movie_is_playing();
                });
                // Escape goes down while another window has the focus, so this press must not
                // reach the movie.
                devices.change([](test_support::FakeInputDevices& fake) {
                    fake.held_keys = {27};
                });
                // Longer than the half second at the start, so it is the missing focus and not the
                // early bar that keeps the movie running.
                std::this_thread::sleep_for(700ms);
                std::printf("unfocused: playing %d\n", host::movie_is_playing());
                // Focused with Escape held: a press; held on, it does nothing more.
                devices.change([](test_support::FakeInputDevices& fake) {
                    fake.in_front = true;
                });
                // Gaining the focus with the key down has to end the movie. Escape then stays down
                // for another 300 ms, during which the options must not be opened or closed again.
                wait_until([] {
                    return !host::movie_is_playing();
                });
                std::this_thread::sleep_for(300ms);
                devices.change([](test_support::FakeInputDevices& fake) {
                    fake.held_keys.clear();
                });
            });
            const bool shown = host::movie_play("/MOVIES/ACTA1.STR");
            watcher.join();
            std::printf("shown %d\n", shown);
            host::set_input_window(nullptr);
        },
        120);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "unfocused: playing 1\nshown 1\n");
    const std::string lines = movie_lines(outcome.err);
    // The three lines must follow each other directly at the end of the filtered text. A second
    // options line would break the match, and so would a "skip input" line, which belongs to the
    // inputs with a bit in the skip mask.
    EXPECT_TRUE(std::regex_search(lines, std::regex("\\[ps1-movie\\] first decoded frame ready\n"
                                                    "\\[options\\] overlay opened\n"
                                                    "\\[ps1-movie\\] skipped after [0-9]+ frames\n$")))
        << lines;
}

// The soundtrack's sound groups: 4-bit ADPCM without prediction at range 2 (a nibble n decodes
// to n x 4096 / 4), the left units 0 and 2 at +4 and 4 and 6 at -4, the right units at +2 and -2.
// Each group is then one period of a square wave of 112 frames (168.75 Hz at 18,900 Hz): 56
// frames of (4096, 2048), 56 of (-4096, -2048).
std::vector<uint8_t> square_wave_groups() {
    std::vector<uint8_t> groups;
    for (uint32_t g = 0; g < 18; ++g) {
        // The first 16 bytes of the group hold the parameters and keep this value; the loops below
        // overwrite the other 112, which are 28 rows of four bytes.
        std::vector<uint8_t> group(128, 0x02);  // every unit's parameter: filter 0, range 2
        for (uint32_t row = 0; row < 28; ++row) {
            for (uint32_t c = 0; c < 4; ++c) {
                // A byte carries one sample of two units, the even (left) one in the low nibble.
                // 0x24 gives left 4 and right 2, so 4096 and 2048; 0xEC gives left -4 and right
                // -2, so -4096 and -2048. Bytes 0 and 1 of a row feed units 0 to 3, the first 56
                // frames, and bytes 2 and 3 feed units 4 to 7, the other 56.
                group[16 + 4 * row + c] = c < 2 ? 0x24 : 0xEC;  // right nibble high, left low
            }
        }
        groups.insert(groups.end(), group.begin(), group.end());
    }
    return groups;
}

// Left and right samples alternate in the result, and an odd last byte is dropped. The casts to
// uint8_t matter where char is signed: a low byte of 0x80 or more would otherwise spread its sign
// over the high byte.
std::vector<int16_t> read_device_samples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

// The movie's file 1, channel 1 (two sectors) is decoded, scaled by the cinematic volume and played
// from the first frame on: SDL's disk driver writes what the device plays, at its own pace.
TEST_F(MoviePlayback, TheSoundtrackReachesTheDeviceAtItsPitchAndTheCinematicVolume) {
    namespace images = test_support::disc;
    // Two sectors of 18 groups of 112 frames: 4032 frames, or 16,128 bytes in 16-bit stereo.
    constexpr std::size_t soundtrack_frames = 2 * 18 * 112;
    const fs::path device = folder.path() / "device.raw";
    write_fake_decoder(decoder, record, {.frames = 2, .waits_after_first = true});
    ChildOutcome outcome = run_in_child(
        [&] {
            // Set inside the child, before its audio output is opened, so the test process and the
            // other tests keep their own driver.
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", device.c_str(), 1);
            unsetenv("SDL_DISKAUDIODELAY");
            const images::XaSector sector{.file = 1, .channel = 1, .groups = square_wave_groups()};
            images::XaSector last = sector;
            // The last sector also carries the end-of-file mark that closes the stream; the first
            // one keeps its default submode.
            last.submode = images::xa_audio | images::xa_end_of_file;
            images::write_playstation_image(folder.path() / "ps.img", {.movie_audio = {sector, last}});
            host::scan_enhancement_discs({}, {folder.path() / "ps.img"});
            host::movie_init_in(decoder, {folder.path(), folder.path()});
            // Halves the wave: 4096 becomes 2048 on the left and 2048 becomes 1024 on the right,
            // the levels compared below.
            host::set_cinematic_volume(50);
            std::thread watcher([&] {
                // The second frame waits until the device has played the soundtrack (and more).
                wait_until([&] {
                    // Until the device has created its file, file_size reports an error and
                    // returns the largest possible number, which would pass the comparison; hence
                    // the test of `error` after it. The limit is 32,256 bytes, twice the
                    // soundtrack, which leaves room for the silence written before it.
                    std::error_code error;
                    return fs::file_size(device, error) >= 4 * 2 * soundtrack_frames && !error;
                });
                std::ofstream(record / "gate") << "go\n";
            });
            std::printf("shown %d\n", host::movie_play("/MOVIES/ACTA1.STR"));
            watcher.join();
        },
        120);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "shown 1\n");
    EXPECT_EQ(outcome.err.find("audio decode warning"), std::string::npos) << outcome.err;

    // Silence while the device waited for the clip, then the wave at half its level, then silence.
    const std::vector<int16_t> played = read_device_samples(device);
    // The wave starts on a non-zero left sample, so the first value that is not 0 is also the
    // start of a stereo frame, and the pairs below stay aligned.
    const auto start = std::find_if(played.begin(), played.end(), [](int16_t value) {
        return value != 0;
    });
    // Fatal, because the loop below reads 8064 samples from this point without a check. If the
    // device played nothing but silence, the difference is 0 and the test ends here.
    ASSERT_GE(played.end() - start, static_cast<std::ptrdiff_t>(2 * soundtrack_frames));
    const std::size_t first = static_cast<std::size_t>(start - played.begin());
    for (std::size_t frame = 0; frame < soundtrack_frames; ++frame) {
        const int16_t sign = frame % 112 < 56 ? 1 : -1;
        ASSERT_EQ(played[first + 2 * frame], sign * 2048) << "left, frame " << frame;
        ASSERT_EQ(played[first + 2 * frame + 1], sign * 1024) << "right, frame " << frame;
    }
    EXPECT_TRUE(std::all_of(start + 2 * soundtrack_frames, played.end(), [](int16_t value) {
        return value == 0;
    })) << "nothing after the soundtrack";
}

TEST_F(MoviePlayback, TheExternalMusicStopsAtOnceWhenAMovieStarts) {
    write_fake_decoder(decoder, record, {.frames = 2, .waits_after_first = true});
    ChildOutcome outcome = run_in_child(
        [this] {
            // The disc's first music file holds cue 4 on channel 2: two XA sectors, the second
            // ending the stream.
            namespace images = test_support::disc;
            const images::XaSector first{.file = 1, .channel = 2};
            const images::XaSector last{.file = 1, .channel = 2, .submode = images::xa_audio | images::xa_end_of_file};
            images::write_playstation_image(folder.path() / "ps.img", {.music1 = {first, last}});
            // Counted up by the worker's hook and read by the wait below, possibly on different
            // threads, so it is atomic. The hook is installed before the request, or the end of
            // the work could be missed.
            std::atomic<int> finished{0};
            host::disc_media::set_external_music_worker_hooks({.finished = [&finished](const auto&) {
                ++finished;
            }});
            host::scan_enhancement_discs({}, {folder.path() / "ps.img"});
            host::movie_init_in(decoder, {folder.path(), folder.path()});
            constexpr uint32_t playstation = 2;
            host::external_music_request(4, 0, 1.0f);
            // The cue has to be decoded before it can play; asking the mixer earlier could find
            // nothing for reasons unrelated to the movie.
            wait_until([&finished] {
                return finished > 0;
            });
            std::printf("before: playing %d\n", host::external_music_mixer().is_playing(playstation, 4));
            std::thread watcher([this] {
                wait_until([] {
                    return host::movie_is_playing();
                });
                // The decoder is still held at its gate, so the movie is under way: the music must
                // have stopped at its start, not at its end.
                std::printf("during: playing %d\n", host::external_music_mixer().is_playing(playstation, 4));
                std::ofstream(record / "gate") << "go\n";
            });
            host::movie_play("/MOVIES/ACTA1.STR");
            watcher.join();
        },
        120);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "before: playing 1\nduring: playing 0\n");
}

TEST_F(MoviePlayback, TheScreenshotKeyRequestsAShotWhenNewlyPressedDuringAMovie) {
    write_fake_decoder(decoder, record, {.frames = 600});
    ChildOutcome outcome = run_in_child(
        [this] {
            prepare_movies(folder.path(), decoder);
            constexpr int f12 = 123;  // the default screenshot key
            SharedInputDevices devices;
            devices.change([](test_support::FakeInputDevices& fake) {
                fake.held_keys = {f12};
            });
            host::set_input_window(&devices);
            std::thread watcher([&devices] {
                wait_until([] {
                    return host::movie_is_playing();
                });
                // Held from before the start: no request. (No window to capture: a taken request
                // shows the toast that says so.)
                std::this_thread::sleep_for(300ms);
                // Acts on a request if there is one, so the absence of a toast means that the held
                // key made none.
                host::take_pending_screenshot();
                std::printf("held: toast %d\n", host::visible_toast().has_value());
                // New presses until the movie requests a shot.
                wait_until([&devices] {
                    // The key goes up and down again in each round, since only a new press counts,
                    // and the request is then taken at once. The loop ends with the first toast.
                    devices.change([](test_support::FakeInputDevices& fake) {
                        fake.held_keys.clear();
                    });
                    std::this_thread::sleep_for(20ms);
                    devices.change([](test_support::FakeInputDevices& fake) {
                        fake.held_keys = {f12};
                    });
                    std::this_thread::sleep_for(20ms);
                    host::take_pending_screenshot();
                    return host::visible_toast().has_value();
                });
                // The text falls back to an empty one if the wait timed out without a toast, so
                // the child prints a line that fails the comparison and does not stop on an empty
                // optional.
                std::printf("pressed: %s, playing %d\n", host::visible_toast().value_or("").c_str(),
                            host::movie_is_playing());
                // Ends the 600-frame movie early, and shows that the skip inputs still work after
                // a screenshot request.
                press_a_until_the_movie_ends(devices);
            });
            host::movie_play("/MOVIES/ACTA1.STR");
            watcher.join();
            host::set_input_window(nullptr);
        },
        120);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "held: toast 0\npressed: Screenshot failed: capture window is not ready, playing 1\n");
    EXPECT_NE(outcome.err.find("[ps1-movie] screenshot requested\n"), std::string::npos) << outcome.err;
}

// The release thread's start of the game, once graphics are ready and the video interrupt ticked.
void release_the_game() {
    // Both events are raised before the call because release_thread runs on this same thread here:
    // if it had to wait for them, nothing else in the child would raise them.
    host::on_graphics_initialized();
    host::on_vi();
    host::release_thread({"intro-test", 0, std::chrono::milliseconds(60000)});
}

// The intro's lines and the release of the game, in their order.
std::string intro_lines(const std::string& err) {
    // Leaves out the lines between these, such as the first decoded frame, so that the comparison
    // is about the order of movie and release alone.
    std::string kept;
    for (const std::string& line : test_support::lines_of(err)) {
        if (line.starts_with("[ps1-movie] playing") || line.starts_with("[ps1-movie] completed") ||
            line.starts_with("[host] releasing")) {
            kept += line + "\n";
        }
    }
    return kept;
}

TEST_F(MoviePlayback, TheIntroPlaysOnlyWithCinematicsOnADecoderAndTheOverlayWindow) {
    write_fake_decoder(decoder, record, {.frames = 2});
    ChildOutcome outcome = run_in_child([this] {
        prepare_movies(folder.path(), decoder);
        // Each obstacle is tried separately: first the setting is off, then it is on but no window
        // has been created, so there is no overlay to show frames on. Both calls return false, and
        // the release that follows must start the game without playing the intro either.
        host::set_playstation_cinematics(false);
        std::printf("off: %d\n", host::movie_play_intro());
        host::set_playstation_cinematics(true);
        std::printf("no overlay window: %d\n", host::movie_play_intro());
        release_the_game();
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "off: 0\nno overlay window: 0\n");
    EXPECT_EQ(intro_lines(outcome.err), "[host] releasing recompiled game entrypoint\n") << outcome.err;
    // The script records its process id before it writes any frame, so the missing file shows that
    // it was never run.
    EXPECT_FALSE(fs::exists(record / "pid"));  // no decoder started
}

TEST_F(MoviePlayback, WithTheOverlayWindowTheReleaseThreadPlaysTheIntroBeforeTheGameStarts) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "no X11 display";
    }
    write_fake_decoder(decoder, record, {.frames = 2});
    ChildOutcome outcome = run_in_child(
        [this] {
            prepare_movies(folder.path(), decoder);
            // Creating the game window also makes the overlay, which the intro requires; it has to
            // exist before the intro is asked for.
            host::create_main_window(host::create_host_gfx());
            std::printf("available %d, intro %d\n", host::movie_is_available(), host::movie_play_intro());
            release_the_game();
        },
        120);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "available 1, intro 1\n");
    // The intro appears twice because the test plays it once directly and release_the_game plays
    // it again. The second run must be complete before the line that releases the game.
    EXPECT_EQ(intro_lines(outcome.err),
              "[ps1-movie] playing /MOVIES/ZINTRO.STR\n"
              "[ps1-movie] completed after 2 frames\n"
              "[ps1-movie] playing /MOVIES/ZINTRO.STR\n"
              "[ps1-movie] completed after 2 frames\n"
              "[host] releasing recompiled game entrypoint\n")
        << outcome.err;
}

}  // namespace

}  // namespace movie_player_test
