#pragma once
// Float matrices in console memory for tests of the matrix routines: 16 floats, row-major.
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "recomp/memory.h"

namespace matrix_support {

using Matrix = std::array<float, 16>;  // element (row, column) at 4 row + column

inline void store_matrix(uint8_t* rdram, uint32_t address, const Matrix& m) {
    for (uint32_t i = 0; i < 16; ++i) {
        recomp::store_f32(rdram, address + 4 * i, m[i]);
    }
}

inline Matrix load_matrix(const uint8_t* rdram, uint32_t address) {
    Matrix m{};
    for (uint32_t i = 0; i < 16; ++i) {
        m[i] = recomp::load_f32(rdram, address + 4 * i);
    }
    return m;
}

inline std::array<uint32_t, 16> bits_of(const Matrix& m) {
    std::array<uint32_t, 16> bits{};
    for (unsigned i = 0; i < 16; ++i) {
        bits[i] = std::bit_cast<uint32_t>(m[i]);
    }
    return bits;
}

inline std::vector<uint8_t> console_bytes(const uint8_t* rdram, uint32_t address, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    recomp::copy_from_console(bytes.data(), rdram, address, size);
    return bytes;
}

inline constexpr Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace matrix_support
