// The test host: KorvelDunmereRecompiled's start-up accepting the synthetic test cartridge,
// with the test game's boot routine in place of the game's. Options of its own, only at the
// front of the command line, are taken off before the start-up reads it:
//   --test-game-data               the project's game-data cartridge (the image the build writes
//                                  to build/game_data/game_data.z64) in place of the synthetic
//                                  test cartridge: the game's own boot routine runs on it
//   --test-game-data-missing-routine   the same, with the image's variant whose player's unit
//                                  takes a behaviour routine no routine has (build/game_data/
//                                  game_data_missing_routine.z64)
//   --test-edition-of FILE         the dump in FILE is the edition (its digest is taken here),
//                                  and the game's own boot routine runs on it: a dump of random
//                                  words runs as the game would on a cartridge of random code
//   --test-hooked-functions        the synthetic cartridge with the MIPS code of a small game of
//                                  hookable functions (hooked_functions_run.h), whose sections
//                                  stand in for the game's; the boot routine calls them first
//   --test-controller-script FILE  controller 1 follows the script in FILE (controller_script.h)
//                                  instead of the window's devices; at each step a line says
//                                  how many frames of sound the audio output has taken so far,
//                                  so a test finds the step's moment in an audio capture
//   --test-capture-frame FILE      in a headless run with a controller script: at the script's
//                                  end the next graphics task and console memory are written to
//                                  FILE (frame_capture.h) before the run ends
//   --test-graphics-timeout-ms N   the release thread's wait for graphics (30 s otherwise)
//   --test-renderer-never-valid    a renderer that never becomes ready, in every run
//   --test-renderer-knows-microcode   the program's windowed renderer, whose interpreter also
//                                     knows the cartridge's made-up microcodes (as F3DEX2
//                                     builds), so its display lists run to their full sync
//   --test-report-presentation-rate   with the renderer above, a line of the frames per second
//                                     the window shows every second (presentation_rate_report.h)
//   --test-lockstep                the run in lockstep (osrt/lockstep.h): once the game starts,
//                                  the video interrupt ticks only while the game waits for it,
//                                  and the console clock and the audio device follow its ticks,
//                                  so two runs of one script repeat each other byte for byte
//   --test-multiplayer-setup PLAYERS FRAMES FILE
//                                  the test game opens the game's multiplayer set-up page for
//                                  PLAYERS (2 to 4) players instead of drawing its scene, draws
//                                  it FRAMES (1 to 600) times, writing each frame's display list
//                                  to FILE (multiplayer_setup_run.h), and the run ends
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controller_script.h"
#include "frame_capture.h"
#include "frontend/front_end_layout.h"
#include "game_data_digests.h"
#include "generated/routines.h"
#include "hooked_functions_run.h"
#include "host/audio_output.h"
#include "host/diagnostic_renderer.h"
#include "host/exit_status.h"
#include "host/input.h"
#include "host/program.h"
#include "host/release_thread.h"
#include "host/renderer_bridge.h"
#include "multiplayer_setup_run.h"
#include "objects/player_layout.h"
#include "osrt/lockstep.h"
#include "osrt/renderer/renderer_context.h"
#include "presentation_rate_report.h"
#include "recomp/cartridge.h"
#include "recomp/memory.h"
#include "support/game_data_cartridge.h"
#include "support/hookable_game_code.h"
#include "support/inert_renderer.h"
#include "synthetic_edition.h"
#include "system/game_state_layout.h"
#include "test_game.h"
#include "ulvo/application.h"
#include "ulvo/gbi_database.h"
#include "ulvo/interpreter.h"

