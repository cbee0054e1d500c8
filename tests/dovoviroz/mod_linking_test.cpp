// Linking loaded code mods: imports bound to base exports, other mods and the mod itself;
// callbacks and hooks registered; game functions replaced at their native entries; the undo of
// all of it; and the end of the program when a mod calls into an optional dependency that is
// not loaded. The game is three host functions at 16-byte-aligned entries in a section table of
// the test's own, the mods are recompiled from MIPS code when they load.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "mod_context_fixture.h"
#include "patchable_game_functions.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/memory.h"
#include "recomp/mod_bridge.h"
#include "recomp/mods/function_entry_patch.h"
#include "recomp/mods/mod_events.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/overlays.h"
#include "support/console_fixture.h"
#include "support/mips_assembler.h"
#include "support/mod_code_files.h"
#include "zentrock/live_generator.h"

namespace mod_linking_test {

namespace {

using recomp::mods::CodeModLoadError;
using recomp::mods::FunctionEntryBytes;
using recomp::mods::ModContext;
using recomp::mods::ModContextTestAccess;
using recomp::mods::ModLoadFailure;
using test_support::mod_code::ModCodeBuilder;
namespace overlays = recomp::overlays;

// --- the game -------------------------------------------------------------------------------

constexpr uint32_t game_section_rom = 0x10A0;
// Console addresses. The section starts at the first of them, so the three functions lie at
// offsets 0, 0x40 and 0x80 in it.
constexpr uint32_t function_a = 0x80001000;
constexpr uint32_t function_b = 0x80001040;  // the program's own patches replace it
constexpr uint32_t function_c = 0x80001080;
constexpr uint32_t no_function = 0x80001020;  // inside the section, where no function starts

// The second field is the offset from the section's start, not an address.
overlays::FunctionTableEntry game_functions[] = {
    {patchable_game_function_a, function_a - 0x80001000, 0x10},
    {patchable_game_function_b, function_b - 0x80001000, 0x10},
    {patchable_game_function_c, function_c - 0x80001000, 0x10},
};
overlays::SectionTableEntry game_sections[] = {
    {game_section_rom, 0x80001000, 0x100, game_functions, 3, nullptr, 0, 0},
};
// Names the same host function as the game's second entry. That makes function_b one the program
// has patched, which a mod may replace only with the force flag.
overlays::FunctionTableEntry patch_functions[] = {{patchable_game_function_b, 0, 0x10}};
overlays::SectionTableEntry patch_sections[] = {{0x200000, 0x8F100000, 0x10, patch_functions, 1, nullptr, 0, 0}};

// Exported by the program: a plain export, an export that is told the calling mod's index, and
// a name that has both forms. Each leaves a value in v0 that says which one ran.
void plain_export(uint8_t*, recomp_context* ctx) {
    ctx->r2 = 0x1111;
}
void plain_export_with_index(uint8_t*, recomp_context* ctx, std::size_t) {
    // Must never be seen: where a name has both forms, an import binds to the plain one.
    ctx->r2 = 0xBAD;
}
void indexed_export(uint8_t*, recomp_context* ctx, std::size_t mod_index) {
    // The index can be read back from the result: mod 1 gets 0x2001 and mod 2 gets 0x2002.
    ctx->r2 = 0x2000 + mod_index;
}

constexpr const char* base_event = "linking.base_event";

// The fixture calls this for each test, and again for each case in the looping tests. The static's
// initializer runs once per process, so the names are registered a single time.
void register_program_exports() {
    static const bool registered = [] {
        overlays::register_base_export("linking.plain", plain_export);
        overlays::register_base_export_with_mod_index("linking.plain", plain_export_with_index);
        overlays::register_base_export_with_mod_index("linking.indexed", indexed_export);
        // The list ends with a null pointer, and it is static so that it outlives this call.
        static const char* const events[] = {base_event, nullptr};
        overlays::register_base_events(events);
        return true;
    }();
    (void)registered;
}

// --- the mods' MIPS code --------------------------------------------------------------------

using namespace test_support::mips;

constexpr uint32_t jal_relocated = jump(op_jal, 0);  // its target comes from a relocation

// v0 = a0 + addend
std::vector<uint32_t> returns_a0_plus(uint16_t addend) {
    // The addition sits in the delay slot of the jump, so it still runs before the function
    // returns.
    return {jr_ra, i_type(op_addiu, a0, v0, addend)};
}
// Stores `value` at the console word `address` (whose low half is below 0x8000).
std::vector<uint32_t> stores(uint32_t address, uint16_t value) {
    // The store is in the delay slot of the return. Its 16-bit offset is signed, hence the limit
    // on the low half: 0x80600004 splits into 0x8060 and 4, but a low half of 0x8000 would count
    // as negative and reach a word 0x10000 too low.
    return {i_type(op_lui, zero, t0, static_cast<uint16_t>(address >> 16)), i_type(op_addiu, zero, t1, value), jr_ra,
            i_type(op_sw, t0, t1, static_cast<uint16_t>(address))};
}
constexpr uint32_t callback_word = 0x80600000;  // where callbacks and hooks leave their mark

// A code mod under construction: one section, its functions one after another.
class TestMod {
public:
    // Reads code_, so code_ has to stay declared before section_: members are initialized in the
    // order of their declaration.
    TestMod() : section_(code_.add_section(0x80000000)) {}

