// The mod manager's life, its registries and the list of opened mods.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "recomp/mods/mod_context.h"
#include "zentrock/live_generator.h"  // the trampolines the manager owns

namespace recomp::mods {
namespace {

// The managers alive in this process. The program ends through a quick exit (a fatal error, and
// also a closed window or a timed run's end), which runs no destructor: its handler writes each
// manager's pending mods.json, so that the enable state, order and game mode set just before are
// kept. A manager leaves the list before anything of it is released, and the handler holds the
// list's lock while it writes, so neither outruns the other. The list is never destroyed: the
// program's manager leaves it during the static destruction at a normal exit.
struct LiveManagers {
    std::mutex mutex;
    std::vector<ModContext*> managers;
};

LiveManagers& live_managers() {
    static LiveManagers& live = *new LiveManagers();
    return live;
}

void write_pending_mods_json_at_quick_exit() {
    LiveManagers& live = live_managers();
    std::lock_guard lock(live.mutex);
    for (ModContext* manager : live.managers) {
        try {
            manager->write_pending_mods_json();
        } catch (...) {
            // Nothing may leave an exit handler; the other managers are still written.
        }
    }
}

void add_live_manager(ModContext* manager) {
    static std::once_flag handler_registered;
    std::call_once(handler_registered, [] {
        std::at_quick_exit(write_pending_mods_json_at_quick_exit);
    });
    LiveManagers& live = live_managers();
    std::lock_guard lock(live.mutex);
    live.managers.push_back(manager);
}

void remove_live_manager(ModContext* manager) {
    LiveManagers& live = live_managers();
    std::lock_guard lock(live.mutex);
    std::erase(live.managers, manager);
}

}  // namespace

ModContext::ModContext() : ModContext(std::make_unique<ModConfigQueueWaits>()) {}

ModContext::ModContext(std::unique_ptr<ModConfigQueueWaits> waits) : mod_config_waits(std::move(waits)) {
    code_content_type_id = register_content_type(ModContentType{
        .file_name = "mod_syms.bin",
        .runtime_toggleable = false,
        .on_loaded =
            [](ModContext& manager, ModHandle& mod) {
                manager.record_loaded_code_mod(mod);
            },
        .on_disabled = {},
        .on_reordered = {},
    });
    rom_patch_content_type_id = register_content_type(ModContentType{
        .file_name = "patch.bps",
        .runtime_toggleable = false,
        .on_loaded = {},
        .on_disabled = {},
        .on_reordered = {},
    });
    register_container_type("ztk", {}, true);
    mod_config_thread_process = getpid();
    mod_config_thread = std::make_unique<std::thread>(mod_config_save_thread_func, std::ref(*this));
    add_live_manager(this);
}

// The save thread writes what is pending when it takes the end request, then returns; the
// members then go in reverse order of declaration. A copy of the process made by fork (a test's
// child) has no save thread: there the handle is let go, since the thread can neither be told
// to end nor joined.
ModContext::~ModContext() {
    remove_live_manager(this);
    if (mod_config_thread_process != getpid()) {
        mod_config_thread->detach();
        return;
    }
    mod_config_queue.enqueue(ModConfigQueueEnd{});
    mod_config_thread->join();
}

void ModContext::register_game(const std::string& mod_game_id) {
    registered_game_ids.try_emplace(mod_game_id, registered_game_ids.size());
}

ModContentTypeId ModContext::register_content_type(const ModContentType& type) {
    content_types.push_back(type);
    return content_types.size() - 1;
}

bool ModContext::register_container_type(const std::string& extension,
                                         const std::vector<ModContentTypeId>& supported_types, bool requires_manifest) {
    for (ModContentTypeId id : supported_types) {
        if (id >= content_types.size()) {
            return false;
        }
    }
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    // Extensions are compared byte for byte: another letter case is another kind.
    return container_types.try_emplace("." + extension, ModContainerType{supported_types, requires_manifest}).second;
}

void ModContext::register_embedded_mod(const std::string& name, std::span<const uint8_t> zip_archive) {
    embedded_mods.try_emplace(name, zip_archive);
}

void ModContext::block_mod(const std::string& mod_id, ModBlockReason reason, const Version& last_affected_version) {
    blocked_mods[mod_id] = ModBlock{reason, last_affected_version};
}

void ModContext::set_mods_json_path(const std::filesystem::path& path) {
    std::lock_guard lock(mod_ops_mutex);
    mods_json_path = path;
}

void ModContext::add_opened_mod(ModManifest&& manifest, config::Config&& config,
                                std::vector<std::size_t>&& game_indices,
                                std::vector<ModContentTypeId>&& mod_content_types,
                                std::optional<std::vector<char>>&& thumbnail) {
    std::lock_guard lock(mod_ops_mutex);
    std::size_t mod_index = opened_mods.size();
    opened_mods_by_id.try_emplace(manifest.mod_id, mod_index);
    opened_mods_by_filename.try_emplace(manifest.mod_root_path.filename().native(), mod_index);
    opened_mods.emplace_back(*this, std::move(manifest), std::move(config), std::move(game_indices),
                             std::move(mod_content_types), std::move(thumbnail));
    opened_mods_order.push_back(mod_index);
}

bool ModContext::close_mods() {
    if (!loaded_mods_by_id.empty()) {
        return false;
    }
    std::lock_guard lock(mod_ops_mutex);
    opened_mods_by_id.clear();
    opened_mods_by_filename.clear();
    opened_mods.clear();
    opened_mods_order.clear();
    mod_order_lookup.clear();
    mod_ids.clear();
    enabled_mods.clear();
    auto_enabled_mods.clear();
    return true;
}

uint64_t ModContext::num_opened_mods() const {
    return opened_mods.size();
}

// The code content's on_loaded: a mod with code that the current load took joins the list of
// loaded code mods.
void ModContext::record_loaded_code_mod(const ModHandle& mod) {
    auto loaded = loaded_mods_by_id.find(mod.manifest.mod_id);
    if (loaded != loaded_mods_by_id.end()) {
        loaded_code_mods.push_back(loaded->second);
    }
}

}  // namespace recomp::mods
