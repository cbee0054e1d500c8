// The mod manager's read-only queries. They take no lock of their own: the runtime core's
// mod-manager mutex serialises their callers, and the save thread only reads what they read.
#include "recomp/mods/mod_context.h"
#include "version_order.h"
#include "zentrock/context.h"

namespace recomp::mods {
namespace {

// A version of -1, -1, -1 with an empty suffix is the mark for a block on all versions. With any
// other suffix the same numbers are treated as an ordinary version.
bool is_every_version(const Version& version) {
    return version.major == -1 && version.minor == -1 && version.patch == -1 && version.suffix.empty();
}

}  // namespace

// The result is a position in opened_mods, which the queries below use without a further bounds
// check. A mod that failed to open has no position, even though a scan keeps its id claimed.
std::optional<std::size_t> ModContext::find_opened_mod(const std::string& mod_id) const {
    auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return std::nullopt;
    }
    return found->second;
}

// An id that is not registered gives no_index, the empty id included unless it was registered.
// That does no harm to callers passing an empty id, since is_listed_for accepts those before it
// looks at the index.
std::size_t ModContext::game_index_of(const std::string& mod_game_id) const {
    auto found = registered_game_ids.find(mod_game_id);
    return found == registered_game_ids.end() ? no_index : found->second;
}

bool ModContext::is_listed_for(std::size_t mod_index, const std::string& mod_game_id, std::size_t game_index) const {
    return mod_game_id.empty() || opened_mods[mod_index].is_for_game(game_index);
}

std::string ModContext::get_latest_game_mode() {
    return latest_game_mode;
}

// The pointer leads into the opened mod itself, so it must not be kept across a scan, which starts
// by closing the mods.
const config::Config* ModContext::get_mod_config(const std::string& mod_id) {
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    return mod_index ? &opened_mods[*mod_index].config : nullptr;
}

// An unknown id gets the shared empty schema, so there is a valid object to refer to in both
// cases.
const config::ConfigSchema& ModContext::get_mod_config_schema(const std::string& mod_id) {
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    return mod_index ? opened_mods[*mod_index].config.get_schema() : empty_config_schema;
}

ModBlockReason ModContext::get_mod_block_reason(const std::string& mod_id) {
    auto block = blocked_mods.find(mod_id);
    return block == blocked_mods.end() ? ModBlockReason::NotBlocked : block->second.reason;
}

// An unblocked id gets the same -1 version that marks a block on all versions. The two can be told
// apart by get_mod_block_reason, not by this value.
Version ModContext::get_mod_block_version(const std::string& mod_id) {
    auto block = blocked_mods.find(mod_id);
    return block == blocked_mods.end() ? Version{-1, -1, -1, ""} : block->second.last_affected_version;
}

// The index is not checked here or in the other queries that take one; it must be below the number
// of opened mods.
std::string ModContext::get_mod_display_name(std::size_t mod_index) {
    return opened_mods[mod_index].manifest.display_name;
}

std::string ModContext::get_mod_id(std::size_t mod_index) {
    return opened_mods[mod_index].manifest.mod_id;
}

std::filesystem::path ModContext::get_mod_path(std::size_t mod_index) {
    return opened_mods[mod_index].manifest.mod_root_path;
}

std::filesystem::path ModContext::get_mod_path_by_id(const std::string& mod_id) {
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    return mod_index ? get_mod_path(*mod_index) : std::filesystem::path{};
}

// The path is looked up exactly as given. No folder part is stripped, so a longer path to the same
// file is a different key.
std::string ModContext::get_mod_id_from_filename(const std::filesystem::path& file_name) {
    auto found = opened_mods_by_filename.find(file_name.native());
    return found == opened_mods_by_filename.end() ? std::string{} : get_mod_id(found->second);
}

Version ModContext::get_mod_version(std::size_t mod_index) {
    return opened_mods[mod_index].manifest.version;
}

const std::vector<char>& ModContext::get_mod_thumbnail(const std::string& mod_id) {
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    return mod_index ? opened_mods[*mod_index].get_thumbnail() : empty_bytes;
}

// The mod must already have its recompiler context, and import_index must lie within its imports.
// The pair holds the dependency's name first, then the name of the imported symbol.
std::pair<std::string, std::string> ModContext::get_mod_import_info(std::size_t mod_index, std::size_t import_index) {
    const Zentrock::Context& context = *opened_mods[mod_index].recompiler_context;
    const Zentrock::ImportSymbol& import = context.imports[import_index];
    return {context.dependency_names[import.dependency_index], import.name};
}

