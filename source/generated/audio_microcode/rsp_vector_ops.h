#pragma once
// The vector unit's operations on values, inline where the translated microcode calls them, and
// the vector loads and stores moving data memory a vector at a time. A command keeps the
// registers it uses in local variables (loaded from the task's RspVectorState when it starts and
// stored back when it ends), so the compiler keeps them in host registers and drops the results
// that nothing reads. Every operation gives what its out-of-line form in rsp_vector_unit.h gives
// (those are built on these).
//
// Needs SSE4.1 (byte shuffles and blends): the audio microcode library is built for it.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio_microcode/rsp_vector_unit.h"

#define RSP_INLINE [[gnu::always_inline]] inline

namespace generated::audio_microcode {

// The 48-bit accumulator of each lane as its three 16-bit slices.
struct Accumulator {
    RspVector high;
    RspVector middle;
    RspVector low;
};

// The carry (VCO) and compare (VCC) flags as lane masks.
struct VectorFlags {
    RspVector carry_not_equal;
    RspVector carry;
    RspVector compare_high;
    RspVector compare_low;
};

RSP_INLINE Accumulator accumulator_of(const RspVectorState& state) {
    return {state.accumulator_high, state.accumulator_middle, state.accumulator_low};
}
RSP_INLINE void keep_accumulator(RspVectorState& state, const Accumulator& accumulator) {
    state.accumulator_high = accumulator.high;
    state.accumulator_middle = accumulator.middle;
    state.accumulator_low = accumulator.low;
}
RSP_INLINE VectorFlags flags_of(const RspVectorState& state) {
    return {state.carry_not_equal, state.carry, state.compare_high, state.compare_low};
}
RSP_INLINE void keep_flags(RspVectorState& state, const VectorFlags& flags) {
    state.carry_not_equal = flags.carry_not_equal;
    state.carry = flags.carry;
    state.compare_high = flags.compare_high;
    state.compare_low = flags.compare_low;
}

RSP_INLINE RspVector zero_vector() {
    return _mm_setzero_si128();
}

// Element k (0 = most significant) as a value, and a register with it replaced.
RSP_INLINE uint16_t element_of(RspVector vector, int element) {
    uint16_t lanes[8];
    std::memcpy(lanes, &vector, sizeof(lanes));
    return lanes[7 - element];
}
RSP_INLINE RspVector with_element(RspVector vector, int element, uint16_t value) {
    __m128i lane =
        _mm_cmpeq_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(static_cast<short>(7 - element)));
    return _mm_blendv_epi8(vector, _mm_set1_epi16(static_cast<short>(value)), lane);
}

// ---- The element selector.

