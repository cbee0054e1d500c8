#pragma once
// Test-only replacements inside start_runtime, so tests can make the console-memory
// reservation fail or give the Game Start Thread a body of their own, and the program version
// start_runtime would store. The product never installs a seam.
#include <cstdint>
#include <memory>

#include "osrt/renderer/renderer_context.h"
#include "recomp/console_memory.h"
#include "recomp/version.h"

namespace recomp::test_seam {

struct StartRuntimeSeam {
    // Replaces ConsoleMemory::reserve when set; returning null makes the reservation fail.
    std::unique_ptr<ConsoleMemory> (*reserve_console_memory)() = nullptr;
    // Replaces the Game Start Thread's body when set.
    void (*game_start_thread)(uint8_t* rdram, osrt::renderer::WindowHandle window) = nullptr;
};

void set_start_runtime_seam(const StartRuntimeSeam& seam);

// Stores the program version as start_runtime does from its start configuration.
void set_project_version(const Version& version);

}  // namespace recomp::test_seam
