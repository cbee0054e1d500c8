// Unit animation binding: an animation id names the unit's state, posture, speeds and (with a
// model override) the clip it plays; binding it is the unit's state change. The setter also
// poses the unit at its clip's current time and plays the change's weapon sound and effects;
// the rebind installs a behaviour routine and restarts the clip; the mode switch chooses the
// behaviour routine of a computer-steered unit from its link record.
#include <cstdint>
#include <optional>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/vector3.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/sound_calls.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::system::play_sound_effect;
namespace weapon_object = generated::groups::weapon_object;
namespace objects = generated::objects;
namespace player_view = generated::world::player_view;

namespace {

constexpr uint32_t effect_height = 0x80099E10;  // double: above the unit's feet

// The animation that spawns effect type 27 at the unit and shakes its player's view, unless the
// unit's new state is dying (26) or dead (27).
constexpr uint32_t shaken_animation = 135;
constexpr uint32_t shaken_effect = 27;
constexpr uint32_t dying_state = 26;
constexpr uint32_t dead_state = 27;
constexpr uint32_t shaken_rumble = 1;
constexpr uint32_t shaken_view_count = 10;

constexpr uint32_t pose_option = 0x0400;

// Weapon types with a looping sound that an animation change stops; the first also plays its
// stop sound.
constexpr uint32_t loop_sound_weapon = 2;
constexpr uint32_t silent_loop_weapon = 8;
constexpr uint32_t loop_stop_sound = 85;

// The setter's frame: the clip advance's three stack arguments, its root-motion output and the
// effect's position, padded to 8 bytes.
namespace set_frame {
constexpr uint32_t root = call_frame_size(3);
constexpr uint32_t effect_position = root + 12;
constexpr uint32_t size = effect_position + 12 + 4;
}  // namespace set_frame

uint32_t model_definition(const uint8_t* rdram, uint32_t record) {
    return load_u32(rdram, model_def_table + 4 * load_u16(rdram, record + anim_record::model_id));
}

// The mode switch's choice of (row, column) in unit_kind_params for a mode, from the link
// record's two words.
struct KindCell {
    uint32_t row;
    uint32_t column;
};

KindCell kind_cell(uint32_t mode, uint32_t first, uint32_t second) {
    auto bits = [](uint32_t word, uint32_t low) {
        return (word >> low) & 0xF;
    };
    switch (mode) {
        case 0:
            return {bits(first, 18), bits(first, 14)};
        case 1:
            return {bits(first, 10), bits(first, 6)};
        case 2:
            return {bits(first, 2), bits(second, 28)};
        default:
            return {0, 0};
    }
}

// Animation 135's effect at the unit and, for a player's unit that is not dying or dead, the
// rumble and the shake of its view.
void shake_unit(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t unit) {
    uint32_t position = frame.address(set_frame::effect_position);
    Vector3 at = load_vector(rdram, unit + unit_object::position);
    at.y = cvt_s_d(cvt_d_s(at.y) + load_f64(rdram, effect_height));
    store_vector(rdram, position, at);
    frame.call(func_80020D70, position, 0u, 0u, 0u, 0u, shaken_effect);

    uint32_t flags = load_u32(rdram, unit + unit_object::flags);
    uint32_t state = load_u32(rdram, unit + unit_object::state);
    if ((flags & unit_object::player_steered) == 0 || state == dying_state || state == dead_state) {
        return;
    }
    uint32_t player = objects::player_object(rdram, (flags >> unit_object::player_index_shift) & 3);
    uint32_t input = load_u32(rdram, player + objects::player::input);
    call_routine(rdram, ctx, func_8004FF80, load_u32(rdram, input + player_control::player_index), shaken_rumble);
    store_u32(rdram, load_u32(rdram, player + objects::player::camera) + player_view::word_0b8, shaken_view_count);
}

}  // namespace

// Weapon sound of an animation change: a0 unit object (a1, the new animation, is not read). A
// held weapon of type 2 with a looping sound has it stopped and plays sound 85 at the unit; one
// of type 8 has it stopped.
extern "C" void func_800568A8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (weapon == 0) {
        return;
    }
    uint32_t type = load_u32(rdram, weapon + weapon_object::weapon_type);
    if (type != loop_sound_weapon && type != silent_loop_weapon) {
        return;
    }
    uint32_t handle = weapon + weapon_object::loop_sound;
    if (type == loop_sound_weapon && load_u32(rdram, handle) != 0) {
        call_routine(rdram, ctx, func_80003E3C, handle, 0u, 0u, 0u);
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame,
                          {.sound = loop_stop_sound, .position = load_vector(rdram, unit + unit_object::position)});
    }
    // Type 2 then stops its handle again, as type 8 does (it is 0 by now).
    call_routine(rdram, ctx, func_80003E3C, handle, 0u, 0u, 0u);
}

