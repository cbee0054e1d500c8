#pragma once
// The free camera of the inspector's debugger: a developer flies through a captured frame with
// the mouse. The debugger enables it and fills it from a projection of the inspected workload;
// the inspector frame moves it (on the thread that draws the inspector) and the State copies it
// into every workload it stamps.
#include <cstdint>

#include "ulvo/vector_math.h"

namespace platform {
class InputDevices;
}

namespace Ulvo {

// What drives the camera in one inspector frame.
struct DebuggerCameraControls {
    bool uiCapturesMouse = false;  // the inspector's UI wants the mouse (a window is dragged, ...)
    bool middleButtonDown = false;
    bool leftControlDown = false;
    bool leftAltDown = false;

    // The buttons and keys as the input devices report them; whether the UI captures the mouse is
    // the UI library's answer, passed in.
    static DebuggerCameraControls read(const platform::InputDevices& input, bool uiCapturesMouse);
};

struct DebuggerCamera {
    bool enabled = false;
    uint32_t reserved = 0;  // cleared whenever the debugger initialises the camera
    float4x4 view = identityMatrix4();
    // Rows: the right, up and forward axes (fourth element 0) and the eye position (fourth 1).
    float4x4 inverseView;
    float4x4 projection;
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fieldOfView = 0.75f;  // vertical, in radians

    // Places the eye looking at the target (forward points from the target to the eye). With the
    // eye straight above or below the target the world x axis is the right axis; with the eye on
    // the target the camera looks along the world z axis.
    void lookAt(float3 eye, float3 target);
    // Moves the camera by the cursor's motion while the middle button is held: with left Ctrl it
    // dollies, with left Alt it orbits, otherwise it pans; the motion is measured in display sizes,
    // so a drag over the whole display pans by a fifth of the depth range. Nothing moves while the
    // camera is disabled, the UI captures the mouse or the display has no area. lastCursor becomes
    // cursor in every case.
    void update(int2& lastCursor, int2 cursor, int2 displaySize, const DebuggerCameraControls& controls);
    // view = view x translation(offset): the offset is in view space.
    void translate(float3 offset);
    // Turns the axes by yaw about the view's y axis and then by pitch about its x axis (radians);
    // the eye stays where it is.
    void rotate(float yaw, float pitch);
};

}  // namespace Ulvo
