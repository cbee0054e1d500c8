// The four transform builders from three float angles, a scale and a translation: each turns
// its angles into 16-bit angles through six pairs of doubles of its own and looks them up in
// the sine table; the output is a full float matrix or the compact 4x3 form.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/memory.h"

namespace euler_builders_test {

namespace {

using recomp::load_f32;
using recomp::store_f32;
using recomp::store_f64;

constexpr uint32_t out = 0x80200000;
constexpr float marker = -9.0f;

// What distinguishes the builders: their output form, their scale arguments, the first of
// their twelve conversion doubles and the address of element (3, 3).
enum class Scale {
    none,
    uniform,
    per_axis
};
struct Builder {
    const char* name;
    recomp_func_t* routine;
    bool full_matrix;
    Scale scale;
    uint32_t conversions;
    uint32_t homogeneous;
};
const Builder builders[] = {
    {"func_80042CF4", func_80042CF4, true, Scale::uniform, 0x800990E8, 0x80099148},
    {"func_80043074", func_80043074, true, Scale::per_axis, 0x80099150, 0x800991B0},
    {"func_800435D4", func_800435D4, false, Scale::none, 0x800991B8, 0},
    {"func_800438F8", func_800438F8, false, Scale::uniform, 0x80099218, 0},
};

// Builder b's multiplier of lookup l (sine of angle 1, cosine of angle 1, ... cosine of angle
// 3): 256 (k + 1) angle units per unit of the float angle, k = 6 b + l, so an angle of 1.0
// selects table entry k + 1 exactly (no interpolation) and a builder reading another builder's
// or another lookup's double selects another entry.
double multiplier(unsigned builder, unsigned lookup) {
    return 256.0 * (6 * builder + lookup + 1);
}

class EulerBuilders : public MathTest {
protected:
    void SetUp() override {
        MathTest::SetUp();
        for (unsigned b = 0; b < 4; ++b) {
            for (unsigned l = 0; l < 6; ++l) {
                store_f64(rdram, builders[b].conversions + 16 * l, multiplier(b, l));
                store_f64(rdram, builders[b].conversions + 16 * l + 8, math_data::two_to_the_31);
            }
        }
        store_f32(rdram, builders[0].homogeneous, 3.0f);
        store_f32(rdram, builders[1].homogeneous, 5.0f);
    }

