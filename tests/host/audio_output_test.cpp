// The host audio output on real SDL2 with its dummy driver (its disk driver where what reaches
// the device is checked), never a sound device of the machine: the start rule and its lines,
// the capture files, rate changes, suspension, the backend choice, underruns, diagnostics, a
// driver that does not exist, and the runtime's audio glue reaching the process's output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_output.h"
#include "host/external_music_mixer.h"
#include "host/start_config.h"
#include "osrt/audio_input.h"
#include "osrt/callbacks.h"
#include "recomp/memory.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/scoped_environment.h"
#include "support/temporary_folder.h"

namespace audio_output_test {

namespace {

namespace fs = std::filesystem;
using Values = std::vector<int16_t>;

constexpr size_t buffer_frames = 552;  // the game's nominal audio frame
constexpr size_t buffer_bytes = buffer_frames * 4;
const std::string ready_48000 = "[audio] output ready: 48000 Hz, 2 channels, 16-bit dummy (buffering before start)\n";
const std::string started_after_three = "[audio] playback started with 1656 queued source frames (34 ms)\n";

// `frames` stereo frames: left first_left, first_left + 1, ..., each right its negation.
Values ramp(size_t frames, int16_t first_left) {
    Values values;
    for (size_t i = 0; i < frames; ++i) {
        values.push_back(static_cast<int16_t>(first_left + i));
        values.push_back(static_cast<int16_t>(-(first_left + static_cast<int>(i))));
    }
    return values;
}

Values joined(std::initializer_list<const Values*> parts) {
    Values all;
    for (const Values* part : parts) {
        all.insert(all.end(), part->begin(), part->end());
    }
    return all;
}

std::string read_text(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

Values read_values(const fs::path& path) {
    std::string bytes = read_text(path);
    Values values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
    return values;
}

std::string bytes_of(const Values& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 2);
}

std::string stderr_of(const std::function<void()>& body) {
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

// Polls `condition` until it holds; false if it still does not after a generous time.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class AudioOutputTest : public ::testing::Test {
protected:
    void TearDown() override {
        host::external_music_mixer().stop(0);
    }

    void queue(const Values& values) {
        output->queue_samples(values.data(), values.size());
    }
    void queue_three() {
        for (int16_t first : {100, 1000, 2000}) {
            queue(ramp(buffer_frames, first));
        }
    }

    void capture_to_folder() {
        capture.set(prefix().c_str());
    }
    std::string prefix() const {
        return (folder.path() / "run").string();
    }
    fs::path capture_file(const char* suffix) const {
        return prefix() + suffix;
    }

    // Never a sound device of the machine, whatever the caller's environment says.
    test_support::ScopedEnvironment driver{"SDL_AUDIODRIVER", "dummy"};
    test_support::ScopedEnvironment diagnostics{"KORVEL_AUDIO_DIAGNOSTICS", nullptr};
    test_support::ScopedEnvironment capture{"KORVEL_AUDIO_CAPTURE_PREFIX", nullptr};
    test_support::TemporaryFolder folder;
    std::unique_ptr<host::AudioOutput> output = std::make_unique<host::AudioOutput>();
};

TEST_F(AudioOutputTest, TheThirdBufferStartsPlaybackAndCountsBelowTwoQueueNothing) {
    Values silent(2 * buffer_frames, 0);
    Values loud = ramp(buffer_frames, 100);
    std::string err = stderr_of([&] {
        EXPECT_EQ(output->frames_remaining(), 0u);  // nothing open yet
        output->queue_samples(silent.data(), 0);    // opens the device, queues nothing
        EXPECT_EQ(output->frames_remaining(), 0u);
        output->queue_samples(silent.data(), 1);
        EXPECT_EQ(output->frames_remaining(), 0u);
        queue(silent);
        EXPECT_EQ(output->frames_remaining(), 552u);
        queue(loud);
        EXPECT_EQ(output->frames_remaining(), 1104u);  // still paused
        queue(loud);
    });
    EXPECT_EQ(err,
              ready_48000 +
                  "[audio] playing source PCM: 552 frames at 48000 Hz, first peak=0\n"
                  "[audio] first audible source PCM: 552 frames at 48000 Hz, peak=651, queued=1104 source frames\n" +
                  started_after_three);
}

TEST_F(AudioOutputTest, TheCaptureFilesHoldEveryBufferAsQueuedWithItsChunkRow) {
    capture_to_folder();
    Values first = ramp(buffer_frames, 100);  // ends with 651, -651
    Values second = ramp(buffer_frames, 700);
    second[1] = -900;
    second[7] = -32768;  // counts as 32768
    Values odd = ramp(buffer_frames, -5);
    odd.push_back(12345);  // a value without its pair is dropped
    queue(first);
    queue(second);
    queue(odd);
    odd.pop_back();

    EXPECT_EQ(read_text(capture_file("-chunks.csv")),
              "start_frame,frame_count,peak,boundary_delta_left,boundary_delta_right\n"
              "0,552,651,0,0\n"
              "552,552,32768,49,249\n"
              "1104,552,546,1256,1256\n");
    Values all = joined({&first, &second, &odd});
    EXPECT_EQ(read_values(capture_file("-source-s16le.raw")), all);
    // The device took the game's rate and format: the buffers go to it as they are.
    EXPECT_EQ(read_values(capture_file("-output-s16le.raw")), all);
}

TEST_F(AudioOutputTest, TheSourceCaptureHoldsTheBuffersWithTheExternalMusicMixedIn) {
    capture_to_folder();
    host::external_music_mixer().set_volume_level(10);
    host::external_music_mixer().install({48000, {1000, -2000}}, 5, 1, 1.0f, 1.0f, 0);
    Values game = ramp(buffer_frames, 100);
    queue(game);
    Values heard = game;
    for (size_t i = 0; i < heard.size(); i += 2) {
        heard[i] = static_cast<int16_t>(heard[i] + 750);
        heard[i + 1] = static_cast<int16_t>(heard[i + 1] - 1500);
    }
    EXPECT_EQ(read_values(capture_file("-source-s16le.raw")), heard);
    EXPECT_EQ(read_values(capture_file("-output-s16le.raw")), heard);
}

TEST_F(AudioOutputTest, CaptureFilesThatCannotBeOpenedAreSkipped) {
    capture.set((folder.path() / "missing" / "run").c_str());
    std::string err = stderr_of([&] {
        queue(ramp(buffer_frames, 100));
    });
    EXPECT_TRUE(err.starts_with(ready_48000)) << err;
    EXPECT_EQ(output->frames_remaining(), 552u);
}

TEST_F(AudioOutputTest, TheDeviceOpensAtTheRateInEffectAtTheFirstBufferAndRateZeroIsOnlyReported) {
    std::string err = stderr_of([&] {
        output->set_source_frequency(32000);
        output->set_source_frequency(0);
        queue(ramp(buffer_frames, 100));
        EXPECT_EQ(output->frames_remaining(), 552u);
    });
    EXPECT_EQ(err,
              "[audio] source frequency=32000 Hz\n"
              "[audio] source frequency=0 Hz\n"
              "[audio] output ready: 32000 Hz, 2 channels, 16-bit dummy (buffering before start)\n"
              "[audio] playing source PCM: 552 frames at 32000 Hz, first peak=651\n"
              "[audio] first audible source PCM: 552 frames at 32000 Hz, peak=651, queued=552 source frames\n");
}

TEST_F(AudioOutputTest, ANewRateWhileOpenRestartsBufferingAndConvertsUntilTheRatesMatchAgain) {
    capture_to_folder();
    const fs::path output_capture = capture_file("-output-s16le.raw");
    Values a = ramp(buffer_frames, 100);
    Values b = ramp(buffer_frames, 1000);
    Values c = ramp(buffer_frames, 2000);
    queue(a);
    queue(b);

    // The same rate again, or 0, changes nothing: the third buffer still starts playback.
    std::string err = stderr_of([&] {
        output->set_source_frequency(48000);
        output->set_source_frequency(0);
        EXPECT_EQ(output->frames_remaining(), 1104u);
        queue(c);
    });
    EXPECT_EQ(err, "[audio] source frequency=48000 Hz\n[audio] source frequency=0 Hz\n" + started_after_three);

    // A new rate pauses and empties the device; the device keeps 48000 Hz and the stream
    // converts: buffers at 24000 Hz reach the device as more bytes than they had (the stream
    // holds a little back at first).
    err = stderr_of([&] {
        output->set_source_frequency(24000);
    });
    EXPECT_EQ(err, "[audio] source frequency=24000 Hz\n");
    EXPECT_EQ(output->frames_remaining(), 0u);
    Values d = ramp(buffer_frames, 3000);
    Values e = ramp(buffer_frames, 4000);
    Values f = ramp(buffer_frames, 5000);
    err = stderr_of([&] {
        queue(d);
        size_t converted = fs::file_size(output_capture) - 3 * buffer_bytes;
        EXPECT_GT(converted, 0u);
        EXPECT_EQ(output->frames_remaining(), converted / 4 / 2);  // in frames at 24000 Hz
        queue(e);
        EXPECT_GT(fs::file_size(output_capture) - 3 * buffer_bytes, 2 * buffer_bytes);
    });
    EXPECT_EQ(err, "");
    err = stderr_of([&] {
        queue(f);
    });
    EXPECT_TRUE(err.starts_with("[audio] playback started with ")) << err;

    // Back at the device's rate the buffers go to it unconverted again.
    output->set_source_frequency(48000);
    Values g = ramp(buffer_frames, 6000);
    size_t before = fs::file_size(output_capture);
    queue(g);
    std::string written = read_text(output_capture);
    ASSERT_EQ(written.size(), before + buffer_bytes);
    EXPECT_EQ(written.substr(before), bytes_of(g));
    EXPECT_EQ(read_values(capture_file("-source-s16le.raw")), joined({&a, &b, &c, &d, &e, &f, &g}));
}

TEST_F(AudioOutputTest, WhileSuspendedBuffersAreDroppedUncountedAndPlaybackRestartsAtTheThirdAfterTheResume) {
    capture_to_folder();
    queue_three();
    output->suspend();
    std::string err = stderr_of([&] {
        EXPECT_EQ(output->frames_remaining(), host::suspended_frames_remaining);
        queue(ramp(buffer_frames, 7000));
        queue(ramp(buffer_frames, 7000));
    });
    EXPECT_EQ(err, "");
    output->resume();
    EXPECT_EQ(output->frames_remaining(), 0u);  // the suspension emptied the device
    err = stderr_of([&] {
        queue(ramp(buffer_frames, 100));
        queue(ramp(buffer_frames, 100));
    });
    EXPECT_EQ(err, "");
    err = stderr_of([&] {
        queue(ramp(buffer_frames, 100));
    });
    EXPECT_EQ(err, started_after_three);
    std::string chunks = read_text(capture_file("-chunks.csv"));
    EXPECT_NE(chunks.find("\n1656,552,"), std::string::npos) << chunks;  // the dropped two left no trace
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), '\n'), 7);
}

