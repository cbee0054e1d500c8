// Directions as 16-bit angles: interpolation of angle triples, yaw and pitch of a direction
// (by the table arc cosine and by the arc sine) and the direction of a yaw and pitch.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/calls.h"
#include "recomp/memory.h"

namespace directions_test {

namespace {

namespace data = math_data;

uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

struct Vector {
    float x, y, z;
};

struct Angles {
    uint32_t yaw;
    uint32_t pitch;
};

constexpr uint32_t vector_address = 0x80100000;
constexpr uint32_t angles_address = 0x80100020;
constexpr uint32_t length_address = 0x80100030;

// The short way between two 16-bit angles, in units.
int32_t angle_distance(uint32_t a, uint32_t b) {
    return std::abs(static_cast<int16_t>(static_cast<uint16_t>(a - b)));
}

class Directions : public MathTest {
protected:
    void put(uint32_t address, Vector v) {
        recomp::store_f32(rdram, address, v.x);
        recomp::store_f32(rdram, address + 4, v.y);
        recomp::store_f32(rdram, address + 8, v.z);
    }
    Vector get(uint32_t address) {
        return {recomp::load_f32(rdram, address), recomp::load_f32(rdram, address + 4),
                recomp::load_f32(rdram, address + 8)};
    }
    Angles angles_at(uint32_t address) {
        return {recomp::load_u16(rdram, address), recomp::load_u16(rdram, address + 2)};
    }

    // Interpolates one angle triple whose every entry is from -> to.
    float interpolated_angle(uint16_t from, uint16_t to, float t) {
        constexpr uint32_t from_address = 0x80100100;
        constexpr uint32_t to_address = 0x80100110;
        constexpr uint32_t out = 0x80100120;
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::store_u16(rdram, from_address + 2 * i, from);
            recomp::store_u16(rdram, to_address + 2 * i, to);
        }
        call_with(func_8004183C, from_address, to_address, out, t);
        Vector v = get(out);
        EXPECT_EQ(bits(v.x), bits(v.y));
        EXPECT_EQ(bits(v.x), bits(v.z));
        return v.x;
    }

    // func_80042550 as a caller reaches it: the record in the caller's frame.
    Angles angles_by_table(Vector v) {
        recomp::StackFrame frame(rdram, &ctx, 0x20);
        uint32_t record = frame.call_for_record(func_80042550, 0x18, v.x, v.y, v.z);
        EXPECT_EQ(recomp::result(&ctx), record);
        return angles_at(record);
    }

    Angles angles_by_arc_sine(Vector v) {
        put(vector_address, v);
        call_with(func_800447C4, vector_address, angles_address, length_address);
        return angles_at(angles_address);
    }

