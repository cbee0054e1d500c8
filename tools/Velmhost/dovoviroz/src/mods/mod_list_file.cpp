// Reading and writing mods.json.
#include "recomp/mods/mod_list_file.h"

#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/safe_file.h"
#include "recomp/mods/mod_config.h"

namespace recomp::mods {
namespace {

using json = nlohmann::json;

// The texts of an array that holds strings only; nothing for any other value.
std::optional<std::vector<std::string>> string_array(const json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const json& element : value) {
        if (!element.is_string()) {
            // One wrong element rejects the whole array: ["a", 3] gives nothing, not a list
            // holding "a".
            return std::nullopt;
        }
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace

// Returns false only when no document could be read. Missing keys leave their outputs as the
// caller set them, so the caller's initial values act as defaults.
bool load_mods_json(const std::filesystem::path& path, std::string& latest_game_mode, ModIdSet& enabled_mods,
                    std::vector<std::string>& mod_order) {
    std::optional<json> document =
        config::read_json_file_or_backup(path, config::configuration_file_ceiling, "the mod list");
    if (!document) {
        return false;
    }
    // A document of another kind, such as a bare array, counts as read but changes no output.
    if (!document->is_object()) {
        return true;
    }
    if (auto enabled = document->find("enabled_mods"); enabled != document->end()) {
        if (std::optional<std::vector<std::string>> ids = string_array(*enabled)) {
            // Ids are added to those already in the set; a malformed list adds none.
            enabled_mods.insert(ids->begin(), ids->end());
        }
    }
    if (auto order = document->find("mod_order"); order != document->end() && order->is_array()) {
        // An array with a non-string element empties the order, whereas a value that is no array
        // leaves it alone.
        mod_order = string_array(*order).value_or(std::vector<std::string>{});
    }
    if (auto mode = document->find("latest_game_mode"); mode != document->end()) {
        // A value of the wrong type clears the mode instead of keeping the caller's.
        latest_game_mode = mode->is_string() ? mode->get<std::string>() : std::string();
    }
    return true;
}

bool save_mods_json(const std::filesystem::path& path, const std::string& latest_game_mode,
                    const ModIdSet& enabled_mods, const std::vector<std::string>& mod_order) {
    json document = json::object();
    document["enabled_mods"] = json::array();
    for (const std::string& id : enabled_mods) {
        document["enabled_mods"].push_back(id);
    }
    document["latest_game_mode"] = latest_game_mode;
    document["mod_order"] = json(mod_order);
    // With the replace handler, invalid UTF-8 in an id or mode becomes the replacement character;
    // the default handler would throw and nothing would be saved.
    std::string text = document.dump(4, ' ', false, json::error_handler_t::replace);
    // The span only views text, which must outlive the write.
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    platform::SafeWriteResult result = platform::write_file_safely(path, bytes);
    // Once the folder could not be flushed the new file is already in place.
    return result == platform::SafeWriteResult::ok || result == platform::SafeWriteResult::folder_not_flushed;
}

}  // namespace recomp::mods
