// Ordnance flight over planted units, unit records and world cells: the first update that does
// not move, the aged types, the range limit, the pieces a unit hit throws, the unit-record hit,
// wall and ground bounces with their sound and damping, the timed charge, the mine and the
// impact sound. The collision queries, effects and sounds run as built (sounds through the
// watched music player); the ground height query runs over cells without a floor, so it answers
// the level's default height, which each test sets.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "music_player_watch.h"
#include "recomp/calls.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"
#include "unit_builders.h"

namespace ordnance_flight_test {

namespace {

using namespace generated_test;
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
using Vec = std::array<float, 3>;

// These are addresses in the emulated console's memory. The tests reach them through rdram with
// the load and store helpers, so the same words feed the routines under test and the checks.
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t ordnance_types = 0x800AA994;
constexpr uint32_t random_state = 0x8016B274;
constexpr uint32_t debris_tally = 0x8014E52C;
constexpr uint32_t world_root_word = 0x8010149C;
constexpr uint32_t structure_setup_list_word = 0x801014F0;
// The list has room for 45 words before active_unit_count begins (0xB4 bytes), and unit_records
// has the same room before its own count. A longer planted list would run into the count word.
constexpr uint32_t active_units = 0x801670A0;
constexpr uint32_t active_unit_count = 0x80167154;
constexpr uint32_t anim_records = 0x80167190;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t unit_records = 0x8016A100;
constexpr uint32_t unit_record_count = 0x8016A1B4;
constexpr uint32_t unit_record_types = 0x800AFF24;
constexpr uint32_t unit_record_hit_routines = 0x800AF9B8;
constexpr uint32_t record_hit_distance = 0x80099778;
constexpr uint32_t impact_sound_table = 0x800AAA38;
// The world cell queries' limits and keys.
constexpr uint32_t box_width_limit = 0x80096340;
constexpr uint32_t hit_width_limit = 0x80096344;
constexpr uint32_t ordered_width_limit = 0x80096354;
constexpr uint32_t reference_axis = 0x80096348;
constexpr uint32_t order_threshold = 0x80096358;
constexpr uint32_t order_keys = 0x80096360;  // ascending x, descending x, ascending z, descending z
constexpr uint32_t nearest_hit_limit = 0x8009638C;

// The flight's constants.
constexpr uint32_t spin_wrap = 0x800995B8;
// The constants mix single and double widths: terminal_limit is a double filling 0x800995F0 to
// 0x800995F7, with the single terminal_speed right behind it. plant_constants must store each in
// its own width, since a single written where a double is read gives a quite different number.
constexpr uint32_t terminal_limit = 0x800995F0, terminal_speed = 0x800995F8, range_limit = 0x800995FC;
constexpr uint32_t unit_bounce_damping = 0x80099600, unit_bounce_turn = 0x80099608;
constexpr uint32_t wall_push = 0x80099618, wall_sound_speed = 0x80099620, wall_damping_speed = 0x80099628,
                   wall_damping = 0x80099630;
constexpr uint32_t ground_push = 0x80099638, ground_sound_speed = 0x80099640, steep_damping = 0x80099648,
                   shallow_damping_speed = 0x80099650, shallow_damping = 0x80099658;
constexpr uint32_t mine_player_range = 0x8009968C, mine_reach = 0x8009977C, mine_record_reach = 0x80099780;

// The test's own objects live here, spaced so that they do not overlap: units take 0x100 bytes
// each, which leaves room for 256 of them before the ordnance object, and the 16 type descriptors
// end at 0x80231400, below result_word.
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t units = 0x80220000;  // 0x100 bytes each
constexpr uint32_t object = 0x80230000;
constexpr uint32_t descriptors = 0x80231000;  // 0x40 bytes per type
constexpr uint32_t result_word = 0x80232000;
constexpr uint32_t players = 0x80233000;
constexpr uint32_t records = 0x80236000;
constexpr uint32_t record_descriptor = 0x80237000;
constexpr uint32_t structure_setup = 0x80238000;
constexpr uint32_t cells = 0x80240000;
constexpr uint32_t cell_list = 0x80241000;
constexpr uint32_t cell_vertices = 0x80241800;

// These are made-up code addresses. SetUp maps them to the note functions below, so a routine that
// calls through a planted pointer lands in the test and leaves a line in events.
constexpr uint32_t impact_routine = test_routine_base + 0x7100;
constexpr uint32_t record_hit_routine = test_routine_base + 0x7110;

// Ordnance fields.
constexpr uint32_t previous_clock = 0x0C, clock = 0x10, age = 0x14, position = 0x18, previous_position = 0x24,
                   spin_angle = 0x38, spin_rate = 0x54, heading = 0x58, pitch = 0x5A, speed = 0x5C, fall_speed = 0x68,
                   travel = 0x6C, type_field = 0x70, flags_field = 0x78, owner_field = 0x84;
// These are bits of the ordnance's flags word. An object without the updated bit spends its next
// update without moving, so reset sets that bit and only the tests of that first update, or of
// ageing and spinning alone, clear it.
constexpr uint32_t gravity = 0x2, bounces = 0x4, updated = 0x40;
constexpr uint32_t hittable = 0x10000000;
constexpr uint32_t effect_variant = 0x65;

// This value is planted in a type's descriptor and then looked for in the spawned effects. Types
// left at effect 0 by reset therefore cannot be mistaken for a detonation.
constexpr uint32_t detonation_variant = 9;
constexpr uint32_t piece_variant = 55;
constexpr uint32_t bounce_sound = 36;

// The log sits outside the fixture because the mapped routines are plain functions with no access
// to a test object. It outlives each test, so reset has to clear it.
std::vector<std::string> events;
void note_impact(uint8_t*, recomp_context* ctx) {
    events.push_back("impact " + hex(static_cast<uint32_t>(ctx->r4)));
}
// The two argument registers are recorded in order, which lets a test check that the routine got
// the record first and the ordnance second.
void note_record_hit(uint8_t*, recomp_context* ctx) {
    events.push_back("record-hit " + hex(static_cast<uint32_t>(ctx->r4)) + " " + hex(static_cast<uint32_t>(ctx->r5)));
}

uint32_t unit(uint32_t i) {
    return units + 0x100 * i;
}
uint32_t descriptor(uint32_t type) {
    return descriptors + 0x40 * type;
}

class OrdnanceFlight : public test_support::ConsoleTest {
protected:
    // The function map and the watched player are installed once per test, while reset can run
    // again for each case. The call to reset happens after construction, so it dispatches to a
    // derived fixture's override and ProximityMine gets its extra values here too.
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({{impact_routine, note_impact}, {record_hit_routine, note_record_hit}});
        math_data::plant(rdram);
        plant_watched_music_player(log, rdram, &ctx);
        reset();
    }