namespace vector_detail {

// The element of vt that element k of vt' takes under selector e.
constexpr int selected_element(int k, int e) {
    switch (e) {
        case 0:
        case 1:
            return k;
        case 2:
            return k & 6;
        case 3:
            return k | 1;
        case 4:
        case 5:
        case 6:
        case 7:
            return (k & 4) + (e - 4);
        default:
            return e - 8;
    }
}

// The byte-shuffle masks of the selectors 0..15: mask e turns register vt into vt'.
struct ElementMasks {
    alignas(16) uint8_t by_selector[16][16];
};

constexpr ElementMasks build_element_masks() {
    ElementMasks masks{};
    for (int e = 0; e < 16; ++e) {
        for (int lane = 0; lane < 8; ++lane) {
            int source_lane = 7 - selected_element(7 - lane, e);
            masks.by_selector[e][2 * lane] = static_cast<uint8_t>(2 * source_lane);
            masks.by_selector[e][2 * lane + 1] = static_cast<uint8_t>(2 * source_lane + 1);
        }
    }
    return masks;
}

inline constexpr ElementMasks element_masks = build_element_masks();

// 0xFFFF in each lane where a + b, giving `sum`, carried out of 16 bits (sum < a unsigned);
// `no_carry` is its complement.
RSP_INLINE __m128i no_carry(__m128i a, __m128i sum) {
    return _mm_cmpeq_epi16(_mm_max_epu16(a, sum), sum);
}
// 1 in each lane where a + b carried.
RSP_INLINE __m128i carry_bit(__m128i a, __m128i sum) {
    return _mm_add_epi16(no_carry(a, sum), _mm_set1_epi16(1));
}

RSP_INLINE __m128i sign_of(__m128i v) {
    return _mm_srai_epi16(v, 15);
}

// The high 16 bits of signed x unsigned products: the unsigned high product less the unsigned
// operand where the signed one is negative.
RSP_INLINE __m128i mulhi_signed_unsigned(__m128i signed_operand, __m128i unsigned_operand) {
    __m128i correction = _mm_and_si128(sign_of(signed_operand), unsigned_operand);
    return _mm_sub_epi16(_mm_mulhi_epu16(signed_operand, unsigned_operand), correction);
}

// Adds a 48-bit value per lane, carrying every 16-bit addition into the slice above.
RSP_INLINE void accumulate(Accumulator& acc, __m128i low, __m128i middle, __m128i high) {
    __m128i low_sum = _mm_add_epi16(acc.low, low);
    __m128i middle_sum = _mm_add_epi16(acc.middle, middle);
    __m128i middle_carry = carry_bit(acc.middle, middle_sum);
    __m128i middle_total = _mm_add_epi16(middle_sum, carry_bit(acc.low, low_sum));
    // Adding the low carry overflows only a sum that did not carry itself.
    middle_carry = _mm_add_epi16(middle_carry, carry_bit(middle_sum, middle_total));
    acc.low = low_sum;
    acc.middle = middle_total;
    acc.high = _mm_add_epi16(_mm_add_epi16(acc.high, high), middle_carry);
}
// The same for a value whose low slice is 0.
RSP_INLINE void accumulate_upper(Accumulator& acc, __m128i middle, __m128i high) {
    __m128i middle_sum = _mm_add_epi16(acc.middle, middle);
    acc.high = _mm_add_epi16(_mm_add_epi16(acc.high, high), carry_bit(acc.middle, middle_sum));
    acc.middle = middle_sum;
}

// clamp16(ACC >> 16), from the middle and high slices.
RSP_INLINE __m128i clamped_upper(const Accumulator& acc) {
    __m128i first = _mm_unpacklo_epi16(acc.middle, acc.high);
    __m128i second = _mm_unpackhi_epi16(acc.middle, acc.high);
    return _mm_packs_epi32(first, second);
}

// 2 x vs x vt' as slices (33 bits); only 0x8000 x 0x8000 reaches 2^31, whose high slice is 0
// as the sign of the high product says.
struct DoubledProduct {
    __m128i low;
    __m128i middle;
    __m128i high;
};
RSP_INLINE DoubledProduct doubled_product(__m128i s, __m128i t) {
    __m128i low = _mm_mullo_epi16(s, t);
    __m128i high = _mm_mulhi_epi16(s, t);
    __m128i doubled_middle = _mm_or_si128(_mm_slli_epi16(high, 1), _mm_srli_epi16(low, 15));
    return {_mm_slli_epi16(low, 1), doubled_middle, sign_of(high)};
}

RSP_INLINE __m128i widen_low(__m128i v) {
    return _mm_cvtepi16_epi32(v);
}
RSP_INLINE __m128i widen_high(__m128i v) {
    return _mm_cvtepi16_epi32(_mm_srli_si128(v, 8));
}

}  // namespace vector_detail

// vt' of an operation with element selector e.
RSP_INLINE RspVector select(RspVector vt, int e) {
    if ((e & 15) <= 1) {
        return vt;
    }
    return _mm_shuffle_epi8(
        vt, _mm_load_si128(reinterpret_cast<const __m128i*>(vector_detail::element_masks.by_selector[e & 15])));
}

// ---- The multiply family: vd = op(vs, vt'), the operands already selected.

