#pragma once
// The fixed tables the mod.json reader works with: the names of the configuration option
// types of a manifest's "config_schema", and the manifest's key strings.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace recomp::config {

enum class ConfigOptionType : int32_t {
    Enum = 1,
    Number = 2,
    String = 3,
    Bool = 4,
};

// "Enum", "Number", "String", "Bool" (matched exactly, case-sensitive). Filled before main runs.
const std::unordered_map<std::string, ConfigOptionType>& config_option_type_names();

}  // namespace recomp::config

namespace recomp::mods {

// Keys of mod.json.
inline constexpr std::string_view manifest_key_enabled_by_default = "enabled_by_default";
inline constexpr std::string_view manifest_key_minimum_recomp_version = "minimum_recomp_version";
inline constexpr std::string_view manifest_key_native_libraries = "native_libraries";
inline constexpr std::string_view manifest_key_optional_dependencies = "optional_dependencies";
inline constexpr std::string_view manifest_key_short_description = "short_description";

}  // namespace recomp::mods