    // Every case starts here: an empty pool and a silent player, the game's constants, a world
    // without contact, no units, records or structures, and the ordnance at the origin.
    virtual void reset() {
        events.clear();
        // A ground 1000 below the origin keeps these short flights from meeting it unless a test
        // raises it.
        set_ground(-1000.0f);
        // The pool's address has to be in place before the call that follows, because that call
        // works on the pool and reset relies on it being empty afterwards. effects would otherwise
        // count objects left from the previous case.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        end_planted_sounds(rdram);
        plant_constants();
        plant_world({});
        store_u32(rdram, structure_setup_list_word, structure_setup);  // no structures: its first word is 0
        store_u32(rdram, active_unit_count, 0);
        store_u32(rdram, unit_record_count, 0);
        // Two players are the default so that a mine tests for contact whatever the players'
        // distance. The rest by distance applies with one player, and the test of it sets that
        // count itself.
        store_u32(rdram, player_count, 2);
        for (uint32_t i = 0; i < 4; ++i) {
            store_u32(rdram, player_objects + 4 * i, players + 0x100 * i);
        }
        // Every descriptor is zeroed again, which also removes a gravity or an impact routine that
        // an earlier case wrote into it.
        for (uint32_t type = 0; type < 16; ++type) {
            set_type(type, 0, 0);
        }
        // The ordnance: at the origin, heading 0 (toward −z), pitch 0, speed 10, owned by no one.
        recomp::fill_console(rdram, object, 0, 0x94);
        store_u32(rdram, object + type_field, 3);
        store_f32(rdram, object + speed, 10.0f);
        // With the updated bit already set, the first call of fly moves the object instead of
        // spending itself on the first-update path.
        store_u32(rdram, object + flags_field, updated);
        // This comes last so that anything the setup calls logged is gone and sounds reports the
        // flight alone.
        log.clear();
    }

    // The values are round and exact in binary, so results can be compared with EXPECT_EQ. The
    // bounce factors also tell the paths apart: from speed 10 a wall leaves 5, a steep ground
    // bounce 2.5 and a shallow fast one 7.5.
    void plant_constants() {
        store_f64(rdram, terminal_limit, -1000.0);
        store_f32(rdram, terminal_speed, -1000.0f);
        store_f32(rdram, range_limit, 1000.0f);
        store_f32(rdram, unit_bounce_damping, 0.5f);
        store_f64(rdram, unit_bounce_turn, 32768.0);
        store_f32(rdram, wall_push, 0.25f);
        store_f64(rdram, wall_sound_speed, 1.0);
        store_f64(rdram, wall_damping_speed, 2.0);
        store_f64(rdram, wall_damping, 0.5);
        store_f32(rdram, ground_push, 0.5f);
        store_f64(rdram, ground_sound_speed, 1.0);
        store_f64(rdram, steep_damping, 0.25);
        store_f64(rdram, shallow_damping_speed, 3.0);
        store_f64(rdram, shallow_damping, 0.75);
        store_f32(rdram, spin_wrap, 100.0f);
        store_f32(rdram, record_hit_distance, 1.0f);
        for (uint32_t limit : {box_width_limit, hit_width_limit, ordered_width_limit}) {
            store_f32(rdram, limit, 1000.0f);
        }
        store_f32(rdram, reference_axis, 1.0f);
        store_f64(rdram, order_threshold, 0.5);
        // The ascending keys start at 1e9 and the descending ones at −1e9, both far outside the
        // coordinates of the planted cells, which reach 5001 at most.
        const float keys[4] = {1e9f, -1e9f, 1e9f, -1e9f};
        for (uint32_t k = 0; k < 4; ++k) {
            store_f32(rdram, order_keys + 4 * k, keys[k]);
        }
        store_f32(rdram, nearest_hit_limit, 2.0f);
    }

