// The synthesizer's voices: client registration, allocation of a physical voice to a client's
// voice (stealing the lowest-priority one when none is free), the parameter routines that turn
// a voice's start, stop, volume, pan, pitch and effect amount into time-stamped updates on its
// physical voice, the update pool, the waiting list and the time conversions.
#include <algorithm>
#include <cstdint>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "recomp/recomp.h"
#include "sound/synth_layout.h"

using namespace recomp;
using namespace generated::sound;
namespace audio = generated::audio;
namespace oslib = generated::oslib;

namespace {

// The interrupt mask the client registration sets while it links the client.
constexpr uint32_t all_interrupts_masked = 1;

// A stolen voice fades out over two chunks and is stopped three chunks after the parameter
// time; its new owner's updates follow the stop.
constexpr uint32_t stolen_voice_offset = 3 * chunk_samples;
constexpr uint32_t steal_fade = 2 * chunk_samples;

// The largest effect amount: the last entry of the equal-power table.
constexpr uint32_t largest_effect_amount = equal_power_last;

// The picker's room for the physical voice it chooses, above the four register slots.
namespace allocation_frame {
constexpr uint32_t picked = 0x10;
constexpr uint32_t size = picked + 4;
}  // namespace allocation_frame

uint32_t driver(const uint8_t* rdram) {
    return load_u32(rdram, audio::synth_driver_pointer);
}

uint32_t parameter_time(const uint8_t* rdram) {
    return load_u32(rdram, driver(rdram) + synth_driver::parameter_time);
}

uint32_t take_update(uint8_t* rdram, recomp_context* ctx) {
    return call_routine(rdram, ctx, func_80084398);
}

// Stamps a taken update with its time and type and queues it on the physical voice.
void queue_update(uint8_t* rdram, recomp_context* ctx, uint32_t voice, uint32_t update, uint32_t time, int32_t type) {
    store_u32(rdram, update + param_update::time, time);
    store_u16(rdram, update + param_update::type, static_cast<uint16_t>(type));
    call_routine(rdram, ctx, func_80082238, voice, oslib::filter_parameter::append_update, update);
}

// The common part of the parameter routines: for the voice at a0, when it has a physical voice
// and an update is free, `fill` writes the update's data and it is queued at the parameter time
// plus the physical voice's steal offset; otherwise nothing happens.
template <typename Fill>
void queue_voice_update(uint8_t* rdram, recomp_context* ctx, int32_t type, Fill fill) {
    uint32_t voice = argument(rdram, ctx, 0);
    uint32_t physical = load_u32(rdram, voice + synth_voice::physical);
    if (physical == 0) {
        return;
    }
    uint32_t update = take_update(rdram, ctx);
    if (update == 0) {
        return;
    }
    uint32_t time = parameter_time(rdram) + load_u32(rdram, physical + physical_voice::steal_offset);
    store_u32(rdram, update + param_update::next, 0);
    fill(update, voice);
    queue_update(rdram, ctx, physical, update, time, type);
}

// Hands the physical voice to the client's voice.
void give_voice(uint8_t* rdram, uint32_t voice, uint32_t physical) {
    store_u32(rdram, physical + physical_voice::owner, voice);
    store_u32(rdram, voice + synth_voice::physical, physical);
}

// Takes the stolen physical voice from its owner for the voice: its old sound fades out and
// stops before anything the new owner queues. The game took the fade's update without checking
// it and, with the pool empty, wrote it through address 0; this takes it before anything
// changes, and with no free update the steal does not happen (false).
bool steal_voice(uint8_t* rdram, recomp_context* ctx, uint32_t voice, uint32_t physical) {
    uint32_t fade = take_update(rdram, ctx);
    if (fade == 0) {
        return false;
    }
    store_u32(rdram, physical + physical_voice::steal_offset, stolen_voice_offset);
    store_u32(rdram, load_u32(rdram, physical + physical_voice::owner) + synth_voice::physical, 0);
    give_voice(rdram, voice, physical);
    uint32_t now = parameter_time(rdram);
    store_u32(rdram, fade + param_update::data, 0);
    store_u32(rdram, fade + param_update::ramp, steal_fade);
    queue_update(rdram, ctx, physical, fade, now, update_type::volume);
    uint32_t stop = take_update(rdram, ctx);
    if (stop != 0) {
        queue_update(rdram, ctx, physical, stop, now + stolen_voice_offset, update_type::stop);
    }
    return true;
}

// A time in microseconds converted to samples at the output rate with the two doubles at
// `divisor` and `rounding`.
int32_t samples_for(const uint8_t* rdram, int32_t microseconds, uint32_t divisor, uint32_t rounding) {
    float rate = cvt_s_w(load_s32(rdram, driver(rdram) + synth_driver::output_rate));
    double product = cvt_d_s(rate * cvt_s_w(microseconds));
    return trunc_w_d(product / load_f64(rdram, divisor) + load_f64(rdram, rounding));
}

}  // namespace

