// The players' ammunition and timed messages: a player control object keeps one halfword of
// reserve per weapon 1..15, bounded by the weapon descriptor's maximum; its message is a
// 32-byte text and the 64-bit time until which the HUD shows it.
#include "generated/routines.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::objects;
using generated::groups::weapon_descriptors;
namespace weapon_descriptor = generated::groups::weapon_descriptor;

namespace {

uint32_t ammunition_slot(uint32_t player_object, uint32_t weapon) {
    return player_object + player::ammunition + 2 * weapon;
}

uint16_t descriptor_halfword(const uint8_t* rdram, uint32_t weapon, uint32_t field) {
    return load_u16(rdram, load_u32(rdram, weapon_descriptors + 4 * weapon) + field);
}

bool owns(const uint8_t* rdram, uint32_t unit_object, uint32_t weapon) {
    return ((load_u16(rdram, unit_object + unit::owned_weapons) >> weapon) & 1) != 0;
}

}  // namespace

// Fill, a0 = player control object: every weapon's reserve becomes 0, then the initial amount
// for each weapon the unit owns (every weapon with the all-weapons option) other than the one
// in its hands; the full-ammunition option then tops the owned ones up.
extern "C" void func_8004E61C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t player_object = argument(rdram, ctx, 0);
    uint32_t unit_object = load_u32(rdram, player_object + player::unit);
    uint32_t options = load_u32(rdram, player_object + player::options);
    for (uint32_t weapon = first_weapon; weapon <= last_weapon; ++weapon) {
        uint32_t slot = ammunition_slot(player_object, weapon);
        store_u16(rdram, slot, 0);
        bool given = owns(rdram, unit_object, weapon) || (options & player_option::all_weapons) != 0;
        if (given && weapon != load_u32(rdram, unit_object + unit::weapon_type)) {
            store_u16(rdram, slot, descriptor_halfword(rdram, weapon, weapon_descriptor::initial_ammunition));
        }
    }
    if ((options & player_option::full_ammunition) != 0) {
        call_routine(rdram, ctx, func_8004E6B4, player_object);
    }
}

// Top-up, a0 = player control object: each owned weapon's reserve becomes its maximum.
extern "C" void func_8004E6B4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t player_object = argument(rdram, ctx, 0);
    uint32_t unit_object = load_u32(rdram, player_object + player::unit);
    for (uint32_t weapon = first_weapon; weapon <= last_weapon; ++weapon) {
        if (owns(rdram, unit_object, weapon)) {
            store_u16(rdram, ammunition_slot(player_object, weapon),
                      descriptor_halfword(rdram, weapon, weapon_descriptor::maximum_ammunition));
        }
    }
}

// Copies the 32 bytes at a1 to a0, with no test for a terminator; a source of 0 stores one zero
// byte at a0 instead.
extern "C" void func_8004E7C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    if (source == 0) {
        store_u8(rdram, destination, 0);
        return;
    }
    copy_within_console(rdram, destination, source, message_buffer_size);
}

// Shows the text at a1 to the player a0 until the 64-bit time a2 (high word), a3 (low word).
extern "C" void func_8004E7F8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t player_object = argument(rdram, ctx, 0);
    uint32_t text = argument(rdram, ctx, 1);
    uint32_t end_high = argument(rdram, ctx, 2);
    uint32_t end_low = argument(rdram, ctx, 3);
    call_routine(rdram, ctx, func_8004E7C8, load_u32(rdram, player_object + player::message), text);
    store_u32(rdram, player_object + player::message_end_high, end_high);
    store_u32(rdram, player_object + player::message_end_low, end_low);
}

// Adds a2 (low 16 bits, wrapping) to weapon a1's reserve of player a0, bounded by the weapon's
// maximum. v0 = 1 when the reserve is then non-zero, else 0.
extern "C" void func_8004E888(uint8_t* rdram, recomp_context* ctx) {
    uint32_t player_object = argument(rdram, ctx, 0);
    uint32_t weapon = argument(rdram, ctx, 1);
    uint16_t amount = static_cast<uint16_t>(argument(rdram, ctx, 2));
    uint32_t slot = ammunition_slot(player_object, weapon);
    uint16_t reserve = static_cast<uint16_t>(load_u16(rdram, slot) + amount);
    uint16_t maximum = descriptor_halfword(rdram, weapon, weapon_descriptor::maximum_ammunition);
    if (reserve > maximum) {
        reserve = maximum;
    }
    store_u16(rdram, slot, reserve);
    set_result(ctx, reserve != 0 ? 1 : 0);
}

// v0 = weapon a1's reserve of player a0.
extern "C" void func_8004E8D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t player_object = argument(rdram, ctx, 0);
    uint32_t weapon = argument(rdram, ctx, 1);
    set_result(ctx, load_u16(rdram, ammunition_slot(player_object, weapon)));
}
