/*
 * Reads a mod's JSON manifest into a ModManifest and the options of its config schema into a
 * Config. parse_mod_manifest parses the text and then runs one stage after another: top-level
 * keys, versions, dependencies, native libraries, schema. Each stage returns a ModOpenError, and
 * the first that is not Good ends the work, with error_detail naming the key or text at fault.
 * Single keys pass through read_key, where the take overload for the target's type checks the JSON
 * type. Option dependencies come last because they look up their source options in the filled
 * Config.
 */
#include "recomp/mods/mod_manifest.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "recomp/mods/manifest_tables.h"

namespace recomp::mods {
namespace {

using nlohmann::json;
using namespace config;

// The errors of one kind of key: the one for a required key that is absent and the one for a
// key holding another JSON type.
struct KeyErrors {
    ModOpenError missing;
    ModOpenError wrong_type;
};

// The same mistake gets a different error by place: a missing "id" is MissingManifestField at the
// top level but MissingConfigSchemaField inside an option.
constexpr KeyErrors manifest_key_errors{ModOpenError::MissingManifestField, ModOpenError::IncorrectManifestFieldType};
constexpr KeyErrors option_key_errors{ModOpenError::MissingConfigSchemaField, ModOpenError::IncorrectConfigSchemaType};

enum class Presence {
    Required,
    Optional
};

// The length of the UTF-8 sequence that `lead` begins, with the range its second byte must lie
// in (which rules out overlong forms, surrogates and code points above U+10FFFF); 0 for a byte
// that begins none.
struct Utf8Lead {
    std::size_t length;
    uint8_t second_low;
    uint8_t second_high;
};

Utf8Lead utf8_lead(uint8_t lead) {
    if (lead < 0x80) {
        return {1, 0, 0};
    }
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII, such as C0
    // 80 for U+0000.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 needs a second byte from A0, as anything lower encodes a code point below U+0800 that
        // fits two bytes. ED stops at 9F, since ED A0 80 would be the surrogate U+D800.
        return {3, lead == 0xE0 ? uint8_t{0xA0} : uint8_t{0x80}, lead == 0xED ? uint8_t{0x9F} : uint8_t{0xBF}};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 needs a second byte from 90, as lower ones encode code points below U+10000. F4 stops
        // at 8F because F4 8F BF BF is U+10FFFF, the last code point.
        return {4, lead == 0xF0 ? uint8_t{0x90} : uint8_t{0x80}, lead == 0xF4 ? uint8_t{0x8F} : uint8_t{0xBF}};
    }
    return {0, 0, 0};
}

// The offset of the first byte that does not begin a well-formed UTF-8 sequence; none when the
// whole text is UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::span<const char> text) {
    for (std::size_t at = 0; at < text.size();) {
        Utf8Lead lead = utf8_lead(static_cast<uint8_t>(text[at]));
        // The length test keeps text[at + k] below in range. A sequence cut off by the end of the
        // text is reported at its lead byte: "a" followed by a lone C3 gives offset 1.
        if (lead.length == 0 || text.size() - at < lead.length) {
            return at;
        }
        for (std::size_t k = 1; k < lead.length; ++k) {
            uint8_t byte = static_cast<uint8_t>(text[at + k]);
            // Only the second byte has a range that depends on the lead; the third and fourth may
            // be anything from 80 to BF.
            uint8_t low = k == 1 ? lead.second_low : uint8_t{0x80};
            uint8_t high = k == 1 ? lead.second_high : uint8_t{0xBF};
            if (byte < low || byte > high) {
                // The offset is that of the lead byte, not of the continuation byte that failed.
                return at;
            }
        }
        at += lead.length;
    }
    return std::nullopt;
}

// The take overloads return false and leave out untouched when the JSON type does not match, so a
// default already in out survives a failed read. The type is tested first because get throws on a
// mismatch.
bool take(const json& value, std::string& out) {
    if (!value.is_string()) {
        return false;
    }
    out = value.get<std::string>();
    return true;
}

bool take(const json& value, bool& out) {
    if (!value.is_boolean()) {
        return false;
    }
    out = value.get<bool>();
    return true;
}

bool take(const json& value, double& out) {
    // Holds for integers and fractions alike, so 5 and 5.0 are both accepted.
    if (!value.is_number()) {
        return false;
    }
    out = value.get<double>();
    return true;
}

