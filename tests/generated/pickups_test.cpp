// Pickups (kind 4) over the real object pool, display-list walk, box overlap, fast distance,
// random draw, ordnance creator, ammunition and sound effects (the music player planted and
// watched): creation with either kind of model, placement from the level's list with its limit,
// its ordnance records and its chance records, the update's visibility, turning, collection and
// return, and the pickup routines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "call_log.h"
#include "display_list_fixture.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "music_player_watch.h"
#include "object_scene.h"
#include "player_scene.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"
#include "support/trigonometry_data.h"
#include "team_colours.h"
#include "unit_builders.h"

namespace pickups_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using test_support::GeometryList;
using Box = std::array<float, 6>;
using Vector = std::array<float, 3>;

// The game's words.
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t frame_time = 0x80141CB0;
constexpr uint32_t pickup_descriptors = 0x800AB068;
constexpr uint32_t pickup_table = 0x801643F0;
constexpr uint32_t pickup_count = 0x80164580;
constexpr uint32_t ordnance_count = 0x80164584;
constexpr uint32_t ordnance_types = 0x800AA994;
constexpr uint32_t difficulty_setting = 0x800A7294;
constexpr uint32_t random_state = 0x800A8658, random_scale = 0x80098FE8;
constexpr uint32_t placed_bounds_minimum = 0x80096158, placed_bounds_maximum = 0x8009615C;
// The pickups' data.
constexpr uint32_t turn_rate = 0x80099890, heading_to_angle = 0x80099898, half_box = 0x800998A0,
                   chance_threshold = 0x800998A4, chance_limit = 0x800998A8, visibility = 0x800AB0B4,
                   initial_shown = 0x800AB0B8;

// Test data.
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t descriptors = 0x80218000;  // 0x40 bytes per type, past the pool's 74,000 bytes
constexpr uint32_t model_list = 0x80220000;
constexpr uint32_t model_vertices = 0x80228000;
constexpr uint32_t pickup_list = 0x80230000;
constexpr uint32_t scratch = 0x80240000;
constexpr uint32_t result_word = 0x80240400;
constexpr uint32_t controls = 0x80250000;  // 0x100 bytes per player
constexpr uint32_t units = 0x80260000;     // 0x100 bytes per unit
constexpr uint32_t unit_types = 0x80270000;
constexpr uint32_t weapon_descriptor_records = 0x80278000;
constexpr uint32_t ordnance_descriptor = 0x8027C000;
constexpr uint32_t start_clock = 5000;

// Pickup types of the tests.
constexpr uint32_t list_model_type = 1;  // shows its display list, routine 0
constexpr uint32_t unit_model_type = 2;  // a unit-style model
constexpr uint32_t chance_type = 3;
constexpr uint32_t weapon_type = 5;      // weapon 3
constexpr uint32_t weapon_set_type = 6;  // bits 0x0140
constexpr uint32_t health_type = 7;
constexpr uint32_t unit_style_model = 0x80290000;

// Kind-4 fields.
namespace pickup {
constexpr uint32_t previous_clock = 0x0C, clock = 0x10, time_taken = 0x14, type = 0x18, model = 0x1C, unit_model = 0x20,
                   colour_word = 0x24, flags = 0x28, position = 0x2C, rotation = 0x38, box = 0x44, heading = 0x5C,
                   scale = 0x60, shown = 0x64;
}

struct Descriptor {
    uint32_t routine = 0;
    uint32_t unit_model = 0;
    float scale = 1.0f;
    uint32_t weapon = 0;
    uint16_t weapon_bits = 0;
    uint16_t amount = 0;
    uint16_t sounds[3] = {21, 22, 23};  // +0x1E, +0x20 (class 8), +0x22 (class 10)
};

void describe(uint8_t* rdram, uint32_t type, const Descriptor& d) {
    const uint32_t at = descriptors + 0x40 * type;
    store_u32(rdram, pickup_descriptors + 4 * type, at);
    store_u32(rdram, at + 0x04, d.routine);
    store_u32(rdram, at + 0x0C, d.unit_model);
    store_f32(rdram, at + 0x10, d.scale);
    // A weapon set's bits are the low halfword of the weapon word.
    store_u32(rdram, at + 0x14, d.weapon);
    if (d.weapon_bits != 0) {
        store_u16(rdram, at + 0x16, d.weapon_bits);
    }
    store_u16(rdram, at + 0x1C, d.amount);
    for (uint32_t k = 0; k < 3; ++k) {
        store_u16(rdram, at + 0x1E + 2 * k, d.sounds[k]);
    }
}

// The model of the display-list pickups: a box 20 wide, 8 high and 4 deep around its origin,
// placed without a matrix; and the placed walk's data.
void plant_model(uint8_t* rdram) {
    test_support::write_list_vertices(rdram, model_vertices, {{-10, 0, -2}, {10, 8, 2}});
    GeometryList(rdram, model_list).vertices(model_vertices, 2).end();
    store_f64(rdram, 0x80097B20, 1.0);  // the placed walk's angle conversion
    store_f64(rdram, 0x80097B28, 1.0);
    store_f32(rdram, placed_bounds_minimum, 1.0e9f);
    store_f32(rdram, placed_bounds_maximum, -1.0e9f);
}

