// The pull routines of the library's filter chain that the function table carries: the raw
// 16-bit sample load, the ADPCM chunk decode, the resampler and the envelope mixer's sub-frame.
// Each appends audio commands at the command pointer it is given and returns the pointer past
// them; a filter with a source first has the source's pull (reached through the address in the
// source's header) append its commands. The game never runs this chain: its own synthesizer
// builds its commands itself.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "oslib/synth_commands.h"
#include "recomp/indirect_calls.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

constexpr float pitch_unity = 32768.0f;              // a pitch of 1.0 as an unsigned 1.15 fraction
constexpr float pitch_step = 1.0f / 32768.0f;        // 2^-15
constexpr uint32_t largest_pitch_bits = 0x3FFFFEB0;  // 1.99996, the ratio a larger one becomes
constexpr uint32_t ratio_limit = 0x8009B660;         // double: ratios above it are clamped
constexpr uint32_t pan_table = 0x800B4250;           // 128 signed halfword gains
constexpr uint32_t pan_last = 127;

// Bytes the signal processor loads for `bytes` of samples: down to a multiple of 8, plus 8.
uint32_t padded(uint32_t bytes) {
    return bytes - (bytes & 7) + 8;
}

// Loads `bytes` from `from` through the load filter's DMA routine (called with its state word);
// the physical address of the loaded bytes.
uint32_t fetch(uint8_t* rdram, recomp_context* ctx, uint32_t filter, uint32_t from, uint32_t bytes) {
    return call_indirect(rdram, ctx, load_u32(rdram, filter + load_filter::dma_routine), from, bytes,
                         load_u32(rdram, filter + load_filter::dma_state));
}

// Has the filter's source append the commands that leave `count` samples in the buffer whose
// halfword is at `buffer_word` (the source may move it); the command pointer after them.
uint32_t pull_from_source(uint8_t* rdram, StackFrame& frame, uint32_t filter, uint32_t buffer_word, uint32_t count,
                          uint32_t offset, uint32_t commands) {
    uint32_t source = load_u32(rdram, filter + synth_filter::source);
    return frame.call(overlays::get_function(load_u32(rdram, source + synth_filter::pull)), source, buffer_word, count,
                      offset, commands);
}

// The resampler's frame: the source pull's stack argument, then the halfword that holds the
// input buffer (the source may move it).
namespace resample_frame {
constexpr uint32_t input = 0x18;
constexpr uint32_t size = input + 2;
}  // namespace resample_frame

// The playback position of a raw 16-bit load filter, read at the start and stored at the end.
struct RawPlayback {
    uint32_t filter;
    uint32_t sample;
    uint32_t source;  // address in the cartridge's sample data
    int32_t loop_count;
    uint32_t loop_start;
    uint32_t loop_end;
    uint32_t data;    // the sample table's first byte
    uint32_t length;  // the sample table's bytes

    static RawPlayback read(const uint8_t* rdram, uint32_t filter) {
        uint32_t table = load_u32(rdram, filter + load_filter::table);
        return {filter,
                load_u32(rdram, filter + load_filter::sample),
                load_u32(rdram, filter + load_filter::source_address),
                load_s32(rdram, filter + load_filter::loop_count),
                load_u32(rdram, filter + load_filter::loop_start),
                load_u32(rdram, filter + load_filter::loop_end),
                load_u32(rdram, table + sample_table::data),
                load_u32(rdram, table + sample_table::length)};
    }
    void store(uint8_t* rdram) const {
        store_u32(rdram, filter + load_filter::sample, sample);
        store_u32(rdram, filter + load_filter::source_address, source);
        store_u32(rdram, filter + load_filter::loop_count, static_cast<uint32_t>(loop_count));
    }
};