// The list is replaced only when every element is a string.
bool take(const json& value, std::vector<std::string>& out) {
    if (!value.is_array()) {
        return false;
    }
    std::vector<std::string> texts;
    for (const json& element : value) {
        if (!element.is_string()) {
            return false;
        }
        texts.push_back(element.get<std::string>());
    }
    out = std::move(texts);
    return true;
}

// A stored precision is a signed 32-bit integer: a fraction is truncated toward zero and a
// number outside the range saturates, since converting it directly would be undefined.
bool take(const json& value, int32_t& out) {
    // The overload for double does the type check, so a string or boolean fails here as well.
    double number = 0.0;
    if (!take(value, number)) {
        return false;
    }
    // The test is negated so that NaN, which fails every comparison, also ends here and never
    // reaches the cast. Below it, 2.9 becomes 2 and -2.9 becomes -2.
    if (!(number < 2147483647.0)) {
        out = std::numeric_limits<int32_t>::max();
    } else if (number <= -2147483648.0) {
        out = std::numeric_limits<int32_t>::min();
    } else {
        out = static_cast<int32_t>(number);
    }
    return true;
}

// The pointer leads into the parsed tree, so it is valid only while that tree lives unchanged. A
// key holding JSON null is found and gives a non-null pointer.
const json* member(const json& object, std::string_view key) {
    auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

// Reads `key` of `object` into `out`; an absent optional key leaves `out` as it is.
template <typename Value>
ModOpenError read_key(const json& object, std::string_view key, Presence presence, const KeyErrors& errors, Value& out,
                      std::string& error_detail) {
    const json* value = member(object, key);
    // Only a key that is absent counts as left out. An optional key written as null goes on to
    // take, which refuses it as the wrong type.
    if (value == nullptr && presence == Presence::Optional) {
        return ModOpenError::Good;
    }
    // The null test comes first because take dereferences the value. Both failures name the key in
    // error_detail, and the return below tells them apart.
    if (value == nullptr || !take(*value, out)) {
        error_detail = key;
        return value == nullptr ? errors.missing : errors.wrong_type;
    }
    return ModOpenError::Good;
}

// The texts of the top-level keys that are parsed further once every key has been read.
struct ManifestTexts {
    std::string game_id;
    std::string version;
    std::string minimum_recomp_version;
    std::vector<std::string> dependencies;
    std::vector<std::string> optional_dependencies;
};

// Reads keys of one object in turn, stopping at the first that fails; `error` keeps its result.
class KeyReader {
public:
    KeyReader(const json& object, const KeyErrors& errors, std::string& error_detail)
        : object_(object), errors_(errors), error_detail_(error_detail) {}

    template <typename Value>
    KeyReader& read(std::string_view key, Presence presence, Value& out) {
        // After a failure the remaining reads of the chain do nothing, so error and error_detail
        // keep describing the first bad key in reading order, not in file order.
        if (error == ModOpenError::Good) {
            error = read_key(object_, key, presence, errors_, out, error_detail_);
        }
        return *this;
    }

    ModOpenError error = ModOpenError::Good;

private:
    // The reader keeps references, so the object, the error pair and the detail string must
    // outlive it.
    const json& object_;
    const KeyErrors& errors_;
    std::string& error_detail_;
};

// Plain values go straight into the manifest, and texts that need more parsing into ManifestTexts.
// On failure the manifest keeps the keys read before the bad one.
ModOpenError read_top_level_keys(const json& root, ModManifest& manifest, ManifestTexts& texts,
                                 std::string& error_detail) {
    KeyReader reader(root, manifest_key_errors, error_detail);
    // The order of the chain decides which error is reported when several keys are bad: without
    // "game_id" and "version", the detail is "game_id".
    reader.read("game_id", Presence::Required, texts.game_id)
        .read("id", Presence::Required, manifest.mod_id)
        .read("display_name", Presence::Required, manifest.display_name)
        .read("description", Presence::Optional, manifest.description)
        .read(manifest_key_short_description, Presence::Optional, manifest.short_description)
        .read("version", Presence::Required, texts.version)
        .read("authors", Presence::Required, manifest.authors)
        .read(manifest_key_minimum_recomp_version, Presence::Required, texts.minimum_recomp_version)
        .read(manifest_key_enabled_by_default, Presence::Optional, manifest.enabled_by_default)
        .read("custom_gamemode", Presence::Optional, manifest.custom_gamemode)
        .read("dependencies", Presence::Optional, texts.dependencies)
        .read(manifest_key_optional_dependencies, Presence::Optional, texts.optional_dependencies);
    // The list is appended to, not replaced, and only once all keys have been read.
    if (reader.error == ModOpenError::Good) {
        manifest.mod_game_ids.push_back(texts.game_id);
    }
    return reader.error;
}

// The detail is the refused text itself rather than its key; the error code tells which of the two
// versions it was.
ModOpenError parse_versions(const ManifestTexts& texts, ModManifest& manifest, std::string& error_detail) {
    if (!parse_version(texts.version, manifest.version)) {
        error_detail = texts.version;
        return ModOpenError::InvalidVersionString;
    }
    if (!parse_version(texts.minimum_recomp_version, manifest.minimum_recomp_version)) {
        error_detail = texts.minimum_recomp_version;
        return ModOpenError::InvalidMinimumRecompVersionString;
    }
    return ModOpenError::Good;
}

// Called once for required and once for optional entries, both adding to the same list, so
// required dependencies come first in it.
ModOpenError add_dependencies(const std::vector<std::string>& entries, bool optional, ModManifest& manifest,
                              std::string& error_detail) {
    for (const std::string& entry : entries) {
        Dependency dependency;
        if (!parse_dependency_string(entry, dependency)) {
            error_detail = entry;
            return ModOpenError::InvalidDependencyString;
        }
        dependency.optional = optional;
        // The size before push_back is the index the new entry will get, so this must come before
        // the push, which also moves mod_id away. try_emplace keeps the first index of a repeated
        // id: with "a" at 0 and again at 1, the map still gives 0 while the list holds both.
        manifest.dependencies_by_id.try_emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }
    return ModOpenError::Good;
}

ModOpenError parse_native_libraries(const json& root, ModManifest& manifest, std::string& error_detail) {
    const json* libraries = member(root, manifest_key_native_libraries);
    if (libraries == nullptr) {
        return ModOpenError::Good;
    }
    std::vector<NativeLibraryManifest> parsed;
    bool well_formed = libraries->is_object();
    if (well_formed) {
        // Object members come in ascending key order. A library is a file beside the mod, so its
        // name must be a plain file name: no path, and no NUL, which no file name holds.
        for (const auto& [name, functions] : libraries->items()) {
            NativeLibraryManifest library{name, {}};
            // Once false, well_formed stays false and the && skips the remaining checks. The loop
            // still runs to its end, but its result is then dropped.
            well_formed = well_formed && is_plain_file_name(name) && take(functions, library.function_names);
            parsed.push_back(std::move(library));
        }
    }
    if (!well_formed) {
        error_detail = manifest_key_native_libraries;
        return ModOpenError::IncorrectManifestFieldType;
    }
    // Assigned only after every library has passed, so a malformed entry leaves the manifest's
    // list as it was.
    manifest.native_libraries = std::move(parsed);
    return ModOpenError::Good;
}

// The "options" array of "config_schema"; null when the manifest has no schema.
ModOpenError find_schema_options(const json& root, const json*& options, std::string& error_detail) {
    options = nullptr;
    const json* schema = member(root, "config_schema");
    if (schema == nullptr) {
        return ModOpenError::Good;
    }
    if (!schema->is_object()) {
        error_detail = "config_schema";
        return ModOpenError::IncorrectManifestFieldType;
    }
    // A null result here means that the schema lacks its "options", which is an error. A caller
    // that gets Good with null options knows that there is no schema at all.
    options = member(*schema, "options");
    if (options == nullptr || !options->is_array()) {
        error_detail = "options";
        return options == nullptr ? ModOpenError::MissingConfigSchemaField : ModOpenError::IncorrectManifestFieldType;
    }
    return ModOpenError::Good;
}

// Works in two passes: the first parses and adds every option, the second attaches the
// dependencies between them. With a null config the first pass only validates, and dependencies
// are not checked because there are no stored options to look up.
ModOpenError parse_schema(const json& options, Config* config, std::string& error_detail) {
    for (const json& option : options) {
        ModOpenError error = parse_config_option(option, config, error_detail);
        if (error != ModOpenError::Good) {
            return error;
        }
    }
    if (config == nullptr) {
        return ModOpenError::Good;
    }
    // Every option is in the schema by now, so a dependency may name a later one.
    for (const json& option : options) {
        ModOpenError error = parse_option_dependencies(option, *config);
        if (error != ModOpenError::Good) {
            // parse_option_dependencies returns only the code, so the key for the detail is
            // derived from it.
            error_detail = error == ModOpenError::InvalidDisableOptionDependency ? "disabled_from" : "hidden_from";
            return error;
        }
    }
    return ModOpenError::Good;
}

// Enum choices: one per text of "options", valued by position, no two keys equal ignoring case;
// the default is the choice "default" names (value 0 without one).
ModOpenError read_enum_details(const json& option, ConfigOptionEnum& details, std::string& error_detail) {
    std::vector<std::string> keys;
    ModOpenError error = read_key(option, "options", Presence::Optional, option_key_errors, keys, error_detail);
    if (error != ModOpenError::Good) {
        return error;
    }
    for (const std::string& key : keys) {
        // The value is the position in the list: "Low" and "High" become 0 and 1. Reordering the
        // texts in a manifest therefore changes their numbers.
        auto value = static_cast<uint32_t>(details.options.size());
        if (!enum_choice_is_distinct(details.options, key, value)) {
            error_detail = "options";
            return ModOpenError::DuplicateEnumStrings;
        }
        details.options.push_back({value, key, key});
    }
    std::string key_text;
    error = read_key(option, "default", Presence::Optional, option_key_errors, key_text, error_detail);
    // read_key returns Good for an absent "default" too, so the second test is what separates no
    // default from one that must name a choice.
    if (error != ModOpenError::Good || member(option, "default") == nullptr) {
        return error;
    }
    for (const ConfigOptionEnumOption& choice : details.options) {
        // For choices "Low" and "High", a default of "high" gives the value 1. A default naming no
        // choice, or any default when there are no choices, falls through to the error below.
        if (equals_ignore_case(choice.key, key_text)) {
            details.default_value = choice.value;
            return ModOpenError::Good;
        }
    }
    error_detail = "default";
    return ModOpenError::InvalidConfigSchemaDefault;
}

// emplace makes the variant hold the alternative that belongs to type, starting from that struct's
// own defaults; an absent key leaves its default in place. Code that later picks the alternative
// by type relies on the two agreeing.
ModOpenError read_type_details(const json& option, ConfigOptionType type, ConfigOptionDetails& details,
                               std::string& error_detail) {
    KeyReader reader(option, option_key_errors, error_detail);
    constexpr Presence optional = Presence::Optional;
    switch (type) {
        case ConfigOptionType::Enum:
            return read_enum_details(option, details.emplace<ConfigOptionEnum>(), error_detail);
        case ConfigOptionType::Number: {
            auto& number = details.emplace<ConfigOptionNumber>();
            reader.read("min", optional, number.min)
                .read("max", optional, number.max)
                .read("step", optional, number.step)
                .read("precision", optional, number.precision)
                .read("percent", optional, number.percent)
                .read("default", optional, number.default_value);
            return reader.error;
        }
        case ConfigOptionType::String:
            return reader.read("default", optional, details.emplace<ConfigOptionString>().default_value).error;
        case ConfigOptionType::Bool:
            return reader.read("default", optional, details.emplace<ConfigOptionBool>().default_value).error;
    }
    // Reached only by a type value outside the four cases; nothing has been read then, so the
    // error is still Good.
    return reader.error;
}

ModOpenError read_option_type(const json& option, ConfigOptionType& type, std::string& error_detail) {
    std::string name;
    ModOpenError error = read_key(option, "type", Presence::Required, option_key_errors, name, error_detail);
    if (error != ModOpenError::Good) {
        return error;
    }
    const auto& names = config_option_type_names();
    auto found = names.find(name);
    // A type name missing from the table gives the same error as a "type" that is not a string.
    if (found == names.end()) {
        error_detail = "type";
        return ModOpenError::IncorrectConfigSchemaType;
    }
    type = found->second;
    return ModOpenError::Good;
}

// Compares ASCII ranges directly, so the result does not depend on the locale and bytes above 0x7F
// are never letters.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// A valid "disabled_from" or "hidden_from" entry: its source option's id and trigger values.
struct DependencyEntry {
    std::string source_id;
    std::vector<ConfigValue> values;
};

// Every defect gives nullopt without saying which; the caller turns it into the one error of the
// key it was reading.
std::optional<DependencyEntry> read_dependency_entry(const json& entry, const Config& config) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const json* source_id = member(entry, "id");
    const json* matches = member(entry, "matches");
    if (source_id == nullptr || !source_id->is_string() || matches == nullptr) {
        return std::nullopt;
    }
    DependencyEntry parsed{source_id->get<std::string>(), {}};
    // The source option must be known before get_option is called below. An id that names no
    // option of this schema makes the entry invalid.
    if (!config.has_option(parsed.source_id)) {
        return std::nullopt;
    }
    parsed.values = get_dependency_match_values(*matches, config.get_option(parsed.source_id));
    // A dependency without trigger values is refused. This also rules out Number and String
    // options as sources, since get_dependency_match_values gives an empty list for them.
    if (parsed.values.empty()) {
        return std::nullopt;
    }
    return parsed;
}

