// Creating the players' control objects at level preparation over synthetic unit entries, with
// the real unit creation and re-arming: the fields of the object, its records and its unit, the
// option flags, the hit points of one and of several players, the unit entry's changes, a pool
// with room for only some of the players, and the restore of player 0's unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "object_scene.h"
#include "player_scene.h"
#include "unit_builders.h"

namespace player_creation_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t pool = 0x80300000;
constexpr uint32_t start_records = 0x80230000;
constexpr uint32_t entries = 0x80240000;
constexpr uint32_t type_records = 0x80250000;
constexpr uint32_t descriptors = 0x80270000;
constexpr uint32_t unit_entry_table = 0x80101488;
constexpr uint32_t unit_type_table = 0x800AC3C0;
constexpr uint32_t checkpoint = 0x8014D958;
constexpr uint32_t camera_preset_value = 0x80099888;
constexpr uint32_t unit_type = 2;
constexpr uint32_t animations = 0x80290000;
constexpr uint32_t level_without_floor = 0x80298000;

uint32_t start_record(uint32_t player) {
    return start_records + 72 * player;
}
uint32_t entry(uint32_t player) {
    return entries + 64 * player;
}
uint32_t type_record(uint32_t type) {
    return type_records + 0x40 * type;
}

class PlayerCreation : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        scene.emplace(rdram, &ctx);
        scene->initialise(pool);
        store_u32(rdram, players::level_clock, 0x1234);
        store_u32(rdram, camera_preset_value, 0x3F400000);
        store_u32(rdram, unit_entry_table, entries);
        for (uint32_t player = 0; player < 4; ++player) {
            store_u32(rdram, start_record(player), 0xAB00 + player);
            store_u32(rdram, start_record(player) + 0x0C, 100 + player);
            // Entries are listed in reverse so that the look-up is seen to use the id.
            uint32_t e = entry(3 - player);
            store_u32(rdram, e, unit_type);
            store_u32(rdram, e + 4, 100 + player);
            for (uint32_t axis = 0; axis < 3; ++axis) {
                store_f32(rdram, e + 0x0C + 4 * axis, static_cast<float>(10 * player + axis));
            }
            store_u32(rdram, e + 0x38, 0x80001234);
        }
        for (uint32_t type = 0; type < 8; ++type) {
            store_u32(rdram, unit_type_table + 4 * type, type_record(type));
        }
        store_u32(rdram, entry(4), 0);  // the table's end
        players::store_weapon_descriptors(rdram, descriptors);
        // What the unit creation reads besides the entries: the first animations, a level to
        // start the movement on, and the starting hit points of the entries' type at skill 1.
        generated_test::units::plant_animations(rdram, animations, {6, 85, 105}, 0);
        generated_test::units::plant_level_without_floor(rdram, level_without_floor, 0.0f);
        store_u32(rdram, 0x800A7294, 1);
        store_u16(rdram, type_record(unit_type) + 0x10, 301);
    }

    void create(uint32_t player_count) {
        store_u32(rdram, players::player_count, player_count);
        call(func_8004E0F8, {start_records});
    }
    uint32_t player_object(uint32_t player) const {
        return load_u32(rdram, players::player_objects + 4 * player);
    }

    // Each player's unit: the control object's unit word.
    uint32_t unit_of(uint32_t player) const {
        return load_u32(rdram, player_object(player) + players::unit);
    }

    std::optional<ObjectScene> scene;
};

