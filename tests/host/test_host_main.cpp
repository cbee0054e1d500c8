// The test host: KorvelDunmereRecompiled's start-up accepting the synthetic test cartridge,
// with the test game's boot routine in place of the game's. Two options of its own, only at
// the front of the command line, are taken off before the start-up reads it:
//   --test-graphics-timeout-ms N   the release thread's wait for graphics (30 s otherwise)
//   --test-renderer-never-valid    a renderer that never becomes ready, in every run
//   --test-renderer-knows-microcode   the program's windowed renderer, whose interpreter also
//                                     knows the test game's microcode (as an F3DEX2 build), so
//                                     its display lists run to their full sync
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/program.h"
#include "host/renderer_bridge.h"
#include "osrt/renderer/renderer_context.h"
#include "support/inert_renderer.h"
#include "synthetic_edition.h"
#include "test_game.h"
#include "ulvo/application.h"
#include "ulvo/gbi_database.h"
#include "ulvo/interpreter.h"

namespace {

// The digest of a segment of made-up words as it lies in console memory (host-order words).
template <uint32_t Size>
uint64_t segment_digest(uint32_t (*word)(uint32_t)) {
    std::array<uint32_t, Size / 4> words{};
    for (uint32_t i = 0; i < words.size(); ++i) {
        words[i] = word(i);
    }
    return XXH3_64bits(words.data(), Size);
}

// The built-in microcodes and the test game's.
const Ulvo::GBIDatabase& microcodes_with_the_test_game() {
    static const Ulvo::GBIInstance test_build{"test game F3DEX2", Ulvo::GBIFamily::F3DEX2, 0, 1, 0, 0, 1};
    static const Ulvo::GBIDatabase database = [] {
        const Ulvo::GBIDatabase& built_in = Ulvo::GBIDatabase::builtIn();
        std::vector<Ulvo::GBISegment> text = built_in.textSegments();
        std::vector<Ulvo::GBISegment> data = built_in.dataSegments();
        text.push_back({test_support::test_microcode_text_size,
                        segment_digest<test_support::test_microcode_text_size>(test_support::test_microcode_text_word),
                        {&test_build}});
        data.push_back({test_support::test_microcode_data_size,
                        segment_digest<test_support::test_microcode_data_size>(test_support::test_microcode_data_word),
                        {&test_build}});
        auto by_size = [](const Ulvo::GBISegment& a, const Ulvo::GBISegment& b) { return a.size < b.size; };
        std::stable_sort(text.begin(), text.end(), by_size);
        std::stable_sort(data.begin(), data.end(), by_size);
        return Ulvo::GBIDatabase(std::move(text), std::move(data));
    }();
    return database;
}

std::unique_ptr<osrt::renderer::RendererContext> create_renderer_knowing_microcode(
    uint8_t* rdram, osrt::renderer::WindowHandle window, bool) {
    std::fprintf(stderr, "[ulvo] creating renderer\n");
    Ulvo::ApplicationFactories factories = Ulvo::productFactories();
    factories.createInterpreter = [] {
        return std::make_unique<Ulvo::Interpreter>(microcodes_with_the_test_game(), Ulvo::builtInFamilySetups());
    };
    return std::make_unique<host::UlvoRenderer>(host::make_ulvo_application(rdram, window, std::move(factories)));
}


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
        } else if (next < arguments.end() && std::strcmp(*next, "--test-renderer-knows-microcode") == 0) {
            seams.create_renderer = create_renderer_knowing_microcode;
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
