// The unit update services over synthetic units and levels, with the real sound layer (watched
// through the planted music player), view shake, ground query, random numbers, object pool and
// weapon objects: the animation's sound events and the muzzle flash, the class-8 sound mapping,
// the death sounds, the world height query and its defaults, the highest box, the slope slide,
// the respawn steps and the stop of a firing loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "music_player_watch.h"
#include "recomp/calls.h"
#include "support/geometry_lists.h"
#include "unit_builders.h"

namespace unit_update_services_test {

namespace {

using namespace generated_test;
using namespace generated_test::units;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// The game's words these routines read.
constexpr uint32_t level_clock = 0x80141CAC;
// The height query picks its fallback height by this word: level 1 reads level_1_height, while the
// tests' levels 0 and 2 read other_level_height.
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t current_view = 0x80101510;
constexpr uint32_t cell_table_word = 0x8010149C;
constexpr uint32_t box_list_word = 0x801014A0;
constexpr uint32_t placement_table_word = 0x80101488;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t skill_setting = 0x800A7294;
// Nonzero means flashes are on. A flash sound then brings a view shake and sound 6 as well; at
// zero it is only a sound.
constexpr uint32_t flash_lights = 0x8015FCDC;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t object_pool_word = 0x801642F8;
constexpr uint32_t integer_random_state = 0x800A865C;
constexpr uint32_t integer_random_scale = 0x80098FF8;
constexpr uint32_t shake_source = 0x80146518;  // the first of the view shake's sources

// The services' own data, each constant distinct.
constexpr uint32_t floor_cache_switch = 0x800AF390;
constexpr uint32_t default_normal_y = 0x80099CE8;
constexpr uint32_t level_1_height = 0x80099CEC;
constexpr uint32_t other_level_height = 0x80099CF0;
constexpr uint32_t steepness_upward = 0x80099CF4;
constexpr uint32_t steepness_downward = 0x80099CF8;
constexpr uint32_t steepness_scale = 0x800AF394;
// A slide has two thresholds. Steepness must reach slide_start to begin one but only slide_keep to
// continue, so ground between the two holds a moving unit in its slide without setting a resting
// one off.
constexpr uint32_t slide_start = 0x800AF398;
constexpr uint32_t slide_keep = 0x800AF39C;
constexpr uint32_t death_sounds = 0x8009A150;
// This table starts right behind the five words of death_sounds: 0x8009A150 + 5 × 4 = 0x8009A164.
// A sixth word planted in the first table would overwrite the first word of this one.
constexpr uint32_t class_8_death_sounds = 0x8009A164;

// The addresses from here on are the tests' own choice of places in the emulated memory. Records
// must not overlap, so check the distance to the next address before making one larger.
constexpr uint32_t unit = 0x80320000;
constexpr uint32_t slot = 3;
constexpr uint32_t type_record = 0x80310000;
constexpr uint32_t animation_definition = 0x80310100;
constexpr uint32_t listener = 0x80310200;
constexpr uint32_t placements = 0x80310400;
constexpr uint32_t player_object = 0x80310800;
// Sixteen types take 16 × 0x60 = 0x600 bytes and end at 0x80311600, well before box_list.
constexpr uint32_t descriptors = 0x80311000;  // 0x60 bytes per weapon type
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t box_list = 0x80312000;
constexpr uint32_t point = 0x80313000;
constexpr uint32_t normal_out = 0x80313010;
// The triangle has 0x30 bytes before cell_out begins.
constexpr uint32_t triangle_out = 0x80313020;
constexpr uint32_t cell_out = 0x80313050;
constexpr uint32_t cell_table = 0x80360000;
constexpr uint32_t lists = 0x80340000;
constexpr uint32_t vertices = 0x80334000;
constexpr uint32_t weapon = 0x80330000;  // a weapon record outside the pool

constexpr uint32_t player_unit = 0x80000000;
// Set in the unit's flag word at +0x38 while a slide is going on; it selects which steepness
// threshold applies on the next call.
constexpr uint32_t sliding = 0x00400000;
// Passed to the height query as its last argument, where the caller has no cell to suggest for the
// search.
constexpr uint32_t no_first_cell = 0x3FFF;

constexpr float unit_x = 10.0f, unit_y = 20.0f, unit_z = 30.0f;

// A started effect as (sound, volume), read from the watch's "effect" lines.
using Played = std::pair<uint32_t, uint32_t>;

// Shared ground for the service tests: one unit with its type record, animation 6, a listener and
// a music player whose work goes into the log. A test changes single words of this state, calls a
// routine and reads back memory or the log. UnitGround and UnitRespawn build on it with a world
// and with placements and weapons.
class UnitServices : public MathTest {
protected:
    void SetUp() override {
        // The base fixture goes first, because each later step writes through its rdram or hands
        // on its ctx.
        MathTest::SetUp();
        preset_unit_constants(rdram);
        plant_watched_music_player(log, rdram, &ctx);
        plant_listener_at_the_unit();
        // Three different hit point values, so that a restored value shows which entry was read:
        // skill setting 2 gives the third, 70.
        write_unit_type(rdram, 0, type_record, SyntheticUnitType{.hit_points = {50, 60, 70}});
        write_unit(rdram, {.address = unit, .slot = slot, .position = {unit_x, unit_y, unit_z}, .flags = player_unit});
        write_anim_def(rdram, 6, animation_definition, 0);
        store_u32(rdram, level_clock, 5000);
        store_f32(rdram, integer_random_scale, 1.0f / 1073741824.0f);  // the 30-bit state to a fraction
    }

