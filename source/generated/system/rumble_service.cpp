// The rumble service "RUMB": a start-up module whose thread owns the rumble paks of the four
// controller ports. Game code sets each port's run and pause times; the tick adds elapsed time
// and wakes the thread when a motor must switch; the thread sets the pak up when needed and
// switches the motor with retries, each pak operation under the serial interface's token.
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "oslib/message_calls.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/records.h"
#include "system/save_service_layout.h"
#include "system/serial_access.h"

using namespace recomp;
using namespace generated::system;
using generated::levels::scene::scene_active;

namespace {

constexpr uint32_t rumble_service = 0x80164600;
constexpr uint32_t rumble_service_size = 992;
namespace service {
constexpr uint32_t event_queue = 0x000;  // the serial event queue; ports are served only while set
constexpr uint32_t ports = 0x004;
constexpr uint32_t priority = 0x1E4;
constexpr uint32_t stack = 0x1E8;  // 0 = allocate at start
constexpr uint32_t stack_size = 0x1EC;
constexpr uint32_t thread = 0x1F0;
constexpr uint32_t request_queue = 0x3A0;
constexpr uint32_t request_slot = 0x3B8;
constexpr uint32_t reply_queue = 0x3BC;
constexpr uint32_t reply_slot = 0x3D4;
constexpr uint32_t request_pending = 0x3D8;  // a synchronous request waits for its reply
}  // namespace service

// RumblePort, 120 bytes per port.
constexpr uint32_t port_size = 120;
constexpr uint32_t port_count = 4;
namespace port_field {
constexpr uint32_t flags = 0x00;
constexpr uint32_t elapsed = 0x04;     // since the last switch
constexpr uint32_t run_time = 0x08;    // 0 = no rumble wanted
constexpr uint32_t pause_time = 0x0C;  // 0 = run without pause
constexpr uint32_t pak_record = 0x10;
}  // namespace port_field
namespace port_flag {
constexpr uint32_t set_up = 1;
constexpr uint32_t motor_ready = 2;
constexpr uint32_t motor_running = 4;
}  // namespace port_flag

constexpr uint32_t default_stack_size = 512;
constexpr uint32_t default_priority = 140;
constexpr uint32_t service_thread_id = 0x52554D42;  // "RUMB"
constexpr uint32_t service_thread_entry = 0x8004FFC0;
constexpr uint32_t queue_capacity = 1;
constexpr uint32_t allocate_aligned = 4;  // the allocator callback's operation
constexpr uint32_t stack_alignment = 8;
constexpr uint32_t allocation_failed = 0xFFFFFFFF;
constexpr uint32_t empty_message = 0;

// Answers of the pak probe and the rumble pak's set-up.
constexpr uint32_t rumble_pak_answers[] = {10, 11};
constexpr uint32_t pak_busy = 4;  // the set-up is tried again
constexpr uint32_t attempts = 3;

// The effect player's table of the game's rumble effects (rumble_enabled allows them).
constexpr uint32_t rumble_effect_table = 0x800AB278;

uint32_t service_word(const uint8_t* rdram, uint32_t field) {
    return load_u32(rdram, rumble_service + field);
}
void set_service_word(uint8_t* rdram, uint32_t field, uint32_t value) {
    store_u32(rdram, rumble_service + field, value);
}

uint32_t port_record(uint32_t port) {
    return rumble_service + service::ports + port_size * port;
}
uint32_t port_word(const uint8_t* rdram, uint32_t port, uint32_t field) {
    return load_u32(rdram, port_record(port) + field);
}
void set_port_word(uint8_t* rdram, uint32_t port, uint32_t field, uint32_t value) {
    store_u32(rdram, port_record(port) + field, value);
}
uint32_t port_flags(const uint8_t* rdram, uint32_t port) {
    return port_word(rdram, port, port_field::flags);
}
void set_port_flags(uint8_t* rdram, uint32_t port, uint32_t flags) {
    set_port_word(rdram, port, port_field::flags, flags);
}
bool motor_running(const uint8_t* rdram, uint32_t port) {
    return (port_flags(rdram, port) & port_flag::motor_running) != 0;
}

bool request_pending(const uint8_t* rdram) {
    return service_word(rdram, service::request_pending) != 0;
}

// Whether the port's controller takes an accessory and holds one, by its status record.

// Mounts the port's pak; the host's rumble probe, when installed, then answers in its place
// (with the port in register 30, as the game holds it there).
uint32_t probe_pak(uint8_t* rdram, recomp_context* ctx, uint32_t event_queue, uint32_t port) {
    take_serial_access(rdram, ctx);
    uint32_t answer =
        call_routine(rdram, ctx, func_80090E00, event_queue, port_record(port) + port_field::pak_record, port);
    if (recomp_func_t* rumble_probe = generated::controller_pak_hooks().rumble_probe; rumble_probe != nullptr) {
        ctx->r30 = sign_extend(port);
        rumble_probe(rdram, ctx);
        answer = result(ctx);
    }
    give_serial_access(rdram, ctx);
    return answer;
}

bool is_rumble_pak(uint32_t answer) {
    return answer == rumble_pak_answers[0] || answer == rumble_pak_answers[1];
}

// Sets the port's pak up again: probed, and a rumble pak initialised (tried again while busy,
// at most three times); a set-up that ends with 0 makes the motor ready.
void set_up_pak(uint8_t* rdram, recomp_context* ctx, uint32_t event_queue, uint32_t port) {
    set_port_flags(
        rdram, port,
        (port_flags(rdram, port) | port_flag::set_up) & ~(port_flag::motor_ready | port_flag::motor_running));
    uint32_t answer = probe_pak(rdram, ctx, event_queue, port);
    if (answer == pak_code::new_pak) {
        store_u32(rdram, pak_changed, 1);
    }
    if (!is_rumble_pak(answer)) {
        return;
    }
    uint32_t code = pak_busy;
    for (uint32_t attempt = 0; attempt < attempts && code == pak_busy; ++attempt) {
        take_serial_access(rdram, ctx);
        code = call_routine(rdram, ctx, func_80091AC4, event_queue, port_record(port) + port_field::pak_record, port);
        give_serial_access(rdram, ctx);
    }
    if (code == pak_code::ok) {
        set_port_flags(rdram, port, port_flags(rdram, port) | port_flag::motor_ready);
    }
}

uint32_t switch_motor(uint8_t* rdram, recomp_context* ctx, uint32_t port, uint32_t on) {
    take_serial_access(rdram, ctx);
    uint32_t code = call_routine(rdram, ctx, func_80091980, port_record(port) + port_field::pak_record, on);
    give_serial_access(rdram, ctx);
    return code;
}

// Up to three attempts to start the motor: the first that works starts the run; three failures
// leave the port not ready.
void start_motor(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        if (switch_motor(rdram, ctx, port, 1) == pak_code::ok) {
            set_port_flags(rdram, port, port_flags(rdram, port) | port_flag::motor_running);
            set_port_word(rdram, port, port_field::elapsed, 0);
            return;
        }
    }
    set_port_flags(rdram, port, port_flags(rdram, port) & ~(port_flag::motor_ready | port_flag::motor_running));
}

