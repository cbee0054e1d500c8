#include "ulvo/replacement_database_json.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "ulvo/pack_paths.h"

namespace Ulvo {

using json = nlohmann::json;

// Each table's first pair is what any other JSON value reads as, and what a value outside the
// enumeration is written as.
NLOHMANN_JSON_SERIALIZE_ENUM(ReplacementOperation, {
                                                       {ReplacementOperation::Preload, "preload"},
                                                       {ReplacementOperation::Stream, "stream"},
                                                       {ReplacementOperation::Stall, "stall"},
                                                       {ReplacementOperation::Auto, "auto"},
                                                   })
NLOHMANN_JSON_SERIALIZE_ENUM(ReplacementShift, {
                                                   {ReplacementShift::None, "none"},
                                                   {ReplacementShift::Half, "half"},
                                                   {ReplacementShift::Auto, "auto"},
                                               })
NLOHMANN_JSON_SERIALIZE_ENUM(ReplacementAutoPath, {
                                                      {ReplacementAutoPath::Ulvo, "ulvo"},
                                                      {ReplacementAutoPath::Rice, "rice"},
                                                  })

namespace {

// A fraction truncated toward zero, then reduced to 32 bits the way the library reduces a
// whole number; numbers beyond the 64-bit range saturate first (a plain conversion of such a
// double is undefined).
uint32_t truncatedToUnsigned32(double number) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (number >= limit) {
        return std::numeric_limits<uint32_t>::max();
    }
    if (number <= -limit) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int64_t>(number));
}

// A version number under `key` of the object, or `missing`: any JSON number or a boolean;
// anything else raises the library's "type must be number" error.
uint32_t readVersion(const json& object, const char* key, uint32_t missing) {
    json value = object.value(key, json(missing));
    return value.is_number_float() ? truncatedToUnsigned32(value.get<double>()) : value.get<uint32_t>();
}

std::string readWildcard(const json& filter) {
    std::string wildcard = filter.value("wildcard", std::string());
    toForwardSlashes(wildcard);
    return wildcard;
}

ReplacementConfiguration readConfiguration(const json& object) {
    ReplacementConfiguration configuration;
    configuration.configurationVersion = readVersion(object, "configurationVersion", 1);
    configuration.autoPath = object.value("autoPath", ReplacementAutoPath::Ulvo);
    configuration.defaultOperation = object.value("defaultOperation", ReplacementOperation::Stream);
    bool current = configuration.configurationVersion >= ReplacementConfiguration::currentConfigurationVersion;
    configuration.defaultShift =
        object.value("defaultShift", current ? ReplacementShift::Half : ReplacementShift::None);
    configuration.hashVersion = readVersion(object, "hashVersion", 1);
    return configuration;
}

}  // namespace

// The element conversions that the library's array reading calls.
void from_json(const json& object, ReplacementTexture& entry) {
    entry.path = object.value("path", std::string());
    json hashes = object.value("hashes", json::object());
    entry.hashes.ulvo = hashes.value("ulvo", hashes.value("ulvov1", std::string()));
    entry.hashes.rice = hashes.value("rice", std::string());
    entry.operation = object.value("operation", ReplacementOperation::Auto);
    entry.shift = object.value("shift", ReplacementShift::Auto);
}

void from_json(const json& object, ReplacementOperationFilter& filter) {
    filter.wildcard = readWildcard(object);
    filter.operation = object.value("operation", ReplacementOperation::Stream);
}

void from_json(const json& object, ReplacementShiftFilter& filter) {
    filter.wildcard = readWildcard(object);
    filter.shift = object.value("shift", ReplacementShift::Half);
}

void to_json(json& object, const ReplacementTexture& entry) {
    object = {{"hashes", {{"ulvo", entry.hashes.ulvo}, {"rice", entry.hashes.rice}}}, {"path", entry.path}};
    if (entry.operation != ReplacementOperation::Auto) {
        object["operation"] = entry.operation;
    }
    if (entry.shift != ReplacementShift::Auto) {
        object["shift"] = entry.shift;
    }
}

void to_json(json& object, const ReplacementOperationFilter& filter) {
    object = {{"wildcard", filter.wildcard}, {"operation", filter.operation}};
}

void to_json(json& object, const ReplacementShiftFilter& filter) {
    object = {{"wildcard", filter.wildcard}, {"shift", filter.shift}};
}

void from_json(const json& document, ReplacementDatabase& database) {
    ReplacementDatabase read;
    // contains() is false for a document that is no object; the next value() then raises.
    if (document.contains("configuration")) {
        read.configuration = readConfiguration(document.at("configuration"));
    }
    read.textures = document.value("textures", std::vector<ReplacementTexture>());
    read.operationFilters = document.value("operationFilters", std::vector<ReplacementOperationFilter>());
    read.shiftFilters = document.value("shiftFilters", std::vector<ReplacementShiftFilter>());
    read.extraFiles = document.value("extraFiles", std::vector<std::string>());
    read.buildIndex();
    // Every database read is at the current version; only the defaults chosen above remember
    // the version it was written with.
    read.configuration.configurationVersion = ReplacementConfiguration::currentConfigurationVersion;
    database = std::move(read);
}

void to_json(json& document, const ReplacementDatabase& database) {
    const ReplacementConfiguration& configuration = database.configuration;
    document = {
        {"configuration",
         {
             {"autoPath", configuration.autoPath},
             {"configurationVersion", ReplacementConfiguration::currentConfigurationVersion},
             {"defaultOperation", configuration.defaultOperation},
             {"defaultShift", configuration.defaultShift},
             {"hashVersion", configuration.hashVersion},
         }},
        {"extraFiles", database.extraFiles},
        {"operationFilters", database.operationFilters},
        {"shiftFilters", database.shiftFilters},
        {"textures", database.textures},
    };
}

bool saveReplacementDatabaseFile(const ReplacementDatabase& database, const std::filesystem::path& directory) {
    std::string text;
    try {
        text = nlohmann::json(database).dump(4) + "\n";
    } catch (const std::exception& error) {
        std::fprintf(stderr, "JSON writing error: %s\n", error.what());
        return false;
    }
    const std::filesystem::path target = directory / "ulvo.json";
    const std::filesystem::path fresh = directory / "ulvo.json.new";
    const std::filesystem::path previous = directory / "ulvo.json.old";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (!platform::write_new_file_and_flush(fresh, {bytes, text.size()})) {
        return false;
    }
    // A copy rather than a rename keeps ulvo.json in place until the new file replaces it.
    if (std::filesystem::exists(target) && !platform::copy_file_and_flush(target, previous)) {
        return false;
    }
    return platform::replace_file_atomically(fresh, target);
}

}  // namespace Ulvo
