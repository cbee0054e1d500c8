// The conditions of the level's rules beside the flag and compound ones: whether a thing stands
// in a zone of the level or how many units of a side do, a player's input, the state of a door,
// a world record, a unit's or a group's placement, a unit's target and signal, five range tests
// and the routines that answer a constant. Each takes its command in a0 and answers in v0
// (non-zero true); none keeps state of its own.
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "objects/door_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/trigger_targets.h"
#include "units/unit_layout.h"
#include "world/geometry_calls.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::world::point_in_box;
namespace reference_type = generated::objects::reference_type;
namespace objects = generated::objects;
namespace system_words = generated::system;
namespace units = generated::units;
namespace group_entry = generated::groups::group_entry;
namespace link_record = generated::units::link_record;
namespace unit_object = generated::units::unit_object;
namespace placement = generated::units::placement;
namespace world_cell = generated::world::world_cell;
namespace cell_packed = generated::world::cell_packed;

namespace {

// The zone conditions' operands.
namespace zone_command {
constexpr uint32_t zone = 0x04;
constexpr uint32_t id = 0x08;
constexpr uint32_t kind = 0x0C;
constexpr uint32_t count = 0x10;  // the unit count's word (kind 0)
}  // namespace zone_command

// A zone is a box of the trigger box table: minimum x, y, z then maximum.
constexpr uint32_t zone_size = 24;

// The unit count's word: it counts only with bit 31 set; bit 18 counts the units of the side
// (bits 29-30) inside the zone, otherwise the count is 0; the comparison (bits 21-24) is made
// with m (bits 25-28).
namespace zone_count {
constexpr uint32_t enabled = 0x80000000;
constexpr uint32_t counts_units = 0x00040000;
constexpr uint32_t side_shift = 29;
constexpr uint32_t reference_shift = 25;
constexpr uint32_t comparison_shift = 21;
}  // namespace zone_count

uint32_t zone_box(const uint8_t* rdram, uint32_t zone) {
    uint32_t table = load_u32(rdram, system_words::trigger_box_table);
    return table == 0 ? 0 : table + zone_size * zone;
}

// The units of the side that count for zone tests (flag bit 28) and stand in the box.
int32_t units_inside(uint8_t* rdram, recomp_context* ctx, uint32_t side, uint32_t box) {
    int32_t found = 0;
    for (int32_t k = 0; k < load_s32(rdram, units::active_unit_count); ++k) {
        uint32_t unit = load_u32(rdram, units::active_unit_list + 4 * static_cast<uint32_t>(k));
        if (load_u32(rdram, unit + unit_object::colour_index) == side &&
            (load_u32(rdram, unit + unit_object::flags) & unit_object::on_maps) != 0 &&
            point_in_box(rdram, ctx, unit + unit_object::x, box)) {
            ++found;
        }
    }
    return found;
}

bool compare_count(uint32_t comparison, int32_t count, int32_t reference) {
    switch (comparison) {
        case 0:
            return count == reference;
        case 1:
            return count != reference;
        case 2:
            return count < reference;
        case 3:
            return count > reference;
        case 4:
            return count <= reference;
        case 5:
            return count >= reference;
        default:
            return false;
    }
}

bool count_in_zone(uint8_t* rdram, recomp_context* ctx, uint32_t word, uint32_t box) {
    if ((word & zone_count::enabled) == 0) {
        return false;
    }
    int32_t count = 0;
    if ((word & zone_count::counts_units) != 0) {
        count = units_inside(rdram, ctx, (word >> zone_count::side_shift) & 3, box);
    }
    auto reference = static_cast<int32_t>((word >> zone_count::reference_shift) & 0xF);
    return compare_count((word >> zone_count::comparison_shift) & 0xF, count, reference);
}

// The point (+0x0C) of the thing of kind `kind` with `id` that a zone test looks at: a sliding
// door's closed position, a unit's, a group unit's or a player's unit's position; 0 when there
// is none or the kind names no such thing.
uint32_t zone_point(uint8_t* rdram, recomp_context* ctx, uint32_t kind, uint32_t id) {
    constexpr uint32_t position = 0x0C;
    uint32_t thing = 0;
    switch (kind) {
        case reference_type::sliding_door:
            thing = call_routine(rdram, ctx, func_80047B48, id);
            break;
        case reference_type::unit:
            thing = find_unit(rdram, ctx, id);
            break;
        case reference_type::group:
            thing = find_group_unit(rdram, ctx, id);
            break;
        case reference_type::player:
            thing = find_player_unit(rdram, ctx, id);
            break;
        default:
            break;
    }
    return thing == 0 ? 0 : thing + position;
}

// The input record of the player named by `kind` and `id`: a player's control object by its
// id, or the player controlling the unit with the id; 0 for none.
uint32_t input_record(uint8_t* rdram, recomp_context* ctx, uint32_t kind, uint32_t id) {
    uint32_t player = 0;
    if (kind == reference_type::player) {
        player = call_routine(rdram, ctx, func_8004E840, id);
    } else if (kind == reference_type::unit) {
        uint32_t unit = find_unit(rdram, ctx, id);
        uint32_t flags = unit == 0 ? 0 : load_u32(rdram, unit + unit_object::flags);
        if ((flags & unit_object::player_steered) != 0) {
            player = objects::player_object(rdram, (flags >> unit_object::player_index_shift) & 3);
        }
    }
    return player == 0 ? 0 : load_u32(rdram, player + objects::player::input);
}

uint32_t world_record(const uint8_t* rdram, uint32_t id) {
    return load_u32(rdram, system_words::world_cell_table) + world_cell::size * id;
}

// A world collision record's state: bits 0-1 of the first byte of its packed word (the draw's
// sub-list selector), read as the game reads it, as a byte.
uint32_t world_record_state(const uint8_t* rdram, uint32_t record) {
    return load_u8(rdram, record + world_cell::packed) & cell_packed::selector_mask;
}

// The player input condition's operands after the target, and the input record's halfword its
// test 0 compares with.
namespace input_command {
constexpr uint32_t test = 0x0C;
constexpr uint32_t value = 0x10;
}  // namespace input_command
constexpr uint32_t input_count = 0x2A;

bool holds_all(uint32_t halfword, uint32_t value) {
    return (halfword & value) == value;
}

}  // namespace