    Vector direction_of(Angles angles, float length) {
        constexpr uint32_t pair = 0x80100200;
        constexpr uint32_t out = 0x80100210;
        recomp::store_u16(rdram, pair, static_cast<uint16_t>(angles.yaw));
        recomp::store_u16(rdram, pair + 2, static_cast<uint16_t>(angles.pitch));
        call_with(func_8004474C, pair, length, out);
        return get(out);
    }
};

// Angle units times the planted scale, as the game stores an interpolated angle.
float scaled(int32_t units) {
    return static_cast<float>(static_cast<double>(static_cast<float>(units)) * data::radians_per_unit);
}

TEST_F(Directions, AngleInterpolationGoesTheShortWayAndDoesNotWrap) {
    struct Case {
        uint16_t from, to;
        float t;
        int32_t units;
    };
    const Case cases[] = {
        {0x7000, 0x9000, 0.5f, 0x8000},            // forward through a half turn
        {0x1000, 0xF000, 0.5f, 0},                 // backward through 0
        {0x1000, 0xF000, 1.0f, -0x1000},           // below 0, stored as it is
        {0xF000, 0x1000, 1.0f, -0x1000 + 0x2000},  // from is read signed: -0x1000 + 0x2000
        {0x0000, 0x0003, 0.5f, 1},                 // 1.5 truncated toward zero
        {0x0003, 0x0000, 0.5f, 2},                 // -1.5 truncated toward zero
        {0x0000, 0x8000, 0.5f, -0x4000},           // a half turn is -0x8000 the short way
        {0x4000, 0x4100, 0.0f, 0x4000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(interpolated_angle(c.from, c.to, c.t)), bits(scaled(c.units)))
            << std::hex << c.from << " -> " << c.to << " at " << c.t;
    }
}

TEST_F(Directions, ArcSineDirectionOfVerticalAndZeroVectors) {
    struct Case {
        Vector v;
        Angles angles;
        float length;
    };
    const Case cases[] = {
        {{0, -5, 0}, {0, 0xC666}, 5},                           // straight down is 0xC666, not 0xC000
        {{0, 5, 0}, {0, 0x4000}, 5},  {{0, 0, -2}, {0, 0}, 2},  // along -z: yaw 0
        {{3, 0, 0}, {0x4000, 0}, 3},                            // along +x
        {{0, 0, 4}, {0x8000, 0}, 4},
    };
    for (const Case& c : cases) {
        Angles a = angles_by_arc_sine(c.v);
        EXPECT_EQ(a.yaw, c.angles.yaw) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_EQ(a.pitch, c.angles.pitch) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_EQ(recomp::load_f32(rdram, length_address), c.length);
    }
    recomp::store_u16(rdram, angles_address, 0x1234);
    recomp::store_u16(rdram, angles_address + 2, 0x5678);
    recomp::store_f32(rdram, length_address, -42.0f);
    Angles zero = angles_by_arc_sine({0, 0, 0});
    EXPECT_EQ(zero.yaw, 0u);
    EXPECT_EQ(zero.pitch, 0u);
    EXPECT_EQ(recomp::load_f32(rdram, length_address), -42.0f);  // left as it was
}

TEST_F(Directions, ArcSinePitchIsTheArcSineInAngleUnits) {
    // Pitch of (3, 4, 0): arc sine of 0.8 turned into units by the two doubles, truncated.
    call_with(func_80041F80, 0.8f);
    double up = static_cast<double>(f0()) * data::degrees_per_radian * data::units_per_degree;
    Angles a = angles_by_arc_sine({3, 4, 0});
    EXPECT_EQ(a.pitch, static_cast<uint32_t>(up));
    Angles down = angles_by_arc_sine({3, -4, 0});
    EXPECT_EQ(down.pitch, (0x10000 - static_cast<uint32_t>(up)) & 0xFFFF);
    EXPECT_EQ(down.yaw, a.yaw);
    EXPECT_EQ(recomp::load_f32(rdram, length_address), 5.0f);
}

TEST_F(Directions, TableDirectionOfTheAxes) {
    struct Case {
        Vector v;
        Angles angles;
    };
    const Case cases[] = {
        {{0, 0, -1}, {0, 0}},     {{1, 0, 0}, {0x4000, 0}},
        {{0, 0, 1}, {0x8000, 0}}, {{-1, 0, 0}, {0xC001, 0}},  // the guard makes the cosine just above -1
        {{0, 0, 0}, {0, 0x4000}},                             // the guard turns 0 / 0 into a cosine of 0
    };
    for (const Case& c : cases) {
        Angles a = angles_by_table(c.v);
        EXPECT_EQ(a.yaw, c.angles.yaw) << c.v.x << " " << c.v.z;
        EXPECT_EQ(a.pitch, c.angles.pitch) << c.v.x << " " << c.v.z;
    }
    Angles up = angles_by_table({0, 1, 0});
    EXPECT_EQ(up.pitch, 0x4000u);
    Angles down = angles_by_table({0, -1, 0});
    EXPECT_EQ(down.pitch, 0xC000u);
}

TEST_F(Directions, TableDirectionIsWrittenAsOneRecordAtAnyAddress) {
    recomp::StackFrame frame(rdram, &ctx, 0x20);
    recomp::fill_console(rdram, frame.address(0x10), 0xEE, 0x10);
    uint32_t record = frame.call_for_record(func_80042550, 0x13, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(recomp::result(&ctx), record);
    const uint8_t expected[6] = {0xEE, 0x40, 0x00, 0x00, 0x00, 0xEE};  // yaw 0x4000, pitch 0
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(recomp::load_u8(rdram, record - 1 + i), expected[i]) << i;
    }
}

TEST_F(Directions, AnglesToDirectionAndBackAgreeToTablePrecision) {
    Vector v = direction_of({0x4000, 0}, 2.0f);
    EXPECT_EQ(v.x, 2.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_NEAR(v.z, 0.0f, 1e-6);
    v = direction_of({0, 0x4000}, 3.0f);
    EXPECT_EQ(v.y, 3.0f);

    std::mt19937 random(39);
    std::uniform_int_distribution<uint32_t> yaws(0, 0xFFFF);
    std::uniform_int_distribution<int32_t> pitches(-0x3800, 0x3800);  // away from the vertical
    std::uniform_real_distribution<float> lengths(0.5f, 1000.0f);
    for (int i = 0; i < 1000; ++i) {
        Angles angles{yaws(random), static_cast<uint32_t>(pitches(random)) & 0xFFFF};
        float length = lengths(random);
        Vector d = direction_of(angles, length);
        double radians_yaw = data::two_pi * angles.yaw / 65536.0;
        double radians_pitch = data::two_pi * static_cast<int16_t>(angles.pitch) / 65536.0;
        ASSERT_NEAR(d.y, length * std::sin(radians_pitch), length * 2e-4);
        ASSERT_NEAR(d.x, length * std::cos(radians_pitch) * std::sin(radians_yaw), length * 2e-4);
        ASSERT_NEAR(d.z, -length * std::cos(radians_pitch) * std::cos(radians_yaw), length * 2e-4);

        // The arc cosine interpolates the cosine linearly: up to a quarter of a table step off
        // where the cosine is flattest.
        Angles back = angles_by_table(d);
        ASSERT_LE(angle_distance(back.yaw, angles.yaw), 72) << i;
        ASSERT_LE(angle_distance(back.pitch, angles.pitch), 72) << i;
        Angles by_arc_sine = angles_by_arc_sine(d);
        ASSERT_LE(angle_distance(by_arc_sine.yaw, angles.yaw), 72) << i;
        ASSERT_LE(angle_distance(by_arc_sine.pitch, angles.pitch), 72) << i;
        ASSERT_NEAR(recomp::load_f32(rdram, length_address), length, length * 2e-4);
    }
}

}  // namespace

}  // namespace directions_test
