// The view builder: what a view's camera state becomes (orbit, axes, matrices, fixed-point and
// look-at copies of this frame's parity, frustum slopes), the follow rules, where the update
// routine runs among the steps and what modes 4 and 6 change. The library routines the builder
// calls run for real; expected matrices are theirs for the arguments the builder must pass.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/temporary_folder.h"
#include "support/trigonometry_data.h"

namespace view_builder_test {

namespace {

using generated_test::test_routine_base;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Point = std::array<float, 3>;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t view = 0x80200000;
constexpr uint32_t view_size = 960;
constexpr uint32_t position_target = 0x80210000;
constexpr uint32_t angle_target = 0x80210010;
constexpr uint32_t look_target = 0x80210020;
constexpr uint32_t reference = 0x80220000;  // room for the expected matrices
constexpr uint32_t parity = 0x80163D10;

// PlayerView fields.
constexpr uint32_t focus = 0x000, angles = 0x00C, eye = 0x018, rotation = 0x024, mode = 0x064;
constexpr uint32_t follow_flags = 0x068, position_target_field = 0x06C, position_offset = 0x070;
constexpr uint32_t angle_target_field = 0x07C, angle_offset = 0x080, look_target_field = 0x090;
constexpr uint32_t distance = 0x0A4, pull_in = 0x0A8, update_routine = 0x0B4, fov = 0x0BC, aspect = 0x0C0;
constexpr uint32_t projection = 0x0CC, projection_fixed = 0x110, view_matrix = 0x190, view_projection = 0x1D0;
constexpr uint32_t inverse_rotation = 0x210, view_fixed = 0x250, look_point = 0x2D0, up_vector = 0x2DC;
constexpr uint32_t lookat_hilite = 0x2E8, lookat_reflect = 0x328, hilite = 0x390;
constexpr uint32_t frustum_x = 0x3B0, frustum_y = 0x3B4, persp_norm = 0x3B8;

// The game's data the builder reads, with the values planted.
constexpr uint32_t smoothing = 0x8009BEA0;
constexpr float smoothing_value = 0.25f;
constexpr uint32_t pitch_base = 0x80096170;
constexpr float pitch_base_value = 10.0f;
constexpr uint32_t roll_base = 0x80096174;
constexpr float roll_base_value = 20.0f;
constexpr uint32_t look_up_length = 0x8009616C;
constexpr uint32_t scale_divisor = 0x80096178;  // double: the projection's scale is fov over it
constexpr uint32_t unit = 0x80096180;
constexpr float near_plane = 10.0f, far_plane = 5000.0f;
constexpr uint32_t light_1 = 0x801640D0;

// The test's update routine: it notes the view's state when it runs and may act on it.
constexpr uint32_t update_address = test_routine_base + 0x10;
struct UpdateSeen {
    uint32_t a0;
    Point focus, angles, eye;
};
std::vector<UpdateSeen> updates;
std::function<void(uint8_t*, uint32_t)> update_action;

Point point_at(const uint8_t* rdram, uint32_t address) {
    return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
}

void run_update(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = recomp::argument(rdram, ctx, 0);
    updates.push_back(
        {record, point_at(rdram, record + focus), point_at(rdram, record + angles), point_at(rdram, record + eye)});
    if (update_action) {
        update_action(rdram, record);
    }
}

class ViewBuilder : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        updates.clear();
        update_action = nullptr;
        generated_test::install_function_map({{update_address, run_update}});
        plant_library_data();
        store_f32(rdram, smoothing, smoothing_value);
        store_f32(rdram, pitch_base, pitch_base_value);
        store_f32(rdram, roll_base, roll_base_value);
        store_f32(rdram, look_up_length, 1.0f);
        store_f64(rdram, scale_divisor, 45.0);
        store_f32(rdram, unit, 1.0f);
        // The frustum's angles: half the fov in 16-bit angle units, through a 2^31 bound.
        for (uint32_t factors : {0x80096184u, 0x80096190u}) {
            store_f32(rdram, factors, 0.5f);
            store_f32(rdram, factors + 4, 65536.0f / 360.0f);
            store_f32(rdram, factors + 8, 2147483648.0f);
        }
        store_f32(rdram, 0x80141E0C, near_plane);
        store_f32(rdram, 0x80141E10, far_plane);
        store_u8(rdram, light_1, 0);
        store_u8(rdram, light_1 + 1, 100);
        store_u8(rdram, light_1 + 2, static_cast<uint8_t>(-50));
        store_u16(rdram, parity, 0);
        arrange_view();
    }
    void TearDown() override {
        update_action = nullptr;
    }

