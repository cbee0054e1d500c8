// Checkpoints: the rules' action that sets a checkpoint record's state, the store of player 0's
// position when a checkpoint is reached in a single-player game, and the restore that puts the
// player's unit back there on a restart.
#include "generated/routines.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/trigger_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::triggers;
namespace objects = generated::objects;

namespace {

// The unit of player 0.
uint32_t player_unit(const uint8_t* rdram) {
    return load_u32(rdram, objects::player_object(rdram, 0) + objects::player::unit);
}

// The extents of the box a restored unit gets: c1 along x and z, c2 along y (floats of the
// game's data).
constexpr uint32_t box_extent_xz = 0x80097630;
constexpr uint32_t box_extent_y = 0x80097634;
constexpr uint32_t restart_animation = 6;

}  // namespace

// Checkpoint: a0 = command (+4 checkpoint number, +8 state). The record takes the state; state 1
// makes it the current checkpoint (func_8001E940). v0 = 1.
extern "C" void func_80020B1C(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t number = 0x04;
    constexpr uint32_t state_word = 0x08;
    constexpr uint32_t reached = 1;
    uint32_t command = argument(rdram, ctx, 0);
    uint32_t record =
        load_u32(rdram, header::checkpoint_table.global) + checkpoint_record::size * load_u32(rdram, command + number);
    uint32_t state = load_u32(rdram, command + state_word);
    store_u32(rdram, record + checkpoint_record::state, state);
    if (state == reached) {
        call_routine(rdram, ctx, func_8001E940, record);
    }
    set_result(ctx, 1);
}

// Store checkpoint: a0 = the checkpoint record. In a single-player game the level can be resumed
// from it: it becomes the current checkpoint with player 0's position; with several players no
// checkpoint is valid.
extern "C" void func_8001E940(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    if (load_u32(rdram, generated::system::player_count) != 1) {
        store_u32(rdram, checkpoint_valid, 0);
        return;
    }
    store_u32(rdram, checkpoint_valid, 1);
    store_u32(rdram, current_checkpoint, record);
    copy_within_console(rdram, checkpoint_position, player_unit(rdram) + objects::unit::position, 12);
}

// Restore at checkpoint: player 0's unit goes back to the stored position, takes the player's
// unit routine with animation 6 again, leaves bit 21 of its flags, and its animation record
// follows: the camera follows the unit again (record flag bit 24 clear) and its box is set
// around the position from the game's extents.
extern "C" void func_8001E99C(uint8_t* rdram, recomp_context* ctx) {
    namespace record_field = objects::animation_record;
    constexpr uint32_t flag_bit_21 = 1u << 21;
    uint32_t unit = player_unit(rdram);
    uint32_t position = unit + objects::unit::position;
    copy_within_console(rdram, position, checkpoint_position, 12);
    call_routine(rdram, ctx, func_80056C58, unit, restart_animation, generated::units::player_unit_routine);
    store_u32(rdram, unit + objects::unit::flags, load_u32(rdram, unit + objects::unit::flags) & ~flag_bit_21);
    uint32_t record = call_routine(rdram, ctx, func_80059C6C, unit);
    store_u32(rdram, record + record_field::flags,
              load_u32(rdram, record + record_field::flags) & ~record_field::camera_stays);
    float x = load_f32(rdram, position);
    float y = load_f32(rdram, position + 4);
    float z = load_f32(rdram, position + 8);
    float xz = load_f32(rdram, box_extent_xz);
    float height = load_f32(rdram, box_extent_y);
    uint32_t box = record + record_field::box;
    for (float value : {x, y, z, x + xz, y + height, z + xz}) {
        store_f32(rdram, box, value);
        box += 4;
    }
    call_routine(rdram, ctx, func_80017120, unit, record);
}