class Pickups : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({});  // the pickup routines are reached through the lookup
        log.emplace();
        scene.emplace(rdram, &ctx);
        scene->initialise(pool);
        math_data::plant(rdram);
        trigonometry_data::plant(rdram);
        plant_model(rdram);
        store_f64(rdram, heading_to_angle, 1.0 / 1024.0);
        store_f64(rdram, turn_rate, 0.5);
        store_f32(rdram, frame_time, 3.0f);
        store_f32(rdram, half_box, 2.0f);
        store_f32(rdram, chance_limit, 10.0f);
        store_f32(rdram, chance_threshold, 2.5f);
        store_f32(rdram, visibility, 1.0e6f);
        store_u32(rdram, initial_shown, 0x00000301);  // shown 0x301, list selector 1 (list A)
        store_u32(rdram, level_clock, start_clock);
        describe(list_model_type, {});
        describe(unit_model_type, {.unit_model = unit_style_model, .scale = 1.5f});
        describe(chance_type, {});
        describe(weapon_type, {.routine = 0x8004F068, .weapon = 3, .amount = 40});
        describe(weapon_set_type, {.routine = 0x8004F03C, .weapon_bits = 0x0140});
        describe(health_type, {.routine = 0x8004F138, .amount = 0x30});
        players::store_weapon_descriptors(rdram, weapon_descriptor_records);
        store_u32(rdram, ordnance_types + 4 * 12, ordnance_descriptor);
        units::write_unit_type(rdram, 0, unit_types, {.unit_class = 1, .hit_points = {200, 250, 300}});
        units::write_unit_type(rdram, 1, unit_types + 0x40, {.unit_class = 8});
        units::write_unit_type(rdram, 2, unit_types + 0x80, {.unit_class = 10});
        set_players(1);
        plant_watched_music_player(*log, rdram, &ctx);
    }

    void describe(uint32_t type, const Descriptor& d) {
        pickups_test::describe(rdram, type, d);
    }

    // `count` players, each with a control object and a player unit of unit type 0 whose box is
    // far from everything until `put_unit_box` moves it.
    void set_players(uint32_t count) {
        store_u32(rdram, players::player_count, count);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t control = controls + 0x100 * i, unit = units + 0x100 * i;
            store_u32(rdram, players::player_objects + 4 * i, control);
            store_u32(rdram, control + players::unit, unit);
            store_u16(rdram, control + 0x6C, static_cast<uint16_t>(500 + i));  // starting hit points
            units::write_unit(rdram, {.address = unit,
                                      .slot = 4 + i,
                                      .type = 0,
                                      .position = {100.0f * i, 1.0f, 2.0f},
                                      .flags = 0x80000000u | i << 29,
                                      .hit_points = 10});
            put_unit_box(i, {1000, 1000, 1000, 1001, 1001, 1001});
        }
    }
    void put_unit_box(uint32_t player, const Box& box) {
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, units::anim_record(4 + player) + 0x2C + 4 * k, box[k]);
        }
    }
    uint32_t unit_of(uint32_t player) const {
        return units + 0x100 * player;
    }
    uint32_t control_of(uint32_t player) const {
        return controls + 0x100 * player;
    }
    void set_target(uint32_t player, const Vector& p) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, control_of(player) + players::target + 4 * k, p[k]);
        }
    }

    uint32_t create(uint32_t type, uint32_t flags, const Vector& at, uint32_t heading = 0, float argument = 7.0f,
                    uint32_t model = model_list) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, scratch + 4 * k, at[k]);
        }
        return call_with(func_8004ECE8, type, model, flags, scratch, heading, argument);
    }
    uint32_t update(uint32_t object, uint32_t ticks = 0) {
        store_u32(rdram, level_clock, load_u32(rdram, level_clock) + ticks);
        store_u32(rdram, result_word, 0);
        call(func_8004E8F0, {object, result_word});
        return load_u32(rdram, result_word);
    }
    bool taken(uint32_t object) const {
        return (load_u32(rdram, object + pickup::flags) & 2) != 0;
    }

    // A 28-byte record at slot n of the pickup list.
    void write_record(uint32_t n, uint32_t type, uint32_t flags = 0, const Vector& at = {}, uint16_t heading = 0) {
        const uint32_t record = pickup_list + 28 * n;
        store_u32(rdram, record, type);
        store_u32(rdram, record + 4, model_list);
        store_u32(rdram, record + 8, flags);
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, record + 0x0C + 4 * k, at[k]);
        }
        store_u16(rdram, record + 0x18, heading);
        store_u16(rdram, record + 0x1A, 0xBEEF);
    }
    void end_list(uint32_t n) {
        store_u32(rdram, pickup_list + 28 * n, 0);
    }

    // The records of new list A of `kind`, oldest first.
    std::vector<uint32_t> made_of_kind(uint32_t kind) const {
        std::vector<uint32_t> made;
        for (int index : scene->list(objects::new_list_a)) {
            const uint32_t record = scene->record(index);
            if (load_u32(rdram, record + 8) == kind) {
                made.insert(made.begin(), record);
            }
        }
        return made;
    }
    std::vector<uint32_t> table() const {
        std::vector<uint32_t> entries;
        for (uint32_t n = 0; n <= 99 && n <= load_u32(rdram, pickup_count); ++n) {
            entries.push_back(load_u32(rdram, pickup_table + 4 * n));
        }
        return entries;
    }
    Vector vector_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    Box box_at(uint32_t address) const {
        Box box;
        for (uint32_t k = 0; k < 6; ++k) {
            box[k] = load_f32(rdram, address + 4 * k);
        }
        return box;
    }
    // The game's fast distance between the two points, as the update measures it.
    float fast_distance(const Vector& a, const Vector& b) {
        call(func_8004233C,
             {std::bit_cast<uint32_t>(a[0]), std::bit_cast<uint32_t>(a[1]), std::bit_cast<uint32_t>(a[2]),
              std::bit_cast<uint32_t>(b[0]), std::bit_cast<uint32_t>(b[1]), std::bit_cast<uint32_t>(b[2])});
        return ctx.f0.fl;
    }
    std::vector<uint32_t> sounds() const {
        return effects_started(log->lines());
    }

    std::optional<CallLog> log;
    std::optional<ObjectScene> scene;
};

