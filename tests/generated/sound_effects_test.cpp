// Positional attenuation over the listener chain, the effect call, looping sounds, their
// silencing and the delayed stops, with the music player planted and watched.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "music_player_watch.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "support/console_fixture.h"

namespace sound_effects_test {

namespace {

using generated_test::CallLog;
using generated_test::hex;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using Lines = std::vector<std::string>;

constexpr uint32_t first_listener = 0x80101510;
constexpr uint32_t listeners = 0x80300000;  // 0x200 bytes each
constexpr uint32_t position = 0x80100000;
constexpr uint32_t volume_word = 0x80100020;
constexpr uint32_t pan_word = 0x80100022;
constexpr uint32_t effect_bank = 0x801421F4;
constexpr uint32_t second_bank = 0x801421F0;
constexpr uint32_t time_high = 0x80141CA0;
constexpr uint32_t time_low = 0x80141CA4;
constexpr uint32_t delayed_stops = 0x80142160;
constexpr uint32_t player_records = 0x800AA688;
constexpr uint32_t active_player = 0x80159684;
constexpr uint32_t player_record = 0x80150000;
constexpr uint32_t handle_slot = 0x80100040;

struct Vector {
    float x, y, z;
};

class SoundEffects : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The attenuation's constants: a full pan within 10 units, pan 0..128 around 64, the
        // volume falling by 1/1024 a unit up to 1,000 units and 1,024 units beyond them.
        store_f32(rdram, 0x80095FA4, 10000.0f);
        store_f64(rdram, 0x80095FA8, 10.0);
        store_f32(rdram, 0x80095FB0, 64.0f);
        store_f32(rdram, 0x80095FB4, 64.0f);
        store_f32(rdram, 0x80095FB8, 2147483648.0f);
        store_f64(rdram, 0x80095FC0, 1000.0);
        store_f32(rdram, 0x80095FC8, 1024.0f);
        store_f64(rdram, 0x80095FD0, 1.0 / 1024);
        store_f64(rdram, 0x80095FD8, 1.0);
        store_f32(rdram, 0x80095FE0, 2147483648.0f);
        store_f64(rdram, 0x80095FE8, 0.0);
        store_f32(rdram, 0x80099078, 1.0f);  // the normaliser's unit length
        store_u32(rdram, effect_bank, 0x80210000);
        store_u32(rdram, second_bank, 0x80220000);
        store_u32(rdram, active_player, 1);
        store_u32(rdram, player_records + 4, player_record);
        generated_test::watch_music_player(log, rdram);
        replant();
    }

    // A fresh player whose next effect takes handle 0x31, its sounds playing under `playing`
    // (one channel each); the log starts again.
    void replant(std::vector<uint32_t> playing = {}) {
        generated_test::plant_music_player(rdram, &ctx);
        for (uint32_t k = 0; k < playing.size(); ++k) {
            generated_test::keep_playing(rdram, 4 + k, playing[k]);
        }
        store_u32(rdram, generated::sound::music_player::next_handle, 0x31);
        log.clear();
    }

    // Chains listeners at these positions with these side axes, in order.
    void set_listeners(const std::vector<std::pair<Vector, Vector>>& chain) {
        store_u32(rdram, first_listener, chain.empty() ? 0 : listeners);
        for (uint32_t i = 0; i < chain.size(); ++i) {
            uint32_t record = listeners + 0x200 * i;
            auto [at, side] = chain[i];
            set_vector(record + 0x18, at);
            store_f32(rdram, record + 0x190, side.x);
            store_f32(rdram, record + 0x1A0, side.y);
            store_f32(rdram, record + 0x1B0, side.z);
            store_u32(rdram, record + 0xC4, i + 1 < chain.size() ? record + 0x200 : 0);
        }
    }
    void set_vector(uint32_t address, Vector v) {
        store_f32(rdram, address, v.x);
        store_f32(rdram, address + 4, v.y);
        store_f32(rdram, address + 8, v.z);
    }
    void set_time(uint64_t microseconds) {
        store_u32(rdram, time_high, static_cast<uint32_t>(microseconds >> 32));
        store_u32(rdram, time_low, static_cast<uint32_t>(microseconds));
    }
    CallLog log;
};

const Vector side_x{1, 0, 0};
const Vector side_z{0, 0, 1};

