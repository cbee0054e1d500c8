// The effect script steps that reach out from an effect's position, called as the update calls
// them on an effect object at (10, 20, 30): the rumble of the players whose cameras are near,
// the area damage to units and world elements, the view shake source, the speed and the model
// mark. Rumble, distance, random numbers, the view shake and the world element explosion run
// as built.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "support/geometry_lists.h"

namespace area_effect_steps_test {

namespace {

using namespace effect_testing;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t current_view = 0x80101510;
constexpr uint32_t active_units = 0x801670A0;
constexpr uint32_t active_unit_count = 0x80167154;
constexpr uint32_t world_root_word = 0x8010149C;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t element_centre_factor = 0x80099784;
// Rumble: the switch, the effect player's port mask, effect table and per-port current script.
constexpr uint32_t rumble_enabled = 0x800AB2AC;
constexpr uint32_t rumble_port_mask = 0x8016B7B0;
constexpr uint32_t rumble_effect_table = 0x8016B7B4;
constexpr uint32_t rumble_port_scripts = 0x8016B7B8;
// The view shake's first source, and the step's amplitude divisor.
constexpr uint32_t shake_source = 0x80146518;
constexpr uint32_t shake_amplitude_divisor = 0x80097318;
// The speed step's divisor and the random float generator's state and scale.
constexpr uint32_t speed_divisor = 0x80097328;
constexpr uint32_t float_random_state = 0x800A8658;
constexpr uint32_t float_random_scale = 0x80098FE8;

constexpr uint32_t players = 0x80400000;  // control objects, 0x100 bytes each
constexpr uint32_t input_records = 0x80401000;
constexpr uint32_t views = 0x80402000;  // camera records, 0x400 bytes each, chained out of order
constexpr uint32_t units = 0x80410000;  // 0x100 bytes each
constexpr uint32_t rumble_table = 0x80420000;
constexpr uint32_t rumble_scripts = 0x80420100;  // 0x10 bytes per effect
constexpr uint32_t elements = 0x80430000;
constexpr uint32_t element_list = 0x80431000;
constexpr uint32_t element_matrix = 0x80431100;

// Unit fields.
constexpr uint32_t unit_position = 0x0C, unit_state = 0x34, unit_flags = 0x38, unit_heading = 0x3C, damage_kind = 0x74,
                   hit_direction = 0x76, hit_points = 0x8A;
constexpr uint32_t on_maps = 0x10000000;
constexpr uint32_t hit_flag = 0x08000000;
constexpr uint32_t cleared_by_hit = 0x04000000;
constexpr uint32_t player_unit = 0x80000000;

constexpr float effect_x = 10.0f, effect_y = 20.0f, effect_z = 30.0f;

uint32_t unit(uint32_t i) {
    return units + 0x100 * i;
}
uint32_t element(uint32_t i) {
    return elements + 44 * i;
}

class AreaEffects : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        object = create(7);
        ASSERT_NE(object, 0u);
        // Four players with controller ports 0..3, units 0..3, cameras chained 2, 0, 3, 1 in
        // memory (so a walk that stepped through memory would pick the wrong one).
        store_u32(rdram, player_count, 4);
        const uint32_t order[4] = {2, 0, 3, 1};
        store_u32(rdram, current_view, view(order[0]));
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t p = players + 0x100 * i;
            store_u32(rdram, player_objects + 4 * i, p);
            store_u32(rdram, p + 0x18, unit(i));
            store_u32(rdram, p + 0x1C, input_records + 0x30 * i);
            store_u32(rdram, input_records + 0x30 * i + 0x24, i);
            store_u32(rdram, view(order[i]) + 0xC4, i < 3 ? view(order[i + 1]) : 0);
        }
        store_u8(rdram, rumble_enabled, 1);
        store_u32(rdram, rumble_port_mask, 0xFFFFFFFF);
        store_u32(rdram, rumble_effect_table, rumble_table);
        for (uint32_t e = 0; e < 12; ++e) {
            store_u32(rdram, rumble_table + 4 * e, rumble_scripts + 0x10 * e);
        }
    }
    static uint32_t view(uint32_t k) {
        return views + 0x400 * k;
    }
    // Player n's camera `d` away from the effect along x.
    void camera_at(uint32_t player, float d) {
        const uint32_t order[4] = {2, 0, 3, 1};
        uint32_t eye = view(order[player]) + 0x18;
        store_f32(rdram, eye, effect_x + d);
        store_f32(rdram, eye + 4, effect_y);
        store_f32(rdram, eye + 8, effect_z);
    }
    // The rumble effect each port started since the last call (-1 for none).
    std::vector<int> rumbles() {
        std::vector<int> started;
        for (uint32_t port = 0; port < 4; ++port) {
            uint32_t script = load_u32(rdram, rumble_port_scripts + 8 * port);
            started.push_back(script == 0 ? -1 : static_cast<int>((script - rumble_scripts) / 0x10));
            store_u32(rdram, rumble_port_scripts + 8 * port, 0);
        }
        return started;
    }
    uint32_t run(recomp_func_t* routine, uint32_t word1 = 0, uint32_t word2 = 0, uint32_t word3 = 0) {
        return call(routine, {object, word1, word2, word3});
    }
    // World element 0 (marked 2) and its linked part 1, then the array's end.
    void plant_elements_chain() {
        store_u32(rdram, element(0) + 0x04, element_list);
        store_u32(rdram, element(0) + 0x20, 0x02000456);
        store_u32(rdram, element(1) + 0x04, element_list);
        store_u32(rdram, element(1) + 0x24, 1u << 23);
        store_u32(rdram, element(1) + 0x20, 0);
        store_u32(rdram, element(2) + 0x04, 0);
    }

    uint32_t object = 0;
};