    // A player camera at (10, 20, 30) with level angles, no follow rule and no update routine,
    // its targets planted; every other byte of the record 0xEE.
    void arrange_view() {
        updates.clear();
        recomp::fill_console(rdram, view, 0xEE, view_size);
        set_point(view + focus, {10, 20, 30});
        set_point(view + angles, {0, 0, 0});
        store_u32(rdram, view + mode, 1);
        store_u32(rdram, view + follow_flags, 0);
        store_f32(rdram, view + distance, 40.0f);
        store_f32(rdram, view + pull_in, 10.0f);
        store_u32(rdram, view + update_routine, 0);
        store_f32(rdram, view + fov, 45.0f);
        store_f32(rdram, view + aspect, 1.5f);
        store_u32(rdram, view + position_target_field, position_target);
        store_u32(rdram, view + angle_target_field, angle_target);
        store_u32(rdram, view + look_target_field, look_target);
        set_point(position_target, {100, 200, 300});
        set_point(view + position_offset, {1, 2, 3});
        set_point(angle_target, {4, 5, 6});
        set_point(view + angle_offset, {0.5f, 0.25f, 0.125f});
        set_point(look_target, {10, 20, 130});
    }

    // The sine and cosine, angle units and numerators of the rotation, look-at and perspective
    // builders and of the table sine.
    void plant_library_data() {
        trigonometry_data::plant(rdram);
        math_data::plant(rdram);
        const double degrees = std::numbers::pi / 180.0;
        for (uint32_t factor : trigonometry_data::angle_factors) {
            store_f32(rdram, factor, static_cast<float>(degrees));
        }
        store_f64(rdram, 0x80097B68, degrees);  // the three-angle rotation: multiplier, divisor, m[3][3]
        store_f64(rdram, 0x80097B70, 1.0);
        store_f32(rdram, 0x80097B78, 1.0f);
        store_f32(rdram, 0x80096168, 1.0f);  // the orbit's axis length
        for (uint32_t numerators : {0x8009B350u, 0x8009B370u, 0x8009B380u}) {
            store_f64(rdram, numerators, -1.0);
            store_f64(rdram, numerators + 8, 1.0);
        }
        store_f64(rdram, 0x8009B390, 0.1);
        store_f64(rdram, 0x8009B398, 1.0);
        store_f64(rdram, 0x8009B3A0, 0.1);
        store_f64(rdram, 0x8009B3B0, degrees);
        store_f64(rdram, 0x8009B3B8, 2.0);
        store_f64(rdram, 0x8009B3C0, 131072.0);
    }

    void set_point(uint32_t address, const Point& p) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, address + 4 * axis, p[axis]);
        }
    }
    Point point(uint32_t address) const {
        return point_at(rdram, address);
    }
    Bytes bytes(uint32_t address, uint32_t size) const {
        Bytes out(size);
        recomp::copy_from_console(out.data(), rdram, address, size);
        return out;
    }
    void expect_near(const Point& got, const Point& expected, const char* what, float tolerance = 1e-2f) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(got[axis], expected[axis], tolerance) << what << " axis " << axis;
        }
    }

    void build(uint16_t frame_parity = 0) {
        store_u16(rdram, parity, frame_parity);
        call(func_80009AC0, {view});
    }

    // The rotation the look-at mode builds: from the origin toward the look target less the focus.
    Bytes look_at_rotation(const Point& focus_point) {
        Point t = point(look_target);
        call_with(func_800847D0, reference, 0.0f, 0.0f, 0.0f, t[0] - focus_point[0], t[1] - focus_point[1],
                  t[2] - focus_point[2], 0.0f, 1.0f, 0.0f);
        return bytes(reference, 64);
    }
    Bytes rotation_of(const Point& angle_values) {
        set_point(reference + 0x100, angle_values);
        call(func_80027A28, {reference, reference + 0x100});
        return bytes(reference, 64);
    }
};

