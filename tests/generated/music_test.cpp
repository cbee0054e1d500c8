// Music requests, the per-frame music machine with its track loading, the stored request and
// the two volume settings, with the music player planted and watched in the log (its master
// volumes too), and the tracks, songs of the test's own, held by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "master_volumes.h"
#include "memory_file_device.h"
#include "music_player_watch.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "support/console_fixture.h"
#include "support/game_data_cartridge.h"
#include "support/sound_image_builder.h"

namespace music_test {

namespace {

using generated_test::CallLog;
using generated_test::MemoryFileDevice;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr uint32_t music_buffer = 0x80142140;
constexpr uint32_t song_handle = 0x80142144;
constexpr uint32_t music_state = 0x80142148;
constexpr uint32_t requested_track = 0x8014214C;
constexpr uint32_t music_buffer_size = 0x80142150;
constexpr uint32_t stored_track = 0x80142154;
constexpr uint32_t stored_fade = 0x80142158;
constexpr uint32_t current_track = 0x8014215C;
constexpr uint32_t track_table = 0x8009B9F0;
constexpr uint32_t frame_rate = 0x8007CAB4;
constexpr uint32_t music_volume_setting = 0x80164034;

constexpr uint32_t idle = 0;
constexpr uint32_t playing = 1;
constexpr uint32_t fading_out = 2;
constexpr uint32_t start_requested = 3;

constexpr uint32_t buffer = 0x80400000;
constexpr uint32_t buffer_size = 9016;  // track 5 unpacks to 9,000 bytes, the largest
constexpr uint32_t playing_handle = 0x77;
constexpr uint32_t new_handle = 0x91;
constexpr uint32_t other_song_handle = 0x55;

// A song of one track: the start of every track file.
Bytes song_image() {
    return test_support::sound_images::build_song({.tracks = {{.main = {0x3C, 0x10}}}, .control = {0x80}}).bytes;
}

// The song followed by text up to `size` bytes.
Bytes track_data(uint32_t size, char seed) {
    Bytes bytes = song_image();
    for (uint32_t i = 0; bytes.size() < size; ++i) {
        std::string line = std::string("track ") + seed + " bar " + std::to_string(i % 23) + " ";
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    bytes.resize(size);
    return bytes;
}

class Music : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        device.install(rdram, &ctx);
        device.add_file("music/three.bin", track_three);
        device.add_file("music/five.pkd", generated_test::packed_game_file(track_five));
        recomp::copy_to_console(rdram, 0x80100000, "music/three.bin", 16);
        recomp::copy_to_console(rdram, 0x80100010, "music/five.pkd", 15);
        set_track(3, 0x80100000, false, 0.8f);
        set_track(5, 0x80100010, true, 0.95f);
        store_u32(rdram, frame_rate, 60);
        store_u32(rdram, music_buffer, buffer);
        store_u32(rdram, music_buffer_size, buffer_size);
        store_u32(rdram, music_volume_setting, 5);
        // The default gain and the volume's two factors, as the game data holds them.
        test_support::game_data::plant_values(rdram, test_support::game_data::music_volume_values());
        generated_test::watch_music_player(log, rdram);
        generated_test::watch_master_volumes(log, rdram);
        forget_volumes();
    }

    // The master volumes set to a value no volume setting gives, so that every write shows in
    // the log; the log starts again.
    void forget_volumes() {
        recomp::store_u16(rdram, generated::sound::music_player::effect_master_volume, 0x5A5A);
        recomp::store_u16(rdram, generated::sound::music_player::music_master_volume, 0x5A5A);
        log.clear();
    }

    void set_track(uint32_t track, uint32_t path, bool packed, float gain) {
        uint32_t entry = track_table + 12 * (track - 1);
        store_u32(rdram, entry, path);
        store_u32(rdram, entry + 4, packed ? 1 : 0);
        store_f32(rdram, entry + 8, gain);
    }

    // The player with the playing song's channel, and another song's still sounding; the next
    // song started takes the handle `new_handle`.
    void set_music(uint32_t state, uint16_t current, uint16_t requested) {
        generated_test::plant_music_player(rdram, &ctx);
        generated_test::keep_playing(rdram, 4, playing_handle);
        generated_test::keep_playing(rdram, 5, other_song_handle);
        store_u32(rdram, generated::sound::music_player::next_handle, new_handle);
        store_u32(rdram, music_state, state);
        store_u32(rdram, song_handle, playing_handle);
        store_u16(rdram, current_track, current);
        store_u16(rdram, requested_track, requested);
        log.clear();
    }

    void play(uint32_t track, uint32_t fade) {
        call(func_800038A8, {track, fade});
    }
    void frame() {
        call(func_80003948);
    }

