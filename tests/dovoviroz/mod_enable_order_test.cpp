// Enable state and mod order: enabling with the required dependencies, the refusals, the
// content types' callbacks, restoring both from mods.json after a scan, and moving a mod.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mod_context_fixture.h"
#include "recomp/game.h"
#include "support/temporary_folder.h"

namespace mod_enable_order_test {

namespace {

using recomp::Version;
using recomp::mods::Dependency;
using recomp::mods::ManualQuietPeriod;
using recomp::mods::ModBlockReason;
using recomp::mods::ModConfigQueueItem;
using recomp::mods::ModConfigQueueSave;
using recomp::mods::ModContentType;
using recomp::mods::ModContext;
using recomp::mods::ModContextTestAccess;
using recomp::mods::ModHandle;
using test_support::add_opened_mod;
using test_support::OpenedMod;

// The last member is the optional flag. With false, enabling the dependent mod also auto-enables
// this one; the version, 1.0.0 unless given, is the one that blocks are checked against.
Dependency required(const std::string& id, Version version = {1, 0, 0, ""}) {
    return {id, version, false};
}
Dependency optionally(const std::string& id) {
    return {id, {1, 0, 0, ""}, true};
}

// A manually timed manager in a fresh configuration folder, with helpers that read its state.
class ModManagerState : public ::testing::Test {
protected:
    // The manager already exists when this runs, since it is built with the fixture's members. The
    // path only has to be set before a test body makes the manager load or save.
    void SetUp() override {
        recomp::set_config_path(folder.path());
    }

    // The order of the list becomes the scan order that the order tests rely on. The order index
    // is not rebuilt here, so a test that moves mods without loading mods.json first has to call
    // rebuild_mod_order_index itself.
    void open(const std::vector<OpenedMod>& mods) {
        for (const OpenedMod& mod : mods) {
            add_opened_mod(manager, mod);
        }
    }

    // The result follows the order of `ids`, not the manager's mod order, so expected lists are
    // written in the order of the query. A mod that is on only because another requires it is not
    // reported here but by auto_enabled.
    std::vector<std::string> enabled(const std::vector<std::string>& ids) {
        std::vector<std::string> found;
        for (const std::string& id : ids) {
            if (manager.is_mod_enabled(id)) {
                found.push_back(id);
            }
        }
        return found;
    }
    std::vector<std::string> auto_enabled(const std::vector<std::string>& ids) {
        std::vector<std::string> found;
        for (const std::string& id : ids) {
            if (manager.is_mod_auto_enabled(id)) {
                found.push_back(id);
            }
        }
        return found;
    }
    // The empty game id asks for the mods of every game, including those that belong to none.
    std::vector<std::string> order() {
        std::vector<std::string> ids;
        for (const recomp::mods::ModDetails& details : manager.get_all_mod_details("")) {
            ids.push_back(details.mod_id);
        }
        return ids;
    }
    // How many save requests of mods.json were queued since the last call.
    std::size_t saves_queued() {
        std::size_t saves = 0;
        // Taking the requests empties the queue up to the marker, so each call starts the next
        // count from zero. Requests of other kinds are taken too, but not counted.
        for (const ModConfigQueueItem& item : waits.requests_until_marker(manager)) {
            saves += std::holds_alternative<ModConfigQueueSave>(item) ? 1 : 0;
        }
        return saves;
    }
    void write_mods_json(const std::string& text) {
        // The stream is a temporary, closed at the end of this statement, so the text is
        // completely on disk before a test loads it.
        std::ofstream(folder.path() / "mods.json", std::ios::binary) << text;
        manager.set_mods_json_path(folder.path() / "mods.json");
    }

