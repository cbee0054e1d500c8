#pragma once
// What the runtime core needs of mod support: the records and error codes that cross the
// boundary and the abstract interface of the one mod manager. The runtime reaches it only
// through the locked bridge in recomp/mod_bridge.h.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "recomp/version.h"

namespace recomp {
struct GameEntry;
}

namespace recomp::config {

// An option's value: empty (unknown option), an Enum choice's value, a Number, a String or a Bool.
using ConfigValue = std::variant<std::monostate, uint32_t, double, std::string, bool>;

class Config;
struct ConfigSchema;

}  // namespace recomp::config

namespace recomp::mods {

enum class ModOpenError : int32_t {
    Good = 0,
    DoesNotExist = 1,
    NotFileOrFolder = 2,
    FileError = 3,
    InvalidZip = 4,
    NoManifest = 5,
    FailedToParseManifest = 6,
    InvalidManifestSchema = 7,
    IncorrectManifestFieldType = 8,
    MissingConfigSchemaField = 9,
    IncorrectConfigSchemaType = 10,
    InvalidConfigSchemaDefault = 11,
    InvalidVersionString = 12,
    InvalidMinimumRecompVersionString = 13,
    InvalidDependencyString = 14,
    MissingManifestField = 15,
    DuplicateMod = 16,
    WrongGame = 17,
    InvalidDisableOptionDependency = 18,
    InvalidHiddenOptionDependency = 19,
    DuplicateEnumStrings = 20,
};

enum class ModLoadError : int32_t {
    Good = 0,
    InvalidGame = 1,
    MinimumRecompVersionNotMet = 2,
    MissingDependency = 3,
    WrongDependencyVersion = 4,
    FailedToLoadCode = 5,
    RomPatchConflict = 6,
    InvalidRomPatch = 7,
};

// Loading and linking a mod's code. Never shown by itself: the loader reports it as the
// ModLoadError FailedToLoadCode with this error's text in the detail.
enum class CodeModLoadError : int32_t {
    Good = 0,
    InternalError = 1,
    SymbolFileWithoutBinary = 2,
    BinaryWithoutSymbolFile = 3,
    FailedToParseSymbolFile = 4,
    DependencyNotInManifest = 5,
    FailedToLoadOfflineLibrary = 6,
    FailedToLoadNativeLibrary = 7,
    NativeExportNotFound = 8,
    FailedToRecompile = 9,
    ReferenceSymbolNotFound = 10,
    ImportNotFound = 11,
    EventNotFound = 12,
    ReplacedFunctionNotFound = 13,
    HooksUnavailable = 14,
    HookedFunctionNotFound = 15,
    FunctionNotHookable = 16,
    ReplacementFunctionNotFound = 17,
    ReplacesBasePatch = 18,
    ModConflict = 19,
    DuplicateExport = 20,
    OfflineModHooked = 21,
    NoApiVersion = 22,
    UnsupportedApiVersion = 23,
};

// The user's text of an error; values outside the enumeration get an "Unknown ..." text.
std::string mod_open_error_to_string(ModOpenError error);
std::string mod_load_error_to_string(ModLoadError error);
std::string code_mod_load_error_to_string(CodeModLoadError error);

// One mod of the mods folder that could not be opened.
struct ModOpenFailure {
    std::filesystem::path mod_path;
    ModOpenError error = ModOpenError::Good;
    std::string detail;
};

// One enabled mod that could not be loaded at game start.
struct ModLoadFailure {
    std::string mod_id;
    ModLoadError error = ModLoadError::Good;
    std::string detail;
};

struct Dependency {
    std::string mod_id;
    Version version;  // the lowest acceptable version
    bool optional = false;
};

// A copy of the facts of one opened mod.
struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

enum class DependencyStatus : int32_t {
    Met = 0,
    NotADependency = 1,
    NotLoaded = 2,
    WrongVersion = 3,
};

// Why a mod id is blocked; the runtime core's block_reason_text gives the user's text.
enum class ModBlockReason : int32_t {
    NotBlocked = 0,
    AlreadyIntegrated = 1,
    VersionCausesIssues = 2,
    CausesIssues = 3,
};

// An index into the manager's registered content types, in registration order from 0.
using ModContentTypeId = uint64_t;
struct ModContentType;

// The mod manager. Mod indices are positions in its list of opened mods. Every call is made
// with the runtime core's mod-manager mutex held (recomp/mod_bridge.h), so implementations
// need no lock against each other's calls.
class ModSupport {
public:
    virtual ~ModSupport() = default;

