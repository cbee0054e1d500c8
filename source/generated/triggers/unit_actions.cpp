// The actions through which the level's rules bring units and groups into the level or take
// them out, switch spawn points, command doors, move, heal, damage and animate units, give them
// orders and signals, and give a player a value. Each takes its command in a0 (a1, the
// condition's result, is not read), names its thing by id (+4) and kind (+8), and does nothing
// when the thing is not found or the kind is not one it handles.
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "levels/scene_layout.h"
#include "objects/door_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/trigger_targets.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::triggers;
namespace reference_type = generated::objects::reference_type;
namespace objects = generated::objects;
namespace system_words = generated::system;
namespace group_unit = generated::groups::group_unit;
namespace link_record = generated::units::link_record;
namespace unit_object = generated::units::unit_object;

namespace {

struct Target {
    uint32_t id;
    uint32_t kind;
};
Target target_of(const uint8_t* rdram, uint32_t command) {
    return {load_u32(rdram, command + target_command::id), load_u32(rdram, command + target_command::kind)};
}

// The thing a unit change acts on: the unit object (kind 8) or the group unit (kind 11) with the
// id; 0 for other kinds or when none has it.
uint32_t unit_or_group_unit(uint8_t* rdram, recomp_context* ctx, Target target) {
    switch (target.kind) {
        case reference_type::unit:
            return find_unit(rdram, ctx, target.id);
        case reference_type::group:
            return find_group_unit(rdram, ctx, target.id);
        default:
            return 0;
    }
}

uint32_t unit_of_kind_8(uint8_t* rdram, recomp_context* ctx, Target target) {
    return target.kind == reference_type::unit ? find_unit(rdram, ctx, target.id) : 0;
}

// --- link records ----------------------------------------------------------------------------------

// The six 4-bit fields of a link record's selector word, by the bit they start at.
namespace selector {
constexpr uint32_t row = 26;  // the order; with `column` the current behaviour routine
constexpr uint32_t column = 22;
constexpr uint32_t mode_0_row = 18;
constexpr uint32_t mode_0_column = 14;
constexpr uint32_t mode_1_row = 10;
constexpr uint32_t mode_1_column = 6;
}  // namespace selector

// Writes the low four bits of `value` into the field at `shift`, keeping every other bit.
void set_selector(uint8_t* rdram, uint32_t link, uint32_t shift, uint32_t value) {
    uint32_t address = link + link_record::routine_bits;
    uint32_t mask = 0xFu << shift;
    store_u32(rdram, address, (load_u32(rdram, address) & ~mask) | ((value & 0xF) << shift));
}
uint32_t selector_of(const uint8_t* rdram, uint32_t link, uint32_t shift) {
    return (load_u32(rdram, link + link_record::routine_bits) >> shift) & 0xF;
}

void set_link_flag(uint8_t* rdram, uint32_t link, uint32_t flag, uint32_t on) {
    uint32_t address = link + link_record::flags;
    uint32_t word = load_u32(rdram, address);
    store_u32(rdram, address, (on & 1) != 0 ? word | flag : word & ~flag);
}

// A unit object or a group unit with its link record, which every order needs.
struct Orderable {
    uint32_t thing;
    uint32_t link;  // 0: the thing has none
    bool group;
};
Orderable orderable(uint8_t* rdram, recomp_context* ctx, Target target) {
    uint32_t thing = unit_or_group_unit(rdram, ctx, target);
    bool group = target.kind == reference_type::group;
    uint32_t link_field = group ? group_unit::link_record : unit_object::link;
    return {thing, thing == 0 ? 0 : load_u32(rdram, thing + link_field), group};
}

// Looks the thing's behaviour routine up again for (row, column): a unit's from the unit
// parameter table, a group unit's from its type's table.
void refresh_behaviour(uint8_t* rdram, recomp_context* ctx, const Orderable& o, uint32_t row, uint32_t column) {
    if (o.group) {
        uint32_t type = load_u32(rdram, o.thing + group_unit::type);
        store_u32(rdram, o.thing + group_unit::behaviour, call_routine(rdram, ctx, func_80060A00, type, row, column));
    } else {
        store_u32(rdram, o.thing + unit_object::behaviour, call_routine(rdram, ctx, func_80056E04, row, column));
    }
}
void refresh_from_selectors(uint8_t* rdram, recomp_context* ctx, const Orderable& o) {
    refresh_behaviour(rdram, ctx, o, selector_of(rdram, o.link, selector::row),
                      selector_of(rdram, o.link, selector::column));
}

// The unit's animation record brought up to date with its movement state.
void refresh_movement(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    uint32_t record = call_routine(rdram, ctx, func_80059C6C, unit);
    call_routine(rdram, ctx, func_80017120, unit, record);
}

void copy_point(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, to + 4 * k, load_u32(rdram, from + 4 * k));
    }
}