TEST_F(AudioOutputTest, AnUnderrunIsReportedOnlyAfterPlaybackStartedWhenNothingIsQueued) {
    queue_three();
    ASSERT_TRUE(eventually([&] {
        return output->frames_remaining() == 0;
    }));
    std::string err = stderr_of([&] {
        queue(ramp(buffer_frames, 100));
    });
    EXPECT_EQ(err, "[audio] device queue underrun (1); playback will resume immediately\n");
}

TEST_F(AudioOutputTest, DiagnosticsPrintTheQueueWithTheFirstBuffer) {
    test_support::ScopedEnvironment present{"KORVEL_AUDIO_DIAGNOSTICS", ""};  // present with any value
    output->frames_remaining();
    output->frames_remaining();
    std::string err = stderr_of([&] {
        queue(ramp(buffer_frames, 100));
    });
    EXPECT_EQ(err,
              ready_48000 +
                  "[audio-queue] buffers=1 submitted=552 frames queued=552 frames (11 ms) peak=651 "
                  "remaining_queries=2\n"
                  "[audio] playing source PCM: 552 frames at 48000 Hz, first peak=651\n"
                  "[audio] first audible source PCM: 552 frames at 48000 Hz, peak=651, queued=552 source frames\n");
}

TEST_F(AudioOutputTest, TheBackendIsTakenOnlyBeforeTheOutputFirstTriesToOpen) {
    EXPECT_EQ(output->backend(), 1);
    output->set_backend(0);
    EXPECT_EQ(output->backend(), 0);
    queue(ramp(buffer_frames, 100));
    output->set_backend(1);
    EXPECT_EQ(output->backend(), 0);
}

