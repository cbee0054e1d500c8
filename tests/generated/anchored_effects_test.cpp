// The level's anchor tables and what uses them: the table builder over a list of level records
// whose display lists place them with a G_MTX matrix, the level-anchored variants of the
// single-point effect creator (missing anchors, used-up anchors, counters, the level start's
// chain, a full pool), the world-element spawners (types, the type-12 sequence, the column with
// its light and rising sub-effects) and the model squash that accumulates on the level's matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "generated/routines.h"
#include "recomp/recomp.h"

namespace anchored_effects_test {

namespace {

using namespace effect_testing;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;

// The tables.
constexpr uint32_t anchor_22 = 0x8014E4D0, presence_22 = 0x8014E4F4;
// A presence word is -1 while the level lacks the anchor. The builder leaves it at 0 after one
// matching record and at 1 after two, so test it against -1 and not against zero.
constexpr uint32_t anchor_25 = 0x8014E500, presence_25 = 0x8014E524;
// Type 28 keeps two points: anchor_28, moved from the record's origin, which places variant 28,
// and anchor_28_point, the origin itself, which places variant 58.
constexpr uint32_t anchor_28 = 0x8014E538, presence_28 = 0x8014E55C, anchor_28_point = 0x8014E220;
// Entries of the three point tables are 40 bytes long, with the point at 0 and a tag word at 0x24;
// type 27 also fills a direction at 0x0C and an extent at 0x18. The last_ halfword is the index of
// the last filled entry, not a count: -1 means empty, 2 means three points.
constexpr uint32_t points_24 = 0x8014E560, last_24 = 0x8014E52A, spawned_24 = 0x8014E4F8;
constexpr uint32_t points_26 = 0x8014E180, last_26 = 0x8014E52E, spawned_26 = 0x8014E4FA;
constexpr uint32_t points_27 = 0x8014E248, last_27 = 0x8014E530, next_27 = 0x8014E4FC;
// These hold the address of the latest effect of variants 26 and 28. The table builder clears
// them, and a creation that fails on a full pool leaves 0.
constexpr uint32_t instance_26 = 0x800A3288, instance_28 = 0x800A3284;
constexpr uint32_t tally_a = 0x8014E528, tally_b = 0x8014E4C8, tally_c = 0x8014E52C;
constexpr uint32_t descriptor_word = 0x8009FD90 + 0x28;
// Creating variant 26 sets this bit of the descriptor word and spawning a type 22 element clears
// it, leaving the other bits of the word alone.
constexpr uint32_t hold_bit = 0x4000000;
// This word holds the base of the world elements. SetUp points it at the test's level records, so
// an element's index is its distance from that base divided by 44, the number the type 24 tags are
// matched against.
constexpr uint32_t world_elements = 0x8010149C;
constexpr uint32_t random_state = 0x8016B274;
constexpr uint32_t float_random_state = 0x800A8658, float_random_scale = 0x80098FE8;
constexpr uint32_t colour_table = 0x800A5338;

// Test data: level records, their display lists and fixed-point matrices, a scratch matrix.
constexpr uint32_t records = 0x80400000;
constexpr uint32_t lists = 0x80410000;
constexpr uint32_t fixed_matrices = 0x80420000;
constexpr uint32_t scratch_matrix = 0x80430000;
constexpr uint32_t colours = 0x80431000;

// Two values of a double that single precision rounds the other way: t + up lands on the float
// above t = 1, t − down on the float below.
constexpr double up = 0x1p-24 + 0x1p-50;
// 1 − down lies just past the midpoint 1 − 2^-25 and rounds to 1 − 2^-24. The 2^-50 part decides
// it: a constant cut to single precision first would leave an exact tie, which rounds to the even
// value 1.
constexpr double down = 0x1p-25 + 0x1p-50;

// A placement: rows 0..2 and the translation, all exact in the fixed-point format.
struct Placement {
    // Row 3 is the translation. The fourth column is not stored here; plant_record supplies it as
    // 0, 0, 0, 1.
    float rows[4][3];
};

// The axes differ in length and direction so that a mixed-up row shows in the result: row 0 has
// length 2, row 1 is the unit y axis and row 2 is (0.5, 0, 0.25), which the type 22 and type 27
// directions are copied from.
constexpr Placement at(float x, float y, float z) {
    return {{{2, 0, 0}, {0, 1, 0}, {0.5f, 0, 0.25f}, {x, y, z}}};
}

// Shared fixture: it plants the constants the routines read, builds level records with their
// display lists and matrices, and reads back the effects from the object pool. The tables
// themselves stay unplanted, so a test either runs the builder or writes the entries it needs.
class AnchoredEffects : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // Constants of the anchor tables.
        store_f64(rdram, 0x80097950, down);   // type 22 setback
        store_f32(rdram, 0x80097958, 3.0f);   // type 22 lift
        // Both factors multiply row 2 of the record's matrix. With row 2 = (0.5, 0, 0.25) the
        // direction's x is 0.5 × 4 = 2, and the point moves by 0.5 × 8 = 4 in x and 0.25 × 8 = 2
        // in z.
        store_f64(rdram, 0x80097960, 4.0);    // type 28 direction x
        store_f64(rdram, 0x80097968, 8.0);    // type 28 reach
        store_f32(rdram, 0x80097970, 5.0f);   // type 28 direction y
        store_f64(rdram, 0x80097978, up);     // type 28 lift
        store_f64(rdram, 0x80097980, 1.5);    // type 27 extent scale
        // These two are coordinates in the record's own space, (0, 2, 4), so the matrix turns and
        // scales them before the translation is added.
        store_f32(rdram, 0x80097988, 2.0f);   // type 27 point y
        store_f32(rdram, 0x8009798C, 4.0f);   // type 27 point z
        store_f32(rdram, 0x80097990, 6.0f);   // type 25 shift
        store_f32(rdram, 0x80097994, 7.0f);   // type 25 direction y
        store_f32(rdram, 0x80097998, 9.0f);   // type 26 drop
        store_f32(rdram, 0x8009799C, 11.0f);  // type 24 lift
        // Constants of the anchored variants.
        for (uint32_t k = 0; k < 5; ++k) {
            // The five values are 0.125, 0.25, 0.375, 0.5 and 0.625. The first three are the
            // param_a of variants 28, 58 and 36, the fourth is the reach of variant 35 and the
            // fifth its param_a.
            store_f32(rdram, 0x800977C4 + 4 * k, 0.125f * static_cast<float>(k + 1));
        }
        // Constants of the spawners: distinct holds, and the column's shape.
        for (uint32_t a = 0x800978A0; a < 0x800978C0; a += 4) {
            // Each constant equals its address's offset from 0x80097800, so an expected value
            // names the word it came from: 0x800978A4 holds 164, the hold expected for type 9. The
            // 216 and 220 planted below follow the same scheme.
            store_f32(rdram, a, static_cast<float>(a - 0x80097800));
        }
        store_f64(rdram, 0x800978C0, 0.5);
        store_f32(rdram, 0x800978C8, 1.0f);
        store_f64(rdram, 0x800978D0, 0.5);
        store_f32(rdram, 0x800978D8, 216.0f);
        store_f32(rdram, 0x800978DC, 220.0f);
        store_f64(rdram, 0x800978E0, 0.5);    // spread per width
        store_f32(rdram, 0x800978E8, 50.0f);  // shorter columns use variant 49
        store_f32(rdram, 0x800978EC, 0.5f);   // light lift per height
        store_f64(rdram, 0x800978F0, 1.0);    // top per height
        store_f32(rdram, 0x800978F8, 2.0f);
        store_f64(rdram, 0x80097900, 0.25);
        store_f32(rdram, 0x80097908, 4.0f);  // random climb
        store_f32(rdram, 0x8009790C, 6.0f);  // fixed climb
        store_f64(rdram, 0x80097910, 1.0);
        store_f64(rdram, 0x80097920, 5.0);  // squash K1
        store_f64(rdram, 0x80097928, 1.0);  // squash K2
        // Fixed seeds make the random parts repeat from run to run, and let a test see whether a
        // routine drew a number by comparing the state afterwards.
        store_u32(rdram, random_state, 12345678);
        store_u32(rdram, float_random_state, 777);
        store_f32(rdram, float_random_scale, 0x1p-30f);
        // The table holds pointers, not colours, so every entry needs a colour word of its own to
        // point at.
        for (uint32_t entry = 0; entry < 16; ++entry) {
            store_u32(rdram, colour_table + 4 * entry, colours + 4 * entry);
            store_u32(rdram, colours + 4 * entry, 0x01020300 + entry);
        }
        store_u32(rdram, world_elements, records);
    }