    // The one listener stands at the unit: positional sounds keep their volume.
    void plant_listener_at_the_unit() {
        store_u32(rdram, current_view, listener);
        // Listener and unit share the same three constants, so their distance is zero. The volumes
        // the tests expect, such as 128 and 64, hold only while this is so; a test that moves the
        // unit away cannot reuse them.
        store_f32(rdram, listener + 0x18, unit_x);
        store_f32(rdram, listener + 0x1C, unit_y);
        store_f32(rdram, listener + 0x20, unit_z);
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
    }

    void set_class(int32_t unit_class) {
        // Every unit written with this type record changes class at once, since the class is kept
        // in the type and not in the unit.
        store_u32(rdram, type_record + 0x04, static_cast<uint32_t>(unit_class));
    }

    std::vector<Played> played() const {
        std::vector<Played> all;
        // Both numbers are hexadecimal in the log. The sound starts after the 7 characters of
        // "effect ", and the conversion stops by itself at the blank before "volume"; the second
        // number starts 8 characters after the position found, the length of " volume ".
        for (const std::string& line : effect_lines(log.lines())) {
            uint32_t sound = static_cast<uint32_t>(std::stoul(line.substr(7), nullptr, 16));
            size_t at = line.find(" volume ");
            all.emplace_back(sound, static_cast<uint32_t>(std::stoul(line.substr(at + 8), nullptr, 16)));
        }
        return all;
    }
    // The pitch lines of the started effects.
    std::vector<std::string> pitches() const {
        std::vector<std::string> all;
        for (const std::string& line : log.lines()) {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // test for the line's prefix and not for the word anywhere in it.
            if (line.rfind("pitch ", 0) == 0) {
                all.push_back(line);
            }
        }
        return all;
    }

