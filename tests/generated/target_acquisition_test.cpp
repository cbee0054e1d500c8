// Target acquisition of the units: the range and cone test, the nearest-enemy search with its
// exclusions and tie rule, the target record's fill with the aim point and lead, the lead angle
// of the intercept triangle, the sight test with its re-test interval over real walls, and the
// turn-and-fire step through the real fire gate.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/recomp.h"
#include "sight_walls.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace target_acquisition_test {

namespace {

using namespace recomp;
namespace units = generated_test::units;

// Cartridge constants, planted with recognisable values.
constexpr uint32_t zero_distance_substitute = 0x80099E18;
constexpr uint32_t eye_fraction = 0x80099E1C;
// With the values planted in SetUp, a box standing on y 0 with height 10 gives an eye at y 9: its
// top less this drop of 1.
constexpr uint32_t eye_drop = 0x80099E20;
// A double, planted with heading_scale; the turn-and-fire test expects the unit's float heading to
// be its 16-bit heading times this.
constexpr uint32_t heading_to_float = 0x80099E28;
constexpr uint32_t starting_best = 0x80099ED8;
constexpr uint32_t no_target_value = 0x80099EDC;
constexpr uint32_t lead_upper = 0x80099EE0;
constexpr uint32_t lead_lower = 0x80099EE8;
// Two sets of three doubles, planted alike: degrees per radian, 16-bit units per degree and a full
// turn. An arc sine of 0.5236 becomes 30 degrees and then about 5461 units.
constexpr uint32_t lead_conversions[2][3] = {{0x80099EF0, 0x80099EF8, 0x80099F00},
                                             {0x80099F08, 0x80099F10, 0x80099F18}};
constexpr uint32_t aim_fraction = 0x80099F20;
constexpr uint32_t units_always_see = 0x800AF3B0;
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t skill_setting = 0x800A7294;
// Table of player object addresses. Bits 29 and 30 of a player-steered unit's flags pick the
// entry, so flags with 2u << 29 lead to the word at +8.
constexpr uint32_t player_objects = 0x801643D0;
// Table of descriptor addresses, one word per weapon type: type 4 is read at +16. An entry of 0
// means the type has no descriptor.
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
// Indexed by the word at +0x0C of a weapon descriptor; the object found there holds the launch
// speed at +0x18.
constexpr uint32_t projectile_classes = 0x800AA994;
// Indexed by the word at +0x08 of a weapon descriptor; the entries are console addresses of
// routines, not host pointers.
constexpr uint32_t weapon_fire_routines = 0x800B0C38;

// Radians per 16-bit angle unit: 0x4000 gives a quarter turn, pi / 2.
constexpr double heading_scale = 2.0 * std::numbers::pi / 65536.0;

// Unit object fields.
namespace unit {
// heading is a 16-bit angle and heading_float the same direction in radians, so a turn has to
// update both. record is not a pointer: the 20-byte target record lies inside the unit, from 0x60
// up to 0x74.
constexpr uint32_t heading_float = 0x1C, clock = 0x2C, animation = 0x30, state = 0x34, flags = 0x38, heading = 0x3C,
                   speed = 0x44, weapon_type = 0x4C, weapon = 0x50, record = 0x60, team = 0x78, side = 0x8C;
}
namespace record {
// distance is a float, last_seen and target are words, and the other four are 16 bits wide, which
// makes 20 bytes. The search and the fill write distance, bearing, elevation and target; the sight
// test writes last_seen, seen_x and seen_z.
constexpr uint32_t distance = 0x00, bearing = 0x04, elevation = 0x06, last_seen = 0x08, target = 0x0C, seen_x = 0x10,
                   seen_z = 0x12;
}
constexpr uint32_t active = 0x10000000;
constexpr uint32_t player_steered = 0x80000000;
// Offsets in a unit's link record. The blocked-by word is 0 while nothing blocks the line,
// otherwise the address of the collision entry that does, and the sight test also reads it back as
// its cached answer.
constexpr uint32_t link_flags = 0x9C, link_blocked_by = 0x10;
constexpr uint32_t visible = 0x0800;
// Offset of the bounding box in an animation record: the lowest corner as three floats, then the
// highest corner 12 bytes on.
constexpr uint32_t anim_box = 0x2C;

constexpr uint32_t seeker = 0x80500000;
// Units are spaced 0x100 apart, which leaves room for the highest field used here, side at 0x8C.
uint32_t other(uint32_t i) {
    return 0x80500100 + 0x100 * i;
}
// Tests that need no second point also use this space for a free-standing target record.
constexpr uint32_t positions = 0x80580000;  // two scratch points

class TargetAcquisition : public test_support::ConsoleTest {
protected:
    // Tests driven by a table call this again for each case, so the planted constants and the
    // seeker start out the same whatever the case before it stored.
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        // Every distance estimate weighs its smaller part alike, so the 2D and the 3D estimate of
        // two points at one height agree.
        for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
            store_f32(rdram, math_data::weight_pair_address(pair), 0.5f);
            store_f32(rdram, math_data::weight_pair_address(pair) + 4, 0.5f);
        }
        // Must not be 0: it replaces a zero distance as the divisor of the cosine.
        store_f32(rdram, zero_distance_substitute, 2.0f);
        store_f32(rdram, eye_fraction, 0.5f);
        store_f32(rdram, eye_drop, 1.0f);
        store_f64(rdram, heading_to_float, heading_scale);
        // Far above the distances in these tests, so the first eligible unit in the cone beats it.
        store_f32(rdram, starting_best, 1.0e6f);
        store_f32(rdram, no_target_value, 1.0e6f);
        store_f64(rdram, lead_upper, 1.0);
        store_f64(rdram, lead_lower, -1.0);
        for (const auto& set : lead_conversions) {
            store_f64(rdram, set[0], 180.0 / std::numbers::pi);
            store_f64(rdram, set[1], 65536.0 / 360.0);
            store_f64(rdram, set[2], 65536.0);
        }
        store_f32(rdram, aim_fraction, 0.25f);
        // Differs from the 10000 that the sight tests put in the unit's own clock, so a refreshed
        // last-seen value shows which of the two clocks was copied.
        store_u32(rdram, level_clock, 12345);
        units::write_unit(rdram, {.address = seeker, .slot = 0, .flags = active, .link = units::link_record(0)});
        // The team word and the side byte differ on purpose. Candidates default to 9 and 0xFF, so
        // one becomes a friend only when a case gives it 5 or 7.
        store_u32(rdram, seeker + unit::team, 5);
        store_u8(rdram, seeker + unit::side, 7);
    }

    void set_point(uint32_t address, float x, float y, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, y);
        store_f32(rdram, address + 8, z);
    }
    // The box is 2 wide and 2 deep around (x, z) and stands on y 0. The slot must be the one the
    // unit was written with, as it selects the animation record.
    void set_box(uint32_t slot, float x, float z, float height) {
        uint32_t box = units::anim_record(slot) + anim_box;
        set_point(box, x - 1.0f, 0.0f, z - 1.0f);
        set_point(box + 12, x + 1.0f, height, z + 1.0f);
    }
    // A record whose every byte shows whether it was written.
    void mark_record(uint32_t r) {
        fill_console(rdram, r, 0x5A, 20);
    }
    // Covers from up to but not including to. A written byte that happens to equal 0x5A would pass
    // as untouched.
    bool record_bytes_marked(uint32_t r, uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            if (load_u8(rdram, r + i) != 0x5A) {
                return false;
            }
        }
        return true;
    }
};

