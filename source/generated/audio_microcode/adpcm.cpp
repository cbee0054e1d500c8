// AUDIO_ADPCM on the vector unit. A frame is 9 bytes: a header (scale in the high nibble,
// predictor in the low one) and 8 data bytes holding 16 four-bit codes. The microcode data's
// masks and multipliers move each code into a 16-bit residual, the scale shifts it right, and
// every output sample is the codebook's prediction from the two samples before the frame plus
// the earlier residuals of its half frame, summed on the accumulator, scaled by C50[1].
//
// The processor overlaps one frame's arithmetic with reading the next frame's header, codes and
// coefficient rows; here the next frame is prepared after the current one is computed and
// before it is stored, which gives the same registers and memory (one header and 8 data bytes
// past the last decoded frame are read, as on the console).
#include "audio_microcode/rsp_data_memory.h"
#include "audio_microcode/rsp_vector_ops.h"
#include "audio_microcode/signal_commands.h"
#include "recomp/rsp.h"

namespace generated::audio_microcode {
namespace {

constexpr uint32_t nibble_masks = 0x020;        // m0..m3
constexpr uint32_t nibble_multipliers = 0x028;  // k0..k3
constexpr uint32_t codebook_row_bytes = 16;
constexpr uint32_t predictor_bytes = 32;
constexpr uint32_t frame_bytes = 9;
constexpr uint32_t history_bytes = 32;       // the 16 samples before the first frame
constexpr uint32_t frame_output_bytes = 32;  // 16 samples per frame

constexpr uint32_t initialise = 0x1;
constexpr uint32_t from_loop_history = 0x2;

// Element selectors: element e of vt in every lane.
constexpr int each(int element) {
    return 8 + element;
}
constexpr int output_scale = each(1);
constexpr int residual_weight = each(3);

// The vector registers the command uses, by the processor's numbers: the codes and residuals of
// one frame's halves (V30, V29), the coefficient rows (V21 first row, V20 second row, V19..V13
// the second row shifted down by 1..7 elements), the masks (V25 in elements 0..3, V24 in 4..7)
// and multipliers (V23), the shift multiplier (V22[0]), the data halfwords (V12), the masked
// codes (V10, V9, V8, V7), the accumulator slices (V26 middle, V28 / V27 results) and C50 (V31).
struct AdpcmRegisters {
    static constexpr int first_half_number = 30, second_half_number = 29;
    static constexpr int first_row_number = 21, second_row_number = 20, shifted_row_1_number = 19;
    static constexpr int masks_low_number = 25, masks_high_number = 24, multipliers_number = 23;
    static constexpr int shift_multiplier_number = 22, data_halfwords_number = 12, codes_0_number = 10;
    static constexpr int sum_number = 11, middle_number = 26, first_out_number = 28, second_out_number = 27;
    static constexpr int scales_number = 31;

    explicit AdpcmRegisters(const RspVectorState& v)
        : first_half(v.registers[first_half_number]),
          second_half(v.registers[second_half_number]),
          first_row(v.registers[first_row_number]),
          second_row(v.registers[second_row_number]),
          masks_low(v.registers[masks_low_number]),
          masks_high(v.registers[masks_high_number]),
          multipliers(v.registers[multipliers_number]),
          shift_multiplier(v.registers[shift_multiplier_number]),
          data_halfwords(v.registers[data_halfwords_number]),
          sum(v.registers[sum_number]),
          middle(v.registers[middle_number]),
          first_out(v.registers[first_out_number]),
          second_out(v.registers[second_out_number]),
          scales(v.registers[scales_number]),
          acc(accumulator_of(v)) {
        for (int j = 0; j < 7; ++j) {
            shifted_rows[j] = v.registers[shifted_row_1_number - j];
        }
        for (int c = 0; c < 4; ++c) {
            codes[c] = v.registers[codes_0_number - c];
        }
    }

    void keep(RspVectorState& v) const {
        v.registers[first_half_number] = first_half;
        v.registers[second_half_number] = second_half;
        v.registers[first_row_number] = first_row;
        v.registers[second_row_number] = second_row;
        v.registers[masks_low_number] = masks_low;
        v.registers[masks_high_number] = masks_high;
        v.registers[multipliers_number] = multipliers;
        v.registers[shift_multiplier_number] = shift_multiplier;
        v.registers[data_halfwords_number] = data_halfwords;
        v.registers[sum_number] = sum;
        v.registers[middle_number] = middle;
        v.registers[first_out_number] = first_out;
        v.registers[second_out_number] = second_out;
        v.registers[scales_number] = scales;
        for (int j = 0; j < 7; ++j) {
            v.registers[shifted_row_1_number - j] = shifted_rows[j];
        }
        for (int c = 0; c < 4; ++c) {
            v.registers[codes_0_number - c] = codes[c];
        }
        keep_accumulator(v, acc);
    }

