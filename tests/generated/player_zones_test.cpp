// Player zones (kind 29): the owner's unit within the radius (measured by the game's fast
// distance estimate) delivers the markers it carries; a zone holding every player's marker
// starts the mission end once, so that the level end's timer runs up to its length.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "marker_scene.h"

namespace player_zones_test {

namespace {

using namespace generated_test;
using namespace generated_test::markers;
using recomp::store_f32;
using recomp::store_u32;
using recomp::store_u8;

class PlayerZones : public MarkerScene {
protected:
    static constexpr uint32_t result_word = 0x80204000;
    static constexpr float centre_x = 100.0f, centre_z = 200.0f;

    void SetUp() override {
        MarkerScene::SetUp();
        make_pairs(2);
    }

    // Every player's zone and marker; player p's zone centre at (100 + 1000 p, ground, 200).
    void make_pairs(uint32_t players) {
        reset(players);
        for (uint32_t p = 0; p < players; ++p) {
            store_u32(rdram, zone_objects + 4 * p,
                      create_zone(p, centre_x + 1000.0f * static_cast<float>(p), centre_z));
        }
    }
    uint32_t zone_of(uint32_t p) const {
        return word(zone_objects + 4 * p);
    }

    // Runs the zone's update at level clock `now`; the walker's result word must stay as it was.
    void update(uint32_t zone_object, uint32_t now) {
        store_u32(rdram, level_clock, now);
        store_u32(rdram, result_word, 0x5A5A5A5A);
        call(func_80023400, {zone_object, result_word});
        EXPECT_EQ(word(result_word), 0x5A5A5A5Au) << "the zone stays in its list";
    }

    // The game's distance estimate from the zone's centre to a point.
    float estimate_from_centre(uint32_t zone_object, float x, float y, float z) {
        auto bits = [](float value) {
            return std::bit_cast<uint32_t>(value);
        };
        uint32_t centre = zone_object + zone::centre;
        call(func_8004233C, {word(centre), word(centre + 4), word(centre + 8), bits(x), bits(y), bits(z)});
        return f0();
    }