std::vector<ConfigValue> enum_match_values(const json& matches, const ConfigOptionEnum& source) {
    std::vector<ConfigValue> values;
    if (!matches.is_array()) {
        return values;
    }
    for (const json& text : matches) {
        if (!text.is_string()) {
            // An element that is not a string discards the values already found, unlike an unknown
            // text, which keeps them. For choices "Low" and "High", ["Low", 3] gives nothing and
            // ["Low", "x", "High"] gives only the value of "Low".
            return {};
        }
        const std::string key = text.get<std::string>();
        const ConfigOptionEnumOption* chosen = nullptr;
        for (const ConfigOptionEnumOption& choice : source.options) {
            if (chosen == nullptr && equals_ignore_case(choice.key, key)) {
                chosen = &choice;
            }
        }
        // Resolution stops at the first text naming no choice; what came before it stands.
        if (chosen == nullptr) {
            return values;
        }
        values.emplace_back(chosen->value);
    }
    return values;
}

}  // namespace

// The manifest and config are filled as the stages go, so after an error they may hold part of the
// data and should not be used. error_detail is meaningful only when the result is not Good. A null
// config has the schema's options validated without storing them.
ModOpenError parse_mod_manifest(ModManifest& manifest, std::span<const char> manifest_bytes, std::string& error_detail,
                                Config* config) {
    // Strict: no comments, nothing but white space after the value; a UTF-8 byte-order mark
    // at the start is skipped by the parser.
    json root = json::parse(manifest_bytes.begin(), manifest_bytes.end(), nullptr, false, false);
    // The parser was told not to throw, so a syntax error arrives here as a discarded value.
    if (root.is_discarded()) {
        // A syntax error has no detail; text that is not UTF-8 is named, so the author can find it.
        std::optional<std::size_t> invalid = first_invalid_utf8(manifest_bytes);
        error_detail = invalid ? "invalid UTF-8 at offset " + std::to_string(*invalid) : std::string();
        return ModOpenError::FailedToParseManifest;
    }
    if (!root.is_object()) {
        // Cleared because the caller's string may still hold text from before, and this error has
        // no key to name.
        error_detail.clear();
        return ModOpenError::InvalidManifestSchema;
    }
    ManifestTexts texts;
    const json* options = nullptr;
    ModOpenError error = read_top_level_keys(root, manifest, texts, error_detail);
    if (error == ModOpenError::Good) {
        error = parse_versions(texts, manifest, error_detail);
    }
    if (error == ModOpenError::Good) {
        error = add_dependencies(texts.dependencies, false, manifest, error_detail);
    }
    if (error == ModOpenError::Good) {
        error = add_dependencies(texts.optional_dependencies, true, manifest, error_detail);
    }
    if (error == ModOpenError::Good) {
        error = parse_native_libraries(root, manifest, error_detail);
    }
    if (error == ModOpenError::Good) {
        error = find_schema_options(root, options, error_detail);
    }
    // options stays null for a manifest without a schema, which is valid and leaves config
    // untouched.
    if (error == ModOpenError::Good && options != nullptr) {
        error = parse_schema(*options, config, error_detail);
    }
    return error;
}