    RspVector first_half, second_half;
    RspVector first_row, second_row;
    RspVector shifted_rows[7];  // V19 .. V13
    RspVector masks_low, masks_high, multipliers, shift_multiplier;
    RspVector data_halfwords;
    RspVector codes[4];  // V10, V9, V8, V7
    RspVector sum, middle, first_out, second_out;
    RspVector scales;
    Accumulator acc;
};

// The next frame's codes, shift and coefficient rows; returns its shift (12 - scale).
RSP_INLINE int prepare_frame(AdpcmRegisters& r, const uint8_t* dmem, uint32_t header_address) {
    uint8_t header = dmem_load_u8(header_address);
    r.data_halfwords = ldv(r.data_halfwords, dmem, header_address + 1, 0);
    // Codes of samples 0..3 from d0, 4..7 from d1, 8..11 from d2, 12..15 from d3.
    r.codes[0] = vand(r.acc, r.masks_low, select(r.data_halfwords, each(0)));
    r.codes[1] = vand(r.acc, r.masks_high, select(r.data_halfwords, each(1)));
    r.codes[2] = vand(r.acc, r.masks_low, select(r.data_halfwords, each(2)));
    r.codes[3] = vand(r.acc, r.masks_high, select(r.data_halfwords, each(3)));

    int shift = 12 - (header >> 4);
    r.shift_multiplier =
        with_element(r.shift_multiplier, 0, static_cast<uint16_t>(0x8000u >> (static_cast<uint32_t>(shift - 1) & 31)));

    uint32_t rows = codebook + predictor_bytes * (header & 0xFu);
    r.first_row = lqv(r.first_row, dmem, rows);
    r.second_row = lqv(r.second_row, dmem, rows + codebook_row_bytes);
    // Row j (V19 = 1 .. V13 = 7) holds the second row's element k - j in element k: the right
    // part of a load from j halfwords below the row's end (an LRV). The rows lie on 16-byte
    // boundaries, so the load fills elements j..7 from the row's start, and elements 0..j-1 keep
    // the zeros the command started the registers with: the second row moved down j elements.
    r.shifted_rows[0] = _mm_srli_si128(r.second_row, 2);
    r.shifted_rows[1] = _mm_srli_si128(r.second_row, 4);
    r.shifted_rows[2] = _mm_srli_si128(r.second_row, 6);
    r.shifted_rows[3] = _mm_srli_si128(r.second_row, 8);
    r.shifted_rows[4] = _mm_srli_si128(r.second_row, 10);
    r.shifted_rows[5] = _mm_srli_si128(r.second_row, 12);
    r.shifted_rows[6] = _mm_srli_si128(r.second_row, 14);
    return shift;
}

// Elements e and f of a register in every pair of lanes (e in the lower lane of each 32 bits).
RSP_INLINE __m128i element_pairs(RspVector v, int e, int f) {
    auto a = static_cast<char>(2 * (7 - e)), b = static_cast<char>(2 * (7 - f));
    return _mm_shuffle_epi8(
        v, _mm_setr_epi8(a, static_cast<char>(a + 1), b, static_cast<char>(b + 1), a, static_cast<char>(a + 1), b,
                         static_cast<char>(b + 1), a, static_cast<char>(a + 1), b, static_cast<char>(b + 1), a,
                         static_cast<char>(a + 1), b, static_cast<char>(b + 1)));
}

// Per lane, sums of products over 32 bits, wrapping as the accumulator's upper 32 bits do; the
// first four lanes (in host order) in one vector, the last four in the other.
struct LaneSums {
    __m128i first = _mm_setzero_si128();
    __m128i last = _mm_setzero_si128();

    // Adds a x x + b x y per lane, (x, y) in every 32 bits of `pairs`.
    RSP_INLINE void add_products(RspVector a, RspVector b, __m128i pairs) {
        first = _mm_add_epi32(first, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs));
        last = _mm_add_epi32(last, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs));
    }
};

