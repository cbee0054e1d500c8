// The vector unit on SSE4.1. The multiply family works on the accumulator's three 16-bit
// slices: each product is split into slices and added with the carries of every 16-bit addition
// propagated upward, so the slices always hold the exact 48-bit sum; results clamp with one
// signed 32-to-16-bit pack of the middle and high slices.
#include "audio_microcode/rsp_vector_unit.h"

#include <smmintrin.h>

#include <cstring>

#include "audio_microcode/rsp_data_memory.h"

namespace generated::audio_microcode {
namespace {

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

// The byte-shuffle masks of the element selectors 0..15: mask e turns register vt into the
// second operand vt' of an operation with selector e. A constant table, so an operation reads
// its mask without a first-use check.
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

constexpr ElementMasks element_masks = build_element_masks();

inline __m128i element_mask(int e) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(element_masks.by_selector[e & 15]));
}

struct Operands {
    __m128i s;  // vs
    __m128i t;  // vt after the element selector
};

inline Operands operands(const RspVectorState& state, int vs, int vt, int e) {
    return {state.registers[vs], _mm_shuffle_epi8(state.registers[vt], element_mask(e))};
}

// 1 in each lane where a + b (giving sum) carried out of 16 bits.
inline __m128i carry_out(__m128i a, __m128i b, __m128i sum) {
    __m128i carried = _mm_or_si128(_mm_and_si128(a, b), _mm_andnot_si128(sum, _mm_or_si128(a, b)));
    return _mm_srli_epi16(carried, 15);
}

// The high 16 bits of signed x unsigned products: the unsigned high product less the unsigned
// operand where the signed one is negative.
inline __m128i mulhi_signed_unsigned(__m128i signed_operand, __m128i unsigned_operand) {
    __m128i correction = _mm_and_si128(_mm_srai_epi16(signed_operand, 15), unsigned_operand);
    return _mm_sub_epi16(_mm_mulhi_epu16(signed_operand, unsigned_operand), correction);
}

inline __m128i sign_of(__m128i v) {
    return _mm_srai_epi16(v, 15);
}

// A 48-bit value per lane as its three slices.
struct Slices {
    __m128i low;
    __m128i middle;
    __m128i high;
};

inline void set_accumulator(RspVectorState& state, const Slices& value) {
    state.accumulator_low = value.low;
    state.accumulator_middle = value.middle;
    state.accumulator_high = value.high;
}

inline void add_to_accumulator(RspVectorState& state, const Slices& value) {
    __m128i low = _mm_add_epi16(state.accumulator_low, value.low);
    __m128i low_carry = carry_out(state.accumulator_low, value.low, low);
    __m128i middle_sum = _mm_add_epi16(state.accumulator_middle, value.middle);
    __m128i middle_carry = carry_out(state.accumulator_middle, value.middle, middle_sum);
    __m128i middle = _mm_add_epi16(middle_sum, low_carry);
    // Adding the low carry overflows only a sum that did not carry itself.
    middle_carry = _mm_or_si128(middle_carry, carry_out(middle_sum, low_carry, middle));
    state.accumulator_low = low;
    state.accumulator_middle = middle;
    state.accumulator_high = _mm_add_epi16(_mm_add_epi16(state.accumulator_high, value.high), middle_carry);
}

// clamp16(ACC >> 16), from the middle and high slices.
inline __m128i clamped_upper(const RspVectorState& state) {
    __m128i first = _mm_unpacklo_epi16(state.accumulator_middle, state.accumulator_high);
    __m128i second = _mm_unpackhi_epi16(state.accumulator_middle, state.accumulator_high);
    return _mm_packs_epi32(first, second);
}

// 2 x vs x vt' (33 bits) as slices; only 0x8000 x 0x8000 reaches 2^31, whose high slice is 0 as
// the sign of the high product says.
inline Slices doubled_product(const Operands& o) {
    __m128i low = _mm_mullo_epi16(o.s, o.t);
    __m128i high = _mm_mulhi_epi16(o.s, o.t);
    __m128i doubled_middle = _mm_or_si128(_mm_slli_epi16(high, 1), _mm_srli_epi16(low, 15));
    return {_mm_slli_epi16(low, 1), doubled_middle, sign_of(high)};
}