TEST_F(SoundEffects, TheNearestListenerSetsThePanAndTheDistanceScalesTheVolume) {
    struct Case {
        const char* name;
        std::vector<std::pair<Vector, Vector>> chain;
        uint16_t volume;
        uint16_t pan;
    };
    const Case cases[] = {
        // 5 units off along the side axis by 3/5, narrowed by 5/10: pan 64 + 0.3 x 64.
        {"one near listener", {{{3, 0, 4}, side_x}}, 1019, 83},
        // The second listener is nearer (8 units, straight against its side axis).
        {"a nearer second listener", {{{20, 0, 0}, side_x}, {{0, 0, -8}, side_z}}, 1016, 12},
        {"a farther second listener", {{{0, 0, -8}, side_z}, {{20, 0, 0}, side_x}}, 1016, 12},
        // Beyond 10 units the pan is not narrowed.
        {"a listener beyond the full pan", {{{20, 0, 0}, side_x}}, 1004, 128},
        // From 1,000 units on the distance counts as 1,024: silence.
        {"a listener out of hearing", {{{2000, 0, 0}, side_x}}, 0, 128},
        // Without listeners the pan stays and the starting distance silences the sound.
        {"no listener", {}, 0, 0x1234},
    };
    for (const Case& c : cases) {
        set_listeners(c.chain);
        set_vector(position, {0, 0, 0});
        store_u16(rdram, volume_word, 1024);
        store_u16(rdram, pan_word, 0x1234);
        call(func_80003B28, {volume_word, pan_word, position});
        EXPECT_EQ(load_u16(rdram, volume_word), c.volume) << c.name;
        EXPECT_EQ(load_u16(rdram, pan_word), c.pan) << c.name;
    }
}

TEST_F(SoundEffects, AnEffectPlaysFromTheEffectBankWithItsPitchOffsetOnlyWhenItStarted) {
    struct Case {
        float pitch;
        uint32_t handle;
        Lines pitch_calls;
    };
    const Lines started = {"effect 12 of 80220000 handle 31 volume 2BC pan 28 priority 0"};
    const Case cases[] = {
        {0.5f, 0x31, {"pitch 31 3F000000"}},
        {0.0f, 0x31, {}},  // not above the threshold
        {-0.5f, 0x31, {}},
        {0.5f, 0, {}},  // nothing started: the player has no free channel for it
    };
    for (const Case& c : cases) {
        replant();
        if (c.handle == 0) {
            for (uint32_t k = 4; k < generated_test::planted_player_channel_count; ++k) {
                generated_test::keep_playing(rdram, k, 0x90 + k);  // songs: never taken by effects
            }
            log.clear();
        }
        uint32_t handle = call_with(func_80003D58, 0x12u, c.pitch, 700u, 40u, 0x1FFFFu, 0u, 1.0f, 2.0f, 3.0f);
        EXPECT_EQ(handle, c.handle);
        // Not positional: volume and pan as given; the priority's low 16 bits, signed (-1: the
        // effect's own, 0 in the bank of zeros); from the second bank, the effect bank's samples
        // selected (a bank not installed selects nothing).
        Lines expected = c.handle != 0 ? started : Lines{};
        expected.insert(expected.end(), c.pitch_calls.begin(), c.pitch_calls.end());
        EXPECT_EQ(log.lines(), expected) << c.pitch;
    }
}

