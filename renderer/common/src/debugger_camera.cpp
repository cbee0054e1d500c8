#include "ulvo/debugger_camera.h"

#include <platform/input_devices.h>

#include "ulvo/matrix_helpers.h"

namespace Ulvo {

namespace {

// Windows virtual-key codes of the left Ctrl and left Alt keys.
constexpr int virtualKeyLeftControl = 0xA2;
constexpr int virtualKeyLeftAlt = 0xA4;

// Below this squared length a cross product of unit vectors counts as zero: the two were
// parallel.
constexpr float parallelLimit = 1e-12f;

// The cursor's motion along one axis as a fraction of the display's extent; the difference is
// taken in 64 bits so that no pair of positions overflows.
float cursorMotion(int32_t from, int32_t to, int32_t extent) {
    return static_cast<float>(int64_t{to} - from) / static_cast<float>(extent);
}

float4 axisRow(float3 axis, float w) {
    return float4{axis.x, axis.y, axis.z, w};
}

}  // namespace

DebuggerCameraControls DebuggerCameraControls::read(const platform::InputDevices& input, bool uiCapturesMouse) {
    DebuggerCameraControls controls;
    controls.uiCapturesMouse = uiCapturesMouse;
    controls.middleButtonDown = input.key_down(platform::virtual_key::middle_button);
    controls.leftControlDown = input.key_down(virtualKeyLeftControl);
    controls.leftAltDown = input.key_down(virtualKeyLeftAlt);
    return controls;
}

void DebuggerCamera::lookAt(float3 eye, float3 target) {
    const float3 direction = eye - target;
    const float3 forward = dot(direction, direction) > 0.0f ? normalize(direction) : float3{0.0f, 0.0f, 1.0f};
    const float3 side = cross(float3{0.0f, 1.0f, 0.0f}, forward);
    const float3 right = dot(side, side) > parallelLimit ? normalize(side) : float3{1.0f, 0.0f, 0.0f};
    const float3 up = normalize(cross(forward, right));
    inverseView[0] = axisRow(right, 0.0f);
    inverseView[1] = axisRow(up, 0.0f);
    inverseView[2] = axisRow(forward, 0.0f);
    inverseView[3] = axisRow(eye, 1.0f);
    view = inverse(inverseView);
}

void DebuggerCamera::update(int2& lastCursor, int2 cursor, int2 displaySize, const DebuggerCameraControls& controls) {
    const bool moves =
        enabled && !controls.uiCapturesMouse && controls.middleButtonDown && displaySize.x > 0 && displaySize.y > 0;
    if (moves) {
        const float speed = (farPlane - nearPlane) / 5.0f;
        const float dx = cursorMotion(lastCursor.x, cursor.x, displaySize.x);
        const float dy = cursorMotion(lastCursor.y, cursor.y, displaySize.y);
        if (controls.leftControlDown) {
            translate(float3{0.0f, 0.0f, speed * (dx + dy)});
        } else if (controls.leftAltDown) {
            rotate(5.0f * dx, 5.0f * dy);
        } else {
            translate(float3{speed * dx, -speed * dy, 0.0f});
        }
    }
    lastCursor = cursor;
}

void DebuggerCamera::translate(float3 offset) {
    view = multiply(view, translationMatrix(offset));
    inverseView = inverse(view);
}

void DebuggerCamera::rotate(float yaw, float pitch) {
    const float3x3 axes = loadMatrix3x3(inverseView);
    const float3x3 turned = multiply(rotationMatrixX3(pitch), multiply(axes, rotationMatrixY3(yaw)));
    for (size_t i = 0; i < 3; ++i) {
        inverseView[i] = turned[i];
    }
    view = inverse(inverseView);
}

}  // namespace Ulvo