// --- the range and cone test between positions -----------------------------------------------

TEST_F(TargetAcquisition, TheConeHoldsItsEdgesAndTheRangeAndAZeroDistanceTakesTheSubstitute) {
    // The edges follow from comparing the relative angle with half the cone. Heading 0x1FFF is
    // 0x2001 from the bearing 0x4000 and so just outside 0x2000; in the last case half of 0x7FFE
    // is 0x3FFF, one unit short of 0x4000. A cone of 0 still holds a point lying exactly on the
    // heading.
    struct Case {
        const char* name;
        float bx, by, bz;
        uint32_t heading, cone;
        float range;
        uint32_t inside;
    };
    // A at the origin; B on +x lies at bearing 0x4000, half of the 0x4000 cone is 0x2000.
    const Case cases[] = {
        {"along the heading", 10, 0, 0, 0x4000, 0x4000, 100, 1},
        {"relative angle +half: inside", 10, 0, 0, 0x2000, 0x4000, 100, 1},
        {"one unit further round: outside", 10, 0, 0, 0x1FFF, 0x4000, 100, 0},
        {"relative angle -half: inside", 10, 0, 0, 0x6000, 0x4000, 100, 1},
        {"one unit further the other way: outside", 10, 0, 0, 0x6001, 0x4000, 100, 0},
        {"a distance equal to the range is within it", 10, 0, 0, 0x4000, 0x4000, 10, 1},
        {"beyond the range", 10, 0, 0, 0x4000, 0x4000, 9.5f, 0},
        {"the 2D distance ignores height", 10, 500, 0, 0x4000, 0x4000, 10, 1},
        // dx = dz = 0: the cosine is -0 / 2 (not 0 / 0), the angle of +x.
        {"zero 2D distance: the angle of a zero cosine", 0, 5, 0, 0x4000, 0, 100, 1},
        {"zero 2D distance, another heading", 0, 5, 0, 0x0000, 0x7FFE, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_point(positions, 0, 0, 0);
        set_point(positions + 12, c.bx, c.by, c.bz);
        EXPECT_EQ(call_with(func_800571F4, positions, positions + 12, c.heading, c.cone, c.range), c.inside);
    }
}

// Unlike the test between positions, this one excludes a distance equal to the range. It works
// from the stored distance and bearing, so nothing has to be planted at the target's address.
TEST_F(TargetAcquisition, TheRecordConeTestNeedsATargetCloserThanTheRangeWithinHalfTheCone) {
    // The range is a whole number here. The lower edge wraps: 0x1000 - 0x1800 is -0x800, or 0xF800
    // in 16 bits. A range of 0x10000 + 50 counts as 50, so a target at 100 is too far.
    struct Case {
        const char* name;
        uint32_t target;
        float distance;
        uint16_t bearing;
        uint32_t range;
        uint32_t inside;
    };
    // Heading 0x1000, cone 0x3000: bearings 0x1000 - 0x1800 .. 0x1000 + 0x1800 are inside.
    const Case cases[] = {
        {"inside", 0x80777000, 100.0f, 0x1300, 500, 1},
        {"no target", 0, 100.0f, 0x1300, 500, 0},
        {"distance equal to the range", 0x80777000, 500.0f, 0x1300, 500, 0},
        {"just closer than the range", 0x80777000, 499.5f, 0x1300, 500, 1},
        {"at +half", 0x80777000, 100.0f, 0x2800, 500, 1},
        {"past +half", 0x80777000, 100.0f, 0x2801, 500, 0},
        {"at -half, across zero", 0x80777000, 100.0f, 0xF800, 500, 1},
        {"past -half", 0x80777000, 100.0f, 0xF7FF, 500, 0},
        {"only the range's low 16 bits count", 0x80777000, 100.0f, 0x1300, 0x10000 + 50, 0},
    };
    // Both routines have to give the same answers for the whole table.
    for (recomp_func_t* routine : {func_800575AC, func_80068F04}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const uint32_t r = positions;
            store_f32(rdram, r + record::distance, c.distance);
            store_u16(rdram, r + record::bearing, c.bearing);
            store_u32(rdram, r + record::target, c.target);
            EXPECT_EQ(call(routine, {r, 0x1000, 0x3000, c.range}), c.inside);
        }
    }
}