    // The planted music player reports into this log from SetUp on. Tests clear it just before the
    // call they examine, so that played() and pitches() see that call alone.
    CallLog log;
};

// --- sound events -------------------------------------------------------------------------------

struct EventCase {
    const char* name;
    int32_t unit_class;
    uint32_t flashes;
    uint32_t unit_flags;
    // The animation's present key. An event is due once this is equal to or above the event's own
    // key: 5 reaches key 5, while 4 does not.
    uint8_t current_key;
    // Two key and sound pairs, stored as four successive bytes at +0x18 of the animation
    // definition. Sound 0 marks an unused pair.
    uint8_t key1, sound1, key2, sound2;
    std::vector<Played> expected;
    // Event 1 owns the value 2 and event 2 the value 1. With only the first fired the result is 2,
    // with only the second 1, with both 3.
    uint32_t fired_after;  // the unit's flag bits 0-1 after the call
    bool shaken;
};

// The bits in the unit's flag word are what keeps an event from sounding again on later frames, so
// the cases enter with none, one or both set. The flash volume belongs to the event and not to the
// sound: sound 31 plays at 96 as event 2 but at 64 as event 1.
TEST_F(UnitServices, SoundEventsFireOncePerBindingWithTheFlashOnlyWhileFlashesAreOn) {
    const std::vector<EventCase> cases = {
        {"both keys reached", 0, 0, player_unit, 5, 3, 12, 5, 13, {{12, 128}, {13, 128}}, 3, false},
        {"second key not reached", 0, 0, player_unit, 4, 3, 12, 5, 13, {{12, 128}}, 2, false},
        {"sound 0 is no event", 0, 0, player_unit, 9, 3, 0, 5, 13, {{13, 128}}, 1, false},
        {"event 1 fired already", 0, 0, player_unit | 2, 9, 3, 12, 5, 13, {{13, 128}}, 3, false},
        {"both fired already: a later frame does nothing", 0, 0, player_unit | 3, 9, 3, 12, 5, 13, {}, 3, false},
        {"a unit no player steers has no events", 0, 0, 0, 9, 3, 12, 5, 13, {}, 0, false},
        {"flash sounds at the event's volume, flashes off",
         0,
         0,
         player_unit,
         9,
         3,
         30,
         5,
         31,
         {{30, 64}, {31, 96}},
         3,
         false},
        {"flash sound with flashes on: shake and sound 6",
         0,
         1,
         player_unit,
         9,
         3,
         31,
         5,
         0,
         {{31, 64}, {6, 100}},
         2,
         true},
        {"class 8 maps 22 to 75 and 24 to 76", 8, 0, player_unit, 9, 3, 22, 5, 24, {{75, 128}, {76, 128}}, 3, false},
        {"other classes keep 22", 7, 0, player_unit, 9, 3, 22, 5, 0, {{22, 128}}, 2, false},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Sounds from the case before are ended first, so that each case starts with the player
        // idle.
        end_planted_sounds(rdram);
        for (uint32_t source = 0; source < 8; ++source) {
            // The byte at +0x1C tells whether a source is in use, in each of eight 32-byte
            // records. Without this clearing, the shake of the flash case would still be there in
            // the class 8 cases and fail their check.
            store_u8(rdram, shake_source + 32 * source + 0x1C, 0);
        }
        set_class(c.unit_class);
        store_u32(rdram, flash_lights, c.flashes);
        store_u32(rdram, unit + 0x38, c.unit_flags);
        // Animation 6 is the one SetUp gave a definition; the keys and sounds below are written
        // into that definition.
        store_u32(rdram, unit + 0x30, 6);
        store_u8(rdram, anim_record(slot) + 0xE4, c.current_key);
        store_u8(rdram, animation_definition + 0x18, c.key1);
        store_u8(rdram, animation_definition + 0x19, c.sound1);
        store_u8(rdram, animation_definition + 0x1A, c.key2);
        store_u8(rdram, animation_definition + 0x1B, c.sound2);
        log.clear();
        call(func_80053EC0, {unit});
        EXPECT_EQ(played(), c.expected);
        EXPECT_EQ(load_u32(rdram, unit + 0x38) & 3, c.fired_after);
        EXPECT_EQ(load_u8(rdram, shake_source + 0x1C) != 0, c.shaken);
        if (c.shaken) {
            // The source keeps the square, 250000, and not 500 itself.
            EXPECT_EQ(load_u32(rdram, shake_source + 0x0C), 500u * 500u);
            EXPECT_EQ(load_f32(rdram, shake_source + 0x10), 3.0f);
            EXPECT_EQ(load_u16(rdram, shake_source + 0x1A), 200u);
            EXPECT_EQ(load_f32(rdram, shake_source + 0x04), unit_y) << "at the unit";
        }
    }
}

TEST_F(UnitServices, TheClassEightMappingChangesOnlyItsSevenSounds) {
    // The range runs past 48, the highest mapped sound, and includes neighbours such as 23, 27 and
    // 45, which must come back unchanged.
    for (uint32_t sound = 0; sound < 60; ++sound) {
        uint32_t expected = sound;
        if (sound == 22) {
            expected = 75;
        }
        if (sound == 24 || sound == 25 || sound == 26 || sound == 46 || sound == 47 || sound == 48) {
            expected = 76;
        }
        EXPECT_EQ(call(func_8005BED0, {sound}), expected) << sound;
    }
    for (int32_t unit_class : {0, 7, 8, 9}) {
        set_class(unit_class);
        // The answer is inverted: 0 for class 8 and 1 for the other classes tried.
        EXPECT_EQ(call(func_8005BEA8, {unit}), unit_class == 8 ? 0u : 1u) << unit_class;
    }
}

// The random state from which the integer generator's next choice among 4 is `choice`, found by
// running the generator itself.
uint32_t state_choosing(uint8_t* rdram, recomp_context* ctx, uint32_t choice) {
    // The loop has no limit and ends only when a state gives the wanted choice, so `choice` must
    // be 0 to 3. Trying a state runs the generator, which may leave another value in the state
    // word; the caller has to store the returned state again.
    for (uint32_t state = 1;; state += 7919) {
        store_u32(rdram, integer_random_state, state);
        if (recomp::call_routine(rdram, ctx, func_800417D4, 4u) == choice) {
            return state;
        }
    }
}

// The choice is the index into the class's table: choice 3 gives 0x43 for class 0 and 77 for class
// 8. Although five words are planted per table, the generator chooses among 4.
TEST_F(UnitServices, TheDeathSoundIsTheRandomWordOfItsClassTableWithPitchSixFor76) {
    for (uint32_t k = 0; k < 5; ++k) {
        // The upper halfword 0x00AA is there to be dropped. A routine that used the whole word
        // would ask for sound 0x00AA0040 in place of 0x40.
        store_u32(rdram, death_sounds + 4 * k, 0x00AA0040 + k);  // low halfwords 0x40..0x44
        store_u32(rdram, class_8_death_sounds + 4 * k, 74 + k);  // 74, 75, 76, 77, 78
    }
    struct Case {
        int32_t unit_class;
        uint32_t choice;
        uint32_t sound;
        bool raised;
    };
    for (Case c : {Case{0, 0, 0x40, false}, Case{0, 3, 0x43, false}, Case{8, 1, 75, false}, Case{8, 2, 76, true},
                   Case{8, 3, 77, false}}) {
        SCOPED_TRACE(std::to_string(c.unit_class) + "/" + std::to_string(c.choice));
        set_class(c.unit_class);
        uint32_t state = state_choosing(rdram, &ctx, c.choice);
        // Put back after the search, which ran the generator from this state; the routine must
        // make its draw from the same starting point.
        store_u32(rdram, integer_random_state, state);
        end_planted_sounds(rdram);
        log.clear();
        call(func_8005BD58, {unit});
        EXPECT_EQ(played(), (std::vector<Played>{{c.sound, 128}}));
        EXPECT_EQ(pitches().size(), c.raised ? 1u : 0u);
        if (c.raised) {
            // 0x40C00000 is the bit pattern of the float 6.0, the form in which the watch logs a
            // pitch.
            EXPECT_NE(pitches()[0].find(hex(0x40C00000)), std::string::npos) << pitches()[0];
        }
    }
}

// --- the firing loop --------------------------------------------------------------------------------

TEST_F(UnitServices, TheFiringLoopStopsOnlyForLoopingTypesAfterMoreThan1000Units) {
    struct Case {
        uint32_t type;
        uint32_t since_shot;
        uint32_t handle;
        bool stops;
    };
    // The pairs with 1001 and 1000 fix the limit: exactly 1000 units is still too early. Types 3
    // and 1 keep their handle however long the wait, and a handle of 0 stays 0.
    const std::vector<Case> cases = {
        {2, 1001, 0x21, true},  {8, 5000, 0x22, true},  {16, 1001, 0x23, true}, {20, 1001, 0x24, true},
        {2, 1000, 0x25, false}, {3, 5000, 0x26, false}, {1, 5000, 0x27, false}, {20, 5000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.since_shot));
        store_u32(rdram, weapon + 0x38, c.type);
        store_u32(rdram, weapon + 0x28, 0x10);  // the clock wrapped past the shot
        // The subtraction wraps: 0x10 - 1001 is 0xFFFFFC27. The routine gets 1001 back only if it
        // subtracts unsigned; comparing the two times directly would put the shot in the future.
        store_u32(rdram, weapon + 0x48, 0x10 - c.since_shot);
        store_u32(rdram, weapon + 0x4C, c.handle);
        call(func_80054844, {weapon});
        // A stopped loop shows as a handle set to 0, so the same sound is not stopped a second
        // time.
        EXPECT_EQ(load_u32(rdram, weapon + 0x4C), c.stops ? 0u : c.handle);
    }
}

// --- ground -------------------------------------------------------------------------------------

class UnitGround : public UnitServices {
protected:
    void SetUp() override {
        UnitServices::SetUp();
        // None of these defaults is a value a real floor could give here, so a result names its
        // source. The 0.875 also differs from the 1.0 of a level floor's normal.
        store_f32(rdram, default_normal_y, 0.875f);
        store_f32(rdram, level_1_height, -111.0f);
        store_f32(rdram, other_level_height, -222.0f);
        store_u32(rdram, floor_cache_switch, 0);
        // The world queries' own constants.
        store_f32(rdram, 0x80096378, 100000.0f);
        store_f64(rdram, 0x80096380, 100000.0);
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, 0x8009BF70 + 4 * k, 100000.0f);
        }
        store_f32(rdram, math_data::unit_length, 1.0f);
        store_u32(rdram, cell_table_word, cell_table);
    }

    // A level of one cell whose list holds a floor at height `y` over x and z from -50 to 150
    // (none when `with_floor` is false: the cell's list is empty).
    void build_level(bool with_floor, int16_t y) {
        std::vector<test_support::WorldCell> cells;
        if (with_floor) {
            // The floor is a single triangle, so it covers only the half of the square where x + z
            // is at most 100. The test's point at x 10, z 10 has a sum of 20 and lies inside; one
            // at 100, 100 would miss.
            test_support::write_list_vertices(rdram, vertices, {{-50, y, -50}, {150, y, -50}, {-50, y, 150}});
            // Taken in the order 2, 1, 0 the corners' cross product points towards positive y, so
            // the face looks up.
            test_support::GeometryList(rdram, lists).vertices(vertices, 3).triangle(2, 1, 0).end();
        } else {
            test_support::GeometryList(rdram, lists).end();
        }
        cells.push_back(test_support::WorldCell{lists, {-1000, -1000, -1000, 1000, 1000, 1000}});
        // The second, default-made entry holds no geometry; the level still counts one cell.
        cells.push_back(test_support::WorldCell{});
        test_support::write_world_cells(rdram, cell_table, cells);
    }
    float query(float x, float y, float z) {
        store_f32(rdram, point, x);
        store_f32(rdram, point + 4, y);
        store_f32(rdram, point + 8, z);
        // The height comes back in the float register f0, while the normal, the cell and the
        // triangle go to the three output addresses. Read f0 before making another call.
        call_with(func_80054444, point, 0.0f, normal_out, cell_out, triangle_out, 0u, no_first_cell);
        return f0();
    }
    std::vector<float> normal() const {
        return {load_f32(rdram, normal_out), load_f32(rdram, normal_out + 4), load_f32(rdram, normal_out + 8)};
    }
};

