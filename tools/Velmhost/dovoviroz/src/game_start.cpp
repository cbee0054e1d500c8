/*
 * Carries a game from a start request to its running entry function. `request_game_start` stores
 * the id and mode and raises an atomic status; the game start thread sleeps on that status, then
 * loads the ROM, the boot segment and the mods before it calls the entry. A failed ROM or mod load
 * puts the status back, and the thread waits for another request. The current-game mutex guards
 * the id and mode, while the status and the refusal flag are read without it.
 */
#include "recomp/game_start.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include "osrt/errors.h"
#include "osrt/runtime_threads.h"
#include "osrt/threads.h"
#include "osrt/vi.h"
#include "recomp/cartridge.h"
#include "recomp/console_memory.h"
#include "recomp/game.h"
#include "recomp/game_start_state.h"
#include "recomp/mod_bridge.h"
#include "recomp/overlays.h"
#include "recomp/patch_heap.h"
#include "recomp/pi.h"
#include "recomp/saves.h"

namespace recomp {
namespace {

const GameEntry& chosen_game() {
    const GameEntry* entry = find_registered_game(get_current_game_id());
    if (entry == nullptr) {
        throw std::runtime_error("The chosen game is not registered");
    }
    return *entry;
}

// "Error loading mods:" followed by one line per mod that failed.
std::string mod_failure_message(const std::vector<mods::ModLoadFailure>& failures) {
    std::string message = "Error loading mods:\n\n";
    for (const mods::ModLoadFailure& failure : failures) {
        std::optional<mods::ModDetails> details = get_details_for_mod(failure.mod_id);
        message += details ? details->display_name : failure.mod_id;
        message += ": " + mods::mod_load_error_to_string(failure.error);
        if (!failure.detail.empty()) {
            message += " (" + failure.detail + ")";
        }
        message += "\n";
    }
    return message;
}

// Back to "no request": the thread waits for the next one.
void refuse_start_request() {
    GameStartState& state = game_start_state();
    state.start_refused.store(true);
    // Only a pending request is put back: if the status has meanwhile become something else, such
    // as a quit, the exchange fails and that value stays.
    int32_t requested = game_status_start_requested;
    state.status.compare_exchange_strong(requested, game_status_none);
}

// Boot segment, patch data and boot variables; the game's function map for this load.
void load_boot_segment(uint8_t* rdram, const GameEntry& entry) {
    uint32_t entry_address = static_cast<uint32_t>(entry.entry_address);
    overlays::init_overlays();
    overlays::load_overlays(boot_segment_rom, entry_address, boot_segment_size);
    load_rom_to_ram(rdram, entry.entry_address, 0x10000000 + boot_segment_rom, boot_segment_size);
    overlays::load_patch_data(rdram, patch_data_address);
}

}  // namespace

void request_game_start(const std::string& game_id, const std::string& game_mode) {
    GameStartState& state = game_start_state();
    // The id and mode are stored before the status is raised, and the woken thread must take this
    // mutex to read them, so it finds both filled in.
    std::lock_guard lock(state.current_game_mutex);
    state.game_mode = game_mode;
    state.chosen_game_id = game_id;
    state.status.exchange(game_status_start_requested);
    state.status.notify_all();
    set_latest_game_mode(game_mode);  // under the mod-manager mutex, inside the current-game one
}

// True from the request onwards, not only once the game runs; a refused start makes it false
// again.
bool is_game_started() {
    return game_start_state().status.load() != game_status_none;
}

bool was_game_start_refused() {
    return game_start_state().start_refused.load();
}

std::string get_current_game_id() {
    GameStartState& state = game_start_state();
    std::lock_guard lock(state.current_game_mutex);
    if (!state.chosen_game_id) {
        throw std::runtime_error("No game has been chosen");
    }
    return *state.chosen_game_id;
}

void run_thread_entry(uint8_t* rdram, uint32_t entry, uint64_t stack_pointer, uint64_t argument) {
    const GameEntry& game = chosen_game();
    recomp_context ctx;
    reset_context(&ctx);
    // r29 and r4 are the stack pointer and first argument of the MIPS calling convention. Both are
    // set before the hook runs, so the hook sees the thread's real starting registers.
    ctx.r29 = stack_pointer;
    ctx.r4 = argument;
    if (game.thread_start_hook != nullptr) {
        game.thread_start_hook(rdram, &ctx);
    }
    overlays::get_function(entry)(rdram, &ctx);
}

void game_start_thread(uint8_t* rdram, osrt::renderer::WindowHandle window) {
    osrt::set_native_thread_name("Game Start Thread");
    // The entry runner and the query are installed before the runtime threads are set up, so both
    // are in place when a thread needs them.
    osrt::set_thread_entry_runner(run_thread_entry);
    osrt::set_game_started_query(is_game_started);
    osrt::init_runtime_threads(rdram, window);
    recomp_context ctx;
    reset_context(&ctx);
    while (!run_game_when_requested(rdram, &ctx)) {
    }
}

bool run_game_when_requested(uint8_t* rdram, recomp_context* ctx) {
    GameStartState& state = game_start_state();
    // Sleeps only while the status is "none"; a request made before this thread got here is seen
    // at once.
    state.status.wait(game_status_none);
    if (state.status.load() != game_status_start_requested) {
        return true;  // a quit
    }
    std::string game_id = get_current_game_id();
    if (!load_stored_rom(game_id)) {
        // Reported once; the thread then waits for a new request instead of retrying.
        osrt::show_error_message("Error opening stored ROM! Please restart this program.");
        refuse_start_request();
        return false;
    }
    const GameEntry& entry = chosen_game();
    load_boot_segment(rdram, entry);
    // The pointer leads into this very context, so a copy of the context would still point at the
    // original.
    ctx->f_odd = reinterpret_cast<uint8_t*>(ctx) + f_odd_clear_offset;
    ctx->fr_mode = 0;
    write_boot_variables(rdram);
    if (entry.game_init_hook != nullptr) {
        entry.game_init_hook(rdram, ctx);
    }

    uint32_t mod_code_size = 0;
    if (!entry.mod_game_id.empty()) {
        std::string game_mode;
        {
            std::lock_guard lock(state.current_game_mutex);
            game_mode = state.game_mode;
        }
        std::vector<mods::ModLoadFailure> failures = load_mods(entry, game_mode, rdram, mod_code_base, mod_code_size);
        if (!failures.empty()) {
            osrt::show_error_message(mod_failure_message(failures));
            refuse_start_request();
            return false;
        }
    }
    // The heap begins where the mod code ends: 0x2000 bytes of mod code put it at `mod_code_base`
    // + 0x2000. For a game without a mod id the size is still 0, and the heap starts at the base
    // itself.
    init_recomp_heap(rdram, mod_code_base + mod_code_size);
    init_save_thread(rdram);
    // Cleared only after all loading has succeeded, so after a refusal the flag stays set while
    // the next attempt is still loading.
    state.start_refused.store(false);
    try {
        entry.entry_function(rdram, ctx);
    } catch (const osrt::thread_terminated&) {
        // The boot routine's console thread destroyed itself.
    }
    return true;
}

}  // namespace recomp
