// Unit movement against the level: the start of the movement state and the movement step's
// passes (walls, floor-like contacts, push-outs, the head sweep, retries, the turn scheme, the
// ceiling and the tail), run with the real world queries over small synthetic levels. Each level
// is a table of world cells whose display lists hold the triangles a case needs. The spatial
// tree is built only where a case asks which cells the swept box reaches; elsewhere every cell
// of the table is a candidate.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "support/geometry_lists.h"
#include "unit_builders.h"
#include "units/unit_layout.h"

namespace unit_movement_test {

namespace {

using namespace generated_test::units;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using test_support::GeometryList;
using test_support::WorldCell;
using Vec = std::array<float, 3>;
using Vertex = std::array<int16_t, 3>;
namespace record_field = generated::units::anim_record;
namespace unit_field = generated::units::unit_object;

// The movement constants, each distinct.
constexpr uint32_t start_box_raise = 0x8009C030;
constexpr uint32_t retry_step_a = 0x800966C0;
constexpr uint32_t retry_step_b = 0x800966C8;
constexpr uint32_t sweep_margin = 0x800966D0;
constexpr uint32_t pass_centre_factor = 0x800966D8;
constexpr uint32_t segment_fractions = 0x8009C020;
constexpr uint32_t ground_probe_length = 0x800966E0;
constexpr uint32_t head_sweep_height = 0x800966E8;
constexpr uint32_t wall_steepness = 0x8009C028;
constexpr uint32_t push_margin_ahead = 0x800966F0;
constexpr uint32_t push_margin_behind = 0x800966F8;
constexpr uint32_t ceiling_rise = 0x80096700;
constexpr uint32_t ceiling_centre_factor = 0x80096708;
constexpr uint32_t ceiling_near_plane = 0x80096710;
constexpr uint32_t ceiling_clearance = 0x80096718;
constexpr uint32_t default_ground_height = 0x80096720;
constexpr uint32_t default_ground_normal_y = 0x80096724;
constexpr uint32_t start_centre_factor = 0x80096728;
// The world queries' own constants.
constexpr uint32_t initial_crossing_distance = 0x800966A8;
constexpr uint32_t initial_slot_distance = 0x800966AC;
constexpr uint32_t probe_steepness = 0x800966A0;
constexpr uint32_t ground_search_length = 0x800966B8;

constexpr uint32_t collision_switch = 0x8015FC58;
constexpr uint32_t game_state = 0x80101430;
constexpr uint32_t cell_table_word = 0x8010149C;

// The spatial tree's storage, its table of each level's first node and its origin.
constexpr uint32_t bump_top = 0x8007CAD8;
constexpr uint32_t bump_end = 0x8007CADC;
constexpr uint32_t tree_storage = 0x80390000;
constexpr uint32_t tree_level_first_nodes = 0x800A5AC0;
constexpr uint32_t tree_origin = 0x80388000;

constexpr uint32_t table = 0x80360000;
constexpr uint32_t lists = 0x80340000;
constexpr uint32_t vertices = 0x80334000;
constexpr uint32_t type_record = 0x80310000;
constexpr uint32_t model_definition = 0x80310100;
constexpr uint32_t unit = 0x80320000;
constexpr uint32_t probe = 0x80380000;
constexpr uint32_t slot = 3;

// The unit stands from its height to 3.75 above it (a head height of 3.5 plus 0.25 of room above it),
// half width 0.5; its segment runs at half its height, 1.875.
constexpr uint32_t head_part = 12;
constexpr float head_part_height = 3.5f;
constexpr float unit_height = 3.75f;
const float reach = std::sqrt(0.5f * 0.5f + 0.5f * 0.5f);

constexpr uint32_t active = 0x10000000;
constexpr uint32_t player_unit = 0x80000000;
constexpr uint32_t on_ground = 0x00800000;
constexpr uint32_t pushed_back = 0x00400000;
constexpr uint32_t ground_bit_16 = 0x00010000;
constexpr uint32_t visible = 0x80000000;
constexpr uint32_t in_use = 0x20000000;
constexpr uint32_t in_window = 0x40000000;
constexpr uint32_t movement_ready = 0x10000000;
constexpr uint32_t ground_known = 0x08000000;
constexpr uint32_t ceiling_pushed = 0x00800000;
constexpr uint32_t no_ground_lift = 0x1000;

const float not_a_number = std::numeric_limits<float>::quiet_NaN();

// Surfaces, each one triangle of whole-number corners.
struct Surface {
    Vertex a, b, c;
};
// A floor at height y over x and z from -50 to 50 (and more).
Surface floor_at(int16_t y) {
    return {{-50, y, -50}, {150, y, -50}, {-50, y, 150}};
}
// The same floor over x from `x` on only.
Surface floor_from(int16_t x, int16_t y) {
    return {{x, y, -50}, {int16_t(x + 200), y, -50}, {x, y, 150}};
}
// A wall in the plane x = `x` from height `bottom` up, over z from -20 to 40 (and more).
Surface wall_at(int16_t x, int16_t bottom) {
    return {{x, bottom, -20}, {x, int16_t(bottom + 60), -20}, {x, bottom, 100}};
}
Surface reversed(const Surface& s) {
    return {s.c, s.b, s.a};
}
// A slope rising by 1 in 2 along x from x = 1 (|normal y| about 0.89: floor-like).
const Surface ramp{{1, 0, -20}, {41, 20, -20}, {1, 0, 100}};

class UnitMovement : public MathTest {
protected:
    void SetUp() override {
        MathTest::SetUp();
        preset_unit_constants(rdram);
        store_f32(rdram, math_data::unit_length, 1.0f);
        store_f32(rdram, start_box_raise, 0.0625f);
        store_f64(rdram, retry_step_a, 0.5);
        store_f64(rdram, retry_step_b, 2.0);
        store_f64(rdram, sweep_margin, 1.0);
        store_f32(rdram, pass_centre_factor, 0.5f);
        store_f32(rdram, segment_fractions, 0.0f);
        store_f32(rdram, segment_fractions + 4, 0.5f);
        store_f64(rdram, ground_probe_length, 100.0);
        store_f32(rdram, head_sweep_height, 3.0f);
        store_f32(rdram, wall_steepness, 0.5f);
        store_f64(rdram, push_margin_ahead, 0.25);
        store_f64(rdram, push_margin_behind, 0.375);
        store_f64(rdram, ceiling_rise, 0.5);
        store_f32(rdram, ceiling_centre_factor, 0.5f);
        store_f64(rdram, ceiling_near_plane, 0.01);
        store_f64(rdram, ceiling_clearance, 0.125);
        store_f32(rdram, default_ground_height, -1000.0f);
        store_f32(rdram, default_ground_normal_y, 0.75f);
        store_f32(rdram, start_centre_factor, 0.5f);
        store_f32(rdram, initial_crossing_distance, 1e6f);
        store_f32(rdram, initial_slot_distance, 1e6f);
        store_f64(rdram, probe_steepness, 0.5);
        store_f64(rdram, ground_search_length, 10.0);
        store_u32(rdram, collision_switch, 1);
        store_u32(rdram, cell_table_word, table);
        write_unit_type(rdram, 0, type_record, SyntheticUnitType{});
        write_model_def(rdram, 0, model_definition);
    }

