/*
 * Reads and writes the enabled flag presets share; an absent flag reads as false, and both methods
 * return true.
 */
#include "ulvo/preset_base.h"

#include <nlohmann/json.hpp>

#include "preset_json.h"

namespace Ulvo {

PresetBase::~PresetBase() = default;

bool PresetBase::readJson(const nlohmann::json& value) {
    enabled = presetJson::readBool(value, "enabled", false);
    return true;
}

bool PresetBase::writeJson(nlohmann::json& object) const {
    object["enabled"] = enabled;
    return true;
}

}  // namespace Ulvo