ModOpenError parse_config_option(const json& option, Config* config, std::string& error_detail) {
    if (!option.is_object()) {
        // An option that is not an object cannot hold any key, so it is reported as lacking the
        // first required one.
        error_detail = "id";
        return ModOpenError::MissingConfigSchemaField;
    }
    ConfigOption parsed;
    KeyReader reader(option, option_key_errors, error_detail);
    reader.read("id", Presence::Required, parsed.id)
        .read("name", Presence::Required, parsed.name)
        .read("description", Presence::Optional, parsed.description);
    ModOpenError error = reader.error;
    if (error == ModOpenError::Good) {
        error = read_option_type(option, parsed.type, error_detail);
    }
    // Needs the type read just before, as the type decides which keys are read and what "default"
    // must be.
    if (error == ModOpenError::Good) {
        error = read_type_details(option, parsed.type, parsed.details, error_detail);
    }
    // Added only after every part has parsed, so config never receives a half-read option.
    if (error == ModOpenError::Good && config != nullptr) {
        config->add_option(parsed);
    }
    return error;
}

// Splits at the first colon: "some_mod:1.2.0" is an id and a version. Without a colon, find gives
// npos, substr takes the whole text as the id, and the version stays as Version's default. The
// dependency is written only on success.
bool parse_dependency_string(const std::string& text, Dependency& dependency) {
    std::size_t colon = text.find(':');
    std::string mod_id = text.substr(0, colon);
    Version version;
    if (!validate_dependency_id(mod_id) ||
        (colon != std::string::npos && !parse_version(std::string_view(text).substr(colon + 1), version))) {
        return false;
    }
    dependency.mod_id = std::move(mod_id);
    dependency.version = std::move(version);
    return true;
}