// vs x vt'_u and vs_u x vt' as slices (32-bit products, sign-extended).
inline Slices signed_by_unsigned(__m128i signed_operand, __m128i unsigned_operand) {
    __m128i middle = mulhi_signed_unsigned(signed_operand, unsigned_operand);
    return {_mm_mullo_epi16(signed_operand, unsigned_operand), middle, sign_of(middle)};
}

// (vs x vt') << 16 as slices.
inline Slices shifted_product(const Operands& o) {
    return {_mm_setzero_si128(), _mm_mullo_epi16(o.s, o.t), _mm_mulhi_epi16(o.s, o.t)};
}

// The signed sums of the add family, clamped: vs + vt' + carry or vs - vt' - carry in 32 bits.
inline __m128i widen_low(__m128i v) {
    return _mm_cvtepi16_epi32(v);
}
inline __m128i widen_high(__m128i v) {
    return _mm_cvtepi16_epi32(_mm_srli_si128(v, 8));
}
inline __m128i widen_low_unsigned(__m128i v) {
    return _mm_cvtepu16_epi32(v);
}
inline __m128i widen_high_unsigned(__m128i v) {
    return _mm_cvtepu16_epi32(_mm_srli_si128(v, 8));
}

inline void clear_carry(RspVectorState& state) {
    state.carry = _mm_setzero_si128();
    state.carry_not_equal = _mm_setzero_si128();
}

// The selects VLT and VGE end with: the chosen lanes, the compare flags, the carry cleared.
inline void finish_select(RspVectorState& state, int vd, const Operands& o, __m128i chosen) {
    __m128i result = _mm_blendv_epi8(o.t, o.s, chosen);
    state.accumulator_low = result;
    state.compare_low = chosen;
    state.compare_high = _mm_setzero_si128();
    clear_carry(state);
    state.registers[vd] = result;
}

// ---- Loads and stores: the register's bytes in register order.

struct RegisterBytes {
    uint8_t bytes[16];  // register byte i at host byte 15 - i
    uint8_t& operator[](int i) {
        return bytes[15 - i];
    }
};

inline RegisterBytes bytes_of(const RspVector& vector) {
    RegisterBytes image;
    std::memcpy(image.bytes, &vector, sizeof(image.bytes));
    return image;
}

inline RspVector vector_of(const RegisterBytes& image) {
    RspVector vector;
    std::memcpy(&vector, image.bytes, sizeof(image.bytes));
    return vector;
}

// Moves `count` bytes between register bytes element.. (never past byte 15) and data memory from
// `address`, byte by byte through the data-memory rule (the memory is looked up once per move).
void load_bytes(RspVector& vector, int element, uint32_t address, int count) {
    uint8_t* dmem = recomp::rsp_dmem();
    RegisterBytes image = bytes_of(vector);
    for (int i = 0; i < count && element + i < 16; ++i) {
        image[element + i] = dmem_byte(dmem, address + static_cast<uint32_t>(i));
    }
    vector = vector_of(image);
}

void store_bytes(const RspVector& vector, int element, uint32_t address, int count) {
    uint8_t* dmem = recomp::rsp_dmem();
    RegisterBytes image = bytes_of(vector);
    for (int i = 0; i < count && element + i < 16; ++i) {
        dmem_byte(dmem, address + static_cast<uint32_t>(i)) = image[element + i];
    }
}

// The data-memory word at a word-aligned address, as a value (words are kept in host order).
uint32_t word_at(const uint8_t* dmem, uint32_t word_address) {
    uint32_t word;
    std::memcpy(&word, dmem + (word_address & 0xFFC), sizeof(word));
    return word;
}

// Eight bytes from `address` as one big-endian value: the words holding them, shifted by the
// address's byte within its word. Each word wraps at 4 KiB on its own, as the bytes do.
uint64_t big_endian_u64(const uint8_t* dmem, uint32_t address) {
    uint32_t word_address = address & ~3u;
    uint64_t first_two = (static_cast<uint64_t>(word_at(dmem, word_address)) << 32) | word_at(dmem, word_address + 4);
    uint32_t shift = (address & 3) * 8;
    if (shift == 0) {
        return first_two;
    }
    return (first_two << shift) | (word_at(dmem, word_address + 8) >> (32 - shift));
}