    // The world: one cell far away, plus a wall across −z at z = `wall_z` when given (a triangle
    // facing +z over x and y −20..20).
    void plant_world(std::vector<float> wall_z) {
        std::vector<test_support::WorldCell> world{
            {.display_list = cell_list, .box = {5000, 5000, 5000, 5001, 5001, 5001}}};
        if (!wall_z.empty()) {
            int16_t z = static_cast<int16_t>(wall_z[0]);
            test_support::write_list_vertices(rdram, cell_vertices, {{-20, -20, z}, {20, -20, z}, {-20, 20, z}});
            // The wall itself is flat, so the box is given one unit on either side of it. For a
            // wall at −5 it spans z −6 to −4, and a step from 0 to −10 passes right through.
            world[0].box = {-20, -20, wall_z[0] - 1, 20, 20, wall_z[0] + 1};
        }
        // The same triangle list is written with or without a wall. Without one the cell's box
        // stays out at 5000, away from every flight, so whatever the vertices hold does not come
        // into play.
        test_support::GeometryList(rdram, cell_list).vertices(cell_vertices, 3).triangle(2, 1, 0).end();
        test_support::write_world_cells(rdram, cells, world);
        store_u32(rdram, world_root_word, cells);
    }

    // The whole descriptor is cleared before its fields are written, so anything extra, such as
    // the gravity at 0x1C, has to be stored after this call or it is lost.
    void set_type(uint32_t type, uint8_t effect, uint32_t impact, uint32_t type_flags = 0) {
        store_u32(rdram, ordnance_types + 4 * type, descriptor(type));
        recomp::fill_console(rdram, descriptor(type), 0, 0x40);
        store_u32(rdram, descriptor(type) + 0x14, type_flags);
        store_u32(rdram, descriptor(type) + 0x24, impact);
        store_u8(rdram, descriptor(type) + 0x29, effect);
    }
    void set_vec(uint32_t address, const Vec& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    Vec vec_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }

    // One update `dt` clock units after the last: the kind update's clock stamp, then `routine`.
    uint32_t fly(recomp_func_t* routine, uint32_t dt = 1) {
        uint32_t last = load_u32(rdram, object + clock);
        store_u32(rdram, object + previous_clock, last);
        store_u32(rdram, object + clock, last + dt);
        store_u32(rdram, result_word, 0);
        call(routine, {object, result_word});
        return load_u32(rdram, result_word);
    }

    // Units 0.. in the active list, each a box of half-size 1 around its point.
    void plant_units(const std::vector<Vec>& points, uint32_t flags = hittable, uint32_t animation = 0) {
        for (uint32_t i = 0; i < points.size(); ++i) {
            uint32_t u = unit(i);
            recomp::fill_console(rdram, u, 0, 0x100);
            store_u32(rdram, active_units + 4 * i, u);
            store_u32(rdram, u + 8, 2);
            set_vec(u + 0x0C, points[i]);
            store_u16(rdram, u + 0x8A, 100);
            store_u32(rdram, u + 0x38, flags);
            store_u32(rdram, u + 0x30, animation);
            // A distinct word for each unit lets a test tell from a thrown piece which unit it
            // came from.
            store_u32(rdram, u + 0x78, 0xC0DE0000 + i);
            store_u8(rdram, u + 0x88, static_cast<uint8_t>(i));
            const Vec& p = points[i];
            const float box[6] = {p[0] - 1, p[1] - 1, p[2] - 1, p[0] + 1, p[1] + 1, p[2] + 1};
            for (uint32_t k = 0; k < 6; ++k) {
                store_f32(rdram, anim_records + 236 * i + 0x2C + 4 * k, box[k]);
            }
        }
        // The count is set to the list's length, so a second call replaces the earlier units
        // instead of adding to them.
        store_u32(rdram, active_unit_count, static_cast<uint32_t>(points.size()));
    }
    // One unit record of type 1 at `point`, whose type has the test's hit routine.
    void plant_record(const Vec& point) {
        uint32_t r = records;
        recomp::fill_console(rdram, r, 0, 0x100);
        set_vec(r + 0x0C, point);
        store_u32(rdram, r + 0x38, 1);
        store_u32(rdram, unit_records, r);
        store_u32(rdram, unit_record_count, 1);
        // Both tables hold one word per type, so an offset of 4 is the entry of type 1, the type
        // stored in the record at 0x38.
        store_u32(rdram, unit_record_types + 4, record_descriptor);
        store_u32(rdram, unit_record_hit_routines + 4, record_hit_routine);
    }