// Accepts "." and "*" as whole ids, and otherwise an ASCII letter or underscore followed by
// letters, digits or underscores. "_mod2" passes; "2mod", "my-mod" and the empty string do not.
bool validate_dependency_id(const std::string& id) {
    if (id == "." || id == "*") {
        return true;
    }
    // empty is tested first so that id[0] is read only when there is a character.
    if (id.empty() || !(is_ascii_letter(id[0]) || id[0] == '_')) {
        return false;
    }
    for (char c : id) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') {
            return false;
        }
    }
    return true;
}

// The options of the schema must all have been added to config before this runs, or an entry
// naming a later one would be refused.
ModOpenError parse_option_dependencies(const json& option, Config& config) {
    // Options that parse_config_option accepted are objects with a string "id"; anything else
    // has no option to attach a dependency to.
    const json* id = option.is_object() ? member(option, "id") : nullptr;
    if (id == nullptr || !id->is_string()) {
        return ModOpenError::Good;
    }
    const std::string option_id = id->get<std::string>();
    struct Kind {
        const char* key;
        ModOpenError invalid;
        // A pointer to the Config method that stores this kind, so that both keys share the loop
        // below. A further kind needs an entry here and its detail text in parse_schema.
        void (Config::*record)(const std::string&, const std::string&, const std::vector<ConfigValue>&);
    };
    const Kind kinds[] = {
        {"disabled_from", ModOpenError::InvalidDisableOptionDependency, &Config::add_option_disable_dependency},
        {"hidden_from", ModOpenError::InvalidHiddenOptionDependency, &Config::add_option_hidden_dependency},
    };
    // "disabled_from" is handled first and recorded at once, so it stays in config even when
    // "hidden_from" then fails.
    for (const Kind& kind : kinds) {
        const json* entry = member(option, kind.key);
        if (entry == nullptr) {
            continue;
        }
        std::optional<DependencyEntry> parsed = read_dependency_entry(*entry, config);
        if (!parsed) {
            return kind.invalid;
        }
        (config.*kind.record)(option_id, parsed->source_id, parsed->values);
    }
    return ModOpenError::Good;
}

// An empty result means that the matches do not suit the source option; read_dependency_entry
// takes it as an invalid entry.
std::vector<ConfigValue> get_dependency_match_values(const json& matches, const ConfigOption& source) {
    switch (source.type) {
        case ConfigOptionType::Enum:
            return enum_match_values(matches, std::get<ConfigOptionEnum>(source.details));
        case ConfigOptionType::Bool:
            // A Bool source takes one bare true or false. An array, even [true], gives no values,
            // while an Enum source takes nothing but an array.
            if (matches.is_boolean()) {
                return {ConfigValue{matches.get<bool>()}};
            }
            return {};
        case ConfigOptionType::Number:
        case ConfigOptionType::String:
            return {};
    }
    return {};
}

}  // namespace recomp::mods
