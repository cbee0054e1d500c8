// Unit separation: the separation move by the weighted extents of two boxes, a unit against the
// later units of the list in play, and a unit against the group units with their quarter-turned
// extents, on synthetic units with the math tables planted.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "unit_builders.h"

namespace unit_separation_test {

namespace {

using namespace generated_test::units;
using recomp::load_f32;
using recomp::store_f32;
using recomp::store_u32;
using Vec = std::array<float, 3>;
using Box = std::array<float, 6>;

constexpr uint32_t extent_factors = 0x8009A1E4;  // eight floats
// Weights of the 2D length estimate: with both 0 it is the larger magnitude, exactly.
constexpr uint32_t plane_weights[] = {0x800990B0, 0x800990B8};

constexpr uint32_t point_a = 0x80300000;
constexpr uint32_t point_b = 0x80300010;
constexpr uint32_t box_a = 0x80300020;
constexpr uint32_t box_b = 0x80300040;

constexpr uint32_t type_record = 0x80310000;
constexpr uint32_t object_type_desc = 0x80310100;
constexpr uint32_t head_part = 12;
constexpr float head_height = 1.5f;
constexpr uint32_t dead = 27;
constexpr uint32_t active = 0x10000000;

uint32_t unit_at(uint32_t i) {
    return 0x80320000 + 0x100 * i;
}
uint32_t body_at(uint32_t i) {
    return 0x80330000 + 0x100 * i;
}
uint32_t box_of(uint32_t slot) {
    return anim_record(slot) + 0x2C;
}

class UnitSeparation : public MathTest {
protected:
    void SetUp() override {
        MathTest::SetUp();
        preset_unit_constants(rdram);
        for (uint32_t weights : plane_weights) {
            store_f32(rdram, weights, 0.0f);
            store_f32(rdram, weights + 4, 0.0f);
        }
        // Positive-width factors, then negative-width ones, each pair distinct.
        const float factors[8] = {0.5f, 0.125f, 0.375f, 0.0625f, 0.25f, 0.03125f, 0.1875f, 0.015625f};
        for (uint32_t k = 0; k < 8; ++k) {
            store_f32(rdram, extent_factors + 4 * k, factors[k]);
        }
        write_unit_type(rdram, 0, type_record, SyntheticUnitType{});
    }
    void set_vec(uint32_t address, const Vec& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    void set_box(uint32_t address, const Box& b) {
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, address + 4 * k, b[k]);
        }
    }
    Vec vec_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    // A standing unit of type 0 in slot i; its box (half width 0.5, from its height to 1.75
    // above it) is computed as the game does.
    uint32_t place_unit(uint32_t i, const Vec& p, uint32_t flags = active, uint32_t state = 0) {
        SyntheticUnit unit;
        unit.address = unit_at(i);
        unit.slot = i;
        unit.position[0] = p[0];
        unit.position[1] = p[1];
        unit.position[2] = p[2];
        unit.flags = flags;
        write_unit(rdram, unit);
        store_u32(rdram, unit.address + 0x34, state);
        pose_part(rdram, i, head_part, 0, 0, head_height);
        call(func_800598E0, {unit.address});
        return unit.address;
    }
    Vec position_of(uint32_t unit) const {
        return vec_at(unit + 0x0C);
    }
    void expect_near(const Vec& got, const Vec& want, const char* what) const {
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k], want[k], 2e-3) << what << " axis " << k;
        }
    }
};

