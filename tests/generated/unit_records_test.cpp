// The units' records: the slot and link record pools, the list of units in play, the lookups
// of records, definitions, placements and units by id, the timer step, the turn toward a point,
// and the box, heights and part positions from the posed skeleton.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "unit_builders.h"
#include "units/unit_layout.h"

namespace unit_records_test {

namespace {

using namespace generated_test::units;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

constexpr uint32_t in_use_bit = 0x20000000;  // record flag bit 29
// Marks a taken link record, in the word at +0x9C. The pool tests set a second bit beside it to
// show that claiming and freeing change this bit alone.
constexpr uint32_t link_in_use = 0x400;
// Start of an array of unit addresses, four bytes each; the number of entries in play is kept
// apart, in `active_count`.
constexpr uint32_t active_list = 0x801670A0;
constexpr uint32_t active_count = 0x80167154;

// Gives the address of the flag word, not its value, so that the tests can both load and store
// through it.
uint32_t record_flags(uint32_t slot) {
    return anim_record(slot) + 0xE8;
}
uint32_t link_flags(uint32_t index) {
    return link_record(index) + 0x9C;
}

using UnitPools = test_support::ConsoleTest;

// The search claims the slot it returns by setting the in-use bit. With nothing free it returns
// the count it was given, so 30 means "none" after a search of 30 but is a real slot after a
// search of 32.
TEST_F(UnitPools, SlotSearchTakesTheFirstFreeOfTheSearchedSlotsAndReportsNoneAsTheCount) {
    // Other record flags stay as they are.
    for (uint32_t slot = 0; slot < 30; ++slot) {
        store_u32(rdram, record_flags(slot), in_use_bit | 0x80000001);
    }
    EXPECT_EQ(call(func_80056CF0, {30}), 30u) << "30 units alive: no slot, although 30 and 31 are free";
    EXPECT_EQ(load_u32(rdram, record_flags(30)), 0u);
    EXPECT_EQ(load_u32(rdram, record_flags(31)), 0u);
    EXPECT_EQ(call(func_80056CF0, {32}), 30u) << "the scene actors search all 32";
    EXPECT_EQ(load_u32(rdram, record_flags(30)), in_use_bit);

    // Two free slots: the lower one, 2, is claimed with its other flags kept, and slot 4 must stay
    // zero because one call claims one slot.
    store_u32(rdram, record_flags(2), 0x80000001);
    store_u32(rdram, record_flags(4), 0);
    EXPECT_EQ(call(func_80056CF0, {30}), 2u);
    EXPECT_EQ(load_u32(rdram, record_flags(2)), in_use_bit | 0x80000001);
    EXPECT_EQ(load_u32(rdram, record_flags(4)), 0u);
}

TEST_F(UnitPools, ReleaseUsesTheSlotsLowByteAndTheResetFreesAll32) {
    for (uint32_t slot = 0; slot < 32; ++slot) {
        store_u32(rdram, record_flags(slot), in_use_bit | 0x40000000);
    }
    // 0x305 has the low byte 5 and the next byte 3, so record 5 is freed, and the check of record
    // 3 shows that the upper byte picks nothing.
    call(func_80056D74, {0x305});
    EXPECT_EQ(load_u32(rdram, record_flags(5)), 0x40000000u);
    EXPECT_EQ(load_u32(rdram, record_flags(3)), in_use_bit | 0x40000000);

    // Slot 5 is already free here, so the reset also meets a record whose bit is clear and must
    // leave its other flags alone.
    call(func_80056DC0, {});
    for (uint32_t slot = 0; slot < 32; ++slot) {
        EXPECT_EQ(load_u32(rdram, record_flags(slot)), 0x40000000u) << slot;
    }
}

// Unlike the slot search, this one takes and returns record addresses, with 0 for none. It too
// sets the in-use bit of the record it hands out.
TEST_F(UnitPools, LinkRecordSearchScans80RecordsFromItsArgument) {
    for (uint32_t i = 0; i < 80; ++i) {
        store_u32(rdram, link_flags(i), link_in_use | 0x1000);
    }
    EXPECT_EQ(call(func_80057164, {link_record(0)}), 0u) << "all 80 in use";

    // Only the table's last record is free, which pins the upper end of the scan: a search that
    // stopped one record early would return 0.
    store_u32(rdram, link_flags(79), 0x1000);
    EXPECT_EQ(call(func_80057164, {link_record(0)}), link_record(79));
    EXPECT_EQ(load_u32(rdram, link_flags(79)), link_in_use | 0x1000);

    // Started further on, the 80 records scanned run past the table's last one.
    store_u32(rdram, link_flags(80), link_in_use);
    // Starting at record 2, the scan covers records 2 to 81. Record 79 was claimed by the call
    // above and 80 was just marked, so 81, the last one scanned, is the only free one.
    store_u32(rdram, link_flags(81), 0);
    EXPECT_EQ(call(func_80057164, {link_record(2)}), link_record(81));
}

TEST_F(UnitPools, FreeingALinkRecordSkipsAMissingOneAndTheLevelResetFreesAll80) {
    for (uint32_t i = 0; i < 80; ++i) {
        store_u32(rdram, link_flags(i), link_in_use | 0x2000);
    }
    call(func_800571A8, {0});  // a unit created without a record: nothing to free, nothing read
    for (uint32_t i = 0; i < 80; ++i) {
        ASSERT_EQ(load_u32(rdram, link_flags(i)), link_in_use | 0x2000);
    }

    // Takes the record's address, not its index, and clears just the in-use bit: 0x2400 becomes
    // 0x2000.
    call(func_800571A8, {link_record(7)});
    EXPECT_EQ(load_u32(rdram, link_flags(7)), 0x2000u);

    // The game freed only the first 32: records 32..79 would stay taken level after level.
    store_u32(rdram, link_record(80) + 0x9C, link_in_use);  // past the table: not touched
    call(func_800571BC, {});
    for (uint32_t i = 0; i < 80; ++i) {
        EXPECT_EQ(load_u32(rdram, link_flags(i)), 0x2000u) << i;
    }
    // The word just past the table keeps its bit, so the reset stops after record 79. The search
    // that follows then finds record 0 free again.
    EXPECT_EQ(load_u32(rdram, link_record(80) + 0x9C), link_in_use);
    EXPECT_EQ(call(func_80057164, {link_record(0)}), link_record(0));
}

// Removing the first, middle and last entry covers each way the gap can close. Removing `a` moves
// `b` and `c` down one place, and the third word becomes 0 instead of keeping a stale copy of `c`.
TEST_F(UnitPools, RemovalFromTheActiveListKeepsTheOrderAndClearsTheOldLastSlot) {
    constexpr uint32_t a = 0x80300000, b = 0x80300100, c = 0x80300200;
    struct Case {
        uint32_t removed;
        std::vector<uint32_t> left;
    };
    for (const Case& test : {Case{a, {b, c}}, Case{b, {a, c}}, Case{c, {a, b}}}) {
        // Each call shortens the list, so it is built anew for every case.
        list_active_units(rdram, {a, b, c});
        call(func_80056814, {test.removed});
        EXPECT_EQ(load_u32(rdram, active_count), 2u);
        EXPECT_EQ(load_u32(rdram, active_list), test.left[0]);
        EXPECT_EQ(load_u32(rdram, active_list + 4), test.left[1]);
        EXPECT_EQ(load_u32(rdram, active_list + 8), 0u);
    }
    // A unit not in the list: the game would still drop the last one; here the list stays.
    list_active_units(rdram, {a, b, c});
    call(func_80056814, {0x80300300});
    EXPECT_EQ(load_u32(rdram, active_count), 3u);
    EXPECT_EQ(load_u32(rdram, active_list + 8), c);
}

using UnitLookups = test_support::ConsoleTest;

// Follows the ids from unit to definition: slot 7 leads to record 7, its model id 12 leads to the
// model definition, and the unit's animation 44 leads to the animation definition.
TEST_F(UnitLookups, RecordAndDefinitionsOfAUnit) {
    constexpr uint32_t unit = 0x80300000;
    write_unit(rdram, {.address = unit, .slot = 7, .animation = 44});
    store_u16(rdram, anim_record(7), 12);  // model id
    write_model_def(rdram, 12, 0x80310000);
    // Slot 7 and model 12 get different definitions, so a lookup that used the slot as the model
    // id would return 0x80310100 and fail.
    write_model_def(rdram, 7, 0x80310100);  // the slot's entry, not the model's
    write_anim_def(rdram, 44, 0x80320000, 3);

    EXPECT_EQ(call(func_80059C6C, {unit}), anim_record(7));
    // Besides the return value, the routine leaves the slot in v1 and 0x80167190 in r4. Both are
    // pinned, so a change to the routine has to keep them.
    EXPECT_EQ(v1(), 7u);
    EXPECT_EQ(static_cast<uint32_t>(ctx.r4), 0x80167190u);
    EXPECT_EQ(call(func_80059C2C, {unit}), 0x80310000u);
    EXPECT_EQ(call(func_80059C94, {unit}), 0x80320000u);
}

TEST_F(UnitLookups, LinkRecordOfAUnitIsMissingWhenItsCreationFoundNone) {
    constexpr uint32_t unit = 0x80300000;
    write_unit(rdram, {.address = unit, .link = link_record(3)});
    EXPECT_EQ(generated::units::link_record_of(rdram, unit), link_record(3));
    write_unit(rdram, {.address = unit, .link = 0});
    // A zero link word comes back as an empty optional, not as address 0, so a caller has to test
    // for it before using the record.
    EXPECT_FALSE(generated::units::link_record_of(rdram, unit).has_value());
}

TEST_F(UnitLookups, BehaviourRoutineOfARowAndColumn) {
    // A row is 20 bytes, five routines of four bytes. Row 3, column 2 lies at 60 + 8 = 68; the
    // entry planted at 40 + 12 = 52 is what swapped arguments would find.
    store_u32(rdram, 0x800AF528 + 20 * 3 + 4 * 2, 0x80051234);
    store_u32(rdram, 0x800AF528 + 20 * 2 + 4 * 3, 0x80059999);
    EXPECT_EQ(call(func_80056E04, {3, 2}), 0x80051234u);
}

TEST_F(UnitLookups, ClearingATargetRecordZeroesItsTwentyBytesOnly) {
    constexpr uint32_t record = 0x80300010;
    // Fills seven words: one before the record, its five, and one after. The outer two are guards
    // that show a clear running over either end.
    for (uint32_t offset = 0; offset < 28; offset += 4) {
        store_u32(rdram, record - 4 + offset, 0xA5A5A5A5);
    }
    call(func_80059CB0, {record});
    for (uint32_t offset = 0; offset < 20; offset += 4) {
        EXPECT_EQ(load_u32(rdram, record + offset), 0u) << offset;
    }
    EXPECT_EQ(load_u32(rdram, record - 4), 0xA5A5A5A5u);
    EXPECT_EQ(load_u32(rdram, record + 20), 0xA5A5A5A5u);
}

TEST_F(UnitLookups, PlacementSearchWalksToTheEndingEntry) {
    constexpr uint32_t table = 0x80300000;
    // Entries are 64 bytes apart with the id at +4. The three written here take indexes 0 to 2,
    // and the ending entry follows at index 3.
    write_placements(rdram, table, {{.id = 5}, {.id = 0x10009}, {.id = 9}});
    store_u32(rdram, table + 4 * 64 + 4, 77);  // an id behind the ending entry
    struct Case {
        uint32_t first, key, found;
    };
    // Key 9 must pass over 0x10009, so all 32 bits of the id count. The search starts at the entry
    // it is given, so id 5 is not found from the second entry on. Starting at the ending entry or
    // at address 0 also gives 0.
    for (Case c : {Case{table, 9, table + 2 * 64}, Case{table, 0x10009, table + 64}, Case{table, 77, 0},
                   Case{table + 64, 5, 0}, Case{table + 3 * 64, 5, 0}, Case{0, 5, 0}}) {
        EXPECT_EQ(call(func_80059D70, {c.first, c.key}), c.found) << std::hex << c.first << " " << c.key;
    }
}

TEST_F(UnitLookups, UnitSearchComparesTheSixteenBitIdInListOrder) {
    constexpr uint32_t a = 0x80300000, b = 0x80300100, c = 0x80300200;
    write_unit(rdram, {.address = a, .slot = 0, .id = 0x21});
    write_unit(rdram, {.address = b, .slot = 1, .id = 0x42});
    write_unit(rdram, {.address = c, .slot = 2, .id = 0x42});
    list_active_units(rdram, {a, b, c});
    // `b` and `c` share id 0x42, and the one listed first wins. In the next call 0x10021 is cut to
    // 0x21 and finds `a`, unlike the placement search, which compares the whole word.
    EXPECT_EQ(call(func_80059DAC, {0x42}), b);
    EXPECT_EQ(call(func_80059DAC, {0x10021}), a);
    EXPECT_EQ(call(func_80059DAC, {0x43}), 0u);
    list_active_units(rdram, {a, b});
    // The entries stay in memory and only the count becomes 0, so this shows that the count bounds
    // the search, not the contents of the list.
    store_u32(rdram, active_count, 0);
    EXPECT_EQ(call(func_80059DAC, {0x21}), 0u) << "an empty list";
}

using UnitSteps = test_support::ConsoleTest;

TEST_F(UnitSteps, TimerStepRunsBelowTheLimitAndStartsAgainAtIt) {
    constexpr uint32_t timer = 0x80300000;
    struct Case {
        uint32_t before, ticks, limit, after, running;
    };
    // The sum wraps at 32 bits and is compared unsigned. 3984 + 16 = 4000 already restarts at 0;
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 and runs on; 5 + 0x80000000 is far above 100, where a signed
    // comparison would see a negative number and keep running.
    for (Case c : {Case{3990, 16, 4000, 0, 0}, Case{3980, 16, 4000, 3996, 1}, Case{3984, 16, 4000, 0, 0},
                   Case{0xFFFFFFF0u, 0x20, 100, 0x10, 1}, Case{5, 0x80000000u, 100, 0, 0}}) {
        store_u32(rdram, timer, c.before);
        EXPECT_EQ(call(func_80056C30, {timer, c.ticks, c.limit}), c.running) << c.before;
        EXPECT_EQ(load_u32(rdram, timer), c.after) << c.before;
    }
}

TEST_F(UnitSteps, TurnTowardAPointMovesTheHeadingBy768AtMost) {
    preset_unit_constants(rdram);
    constexpr uint32_t unit = 0x80300000, point = 0x80300200, pair = 0x80300300;
    const float position[3] = {10.0f, 2.0f, -4.0f};
    const float target[3] = {-30.0f, 5.0f, 25.0f};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, point + 4 * axis, target[axis]);
    }
    // The expected heading comes from the game's own angle routine, given target minus position,
    // (-40, 3, 29). It writes its result at `pair`, and the first halfword is the heading.
    call_with(func_80042550, pair, target[0] - position[0], target[1] - position[1], target[2] - position[2]);
    const uint32_t toward = load_u16(rdram, pair);

