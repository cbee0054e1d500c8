#pragma once
// The inspector debugger's state that reaches every workload the State stamps and every
// present request it makes: the State keeps it, the inspector's debugger edits it in place.
#include <cstdint>

#include "ulvo/debugger_camera.h"
#include "ulvo/workload.h"

namespace Ulvo {

// The inspector debugger's state that reaches every workload the State stamps and every
// present request it makes.
struct DebuggerState {
    bool paused = false;
    int32_t selectedPair = -1;  // negative: no framebuffer pair selected
    DrawCallIndices selection;
    uint32_t view = 0;
    DebuggerCamera camera;
    // Where a paused repeat is drawn between the previous game frame (0) and this one (1).
    float interpolationWeight = 1.0f;
};

}  // namespace Ulvo
