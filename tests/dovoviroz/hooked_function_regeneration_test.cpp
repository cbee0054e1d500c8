// Hooked game functions recompiled with their hook calls: which functions a list of hooks
// collects (once each, with their share of their section's relocations), the recompiler context
// built from them, the code that runs the hook slots, the native entries redirected into it and
// put back before that code is freed, and the failures of hooks that cannot be served.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "mod_context_fixture.h"
#include "recomp/mods/function_entry_patch.h"
#include "recomp/mods/hooked_function_regeneration.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/overlays.h"
#include "support/console_fixture.h"
#include "support/hookable_game_code.h"
#include "support/mips_assembler.h"
#include "zentrock/context.h"

namespace hooked_function_regeneration_test {

namespace {

using namespace recomp::mods;
using namespace recomp::overlays;
namespace hookable = test_support::hookable;
namespace mips = test_support::mips;

// What the hook callbacks saw, in call order: a0 at the entry, v0 at the return.
struct HookCall {
    // Either "entry" or "return", so that one list shows the order of both kinds of callback.
    std::string place;
    uint64_t value;
    bool operator==(const HookCall&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const HookCall& call) {
        // Sets the stream back to decimal, or numbers printed later in the same failure message
        // would come out in hexadecimal.
        return out << call.place << " 0x" << std::hex << call.value << std::dec;
    }
};

// The callbacks are plain function pointers and cannot carry a reference to the fixture, so they
// record into this process-wide list. It outlives a single test, which is why SetUp empties it.
std::vector<HookCall>& hook_calls() {
    static std::vector<HookCall> calls;
    return calls;
}

void entry_callback(uint8_t*, recomp_context* ctx) {
    hook_calls().push_back({"entry", ctx->r4});
}
void return_callback(uint8_t*, recomp_context* ctx) {
    hook_calls().push_back({"return", ctx->r2});
}

// Slots 0 and 2 run the entry callback, slots 1 and 3 the return callback.
constexpr std::size_t entry_slot = 0;
constexpr std::size_t return_slot = 1;
constexpr std::size_t second_entry_slot = 2;
// SetUp gives each of these slots a callback, and a hook's slot index must stay below this number.
constexpr std::size_t slot_count = 4;

// Stands at add_offset's address in the function table when a test puts it there.
void add_offset_stand_in(uint8_t*, recomp_context* ctx) {
    // A value the game's add_offset would not give for the small arguments used here. call_add
    // turns it into 0x7020, which tells a call that went through the function table from one bound
    // to the original.
    ctx->r2 = 0x7000;
}

// A patch section whose one function (at 0x80801010, 8 bytes) the program puts in place of the
// game's add_offset (the same host function in both tables). Its MIPS code in the patch data adds
// 0x180, not 0x100: code recompiled from the patch data tells itself from the game's.
constexpr uint32_t patch_ram = 0x80801000;
// Not zero, so that taking the section's start for the function's address, or leaving the offset
// out of a lookup in the patch data, gives a wrong result.
constexpr uint32_t patch_function_offset = 0x10;
constexpr uint32_t patch_function = patch_ram + patch_function_offset;

std::vector<uint8_t> patch_data_bytes() {
    std::vector<uint8_t> bytes(0x20, 0);
    // The add stands after the jump because it sits in the delay slot: MIPS still runs it before
    // control reaches the caller, so the function returns a0 + 0x180 in v0.
    const std::array<uint32_t, 2> words = {mips::jr_ra, mips::i_type(mips::op_addiu, mips::a0, mips::v0, 0x180)};
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            // Stores each word with its most significant byte first, the console's byte order: the
            // shift is 24 for the first byte and 0 for the last.
            bytes[patch_function_offset + 4 * i + b] = static_cast<uint8_t>(words[i] >> (24 - 8 * b));
        }
    }
    return bytes;
}

