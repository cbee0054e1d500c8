// The object kinds' steering and targeting helpers: the nearest target with its strict range
// and tie rule, the record's fill, the sight test with its interval and the lifted target point
// over real walls, the aiming step, the path following (index steps, speed rules, unsigned time
// steps, turn-first), the turns toward a point and the waypoint round a box.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/recomp.h"
#include "sight_walls.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace steering_helpers_test {

namespace {

using namespace recomp;
namespace units = generated_test::units;

// Cartridge constants.
constexpr uint32_t move_step_bias = 0x8009AB08;
// Planted as 5 in SetUp, as is turn_arrival, so the arrival cases below work with a distance of 5:
// 4 or 3 away counts as arrived, 80 or 100 does not.
constexpr uint32_t move_arrival = 0x8009AB10;
// SetUp plants 2^32 in each of these doubles. That is the amount to add when a signed conversion
// has read an unsigned word as negative: 0x80000000 converts to -2^31, and adding 2^32 gives 2^31.
constexpr uint32_t speed_biases[] = {0x8009AB18, 0x8009AB20, 0x8009AB28};
constexpr uint32_t point_reached = 0x8009AB30;
constexpr uint32_t target_lift = 0x8009AB38;
constexpr uint32_t turn_arrival = 0x8009AB40;
constexpr uint32_t aim_heading_scale = 0x8009AB48;
// A nonzero word here makes the sight test answer 1 without touching the blocked-by word or the
// record. The word below it has no such effect on this routine, and the sight cases check both.
constexpr uint32_t kinds_always_see = 0x800B04A0;
constexpr uint32_t units_always_see = 0x800AF3B0;
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t player_objects = 0x801643D0;

constexpr double two_to_the_32 = 4294967296.0;

// KindObject fields.
namespace kind {
// The record lies inside the object at 0x4C, so last_seen at 0x54 is the same word as
// record::last_seen (0x4C + 0x08). The record's 20 bytes end at 0x5F, just before flags at 0x60,
// so filling it with markers leaves the flags alone.
constexpr uint32_t position = 0x0C, yaw = 0x1C, heading = 0x24, second_side = 0x26, clock = 0x2C, speed = 0x30,
                   link = 0x44, record = 0x4C, last_seen = 0x54, flags = 0x60, side = 0x64, state = 0x72,
                   state_words = 0x74;
}
namespace record {
// Distance is a float, bearing and elevation are 16-bit angles, last_seen and target are words,
// and seen_x and seen_z are signed 16-bit whole coordinates. Together they take up 20 bytes, the
// length that mark_record fills.
constexpr uint32_t distance = 0x00, bearing = 0x04, elevation = 0x06, last_seen = 0x08, target = 0x0C, seen_x = 0x10,
                   seen_z = 0x12;
}
namespace unit {
constexpr uint32_t state = 0x34, team = 0x78, side = 0x8C;
}
constexpr uint32_t active = 0x10000000;
constexpr uint32_t turning = 0x800;
// The blocked-by word holds the address of the collision entry that stopped the sight line, or 0
// for a clear line. The detour is three consecutive floats: x, y and z.
constexpr uint32_t link_blocked_by = 0x10, link_detour = 0x7C;

constexpr uint32_t seeker = 0x80520000;
constexpr uint32_t descriptor = 0x80521000;
constexpr uint32_t object_type = 2;
// Units lie 0x100 bytes apart, which leaves room for the highest unit field written here, the side
// byte at 0x8C.
uint32_t other(uint32_t i) {
    return 0x80500100 + 0x100 * i;
}
// Shared work space: depending on the test it holds a record, a target point or the two corners of
// a box. Each test that uses it fills it first.
constexpr uint32_t scratch = 0x80580000;

class SteeringHelpers : public test_support::ConsoleTest {
protected:
    // Several tests call this again at the start of each case. The call is virtual, so in a
    // derived fixture it also replants that fixture's own data.
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
            store_f32(rdram, math_data::weight_pair_address(pair), 0.5f);
            store_f32(rdram, math_data::weight_pair_address(pair) + 4, 0.5f);
        }
        store_f64(rdram, move_step_bias, two_to_the_32);
        for (uint32_t bias : speed_biases) {
            store_f64(rdram, bias, two_to_the_32);
        }
        store_f32(rdram, move_arrival, 5.0f);
        store_f32(rdram, point_reached, 1.0f);
        store_f64(rdram, target_lift, 9.0);
        store_f32(rdram, turn_arrival, 5.0f);
        // Radians per unit of a 16-bit angle, where 65536 units make a full turn: 0x4000 becomes
        // pi/2.
        store_f64(rdram, aim_heading_scale, 2.0 * std::numbers::pi / 65536.0);
        // Differs on purpose from the seeker's own clock, which KindSight sets to 10000, so a
        // refreshed last-seen time shows which of the two clocks it was copied from.
        store_u32(rdram, level_clock, 12345);
        // A turn step of 0x1000 is a sixteenth of a full turn, so turning half way round takes
        // eight steps.
        units::write_object_type(rdram, object_type, descriptor, {.turn_step = 0x1000});
        units::write_kind_object(rdram, {.address = seeker, .type = object_type, .link = units::link_record(3)});
        // The side word and the second side byte hold different values so that a candidate can
        // match one without the other; team 5 and team 6 are then rejected for separate reasons.
        store_u32(rdram, seeker + kind::side, 5);
        store_u8(rdram, seeker + kind::second_side, 6);
    }
    void set_point(uint32_t address, float x, float y, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, y);
        store_f32(rdram, address + 8, z);
    }
    float at(uint32_t address) {
        return load_f32(rdram, address);
    }
    // Fills the 20 record bytes with a pattern, so that a byte the routine leaves alone can be
    // told from one it sets to 0.
    void mark_record(uint32_t r) {
        fill_console(rdram, r, 0x5A, 20);
    }
    // The range is half open: 8 to 12 covers the four bytes of last_seen, and 16 to 20 covers
    // seen_x and seen_z.
    bool record_bytes_marked(uint32_t r, uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            if (load_u8(rdram, r + i) != 0x5A) {
                return false;
            }
        }
        return true;
    }
    // Must name the same record that SetUp gives the seeker; otherwise the tests would plant and
    // read a link record the routines do not use.
    const uint32_t link = units::link_record(3);
};