TEST_F(UnitSeparation, TheMoveTakesTheWeightedExtentsLessTheDistanceAwayFromTheOtherPoint) {
    struct Case {
        const char* what;
        Box first, second;
        Vec moved, other;
        Vec result;
    };
    const Case cases[] = {
        // X = 4 × 0.5 + 8 × 0.375 = 5, Z = 2 × 0.25 + 2 × 0.1875 = 0.875; R = 5, D = 1.
        {"apart along +x", {0, 0, 0, 4, 1, 2}, {0, 0, 0, 8, 1, 2}, {1, 7, 0}, {0, 3, 0}, {5, 7, 0}},
        // The same extents, apart along -z: z moves on to -5.
        {"apart along -z", {0, 0, 0, 4, 1, 2}, {0, 0, 0, 8, 1, 2}, {2, 0, -1}, {2, 0, 0}, {2, 0, -5}},
        // Inverted boxes take the negative-width factors: X = 4 × 0.125 + 8 × 0.0625 = 1, Z
        // = 16 × 0.03125 + 16 × 0.015625 = 0.75; R = 1, D = 3: moved by |R − D| = 2, still away.
        {"inverted boxes, farther than the extent",
         {4, 0, 16, 0, 1, 0},
         {8, 0, 16, 0, 1, 0},
         {3, 0, 0},
         {0, 0, 0},
         {5, 0, 0}},
        // Z dominates: X = 0.5 + 0.375, Z = 16 × 0.25 + 16 × 0.1875 = 7; D = 2.
        {"z extents dominate", {0, 0, 0, 1, 1, 16}, {0, 0, 0, 1, 1, 16}, {-2, 0, 0}, {0, 0, 0}, {-7, 0, 0}},
    };
    for (const Case& c : cases) {
        set_box(box_a, c.first);
        set_box(box_b, c.second);
        set_vec(point_a, c.moved);
        set_vec(point_b, c.other);
        call(func_8005BF10, {point_a, box_a, point_b, box_b});
        expect_near(vec_at(point_a), c.result, c.what);
        EXPECT_EQ(vec_at(point_b), c.other) << c.what << ": the other point stays";
    }
}

TEST_F(UnitSeparation, EachPairIsResolvedByTheUnitThatComesFirstInTheList) {
    uint32_t first = place_unit(0, {0, 0, 0});
    uint32_t second = place_unit(1, {0.5f, 0, 0});
    list_active_units(rdram, {first, second});
    // The later unit is not pushed off the earlier one.
    EXPECT_EQ(call(func_8005C0C0, {second}), 0u);
    EXPECT_EQ(position_of(second), (Vec{0.5f, 0, 0}));
    // The earlier one moves away from it: R = 1 × 0.5 + 1 × 0.375 = 0.875, D = 0.5.
    EXPECT_EQ(call(func_8005C0C0, {first}), 1u);
    expect_near(position_of(first), {-0.375f, 0, 0}, "pushed along -x");
    EXPECT_NEAR(load_f32(rdram, box_of(0)), -0.875f, 1e-4) << "its box follows";
    EXPECT_EQ(position_of(second), (Vec{0.5f, 0, 0}));
}

TEST_F(UnitSeparation, DeadInactiveAndApartUnitsAreNotPushedAgainst) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t state;
        Vec other;
        uint32_t pushed;
    };
    const Case cases[] = {
        {"active and overlapping", active, 0, {0.5f, 0, 0}, 1},
        {"dead", active, dead, {0.5f, 0, 0}, 0},
        {"dying is still pushed against", active, 26, {0.5f, 0, 0}, 1},
        {"inactive", 0x80000000, 0, {0.5f, 0, 0}, 0},
        {"apart", active, 0, {3, 0, 0}, 0},
        {"above the head", active, 0, {0.5f, 2, 0}, 0},
    };
    for (const Case& c : cases) {
        uint32_t unit = place_unit(0, {0, 0, 0});
        uint32_t other = place_unit(1, c.other, c.flags, c.state);
        list_active_units(rdram, {unit, other});
        EXPECT_EQ(call(func_8005C0C0, {unit}), c.pushed) << c.what;
        EXPECT_EQ(position_of(unit)[0] != 0.0f, c.pushed == 1) << c.what;
    }
}