// Every output of a built view, checked against the library routines for the arguments the view's
// state gives them (and against plain geometry where that is simple), at copy 0 of the
// double-buffered fields.
TEST_F(ViewBuilder, BuildsEveryOutputFromTheCameraState) {
    // A view that follows nothing needs no targets: they are not read.
    for (uint32_t target : {position_target_field, angle_target_field, look_target_field}) {
        store_u32(rdram, view + target, 0);
    }
    build();
    // Level angles: the eye is the focus pulled back by distance + pull-in along -z, the up
    // vector and look point lie 100 along y and -z.
    expect_near(point(view + eye), {10, 20, -20}, "eye");
    expect_near(point(view + up_vector), {0, 100, 0}, "up vector");
    expect_near(point(view + look_point), {10, 20, -120}, "look point");
    EXPECT_EQ(bytes(view + rotation, 64), rotation_of({0, 0, 0}));

    const Point e = point(view + eye), l = point(view + look_point), u = point(view + up_vector);
    struct Expected {
        const char* what;
        uint32_t field;
        uint32_t size;
        std::function<void()> make;  // writes the expected bytes at `reference`
    };
    const Expected expected[] = {
        {"projection", projection, 64,
         [&] {
             call_with(func_80086340, reference, reference + 0x40, 45.0f, 1.5f, near_plane, far_plane, 1.0f);
         }},
        {"view matrix", view_matrix, 64,
         [&] {
             call_with(func_800847D0, reference, e[0], e[1], e[2], l[0], l[1], l[2], u[0], u[1], u[2]);
         }},
        {"view-projection", view_projection, 64,
         [&] {
             call(func_800427B4, {view + view_matrix, view + projection, reference});
         }},
        {"fixed projection", projection_fixed, 64,
         [&] {
             call(func_80085F30, {view + projection, reference});
         }},
        {"fixed view", view_fixed, 64,
         [&] {
             call(func_80085F30, {view + view_matrix, reference});
         }},
        {"highlight look-at", lookat_hilite, 32,
         [&] {
             call_with(func_80085E54, reference + 0x80, reference, reference + 0x40, e[0], e[1], e[2], l[0], l[1], l[2],
                       u[0], u[1], u[2], 0.0f, 100.0f, -50.0f, 1.0f, 1.0f, 1.0f, 16, 16);
         }},
        {"highlight", hilite, 16,
         [&] {
             call_with(func_80085E54, reference + 0x80, reference + 0x40, reference, e[0], e[1], e[2], l[0], l[1], l[2],
                       u[0], u[1], u[2], 0.0f, 100.0f, -50.0f, 1.0f, 1.0f, 1.0f, 16, 16);
         }},
        {"reflection look-at", lookat_reflect, 32,
         [&] {
             call_with(func_80085458, reference + 0x80, reference, e[0], e[1], e[2], l[0], l[1], l[2], u[0], u[1],
                       u[2]);
         }},
    };
    for (const Expected& x : expected) {
        recomp::fill_console(rdram, reference, 0xEE, 0xC0);  // as the view record: the look-ats skip padding
        x.make();
        EXPECT_EQ(bytes(view + x.field, x.size), bytes(reference, x.size)) << x.what;
    }
    call_with(func_80086340, reference, reference + 0x40, 45.0f, 1.5f, near_plane, far_plane, 1.0f);
    EXPECT_EQ(load_u16(rdram, view + persp_norm), load_u16(rdram, reference + 0x40));

    // The inverse rotation: the view matrix's 3x3 transposed, bordered by zeros and the unit.
    for (uint32_t row = 0; row < 4; ++row) {
        for (uint32_t column = 0; column < 4; ++column) {
            uint32_t got = load_u32(rdram, view + inverse_rotation + 16 * row + 4 * column);
            uint32_t want = row < 3 && column < 3     ? load_u32(rdram, view + view_matrix + 16 * column + 4 * row)
                            : row == 3 && column == 3 ? std::bit_cast<uint32_t>(1.0f)
                                                      : 0u;
            EXPECT_EQ(got, want) << row << "," << column;
        }
    }

    // The slopes: -tan(fov / 2) from the table sine and cosine, the horizontal one times the aspect.
    const float slope = static_cast<float>(-std::tan(22.5 * std::numbers::pi / 180.0));
    EXPECT_NEAR(load_f32(rdram, view + frustum_y), slope, 1e-3f);
    EXPECT_EQ(load_f32(rdram, view + frustum_x), load_f32(rdram, view + frustum_y) * 1.5f);
}

TEST_F(ViewBuilder, TheProjectionScaleIsTheFieldOfViewOverTheGamesDivisor) {
    store_f32(rdram, view + fov, 22.5f);  // scale 0.5
    build();
    call_with(func_80086340, reference, reference + 0x40, 22.5f, 1.5f, near_plane, far_plane, 0.5f);
    EXPECT_EQ(bytes(view + projection, 64), bytes(reference, 64));
    EXPECT_NEAR(load_f32(rdram, view + frustum_y), -std::tan(11.25 * std::numbers::pi / 180.0), 1e-3);
}

