// Small services of the runtime library: the serial-interface start-up module with its two
// accessors, and the call into the console library's empty routine.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/boot_layout.h"
#include "system/serial_access.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint32_t serial_block = 0x8016B4F0;  // 68 bytes, cleared at start-up:
constexpr uint32_t serial_block_size = 68;
constexpr uint32_t serial_event_queue = serial_block;  // its first 24 bytes
constexpr uint32_t serial_event_slots = 0x8016B508;    // four
constexpr uint32_t serial_event_message = 0x8016B518;
constexpr uint32_t si_access_slot = 0x8016B51C;
constexpr uint32_t connected_pattern = 0x8016B530;  // byte
// After the block: the token that gives the serial interface to whoever receives it, and its
// one-message queue (system/serial_access.h).

constexpr uint32_t serial_event = 5;

}  // namespace

// Start-up of the serial interface (a registration function of the start-up module list):
// the access queue holding its token, the event queue registered for serial-interface
// events, and the console library's controller start-up.
extern "C" void func_8007B6C0(uint8_t* rdram, recomp_context* ctx) {
    fill_console(rdram, serial_block, 0, serial_block_size);

    call_routine(rdram, ctx, func_80087670, si_access_queue, si_access_slot, 1);
    store_u32(rdram, si_access_token, 0);
    call_routine(rdram, ctx, func_80088860, si_access_queue, si_access_token, message_no_block);

    call_routine(rdram, ctx, func_80087670, serial_event_queue, serial_event_slots, 4);
    call_routine(rdram, ctx, func_80088990, serial_event, serial_event_queue, serial_event_message);

    call_routine(rdram, ctx, func_8008E3F0, serial_event_queue, connected_pattern, controller_status);
}

// The serial-interface event queue.
extern "C" void func_8007B764(uint8_t* /*rdram*/, recomp_context* ctx) {
    set_result(ctx, serial_event_queue);
}

// The controller status records filled by the controller start-up.
extern "C" void func_8007B774(uint8_t* /*rdram*/, recomp_context* ctx) {
    set_result(ctx, controller_status);
}

// Calls the console library's empty routine with a0 = the boot routine's address.
extern "C" void func_8007B960(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, noop_recomp, boot_code);
}