RSP_INLINE RspVector vmulf(Accumulator& acc, RspVector s, RspVector t) {
    using namespace vector_detail;
    DoubledProduct product = doubled_product(s, t);
    // Rounding: 0x8000 into the low slice, its carry into the middle one. The high slice is the
    // middle one's sign, but 0 for 0x8000 x 0x8000 (the one lane where vs = vt' can reach the
    // sign bit).
    acc.low = _mm_add_epi16(product.low, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
    acc.middle = _mm_add_epi16(product.middle, _mm_srli_epi16(product.low, 15));
    acc.high = _mm_andnot_si128(_mm_cmpeq_epi16(s, t), sign_of(acc.middle));
    // The result straight from the operands: (2 x vs x vt' + 0x8000) >> 16 is the rounded high
    // product, which only 0x8000 x 0x8000 takes to 0x8000 (clamped to 0x7FFF).
    __m128i rounded = _mm_mulhrs_epi16(s, t);
    return _mm_xor_si128(rounded, _mm_cmpeq_epi16(rounded, _mm_set1_epi16(static_cast<int16_t>(0x8000))));
}

RSP_INLINE RspVector vmacf(Accumulator& acc, RspVector s, RspVector t) {
    using namespace vector_detail;
    DoubledProduct product = doubled_product(s, t);
    accumulate(acc, product.low, product.middle, product.high);
    return clamped_upper(acc);
}

namespace vector_detail {

// 2 x s x t + 2 x s2 x t2 + 0x8000, halved, per lane in 32 bits: the four first lanes (in host
// order) and the four last.
struct ProductSums {
    __m128i first;
    __m128i last;
};

RSP_INLINE ProductSums product_sums(__m128i s, __m128i t, __m128i s2, __m128i t2) {
    return {_mm_madd_epi16(_mm_unpacklo_epi16(s, s2), _mm_unpacklo_epi16(t, t2)),
            _mm_madd_epi16(_mm_unpackhi_epi16(s, s2), _mm_unpackhi_epi16(t, t2))};
}

RSP_INLINE __m128i rounded_sums(const ProductSums& sums) {
    const __m128i rounding = _mm_set1_epi32(0x4000);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sums.first, rounding), 15),
                           _mm_srai_epi32(_mm_add_epi32(sums.last, rounding), 15));
}

}  // namespace vector_detail

// What VMULF s, t followed by VMACF s2, t2 give: clamp16((2 x s x t + 0x8000 + 2 x s2 x t2) >> 16),
// computed from the operands alone for chains whose accumulator is set again before it is read.
// The two products are summed in 32 bits; only four operands of -32768 take the sum to 2^31,
// which wraps to -2^31 (a sum no other operands reach) and must give 32767.
RSP_INLINE RspVector multiply_accumulate_result(RspVector s, RspVector t, RspVector s2, RspVector t2) {
    using namespace vector_detail;
    const __m128i wrapped = _mm_set1_epi32(INT32_MIN);
    ProductSums sums = product_sums(s, t, s2, t2);
    __m128i overflowed = _mm_packs_epi32(_mm_cmpeq_epi32(sums.first, wrapped), _mm_cmpeq_epi32(sums.last, wrapped));
    return _mm_xor_si128(rounded_sums(sums), overflowed);
}

// The same where no lane of t2 is -32768 (a VMULF's result never is): no sum reaches 2^31.
RSP_INLINE RspVector multiply_accumulate_result_below_wrap(RspVector s, RspVector t, RspVector s2, RspVector t2) {
    using namespace vector_detail;
    return rounded_sums(product_sums(s, t, s2, t2));
}

RSP_INLINE RspVector vmudl(Accumulator& acc, RspVector s, RspVector t) {
    acc.low = _mm_mulhi_epu16(s, t);
    acc.middle = zero_vector();
    acc.high = zero_vector();
    return acc.low;
}

