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

#include "audio_microcode/resample_input.h"
#include "audio_microcode/rsp_data_memory.h"
#include "audio_microcode/rsp_vector_ops.h"
#include "audio_microcode/signal_commands.h"
#include "recomp/rsp.h"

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

constexpr int each(int element) {
    return 8 + element;
}
constexpr int history_address = each(2), table_base = each(3), pitch_element = each(4), index_scale = each(5);
constexpr int quarters = 4;  // selector: elements 0 and 4 each across their four lanes
constexpr int pairs = 3;     // k | 1: adds the odd neighbour
constexpr int halves = 6;    // (k & 4) + 2: adds the pair two lanes up

// The vector registers the command uses, by the processor's numbers: constants (V31 C40, V30
// C50, V29..V26 C60..C90, V25 the position step), scalars in V21 (element 2 the history
// address, 3 the table base, 4 the pitch, 5 the index scale), the positions (V23 integer parts,
// V24 fractions), the addresses (V22 inputs, V20 filter rows), the gathered samples and taps
// (V19/V18, V17/V16, V15/V14, V13/V12 for lanes 0/4, 1/5, 2/6, 3/7), their sums (V11..V8) and
// the output (V7).
struct ResampleRegisters {
    static constexpr int c40_number = 31, c50_number = 30, c60_number = 29, step_number = 25;
    static constexpr int scalars_number = 21, positions_number = 23, fractions_number = 24;
    static constexpr int inputs_number = 22, filter_rows_number = 20, samples_0_number = 19, sums_0_number = 11;
    static constexpr int output_number = 7;

    explicit ResampleRegisters(const RspVectorState& v)
        : c40(v.registers[c40_number]),
          c50(v.registers[c50_number]),
          step(v.registers[step_number]),
          scalars(v.registers[scalars_number]),
          positions(v.registers[positions_number]),
          fractions(v.registers[fractions_number]),
          inputs(v.registers[inputs_number]),
          filter_rows(v.registers[filter_rows_number]),
          output(v.registers[output_number]),
          acc(accumulator_of(v)),
          flags(flags_of(v)) {
        for (int k = 0; k < 4; ++k) {
            weights[k] = v.registers[c60_number - k];
            samples[k] = v.registers[samples_0_number - 2 * k];
            taps[k] = v.registers[samples_0_number - 1 - 2 * k];
            sums[k] = v.registers[sums_0_number - k];
        }
    }

    void keep(RspVectorState& v) const {
        v.registers[c40_number] = c40;
        v.registers[c50_number] = c50;
        v.registers[step_number] = step;
        v.registers[scalars_number] = scalars;
        v.registers[positions_number] = positions;
        v.registers[fractions_number] = fractions;
        v.registers[inputs_number] = inputs;
        v.registers[filter_rows_number] = filter_rows;
        v.registers[output_number] = output;
        for (int k = 0; k < 4; ++k) {
            v.registers[c60_number - k] = weights[k];
            v.registers[samples_0_number - 2 * k] = samples[k];
            v.registers[samples_0_number - 1 - 2 * k] = taps[k];
            v.registers[sums_0_number - k] = sums[k];
        }
        keep_accumulator(v, acc);
        keep_flags(v, flags);
    }

    RspVector c40, c50;
    RspVector weights[4];  // C60..C90
    RspVector step, scalars, positions, fractions, inputs, filter_rows;
    RspVector samples[4], taps[4], sums[4];
    RspVector output;
    Accumulator acc;
    VectorFlags flags;
};

// The eight input addresses and the eight filter addresses as the registers hold them.
struct LaneAddresses {
    RspVector input;
    RspVector taps;
};

// What the command's constants allow to be computed without the accumulator, which the
// microcode data's usual values do. With C40 all ones, C50[2] = 2 and C50[4] = 8 a lane's input
// address is history + 2 x position and its filter row table + 8 x (fraction >> 10), none of the
// sums leaving 16 bits (the accumulator they leave is overwritten before it is read); with C40
// all ones and C50[0] = 0 the next positions need no accumulator either (next_positions). With
// every lane of C60..C90 0 or 1 and at most one 1 per lane, the combining step leaves in each
// lane the one lane sum its weight selects (or 0), sign-extended on the accumulator.
struct Shortcuts {
    bool addresses;
    bool positions;
    bool combining;
};

RSP_INLINE bool every_lane_is(RspVector v, uint16_t value) {
    return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<int16_t>(value)))) == 0xFFFF;
}