TEST_F(SoundEffects, APositionalEffectTakesItsVolumeAndPanFromThePositionOnTheStack) {
    set_listeners({{{3, 0, 4}, side_x}});
    call_with(func_80003D58, 0x12u, 0.0f, 1024u, 40u, 5u, 1u, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(log.lines(), (Lines{"effect 12 of 80220000 handle 31 volume 3FB pan 53 priority 5"}));
}

TEST_F(SoundEffects, ALoopingSoundStartsUpdatesAndStopsWithItsVolume) {
    set_listeners({{{3, 0, 4}, side_x}});
    set_vector(position, {0, 0, 0});
    struct Case {
        const char* name;
        uint32_t handle;
        uint32_t sound;
        uint32_t volume;
        uint32_t player_state;
        uint32_t handle_after;
        Lines calls;
    };
    const Case cases[] = {
        {"a new sound", 0, 0x12, 1024, 0, 0x31, {"effect 12 of 80220000 handle 31 volume 3FB pan 53 priority 0"}},
        {"a playing sound", 0x44, 0x12, 1024, 0, 0x44, {"volume 44 3FB", "pan 44 53"}},
        {"volume 0", 0x44, 0x12, 0, 0, 0, {}},
        {"sound 0", 0x44, 0, 1024, 0, 0, {}},
        {"the player's sound state", 0x44, 0x12, 1024, 1, 0, {}},
        {"silence without a sound", 0, 0x12, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        recomp::fill_console(rdram, delayed_stops, 0, 8 * 16);
        store_u32(rdram, player_record, c.player_state);
        store_u32(rdram, handle_slot, c.handle);
        replant({0x44});
        call(func_80003E3C, {handle_slot, position, c.sound, c.volume});
        EXPECT_EQ(load_u32(rdram, handle_slot), c.handle_after) << c.name;
        EXPECT_EQ(log.lines(), c.calls) << c.name;
        // A silenced sound that played waits in a delayed stop.
        bool queued = c.handle != 0 && c.handle_after == 0;
        EXPECT_EQ(load_u32(rdram, delayed_stops), queued ? c.handle : 0u) << c.name;
    }
}

// The game leaves the pan unset when no listener sets it; here it is 0 then.
TEST_F(SoundEffects, WithoutListenersALoopingSoundTakesPan0AndTheStartingDistance) {
    set_listeners({});
    store_f32(rdram, 0x80095FA4, 100.0f);
    store_u32(rdram, handle_slot, 0x44);
    store_u32(rdram, player_record, 0);
    replant({0x44});
    call(func_80003E3C, {handle_slot, position, 0x12, 1024});
    EXPECT_EQ(log.lines(), (Lines{"volume 44 39C", "pan 44 0"}));  // 1024 x (1 - 100/1024)
}

TEST_F(SoundEffects, ASilencedLoopingSoundStopsWithA25FrameFadeAfterATenthOfASecond) {
    set_listeners({{{3, 0, 4}, side_x}});
    set_time(0x00000001FFFF0000ull);  // the expiry carries into the high word
    store_u32(rdram, handle_slot, 0x44);
    replant({0x44});
    call(func_80003E3C, {handle_slot, position, 0x12, 0});
    EXPECT_EQ(load_u32(rdram, delayed_stops + 8), 2u);
    EXPECT_EQ(load_u32(rdram, delayed_stops + 12), 0x000086A0u);

    for (uint64_t after : {0ull, 50000ull, 100000ull}) {  // due only once the time has passed
        set_time(0x00000001FFFF0000ull + after);
        call(func_800037E0);
        EXPECT_TRUE(log.lines().empty()) << after;
    }
    set_time(0x00000001FFFF0000ull + 100001);
    call(func_800037E0);
    EXPECT_EQ(log.lines(), Lines{"stop 44 fade 19"});
    EXPECT_EQ(load_u32(rdram, delayed_stops), 0u);
    log.clear();
    call(func_800037E0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SoundEffects, EightDelayedStopsFillTheSlotsAndANinthIsRefused) {
    set_time(1000);
    replant({1, 2, 3, 4, 5, 6, 7, 8});
    for (uint32_t handle = 1; handle <= 8; ++handle) {
        EXPECT_EQ(call(func_80003764, {handle}), 1u);
    }
    EXPECT_EQ(call(func_80003764, {9}), 0u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(load_u32(rdram, delayed_stops + 16 * i), i + 1);
    }
    set_time(1000 + 100001);
    call(func_80003948);  // the music machine, idle, runs the due stops every frame
    EXPECT_EQ(log.lines().size(), 8u);
    EXPECT_EQ(call(func_80003764, {9}), 1u);
}

TEST_F(SoundEffects, SilencingStopsTheLoopingSoundsOfObjectKinds3_10And11) {
    constexpr uint32_t pool = 0x80320000;
    store_u32(rdram, 0x801642F8, pool);
    struct Object {
        uint16_t index;
        int16_t next;
        uint32_t kind;
    };
    // The list runs 4, 1, 2, 0, 5; object 3 is not in it.
    const Object objects[] = {{4, 1, 10}, {1, 2, 3}, {2, 0, 4}, {0, 5, 11}, {5, -1, 3}, {3, -1, 10}};
    for (const Object& object : objects) {
        uint32_t record = pool + 148 * object.index;
        store_u16(rdram, record, static_cast<uint16_t>(object.next));
        store_u32(rdram, record + 0x08, object.kind);
        store_u32(rdram, record + 0x48, 0x100 + object.index);
        store_u32(rdram, record + 0x4C, 0x200 + object.index);
    }
    store_u16(rdram, 0x801642F0, 4);
    call(func_80003F38);
    std::vector<uint32_t> queued;
    for (uint32_t i = 0; i < 8; ++i) {
        queued.push_back(load_u32(rdram, delayed_stops + 16 * i));
    }
    EXPECT_EQ(queued, (std::vector<uint32_t>{0x104, 0x201, 0x100, 0x205, 0, 0, 0, 0}));
    EXPECT_EQ(load_u32(rdram, pool + 148 * 4 + 0x48), 0u);
    EXPECT_EQ(load_u32(rdram, pool + 148 * 1 + 0x4C), 0u);
    EXPECT_EQ(load_u32(rdram, pool + 148 * 1 + 0x48), 0x101u);  // kind 3 keeps its sound at +0x4C
    EXPECT_EQ(load_u32(rdram, pool + 148 * 2 + 0x48), 0x102u);  // kind 4 has none
    EXPECT_EQ(load_u32(rdram, pool + 148 * 3 + 0x48), 0x103u);  // not in the list

    store_u16(rdram, 0x801642F0, 0xFFFF);  // an empty list
    call(func_80003F38);
    EXPECT_EQ(load_u32(rdram, delayed_stops + 16 * 4), 0u);
}

}  // namespace

}  // namespace sound_effects_test
