// The envelope mixer of a physical voice: once per 184-sample chunk it applies the voice's
// time-stamped updates that fall into the chunk, each rounded to a whole chunk, keeps the voice's
// volume envelope (a linear ramp per stereo side towards a target, an equal-power pan and a dry
// and a wet send) and writes the set-volume and envelope-mix commands that mix the voice's
// resampled sound into the main and auxiliary buffers. Also the voice's and its decoder's
// parameter entries.
#include <cstdint>
#include <utility>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "oslib/memory_calls.h"
#include "recomp/recomp.h"
#include "sound/audio_command_list.h"
#include "sound/synth_layout.h"

using namespace recomp;
using namespace generated::sound;
namespace audio = generated::audio;
namespace oslib = generated::oslib;
namespace pv = generated::sound::physical_voice;

namespace {

// Bytes of one chunk of 16-bit samples in the signal processor's buffers.
constexpr uint32_t chunk_bytes = 2 * chunk_samples;

// The set-volume and envelope-mix commands: the command number in the top byte of the first
// word, its flags in the next.
namespace audio_command {
constexpr uint32_t envelope_mix = 0x03000000;
constexpr uint32_t set_volume = 0x09000000;
constexpr uint32_t envelope_mix_first = 0x01;      // the microcode starts the envelope afresh
constexpr uint32_t left_ramp = 0x00;               // left target, left rate
constexpr uint32_t right_ramp = 0x04;              // right target, right rate
constexpr uint32_t current_left_and_sends = 0x06;  // current left, dry and wet sends
}  // namespace audio_command

// The envelope mixer's frame: the sub-frame's stack argument, then the chunk's output offset
// (a halfword) that the sub-frames advance.
namespace mixer_frame {
constexpr uint32_t output_offset = 0x14;
constexpr uint32_t size = output_offset + 4;
}  // namespace mixer_frame

// The nearest multiple of 184, 92 past one rounding up; the division truncates toward zero, so
// below -92 the result moves toward zero.
int32_t round_to_chunk(int32_t samples) {
    int32_t biased = static_cast<int32_t>(static_cast<uint32_t>(samples) + chunk_samples / 2);
    return biased / chunk_samples * chunk_samples;
}

int16_t equal_power(const uint8_t* rdram, int32_t index) {
    return load_s16(rdram, audio::pan_table + 2 * static_cast<uint32_t>(index));
}

// The gain of one side: the volume through entry `index` of the equal-power table.
int16_t side_gain(const uint8_t* rdram, uint32_t voice, int32_t index) {
    return static_cast<int16_t>((load_s16(rdram, voice + pv::volume) * equal_power(rdram, index)) >> 15);
}

int16_t left_gain(const uint8_t* rdram, uint32_t voice) {
    return side_gain(rdram, voice, load_s16(rdram, voice + pv::pan));
}
int16_t right_gain(const uint8_t* rdram, uint32_t voice) {
    return side_gain(rdram, voice, equal_power_last - load_s16(rdram, voice + pv::pan));
}

void set_sends(uint8_t* rdram, uint32_t voice, int32_t amount) {
    store_u16(rdram, voice + pv::dry, static_cast<uint16_t>(equal_power(rdram, amount)));
    store_u16(rdram, voice + pv::wet, static_cast<uint16_t>(equal_power(rdram, equal_power_last - amount)));
}

void store_loudness(uint8_t* rdram, uint32_t voice, int32_t loudness) {
    uint32_t square = static_cast<uint32_t>(loudness) * static_cast<uint32_t>(loudness);
    store_u16(rdram, voice + pv::volume, static_cast<uint16_t>(static_cast<int32_t>(square) >> 15));
}

// A signed halfword of a record, sign-extended for a register.
uint32_t half_argument(const uint8_t* rdram, uint32_t address) {
    return static_cast<uint32_t>(static_cast<int32_t>(load_s16(rdram, address)));
}

// The voice's commands go through the list's bounded writer.
uint32_t append_command(uint8_t* rdram, uint32_t list, uint32_t first, uint32_t second) {
    return generated::sound::audio_command_list::append_voice(rdram, list, first, second);
}

uint32_t physical(uint8_t* rdram, recomp_context* ctx, uint32_t address) {
    return generated::oslib::physical_address(rdram, ctx, address);
}

// One side's current volume `elapsed` samples into its ramp.
int16_t ramped(uint8_t* rdram, recomp_context* ctx, uint32_t voice, uint32_t current, uint32_t rate,
               uint32_t fraction) {
    uint32_t value = call_routine(rdram, ctx, func_8008263C, half_argument(rdram, voice + current),
                                  load_u32(rdram, voice + pv::elapsed), half_argument(rdram, voice + rate),
                                  static_cast<uint32_t>(load_u16(rdram, voice + fraction)));
    return static_cast<int16_t>(value);
}

// A volume, pan or effect-amount update: the current volumes are brought to the update's time
// (along the running ramp, or to the targets when it has ended), kept above 0, and the change
// forces new targets and rates at the next sub-frame.
void change_envelope(uint8_t* rdram, recomp_context* ctx, uint32_t voice, int32_t type, uint32_t update) {
    if (load_s32(rdram, voice + pv::elapsed) < load_s32(rdram, voice + pv::segment)) {
        int16_t left = ramped(rdram, ctx, voice, pv::current_left, pv::left_rate, pv::left_rate_fraction);
        store_u16(rdram, voice + pv::current_left, static_cast<uint16_t>(left));
        int16_t right = ramped(rdram, ctx, voice, pv::current_right, pv::right_rate, pv::right_rate_fraction);
        store_u16(rdram, voice + pv::current_right, static_cast<uint16_t>(right));
    } else {
        uint16_t left = static_cast<uint16_t>(left_gain(rdram, voice));
        uint16_t right = static_cast<uint16_t>(right_gain(rdram, voice));
        store_u16(rdram, voice + pv::left_target, left);
        store_u16(rdram, voice + pv::right_target, right);
        store_u32(rdram, voice + pv::elapsed, load_u32(rdram, voice + pv::segment));
        store_u16(rdram, voice + pv::current_left, left);
        store_u16(rdram, voice + pv::current_right, right);
    }
    for (uint32_t side : {pv::current_left, pv::current_right}) {
        if (load_u16(rdram, voice + side) == 0) {
            store_u16(rdram, voice + side, 1);
        }
    }
    uint32_t data = load_u32(rdram, update + param_update::data);
    if (type == update_type::pan) {
        store_u16(rdram, voice + pv::pan, static_cast<uint16_t>(data));
    } else if (type == update_type::volume) {
        store_u32(rdram, voice + pv::elapsed, 0);
        store_loudness(rdram, voice, static_cast<int32_t>(data));
        store_u32(rdram, voice + pv::segment,
                  static_cast<uint32_t>(round_to_chunk(load_s32(rdram, update + param_update::ramp))));
    } else {
        set_sends(rdram, voice, static_cast<int32_t>(data));
    }
    store_u32(rdram, voice + pv::first, 1);
}

void set_wave(uint8_t* rdram, recomp_context* ctx, uint32_t voice, uint32_t wave) {
    call_routine(rdram, ctx, func_80082AD8, voice, oslib::filter_parameter::set_sample_table, wave);
}

// Sets the voice's unity-pitch flag when a start asks for it.
void take_unity_pitch(uint8_t* rdram, uint32_t voice, uint32_t update) {
    if (load_u16(rdram, update + param_update::unity_pitch) != 0) {
        store_u32(rdram, voice + pv::unity_pitch, 1);
    }
}

// A start with its volume, pan, effect amount, pitch, attack and wave record: with no attack the
// volumes are at their targets at once, otherwise they ramp up from 1.
void full_start(uint8_t* rdram, recomp_context* ctx, uint32_t voice, uint32_t update) {
    take_unity_pitch(rdram, voice, update);
    set_wave(rdram, ctx, voice, load_u32(rdram, update + param_update::start_wave));
    store_u32(rdram, voice + pv::motion, motion::playing);
    store_u32(rdram, voice + pv::first, 1);
    store_u32(rdram, voice + pv::elapsed, 0);
    int32_t attack = load_s32(rdram, update + param_update::start_attack);
    store_u32(rdram, voice + pv::segment, static_cast<uint32_t>(round_to_chunk(attack)));
    store_loudness(rdram, voice, load_s16(rdram, update + param_update::start_volume));
    store_u16(rdram, voice + pv::pan, load_u8(rdram, update + param_update::start_pan));
    set_sends(rdram, voice, load_u8(rdram, update + param_update::start_amount));
    if (attack == 0) {
        store_u16(rdram, voice + pv::current_left, static_cast<uint16_t>(left_gain(rdram, voice)));
        store_u16(rdram, voice + pv::current_right, static_cast<uint16_t>(right_gain(rdram, voice)));
    } else {
        store_u16(rdram, voice + pv::current_left, 1);
        store_u16(rdram, voice + pv::current_right, 1);
    }
    store_u32(rdram, voice + pv::pitch, load_u32(rdram, update + param_update::data));
}

// Applies one update that falls into the chunk, `sub_frame(n)` rendering the voice up to it first
// where the update type asks for that.
template <typename SubFrame>
void apply_update(uint8_t* rdram, recomp_context* ctx, uint32_t voice, uint32_t update, int32_t samples,
                  SubFrame sub_frame) {
    int32_t type = load_s16(rdram, update + param_update::type);
    uint32_t data = load_u32(rdram, update + param_update::data);
    switch (type) {
        case update_type::free_voice:
            store_u32(rdram, data + pv::steal_offset, 0);
            call_routine(rdram, ctx, func_8008443C, data);
            break;
        case update_type::wave:
            sub_frame(samples);
            set_wave(rdram, ctx, voice, data);
            break;
        case update_type::pitch:
            sub_frame(samples);
            store_u32(rdram, voice + pv::pitch, data);
            break;
        case update_type::unity_pitch:
            sub_frame(samples);
            store_u32(rdram, voice + pv::unity_pitch, 1);
            break;
        case update_type::volume:
        case update_type::pan:
        case update_type::effect_amount:
            sub_frame(samples);
            change_envelope(rdram, ctx, voice, type, update);
            break;
        case update_type::full_start:
            full_start(rdram, ctx, voice, update);
            break;
        case update_type::start:
            take_unity_pitch(rdram, voice, update);
            set_wave(rdram, ctx, voice, data);
            store_u32(rdram, voice + pv::motion, motion::playing);
            break;
        case update_type::stop:
            sub_frame(samples);
            call_routine(rdram, ctx, func_80082238, voice, oslib::filter_parameter::reset, 0u);
            break;
        default:
            sub_frame(samples);
            call_routine(rdram, ctx, func_80082238, voice, static_cast<uint32_t>(type), data);
            break;
    }
}

// The ramp rate towards the target written into the first of the four volume commands, with the
// target, current-left-and-sends and right ramp commands after it.
uint32_t write_volume_commands(uint8_t* rdram, recomp_context* ctx, uint32_t voice, uint32_t list) {
    StackFrame frame(rdram, ctx, call_frame_size(2));
    auto ramp = [&](uint32_t current, uint32_t target, uint32_t rate, uint32_t fraction, int16_t gain) {
        store_u16(rdram, voice + target, static_cast<uint16_t>(gain));
        double from = load_s16(rdram, voice + current);
        uint32_t integer = frame.call(func_800824FC, from, static_cast<double>(gain),
                                      load_u32(rdram, voice + pv::segment), voice + fraction);
        store_u16(rdram, voice + rate, static_cast<uint16_t>(integer));
        return (integer & 0xFFFF) << 16 | load_u16(rdram, voice + fraction);
    };
    using namespace audio_command;
    int16_t left = left_gain(rdram, voice);
    uint32_t left_rate = ramp(pv::current_left, pv::left_target, pv::left_rate, pv::left_rate_fraction, left);
    list = append_command(rdram, list, set_volume | left_ramp << 16 | static_cast<uint16_t>(left), left_rate);
    list = append_command(
        rdram, list, set_volume | current_left_and_sends << 16 | load_u16(rdram, voice + pv::current_left),
        static_cast<uint32_t>(load_u16(rdram, voice + pv::dry)) << 16 | load_u16(rdram, voice + pv::wet));
    int16_t right = right_gain(rdram, voice);
    uint32_t right_rate = ramp(pv::current_right, pv::right_target, pv::right_rate, pv::right_rate_fraction, right);
    list = append_command(rdram, list, set_volume | right_ramp << 16 | static_cast<uint16_t>(right), right_rate);
    return append_command(rdram, list,
                          envelope_mix | envelope_mix_first << 16 | load_u16(rdram, voice + pv::current_right),
                          physical(rdram, ctx, load_u32(rdram, voice + pv::envelope_state)));
}

}  // namespace