std::size_t ModContext::get_mod_order_index(const std::string& mod_id) {
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    return mod_index ? get_mod_order_index_at(*mod_index) : no_index;
}

// The order's lookup is rebuilt only when enable state and order are restored, after a scan
// opened the mods: a mod it does not cover yet is not in the order.
std::size_t ModContext::get_mod_order_index_at(std::size_t mod_index) {
    return mod_index < mod_order_lookup.size() ? mod_order_lookup[mod_index] : no_index;
}

// This tests membership of the set alone: the id need not belong to an opened mod, and a mod held
// only in the auto-enabled set answers false.
bool ModContext::is_mod_enabled(const std::string& mod_id) {
    return enabled_mods.contains(mod_id);
}

bool ModContext::is_mod_auto_enabled(const std::string& mod_id) {
    return auto_enabled_mods.contains(mod_id);
}

bool ModContext::is_mod_blocked(const std::string& mod_id, const Version& version) {
    auto block = blocked_mods.find(mod_id);
    if (block == blocked_mods.end() || block->second.reason == ModBlockReason::NotBlocked) {
        return false;
    }
    const Version& last_affected = block->second.last_affected_version;
    // The mark has to be tested first: compared as plain numbers, 1.0.0 is greater than -1.-1.-1
    // and would pass as unblocked.
    return is_every_version(last_affected) || version_numbers(version) <= version_numbers(last_affected);
}

// Only a loaded mod satisfies a dependency: before a load every listed one is not loaded.
DependencyStatus ModContext::is_dependency_met(std::size_t mod_index, const std::string& dependency_id) {
    const ModManifest& manifest = opened_mods[mod_index].manifest;
    auto listed = manifest.dependencies_by_id.find(dependency_id);
    if (listed == manifest.dependencies_by_id.end()) {
        return DependencyStatus::NotADependency;
    }
    auto loaded = loaded_mods_by_id.find(dependency_id);
    if (loaded == loaded_mods_by_id.end()) {
        return DependencyStatus::NotLoaded;
    }
    // The map by id gives a position in the dependencies list, where the required version is kept.
    const Version& required = manifest.dependencies[listed->second].version;
    const Version& present = opened_mods[loaded->second].manifest.version;
    // The required version is a minimum with no upper limit. For 1.2.0, a loaded 1.10.0 or 2.0.0
    // meets it, while 1.1.9 is the wrong version.
    return version_numbers(present) >= version_numbers(required) ? DependencyStatus::Met
                                                                 : DependencyStatus::WrongVersion;
}

std::size_t ModContext::num_custom_gamemode_mods(const std::string& mod_game_id, bool include_disabled) {
    std::size_t game_index = game_index_of(mod_game_id);
    std::size_t count = 0;
    for (std::size_t mod_index = 0; mod_index < opened_mods.size(); ++mod_index) {
        const ModManifest& manifest = opened_mods[mod_index].manifest;
        if (!is_listed_for(mod_index, mod_game_id, game_index) || !manifest.custom_gamemode) {
            continue;
        }
        // One test covers both sets, so a mod that is in both is still counted once.
        if (include_disabled || is_mod_enabled(manifest.mod_id) || is_mod_auto_enabled(manifest.mod_id)) {
            ++count;
        }
    }
    return count;
}

// In the mod order, not the order the mods were opened in.
std::vector<ModDetails> ModContext::get_all_mod_details(const std::string& mod_game_id) {
    std::size_t game_index = game_index_of(mod_game_id);
    std::vector<ModDetails> details;
    // The order holds positions in opened_mods. A mod that is opened but not yet in the order is
    // left out of the result.
    for (std::size_t mod_index : opened_mods_order) {
        if (is_listed_for(mod_index, mod_game_id, game_index)) {
            details.push_back(opened_mods[mod_index].get_details());
        }
    }
    return details;
}

std::optional<ModDetails> ModContext::get_details_for_mod(const std::string& mod_id) {
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    if (!mod_index) {
        return std::nullopt;
    }
    return opened_mods[*mod_index].get_details();
}

}  // namespace recomp::mods
