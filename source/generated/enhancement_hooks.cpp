#include "generated/enhancement_hooks.h"

namespace generated {
namespace {

// Written before the game's threads start, read by them afterwards.
FrameEnhancementHooks installed_hooks;

}  // namespace

void install_frame_enhancement_hooks(const FrameEnhancementHooks& hooks) { installed_hooks = hooks; }

const FrameEnhancementHooks& frame_enhancement_hooks() { return installed_hooks; }

}  // namespace generated
