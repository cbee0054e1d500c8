// Fuzz target for the reader of mods.json (libFuzzer entry point). Any bytes, as mods.json, must
// load without a crash, undefined behaviour or an exception leaving the reader, both alone and
// over a fixed set of opened mods; what was read must save and read back the same, and the
// enable state and order the mods took must, saved and restored over the same mods, come back
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_entry.h"
#include "platform/files.h"
#include "recomp/mods/mod_context.h"
#include "recomp/mods/mod_list_file.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using recomp::mods::ModContext;
using recomp::mods::ModIdSet;

// Five opened mods, "a" to "e"; "b" and "d" are enabled by default.
std::unique_ptr<ModContext> manager_with_fixed_mods(const fs::path& mods_json) {
    auto manager = std::make_unique<ModContext>();
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        recomp::mods::ModManifest manifest;
        manifest.mod_id = id;
        manifest.mod_root_path = fs::path("/mods") / id;
        manifest.version = {1, 0, 0, ""};
        manifest.enabled_by_default = manifest.mod_id == "b" || manifest.mod_id == "d";
        manager->add_opened_mod(std::move(manifest), recomp::config::Config(), {}, {}, {});
    }
    manager->set_mods_json_path(mods_json);
    manager->load_mods_config();
    return manager;
}

struct ManagerState {
    std::string latest_game_mode;
    ModIdSet enabled;
    std::vector<std::string> order;

    bool operator==(const ManagerState&) const = default;
};

ManagerState state_of(ModContext& manager) {
    ManagerState state{manager.get_latest_game_mode(), {}, {}};
    for (const recomp::mods::ModDetails& details : manager.get_all_mod_details("")) {
        state.order.push_back(details.mod_id);
        if (manager.is_mod_enabled(details.mod_id)) {
            state.enabled.insert(details.mod_id);
        }
    }
    return state;
}

void check_order_is_whole(ModContext& manager) {
    std::vector<bool> seen(manager.num_opened_mods(), false);
    for (std::size_t mod_index = 0; mod_index < seen.size(); ++mod_index) {
        std::size_t place = manager.get_mod_order_index_at(mod_index);
        if (place >= seen.size() || seen[place]) {
            std::abort();
        }
        seen[place] = true;
    }
}

void check_file_round_trip(const fs::path& file, const fs::path& again) {
    ManagerState read{"unchanged", {}, {"unchanged"}};
    if (!recomp::mods::load_mods_json(file, read.latest_game_mode, read.enabled, read.order)) {
        return;
    }
    if (!recomp::mods::save_mods_json(again, read.latest_game_mode, read.enabled, read.order)) {
        std::abort();
    }
    ManagerState reread;
    if (!recomp::mods::load_mods_json(again, reread.latest_game_mode, reread.enabled, reread.order) ||
        !(reread == read)) {
        std::abort();
    }
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_mods_json) {
    const fs::path folder = fuzz_support::scratch_folder() / "mods_json";
    const fs::path file = folder / "mods.json";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    for (const char* name : {"mods.json.bak", "again.json", "again.json.bak", "saved.json", "saved.json.bak"}) {
        fs::remove(folder / name, ignored);
    }
    if (!platform::write_file_and_flush(file, std::span<const uint8_t>(data, size))) {
        std::abort();
    }
    check_file_round_trip(file, folder / "again.json");

    std::unique_ptr<ModContext> first = manager_with_fixed_mods(file);
    check_order_is_whole(*first);
    ManagerState taken = state_of(*first);
    if (!recomp::mods::save_mods_json(folder / "saved.json", taken.latest_game_mode, taken.enabled, taken.order)) {
        std::abort();
    }
    std::unique_ptr<ModContext> second = manager_with_fixed_mods(folder / "saved.json");
    if (!(state_of(*second) == taken)) {
        std::abort();
    }
    return 0;
}