    // Record `index` of the list: its type and placement; the record after it ends the list.
    uint32_t plant_record(uint32_t index, uint32_t type, const Placement& p) {
        // Records are 44 bytes apart, display lists 0x20 and fixed-point matrices 0x40, so
        // different indices never share storage. Only the scratch matrix is reused, which is fine
        // because it is converted before the next record is planted.
        uint32_t record = records + 44 * index;
        uint32_t list = lists + 0x20 * index;
        uint32_t fixed = fixed_matrices + 0x40 * index;
        for (uint32_t row = 0; row < 4; ++row) {
            for (uint32_t column = 0; column < 4; ++column) {
                float value = column < 3 ? p.rows[row][column] : (row == 3 ? 1.0f : 0.0f);
                store_f32(rdram, scratch_matrix + 16 * row + 4 * column, value);
            }
        }
        // Converts the float matrix into the fixed-point form that display lists refer to;
        // func_80085FC8, used by the squash tests, goes the other way. Values the format cannot
        // hold exactly would come back changed, hence the exact placements.
        call(func_80085F30, {scratch_matrix, fixed});
        store_u32(rdram, list, 0xE7000000);  // a command the matrix finder passes over
        // The matrix command: its second word is the address of the fixed-point matrix. The 0xDF
        // command after it ends the list.
        store_u32(rdram, list + 8, 0xDA380003);
        store_u32(rdram, list + 12, fixed);
        store_u32(rdram, list + 16, 0xDF000000);
        store_u32(rdram, record + 0x04, list);
        // The type sits in the top six bits, so 63 is the largest one. The low bits are set to
        // something other than zero so that a reader which failed to shift them out would see a
        // wrong type.
        store_u32(rdram, record + 0x24, (type << 26) | 0x123);
        // A zero display list word ends the walk. Planting record i therefore cuts the list after
        // i, and a list has to be planted in rising order; planting record 0 after record 1 would
        // drop record 1.
        store_u32(rdram, record + 44 + 0x04, 0);
        return record;
    }

    // Record i is placed at x = 10 × (i + 1), so the x of a table entry tells which record filled
    // it. An empty vector plants nothing, not even the end mark, which is then up to the caller.
    void plant_records(const std::vector<uint32_t>& types) {
        for (uint32_t i = 0; i < types.size(); ++i) {
            plant_record(i, types[i], at(10.0f * static_cast<float>(i + 1), 1.0f, -2.0f));
        }
    }

    void build_tables() {
        call(func_8002265C, {records});
    }

    // The effect objects created so far, in the order of creation.
    std::vector<uint32_t> effects() const {
        // Walks the pool's list by the 16-bit index at the start of each 148-byte object until -1.
        // The word at 8 is the object's kind, 5 for effects; lights and other objects on the same
        // list are skipped.
        std::vector<uint32_t> found;
        for (int16_t index = load_s16(rdram, address::new_list_a); index != -1;
             index = load_s16(rdram, pool + 148 * static_cast<uint32_t>(index))) {
            uint32_t record = pool + 148 * static_cast<uint32_t>(index);
            if (load_u32(rdram, record + 8) == 5) {
                found.push_back(record);
            }
        }
        // The order of the list is not relied on: the word at 4 grows with each creation, so
        // sorting by it puts the oldest effect first. Tests count on this when they take
        // effects()[0] or effects().back().
        std::sort(found.begin(), found.end(), [this](uint32_t a, uint32_t b) {
            return load_u32(rdram, a + 4) < load_u32(rdram, b + 4);
        });
        return found;
    }

