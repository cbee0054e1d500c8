#pragma once
// A configuration: typed options (Enum, Number, String, Bool) with their current values, options
// that other options' values disable or hide, a change callback per option, the updates an
// options view picks up, and the JSON file the values persist in.
//
// Every opened mod carries one mod configuration (its options come from the manifest's
// "config_schema", its file is mod_config/<mod id>.json under the configuration folder). A
// standalone configuration has a file of its own (<configuration folder>/<id>.json) and may use
// the two-stage edit mode, in which changes are held as temporary values until applied.
//
// A Config has no lock of its own: its owner serialises every use (for mods, the mod manager's
// option-value mutex). Only the JSON library's forward declarations are included here.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "recomp/mods/manifest_tables.h"
#include "recomp/mods/mod_support.h"
#include "recomp/version.h"

namespace recomp::config {

// One choice of an Enum option: `value` is what the ConfigValue holds when it is selected, `key`
// the text in the file, `name` the display name.
struct ConfigOptionEnumOption {
    uint32_t value = 0;
    std::string key;
    std::string name;
};

struct ConfigOptionEnum {
    std::vector<ConfigOptionEnumOption> options;
    uint32_t default_value = 0;  // a choice's value
};

// `min`, `max`, `step` and `percent` are for an options view; nothing here enforces them. With
// `precision` 0 the file holds the value as an integer.
struct ConfigOptionNumber {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t precision = 0;
    bool percent = false;
    double default_value = 0.0;
};

struct ConfigOptionString {
    std::string default_value;
};

struct ConfigOptionBool {
    bool default_value = false;
};

using ConfigOptionDetails = std::variant<ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString, ConfigOptionBool>;

// The alternative of `details` must be the one of `type`: reading the details of an option where
// they differ throws std::bad_variant_access.
struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false;  // hidden for good: dependencies and calls never show it
    ConfigOptionType type = ConfigOptionType::Enum;
    ConfigOptionDetails details;
};

// Which options depend on which source option, and the source values that trigger each
// dependent. Positions are option positions in the schema.
struct ConfigOptionDependency {
    std::map<uint64_t, std::set<uint64_t>> dependents_of;
    std::map<uint64_t, std::vector<ConfigValue>> trigger_values;

    // Records `dependent` under `source`, replacing its earlier trigger values.
    void add(uint64_t source, uint64_t dependent, const std::vector<ConfigValue>& values);
    // Whether each dependent of `source` is triggered by `value` (empty when it has none).
    std::map<uint64_t, bool> evaluate(uint64_t source, const ConfigValue& value) const;
};

struct ConfigSchema {
    std::vector<ConfigOption> options;  // an option's position here is its index
    std::unordered_map<std::string, uint64_t> option_index;
    ConfigOptionDependency disable_dependencies;
    ConfigOptionDependency hidden_dependencies;
};

using ConfigStorage = std::unordered_map<std::string, ConfigValue>;

enum class ConfigChangeKind : int32_t {
    Load = 0,       // read from a file
    Temporary = 1,  // a temporary value changed or was reverted
    Stored = 2,     // a stored value changed or a temporary value was applied
};

enum class ConfigOptionUpdateType : int32_t {
    Disabled = 0,
    Hidden = 1,
    ExtraText = 2,
    EnumChoiceDisabled = 3,
    Value = 4,
    Description = 5,
};

// The updates recorded for one option, in recording order, repeats kept.
struct ConfigOptionUpdate {
    uint64_t option_index = 0;
    std::vector<ConfigOptionUpdateType> updates;
};

using ConfigChangeCallback = std::function<void(ConfigValue new_value, ConfigValue old_value, ConfigChangeKind kind)>;
using ConfigValueReader = std::function<ConfigValue(const nlohmann::json& value)>;
using ConfigValueWriter = std::function<nlohmann::json(const ConfigValue& value)>;
// Decides whether a parsed configuration file may be applied.
using ConfigDocumentValidator = std::function<bool(const nlohmann::json& document)>;

class Config {
public:
    // A mod configuration: named "Mod Config", id and file name empty until `set_id`.
    Config();
    // A standalone configuration, stored in <configuration folder>/<id>.json.
    Config(std::string name, std::string id, bool requires_confirmation);

    Config(const Config&) = default;
    Config& operator=(const Config&) = default;
    Config(Config&&) = default;
    Config& operator=(Config&&) = default;

    void set_id(const std::string& id);
    void set_mod_version(const std::string& version_text);