TEST_F(AreaEffects, RumbleNearGivesEachLivePlayerTheEffectOfItsCamerasDistance) {
    struct Case {
        const char* name;
        uint32_t word1;
        float distances[4];
        uint32_t states[4];
        std::vector<int> expected;
    };
    const Case cases[] = {
        // Range 10: near below 10, middle below 20.
        {"range 10", 30, {5.0f, 10.0f, 19.5f, 20.0f}, {0, 0, 0, 0}, {9, 10, 10, 11}},
        {"the range divides as an unsigned whole number",
         0xFFFFFFFF,
         {0.0f, 1e4f, 5e4f, 1e5f},
         {0, 0, 0, 0},
         {9, 9, 9, 9}},
        {"word1 below 3: range 0", 2, {0.0f, 0.0f, 1.0f, 50.0f}, {0, 0, 0, 0}, {11, 11, 11, 11}},
        {"dying and dead units are skipped", 30, {0.0f, 0.0f, 0.0f, 0.0f}, {26, 27, 25, 28}, {-1, -1, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < 4; ++i) {
            camera_at(i, c.distances[i]);
            store_u32(rdram, unit(i) + unit_state, c.states[i]);
        }
        EXPECT_EQ(run(func_8001AD10, c.word1), 1u);
        EXPECT_EQ(rumbles(), c.expected);
    }
    // Only the players in play are walked.
    store_u32(rdram, player_count, 2);
    for (uint32_t i = 0; i < 4; ++i) {
        camera_at(i, 0.0f);
        store_u32(rdram, unit(i) + unit_state, 0);
    }
    run(func_8001AD10, 30);
    EXPECT_EQ(rumbles(), (std::vector<int>{9, 9, -1, -1}));
}

struct Unit {
    float distance;  // along x from the effect
    int16_t hp;
    uint32_t flags = on_maps;
    uint32_t state = 0;
};

class AreaDamage : public AreaEffects {
protected:
    void plant_units(const std::vector<Unit>& list) {
        for (uint32_t i = 0; i < list.size(); ++i) {
            uint32_t u = unit(i);
            store_f32(rdram, u + unit_position, effect_x + list[i].distance);
            store_f32(rdram, u + unit_position + 4, effect_y);
            store_f32(rdram, u + unit_position + 8, effect_z);
            store_u16(rdram, u + hit_points, static_cast<uint16_t>(list[i].hp));
            store_u32(rdram, u + unit_flags, list[i].flags | cleared_by_hit);
            store_u32(rdram, u + unit_state, list[i].state);
            store_u16(rdram, u + unit_heading, static_cast<uint16_t>(0x1000 + i));
            store_u8(rdram, u + damage_kind, 0xEE);
            store_u16(rdram, u + hit_direction, 0xEEEE);
            store_u32(rdram, active_units + 4 * i, u);
        }
        store_u32(rdram, active_unit_count, static_cast<uint32_t>(list.size()));
    }
    bool marked(uint32_t i) const {
        uint32_t flags = load_u32(rdram, unit(i) + unit_flags);
        bool bits = (flags & hit_flag) != 0 && (flags & cleared_by_hit) == 0;
        bool kind = load_u8(rdram, unit(i) + damage_kind) == 6;
        bool direction = load_u16(rdram, unit(i) + hit_direction) == 0x1000 + i;
        EXPECT_EQ(bits, kind) << "unit " << i;
        EXPECT_EQ(bits, direction) << "unit " << i;
        return bits;
    }
    // Intact world elements of material 24 without field A along x from the effect, in a plain
    // array the spatial tree answers whole; flat boxes of half size (1, 0, 0).
    void plant_elements(const std::vector<float>& distances) {
        test_support::write_fixed_matrix(rdram, element_matrix, test_support::translation_matrix(0, 0, 0));
        test_support::GeometryList(rdram, element_list).matrix(element_matrix).end();
        store_u32(rdram, world_root_word, elements);
        store_u32(rdram, current_level, 2);
        store_u32(rdram, scene_active, 0);
        store_f32(rdram, element_centre_factor, 0.5f);
        // What the effect of a broken element takes: a light from the lights' table.
        store_u32(rdram, 0x801640B0, 0x80350000);
        store_u16(rdram, 0x801640B6, 1);
        store_f32(rdram, 0x8009790C, 1000.0f);
        store_u32(rdram, 0x800A5338 + 4 * 14, 0x80350800);
        store_u32(rdram, 0x800A5338 + 4 * 15, 0x80350800);
        for (uint32_t i = 0; i < distances.size(); ++i) {
            uint32_t e = element(i);
            float x = effect_x + distances[i];
            store_u32(rdram, e + 0x04, element_list);
            const float box[6] = {x - 1, effect_y, effect_z, x + 1, effect_y, effect_z};
            for (uint32_t k = 0; k < 6; ++k) {
                store_f32(rdram, e + 0x08 + 4 * k, box[k]);
            }
            store_u32(rdram, e + 0x20, 0x00000456);
            store_u32(rdram, e + 0x24, 24u << 26);
        }
        store_u32(rdram, element(static_cast<uint32_t>(distances.size())) + 0x04, 0);
    }
    bool broken(uint32_t i) const {
        return load_u32(rdram, element(i) + 0x20) != 0x00000456;
    }
};

TEST_F(AreaDamage, UnitsLoseDamageFallingToNothingAtTwiceTheRadiusAndAreMarked) {
    const uint32_t player_1 = player_unit | (1u << 29) | on_maps;
    const uint32_t player_2 = player_unit | (2u << 29) | on_maps;
    plant_units({
        {0.0f, 100},                // the full damage
        {5.0f, 100},                // half of it
        {10.0f, 100},               // at the edge: nothing taken, yet marked
        {10.5f, 100},               // beyond it
        {0.0f, 30},                 // more damage than hit points: none left
        {0.0f, 0},                  // no hit points: not marked
        {0.0f, -3},                 // below 0: not marked
        {0.0f, 100, 0},             // not on the maps: untouched
        {-2.5f, 100, player_1},     // a player's unit: damaged and rumbled
        {2.5f, 100, player_2, 26},  // a dying player's unit: damaged, not rumbled
    });
    EXPECT_EQ(run(func_8001AE98, 5, 40, 1), 1u);
    struct Expected {
        int16_t hp;
        bool marked;
    };
    const Expected expected[] = {{60, true}, {80, true},  {100, true},  {100, false}, {0, true},
                                 {0, false}, {-3, false}, {100, false}, {70, true},   {70, true}};
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("unit " + std::to_string(i));
        EXPECT_EQ(load_s16(rdram, unit(i) + hit_points), expected[i].hp);
        EXPECT_EQ(marked(i), expected[i].marked);
    }
    EXPECT_EQ(rumbles(), (std::vector<int>{-1, 1, -1, -1}));
}