// Three attempts to stop the motor, ending at the first that works unless no rumble is wanted
// at all (then all three are made); the pause starts in any case.
void stop_motor(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        if (switch_motor(rdram, ctx, port, 0) == pak_code::ok && port_word(rdram, port, port_field::run_time) != 0) {
            break;
        }
    }
    set_port_word(rdram, port, port_field::elapsed, 0);
    set_port_flags(rdram, port, port_flags(rdram, port) & ~port_flag::motor_running);
}

// One port's service: a motor due to start or stop is switched, and on a synchronous request
// every port is brought up to date; a port without a pak is left not ready.
void serve_port(uint8_t* rdram, recomp_context* ctx, uint32_t event_queue, uint32_t status_array, uint32_t port) {
    uint32_t elapsed = port_word(rdram, port, port_field::elapsed);
    uint32_t run_time = port_word(rdram, port, port_field::run_time);
    bool running = motor_running(rdram, port);
    bool start = run_time != 0 && !running && elapsed >= port_word(rdram, port, port_field::pause_time);
    bool stop = running && (run_time == 0 || elapsed >= run_time);
    bool requested = request_pending(rdram);
    if (!start && !stop && !requested) {
        return;
    }
    if (!accessory_inserted(rdram, status_array, port)) {
        set_port_flags(rdram, port, port_flags(rdram, port) & ~(port_flag::motor_ready | port_flag::motor_running));
        return;
    }
    if (((requested || start) && (port_flags(rdram, port) & port_flag::set_up) == 0) || (stop && run_time == 0)) {
        set_up_pak(rdram, ctx, event_queue, port);
    }
    if ((port_flags(rdram, port) & port_flag::motor_ready) == 0) {
        return;
    }
    if (start) {
        start_motor(rdram, ctx, port);
    } else if (stop || requested) {
        stop_motor(rdram, ctx, port);
    }
}

