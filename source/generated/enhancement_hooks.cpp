#include "generated/enhancement_hooks.h"

namespace generated {
namespace {

// Written before the game's threads start, read by them afterwards.
FrameEnhancementHooks installed_hooks;
ControllerPakHooks installed_pak_hooks;

}  // namespace

void install_frame_enhancement_hooks(const FrameEnhancementHooks& hooks) { installed_hooks = hooks; }

const FrameEnhancementHooks& frame_enhancement_hooks() { return installed_hooks; }

void install_controller_pak_hooks(const ControllerPakHooks& hooks) { installed_pak_hooks = hooks; }

const ControllerPakHooks& controller_pak_hooks() { return installed_pak_hooks; }

}  // namespace generated
