// Loading a game's mods at game start: selection, version requirements, cartridge-patch
// conflicts, the cartridge patch, dependencies, and what a failed load leaves behind. The mods
// here carry no code; code mods end the program at the code step (mod_context_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "mod_context_fixture.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/mods/mod_events.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/overlays.h"
#include "recomp/runtime_test_seam.h"
#include "support/bps_patch_builder.h"

namespace mod_loading_test {

namespace {

using recomp::Version;
using recomp::mods::Dependency;
using recomp::mods::ModContext;
using recomp::mods::ModContextTestAccess;
using recomp::mods::ModLoadError;
using recomp::mods::ModLoadFailure;
using test_support::OpenedMod;
using test_support::bps::Bytes;
using test_support::bps::PatchBuilder;

// The tests use these two ids without registering them, so they must match the content types that
// a newly made manager already has.
constexpr recomp::mods::ModContentTypeId code_content = 0;
constexpr recomp::mods::ModContentTypeId rom_patch_content = 1;
// These must follow the order of the register_game calls in make_manager. Swapping those calls
// would make the selection cases test the wrong game.
constexpr uint64_t korvel = 0;  // game indices, in registration order
constexpr uint64_t tamsk = 1;
// All bits set, the value that the loaded game index has while no game is loaded.
constexpr uint64_t no_game = static_cast<uint64_t>(-1);
const Version project_version{1, 4, 0, ""};

// The suffix brings its own leading sign, as in "-beta" or "+build"; none is added here.
Version version(int32_t major, int32_t minor, int32_t patch, std::string suffix = "") {
    return {major, minor, patch, std::move(suffix)};
}

// Built once and shared by reference. Tests that need a changed image copy it first.
const Bytes& original_cartridge() {
    static const Bytes image = [] {
        Bytes bytes(4096);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The product i * 7 repeats every 256 bytes in its low eight bits, and the shifted
            // term makes the 256-byte blocks differ. Byte 0 is 0, and byte 0x100 is 1792 + 1 =
            // 1793, stored as 1.
            bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        }
        return bytes;
    }();
    return image;
}

// A patch that overwrites four bytes at 0x100 of the cartridge, and the image it makes.
const PatchBuilder& cartridge_patch() {
    static const PatchBuilder builder = [] {
        PatchBuilder patch(original_cartridge());
        // A source read copies from the offset the output has reached, so after the four new bytes
        // the copy goes on at 0x104. The lengths 256 + 4 + 3836 add up to 4096, which keeps the
        // image size unchanged.
        patch.source_read(0x100).target_read({0xDE, 0xAD, 0xBE, 0xEF}).source_read(original_cartridge().size() - 0x104);
        return patch;
    }();
    return builder;
}

// The opened mods hold their files as strings. Building from a range keeps zero bytes, which a C
// string conversion would cut at.
std::string as_text(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The default patch fits original_cartridge() only, because a BPS patch records the size and
// checksum of its source. The fields not named here keep the defaults of OpenedMod; its version
// then shows as 1.0.0 in the load message.
OpenedMod patch_mod(const std::string& mod_id, const std::string& patch = as_text(cartridge_patch().finish())) {
    return {.mod_id = mod_id,
            .game_indices = {korvel},
            .content_types = {rom_patch_content},
            .files = {{"patch.bps", patch}}};
}

// The error goes in as its number, so a missing "helper" for mod P reads "P|3|helper". Inserting
// or reordering values in ModLoadError would break the expected strings throughout this file.
std::string describe(const ModLoadFailure& failure) {
    return failure.mod_id + "|" + std::to_string(static_cast<int>(failure.error)) + "|" + failure.detail;
}

struct LoadRun {
    std::vector<std::string> failures;  // "mod id|error|detail"
    std::string printed;
    uint32_t code_size = 0;
};

LoadRun load(ModContext& manager, const std::string& game_mode = "vanilla", const std::string& mod_game_id = "korvel") {
    recomp::GameEntry game;
    game.mod_game_id = mod_game_id;
    LoadRun run;
    // A value the load would not produce by chance. A test that expects 0 afterwards proves that
    // load_mods assigned the size, even when it stopped early.
    run.code_size = 0x5555;
    // Only the load itself is captured. GoogleTest allows one stdout capture at a time, so it has
    // to be ended before another load can run.
    testing::internal::CaptureStdout();
    std::vector<ModLoadFailure> failures = manager.load_mods(game, game_mode, nullptr, 0x81000000, run.code_size);
    run.printed = testing::internal::GetCapturedStdout();
    for (const ModLoadFailure& failure : failures) {
        run.failures.push_back(describe(failure));
    }
    return run;
}

// Returns a copy, because the span only views the process-wide image, which a later load can
// replace. A vector can also be compared directly, which a span cannot.
std::vector<uint8_t> current_cartridge() {
    std::span<const uint8_t> image = recomp::get_rom_span();
    return {image.begin(), image.end()};
}

// Each test has its own manager knowing the games "korvel" and "tamsk", a cartridge image and
// empty hook and event tables (both are process-wide).
class ModLoading : public ::testing::Test {
protected:
    void SetUp() override {
        recomp::test_seam::set_project_version(project_version);
        // A test that loaded a patch leaves the patched image behind, and the same patch would
        // then be refused for its source checksum. Each test therefore starts from a new copy.
        recomp::set_rom_contents(Bytes(original_cartridge()));
        recomp::mods::clear_hook_slots();
        recomp::mods::clear_event_callbacks();
        manager = make_manager();
    }
    // Clearing again afterwards keeps entries that a test put in the tables from reaching tests
    // outside this fixture that run in the same process.
    void TearDown() override {
        recomp::mods::clear_hook_slots();
        recomp::mods::clear_event_callbacks();
    }

    // Static and returning ownership, so that the table tests can build a separate manager for a
    // case instead of sharing the fixture's.
    static std::unique_ptr<ModContext> make_manager() {
        auto made = std::make_unique<ModContext>();
        made->register_game("korvel");
        made->register_game("tamsk");
        return made;
    }
    // The mod is opened before it is enabled, as enabling goes by the id of a mod the manager
    // holds. The order of these calls also fixes the mod's index, which several tests use.
    static void add_enabled(ModContext& to, const OpenedMod& mod) {
        test_support::add_opened_mod(to, mod);
        ModContextTestAccess::enable(to, mod.mod_id);
    }
    void add_enabled(const OpenedMod& mod) {
        add_enabled(*manager, mod);
    }

    // What any stopped load leaves: nothing loaded, the base event count, empty tables.
    static void expect_nothing_loaded(const ModContext& of) {
        // Static and told which manager to look at, since some tests load through their own. The
        // hook and event tables belong to no manager, so those two checks cover whatever any
        // earlier step left in them.
        EXPECT_EQ(ModContextTestAccess::loaded_game_index(of), no_game);
        EXPECT_EQ(ModContextTestAccess::num_events(of), recomp::overlays::get_base_event_count());
        EXPECT_TRUE(ModContextTestAccess::loaded_mod_ids(of).empty());
        EXPECT_EQ(recomp::mods::hook_slot_count(), 0u);
        EXPECT_EQ(recomp::mods::event_count(), 0u);
    }

    std::unique_ptr<ModContext> manager;
};

TEST_F(ModLoading, AnUnregisteredGameGivesOneFailureNamingItAndSelectsNothing) {
    // This mod needs version 9.0.0 and would add its own failure and a printed line if it were
    // selected. One failure and no output show that the game is checked before any selection.
    add_enabled({.mod_id = "eager", .game_indices = {korvel}, .minimum_recomp_version = version(9, 0, 0)});
    LoadRun run = load(*manager, "vanilla", "unknown.game");
    EXPECT_EQ(run.failures, (std::vector<std::string>{"unknown.game|1|"}));
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.code_size, 0u);
}

// A selected mod announces itself and, needing a later program version here, fails visibly;
// a mod not selected prints nothing and cannot fail.
TEST_F(ModLoading, SelectsEnabledModsOfTheGameAndOfTheChosenGameMode) {
    struct Case {
        const char* name;
        bool enabled;
        // Kept apart from the enabled flag: a mod switched on only because another one depends on
        // it must be selected as well.
        bool auto_enabled;
        std::vector<std::size_t> game_indices;
        // Such a mod is a game mode of its own, chosen by its mod id. With id "sel" it is selected
        // for the mode "sel" but not for "vanilla", nor for "SEL", since letter case counts.
        bool custom_gamemode;
        const char* game_mode;
        bool selected;
    };
    const Case cases[] = {
        {"enabled", true, false, {korvel}, false, "vanilla", true},
        {"enabled as a dependency", false, true, {korvel}, false, "vanilla", true},
        {"disabled", false, false, {korvel}, false, "vanilla", false},
        {"for another game", true, false, {tamsk}, false, "vanilla", false},
        {"for both games", true, false, {tamsk, korvel}, false, "vanilla", true},
        {"own game mode, another chosen", true, false, {korvel}, true, "vanilla", false},
        {"own game mode, chosen", true, false, {korvel}, true, "sel", true},
        {"own game mode, chosen in other letters", true, false, {korvel}, true, "SEL", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new manager for each case, so that the id "sel" can be opened again and no enabled
        // flag carries over.
        std::unique_ptr<ModContext> fresh = make_manager();
        test_support::add_opened_mod(*fresh, {.mod_id = "sel",
                                              .game_indices = test.game_indices,
                                              .custom_gamemode = test.custom_gamemode,
                                              .minimum_recomp_version = version(9, 0, 0)});
        if (test.enabled) {
            ModContextTestAccess::enable(*fresh, "sel");
        }
        if (test.auto_enabled) {
            ModContextTestAccess::auto_enable(*fresh, "sel");
        }
        LoadRun run = load(*fresh, test.game_mode);
        if (test.selected) {
            EXPECT_EQ(run.failures, (std::vector<std::string>{"sel|2|9.0.0"}));
            // The announcement is printed before the version check, so it appears even for a mod
            // that then fails.
            EXPECT_EQ(run.printed, "Loading mod sel\n");
        } else {
            EXPECT_TRUE(run.failures.empty());
            EXPECT_EQ(run.printed, "");
        }
    }
}

TEST_F(ModLoading, AModNeedingALaterProgramVersionFailsWithTheVersionItNeeds) {
    struct Case {
        Version minimum;
        ModLoadError result;
        const char* detail;
    };
    // The program is 1.4.0; numbers compare major first, suffixes take no part.
    const Case cases[] = {
        {version(1, 4, 0), ModLoadError::Good, ""},
        {version(1, 4, 0, "-beta"), ModLoadError::Good, ""},
        {version(1, 3, 99), ModLoadError::Good, ""},
        {version(0, 99, 99), ModLoadError::Good, ""},
        {version(1, 4, 1), ModLoadError::MinimumRecompVersionNotMet, "1.4.1"},
        {version(1, 10, 0), ModLoadError::MinimumRecompVersionNotMet, "1.10.0"},
        {version(2, 0, 0, "-rc.1"), ModLoadError::MinimumRecompVersionNotMet, "2.0.0-rc.1"},
    };
    std::vector<std::string> loaded_callbacks;
    // The callback stands in for the content step of a load. Its record shows whether
    // begin_mod_load got that far or stopped at the version.
    recomp::mods::ModContentTypeId probe =
        manager->register_content_type({.file_name = "probe.bin",
                                        .runtime_toggleable = true,
                                        .on_loaded =
                                            [&](ModContext&, recomp::mods::ModHandle& mod) {
                                                loaded_callbacks.push_back(mod.manifest.mod_id);
                                            },
                                        .on_disabled = {},
                                        .on_reordered = {}});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& test = cases[i];
        // All cases share the fixture's manager, so the ids m0, m1 and so on must differ. Mods are
        // opened in case order, which makes the case number the mod's index as well.
        std::string mod_id = "m" + std::to_string(i);
        SCOPED_TRACE(recomp::version_to_string(test.minimum));
        test_support::add_opened_mod(*manager, {.mod_id = mod_id,
                                                .game_indices = {korvel},
                                                .content_types = {probe},
                                                .minimum_recomp_version = test.minimum});
        recomp::mods::ModHandle& mod = ModContextTestAccess::opened_mod(*manager, i);
        // A leftover from an earlier load. It must be gone afterwards whether the mod is accepted
        // or refused.
        mod.section_load_addresses = {0x81000000};
        loaded_callbacks.clear();
        std::string detail = "untouched";
        // Called directly, so the mods need not be enabled. The 1.10.0 case shows a comparison by
        // number: 10 is above 4, although as text "1.10" would sort before "1.4" and be accepted.
        EXPECT_EQ(manager->begin_mod_load(mod, detail), test.result);
        EXPECT_TRUE(mod.section_load_addresses.empty());
        if (test.result == ModLoadError::Good) {
            // A success must not write to the detail, so a caller should not take its content for
            // a message unless there was an error.
            EXPECT_EQ(detail, "untouched");
            EXPECT_EQ(loaded_callbacks, std::vector<std::string>{mod_id});
        } else {
            EXPECT_EQ(detail, test.detail);
            EXPECT_TRUE(loaded_callbacks.empty());
        }
    }
}

TEST_F(ModLoading, EveryModNeedingALaterProgramIsReportedAndDependenciesAreNotChecked) {
    // This mod has two faults, a later minimum version and a missing dependency. Only the version
    // is reported, because the load stops before it looks at dependencies.
    add_enabled({.mod_id = "a",
                 .game_indices = {korvel},
                 .dependencies = {{"absent", version(1, 0, 0), false}},
                 .minimum_recomp_version = version(1, 5, 0)});
    add_enabled({.mod_id = "fine", .game_indices = {korvel}, .dependencies = {{"absent", version(1, 0, 0), false}}});
    add_enabled({.mod_id = "b", .game_indices = {korvel}, .minimum_recomp_version = version(2, 0, 0, "-rc")});
    LoadRun run = load(*manager);
    // The load does not stop at the first refused mod: "b" is reported although "a" failed before
    // it. The mod "fine" is announced but has no failure, since its missing dependency was not
    // reached. The detail keeps the suffix "-rc", unlike the dependency messages.
    EXPECT_EQ(run.failures, (std::vector<std::string>{"a|2|1.5.0", "b|2|2.0.0-rc"}));
    EXPECT_EQ(run.printed, "Loading mod a\nLoading mod fine\nLoading mod b\n");
    expect_nothing_loaded(*manager);
}

TEST_F(ModLoading, OnlyTheFirstOpenedPatchModMayPatchTheCartridge) {
    add_enabled(patch_mod("P"));
    add_enabled(patch_mod("Q"));
    // Its missing dependency would give a failure with number 3. None is expected, so the
    // conflicts must end the load before the dependency step.
    add_enabled({.mod_id = "S", .game_indices = {korvel}, .dependencies = {{"absent", version(1, 0, 0), false}}});
    add_enabled(patch_mod("R"));
    // This order would put R first. P still wins because the first opened mod counts.
    ModContextTestAccess::set_order(*manager, {3, 2, 1, 0});  // the mod order plays no part
    LoadRun run = load(*manager);
    // The losing mod is named by its id, the winner by its display name. Q and R are both measured
    // against P, not against each other.
    EXPECT_EQ(run.failures, (std::vector<std::string>{"Q|6|conflicts with Display P", "R|6|conflicts with Display P"}));
    // The winner's patch must not remain either, because a conflict fails the load as a whole.
    EXPECT_EQ(current_cartridge(), original_cartridge());
    expect_nothing_loaded(*manager);
}

TEST_F(ModLoading, APatchModPatchesTheCartridgeImage) {
    add_enabled(patch_mod("P"));
    LoadRun run = load(*manager);
    EXPECT_TRUE(run.failures.empty());
    // The second line sums up what the mod contributed and comes only after the load has
    // succeeded.
    EXPECT_EQ(run.printed, "Loading mod P\n[mods] loaded P 1.0.0: cartridge patch patch.bps\n");
    EXPECT_EQ(run.code_size, 0u);
    EXPECT_EQ(current_cartridge(), cartridge_patch().target());
    EXPECT_EQ(ModContextTestAccess::loaded_game_index(*manager), korvel);
    EXPECT_EQ(ModContextTestAccess::loaded_mod_ids(*manager), std::vector<std::string>{"P"});
}

TEST_F(ModLoading, APatchThatCannotBeReadOrAppliedFailsAndLeavesTheCartridge) {
    Bytes other_image(original_cartridge());
    // One flipped bit keeps the size at 4096, so only the source checksum can tell this image from
    // the real one.
    other_image[5] ^= 1;
    Bytes damaged = cartridge_patch().finish();
    // Changes a bit in the middle of the finished patch but leaves the checksum stored at its end.
    // That checksum no longer fits, so the patch is refused before anything is applied.
    damaged[damaged.size() / 2] ^= 0x10;
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::string failure;
    };
    // The messages show which check speaks first. A patch made for 16 bytes has a different source
    // checksum too, yet the size is what gets reported. A missing patch.bps is an internal error,
    // while an empty one counts as damaged.
    const Case cases[] = {
        {"no patch.bps", {{"mod.json", "{}"}}, "P|7|Internal error"},
        {"no files at all", {}, "P|7|Internal error"},
        {"a patch of another image",
         {{"patch.bps", as_text(PatchBuilder(other_image).source_read(16).finish())}},
         "P|7|made for another image: its source checksum differs"},
        {"a patch of an image of another size",
         {{"patch.bps", as_text(PatchBuilder(Bytes(16, 0)).source_read(16).finish())}},
         "P|7|made for an image of 16 bytes; this cartridge image has " + std::to_string(original_cartridge().size())},
        {"a damaged patch",
         {{"patch.bps", as_text(damaged)}},
         "P|7|damaged or not a BPS patch: its own checksum differs"},
        {"an empty patch", {{"patch.bps", ""}}, "P|7|damaged or not a BPS patch: its own checksum differs"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<ModContext> fresh = make_manager();
        add_enabled(
            *fresh,
            {.mod_id = "P", .game_indices = {korvel}, .content_types = {rom_patch_content}, .files = test.files});
        LoadRun run = load(*fresh);
        EXPECT_EQ(run.failures, std::vector<std::string>{test.failure});
        // This also keeps the cases independent: the image is set only once for the whole test, so
        // a case that changed it would spoil the next.
        EXPECT_EQ(current_cartridge(), original_cartridge());
        expect_nothing_loaded(*fresh);
    }
}

// The cartridge image is replaced only when the whole load succeeds: a load failing after the
// patch applied leaves the original, which the same patch applies to on the next attempt.
TEST_F(ModLoading, ALoadFailingAfterThePatchLeavesTheCartridgeForTheNextAttempt) {
    OpenedMod patcher = patch_mod("P");
    patcher.dependencies = {{"helper", version(1, 0, 0), false}};
    add_enabled(patcher);
    test_support::add_opened_mod(*manager, {.mod_id = "helper", .game_indices = {korvel}});
    LoadRun failed = load(*manager);
    // The helper is opened but not enabled, which counts as missing, the same as a mod that is not
    // there at all.
    EXPECT_EQ(failed.failures, std::vector<std::string>{"P|3|helper"});
    EXPECT_EQ(current_cartridge(), original_cartridge());

    ModContextTestAccess::enable(*manager, "helper");
    LoadRun second = load(*manager);
    EXPECT_TRUE(second.failures.empty());
    // Had the failed load kept its patched image, the source checksum would no longer match and
    // this attempt would fail with number 7 instead.
    EXPECT_EQ(current_cartridge(), cartridge_patch().target());
}

TEST_F(ModLoading, RequiredDependenciesMustBeSelectedInAtLeastTheirVersion) {
    struct Case {
        const char* name;
        // Holds the mod id, the lowest version accepted and whether the dependency is optional, in
        // that order.
        Dependency dependency;
        bool dep_opened;
        bool dep_enabled;
        // Not used when dep_opened is false, so those cases leave it empty.
        Version dep_version;
        std::vector<std::string> failures;
    };
    const std::vector<std::string> none;
    // The first number that differs decides. Against a required 1.2.0, version 1.1.5 is too old
    // because 1 is below 2, and its higher patch number does not help; against 1.2.5, version
    // 1.3.0 is enough although its patch number is lower. Suffixes take no part, so 1.2.0-beta
    // satisfies 1.2.0. An optional dependency causes no failure even when it is loaded and too
    // old.
    const Case cases[] = {
        {"required, not opened", {"dep", version(1, 0, 0), false}, false, false, {}, {"user|3|dep"}},
        {"required, not enabled", {"dep", version(1, 0, 0), false}, true, false, version(1, 0, 0), {"user|3|dep"}},
        {"optional, not opened", {"dep", version(1, 0, 0), true}, false, false, {}, none},
        {"optional, too old", {"dep", version(1, 2, 0), true}, true, true, version(1, 1, 5), none},
        {"too old",
         {"dep", version(1, 2, 0), false},
         true,
         true,
         version(1, 1, 5),
         {"user|4|requires mod \"dep\" 1.2.0, got 1.1.5"}},
        {"older major",
         {"dep", version(2, 0, 0), false},
         true,
         true,
         version(1, 9, 9),
         {"user|4|requires mod \"dep\" 2.0.0, got 1.9.9"}},
        {"suffixes left out of the text",
         {"dep", version(1, 2, 0, "-rc"), false},
         true,
         true,
         version(1, 1, 5, "+build"),
         {"user|4|requires mod \"dep\" 1.2.0, got 1.1.5"}},
        {"a pre-release of the version", {"dep", version(1, 2, 0), false}, true, true, version(1, 2, 0, "-beta"), none},
        {"newer minor, lower patch", {"dep", version(1, 2, 5), false}, true, true, version(1, 3, 0), none},
        {"exactly", {"dep", version(1, 2, 0), false}, true, true, version(1, 2, 0), none},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<ModContext> fresh = make_manager();
        add_enabled(*fresh, {.mod_id = "user", .game_indices = {korvel}, .dependencies = {test.dependency}});
        if (test.dep_opened) {
            // The dependency is opened after the mod that needs it, so the cases that load also
            // prove that dependencies are checked once all the mods are in, not as each one is
            // opened.
            test_support::add_opened_mod(*fresh,
                                         {.mod_id = "dep", .version = test.dep_version, .game_indices = {korvel}});
            if (test.dep_enabled) {
                ModContextTestAccess::enable(*fresh, "dep");
            }
        }
        LoadRun run = load(*fresh);
        EXPECT_EQ(run.failures, test.failures);
        if (!test.failures.empty()) {
            expect_nothing_loaded(*fresh);
        }
    }
}

TEST_F(ModLoading, EveryModsDependenciesAreCheckedAndReportedInOrder) {
    add_enabled({.mod_id = "first",
                 .game_indices = {korvel},
                 .dependencies = {{"x", version(1, 0, 0), false}, {"y", version(1, 0, 0), false}}});
    add_enabled({.mod_id = "second", .game_indices = {korvel}, .dependencies = {{"z", version(1, 0, 0), false}}});
    LoadRun run = load(*manager);
    // Failures follow the order of the mods, and within a mod the order of its dependency list.
    // Neither a mod's first missing dependency nor the first failing mod ends the check.
    EXPECT_EQ(run.failures, (std::vector<std::string>{"first|3|x", "first|3|y", "second|3|z"}));
}

// A mod with dependencies, and each loaded mod it requires, can no longer be switched while loaded.
TEST_F(ModLoading, CheckingDependenciesPinsTheModAndWhatItRequires) {
    test_support::add_opened_mod(*manager, {.mod_id = "user",
                                            .game_indices = {korvel},
                                            .dependencies = {{"needed", version(2, 0, 0), false},
                                                             {"wished", version(1, 0, 0), true},
                                                             {"gone", version(1, 0, 0), false}}});
    test_support::add_opened_mod(*manager, {.mod_id = "needed", .version = version(1, 0, 0)});
    test_support::add_opened_mod(*manager, {.mod_id = "wished"});
    test_support::add_opened_mod(*manager, {.mod_id = "loner"});
    // Only the first three are marked as loaded, by hand, since the check is called without a
    // load. "loner" stays out, and "gone" is not even opened.
    for (std::size_t mod_index = 0; mod_index < 3; ++mod_index) {
        const std::string& mod_id = ModContextTestAccess::opened_mod(*manager, mod_index).manifest.mod_id;
        ModContextTestAccess::mark_loaded(*manager, mod_id, mod_index);
    }
    // A leftover entry. It must not appear in the result, so the check has to empty the list
    // before it adds its own failures.
    std::vector<std::pair<ModLoadError, std::string>> failures = {{ModLoadError::InvalidGame, "stale"}};
    manager->check_mod_dependencies(ModContextTestAccess::opened_mod(*manager, 0), failures);
    // "wished" is loaded and optional and gives no entry. "needed" is present but too old, which
    // is a different error from the absent "gone".
    EXPECT_EQ(failures, (std::vector<std::pair<ModLoadError, std::string>>{
                            {ModLoadError::WrongDependencyVersion, "requires mod \"needed\" 2.0.0, got 1.0.0"},
                            {ModLoadError::MissingDependency, "gone"}}));
    const bool toggleable[] = {false, false, true, true};  // user, needed (even too old), wished (optional), loner
    for (std::size_t mod_index = 0; mod_index < 4; ++mod_index) {
        EXPECT_EQ(ModContextTestAccess::opened_mod(*manager, mod_index).runtime_toggleable, toggleable[mod_index])
            << mod_index;
    }
    // The list still holds the two failures from the call above. A mod without dependencies must
    // empty it too, and stays switchable because it relies on nothing.
    manager->check_mod_dependencies(ModContextTestAccess::opened_mod(*manager, 3), failures);
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(ModContextTestAccess::opened_mod(*manager, 3).runtime_toggleable);
}

// Linking mod code is not available yet (a code mod that reaches it ends the program, see
// mod_context_test.cpp); a load that fails before the code steps never gets there.
TEST_F(ModLoading, ACodeModJoinsTheCodeListAndAnEarlierFailureStopsBeforeItsCode) {
    // Opened but not enabled, this mod takes index 0 and so makes the enabled code mod index 1. A
    // list that counted only the selected mods would show 0 instead.
    test_support::add_opened_mod(*manager,
                                 {.mod_id = "idle.code", .game_indices = {korvel}, .content_types = {code_content}});
    add_enabled({.mod_id = "code", .game_indices = {korvel}, .content_types = {code_content}});
    // The missing dependency ends the load on purpose after the mods have been sorted by content
    // but before any code is linked.
    add_enabled({.mod_id = "needy", .game_indices = {korvel}, .dependencies = {{"absent", version(1, 0, 0), false}}});
    LoadRun run = load(*manager);
    EXPECT_EQ(run.failures, std::vector<std::string>{"needy|3|absent"});
    // The list of code mods can still be read after the failed load, although the loaded mods
    // themselves have been forgotten.
    EXPECT_EQ(ModContextTestAccess::loaded_code_mods(*manager), std::vector<std::size_t>{1});
    EXPECT_EQ(run.code_size, 0u);
    expect_nothing_loaded(*manager);
}

TEST_F(ModLoading, ASuccessfulLoadWithoutReplacedFunctionsIsNotRecognisedAsLoaded) {
    add_enabled({.mod_id = "plain", .game_indices = {tamsk}});
    // Needs version 9.0.0 but belongs to the other game, so it must neither fail nor be announced
    // while "tamsk" loads.
    add_enabled({.mod_id = "elsewhere", .game_indices = {korvel}, .minimum_recomp_version = version(9, 0, 0)});
    // A leftover count. Since the loaded mod brings no events, the load must set it back to the
    // base count instead of adding to the 7.
    ModContextTestAccess::set_num_events(*manager, 7);
    LoadRun run = load(*manager, "vanilla", "tamsk");
    EXPECT_TRUE(run.failures.empty());
    EXPECT_EQ(run.printed, "Loading mod plain\n[mods] loaded plain 1.0.0: nothing to apply\n");
    EXPECT_EQ(ModContextTestAccess::loaded_game_index(*manager), tamsk);
    EXPECT_EQ(ModContextTestAccess::num_events(*manager), recomp::overlays::get_base_event_count());
    EXPECT_EQ(manager->is_dependency_met(1, "plain"), recomp::mods::DependencyStatus::NotADependency);
    EXPECT_EQ(ModContextTestAccess::loaded_mod_ids(*manager), std::vector<std::string>{"plain"});
    // No function entry was replaced, so a second call loads again.
    EXPECT_EQ(load(*manager, "vanilla", "tamsk").printed,
              "Loading mod plain\n[mods] loaded plain 1.0.0: nothing to apply\n");
}

TEST_F(ModLoading, ALoadAfterAFunctionWasReplacedSaysTheModsAreAlreadyLoaded) {
    add_enabled({.mod_id = "eager", .game_indices = {korvel}, .minimum_recomp_version = version(9, 0, 0)});
    // A replaced function is what the load takes as the sign that mods are already in place. The
    // mark is set by hand because the mods here have no code to replace one.
    ModContextTestAccess::mark_function_patched(*manager, 0x1000, "eager");
    LoadRun run = load(*manager);
    // The enabled mod could not pass its version check, so an empty list shows that the load
    // returned before it selected anything. A second load is therefore not reported as an error.
    EXPECT_TRUE(run.failures.empty());
    EXPECT_EQ(run.printed, "Mods already loaded!\n");
    // The game is still checked first.
    EXPECT_EQ(load(*manager, "vanilla", "unknown.game").failures, std::vector<std::string>{"unknown.game|1|"});
}

TEST_F(ModLoading, UnloadingForgetsTheLoadedModsAndEmptiesTheTables) {
    test_support::add_opened_mod(*manager, {.mod_id = "m"});
    // The state is put together by hand and not through a load, so that each thing unload_mods has
    // to reset starts from a value other than its empty one.
    ModContextTestAccess::mark_loaded(*manager, "m", 0);
    ModContextTestAccess::set_loaded_game(*manager, tamsk);
    ModContextTestAccess::set_num_events(*manager, 5);
    recomp::mods::resize_hook_slots(3);
    // The table size matches the event count set above, as it would after a load with mod events.
    // Both must be brought back together.
    recomp::mods::resize_event_callbacks(5);
    manager->unload_mods();
    expect_nothing_loaded(*manager);
    EXPECT_TRUE(manager->close_mods());  // nothing loaded any more
}

TEST_F(ModLoading, ContentTypesSayWhetherTheyCanChangeWhileLoaded) {
    recomp::mods::ModContentTypeId switchable = manager->register_content_type({.file_name = "textures.bin",
                                                                                .runtime_toggleable = true,
                                                                                .on_loaded = {},
                                                                                .on_disabled = {},
                                                                                .on_reordered = {}});
    // The two content types that a manager has from the start cannot change while loaded. Only a
    // registered type that asks for it with its flag can.
    EXPECT_FALSE(manager->is_content_runtime_toggleable(code_content));
    EXPECT_FALSE(manager->is_content_runtime_toggleable(rom_patch_content));
    EXPECT_TRUE(manager->is_content_runtime_toggleable(switchable));
}

}  // namespace

}  // namespace mod_loading_test
