// The runtime's start on the main thread, its 1 ms pump, the quit request and the shutdown.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "game_registry.h"
#include "osrt/callbacks.h"
#include "osrt/errors.h"
#include "osrt/event_threads.h"
#include "osrt/message_queues.h"
#include "osrt/runtime_exit.h"
#include "osrt/threads.h"
#include "osrt/timers.h"
#include "recomp/cartridge.h"
#include "recomp/console_memory.h"
#include "recomp/game.h"
#include "recomp/game_start.h"
#include "recomp/game_start_state.h"
#include "recomp/mod_bridge.h"
#include "recomp/mods/mod_exports.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/overlays.h"
#include "recomp/patch_heap.h"
#include "recomp/rsp.h"
#include "recomp/runtime_test_seam.h"
#include "recomp/saves.h"
#include "zentrock/mips_decoder.h"

namespace recomp {
namespace {

using osrt::renderer::WindowHandle;

constexpr const char* runtime_source_path = "tools/Velmhost/dovoviroz/src/runtime.cpp";

// Written by start_runtime on the main thread before any runtime thread exists. Made at first
// use and never destroyed: the mod manager's last configuration writes at exit still read it.
Version& project_version() {
    static auto& version = *new Version();
    return version;
}
test_seam::StartRuntimeSeam seam;

std::mutex valid_stored_roms_mutex;
std::unordered_set<std::string> valid_stored_roms;

// Re-checks the stored cartridge of every registered game; one that no longer matches is deleted.
void check_stored_roms() {
    for (const std::string& game_id : registered_game_ids()) {
        if (check_stored_rom(*find_registered_game(game_id))) {
            std::lock_guard lock(valid_stored_roms_mutex);
            valid_stored_roms.insert(game_id);
        }
    }
}

void hand_over_callbacks(const StartConfig& config) {
    osrt::RspCallbacks rsp{rsp_init_tables, run_rsp_task};
    osrt::set_callbacks(rsp, config.renderer_callbacks, config.audio_callbacks, config.input_callbacks,
                        config.gfx_callbacks, config.event_callbacks, config.error_handling_callbacks,
                        config.thread_callbacks);
}

// The host's own window, or one the host creates when the handle asks for it.
WindowHandle choose_window(const StartConfig& config, void* gfx_data) {
    const WindowHandle& given = config.window_handle;
    bool create_requested = given.window == nullptr && given.thread_id == osrt::renderer::window_thread_id_create;
    if (create_requested && config.gfx_callbacks.create_window != nullptr) {
        return config.gfx_callbacks.create_window(gfx_data);
    }
    return given;
}

// Creates a folder of mod support with its parents. One that cannot be created (a file in its
// place, no permission) is named with the reason and what the run does without it; the run goes
// on, since mods are optional.
void create_mod_folder(const std::filesystem::path& folder, const char* without_it) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::printf("Could not create the folder %s (%s): %s\n", folder.c_str(), error.message().c_str(), without_it);
    }
}

// The MIPS decoder is set up for the live recompiler first, before any mod is scanned.
void prepare_mod_folders() {
    Zentrock::configure_instruction_decoder();
    std::filesystem::path config = get_config_path();
    create_mod_folder(config / "mods", "no mods are opened");
    create_mod_folder(config / "mod_config", "mod settings are not kept");
    set_mods_json_path(config / "mods.json");
}

// Opens the mods of the mods folder; one that fails is reported and skipped.
void scan_mods() {
    std::vector<mods::ModOpenFailure> failures = scan_mod_folder(get_mods_directory());
    for (const mods::ModOpenFailure& failure : failures) {
        std::printf("Error opening mod %s: %s (%s)\n", failure.mod_path.c_str(),
                    mods::mod_open_error_to_string(failure.error).c_str(), failure.detail.c_str());
    }
    load_mods_config();
}

