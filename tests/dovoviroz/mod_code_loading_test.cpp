// Placing a code mod in console memory: where its sections go, what bytes they receive, how its
// 32-bit data relocations move, and what a mod may not place; then reading a code mod's files:
// the errors of missing or damaged files, undeclared dependencies and unavailable hooks, the
// event count, the hook slots and the name tables a load fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "mod_context_fixture.h"
#include "recomp/memory.h"
#include "recomp/mods/mod_code_handles.h"
#include "recomp/mods/mod_code_placement.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/overlays.h"
#include "support/console_fixture.h"
#include "support/mod_code_files.h"
#include "test_paths.h"

namespace mod_code_loading_test {

namespace {

using recomp::mods::CodeModLoadError;
using recomp::mods::ModContext;
using recomp::mods::ModContextTestAccess;
using test_support::mod_code::ModCodeBuilder;

constexpr uint32_t mod_start = 0x81000000;
// Not zero, so a byte cleared as bss can be told from one left alone.
constexpr uint8_t untouched = 0xA5;  // what console memory holds where nothing was written

// A section's contents: `words` 32-bit words (stored as the console stores code), each its
// position plus `first`.
void add_words(ModCodeBuilder& mod, uint16_t section, uint32_t words, uint32_t first) {
    std::vector<uint32_t> contents;
    for (uint32_t i = 0; i < words; ++i) {
        contents.push_back(first + i);
    }
    // All words go in as one function, 4 bytes each: 25 words starting at 1 give 100 bytes whose
    // last word is 25.
    mod.add_function(section, contents);
}

class ModCodePlacement : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        // The base class comes first because fill needs rdram.
        ConsoleTest::SetUp();
        fill(0x80500000, 0x100);
        fill(mod_start, 0x1000);
    }
    void fill(uint32_t address, uint32_t size) {
        for (uint32_t k = 0; k < size; ++k) {
            recomp::store_u8(rdram, address + k, untouched);
        }
    }
    bool untouched_from(uint32_t address, uint32_t size) const {
        for (uint32_t k = 0; k < size; ++k) {
            if (recomp::load_u8(rdram, address + k) != untouched) {
                return false;
            }
        }
        return true;
    }
    // The results land in the members load_addresses and used_size, so a test reads them after the
    // call.
    CodeModLoadError place(const Zentrock::Context& context, const std::vector<uint8_t>& binary, uint32_t start) {
        return recomp::mods::place_mod_sections(rdram, context, binary, start, load_addresses, used_size);
    }

    // One address per section of the mod, in section order; a fixed section's entry is its own
    // vram.
    std::vector<uint32_t> load_addresses;
    uint32_t used_size = 0;
};