RSP_INLINE Shortcuts shortcuts_of(const ResampleRegisters& r) {
    __m128i total = zero_vector(), above_one = zero_vector();
    for (RspVector weight : r.weights) {
        total = _mm_add_epi16(total, weight);
        above_one = _mm_or_si128(above_one, _mm_andnot_si128(_mm_set1_epi16(1), weight));
    }
    bool selecting =
        _mm_testz_si128(above_one, above_one) && _mm_movemask_epi8(_mm_cmpgt_epi16(total, _mm_set1_epi16(1))) == 0;
    bool ones = every_lane_is(r.c40, 1);
    return {ones && element_of(r.c50, 2) == 2 && element_of(r.c50, 4) == 8, ones && element_of(r.c50, 0) == 0,
            selecting};
}

// Each lane's input address (C40 x history address + position x C50[2]) and filter row
// (fraction's index x C50[4] + C40 x table base), stored to the scratch and read back as
// scalars (the halfwords read back are the registers' elements).
RSP_INLINE LaneAddresses lane_addresses(ResampleRegisters& r, uint8_t* dmem, Shortcuts shortcuts) {
    if (shortcuts.addresses) {
        r.inputs = _mm_add_epi16(select(r.scalars, history_address), _mm_slli_epi16(r.positions, 1));
        r.filter_rows =
            _mm_add_epi16(_mm_slli_epi16(_mm_srli_epi16(r.fractions, 10), 3), select(r.scalars, table_base));
    } else {
        r.inputs = vmudn(r.acc, r.c40, select(r.scalars, history_address));
        r.inputs = vmadn(r.acc, r.positions, select(r.c50, each(2)));
        r.filter_rows = vmudl(r.acc, r.fractions, select(r.scalars, index_scale));
        r.filter_rows = vmudn(r.acc, r.filter_rows, select(r.c50, each(4)));
        r.filter_rows = vmadn(r.acc, r.c40, select(r.scalars, table_base));
    }
    sqv(r.inputs, dmem, lane_inputs);
    sqv(r.filter_rows, dmem, lane_taps);
    return {r.inputs, r.filter_rows};
}

// The eight halfwords of a register as scalars, element 0 first (element k is host lane 7 - k).
RSP_INLINE std::array<uint32_t, 8> elements(RspVector vector) {
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), vector);
    return {lanes[7], lanes[6], lanes[5], lanes[4], lanes[3], lanes[2], lanes[1], lanes[0]};
}

// The registers each group fills again before it reads them: the gathered samples and taps
// (V19/V18 .. V13/V12), the lane sums (V11..V8) and the output (V7). The group loop keeps them
// in locals and hands the last group's to the task's registers.
struct GroupRegisters {
    RspVector samples[4];
    RspVector taps[4];
    RspVector sums[4];
    RspVector output;

    explicit GroupRegisters(const ResampleRegisters& r) {
        for (int k = 0; k < 4; ++k) {
            samples[k] = r.samples[k];
            taps[k] = r.taps[k];
            sums[k] = r.sums[k];
        }
        output = r.output;
    }

    void keep(ResampleRegisters& r) const {
        for (int k = 0; k < 4; ++k) {
            r.samples[k] = samples[k];
            r.taps[k] = taps[k];
            r.sums[k] = sums[k];
        }
        r.output = output;
    }
};

// Four samples and four taps per lane: lanes k and k + 4 share registers, one in each half.
// With the usual constants the filter rows lie on 8-byte boundaries inside the table.
RSP_INLINE void gather(GroupRegisters& g, const uint8_t* dmem, const InputWindow& window,
                       const LaneAddresses& addresses, bool aligned_taps) {
    if (!window.gather(addresses.input, g.samples)) {
        std::array<uint32_t, 8> input = elements(addresses.input);
        // Whether every lane's samples lie in words below the end of data memory (as they do
        // but for inputs that run past it).
        const __m128i word_addresses = _mm_and_si128(addresses.input, _mm_set1_epi16(0xFFC));
        const bool inside = _mm_movemask_epi8(_mm_cmpgt_epi16(word_addresses, _mm_set1_epi16(0x1000 - 16))) == 0;
        for (int k = 0; k < 4; ++k) {
            g.samples[k] =
                inside ? ldv_halves_inside(dmem, input[k], input[k + 4]) : ldv_halves(dmem, input[k], input[k + 4]);
        }
    }
    std::array<uint32_t, 8> taps = elements(addresses.taps);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        g.taps[k] =
            aligned_taps ? ldv_aligned_halves(dmem, taps[k], taps[k + 4]) : ldv_halves(dmem, taps[k], taps[k + 4]);
    }
}