    struct Case {
        uint32_t heading, turned;
    };
    // Headings are 16-bit and wrap, hence the masks. An offset of 0x1000 (4096) either way is cut
    // to a step of 768, while 700 is within one step and lands exactly on the target heading.
    for (Case c :
         {Case{(toward + 0x8000) & 0xFFFF, (toward + 0x8000 - 768) & 0xFFFF},  // straight behind: downward
          Case{(toward + 0x1000) & 0xFFFF, (toward + 0x1000 - 768) & 0xFFFF},
          Case{(toward - 0x1000) & 0xFFFF, (toward - 0x1000 + 768) & 0xFFFF}, Case{(toward + 700) & 0xFFFF, toward}}) {
        write_unit(rdram, {.address = unit,
                           .position = {position[0], position[1], position[2]},
                           .heading = static_cast<uint16_t>(c.heading)});
        call(func_80059CD0, {unit, point});
        EXPECT_EQ(load_u16(rdram, unit + 0x3C), c.turned) << std::hex << c.heading;
        // The unit also keeps its heading as a float at +0x1C. The product is formed in double and
        // then rounded, and the test does the same so that exact equality can hold.
        EXPECT_EQ(load_f32(rdram, unit + 0x1C),
                  static_cast<float>(static_cast<double>(c.turned) * unit_constants.heading_to_float));
    }
}

