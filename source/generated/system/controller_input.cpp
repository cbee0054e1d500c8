// The controller input module "PAD ": its start-up, the input thread that performs each read on
// request under the serial interface's token, and the per-frame update that turns the last read
// into the ControllerRecords (button edges, the stick through the dead-zone scaler or a mouse's
// accumulation, auto-repeat and the remapped button words).
#include <algorithm>

#include "generated/routines.h"
#include "oslib/message_calls.h"
#include "recomp/recomp.h"
#include "system/controller_layout.h"
#include "system/records.h"
#include "system/serial_access.h"

using namespace recomp;
using namespace generated::system;
namespace field = generated::system::controller_record;

namespace {

constexpr uint32_t default_stack_size = 256;
constexpr uint32_t default_priority = 140;
constexpr uint32_t input_thread_id = 0x50414420;  // "PAD "
constexpr uint32_t input_thread_entry = 0x80078FA0;
constexpr uint32_t request_queue_capacity = 1;
constexpr uint32_t allocate_aligned = 4;  // the allocator callback's operation
constexpr uint32_t stack_alignment = 8;
constexpr uint32_t allocation_failed = 0xFFFFFFFF;
constexpr uint32_t read_request = 0;

constexpr int32_t stick_lowest = -128;
constexpr int32_t stick_highest = 127;

uint32_t signed_word(int32_t value) {
    return static_cast<uint32_t>(value);
}
int8_t signed_byte(uint32_t word) {
    return static_cast<int8_t>(word);
}

void set_mask_bit(uint8_t* rdram, uint32_t mask, uint32_t bit) {
    store_u8(rdram, mask, static_cast<uint8_t>(load_u8(rdram, mask) | bit));
}

// The stick byte of one axis through the record's calibration and dead zone (the scaler takes
// its fifth argument on the stack).
int8_t scaled_stick(uint8_t* rdram, recomp_context* ctx, uint32_t record, int8_t raw, uint32_t axis) {
    StackFrame frame(rdram, ctx, call_frame_size(1));
    return signed_byte(frame.call(func_800792E8, signed_word(raw),
                                  signed_word(load_s8(rdram, record + field::stick_centre_x + axis)),
                                  signed_word(load_s8(rdram, record + field::stick_minimum_x + axis)),
                                  signed_word(load_s8(rdram, record + field::stick_maximum_x + axis)),
                                  signed_word(load_s8(rdram, record + field::dead_zone))));
}

// A mouse reports movement: it is added to the stick byte, within the byte's range.
int8_t accumulated_stick(const uint8_t* rdram, uint32_t record, int8_t movement, uint32_t axis) {
    int32_t sum = load_s8(rdram, record + field::stick_x + axis) + movement;
    return static_cast<int8_t>(std::clamp(sum, stick_lowest, stick_highest));
}

bool reads_as_mouse(const uint8_t* rdram, uint32_t controller) {
    uint32_t status = load_u32(rdram, controller_status_array) + pad_status::size_of * controller;
    return load_u8(rdram, status + pad_status::error) == 0 &&
           load_u16(rdram, status + pad_status::type) == pad_status::mouse;
}

// A read that came since the last update: the button edges and the sticks.
void take_new_reading(uint8_t* rdram, recomp_context* ctx, uint32_t controller, uint32_t reading) {
    uint32_t record = controller_record_address(controller);
    uint16_t previous = load_u16(rdram, record + field::held);
    uint16_t now = load_u16(rdram, reading + pad_reading::buttons);
    store_u16(rdram, record + field::pressed, static_cast<uint16_t>(now & ~previous));
    store_u16(rdram, record + field::held, now);
    store_u16(rdram, record + field::released, static_cast<uint16_t>(previous & ~now));
    int8_t x = load_s8(rdram, reading + pad_reading::stick_x);
    int8_t y = load_s8(rdram, reading + pad_reading::stick_y);
    if (reads_as_mouse(rdram, controller)) {
        store_u8(rdram, record + field::stick_x, static_cast<uint8_t>(accumulated_stick(rdram, record, x, 0)));
        store_u8(rdram, record + field::stick_y, static_cast<uint8_t>(accumulated_stick(rdram, record, y, 1)));
    } else {
        store_u8(rdram, record + field::stick_x, static_cast<uint8_t>(scaled_stick(rdram, ctx, record, x, 0)));
        store_u8(rdram, record + field::stick_y, static_cast<uint8_t>(scaled_stick(rdram, ctx, record, y, 1)));
    }
}

// A button word through the controller's remap table, when it has one and the word is not 0.
uint16_t mapped(uint8_t* rdram, recomp_context* ctx, uint32_t controller, uint16_t buttons) {
    if (buttons == 0 || load_u32(rdram, button_map_table + 4 * controller) == 0) {
        return buttons;
    }
    return static_cast<uint16_t>(call_routine(rdram, ctx, func_800794CC, controller, buttons));
}

void remap_buttons(uint8_t* rdram, recomp_context* ctx, uint32_t controller) {
    uint32_t record = controller_record_address(controller);
    store_u16(rdram, record + field::mapped_held,
              mapped(rdram, ctx, controller, load_u16(rdram, record + field::held)));
    store_u16(rdram, record + field::mapped_pressed,
              mapped(rdram, ctx, controller, load_u16(rdram, record + field::pressed)));
    store_u16(rdram, record + field::mapped_released,
              mapped(rdram, ctx, controller, load_u16(rdram, record + field::released)));
}

}  // namespace