// Set animation: a0 unit object, a1 animation id. Nothing when the unit has it already;
// otherwise binds it, poses the unit at its clip's current time (the root motion reset to the
// pose's, the bind position to the unit's), recomputes its box and heights and plays the
// change's weapon sound and effects.
extern "C" void func_80056960(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t animation = argument(rdram, ctx, 1);
    if (load_u32(rdram, unit + unit_object::animation) == animation) {
        return;
    }
    call_routine(rdram, ctx, func_80056B54, unit, animation);
    uint32_t record = anim_record_of(rdram, unit);
    uint32_t model = model_definition(rdram, record);
    call_routine(rdram, ctx, func_80023560, load_u32(rdram, model + model_def::clip));

    StackFrame frame(rdram, ctx, set_frame::size);
    uint32_t root = frame.address(set_frame::root);
    uint32_t rate = load_u16(rdram, model + model_def::rate);
    store_u16(rdram, record + anim_record::rate, static_cast<uint16_t>(rate));
    frame.call(func_80024ADC, static_cast<uint32_t>(load_u8(rdram, unit + unit_object::slot)), model, rate,
               record + anim_record::clip_time, root, record + anim_record::pose_angles, pose_option);
    Vector3 motion = load_vector(rdram, root);
    store_f32(rdram, record + anim_record::root_x, motion.x);
    store_f32(rdram, record + anim_record::root_height, motion.z);
    store_f32(rdram, record + anim_record::root_z, -motion.y);
    copy_within_console(rdram, record + anim_record::bind_position, unit + unit_object::position, 12);
    call_routine(rdram, ctx, func_800598E0, unit);
    call_routine(rdram, ctx, func_800568A8, unit, animation);
    if (animation == shaken_animation) {
        shake_unit(rdram, ctx, frame, unit);
    }
}

// Bind animation: a0 unit object, a1 animation id. The unit takes the animation's state and
// posture and its model definition's rate and speeds (the vertical speed unless flag bit 22 is
// set); a model override restarts the clip at time 0 with that model. The held weapon takes the
// posture when the unit's weapon type is not 0.
extern "C" void func_80056B54(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t animation = argument(rdram, ctx, 1);
    uint32_t definition = load_u32(rdram, anim_def_table + 4 * animation);
    uint32_t record = anim_record_of(rdram, unit);
    store_u32(rdram, unit + unit_object::animation, animation);
    store_u32(rdram, unit + unit_object::state, load_u32(rdram, definition + anim_def::unit_state));
    if (load_u32(rdram, definition + anim_def::model_override) != 0) {
        store_u32(rdram, record + anim_record::clip_time, 0);
        store_u16(rdram, record + anim_record::model_id, load_u16(rdram, definition + anim_def::model_override + 2));
    }
    uint32_t model = model_definition(rdram, record);
    store_u16(rdram, record + anim_record::rate, load_u16(rdram, model + model_def::rate));
    store_u32(rdram, unit + unit_object::forward_speed, load_u32(rdram, model + model_def::forward_speed));
    uint32_t flags = load_u32(rdram, unit + unit_object::flags);
    if ((flags & unit_object::keeps_vertical_speed) == 0) {
        store_u32(rdram, unit + unit_object::vertical_speed, load_u32(rdram, model + model_def::vertical_speed));
    }
    uint8_t posture = load_u8(rdram, definition + anim_def::posture);
    store_u8(rdram, unit + unit_object::posture, posture);
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (weapon != 0 && load_u32(rdram, unit + unit_object::weapon_type) != 0) {
        store_u8(rdram, weapon + weapon_object::posture, posture);
    }
    // The posture byte lies in the flags word: read it again.
    flags = load_u32(rdram, unit + unit_object::flags);
    store_u32(rdram, unit + unit_object::flags, flags & ~unit_object::animation_change_bits);
}

// Rebind: a0 unit object, a1 animation id, a2 behaviour routine (0 allowed). Binds the animation,
// installs the routine and restarts the clip from time 0 with no root motion and no aim part,
// bound at the unit's position; the next update poses it.
extern "C" void func_80056C58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t animation = argument(rdram, ctx, 1);
    uint32_t behaviour = argument(rdram, ctx, 2);
    call_routine(rdram, ctx, func_80056B54, unit, animation);
    uint32_t record = anim_record_of(rdram, unit);
    store_u32(rdram, unit + unit_object::behaviour, behaviour);
    for (uint32_t word : {anim_record::clip_time, anim_record::root_x, anim_record::root_height, anim_record::root_z}) {
        store_u32(rdram, record + word, 0);
    }
    copy_within_console(rdram, record + anim_record::bind_position, unit + unit_object::position, 12);
    store_u32(rdram, record + anim_record::aim_part, 0);
    store_u32(rdram, record + anim_record::rebind_cleared, 0);
    call_routine(rdram, ctx, func_800598E0, unit);
}

// Behaviour mode switch: a0 unit object, a1 mode 0..3. The mode goes to bits 30-31 of the link
// record's first word, with the (row, column) of unit_kind_params that the mode takes from the
// record's own bits into bits 26-29 and 22-25; that cell becomes the unit's behaviour routine.
// A unit without a link record is left as it is (the game would write at address 0).
extern "C" void func_80056E28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t mode = argument(rdram, ctx, 1) & 3;
    std::optional<uint32_t> link = link_record_of(rdram, unit);
    if (!link) {
        return;
    }
    uint32_t first = load_u32(rdram, *link + link_record::routine_bits);
    KindCell cell = kind_cell(mode, first, load_u32(rdram, *link + link_record::mode_column));
    first = (first & 0x003FFFFF) | (mode << 30) | (cell.row << 26) | (cell.column << 22);
    store_u32(rdram, *link + link_record::routine_bits, first);
    store_u32(rdram, unit + unit_object::behaviour,
              load_u32(rdram, unit_kind_params + unit_kind_row_size * cell.row + 4 * cell.column));
}