// --- activation ------------------------------------------------------------------------------------

// Brings the thing in (1) or takes it out (0): a spawn point, a unit placement or a group.
void set_placement(uint8_t* rdram, recomp_context* ctx, Target target, uint32_t state) {
    switch (target.kind) {
        case reference_type::spawn_point:
            call_routine(rdram, ctx, func_8004912C, target.id, state);
            break;
        case reference_type::unit:
            call_routine(rdram, ctx, func_8005649C, load_u32(rdram, system_words::unit_entry_table), target.id, state);
            break;
        case reference_type::group:
            call_routine(rdram, ctx, func_80061904, load_u32(rdram, system_words::group_entry_table), target.id, state);
            break;
        default:
            break;
    }
}

constexpr uint32_t bring_in = 1;
constexpr uint32_t take_out = 0;

}  // namespace

// Activate: a spawn point, a world list entry (kind 1), a unit placement or a group comes in.
extern "C" void func_8001FBDC(uint8_t* rdram, recomp_context* ctx) {
    Target target = target_of(rdram, argument(rdram, ctx, 0));
    if (target.kind == target_kind::world_entry) {
        call_routine(rdram, ctx, func_80009684, target.id);
    } else {
        set_placement(rdram, ctx, target, bring_in);
    }
    set_result(ctx, 1);
}

// Deactivate: a spawn point, a unit placement or a group goes out (kind 1 is not handled).
extern "C" void func_8001FC90(uint8_t* rdram, recomp_context* ctx) {
    set_placement(rdram, ctx, target_of(rdram, argument(rdram, ctx, 0)), take_out);
    set_result(ctx, 1);
}

// Activate when present: a unit placement or a group comes in only when the level has an entry
// with the id.
extern "C" void func_8001FD20(uint8_t* rdram, recomp_context* ctx) {
    Target target = target_of(rdram, argument(rdram, ctx, 0));
    uint32_t entry = 0;
    if (target.kind == reference_type::unit) {
        entry = call_routine(rdram, ctx, func_80059D70, load_u32(rdram, system_words::unit_entry_table), target.id);
    } else if (target.kind == reference_type::group) {
        entry = call_routine(rdram, ctx, func_800687B0, load_u32(rdram, system_words::group_entry_table), target.id);
    }
    if (entry != 0) {
        set_placement(rdram, ctx, target, bring_in);
    }
    set_result(ctx, 1);
}

// Bring in: a0 = command (byte +4 selector, word +8 state, word +0xC flags). Flag bit 20: the
// unit placements and then the groups of the selector; otherwise bit 18 the unit placements, then
// bit 17 (read again) the groups.
extern "C" void func_80020838(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t selector_byte = 0x04;
    constexpr uint32_t state_word = 0x08;
    constexpr uint32_t flag_word = 0x0C;
    constexpr uint32_t both = 1u << 20;
    constexpr uint32_t units_only = 1u << 18;
    constexpr uint32_t groups_too = 1u << 17;
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t group_selector = load_u8(rdram, command + selector_byte);
    uint32_t state = load_u32(rdram, command + state_word);
    auto bring_units = [&] {
        call_routine(rdram, ctx, func_80056598, load_u32(rdram, system_words::unit_entry_table), group_selector, state);
    };
    auto bring_groups = [&] {
        call_routine(rdram, ctx, func_800617DC, load_u32(rdram, system_words::group_entry_table), group_selector,
                     state);
    };
    if ((load_u32(rdram, command + flag_word) & both) != 0) {
        bring_units();
        bring_groups();
    } else {
        if ((load_u32(rdram, command + flag_word) & units_only) != 0) {
            bring_units();
        }
        if ((load_u32(rdram, command + flag_word) & groups_too) != 0) {
            bring_groups();
        }
    }
    set_result(ctx, 1);
}