uint32_t address_of(uint32_t base, int32_t offset, uint32_t size) {
    return base + static_cast<uint32_t>(offset) * size;
}

// Data memory keeps each word in host order, so 16 aligned bytes are the register with its four
// words in reverse order.
inline __m128i* aligned_quad(uint32_t address) {
    return reinterpret_cast<__m128i*>(recomp::rsp_dmem() + (address & 0xFF0));
}
constexpr int reverse_words = 0x1B;

}  // namespace

uint16_t vector_element(const RspVector& vector, int element) {
    uint16_t lanes[8];
    std::memcpy(lanes, &vector, sizeof(lanes));
    return lanes[7 - element];
}

void set_vector_element(RspVector& vector, int element, uint16_t value) {
    uint16_t lanes[8];
    std::memcpy(lanes, &vector, sizeof(lanes));
    lanes[7 - element] = value;
    std::memcpy(&vector, lanes, sizeof(lanes));
}

// ---- Loads and stores.

void lsv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    load_bytes(state.registers[vt], element, address_of(base, offset, 2), 2);
}

void ldv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    uint32_t address = address_of(base, offset, 8);
    if (element > 8) {
        load_bytes(state.registers[vt], element, address, 8);
        return;
    }
    // All eight bytes fit: register bytes e..e+7 are host bytes 8-e..15-e, the first memory
    // byte the most significant of a big-endian 64-bit value.
    uint64_t value = big_endian_u64(recomp::rsp_dmem(), address);
    std::memcpy(reinterpret_cast<uint8_t*>(&state.registers[vt]) + 8 - element, &value, sizeof(value));
}

void lqv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    uint32_t address = address_of(base, offset, 16);
    if (element == 0 && (address & 15) == 0) {
        state.registers[vt] = _mm_shuffle_epi32(_mm_loadu_si128(aligned_quad(address)), reverse_words);
        return;
    }
    load_bytes(state.registers[vt], element, address, 16 - static_cast<int>(address & 15));
}

void lrv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    uint32_t address = address_of(base, offset, 16);
    int count = static_cast<int>(address & 15);
    load_bytes(state.registers[vt], 16 - count + element, address & ~15u, count);
}

void ssv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    store_bytes(state.registers[vt], element, address_of(base, offset, 2), 2);
}

void sdv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    store_bytes(state.registers[vt], element, address_of(base, offset, 8), 8);
}

void sqv(RspVectorState& state, int vt, int element, uint32_t base, int32_t offset) {
    uint32_t address = address_of(base, offset, 16);
    if (element == 0 && (address & 15) == 0) {
        _mm_storeu_si128(aligned_quad(address), _mm_shuffle_epi32(state.registers[vt], reverse_words));
        return;
    }
    store_bytes(state.registers[vt], element, address, 16 - static_cast<int>(address & 15));
}

// ---- The multiply family.