    // The buffer holds the track, its song record started (relocated in place, once).
    bool buffer_holds(const Bytes& expected) {
        Bytes bytes(expected.size());
        recomp::copy_from_console(bytes.data(), rdram, buffer, static_cast<uint32_t>(bytes.size()));
        std::size_t song = song_image().size();
        return std::equal(bytes.begin() + song, bytes.end(), expected.begin() + song) &&
               load_u32(rdram, buffer + generated::sound::song_record::relocated) == 1;
    }
    // The playing song's channels end: the player counts none for it.
    void song_ends() {
        generated_test::end_playing(rdram, playing_handle);
    }

    const Bytes track_three = track_data(4000, '3');
    const Bytes track_five = track_data(9000, '5');
    MemoryFileDevice device;
    CallLog log;
};

TEST_F(Music, ARequestFadesThePlayingTrackThenLoadsThePackedTrackInPlaceAndStartsIt) {
    set_music(playing, 3, 3);
    play(5, 1000);
    EXPECT_EQ(log.lines(), Lines{"stop 77 fade 3C"});  // 60 frames
    EXPECT_EQ(load_u32(rdram, music_state), fading_out);
    EXPECT_EQ(load_u16(rdram, requested_track), 5u);

    log.clear();
    frame();  // still sounding
    EXPECT_EQ(load_u32(rdram, music_state), fading_out);
    song_ends();
    frame();  // silent: the start is requested for the next frame
    EXPECT_EQ(log.lines(), Lines{});
    EXPECT_EQ(load_u32(rdram, music_state), start_requested);
    EXPECT_TRUE(device.reads().empty());

    log.clear();
    frame();
    uint32_t packed_size = static_cast<uint32_t>(generated_test::packed_game_file(track_five).size());
    uint32_t packed_at = (buffer + buffer_size - packed_size) & ~3u;
    // The volume takes track 3's gain: 5 x 32,767 x 0.8 / 10.
    // The music stopped, the volume set, the song started (the player's lines in channel order).
    EXPECT_EQ(log.lines(), (Lines{"music volume 3332", "song 80400000 handle 91", "stop 55 fade 0"}));
    ASSERT_EQ(device.reads().size(), 2u);
    EXPECT_EQ(device.reads()[0].length, 4u);
    EXPECT_EQ(device.reads()[1].destination, packed_at);
    EXPECT_EQ(device.reads()[1].length, packed_size);
    EXPECT_EQ(device.reads()[1].position, 0u);
    EXPECT_TRUE(buffer_holds(track_five));
    EXPECT_EQ(load_u32(rdram, music_state), playing);
    EXPECT_EQ(load_u32(rdram, song_handle), new_handle);
    EXPECT_EQ(load_u16(rdram, current_track), 5u);
    EXPECT_EQ(device.open_files(), 0u);
}

TEST_F(Music, ARawTrackIsReadWholeToTheBufferAndTheVolumeTakesTheDefaultGainWhenNothingWasCurrent) {
    set_music(start_requested, 0, 3);
    frame();
    EXPECT_EQ(log.lines(), (Lines{"music volume 3FFF", "song 80400000 handle 91", "stop 77 fade 0", "stop 55 fade 0"}));
    ASSERT_EQ(device.reads().size(), 1u);
    EXPECT_EQ(device.reads()[0].destination, buffer);
    EXPECT_EQ(device.reads()[0].length, 4000u);
    EXPECT_TRUE(buffer_holds(track_three));
    EXPECT_EQ(load_u16(rdram, current_track), 3u);
}

TEST_F(Music, RequestsOnlyChangeTheRequestedTrackExceptFromPlayingOrIdle) {
    struct Case {
        uint32_t state;
        uint32_t track;  // as passed in a0
        uint32_t state_after;
        uint16_t requested_after;
        Lines calls;
    };
    const Case cases[] = {
        {playing, 0, fading_out, 0, {"stop 77 fade 1E"}},        // a stop fades out over 500 ms
        {playing, 0x10007, fading_out, 7, {"stop 77 fade 1E"}},  // the low 16 bits
        {idle, 7, start_requested, 7, {}},
        {idle, 0, idle, 0, {}},
        {fading_out, 7, fading_out, 7, {}},
        {start_requested, 7, start_requested, 7, {}},
        {playing, 40, playing, 2, {}},  // ignored
        {idle, 0xFFFF, idle, 2, {}},
    };
    for (const Case& c : cases) {
        set_music(c.state, 2, 2);
        log.clear();
        play(c.track, 500);
        EXPECT_EQ(load_u32(rdram, music_state), c.state_after) << c.state << " " << c.track;
        EXPECT_EQ(load_u16(rdram, requested_track), c.requested_after) << c.state << " " << c.track;
        EXPECT_EQ(log.lines(), c.calls) << c.state << " " << c.track;
    }
}

TEST_F(Music, AStopRequestFadesOutToIdleAndAStartOfTrackZeroStopsTheMusic) {
    set_music(playing, 3, 3);
    play(0, 500);
    EXPECT_EQ(log.lines(), (Lines{"stop 77 fade 1E"}));
    song_ends();
    frame();
    EXPECT_EQ(load_u32(rdram, music_state), idle);
    frame();
    EXPECT_EQ(log.lines(), (Lines{"stop 77 fade 1E"}));  // nothing more

    set_music(start_requested, 3, 0);
    log.clear();
    frame();
    EXPECT_EQ(log.lines(), (Lines{"stop 77 fade 0", "stop 55 fade 0"}));  // all music
    EXPECT_EQ(load_u32(rdram, music_state), idle);
    EXPECT_EQ(load_u16(rdram, current_track), 0u);
    EXPECT_TRUE(device.reads().empty());
}

TEST_F(Music, AFadeCountsFramesAtTheFrameRateInUnsigned32BitArithmetic) {
    struct Case {
        uint32_t rate;
        uint32_t fade;
        std::string call;
    };
    const Case cases[] = {{50, 1000, "stop 77 fade 32"},
                          {60, 10, "stop 77 fade 0"},
                          {60, 0x0444482D, "stop 77 fade 3C"},       // 60 x fade wraps to 60,044
                          {60, 0x02222223, "stop 77 fade 20C49B"}};  // 60 x fade is above 2^31
    for (const Case& c : cases) {
        store_u32(rdram, frame_rate, c.rate);
        set_music(playing, 3, 3);
        log.clear();
        play(9, c.fade);
        EXPECT_EQ(log.lines(), Lines{c.call}) << c.fade;
    }
}

TEST_F(Music, TheStoredRequestPlaysOnceAndIsForgotten) {
    set_music(idle, 0, 0);
    call(func_80004040, {9, 300});
    EXPECT_EQ(load_u16(rdram, stored_track), 9u);
    EXPECT_EQ(load_u32(rdram, stored_fade), 300u);
    EXPECT_EQ(call(func_80004068, {}), 1u);
    EXPECT_EQ(load_u32(rdram, music_state), start_requested);
    EXPECT_EQ(load_u16(rdram, requested_track), 9u);
    EXPECT_EQ(load_u16(rdram, stored_track), 0u);
    EXPECT_EQ(load_u32(rdram, stored_fade), 0u);
    EXPECT_EQ(call(func_80004068, {}), 0u);
    EXPECT_EQ(load_u16(rdram, requested_track), 9u);
}

TEST_F(Music, TheEffectVolumeIsTenthsOfFullVolume) {
    struct Case {
        uint32_t setting;
        std::string call;
    };
    for (Case c : {Case{10, "effect volume 7FFF"}, Case{3, "effect volume 2666"}, Case{0, "effect volume 0"},
                   Case{0xFFFFFFFF, "effect volume F334"}}) {  // -1 x 32,767 / 10, towards zero
        forget_volumes();
        call(func_80004138, {c.setting});
        EXPECT_EQ(log.lines(), Lines{c.call}) << c.setting;
    }
}

// --- the host's hooks ----------------------------------------------------------------------------

Lines hook_calls;
void take_request(uint8_t* rdram, recomp_context* ctx) {
    hook_calls.push_back("play " + generated_test::hex(recomp::argument(rdram, ctx, 0)) + " " +
                         generated_test::hex(recomp::argument(rdram, ctx, 1)));
    recomp::set_argument(ctx, 0, 0);
}
void note_volume(uint8_t* rdram, recomp_context* ctx) {
    hook_calls.push_back("volume " + generated_test::hex(recomp::argument(rdram, ctx, 0)));
}

TEST_F(Music, TheHostsHooksSeeEachRequestAndVolumeFirstAndATakenRequestStopsTheGamesMusic) {
    hook_calls.clear();
    generated::install_game_music_hooks({take_request, note_volume});
    set_music(playing, 3, 3);
    play(5, 1000);
    call(func_800040AC, {4});
    generated::install_game_music_hooks({});
    EXPECT_EQ(hook_calls, (Lines{"play 5 3E8", "volume 4"}));
    // The volumes' lines come first in what one look at the log finds.
    EXPECT_EQ(log.lines(), (Lines{"music volume 28F5", "stop 77 fade 3C"}));  // 4 x 32,767 x 0.8 / 10
    EXPECT_EQ(load_u16(rdram, requested_track), 0u);
    EXPECT_EQ(load_u32(rdram, music_state), fading_out);
}

}  // namespace

}  // namespace music_test