// The next group's positions from lane 7 of this one: C40 x (position 7 . fraction 7) + C30 x
// pitch, then C40 x C50[0] added below the integer part. With C40 all ones and C50[0] = 0 that
// is A = position 7 x 65536 + fraction 7 + C30 x pitch, the positions clamp16(A >> 16) and the
// fractions A's low 16 bits where A >> 16 fits in 16 bits (else 0 below, 0xFFFF above), which
// is computed here without the accumulator (the one the chain leaves is set again before it is
// read).
RSP_INLINE void next_positions(ResampleRegisters& r, Shortcuts shortcuts) {
    using namespace vector_detail;
    if (shortcuts.positions) {
        __m128i pitch = select(r.scalars, pitch_element);
        __m128i fraction = select(r.fractions, each(7));
        __m128i low = _mm_add_epi16(fraction, _mm_mullo_epi16(r.step, pitch));
        __m128i upper = mulhi_signed_unsigned(r.step, pitch);
        __m128i carry = carry_bit(fraction, low);
        __m128i position = _mm_cvtepi16_epi32(select(r.positions, each(7)));
        __m128i first = _mm_add_epi32(position, _mm_add_epi32(widen_low(upper), _mm_cvtepu16_epi32(carry)));
        __m128i last =
            _mm_add_epi32(position, _mm_add_epi32(widen_high(upper), _mm_cvtepu16_epi32(_mm_srli_si128(carry, 8))));
        r.positions = _mm_packs_epi32(first, last);
        __m128i truncated = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(first, 16), 16),
                                            _mm_srai_epi32(_mm_slli_epi32(last, 16), 16));
        __m128i fits = _mm_cmpeq_epi16(r.positions, truncated);
        r.fractions = _mm_blendv_epi8(_mm_xor_si128(sign_of(r.positions), _mm_set1_epi16(-1)), low, fits);
        return;
    }
    r.fractions = vmudm(r.acc, r.c40, select(r.fractions, each(7)));
    r.fractions = vmadh(r.acc, r.c40, select(r.positions, each(7)));
    r.positions = vmadm(r.acc, r.step, select(r.scalars, pitch_element));
    r.fractions = vmadn(r.acc, r.c40, select(r.c50, each(0)));
}

// Lane sums of the products (V11 lane 0 for lane 0's output, lane 4 for lane 4's, V10 for
// lanes 1 and 5, ...), each product and addition rounded and clamped as the processor does.
// The accumulator these leave is set again by the combining step before anything reads it, so
// they work on a scratch one; the carry (VCO) is clear here (the VSUBs before the groups and
// every VADD clear it, and nothing between sets it), so the VADDs add no carry.
RSP_INLINE void filter(GroupRegisters& g) {
    Accumulator scratch{};
    VectorFlags flags{};
    for (int k = 0; k < 4; ++k) {
        g.sums[k] = vmulf(scratch, g.samples[k], g.taps[k]);
    }
    for (int k = 0; k < 4; ++k) {
        g.sums[k] = vadd(scratch, flags, g.sums[k], select(g.sums[k], pairs));
    }
    for (int k = 0; k < 4; ++k) {
        g.sums[k] = vadd(scratch, flags, g.sums[k], select(g.sums[k], halves));
    }
}

// C60..C90 place the four lane sums of each half into the output lanes.
RSP_INLINE void combine(GroupRegisters& g, const RspVector (&weights)[4], Accumulator& acc, bool selecting) {
    if (selecting) {
        RspVector output = zero_vector();
        for (int k = 0; k < 4; ++k) {
            __m128i selected = _mm_cmpeq_epi16(weights[k], _mm_set1_epi16(1));
            output = _mm_or_si128(output, _mm_and_si128(select(g.sums[k], quarters), selected));
        }
        g.output = output;
        acc.low = output;
        acc.middle = vector_detail::sign_of(output);
        acc.high = acc.middle;
        return;
    }
    g.output = vmudn(acc, weights[0], select(g.sums[0], quarters));
    for (int k = 1; k < 4; ++k) {
        g.output = vmadn(acc, weights[k], select(g.sums[k], quarters));
    }
}

