#include "player_scene.h"

#include "recomp/calls.h"
#include "unit_builders.h"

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

void plant_unit_creation_data(uint8_t* rdram, uint32_t base) {
    const uint32_t type_record = base + 0x500;
    for (uint32_t type = 0; type < 0x50; ++type) {  // the several-player choices are 0x40 and up
        units::write_unit_type(rdram, type, type_record,
                               units::SyntheticUnitType{.body_size = 1.0f, .hit_points = {300, 300, 300}});
    }
    units::plant_animations(rdram, base, {6, 85, 105}, 0);
}

}  // namespace generated_test
