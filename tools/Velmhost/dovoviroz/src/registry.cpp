// The game registry and the configuration folder.
#include <mutex>
#include <unordered_map>

#include "game_registry.h"
#include "osrt/errors.h"
#include "recomp/game.h"
#include "recomp/mod_bridge.h"

namespace recomp {
namespace {

// Written only by register_game under the mutex; registration ends before start_runtime,
// so later readers look entries up without it.
std::mutex registry_mutex;
std::unordered_map<std::string, GameEntry> registry;

std::mutex config_path_mutex;

// Made at first use and never destroyed: the mod manager's last writes, made while static
// objects are destroyed at exit, still build their paths from it.
std::filesystem::path& stored_config_path() {
    static auto& path = *new std::filesystem::path();
    return path;
}

}  // namespace

bool register_game(const GameEntry& entry) {
    if (entry.display_name.empty()) {
        osrt::show_error_message("Game display name was not set.");
        osrt::quick_exit_with_location("tools/Velmhost/dovoviroz/src/recomp", 80, "register_game", 1);
    }
    {
        std::lock_guard lock(registry_mutex);
        registry.try_emplace(entry.game_id, entry);  // an id registered before keeps its entry
    }
    if (!entry.mod_game_id.empty()) {
        register_mod_game(entry.mod_game_id);
    }
    return true;
}

const GameEntry* find_registered_game(const std::string& game_id) {
    auto found = registry.find(game_id);
    return found == registry.end() ? nullptr : &found->second;
}

std::vector<std::string> registered_game_ids() {
    std::lock_guard lock(registry_mutex);
    std::vector<std::string> ids;
    ids.reserve(registry.size());
    for (const auto& [id, entry] : registry) {
        ids.push_back(id);
    }
    return ids;
}

void set_config_path(std::filesystem::path path) {
    std::lock_guard lock(config_path_mutex);
    stored_config_path() = std::move(path);
}

std::filesystem::path get_config_path() {
    std::lock_guard lock(config_path_mutex);
    return stored_config_path();
}

std::filesystem::path get_mods_directory() {
    return get_config_path() / "mods";
}

}  // namespace recomp