// vs x vt'_u.
RSP_INLINE RspVector vmudm(Accumulator& acc, RspVector s, RspVector t) {
    using namespace vector_detail;
    acc.low = _mm_mullo_epi16(s, t);
    acc.middle = mulhi_signed_unsigned(s, t);
    acc.high = sign_of(acc.middle);
    return acc.middle;
}

// vs_u x vt'.
RSP_INLINE RspVector vmudn(Accumulator& acc, RspVector s, RspVector t) {
    using namespace vector_detail;
    acc.low = _mm_mullo_epi16(s, t);
    acc.middle = mulhi_signed_unsigned(t, s);
    acc.high = sign_of(acc.middle);
    return acc.low;
}

RSP_INLINE RspVector vmudh(Accumulator& acc, RspVector s, RspVector t) {
    using namespace vector_detail;
    acc.low = zero_vector();
    acc.middle = _mm_mullo_epi16(s, t);
    acc.high = _mm_mulhi_epi16(s, t);
    return clamped_upper(acc);
}

RSP_INLINE RspVector vmadm(Accumulator& acc, RspVector s, RspVector t) {
    using namespace vector_detail;
    __m128i middle = mulhi_signed_unsigned(s, t);
    accumulate(acc, _mm_mullo_epi16(s, t), middle, sign_of(middle));
    return clamped_upper(acc);
}

RSP_INLINE RspVector vmadn(Accumulator& acc, RspVector s, RspVector t) {
    using namespace vector_detail;
    __m128i middle = mulhi_signed_unsigned(t, s);
    accumulate(acc, _mm_mullo_epi16(s, t), middle, sign_of(middle));
    // The low slice where ACC >> 16 fits in 16 signed bits, else 0 (negative) or 0xFFFF.
    __m128i fits = _mm_cmpeq_epi16(acc.high, sign_of(acc.middle));
    __m128i saturated = _mm_xor_si128(sign_of(acc.high), _mm_set1_epi16(-1));
    return _mm_blendv_epi8(saturated, acc.low, fits);
}

RSP_INLINE RspVector vmadh(Accumulator& acc, RspVector s, RspVector t) {
    using namespace vector_detail;
    accumulate_upper(acc, _mm_mullo_epi16(s, t), _mm_mulhi_epi16(s, t));
    return clamped_upper(acc);
}

// ---- The add family, the logic operations and the selects.

namespace vector_detail {

// 0xFFFF where a + b overflows below -32768.
RSP_INLINE __m128i negative_overflow(__m128i a, __m128i b) {
    return sign_of(_mm_andnot_si128(_mm_add_epi16(a, b), _mm_and_si128(a, b)));
}

}  // namespace vector_detail

// clamp16(vs + vt' + carry); VCO cleared. The saturated sum is exact but where the carry would
// lift a sum below -32768: there it stays -32768.
RSP_INLINE RspVector vadd(Accumulator& acc, VectorFlags& flags, RspVector s, RspVector t) {
    using namespace vector_detail;
    __m128i carry = _mm_srli_epi16(flags.carry, 15);
    acc.low = _mm_add_epi16(_mm_add_epi16(s, t), carry);
    __m128i lifting = _mm_andnot_si128(negative_overflow(s, t), carry);
    flags.carry = zero_vector();
    flags.carry_not_equal = zero_vector();
    return _mm_adds_epi16(_mm_adds_epi16(s, t), lifting);
}

// clamp16(vs - vt' - carry); VCO cleared. The saturated difference is exact but where the carry
// would lower a difference above 32767: there it stays 32767.
RSP_INLINE RspVector vsub(Accumulator& acc, VectorFlags& flags, RspVector s, RspVector t) {
    using namespace vector_detail;
    __m128i carry = _mm_srli_epi16(flags.carry, 15);
    acc.low = _mm_sub_epi16(_mm_sub_epi16(s, t), carry);
    // s - t passes 32767 where s >= 0, t < 0 and the wrapped difference is negative.
    __m128i difference = _mm_sub_epi16(s, t);
    __m128i positive_overflow = sign_of(_mm_andnot_si128(s, _mm_and_si128(t, difference)));
    __m128i lowering = _mm_andnot_si128(positive_overflow, carry);
    flags.carry = zero_vector();
    flags.carry_not_equal = zero_vector();
    return _mm_subs_epi16(_mm_subs_epi16(s, t), lowering);
}