// In zone: a0 = command (+4 zone, +8 id, +0xC kind, +0x10 count word). True when the thing lies
// in the zone, or for kind 0 when the count of units of a side in the zone compares true; false
// for a level without zones, a thing not found and kinds naming no thing with a place.
extern "C" void func_8001EE78(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t box = zone_box(rdram, load_u32(rdram, command + zone_command::zone));
    uint32_t kind = load_u32(rdram, command + zone_command::kind);
    bool result = false;
    if (box != 0 && kind == target_kind::world_record) {
        result = count_in_zone(rdram, ctx, load_u32(rdram, command + zone_command::count), box);
    } else if (box != 0) {
        uint32_t point = zone_point(rdram, ctx, kind, load_u32(rdram, command + zone_command::id));
        result = point != 0 && point_in_box(rdram, ctx, point, box);
    }
    set_result(ctx, result ? 1 : 0);
}

// In zone, id 0 allowed: with a non-zero id the answer of func_8001EE78; with id 0 the unit,
// group unit or player's unit with id 0 is tested (kinds 0 and 2 are then false).
extern "C" void func_8001F0F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    if (load_u32(rdram, command + zone_command::id) != 0) {
        set_result(ctx, call_routine(rdram, ctx, func_8001EE78, command));
        return;
    }
    uint32_t kind = load_u32(rdram, command + zone_command::kind);
    uint32_t box = zone_box(rdram, load_u32(rdram, command + zone_command::zone));
    bool result = false;
    if (box != 0 && kind != target_kind::world_record && kind != reference_type::sliding_door) {
        uint32_t point = zone_point(rdram, ctx, kind, 0);
        result = point != 0 && point_in_box(rdram, ctx, point, box);
    }
    set_result(ctx, result ? 1 : 0);
}

// In zone, continuous: 3 inside, 1 outside; always true, so its action runs every frame and
// reads the truth from bit 1.
extern "C" void func_8001F1E4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    set_result(ctx, 2 * call_routine(rdram, ctx, func_8001F0F0, command) + 1);
}

// Not in zone: the opposite of func_8001F0F0.
extern "C" void func_8001F208(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    set_result(ctx, call_routine(rdram, ctx, func_8001F0F0, command) == 0 ? 1 : 0);
}

// Player input: a0 = command (+4 id, +8 kind 14 or 8, +0xC test, +0x10 value). Test 0: the value
// (unsigned) is below the record's halfword +0x2A; tests 1, 2 and 3: every bit of the value is
// set in its halfword +6, +8 or +0xA; other tests, other kinds, or no player are false. The game
// reads the halfwords through a player whose input record word is 0; here that player has no
// record to test, and the answer is false.
extern "C" void func_8001ED40(uint8_t* rdram, recomp_context* ctx) {
    namespace input = objects::input;
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t record = input_record(rdram, ctx, load_u32(rdram, command + target_command::kind),
                                   load_u32(rdram, command + target_command::id));
    uint32_t value = load_u32(rdram, command + input_command::value);
    bool result = false;
    if (record != 0) {
        switch (load_u32(rdram, command + input_command::test)) {
            case 0:
                result = value < load_u16(rdram, record + input_count);
                break;
            case 1:
                result = holds_all(load_u16(rdram, record + input::pressed), value);
                break;
            case 2:
                result = holds_all(load_u16(rdram, record + input::released), value);
                break;
            case 3:
                result = holds_all(load_u16(rdram, record + input::held), value);
                break;
            default:
                break;
        }
    }
    set_result(ctx, result ? 1 : 0);
}

