// The commands of the music player's sequences. Each is reached only through the game's command
// table (the event step calls the word that a command byte selects) with a0 = the channel and
// a1 = the address of its first operand byte, and returns in v0 the address of the next sequence
// byte, or 0 to end the sequence. Operands: a byte, a big-endian halfword, or a variable-length
// number. The envelope commands live with the envelope (channel_envelopes.cpp).
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "sound/sequence_reading.h"

using namespace recomp;
using namespace generated::sound;

namespace {

// The loop stack holds this many levels.
constexpr uint8_t loop_levels = 4;
// A loop count that repeats until the channel stops.
constexpr uint8_t endless_loop = 0xFF;
// The tempo command: beats per minute at which a beat lasts 48 ticks, the reset tempo's units.
constexpr int32_t reset_beats_per_minute = 120;
constexpr uint32_t tempo_scale_shift = 7;
// The tempo command divides by the rate; a rate of 0 ends the program through the division's
// break (the break lies in the command; its entry is named).
constexpr uint32_t tempo_division_break = 0x8007FB34;
// The marker is acted on only on a started control track: flags AND these bits equal the
// control-track bit.
constexpr uint32_t started_control_track_mask = channel_flag::held | channel_flag::control_track;

// The operands a command reads in turn from its operand address.
class Operands {
public:
    Operands(const uint8_t* rdram, uint32_t address) : rdram_(rdram), next_(address) {}

    uint8_t byte() {
        return load_u8(rdram_, next_++);
    }
    int8_t signed_byte() {
        return static_cast<int8_t>(byte());
    }
    uint16_t halfword() {
        uint32_t high = byte();
        return static_cast<uint16_t>(high << 8 | byte());
    }
    uint32_t number() {
        SequenceNumber n = read_sequence_number(rdram_, next_);
        next_ = n.next;
        return n.value;
    }
    uint32_t next() const {
        return next_;
    }

private:
    const uint8_t* rdram_;
    uint32_t next_;
};

struct Command {
    uint32_t channel;
    Operands operands;
};

Command command_of(const uint8_t* rdram, recomp_context* ctx) {
    return {argument(rdram, ctx, 0), Operands(rdram, argument(rdram, ctx, 1))};
}

// A command without operands that stores `value` in the channel's byte `field`.
void set_byte(uint8_t* rdram, recomp_context* ctx, uint32_t field, uint8_t value) {
    Command command = command_of(rdram, ctx);
    store_u8(rdram, command.channel + field, value);
    set_result(ctx, command.operands.next());
}

// A command whose one byte operand is stored in the channel's byte `field`.
void set_byte_from_operand(uint8_t* rdram, recomp_context* ctx, uint32_t field) {
    Command command = command_of(rdram, ctx);
    store_u8(rdram, command.channel + field, command.operands.byte());
    set_result(ctx, command.operands.next());
}

// A command that stores random(range) + base, low 8 bits, in the channel's byte `field`.
void set_random_byte(uint8_t* rdram, recomp_context* ctx, uint32_t field) {
    Command command = command_of(rdram, ctx);
    uint32_t range = command.operands.byte();
    uint32_t base = command.operands.byte();
    uint32_t value = call_routine(rdram, ctx, func_8007F0A8, range) + base;
    store_u8(rdram, command.channel + field, static_cast<uint8_t>(value));
    set_result(ctx, command.operands.next());
}

float quotient(double numerator, double denominator) {
    return cvt_s_d(numerator / denominator);
}

uint32_t channel_at(const uint8_t* rdram, int32_t number) {
    return load_u32(rdram, music_player::channels) + static_cast<uint32_t>(number) * music_channel::size;
}

int32_t channel_total(const uint8_t* rdram) {
    return load_s32(rdram, music_player::channel_count);
}

// The address of loop level `level`'s entry in the stack whose entries of `width` bytes start at
// `field`.
uint32_t loop_entry(uint32_t channel, uint32_t field, uint32_t level, uint32_t width) {
    return channel + field + level * width;
}

}  // namespace

