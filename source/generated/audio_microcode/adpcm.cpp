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
#include "audio_microcode/signal_commands.h"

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

// Vector registers: the codes and residuals of one frame's halves (V30, V29), the coefficient
// rows (V21 first row, V20 second row, V19..V13 the second row shifted down by 1..7 elements),
// the masks (V25 in elements 0..3, V24 in 4..7) and multipliers (V23), the shift multiplier
// (V22[0]), the data halfwords (V12), the masked codes (V10, V9, V8, V7), the accumulator
// slices (V26 middle, V28 / V27 results) and C50 (V31).
constexpr int first_half = 30, second_half = 29;
constexpr int first_row = 21, second_row = 20, shifted_row_1 = 19, shifted_row_7 = 13;
constexpr int masks_low = 25, masks_high = 24, multipliers = 23;
constexpr int shift_multiplier = 22, data_halfwords = 12;
constexpr int codes_0 = 10, codes_1 = 9, codes_2 = 8, codes_3 = 7;
constexpr int sum = 11, middle = 26, first_out = 28, second_out = 27, scales = 31;

// Element selectors: element e of vt in every lane.
constexpr int each(int element) {
    return 8 + element;
}
constexpr int output_scale = each(1);
constexpr int residual_weight = each(3);

// The next frame's codes, shift and coefficient rows; returns its shift (12 - scale).
int prepare_frame(RspVectorState& v, uint32_t header_address) {
    uint8_t header = dmem_load_u8(header_address);
    ldv(v, data_halfwords, 0, header_address + 1, 0);
    // Codes of samples 0..3 from d0, 4..7 from d1, 8..11 from d2, 12..15 from d3.
    vand(v, codes_0, masks_low, data_halfwords, each(0));
    vand(v, codes_1, masks_high, data_halfwords, each(1));
    vand(v, codes_2, masks_low, data_halfwords, each(2));
    vand(v, codes_3, masks_high, data_halfwords, each(3));

    int shift = 12 - (header >> 4);
    set_vector_element(v.registers[shift_multiplier], 0,
                       static_cast<uint16_t>(0x8000u >> (static_cast<uint32_t>(shift - 1) & 31)));

    uint32_t rows = codebook + predictor_bytes * (header & 0xFu);
    lqv(v, first_row, 0, rows, 0);
    lqv(v, second_row, 0, rows + codebook_row_bytes, 0);
    // Row j (V19 = 1 .. V13 = 7) holds the second row's element k - j in element k: the right
    // part of a load from j halfwords below the row's end.
    for (int j = 1; j <= 7; ++j) {
        lrv(v, shifted_row_1 + 1 - j, 0, rows + codebook_row_bytes + 16 - 2 * static_cast<uint32_t>(j), 0);
    }
    return shift;
}

// One half frame: `out` = clamp16((S * c1) >> 16) per sample, S the 32-bit sum of the
// prediction from the two samples before it (elements 6, 7 of `previous`), the earlier
// residuals of the half weighted by the shifted second rows, and its own residual times c3.
void decode_half(RspVectorState& v, int residuals, int previous, int out) {
    vmudh(v, sum, first_row, previous, each(6));
    vmadh(v, sum, second_row, previous, each(7));
    for (int j = 0; j < 7; ++j) {
        vmadh(v, sum, shifted_row_1 - j, residuals, each(j));
    }
    vmadh(v, sum, residuals, scales, residual_weight);
    // The sum's low 32 bits are the middle and high slices; scaling them by c1 gives the sample.
    vsar(v, middle, AccumulatorSlice::middle);
    vsar(v, out, AccumulatorSlice::high);
    vmudn(v, sum, middle, scales, output_scale);
    vmadh(v, out, out, scales, output_scale);
}

// The residuals of both halves of the prepared frame into V30 and V29.
void form_residuals(RspVectorState& v, int shift) {
    // Each lane picks its sample's code with a mask and moves it with a multiplier.
    vmudn(v, first_half, codes_0, multipliers, 0);
    vmadn(v, first_half, codes_1, multipliers, 0);
    vmudn(v, second_half, codes_2, multipliers, 0);
    vmadn(v, second_half, codes_3, multipliers, 0);
    // Scales 12..15 leave the codes as they are; smaller ones shift right arithmetically.
    if (shift > 0) {
        vmudm(v, first_half, first_half, shift_multiplier, each(0));
        vmudm(v, second_half, second_half, shift_multiplier, each(0));
    }
}

}  // namespace

void decode_adpcm(uint8_t* rdram, RspVectorState& v, uint32_t w0, uint32_t w1) {
    lqv(v, scales, 0, constants_c50, 0);
    for (int r = shifted_row_7; r <= shifted_row_1; ++r) {
        vxor(v, r, r, r, 0);
    }
    vxor(v, masks_high, masks_high, masks_high, 0);
    vxor(v, masks_low, masks_low, masks_low, 0);

    uint32_t flags = w1 >> 28;
    uint32_t header = work_buffer((w1 >> 12) & 0xF);
    uint32_t base = work_buffer(w1 & 0xFFF);
    int32_t count = static_cast<int32_t>((w1 >> 16) & 0xFFF);
    uint32_t state = w0 & 0xFFFFFF;

    // The history: zeros, or 32 bytes from the loop history or the state; V27 holds its last
    // 8 samples.
    if (flags & initialise) {
        vxor(v, second_out, second_out, second_out, 0);
        sqv(v, second_out, 0, base, 0);
        sqv(v, second_out, 0, base + 16, 0);
    } else {
        uint32_t source = (flags & from_loop_history) ? dmem_load_u32(loop_history_pointer) : state;
        dma_rdram_to_dmem(rdram, base, source, history_bytes - 1);
        lqv(v, second_out, 0, base + 16, 0);
    }

    ldv(v, masks_low, 0, nibble_masks, 0);
    ldv(v, masks_high, 8, nibble_masks, 0);
    ldv(v, multipliers, 0, nibble_multipliers, 0);
    ldv(v, multipliers, 8, nibble_multipliers, 0);

    uint32_t last_frame = base;
    if (count != 0) {
        int shift = prepare_frame(v, header);
        uint32_t output = base + history_bytes;
        do {
            form_residuals(v, shift);
            decode_half(v, first_half, second_out, first_out);
            decode_half(v, second_half, first_out, second_out);
            header += frame_bytes;
            shift = prepare_frame(v, header);
            sqv(v, first_out, 0, output, 0);
            sqv(v, second_out, 0, output + 16, 0);
            output += frame_output_bytes;
            count -= static_cast<int32_t>(frame_output_bytes);
        } while (count > 0);
        last_frame = output - frame_output_bytes;
    }
    dma_dmem_to_rdram(rdram, last_frame, state, history_bytes - 1);
}

}  // namespace generated::audio_microcode
