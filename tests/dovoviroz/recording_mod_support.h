#pragma once
// A mod manager for tests: records every call made into it, in order, and how many calls
// were ever inside it at once; the scan returns the failures a test gives it.
#include <atomic>
#include <string>
#include <vector>

#include "recomp/game.h"
#include "recomp/mods/mod_support.h"
#include "zentrock/mips_decoder.h"

namespace test_support {

class RecordingModSupport final : public recomp::mods::ModSupport {
public:
    std::vector<std::string> calls;  // written only from inside the bridge's lock
    std::atomic<int> most_inside{0};
    std::vector<recomp::mods::ModOpenFailure> scan_failures;
    std::vector<recomp::mods::ModLoadFailure> next_load_failures;  // returned by the next load_mods only
    std::vector<recomp::mods::ModDetails> known_mods;
    uint32_t loaded_code_size = 0;
    // What the MIPS decoder made of bne $2, $0 when the scan began: "bne" once the runtime has
    // set the decoder up for the live recompiler, "bnez" before.
    std::string decoder_form_at_scan;

    void register_game(const std::string& mod_game_id) override { record("register_game " + mod_game_id); }
    void set_mods_json_path(const std::filesystem::path& path) override {
        record("set_mods_json_path " + path.string());
    }
    void set_mod_config_directory(const std::filesystem::path& path) override {
        record("set_mod_config_directory " + path.string());
    }
    std::vector<recomp::mods::ModOpenFailure> scan_mod_folder(const std::filesystem::path& folder) override {
        record("scan_mod_folder " + folder.string());
        decoder_form_at_scan = Zentrock::Instruction(0x14400003, 0).mnemonic();
        return scan_failures;
    }
    void load_mods_config() override { record("load_mods_config"); }
    std::vector<recomp::mods::ModLoadFailure> load_mods(const recomp::GameEntry& game, const std::string& mode,
                                                        uint8_t*, uint32_t, uint32_t& code_size) override {
        record("load_mods " + game.mod_game_id + " " + mode);
        std::vector<recomp::mods::ModLoadFailure> failures = std::move(next_load_failures);
        next_load_failures.clear();
        code_size = failures.empty() ? loaded_code_size : 0;
        return failures;
    }
    void set_latest_game_mode(const std::string& mode) override { record("set_latest_game_mode " + mode); }
    std::optional<recomp::mods::ModDetails> get_details_for_mod(const std::string& mod_id) override {
        record("get_details_for_mod " + mod_id);
        for (const recomp::mods::ModDetails& details : known_mods) {
            if (details.mod_id == mod_id) {
                return details;
            }
        }
        return std::nullopt;
    }
    recomp::config::ConfigValue get_mod_config_value(std::size_t, const std::string& option) override {
        record("get_mod_config_value " + option);
        return uint32_t{7};
    }
    std::string get_mod_display_name(std::size_t) override {
        record("get_mod_display_name");
        return "Display";
    }
    std::pair<std::string, std::string> get_mod_import_info(std::size_t, std::size_t) override {
        record("get_mod_import_info");
        return {"dependency", "function"};
    }
    std::string get_mod_id(std::size_t) override {
        record("get_mod_id");
        return "mod";
    }
    std::filesystem::path get_mod_path(std::size_t) override {
        record("get_mod_path");
        return "/mods/mod.ztk";
    }
    recomp::Version get_mod_version(std::size_t) override {
        record("get_mod_version");
        return {1, 2, 3, ""};
    }
    recomp::mods::DependencyStatus is_dependency_met(std::size_t, const std::string&) override {
        record("is_dependency_met");
        return recomp::mods::DependencyStatus::WrongVersion;
    }

private:
    std::atomic<int> inside_{0};

    void record(std::string call) {
        int now = ++inside_;
        int seen = most_inside.load();
        while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
        }
        calls.push_back(std::move(call));
        --inside_;
    }
};

}  // namespace test_support
