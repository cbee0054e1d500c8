// The edges of a unit's life: which units a noise alerts, the dying routine's silenced weapon
// and its dropped object over the real object pool (a full pool included), the body timer with
// its limits and the keep-body hook, and the pending level command through the function lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace unit_alerts_test {

namespace {

using namespace recomp;
namespace units = generated_test::units;

// Unit object fields.
namespace unit {
// Byte offsets from a unit's address. The tests write team as a whole word but side as a single
// byte, and the alert compares both with the same source team word, so that word has to fit in a
// byte, as 0x21 does, for the side case to match.
constexpr uint32_t y = 0x10, previous_clock = 0x28, clock = 0x2C, state = 0x34, heading = 0x3C, weapon_type = 0x4C,
                   weapon = 0x50, behaviour = 0x54, body_timer = 0x58, team = 0x78, side = 0x8C;
}
// Link record fields.
namespace link {
// noticed_point is the first of three consecutive floats: x at 0x88, y at 0x8C and z at 0x90. The
// timer at 0x98 and the flags at 0x9C are whole words.
constexpr uint32_t ground_height = 0x14, noticed_point = 0x88, notice_timer = 0x98, flags = 0x9C;
}
// A bit of the link record's flags word. The alert adds it to what is there, so 0x0400 becomes
// 0x2400.
constexpr uint32_t notice_pending = 0x2000;
constexpr uint32_t active = 0x10000000;
// The address the dying routine leaves in the unit's behaviour word. It is the routine that the
// BodyTimer tests call directly as func_800584E4.
constexpr uint32_t body_timer_routine = 0x800584E4;

constexpr uint32_t active_unit_count = 0x80167154;
constexpr uint32_t player_count = 0x800AADAC;

// Units lie 0x100 bytes apart, so the highest field offset used here, 0x8C, stays inside a unit's
// own block; unit 2 is at 0x80500200.
uint32_t unit_at(uint32_t i) {
    return 0x80500000 + 0x100 * i;
}

// --- the alert ----------------------------------------------------------------------------------

class UnitAlert : public test_support::ConsoleTest {
protected:
    // The base set-up runs before the math tables are planted, so the tables go into memory that
    // the fixture has already prepared.
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
    }
};

// One call handles the whole list, and the outcomes are checked afterwards unit by unit. This also
// shows that an ineligible unit does not end the walk: the third is out of range, yet the fourth
// is still alerted.
TEST_F(UnitAlert, UnitsOfOtherTeamsAndSidesWithinTheRadiusNoticeThePoint) {
    constexpr uint32_t source_team = 0x21;
    struct Case {
        const char* name;
        float dx;  // along x from the noise, at its height and z: the estimate is exactly |dx|
        uint32_t team = 9;
        uint8_t side = 0xFF;
        uint32_t flags = active;
        bool has_link = true;
        bool alerted;
    };
    // The radius passed below is 0x64, which is 100. The bound is inclusive: 100.0 is alerted and
    // 100.5 is not. At dx = -99 the distance is 99, so the sign of the offset does not matter.
    const std::vector<Case> cases = {
        {"well inside", 50.0f, 9, 0xFF, active, true, true},
        {"exactly at the radius", 100.0f, 9, 0xFF, active, true, true},
        {"just beyond it", 100.5f, 9, 0xFF, active, true, false},
        {"on the other side of the point", -99.0f, 9, 0xFF, active, true, true},
        {"the source's team word", 10.0f, source_team, 0xFF, active, true, false},
        {"its side byte is the source's team word", 10.0f, 9, source_team, active, true, false},
        {"inactive", 10.0f, 9, 0xFF, 0, true, false},
        {"without a link record: skipped", 10.0f, 9, 0xFF, active, false, false},
    };
    std::vector<uint32_t> list;
    for (uint32_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Each unit stands at the noise (1, 2, 3) plus dx along x, so dx = 50 puts it at x = 51. A
        // link of 0 stands for a unit without a record.
        units::write_unit(rdram, {.address = unit_at(i),
                                  .slot = i,
                                  .position = {1.0f + c.dx, 2.0f, 3.0f},
                                  .flags = c.flags,
                                  .link = c.has_link ? units::link_record(i) : 0});
        store_u32(rdram, unit_at(i) + unit::team, c.team);
        store_u8(rdram, unit_at(i) + unit::side, c.side);
        // An earlier notice elsewhere with its timer running.
        store_u32(rdram, units::link_record(i) + link::flags, 0x0400);
        // The starting values differ from those an alert writes (timer 0, point 1, 2, 3), so an
        // alerted record and an untouched one cannot be confused. The record is filled even for
        // the unit that has no link, which reveals a write that finds the record by slot instead
        // of by pointer.
        store_u32(rdram, units::link_record(i) + link::notice_timer, 1234);
        store_f32(rdram, units::link_record(i) + link::noticed_point, -7.0f);
        list.push_back(unit_at(i));
    }
    units::list_active_units(rdram, list);

    // Only the low 16 bits of the radius word count.
    call_with(func_80057950, 0x00070064u, 1.0f, 2.0f, 3.0f, source_team);

    for (uint32_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        uint32_t l = units::link_record(i);
        if (c.alerted) {
            // The earlier bit 0x0400 has to survive next to the new one; a plain store of
            // notice_pending would fail here.
            EXPECT_EQ(load_u32(rdram, l + link::flags), 0x0400u | notice_pending);
            EXPECT_EQ(load_u32(rdram, l + link::notice_timer), 0u) << "the timer starts again";
            EXPECT_EQ(load_f32(rdram, l + link::noticed_point), 1.0f);
            EXPECT_EQ(load_f32(rdram, l + link::noticed_point + 4), 2.0f);
            EXPECT_EQ(load_f32(rdram, l + link::noticed_point + 8), 3.0f);
        } else {
            EXPECT_EQ(load_u32(rdram, l + link::flags), 0x0400u);
            EXPECT_EQ(load_u32(rdram, l + link::notice_timer), 1234u);
            EXPECT_EQ(load_f32(rdram, l + link::noticed_point), -7.0f);
        }
    }
}

