/*
 * Checks a camera that keeps both a view matrix and its inverse, which must stay inverses of each
 * other through every look-at, rotation and mouse drag. The helpers read the camera's axes and eye
 * from the rows of the inverse and compare them with positions worked out by hand. Drags go
 * through update(), which takes the last and the new cursor, the display size and the controls: a
 * plain drag pans, left Ctrl dollies and left Alt orbits. The last test covers how those controls
 * are read from the input devices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <platform/input_devices.h>
#include <ulvo/debugger_camera.h>

#include "matrix_expectations.h"
#include "support/fake_input_devices.h"

namespace debugger_camera_test {

using namespace Ulvo;
using ulvo_test::allFinite;
using ulvo_test::expectNear;

namespace {

// Width and height differ, so mixing up the two when scaling a motion changes the result.
constexpr int2 display{800, 600};

// A camera at (0, 0, 10) looking at the origin, with a depth range of 10 (speed 2).
DebuggerCamera cameraOnZ() {
    DebuggerCamera camera;
    camera.enabled = true;
    camera.nearPlane = 1.0f;
    camera.farPlane = 11.0f;
    camera.lookAt({0, 0, 10}, {0, 0, 0});
    return camera;
}

// Points are row vectors here, so the rows of the inverse view are the camera's axes in world
// space: 0 is right, 1 is up, and 2 points backwards, from the target to the eye.
float3 axis(const DebuggerCamera& camera, size_t row) {
    return rowXYZ(camera.inverseView[row]);
}

float3 eye(const DebuggerCamera& camera) {
    return axis(camera, 3);
}

// Both matrices are stored, so code that moves the camera has to bring both up to date; changing
// only one breaks this product.
void expectConsistent(const DebuggerCamera& camera) {
    EXPECT_TRUE(allFinite(camera.view));
    EXPECT_TRUE(allFinite(camera.inverseView));
    expectNear(multiply(camera.view, camera.inverseView), identityMatrix4(), 1e-5f);
}

// The w column is compared exactly: 0 for the axes and 1 for the eye row keep the matrix a plain
// rotation and translation.
void expectOrthonormalAxes(const DebuggerCamera& camera) {
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(length(axis(camera, i)), 1.0f, 1e-6f) << "axis " << i;
        EXPECT_EQ(camera.inverseView[i].w, 0.0f) << "axis " << i;
    }
    EXPECT_NEAR(dot(axis(camera, 0), axis(camera, 1)), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(axis(camera, 1), axis(camera, 2)), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(axis(camera, 0), axis(camera, 2)), 0.0f, 1e-6f);
    EXPECT_EQ(camera.inverseView[3].w, 1.0f);
}

TEST(DebuggerCamera, LookAtBuildsAnOrthonormalCameraAtTheEye) {
    DebuggerCamera camera;
    const float3 eyePosition{3, 4, 5};
    const float3 target{1, -2, 0.5f};
    camera.lookAt(eyePosition, target);
    expectOrthonormalAxes(camera);
    expectConsistent(camera);
    // Zero tolerance: the eye is expected to be stored as given, not recovered by inverting the
    // view.
    expectNear(eye(camera), eyePosition, 0.0f);
    expectNear(axis(camera, 2), normalize(eyePosition - target), 1e-6f);
    EXPECT_NEAR(axis(camera, 0).y, 0.0f, 1e-6f);  // the right axis stays level
    // The target lies straight ahead, down the view's negative z axis.
    const float4x4 point = ulvo_test::matrixOf({{target.x, target.y, target.z, 1}, {}, {}, {}});
    // The point fills row 0 and the other rows are zero, so row 0 of the product is the
    // transformed point. The offset (2, 6, 4.5) has length about 7.76, so the target should land
    // at z -7.76.
    expectNear(multiply(point, camera.view)[0], {0, 0, -length(eyePosition - target), 1}, 1e-5f);
}

// Looking straight up or down, the line of sight is parallel to the world's up axis, and their
// cross product is zero. The right axis needs a fixed substitute; from above, backwards (0, 1, 0)
// crossed with right (1, 0, 0) gives up (0, 0, -1).
TEST(DebuggerCamera, LookAtAlongTheVerticalTakesTheWorldXAxisAsRight) {
    const struct {
        const char* name;
        float3 eye;
        float3 up;
    } cases[] = {{"above", {0, 10, 0}, {0, 0, -1}}, {"below", {0, -10, 0}, {0, 0, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebuggerCamera camera;
        camera.lookAt(c.eye, {0, 0, 0});
        expectNear(axis(camera, 0), {1, 0, 0}, 0.0f);
        expectNear(axis(camera, 1), c.up, 0.0f);
        expectOrthonormalAxes(camera);
        expectConsistent(camera);
    }
}

// Eye minus target is the zero vector, and normalising it would divide by zero and fill the
// matrices with NaN. The backward axis is expected to fall back to (0, 0, 1).
TEST(DebuggerCamera, LookAtWithTheEyeOnTheTargetStaysFinite) {
    DebuggerCamera camera;
    camera.lookAt({2, 3, 4}, {2, 3, 4});
    expectOrthonormalAxes(camera);
    expectConsistent(camera);
    expectNear(axis(camera, 2), {0, 0, 1}, 0.0f);
}

TEST(DebuggerCamera, UpdateMovesNothingWhenItMustNot) {
    DebuggerCameraControls dragging;
    dragging.middleButtonDown = true;
    DebuggerCameraControls captured = dragging;
    captured.uiCapturesMouse = true;

    const struct {
        const char* name;
        bool enabled;
        DebuggerCameraControls controls;
        int2 displaySize;
    } cases[] = {
        {"disabled", false, dragging, display},
        {"UI captures the mouse", true, captured, display},
        {"middle button up", true, DebuggerCameraControls{}, display},
        {"no display area", true, dragging, {0, 0}},
        {"no display width", true, dragging, {0, 600}},
        {"negative display height", true, dragging, {800, -600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebuggerCamera camera = cameraOnZ();
        camera.enabled = c.enabled;
        const DebuggerCamera before = camera;
        int2 lastCursor{10, 20};
        camera.update(lastCursor, {400, 300}, c.displaySize, c.controls);
        // The cursor is recorded even when nothing moves. Otherwise the next drag would start with
        // a jump over all the distance covered in the meantime.
        EXPECT_EQ(lastCursor, (int2{400, 300}));
        EXPECT_EQ(camera.view, before.view);
        EXPECT_EQ(camera.inverseView, before.inverseView);
    }
}

TEST(DebuggerCamera, PanOverTheWholeDisplayMovesBySpeedAlongTheAxes) {
    DebuggerCameraControls controls;
    controls.middleButtonDown = true;

    DebuggerCamera camera = cameraOnZ();
    const float3 right = axis(camera, 0);
    int2 lastCursor{100, 50};
    // The motion is 800 of 800 pixels, so the pan is 1 x speed 2 = 2 units.
    camera.update(lastCursor, {100 + display.x, 50}, display, controls);
    EXPECT_EQ(lastCursor, (int2{100 + display.x, 50}));
    // The scene shifts right by the speed in view space: the eye moves the other way.
    expectNear(camera.view[3], cameraOnZ().view[3] + float4{2, 0, 0, 0}, 1e-6f);
    expectNear(eye(camera), float3{0, 0, 10} - right * 2.0f, 1e-5f);
    expectNear(axis(camera, 0), right, 1e-6f);
    expectConsistent(camera);

    // Half the display height downwards lifts the eye by half the speed.
    camera = cameraOnZ();
    lastCursor = {0, 0};
    // 300 of 600 pixels at speed 2 gives 1 unit, so the eye rises from y 0 to y 1.
    camera.update(lastCursor, {0, display.y / 2}, display, controls);
    expectNear(eye(camera), {0, 1, 10}, 1e-5f);
}

TEST(DebuggerCamera, LeftControlDolliesByTheSumOfTheMotion) {
    DebuggerCameraControls controls;
    controls.middleButtonDown = true;
    controls.leftControlDown = true;
    controls.leftAltDown = true;  // Ctrl wins over Alt

    DebuggerCamera camera = cameraOnZ();
    int2 lastCursor{0, 0};
    camera.update(lastCursor, {display.x / 4, display.y / 4}, display, controls);
    // speed 2 x (0.25 + 0.25): one unit towards the target.
    expectNear(eye(camera), {0, 0, 9}, 1e-5f);
    expectConsistent(camera);
}

TEST(DebuggerCamera, LeftAltOrbitsByFiveRadiansPerDisplay) {
    DebuggerCameraControls controls;
    controls.middleButtonDown = true;
    controls.leftAltDown = true;

    DebuggerCamera camera = cameraOnZ();
    int2 lastCursor{0, 0};
    camera.update(lastCursor, {80, -30}, display, controls);
    DebuggerCamera expected = cameraOnZ();
    // The motion becomes 0.5 radians across and -0.25 down. The comparison is exact, so update()
    // has to reach the same matrices as a direct rotate().
    expected.rotate(5.0f * (80.0f / 800.0f), 5.0f * (-30.0f / 600.0f));
    EXPECT_EQ(camera.inverseView, expected.inverseView);
    EXPECT_EQ(camera.view, expected.view);
}

// A camera looking down at the origin from (3, 4, 5), depth range 10 (speed 2): a dolly of a
// quarter display each way moves the eye one unit along the line of sight towards the target,
// and a pan of half the display width moves it one unit against its right axis, keeping the
// direction it looks in.
TEST(DebuggerCamera, AnObliqueCameraDolliesAlongItsLineOfSightAndPansAcrossIt) {
    DebuggerCamera camera;
    camera.enabled = true;
    camera.nearPlane = 1.0f;
    camera.farPlane = 11.0f;
    const float3 start{3, 4, 5};
    camera.lookAt(start, {0, 0, 0});
    // This is row 2, which points from the target back to the eye; subtracting it therefore moves
    // towards the target.
    const float3 forward = axis(camera, 2);
    const float3 right = axis(camera, 0);

    DebuggerCameraControls dolly;
    dolly.middleButtonDown = true;
    dolly.leftControlDown = true;
    int2 lastCursor{0, 0};
    camera.update(lastCursor, {display.x / 4, display.y / 4}, display, dolly);
    expectNear(eye(camera), start - forward, 1e-5f);
    EXPECT_NEAR(length(eye(camera)), length(start) - 1.0f, 1e-5f);

    DebuggerCameraControls pan;
    pan.middleButtonDown = true;
    // lastCursor still holds (200, 150) from the dolly, so only the 400 pixels across count: 400 /
    // 800 x 2 = 1 unit.
    camera.update(lastCursor, {display.x / 4 + display.x / 2, display.y / 4}, display, pan);
    expectNear(eye(camera), start - forward - right, 1e-5f);
    expectNear(axis(camera, 2), forward, 1e-6f);
    expectOrthonormalAxes(camera);
    expectConsistent(camera);
}

TEST(DebuggerCamera, RotateTurnsTheAxesAndKeepsTheEye) {
    DebuggerCamera camera = cameraOnZ();
    // The first angle turns about the vertical. A positive quarter turn moves the backward axis to
    // -x, so the camera now looks along +x, to its former right.
    camera.rotate(std::numbers::pi_v<float> / 2.0f, 0.0f);
    expectNear(axis(camera, 0), {0, 0, 1}, 1e-6f);
    expectNear(axis(camera, 1), {0, 1, 0}, 1e-6f);
    expectNear(axis(camera, 2), {-1, 0, 0}, 1e-6f);
    expectNear(eye(camera), {0, 0, 10}, 0.0f);
    expectConsistent(camera);

    camera = cameraOnZ();
    // The second angle tilts about the right axis, which stays put. A positive quarter turn makes
    // the backward axis point up, so the camera looks straight down.
    camera.rotate(0.0f, std::numbers::pi_v<float> / 2.0f);
    expectNear(axis(camera, 0), {1, 0, 0}, 1e-6f);
    expectNear(axis(camera, 1), {0, 0, -1}, 1e-6f);
    expectNear(axis(camera, 2), {0, 1, 0}, 1e-6f);

    camera = cameraOnZ();
    camera.rotate(0.7f, -0.3f);
    expectOrthonormalAxes(camera);
    expectConsistent(camera);
}

TEST(DebuggerCamera, ControlsComeFromTheInputDevicesInVirtualKeys) {
    test_support::FakeInputDevices input;
    DebuggerCameraControls controls = DebuggerCameraControls::read(input, true);
    EXPECT_TRUE(controls.uiCapturesMouse);
    EXPECT_FALSE(controls.middleButtonDown || controls.leftControlDown || controls.leftAltDown);

    // 0xA2 and 0xA4 are the left-hand Ctrl and Alt keys. The codes for the right-hand keys, tried
    // below, must not count.
    input.held_keys = {platform::virtual_key::middle_button, 0xA2, 0xA4};
    controls = DebuggerCameraControls::read(input, false);
    EXPECT_FALSE(controls.uiCapturesMouse);
    EXPECT_TRUE(controls.middleButtonDown);
    EXPECT_TRUE(controls.leftControlDown);
    EXPECT_TRUE(controls.leftAltDown);

    input.held_keys = {0xA3, 0xA5, platform::virtual_key::left_button};  // right Ctrl, right Alt
    controls = DebuggerCameraControls::read(input, false);
    EXPECT_FALSE(controls.middleButtonDown || controls.leftControlDown || controls.leftAltDown);
}

}  // namespace

}  // namespace debugger_camera_test
