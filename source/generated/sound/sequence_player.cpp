// The music player's tick, called by the synthesizer through the player's client record once per
// player tick: it executes the requests the game's threads posted, then advances every playing
// channel (its clock, the events that are due, its volume and pitch sequences, its fade, its
// envelope and modulation) and sends what changed to the channel's voice. The event step reads a
// channel's sequence: commands, through the game's command table, up to and including one note.
// And the player's random generator.
#include <cstdint>

#include "generated/audio_game_data.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "sound/sequence_reading.h"
#include "sound/sound_images.h"

using namespace recomp;
using namespace generated::sound;

namespace {

// A sequence byte of this value and up is a command; its low 7 bits select the table's word.
constexpr uint8_t first_command = 0x80;
constexpr uint8_t command_index_mask = 0x7F;
// A velocity byte with this bit set also becomes the default velocity.
constexpr uint8_t default_velocity_bit = 0x80;
// A note of this length holds: the channel reads no further events until it is stopped.
constexpr uint16_t held_note = 0x7FFF;
constexpr int32_t no_stop = -1;
// Envelope stages from release on (a rest sends the earlier ones into release).
constexpr uint8_t release_stage = 4;
// The effect level sent to a voice: floor + (128 - floor) x amount / 128.
constexpr int32_t full_effect = 128;
// The random generator's state turns by one bit eight times per number; bit 27 comes round.
constexpr uint32_t random_turns = 8;
constexpr uint32_t random_feedback_bit = 27;
constexpr float random_scale = 1.0f / 65536.0f;

uint32_t channel_at(const uint8_t* rdram, int32_t number) {
    return load_u32(rdram, music_player::channels) + static_cast<uint32_t>(number) * music_channel::size;
}

// The channel's voice number: channel number - 4; the control-track channels (below 0) have none.
bool has_voice(int32_t voice_number) {
    return voice_number >= 0;
}

uint32_t voice_at(const uint8_t* rdram, int32_t voice_number) {
    return load_u32(rdram, music_player::voices) + static_cast<uint32_t>(voice_number) * synth_voice::size;
}

uint32_t tick_length(const uint8_t* rdram) {
    return load_u32(rdram, music_player::tick_microseconds);
}

bool is_sounding(const uint8_t* rdram, uint32_t channel) {
    return load_u8(rdram, channel + music_channel::voice_sounding) != 0;
}

// Executes the posted requests in order, from the read index up to the write index.
void run_pending_requests(uint8_t* rdram, recomp_context* ctx) {
    uint32_t length = load_u32(rdram, music_player::ring_length);
    for (uint32_t read = load_u32(rdram, music_player::ring_read); read != load_u32(rdram, music_player::ring_write);
         read = load_u32(rdram, music_player::ring_read)) {
        call_routine(rdram, ctx, func_8007DB84,
                     load_u32(rdram, music_player::ring_entries) + read * player_request::size);
        uint32_t next = read + 1;
        store_u32(rdram, music_player::ring_read, next == length ? 0 : next);
    }
}

// The countdown of a stopping channel; when it passes 0 the channel ends and its voice stops.
void count_down_stop(uint8_t* rdram, recomp_context* ctx, uint32_t channel, int32_t voice_number) {
    using namespace music_channel;
    int32_t countdown = load_s32(rdram, channel + stop_countdown);
    if (countdown == no_stop) {
        return;
    }
    --countdown;
    store_u32(rdram, channel + stop_countdown, static_cast<uint32_t>(countdown));
    if (countdown != no_stop) {
        return;
    }
    for (uint32_t field :
         {volume_sequence, pitch_sequence, song, music_channel::effect_bank, handle, pending_wave, read_pointer}) {
        store_u32(rdram, channel + field, 0);
    }
    if (is_sounding(rdram, channel)) {
        store_u8(rdram, channel + voice_sounding, 0);
        call_routine(rdram, ctx, func_80083F40, voice_at(rdram, voice_number));
    }
}

// The envelope, auto-pan, vibrato and trill of a sounding voice, then its pitch, volume and pan
// (not while a wave waits to start).
void update_sounding_voice(uint8_t* rdram, recomp_context* ctx, uint32_t channel, int32_t voice_number) {
    using namespace music_channel;
    if (load_u8(rdram, channel + envelope_stage) != 0) {
        call_routine(rdram, ctx, func_8007E820, channel);
    }
    if (load_u8(rdram, channel + auto_pan_speed) != 0 && is_due(rdram, channel, auto_pan_time)) {
        call_routine(rdram, ctx, func_8007EA30, channel);
    }
    float offset = load_f32(rdram, channel + pitch_offset);
    if (load_u8(rdram, channel + vibrato_period) != 0) {
        call_routine(rdram, ctx, func_8007EB40, channel);
        offset += result_f32(ctx);
    }
    if (load_u8(rdram, channel + trill_on_ticks) != 0) {
        call_routine(rdram, ctx, func_8007EAE8, channel);
        offset += result_f32(ctx);
    }
    if (load_u32(rdram, channel + pending_wave) == 0) {
        call_routine(rdram, ctx, func_8007E6A4, channel, static_cast<uint32_t>(voice_number), offset);
        call_routine(rdram, ctx, func_8007E550, channel, static_cast<uint32_t>(voice_number));
    }
}

// One player tick of a playing channel.
void advance_channel(uint8_t* rdram, recomp_context* ctx, uint32_t channel, int32_t voice_number) {
    using namespace music_channel;
    if (load_u32(rdram, channel + pending_wave) != 0) {
        call_routine(rdram, ctx, func_8007E4D4, channel, static_cast<uint32_t>(voice_number));
    }
    uint32_t now = load_u32(rdram, channel + clock) + load_u16(rdram, channel + tempo_increment);
    store_u32(rdram, channel + clock, now);
    if (load_u16(rdram, channel + note_length) != held_note) {
        while (is_due(rdram, channel, next_event_time)) {
            call_routine(rdram, ctx, func_8007DF8C, channel, static_cast<uint32_t>(voice_number));
            if (load_u32(rdram, channel + read_pointer) == 0) {
                return;
            }
        }
    }
    if (load_u32(rdram, channel + volume_sequence) != 0 && is_due(rdram, channel, volume_step_time)) {
        call_routine(rdram, ctx, func_8007EBA4, channel);
    }
    if (load_u32(rdram, channel + pitch_sequence) != 0 && is_due(rdram, channel, pitch_step_time)) {
        call_routine(rdram, ctx, func_8007EC68, channel);
    }
    count_down_stop(rdram, ctx, channel, voice_number);
    if (is_sounding(rdram, channel)) {
        update_sounding_voice(rdram, ctx, channel, voice_number);
    }
    uint32_t elapsed = (load_u32(rdram, channel + clock) - load_u32(rdram, channel + note_start)) >> 8;
    store_u16(rdram, channel + note_ticks, static_cast<uint16_t>(elapsed));
}

// The end of a channel's sequence: a sounding voice falls to silence over one tick and stops.
void end_sequence(uint8_t* rdram, recomp_context* ctx, uint32_t channel, int32_t voice_number) {
    if (!is_sounding(rdram, channel)) {
        return;
    }
    store_u8(rdram, channel + music_channel::voice_sounding, 0);
    uint32_t voice = voice_at(rdram, voice_number);
    call_routine(rdram, ctx, func_80083E00, voice, 0u, tick_length(rdram));
    call_routine(rdram, ctx, func_80083F40, voice);
}

// Reads the note's velocity byte, when notes carry one, and its length, when it has one; stores
// both and the read pointer after them.
void read_note_operands(uint8_t* rdram, uint32_t channel) {
    using namespace music_channel;
    uint32_t next = load_u32(rdram, channel + read_pointer);
    uint8_t note_velocity = load_u8(rdram, channel + default_velocity);
    if (load_u8(rdram, channel + velocity_bytes) != 0) {
        note_velocity = load_u8(rdram, next++);
        if ((note_velocity & default_velocity_bit) != 0) {
            note_velocity &= static_cast<uint8_t>(~default_velocity_bit);
            store_u8(rdram, channel + default_velocity, note_velocity);
            store_u8(rdram, channel + velocity_bytes, 0);
        }
    }
    store_u8(rdram, channel + velocity, note_velocity);
    uint32_t length = load_u16(rdram, channel + default_note_length);
    if (length == 0 || load_u8(rdram, channel + explicit_length_once) != 0) {
        store_u8(rdram, channel + explicit_length_once, 0);
        SequenceNumber number = read_sequence_number(rdram, next);
        length = number.value;
        next = number.next;
    }
    store_u16(rdram, channel + note_length, static_cast<uint16_t>(length));
    store_u32(rdram, channel + read_pointer, next);
}

// A rest sends an envelope in attack, decay or sustain into release now.
void release_for_rest(uint8_t* rdram, uint32_t channel) {
    using namespace music_channel;
    if (load_u8(rdram, channel + envelope_stage) >= release_stage) {
        return;
    }
    store_u8(rdram, channel + envelope_stage, release_stage);
    store_u8(rdram, channel + envelope_countdown, 1);
    store_u32(rdram, channel + release_time, load_u32(rdram, channel + clock));
    store_u8(rdram, channel + release_level, load_u8(rdram, channel + envelope_level));
}

// The note's wave: it starts now, or at the next tick when the voice must first fall silent over
// one tick. With tie set the sounding wave goes on.
void start_note_wave(uint8_t* rdram, recomp_context* ctx, uint32_t channel, int32_t voice_number, uint32_t wave) {
    using namespace music_channel;
    if (load_u8(rdram, channel + tie) != 0) {
        return;
    }
    store_u32(rdram, channel + pending_wave, wave);
    if (is_sounding(rdram, channel) && load_u16(rdram, channel + last_volume) != 0) {
        store_u16(rdram, channel + last_volume, 0);
        call_routine(rdram, ctx, func_80083E00, voice_at(rdram, voice_number), 0u, tick_length(rdram));
        return;
    }
    call_routine(rdram, ctx, func_8007E4D4, channel, static_cast<uint32_t>(voice_number));
}

// Sends the effect amount to the voice when it changed: floor + (128 - floor) x amount / 128.
void send_effect_amount(uint8_t* rdram, recomp_context* ctx, uint32_t channel, int32_t voice_number) {
    using namespace music_channel;
    uint8_t amount = load_u8(rdram, channel + effect_amount);
    if (amount == load_u8(rdram, channel + last_effect_amount)) {
        return;
    }
    store_u8(rdram, channel + last_effect_amount, amount);
    int32_t floor = load_u8(rdram, channel + effect_amount_floor);
    uint32_t level = static_cast<uint32_t>(floor + (full_effect - floor) * amount / full_effect) & 0xFF;
    call_routine(rdram, ctx, func_80083C40, voice_at(rdram, voice_number), level);
}

}  // namespace