// The input thread: for each request, under the serial interface's token, one status query
// into the status array and one read of the four PadReadings, then the new-data bit. Never
// returns.
extern "C" void func_80078FA0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t event_queue = call_routine(rdram, ctx, func_8007B764);
    while (true) {
        call_routine(rdram, ctx, func_80088730, controller_request_queue, 0, message_block);
        take_serial_access(rdram, ctx);
        call_routine(rdram, ctx, func_8008DFD0, event_queue);
        generated::oslib::receive_message(rdram, ctx, event_queue, 0, message_block);
        call_routine(rdram, ctx, func_8008E050, load_u32(rdram, controller_status_array));
        call_routine(rdram, ctx, func_8008E210, event_queue);
        generated::oslib::receive_message(rdram, ctx, event_queue, 0, message_block);
        call_routine(rdram, ctx, func_8008E298, pad_readings);
        set_mask_bit(rdram, controller_read_flags, read_completed);
        give_serial_access(rdram, ctx);
    }
}

// Registration of the module: the globals and the four records cleared, four controllers, the
// status array, the input thread's stack size and priority, and each record's stick
// calibration reset.
extern "C" void func_80079088(uint8_t* rdram, recomp_context* ctx) {
    fill_console(rdram, controller_input_state, 0, controller_input_state_size);
    store_u8(rdram, controller_count, controller_slots);
    store_u32(rdram, controller_status_array, call_routine(rdram, ctx, func_8007B774));
    store_u32(rdram, input_thread_stack_size, default_stack_size);
    fill_console(rdram, controller_module_words, 0, 4 * controller_slots);
    store_u32(rdram, input_thread_priority, default_priority);
    fill_console(rdram, controller_records, 0, controller_slots * controller_record_size);
    for (uint32_t controller = 0; controller < controller_slots; ++controller) {
        call_routine(rdram, ctx, func_80079F9C, controller);
    }
}

// Initialisation of the module (a0 the allocator callback, a1 its context): allocates the input
// thread's stack unless it has one, creates the request queue and starts the "PAD " thread.
// v0 = the bytes allocated, 0 when the stack existed, -1 when it could not be allocated.
extern "C" void func_80079124(uint8_t* rdram, recomp_context* ctx) {
    uint32_t allocator = argument(rdram, ctx, 0);
    uint32_t allocator_context = argument(rdram, ctx, 1);
    uint32_t stack_size = load_u32(rdram, input_thread_stack_size);
    uint32_t allocated = 0;
    if (load_u32(rdram, input_thread_stack) == 0) {
        uint32_t stack =
            call_indirect(rdram, ctx, allocator, allocate_aligned, allocator_context, stack_size, stack_alignment);
        if (stack == 0) {
            set_result(ctx, allocation_failed);
            return;
        }
        store_u32(rdram, input_thread_stack, stack);
        allocated = stack_size;
    }
    call_routine(rdram, ctx, func_80087670, controller_request_queue, controller_request_slot, request_queue_capacity);
    {
        StackFrame frame(rdram, ctx, call_frame_size(2));
        frame.call(func_800876A0, input_thread, input_thread_id, input_thread_entry, 0,
                   load_u32(rdram, input_thread_stack) + stack_size, load_u32(rdram, input_thread_priority));
    }
    call_routine(rdram, ctx, func_80088AE0, input_thread);
    set_result(ctx, allocated);
}

// Asks the input thread for the next read. A request sent while one is still queued is
// dropped (the send does not block).
extern "C" void func_8007924C(uint8_t* rdram, recomp_context* ctx) {
    store_u8(rdram, controller_read_flags,
             static_cast<uint8_t>(load_u8(rdram, controller_read_flags) & ~read_completed));
    call_routine(rdram, ctx, func_80088860, controller_request_queue, read_request, message_no_block);
}

// Clears controller a0's state, button words and stick bytes.
extern "C" void func_8007928C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = controller_record_address(argument(rdram, ctx, 0));
    store_u32(rdram, record + field::state, 0);
    store_u16(rdram, record + field::held, 0);
    store_u16(rdram, record + field::pressed, 0);
    store_u16(rdram, record + field::released, 0);
    store_u8(rdram, record + field::stick_x, 0);
    store_u8(rdram, record + field::stick_y, 0);
}

