// The weapon's fire gate and reload. The gate runs the weapon type's fire routine once the
// shooter's fire interval has passed since the last shot; the reload fills an empty magazine,
// from the player's reserve for a player's unit and without limit for any other owner.
#include <algorithm>

#include "frontend/menu_layout.h"
#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "objects/object_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::frontend::difficulty_setting;
using generated::frontend::multiplayer_mode_flag;
using generated::system::current_level;

namespace {

constexpr uint32_t unit_kind = 2;

// The rounds a reload gives a weapon held by a player's unit: the smaller of the magazine size
// and the reserve of the type in hand, taken from the reserve. In level 0, and for weapons of
// the full-magazine category while the flag word is set or the skill setting is 0, the magazine
// fills whole all the same (the reserve still loses what it gave).
uint32_t rounds_from_reserve(uint8_t* rdram, uint32_t unit, uint32_t descriptor) {
    namespace unit_object = generated::units::unit_object;
    uint32_t player_index = (load_u32(rdram, unit + unit_object::flags) >> unit_object::player_index_shift) & 3;
    uint32_t player = generated::objects::player_object(rdram, player_index);
    uint32_t type = load_u32(rdram, unit + unit_object::weapon_type);
    uint32_t reserve_word = player + generated::objects::player::ammunition + 2 * type;
    int32_t size = load_s32(rdram, descriptor + weapon_descriptor::magazine_size);
    int32_t reserve = load_u16(rdram, reserve_word);
    int32_t taken = std::min(size, reserve);
    store_u16(rdram, reserve_word, static_cast<uint16_t>(reserve - taken));
    bool full_category = load_s32(rdram, descriptor + weapon_descriptor::category) ==
                         static_cast<int32_t>(weapon_descriptor::full_magazine_category);
    bool full_magazine =
        load_u32(rdram, current_level) == 0 ||
        (full_category && (load_u32(rdram, multiplayer_mode_flag) != 0 || load_u32(rdram, difficulty_setting) == 0));
    return full_magazine ? load_u16(rdram, descriptor + weapon_descriptor::magazine_size_low)
                         : static_cast<uint32_t>(taken);
}

}  // namespace

// Reload: a0 = weapon object. A magazine with rounds left changes nothing; otherwise an owner
// that is a player's unit loads from the reserve, any other owner the full magazine, and an
// ownerless weapon nothing. In every case but the first the flags get "reloaded" (bit 21) and
// lose "shot fired" (bit 20).
extern "C" void func_8006C8FC(uint8_t* rdram, recomp_context* ctx) {
    namespace unit_object = generated::units::unit_object;
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t descriptor = weapon_descriptor_of(rdram, load_u32(rdram, weapon + weapon_object::weapon_type));
    if (load_u32(rdram, weapon + weapon_object::magazine) != 0) {
        return;
    }
    uint32_t owner = load_u32(rdram, weapon + weapon_object::owner);
    if (owner != 0) {
        bool player_unit = load_u32(rdram, owner + generated::objects::game_object::kind) == unit_kind &&
                           (load_u32(rdram, owner + unit_object::flags) & unit_object::player_steered) != 0;
        uint32_t rounds = player_unit ? rounds_from_reserve(rdram, owner, descriptor)
                                      : load_u32(rdram, descriptor + weapon_descriptor::magazine_size);
        store_u32(rdram, weapon + weapon_object::magazine, rounds);
    }
    uint32_t flags = load_u32(rdram, weapon + weapon_object::flags) & ~weapon_object::shot_fired;
    store_u32(rdram, weapon + weapon_object::flags, flags | weapon_object::reloaded);
}

// Fire gate: a0 = weapon object (0 allowed), a1 = shooter class 0..3 (the skill setting for the
// computer's shooters, 3 for a player). The type's fire routine runs with a0 = the weapon once
// the class's fire interval has passed since the last shot (an unsigned difference, so a
// last-shot word above the clock lets it run). The trigger state is left as it is.
extern "C" void func_8006DD70(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t shooter_class = argument(rdram, ctx, 1);
    if (weapon == 0) {
        return;
    }
    uint32_t descriptor = weapon_descriptor_of(rdram, load_u32(rdram, weapon + weapon_object::weapon_type));
    uint32_t since_last_shot =
        load_u32(rdram, weapon + weapon_object::clock) - load_u32(rdram, weapon + weapon_object::last_shot);
    if (since_last_shot < load_u32(rdram, descriptor + weapon_descriptor::fire_intervals + 4 * shooter_class)) {
        return;
    }
    uint32_t fire_type = load_u32(rdram, descriptor + weapon_descriptor::fire_type);
    if (fire_type == 0) {
        return;
    }
    call_indirect(rdram, ctx, load_u32(rdram, weapon_fire_routines + 4 * fire_type), weapon);
}