// The box and heights of a unit of body size 2 at (100, 50, -20) with root height 1.5; its feet
// (parts 7 and 8) at heights 0.25 and 0.5 and its head (part 12) at 6.
class UnitExtent : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t unit = 0x80300000;
    static constexpr uint32_t slot = 4;
    static constexpr float size = 2.0f, x = 100.0f, y = 50.0f, z = -20.0f, root = 1.5f;

    void SetUp() override {
        ConsoleTest::SetUp();
        preset_unit_constants(rdram);
        write_unit_type(rdram, 3, 0x80310000, {.body_size = size});
        // The third coordinate is the part's height. The 9.0 in the other two would show up in the
        // results if the wrong axis were read.
        pose_part(rdram, slot, 7, 9.0f, 9.0f, 0.5f);
        pose_part(rdram, slot, 8, 9.0f, 9.0f, 0.25f);
        pose_part(rdram, slot, 12, 9.0f, 9.0f, 6.0f);
        store_f32(rdram, anim_record(slot) + 0x0C, root);
    }
    // Overwrites the record's whole flag word; 0x40000000 turns on the clip window. The parameter
    // hides the helper function of the same name, so the address is spelled out.
    void place(int32_t animation, uint32_t record_flags) {
        write_unit(rdram, {.address = unit, .slot = slot, .type = 3, .position = {x, y, z}, .animation = animation});
        store_u32(rdram, anim_record(slot) + 0xE8, record_flags);
    }
    // Six floats from +0x2C: indexes 0 to 2 are the minimum x, y and z, 3 to 5 the maximum. The
    // floor is therefore box(1) and the top box(4).
    float box(uint32_t index) const {
        return load_f32(rdram, anim_record(slot) + 0x2C + 4 * index);
    }
};

