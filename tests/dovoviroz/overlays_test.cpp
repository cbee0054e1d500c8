/*
 * Exercises the registry that maps console addresses to host functions, from registering section
 * tables to calling what a lookup returns. The fixture registers three sections and initialises
 * the registry, then a test loads a cartridge range at a memory address and calls through
 * get_function, or queries the tables directly. Each routine leaves its own value in r2, which
 * shows what a lookup reached. The registry is shared by the whole process, and registration must
 * come before init_overlays. Cases that end the program run in a child process, whose exit status
 * and output are checked.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "recomp/overlays.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace overlays_test {

namespace {

using namespace recomp::overlays;
namespace fs = std::filesystem;

// Leaves a value no other routine here produces, so r2 after a call identifies the function that
// ran.
void routine_a(uint8_t*, recomp_context* ctx) {
    ctx->r2 = 0xA;
}
void routine_b(uint8_t*, recomp_context* ctx) {
    ctx->r2 = 0xB;
}
void routine_c(uint8_t*, recomp_context* ctx) {
    ctx->r2 = 0xC;
}
// Stands for a function from a patch section; 0xD sets it apart from the game routines' 0xA, 0xB
// and 0xC.
void patch_routine(uint8_t*, recomp_context* ctx) {
    ctx->r2 = 0xD;
}

// Three sections given out of cartridge order: the runtime sorts them.
struct TestSections {
    // Each entry is a function, its offset from the section's start and its size. With the section
    // at 0x80000498, routine_b at offset 0x20 answers at 0x800004B8.
    std::array<FunctionTableEntry, 2> main_funcs = {{{routine_a, 0x0, 0x20}, {routine_b, 0x20, 0x10}}};
    std::array<FunctionTableEntry, 1> boot_funcs = {{{routine_c, 0x0, 0x98}}};
    // At offset 0x40 of a section linked at 0x801F9870, this routine's address is 0x801F98B0, the
    // one the failed-lookup test asks for.
    std::array<FunctionTableEntry, 1> late_funcs = {{{routine_c, 0x40, 0}}};
    // The fields used here are cartridge address, memory address, size, function table with its
    // count, relocations with their count, and slot in the address table. The slot must equal the
    // section's position in cartridge order: 0x1000 has 0, 0x1098 has 1 and 0x200000 has 2. The
    // first two sections adjoin, since 0x1000 + 0x98 = 0x1098.
    std::array<SectionTableEntry, 3> sections = {{
        {0x1098, 0x80000498, 0x100, main_funcs.data(), main_funcs.size(), nullptr, 0, 1},
        {0x1000, 0x80000400, 0x98, boot_funcs.data(), boot_funcs.size(), nullptr, 0, 0},
        {0x200000, 0x801F9870, 0x2E00, late_funcs.data(), late_funcs.size(), nullptr, 0, 2},
    }};
    std::array<uint32_t, 1> overlays = {0xFFFFFFFF};

    // Registration comes first, as init_overlays works on the tables registered before it.
    TestSections() {
        register_overlays({sections.data(), sections.size(), 3}, {overlays.data(), overlays.size()});
        init_overlays();
    }
    // The registration is process-wide: later tests of the binary must not reach these tables.
    ~TestSections() {
        register_overlays({nullptr, 0, 0}, {nullptr, 0});
    }
    // Not copyable: a copy's sections would still point at the original's function arrays, and its
    // destructor would clear the registration while the original was in use.
    TestSections(const TestSections&) = delete;
    TestSections& operator=(const TestSections&) = delete;
};

// Adds the registered sections to the console fixture, which supplies rdram and ctx.
class OverlaysTest : public test_support::ConsoleTest {
protected:
    // Looks the address up, runs the host function on the fixture's memory and context, and
    // returns what it left in r2. Use it only for addresses that resolve, because a failed
    // get_function ends the process.
    uint32_t call_through_lookup(uint32_t address) {
        get_function(address)(rdram, &ctx);
        return v0();
    }
    // As a member it is built anew for each test and destroyed after it, so loads made by one test
    // start from freshly registered tables in the next.
    TestSections tables;
};

TEST_F(OverlaysTest, LoadingTheBootRangeRegistersSectionsFullyInsideIt) {
    // The range runs from 0x1000 to 0x101000, which holds sections 0 and 1 whole but not the one
    // at 0x200000. Each section keeps its distance from the range's start: 0x80000400 + (0x1098 -
    // 0x1000) = 0x80000498.
    load_overlays(0x1000, 0x80000400, 0x100000);
    EXPECT_EQ(call_through_lookup(0x80000400), 0xCu);
    EXPECT_EQ(call_through_lookup(0x80000498), 0xAu);
    EXPECT_EQ(call_through_lookup(0x800004B8), 0xBu);
    EXPECT_EQ(get_section_ram_address(0), 0x80000400u);
    EXPECT_EQ(get_section_ram_address(1), 0x80000498u);
    // An index past the three sections yields no_address instead of ending the program.
    EXPECT_EQ(get_section_ram_address(7), no_address);
}

TEST_F(OverlaysTest, ASectionLoadedElsewhereIsFoundAtItsNewAddress) {
    // The range is exactly section 1, so its start lands on 0x80400000 and routine_b, at offset
    // 0x20, on 0x80400020.
    load_overlays(0x1098, 0x80400000, 0x100);
    EXPECT_EQ(call_through_lookup(0x80400020), 0xBu);
    EXPECT_EQ(get_section_ram_address(1), 0x80400000u);
    EXPECT_EQ(get_section_ram_address(0), 0x80000400u);  // untouched
}

TEST_F(OverlaysTest, TheSectionAddressTableFollowsEachSectionByItsIndex) {
    // Sections given out of cartridge order keep their own index in the table.
    const int32_t* table = base_section_addresses();
    // Before any load the slots already hold the addresses the sections were registered with.
    // Entries are signed, so addresses from 0x80000000 up are negative and the expected values
    // need the cast.
    EXPECT_EQ(table[0], static_cast<int32_t>(0x80000400));
    EXPECT_EQ(table[1], static_cast<int32_t>(0x80000498));
    EXPECT_EQ(table[2], static_cast<int32_t>(0x801F9870));
    load_overlays(0x1098, 0x80400000, 0x100);
    EXPECT_EQ(table[1], static_cast<int32_t>(0x80400000));  // read in place: the same array
    EXPECT_EQ(table[0], static_cast<int32_t>(0x80000400));
}

// Mod relocations and regenerated code read the address table at a section's position in
// cartridge order: a table whose slots follow another order is refused.
TEST(SectionTableOrder, SlotsThatDoNotFollowCartridgeOrderEndTheProgram) {
    // init_overlays ends the process on this table, so it runs in a child, which also keeps the
    // bad registration out of the test process.
    auto outcome = test_support::run_in_child([] {
        // The sections are in cartridge order but their slots, the last field, are swapped: 0x1000
        // is at position 0 with slot 1. The order check needs no functions, hence the null tables.
        std::array<SectionTableEntry, 2> sections = {{
            {0x1000, 0x80000400, 0x98, nullptr, 0, nullptr, 0, 1},
            {0x1098, 0x80000498, 0x100, nullptr, 0, nullptr, 0, 0},
        }};
        register_overlays({sections.data(), sections.size(), 2}, {nullptr, 0});
        init_overlays();
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out,
              "Section at cartridge address 0x1000 has slot 1 of the section address table but position 0 in "
              "cartridge order\n");
}

TEST_F(OverlaysTest, ARegisteredFunctionAddressTakesOverCallsToIt) {
    load_overlays(0x1000, 0x80000400, 0x100000);
    // Registered after the load, so that it replaces the entry the load made for routine_a.
    register_function_address(0x80000498, routine_c);  // where routine_a was
    register_function_address(0x81000000, routine_b);  // a fresh address
    EXPECT_EQ(call_through_lookup(0x80000498), 0xCu);
    EXPECT_EQ(call_through_lookup(0x81000000), 0xBu);
    EXPECT_EQ(call_through_lookup(0x800004B8), 0xBu);  // its neighbour is untouched
}

TEST_F(OverlaysTest, SectionLookupsYieldNothingOutOfRange) {
    // These lookups take a section index and an offset, and they answer without any load having
    // been made.
    EXPECT_EQ(get_section_function(1, 0x20), &routine_b);
    EXPECT_EQ(get_section_function(1, 0x10), nullptr);   // inside a routine, not at its start
    EXPECT_EQ(get_section_function(1, 0x100), nullptr);  // past the section's size
    EXPECT_EQ(get_section_function(3, 0), nullptr);      // past the table
    FunctionTableEntry found{};
    EXPECT_TRUE(find_section_function(1, 0x20, found));
    EXPECT_EQ(found.size, 0x10u);
    EXPECT_FALSE(find_section_function(1, 0x100, found));
    EXPECT_FALSE(find_section_function(9, 0, found));
    // Takes the section's cartridge address and a memory address: 0x80000498 is the section's own
    // start, offset 0, where routine_a is. No section starts at 0x1234.
    EXPECT_EQ(get_function_by_section_address(0x1098, 0x80000498), &routine_a);
    EXPECT_EQ(get_function_by_section_address(0x1234, 0x80000498), nullptr);
    // A section without relocations and an index past the table give the same empty result, so
    // callers cannot tell them apart by it.
    EXPECT_TRUE(get_section_relocs(0).empty());
    EXPECT_TRUE(get_section_relocs(9).empty());
    EXPECT_EQ(get_section_address_map().at(0x200000), 2u);
}

TEST_F(OverlaysTest, AnUnresolvedIndirectCallDumpsMemoryAndTheStack) {
    load_overlays(0x1000, 0x80000400, 0x100000);
    set_lookup_dump_memory(rdram);
    // The process id keeps test runs going on at the same time out of each other's folder.
    fs::path folder = fs::temp_directory_path() / ("korvel-lookup-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // Two ways to miss: 0x800004A8 is 0x10 into a loaded routine, and 0x801F98B0 is the start of a
    // routine whose section has not been loaded.
    for (uint32_t address : {0x800004A8u /* inside routine_a */, 0x801F98B0u /* section 2, never loaded */}) {
        // Removes the dump of the previous pass, so the size check below cannot succeed on an old
        // file.
        fs::remove(folder / "rdram_lookup_failure.bin");
        auto outcome = test_support::run_in_child([&] {
            // The dump goes to a relative path, so the child moves into the folder first; the test
            // process keeps its own working directory.
            fs::current_path(folder);
            get_function(address);
        });
        char expected_first_line[64];
        std::snprintf(expected_first_line, sizeof(expected_first_line), "Failed to find function at 0x%08X\n", address);
        EXPECT_EQ(outcome.exit_status, 1);
        // rfind with position 0 matches only at the very start, so the address must be the first
        // thing reported.
        EXPECT_EQ(outcome.err.rfind(expected_first_line, 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find("[lookup-dump] wrote 8388608 bytes to rdram_lookup_failure.bin\n"),
                  std::string::npos);
        EXPECT_NE(outcome.err.find("[lookup-stack] rvas=0x"), std::string::npos);
        EXPECT_EQ(fs::file_size(folder / "rdram_lookup_failure.bin"), 8388608u);
    }
    fs::remove_all(folder);
}

