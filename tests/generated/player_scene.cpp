/*
 * Writes into console memory the tables that creating players and loading a level read, and
 * inspects the unit models a load leaves there. The planting functions must run before the game
 * routine that reads their tables, and the two reading functions after the load. They share no
 * state beyond the console memory passed to them.
 */
#include "player_scene.h"

#include "model_file_builder.h"
#include "recomp/calls.h"
#include "unit_builders.h"
#include "units/unit_layout.h"

namespace generated_test {

using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

namespace players {

void store_weapon_descriptors(uint8_t* rdram, uint32_t first) {
    constexpr uint32_t maximum_field = 80, initial_field = 82;
    for (uint32_t weapon = 0; weapon < 16; ++weapon) {
        // Weapon 3, for example, gets the descriptor at first + 0x120, with 103 stored at +80 and
        // 13 at +82.
        uint32_t descriptor = first + weapon_descriptor_size * weapon;
        store_u32(rdram, weapon_descriptors + 4 * weapon, descriptor);
        store_u16(rdram, descriptor + maximum_field, static_cast<uint16_t>(maximum_ammunition(weapon)));
        store_u16(rdram, descriptor + initial_field, static_cast<uint16_t>(initial_ammunition(weapon)));
    }
}

}  // namespace players

void plant_unit_creation_data(uint8_t* rdram, uint32_t base) {
    // All 0x50 types share this one record, so changing it for one type changes it for every type.
    const uint32_t type_record = base + 0x500;
    for (uint32_t type = 0; type < 0x50; ++type) {  // the several-player choices are 0x40 and up
        units::write_unit_type(rdram, type, type_record,
                               units::SyntheticUnitType{.body_size = 1.0f, .hit_points = {300, 300, 300}});
    }
    units::plant_animations(rdram, base, {6, 85, 105}, 0);
}

void plant_unit_model_record(uint8_t* rdram, uint32_t name_text, const std::string& name) {
    namespace record = generated::units::unit_model_file;
    const uint32_t class_0 = generated::units::unit_model_files;
    // The extra byte copies the terminating zero along with the name.
    recomp::copy_to_console(rdram, name_text, name.c_str(), static_cast<uint32_t>(name.size() + 1));
    store_u32(rdram, class_0 + record::name, name_text);
    store_u16(rdram, class_0 + record::loader_parameter, unit_model_mesh_lists);
    store_u16(rdram, class_0 + record::shares_class_0, 0);
}

std::vector<uint32_t> loaded_unit_classes(const uint8_t* rdram) {
    using generated::units::level_unit_models;
    std::vector<uint32_t> classes;
    for (uint32_t c = 0; c < generated::units::unit_class_count; ++c) {
        if (load_u32(rdram, level_unit_models + 4 * c) != 0) {
            classes.push_back(c);
        }
    }
    return classes;
}

bool holds_relocated_unit_model(const uint8_t* rdram, uint32_t model) {
    // The first MeshList record's list array, and its first display list, at their places in
    // the model.
    const uint32_t lists = load_u32(rdram, model + 8);
    // Relocation turns the file's offsets into addresses, so both pointers must equal the model's
    // own address plus a known offset.
    return lists == model + materials_offset(unit_model_mesh_lists) + 8 &&
           load_u32(rdram, lists) == model + first_list_offset(unit_model_mesh_lists);
}

}  // namespace generated_test
