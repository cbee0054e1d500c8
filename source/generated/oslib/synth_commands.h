#pragma once
// The audio command words of the library's filter chain: 8-byte records (w0, then w1, big-endian
// words) appended at a command pointer, each kind with its number in the top byte of w0. Fields
// of 16 bits take the low 16 bits of their value, fields of 24 bits the low 24. The game's own
// synthesizer packs its commands its own way; these are the filter chain's only.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/memory_calls.h"
#include "recomp/recomp.h"

namespace generated::oslib {

// Buffers of the signal processor's data memory that the chain names (byte addresses).
namespace synth_buffer {
inline constexpr uint32_t resampler_input = 0x140;  // the load filter decodes into it
inline constexpr uint32_t chorus_scratch = 0x280;   // the chorus resampling of an effect tap
inline constexpr uint32_t main_left = 0x440;        // the mixer's outputs, plus its output halfword
inline constexpr uint32_t main_right = 0x580;
inline constexpr uint32_t send_left = 0x6C0;
inline constexpr uint32_t send_right = 0x800;
}  // namespace synth_buffer

// Flags of the set-buffers, set-volume and envelope-mix commands.
namespace command_flag {
inline constexpr uint32_t send_buffers = 0x08;  // set buffers: main right and the two sends
inline constexpr uint32_t current_left = 0x06;
inline constexpr uint32_t current_right = 0x04;
inline constexpr uint32_t left_ramp = 0x02;
inline constexpr uint32_t right_ramp = 0x00;
inline constexpr uint32_t dry_wet = 0x08;
inline constexpr uint32_t first_mix = 0x09;
inline constexpr uint32_t later_mix = 0x08;
inline constexpr uint32_t adpcm_loop = 0x02;  // ADPCM decode: a set-loop-state command precedes
}  // namespace command_flag

// Stores one command (w0, then w1) at `at`; v = the address after it. The game's synthesizer
// writes its own commands with it too.
inline uint32_t store_command(uint8_t* rdram, uint32_t at, uint32_t w0, uint32_t w1) {
    recomp::store_u32(rdram, at, w0);
    recomp::store_u32(rdram, at + 4, w1);
    return at + 8;
}

// Appends commands at a console address and keeps the pointer past the last one. Addresses the
// signal processor loads from or saves to are made physical by the runtime's translation, except
// the ADPCM decoder states, which the library masks itself.
class SynthCommands {
public:
    SynthCommands(uint8_t* rdram, recomp_context* ctx, uint32_t at) : rdram_(rdram), ctx_(ctx), at_(at) {}

    uint32_t end() const {
        return at_;
    }
    // The command pointer after routines called with it appended their own.
    void continue_at(uint32_t at) {
        at_ = at;
    }

    void adpcm_decode(uint32_t flags, uint32_t state) {
        append(word0(0x01, flags, 0), state & 0x1FFFFFFF);
    }
    void clear_buffer(uint32_t address, uint32_t count) {
        append(word0_address(0x02, address), count);
    }
    void envelope_mix(uint32_t flags, uint32_t state) {
        append(word0(0x03, flags, 0), physical(state));
    }
    void load_buffer(uint32_t physical_address) {
        append(0x04000000, physical_address);
    }
    void resample(uint32_t first, uint32_t pitch, uint32_t state) {
        append(word0(0x05, first, pitch), physical(state));
    }
    void save_buffer(uint32_t physical_address) {
        append(0x06000000, physical_address);
    }
    void set_buffers(uint32_t input, uint32_t output, uint32_t count) {
        append(word0(0x08, 0, input), pair(output, count));
    }
    void set_send_buffers(uint32_t main_right, uint32_t send_left, uint32_t send_right) {
        append(word0(0x08, command_flag::send_buffers, main_right), pair(send_left, send_right));
    }
    void set_volume(uint32_t flags, uint32_t first, uint32_t second, uint32_t third) {
        append(word0(0x09, flags, first), pair(second, third));
    }
    void move(uint32_t from, uint32_t to, uint32_t count) {
        append(word0_address(0x0A, from), pair(to, count));
    }
    void load_coefficients(uint32_t table) {
        append(0x0B000020, physical(table));
    }
    void one_pole_filter(uint32_t first, uint32_t gain, uint32_t state) {
        append(word0(0x0E, first, gain), physical(state));
    }
    void set_loop_state(uint32_t state) {
        append(0x0F000000, state & 0x1FFFFFFF);
    }

    uint32_t physical(uint32_t address) {
        return physical_address(rdram_, ctx_, address);
    }

private:
    static uint32_t word0(uint32_t number, uint32_t flags, uint32_t low) {
        return number << 24 | (flags & 0xFF) << 16 | (low & 0xFFFF);
    }
    static uint32_t word0_address(uint32_t number, uint32_t address) {
        return number << 24 | (address & 0xFFFFFF);
    }
    static uint32_t pair(uint32_t high, uint32_t low) {
        return (high & 0xFFFF) << 16 | (low & 0xFFFF);
    }

    void append(uint32_t w0, uint32_t w1) {
        at_ = store_command(rdram_, at_, w0, w1);
    }

    uint8_t* rdram_;
    recomp_context* ctx_;
    uint32_t at_;
};

}  // namespace generated::oslib