// The envelope mixer of the physical voice a0 for the chunk at sample time a1, writing at the
// list a2: the updates of the chunk are applied in order, each rounded to a whole chunk from the
// one before (an update more than a chunk ahead stays queued), and the rest of the chunk is
// rendered. v0 = the new end of the list.
extern "C" void func_80081CC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t voice = argument(rdram, ctx, 0);
    int32_t position = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t list = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, mixer_frame::size);
    uint32_t output_offset = frame.address(mixer_frame::output_offset);
    store_u16(rdram, output_offset, 0);
    auto sub_frame = [&](int32_t samples) {
        // a2 is not read by the sub-frame.
        list = frame.call(func_800822DC, voice, output_offset, 0u, static_cast<uint32_t>(samples), list);
    };

    int32_t remaining = chunk_samples;
    for (uint32_t update; (update = load_u32(rdram, voice + pv::updates_head)) != 0;) {
        int32_t last = position;
        position = load_s32(rdram, update + param_update::time);
        int32_t samples =
            round_to_chunk(static_cast<int32_t>(static_cast<uint32_t>(position) - static_cast<uint32_t>(last)));
        if (samples == 0) {
            position = last;
        }
        if (samples > remaining) {
            break;
        }
        apply_update(rdram, ctx, voice, update, samples, sub_frame);
        // An update stamped before the previous one gives a negative count, which raises what is left.
        remaining -= samples;
        uint32_t next = load_u32(rdram, update + param_update::next);
        store_u32(rdram, voice + pv::updates_head, next);
        if (next == 0) {
            store_u32(rdram, voice + pv::updates_tail, 0);
        }
        call_routine(rdram, ctx, func_800843C4, update);
    }
    sub_frame(remaining);
    if (load_s32(rdram, voice + pv::elapsed) > load_s32(rdram, voice + pv::segment)) {
        store_u32(rdram, voice + pv::elapsed, load_u32(rdram, voice + pv::segment));
    }
    set_result(ctx, list);
}