// Keeps a patch section registered for as long as the object lives. The section entry points into
// the object's own funcs array, so copying is deleted, and the destructor takes the registration
// back before the arrays go.
struct PatchSection {
    std::array<FunctionTableEntry, 1> funcs;
    std::array<SectionTableEntry, 1> sections;

    // `size`: the patch function's listed size; `data_size`: the patch data's length.
    PatchSection(uint32_t size, std::size_t data_size) {
        // Using the same host function as the game's add_offset is what links the two: a hook on
        // the game's address can then be traced to this patch function.
        funcs = {{{hookable::native_function(hookable::add_offset), patch_function_offset, size}}};
        sections = {{{0, patch_ram, 0x20, funcs.data(), funcs.size(), nullptr, 0, 0}}};
        std::vector<uint8_t> data = patch_data_bytes();
        // With 0x20 the data stays whole. With 0x14 it ends in the middle of the function, after
        // the jump at 0x10 and before the add at 0x14.
        data.resize(data_size);
        register_patches(data.data(), data.size(), sections.data(), sections.size());
        // The overlay tables are set up and the game's sections loaded again, as in SetUp, so that
        // lookups take the newly registered patch section into account.
        init_overlays();
        load_overlays(0x1000, 0x80000400, 0x100000);
    }
    PatchSection(const PatchSection&) = delete;
    PatchSection& operator=(const PatchSection&) = delete;
    ~PatchSection() {
        register_patches(nullptr, 0, nullptr, 0);
    }
};

// The third field is at_return: false runs the slot when the function is entered, true when it
// returns. The section is named by its cartridge address and the function by its console address.
HookedBaseFunction entry_hook(uint32_t section_rom, uint32_t vram, std::size_t slot = entry_slot) {
    return {section_rom, vram, false, slot};
}
HookedBaseFunction return_hook(uint32_t section_rom, uint32_t vram, std::size_t slot = return_slot) {
    return {section_rom, vram, true, slot};
}

// The host address whose first bytes a redirection overwrites. Tests read those bytes before and
// after to see whether a jump is in place.
uintptr_t entry_of(uint32_t vram) {
    return reinterpret_cast<uintptr_t>(hookable::native_function(vram));
}

// Gives each test two sections of game code, in the function tables as host functions and in image
// as MIPS words. Regeneration reads the image and then redirects the host functions, so both forms
// have to describe the same functions.
class HookedGameFunctions : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        hookable::register_hookable_sections();
        // Drops any patch section an earlier test left registered; otherwise a hook on add_offset
        // could be sent to the patch data instead of the game's code.
        register_patches(nullptr, 0, nullptr, 0);
        init_overlays();
        load_overlays(0x1000, 0x80000400, 0x100000);
        hookable::write_hookable_code(image);
        // The slots must exist before callbacks are added to them by index.
        resize_hook_slots(slot_count);
        add_hook_callback(entry_slot, 0, entry_callback);
        add_hook_callback(return_slot, 0, return_callback);
        add_hook_callback(second_entry_slot, 0, entry_callback);
        add_hook_callback(3, 0, return_callback);
        hook_calls().clear();
    }

    // The runtime's tables are process-wide: later tests of the binary must not reach these.
    void TearDown() override {
        // The manager is a member and is destroyed after this, so redirected entries may still
        // lead to regenerated code here. Its slots are empty from now on, and no hooked function
        // may be called in between. init_overlays comes last so that the tables are rebuilt
        // without the sections just taken out.
        clear_hook_slots();
        hookable::unregister_hookable_sections();
        init_overlays();
    }

    // Reads the fixture's image at the time of the call, so a test can shorten it first to make
    // code unavailable.
    std::vector<ModLoadFailure> regenerate(const std::vector<HookedBaseFunction>& hooked) {
        return ModContextTestAccess::regenerate_hooked_functions(manager, hooked, image);
    }

    // Calls the host function by its own address and so runs into whatever its first bytes now
    // hold, including a jump to regenerated code. The argument goes in a0 (r4) and the result
    // comes back in v0 (r2).
    uint64_t call_native(uint32_t vram, uint64_t a0) {
        ctx.r4 = a0;
        hookable::native_function(vram)(rdram, &ctx);
        return ctx.r2;
    }

    // Goes by console address through the function table, the way recompiled code reaches a
    // function it looks up. Results must agree with call_native whichever way a function is
    // reached.
    uint64_t call_through_lookup(uint32_t vram, uint64_t a0) {
        ctx.r4 = a0;
        get_function(vram)(rdram, &ctx);
        return ctx.r2;
    }

    // Indexed by cartridge offset, so the code of a section with cartridge address 0x1040 begins
    // at byte 0x1040. 0x2000 bytes cover the hooked sections.
    std::vector<uint8_t> image = std::vector<uint8_t>(0x2000, 0);
    ModContext manager;
};