// End of the sequence: the channel's sequences, song, effect bank, handle and pending wave are
// cleared; v0 = 0.
extern "C" void func_8007F990(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    for (uint32_t field : {volume_sequence, pitch_sequence, song, music_channel::effect_bank, handle, pending_wave}) {
        store_u32(rdram, channel + field, 0);
    }
    set_result(ctx, 0);
}

// Sound number (variable-length).
extern "C" void func_8007F9B0(uint8_t* rdram, recomp_context* ctx) {
    Command command = command_of(rdram, ctx);
    store_u16(rdram, command.channel + music_channel::sound_number, static_cast<uint16_t>(command.operands.number()));
    set_result(ctx, command.operands.next());
}

// Glide time (byte, ticks); a glide starts from the pitch the channel is at.
extern "C" void func_8007F9E0(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    Command command = command_of(rdram, ctx);
    uint8_t ticks = command.operands.byte();
    store_u8(rdram, command.channel + glide_time, ticks);
    if (ticks != 0) {
        store_f32(rdram, command.channel + glide_pitch, load_f32(rdram, command.channel + target_pitch));
    }
    set_result(ctx, command.operands.next());
}

// Glide off.
extern "C" void func_8007FA00(uint8_t* rdram, recomp_context* ctx) {
    set_byte(rdram, ctx, music_channel::glide_time, 0);
}

// Tempo (byte, beats per minute): the increment per player tick is (bpm x 0x6000 / 120) / rate.
// An effect sets its own channel's; a song track sets every channel of its song, each scaled by
// this channel's tempo scale.
extern "C" void func_8007FB34(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    Command command = command_of(rdram, ctx);
    int32_t bpm = command.operands.byte();
    int32_t rate = load_s32(rdram, music_player::rate);
    if (rate == 0) {
        do_break(tempo_division_break);
    }
    int32_t increment = bpm * music_player::tempo_units_per_second / reset_beats_per_minute / rate;
    if (load_u32(rdram, command.channel + music_channel::effect_bank) != 0) {
        store_u16(rdram, command.channel + tempo_increment, static_cast<uint16_t>(increment));
        set_result(ctx, command.operands.next());
        return;
    }
    uint32_t song_of_command = load_u32(rdram, command.channel + song);
    int32_t scaled = (increment * load_s16(rdram, command.channel + tempo_scale)) >> tempo_scale_shift;
    for (int32_t c = 0; c < channel_total(rdram); ++c) {
        uint32_t other = channel_at(rdram, c);
        if (load_u32(rdram, other + song) == song_of_command) {
            store_u16(rdram, other + base_tempo_increment, static_cast<uint16_t>(increment));
            store_u16(rdram, other + tempo_increment, static_cast<uint16_t>(scaled));
        }
    }
    set_result(ctx, command.operands.next());
}

// Release lead (byte, ticks before the next event); the fixed gate is cleared.
extern "C" void func_8007FC18(uint8_t* rdram, recomp_context* ctx) {
    Command command = command_of(rdram, ctx);
    store_u16(rdram, command.channel + music_channel::fixed_gate, 0);
    store_u16(rdram, command.channel + music_channel::release_lead, command.operands.byte());
    set_result(ctx, command.operands.next());
}

// Fixed gate (halfword, ticks after the note's start); the release lead is cleared.
extern "C" void func_8007FC2C(uint8_t* rdram, recomp_context* ctx) {
    Command command = command_of(rdram, ctx);
    store_u16(rdram, command.channel + music_channel::release_lead, 0);
    store_u16(rdram, command.channel + music_channel::fixed_gate, command.operands.halfword());
    set_result(ctx, command.operands.next());
}

