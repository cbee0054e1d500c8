// Which opened mods are enabled, and the mod order: enabling and disabling with the required
// dependencies, restoring both from mods.json after a scan, moving a mod in the order, and the
// game mode of the latest start. Each change queues a write of mods.json for the save thread.
#include <algorithm>
#include <numeric>

#include "recomp/mods/mod_context.h"
#include "recomp/mods/mod_list_file.h"

namespace recomp::mods {

// While a game's mods are loaded only a mod that can change at run time and is for that game
// may change; a blocked mod never does.
bool ModContext::may_change_enable_state(std::size_t mod_index) {
    const ModHandle& mod = opened_mods[mod_index];
    if (mods_are_loaded() && !(mod.runtime_toggleable && mod.is_for_game(loaded_game_index))) {
        return false;
    }
    return !is_mod_blocked(mod.manifest.mod_id, mod.manifest.version);
}

void ModContext::enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) {
    std::lock_guard lock(mod_ops_mutex);
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    if (!mod_index || !may_change_enable_state(*mod_index)) {
        return;
    }
    if (enabled) {
        enable_opened_mod(*mod_index);
    } else {
        disable_opened_mod(*mod_index);
    }
    if (trigger_save) {
        queue_mods_json_write(ModConfigQueueSave{});
    }
}

void ModContext::enable_opened_mod(std::size_t mod_index) {
    const std::string mod_id = opened_mods[mod_index].manifest.mod_id;
    if (!enabled_mods.insert(mod_id).second) {
        return;
    }
    if (mods_are_loaded()) {
        run_on_loaded(mod_id);
    }
    collect_required_dependencies(mod_id, auto_enabled_mods, [this](const std::string& dependency_id) {
        if (mods_are_loaded()) {
            run_on_loaded(dependency_id);
        }
    });
}

void ModContext::disable_opened_mod(std::size_t mod_index) {
    const std::string mod_id = opened_mods[mod_index].manifest.mod_id;
    if (enabled_mods.erase(mod_id) == 0) {
        return;
    }
    if (mods_are_loaded()) {
        run_on_disabled(mod_id);
    }
    ByteStringSet still_required;
    for (const std::string& enabled_id : enabled_mods) {
        collect_required_dependencies(enabled_id, still_required, [](const std::string&) {});
    }
    if (mods_are_loaded()) {
        for (const std::string& dependency_id : auto_enabled_mods) {
            if (!still_required.contains(dependency_id)) {
                run_on_disabled(dependency_id);
            }
        }
    }
    auto_enabled_mods = std::move(still_required);
}

void ModContext::collect_required_dependencies(const std::string& mod_id, ByteStringSet& closure,
                                               const std::function<void(const std::string&)>& added) {
    std::vector<std::string> to_visit{mod_id};
    while (!to_visit.empty()) {
        std::string visiting = std::move(to_visit.back());
        to_visit.pop_back();
        std::optional<std::size_t> mod_index = find_opened_mod(visiting);
        if (!mod_index) {
            continue;
        }
        for (const Dependency& dependency : opened_mods[*mod_index].manifest.dependencies) {
            if (dependency.optional || closure.contains(dependency.mod_id) ||
                is_mod_blocked(dependency.mod_id, dependency.version)) {
                continue;
            }
            closure.insert(dependency.mod_id);
            to_visit.push_back(dependency.mod_id);
            added(dependency.mod_id);
        }
    }
}

// The content types' callbacks of one opened mod (an id that names none has nothing to run).
void ModContext::run_on_loaded(const std::string& mod_id) {
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    if (!mod_index) {
        return;
    }
    for (ModContentTypeId type : opened_mods[*mod_index].content_types) {
        if (content_types[type].on_loaded) {
            content_types[type].on_loaded(*this, opened_mods[*mod_index]);
        }
    }
}

void ModContext::run_on_disabled(const std::string& mod_id) {
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    if (!mod_index) {
        return;
    }
    for (ModContentTypeId type : opened_mods[*mod_index].content_types) {
        if (content_types[type].on_disabled) {
            content_types[type].on_disabled(*this, opened_mods[*mod_index]);
        }
    }
}