// --- collection --------------------------------------------------------------------------------

TEST_F(HookedGameFunctions, EntryAndReturnHooksOfOneFunctionCollectItOnceWithBothSlots) {
    HookedFunctionCollection collection;
    // Three hooks on two functions: the first two share call_add and must become one function with
    // two slots, and the third opens a second section.
    const std::vector<HookedBaseFunction> hooked = {entry_hook(hookable::calls_rom, hookable::call_add),
                                                    return_hook(hookable::calls_rom, hookable::call_add),
                                                    entry_hook(hookable::relocated_rom, hookable::first_address, 2)};
    EXPECT_TRUE(
        collect_hooked_base_functions(hooked, get_section_address_map(), build_section_lookup(), collection).empty());

    ASSERT_EQ(collection.sections.size(), 2u);
    const RegeneratedSection& calls = collection.sections[0];
    EXPECT_EQ(
        std::tie(calls.rom_address, calls.ram_address, calls.runtime_index, calls.first_function, calls.first_reloc,
                 calls.relocatable),
        std::make_tuple(hookable::calls_rom, hookable::calls_ram, uint16_t{0}, std::size_t{0}, std::size_t{0}, false));
    // first_function is 1 because call_add takes index 0. first_reloc is still 0 because the
    // section before it contributed no relocations.
    const RegeneratedSection& relocated = collection.sections[1];
    EXPECT_EQ(std::tie(relocated.rom_address, relocated.ram_address, relocated.runtime_index, relocated.first_function,
                       relocated.first_reloc, relocated.relocatable),
              std::make_tuple(hookable::relocated_rom, hookable::relocated_ram, uint16_t{1}, std::size_t{1},
                              std::size_t{0}, true));
    ASSERT_EQ(collection.functions.size(), 2u);
    EXPECT_EQ(collection.functions[0].offset, 0x10u);
    EXPECT_EQ(collection.functions[0].size, 0x20u);
    EXPECT_EQ(collection.functions[1].offset, 0x00u);
    EXPECT_EQ(collection.functions[1].size, hookable::relocated_function_size);
    // Runs parallel to collection.functions: the host function at index i is the one to redirect
    // to the code generated for function i.
    EXPECT_EQ(collection.redirected_functions,
              (std::vector<recomp_func_t*>{hookable::native_function(hookable::call_add),
                                           hookable::native_function(hookable::first_address)}));
    // The key is the position in collection.functions, not an address. Function 0 has a slot in
    // both maps, while function 1 is hooked at its entry only.
    EXPECT_EQ(collection.entry_hooks, (HookSlotsByFunctionIndex{{0, entry_slot}, {1, 2}}));
    EXPECT_EQ(collection.return_hooks, (HookSlotsByFunctionIndex{{0, return_slot}}));
    EXPECT_TRUE(collection.patched_hooks.empty());
}

