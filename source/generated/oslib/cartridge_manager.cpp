// The library's cartridge-interface manager: raw word reads and writes and transfers on the
// cartridge bus (plain, and through a handle that first programs its domain's timing), the
// manager thread that takes I/O requests from its command queue, the bus's access lock and the
// global interrupt mask. The runtime replaces every cartridge transfer the game starts and
// never creates the manager, so nothing reaches these routines but one another. The interface's
// registers and the cartridge's words are not console memory in this system: every access goes
// through the register guard, which ends the program naming the routine and the register.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "generated/routines.h"
#include "oslib/interrupt_mask.h"
#include "oslib/message_calls.h"
#include "recomp/host_stubs.h"
#include "recomp/indirect_calls.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

namespace pi_register {
constexpr uint32_t ram_address = 0xA4600000;
constexpr uint32_t cartridge_address = 0xA4600004;
constexpr uint32_t read_length = 0xA4600008;   // console memory to cartridge
constexpr uint32_t write_length = 0xA460000C;  // cartridge to console memory
constexpr uint32_t status = 0xA4600010;
constexpr uint32_t busy_bits = 0x3;  // DMA busy, I/O busy
}  // namespace pi_register

constexpr uint32_t uncached_segment = 0xA0000000;
constexpr uint32_t physical_mask = 0x1FFFFFFF;
constexpr uint32_t cartridge_base_word = 0x80000308;

constexpr uint32_t to_memory = 0;  // transfer directions
constexpr uint32_t to_cartridge = 1;

// A cartridge handle: its device, its domain's timing and the base its addresses are added to.
namespace handle_record {
constexpr uint32_t device_type = 4;  // bytes 4..8 are what a domain records of its handle
constexpr uint32_t latency = 5;
constexpr uint32_t page_size = 6;
constexpr uint32_t release = 7;
constexpr uint32_t pulse_width = 8;
constexpr uint32_t domain = 9;  // 0 = domain 1, other = domain 2
constexpr uint32_t recorded_bytes = 5;
constexpr uint32_t base = 12;
constexpr uint32_t drive_selector = 20;  // word: 0 or 1 on the drive
constexpr uint8_t drive = 2;             // device type of the drive
}  // namespace handle_record

// The handle each domain's timing registers were last programmed for (one word per domain).
constexpr uint32_t domain_handles = 0x800B56F0;

// Timing registers of one domain, in the order they are updated, with the handle byte each
// takes.
struct TimingRegister {
    uint32_t handle_byte;
    uint32_t domain1;
    uint32_t domain2;
};
constexpr TimingRegister timing_registers[] = {
    {handle_record::latency, 0xA4600014, 0xA4600024},
    {handle_record::page_size, 0xA460001C, 0xA460002C},
    {handle_record::release, 0xA4600020, 0xA4600030},
    {handle_record::pulse_width, 0xA4600018, 0xA4600028},
};

// The manager record (the thread's argument) and its I/O requests.
namespace manager_record {
constexpr uint32_t command_queue = 8;
constexpr uint32_t event_queue = 12;
constexpr uint32_t dma_routine = 20;         // (direction, device address, RAM address, length)
constexpr uint32_t handle_dma_routine = 24;  // (handle, direction, device address, RAM address, length)
}  // namespace manager_record
constexpr uint32_t manager_active = 0x800B56D0;
constexpr uint32_t manager_command_queue = 0x800B56D8;

namespace io_request {
constexpr uint32_t type = 0;  // halfword
constexpr uint32_t return_queue = 4;
constexpr uint32_t ram_address = 8;
constexpr uint32_t device_address = 12;
constexpr uint32_t length = 16;
constexpr uint32_t handle = 20;
}  // namespace io_request

namespace request_type {
constexpr uint16_t loop_back = 10;
constexpr uint16_t read = 11;
constexpr uint16_t write = 12;
constexpr uint16_t handle_read = 15;
constexpr uint16_t handle_write = 16;
}  // namespace request_type

constexpr uint32_t access_queue = 0x8016E650;   // pi_access_queue
constexpr uint32_t access_buffer = 0x8016E640;  // its one message slot
constexpr uint32_t access_created = 0x800B5710;
constexpr uint32_t access_message = 0;

constexpr uint32_t global_interrupt_mask = 0x800B4080;
constexpr uint32_t kept_interrupt_bits = 0x401;  // never cleared