// Plays up to the loop end, then the loop from its start as often as the count needs; every
// pass but the first lands at an arbitrary data-memory offset, so it is loaded 8-aligned and
// moved down into place. A loop count of -1 repeats for ever, 0 no more.
void play_through_loop(uint8_t* rdram, recomp_context* ctx, SynthCommands& commands, RawPlayback& playback,
                       uint32_t out_word, int32_t count) {
    int32_t n = static_cast<int32_t>(playback.loop_end - playback.sample);
    uint32_t align = 0;
    uint16_t out = load_u16(rdram, out_word);
    if (n > 0) {
        uint32_t address = fetch(rdram, ctx, playback.filter, playback.source, 2 * n);
        align = address & 7;
        commands.set_buffers(out, 0, padded(2 * n + align));
        commands.load_buffer(address - align);
    }
    out = static_cast<uint16_t>(out + align);
    store_u16(rdram, out_word, out);
    playback.source = playback.data + 2 * playback.loop_start;
    playback.sample = playback.loop_start;
    uint32_t op = out;
    while (count > n) {
        op += 2 * n;
        count -= n;
        if (playback.loop_count != -1 && playback.loop_count != 0) {
            --playback.loop_count;
        }
        n = static_cast<int32_t>(std::min(static_cast<uint32_t>(count), playback.loop_end - playback.loop_start));
        uint32_t address = fetch(rdram, ctx, playback.filter, playback.source, 2 * n);
        align = address & 7;
        uint32_t to_boundary = (op & 7) != 0 ? 8 - (op & 7) : 0;
        commands.set_buffers(op + to_boundary, 0, padded(2 * n + align));
        commands.load_buffer(address - align);
        if (align != 0 || to_boundary != 0) {
            commands.move(op + align + to_boundary, op, 2 * n);
        }
    }
    playback.sample += count;
    playback.source += 2 * count;
}

// Plays on towards the sample's end; the bytes asked for past the end are cleared.
void play_to_end(uint8_t* rdram, recomp_context* ctx, SynthCommands& commands, RawPlayback& playback, uint32_t out_word,
                 int32_t count) {
    int32_t bytes = 2 * count;
    int32_t over = std::max(static_cast<int32_t>(playback.source + bytes - (playback.data + playback.length)), 0);
    if (over > bytes) {
        playback.source += bytes;
        over = bytes;
    } else if (over < bytes) {
        uint32_t align = 0;
        if (count > 0) {
            uint32_t address = fetch(rdram, ctx, playback.filter, playback.source, bytes - over);
            align = address & 7;
            commands.set_buffers(load_u16(rdram, out_word), 0, padded(bytes - over + align));
            commands.load_buffer(address - align);
        }
        store_u16(rdram, out_word, static_cast<uint16_t>(load_u16(rdram, out_word) + align));
        playback.sample += count;
        playback.source += 2 * count;
    } else {
        playback.source += bytes;
    }
    if (over != 0) {
        commands.clear_buffer(load_u16(rdram, out_word) + (bytes - over), over);
    }
}

// The ramp towards one side's target: the target from the volume and the pan table's gain, the
// rate's integer part and fraction from the ramp routine over the mixer's ramp length.
void start_ramp(uint8_t* rdram, recomp_context* ctx, uint32_t mixer, uint32_t current, uint32_t gain_index,
                uint32_t target_field, uint32_t rate_field, uint32_t fraction_field) {
    int32_t volume = load_s16(rdram, mixer + envelope_mixer::volume);
    int32_t gain = load_s16(rdram, pan_table + 2 * gain_index);
    int16_t target = static_cast<int16_t>((volume * gain) >> 15);
    store_u16(rdram, mixer + target_field, static_cast<uint16_t>(target));
    StackFrame frame(rdram, ctx, call_frame_size(2));
    uint32_t rate = frame.call(func_8008AF44, cvt_d_w(load_s16(rdram, mixer + current)), cvt_d_w(target),
                               load_u32(rdram, mixer + envelope_mixer::ramp_end), mixer + fraction_field);
    store_u16(rdram, mixer + rate_field, static_cast<uint16_t>(rate));
}

uint32_t rate_word(const uint8_t* rdram, uint32_t mixer, uint32_t rate_field, uint32_t fraction_field) {
    return static_cast<uint32_t>(load_u16(rdram, mixer + rate_field)) << 16 | load_u16(rdram, mixer + fraction_field);
}

