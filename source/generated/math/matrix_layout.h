#pragma once
// The game's float matrices as they lie in console memory: the full 4x4 form (16 singles,
// element (row, column) at byte 16 row + 4 column, row 3 the translation) and the compact 4x3
// form (12 singles, element (row, column) at byte 12 row + 4 column; its fourth column is
// (0, 0, 0, 1) and is not stored). Points are row vectors multiplied on the left.
#include <array>
#include <cstdint>

#include "oslib/float_matrix.h"
#include "recomp/memory.h"

namespace generated::math {

using generated::oslib::matrix_element;

inline constexpr uint32_t matrix4x3_element(uint32_t matrix, unsigned row, unsigned column) {
    return matrix + 12 * row + 4 * column;
}

// A 3x3 block or a 3x3 rotation, row by row.
using Block3 = std::array<std::array<float, 3>, 3>;

}  // namespace generated::math
