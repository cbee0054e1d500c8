#include "ulvo/preset_library.h"

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/safe_file.h"
#include "ulvo/draw_call_presets.h"
#include "ulvo/material_presets.h"
#include "ulvo/preset_scene.h"

namespace Ulvo {

using json = nlohmann::json;

template <typename Preset>
bool PresetLibrary<Preset>::load(const std::filesystem::path& path) {
    std::ifstream stream = platform::open_with_backup(path, std::ios::in);
    if (!stream.is_open()) {
        std::fprintf(stderr, "Unable to open file at %s.\n", path.string().c_str());
        return false;
    }
    try {
        // The stream operator reads one value and leaves what follows it unread.
        json document;
        stream >> document;
        fromJson(document);
    } catch (const json::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return false;
    }
    return true;
}

// The new library goes to <path>.temp first and replaces the file in one step, the previous
// library kept as <path>.bak: a crash at any moment leaves the old or the new library whole.
template <typename Preset>
bool PresetLibrary<Preset>::save(const std::filesystem::path& path) const {
    platform::SafeWriteStream stream = platform::open_temp_for_write(path, std::ios::out);
    if (!stream.is_open()) {
        std::fprintf(stderr, "Unable to save file to %s.\n", path.string().c_str());
        return false;
    }
    json document;
    toJson(document);
    stream << document.dump(4) << '\n';
    stream.close();
    if (stream.fail() || !platform::finish_safe_write(path)) {
        std::fprintf(stderr, "Error when saving file to %s.\n", path.string().c_str());
        return false;
    }
    return true;
}

template <typename Preset>
void PresetLibrary<Preset>::fromJson(const json& document) {
    // A null "presets" has no elements; an object gives its member values and any other value
    // is one element.
    for (const json& element : document.at("presets")) {
        const std::string name = element.at("name").get<std::string>();
        if (name.empty()) {
            continue;
        }
        Preset preset;
        if (!preset.readJson(element)) {
            continue;
        }
        presetMap[name] = preset;
    }
}

template <typename Preset>
void PresetLibrary<Preset>::toJson(json& document) const {
    for (const auto& [name, preset] : presetMap) {
        json element = json::object();
        element["name"] = name;
        const PresetBase& base = preset;
        base.writeJson(element);
        document["presets"].push_back(std::move(element));
    }
}

template class PresetLibrary<PresetDrawCall>;
template class PresetLibrary<PresetMaterial>;
template class PresetLibrary<PresetScene>;

}  // namespace Ulvo
