#pragma once
// The project's small stand-in for the Im3d gizmo library: a context whose frames the
// inspector begins and ends beside ImGui's. Windows that draw gizmos read the frame's
// time step and viewport from it; outside a frame there is nothing to draw into.
#include <cstdint>

namespace Ulvo {

class Im3dContext {
public:
    // Starts a frame of `deltaTime` seconds over a viewport of the given size in pixels. A frame
    // still open is ended first.
    void newFrame(float deltaTime, float viewportWidth, float viewportHeight);
    // Ends the open frame; nothing when none is open.
    void endFrame();

    bool inFrame() const {
        return inFrame_;
    }
    // Frames ended so far.
    uint64_t frameCount() const {
        return frameCount_;
    }
    float deltaTime() const {
        return deltaTime_;
    }
    float viewportWidth() const {
        return viewportWidth_;
    }
    float viewportHeight() const {
        return viewportHeight_;
    }

private:
    bool inFrame_ = false;
    uint64_t frameCount_ = 0;
    float deltaTime_ = 0.0f;
    float viewportWidth_ = 0.0f;
    float viewportHeight_ = 0.0f;
};

}  // namespace Ulvo
