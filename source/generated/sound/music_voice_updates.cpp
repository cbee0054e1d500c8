// How a music-player channel drives its synthesizer voice: starting the channel's pending wave,
// and the volume, pan and pitch sent once per player tick, each only when it changed; with the
// polynomial exponential that turns semitones into a pitch ratio.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"

using namespace recomp;
using namespace generated::sound;

namespace {

// The volume product keeps 15 bits after this shift, limited to the largest of them.
constexpr uint32_t volume_product_shift = 13;
constexpr uint32_t largest_volume = 0x7FFF;
constexpr uint32_t master_volume_shift = 15;
constexpr uint32_t pan_shift = 7;
constexpr uint32_t pan_mask = 0x7F;
constexpr int32_t no_fade = -1;
// The ratio sent for a pitch above the limit, with the note silenced.
constexpr float limited_ratio = 2.0f;
constexpr uint32_t exponential_terms = 7;

uint32_t voice_address(const uint8_t* rdram, uint32_t voice_number) {
    return load_u32(rdram, music_player::voices) + voice_number * synth_voice::size;
}

// The channel's volume before the fade: level x envelope level x velocity x interface volume,
// a 32-bit product, shifted and limited, then scaled by its kind's master volume.
uint32_t scaled_volume(const uint8_t* rdram, uint32_t channel) {
    uint32_t product =
        static_cast<uint32_t>(load_u8(rdram, channel + music_channel::volume_level)) *
        load_u8(rdram, channel + music_channel::envelope_level) * load_u8(rdram, channel + music_channel::velocity) *
        static_cast<uint32_t>(static_cast<int32_t>(load_s16(rdram, channel + music_channel::interface_volume)));
    uint32_t volume = std::min(product >> volume_product_shift, largest_volume);
    bool effect = load_u32(rdram, channel + music_channel::effect_bank) != 0;
    uint32_t master = load_u16(rdram, effect ? music_player::effect_master_volume : music_player::music_master_volume);
    return volume * master;
}

// The coefficients of one polynomial at `terms`: the powers 1 to 4, the constant, the powers 5
// and 6, as the game's data lays them out.
struct Polynomial {
    double constant;
    double power[exponential_terms];  // power[k] multiplies x^k; power[0] is unused
};

Polynomial polynomial_at(const uint8_t* rdram, uint32_t terms) {
    Polynomial p{};
    for (uint32_t k = 1; k <= 4; ++k) {
        p.power[k] = load_f64(rdram, terms + 8 * (k - 1));
    }
    p.constant = load_f64(rdram, terms + 8 * 4);
    p.power[5] = load_f64(rdram, terms + 8 * 5);
    p.power[6] = load_f64(rdram, terms + 8 * 6);
    return p;
}

// c0 + c1 x + ... + c6 x^6: the powers formed in single precision, each term and the sum in
// double precision.
double evaluate(const Polynomial& p, float x) {
    float x2 = x * x;
    float x3 = x2 * x;
    float x4 = x2 * x2;
    float x5 = x4 * x;
    float x6 = x4 * x2;
    const float powers[exponential_terms] = {1.0f, x, x2, x3, x4, x5, x6};
    double sum = p.constant;
    for (uint32_t k = 1; k < exponential_terms; ++k) {
        sum += p.power[k] * cvt_d_s(powers[k]);
    }
    return sum;
}

// The glide position at the note's elapsed ticks: linear from the glide start to the target
// over the glide time, the target once it has passed.
float glide_position(uint8_t* rdram, uint32_t channel, float target, uint32_t glide_ticks) {
    uint32_t elapsed = load_u16(rdram, channel + music_channel::note_ticks);
    float position = target;
    if (glide_ticks >= elapsed) {
        float start = load_f32(rdram, channel + music_channel::glide_start);
        position = start + ((target - start) / cvt_s_w(static_cast<int32_t>(glide_ticks))) *
                               cvt_s_w(static_cast<int32_t>(elapsed));
    }
    store_f32(rdram, channel + music_channel::glide_pitch, position);
    return position;
}

}  // namespace

// Starts the pending wave of the channel at a0 on voice a1 (stopping the voice first when it
// sounds) and clears the pending wave.
extern "C" void func_8007E4D4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    uint32_t voice = voice_address(rdram, argument(rdram, ctx, 1));
    if (load_u8(rdram, channel + music_channel::voice_sounding) != 0) {
        call_routine(rdram, ctx, func_80083F40, voice);
    }
    store_u8(rdram, channel + music_channel::voice_sounding, 1);
    call_routine(rdram, ctx, func_80083EB0, voice, load_u32(rdram, channel + music_channel::pending_wave));
    store_u32(rdram, channel + music_channel::pending_wave, 0);
}