TEST_F(OverlaysTest, AFailedDumpStillReportsTheAddressAndStack) {
    set_lookup_dump_memory(rdram);
    auto outcome = test_support::run_in_child([] {
        fs::current_path("/proc");  // not writable: the dump cannot be opened
        get_function(0x80001234);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err.find("[lookup-dump]"), std::string::npos);
    // The stack line follows the address directly, so a dump that fails leaves nothing between
    // them. Only its beginning is compared, as the stack values are not fixed.
    EXPECT_EQ(outcome.err.rfind("Failed to find function at 0x80001234\n[lookup-stack] rvas=", 0), 0u) << outcome.err;
}

TEST_F(OverlaysTest, PatchSectionsManualSymbolsAndExports) {
    // Static, so the pointers handed to register_patches outlive the test body; the fixture's
    // destructor resets only the overlay registration.
    static std::array<FunctionTableEntry, 1> patch_funcs = {{{patch_routine, 0x10, 8}}};
    static std::array<SectionTableEntry, 1> patch_sections = {{
        {0x9000, 0x80801000, 0x100, patch_funcs.data(), patch_funcs.size(), nullptr, 0, 0},
    }};
    const uint8_t patch_bytes[] = {1, 2, 3, 4, 5};
    register_patches(patch_bytes, sizeof(patch_bytes), patch_sections.data(), patch_sections.size());
    // Run again to take in the patches. Their functions then resolve at the section's address plus
    // offset, 0x80801000 + 0x10, with no load_overlays call.
    init_overlays();
    EXPECT_EQ(call_through_lookup(0x80801010), 0xDu);
    EXPECT_EQ(get_patch_section_ram_address(0), 0x80801000u);
    EXPECT_EQ(get_patch_section_rom_address(1), no_address);
    EXPECT_EQ(get_patch_section_function(0, 0)->func, &patch_routine);
    EXPECT_EQ(get_patch_section_function(0, 1), nullptr);
    EXPECT_EQ(get_patch_section_map().at(0x9000), 0u);

    load_patch_data(rdram, 0x80801000);
    // The bytes read back in big-endian order. The fifth byte, checked next, shows that a length
    // that is not a multiple of four is written to its end.
    EXPECT_EQ(recomp::load_u32(rdram, 0x80801000), 0x01020304u);
    EXPECT_EQ(recomp::load_u8(rdram, 0x80801004), 5u);

    const ManualPatchSymbol symbols[] = {{0x8F000010, routine_a}, {0, nullptr}};
    EXPECT_TRUE(register_manual_patch_symbols(symbols));
    // Under manual_patch_section the second argument is the full address, not an offset into a
    // section.
    EXPECT_EQ(get_section_function(manual_patch_section, 0x8F000010), &routine_a);
    EXPECT_EQ(get_section_function(manual_patch_section, 0x80000400), nullptr);

    // The list ends at the null name. An export whose address has no function, such as "nowhere",
    // is later simply not found.
    const BaseExport base_exports[] = {{"patched_thing", 0x80801010}, {"nowhere", 0x80000000}, {nullptr, 0}};
    register_base_exports(base_exports);
    EXPECT_EQ(find_base_export("patched_thing"), &patch_routine);
    EXPECT_EQ(find_base_export("nowhere"), nullptr);

    // An event's index is its position in the null-terminated list: on_init is 0 and on_frame is
    // 1.
    const char* const events[] = {"on_init", "on_frame", nullptr};
    register_base_events(events);
    EXPECT_EQ(get_base_event_count(), 2u);
    EXPECT_EQ(find_base_event("on_frame"), 1u);

    // A patch that replaces a game routine by the same host function is found by the lookup.
    patch_funcs[0].func = routine_b;
    // The lookup goes from host function to section and function index. It reads the patch table
    // as it stands now, with routine_b just put in, and covers patch sections only: routine_b
    // gives (0, 0) and not its place in the game's section 1, and routine_a is absent.
    auto lookup = build_section_lookup();
    ASSERT_EQ(lookup.count(&routine_b), 1u);
    EXPECT_EQ(lookup.at(&routine_b), (std::pair<std::size_t, std::size_t>(0, 0)));
    EXPECT_EQ(lookup.count(&routine_a), 0u);
}

// A duplicate address is refused with a message, and the list it is in registers nothing.
TEST_F(OverlaysTest, AListWithADuplicateManualPatchSymbolIsRefusedWhole) {
    // The repeated address comes last, after two entries that would be valid by themselves, so the
    // lookups below show that neither was kept.
    const ManualPatchSymbol twice[] = {
        {0x8F000200, routine_a}, {0x8F000204, routine_b}, {0x8F000200, routine_c}, {0, nullptr}};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(register_manual_patch_symbols(twice));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Duplicate manual patch symbol address: 8F000200\n");
    EXPECT_EQ(get_section_function(manual_patch_section, 0x8F000200), nullptr);
    EXPECT_EQ(get_section_function(manual_patch_section, 0x8F000204), nullptr);

    const ManualPatchSymbol first[] = {{0x8F000210, routine_a}, {0, nullptr}};
    EXPECT_TRUE(register_manual_patch_symbols(first));
    // Here the clash is with an earlier list. 0x8F000214 is new and stands before the duplicate,
    // yet it must not be registered, and routine_a must keep 0x8F000210.
    const ManualPatchSymbol again[] = {{0x8F000214, routine_b}, {0x8F000210, routine_c}, {0, nullptr}};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(register_manual_patch_symbols(again));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Duplicate manual patch symbol address: 8F000210\n");
    EXPECT_EQ(get_section_function(manual_patch_section, 0x8F000210), &routine_a);
    EXPECT_EQ(get_section_function(manual_patch_section, 0x8F000214), nullptr);
}

// Needs no fixture, as these exports are registered by name and function with no section involved.
// The two kinds are kept apart: a name registered without a mod index is not found by the lookup
// for those with one.
TEST(BaseExports, NamedExportsWithAndWithoutModIndex) {
    register_base_export("recomp_thing", routine_a);
    register_base_export_with_mod_index("recomp_other", [](uint8_t*, recomp_context*, std::size_t) {});
    EXPECT_EQ(find_base_export("recomp_thing"), &routine_a);
    EXPECT_NE(find_base_export_with_mod_index("recomp_other"), nullptr);
    EXPECT_EQ(find_base_export_with_mod_index("recomp_thing"), nullptr);
    EXPECT_EQ(find_base_export("absent"), nullptr);
}

}  // namespace

}  // namespace overlays_test
