// AUDIO_ENVMIX on the vector unit. Each channel's volume is a 32-bit ramp per lane (high halves
// in one register, low halves in another): lane k serves sample k of every block of 8, the lanes
// start CA0[k] x rate / 65536 apart, and the whole ramp advances by the rate once per block, its
// high halves limited by the target (from below with VGE for a falling ramp, from above with VLT
// otherwise). Each block of input is added into the channel's dry and wet outputs with the
// ramp times the dry and wet gains.
#include "audio_microcode/rsp_data_memory.h"
#include "audio_microcode/rsp_vector_ops.h"
#include "audio_microcode/signal_commands.h"
#include "recomp/rsp.h"

namespace generated::audio_microcode {
namespace {

constexpr uint32_t first_start_volume = 0xFF0;  // set by AUDIO_SETVOL with flags 0x06
constexpr uint32_t state_bytes = 80;            // the ramps at 0xFA0..0xFDF and the volume block
constexpr uint32_t first_dry = 0x9D0, first_wet = 0xCB0, second_dry = 0xB40, second_wet = 0xE20;
constexpr uint32_t initialising = 0x10000;
constexpr uint32_t blocks = frame_samples / 8;

constexpr int each(int element) {
    return 8 + element;
}
// The volume block's halfwords as element selectors.
constexpr int first_target = each(0), first_rate_high = each(1), first_rate_low = each(2);
constexpr int second_target = each(3), second_rate_high = each(4), second_rate_low = each(5);
constexpr int dry_gain = each(6), wet_gain = each(7);
constexpr int output_scale = each(5);  // C50[5]

// The vector registers the command uses, by the processor's numbers: the ramps (V20 high : V21
// low first channel, V18 : V19 second), the volume block (V24), the constants (V31 C40, V10 C50,
// V30 CA0, V0 zero), the input block (V17), the gains (V16 dry, V15 wet), a product scratch
// (V23) and the four output blocks (V1..V4). The second entry starts from the constants the
// last command left in V31, V10, V30 and V0.
struct EnvelopeRegisters {
    static constexpr int first_high_number = 20, first_low_number = 21, second_high_number = 18;
    static constexpr int second_low_number = 19, block_number = 24, c40_number = 31, c50_number = 10;
    static constexpr int ca0_number = 30, zero_number = 0, input_number = 17, dry_number = 16, wet_number = 15;
    static constexpr int scratch_number = 23, outputs_number = 1;

    explicit EnvelopeRegisters(const RspVectorState& v)
        : first_high(v.registers[first_high_number]),
          first_low(v.registers[first_low_number]),
          second_high(v.registers[second_high_number]),
          second_low(v.registers[second_low_number]),
          block(v.registers[block_number]),
          c40(v.registers[c40_number]),
          c50(v.registers[c50_number]),
          ca0(v.registers[ca0_number]),
          zero(v.registers[zero_number]),
          input(v.registers[input_number]),
          dry(v.registers[dry_number]),
          wet(v.registers[wet_number]),
          scratch(v.registers[scratch_number]),
          acc(accumulator_of(v)),
          flags(flags_of(v)) {
        for (int k = 0; k < 4; ++k) {
            outputs[k] = v.registers[outputs_number + k];
        }
    }

    void keep(RspVectorState& v) const {
        v.registers[first_high_number] = first_high;
        v.registers[first_low_number] = first_low;
        v.registers[second_high_number] = second_high;
        v.registers[second_low_number] = second_low;
        v.registers[block_number] = block;
        v.registers[c40_number] = c40;
        v.registers[c50_number] = c50;
        v.registers[ca0_number] = ca0;
        v.registers[zero_number] = zero;
        v.registers[input_number] = input;
        v.registers[dry_number] = dry;
        v.registers[wet_number] = wet;
        v.registers[scratch_number] = scratch;
        for (int k = 0; k < 4; ++k) {
            v.registers[outputs_number + k] = outputs[k];
        }
        keep_accumulator(v, acc);
        keep_flags(v, flags);
    }