// The two units are set up alike, so the stored count alone decides who is alerted: nobody at 0,
// and just the first unit at 1.
TEST_F(UnitAlert, TheListIsWalkedUpToItsCount) {
    units::write_unit(rdram, {.address = unit_at(0), .slot = 0, .flags = active, .link = units::link_record(0)});
    units::write_unit(rdram, {.address = unit_at(1), .slot = 1, .flags = active, .link = units::link_record(1)});
    units::list_active_units(rdram, {unit_at(0), unit_at(1)});
    // Written after both units were listed, so the entries stay in place while the count hides
    // them. Listing the units after this store would defeat the test.
    store_u32(rdram, active_unit_count, 0);
    call_with(func_80057950, 100u, 0.0f, 0.0f, 0.0f, 0x21u);
    EXPECT_EQ(load_u32(rdram, units::link_record(0) + link::flags), 0u) << "an empty list alerts nobody";
    store_u32(rdram, active_unit_count, 1);
    call_with(func_80057950, 100u, 0.0f, 0.0f, 0.0f, 0x21u);
    EXPECT_EQ(load_u32(rdram, units::link_record(0) + link::flags), notice_pending);
    EXPECT_EQ(load_u32(rdram, units::link_record(1) + link::flags), 0u) << "past the count";
}

// --- the dying routine ----------------------------------------------------------------------------