TEST_F(Pickups, CreationTakesItsModelAndBoxFromTheDescriptorOrTheWalkedDisplayList) {
    struct Case {
        const char* name;
        uint32_t type;
        uint16_t heading;
        uint32_t model, unit_model;
        float scale;               // +0x60
        std::optional<Box> box;    // written out; else the walk's box of the model as placed
        std::optional<Box> about;  // the walked box to within the table trigonometry's error
    };
    const Box unturned = {-7, 20, 28, 13, 28, 32};
    const Case cases[] = {
        {"display list, heading 0", list_model_type, 0, model_list, 0, 7.0f, std::nullopt, unturned},
        {"display list, turned", list_model_type, 0x0600, model_list, 0, 7.0f, std::nullopt, std::nullopt},
        {"unit-style: half box 2, the descriptor's scale", unit_model_type, 0x0600, 0, unit_style_model, 1.5f,
         Box{1, 18, 28, 5, 22, 32}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, level_clock, 7777);
        const uint32_t object = create(c.type, 0x1, {3.0f, 20.0f, 30.0f}, 0xABCD0000u | c.heading);
        ASSERT_NE(object, 0u);
        EXPECT_EQ(made_of_kind(4), std::vector<uint32_t>{object}) << "on list A, as the selector's low byte says";
        EXPECT_EQ(load_u32(rdram, object + pickup::type), c.type);
        EXPECT_EQ(load_u32(rdram, object + pickup::model), c.model);
        EXPECT_EQ(load_u32(rdram, object + pickup::unit_model), c.unit_model);
        EXPECT_EQ(load_f32(rdram, object + pickup::scale), c.scale);
        EXPECT_EQ(load_u32(rdram, object + pickup::previous_clock), 7777u);
        EXPECT_EQ(load_u32(rdram, object + pickup::clock), 7777u);
        EXPECT_EQ(load_u32(rdram, object + pickup::time_taken), 0u);
        EXPECT_EQ(load_u32(rdram, object + pickup::colour_word), 0u);
        EXPECT_EQ(load_u32(rdram, object + pickup::flags), 1u);
        EXPECT_EQ(load_u32(rdram, object + pickup::shown), 0x301u) << "the whole word";
        EXPECT_EQ(load_u16(rdram, object + pickup::heading), c.heading) << "the stack word's low halfword";
        EXPECT_EQ(vector_at(object + pickup::position), (Vector{3.0f, 20.0f, 30.0f}));
        EXPECT_EQ(vector_at(object + pickup::rotation), (Vector{0.0f, c.heading / 1024.0f, 0.0f}));
        Box expected;
        if (c.box) {
            expected = *c.box;
        } else {
            call(func_80008CE4,
                 {model_list, object + pickup::rotation, object + pickup::position, scratch + 0x20, scratch + 0x2C});
            expected = box_at(scratch + 0x20);
            for (uint32_t k = 0; k < 6; ++k) {
                if (c.about) {
                    EXPECT_NEAR(expected[k], (*c.about)[k], 1e-3) << k;
                } else if (k % 3 != 1) {  // a turn about y keeps the heights
                    EXPECT_GT(std::fabs(expected[k] - unturned[k]), 0.5f) << k << ": the turn changes the walked box";
                }
            }
        }
        EXPECT_EQ(box_at(object + pickup::box), expected);
    }
}

