// Finding the mods in the mods folder and among the embedded mods, and opening each: its files,
// its manifest, its id and games, its content and its stored option values.
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "recomp/mods/mod_context.h"
#include "recomp/mods/mod_file_handles.h"
#include "recomp/version.h"

namespace recomp::mods {

namespace {

// A folder mod carries every registered content type and always needs mod.json.
const std::vector<ModContentTypeId> every_content_type{};

// Whether the entry is a file, a folder or neither, following symbolic links; nothing when its
// status cannot be read for another reason than its being gone (a link loop, no access).
std::optional<std::filesystem::file_type> entry_type(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    std::filesystem::file_status status = entry.status(error);
    if (error && status.type() != std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    return status.type();
}

}  // namespace

std::vector<ModOpenFailure> ModContext::scan_mod_folder(const std::filesystem::path& mods_folder) {
    std::vector<ModOpenFailure> failures;
    if (!close_mods()) {
        return failures;
    }
    std::error_code error;
    // A folder that cannot be opened at all holds no mods. Entries come in the listing's order;
    // a listing that fails part way keeps what it opened and goes on with the embedded mods.
    std::filesystem::directory_iterator listing(mods_folder, error);
    if (!error) {
        for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
            open_folder_entry(*listing, failures);
        }
        if (error) {
            std::printf("Stopped listing the mods folder %s: %s\n", mods_folder.c_str(), error.message().c_str());
        }
    }
    open_embedded_mods(failures);
    return failures;
}

void ModContext::open_folder_entry(const std::filesystem::directory_entry& entry,
                                   std::vector<ModOpenFailure>& failures) {
    const std::filesystem::path& path = entry.path();
    std::optional<std::filesystem::file_type> type = entry_type(entry);
    if (!type) {
        std::printf("Skipping unreadable mods folder entry %s\n", path.filename().c_str());
        return;
    }
    const std::vector<ModContentTypeId>* supported_types = nullptr;
    bool requires_manifest = true;
    if (*type == std::filesystem::file_type::regular) {
        auto container = container_types.find(path.extension().native());
        if (container != container_types.end()) {
            supported_types = &container->second.supported_content_types;
            requires_manifest = container->second.requires_manifest;
        }
    } else if (*type == std::filesystem::file_type::directory) {
        supported_types = &every_content_type;
    }
    if (supported_types == nullptr) {
        std::printf("Skipping non-mod %s%s\n", path.stem().c_str(), path.extension().c_str());
        return;
    }
    std::printf("Opening mod %s\n", path.stem().c_str());
    std::string detail;
    ModOpenError result = open_mod_from_path(path, detail, *supported_types, requires_manifest);
    if (result != ModOpenError::Good) {
        failures.push_back(ModOpenFailure{path, result, std::move(detail)});
    }
}

// An embedded mod steps aside for a folder mod whose id is the embedded mod's name.
void ModContext::open_embedded_mods(std::vector<ModOpenFailure>& failures) {
    for (const auto& [name, archive_bytes] : embedded_mods) {
        if (opened_mods_by_id.contains(name)) {
            continue;
        }
        std::string detail;
        ModOpenError result = open_mod_from_memory(archive_bytes, detail, every_content_type, true);
        if (result != ModOpenError::Good) {
            failures.push_back(ModOpenFailure{std::filesystem::path(name), result, std::move(detail)});
        }
    }
}

ModOpenError ModContext::open_mod_from_path(const std::filesystem::path& path, std::string& error_detail,
                                            const std::vector<ModContentTypeId>& supported_content_types,
                                            bool requires_manifest) {
    ModManifest manifest;
    manifest.mod_root_path = path;
    error_detail.clear();
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        return ModOpenError::DoesNotExist;
    }
    ModOpenError handle_result = ModOpenError::Good;
    if (std::filesystem::is_regular_file(status)) {
        manifest.file_handle = std::make_unique<ZipModFileHandle>(path, handle_result);
        if (handle_result != ModOpenError::Good) {
            return handle_result;
        }
    } else if (std::filesystem::is_directory(status)) {
        manifest.file_handle = std::make_unique<LooseModFileHandle>(path, handle_result);
    } else {
        return ModOpenError::NotFileOrFolder;
    }
    return open_mod(manifest, error_detail, supported_content_types, requires_manifest);
}

