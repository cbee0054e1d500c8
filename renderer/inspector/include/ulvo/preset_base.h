#pragma once
// What every preset (draw call, material, scene) has: a switch that says whether it is used.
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
