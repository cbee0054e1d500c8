#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dovoviroz/mod_context_fixture.h"
#include "generated/routines.h"
#include "generated/sections.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/memory.h"
#include "recomp/mods/mod_events.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/overlays.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/mips_assembler.h"
#include "support/mod_code_files.h"

namespace sections_test {

namespace {

using namespace recomp::overlays;

TEST(GameSections, EveryRoutineLandsInItsSectionAndTheBootRangeResolves) {
    SectionTable table = generated::game_section_table();
    ASSERT_EQ(table.count, 3u);
    EXPECT_EQ(table.total_sections, 3u);
    std::size_t listed = 0;
    for (std::size_t i = 0; i < table.count; ++i) {
        listed += table.sections[i].num_funcs;
    }
    EXPECT_EQ(listed, generated::game_routines().size());

    register_overlays(table, generated::game_overlay_table());
    init_overlays();
    load_overlays(0x1000, 0x80000400, 0x100000);
    for (const recomp::RoutineInfo& routine : generated::game_routines()) {
        if (routine.address < 0x801F9870) {
            EXPECT_EQ(get_function(routine.address), routine.function) << std::hex << routine.address;
        }
    }
    EXPECT_EQ(get_section_ram_address(2), 0x801F9870u);
}

// Every routine has a size, and within each section the routines tile the code from the first
// one to the section's end: each ends where the next begins, except where the game enters the
// next routine inside its own words (the words in front of that entry are no routine's).
TEST(GameSections, RoutineSizesTileEachSectionWithoutOverlapOrZero) {
    const std::span<const uint32_t> entries_inside = generated::routine_entries_inside();
    SectionTable table = generated::game_section_table();
    for (std::size_t i = 0; i < table.count; ++i) {
        const SectionTableEntry& section = table.sections[i];
        std::vector<FunctionTableEntry> functions(section.funcs, section.funcs + section.num_funcs);
        ASSERT_FALSE(functions.empty()) << "section " << i;
        std::sort(functions.begin(), functions.end(), [](const auto& a, const auto& b) {
            return a.offset < b.offset;
        });
        for (std::size_t n = 0; n < functions.size(); ++n) {
            const FunctionTableEntry& function = functions[n];
            const uint32_t address = section.ram_addr + function.offset;
            EXPECT_NE(function.size, 0u) << std::hex << address;
            EXPECT_EQ(function.size % 4, 0u) << std::hex << address;
            const uint64_t end = uint64_t{function.offset} + function.size;
            if (n + 1 == functions.size()) {
                EXPECT_EQ(end, section.size) << "the last routine of section " << i << " at " << std::hex << address;
                continue;
            }
            const uint32_t next = functions[n + 1].offset;
            const bool next_entered_inside =
                std::ranges::find(entries_inside, section.ram_addr + next) != entries_inside.end();
            if (next_entered_inside) {
                EXPECT_LT(end, next) << std::hex << address;
            } else {
                EXPECT_EQ(end, next) << std::hex << address;
            }
        }
    }
}

TEST(GameSections, AResidentSectionRoutineIsNotReachableThroughThePointerLookup) {
    auto outcome = test_support::run_in_child([] {
        register_overlays(generated::game_section_table(), generated::game_overlay_table());
        init_overlays();
        load_overlays(0x1000, 0x80000400, 0x100000);
        get_function(0x801F9870);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err.rfind("Failed to find function at 0x801F9870\n", 0), 0u);
}

// A code mod hooks a routine of the game (the string length) at its entry and at its return.
// The routine is recompiled from the cartridge image, which here holds MIPS code of the test's
// own at the routine's place (v0 = a0 + 7); calling the routine's host function then runs the
// entry hook with its argument, that code, and the return hook with its result.
class GameRoutineHooks : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t hooked = 0x8007B790;
    static constexpr uint32_t main_rom = 0x1098;  // the main code's section
    static constexpr uint32_t main_ram = 0x80000498;
    static constexpr uint32_t entry_word = 0x80600000;  // where the hooks leave what they saw
    static constexpr uint32_t return_word = 0x80600004;

    void SetUp() override {
        ConsoleTest::SetUp();
        register_overlays(generated::game_section_table(), generated::game_overlay_table());
        register_patches(nullptr, 0, nullptr, 0);
        init_overlays();
        load_overlays(0x1000, 0x80000400, 0x100000);
        recomp::set_rom_contents(cartridge_with_code());
        recomp::mods::clear_hook_slots();
        recomp::mods::clear_event_callbacks();
        manager = std::make_unique<recomp::mods::ModContext>();
        manager->register_game("korvel");
    }
    void TearDown() override {
        manager.reset();
        recomp::mods::clear_hook_slots();
        register_overlays({nullptr, 0, 0}, {nullptr, 0});
    }

    // The routine's MIPS code in a cartridge image, big-endian as the cartridge stores it.
    static std::vector<uint8_t> cartridge_with_code() {
        using namespace test_support::mips;
        std::vector<uint8_t> image(0x100000, 0);
        const uint32_t rom = main_rom + (hooked - main_ram);
        const uint32_t words[] = {jr_ra, i_type(op_addiu, a0, test_support::mips::v0, 7)};
        for (std::size_t i = 0; i < std::size(words); ++i) {
            for (int b = 0; b < 4; ++b) {
                image[rom + 4 * i + b] = static_cast<uint8_t>(words[i] >> (24 - 8 * b));
            }
        }
        return image;
    }

    // Stores the register `value` at the console word `address`.
    static std::vector<uint32_t> stores(uint32_t value, uint32_t address) {
        using namespace test_support::mips;
        return {i_type(op_lui, zero, t0, static_cast<uint16_t>(address >> 16)), jr_ra,
                i_type(op_sw, t0, value, static_cast<uint16_t>(address))};
    }

    std::map<std::string, std::string> hooking_mod() const {
        using namespace test_support::mips;
        test_support::mod_code::ModCodeBuilder code(Zentrock::SectionAddressMap{{main_rom, 1}});
        const uint16_t section = code.add_section(0x80000000);
        const auto at_entry = static_cast<uint32_t>(code.add_function(section, stores(a0, entry_word)));
        const auto at_return =
            static_cast<uint32_t>(code.add_function(section, stores(test_support::mips::v0, return_word)));
        code.add_hook({at_entry, main_rom, hooked, 0});
        code.add_hook({at_return, main_rom, hooked, 1});
        test_support::mod_code::ModCodeFiles files = code.files();
        return {{"mod_syms.bin", {files.symbols.begin(), files.symbols.end()}},
                {"mod_binary.bin", {files.binary.begin(), files.binary.end()}}};
    }

    std::unique_ptr<recomp::mods::ModContext> manager;
};

TEST_F(GameRoutineHooks, AHookedGameRoutineRunsBothHooksAroundItsCode) {
    test_support::add_opened_mod(
        *manager, {.mod_id = "hooks", .game_indices = {0}, .content_types = {0}, .files = hooking_mod()});
    recomp::mods::ModContextTestAccess::enable(*manager, "hooks");
    recomp::GameEntry game;
    game.mod_game_id = "korvel";
    uint32_t code_size = 0;
    testing::internal::CaptureStdout();
    const std::vector<recomp::mods::ModLoadFailure> failures =
        manager->load_mods(game, "", rdram, 0x81000000, code_size);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failures.empty()) << failures.front().detail;

    for (recomp_func_t* routine : {&func_8007B790, get_function(hooked)}) {
        recomp::store_u32(rdram, entry_word, 0);
        recomp::store_u32(rdram, return_word, 0);
        EXPECT_EQ(call(routine, {5}), 12u);
        EXPECT_EQ(recomp::load_u32(rdram, entry_word), 5u);
        EXPECT_EQ(recomp::load_u32(rdram, return_word), 12u);
    }

    // Unloading puts the routine's own entry back: its hook slots are gone, and it runs its own
    // code (the string length) without them.
    manager->unload_mods();
    recomp::copy_to_console(rdram, 0x80100000, "abc", 4);
    recomp::store_u32(rdram, entry_word, 0);
    EXPECT_EQ(call(&func_8007B790, {0x80100000}), 3u);
    EXPECT_EQ(recomp::load_u32(rdram, entry_word), 0u);
}

}  // namespace

}  // namespace sections_test
