#pragma once
// The rumble service and the rumble effect player as their callers' tests see them, without
// the service's thread: the service's two queues with a reply waiting (so a synchronous
// request returns), ports whose paks are set up, an effect running on port 1, and what the
// caller then did to them, as lines.
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "recomp/memory.h"

namespace generated_test {

inline constexpr uint32_t rumble_service = 0x80164600;
inline constexpr uint32_t rumble_request_queue = rumble_service + 0x3A0;
inline constexpr uint32_t rumble_reply_queue = rumble_service + 0x3BC;
inline constexpr uint32_t rumble_request_flag = rumble_service + 0x3D8;
inline uint32_t rumble_port(uint32_t port) {
    return rumble_service + 4 + 120 * port;
}
inline uint32_t rumble_flags(uint32_t port) {
    return rumble_port(port);
}
inline uint32_t rumble_elapsed(uint32_t port) {
    return rumble_port(port) + 0x04;
}
inline uint32_t rumble_run_time(uint32_t port) {
    return rumble_port(port) + 0x08;
}
inline uint32_t rumble_pause_time(uint32_t port) {
    return rumble_port(port) + 0x0C;
}

inline constexpr uint32_t rumble_port_mask = 0x8016B7B0;
inline constexpr uint32_t rumble_effect_table = 0x8016B7B4;
inline uint32_t rumble_effect_step(uint32_t port) {
    return 0x8016B7B8 + 8 * port;
}
inline uint32_t rumble_effect_time(uint32_t port) {
    return 0x8016B7BC + 8 * port;
}
inline constexpr uint32_t rumble_mode = 0x8016B7D8;

// Messages waiting in a console queue.
inline uint32_t queued_messages(const uint8_t* rdram, uint32_t queue) {
    return recomp::load_u32(rdram, queue + 0x08);
}

// Creates the service's queues as its start-up does, with one reply waiting. The calling test
// runs as a game thread (osrt::set_is_game_thread), so the messages go straight in.
inline void make_rumble_queues(uint8_t* rdram, recomp_context* ctx) {
    make_queue(rdram, ctx, rumble_reply_queue, 1);
    make_queue(rdram, ctx, rumble_request_queue, 1);
    send(rdram, ctx, rumble_reply_queue, 0);
}

// Ports with set-up paks (flags 3) or none (0), an effect running on port 1 with its run and
// pause times, no port allowed to start effects, and the queues of make_rumble_queues.
struct RumbleScene {
    static constexpr uint32_t script = 0x806F0000;  // one step (0x11, 0x22, 10), then the end

    void arrange(uint8_t* rdram, recomp_context* ctx, const std::vector<bool>& ready = {true, true, true, true}) {
        make_rumble_queues(rdram, ctx);
        for (uint32_t port = 0; port < 4; ++port) {
            recomp::store_u32(rdram, rumble_flags(port), ready[port] ? 3 : 0);
            recomp::store_u32(rdram, rumble_run_time(port), 0);
            recomp::store_u32(rdram, rumble_pause_time(port), 0);
            recomp::store_u32(rdram, rumble_effect_step(port), 0);
        }
        const uint32_t steps[] = {0x11, 0x22, 10, 0, 0, 0};
        for (uint32_t i = 0; i < 6; ++i) {
            recomp::store_u32(rdram, script + 4 * i, steps[i]);
        }
        recomp::store_u32(rdram, rumble_effect_step(1), script);
        recomp::store_u32(rdram, rumble_run_time(1), 0x11);
        recomp::store_u32(rdram, rumble_pause_time(1), 0x22);
        recomp::store_u32(rdram, rumble_port_mask, 0);
    }

    // What the caller did: stopped the effects, reset the ports' set-up, asked the service
    // thread and waited for its reply, allowed ports to start effects.
    static std::vector<std::string> observe(const uint8_t* rdram) {
        std::vector<std::string> lines;
        if (recomp::load_u32(rdram, rumble_effect_step(1)) == 0) {
            lines.push_back("rumble effects stopped");
        }
        bool reset = true;
        for (uint32_t port = 0; port < 4; ++port) {
            reset = reset && (recomp::load_u32(rdram, rumble_flags(port)) & 1) == 0;
        }
        if (reset) {
            lines.push_back("rumble ports reset");
        }
        if (queued_messages(rdram, rumble_request_queue) == 1 && queued_messages(rdram, rumble_reply_queue) == 0) {
            lines.push_back("rumble service asked");
        }
        if (uint32_t mask = recomp::load_u32(rdram, rumble_port_mask); mask != 0) {
            lines.push_back("rumble allowed on ports " + hex(mask));
        }
        return lines;
    }
};

}  // namespace generated_test