TEST_F(UnitGround, TheHeightQueryGivesTheFloorOrTheLevelsDefaultWithAnUprightNormal) {
    struct Case {
        const char* name;
        bool floor;
        int32_t level;
        float height;
        std::vector<float> normal;
    };
    for (const Case& c : {Case{"a floor", true, 1, 7.0f, {0.0f, 1.0f, 0.0f}},
                          Case{"no floor on level 1", false, 1, -111.0f, {0.0f, 0.875f, 0.0f}},
                          Case{"no floor on level 2", false, 2, -222.0f, {0.0f, 0.875f, 0.0f}},
                          Case{"no floor on level 0", false, 0, -222.0f, {0.0f, 0.875f, 0.0f}}}) {
        SCOPED_TRACE(c.name);
        build_level(c.floor, 7);
        store_u32(rdram, current_level, static_cast<uint32_t>(c.level));
        // A value neither outcome produces, so the check afterwards proves that the query wrote
        // the normal even when it found no floor.
        store_f32(rdram, normal_out + 4, -5.0f);
        EXPECT_EQ(query(10.0f, 20.0f, 10.0f), c.height);
        std::vector<float> n = normal();
        if (c.floor) {
            // Only the size is compared, so the direction of the floor's normal is left open. The
            // `normal` field of this case is not used.
            EXPECT_NEAR(std::fabs(n[1]), 1.0f, 1e-4f) << "the floor's own normal";
            EXPECT_EQ(load_u32(rdram, cell_out), cell_table) << "the floor's cell";
            EXPECT_EQ(load_f32(rdram, triangle_out + 4), 7.0f) << "the floor's triangle";
        } else {
            EXPECT_EQ(n, c.normal);
        }
    }
}