class UnitDeath : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t pool = 0x80200000;
    static constexpr uint32_t pool_word = 0x801642F8;
    static constexpr uint32_t free_list = 0x80164180;
    // A table of descriptor addresses, four bytes per entry, indexed by drop type. Type 6 is found
    // at 0x800AB068 + 24 = 0x800AB080.
    static constexpr uint32_t pickup_descriptors = 0x800AB068;
    static constexpr uint32_t list_selector_word = 0x800AB0B8;  // its low byte selects list A
    static constexpr uint32_t weapon_descriptors = 0x800B0BC4;
    // Three neighbouring floats that shape the dropped object. half_width spreads its box to both
    // sides in x and z, while height extends it upward from the ground.
    static constexpr uint32_t dropped_scale = 0x80099ECC, half_width = 0x80099ED0, height = 0x80099ED4;

    static constexpr uint32_t dying = 0x80500000;
    static constexpr uint32_t weapon = 0x80510000;
    static constexpr uint32_t descriptor = 0x80520000;
    static constexpr uint32_t pickup_descriptor = 0x80521000;
    static constexpr uint32_t weapon_model = 0x80345678;
    // The drop type differs from the carried weapon type, so using one as the index where the
    // other belongs would pick an empty table entry.
    static constexpr uint32_t drop_type = 6;
    static constexpr uint32_t carried_type = 4;
    static constexpr uint32_t team_word = 0x00030002;

    // Also called by hand between table cases, so it has to rebuild everything a previous run
    // changed: the pool, the descriptors, the weapon pointer and the unit.
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        // The pool's address must be in its word before func_80047ABC runs, since that call builds
        // the pool and its lists there.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);  // the pool and its lists
        store_u32(rdram, list_selector_word, 0x00000301);
        // The drop's pickup type shows a unit-style model, so its creation walks no display list.
        store_u32(rdram, pickup_descriptors + 4 * drop_type, pickup_descriptor);
        store_u32(rdram, pickup_descriptor + 0x0C, 0x80522000);
        store_f32(rdram, pickup_descriptor + 0x10, 1.0f);
        store_f32(rdram, dropped_scale, 0.75f);
        store_f32(rdram, half_width, 2.5f);
        store_f32(rdram, height, 4.0f);
        // The lookup has two stages: weapon type 4 leads to this descriptor, and the descriptor's
        // word at 0x18 gives drop type 6, which then selects the pickup descriptor planted above.
        store_u32(rdram, weapon_descriptors + 4 * carried_type, descriptor);
        store_u32(rdram, descriptor + 0x04, weapon_model);
        store_u32(rdram, descriptor + 0x18, drop_type);

        units::write_unit(rdram, {.address = dying,
                                  .slot = 2,
                                  .position = {10.0f, 5.0f, -20.0f},
                                  .heading = 0x1234,
                                  .link = units::link_record(2)});
        store_u32(rdram, dying + unit::team, team_word);
        // State 27 is the one in which the routine finishes and returns 1; in states 26 and 20 it
        // returns 0 and leaves the unit's own words alone.
        store_u32(rdram, dying + unit::state, 27);
        store_u32(rdram, dying + unit::weapon_type, carried_type);
        store_u32(rdram, dying + unit::weapon, weapon);
        store_u32(rdram, dying + unit::behaviour, 0x8005ABCD);
        store_u32(rdram, dying + unit::body_timer, 77);
        // The ground height is read from the animation record of the unit's slot, 2. It differs
        // from the unit's starting y of 5, so a move down to the ground shows.
        store_f32(rdram, units::anim_record(2) + 0xC0, -3.5f);  // the ground under it
    }

    // The head is a signed 16-bit record index. An empty list holds 0xFFFF, which reads as -1.
    int16_t free_head() const {
        return load_s16(rdram, free_list);
    }
    // Records are 148 bytes long, so index 3 lies 444 bytes into the pool. The index must not be
    // negative: -1 would wrap to an address just before the pool.
    uint32_t record(int16_t index) const {
        return pool + 148 * static_cast<uint32_t>(index);
    }
};

TEST_F(UnitDeath, TheWeaponsSoundStopsOnEveryCallAndTheBodyTimerTakesOverOnceDead) {
    for (uint32_t state : {26u, 20u}) {
        SCOPED_TRACE(state);
        store_u32(rdram, dying + unit::state, state);
        // Set again on each pass because the previous call has already cleared it.
        store_u32(rdram, weapon + 0x4C, 0x55);
        int16_t head = free_head();
        EXPECT_EQ(call(func_80058394, {dying}), 0u);
        EXPECT_EQ(load_u32(rdram, weapon + 0x4C), 0u) << "silenced while still falling";
        EXPECT_EQ(load_u32(rdram, dying + unit::behaviour), 0x8005ABCDu);
        EXPECT_EQ(load_u32(rdram, dying + unit::body_timer), 77u);
        EXPECT_EQ(load_u32(rdram, dying + unit::weapon_type), carried_type);
        EXPECT_EQ(free_head(), head) << "nothing dropped yet";
    }
}

