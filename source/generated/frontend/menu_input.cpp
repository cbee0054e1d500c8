// The menu commands of a controller: the stick as direction bits with a repeat delay, the
// reduction of simultaneous buttons to the one that counts, and the sound of each command.
#include <cstdint>

#include "frontend/front_end_layout.h"
#include "frontend/menu_commands.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/audio_layout.h"
#include "system/clock_layout.h"
#include "system/controller_layout.h"
#include "system/sound_calls.h"

using namespace recomp;
using namespace generated::system;
using generated::frontend::menu_repeat_time;
namespace button = generated::frontend::menu_command;

namespace {

constexpr uint32_t repeat_delay = 200;
// A stick value beyond ±40 is a direction.
constexpr int8_t dead_zone = 40;

// The bits a stick direction gives: up, down, left, right.
struct DirectionBits {
    uint32_t up;
    uint32_t down;
    uint32_t left;
    uint32_t right;
};
constexpr DirectionBits pad_and_c_buttons{0x0808, 0x0404, 0x0202, 0x0101};
constexpr DirectionBits pad_only{0x0800, 0x0400, 0x0200, 0x0100};

// The menu sounds and the commands that play them.
struct MenuSound {
    uint32_t commands;
    uint32_t effect;
};
constexpr MenuSound menu_sounds[] = {
    {0x0505, 108},  // down or right
    {0x0A0A, 107},  // up or left
    {button::a | button::b | button::start, 21},
};

uint32_t clock_2(uint8_t* rdram, recomp_context* ctx) {
    return call_routine(rdram, ctx, func_8007BE80, millisecond_clock);
}

// Controller i's stick as direction bits, at most one direction step every 200 units of
// clock 2; 0 in between and in the dead zone.
uint32_t stick_directions(uint8_t* rdram, recomp_context* ctx, uint32_t controller, const DirectionBits& bits) {
    uint32_t now = clock_2(rdram, ctx);
    uint32_t record = controller_record_address(controller);
    int8_t x = load_s8(rdram, record + controller_record::stick_x);
    int8_t y = load_s8(rdram, record + controller_record::stick_y);
    uint32_t directions = 0;
    if (y > dead_zone) {
        directions = bits.up;
    }
    if (y < -dead_zone) {
        directions |= bits.down;
    }
    if (x < -dead_zone) {
        directions |= bits.left;
    }
    if (x > dead_zone) {
        directions |= bits.right;
    }
    if (directions != 0) {
        uint32_t last = menu_repeat_time + 4 * controller;
        if (now - load_u32(rdram, last) < repeat_delay) {
            directions = 0;
        } else {
            store_u32(rdram, last, clock_2(rdram, ctx));
        }
    }
    return directions;
}

}  // namespace

// Controller a0's stick as direction-pad and C-button bits (0x0808 up, 0x0404 down, 0x0202
// left, 0x0101 right), repeated at most every 200 units of clock 2.
extern "C" void func_800370B4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t controller = argument(rdram, ctx, 0);
    set_result(ctx, stick_directions(rdram, ctx, controller, pad_and_c_buttons));
}

// Controller a0's stick as direction-pad bits only, with the same repeat.
extern "C" void func_8003718C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t controller = argument(rdram, ctx, 0);
    set_result(ctx, stick_directions(rdram, ctx, controller, pad_only));
}

// Button word a0 reduced to Start, A, B or Z alone when one of them is pressed: Start before A,
// then B before Z; without them it is returned unchanged.
extern "C" void func_80039CCC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t buttons = argument(rdram, ctx, 0);
    if ((buttons & button::start) != 0) {
        buttons = button::start;
    } else if ((buttons & button::a) != 0) {
        buttons = button::a;
    }
    if ((buttons & button::b) != 0) {
        buttons = button::b;
    } else if ((buttons & button::z) != 0) {
        buttons = button::z;
    }
    set_result(ctx, buttons);
}

// Plays the menu sound of each kind of command in a0: 108 for down or right, 107 for up or
// left, 21 for A, B or Start; no position, middle volume and pan.
extern "C" void func_80037260(uint8_t* rdram, recomp_context* ctx) {
    uint32_t commands = argument(rdram, ctx, 0);
    for (const MenuSound& sound : menu_sounds) {
        if ((commands & sound.commands) != 0) {
            StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
            play_sound_effect(frame, {.sound = sound.effect, .flags = not_positional});
        }
    }
}
