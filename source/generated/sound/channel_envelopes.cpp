// A channel's five-stage amplitude envelope: its start with each note, its step once every unit
// of player ticks through attack, decay, sustain and release, and the two sequence commands that
// load a definition (from the song's envelope table or inline).
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "sound/sequence_reading.h"
#include "sound/sound_images.h"

using namespace recomp;
using namespace generated::sound;

namespace {

namespace envelope_stages {
constexpr uint8_t attack = 1;
constexpr uint8_t decay = 2;
constexpr uint8_t sustain = 3;
constexpr uint8_t release = 4;
constexpr uint8_t finished = 5;
}  // namespace envelope_stages

// A note of this length holds until the channel is stopped; its release lies as far ahead as the
// clock difference reaches.
constexpr uint16_t held_note = 0x7FFF;
constexpr uint32_t farthest_release = 0x7FFFFFFF;
// The envelope's time in units: (ticks x scale) >>> 10, the scale being 1024 / unit.
constexpr uint32_t unit_scale_shift = 10;
constexpr uint32_t envelope_definition_size = 7;

uint8_t byte_of(const uint8_t* rdram, uint32_t channel, uint32_t field) {
    return load_u8(rdram, channel + field);
}

// Units elapsed over `ticks` ticks, with 32-bit products.
uint32_t units_in(const uint8_t* rdram, uint32_t channel, uint32_t ticks) {
    return (ticks * load_u32(rdram, channel + music_channel::envelope_scale)) >> unit_scale_shift;
}

// From `from` towards the stage's end over `units`: from + trunc(single(units) x slope).
uint8_t level_along(uint8_t from, uint32_t units, float slope) {
    return static_cast<uint8_t>(from + trunc_w_s(cvt_s_w(static_cast<int32_t>(units)) * slope));
}

// The level of the stage the channel is in, moving on to the next stage when its time is over.
// Sustain and finished keep their level.
void evaluate_stage(uint8_t* rdram, uint32_t channel) {
    using namespace music_channel;
    uint32_t clock_now = load_u32(rdram, channel + clock);
    uint32_t note_ticks_elapsed = (clock_now - load_u32(rdram, channel + note_start)) >> 8;
    uint8_t stage = byte_of(rdram, channel, envelope_stage);
    uint8_t level = byte_of(rdram, channel, envelope_level);
    if (stage == envelope_stages::attack) {
        uint32_t u = units_in(rdram, channel, note_ticks_elapsed);
        if (u >= byte_of(rdram, channel, attack_time)) {
            stage = envelope_stages::decay;
            level = byte_of(rdram, channel, envelope_attack_level);
        } else {
            level =
                level_along(byte_of(rdram, channel, envelope_start_level), u, load_f32(rdram, channel + attack_slope));
        }
    } else if (stage == envelope_stages::decay) {
        uint32_t u = units_in(rdram, channel, note_ticks_elapsed - byte_of(rdram, channel, attack_time));
        if (u >= byte_of(rdram, channel, decay_time)) {
            stage = envelope_stages::sustain;
            level = byte_of(rdram, channel, envelope_sustain_level);
        } else {
            level =
                level_along(byte_of(rdram, channel, envelope_attack_level), u, load_f32(rdram, channel + decay_slope));
        }
    } else if (stage == envelope_stages::release) {
        uint32_t u = units_in(rdram, channel, (clock_now - load_u32(rdram, channel + release_time)) >> 8);
        if (u >= byte_of(rdram, channel, release_time_units)) {
            stage = envelope_stages::finished;
            level = 0;
        } else {
            uint8_t from = byte_of(rdram, channel, release_level);
            float fraction = cvt_s_w(static_cast<int32_t>(u)) * load_f32(rdram, channel + release_factor);
            level = static_cast<uint8_t>(from - trunc_w_s(cvt_s_w(from) * fraction));
        }
    }
    store_u8(rdram, channel + envelope_stage, stage);
    store_u8(rdram, channel + envelope_level, level);
}

}  // namespace

// Starts the envelope of the note just read on the channel at a0: its release time (never, for a
// held note; the fixed gate after the note's start; else the release lead before the next
// event), attack from the start level, the step countdown at one unit.
extern "C" void func_8007E7B0(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    uint32_t start = load_u32(rdram, channel + note_start);
    uint32_t gate = load_u16(rdram, channel + fixed_gate);
    uint32_t release = 0;
    if (load_u16(rdram, channel + note_length) == held_note) {
        release = start + farthest_release;
    } else if (gate != 0) {
        release = start + gate * clock_units_per_tick;
    } else {
        release = load_u32(rdram, channel + next_event_time) -
                  load_u16(rdram, channel + music_channel::release_lead) * clock_units_per_tick;
    }
    store_u32(rdram, channel + release_time, release);
    store_u8(rdram, channel + envelope_stage, envelope_stages::attack);
    store_u8(rdram, channel + envelope_level, byte_of(rdram, channel, envelope_start_level));
    store_u8(rdram, channel + envelope_countdown, byte_of(rdram, channel, envelope_unit));
}

// One player tick of the envelope of the channel at a0: it enters release once the release time
// is due, and every unit of player ticks its level follows the stage it is in.
extern "C" void func_8007E820(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    if (is_due(rdram, channel, release_time) && byte_of(rdram, channel, envelope_stage) < envelope_stages::release) {
        store_u8(rdram, channel + envelope_stage, envelope_stages::release);
        store_u8(rdram, channel + envelope_countdown, 1);
        store_u8(rdram, channel + release_level, byte_of(rdram, channel, envelope_level));
    }
    auto countdown = static_cast<uint8_t>(byte_of(rdram, channel, envelope_countdown) - 1);
    store_u8(rdram, channel + envelope_countdown, countdown);
    if (countdown != 0) {
        return;
    }
    store_u8(rdram, channel + envelope_countdown, byte_of(rdram, channel, envelope_unit));
    evaluate_stage(rdram, channel);
}

// Sequence command: the envelope of entry n of the song's envelope table, n a variable-length
// operand at a1; v0 = the address after it. The game's code reads the table through the song
// record of an effect channel too, which is 0; this leaves such a channel's envelope as it is.
extern "C" void func_8007CAE0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    SequenceNumber index = read_sequence_number(rdram, argument(rdram, ctx, 1));
    uint32_t song = load_u32(rdram, channel + music_channel::song);
    if (song != 0) {
        uint32_t definition = load_u32(rdram, song + song_record::envelopes) + song_record::envelope_size * index.value;
        load_envelope(rdram, channel, definition, player_constant::table_envelope);
    }
    set_result(ctx, index.next);
}

// Sequence command: the envelope given by the seven operand bytes at a1; v0 = the address after
// them.
extern "C" void func_8007FA0C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    uint32_t definition = argument(rdram, ctx, 1);
    load_envelope(rdram, channel, definition, player_constant::inline_envelope);
    set_result(ctx, definition + envelope_definition_size);
}