void vmulf(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    Slices product = doubled_product(o);
    // Rounding: 0x8000 into the low slice, its carry into the middle one.
    __m128i low = _mm_add_epi16(product.low, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
    __m128i middle = _mm_add_epi16(product.middle, _mm_srli_epi16(product.low, 15));
    // The high slice is the middle one's sign, but 0 for 0x8000 x 0x8000 (the one lane where
    // vs = vt' can reach the sign bit).
    __m128i high = _mm_andnot_si128(_mm_cmpeq_epi16(o.s, o.t), sign_of(middle));
    set_accumulator(state, {low, middle, high});
    state.registers[vd] = clamped_upper(state);
}

void vmacf(RspVectorState& state, int vd, int vs, int vt, int e) {
    add_to_accumulator(state, doubled_product(operands(state, vs, vt, e)));
    state.registers[vd] = clamped_upper(state);
}

void vmudl(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    __m128i low = _mm_mulhi_epu16(o.s, o.t);
    set_accumulator(state, {low, _mm_setzero_si128(), _mm_setzero_si128()});
    state.registers[vd] = low;
}

void vmudm(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    Slices product = signed_by_unsigned(o.s, o.t);
    set_accumulator(state, product);
    state.registers[vd] = product.middle;
}

void vmudn(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    Slices product = signed_by_unsigned(o.t, o.s);
    set_accumulator(state, product);
    state.registers[vd] = product.low;
}

void vmudh(RspVectorState& state, int vd, int vs, int vt, int e) {
    set_accumulator(state, shifted_product(operands(state, vs, vt, e)));
    state.registers[vd] = clamped_upper(state);
}

void vmadm(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    add_to_accumulator(state, signed_by_unsigned(o.s, o.t));
    state.registers[vd] = clamped_upper(state);
}

void vmadn(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    add_to_accumulator(state, signed_by_unsigned(o.t, o.s));
    // The low slice where ACC >> 16 fits in 16 signed bits, else 0 (negative) or 0xFFFF.
    __m128i fits = _mm_cmpeq_epi16(state.accumulator_high, sign_of(state.accumulator_middle));
    __m128i saturated = _mm_xor_si128(sign_of(state.accumulator_high), _mm_set1_epi16(-1));
    state.registers[vd] = _mm_blendv_epi8(saturated, state.accumulator_low, fits);
}

void vmadh(RspVectorState& state, int vd, int vs, int vt, int e) {
    add_to_accumulator(state, shifted_product(operands(state, vs, vt, e)));
    state.registers[vd] = clamped_upper(state);
}

// ---- The add family and the logic operations.

void vadd(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    __m128i carry = _mm_srli_epi16(state.carry, 15);
    __m128i first = _mm_add_epi32(_mm_add_epi32(widen_low(o.s), widen_low(o.t)), widen_low_unsigned(carry));
    __m128i second = _mm_add_epi32(_mm_add_epi32(widen_high(o.s), widen_high(o.t)), widen_high_unsigned(carry));
    state.accumulator_low = _mm_add_epi16(_mm_add_epi16(o.s, o.t), carry);
    clear_carry(state);
    state.registers[vd] = _mm_packs_epi32(first, second);
}

void vsub(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    __m128i carry = _mm_srli_epi16(state.carry, 15);
    __m128i first = _mm_sub_epi32(_mm_sub_epi32(widen_low(o.s), widen_low(o.t)), widen_low_unsigned(carry));
    __m128i second = _mm_sub_epi32(_mm_sub_epi32(widen_high(o.s), widen_high(o.t)), widen_high_unsigned(carry));
    state.accumulator_low = _mm_sub_epi16(_mm_sub_epi16(o.s, o.t), carry);
    clear_carry(state);
    state.registers[vd] = _mm_packs_epi32(first, second);
}

void vaddc(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    __m128i sum = _mm_add_epi16(o.s, o.t);
    state.accumulator_low = sum;
    state.carry = _mm_sub_epi16(_mm_setzero_si128(), carry_out(o.s, o.t, sum));
    state.carry_not_equal = _mm_setzero_si128();
    state.registers[vd] = sum;
}

void vand(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    state.accumulator_low = _mm_and_si128(o.s, o.t);
    state.registers[vd] = state.accumulator_low;
}

void vxor(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    state.accumulator_low = _mm_xor_si128(o.s, o.t);
    state.registers[vd] = state.accumulator_low;
}

// ---- Selects.

void vlt(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    __m128i both_carry_flags = _mm_and_si128(state.carry_not_equal, state.carry);
    __m128i equal_chosen = _mm_and_si128(_mm_cmpeq_epi16(o.s, o.t), both_carry_flags);
    finish_select(state, vd, o, _mm_or_si128(_mm_cmplt_epi16(o.s, o.t), equal_chosen));
}

void vge(RspVectorState& state, int vd, int vs, int vt, int e) {
    Operands o = operands(state, vs, vt, e);
    __m128i both_carry_flags = _mm_and_si128(state.carry_not_equal, state.carry);
    __m128i equal_chosen = _mm_andnot_si128(both_carry_flags, _mm_cmpeq_epi16(o.s, o.t));
    finish_select(state, vd, o, _mm_or_si128(_mm_cmpgt_epi16(o.s, o.t), equal_chosen));
}

void vsar(RspVectorState& state, int vd, AccumulatorSlice slice) {
    switch (slice) {
        case AccumulatorSlice::high:
            state.registers[vd] = state.accumulator_high;
            break;
        case AccumulatorSlice::middle:
            state.registers[vd] = state.accumulator_middle;
            break;
        case AccumulatorSlice::low:
            state.registers[vd] = state.accumulator_low;
            break;
    }
}

}  // namespace generated::audio_microcode
