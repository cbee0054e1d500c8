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

// A frame as the loop reads it, before the samples of the frame ahead of it are stored: its
// header, its data halfwords (V12: the LDV keeps elements 4..7 of the register) and its
// predictor's coefficient rows (V21, V20; on 16-byte boundaries below the end of data memory).
struct FrameInput {
    uint8_t header;
    RspVector data_halfwords;
    RspVector first_row;
    RspVector second_row;

    int shift() const {
        return 12 - (header >> 4);
    }
};

RSP_INLINE FrameInput read_frame(uint8_t* dmem, uint32_t header_address, RspVector data_halfwords) {
    uint8_t header = dmem_byte(dmem, header_address);
    uint32_t rows = codebook + predictor_bytes * (header & 0xFu);
    return {header, ldv(data_halfwords, dmem, header_address + 1, 0), lqv_aligned(dmem, rows),
            lqv_aligned(dmem, rows + codebook_row_bytes)};
}

// The shift multiplier of V22[0]: multiplying by it (VMUDM) shifts right by `shift`.
RSP_INLINE uint16_t shift_multiplier(int shift) {
    return static_cast<uint16_t>(0x8000u >> (static_cast<uint32_t>(shift - 1) & 31));
}

// Codes of samples 0..3 from d0, 4..7 from d1, 8..11 from d2, 12..15 from d3 (V10, V9, V8, V7).
RSP_INLINE void frame_codes(Accumulator& acc, const AdpcmRegisters& r, RspVector data_halfwords,
                            RspVector (&codes)[4]) {
    codes[0] = vand(acc, r.masks_low, select(data_halfwords, each(0)));
    codes[1] = vand(acc, r.masks_high, select(data_halfwords, each(1)));
    codes[2] = vand(acc, r.masks_low, select(data_halfwords, each(2)));
    codes[3] = vand(acc, r.masks_high, select(data_halfwords, each(3)));
}

// Row j (V19 = 1 .. V13 = 7) holds the second row's element k - j in element k: the right part
// of a load from j halfwords below the row's end (an LRV). The rows lie on 16-byte boundaries,
// so the load fills elements j..7 from the row's start, and elements 0..j-1 keep the zeros the
// command started the registers with: the second row moved down j elements.
RSP_INLINE void shift_rows(RspVector second_row, RspVector (&shifted_rows)[7]) {
    shifted_rows[0] = _mm_srli_si128(second_row, 2);
    shifted_rows[1] = _mm_srli_si128(second_row, 4);
    shifted_rows[2] = _mm_srli_si128(second_row, 6);
    shifted_rows[3] = _mm_srli_si128(second_row, 8);
    shifted_rows[4] = _mm_srli_si128(second_row, 10);
    shifted_rows[5] = _mm_srli_si128(second_row, 12);
    shifted_rows[6] = _mm_srli_si128(second_row, 14);
}