TEST_F(UnitGround, TheHighestBoxHoldsThePointStrictlyAndTopsBelowZeroNeverWin) {
    // Boxes: min x, min z, max x, top, max z.
    struct Box {
        float min_x, min_z, max_x, top, max_z;
    };
    // Writes the list as 44-byte records from box_list + 4, each led by a nonzero word, and closes
    // it with a zero word. Three boxes sit at +4, +48 and +92 with the end at +136.
    auto plant = [this](const std::vector<Box>& boxes) {
        store_u32(rdram, box_list_word, box_list);
        uint32_t record = box_list + 4;
        for (const Box& b : boxes) {
            store_u32(rdram, record, 1);
            store_f32(rdram, record + 0x04, b.min_x);
            store_f32(rdram, record + 0x0C, b.min_z);
            store_f32(rdram, record + 0x10, b.max_x);
            store_f32(rdram, record + 0x14, b.top);
            store_f32(rdram, record + 0x18, b.max_z);
            record += 44;
        }
        // The end word also cuts off records left from a longer list of an earlier case; with no
        // boxes it lands on the first record itself.
        store_u32(rdram, record, 0);
    };
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        float x, z;
        float height;
    };
    // The search starts from height 0 and only a box that holds the point can raise it, so tops of
    // 4, 9 and 6 give 9 while a top of -3 leaves 0.
    const std::vector<Case> cases = {
        {"the higher of two boxes", {{0, 0, 10, 4, 10}, {0, 0, 10, 9, 10}, {0, 0, 10, 6, 10}}, 5, 5, 9},
        {"a point on the min x edge is outside", {{5, 0, 10, 4, 10}}, 5, 5, 0},
        {"a point on the max z edge is outside", {{0, 0, 10, 4, 5}}, 5, 5, 0},
        {"a box elsewhere", {{20, 20, 30, 4, 30}}, 5, 5, 0},
        {"a top below 0 never wins", {{0, 0, 10, -3, 10}}, 5, 5, 0},
        {"a top of 0 is taken", {{0, 0, 10, 0, 10}}, 5, 5, 0},
        {"no boxes", {}, 5, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plant(c.boxes);
        store_f32(rdram, point, c.x);
        // The query replaces the point's y in place. Starting from 55 shows that it is written
        // even when no box matches, and that a box is taken although the point lies above its top.
        store_f32(rdram, point + 4, 55.0f);
        store_f32(rdram, point + 8, c.z);
        call(func_8005439C, {point});
        EXPECT_EQ(load_f32(rdram, point + 4), c.height);
        EXPECT_EQ(load_f32(rdram, point), c.x);
        EXPECT_EQ(load_f32(rdram, point + 8), c.z);
    }
}