namespace {

// A vibrato command (bytes delay, period, depth): the depth in semitones (negated for the
// inverted form) and the phase step from the game's constants given.
void set_vibrato(uint8_t* rdram, recomp_context* ctx, bool inverted, uint32_t depth_divisor, uint32_t phase_numerator) {
    using namespace music_channel;
    Command command = command_of(rdram, ctx);
    uint8_t delay = command.operands.byte();
    uint8_t period = command.operands.byte();
    uint8_t depth = command.operands.byte();
    store_u8(rdram, command.channel + vibrato_delay, delay);
    store_u8(rdram, command.channel + vibrato_period, period);
    double semitones = inverted ? -cvt_d_w(depth) : cvt_d_w(depth);
    store_f32(rdram, command.channel + vibrato_depth, quotient(semitones, load_f64(rdram, depth_divisor)));
    store_f32(rdram, command.channel + vibrato_step, quotient(load_f64(rdram, phase_numerator), cvt_d_w(period)));
    set_result(ctx, command.operands.next());
}

}  // namespace

// Vibrato.
extern "C" void func_8007FC50(uint8_t* rdram, recomp_context* ctx) {
    set_vibrato(rdram, ctx, false, player_constant::vibrato_depth_divisor, player_constant::vibrato_phase_numerator);
}

// Inverted vibrato: the depth is negative, with constants of its own.
extern "C" void func_8007FCC0(uint8_t* rdram, recomp_context* ctx) {
    set_vibrato(rdram, ctx, true, player_constant::inverted_vibrato_depth_divisor,
                player_constant::inverted_vibrato_phase_numerator);
}

// Vibrato off: its period and offset return to 0.
extern "C" void func_8007FD34(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    store_u8(rdram, channel + music_channel::vibrato_period, 0);
    store_f32(rdram, channel + music_channel::vibrato_offset, 0.0f);
    set_result(ctx, argument(rdram, ctx, 1));
}

// Default note length (variable-length, ticks): notes then carry no length.
extern "C" void func_8007FD44(uint8_t* rdram, recomp_context* ctx) {
    Command command = command_of(rdram, ctx);
    store_u16(rdram, command.channel + music_channel::default_note_length,
              static_cast<uint16_t>(command.operands.number()));
    set_result(ctx, command.operands.next());
}

// The next note carries its length despite a default length.
extern "C" void func_8007FD74(uint8_t* rdram, recomp_context* ctx) {
    set_byte(rdram, ctx, music_channel::explicit_length_once, 1);
}

// Transposition (signed byte, semitones).
extern "C" void func_8007FD84(uint8_t* rdram, recomp_context* ctx) {
    set_byte_from_operand(rdram, ctx, music_channel::transposition);
}

// Transposition off, until the channel is reset.
extern "C" void func_8007FD94(uint8_t* rdram, recomp_context* ctx) {
    set_byte(rdram, ctx, music_channel::transposition_off, 1);
}

// Fine tune (signed byte): replaces the previous fine tune within the channel's pitch offset,
// keeping the interface's part.
extern "C" void func_8007FDA4(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    Command command = command_of(rdram, ctx);
    float tune = quotient(cvt_d_w(command.operands.signed_byte()), load_f64(rdram, player_constant::fine_tune_divisor));
    float offset =
        (load_f32(rdram, command.channel + pitch_offset) - load_f32(rdram, command.channel + fine_tune)) + tune;
    store_f32(rdram, command.channel + pitch_offset, offset);
    store_f32(rdram, command.channel + fine_tune, tune);
    set_result(ctx, command.operands.next());
}

// Envelope legato on: notes keep the running envelope.
extern "C" void func_8007FDFC(uint8_t* rdram, recomp_context* ctx) {
    set_byte(rdram, ctx, music_channel::envelope_legato, 1);
}

// Envelope legato off.
extern "C" void func_8007FE0C(uint8_t* rdram, recomp_context* ctx) {
    set_byte(rdram, ctx, music_channel::envelope_legato, 0);
}

// Tie on: notes keep the sounding wave.
extern "C" void func_8007FE18(uint8_t* rdram, recomp_context* ctx) {
    set_byte(rdram, ctx, music_channel::tie, 1);
}

// Tie off.
extern "C" void func_8007FE28(uint8_t* rdram, recomp_context* ctx) {
    set_byte(rdram, ctx, music_channel::tie, 0);
}