    // Player p's unit now carries player j's marker, as after a take.
    void carry(uint32_t p, uint32_t j) {
        call(func_80023198, {j, unit(p)});
    }
};

TEST_F(PlayerZones, TheOwnersUnitWithinTheRadiusDeliversWhatItCarries) {
    struct Case {
        const char* name;
        uint32_t visitor;  // whose unit comes to zone 0
        bool carries;      // its own marker (player 0's for the owner)
        bool at_edge;      // the distance equals the radius; else just beyond it
        bool delivered;
    };
    const Case cases[] = {
        {"the owner at the edge", 0, true, true, true},
        {"the owner just beyond", 0, true, false, false},
        {"the owner carrying nothing", 0, false, true, false},
        {"another player carrying a marker", 1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_pairs(2);
        uint32_t zone_object = zone_of(0);
        uint32_t marker_object = marker_of(0);
        if (c.carries) {
            carry(c.visitor, 0);
        }
        // A point off every axis, with the radius set to its estimated distance (or just below).
        const float x = centre_x + 21.0f, y = ground - 4.0f, z = centre_z - 13.0f;
        put_unit(c.visitor, x, y, z);
        float distance = estimate_from_centre(zone_object, x, y, z);
        store_f32(rdram, zone_object + zone::radius, c.at_edge ? distance : std::nextafter(distance, 0.0f));
        set_vector(marker_object + marker::position, 1.0f, 2.0f, 3.0f);
        uint8_t registered_before = byte(zone_object + zone::registered);
        update(zone_object, 1010);

        EXPECT_EQ(byte(unit(c.visitor) + unit_carried), c.carries && !c.delivered ? 1u : 0u);
        EXPECT_EQ(byte(zone_object + zone::registered), c.delivered ? 1u : registered_before);
        EXPECT_EQ(word(marker_object + marker::mode), c.carries && !c.delivered ? 1u : 0u);
        EXPECT_EQ(f32(marker_object + marker::position), c.delivered ? centre_x : 1.0f);
        EXPECT_EQ(f32(marker_object + marker::position + 4), c.delivered ? ground : 2.0f);
        EXPECT_EQ(f32(marker_object + marker::position + 8), c.delivered ? centre_z : 3.0f);
        EXPECT_EQ(word(zone_object + zone::clock), 1010u);
        EXPECT_EQ(word(zone_object + zone::previous_clock), 1010u);
        EXPECT_EQ(word(game_mode), 0u) << "zone 1's byte of player 1 is not at zone 0";
    }
}

TEST_F(PlayerZones, DeliveringAnotherPlayersMarkerPutsItThereAndWithEveryMarkerStartsTheMissionEnd) {
    for (bool own_registered : {true, false}) {
        SCOPED_TRACE(own_registered);
        make_pairs(2);
        uint32_t zone_object = zone_of(0);
        uint32_t marker_1 = marker_of(1);
        carry(0, 1);
        EXPECT_EQ(byte(zone_of(1) + zone::registered + 1), 0u) << "taken from its own zone";
        store_u8(rdram, zone_object + zone::registered, own_registered ? 1 : 0);
        put_unit(0, centre_x, ground, centre_z);
        update(zone_object, 1010);
        EXPECT_EQ(word(marker_1 + marker::mode), 2u);
        EXPECT_EQ(f32(marker_1 + marker::position), centre_x);
        EXPECT_EQ(f32(marker_1 + marker::position + 8), centre_z);
        EXPECT_EQ(byte(unit(0) + unit_carried + 1), 0u);
        EXPECT_EQ(byte(zone_object + zone::registered + 1), 1u);
        EXPECT_EQ(word(game_mode), own_registered ? 1u : 0u);
        EXPECT_EQ(word(game_mode_timer), own_registered ? 500u : 0u);
    }
}

TEST_F(PlayerZones, TheMissionEndStartsWhenEveryPlayersByteHasBitZero) {
    struct Case {
        const char* name;
        int32_t players;
        uint32_t registered;  // bytes 0..3
        bool starts;
    };
    const Case cases[] = {
        {"two players, both", 2, 0x01010000, true},
        {"two players, only the owner's", 2, 0x01000000, false},
        {"bit 0 counts, not the byte", 2, 0x01030000, true},
        {"an even byte is not there", 2, 0x01020000, false},
        {"a third player's byte beyond the count", 2, 0x01010001, true},
        {"three players, the third missing", 3, 0x01010000, false},
        {"no players", 0, 0, true},
        {"a negative count", -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t zone_object = zone_of(0);
        store_u32(rdram, player_count, static_cast<uint32_t>(c.players));
        store_u32(rdram, zone_object + zone::registered, c.registered);
        store_u32(rdram, game_mode, 0);
        store_u32(rdram, game_mode_timer, 0);
        update(zone_object, 1010);
        EXPECT_EQ(word(game_mode), c.starts ? 1u : 0u);
        EXPECT_EQ(word(game_mode_timer), c.starts ? 500u : 0u);
    }
}

TEST_F(PlayerZones, AStartedMissionEndIsNotRestartedSoTheTimerReachesTheLevelEndsLength) {
    // Zone 0 holds both markers from the start; a stand-in of the level's frame update adds each
    // frame's clock step to the timer while the game mode is 1.
    uint32_t zone_object = zone_of(0);
    store_u8(rdram, zone_object + zone::registered + 1, 1);
    store_u32(rdram, level_end_length, 3000);
    constexpr uint32_t step = 100;
    uint32_t now = 1000;
    int frames = 0;
    while (word(game_mode_timer) < word(level_end_length) && frames < 100) {
        now += step;
        update(zone_object, now);
        if (word(game_mode) == 1) {
            store_u32(rdram, game_mode_timer, word(game_mode_timer) + step);
        }
        ++frames;
    }
    EXPECT_EQ(word(game_mode_timer), 3000u);
    EXPECT_EQ(frames, 25) << "500 from the first frame's update, then 25 steps of 100";
}

}  // namespace

}  // namespace player_zones_test