// Whether the tick should wake the thread for the port, after adding the step to its time.
bool port_due(uint8_t* rdram, uint32_t port, uint32_t step) {
    uint32_t run_time = port_word(rdram, port, port_field::run_time);
    if (run_time == 0) {
        return motor_running(rdram, port);
    }
    uint32_t elapsed = port_word(rdram, port, port_field::elapsed) + step;
    if (motor_running(rdram, port)) {
        if (port_word(rdram, port, port_field::pause_time) == 0) {
            elapsed = 0;
        }
        set_port_word(rdram, port, port_field::elapsed, elapsed);
        return elapsed >= run_time;
    }
    set_port_word(rdram, port, port_field::elapsed, elapsed);
    return elapsed >= port_word(rdram, port, port_field::pause_time);
}

void send_empty_message(uint8_t* rdram, recomp_context* ctx, uint32_t queue_field) {
    generated::oslib::send_message(rdram, ctx, rumble_service + queue_field, empty_message, message_no_block);
}

}  // namespace

// Selects the game's rumble effect table for the effect player.
extern "C" void func_8004FF60(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8007C454, rumble_effect_table);
}

// Plays rumble effect a1 on port a0 while rumble is allowed and no scene runs.
extern "C" void func_8004FF80(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t effect = argument(rdram, ctx, 1);
    if (load_u8(rdram, rumble_enabled) != 0 && load_u32(rdram, scene_active) == 0) {
        call_routine(rdram, ctx, func_8007C464, port, effect);
    }
}

// The service thread: on every request, each port due for a switch (or every port, for a
// synchronous request) is served while the serial event queue is known; then a synchronous
// request gets its reply. Never returns.
extern "C" void func_8004FFC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t status_array = call_routine(rdram, ctx, func_8007B774);
    while (true) {
        call_routine(rdram, ctx, func_80088730, rumble_service + service::request_queue, 0, message_block);
        for (uint32_t port = 0; port < port_count; ++port) {
            uint32_t event_queue = service_word(rdram, service::event_queue);
            if (event_queue == 0) {
                break;
            }
            serve_port(rdram, ctx, event_queue, status_array, port);
        }
        if (request_pending(rdram)) {
            send_empty_message(rdram, ctx, service::reply_queue);
            set_service_word(rdram, service::request_pending, 0);
        }
    }
}

// Registration of the service: the record cleared, the serial event queue, the thread's
// priority and its default stack size.
extern "C" void func_80050448(uint8_t* rdram, recomp_context* ctx) {
    fill_console(rdram, rumble_service, 0, rumble_service_size);
    set_service_word(rdram, service::event_queue, call_routine(rdram, ctx, func_8007B764));
    set_service_word(rdram, service::priority, default_priority);
    set_service_word(rdram, service::stack_size, default_stack_size);
}