namespace {

namespace game_data = test_support::game_data;

// A made-up microcode the renderer is told of: the digests of its text and data segments as
// they lie in console memory (host-order words) and the build it stands for.
struct KnownMicrocode {
    const Ulvo::GBIInstance* build;
    Ulvo::GBISegment text;
    Ulvo::GBISegment data;
};

Ulvo::GBISegment segment_of(const Ulvo::GBIInstance* build, const std::vector<uint32_t>& words) {
    auto bytes = static_cast<uint32_t>(4 * words.size());
    return {bytes, XXH3_64bits(words.data(), bytes), {build}};
}

template <uint32_t Size>
std::vector<uint32_t> test_game_segment(uint32_t (*word)(uint32_t)) {
    std::vector<uint32_t> words(Size / 4);
    for (uint32_t i = 0; i < words.size(); ++i) {
        words[i] = word(i);
    }
    return words;
}

// The test game's one microcode.
std::vector<KnownMicrocode> test_game_microcodes() {
    static const Ulvo::GBIInstance build{"test game F3DEX2", Ulvo::GBIFamily::F3DEX2, 0, 1, 0, 0, 1};
    using namespace test_support;
    return {{&build, segment_of(&build, test_game_segment<test_microcode_text_size>(test_microcode_text_word)),
             segment_of(&build, test_game_segment<test_microcode_data_size>(test_microcode_data_word))}};
}

// The game-data image's two microcodes: the text, then the data of each, in the builder's order.
std::vector<KnownMicrocode> game_data_microcodes() {
    static const Ulvo::GBIInstance builds[] = {{"game data first F3DEX2", Ulvo::GBIFamily::F3DEX2, 0, 1, 0, 0, 1},
                                               {"game data second F3DEX2", Ulvo::GBIFamily::F3DEX2, 0, 1, 0, 0, 1}};
    const std::vector<game_data::MicrocodeSegment> segments = game_data::graphics_microcode_segments();
    std::vector<KnownMicrocode> known;
    for (std::size_t k = 0; k < std::size(builds); ++k) {
        known.push_back({&builds[k], segment_of(&builds[k], game_data::microcode_segment_words(segments[k])),
                         segment_of(&builds[k], game_data::microcode_segment_words(segments[k + 2]))});
    }
    return known;
}

// Which cartridge the test host runs: its edition, the microcodes its graphics tasks name, and
// whether the test game stands in for the game.
struct Cartridge {
    host::CartridgeEdition edition;
    std::vector<KnownMicrocode> microcodes;
    bool test_game = true;
};
Cartridge cartridge;

// The built-in microcodes and the cartridge's.
const Ulvo::GBIDatabase& microcodes_with_the_cartridges() {
    static const Ulvo::GBIDatabase database = [] {
        const Ulvo::GBIDatabase& built_in = Ulvo::GBIDatabase::builtIn();
        std::vector<Ulvo::GBISegment> text = built_in.textSegments();
        std::vector<Ulvo::GBISegment> data = built_in.dataSegments();
        for (const KnownMicrocode& microcode : cartridge.microcodes) {
            text.push_back(microcode.text);
            data.push_back(microcode.data);
        }
        auto by_size = [](const Ulvo::GBISegment& a, const Ulvo::GBISegment& b) {
            return a.size < b.size;
        };
        std::stable_sort(text.begin(), text.end(), by_size);
        std::stable_sort(data.begin(), data.end(), by_size);
        return Ulvo::GBIDatabase(std::move(text), std::move(data));
    }();
    return database;
}

bool report_presentation_rate = false;

std::unique_ptr<osrt::renderer::RendererContext> create_renderer_knowing_microcode(uint8_t* rdram,
                                                                                   osrt::renderer::WindowHandle window,
                                                                                   bool) {
    std::fprintf(stderr, "[ulvo] creating renderer\n");
    Ulvo::ApplicationFactories factories = Ulvo::productFactories();
    factories.createInterpreter = [] {
        return std::make_unique<Ulvo::Interpreter>(microcodes_with_the_cartridges(), Ulvo::builtInFamilySetups());
    };
    std::unique_ptr<host::UlvoApplicationPort> application =
        host::make_ulvo_application(rdram, window, std::move(factories));
    if (report_presentation_rate) {
        application = test_host::reporting_presentation_rate(std::move(application));
    }
    return std::make_unique<host::UlvoRenderer>(std::move(application));
}

std::unique_ptr<osrt::renderer::RendererContext> create_never_valid_renderer(uint8_t*, osrt::renderer::WindowHandle,
                                                                             bool) {
    // A renderer whose set-up found no usable device.
    return std::make_unique<test_support::InertRenderer>(false, osrt::renderer::setup_no_compatible_device);
}

// The scripted controller of a run with a script, and the console memory it reads the game's
// counters from: the boot routine's, recorded as the game starts. With a capture file, the
// script's end arms the capture (once), and the run ends once the frame is written.
struct ControllerScript {
    std::mutex mutex;
    std::unique_ptr<test_host::ScriptedController> controller;
    recomp_func_t* boot_routine = nullptr;
    std::atomic<uint8_t*> rdram{nullptr};
    const char* capture_path = nullptr;
    bool capture_armed = false;
};
ControllerScript script;

void frame_captured(bool written) {
    std::fprintf(stderr, "[test-host] frame capture %s: %s\n", script.capture_path,
                 written ? "written" : "cannot be written");
    host::end_timed_run();
}

std::unique_ptr<osrt::renderer::RendererContext> create_capturing_renderer(uint8_t* rdram,
                                                                           osrt::renderer::WindowHandle window,
                                                                           bool developer_mode) {
    return test_host::capturing_renderer(host::create_diagnostic_renderer(rdram, window, developer_mode), rdram,
                                         script.capture_path, frame_captured);
}

void boot_recording_memory(uint8_t* rdram, recomp_context* ctx) {
    script.rdram.store(rdram);
    script.boot_routine(rdram, ctx);
}

// Where player 1's unit stands, when a level made one.
void report_player_unit(const uint8_t* rdram) {
    using namespace generated::objects;
    const uint32_t player = player_object(rdram, 0);
    const uint32_t unit_object = player != 0 ? recomp::load_u32(rdram, player + player::unit) : 0;
    if (unit_object == 0) {
        return;
    }
    std::fprintf(stderr, "[test-host] controller script: player 1's unit stands at %.3f %.3f %.3f\n",
                 recomp::load_f32(rdram, unit_object + unit::x), recomp::load_f32(rdram, unit_object + unit::y),
                 recomp::load_f32(rdram, unit_object + unit::z));
}

bool read_scripted_controller(int port, uint16_t* buttons, float* x, float* y) {
    uint8_t* rdram = script.rdram.load();
    if (port != 0 || rdram == nullptr) {
        return host::get_input(port, buttons, x, y);
    }
    // The frame counter is the first word of the game state record.
    const uint32_t frame = recomp::load_u32(rdram, generated::system::game_state_record);
    const uint32_t page = recomp::load_u32(rdram, generated::frontend::front_end_page);
    std::lock_guard lock(script.mutex);
    test_host::ScriptedController& controller = *script.controller;
    test_host::ScriptReading reading = controller.read(frame, page);
    if (reading.step_started) {
        std::fprintf(stderr, "[test-host] controller script: step %zu of %zu at frame %u, page %u\n",
                     controller.current_step() + 1, controller.step_count(), frame, page);
        std::fprintf(stderr, "[test-host] sound taken before step %zu: %llu frames\n", controller.current_step() + 1,
                     static_cast<unsigned long long>(host::audio_frames_taken()));
    }
    if (reading.end && !script.capture_armed) {
        const auto level = static_cast<int32_t>(recomp::load_u32(rdram, generated::system::current_level));
        std::fprintf(stderr, "[test-host] controller script: the run ends at frame %u, level %d\n", frame, level);
        report_player_unit(rdram);
        if (script.capture_path == nullptr) {
            host::end_timed_run();
        }
        script.capture_armed = true;
        test_host::arm_frame_capture();
    }
    *buttons = reading.buttons;
    *x = reading.stick_x;
    *y = reading.stick_y;
    return true;
}

// Reads the script in `path` and has the run's controller 1 follow it; false, with a line
// saying why, when the file cannot be read or holds a line that is not a step.
bool follow_controller_script(const char* path, host::RunSeams& seams) {
    constexpr std::size_t largest_script = 64 * 1024;
    const std::vector<uint8_t> bytes = recomp::read_whole_file(path, largest_script);
    if (bytes.empty()) {
        std::fprintf(stderr, "[test-host] controller script %s: cannot be read, or empty or larger than 64 KiB\n",
                     path);
        return false;
    }
    std::string error;
    auto steps = test_host::parse_controller_script(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
    if (!steps) {
        std::fprintf(stderr, "[test-host] controller script %s: %s\n", path, error.c_str());
        return false;
    }
    script.controller = std::make_unique<test_host::ScriptedController>(std::move(*steps));
    script.boot_routine = seams.boot_routine != nullptr ? seams.boot_routine : func_80000400;
    seams.boot_routine = boot_recording_memory;
    seams.read_controller = read_scripted_controller;
    return true;
}

// Reads "PLAYERS FRAMES FILE" of a page run; false, with a line saying why, when the numbers are
// out of range or the cartridge is not the test game's.
bool request_page_run(char** values) {
    char* end = nullptr;
    const long players = std::strtol(values[0], &end, 10);
    const bool players_read = *end == '\0';
    const long frames = std::strtol(values[1], &end, 10);
    if (!players_read || *end != '\0' || players < 2 || players > 4 || frames < 1 || frames > 600) {
        std::fprintf(stderr,
                     "[test-host] multiplayer set-up run: %s players and %s frames are not 2 to 4 and 1 to 600\n",
                     values[0], values[1]);
        return false;
    }
    if (!cartridge.test_game) {
        std::fprintf(stderr, "[test-host] multiplayer set-up run: only the test game runs the page\n");
        return false;
    }
    test_support::request_multiplayer_setup_run(
        {static_cast<uint32_t>(players), static_cast<uint32_t>(frames), values[2]});
    return true;
}

// The digest validation takes of a dump's big-endian image; none when it is no dump.
std::optional<uint64_t> digest_of_dump(const char* path) {
    std::optional<std::vector<uint8_t>> image =
        recomp::big_endian_image(recomp::read_whole_file(path, recomp::largest_cartridge_file));
    if (!image) {
        return std::nullopt;
    }
    return recomp::cartridge_digest(*image);
}

// Takes the test options off the front of `arguments` (the program name stays first); the
// cartridge option comes first of them.
// The game-data image with these digests, field by field: assigned from a braced temporary, its
// digest string made GCC 12's Release build warn falsely that it might be used uninitialised.
void use_game_data_cartridge(uint64_t xxh3, const char* sha1) {
    cartridge.edition.xxh3 = xxh3;
    cartridge.edition.sha1 = sha1;
    cartridge.microcodes = game_data_microcodes();
    cartridge.test_game = false;
}

std::optional<host::RunSeams> take_test_options(std::vector<char*>& arguments) {
    host::RunSeams seams;
    cartridge = {test_support::synthetic_edition(), test_game_microcodes(), true};
    if (arguments.empty()) {
        seams.boot_routine = test_support::test_game_boot;
        return seams;
    }
    auto next = arguments.begin() + 1;
    if (next < arguments.end() && std::strcmp(*next, "--test-game-data") == 0) {
        use_game_data_cartridge(game_data::built_image_xxh3, game_data::built_image_sha1);
        next = arguments.erase(next);
    } else if (next < arguments.end() && std::strcmp(*next, "--test-game-data-missing-routine") == 0) {
        use_game_data_cartridge(game_data::built_variant_image_xxh3, game_data::built_variant_image_sha1);
        next = arguments.erase(next);
    } else if (next + 1 < arguments.end() && std::strcmp(*next, "--test-edition-of") == 0) {
        std::optional<uint64_t> digest = digest_of_dump(next[1]);
        if (!digest) {
            std::fprintf(stderr, "[test-host] %s is no cartridge dump\n", next[1]);
            return std::nullopt;
        }
        cartridge = {{*digest, ""}, game_data_microcodes(), false};
        next = arguments.erase(next, next + 2);
    } else if (next < arguments.end() && std::strcmp(*next, "--test-hooked-functions") == 0) {
        cartridge = {test_support::hooked_functions_edition(), test_game_microcodes(), true};
        seams.register_sections = test_support::hookable::register_hookable_sections;
        next = arguments.erase(next);
    }
    seams.boot_routine = !cartridge.test_game                 ? nullptr
                         : seams.register_sections != nullptr ? test_support::hooked_functions_boot
                                                              : test_support::test_game_boot;
    for (;;) {
        if (next + 1 < arguments.end() && std::strcmp(*next, "--test-controller-script") == 0) {
            if (!follow_controller_script(next[1], seams)) {
                return std::nullopt;
            }
            next = arguments.erase(next, next + 2);
        } else if (next + 1 < arguments.end() && std::strcmp(*next, "--test-capture-frame") == 0) {
            script.capture_path = next[1];
            seams.create_renderer = create_capturing_renderer;
            next = arguments.erase(next, next + 2);
        } else if (next + 1 < arguments.end() && std::strcmp(*next, "--test-graphics-timeout-ms") == 0) {
            seams.graphics_timeout = std::chrono::milliseconds(std::atoi(next[1]));
            next = arguments.erase(next, next + 2);
        } else if (next + 3 < arguments.end() && std::strcmp(*next, "--test-multiplayer-setup") == 0) {
            if (!request_page_run(&next[1])) {
                return std::nullopt;
            }
            next = arguments.erase(next, next + 4);
        } else if (next < arguments.end() && std::strcmp(*next, "--test-renderer-never-valid") == 0) {
            seams.create_renderer = create_never_valid_renderer;
            next = arguments.erase(next);
        } else if (next < arguments.end() && std::strcmp(*next, "--test-renderer-knows-microcode") == 0) {
            seams.create_renderer = create_renderer_knowing_microcode;
            next = arguments.erase(next);
        } else if (next < arguments.end() && std::strcmp(*next, "--test-report-presentation-rate") == 0) {
            report_presentation_rate = true;
            next = arguments.erase(next);
        } else if (next < arguments.end() && std::strcmp(*next, "--test-lockstep") == 0) {
            osrt::use_lockstep_pacing();
            next = arguments.erase(next);
        } else {
            return seams;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    std::optional<host::RunSeams> seams = take_test_options(arguments);
    if (!seams) {
        return host::exit_bad_argument;
    }
    if (cartridge.test_game) {
        test_support::register_test_game_routines();
    }
    return host::run_program(static_cast<int>(arguments.size()), arguments.data(), cartridge.edition, *seams);
}