// One sub-frame of the physical voice a0: a3 samples (a2 is not read) rendered by the resampler
// at the list sp+0x10 into the output offset whose address is a1, then mixed by the envelope:
// one envelope-mix command, or, after a change, the three set-volume commands with new targets
// and rates and an envelope mix that starts afresh. A stopped voice or 0 samples writes nothing.
// The offset advances by a chunk. v0 = the new end of the list.
extern "C" void func_800822DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t voice = argument(rdram, ctx, 0);
    uint32_t output_offset = argument(rdram, ctx, 1);
    uint32_t samples = argument(rdram, ctx, 3);
    uint32_t list = argument(rdram, ctx, 4);
    if (load_u32(rdram, voice + pv::motion) != motion::playing || samples == 0) {
        set_result(ctx, list);
        return;
    }
    list = call_routine(rdram, ctx, func_80082DB0, voice, output_offset, list);
    if (load_u32(rdram, voice + pv::first) == 0) {
        list = append_command(rdram, list, audio_command::envelope_mix,
                              physical(rdram, ctx, load_u32(rdram, voice + pv::envelope_state)));
    } else {
        store_u32(rdram, voice + pv::first, 0);
        list = write_volume_commands(rdram, ctx, voice, list);
    }
    store_u16(rdram, output_offset, static_cast<uint16_t>(load_u16(rdram, output_offset) + chunk_bytes));
    store_u32(rdram, voice + pv::elapsed, load_u32(rdram, voice + pv::elapsed) + chunk_samples);
    set_result(ctx, list);
}