    // The level: one cell per surface, every cell a candidate.
    void build_level(const std::vector<Surface>& surfaces) {
        std::vector<WorldCell> cells;
        for (uint32_t i = 0; i < surfaces.size(); ++i) {
            const Surface& s = surfaces[i];
            test_support::write_list_vertices(rdram, vertices + 0x40 * i, {s.a, s.b, s.c});
            uint32_t list = lists + 0x40 * i;
            GeometryList(rdram, list).vertices(vertices + 0x40 * i, 3).triangle(0, 1, 2).end();
            cells.push_back(WorldCell{list, {-1000, -1000, -1000, 1000, 1000, 1000}});
        }
        cells.push_back(WorldCell{});  // a record without a list ends the table
        test_support::write_world_cells(rdram, table, cells);
    }
    // The spatial tree over the level's cells, each placed in the one cell of level 0, which
    // spans x and z from -4096 to 4096: a query takes the cells whose box it overlaps.
    void build_tree(uint32_t cell_count) {
        uint32_t first_node = 0;
        for (uint32_t level = 0; level < 6; ++level) {
            store_u32(rdram, tree_level_first_nodes + 4 * level, first_node);
            first_node += 1u << (2 * level);
        }
        store_u32(rdram, bump_top, tree_storage);
        store_u32(rdram, bump_end, tree_storage + 0x10000);
        generated_test::install_function_map({});  // the walk reaches its visitors by address
        call(func_8004F1D0, {});
        for (uint32_t i = 0; i < cell_count; ++i) {
            store_u16(rdram, cell(i) + 0x28, 0);  // level 0, x 0, z 0
        }
        set_vec(tree_origin, {-4096, 0, -4096});
        call(func_8004F590, {table, tree_origin, 1});
    }
    uint32_t cell(uint32_t i) const {
        return table + test_support::world_cell_size * i;
    }

