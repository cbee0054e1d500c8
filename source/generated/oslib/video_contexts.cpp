// The console library's video state as the game carries it: two video contexts (the current one
// and the next one), their initialisation, the swap that writes the next context into the video
// interface's registers, the retrace manager's thread body, and small accessors. The runtime keeps
// its own video state and replaces the public video calls, so only the mode type (for the clock
// read) and the repeat-line flag (for the level preparation) are reached; they touch only the
// context records. The initialisation, the swap and the manager address the video interface's
// registers, which are not console memory here: they go through the register guard.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/interrupt_mask.h"
#include "oslib/memory_calls.h"
#include "oslib/timer_layout.h"
#include "recomp/recomp.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::oslib;
using generated::system::tv_type;

namespace {

// VideoContext (48 bytes).
namespace context {
constexpr uint32_t state = 0x00;                 // halfword, the state bits below
constexpr uint32_t retraces_per_message = 0x02;  // halfword
constexpr uint32_t framebuffer = 0x04;
constexpr uint32_t mode = 0x08;     // VideoMode
constexpr uint32_t control = 0x0C;  // for the control register
constexpr uint32_t queue = 0x10;    // 0 = none
constexpr uint32_t message = 0x14;
constexpr uint32_t x_scale = 0x20;   // register value
constexpr uint32_t y_factor = 0x24;  // float
constexpr uint32_t y_offset = 0x28;  // halfword
constexpr uint32_t y_scale = 0x2C;   // register value
constexpr uint32_t size = 48;
}  // namespace context

namespace state {
constexpr uint16_t x_scale_set = 0x02;
constexpr uint16_t y_scale_set = 0x04;
constexpr uint16_t black = 0x20;
constexpr uint16_t repeat_line = 0x40;
constexpr uint16_t fade = 0x80;
}  // namespace state

// VideoMode (80 bytes, cartridge data).
namespace mode {
constexpr uint32_t type = 0x00;  // byte
constexpr uint32_t control = 0x04;
constexpr uint32_t width = 0x08;
constexpr uint32_t burst = 0x0C;
constexpr uint32_t v_sync = 0x10;
constexpr uint32_t h_sync = 0x14;
constexpr uint32_t leap = 0x18;
constexpr uint32_t h_start = 0x1C;
constexpr uint32_t x_scale = 0x20;
constexpr uint32_t fields = 0x28;  // two fields of five words
constexpr uint32_t field_size = 0x14;
}  // namespace mode

namespace field {
constexpr uint32_t origin = 0x00;
constexpr uint32_t y_scale = 0x04;
constexpr uint32_t v_start = 0x08;
constexpr uint32_t v_burst = 0x0C;
constexpr uint32_t v_interrupt = 0x10;
}  // namespace field

constexpr uint32_t contexts = 0x800B4390;  // the two records, one after the other
constexpr uint32_t current_context = 0x800B43F0;
constexpr uint32_t next_context = 0x800B43F4;
constexpr uint32_t ntsc_mode = 0x800B55E0;
constexpr uint32_t pal_mode = 0x800B5630;
constexpr uint32_t mpal_mode = 0x800B5680;
constexpr uint32_t retraces_left = 0x8016BDE0;  // halfword

// The video interface's registers.
namespace vi {
constexpr uint32_t control = 0xA4400000;
constexpr uint32_t origin = 0xA4400004;
constexpr uint32_t width = 0xA4400008;
constexpr uint32_t v_interrupt = 0xA440000C;
constexpr uint32_t current_line = 0xA4400010;
constexpr uint32_t burst = 0xA4400014;
constexpr uint32_t v_sync = 0xA4400018;
constexpr uint32_t h_sync = 0xA440001C;
constexpr uint32_t leap = 0xA4400020;
constexpr uint32_t h_start = 0xA4400024;
constexpr uint32_t v_start = 0xA4400028;
constexpr uint32_t v_burst = 0xA440002C;
constexpr uint32_t x_scale = 0xA4400030;
constexpr uint32_t y_scale = 0xA4400034;
}  // namespace vi

constexpr uint32_t settled_line = 10;       // the initialisation waits until the beam is at this line or before
constexpr uint32_t scale_fraction = 0xFFF;  // the low bits of a scale register
constexpr uint32_t y_offset_field = 0x3FF0000;
constexpr uint16_t retrace_message = 13;
constexpr uint16_t counter_message = 14;

// The built-in mode of the console's television type.
uint32_t built_in_mode(const uint8_t* rdram) {
    switch (load_u32(rdram, tv_type)) {
        case 0:
            return pal_mode;
        case 2:
            return mpal_mode;
        default:
            return ntsc_mode;
    }
}

// The y scale of context c for the mode's field record: the field's own, or with the context's
// factor applied to the field's scale fraction.
uint32_t scaled_y(const uint8_t* rdram, uint32_t c, uint32_t field_record) {
    uint32_t mode_scale = load_u32(rdram, field_record + field::y_scale);
    if ((load_u16(rdram, c + context::state) & state::y_scale_set) == 0) {
        return mode_scale;
    }
    float scaled = cvt_s_w(static_cast<int32_t>(mode_scale & scale_fraction)) * load_f32(rdram, c + context::y_factor);
    return unsigned_truncation(scaled, 2147483648.0f) | (mode_scale & ~scale_fraction);
}

// One retrace: the swap; every `retraces per message` retraces the current context's message;
// then the retrace count and the current time move on by the count elapsed since the last one.
void on_retrace(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8008DB00);
    auto left = static_cast<uint16_t>(load_u16(rdram, retraces_left) - 1);
    store_u16(rdram, retraces_left, left);
    if (left == 0) {
        uint32_t c = load_u32(rdram, current_context);
        uint32_t queue = load_u32(rdram, c + context::queue);
        if (queue != 0) {
            call_routine(rdram, ctx, func_80088860, queue, load_u32(rdram, c + context::message), 0);
        }
        store_u16(rdram, retraces_left, load_u16(rdram, c + context::retraces_per_message));
    }
    store_u32(rdram, retrace_interrupts, load_u32(rdram, retrace_interrupts) + 1);
    uint32_t count = call_routine(rdram, ctx, func_80088280);
    store_u64(rdram, current_time, load_u64(rdram, current_time) + (count - load_u32(rdram, retrace_count_value)));
    store_u32(rdram, retrace_count_value, count);
}

