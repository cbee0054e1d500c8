#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "recomp/game.h"
#include "recomp/mod_bridge.h"
#include "recording_mod_support.h"

namespace {

using namespace recomp;

// The program's own manager, before the scan of the mods folder is built: no mod is opened, so
// none is loaded and every lookup gets the empty answer.
TEST(ProgramModManager, ReportsNoMods) {
    EXPECT_TRUE(scan_mod_folder("/nonexistent/mods").empty());
    GameEntry game;
    game.mod_game_id = "korvel";
    uint32_t code_size = 123;
    EXPECT_TRUE(load_mods(game, "vanilla", nullptr, 0x81000000, code_size).empty());
    EXPECT_EQ(code_size, 0u);
    EXPECT_FALSE(get_details_for_mod("any.mod").has_value());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(get_mod_config_value(0, "option")));
    EXPECT_TRUE(get_all_mod_details("").empty());
    EXPECT_EQ(get_mod_order_index("any.mod"), static_cast<std::size_t>(-1));
}

TEST(ModErrorTexts, KnownValuesHaveTheirTextsAndOthersSayUnknown) {
    using mods::ModLoadError;
    using mods::ModOpenError;
    EXPECT_EQ(mods::mod_open_error_to_string(ModOpenError::Good), "Good");
    EXPECT_EQ(mods::mod_open_error_to_string(ModOpenError::InvalidZip), "Mod is an invalid zip file");
    EXPECT_EQ(mods::mod_open_error_to_string(ModOpenError::DuplicateEnumStrings),
              "Duplicate enum strings found in mod.json (enum strings are case insensitive)");
    EXPECT_EQ(mods::mod_open_error_to_string(static_cast<ModOpenError>(21)), "Unknown mod opening error: 21");
    EXPECT_EQ(mods::mod_open_error_to_string(static_cast<ModOpenError>(-1)), "Unknown mod opening error: -1");
    EXPECT_EQ(mods::mod_load_error_to_string(ModLoadError::Good), "Good");
    EXPECT_EQ(mods::mod_load_error_to_string(ModLoadError::InvalidRomPatch), "Invalid ROM patch");
    EXPECT_EQ(mods::mod_load_error_to_string(static_cast<ModLoadError>(8)), "Unknown mod loading error 8");
}

TEST(ModErrorTexts, CodeLoadErrorsHaveTheirTextsAndOthersSayUnknown) {
    using mods::CodeModLoadError;
    struct Case {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "Good"},
        {1, "Code mod loading internal error"},
        {5, "Dependency is present in mod symbols but not in the manifest"},
        {18, "Attempted to replace a function that's been patched by the base recomp"},
        {23, "Mod DLL has an unsupported API version"},
        {24, "Unknown code mod loading error: 24"},
        {-1, "Unknown code mod loading error: -1"},
        {INT32_MIN, "Unknown code mod loading error: -2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mods::code_mod_load_error_to_string(static_cast<CodeModLoadError>(c.value)), c.text) << c.value;
    }
}

TEST(BlockReasonText, EachCodeHasItsText) {
    EXPECT_EQ(block_reason_text(1), "This mod has already been integrated into the game");
    EXPECT_EQ(block_reason_text(2), "This version of the mod is known to cause issues. Please update it");
    EXPECT_EQ(block_reason_text(3), "This mod is known to cause issues. Please uninstall it");
    for (int32_t other : {0, 4, -1}) {
        EXPECT_EQ(block_reason_text(other), "Reason is unknown") << other;
    }
}

// Installs a recording mod manager for one test and puts the previous one back after it.
class ModBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto support = std::make_unique<test_support::RecordingModSupport>();
        recorder = support.get();
        previous = install_mod_support(std::move(support));
    }
    void TearDown() override { install_mod_support(std::move(previous)); }

    test_support::RecordingModSupport* recorder = nullptr;
    std::unique_ptr<mods::ModSupport> previous;
};

TEST_F(ModBridgeTest, EachQueryReachesModSupportAndReturnsItsAnswer) {
    EXPECT_EQ(std::get<uint32_t>(get_mod_config_value(2, "speed")), 7u);
    EXPECT_EQ(get_mod_display_name(2), "Display");
    EXPECT_EQ(get_mod_import_info(2, 0), (std::pair<std::string, std::string>{"dependency", "function"}));
    EXPECT_EQ(get_mod_id(2), "mod");
    EXPECT_EQ(get_mod_path(2), std::filesystem::path("/mods/mod.ztk"));
    EXPECT_EQ(get_mod_version(2).patch, 3);
    EXPECT_EQ(is_dependency_met(2, "other"), mods::DependencyStatus::WrongVersion);
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"get_mod_config_value speed", "get_mod_display_name", "get_mod_import_info",
                                        "get_mod_id", "get_mod_path", "get_mod_version", "is_dependency_met"}));
}

TEST_F(ModBridgeTest, CallsFromManyThreadsNeverOverlapInsideModSupport) {
    constexpr int threads = 4;
    constexpr int calls_each = 2000;
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([] {
            for (int i = 0; i < calls_each; ++i) {
                get_mod_id(0);
                set_latest_game_mode("vanilla");
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(recorder->calls.size(), static_cast<std::size_t>(threads * calls_each * 2));
    EXPECT_EQ(recorder->most_inside.load(), 1);
}

}  // namespace
