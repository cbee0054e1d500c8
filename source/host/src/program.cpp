/*
 * Runs the start-up in a fixed order: exit handlers, paths and crash handler, command line,
 * runtime folder, host services, game registration, cartridge selection, then the runtime itself.
 * A refused argument or a failed folder, registration or selection returns its own exit status at
 * once, and the later steps do not run. hand_over_to_runtime then blocks on the finished
 * configuration while a second thread releases the game. The seams let a caller replace the boot
 * routine, section registration, renderer and controller input; null pointers keep the normal
 * ones.
 */
#include "host/program.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/cartridge_selection.h"
#include "host/command_line.h"
#include "host/controller_paks.h"
#include "host/counters.h"
#include "host/crash_handler.h"
#include "host/enhancement_discs.h"
#include "host/exit_status.h"
#include "host/game_entry.h"
#include "host/music_trace.h"
#include "host/options.h"
#include "host/paths.h"
#include "host/release_thread.h"
#include "host/rumble.h"
#include "host/screenshots.h"
#include "host/start_config.h"
#include "recomp/game.h"

namespace host {
namespace {

constexpr int32_t headless_default_seconds = 10;

// They run in the reverse order when the process returns from main or exits normally.
void register_exit_handlers() {
    // Registered before the command line is parsed, so an early return from run_program also
    // reaches them at exit.
    std::atexit(rumble_shutdown);
    std::atexit(stop_external_music_worker);
    std::atexit(stop_cinematic_soundtrack);
}

bool create_runtime_folder(const std::filesystem::path& runtime_dir) {
    std::error_code error;
    // A folder that already exists is not an error here, and missing parents are created too.
    std::filesystem::create_directories(runtime_dir, error);
    if (error) {
        std::fprintf(stderr, "Could not create runtime directory: %s\n", error.message().c_str());
        std::fprintf(stderr, "[host] the runtime folder is %s\n", runtime_dir.c_str());
        return false;
    }
    return true;
}

// The host services the game needs, in the start-up's fixed order. The command line's music
// and cinematics choices override options.json for this run only.
void prepare_host_services(const CommandLine& settings, const std::filesystem::path& runtime_dir) {
    scan_enhancement_discs({get_data_root() / "roms", get_exe_dir() / "roms"}, settings.enhancement_discs);
    movie_init(settings.ffmpeg_path);
    load_options(runtime_dir);
    // Both overrides must follow load_options, or the stored choices could replace them.
    if (settings.music_source_given) {
        set_music_source(settings.music_source);
    }
    if (settings.playstation_cinematics_given) {
        set_playstation_cinematics(settings.playstation_cinematics);
    }
    init_controller_paks(runtime_dir / "saves");
    init_screenshots(get_screenshots_dir());
    init_music_trace(runtime_dir);
}

void announce_run(const CommandLine& settings, uint64_t digest, uint64_t entry_address) {
    std::fprintf(stderr, "[host] validated US ROM (XXH3 0x%016" PRIX64 ")\n", digest);
    // Keeps the low 32 bits for the eight-digit print, so 0xFFFFFFFF80000400 shows as 0x80000400.
    auto entry = static_cast<uint32_t>(entry_address);
    if (settings.seconds == 0) {
        std::fprintf(stderr,
                     "[host] prepared source-derived entrypoint 0x%08" PRIX32
                     " for an interactive Ulvo run; close the window to exit\n",
                     entry);
    } else {
        std::fprintf(stderr,
                     "[host] prepared source-derived entrypoint 0x%08" PRIX32 " for a %d-second %s validation run\n",
                     entry, settings.seconds, settings.headless ? "headless" : "Ulvo");
    }
}

// The release thread waits for graphics and starts the game while this thread runs the
// runtime. start_runtime returns only if the runtime shuts down by itself; a timed run or a
// graphics time-out ends the process from the release thread before that.
int hand_over_to_runtime(const recomp::StartConfig& config, ReleaseSettings release) {
    // Started first because start_runtime holds this thread until the runtime shuts down.
    std::thread release_thread_handle(release_thread, std::move(release));
    recomp::start_runtime(config);
    // A std::thread that is still joinable when destroyed terminates the process, so the join is
    // needed even though an interactive run's release thread ends early.
    release_thread_handle.join();
    std::fprintf(stderr, "[host] stopped cleanly; display_lists=%u rsp_tasks=%u\n", display_list_count.load(),
                 rsp_task_count.load());
    return exit_ok;
}

}  // namespace

int run_program(int argc, char** argv, const CartridgeEdition& edition, const RunSeams& seams) {
    register_exit_handlers();
    // setvbuf has to come before other operations on stdout; unbuffered text appears at once and
    // is not lost if the process ends abruptly.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    init_paths();
    const std::filesystem::path& runtime_dir = get_runtime_dir();
    install_crash_handler(runtime_dir);

    // argc may be 0, in which case the range is empty instead of starting past its end.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);  // after the program name
    CommandLineOutcome parsed = parse_command_line(arguments);
    if (parsed.action == CommandLineOutcome::Action::help) {
        std::fputs(usage_line, stdout);
        return exit_ok;
    }
    if (parsed.action == CommandLineOutcome::Action::refuse) {
        std::fputs(parsed.error_message.c_str(), stderr);
        return exit_bad_argument;
    }
    CommandLine& settings = parsed.settings;
    // Zero seconds means a run without a time limit, ended by closing the window; a headless run
    // has no window to close, so it gets 10 seconds.
    if (settings.headless && settings.seconds == 0) {
        settings.seconds = headless_default_seconds;
    }

    if (!create_runtime_folder(runtime_dir)) {
        return exit_runtime_folder;
    }
    recomp::set_config_path(runtime_dir);
    prepare_host_services(settings, runtime_dir);

    // Without a configured digest nothing is validated against it (selection refuses first).
    recomp::GameEntry entry = make_game_entry(edition.xxh3.value_or(0));
    // Replaced before register_game, which receives the finished entry.
    if (seams.boot_routine != nullptr) {
        entry.entry_function = seams.boot_routine;
    }
    if (!recomp::register_game(entry)) {
        std::fputs("Failed to register Korvel with the runtime.\n", stderr);
        return exit_registration;
    }
    if (seams.register_sections != nullptr) {
        seams.register_sections();
    } else {
        register_game_overlays();
    }
    install_game_hooks();
    if (!select_cartridge(settings, edition)) {
        return exit_no_cartridge;
    }
    // Comes after selection, so a run refused for its cartridge does not report a validated ROM.
    announce_run(settings, entry.cartridge_digest, entry.entry_address);
    recomp::StartConfig config = make_start_config(settings.headless);
    if (seams.create_renderer != nullptr) {
        config.renderer_callbacks.create_render_context = seams.create_renderer;
    }
    if (seams.read_controller != nullptr) {
        config.input_callbacks.get_input = seams.read_controller;
    }
    return hand_over_to_runtime(config, {entry.game_id, settings.seconds, seams.graphics_timeout});
}

}  // namespace host