    RspVector first_high, first_low, second_high, second_low;
    RspVector block, c40, c50, ca0, zero;
    RspVector input, dry, wet, scratch;
    RspVector outputs[4];  // first dry, first wet, second dry, second wet
    Accumulator acc;
    VectorFlags flags;
};

constexpr int first_dry_out = 0, first_wet_out = 1, second_dry_out = 2, second_wet_out = 3;
constexpr uint32_t output_addresses[4] = {first_dry, first_wet, second_dry, second_wet};

struct Ramp {
    RspVector& high;
    RspVector& low;
    int target;
    int rate_high;
    int rate_low;
    bool falling;  // the rate's high half is negative
};

// The 32-bit add of the rate: the carry of the low halves goes into the clamped high halves.
RSP_INLINE void step(EnvelopeRegisters& r, const Ramp& ramp) {
    ramp.low = vaddc(r.acc, r.flags, ramp.low, select(r.block, ramp.rate_low));
    ramp.high = vadd(r.acc, r.flags, ramp.high, select(r.block, ramp.rate_high));
}

RSP_INLINE void limit(EnvelopeRegisters& r, const Ramp& ramp) {
    if (ramp.falling) {
        ramp.high = vge(r.acc, r.flags, ramp.high, select(r.block, ramp.target));
    } else {
        ramp.high = vlt(r.acc, r.flags, ramp.high, select(r.block, ramp.target));
    }
}

// Lane k = volume x C40[k] x 65536 + CA0[k] x rate / 65536, the volume in element 7 of the
// ramp's cleared high register.
RSP_INLINE void start(EnvelopeRegisters& r, const Ramp& ramp) {
    r.scratch = vmudl(r.acc, r.ca0, select(r.block, ramp.rate_low));
    r.scratch = vmadn(r.acc, r.ca0, select(r.block, ramp.rate_high));
    ramp.high = vmadh(r.acc, r.c40, select(ramp.high, each(7)));
    ramp.low = vmadn(r.acc, r.c40, select(r.zero, each(0)));
    limit(r, ramp);
}

RSP_INLINE void gains(EnvelopeRegisters& r, const Ramp& ramp) {
    r.dry = vmulf(r.acc, ramp.high, select(r.block, dry_gain));
    r.wet = vmulf(r.acc, ramp.high, select(r.block, wet_gain));
}

// out = clamp16((2 x out x C50[5] + 0x8000 + 2 x in x gain) >> 16) for one output block: a VMULF
// and a VMACF. Only the command's last one leaves the accumulator the command ends with; the
// others' is set again by the next VMULF. The gains are VMULF results, never -32768.
RSP_INLINE void add_into(EnvelopeRegisters& r, int out, uint32_t offset, RspVector gain, const uint8_t* dmem,
                         bool last = false) {
    RspVector old = lqv_aligned(dmem, output_addresses[out] + offset);
    if (last) {
        r.outputs[out] = vmulf(r.acc, old, select(r.c50, output_scale));
        r.outputs[out] = vmacf(r.acc, r.input, gain);
    } else {
        r.outputs[out] = multiply_accumulate_result_below_wrap(old, select(r.c50, output_scale), r.input, gain);
    }
}

RSP_INLINE void add_first(EnvelopeRegisters& r, const Ramp& first, uint32_t offset, const uint8_t* dmem) {
    gains(r, first);
    add_into(r, first_dry_out, offset, r.dry, dmem);
    add_into(r, first_wet_out, offset, r.wet, dmem);
}

RSP_INLINE void add_second(EnvelopeRegisters& r, const Ramp& second, uint32_t offset, const uint8_t* dmem,
                           bool last = false) {
    gains(r, second);
    add_into(r, second_dry_out, offset, r.dry, dmem);
    add_into(r, second_wet_out, offset, r.wet, dmem, last);
}

RSP_INLINE void store_outputs(const EnvelopeRegisters& r, uint32_t offset, uint8_t* dmem) {
    for (int out = 0; out < 4; ++out) {
        sqv_aligned(r.outputs[out], dmem, output_addresses[out] + offset);
    }
}

// One block after the first: the second ramp steps, both are limited, the first channel's
// ramp is kept in the state before it steps for the next block. Each block stores that ramp
// over the one before, and nothing reads data memory 0xFA0..0xFBF while the blocks run (their
// input and outputs lie below it), so only the last block stores it.
RSP_INLINE void mix_block(EnvelopeRegisters& r, const Ramp& first, const Ramp& second, uint32_t offset, uint8_t* dmem,
                          bool last) {
    step(r, second);
    limit(r, first);
    limit(r, second);
    gains(r, first);
    if (last) {
        sqv_aligned(r.first_high, dmem, command_state);
        sqv_aligned(r.first_low, dmem, command_state + 16);
    }
    r.input = lqv_aligned(dmem, work_buffers + offset);
    add_into(r, first_dry_out, offset, r.dry, dmem);
    add_into(r, first_wet_out, offset, r.wet, dmem);
    step(r, first);
    add_second(r, second, offset, dmem, last);
    store_outputs(r, offset, dmem);
}

// The rest of the command once the ramps (continuing) or the volume block alone (initialising)
// are in place.
RSP_INLINE void mix_envelopes(uint8_t* rdram, EnvelopeRegisters& r, uint32_t w0, uint32_t state_address,
                              uint8_t* dmem) {
    r.block = lqv(r.block, dmem, volume_block);
    auto rate_falls = [&](int element) {
        return static_cast<int16_t>(element_of(r.block, element)) < 0;
    };
    const Ramp first{r.first_high, r.first_low, first_target, first_rate_high, first_rate_low, rate_falls(1)};
    const Ramp second{r.second_high, r.second_low, second_target, second_rate_high, second_rate_low, rate_falls(4)};

    uint32_t offset = 0;
    if (w0 & initialising) {
        for (RspVector* ramp : {&r.first_high, &r.first_low, &r.second_high, &r.second_low}) {
            *ramp = vxor(r.acc, *ramp, *ramp);
        }
        r.first_high = lsv(r.first_high, dmem, first_start_volume, 14);
        r.second_high = with_element(r.second_high, 7, static_cast<uint16_t>(w0));
        start(r, first);
        start(r, second);
        r.input = lqv(r.input, dmem, work_buffers);
        add_first(r, first, 0, dmem);
        add_second(r, second, 0, dmem);
        store_outputs(r, 0, dmem);
        offset = 16;
    }
    step(r, first);
    for (; offset + 16 < 16 * blocks; offset += 16) {
        mix_block(r, first, second, offset, dmem, false);
    }
    mix_block(r, first, second, offset, dmem, true);

    sqv(r.second_high, dmem, command_state + 32);
    sqv(r.second_low, dmem, command_state + 48);
    sqv(r.block, dmem, volume_block);
    dma_dmem_to_rdram(rdram, command_state, state_address, state_bytes - 1);
}

// The ramps of a continuing command from the state in data memory, and the rest of the command.
RSP_INLINE void resume(uint8_t* rdram, EnvelopeRegisters& r, uint32_t w0, uint32_t state_address, uint8_t* dmem) {
    r.first_high = lqv(r.first_high, dmem, command_state);
    r.first_low = lqv(r.first_low, dmem, command_state + 16);
    r.second_high = lqv(r.second_high, dmem, command_state + 32);
    r.second_low = lqv(r.second_low, dmem, command_state + 48);
    mix_envelopes(rdram, r, w0, state_address, dmem);
}

}  // namespace

void envelope_mixer(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t w1, uint32_t& state_address) {
    uint8_t* dmem = recomp::rsp_dmem();
    EnvelopeRegisters r(v);
    state_address = w1 & 0xFFFFFF;
    r.c40 = lqv(r.c40, dmem, constants_c40);
    r.c50 = lqv(r.c50, dmem, constants_c50);
    r.ca0 = lqv(r.ca0, dmem, constants_ca0);
    r.zero = vxor(r.acc, r.zero, r.zero);
    if (w0 & initialising) {
        mix_envelopes(rdram, r, w0, state_address, dmem);
    } else {
        dma_rdram_to_dmem(rdram, command_state, state_address, state_bytes - 1);
        resume(rdram, r, w0, state_address, dmem);
    }
    r.keep(v);
}

void envelope_mixer_resume(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t state_address) {
    EnvelopeRegisters r(v);
    resume(rdram, r, w0, state_address, recomp::rsp_dmem());
    r.keep(v);
}

}  // namespace generated::audio_microcode
