// Fuzz target for the reader of mod configuration files (libFuzzer entry point). Any bytes, as a
// mod's stored option file, must load against a fixed schema without a crash, undefined
// behaviour or an exception leaving the reader; the file then saved must read back to the same
// Enum, String and Bool values and to the same finite Numbers (an integer Number is written
// truncated, a non-finite one as its default), and saving what was read back must write the
// very same file again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_entry.h"
#include "platform/files.h"
#include "recomp/game.h"
#include "recomp/mods/mod_config.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using recomp::config::Config;
using recomp::config::ConfigOption;
using recomp::config::ConfigOptionNumber;
using recomp::config::ConfigOptionType;
using recomp::config::ConfigValue;

const std::string fuzz_mod_id = "fuzz.mod";

Config fuzz_schema_config() {
    Config config;
    config.add_enum_option("quality", "Quality", "", {{0, "Low", "Low"}, {1, "Medium", "Medium"}, {2, "High", "High"}},
                           1, false);
    config.add_number_option("speed", "Speed", "", 0.0, 10.0, 0.5, 2, false, 2.5, false);
    config.add_number_option("count", "Count", "", 0.0, 10.0, 1.0, 0, false, 3.0, false);
    config.add_string_option("title", "Title", "", "Korvel", false);
    config.add_bool_option("enabled", "Enabled", "", true, false);
    config.add_option_disable_dependency("title", "enabled", {false});
    config.add_option_hidden_dependency("count", "quality", {0u, 2u});
    config.set_id(fuzz_mod_id);
    config.set_mod_version("1.0.0");
    return config;
}

Config loaded_config() {
    Config config = fuzz_schema_config();
    recomp::mods::parse_mod_config_storage(fuzz_mod_id, config);
    return config;
}

// Whether `reread`, read back from a saved file, is what `value` must become: a whole Number is
// truncated toward zero (a value outside the signed 32-bit range becomes its lowest), another
// non-finite Number becomes the default, every other value stays as it was.
bool reads_back_as_saved(const ConfigOption& option, const ConfigValue& value, const ConfigValue& reread,
                         const Config& config) {
    if (option.type != ConfigOptionType::Number) {
        return reread == value;
    }
    double number = std::get<double>(value);
    if (std::get<ConfigOptionNumber>(option.details).precision == 0) {
        bool fits = number > -2147483649.0 && number < 2147483648.0;
        return reread == ConfigValue{fits ? std::trunc(number) : -2147483648.0};
    }
    return reread == (std::isfinite(number) ? value : config.get_option_default_value(option.id));
}

std::vector<uint8_t> saved_file(Config& config, const fs::path& file) {
    if (!config.save()) {
        std::abort();
    }
    std::optional<std::vector<uint8_t>> bytes = platform::read_file(file);
    if (!bytes) {
        std::abort();
    }
    return *bytes;
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_mod_config) {
    const fs::path config_folder = fuzz_support::scratch_folder() / "config";
    const fs::path file = config_folder / "mod_config" / (fuzz_mod_id + ".json");
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    fs::remove(file.string() + ".bak", ignored);
    if (!platform::write_file_and_flush(file, std::span<const uint8_t>(data, size))) {
        std::abort();
    }
    recomp::set_config_path(config_folder);

    Config first = loaded_config();
    std::vector<uint8_t> written = saved_file(first, file);
    Config second = loaded_config();
    for (const ConfigOption& option : first.get_schema().options) {
        if (!reads_back_as_saved(option, first.get_option_value(option.id), second.get_option_value(option.id),
                                 first)) {
            std::abort();
        }
    }
    if (saved_file(second, file) != written) {
        std::abort();
    }
    return 0;
}