// The dead-zone scaler: raw stick value a0 with centre a1, minimum a2, maximum a3 and the dead
// zone in the fifth argument, all signed bytes. v0 = the scaled signed byte: 0 inside the dead
// zone, beyond it the rest of the way to the maximum scaled to 127 (to the minimum, to -128).
// A calibration that leaves no room beyond the dead zone makes the game divide by 0; here it
// answers 0.
extern "C" void func_800792E8(uint8_t* rdram, recomp_context* ctx) {
    int32_t raw = signed_byte(argument(rdram, ctx, 0));
    int32_t centre = signed_byte(argument(rdram, ctx, 1));
    int32_t minimum = signed_byte(argument(rdram, ctx, 2));
    int32_t maximum = signed_byte(argument(rdram, ctx, 3));
    int32_t dead_zone = signed_byte(argument(rdram, ctx, 4));
    int32_t deflection = raw - centre;
    int32_t scaled = 0;
    if (deflection > dead_zone) {
        int32_t room = maximum - centre - dead_zone;
        if (room != 0) {
            scaled = std::clamp(stick_highest * (deflection - dead_zone) / room, 0, stick_highest);
        }
    } else if (deflection < -dead_zone) {
        int32_t room = centre - minimum - dead_zone;
        if (room != 0) {
            scaled = std::clamp(-(-stick_lowest * (-deflection - dead_zone) / room), stick_lowest, 0);
        }
    }
    set_result(ctx, signed_word(static_cast<int8_t>(scaled)));
}

// The auto-repeat step of controller a0 after a1 of time (its low 16 bits): a held button whose
// countdown runs out is pressed again and waits its interval; a released one waits its first
// delay again. A countdown of 0 means no auto-repeat for that button.
extern "C" void func_80079410(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = controller_record_address(argument(rdram, ctx, 0));
    int32_t elapsed = static_cast<uint16_t>(argument(rdram, ctx, 1));
    uint16_t held = load_u16(rdram, record + field::held);
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t countdown_address = record + field::auto_repeat_countdown + 2 * k;
        int32_t countdown = load_u16(rdram, countdown_address);
        if (countdown == 0) {
            continue;
        }
        uint16_t bit = static_cast<uint16_t>(1u << k);
        if ((held & bit) == 0) {
            countdown = load_u16(rdram, record + field::auto_repeat_first_delay + 2 * k);
        } else if (countdown - elapsed > 0) {
            countdown -= elapsed;
        } else {
            store_u16(rdram, record + field::pressed,
                      static_cast<uint16_t>(load_u16(rdram, record + field::pressed) | bit));
            countdown =
                std::max(countdown - elapsed + load_u16(rdram, record + field::auto_repeat_interval + 2 * k), 1);
        }
        store_u16(rdram, countdown_address, static_cast<uint16_t>(countdown));
    }
}

// Button word a1 through controller a0's remap table: the OR of the outputs of every pair whose
// mask bits are all set in the word (0 when none is).
extern "C" void func_800794CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t controller = argument(rdram, ctx, 0);
    uint16_t buttons = static_cast<uint16_t>(argument(rdram, ctx, 1));
    uint16_t result = 0;
    for (uint32_t pair = load_u32(rdram, button_map_table + 4 * controller);; pair += 4) {
        uint16_t mask = load_u16(rdram, pair);
        if (mask == 0) {
            break;
        }
        if ((buttons & mask) == mask) {
            result = static_cast<uint16_t>(result | load_u16(rdram, pair + 2));
        }
    }
    set_result(ctx, result);
}

// The per-frame update after a0 of time (0: nothing at all happens): every controller's record
// from the last read when one came (else no edges this frame), auto-repeat, the next read
// requested, then the remapped button words of the controllers present. A controller that
// reports an error has its record cleared and its bit set in the error mask.
extern "C" void func_800799C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t elapsed = argument(rdram, ctx, 0);
    if (elapsed == 0) {
        return;
    }
    store_u8(rdram, controller_present_mask, 0);
    store_u8(rdram, controller_error_mask, 0);
    for (uint32_t controller = 0; controller < load_u8(rdram, controller_count); ++controller) {
        uint32_t bit = 1u << controller;
        uint32_t reading = pad_readings + pad_reading::size_of * controller;
        uint32_t record = controller_record_address(controller);
        if (load_u8(rdram, reading + pad_reading::error) != 0) {
            call_routine(rdram, ctx, func_8007928C, controller);
            set_mask_bit(rdram, controller_error_mask, bit);
            continue;
        }
        set_mask_bit(rdram, controller_present_mask, bit);
        store_u32(rdram, record + field::state, field::answering);
        if ((load_u8(rdram, controller_read_flags) & read_completed) != 0) {
            take_new_reading(rdram, ctx, controller, reading);
        } else {
            store_u16(rdram, record + field::pressed, 0);
            store_u16(rdram, record + field::released, 0);
        }
        call_routine(rdram, ctx, func_80079410, controller, elapsed);
    }
    call_routine(rdram, ctx, func_8007924C);
    uint8_t present = load_u8(rdram, controller_present_mask);
    for (uint32_t controller = 0; controller < controller_slots; ++controller) {
        if ((present & (1u << controller)) != 0) {
            remap_buttons(rdram, ctx, controller);
        }
    }
}
