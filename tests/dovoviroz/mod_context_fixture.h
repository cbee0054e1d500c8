#pragma once
// Opened mods for mod-manager tests, and the manager state tests plant where the operations that
// fill it (enabling, ordering, loading) are not built yet.
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recomp/mods/mod_context.h"

namespace recomp::mods {

struct ModContextTestAccess {
    static void enable(ModContext& manager, const std::string& mod_id) { manager.enabled_mods.insert(mod_id); }
    static void auto_enable(ModContext& manager, const std::string& mod_id) {
        manager.auto_enabled_mods.insert(mod_id);
    }
    static void mark_loaded(ModContext& manager, const std::string& mod_id, std::size_t mod_index) {
        manager.loaded_mods_by_id[mod_id] = mod_index;
    }
    static void set_order(ModContext& manager, std::vector<std::size_t> order) {
        manager.mod_order_lookup.assign(manager.opened_mods.size(), static_cast<std::size_t>(-1));
        for (std::size_t place = 0; place < order.size(); ++place) {
            manager.mod_order_lookup[order[place]] = place;
        }
        manager.opened_mods_order = std::move(order);
    }
    static ModHandle& opened_mod(ModContext& manager, std::size_t mod_index) { return manager.opened_mods[mod_index]; }
    static const std::vector<std::size_t>& loaded_code_mods(const ModContext& manager) {
        return manager.loaded_code_mods;
    }
    static uint64_t loaded_game_index(const ModContext& manager) { return manager.loaded_game_index; }
    static std::vector<std::pair<std::string, ModContainerType>> container_types(const ModContext& manager) {
        return {manager.container_types.begin(), manager.container_types.end()};
    }
    static std::vector<std::pair<std::string, std::size_t>> game_ids(const ModContext& manager) {
        return {manager.registered_game_ids.begin(), manager.registered_game_ids.end()};
    }
    static std::span<const uint8_t> embedded_mod(const ModContext& manager, const std::string& name) {
        return manager.embedded_mods.at(name);
    }
    // Takes every item waiting for the save thread off its queue, in queue order.
    static std::vector<ModConfigQueueItem> take_queued(ModContext& manager) {
        std::vector<ModConfigQueueItem> items;
        ModConfigQueueItem item;
        while (manager.mod_config_queue.try_dequeue(item)) {
            items.push_back(item);
        }
        return items;
    }
    // Holds both locks in the save thread's order, as it does while it copies the values.
    static std::pair<std::unique_lock<std::mutex>, std::unique_lock<std::mutex>> lock_as_save_thread(
        ModContext& manager) {
        std::unique_lock ops(manager.mod_ops_mutex);
        std::unique_lock storage(manager.mod_config_storage_mutex);
        return {std::move(ops), std::move(storage)};
    }
};

}  // namespace recomp::mods

namespace test_support {

// What one opened mod is made of; the defaults give a mod of no game with no content.
struct OpenedMod {
    std::string mod_id{};
    std::string root_path{};  // the mod's archive or folder
    recomp::Version version{1, 0, 0, ""};
    std::vector<std::size_t> game_indices{};
    std::vector<recomp::mods::ModContentTypeId> content_types{};
    std::vector<char> thumbnail{};
    bool custom_gamemode = false;
    std::vector<recomp::mods::Dependency> dependencies{};
};

// Adds the mod as opening one does, with a Number option "speed" (0..10, default 5), a Bool
// "fast" (default false) and a String "title" (default the mod id).
inline void add_opened_mod(recomp::mods::ModContext& manager, const OpenedMod& opened) {
    recomp::mods::ModManifest manifest;
    manifest.mod_root_path = opened.root_path;
    manifest.mod_id = opened.mod_id;
    manifest.display_name = "Display " + opened.mod_id;
    manifest.description = "About " + opened.mod_id;
    manifest.short_description = "Short " + opened.mod_id;
    manifest.authors = {"Author of " + opened.mod_id};
    manifest.version = opened.version;
    manifest.custom_gamemode = opened.custom_gamemode;
    manifest.enabled_by_default = false;
    for (const recomp::mods::Dependency& dependency : opened.dependencies) {
        manifest.dependencies_by_id.try_emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(dependency);
    }
    recomp::config::Config config;
    config.add_number_option("speed", "Speed", "", 0.0, 10.0, 1.0, 0, false, 5.0, false);
    config.add_bool_option("fast", "Fast", "", false, false);
    config.add_string_option("title", "Title", "", opened.mod_id, false);
    std::vector<std::size_t> game_indices = opened.game_indices;
    std::vector<recomp::mods::ModContentTypeId> content_types = opened.content_types;
    std::vector<char> thumbnail = opened.thumbnail;
    manager.add_opened_mod(std::move(manifest), std::move(config), std::move(game_indices), std::move(content_types),
                           std::move(thumbnail));
}

}  // namespace test_support
