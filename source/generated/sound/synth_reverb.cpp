// The reverb effect of the game's synthesizer: the auxiliary bus's two sides are summed into the
// delay line once per chunk, and each delay section reads a tap of the line (through a
// modulated resampling for a chorus), feeds it forward and back into the line, filters it
// (low-pass) and mixes it into the auxiliary right side, which finally replaces the left.
// Accesses that cross the delay line's end are split at the end.
#include <cstdint>
#include <utility>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "oslib/memory_calls.h"
#include "recomp/recomp.h"
#include "sound/audio_command_list.h"
#include "sound/audio_commands.h"
#include "sound/synth_layout.h"

using namespace recomp;
using namespace generated::sound;
namespace audio = generated::audio;
namespace oslib = generated::oslib;
namespace effect_unit = oslib::effect_unit;
namespace delay_section = oslib::delay_section;
namespace chorus = oslib::resample_filter;
namespace low_pass = oslib::low_pass;

namespace {

// Gains of the auxiliary sides' mono sum: the left scaled in place, the right added to it.
constexpr uint32_t sum_left_gain = 0xDA83;
constexpr uint32_t sum_right_gain = 0x5A82;

uint32_t append(uint8_t* rdram, uint32_t list, uint32_t w0, uint32_t w1) {
    return audio_command_list::append_fixed(rdram, list, w0, w1);
}

uint32_t physical(uint8_t* rdram, recomp_context* ctx, uint32_t address) {
    return generated::oslib::physical_address(rdram, ctx, address);
}

uint32_t mix(uint16_t gain) {
    return audio_command::mix | gain;
}
uint32_t buffer_pair(uint32_t from, uint32_t to) {
    return from << 16 | to;
}

uint32_t line_base(const uint8_t* rdram, uint32_t effect) {
    return load_u32(rdram, effect + effect_unit::base);
}
uint32_t line_bytes(const uint8_t* rdram, uint32_t effect) {
    return 2 * load_u32(rdram, effect + effect_unit::length);
}
uint32_t input_position(const uint8_t* rdram, uint32_t effect) {
    return load_u32(rdram, effect + effect_unit::input);
}

// One load or save of `bytes` at the delay-line position `position` to or from the data-memory
// offset `offset`: a position before the line's base is wrapped forward first; an access that
// crosses the line's end is split, the second part starting at the base with the offset
// advanced by the first part's bytes.
uint32_t delay_line_access(uint8_t* rdram, recomp_context* ctx, uint32_t opcode, uint32_t effect, uint32_t position,
                           uint32_t offset, uint32_t bytes, uint32_t list) {
    uint32_t base = line_base(rdram, effect);
    if (position < base) {
        position += line_bytes(rdram, effect);
    }
    uint32_t end = base + line_bytes(rdram, effect);
    auto command = [&](uint32_t count, uint32_t at) {
        return opcode | (count & 0xFFF) << 12 | (at & 0xFFF);
    };
    if (position + bytes > end) {
        uint32_t first = (end - position) / 2 * 2;
        uint32_t rest = (position + bytes - end) / 2;
        list = append(rdram, list, command(first, offset), physical(rdram, ctx, position));
        return append(rdram, list, command(2 * rest, offset + first), physical(rdram, ctx, base));
    }
    return append(rdram, list, command(bytes, offset), physical(rdram, ctx, position));
}

// A float whose ratio is quantised to 1/32768, as the resampling command carries it.
uint32_t pitch_field(float ratio) {
    return static_cast<uint32_t>(trunc_w_s(ratio * 32768.0f)) & 0xFFFF;
}

// The chorus's ratio for this chunk: the centre ratio less the section's modulation over the
// tap's span, quantised to 1/32768.
float chorus_ratio(uint8_t* rdram, recomp_context* ctx, uint32_t section) {
    uint32_t span =
        load_u32(rdram, section + delay_section::output_tap) - load_u32(rdram, section + delay_section::input_tap);
    call_routine(rdram, ctx, func_8008C1D8, section, static_cast<uint32_t>(chunk_samples));
    float modulation = result_f32(ctx);
    float scaled = modulation / cvt_s_w(static_cast<int32_t>(span)) * 32768.0f;
    float quantised = cvt_s_w(trunc_w_s(scaled)) / 32768.0f;
    return cvt_s_d(load_f64(rdram, synth_constant::chorus_ratio_centre) - cvt_d_s(quantised));
}

// A section's output through its chorus into `offset`: the tap, moved by the chorus drift, is
// loaded (aligned down to 4 samples) into the chorus input buffer and resampled.
uint32_t chorus_output(uint8_t* rdram, recomp_context* ctx, uint32_t effect, uint32_t section, uint32_t offset,
                       uint32_t list) {
    uint32_t resampler = load_u32(rdram, section + delay_section::chorus_resampler);
    float ratio = chorus_ratio(rdram, ctx, section);
    float wanted = cvt_s_w(chunk_samples) * ratio + load_f32(rdram, resampler + chorus::carry);
    int32_t count = trunc_w_s(wanted);
    store_f32(rdram, resampler + chorus::carry, wanted - cvt_s_w(count));

    uint32_t drift = load_u32(rdram, section + delay_section::chorus_offset);
    uint32_t tap = input_position(rdram, effect) + 2 * (drift - load_u32(rdram, section + delay_section::output_tap));
    uint32_t alignment = (tap >> 1) & 3;
    {
        StackFrame frame(rdram, ctx, call_frame_size(1));
        list = frame.call(func_800836A0, effect, tap - 2 * alignment, audio_buffer::chorus_input,
                          static_cast<uint32_t>(count) + alignment, list);
    }
    uint32_t state = physical(rdram, ctx, load_u32(rdram, resampler + chorus::state));
    uint32_t w1 = load_u32(rdram, resampler + chorus::first) << 30 | pitch_field(ratio) << 14 |
                  (audio_buffer::chorus_input + 2 * alignment) << 2 | ((offset >> 8) & 3);
    list = append(rdram, list, audio_command::resample | (state & audio_command::address_mask), w1);
    store_u32(rdram, resampler + chorus::first, 0);
    store_u32(rdram, section + delay_section::chorus_offset, drift + static_cast<uint32_t>(count - chunk_samples));
    return list;
}

// The save of the chunk at `offset` to the delay-line position `position`.
uint32_t save_to_line(uint8_t* rdram, recomp_context* ctx, uint32_t effect, uint32_t position, uint32_t offset,
                      uint32_t list) {
    return call_routine(rdram, ctx, func_800837C8, effect, position, offset, list);
}

}  // namespace

