// The functions exported to mods, called by name as linked mod code reaches them, against the
// program's mod manager holding opened mods.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mod_context_fixture.h"
#include "recomp/arithmetic.h"
#include "recomp/game.h"
#include "recomp/memory.h"
#include "recomp/mod_bridge.h"
#include "recomp/mods/mod_exports.h"
#include "recomp/overlays.h"
#include "recomp/patch_heap.h"
#include "save_game_fixture.h"

namespace mod_exports_test {

namespace {

namespace fs = std::filesystem;
using namespace recomp;

constexpr uint32_t argument_text = 0x80300000;  // where a test puts a string argument
// Well above argument_text, so blocks handed out by the heap do not overwrite the argument a test
// has just placed.
constexpr uint32_t heap_start = 0x81000000;
// Indices in the order SetUp opens the mods; the indexed exports take them to tell which mod is
// calling.
constexpr std::size_t alpha = 0, beta = 1;

// Mods: 0 "alpha.mod" 1.2.3 at /mods/alpha.ztk, depending on beta.mod 1.0.0, gamma.mod 2.0.0 and
// delta.mod 1.0.0, with options of every kind; 1 "beta.mod" 1.0.0 at the relative path
// relative/beta; 2 "gamma.mod" 1.9.9; 3 "other.mod". Loaded: beta, gamma and other.
class ModExportsTest : public test_support::SaveGameTest {
protected:
    void SetUp() override {
        SaveGameTest::SetUp();
        set_config_path(folder.path());
        auto owned = std::make_unique<mods::ModContext>();
        // Kept before ownership moves to install_mod_support below, so the tests can still reach
        // the manager's mods and options.
        manager = owned.get();
        test_support::add_opened_mod(
            *manager, {.mod_id = "alpha.mod",
                       .root_path = "/mods/alpha.ztk",
                       .version = {1, 2, 3, ""},
                       .dependencies = {
                           {"beta.mod", {1, 0, 0, ""}}, {"gamma.mod", {2, 0, 0, ""}}, {"delta.mod", {1, 0, 0, ""}}}});
        test_support::add_opened_mod(*manager, {.mod_id = "beta.mod", .root_path = "relative/beta"});
        test_support::add_opened_mod(*manager, {.mod_id = "gamma.mod", .version = {1, 9, 9, ""}});
        test_support::add_opened_mod(*manager, {.mod_id = "other.mod"});
        // The numbers repeat the opening order. Alpha is left unmarked, and delta.mod is never
        // opened at all, which makes it the dependency that is required but not loaded.
        mods::ModContextTestAccess::mark_loaded(*manager, "beta.mod", 1);
        mods::ModContextTestAccess::mark_loaded(*manager, "gamma.mod", 2);
        mods::ModContextTestAccess::mark_loaded(*manager, "other.mod", 3);
        add_alpha_options();
        previous = install_mod_support(std::move(owned));
        // The string exports take their results from this heap, so it has to be set up before a
        // test calls one.
        start_heap(heap_start);
        // Puts the exports under their names; call_indexed and call_plain look them up by those
        // names and fail on a null result.
        mods::register_config_exports();
    }
    void TearDown() override {
        // Puts back the mod support that was installed before the test. The test's own manager
        // comes back as the return value and is dropped here, so `manager` must not be used after
        // this line.
        install_mod_support(std::move(previous));
        SaveGameTest::TearDown();
    }

    config::Config& alpha_config() {
        return mods::ModContextTestAccess::opened_mod(*manager, alpha).config;
    }

    void add_alpha_options() {
        config::Config& config = alpha_config();
        const struct {
            const char* id;
            // One value for each edge of the conversion to a word: a fraction on either side of
            // zero, a number beyond each end of the signed range, and NaN. The limits of plus and
            // minus 1e12 leave 1e10 inside the option's range.
            double value;
        } numbers[] = {{"positive", 2.9},
                       {"negative", -2.9},
                       {"huge", 1e10},
                       {"tiny", -1e10},
                       {"nan", std::numeric_limits<double>::quiet_NaN()}};
        for (const auto& number : numbers) {
            config.add_number_option(number.id, number.id, "", -1e12, 1e12, 0.1, 1, false, number.value, false);
        }
        config.add_enum_option("mode", "Mode", "", {{0, "a", "A"}, {1, "b", "B"}, {2, "c", "C"}}, 2, false);
        // The largest 32-bit value: read as a word it is sign-extended to all ones, read as a
        // double it stays 4294967295.
        config.add_enum_option("wide", "Wide", "", {{0xFFFFFFFF, "all", "All"}}, 0xFFFFFFFF, false);
        config.add_bool_option("on", "On", "", true, false);
        config.add_string_option("empty", "Empty", "", "", false);
    }