// The retrace thread's frame: the word the event message lands in.
namespace retrace_thread_frame {
constexpr uint32_t message = 0x18;
constexpr uint32_t size = message + 4;
}  // namespace retrace_thread_frame

}  // namespace

// v0 = the mode type byte of the current context's video mode. The contexts come from the game's
// data image (the initialisation never runs), so the current context may have no mode yet: the
// game then reads the type through address 0; here the answer is the type of the built-in mode
// of the television type, the mode the initialisation would have installed.
extern "C" void func_8008D4E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t mask = disable_interrupts(rdram, ctx);
    uint32_t video_mode = load_u32(rdram, load_u32(rdram, current_context) + context::mode);
    if (video_mode == 0) {
        video_mode = built_in_mode(rdram);
    }
    uint32_t type = load_u8(rdram, video_mode + mode::type);
    restore_interrupts(rdram, ctx, mask);
    set_result(ctx, type);
}

// Initialises both contexts: zeroed, one retrace per message, frame buffer 0x80000000; the next
// one black with the television type's built-in mode and its control word. Then, with the beam
// past the first lines, the control register is cleared and the next context is swapped in.
extern "C" void func_8008D380(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80093420, contexts, 2 * context::size);
    uint32_t current = contexts;
    uint32_t next = contexts + context::size;
    store_u32(rdram, current_context, current);
    store_u32(rdram, next_context, next);
    for (uint32_t c : {current, next}) {
        store_u16(rdram, c + context::retraces_per_message, 1);
        store_u32(rdram, c + context::framebuffer, 0x80000000);
    }
    uint32_t video_mode = built_in_mode(rdram);
    store_u32(rdram, next + context::mode, video_mode);
    store_u16(rdram, next + context::state, state::black);
    store_u32(rdram, next + context::control, load_u32(rdram, video_mode + mode::control));
    while (read_hardware_register(__func__, vi::current_line) > settled_line) {
    }
    write_hardware_register(__func__, vi::control, 0);
    call_routine(rdram, ctx, func_8008DB00);
}

// v0 = the current context.
extern "C" void func_8008D880(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, load_u32(rdram, current_context));
}