TEST_F(Pickups, CreationUsesTheSelectorsListAndReturnsZeroWithThePoolFull) {
    store_u32(rdram, initial_shown, 0x00000102);  // selector 2: list B
    const uint32_t on_b = create(list_model_type, 0, {});
    ASSERT_NE(on_b, 0u);
    EXPECT_EQ(scene->list(objects::new_list_b), std::vector<int>{scene->index_of(on_b)});
    EXPECT_EQ(load_u32(rdram, on_b + pickup::shown), 0x102u);
    while (call(func_80046CF0, {1, objects::unused_kind}) != 0) {
    }
    const std::vector<int> before = scene->list(objects::new_list_a);
    EXPECT_EQ(create(list_model_type, 0, {}), 0u);
    EXPECT_EQ(scene->list(objects::new_list_a), before);
}

// 120 records: ordnance at 10 and 50, a chance record at 30 (one player: always made); the
// 99th pickup comes from record 100, and records 101 on are left out.
TEST_F(Pickups, PlacementStopsAtNinetyNinePickupsNotCountingOrdnanceAndEndsTheTable) {
    for (uint32_t n = 0; n < 120; ++n) {
        const uint32_t type = n == 10 || n == 50 ? 19 : n == 30 ? chance_type : list_model_type;
        write_record(n, type, n % 2, {static_cast<float>(n), 1.0f, 2.0f}, static_cast<uint16_t>(n));
    }
    end_list(120);
    store_u32(rdram, random_state, 0x1234);
    call(func_8004EE94, {pickup_list});
    EXPECT_EQ(load_u32(rdram, random_state), 0x1234u) << "no chance drawn with one player";
    EXPECT_EQ(load_u32(rdram, pickup_count), 99u);
    EXPECT_EQ(load_u32(rdram, ordnance_count), 2u);
    const std::vector<uint32_t> made = made_of_kind(4);
    ASSERT_EQ(made.size(), 99u);
    std::vector<uint32_t> expected_table = made;
    expected_table.push_back(0);
    EXPECT_EQ(table(), expected_table);
    EXPECT_EQ(load_f32(rdram, made.back() + pickup::position), 100.0f) << "the last one placed";
    EXPECT_EQ(load_u32(rdram, made[29] + pickup::type), chance_type);
    EXPECT_EQ(load_u16(rdram, made[29] + pickup::heading), 30u);
    EXPECT_EQ(load_u32(rdram, made[29] + pickup::flags), 0u);
    EXPECT_EQ(load_u32(rdram, made[30] + pickup::flags), 1u);
    EXPECT_EQ(load_f32(rdram, made[29] + pickup::scale), 10.0f) << "the chance limit is the creation argument";
    const std::vector<uint32_t> ordnance = made_of_kind(7);
    ASSERT_EQ(ordnance.size(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const uint32_t o = ordnance[k];
        EXPECT_EQ(load_u32(rdram, o + 0x70), 12u) << "ordnance type 12";
        EXPECT_EQ(vector_at(o + 0x18), (Vector{k == 0 ? 10.0f : 50.0f, 1.0f, 2.0f}));
        EXPECT_EQ(vector_at(o + 0x30), (Vector{0.0f, 0.0f, 0.0f})) << "zero rotation";
        EXPECT_EQ(load_u32(rdram, o + 0x58), 0u) << "zero angle pair";
        EXPECT_EQ(load_u32(rdram, o + 0x5C), 0u) << "speed 0";
        EXPECT_EQ(load_u32(rdram, o + 0x84), 0u) << "no owner";
        EXPECT_EQ(load_u32(rdram, o + 0x88), 0u) << "no tint";
    }

    // A second placement starts both counts afresh; an empty list leaves an empty table.
    end_list(0);
    store_u32(rdram, pickup_table, 0x5151);
    call(func_8004EE94, {pickup_list});
    EXPECT_EQ(load_u32(rdram, pickup_count), 0u);
    EXPECT_EQ(load_u32(rdram, ordnance_count), 0u);
    EXPECT_EQ(load_u32(rdram, pickup_table), 0u);
}

// With state 0 the draw's next state is 1, so the value drawn is the scale times L = 10.
TEST_F(Pickups, AChanceRecordIsMadeInAGameOfSeveralPlayersOnlyWhenTheDrawIsAtMostTheThreshold) {
    struct Case {
        uint32_t players;
        float scale;  // the value drawn is 10 × scale
        bool made;
    };
    for (const Case& c : {Case{2, 0.25f, true}, Case{2, 0.2f, true}, Case{2, 0.26f, false}, Case{4, 0.9f, false},
                          Case{1, 0.9f, true}}) {
        SCOPED_TRACE(testing::Message() << c.players << " players, draw " << 10 * c.scale);
        SetUp();
        set_players(c.players);
        store_u32(rdram, random_state, 0);
        store_f32(rdram, random_scale, c.scale);
        write_record(0, chance_type);
        write_record(1, list_model_type);
        end_list(2);
        call(func_8004EE94, {pickup_list});
        const std::vector<uint32_t> made = made_of_kind(4);
        ASSERT_EQ(made.size(), c.made ? 2u : 1u);
        EXPECT_EQ(load_u32(rdram, made[0] + pickup::type), c.made ? chance_type : list_model_type);
        EXPECT_EQ(load_u32(rdram, pickup_count), made.size());
        EXPECT_EQ(load_u32(rdram, random_state), c.players > 1 ? 1u : 0u);
    }
}

// The Part's own rule: a creation that finds the pool full leaves 0 in the table and counts.
TEST_F(Pickups, PlacementWithThePoolFullStoresZeroEntriesAndCountsThem) {
    for (int left = 499; left > 0; --left)
        call(func_80046CF0, {1, objects::unused_kind});
    for (uint32_t n = 0; n < 3; ++n) {
        write_record(n, list_model_type);
    }
    end_list(3);
    store_u32(rdram, pickup_table + 4 * 3, 0x5151);
    call(func_8004EE94, {pickup_list});
    EXPECT_EQ(load_u32(rdram, pickup_count), 3u);
    const std::vector<uint32_t> made = made_of_kind(4);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(table(), (std::vector<uint32_t>{made[0], 0, 0, 0}));
}

// The pickup at the origin, player 0's camera target at (300, 40, 500).
TEST_F(Pickups, AOnePlayerGameHidesAndIdlesPickupsBeyondTheVisibilityDistance) {
    const float distance = fast_distance({0, 0, 0}, {300, 40, 500});
    ASSERT_GT(distance, 0.0f);
    struct Case {
        uint32_t players;
        float visibility;
        bool shown;
    };
    for (const Case& c : {Case{1, std::nextafter(distance, 0.0f), false}, Case{1, distance, true}, Case{2, 1.0f, true},
                          Case{3, 1.0f, true}}) {
        SCOPED_TRACE(testing::Message() << c.players << " players, visibility " << c.visibility);
        SetUp();
        set_players(c.players);
        set_target(0, {300, 40, 500});
        store_f32(rdram, visibility, c.visibility);
        const uint32_t object = create(unit_model_type, 0, {0, 0, 0}, 0x0400);
        put_unit_box(0, {-1, -1, -1, 1, 1, 1});  // touching it
        EXPECT_EQ(update(object, 25), c.shown ? 2u : 0u);
        EXPECT_EQ(load_u32(rdram, object + pickup::shown), c.shown ? 1u : 0u);
        EXPECT_EQ(taken(object), c.shown);
        EXPECT_EQ(sounds().size(), c.shown ? 1u : 0u);
        const uint32_t clock = c.shown ? start_clock + 25 : start_clock;
        EXPECT_EQ(load_u32(rdram, object + pickup::previous_clock), clock);
        EXPECT_EQ(load_u32(rdram, object + pickup::clock), clock);
        // 1.0 + frame time 3 × turn rate 0.5.
        EXPECT_EQ(load_f32(rdram, object + pickup::rotation + 4), c.shown ? 2.5f : 1.0f);
    }
}

TEST_F(Pickups, OnlyUnitStyleModelsTurn) {
    const uint32_t turning = create(unit_model_type, 0, {0, 0, 0}, 0x0400);
    const uint32_t still = create(list_model_type, 0, {0, 0, 0}, 0x0400);
    for (int frame = 0; frame < 2; ++frame) {
        update(turning, 1);
        update(still, 1);
    }
    EXPECT_EQ(load_f32(rdram, turning + pickup::rotation + 4), 4.0f);
    EXPECT_EQ(load_f32(rdram, still + pickup::rotation + 4), 1.0f);
}

TEST_F(Pickups, EveryTouchingPlayerTakesThePickupInTheSameFrameAndHearsTheSoundOfItsUnitClass) {
    struct Case {
        const char* name;
        uint32_t flags;
        std::array<int32_t, 2> unit_types;  // -1: that player does not touch
        uint32_t result;
        std::vector<uint32_t> sounds;
        std::array<uint16_t, 2> reserves;  // weapon 3, maximum 103
    };
    const Case cases[] = {
        {"player 1 alone, class 1", 0, {-1, 0}, 2, {21}, {0, 40}},
        {"both, classes 8 and 10", 0, {1, 2}, 2, {22, 23}, {40, 40}},
        {"a returning pickup is not freed", 1, {0, -1}, 0, {21}, {40, 0}},
        {"nobody touches", 0, {-1, -1}, 0, {}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_players(2);
        const uint32_t object = create(weapon_type, c.flags, {50, 0, 50});
        for (uint32_t i = 0; i < 2; ++i) {
            if (c.unit_types[i] < 0) {
                continue;
            }
            store_u32(rdram, unit_of(i) + 0x24, static_cast<uint32_t>(c.unit_types[i]));
            put_unit_box(i, {55, 0, 50, 65, 5, 60});  // its corner (55, 50) in the pickup's box
        }
        EXPECT_EQ(update(object, 1), c.result);
        EXPECT_EQ(taken(object), !c.sounds.empty());
        EXPECT_EQ(sounds(), c.sounds);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(load_u16(rdram, players::ammunition(control_of(i), 3)), c.reserves[i]) << "player " << i;
        }
    }
}

TEST_F(Pickups, ASoundIsPlayedAtTheTakersUnitWithTheDescriptorsRoutineWordZero) {
    const uint32_t object = create(list_model_type, 0, {3.0f, 20.0f, 30.0f});
    put_unit_box(0, {-100, -100, -100, 100, 100, 100});
    const uint16_t owned = load_u16(rdram, unit_of(0) + players::unit_owned);
    EXPECT_EQ(update(object, 1), 2u);
    EXPECT_TRUE(taken(object));
    const std::vector<std::string> effects = effect_lines(log->lines());
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].rfind("effect 15 ", 0), 0u) << effects[0];
    EXPECT_EQ(load_u16(rdram, unit_of(0) + players::unit_owned), owned);
    EXPECT_EQ(load_u16(rdram, unit_of(0) + players::unit_hit_points), 10u);
}