// One half frame: clamp16((S * c1) >> 16) per sample, S the 32-bit sum of the prediction from
// the two samples before it (elements 6, 7 of `previous`), the earlier residuals of the half
// weighted by the shifted second rows, and its own residual times c3. The processor sums S on
// the accumulator with a VMUDH and nine VMADHs, leaving S x 65536 there (V11, which takes their
// results, is written again below); here the products are summed two at a time in 32 bits, which
// gives the same.
RSP_INLINE RspVector decode_half(AdpcmRegisters& r, RspVector residuals, RspVector previous) {
    Accumulator& acc = r.acc;
    LaneSums sums;
    sums.add_products(r.first_row, r.second_row, element_pairs(previous, 6, 7));
    for (int j = 0; j < 6; j += 2) {
        sums.add_products(r.shifted_rows[j], r.shifted_rows[j + 1], element_pairs(residuals, j, j + 1));
    }
    sums.add_products(r.shifted_rows[6], residuals,
                      _mm_blend_epi16(element_pairs(residuals, 6, 6), select(r.scales, residual_weight), 0xAA));
    const __m128i low_halves = _mm_set1_epi32(0xFFFF);
    acc.low = zero_vector();
    acc.middle = _mm_packus_epi32(_mm_and_si128(sums.first, low_halves), _mm_and_si128(sums.last, low_halves));
    acc.high = _mm_packs_epi32(_mm_srai_epi32(sums.first, 16), _mm_srai_epi32(sums.last, 16));
    // The sum's low 32 bits are the middle and high slices; scaling them by c1 gives the sample.
    r.middle = acc.middle;
    RspVector out = acc.high;
    r.sum = vmudn(acc, r.middle, select(r.scales, output_scale));
    return vmadh(acc, out, select(r.scales, output_scale));
}

// The residuals of both halves of the prepared frame into V30 and V29.
RSP_INLINE void form_residuals(AdpcmRegisters& r, int shift) {
    // Each lane picks its sample's code with a mask and moves it with a multiplier: a VMUDN and a
    // VMADN. The masks fill elements 0..3 of V25 and 4..7 of V24 only, so each lane has one
    // product, whose upper bits always fit: the result is its low 16 bits. (The accumulator is
    // set again before it is read.)
    r.first_half = _mm_mullo_epi16(_mm_or_si128(r.codes[0], r.codes[1]), r.multipliers);
    r.second_half = _mm_mullo_epi16(_mm_or_si128(r.codes[2], r.codes[3]), r.multipliers);
    // Scales 12..15 leave the codes as they are; smaller ones shift right arithmetically.
    if (shift > 0) {
        r.first_half = vmudm(r.acc, r.first_half, select(r.shift_multiplier, each(0)));
        r.second_half = vmudm(r.acc, r.second_half, select(r.shift_multiplier, each(0)));
    }
}

}  // namespace

void decode_adpcm(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t w1) {
    uint8_t* dmem = recomp::rsp_dmem();
    AdpcmRegisters r(v);
    r.scales = lqv(r.scales, dmem, constants_c50);
    for (RspVector& row : r.shifted_rows) {
        row = vxor(r.acc, row, row);
    }
    r.masks_high = vxor(r.acc, r.masks_high, r.masks_high);
    r.masks_low = vxor(r.acc, r.masks_low, r.masks_low);

    uint32_t flags = w1 >> 28;
    uint32_t header = work_buffer((w1 >> 12) & 0xF);
    uint32_t base = work_buffer(w1 & 0xFFF);
    int32_t count = static_cast<int32_t>((w1 >> 16) & 0xFFF);
    uint32_t state = w0 & 0xFFFFFF;

    // The history: zeros, or 32 bytes from the loop history or the state; V27 holds its last
    // 8 samples.
    if (flags & initialise) {
        r.second_out = vxor(r.acc, r.second_out, r.second_out);
        sqv(r.second_out, dmem, base);
        sqv(r.second_out, dmem, base + 16);
    } else {
        uint32_t source = (flags & from_loop_history) ? dmem_load_u32(loop_history_pointer) : state;
        dma_rdram_to_dmem(rdram, base, source, history_bytes - 1);
        r.second_out = lqv(r.second_out, dmem, base + 16);
    }

    r.masks_low = ldv(r.masks_low, dmem, nibble_masks, 0);
    r.masks_high = ldv(r.masks_high, dmem, nibble_masks, 8);
    r.multipliers = ldv(r.multipliers, dmem, nibble_multipliers, 0);
    r.multipliers = ldv(r.multipliers, dmem, nibble_multipliers, 8);

    uint32_t last_frame = base;
    if (count != 0) {
        int shift = prepare_frame(r, dmem, header);
        uint32_t output = base + history_bytes;
        do {
            form_residuals(r, shift);
            r.first_out = decode_half(r, r.first_half, r.second_out);
            r.second_out = decode_half(r, r.second_half, r.first_out);
            header += frame_bytes;
            shift = prepare_frame(r, dmem, header);
            sqv(r.first_out, dmem, output);
            sqv(r.second_out, dmem, output + 16);
            output += frame_output_bytes;
            count -= static_cast<int32_t>(frame_output_bytes);
        } while (count > 0);
        last_frame = output - frame_output_bytes;
    }
    dma_dmem_to_rdram(rdram, last_frame, state, history_bytes - 1);
    r.keep(v);
}

}  // namespace generated::audio_microcode