TEST_F(AreaDamage, TheFlagsChooseUnitsWorldElementsOrBoth) {
    struct Case {
        uint32_t flags;
        bool unit_hit, element_broken;
    };
    for (Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
        SCOPED_TRACE(c.flags);
        plant_units({{0.0f, 100}});
        // Reach of an element: its half size 1 beyond the distance less the radius 5.
        plant_elements({5.5f, 6.0f});
        run(func_8001AE98, 5, 40, c.flags);
        EXPECT_EQ(load_s16(rdram, unit(0) + hit_points) != 100, c.unit_hit);
        EXPECT_EQ(broken(0), c.element_broken) << "within the radius";
        EXPECT_FALSE(broken(1)) << "the elements' reach is the radius, not twice it";
    }
}

TEST_F(AreaEffects, TheViewShakeStartsAtTheEffectWithTheScaledAmplitude) {
    store_f32(rdram, shake_amplitude_divisor, 4.0f);
    EXPECT_EQ(run(func_8001B2D8, 12, 10, 0xABCD0030), 1u);
    EXPECT_EQ(vector_at(shake_source), (std::vector<float>{effect_x, effect_y, effect_z}));
    EXPECT_EQ(load_u32(rdram, shake_source + 0x0C), 144u) << "the radius squared";
    EXPECT_EQ(load_f32(rdram, shake_source + 0x10), 2.5f);
    EXPECT_EQ(load_u16(rdram, shake_source + 0x1A), 0x30u) << "the lower half of word3";
    EXPECT_EQ(load_u8(rdram, shake_source + 0x1C), 1u);
    run(func_8001B2D8, 1, 0x80000000u, 1);
    EXPECT_EQ(load_f32(rdram, shake_source + 0x20 + 0x10), 536870912.0f) << "word2 is unsigned";
}