    // Tests call this again to get an empty heap with fresh statistics, or to place the heap at
    // another address.
    void start_heap(uint32_t address) {
        testing::internal::CaptureStdout();  // the heap's announcement
        init_recomp_heap(rdram, address);
        testing::internal::GetCapturedStdout();
    }
    // The heap keeps its bookkeeping in console memory, so a PatchHeap made on the same address
    // sees what the exports allocated.
    PatchHeapStatistics heap_statistics(uint32_t address = heap_start) {
        return PatchHeap(rdram, address).statistics();
    }

    // Puts `text` with its zero where a0 points.
    void pass_string(const std::string& text) {
        // The size plus one takes in the zero that c_str() guarantees; without it the export would
        // read on into whatever an earlier, longer argument left behind.
        copy_to_console(rdram, argument_text, text.c_str(), static_cast<uint32_t>(text.size() + 1));
        // The 64-bit register holds a 32-bit address sign-extended, so 0x80300000 becomes
        // 0xFFFFFFFF80300000.
        ctx.r4 = sign_extend(argument_text);
    }

    // For exports whose result depends on the calling mod: the index is passed beside the
    // registers, not in one of them. These have a lookup of their own, apart from the exports that
    // call_plain reaches.
    void call_indexed(const char* name, std::size_t mod_index) {
        overlays::ModIndexExportFunc* function = overlays::find_base_export_with_mod_index(name);
        ASSERT_NE(function, nullptr) << name;
        function(rdram, &ctx, mod_index);
    }
    void call_plain(const char* name) {
        recomp_func_t* function = overlays::find_base_export(name);
        ASSERT_NE(function, nullptr) << name;
        function(rdram, &ctx);
    }

    // The console string v0 points at.
    std::string returned_string() {
        return mods::read_guest_string(rdram, static_cast<uint32_t>(ctx.r2));
    }