    // The kind-5 effects on list A with `variant`.
    std::vector<uint32_t> effects(uint32_t variant) const {
        std::vector<uint32_t> found;
        for (int16_t i = load_s16(rdram, new_list_a); i >= 0;
             i = load_s16(rdram, pool + 148 * static_cast<uint32_t>(i))) {
            uint32_t o = pool + 148 * static_cast<uint32_t>(i);
            if (load_u32(rdram, o + 8) == 5 && load_u8(rdram, o + effect_variant) == variant) {
                found.push_back(o);
            }
        }
        return found;
    }
    // The result covers everything logged since the last log.clear(), not just the latest update.
    std::vector<uint32_t> sounds() const {
        return effects_started(log.lines());
    }

    // Seeds the game's random word so that its next value satisfies `wanted`.
    void seed_random(const std::function<bool(uint32_t)>& wanted) {
        for (uint32_t seed = 0x9E3779B9; seed != 0; seed += 0x9E3779B9) {
            store_u32(rdram, random_state, seed);
            if (wanted(call(func_8007A408, {}))) {
                // Trying the seed advanced the random word, so it is stored again; without this
                // the routine under test would draw the value after the wanted one.
                store_u32(rdram, random_state, seed);
                return;
            }
        }
        FAIL() << "no seed";
    }

    // The world's cells hold no floor: the height query answers the level's default height.
    void set_ground(float height) {
        generated_test::units::set_default_ground(rdram, height);
    }

    CallLog log;
};

TEST_F(OrdnanceFlight, TheFirstUpdateOnlyAgesTheObjectAndKeepsItsPositionAsThePrevious) {
    set_ground(100.0f);  // the ground, were it asked, would stop the object
    set_vec(object + position, {1, 2, 3});
    // The previous position starts out different from the position, so the check below proves it
    // was overwritten rather than left alone.
    set_vec(object + previous_position, {9, 9, 9});
    store_u32(rdram, object + flags_field, 0);
    store_u32(rdram, object + clock, 100);
    EXPECT_EQ(fly(func_8004A0AC, 16), 0u);
    EXPECT_EQ(vec_at(object + position), (Vec{1, 2, 3}));
    EXPECT_EQ(vec_at(object + previous_position), (Vec{1, 2, 3}));
    EXPECT_EQ(load_u32(rdram, object + age), 16u);
}

TEST_F(OrdnanceFlight, TheAgeAddsTheClockStepAsUnsignedWords) {
    struct Case {
        uint32_t age_before, dt, age_after;
    };
    // The sum is rounded to a single. Near 2^31 singles lie 256 apart, so adding 0x100 is exactly
    // one step and survives, while at 2^24 they lie 2 apart and the added 1 is lost. A signed
    // conversion would get the second case wrong.
    const Case cases[] = {
        {0, 16, 16},
        {0x80000000u, 0x100, 0x80000100u},  // above 2^31: converted through the unsigned range
        {16777216, 1, 16777216},            // the sum is a single: 2^24 + 1 rounds back to 2^24
    };
    store_u32(rdram, object + flags_field, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age_before);
        store_u32(rdram, object + age, c.age_before);
        fly(func_8004A0AC, c.dt);
        EXPECT_EQ(load_u32(rdram, object + age), c.age_after);
    }
}

TEST_F(OrdnanceFlight, TypesSevenAndTenDetonateWhereTheyAreOnceOlderThan3000) {
    struct Case {
        uint32_t type, age_before;
        bool detonates;
    };
    // The limit is tested after the step is added: 2999 + 1 gives 3000, which is not yet older
    // than 3000, and 3000 + 1 gives 3001, which is. Type 3 at 5000 shows that this limit does not
    // hold for every type.
    const Case cases[] = {
        {7, 2999, false}, {7, 3000, true}, {10, 3000, true}, {10, 2999, false}, {3, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.age_before);
        reset();
        set_type(c.type, detonation_variant, impact_routine);
        store_u32(rdram, object + type_field, c.type);
        store_u32(rdram, object + flags_field, 0);  // even before its first movement
        set_vec(object + position, {4, 5, 6});
        store_u32(rdram, object + age, c.age_before);
        EXPECT_EQ(fly(func_8004A0AC, 1), c.detonates ? 2u : 0u);
        EXPECT_EQ(events, c.detonates ? std::vector<std::string>{"impact " + hex(object)} : std::vector<std::string>{});
        std::vector<uint32_t> detonations = effects(detonation_variant);
        ASSERT_EQ(detonations.size(), c.detonates ? 1u : 0u);
        if (c.detonates) {
            EXPECT_EQ(vec_at(detonations[0] + 0x24), (Vec{4, 5, 6}));
        }
    }
}

TEST_F(OrdnanceFlight, TheObjectMovesAlongHeadingAndPitchUnderGravityAndTheRangeLimitFreesItQuietly) {
    set_type(3, detonation_variant, impact_routine);
    store_f32(rdram, descriptor(3) + 0x1C, 0.5f);  // gravity
    store_u32(rdram, object + flags_field, updated | gravity);
    EXPECT_EQ(fly(func_8004A0AC, 2), 0u);
    // h = 2 × 10 × cos 0 toward −z; fall speed 2 × 0.5 = 1; v = 10 sin 0 − 1, over 2 units.
    EXPECT_EQ(vec_at(object + position), (Vec{0, -2, -20}));
    EXPECT_EQ(load_f32(rdram, object + fall_speed), 1.0f);
    EXPECT_EQ(load_f32(rdram, object + travel), 20.0f);

    // The limit is lowered only after the first step, whose 20 units already count. Two more steps
    // of 10 bring the travel to 30 and then 40, and being equal to the limit is enough to end the
    // flight.
    store_f32(rdram, range_limit, 40.0f);
    EXPECT_EQ(fly(func_8004A0AC, 1), 0u) << "travel 30";
    EXPECT_EQ(fly(func_8004A0AC, 1), 2u) << "travel 40 reaches the limit";
    // Running out of range is not a detonation, so neither the impact routine nor the effect may
    // appear although the type has both.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(effects(detonation_variant).empty());
}