    std::vector<uint32_t> variants() const {
        std::vector<uint32_t> result;
        for (uint32_t object : effects()) {
            result.push_back(recomp::load_u8(rdram, object + field::variant));
        }
        return result;
    }

    // The first halfword is the yaw and the second the pitch, in units where 0x4000 is a quarter
    // turn; a pitch of 0x4000 points straight up.
    std::vector<uint32_t> angles(uint32_t object) const {
        return {load_u16(rdram, object + field::angles), load_u16(rdram, object + field::angles + 2)};
    }

    // Creates objects until the pool answers 0, so the next creation of any kind fails. The
    // objects are not kept track of; func_80047ABC is what empties the pool again.
    void fill_pool() {
        while (call(func_80046CF0, {0, 26}) != 0) {
        }
    }
};

// Lets a braced list stand as an argument of EXPECT_EQ, which can neither deduce a type from bare
// braces nor keep their commas out of the macro's argument list.
std::vector<float> floats(std::initializer_list<float> values) {
    return values;
}

// ---- the table builder ----

TEST_F(AnchoredEffects, AListWithoutAnchorsLeavesOnlyTheReset) {
    struct Case {
        const char* name;
        std::vector<uint32_t> types;
    };
    for (const Case& c : {Case{"scenery, 23 and 40", {0, 5, 23, 40, 21, 29}}, Case{"empty list", {}}}) {
        // Everything the builder resets is first filled with 0x77, so a word it failed to touch
        // would not pass for a reset one.
        for (uint32_t word : {presence_22, presence_25, presence_28, instance_26, instance_28}) {
            store_u32(rdram, word, 0x77);
        }
        for (uint32_t half : {last_24, last_26, last_27, spawned_24, spawned_26, next_27}) {
            store_u16(rdram, half, 0x77);
        }
        // Needed by the empty case: plant_records writes nothing for it, and the first case's
        // records would still be in place.
        store_u32(rdram, records + 0x04, 0);
        plant_records(c.types);
        build_tables();
        for (uint32_t word : {presence_22, presence_25, presence_28}) {
            EXPECT_EQ(load_u32(rdram, word), 0xFFFFFFFFu) << c.name;
        }
        for (uint32_t half : {last_24, last_26, last_27}) {
            EXPECT_EQ(load_s16(rdram, half), -1) << c.name;
        }
        for (uint32_t half : {spawned_24, spawned_26, next_27}) {
            EXPECT_EQ(load_u16(rdram, half), 0u) << c.name;
        }
        EXPECT_EQ(load_u32(rdram, instance_26), 0u) << c.name;
        EXPECT_EQ(load_u32(rdram, instance_28), 0u) << c.name;
    }
}

TEST_F(AnchoredEffects, TablesFillUpToTheirCapacityAndIgnoreFurtherRecords) {
    struct Case {
        uint32_t type;
        uint32_t table, last;
        int16_t capacity;
        uint32_t next_table;  // the first word past the table's room
    };
    for (const Case& c : {Case{24, points_24, last_24, 6, 0x8014E650}, Case{26, points_26, last_26, 4, 0x8014E220},
                          Case{27, points_27, last_27, 16, 0x8014E4C8}}) {
        // The word just past the table is a guard, and one record more than the capacity is
        // planted. For type 26 the guard is the first word of anchor_28_point and for type 27 it
        // is tally_b, so an overrun would damage other live data.
        store_u32(rdram, c.next_table, 0xA5A5A5A5);
        plant_records(std::vector<uint32_t>(static_cast<size_t>(c.capacity) + 1, c.type));
        build_tables();
        EXPECT_EQ(load_s16(rdram, c.last), c.capacity - 1) << c.type;
        EXPECT_EQ(load_u32(rdram, c.next_table), 0xA5A5A5A5u) << c.type;
        // The last entry must come from the last record that fits: for type 24 that is the sixth,
        // at x = 60, and not the seventh at 70. Type 27 adds the placed local point, 0.5 × 4 = 2,
        // which gives 162 for its sixteenth entry.
        uint32_t last_entry = c.table + 40 * static_cast<uint32_t>(c.capacity - 1);
        EXPECT_FLOAT_EQ(load_f32(rdram, last_entry),
                        c.type == 27 ? 10.0f * c.capacity + 0.5f * 4.0f : 10.0f * static_cast<float>(c.capacity))
            << c.type;
    }
}