    // Returns the function's index in the mod, which the other methods and run_mod_function take.
    // Afterwards offset_ is where the next function will begin: two instructions move it by 8.
    uint64_t function(const std::vector<uint32_t>& instructions) {
        offset_ += 4 * static_cast<uint32_t>(instructions.size());
        return code_.add_function(section_, instructions);
    }
    // A function that calls import `name` of `dependency` with its own a0 and returns its v0.
    uint64_t calling_import(const std::string& dependency, const std::string& name) {
        uint64_t import = code_.add_import(name, code_.add_dependency(dependency));
        // Added before the function itself, while offset_ is still the function's start and so the
        // place of its first instruction, the jal that needs the target. After the call to
        // function() it would point past the end.
        code_.add_import_reloc(section_, offset_, Zentrock::R_MIPS_26, static_cast<uint32_t>(import));
        // Both delay slots are empty, so a0 reaches the import unchanged and its v0 comes back
        // unchanged.
        return function({jal_relocated, nop, jr_ra, nop});
    }
    void exporting(uint64_t function_index, const std::string& name) {
        code_.add_export(function_index, name);
    }
    // Names the target by the section's ROM address and the function's console address. Neither is
    // checked here, so a test can aim at a place where no function starts.
    void replacing(uint32_t vram, uint64_t function_index, bool force = false) {
        code_.add_replacement({static_cast<uint32_t>(function_index), game_section_rom, vram, force ? 1u : 0u});
    }
    // The dependency is another mod's id, "*" for the program's own events or "." for this mod.
    // The same three forms serve calling_import.
    void calling_back(const std::string& dependency, const std::string& event, uint64_t function_index) {
        code_.add_callback(function_index, code_.add_dependency_event(code_.add_dependency(dependency), event));
    }
    void hooking(uint32_t vram, uint64_t function_index) {
        code_.add_hook({static_cast<uint32_t>(function_index), game_section_rom, vram, 0});
    }
    void declaring_event(const std::string& name) {
        code_.add_event(name);
    }

    // The strings are built from ranges, so zero bytes in the binary data are kept. The files are
    // made anew from the builder's state on each call, so add_mod has to come after the last
    // change to the mod.
    std::map<std::string, std::string> files() const {
        test_support::mod_code::ModCodeFiles files = code_.files();
        return {{"mod_syms.bin", {files.symbols.begin(), files.symbols.end()}},
                {"mod_binary.bin", {files.binary.begin(), files.binary.end()}}};
    }

private:
    // Lets the builder turn the game section's ROM address, by which replacements and hooks name
    // it, into section index 0.
    ModCodeBuilder code_{Zentrock::SectionAddressMap{{game_section_rom, 0}}};
    uint16_t section_;
    uint32_t offset_ = 0;
};

// The bytes at the native entry of each game function. Comparing them shows whether an entry was
// patched or restored without running it.
struct GameEntries {
    FunctionEntryBytes a, b, c;
    bool operator==(const GameEntries&) const = default;
};

GameEntries game_entries() {
    auto entry = [](recomp_func_t* f) {
        return recomp::mods::read_function_entry(reinterpret_cast<uintptr_t>(f));
    };
    return {entry(patchable_game_function_a), entry(patchable_game_function_b), entry(patchable_game_function_c)};
}

// The game's index in the manager: "korvel" is the first and only game SetUp registers.
constexpr std::size_t korvel = 0;

// Each test has its own manager knowing the game "korvel", the game's section table with its
// patch section, a cartridge image (so that mods may hook) and empty hook and event tables.
class ModLinking : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        register_program_exports();
        // The tables have to be registered before init_overlays, and the section is then loaded at
        // the address the function constants are based on.
        overlays::register_overlays({game_sections, 1, 1}, {nullptr, 0});
        overlays::register_patches(nullptr, 0, patch_sections, 1);
        overlays::init_overlays();
        overlays::load_overlay(0, 0x80001000);
        recomp::set_rom_contents(std::vector<uint8_t>(0x1000, 0));
        recomp::mods::clear_hook_slots();
        recomp::mods::clear_event_callbacks();
        // Taken before any mod is loaded, as the state every unload and failed load must return
        // to.
        entries_before = game_entries();
        manager = std::make_unique<ModContext>();
        manager->register_game("korvel");
    }
    void TearDown() override {
        // The manager goes first, while the tables its mods were linked into are still filled.
        manager.reset();
        recomp::mods::clear_hook_slots();
        recomp::mods::clear_event_callbacks();
        // The registered tables are this test's own arrays; later tests in the same process must
        // not find them.
        overlays::register_overlays({nullptr, 0, 0}, {nullptr, 0});
        overlays::register_patches(nullptr, 0, nullptr, 0);
    }

