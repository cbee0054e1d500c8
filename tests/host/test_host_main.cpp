// The test host: KorvelDunmereRecompiled's start-up accepting the synthetic test cartridge,
// with the test game's boot routine in place of the game's. Two options of its own, only at
// the front of the command line, are taken off before the start-up reads it:
//   --test-graphics-timeout-ms N   the release thread's wait for graphics (30 s otherwise)
//   --test-renderer-never-valid    a renderer that never becomes ready, in every run
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/program.h"
#include "osrt/renderer/renderer_context.h"
#include "support/inert_renderer.h"
#include "synthetic_edition.h"
#include "test_game.h"

namespace {


std::unique_ptr<osrt::renderer::RendererContext> create_never_valid_renderer(uint8_t*, osrt::renderer::WindowHandle,
                                                                             bool) {
    // A renderer whose set-up found no usable device.
    return std::make_unique<test_support::InertRenderer>(false, osrt::renderer::setup_no_compatible_device);
}

// Takes the test options off the front of `arguments` (the program name stays first).
host::RunSeams take_test_options(std::vector<char*>& arguments) {
    host::RunSeams seams;
    seams.boot_routine = test_support::test_game_boot;
    if (arguments.empty()) {
        return seams;
    }
    auto next = arguments.begin() + 1;
    for (;;) {
        if (next + 1 < arguments.end() && std::strcmp(*next, "--test-graphics-timeout-ms") == 0) {
            seams.graphics_timeout = std::chrono::milliseconds(std::atoi(next[1]));
            next = arguments.erase(next, next + 2);
        } else if (next < arguments.end() && std::strcmp(*next, "--test-renderer-never-valid") == 0) {
            seams.create_renderer = create_never_valid_renderer;
            next = arguments.erase(next);
        } else {
            return seams;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    host::RunSeams seams = take_test_options(arguments);
    test_support::register_test_game_routines();
    return host::run_program(static_cast<int>(arguments.size()), arguments.data(), test_support::synthetic_edition(),
                             seams);
}