// The first sub-frame of a voice: both ramps start, and the volumes, targets, rates and the
// dry and wet amounts go to the signal processor before the mix.
void send_volumes(uint8_t* rdram, recomp_context* ctx, SynthCommands& commands, uint32_t mixer) {
    uint32_t pan = load_u16(rdram, mixer + envelope_mixer::pan);
    start_ramp(rdram, ctx, mixer, envelope_mixer::current_left, pan, envelope_mixer::left_target,
               envelope_mixer::left_rate, envelope_mixer::left_rate_fraction);
    start_ramp(rdram, ctx, mixer, envelope_mixer::current_right, pan_last - pan, envelope_mixer::right_target,
               envelope_mixer::right_rate, envelope_mixer::right_rate_fraction);
    auto half = [&](uint32_t field) {
        return static_cast<uint32_t>(load_u16(rdram, mixer + field));
    };
    commands.set_volume(command_flag::current_left, half(envelope_mixer::current_left), 0, 0);
    commands.set_volume(command_flag::current_right, half(envelope_mixer::current_right), 0, 0);
    uint32_t left_rate = rate_word(rdram, mixer, envelope_mixer::left_rate, envelope_mixer::left_rate_fraction);
    uint32_t right_rate = rate_word(rdram, mixer, envelope_mixer::right_rate, envelope_mixer::right_rate_fraction);
    commands.set_volume(command_flag::left_ramp, half(envelope_mixer::left_target), left_rate >> 16, left_rate);
    commands.set_volume(command_flag::right_ramp, half(envelope_mixer::right_target), right_rate >> 16, right_rate);
    commands.set_volume(command_flag::dry_wet, half(envelope_mixer::dry), 0, half(envelope_mixer::wet));
}

}  // namespace

// Raw 16-bit sample pull: a0 load filter, a1 address of the output-buffer halfword, a2 sample
// count, a3 sample offset (not used), sp+0x10 command pointer. Loads the next count samples into
// the output buffer, through the loop when the sample loops and the count passes the loop end,
// else towards the sample's end with the missing bytes cleared. v0 = the pointer past the
// commands.
extern "C" void func_80089D44(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    uint32_t out_word = argument(rdram, ctx, 1);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 2));
    SynthCommands commands(rdram, ctx, argument(rdram, ctx, 4));
    if (count != 0) {
        RawPlayback playback = RawPlayback::read(rdram, filter);
        if (playback.loop_count != 0 && playback.sample + count > playback.loop_end) {
            play_through_loop(rdram, ctx, commands, playback, out_word, count);
        } else {
            play_to_end(rdram, ctx, commands, playback, out_word, count);
        }
        playback.store(rdram);
    }
    set_result(ctx, commands.end());
}

// ADPCM chunk decode: a0 command pointer, a1 load filter, a2 samples, a3 bytes to load, sp+0x10
// output address, sp+0x14 input address, sp+0x18 flags. Loads the chunk's bytes from the filter's
// source address into the input buffer, sets the loop state when the flags ask, and decodes the
// samples into the output buffer. v0 = the pointer past the commands.
extern "C" void func_8008A28C(uint8_t* rdram, recomp_context* ctx) {
    auto [at, filter, samples, bytes, output, input, flags] =
        read_arguments<uint32_t, uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    SynthCommands commands(rdram, ctx, at);
    uint32_t align = 0;
    if (bytes > 0) {
        uint32_t address = fetch(rdram, ctx, filter, load_u32(rdram, filter + load_filter::source_address), bytes);
        align = address & 7;
        commands.set_buffers(input, 0, padded(bytes + align));
        commands.load_buffer(address - align);
    }
    if ((flags & command_flag::adpcm_loop) != 0) {
        commands.set_loop_state(load_u32(rdram, filter + load_filter::loop_state));
    }
    commands.set_buffers(input + align, output, 2 * samples);
    commands.adpcm_decode(flags, load_u32(rdram, filter + load_filter::decoder_state));
    store_u32(rdram, filter + load_filter::first, 0);
    set_result(ctx, commands.end());
}