// Initialisation of the service (a0 the allocator callback, a1 its context): allocates the
// thread's stack unless it has one, creates the reply and request queues and starts the "RUMB"
// thread. v0 = the bytes allocated, 0 when the stack was given, -1 when it could not be
// allocated (nothing starts then).
extern "C" void func_800504A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t allocator = argument(rdram, ctx, 0);
    uint32_t allocator_context = argument(rdram, ctx, 1);
    uint32_t stack_size = service_word(rdram, service::stack_size);
    uint32_t allocated = 0;
    if (service_word(rdram, service::stack) == 0) {
        uint32_t stack =
            call_indirect(rdram, ctx, allocator, allocate_aligned, allocator_context, stack_size, stack_alignment);
        if (stack == 0) {
            set_result(ctx, allocation_failed);
            return;
        }
        set_service_word(rdram, service::stack, stack);
        allocated = stack_size;
    }
    call_routine(rdram, ctx, func_80087670, rumble_service + service::reply_queue, rumble_service + service::reply_slot,
                 queue_capacity);
    call_routine(rdram, ctx, func_80087670, rumble_service + service::request_queue,
                 rumble_service + service::request_slot, queue_capacity);
    {
        StackFrame frame(rdram, ctx, call_frame_size(2));
        frame.call(func_800876A0, rumble_service + service::thread, service_thread_id, service_thread_entry, 0,
                   service_word(rdram, service::stack) + stack_size, service_word(rdram, service::priority));
    }
    call_routine(rdram, ctx, func_80088AE0, rumble_service + service::thread);
    set_result(ctx, allocated);
}

// The service thread's stack: a0 its base (0 = allocate one), a1 its size, rounded down to a
// multiple of 8. v0 = the service record.
extern "C" void func_8005058C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t base = argument(rdram, ctx, 0);
    uint32_t size = argument(rdram, ctx, 1);
    set_service_word(rdram, service::stack, base);
    set_service_word(rdram, service::stack_size, size & ~7u);
    set_result(ctx, rumble_service);
}

// Forgets every port's run and pause times and its set-up, so each pak is set up again at its
// next service.
extern "C" void func_800505D0(uint8_t* rdram, recomp_context* /*ctx*/) {
    for (uint32_t port = 0; port < port_count; ++port) {
        set_port_word(rdram, port, port_field::run_time, 0);
        set_port_word(rdram, port, port_field::pause_time, 0);
        set_port_flags(rdram, port, port_flags(rdram, port) & ~port_flag::set_up);
    }
}

// The synchronous request: wakes the service thread and waits until it has served every port.
extern "C" void func_80050620(uint8_t* rdram, recomp_context* ctx) {
    set_service_word(rdram, service::request_pending, 1);
    send_empty_message(rdram, ctx, service::request_queue);
    call_routine(rdram, ctx, func_80088730, rumble_service + service::reply_queue, 0, message_block);
    set_service_word(rdram, service::request_pending, 0);
}

// v0 = 1 when port a0's pak is set up and its motor ready, else 0.
extern "C" void func_80050670(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    constexpr uint32_t ready = port_flag::set_up | port_flag::motor_ready;
    set_result(ctx, (port_flags(rdram, port) & ready) == ready ? 1 : 0);
}

// Port a0's run time a1 and pause time a2. v0 = the port's record.
extern "C" void func_800506A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    set_port_word(rdram, port, port_field::run_time, argument(rdram, ctx, 1));
    set_port_word(rdram, port, port_field::pause_time, argument(rdram, ctx, 2));
    set_result(ctx, port_record(port));
}

// The tick after a0 of time (0: nothing happens): every port's time advances, and the thread is
// woken once when some motor is due to start or stop.
extern "C" void func_800506C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t step = argument(rdram, ctx, 0);
    if (step == 0) {
        return;
    }
    bool due = false;
    for (uint32_t port = 0; port < port_count; ++port) {
        due = port_due(rdram, port, step) || due;
    }
    if (due) {
        send_empty_message(rdram, ctx, service::request_queue);
    }
}