// The 23 groups of 8 outputs from the first group's addresses; returns the addresses of the
// group after the last. With the usual constants every shortcut is known to hold, so the loop
// is compiled without their tests.
template <bool usual>
LaneAddresses filter_groups(ResampleRegisters& r, uint8_t* dmem, const InputWindow& window, uint32_t out,
                            LaneAddresses addresses, Shortcuts shortcuts) {
    if constexpr (usual) {
        shortcuts = {true, true, true};
    }
    GroupRegisters g(r);
    for (uint32_t group = 0; group < groups; ++group) {
        gather(g, dmem, window, addresses, shortcuts.addresses);
        next_positions(r, shortcuts);
        addresses = lane_addresses(r, dmem, shortcuts);
        filter(g);
        combine(g, r.weights, r.acc, shortcuts.combining);
        sqv_aligned(g.output, dmem, out + 16 * group);
    }
    g.keep(r);
    r.flags.carry = zero_vector();  // the VADDs' (VCO was clear before them, and they clear it)
    r.flags.carry_not_equal = zero_vector();
    return addresses;
}

}  // namespace

void resample(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t w1) {
    uint8_t* dmem = recomp::rsp_dmem();
    ResampleRegisters r(v);
    r.positions = vxor(r.acc, r.positions, r.positions);
    uint32_t state = w0 & 0xFFFFFF;
    uint32_t history = history_before_input + ((w1 >> 2) & 0xFFF);
    uint32_t out = (w1 & 3) != 0 ? second_output : work_buffers;
    uint16_t pitch = static_cast<uint16_t>(w1 >> 14);

    // The four samples before the input (V19) and the fraction (V24[7]): the state's, or zero.
    if ((w1 & 0xC0000000) == 0) {
        dma_rdram_to_dmem(rdram, command_state, state, state_bytes - 1);
        r.c40 = lqv(r.c40, dmem, constants_c40);
        r.step = lqv(r.step, dmem, constants_c30);
        r.samples[0] = ldv(r.samples[0], dmem, command_state, 0);
        r.fractions = lsv(r.fractions, dmem, state_fraction, 14);
    } else {
        r.c40 = lqv(r.c40, dmem, constants_c40);
        r.step = lqv(r.step, dmem, constants_c30);
        r.samples[0] = vxor(r.acc, r.samples[0], r.samples[0]);
        r.fractions = vxor(r.acc, r.fractions, r.fractions);
    }

    r.scalars = with_element(r.scalars, 2, static_cast<uint16_t>(history));
    r.scalars = with_element(r.scalars, 3, static_cast<uint16_t>(filter_table));
    r.scalars = with_element(r.scalars, 4, pitch);
    r.scalars = with_element(r.scalars, 5, fraction_rows);
    // The first group steps from the state's position by (C30 - 2 x C40) x pitch.
    r.step = vsub(r.acc, r.flags, r.step, r.c40);
    r.step = vsub(r.acc, r.flags, r.step, r.c40);
    r.c50 = lqv(r.c50, dmem, constants_c50);
    for (uint32_t k = 0; k < 4; ++k) {
        r.weights[k] = lqv(r.weights[k], dmem, constants_c50 + 16 * (k + 1));
    }

    r.fractions = vmudm(r.acc, r.c40, select(r.fractions, each(7)));
    r.positions = vmadm(r.acc, r.step, select(r.scalars, pitch_element));
    r.fractions = vmadn(r.acc, r.c40, select(r.c50, each(0)));

    sdv(r.samples[0], dmem, history, 0);
    r.step = lqv(r.step, dmem, constants_c30);
    const Shortcuts shortcuts = shortcuts_of(r);
    LaneAddresses addresses = lane_addresses(r, dmem, shortcuts);

    const InputWindow window(dmem, history, pitch, {{out, 2 * frame_samples}, {lane_inputs, 32}});
    addresses = shortcuts.addresses && shortcuts.positions && shortcuts.combining
                    ? filter_groups<true>(r, dmem, window, out, addresses, shortcuts)
                    : filter_groups<false>(r, dmem, window, out, addresses, shortcuts);

    // The state: the four samples at the next group's lane-0 position and its fraction; bytes
    // 10..15 keep what data memory holds there.
    r.samples[0] = ldv(r.samples[0], dmem, element_of(addresses.input, 0), 0);
    ssv(r.fractions, dmem, state_fraction, 0);
    sdv(r.samples[0], dmem, command_state, 0);
    dma_dmem_to_rdram(rdram, command_state, state, state_bytes - 1);
    r.keep(v);
}

}  // namespace generated::audio_microcode