    // Opens the mod and enables it, and returns its index, which is the last one since mods are
    // appended. In a dependency the final flag tells whether it is optional: true lets the mod
    // load without it.
    std::size_t add_mod(const std::string& mod_id, const TestMod& code,
                        std::vector<recomp::mods::Dependency> dependencies = {}) {
        test_support::add_opened_mod(*manager, {.mod_id = mod_id,
                                                .game_indices = {korvel},
                                                .content_types = {0},
                                                .dependencies = std::move(dependencies),
                                                .files = code.files()});
        ModContextTestAccess::enable(*manager, mod_id);
        return manager->num_opened_mods() - 1;
    }
    // "mod id|detail" per failure (every linking failure is FailedToLoadCode).
    std::vector<std::string> load() {
        recomp::GameEntry game;
        game.mod_game_id = "korvel";
        uint32_t code_size = 0;
        // What loading prints is captured and thrown away; the failures come from the returned
        // list.
        testing::internal::CaptureStdout();
        // Mod code is placed from 0x81000000 on, away from the game's section and from
        // callback_word. The size it reports isn't needed here.
        std::vector<ModLoadFailure> failures = manager->load_mods(game, "", rdram, 0x81000000, code_size);
        testing::internal::GetCapturedStdout();
        std::vector<std::string> described;
        for (const ModLoadFailure& failure : failures) {
            // Checked here for each failure, so the tests compare just the mod and the detail.
            EXPECT_EQ(failure.error, recomp::mods::ModLoadError::FailedToLoadCode);
            described.push_back(failure.mod_id + "|" + failure.detail);
        }
        return described;
    }
    // Valid only between a successful load and the unload, as it needs the mod's code handle. The
    // function index is the one TestMod::function returned.
    uint64_t run_mod_function(std::size_t mod_index, uint64_t function_index, uint32_t a0 = 0) {
        recomp::mods::ModCodeHandle& code = *ModContextTestAccess::opened_mod(*manager, mod_index).code_handle;
        return call(std::get<recomp_func_t*>(code.get_function_handle(function_index)), {a0});
    }
    // Calls the host function itself, so a replacement takes effect only if the bytes at its entry
    // were patched.
    uint32_t run_game_function(recomp_func_t* function, uint32_t a0) {
        return call(function, {a0});
    }
    // Finds the function by console address, the way an indirect call would. This is a separate
    // path from the native entry, so a replacement and its undo have to reach both.
    uint32_t run_through_lookup(uint32_t address, uint32_t a0) {
        return call(overlays::get_function(address), {a0});
    }

    // What any undone load leaves: the game's entries as they were, no trampoline, no hook slot
    // and no event callback.
    void expect_nothing_linked() {
        EXPECT_TRUE(game_entries() == entries_before);
        EXPECT_EQ(ModContextTestAccess::trampoline_count(*manager), 0u);
        EXPECT_EQ(ModContextTestAccess::patched_function_count(*manager), 0u);
        EXPECT_EQ(recomp::mods::hook_slot_count(), 0u);
        EXPECT_EQ(recomp::mods::event_count(), 0u);
        // Equal bytes alone don't prove the entry can still be executed, so the function is run as
        // well.
        EXPECT_EQ(run_game_function(patchable_game_function_a, 1), test_support::result_of_a(1));
    }

    GameEntries entries_before;
    // Empty while the manager is installed as the program's mod support in the last test.
    std::unique_ptr<ModContext> manager;
};