TEST_F(OrdnanceFlight, AUnitHitThrowsPiecesByTypeWhileTheTallyIsBelow13ThenDetonatesAtTheContact) {
    struct Case {
        uint32_t type;
        int16_t tally;
        uint32_t pieces;
    };
    // The counts cover both sides of the tally limit: at 12 type 4 still throws all its pieces, at
    // 13 type 5 throws none. Types 3 and 6 throw none; type 6 shows it with the tally at 0.
    const Case cases[] = {
        {1, 0, 3}, {2, 0, 3}, {4, 12, 3}, {5, 0, 7}, {5, 13, 0}, {3, 14, 0}, {6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " tally " << c.tally);
        reset();
        set_type(c.type, detonation_variant, impact_routine);
        store_u32(rdram, object + type_field, c.type);
        plant_units({{0, 0, -5}});
        store_u16(rdram, debris_tally, static_cast<uint16_t>(c.tally));
        // The draw is scaled to 0, 1 or 2, and the piece counts in the table belong to the
        // highest. That needs a high half of at least 43691, since 3 × 43691 = 131073 just passes
        // 2 × 65536. The seed is set right before the flight so that nothing else uses up the
        // draw.
        seed_random([](uint32_t r) {
            return (3 * (r >> 16)) >> 16 == 2;
        });
        EXPECT_EQ(fly(func_8004A0AC), 2u);
        std::vector<uint32_t> pieces = effects(piece_variant);
        ASSERT_EQ(pieces.size(), c.pieces);
        for (uint32_t piece : pieces) {
            EXPECT_EQ(load_u32(rdram, piece + 0x60), 0xC0DE0000u) << "the unit's team word";
            EXPECT_EQ(vec_at(piece + 0x24), (Vec{0, 0, -6}))
                << "at the contact: where the segment from the position back enters the box";
        }
        std::vector<uint32_t> detonations = effects(detonation_variant);
        ASSERT_EQ(detonations.size(), 1u);
        EXPECT_EQ(vec_at(detonations[0] + 0x24), (Vec{0, 0, -6}));
        EXPECT_EQ(events, std::vector<std::string>{"impact " + hex(object)});
    }
}

// A full turn is 65536 heading units, so 0x1000 is 22.5° and the unit stands at 10 sin 22.5° =
// 3.8268 in x and 10 cos 22.5° = 9.2388 toward −z. The bounce halves the speed, 10 × 0.5 = 5, and
// adds the planted half turn: 0x1000 + 0x8000 = 0x9000.
TEST_F(OrdnanceFlight, ABouncingTypeTurnsAwayFromAUnitSlowedAndFliesOn) {
    set_type(3, detonation_variant, impact_routine);
    store_u32(rdram, object + flags_field, updated | bounces);
    store_u16(rdram, object + heading, 0x1000);
    set_vec(object + position, {0, 0, 0});
    plant_units({{3.8268f, 0, -9.2388f}});  // on the heading 0x1000 (22.5°) 10 units out
    EXPECT_EQ(fly(func_8004A0AC), 0u);
    EXPECT_EQ(load_f32(rdram, object + speed), 5.0f);
    EXPECT_EQ(load_u16(rdram, object + heading), 0x9000u);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(effects(detonation_variant).empty());
}

// The record stands halfway along the step from z 0 to −10. Its own hit routine takes the place of
// the type's impact routine, while the detonation effect is still expected.
TEST_F(OrdnanceFlight, AUnitRecordHitFreesTheObjectWithoutItsImpactRoutine) {
    set_type(3, detonation_variant, impact_routine);
    plant_record({0, 0, -5});
    EXPECT_EQ(fly(func_8004A0AC), 2u);
    EXPECT_EQ(events, std::vector<std::string>{"record-hit " + hex(records) + " " + hex(object)});
    EXPECT_EQ(effects(detonation_variant).size(), 1u) << "the record hit spawns the detonation effect";
}