// The reverb effect for the chunk at a0, written at the list a1, after the auxiliary bus: the
// mono sum enters the delay line, every section writes its output into the auxiliary right side
// and the input position advances a chunk (wrapping at the line's end); the right side then
// replaces the left. Two work buffers alternate: a section whose input tap is where the previous
// section's output was saved takes that output from the buffer instead of loading it.
// v0 = the new end.
extern "C" void func_80082F90(uint8_t* rdram, recomp_context* ctx) {
    uint32_t time = argument(rdram, ctx, 0);
    uint32_t list = argument(rdram, ctx, 1);
    uint32_t the_driver = load_u32(rdram, audio::synth_driver_pointer);
    uint32_t effect =
        load_u32(rdram, load_u32(rdram, the_driver + synth_driver::auxiliary_bus) + auxiliary_bus::effect);
    using namespace audio_buffer;
    list = call_routine(rdram, ctx, func_80081700, time, list);
    list = append(rdram, list, mix(sum_left_gain), buffer_pair(auxiliary_left, auxiliary_left));
    list = append(rdram, list, mix(sum_right_gain), buffer_pair(auxiliary_right, auxiliary_left));
    list = save_to_line(rdram, ctx, effect, input_position(rdram, effect), auxiliary_left, list);
    list = append(rdram, list, audio_command::clear | auxiliary_right, mono_bytes);

    uint32_t tap_buffer = work_a;
    uint32_t output_buffer = work_b;
    uint32_t remembered = 0;
    uint32_t sections = load_u32(rdram, effect + effect_unit::sections);
    uint8_t count = load_u8(rdram, effect + effect_unit::section_count);
    for (int16_t i = 0; i < count; ++i) {
        uint32_t section = sections + static_cast<uint32_t>(i) * delay_section::size;
        uint32_t position = input_position(rdram, effect);
        uint32_t in = position - 2 * load_u32(rdram, section + delay_section::input_tap);
        uint32_t out = position - 2 * load_u32(rdram, section + delay_section::output_tap);
        if (in == remembered) {
            std::swap(tap_buffer, output_buffer);
        } else {
            StackFrame frame(rdram, ctx, call_frame_size(1));
            list = frame.call(func_800836A0, effect, in, tap_buffer, static_cast<uint32_t>(chunk_samples), list);
        }
        list = call_routine(rdram, ctx, func_80083490, effect, section, output_buffer, list);
        uint32_t low_pass_filter = load_u32(rdram, section + delay_section::low_pass);
        bool has_chorus = load_u32(rdram, section + delay_section::chorus_resampler) != 0;
        uint16_t feed_forward = load_u16(rdram, section + delay_section::feed_forward);
        if (feed_forward != 0) {
            list = append(rdram, list, mix(feed_forward), buffer_pair(tap_buffer, output_buffer));
            if (!has_chorus && low_pass_filter == 0) {
                list = save_to_line(rdram, ctx, effect, out, output_buffer, list);
            }
        }
        uint16_t feedback = load_u16(rdram, section + delay_section::feedback);
        if (feedback != 0) {
            list = append(rdram, list, mix(feedback), buffer_pair(output_buffer, tap_buffer));
            list = save_to_line(rdram, ctx, effect, in, tap_buffer, list);
        }
        if (low_pass_filter != 0) {
            list = call_routine(rdram, ctx, func_800838E0, low_pass_filter, output_buffer, list);
        }
        if (!has_chorus) {
            list = save_to_line(rdram, ctx, effect, out, output_buffer, list);
        }
        uint16_t gain = load_u16(rdram, section + delay_section::gain);
        if (gain != 0) {
            list = append(rdram, list, mix(gain), buffer_pair(output_buffer, auxiliary_right));
        }
        // The game remembers the input position plus, not minus, twice the output delay.
        remembered = position + 2 * load_u32(rdram, section + delay_section::output_tap);
    }

    uint32_t advanced = input_position(rdram, effect) + mono_bytes;
    if (advanced > line_base(rdram, effect) + line_bytes(rdram, effect)) {
        advanced -= line_bytes(rdram, effect);
    }
    store_u32(rdram, effect + effect_unit::input, advanced);
    list = append(rdram, list, audio_command::move | auxiliary_right, buffer_pair(auxiliary_left, mono_bytes));
    set_result(ctx, list);
}

