// What shapes a channel's sound between notes besides its envelope: the volume and pitch
// sequences that run beside the main sequence, vibrato, trill and auto-pan.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "sound/sequence_reading.h"

using namespace recomp;
using namespace generated::sound;

namespace {

// A sequence element of 0x80 and up holds its low 7 bits for a variable-length number of ticks
// plus this many.
constexpr uint32_t long_hold_extra = 2;
constexpr uint8_t long_element = 0x80;
constexpr uint8_t element_value_mask = 0x7F;

// Auto-pan: the phase counts 1/64 of a pan step; the pan sweeps between 0 and 0x7F.
constexpr uint32_t pan_phase_steps = 0x40;
constexpr uint32_t pan_phase_shift = 6;
constexpr uint8_t highest_pan = 0x7F;
constexpr uint8_t upper_half_pan = 0x40;
constexpr uint8_t rising = 0;
constexpr uint8_t falling = 1;

// A volume- or pitch-sequence stream of a channel: its read pointer, step time and hold counter.
struct SequenceFields {
    uint32_t pointer;
    uint32_t step_time;
    uint32_t hold;
};

// Steps the stream while its step time is due, one tick at a time; `apply` takes each element's
// value when the hold of the one before has run out.
template <typename Apply>
void step_sequence(uint8_t* rdram, uint32_t channel, const SequenceFields& fields, Apply apply) {
    while (is_due(rdram, channel, fields.step_time)) {
        auto hold = static_cast<uint16_t>(load_u16(rdram, channel + fields.hold) - 1);
        store_u16(rdram, channel + fields.hold, hold);
        store_u32(rdram, channel + fields.step_time,
                  load_u32(rdram, channel + fields.step_time) + clock_units_per_tick);
        if (hold != 0) {
            continue;
        }
        uint32_t pointer = load_u32(rdram, channel + fields.pointer);
        uint8_t element = load_u8(rdram, pointer);
        uint32_t next = pointer + 1;
        hold = 1;
        if (element >= long_element) {
            SequenceNumber ticks = read_sequence_number(rdram, next);
            hold = static_cast<uint16_t>(ticks.value + long_hold_extra);
            next = ticks.next;
        }
        store_u32(rdram, channel + fields.pointer, next);
        store_u16(rdram, channel + fields.hold, hold);
        apply(static_cast<uint8_t>(element & element_value_mask));
    }
}

}  // namespace

// Volume sequence of the channel at a0: each element's value becomes the volume level.
extern "C" void func_8007EBA4(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    step_sequence(rdram, channel, {volume_sequence, volume_step_time, volume_hold}, [&](uint8_t value) {
        store_u8(rdram, channel + volume_level, value);
    });
}

// Pitch sequence of the channel at a0: each element's value, less the game's centre value, is
// the pitch-sequence value; times the sequence's scale it is the pitch offset in semitones.
extern "C" void func_8007EC68(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    step_sequence(rdram, channel, {pitch_sequence, pitch_step_time, pitch_hold}, [&](uint8_t value) {
        float centred = cvt_s_d(cvt_d_w(value) - load_f64(rdram, player_constant::pitch_sequence_centre));
        store_f32(rdram, channel + pitch_sequence_value, centred);
        store_f32(rdram, channel + pitch_sequence_offset, centred * load_f32(rdram, channel + pitch_sequence_scale));
    });
}

// Vibrato of the channel at a0: f0 = 0 until the note has run past its delay, then
// sin(ticks past the delay x phase step) x depth, also kept as the channel's vibrato offset.
extern "C" void func_8007EB40(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    int32_t elapsed =
        static_cast<int32_t>(load_u16(rdram, channel + note_ticks)) - load_u8(rdram, channel + vibrato_delay);
    if (elapsed < 1) {
        set_result_f32(ctx, 0.0f);
        return;
    }
    float phase = cvt_s_w(elapsed) * load_f32(rdram, channel + vibrato_step);
    float offset = generated::oslib::sine(rdram, ctx, phase) * load_f32(rdram, channel + vibrato_depth);
    store_f32(rdram, channel + vibrato_offset, offset);
    set_result_f32(ctx, offset);
}

// Trill of the channel at a0, once per player tick: when its countdown runs out the pitch moves
// between the base pitch (for the off-ticks) and the interval (for the on-ticks); f0 = the shift
// in semitones.
extern "C" void func_8007EAE8(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    auto countdown = static_cast<uint8_t>(load_u8(rdram, channel + trill_countdown) - 1);
    store_u8(rdram, channel + trill_countdown, countdown);
    if (countdown == 0) {
        bool on_base = load_s8(rdram, channel + trill_shift) == 0;
        store_u8(rdram, channel + trill_shift, on_base ? load_u8(rdram, channel + trill_interval) : 0);
        store_u8(rdram, channel + trill_countdown,
                 load_u8(rdram, channel + (on_base ? trill_on_ticks : trill_off_ticks)));
    }
    set_result_f32(ctx, cvt_s_w(load_s8(rdram, channel + trill_shift)));
}

// Restarts the auto-pan of the channel at a0 with the note: phase 0, first step at the note's
// start, falling first from a pan in the upper half.
extern "C" void func_8007EA14(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    store_u8(rdram, channel + auto_pan_phase, 0);
    store_u32(rdram, channel + auto_pan_time, load_u32(rdram, channel + note_start));
    store_u8(rdram, channel + auto_pan_direction, load_u8(rdram, channel + note_pan) & upper_half_pan);
}

// Auto-pan of the channel at a0, one tick at a time while its step time is due: the note pan
// moves by speed / 64 a tick and turns at 0 and 0x7F.
extern "C" void func_8007EA30(uint8_t* rdram, recomp_context* ctx) {
    using namespace music_channel;
    uint32_t channel = argument(rdram, ctx, 0);
    while (is_due(rdram, channel, auto_pan_time)) {
        uint32_t sum = load_u8(rdram, channel + auto_pan_phase) + load_u8(rdram, channel + auto_pan_speed);
        store_u32(rdram, channel + auto_pan_time, load_u32(rdram, channel + auto_pan_time) + clock_units_per_tick);
        if (sum < pan_phase_steps) {
            store_u8(rdram, channel + auto_pan_phase, static_cast<uint8_t>(sum));
            continue;
        }
        store_u8(rdram, channel + auto_pan_phase, static_cast<uint8_t>(sum & (pan_phase_steps - 1)));
        auto step = static_cast<uint8_t>(sum >> pan_phase_shift);
        uint8_t pan = load_u8(rdram, channel + note_pan);
        uint8_t direction = load_u8(rdram, channel + auto_pan_direction);
        if (direction == rising) {
            pan = static_cast<uint8_t>(pan + step);
            if (pan > highest_pan) {
                pan = highest_pan;
                direction = falling;
            }
        } else {
            pan = static_cast<uint8_t>(pan - step);
            if (pan == 0 || pan > highest_pan) {
                pan = 0;
                direction = rising;
            }
        }
        store_u8(rdram, channel + note_pan, pan);
        store_u8(rdram, channel + auto_pan_direction, direction);
    }
}
