// Ordnance hits and explosions over planted units, unit records, structures and world elements:
// the explosion's falling damage with its rumble, flags and kill message; the direct hit that
// spares the firing unit and passes through the dead; the unit records' damage and hit
// routines; the structures' marks; the world elements' states by material; the explosion
// routine's order; and the surface mark. Unit-record damage and the highest-box query are
// stood in; everything else runs as built.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/calls.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"
#include "support/trigonometry_data.h"

namespace ordnance_hits_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

constexpr uint32_t box_list_word = 0x801014A0;  // the level's box list of the highest-box query

// Word holding the address of the pool. Its records are 148 bytes apart and are linked by index,
// not by pointer, as kinds_on_list_a shows.
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t new_list_a = 0x80164182;
// Entries are 12 bytes, picked by a unit's kind, with the kill message's routine at +8. For kind 2
// that is 12 * 2 + 8 = 32 bytes in, at 0x801641A8.
constexpr uint32_t behaviour_table = 0x80164188;
// Table of descriptor pointers indexed by ordnance type; set_type fills one entry and the
// descriptor behind it.
constexpr uint32_t ordnance_types = 0x800AA994;
constexpr uint32_t active_units = 0x801670A0;
constexpr uint32_t active_unit_count = 0x80167154;
// Records of 236 bytes indexed by a unit's slot, not by its place in the active list. The box that
// hits are tested against starts at +0x2C.
constexpr uint32_t anim_records = 0x80167190;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t unit_records = 0x8016A100;
constexpr uint32_t unit_record_count = 0x8016A1B4;
// Pointers indexed by the type word at +0x38 of a unit record. A zero entry means the type has no
// descriptor, and such records are passed over.
constexpr uint32_t unit_record_types = 0x800AFF24;
// Runs parallel to the descriptor table, with the same type index; a zero entry means that no
// routine is called on a hit.
constexpr uint32_t unit_record_hit_routines = 0x800AF9B8;
// Pointers to structures, ended by a zero word and not counted, so a test must write the
// terminator after its last entry.
constexpr uint32_t structure_list = 0x80169F20;
constexpr uint32_t structure_types = 0x800AF650;
constexpr uint32_t world_root_word = 0x8010149C;
constexpr uint32_t structure_setup_list_word = 0x801014F0;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t record_hit_distance = 0x80099778;
constexpr uint32_t element_centre_factor = 0x80099784;
constexpr uint32_t structure_centre_factor = 0x80099788;
// Rumble: the switch, the effect player's port mask, effect table and per-port current script.
constexpr uint32_t rumble_enabled = 0x800AB2AC;
constexpr uint32_t rumble_port_mask = 0x8016B7B0;
constexpr uint32_t rumble_effect_table = 0x8016B7B4;
constexpr uint32_t rumble_port_scripts = 0x8016B7B8;
// The light table the column effects of world elements take a light from.
constexpr uint32_t light_table_word = 0x801640B0;
constexpr uint32_t light_generation = 0x801640B6;
constexpr uint32_t column_climb_base = 0x8009790C;
constexpr uint32_t colour_pointer_table = 0x800A5338;  // the column lights' two colours, entries 14 and 15
constexpr uint32_t placement_scale = 0x80096390;       // the scale of a structure's placed list
// The mark ring.
constexpr uint32_t mark_ring = 0x801479B0;
constexpr uint32_t mark_ring_capacity = 0x801479B4;

// From here on the addresses are places the tests choose for their own data. They must stay far
// enough apart for the strides noted beside them, and the pool needs 148 bytes per record.
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t units = 0x80220000;   // 0x100 bytes each
constexpr uint32_t object = 0x80230000;  // the ordnance
constexpr uint32_t descriptors = 0x80231000;
constexpr uint32_t owner = 0x80232000;
constexpr uint32_t players = 0x80233000;        // control objects, 0x100 bytes each
constexpr uint32_t input_records = 0x80234000;  // 0x30 bytes each
constexpr uint32_t rumble_table = 0x80235000;
constexpr uint32_t rumble_scripts = 0x80235100;  // 0x10 bytes per effect
constexpr uint32_t records = 0x80236000;         // unit records, 0x100 bytes each
constexpr uint32_t record_descriptors = 0x80237000;
constexpr uint32_t contact = 0x80238000;
constexpr uint32_t point = 0x80238100;
constexpr uint32_t elements = 0x80240000;
constexpr uint32_t element_list = 0x80241000;
constexpr uint32_t element_matrix = 0x80241100;
// The block from +0x800 on serves as a structure's model in the direct-hit test, so at most eight
// structures of 0x100 bytes fit below it.
constexpr uint32_t structures = 0x80243000;  // 0x100 bytes each
constexpr uint32_t structure_descriptors = 0x80244000;
constexpr uint32_t setup_list = 0x80245000;
constexpr uint32_t light_table = 0x80280000;
constexpr uint32_t mark_records = 0x80290000;
constexpr uint32_t box_list = 0x80291000;

// Guest addresses with no game code behind them; SetUp maps them to the two note functions below,
// so a call through a planted pointer ends up in events.
constexpr uint32_t kill_routine = test_routine_base + 0x7000;
constexpr uint32_t record_hit_routine = test_routine_base + 0x7010;
constexpr uint32_t unit_kind = 2;

// Ordnance fields.
constexpr uint32_t position = 0x18, previous_position = 0x24, heading = 0x58, type_field = 0x70, owner_field = 0x84;
// Unit fields.
constexpr uint32_t unit_position = 0x0C, unit_state = 0x34, unit_flags = 0x38, unit_heading = 0x3C, damage_kind = 0x74,
                   hit_player = 0x75, hit_direction = 0x76, unit_slot = 0x88, hit_points = 0x8A;