// The relocated section lists relocations at 0x00/0x04 (first), 0x10 (gap), 0x20/0x24 (second),
// 0x30 (gap) and 0x40/0x44 (third).
TEST_F(HookedGameFunctions, EachCollectedFunctionTakesExactlyTheRelocationsInsideItsByteRange) {
    struct Case {
        std::vector<uint32_t> hooked;
        std::vector<uint32_t> reloc_offsets;
    };
    // Hooking the first and third function must pass over 0x10, 0x20, 0x24 and 0x30. The entry at
    // 0x10 lies just past the first function, so the end of a range is exclusive. Cases that start
    // at a later function check that earlier relocations are skipped, not assigned to it.
    const std::vector<Case> cases = {
        {{hookable::first_address, hookable::third_address}, {0x00, 0x04, 0x40, 0x44}},
        {{hookable::second_address}, {0x20, 0x24}},
        {{hookable::third_address}, {0x40, 0x44}},
        {{hookable::first_address, hookable::second_address, hookable::third_address},
         {0x00, 0x04, 0x20, 0x24, 0x40, 0x44}},
    };
    for (const Case& c : cases) {
        std::vector<HookedBaseFunction> hooked;
        for (uint32_t vram : c.hooked) {
            hooked.push_back(entry_hook(hookable::relocated_rom, vram));
        }
        HookedFunctionCollection collection;
        ASSERT_TRUE(collect_hooked_base_functions(hooked, get_section_address_map(), build_section_lookup(), collection)
                        .empty());
        std::vector<uint32_t> offsets;
        for (const RegeneratedReloc& reloc : collection.relocs) {
            offsets.push_back(reloc.offset);
            EXPECT_EQ(reloc.target_section, hookable::relocated_index);
        }
        EXPECT_EQ(offsets, c.reloc_offsets) << "first hooked 0x" << std::hex << c.hooked.front();
    }
}

TEST_F(HookedGameFunctions, AHookedFunctionThePatchCodeStandsInForIsCollectedAsAPatchedHook) {
    PatchSection patch(8, 0x20);
    HookedFunctionCollection collection;
    // The hook names the game's section and address and knows nothing of the patch. It is matched
    // through the host function that both tables share.
    const HookedBaseFunction hooked = return_hook(hookable::calls_rom, hookable::add_offset);
    ASSERT_TRUE(
        collect_hooked_base_functions({hooked}, get_section_address_map(), build_section_lookup(), collection).empty());
    // The game pass must not get this function as well, or code from the cartridge would compete
    // with code from the patch data for the same host entry.
    EXPECT_TRUE(collection.functions.empty());
    EXPECT_TRUE(collection.return_hooks.empty());
    ASSERT_EQ(collection.patched_hooks.size(), 1u);
    EXPECT_EQ(collection.patched_hooks[0].patch_section, 0u);
    EXPECT_EQ(collection.patched_hooks[0].patch_function, 0u);
    EXPECT_EQ(collection.patched_hooks[0].hook.slot_index, return_slot);
    EXPECT_TRUE(collection.patched_hooks[0].hook.at_return);
}

// --- the recompiler context --------------------------------------------------------------------