TEST_F(ModLinking, AReplacedFunctionRunsTheModsFunctionDirectlyAndThroughTheLookupUntilTheUnload) {
    TestMod first;
    first.replacing(function_a, first.function(returns_a0_plus(0x777)));
    TestMod forced;
    // The flag is needed because function_b is in the program's patch section.
    forced.replacing(function_b, forced.function(returns_a0_plus(0x555)), true);
    add_mod("first", first);
    add_mod("forced", forced);

    ASSERT_EQ(load(), std::vector<std::string>{});
    EXPECT_EQ(run_game_function(patchable_game_function_a, 5), 5u + 0x777);
    EXPECT_EQ(run_through_lookup(function_a, 6), 6u + 0x777);
    EXPECT_EQ(run_game_function(patchable_game_function_b, 5), 5u + 0x555) << "the force flag allows it";
    // The control: a function no mod names keeps both its behaviour and its entry bytes.
    EXPECT_EQ(run_game_function(patchable_game_function_c, 5), test_support::result_of_c(5));
    EXPECT_EQ(game_entries().c, entries_before.c);
    EXPECT_EQ(ModContextTestAccess::patched_function_count(*manager), 2u);

    manager->unload_mods();
    expect_nothing_linked();
    // The lookup must also return to the game's function; restored entry bytes alone would leave
    // it pointing at the unloaded mod.
    EXPECT_EQ(run_through_lookup(function_a, 6), test_support::result_of_a(6));
    EXPECT_EQ(run_game_function(patchable_game_function_b, 5), test_support::result_of_b(5));
}

TEST_F(ModLinking, ImportsBindToPlainAndIndexedExportsTheModItselfAndOtherLoadedMods) {
    TestMod provider;
    provider.exporting(provider.function(returns_a0_plus(0x33)), "shared");
    TestMod user;
    const uint64_t calls_plain = user.calling_import("*", "linking.plain");
    const uint64_t calls_indexed = user.calling_import("*", "linking.indexed");
    const uint64_t calls_own = user.calling_import(".", "own");
    const uint64_t calls_provider = user.calling_import("provider", "shared");
    // Added after the function that calls it, so the import can only be bound by name once the
    // whole mod is known.
    user.exporting(user.function(returns_a0_plus(0x22)), "own");
    TestMod second_user;
    const uint64_t second_calls_indexed = second_user.calling_import("*", "linking.indexed");
    add_mod("provider", provider);
    // The required provider is loaded as well, so the import by its id can be bound.
    const std::size_t user_index = add_mod("user", user, {{"provider", {1, 0, 0, ""}, false}});
    const std::size_t second_index = add_mod("second", second_user);

    ASSERT_EQ(load(), std::vector<std::string>{});
    // The other form would have given 0xBAD.
    EXPECT_EQ(run_mod_function(user_index, calls_plain), 0x1111u) << "the plain export wins";
    EXPECT_EQ(run_mod_function(user_index, calls_indexed), 0x2000u + user_index);
    // The same export gives each mod its own index, 0x2001 for "user" and 0x2002 for "second", so
    // the two can't share one binding.
    EXPECT_EQ(run_mod_function(second_index, second_calls_indexed), 0x2000u + second_index);
    EXPECT_EQ(run_mod_function(user_index, calls_own, 4), 4u + 0x22);
    EXPECT_EQ(run_mod_function(user_index, calls_provider, 4), 4u + 0x33);
    // An indexed export needs the caller's index added to the call, which a trampoline does.
    // "user" and "second" import one each; "provider" imports nothing and has none.
    EXPECT_EQ(ModContextTestAccess::trampoline_count(*manager), 2u) << "one per importing mod";

    manager->unload_mods();
    expect_nothing_linked();
}