TEST_F(PlayerCreation, EachPlayerGetsAControlObjectWithItsRecordsAndUnit) {
    for (int index : {0, 2}) {                                      // the records the two control objects take
        store_u32(rdram, scene->record(index) + 0x70, 0xFFFFFFFF);  // what the record held before
    }
    const uint32_t options[] = {0x8015969C, 0x8015FCBC, 0x8015FC58, 0x80159680, 0x801596A0, 0x8015FCEC, 0x801599EC};
    const uint32_t values[] = {1, 2, 3, 0, 0x11, 0, 1};  // only bit 0 counts
    for (uint32_t n = 0; n < 7; ++n) {
        store_u32(rdram, options[n], values[n]);
    }
    store_u8(rdram, 0x8016406C, 2);       // player 0's handicap
    store_u8(rdram, 0x8016406C + 16, 0);  // player 1's
    const uint16_t handicap_hit_points[] = {500, 600, 700};
    for (uint32_t n = 0; n < 3; ++n) {
        store_u16(rdram, 0x800AAA50 + 2 * n, handicap_hit_points[n]);
    }
    create(2);

    // Each player's control object, then its unit, both on list A.
    EXPECT_EQ(scene->list(objects::new_list_a), (std::vector<int>{3, 2, 1, 0}));
    const uint16_t hit_points[] = {700, 500};
    for (uint32_t player = 0; player < 2; ++player) {
        SCOPED_TRACE("player " + std::to_string(player));
        uint32_t p = player_object(player);
        ASSERT_EQ(p, scene->record(static_cast<int>(2 * player)));
        uint32_t unit = unit_of(player);
        ASSERT_EQ(unit, scene->record(static_cast<int>(2 * player + 1)));
        // The unit is created from its placement, found by the unit id of its start.
        EXPECT_EQ(load_u16(rdram, unit + 0x84), 100 + player);
        EXPECT_EQ(load_f32(rdram, unit + 0x10), static_cast<float>(10 * player + 1));
        EXPECT_EQ(load_u32(rdram, p + 8), 1u);
        EXPECT_EQ(load_u32(rdram, p + 0x3C), 0xAB00 + player);
        EXPECT_EQ(load_u32(rdram, p + players::unit), unit);
        EXPECT_EQ(load_u32(rdram, p + players::input), players::input_record(player));
        EXPECT_EQ(load_u32(rdram, players::input_record(player) + 0x24), player);
        EXPECT_EQ(load_u32(rdram, players::input_record(player) + 0x28), 0u);
        EXPECT_EQ(load_u32(rdram, unit + 0x38), 0x90000000 | player << 29) << "active from its creation";
        EXPECT_EQ(load_u16(rdram, unit + 0x8A), hit_points[player]);
        EXPECT_EQ(load_u16(rdram, p + 0x6C), hit_points[player]);
        EXPECT_EQ(load_u32(rdram, p + players::camera), players::camera_record(player));
        EXPECT_EQ(load_u32(rdram, players::camera_record(player) + 0x8C), 0x3F400000u);
        EXPECT_EQ(load_u16(rdram, p + 0x8A), 0x4000);
        EXPECT_EQ(load_u8(rdram, p + players::index_byte), player);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(load_f32(rdram, p + players::target + 4 * axis), static_cast<float>(10 * player + axis));
        }
        EXPECT_EQ(load_u8(rdram, p + players::distance_mode), 0);
        EXPECT_EQ(load_u8(rdram, p + players::view_setting), 1);
        EXPECT_EQ(load_u8(rdram, p + 0x88), 0);
        for (uint32_t word : {0x40u, players::countdown, players::effect_timer}) {
            EXPECT_EQ(load_u32(rdram, p + word), 0u) << std::hex << word;
        }
        EXPECT_EQ(load_u32(rdram, p + players::message), players::message_buffer(player));
        EXPECT_EQ(load_u32(rdram, p + players::previous_clock), 0x1234u);
        EXPECT_EQ(load_u32(rdram, p + players::update_clock), 0x1234u);
        // Bits 31, 28, 26 and 22 from their option words; 30, 27 and 25 cleared by theirs; 29,
        // 24 and 23 always cleared; the rest as the record held them.
        EXPECT_EQ(load_u32(rdram, p + players::options), 0xFFFFFFFFu & ~0x6B800000u);
        // The all-weapons option filled the ammunition of every weapon: the unit holds none.
        EXPECT_EQ(load_u32(rdram, unit + 0x4C), 0u);
        EXPECT_EQ(load_u16(rdram, players::ammunition(p, 1)), 11);
        EXPECT_EQ(load_u16(rdram, players::ammunition(p, 2)), 12);
        EXPECT_EQ(load_u16(rdram, players::ammunition(p, 3)), 13);
    }
    // The checkpoint holds the last unit's position.
    EXPECT_EQ(load_f32(rdram, checkpoint + 4), 11.0f);
}