TEST_F(ModCodePlacement, SectionsGoInOrderWithTheirBssAndAGapAndDataRelocationsFollowTheirTarget) {
    struct Case {
        const char* name;
        std::function<void(ModCodeBuilder&)> build;
        std::vector<uint32_t> load_addresses;
        uint32_t used_size;
        std::vector<std::pair<uint32_t, uint32_t>> words;  // console address, word after placing
    };
    // A section that is not fixed takes its contents, its bss and a gap of 0x400, rounded up to 16
    // bytes. In the first case 16 + 8 + 0x400 is 0x418, so the second section starts at 0x420; its
    // 32 bytes and gap end at 0x840. One section of 100 bytes takes 1124, rounded up to 1136.
    const Case cases[] = {
        {"two sections, the first with bss",
         [](ModCodeBuilder& mod) {
             add_words(mod, mod.add_section(0x80000000, 8), 4, 0x11110000);
             add_words(mod, mod.add_section(0x80000100), 8, 0x22220000);
         },
         {0x81000000, 0x81000420},
         0x840,
         {{0x81000000, 0x11110000},
          {0x8100000C, 0x11110003},
          {0x81000010, 0},
          {0x81000014, 0},
          {0x81000420, 0x22220000},
          {0x8100043C, 0x22220007}}},
        {"one section of 100 bytes",
         [](ModCodeBuilder& mod) {
             // Word 24, at offset 0x60, is the last of the 25 and holds 1 + 24 = 25.
             add_words(mod, mod.add_section(0x80000000), 25, 1);
         },
         {0x81000000},
         1136,
         {{0x81000060, 25}}},
        {"a fixed section keeps its vram and takes no space",
         [](ModCodeBuilder& mod) {
             // Section 0 is fixed, so section 1 starts at mod_start itself and the used size is 16
             // + 0x400 = 0x410.
             add_words(mod, mod.add_section(0x80500000, 0, true), 4, 0x33330000);
             add_words(mod, mod.add_section(0x80000000), 4, 0x44440000);
         },
         {0x80500000, 0x81000000},
         0x410,
         {{0x81000000, 0x44440000}}},
        {"a data relocation grows by how far its target section moved",
         [](ModCodeBuilder& mod) {
             uint16_t data = mod.add_section(0x80000000);
             uint16_t target = mod.add_section(0x80100000);
             add_words(mod, data, 4, 0);
             // This word follows the 16 bytes added before it, so it lies at offset 0x10. It holds
             // the address of target + 8 as if the target stood at 0x80100000.
             mod.add_function(data, {0x80100008});
             add_words(mod, target, 4, 0);
             // The target moves from 0x80100000 to 0x81000420, by 0xF00420, so the word becomes
             // 0x81000428, which is again target + 8.
             mod.add_local_reloc(data, 0x10, Zentrock::R_MIPS_32, target, 0x8);
         },
         {0x81000000, 0x81000420},
         0x830,
         {{0x81000010, 0x80100008 + (0x81000420 - 0x80100000)}}},
        {"a data relocation to a fixed section adds nothing",
         [](ModCodeBuilder& mod) {
             uint16_t data = mod.add_section(0x80000000);
             uint16_t target = mod.add_section(0x80500000, 0, true);
             add_words(mod, data, 4, 0);
             mod.add_function(data, {0x80500008});
             add_words(mod, target, 4, 0);
             // The target stays at its vram, so the distance added is 0 and the word remains
             // 0x80500008, although the data section itself moved.
             mod.add_local_reloc(data, 0x10, Zentrock::R_MIPS_32, target, 0x8);
         },
         {0x81000000, 0x80500000},
         0x420,
         {{0x81000010, 0x80500008}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refilled for each case, since bytes written by the case before would otherwise count as
        // changes.
        fill(0x80500000, 0x100);
        fill(mod_start, 0x1000);
        ModCodeBuilder mod;
        c.build(mod);
        ASSERT_EQ(place(mod.context(), mod.binary(), mod_start), CodeModLoadError::Good);
        EXPECT_EQ(load_addresses, c.load_addresses);
        EXPECT_EQ(used_size, c.used_size);
        for (const auto& [address, word] : c.words) {
            EXPECT_EQ(recomp::load_u32(rdram, address), word) << std::hex << address;
        }
        EXPECT_TRUE(untouched_from(0x80500000, 0x100));                       // a fixed section gets no bytes
        EXPECT_TRUE(untouched_from(mod_start + c.used_size - 0x400, 0x400));  // the gap stays as it was
    }
}

// A section's bss is zeroed from the byte after its contents to its end and no further, wherever
// it starts and ends inside a console word; a bss of megabytes as well.
TEST_F(ModCodePlacement, TheBssIsZeroedByteExactFromAnyStartToAnyEnd) {
    // 8 ends on a word boundary, while 5, 6 and 7 end inside the second word, so the bss starts in
    // the middle of it.
    for (uint32_t contents : {8u, 5u, 6u, 7u}) {
        // The sizes take in an empty bss, one that ends inside the word it starts in, and ones
        // that cover many whole words.
        for (uint32_t bss : {0u, 1u, 2u, 3u, 4u, 0x2003u, 0x300000u}) {
            SCOPED_TRACE(std::to_string(contents) + " bytes of contents, bss " + std::to_string(bss));
            fill(mod_start, contents + bss + 0x40);
            ModCodeBuilder mod;
            add_words(mod, mod.add_section(0x80000000, bss), 2, 0x01020304);
            Zentrock::Context context = mod.context();
            // The builder makes 8 bytes of contents; a smaller size here cuts off the last of
            // them. With contents 5 and bss 1, byte 5 becomes zero and byte 6 must stay as it was.
            context.sections[0].size = contents;
            ASSERT_EQ(place(context, mod.binary(), mod_start), CodeModLoadError::Good);
            EXPECT_EQ(recomp::load_u32(rdram, mod_start), 0x01020304u);
            // One flag for the whole range, so a failure is reported once and not for each of up
            // to 3 million bytes.
            bool zeroed = true;
            for (uint32_t k = 0; k < bss; ++k) {
                zeroed = zeroed && recomp::load_u8(rdram, mod_start + contents + k) == 0;
            }
            EXPECT_TRUE(zeroed);
            // The 0x40 bytes after the bss catch a clear that rounds its end up to a whole word or
            // block.
            EXPECT_TRUE(untouched_from(mod_start + contents + bss, 0x40));
        }
    }
}

// The writable console memory ends at 0xA0000000: nothing a mod places may pass it, and a data
// relocation's word must lie in its own section. A refused mod writes nothing at all.
TEST_F(ModCodePlacement, AModThatWouldWriteOutsideItsSectionsOrTheWritableMemoryIsRefused) {
    struct Case {
        const char* name;
        uint32_t start;
        // Changes the context after the mod is built; null leaves it as the builder made it.
        std::function<void(Zentrock::Context&)> damage;
        CodeModLoadError expected;
    };
    // The section is 8 words, 0x20 bytes: from 0x9FFFFFE0 it ends exactly at 0xA0000000, from
    // 0x9FFFFFF0 it would end at 0xA0000010. In the third case a single byte of bss is enough to
    // pass the end.
    const Case cases[] = {
        {"the section ends exactly at the end", 0x9FFFFFE0, nullptr, CodeModLoadError::Good},
        {"the section passes the end", 0x9FFFFFF0, nullptr, CodeModLoadError::FailedToParseSymbolFile},
        {"the bss passes the end", 0x9FFFFFE0,
         [](Zentrock::Context& c) {
             c.sections[0].bss_size = 1;
         },
         CodeModLoadError::FailedToParseSymbolFile},
        {"a huge bss wraps past 4 GiB", mod_start,
         [](Zentrock::Context& c) {
             // In 32 bits, 0x81000020 + 0xFFFFFFFF wraps to 0x8100001F, which looks like an
             // address inside the memory; the end has to be computed without that wrap.
             c.sections[0].bss_size = 0xFFFFFFFF;
         },
         CodeModLoadError::FailedToParseSymbolFile},
        {"the last word of the section", mod_start,
         [](Zentrock::Context& c) {
             // Offset 0x1C plus 4 is 0x20, the section's end.
             c.sections[0].relocs.push_back({0x8000001C, 0, 0, 0, Zentrock::R_MIPS_32});
         },
         CodeModLoadError::Good},
        {"a word past the section", mod_start,
         [](Zentrock::Context& c) {
             // One byte further, the word would end at 0x21, so a check of its first byte alone
             // would not do.
             c.sections[0].relocs.push_back({0x8000001D, 0, 0, 0, Zentrock::R_MIPS_32});
         },
         CodeModLoadError::FailedToParseSymbolFile},
        {"a word before the section", mod_start,
         [](Zentrock::Context& c) {
             // Subtracting the section's vram wraps to offset 0xFFFFFFFC, and adding 4 wraps to 0,
             // so a 32-bit check of the end alone would accept it.
             c.sections[0].relocs.push_back({0x7FFFFFFC, 0, 0, 0, Zentrock::R_MIPS_32});
         },
         CodeModLoadError::FailedToParseSymbolFile},
        {"a target section the mod does not have", mod_start,
         [](Zentrock::Context& c) {
             c.sections[0].relocs.push_back({0x80000000, 0, 0, 1, Zentrock::R_MIPS_32});
         },
         CodeModLoadError::FailedToParseSymbolFile},
        {"contents the binary does not hold", mod_start,
         [](Zentrock::Context& c) {
             // 4 + 32 bytes reach 4 bytes past the 32-byte binary.
             c.sections[0].rom_offset = 4;
         },
         CodeModLoadError::FailedToParseSymbolFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModCodeBuilder mod;
        add_words(mod, mod.add_section(0x80000000), 8, 0x55550000);
        Zentrock::Context context = mod.context();
        if (c.damage) {
            c.damage(context);
        }
        fill(c.start, 0x10);  // all starts have 0x10 writable bytes
        EXPECT_EQ(place(context, mod.binary(), c.start), c.expected);
        // Changed bytes are expected exactly when the mod is accepted. All checks, those of the
        // relocations too, therefore have to come before the first write.
        EXPECT_EQ(untouched_from(c.start, 0x10), c.expected != CodeModLoadError::Good);
    }
}

// --- reading a code mod's files ----------------------------------------------------------------

constexpr std::size_t korvel = 0;
constexpr recomp::mods::ModContentTypeId code_content = 0;

std::string as_text(const std::vector<uint8_t>& bytes) {
    // Built from the whole range, so zero bytes in the binary data are kept.
    return {bytes.begin(), bytes.end()};
}

std::map<std::string, std::string> code_files(const ModCodeBuilder& mod) {
    auto files = mod.files();
    return {{"mod_syms.bin", as_text(files.symbols)}, {"mod_binary.bin", as_text(files.binary)}};
}

// A mod of one 100-byte section with one exported function and one event.
ModCodeBuilder small_mod() {
    ModCodeBuilder mod;
    uint16_t section = mod.add_section(0x80000000);
    // 25 words are 100 bytes, so the mod takes 1136 bytes once placed.
    add_words(mod, section, 25, 0x66660000);
    mod.add_export(0, "mod_entry");
    mod.add_event("mod_ready");
    return mod;
}

class ModCodeLoading : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        manager = std::make_unique<ModContext>();
        manager->register_game("korvel");
    }

    std::size_t add_code_mod(const std::string& mod_id, std::map<std::string, std::string> files,
                             std::vector<recomp::mods::Dependency> dependencies = {}) {
        test_support::add_opened_mod(*manager, {.mod_id = mod_id,
                                                .game_indices = {korvel},
                                                .content_types = {code_content},
                                                .dependencies = dependencies,
                                                .files = std::move(files)});
        return manager->num_opened_mods() - 1;
    }
    // used receives the space the mod takes, which a caller adds to the address to place the next
    // one.
    CodeModLoadError load_code(std::size_t mod_index, uint32_t address, uint32_t& used, bool hooks_available = true) {
        return ModContextTestAccess::load_mod_code(*manager, rdram, {}, mod_index, address, hooks_available, used);
    }
    recomp::mods::ModHandle& mod(std::size_t mod_index) {
        return ModContextTestAccess::opened_mod(*manager, mod_index);
    }

    std::unique_ptr<ModContext> manager;
};

TEST_F(ModCodeLoading, FilesDependenciesAndHooksThatCannotLoadGiveTheirErrors) {
    ModCodeBuilder hooked = small_mod();
    hooked.add_hook({0, 0x1000, 0x80000400, 0});
    ModCodeBuilder needs_other = small_mod();
    needs_other.add_dependency("other.mod");
    auto files = code_files(small_mod());
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        bool hooks_available;
        CodeModLoadError expected;
    };
    const Case cases[] = {
        {"symbols without binary",
         {{"mod_syms.bin", files["mod_syms.bin"]}},
         true,
         CodeModLoadError::SymbolFileWithoutBinary},
        {"binary without symbols",
         {{"mod_binary.bin", files["mod_binary.bin"]}},
         true,
         CodeModLoadError::BinaryWithoutSymbolFile},
        {"symbols that do not read",
         {{"mod_syms.bin", "ZTRKSYMS?"}, {"mod_binary.bin", ""}},
         true,
         CodeModLoadError::FailedToParseSymbolFile},
        {"a dependency mod.json does not name", code_files(needs_other), true,
         CodeModLoadError::DependencyNotInManifest},
        {"hooks without a code image", code_files(hooked), false, CodeModLoadError::HooksUnavailable},
        {"hooks with a code image", code_files(hooked), true, CodeModLoadError::Good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t used = 0;
        // The mods gather in one manager and all start at mod_start; only the returned error
        // matters, so they may overwrite each other.
        EXPECT_EQ(load_code(add_code_mod(c.name, c.files), mod_start, used, c.hooks_available), c.expected);
    }
}

TEST_F(ModCodeLoading, TheGameAndTheModItselfNeedNoManifestEntryButADeclaredDependencyIsAccepted) {
    ModCodeBuilder code = small_mod();
    code.add_import("recomp_printf", code.add_dependency("*"));
    code.add_dependency(".");
    code.add_import("helper", code.add_dependency("other.mod"));
    // The manifest names only other.mod: "*" stands for the game and "." for the mod itself. No
    // mod called other.mod is opened here, and loading the code does not ask for one.
    std::size_t declared = add_code_mod("declared", code_files(code), {{"other.mod", {1, 0, 0, ""}, false}});
    uint32_t used = 0;
    EXPECT_EQ(load_code(declared, mod_start, used), CodeModLoadError::Good);
}

TEST_F(ModCodeLoading, TwoModsPlacedOneAfterTheOtherFillTheirTablesAndCountTheirEvents) {
    std::size_t first = add_code_mod("first", code_files(small_mod()));
    std::size_t second = add_code_mod("second", code_files(small_mod()));
    uint64_t events_before = ModContextTestAccess::num_events(*manager);
    uint32_t first_used = 0;
    uint32_t second_used = 0;
    ASSERT_EQ(load_code(first, mod_start, first_used), CodeModLoadError::Good);
    // The used size includes the gap and the rounding, so the next mod can start right at
    // mod_start + first_used.
    ASSERT_EQ(load_code(second, mod_start + first_used, second_used), CodeModLoadError::Good);

    EXPECT_EQ(mod(first).section_load_addresses, std::vector<uint32_t>{mod_start});
    EXPECT_EQ(mod(second).section_load_addresses, std::vector<uint32_t>{mod_start + 1136});
    EXPECT_EQ(first_used + second_used, 2272u);
    // Offset 96 is word 24 of the second mod, its last: 0x66660000 + 0x18.
    EXPECT_EQ(recomp::load_u32(rdram, mod_start + 1136 + 96), 0x66660018u);
    // Counted as a difference, so events the manager has from the start do not matter; each mod
    // brings one.
    EXPECT_EQ(ModContextTestAccess::num_events(*manager), events_before + 2);
    // Both mods use the same names without a clash, because the tables belong to the single mod;
    // the values are indices inside it.
    EXPECT_EQ(mod(second).exported_functions.at("mod_entry"), 0u);
    EXPECT_EQ(mod(second).events_by_name.at("mod_ready"), 0u);
    EXPECT_EQ(mod(second).recompiler_context->rom_bytes, small_mod().binary());
    EXPECT_TRUE(mod(second).recompiler_context->treat_ref_sections_relocatable);
}

TEST_F(ModCodeLoading, HooksOfOneTargetShareASlotAndEntryAndReturnTakeTwo) {
    ModCodeBuilder at_entry = small_mod();
    at_entry.add_hook({0, 0x1000, 0x80000400, 0});
    ModCodeBuilder entry_and_return = small_mod();
    entry_and_return.add_hook({0, 0x1000, 0x80000400, 0});
    // The last field tells the two kinds apart: 0 hooks the entry of the function, 1 its return.
    entry_and_return.add_hook({0, 0x1000, 0x80000400, 1});
    uint32_t used = 0;
    ASSERT_EQ(load_code(add_code_mod("entry", code_files(at_entry)), mod_start, used), CodeModLoadError::Good);
    // The address is computed before the call, so used can serve as input here and still receive
    // the second mod's size.
    ASSERT_EQ(load_code(add_code_mod("both", code_files(entry_and_return)), mod_start + used, used),
              CodeModLoadError::Good);
    const auto& slots = ModContextTestAccess::hook_slot_indices(*manager);
    // Three hooks take two slots: the second mod's entry hook reuses slot 0 and its return hook
    // opens slot 1.
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots.at({0x1000, 0x80000400, false}), 0u);
    EXPECT_EQ(slots.at({0x1000, 0x80000400, true}), 1u);
}