// --- the nearest enemy ------------------------------------------------------------------------

struct Candidate {
    // The defaults describe an enemy that may be chosen, so a case names only the fields up to the
    // one that excludes the candidate. Order matters, as the cases use positional initialisers.
    float x, z;
    uint32_t team = 9;
    uint8_t side = 0xFF;
    uint32_t state = 0;
    uint32_t flags = active;
};

class NearestEnemy : public TargetAcquisition {
protected:
    // Slot 0 belongs to the seeker, so candidates take slots from 1. They enter the active list in
    // the order given, which the tie rule depends on, and the seeker itself is not listed.
    void place(const std::vector<Candidate>& candidates) {
        std::vector<uint32_t> list;
        for (uint32_t i = 0; i < candidates.size(); ++i) {
            const Candidate& c = candidates[i];
            units::write_unit(rdram,
                              {.address = other(i), .slot = i + 1, .position = {c.x, 0.0f, c.z}, .flags = c.flags});
            store_u32(rdram, other(i) + unit::team, c.team);
            store_u8(rdram, other(i) + unit::side, c.side);
            store_u32(rdram, other(i) + unit::state, c.state);
            list.push_back(other(i));
        }
        units::list_active_units(rdram, list);
    }
    static constexpr uint32_t forbidding_player = 0x80590000;
    static constexpr uint32_t allowing_player = 0x80590100;
};