TEST_F(UnitServices, TheSlopeSlideCountsAtLeast32UnitsAndNothingWithoutAClockAdvance) {
    // Steepness = (1 - ny) × 10 for an upward normal, (ny + 2) × 10 otherwise; a slide starts at
    // 3 and keeps going from 1.5, accelerating by 1.5 / elapsed.
    store_f32(rdram, steepness_upward, 1.0f);
    store_f32(rdram, steepness_downward, 2.0f);
    store_f32(rdram, steepness_scale, 10.0f);
    store_f32(rdram, slide_start, 3.0f);
    store_f32(rdram, slide_keep, 1.5f);
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t elapsed;
        float ny;
        uint32_t result;
        float speed_after;
        float x_after;
    };
    // The normal need not have length 1 here: ny alone decides the steepness, and nx only scales
    // the movement in x.
    const float nx = 0.5f, nz = -0.25f;
    // The unit moves by counted time × speed × nx. A step of 10 counts as 32, so x goes to 10 + 32
    // × 2 × 0.5 = 42; a step of 64 gives 74. The continued slide first speeds up to 2 + 1.5 / 40 =
    // 2.0375 and ends at 50.75.
    const std::vector<Case> cases = {
        // (1 - 0.6) × 10 = 4 ≥ 3: starts, the speed unchanged (2) on the first frame.
        {"starts: short step counts 32", 0, 10, 0.6f, 1, 2.0f, unit_x + 32.0f * 2.0f * nx},
        {"starts: a longer step counts whole", 0, 64, 0.6f, 1, 2.0f, unit_x + 64.0f * 2.0f * nx},
        // (1 - 0.8) × 10 = 2 < 3: no start; but 2 ≥ 1.5 keeps a slide going, faster.
        {"gentle ground does not start a slide", 0, 40, 0.8f, 0, 2.0f, unit_x},
        {"gentle ground keeps a slide", sliding, 40, 0.8f, 1, 2.0f + 1.5f / 40.0f,
         unit_x + 40.0f * (2.0f + 1.5f / 40.0f) * nx},
        {"flat ground ends a slide", sliding, 40, 0.99f, 0, 2.0f, unit_x},
        {"a downward normal is steep", 0, 40, -0.5f, 1, 2.0f, unit_x + 40.0f * 2.0f * nx},
        {"no clock advance: nothing, even sliding", sliding, 0, 0.1f, 0, 2.0f, unit_x},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, as the call moves the unit and changes its flags.
        write_unit(rdram, {.address = unit, .slot = slot, .position = {unit_x, unit_y, unit_z}, .flags = c.flags});
        store_f32(rdram, unit + 0x48, 2.0f);
        store_u32(rdram, unit + 0x28, 0xFFFFFFF0);
        // The earlier clock lies just below the wrap: adding 40 to 0xFFFFFFF0 gives 0x18. Elapsed
        // time must therefore come from an unsigned difference.
        store_u32(rdram, unit + 0x2C, 0xFFFFFFF0 + c.elapsed);
        call_with(func_800544F4, unit, nx, c.ny, nz);
        EXPECT_EQ(static_cast<uint32_t>(ctx.r2), c.result);
        // With no elapsed time the sliding flag stays as it was, though the result is 0. Otherwise
        // the flag follows the result, so gentle ground clears it.
        uint32_t sliding_after = c.elapsed == 0 ? c.flags & sliding : c.result != 0 ? sliding : 0u;
        EXPECT_EQ(load_u32(rdram, unit + 0x38) & sliding, sliding_after) << "no clock advance changes nothing";
        EXPECT_FLOAT_EQ(load_f32(rdram, unit + 0x48), c.speed_after);
        EXPECT_FLOAT_EQ(load_f32(rdram, unit + 0x0C), c.x_after);
        EXPECT_EQ(load_f32(rdram, unit + 0x10), unit_y);
    }
}