TEST_F(HookedGameFunctions, TheContextNamesEachSectionAndFunctionByPositionAndMakesEveryRelocationAReference) {
    HookedFunctionCollection collection;
    // Filled in by hand, so that the context is tested apart from the collection step. Each
    // section's share runs from its first index to the next section's: functions 0 and 1 are split
    // between the two, while the relocation range of the first section (0 to 0) is empty and the
    // second takes both.
    collection.sections = {{hookable::calls_rom, hookable::calls_ram, 0, 0, 0, false},
                           {hookable::relocated_rom, hookable::relocated_ram, 1, 1, 0, true}};
    collection.functions = {{0x10, 0x20}, {0x40, 0x10}};
    collection.relocs = {{0x40, 1, 0xA0, Zentrock::R_MIPS_HI16}, {0x44, Zentrock::SECTION_EVENT, 3, 6}};
    const Zentrock::Context context = build_regenerated_context(collection, image);

    EXPECT_EQ(context.rom_bytes, image);
    EXPECT_TRUE(context.treat_ref_sections_relocatable);
    EXPECT_TRUE(context.always_lookup_calls);
    ASSERT_EQ(context.sections.size(), 2u);
    EXPECT_EQ(context.sections[0].name, "patch_section_0");
    EXPECT_EQ(context.sections[1].name, "patch_section_1");
    EXPECT_EQ(context.sections[1].rom_offset, hookable::relocated_rom);
    EXPECT_EQ(context.sections[1].vram, hookable::relocated_ram);
    EXPECT_EQ(context.sections[1].size, 0u);
    EXPECT_FALSE(context.sections[0].relocatable);
    EXPECT_TRUE(context.sections[1].relocatable);
    EXPECT_TRUE(context.sections[0].relocs.empty());
    ASSERT_EQ(context.sections[1].relocs.size(), 2u);
    const Zentrock::Reloc& hi = context.sections[1].relocs[0];
    // The offset 0x40 becomes an address by adding the section's console address. An ordinary
    // section needs no symbol, so symbol_index stays 0 and the target is the section with offset
    // 0xA0.
    EXPECT_EQ(std::tie(hi.vram, hi.target_section_offset, hi.symbol_index, hi.target_section, hi.type, hi.is_reference),
              std::make_tuple(hookable::relocated_ram + 0x40, 0xA0u, 0u, uint16_t{1}, Zentrock::R_MIPS_HI16, true));
    const Zentrock::Reloc& event = context.sections[1].relocs[1];
    EXPECT_EQ(event.symbol_index, 3u);  // an event's symbol is its target offset
    EXPECT_TRUE(event.is_reference);

    ASSERT_EQ(context.functions.size(), 2u);
    const Zentrock::Function& call_add = context.functions[0];
    EXPECT_EQ(call_add.name, "patch_function_0");
    EXPECT_EQ(call_add.vram, hookable::call_add);
    EXPECT_EQ(call_add.rom_offset, hookable::calls_rom + 0x10);
    EXPECT_EQ(call_add.section_index, 0u);
    // 0x20 bytes of code make eight instruction words of four bytes.
    ASSERT_EQ(call_add.words.size(), 8u);
    // As stored: the cartridge's big-endian bytes read as a host word.
    EXPECT_EQ(__builtin_bswap32(call_add.words[0]), mips::i_type(mips::op_addiu, mips::sp, mips::sp, 0xFFE8));
    EXPECT_EQ(context.functions[1].name, "patch_function_1");
    EXPECT_EQ(context.functions[1].section_index, 1u);
    // The address is the section's start plus 0x40, and the value is the position in
    // context.functions, which again matches the order of the collection.
    EXPECT_EQ(context.function_indices_by_vram.at(hookable::third_address), std::vector<uint64_t>{1});
    EXPECT_EQ(context.functions_of_section, (std::vector<std::vector<uint64_t>>{{0}, {1}}));
}

// --- running the regenerated code --------------------------------------------------------------

