// The stream weapon: the record pool allocated from the game heap, taking and releasing records
// with their lights, the ring of puffs (15 at most, indices wrapping after 14), the head's
// intensity and its end once drained, the puffs' expiry, the stream draw (only puffs updated
// once, through the shape draw with the puff's record) with its lights, and the growing shape
// of type 5. Lights, heap, shape draw, effects and the firing weapon's muzzle point run as built;
// the model colours are stood in.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "support/console_fixture.h"
#include "team_colours.h"

namespace stream_weapon_test {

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

constexpr uint32_t game_heap = 0x80141E48;
// Read as a 16-bit value by the tests, while the two words after it hold addresses.
constexpr uint32_t record_count_word = 0x80164320;
constexpr uint32_t records_word = 0x80164324;
constexpr uint32_t slot_blocks_word = 0x80164328;
constexpr uint32_t light_table_word = 0x801640B0;
constexpr uint32_t light_generation = 0x801640B6;
constexpr uint32_t light_colour_fade_scale = 0x80098ED0;
constexpr uint32_t world_root_word = 0x8010149C;
constexpr uint32_t matrix_area_word = 0x801013E0;
constexpr uint32_t matrix_slot_count = 0x801013FC;
constexpr uint32_t shape_descriptors = 0x800A0648;
constexpr uint32_t effect_models = 0x800A8A70;
constexpr uint32_t colour_pointers = 0x800A5338;
constexpr uint32_t environment_colour = 0x80163D14;
constexpr uint32_t default_scale = 0x80097464;
constexpr uint32_t builder_conversions = 0x80099150;
constexpr uint32_t builder_homogeneous = 0x800991B0;
constexpr uint32_t ordnance_types = 0x800AA994;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;

// The head's and puffs' constants.
constexpr uint32_t fade_rate = 0x8009970C, feed_rate = 0x80099710;
constexpr uint32_t puff_spin_wrap = 0x800996A4, puff_terminal_limit = 0x800996A8, puff_terminal_speed = 0x800996B0,
                   puff_slowest = 0x800996B8, puff_resting_speed = 0x800996C0;
constexpr uint32_t expired_scale = 0x800997AC, scale_ramp = 0x800997B8, scale_base = 0x800997C8;

// The planted areas from here on are spaced so that none reaches the next. The heap's 0x10000
// bytes, for example, end at 0x80210000, well below the light table.
constexpr uint32_t heap = 0x80200000;
constexpr uint32_t light_table = 0x80280000;
constexpr uint32_t head = 0x80290000;
constexpr uint32_t puffs = 0x80291000;  // 0x100 bytes each
constexpr uint32_t firing_record = 0x80293000;
constexpr uint32_t result_word = 0x80294000;
constexpr uint32_t descriptors = 0x80295000;
constexpr uint32_t weapon_descriptor = 0x80296000;
constexpr uint32_t matrices = 0x802A0000;
constexpr uint32_t shape_descriptor = 0x802B0000;
constexpr uint32_t meshes = 0x802B0100;
constexpr uint32_t colours = 0x802B0200;
constexpr uint32_t cells = 0x802C0000;
constexpr uint32_t view = 0x802D0000;  // a view record that sees nothing: the shapes take their matrix slot only

// Fields.
constexpr uint32_t previous_clock = 0x0C, clock = 0x10, age = 0x14, position = 0x18, speed = 0x5C, type_field = 0x70,
                   flags_field = 0x78, stream_record = 0x7C, stream_head = 0x80, owner = 0x84;
// Bits of an object's flags word. The draw skips puffs without the first, and a head ends only
// with the second set and its ring empty.
constexpr uint32_t updated = 0x40, drained = 0x10;
namespace stream {
// Offsets in a 32-byte stream record. Puffs enter at the write index and leave at the read index.
// The count and both indices are 16 bits wide, the other fields are words.
constexpr uint32_t slots = 0x00, flags = 0x04, lifetime = 0x08, light_a = 0x0C, light_b = 0x10, intensity = 0x14,
                   read_index = 0x18, count = 0x1A, write_index = 0x1C;
}  // namespace stream

uint32_t puff(uint32_t i) {
    return puffs + 0x100 * i;
}

class StreamWeapon : public test_support::ConsoleTest {
protected:
    // The heap has to be set up before the record pool, which is allocated from it by the last
    // call. Tests then start with five free records.
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        call(func_80077C74, {game_heap, heap, heap + 0x10000});
        // Room for 16 lights of 24 bytes each, all cleared. The light tests find an entry by the
        // same 24-byte step.
        recomp::fill_console(rdram, light_table, 0, 16 * 24);
        store_u32(rdram, light_table_word, light_table);
        store_u16(rdram, light_generation, 1);
        store_f32(rdram, light_colour_fade_scale, 256.0f);
        plant_team_colours(rdram);
        // The firing record is a weapon of type 1 at (7, 7, 11) aiming along yaw 0 and pitch 0,
        // with barrel length 2 and muzzle height 1: its muzzle point is (7, 8, 9).
        store_u32(rdram, weapon_descriptors + 4, weapon_descriptor);
        // This 1.0 lifts the muzzle's y from 7 to 8, and the 2.0 below carries it along the aim
        // from z 11 to z 9.
        store_f32(rdram, weapon_descriptor + 0x40, 1.0f);
        store_f32(rdram, weapon_descriptor + 0x44, 2.0f);
        store_u32(rdram, firing_record + 0x38, 1);
        store_f32(rdram, firing_record + 0x0C, 7.0f);
        store_f32(rdram, firing_record + 0x10, 7.0f);
        store_f32(rdram, firing_record + 0x14, 11.0f);
        // A world whose only cell is far away: no puff meets a surface.
        recomp::fill_console(rdram, cells, 0, 44);
        // The cell's box spans 5000 to 5001 on all three axes, while the puffs stay near the
        // origin.
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, cells + 0x08 + 4 * k, 5000.0f);
            store_f32(rdram, cells + 0x14 + 4 * k, 5001.0f);
        }
        store_u16(rdram, cells + 0x28, 0x3FFF);
        store_u32(rdram, world_root_word, cells);
        // Only the types used by these tests get a descriptor: the growing shape, the head and the
        // puff. A test with another type has to plant its own.
        for (uint32_t type : {5u, 9u, 15u}) {
            store_u32(rdram, ordnance_types + 4 * type, descriptors + 0x40 * type);
        }
        // Change of intensity per clock step. With these rates, three steps of fading take 300 off
        // and three steps of feeding add 3,000.
        store_f32(rdram, fade_rate, 100.0f);
        store_f32(rdram, feed_rate, 1000.0f);
        store_f32(rdram, puff_spin_wrap, 1000.0f);
        store_f64(rdram, puff_terminal_limit, -1000.0);
        store_f64(rdram, puff_slowest, -1.0);
        // Lies outside the 0.5 to 2.5 that the ramp can give, so a test can tell an expired puff
        // from one at the end of its ramp.
        store_f32(rdram, expired_scale, 9.0f);
        // With the base below, the scale is 0.5 + 2 * age / lifetime, so age 100 of 200 gives 1.5.
        store_f64(rdram, scale_ramp, 2.0);
        store_f64(rdram, scale_base, 0.5);
        call(func_8004D0B4, {5});
    }

    // The pool's address is read anew on each call, because a test may allocate the pool again.
    uint32_t record(uint32_t i) const {
        return load_u32(rdram, records_word) + 32 * i;
    }
    // Returns the record's address, or 0 when none is free. The defaults give a lifetime of 300
    // and no lights.
    uint32_t take(uint32_t lifetime = 300, uint32_t lights = 0) {
        return call(func_8004D178, {lifetime, lights});
    }

    // A head of type 9 with the record, fired by the firing record, which holds it.
    void plant_head(uint32_t r) {
        recomp::fill_console(rdram, head, 0, 0x94);
        store_u32(rdram, head + type_field, 9);
        store_u32(rdram, head + stream_record, r);
        store_u32(rdram, head + owner, firing_record);
        // The link runs both ways: the head names its owner and the owner holds the head. A head
        // that ends must clear this word, or the weapon would keep pointing at a freed object.
        store_u32(rdram, firing_record + 0x60, head);
    }
    // Puff i of type 15 appended to the ring of record r, with the age given.
    uint32_t append_puff(uint32_t r, uint32_t i, uint32_t puff_age, uint32_t flags = updated) {
        uint32_t p = puff(i);
        recomp::fill_console(rdram, p, 0, 0x94);
        store_u32(rdram, p + type_field, 15);
        store_u32(rdram, p + stream_record, r);
        store_u32(rdram, p + stream_head, head);
        store_u32(rdram, p + age, puff_age);
        store_u32(rdram, p + flags_field, flags);
        // The puff's x is its number, so a drawn matrix tells which puff it came from.
        store_f32(rdram, p + position, static_cast<float>(i));
        store_f32(rdram, p + speed, 1.0f);
        // The routine advances the ring and returns the address of the slot, or 0 when the ring is
        // full. Storing the puff's address there is left to the caller.
        uint32_t slot = call(func_8004D2A0, {r});
        EXPECT_NE(slot, 0u);
        store_u32(rdram, slot, p);
        return p;
    }
    // Moves the object's clocks on by dt, as the routines work with the difference between the
    // two, then runs one step. The result is 0 while the object lives and 2 once it has ended.
    uint32_t update(recomp_func_t* routine, uint32_t object, uint32_t dt) {
        uint32_t last = load_u32(rdram, object + clock);
        store_u32(rdram, object + previous_clock, last);
        store_u32(rdram, object + clock, last + dt);
        // Cleared first, so that a 2 from an earlier step cannot be taken for this one's answer.
        store_u32(rdram, result_word, 0);
        call(routine, {object, result_word});
        return load_u32(rdram, result_word);
    }

    CallLog log;
};

