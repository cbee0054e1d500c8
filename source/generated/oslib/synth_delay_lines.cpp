// The commands of the library's effect unit and low-pass filter: loading and saving a stretch of
// the delay line (two transfers where it wraps past the line's end), loading one delay section's
// output tap (resampled through the section's chorus resampler when it has one) and running the
// one-pole low-pass filter over a buffer. Only the filter chain, which the game never starts,
// builds these commands.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "oslib/synth_commands.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

constexpr float pitch_unity = 32768.0f;
constexpr float pitch_step = 1.0f / 32768.0f;
constexpr uint32_t chorus_centre_ratio = 0x8009B6D0;  // double: the ratio the modulation swings around

// A stretch of the delay line: `first` samples from the address, then, when it passes the
// line's end, `second` samples from the line's base.
struct DelayStretch {
    uint32_t address;
    uint32_t base;
    uint32_t first;
    uint32_t second;
    bool wraps;
};

DelayStretch delay_stretch(const uint8_t* rdram, uint32_t unit, uint32_t address, uint32_t count) {
    uint32_t base = load_u32(rdram, unit + effect_unit::base);
    uint32_t span = 2 * load_u32(rdram, unit + effect_unit::length);
    uint32_t end = base + span;
    if (address < base) {
        address += span;
    }
    if (address + 2 * count > end) {
        return {address, base, static_cast<uint32_t>(static_cast<int32_t>(end - address) / 2),
                static_cast<uint32_t>(static_cast<int32_t>(address + 2 * count - end) / 2), true};
    }
    return {address, base, count, 0, false};
}

// The delay-line routines' arguments: a0 effect unit, a1 delay-line address, a2 data-memory
// buffer, a3 sample count, sp+0x10 command pointer.
struct DelayAccess {
    uint32_t unit;
    uint32_t address;
    uint32_t buffer;
    uint32_t count;
    uint32_t commands;
};

DelayAccess read_delay_access(uint8_t* rdram, recomp_context* ctx) {
    auto [unit, address, buffer, count, commands] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    return {unit, address, buffer, count, commands};
}

uint32_t load_delay(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t address, uint32_t buffer,
                    uint32_t count, uint32_t commands) {
    StackFrame frame(rdram, ctx, call_frame_size(1));
    return frame.call(func_8008BE5C, unit, address, buffer, count, commands);
}

// A section's output tap through its chorus resampler: the modulation turns into a ratio
// around the centre, the line is loaded from the modulated tap into the scratch buffer (from an
// 8-byte boundary) and resampled into the buffer; the fraction of a sample carries over and the
// tap drifts by the samples taken beyond the count.
uint32_t load_chorus_tap(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t section, uint32_t resampler,
                         uint32_t buffer, int32_t count, uint32_t at) {
    uint32_t output_tap = load_u32(rdram, section + delay_section::output_tap);
    int32_t length = static_cast<int32_t>(output_tap - load_u32(rdram, section + delay_section::input_tap));
    call_routine(rdram, ctx, func_8008C1D8, section, static_cast<uint32_t>(count));
    float modulation = result_f32(ctx) / cvt_s_w(length);
    modulation = cvt_s_w(trunc_w_s(modulation * pitch_unity)) * pitch_step;
    float ratio = cvt_s_d(load_f64(rdram, chorus_centre_ratio) - cvt_d_s(modulation));
    float wanted = cvt_s_w(count) * ratio + load_f32(rdram, resampler + resample_filter::carry);
    int32_t n = trunc_w_s(wanted);
    store_f32(rdram, resampler + resample_filter::carry, wanted - cvt_s_w(n));
    int32_t chorus_offset = load_s32(rdram, section + delay_section::chorus_offset);
    uint32_t source = load_u32(rdram, unit + effect_unit::input) - 2 * (output_tap - chorus_offset);
    uint32_t align = (source & 7) / 2;
    SynthCommands commands(
        rdram, ctx, load_delay(rdram, ctx, unit, source - 2 * align, synth_buffer::chorus_scratch, n + align, at));
    commands.set_buffers(synth_buffer::chorus_scratch + 2 * align, buffer, 2 * count);
    commands.resample(load_u32(rdram, resampler + resample_filter::first), trunc_w_s(ratio * pitch_unity),
                      load_u32(rdram, resampler + resample_filter::state));
    store_u32(rdram, resampler + resample_filter::first, 0);
    store_u32(rdram, section + delay_section::chorus_offset, chorus_offset + (n - count));
    return commands.end();
}

}  // namespace