// --- respawn --------------------------------------------------------------------------------------

class UnitRespawn : public UnitServices {
protected:
    void SetUp() override {
        UnitServices::SetUp();
        // Both animations the reset can leave behind need definitions: 105, which the unit starts
        // with, and 6, which it stands up in.
        plant_animations(rdram, 0x80314000, {6, 105}, 0);
        store_u32(rdram, placement_table_word, placements);
        // The unit's id is 9, so its placement is the second record, 64 bytes in. The first one,
        // with id 7, is there to be passed over by the search.
        write_placements(
            rdram, placements,
            {{.id = 7, .position = {1, 2, 3}}, {.id = 9, .position = {40.0f, 50.0f, 60.0f}, .weapon_type = 5}});
        // Bit 8 of this mask makes weapon 8 an owned one. Re-arming adds the bit of the current
        // weapon: 0x0100 with weapon 5 gives 0x0120.
        store_u16(rdram, placements + 64 + 0x26, 0x0100);
        store_u32(rdram, pool_word(), pool);
        // The pool's address has to be in its word before this call, which sets the pool up.
        recomp::call_routine(rdram, &ctx, func_80047ABC);
        // Entry 2 of the player table matches the 2 that the unit carries in its flags from bit 29
        // up.
        store_u32(rdram, player_objects + 4 * 2, player_object);
        store_u32(rdram, player_object + 0x18, unit);
        for (uint32_t type = 0; type < 16; ++type) {
            store_u32(rdram, weapon_descriptors + 4 * type, descriptors + 0x60 * type);
            // Initial ammunition is 10 plus the type, so each count names its weapon: 15 for type
            // 5, 18 for type 8.
            store_u16(rdram, descriptors + 0x60 * type + 0x52, static_cast<uint16_t>(10 + type));
        }
        write_unit(rdram, {.address = unit,
                           .slot = slot,
                           .position = {unit_x, unit_y, unit_z},
                           .flags = player_unit | 2u << 29,
                           .id = 9});
    }
    static uint32_t pool_word() {
        return object_pool_word;
    }
};

TEST_F(UnitRespawn, BackToThePlacementTakesItsPositionAndRestartsTheMovementState) {
    // The bit checked below, 0x10000000, is left clear here, so finding it set afterwards shows
    // the call's work.
    store_u32(rdram, anim_record(slot) + 0xE8, 0x20000000);
    call(func_8005468C, {unit});
    EXPECT_EQ(load_f32(rdram, unit + 0x0C), 40.0f);
    EXPECT_EQ(load_f32(rdram, unit + 0x10), 50.0f);
    EXPECT_EQ(load_f32(rdram, unit + 0x14), 60.0f);
    EXPECT_NE(load_u32(rdram, anim_record(slot) + 0xE8) & 0x10000000, 0u) << "movement state started";
    EXPECT_EQ(load_f32(rdram, anim_record(slot) + 0x5C), 40.0f) << "the last good position is the placement's";
}

TEST_F(UnitRespawn, TheResetRestoresHitPointsByPlayerCountAndStandsADeadUnitUp) {
    // The player object's own 250 applies only to a player's unit with two or more players.
    // Otherwise the type's value for the skill setting is used, which is 70.
    store_u16(rdram, player_object + 0x6C, 250);
    store_u32(rdram, skill_setting, 2);
    struct Case {
        const char* name;
        uint32_t players;
        uint32_t flags;
        uint32_t state;
        int16_t hit_points;
        uint32_t animation_after;
    };
    // State 27 is the dead one. In that case the reset switches the animation from 105 to 6, while
    // state 5 leaves 105 running.
    for (const Case& c : {Case{"a player's unit with two players", 2, player_unit | 2u << 29, 5, 250, 105},
                          Case{"a player's unit alone", 1, player_unit | 2u << 29, 5, 70, 105},
                          Case{"another unit with two players", 2, 2u << 29, 5, 70, 105},
                          Case{"a dead unit stands up", 2, player_unit | 2u << 29, 27, 250, 6}}) {
        SCOPED_TRACE(c.name);
        store_u32(rdram, player_count, c.players);
        store_u32(rdram, unit + 0x38, c.flags);
        store_u32(rdram, unit + 0x34, c.state);
        store_u32(rdram, unit + 0x30, 105);
        // One hit point is left, a value no case expects, so the reset must have written the
        // result.
        store_u16(rdram, unit + 0x8A, 1);
        call(func_8005A228, {unit});
        EXPECT_EQ(load_s16(rdram, unit + 0x8A), c.hit_points);
        EXPECT_EQ(load_u32(rdram, unit + 0x30), c.animation_after);
    }
}