TEST_F(StreamWeapon, TheLevelStartAllocatesFiveFreeRecordsEachWithItsOwnSlotBlock) {
    EXPECT_EQ(load_u16(rdram, record_count_word), 5u);
    uint32_t blocks = load_u32(rdram, slot_blocks_word);
    EXPECT_EQ(blocks % 8, 0u);
    for (uint32_t i = 0; i < 5; ++i) {
        // A block is 60 bytes: 15 slots of 4 bytes, one for each puff the ring can hold.
        EXPECT_EQ(load_u32(rdram, record(i) + stream::slots), blocks + 60 * i);
        EXPECT_EQ(load_u32(rdram, record(i) + stream::flags), 0u);
    }
    // Either the 300 bytes of blocks end before the first record, or the records end before the
    // first block. Which comes first is left to the heap.
    EXPECT_TRUE(blocks + 5 * 60 <= record(0) || record(5) <= blocks) << "the blocks do not overlap the records";
}

TEST_F(StreamWeapon, TakingGivesTheFirstFreeRecordFadingAndEmptyAndNoneOnceAllFiveAreInUse) {
    // Leftovers are planted in a free record, so the zeros checked below must have been written by
    // the taking and not merely found there.
    store_u32(rdram, record(0) + stream::intensity, 0x1234);
    store_u16(rdram, record(0) + stream::count, 7);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(take(300 + i), record(i));
    }
    EXPECT_EQ(take(), 0u) << "all five in use";
    // Bit 1 marks the record as in use and bit 8 as fading. A new stream therefore fades until
    // something feeds it.
    EXPECT_EQ(load_u32(rdram, record(0) + stream::flags), 9u);
    EXPECT_EQ(load_u32(rdram, record(0) + stream::lifetime), 300u);
    EXPECT_EQ(load_u32(rdram, record(0) + stream::intensity), 0u);
    EXPECT_EQ(load_u16(rdram, record(0) + stream::count), 0u);
    // Releases one from the middle, so the next taking has to search past two used records to find
    // it.
    call(func_8004D24C, {record(2)});
    EXPECT_EQ(load_u32(rdram, record(2) + stream::flags), 0u);
    EXPECT_EQ(take(), record(2)) << "a released record is taken again";
}

