/*
 * Tracks whether a frame is open and counts finished ones; opening a frame first closes any frame
 * still open.
 */
#include "ulvo/im3d.h"

namespace Ulvo {

void Im3dContext::newFrame(float deltaTime, float viewportWidth, float viewportHeight) {
    endFrame();
    inFrame_ = true;
    deltaTime_ = deltaTime;
    viewportWidth_ = viewportWidth;
    viewportHeight_ = viewportHeight;
}

void Im3dContext::endFrame() {
    if (inFrame_) {
        inFrame_ = false;
        ++frameCount_;
    }
}

}  // namespace Ulvo