TEST_F(AnchoredEffects, EachAnchorTypeTakesItsPointAndAxesFromTheFirstMatrix) {
    plant_record(0, 24, at(1.0f, 2.0f, 3.0f));
    // Records of types that fill no table stand between the two of type 24, so the tag is seen to
    // be the index in the level's list and not the index in the table: entry 1 is tagged 4.
    plant_record(1, 0, at(0, 0, 0));
    plant_record(2, 23, at(0, 0, 0));
    plant_record(3, 40, at(0, 0, 0));
    plant_record(4, 24, at(4.0f, 5.0f, 6.0f));  // the fifth record: tagged 4
    plant_record(5, 26, at(7.0f, 8.0f, 9.0f));
    plant_record(6, 25, at(1.0f, 2.0f, 3.0f));
    plant_record(7, 27, at(1.0f, 2.0f, 3.0f));
    plant_record(8, 22, at(0.5f, 0.5f, 0.5f));
    plant_record(9, 22, at(1.0f, 2.0f, 1.0f));  // the second type 22 wins
    plant_record(10, 28, at(1.0f, 1.0f, 3.0f));
    build_tables();

    EXPECT_EQ(load_s16(rdram, last_24), 1);
    // Type 24 takes the translation and adds the lift to y alone: 2 + 11 = 13.
    EXPECT_EQ(vector_at(points_24), floats({1.0f, 13.0f, 3.0f}));
    EXPECT_EQ(load_u32(rdram, points_24 + 0x24), 0u);
    EXPECT_EQ(vector_at(points_24 + 40), floats({4.0f, 16.0f, 6.0f}));
    EXPECT_EQ(load_u32(rdram, points_24 + 40 + 0x24), 4u);

    EXPECT_EQ(load_s16(rdram, last_26), 0);
    // Type 26 subtracts its drop from y, 8 − 9 = -1, and its tag stays -1 because these points
    // belong to no element.
    EXPECT_EQ(vector_at(points_26), floats({7.0f, -1.0f, 9.0f}));
    EXPECT_EQ(load_u32(rdram, points_26 + 0x24), 0xFFFFFFFFu);

    EXPECT_EQ(load_u32(rdram, presence_25), 0u);
    // The shift goes to x only, 1 + 6 = 7, and the direction is the constant (0, 7, 0) whatever
    // the matrix holds.
    EXPECT_EQ(vector_at(anchor_25), floats({7.0f, 2.0f, 3.0f}));
    EXPECT_EQ(vector_at(anchor_25 + 0x0C), floats({0.0f, 7.0f, 0.0f}));

    // (0, 2, 4) placed: x = 4 × 0.5 + 1, y = 2 × 1 + 2, z = 4 × 0.25 + 3; the scale |row 0| = 2 × 1.5.
    EXPECT_EQ(load_s16(rdram, last_27), 0);
    EXPECT_EQ(vector_at(points_27), floats({3.0f, 4.0f, 4.0f}));
    EXPECT_EQ(vector_at(points_27 + 0x0C), floats({0.5f, 0.0f, 0.25f}));
    EXPECT_EQ(vector_at(points_27 + 0x18), floats({3.0f, 3.0f, 3.0f}));
    EXPECT_EQ(load_u32(rdram, points_27 + 0x24), 5656u);

    EXPECT_EQ(load_u32(rdram, presence_22), 1u);
    // Only the lift shows, 2 + 3 = 5 in y. The setback of 0.5 × down in x is less than half a
    // float step below 1 and rounds away; the next test gives it an axis long enough to count.
    EXPECT_EQ(vector_at(anchor_22), floats({1.0f, 5.0f, 1.0f}));
    EXPECT_EQ(vector_at(anchor_22 + 0x0C), floats({0.5f, 0.0f, 0.25f}));

    EXPECT_EQ(load_u32(rdram, presence_28), 0u);
    EXPECT_EQ(vector_at(anchor_28_point), floats({1.0f, 1.0f, 3.0f}));
    // x = 1 + 0.5 × 8 and z = 3 + 0.25 × 8 are both 5. In y the lift `up` carries 1 just past the
    // midpoint to the next float, so the result is 1 + 2^-23; in single precision it would have
    // stayed 1.
    EXPECT_EQ(vector_at(anchor_28), floats({5.0f, 1.0f + 0x1p-23f, 5.0f}));
    EXPECT_EQ(vector_at(anchor_28 + 0x0C), floats({2.0f, 5.0f, 0.0f}));
}

TEST_F(AnchoredEffects, TheDoubleConstantsAreAppliedInDoublePrecision) {
    // With a setback of `down` along a unit axis, the type 22 point lands on the float below 1.
    plant_record(0, 22, {{{1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 0, 1}}});
    build_tables();
    // Row 2 is (1, 0, 1) and is used without normalising, so x and z both move back by the full
    // `down`. Scaled to unit length, the step would be about 0.7 × down, and both would round to
    // 1.
    EXPECT_EQ(load_f32(rdram, anchor_22), 1.0f - 0x1p-24f);
    EXPECT_EQ(load_f32(rdram, anchor_22 + 8), 1.0f - 0x1p-24f);
}

TEST_F(AnchoredEffects, AFirstRecordWithoutDisplayListEndsTheWalkAtOnce) {
    plant_record(1, 24, at(1.0f, 2.0f, 3.0f));
    // This has to follow the planting of record 1. That record is valid and would fill the table
    // if the walk skipped the empty one instead of stopping there.
    store_u32(rdram, records + 0x04, 0);
    store_u32(rdram, points_24, 0x5A5A5A5A);
    build_tables();
    EXPECT_EQ(load_s16(rdram, last_24), -1);
    EXPECT_EQ(load_u32(rdram, points_24), 0x5A5A5A5Au);
}

// ---- the anchored variants ----

