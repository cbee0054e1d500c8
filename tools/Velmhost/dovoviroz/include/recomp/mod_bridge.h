#pragma once
// The runtime core's locked bridge to mod support. The one mod manager sits behind the
// mod-manager mutex: every operation here locks it for the duration of the call into mod
// support, returns copies, and takes no other runtime lock while holding it. The manager is
// created before `main` runs and lives until the process ends.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recomp/mods/mod_config.h"
#include "recomp/mods/mod_support.h"

namespace recomp {

// Puts `support` in place of the current mod manager and returns the previous one.
std::unique_ptr<mods::ModSupport> install_mod_support(std::unique_ptr<mods::ModSupport> support);
// Holds the mod-manager mutex for the caller, as every operation below does for its call.
std::unique_lock<std::mutex> lock_mod_manager();

// Start-up and game start.
void register_mod_game(const std::string& mod_game_id);
void set_mods_json_path(const std::filesystem::path& path);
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

// What only a mod-management front end asks for; nothing in this program calls these.
bool close_mods();
void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save);
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index);
std::size_t num_custom_gamemode_mods(const std::string& mod_game_id, bool include_disabled);
std::vector<mods::ModDetails> get_all_mod_details(const std::string& mod_game_id);
std::string get_latest_game_mode();
std::optional<config::Config> get_mod_config(const std::string& mod_id);
config::ConfigSchema get_mod_config_schema(const std::string& mod_id);
config::ConfigValue get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id);
void set_mod_config_value(std::size_t mod_index, const std::string& option_id, const config::ConfigValue& value);
void set_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                const config::ConfigValue& value);
mods::ModBlockReason get_mod_block_reason(const std::string& mod_id);
Version get_mod_block_version(const std::string& mod_id);
std::filesystem::path get_mod_path_by_id(const std::string& mod_id);
std::string get_mod_id_from_filename(const std::filesystem::path& file_name);
std::size_t get_mod_order_index(const std::string& mod_id);
std::size_t get_mod_order_index_at(std::size_t mod_index);
std::vector<char> get_mod_thumbnail(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);
bool is_mod_blocked(const std::string& mod_id, const Version& version);
bool is_mod_enabled(const std::string& mod_id);
void block_mod(const std::string& mod_id, mods::ModBlockReason reason, const Version& last_affected_version);
void register_embedded_mod(const std::string& name, std::span<const uint8_t> zip_archive);
bool register_container_type(const std::string& extension, const std::vector<mods::ModContentTypeId>& content_types,
                             bool requires_manifest);
mods::ModContentTypeId register_content_type(const mods::ModContentType& type);

// The user's text of a blocked mod's reason code.
std::string block_reason_text(int32_t reason);

}  // namespace recomp