// Three neighbouring bits of the unit's flag word. A hit needs the first, sets the second and
// clears the third.
constexpr uint32_t hittable = 0x10000000;
constexpr uint32_t hit_flag = 0x08000000;
constexpr uint32_t cleared_by_hit = 0x04000000;

// Global because the note functions are plain function pointers and cannot reach the fixture.
// SetUp empties it, so each case starts with no events.
std::vector<std::string> events;

// Records all five arguments of the kill message. Four arrive in r4 to r7; the fifth lies on the
// stack at r29 + 0x10, just past the space the MIPS calling convention reserves for the first
// four. The tests expect the firing unit first and the killed unit second.
void note_kill(uint8_t* rdram, recomp_context* ctx) {
    events.push_back("kill " + hex(static_cast<uint32_t>(ctx->r4)) + " " + hex(static_cast<uint32_t>(ctx->r5)) + " " +
                     hex(static_cast<uint32_t>(ctx->r6)) + " " + hex(static_cast<uint32_t>(ctx->r7)) + " " +
                     hex(load_u32(rdram, static_cast<uint32_t>(ctx->r29) + 0x10)));
}
void note_record_hit(uint8_t*, recomp_context* ctx) {
    events.push_back("record-hit " + hex(static_cast<uint32_t>(ctx->r4)) + " " + hex(static_cast<uint32_t>(ctx->r5)));
}

uint32_t unit(uint32_t i) {
    return units + 0x100 * i;
}
uint32_t record(uint32_t i) {
    return records + 0x100 * i;
}
// World elements are 44 bytes each and lie back to back, because the game walks them as one array.
uint32_t element(uint32_t i) {
    return elements + 44 * i;
}
uint32_t structure(uint32_t i) {
    return structures + 0x100 * i;
}

// What a test says about one unit; plant_units turns it into the game's layout. The default flags
// make a unit hittable and owned by no player, so a test spells out flags only for the exceptions.
struct Unit {
    float x;
    int16_t hp;
    uint32_t flags = hittable;
    uint32_t state = 0;
};

class OrdnanceHits : public test_support::ConsoleTest {
protected:
    // Builds the common scene. Tests also call it again inside their case loops to start afresh,
    // so whatever a case needs beyond this scene has to be planted after the call.
    void SetUp() override {
        ConsoleTest::SetUp();
        events.clear();
        log.clear();
        install_function_map({{kill_routine, note_kill}, {record_hit_routine, note_record_hit}});
        math_data::plant(rdram);
        // The pool's address is stored before the list routine is called, and kinds_on_list_a
        // later walks the records from that same address.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        store_u32(rdram, behaviour_table + 12 * unit_kind + 8, kill_routine);
        // The ordnance: type 3 at the origin, heading 0x3000, fired by unit 0 through its owner.
        set_type(3, 10, 0, 40);
        store_u32(rdram, object + type_field, 3);
        // Units are planted with heading 0x1000, so the hit direction comes out as 0x3000 - 0x1000
        // = 0x2000, a value neither heading has by itself.
        store_u16(rdram, object + heading, 0x3000);
        // The firing unit is found in two steps: the word at +0x84 of the ordnance gives the
        // owner, and the word at +0x5C of the owner gives the unit. Tests break either step to get
        // a shot without a firing unit.
        store_u32(rdram, object + owner_field, owner);
        store_u32(rdram, owner + 0x5C, unit(0));
        // Players 0..2; player 2's unit is unit 0, player 1's unit 3; their controller ports 4 + i.
        store_u32(rdram, player_count, 3);
        // Four control objects are written although the count is 3, so the last one lies past the
        // end the game is told about.
        for (uint32_t i = 0; i < 4; ++i) {
            store_u32(rdram, player_objects + 4 * i, players + 0x100 * i);
            store_u32(rdram, players + 0x100 * i + 0x1C, input_records + 0x30 * i);
            // Player i's input record carries i, and the tests look for that player's rumble at
            // entry i of what rumbles() returns.
            store_u32(rdram, input_records + 0x30 * i + 0x24, i);
        }
        // This link is what makes the direct hit record player 2 as the shooter when unit 0 fires.
        store_u32(rdram, players + 0x100 * 2 + 0x18, unit(0));
        store_u32(rdram, players + 0x100 * 1 + 0x18, unit(3));
        // Rumble allowed on every port; effect e's script lies at rumble_scripts + 0x10 e.
        store_u8(rdram, rumble_enabled, 1);
        store_u32(rdram, rumble_port_mask, 0xFFFFFFFF);
        store_u32(rdram, rumble_effect_table, rumble_table);
        // Scripts lie 0x10 apart so that rumbles() can work back from a script's address to its
        // effect number; the two strides must agree.
        for (uint32_t e = 0; e < 4; ++e) {
            store_u32(rdram, rumble_table + 4 * e, rumble_scripts + 0x10 * e);
        }
        // The game reads these factors from its own data, so they have to be planted. With 0.5, a
        // structure of height 2 gets its sphere centre 1 above its position.
        store_f32(rdram, record_hit_distance, 1.0f);
        store_f32(rdram, element_centre_factor, 0.5f);
        store_f32(rdram, structure_centre_factor, 0.5f);
        store_u32(rdram, light_table_word, light_table);
        store_u16(rdram, light_generation, 1);
        store_f32(rdram, column_climb_base, 1000.0f);
        // Both entries point at the same spot inside the light table's block, so the column
        // effects find a readable colour whichever entry they use.
        store_u32(rdram, colour_pointer_table + 4 * 14, light_table + 0x800);
        store_u32(rdram, colour_pointer_table + 4 * 15, light_table + 0x800);
        store_u32(rdram, structure_setup_list_word, setup_list);
    }