// Anchors planted directly: each single anchor present, four type-26 points, three type-24
// points tagged with world elements 7, 3 and 3, three type-27 points.
class AnchoredVariants : public AnchoredEffects {
protected:
    void SetUp() override {
        AnchoredEffects::SetUp();
        // Zero means present, the value the builder leaves after a single record.
        for (uint32_t presence : {presence_22, presence_25, presence_28}) {
            store_u32(rdram, presence, 0);
        }
        store_vector(anchor_22, {1, 2, 3});
        // A length other than 1 shows that only the direction matters to the angles made from it.
        store_vector(anchor_22 + 0x0C, {0, 5, 0});  // straight up
        store_vector(anchor_25, {4, 5, 6});
        store_vector(anchor_28, {7, 8, 9});
        store_vector(anchor_28_point, {-7, -8, -9});
        // An index, so 3 stands for four points, at x = 0, 100, 200 and 300.
        store_u16(rdram, last_26, 3);
        for (uint32_t k = 0; k < 4; ++k) {
            store_vector(points_26 + 40 * k, {100.0f * static_cast<float>(k), 0, 0});
        }
        store_u16(rdram, last_24, 2);
        const uint32_t tags[] = {7, 3, 3};
        for (uint32_t k = 0; k < 3; ++k) {
            store_vector(points_24 + 40 * k, {0, 10.0f * static_cast<float>(k), 0});
            store_u32(rdram, points_24 + 40 * k + 0x24, tags[k]);
        }
        store_u16(rdram, last_27, 2);
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t entry = points_27 + 40 * k;
            store_vector(entry, {0, 0, static_cast<float>(k)});
            store_vector(entry + 0x0C, {0, 5, 0});
            // The third component, 99, must not reach the effect: variant 57 takes x and y of the
            // extent from here and extent_single for z.
            store_vector(entry + 0x18, {1.0f + static_cast<float>(k), 2.0f + static_cast<float>(k), 99.0f});
        }
    }

    // Reads exactly three components, so `v` must hold at least three.
    void store_vector(uint32_t address, std::vector<float> v) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, address + 4 * axis, v[axis]);
        }
    }

    // Variant 35 looks for an anchor near the requested position, so the request's x is what
    // selects the point; y and z are 0 like those of the planted points.
    uint32_t create_near(float x, uint32_t variant) {
        store_vector(position, {x, 0, 0});
        return create(variant);
    }

    // Variant 34 takes the element's record address where other variants take their angles. Of the
    // three numbers the effect keeps 5 as param_a, while the hold of 7 is replaced by 0.
    uint32_t create_for_element(uint32_t element_index) {
        return create(34, records + 44 * element_index, 5.0f, 6.0f, 7.0f);
    }
};

TEST_F(AnchoredVariants, EachVariantTakesItsPlaceFromItsAnchor) {
    struct Case {
        uint32_t variant;
        std::vector<float> position;
        std::vector<uint32_t> angles;
        float param_a;
        float hold;
    };
    const Case cases[] = {
        {26, {1, 2, 3}, {0, 2730}, 1.5f, 2.5f},  // the direction's yaw, a fixed pitch
        {28, {7, 8, 9}, {0, 0xC000}, 0.125f, 2.5f},
        {58, {-7, -8, -9}, {0, 0}, 0.25f, 2.5f},
        {36, {4, 5, 6}, {0, 0x4000}, 0.375f, 0.0f},
    };
    for (const Case& c : cases) {
        // The request's own param_a, param_b and hold are 1.5, 3.5 and 2.5, so the table shows
        // which of them an anchor overrides: variant 26 keeps all three, 28 and 58 replace
        // param_a, and 36 also clears the hold.
        uint32_t object = create(c.variant, angle_pair, 1.5f, 3.5f, 2.5f);
        ASSERT_NE(object, 0u) << c.variant;
        EXPECT_EQ(vector_at(object + field::position), c.position) << c.variant;
        EXPECT_EQ(angles(object), c.angles) << c.variant;
        EXPECT_EQ(real(object, field::param_a), c.param_a) << c.variant;
        EXPECT_EQ(real(object, field::param_b), 3.5f) << c.variant;
        EXPECT_EQ(real(object, field::hold), c.hold) << c.variant;
    }
    EXPECT_EQ(load_u32(rdram, descriptor_word) & hold_bit, hold_bit);
    // The cases run in table order, so the first effect is variant 26 and the second variant 28.
    EXPECT_EQ(load_u32(rdram, instance_26), effects()[0]);
    EXPECT_EQ(load_u32(rdram, instance_28), effects()[1]);
}

TEST_F(AnchoredVariants, AMissingAnchorDeclinesAndChangesNothing) {
    for (uint32_t presence : {presence_22, presence_25, presence_28}) {
        store_u32(rdram, presence, 0xFFFFFFFF);
    }
    // Read as signed halfwords these are -1, the mark of an empty table.
    store_u16(rdram, last_26, 0xFFFF);
    store_u16(rdram, last_24, 0xFFFF);
    store_u16(rdram, last_27, 0xFFFF);
    for (uint32_t variant : {26u, 28u, 58u, 36u, 35u, 57u, 56u, 25u}) {
        EXPECT_EQ(create(variant), 0u) << variant;
    }
    EXPECT_EQ(create_for_element(3), 0u);
    EXPECT_TRUE(effects().empty());
    // A declined request must leave no trace, as the hold bit and the counters would otherwise
    // tell later code of effects that do not exist.
    EXPECT_EQ(load_u32(rdram, descriptor_word), 0u);
    EXPECT_EQ(load_u16(rdram, spawned_24), 0u);
    EXPECT_EQ(load_u16(rdram, spawned_26), 0u);
    EXPECT_EQ(load_u16(rdram, next_27), 0u);
}

TEST_F(AnchoredVariants, Variant26TwiceKeepsTheLaterObjectAndVariant36ServesOnce) {
    create(26);
    uint32_t later = create(26);
    EXPECT_EQ(load_u32(rdram, instance_26), later);
    EXPECT_NE(create(36), 0u);
    // Using the anchor marks it missing again, which is how the second request for variant 36
    // comes to be declined.
    EXPECT_EQ(load_u32(rdram, presence_25), 0xFFFFFFFFu);
    EXPECT_EQ(create(36), 0u);
    EXPECT_EQ(variants(), (std::vector<uint32_t>{26, 26, 36}));
}

TEST_F(AnchoredVariants, Variant35ServesTheFirstPointStrictlyNearerThanItsReach) {
    // The reach is set to the distance estimate from x = 150 to the point at 100 (and at 200).
    store_vector(position, {150, 0, 0});
    call(func_8004233C, {std::bit_cast<uint32_t>(150.0f), 0, 0, std::bit_cast<uint32_t>(100.0f), 0, 0});
    float distance = f0();
    store_f32(rdram, 0x800977D0, distance);
    // With the reach equal to the distance the request is declined: the comparison is strict.
    // Raising the reach by one float step, below, is enough to let it through.
    EXPECT_EQ(create_near(150, 35), 0u);
    EXPECT_EQ(load_u16(rdram, spawned_26), 0u);

    store_f32(rdram, 0x800977D0, std::nextafter(distance, 1e9f));
    uint32_t object = create_near(150, 35);
    ASSERT_NE(object, 0u);
    // The points at 100 and 200 are equally far from 150, and the earlier entry wins.
    EXPECT_EQ(vector_at(object + field::position), floats({100, 0, 0}));
    EXPECT_EQ(angles(object), (std::vector<uint32_t>{0, 0x4000}));
    EXPECT_EQ(real(object, field::param_a), 0.625f);
    EXPECT_EQ(load_u16(rdram, spawned_26), 1u);
}

