#pragma once
// A mod's manifest: what its mod.json says about it (identity, texts, versions, dependencies,
// flags, native libraries, configuration options) and how its files are read, and the reader of
// mod.json. The reader never throws: every failure is a ModOpenError with a detail text naming
// the offending key or value.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "recomp/mods/mod_config.h"
#include "recomp/mods/mod_support.h"
#include "recomp/version.h"

namespace recomp::mods {

// What reading one file of a mod within a ceiling gave.
struct ModFileRead {
    enum class Outcome {
        read,       // `content` holds the whole file
        absent,     // missing, unreadable or damaged
        too_large,  // larger than the ceiling by its declared size; nothing was read
    };
    Outcome outcome = Outcome::absent;
    std::vector<char> content;
    uint64_t size = 0;  // the declared size of a file refused as too large
};

// Read-only access to the files of one mod (an archive or a folder). File names are relative to
// the mod's root ("mod.json", "mod_syms.bin").
class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The whole file with `exists` true; empty with `exists` false when it is missing,
    // unreadable, or larger than the ceiling of its kind (mod_file_ceiling), which is checked on
    // the size the archive or folder declares before anything is read or allocated. A file
    // refused for its size is named on standard output ("Skipped <file> of mod <location>:
    // <size> bytes, more than the <ceiling> bytes of <kind>").
    virtual std::vector<char> read_file(const std::string& file_name, bool& exists);
    virtual bool file_exists(const std::string& file_name) = 0;
    // The whole file when its declared size is at most `limit`, else what kept it from being read.
    virtual ModFileRead read_file_within(const std::string& file_name, uint64_t limit) = 0;
    // The archive or folder the files come from, as messages name it.
    virtual std::string location() const = 0;
};

// One member of "native_libraries": a library and the functions looked up in it (array order,
// duplicates kept).
struct NativeLibraryManifest {
    std::string name;
    std::vector<std::string> function_names;
};

struct ModManifest {
    std::filesystem::path mod_root_path;  // set by the opener
    std::vector<std::string> mod_game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    // "dependencies" entries first, then "optional_dependencies", each in array order.
    std::vector<Dependency> dependencies;
    // The position of each id's first entry in `dependencies`.
    std::map<std::string, std::size_t> dependencies_by_id;
    Version minimum_recomp_version;
    Version version;
    bool enabled_by_default = true;
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries;  // ascending library name
    std::unique_ptr<ModFileHandle> file_handle;           // set by the opener
};

// Fills `manifest` from the mod.json bytes and adds the "config_schema" options, with their
// dependencies, to `config`. Without a config the options are checked but kept nowhere. On
// failure the fields filled so far stay and `error_detail` names the key or value at fault.
// Bytes that are not strict JSON give FailedToParseManifest with no detail, or with "invalid
// UTF-8 at offset <n>" when they are not UTF-8. A "native_libraries" member whose name is not a
// plain file name (a path, "..", a NUL) gives IncorrectManifestFieldType, "native_libraries".
ModOpenError parse_mod_manifest(ModManifest& manifest, std::span<const char> manifest_bytes, std::string& error_detail,
                                config::Config* config);

// Checks one element of "options" and adds it to `config` (when given).
ModOpenError parse_config_option(const nlohmann::json& option, config::Config* config, std::string& error_detail);

// "<mod id>" (any version) or "<mod id>:<version>"; fills `mod_id` and `version` of `dependency`
// when valid and leaves `optional` alone.
bool parse_dependency_string(const std::string& text, Dependency& dependency);

// "." or "*", or an ASCII letter or "_" followed by ASCII letters, digits and "_".
bool validate_dependency_id(const std::string& id);

// Registers the "disabled_from" and "hidden_from" entries of one option already added to
// `config`: Good, InvalidDisableOptionDependency or InvalidHiddenOptionDependency.
ModOpenError parse_option_dependencies(const nlohmann::json& option, config::Config& config);

// The values of `source` that a "matches" entry stands for; empty when the entry is invalid.
std::vector<config::ConfigValue> get_dependency_match_values(const nlohmann::json& matches,
                                                             const config::ConfigOption& source);

}  // namespace recomp::mods