// Volume and pan of the channel at a0 on voice a1. The volume falls linearly during a fade and
// reaches the voice over one player tick; each is sent only when it differs from the last sent.
// A volume product above the limit (a negative interface volume among them) gives the largest
// volume.
extern "C" void func_8007E550(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    uint32_t voice = voice_address(rdram, argument(rdram, ctx, 1));
    uint32_t volume = scaled_volume(rdram, channel) >> master_volume_shift;
    int32_t countdown = load_s32(rdram, channel + music_channel::stop_countdown);
    if (countdown != no_fade) {
        volume = static_cast<uint32_t>(
            divu(volume * static_cast<uint32_t>(countdown), load_u32(rdram, channel + music_channel::fade_length)).lo);
    }
    if (static_cast<uint16_t>(volume) != load_u16(rdram, channel + music_channel::last_volume)) {
        store_u16(rdram, channel + music_channel::last_volume, static_cast<uint16_t>(volume));
        call_routine(rdram, ctx, func_80083E00, voice, volume, load_u32(rdram, music_player::tick_microseconds));
    }
    int32_t pan_product = static_cast<int32_t>(load_s16(rdram, channel + music_channel::interface_pan)) *
                          load_u8(rdram, channel + music_channel::note_pan);
    uint32_t pan = static_cast<uint32_t>(pan_product >> pan_shift) & pan_mask;
    if (pan != load_u8(rdram, channel + music_channel::last_pan)) {
        store_u8(rdram, channel + music_channel::last_pan, static_cast<uint8_t>(pan));
        call_routine(rdram, ctx, func_80083CE0, voice, pan);
    }
}

// Pitch of the channel at a0 on voice a1, with the pitch offset a2 (float bits): the
// pitch-sequence offset, the offset and the note's pitch (or its glide position) in semitones,
// sent as a ratio when it changed. A ratio above the limit is sent as 2.0 with the note's
// velocity set to 0, so it is not heard.
extern "C" void func_8007E6A4(uint8_t* rdram, recomp_context* ctx) {
    auto [channel, voice_number, offset] = read_arguments<uint32_t, uint32_t, float>(rdram, ctx);
    uint32_t voice = voice_address(rdram, voice_number);
    float target = load_f32(rdram, channel + music_channel::target_pitch);
    uint32_t glide_ticks = load_u8(rdram, channel + music_channel::glide_time);
    float source = glide_ticks != 0 ? glide_position(rdram, channel, target, glide_ticks) : target;
    float pitch = (load_f32(rdram, channel + music_channel::pitch_sequence_offset) + offset) + source;
    if (pitch == load_f32(rdram, channel + music_channel::last_pitch)) {
        return;
    }
    store_f32(rdram, channel + music_channel::last_pitch, pitch);
    float exponent = cvt_s_d(cvt_d_s(pitch) * load_f64(rdram, player_constant::pitch_scale));
    call_routine(rdram, ctx, func_8007ED7C, exponent);
    float ratio = result_f32(ctx);
    if (cvt_d_s(ratio) > load_f64(rdram, player_constant::ratio_limit)) {
        ratio = limited_ratio;
        store_u8(rdram, channel + music_channel::velocity, 0);
    }
    call_routine(rdram, ctx, func_80083D70, voice, ratio);
}

// f0 = the exponential of f12 by the game's polynomials: 1.0 at 0; for a positive x the
// polynomial itself, for a negative x d0 over the polynomial of |x|; rounded to single
// precision.
extern "C" void func_8007ED7C(uint8_t* rdram, recomp_context* ctx) {
    auto [x] = read_arguments<float>(rdram, ctx);
    if (x == 0.0f) {
        set_result_f32(ctx, 1.0f);
        return;
    }
    if (x > 0.0f) {
        set_result_f32(ctx, cvt_s_d(evaluate(polynomial_at(rdram, player_constant::positive_terms), x)));
        return;
    }
    Polynomial p = polynomial_at(rdram, player_constant::negative_terms);
    set_result_f32(ctx, cvt_s_d(p.constant / evaluate(p, std::fabs(x))));
}
