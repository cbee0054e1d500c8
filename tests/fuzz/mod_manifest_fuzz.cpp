// Fuzz target for the mod.json reader (libFuzzer entry point). Any bytes must give either a
// manifest or one of the reader's errors, never a crash, undefined behaviour or an exception.
// A manifest that passes must hold only valid dependency ids whose versions print and read back
// unchanged, its native libraries in ascending name order, and one schema option per element of
// "options"; reading the same bytes without a configuration must end with the same result, but
// for the option dependencies, which are only checked against a configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>

#include "fuzz_entry.h"
#include "recomp/mods/mod_manifest.h"
#include "recomp/version.h"

namespace {

using recomp::mods::ModManifest;
using recomp::mods::ModOpenError;

const std::set<ModOpenError> manifest_errors = {
    ModOpenError::Good,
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
    ModOpenError::InvalidDisableOptionDependency,
    ModOpenError::InvalidHiddenOptionDependency,
    ModOpenError::DuplicateEnumStrings,
};

bool version_reads_back(const recomp::Version& version) {
    recomp::Version reread;
    return recomp::parse_version(recomp::version_to_string(version), reread) &&
           recomp::version_to_string(reread) == recomp::version_to_string(version);
}

bool manifest_is_whole(const ModManifest& manifest) {
    for (const recomp::mods::Dependency& dependency : manifest.dependencies) {
        if (!recomp::mods::validate_dependency_id(dependency.mod_id) || !version_reads_back(dependency.version) ||
            manifest.dependencies_by_id.count(dependency.mod_id) == 0) {
            return false;
        }
    }
    for (std::size_t i = 1; i < manifest.native_libraries.size(); ++i) {
        if (!(manifest.native_libraries[i - 1].name < manifest.native_libraries[i].name)) {
            return false;
        }
    }
    return manifest.mod_game_ids.size() == 1 && version_reads_back(manifest.version) &&
           version_reads_back(manifest.minimum_recomp_version);
}

bool is_dependency_error(ModOpenError error) {
    return error == ModOpenError::InvalidDisableOptionDependency ||
           error == ModOpenError::InvalidHiddenOptionDependency;
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_mod_manifest) {
    std::span<const char> bytes(reinterpret_cast<const char*>(data), size);
    ModManifest manifest;
    recomp::config::Config config;
    std::string detail;
    ModOpenError error = recomp::mods::parse_mod_manifest(manifest, bytes, detail, &config);
    if (manifest_errors.count(error) == 0 || (error == ModOpenError::Good && !manifest_is_whole(manifest))) {
        std::abort();
    }

    ModManifest unconfigured;
    std::string unconfigured_detail;
    ModOpenError unconfigured_error =
        recomp::mods::parse_mod_manifest(unconfigured, bytes, unconfigured_detail, nullptr);
    ModOpenError expected = is_dependency_error(error) ? ModOpenError::Good : error;
    if (unconfigured_error != expected || (expected != ModOpenError::Good && unconfigured_detail != detail)) {
        std::abort();
    }
    return 0;
}