// vs + vt' modulo 65536, the carry out in VCO low.
RSP_INLINE RspVector vaddc(Accumulator& acc, VectorFlags& flags, RspVector s, RspVector t) {
    using namespace vector_detail;
    __m128i sum = _mm_add_epi16(s, t);
    acc.low = sum;
    flags.carry = _mm_xor_si128(no_carry(s, sum), _mm_set1_epi16(-1));
    flags.carry_not_equal = zero_vector();
    return sum;
}

RSP_INLINE RspVector vand(Accumulator& acc, RspVector s, RspVector t) {
    acc.low = _mm_and_si128(s, t);
    return acc.low;
}

RSP_INLINE RspVector vxor(Accumulator& acc, RspVector s, RspVector t) {
    acc.low = _mm_xor_si128(s, t);
    return acc.low;
}

namespace vector_detail {

// The end of VLT and VGE: the chosen lanes, the compare flags, the carry cleared.
RSP_INLINE RspVector finish_select(Accumulator& acc, VectorFlags& flags, RspVector s, RspVector t, __m128i chosen) {
    __m128i result = _mm_blendv_epi8(t, s, chosen);
    acc.low = result;
    flags.compare_low = chosen;
    flags.compare_high = zero_vector();
    flags.carry = zero_vector();
    flags.carry_not_equal = zero_vector();
    return result;
}

}  // namespace vector_detail

RSP_INLINE RspVector vlt(Accumulator& acc, VectorFlags& flags, RspVector s, RspVector t) {
    __m128i both_carry_flags = _mm_and_si128(flags.carry_not_equal, flags.carry);
    __m128i equal_chosen = _mm_and_si128(_mm_cmpeq_epi16(s, t), both_carry_flags);
    return vector_detail::finish_select(acc, flags, s, t, _mm_or_si128(_mm_cmplt_epi16(s, t), equal_chosen));
}

RSP_INLINE RspVector vge(Accumulator& acc, VectorFlags& flags, RspVector s, RspVector t) {
    __m128i both_carry_flags = _mm_and_si128(flags.carry_not_equal, flags.carry);
    __m128i equal_chosen = _mm_andnot_si128(both_carry_flags, _mm_cmpeq_epi16(s, t));
    return vector_detail::finish_select(acc, flags, s, t, _mm_or_si128(_mm_cmpgt_epi16(s, t), equal_chosen));
}

// ---- Data memory a vector at a time. Byte address A lies at index (A xor 3) & 0xFFF: each
// 4-byte word in host order, so the 16 bytes from a word-aligned address are four words whose
// bytes a shuffle puts in address order.