TEST_F(OrdnanceFlight, AWallBounceReflectsTheMovementAndSilencesTheGroundBounceOfTheSameStep) {
    struct Case {
        const char* name;
        bool wall;
        float ground;
        uint32_t sounds;
        float speed_after;
    };
    // In the middle case both surfaces are met in one step. Were the ground bounce to act as well,
    // there would be a second sound and the speed would be 5 × 0.75 = 3.75 instead of 5.
    const Case cases[] = {
        {"wall only", true, -1000.0f, 1, 5.0f},
        {"wall and ground", true, 0.0f, 1, 5.0f},  // the ground bounce neither sounds nor damps
        {"ground only", false, 0.0f, 1, 7.5f},     // shallow: 10 > 3 so × 0.75
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        set_type(3, detonation_variant, impact_routine);
        store_u32(rdram, object + flags_field, updated | bounces);
        plant_world(c.wall ? std::vector<float>{-5.0f} : std::vector<float>{});
        set_ground(c.ground);
        EXPECT_EQ(fly(func_8004A0AC), 0u);
        // The parentheses matter: they build a list of c.sounds copies of the bounce sound, where
        // braces would build a two-element list.
        EXPECT_EQ(sounds(), std::vector<uint32_t>(c.sounds, bounce_sound));
        EXPECT_EQ(load_f32(rdram, object + speed), c.speed_after);
        EXPECT_EQ(load_f32(rdram, object + fall_speed), 0.0f);
        // The exact position and direction are checked only for the wall alone, because the ground
        // bounce of the same step also alters the movement.
        if (c.wall && c.ground < -1.0f) {
            // Contact (0, 0, −5), pushed 0.25 along N = −S = (0, 0, −1); the movement (0, 0, −10)
            // reflected is (0, 0, 10): heading a half turn, pitch 0.
            EXPECT_EQ(vec_at(object + position)[2], -5.25f);
            EXPECT_EQ(load_u16(rdram, object + heading), 0x8000u);
            EXPECT_EQ(load_u16(rdram, object + pitch), 0u);
        }
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(OrdnanceFlight, AGroundBounceToASteepPitchIsDampedByItsOwnFactor) {
    struct Case {
        uint16_t pitch;
        float ground, speed_before, speed_after;
        bool steep;
    };
    // From y = 10 down along the pitch; set on the ground, the step's movement is reflected up.
    const Case cases[] = {
        {0xE000, 3.0f, 10.0f, 2.5f, true},   // 45° down to y 2.93: up at about 45°, at least 6372: × 0.25
        {0xE000, 9.4f, 1.0f, 0.25f, true},   // steep damping whatever the speed
        {0xF800, 9.0f, 10.0f, 7.5f, false},  // 11.25° down: a shallow bounce and fast: × 0.75
        {0xF800, 9.7f, 2.0f, 2.0f, false},   // shallow and slow: only the fall speed is reset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        reset();
        set_type(3, detonation_variant, impact_routine);
        store_u32(rdram, object + flags_field, updated | bounces);
        store_u16(rdram, object + pitch, c.pitch);
        store_f32(rdram, object + speed, c.speed_before);
        // A fall speed other than 0 makes the reset to 0 visible in the check below.
        store_f32(rdram, object + fall_speed, 3.0f);
        set_vec(object + position, {0, 10, 0});
        set_ground(c.ground);
        EXPECT_EQ(fly(func_8004A0AC), 0u);
        EXPECT_EQ(vec_at(object + position)[1], c.ground - 0.5f) << "on the ground, pushed along N = −S";
        EXPECT_EQ(load_f32(rdram, object + speed), c.speed_after);
        EXPECT_EQ(load_f32(rdram, object + fall_speed), 0.0f);
        uint16_t new_pitch = load_u16(rdram, object + pitch);
        // Upward pitches run from 0 to 0x4000, a quarter turn, while downward ones wrap to the top
        // of the 16-bit range, as the cases' 0xE000 does for 45° down.
        EXPECT_LT(new_pitch, 0x4000u) << "turned upward";
        EXPECT_EQ(new_pitch >= 6372, c.steep) << new_pitch;
    }
}

TEST_F(OrdnanceFlight, ALevelWithoutAStructureSetUpListHasNoStructuresToMeet) {
    // This is a null list, unlike the usual setup, where the list exists and its first word ends
    // it at once. The ground is raised so that the return value shows the step ran on past the
    // structure check.
    store_u32(rdram, structure_setup_list_word, 0);
    set_type(3, detonation_variant, impact_routine);
    set_ground(0.0f);
    EXPECT_EQ(fly(func_8004A0AC), 2u) << "the step went on to the ground, where it detonates";
    EXPECT_EQ(events, std::vector<std::string>{"impact " + hex(object)});
}

TEST_F(OrdnanceFlight, AnObjectThatDoesNotBounceDetonatesOnTheGround) {
    set_type(3, detonation_variant, impact_routine);
    set_ground(0.0f);
    EXPECT_EQ(fly(func_8004A0AC), 2u);
    EXPECT_EQ(events, std::vector<std::string>{"impact " + hex(object)});
    ASSERT_EQ(effects(detonation_variant).size(), 1u);
    // The effect appears at the end of the step, on the ground and without the push that a bounce
    // adds: y stays 0 rather than becoming −0.5.
    EXPECT_EQ(vec_at(effects(detonation_variant)[0] + 0x24), (Vec{0, 0, -10}));
}

TEST_F(OrdnanceFlight, TheSpinningMemberTurnsTheSpinAngleWithinItsWrap) {
    struct Case {
        float angle, rate, after;
    };
    // The angle gains rate × 2 clock units and is kept within 0 to 100: 98 + 4 = 102 wraps down to
    // 2, and 1 − 2 = −1 wraps up to 99.
    const Case cases[] = {{10.0f, 2.0f, 14.0f}, {98.0f, 2.0f, 2.0f}, {1.0f, -1.0f, 99.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        store_u32(rdram, object + flags_field, 0);
        store_f32(rdram, object + spin_angle, c.angle);
        store_f32(rdram, object + spin_rate, c.rate);
        fly(func_800497D0, 2);
        EXPECT_EQ(load_f32(rdram, object + spin_angle), c.after);
    }
}

// All four members share one scheme: they fly as usual, then measure the distance from the trail
// point at 0x3C. With a threshold of 15, the first step's 10 is too short and the second step's 20
// lays the streak and moves the trail point to the object.
TEST_F(OrdnanceFlight, TrailingMembersLayAStreakFromTheLaunchPointOnceFarFromTheTrailPoint) {
    struct Case {
        const char* name;
        recomp_func_t* routine;
        uint32_t threshold;
        uint32_t streak;
        bool second_piece;
    };
    const Case cases[] = {
        {"streak and second piece", func_80049874, 0x800995BC, 38, true},
        {"smoke and second piece", func_80049A88, 0x800995C4, 14, true},
        {"whistling", func_80049C9C, 0x800995CC, 16, false},
        {"plain", func_80049ED8, 0x800995D0, 17, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Each member reads its own threshold word, so the case names the one to plant. The two
        // speed factors are planted for every case, including those that throw no second piece.
        store_f32(rdram, c.threshold, 15.0f);
        store_f32(rdram, 0x800995C0, 0.5f);  // the second pieces' speed factors
        store_f32(rdram, 0x800995C8, 0.5f);
        EXPECT_EQ(fly(c.routine), 0u);
        EXPECT_TRUE(effects(c.streak).empty()) << "10 from the trail point: not yet";
        EXPECT_EQ(vec_at(object + 0x3C), (Vec{0, 0, 0}));
        EXPECT_EQ(fly(c.routine), 0u);
        std::vector<uint32_t> streaks = effects(c.streak);
        ASSERT_EQ(streaks.size(), 1u) << "20 from it";
        EXPECT_EQ(vec_at(streaks[0] + 0x24), (Vec{0, 0, 0})) << "from the launch point";
        EXPECT_EQ(vec_at(streaks[0] + 0x30), (Vec{0, 0, -20})) << "to the position";
        EXPECT_EQ(effects(13).size(), c.second_piece ? 1u : 0u);
        EXPECT_EQ(vec_at(object + 0x3C), (Vec{0, 0, -20})) << "the trail point moved on";
        EXPECT_TRUE(sounds().empty()) << "level flight does not whistle";
    }
}

TEST_F(OrdnanceFlight, TheWhistlingMemberWhistlesOnceWhenItStartsToFall) {
    store_f32(rdram, descriptor(3) + 0x1C, 1.0f);
    store_u32(rdram, object + flags_field, updated | gravity);
    store_u16(rdram, object + pitch, 0x0800);  // climbing: 10 sin(11.25°) ≈ 1.95 up, less the fall speed
    // A threshold this large keeps the streaks out of the flight, so only the whistle is tested.
    store_f32(rdram, 0x800995CC, 1.0e6f);
    EXPECT_EQ(fly(func_80049C9C), 0u);  // fall speed 1: still climbing
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(fly(func_80049C9C), 0u);  // fall speed 2: falling
    EXPECT_EQ(sounds(), std::vector<uint32_t>{57});
    EXPECT_EQ(fly(func_80049C9C), 0u);
    // The log is not cleared between updates, so a single 57 here means the third update added
    // none.
    EXPECT_EQ(sounds(), std::vector<uint32_t>{57}) << "once per object";
    EXPECT_EQ(load_u32(rdram, object + flags_field) & 0x1000, 0x1000u);
}

TEST_F(OrdnanceFlight, TheTimedChargeFollowsTheGroundAndDetonatesAfterAnAgeOf10000) {
    set_type(3, detonation_variant, impact_routine);
    set_vec(object + position, {1, 50, 2});
    set_ground(3.5f);
    // An age of 9990 plus 10 is exactly 10000, which does not detonate; one more unit makes 10001,
    // which does. The speed of 10 set by reset has no effect, as x and z stay at 1 and 2.
    store_u32(rdram, object + age, 9990);
    EXPECT_EQ(fly(func_8004A9F0, 10), 0u) << "10,000 itself";
    EXPECT_EQ(vec_at(object + position), (Vec{1, 3.5f, 2}));
    EXPECT_TRUE(events.empty());
    // The ground moves before the last update to show that the charge still settles on it in the
    // step that detonates it.
    set_ground(4.0f);
    EXPECT_EQ(fly(func_8004A9F0, 1), 2u);
    EXPECT_EQ(vec_at(object + position), (Vec{1, 4.0f, 2}));
    EXPECT_EQ(events, std::vector<std::string>{"impact " + hex(object)});
    EXPECT_EQ(effects(detonation_variant).size(), 1u);
}

class ProximityMine : public OrdnanceFlight {
protected:
    // The base reset has to run first, since it zeroes the type descriptors and would wipe the
    // detonation effect and impact routine given to type 3 here.
    void reset() override {
        OrdnanceFlight::reset();
        set_type(3, detonation_variant, impact_routine);
        store_f32(rdram, mine_player_range, 100.0f);
        store_f32(rdram, mine_reach, 2.0f);
        // This reach is compared with a squared distance, so 25 stands for 5 units: a record at
        // (3, 0, 3) gives 9 + 9 = 18 and is hit, one at (3, 0, 4) gives exactly 25 and is not.
        store_f32(rdram, mine_record_reach, 25.0f);
        set_vec(players + 0x30, {0, 0, 0});
    }
};

TEST_F(ProximityMine, AUnitTouchingItDetonatesItUnlessItsAnimationIs96) {
    struct Case {
        uint32_t animation, flags;
        bool detonates;
    };
    // Animation 95 shows that only the exact value 96 spares the unit, and the last case that a
    // unit without the hittable flag is passed over even with animation 0.
    const Case cases[] = {{0, hittable, true}, {96, hittable, false}, {95, hittable, true}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.animation);
        reset();
        plant_units({{0, 0, 2.5f}}, c.flags, c.animation);  // boxes overlap: 2.5 − 1 < 2
        // The contact test is called on its own first and then through the mine's update, so a
        // failure in only the second points at the update rather than at the contact test.
        EXPECT_EQ(call(func_8004C7DC, {object}), c.detonates ? 1u : 0u);
        EXPECT_EQ(fly(func_8004AB5C), c.detonates ? 2u : 0u);
        EXPECT_EQ(events, c.detonates ? std::vector<std::string>{"impact " + hex(object)} : std::vector<std::string>{});
    }
}

TEST_F(ProximityMine, WithOnePlayerAFarMineRestsAndWithTwoItTestsEveryFrame) {
    struct Case {
        uint32_t players;
        float player_distance;
        bool detonates;
    };
    // The unit touches the mine in all three cases, so only the player count and distance decide.
    // With one player, 150 lies beyond the planted range of 100 and 50 within it; with two, the
    // same 150 no longer matters.
    const Case cases[] = {{1, 150.0f, false}, {1, 50.0f, true}, {2, 150.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.players << " players at " << c.player_distance);
        reset();
        store_u32(rdram, player_count, c.players);
        set_vec(players + 0x30, {c.player_distance, 0, 0});
        plant_units({{0, 0, 2.5f}});
        EXPECT_EQ(fly(func_8004AB5C, 7), c.detonates ? 2u : 0u);
        EXPECT_EQ(load_u32(rdram, object + age), 7u) << "aged either way";
    }
}

TEST_F(ProximityMine, AUnitRecordInReachGetsItsHitRoutineAndTheMineIsFreedWithoutItsImpact) {
    struct Case {
        Vec record;
        bool in_reach;
    };
    const Case cases[] = {{{3, 0, 3}, true}, {{3, 0, 4}, false}};  // 18 < 25, 25 is not below 25
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_reach);
        reset();
        plant_record(c.record);
        EXPECT_EQ(fly(func_8004AB5C), c.in_reach ? 2u : 0u);
        EXPECT_EQ(events, c.in_reach ? std::vector<std::string>{"record-hit " + hex(records) + " " + hex(object)}
                                     : std::vector<std::string>{});
        EXPECT_EQ(effects(detonation_variant).size(), c.in_reach ? 1u : 0u);
    }
}

TEST_F(OrdnanceFlight, TheImpactSoundPlaysOneOfSixSoundsWith50000ChancesIn65536) {
    const uint16_t table[6] = {11, 12, 13, 14, 15, 16};
    // The entries are 16 bits wide and all different, so the sound heard gives away the index: 11
    // plus the index.
    for (uint32_t i = 0; i < 6; ++i) {
        store_u16(rdram, impact_sound_table + 2 * i, table[i]);
    }
    set_vec(object + position, {1, 2, 3});
    // Seeds of the game's random word: the chance is the first word's high half, the sound's
    // index (3 × (second >> 16)) >> 15 from the next word.
    struct Case {
        uint32_t seed;
        uint32_t chance;  // the first word's high half
        std::vector<uint32_t> sounds;
    };
    const Case cases[] = {
        {0x9AE10A16, 49999, {14}},  // the last chance that plays; index 3
        {0x9AE6129E, 50000, {}},    // the first that does not
        {52, 0, {11}},              // index 0
        {12, 0, {16}},              // index 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // These cases do not go through reset, so the log is cleared by hand to keep the previous
        // case's sound out of the check.
        log.clear();
        store_u32(rdram, random_state, c.seed);
        EXPECT_EQ(call(func_8007A408, {}) >> 16, c.chance);
        // The call above was only there to confirm the chance and has advanced the random word.
        // Storing the seed again makes the routine draw that same chance first and the index
        // second.
        store_u32(rdram, random_state, c.seed);
        // The routine is given the address of a position, not of an ordnance object.
        call(func_8004D844, {object + position});
        EXPECT_EQ(sounds(), c.sounds);
    }
}

}  // namespace

}  // namespace ordnance_flight_test