TEST_F(NearestEnemy, TheNearestEnemyInTheConeIsChosenAndExclusionsAreNeverChosen) {
    // The player number in bits 29 and 30 is 1 here and 2 below, selecting the two player objects
    // that the loop plants.
    const uint32_t player_one = player_steered | active | (1u << 29);
    const uint32_t player_two = player_steered | active | (2u << 29);
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        int chosen;  // index, -1 for none
        float distance;
    };
    // The seeker looks along -z, so (0, -10) is ahead and (0, 10) behind. In the tie both
    // candidates are sqrt(9 + 100) away and the later one replaces the earlier. The last two rows
    // pair an excluded near unit with a valid one at 30: exclusion has to come before the best
    // distance is lowered, or the farther enemy would be lost.
    const Case cases[] = {
        {"the nearer of two ahead", {{0, -20}, {0, -10}}, 1, 10},
        {"an earlier nearer one is kept", {{0, -10}, {0, -20}}, 0, 10},
        {"at the same distance the later one wins", {{-3, -10}, {3, -10}}, 1, std::sqrt(109.0f)},
        {"behind the seeker", {{0, 10}}, -1, 0},
        {"beside the seeker, outside the cone", {{10, 0}}, -1, 0},
        {"the same team word", {{0, -10, 5}}, -1, 0},
        {"its team word is the seeker's side byte", {{0, -10, 7}}, -1, 0},
        {"its side byte is the seeker's team word", {{0, -10, 9, 5}}, -1, 0},
        {"dying", {{0, -10, 9, 0xFF, 26}}, -1, 0},
        {"dead", {{0, -10, 9, 0xFF, 27}}, -1, 0},
        {"not active", {{0, -10, 9, 0xFF, 0, 0}}, -1, 0},
        {"a player's unit its player object shields", {{0, -10, 9, 0xFF, 0, player_one}}, -1, 0},
        {"a player's unit open to targeting", {{0, -10, 9, 0xFF, 0, player_two}}, 0, 10},
        {"a shielded unit does not hide a farther enemy", {{0, -10, 9, 0xFF, 0, player_one}, {0, -30}}, 1, 30},
        {"an excluded unit does not narrow the search", {{0, -10, 5}, {0, -30}}, 1, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, player_objects + 4 * 1, forbidding_player);
        // The bit 0x08000000 in the word at +0x70 is the shield. The other player object has every
        // bit but this one set, which proves that no other bit of the word shields.
        store_u32(rdram, forbidding_player + 0x70, 0x08000000);
        store_u32(rdram, player_objects + 4 * 2, allowing_player);
        store_u32(rdram, allowing_player + 0x70, ~0x08000000u);
        place(c.candidates);
        const uint32_t r = seeker + unit::record;
        mark_record(r);
        // The result says that a search was made, not that it found anything: it is 1 in the cases
        // without a target too.
        EXPECT_EQ(call(func_80058538, {seeker, r, 1}), 1u);
        if (c.chosen < 0) {
            // Finding nothing clears the target word and leaves the rest alone, so a reader must
            // check the target before using distance or bearing.
            EXPECT_EQ(load_u32(rdram, r + record::target), 0u);
            EXPECT_TRUE(record_bytes_marked(r, 0, 12));
            EXPECT_TRUE(record_bytes_marked(r, 16, 20));
        } else {
            EXPECT_EQ(load_u32(rdram, r + record::target), other(static_cast<uint32_t>(c.chosen)));
            EXPECT_FLOAT_EQ(load_f32(rdram, r + record::distance), c.distance);
            EXPECT_TRUE(record_bytes_marked(r, 8, 12));  // the last-seen clock is not the search's
        }
    }
}

TEST_F(NearestEnemy, ADyingOrDeadSeekerLooksForNothingAndKeepsItsRecord) {
    for (uint32_t state : {26u, 27u}) {
        SCOPED_TRACE(state);
        // This enemy would be chosen by a living seeker, so the seeker's state alone stops the
        // search.
        place({{0, -10}});
        store_u32(rdram, seeker + unit::state, state);
        const uint32_t r = seeker + unit::record;
        mark_record(r);
        EXPECT_EQ(call(func_80058538, {seeker, r, 1}), 0u);
        // The target word is covered as well: a dying unit's old target stays in its record and is
        // not cleared.
        EXPECT_TRUE(record_bytes_marked(r, 0, 20));
    }
}

// --- the target record's fill and the lead angle --------------------------------------------