// Loop start (byte count): the next level of the loop stack keeps the count, the address after
// it and the volume and pitch sequences' state. The game's code writes a fifth level past the
// stack; this consumes the count and changes nothing when all four levels are in use.
extern "C" void func_8007FE34(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    Command command = command_of(rdram, ctx);
    uint8_t count = command.operands.byte();
    uint32_t channel = command.channel;
    uint8_t level = load_u8(rdram, channel + loop_depth);
    if (level < loop_levels) {
        store_u8(rdram, loop_entry(channel, loop_counts, level, 1), count);
        store_u32(rdram, loop_entry(channel, loop_returns, level, 4), command.operands.next());
        store_u32(rdram, loop_entry(channel, loop_volume_sequences, level, 4),
                  load_u32(rdram, channel + volume_sequence));
        store_u32(rdram, loop_entry(channel, loop_pitch_sequences, level, 4),
                  load_u32(rdram, channel + pitch_sequence));
        store_u16(rdram, loop_entry(channel, loop_volume_holds, level, 2), load_u16(rdram, channel + volume_hold));
        store_u16(rdram, loop_entry(channel, loop_pitch_holds, level, 2), load_u16(rdram, channel + pitch_hold));
        store_u8(rdram, loop_entry(channel, loop_volume_levels, level, 1), load_u8(rdram, channel + volume_level));
        store_f32(rdram, loop_entry(channel, loop_pitch_values, level, 4),
                  load_f32(rdram, channel + pitch_sequence_value));
        store_u8(rdram, channel + loop_depth, static_cast<uint8_t>(level + 1));
    }
    set_result(ctx, command.operands.next());
}

// Loop end: while the innermost loop's count has not run out (0xFF never does) the sequences'
// state is restored and reading goes back to the loop's start; otherwise the loop is left. The
// game's code reads the level below the stack when no loop was started; this goes on after the
// command then.
extern "C" void func_8007FEA0(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    uint32_t after = argument(rdram, ctx, 1);
    uint8_t depth = load_u8(rdram, channel + loop_depth);
    if (depth == 0) {
        set_result(ctx, after);
        return;
    }
    uint32_t level = depth - 1u;
    uint32_t count_entry = loop_entry(channel, loop_counts, level, 1);
    uint8_t count = load_u8(rdram, count_entry);
    if (count != endless_loop) {
        count = static_cast<uint8_t>(count - 1);
        store_u8(rdram, count_entry, count);
        if (count == 0) {
            store_u8(rdram, channel + loop_depth, static_cast<uint8_t>(level));
            set_result(ctx, after);
            return;
        }
    }
    store_u32(rdram, channel + volume_sequence, load_u32(rdram, loop_entry(channel, loop_volume_sequences, level, 4)));
    store_u32(rdram, channel + pitch_sequence, load_u32(rdram, loop_entry(channel, loop_pitch_sequences, level, 4)));
    store_u16(rdram, channel + volume_hold, load_u16(rdram, loop_entry(channel, loop_volume_holds, level, 2)));
    store_u16(rdram, channel + pitch_hold, load_u16(rdram, loop_entry(channel, loop_pitch_holds, level, 2)));
    store_u8(rdram, channel + volume_level, load_u8(rdram, loop_entry(channel, loop_volume_levels, level, 1)));
    float value = load_f32(rdram, loop_entry(channel, loop_pitch_values, level, 4));
    store_f32(rdram, channel + pitch_sequence_value, value);
    store_f32(rdram, channel + pitch_sequence_offset, load_f32(rdram, channel + pitch_sequence_scale) * value);
    set_result(ctx, load_u32(rdram, loop_entry(channel, loop_returns, level, 4)));
}

// Trill (bytes signed interval, on ticks, off ticks).
extern "C" void func_8007FF3C(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    Command command = command_of(rdram, ctx);
    store_u8(rdram, command.channel + trill_interval, command.operands.byte());
    store_u8(rdram, command.channel + trill_on_ticks, command.operands.byte());
    store_u8(rdram, command.channel + trill_off_ticks, command.operands.byte());
    set_result(ctx, command.operands.next());
}

// Trill off.
extern "C" void func_8007FF64(uint8_t* rdram, recomp_context* ctx) {
    set_byte(rdram, ctx, music_channel::trill_on_ticks, 0);
}