// Thing in state 2: a0 = command (+4 id, +8 kind). Kinds 0, 13 and 15: the world record's state
// is not 0 (the table is indexed without a bound, as in the game); kind 8: the unit placement
// is in play; kind 11: the group entry is in play. Other kinds, or no entry, are false.
extern "C" void func_8001F228(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t id = load_u32(rdram, command + target_command::id);
    bool result = false;
    switch (load_u32(rdram, command + target_command::kind)) {
        case target_kind::world_record:
        case reference_type::world_collision:
        case target_kind::world_record_too:
            result = world_record_state(rdram, world_record(rdram, id)) != 0;
            break;
        case reference_type::unit: {
            uint32_t entry =
                call_routine(rdram, ctx, func_80059D70, load_u32(rdram, system_words::unit_entry_table), id);
            result = entry != 0 && placement_state(load_u32(rdram, entry + placement::state)) == placement_in_play;
            break;
        }
        case reference_type::group: {
            uint32_t entry =
                call_routine(rdram, ctx, func_800687B0, load_u32(rdram, system_words::group_entry_table), id);
            result =
                entry != 0 && placement_state(load_u32(rdram, entry + group_entry::state_word)) == placement_in_play;
            break;
        }
        default:
            break;
    }
    set_result(ctx, result ? 1 : 0);
}

// Thing in state n: a0 = command (+4 id, +8 kind, +0xC expected state). A sliding door's state
// s (0 to 4) is written s + 3 in the rule; a world record (kind 13) compares its state as it is.
// Nothing found, a door state above 4 and every other kind are false.
extern "C" void func_8001F4CC(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t expected_state = 0x0C;
    constexpr uint32_t door_state_offset = 3;
    constexpr uint32_t last_door_state = 4;
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t kind = load_u32(rdram, command + target_command::kind);
    uint32_t expected = load_u32(rdram, command + expected_state);
    uint32_t thing = call_routine(rdram, ctx, func_80049670, load_u32(rdram, command + target_command::id), kind);
    bool result = false;
    if (thing != 0 && kind == reference_type::sliding_door) {
        uint32_t state = objects::record_state(rdram, thing);
        result = state <= last_door_state && expected == state + door_state_offset;
    } else if (thing != 0 && kind == reference_type::world_collision) {
        result = expected == world_record_state(rdram, thing);
    }
    set_result(ctx, result ? 1 : 0);
}

// Unit engages target: a0 = command (+4 id, +8 kind 8, +0xC target id or 0 for any). The unit
// must have a target; a named one must have that id and be in the unit's sight (link flag bit
// 11). A unit without a link record has nothing in sight: the game reads its flags through
// address 0, here a named target is then not engaged.
extern "C" void func_8001F5B0(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t target_id = 0x0C;
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t unit = load_u32(rdram, command + target_command::kind) == reference_type::unit
                        ? find_unit(rdram, ctx, load_u32(rdram, command + target_command::id))
                        : 0;
    uint32_t target =
        unit == 0 ? 0 : load_u32(rdram, unit + unit_object::target_record + generated::units::target_record::target);
    uint32_t wanted = load_u32(rdram, command + target_id);
    bool result = false;
    if (target != 0 && wanted == 0) {
        result = true;
    } else if (target != 0 && load_u16(rdram, target + unit_object::id) == wanted) {
        uint32_t link = load_u32(rdram, unit + unit_object::link);
        result = link != 0 && (load_u32(rdram, link + link_record::flags) & link_record::target_visible) != 0;
    }
    set_result(ctx, result ? 1 : 0);
}

// Unit signal: a0 = command (+4 id, +8 kind 8, +0xC value). True once per signal: when the
// unit's side byte holds the value, it becomes 255.
extern "C" void func_8001FE28(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t value = 0x0C;
    constexpr uint8_t consumed = 0xFF;
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t unit = load_u32(rdram, command + target_command::kind) == reference_type::unit
                        ? find_unit(rdram, ctx, load_u32(rdram, command + target_command::id))
                        : 0;
    bool result = unit != 0 && load_u8(rdram, unit + unit_object::side) == load_u32(rdram, command + value);
    if (result) {
        store_u8(rdram, unit + unit_object::side, consumed);
    }
    set_result(ctx, result ? 1 : 0);
}

namespace {

// The range tests: true when the command's word +0x18 is below 6. Each would select an entry of
// its own six-entry table of the game's data, which it never reads.
void range_test(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t entry = 0x18;
    constexpr uint32_t entries = 6;
    set_result(ctx, load_u32(rdram, argument(rdram, ctx, 0) + entry) < entries ? 1 : 0);
}

}  // namespace

extern "C" void func_80020C6C(uint8_t* rdram, recomp_context* ctx) {
    range_test(rdram, ctx);
}
extern "C" void func_80020CA0(uint8_t* rdram, recomp_context* ctx) {
    range_test(rdram, ctx);
}
extern "C" void func_80020CD4(uint8_t* rdram, recomp_context* ctx) {
    range_test(rdram, ctx);
}
extern "C" void func_80020D08(uint8_t* rdram, recomp_context* ctx) {
    range_test(rdram, ctx);
}
extern "C" void func_80020D3C(uint8_t* rdram, recomp_context* ctx) {
    range_test(rdram, ctx);
}
