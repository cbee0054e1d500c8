/*
 * A matrix comparison goes down row by row to the float4 overload, where the elements are
 * compared, and a float3 is padded to reach the same place. The checks are non-fatal, so one call
 * reports all differing elements.
 */
#pragma once
// Comparisons of the renderer's vectors and matrices with a tolerance, reporting the element
// that differs.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include <ulvo/vector_math.h>

namespace ulvo_test {

inline void expectNear(const Ulvo::float4& actual, const Ulvo::float4& expected, float tolerance) {
    for (size_t j = 0; j < 4; ++j) {
        EXPECT_NEAR(actual[j], expected[j], tolerance) << "element " << j;
    }
}

inline void expectNear(const Ulvo::float3& actual, const Ulvo::float3& expected, float tolerance) {
    // Both sides get the same fourth element, so it cannot differ and a failure names element 0, 1
    // or 2.
    expectNear(Ulvo::float4{actual.x, actual.y, actual.z, 0.0f}, Ulvo::float4{expected.x, expected.y, expected.z, 0.0f},
               tolerance);
}

template <size_t RowCount>
void expectNear(const Ulvo::RowMatrix<RowCount>& actual, const Ulvo::RowMatrix<RowCount>& expected, float tolerance) {
    for (size_t i = 0; i < RowCount; ++i) {
        // The float4 overload reports only the element, so the trace adds the row.
        SCOPED_TRACE(testing::Message() << "row " << i);
        expectNear(actual[i], expected[i], tolerance);
    }
}

inline Ulvo::float4x4 matrixOf(std::initializer_list<Ulvo::float4> rows) {
    Ulvo::float4x4 m;
    size_t i = 0;
    for (const Ulvo::float4& row : rows) {
        // Nothing bounds i, so pass at most four rows.
        m[i++] = row;
    }
    return m;
}

inline bool allFinite(const Ulvo::float4x4& m) {
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            if (!std::isfinite(m[i][j])) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace ulvo_test