TEST_F(HookedGameFunctions, AFunctionHookedAtEntryAndReturnRunsBothSlotsOnEveryPathAndCallsThroughTheLookup) {
    const uintptr_t entry = entry_of(hookable::call_add);
    // Saved before regenerating, since the first bytes of the host function are what the
    // redirection changes.
    const FunctionEntryBytes original = read_function_entry(entry);
    ASSERT_TRUE(regenerate({entry_hook(hookable::calls_rom, hookable::call_add),
                            return_hook(hookable::calls_rom, hookable::call_add)})
                    .empty());
    EXPECT_NE(read_function_entry(entry), original);
    // The pair says whether code is kept from the game pass and from the patch pass. No hooked
    // function is replaced by a patch here, so the second is false.
    EXPECT_EQ(ModContextTestAccess::regenerated_code(manager), std::make_pair(true, false));

    const uint64_t result = hookable::call_add_result(hookable::add_offset_result(5));
    // Both ways in are tried, first through the table and then by host address. Each must run the
    // entry slot with the argument and the return slot with the final result, once per call.
    EXPECT_EQ(call_through_lookup(hookable::call_add, 5), result);
    EXPECT_EQ(hook_calls(), (std::vector<HookCall>{{"entry", 5}, {"return", result}}));
    hook_calls().clear();
    EXPECT_EQ(call_native(hookable::call_add, 5), result);
    EXPECT_EQ(hook_calls(), (std::vector<HookCall>{{"entry", 5}, {"return", result}}));

    // Its call of add_offset reaches whatever the function table holds at that address now.
    hook_calls().clear();
    // Changed after the code was generated. The 0x7020 below shows that the call's target is
    // looked up when the call runs and is not fixed when the code is built.
    register_function_address(hookable::add_offset, add_offset_stand_in);
    EXPECT_EQ(call_native(hookable::call_add, 5), 0x7020u);
    EXPECT_EQ(hook_calls(), (std::vector<HookCall>{{"entry", 5}, {"return", 0x7020}}));
}

TEST_F(HookedGameFunctions, RegeneratedRelocationsReadWhereTheRuntimeLoadedTheSection) {
    ASSERT_TRUE(regenerate({entry_hook(hookable::relocated_rom, hookable::first_address),
                            entry_hook(hookable::relocated_rom, hookable::third_address)})
                    .empty());
    // The function returns an address built from its relocations: the section's load address plus
    // 0x80. The added upper half is the sign extension of a console address in a 64-bit register.
    EXPECT_EQ(call_native(hookable::first_address, 1), hookable::relocated_ram + 0x80 + 0xFFFFFFFF00000000u);
    EXPECT_EQ(call_native(hookable::third_address, 2), hookable::relocated_ram + 0xA0 + 0xFFFFFFFF00000000u);
    EXPECT_EQ(hook_calls(), (std::vector<HookCall>{{"entry", 1}, {"entry", 2}}));

    // Moves the section without regenerating anything. The same code must now give 0x80002000 +
    // 0x80, so it reads the section's address at run time instead of holding a constant.
    load_overlay(hookable::relocated_index, 0x80002000);
    EXPECT_EQ(call_native(hookable::first_address, 3), 0xFFFFFFFF80002080u);
}

TEST_F(HookedGameFunctions, AHookedFunctionThePatchCodeStandsInForIsRecompiledFromThePatchData) {
    PatchSection patch(8, 0x20);
    const uintptr_t entry = entry_of(hookable::add_offset);
    const FunctionEntryBytes original = read_function_entry(entry);
    ASSERT_TRUE(regenerate({entry_hook(hookable::calls_rom, hookable::add_offset)}).empty());
    // The only hooked function has its code in the patch data, so the game pass leaves nothing
    // behind.
    EXPECT_EQ(ModContextTestAccess::regenerated_code(manager), std::make_pair(false, true));
    EXPECT_NE(read_function_entry(entry), original);  // the jump is at the patch function's entry
    // 4 becomes 0x184. The game's own code would have given 0x104, so the result shows which MIPS
    // words were recompiled.
    EXPECT_EQ(call_through_lookup(patch_function, 4), 4u + 0x180);
    EXPECT_EQ(hook_calls(), (std::vector<HookCall>{{"entry", 4}}));
}

TEST_F(HookedGameFunctions, EachPassBuildsCodeOnlyForWhatItsOwnFunctionsAreHookedIn) {
    PatchSection patch(8, 0x20);
    struct Case {
        std::vector<HookedBaseFunction> hooked;
        std::pair<bool, bool> code;  // game pass, patch pass
    };
    // call_add alone needs the game pass, add_offset alone the patch pass, and the two together
    // both. The patch section stays registered throughout, so its presence by itself must not
    // cause patch code to be built.
    const std::vector<Case> cases = {
        {{entry_hook(hookable::calls_rom, hookable::call_add)}, {true, false}},
        {{entry_hook(hookable::calls_rom, hookable::add_offset)}, {false, true}},
        {{entry_hook(hookable::calls_rom, hookable::add_offset), return_hook(hookable::calls_rom, hookable::call_add)},
         {true, true}},
    };
    for (const Case& c : cases) {
        // A new manager for each case: its end at the close of the loop body puts the entries
        // back, so the next case starts with untouched functions.
        ModContext fresh;
        ASSERT_TRUE(ModContextTestAccess::regenerate_hooked_functions(fresh, c.hooked, image).empty());
        EXPECT_EQ(ModContextTestAccess::regenerated_code(fresh), c.code) << c.hooked.size() << " hooks";
    }
}

