#pragma once
// What every authoring preset (draw call, material, scene) shares: whether it takes part.
// Presets are stored by value and copied member by member.
namespace Ulvo {

struct PresetBase {
    bool enabled = true;

    PresetBase() = default;
    PresetBase(const PresetBase&) = default;
    PresetBase& operator=(const PresetBase&) = default;
    virtual ~PresetBase();
};

}  // namespace Ulvo