    // Declaration order matters: the folder is destroyed last, after the manager that has paths in
    // it, and `timed` has to be built before the two references below that are bound to its
    // contents.
    test_support::TemporaryFolder folder;
    recomp::mods::ManuallyTimedManager timed;
    ModContext& manager = *timed.manager;
    ManualQuietPeriod& waits = *timed.waits;
};

using ModEnableState = ModManagerState;

// P requires Q, which requires R, and O requires R directly, so R has two independent reasons to
// be on and Q only one.
TEST_F(ModEnableState, RequiredDependenciesAreAutoEnabledTransitivelyAndDroppedWithTheLastMod) {
    open({{.mod_id = "P", .dependencies = {required("Q")}},
          {.mod_id = "Q", .dependencies = {required("R")}},
          {.mod_id = "R"},
          {.mod_id = "O", .dependencies = {required("R"), optionally("S")}},
          {.mod_id = "S"}});
    const std::vector<std::string> all = {"P", "Q", "R", "O", "S"};

    manager.enable_mod("P", true, true);
    EXPECT_EQ(enabled(all), std::vector<std::string>{"P"});
    EXPECT_EQ(auto_enabled(all), (std::vector<std::string>{"Q", "R"}));

    manager.enable_mod("O", true, true);  // the optional S stays off
    EXPECT_EQ(auto_enabled(all), (std::vector<std::string>{"Q", "R"}));

    // Q loses its only dependent and goes off, while R stays because O, still enabled, needs it.
    manager.enable_mod("P", false, true);  // O still requires R
    EXPECT_EQ(enabled(all), std::vector<std::string>{"O"});
    EXPECT_EQ(auto_enabled(all), std::vector<std::string>{"R"});

    manager.enable_mod("R", false, true);  // only auto-enabled: nothing changes
    EXPECT_EQ(auto_enabled(all), std::vector<std::string>{"R"});

    manager.enable_mod("O", false, true);
    EXPECT_TRUE(enabled(all).empty());
    EXPECT_TRUE(auto_enabled(all).empty());
    // One save for each of the five calls, including the attempt to disable R, which changed no
    // state.
    EXPECT_EQ(saves_queued(), 5u);
}

// The block on Q reaches up to 2.0.0, and P asks for Q 2.0.0. The opened Q is 2.1.0, yet the
// version P requires decides: Q is not auto-enabled, and R behind it is never reached. P itself is
// still enabled.
TEST_F(ModEnableState, TheWalkStopsAtADependencyBlockedForTheRequiredVersion) {
    open({{.mod_id = "P", .dependencies = {required("Q", {2, 0, 0, ""})}},
          {.mod_id = "Q", .version = {2, 1, 0, ""}, .dependencies = {required("R")}},
          {.mod_id = "R"}});
    manager.block_mod("Q", ModBlockReason::VersionCausesIssues, {2, 0, 0, ""});

    manager.enable_mod("P", true, false);
    EXPECT_EQ(enabled({"P", "Q", "R"}), std::vector<std::string>{"P"});
    EXPECT_TRUE(auto_enabled({"P", "Q", "R"}).empty());
    // Q 2.1.0 itself is above the blocked versions and may be enabled, with what it requires.
    manager.enable_mod("Q", true, false);
    // Q is now enabled in its own right and so is missing from this list; only R is on as a
    // dependency.
    EXPECT_EQ(auto_enabled({"P", "Q", "R"}), std::vector<std::string>{"R"});
}

TEST_F(ModEnableState, RefusedAndRepeatedChangesQueueAsTheyShould) {
    open({{.mod_id = "P"}, {.mod_id = "B"}});
    manager.block_mod("B", ModBlockReason::CausesIssues, {-1, -1, -1, ""});
    struct Case {
        const char* name;
        const char* id;
        bool enable;
        bool trigger_save;
        std::vector<std::string> enabled_after;
        std::size_t saves;
    };
    // The cases run in sequence on one manager, so each starts from the state the previous one
    // left; reordering them changes what is expected. An accepted call queues a save even when the
    // state stays the same, whereas a refused one queues none.
    const Case cases[] = {
        {"enable", "P", true, true, {"P"}, 1},
        {"enable again: no change, still saved", "P", true, true, {"P"}, 1},
        {"without a save", "P", true, false, {"P"}, 0},
        {"an unknown id", "X", true, true, {"P"}, 0},
        {"a blocked mod", "B", true, true, {"P"}, 0},
        {"disable", "P", false, true, {}, 1},
        {"disable again", "P", false, true, {}, 1},
    };
    for (const Case& c : cases) {
        manager.enable_mod(c.id, c.enable, c.trigger_save);
        EXPECT_EQ(enabled({"P", "B", "X"}), c.enabled_after) << c.name;
        EXPECT_EQ(saves_queued(), c.saves) << c.name;
    }
}

// While a game's mods are loaded only runtime-toggleable mods of that game change, and the
// content types hear of it; with nothing loaded the same calls succeed silently.
TEST_F(ModEnableState, WhileAGamesModsAreLoadedOnlyToggleableModsOfThatGameChange) {
    std::vector<std::string> heard;
    ModContentType listened{
        .file_name = "extra.bin",
        .runtime_toggleable = true,
        .on_loaded =
            [&](ModContext&, ModHandle& mod) {
                heard.push_back("loaded " + mod.manifest.mod_id);
            },
        .on_disabled =
            [&](ModContext&, ModHandle& mod) {
                heard.push_back("disabled " + mod.manifest.mod_id);
            },
        .on_reordered = {},
    };
    // The id is needed before the mods are opened, because they name their content types by it.
    recomp::mods::ModContentTypeId extra = manager.register_content_type(listened);
    manager.register_game("G");
    manager.register_game("H");
    // Each refused mod fails on one condition only: "code" belongs to the loaded game but has
    // content type 0 instead of the toggleable one, and "other" has the toggleable type but
    // belongs to game index 1.
    open({{.mod_id = "toggle", .game_indices = {0}, .content_types = {extra}, .dependencies = {required("dep")}},
          {.mod_id = "dep", .game_indices = {0}, .content_types = {extra}},
          {.mod_id = "code", .game_indices = {0}, .content_types = {0}},
          {.mod_id = "other", .game_indices = {1}, .content_types = {extra}}});
    // Games are indexed in the order they were registered, so 0 is G.
    ModContextTestAccess::set_loaded_game(manager, 0);

    manager.enable_mod("code", true, false);
    manager.enable_mod("other", true, false);
    EXPECT_TRUE(enabled({"code", "other"}).empty());
    manager.enable_mod("toggle", true, false);
    manager.enable_mod("toggle", false, false);
    // A dependency that is switched on or off along with a mod gets its own callback, after that
    // of the mod, in both directions.
    EXPECT_EQ(heard, (std::vector<std::string>{"loaded toggle", "loaded dep", "disabled toggle", "disabled dep"}));

    // The largest uint64_t value stands for no loaded game.
    ModContextTestAccess::set_loaded_game(manager, static_cast<uint64_t>(-1));
    heard.clear();
    manager.enable_mod("code", true, false);
    manager.enable_mod("other", true, false);
    manager.enable_mod("toggle", true, false);
    EXPECT_EQ(enabled({"code", "other", "toggle"}), (std::vector<std::string>{"code", "other", "toggle"}));
    EXPECT_TRUE(heard.empty());
}

using ModOrder = ModManagerState;

// Scan order P Q R S T; mods.json lists T, X (not opened) and Q, and enables T only; P and Q are
// enabled by default. Q, being listed, keeps the file's word and stays off.
TEST_F(ModOrder, TheFileOrdersTheListedModsLastAndDecidesTheirEnableState) {
    open({{.mod_id = "P", .enabled_by_default = true},
          {.mod_id = "Q", .enabled_by_default = true},
          {.mod_id = "R"},
          {.mod_id = "S"},
          {.mod_id = "T"}});
    // X has no opened mod and takes no place. The unlisted P, R and S come first in scan order,
    // then T and Q in the file's order, which puts Q at place 4.
    write_mods_json(R"({"enabled_mods": ["T"], "mod_order": ["T", "X", "Q"], "latest_game_mode": "story"})");
    manager.load_mods_config();
    EXPECT_EQ(order(), (std::vector<std::string>{"P", "R", "S", "T", "Q"}));
    EXPECT_EQ(manager.get_mod_order_index("Q"), 4u);
    EXPECT_EQ(manager.get_mod_order_index_at(0), 0u);
    EXPECT_EQ(enabled({"P", "Q", "R", "S", "T"}), (std::vector<std::string>{"P", "T"}));
    EXPECT_EQ(manager.get_latest_game_mode(), "story");
    EXPECT_EQ(saves_queued(), 0u);  // restoring writes nothing
}

TEST_F(ModOrder, WithoutAFileModsKeepScanOrderAndTheirDefaults) {
    open({{.mod_id = "P"}, {.mod_id = "Q", .enabled_by_default = true}, {.mod_id = "B", .enabled_by_default = true}});
    // The block outweighs enabled_by_default, so B stays off, but it keeps its place in the order.
    manager.block_mod("B", ModBlockReason::AlreadyIntegrated, {-1, -1, -1, ""});
    manager.set_mods_json_path(folder.path() / "missing.json");
    manager.load_mods_config();
    EXPECT_EQ(order(), (std::vector<std::string>{"P", "Q", "B"}));
    EXPECT_EQ(enabled({"P", "Q", "B"}), std::vector<std::string>{"Q"});
    EXPECT_EQ(manager.get_latest_game_mode(), "");
}

TEST_F(ModOrder, AnIdListedTwiceTakesItsLastPlace) {
    open({{.mod_id = "P"}, {.mod_id = "Q"}, {.mod_id = "R"}});
    // Q is listed at 0 and again at 2, and the later entry counts, so P comes before Q. The
    // unlisted R goes ahead of both. The other keys may be absent from the file.
    write_mods_json(R"({"mod_order": ["Q", "P", "Q"]})");
    manager.load_mods_config();
    EXPECT_EQ(order(), (std::vector<std::string>{"R", "P", "Q"}));
}

// The index is the place after the mod has been taken out: P to 2 leaves Q R S and inserts before
// S. With a game id it counts only that game's mods: Q to 0 in G leaves X1 P X2 and inserts right
// before P. A mod already at its place among the game's mods does not move, so its neighbours of
// no game keep theirs.
TEST_F(ModOrder, MovingAModAmongEveryModOrAmongTheModsOfAGame) {
    manager.register_game("G");
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::string game;
        std::string moved;
        std::size_t index;
        std::vector<std::string> after;
    };
    const std::vector<std::string> pqrs = {"P", "Q", "R", "S"};
    const std::vector<std::string> mixed = {"X1", "P", "X2", "Q"};
    const Case cases[] = {
        {"P to 2", pqrs, "", "P", 2, {"Q", "R", "P", "S"}},
        {"S to 1", pqrs, "", "S", 1, {"P", "S", "Q", "R"}},
        {"P past the end", pqrs, "", "P", 10, {"Q", "R", "S", "P"}},
        {"Q to its own place", pqrs, "", "Q", 1, pqrs},
        {"an unknown mod", pqrs, "", "Z", 0, pqrs},
        {"G: Q to 0", mixed, "G", "Q", 0, {"X1", "Q", "P", "X2"}},
        {"G: P to 1", mixed, "G", "P", 1, {"X1", "X2", "Q", "P"}},
        {"G: P to its own place", mixed, "G", "P", 0, mixed},
        {"G: a mod of no game goes before the first of G", mixed, "G", "X2", 0, {"X1", "X2", "P", "Q"}},
        {"an unregistered game: to the end", mixed, "nope", "P", 0, {"X1", "X2", "Q", "P"}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh set of mods in its own starting order; the registered game G
        // stays.
        ASSERT_TRUE(manager.close_mods());
        for (const std::string& id : c.before) {
            add_opened_mod(manager, {.mod_id = id,
                                     .game_indices = id.starts_with("X") ? std::vector<std::size_t>{}
                                                                         : std::vector<std::size_t>{0}});
        }
        manager.rebuild_mod_order_index();
        // Drops whatever was queued so far, so the count below belongs to the move alone.
        saves_queued();
        manager.set_mod_index(c.game, c.moved, c.index);
        EXPECT_EQ(order(), c.after) << c.name;
        // The lookup by id has to agree with the listed order after the index is rebuilt by the
        // move.
        for (std::size_t place = 0; place < c.after.size(); ++place) {
            EXPECT_EQ(manager.get_mod_order_index(c.after[place]), place) << c.name;
        }
        // Only the unknown id queues nothing; a move to the mod's own place still saves.
        EXPECT_EQ(saves_queued(), c.moved == "Z" ? 0u : 1u) << c.name;
    }
}

TEST_F(ModOrder, AMovedModsContentTypesHearOfTheNewOrder) {
    int reordered = 0;
    // Only the reorder callback is set; the empty loaded and disabled callbacks are allowed.
    recomp::mods::ModContentTypeId listened =
        manager.register_content_type({"extra.bin", true, {}, {}, [&](ModContext&) {
                                           ++reordered;
                                       }});
    open({{.mod_id = "P", .content_types = {listened}}, {.mod_id = "Q"}});
    manager.rebuild_mod_order_index();
    // Q has no content type that listens, so its move is silent even though it shifts P from place
    // 0 to 1.
    manager.set_mod_index("", "Q", 0);
    EXPECT_EQ(reordered, 0);
    manager.set_mod_index("", "P", 0);  // even where nothing moves
    manager.set_mod_index("", "P", 1);
    EXPECT_EQ(reordered, 2);
}

}  // namespace

}  // namespace mod_enable_order_test