// --- entries put back --------------------------------------------------------------------------

TEST_F(HookedGameFunctions, EntriesGoBackBeforeTheirCodeIsFreedWhenReplacedUnloadedOrWhenTheManagerEnds) {
    const uintptr_t entry = entry_of(hookable::call_add);
    const FunctionEntryBytes original = read_function_entry(entry);
    {
        // The block ends the manager's life before the checks that follow, which need its
        // destructor to have run.
        ModContext first_load;
        ASSERT_TRUE(ModContextTestAccess::regenerate_hooked_functions(
                        first_load, {entry_hook(hookable::calls_rom, hookable::call_add)}, image)
                        .empty());
        // A later regeneration takes the function over: only its own hook runs, and the bytes it
        // saved are the function's own, not the first regeneration's jump.
        ASSERT_TRUE(ModContextTestAccess::regenerate_hooked_functions(
                        first_load, {return_hook(hookable::calls_rom, hookable::call_add)}, image)
                        .empty());
        const uint64_t result = call_native(hookable::call_add, 6);
        EXPECT_EQ(hook_calls(), (std::vector<HookCall>{{"return", result}}));
    }
    EXPECT_EQ(read_function_entry(entry), original);
    hook_calls().clear();
    // With the original bytes back the function runs its own host code, so the result is the usual
    // one and no callback is recorded.
    EXPECT_EQ(call_native(hookable::call_add, 6), hookable::call_add_result(hookable::add_offset_result(6)));
    EXPECT_TRUE(hook_calls().empty());

    // Unloading the mods clears the hook slots that code calls: the code goes with them, its
    // entry back, so no later load (or failed one) finds the function running it.
    ASSERT_TRUE(regenerate({entry_hook(hookable::calls_rom, hookable::call_add)}).empty());
    // Makes sure a redirection was in place; without it the comparison after unloading would pass
    // even if nothing had happened.
    EXPECT_NE(read_function_entry(entry), original);
    manager.unload_mods();
    EXPECT_EQ(ModContextTestAccess::regenerated_code(manager), std::make_pair(false, false));
    EXPECT_EQ(read_function_entry(entry), original);
}