// Writes the next context into the video interface's registers for the field the beam is in,
// then makes it the current one; the old current one becomes the next and takes a copy of it.
extern "C" void func_8008DB00(uint8_t* rdram, recomp_context* ctx) {
    uint32_t c = load_u32(rdram, next_context);
    uint32_t m = load_u32(rdram, c + context::mode);
    uint32_t field_record =
        m + mode::fields + (read_hardware_register(__func__, vi::current_line) & 1) * mode::field_size;
    uint16_t bits = load_u16(rdram, c + context::state);
    uint32_t framebuffer = physical_address(rdram, ctx, load_u32(rdram, c + context::framebuffer));
    uint32_t origin = framebuffer + load_u32(rdram, field_record + field::origin);

    uint32_t mode_x_scale = load_u32(rdram, m + mode::x_scale);
    if (bits & state::x_scale_set) {
        store_u32(rdram, c + context::x_scale,
                  load_u32(rdram, c + context::x_scale) | (mode_x_scale & ~scale_fraction));
    } else {
        store_u32(rdram, c + context::x_scale, mode_x_scale);
    }
    store_u32(rdram, c + context::y_scale, scaled_y(rdram, c, field_record));
    uint32_t h_start = (bits & state::black) ? 0 : load_u32(rdram, m + mode::h_start);
    if (bits & state::repeat_line) {
        store_u32(rdram, c + context::y_scale, 0);
        origin = framebuffer;
    }
    if (bits & state::fade) {
        store_u32(rdram, c + context::y_scale,
                  (static_cast<uint32_t>(load_u16(rdram, c + context::y_offset)) << 16) & y_offset_field);
        origin = framebuffer;
    }

    write_hardware_register(__func__, vi::origin, origin);
    write_hardware_register(__func__, vi::width, load_u32(rdram, m + mode::width));
    write_hardware_register(__func__, vi::burst, load_u32(rdram, m + mode::burst));
    write_hardware_register(__func__, vi::v_sync, load_u32(rdram, m + mode::v_sync));
    write_hardware_register(__func__, vi::h_sync, load_u32(rdram, m + mode::h_sync));
    write_hardware_register(__func__, vi::leap, load_u32(rdram, m + mode::leap));
    write_hardware_register(__func__, vi::h_start, h_start);
    write_hardware_register(__func__, vi::v_start, load_u32(rdram, field_record + field::v_start));
    write_hardware_register(__func__, vi::v_burst, load_u32(rdram, field_record + field::v_burst));
    write_hardware_register(__func__, vi::v_interrupt, load_u32(rdram, field_record + field::v_interrupt));
    write_hardware_register(__func__, vi::x_scale, load_u32(rdram, c + context::x_scale));
    write_hardware_register(__func__, vi::y_scale, load_u32(rdram, c + context::y_scale));

    uint32_t old_current = load_u32(rdram, current_context);
    store_u32(rdram, current_context, c);
    store_u32(rdram, next_context, old_current);
    write_hardware_register(__func__, vi::control, load_u32(rdram, c + context::control));
    copy_within_console(rdram, old_current, c, context::size);
}

// Sets the repeat-line bit of the next context when the low byte of a0 is not 0, clears it
// otherwise; the other state bits stay.
extern "C" void func_8008DE50(uint8_t* rdram, recomp_context* ctx) {
    uint8_t on = static_cast<uint8_t>(argument(rdram, ctx, 0));
    uint32_t mask = disable_interrupts(rdram, ctx);
    uint32_t next = load_u32(rdram, next_context);
    uint16_t bits = load_u16(rdram, next + context::state);
    store_u16(rdram, next + context::state,
              static_cast<uint16_t>(on != 0 ? bits | state::repeat_line : bits & ~state::repeat_line));
    restore_interrupts(rdram, ctx, mask);
}

// The retrace manager's thread body (a0 = the manager record, its event queue at +0x0C): waits
// for event messages for ever; a retrace message (type halfword 13) swaps the contexts and keeps
// the time, a counter message (14) runs the timer interrupt, any other is ignored.
extern "C" void func_8008D6C0(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t event_queue = 0x0C;
    uint32_t manager = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, retrace_thread_frame::size);
    uint32_t message = frame.address(retrace_thread_frame::message);
    uint16_t per_message = load_u16(rdram, load_u32(rdram, current_context) + context::retraces_per_message);
    store_u16(rdram, retraces_left, per_message == 0 ? 1 : per_message);
    while (true) {
        call_routine(rdram, ctx, func_80088730, load_u32(rdram, manager + event_queue), message, 1);
        uint16_t type = load_u16(rdram, load_u32(rdram, message));
        if (type == retrace_message) {
            on_retrace(rdram, ctx);
        } else if (type == counter_message) {
            call_routine(rdram, ctx, func_80088C94);
        }
    }
}