    // Plants the descriptor of one ordnance type and points the type table at it. Descriptors are
    // 0x40 bytes apart, so type 15 lies at +0x3C0. Radius and effect are single bytes; damage is a
    // signed halfword, stored by its bits. An effect of 0 means no detonation effect.
    void set_type(uint32_t number, uint8_t radius, uint8_t effect, int16_t damage) {
        uint32_t d = descriptors + 0x40 * number;
        store_u32(rdram, ordnance_types + 4 * number, d);
        store_u8(rdram, d + 0x28, radius);
        store_u8(rdram, d + 0x29, effect);
        store_u16(rdram, d + 0x2A, static_cast<uint16_t>(damage));
    }
    // The first point becomes the current position and the second the previous one. Hits are
    // looked for from the first point on: of two units ahead, the one nearer to it is taken.
    void segment(std::array<float, 3> from, std::array<float, 3> to) {
        for (uint32_t i = 0; i < 3; ++i) {
            store_f32(rdram, object + position + 4 * i, from[i]);
            store_f32(rdram, object + previous_position + 4 * i, to[i]);
        }
    }
    // Units 0.. in the active list at (x, 0, 0), kind 2, each with its own slot's box of
    // half-size 1 around it.
    void plant_units(const std::vector<Unit>& list) {
        for (uint32_t i = 0; i < list.size(); ++i) {
            uint32_t u = unit(i);
            store_u32(rdram, active_units + 4 * i, u);
            store_u32(rdram, u + 8, unit_kind);
            store_f32(rdram, u + unit_position, list[i].x);
            store_u16(rdram, u + hit_points, static_cast<uint16_t>(list[i].hp));
            // The bit a hit clears is set on every planted unit, so that flagged() can tell a
            // cleared bit from one that was never there.
            store_u32(rdram, u + unit_flags, list[i].flags | cleared_by_hit);
            store_u32(rdram, u + unit_state, list[i].state);
            store_u16(rdram, u + unit_heading, 0x1000);
            // Slot and list index are the same here, which is why the box below can be addressed
            // with i. A unit whose slot differed would be tested against another unit's box.
            store_u8(rdram, u + unit_slot, static_cast<uint8_t>(i));
            uint32_t box = anim_records + 236 * i + 0x2C;
            // Minimum corner first, then maximum. Boxes reach from -1 to 1 in y and z, so a
            // segment along x at y = 0 passes through them and one at y = 5 misses.
            const float corners[6] = {list[i].x - 1, -1, -1, list[i].x + 1, 1, 1};
            for (uint32_t k = 0; k < 6; ++k) {
                store_f32(rdram, box + 4 * k, corners[k]);
            }
        }
        // The active list is bounded by this count, so a shorter list planted later leaves old
        // pointers beyond the count.
        store_u32(rdram, active_unit_count, static_cast<uint32_t>(list.size()));
    }
    // The rumble effect each port started since the last call (-1 for none).
    std::vector<int> rumbles() {
        std::vector<int> started;
        for (uint32_t port = 0; port < 4; ++port) {
            // Port entries are 8 bytes and their first word is the current script; zero means none
            // is running.
            uint32_t script = load_u32(rdram, rumble_port_scripts + 8 * port);
            started.push_back(script == 0 ? -1 : static_cast<int>((script - rumble_scripts) / 0x10));
            // Clearing the entry keeps a rumble from being reported twice by two successive calls.
            store_u32(rdram, rumble_port_scripts + 8 * port, 0);
        }
        return started;
    }
    // Asks for both halves of a hit's change to the flag word. An untouched unit fails on both,
    // having the first bit clear and the second set.
    bool flagged(uint32_t u) const {
        uint32_t flags = load_u32(rdram, u + unit_flags);
        return (flags & hit_flag) != 0 && (flags & cleared_by_hit) == 0;
    }
    // Counts the records of one kind on the list. The head and the link at the start of each
    // record are signed halfword indices, and a negative one ends the walk, so an empty list gives
    // 0.
    uint32_t kinds_on_list_a(uint32_t kind) const {
        uint32_t count = 0;
        for (int16_t i = recomp::load_s16(rdram, new_list_a); i >= 0;
             i = recomp::load_s16(rdram, pool + 148 * static_cast<uint32_t>(i))) {
            count += load_u32(rdram, pool + 148 * static_cast<uint32_t>(i) + 8) == kind ? 1 : 0;
        }
        return count;
    }

    // Holds the watched writes of the explosion-order test, which needs to see when a value
    // changes and not just its final state.
    CallLog log;
};