TEST_F(UnitRespawn, ReArmingGivesThePlacementsWeaponAndNeverLeavesAPlayerUnarmedWithTwoOrMore) {
    struct Case {
        const char* name;
        uint32_t players;
        int32_t placement_weapon;
        uint32_t weapon_after;
        uint16_t mask_after;
    };
    for (const Case& c :
         {Case{"weapon 5 alone", 1, 5, 5, 0x0120}, Case{"weapon 0 with two players", 2, 0, 1, 0x0102},
          Case{"weapon 0 with four players", 4, 0, 1, 0x0102}, Case{"weapon 0 alone stays 0", 1, 0, 0, 0x0101}}) {
        SCOPED_TRACE(c.name);
        recomp::call_routine(rdram, &ctx, func_80047ABC);  // a fresh pool
        // Only the weapon number of the unit's placement changes between cases. A 0 there becomes
        // weapon 1 when two or more players take part, and stays 0 for one player.
        store_u32(rdram, placements + 64 + 0x20, static_cast<uint32_t>(c.placement_weapon));
        store_u32(rdram, player_count, c.players);
        // The unit holds a weapon object of type 3 from the pool with rounds left.
        uint32_t old = recomp::call_routine(rdram, &ctx, func_8006B91C, unit, 0u, 3u, 1u);
        ASSERT_NE(old, 0u);
        store_u32(rdram, unit + 0x50, old);
        // Nine rounds are left in the old magazine so that the emptying can be seen.
        store_u32(rdram, old + 0x3C, 9);
        store_u32(rdram, unit + 0x4C, 3);
        for (uint32_t type = 0; type < 16; ++type) {
            // The sixteen counts fill +0x4C up to +0x6C, where the player's hit points begin, so
            // the loop must not run further. The filler 0x77 is no expected result, which shows
            // that each checked count was written.
            store_u16(rdram, player_object + 0x4C + 2 * type, 0x77);
        }
        call(func_80054714, {unit});
        EXPECT_EQ(load_u32(rdram, unit + 0x4C), c.weapon_after);
        EXPECT_EQ(load_u16(rdram, unit + 0x86), c.mask_after);
        EXPECT_EQ(load_u32(rdram, old + 0x3C), 0u) << "the old magazine emptied";
        EXPECT_EQ(load_u32(rdram, old + 0x50) & 0x00C00000, 0x00C00000u) << "the old trigger released";
        // Discarding marks the object and leaves its fields in place, so the magazine and trigger
        // can still be read after the call.
        EXPECT_NE(load_u32(rdram, old + 0x58) & 0x80000000, 0u) << "the old weapon object discarded";
        uint32_t fresh = load_u32(rdram, unit + 0x50);
        if (c.weapon_after == 0) {
            EXPECT_EQ(fresh, 0u) << "no weapon object for weapon 0";
        } else {
            ASSERT_NE(fresh, 0u);
            EXPECT_EQ(load_u32(rdram, fresh + 0x38), c.weapon_after);
            // The new weapon object points back to its unit, as the unit points to it at +0x50.
            EXPECT_EQ(load_u32(rdram, fresh + 0x5C), unit);
        }
        EXPECT_EQ(load_u16(rdram, player_object + 0x4C + 2 * c.weapon_after), 10 + c.weapon_after)
            << "the weapon's initial ammunition";
        EXPECT_EQ(load_u16(rdram, player_object + 0x4C + 2 * 8), 18u) << "the reserves reset for the owned weapon 8";
        // Type 3 is missing from the new mask, so its count becomes 0 and not its initial 13.
        EXPECT_EQ(load_u16(rdram, player_object + 0x4C + 2 * 3), 0u) << "the reserves reset for the old weapon";
    }
}

}  // namespace

}  // namespace unit_update_services_test
