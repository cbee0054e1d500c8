// Unit creation and activation over synthetic placement tables, with the real object pool,
// unit slots, link records, animation binding, movement start and weapon creator: the creation
// word's list, activity and weapon, the first animation by posture, the unit's fields from its
// placement, the failures without a slot, an object or a link record, the link record's
// initialisation, activation, deactivation and removal, the state changes of a placement and of
// a group from level triggers, and the wake and sleep rule by distance.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "support/geometry_lists.h"
#include "unit_builders.h"

namespace unit_creation_test {

namespace {

using namespace generated_test::units;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;

// The game's words these routines read.
constexpr uint32_t level_clock = 0x80141CAC;
// Index into the unit type's three hit point values: SetUp stores 1, so a created unit gets 55 out
// of {40, 55, 90}.
constexpr uint32_t skill_setting = 0x800A7294;
constexpr uint32_t path_nodes_word = 0x801014E8;
constexpr uint32_t cell_table_word = 0x8010149C;
constexpr uint32_t object_pool_word = 0x801642F8;
// This head and the two after it are signed 16-bit object indices, not addresses. An index of -1
// (0xFFFF) ends a list, so tests store 0xFFFF here to exhaust the pool.
constexpr uint32_t free_list = 0x80164180;
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t new_list_b = 0x801642F2;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
// A table of 20-byte rows with 4-byte columns; row 1, column 2 is therefore at +28.
constexpr uint32_t unit_kind_params = 0x800AF528;
constexpr uint32_t active_unit_list = 0x801670A0;
constexpr uint32_t active_unit_count = 0x80167154;
constexpr uint32_t link_records = 0x801609A8;
// Byte stride of the pool: index 2 is the object at pool + 296.
constexpr uint32_t object_size = 148;

// The creation's own data, each distinct.
constexpr uint32_t heading_factor = 0x80099DF8;
constexpr uint32_t box_half_width = 0x80099E00;
constexpr uint32_t box_height = 0x80099E04;
constexpr uint32_t sleep_margin = 0x80099E08;
// A power of two, so the expected product is exact: heading 0x2000 gives 8192 / 4096 = 2.0. The
// preset's own heading constant would give about 0.785, so a read of the wrong one fails the test.
constexpr double heading_factor_value = 1.0 / 4096;
// All three are exactly representable as floats, which lets the tests compare box edges such as
// 98.5 and the sleep limit of 1050 with plain equality.
constexpr float half_width = 1.5f, height = 6.0f, margin = 50.0f;

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t placements = 0x80310000;
constexpr uint32_t type_record = 0x80311000;
constexpr uint32_t descriptors = 0x80312000;
constexpr uint32_t animations = 0x80313000;
constexpr uint32_t cell_table = 0x80314000;
constexpr uint32_t empty_list = 0x80315000;
constexpr uint32_t path_nodes = 0x80400000;
constexpr uint32_t behaviour = 0x80123450;  // the routine of row 1, column 2 (never called here)

// Bit 28 of the unit's flag word at +0x38. record_movement_ready has the same value but belongs to
// the animation record's word at +0xE8; player_unit and record_visible share bit 31 in the same
// way, so the word read decides which name applies.
constexpr uint32_t active = 0x10000000;
constexpr uint32_t player_unit = 0x80000000;
constexpr uint32_t record_visible = 0x80000000;
constexpr uint32_t record_movement_ready = 0x10000000;
// The type is also a bit number in the unit's weapon mask: 1 << 5 is 0x20, which together with the
// placement's mask of 1 gives the 0x21 expected at +0x86.
constexpr uint32_t weapon_type = 5;

// Shared set-up for the creation tests: it plants the cartridge data and game words the routines
// read, then offers helpers that build a placement table, run a creation and read back the pool
// lists and the units in play. Tests with several cases mostly call SetUp again per case, so that
// objects, slots and list entries of one case do not reach the next.
class UnitCreation : public MathTest {
protected:
    void SetUp() override {
        MathTest::SetUp();
        preset_unit_constants(rdram);
        store_f64(rdram, heading_factor, heading_factor_value);
        store_f32(rdram, box_half_width, half_width);
        store_f32(rdram, box_height, height);
        store_f32(rdram, sleep_margin, margin);
        store_u32(rdram, level_clock, 7000);
        store_u32(rdram, skill_setting, 1);
        store_u32(rdram, path_nodes_word, path_nodes);
        // The three animations that the posture codes select: 85 for posture 2, 105 for posture 3
        // and 6 for the others tried. A test that leads to another animation has to add its id
        // here.
        plant_animations(rdram, animations, {6, 85, 105}, 0);
        write_unit_type(rdram, 1, type_record, SyntheticUnitType{.body_size = 1.0f, .hit_points = {40, 55, 90}});
        // Row and column must match the 1 and 2 that write_table puts at +0x30 and +0x34 of each
        // placement, because the creation finds the behaviour routine through them.
        store_u32(rdram, unit_kind_params + 20 * 1 + 4 * 2, behaviour);
        store_u32(rdram, weapon_descriptors + 4 * weapon_type, descriptors);
        // The pool's address has to be in its word before the call that follows, and the list
        // helpers below turn indices into addresses from this same base.
        store_u32(rdram, object_pool_word, pool);
        recomp::call_routine(rdram, &ctx, func_80047ABC);
        // A level of one cell without triangles: the movement start finds no ground.
        test_support::GeometryList(rdram, empty_list).end();
        test_support::write_world_cells(
            rdram, cell_table,
            {test_support::WorldCell{empty_list, {-1e4f, -1e4f, -1e4f, 1e4f, 1e4f, 1e4f}}, test_support::WorldCell{}});
        store_u32(rdram, cell_table_word, cell_table);
    }