// A returning pickup counts the clock from its last shown update, so frames in which player 0 was
// too far away count too; it is available again at 10,000 ticks.
TEST_F(Pickups, AReturningPickupIsAvailableAgainAfterTenThousandTicksCountingTheTimeItWasNotShown) {
    set_target(0, {0, 0, 0});
    const uint32_t object = create(list_model_type, 1, {0, 0, 0});
    put_unit_box(0, {-100, -100, -100, 100, 100, 100});
    EXPECT_EQ(update(object, 100), 0u);
    ASSERT_TRUE(taken(object));
    put_unit_box(0, {1000, 1000, 1000, 1001, 1001, 1001});
    EXPECT_EQ(update(object, 4000), 0u);
    EXPECT_EQ(load_u32(rdram, object + pickup::time_taken), 4000u);
    set_target(0, {1.0e7f, 0, 0});  // out of sight for 5,000 ticks
    update(object, 2500);
    update(object, 2500);
    EXPECT_EQ(load_u32(rdram, object + pickup::time_taken), 4000u);
    EXPECT_TRUE(taken(object));
    set_target(0, {0, 0, 0});
    update(object, 999);  // 9,999
    EXPECT_EQ(load_u32(rdram, object + pickup::time_taken), 9999u);
    EXPECT_TRUE(taken(object));
    update(object, 1);
    EXPECT_FALSE(taken(object));
    EXPECT_EQ(load_u32(rdram, object + pickup::time_taken), 0u);
    EXPECT_EQ(sounds().size(), 1u) << "not taken again in the frame it comes back";
    put_unit_box(0, {-100, -100, -100, 100, 100, 100});
    update(object, 1);
    EXPECT_EQ(sounds().size(), 2u);

    // One that does not return, when it stays (the walker would free it), stays taken.
    const uint32_t once = create(list_model_type, 0, {0, 0, 0});
    EXPECT_EQ(update(once, 1), 2u);
    EXPECT_EQ(update(once, 20000), 0u);
    EXPECT_TRUE(taken(once));
    EXPECT_EQ(load_u32(rdram, once + pickup::time_taken), 0u);
}