// Notes carry a velocity byte.
extern "C" void func_8007FF70(uint8_t* rdram, recomp_context* ctx) {
    set_byte(rdram, ctx, music_channel::velocity_bytes, 1);
}

// Notes carry no velocity byte.
extern "C" void func_8007FF80(uint8_t* rdram, recomp_context* ctx) {
    set_byte(rdram, ctx, music_channel::velocity_bytes, 0);
}

// Default velocity (byte); notes then carry no velocity byte.
extern "C" void func_8007FF8C(uint8_t* rdram, recomp_context* ctx) {
    Command command = command_of(rdram, ctx);
    store_u8(rdram, command.channel + music_channel::velocity_bytes, 0);
    store_u8(rdram, command.channel + music_channel::default_velocity, command.operands.byte());
    set_result(ctx, command.operands.next());
}

// Note pan (byte, twice the pan).
extern "C" void func_8007FFA0(uint8_t* rdram, recomp_context* ctx) {
    Command command = command_of(rdram, ctx);
    store_u8(rdram, command.channel + music_channel::note_pan, command.operands.byte() / 2);
    set_result(ctx, command.operands.next());
}

// Two operand bytes the player does not use.
extern "C" void func_8007FFB4(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t unused_bytes = 2;
    set_result(ctx, argument(rdram, ctx, 1) + unused_bytes);
}

// Key map (variable-length index): the window of the song's key-map table from that entry. The
// game's code reads the table through the song record of an effect channel too, which is 0; this
// leaves such a channel's key map as it is.
extern "C" void func_8007FFBC(uint8_t* rdram, recomp_context* ctx) {
    Command command = command_of(rdram, ctx);
    uint32_t index = command.operands.number();
    uint32_t song = load_u32(rdram, command.channel + music_channel::song);
    if (song != 0) {
        store_u32(rdram, command.channel + music_channel::key_map,
                  load_u32(rdram, song + song_record::key_maps) + key_map_entry::size * index);
    }
    set_result(ctx, command.operands.next());
}

// Key map off.
extern "C" void func_80080004(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    store_u32(rdram, channel + music_channel::key_map, 0);
    set_result(ctx, argument(rdram, ctx, 1));
}

// One operand byte the player does not use.
extern "C" void func_80080010(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, argument(rdram, ctx, 1) + 1);
}

// Jump (halfwords main, volume and pitch offsets from the starts of the three sequences): the
// volume and pitch sequences step at their next tick.
extern "C" void func_80080018(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    Command command = command_of(rdram, ctx);
    uint32_t main_offset = command.operands.halfword();
    uint32_t volume_offset = command.operands.halfword();
    uint32_t pitch_offset = command.operands.halfword();
    uint32_t channel = command.channel;
    store_u16(rdram, channel + volume_hold, 1);
    store_u32(rdram, channel + volume_sequence, load_u32(rdram, channel + volume_sequence_start) + volume_offset);
    store_u16(rdram, channel + pitch_hold, 1);
    store_u32(rdram, channel + pitch_sequence, load_u32(rdram, channel + pitch_sequence_start) + pitch_offset);
    set_result(ctx, load_u32(rdram, channel + main_sequence) + main_offset);
}

// Effect amount (byte).
extern "C" void func_80080088(uint8_t* rdram, recomp_context* ctx) {
    set_byte_from_operand(rdram, ctx, music_channel::effect_amount);
}

// Random transposition (bytes range, base).
extern "C" void func_80080098(uint8_t* rdram, recomp_context* ctx) {
    set_random_byte(rdram, ctx, music_channel::transposition);
}

// Random volume level (bytes range, base).
extern "C" void func_800800E8(uint8_t* rdram, recomp_context* ctx) {
    set_random_byte(rdram, ctx, music_channel::volume_level);
}

// Random note pan (bytes range, base).
extern "C" void func_80080138(uint8_t* rdram, recomp_context* ctx) {
    set_random_byte(rdram, ctx, music_channel::note_pan);
}

