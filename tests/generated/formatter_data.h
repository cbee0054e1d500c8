#pragma once
// The formatted printer's tables of the game's data (flag and length-modifier characters,
// padding runs, digits, the texts of special values and the scaling doubles), with the
// standard values, for tests of the printer and of the routines that print.
#include <cstdint>
#include <string>

#include "recomp/memory.h"

namespace generated_test {

inline void put_text(uint8_t* rdram, uint32_t address, const std::string& text) {
    recomp::copy_to_console(rdram, address, text.data(), static_cast<uint32_t>(text.size()));
    recomp::store_u8(rdram, address + static_cast<uint32_t>(text.size()), 0);
}

inline void plant_formatter_data(uint8_t* rdram) {
    put_text(rdram, 0x8009B7F0, " +-#0");
    const uint32_t flag_bits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0};
    for (uint32_t i = 0; i < 6; ++i) {
        recomp::store_u32(rdram, 0x8009B7F8 + 4 * i, flag_bits[i]);
    }
    put_text(rdram, 0x8009B810, "hlL");
    put_text(rdram, 0x800B5720, std::string(32, ' '));
    put_text(rdram, 0x800B5744, std::string(32, '0'));
    put_text(rdram, 0x800B5770, "0123456789abcdef");
    put_text(rdram, 0x800B5784, "0123456789ABCDEF");
    put_text(rdram, 0x8009B9B8, "nan");
    put_text(rdram, 0x8009B9BC, "inf");
    put_text(rdram, 0x8009B9D0, "0");
    const double powers[] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
    for (uint32_t i = 0; i < 9; ++i) {
        recomp::store_f64(rdram, 0x8009B970 + 8 * i, powers[i]);
    }
    recomp::store_f64(rdram, 0x8009B9C0, 1.0);
    recomp::store_f64(rdram, 0x8009B9C8, 1e8);
}

}  // namespace generated_test