    // Calls the builder with its arguments in their places; returns the elements it wrote as
    // a 4x4 matrix (the 4x3 form's fourth column reads as the marker) after checking that
    // nothing past its output was written.
    std::array<float, 16> build(const Builder& b, std::array<float, 3> angles, std::array<float, 3> scale,
                                std::array<float, 3> translation) {
        recomp::fill_console(rdram, out, 0, 0x80);
        for (uint32_t i = 0; i < 32; ++i) {
            store_f32(rdram, out + 4 * i, marker);
        }
        auto [a1, a2, a3] = angles;
        auto [x, y, z] = translation;
        switch (b.scale) {
            case Scale::none:
                call_with(b.routine, out, a1, a2, a3, x, y, z);
                break;
            case Scale::uniform:
                call_with(b.routine, out, a1, a2, a3, scale[0], x, y, z);
                break;
            case Scale::per_axis:
                call_with(b.routine, out, a1, a2, a3, scale[0], scale[1], scale[2], x, y, z);
                break;
        }
        uint32_t size = b.full_matrix ? 64 : 48;
        for (uint32_t offset = size; offset < 0x80; offset += 4) {
            EXPECT_EQ(load_f32(rdram, out + offset), marker) << b.name << " wrote past its output at +" << offset;
        }
        std::array<float, 16> m{};
        m.fill(marker);
        for (unsigned row = 0; row < 4; ++row) {
            for (unsigned column = 0; column < (b.full_matrix ? 4u : 3u); ++column) {
                m[4 * row + column] = load_f32(rdram, out + (b.full_matrix ? 16 * row : 12 * row) + 4 * column);
            }
        }
        return m;
    }
};

std::array<float, 3> scale_of(const Builder& b, std::array<float, 3> per_axis) {
    switch (b.scale) {
        case Scale::none:
            return {1, 1, 1};
        case Scale::uniform:
            return {per_axis[0], per_axis[0], per_axis[0]};
        case Scale::per_axis:
            break;
    }
    return per_axis;
}

TEST_F(EulerBuilders, ZeroAnglesGiveTheScaledIdentityAndTheTranslation) {
    for (const Builder& b : builders) {
        std::array<float, 16> m = build(b, {0, 0, 0}, {2, 3, 4}, {10, 20, 30});
        auto [sx, sy, sz] = scale_of(b, {2, 3, 4});
        const std::array<float, 16> expected = {
            sx, 0,  -0.0f, b.full_matrix ? 0 : marker,  //
            0,  sy, 0,     b.full_matrix ? 0 : marker,  //
            0,  0,  sz,    b.full_matrix ? 0 : marker,  //
            10, 20, 30,    b.full_matrix ? load_f32(rdram, b.homogeneous) : marker,
        };
        EXPECT_EQ(m, expected) << b.name;
        EXPECT_EQ(std::bit_cast<uint32_t>(m[2]), 0x80000000u) << b.name << ": element (0, 2) is -0.0";
    }
}

TEST_F(EulerBuilders, EachLookupUsesItsOwnDoublesAndTheRowsFollowTheGamesProducts) {
    for (unsigned index = 0; index < 4; ++index) {
        const Builder& b = builders[index];
        // Angles of 1.0: lookup l reads entry 6 b + l + 1 of the table, as a sine (direct) or a
        // cosine (a quarter turn ahead).
        auto entry = [&](unsigned lookup) {
            uint32_t step = 6 * index + lookup + 1;
            return math_data::table_entry(lookup % 2 == 0 ? step : (step + 64) % 256);
        };
        float s1 = entry(0), c1 = entry(1), s2 = entry(2), c2 = entry(3), s3 = entry(4), c3 = entry(5);
        auto [sx, sy, sz] = scale_of(b, {0.5f, 3.0f, -2.0f});
        const std::array<float, 9> rotation = {
            c3 * c2,
            s3 * c2,
            -s2,
            (s1 * s2) * c3 - c1 * s3,
            (s1 * s2) * s3 + c1 * c3,
            s1 * c2,
            (c1 * s2) * c3 + s1 * s3,
            (c1 * s2) * s3 - s1 * c3,
            c1 * c2,
        };
        std::array<float, 16> m = build(b, {1, 1, 1}, {0.5f, 3.0f, -2.0f}, {7, 8, 9});
        for (unsigned row = 0; row < 3; ++row) {
            float factor = row == 0 ? sx : row == 1 ? sy : sz;
            for (unsigned column = 0; column < 3; ++column) {
                float expected =
                    b.scale == Scale::none ? rotation[3 * row + column] : rotation[3 * row + column] * factor;
                EXPECT_EQ(std::bit_cast<uint32_t>(m[4 * row + column]), std::bit_cast<uint32_t>(expected))
                    << b.name << " (" << row << ", " << column << ")";
            }
        }
        EXPECT_EQ(m[12], 7.0f);
        EXPECT_EQ(m[13], 8.0f);
        EXPECT_EQ(m[14], 9.0f);
    }
}

TEST_F(EulerBuilders, NegativeProductsTruncateTowardZeroAndWrapThroughTheMask) {
    // The sine of angle 2 with a multiplier of 1: an angle of -1.5 is the 16-bit angle 0xFFFF,
    // -0.5 is 0. Element (0, 2) is minus that sine (unscaled builder).
    const Builder& b = builders[2];
    store_f64(rdram, b.conversions + 32, 1.0);
    call(func_80042610, {0xFFFF});
    float sine_of_ffff = f0();
    ASSERT_LT(sine_of_ffff, 0.0f);
    EXPECT_EQ(build(b, {0, -1.5f, 0}, {}, {})[2], -sine_of_ffff);
    EXPECT_EQ(build(b, {0, -0.5f, 0}, {}, {})[2], -0.0f);
}

TEST_F(EulerBuilders, AZeroScaleZeroesTheRotationButKeepsTheTranslationAndTheLastElement) {
    for (const Builder& b : builders) {
        if (b.scale == Scale::none) {
            continue;
        }
        std::array<float, 16> m = build(b, {0.3f, 1.1f, 2.0f}, {0, 0, 0}, {1, 2, 3});
        for (unsigned i = 0; i < 12; ++i) {
            if (i % 4 != 3) {
                EXPECT_EQ(m[i], 0.0f) << b.name << " element " << i;
            }
        }
        EXPECT_EQ(m[12], 1.0f);
        EXPECT_EQ(m[13], 2.0f);
        EXPECT_EQ(m[14], 3.0f);
        EXPECT_EQ(m[15], b.full_matrix ? load_f32(rdram, b.homogeneous) : marker) << b.name;
    }
}

TEST_F(EulerBuilders, TheRotationTurnsAboutXThenYThenZForRowVectors) {
    // Multipliers of a degree's angle units for the uniform-scale builder: a quarter turn
    // about x alone takes y to z; about z alone x to y.
    const Builder& b = builders[0];
    for (unsigned l = 0; l < 6; ++l) {
        store_f64(rdram, b.conversions + 16 * l, 65536.0 / 360.0);
    }
    std::array<float, 16> about_x = build(b, {90, 0, 0}, {1, 1, 1}, {0, 0, 0});
    EXPECT_NEAR(about_x[5], 0.0f, 1e-6f);
    EXPECT_NEAR(about_x[6], 1.0f, 1e-6f);   // row 1 (y) -> +z
    EXPECT_NEAR(about_x[9], -1.0f, 1e-6f);  // row 2 (z) -> -y
    std::array<float, 16> about_z = build(b, {0, 0, 90}, {1, 1, 1}, {0, 0, 0});
    EXPECT_NEAR(about_z[1], 1.0f, 1e-6f);   // row 0 (x) -> +y
    EXPECT_NEAR(about_z[4], -1.0f, 1e-6f);  // row 1 (y) -> -x
}

}  // namespace

}  // namespace euler_builders_test