// Registers the client at a0 first in the driver's list; its first call is due at the current
// time. The list update is bracketed by the interrupt mask.
extern "C" void func_80083A00(uint8_t* rdram, recomp_context* ctx) {
    uint32_t client = argument(rdram, ctx, 0);
    uint32_t mask = call_routine(rdram, ctx, func_80087550, all_interrupts_masked);
    uint32_t the_driver = driver(rdram);
    store_u32(rdram, client + synth_client::call_time, load_u32(rdram, the_driver + synth_driver::current_time));
    store_u32(rdram, client + synth_client::next, load_u32(rdram, the_driver + synth_driver::clients));
    store_u32(rdram, the_driver + synth_driver::clients, client);
    call_routine(rdram, ctx, func_80087550, mask);
}

// Empties the driver's client list; no caller.
extern "C" void func_80083C30(uint8_t* rdram, recomp_context* ctx) {
    (void)ctx;
    store_u32(rdram, driver(rdram) + synth_driver::clients, 0);
}

// Gives the voice at a0 a physical voice, with the configuration at a1 (priority, effect bus,
// unity-pitch flag). v0 = 1 when it got one, free, waiting or stolen; 0 when every physical
// voice belongs to a voice of higher priority or is being taken over already.
extern "C" void func_80083A50(uint8_t* rdram, recomp_context* ctx) {
    uint32_t voice = argument(rdram, ctx, 0);
    uint32_t config = argument(rdram, ctx, 1);
    int16_t priority = load_s16(rdram, config + voice_config::priority);
    store_u16(rdram, voice + synth_voice::priority, static_cast<uint16_t>(priority));
    store_u16(rdram, voice + synth_voice::unity_pitch, load_u8(rdram, config + voice_config::unity_pitch));
    store_u32(rdram, voice + synth_voice::wave, 0);
    store_u16(rdram, voice + synth_voice::state, 0);
    store_u32(rdram, voice + synth_voice::physical, 0);
    store_u16(rdram, voice + synth_voice::effect_bus, load_u16(rdram, config + voice_config::effect_bus));

    StackFrame frame(rdram, ctx, allocation_frame::size);
    uint32_t picked = frame.address(allocation_frame::picked);
    store_u32(rdram, picked, 0);
    bool stolen = frame.call(func_80083B68, picked, static_cast<uint32_t>(static_cast<int32_t>(priority))) != 0;
    uint32_t physical = load_u32(rdram, picked);
    if (physical == 0) {
        set_result(ctx, 0);
        return;
    }
    if (stolen) {
        set_result(ctx, steal_voice(rdram, ctx, voice, physical) ? 1 : 0);
        return;
    }
    store_u32(rdram, physical + physical_voice::steal_offset, 0);
    give_voice(rdram, voice, physical);
    set_result(ctx, 1);
}

// Picks a physical voice into the word at a0 for priority a1: the first waiting voice, else the
// first free one, moved to the allocated list (v0 = 0); else the allocated voice whose owner has
// the lowest priority at most a1 and whose steal offset is 0, the later one on a tie (v0 = 1).
// With no candidate the word is left alone and v0 = 0.
extern "C" void func_80083B68(uint8_t* rdram, recomp_context* ctx) {
    uint32_t result_word = argument(rdram, ctx, 0);
    int16_t priority = static_cast<int16_t>(argument(rdram, ctx, 1));
    uint32_t the_driver = driver(rdram);
    for (uint32_t head : {synth_driver::waiting_voices, synth_driver::free_voices}) {
        uint32_t physical = load_u32(rdram, the_driver + head + oslib::synth_link::next);
        if (physical != 0) {
            call_routine(rdram, ctx, func_8008C41C, physical);
            call_routine(rdram, ctx, func_8008C3FC, physical, the_driver + synth_driver::allocated_voices);
            store_u32(rdram, result_word, physical);
            set_result(ctx, 0);
            return;
        }
    }
    bool found = false;
    uint32_t physical = load_u32(rdram, the_driver + synth_driver::allocated_voices + oslib::synth_link::next);
    for (; physical != 0; physical = load_u32(rdram, physical + oslib::synth_link::next)) {
        int16_t owner_priority =
            load_s16(rdram, load_u32(rdram, physical + physical_voice::owner) + synth_voice::priority);
        if (owner_priority <= priority && load_u32(rdram, physical + physical_voice::steal_offset) == 0) {
            store_u32(rdram, result_word, physical);
            priority = owner_priority;
            found = true;
        }
    }
    set_result(ctx, found ? 1 : 0);
}

