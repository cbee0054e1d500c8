/*
 * Answers the whole mod manager interface without loading a mod. Each override first hands a text
 * to record, which appends it to calls and tracks how many threads are in there together, and then
 * returns its answer. Scans, loads and detail lookups answer from public fields that a test fills
 * beforehand; the other queries give fixed values. Nothing here takes a lock: calls and the result
 * fields are plain members, so callers have to be serialised from outside, and most_inside lets a
 * test check that they were.
 */
#pragma once
// A mod manager for tests: records every call made into it, in order, and how many calls
// were ever inside it at once; the scan returns the failures a test gives it.
#include <atomic>
#include <string>
#include <vector>

#include "recomp/game.h"
#include "recomp/mods/mod_config.h"
#include "recomp/mods/mod_support.h"
#include "zentrock/mips_decoder.h"

namespace test_support {

// An installed recorder is held through a unique_ptr to the base interface, so a test keeps a raw
// pointer of its own to read the fields and must stop using it once the recorder has been
// replaced.
class RecordingModSupport final : public recomp::mods::ModSupport {
public:
    std::vector<std::string> calls;  // written only from inside the bridge's lock
    // Stays 0 until the first call and 1 as long as calls come one at a time; 2 or more means that
    // some overlapped. Only the time spent in record counts, not the rest of an override.
    std::atomic<int> most_inside{0};
    // Returned by each scan and not used up, unlike next_load_failures.
    std::vector<recomp::mods::ModOpenFailure> scan_failures;
    std::vector<recomp::mods::ModLoadFailure> next_load_failures;  // returned by the next load_mods only
    // Searched from the front by mod_id, so the first of two equal ids wins; an id that is not in
    // the list gives nullopt.
    std::vector<recomp::mods::ModDetails> known_mods;
    // Reported by load_mods only when it returns no failures.
    uint32_t loaded_code_size = 0;
    // What the MIPS decoder made of bne $2, $0 when the scan began: "bne" once the runtime has
    // set the decoder up for the live recompiler, "bnez" before.
    std::string decoder_form_at_scan;

    void register_game(const std::string& mod_game_id) override {
        record("register_game " + mod_game_id);
    }
    void set_mods_json_path(const std::filesystem::path& path) override {
        record("set_mods_json_path " + path.string());
    }
    std::vector<recomp::mods::ModOpenFailure> scan_mod_folder(const std::filesystem::path& folder) override {
        record("scan_mod_folder " + folder.string());
        // The word is bne with registers 2 and 0 and offset 3. Comparing with $0 is the case that
        // can also be written as bnez, so the mnemonic reveals the decoder's setting at this
        // moment.
        decoder_form_at_scan = Zentrock::Instruction(0x14400003, 0).mnemonic();
        return scan_failures;
    }
    void load_mods_config() override {
        record("load_mods_config");
    }
    std::vector<recomp::mods::ModLoadFailure> load_mods(const recomp::GameEntry& game, const std::string& mode,
                                                        uint8_t*, uint32_t, uint32_t& code_size) override {
        // The mode comes last, so an empty one leaves a trailing space in the recorded text, as in
        // "load_mods korvel ".
        record("load_mods " + game.mod_game_id + " " + mode);
        std::vector<recomp::mods::ModLoadFailure> failures = std::move(next_load_failures);
        // The failures are handed out once, so a second load succeeds unless the test sets new
        // ones. Clearing makes the list empty without relying on what the move left behind.
        next_load_failures.clear();
        // The output is written on both paths, so the caller's variable never keeps an older size;
        // any failure gives 0.
        code_size = failures.empty() ? loaded_code_size : 0;
        return failures;
    }
    void set_latest_game_mode(const std::string& mode) override {
        record("set_latest_game_mode " + mode);
    }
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
        // Three different numbers, so parts that get swapped on the way to the caller show up.
        return {1, 2, 3, ""};
    }
    recomp::mods::DependencyStatus is_dependency_met(std::size_t, const std::string&) override {
        record("is_dependency_met");
        return recomp::mods::DependencyStatus::WrongVersion;
    }

