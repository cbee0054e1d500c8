// Player markers (kind 19): their creation with the zone, the level routine that makes every
// player's pair, the take/drop/return moves, the update's table of who takes a marker in which
// mode, the dropped marker's way home, and the draw through the real model draw routine.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "marker_scene.h"
#include "matrix_support.h"
#include "recomp/overlays.h"

namespace player_markers_test {

namespace {

using namespace generated_test;
using namespace generated_test::markers;
using recomp::load_u16;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// Fixture for the marker tests that run without drawing. Each test lays out zones, markers and
// units in console memory, calls one of the game's routines, and reads the changed fields back
// from the same memory.
class PlayerMarkers : public MarkerScene {
protected:
    static constexpr uint32_t result_word = 0x80204000;

    // Runs the marker's update at level clock `now` through the address the behaviour table
    // holds; the walker's result word must stay as it was.
    void update(uint32_t marker_object, uint32_t now) {
        // The clock has to be stored before the call, because the update works out the elapsed
        // time as the level clock minus the marker's previous_clock. The sentinel in result_word
        // then shows whether the update wrote anything through its second argument.
        store_u32(rdram, level_clock, now);
        store_u32(rdram, result_word, 0x5A5A5A5A);
        call(recomp::overlays::get_function(0x80022BB0), {marker_object, result_word});
        EXPECT_EQ(word(result_word), 0x5A5A5A5Au) << "the marker stays in its list";
    }
};

TEST_F(PlayerMarkers, AZoneIsMadeWithItsMarkerRegisteredAtItAndBothStandOnTheGround) {
    store_u32(rdram, level_clock, 4321);
    // Only the low byte of the player and the low 16 bits of the angle count.
    constexpr uint32_t spot = 0x80203000;
    set_vector(spot, 12.0f, 100.0f, -34.0f);
    // 0x301 cut to its low byte is player 1, and 0x12400 cut to 16 bits is 0x2400. That one angle
    // has to turn up both in the zone's angle and in the marker's spin.
    uint32_t zone_object = call(func_800231F0, {0x301, owner_id(1), spot, 0x12000 | 0x0400});
    ASSERT_NE(zone_object, 0u);
    uint32_t marker_object = marker_of(1);
    ASSERT_NE(marker_object, 0u);

    EXPECT_EQ(word(zone_object + kind), 29u);
    EXPECT_EQ(word(zone_object + zone::previous_clock), 4321u);
    EXPECT_EQ(word(zone_object + zone::clock), 4321u);
    EXPECT_EQ(f32(zone_object + zone::centre), 12.0f);
    // The spot was given at height 100, but the creation keeps only its x and z and puts the
    // ground's height in y.
    EXPECT_EQ(f32(zone_object + zone::centre + 4), ground);
    EXPECT_EQ(f32(zone_object + zone::centre + 8), -34.0f);
    EXPECT_EQ(load_u16(rdram, zone_object + zone::angle), 0x2400u);
    EXPECT_EQ(word(zone_object + zone::owner), owner_id(1));
    EXPECT_EQ(f32(zone_object + zone::rotation), 0.0f);
    // The rotation turns against the stored angle, hence the minus sign. The cast narrows the
    // product to the float that the field holds, so the comparison can be exact.
    EXPECT_EQ(f32(zone_object + zone::rotation + 4), static_cast<float>(-(0x2400 * zone_angle_to_rotation)));
    EXPECT_EQ(f32(zone_object + zone::rotation + 8), 0.0f);
    EXPECT_EQ(f32(zone_object + zone::radius), radius);
    EXPECT_EQ(word(zone_object + zone::unused), 0u);
    EXPECT_EQ(word(zone_object + zone::cleared), 0u);
    EXPECT_EQ(word(zone_object + zone::registered), 0x00010000u) << "bytes 0, 1, 0, 0: the owner's marker";
    EXPECT_EQ(byte(zone_object + zone::owner_player), 1u);

    EXPECT_EQ(word(marker_object + kind), 19u);
    // Both clocks start at the creation time, so the first update measures its elapsed time from
    // here and not from zero.
    EXPECT_EQ(word(marker_object + marker::previous_clock), 4321u);
    EXPECT_EQ(word(marker_object + marker::clock), 4321u);
    // Position and home start out equal. Only position changes on a drop, and home keeps the point
    // to which a later return brings the marker back.
    for (uint32_t at : {marker::position, marker::home}) {
        EXPECT_EQ(f32(marker_object + at), 12.0f);
        EXPECT_EQ(f32(marker_object + at + 4), ground);
        EXPECT_EQ(f32(marker_object + at + 8), -34.0f);
    }
    EXPECT_EQ(load_u16(rdram, marker_object + marker::spin), 0x2400u);
    EXPECT_EQ(f32(marker_object + marker::rotation), 0.0f);
    EXPECT_EQ(f32(marker_object + marker::rotation + 4), static_cast<float>(-(0x2400 * marker_angle_to_rotation)));
    EXPECT_EQ(f32(marker_object + marker::rotation + 8), 0.0f);
    EXPECT_EQ(word(marker_object + marker::model), model_of(owner_id(1)));
    EXPECT_EQ(word(marker_object + marker::mode), 0u);
    EXPECT_EQ(word(marker_object + marker::dropped_time), 0u);
    EXPECT_EQ(word(marker_object + marker::owner), owner_id(1));
    EXPECT_EQ(byte(marker_object + marker::owner_player), 1u);
    // Mode 0 goes together with a link to the zone. A take follows this link to find the zone
    // whose registration byte it must clear.
    EXPECT_EQ(word(marker_object + marker::link), zone_object);
}

TEST_F(PlayerMarkers, WithoutRoomTheZoneIsNotMadeAndWithoutRoomForTheMarkerTheZoneKeepsNoLink) {
    constexpr uint32_t stale = 0x8033CAFE;
    // Room for nothing: no zone, no marker, the marker word untouched.
    while (pool_scene->create(1, 3) >= 0) {
    }
    // The stale word tells two failures apart: with no room for the zone it survives, while a zone
    // made without its marker overwrites it with 0.
    store_u32(rdram, marker_objects + 4 * 1, stale);
    EXPECT_EQ(create_zone(1, 0.0f, 0.0f), 0u);
    EXPECT_EQ(word(marker_objects + 4 * 1), stale);

    // Room for one record: the zone is made, the marker word becomes 0.
    reset(2);
    // 499 records leave exactly one of the pool's 500 free. The zone is created first and uses it
    // up, so it is the marker's creation that fails.
    for (int made = 0; made < 499; ++made) {
        ASSERT_GE(pool_scene->create(1, 3), 0);
    }
    store_u32(rdram, marker_objects + 4 * 1, stale);
    uint32_t zone_object = create_zone(1, 5.0f, 6.0f);
    ASSERT_NE(zone_object, 0u);
    EXPECT_EQ(word(zone_object + kind), 29u);
    EXPECT_EQ(word(marker_objects + 4 * 1), 0u);
    EXPECT_EQ(pool_scene->list(0x80164180), std::vector<int>{}) << "the pool is used up";
}

TEST_F(PlayerMarkers, TheLevelRoutineMakesEachPlayersPairAtItsUnitAndActivatesThem) {
    reset(3);
    // The units must stand in place before the level routine runs, since it takes each pair's
    // position from them. The different x values 0, 10 and 20 would expose a pair made at the
    // wrong player's unit.
    for (uint32_t p = 0; p < 3; ++p) {
        put_unit(p, 10.0f * static_cast<float>(p), 50.0f, -5.0f);
    }
    call(func_80022FC8, {});
    EXPECT_EQ(pool_scene->list(0x80164182), std::vector<int>{}) << "new list A moved into the active list";
    // Three players with a zone and a marker each give six active objects.
    EXPECT_EQ(pool_scene->list(0x801642F0).size(), 6u);
    for (uint32_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        uint32_t zone_object = word(zone_objects + 4 * p);
        ASSERT_NE(zone_object, 0u);
        EXPECT_EQ(word(zone_object + zone::owner), owner_id(p));
        EXPECT_EQ(byte(zone_object + zone::owner_player), p);
        EXPECT_EQ(f32(zone_object + zone::centre), 10.0f * static_cast<float>(p));
        EXPECT_EQ(load_u16(rdram, zone_object + zone::angle), 0u);
        EXPECT_EQ(word(marker_of(p) + marker::link), zone_object);
    }
    EXPECT_EQ(word(zone_objects + 4 * 3), 0u) << "no fourth player";
    call(func_80022E68, {});  // the empty routine changes nothing
    EXPECT_EQ(pool_scene->list(0x801642F0).size(), 6u);

    // The update walker reaches both kinds through the game's behaviour table.
    call(func_80047804, {});
    constexpr uint32_t kind_enable = 0x800AA6B4;  // row 0
    // The table has one byte per kind, here for the marker (19) and the zone (29). Both must be on
    // for the walker to reach the objects whose clocks are checked below.
    store_u8(rdram, kind_enable + 19, 1);
    store_u8(rdram, kind_enable + 29, 1);
    store_u32(rdram, level_clock, 1500);
    call(func_80046ED4, {0});
    EXPECT_EQ(pool_scene->list(0x801642F0).size(), 6u);
    for (uint32_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        // The spin began at the zone's angle 0 and one update adds 255, so this value also shows
        // that the walker ran each marker's update once.
        EXPECT_EQ(load_u16(rdram, marker_of(p) + marker::spin), 255u);
        EXPECT_EQ(word(marker_of(p) + marker::previous_clock), 1500u);
        EXPECT_EQ(word(word(zone_objects + 4 * p) + zone::previous_clock), 1500u);
    }
}

// The update over the four modes: who takes the marker, with which message to its owner.
TEST_F(PlayerMarkers, AUnitInReachTakesTheMarkerByModeOwnerAndState) {
    // The taker relative to player 0, who owns the marker in every case: owner stands for unit 0
    // and other for unit 1.
    enum class Who {
        owner,
        other
    };
    struct Case {
        const char* name;
        uint32_t mode;
        Who who;
        uint32_t state;
        float distance;  // along x from the marker
        bool taken;
        const char* text;
    };
    // In the last column, taken and taken_back are message texts, not the bool field that is also
    // called taken. The rows at 9.0 and at exactly reach show that the distance must be strictly
    // less than the reach, and the rows for states 25, 26 and 27 show that only the last two of
    // these refuse a take.
    const Case cases[] = {
        {"another player's unit at a zone", 0, Who::other, 0, 9.0f, true, taken},
        {"another player's unit, delivered marker", 2, Who::other, 0, 9.0f, true, taken},
        {"another player's unit, dropped marker", 3, Who::other, 0, 9.0f, true, taken},
        {"the owner at its own zone", 0, Who::owner, 0, 0.0f, false, ""},
        {"the owner recovers its delivered marker", 2, Who::owner, 0, 9.0f, true, taken_back},
        {"the owner recovers its dropped marker", 3, Who::owner, 0, 9.0f, true, taken_back},
        {"a dying unit", 0, Who::other, 26, 0.0f, false, ""},
        {"a dead unit", 3, Who::other, 27, 0.0f, false, ""},
        {"another state", 3, Who::other, 25, 0.0f, true, taken},
        {"just at the reach", 0, Who::other, 0, reach, false, ""},
        {"a taken marker", 1, Who::other, 0, 0.0f, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset(2);
        uint32_t zone_object = create_zone(0, 100.0f, 200.0f);
        uint32_t marker_object = marker_of(0);
        store_u32(rdram, marker_object + marker::mode, c.mode);
        // The link follows the mode as the game leaves it for a marker at its zone. In the other
        // modes it is 0 here, so a take finds no zone and the registration byte must stay 1.
        uint32_t link = c.mode == 0 ? zone_object : 0;
        store_u32(rdram, marker_object + marker::link, link);
        uint32_t taker = c.who == Who::owner ? 0 : 1;
        // The unit stands at the marker's height and z, so c.distance is the whole distance
        // between them.
        put_unit(taker, 100.0f + c.distance, ground, 200.0f);
        store_u32(rdram, unit(taker) + unit_state, c.state);
        update(marker_object, 1010);

        EXPECT_EQ(word(marker_object + marker::mode), c.taken ? 1u : c.mode);
        // A take points the link at the taker's unit in place of the zone. Without a take the link
        // must be exactly what was stored above.
        EXPECT_EQ(word(marker_object + marker::link), c.taken ? unit(taker) : link);
        EXPECT_EQ(byte(unit(taker) + unit_carried + 0), c.taken ? 1u : 0u) << "carries player 0's marker";
        EXPECT_EQ(byte(unit(taker) + unit_carried + 1), 0u);
        EXPECT_EQ(byte(zone_object + zone::registered), c.taken && c.mode == 0 ? 0u : 1u)
            << "a take from the zone it is linked to unregisters it there";
        EXPECT_EQ(message(0), c.text);
        EXPECT_EQ(message_end_time(0), c.taken ? message_end() : 0u);
        EXPECT_EQ(message(1), "") << "only the owner is told";
    }
}

// Calls the take routine directly, without the update's checks of distance, mode and state, to
// show that only the kind of object behind the link decides whether a registration byte is
// cleared.
TEST_F(PlayerMarkers, ATakeUnregistersOnlyAtAZoneItIsLinkedTo) {
    uint32_t zone_object = create_zone(1, 0.0f, 0.0f);
    uint32_t marker_object = marker_of(1);
    // Linked to a unit (as after a delivery): no zone byte changes.
    store_u32(rdram, marker_object + marker::link, unit(1));
    // The player argument counts by its low byte alone: 0x201 means player 1. The second argument
    // is the unit that receives the marker.
    EXPECT_EQ(call(func_80023198, {0x201, unit(0)}), 1u);
    EXPECT_EQ(byte(zone_object + zone::registered + 1), 1u);
    EXPECT_EQ(word(marker_object + marker::mode), 1u);
    EXPECT_EQ(word(marker_object + marker::link), unit(0));
    EXPECT_EQ(byte(unit(0) + unit_carried + 1), 1u);
    // Linked to its zone: that zone's byte of the player is cleared, the others stay.
    store_u8(rdram, zone_object + zone::registered + 0, 1);
    store_u32(rdram, marker_object + marker::link, zone_object);
    EXPECT_EQ(call(func_80023198, {1, unit(0)}), 1u);
    // Byte 0, planted above, survives and byte 1, that of the marker's player, is cleared:
    // 0x01010000 becomes 0x01000000.
    EXPECT_EQ(word(zone_object + zone::registered), 0x01000000u);
}

TEST_F(PlayerMarkers, ADropLaysTheMarkerOnTheGroundAtThePointAndStartsItsTime) {
    create_zone(1, 0.0f, 0.0f);
    uint32_t marker_object = marker_of(1);
    // Taking the marker first gives it mode 1 and a link to a unit, so that the drop has both to
    // change. The 777 stored next does the same for the time.
    call(func_80023198, {1, unit(0)});
    store_u32(rdram, marker_object + marker::dropped_time, 777);
    constexpr uint32_t point = 0x80205000;
    set_vector(point, 31.0f, 900.0f, -47.0f);
    // 0x101 again selects player 1 by its low byte. Of the point, x and z are kept, while the
    // height 900 gives way to the ground's.
    call(func_80023060, {0x101, point});
    EXPECT_EQ(f32(marker_object + marker::position), 31.0f);
    EXPECT_EQ(f32(marker_object + marker::position + 4), ground);
    EXPECT_EQ(f32(marker_object + marker::position + 8), -47.0f);
    EXPECT_EQ(word(marker_object + marker::link), 0u);
    EXPECT_EQ(word(marker_object + marker::dropped_time), 0u);
    EXPECT_EQ(word(marker_object + marker::mode), 3u);
    EXPECT_EQ(byte(unit(0) + unit_carried + 1), 1u) << "the unit's own update clears what it carries";
}

// The time grows by the clock difference, taken modulo 2 to the 32nd, and the marker goes home
// once the sum is at least 5000. In the wrapped case 0x2E8 minus 0xFFFFFF00 is 0x3E8, or 1000, so
// 4000 becomes 5000 just as in the plain case.
TEST_F(PlayerMarkers, ADroppedMarkerGoesHomeOnTheUpdateItsTimeReaches5000) {
    struct Case {
        const char* name;
        uint32_t dropped_time;
        uint32_t previous_clock;
        uint32_t clock;
        uint32_t time_after;
        bool home;
    };
    const Case cases[] = {
        {"one tick short", 4000, 2000, 2999, 4999, false},
        {"exactly 5000", 4000, 2000, 3000, 5000, true},
        {"past it", 4999, 100, 200, 5099, true},
        {"a clock that wrapped", 4000, 0xFFFFFF00, 0x000002E8, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset(2);
        create_zone(0, 100.0f, 200.0f);
        uint32_t marker_object = marker_of(0);
        constexpr uint32_t point = 0x80205000;
        set_vector(point, 500.0f, 0.0f, 600.0f);
        // The drop puts the marker in mode 3 away from its home at (100, 200). It also zeroes
        // dropped_time, so the case's own time can only be stored after it.
        call(func_80023060, {0, point});
        store_u32(rdram, marker_object + marker::dropped_time, c.dropped_time);
        store_u32(rdram, marker_object + marker::previous_clock, c.previous_clock);
        // 0xFF80 plus 0xFF is 0x1007F, which the 16-bit field keeps as 0x007F.
        store_u16(rdram, marker_object + marker::spin, 0xFF80);
        update(marker_object, c.clock);
        // Going home does not clear the time: 5000 and 5099 remain in the field. It is the next
        // drop that sets it back to 0.
        EXPECT_EQ(word(marker_object + marker::dropped_time), c.time_after);
        EXPECT_EQ(word(marker_object + marker::mode), c.home ? 0u : 3u);
        EXPECT_EQ(f32(marker_object + marker::position), c.home ? 100.0f : 500.0f);
        EXPECT_EQ(f32(marker_object + marker::position + 8), c.home ? 200.0f : 600.0f);
        EXPECT_EQ(message(0), c.home ? returned : "");
        EXPECT_EQ(message_end_time(0), c.home ? message_end() : 0u);
        EXPECT_EQ(load_u16(rdram, marker_object + marker::spin), 0x007Fu) << "the spin advances by 255, wrapping";
        EXPECT_EQ(word(marker_object + marker::previous_clock), c.clock);
        EXPECT_EQ(word(marker_object + marker::clock), c.clock);
    }
}

TEST_F(PlayerMarkers, ReturningHomeUnlinksTheMarkerAndTellsItsOwner) {
    reset(2);
    create_zone(1, -8.0f, 9.0f);
    uint32_t marker_object = marker_of(1);
    // The take sets the link and the mode, and the position stored next differs from home in x and
    // z, so the checks below cannot pass on values left by the creation.
    call(func_80023198, {1, unit(0)});
    set_vector(marker_object + marker::position, 1.0f, 2.0f, 3.0f);
    call(func_800230EC, {marker_object});
    EXPECT_EQ(f32(marker_object + marker::position), -8.0f);
    EXPECT_EQ(f32(marker_object + marker::position + 4), ground);
    EXPECT_EQ(f32(marker_object + marker::position + 8), 9.0f);
    EXPECT_EQ(word(marker_object + marker::link), 0u);
    EXPECT_EQ(word(marker_object + marker::mode), 0u);
    EXPECT_EQ(message(1), returned);
    EXPECT_EQ(message(0), "");
    EXPECT_EQ(message_end_time(1), message_end());
}

TEST_F(PlayerMarkers, ATakenMarkerNeitherSpinsNorCountsButItsClocksAdvance) {
    create_zone(0, 0.0f, 0.0f);
    uint32_t marker_object = marker_of(0);
    call(func_80023198, {0, unit(1)});
    store_u16(rdram, marker_object + marker::spin, 0x1234);
    // A single counted tick would bring this time to 5000, and the update runs at clock 9000, so a
    // marker that counted while carried could not keep 4999.
    store_u32(rdram, marker_object + marker::dropped_time, 4999);
    put_unit(0, 0.0f, ground, 0.0f);  // its owner right beside it
    update(marker_object, 9000);
    EXPECT_EQ(load_u16(rdram, marker_object + marker::spin), 0x1234u);
    EXPECT_EQ(word(marker_object + marker::dropped_time), 4999u);
    EXPECT_EQ(word(marker_object + marker::mode), 1u);
    EXPECT_EQ(word(marker_object + marker::link), unit(1));
    // The clocks must move on even while the marker is carried. If previous_clock stood still, the
    // first update after a drop would add the whole time of carrying to the dropped time and could
    // send the marker home at once.
    EXPECT_EQ(word(marker_object + marker::clock), 9000u);
    EXPECT_EQ(word(marker_object + marker::previous_clock), 9000u);
    EXPECT_EQ(message(0), "");
}

// A marker that is already in mode 1 when the update begins is left alone, even with its owner
// beside it. Here it enters mode 1 halfway through, and the owner's turn comes later in the same
// pass, where any mode but 0 lets the owner take it.
TEST_F(PlayerMarkers, TheUpdateGoesOnAfterATakeWithTheMarkersNewMode) {
    // Player 1's marker at its zone; player 0's unit takes it first, then its owner (player 1)
    // finds it taken, no longer at its zone, and takes it back in the same update.
    create_zone(1, 0.0f, 0.0f);
    uint32_t marker_object = marker_of(1);
    put_unit(0, 1.0f, ground, 0.0f);
    put_unit(1, -1.0f, ground, 0.0f);
    update(marker_object, 1010);
    EXPECT_EQ(word(marker_object + marker::link), unit(1));
    EXPECT_EQ(word(marker_object + marker::mode), 1u);
    // Neither the second take nor the marker's update clears this byte, so after this pass two
    // units are marked as carrying the same marker.
    EXPECT_EQ(byte(unit(0) + unit_carried + 1), 1u) << "the first taker's byte stays set";
    EXPECT_EQ(byte(unit(1) + unit_carried + 1), 1u);
    EXPECT_EQ(message(1), taken_back) << "the last take's message";
}

// The draw through the real model draw: a taken marker writes nothing; any other sets its y
// rotation from its spin and is drawn with its model, rotation, position and the data's scale.
class MarkerDrawing : public DisplayListTest {
protected:
    static constexpr uint32_t views[1] = {0x80250000};
    static constexpr uint32_t meshes = 0x80260000;
    static constexpr uint32_t material = 0x80260100;
    static constexpr uint32_t part_list = 0x80350000;
    static constexpr uint32_t marker_object = 0x80270000;

    // Builds the least the model draw needs: a frame, a view, and a model with one material and
    // one display list. The marker is laid out by hand at a fixed address, so no zone or pool
    // takes part.
    void SetUp() override {
        DisplayListTest::SetUp();
        store_u16(rdram, 0x80164164, 0xFFFF);  // no scene lights
        start_frame(0, 0);
        recomp::store_f32(rdram, views[0] + 0x3B0, -1.0f);
        recomp::store_f32(rdram, views[0] + 0x3B4, -0.5f);
        matrix_support::store_matrix(rdram, views[0] + 0x190, matrix_support::identity);
        store_u32(rdram, views[0] + 0xC4, 0);
        recomp::store_f32(rdram, 0x80097B0C, 1.0f);  // the visibility scale
        // The model record holds a count of 1, then the addresses of two arrays: the materials at
        // +0x40 and the display lists at +0x60, each with a single entry.
        store_u16(rdram, meshes, 1);
        store_u32(rdram, meshes + 4, meshes + 0x40);
        store_u32(rdram, meshes + 8, meshes + 0x60);
        store_u32(rdram, meshes + 0x40, material);
        store_u32(rdram, meshes + 0x60, part_list);
        store_u32(rdram, material, 0);
        // The draw reads its angle factor and its three scales from the game's data in console
        // memory, so both must be planted before the call.
        recomp::store_f64(rdram, spin_factor, spin_to_rotation);
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::store_f32(rdram, draw_scale + 4 * k, scale[k]);
        }
        recomp::fill_console(rdram, marker_object, 0, 148);
        store_u32(rdram, marker_object + marker::model, meshes);
        recomp::store_f32(rdram, marker_object + marker::rotation, 0.25f);
        // The draw must replace this y rotation with the turn it computes from the spin. The x and
        // z rotations are used as they stand.
        recomp::store_f32(rdram, marker_object + marker::rotation + 4, 9.0f);
        recomp::store_f32(rdram, marker_object + marker::rotation + 8, -0.5f);
        recomp::store_f32(rdram, marker_object + marker::position, 0.0f);
        recomp::store_f32(rdram, marker_object + marker::position + 4, 0.0f);
        recomp::store_f32(rdram, marker_object + marker::position + 8, -30.0f);
        store_u16(rdram, marker_object + marker::spin, 0x4100);
    }
    uint32_t load_matrix_area() const {
        return recomp::load_u32(rdram, frame_globals::matrix_area);
    }
};

TEST_F(MarkerDrawing, ATakenMarkerIsNotDrawnAndAnyOtherIsDrawnTurnedByItsSpin) {
    for (uint32_t mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        store_u32(rdram, marker_object + marker::mode, mode);
        // An earlier round's draw has overwritten the y rotation. Without setting it back, the
        // check that mode 1 leaves 9.0 alone would compare against that round's turn.
        recomp::store_f32(rdram, marker_object + marker::rotation + 4, 9.0f);
        // Read before the draw, because the draw uses up a matrix slot, and the address expected
        // below depends on the count as it was then.
        uint32_t slot_count = recomp::load_u32(rdram, frame_globals::matrix_slot_count);
        uint32_t start = head();
        call(func_80022DDC, {views[0], marker_object});
        Commands written = written_since(start);
        if (mode == 1) {
            EXPECT_TRUE(written.empty());
            EXPECT_EQ(recomp::load_f32(rdram, marker_object + marker::rotation + 4), 9.0f);
            continue;
        }
        // The factor is a double, so the product is formed in double precision and narrowed once
        // at the end. The exact comparison depends on doing it in that order.
        float turn = static_cast<float>(0x4100 * spin_to_rotation);
        EXPECT_EQ(recomp::load_f32(rdram, marker_object + marker::rotation + 4), turn);
        // The frame's matrix slots start 0x140 bytes into the matrix area and take 64 bytes each,
        // so a count of 2 would give the address at +0x1C0.
        uint32_t slot = load_matrix_area() + 0x140 + 64 * slot_count;
        ASSERT_FALSE(written.empty());
        // The command carries a physical address, which is the console's 0x80000000-based address
        // without that base.
        EXPECT_EQ(written.front(), (Command{0xDB06003C, slot - 0x80000000})) << "segment 15: the model's matrix";
        EXPECT_EQ(written.back(), (Command{0xDE000000, part_list})) << "the part's display list";
        // The matrix of the rotation (x, the spin's turn, z), the data's scale and the position,
        // built the way the model draw builds it.
        constexpr uint32_t reference_float = 0x80330000;
        constexpr uint32_t reference = 0x80330100;
        // The first call builds the float matrix and the second converts it to the 64-byte form
        // the slot holds. Using the game's own routines gives the same rounding, so the bytes can
        // be compared directly.
        call_with(func_80043074, reference_float, 0.25f, turn, -0.5f, scale[0], scale[1], scale[2], 0.0f, 0.0f, -30.0f);
        call(func_80085F30, {reference_float, reference});
        EXPECT_EQ(matrix_support::console_bytes(rdram, slot, 64), matrix_support::console_bytes(rdram, reference, 64));
    }
}

TEST_F(MarkerDrawing, AZoneDrawsNothing) {
    uint32_t start = head();
    call(func_80023534, {views[0], marker_object});
    // The head is where the next command would go, so an unmoved head means that the zone's draw
    // added nothing to the display list.
    EXPECT_EQ(head(), start);
}

}  // namespace

}  // namespace player_markers_test