// Resampler pull: a0 resampler, a1 address of the output halfword, a2 sample count, a3 sample
// offset, sp+0x10 command pointer. The source fills the input buffer (0x140, or where its pull
// moves it); with the unity flag its samples are moved to the output as they are, else the
// source builds as many samples as the ratio needs (the fraction carried to the next pull) and
// they are resampled into the output. A ratio above the limit becomes 1.99996; the ratio is kept
// quantised to the pitch's 15 fraction bits. v0 = the pointer past the commands.
extern "C" void func_8008B3E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t filter = argument(rdram, ctx, 0);
    uint32_t out_word = argument(rdram, ctx, 1);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 2));
    uint32_t offset = argument(rdram, ctx, 3);
    uint32_t at = argument(rdram, ctx, 4);
    if (count == 0) {
        set_result(ctx, at);
        return;
    }
    StackFrame frame(rdram, ctx, resample_frame::size);
    uint32_t input = frame.address(resample_frame::input);
    store_u16(rdram, input, synth_buffer::resampler_input);
    SynthCommands commands(rdram, ctx, at);
    if (load_u32(rdram, filter + resample_filter::unity) != 0) {
        commands.continue_at(pull_from_source(rdram, frame, filter, input, count, offset, at));
        commands.move(load_u16(rdram, input), load_u16(rdram, out_word), 2 * count);
        set_result(ctx, commands.end());
        return;
    }
    float ratio = load_f32(rdram, filter + resample_filter::ratio);
    if (cvt_d_s(ratio) > load_f64(rdram, ratio_limit)) {
        ratio = std::bit_cast<float>(largest_pitch_bits);
    }
    ratio = cvt_s_w(trunc_w_s(ratio * pitch_unity)) * pitch_step;
    store_f32(rdram, filter + resample_filter::ratio, ratio);
    float wanted = cvt_s_w(count) * ratio + load_f32(rdram, filter + resample_filter::carry);
    int32_t n = trunc_w_s(wanted);
    store_f32(rdram, filter + resample_filter::carry, wanted - cvt_s_w(n));
    commands.continue_at(pull_from_source(rdram, frame, filter, input, n, offset, at));
    commands.set_buffers(load_u16(rdram, input), load_u16(rdram, out_word), 2 * count);
    commands.resample(load_u32(rdram, filter + resample_filter::first), trunc_w_s(ratio * pitch_unity),
                      load_u32(rdram, filter + resample_filter::state));
    store_u32(rdram, filter + resample_filter::first, 0);
    set_result(ctx, commands.end());
}

// Envelope-mixer sub-frame: a0 mixer, a1 address of the input halfword, a2 address of the output
// halfword, a3 sample count, sp+0x10 sample offset, sp+0x14 command pointer. Only a playing mixer
// with samples to build does anything: its source fills the input, which is mixed into the main
// and effect-send outputs at the output offset; the first sub-frame starts the volume ramps and
// sends the volumes first. The input moves on by the samples mixed. v0 = the pointer past the
// commands.
extern "C" void func_8008AB40(uint8_t* rdram, recomp_context* ctx) {
    auto [mixer, in_word, out_word, count, offset, at] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    if (load_u32(rdram, mixer + envelope_mixer::motion) != 1 || count == 0) {
        set_result(ctx, at);
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(1));
    SynthCommands commands(rdram, ctx, pull_from_source(rdram, frame, mixer, in_word, count, offset, at));
    uint32_t out = load_u16(rdram, out_word);
    commands.set_buffers(load_u16(rdram, in_word), synth_buffer::main_left + out, 2 * count);
    commands.set_send_buffers(synth_buffer::main_right + out, synth_buffer::send_left + out,
                              synth_buffer::send_right + out);
    uint32_t state = load_u32(rdram, mixer + envelope_mixer::state);
    if (load_u32(rdram, mixer + envelope_mixer::first) != 0) {
        store_u32(rdram, mixer + envelope_mixer::first, 0);
        send_volumes(rdram, ctx, commands, mixer);
        commands.envelope_mix(command_flag::first_mix, state);
    } else {
        commands.envelope_mix(command_flag::later_mix, state);
    }
    store_u16(rdram, in_word, static_cast<uint16_t>(load_u16(rdram, in_word) + 2 * count));
    store_u32(rdram, mixer + envelope_mixer::samples, load_u32(rdram, mixer + envelope_mixer::samples) + count);
    set_result(ctx, commands.end());
}
