// A code mod end to end through the test host: it replaces one game function and hooks another
// at its entry and at its return; the game's boot then finds the replacement at the first and
// the hook calls around the second, whichever way it calls them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hooked_functions_run.h"
#include "support/bps_patch_builder.h"
#include "support/child_process.h"
#include "support/hookable_game_code.h"
#include "support/mips_assembler.h"
#include "support/mod_code_files.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"
#include "test_paths.h"

namespace hooked_functions_run_test {

namespace {

namespace fs = std::filesystem;
namespace hookable = test_support::hookable;
using namespace test_support::mips;

// Appends `tag` to the hook log (hooked_functions_run.h).
std::vector<uint32_t> log_tag(uint16_t tag) {
    return {
        i_type(op_lui, zero, t0, static_cast<uint16_t>(test_support::hook_log >> 16)),
        i_type(op_lw, t0, t1, 0),
        r_type(fn_sll, zero, t1, t2, 2),
        r_type(fn_addu, t2, t0, t2),
        i_type(op_addiu, zero, t3, tag),
        i_type(op_sw, t2, t3, 4),
        i_type(op_addiu, t1, t1, 1),
        jr_ra,
        i_type(op_sw, t0, t1, 0),
    };
}

// One section: add_offset's replacement (v0 = a0 + 0x700), then call_add's entry hook (logs
// 0xE) and its return hook (logs 0xF).
test_support::mod_code::ModCodeBuilder hooking_mod() {
    test_support::mod_code::ModCodeBuilder builder({{hookable::calls_rom, 0}, {hookable::relocated_rom, 1}});
    const uint16_t section = builder.add_section(0x80000000);
    const auto replacement =
        static_cast<uint32_t>(builder.add_function(section, {jr_ra, i_type(op_addiu, a0, v0, 0x700)}));
    const auto at_entry = static_cast<uint32_t>(builder.add_function(section, log_tag(0xE)));
    const auto at_return = static_cast<uint32_t>(builder.add_function(section, log_tag(0xF)));
    builder.add_replacement({replacement, hookable::calls_rom, hookable::add_offset, 0});
    builder.add_hook({at_entry, hookable::calls_rom, hookable::call_add, 0});
    builder.add_hook({at_return, hookable::calls_rom, hookable::call_add, 1});
    return builder;
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void write_manifest(const fs::path& folder, const std::string& mod_id) {
    write_text(folder / "mod.json",
               R"({"game_id": "korvel", "id": ")" + mod_id + R"(", "display_name": "The )" + mod_id +
                   R"(", "version": "1.0.0", "authors": ["Someone"], "minimum_recomp_version": "0.1.0"})");
}

class HookedFunctionsRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app);
        fs::copy_file(KORVEL_TEST_HOST_PATH, exe);
        test_support::write_cartridge(dump, test_support::hooked_functions_image(),
                                      test_support::CartridgeByteOrder::z64);
        const fs::path mod = app / "runtime" / "mods" / "hooks";
        write_manifest(mod, "hooks.test");
        test_support::mod_code::write_mod_code_files(mod, code.files());
    }

    // The run's boot ends it once the hooked functions have run; the seconds only bound a run
    // that never gets there.
    test_support::ChildOutcome run() const {
        return test_support::run_executable(
            exe, {"--test-hooked-functions", "--headless", "--rom", dump.string(), "--seconds", "120"});
    }

    // The heap starts at the first 16-byte boundary after the mod's one section and the
    // 1,024-byte gap that follows it.
    std::string heap_line() const {
        const std::size_t section_size = (code.binary().size() + 15) / 16 * 16;
        char text[64];
        std::snprintf(text, sizeof(text), "Initializing recomp heap at offset 0x%08zX",
                      0x01000000 + section_size + 1024);
        return text;
    }

    test_support::TemporaryFolder temporary;
    fs::path app = temporary.path() / "app";
    fs::path exe = app / "KorvelDunmereRecompiled";
    fs::path dump = temporary.path() / "hooked.z64";
    test_support::mod_code::ModCodeBuilder code = hooking_mod();
};

// add_offset(5) is the replacement's 0x705; call_add(5) calls it through the function table
// (0x705 + 0x20); each call of call_add logs its entry hook, then its return hook.
constexpr const char* hooked_line =
    "[test-host] hooked functions: add_offset(5)=0x705 call_add(5)=0x725 native call_add(6)=0x726 hooks=E F E F";

TEST_F(HookedFunctionsRun, ACodeModReplacesOneFunctionAndHooksAnotherAtEntryAndReturn) {
    test_support::ChildOutcome outcome = run();
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("Loading mod hooks.test\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(heap_line()), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(hooked_line), std::string::npos) << outcome.err;
}

// A second mod patches the cartridge: call_add's last instruction adds 0x40 instead of 0x20.
// The hooked call_add is recompiled from the cartridge as it was before the patch.
TEST_F(HookedFunctionsRun, WithACartridgePatchTheHookedFunctionIsRecompiledFromTheImageBeforeIt) {
    const std::vector<uint8_t>& image = test_support::hooked_functions_image();
    const std::size_t patched_word = hookable::calls_rom + 0x10 + 7 * 4;
    const uint32_t add_0x40 = i_type(op_addiu, v0, v0, 0x40);
    test_support::bps::PatchBuilder patch({image.begin(), image.end()});
    patch.source_read(patched_word)
        .target_read({static_cast<uint8_t>(add_0x40 >> 24), static_cast<uint8_t>(add_0x40 >> 16),
                      static_cast<uint8_t>(add_0x40 >> 8), static_cast<uint8_t>(add_0x40)})
        .source_read(image.size() - patched_word - 4);
    const fs::path patch_mod = app / "runtime" / "mods" / "patch";
    write_manifest(patch_mod, "patch.test");
    const test_support::bps::Bytes bytes = patch.finish();
    std::ofstream(patch_mod / "patch.bps", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    test_support::ChildOutcome outcome = run();
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("Loading mod patch.test\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(hooked_line), std::string::npos) << outcome.err;
}

}  // namespace

}  // namespace hooked_functions_run_test
