#pragma once
// The matrix of a level transform computed independently of the game's routines, for tests of
// the level-data overlay's matrix builder: the rotation about x, then z, then y (points are row
// vectors), each row scaled, then translated by row 3; angles in degrees, z negated.
#include <array>
#include <cmath>
#include <numbers>

namespace level_testing {

using Matrix3 = std::array<std::array<double, 3>, 3>;

inline Matrix3 product(const Matrix3& a, const Matrix3& b) {
    Matrix3 c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                c[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return c;
}

// Row-major, element (row, column) at 4 row + column.
inline std::array<double, 16> transform_matrix(std::array<double, 3> degrees, std::array<double, 3> translation,
                                               std::array<double, 3> scale, double corner) {
    double x = degrees[0] * std::numbers::pi / 180;
    double y = degrees[1] * std::numbers::pi / 180;
    double z = -degrees[2] * std::numbers::pi / 180;
    Matrix3 rx = {{{1, 0, 0}, {0, std::cos(x), std::sin(x)}, {0, -std::sin(x), std::cos(x)}}};
    Matrix3 rz = {{{std::cos(z), -std::sin(z), 0}, {std::sin(z), std::cos(z), 0}, {0, 0, 1}}};
    Matrix3 ry = {{{std::cos(y), 0, -std::sin(y)}, {0, 1, 0}, {std::sin(y), 0, std::cos(y)}}};
    Matrix3 rotation = product(product(rx, rz), ry);
    std::array<double, 16> m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[4 * i + j] = scale[i] * rotation[i][j];
        }
        m[12 + i] = translation[i];
    }
    m[15] = corner;
    return m;
}

}  // namespace level_testing