// The player's tick (a0, the client record, is not read): the posted requests, then one player
// tick of every channel that is playing and not held; v0 = the microseconds until the next call.
extern "C" void func_8007DC9C(uint8_t* rdram, recomp_context* ctx) {
    run_pending_requests(rdram, ctx);
    int32_t channels = load_s32(rdram, music_player::channel_count);
    for (int32_t c = 0; c < channels; ++c) {
        uint32_t channel = channel_at(rdram, c);
        if (load_u32(rdram, channel + music_channel::read_pointer) == 0 ||
            (load_u32(rdram, channel + music_channel::flags) & channel_flag::held) != 0) {
            continue;
        }
        advance_channel(rdram, ctx, channel, c - static_cast<int32_t>(music_player::unvoiced_channels));
    }
    set_result(ctx, tick_length(rdram));
}

// The event step of the channel at a0 with voice number a1 (its channel number - 4): the commands
// due now, then one note or rest. The game's code sends a note on a control track (no voice) to
// voice -1; this plays such a note's timing and envelope and sends nothing to a voice.
extern "C" void func_8007DF8C(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    auto voice_number = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t p = load_u32(rdram, channel + read_pointer);
    while (p != 0 && load_u8(rdram, p) >= first_command) {
        uint32_t entry = generated::audio::sequence_command_table + 4 * (load_u8(rdram, p) & command_index_mask);
        p = call_indirect(rdram, ctx, load_u32(rdram, entry), channel, p + 1);
    }
    store_u32(rdram, channel + read_pointer, p);
    if (p == 0) {
        end_sequence(rdram, ctx, channel, voice_number);
        return;
    }
    uint32_t note = load_u8(rdram, p);
    store_f32(rdram, channel + glide_start, load_f32(rdram, channel + glide_pitch));
    store_u32(rdram, channel + read_pointer, p + 1);
    read_note_operands(rdram, channel);

    uint32_t start = load_u32(rdram, channel + next_event_time);
    store_u32(rdram, channel + note_start, start);
    store_u16(rdram, channel + note_ticks, 0);
    store_u8(rdram, channel + trill_shift, 0);
    store_u8(rdram, channel + trill_countdown, load_u8(rdram, channel + trill_off_ticks));
    store_u32(rdram, channel + next_event_time, start + load_u16(rdram, channel + note_length) * clock_units_per_tick);

    NoteSound sound = look_up_note(rdram, channel, note);
    if (sound.rest) {
        release_for_rest(rdram, channel);
        return;
    }
    if (load_u8(rdram, channel + envelope_legato) == 0) {
        call_routine(rdram, ctx, func_8007E7B0, channel);
    }
    if (load_u8(rdram, channel + auto_pan_speed) != 0) {
        call_routine(rdram, ctx, func_8007EA14, channel);
    }
    if (!has_voice(voice_number)) {
        return;
    }
    start_note_wave(rdram, ctx, channel, voice_number, sound.wave);
    send_effect_amount(rdram, ctx, channel, voice_number);
}

// A random integer from -a0/2 to a0/2 (truncated toward zero): the state turns eight bits, and
// read as a signed fraction of 2^32 in single precision it is scaled by a0.
extern "C" void func_8007F0A8(uint8_t* rdram, recomp_context* ctx) {
    auto n = static_cast<int32_t>(argument(rdram, ctx, 0));
    uint32_t state = load_u32(rdram, music_player::random_state);
    for (uint32_t turn = 0; turn < random_turns; ++turn) {
        state = state << 1 | ((state >> random_feedback_bit) & 1);
    }
    store_u32(rdram, music_player::random_state, state);
    float fraction = cvt_s_w(static_cast<int32_t>(state)) * random_scale * random_scale;
    set_result(ctx, static_cast<uint32_t>(trunc_w_s(fraction * cvt_s_w(n))));
}