// Pool room for two players (a control object and a unit each): both are made, and the third
// player is not attempted.
TEST_F(PlayerCreation, CreationStopsAtThePlayerThePoolHasNoRoomFor) {
    while (scene->list(objects::free_list).size() > 4) {
        scene->create(0, 5);
    }
    store_u32(rdram, players::player_objects + 8, 0xDEAD0000);
    create(4);
    EXPECT_EQ(scene->list(objects::new_list_a).size(), 4u);
    EXPECT_EQ(load_u32(rdram, players::player_objects + 8), 0xDEAD0000u);
    for (uint32_t player = 0; player < 2; ++player) {
        EXPECT_EQ(load_u32(rdram, unit_of(player) + 0x08), 2u) << "a unit object";
        EXPECT_EQ(load_u16(rdram, unit_of(player) + 0x84), 100 + player);
    }
}

// Pool room for three objects: player 0 is made, player 1's control object takes the last
// record and its unit finds none. The game wrote the unit's fields through address 0; here the
// player is not created, as when its control object finds the pool full: the record goes back
// to the pool, player 1's word keeps what it held and player 2 is not attempted.
TEST_F(PlayerCreation, APlayerWhoseUnitFindsThePoolFullIsNotCreated) {
    while (scene->list(objects::free_list).size() > 3) {
        scene->create(0, 5);
    }
    std::vector<int> free_before = scene->list(objects::free_list);
    store_u32(rdram, players::player_objects + 4, 0xDEAD0004);
    store_u32(rdram, players::player_objects + 8, 0xDEAD0008);
    create(4);
    EXPECT_EQ(scene->list(objects::new_list_a), (std::vector<int>{free_before[1], free_before[0]}));
    EXPECT_EQ(scene->list(objects::free_list), std::vector<int>{free_before[2]});
    EXPECT_EQ(load_u32(rdram, scene->record(free_before[2]) + 0x04), 0u) << "a free record's serial";
    EXPECT_EQ(player_object(0), scene->record(free_before[0]));
    EXPECT_EQ(unit_of(0), scene->record(free_before[1]));
    EXPECT_EQ(load_u32(rdram, players::player_objects + 4), 0xDEAD0004u);
    EXPECT_EQ(load_u32(rdram, players::player_objects + 8), 0xDEAD0008u);
}

TEST_F(PlayerCreation, HitPointsComeFromTheHandicapOrARetryBonusBoundedByTheLargestFactor) {
    struct Case {
        const char* name;
        uint32_t players;
        uint32_t multiplayer_mode;
        uint32_t bonus_enabled;
        uint32_t retries;
        uint16_t hit_points;  // player 0's
        bool rearmed;         // the unit's event list applied after its entry word +0x24 became 438
    };
    const Case cases[] = {
        {"two players: the handicap's hit points", 2, 0, 1, 2, 600, false},
        {"two players in the multiplayer mode", 2, 1, 0, 0, 600, true},
        {"one player without the bonus", 1, 1, 0, 2, 301, false},
        {"one player, two retries at difficulty 1: factor 0.5", 1, 0, 1, 2, 451, false},
        {"one retry: 301 x 0.25 truncated", 1, 0, 1, 1, 376, false},
        {"five retries: 1.25 bounded to 0.75", 1, 0, 1, 5, 526, false},
    };
    store_u8(rdram, 0x8016406C, 1);
    store_u16(rdram, 0x800AAA50 + 2, 600);
    const float factors[] = {0.125f, 0.25f, 4.0f};
    for (uint32_t n = 0; n < 3; ++n) {
        store_f32(rdram, 0x800AAA58 + 4 * n, factors[n]);
    }
    store_u32(rdram, 0x800A7294, 1);
    store_f32(rdram, 0x80099884, 0.75f);
    for (const Case& c : cases) {
        scene->initialise(pool);
        store_u32(rdram, entry(3) + 0x24, 0);
        store_u32(rdram, 0x80163FF0, c.multiplayer_mode);
        store_u32(rdram, 0x801643E0, c.bonus_enabled);
        store_u32(rdram, 0x801643E8, c.retries);
        create(c.players);
        EXPECT_EQ(load_u16(rdram, unit_of(0) + 0x8A), c.hit_points) << c.name;
        EXPECT_EQ(load_u16(rdram, player_object(0) + 0x6C), c.hit_points) << c.name;
        EXPECT_EQ(load_u32(rdram, entry(3) + 0x24), c.rearmed ? 438u : 0u) << c.name;
        // Re-armed with two or more players: the placement's weapon 0 becomes weapon 1, held in a
        // new weapon object.
        for (uint32_t player = 0; player < c.players; ++player) {
            EXPECT_EQ(load_u32(rdram, unit_of(player) + 0x4C), c.rearmed ? 1u : 0u) << c.name;
            EXPECT_EQ(load_u32(rdram, unit_of(player) + 0x50) != 0, c.rearmed) << c.name;
        }
    }
}

