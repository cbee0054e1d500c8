#pragma once
// Player control objects in console memory for tests: the game's player addresses as the tests
// see them; weapon descriptors whose amounts name their weapon (maximum 100 + n, initial 10 + n);
// stand-in actions for the unit routines the players' creation calls until they are built; and
// a fixture with player 0's control object, unit, input and camera records, an open-able pause
// menu page and such weapon descriptors.
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "recomp/context.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace generated_test {

namespace players {
inline constexpr uint32_t player_objects = 0x801643D0;
inline constexpr uint32_t player_count = 0x800AADAC;
inline constexpr uint32_t level_clock = 0x80141CAC;
inline uint32_t input_record(uint32_t player) {
    return 0x80142840 + 48 * player;
}
inline uint32_t camera_record(uint32_t player) {
    return 0x80143458 + 960 * player;
}
inline uint32_t message_buffer(uint32_t player) {
    return 0x80164350 + 32 * player;
}
inline uint32_t animation_record(uint32_t slot) {
    return 0x80167190 + 236 * slot;
}

// Control object fields.
inline constexpr uint32_t previous_clock = 0x0C, update_clock = 0x10, unit = 0x18, input = 0x1C, camera = 0x20,
                          target = 0x30, effect_timer = 0x44, countdown = 0x48, options = 0x70, index_byte = 0x74,
                          message = 0x78, distance_mode = 0x89, view_setting = 0x8C;
inline uint32_t ammunition(uint32_t object, uint32_t weapon) {
    return object + 0x4C + 2 * weapon;
}

// Unit fields.
inline constexpr uint32_t unit_position = 0x0C, unit_heading = 0x1C, unit_state = 0x34, unit_flags = 0x38,
                          unit_posture = 0x3A, unit_speed = 0x44, unit_weapon = 0x4C, unit_linked = 0x50,
                          unit_owned = 0x86, unit_slot = 0x88, unit_hit_points = 0x8A;
inline constexpr uint32_t player_unit_flag = 0x80000000;

// Input record fields.
inline constexpr uint32_t buttons = 0x00, held_buttons = 0x04, pressed = 0x06, released = 0x08, held = 0x0A,
                          look_rate = 0x10, stick_x = 0x14, stick_y = 0x18, magnitude = 0x1C, action = 0x20,
                          controller = 0x26, idle_time = 0x28, stick_angle = 0x2C, previous_stick_angle = 0x2E;

// Camera record fields.
inline constexpr uint32_t look_angle = 0x0C, camera_heading = 0x10, camera_mode = 0x64, offset_x = 0x70,
                          offset_z = 0x78, sideways = 0xA0, distance = 0xA4, extra_distance = 0xA8;
inline constexpr uint32_t first_person = 4;

inline constexpr uint32_t weapon_descriptors = 0x800B0BC4;
inline constexpr uint32_t menu_pages = 0x800AA688;
inline constexpr uint32_t current_menu_page = 0x80159684;

// Weapon descriptors 0x60 bytes apart from `first`, listed in weapon_descriptors, whose amounts
// name their weapon n: maximum 100 + n, initial 10 + n.
inline constexpr uint32_t weapon_descriptor_size = 0x60;
inline uint32_t maximum_ammunition(uint32_t weapon) {
    return 100 + weapon;
}
inline uint32_t initial_ammunition(uint32_t weapon) {
    return 10 + weapon;
}
void store_weapon_descriptors(uint8_t* rdram, uint32_t first);
}  // namespace players

// The cartridge data the players' creation reads through the unit creation, for levels whose
// tables the test makes: unit types 0 to 0x4F (the several-player choices among them) of 300
// hit points and body size 1, and the first animations (6, 85, 105) with their model. At
// `base`, 0x600 bytes.
void plant_unit_creation_data(uint8_t* rdram, uint32_t base);
// The model-file record of their unit class, 0, which the level load's unit models read: the file
// `name` (its text placed at `name_text`) of unit_model_mesh_lists MeshList records. The test
// puts the file, model_file(unit_model_mesh_lists), where the file layer finds `name`.
inline constexpr uint32_t unit_model_mesh_lists = 1;
void plant_unit_model_record(uint8_t* rdram, uint32_t name_text, const std::string& name);
// The classes whose word of the level's unit models holds a model, and whether the model at
// `model` is that file read and relocated where it lies.
std::vector<uint32_t> loaded_unit_classes(const uint8_t* rdram);
bool holds_relocated_unit_model(const uint8_t* rdram, uint32_t model);

class PlayerFixture : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t object = 0x80200000;
    static constexpr uint32_t unit_object = 0x80201000;
    static constexpr uint32_t menu_record = 0x80202000;
    static constexpr uint32_t descriptors = 0x80203000;
    static constexpr uint32_t slot_index = 5;  // the unit's animation record and bone block

    void SetUp() override {
        ConsoleTest::SetUp();
        using namespace players;
        recomp::store_u32(rdram, player_objects, object);
        recomp::store_u32(rdram, player_count, 1);
        recomp::store_u32(rdram, object + unit, unit_object);
        recomp::store_u32(rdram, object + input, input_record(0));
        recomp::store_u32(rdram, object + camera, camera_record(0));
        recomp::store_u32(rdram, object + message, message_buffer(0));
        recomp::store_u32(rdram, unit_object + unit_flags, player_unit_flag);
        recomp::store_u8(rdram, unit_object + unit_slot, static_cast<uint8_t>(slot_index));
        recomp::store_u32(rdram, menu_pages + 4, menu_record);
        recomp::store_u32(rdram, current_menu_page, 1);
        store_weapon_descriptors(rdram, descriptors);
    }

    static uint32_t maximum(uint32_t weapon) {
        return players::maximum_ammunition(weapon);
    }
    static uint32_t initial(uint32_t weapon) {
        return players::initial_ammunition(weapon);
    }
    uint16_t reserve(uint32_t weapon) const {
        return recomp::load_u16(rdram, players::ammunition(object, weapon));
    }
    void set_reserve(uint32_t weapon, uint16_t amount) {
        recomp::store_u16(rdram, players::ammunition(object, weapon), amount);
    }
    // Opens the top menu page, of four items with the cursor on the first, the stick at rest (so
    // the navigation may move the cursor).
    void open_menu() {
        recomp::store_u32(rdram, menu_record, 1);
        recomp::store_u32(rdram, menu_record + menu_item_count, 4);
        recomp::store_u32(rdram, menu_record + menu_cursor, 0);
        recomp::store_f32(rdram, players::input_record(0) + players::stick_y, 0.0f);
    }
    uint32_t cursor() const {
        return recomp::load_u32(rdram, menu_record + menu_cursor);
    }
    static constexpr uint32_t menu_cursor = 0x08, menu_item_count = 0x10;
    static constexpr uint16_t menu_down = 0x0400;
};

}  // namespace generated_test