// The load of a3 samples from the delay line of the effect a0 at position a1 into the
// data-memory offset a2, written at the list sp+0x10. v0 = the new end.
extern "C" void func_800836A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t effect = argument(rdram, ctx, 0);
    uint32_t position = argument(rdram, ctx, 1);
    uint32_t offset = argument(rdram, ctx, 2);
    uint32_t samples = argument(rdram, ctx, 3);
    uint32_t list = argument(rdram, ctx, 4);
    set_result(ctx, delay_line_access(rdram, ctx, audio_command::load, effect, position, offset, 2 * samples, list));
}

// The save of one chunk from the data-memory offset a2 to the delay line of the effect a0 at
// position a1, written at the list a3. v0 = the new end.
extern "C" void func_800837C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t effect = argument(rdram, ctx, 0);
    uint32_t position = argument(rdram, ctx, 1);
    uint32_t offset = argument(rdram, ctx, 2);
    uint32_t list = argument(rdram, ctx, 3);
    set_result(ctx, delay_line_access(rdram, ctx, audio_command::save, effect, position, offset,
                                      audio_buffer::mono_bytes, list));
}

// The output of the section a1 of the effect a0 into the data-memory offset a2, written at the
// list a3: its output tap loaded, or resampled through its chorus. v0 = the new end.
extern "C" void func_80083490(uint8_t* rdram, recomp_context* ctx) {
    uint32_t effect = argument(rdram, ctx, 0);
    uint32_t section = argument(rdram, ctx, 1);
    uint32_t offset = argument(rdram, ctx, 2);
    uint32_t list = argument(rdram, ctx, 3);
    if (load_u32(rdram, section + delay_section::chorus_resampler) != 0) {
        set_result(ctx, chorus_output(rdram, ctx, effect, section, offset, list));
        return;
    }
    uint32_t tap = input_position(rdram, effect) - 2 * load_u32(rdram, section + delay_section::output_tap);
    StackFrame frame(rdram, ctx, call_frame_size(1));
    set_result(ctx, frame.call(func_800836A0, effect, tap, offset, static_cast<uint32_t>(chunk_samples), list));
}

// The low-pass filter a0 over the data-memory offset a1, written at the list a2: its coefficient
// table loaded, then the filter command with its first-call flag, gain and state (the microcode
// runs this command as a rewrite of a rate's low half). v0 = the new end.
extern "C" void func_800838E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    uint32_t offset = argument(rdram, ctx, 1);
    uint32_t list = argument(rdram, ctx, 2);
    constexpr uint32_t table_bytes = 2 * low_pass::coefficient_count;
    list = append(rdram, list, audio_command::load_book | table_bytes,
                  physical(rdram, ctx, filter + low_pass::coefficients));
    // The flag's low byte: the last byte of its big-endian word.
    uint32_t first = load_u8(rdram, filter + low_pass::first + 3);
    uint32_t w0 = audio_command::low_pass | first << 16 | load_u16(rdram, filter + low_pass::gain);
    uint32_t state = physical(rdram, ctx, load_u32(rdram, filter + low_pass::state));
    list = append(rdram, list, w0, (offset >> 8) << 24 | (state & audio_command::address_mask));
    store_u32(rdram, filter + low_pass::first, 0);
    set_result(ctx, list);
}

// The reverb effect's parameter routine (no caller): a0 effect, a1 number, a2 address of the
// value word, handled as the library's effect handler does. v0 = 0.
extern "C" void func_800832A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t effect = argument(rdram, ctx, 0);
    uint32_t number = argument(rdram, ctx, 1);
    uint32_t value = argument(rdram, ctx, 2);
    set_result(ctx, call_routine(rdram, ctx, func_8008BA54, effect, number, value));
}