TEST_F(ModCodeLoading, AModWhoseSectionWouldPassTheWritableMemoryIsRefused) {
    uint32_t used = 0;
    // 0x9FFFFFA0 + 100 bytes is 0xA0000004, four bytes too far.
    EXPECT_EQ(load_code(add_code_mod("late", code_files(small_mod())), 0x9FFFFFA0, used),
              CodeModLoadError::FailedToParseSymbolFile);
}

// --- building a placed mod's code ---------------------------------------------------------------

std::filesystem::path in_library_folder(const std::string& name) {
    // The mods' root paths lie in the libraries' folder because offline and native libraries are
    // looked for beside the mod.
    return std::filesystem::path(KORVEL_MOD_LIBRARIES) / name;
}

void mod_function(uint8_t*, recomp_context*) {}

// The mod the offline test libraries were built for: four functions, the first exported as
// "alpha"; each returns at once, so the live recompiler builds it too. `vram` 0x80000400 with
// `fixed` puts the first function where the tests' game function is.
ModCodeBuilder offline_shaped_mod(uint32_t vram = 0x80000000, bool fixed = false) {
    ModCodeBuilder mod;
    uint16_t section = mod.add_section(vram, 0, fixed);
    for (int i = 0; i < 4; ++i) {
        // Two words make 8 bytes, so the functions lie at vram and 8, 16 and 24 bytes after it.
        mod.add_function(section, {0x03E00008, 0x00000000});
    }
    mod.add_export(0, "alpha");
    return mod;
}