namespace vector_detail {

// For each byte offset s (0..3) of an address within its word: where byte j (0..15) of the 16
// from the address lies among the five words from the word holding it (in the first four, or
// in the fifth), and the reverse: which of the 16 bytes each byte of the five words takes (-1:
// none).
struct WordOrderMasks {
    alignas(16) int8_t from_four[4][16];
    alignas(16) int8_t from_fifth[4][16];
    alignas(16) int8_t into_four[4][16];
    alignas(16) int8_t into_fifth[4][16];
};

constexpr WordOrderMasks build_word_order_masks() {
    WordOrderMasks masks{};
    for (int s = 0; s < 4; ++s) {
        for (int j = 0; j < 16; ++j) {
            int region_byte = s + j;  // in address order from the first word
            int host_byte = region_byte ^ 3;
            masks.from_four[s][j] = static_cast<int8_t>(region_byte < 16 ? host_byte : -128);
            masks.from_fifth[s][j] = static_cast<int8_t>(region_byte < 16 ? -128 : host_byte - 16);
        }
        for (int host_byte = 0; host_byte < 16; ++host_byte) {
            int j = (host_byte ^ 3) - s;
            masks.into_four[s][host_byte] = static_cast<int8_t>(j >= 0 ? j : -128);
            int fifth_j = 16 + (host_byte ^ 3) - s;
            masks.into_fifth[s][host_byte] = static_cast<int8_t>(host_byte < 4 && fifth_j < 16 ? fifth_j : -128);
        }
    }
    return masks;
}

inline constexpr WordOrderMasks word_order_masks = build_word_order_masks();

RSP_INLINE __m128i mask_row(const int8_t (&row)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

constexpr uint32_t dmem_mask = 0xFFF;
constexpr uint32_t five_words = 20;

// The five words from word address `start`, wrapping at 4 KiB.
struct FiveWords {
    __m128i four;
    __m128i fifth;
};

RSP_INLINE FiveWords read_five_words(const uint8_t* dmem, uint32_t start) {
    uint32_t first = start & dmem_mask & ~3u;
    uint32_t fifth;
    if (first <= 0x1000 - five_words) {
        std::memcpy(&fifth, dmem + first + 16, sizeof(fifth));
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem + first)), _mm_cvtsi32_si128(fifth)};
    }
    alignas(16) uint8_t region[five_words];
    for (uint32_t word = 0; word < 5; ++word) {
        std::memcpy(region + 4 * word, dmem + ((first + 4 * word) & dmem_mask), 4);
    }
    std::memcpy(&fifth, region + 16, sizeof(fifth));
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(region)), _mm_cvtsi32_si128(fifth)};
}

RSP_INLINE void write_five_words(uint8_t* dmem, uint32_t start, const FiveWords& words) {
    uint32_t first = start & dmem_mask & ~3u;
    uint32_t fifth = static_cast<uint32_t>(_mm_cvtsi128_si32(words.fifth));
    if (first <= 0x1000 - five_words) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem + first), words.four);
        std::memcpy(dmem + first + 16, &fifth, sizeof(fifth));
        return;
    }
    alignas(16) uint8_t region[five_words];
    _mm_store_si128(reinterpret_cast<__m128i*>(region), words.four);
    std::memcpy(region + 16, &fifth, sizeof(fifth));
    for (uint32_t word = 0; word < 5; ++word) {
        std::memcpy(dmem + ((first + 4 * word) & dmem_mask), region + 4 * word, 4);
    }
}

// Bytes where 0 <= index < count.
RSP_INLINE __m128i below_count(__m128i index, int count) {
    return _mm_andnot_si128(_mm_cmplt_epi8(index, _mm_setzero_si128()),
                            _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(count))));
}

}  // namespace vector_detail

// The 16 bytes from `address` in address order (host byte j = byte address + j).
RSP_INLINE __m128i read_dmem_bytes(const uint8_t* dmem, uint32_t address) {
    using namespace vector_detail;
    if ((address & 3) == 0 && (address & dmem_mask) <= 0x1000 - 16) {  // four whole words
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem + (address & dmem_mask))),
                                mask_row(word_order_masks.from_four[0]));
    }
    uint32_t s = address & 3;
    FiveWords words = read_five_words(dmem, address);
    return _mm_or_si128(_mm_shuffle_epi8(words.four, mask_row(word_order_masks.from_four[s])),
                        _mm_shuffle_epi8(words.fifth, mask_row(word_order_masks.from_fifth[s])));
}