ModOpenError ModContext::open_mod_from_memory(std::span<const uint8_t> archive_bytes, std::string& error_detail,
                                              const std::vector<ModContentTypeId>& supported_content_types,
                                              bool requires_manifest) {
    ModManifest manifest;
    error_detail.clear();
    ModOpenError handle_result = ModOpenError::Good;
    manifest.file_handle = std::make_unique<ZipModFileHandle>(archive_bytes, handle_result);
    if (handle_result != ModOpenError::Good) {
        return handle_result;
    }
    return open_mod(manifest, error_detail, supported_content_types, requires_manifest);
}

ModOpenError ModContext::open_mod(ModManifest& manifest, std::string& error_detail,
                                  const std::vector<ModContentTypeId>& supported_content_types,
                                  bool requires_manifest) {
    config::Config config;
    ModFileRead manifest_file = manifest.file_handle->read_file_within("mod.json", mod_manifest_ceiling);
    if (manifest_file.outcome == ModFileRead::Outcome::too_large) {
        error_detail = "mod.json: " + too_large_text("mod.json", manifest_file.size);
        return ModOpenError::FileError;
    }
    if (manifest_file.outcome == ModFileRead::Outcome::read) {
        ModOpenError parse_result = parse_mod_manifest(manifest, manifest_file.content, error_detail, &config);
        if (parse_result != ModOpenError::Good) {
            return parse_result;
        }
    } else if (requires_manifest) {
        return ModOpenError::NoManifest;
    } else {
        fill_default_manifest(manifest);
    }

    // The id names the mod's configuration file in the configuration folder: one that is not a
    // plain file name ("", "..", a path) could never keep its settings, or would lead outside.
    if (!config::is_plain_file_name(manifest.mod_id)) {
        error_detail = "id";
        return ModOpenError::IncorrectManifestFieldType;
    }
    if (mod_ids.contains(manifest.mod_id)) {
        error_detail = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }
    // The id stays claimed until the next scan, even when a later check fails.
    mod_ids.insert(manifest.mod_id);

    std::vector<std::size_t> game_indices;
    for (const std::string& game_id : manifest.mod_game_ids) {
        auto game = registered_game_ids.find(game_id);
        if (game == registered_game_ids.end()) {
            error_detail = game_id;
            return ModOpenError::WrongGame;
        }
        game_indices.push_back(game->second);
    }

    std::vector<ModContentTypeId> found_types = find_content_types(*manifest.file_handle, supported_content_types);

    // Whatever the stored file holds, a missing or foreign one included, the mod opens.
    config.set_id(manifest.mod_id);
    config.set_mod_version(version_to_string(manifest.version));
    parse_mod_config_storage(manifest.mod_id, config);

    // The thumbnail is read when it is first asked for (ModHandle::get_thumbnail).
    add_opened_mod(std::move(manifest), std::move(config), std::move(game_indices), std::move(found_types),
                   std::nullopt);
    return ModOpenError::Good;
}

// A mod without mod.json is named after its file or folder and is for every registered game.
void ModContext::fill_default_manifest(ModManifest& manifest) const {
    std::filesystem::path root_path = std::move(manifest.mod_root_path);
    std::unique_ptr<ModFileHandle> file_handle = std::move(manifest.file_handle);
    manifest = ModManifest{};
    manifest.mod_root_path = std::move(root_path);
    manifest.file_handle = std::move(file_handle);
    for (const auto& [game_id, game_index] : registered_game_ids) {
        manifest.mod_game_ids.push_back(game_id);
    }
    manifest.mod_id = manifest.mod_root_path.stem().string();
    manifest.display_name = manifest.mod_id;
    manifest.authors = {"Unknown"};
    manifest.minimum_recomp_version = Version{0, 0, 0, ""};
    manifest.version = Version{0, 0, 0, ""};
    manifest.enabled_by_default = true;
    manifest.custom_gamemode = false;
}

std::vector<ModContentTypeId> ModContext::find_content_types(
    ModFileHandle& files, const std::vector<ModContentTypeId>& supported_content_types) const {
    std::vector<ModContentTypeId> candidates = supported_content_types;
    if (candidates.empty()) {
        for (ModContentTypeId id = 0; id < content_types.size(); ++id) {
            candidates.push_back(id);
        }
    }
    std::vector<ModContentTypeId> found;
    for (ModContentTypeId id : candidates) {
        if (files.file_exists(content_types[id].file_name)) {
            found.push_back(id);
        }
    }
    return found;
}

}  // namespace recomp::mods