class ModCodeBuilding : public ModCodeLoading {
protected:
    void SetUp() override {
        ModCodeLoading::SetUp();
        // The hook slots are not part of the manager created for each test, so they are cleared
        // before and after.
        recomp::mods::clear_hook_slots();
    }
    void TearDown() override {
        recomp::mods::clear_hook_slots();
    }

    // A code mod at `root` placed from the first mod address.
    std::size_t placed_mod(const std::filesystem::path& root, const ModCodeBuilder& code) {
        // The index in front keeps the ids distinct when several mods share a root, such as
        // 1.whole.offline.ztk and 2.whole.offline.ztk.
        std::string mod_id = std::to_string(manager->num_opened_mods()) + "." + root.filename().string();
        test_support::add_opened_mod(*manager, {.mod_id = mod_id,
                                                .root_path = root.string(),
                                                .game_indices = {korvel},
                                                .content_types = {code_content},
                                                .files = code_files(code)});
        std::size_t mod_index = manager->num_opened_mods() - 1;
        uint32_t used = 0;
        // Mods lie 0x10000 apart, so mod 2 starts at 0x81020000. EXPECT is used because ASSERT
        // cannot leave a function that returns a value.
        EXPECT_EQ(load_code(mod_index, mod_start + 0x10000 * static_cast<uint32_t>(mod_index), used),
                  CodeModLoadError::Good);
        return mod_index;
    }
    CodeModLoadError build(std::size_t mod_index, std::string& detail) {
        return ModContextTestAccess::load_mod_callbacks_and_code(*manager, mod_index, 0, detail);
    }
};