    // The front end's operations: recorded, with empty answers.
    bool close_mods() override {
        record("close_mods");
        return true;
    }
    void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) override {
        // to_string turns a bool into 1 or 0: enabling mod "a" without saving is recorded as
        // "enable_mod a 1 0".
        record("enable_mod " + mod_id + " " + std::to_string(enabled) + " " + std::to_string(trigger_save));
    }
    void set_mod_index(const std::string& game_id, const std::string& mod_id, std::size_t index) override {
        record("set_mod_index " + game_id + " " + mod_id + " " + std::to_string(index));
    }
    std::size_t num_custom_gamemode_mods(const std::string&, bool) override {
        record("num_custom_gamemode_mods");
        return 0;
    }
    std::vector<recomp::mods::ModDetails> get_all_mod_details(const std::string&) override {
        record("get_all_mod_details");
        return {};
    }
    std::string get_latest_game_mode() override {
        record("get_latest_game_mode");
        return {};
    }
    const recomp::config::Config* get_mod_config(const std::string&) override {
        record("get_mod_config");
        return nullptr;
    }
    const recomp::config::ConfigSchema& get_mod_config_schema(const std::string&) override {
        record("get_mod_config_schema");
        return empty_schema_;
    }
    recomp::config::ConfigValue get_mod_config_value_by_id(const std::string&, const std::string&) override {
        record("get_mod_config_value_by_id");
        return {};
    }
    void set_mod_config_value(std::size_t, const std::string&, const recomp::config::ConfigValue&) override {
        record("set_mod_config_value");
    }
    void set_mod_config_value_by_id(const std::string&, const std::string&,
                                    const recomp::config::ConfigValue&) override {
        record("set_mod_config_value_by_id");
    }
    recomp::mods::ModBlockReason get_mod_block_reason(const std::string&) override {
        record("get_mod_block_reason");
        return recomp::mods::ModBlockReason::NotBlocked;
    }
    recomp::Version get_mod_block_version(const std::string&) override {
        record("get_mod_block_version");
        return {-1, -1, -1, ""};
    }
    std::filesystem::path get_mod_path_by_id(const std::string&) override {
        record("get_mod_path_by_id");
        return {};
    }
    std::string get_mod_id_from_filename(const std::filesystem::path&) override {
        record("get_mod_id_from_filename");
        return {};
    }
    std::size_t get_mod_order_index(const std::string&) override {
        record("get_mod_order_index");
        // The largest size_t, which cannot be mistaken for a real position in the order.
        return static_cast<std::size_t>(-1);
    }
    std::size_t get_mod_order_index_at(std::size_t) override {
        record("get_mod_order_index_at");
        return static_cast<std::size_t>(-1);
    }
    const std::vector<char>& get_mod_thumbnail(const std::string&) override {
        record("get_mod_thumbnail");
        return empty_bytes_;
    }
    bool is_mod_auto_enabled(const std::string&) override {
        record("is_mod_auto_enabled");
        return false;
    }
    bool is_mod_blocked(const std::string&, const recomp::Version&) override {
        record("is_mod_blocked");
        return false;
    }
    bool is_mod_enabled(const std::string&) override {
        record("is_mod_enabled");
        return false;
    }
    void block_mod(const std::string&, recomp::mods::ModBlockReason, const recomp::Version&) override {
        record("block_mod");
    }
    void register_embedded_mod(const std::string&, std::span<const uint8_t>) override {
        record("register_embedded_mod");
    }
    bool register_container_type(const std::string&, const std::vector<recomp::mods::ModContentTypeId>&,
                                 bool) override {
        record("register_container_type");
        return false;
    }
    recomp::mods::ModContentTypeId register_content_type(const recomp::mods::ModContentType&) override {
        record("register_content_type");
        return 0;
    }

private:
    std::atomic<int> inside_{0};
    // This and empty_bytes_ are members because their getters return references; a local object
    // would be gone before the caller could read it.
    const recomp::config::ConfigSchema empty_schema_{};
    const std::vector<char> empty_bytes_{};

    // Counts itself in, raises the maximum if needed, appends the text and counts itself out. The
    // append sits between the two counts, so overlapping writes to calls are what most_inside
    // measures.
    void record(std::string call) {
        // The pre-increment yields the new value, so the count includes this call: 1 when alone, 2
        // when another is still inside.
        int now = ++inside_;
        int seen = most_inside.load();
        // A failed exchange reloads seen, and the loop then compares again. With now 2 and seen 1
        // it stores 2; if another thread has stored 3 meanwhile, seen becomes 3 and the loop ends
        // without lowering the maximum.
        while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
        }
        calls.push_back(std::move(call));
        --inside_;
    }
};

}  // namespace test_support