TEST_F(OrdnanceHits, AnExplosionDamagesUnitsByDistanceFlagsThemAndCreditsKills) {
    // Bit 31 marks a player's unit and the player number starts at bit 29. Taking bit 29 out
    // again, as the last entry below does, gives player 0.
    const uint32_t player_1 = 0x80000000 | (1u << 29) | hittable;
    plant_units({
        {0.0f, 100},                        // the firing unit itself: not spared
        {5.0f, 100},                        // half the damage
        {12.0f, 100},                       // outside the radius
        {10.0f, 100, player_1},             // exactly at the radius: no damage, yet rumbled and flagged
        {3.0f, 100, 0},                     // not hittable
        {2.0f, 30},                         // 32 damage: killed
        {1.0f, 0, player_1 & ~(1u << 29)},  // dead already (player 0): only rumbled
    });
    // Damage falls linearly from 40 at the centre to 0 at the radius: at distance 5 it is 40 * (10
    // - 5) / 10 = 20, leaving 80 of 100; at distance 2 it is 32, which takes 30 down to 0 and not
    // to -2.
    call_with(func_8004C074, object, 10.0f);
    struct Expected {
        int16_t hp;
        bool flagged;
    };
    const Expected expected[] = {{60, true},   {80, true}, {100, false}, {100, true},
                                 {100, false}, {0, true},  {0, false}};
    for (uint32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(load_s16(rdram, unit(i) + hit_points), expected[i].hp);
        EXPECT_EQ(flagged(unit(i)), expected[i].flagged);
        if (expected[i].flagged) {
            EXPECT_EQ(load_u8(rdram, unit(i) + damage_kind), 3u);
            EXPECT_EQ(load_u16(rdram, unit(i) + hit_direction), 0x2000u) << "the ordnance's heading less the unit's";
        }
    }
    // Player 0's rumble comes from the dead unit 6 and player 1's from unit 3 at the very edge, so
    // neither death nor zero damage holds it back. An explosion starts effect 1, where a direct
    // hit starts effect 0.
    EXPECT_EQ(rumbles(), (std::vector<int>{1, 1, -1, -1}));
    // Just one message: unit 5 was alive before the blast. Unit 6 also ends at 0 but was dead
    // already, so it earns no credit.
    EXPECT_EQ(events, (Lines{"kill " + hex(unit(0)) + " " + hex(unit(5)) + " 2 0 0"}));
}

