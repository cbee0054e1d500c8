#pragma once
// The console's video interface. The game sets the video state (mode, framebuffer, retrace
// message, blanking flags, special features) on the next of two records; the VI Thread ticks
// 60 times per second, hands the renderer the registers to present, promotes the next state
// to current and, once the game has started, posts the retrace message every retrace-count
// ticks and the audio event message every tick. Before the game starts it keeps the renderer
// busy with a dummy workload alternating between two framebuffers.
#include <cstdint>

namespace osrt {

// The fourteen video-interface register values of one screen update, in the hardware's
// register order.
struct ViRegisterSnapshot {
    uint32_t control;
    uint32_t origin;
    uint32_t width;
    uint32_t v_interrupt;
    uint32_t v_current;  // always 0
    uint32_t burst;
    uint32_t v_sync;
    uint32_t h_sync;
    uint32_t leap;
    uint32_t h_start;
    uint32_t v_start;
    uint32_t v_burst;
    uint32_t x_scale;
    uint32_t y_scale;
};
static_assert(sizeof(ViRegisterSnapshot) == 56);

// Offsets of the words of the console's video-mode record (80 bytes) that the runtime reads.
namespace vi_mode_record {
inline constexpr uint32_t control = 0x04;
inline constexpr uint32_t width = 0x08;
inline constexpr uint32_t burst = 0x0C;
inline constexpr uint32_t v_sync = 0x10;
inline constexpr uint32_t h_sync = 0x14;
inline constexpr uint32_t leap = 0x18;
inline constexpr uint32_t h_start = 0x1C;
inline constexpr uint32_t x_scale = 0x20;
// The first field-register set; the second, at 0x3C, is not used.
inline constexpr uint32_t field = 0x28;
inline constexpr uint32_t field_origin = field + 0x00;
inline constexpr uint32_t field_y_scale = field + 0x04;
inline constexpr uint32_t field_v_start = field + 0x08;
inline constexpr uint32_t field_v_burst = field + 0x0C;
inline constexpr uint32_t field_v_interrupt = field + 0x10;
inline constexpr uint32_t size = 0x50;
}  // namespace vi_mode_record

// Ticks of the VI Thread per second at the console's own speed: the renderer is handed at most
// this many screen updates a second.
inline constexpr uint32_t vi_ticks_per_second = 60;

// Flags of a video state.
inline constexpr uint32_t vi_flag_blank = 0x20;        // horizontal start sent as 0
inline constexpr uint32_t vi_flag_repeat_line = 0x40;  // origin without the field offset, y scale sent as 0

// What the video interface shows before the game has set anything: the built-in mode and two
// framebuffers the VI Thread alternates between.
inline constexpr uint32_t builtin_vi_control = 0x311E;
inline constexpr uint32_t dummy_framebuffer_first = 0x80700000;
inline constexpr uint32_t dummy_framebuffer_second = 0x80725800;

// --- the game's video calls (any game thread; each takes effect at the next tick) -------------

// Next state: the mode record at console address `mode`, and its control word.
void set_vi_mode(uint8_t* rdram, uint32_t mode);
void swap_framebuffer(uint32_t framebuffer);
// Next state: the queue (0 = none) and message of the retrace message, posted every
// `retrace_count` ticks.
void set_vi_event(uint32_t queue, uint32_t message, uint32_t retrace_count);
void set_vi_black(bool on);        // flag 0x20 of the next state
void set_vi_repeat_line(bool on);  // flag 0x40 of the next state
// Changes the next state's control word by the console's special-feature bits.
void set_vi_special_features(uint32_t features);
// Next state: the built-in mode and the first dummy framebuffer, or the second.
void set_dummy_vi(bool second);
uint32_t get_current_framebuffer();
uint32_t get_next_framebuffer();

// Ticks of the VI Thread so far (recomputed from the clock after every sleep, so late ticks
// are skipped, not made up).
uint64_t get_vi_tick_counter();

// Whether the game has started: the VI Thread asks before every tick. The runtime core
// installs its own query; until one is installed the game counts as not started.
using GameStartedQuery = bool (*)();
void set_game_started_query(GameStartedQuery query);

}  // namespace osrt