// The ramp rate from the volume f12 to the target f14 (doubles) over sp+0x10 samples, as a
// signed 16-bit integer part in v0 and an unsigned 16-bit fraction stored at the address sp+0x14.
// Over 0 samples the rate is the largest step down (-32768, 0) below the volume, else up
// (0x7FFF, 0xFFFF).
extern "C" void func_800824FC(uint8_t* rdram, recomp_context* ctx) {
    auto [volume, target, samples, fraction] = read_arguments<double, double, uint32_t, uint32_t>(rdram, ctx);
    if (samples == 0) {
        bool down = target < volume;
        store_u16(rdram, fraction, down ? 0 : 0xFFFF);
        set_result(ctx, down ? static_cast<uint32_t>(-32768) : 0x7FFF);
        return;
    }
    double one = load_f64(rdram, synth_constant::ramp_one);
    if (target < one) {
        target = one;
    }
    double inverse = one / cvt_d_w(static_cast<int32_t>(samples));
    if (volume <= 0.0) {
        volume = one;
    }
    double step = (target - volume) * inverse * load_f64(rdram, synth_constant::ramp_rate_scale);
    int32_t whole = trunc_w_d(step);
    double carried = (step - static_cast<int16_t>(whole)) + one;
    int32_t integer = trunc_w_d(carried);
    double part = (carried - static_cast<int16_t>(integer)) * load_f64(rdram, synth_constant::ramp_fraction_scale);
    // The compiler's conversion to an unsigned word, with its threshold of 2^31.
    store_u16(rdram, fraction, static_cast<uint16_t>(unsigned_truncation(part, 2147483648.0)));
    set_result(ctx, static_cast<uint32_t>(static_cast<int16_t>(integer - 1 + whole)));
}