// The frustum slopes' angles go through the game's float-to-unsigned conversion: below its
// bound a plain truncation, at or above it the truncation of the value less the bound with bit 31
// set; either way the low 16 bits are the angle, so a negative product wraps.
TEST_F(ViewBuilder, TheSlopeAnglesTakeTheUnsignedConversionsLow16Bits) {
    for (uint32_t factors : {0x80096184u, 0x80096190u}) {
        store_f32(rdram, factors + 4, 128.0f);  // fov x 64
    }
    struct Case {
        const char* what;
        float fov;
        float sine_bound;
        uint32_t sine_angle;
        uint32_t cosine_angle;
    };
    const Case cases[] = {
        {"below the bound", 45.0f, 2147483648.0f, 2880, 2880},
        {"above the bound", 45.0f, 2000.0f, 880, 2880},
        {"at the bound", 45.0f, 2880.0f, 0, 2880},
        {"a negative product", -5.0f, 2147483648.0f, 0xFEC0, 0xFEC0},
        {"a fraction truncated", 0.5078125f, 2147483648.0f, 32, 32},
    };
    for (const Case& c : cases) {
        store_f32(rdram, 0x8009618C, c.sine_bound);
        store_f32(rdram, view + fov, c.fov);
        build();
        call(func_80042610, {c.sine_angle});
        const float sine = f0();
        call(func_80042670, {c.cosine_angle});
        const float slope = -(sine / f0());
        EXPECT_EQ(load_f32(rdram, view + frustum_y), slope) << c.what;
        EXPECT_EQ(load_f32(rdram, view + frustum_x), slope * 1.5f) << c.what;
    }
}

// Two successive frames write the copies of their own parity and leave the other frame's copy
// as it was.
TEST_F(ViewBuilder, SuccessiveFramesWriteTheirOwnParityCopies) {
    struct Buffered {
        const char* what;
        uint32_t field;
        uint32_t size;
    };
    const Buffered buffered[] = {{"projection_fixed", projection_fixed, 64},
                                 {"view_fixed", view_fixed, 64},
                                 {"lookat_hilite", lookat_hilite, 32},
                                 {"lookat_reflect", lookat_reflect, 32},
                                 {"hilite", hilite, 16}};
    const Bytes untouched(64, 0xEE);
    build(0);
    std::vector<Bytes> even;
    for (const Buffered& b : buffered) {
        even.push_back(bytes(view + b.field, b.size));
        EXPECT_NE(even.back(), Bytes(untouched.begin(), untouched.begin() + b.size)) << b.what;
        EXPECT_EQ(bytes(view + b.field + b.size, b.size), Bytes(untouched.begin(), untouched.begin() + b.size))
            << b.what;
    }
    // The next frame looks from elsewhere with another field of view.
    set_point(view + angles, {15, 30, 0});
    store_f32(rdram, view + fov, 30.0f);
    build(1);
    for (size_t k = 0; k < std::size(buffered); ++k) {
        const Buffered& b = buffered[k];
        EXPECT_EQ(bytes(view + b.field, b.size), even[k]) << b.what;
        EXPECT_NE(bytes(view + b.field + b.size, b.size), even[k]) << b.what;
    }
}

// The follow rules of the flags: each focus bit copies its axis of target + offset, the smooth
// follow moves all axes a part of the way and overrides them, each angle bit writes its angle,
// and the look-at mode builds the rotation toward the look target instead.
TEST_F(ViewBuilder, FollowFlagsMoveTheFocusAndAngles) {
    const float sx = 10 + (101 - 10) * smoothing_value, sy = 20 + (202 - 20) * smoothing_value,
                sz = 30 + (303 - 30) * smoothing_value;
    const float pitch = (pitch_base_value - 4) + 0.5f, yaw = 5 + 0.25f, roll = (roll_base_value - 6) + 0.125f;
    struct Case {
        const char* what;
        uint32_t flags;
        Point focus;
        Point angles;
    };
    const Case cases[] = {
        {"none", 0x80000000, {10, 20, 30}, {0, 0, 0}},
        {"x", 0xC0000000, {101, 20, 30}, {0, 0, 0}},
        {"y", 0xA0000000, {10, 202, 30}, {0, 0, 0}},
        {"z", 0x90000000, {10, 20, 303}, {0, 0, 0}},
        {"x, y and z", 0xF0000000, {101, 202, 303}, {0, 0, 0}},
        {"smoothly", 0x80800000, {sx, sy, sz}, {0, 0, 0}},
        {"smoothly over the axis bits", 0xF0800000, {sx, sy, sz}, {0, 0, 0}},
        {"pitch", 0x88000000, {10, 20, 30}, {pitch, 0, 0}},
        {"yaw", 0x84000000, {10, 20, 30}, {0, yaw, 0}},
        {"roll", 0x82000000, {10, 20, 30}, {0, 0, roll}},
        {"all angles", 0x8E000000, {10, 20, 30}, {pitch, yaw, roll}},
    };
    for (const Case& c : cases) {
        arrange_view();
        store_u32(rdram, view + follow_flags, c.flags);
        build();
        EXPECT_EQ(point(view + focus), c.focus) << c.what;
        EXPECT_EQ(point(view + angles), c.angles) << c.what;
        EXPECT_EQ(bytes(view + rotation, 64), rotation_of(c.angles)) << c.what;
    }
}