TEST_F(AnchoredVariants, Variant34ServesTheElementsPointUpToTheTablesSize) {
    EXPECT_EQ(create_for_element(5), 0u);  // an element in no entry
    EXPECT_EQ(load_u16(rdram, spawned_24), 0u);

    uint32_t object = create_for_element(3);
    ASSERT_NE(object, 0u);
    EXPECT_EQ(vector_at(object + field::position), floats({0, 10, 0}));  // the first entry tagged 3
    EXPECT_EQ(angles(object), (std::vector<uint32_t>{0, 0x4000}));
    EXPECT_EQ(real(object, field::param_a), 5.0f);
    EXPECT_EQ(real(object, field::hold), 0.0f);
    EXPECT_EQ(load_u16(rdram, spawned_24), 1u);

    EXPECT_NE(create_for_element(7), 0u);
    EXPECT_NE(create_for_element(3), 0u);
    EXPECT_EQ(load_u16(rdram, spawned_24), 3u);
    // The counter has reached last_24 + 1 = 3, so the request is declined even though element 3 is
    // in the table, and the counter stays where it is.
    EXPECT_EQ(create_for_element(3), 0u);  // three points, three effects
    EXPECT_EQ(load_u16(rdram, spawned_24), 3u);
}

TEST_F(AnchoredVariants, TheLevelStartCreatesOneVariant57PerPointThenVariant56OnceALevel) {
    // One call runs the whole chain: a variant 57 for each type 27 point in table order, then a
    // single variant 56. No request position is given; the points supply the places.
    call(func_80021DC4);
    EXPECT_EQ(variants(), (std::vector<uint32_t>{57, 57, 57, 56}));
    std::vector<uint32_t> objects = effects();
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t object = objects[k];
        EXPECT_EQ(vector_at(object + field::position), floats({0, 0, static_cast<float>(k)})) << k;
        EXPECT_EQ(vector_at(object + field::extent),
                  floats({1.0f + static_cast<float>(k), 2.0f + static_cast<float>(k), extent_single}))
            << k;
        EXPECT_EQ(angles(object)[1], 0x4000u) << k;  // straight up
        EXPECT_EQ(real(object, field::param_a), 0.0f) << k;
    }
    EXPECT_EQ(vector_at(objects[3] + field::position), floats({0, 0, 0}));
    EXPECT_EQ(real(objects[3], field::param_a), 0.6f);
    // The chain ends by marking the table empty, so the second call below finds no points and adds
    // neither a 57 nor the closing 56. next_27 keeps the number of points served.
    EXPECT_EQ(load_s16(rdram, last_27), -1);
    EXPECT_EQ(load_u16(rdram, next_27), 3u);

    call(func_80021DC4);
    EXPECT_EQ(effects().size(), 4u);
}

TEST_F(AnchoredVariants, AFullPoolStillDoesTheBookkeeping) {
    fill_pool();
    // Exactly on the second type 26 point, so that variant 35 finds an anchor within reach and
    // fails only for want of a free object.
    store_vector(position, {100, 0, 0});
    EXPECT_EQ(create(26), 0u);
    EXPECT_EQ(load_u32(rdram, descriptor_word) & hold_bit, hold_bit);
    EXPECT_EQ(load_u32(rdram, instance_26), 0u);
    // The anchor is used up even though no effect came of it, and the counters below advance in
    // the same way: a request on a full pool is lost, not postponed.
    EXPECT_EQ(create(36), 0u);
    EXPECT_EQ(load_u32(rdram, presence_25), 0xFFFFFFFFu);
    EXPECT_EQ(create(35), 0u);
    EXPECT_EQ(load_u16(rdram, spawned_26), 1u);
    EXPECT_EQ(create_for_element(7), 0u);
    EXPECT_EQ(load_u16(rdram, spawned_24), 1u);
    call(func_80021DC4);
    // The chain walks through all three points without getting a single object, and still empties
    // the table.
    EXPECT_EQ(load_u16(rdram, next_27), 3u);
    EXPECT_EQ(load_s16(rdram, last_27), -1);
}

TEST_F(AnchoredEffects, ClearingTheTalliesZeroesAllThree) {
    for (uint32_t tally : {tally_a, tally_b, tally_c}) {
        store_u16(rdram, tally, 0xFFF3);
    }
    call(func_80021E28);
    for (uint32_t tally : {tally_a, tally_b, tally_c}) {
        EXPECT_EQ(load_u16(rdram, tally), 0u);
    }
}

// ---- the world-element spawners ----

// World elements are the level records; element 3 is the one spawned, with a box 4 wide and
// `height` tall, at (10, 20, 30).
class Spawners : public AnchoredEffects {
protected:
    void SetUp() override {
        AnchoredEffects::SetUp();
        // The column creates a light besides its effects, so the light table and its generation
        // must be in place before a column is spawned.
        store_u32(rdram, 0x801640B0, 0x80440000);  // the dynamic lights' table, for the column's light
        store_u16(rdram, 0x801640B6, 1);           // their next generation
    }