    // Schema building. Ids are not checked for duplicates: a later option with the same id takes
    // over its index entry and its stored value.
    void add_option(const ConfigOption& option);
    void add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                         const std::vector<ConfigOptionEnumOption>& options, uint32_t default_value, bool hidden);
    void add_number_option(const std::string& id, const std::string& name, const std::string& description, double min,
                           double max, double step, int32_t precision, bool percent, double default_value, bool hidden);
    // A Number from 0 to 100 in steps of 1, shown as a percentage.
    void add_percent_number_option(const std::string& id, const std::string& name, const std::string& description,
                                   double default_value, bool hidden);
    void add_string_option(const std::string& id, const std::string& name, const std::string& description,
                           const std::string& default_value, bool hidden);
    void add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                         bool default_value, bool hidden);
    // `dependent` is disabled (hidden) while `source` holds one of `trigger_values`. An unknown
    // id records nothing.
    void add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                       const std::vector<ConfigValue>& trigger_values);
    void add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                      const std::vector<ConfigValue>& trigger_values);
    void set_option_change_callback(const std::string& option_id, ConfigChangeCallback callback);

    // Hooks that mod configurations never use: notifications after a file was applied and after
    // every save attempt, and per-option JSON readers and writers that replace the type's encoding.
    void set_on_load(std::function<void()> callback);
    void set_on_save(std::function<void()> callback);
    void set_value_reader(const std::string& option_id, ConfigValueReader reader);
    void set_value_writer(const std::string& option_id, ConfigValueWriter writer);

    // Queries. `get_option` throws std::out_of_range for an unknown id or a position past the end.
    const ConfigOption& get_option(const std::string& option_id) const;
    const ConfigOption& get_option(uint64_t option_index) const;
    bool has_option(const std::string& option_id) const;
    ConfigValue get_option_default_value(const std::string& option_id) const;
    // The stored (temporary) value, else the option's default, else empty for an unknown id.
    ConfigValue get_option_value(const std::string& option_id) const;
    ConfigValue get_temp_option_value(const std::string& option_id) const;
    bool is_option_hidden(uint64_t option_index) const;
    bool is_option_disabled(uint64_t option_index) const;
    std::string get_option_extra_text(uint64_t option_index) const;
    bool is_enum_choice_disabled(uint64_t option_index, uint32_t choice_value) const;
    bool has_modified_options() const {
        return !modified_options_.empty();
    }
    const ConfigSchema& get_schema() const {
        return schema_;
    }
    const ConfigStorage& get_storage() const {
        return storage_;
    }
    const std::set<uint64_t>& get_modified_options() const {
        return modified_options_;
    }
    const std::set<uint64_t>& get_hidden_options() const {
        return hidden_options_;
    }
    const std::vector<ConfigOptionUpdate>& get_pending_updates() const {
        return pending_updates_;
    }
    const std::string& get_name() const {
        return name_;
    }
    const std::string& get_id() const {
        return id_;
    }
    const std::string& get_file_name() const {
        return file_name_;
    }
    const std::string& get_mod_version() const {
        return mod_version_;
    }
    bool is_mod_config() const {
        return is_mod_config_;
    }
    bool is_loaded() const {
        return loaded_;
    }

    // Changes. An unknown id changes nothing.
    void set_option_value(const std::string& option_id, const ConfigValue& value);
    void set_option_value_and_notify(const std::string& option_id, const ConfigValue& value);
    void apply_option_temp_value(const ConfigOption& option);
    void apply_option_temp_value(const std::string& option_id);
    void update_option_modified(const std::string& option_id);
    void revert_temp_storage();
    void set_option_disabled(uint64_t option_index, bool disabled);
    void set_option_disabled(const std::string& option_id, bool disabled);
    void set_option_hidden(uint64_t option_index, bool hidden);
    void set_option_hidden(const std::string& option_id, bool hidden);
    void set_option_description(const std::string& option_id, const std::string& description);
    void set_option_extra_text(const std::string& option_id, const std::string& text);
    void set_enum_choice_disabled(const std::string& option_id, uint32_t choice_value, bool disabled);

    // The file. `load` reads <file> (or <file>.bak when <file> cannot be read or parsed) and
    // applies it; false only when `validator` rejects the document. `save` applies the
    // temporary values (two-stage mode) and writes every value; true when the file was replaced.
    bool load(const ConfigDocumentValidator& validator = {});
    bool save();
    bool save_json(const nlohmann::json& document);
    nlohmann::json to_json() const;
    nlohmann::json storage_to_json() const;
    ConfigValue option_value_from_json(const nlohmann::json& value, const ConfigOption& option) const;
    // The object holding the option members: "storage" of a mod configuration's document, the
    // document itself otherwise.
    const nlohmann::json& get_storage_json(const nlohmann::json& document) const;
    // The configuration's file, or nothing when its id cannot name one (reported once).
    std::optional<std::filesystem::path> file_path();