// Both backend choices leave the driver to SDL: nothing is written into SDL_AUDIODRIVER. (The
// test has SDL pick the dummy driver through its hint, so no sound device is touched.)
TEST_F(AudioOutputTest, NoDriverNameIsWrittenIntoTheEnvironmentForEitherBackend) {
    for (int32_t backend : {0, 1}) {
        driver.set(nullptr);
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        host::AudioOutput fresh;
        fresh.set_backend(backend);
        std::string err = stderr_of([&] {
            Values values = ramp(buffer_frames, 100);
            fresh.queue_samples(values.data(), values.size());
        });
        EXPECT_EQ(std::getenv("SDL_AUDIODRIVER"), nullptr) << backend;
        EXPECT_TRUE(err.starts_with(ready_48000)) << backend << ": " << err;
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
}

TEST_F(AudioOutputTest, ADriverThatDoesNotExistFailsOnceAndTheGameRunsOnSilent) {
    driver.set("no-such-driver");
    capture_to_folder();
    std::string err = stderr_of([&] {
        queue_three();
        EXPECT_EQ(output->frames_remaining(), 0u);
        output->set_source_frequency(32000);
        queue(ramp(buffer_frames, 100));
    });
    EXPECT_TRUE(err.starts_with("[audio] SDL audio initialization failed: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;  // and the frequency line
    EXPECT_NE(err.find("\n[audio] source frequency=32000 Hz\n"), std::string::npos) << err;
    output->set_backend(0);
    EXPECT_EQ(output->backend(), 1);  // the failed open was the one attempt
    EXPECT_EQ(read_text(capture_file("-chunks.csv")),
              "start_frame,frame_count,peak,boundary_delta_left,boundary_delta_right\n");
}

// What reaches the device: SDL's disk driver writes every device buffer to a file (silence
// while paused), where the three buffers must follow each other unchanged.
TEST_F(AudioOutputTest, TheQueuedBuffersReachTheDeviceInOrder) {
    const fs::path played = folder.path() / "played.raw";
    driver.set("disk");
    test_support::ScopedEnvironment file{"SDL_DISKAUDIOFILE", played.c_str()};
    Values a = ramp(buffer_frames, 100);
    Values b = ramp(buffer_frames, 1000);
    Values c = ramp(buffer_frames, 2000);
    std::string err = stderr_of([&] {
        queue(a);
        queue(b);
        queue(c);
    });
    EXPECT_NE(err.find("16-bit disk (buffering before start)"), std::string::npos) << err;
    // Silence behind them, longer than the device's own buffers: once it has left the queue,
    // the buffers before it have been written.
    queue(Values(2 * 4 * 512, 0));
    ASSERT_TRUE(eventually([&] {
        return output->frames_remaining() == 0;
    }));
    output.reset();  // closes the device and its file
    std::string written = read_text(played);
    EXPECT_NE(written.find(bytes_of(joined({&a, &b, &c}))), std::string::npos) << written.size() << " bytes";
}

// The start configuration's callbacks in place: the runtime's glue hands the game's buffers to
// the process's output exactly as they lie in console memory, sets its rate, and answers from
// its remaining frames. In a child process, as the process's output opens only once.
class AudioOutputGlueTest : public test_support::ConsoleTest {};

TEST_F(AudioOutputGlueTest, BuffersQueuedByTheGameReachTheOutputUnchanged) {
    test_support::TemporaryFolder folder;
    const std::string prefix = (folder.path() / "glue").string();
    constexpr uint32_t buffer = 0x80300000;
    // Each frame one console word: the left value is the halfword at +2, the right at +0.
    for (uint32_t frame = 0; frame < 3 * buffer_frames; ++frame) {
        recomp::store_u16(rdram, buffer + 4 * frame + 2, static_cast<uint16_t>(frame + 1));
        recomp::store_u16(rdram, buffer + 4 * frame, static_cast<uint16_t>(-static_cast<int32_t>(frame) - 1));
    }
    auto outcome = test_support::run_in_child([&] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("KORVEL_AUDIO_CAPTURE_PREFIX", prefix.c_str(), 1);
        recomp::StartConfig config = host::make_start_config(true);
        osrt::set_callbacks({}, {}, config.audio_callbacks, {}, {}, {}, {}, {});
        osrt::init_audio();
        osrt::set_audio_frequency(32000);
        osrt::queue_audio_buffer(rdram, buffer, buffer_bytes);
        osrt::queue_audio_buffer(rdram, buffer + buffer_bytes, buffer_bytes);
        std::printf("remaining=%llu", static_cast<unsigned long long>(host::get_audio_frames_remaining()));
        std::printf(" status=%d", osrt::get_audio_status() ? 1 : 0);
        std::printf(" bytes=%u\n", osrt::get_audio_remaining_bytes());
        host::audio_suspend_output();
        osrt::queue_audio_buffer(rdram, buffer + 2 * buffer_bytes, buffer_bytes);
        std::printf("suspended: remaining=%llu", static_cast<unsigned long long>(host::get_audio_frames_remaining()));
        std::printf(" status=%d", osrt::get_audio_status() ? 1 : 0);
        std::printf(" bytes=%u\n", osrt::get_audio_remaining_bytes());
    });
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_TRUE(
        outcome.err.starts_with("[audio] source frequency=48000 Hz\n"
                                "[audio] source frequency=32000 Hz\n"
                                "[audio] output ready: 32000 Hz, 2 channels, 16-bit dummy"))
        << outcome.err;
    // Two buffers wait (paused): 552 frames of the second, less 1/120 s at 32000 Hz, as bytes.
    // Suspended, the output reports 1,000,000 frames, so the runtime counts all three as queued.
    EXPECT_EQ(outcome.out,
              "remaining=1104 status=0 bytes=1144\n"
              "suspended: remaining=1000000 status=1 bytes=3994520\n");
    std::string source = read_text(prefix + "-source-s16le.raw");
    EXPECT_EQ(source,
              std::string(reinterpret_cast<const char*>(recomp::host_address(rdram, buffer)), 2 * buffer_bytes));
    Values values = read_values(prefix + "-source-s16le.raw");
    ASSERT_GE(values.size(), 4u);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], 2);
}

}  // namespace

}  // namespace audio_output_test