// A patch function of size 0 fails its collection; one whose code lies past the end of the patch
// data gives code that is not usable. Either way the game pass's jump is undone and no code kept.
TEST_F(HookedGameFunctions, WhenThePatchPassFailsTheGamePassEntriesRunTheirOwnCodeAgain) {
    struct Case {
        uint32_t patch_size;
        std::size_t patch_data_size;
        std::string detail;
    };
    // Size 0 is refused while the hooks are collected, so the message names the patch function,
    // with 0x0 as its section. In the second case the function runs from 0x10 to 0x18 but the data
    // ends at 0x14, and the fault shows only when code is generated.
    const std::vector<Case> cases = {
        {0, 0x20, "Function is not hookable:section: 0x0 func: 0x80801010"},
        {8, 0x14, "Code mod loading internal error"},
    };
    const uintptr_t entry = entry_of(hookable::call_add);
    const FunctionEntryBytes original = read_function_entry(entry);
    for (const Case& c : cases) {
        PatchSection patch(c.patch_size, c.patch_data_size);
        // Declared after the patch section and so destroyed before it: the manager is gone by the
        // time the patch section is unregistered.
        ModContext fresh;
        // One hook for each pass. call_add is valid and its game code can be built, so these cases
        // show that a failure in the patch pass also takes back what the game pass had achieved.
        std::vector<ModLoadFailure> failures =
            ModContextTestAccess::regenerate_hooked_functions(fresh,
                                                              {entry_hook(hookable::calls_rom, hookable::add_offset),
                                                               entry_hook(hookable::calls_rom, hookable::call_add)},
                                                              image);
        ASSERT_EQ(failures.size(), 1u) << c.detail;
        // The failure is not put down to any one mod, so the id is empty.
        EXPECT_EQ(failures[0].mod_id, "");
        EXPECT_EQ(failures[0].error, ModLoadError::FailedToLoadCode);
        EXPECT_EQ(failures[0].detail, c.detail);
        EXPECT_EQ(ModContextTestAccess::regenerated_code(fresh), std::make_pair(false, false));
        EXPECT_EQ(read_function_entry(entry), original) << c.detail;
        hook_calls().clear();
        // Calling the function checks more than its bytes do: it must work as before, and a jump
        // left behind would show up as a recorded hook call.
        EXPECT_EQ(call_native(hookable::call_add, 7), hookable::call_add_result(hookable::add_offset_result(7)))
            << c.detail;
        EXPECT_TRUE(hook_calls().empty()) << c.detail;
    }
}

// --- hooks that cannot be served -----------------------------------------------------------------

TEST_F(HookedGameFunctions, HooksOnFunctionsThatCannotBeRecompiledFailWithoutTouchingAnyEntry) {
    struct Case {
        std::vector<HookedBaseFunction> hooked;
        std::string detail;
        std::size_t image_size;
    };
    // Placed first in the lists where another hook is at fault, so a redirection made before the
    // bad hook was noticed would be caught by the entry check below.
    const HookedBaseFunction good = entry_hook(hookable::calls_rom, hookable::call_add);
    // The refused hooks are an address in no listed function, an address four bytes into call_add,
    // since a hook must name a function's start, and a function that cannot be recompiled. In the
    // last case the hook itself is sound, but call_add's code begins at 0x1040 + 0x10 = 0x1050,
    // exactly where the shortened image ends.
    const std::vector<Case> cases = {
        {{entry_hook(0x10A0, 0x80001000)},
         "Function to be hooked does not exist:section: 0x10a0 func: 0x80001000",
         0x2000},
        {{good, return_hook(hookable::calls_rom, hookable::call_add + 4)},
         "Function to be hooked does not exist:section: 0x1040 func: 0x80000454",
         0x2000},
        {{good, entry_hook(hookable::calls_rom, hookable::size_unknown)},
         "Function is not hookable:section: 0x1040 func: 0x80000470",
         0x2000},
        // The function's code lies past the end of the code image.
        {{good}, "Code mod loading internal error", 0x1050},
    };
    const uintptr_t entry = entry_of(hookable::call_add);
    const FunctionEntryBytes original = read_function_entry(entry);
    for (const Case& c : cases) {
        // The shortened image has to come last: growing it again would fill the lost part with
        // zeros, not with the code written in SetUp.
        image.resize(c.image_size);
        std::vector<ModLoadFailure> failures = regenerate(c.hooked);
        ASSERT_EQ(failures.size(), 1u) << c.detail;
        EXPECT_EQ(failures[0].mod_id, "");
        EXPECT_EQ(failures[0].error, ModLoadError::FailedToLoadCode);
        EXPECT_EQ(failures[0].detail, c.detail);
        // The manager is shared by all the cases, so each failure must leave it without code for
        // the next one to start from.
        EXPECT_EQ(ModContextTestAccess::regenerated_code(manager), std::make_pair(false, false)) << c.detail;
        EXPECT_EQ(read_function_entry(entry), original) << c.detail;
    }
}

}  // namespace

}  // namespace hooked_function_regeneration_test
