#pragma once
// The program's start-up on the main thread, from the at-exit handlers to the hand-over to
// the runtime.
#include <chrono>

#include "host/cartridge_edition.h"
#include "host/release_thread.h"
#include "osrt/callbacks.h"
#include "recomp/context.h"

namespace host {

// What a test build may change in a run. The product always runs with the defaults.
struct RunSeams {
    recomp_func_t* boot_routine = nullptr;  // null: the game's boot routine func_80000400
    // The renderer factory of every run; null: the one the run asks for.
    decltype(osrt::RendererCallbacks::create_render_context) create_renderer = nullptr;
    std::chrono::milliseconds graphics_timeout = default_graphics_timeout;
    // What the game reads from its controllers; null: the window's devices.
    decltype(osrt::InputCallbacks::get_input) read_controller = nullptr;
    // Registers the section table of the game's code; null: the game's own.
    void (*register_sections)() = nullptr;
};

// Runs the start-up with the program's arguments, then the runtime, and returns the
// process's exit status (unless the release thread ends the process first). `edition` says
// which cartridge dump validation accepts.
int run_program(int argc, char** argv, const CartridgeEdition& edition, const RunSeams& seams = {});

}  // namespace host
