// The external music: which source and table row serve each of the game's requests, the request
// slot (generations, cancellation, the playing cue), the music source setting, and the worker on
// synthetic disc images: installs and their lines, failures that leave the previous cue playing,
// a request superseded or stopped while its cue is decoded, and the stop at exit.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "enhancement_disc_images.h"
#include "enhancement_media.h"
#include "host/enhancement_discs.h"
#include "host/external_music_mixer.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

namespace external_music_test {

namespace {

namespace fs = std::filesystem;
namespace images = test_support::disc;
namespace media = host::disc_media;

constexpr uint32_t dreamcast = 1;
constexpr uint32_t playstation = 2;

// Replaces the whole status, so a disc that the caller leaves out counts as absent. The state is
// shared with the worker thread, hence the lock.
void publish_status(const host::EnhancementDiscStatus& status) {
    media::DiscMediaState& state = media::disc_media_state();
    std::lock_guard lock(state.mutex);
    state.status = status;
}

// One sample of the cue mixed into a silent frame at the cue's own rate.
int16_t mixed_sample() {
    // Each call uses up one frame of the cue and one step of a running fade, as 100 Hz is the rate
    // these tests install their cues with. Left and right are equal in those cues, so the left
    // value is enough.
    std::array<int16_t, 2> frame{};
    host::external_music_mix(frame.data(), 1, 100);
    return frame[0];
}

// Requests against a published status, without a worker: what is pending, what the mixer does.
class ExternalMusicRequests : public testing::Test {
protected:
    // No images are scanned here: the published status alone makes both sources count as present,
    // so a request stays pending and can be inspected.
    void SetUp() override {
        media::set_dreamcast_theme_streams(images::placeholder_theme_streams());
        publish_status({.dreamcast_music = true, .playstation_music = true});
        host::set_music_source(3);
    }
    // The request slot, the mixer and the setting are process-wide. The stop with fade 0 releases
    // the cue at once, so the next test starts silent.
    void TearDown() override {
        publish_status({});
        host::external_music_stop(0);
        host::set_music_source(3);
        media::set_dreamcast_theme_streams({});
    }
};

// Setting 1 or 2 asks for one source, 3 takes Dreamcast if present and PlayStation otherwise, and
// 0 asks for none. Track 38 shows this with 3: /MTHEMEJ.STR with both discs, /AXA/MUSIC1.XA with
// PlayStation alone. A return of false hands the track back to the game. Tracks 0 and 12 are taken
// yet leave nothing pending, as they mean silence.
TEST_F(ExternalMusicRequests, EachTrackIsTakenFromTheTableOfTheSourceInEffect) {
    struct Case {
        host::EnhancementDiscStatus discs;
        int32_t setting;
        uint32_t track;
        bool taken;
        uint32_t source;  // of the pending request; 0 for none
        std::string path;
        uint8_t channel;
        float track_gain;
    };
    const host::EnhancementDiscStatus both{.dreamcast_music = true, .playstation_music = true};
    const host::EnhancementDiscStatus playstation_only{.playstation_music = true};
    const Case cases[] = {
        {both, 3, 4, true, dreamcast, "/MLIVROOM2.STR", 0, 1.0f},
        {both, 3, 1, true, dreamcast, "/MTHEMEA.STR", 0, 1.0f},
        {both, 3, 5, true, dreamcast, "/MTHEMEB.STR", 0, 1.0f},
        {both, 3, 38, true, dreamcast, "/MTHEMEJ.STR", 0, 1.0f},
        {both, 2, 6, true, playstation, "/AXA/MUSIC2.XA", 14, 0.520f},
        {playstation_only, 3, 38, true, playstation, "/AXA/MUSIC1.XA", 1, 0.786f},
        {playstation_only, 1, 4, false, 0, "", 0, 0},
        {both, 0, 4, false, 0, "", 0, 0},
        {both, 3, 12, true, 0, "", 0, 0},
        {both, 3, 0, true, 0, "", 0, 0},
        {both, 3, 9, false, 0, "", 0, 0},
        {both, 2, 25, false, 0, "", 0, 0},
        {both, 3, 39, false, 0, "", 0, 0},
        {both, 3, 40, false, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("setting " + std::to_string(c.setting) + " track " + std::to_string(c.track));
        publish_status(c.discs);
        host::set_music_source(c.setting);
        host::external_music_request(7, 0, 1.0f);  // something pending that each case replaces or cancels
        EXPECT_EQ(host::external_music_request(c.track, 250, 0.8f), c.taken);
        auto pending = media::pending_external_music_request();
        ASSERT_EQ(pending.has_value(), c.source != 0);
        if (pending) {
            EXPECT_EQ(pending->source, c.source);
            EXPECT_EQ(pending->track, c.track);
            EXPECT_EQ(pending->path, c.path);
            EXPECT_EQ(pending->xa_file, c.source == playstation ? 1 : 0);
            EXPECT_EQ(pending->xa_channel, c.channel);
            EXPECT_EQ(pending->track_gain, c.track_gain);
            EXPECT_EQ(pending->gain, 0.8f);
            EXPECT_EQ(pending->fade_ms, 250);
        }
    }
}

// Asking again for the pending track keeps its generation and its clamped fade of 60000 ms and
// replaces the gain, 0.5 by 1.5. A different track gets a higher generation, and its fade of -5
// becomes 0.
TEST_F(ExternalMusicRequests, ANewRequestGetsANewGenerationAndTheSameOneOnlyItsNewGain) {
    ASSERT_TRUE(host::external_music_request(4, 90000, 0.5f));
    auto first = media::pending_external_music_request();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fade_ms, 60000);  // the fade-in is clamped
    ASSERT_TRUE(host::external_music_request(4, -5, 1.5f));
    auto again = media::pending_external_music_request();
    EXPECT_EQ(again->generation, first->generation);
    EXPECT_EQ(again->gain, 1.5f);
    EXPECT_EQ(again->fade_ms, 60000);
    ASSERT_TRUE(host::external_music_request(6, -5, 1.0f));
    auto other = media::pending_external_music_request();
    EXPECT_GT(other->generation, first->generation);
    EXPECT_EQ(other->fade_ms, 0);
}

// A request for the track already playing changes its gain in place and drops the pending one, so
// track 7 cannot replace track 4 later. Playing means the same source and track: with the setting
// at 2, track 4 belongs to PlayStation and becomes a new pending request.
TEST_F(ExternalMusicRequests, ThePlayingTrackOnlyChangesTheGainAndCancelsARequestForAnother) {
    host::external_music_set_volume_level(10);
    host::external_music_mixer().install({100, {1000, 1000}}, 4, dreamcast, 1.0f, 1.0f, 0);
    ASSERT_TRUE(host::external_music_request(7, 0, 1.0f));
    ASSERT_TRUE(media::pending_external_music_request());
    EXPECT_TRUE(host::external_music_request(4, 500, 0.4f));
    EXPECT_FALSE(media::pending_external_music_request());
    EXPECT_TRUE(host::external_music_mixer().is_playing(dreamcast, 4));
    EXPECT_EQ(mixed_sample(), 300);  // 1000 x 0.75 x 0.4 at full level: not restarted with a fade
    // The same track from the other source is not the playing cue.
    host::set_music_source(2);
    EXPECT_TRUE(host::external_music_request(4, 0, 1.0f));
    EXPECT_TRUE(media::pending_external_music_request());
    host::external_music_set_volume_level(5);
}

// Tracks 12 and 0 are taken while 9 and 40 go back to the game, yet in each case the external cue
// stops, over the fade given. At 100 Hz a fade of 1000 ms lasts 100 frames, so at half volume the
// first sample is 1000 x 0.75 x 0.5 x 0.99, about 371, and not 0.
TEST_F(ExternalMusicRequests, TracksZeroAndTwelveSilenceTheCueAndTracksWithoutARowHandItBack) {
    const struct {
        int32_t setting;
        uint32_t track;
        int32_t fade_ms;
        bool taken;
        bool still_sounding;  // the cue fades out over the given time
    } cases[] = {
        {3, 12, 0, true, false},     {3, 0, 1000, true, true}, {3, 9, 0, false, false},
        {3, 40, 90000, false, true}, {0, 4, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("track " + std::to_string(c.track));
        host::set_music_source(3);
        host::external_music_mixer().install({100, {1000, 1000}}, 4, dreamcast, 1.0f, 1.0f, 0);
        host::set_music_source(c.setting);
        EXPECT_EQ(host::external_music_request(c.track, c.fade_ms, 1.0f), c.taken);
        EXPECT_FALSE(host::external_music_mixer().is_playing(dreamcast, 4));
        EXPECT_FALSE(media::pending_external_music_request());
        EXPECT_EQ(mixed_sample() != 0, c.still_sounding);
    }
}

// Values outside 0 to 3 become 3 on both sides, so -1 gives 3 and not 0. The cue installed in each
// round is from Dreamcast; it survives a change to PlayStation and stops for setting 0.
TEST_F(ExternalMusicRequests, TheSettingIsClampedAndASettingWithoutASourceStopsTheMusic) {
    const struct {
        int32_t setting;
        int32_t stored;
        int32_t source;
    } cases[] = {{7, 3, 1}, {-1, 3, 1}, {2, 2, 2}, {0, 0, 0}, {1, 1, 1}};
    for (const auto& c : cases) {
        host::external_music_mixer().install({100, {1000, 1000}}, 4, dreamcast, 1.0f, 1.0f, 0);
        host::set_music_source(c.setting);
        EXPECT_EQ(host::get_music_source_setting(), c.stored) << c.setting;
        EXPECT_EQ(host::current_music_source(), c.source) << c.setting;
        // A change between the discs leaves the cue to the game's next request.
        EXPECT_EQ(host::external_music_mixer().is_playing(dreamcast, 4), c.source != 0) << c.setting;
    }
    // The level counts in tenths, 4 giving 0.4. The cue gain multiplies it by the 0.75 headroom
    // and by the gain held between 0 and 2: a gain of 3 yields 0.4 x 0.75 x 2 = 0.6, and -1 yields
    // 0.
    host::external_music_set_volume_level(4);
    EXPECT_FLOAT_EQ(host::get_external_music_volume(), 0.4f);
    EXPECT_FLOAT_EQ(host::external_music_cue_gain(3.0f), 0.4f * 0.75f * 2.0f);
    EXPECT_FLOAT_EQ(host::external_music_cue_gain(-1.0f), 0.0f);
    host::external_music_set_volume_level(5);
}

// ---- The worker on disc images, each run in a child of its own (the worker is process-wide).

// Collects the requests the worker is done with, for the test thread to wait on.
class WorkerLog {
public:
    // Runs on the worker thread through the `finished` hook. Installed, failed and superseded
    // requests each add an entry, so the count tells how far the worker has come.
    void finished(const media::ExternalMusicRequest& request) {
        std::lock_guard lock(mutex_);
        tracks_.push_back(request.track);
        changed_.notify_all();
    }
    // Waits for a running total, not for new entries: wait_for(2) after wait_for(1) waits for one
    // more. The total is checked before sleeping, so entries added earlier are not missed. There
    // is no time limit here.
    void wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return tracks_.size() >= count;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> tracks_;
};

// The tests write their images, let run() scan them in a child and compare the child's output. The
// child's log, mixer and worker are its own, so results reach the parent as printed text and not
// through members such as `log`.
class ExternalMusicWorker : public testing::Test {
protected:
    void SetUp() override {
        media::set_dreamcast_theme_streams(images::placeholder_theme_streams());
    }
    void TearDown() override {
        media::set_dreamcast_theme_streams({});
    }

    // Scans the images, with the hooks set before the worker starts; then runs `body`.
    test_support::ChildOutcome run(media::ExternalMusicWorkerHooks hooks, const std::function<void()>& body) {
        return test_support::run_in_child(
            [&] {
                media::set_external_music_worker_hooks(std::move(hooks));
                host::scan_enhancement_discs({roms}, {});
                body();
                std::fflush(stdout);
            },
            180);
    }

    // Hooks that record finished requests. A test that adds `decoded` or `checked` starts from
    // these, because wait_for() would otherwise wait for entries that do not come.
    media::ExternalMusicWorkerHooks logged() {
        return {.finished = [this](const media::ExternalMusicRequest& r) {
            log.finished(r);
        }};
    }

    // Returns the text without the disc scan's own lines, so that the tests can compare the music
    // messages exactly. Lines are expected to end in a newline, which is kept.
    static std::string scan_lines(const std::string& err) {
        std::string kept;
        for (size_t at = 0, end; at < err.size(); at = end + 1) {
            end = err.find('\n', at);
            std::string line = err.substr(at, end - at + 1);
            if (!line.starts_with("[enhancement-disc] ")) {
                kept += line;
            }
        }
        return kept;
    }

    void write_dreamcast() {
        fs::create_directories(roms);
        images::write_dreamcast_image(roms / "dc.img");
    }

    test_support::TemporaryFolder folder;
    fs::path roms = folder.path() / "roms";
    WorkerLog log;
};

// Two XA sectors of file 1 and `channel`, the second ending the stream.
std::vector<images::XaSector> xa_stream(uint8_t channel) {
    return {{.file = 1, .channel = channel},
            {.file = 1, .channel = channel, .submode = images::xa_audio | images::xa_end_of_file}};
}

// Track 4 reads channel 2 of the first file and works. Track 6 finds a sector of file 3 in the
// second file, where its row asks for file 1, and the failure leaves cue 4 playing. Waiting after
// each request matters: a second request made too early would supersede the first.
TEST_F(ExternalMusicWorker, APlayStationCueIsInstalledAndAGarbageStreamFailsWithTheDecodersText) {
    fs::create_directories(roms);
    images::write_playstation_image(roms / "ps.img", {.music1 = xa_stream(2), .music2 = {{.file = 3, .channel = 0}}});
    auto outcome = run(logged(), [&] {
        host::external_music_request(4, 0, 1.0f);
        log.wait_for(1);
        host::external_music_request(6, 0, 1.0f);
        log.wait_for(2);
        std::printf("playing 4: %d\n", host::external_music_mixer().is_playing(playstation, 4));
        host::stop_external_music_worker();
        std::printf("after exit: %d\n", host::external_music_mixer().is_playing(playstation, 4));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(scan_lines(outcome.err),
              "[external-music] playing PlayStation cue 4 from /AXA/MUSIC1.XA channel=2\n"
              "[external-music] PlayStation cue 6 failed: PlayStation XA extent contains an invalid Mode 2 sector\n");
    EXPECT_EQ(outcome.out, "playing 4: 1\nafter exit: 0\n");
}

TEST_F(ExternalMusicWorker, TrackSixPlaysFromTheSecondMusicFileOnItsChannel) {
    fs::create_directories(roms);
    images::write_playstation_image(roms / "ps.img", {.music2 = xa_stream(14)});
    auto outcome = run(logged(), [&] {
        host::external_music_request(6, 0, 1.0f);
        log.wait_for(1);
        std::printf("playing 6: %d\n", host::external_music_mixer().is_playing(playstation, 6));
    });
    EXPECT_EQ(scan_lines(outcome.err), "[external-music] playing PlayStation cue 6 from /AXA/MUSIC2.XA channel=14\n");
    EXPECT_EQ(outcome.out, "playing 6: 1\n");
}

TEST_F(ExternalMusicWorker, AMissingFileFailsAndThePreviousCueGoesOn) {
    write_dreamcast();
    auto outcome = run(logged(), [&] {
        {
            media::DiscMediaState& state = media::disc_media_state();
            std::lock_guard lock(state.mutex);
            // Removes the entry from the scanned file list and leaves the image alone, so the
            // lookup by path for track 3 fails. The lock covers the edit, and the braces release
            // it before the worker needs the list for track 1.
            std::erase_if(state.dreamcast_image->files, [](const auto& entry) {
                return entry.path == "/MTHEMEB.STR";
            });
        }
        host::external_music_request(1, 0, 1.0f);
        log.wait_for(1);
        host::external_music_request(3, 0, 1.0f);
        log.wait_for(2);
        std::printf("playing 1: %d, pending: %d\n", host::external_music_mixer().is_playing(dreamcast, 1),
                    media::pending_external_music_request().has_value());
    });
    EXPECT_EQ(scan_lines(outcome.err),
              "[external-music] playing Dreamcast cue 1 from /MTHEMEA.STR\n"
              "[external-music] Dreamcast cue 3 failed: mapped disc asset is missing\n");
    EXPECT_EQ(outcome.out, "playing 1: 1, pending: 0\n");
}

TEST_F(ExternalMusicWorker, ASecondRequestDuringADecodeDropsTheFirstBuffer) {
    write_dreamcast();
    media::ExternalMusicWorkerHooks hooks = logged();
    // Runs on the worker between decode and install. The request for track 3 outdates the decoded
    // cue 1, whose buffer is dropped without a message. The check for track 1 keeps the hook from
    // asking again when cue 3 comes through.
    hooks.decoded = [](const media::ExternalMusicRequest& request) {
        if (request.track == 1) {
            host::external_music_request(3, 0, 1.0f);  // made while cue 1 waits for its install
        }
    };
    auto outcome = run(hooks, [&] {
        host::external_music_request(1, 0, 1.0f);
        log.wait_for(2);
        std::printf("playing 1: %d, playing 3: %d\n", host::external_music_mixer().is_playing(dreamcast, 1),
                    host::external_music_mixer().is_playing(dreamcast, 3));
    });
    EXPECT_EQ(scan_lines(outcome.err), "[external-music] playing Dreamcast cue 3 from /MTHEMEB.STR\n");
    EXPECT_EQ(outcome.out, "playing 1: 0, playing 3: 1\n");
}

TEST_F(ExternalMusicWorker, AStopAfterTheInstallCheckNeverLetsTheCancelledCuePlay) {
    write_dreamcast();
    std::thread stopper;
    media::ExternalMusicWorkerHooks hooks = logged();
    // Runs after the worker found the request still current. The stop gets a thread of its own, so
    // the hook returns without waiting for it and stop and install can overlap. Whichever comes
    // first, the cue must not be playing at the end.
    hooks.checked = [&] {
        stopper = std::thread([] {
            host::external_music_stop(0);
        });
    };
    auto outcome = run(hooks, [&] {
        host::external_music_request(1, 0, 1.0f);
        // Comes before the join, because `stopper` is assigned on the worker thread and is known
        // to be set once the request has finished.
        log.wait_for(1);
        stopper.join();
        std::printf("playing 1: %d, pending: %d\n", host::external_music_mixer().is_playing(dreamcast, 1),
                    media::pending_external_music_request().has_value());
    });
    EXPECT_EQ(outcome.out, "playing 1: 0, pending: 0\n");
}

TEST_F(ExternalMusicWorker, TheExitStopJoinsTheWorkerAfterItsDecodeAndReleasesTheCue) {
    write_dreamcast();
    std::mutex mutex;
    std::condition_variable changed;
    // Set under the mutex and tested by the wait, so a decode that ends before the wait begins is
    // still noticed.
    bool decoding = false;
    media::ExternalMusicWorkerHooks hooks = logged();
    hooks.decoded = [&](const media::ExternalMusicRequest&) {
        std::lock_guard lock(mutex);
        decoding = true;
        changed.notify_all();
    };
    auto outcome = run(hooks, [&] {
        host::external_music_request(1, 0, 1.0f);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] {
                return decoding;
            });
        }
        // Called once cue 1 is decoded, with its install possibly still ahead. The stop waits for
        // the worker to finish with it, and the cue must end up released whether or not it was
        // installed.
        host::stop_external_music_worker();
        log.wait_for(1);  // the worker was done with the request before the join returned
        // Later requests are still taken, but nothing is installed any more.
        bool taken = host::external_music_request(3, 0, 1.0f);
        // With the worker gone, track 3 is accepted but stays uninstalled, and the mixed sample of
        // 0 confirms that cue 1 no longer sounds.
        std::printf("taken: %d, playing: %d %d, mixed: %d\n", taken,
                    host::external_music_mixer().is_playing(dreamcast, 1),
                    host::external_music_mixer().is_playing(dreamcast, 3), mixed_sample());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "taken: 1, playing: 0 0, mixed: 0\n");
}

}  // namespace

}  // namespace external_music_test
