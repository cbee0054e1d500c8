// The rumble effect player: one running script of timed steps per controller port, each step
// handing the port's run and pause times to the rumble service; a mask of the ports allowed to
// start effects, the game's effect table, and the mode that says how a port is tested for a
// ready rumble pak.
#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace {

constexpr uint32_t effect_player = 0x8016B7B0;  // 44 bytes
constexpr uint32_t effect_player_size = 44;
constexpr uint32_t rumble_port_mask = effect_player;  // its first word
constexpr uint32_t rumble_effect_table = 0x8016B7B4;  // word n: the address of effect script n
constexpr uint32_t port_scripts = 0x8016B7B8;         // per port: the current step (0 = none), its time
constexpr uint32_t port_script_size = 8;
constexpr uint32_t rumble_mode = 0x8016B7D8;
constexpr uint32_t port_count = 4;
constexpr uint32_t all_ports = 0xFFFFFFFF;

// A script step: two command words and a duration; a duration of 0 ends the script.
namespace step {
constexpr uint32_t size_of = 12;
constexpr uint32_t first_word = 0;
constexpr uint32_t second_word = 4;
constexpr uint32_t duration = 8;
}  // namespace step

// Port queries by mode: the service's ready test; that after one request to the service
// thread; that after the service's port state is reset too.
constexpr uint32_t mode_test = 0;
constexpr uint32_t mode_request_then_test = 1;
constexpr uint32_t mode_reset_request_then_test = 2;

uint32_t current_step(uint32_t port) {
    return port_scripts + port_script_size * port;
}
uint32_t step_time(uint32_t port) {
    return current_step(port) + 4;
}

void send_commands(uint8_t* rdram, recomp_context* ctx, uint32_t port, uint32_t first, uint32_t second) {
    call_routine(rdram, ctx, func_800506A0, port, first, second);
}

// The port moves to `next`: its commands are sent, or 0 and 0 when `next` ends the script.
void enter_step(uint8_t* rdram, recomp_context* ctx, uint32_t port, uint32_t next) {
    if (load_u32(rdram, next + step::duration) == 0) {
        send_commands(rdram, ctx, port, 0, 0);
        store_u32(rdram, current_step(port), 0);
    } else {
        send_commands(rdram, ctx, port, load_u32(rdram, next + step::first_word),
                      load_u32(rdram, next + step::second_word));
        store_u32(rdram, current_step(port), next);
    }
    store_u32(rdram, step_time(port), 0);
}

}  // namespace

// Start-up of the player: no effects, every port allowed, mode 0.
extern "C" void func_8007C2E0(uint8_t* rdram, recomp_context* /*ctx*/) {
    fill_console(rdram, effect_player, 0, effect_player_size);
    store_u32(rdram, rumble_port_mask, all_ports);
    store_u32(rdram, rumble_mode, mode_test);
}

// Sets the port query's mode to a0.
extern "C" void func_8007C328(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, rumble_mode, argument(rdram, ctx, 0));
}

// v0 = 1 when port a0 has a present and ready rumble pak, tested as the mode says (any other
// mode answers 0 without testing).
extern "C" void func_8007C338(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    switch (load_u32(rdram, rumble_mode)) {
        case mode_reset_request_then_test:
            call_routine(rdram, ctx, func_800505D0);
            [[fallthrough]];
        case mode_request_then_test:
            call_routine(rdram, ctx, func_80050620);
            [[fallthrough]];
        case mode_test:
            set_result(ctx, call_routine(rdram, ctx, func_80050670, port));
            break;
        default:
            set_result(ctx, 0);
            break;
    }
}

// Allows (a1 non-zero) or blocks port a0 from starting effects; port -1 means every port.
extern "C" void func_8007C3A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t enable = argument(rdram, ctx, 1);
    uint32_t mask = load_u32(rdram, rumble_port_mask);
    if (enable != 0) {
        mask = port == all_ports ? all_ports : mask | 1u << (port % 32);
    } else {
        mask = port == all_ports ? 0 : mask & ~(1u << (port % 32));
    }
    store_u32(rdram, rumble_port_mask, mask);
}

// Selects the effect table a0 (0 = none).
extern "C" void func_8007C454(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, rumble_effect_table, argument(rdram, ctx, 0));
}

// Plays effect a1 of the effect table on port a0 (nothing without a table; the number is not
// checked against the table's length).
extern "C" void func_8007C464(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t effect = argument(rdram, ctx, 1);
    uint32_t table = load_u32(rdram, rumble_effect_table);
    if (table != 0) {
        call_routine(rdram, ctx, func_8007C4A4, port, load_u32(rdram, table + 4 * effect));
    }
}

// Plays the script at a1 on port a0 when the port may start effects: its first step's commands
// are sent at once (that step's duration is not looked at here).
extern "C" void func_8007C4A4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t script = argument(rdram, ctx, 1);
    if ((load_u32(rdram, rumble_port_mask) & (1u << (port % 32))) == 0) {
        return;
    }
    store_u32(rdram, step_time(port), 0);
    store_u32(rdram, current_step(port), script);
    send_commands(rdram, ctx, port, load_u32(rdram, script + step::first_word),
                  load_u32(rdram, script + step::second_word));
}

// Stops port a0's effect, when one runs: its commands become 0 and 0 (its time stays).
extern "C" void func_8007C504(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    if (load_u32(rdram, current_step(port)) != 0) {
        store_u32(rdram, current_step(port), 0);
        send_commands(rdram, ctx, port, 0, 0);
    }
}

// Stops the effects of ports 0 to 3.
extern "C" void func_8007C548(uint8_t* rdram, recomp_context* ctx) {
    for (uint32_t port = 0; port < port_count; ++port) {
        call_routine(rdram, ctx, func_8007C504, port);
    }
}

// Advances every running script by a0 of time (0: nothing happens); a port whose step has
// lasted its duration moves one step on, however much time has passed.
extern "C" void func_8007C59C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t elapsed = argument(rdram, ctx, 0);
    if (elapsed == 0) {
        return;
    }
    for (uint32_t port = 0; port < port_count; ++port) {
        uint32_t current = load_u32(rdram, current_step(port));
        if (current == 0) {
            continue;
        }
        uint32_t time = load_u32(rdram, step_time(port)) + elapsed;
        if (time < load_u32(rdram, current + step::duration)) {
            store_u32(rdram, step_time(port), time);
        } else {
            enter_step(rdram, ctx, port, current + step::size_of);
        }
    }
}
