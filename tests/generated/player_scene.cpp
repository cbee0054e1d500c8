#include "player_scene.h"

#include "recomp/calls.h"

namespace generated_test {

using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

namespace players {

void store_weapon_descriptors(uint8_t* rdram, uint32_t first) {
    constexpr uint32_t maximum_field = 80, initial_field = 82;
    for (uint32_t weapon = 0; weapon < 16; ++weapon) {
        uint32_t descriptor = first + weapon_descriptor_size * weapon;
        store_u32(rdram, weapon_descriptors + 4 * weapon, descriptor);
        store_u16(rdram, descriptor + maximum_field, static_cast<uint16_t>(maximum_ammunition(weapon)));
        store_u16(rdram, descriptor + initial_field, static_cast<uint16_t>(initial_ammunition(weapon)));
    }
}

}  // namespace players

void PreparedUnits::create(uint8_t* rdram, recomp_context* ctx) {
    using namespace players;
    uint32_t address = unit(made_++);
    store_u32(rdram, address + unit_flags, stale_flags);
    store_u16(rdram, address + unit_hit_points, static_cast<uint16_t>(base_hit_points + made_));
    store_u16(rdram, address + unit_owned, 0x0006);
    store_u32(rdram, address + unit_weapon, 2);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, address + unit_position + 4 * axis, static_cast<float>(100 * made_ + axis));
    }
    recomp::set_result(ctx, address);
}

void act_as_unit_routines(CallLog& log, PreparedUnits& units) {
    log.on_call(0x80056018, [&units](uint8_t* rdram, recomp_context* ctx) { units.create(rdram, ctx); });
}

}  // namespace generated_test
