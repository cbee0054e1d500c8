// The configuration file: a JSON object per configuration, written through the safe file writer
// (4-space indentation, members sorted by key, no final newline) and read with a fallback to the
// writer's ".bak" copy. A mod configuration's file wraps the values as
//   {"mod_id": ..., "mod_version": ..., "recomp_version": ..., "storage": {<option id>: <value>}}
// in <configuration folder>/mod_config/<mod id>.json; a standalone configuration's file is the
// storage object alone, in <configuration folder>/<id>.json.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/safe_file.h"
#include "recomp/game.h"
#include "recomp/mods/mod_config.h"

namespace recomp::config {
namespace {

using json = nlohmann::json;

// A Number with precision 0 is stored as a signed 32-bit integer, truncated toward zero; a value
// that does not fit (or NaN) becomes the lowest one.
int32_t truncated_to_int32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Whether `text` can be written as a JSON string (it is valid UTF-8).
bool encodes_as_json_text(const std::string& text) {
    try {
        static_cast<void>(json(text).dump());
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

// The JSON form of `value` for `option`'s type, or nothing when it cannot be written: a value
// of another alternative than the type, text that is not UTF-8, a non-finite Number written as
// a floating-point number (JSON has none), or an Enum value that no choice has.
std::optional<json> encode_by_type(const ConfigOption& option, const ConfigValue& value) {
    switch (option.type) {
        case ConfigOptionType::Enum: {
            const auto& details = std::get<ConfigOptionEnum>(option.details);
            const uint32_t* chosen = std::get_if<uint32_t>(&value);
            if (chosen == nullptr) {
                return std::nullopt;
            }
            for (const ConfigOptionEnumOption& choice : details.options) {
                if (choice.value == *chosen) {
                    return encodes_as_json_text(choice.key) ? std::optional<json>(choice.key) : std::nullopt;
                }
            }
            return std::nullopt;
        }
        case ConfigOptionType::Number: {
            const auto& details = std::get<ConfigOptionNumber>(option.details);
            const double* number = std::get_if<double>(&value);
            if (number == nullptr) {
                return std::nullopt;
            }
            if (details.precision == 0) {
                return json(truncated_to_int32(*number));
            }
            return std::isfinite(*number) ? std::optional<json>(*number) : std::nullopt;
        }
        case ConfigOptionType::String: {
            // Details of another type fail here too, as in every reader of an option's details.
            static_cast<void>(std::get<ConfigOptionString>(option.details));
            const std::string* text = std::get_if<std::string>(&value);
            return text != nullptr && encodes_as_json_text(*text) ? std::optional<json>(*text) : std::nullopt;
        }
        case ConfigOptionType::Bool: {
            static_cast<void>(std::get<ConfigOptionBool>(option.details));
            const bool* flag = std::get_if<bool>(&value);
            return flag != nullptr ? std::optional<json>(*flag) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Bytes read whole, handed to the JSON reader as a stream without a copy.
class ByteStream final : public std::streambuf {
public:
    explicit ByteStream(std::vector<uint8_t>& bytes) {
        char* begin = reinterpret_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};

// Why a file that exists gave no bytes.
std::string refusal_reason(const platform::FileRead& read, std::size_t limit, const char* kind) {
    if (read.error == std::errc::file_too_large) {
        return std::to_string(read.size) + " bytes, more than the " + std::to_string(limit) + " bytes of " + kind;
    }
    if (read.error == std::errc::is_a_directory) {
        return "a folder, not a file";
    }
    if (read.error == std::errc::invalid_argument) {
        return "not a regular file";
    }
    return read.error.message();
}

ConfigValue decode_enum(const json& value, const ConfigOptionEnum& details) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        for (const ConfigOptionEnumOption& choice : details.options) {
            if (equals_ignore_case(choice.key, text)) {
                return choice.value;
            }
        }
    }
    return details.default_value;
}

ConfigValue decode_by_type(const json& value, const ConfigOption& option) {
    switch (option.type) {
        case ConfigOptionType::Enum:
            return decode_enum(value, std::get<ConfigOptionEnum>(option.details));
        case ConfigOptionType::Number: {
            const auto& details = std::get<ConfigOptionNumber>(option.details);
            return value.is_number() ? value.get<double>() : details.default_value;
        }
        case ConfigOptionType::String: {
            const auto& details = std::get<ConfigOptionString>(option.details);
            return value.is_string() ? value.get<std::string>() : details.default_value;
        }
        case ConfigOptionType::Bool: {
            const auto& details = std::get<ConfigOptionBool>(option.details);
            return value.is_boolean() ? value.get<bool>() : details.default_value;
        }
    }
    return std::monostate{};
}

}  // namespace

bool read_json_file(const std::filesystem::path& path, std::size_t limit, const char* kind, json& document) {
    platform::FileRead read = platform::read_file_explained(path, limit);
    if (read.error == std::errc::no_such_file_or_directory) {
        return false;
    }
    if (!read.content) {
        std::printf("Skipped %s: %s\n", path.c_str(), refusal_reason(read, limit, kind).c_str());
        return false;
    }
    ByteStream bytes(*read.content);
    std::istream stream(&bytes);
    try {
        // The stream form reads one value and leaves whatever follows it unread.
        stream >> document;
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

std::optional<json> read_json_file_or_backup(const std::filesystem::path& path, std::size_t limit, const char* kind) {
    json document;
    if (read_json_file(path, limit, kind, document)) {
        return document;
    }
    std::filesystem::path backup = path;
    backup += ".bak";
    if (read_json_file(backup, limit, kind, document)) {
        return document;
    }
    return std::nullopt;
}

ConfigValue Config::option_value_from_json(const json& value, const ConfigOption& option) const {
    auto reader = value_readers_.find(option.id);
    if (reader != value_readers_.end()) {
        return reader->second(value);
    }
    return decode_by_type(value, option);
}

const json& Config::get_storage_json(const json& document) const {
    return is_mod_config_ ? document.at("storage") : document;
}

const json* Config::storage_object(const json& document) const {
    if (!document.is_object() || (is_mod_config_ && !document.contains("storage"))) {
        return nullptr;
    }
    const json& storage = get_storage_json(document);
    return storage.is_object() ? &storage : nullptr;
}

json Config::encode_option_value(const ConfigOption& option, const ConfigValue& value) const {
    auto writer = value_writers_.find(option.id);
    if (writer != value_writers_.end()) {
        return writer->second(value);
    }
    // An Enum value that no choice has is left out. Any other value that cannot be written gives
    // way to the option's default; when that cannot be written either, the member is left out.
    std::optional<json> encoded = encode_by_type(option, value);
    bool enum_value = option.type == ConfigOptionType::Enum && std::holds_alternative<uint32_t>(value);
    if (!encoded && !enum_value) {
        encoded = encode_by_type(option, default_value_of(option));
    }
    return encoded ? *encoded : json();
}

json Config::storage_to_json() const {
    json storage = json::object();
    for (const ConfigOption& option : schema_.options) {
        json member = encode_option_value(option, get_option_value(option.id));
        if (!member.is_null() || value_writers_.contains(option.id)) {
            storage[option.id] = std::move(member);
        }
    }
    return storage;
}

json Config::to_json() const {
    if (!is_mod_config_) {
        return storage_to_json();
    }
    return json{{"mod_id", id_},
                {"mod_version", mod_version_},
                {"recomp_version", version_to_string(get_project_version())},
                {"storage", storage_to_json()}};
}

std::optional<std::filesystem::path> Config::file_path() {
    if (!is_mod_config_) {
        return get_config_path() / file_name_;
    }
    // A mod id comes from the mod's manifest as it is; one that is not a plain file name would
    // lead reads and writes out of the mod configuration folder.
    if (!is_plain_file_name(id_)) {
        if (!unusable_file_name_reported_) {
            std::cerr << "The configuration of mod \"" << id_
                      << "\" is neither read nor saved: its id is not a plain file name\n";
            unusable_file_name_reported_ = true;
        }
        return std::nullopt;
    }
    return get_config_path() / "mod_config" / file_name_;
}

std::optional<json> Config::read_document() {
    std::optional<std::filesystem::path> path = file_path();
    if (!path) {
        return std::nullopt;
    }
    return read_json_file_or_backup(*path, configuration_file_ceiling, "a configuration file");
}

void Config::apply_document(const json& storage) {
    static const json missing;
    for (const ConfigOption& option : schema_.options) {
        auto member = storage.find(option.id);
        ConfigValue value = option_value_from_json(member != storage.end() ? *member : missing, option);
        storage_[option.id] = value;
        if (requires_confirmation_) {
            temp_storage_[option.id] = value;
        }
        notify_option_changed(option.id, value, value, ConfigChangeKind::Load);
    }
}

void Config::finish_load() {
    evaluate_all_dependents();
    pending_updates_.clear();
    loaded_ = true;
}

bool Config::load(const ConfigDocumentValidator& validator) {
    std::optional<json> document = read_document();
    if (document && validator && !validator(*document)) {
        return false;
    }
    // Only an object holds option members: a file whose storage is anything else counts as
    // unreadable.
    const json* storage = document ? storage_object(*document) : nullptr;
    if (storage == nullptr) {
        if (requires_confirmation_) {
            revert_temp_storage();
        }
        if (!is_mod_config_) {
            if (requires_confirmation_) {
                apply_all_temp_values();
            }
            save_json(to_json());
        }
        finish_load();
        return true;
    }
    apply_document(*storage);
    finish_load();
    if (on_load_) {
        on_load_();
    }
    return true;
}

bool Config::save() {
    if (requires_confirmation_) {
        apply_all_temp_values();
    }
    return save_json(to_json());
}

bool write_config_document(const std::filesystem::path& file, const json& document) {
    std::string text;
    try {
        text = document.dump(4);
    } catch (const json::type_error&) {
        return false;  // text a custom writer produced that is not UTF-8: nothing is written
    }
    platform::SafeWriteStream stream = platform::open_temp_for_write(file, std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    stream << text;
    stream.close();
    return !stream.fail() && platform::finish_safe_write(file);
}

bool Config::save_json(const json& document) {
    std::optional<std::filesystem::path> path = file_path();
    bool saved = path && write_config_document(*path, document);
    if (on_save_) {
        on_save_();
    }
    return saved;
}

}  // namespace recomp::config

namespace recomp::mods {

bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    return config.load([&mod_id](const nlohmann::json& document) {
        if (!document.is_object()) {
            return false;
        }
        auto id = document.find("mod_id");
        auto storage = document.find("storage");
        return id != document.end() && id->is_string() && id->get_ref<const std::string&>() == mod_id &&
               storage != document.end() && storage->is_object();
    });
}

bool save_mod_config_file(const std::string& mod_id, const Version& mod_version, config::Config& config,
                          const nlohmann::json& storage) {
    nlohmann::json document{{"mod_id", mod_id},
                            {"mod_version", version_to_string(mod_version)},
                            {"recomp_version", version_to_string(get_project_version())},
                            {"storage", storage}};
    return config.save_json(document);
}

}  // namespace recomp::mods