private:
    static ConfigValue default_value_of(const ConfigOption& option);
    const nlohmann::json* storage_object(const nlohmann::json& document) const;
    ConfigValue get_option_value_from(const std::string& option_id, const ConfigStorage& from) const;
    std::optional<uint64_t> find_option_index(const std::string& option_id) const;
    void notify_option_changed(const std::string& option_id, const ConfigValue& new_value, const ConfigValue& old_value,
                               ConfigChangeKind kind);
    void queue_option_update(uint64_t option_index, ConfigOptionUpdateType type);
    void evaluate_dependents(uint64_t option_index);
    void evaluate_all_dependents();
    void apply_all_temp_values();
    void apply_document(const nlohmann::json& document);
    void finish_load();
    std::optional<nlohmann::json> read_document();
    nlohmann::json encode_option_value(const ConfigOption& option, const ConfigValue& value) const;

    std::string name_;
    std::string id_;
    bool requires_confirmation_ = false;
    std::set<uint64_t> modified_options_;
    bool loaded_ = false;
    bool is_mod_config_ = false;
    std::string file_name_;
    std::string mod_version_;
    ConfigSchema schema_;
    ConfigStorage storage_;
    ConfigStorage temp_storage_;
    std::map<uint64_t, ConfigChangeCallback> option_change_callbacks_;
    std::function<void()> on_load_;
    std::function<void()> on_save_;
    std::vector<ConfigOptionUpdate> pending_updates_;
    std::set<uint64_t> disabled_options_;
    std::set<uint64_t> hidden_options_;
    std::map<uint64_t, std::string> extra_texts_;
    std::map<uint64_t, std::set<uint32_t>> disabled_enum_choices_;
    std::unordered_map<std::string, ConfigValueReader> value_readers_;
    std::unordered_map<std::string, ConfigValueWriter> value_writers_;
    bool unusable_file_name_reported_ = false;
};

// Equal lengths and equal bytes once ASCII letters a-z are mapped to upper case; no other byte
// is folded.
bool equals_ignore_case(const std::string& left, const std::string& right);
// True for "true", "on" and "yes" in any ASCII letter case; false for every other text.
bool parse_bool_text(const std::string& text);
// False when `choices` already holds a choice with the key `key` (ignoring ASCII case) or the
// value `value`.
bool enum_choice_is_distinct(const std::vector<ConfigOptionEnumOption>& choices, const std::string& key,
                             uint32_t value);

// Whether a mod id can name a file in the mod configuration folder: not empty, ".", or "..", and
// holding no "/", "\" or NUL byte. A mod configuration with any other id is neither read nor
// written.
bool is_plain_file_name(const std::string& id);

// Writes `document` to `file` through the safe file writer, 4-space indented; false when it is
// not written (text that is not UTF-8 writes nothing).
bool write_config_document(const std::filesystem::path& file, const nlohmann::json& document);

// The largest configuration file (a mod's option values, a standalone configuration) and the
// largest mods.json a reader takes: each holds a few values per option or per mod.
inline constexpr std::size_t configuration_file_ceiling = std::size_t{1} << 20;

// Reads the file at `path` whole, within `limit` bytes, and parses its first complete JSON value
// into `document` (comments not allowed, text after it not examined). False when the file is
// missing, refused or does not begin with one. A file that is larger than `limit` (measured
// before anything is read), that is not a regular file (a folder, a pipe) or that cannot be read
// is refused with one line on standard output, "Skipped <path>: <why>"; a missing file and one
// that does not parse are passed over without a word. `kind` names the file in the size refusal
// ("... more than the <limit> bytes of <kind>").
bool read_json_file(const std::filesystem::path& path, std::size_t limit, const char* kind, nlohmann::json& document);

// The first JSON value of `path` as read_json_file reads it or, when that gives none, of its
// safe writer's ".bak" copy; none when neither gives one.
std::optional<nlohmann::json> read_json_file_or_backup(const std::filesystem::path& path, std::size_t limit,
                                                       const char* kind);

}  // namespace recomp::config

namespace recomp::mods {

// Loads a mod's configuration file, applying it only when its "mod_id" is `mod_id` and its
// "storage" is an object; the result of `Config::load`.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

// Writes a mod configuration document (the mod's id and version, the program's version and a
// copy of `storage`) through `config`'s file; true when the file was replaced.
bool save_mod_config_file(const std::string& mod_id, const Version& mod_version, config::Config& config,
                          const nlohmann::json& storage);

}  // namespace recomp::mods