TEST_F(UnitExtent, BoxByAnimationFromThePartHeights) {
    const UnitConstants& k = unit_constants;
    const float head = y + root + 6.0f;
    struct Case {
        int32_t animation;
        float half_x, half_z, top;
    };
    // Animations 105 and 131 give a lying box, 85 a crouching one and 6 a standing one. Only the
    // last two take their top from the head, at 50 + 1.5 + 6 = 57.5; the lying top adds an
    // unscaled half extent to the root height.
    for (Case c :
         {Case{105, size * k.lying_half_x, size * k.lying_half_z, y + root + k.lying_half_z},
          Case{131, size * k.lying_half_x, size * k.lying_half_z, y + root + k.lying_half_z},
          Case{85, size * k.crouching_half_width, size * k.crouching_half_width, head + size * k.crouching_head_room},
          Case{6, size * k.standing_half_width, size * k.standing_half_width, head + size * k.standing_head_room}}) {
        place(c.animation, 0);
        call(func_800598E0, {unit});
        EXPECT_EQ(box(0), x - c.half_x) << c.animation;
        EXPECT_EQ(box(3), x + c.half_x) << c.animation;
        EXPECT_EQ(box(2), z - c.half_z) << c.animation;
        EXPECT_EQ(box(5), z + c.half_z) << c.animation;
        EXPECT_EQ(box(1), y) << c.animation << ": the unit's height without the clip window";
        EXPECT_EQ(box(4), c.top) << c.animation;
    }
}