TEST_F(UnitDeath, ADeadUnitDropsItsWeaponOnceAtItsFeetAndRestsOnTheGround) {
    store_u32(rdram, weapon + 0x4C, 0x66);
    int16_t head = free_head();
    // The head is used below to find the new record, so an empty list has to stop the test here.
    ASSERT_GE(head, 0);
    EXPECT_EQ(call(func_80058394, {dying}), 1u);
    EXPECT_EQ(load_u32(rdram, weapon + 0x4C), 0u);
    EXPECT_EQ(load_u32(rdram, dying + unit::behaviour), body_timer_routine);
    EXPECT_EQ(load_u32(rdram, dying + unit::body_timer), 0u);
    // The unit itself moves from y = 5 to the ground at -3.5, and the same height goes into its
    // link record.
    EXPECT_EQ(load_f32(rdram, dying + unit::y), -3.5f);
    EXPECT_EQ(load_f32(rdram, units::link_record(2) + link::ground_height), -3.5f);
    EXPECT_EQ(load_u32(rdram, dying + unit::weapon_type), 0u);

    // Creating an object takes the record at the head of the free list, so the index noted before
    // the call identifies the dropped one.
    uint32_t dropped = record(head);
    EXPECT_EQ(load_u32(rdram, dropped + 0x08), 4u) << "a pickup";
    EXPECT_EQ(load_u32(rdram, dropped + 0x18), drop_type);
    EXPECT_EQ(load_f32(rdram, dropped + 0x2C), 10.0f) << "at the unit's feet";
    EXPECT_EQ(load_f32(rdram, dropped + 0x30), -3.5f);
    EXPECT_EQ(load_u16(rdram, dropped + 0x5C), 0x1234u) << "the unit's heading";
    EXPECT_EQ(load_u32(rdram, dropped + 0x20), weapon_model);
    EXPECT_EQ(load_u32(rdram, dropped + 0x24), team_word);
    // Lower corner first, then upper: (7.5, -3.5, -22.5) to (12.5, 0.5, -17.5). The box starts at
    // the ground height, not at the y of 5 the unit had before.
    const float box[6] = {10.0f - 2.5f, -3.5f, -20.0f - 2.5f, 10.0f + 2.5f, -3.5f + 4.0f, -20.0f + 2.5f};
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(load_f32(rdram, dropped + 0x44 + 4 * k), box[k]) << k;
    }

    // Read after the first drop, so the comparison isolates the second call. That call still
    // returns 1, but the weapon type is now 0 and no record is taken.
    int16_t after = free_head();
    EXPECT_EQ(call(func_80058394, {dying}), 1u);
    EXPECT_EQ(free_head(), after) << "the weapon type is gone: no second drop";
}

TEST_F(UnitDeath, WithNothingToDropOrAFullPoolTheBodyTimerStillTakesOver) {
    struct Case {
        const char* name;
        uint32_t weapon_type;
        uint32_t drop;
        uint32_t holds;
        bool pool_full;
        // Also marks the case in which a drop was due: the move to the ground and the clearing of
        // the weapon type go together, even when the pool has no record to give.
        bool rests_on_ground;
    };
    const Case cases[] = {
        {"no weapon type", 0, drop_type, weapon, false, false},
        {"a weapon that drops nothing", carried_type, 0, weapon, false, false},
        {"no weapon object any more", carried_type, drop_type, 0, false, false},
        {"a full object pool", carried_type, drop_type, weapon, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh unit, because the routine has already replaced the behaviour and
        // body timer of the previous one.
        SetUp();
        store_u32(rdram, dying + unit::weapon_type, c.weapon_type);
        store_u32(rdram, descriptor + 0x18, c.drop);
        store_u32(rdram, dying + unit::weapon, c.holds);
        if (c.pool_full) {
            // Emptying the list by its head alone is enough: the head then reads as -1 and has to
            // stay -1 after the call.
            store_u16(rdram, free_list, 0xFFFF);
        }
        int16_t head = free_head();
        EXPECT_EQ(call(func_80058394, {dying}), 1u);
        EXPECT_EQ(load_u32(rdram, dying + unit::behaviour), body_timer_routine);
        EXPECT_EQ(load_u32(rdram, dying + unit::body_timer), 0u);
        EXPECT_EQ(free_head(), head);
        EXPECT_EQ(load_f32(rdram, dying + unit::y), c.rests_on_ground ? -3.5f : 5.0f);
        // The weapon type is let go of only where a drop was due, created or not.
        EXPECT_EQ(load_u32(rdram, dying + unit::weapon_type), c.rests_on_ground ? 0u : c.weapon_type);
    }
}

// --- the body timer ---------------------------------------------------------------------------------

bool keep_every_body(uint8_t*, recomp_context* ctx) {
    // r2 carries a routine's return value, so this makes the body timer answer 0, meaning the body
    // stays. Returning true ends the routine there, before the timer or the state is touched.
    ctx->r2 = 0;
    return true;
}
bool keep_no_body(uint8_t*, recomp_context*) {
    // Answering false leaves the decision to the routine, which then counts and removes as it does
    // without a hook.
    return false;
}

class BodyTimer : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t body = 0x80500000;
    void TearDown() override {
        // The installed hooks outlive a single test, so an empty set is put back; otherwise a body
        // kept here would also be kept in later tests.
        generated::install_frame_enhancement_hooks({});
    }
    // One frame of `ticks` after `timer` ticks lying dead.
    uint32_t frame(uint32_t timer, uint32_t ticks) {
        store_u32(rdram, body + unit::body_timer, timer);
        store_u32(rdram, body + unit::previous_clock, 0xFFFFFFF0u);  // the clock wraps meanwhile
        // The elapsed time is the difference of the two clocks, taken modulo 2^32. With 8001 ticks
        // the new clock is 7985, and 7985 - 0xFFFFFFF0 gives 8001 again. The wrap begins at 16
        // ticks.
        store_u32(rdram, body + unit::clock, 0xFFFFFFF0u + ticks);
        store_u32(rdram, body + unit::state, 27);
        return call(func_800584E4, {body});
    }
};