// --- unit changes ------------------------------------------------------------------------------------

// Restore: a unit's animation from its state table, or a group unit's hit points to its type's
// maximum.
extern "C" void func_8001FA84(uint8_t* rdram, recomp_context* ctx) {
    Target target = target_of(rdram, argument(rdram, ctx, 0));
    uint32_t thing = unit_or_group_unit(rdram, ctx, target);
    if (thing != 0) {
        call_routine(rdram, ctx, target.kind == reference_type::unit ? func_8005A228 : func_80068834, thing);
    }
    set_result(ctx, 1);
}

// Restore, through func_8001FA84 with the same command.
extern "C" void func_8001FA64(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, call_routine(rdram, ctx, func_8001FA84, argument(rdram, ctx, 0)));
}

// Damage: the unit loses the signed byte +0xC (a negative amount heals); a result with bit 15
// set, below 0 or past the halfword, is stored as 0. A group unit (kind 11) is only looked up.
extern "C" void func_8001FAF4(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t amount_byte = 0x0C;
    uint32_t command = argument(rdram, ctx, 0);
    Target target = target_of(rdram, command);
    uint32_t thing = unit_or_group_unit(rdram, ctx, target);
    if (thing != 0 && target.kind == reference_type::unit) {
        uint32_t points = static_cast<uint32_t>(load_s16(rdram, thing + unit_object::hit_points) -
                                                load_s8(rdram, command + amount_byte));
        store_u16(rdram, thing + unit_object::hit_points, static_cast<uint16_t>((points & 0x8000) != 0 ? 0 : points));
    }
    set_result(ctx, 1);
}

// Move to: a0 = command (+0xC, +0x10, +0x14 the position). A unit in state 1 outside a scene then
// takes animation 6; its animation record and movement follow the new place.
extern "C" void func_8002057C(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t position = 0x0C;
    constexpr uint32_t position_field = 0x0C;  // of the unit and of the group unit
    constexpr uint32_t standing_state = 1;
    constexpr uint32_t placed_animation = 6;
    uint32_t command = argument(rdram, ctx, 0);
    Target target = target_of(rdram, command);
    uint32_t thing = unit_or_group_unit(rdram, ctx, target);
    if (thing != 0) {
        copy_point(rdram, thing + position_field, command + position);
    }
    if (thing != 0 && target.kind == reference_type::unit) {
        if (load_u32(rdram, thing + unit_object::state) == standing_state &&
            load_u32(rdram, generated::levels::scene::scene_active) == 0) {
            call_routine(rdram, ctx, func_80056960, thing, placed_animation);
        }
        call_routine(rdram, ctx, func_800598E0, thing);
        refresh_movement(rdram, ctx, thing);
    }
    set_result(ctx, 1);
}

// Set value: the halfword +0xC into the unit's halfword +0x3C or the group unit's +0x24.
extern "C" void func_80020660(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t value = 0x0C;
    uint32_t command = argument(rdram, ctx, 0);
    Target target = target_of(rdram, command);
    uint32_t thing = unit_or_group_unit(rdram, ctx, target);
    if (thing != 0) {
        uint32_t field = target.kind == reference_type::unit ? unit_object::heading : group_unit::value;
        store_u16(rdram, thing + field, load_u16(rdram, command + value));
    }
    set_result(ctx, 1);
}

// Animate: the unit takes animation +0xC.
extern "C" void func_800209AC(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t animation = 0x0C;
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t unit = unit_of_kind_8(rdram, ctx, target_of(rdram, command));
    if (unit != 0) {
        call_routine(rdram, ctx, func_80056960, unit, load_u32(rdram, command + animation));
    }
    set_result(ctx, 1);
}

