#pragma once
// The host functions that recompiled game code calls at fixed points. The enhancement hooks of
// the one-player frame: the frame's begin and end, and the opening and closing of the
// renderer-extension commands in its display list; a hook left null is not called, and the
// frame is then the game's own. The controller-pak hooks: the raw block access and the probes
// of the controller-pak code. The host installs both tables before the game starts.
#include <cstdint>

#include "recomp/context.h"

namespace generated {

struct FrameEnhancementHooks {
    // After the frame's camera is chosen, before its aspect is read; a0 holds the word at
    // 0x800B9A5C, as for the display-list start that follows.
    void (*begin_frame)(uint8_t* rdram, recomp_context* ctx) = nullptr;
    // Right after the display-list start.
    void (*push_display_list_extension)(uint8_t* rdram) = nullptr;
    // After the frame's 2D overlay.
    void (*pop_display_list_extension)(uint8_t* rdram) = nullptr;
    // At the frame's end, after its graphics task was handed over.
    void (*end_frame)(uint8_t* rdram) = nullptr;
};

// Replaces the installed hooks; call it only while no game thread runs.
void install_frame_enhancement_hooks(const FrameEnhancementHooks& hooks);
const FrameEnhancementHooks& frame_enhancement_hooks();

// Where the console library would talk to a pak over the serial interface, the game's
// controller-pak code calls these with its own registers; each sets v0 to a pak result code.
struct ControllerPakHooks {
    // a1 port, a2 block (low 16 bits), a3 address of the 32 bytes read.
    recomp_func_t* read_block = nullptr;
    // a1 port, a2 block, a3 address of the 32 bytes to write, the fifth argument word 1 to
    // force a write of the identity area.
    recomp_func_t* write_block = nullptr;
    // a1 port: whether a usable pak is there.
    recomp_func_t* probe = nullptr;
    // Register 30 port (a signed byte): the rumble service's probe, 11 when the port can vibrate.
    recomp_func_t* rumble_probe = nullptr;
};

// Replaces the installed hooks; call it only while no game thread runs.
void install_controller_pak_hooks(const ControllerPakHooks& hooks);
const ControllerPakHooks& controller_pak_hooks();

}  // namespace generated