TEST_F(StreamWeapon, ARecordWithLightsCreatesTwoAndReleasesThemWithIt) {
    uint32_t r = take(300, 0x10000);  // only the low 16 bits count
    EXPECT_EQ(load_u32(rdram, r + stream::flags), 9u);
    call(func_8004D24C, {r});
    r = take(300, 1);
    // Bits 2 and 4 join the 9 of a plain record, one for each light.
    EXPECT_EQ(load_u32(rdram, r + stream::flags), 0xFu);
    uint32_t a = load_u32(rdram, r + stream::light_a);
    uint32_t b = load_u32(rdram, r + stream::light_b);
    EXPECT_NE(a, b);
    // The routine returns 1 when the handle still names a live light and 0 when it does not, which
    // is how the release is checked below.
    EXPECT_EQ(call_with(func_8003E9CC, a, 1.0f, 2.0f, 3.0f), 1u) << "light A resolves";
    call(func_8004D24C, {r});
    EXPECT_EQ(load_u32(rdram, r + stream::flags), 0u);
    EXPECT_EQ(call_with(func_8003E9CC, a, 1.0f, 2.0f, 3.0f), 0u) << "released";
    EXPECT_EQ(call_with(func_8003E9CC, b, 1.0f, 2.0f, 3.0f), 0u) << "released";
}