// Start of the voice at a0 with the wave record a1, with the voice's unity-pitch flag.
extern "C" void func_80083EB0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t wave = argument(rdram, ctx, 1);
    queue_voice_update(rdram, ctx, update_type::start, [&](uint32_t update, uint32_t voice) {
        store_u32(rdram, update + param_update::data, wave);
        store_u16(rdram, update + param_update::unity_pitch, load_u16(rdram, voice + synth_voice::unity_pitch));
    });
}

// Stop of the voice at a0.
extern "C" void func_80083F40(uint8_t* rdram, recomp_context* ctx) {
    queue_voice_update(rdram, ctx, update_type::stop, [](uint32_t, uint32_t) {});
}

// Volume a1 (a signed halfword) of the voice at a0, reached over the ramp time a2 in
// microseconds, in samples rounded down to a multiple of 16.
extern "C" void func_80083E00(uint8_t* rdram, recomp_context* ctx) {
    int16_t volume = static_cast<int16_t>(argument(rdram, ctx, 1));
    uint32_t ramp_time = argument(rdram, ctx, 2);
    queue_voice_update(rdram, ctx, update_type::volume, [&](uint32_t update, uint32_t) {
        store_u32(rdram, update + param_update::data, static_cast<uint32_t>(static_cast<int32_t>(volume)));
        store_u32(rdram, update + param_update::ramp, call_routine(rdram, ctx, func_800844C4, ramp_time));
    });
}

// Pan a1 of the voice at a0: its low 8 bits.
extern "C" void func_80083CE0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pan = argument(rdram, ctx, 1) & 0xFF;
    queue_voice_update(rdram, ctx, update_type::pan, [&](uint32_t update, uint32_t) {
        store_u32(rdram, update + param_update::data, pan);
    });
}

// Pitch ratio of the voice at a0, a float whose bits come in a1.
extern "C" void func_80083D70(uint8_t* rdram, recomp_context* ctx) {
    uint32_t ratio_bits = argument(rdram, ctx, 1);
    queue_voice_update(rdram, ctx, update_type::pitch, [&](uint32_t update, uint32_t) {
        store_u32(rdram, update + param_update::data, ratio_bits);
    });
}

// Effect amount a1 of the voice at a0: its low 8 bits, at most 127.
extern "C" void func_80083C40(uint8_t* rdram, recomp_context* ctx) {
    uint32_t amount = std::min(argument(rdram, ctx, 1) & 0xFF, largest_effect_amount);
    queue_voice_update(rdram, ctx, update_type::effect_amount, [&](uint32_t update, uint32_t) {
        store_u32(rdram, update + param_update::data, amount);
    });
}

// v0 = the first free update, taken from the pool with its next word cleared; 0 when none is left.
extern "C" void func_80084398(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pool = driver(rdram) + synth_driver::free_updates;
    uint32_t update = load_u32(rdram, pool);
    if (update != 0) {
        store_u32(rdram, pool, load_u32(rdram, update + param_update::next));
        store_u32(rdram, update + param_update::next, 0);
    }
    set_result(ctx, update);
}

// Returns the update at a0 to the front of the pool.
extern "C" void func_800843C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t update = argument(rdram, ctx, 0);
    uint32_t pool = driver(rdram) + synth_driver::free_updates;
    store_u32(rdram, update + param_update::next, load_u32(rdram, pool));
    store_u32(rdram, pool, update);
}

// Moves the physical voice at a0 to the front of the list of voices waiting to be freed.
extern "C" void func_8008443C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t physical = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_8008C41C, physical);
    call_routine(rdram, ctx, func_8008C3FC, physical, driver(rdram) + synth_driver::waiting_voices);
}

// v0 = the time a0 in microseconds as samples at the output rate.
extern "C" void func_80084474(uint8_t* rdram, recomp_context* ctx) {
    int32_t microseconds = static_cast<int32_t>(argument(rdram, ctx, 0));
    set_result(ctx, static_cast<uint32_t>(samples_for(rdram, microseconds, synth_constant::samples_divisor,
                                                      synth_constant::samples_rounding)));
}

// v0 = the time a0 in microseconds as samples at the output rate, rounded down to a multiple of 16.
extern "C" void func_800844C4(uint8_t* rdram, recomp_context* ctx) {
    int32_t microseconds = static_cast<int32_t>(argument(rdram, ctx, 0));
    int32_t samples =
        samples_for(rdram, microseconds, synth_constant::chunk_samples_divisor, synth_constant::chunk_samples_rounding);
    set_result(ctx, static_cast<uint32_t>(samples) & ~15u);
}
