// Fuzz target for opening a mod archive held in memory (libFuzzer entry point). Any bytes must
// give an opened mod or one of the opening errors, never a crash, undefined behaviour or a
// large allocation: the zip reader refuses members whose declared sizes their data cannot hold
// or that exceed the ceiling of their kind (a mod.json above it is a FileError). A mod that
// opens is the only one the manager lists, and reading it again without the manifest
// requirement gives the same verdict but where mod.json is missing: the default manifest then
// takes its id from the mod's file name, which an archive in memory does not have, and an empty
// id is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>

#include "fuzz_entry.h"
#include "recomp/game.h"
#include "recomp/mods/mod_context.h"
#include "scratch_folder.h"

namespace {

using recomp::mods::ModOpenError;

const std::set<ModOpenError> opening_errors = {
    ModOpenError::Good,
    ModOpenError::FileError,
    ModOpenError::InvalidZip,
    ModOpenError::NoManifest,
    ModOpenError::FailedToParseManifest,
    ModOpenError::InvalidManifestSchema,
    ModOpenError::IncorrectManifestFieldType,
    ModOpenError::MissingConfigSchemaField,
    ModOpenError::IncorrectConfigSchemaType,
    ModOpenError::InvalidConfigSchemaDefault,
    ModOpenError::InvalidVersionString,
    ModOpenError::InvalidMinimumRecompVersionString,
    ModOpenError::InvalidDependencyString,
    ModOpenError::MissingManifestField,
    ModOpenError::WrongGame,
    ModOpenError::InvalidDisableOptionDependency,
    ModOpenError::InvalidHiddenOptionDependency,
    ModOpenError::DuplicateEnumStrings,
};

// Opens the bytes in a fresh manager for the game "korvel"; aborts on an unlisted result or a
// mod count that does not match it.
ModOpenError open_once(std::span<const uint8_t> bytes, bool requires_manifest) {
    recomp::mods::ModContext manager;
    manager.register_game("korvel");
    std::string detail;
    ModOpenError result = manager.open_mod_from_memory(bytes, detail, {}, requires_manifest);
    if (opening_errors.count(result) == 0 || manager.num_opened_mods() != (result == ModOpenError::Good ? 1u : 0u)) {
        std::abort();
    }
    return result;
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_mod_open) {
    recomp::set_config_path(fuzz_support::scratch_folder() / "config");
    std::span<const uint8_t> bytes(data, size);
    ModOpenError required = open_once(bytes, true);
    ModOpenError optional = open_once(bytes, false);
    bool same_verdict = required == ModOpenError::NoManifest ? optional == ModOpenError::IncorrectManifestFieldType
                                                             : optional == required;
    if (!same_verdict) {
        std::abort();
    }
    return 0;
}