TEST_F(StreamWeapon, TheRingHoldsFifteenAndItsIndicesWrapAfter14) {
    uint32_t r = take();
    uint32_t block = load_u32(rdram, r + stream::slots);
    // Starts near the end, so the wrap shows within three calls: slots 13 and 14, then 0.
    store_u16(rdram, r + stream::write_index, 13);
    const uint32_t expected_slots[3] = {13, 14, 0};
    for (uint32_t slot : expected_slots)
        EXPECT_EQ(call(func_8004D2A0, {r}), block + 4 * slot);
    // Twelve more calls bring the total to 15 and fill the ring.
    for (uint32_t n = 3; n < 15; ++n)
        EXPECT_NE(call(func_8004D2A0, {r}), 0u);
    EXPECT_EQ(load_u16(rdram, r + stream::count), 15u);
    EXPECT_EQ(call(func_8004D2A0, {r}), 0u) << "the 16th is refused";
    EXPECT_EQ(load_u16(rdram, r + stream::count), 15u);
    // Fifteen steps from 13 come back to 13, so a full ring has the same write index as an empty
    // one. Only the count tells them apart, and the refused call must leave both alone.
    EXPECT_EQ(load_u16(rdram, r + stream::write_index), 13u);
}

TEST_F(StreamWeapon, TheHeadsIntensityClimbsWhileFedAndFallsWhileFadingWithin0And0xFFFF) {
    struct Case {
        const char* name;
        bool fading;
        uint32_t before, dt, after;
    };
    // Steps are clamped and do not wrap: 0xFFF0 plus 1,000 stops at 0xFFFF, and 50 less 100 stops
    // at 0.
    const Case cases[] = {
        {"fed", false, 100, 3, 3100},
        {"fed to the top", false, 0xFFF0, 1, 0xFFFF},
        {"fed at 0xFFFE", false, 0xFFFE, 1, 0xFFFF},
        {"full stays", false, 0xFFFF, 1, 0xFFFF},
        {"fading", true, 1000, 3, 700},
        {"fading to 0", true, 50, 1, 0},
        {"faded stays", true, 0, 5, 0},
    };
    uint32_t r = take();
    plant_head(r);
    append_puff(r, 0, 0);  // the ring is not empty: the head stays
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags and intensity are written afresh for each case, so the cases do not build on one
        // another. The difference between 9 and 1 is the fading bit.
        store_u32(rdram, r + stream::flags, c.fading ? 9u : 1u);
        store_u32(rdram, r + stream::intensity, c.before);
        EXPECT_EQ(update(func_8004B450, head, c.dt), 0u);
        EXPECT_EQ(load_u32(rdram, r + stream::intensity), c.after);
    }
}

