// AUDIO_RESAMPLE on the vector unit: 184 output samples, eight at a time, each the rounded sum of
// four input samples times four taps of the filter table. Lane k of a group sits at a 16.16
// input position kept as an integer part (V23) and a fraction (V24); the first group starts from
// the state's fraction, each next one from lane 7 of the group before, stepped by C30 x pitch.
// The integer part gives the lane's input address, the fraction's top 6 bits its row of taps.
//
// The processor computes the next group's positions and addresses while it filters the current
// one; here they are computed right after the current group's samples and taps are gathered,
// which gives the same registers and memory.
#include <array>

#include "audio_microcode/rsp_data_memory.h"
#include "audio_microcode/signal_commands.h"

namespace generated::audio_microcode {
namespace {

constexpr uint32_t filter_table = 0x0B0;
constexpr uint32_t history_before_input = 0x4E8;  // the input offset is added: 8 bytes before it
constexpr uint32_t second_output = 0x660;
constexpr uint32_t lane_inputs = 0xFB0;  // scratch: the eight input addresses as halfwords
constexpr uint32_t lane_taps = 0xFC0;    // the eight filter addresses
constexpr uint32_t state_fraction = command_state + 8;
constexpr uint32_t state_bytes = 16;
constexpr uint16_t fraction_rows = 0x40;  // the fraction's table index: fraction x 0x40 >> 16
constexpr uint32_t groups = frame_samples / 8;

// Vector registers: constants (V31 C40, V30 C50, V29..V26 C60..C90, V25 the position step),
// scalars in V21 (element 2 the history address, 3 the table base, 4 the pitch, 5 the index
// scale), the positions (V23 integer parts, V24 fractions), the addresses (V22 inputs, V20
// filter rows), the gathered samples and taps (V19/V18, V17/V16, V15/V14, V13/V12 for lanes
// 0/4, 1/5, 2/6, 3/7), their sums (V11..V8) and the output (V7).
constexpr int c40 = 31, c50 = 30, c60 = 29, c70 = 28, c80 = 27, c90 = 26, step = 25;
constexpr int scalars = 21, positions = 23, fractions = 24, inputs = 22, filter_rows = 20;
constexpr int samples_0 = 19, output = 7;

constexpr int each(int element) {
    return 8 + element;
}
constexpr int history_address = each(2), table_base = each(3), pitch_element = each(4), index_scale = each(5);
constexpr int quarters = 4;  // selector: elements 0 and 4 each across their four lanes
constexpr int pairs = 3;     // k | 1: adds the odd neighbour
constexpr int halves = 6;    // (k & 4) + 2: adds the pair two lanes up

struct LaneAddresses {
    std::array<uint16_t, 8> input;
    std::array<uint16_t, 8> taps;
};

// Each lane's input address (C40 x history address + position x C50[2]) and filter row
// (fraction's index x C50[4] + C40 x table base), stored and read back as scalars.
LaneAddresses lane_addresses(RspVectorState& v) {
    vmudn(v, inputs, c40, scalars, history_address);
    vmadn(v, inputs, positions, c50, each(2));
    vmudl(v, filter_rows, fractions, scalars, index_scale);
    vmudn(v, filter_rows, filter_rows, c50, each(4));
    vmadn(v, filter_rows, c40, scalars, table_base);
    sqv(v, inputs, 0, lane_inputs, 0);
    sqv(v, filter_rows, 0, lane_taps, 0);
    LaneAddresses addresses;
    for (uint32_t k = 0; k < 8; ++k) {
        addresses.input[k] = dmem_load_u16(lane_inputs + 2 * k);
        addresses.taps[k] = dmem_load_u16(lane_taps + 2 * k);
    }
    return addresses;
}

// Four samples and four taps per lane: lanes k and k + 4 share the registers 19 - 2k
// (samples) and 18 - 2k (taps), one in each half.
void gather(RspVectorState& v, const LaneAddresses& addresses) {
    for (int k = 0; k < 4; ++k) {
        ldv(v, samples_0 - 2 * k, 0, addresses.input[k], 0);
        ldv(v, samples_0 - 2 * k, 8, addresses.input[k + 4], 0);
        ldv(v, samples_0 - 1 - 2 * k, 0, addresses.taps[k], 0);
        ldv(v, samples_0 - 1 - 2 * k, 8, addresses.taps[k + 4], 0);
    }
}

// The next group's positions from lane 7 of this one: C40 x (position 7 . fraction 7) + C30 x
// pitch, then C40 x C50[0] added below the integer part.
void next_positions(RspVectorState& v) {
    vmudm(v, fractions, c40, fractions, each(7));
    vmadh(v, fractions, c40, positions, each(7));
    vmadm(v, positions, step, scalars, pitch_element);
    vmadn(v, fractions, c40, c50, each(0));
}

// Lane sums of the products (V11 lane 0 for lane 0's output, lane 4 for lane 4's, V10 for
// lanes 1 and 5, ...), each product and addition rounded and clamped as the processor does.
void filter(RspVectorState& v) {
    for (int k = 0; k < 4; ++k) {
        vmulf(v, 11 - k, samples_0 - 2 * k, samples_0 - 1 - 2 * k, 0);
    }
    for (int k = 0; k < 4; ++k) {
        vadd(v, 11 - k, 11 - k, 11 - k, pairs);
    }
    for (int k = 0; k < 4; ++k) {
        vadd(v, 11 - k, 11 - k, 11 - k, halves);
    }
}

// C60..C90 place the four lane sums of each half into the output lanes.
void combine(RspVectorState& v) {
    vmudn(v, output, c60, 11, quarters);
    vmadn(v, output, c70, 10, quarters);
    vmadn(v, output, c80, 9, quarters);
    vmadn(v, output, c90, 8, quarters);
}

}  // namespace

void resample(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t w1) {
    vxor(v, positions, positions, positions, 0);
    uint32_t state = w0 & 0xFFFFFF;
    uint32_t history = history_before_input + ((w1 >> 2) & 0xFFF);
    uint32_t out = (w1 & 3) != 0 ? second_output : work_buffers;
    uint16_t pitch = static_cast<uint16_t>(w1 >> 14);

    // The four samples before the input (V19) and the fraction (V24[7]): the state's, or zero.
    if ((w1 & 0xC0000000) == 0) {
        dma_rdram_to_dmem(rdram, command_state, state, state_bytes - 1);
        lqv(v, c40, 0, constants_c40, 0);
        lqv(v, step, 0, constants_c30, 0);
        ldv(v, samples_0, 0, command_state, 0);
        lsv(v, fractions, 14, state_fraction, 0);
    } else {
        lqv(v, c40, 0, constants_c40, 0);
        lqv(v, step, 0, constants_c30, 0);
        vxor(v, samples_0, samples_0, samples_0, 0);
        vxor(v, fractions, fractions, fractions, 0);
    }

    set_vector_element(v.registers[scalars], 2, static_cast<uint16_t>(history));
    set_vector_element(v.registers[scalars], 3, static_cast<uint16_t>(filter_table));
    set_vector_element(v.registers[scalars], 4, pitch);
    set_vector_element(v.registers[scalars], 5, fraction_rows);
    // The first group steps from the state's position by (C30 - 2 x C40) x pitch.
    vsub(v, step, step, c40, 0);
    vsub(v, step, step, c40, 0);
    for (int r = c50; r >= c90; --r) {
        lqv(v, r, 0, constants_c50 + 16 * static_cast<uint32_t>(c50 - r), 0);
    }

    vmudm(v, fractions, c40, fractions, each(7));
    vmadm(v, positions, step, scalars, pitch_element);
    vmadn(v, fractions, c40, c50, each(0));

    sdv(v, samples_0, 0, history, 0);
    lqv(v, step, 0, constants_c30, 0);
    LaneAddresses addresses = lane_addresses(v);

    for (uint32_t group = 0; group < groups; ++group) {
        gather(v, addresses);
        next_positions(v);
        addresses = lane_addresses(v);
        filter(v);
        combine(v);
        sqv(v, output, 0, out + 16 * group, 0);
    }

    // The state: the four samples at the next group's lane-0 position and its fraction; bytes
    // 10..15 keep what data memory holds there.
    ldv(v, samples_0, 0, addresses.input[0], 0);
    ssv(v, fractions, 0, state_fraction, 0);
    sdv(v, samples_0, 0, command_state, 0);
    dma_dmem_to_rdram(rdram, command_state, state, state_bytes - 1);
}

}  // namespace generated::audio_microcode
