#include "recomp/mod_bridge.h"

#include <mutex>

namespace recomp {
namespace {

// The mod manager until mod support is built: there are no mods.
class NullModSupport final : public mods::ModSupport {
public:
    void register_game(const std::string&) override {}
    void set_mods_json_path(const std::filesystem::path&) override {}
    void set_mod_config_directory(const std::filesystem::path&) override {}
    std::vector<mods::ModOpenFailure> scan_mod_folder(const std::filesystem::path&) override { return {}; }
    void load_mods_config() override {}
    std::vector<mods::ModLoadFailure> load_mods(const GameEntry&, const std::string&, uint8_t*, uint32_t,
                                                uint32_t& code_size) override {
        code_size = 0;
        return {};
    }
    void set_latest_game_mode(const std::string&) override {}
    std::optional<mods::ModDetails> get_details_for_mod(const std::string&) override { return std::nullopt; }

    // No mod index is valid: every query gets the empty value.
    config::ConfigValue get_mod_config_value(std::size_t, const std::string&) override { return {}; }
    std::string get_mod_display_name(std::size_t) override { return {}; }
    std::pair<std::string, std::string> get_mod_import_info(std::size_t, std::size_t) override { return {}; }
    std::string get_mod_id(std::size_t) override { return {}; }
    std::filesystem::path get_mod_path(std::size_t) override { return {}; }
    Version get_mod_version(std::size_t) override { return {}; }
    mods::DependencyStatus is_dependency_met(std::size_t, const std::string&) override {
        return mods::DependencyStatus::NotADependency;
    }
};

// The mod-manager mutex and the manager it guards.
std::mutex mod_manager_mutex;
std::unique_ptr<mods::ModSupport> mod_manager = std::make_unique<NullModSupport>();

// Runs `call` on the manager with the mutex held.
template <typename Call>
auto with_mod_manager(Call&& call) {
    std::lock_guard lock(mod_manager_mutex);
    return call(*mod_manager);
}

}  // namespace

std::unique_ptr<mods::ModSupport> install_mod_support(std::unique_ptr<mods::ModSupport> support) {
    std::lock_guard lock(mod_manager_mutex);
    std::swap(mod_manager, support);
    return support;
}

void register_mod_game(const std::string& mod_game_id) {
    with_mod_manager([&](mods::ModSupport& m) { m.register_game(mod_game_id); });
}

void set_mods_json_path(const std::filesystem::path& path) {
    with_mod_manager([&](mods::ModSupport& m) { m.set_mods_json_path(path); });
}

void set_mod_config_directory(const std::filesystem::path& path) {
    with_mod_manager([&](mods::ModSupport& m) { m.set_mod_config_directory(path); });
}

std::vector<mods::ModOpenFailure> scan_mod_folder(const std::filesystem::path& mods_folder) {
    return with_mod_manager([&](mods::ModSupport& m) { return m.scan_mod_folder(mods_folder); });
}

void load_mods_config() {
    with_mod_manager([](mods::ModSupport& m) { m.load_mods_config(); });
}

std::vector<mods::ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode, uint8_t* rdram,
                                            uint32_t code_base, uint32_t& code_size) {
    return with_mod_manager(
        [&](mods::ModSupport& m) { return m.load_mods(game, game_mode, rdram, code_base, code_size); });
}

void set_latest_game_mode(const std::string& game_mode) {
    with_mod_manager([&](mods::ModSupport& m) { m.set_latest_game_mode(game_mode); });
}

std::optional<mods::ModDetails> get_details_for_mod(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) { return m.get_details_for_mod(mod_id); });
}

config::ConfigValue get_mod_config_value(std::size_t mod_index, const std::string& option_id) {
    return with_mod_manager([&](mods::ModSupport& m) { return m.get_mod_config_value(mod_index, option_id); });
}

std::string get_mod_display_name(std::size_t mod_index) {
    return with_mod_manager([&](mods::ModSupport& m) { return m.get_mod_display_name(mod_index); });
}

std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index) {
    return with_mod_manager([&](mods::ModSupport& m) { return m.get_mod_import_info(mod_index, import_index); });
}

std::string get_mod_id(std::size_t mod_index) {
    return with_mod_manager([&](mods::ModSupport& m) { return m.get_mod_id(mod_index); });
}

std::filesystem::path get_mod_path(std::size_t mod_index) {
    return with_mod_manager([&](mods::ModSupport& m) { return m.get_mod_path(mod_index); });
}

Version get_mod_version(std::size_t mod_index) {
    return with_mod_manager([&](mods::ModSupport& m) { return m.get_mod_version(mod_index); });
}

mods::DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) {
    return with_mod_manager([&](mods::ModSupport& m) { return m.is_dependency_met(mod_index, dependency_id); });
}

std::string block_reason_text(int32_t reason) {
    switch (reason) {
        case 1:
            return "This mod has already been integrated into the game";
        case 2:
            return "This version of the mod is known to cause issues. Please update it";
        case 3:
            return "This mod is known to cause issues. Please uninstall it";
        default:
            return "Reason is unknown";
    }
}

}  // namespace recomp