// v0 = the volume a0 (signed 16-bit) after a1 samples of the ramp with integer part a2 (signed
// 16-bit) and fraction a3 (unsigned 16-bit), counted in steps of 8 samples.
extern "C" void func_8008263C(uint8_t* rdram, recomp_context* ctx) {
    int16_t volume = static_cast<int16_t>(argument(rdram, ctx, 0));
    int32_t steps = static_cast<int32_t>(argument(rdram, ctx, 1)) >> 3;
    int16_t rate = static_cast<int16_t>(argument(rdram, ctx, 2));
    uint16_t fraction = static_cast<uint16_t>(argument(rdram, ctx, 3));
    if (steps == 0) {
        set_result(ctx, static_cast<uint32_t>(static_cast<int32_t>(volume)));
        return;
    }
    uint32_t count = static_cast<uint32_t>(steps);
    uint32_t sum = ((fraction * count) >> 16) + static_cast<uint32_t>(static_cast<int32_t>(volume)) +
                   static_cast<uint32_t>(static_cast<int32_t>(rate)) * count;
    set_result(ctx, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(sum))));
}

// The physical voice a0's parameter entry for identifier a1 with data a2: 3 appends the update
// at a2 to its list, 4 resets the voice (stopped, envelope due, volume 1, resampler and decoder
// afresh), 9 starts it; any other identifier goes to the decoder's entry. v0 = 0.
extern "C" void func_80082238(uint8_t* rdram, recomp_context* ctx) {
    uint32_t voice = argument(rdram, ctx, 0);
    uint32_t identifier = argument(rdram, ctx, 1);
    uint32_t data = argument(rdram, ctx, 2);
    namespace parameter = oslib::filter_parameter;
    switch (identifier) {
        case parameter::append_update:
            if (load_u32(rdram, voice + pv::updates_head) == 0) {
                store_u32(rdram, voice + pv::updates_head, data);
            } else {
                store_u32(rdram, load_u32(rdram, voice + pv::updates_tail) + param_update::next, data);
            }
            store_u32(rdram, voice + pv::updates_tail, data);
            break;
        case parameter::reset:
            store_u32(rdram, voice + pv::first, 1);
            store_u32(rdram, voice + pv::motion, motion::stopped);
            store_u16(rdram, voice + pv::volume, 1);
            store_u32(rdram, voice + pv::segment, 0);
            store_f32(rdram, voice + pv::resampler_carry, 0.0f);
            store_u32(rdram, voice + pv::first_resample, 1);
            store_u32(rdram, voice + pv::unity_pitch, 0);
            call_routine(rdram, ctx, func_80082AD8, voice, parameter::reset, data);
            break;
        case parameter::start:
            store_u32(rdram, voice + pv::motion, motion::playing);
            break;
        default:
            call_routine(rdram, ctx, func_80082AD8, voice, identifier, data);
            break;
    }
    set_result(ctx, 0);
}