// Delay-line load: loads count samples of the unit's delay line from the address (moved up by
// the line's length when below its base) into the buffer, in two parts when the stretch passes
// the line's end, and closes with a set-buffers of all addresses 0. v0 = the pointer past the
// commands.
extern "C" void func_8008BE5C(uint8_t* rdram, recomp_context* ctx) {
    DelayAccess access = read_delay_access(rdram, ctx);
    SynthCommands commands(rdram, ctx, access.commands);
    DelayStretch stretch = delay_stretch(rdram, access.unit, access.address, access.count);
    commands.set_buffers(access.buffer, 0, 2 * stretch.first);
    commands.load_buffer(commands.physical(stretch.address));
    if (stretch.wraps) {
        commands.set_buffers(access.buffer + 2 * stretch.first, 0, 2 * stretch.second);
        commands.load_buffer(commands.physical(stretch.base));
    }
    commands.set_buffers(0, 0, 2 * access.count);
    set_result(ctx, commands.end());
}

// Delay-line save: saves count samples of the buffer into the unit's delay line at the address
// (moved up as the load moves it); a stretch passing the line's end is saved in two parts and
// closed with a set-buffers of all addresses 0. v0 = the pointer past the commands.
extern "C" void func_8008BFCC(uint8_t* rdram, recomp_context* ctx) {
    DelayAccess access = read_delay_access(rdram, ctx);
    SynthCommands commands(rdram, ctx, access.commands);
    DelayStretch stretch = delay_stretch(rdram, access.unit, access.address, access.count);
    commands.set_buffers(0, access.buffer, 2 * stretch.first);
    commands.save_buffer(commands.physical(stretch.address));
    if (stretch.wraps) {
        commands.set_buffers(0, access.buffer + 2 * stretch.first, 2 * stretch.second);
        commands.save_buffer(commands.physical(stretch.base));
        commands.set_buffers(0, 0, 2 * access.count);
    }
    set_result(ctx, commands.end());
}

// Effect output load: a0 effect unit, a1 delay section, a2 data-memory buffer, a3 sample count,
// sp+0x10 command pointer. Loads count samples of the section's output tap (output-tap samples
// behind the line's input) into the buffer, through the section's chorus resampler when it has
// one. v0 = the pointer past the commands.
extern "C" void func_8008BC44(uint8_t* rdram, recomp_context* ctx) {
    auto [unit, section, buffer, count, at] =
        read_arguments<uint32_t, uint32_t, uint32_t, int32_t, uint32_t>(rdram, ctx);
    uint32_t resampler = load_u32(rdram, section + delay_section::chorus_resampler);
    if (resampler == 0) {
        uint32_t tap =
            load_u32(rdram, unit + effect_unit::input) - 2 * load_u32(rdram, section + delay_section::output_tap);
        set_result(ctx, load_delay(rdram, ctx, unit, tap, buffer, static_cast<uint32_t>(count), at));
        return;
    }
    set_result(ctx, load_chorus_tap(rdram, ctx, unit, section, resampler, buffer, count, at));
}

// Low-pass filter: a0 low-pass filter, a1 buffer, a2 sample count, a3 command pointer. Filters
// the buffer in place with the filter's 16 coefficients, gain and state. v0 = a3 + 24.
extern "C" void func_8008C13C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2);
    SynthCommands commands(rdram, ctx, argument(rdram, ctx, 3));
    commands.set_buffers(buffer, buffer, 2 * count);
    commands.load_coefficients(filter + low_pass::coefficients);
    commands.one_pole_filter(load_u32(rdram, filter + low_pass::first), load_u16(rdram, filter + low_pass::gain),
                             load_u32(rdram, filter + low_pass::state));
    store_u32(rdram, filter + low_pass::first, 0);
    set_result(ctx, commands.end());
}