    void set_vec(uint32_t address, const Vec& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    Vec vec_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    uint32_t record() const {
        return anim_record(slot);
    }
    uint32_t record_flags() const {
        return load_u32(rdram, record() + record_field::flags);
    }
    uint32_t unit_flags() const {
        return load_u32(rdram, unit + unit_field::flags);
    }
    Vec position() const {
        return vec_at(unit + unit_field::position);
    }
    void move_unit(const Vec& p) {
        set_vec(unit + unit_field::position, p);
    }

    // A unit of type `type` at `from` whose last step ended there (previous box, last good
    // position, position of the last step and ground at `ground`, all known), moved to `to`.
    void place_unit(const Vec& from, const Vec& to, uint32_t flags = active, int32_t type = 0, float ground = 0.0f) {
        SyntheticUnit u;
        u.address = unit;
        u.slot = slot;
        u.type = type;
        u.flags = flags;
        u.position[0] = from[0];
        u.position[1] = from[1];
        u.position[2] = from[2];
        write_unit(rdram, u);
        pose_part(rdram, slot, head_part, 0, 0, head_part_height);
        store_u32(rdram, record() + record_field::flags, in_use | movement_ready | ground_known);
        call(func_800598E0, {unit});
        recomp::copy_within_console(rdram, record() + record_field::previous_box, record() + record_field::box, 24);
        set_vec(record() + record_field::last_good_position, from);
        set_vec(record() + record_field::step_position, from);
        set_vec(record() + record_field::start_position, from);
        set_ground(ground, {0, 1, 0});
        set_previous_ground(ground, {0, 1, 0});
        move_unit(to);
        call(func_800598E0, {unit});
    }
    void set_ground(float height, const Vec& normal) {
        store_f32(rdram, record() + record_field::ground_height, height);
        set_vec(record() + record_field::ground_normal, normal);
    }
    void set_previous_ground(float height, const Vec& normal) {
        store_f32(rdram, record() + record_field::previous_ground_height, height);
        set_vec(record() + record_field::previous_ground_normal, normal);
    }
    void step() {
        call(func_8001625C, {unit, record()});
    }

    // The normal x the world queries report for a wall surface of the level's cell 0, from a
    // nearest-geometry probe at the unit's side.
    float reported_wall_normal_x() {
        set_vec(probe, {0, 1.875f, 0});
        set_vec(probe + 12, {1.75f, 1.875f, 0});
        store_u16(rdram, probe + 0x18, 4);
        call(func_80015EC0, {table, 0, probe, 1});
        EXPECT_EQ(load_u16(rdram, probe + 0x18), 0x404u) << "the probe finds the wall";
        return load_f32(rdram, probe + 0x58);
    }

    // The tail's promises: the last good position, the previous box and the position of the
    // last step all match where the unit ends, and the state is marked initialised.
    void expect_consistent_state(const char* what) const {
        Vec p = position();
        EXPECT_EQ(vec_at(record() + record_field::last_good_position), p) << what;
        EXPECT_EQ(vec_at(record() + record_field::step_position), p) << what;
        for (uint32_t k = 0; k < 24; k += 4) {
            EXPECT_EQ(load_u32(rdram, record() + record_field::previous_box + k),
                      load_u32(rdram, record() + record_field::box + k))
                << what << ": previous box word " << k;
        }
        EXPECT_NE(record_flags() & movement_ready, 0u) << what;
        EXPECT_EQ(load_f32(rdram, record() + record_field::previous_ground_height),
                  load_f32(rdram, record() + record_field::ground_height))
            << what;
    }
    void expect_near(const Vec& got, const Vec& want, const char* what) const {
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k], want[k], 1e-4) << what << " axis " << k;
        }
    }
};