// The decoder's parameter entry of the physical voice a0: identifier a1 = 4 rewinds the wave
// record and restores its loop count, 5 sets the wave record a2 (an ADPCM record's length is
// rounded down to whole 9-byte frames in the record); other identifiers do nothing.
extern "C" void func_80082AD8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t voice = argument(rdram, ctx, 0);
    uint32_t identifier = argument(rdram, ctx, 1);
    uint32_t data = argument(rdram, ctx, 2);
    namespace wave_record = oslib::sample_table;
    namespace loop = oslib::sample_loop;
    auto has_loop_kind = [&](uint32_t wave) {
        uint8_t kind = load_u8(rdram, wave + wave_record::kind);
        return kind == wave_record::adpcm || kind == wave_record::raw16;
    };
    if (identifier == oslib::filter_parameter::reset) {
        store_u32(rdram, voice + pv::leftover, 0);
        store_u32(rdram, voice + pv::first_decode, 1);
        store_u32(rdram, voice + pv::sample_position, 0);
        uint32_t wave = load_u32(rdram, voice + pv::wave);
        if (wave != 0) {
            store_u32(rdram, voice + pv::read_address, load_u32(rdram, wave + wave_record::data));
            uint32_t loop_record = load_u32(rdram, wave + wave_record::loop);
            if (has_loop_kind(wave) && loop_record != 0) {
                store_u32(rdram, voice + pv::loop_count, load_u32(rdram, loop_record + loop::count));
            }
        }
    } else if (identifier == oslib::filter_parameter::set_sample_table) {
        uint32_t wave = data;
        store_u32(rdram, voice + pv::wave, wave);
        store_u32(rdram, voice + pv::read_address, load_u32(rdram, wave + wave_record::data));
        store_u32(rdram, voice + pv::sample_position, 0);
        if (!has_loop_kind(wave)) {
            return;
        }
        if (load_u8(rdram, wave + wave_record::kind) == wave_record::adpcm) {
            int32_t frame_bytes = static_cast<int32_t>(wave_record::adpcm_frame_bytes);
            int32_t length = load_s32(rdram, wave + wave_record::length);
            store_u32(rdram, wave + wave_record::length, static_cast<uint32_t>(length / frame_bytes * frame_bytes));
            uint32_t book = load_u32(rdram, wave + wave_record::book);
            store_u32(rdram, voice + pv::codebook_size,
                      load_u32(rdram, book + oslib::adpcm_book::order) *
                          load_u32(rdram, book + oslib::adpcm_book::predictors) * 16);
        }
        uint32_t loop_record = load_u32(rdram, wave + wave_record::loop);
        for (auto [field, word] : {std::pair{pv::loop_start, loop::start}, std::pair{pv::loop_end, loop::end},
                                   std::pair{pv::loop_count, loop::count}}) {
            store_u32(rdram, voice + field, loop_record != 0 ? load_u32(rdram, loop_record + word) : 0);
        }
        if (load_u8(rdram, wave + wave_record::kind) == wave_record::adpcm && loop_record != 0) {
            call_routine(rdram, ctx, func_8008C4E0, loop_record + loop::state, load_u32(rdram, voice + pv::loop_state),
                         pv::state_size);
        }
    }
}

// The decoder's parameter entry with a0..a2 as given; v0 = 0. No caller.
extern "C" void func_80082F6C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t voice = argument(rdram, ctx, 0);
    uint32_t identifier = argument(rdram, ctx, 1);
    uint32_t data = argument(rdram, ctx, 2);
    call_routine(rdram, ctx, func_80082AD8, voice, identifier, data);
    set_result(ctx, 0);
}
