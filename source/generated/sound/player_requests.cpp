// The music player's request ring: what the game's threads ask of the player that must happen on
// the audio manager thread (releasing a song's held channels, a reverb-preset change) is posted
// here and executed, in order, at the start of the player's next tick.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"

using namespace recomp;
using namespace generated::sound;

namespace {

namespace request_code {
constexpr uint8_t hold = 0;
constexpr uint8_t release = 1;
constexpr uint8_t reverb_preset = 2;
}  // namespace request_code

// A post before the ring exists divides by its length of 0; the division's break ends the program.
constexpr uint32_t post_division_break = 0x8007DC30;

// A poster's frame: the request it posts, above the four register slots.
namespace post_frame {
constexpr uint32_t request = 0x10;
constexpr uint32_t size = request + player_request::size;
}  // namespace post_frame

// Posts a request of `code` with `argument`; returns 1 when posted, 0 when the ring was full.
uint32_t post(uint8_t* rdram, recomp_context* ctx, uint8_t code, uint32_t argument) {
    StackFrame frame(rdram, ctx, post_frame::size);
    uint32_t request = frame.address(post_frame::request);
    store_u8(rdram, request + player_request::code, code);
    store_u32(rdram, request + player_request::argument, argument);
    return call_routine(rdram, ctx, func_8007DC04, request);
}

}  // namespace

// Posts a release of the channels of handle a0; v0 = 1 posted, 0 ring full.
extern "C" void func_8007D8B8(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, post(rdram, ctx, request_code::release, argument(rdram, ctx, 0)));
}

// Records reverb preset a0 as the last requested and posts its selection; v0 = 1 posted, 0 ring
// full.
extern "C" void func_8007D8E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t preset = argument(rdram, ctx, 0);
    store_u32(rdram, music_player::reverb_preset, preset);
    set_result(ctx, post(rdram, ctx, request_code::reverb_preset, preset));
}

// Appends a copy of the 8-byte request at a0 to the ring; v0 = 1, or 0 when the ring is full (it
// holds one entry fewer than its length). A ring not created yet (length 0) ends the program
// through the division's break, as the game's code does.
extern "C" void func_8007DC04(uint8_t* rdram, recomp_context* ctx) {
    uint32_t request = argument(rdram, ctx, 0);
    int32_t length = load_s32(rdram, music_player::ring_length);
    int32_t write = load_s32(rdram, music_player::ring_write);
    if (length == 0) {
        do_break(post_division_break);
    }
    int32_t next = (write + 1) % length;
    if (next == load_s32(rdram, music_player::ring_read)) {
        set_result(ctx, 0);
        return;
    }
    uint32_t entry = load_u32(rdram, music_player::ring_entries) + static_cast<uint32_t>(write) * player_request::size;
    call_routine(rdram, ctx, func_8008168C, entry, request, player_request::size);
    store_u32(rdram, music_player::ring_write, static_cast<uint32_t>(next));
    set_result(ctx, 1);
}

// Executes the request at a0: hold (code 0) or release (1) the channels of its handle, or select
// the synthesizer's reverb preset (2); other codes do nothing.
extern "C" void func_8007DB84(uint8_t* rdram, recomp_context* ctx) {
    uint32_t request = argument(rdram, ctx, 0);
    uint32_t value = load_u32(rdram, request + player_request::argument);
    switch (load_u8(rdram, request + player_request::code)) {
        case request_code::hold:
            call_routine(rdram, ctx, func_8007F93C, value, 0xFFFFFFFFu, channel_flag::held);
            break;
        case request_code::release:
            call_routine(rdram, ctx, func_8007F93C, value, ~channel_flag::held, 0u);
            break;
        case request_code::reverb_preset:
            call_routine(rdram, ctx, func_80080B70, value);
            break;
        default:
            break;
    }
}
