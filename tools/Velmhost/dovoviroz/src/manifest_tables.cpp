/*
 * Maps option type names to their enum values. Keys match exactly, so "Number" is found but
 * "number" is not.
 */
#include "recomp/mods/manifest_tables.h"

namespace recomp::config {
namespace {

const std::unordered_map<std::string, ConfigOptionType> option_type_names = {
    {"Enum", ConfigOptionType::Enum},
    {"Number", ConfigOptionType::Number},
    {"String", ConfigOptionType::String},
    {"Bool", ConfigOptionType::Bool},
};

}  // namespace

const std::unordered_map<std::string, ConfigOptionType>& config_option_type_names() {
    return option_type_names;
}

}  // namespace recomp::config