constexpr uint32_t current_thread = 0x800B40A0;
constexpr uint32_t run_queue = 0x800B4098;
constexpr uint32_t thread_state = 16;  // halfword
constexpr uint16_t runnable = 2;

// Assertion texts of the raw reads (cartridge data) and their lines.
constexpr uint32_t raw_read_expression = 0x8009B7A0;
constexpr uint32_t raw_read_file = 0x8009B7A4;
constexpr uint32_t raw_read_line = 61;
constexpr uint32_t handle_read_expression = 0x8009B7D0;
constexpr uint32_t handle_read_file = 0x8009B7D4;
constexpr uint32_t handle_read_line = 43;

constexpr uint32_t block = 1;
constexpr uint32_t no_block = 0;
constexpr uint32_t failed = 0xFFFFFFFF;

// Waits while the interface is busy; the status register sits behind the guard.
void wait_while_busy(uint8_t* rdram, recomp_context* ctx, const char* routine) {
    while ((read_hardware_register(routine, pi_register::status) & pi_register::busy_bits) != 0) {
        poll_messages_recomp(rdram, ctx);
    }
}

uint32_t cartridge_word(uint32_t address, uint32_t base) {
    return address | base | uncached_segment;
}

uint32_t rom_base(const uint8_t* rdram) {
    return load_u32(rdram, cartridge_base_word);
}

// A zero result address is reported to the assertion sink, and the read goes on.
void check_result_address(uint8_t* rdram, recomp_context* ctx, uint32_t result, uint32_t expression, uint32_t file,
                          uint32_t line) {
    if (result == 0) {
        call_routine(rdram, ctx, func_800890C0, expression, file, line);
    }
}

// When the handle's device differs from the one its domain was last programmed for, the timing
// values that differ are written to the domain's registers and the domain records the handle's
// device and timing.
void program_domain_timing(uint8_t* rdram, const char* routine, uint32_t handle) {
    uint8_t domain = load_u8(rdram, handle + handle_record::domain);
    uint32_t recorded = load_u32(rdram, domain_handles + 4 * domain);
    if (load_u8(rdram, handle + handle_record::device_type) == load_u8(rdram, recorded + handle_record::device_type)) {
        return;
    }
    for (const TimingRegister& timing : timing_registers) {
        uint8_t value = load_u8(rdram, handle + timing.handle_byte);
        if (value != load_u8(rdram, recorded + timing.handle_byte)) {
            write_hardware_register(routine, domain == 0 ? timing.domain1 : timing.domain2, value);
        }
    }
    for (uint32_t i = 0; i < handle_record::recorded_bytes; ++i) {
        store_u8(rdram, recorded + handle_record::device_type + i,
                 load_u8(rdram, handle + handle_record::device_type + i));
    }
}

// Starts a transfer of `length` bytes between console memory and the cartridge address (added
// to `base`); v0 = 0, or -1 for a direction other than 0 and 1.
uint32_t start_transfer(uint8_t* rdram, recomp_context* ctx, const char* routine, uint32_t base, uint32_t direction,
                        uint32_t cartridge_address, uint32_t ram_address, uint32_t length) {
    wait_while_busy(rdram, ctx, routine);
    write_hardware_register(routine, pi_register::ram_address, call_routine(rdram, ctx, func_80088F50, ram_address));
    write_hardware_register(routine, pi_register::cartridge_address, (cartridge_address | base) & physical_mask);
    if (direction == to_memory) {
        write_hardware_register(routine, pi_register::write_length, length - 1);
    } else if (direction == to_cartridge) {
        write_hardware_register(routine, pi_register::read_length, length - 1);
    } else {
        return failed;
    }
    return 0;
}

void send(uint8_t* rdram, recomp_context* ctx, uint32_t queue, uint32_t message) {
    send_message(rdram, ctx, queue, message, no_block);
}

// The frame of the routines that wait on a queue: the word the received message lands in.
namespace receive_frame {
constexpr uint32_t message = 0x18;
constexpr uint32_t size = message + 4;
}  // namespace receive_frame

// Waits for a message of `queue` in the receive frame's message word; the message.
uint32_t receive(uint8_t* rdram, recomp_context* ctx, const StackFrame& frame, uint32_t queue) {
    uint32_t message = frame.address(receive_frame::message);
    receive_message(rdram, ctx, queue, message, block);
    return load_u32(rdram, message);
}