    // Records a game id for which mods may be loaded.
    virtual void register_game(const std::string& mod_game_id) = 0;
    virtual void set_mods_json_path(const std::filesystem::path& path) = 0;
    // Opens every mod of the folder; one record per mod that failed to open.
    virtual std::vector<ModOpenFailure> scan_mod_folder(const std::filesystem::path& mods_folder) = 0;
    // Applies mods.json (enable state and order) to the opened mods.
    virtual void load_mods_config() = 0;
    // Loads every enabled mod of the game, placing code from `code_base` upwards; sets
    // `code_size` to the bytes of code placed. On any failure every mod is unloaded again.
    virtual std::vector<ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode, uint8_t* rdram,
                                                  uint32_t code_base, uint32_t& code_size) = 0;
    virtual void set_latest_game_mode(const std::string& game_mode) = 0;
    virtual std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) = 0;

    virtual config::ConfigValue get_mod_config_value(std::size_t mod_index, const std::string& option_id) = 0;
    virtual std::string get_mod_display_name(std::size_t mod_index) = 0;
    // The dependency id an import comes from and the imported function's name.
    virtual std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index,
                                                                    std::size_t import_index) = 0;
    virtual std::string get_mod_id(std::size_t mod_index) = 0;
    virtual std::filesystem::path get_mod_path(std::size_t mod_index) = 0;
    virtual Version get_mod_version(std::size_t mod_index) = 0;
    virtual DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) = 0;

    // What only a mod-management front end asks for; nothing in this system calls these. The
    // answers by reference stay valid only while the mod-manager mutex is held: the bridge
    // copies them before it lets go.
    // False, with nothing closed, while a game's mods are loaded.
    virtual bool close_mods() = 0;
    // Enables or disables an opened mod; `trigger_save` asks for mods.json to be written.
    virtual void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) = 0;
    // Moves a mod to `index` among the mods of the game (every mod for an empty game id).
    virtual void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) = 0;
    virtual std::size_t num_custom_gamemode_mods(const std::string& mod_game_id, bool include_disabled) = 0;
    virtual std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) = 0;
    virtual std::string get_latest_game_mode() = 0;
    // Null for an unknown id.
    virtual const config::Config* get_mod_config(const std::string& mod_id) = 0;
    virtual const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) = 0;
    virtual config::ConfigValue get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id) = 0;
    virtual void set_mod_config_value(std::size_t mod_index, const std::string& option_id,
                                      const config::ConfigValue& value) = 0;
    virtual void set_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                            const config::ConfigValue& value) = 0;
    virtual ModBlockReason get_mod_block_reason(const std::string& mod_id) = 0;
    virtual Version get_mod_block_version(const std::string& mod_id) = 0;
    virtual std::filesystem::path get_mod_path_by_id(const std::string& mod_id) = 0;
    virtual std::string get_mod_id_from_filename(const std::filesystem::path& file_name) = 0;
    // All bits set for an unknown id or a mod outside the order.
    virtual std::size_t get_mod_order_index(const std::string& mod_id) = 0;
    virtual std::size_t get_mod_order_index_at(std::size_t mod_index) = 0;
    // The mod's thumbnail, read from its files when first asked for; empty for an unknown id.
    virtual const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) = 0;
    virtual bool is_mod_auto_enabled(const std::string& mod_id) = 0;
    virtual bool is_mod_blocked(const std::string& mod_id, const Version& version) = 0;
    virtual bool is_mod_enabled(const std::string& mod_id) = 0;
    virtual void block_mod(const std::string& mod_id, ModBlockReason reason, const Version& last_affected_version) = 0;
    // The bytes of the archive are not copied: they must outlive the manager.
    virtual void register_embedded_mod(const std::string& name, std::span<const uint8_t> zip_archive) = 0;
    virtual bool register_container_type(const std::string& extension,
                                         const std::vector<ModContentTypeId>& content_types,
                                         bool requires_manifest) = 0;
    virtual ModContentTypeId register_content_type(const ModContentType& type) = 0;
};

}  // namespace recomp::mods