// --- the nearest target and the record's fill ------------------------------------------------

struct Candidate {
    // The defaults describe an acceptable target: team 9 matches neither 5 nor 6, side 0xFF is not
    // the seeker's 5, the state is 0 and the unit is active. A row therefore spells out just the
    // field that is meant to disqualify it.
    float x, z;
    uint32_t team = 9;
    uint8_t side = 0xFF;
    uint32_t state = 0;
    uint32_t flags = active;
};

TEST_F(SteeringHelpers, TheNearestTargetMustBeStrictlyWithinRangeAndTiesKeepTheEarlier) {
    const uint32_t shielded = 0x80000000u | active | (1u << 29);
    const uint32_t player = 0x80590000;
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        uint32_t range;
        int chosen;
        float distance;
    };
    // Distances follow from a seeker at the origin: the tied pair at (-3, -10) and (3, -10) both
    // lie sqrt(9 + 100) = sqrt(109) away. For a unit 10 away, range 10 fails and range 11
    // succeeds, which fixes the comparison as strict.
    const Case cases[] = {
        {"the nearer of two", {{0, -20}, {0, -10}}, 100, 1, 10},
        {"no cone: a unit behind counts", {{0, 30}}, 100, 0, 30},
        {"a range equal to the distance finds nothing", {{0, -10}}, 10, -1, 0},
        {"a range just beyond it finds the unit", {{0, -10}}, 11, 0, 10},
        {"at one distance the earlier wins", {{-3, -10}, {3, -10}}, 100, 0, std::sqrt(109.0f)},
        {"its team word is the seeker's side", {{0, -10, 5}}, 100, -1, 0},
        {"its team word is the seeker's byte +0x26", {{0, -10, 6}}, 100, -1, 0},
        {"its side byte is the seeker's side", {{0, -10, 9, 5}}, 100, -1, 0},
        {"dead", {{0, -10, 9, 0xFF, 27}}, 100, -1, 0},
        {"dying units are still targets", {{0, -10, 9, 0xFF, 26}}, 100, 0, 10},
        {"not active", {{0, -10, 9, 0xFF, 0, 0}}, 100, -1, 0},
        {"a player's unit its player object shields", {{0, -10, 9, 0xFF, 0, shielded}}, 100, -1, 0},
        {"a shielded unit does not hide a farther one", {{0, -10, 9, 0xFF, 0, shielded}, {0, -30}}, 100, 1, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The shield needs both halves: the unit's flag bits and this player object with its word
        // at +0x70. Unshielded rows run with the same player object in place, so its presence
        // alone must not reject a unit.
        store_u32(rdram, player_objects + 4, player);
        store_u32(rdram, player + 0x70, 0x08000000);
        std::vector<uint32_t> list;
        for (uint32_t i = 0; i < c.candidates.size(); ++i) {
            const Candidate& u = c.candidates[i];
            units::write_unit(rdram,
                              {.address = other(i), .slot = i + 1, .position = {u.x, 0.0f, u.z}, .flags = u.flags});
            store_u32(rdram, other(i) + unit::team, u.team);
            store_u8(rdram, other(i) + unit::side, u.side);
            store_u32(rdram, other(i) + unit::state, u.state);
            list.push_back(other(i));
        }
        units::list_active_units(rdram, list);
        const uint32_t r = seeker + kind::record;
        mark_record(r);
        EXPECT_EQ(call(func_80068440, {seeker, r, c.range}), c.chosen >= 0 ? 1u : 0u);
        // A failed search still writes to the record: it sets the target word (bytes 12 to 15) to
        // 0 and leaves the other 16 bytes as they were. A caller can thus test the target word,
        // but must not read the distance or angles after a 0 result.
        if (c.chosen < 0) {
            EXPECT_EQ(load_u32(rdram, r + record::target), 0u);
            EXPECT_TRUE(record_bytes_marked(r, 0, 12));
            EXPECT_TRUE(record_bytes_marked(r, 16, 20));
        } else {
            EXPECT_EQ(load_u32(rdram, r + record::target), other(static_cast<uint32_t>(c.chosen)));
            EXPECT_FLOAT_EQ(at(r + record::distance), c.distance);
        }
    }
}