// Set signal: the unit's side byte takes the low byte of +0xC, for the signal condition to
// consume. v0 = 1, or 0 when there is no such unit.
extern "C" void func_8001FDD4(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t signal_byte = 0x0F;
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t unit = unit_of_kind_8(rdram, ctx, target_of(rdram, command));
    if (unit != 0) {
        store_u8(rdram, unit + unit_object::side, load_u8(rdram, command + signal_byte));
    }
    set_result(ctx, unit != 0 ? 1 : 0);
}

// Set player value: the unit with the id (for kinds 8 and 14 alike) must be a player's; that
// player's control word +0x48 takes +0xC.
extern "C" void func_800209FC(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t value = 0x0C;
    uint32_t command = argument(rdram, ctx, 0);
    Target target = target_of(rdram, command);
    uint32_t unit = target.kind == reference_type::unit || target.kind == reference_type::player
                        ? find_unit(rdram, ctx, target.id)
                        : 0;
    uint32_t flags = unit == 0 ? 0 : load_u32(rdram, unit + unit_object::flags);
    if ((flags & unit_object::player_steered) != 0) {
        uint32_t player = objects::player_object(rdram, (flags >> unit_object::player_index_shift) & 3);
        store_u32(rdram, player + objects::player::countdown, load_u32(rdram, command + value));
    }
    set_result(ctx, 1);
}

// --- orders ------------------------------------------------------------------------------------------

namespace {

// The selectors every order writes after its own row: the column of both modes and the mode-1
// row and column.
namespace order_command {
constexpr uint32_t column = 0x18;
constexpr uint32_t mode_1_row = 0x1C;
constexpr uint32_t mode_1_column = 0x20;
}  // namespace order_command

void write_order(uint8_t* rdram, uint32_t command, uint32_t link, uint32_t order) {
    set_selector(rdram, link, selector::row, order);
    set_selector(rdram, link, selector::mode_0_row, order);
    uint32_t column = load_u32(rdram, command + order_command::column);
    set_selector(rdram, link, selector::column, column);
    set_selector(rdram, link, selector::mode_0_column, column);
    set_selector(rdram, link, selector::mode_1_row, load_u32(rdram, command + order_command::mode_1_row));
    set_selector(rdram, link, selector::mode_1_column, load_u32(rdram, command + order_command::mode_1_column));
}

constexpr uint32_t move_to_point = 3;
constexpr uint32_t attack = 4;

}  // namespace

// Order to point: a0 = command (+0xC..+0x14 the point, +0x18..+0x20 selectors, bit 0 of +0x24
// the alternative walk; for a unit also the halfword +0x2A, the trigger to signal on arrival, and
// bit 0 of +0x2C whether to signal). The unit or group unit walks to the point with new
// selectors and behaviour routine.
extern "C" void func_8001FE90(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t point = 0x0C;
    constexpr uint32_t walk = 0x24;
    constexpr uint32_t arrival_trigger = 0x2A;  // halfword
    constexpr uint32_t signals = 0x2C;
    uint32_t command = argument(rdram, ctx, 0);
    Orderable o = orderable(rdram, ctx, target_of(rdram, command));
    if (o.link != 0) {
        write_order(rdram, command, o.link, move_to_point);
        set_link_flag(rdram, o.link, link_record::alternative_walk, load_u32(rdram, command + walk));
        copy_point(rdram, o.link + link_record::patrol_point, command + point);
        if (!o.group) {
            store_u16(rdram, o.link + link_record::flags, load_u16(rdram, command + arrival_trigger));
            set_link_flag(rdram, o.link, link_record::signal_on_arrival, load_u32(rdram, command + signals));
        }
        refresh_from_selectors(rdram, ctx, o);
    }
    set_result(ctx, 1);
}