// A drive request (device type 2, drive selector 0 or 1). A zero handle is no drive: the game
// would read its device type at address 4.
bool is_drive_request(const uint8_t* rdram, uint32_t handle) {
    return handle != 0 && load_u8(rdram, handle + handle_record::device_type) == handle_record::drive &&
           load_u32(rdram, handle + handle_record::drive_selector) <= 1;
}

// The drive's transfers program its own registers around the interface's and wait on their
// interrupts; this system carries no drive, so a request for it ends the program.
[[noreturn]] void refuse_drive_request(uint32_t request) {
    std::fprintf(stderr,
                 "[recomp] func_80092690 was given the drive request 0x%08X; this system has no drive, so the "
                 "cartridge manager's drive path is not carried\n",
                 request);
    std::fflush(nullptr);
    std::quick_exit(EXIT_FAILURE);
}

// Carries out one request; 0 when a transfer was started whose completion is to be awaited.
uint32_t dispatch(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t manager, uint32_t request) {
    uint32_t handle = load_u32(rdram, request + io_request::handle);
    uint32_t device_address = load_u32(rdram, request + io_request::device_address);
    uint32_t ram_address = load_u32(rdram, request + io_request::ram_address);
    uint32_t length = load_u32(rdram, request + io_request::length);
    uint16_t type = load_u16(rdram, request + io_request::type);
    switch (type) {
        case request_type::loop_back:
            send(rdram, ctx, load_u32(rdram, request + io_request::return_queue), request);
            return failed;
        case request_type::read:
        case request_type::write:
            return call_indirect(rdram, ctx, load_u32(rdram, manager + manager_record::dma_routine),
                                 type == request_type::read ? to_memory : to_cartridge, device_address, ram_address,
                                 length);
        case request_type::handle_read:
        case request_type::handle_write:
            call_routine(rdram, ctx, func_80092EA4);
            return frame.call(overlays::get_function(load_u32(rdram, manager + manager_record::handle_dma_routine)),
                              handle, type == request_type::handle_read ? to_memory : to_cartridge, device_address,
                              ram_address, length);
        default:
            return failed;
    }
}

}  // namespace

// Reads the cartridge word at a0 (added to the cartridge base) into the word at a1; v0 = 0.
extern "C" void func_80091D20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t result = argument(rdram, ctx, 1);
    check_result_address(rdram, ctx, result, raw_read_expression, raw_read_file, raw_read_line);
    wait_while_busy(rdram, ctx, __func__);
    store_u32(rdram, result, read_hardware_register(__func__, cartridge_word(address, rom_base(rdram))));
    set_result(ctx, 0);
}

// Writes a1 to the cartridge word at a0 (added to the cartridge base); v0 = 0.
extern "C" void func_80091DC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t value = argument(rdram, ctx, 1);
    wait_while_busy(rdram, ctx, __func__);
    write_hardware_register(__func__, cartridge_word(address, rom_base(rdram)), value);
    set_result(ctx, 0);
}

// Starts a transfer: a0 direction (0 cartridge to memory, 1 memory to cartridge), a1 cartridge
// address (added to the cartridge base), a2 console memory address, a3 length. v0 = 0, or -1
// for another direction.
extern "C" void func_80091FA0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t direction = argument(rdram, ctx, 0);
    uint32_t cartridge_address = argument(rdram, ctx, 1);
    uint32_t ram_address = argument(rdram, ctx, 2);
    uint32_t length = argument(rdram, ctx, 3);
    set_result(
        ctx, start_transfer(rdram, ctx, __func__, rom_base(rdram), direction, cartridge_address, ram_address, length));
}

// Starts a transfer through a handle: a0 handle, a1 direction, a2 cartridge address (added to
// the handle's base), a3 console memory address, sp+0x10 length; the handle's domain timing is
// programmed first. v0 = 0, or -1 for another direction.
extern "C" void func_80092070(uint8_t* rdram, recomp_context* ctx) {
    auto [handle, direction, cartridge_address, ram_address, length] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    program_domain_timing(rdram, __func__, handle);
    set_result(ctx, start_transfer(rdram, ctx, __func__, load_u32(rdram, handle + handle_record::base), direction,
                                   cartridge_address, ram_address, length));
}

