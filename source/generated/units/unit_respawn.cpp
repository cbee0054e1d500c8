// The steps of a player unit's respawn in a game of two or more players: back to the position
// of its level placement, its hit points restored, and re-armed with its placement's weapon in
// a new weapon object. Each unit is found in the level's placements by its id; a unit without a
// placement entry is never given to these steps.
#include <cstdint>

#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
namespace system_words = generated::system;
namespace objects = generated::objects;
namespace weapon_object = generated::groups::weapon_object;
namespace weapon_descriptor = generated::groups::weapon_descriptor;
using generated::groups::weapon_descriptor_of;

namespace {

constexpr uint32_t dead_state = 27;
constexpr uint32_t standing_animation = 6;

// Re-arming in a game of two or more players turns the placement's "no weapon" into weapon 1.
constexpr uint32_t no_weapon = 0;
constexpr uint32_t first_weapon = 1;
constexpr uint32_t released_trigger = 0x00C00000;
constexpr uint32_t list_a = 1;

// The re-arming's frame: the result word of the old weapon's update.
namespace rearm_frame {
constexpr uint32_t result = 0x10;
constexpr uint32_t size = result + 4 + 4;  // padded to 8
}  // namespace rearm_frame

uint32_t placement_of(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    return call_routine(rdram, ctx, func_80059D70, load_u32(rdram, system_words::unit_entry_table),
                        static_cast<uint32_t>(load_u16(rdram, unit + unit_object::id)));
}

uint32_t player_object_of(const uint8_t* rdram, uint32_t unit) {
    uint32_t flags = load_u32(rdram, unit + unit_object::flags);
    return objects::player_object(rdram, (flags >> unit_object::player_index_shift) & 3);
}

// Empties and releases the unit's old weapon object and runs its update once, which frees it.
void discard_weapon(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    store_u32(rdram, weapon + weapon_object::magazine, 0);
    store_u32(rdram, weapon + weapon_object::flags, load_u32(rdram, weapon + weapon_object::flags) | released_trigger);
    store_u32(rdram, weapon + weapon_object::discard,
              load_u32(rdram, weapon + weapon_object::discard) | weapon_object::discard_request);
    StackFrame frame(rdram, ctx, rearm_frame::size);
    uint32_t result = frame.address(rearm_frame::result);
    store_u32(rdram, result, 0);
    frame.call(func_8006AB58, weapon, result);
}

}  // namespace

// Back to the placement: a0 unit object. The unit takes its placement's position, its box and
// heights are recomputed and its movement state starts again.
extern "C" void func_8005468C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t entry = placement_of(rdram, ctx, unit);
    copy_within_console(rdram, unit + unit_object::position, entry + placement::position, 12);
    call_routine(rdram, ctx, func_800598E0, unit);
    call_routine(rdram, ctx, func_80017120, unit, anim_record_of(rdram, unit));
}

// Respawn reset: a0 unit object. Hit points become its player's starting hit points (a player's
// unit in a game of two or more players) or its type's for the skill setting; a dead unit
// stands up again (animation 6).
extern "C" void func_8005A228(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    bool players_unit = (load_u32(rdram, unit + unit_object::flags) & unit_object::player_steered) != 0;
    uint16_t hit_points = 0;
    if (system_words::players(rdram) > 1 && players_unit) {
        hit_points = load_u16(rdram, player_object_of(rdram, unit) + objects::player::start_hit_points);
    } else {
        uint32_t type = load_u32(rdram, unit_type_table + 4 * load_u32(rdram, unit + unit_object::type));
        uint32_t skill = load_u32(rdram, generated::frontend::difficulty_setting);
        hit_points = load_u16(rdram, type + unit_type::hit_points + 2 * skill);
    }
    store_u16(rdram, unit + unit_object::hit_points, hit_points);
    if (load_s32(rdram, unit + unit_object::state) == dead_state) {
        call_routine(rdram, ctx, func_80056960, unit, standing_animation);
    }
}

// Re-arming: a0 unit object. The old weapon object is emptied and discarded; the unit takes its
// placement's weapon and owned-weapon mask (weapon 0 becomes 1 in a game of two or more
// players), its player's reserves are reset with the weapon's initial ammunition, and a new
// weapon object goes on list A.
extern "C" void func_80054714(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t entry = placement_of(rdram, ctx, unit);
    uint32_t player = player_object_of(rdram, unit);
    uint32_t old_weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (old_weapon != 0) {
        discard_weapon(rdram, ctx, old_weapon);
    }
    uint32_t type = load_u32(rdram, entry + placement::weapon_type);
    if (type == no_weapon && system_words::players(rdram) > 1) {
        type = first_weapon;
    }
    uint16_t owned = load_u16(rdram, entry + placement::owned_weapons) | static_cast<uint16_t>(1u << (type & 31));
    store_u32(rdram, unit + unit_object::weapon_type, type);
    store_u16(rdram, unit + unit_object::owned_weapons, owned);
    call_routine(rdram, ctx, func_8004E61C, player);
    store_u16(rdram, player + objects::player::ammunition + 2 * type,
              load_u16(rdram, weapon_descriptor_of(rdram, type) + weapon_descriptor::initial_ammunition));
    store_u32(rdram, unit + unit_object::weapon_object,
              call_routine(rdram, ctx, func_8006B91C, unit, 0u, type, list_a));
}