// --- the start of the movement state ------------------------------------------------------

TEST_F(UnitMovement, TheStartRaisesTheBoxAndTakesTheGroundFoundBelowItsTop) {
    for (bool floor_there : {true, false}) {
        const char* what = floor_there ? "over a floor" : "over nothing";
        build_level(floor_there ? std::vector<Surface>{floor_at(-2)} : std::vector<Surface>{floor_at(-200)});
        place_unit({4, 1, 2}, {4, 1, 2});
        store_u32(rdram, record() + record_field::flags, record_flags() & ~movement_ready);
        set_ground(77.0f, {0.5f, 0.5f, 0.5f});
        set_vec(record() + record_field::step_position, {9, 9, 9});
        store_u32(rdram, record() + record_field::ground_surface, 0x12345678);
        call(func_80017120, {unit, record()});

        EXPECT_EQ(load_f32(rdram, record() + record_field::box_min_y), 1.0625f) << what;
        EXPECT_EQ(load_f32(rdram, record() + record_field::box_max_y), 1 + unit_height + 0.0625f) << what;
        EXPECT_EQ(vec_at(record() + record_field::last_good_position), (Vec{4, 1.0625f, 2})) << what;
        EXPECT_EQ(vec_at(record() + record_field::previous_box + 12), (Vec{4.5f, 1 + unit_height + 0.0625f, 2.5f}))
            << what;
        EXPECT_NE(record_flags() & movement_ready, 0u) << what;
        EXPECT_EQ(position(), (Vec{4, 1, 2})) << what << ": the unit itself is not moved";
        if (floor_there) {
            EXPECT_EQ(load_f32(rdram, record() + record_field::ground_height), -2.0f) << what;
            EXPECT_EQ(std::fabs(load_f32(rdram, record() + record_field::ground_normal + 4)), 1.0f) << what;
            EXPECT_EQ(load_u32(rdram, record() + record_field::ground_surface), cell(0)) << what;
            EXPECT_NE(record_flags() & ground_known, 0u) << what;
            EXPECT_EQ(vec_at(record() + record_field::step_position), (Vec{9, 9, 9})) << what;
        } else {
            EXPECT_EQ(load_f32(rdram, record() + record_field::ground_height), 77.0f) << what;
            EXPECT_EQ(record_flags() & ground_known, 0u) << what;
            EXPECT_EQ(vec_at(record() + record_field::step_position), (Vec{4, 1, 2})) << what;
        }
    }
}

// --- the passes -----------------------------------------------------------------------------

TEST_F(UnitMovement, AFreeMoveIsAcceptedOnTheGroundTheProbeFinds) {
    build_level({floor_at(-1)});
    place_unit({0, -1, 0}, {2, -1.25f, 1}, active, 0, -3.0f);
    store_f32(rdram, unit + unit_field::vertical_speed, -4.0f);
    step();
    // The known ground (-3) lies below the unit, so nothing lifts it at entry; the probe finds
    // the floor at -1 and ground following lifts the unit onto it.
    EXPECT_EQ(position(), (Vec{2, -1, 1}));
    EXPECT_EQ(load_f32(rdram, record() + record_field::ground_height), -1.0f);
    EXPECT_EQ(load_u32(rdram, record() + record_field::ground_surface), cell(0));
    EXPECT_NE(unit_flags() & on_ground, 0u);
    EXPECT_EQ(load_f32(rdram, unit + unit_field::vertical_speed), 0.0f);
    expect_consistent_state("free move");
}

TEST_F(UnitMovement, ContactsWithWallsSlideTheUnitAlongThem) {
    for (bool turned : {false, true}) {
        const char* what = turned ? "wall facing away" : "wall facing the unit";
        Surface wall = wall_at(2, -10);
        build_level({floor_at(0), turned ? reversed(wall) : wall});
        place_unit({0, 0, 0}, {3, 0, 1});
        step();
        // The move's component across the wall is taken back; the one along it stays.
        expect_near(position(), {0, 0, 1}, what);
        expect_consistent_state(what);
    }
}