TEST_F(PlayerCreation, TheUnitEntryIsMarkedBroughtInAndActiveWithTheChosenTypeAndSize) {
    struct Case {
        const char* name;
        uint32_t players;
        uint32_t type_override;
        uint32_t small_option, large_option;
        uint32_t activity;
        uint32_t type_after, activity_after;
        uint32_t size_after;  // word +0x08 of the type record of type_after
    };
    constexpr uint32_t untouched = 0x5A5A5A5A, small = 0x3F000000, large = 0x40000000;
    const Case cases[] = {
        {"one player with a type override", 1, 7, 0, 0, 0, 7, 1, untouched},
        {"the override is for one player only", 2, 7, 0, 0, 0, unit_type, 1, untouched},
        {"an activity of 2 is kept", 1, 0, 0, 0, 2, unit_type, 2, untouched},
        {"any other activity becomes 1", 1, 0, 0, 0, 5, unit_type, 1, untouched},
        {"the first size option", 1, 0, 1, 0, 0, unit_type, 1, small},
        {"the second size option", 1, 0, 0, 1, 0, unit_type, 1, large},
        {"with both the second is written last", 1, 0, 1, 1, 0, unit_type, 1, large},
    };
    store_u32(rdram, 0x8009987C, small);
    store_u32(rdram, 0x80099880, large);
    for (const Case& c : cases) {
        scene->initialise(pool);
        for (uint32_t type : {unit_type, 7u}) {
            store_u32(rdram, type_record(type) + 8, untouched);
        }
        store_u32(rdram, entry(3), unit_type);
        store_u32(rdram, entry(3) + 0x30, c.activity);
        store_u32(rdram, entry(3) + 0x38, 0x80001234);
        store_u32(rdram, 0x801609A0, c.type_override);
        store_u32(rdram, 0x8015FCDC, c.small_option);
        store_u32(rdram, 0x80159698, c.large_option);
        create(c.players);
        EXPECT_EQ(load_u32(rdram, entry(3)), c.type_after) << c.name;
        EXPECT_EQ(load_u32(rdram, entry(3) + 0x30), c.activity_after) << c.name;
        EXPECT_EQ(load_u32(rdram, entry(3) + 0x38), 0x40001234u) << c.name;
        EXPECT_EQ(load_u32(rdram, type_record(c.type_after) + 8), c.size_after) << c.name;
    }
}

TEST_F(PlayerCreation, RestoringPlayerZeroGivesItsUnit1024HitPointsAndAnimation6) {
    constexpr uint32_t restored = 0x80260000;
    store_u32(rdram, players::player_objects, 0x80280000);
    store_u32(rdram, 0x80280000 + players::unit, restored);
    store_u16(rdram, restored + 0x8A, 0xFFF0);
    // Animation 6 names state 0x4D; the setter gives the unit both.
    generated_test::units::plant_animations(rdram, animations, {6}, 0x4D);
    call(func_8004E5E4);
    EXPECT_EQ(load_u16(rdram, restored + 0x8A), 1024);
    EXPECT_EQ(load_u32(rdram, restored + 0x30), 6u);
    EXPECT_EQ(load_u32(rdram, restored + 0x34), 0x4Du);
}

}  // namespace

}  // namespace player_creation_test