TEST_F(ModLinking, CallbacksJoinBaseEventsAndModEventsAndOnesOfAnOptionalModNotLoadedAreDropped) {
    TestMod provider;
    provider.declaring_event("first_event");
    provider.declaring_event("second_event");
    TestMod listener;
    // Each callback writes its own value to its own word, so one bound to the wrong event would
    // show.
    listener.calling_back("*", base_event, listener.function(stores(callback_word, 0x51)));
    listener.calling_back("provider", "second_event", listener.function(stores(callback_word + 4, 0x52)));
    listener.calling_back(".", "own_event", listener.function(stores(callback_word + 8, 0x53)));
    // The mod "extras" is never added. Since the dependency is optional, this callback is left out
    // and the load still succeeds.
    listener.calling_back("extras", "extras_event", listener.function(stores(callback_word + 12, 0x54)));
    listener.declaring_event("own_event");
    add_mod("provider", provider);
    add_mod("listener", listener, {{"provider", {1, 0, 0, ""}, false}, {"extras", {1, 0, 0, ""}, true}});

    ASSERT_EQ(load(), std::vector<std::string>{});
    // Asked for rather than assumed, because other parts of the test program may have registered
    // base events too.
    const std::size_t base_events = overlays::get_base_event_count();
    // Events are numbered: the base events, then the provider's two, then the listener's one.
    ASSERT_EQ(recomp::mods::event_count(), base_events + 3);
    recomp::mods::recomp_trigger_event(rdram, &ctx, static_cast<uint32_t>(*overlays::find_base_event(base_event)));
    // The provider's second event, one past its first.
    recomp::mods::recomp_trigger_event(rdram, &ctx, static_cast<uint32_t>(base_events + 1));
    recomp::mods::recomp_trigger_event(rdram, &ctx, static_cast<uint32_t>(base_events + 2));
    EXPECT_EQ(recomp::load_u32(rdram, callback_word), 0x51u);
    EXPECT_EQ(recomp::load_u32(rdram, callback_word + 4), 0x52u);
    EXPECT_EQ(recomp::load_u32(rdram, callback_word + 8), 0x53u);
    // Cleared first, so that a callback wrongly joined to the provider's first event would leave
    // 0x52 here again.
    recomp::store_u32(rdram, callback_word + 4, 0);
    recomp::mods::recomp_trigger_event(rdram, &ctx, static_cast<uint32_t>(base_events));
    EXPECT_EQ(recomp::load_u32(rdram, callback_word + 4), 0u) << "the provider's first event has no callback";

    manager->unload_mods();
    expect_nothing_linked();
}

TEST_F(ModLinking, AHookOnAReplacedFunctionJoinsItsSlot) {
    TestMod replacer;
    replacer.replacing(function_a, replacer.function(returns_a0_plus(0x777)));
    TestMod hooker;
    hooker.hooking(function_a, hooker.function(stores(callback_word, 0x61)));
    add_mod("replacer", replacer);
    add_mod("hooker", hooker);

    ASSERT_EQ(load(), std::vector<std::string>{});
    // Must hold before the next line, because run_hook ends the process on an index outside the
    // table.
    ASSERT_EQ(recomp::mods::hook_slot_count(), 1u);
    // The slot is run by hand, with no call to function_a.
    recomp::mods::run_hook(rdram, &ctx, 0);
    EXPECT_EQ(recomp::load_u32(rdram, callback_word), 0x61u);

    manager->unload_mods();
    expect_nothing_linked();
}