TEST_F(AreaEffects, SpeedIsBaseOverKPlusARandomShareOfSpreadOverK) {
    store_f32(rdram, speed_divisor, 8.0f);
    store_f32(rdram, float_random_scale, 0.25f);  // from state 0 the next draw is 1 × 0.25
    struct Case {
        uint32_t base, spread;
        float speed;
    };
    for (Case c : {Case{16, 0, 2.0f}, Case{16, 32, 3.0f}, Case{0, 8, 0.25f}, Case{0x80000000u, 0, 268435456.0f}}) {
        store_u32(rdram, float_random_state, 0);
        EXPECT_EQ(run(func_8001B328, c.base, c.spread), 1u);
        EXPECT_EQ(real(object, field::speed), c.speed) << c.base << " " << c.spread;
    }
}

TEST_F(AreaEffects, MarkModelMarksTheEffectsWorldElementOnlyWhenItHasOne) {
    plant_elements_chain();
    store_u32(rdram, object + field::record, 0);
    EXPECT_EQ(run(func_8001B424), 1u);
    EXPECT_EQ(load_u32(rdram, element(0) + 0x20), 0x02000456u);
    store_u32(rdram, object + field::record, element(0));
    run(func_8001B424);
    EXPECT_EQ(load_u32(rdram, element(0) + 0x20), 0x01000456u);
    EXPECT_EQ(load_u32(rdram, element(1) + 0x20), 0x01000000u) << "the linked part follows";
}

}  // namespace

}  // namespace area_effect_steps_test