    // One placement of unit type 1 with the given id, group key and state, weapon 5 with mask 1,
    // behaviour row 1, column 2.
    SyntheticPlacement placement(uint32_t id, uint32_t state = 0) const {
        // The state fills the top two bits of its word, so only 0 to 3 fit: state 2 is stored as
        // 0x80000000, and state_of shifts it back down. Path index and posture keep their defaults
        // of -1 and 0.
        return {.type = 1,
                .id = id,
                .position = {100.0f, 5.0f, -40.0f},
                .heading = 0x2000,
                .team = 0x00030004,
                .weapon_type = static_cast<int32_t>(weapon_type),
                .state = state << 30};
    }
    // Writes the table, then adds the fields SyntheticPlacement has no member for: weapon mask at
    // +0x26, behaviour row and column at +0x30 and +0x34, group key at +0x08. They go in after
    // write_placements so that its writing of the entries cannot replace them.
    void write_table(const std::vector<SyntheticPlacement>& entries, const std::vector<uint32_t>& group_keys = {}) {
        write_placements(rdram, placements, entries);
        for (uint32_t i = 0; i < entries.size(); ++i) {
            uint32_t entry = placements + 64 * i;
            store_u16(rdram, entry + 0x26, 0x0001);
            store_u32(rdram, entry + 0x30, 1);
            store_u32(rdram, entry + 0x34, 2);
            // Entries beyond the end of group_keys get key 0, so tests that do not deal with
            // groups can leave the argument out.
            store_u32(rdram, entry + 0x08, i < group_keys.size() ? group_keys[i] : 0);
        }
    }
    uint32_t entry(uint32_t i) const {
        return placements + 64 * i;
    }
    uint32_t state_of(uint32_t i) const {
        return load_u32(rdram, entry(i) + 0x38) >> 30;
    }
    // Results the tests expect of the creation word: 1 alone selects new_list_a, an odd word makes
    // the unit active, and any of 1 to 3 arms it. The return value is the unit's address, or 0
    // when no slot or object was free.
    uint32_t create(uint32_t placement_entry, uint32_t creation_word) {
        return call(func_80056018, {placement_entry, creation_word});
    }
    // Whether `object` is on the pool list whose head is at `head`.
    bool on_list(uint32_t head, uint32_t object) const {
        // The index must be read as signed, or the end mark 0xFFFF would be taken for object 65535
        // and the walk would run on.
        for (int16_t index = load_s16(rdram, head); index != -1;) {
            uint32_t record = pool + object_size * static_cast<uint32_t>(index);
            if (record == object) {
                return true;
            }
            // The first halfword of an object on a list is the index of the next one.
            index = load_s16(rdram, record);
        }
        return false;
    }
    // Needs a free list that is not empty: with the head at -1 the product wraps round and the
    // result is pool - 148, which is no object. Read it before a creation, since the creation
    // takes this object off the list.
    uint32_t first_free_object() const {
        return pool + object_size * static_cast<uint32_t>(load_s16(rdram, free_list));
    }
    std::vector<uint32_t> active_units() const {
        std::vector<uint32_t> units;
        for (uint32_t i = 0; i < load_u32(rdram, active_unit_count); ++i) {
            units.push_back(load_u32(rdram, active_unit_list + 4 * i));
        }
        return units;
    }
    // Looks the unit up through the game's own routine instead of the list helper; the tests take
    // 0 to mean that no unit has the id.
    uint32_t unit_with_id(uint32_t id) {
        return call(func_80059DAC, {id});
    }
};

TEST_F(UnitCreation, TheCreationWordChoosesTheListActivityAndWeapon) {
    struct Case {
        uint32_t word;
        bool on_list_a;
        bool active;
        bool armed;
    };
    for (Case c : {Case{0, false, false, false}, Case{1, true, true, true}, Case{2, false, false, true},
                   Case{3, false, true, true}}) {
        SCOPED_TRACE(c.word);
        // The framework has already run SetUp once for the test; running it again per case keeps
        // the previous case's unit out of the list, which is expected to hold exactly one unit at
        // the end.
        SetUp();
        write_table({placement(7)});
        uint32_t unit = create(entry(0), c.word);
        ASSERT_NE(unit, 0u);
        EXPECT_EQ(on_list(new_list_a, unit), c.on_list_a);
        EXPECT_EQ(on_list(new_list_b, unit), !c.on_list_a);
        EXPECT_EQ(load_u32(rdram, unit + 0x38) & active, c.active ? active : 0u);
        uint32_t weapon = load_u32(rdram, unit + 0x50);
        EXPECT_EQ(weapon != 0, c.armed);
        if (c.armed) {
            // The unit points to its weapon object at +0x50, and the weapon points back to the
            // unit at +0x5C. In the weapon object, +0x38 holds the weapon type, while in a unit
            // the same offset holds the flags.
            EXPECT_EQ(load_u32(rdram, weapon + 0x38), weapon_type);
            EXPECT_EQ(load_u32(rdram, weapon + 0x5C), unit);
            EXPECT_EQ(on_list(new_list_a, weapon), c.on_list_a) << "the weapon object goes on its unit's list";
        }
        EXPECT_EQ(active_units(), std::vector<uint32_t>{unit});
    }
}

TEST_F(UnitCreation, ThePostureCodeChoosesTheFirstAnimation) {
    struct Case {
        int32_t posture;
        uint32_t animation;
    };
    // Codes 1 and 4 lie just outside the two special ones, so a range comparison in place of an
    // exact match would show up here.
    for (Case c : {Case{2, 85}, Case{3, 105}, Case{0, 6}, Case{1, 6}, Case{4, 6}}) {
        SCOPED_TRACE(c.posture);
        SetUp();
        SyntheticPlacement p = placement(7);
        p.posture = c.posture;
        write_table({p});
        uint32_t unit = create(entry(0), 1);
        ASSERT_NE(unit, 0u);
        EXPECT_EQ(load_u32(rdram, unit + 0x30), c.animation);
        EXPECT_EQ(load_u32(rdram, unit + 0x54), behaviour) << "the behaviour of the placement's row and column";
    }
}

TEST_F(UnitCreation, TheUnitTakesItsPlacementsFieldsAndANewLinkRecord) {
    SyntheticPlacement p = placement(0x1234);
    p.path_index = 3;
    write_table({p});
    // Taken before the creation so that its stale contents can be planted: the flags at all ones
    // reveal which bits the creation clears and which it leaves, and the marker at +0x44 must come
    // out as 0.
    uint32_t object = first_free_object();
    store_u32(rdram, object + 0x38, 0xFFFFFFFF);  // every flag the pool may leave
    store_u32(rdram, object + 0x44, 0x12345678);
    uint32_t unit = create(entry(0), 0);
    ASSERT_EQ(unit, object);
    uint32_t slot = load_u8(rdram, unit + 0x88);
    EXPECT_EQ(slot, 0u) << "the first free slot";
    uint32_t record = anim_record(slot);
    EXPECT_EQ(load_u32(rdram, unit + 0x24), 1u);
    EXPECT_EQ(load_u32(rdram, unit + 0x28), 7000u);
    EXPECT_EQ(load_u32(rdram, unit + 0x2C), 7000u);
    EXPECT_EQ(load_u32(rdram, record + 0xE0), 7000u);
    EXPECT_EQ(load_f32(rdram, unit + 0x0C), 100.0f);
    EXPECT_EQ(load_f32(rdram, unit + 0x10), 5.0f);
    EXPECT_EQ(load_f32(rdram, unit + 0x14), -40.0f);
    EXPECT_EQ(load_u16(rdram, unit + 0x3C), 0x2000u);
    // The 16-bit heading is kept as it is at +0x3C and converted to a float at +0x1C, here 2.0.
    EXPECT_EQ(load_f32(rdram, unit + 0x1C), static_cast<float>(0x2000 * heading_factor_value));
    EXPECT_EQ(load_u32(rdram, unit + 0x44), 0u);
    EXPECT_EQ(load_u32(rdram, unit + 0x38) & 0x9B300000, 0x00000000u)
        << "bits 31, 28 (inactive), 27, 25, 24, 21 and 20 cleared";
    EXPECT_EQ(load_u32(rdram, unit + 0x38) & 0x64000000, 0x64000000u) << "bits 30, 29 and 26 kept";
    EXPECT_EQ(load_u32(rdram, unit + 0x78), 0x00030004u);
    EXPECT_EQ(load_u8(rdram, unit + 0x8C), 255u);
    EXPECT_EQ(load_u32(rdram, unit + 0x4C), weapon_type);
    EXPECT_EQ(load_u16(rdram, unit + 0x86), 0x0021u) << "mask 1 with weapon 5's bit";
    EXPECT_EQ(load_s16(rdram, unit + 0x8A), 55) << "skill setting 1";
    // Path nodes are 16 bytes each, so index 3 is the node at 0x80400030; the link record gets the
    // same address below.
    EXPECT_EQ(load_u32(rdram, unit + 0x7C), path_nodes + 16 * 3);
    EXPECT_EQ(load_u16(rdram, unit + 0x84), 0x1234u);
    EXPECT_EQ(load_u32(rdram, unit + 0x80), 0u);
    // The record: visible, its box around the feet, its movement state started.
    uint32_t record_flags = load_u32(rdram, record + 0xE8);
    EXPECT_EQ(record_flags & record_visible, record_visible);
    EXPECT_EQ(record_flags & 0x01000000, 0u);
    EXPECT_EQ(record_flags & record_movement_ready, record_movement_ready);
    // Box edges are the position plus and minus 1.5: x from 98.5 to 101.5 and z from -41.5 to
    // -38.5.
    EXPECT_EQ(load_f32(rdram, record + 0x2C), 100.0f - half_width);
    EXPECT_EQ(load_f32(rdram, record + 0x34), -40.0f - half_width);
    EXPECT_EQ(load_f32(rdram, record + 0x38), 100.0f + half_width);
    EXPECT_EQ(load_f32(rdram, record + 0x40), -40.0f + half_width);
    // The link record: the first free one, heights at the unit's.
    uint32_t link = load_u32(rdram, unit + 0x5C);
    EXPECT_EQ(link, link_records);
    EXPECT_EQ(load_f32(rdram, link + 0x14), 5.0f);
    EXPECT_EQ(load_f32(rdram, link + 0x18), 5.0f);
    EXPECT_EQ(load_u32(rdram, link + 0x08), path_nodes + 16 * 3);
}

TEST_F(UnitCreation, WithoutASlotOrAnObjectNothingIsCreatedAndTheSlotIsReleased) {
    struct Case {
        const char* name;
        bool slots_taken;
        bool pool_empty;
    };
    for (Case c : {Case{"no free slot", true, false}, Case{"no free object", false, true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        write_table({placement(7)});
        // Only an address to recognise in the list; no unit is written there. An entry that is
        // already present shows that a failed creation neither adds to the list nor empties it.
        const uint32_t other = 0x80500000;
        list_active_units(rdram, {other});
        // Marks slots 0 to 29 as in use through bit 29 of their record flags. The case's flag sits
        // in the loop condition, so the loop does not run at all for the empty pool case.
        for (uint32_t slot = 0; slot < 30 && c.slots_taken; ++slot) {
            store_u32(rdram, anim_record(slot) + 0xE8, 0x20000000);
        }
        if (c.pool_empty) {
            store_u16(rdram, free_list, 0xFFFF);
        }
        EXPECT_EQ(create(entry(0), 1), 0u);
        EXPECT_EQ(active_units(), std::vector<uint32_t>{other}) << "the list is untouched";
        // With the slots taken beforehand the mark must survive, as it belongs to someone else;
        // with the pool empty, slot 0 was available to the creation and must be free again
        // afterwards.
        EXPECT_EQ(load_u32(rdram, anim_record(0) + 0xE8) & 0x20000000, c.slots_taken ? 0x20000000u : 0u)
            << "the slot taken for the unit is released again";
        EXPECT_EQ(load_u32(rdram, anim_record(30) + 0xE8) & 0x20000000, 0u) << "slots 30 and 31 are never taken";
        EXPECT_EQ(load_u32(rdram, link_records + 0x9C) & 0x400, 0u) << "no link record taken";
    }
}

TEST_F(UnitCreation, WithoutALinkRecordTheUnitHasNoneAndNoLinkIsWritten) {
    write_table({placement(7)});
    // Sets the in-use bit 0x400 in each of the 80 link records, so that the search for a free one
    // fails.
    for (uint32_t i = 0; i < 80; ++i) {
        store_u32(rdram, link_records + 160 * i + 0x9C, 0x400);
    }
    // A copy of all 12800 bytes, compared after the creation, catches a write through a missing
    // link wherever in the table it lands.
    std::vector<uint8_t> links(80 * 160);
    recomp::copy_from_console(links.data(), rdram, link_records, links.size());
    uint32_t unit = create(entry(0), 1);
    ASSERT_NE(unit, 0u);
    EXPECT_EQ(load_u32(rdram, unit + 0x5C), 0u);
    std::vector<uint8_t> after(links.size());
    recomp::copy_from_console(after.data(), rdram, link_records, after.size());
    EXPECT_EQ(after, links) << "no link record written";
    EXPECT_EQ(load_u32(rdram, unit + 0x30), 6u) << "the creation goes on";
}

TEST_F(UnitCreation, TheLinkRecordTakesTheCategoryVariantAndPathAndStartsCleared) {
    const uint32_t unit = 0x80500000, link = link_records + 160 * 4;
    write_unit(rdram, {.address = unit, .slot = 2, .position = {1.0f, 2.5f, 3.0f}, .link = link});
    SyntheticPlacement p = placement(7);
    p.path_index = -1;
    write_table({p});
    // 0x13 leaves 3 and 0x2A leaves 0xA. Upper bits that slipped through would spill into the
    // neighbouring fields of the packed word checked below.
    store_u32(rdram, entry(0) + 0x30, 0x13);  // only the low four bits count
    store_u32(rdram, entry(0) + 0x34, 0x2A);
    // Starting from all ones makes both outcomes visible: a cleared field reads 0, and an
    // untouched one still reads 0xFFFFFFFF.
    recomp::fill_console(rdram, link, 0xFF, 160);
    call(func_80056F30, {unit, entry(0)});
    // The row's nibble appears at bits 26 and 18 and the column's at bits 22 and 14, which
    // together with the low 3 makes 0x0E8E8003.
    EXPECT_EQ(load_u32(rdram, link + 0x00), 3u << 26 | 3u << 18 | 0xAu << 22 | 0xAu << 14 | 3u);
    EXPECT_EQ(load_u32(rdram, link + 0x04), 0x0FFFFFFFu);
    EXPECT_EQ(load_u32(rdram, link + 0x08), 0u) << "no path";
    for (uint32_t word : {0x0Cu, 0x10u, 0x64u, 0x6Cu, 0x70u, 0x74u, 0x78u, 0x88u, 0x8Cu, 0x90u, 0x94u, 0x98u}) {
        EXPECT_EQ(load_u32(rdram, link + word), 0u) << std::hex << word;
    }
    for (uint32_t word = 0x1C; word < 0x64; word += 4) {
        EXPECT_EQ(load_u32(rdram, link + word), 0u) << std::hex << word;
    }
    EXPECT_EQ(load_u32(rdram, link + 0x68), 0xFFFFFFFFu) << "the reference stays";
    EXPECT_EQ(load_u32(rdram, link + 0x7C), 0xFFFFFFFFu) << "the detour point stays";
    // The bits that remain include 0x400, the in-use mark, so initialising a record does not give
    // it back to the free ones.
    EXPECT_EQ(load_u32(rdram, link + 0x9C), 0x00009700u)
        << "0x1000 set, 0x0800/0x2000/0x4000 and bits 16-31 cleared, byte +0x9F 0, the rest kept";
    EXPECT_EQ(load_f32(rdram, link + 0x18), 2.5f);
    EXPECT_EQ(load_u32(rdram, link + 0x14), 0xFFFFFFFFu) << "the ground height is the creation's";
    // A unit without a link record: nothing is written.
    store_u32(rdram, unit + 0x5C, 0);
    recomp::fill_console(rdram, link, 0xFF, 160);
    call(func_80056F30, {unit, entry(0)});
    EXPECT_EQ(load_u32(rdram, link + 0x9C), 0xFFFFFFFFu);
}

// --- activation -----------------------------------------------------------------------------------

class UnitActivation : public UnitCreation {
protected:
    static constexpr uint32_t unit = 0x80500000;
    // Gives the fields that activation rewrites values it would not produce itself: times 11 and
    // 12 against the clock's 7000, and a target that is not 0. An unchanged value then proves that
    // a routine left the unit alone.
    void SetUp() override {
        UnitCreation::SetUp();
        write_unit(rdram, {.address = unit, .slot = 2, .position = {0.0f, 0.0f, 0.0f}, .id = 7});
        store_u32(rdram, unit + 0x4C, weapon_type);
        store_u32(rdram, unit + 0x28, 11);
        store_u32(rdram, unit + 0x2C, 12);
        store_u32(rdram, unit + 0x6C, 0x80600000);
        store_u32(rdram, unit + 0x34, 6);
    }
};

TEST_F(UnitActivation, ActivationDeactivationAndRemovalLeaveAPlayersUnitAlone) {
    struct Case {
        const char* name;
        recomp_func_t* routine;
        uint32_t flags;
        uint32_t flags_after;
        uint32_t state_after;
        bool armed_after;
    };
    const std::vector<Case> cases = {
        {"activate", func_800563AC, 0, active, 6, true},
        {"activate a player's unit", func_800563AC, player_unit, player_unit, 6, false},
        {"deactivate", func_80056474, active | 3, 3, 6, false},
        {"deactivate a player's unit", func_80056474, player_unit | active, player_unit | active, 6, false},
        {"remove", func_80056444, active, 0, 28, false},
        {"remove a player's unit", func_80056444, player_unit | active, player_unit | active, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, unit + 0x38, c.flags);
        call(c.routine, {unit});
        EXPECT_EQ(load_u32(rdram, unit + 0x38), c.flags_after);
        EXPECT_EQ(load_u32(rdram, unit + 0x34), c.state_after);
        EXPECT_EQ(load_u32(rdram, unit + 0x50) != 0, c.armed_after);
        // True for the first row only. The remaining rows must leave the times, the target and the
        // movement state as SetUp made them.
        bool activated = c.routine == func_800563AC && c.flags == 0;
        EXPECT_EQ(load_u32(rdram, unit + 0x2C), activated ? 7000u : 12u);
        EXPECT_EQ(load_u32(rdram, unit + 0x28), activated ? 7000u : 11u);
        EXPECT_EQ(load_u32(rdram, unit + 0x6C), activated ? 0u : 0x80600000u) << "the target";
        EXPECT_EQ((load_u32(rdram, anim_record(2) + 0xE8) & record_movement_ready) != 0, activated);
        // There is nothing to compare here; the check is that the routine returns when given
        // address 0.
        call(c.routine, {0u});  // a missing unit: nothing
    }
}

TEST_F(UnitActivation, ActivationKeepsAHeldWeaponAndArmsNoUnitWithoutAWeaponType) {
    for (uint32_t type : {0u, weapon_type}) {
        SCOPED_TRACE(type);
        SetUp();
        store_u32(rdram, unit + 0x4C, type);
        call(func_800563AC, {unit});
        EXPECT_EQ(load_u32(rdram, unit + 0x50) != 0, type != 0);
        // For type 0 this is 0, and the second activation must leave it at 0; for type 5 it is the
        // weapon object that must not be replaced by a new one.
        uint32_t weapon = load_u32(rdram, unit + 0x50);
        call(func_800563AC, {unit});
        EXPECT_EQ(load_u32(rdram, unit + 0x50), weapon) << "a held weapon object stays";
    }
}

// --- level triggers ----------------------------------------------------------------------------------

TEST_F(UnitCreation, APlacementsStateChangeCreatesOrRemovesAndLeavesDestroyedPlacementsAlone) {
    struct Case {
        const char* name;
        uint32_t state_before;
        bool unit_before;
        uint32_t new_state;
        uint32_t state_after;
        // Removal does not take a unit off the list within the call: it sets the state word at
        // +0x34 to 28, so the rows that take a unit out still count 1.
        uint32_t units_after;  // units in active_unit_list
        bool removed;
    };
    const std::vector<Case> cases = {
        {"bring in", 0, false, 1, 1, 1, false},
        {"bring in as state 3", 0, false, 3, 3, 1, false},
        {"the same state does nothing", 1, true, 1, 1, 1, false},
        {"a change between nonzero states creates a further unit", 1, true, 3, 3, 2, false},
        {"a destroyed placement creates nothing", 2, false, 1, 2, 0, false},
        {"take out", 1, true, 0, 0, 1, true},
        {"take out a destroyed placement's unit keeps state 2", 2, true, 0, 2, 1, true},
        {"take out without a unit", 1, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The target is the second entry, so the routine has to search past id 3, and a change
        // made to the wrong entry shows in state_of(0).
        write_table({placement(3), placement(7, c.state_before)});
        uint32_t existing = 0;
        if (c.unit_before) {
            // Created directly from the placement, which leaves the state in the table as the case
            // set it, even for the combination of state 2 with a unit present.
            existing = create(entry(1), 1);
            ASSERT_NE(existing, 0u);
        }
        call(func_8005649C, {placements, 7, c.new_state});
        EXPECT_EQ(state_of(1), c.state_after);
        EXPECT_EQ(state_of(0), 0u) << "the other placement";
        std::vector<uint32_t> units = active_units();
        EXPECT_EQ(units.size(), c.units_after);
        for (uint32_t u : units) {
            EXPECT_EQ(load_u16(rdram, u + 0x84), 7u);
            if (u != existing) {
                EXPECT_EQ(load_u32(rdram, u + 0x38) & active, active) << "created and activated";
            }
        }
        if (existing != 0) {
            // Compares two truth values, so it also fails when a unit is removed in a case that
            // should keep it.
            EXPECT_EQ(load_u32(rdram, existing + 0x34) == 28, c.removed);
        }
    }
}

TEST_F(UnitCreation, ACreationThatFailsStillStoresThePlacementsNewState) {
    write_table({placement(7)});
    store_u16(rdram, free_list, 0xFFFF);
    call(func_8005649C, {placements, 7, 1});
    EXPECT_EQ(state_of(0), 1u);
    EXPECT_TRUE(active_units().empty());
    call(func_8005649C, {placements, 9, 1});  // no placement with id 9: nothing
    EXPECT_EQ(state_of(0), 1u);
}

TEST_F(UnitCreation, AGroupSwitchSkipsOtherKeysEntriesInTheNewStateAndDestroyedEntries) {
    // Entries: 0 key 5 out of play, 1 key 6, 2 key 5 already in play (unit present), 3 key 5
    // destroyed, 4 key 5 out of play whose unit is present and asleep; key 0x105 is key 5.
    write_table({placement(10), placement(11), placement(12, 1), placement(13, 2), placement(14)}, {5, 6, 5, 5, 5});
    uint32_t present = create(entry(2), 1);
    // Word 0 gives an inactive unit without a weapon, although its movement state is started all
    // the same.
    uint32_t asleep = create(entry(4), 0);
    ASSERT_NE(present, 0u);
    ASSERT_NE(asleep, 0u);
    // Clears the movement bit that the creation has just set. Without this step the later check
    // for a restarted movement state would pass even if the group switch did nothing to the unit.
    store_u32(rdram, anim_record(load_u8(rdram, asleep + 0x88)) + 0xE8,
              load_u32(rdram, anim_record(load_u8(rdram, asleep + 0x88)) + 0xE8) & ~record_movement_ready);
    call(func_80056598, {placements, 0x105, 1});
    EXPECT_EQ(state_of(0), 1u);
    EXPECT_EQ(state_of(1), 0u) << "another key";
    EXPECT_EQ(state_of(2), 1u);
    EXPECT_EQ(state_of(3), 2u) << "destroyed";
    EXPECT_EQ(state_of(4), 1u);
    uint32_t created = unit_with_id(10);
    ASSERT_NE(created, 0u) << "entry 0 created";
    EXPECT_EQ(load_u32(rdram, created + 0x38) & active, active);
    EXPECT_NE(load_u32(rdram, created + 0x50), 0u) << "armed";
    EXPECT_EQ(unit_with_id(11), 0u);
    EXPECT_EQ(unit_with_id(13), 0u);
    // The three are the new unit of entry 0 and the two that were present before the switch.
    EXPECT_EQ(active_units().size(), 3u) << "entry 2's unit was not created again";
    EXPECT_EQ(load_u32(rdram, asleep + 0x38) & active, active) << "the present unit is activated";
    EXPECT_EQ(load_u32(rdram, anim_record(load_u8(rdram, asleep + 0x88)) + 0xE8) & record_movement_ready,
              record_movement_ready)
        << "and its movement state restarted";

    // Taking the group out removes the units of its entries in play.
    call(func_80056598, {placements, 5, 0});
    for (uint32_t i : {0u, 2u, 4u}) {
        EXPECT_EQ(state_of(i), 0u) << i;
    }
    EXPECT_EQ(state_of(3), 2u);
    for (uint32_t u : {created, present, asleep}) {
        EXPECT_EQ(load_u32(rdram, u + 0x34), 28u);
    }
}

TEST_F(UnitCreation, AGroupSwitchStoresTheStateBeforeCreating) {
    write_table({placement(10)}, {5});
    // With the pool exhausted nothing is created, yet the state is stored.
    store_u16(rdram, free_list, 0xFFFF);
    call(func_80056598, {placements, 5, 3});
    EXPECT_EQ(state_of(0), 3u);
    EXPECT_TRUE(active_units().empty());
    // A table of 0 or one whose first word is 0 is nothing to walk.
    call(func_80056598, {0u, 5, 1});
    // The routine takes a first word of 0 as the end of the table, so this makes the table empty.
    // As with the null table before it, returning normally is all that is checked.
    store_u32(rdram, placements, 0);
    call(func_80056598, {placements, 5, 1});
}

// --- distance -----------------------------------------------------------------------------------------

TEST_F(UnitCreation, UnitsWakeWithinTheRadiusAndSleepBeyondItsMarginUnlessVisible) {
    const float r = 1000.0f;
    struct Case {
        const char* name;
        bool awake;
        bool visible;
        float x, y;
        bool awake_after;
    };
    const std::vector<Case> cases = {
        {"asleep exactly at r wakes", false, false, r, 0.0f, true},
        {"asleep just beyond r stays asleep", false, false, 1001.0f, 0.0f, false},
        {"the height is not measured", false, false, r, 5000.0f, true},
        {"awake exactly at r + margin stays awake", true, false, r + margin, 0.0f, true},
        {"awake beyond r + margin sleeps", true, false, r + margin + 1.0f, 0.0f, false},
        {"a visible unit never sleeps", true, true, 5000.0f, 0.0f, true},
    };
    const uint32_t first = 0x80500000;
    // SetUp is not repeated here; each case instead rewrites everything the routine is judged by:
    // both units, their record flags and the list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> units;
        // Two identical units per case, so that a walk that stops after the first list entry fails
        // on the second.
        for (uint32_t k = 0; k < 2; ++k) {
            uint32_t u = first + 0x100 * k;
            write_unit(rdram, {.address = u, .slot = k, .position = {c.x, c.y, 0.0f}, .flags = c.awake ? active : 0u});
            // Replaces the whole flag word, which also clears the movement bit. If that bit is set
            // after the call, the call itself started the movement.
            store_u32(rdram, anim_record(k) + 0xE8, 0x20000000 | (c.visible ? record_visible : 0u));
            units.push_back(u);
        }
        list_active_units(rdram, units);
        // The first three arguments are the centre, here the origin, whose float bits are all 0.
        // The radius is passed as its bit pattern because the call takes 32-bit words.
        call(func_800566C4, {0u, 0u, 0u, std::bit_cast<uint32_t>(r)});
        for (uint32_t k = 0; k < 2; ++k) {
            uint32_t u = units[k];
            EXPECT_EQ((load_u32(rdram, u + 0x38) & active) != 0, c.awake_after) << k;
            // Movement is started only on the change from asleep to awake; a unit that was awake
            // already must not have it started again.
            bool woken = !c.awake && c.awake_after;
            EXPECT_EQ((load_u32(rdram, anim_record(k) + 0xE8) & record_movement_ready) != 0, woken) << k;
        }
    }
}

}  // namespace

}  // namespace unit_creation_test