    mods::ModContext* manager = nullptr;
    // The support that was in place before SetUp, held here so TearDown can reinstall it.
    std::unique_ptr<mods::ModSupport> previous;
};

TEST_F(ModExportsTest, OptionsReadAsWordsDoublesAndStringsByTheirKind) {
    struct Case {
        const char* option;
        uint64_t word;  // v0, sign-extended
        double number;
        std::optional<std::string> text;
    };
    // Fractions are cut toward zero, so 2.9 reads as 2 and -2.9 as -2, which is 0xFFFFFFFE
    // sign-extended to 64 bits. An unknown name, or an option of another kind, reads as zero
    // rather than as an error.
    const Case cases[] = {
        {"unknown", 0, 0.0, std::nullopt},
        {"positive", 2, 2.9, std::nullopt},
        {"negative", 0xFFFFFFFFFFFFFFFE, -2.9, std::nullopt},
        {"speed", 5, 5.0, std::nullopt},
        // Beyond a signed word the word read saturates; NaN reads as 0.
        {"huge", 0x7FFFFFFF, 1e10, std::nullopt},
        {"tiny", 0xFFFFFFFF80000000, -1e10, std::nullopt},
        {"nan", 0, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"mode", 2, 2.0, std::nullopt},
        {"wide", 0xFFFFFFFFFFFFFFFF, 4294967295.0, std::nullopt},
        {"on", 1, 1.0, std::nullopt},
        {"fast", 0, 0.0, std::nullopt},
        {"title", 0, 0.0, "alpha.mod"},
        {"empty", 0, 0.0, ""},
    };
    for (const Case& c : cases) {
        pass_string(c.option);
        call_indexed("recomp_get_config_u32", alpha);
        EXPECT_EQ(ctx.r2, c.word) << c.option;

        pass_string(c.option);
        // A pattern that no case expects, so an export that leaves f0 alone fails even where the
        // answer is 0.0.
        ctx.f0.u64 = 0x1234567812345678;
        call_indexed("recomp_get_config_double", alpha);
        // Compared as bits because NaN is unequal to itself; this also tells 0.0 from -0.0.
        EXPECT_EQ(std::bit_cast<uint64_t>(ctx.f0.d), std::bit_cast<uint64_t>(c.number)) << c.option;

        pass_string(c.option);
        call_indexed("recomp_get_config_string", alpha);
        // An empty string is still a string: the option "empty" must give a nonzero address
        // holding just the zero byte, while options that are not strings give address 0.
        if (c.text) {
            ASSERT_NE(ctx.r2, 0u) << c.option;
            EXPECT_EQ(ctx.r2, sign_extend(static_cast<uint32_t>(ctx.r2))) << "a sign-extended console address";
            EXPECT_EQ(returned_string(), *c.text) << c.option;
            EXPECT_NE(heap_statistics().allocated, 0u);
            // The caller owns the returned string and hands the same address back in a0 to free
            // it; the check at the end of the loop fails if the block stays allocated.
            ctx.r4 = ctx.r2;
            call_plain("recomp_free_config_string");
        } else {
            EXPECT_EQ(ctx.r2, 0u) << c.option;
        }
        EXPECT_EQ(heap_statistics().allocated, 0u) << c.option << ": nothing left allocated";
    }
}

// A returned string takes the smallest multiple of 16 bytes that holds it and its zero, and
// reads byte by byte in the console's order.
TEST_F(ModExportsTest, AReturnedStringTakesTheSmallestBlockOfSixteensThatHoldsItsZero) {
    struct Case {
        std::size_t length;
        uint32_t block;
    };
    // The lengths lie on both sides of each step: 15 characters and the zero fill 16 bytes, 16
    // need 17 and take 32, 31 fill 32, and 32 need 33 and take 48.
    for (Case c : {Case{0, 16}, Case{1, 16}, Case{15, 16}, Case{16, 32}, Case{31, 32}, Case{32, 48}}) {
        // A new heap for each length, so that peak_request comes from this one string and not from
        // an earlier case.
        start_heap(heap_start);
        std::string text;
        for (std::size_t i = 0; i < c.length; ++i) {
            // Neighbouring characters differ, so bytes swapped within a word would be noticed.
            text.push_back(static_cast<char>('A' + i % 26));
        }
        alpha_config().set_option_value("title", text);
        pass_string("title");
        call_indexed("recomp_get_config_string", alpha);
        ASSERT_NE(ctx.r2, 0u);
        EXPECT_EQ(heap_statistics().peak_request, c.block) << c.length;
        const auto address = static_cast<uint32_t>(ctx.r2);
        for (std::size_t i = 0; i < c.length; ++i) {
            EXPECT_EQ(load_u8(rdram, address + static_cast<uint32_t>(i)), static_cast<uint8_t>(text[i])) << i;
        }
        EXPECT_EQ(load_u8(rdram, address + static_cast<uint32_t>(c.length)), 0u);
    }
}

// A heap with no room: every export that returns a string gives 0 and writes nothing.
TEST_F(ModExportsTest, WithTheHeapFullTheStringExportsReturnZeroAndWriteNothing) {
    constexpr uint32_t small_heap = 0x9FFFFF00;  // 256 bytes up to the end of the writable window
    start_heap(small_heap);
    // Asks for the smallest amount until it is refused, so that no block is left for even the
    // shortest string.
    while (recomp_alloc(rdram, 1) != nullptr) {
    }
    // Taken after the filling, so it already holds the used-up heap, header included, and any
    // later difference comes from the exports.
    std::vector<uint8_t> arena_before(0x100);
    copy_from_console(arena_before.data(), rdram, small_heap, 0x100);
    const uint64_t failures_before = heap_statistics(small_heap).out_of_memory_count;

    const struct {
        const char* name;
        bool indexed;
    } exports[] = {{"recomp_get_config_string", true},
                   {"recomp_get_save_file_path", false},
                   {"recomp_get_mod_folder_path", false},
                   {"recomp_get_mod_file_path", true}};
    for (const auto& e : exports) {
        pass_string("title");
        // A nonzero value beforehand, so the 0 expected below has to be written by the export
        // itself.
        ctx.r2 = 0x77;
        if (e.indexed) {
            call_indexed(e.name, alpha);
        } else {
            call_plain(e.name);
        }
        EXPECT_EQ(ctx.r2, 0u) << e.name;
    }
    // Each of the four exports tries one allocation and gives up after it fails; a second try
    // would raise the count further.
    EXPECT_EQ(heap_statistics(small_heap).out_of_memory_count, failures_before + 4);
    std::vector<uint8_t> arena_after(0x100);
    copy_from_console(arena_after.data(), rdram, small_heap, 0x100);
    // Only the failure count (and the largest request) in the header changed.
    for (uint32_t offset = 0x94; offset < 0xA0; ++offset) {
        // Copies the old bytes over the 12 at 0x94 to 0x9F, so the comparison after the loop
        // covers everything else exactly.
        arena_after[offset] = arena_before[offset];
    }
    EXPECT_EQ(arena_after, arena_before);
}

TEST_F(ModExportsTest, TheModVersionGoesToTheThreeWordsGiven) {
    // Neither in order nor adjacent: an export that took one address and wrote three words in a
    // row would hit the filler between them.
    const uint32_t major = 0x80200010, minor = 0x80200000, patch = 0x80200008;
    for (uint32_t address = 0x80200000; address < 0x80200018; address += 4) {
        store_u32(rdram, address, 0xEEEEEEEE);
    }
    ctx.r4 = sign_extend(major);
    ctx.r5 = sign_extend(minor);
    ctx.r6 = sign_extend(patch);
    call_indexed("recomp_get_mod_version", alpha);
    EXPECT_EQ(load_u32(rdram, major), 1u);
    EXPECT_EQ(load_u32(rdram, minor), 2u);
    EXPECT_EQ(load_u32(rdram, patch), 3u);
    for (uint32_t untouched : {0x80200004u, 0x8020000Cu, 0x80200014u}) {
        EXPECT_EQ(load_u32(rdram, untouched), 0xEEEEEEEEu);
    }
}

// The manifest is consulted before the loaded mods: gamma.mod 1.9.9 is too old for alpha, which
// asks for 2.0.0 and gets 3, but the same loaded mod gives beta 1 because beta does not list it.
TEST_F(ModExportsTest, DependencyStatesAreThoseOfTheCallingModsManifest) {
    struct Case {
        std::size_t caller;
        const char* dependency;
        uint64_t status;
    };
    const Case cases[] = {
        {alpha, "beta.mod", 0},   // loaded at 1.0.0, 1.0.0 required
        {alpha, "other.mod", 1},  // loaded, but not in alpha's manifest
        {alpha, "delta.mod", 2},  // required, not loaded
        {alpha, "gamma.mod", 3},  // loaded at 1.9.9, 2.0.0 required
        {beta, "gamma.mod", 1},   // beta lists no dependency
    };
    for (const Case& c : cases) {
        pass_string(c.dependency);
        call_indexed("recomp_is_dependency_met", c.caller);
        EXPECT_EQ(ctx.r2, c.status) << c.caller << " " << c.dependency;
    }
}

TEST_F(ModExportsTest, EachModGetsItsOwnPathAndTheModsFolderMadeAbsolute) {
    call_indexed("recomp_get_mod_file_path", alpha);
    EXPECT_EQ(returned_string(), "/mods/alpha.ztk");
    // A relative root is joined to the current directory, whereas alpha's absolute path above
    // comes back unchanged.
    call_indexed("recomp_get_mod_file_path", beta);
    EXPECT_EQ(returned_string(), (fs::current_path() / "relative/beta").string());

    // Changed after SetUp to show that the export works from the path set at the time of the call;
    // a relative one is made absolute in the same way.
    set_config_path("relative-config");
    call_plain("recomp_get_mod_folder_path");
    EXPECT_EQ(returned_string(), (fs::current_path() / "relative-config" / "mods").string());
    set_config_path(folder.path());
    call_plain("recomp_get_mod_folder_path");
    EXPECT_EQ(returned_string(), (folder.path() / "mods").string());
}

// The save file a mod switches to lies in its own folder of the saves folder, and the path
// export names the active file.
TEST_F(ModExportsTest, AModSwitchesToASaveFileInItsOwnFolder) {
    start_game("mod-exports", SaveType::sram);
    pass_string("slot2");
    call_indexed("recomp_change_save_file", alpha);
    // The folder comes from the calling mod's id and the extension is added, so the name "slot2"
    // passed by alpha becomes alpha.mod/slot2.bin.
    EXPECT_EQ(get_save_file_path(), saves() / "alpha.mod" / "slot2.bin");
    call_plain("recomp_get_save_file_path");
    EXPECT_EQ(returned_string(), (saves() / "alpha.mod" / "slot2.bin").string());

    // This name would climb out of beta's folder. The switch is refused with a line on stderr, and
    // the file alpha chose stays active.
    pass_string("../elsewhere");
    testing::internal::CaptureStderr();
    call_indexed("recomp_change_save_file", beta);
    std::string refusal = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(refusal.starts_with("[saves] refused to change the save file")) << refusal;
    EXPECT_EQ(get_save_file_path(), saves() / "alpha.mod" / "slot2.bin");
}

}  // namespace

}  // namespace mod_exports_test