// Each failing load names the mod and what it could not link, and leaves nothing linked: not
// the replacements, trampolines, callbacks or hooks that other mods (or the failing mod
// itself) linked before the failure.
TEST_F(ModLinking, AFailureToLinkNamesItAndTheLoadLeavesNothingLinked) {
    // build gives the mod "broken" the one thing it can't link. A failure reads mod id, error
    // text, then the dependency and name or the section and function.
    struct Case {
        const char* name;
        std::function<void(TestMod&)> build;
        std::vector<std::string> failures;
    };
    const Case cases[] = {
        {"a base export that does not exist",
         [](TestMod& m) {
             m.calling_import("*", "linking.absent");
         },
         {"broken|Imported function not found:*:linking.absent"}},
        {"a function the mod itself does not export",
         [](TestMod& m) {
             m.calling_import(".", "absent");
         },
         {"broken|Imported function not found:.:absent"}},
        {"a function the other mod does not export",
         [](TestMod& m) {
             // "good" is loaded and exports "present", so it is the function's name that fails and
             // not the dependency.
             m.calling_import("good", "absent");
         },
         {"broken|Imported function not found:good:absent"}},
        {"an unknown base event",
         [](TestMod& m) {
             m.calling_back("*", "linking.no_event", m.function(returns_a0_plus(1)));
         },
         {"broken|Event for callback not found:*:linking.no_event"}},
        {"an event the other mod does not declare",
         [](TestMod& m) {
             // "good" declares "good_event", so the mod is found and just the event is unknown.
             m.calling_back("good", "no_event", m.function(returns_a0_plus(1)));
         },
         {"broken|Event for callback not found:good:no_event"}},
        {"an event the mod itself does not declare",
         [](TestMod& m) {
             m.calling_back(".", "no_event", m.function(returns_a0_plus(1)));
         },
         {"broken|Event for callback not found:.:no_event"}},
        {"no function where the replacement points",
         [](TestMod& m) {
             // The address lies in a loaded section, so the section is found and the function
             // isn't.
             m.replacing(no_function, m.function(returns_a0_plus(1)));
         },
         {"broken|Function to be replaced does not exist:section: 0x10a0 func: 0x80001020"}},
        {"a function the program patches, without the force flag",
         [](TestMod& m) {
             m.replacing(function_b, m.function(returns_a0_plus(1)));
         },
         {"broken|Attempted to replace a function that's been patched by the base recomp:section: 0x10a0 func: "
          "0x80001040"}},
        {"a function the other mod replaced first",
         [](TestMod& m) {
             // "good" is linked first and holds function_a already, so the failure is charged to
             // the later mod and names the earlier one.
             m.replacing(function_a, m.function(returns_a0_plus(1)));
         },
         {"broken|Conflicts with other mod:good"}},
        {"the mod's own replacement of it after a replacement that worked",
         [](TestMod& m) {
             // This one can be linked. The second fails, so the undo has to cover what the failing
             // mod itself did as well.
             m.replacing(function_c, m.function(returns_a0_plus(1)));
             m.replacing(no_function, m.function(returns_a0_plus(2)));
         },
         {"broken|Function to be replaced does not exist:section: 0x10a0 func: 0x80001020"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs these once per test, not per case. Calling them here gives each case
        // a new manager, empty tables and a fresh snapshot of the entries.
        TearDown();
        SetUp();
        // "good" links a replacement, an indexed import, a callback and a hook before "broken".
        TestMod good;
        good.replacing(function_a, good.function(returns_a0_plus(0x777)));
        good.calling_import("*", "linking.indexed");
        good.calling_back("*", base_event, good.function(stores(callback_word, 1)));
        good.hooking(function_a, good.function(stores(callback_word, 2)));
        good.declaring_event("good_event");
        good.exporting(good.function(returns_a0_plus(3)), "present");
        TestMod broken;
        c.build(broken);
        add_mod("good", good);
        // The dependency lets the cases name "good" in imports and callbacks; those that don't use
        // it are unaffected.
        add_mod("broken", broken, {{"good", {1, 0, 0, ""}, false}});

        EXPECT_EQ(load(), c.failures);
        expect_nothing_linked();
    }
}

// Linking called by itself, on mods whose code was loaded and built for it.
class ModLinkingAlone : public ModLinking {
protected:
    void SetUp() override {
        ModLinking::SetUp();
        // Mod events are numbered after the base events, so the count has to start there before a
        // mod's own events are added.
        ModContextTestAccess::set_num_events(*manager, overlays::get_base_event_count());
    }
    // Takes a mod through the steps before linking and leaves the linking to the test. The order
    // matters: the mod is marked as loaded, its code is read, the hook and event tables are
    // prepared, and then the code is built.
    std::size_t built_mod(const std::string& mod_id, const TestMod& code,
                          std::vector<recomp::mods::Dependency> dependencies = {}) {
        const std::size_t mod_index = add_mod(mod_id, code, std::move(dependencies));
        // Linking looks dependencies up by id among the loaded mods, so without this another mod
        // couldn't be named in a conflict or an import.
        ModContextTestAccess::mark_loaded(*manager, mod_id, mod_index);
        uint32_t used = 0;
        // Each mod gets 0x10000 bytes of its own: mod 0 starts at 0x81000000 and mod 1 at
        // 0x81010000.
        EXPECT_EQ(
            ModContextTestAccess::load_mod_code(*manager, rdram, overlays::get_section_address_map(), mod_index,
                                                0x81000000 + 0x10000 * static_cast<uint32_t>(mod_index), true, used),
            CodeModLoadError::Good);
        // Run again for each mod built, so the tables also cover the hooks and events of the
        // newest one.
        ModContextTestAccess::prepare_hook_and_event_tables(*manager);
        std::string detail;
        EXPECT_EQ(ModContextTestAccess::load_mod_callbacks_and_code(*manager, mod_index, 0, detail),
                  CodeModLoadError::Good);
        return mod_index;
    }
    // Binds one mod's imports, callbacks, hooks and replacements. Unlike load(), it undoes nothing
    // on failure; what was linked stays until unload_mods. On failure, detail tells what couldn't
    // be linked.
    CodeModLoadError link(std::size_t mod_index, std::string& detail) {
        return ModContextTestAccess::resolve_mod_code(*manager, mod_index, overlays::build_section_lookup(), detail);
    }
};

TEST_F(ModLinkingAlone, ASecondReplacementOfAFunctionConflictsAndTheFirstStaysUntilTheUnload) {
    TestMod first;
    first.replacing(function_a, first.function(returns_a0_plus(0x777)));
    TestMod second;
    // Both aim at function_a without the force flag; the order of linking decides which one holds
    // it.
    second.replacing(function_a, second.function(returns_a0_plus(0x666)));
    const std::size_t first_index = built_mod("first", first);
    const std::size_t second_index = built_mod("second", second);

    std::string detail;
    ASSERT_EQ(link(first_index, detail), CodeModLoadError::Good);
    EXPECT_EQ(detail, "");
    EXPECT_EQ(link(second_index, detail), CodeModLoadError::ModConflict);
    // The detail is the id of the mod that holds the function, not of the one that failed.
    EXPECT_EQ(detail, "first");
    // The failed attempt must leave the first replacement in place on both paths.
    EXPECT_EQ(run_game_function(patchable_game_function_a, 5), 5u + 0x777);
    EXPECT_EQ(run_through_lookup(function_a, 5), 5u + 0x777);

    manager->unload_mods();
    expect_nothing_linked();
}

TEST_F(ModLinkingAlone, DependenciesThatAreNeitherLoadedNorAllowedAndHooksWithoutASlotAreInternalErrors) {
    struct Case {
        const char* name;
        std::function<void(TestMod&)> build;
        std::vector<recomp::mods::Dependency> dependencies;
        // Runs after both mods are built and before either is linked. It breaks the state in ways
        // a test can't reach through the mod's files alone; null means no change.
        std::function<void(ModContext&, std::size_t)> before_linking;
        std::string detail;
    };
    const Case cases[] = {
        {"a callback on a required mod that is not loaded",
         [](TestMod& m) {
             // "needed" is never added. Because the dependency isn't optional, the callback can't
             // just be dropped as it is for an optional mod.
             m.calling_back("needed", "ready", m.function(returns_a0_plus(1)));
         },
         {{"needed", {1, 0, 0, ""}, false}},
         nullptr,
         "Failed to find callback dependency while loading code: needed"},
        {"an import from a mod the manifest no longer names",
         [](TestMod& m) {
             m.calling_import("gone", "draw");
         },
         {{"gone", {1, 0, 0, ""}, true}},
         [](ModContext& manager, std::size_t mod_index) {
             // While the manifest lists "gone" as optional, the import would be accepted and fail
             // only when called. With the list emptied, nothing says that the mod may be absent.
             ModContextTestAccess::opened_mod(manager, mod_index).manifest.dependencies_by_id.clear();
         },
         "Failed to find import dependency while loading code: gone"},
        {"a callback on a mod the manifest no longer names",
         [](TestMod& m) {
             m.calling_back("gone", "ready", m.function(returns_a0_plus(1)));
         },
         {{"gone", {1, 0, 0, ""}, true}},
         [](ModContext& manager, std::size_t mod_index) {
             // The same removal for a callback, which would otherwise be dropped silently.
             ModContextTestAccess::opened_mod(manager, mod_index).manifest.dependencies_by_id.clear();
         },
         "Failed to find callback dependency while loading code: gone"},
        {"a hook whose slot is gone",
         [](TestMod& m) {
             m.hooking(function_c, m.function(returns_a0_plus(1)));
         },
         {},
         [](ModContext& manager, std::size_t) {
             // The slot was assigned while the mod was being built; forgetting it leaves the hook
             // with nowhere to go.
             ModContextTestAccess::forget_hook_slots(manager);
         },
         "Failed to register hook"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Linked first, so that the failure has something to leave behind.
        TestMod linked;
        linked.replacing(function_a, linked.function(returns_a0_plus(0x777)));
        linked.calling_import("*", "linking.indexed");
        linked.calling_back("*", base_event, linked.function(stores(callback_word, 1)));
        TestMod failing;
        // Uses function_c because "linked" holds function_a, and a second claim on that would give
        // ModConflict instead of InternalError.
        failing.replacing(function_c, failing.function(returns_a0_plus(0x444)));
        c.build(failing);
        const std::size_t linked_index = built_mod("linked", linked);
        const std::size_t failing_index = built_mod("failing", failing, c.dependencies);
        // The cleared function object of the first case tests false, so nothing is called.
        if (c.before_linking) {
            c.before_linking(*manager, failing_index);
        }
        std::string detail;
        ASSERT_EQ(link(linked_index, detail), CodeModLoadError::Good);
        EXPECT_EQ(link(failing_index, detail), CodeModLoadError::InternalError);
        EXPECT_EQ(detail, c.detail);

        // Has to undo both mods, including whatever the failing one had linked before its error.
        manager->unload_mods();
        expect_nothing_linked();
    }
}

TEST_F(ModLinkingAlone, AModsExportsAreItsOwnFunctionsThenItsNativeFunctions) {
    TestMod code;
    code.exporting(code.function(returns_a0_plus(0x10)), "both");
    code.exporting(code.function(returns_a0_plus(0x20)), "own");
    const std::size_t mod_index = built_mod("exporter", code);
    recomp::mods::ModHandle& mod = ModContextTestAccess::opened_mod(*manager, mod_index);
    // "both" now names a function in the mod's code and a native one. The code's function, index
    // 0, must win.
    mod.native_exports["both"] = patchable_game_function_c;
    mod.native_exports["native"] = patchable_game_function_b;

    struct Case {
        const char* name;
        bool found;
        recomp_func_t* function;
    };
    const Case cases[] = {
        {"both", true, std::get<recomp_func_t*>(mod.code_handle->get_function_handle(0))},
        {"own", true, std::get<recomp_func_t*>(mod.code_handle->get_function_handle(1))},
        {"native", true, patchable_game_function_b},
        {"absent", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a null pointer, so for "absent" the last check shows that a failed search
        // leaves it as it was.
        recomp::mods::ModFunctionRef function{static_cast<recomp_func_t*>(nullptr)};
        EXPECT_EQ(mod.get_export_function(c.name, function), c.found);
        EXPECT_EQ(std::get<recomp_func_t*>(function), c.function);
    }
}

// A mod calling a function of an optional dependency that is not loaded ends the program,
// naming the mod, the function and the dependency.
TEST_F(ModLinking, CallingAnImportOfAnOptionalModThatIsNotLoadedEndsTheProgram) {
    // This style starts the test program afresh for the child, which runs this test from its
    // beginning up to the call. Everything before EXPECT_EXIT therefore happens in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The mod's index (1) and the import's (2) differ, so that the message shows each is read
    // from its own half of the trampoline's value.
    TestMod other;
    other.function(returns_a0_plus(1));
    TestMod demo;
    demo.calling_import("*", "linking.plain");
    demo.calling_import("*", "linking.indexed");
    // The third import after two that can be bound, which gives it index 2.
    const uint64_t calls_missing = demo.calling_import("extras", "draw");
    add_mod("other", other);
    const std::size_t mod_index = add_mod("demo", demo, {{"extras", {1, 0, 0, ""}, true}});
    // Differs from the id "demo", so the message shows that the display name is used.
    ModContextTestAccess::opened_mod(*manager, mod_index).manifest.display_name = "Demo";
    // The missing optional mod is no failure at load; the import is bound to something that ends
    // the program when it is called.
    ASSERT_EQ(load(), std::vector<std::string>{});

    recomp::mods::ModCodeHandle& code = *ModContextTestAccess::opened_mod(*manager, mod_index).code_handle;
    // Fetched while `manager` still owns the mods. The pointer stays good after the move below,
    // since only the ownership changes hands.
    recomp_func_t* calling = std::get<recomp_func_t*>(code.get_function_handle(calls_missing));
    // The message needs the mod's names, so the manager is installed as the program's mod support,
    // and the one before it is kept to be put back.
    std::unique_ptr<recomp::mods::ModSupport> previous = recomp::install_mod_support(std::move(manager));
    // The call happens in the child alone, so the parent goes on to the line that restores the mod
    // support, even if this check fails.
    EXPECT_EXIT(call(calling), testing::ExitedWithCode(1),
                "Fatal error in mod \"Demo\": Called function \"draw\" in unmet optional dependency \"extras\"\\.\n"
                "(.|\n)*Exiting with exit status '1'\\. Function unmet_dependency_handler, at file "
                "[^\n]*dovoviroz/src/mods/");
    // Puts the previous mod support back and takes the manager out again, so that TearDown
    // destroys it as in the other tests. The cast holds because the object coming back is the
    // ModContext installed above.
    manager.reset(static_cast<ModContext*>(recomp::install_mod_support(std::move(previous)).release()));
}

}  // namespace

}  // namespace mod_linking_test