TEST_F(OrdnanceHits, AnExplosionWithoutAnOwnerDamagesButSendsNoKillMessage) {
    store_u32(rdram, object + owner_field, 0);
    // Distance 0 gives the full 40 against 10 hit points, so the unit certainly dies and a kill
    // message would be due if there were anyone to send it.
    plant_units({{0.0f, 10}});
    call_with(func_8004C074, object, 10.0f);
    EXPECT_EQ(load_s16(rdram, unit(0) + hit_points), 0);
    EXPECT_TRUE(events.empty());
    // An owner without a firing unit, and a firing unit whose kind has no message routine.
    for (uint32_t firing : {0u, unit(1)}) {
        // Restores the owner pointer zeroed above; without it the loop would repeat the ownerless
        // case and not reach the two later checks.
        SetUp();
        store_u32(rdram, owner + 0x5C, firing);
        plant_units({{0.0f, 10}, {50.0f, 10}});
        // Has to follow plant_units, which gives every unit kind 2. No routine is planted for kind
        // 26, and unit 1 stands 50 away, so it takes no damage itself.
        store_u32(rdram, unit(1) + 8, 26);
        call_with(func_8004C074, object, 10.0f);
        EXPECT_EQ(load_s16(rdram, unit(0) + hit_points), 0);
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(OrdnanceHits, ADirectHitSkipsTheFiringUnitAndTheDeadAndHitsTheNextOnTheSegment) {
    const uint32_t player_0 = 0x80000000 | hittable;
    // Everyone stands on the segment. Unit 0 fired, unit 1 has no hit points left, and unit 2 is
    // the first that can be hit, with unit 3 behind it to show that the search stops there.
    plant_units({{2.0f, 100}, {5.0f, 0, player_0}, {8.0f, 100}, {11.0f, 100}});
    segment({0, 0, 0}, {20, 0, 0});
    EXPECT_EQ(call(func_8004C2C0, {object, contact}), unit(2));
    EXPECT_EQ(load_f32(rdram, contact), 7.0f) << "where the segment enters the unit's box";
    // A direct hit has no fall-off: 100 - 40 = 60.
    EXPECT_EQ(load_s16(rdram, unit(2) + hit_points), 60);
    EXPECT_TRUE(flagged(unit(2)));
    EXPECT_EQ(load_u8(rdram, unit(2) + hit_player), 2u) << "player 2 fired";
    EXPECT_EQ(load_u8(rdram, unit(2) + damage_kind), 3u);
    EXPECT_EQ(load_u16(rdram, unit(2) + hit_direction), 0x2000u);
    EXPECT_FALSE(flagged(unit(0)));
    EXPECT_EQ(load_s16(rdram, unit(0) + hit_points), 100);
    EXPECT_FALSE(flagged(unit(1)));
    EXPECT_EQ(load_s16(rdram, unit(3) + hit_points), 100) << "one unit per hit";
    EXPECT_EQ(rumbles(), (std::vector<int>{0, -1, -1, -1})) << "the dead player's unit on the segment is rumbled";
    EXPECT_TRUE(events.empty());

    // The boxes end at y = 1, so this segment meets none of them and the routine returns 0 in
    // place of a unit.
    segment({0, 5, 0}, {20, 5, 0});
    EXPECT_EQ(call(func_8004C2C0, {object, contact}), 0u) << "above every box";
}

TEST_F(OrdnanceHits, ADirectHitTakesTheFullDamageNotBelowZeroExceptTypeFifteenWhichOnlyFlags) {
    struct Case {
        uint32_t type;
        int16_t hp, left;
        bool owner;
        Lines events;
    };
    set_type(15, 10, 0, 40);
    // With damage 40, 30 hit points end at 0 and 41 end at 1, which brackets the kill. The second
    // case is a kill without a firing unit, so the unit dies and no message goes out.
    const Case cases[] = {
        {3, 30, 0, true, {"kill " + hex(unit(0)) + " " + hex(unit(1)) + " 2 0 0"}},
        {3, 30, 0, false, {}},
        {15, 30, 30, true, {}},
        {3, 41, 1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SetUp();
        // SetUp describes type 3 alone, so type 15 is planted again. It gets the same damage of
        // 40, so hit points left at 30 come from the type number and not from a harmless
        // descriptor.
        set_type(15, 10, 0, 40);
        store_u32(rdram, object + type_field, c.type);
        if (!c.owner) {
            store_u32(rdram, object + owner_field, 0);
        }
        // Without an owner there is no firing unit: unit 0 is the one hit then.
        plant_units({{2.0f, c.owner ? int16_t{100} : c.hp}, {5.0f, c.hp}});
        segment({0, 0, 0}, {20, 0, 0});
        // Unit 0 is spared as the firing unit when there is an owner, and is the first box on the
        // segment when there is none.
        uint32_t hit = c.owner ? unit(1) : unit(0);
        EXPECT_EQ(call(func_8004C2C0, {object, contact}), hit);
        EXPECT_EQ(load_s16(rdram, hit + hit_points), c.left);
        EXPECT_TRUE(flagged(hit));
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(OrdnanceHits, UnitRecordsInTheRadiusTakeTruncatedFallingDamageThroughTheirOwnRoutine) {
    // An odd damage makes the truncation visible: at distance 5 the share is 41 * 5 / 10 = 20.5,
    // and 20 is taken, leaving 80.
    set_type(3, 10, 0, 41);
    const float xs[] = {5.0f, 0.0f, 10.0f, 11.0f, 1.0f};
    const uint32_t types[] = {1, 1, 1, 1, 2};  // type 2 has no descriptor
    for (uint32_t i = 0; i < 5; ++i) {
        store_u32(rdram, unit_records + 4 * i, record(i));
        store_f32(rdram, record(i) + 0x0C, xs[i]);
        store_u32(rdram, record(i) + 0x38, types[i]);
        store_u16(rdram, record(i) + 0x6A, 100);  // hit points
        // Record 2, exactly at the radius, loses nothing, so this word going to 0 is the sole sign
        // that it was hit at all.
        store_u32(rdram, record(i) + 0x40, 7);    // state time, which every hit clears
    }
    store_u32(rdram, unit_record_count, 5);
    // Entry 1 of the table. Entry 2 stays empty, which is why record 4 is left alone although it
    // stands just 1 away.
    store_u32(rdram, unit_record_types + 4, record_descriptors);
    call_with(func_8004C520, object, 10.0f);
    // 20.5, 41 and 0 truncated, taken by the damage routine; the last two are out of reach.
    struct Expected {
        int16_t hit_points;
        uint32_t state_time;
    };
    const Expected expected[] = {{80, 0}, {59, 0}, {100, 0}, {100, 7}, {100, 7}};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(load_s16(rdram, record(i) + 0x6A), expected[i].hit_points) << i;
        EXPECT_EQ(load_u32(rdram, record(i) + 0x40), expected[i].state_time) << i;
    }
}

TEST_F(OrdnanceHits, ADirectHitOnAUnitRecordSpawnsTheDetonationAndCallsTheTypesHitRoutine) {
    struct Case {
        const char* name;
        uint8_t effect;
        uint32_t hit_routine;
        uint32_t effects;
        Lines events;
    };
    const Case cases[] = {
        {"effect and hit routine", 7, record_hit_routine, 1, {"record-hit " + hex(record(2)) + " " + hex(object)}},
        {"no detonation effect", 0, record_hit_routine, 0, {"record-hit " + hex(record(2)) + " " + hex(object)}},
        {"no hit routine", 7, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_type(3, 10, c.effect, 40);
        // Record 0 is the firing unit; record 1's type has no descriptor (passed over: the game
        // would read its height at address 0x44); record 2 has its hit centre (2 above its
        // position) on the segment; record 3 lies further along.
        store_u32(rdram, owner + 0x5C, record(0));
        const uint32_t types[] = {1, 2, 1, 1};
        for (uint32_t i = 0; i < 4; ++i) {
            store_u32(rdram, unit_records + 4 * i, record(i));
            // The records stand at x = 4, 5, 6 and 7, so the firing unit and the record without a
            // descriptor both come before the one expected to be hit.
            store_f32(rdram, record(i) + 0x0C, 4.0f + static_cast<float>(i));
            store_f32(rdram, record(i) + 0x10, -2.0f);
            store_u32(rdram, record(i) + 0x38, types[i]);
        }
        store_u32(rdram, unit_record_count, 4);
        store_u32(rdram, unit_record_types + 4, record_descriptors);
        // The height added to a record's position to get its hit centre: -2 + 2 = 0, right on the
        // segment.
        store_f32(rdram, record_descriptors + 0x44, 2.0f);
        store_u32(rdram, unit_record_hit_routines + 4, c.hit_routine);
        segment({0, 0, 0}, {20, 0, 0});
        // The hit routine and the detonation effect are independent: either can be absent without
        // holding back the other or changing the returned record.
        EXPECT_EQ(call(func_8004C648, {object}), record(2));
        // Kind 5 is what a detonation effect appears as on the list; SetUp has started the list
        // afresh, so the count belongs to this case.
        EXPECT_EQ(kinds_on_list_a(5), c.effects);
        EXPECT_EQ(events, c.events);
    }
    // Runs on the records left by the last case, whose hit centres are at y = 0, 9 away from this
    // segment.
    segment({0, 9, 0}, {20, 9, 0});
    EXPECT_EQ(call(func_8004C648, {object}), 0u) << "far from every hit centre";
}

TEST_F(OrdnanceHits, AnExplosionMarksTheStructuresInItsRadius) {
    const float xs[] = {5.0f, 10.0f, 11.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        store_u32(rdram, structure_list + 4 * i, structure(i));
        store_f32(rdram, structure(i) + 0x28, xs[i]);
        // A filler that no ordnance type here uses, so an untouched mark can be told from one
        // holding the type number 3.
        store_u8(rdram, structure(i) + 0x60, 0xEE);
    }
    store_u32(rdram, structure_list + 12, 0);
    // The radius itself counts as inside: the structure at exactly 10 is marked, the one at 11 is
    // not.
    call_with(func_8004CB08, object, 10.0f);
    EXPECT_EQ(load_u8(rdram, structure(0) + 0x60), 3u);
    EXPECT_EQ(load_u8(rdram, structure(1) + 0x60), 3u);
    EXPECT_EQ(load_u8(rdram, structure(2) + 0x60), 0xEEu);
}

TEST_F(OrdnanceHits, ADirectHitOnStructuresNeedsTheSegmentNearTheirSphereAndNeverHitsTypeNine) {
    // One structure of width 4 and height 2 at (10, 0, 0): its sphere centre (10, 1, 0), radius 2.
    store_u32(rdram, structure_list, structure(0));
    store_u32(rdram, structure_list + 4, 0);
    store_u32(rdram, structure(0) + 0x0C, 1);
    store_u32(rdram, structure_types + 4, structure_descriptors);
    store_f32(rdram, structure_descriptors + 0x08, 4.0f);
    store_f32(rdram, structure_descriptors + 0x0C, 2.0f);
    store_f32(rdram, structure(0) + 0x28, 10.0f);
    store_u8(rdram, structure(0) + 0x60, 0xEE);
    store_u16(rdram, structure(0) + 0x44, 0x1111);
    // Its model's list holds one triangle in its plane x = 0, spanning y and z from -5 to 5,
    // placed at the structure's position with no turn and a scale of 1.
    store_u32(rdram, structure(0) + 0x1C, structures + 0x800);
    store_u32(rdram, structures + 0x804, element_list);
    trigonometry_data::plant(rdram);  // the library's sine and cosine of the placement
    store_f32(rdram, placement_scale, 1.0f);
    test_support::write_list_vertices(rdram, element_list + 0x100, {{0, -5, -5}, {0, 5, -5}, {0, 0, 5}});
    test_support::GeometryList(rdram, element_list).vertices(element_list + 0x100, 3).triangle(0, 1, 2).end();
    set_type(9, 10, 0, 40);
    store_u32(rdram, object + type_field, 9);
    // Goes straight through the sphere's centre and the triangle, so nothing but the type number
    // can prevent the hit.
    segment({0, 1, 0}, {20, 1, 0});
    EXPECT_EQ(call(func_8004CE84, {object, contact}), 0u) << "type 9";
    EXPECT_EQ(load_u8(rdram, structure(0) + 0x60), 0xEEu);
    store_u32(rdram, object + type_field, 3);
    // At z = -4 the triangle spans y from -4.5 to 4.5, so y = 4 lies inside it. From the sphere's
    // centre the line is 3 off in y and 4 in z, so 5 away against a radius of 2.
    segment({0, 4, -4}, {20, 4, -4});
    EXPECT_EQ(call(func_8004CE84, {object, contact}), 0u) << "through the triangle, but far from the sphere";
    EXPECT_EQ(load_u8(rdram, structure(0) + 0x60), 0xEEu);
    EXPECT_EQ(load_u16(rdram, structure(0) + 0x44), 0x1111u);
    segment({0, 9, 0}, {20, 9, 0});
    EXPECT_EQ(call(func_8004CE84, {object, contact}), 0u) << "above it";
    segment({20, 1, 0}, {0, 1, 0});
    // Unlike the unit routines this returns 1 and not an address; which structure was hit shows in
    // its mark.
    EXPECT_EQ(call(func_8004CE84, {object, contact}), 1u);
    EXPECT_NEAR(load_f32(rdram, contact), 10.0f, 1e-3);
    EXPECT_NEAR(load_f32(rdram, contact + 4), 1.0f, 1e-3);
    EXPECT_EQ(load_u8(rdram, structure(0) + 0x60), 3u);
    // The ordnance's heading is stored as it is, not as a difference as it is for units.
    EXPECT_EQ(load_u16(rdram, structure(0) + 0x44), 0x3000u);
}

// World elements in a plain array (the spatial tree answers every element of an array it was
// not built for), each with a list whose first matrix command places its effects, and flat
// boxes along x (half size (1, 0, 0), whose fast length is exactly 1).
class WorldElementExplosion : public OrdnanceHits {
protected:
    void SetUp() override {
        // The base scene comes first; what follows adds to it.
        OrdnanceHits::SetUp();
        test_support::write_fixed_matrix(rdram, element_matrix, test_support::translation_matrix(0, 0, 0));
        test_support::GeometryList(rdram, element_list).matrix(element_matrix).end();
        store_u32(rdram, world_root_word, elements);
        // Level 2 with no scene running is the state in which material 16 can break; the cases
        // change one of the two at a time.
        store_u32(rdram, current_level, 2);
        store_u32(rdram, scene_active, 0);
    }
    // Writes one element with a box of half size 1 along x. The word at +0x24 holds the material
    // in its top six bits and the linked mark in bit 23.
    void plant_element(uint32_t i, float x, uint32_t packed, uint32_t material, bool linked = false) {
        uint32_t e = element(i);
        store_u32(rdram, e + 0x04, element_list);
        const float box[6] = {x - 1, 0, 0, x + 1, 0, 0};
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, e + 0x08 + 4 * k, box[k]);
        }
        store_u32(rdram, e + 0x20, packed);
        store_u32(rdram, e + 0x24, material << 26 | (linked ? 0x00800000 : 0));
        // An empty list pointer in the next element ends the array, so elements have to be planted
        // in rising order: planting element 0 after element 1 would cut element 1 off.
        store_u32(rdram, element(i + 1) + 0x04, 0);  // the array's end
    }
    // The routine takes the address of the blast's centre, not the ordnance, so the ordnance's
    // type plays no part here.
    void explode(float radius) {
        call_with(func_8004CBA0, elements, object + position, radius);
    }
};

TEST_F(WorldElementExplosion, IntactElementsBreakByTheirMaterialAndSpawnTheirEffect) {
    struct Case {
        const char* name;
        uint32_t packed, material;
        uint32_t scene, level;
        uint32_t packed_after, linked_after;
        bool effect;
    };
    // Materials 2 and 8 set bit 25 and clear the low twelve bits: 0x00123456 becomes 0x02123000.
    // Materials 9 and 16 set bit 24 and keep the rest. In the last three cases the bits above the
    // low twelve are zero, and of those materials 24 alone reacts, setting bit 25 on itself and on
    // its linked part.
    const Case cases[] = {
        {"already destroyed", 0x01123456, 9, 0, 2, 0x01123456, 0, false},
        {"material 2: destroyed alone", 0x00123456, 2, 0, 2, 0x02123000, 0, true},
        {"material 8: destroyed alone", 0x00123456, 8, 0, 2, 0x02123000, 0, true},
        {"material 9: with its linked parts", 0x00123456, 9, 0, 2, 0x01123456, 0x01000000, true},
        {"material 16 outside a scene and level 1", 0x00123456, 16, 0, 2, 0x01123456, 0x01000000, true},
        {"material 16 while a scene runs", 0x00123456, 16, 1, 2, 0x00123456, 0, false},
        {"material 16 in level 1", 0x00123456, 16, 0, 1, 0x00123456, 0, false},
        {"no field A: material 24 only", 0x00000456, 24, 0, 2, 0x02000000, 0x02000000, false},
        {"no field A: material 9 does not react", 0x00000456, 9, 0, 2, 0x00000456, 0, false},
        {"no field A: material 2 does not react", 0x00000456, 2, 0, 2, 0x00000456, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, scene_active, c.scene);
        store_u32(rdram, current_level, c.level);
        plant_element(0, 5.0f, c.packed, c.material);
        // At x = 100 the blast cannot reach it, so a change to its word can come only through the
        // link.
        plant_element(1, 100.0f, 0, 13, true);  // linked to element 0, out of reach
        explode(10.0f);
        EXPECT_EQ(load_u32(rdram, element(0) + 0x20), c.packed_after);
        EXPECT_EQ(load_u32(rdram, element(1) + 0x20), c.linked_after);
        if (c.material != 24) {
            // Asks whether an effect was spawned at all, not how many; a material may spawn more
            // than one.
            EXPECT_EQ(kinds_on_list_a(5) != 0, c.effect);
        }
    }
}

TEST_F(WorldElementExplosion, OnlyElementsWhoseBoxReachesIntoTheSphereAreTouched) {
    // Reach: 1 > (fast distance to the middle) − radius.
    plant_element(0, 10.5f, 0x00001000, 9);
    plant_element(1, 11.0f, 0x00001000, 9);
    plant_element(2, -10.9f, 0x00001000, 9);
    plant_element(3, 12.0f, 0x00001000, 9);
    // With radius 10 the distances 10.5, 11, 10.9 and 12 leave 0.5, 1, 0.9 and 2. The half size of
    // 1 must be greater, so the first and third elements break and the second, at exactly 1, does
    // not.
    explode(10.0f);
    EXPECT_EQ(load_u32(rdram, element(0) + 0x20), 0x01001000u);
    EXPECT_EQ(load_u32(rdram, element(1) + 0x20), 0x00001000u) << "exactly at the limit";
    EXPECT_EQ(load_u32(rdram, element(2) + 0x20), 0x01001000u);
    EXPECT_EQ(load_u32(rdram, element(3) + 0x20), 0x00001000u);
}

TEST_F(WorldElementExplosion, TheExplosionRoutineReachesUnitsRecordsElementsThenStructuresWhenThereAreAny) {
    set_type(3, 10, 0, 40);
    plant_units({{0.0f, 10}});
    store_u32(rdram, unit_records, record(0));
    store_f32(rdram, record(0) + 0x0C, 3.0f);
    store_u32(rdram, record(0) + 0x38, 1);
    store_u32(rdram, unit_record_count, 1);
    store_u32(rdram, unit_record_types + 4, record_descriptors);
    plant_element(0, 5.0f, 0x00001000, 9);
    store_u32(rdram, structure_list, structure(0));
    store_u32(rdram, structure_list + 4, 0);
    struct Case {
        const char* name;
        bool has_list;
        uint32_t first_word;
        uint8_t structure_mark;
    };
    // Set once, ahead of the loop. The cases do not call SetUp again but put back by hand what the
    // explosion changes.
    log.watch_halfword(rdram, record(0) + 0x6A, "record hit points");
    // Structures are reached when the set-up list pointer is set and the list's first word is not
    // zero; each of the two later cases fails one of these conditions.
    const Case cases[] = {
        {"structures placed", true, 1, 3},
        {"an empty set-up list", true, 0, 0xEE},
        {"no set-up list at all", false, 0, 0xEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plant_units({{0.0f, 10}});
        plant_element(0, 5.0f, 0x00001000, 9);
        store_u16(rdram, record(0) + 0x6A, 100);
        store_u8(rdram, structure(0) + 0x60, 0xEE);
        store_u32(rdram, structure_setup_list_word, c.has_list ? setup_list : 0);
        store_u32(rdram, setup_list, c.first_word);
        // Comes after the resets above, so restoring the record's 100 hit points cannot show up
        // among the lines checked below.
        log.clear();
        events.clear();
        log.note("start");
        call(func_8004D014, {object});
        // Unit 0 stands at the centre of its own shot, so it is both the sender and the one
        // killed.
        EXPECT_EQ(events, (Lines{"kill " + hex(unit(0)) + " " + hex(unit(0)) + " 2 0 0"})) << "units first";
        // The log prints hexadecimal: 40 * 7 / 10 = 28 from 100 leaves 72, which is 0x48.
        EXPECT_EQ(log.lines(), (Lines{"start", "record hit points 48"}))
            << "then the record at distance 3: 7 / 10 × 40 from 100";
        EXPECT_EQ(load_u32(rdram, element(0) + 0x20), 0x01001000u) << "then the world elements";
        EXPECT_EQ(load_u8(rdram, structure(0) + 0x60), c.structure_mark);
    }
}

TEST_F(OrdnanceHits, ASurfaceMarkLiftsAPointAtOrBelowTheHighestBoxOntoItsTop) {
    store_u32(rdram, mark_ring, mark_records);
    store_u16(rdram, mark_ring_capacity, 4);
    struct Case {
        float y, top;
        uint32_t result;
        float y_after;
        uint8_t marked;
    };
    for (const Case& c : {Case{3.0f, 5.0f, 1, 5.0f, 1}, Case{5.0f, 5.0f, 1, 5.0f, 1}, Case{6.0f, 5.0f, 0, 6.0f, 0}}) {
        SCOPED_TRACE(c.y);
        SetUp();
        store_u32(rdram, mark_ring, mark_records);
        store_u16(rdram, mark_ring_capacity, 4);
        // The first byte of a mark record tells whether it is in use; zeroing it makes a mark
        // placed by this call stand out.
        store_u8(rdram, mark_records, 0);
        // The level's box list: one box around (1, 2) with its top at the case's height, and
        // a higher one elsewhere. A box: min x +0x04, min z +0x0C, max x +0x10, top +0x14,
        // max z +0x18.
        store_u32(rdram, box_list_word, box_list);
        // The second box is far higher but does not contain (1, 2). If the query ignored a box's
        // extent, the mark would land at 99.
        const float boxes[2][5] = {{0.0f, 1.0f, 2.0f, c.top, 3.0f}, {10.0f, 10.0f, 20.0f, 99.0f, 20.0f}};
        for (uint32_t k = 0; k < 2; ++k) {
            // Boxes start 4 bytes into the list and are 44 bytes each. A nonzero first word says
            // that a box is there, and a zero word at 4 + 2 * 44 ends the list.
            uint32_t box = box_list + 4 + 44 * k;
            store_u32(rdram, box, 1);
            // Offsets in the order of the values in boxes; +0x08 is left out because the test
            // plants no value there.
            const uint32_t fields[5] = {0x04, 0x0C, 0x10, 0x14, 0x18};
            for (uint32_t n = 0; n < 5; ++n) {
                store_f32(rdram, box + fields[n], boxes[k][n]);
            }
        }
        store_u32(rdram, box_list + 4 + 88, 0);
        store_f32(rdram, point, 1.0f);
        store_f32(rdram, point + 4, c.y);
        store_f32(rdram, point + 8, 2.0f);
        // The top itself still counts: y = 5 under a top of 5 gives a mark, while y = 6 gives 0,
        // leaves the point alone and places nothing.
        EXPECT_EQ(call(func_8004CA20, {point}), c.result);
        EXPECT_EQ(load_f32(rdram, point + 4), c.y_after);
        EXPECT_EQ(load_f32(rdram, point), 1.0f);
        EXPECT_EQ(load_f32(rdram, point + 8), 2.0f) << "a copy of the point is lifted";
        EXPECT_EQ(load_u8(rdram, mark_records), c.marked);
        if (c.marked) {
            // The mark's position follows the in-use byte at +4, with the box's top as its y. The
            // next four words must be zero for a fresh mark.
            EXPECT_EQ(load_f32(rdram, mark_records + 4), 1.0f);
            EXPECT_EQ(load_f32(rdram, mark_records + 8), c.top);
            EXPECT_EQ(load_f32(rdram, mark_records + 12), 2.0f);
            for (uint32_t k = 0; k < 3; ++k) {
                EXPECT_EQ(load_u32(rdram, mark_records + 0x10 + 4 * k), 0u);
            }
            EXPECT_EQ(load_u32(rdram, mark_records + 0x1C), 0u);
        }
    }
}

}  // namespace

}  // namespace ordnance_hits_test