TEST_F(UnitSeparation, OnlyTheFirstOverlappingLaterUnitMovesTheUnit) {
    uint32_t unit = place_unit(0, {0, 0, 0});
    uint32_t dead_one = place_unit(1, {0, 0, -0.5f}, active, dead);
    uint32_t east = place_unit(2, {0.5f, 0, 0});
    uint32_t south = place_unit(3, {0, 0, 0.5f});
    list_active_units(rdram, {unit, dead_one, east, south});
    EXPECT_EQ(call(func_8005C0C0, {unit}), 1u);
    expect_near(position_of(unit), {-0.375f, 0, 0}, "away from the unit east of it only");
}

TEST_F(UnitSeparation, AGroupUnitTurnedByAQuarterTurnPresentsItsZExtentAlongX) {
    // Type 3: half extents 2 along x, 1 high, 0.25 along z.
    write_object_type(rdram, 3, object_type_desc, SyntheticObjectType{});
    set_vec(object_type_desc + 0x40, {2, 1, 0.25f});
    struct Case {
        uint16_t heading;
        bool turned;
    };
    const Case cases[] = {{0x0000, false}, {0x1FFF, false}, {0x2000, true}, {0x5FFF, true},  {0x6000, false},
                          {0x9FFF, false}, {0xA000, true},  {0xDFFF, true}, {0xE000, false}, {0xFFFF, false}};
    for (const Case& c : cases) {
        SyntheticKindObject body;
        body.address = body_at(0);
        body.type = 3;
        body.heading = c.heading;
        write_kind_object(rdram, body);
        store_u32(rdram, 0x8016A100, body.address);
        store_u32(rdram, 0x8016A1B4, 1);
        // A unit 2.25 along x overlaps only the unturned body; one 2.25 along z only the turned.
        uint32_t east = place_unit(0, {2.25f, 0, 0});
        EXPECT_EQ(call(func_8005C220, {east}), c.turned ? 0u : 1u) << std::hex << c.heading;
        uint32_t south = place_unit(1, {0, 0, 2.25f});
        EXPECT_EQ(call(func_8005C220, {south}), c.turned ? 1u : 0u) << std::hex << c.heading;
        // The pushed unit moves away from the body by |R − D|, D = 2.25. Unturned: X = 1 × 0.5
        // + 4 × 0.375 = 2 is R. Turned: Z = 1 × 0.25 + 4 × 0.1875 = 1 is R.
        if (!c.turned) {
            expect_near(position_of(east), {2.5f, 0, 0}, "east unit");
        } else {
            expect_near(position_of(south), {0, 0, 3.5f}, "south unit");
        }
    }
}

TEST_F(UnitSeparation, OnlyTheFirstOverlappingGroupUnitMovesTheUnitAndNoneLeavesItAlone) {
    write_object_type(rdram, 3, object_type_desc, SyntheticObjectType{});
    set_vec(object_type_desc + 0x40, {1, 1, 1});
    const std::vector<Vec> bodies = {{10, 0, 10}, {1, 0, 0}, {0, 0, 1}};
    for (uint32_t i = 0; i < bodies.size(); ++i) {
        SyntheticKindObject body;
        body.address = body_at(i);
        body.type = 3;
        body.position[0] = bodies[i][0];
        body.position[1] = bodies[i][1];
        body.position[2] = bodies[i][2];
        write_kind_object(rdram, body);
        store_u32(rdram, 0x8016A100 + 4 * i, body.address);
    }
    uint32_t unit = place_unit(0, {0, 0, 0});
    store_u32(rdram, 0x8016A1B4, 1);
    EXPECT_EQ(call(func_8005C220, {unit}), 0u) << "only the far body";
    EXPECT_EQ(position_of(unit), (Vec{0, 0, 0}));
    store_u32(rdram, 0x8016A1B4, 3);
    EXPECT_EQ(call(func_8005C220, {unit}), 1u);
    // R = 1 × 0.5 + 2 × 0.375 = 1.25 along x, D = 1: 0.25 away from the body at x = 1 only.
    expect_near(position_of(unit), {-0.25f, 0, 0}, "away from the second body only");
}

}  // namespace

}  // namespace unit_separation_test
