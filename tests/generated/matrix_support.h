#pragma once
// Float matrices in console memory for tests of the matrix routines: 16 floats, row-major; and the
// two views the drawing tests look through.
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

// Element (row, column) of the fixed-point (s15.16) matrix at `address`: the sixteen integer
// halves, then the sixteen fraction halves.
inline double fixed_point_element(const uint8_t* rdram, uint32_t address, unsigned row, unsigned column) {
    unsigned k = 4 * row + column;
    uint32_t whole = recomp::load_u16(rdram, address + 2 * k);
    uint32_t fraction = recomp::load_u16(rdram, address + 32 + 2 * k);
    return static_cast<int32_t>(whole << 16 | fraction) / 65536.0;
}

// Element (row, column) of fixed-point matrix slot n of the frame's matrix area.
inline double frame_slot_element(const uint8_t* rdram, uint32_t n, unsigned row, unsigned column) {
    constexpr uint32_t matrix_area = 0x801013E0;
    return fixed_point_element(rdram, recomp::load_u32(rdram, matrix_area) + 320 + 64 * n, row, column);
}

// Two chained views at `views`: identity view matrices (view space is world space), each seeing
// 90 degrees across and about 53 up and down (the slopes -1 and -0.5 at +0x3B0 and +0x3B4), the
// first linking the second (+0xC4), and the second moved 50 forward, so it sees only points
// beyond 50 in front of the first.
inline void chain_two_views(uint8_t* rdram, const uint32_t (&views)[2]) {
    for (uint32_t k = 0; k < 2; ++k) {
        recomp::store_f32(rdram, views[k] + 0x3B0, -1.0f);
        recomp::store_f32(rdram, views[k] + 0x3B4, -0.5f);
        store_matrix(rdram, views[k] + 0x190, identity);
        recomp::store_u32(rdram, views[k] + 0xC4, k == 0 ? views[1] : 0);
    }
    recomp::store_f32(rdram, views[1] + 0x190 + 0x38, 50.0f);
}

}  // namespace matrix_support
