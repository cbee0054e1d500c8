// AUDIO_ENVMIX on the vector unit. Each channel's volume is a 32-bit ramp per lane (high halves
// in one register, low halves in another): lane k serves sample k of every block of 8, the lanes
// start CA0[k] x rate / 65536 apart, and the whole ramp advances by the rate once per block, its
// high halves limited by the target (from below with VGE for a falling ramp, from above with VLT
// otherwise). Each block of input is added into the channel's dry and wet outputs with the
// ramp times the dry and wet gains.
#include "audio_microcode/rsp_data_memory.h"
#include "audio_microcode/signal_commands.h"

namespace generated::audio_microcode {
namespace {

constexpr uint32_t first_start_volume = 0xFF0;  // set by AUDIO_SETVOL with flags 0x06
constexpr uint32_t state_bytes = 80;            // the ramps at 0xFA0..0xFDF and the volume block
constexpr uint32_t first_dry = 0x9D0, first_wet = 0xCB0, second_dry = 0xB40, second_wet = 0xE20;
constexpr uint32_t initialising = 0x10000;
constexpr uint32_t blocks = frame_samples / 8;

// Vector registers: the ramps (V20 high : V21 low first channel, V18 : V19 second), the volume
// block (V24), the constants (V31 C40, V10 C50, V30 CA0, V0 zero), the input block (V17), the
// gains (V16 dry, V15 wet), a product scratch (V23) and the four output blocks (V1..V4).
constexpr int first_high = 20, first_low = 21, second_high = 18, second_low = 19;
constexpr int block = 24, c40 = 31, c50 = 10, ca0 = 30, zero = 0, input = 17, dry = 16, wet = 15, scratch = 23;
constexpr int first_dry_out = 1, first_wet_out = 2, second_dry_out = 3, second_wet_out = 4;

constexpr int each(int element) {
    return 8 + element;
}
// The volume block's halfwords as element selectors.
constexpr int first_target = each(0), first_rate_high = each(1), first_rate_low = each(2);
constexpr int second_target = each(3), second_rate_high = each(4), second_rate_low = each(5);
constexpr int dry_gain = each(6), wet_gain = each(7);
constexpr int output_scale = each(5);  // C50[5]

struct Ramp {
    int high;
    int low;
    int target;
    int rate_high;
    int rate_low;
    bool falling;  // the rate's high half is negative
};

// The 32-bit add of the rate: the carry of the low halves goes into the clamped high halves.
void step(RspVectorState& v, const Ramp& ramp) {
    vaddc(v, ramp.low, ramp.low, block, ramp.rate_low);
    vadd(v, ramp.high, ramp.high, block, ramp.rate_high);
}

void limit(RspVectorState& v, const Ramp& ramp) {
    if (ramp.falling) {
        vge(v, ramp.high, ramp.high, block, ramp.target);
    } else {
        vlt(v, ramp.high, ramp.high, block, ramp.target);
    }
}

// Lane k = volume x C40[k] x 65536 + CA0[k] x rate / 65536, the volume in element 7 of the
// ramp's cleared high register.
void start(RspVectorState& v, const Ramp& ramp) {
    vmudl(v, scratch, ca0, block, ramp.rate_low);
    vmadn(v, scratch, ca0, block, ramp.rate_high);
    vmadh(v, ramp.high, c40, ramp.high, each(7));
    vmadn(v, ramp.low, c40, zero, each(0));
    limit(v, ramp);
}

void gains(RspVectorState& v, const Ramp& ramp) {
    vmulf(v, dry, ramp.high, block, dry_gain);
    vmulf(v, wet, ramp.high, block, wet_gain);
}

// out = clamp16((2 x out x C50[5] + 0x8000 + 2 x in x gain) >> 16) for one output block.
void add_into(RspVectorState& v, int out, uint32_t address, int gain) {
    lqv(v, out, 0, address, 0);
    vmulf(v, out, out, c50, output_scale);
    vmacf(v, out, input, gain, 0);
}

void add_first(RspVectorState& v, const Ramp& first, uint32_t offset) {
    gains(v, first);
    add_into(v, first_dry_out, first_dry + offset, dry);
    add_into(v, first_wet_out, first_wet + offset, wet);
}

void add_second(RspVectorState& v, const Ramp& second, uint32_t offset) {
    gains(v, second);
    add_into(v, second_dry_out, second_dry + offset, dry);
    add_into(v, second_wet_out, second_wet + offset, wet);
}

void store_outputs(RspVectorState& v, uint32_t offset) {
    sqv(v, first_dry_out, 0, first_dry + offset, 0);
    sqv(v, first_wet_out, 0, first_wet + offset, 0);
    sqv(v, second_dry_out, 0, second_dry + offset, 0);
    sqv(v, second_wet_out, 0, second_wet + offset, 0);
}

// One block after the first: the second ramp steps, both are limited, the first channel's
// ramp is kept in the state before it steps for the next block.
void mix_block(RspVectorState& v, const Ramp& first, const Ramp& second, uint32_t offset) {
    step(v, second);
    limit(v, first);
    limit(v, second);
    gains(v, first);
    sqv(v, first_high, 0, command_state, 0);
    sqv(v, first_low, 0, command_state + 16, 0);
    lqv(v, input, 0, work_buffers + offset, 0);
    add_into(v, first_dry_out, first_dry + offset, dry);
    add_into(v, first_wet_out, first_wet + offset, wet);
    step(v, first);
    add_second(v, second, offset);
    store_outputs(v, offset);
}

// The rest of the command once the ramps (continuing) or the volume block alone (initialising)
// are in place.
void mix_envelopes(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t state_address) {
    lqv(v, block, 0, volume_block, 0);
    auto rate_falls = [&](int element) {
        return static_cast<int16_t>(vector_element(v.registers[block], element)) < 0;
    };
    const Ramp first{first_high, first_low, first_target, first_rate_high, first_rate_low, rate_falls(1)};
    const Ramp second{second_high, second_low, second_target, second_rate_high, second_rate_low, rate_falls(4)};

    uint32_t offset = 0;
    if (w0 & initialising) {
        for (int r : {first_high, first_low, second_high, second_low}) {
            vxor(v, r, r, r, 0);
        }
        lsv(v, first_high, 14, first_start_volume, 0);
        set_vector_element(v.registers[second_high], 7, static_cast<uint16_t>(w0));
        start(v, first);
        start(v, second);
        lqv(v, input, 0, work_buffers, 0);
        add_first(v, first, 0);
        add_second(v, second, 0);
        store_outputs(v, 0);
        offset = 16;
    }
    step(v, first);
    for (; offset < 16 * blocks; offset += 16) {
        mix_block(v, first, second, offset);
    }

    sqv(v, second_high, 0, command_state + 32, 0);
    sqv(v, second_low, 0, command_state + 48, 0);
    sqv(v, block, 0, volume_block, 0);
    dma_dmem_to_rdram(rdram, command_state, state_address, state_bytes - 1);
}

}  // namespace

void envelope_mixer(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t w1, uint32_t& state_address) {
    state_address = w1 & 0xFFFFFF;
    lqv(v, c40, 0, constants_c40, 0);
    lqv(v, c50, 0, constants_c50, 0);
    lqv(v, ca0, 0, constants_ca0, 0);
    vxor(v, zero, zero, zero, 0);
    if (w0 & initialising) {
        mix_envelopes(rdram, v, w0, state_address);
        return;
    }
    dma_rdram_to_dmem(rdram, command_state, state_address, state_bytes - 1);
    envelope_mixer_resume(rdram, v, w0, state_address);
}

void envelope_mixer_resume(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t state_address) {
    lqv(v, first_high, 0, command_state, 0);
    lqv(v, first_low, 0, command_state + 16, 0);
    lqv(v, second_high, 0, command_state + 32, 0);
    lqv(v, second_low, 0, command_state + 48, 0);
    mix_envelopes(rdram, v, w0, state_address);
}

}  // namespace generated::audio_microcode