TEST_F(SteeringHelpers, TheFilledRecordHoldsDistanceBearingAndElevationAndKeepsItsLastSeenFields) {
    struct Case {
        const char* name;
        float x, y, z;
        float distance;
        uint16_t bearing;
        double elevation;  // 16-bit angle
    };
    // The seeker at (1, 2, 3).
    const Case cases[] = {
        {"straight ahead", 1, 2, -7, 10, 0x0000, 0},
        {"to the right", 31, 2, 3, 30, 0x4000, 0},
        {"behind", 1, 2, 23, 20, 0x8000, 0},
        {"ahead and 45 degrees up", 1, 12, -7, std::sqrt(200.0f), 0x0000, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_point(seeker + kind::position, 1, 2, 3);
        units::write_unit(rdram, {.address = other(0), .slot = 1, .position = {c.x, c.y, c.z}});
        const uint32_t r = scratch;
        mark_record(r);
        EXPECT_EQ(call(func_80068720, {seeker, other(0), r}), 1u);
        EXPECT_FLOAT_EQ(at(r + record::distance), c.distance);
        EXPECT_EQ(load_u16(rdram, r + record::bearing), c.bearing);
        // The tolerance of 4 units is about 0.02 degrees. The angle is read as unsigned, so for
        // the level rows even one unit below 0 would read as 65535 and fail.
        EXPECT_NEAR(load_u16(rdram, r + record::elevation), c.elevation, 4.0);
        EXPECT_EQ(load_u32(rdram, r + record::target), other(0));
        EXPECT_TRUE(record_bytes_marked(r, 8, 12));
        EXPECT_TRUE(record_bytes_marked(r, 16, 20));
    }
}

// --- the sight test -------------------------------------------------------------------------

class KindSight : public SteeringHelpers {
protected:
    void SetUp() override {
        SteeringHelpers::SetUp();
        set_point(eye_offset, 0.0f, 9.0f, 0.0f);  // the line starts at (0, 9, 0)
        // The fractions in x and z are there to show how the last-seen position is rounded; see
        // the 0xFFF4 and 0xFF9C checks.
        units::write_unit(rdram, {.address = target, .slot = 1, .position = {-12.75f, 0.0f, -100.5f}, .flags = active});
        store_u32(rdram, seeker + kind::clock, 10000);
        const uint32_t r = seeker + kind::record;
        mark_record(r);
        store_f32(rdram, r + record::distance, 100.0f);
        store_u16(rdram, r + record::bearing, 0);
        store_u32(rdram, r + record::target, target);
    }
    // The arc runs from the middle value 0 with a full width of 0x4000, so a bearing may lie up to
    // 0x2000 to either side. The blocked-by word is passed as a pointer of its own, so it need not
    // lie in the seeker's link record.
    uint32_t test_sight(uint32_t array, uint32_t interval) {
        return call(func_80068CC4, {seeker, eye_offset, seeker + kind::record, 0, 0x4000, 200, array,
                                    link + link_blocked_by, interval});
    }
    static constexpr uint32_t target = 0x80500400;
    static constexpr uint32_t eye_offset = 0x80581000;
    // A nonzero value to plant in the blocked-by word. If it survives, the line was not tested; if
    // it becomes 0, the line was tested and found clear.
    static constexpr uint32_t marker_entry = 0x80600FF0;
};

// A wall low enough that the line to the target's feet crosses it while the line to the point
// lifted 9 above them passes over.
const sight_walls::Wall low_wall{-20000, 20000, -100, 110, -50};

TEST_F(KindSight, TheLineToTheLiftedTargetPointIsTestedOnceTheIntervalHasRunOut) {
    using sight_walls::across;
    using sight_walls::beside;
    struct Case {
        const char* name;
        std::vector<sight_walls::Wall> walls;
        bool with_array;
        uint32_t last_seen;
        uint32_t interval;
        uint32_t blocked_before;
        uint32_t kinds_word, units_word;
        uint32_t in_sight;
        uint32_t blocked_after;
        bool record_refreshed;
    };
    const uint32_t first = sight_walls::entry(0), second = sight_walls::entry(1);
    // The seeker's clock is 10000. Seen at 10000 with interval 1, no time has passed and the
    // stored blocked-by word decides: 0 means in sight, nonzero means not. Seen at 9999, one tick
    // has passed and the line is tested. For the low wall at z -50, about half way, the line to
    // the feet would be near height 4.5, while the line to the lifted point stays at 9.
    const Case cases[] = {
        {"a clear line", {beside(-50)}, true, 0, 2000, marker_entry, 0, 0, 1, 0, true},
        {"a wall across the line", {across(-50)}, true, 0, 2000, 0, 0, 0, 0, first, false},
        {"the second entry blocks", {beside(-30), across(-60)}, true, 0, 2000, 0, 0, 0, 0, second, false},
        {"the line to the lifted point passes over a low wall", {low_wall}, true, 0, 2000, 0, 0, 0, 1, 0, true},
        {"no collision array", {across(-50)}, false, 0, 2000, marker_entry, 0, 0, 1, 0, true},
        {"interval 1, seen at this clock: cached", {across(-50)}, true, 10000, 1, 0, 0, 0, 1, 0, false},
        {"interval 1, seen one tick before: tested", {across(-50)}, true, 9999, 1, 0, 0, 0, 0, first, false},
        {"a cached block", {beside(-50)}, true, 10000, 1, marker_entry, 0, 0, 0, marker_entry, false},
        {"the kinds' always-see word", {across(-50)}, true, 0, 2000, marker_entry, 1, 0, 1, marker_entry, false},
        {"the units' always-see word is not the kinds'", {across(-50)}, true, 0, 2000, 0, 0, 1, 0, first, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sight_walls::plant(rdram, &ctx, c.walls);
        // This is also the record's last_seen word, so the store must come after SetUp, which
        // fills the whole record with markers.
        store_u32(rdram, seeker + kind::last_seen, c.last_seen);
        store_u32(rdram, link + link_blocked_by, c.blocked_before);
        store_u32(rdram, kinds_always_see, c.kinds_word);
        store_u32(rdram, units_always_see, c.units_word);
        EXPECT_EQ(test_sight(c.with_array ? sight_walls::entries : 0, c.interval), c.in_sight);
        EXPECT_EQ(load_u32(rdram, link + link_blocked_by), c.blocked_after);
        const uint32_t r = seeker + kind::record;
        if (c.record_refreshed) {
            // Coordinates are cut toward zero: -12.75 becomes -12, which is 0xFFF4, and -100.5
            // becomes -100, which is 0xFF9C. Rounding down would give 0xFFF3 and 0xFF9B.
            EXPECT_EQ(load_u16(rdram, r + record::seen_x), 0xFFF4u);
            EXPECT_EQ(load_u16(rdram, r + record::seen_z), 0xFF9Cu);
            EXPECT_EQ(load_u32(rdram, r + record::last_seen), 12345u);
        } else {
            EXPECT_TRUE(record_bytes_marked(r, 16, 20));
            // A blocked, cached or always-see answer leaves the last-seen time and position alone,
            // so they keep describing the last time a line test came out clear.
            EXPECT_EQ(load_u32(rdram, r + record::last_seen), c.last_seen);
        }
    }
}

TEST_F(KindSight, NoTargetOrOneOutsideTheArcIsNotInSight) {
    // The first pair has a good bearing but no target; the second has a target, but its bearing is
    // one unit past the half arc of 0x2000. With no walls planted, a completed line test would
    // replace the marker with 0, so its survival shows that the rejection comes before that test.
    for (auto [target_word, bearing] : {std::pair{0u, uint16_t{0}}, std::pair{target, uint16_t{0x2001}}}) {
        SetUp();
        sight_walls::plant(rdram, &ctx, {});
        store_u32(rdram, seeker + kind::record + record::target, target_word);
        store_u16(rdram, seeker + kind::record + record::bearing, bearing);
        store_u32(rdram, link + link_blocked_by, marker_entry);
        EXPECT_EQ(test_sight(sight_walls::entries, 2000), 0u);
        EXPECT_EQ(load_u32(rdram, link + link_blocked_by), marker_entry);
        EXPECT_TRUE(record_bytes_marked(seeker + kind::record, 8, 12));
    }
}

// --- the aiming step ------------------------------------------------------------------------

TEST_F(SteeringHelpers, TheAimingStepEntersState1TurnsTowardTheBearingAndFlagsABlockedSight) {
    struct Case {
        const char* name;
        uint32_t blocked_by;
        uint16_t state_before;
        uint16_t bearing;
        uint16_t heading_after;
        bool words_cleared;
    };
    // The heading starts at 0x0100 and moves by at most 0x1000: toward 0x3000 it reaches 0x1100.
    // Bearing 0x0180 is just 0x80 away, so it is reached exactly. Bearing 0xF000 is 0x1100 below
    // when wrapping through 0, so the step goes down and gives 0x0100 - 0x1000 = 0xF100.
    const Case cases[] = {
        {"blocked: the flag is set", 0x80600000, 3, 0x3000, 0x1100, true},
        {"clear: the flag is cleared", 0, 3, 0x3000, 0x1100, true},
        {"already in state 1: its words stay", 0, 1, 0x0180, 0x0180, false},
        {"turning the short way down", 0, 3, 0xF000, 0xF100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u16(rdram, seeker + kind::heading, 0x0100);
        store_u16(rdram, seeker + kind::record + record::bearing, c.bearing);
        // The turning bit starts opposite to the expected result, so leaving it alone would fail.
        // Bit 0x00010000 stands for the unrelated flags, which must survive.
        store_u32(rdram, seeker + kind::flags, 0x00010000 | (c.blocked_by != 0 ? 0 : turning));
        store_u16(rdram, seeker + kind::state, c.state_before);
        // State words are zeroed on entering state 1 from another state. An object already in
        // state 1 keeps them, or whatever it counts there would restart on each call.
        store_u32(rdram, seeker + kind::state_words, 0x77);
        store_u32(rdram, link + link_blocked_by, c.blocked_by);
        EXPECT_EQ(call(func_80069410, {seeker}), 0u);
        EXPECT_EQ(load_u32(rdram, seeker + kind::flags), 0x00010000 | (c.blocked_by != 0 ? turning : 0));
        EXPECT_EQ(load_u16(rdram, seeker + kind::state), 1u);
        EXPECT_EQ(load_u32(rdram, seeker + kind::state_words), c.words_cleared ? 0u : 0x77u);
        EXPECT_EQ(load_u16(rdram, seeker + kind::heading), c.heading_after);
        // The yaw is the negated heading in radians, multiplied out in double and then rounded to
        // float; the comparison is exact, so the order matters. The heading is taken as unsigned:
        // 0xF100 gives about -5.91, not a small positive angle.
        EXPECT_EQ(at(seeker + kind::yaw), static_cast<float>(-(c.heading_after * (2.0 * std::numbers::pi / 65536.0))));
    }
}

// --- path following -------------------------------------------------------------------------

class PathFollowing : public SteeringHelpers {
protected:
    // A path of `count` points at `points`, each on the -z axis 100 apart.
    void write_path(uint32_t count, uint32_t step_flag) {
        // The path record is three words: the address of the points, their count and the step
        // flag. The points themselves are 12 bytes each, three floats.
        store_u32(rdram, path, points);
        store_u32(rdram, path + 4, count);
        store_u32(rdram, path + 8, step_flag);
        for (uint32_t i = 0; i < count; ++i) {
            set_point(points + 12 * i, 0.0f, 0.0f, -100.0f * (i + 1));
        }
    }
    // The defaults describe an ordinary call, so a test names just the arguments it is about.
    // Setting path_record to 0 stands for an object without a path.
    struct Step {
        uint32_t time_step = 10;
        float maximum = 1000.0f;
        uint32_t turn_step = 0x1000;
        uint32_t turn_first = 0;
        uint32_t path_record = path;
    };
    // The routine takes position, heading, index, speed and acceleration by address and updates
    // the first four of them in place. The maximum goes in as its bit pattern: 1000.0f must arrive
    // as 0x447A0000, since a plain conversion would pass the integer 1000.
    uint32_t follow(const Step& s) {
        return call(func_800688F4, {position, heading, s.path_record, index, speed, acceleration, s.time_step,
                                    std::bit_cast<uint32_t>(s.maximum), s.turn_step, s.turn_first});
    }
    static constexpr uint32_t path = 0x80582000;
    static constexpr uint32_t points = 0x80582100;
    static constexpr uint32_t position = 0x80583000;
    static constexpr uint32_t heading = 0x80583010;
    static constexpr uint32_t index = 0x80583014;
    static constexpr uint32_t speed = 0x80583018;
    static constexpr uint32_t acceleration = 0x8058301C;
};

TEST_F(PathFollowing, ThePointIndexStepsByOneOrByThreeWithTheStepFlagAndWrapsToZero) {
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t step_flag;
        std::vector<uint32_t> indices;
    };
    // An index that reaches or passes the count becomes 0 and does not keep the remainder. With
    // steps of three and 8 points, 6 + 3 = 9 is past the end and gives 0, not 1, so the same
    // points are visited on each round.
    const Case cases[] = {
        {"without the flag", 4, 0, {1, 2, 3, 0, 1}},
        {"with the flag", 9, 1, {3, 6, 0, 3}},
        {"with the flag, a count between steps", 8, 1, {3, 6, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_f32(rdram, point_reached, 1.0e9f);  // every point counts as reached
        write_path(c.count, c.step_flag);
        store_u8(rdram, index, 0);
        std::vector<uint32_t> seen;
        for (size_t frame = 0; frame < c.indices.size(); ++frame) {
            follow({});
            seen.push_back(load_u8(rdram, index));
        }
        EXPECT_EQ(seen, c.indices);
    }
}

TEST_F(PathFollowing, TheSpeedGrowsToTheMaximumAndTheObjectMovesTowardItsPoint) {
    struct Case {
        const char* name;
        float speed_before, acceleration;
        uint32_t time_step;
        float maximum;
        float speed_after;
    };
    // Worked through: 2 + 10 x 0.5 = 7, which a maximum of 6 cuts to 6. From -20 the sum would be
    // -15, but the expected speed is 10 x 0.5 = 5, so a negative speed is dropped, not worked off.
    // In the last row 2^31 x 2^-31 = 1.
    const Case cases[] = {
        {"grows by time step x acceleration", 2.0f, 0.5f, 10, 1000.0f, 7.0f},
        {"capped at the maximum", 2.0f, 0.5f, 10, 6.0f, 6.0f},
        {"not above 0: restarts from time step x acceleration", -20.0f, 0.5f, 10, 1000.0f, 5.0f},
        // 0x80000000 is 2^31 as an unsigned step, -2^31 as a signed one.
        {"a time step with its top bit set is unsigned", 0.0f, 1.0f / 2147483648.0f, 0x80000000u, 1000.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        write_path(2, 0);
        store_u8(rdram, index, 0);
        set_point(position, 0.0f, 0.0f, 0.0f);
        // With turn_first at 0 the heading goes straight to the point's direction, whatever the
        // turn step: a step of 0x1000 would leave 0x0234, yet 0 is expected after a single call.
        store_u16(rdram, heading, 0x1234);
        store_f32(rdram, speed, c.speed_before);
        store_f32(rdram, acceleration, c.acceleration);
        EXPECT_EQ(follow({.time_step = c.time_step, .maximum = c.maximum}), 0u);
        EXPECT_EQ(at(speed), c.speed_after);
        EXPECT_EQ(load_u16(rdram, heading), 0u);  // toward point 0 on -z
        // The move uses the speed after the update and does not stop at the point: in the last
        // case the object travels 2^31 although point 0 is 100 away. The tolerance is relative
        // because the moves range from 50 to 2^31.
        float moved = c.speed_after * (c.time_step == 10 ? 10.0f : 2147483648.0f);
        EXPECT_NEAR(at(position + 8), -moved, std::abs(moved) * 1e-4f);
        EXPECT_NEAR(at(position), 0.0f, std::abs(moved) * 1e-4f);
    }
}

// The index step, the new heading and the move all happen within one call. If the new index took
// effect a call later, the object would still head for point 0 along -z and its x would stay 0.
TEST_F(PathFollowing, AReachedPointMakesTheObjectAimOnePointFurtherOnAtOnce) {
    write_path(2, 0);
    set_point(points + 12, 50.0f, 0.0f, -99.5f);  // point 1 due east of the object
    set_point(position, 0.0f, 0.0f, -99.5f);      // within 1 of point 0
    store_u8(rdram, index, 0);
    store_f32(rdram, speed, 2.0f);
    store_f32(rdram, acceleration, 0.0f);
    follow({});
    EXPECT_EQ(load_u8(rdram, index), 1u);
    EXPECT_EQ(load_u16(rdram, heading), 0x4000u);
    EXPECT_NEAR(at(position), 20.0f, 1e-3);  // time step 10 x speed 2, toward point 1
    EXPECT_NEAR(at(position + 8), -99.5f, 1e-3);
}

TEST_F(PathFollowing, WithTurnFirstAnObjectFacingAwayTurnsInPlaceWhileItsSpeedGrows) {
    write_path(1, 0);
    set_point(position, 0.0f, 0.0f, 0.0f);
    store_u8(rdram, index, 0);
    store_u16(rdram, heading, 0x8000);  // facing +z, away from the point on -z
    store_f32(rdram, speed, 0.0f);
    store_f32(rdram, acceleration, 1.0f);
    // Half a turn counts as a negative difference: 0x8000, 0x7000, ... 0x1000, then 0.
    for (uint32_t frame = 1; frame <= 8; ++frame) {
        SCOPED_TRACE(frame);
        // The speed gains 10 x 1 on each call even though the object stands still. On the eighth
        // call the heading reaches 0, yet the position is still unchanged: the object has to be
        // facing the point before the call in order to move in it.
        follow({.turn_first = 1});
        EXPECT_EQ(load_u16(rdram, heading), 0x8000 - 0x1000 * frame);
        EXPECT_EQ(at(speed), 10.0f * frame);
        EXPECT_EQ(at(position), 0.0f);
        EXPECT_EQ(at(position + 8), 0.0f);
    }
    // The ninth call starts with the heading already right, so the whole built-up speed applies at
    // once: 10 x 90 = 900, well past the point at z -100.
    follow({.turn_first = 1});
    EXPECT_EQ(at(speed), 90.0f);
    EXPECT_NEAR(at(position + 8), -900.0f, 0.1f);  // facing the point now: it moves
}

TEST_F(PathFollowing, WithoutAPathNothingMoves) {
    set_point(position, 1.0f, 2.0f, 3.0f);
    store_u16(rdram, heading, 0x1234);
    store_f32(rdram, speed, 4.0f);
    store_u8(rdram, index, 2);
    // Without a path the routine hands back the time step it was given, here 77, where an ordinary
    // call returns 0. The unusual value makes the two results easy to tell apart.
    EXPECT_EQ(follow({.time_step = 77, .path_record = 0}), 77u);
    EXPECT_EQ(at(position), 1.0f);
    EXPECT_EQ(at(position + 8), 3.0f);
    EXPECT_EQ(load_u16(rdram, heading), 0x1234u);
    EXPECT_EQ(at(speed), 4.0f);
    EXPECT_EQ(load_u8(rdram, index), 2u);
}

// --- turns toward a point -------------------------------------------------------------------

TEST_F(SteeringHelpers, TurnAndMoveMovesOnlyOnceItFacesThePoint) {
    struct Case {
        const char* name;
        uint16_t heading;
        float point_z;
        uint32_t time_step;
        float speed;
        uint16_t heading_after;
        float z_after;
        uint32_t arrived;
    };
    // Arrival is judged after the move: from 24 away the object moves 10 x 2 = 20 and is then 4
    // away, inside 5. Heading 0x0800 is within one turn step, so the object turns onto the point
    // and moves in the same call, unlike path following with turn_first, which waits for the next
    // one.
    const Case cases[] = {
        {"facing: moves by time step x speed", 0x0000, -100.0f, 10, 2.0f, 0x0000, -20.0f, 0},
        {"arrives within the distance", 0x0000, -24.0f, 10, 2.0f, 0x0000, -20.0f, 1},
        {"facing away: turns only", 0x8000, -100.0f, 10, 2.0f, 0x7000, 0.0f, 0},
        {"turning onto it in this step: moves", 0x0800, -100.0f, 10, 2.0f, 0x0000, -20.0f, 0},
        {"an unsigned time step", 0x0000, -100.0f, 0x80000000u, 1.0f / 2147483648.0f, 0x0000, -1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture without a fresh SetUp, so the position a previous case moved
        // must be put back here.
        set_point(seeker + kind::position, 0.0f, 0.0f, 0.0f);
        store_u16(rdram, seeker + kind::heading, c.heading);
        store_f32(rdram, seeker + kind::speed, c.speed);
        set_point(scratch, 0.0f, 0.0f, c.point_z);
        EXPECT_EQ(call(func_800685E8, {seeker, scratch, c.time_step}), c.arrived);
        EXPECT_EQ(load_u16(rdram, seeker + kind::heading), c.heading_after);
        EXPECT_NEAR(at(seeker + kind::position + 8), c.z_after, 1e-4);
        EXPECT_NEAR(at(seeker + kind::position), 0.0f, 1e-4);
    }
}

TEST_F(SteeringHelpers, TurnTowardAPointFlagsTheTurnAndArrivesByTheGroundDistance) {
    struct Case {
        const char* name;
        uint16_t heading;
        float px, py, pz;
        uint16_t heading_after;
        bool turning_after;
        uint32_t arrived;
    };
    // The third point is 500 up but 3 away on the ground, so it counts as reached; height plays no
    // part. From 0x8000, exactly half a turn away, the heading goes down to 0x7000.
    const Case cases[] = {
        {"facing it", 0x0000, 0, 0, -100, 0x0000, false, 0},
        {"still turning", 0x8000, 0, 0, -100, 0x7000, true, 0},
        {"close on the ground, far above", 0x0000, 0, 500, -3, 0x0000, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_point(seeker + kind::position, 0.0f, 0.0f, 0.0f);
        store_u16(rdram, seeker + kind::heading, c.heading);
        // The turning bit starts as the opposite of what is expected, so both setting and clearing
        // it are seen. Bit 0x1 must come through unchanged.
        store_u32(rdram, seeker + kind::flags, c.turning_after ? 0x1 : 0x1 | turning);
        set_point(scratch, c.px, c.py, c.pz);
        EXPECT_EQ(call(func_80069304, {seeker, scratch}), c.arrived);
        EXPECT_EQ(load_u16(rdram, seeker + kind::heading), c.heading_after);
        EXPECT_EQ(load_u32(rdram, seeker + kind::flags), c.turning_after ? 0x1 | turning : 0x1);
        // This routine turns the object without moving it, in contrast to func_800685E8 above.
        EXPECT_EQ(at(seeker + kind::position + 8), 0.0f);
    }
}

// --- the waypoint round a box ---------------------------------------------------------------

TEST_F(SteeringHelpers, TheWaypointRoundABoxFollowsTheSidesOfObjectAndPoint) {
    // Box x -10..30, y 2..9, z -20..40: centre (10, 10); with margin 3 the faces lie at x 33 and
    // -13, z 43 and -23.
    const uint32_t box = scratch;
    // A box is two corners of three floats each: the lowest x, y, z first, the highest at +12.
    set_point(box, -10.0f, 2.0f, -20.0f);
    set_point(box + 12, 30.0f, 9.0f, 40.0f);
    struct Side {
        float object_x, object_z;  // offsets (20, 0), (0, 20), (-20, 0), (0, -20) once truncated
        int16_t point_x, point_z;  // offsets (20, 5), (5, 20), (-20, -5), (-5, -20)
    };
    // Sides are numbered 0 for +x, 1 for +z, 2 for -x and 3 for -z, by the larger offset from the
    // centre. The object's fractions must be cut off to give the offsets above: 30.7 becomes 30,
    // which is 20 from the centre, and -10.5 becomes -10, which is -20 from it.
    const Side sides[4] = {
        {30.7f, 10.2f, 30, 15}, {10.9f, 30.5f, 15, 30}, {-10.5f, 10.9f, -10, 5}, {10.3f, -10.6f, 5, -10}};
    // Expected (x, z) by object side b (rows) and point side a (columns).
    const float expected[4][4][2] = {
        {{33, 43}, {33, 43}, {33, -23}, {33, -23}},
        {{33, 43}, {33, 43}, {-13, 43}, {-13, 43}},
        {{-13, 43}, {-13, 43}, {-13, -23}, {-13, -23}},
        {{33, -23}, {33, -23}, {-13, -23}, {-13, -23}},
    };
    struct Object {
        const char* name;
        float x, z;
        uint32_t side;
    };
    // In the table above, the object's side fixes one coordinate of the corner and the point picks
    // the other. An object on side 1 (+z) gets z 43; a point on side 2 (-x) then gives x -13, so
    // the waypoint is (-13, 43).
    std::vector<Object> objects;
    for (uint32_t b = 0; b < 4; ++b)
        objects.push_back({"object on a side", sides[b].object_x, sides[b].object_z, b});
    // Both coordinates are cut to 10, so both offsets are 0 and neither axis is larger. The result
    // must match row 3 of the table, with z at -23.
    objects.push_back({"object exactly at the centre: side 3", 10.6f, 10.4f, 3});
    for (const Object& o : objects) {
        for (uint32_t a = 0; a < 4; ++a) {
            SCOPED_TRACE(std::string(o.name) + " " + std::to_string(o.side) + ", point side " + std::to_string(a));
            // The height of 99 must have no influence: the waypoint's y is expected to be 2, the
            // bottom of the box.
            set_point(seeker + kind::position, o.x, 99.0f, o.z);
            store_u32(rdram, link + link_blocked_by, 0x80600000);
            // x goes in the high half and z in the low half. Each passes through uint16_t so that
            // a negative z cannot spread its sign bits over x: (5, -10) packs to 0x0005FFF6,
            // whereas a directly widened -10 would turn the high half into 0xFFFF.
            uint32_t packed = (static_cast<uint32_t>(static_cast<uint16_t>(sides[a].point_x)) << 16) |
                              static_cast<uint16_t>(sides[a].point_z);
            EXPECT_EQ(call(func_80068F6C, {seeker, packed, box, 3}), 1u);
            EXPECT_EQ(at(link + link_detour), expected[o.side][a][0]);
            EXPECT_EQ(at(link + link_detour + 4), 2.0f);
            EXPECT_EQ(at(link + link_detour + 8), expected[o.side][a][1]);
            // Choosing a waypoint also clears the blocked-by word, so the obstacle just dealt with
            // no longer counts as blocking the view.
            EXPECT_EQ(load_u32(rdram, link + link_blocked_by), 0u);
        }
    }
}

// A group unit whose creation found no free link record (+0x44 is 0): nothing is read or written
// through link record 0.
TEST_F(KindSight, AnObjectWithoutALinkRecordIsSteeredWithoutTouchingOne) {
    // The sight result goes to a separate word here, since the object has no link record to hold
    // it.
    const uint32_t blocked_by = 0x80584000;
    store_u32(rdram, seeker + kind::link, 0);
    // The record is not reset between the two passes. In the second, last seen is later than the
    // seeker's clock of 10000, whether it is still the marker value or was refreshed to 12345, and
    // the expected hit shows that the line is tested all the same.
    for (auto [wall, in_sight] : {std::pair{sight_walls::beside(-50), 1u}, std::pair{sight_walls::across(-50), 0u}}) {
        sight_walls::plant(rdram, &ctx, {wall});
        store_u32(rdram, blocked_by, 0);
        EXPECT_EQ(call(func_80068CC4, {seeker, eye_offset, seeker + kind::record, 0, 0x4000, 200, sight_walls::entries,
                                       blocked_by, 2000}),
                  in_sight);
        EXPECT_EQ(load_u32(rdram, blocked_by), in_sight ? 0u : sight_walls::entry(0));
    }
    // With no link record there is no blocked-by word to consult, and the aiming step treats the
    // view as clear: it removes the turning flag.
    store_u32(rdram, seeker + kind::flags, turning);
    EXPECT_EQ(call(func_80069410, {seeker}), 0u);
    EXPECT_EQ(load_u32(rdram, seeker + kind::flags), 0u);
    set_point(scratch, -10.0f, 2.0f, -20.0f);
    set_point(scratch + 12, 30.0f, 9.0f, 40.0f);
    // The packed point 0x001E000F is (30, 15), the side 0 point of the box test. The routine still
    // returns 1 although there is no link record to take the waypoint.
    EXPECT_EQ(call(func_80068F6C, {seeker, 0x001E000F, scratch, 3}), 1u);
}

}  // namespace

}  // namespace steering_helpers_test