// Order to attack: a0 = command (+0xC the target's id, +0x10 its kind, bit 0 of +0x14 the
// alternative walk, +0x18..+0x20 selectors). The unit remembers the target (the unit with that
// id, 0 when none has it) and attacks.
extern "C" void func_80020148(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t target_id = 0x0C;
    constexpr uint32_t target_kind_word = 0x10;
    constexpr uint32_t walk = 0x14;
    uint32_t command = argument(rdram, ctx, 0);
    Target target = target_of(rdram, command);
    Orderable o = target.kind == reference_type::unit ? orderable(rdram, ctx, target) : Orderable{};
    if (o.link != 0) {
        uint32_t id = load_u32(rdram, command + target_id);
        store_u32(rdram, o.link + link_record::target, find_unit(rdram, ctx, id));
        store_u32(rdram, o.link + link_record::reference, id);
        store_u32(rdram, o.link + link_record::reference_type, load_u32(rdram, command + target_kind_word));
        write_order(rdram, command, o.link, attack);
        set_link_flag(rdram, o.link, link_record::alternative_walk, load_u32(rdram, command + walk));
        refresh_from_selectors(rdram, ctx, o);
    }
    set_result(ctx, 1);
}

// Set order: the row and mode-0 row take the low four bits of +0xC; the behaviour routine is
// looked up for the mode-0 row and column.
extern "C" void func_800208F0(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t order = 0x0C;
    uint32_t command = argument(rdram, ctx, 0);
    Target target = target_of(rdram, command);
    Orderable o = target.kind == reference_type::unit ? orderable(rdram, ctx, target) : Orderable{};
    if (o.link != 0) {
        uint32_t value = load_u32(rdram, command + order);
        set_selector(rdram, o.link, selector::row, value);
        set_selector(rdram, o.link, selector::mode_0_row, value);
        refresh_behaviour(rdram, ctx, o, selector_of(rdram, o.link, selector::mode_0_row),
                          selector_of(rdram, o.link, selector::mode_0_column));
    }
    set_result(ctx, 1);
}

// Reset parameters: the behaviour routine of row 0, column 0 (the link record is not changed; a
// thing without one is left as it is, as every order leaves it).
extern "C" void func_80020414(uint8_t* rdram, recomp_context* ctx) {
    Orderable o = orderable(rdram, ctx, target_of(rdram, argument(rdram, ctx, 0)));
    if (o.link != 0) {
        refresh_behaviour(rdram, ctx, o, 0, 0);
    }
    set_result(ctx, 1);
}

// Refresh parameters: the behaviour routine for the current selectors; a unit's movement then
// follows. A thing without a link record keeps its routine (the game reads a group unit's
// selectors through address 0).
extern "C" void func_8002049C(uint8_t* rdram, recomp_context* ctx) {
    Target target = target_of(rdram, argument(rdram, ctx, 0));
    Orderable o = orderable(rdram, ctx, target);
    if (o.link != 0) {
        refresh_from_selectors(rdram, ctx, o);
    }
    if (o.thing != 0 && target.kind == reference_type::unit) {
        refresh_movement(rdram, ctx, o.thing);
    }
    set_result(ctx, 1);
}

// Door or world-record state: a0 = command (+0xC the state). A sliding door takes state
// +0xC − 3 for +0xC in 3..7 (6 opens it, 5 closes it; other values change nothing); a world
// record with a non-zero +0xC has its model marked. v0 = 1, or 0 when nothing is found or the
// kind is neither.
extern "C" void func_80020704(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t state_word = 0x0C;
    constexpr uint32_t first_door_state = 3;
    constexpr uint32_t last_door_state = 7;
    constexpr uint32_t marked = 1;
    uint32_t command = argument(rdram, ctx, 0);
    Target target = target_of(rdram, command);
    uint32_t thing = call_routine(rdram, ctx, func_80049670, target.id, target.kind);
    uint32_t state = load_u32(rdram, command + state_word);
    uint32_t result = 0;
    if (thing != 0 && target.kind == reference_type::sliding_door) {
        if (state >= first_door_state && state <= last_door_state) {
            objects::set_record_state(rdram, thing, state - first_door_state);
        }
        result = 1;
    } else if (thing != 0 && target.kind == reference_type::world_collision) {
        if (state != 0) {
            call_routine(rdram, ctx, func_80024560, thing, marked);
        }
        result = 1;
    }
    set_result(ctx, result);
}