// What preparing the frame leaves in the registers: its data halfwords, codes, shift multiplier
// and coefficient rows (the codes' VANDs write the accumulator's low slice).
RSP_INLINE void keep_frame(AdpcmRegisters& r, const FrameInput& frame) {
    r.data_halfwords = frame.data_halfwords;
    frame_codes(r.acc, r, frame.data_halfwords, r.codes);
    r.shift_multiplier = with_element(r.shift_multiplier, 0, shift_multiplier(frame.shift()));
    r.first_row = frame.first_row;
    r.second_row = frame.second_row;
    shift_rows(frame.second_row, r.shifted_rows);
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

// The coefficient rows of one frame's predictor.
struct Predictor {
    RspVector first_row;
    RspVector second_row;
    RspVector shifted_rows[7];

    explicit Predictor(const FrameInput& frame) : first_row(frame.first_row), second_row(frame.second_row) {
        shift_rows(second_row, shifted_rows);
    }
};

// One half frame's sums S per sample: the prediction from the two samples before it (elements
// 6, 7 of `previous`), the earlier residuals of the half weighted by the shifted second rows, and
// its own residual times c3. The processor sums S on the accumulator with a VMUDH and nine
// VMADHs, leaving S x 65536 there; here the products are summed two at a time in 32 bits, which
// gives the same.
RSP_INLINE LaneSums half_sums(const Predictor& p, RspVector scales, RspVector residuals, RspVector previous) {
    LaneSums sums;
    sums.add_products(p.first_row, p.second_row, element_pairs(previous, 6, 7));
    for (int j = 0; j < 6; j += 2) {
        sums.add_products(p.shifted_rows[j], p.shifted_rows[j + 1], element_pairs(residuals, j, j + 1));
    }
    sums.add_products(p.shifted_rows[6], residuals,
                      _mm_blend_epi16(element_pairs(residuals, 6, 6), select(scales, residual_weight), 0xAA));
    return sums;
}

// The half's samples, clamp16((S x c1) >> 16): what the processor's VMUDN and VMADH by c1 of
// S's low and high halves give, (S >> 16) x c1 + ((S & 0xFFFF) x c1 >> 16), each product within
// 32 bits.
RSP_INLINE RspVector scaled_samples(const LaneSums& sums, RspVector scales) {
    const __m128i c1 = _mm_cvtepi16_epi32(select(scales, output_scale));
    const __m128i low_halves = _mm_set1_epi32(0xFFFF);
    auto scale = [&](__m128i s) {
        __m128i high = _mm_mullo_epi32(_mm_srai_epi32(s, 16), c1);
        return _mm_add_epi32(high, _mm_srai_epi32(_mm_mullo_epi32(_mm_and_si128(s, low_halves), c1), 16));
    };
    return _mm_packs_epi32(scale(sums.first), scale(sums.last));
}

// What the half leaves in the registers and the accumulator, by the processor's steps: S's low
// half read from the middle slice (V26), scaled by c1 with a VMUDN (V11) and a VMADH of S's high
// half (the result).
RSP_INLINE RspVector keep_half(AdpcmRegisters& r, const LaneSums& sums) {
    Accumulator& acc = r.acc;
    const __m128i low_halves = _mm_set1_epi32(0xFFFF);
    acc.low = zero_vector();
    acc.middle = _mm_packus_epi32(_mm_and_si128(sums.first, low_halves), _mm_and_si128(sums.last, low_halves));
    acc.high = _mm_packs_epi32(_mm_srai_epi32(sums.first, 16), _mm_srai_epi32(sums.last, 16));
    r.middle = acc.middle;
    RspVector out = acc.high;
    r.sum = vmudn(acc, r.middle, select(r.scales, output_scale));
    return vmadh(acc, out, select(r.scales, output_scale));
}

// The residuals of both halves of a frame (V30, V29). Each lane picks its sample's code with a
// mask and moves it with a multiplier: a VMUDN and a VMADN. The masks fill elements 0..3 of V25
// and 4..7 of V24 only, so each lane has one product, whose upper bits always fit: the result
// is its low 16 bits. Scales 12..15 leave the codes as they are; smaller ones shift right by the
// VMUDM's multiplier. (The accumulator these leave is set again before it is read.)
RSP_INLINE void form_residuals(const AdpcmRegisters& r, const FrameInput& frame, RspVector& first_half,
                               RspVector& second_half) {
    Accumulator scratch{};
    RspVector codes[4];
    frame_codes(scratch, r, frame.data_halfwords, codes);
    first_half = _mm_mullo_epi16(_mm_or_si128(codes[0], codes[1]), r.multipliers);
    second_half = _mm_mullo_epi16(_mm_or_si128(codes[2], codes[3]), r.multipliers);
    if (frame.shift() > 0) {
        RspVector multiplier = _mm_set1_epi16(static_cast<int16_t>(shift_multiplier(frame.shift())));
        first_half = vmudm(scratch, first_half, multiplier);
        second_half = vmudm(scratch, second_half, multiplier);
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
        // The frames are decoded in locals; the registers then take what the last frame and the
        // one read after it leave there.
        FrameInput frame = read_frame(dmem, header, r.data_halfwords);
        RspVector first_half, second_half, first_out, second_out = r.second_out;
        LaneSums second_sums;
        uint32_t output = base + history_bytes;
        do {
            form_residuals(r, frame, first_half, second_half);
            Predictor predictor(frame);
            first_out = scaled_samples(half_sums(predictor, r.scales, first_half, second_out), r.scales);
            second_sums = half_sums(predictor, r.scales, second_half, first_out);
            second_out = scaled_samples(second_sums, r.scales);
            header += frame_bytes;
            frame = read_frame(dmem, header, frame.data_halfwords);
            sqv(first_out, dmem, output);
            sqv(second_out, dmem, output + 16);
            output += frame_output_bytes;
            count -= static_cast<int32_t>(frame_output_bytes);
        } while (count > 0);
        r.first_half = first_half;
        r.second_half = second_half;
        r.first_out = first_out;
        r.second_out = keep_half(r, second_sums);
        keep_frame(r, frame);
        last_frame = output - frame_output_bytes;
    }
    dma_dmem_to_rdram(rdram, last_frame, state, history_bytes - 1);
    r.keep(v);
}

}  // namespace generated::audio_microcode
