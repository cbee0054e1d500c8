#include "vi_registers.h"

#include <array>
#include <cstring>

#include "osrt/timers.h"

namespace osrt {
namespace {

// The mode the video interface shows before the game sets one: words in console order, the
// type byte (2) in the top byte of the first; both field-register sets alike.
constexpr std::array<uint32_t, vi_mode_record::size / 4> builtin_mode_words = {
    0x02000000,  // type
    builtin_vi_control,
    0x140,
    0x03E52239,
    0x20D,
    0xC15,
    0x0C150C15,
    0x006C02EC,
    0x200,
    0,  // v current
    0x280,
    0x400,
    0x002501FF,
    0x000E0204,
    2,  // first field: origin, y scale, v start, v burst, v interrupt
    0x280,
    0x400,
    0x002501FF,
    0x000E0204,
    2,  // second field
};

// The game runs at the console's own speed.
constexpr uint64_t speed_multiplier = 1;
constexpr uint64_t ticks_per_second = uint64_t{vi_ticks_per_second} * speed_multiplier;

}  // namespace

const uint8_t* builtin_vi_mode() {
    return reinterpret_cast<const uint8_t*>(builtin_mode_words.data());
}

uint32_t vi_mode_word(const uint8_t* mode, uint32_t offset) {
    // Words of console records are in host order.
    uint32_t word;
    std::memcpy(&word, mode + offset, sizeof(word));
    return word;
}

ViRegisterSnapshot build_vi_snapshot(const ViState& state) {
    const uint8_t* mode = state.mode != nullptr ? state.mode : builtin_vi_mode();
    auto word = [mode](uint32_t offset) {
        return vi_mode_word(mode, offset);
    };
    bool blank = (state.flags & vi_flag_blank) != 0;
    bool repeat_line = (state.flags & vi_flag_repeat_line) != 0;
    uint32_t framebuffer = virtual_to_physical(state.framebuffer);
    return ViRegisterSnapshot{
        .control = state.control,
        .origin = repeat_line ? framebuffer : framebuffer + word(vi_mode_record::field_origin),
        .width = word(vi_mode_record::width),
        .v_interrupt = word(vi_mode_record::field_v_interrupt),
        .v_current = 0,
        .burst = word(vi_mode_record::burst),
        .v_sync = word(vi_mode_record::v_sync),
        .h_sync = word(vi_mode_record::h_sync),
        .leap = word(vi_mode_record::leap),
        .h_start = blank ? 0 : word(vi_mode_record::h_start),
        .v_start = word(vi_mode_record::field_v_start),
        .v_burst = word(vi_mode_record::field_v_burst),
        .x_scale = word(vi_mode_record::x_scale),
        .y_scale = repeat_line ? 0 : word(vi_mode_record::field_y_scale),
    };
}

uint32_t apply_vi_special_features(uint32_t control, uint32_t features, uint32_t mode_control) {
    if (features & 0x01) {
        control |= 0x08;  // gamma on
    }
    if (features & 0x02) {
        control &= ~0x08u;
    }
    if (features & 0x04) {
        control |= 0x04;  // gamma dither on
    }
    if (features & 0x08) {
        control &= ~0x04u;
    }
    if (features & 0x10) {
        control |= 0x10;  // divot on
    }
    if (features & 0x20) {
        control &= ~0x10u;
    }
    if (features & 0x40) {  // dither filter on
        control &= ~0x300u;
        control |= 0x10000;
    }
    if (features & 0x80) {  // dither filter off: the mode's anti-aliasing bits come back
        control &= ~0x10000u;
        control |= mode_control & 0x300;
    }
    return control;
}

ViClock::time_point vi_tick_time(uint64_t tick_counter, ViClock::time_point clock_start, ViClock::time_point now) {
    ViClock::time_point target = clock_start + std::chrono::microseconds(tick_counter * 1'000'000 / ticks_per_second);
    if (std::chrono::floor<std::chrono::seconds>(target - now).count() > 1) {
        return now;
    }
    return target;
}

uint64_t vi_tick_counter_after(std::chrono::nanoseconds since_start) {
    return static_cast<uint64_t>(since_start.count()) * ticks_per_second / 1'000'000'000 + 1;
}

}  // namespace osrt