TEST_F(StreamWeapon, ADrainedHeadWithAnEmptyRingReleasesItsRecordAndFreesItselfOtherwiseItStays) {
    struct Case {
        const char* name;
        bool drained;
        bool puff_in_ring;
        bool ends;
    };
    const Case cases[] = {
        {"drained and empty", true, false, true},
        {"empty but not drained", false, false, false},
        {"drained with a puff left", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call(func_8004D0B4, {5});  // the next level's records, all free
        uint32_t r = take(300, 1);
        plant_head(r);
        if (c.puff_in_ring) {
            append_puff(r, 0, 0);
        }
        // The drained bit is set by hand here, to test the head apart from the puffs that normally
        // set it.
        store_u32(rdram, head + flags_field, updated | (c.drained ? drained : 0));
        EXPECT_EQ(update(func_8004B450, head, 1), c.ends ? 2u : 0u);
        // A head that ends gives back the record with its two lights and clears the flags. One
        // that stays leaves all four bits set.
        EXPECT_EQ(load_u32(rdram, r + stream::flags), c.ends ? 0u : 0xFu);
        // The firing weapon lets go of the head only when it ends.
        EXPECT_EQ(load_u32(rdram, firing_record + 0x60), c.ends ? 0u : head);
    }
}

TEST_F(StreamWeapon, AnExpiredPuffLeavesTheRingAndIsFreedInTheSameStepTheLastOneDrainsTheHead) {
    uint32_t r = take(300);
    plant_head(r);
    // With both indices at 14, the first puff takes slot 14 and the second slot 0. Removing the
    // first must then wrap the read index.
    store_u16(rdram, r + stream::read_index, 14);
    store_u16(rdram, r + stream::write_index, 14);
    // Starting at 295, a step of 5 reaches exactly 300, which is still alive, and one more makes
    // 301.
    uint32_t first = append_puff(r, 0, 295);
    uint32_t second = append_puff(r, 1, 0);
    store_f32(rdram, first + speed, 5.0f);
    EXPECT_EQ(update(func_8004AD20, first, 5), 0u) << "age 300 is not past the lifetime";
    EXPECT_EQ(update(func_8004AD20, first, 1), 2u) << "301 is, even while it moves";
    EXPECT_EQ(load_u16(rdram, r + stream::read_index), 0u) << "wrapped after 14";
    EXPECT_EQ(load_u16(rdram, r + stream::count), 1u);
    EXPECT_EQ(load_u32(rdram, head + flags_field) & drained, 0u);
    // Skips ahead to the last living age, so a single step expires the puff.
    store_u32(rdram, second + age, 300);
    EXPECT_EQ(update(func_8004AD20, second, 1), 2u);
    EXPECT_EQ(load_u16(rdram, r + stream::count), 0u);
    EXPECT_EQ(load_u32(rdram, head + flags_field) & drained, drained) << "the ring emptied";
    EXPECT_EQ(update(func_8004B450, head, 1), 2u) << "and the head ends on its next update";
}

TEST_F(StreamWeapon, ThePuffScaleRampsOverTheLifetimeAndTakesTheExpiredScaleAfter) {
    uint32_t r = take(200);
    struct Case {
        uint32_t age;
        float scale;
    };
    // The end of the lifetime, 200, still belongs to the ramp, and 201 does not. The last age
    // would be negative as a signed number and seem young, yet it must count as expired.
    const Case cases[] = {{0, 0.5f}, {100, 1.5f}, {200, 2.5f}, {201, 9.0f}, {0x80000000u, 9.0f}};
    recomp::fill_console(rdram, puff(0), 0, 0x94);
    store_u32(rdram, puff(0) + stream_record, r);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        store_u32(rdram, puff(0) + age, c.age);
        call(func_8004D690, {puff(0)});
        // The scale comes back in the floating-point register f0, not through the integer result
        // of the call.
        EXPECT_EQ(ctx.f0.fl, c.scale);
    }
    store_u32(rdram, r + stream::lifetime, 0x80000000u);  // unsigned words
    // Half of the lifetime, so the ramp gives 0.5 + 2 * 0.5. Read as signed, the lifetime would be
    // negative and the puff would seem expired.
    store_u32(rdram, puff(0) + age, 0x40000000u);
    call(func_8004D690, {puff(0)});
    EXPECT_EQ(ctx.f0.fl, 1.5f);
}