TEST_F(ViewBuilder, TheLookAtModeTurnsTowardTheLookTargetAndSkipsTheAngleBits) {
    for (uint32_t flags : {0x81000000u, 0x8F000000u, 0xF1000000u}) {
        arrange_view();
        set_point(view + angles, {3, 4, 5});
        store_u32(rdram, view + follow_flags, flags);
        build();
        EXPECT_EQ(point(view + angles), (Point{3, 4, 5})) << std::hex << flags;
        EXPECT_EQ(bytes(view + rotation, 64), look_at_rotation(point(view + focus))) << std::hex << flags;
        EXPECT_NE(bytes(view + rotation, 64), rotation_of({3, 4, 5})) << std::hex << flags;
    }
}

// The update routine runs after the follow rules and before the orbit and the rotation: it sees
// the followed focus and angles and the eye of the previous frame, and what it writes is used.
TEST_F(ViewBuilder, TheUpdateRoutineRunsBetweenTheFollowRulesAndTheOrbit) {
    store_u32(rdram, view + follow_flags, 0xC4000000);  // x and yaw follow
    set_point(view + eye, {7, 8, 9});
    store_u32(rdram, view + update_routine, update_address);
    update_action = [](uint8_t* rdram, uint32_t record) {
        store_f32(rdram, record + angles + 4, 90.0f);
    };
    build();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].a0, view);
    EXPECT_EQ(updates[0].focus, (Point{101, 20, 30}));
    EXPECT_EQ(updates[0].angles, (Point{0, 5.25f, 0}));
    EXPECT_EQ(updates[0].eye, (Point{7, 8, 9}));
    // The orbit and the rotation use the yaw the routine wrote: a quarter turn puts the eye at +x.
    expect_near(point(view + eye), {101 + 50, 20, 30}, "eye");
    EXPECT_EQ(bytes(view + rotation, 64), rotation_of({0, 90, 0}));

    updates.clear();
    store_u32(rdram, view + update_routine, 0);
    build();
    EXPECT_TRUE(updates.empty());
}

// Mode 4 leaves the eye to the update routine; mode 6 keeps the rotation there is, while the
// eye still orbits.
TEST_F(ViewBuilder, FirstPersonAndKeptRotationModes) {
    store_u32(rdram, view + mode, 4);
    store_u32(rdram, view + update_routine, update_address);
    update_action = [](uint8_t* rdram, uint32_t record) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, record + eye + 4 * axis, 1.0f + axis);
        }
    };
    build();
    expect_near(point(view + eye), {1, 2, 3}, "first-person eye");
    expect_near(point(view + look_point), {1, 2, 3 - 100}, "first-person look point");

    arrange_view();
    store_u32(rdram, view + mode, 6);
    set_point(view + angles, {0, 90, 0});
    Bytes kept = rotation_of({30, 0, 0});
    recomp::copy_to_console(rdram, view + rotation, kept.data(), kept.size());
    build();
    EXPECT_EQ(bytes(view + rotation, 64), kept);
    expect_near(point(view + eye), {10 + 50, 20, 30}, "orbiting eye");
    call(func_80041998, {reference, view + rotation, std::bit_cast<uint32_t>(100.0f), 1});
    EXPECT_EQ(point(view + up_vector), point(reference));  // the axes come from the kept rotation
}

TEST_F(ViewBuilder, AnUpdateRoutineTheLookupCannotFindEndsTheProgram) {
    constexpr uint32_t nowhere = test_routine_base + 0x9000;
    store_u32(rdram, view + update_routine, nowhere);
    test_support::TemporaryFolder folder;  // the lookup failure writes its memory dump here
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        std::filesystem::current_path(folder.path());
        build();
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err.rfind("Failed to find function at 0x80689000\n", 0), 0u) << outcome.err;
}

}  // namespace

}  // namespace view_builder_test