// Writes bytes 0 .. count - 1 (count 1..16) of `bytes`, in address order, from `address`.
RSP_INLINE void write_dmem_bytes(uint8_t* dmem, uint32_t address, __m128i bytes, int count) {
    using namespace vector_detail;
    if (count == 16 && (address & 3) == 0 && (address & dmem_mask) <= 0x1000 - 16) {  // four whole words
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem + (address & dmem_mask)),
                         _mm_shuffle_epi8(bytes, mask_row(word_order_masks.into_four[0])));
        return;
    }
    uint32_t s = address & 3;
    FiveWords words = read_five_words(dmem, address);
    __m128i into_four = mask_row(word_order_masks.into_four[s]);
    __m128i into_fifth = mask_row(word_order_masks.into_fifth[s]);
    words.four = _mm_blendv_epi8(words.four, _mm_shuffle_epi8(bytes, into_four), below_count(into_four, count));
    words.fifth = _mm_blendv_epi8(words.fifth, _mm_shuffle_epi8(bytes, into_fifth), below_count(into_fifth, count));
    write_five_words(dmem, address, words);
}

// Register bytes e .. e + count - 1 (never past byte 15) from data memory at `address` onward;
// the register's other bytes stay. Register byte i is host byte 15 - i.
RSP_INLINE RspVector load_register_bytes(RspVector old, const uint8_t* dmem, uint32_t address, int e, int count) {
    using namespace vector_detail;
    count = std::min(count, 16 - e);
    if (count <= 0) {
        return old;
    }
    if (e == 0 && count == 16 && (address & 3) == 0) {  // four whole words: their order reversed
        return _mm_shuffle_epi32(read_five_words(dmem, address).four, 0x1B);
    }
    // Host byte k takes the byte 15 - k - e of the address's 16.
    __m128i index = _mm_sub_epi8(_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                 _mm_set1_epi8(static_cast<char>(e)));
    __m128i bytes;
    if (static_cast<int>(address & 3) + count <= 16) {  // all within the first four words
        bytes =
            _mm_shuffle_epi8(read_five_words(dmem, address).four, mask_row(word_order_masks.from_four[address & 3]));
    } else {
        bytes = read_dmem_bytes(dmem, address);
    }
    return _mm_blendv_epi8(old, _mm_shuffle_epi8(bytes, index), below_count(index, count));
}

// Register bytes e .. e + count - 1 (never past byte 15) to data memory at `address` onward.
RSP_INLINE void store_register_bytes(RspVector vector, uint8_t* dmem, uint32_t address, int e, int count) {
    using namespace vector_detail;
    count = std::min(count, 16 - e);
    if (count <= 0) {
        return;
    }
    if (e == 0 && count == 16 && (address & 3) == 0 && (address & dmem_mask) <= 0x1000 - 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem + (address & dmem_mask)), _mm_shuffle_epi32(vector, 0x1B));
        return;
    }
    // Byte j of the address's 16 is register byte e + j, host byte 15 - e - j.
    __m128i index = _mm_sub_epi8(_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                 _mm_set1_epi8(static_cast<char>(e)));
    write_dmem_bytes(dmem, address, _mm_shuffle_epi8(vector, index), count);
}

namespace vector_detail {

// For each byte offset s (0..3) of an address within its word: the shuffles that put the 8 bytes
// from the address (read as the four words from the word holding it) into register bytes 0..7
// (host bytes 15..8) and into register bytes 8..15 (host bytes 7..0), zeroing the rest.
struct HalfLoadMasks {
    alignas(16) int8_t upper[4][16];
    alignas(16) int8_t lower[4][16];
};

constexpr HalfLoadMasks build_half_load_masks() {
    HalfLoadMasks masks{};
    for (int s = 0; s < 4; ++s) {
        for (int host_byte = 0; host_byte < 16; ++host_byte) {
            int upper_j = 15 - host_byte, lower_j = 7 - host_byte;
            masks.upper[s][host_byte] = static_cast<int8_t>(host_byte >= 8 ? (s + upper_j) ^ 3 : -128);
            masks.lower[s][host_byte] = static_cast<int8_t>(host_byte < 8 ? (s + lower_j) ^ 3 : -128);
        }
    }
    return masks;
}

inline constexpr HalfLoadMasks half_load_masks = build_half_load_masks();

}  // namespace vector_detail