TEST_F(UnitMovement, EachPassAsksTheSpatialTreeForTheCellsTheSweptBoxOverlaps) {
    // The unit's box goes from x -0.5..0.5 to 2.5..3.5 (z -0.5..0.5 to 0.5..1.5); with the
    // margin of 1 the swept box spans x -1.5..4.5. The wall at x = 2 is met only when its cell's
    // box, given x ranges of its own here (z -20..100), overlaps that.
    struct Case {
        const char* what;
        float low_x, high_x;
        Vec end;
    };
    const Case cases[] = {
        {"the wall's own box", 2, 2, {0, 0, 1}},
        {"a box ahead within the margin", 4.25f, 6, {0, 0, 1}},
        {"a box behind the start within the margin", -1.4f, -1.25f, {0, 0, 1}},
        {"a box beyond the margin", 4.75f, 6, {3, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build_level({floor_at(0), wall_at(2, -10)});
        store_f32(rdram, cell(1) + 0x08, c.low_x);
        store_f32(rdram, cell(1) + 0x08 + 12, c.high_x);
        store_f32(rdram, cell(1) + 0x08 + 8, -20);
        store_f32(rdram, cell(1) + 0x08 + 20, 100);
        build_tree(2);
        place_unit({0, 0, 0}, {3, 0, 1});
        step();
        expect_near(position(), c.end, "where the unit ends");
        expect_consistent_state(c.what);
    }
}

TEST_F(UnitMovement, AFloorLikeContactWithGroundUnderTheHeadPutsTheUnitBackToItsStart) {
    build_level({floor_at(0), ramp});
    place_unit({0, 0, 0}, {6, 0, 0});
    set_vec(record() + record_field::start_position, {0.25f, 9, -0.5f});
    store_f32(rdram, unit + unit_field::forward_speed, 5.0f);
    step();
    // The segment meets the slope at x = 4.75 while the probe under the head finds the slope
    // too; x and z go back to the start of the update and the next pass accepts the floor there.
    EXPECT_EQ(position(), (Vec{0.25f, 0, -0.5f}));
    EXPECT_EQ(load_f32(rdram, unit + unit_field::forward_speed), 0.0f);
    EXPECT_NE(unit_flags() & pushed_back, 0u);
    EXPECT_NEAR(load_f32(rdram, record() + record_field::ground_height), 0.0f, 1e-5);
    expect_consistent_state("floor-like contact");
}

TEST_F(UnitMovement, AUnitTooNearAWallIsPushedOutToItsReachPlusTheMarginOfItsSide) {
    for (bool turned : {false, true}) {
        Surface wall = wall_at(2, -10);
        build_level({turned ? reversed(wall) : wall, floor_at(0)});
        bool facing = reported_wall_normal_x() < 0.0f;
        const char* what = facing ? "normal toward the unit" : "normal away from it";
        place_unit({1.75f, 0, 0}, {1.75f, 0, 0});
        step();
        float margin = facing ? 0.25f : 0.375f;
        expect_near(position(), {2 - (reach + margin), 0, 0}, what);
        expect_consistent_state(what);
        // With play flag 0x1000 the segment asks nothing: the unit stays where it is.
        build_level({turned ? reversed(wall) : wall, floor_at(0)});
        place_unit({1.75f, 0, 0}, {1.75f, 0, 0});
        store_u16(rdram, model_definition + 0x14, no_ground_lift);
        step();
        EXPECT_EQ(position(), (Vec{1.75f, 0, 0})) << what << ", play flag 0x1000";
        store_u16(rdram, model_definition + 0x14, 0);
    }
}

// The segment query stays in the step's frame after it returns: its flags halfword shows what
// it asked in the last pass.
TEST_F(UnitMovement, TheSegmentAsksForTheCrossingOnlyWhenTheUnitMoves) {
    constexpr uint32_t movement_frame_size = 0x628;
    constexpr uint32_t segment_flags = stack_top - movement_frame_size + 0x10 + 0x18;
    build_level({floor_at(0)});
    struct Case {
        const char* what;
        Vec to;
        uint16_t play_flags;
        uint32_t asked;
    };
    const Case cases[] = {
        {"moving", {1, 0, 0}, 0, 0x005},
        {"standing still", {0, 0, 0}, 0, 0x004},
        {"play flag 0x1000", {1, 0, 0}, no_ground_lift, 0x000},
    };
    for (const Case& c : cases) {
        place_unit({0, 0, 0}, c.to);
        store_u16(rdram, model_definition + 0x14, c.play_flags);
        step();
        EXPECT_EQ(load_u16(rdram, segment_flags) & 0xFF, c.asked) << c.what;
        EXPECT_EQ(position(), c.to) << c.what;
    }
}

TEST_F(UnitMovement, TheHeadSweepRunsOnlyForTallPlayerUnits) {
    // A wall from height 3 up: the segment (at 1.875) passes under it, the head (3.75) does not.
    struct Case {
        const char* what;
        uint32_t flags;
        float sweep_height;
        float x;
    };
    const Case cases[] = {
        {"a player's unit taller than the limit", active | player_unit, 3.0f, 0},
        {"a player's unit not taller", active | player_unit, 3.75f, 3},
        {"a computer unit", active, 3.0f, 3},
    };
    for (const Case& c : cases) {
        build_level({floor_at(0), wall_at(2, 3)});
        store_f32(rdram, head_sweep_height, c.sweep_height);
        place_unit({0, 0, 0}, {3, 0, 0}, c.flags);
        step();
        EXPECT_NEAR(position()[0], c.x, 1e-5) << c.what;
        expect_consistent_state(c.what);
    }
}

TEST_F(UnitMovement, RetriesStepUpFromTheLastAcceptedHeightAndGiveUpAfterPassEight) {
    // Only a floor at height 4 from x = 2 on; the probe from the head reaches it once the unit
    // stands at 0.25 or higher. The wanted position is far below it, the known ground lower.
    struct Case {
        float step_y;
        std::optional<float> accepted_y;  // none: back to the last good position
    };
    const Case cases[] = {{0.5f, 0.5f}, {0.0f, 1.0f}, {-1.5f, 0.5f}, {-3.5f, std::nullopt}};
    for (const Case& c : cases) {
        build_level({floor_from(2, 4)});
        place_unit({0, 0, 0}, {3, -20, 0}, active, 0, -50.0f);
        set_vec(record() + record_field::step_position, {7, c.step_y, 7});
        set_vec(record() + record_field::last_good_position, {-4, 6, -8});
        store_f32(rdram, unit + unit_field::vertical_speed, -9.0f);
        step();
        if (c.accepted_y) {
            EXPECT_EQ(position(), (Vec{3, *c.accepted_y, 0})) << c.step_y;
            EXPECT_EQ(load_f32(rdram, unit + unit_field::vertical_speed), 0.0f) << c.step_y;
            EXPECT_NE(unit_flags() & on_ground, 0u) << c.step_y;
            EXPECT_EQ(load_f32(rdram, record() + record_field::ground_height), 4.0f) << c.step_y;
        } else {
            EXPECT_EQ(position(), (Vec{-4, 6, -8})) << c.step_y;
        }
        expect_consistent_state("retry");
    }
}

TEST_F(UnitMovement, BadInputEndsAtTheLastGoodPositionWithoutAFault) {
    struct Case {
        const char* what;
        std::vector<Surface> level;
        Vec wanted;
        Vec result;
    };
    const Vec last_good{-4, 6, -8};
    const Case cases[] = {
        {"no ground in reach", {floor_at(-200)}, {3, 0, 0}, last_good},
        {"a not-a-number position", {floor_at(0)}, {not_a_number, not_a_number, not_a_number}, last_good},
        // The first pass snaps the height to the known ground, and the second finds the floor.
        {"a not-a-number height", {floor_at(0)}, {1, not_a_number, 1}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        build_level(c.level);
        place_unit({0, 0, 0}, c.wanted);
        set_vec(record() + record_field::step_position, {0, not_a_number, 0});
        set_vec(record() + record_field::last_good_position, last_good);
        step();
        EXPECT_EQ(position(), c.result) << c.what;
        expect_consistent_state(c.what);
    }
}

TEST_F(UnitMovement, WithTheCollisionSwitchOffNoQueryRunsAndTheUnitGoesBackToItsLastGoodPosition) {
    build_level({floor_at(0), wall_at(2, -10)});
    store_u32(rdram, collision_switch, 0);
    place_unit({0, 0, 0}, {3, 5, 0});
    set_ground(0.5f, {0, 1, 0});
    set_vec(record() + record_field::last_good_position, {1, 2, 3});
    store_u32(rdram, record() + record_field::flags, record_flags() & ~ground_known);
    step();
    EXPECT_EQ(position(), (Vec{1, 2, 3}));
    EXPECT_NE(unit_flags() & on_ground, 0u) << "set by the last pass's snap to the ground";
    expect_consistent_state("collision switch off");
    // The tail gives a unit without known ground the default ground.
    EXPECT_NE(record_flags() & ground_known, 0u);
    EXPECT_EQ(load_f32(rdram, record() + record_field::ground_height), -1000.0f);
    EXPECT_EQ(vec_at(record() + record_field::ground_normal), (Vec{0, 0.75f, 0}));
    EXPECT_EQ(load_u32(rdram, record() + record_field::ground_surface), 0u);
    EXPECT_EQ(vec_at(record() + record_field::previous_ground_normal), (Vec{0, 0.75f, 0}));
    // The same move with the switch on meets the wall.
    store_u32(rdram, collision_switch, 1);
    place_unit({0, 0, 0}, {3, 0, 0});
    step();
    EXPECT_EQ(position(), (Vec{0, 0, 0}));
}

TEST_F(UnitMovement, TurnTakingUnitsRunTheQueriesOnlyOnTheirTurnUnlessSeenOrSteered) {
    struct Case {
        const char* what;
        int32_t type;
        uint32_t unit_flags;
        uint32_t record_flags;
        uint32_t turn;
        bool tested;
    };
    const Case cases[] = {
        {"type 10, another slot's turn", 10, active, 0, 0x25, false},
        {"type 11, another slot's turn", 11, active, 0, 0x00, false},
        {"type 10 on its turn (high bits ignored)", 10, active, 0, 0xE0 | slot, true},
        {"type 10, visible", 10, active, visible, 0x25, true},
        {"type 10, a player's unit", 10, active | player_unit, 0, 0x25, true},
        {"type 9 never waits", 9, active, 0, 0x25, true},
    };
    for (const Case& c : cases) {
        build_level({floor_at(0), wall_at(2, -10)});
        write_unit_type(rdram, static_cast<uint32_t>(c.type), type_record, SyntheticUnitType{});
        store_u32(rdram, game_state, c.turn);
        place_unit({0, 0, 0}, {3, 0, 0}, c.unit_flags, c.type);
        store_u32(rdram, record() + record_field::flags, record_flags() | c.record_flags);
        step();
        EXPECT_NEAR(position()[0], c.tested ? 0.0f : 3.0f, 1e-5) << c.what;
        expect_consistent_state(c.what);
    }
}

TEST_F(UnitMovement, AGroundRiseWhosePlaneLiesBetweenTheHeadsPushesTheUnitUnderTheCeiling) {
    struct Case {
        const char* what;
        float previous_y;       // the previous box's height (x = -5.5)
        float previous_ground;  // the ground of the previous step
        double near_plane;
        bool under;
    };
    const Case cases[] = {
        {"the previous head below the new ground", -5, -5, 0.01, true},
        {"a rise not above the threshold", -5, 0.75f, 0.01, false},
        {"both heads above the new ground", 0, -5, 0.01, false},
        {"both heads within the near-plane distance", 0, -5, 10.0, true},
    };
    for (const Case& c : cases) {
        // A platform at height 1 from x = 0 on; the segment from the previous box meets its
        // plane before x = 0.
        build_level({floor_from(0, 1)});
        store_f64(rdram, ceiling_near_plane, c.near_plane);
        place_unit({-5.5f, c.previous_y, 0}, {0.5f, 0, 0}, active, 0, c.previous_ground);
        set_previous_ground(c.previous_ground, {0.6f, 0.8f, 0});
        store_u32(rdram, unit + unit_field::flags, unit_flags() | on_ground | ground_bit_16);
        step();
        if (c.under) {
            // Down by the head's overlap (3.75 − 1) plus the clearance; the previous ground stays.
            EXPECT_EQ(position(), (Vec{0.5f, -2.875f, 0})) << c.what;
            EXPECT_EQ(load_f32(rdram, record() + record_field::ground_height), c.previous_ground) << c.what;
            EXPECT_EQ(vec_at(record() + record_field::ground_normal), (Vec{0.6f, 0.8f, 0})) << c.what;
            EXPECT_EQ(load_u32(rdram, record() + record_field::ground_surface), 0u) << c.what;
            EXPECT_NE(record_flags() & ceiling_pushed, 0u) << c.what;
            EXPECT_EQ(unit_flags() & (on_ground | ground_bit_16), 0u) << c.what;
        } else {
            EXPECT_EQ(position(), (Vec{0.5f, 1, 0})) << c.what << ": lifted onto the platform";
            EXPECT_EQ(load_f32(rdram, record() + record_field::ground_height), 1.0f) << c.what;
            EXPECT_EQ(record_flags() & ceiling_pushed, 0u) << c.what;
            EXPECT_NE(unit_flags() & on_ground, 0u) << c.what;
        }
        expect_consistent_state(c.what);
    }
}

// A unit waiting for its turn runs no pass, so no pass set the top point T of the ceiling test:
// it is the top of the box at the unit's position, not of the box the unit came in with. Here
// the box at entry (at y = -10) is stale: the unit stands at y = -2, its head at 1.75, above the
// risen ground at 0, while the previous head (-6.25) lies below it: under the ceiling. The
// entry box's head (-6.25) would have left both heads below, and the unit lifted onto the ground.
TEST_F(UnitMovement, AUnitWaitingForItsTurnTestsTheCeilingWithTheTopOfItsBoxWhereItStands) {
    build_level({floor_at(0)});
    write_unit_type(rdram, 10, type_record, SyntheticUnitType{});
    store_u32(rdram, game_state, slot + 1);
    place_unit({0, -10, 0}, {0, -10, 0}, active, 10, 0.0f);
    set_previous_ground(-10.0f, {0, 1, 0});
    move_unit({0, -2, 0});  // after the box was computed
    step();
    EXPECT_EQ(position(), (Vec{0, -3.875f, 0})) << "down by the head's overlap 1.75 plus the clearance";
    EXPECT_NE(record_flags() & ceiling_pushed, 0u);
    EXPECT_EQ(load_f32(rdram, record() + record_field::ground_height), -10.0f) << "the previous ground";
    expect_consistent_state("waiting for its turn");
}

TEST_F(UnitMovement, GroundFollowingKeepsAwayFromTheGroundWhenTheModelOrTheSurfaceSaySo) {
    struct Case {
        const char* what;
        uint16_t play_flags;
        uint32_t record_flags;
        float y;
        bool grounded;
    };
    const Case cases[] = {
        {"lifted", 0, 0, 1, true},
        {"play flag 0x1000: never lifted, airborne", no_ground_lift, 0, -1, false},
        {"record bit 24: not lifted, grounded", 0, 0x01000000, -1, true},
    };
    for (const Case& c : cases) {
        build_level({floor_at(1)});
        place_unit({0, -1, 0}, {0, -1, 0}, active, 0, -1.0f);
        store_u16(rdram, model_definition + 0x14, c.play_flags);
        store_u32(rdram, record() + record_field::flags, record_flags() | c.record_flags);
        store_u32(rdram, unit + unit_field::flags, unit_flags() | ground_bit_16);
        step();
        EXPECT_EQ(position(), (Vec{0, c.y, 0})) << c.what;
        EXPECT_EQ((unit_flags() & on_ground) != 0, c.grounded) << c.what;
        EXPECT_EQ((unit_flags() & ground_bit_16) != 0, c.grounded) << c.what;
    }
}

TEST_F(UnitMovement, WithoutAStartedStateTheStepOnlyRecordsWhereTheUnitStands) {
    build_level({floor_at(0), wall_at(2, -10)});
    place_unit({0, 0, 0}, {3, 0, 0});
    store_u32(rdram, record() + record_field::flags, record_flags() & ~movement_ready);
    step();
    EXPECT_EQ(position(), (Vec{3, 0, 0})) << "no pass ran";
    expect_consistent_state("not started");
}

}  // namespace

}  // namespace unit_movement_test