    // Plants the element as record 3, which makes its index 3 for the type 24 tags. The box runs
    // from -1 to 3 in x and from 5 to 5 + height in y; as its bottom is not at 0, a height read
    // from the top alone would come out wrong.
    uint32_t element(uint32_t type, float height = 100.0f) {
        uint32_t record = plant_record(3, type, at(10.0f, 20.0f, 30.0f));
        store_f32(rdram, record + 0x08, -1.0f);
        store_f32(rdram, record + 0x0C, 5.0f);
        store_f32(rdram, record + 0x14, 3.0f);
        store_f32(rdram, record + 0x18, 5.0f + height);
        return record;
    }

    void spawn(uint32_t record) {
        call(func_80021E44, {record});
    }

    // Counts the objects of kind 18 on the list that effects() walks.
    uint32_t lights() const {
        uint32_t count = 0;
        for (int16_t index = load_s16(rdram, address::new_list_a); index != -1;
             index = load_s16(rdram, pool + 148 * static_cast<uint32_t>(index))) {
            count += load_u32(rdram, pool + 148 * static_cast<uint32_t>(index) + 8) == 18 ? 1 : 0;
        }
        return count;
    }
};

TEST_F(Spawners, SingleEffectTypesCreateTheirVariantAtTheElement) {
    struct Case {
        uint32_t type;
        uint32_t variant;
        float param_a;
        float hold;
    };
    const Case cases[] = {
        {9, 22, 0.1f, 164.0f},   {10, 37, 0.07f, 168.0f}, {11, 54, 0.07f, 172.0f}, {16, 31, 0.18f, 160.0f},
        {17, 45, 0.09f, 220.0f}, {20, 45, 0.09f, 220.0f}, {21, 45, 0.09f, 220.0f}, {29, 45, 0.09f, 220.0f},
        {19, 44, 0.09f, 216.0f}, {28, 58, 0.25f, 0.0f},  // variant 58 takes its anchor's param_a
    };
    // Type 28 makes variant 58, which is declined while its anchor is missing. The anchor's point
    // is left unplanted, so its position is not compared.
    store_u32(rdram, presence_28, 0);
    for (const Case& c : cases) {
        spawn(element(c.type));
        std::vector<uint32_t> objects = effects();
        ASSERT_FALSE(objects.empty()) << c.type;
        // The effects of earlier cases stay in the pool; the newest is the one just spawned. The
        // count after the loop confirms that no type made more than one.
        uint32_t object = objects.back();
        EXPECT_EQ(recomp::load_u8(rdram, object + field::variant), c.variant) << c.type;
        if (c.variant != 58) {  // variant 58 is placed by its anchor
            EXPECT_EQ(vector_at(object + field::position), floats({10, 20, 30})) << c.type;
            EXPECT_EQ(real(object, field::hold), c.hold) << c.type;
        }
        EXPECT_EQ(real(object, field::param_a), c.param_a) << c.type;
        EXPECT_EQ(angles(object), (std::vector<uint32_t>{0, 0})) << c.type;
    }
    EXPECT_EQ(effects().size(), std::size(cases));
}

TEST_F(Spawners, TypesWithoutEffectAndType0CreateNothing) {
    store_u32(rdram, random_state, 99);
    for (uint32_t type : {0u, 1u, 13u, 14u, 15u, 23u, 25u, 26u, 27u, 30u, 63u}) {
        spawn(element(type));
        EXPECT_TRUE(effects().empty()) << type;
    }
    // Type 0 reads no matrix: a display list word of 0 is never followed.
    uint32_t record = element(0);
    // The spawner gets the record directly and does not walk the list, so the zero here is no end
    // mark, only an address that must not be used.
    store_u32(rdram, record + 0x04, 0);
    spawn(record);
    EXPECT_TRUE(effects().empty());
    // The unchanged state shows that none of these types drew a random number.
    EXPECT_EQ(load_u32(rdram, random_state), 99u);
}

TEST_F(Spawners, Type12StartsVariants42Then48OnceALevelAndVariant43EveryTime) {
    uint32_t record = element(12);
    std::vector<std::vector<uint32_t>> seen;
    for (int round = 0; round < 3; ++round) {
        // Only the effects added in this round are compared, by cutting off those that were there
        // before the spawn.
        size_t before = effects().size();
        spawn(record);
        std::vector<uint32_t> all = variants();
        seen.emplace_back(all.begin() + static_cast<long>(before), all.end());
    }
    EXPECT_EQ(seen, (std::vector<std::vector<uint32_t>>{{42, 43}, {48, 43}, {43}}));
    // tally_b counts the steps of the sequence and stops at 2, from where on only variant 43 is
    // made.
    EXPECT_EQ(load_u16(rdram, tally_b), 2u);
    uint32_t always = effects().back();
    EXPECT_EQ(angles(always), (std::vector<uint32_t>{0, 0x4000}));
    EXPECT_GE(real(always, field::param_a), 0.5f);  // a random part below 1 plus 0.5
    EXPECT_LT(real(always, field::param_a), 1.5f);
}

TEST_F(Spawners, Type18LiftsItsSecondEffect) {
    spawn(element(18));
    std::vector<uint32_t> objects = effects();
    ASSERT_EQ(variants(), (std::vector<uint32_t>{39, 11}));
    EXPECT_EQ(real(objects[0], field::hold), 176.0f);
    // The lift of 180 is the constant planted at 0x800978B4, added to the element's y of 20.
    EXPECT_EQ(vector_at(objects[1] + field::position), floats({10, 20.0f + 180.0f, 30}));
    EXPECT_EQ(angles(objects[1]), (std::vector<uint32_t>{0, 0x4000}));
}