// A whole register from two LDVs: elements 0..3 from `first`, elements 4..7 from `second`.
RSP_INLINE RspVector ldv_halves(const uint8_t* dmem, uint32_t first, uint32_t second) {
    using namespace vector_detail;
    __m128i upper = _mm_shuffle_epi8(read_five_words(dmem, first).four, mask_row(half_load_masks.upper[first & 3]));
    __m128i lower = _mm_shuffle_epi8(read_five_words(dmem, second).four, mask_row(half_load_masks.lower[second & 3]));
    return _mm_or_si128(upper, lower);
}

// The same for two addresses whose four words from the word holding them lie below the end of
// data memory ((A & 0xFFC) at most 0xFF0): those words read directly.
RSP_INLINE RspVector ldv_halves_inside(const uint8_t* dmem, uint32_t first, uint32_t second) {
    using namespace vector_detail;
    auto words = [&](uint32_t address) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem + (address & dmem_mask & ~3u)));
    };
    __m128i upper = _mm_shuffle_epi8(words(first), mask_row(half_load_masks.upper[first & 3]));
    __m128i lower = _mm_shuffle_epi8(words(second), mask_row(half_load_masks.lower[second & 3]));
    return _mm_or_si128(upper, lower);
}

// The same for two addresses on 8-byte boundaries whose 8 bytes lie below the end of data
// memory: their four words read directly.
RSP_INLINE RspVector ldv_aligned_halves(const uint8_t* dmem, uint32_t first, uint32_t second) {
    // The register's upper host half takes `first`, its lower half `second`; within each, the
    // two words of the address swap places (each word's bytes already lie reversed).
    __m128i words = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dmem + second)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dmem + first)));
    return _mm_shuffle_epi32(words, 0xB1);
}

// LQV and SQV at a 16-byte boundary that lies below the end of data memory (a constant buffer
// address plus whole blocks): four words in reversed order.
RSP_INLINE RspVector lqv_aligned(const uint8_t* dmem, uint32_t address) {
    return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem + address)), 0x1B);
}
RSP_INLINE void sqv_aligned(RspVector vector, uint8_t* dmem, uint32_t address) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem + address), _mm_shuffle_epi32(vector, 0x1B));
}

// The vector loads and stores at an address (base + offset x size computed by the caller).
// 16 bytes, stopping before register byte 16 and before the next 16-byte boundary of the address.
RSP_INLINE RspVector lqv(RspVector old, const uint8_t* dmem, uint32_t address, int e = 0) {
    return load_register_bytes(old, dmem, address, e, 16 - static_cast<int>(address & 15));
}
// Register bytes 16 - (A & 15) + e .. 15 from A & ~15 upward (nothing when A is 16-aligned).
RSP_INLINE RspVector lrv(RspVector old, const uint8_t* dmem, uint32_t address, int e = 0) {
    int count = static_cast<int>(address & 15);
    return load_register_bytes(old, dmem, address & ~15u, 16 - count + e, count);
}
RSP_INLINE RspVector ldv(RspVector old, const uint8_t* dmem, uint32_t address, int e) {
    return load_register_bytes(old, dmem, address, e, 8);
}
RSP_INLINE RspVector lsv(RspVector old, const uint8_t* dmem, uint32_t address, int e) {
    return load_register_bytes(old, dmem, address, e, 2);
}
RSP_INLINE void sqv(RspVector vector, uint8_t* dmem, uint32_t address, int e = 0) {
    store_register_bytes(vector, dmem, address, e, 16 - static_cast<int>(address & 15));
}
RSP_INLINE void sdv(RspVector vector, uint8_t* dmem, uint32_t address, int e) {
    store_register_bytes(vector, dmem, address, e, 8);
}
RSP_INLINE void ssv(RspVector vector, uint8_t* dmem, uint32_t address, int e) {
    store_register_bytes(vector, dmem, address, e, 2);
}

}  // namespace generated::audio_microcode