TEST_F(BodyTimer, TheBodyGoesAfterMoreThan8000TicksAloneOr2000WithOthers) {
    struct Case {
        int32_t players;
        uint32_t timer, ticks;
        bool removed;
    };
    // Both limits are exclusive: 7990 + 10 = 8000 stays and 8001 goes with one player, while 2000
    // stays and 2001 goes with two or more.
    const Case cases[] = {
        {1, 7990, 10, false}, {1, 7990, 11, true}, {1, 0, 8001, true},  {2, 1990, 10, false},
        {2, 1990, 11, true},  {4, 1990, 11, true}, {3, 2000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.players << " players, " << c.timer << " + " << c.ticks);
        store_u32(rdram, player_count, static_cast<uint32_t>(c.players));
        EXPECT_EQ(frame(c.timer, c.ticks), c.removed ? 1u : 0u);
        // The new total is stored in the removing frame too, not just while the body stays.
        EXPECT_EQ(load_u32(rdram, body + unit::body_timer), c.timer + c.ticks);
        EXPECT_EQ(load_u32(rdram, body + unit::state), c.removed ? 28u : 27u);
    }
}

TEST_F(BodyTimer, TheKeepBodyHookKeepsEveryBodyAndAnsweringFalseLetsTheTimerRun) {
    store_u32(rdram, player_count, 1);
    generated::install_frame_enhancement_hooks({.keep_body = keep_every_body});
    for (int n = 0; n < 3; ++n) {
        // 9000 ticks exceed the single-player limit of 8000, so without the hook this frame would
        // remove the body. The timer staying at 0 shows that the time is not even counted.
        EXPECT_EQ(frame(0, 9000), 0u);
        EXPECT_EQ(load_u32(rdram, body + unit::body_timer), 0u);
        EXPECT_EQ(load_u32(rdram, body + unit::state), 27u);
    }
    // Installing a new set replaces the previous one, so the same 9000 ticks now remove the body.
    generated::install_frame_enhancement_hooks({.keep_body = keep_no_body});
    EXPECT_EQ(frame(0, 9000), 1u);
    EXPECT_EQ(load_u32(rdram, body + unit::state), 28u);
}

// --- the pending level command ---------------------------------------------------------------------

constexpr uint32_t pending_command = 0x800AF524;
// Routine addresses, four bytes each, indexed by the first word of the pending record. The test's
// 5 selects the entry at 0x800A0520 + 20.
constexpr uint32_t action_routines = 0x800A0520;
constexpr uint32_t command_routine = generated_test::test_routine_base + 0x200;
// Kept at namespace scope because the recording routine is a plain function that cannot reach the
// fixture. It outlives each case and must be cleared before the next.
std::vector<std::vector<uint32_t>> command_calls;
void record_command(uint8_t* rdram, recomp_context* ctx) {
    command_calls.push_back({argument(rdram, ctx, 0), argument(rdram, ctx, 1)});
    // A result that the idle cases do not return, so it shows that the command's own result is
    // passed back to the caller.
    set_result(ctx, 0x77);
}

TEST_F(UnitAlert, APendingLevelCommandRunsThroughTheLookupWithTheRecordAndOne) {
    generated_test::install_function_map({{command_routine, record_command}});
    constexpr uint32_t record = 0x80540000;
    struct Case {
        const char* name;
        uint32_t pending;
        uint32_t entry;
        uint32_t result;
        bool runs;
    };
    // Two conditions have to hold before anything is called: a pending record and a table entry
    // that is not 0. If either is missing, the result is 0.
    const Case cases[] = {
        {"nothing pending", 0, command_routine, 0, false},
        {"a pending command", record, command_routine, 0x77, true},
        {"an entry of 0", record, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command_calls.clear();
        store_u32(rdram, pending_command, c.pending);
        store_u32(rdram, record, 5);
        store_u32(rdram, action_routines + 4 * 5, c.entry);
        // The argument 0xDEAD must not reach the command, which receives the record's address and
        // 1 instead.
        EXPECT_EQ(call(func_80058BC0, {0xDEAD}), c.result);
        const std::vector<std::vector<uint32_t>> expected =
            c.runs ? std::vector<std::vector<uint32_t>>{{record, 1}} : std::vector<std::vector<uint32_t>>{};
        EXPECT_EQ(command_calls, expected);
    }
}

}  // namespace

}  // namespace unit_alerts_test