// Reads the word at a1 through the handle at a0 into the word at a2; v0 = 0.
extern "C" void func_80092B30(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    uint32_t address = argument(rdram, ctx, 1);
    uint32_t result = argument(rdram, ctx, 2);
    check_result_address(rdram, ctx, result, handle_read_expression, handle_read_file, handle_read_line);
    program_domain_timing(rdram, __func__, handle);
    wait_while_busy(rdram, ctx, __func__);
    uint32_t base = load_u32(rdram, handle + handle_record::base);
    store_u32(rdram, result, read_hardware_register(__func__, cartridge_word(address, base)));
    set_result(ctx, 0);
}

// Writes a2 to the word at a1 through the handle at a0; v0 = 0.
extern "C" void func_80092CE0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    uint32_t address = argument(rdram, ctx, 1);
    uint32_t value = argument(rdram, ctx, 2);
    program_domain_timing(rdram, __func__, handle);
    wait_while_busy(rdram, ctx, __func__);
    write_hardware_register(__func__, cartridge_word(address, load_u32(rdram, handle + handle_record::base)), value);
    set_result(ctx, 0);
}

// v0 = the manager's command queue while the manager is active, else 0.
extern "C" void func_80092440(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, load_u32(rdram, manager_active) != 0 ? load_u32(rdram, manager_command_queue) : 0);
}

// The manager thread (a0 = the manager record): takes requests from its command queue for ever.
// A loop-back request goes straight back to its return queue; a read or write starts the
// record's transfer routine, a handle read or write takes the bus's access lock and starts the
// record's handle transfer routine; any other type does nothing. After a transfer that started,
// the manager waits for its completion event, returns the request and gives the lock back.
extern "C" void func_80092690(uint8_t* rdram, recomp_context* ctx) {
    uint32_t manager = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, receive_frame::size);
    while (true) {
        uint32_t request = receive(rdram, ctx, frame, load_u32(rdram, manager + manager_record::command_queue));
        if (is_drive_request(rdram, load_u32(rdram, request + io_request::handle))) {
            refuse_drive_request(request);
        }
        if (dispatch(rdram, ctx, frame, manager, request) == 0) {
            receive(rdram, ctx, frame, load_u32(rdram, manager + manager_record::event_queue));
            send(rdram, ctx, load_u32(rdram, request + io_request::return_queue), request);
            call_routine(rdram, ctx, func_80092F10);
        }
    }
}

// Clears the bits of a0 in the global interrupt mask, except 0x401, which stay.
extern "C" void func_80092A50(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bits = argument(rdram, ctx, 0);
    uint32_t saved = disable_interrupts(rdram, ctx);
    store_u32(rdram, global_interrupt_mask, load_u32(rdram, global_interrupt_mask) & ~(bits & ~kept_interrupt_bits));
    restore_interrupts(rdram, ctx, saved);
}

// Sets the bits of a0 in the global interrupt mask.
extern "C" void func_80092AA0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bits = argument(rdram, ctx, 0);
    uint32_t saved = disable_interrupts(rdram, ctx);
    store_u32(rdram, global_interrupt_mask, load_u32(rdram, global_interrupt_mask) | bits);
    restore_interrupts(rdram, ctx, saved);
}

// Marks the current thread runnable and hands it to the dispatcher's enqueue-and-yield (a host
// stub here: the runtime schedules console threads itself) with the run queue.
extern "C" void func_80092AE0(uint8_t* rdram, recomp_context* ctx) {
    store_u16(rdram, load_u32(rdram, current_thread) + thread_state, runnable);
    call_routine(rdram, ctx, __osEnqueueAndYield, run_queue);
}

// Creates the bus's access lock free: created flag 1, a one-message queue holding its message.
extern "C" void func_80092E50(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, access_created, 1);
    call_routine(rdram, ctx, func_80087670, access_queue, access_buffer, 1);
    send(rdram, ctx, access_queue, access_message);
}

// Takes the access lock, creating it first when it does not exist; blocks while it is held.
extern "C" void func_80092EA4(uint8_t* rdram, recomp_context* ctx) {
    if (load_u32(rdram, access_created) == 0) {
        call_routine(rdram, ctx, func_80092E50);
    }
    StackFrame frame(rdram, ctx, receive_frame::size);
    receive(rdram, ctx, frame, access_queue);
}

// Gives the access lock back without blocking.
extern "C" void func_80092F10(uint8_t* rdram, recomp_context* ctx) {
    send(rdram, ctx, access_queue, access_message);
}