TEST_F(TargetAcquisition, TheRecordAimsFromTheWeaponAtTheTargetsBoxOrFromTheUnitAtItsPosition) {
    const uint32_t target = other(0), weapon = 0x80560000, descriptor = 0x80570000, projectile = 0x80570100;
    // The weapon pointer decides which two points are measured; the lead needs the request, a
    // descriptor and a launch speed other than 0 together.
    struct Case {
        const char* name;
        bool holds_weapon;
        uint32_t lead;
        uint32_t descriptor;
        float launch_speed;
        float distance;
        uint16_t bearing;  // before any lead
        bool leads;
    };
    // Without a weapon: the target's position (30, 0, 0) from the unit's (0, 0, 0). With one at
    // (-1, 2, 3): the target's box x -2..2, y 0..8, z -42..-38 at a quarter is (-1, 2, -41).
    const Case cases[] = {
        {"no weapon: position to position", false, 0, descriptor, 2.0f, 30, 0x4000, false},
        {"a weapon: its position to the box point", true, 0, descriptor, 2.0f, 44, 0x0000, false},
        {"lead asked and a launch speed: the lead is added", true, 1, descriptor, 2.0f, 44, 0x0000, true},
        {"a launch speed of 0 gives no lead", true, 1, descriptor, 0.0f, 44, 0x0000, false},
        {"a weapon type without a descriptor gives no lead", true, 1, 0, 2.0f, 44, 0x0000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The position and the box are set far apart on purpose, 30 along +x against 41 along -z,
        // so distance and bearing show which of them was aimed at.
        units::write_unit(rdram, {.address = target, .slot = 1, .position = {30.0f, 0.0f, 0.0f}, .heading = 0x4000});
        store_f32(rdram, target + unit::speed, 1.0f);
        uint32_t box = units::anim_record(1) + anim_box;
        set_point(box, -2.0f, 0.0f, -42.0f);
        set_point(box + 12, 2.0f, 8.0f, -38.0f);
        // The launch speed is reached in three steps: the unit's weapon type 4 selects the
        // descriptor, the descriptor's word at +0x0C selects projectile class 3, and that class
        // holds the speed at +0x18.
        store_u32(rdram, seeker + unit::weapon_type, 4);
        store_u32(rdram, weapon_descriptors + 4 * 4, c.descriptor);
        store_u32(rdram, descriptor + 0x0C, 3);
        store_u32(rdram, projectile_classes + 4 * 3, projectile);
        store_f32(rdram, projectile + 0x18, c.launch_speed);
        store_u32(rdram, seeker + unit::weapon, c.holds_weapon ? weapon : 0);
        set_point(weapon + 0x0C, -1.0f, 2.0f, 3.0f);
        const uint32_t r = positions;
        mark_record(r);
        EXPECT_EQ(call(func_800589D4, {seeker, target, r, c.lead}), 1u);
        EXPECT_FLOAT_EQ(load_f32(rdram, r + record::distance), c.distance);
        // The target moves along +x at speed 1 across a bearing of 0; a shot at speed 2 leads it
        // by asin(1/2), 30 degrees.
        int32_t bearing = load_u16(rdram, r + record::bearing);
        if (c.leads) {
            EXPECT_NEAR(bearing, 65536.0 / 12.0, 2.0);
        } else {
            EXPECT_EQ(bearing, c.bearing);
        }
        // Both aims are level: the unit and the target's position are at y 0, while the weapon and
        // the quarter point of a box 8 high are both at y 2.
        EXPECT_EQ(load_u16(rdram, r + record::elevation), 0u);
        EXPECT_EQ(load_u32(rdram, r + record::target), target);
        // The fill leaves the last-seen clock and position to the sight test.
        EXPECT_TRUE(record_bytes_marked(r, 8, 12));
        EXPECT_TRUE(record_bytes_marked(r, 16, 20));
    }
}

// By the law of sines the sine of the lead is the target's speed times the sine of its heading
// relative to the bearing, divided by the shot's speed.
TEST_F(TargetAcquisition, TheLeadAngleSolvesTheInterceptTriangleOrGivesNone) {
    struct Case {
        const char* name;
        uint32_t bearing, target_heading;
        float speed, projectile_speed;
        double expected;  // 16-bit angle, as a signed value
    };
    const double thirty_degrees = 65536.0 / 12.0;
    // Crossing at a right angle with speeds 1 and 2 gives 0.5, so 30 degrees. Equal speeds give
    // exactly 1 or -1, and the bounds themselves already mean no lead. In the last row the ratio
    // is only about 0.05, but its lead of 2.8 degrees would exceed the target's own 1.4 degrees
    // off the bearing, so the paths do not meet ahead and the result is 0.
    const Case cases[] = {
        {"moving straight along the bearing", 0x1234, 0x1234, 5.0f, 2.0f, 0},
        {"crossing to the left of the bearing", 0x0000, 0x4000, 1.0f, 2.0f, thirty_degrees},
        {"crossing to the right: the negative angle", 0x0000, 0xC000, 1.0f, 2.0f, -thirty_degrees},
        {"the bearing is taken from the target's heading", 0x2000, 0x6000, 1.0f, 2.0f, thirty_degrees},
        {"a ratio at the upper bound", 0x0000, 0x4000, 2.0f, 2.0f, 0},
        {"a ratio at the lower bound", 0x0000, 0xC000, 2.0f, 2.0f, 0},
        {"a target running away faster than the shot", 0x0000, 0x0100, 10.0f, 5.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All four arguments go in as integer words, so the two speeds are passed as their bit
        // patterns rather than converted.
        uint32_t lead = call(func_800587C8, {c.bearing, c.target_heading, std::bit_cast<uint32_t>(c.speed),
                                             std::bit_cast<uint32_t>(c.projectile_speed)});
        // A negative lead comes back wrapped into 16 bits: -5461 is 0xEAAB. The cast to int16_t
        // below restores the sign.
        ASSERT_LE(lead, 0xFFFFu);
        if (c.expected == 0) {
            EXPECT_EQ(lead, 0u);
        } else {
            EXPECT_NEAR(static_cast<int16_t>(lead), c.expected, 2.0);
        }
    }
}

// --- the sight test -----------------------------------------------------------------------

class SightTest : public TargetAcquisition {
protected:
    void SetUp() override {
        TargetAcquisition::SetUp();
        set_box(0, 0.0f, 0.0f, 10.0f);  // the unit's eye at (0, 9, 0)
        // The position is kept away from the box centre at (0, -100). The sight line runs between
        // the boxes, while the seen position saved in the record is the unit's own.
        units::write_unit(rdram, {.address = target, .slot = 1, .position = {-12.75f, 0.0f, -100.5f}, .flags = active});
        set_box(1, 0.0f, -100.0f, 10.0f);  // the target's eye at (0, 9, -100)
        store_u32(rdram, seeker + unit::clock, 10000);
        const uint32_t r = seeker + unit::record;
        // Marked first and then partly filled, so the last-seen clock and position still show
        // whether they were written.
        mark_record(r);
        store_f32(rdram, r + record::distance, 100.0f);
        store_u16(rdram, r + record::bearing, 0);
        store_u32(rdram, r + record::target, target);
    }
    uint32_t test_sight(uint32_t array, uint32_t blocked_by_address) {
        // Heading 0, cone 0x4000 and range 200 put the target, at bearing 0 and distance 100, well
        // inside. The final 2000 is the re-test interval in ticks of the unit's clock.
        return call(func_800572CC, {seeker, seeker + unit::record, 0, 0x4000, 200, array, blocked_by_address, 2000});
    }
    static constexpr uint32_t target = 0x80500400;
    const uint32_t link = units::link_record(0);
    static constexpr uint32_t marker_entry = 0x80600FF0;
};

TEST_F(SightTest, TheGeometryDecidesOnceTheIntervalHasRunOutAndTheCacheAnswersWithinIt) {
    using sight_walls::across;
    using sight_walls::beside;
    // Each case first plants a cached state, made of the time since the last sighting and the
    // blocked-by word, and then the walls. Where cache and walls disagree, the result shows which
    // of them was consulted.
    struct Case {
        const char* name;
        std::vector<sight_walls::Wall> walls;
        bool with_array;
        uint32_t seen_ago;
        uint32_t blocked_before;
        uint32_t always_see;
        uint32_t in_sight;
        uint32_t blocked_after;
        bool record_refreshed;
    };
    const uint32_t first = sight_walls::entry(0), second = sight_walls::entry(1);
    // The interval has run out at exactly 2000 ticks; at 1999 the blocked-by word still answers, 0
    // meaning in sight. Only a geometry test that finds the line clear refreshes the record: a
    // blocked line, a cached answer and the always-see word leave it as it was.
    const Case cases[] = {
        {"a clear line", {beside(-50)}, true, 2000, marker_entry, 0, 1, 0, true},
        {"a wall across the line", {across(-50)}, true, 2000, 0, 0, 0, first, false},
        {"the second entry blocks", {beside(-30), across(-60)}, true, 2000, 0, 0, 0, second, false},
        {"a wall behind the target", {across(-150)}, true, 2000, 0, 0, 1, 0, true},
        {"no collision array: in sight", {across(-50)}, false, 2000, marker_entry, 0, 1, 0, true},
        {"seen 1999 ticks ago and not blocked: the cache says yes past a wall",
         {across(-50)},
         true,
         1999,
         0,
         0,
         1,
         0,
         false},
        {"seen 1999 ticks ago and blocked: the cache says no on a clear line",
         {beside(-50)},
         true,
         1999,
         marker_entry,
         0,
         0,
         marker_entry,
         false},
        {"the always-see word passes without a geometry test",
         {across(-50)},
         true,
         2000,
         marker_entry,
         1,
         1,
         marker_entry,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sight_walls::plant(rdram, &ctx, c.walls);
        store_u32(rdram, seeker + unit::record + record::last_seen, 10000 - c.seen_ago);
        store_u32(rdram, link + link_blocked_by, c.blocked_before);
        // The visible bit starts as the opposite of the expected answer, so both setting and
        // clearing it are seen to happen. The bit 0x0400 beside it must survive.
        store_u32(rdram, link + link_flags, c.in_sight ? 0x0400 : 0x0400 | visible);
        store_u32(rdram, units_always_see, c.always_see);
        EXPECT_EQ(test_sight(c.with_array ? sight_walls::entries : 0, link + link_blocked_by), c.in_sight);
        EXPECT_EQ(load_u32(rdram, link + link_flags), c.in_sight ? 0x0400 | visible : 0x0400);
        EXPECT_EQ(load_u32(rdram, link + link_blocked_by), c.blocked_after);
        const uint32_t r = seeker + unit::record;
        if (c.record_refreshed) {
            EXPECT_EQ(load_u16(rdram, r + record::seen_x), 0xFFF4u);  // -12.75 truncated
            EXPECT_EQ(load_u16(rdram, r + record::seen_z), 0xFF9Cu);  // -100.5 truncated
            // The time comes from the level clock, although the interval was measured on the
            // unit's clock at 10000.
            EXPECT_EQ(load_u32(rdram, r + record::last_seen), 12345u);
        } else {
            EXPECT_TRUE(record_bytes_marked(r, 16, 20));
            EXPECT_EQ(load_u32(rdram, r + record::last_seen), 10000 - c.seen_ago);
        }
    }
}

// Each case fails before any geometry is tested, so the blocked-by word and the last-seen clock
// keep their values. The result is 0 throughout; only the visible bit tells a lost target from a
// dying unit.
TEST_F(SightTest, NoTargetOrOneOutsideTheConeIsNotInSightAndADyingUnitKeepsItsFlag) {
    struct Case {
        const char* name;
        uint32_t state;
        uint32_t target;
        uint16_t bearing;
        uint32_t flags_after;
    };
    // Half of the 0x4000 cone is 0x2000, so the bearing 0x2001 is one unit outside.
    const Case cases[] = {
        {"no target: the flag is cleared", 0, 0, 0, 0x0400},
        {"outside the cone: the flag is cleared", 0, target, 0x2001, 0x0400},
        {"dying: nothing changes", 26, target, 0, 0x0400 | visible},
        {"dead: nothing changes", 27, target, 0, 0x0400 | visible},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // No walls are planted, so the refusals below cannot come from a blocked line.
        sight_walls::plant(rdram, &ctx, {});
        store_u32(rdram, seeker + unit::state, c.state);
        store_u32(rdram, seeker + unit::record + record::target, c.target);
        store_u16(rdram, seeker + unit::record + record::bearing, c.bearing);
        store_u32(rdram, link + link_flags, 0x0400 | visible);
        store_u32(rdram, link + link_blocked_by, marker_entry);
        EXPECT_EQ(test_sight(sight_walls::entries, link + link_blocked_by), 0u);
        EXPECT_EQ(load_u32(rdram, link + link_flags), c.flags_after);
        EXPECT_EQ(load_u32(rdram, link + link_blocked_by), marker_entry);
        EXPECT_TRUE(record_bytes_marked(seeker + unit::record, 8, 12));
    }
}

// A unit whose creation found no free link record: the caller's blocked-by address is then
// link 0 + 0x10, outside console memory; the test neither reads nor writes it.
TEST_F(SightTest, AUnitWithoutALinkRecordIsTestedWithoutTouchingOne) {
    struct Case {
        const char* name;
        std::vector<sight_walls::Wall> walls;
        uint32_t seen_ago;
        uint32_t in_sight;
    };
    // Without a link record there is no blocked-by word to remember a wall, so within the interval
    // the answer is yes even though a wall crosses the line.
    const Case cases[] = {
        {"a clear line", {sight_walls::beside(-50)}, 2000, 1},
        {"a wall across the line", {sight_walls::across(-50)}, 2000, 0},
        {"within the interval", {sight_walls::across(-50)}, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The unit's word at 0x5C holds the address of its link record; 0 means it has none.
        store_u32(rdram, seeker + 0x5C, 0);
        sight_walls::plant(rdram, &ctx, c.walls);
        store_u32(rdram, seeker + unit::record + record::last_seen, 10000 - c.seen_ago);
        EXPECT_EQ(test_sight(sight_walls::entries, 0 + link_blocked_by), c.in_sight);
    }
}

// --- turn and fire ------------------------------------------------------------------------

std::vector<uint32_t> fired;
// Takes the place of a weapon's fire routine and notes its first argument, passed in r4, which is
// the weapon's address.
void record_fire(uint8_t*, recomp_context* ctx) {
    fired.push_back(static_cast<uint32_t>(ctx->r4));
}
constexpr uint32_t fire_routine = generated_test::test_routine_base + 0x100;

TEST_F(TargetAcquisition, TurnAndFireTurnsByAtMost768AndPullsTheTriggerUnlessTheTargetIsDead) {
    const uint32_t target = other(0), weapon = 0x80560000, descriptor = 0x80570000;
    struct Case {
        const char* name;
        uint32_t target;
        uint32_t animation;
        uint32_t target_state;
        bool holds_weapon;
        uint16_t bearing;
        uint32_t result;
        uint16_t heading_after;
        uint32_t animation_after;
        bool fires;
    };
    // The heading starts at 0x0100. Bearing 0x1000 is 3840 away, so the turn stops after 768 at
    // 0x0400; bearing 0x0200 is 256 away and is reached at once. Bearing 0xF000 is nearer the
    // other way round, and 0x0100 - 768 wraps to 0xFE00. Animations 47 and 70 use up the step: it
    // returns 1 but neither turns nor fires.
    const Case cases[] = {
        {"no target", 0, 20, 0, true, 0x1000, 0, 0x0100, 20, false},
        {"a far bearing: a turn of 768", target, 20, 0, true, 0x1000, 1, 0x0100 + 768, 20, true},
        {"a near bearing: straight onto it", target, 20, 0, true, 0x0200, 1, 0x0200, 20, true},
        {"turning the other way", target, 20, 0, true, 0xF000, 1, static_cast<uint16_t>(0x0100 - 768), 20, true},
        {"a dead target: turns, does not fire", target, 20, 27, true, 0x1000, 1, 0x0100 + 768, 20, false},
        {"a dying target is still fired at", target, 20, 26, true, 0x1000, 1, 0x0100 + 768, 20, true},
        {"no weapon: turns only", target, 20, 0, false, 0x1000, 1, 0x0100 + 768, 20, false},
        {"animation 47: only animation 6", target, 47, 0, true, 0x1000, 1, 0x0100, 6, false},
        {"animation 70: only animation 6", target, 70, 0, true, 0x1000, 1, 0x0100, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The list is global and outlives a case, so shots from the previous one must be dropped
        // here.
        fired.clear();
        // Maps the console address in the fire routine table to the host function, so that the
        // indirect call ends in record_fire.
        generated_test::install_function_map({{fire_routine, record_fire}});
        units::plant_animations(rdram, 0x80540000, {6, 20, 47, 70}, 0);
        units::write_unit(rdram, {.address = target, .slot = 1, .flags = active});
        store_u32(rdram, target + unit::state, c.target_state);
        store_u32(rdram, seeker + unit::animation, c.animation);
        store_u16(rdram, seeker + unit::heading, 0x0100);
        store_u32(rdram, seeker + unit::record + record::target, c.target);
        store_u16(rdram, seeker + unit::record + record::bearing, c.bearing);
        // Headings convert to values from 0 up, so -1 can remain only if the float heading was not
        // written.
        store_f32(rdram, seeker + unit::heading_float, -1.0f);
        store_u32(rdram, seeker + unit::weapon, c.holds_weapon ? weapon : 0);
        // The weapon: type 4, trigger state 2, last shot 100 ticks ago; only shooter class 2 (the
        // skill setting) has an interval short enough.
        store_u32(rdram, skill_setting, 2);
        // Here the type comes from the weapon object itself, whereas the target record's fill
        // reads it from the unit; both index the same descriptor table.
        store_u32(rdram, weapon + 0x38, 4);
        // The trigger state occupies the bits from 22 up: 0x00800000 is state 2 and 0x00400000
        // state 1. The low bits 0x1234 are there to show that firing changes nothing but the
        // state.
        store_u32(rdram, weapon + 0x50, 0x00800000 | 0x1234);
        store_u32(rdram, weapon + 0x28, 1100);
        store_u32(rdram, weapon + 0x48, 1000);
        store_u32(rdram, weapon_descriptors + 4 * 4, descriptor);
        store_u32(rdram, descriptor + 0x08, 1);
        // One firing interval per shooter class. The last shot was 1100 - 1000 = 100 ticks ago,
        // which satisfies 50 but not 500, so a shot proves that class 2 was looked up.
        for (uint32_t shooter = 0; shooter < 4; ++shooter) {
            store_u32(rdram, descriptor + 0x24 + 4 * shooter, shooter == 2 ? 50 : 500);
        }
        store_u32(rdram, weapon_fire_routines + 4, fire_routine);

        EXPECT_EQ(call(func_80057614, {seeker}), c.result);
        EXPECT_EQ(load_u16(rdram, seeker + unit::heading), c.heading_after);
        EXPECT_EQ(load_u32(rdram, seeker + unit::animation), c.animation_after);
        // A result of 1 alone does not mean a turn, since the switch to animation 6 returns 1 as
        // well.
        bool turned = c.result == 1 && c.animation_after != 6;
        EXPECT_EQ(load_f32(rdram, seeker + unit::heading_float),
                  turned ? static_cast<float>(c.heading_after * heading_scale) : -1.0f);
        // Comparing the whole list also catches a second shot or a wrong weapon address.
        EXPECT_EQ(fired, c.fires ? std::vector<uint32_t>{weapon} : std::vector<uint32_t>{});
        EXPECT_EQ(load_u32(rdram, weapon + 0x50), c.fires ? 0x00400000u | 0x1234 : 0x00800000u | 0x1234);
    }
}

}  // namespace

}  // namespace target_acquisition_test
