// One opened mod: the record every later stage (enable state, loading, linking) works on.
#include <algorithm>
#include <utility>

#include "recomp/mods/mod_code_handles.h"
#include "recomp/mods/mod_context.h"
#include "zentrock/context.h"

namespace recomp::mods {
namespace {

// A mod is toggleable while a game's mods are loaded unless some content it carries is not; a
// mod without recognised content is.
bool all_runtime_toggleable(const ModContext& manager, const std::vector<ModContentTypeId>& content_types) {
    // The ids are used as positions in this list without a bounds check, so each must come from
    // register_content_type of the same manager. A mod with "mod_syms.bin" is not toggleable,
    // since that type is registered as such.
    const std::vector<ModContentType>& registered = manager.registered_content_types();
    return std::all_of(content_types.begin(), content_types.end(), [&](ModContentTypeId id) {
        return registered[id].runtime_toggleable;
    });
}

}  // namespace

// runtime_toggleable is worked out from the member content_types, not from the parameter, which
// has been moved from by then. Members are initialised in the order the class declares them, so
// content_types must stay declared before runtime_toggleable.
ModHandle::ModHandle(const ModContext& manager, ModManifest&& mod_manifest, config::Config&& mod_config,
                     std::vector<std::size_t>&& mod_game_indices, std::vector<ModContentTypeId>&& mod_content_types,
                     std::optional<std::vector<char>>&& mod_thumbnail)
    : manifest(std::move(mod_manifest)),
      config(std::move(mod_config)),
      recompiler_context(std::make_unique<Zentrock::Context>()),
      content_types(std::move(mod_content_types)),
      thumbnail(std::move(mod_thumbnail)),
      game_indices(std::move(mod_game_indices)),
      runtime_toggleable(all_runtime_toggleable(manager, content_types)) {}

// Defaulted in this file, where Zentrock::Context is a complete type, as the owning pointer needs
// to destroy it.
ModHandle::ModHandle(ModHandle&&) noexcept = default;
ModHandle& ModHandle::operator=(ModHandle&&) noexcept = default;
ModHandle::~ModHandle() = default;

bool ModHandle::is_for_game(std::size_t game_index) const {
    return std::find(game_indices.begin(), game_indices.end(), game_index) != game_indices.end();
}

// Read on first use and then kept. The optional is filled before the lookup, so a mod without a
// picture keeps an empty one and its files aren't searched again on later calls.
const std::vector<char>& ModHandle::get_thumbnail() {
    if (!thumbnail) {
        thumbnail.emplace();
        bool exists = false;
        if (manifest.file_handle) {
            *thumbnail = manifest.file_handle->read_file("thumb.dds", exists);
            // An oversized "thumb.dds" also clears the flag, so "thumb.png" is tried then too.
            if (!exists) {
                *thumbnail = manifest.file_handle->read_file("thumb.png", exists);
            }
        }
    }
    return *thumbnail;
}

// runtime_toggleable is the value fixed at construction; the other fields come from the manifest.
ModDetails ModHandle::get_details() const {
    return ModDetails{
        .mod_id = manifest.mod_id,
        .display_name = manifest.display_name,
        .description = manifest.description,
        .short_description = manifest.short_description,
        .version = manifest.version,
        .authors = manifest.authors,
        .dependencies = manifest.dependencies,
        .runtime_toggleable = runtime_toggleable,
        .enabled_by_default = manifest.enabled_by_default,
        .custom_gamemode = manifest.custom_gamemode,
    };
}

}  // namespace recomp::mods