// Volume level (byte).
extern "C" void func_80080188(uint8_t* rdram, recomp_context* ctx) {
    set_byte_from_operand(rdram, ctx, music_channel::volume_level);
}

// Sub-effect (variable-length effect number of the channel's effect bank): started with the
// channel's volume and pan at a priority one above the channel's, so it never takes this channel;
// its channels then take this channel's handle and sample bank and belong to the same instance.
extern "C" void func_80080198(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    Command command = command_of(rdram, ctx);
    uint32_t channel = command.channel;
    uint32_t effect = command.operands.number();
    int32_t raised = load_s32(rdram, channel + priority) + 1;
    store_u32(rdram, channel + priority, static_cast<uint32_t>(raised));
    uint32_t started = 0;
    {
        StackFrame frame(rdram, ctx, call_frame_size(1));  // the priority is the stack word at 0x10
        started =
            frame.call(func_8007F528, load_u32(rdram, channel + music_channel::effect_bank), effect,
                       static_cast<uint32_t>(load_s16(rdram, channel + interface_volume)),
                       static_cast<uint32_t>(load_s16(rdram, channel + interface_pan)), static_cast<uint32_t>(raised));
    }
    store_u32(rdram, channel + priority, load_u32(rdram, channel + priority) - 1);
    if (started != 0) {
        for (int32_t c = 0; c < channel_total(rdram); ++c) {
            uint32_t other = channel_at(rdram, c);
            if (load_u32(rdram, other + handle) == started) {
                store_u32(rdram, other + handle, load_u32(rdram, channel + handle));
                store_u32(rdram, other + music_channel::sample_bank,
                          load_u32(rdram, channel + music_channel::sample_bank));
            }
        }
    }
    set_result(ctx, command.operands.next());
}

// Pitch-sequence scale (byte): in semitones per step of the game's constant, applied to the
// pitch sequence's value at once.
extern "C" void func_80080268(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    Command command = command_of(rdram, ctx);
    uint32_t channel = command.channel;
    float scale =
        cvt_s_d(cvt_d_w(command.operands.byte()) * load_f64(rdram, player_constant::pitch_sequence_scale_step));
    store_f32(rdram, channel + pitch_sequence_scale, scale);
    store_f32(rdram, channel + pitch_sequence_offset, scale * load_f32(rdram, channel + pitch_sequence_value));
    set_result(ctx, command.operands.next());
}

// Auto-pan speed (byte).
extern "C" void func_800802A4(uint8_t* rdram, recomp_context* ctx) {
    set_byte_from_operand(rdram, ctx, music_channel::auto_pan_speed);
}

// Reverb preset (byte): selected on the synthesizer at once while the game allows sequences to
// choose it (the switch word is 1).
extern "C" void func_800802B4(uint8_t* rdram, recomp_context* ctx) {
    Command command = command_of(rdram, ctx);
    uint32_t preset = command.operands.byte();
    if (load_u32(rdram, music_player::reverb_command_switch) == 1) {
        call_routine(rdram, ctx, func_80080B70, preset);
    }
    set_result(ctx, command.operands.next());
}

// Marker (byte value, then a variable-length number the player skips): on a started control
// track the game's marker callback, when set, is called with the channel's handle and the value.
extern "C" void func_800802F8(uint8_t* rdram, recomp_context* ctx) {
    Command command = command_of(rdram, ctx);
    uint32_t value = command.operands.byte();
    command.operands.number();
    uint32_t flags = load_u32(rdram, command.channel + music_channel::flags);
    uint32_t callback = load_u32(rdram, music_player::marker_callback);
    uint32_t next = command.operands.next();
    if ((flags & started_control_track_mask) == channel_flag::control_track && callback != 0) {
        call_indirect(rdram, ctx, callback, load_u32(rdram, command.channel + music_channel::handle), value);
    }
    set_result(ctx, next);
}

// Every note carries its length again (no default length).
extern "C" void func_80080368(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    store_u16(rdram, channel + music_channel::default_note_length, 0);
    set_result(ctx, argument(rdram, ctx, 1));
}
