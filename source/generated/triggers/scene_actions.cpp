// The actions through which the level's rules play a sound at a place, change the music, start
// or queue a scene (the host may play a cinematic in its place) and create an effect object.
// Each takes its command in a0; a1, the condition's result, is not read.
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "math/vector3.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/sound_calls.h"

using namespace recomp;
namespace player_view = generated::world::player_view;
namespace objects = generated::objects;
using generated::levels::scene::scene_active;
using generated::math::load_vector;
using generated::system::music_option;
using generated::system::play_sound_effect;

namespace {

// The positional sound's command: the sound and pan (halfwords), the position mode (1: volume
// and pan from the position), the position and the priority (a signed halfword).
namespace sound_command {
constexpr uint32_t sound = 0x04;
constexpr uint32_t pan = 0x06;
constexpr uint32_t mode = 0x08;
constexpr uint32_t position = 0x0C;
constexpr uint32_t priority = 0x18;
}  // namespace sound_command

// The words most of these commands carry their one operand in.
constexpr uint32_t operand = 0x04;

}  // namespace

// Positional sound: the sound at volume 128 with the command's pan, priority, position mode and
// position. v0 = 0.
extern "C" void func_8001F99C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
    play_sound_effect(frame,
                      {.sound = load_u16(rdram, command + sound_command::sound),
                       .pan = load_u16(rdram, command + sound_command::pan),
                       .priority = static_cast<uint32_t>(int32_t{load_s16(rdram, command + sound_command::priority)}),
                       .flags = load_u32(rdram, command + sound_command::mode),
                       .position = load_vector(rdram, command + sound_command::position)});
    set_result(ctx, 0);
}

// Music: track +4, only below 40 and while the music is on. During a scene it is kept for the
// scene's end (with 1000); otherwise it is requested, fading the playing song over 2000 ms for
// track 0 (silence) and 500 ms for any other. v0 = 1.
extern "C" void func_8001F9F4(uint8_t* rdram, recomp_context* ctx) {
    constexpr int32_t first_invalid_track = 40;
    constexpr uint32_t kept_request = 1000;
    constexpr uint32_t silence_fade = 2000;
    constexpr uint32_t track_fade = 500;
    int32_t track = load_s32(rdram, argument(rdram, ctx, 0) + operand);
    if (track < first_invalid_track && load_u32(rdram, music_option) != 0) {
        auto word = static_cast<uint32_t>(track);
        if (load_u32(rdram, scene_active) != 0) {
            call_routine(rdram, ctx, func_80004040, word, kept_request);
        } else {
            call_routine(rdram, ctx, func_800038A8, word & 0xFFFF, track == 0 ? silence_fade : track_fade);
        }
    }
    set_result(ctx, 1);
}

// Effect: an effect object of variant +4 at the position +8 (three floats), without direction,
// parameters or hold. v0 = 1.
extern "C" void func_8001FB88(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t variant = 0x04;
    constexpr uint32_t position = 0x08;
    constexpr uint32_t no_direction = 0;
    uint32_t command = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the creator's two stack words
    frame.call(func_80020D70, command + position, no_direction, 0.0f, 0.0f, 0.0f, load_u32(rdram, command + variant));
    set_result(ctx, 1);
}

// Start scene: the host may play a cinematic in the scene's place first; otherwise scene +4
// starts, and player 0's view goes back behind the unit when it was in first person and the unit
// carries a weapon record. v0 = 1.
extern "C" void func_80020ACC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = argument(rdram, ctx, 0);
    if (auto hook = generated::movie_hooks().cinematic_request; hook != nullptr && hook(rdram, ctx) != 0) {
        set_result(ctx, 1);
        return;
    }
    call_routine(rdram, ctx, func_800141DC, load_u32(rdram, command + operand));
    uint32_t player = objects::player_object(rdram, 0);
    uint32_t unit = load_u32(rdram, player + objects::player::unit);
    uint32_t view = load_u32(rdram, player + objects::player::camera);
    if (load_u32(rdram, unit + objects::unit::weapon_object) != 0 &&
        load_u32(rdram, view + player_view::mode) == player_view::first_person) {
        call_routine(rdram, ctx, func_8000AD08, view, uint32_t{load_u8(rdram, player + objects::player::index)});
    }
    set_result(ctx, 1);
}

// Queue scene: +4 becomes the scene the next scene start takes. v0 = 1.
extern "C" void func_80020B94(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8001418C, load_u32(rdram, argument(rdram, ctx, 0) + operand));
    set_result(ctx, 1);
}
