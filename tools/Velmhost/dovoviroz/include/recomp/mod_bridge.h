#pragma once
// The runtime core's locked bridge to mod support. The one mod manager sits behind the
// mod-manager mutex: every operation here locks it for the duration of the call into mod
// support, returns copies, and takes no other runtime lock while holding it. Until mod
// support is built the manager is a null one: no mods are found, loaded or recorded.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recomp/mods/mod_support.h"

namespace recomp {

// Puts `support` in place of the current mod manager and returns the previous one.
std::unique_ptr<mods::ModSupport> install_mod_support(std::unique_ptr<mods::ModSupport> support);

// Start-up and game start.
void register_mod_game(const std::string& mod_game_id);
void set_mods_json_path(const std::filesystem::path& path);
void set_mod_config_directory(const std::filesystem::path& path);
std::vector<mods::ModOpenFailure> scan_mod_folder(const std::filesystem::path& mods_folder);
void load_mods_config();
std::vector<mods::ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode, uint8_t* rdram,
                                            uint32_t code_base, uint32_t& code_size);
void set_latest_game_mode(const std::string& game_mode);
std::optional<mods::ModDetails> get_details_for_mod(const std::string& mod_id);

// Queries of the functions exported to mods, by mod index.
config::ConfigValue get_mod_config_value(std::size_t mod_index, const std::string& option_id);
std::string get_mod_display_name(std::size_t mod_index);
std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index);
std::string get_mod_id(std::size_t mod_index);
std::filesystem::path get_mod_path(std::size_t mod_index);
Version get_mod_version(std::size_t mod_index);
mods::DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id);

// The user's text of a blocked mod's reason code.
std::string block_reason_text(int32_t reason);

}  // namespace recomp