// Without console memory nothing can run: the message is shown and the process ends at
// once, rather than leaving the host waiting for graphics that never come.
std::unique_ptr<ConsoleMemory> reserve_console_memory() {
    std::unique_ptr<ConsoleMemory> memory =
        seam.reserve_console_memory != nullptr ? seam.reserve_console_memory() : ConsoleMemory::reserve();
    if (memory == nullptr) {
        osrt::show_error_message("Failed to allocate memory!");
        osrt::quick_exit_with_location(runtime_source_path, __LINE__, "start_runtime", 1);
    }
    return memory;
}

// The functions patches and mods import.
void register_exports() {
    overlays::register_base_export("recomp_alloc", recomp_alloc_export);
    overlays::register_base_export("recomp_free", recomp_free_export);
    mods::register_config_exports();
    mods::register_hook_exports();
}

// A renderer that cannot start has been reported to the user by the time its failure reaches
// the top of the Game Start Thread; the thread then ends quietly, without the game, and the
// host's wait for graphics ends the run.
void run_game_start_thread(void (*body)(uint8_t*, WindowHandle), uint8_t* rdram, WindowHandle window) {
    try {
        body(rdram, window);
    } catch (const osrt::renderer_start_failure&) {
    }
}

std::thread start_game_start_thread(uint8_t* rdram, WindowHandle window) {
    auto* body = seam.game_start_thread != nullptr ? seam.game_start_thread : game_start_thread;
    return std::thread(run_game_start_thread, body, rdram, window);
}

// Main thread: calls the host's per-frame window callback every millisecond until a quit.
void pump_until_quit(const osrt::GfxCallbacks& gfx, void* gfx_data) {
    while (!osrt::runtime_exit_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (gfx.update_gfx != nullptr) {
            gfx.update_gfx(gfx_data);
        }
    }
}

// Every runtime thread is stopped and joined before console memory goes, so none can touch it after.
void shut_down(std::thread& game_start, ConsoleMemory& memory) {
    osrt::signal_gfx_shutdown();
    game_start.join();
    osrt::join_event_threads();
    osrt::join_timer_thread();
    osrt::join_thread_cleaner();
    stop_save_thread();
    if (!memory.release()) {
        std::printf("Failed to free rdram\n");
    }
}

}  // namespace

void start_runtime(const StartConfig& config) {
    project_version() = config.version;
    check_stored_roms();
    set_rsp_ucode_lookup(config.rsp_ucode_lookup);
    hand_over_callbacks(config);
    void* gfx_data = config.gfx_callbacks.create_gfx != nullptr ? config.gfx_callbacks.create_gfx() : nullptr;
    WindowHandle window = choose_window(config, gfx_data);
    osrt::set_external_message_flags(config.message_requeue_flags);
    prepare_mod_folders();
    scan_mods();
    std::unique_ptr<ConsoleMemory> memory = reserve_console_memory();
    overlays::set_lookup_dump_memory(memory->base());
    register_exports();
    std::thread game_start = start_game_start_thread(memory->base(), window);
    pump_until_quit(config.gfx_callbacks, gfx_data);
    shut_down(game_start, *memory);
}

void request_quit() {
    osrt::set_runtime_exit_flag();
    GameStartState& state = game_start_state();
    int32_t waiting = game_status_none;
    state.status.compare_exchange_strong(waiting, game_status_quit_requested);
    state.status.notify_all();
    std::lock_guard lock(state.current_game_mutex);
    state.chosen_game_id.reset();
}

const Version& get_project_version() {
    return project_version();
}

bool is_rom_valid(const std::string& game_id) {
    std::lock_guard lock(valid_stored_roms_mutex);
    return valid_stored_roms.contains(game_id);
}

namespace test_seam {

void set_start_runtime_seam(const StartRuntimeSeam& replacement) {
    seam = replacement;
}

void set_project_version(const Version& version) {
    project_version() = version;
}

}  // namespace test_seam

}  // namespace recomp