// The shape draw over a planted descriptor 4 (the stream's) and 102 (the type-5 shape), whose
// model has no view to be drawn in: each draw takes one matrix slot, whose translation is the
// drawn position, and fades colour A by the record's progress.
class StreamDraw : public StreamWeapon {
protected:
    void SetUp() override {
        StreamWeapon::SetUp();
        store_u32(rdram, matrix_area_word, matrices);
        // The count starts at 0 and grows by one with each shape drawn, so it serves as the number
        // of draws.
        store_u32(rdram, matrix_slot_count, 0);
        recomp::fill_console(rdram, view, 0, 0x400);
        store_f32(rdram, default_scale, 1.0f);
        for (uint32_t lookup = 0; lookup < 6; ++lookup) {  // the matrix builder's angle conversions
            store_f64(rdram, builder_conversions + 16 * lookup, 16384.0);
            store_f64(rdram, builder_conversions + 16 * lookup + 8, math_data::two_to_the_31);
        }
        store_f32(rdram, builder_homogeneous, 1.0f);
        recomp::fill_console(rdram, shape_descriptor, 0, 0x30);
        store_u32(rdram, shape_descriptor, 1);  // model 1
        store_u32(rdram, effect_models + 4, meshes);
        store_u32(rdram, colours, 0x00000000);
        store_u32(rdram, colours + 4, 0xC8C8C8C8);
        // The descriptor names colours by index, so entries 20 and 21 of the pointer table lead to
        // the black and the grey planted above.
        store_u32(rdram, colour_pointers + 4 * 20, colours);
        store_u32(rdram, colour_pointers + 4 * 21, colours + 4);
        for (uint32_t k = 0; k < 2; ++k) {  // colours A and B from black to grey
            // Each colour has a pair of index bytes, the one it starts from and the one it fades
            // to: 0x2C and 0x2D for A, 0x2E and 0x2F for B.
            store_u8(rdram, shape_descriptor + 0x2C + 2 * k, 20);
            store_u8(rdram, shape_descriptor + 0x2D + 2 * k, 21);
        }
    }
    // Only the head is passed. The draw reaches the ring through the record the head points to, so
    // a head must be planted first.
    void draw_stream() {
        call(func_8004D2F0, {view, head});
    }
    void use_descriptor(uint32_t index) {
        store_u32(rdram, shape_descriptors + 4 * index, shape_descriptor);
    }
    uint32_t drawn() const {
        return load_u32(rdram, matrix_slot_count);
    }
    // The x of the translation in matrix slot n (the fixed-point matrix's integer part).
    int16_t drawn_x(uint32_t n) const {
        // Matrices take 64 bytes each, and the integer halves of the 16 elements come first.
        // Element 12, the first of the last row, is the x translation.
        return load_s16(rdram, matrices + 0x140 + 64 * n + 2 * 12);
    }
    // Colour A faded to `t` as the game's colour blend gives it.
    uint32_t faded(float t) {
        // Uses the game's own blend for the expected value, so rounding matches the draw exactly.
        // The result word lies clear of the two planted colours.
        const uint32_t out = 0x802B0300;
        call_with(func_80026470, out, colours, colours + 4, t);
        return load_u32(rdram, out);
    }
};

TEST_F(StreamDraw, OnlyPuffsUpdatedOnceAreDrawnAsShape4InRingOrder) {
    use_descriptor(4);
    uint32_t r = take(1000);
    plant_head(r);
    // A value other than 0, so the check at the end shows that the draw itself cleared it.
    store_f32(rdram, head + 0x68, 5.0f);
    // The three puffs land in slots 13, 14 and 0, so drawing in order has to follow the wrap.
    store_u16(rdram, r + stream::read_index, 13);
    store_u16(rdram, r + stream::write_index, 13);
    append_puff(r, 1, 10);
    append_puff(r, 2, 20, 0);  // never updated: not drawn
    append_puff(r, 3, 500);
    draw_stream();
    ASSERT_EQ(drawn(), 2u);
    // The x values 1 and 3 show both the order and that puff 2 was passed over.
    EXPECT_EQ(drawn_x(0), 1);
    EXPECT_EQ(drawn_x(1), 3);
    EXPECT_EQ(load_u32(rdram, environment_colour), faded(0.5f)) << "the last drawn: age 500 of 1000";
    EXPECT_EQ(load_f32(rdram, head + 0x68), 0.0f);
    EXPECT_FALSE(team_colours_set(rdram)) << "shape 4 here is not tinted";
}

