// The mod manager: its registries, the opened-mod list and its queries, blocking, dependency
// states, option values with their queued writes, and the opened-mod record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mod_context_fixture.h"
#include "recomp/cartridge.h"
#include "recomp/console_memory.h"
#include "recomp/game.h"
#include "recomp/mods/mod_context.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/overlays.h"
#include "support/mod_code_files.h"
#include "support/temporary_folder.h"
#include "zentrock/context.h"

namespace mod_context_test {

namespace {

using recomp::Version;
using recomp::config::ConfigValue;
using recomp::mods::DependencyStatus;
using recomp::mods::ModBlockReason;
using recomp::mods::ModConfigQueueItem;
using recomp::mods::ModConfigQueueSaveMod;
using recomp::mods::ModContainerType;
using recomp::mods::ModContentType;
using recomp::mods::ModContext;
using recomp::mods::ModContextTestAccess;
using recomp::mods::ModDetails;
using test_support::add_opened_mod;
using test_support::OpenedMod;

// The place the manager reports for a mod outside the order, matching the value set_order fills
// the lookup with before it assigns places. Read as a position, it lies far past the end of the
// opened list.
constexpr std::size_t none = static_cast<std::size_t>(-1);

// Keeps the order and any repeated ids, so comparing the result checks how the mods are listed as
// well as which ones are.
std::vector<std::string> ids_of(const std::vector<ModDetails>& details) {
    std::vector<std::string> ids;
    for (const ModDetails& entry : details) {
        ids.push_back(entry.mod_id);
    }
    return ids;
}

// The mod ids of the save requests queued since the last call, in order ("<other>" for other
// items).
std::vector<std::string> queued_saves(ModContext& manager, recomp::mods::ManualQuietPeriod& waits) {
    std::vector<std::string> ids;
    // This queues a marker and blocks until the save thread has taken it, so waits must be the
    // object this manager was built with; any other would never see the marker. The requests are
    // handed out once: a second call right after returns an empty list.
    for (const ModConfigQueueItem& item : waits.requests_until_marker(manager)) {
        const auto* save = std::get_if<ModConfigQueueSaveMod>(&item);
        ids.push_back(save != nullptr ? save->mod_id : "<other>");
    }
    return ids;
}

// The container registry in a comparable form: extension, its content types, the manifest flag.
std::vector<std::string> container_registry(const ModContext& manager) {
    std::vector<std::string> entries;
    // For example, extension ".ZTK" with content types 0 and 1 and no manifest becomes
    // ".ZTK:0,1,free"; with no content types the part after the colon is just the flag.
    for (const auto& [extension, type] : ModContextTestAccess::container_types(manager)) {
        std::string entry = extension + ":";
        for (auto id : type.supported_content_types) {
            entry += std::to_string(id) + ",";
        }
        entries.push_back(entry + (type.requires_manifest ? "manifest" : "free"));
    }
    // Sorting makes the comparison independent of the order in which the registry is iterated.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A content type's id is its position in the registered list, so these two get 0 for code and 1
// for the patch. The fixtures below rely on those numbers in their content_types.
TEST(ModContextRegistration, ConstructionRegistersTheCodeAndPatchContentAndTheZtkArchive) {
    ModContext manager;
    const std::vector<ModContentType>& types = manager.registered_content_types();
    // An assertion that stops the test, because the checks below index both entries.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].file_name, "mod_syms.bin");
    EXPECT_FALSE(types[0].runtime_toggleable);
    EXPECT_TRUE(types[0].on_loaded);
    EXPECT_FALSE(types[0].on_disabled);
    EXPECT_FALSE(types[0].on_reordered);
    EXPECT_EQ(types[1].file_name, "patch.bps");
    EXPECT_FALSE(types[1].runtime_toggleable);
    EXPECT_FALSE(types[1].on_loaded || types[1].on_disabled || types[1].on_reordered);
    EXPECT_EQ(container_registry(manager), std::vector<std::string>{".ztk:manifest"});
    EXPECT_EQ(manager.num_opened_mods(), 0u);
    // The largest 64-bit value stands for no loaded game; a load that fails and is undone goes
    // back to it.
    EXPECT_EQ(ModContextTestAccess::loaded_game_index(manager), UINT64_MAX);
    EXPECT_EQ(manager.get_latest_game_mode(), "");
}

TEST(ModContextRegistration, RejectedContainerTypesLeaveTheRegistryUnchanged) {
    struct Case {
        const char* extension;
        std::vector<recomp::mods::ModContentTypeId> content_types;
    };
    // Each case is offered without a manifest. If "ztk" replaced the existing entry, the snapshot
    // would change from ".ztk:manifest" to ".ztk:free", so the comparison catches an overwrite as
    // well as an addition.
    const Case rejected[] = {
        {"ztk", {}},      // registered already: the first registration stays
        {"a.b", {}},      // a dot anywhere
        {".zip", {}},     // a leading dot too
        {"zip", {0, 2}},  // content type 2 while two exist
    };
    // One manager serves every case, so the snapshot taken before the loop must still hold after
    // the last rejection.
    ModContext manager;
    std::vector<std::string> before = container_registry(manager);
    for (const Case& c : rejected) {
        EXPECT_FALSE(manager.register_container_type(c.extension, c.content_types, false)) << c.extension;
        EXPECT_EQ(container_registry(manager), before) << c.extension;
    }
    // An empty extension passes the dot test, and letter case makes another kind.
    EXPECT_TRUE(manager.register_container_type("", {1}, false));
    // Extensions are given without the dot, and the registry's keys carry it: "ZTK" is stored as
    // ".ZTK". That is why the empty extension shows up as a lone dot below.
    EXPECT_TRUE(manager.register_container_type("ZTK", {0, 1}, false));
    // The expected list is in byte order, as the sort leaves it: after the dot, ':' comes before
    // 'Z', which comes before 'z'.
    EXPECT_EQ(container_registry(manager), (std::vector<std::string>{".:1,free", ".ZTK:0,1,free", ".ztk:manifest"}));
}

TEST(ModContextRegistration, GamesKeepTheirFirstIndexAndOtherRegistrationsTheirRules) {
    ModContext manager;
    manager.register_game("korvel");
    manager.register_game("korvel");
    // Gets index 1 and not 2, which shows that the repeated "korvel" used up no index.
    manager.register_game("other");
    std::vector<std::pair<std::string, std::size_t>> games = ModContextTestAccess::game_ids(manager);
    std::sort(games.begin(), games.end());
    EXPECT_EQ(games, (std::vector<std::pair<std::string, std::size_t>>{{"korvel", 0}, {"other", 1}}));

    // Content types are added again when repeated; an embedded mod keeps its first bytes.
    ModContentType texture{"textures.bin", true, {}, {}, {}};
    // Ids 0 and 1 were taken during construction, so the first added type gets 2. The repeat gets
    // an id of its own and does not return the earlier one.
    EXPECT_EQ(manager.register_content_type(texture), 2u);
    EXPECT_EQ(manager.register_content_type(texture), 3u);
    const uint8_t first[4] = {1, 2, 3, 4};
    const uint8_t second[2] = {9, 9};
    manager.register_embedded_mod("builtin", first);
    manager.register_embedded_mod("builtin", second);
    // Comparing addresses shows that the manager keeps a view of the caller's bytes and makes no
    // copy. Whoever registers an embedded mod must keep its bytes alive for as long as the manager
    // may use them.
    EXPECT_EQ(ModContextTestAccess::embedded_mod(manager, "builtin").data(), first);
    EXPECT_EQ(ModContextTestAccess::embedded_mod(manager, "builtin").size(), 4u);
}

TEST(ModContextBlocking, ReasonAndLastAffectedVersionDecideWhichVersionsAreBlocked) {
    struct Case {
        ModBlockReason reason;
        Version last_affected;
        Version asked;
        bool blocked;
    };
    // With an empty suffix, -1.-1.-1 is the marker for all versions. It has to be tested for
    // explicitly, since as a plain upper limit it would lie below every real version and block
    // none.
    const Version every{-1, -1, -1, ""};
    // The last affected version is an inclusive upper limit. With 1.2.0 as the limit, 1.1.9 and
    // 1.2.0 are blocked and 1.2.1 is not. NotBlocked wins over any version, even the marker for
    // all of them.
    const Case cases[] = {
        {ModBlockReason::AlreadyIntegrated, every, {0, 0, 0, ""}, true},
        {ModBlockReason::AlreadyIntegrated, every, {65535, 65535, 65535, "-beta"}, true},
        {ModBlockReason::AlreadyIntegrated, {1, 2, 0, ""}, {1, 2, 0, ""}, true},
        {ModBlockReason::AlreadyIntegrated, {1, 2, 0, ""}, {1, 1, 9, ""}, true},
        {ModBlockReason::AlreadyIntegrated, {1, 2, 0, ""}, {1, 2, 1, ""}, false},
        {ModBlockReason::CausesIssues, {1, 2, 0, ""}, {0, 9, 9, ""}, true},
        {ModBlockReason::CausesIssues, {1, 2, 0, ""}, {2, 0, 0, ""}, false},
        {ModBlockReason::VersionCausesIssues, {1, 2, 0, "+build"}, {1, 2, 0, "-rc"}, true},  // suffixes ignored
        // -1.-1.-1 with a suffix is an ordinary version, below every real one.
        {ModBlockReason::VersionCausesIssues, {-1, -1, -1, "-x"}, {0, 0, 0, ""}, false},
        {ModBlockReason::NotBlocked, every, {1, 0, 0, ""}, false},
        {ModBlockReason::NotBlocked, {9, 9, 9, ""}, {1, 0, 0, ""}, false},
    };
    for (const Case& c : cases) {
        // A fresh manager per case keeps an earlier block of the same id from deciding the result.
        ModContext manager;
        manager.block_mod("blocked.mod", c.reason, c.last_affected);
        EXPECT_EQ(manager.is_mod_blocked("blocked.mod", c.asked), c.blocked)
            << static_cast<int>(c.reason) << " " << recomp::version_to_string(c.last_affected) << " asked "
            << recomp::version_to_string(c.asked);
        EXPECT_FALSE(manager.is_mod_blocked("other.mod", c.asked));
        EXPECT_EQ(manager.get_mod_block_reason("blocked.mod"), c.reason);
        // Comparing the text includes the suffix: "+build" must come back as it was given,
        // although deciding whether a version is blocked leaves suffixes out.
        EXPECT_EQ(recomp::version_to_string(manager.get_mod_block_version("blocked.mod")),
                  recomp::version_to_string(c.last_affected));
    }
    // A second block overwrites the first.
    ModContext manager;
    manager.block_mod("blocked.mod", ModBlockReason::CausesIssues, every);
    // Blocking again with NotBlocked is thus a way to lift a block.
    manager.block_mod("blocked.mod", ModBlockReason::NotBlocked, every);
    EXPECT_FALSE(manager.is_mod_blocked("blocked.mod", {1, 0, 0, ""}));
}

TEST(ModContextDependencies, OnlyALoadedModOfTheRequiredVersionMeetsADependency) {
    struct Case {
        const char* name;
        Version loaded;  // of "lib"
        Version required;
        DependencyStatus status;
    };
    // The loaded version must be at least the required one, compared by major, then minor, then
    // patch. 1.3.0 meets 1.2.9 because the minor decides before the patch is looked at, and a
    // higher major is accepted too.
    const Case cases[] = {
        {"older minor", {1, 2, 0, ""}, {1, 3, 0, ""}, DependencyStatus::WrongVersion},
        {"suffix ignored", {1, 2, 0, "-beta"}, {1, 2, 0, ""}, DependencyStatus::Met},
        {"higher major", {2, 0, 0, ""}, {1, 9, 9, ""}, DependencyStatus::Met},
        {"lower major", {0, 9, 9, ""}, {1, 0, 0, ""}, DependencyStatus::WrongVersion},
        {"higher minor", {1, 3, 0, ""}, {1, 2, 9, ""}, DependencyStatus::Met},
        {"older patch", {1, 2, 5, ""}, {1, 2, 6, ""}, DependencyStatus::WrongVersion},
        {"same", {1, 2, 6, ""}, {1, 2, 6, ""}, DependencyStatus::Met},
    };
    for (const Case& c : cases) {
        ModContext manager;
        // Opening order fixes the positions used below: "user" is 0 and "lib" is 1.
        add_opened_mod(manager, {.mod_id = "user", .dependencies = {{"lib", c.required, false}}});
        add_opened_mod(manager, {.mod_id = "lib", .version = c.loaded});
        EXPECT_EQ(manager.is_dependency_met(0, "unlisted"), DependencyStatus::NotADependency) << c.name;
        // Being opened is not enough. Even where the versions fit, the status stays NotLoaded
        // until the load has taken the mod.
        EXPECT_EQ(manager.is_dependency_met(0, "lib"), DependencyStatus::NotLoaded) << c.name;
        // The index must be lib's position in the opened list, since it ties the loaded id to the
        // mod whose version is compared.
        ModContextTestAccess::mark_loaded(manager, "lib", 1);
        EXPECT_EQ(manager.is_dependency_met(0, "lib"), c.status) << c.name;
    }
}

// Three opened mods: "alpha" (game korvel, code content, custom game mode, a thumbnail),
// "beta" (game other, a folder without content) and "gamma" (both games, a cartridge patch,
// custom game mode), in the mod order gamma, alpha, beta.
class ModContextQueries : public ::testing::Test {
protected:
    // The tests address mods by position, which follows the order of the calls here: alpha is 0,
    // beta 1, gamma 2. Games are numbered the same way, korvel 0 and other 1. Adding a mod or game
    // in between shifts the numbers in the tests.
    void SetUp() override {
        recomp::set_config_path(folder.path());  // where the queued option writes land
        manager.register_game("korvel");
        manager.register_game("other");
        add_opened_mod(manager, {.mod_id = "alpha",
                                 .root_path = "/config/mods/Alpha.ztk",
                                 .version = {1, 2, 3, "-rc"},
                                 .game_indices = {0},
                                 .content_types = {0},
                                 .thumbnail = {'D', 'D', 'S'},
                                 .custom_gamemode = true});
        add_opened_mod(manager, {.mod_id = "beta", .root_path = "/config/mods/beta", .game_indices = {1}});
        add_opened_mod(manager, {.mod_id = "gamma",
                                 .root_path = "/config/mods/gamma.ztk",
                                 .game_indices = {1, 0},
                                 .content_types = {1},
                                 .custom_gamemode = true});
        // Comes after all three mods are added, because set_order sizes the lookup from the opened
        // list. The list {2, 0, 1} holds positions by place, and the lookup is its inverse: gamma
        // at place 0, alpha at 1, beta at 2.
        ModContextTestAccess::set_order(manager, {2, 0, 1});
    }

    // Declared before the manager so that it is destroyed after it: members go in reverse order,
    // and the folder must still exist while the manager and its save thread are shut down.
    test_support::TemporaryFolder folder;
    recomp::mods::ManuallyTimedManager timed;
    // This reference and the next point into what timed owns, so both must stay declared after it.
    ModContext& manager = *timed.manager;
    recomp::mods::ManualQuietPeriod& waits = *timed.waits;
};

TEST_F(ModContextQueries, DetailsAreListedInTheModOrderForTheAskedGame) {
    // An empty game id means no filter, whereas an id that was never registered matches no mod, as
    // the last check of this group shows.
    EXPECT_EQ(ids_of(manager.get_all_mod_details("")), (std::vector<std::string>{"gamma", "alpha", "beta"}));
    EXPECT_EQ(ids_of(manager.get_all_mod_details("korvel")), (std::vector<std::string>{"gamma", "alpha"}));
    EXPECT_EQ(ids_of(manager.get_all_mod_details("other")), (std::vector<std::string>{"gamma", "beta"}));
    EXPECT_TRUE(manager.get_all_mod_details("unregistered").empty());

    std::optional<ModDetails> alpha = manager.get_details_for_mod("alpha");
    // Stops the test here if the mod is not found, as the optional is dereferenced from the next
    // line on.
    ASSERT_TRUE(alpha.has_value());
    EXPECT_EQ(alpha->display_name, "Display alpha");
    EXPECT_EQ(alpha->description, "About alpha");
    EXPECT_EQ(alpha->short_description, "Short alpha");
    EXPECT_EQ(recomp::version_to_string(alpha->version), "1.2.3-rc");
    EXPECT_EQ(alpha->authors, std::vector<std::string>{"Author of alpha"});
    EXPECT_FALSE(alpha->enabled_by_default);
    EXPECT_TRUE(alpha->custom_gamemode);
    // Code or a cartridge patch cannot change while a game's mods are loaded; no content can.
    EXPECT_FALSE(alpha->runtime_toggleable);
    EXPECT_TRUE(manager.get_details_for_mod("beta")->runtime_toggleable);
    EXPECT_FALSE(manager.get_details_for_mod("gamma")->runtime_toggleable);
}

TEST_F(ModContextQueries, CustomGameModeModsCountByGameAndEnableState) {
    struct Case {
        const char* game;
        bool include_disabled;
        std::size_t count;
    };
    // Alpha and gamma are the custom game modes. Both are for korvel, but only gamma is for other,
    // which gives 2 and 1. Nothing is enabled yet, so leaving out disabled mods gives 0.
    const Case before_enabling[] = {
        {"", true, 2}, {"korvel", true, 2}, {"other", true, 1}, {"unregistered", true, 0}, {"", false, 0},
    };
    for (const Case& c : before_enabling) {
        EXPECT_EQ(manager.num_custom_gamemode_mods(c.game, c.include_disabled), c.count) << c.game;
    }
    ModContextTestAccess::enable(manager, "gamma");
    ModContextTestAccess::enable(manager, "beta");  // not a custom game mode
    EXPECT_EQ(manager.num_custom_gamemode_mods("korvel", false), 1u);
    // A mod enabled automatically counts just like one the user enabled, which raises korvel from
    // 1 to 2. The count for other stays at 1, since alpha is not for that game.
    ModContextTestAccess::auto_enable(manager, "alpha");
    EXPECT_EQ(manager.num_custom_gamemode_mods("korvel", false), 2u);
    EXPECT_EQ(manager.num_custom_gamemode_mods("other", false), 1u);
}

TEST_F(ModContextQueries, KnownAndUnknownIdsGetTheirAnswers) {
    EXPECT_EQ(manager.get_mod_id(1), "beta");
    EXPECT_EQ(manager.get_mod_display_name(2), "Display gamma");
    EXPECT_EQ(manager.get_mod_path(0), std::filesystem::path("/config/mods/Alpha.ztk"));
    EXPECT_EQ(manager.get_mod_path_by_id("beta"), std::filesystem::path("/config/mods/beta"));
    EXPECT_EQ(recomp::version_to_string(manager.get_mod_version(0)), "1.2.3-rc");
    // The lookup goes by the last part of the root path, extension included. Beta is a folder, so
    // its name has no extension.
    EXPECT_EQ(manager.get_mod_id_from_filename("Alpha.ztk"), "alpha");
    EXPECT_EQ(manager.get_mod_id_from_filename("beta"), "beta");
    EXPECT_EQ(manager.get_mod_thumbnail("alpha"), (std::vector<char>{'D', 'D', 'S'}));
    EXPECT_EQ(manager.get_mod_order_index("alpha"), 1u);
    // The argument is a position in the opened list and the result a place in the mod order:
    // gamma, at position 2, comes first.
    EXPECT_EQ(manager.get_mod_order_index_at(2), 0u);
    // The config is returned as a pointer that is null for an unknown id, so it is checked before
    // it is dereferenced.
    ASSERT_NE(manager.get_mod_config("gamma"), nullptr);
    EXPECT_EQ(std::get<std::string>(manager.get_mod_config("gamma")->get_option_value("title")), "gamma");
    EXPECT_EQ(manager.get_mod_config_schema("gamma").options.size(), 3u);

    // The empty id must not act as a wildcard here as an empty game id does, and "Alpha" shows
    // that ids are compared with their letter case.
    for (const char* unknown : {"missing", "", "Alpha"}) {
        EXPECT_EQ(manager.get_mod_order_index(unknown), none) << unknown;
        EXPECT_TRUE(manager.get_mod_thumbnail(unknown).empty()) << unknown;
        EXPECT_FALSE(manager.get_details_for_mod(unknown).has_value()) << unknown;
        EXPECT_EQ(manager.get_mod_config(unknown), nullptr) << unknown;
        EXPECT_TRUE(manager.get_mod_config_schema(unknown).options.empty()) << unknown;
        EXPECT_TRUE(manager.get_mod_path_by_id(unknown).empty()) << unknown;
        EXPECT_EQ(manager.get_mod_block_reason(unknown), ModBlockReason::NotBlocked) << unknown;
        // An id without a block reports the marker for all versions, so the version alone does not
        // tell whether a mod is blocked; the reason has to be read with it.
        EXPECT_EQ(recomp::version_to_string(manager.get_mod_block_version(unknown)), "-1.-1.-1") << unknown;
        EXPECT_FALSE(manager.is_mod_enabled(unknown)) << unknown;
        EXPECT_FALSE(manager.is_mod_auto_enabled(unknown)) << unknown;
    }
    // File names are case-sensitive as well: the archive was opened as "Alpha.ztk". An unknown
    // name gives an empty id.
    EXPECT_EQ(manager.get_mod_id_from_filename("alpha.ztk"), "");
}

// Opening puts a mod at the end of the order but leaves the order's lookup to be rebuilt when
// enable state and order are restored: until then a known mod is outside the order, not a read
// past the lookup's end.
TEST(ModContextOrder, ModsOpenedSinceTheOrderWasBuiltAreOutsideIt) {
    ModContext manager;
    add_opened_mod(manager, {.mod_id = "first"});
    EXPECT_EQ(manager.get_mod_order_index("first"), none);
    // No order has been built yet, so the lookup is empty and even position 0 lies past its end.
    EXPECT_EQ(manager.get_mod_order_index_at(0), none);
    // Sizes the lookup for the single mod opened so far. "second" then gets position 1, one past
    // the end, and must be reported as outside the order.
    ModContextTestAccess::set_order(manager, {0});
    add_opened_mod(manager, {.mod_id = "second"});
    EXPECT_EQ(manager.get_mod_order_index("first"), 0u);
    EXPECT_EQ(manager.get_mod_order_index("second"), none);
    // The listing walks the order itself and not the lookup, so the newly opened mod already
    // appears at the end.
    EXPECT_EQ(ids_of(manager.get_all_mod_details("")), (std::vector<std::string>{"first", "second"}));
}

TEST(ModContextOpenedList, TheFirstModOfAnIdOrFileNameKeepsTheLookup) {
    ModContext manager;
    add_opened_mod(manager, {.mod_id = "same", .root_path = "/a/mod.ztk"});
    add_opened_mod(manager, {.mod_id = "same", .root_path = "/b/other.ztk"});
    add_opened_mod(manager, {.mod_id = "third", .root_path = "/b/mod.ztk"});
    EXPECT_EQ(manager.num_opened_mods(), 3u);
    EXPECT_EQ(manager.get_mod_path_by_id("same"), std::filesystem::path("/a/mod.ztk"));
    // "mod.ztk" is the file name of both /a/mod.ztk and /b/mod.ztk; the later mod, "third", does
    // not take the name over.
    EXPECT_EQ(manager.get_mod_id_from_filename("mod.ztk"), "same");
    // Ids and file names are recorded separately: the second mod loses the lookup by id, yet its
    // own file name is still entered.
    EXPECT_EQ(manager.get_mod_id_from_filename("other.ztk"), "same");
    // Neither duplicate is dropped from the list. Code that needs the second "same" has to go by
    // position, as the id leads to the first.
    EXPECT_EQ(ids_of(manager.get_all_mod_details("")), (std::vector<std::string>{"same", "same", "third"}));
}

TEST_F(ModContextQueries, ClosingForgetsTheModsAndTheirEnableStateButNotTheRegistries) {
    ModContextTestAccess::enable(manager, "alpha");
    ModContextTestAccess::auto_enable(manager, "beta");
    manager.block_mod("alpha", ModBlockReason::CausesIssues, {-1, -1, -1, ""});
    // Makes sure the state was really planted; otherwise the check after closing would pass
    // without showing that anything was cleared.
    ASSERT_TRUE(manager.is_mod_enabled("alpha"));
    EXPECT_TRUE(manager.close_mods());
    EXPECT_EQ(manager.num_opened_mods(), 0u);
    EXPECT_FALSE(manager.is_mod_enabled("alpha"));
    EXPECT_FALSE(manager.is_mod_auto_enabled("beta"));
    EXPECT_FALSE(manager.get_details_for_mod("alpha").has_value());
    EXPECT_TRUE(manager.get_all_mod_details("").empty());
    EXPECT_EQ(manager.get_mod_id_from_filename("Alpha.ztk"), "");
    EXPECT_EQ(manager.get_mod_order_index("alpha"), none);
    // Blocks are kept by id apart from the opened mods, so a mod that is closed and opened again
    // is still blocked.
    EXPECT_TRUE(manager.is_mod_blocked("alpha", {1, 0, 0, ""}));
    EXPECT_EQ(manager.registered_content_types().size(), 2u);
    // The registered games still resolve: a mod of game 1 is listed for "other".
    add_opened_mod(manager, {.mod_id = "delta", .game_indices = {1}});
    EXPECT_EQ(ids_of(manager.get_all_mod_details("other")), std::vector<std::string>{"delta"});
}

// The game may still run a loaded mod's code, so its handle must stay.
TEST_F(ModContextQueries, ClosingIsRefusedWhileAGamesModsAreLoaded) {
    ModContextTestAccess::enable(manager, "alpha");
    // Having an entry among the loaded mods is what makes closing refuse; enabling alone does not,
    // as the test above closes with alpha enabled.
    ModContextTestAccess::mark_loaded(manager, "alpha", 0);
    // The refusal comes before anything is cleared, so the list, the enable state and the
    // positions are all intact afterwards.
    EXPECT_FALSE(manager.close_mods());
    EXPECT_EQ(manager.num_opened_mods(), 3u);
    EXPECT_TRUE(manager.is_mod_enabled("alpha"));
    EXPECT_EQ(manager.get_mod_id(0), "alpha");
}

TEST_F(ModContextQueries, TheCodeContentRecordsOnlyModsTheLoadTook) {
    ModContextTestAccess::mark_loaded(manager, "alpha", 0);
    // Code is content type 0. Its callback is called directly here, standing in for the step of a
    // load that tells content types about their mods.
    const ModContentType& code = manager.registered_content_types()[0];
    code.on_loaded(manager, ModContextTestAccess::opened_mod(manager, 1));  // beta: not loaded
    EXPECT_TRUE(ModContextTestAccess::loaded_code_mods(manager).empty());
    code.on_loaded(manager, ModContextTestAccess::opened_mod(manager, 0));
    // The braces make a list holding the one value 0, alpha's position in the opened list;
    // parentheses would make an empty vector.
    EXPECT_EQ(ModContextTestAccess::loaded_code_mods(manager), std::vector<std::size_t>{0});
}

TEST_F(ModContextQueries, ImportInfoNamesTheDependencyAndTheFunction) {
    // Opening gives the mod a recompiler context, which is empty here. The test fills in the
    // tables that parsing a code mod would otherwise provide.
    Zentrock::Context& context = *ModContextTestAccess::opened_mod(manager, 2).recompiler_context;
    context.dependency_names = {"*", "lib"};
    Zentrock::ImportSymbol from_lib;
    from_lib.name = "lib_draw";
    // An index into dependency_names, so 1 selects "lib" and 0 selects "*". The names must
    // therefore keep their order once imports refer to them.
    from_lib.dependency_index = 1;
    Zentrock::ImportSymbol from_runtime;
    from_runtime.name = "recomp_printf";
    from_runtime.dependency_index = 0;
    context.imports = {from_lib, from_runtime};
    // The first argument is the mod's position and the second the import's. The pair gives the
    // dependency first, then the function.
    EXPECT_EQ(manager.get_mod_import_info(2, 0), (std::pair<std::string, std::string>{"lib", "lib_draw"}));
    EXPECT_EQ(manager.get_mod_import_info(2, 1), (std::pair<std::string, std::string>{"*", "recomp_printf"}));
}

TEST(ModHandle, IsForItsGamesAndStartsWithNoLoadedCode) {
    ModContext manager;
    // The games are given out of order, so the lookup must not depend on the list being sorted.
    add_opened_mod(manager, {.mod_id = "m", .game_indices = {3, 1}});
    const recomp::mods::ModHandle& mod = ModContextTestAccess::opened_mod(manager, 0);
    EXPECT_TRUE(mod.is_for_game(1));
    EXPECT_TRUE(mod.is_for_game(3));
    EXPECT_FALSE(mod.is_for_game(0));
    // This is also the value the manager holds while no game is loaded, so no mod may count as
    // being for it.
    EXPECT_FALSE(mod.is_for_game(none));
    EXPECT_EQ(mod.code_handle, nullptr);
    ASSERT_NE(mod.recompiler_context, nullptr);
    EXPECT_TRUE(mod.recompiler_context->functions.empty());
    EXPECT_TRUE(mod.section_load_addresses.empty());
    EXPECT_TRUE(mod.exported_functions.empty() && mod.native_exports.empty() && mod.events_by_name.empty());
    EXPECT_TRUE(mod.runtime_toggleable);
}

TEST(ModContextLoading, WithNoOpenedModEnabledThereIsNothingToLoad) {
    ModContext manager;
    manager.register_game("korvel");
    add_opened_mod(manager, {.mod_id = "idle", .game_indices = {0}});
    ModContextTestAccess::enable(manager, "closed.mod");  // enabled in mods.json, not opened
    recomp::GameEntry game;
    game.mod_game_id = "korvel";
    // Starts at a nonzero value so that the 0 checked below proves load_mods wrote the size even
    // though it loaded nothing.
    uint32_t code_size = 77;
    // An empty list of failures means success. The null memory pointer is enough here because no
    // mod gets as far as having code placed.
    EXPECT_TRUE(manager.load_mods(game, "", nullptr, 0x81000000, code_size).empty());
    EXPECT_EQ(code_size, 0u);
}

// A mod hooking a game function that no mod replaces needs that function recompiled; one the
// section table does not hold fails the load, which is undone.
TEST(ModContextLoading, ACodeModHookingAFunctionTheSectionTableDoesNotHoldFailsTheLoad) {
    // Registers empty tables, so no section can match the hook's target. The tables are shared by
    // the whole program, and they must be registered before init_overlays builds on them.
    recomp::overlays::register_overlays({nullptr, 0, 0}, {nullptr, 0});
    recomp::overlays::init_overlays();
    test_support::mod_code::ModCodeBuilder code;
    code.add_function(code.add_section(0x80000000), {0x03E00008, 0x00000000});
    // The second and third values are the section and the function to hook; they come back in the
    // failure text as 0x1000 and 0x80000400.
    code.add_hook({0, 0x1000, 0x80000400, 0});
    test_support::mod_code::ModCodeFiles files = code.files();
    ModContext manager;
    manager.register_game("korvel");
    add_opened_mod(manager, {.mod_id = "wanted",
                             .game_indices = {0},
                             .content_types = {0},
                             .files = {{"mod_syms.bin", std::string(files.symbols.begin(), files.symbols.end())},
                                       {"mod_binary.bin", std::string(files.binary.begin(), files.binary.end())}}});
    // Automatic enabling is sufficient for the load to take the mod.
    ModContextTestAccess::auto_enable(manager, "wanted");
    recomp::GameEntry game;
    game.mod_game_id = "korvel";
    uint32_t code_size = 0;
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    ASSERT_NE(memory, nullptr);
    recomp::set_rom_contents(std::vector<uint8_t>(0x1000, 0));  // the code hooked functions come from
    std::vector<recomp::mods::ModLoadFailure> failures =
        manager.load_mods(game, "", memory->base(), 0x81000000, code_size);
    // The next lines read the first failure, so the count must be right before going on. Exactly
    // one is expected: the mod's own code loads, and the missing hook target is reported once.
    ASSERT_EQ(failures.size(), 1u);
    // The failure belongs to the step that recompiles hooked game functions after the mods are
    // placed, and it is reported without a mod id.
    EXPECT_EQ(failures[0].mod_id, "");
    EXPECT_EQ(failures[0].error, recomp::mods::ModLoadError::FailedToLoadCode);
    EXPECT_EQ(failures[0].detail, "Function to be hooked does not exist:section: 0x1000 func: 0x80000400");
    // With the load undone, no hook slots remain and no game counts as loaded, so a failed load
    // leaves nothing that a later one would trip over.
    EXPECT_EQ(recomp::mods::hook_slot_count(), 0u);
    EXPECT_EQ(ModContextTestAccess::loaded_game_index(manager), static_cast<uint64_t>(-1));
}

TEST_F(ModContextQueries, SettingValuesStoresThemAsGivenAndQueuesAWriteOfTheMod) {
    struct Case {
        const char* name;
        std::size_t mod_index;
        const char* option;
        ConfigValue value;
        ConfigValue read_back;
        std::vector<std::string> queued;
    };
    // Neither range nor type is enforced when storing: "speed" runs from 0 to 10, yet takes 50,
    // -3.5 and even text. An unknown option stores nothing but still queues a write of its mod.
    // Positions 0 to 2 exist, so 3 is the first one that is ignored and queues nothing.
    const Case cases[] = {
        {"the current value", 0, "speed", 5.0, 5.0, {"alpha"}},
        {"above max", 0, "speed", 50.0, 50.0, {"alpha"}},
        {"below min", 1, "speed", -3.5, -3.5, {"beta"}},
        {"another alternative", 2, "speed", std::string("fast"), std::string("fast"), {"gamma"}},
        {"a Bool", 2, "fast", true, true, {"gamma"}},
        {"an unknown option", 1, "missing", true, std::monostate{}, {"beta"}},
        {"a position out of range", 3, "speed", 1.0, std::monostate{}, {}},
        {"a far position", none, "speed", 1.0, std::monostate{}, {}},
    };
    for (const Case& c : cases) {
        manager.set_mod_config_value(c.mod_index, c.option, c.value);
        EXPECT_EQ(manager.get_mod_config_value(c.mod_index, c.option), c.read_back) << c.name;
        // Also empties the record of requests, so the next case sees just its own. The first case
        // shows that setting the value an option already has queues a write too.
        EXPECT_EQ(queued_saves(manager, waits), c.queued) << c.name;
    }
}

TEST_F(ModContextQueries, ValuesByIdFollowTheModOfThatId) {
    manager.set_mod_config_value_by_id("beta", "title", std::string("B"));
    manager.set_mod_config_value_by_id("unknown", "title", std::string("X"));
    // One request for two calls: the unknown id is dropped without queuing anything.
    EXPECT_EQ(queued_saves(manager, waits), std::vector<std::string>{"beta"});
    EXPECT_EQ(manager.get_mod_config_value_by_id("beta", "title"), ConfigValue(std::string("B")));
    EXPECT_EQ(manager.get_mod_config_value(1, "title"), ConfigValue(std::string("B")));
    // The title defaults to the mod's own id, so alpha still reading "alpha" shows that beta's
    // change stayed with beta.
    EXPECT_EQ(manager.get_mod_config_value_by_id("alpha", "title"), ConfigValue(std::string("alpha")));
    // A default-constructed value is the empty one. Callers get it alike for an unknown mod, an
    // unknown option and a position out of range, and cannot tell these apart by the value.
    EXPECT_EQ(manager.get_mod_config_value_by_id("unknown", "title"), ConfigValue());
    EXPECT_EQ(manager.get_mod_config_value_by_id("beta", "unknown"), ConfigValue());
    EXPECT_EQ(manager.get_mod_config_value(7, "title"), ConfigValue());
}

}  // namespace

}  // namespace mod_context_test
