#pragma once
// What every preset (draw call, material, scene) has: a switch that says whether it is used, and
// its JSON form in a library file. Presets are stored by value and copied member by member.
#include <nlohmann/json_fwd.hpp>

namespace Ulvo {

struct PresetBase {
    bool enabled = true;

    PresetBase() = default;
    PresetBase(const PresetBase&) = default;
    PresetBase& operator=(const PresetBase&) = default;
    virtual ~PresetBase();

    // Fills the preset from a library file's element; false when the element gives no usable
    // preset. A value of the wrong JSON type raises the JSON library's error. An element without
    // "enabled" reads as disabled, although a new preset is enabled.
    virtual bool readJson(const nlohmann::json& value);
    // Writes every member of the preset into the object.
    virtual bool writeJson(nlohmann::json& object) const;
};

}  // namespace Ulvo