TEST_F(StreamDraw, TheTemporaryRecordIsClearedSoATintedShapeGetsTintZeroWhateverTheStackHeld) {
    use_descriptor(4);
    store_u32(rdram, shape_descriptor + 0x28, 0x8000000);  // tinted: the draw reads the record's tint
    uint32_t r = take(1000);
    plant_head(r);
    append_puff(r, 1, 10);
    // Done right before the draw, since the calls that build the ring use the same stack and would
    // disturb the pattern. A tint left uncleared would then pick an entry other than 0.
    recomp::fill_console(rdram, stack_top - 0x800, 0xEE, 0x800);  // leftovers of earlier calls
    draw_stream();
    EXPECT_EQ(colour_entry_set(rdram), 0u) << "the tint's colours, entry 0";
}

TEST_F(StreamDraw, TheLightsFollowTheMuzzleAndTheFirstDrawnPuffAndAStaleLightIsDropped) {
    use_descriptor(4);
    uint32_t r = take(1000, 1);
    plant_head(r);
    // Puff 4 sits at x 4, which is where light B is expected below.
    append_puff(r, 4, 600);
    store_u32(rdram, r + stream::intensity, 0xFFFF);
    draw_stream();
    EXPECT_EQ(load_u32(rdram, r + stream::flags), 0xFu) << "both lights resolve";
    // The lights' entries: light A at the firing weapon's muzzle, light B at the puff.
    uint32_t a_entry = light_table + 24 * (load_u32(rdram, r + stream::light_a) & 0xFFFF);
    // The low 16 bits of a light's handle are its index in the table, with 24 bytes to an entry.
    // The position is at the entry's start.
    uint32_t b_entry = light_table + 24 * (load_u32(rdram, r + stream::light_b) & 0xFFFF);
    EXPECT_EQ((Vec{load_f32(rdram, a_entry), load_f32(rdram, a_entry + 4), load_f32(rdram, a_entry + 8)}),
              (Vec{7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(load_f32(rdram, b_entry), 4.0f);

    // Releases the light directly and leaves the record still holding its handle. The next draw
    // finds that it no longer resolves and clears bit 2, so 0xF becomes 0xD.
    call(func_8003ED18, {load_u32(rdram, r + stream::light_a)});
    draw_stream();
    EXPECT_EQ(load_u32(rdram, r + stream::flags), 0xDu) << "light A dropped";
    call(func_8003ED18, {load_u32(rdram, r + stream::light_b)});
    draw_stream();
    EXPECT_EQ(load_u32(rdram, r + stream::flags), 0x9u) << "light B dropped";
    // The record can still be released after both of its lights have gone.
    call(func_8004D24C, {r});
    EXPECT_EQ(load_u32(rdram, r + stream::flags), 0u);
}

TEST_F(StreamDraw, TheGrowingShapeIsDrawnOnlyWhileYoungerThanItsDuration) {
    use_descriptor(102);  // the type-5 shape: its duration 100, its scale from 1 to 3
    store_u32(rdram, shape_descriptor + 4, 100);
    for (uint32_t k = 0; k < 3; ++k) {
        // The three scale factors start at offset 0x08 and their end values at 0x14, one for each
        // axis.
        store_f32(rdram, shape_descriptor + 0x08 + 4 * k, 1.0f);
        store_f32(rdram, shape_descriptor + 0x14 + 4 * k, 3.0f);
    }
    // Borrows the memory of an unused puff for an object of another type. It belongs to no ring or
    // stream record.
    uint32_t object = puff(9);
    recomp::fill_console(rdram, object, 0, 0x94);
    store_u32(rdram, object + type_field, 5);
    store_f32(rdram, object + position, 6.0f);
    // The clock sets how far the shape has grown and faded, while the age varied below only
    // decides whether it is drawn.
    store_u32(rdram, object + clock, 50);
    struct Case {
        uint32_t age;
        uint32_t drawn;
    };
    // The counts add up over the loop, as the slot count is not reset. Ages 0 and 99 each add a
    // draw, and from 100, the duration itself, the count stays at 2.
    const Case cases[] = {{0, 1}, {99, 2}, {100, 2}, {250, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        store_u32(rdram, object + age, c.age);
        call(func_8004D714, {view, object});
        EXPECT_EQ(drawn(), c.drawn);
    }
    EXPECT_EQ(drawn_x(0), 6);
    EXPECT_EQ(load_u32(rdram, environment_colour), faded(0.5f)) << "clock 50 of duration 100";
}

}  // namespace

}  // namespace stream_weapon_test