TEST_F(Spawners, Type22ReleasesTheHeldShapesAndType24ServesTheElementsAnchorPoint) {
    store_u32(rdram, descriptor_word, hold_bit | 0x81);
    spawn(element(22));
    // Only the hold bit goes; 0x81 stands for other bits that have to survive.
    EXPECT_EQ(load_u32(rdram, descriptor_word), 0x81u);
    EXPECT_TRUE(effects().empty());

    // One entry, at index 0, tagged with the index at which element() plants its record.
    store_u16(rdram, last_24, 0);
    store_f32(rdram, points_24, 55.0f);
    store_u32(rdram, points_24 + 0x24, 3);  // made by element 3
    spawn(element(24));
    ASSERT_EQ(variants(), (std::vector<uint32_t>{34}));
    uint32_t object = effects()[0];
    EXPECT_EQ(load_f32(rdram, object + field::position), 55.0f);
    EXPECT_EQ(real(object, field::param_a), 0.0035f);
    EXPECT_EQ(load_u16(rdram, spawned_24), 1u);
}

TEST_F(Spawners, AColumnsMainEffectDependsOnItsHeightAndSquashesTheElement) {
    struct Case {
        float height;
        uint32_t variant;
    };
    // Type 2 raises the column by 1% of its height; the rest is compared with 50.
    for (const Case& c : {Case{40.0f, 49}, Case{50.0f / 0.99f + 0.01f, 30}}) {
        call(func_80047ABC);  // an empty pool for each case
        uint32_t record = element(2, c.height);
        spawn(record);
        std::vector<uint32_t> objects = effects();
        ASSERT_FALSE(objects.empty()) << c.height;
        EXPECT_EQ(recomp::load_u8(rdram, objects[0] + field::variant), c.variant) << c.height;
        // The main effect keeps the element's record and a flag of 1, which tie it to the model it
        // squashes.
        EXPECT_EQ(load_u32(rdram, objects[0] + field::record), record);
        EXPECT_EQ(load_u32(rdram, objects[0] + field::flags), 1u);
        EXPECT_EQ(real(objects[0], field::param_a), 1.0f);
        EXPECT_EQ(lights(), 1u) << c.height;
        EXPECT_GT(objects.size(), 1u) << c.height;
        // The main effect is created first, so all the effects after it are the rising ones.
        for (size_t k = 1; k < objects.size(); ++k) {
            EXPECT_EQ(recomp::load_u8(rdram, objects[k] + field::variant), 33u);
            EXPECT_GE(real(objects[k], field::hold), 1250.0f);
        }
    }
}

TEST_F(Spawners, AColumnClimbsToItsTopButStartsNoSubEffectsFrom15OnTallyA) {
    struct Case {
        int16_t tally;
        bool sub_effects;
    };
    for (const Case& c : {Case{14, true}, Case{15, false}, Case{300, false}}) {
        call(func_80047ABC);  // an empty pool for each case
        // The limit is on tally_a itself: 14 still allows rising effects, 15 and above do not.
        store_u16(rdram, tally_a, static_cast<uint16_t>(c.tally));
        store_u32(rdram, random_state, 12345678);
        uint32_t record = element(0);
        // The column moves this position upwards as it climbs, so it has to be put back to 0 for
        // each case; otherwise the second would begin at the top.
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, position + 4 * axis, 0.0f);
        }
        // Height 60 at scale 0.5: the column's base at 30, its top at 60.
        call_with(func_80022218, position, 0.5f, 4.0f, 60.0f, record);
        EXPECT_GE(load_f32(rdram, position + 4), 60.0f) << c.tally;
        // The climb and its random steps run even when no rising effect may start, so the random
        // sequence advances with or without them.
        EXPECT_NE(load_u32(rdram, random_state), 12345678u) << c.tally;
        EXPECT_EQ(effects().size() > 1, c.sub_effects) << c.tally;
        EXPECT_EQ(variants()[0], 49u) << c.tally;  // 30 high is shorter than 50
    }
}

// ---- the model squash ----

TEST_F(Spawners, TheSquashScalesColumns0And2OfTheRotationRowsAndAccumulates) {
    uint32_t record = plant_record(0, 2, {{{2, 3, 4}, {1, 1, 1}, {-4, 8, 2}, {10, 20, 30}}});
    uint32_t fixed = fixed_matrices;
    // Reads the matrix back from its fixed-point form at every look, as that is the copy the
    // squash changes; the scratch matrix would otherwise show old values.
    auto element_at = [&](uint32_t row, uint32_t column) {
        call(func_80085FC8, {scratch_matrix, fixed});
        return load_f32(rdram, scratch_matrix + 16 * row + 4 * column);
    };
    // A second argument of 0 leaves the matrix as it is, where the formula would divide by zero.
    call(func_80022584, {record, 0});
    EXPECT_EQ(element_at(0, 0), 2.0f);

    // t = 1 − 5 ÷ 10 = 0.5 each call.
    for (float factor : {0.5f, 0.25f}) {
        call(func_80022584, {record, 10});
        EXPECT_EQ(element_at(0, 0), 2.0f * factor);
        EXPECT_EQ(element_at(0, 1), 3.0f);
        EXPECT_EQ(element_at(0, 2), 4.0f * factor);
        EXPECT_EQ(element_at(1, 0), 1.0f * factor);
        EXPECT_EQ(element_at(1, 1), 1.0f);
        EXPECT_EQ(element_at(2, 0), -4.0f * factor);
        EXPECT_EQ(element_at(2, 1), 8.0f);
        EXPECT_EQ(element_at(2, 2), 2.0f * factor);
        EXPECT_EQ(element_at(3, 0), 10.0f);
        EXPECT_EQ(element_at(3, 2), 30.0f);
    }
}

TEST_F(Spawners, TheSquashFactorIsFormedInDoublePrecision) {
    // K2 − K1 ÷ 3 with K1 = 3 × down and K2 = 1: only the double difference rounds below 1.
    store_f64(rdram, 0x80097920, 3.0 * down);
    uint32_t record = plant_record(0, 2, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}});
    call(func_80022584, {record, 3});
    call(func_80085FC8, {scratch_matrix, fixed_matrices});
    EXPECT_EQ(load_f32(rdram, scratch_matrix), 1.0f - 0x1p-16f);  // the fixed format truncates
}

}  // namespace

}  // namespace anchored_effects_test