TEST_F(ModCodeBuilding, TheModsNameSaysWhetherItsCodeComesFromItsLibraryOrIsRecompiled) {
    struct Case {
        const char* root;
        CodeModLoadError expected;
        std::string detail;
    };
    // A name with something before ".offline.ztk", an ending of 12 characters, takes its code from
    // the .so of the same name beside it. For a version error the detail is the bare file name,
    // followed by the version if there is one; for a library that is not usable it is the whole
    // path.
    const Case cases[] = {
        {"whole.offline.ztk", CodeModLoadError::Good, ""},
        {"version2.offline.ztk", CodeModLoadError::UnsupportedApiVersion, "version2.offline.so:2"},
        {"unversioned.offline.ztk", CodeModLoadError::NoApiVersion, "unversioned.offline.so"},
        {"no_func_3.offline.ztk", CodeModLoadError::FailedToLoadOfflineLibrary,
         in_library_folder("no_func_3.offline.so").string()},
        {"x.offline.ztk", CodeModLoadError::FailedToLoadOfflineLibrary, in_library_folder("x.offline.so").string()},
        {"offline.ztk", CodeModLoadError::Good, ""},  // 11 characters: recompiled
        {"hud.ztk", CodeModLoadError::Good, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        std::size_t mod_index = placed_mod(in_library_folder(c.root), offline_shaped_mod());
        std::string detail;
        EXPECT_EQ(build(mod_index, detail), c.expected);
        EXPECT_EQ(detail, c.detail);
        // A library whose version is refused keeps its handle; one that is not usable leaves none.
        EXPECT_EQ(mod(mod_index).code_handle != nullptr, c.expected != CodeModLoadError::FailedToLoadOfflineLibrary);
    }
}

TEST_F(ModCodeBuilding, AnOfflineModMayNotReplaceAFunctionAnotherModHooks) {
    ModCodeBuilder hooker = small_mod();
    hooker.add_hook({0, 0x1000, 0x80000400, 0});
    ModCodeBuilder replacing = offline_shaped_mod();
    replacing.add_replacement({0, 0x1000, 0x80000400, 0});
    ModCodeBuilder replacing_other = offline_shaped_mod();
    // Address 0x80000800 is hooked by no mod, so this mod shows that replacing a function is
    // allowed by itself.
    replacing_other.add_replacement({0, 0x1000, 0x80000800, 0});

    placed_mod(in_library_folder("hooker.ztk"), hooker);
    std::size_t hooked = placed_mod(in_library_folder("whole.offline.ztk"), replacing);
    std::size_t unhooked = placed_mod(in_library_folder("whole.offline.ztk"), replacing_other);
    // The tables are prepared after all mods are placed and before one is built, since the check
    // needs the hooks of the other mods.
    ModContextTestAccess::prepare_hook_and_event_tables(*manager);
    // Preset to show that a refusal clears an old detail.
    std::string detail = "earlier";
    EXPECT_EQ(build(hooked, detail), CodeModLoadError::OfflineModHooked);
    EXPECT_EQ(detail, "");
    EXPECT_EQ(build(unhooked, detail), CodeModLoadError::Good);
}

TEST_F(ModCodeBuilding, AModFunctionAtAGameFunctionsAddressTakesItsPlace) {
    // Stands for the game's own entry at this address, which building the mod has to replace.
    recomp::overlays::function_map.insert(0x80000400, mod_function);
    std::size_t mod_index = placed_mod(in_library_folder("over.ztk"), offline_shaped_mod(0x80000400, true));
    std::string detail;
    ASSERT_EQ(build(mod_index, detail), CodeModLoadError::Good);
    auto entry = [&](uint64_t i) {
        return std::get<recomp_func_t*>(mod(mod_index).code_handle->get_function_handle(i));
    };
    EXPECT_EQ(recomp::overlays::function_map.find(0x80000400), entry(0));
    // The second function lies 8 bytes on. The test inserted no entry there, so the one found
    // comes from the mod.
    EXPECT_EQ(recomp::overlays::function_map.find(0x80000408), entry(1));
}

TEST_F(ModCodeBuilding, NativeLibrariesFillTheExportsOrNameWhatFailed) {
    using Libraries = std::vector<recomp::mods::NativeLibraryManifest>;
    struct Case {
        const char* name;
        Libraries libraries;
        CodeModLoadError expected;
        std::string detail;
        std::vector<std::string> exports;
        // Number of library records in the mod after building, failed ones included.
        std::size_t records;
    };
    // What was filled before an error stays: with "volume" listed twice, the first library's
    // export remains and both libraries have a record. A library that fails to load still leaves a
    // record, while a name pointing out of the mod's folder leaves none.
    const Case cases[] = {
        {"two libraries",
         {{"audio", {"volume", "gain"}}, {"effects", {"echo"}}},
         CodeModLoadError::Good,
         "",
         {"echo", "gain", "volume"},
         2},
        {"a function listed by both",
         {{"audio", {"volume"}}, {"effects", {"volume"}}},
         CodeModLoadError::DuplicateExport,
         "volume",
         {"volume"},
         2},
        {"a function the library lacks",
         {{"audio", {"mix"}}},
         CodeModLoadError::NativeExportNotFound,
         "audio:mix",
         {},
         1},
        {"a library that does not load",
         {{"absent", {"mix"}}},
         CodeModLoadError::FailedToLoadNativeLibrary,
         "absent.so",
         {},
         1},
        {"a library without a version",
         {{"unversioned", {"hum"}}},
         CodeModLoadError::NoApiVersion,
         "unversioned.so",
         {},
         1},
        {"a name reaching out of the folder",
         {{"../audio", {"volume"}}},
         CodeModLoadError::FailedToLoadNativeLibrary,
         "../audio.so",
         {},
         0},
        {"an absolute name",
         {{"/usr/lib/audio", {"volume"}}},
         CodeModLoadError::FailedToLoadNativeLibrary,
         "/usr/lib/audio.so",
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t mod_index = placed_mod(in_library_folder("natives.ztk"), offline_shaped_mod());
        // Set after placing, which does not need the list; building the code reads it.
        mod(mod_index).manifest.native_libraries = c.libraries;
        std::string detail;
        EXPECT_EQ(build(mod_index, detail), c.expected);
        EXPECT_EQ(detail, c.detail);
        std::vector<std::string> exports;
        for (const auto& [name, function] : mod(mod_index).native_exports) {
            EXPECT_NE(function, nullptr);
            exports.push_back(name);
        }
        std::sort(exports.begin(), exports.end());
        EXPECT_EQ(exports, c.exports);
        EXPECT_EQ(mod(mod_index).loaded_native_libraries.size(), c.records);
    }
}

}  // namespace

}  // namespace mod_code_loading_test
