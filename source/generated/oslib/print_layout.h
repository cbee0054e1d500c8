#pragma once
// The formatter's record of one conversion, its flag bits and the game data it reads.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::oslib {

// PrintSpec (56 bytes, in the formatter core's stack frame): one conversion being laid out. The
// output of a conversion is: prefix_len characters of the conversion buffer, zeros0 zeros, len1
// characters from s, zeros1 zeros, len2 characters from s + len1, zeros2 zeros.
namespace print_spec {
inline constexpr uint32_t value = 0x00;       // 64-bit integer or double being converted (high word first)
inline constexpr uint32_t s = 0x08;           // address of the converted text
inline constexpr uint32_t prefix_len = 0x0C;  // sign, "0x" and the like, from the conversion buffer
inline constexpr uint32_t zeros0 = 0x10;
inline constexpr uint32_t len1 = 0x14;
inline constexpr uint32_t zeros1 = 0x18;
inline constexpr uint32_t len2 = 0x1C;
inline constexpr uint32_t zeros2 = 0x20;
inline constexpr uint32_t precision = 0x24;  // signed; -1 when none was given
inline constexpr uint32_t width = 0x28;      // signed
inline constexpr uint32_t count = 0x2C;      // characters output so far
inline constexpr uint32_t flags = 0x30;
inline constexpr uint32_t length_modifier = 0x34;  // byte: 'h', 'l', 'L' or 0
inline constexpr uint32_t size = 0x38;
}  // namespace print_spec

// The conversion buffer that follows the PrintSpec: the prefix at its start, the numeric text
// after it.
inline constexpr uint32_t conversion_buffer_size = 32;

// Flag bits.
inline constexpr uint32_t flag_space = 0x01;  // a space before a non-negative signed value
inline constexpr uint32_t flag_plus = 0x02;   // a plus sign before one (wins over the space)
inline constexpr uint32_t flag_left = 0x04;   // left justification
inline constexpr uint32_t flag_alternate = 0x08;
inline constexpr uint32_t flag_zero_pad = 0x10;

// True when zero padding to the width applies: the zero flag without left justification.
inline bool pads_with_zeros(uint32_t flags) {
    return (flags & (flag_zero_pad | flag_left)) == flag_zero_pad;
}

// Signed fields of a PrintSpec.
inline int32_t conversion_field(const uint8_t* rdram, uint32_t conversion_record, uint32_t field) {
    return recomp::load_s32(rdram, conversion_record + field);
}
inline void set_conversion_field(uint8_t* rdram, uint32_t conversion_record, uint32_t field, int32_t value) {
    recomp::store_u32(rdram, conversion_record + field, static_cast<uint32_t>(value));
}

// Game data read by the formatter.
inline constexpr uint32_t flag_characters = 0x8009B7F0;      // string, e.g. " +-#0"
inline constexpr uint32_t flag_bits = 0x8009B7F8;            // a word per position of that string
inline constexpr uint32_t modifier_characters = 0x8009B810;  // string, e.g. "hlL"
inline constexpr uint32_t padding_spaces = 0x800B5720;       // at least 32 spaces
inline constexpr uint32_t padding_zeros = 0x800B5744;        // at least 32 zeros
inline constexpr uint32_t lower_case_digits = 0x800B5770;    // "0123456789abcdef"
inline constexpr uint32_t upper_case_digits = 0x800B5784;    // "0123456789ABCDEF"
inline constexpr uint32_t not_a_number_text = 0x8009B9B8;    // three characters
inline constexpr uint32_t infinity_text = 0x8009B9BC;        // three characters
inline constexpr uint32_t zero_digit_text = 0x8009B9D0;      // "0"
inline constexpr uint32_t powers_of_ten = 0x8009B970;        // nine doubles 10^(2^i)
inline constexpr uint32_t unit_scale_factor = 0x8009B9C0;    // double 1
inline constexpr uint32_t chunk_multiplier = 0x8009B9C8;     // double 10^8

}  // namespace generated::oslib
