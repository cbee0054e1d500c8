// Reading and setting the option values of opened mods. Values live in each mod's Config and
// are guarded by the option-value mutex; a set asks the save thread to write the mod's file.
#include "recomp/mods/mod_context.h"

namespace recomp::mods {

config::ConfigValue ModContext::get_mod_config_value(std::size_t mod_index, const std::string& option_id) {
    if (mod_index >= opened_mods.size()) {
        return std::monostate{};
    }
    std::lock_guard lock(mod_config_storage_mutex);
    return opened_mods[mod_index].config.get_option_value(option_id);
}

config::ConfigValue ModContext::get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id) {
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    return mod_index ? get_mod_config_value(*mod_index, option_id) : config::ConfigValue{};
}

// The value is stored as it comes (neither checked against the option's type nor clamped), and
// the mod's file is queued for writing even when nothing changed.
void ModContext::set_mod_config_value(std::size_t mod_index, const std::string& option_id,
                                      const config::ConfigValue& value) {
    if (mod_index >= opened_mods.size()) {
        return;
    }
    std::lock_guard lock(mod_config_storage_mutex);
    ModHandle& mod = opened_mods[mod_index];
    mod.config.set_option_value(option_id, value);
    mod_config_queue.enqueue(ModConfigQueueSaveMod{mod.manifest.mod_id});
}

void ModContext::set_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                            const config::ConfigValue& value) {
    std::optional<std::size_t> mod_index = find_opened_mod(mod_id);
    if (mod_index) {
        set_mod_config_value(*mod_index, option_id, value);
    }
}

}  // namespace recomp::mods