std::vector<std::size_t> ModContext::order_listed_last(const std::vector<std::string>& ordered_ids,
                                                       std::vector<bool>& listed) const {
    const std::size_t opened = opened_mods.size();
    std::vector<std::size_t> sort_keys(opened);
    std::iota(sort_keys.begin(), sort_keys.end(), std::size_t{0});
    listed.assign(opened, false);
    for (std::size_t place = 0; place < ordered_ids.size(); ++place) {
        if (std::optional<std::size_t> mod_index = find_opened_mod(ordered_ids[place])) {
            sort_keys[*mod_index] = opened + place;
            listed[*mod_index] = true;
        }
    }
    std::vector<std::size_t> order(opened);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return sort_keys[left] < sort_keys[right];
    });
    return order;
}

// Runs at start-up right after the scan. The game mode of the file is stored, and the order
// set, under mod_ops_mutex, since the save thread reads both under it.
void ModContext::load_mods_config() {
    std::string game_mode;
    std::filesystem::path path;
    {
        std::lock_guard lock(mod_ops_mutex);
        game_mode = latest_game_mode;
        path = mods_json_path;
    }
    ModIdSet listed_enabled;
    std::vector<std::string> ordered_ids;
    load_mods_json(path, game_mode, listed_enabled, ordered_ids);

    std::vector<bool> listed;
    {
        std::lock_guard lock(mod_ops_mutex);
        latest_game_mode = game_mode;
        opened_mods_order = order_listed_last(ordered_ids, listed);
        rebuild_mod_order_index();
    }
    for (std::size_t mod_index = 0; mod_index < opened_mods.size(); ++mod_index) {
        const ModManifest& manifest = opened_mods[mod_index].manifest;
        if (listed_enabled.contains(manifest.mod_id) || (!listed[mod_index] && manifest.enabled_by_default)) {
            enable_mod(manifest.mod_id, true, false);
        }
    }
}

// Only the mods that count (every mod for an empty game id, else those for the game) take
// positions; the others keep their places relative to each other. The moved mod goes before
// the counted entry at `index` of the order without it, or to the very end when fewer remain.
void ModContext::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) {
    std::lock_guard lock(mod_ops_mutex);
    std::optional<std::size_t> moved = find_opened_mod(mod_id);
    if (!moved) {
        return;
    }
    const std::size_t game_index = game_index_of(mod_game_id);
    auto counts = [&](std::size_t mod_index) {
        return is_listed_for(mod_index, mod_game_id, game_index);
    };

    auto moved_entry = std::find(opened_mods_order.begin(), opened_mods_order.end(), *moved);
    bool in_place = false;
    if (moved_entry != opened_mods_order.end() && counts(*moved)) {
        auto counted_before = std::count_if(opened_mods_order.begin(), moved_entry, counts);
        in_place = static_cast<std::size_t>(counted_before) == index;
    }
    if (!in_place) {
        if (moved_entry != opened_mods_order.end()) {
            opened_mods_order.erase(moved_entry);
        }
        auto target = opened_mods_order.begin();
        std::size_t counted = 0;
        for (; target != opened_mods_order.end(); ++target) {
            if (counts(*target) && counted++ == index) {
                break;
            }
        }
        opened_mods_order.insert(target, *moved);
    }
    rebuild_mod_order_index();
    for (ModContentTypeId type : opened_mods[*moved].content_types) {
        if (content_types[type].on_reordered) {
            content_types[type].on_reordered(*this);
        }
    }
    queue_mods_json_write(ModConfigQueueSave{});
}

void ModContext::rebuild_mod_order_index() {
    mod_order_lookup.assign(opened_mods.size(), no_index);
    for (std::size_t place = 0; place < opened_mods_order.size(); ++place) {
        mod_order_lookup[opened_mods_order[place]] = place;
    }
}

void ModContext::set_latest_game_mode(const std::string& game_mode) {
    std::lock_guard lock(mod_ops_mutex);
    latest_game_mode = game_mode;
    queue_mods_json_write(ModConfigSetLatestGamemode{});
}

}  // namespace recomp::mods