TEST_F(UnitExtent, ClipWindowTakesTheLowerFootAndKeepsTheOldFloor) {
    place(6, 0x40000000);
    // +0x30 is box(1), the floor from the previous pass. The routine must copy it to +0x84 before
    // writing the new floor, 0.25 + 1.5 + 50 = 51.75, over it.
    store_f32(rdram, anim_record(slot) + 0x30, 33.0f);
    call(func_800598E0, {unit});
    EXPECT_EQ(load_f32(rdram, anim_record(slot) + 0x84), 33.0f);
    EXPECT_EQ(box(1), 0.25f + root + y);
}

TEST_F(UnitExtent, TopBelowTheFloorIsExchangedWithIt) {
    // A lying unit with a negative root height: the top is y + |root| + b, the floor the feet.
    store_f32(rdram, anim_record(slot) + 0x0C, -1.0f);
    pose_part(rdram, slot, 7, 0.0f, 0.0f, 4.0f);
    pose_part(rdram, slot, 8, 0.0f, 0.0f, 3.5f);
    place(105, 0x40000000);
    call(func_800598E0, {unit});
    const float floor = 3.5f - 1.0f + y;
    const float top = y + 1.0f + unit_constants.lying_half_z;
    // Guards the setup: the floor is 52.5 and the top 51 plus the lying half extent. Unless the
    // top comes out lower, nothing is exchanged and the checks below would prove nothing.
    ASSERT_LT(top, floor);
    EXPECT_EQ(box(1), top);
    EXPECT_EQ(box(4), floor);
}

TEST_F(UnitExtent, PartPositionSwapsModelAxesAndAddsTheRootHeight) {
    constexpr uint32_t out = 0x80320000;
    place(6, 0);
    pose_part(rdram, slot, 20, 1.25f, -2.5f, 3.75f);
    pose_part(rdram, slot, 19, 7.0f, 7.0f, 7.0f);
    // Model (1.25, -2.5, 3.75) becomes (1.25, 5.25, -2.5): height moves to y and gains the root's
    // 1.5. The unit's own position is not added, and the 7s in part 19 would expose an index off
    // by one.
    call(func_80059B58, {out, unit, 20});
    EXPECT_EQ(load_f32(rdram, out), 1.25f);
    EXPECT_EQ(load_f32(rdram, out + 4), 3.75f + root);
    EXPECT_EQ(load_f32(rdram, out + 8), -2.5f);
}

}  // namespace

}  // namespace unit_records_test