TEST_F(Pickups, ThePickupRoutinesGiveWeaponsAmmunitionAndHealth) {
    struct Case {
        const char* name;
        recomp_func_t* function;
        Descriptor descriptor;
        bool player_unit;
        uint16_t reserve_before, owned_before, owned;
        uint16_t reserve;  // weapon 3's
        int16_t hit_points_before, hit_points;
    };
    const Case cases[] = {
        {"weapon 3 sets bit 3 and adds the amount",
         func_8004F068,
         {.weapon = 3, .amount = 40},
         true,
         5,
         0x0002,
         0x000A,
         45,
         10,
         10},
        {"weapon 3 clamped to its maximum 103",
         func_8004F068,
         {.weapon = 3, .amount = 90},
         true,
         50,
         0x0008,
         0x0008,
         103,
         10,
         10},
        {"a weapon set ORs its bits", func_8004F03C, {.weapon_bits = 0x0140}, true, 5, 0x1001, 0x1141, 5, 10, 10},
        {"health: the player's starting hit points", func_8004F138, {.amount = 0x30}, true, 5, 0, 0, 5, 10, 501},
        {"health of another unit: low byte 0x20 + 0x30",
         func_8004F138,
         {.amount = 0x30},
         false,
         5,
         0,
         0,
         5,
         0x0120,
         0x50},
        {"health of another unit: at most the type's maximum 250",
         func_8004F138,
         {.amount = 0xF0},
         false,
         5,
         0,
         0,
         5,
         0x0030,
         250},
        {"no effect",
         func_8004F128,
         {.weapon = 3, .weapon_bits = 0xFF, .amount = 9},
         true,
         5,
         0x0001,
         0x0001,
         5,
         10,
         10},
        {"no effect either",
         func_8004F130,
         {.weapon = 3, .weapon_bits = 0xFF, .amount = 9},
         true,
         5,
         0x0001,
         0x0001,
         5,
         10,
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_players(2);
        store_u32(rdram, difficulty_setting, 1);
        describe(9, c.descriptor);
        const uint32_t object = create(9, 0, {});
        const uint32_t unit = unit_of(1);
        if (!c.player_unit) {
            store_u32(rdram, unit + players::unit_flags, 1u << 29);
        }
        store_u16(rdram, unit + players::unit_owned, c.owned_before);
        store_u16(rdram, unit + players::unit_hit_points, static_cast<uint16_t>(c.hit_points_before));
        store_u16(rdram, players::ammunition(control_of(1), 3), c.reserve_before);
        call(c.function, {object, unit});
        EXPECT_EQ(load_u16(rdram, unit + players::unit_owned), c.owned);
        EXPECT_EQ(load_u16(rdram, players::ammunition(control_of(1), 3)), c.reserve);
        EXPECT_EQ(load_u16(rdram, players::ammunition(control_of(0), 3)), 0u) << "player 0 gets nothing";
        EXPECT_EQ(static_cast<int16_t>(load_u16(rdram, unit + players::unit_hit_points)), c.hit_points);
    }
}

// The draws through two chained views (the second sees only what lies beyond 50 in front of
// the first) over the real model draws.
class PickupDrawing : public DisplayListTest {
protected:
    static constexpr uint32_t views[2] = {0x80250000, 0x802503C0};
    static constexpr uint32_t material = 0x80290100;
    static constexpr uint32_t part_lists[2] = {0x80350000, 0x80350100};
    static constexpr uint32_t reference = 0x80360000;

    void SetUp() override {
        DisplayListTest::SetUp();
        math_data::plant(rdram);
        store_u32(rdram, objects::pool_word, pool);
        call(func_80047ABC);
        plant_team_colours(rdram);
        store_u16(rdram, 0x80164164, 0xFFFF);  // lighting off: no light commands
        store_u32(rdram, 0x80164160, 0x80280000);
        store_u32(rdram, 0x801640B0, 0x80281000);
        start_frame(0, 0);
        matrix_support::chain_two_views(rdram, views);
        store_f32(rdram, 0x80097B0C, 1.0f);  // the model draws' visibility scale
        for (uint32_t lookup = 0; lookup < 6; ++lookup) {
            store_f64(rdram, 0x80099150 + 16 * lookup, 16384.0);
            store_f64(rdram, 0x80099150 + 16 * lookup + 8, math_data::two_to_the_31);
        }
        store_f32(rdram, 0x800991B0, 1.0f);
        // The unit-style model: a MeshList of two untextured, lit parts sharing one material.
        store_u16(rdram, unit_style_model, 2);
        store_u32(rdram, unit_style_model + 4, unit_style_model + 0x40);
        store_u32(rdram, unit_style_model + 8, unit_style_model + 0x60);
        for (uint32_t i = 0; i < 2; ++i) {
            store_u32(rdram, unit_style_model + 0x40 + 4 * i, material);
            store_u32(rdram, unit_style_model + 0x60 + 4 * i, part_lists[i]);
        }
        store_u32(rdram, material, 0);
        store_u32(rdram, material + 0x14, 0x10203080);
        plant_model(rdram);
        store_f64(rdram, heading_to_angle, 1.0 / 1024.0);
        store_f32(rdram, half_box, 2.0f);
        store_u32(rdram, initial_shown, 1);
        describe(rdram, list_model_type, {.scale = 2.5f});
        describe(rdram, unit_model_type, {.unit_model = unit_style_model, .scale = 1.5f});
        store_u32(rdram, players::player_count, 1);
    }

    uint32_t create(uint32_t type, uint16_t heading) {
        store_f32(rdram, scratch, 1.0f);
        store_f32(rdram, scratch + 4, 2.0f);
        store_f32(rdram, scratch + 8, -30.0f);  // seen by the first view only
        return call_with(func_8004ECE8, type, model_list, 0u, scratch, uint32_t{heading}, 7.0f);
    }
    // One draw: the model-view matrices, list calls, lighting and primitive colours written,
    // main list then alternate list.
    std::vector<std::string> draw(uint32_t object) {
        const uint32_t main_start = head();
        const uint32_t alternate_start = load_u32(rdram, frame_globals::alt_list_parked);
        call(func_8004EBF4, {views[0], object});
        Commands written = written_since(main_start);
        const Commands alternate =
            test_support::commands_between(rdram, alternate_start, load_u32(rdram, frame_globals::alt_list_parked));
        written.insert(written.end(), alternate.begin(), alternate.end());
        std::vector<std::string> lines;
        for (const Command& c : written) {
            if (c.w0 == 0xDA380003) {
                lines.push_back("model-view");
            }
            if (c.w0 == 0xD9FFFFFF && c.w1 == 0x00020000) {
                lines.push_back("lighting");
            }
            if (c.w0 == 0xDE000000) {
                lines.push_back("list " + hex(c.w1));
            }
            if (c.w0 == 0xFA000000) {
                lines.push_back("primitive " + hex(c.w1));
            }
        }
        return lines;
    }
    // The matrix slot the next draw takes.
    uint32_t next_slot() const {
        return load_u32(rdram, frame_globals::matrix_area) + 0x140 +
               64 * load_u32(rdram, frame_globals::matrix_slot_count);
    }
    // Whether `slot` holds the fixed-point matrix of the object's rotation, scale s on every axis
    // and position.
    void expect_matrix(uint32_t slot, uint32_t object, float s) {
        const Vector r = {load_f32(rdram, object + pickup::rotation), load_f32(rdram, object + pickup::rotation + 4),
                          load_f32(rdram, object + pickup::rotation + 8)};
        call_with(func_80043074, reference, r[0], r[1], r[2], s, s, s, 1.0f, 2.0f, -30.0f);
        call(func_80085F30, {reference, reference + 0x40});
        EXPECT_EQ(matrix_support::console_bytes(rdram, slot, 64),
                  matrix_support::console_bytes(rdram, reference + 0x40, 64));
    }
    // The colour entry the unit-model colours were last set for, if they were.
    std::optional<uint32_t> colours_set() const {
        return colour_entry_set(rdram);
    }
};

TEST_F(PickupDrawing, ATakenOrUnshownPickupDrawsNothing) {
    for (uint32_t type : {list_model_type, unit_model_type}) {
        SCOPED_TRACE(type);
        const uint32_t object = create(type, 0x0400);
        const uint32_t slots = load_u32(rdram, frame_globals::matrix_slot_count);
        store_u32(rdram, object + pickup::flags, 3);
        EXPECT_EQ(draw(object), std::vector<std::string>{}) << "taken";
        store_u32(rdram, object + pickup::flags, 1);
        store_u32(rdram, object + pickup::shown, 0);
        EXPECT_EQ(draw(object), std::vector<std::string>{}) << "not shown";
        EXPECT_EQ(load_u32(rdram, frame_globals::matrix_slot_count), slots);
        EXPECT_FALSE(colours_set());
    }
}

TEST_F(PickupDrawing, ADisplayListModelIsDrawnAtTheDescriptorsScale) {
    const uint32_t object = create(list_model_type, 0x0400);
    const uint32_t slot = next_slot();
    EXPECT_EQ(draw(object),
              (std::vector<std::string>{"model-view", "list " + hex(model_list - 0x80000000), "primitive FFFFFFFF"}));
    expect_matrix(slot, object, 2.5f);
    EXPECT_FALSE(colours_set());
}

// Detail 16 lights the model; 80 also gives each view its own colours, so the model draw sets
// the colours of the one view that sees the pickup again for each of the model's two parts.
TEST_F(PickupDrawing, AUnitStyleModelIsDrawnOpaqueInItsColoursWithTheDetailOfThePlayerCount) {
    constexpr uint32_t view_colour_index = 0x0CA;
    struct Case {
        uint32_t players;
        uint32_t last_colour_index;  // of the colour calls (the first from the low halfword of +0x24)
    };
    for (const Case& c : {Case{1, 0x17}, Case{2, 0x42}, Case{4, 0x42}}) {
        SCOPED_TRACE(c.players);
        SetUp();
        store_u32(rdram, players::player_count, c.players);
        store_u16(rdram, views[0] + view_colour_index, 0x42);
        store_u16(rdram, views[1] + view_colour_index, 0x43);
        const uint32_t object = create(unit_model_type, 0x0400);
        store_u16(rdram, object + pickup::colour_word + 2, 0x0017);
        store_u16(rdram, object + pickup::colour_word, 0x5151);
        const uint32_t slot = next_slot();
        EXPECT_EQ(draw(object), (std::vector<std::string>{"lighting", "list 80350000", "list 80350100"}))
            << "opaque: no alpha colour";
        expect_matrix(slot, object, 1.5f);
        EXPECT_EQ(colours_set(), c.last_colour_index) << "the view's own colours set last";
    }
}

// The draw gives the colour call a distance of 0 wherever the pickup stands: with fog on, its
// colours take the fog factors of distance 0. Here (fog near 0 below the limit 100, far 1000,
// scale 1, colour scale 0.5) those are 1 for alpha and 0.5 for colour; at the pickup's own
// distance from the view (some 30) the alpha factor would be about 0.97.
TEST_F(PickupDrawing, AUnitStyleModelTakesTheFogTintOfDistanceZero) {
    store_u16(rdram, 0x80141E20, 0);           // fog near
    store_u16(rdram, 0x80141E22, 1000);        // fog far
    store_f32(rdram, 0x80141E10, 1.0f);        // the scene's far distance, the fog's scale
    store_f64(rdram, 0x80099CC0, 1.0);         // k
    store_f64(rdram, 0x80099CC8, 100.0);       // the near limit
    store_f64(rdram, 0x80099CE0, 0.5);         // the colour factor over the alpha factor
    store_u32(rdram, 0x80141E1C, 0x20406080);  // the fog colour
    store_u32(rdram, 0x80141E24, 1);           // fog on
    const uint32_t object = create(unit_model_type, 0x0400);
    store_u16(rdram, object + pickup::colour_word + 2, 1);  // entry 1
    draw(object);
    // Table t's entry 1 is 0x7E00 (4t + 1) FF: R 126 -> 126 + (32 - 126) x 0.5, G 0 -> 32,
    // B 4t + 1 -> halfway to 96, truncated; A 255 -> the fog's 128.
    const uint32_t blue[4] = {48, 50, 52, 54};
    for (uint32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(load_u32(rdram, draw_colour_words[t]), 79u << 24 | 32u << 16 | blue[t] << 8 | 128u) << t;
    }
}

}  // namespace

}  // namespace pickups_test
