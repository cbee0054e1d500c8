// The game start runs once per process (its state and the runtime's threads are process-wide),
// so every case runs in a child process.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "osrt/threads.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/game_start.h"
#include "recomp/mod_bridge.h"
#include "recomp/mods/mod_context.h"
#include "recomp/overlays.h"
#include "recomp/pi.h"
#include "recomp/saves.h"
#include "recording_mod_support.h"
#include "support/bps_patch_builder.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"

namespace game_start_test {

namespace {

using test_support::run_in_child;

// Section start and entry point are the same address: BootSection maps cartridge offset 0x1000
// here and puts its one function at offset 0. The probes rely on that pair when they compare
// console memory with the image.
constexpr uint32_t entry_address = 0x80000400;
// Built on first use and kept for the life of the process. The digest in the game entry, the dump
// on disk and the bytes the tests expect all come from this image, so a change to it stays
// consistent everywhere.
const std::vector<uint8_t>& image() {
    static const std::vector<uint8_t> cartridge = test_support::make_cartridge_image("Korvel Tamsk", 99);
    return cartridge;
}

// The boot routine the tests register: reports what the game start prepared for it.
void boot_probe(uint8_t* rdram, recomp_context* ctx) {
    // The four bytes at cartridge offset 0x1000 are joined most significant first, to match what
    // load_u32 gives for the same word once the boot segment has been loaded at entry_address.
    uint32_t first_code_word = (uint32_t{image()[0x1000]} << 24) | (uint32_t{image()[0x1001]} << 16) |
                               (uint32_t{image()[0x1002]} << 8) | image()[0x1003];
    // Checks are printed as 0 or 1 because this runs in a child process, where the parent sees
    // only the text. The odd check compares f_odd with an address inside this very ctx, so it
    // gives 0 if the pointer was left aimed at another context.
    std::printf(
        "boot: tv=%u base=%08X reset=%u memory=%08X code=%d odd=%d save=%d\n", recomp::load_u32(rdram, 0x80000300),
        recomp::load_u32(rdram, 0x80000308), recomp::load_u32(rdram, 0x8000030C), recomp::load_u32(rdram, 0x80000318),
        recomp::load_u32(rdram, entry_address) == first_code_word,
        ctx->f_odd == reinterpret_cast<uint8_t*>(ctx) + 0x104, recomp::running_save_type() == recomp::SaveType::any);
}

// Leaves the entry function by an exception instead of a return. The test that registers it still
// expects run() to give 1, so the start has to absorb the exception rather than let it end the
// child.
void destroying_boot(uint8_t*, recomp_context*) {
    throw osrt::thread_terminated();
}

// A mod's patch writes these bytes at this cartridge offset.
constexpr uint32_t patched_offset = 0x200000;
// The length matters: four bytes fill the middle of the 12-byte read in cartridge_probe, and the
// patch test subtracts 4 to work out what is left of the image after them.
const std::vector<uint8_t> patched_bytes = {0xDE, 0xAD, 0xBE, 0xEF};

// Two upper-case digits per byte with no separator, so the texts of adjoining ranges can be joined
// and equal the text of the whole range. The patch test builds its expected line that way.
std::string hex(std::span<const uint8_t> bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

// The boot routine reads the patched place and its neighbours from the cartridge by DMA.
void cartridge_probe(uint8_t* rdram, recomp_context*) {
    constexpr uint32_t buffer = 0x80300000;
    // Starts four bytes early, at cartridge offset 0x1FFFFC, and takes 12 bytes: four before the
    // patch, the four patched ones and four after. A patch applied at a shifted offset would
    // therefore show in the output.
    recomp::load_rom_to_ram(rdram, recomp::sign_extend(buffer), 0x10000000 + patched_offset - 4, 12);
    std::vector<uint8_t> read(12);
    // Reading through load_u8 gives the bytes in cartridge order, which is the order the expected
    // text is built in.
    for (uint32_t i = 0; i < read.size(); ++i) {
        read[i] = recomp::load_u8(rdram, buffer + i);
    }
    std::printf("boot reads %s\n", hex(read).c_str());
}

// A mod folder in the mods folder: its manifest (for the game "korvel") and other files.
void write_folder_mod(const std::filesystem::path& mods_folder, const std::string& mod_id,
                      const std::string& dependencies, const std::vector<uint8_t>& patch = {}) {
    // Creates the mods folder as well when the first mod is written. The dependencies text goes
    // between the brackets of a JSON array as it is, so it must be empty or already quoted, like
    // "absent:1.0.0" with its quotes.
    std::filesystem::path folder = mods_folder / mod_id;
    std::filesystem::create_directories(folder);
    // The stream is a temporary, closed at the end of this statement, so the manifest is fully on
    // disk before anything scans the folder.
    std::ofstream(folder / "mod.json") << R"({"game_id": "korvel", "id": ")" << mod_id << R"(", "display_name": "The )"
                                       << mod_id << R"(", "version": "1.0.0", "authors": ["Someone"], )"
                                       << R"("minimum_recomp_version": "0.0.0", "dependencies": [)" << dependencies
                                       << "]}";
    // Without patch bytes the mod consists of its manifest alone, which is enough for a mod that
    // is meant to fail on its dependencies.
    if (!patch.empty()) {
        std::ofstream(folder / "patch.bps", std::ios::binary)
            .write(reinterpret_cast<const char*>(patch.data()), static_cast<std::streamsize>(patch.size()));
    }
}

// Registers a single host function as the code of the boot segment. The section entry points into
// the object's own funcs array, so the object must stay where it was built; a copy would still
// point at the first one's array.
struct BootSection {
    std::array<recomp::overlays::FunctionTableEntry, 1> funcs{};
    std::array<recomp::overlays::SectionTableEntry, 1> sections{};
    std::array<uint32_t, 1> overlays = {0xFFFFFFFF};
    explicit BootSection(recomp_func_t* boot) {
        funcs[0] = {boot, 0, 0x98};
        // The function fills its section: 0x98 bytes from cartridge offset 0x1000, at 0x80000400
        // up to 0x80000498, with no relocations.
        sections[0] = {0x1000, entry_address, 0x98, funcs.data(), 1, nullptr, 0, 0};
        recomp::overlays::register_overlays({sections.data(), 1, 1}, {overlays.data(), 1});
    }
};

// A registered game whose cartridge is stored, with console memory, ready for start requests.
struct GameStartRig {
    // Declared first and so destroyed last: the folder, which is also the config path, is still
    // there while the other members are torn down.
    test_support::TemporaryFolder folder;
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    recomp_context ctx{};
    BootSection section;

    // The order counts. The config path is set before the cartridge is stored, since the stored
    // copy ends up in that folder, and the game is registered before validate_and_store_rom is
    // asked for it by id. With a mod_game_id of "korvel" the game matches the manifests of
    // write_folder_mod.
    GameStartRig(recomp_func_t* boot, const std::string& mod_game_id = "") : section(boot) {
        recomp::set_config_path(folder.path());
        recomp::GameEntry entry;
        entry.cartridge_digest = test_support::expected_cartridge_digest(image());
        entry.display_name = "Korvel";
        entry.game_id = "game-start-test";
        entry.mod_game_id = mod_game_id;
        entry.save_type = recomp::SaveType::any;
        entry.entry_address = recomp::sign_extend(entry_address);
        entry.entry_function = boot;
        recomp::register_game(entry);
        store_cartridge();
        recomp::reset_context(&ctx);
    }
    // Separate from the constructor so that a test can delete the stored copy and then bring it
    // back. The dump is written in v64 order, while boot_probe expects the word in the image's own
    // order, so a start also covers the conversion.
    void store_cartridge() {
        test_support::write_cartridge(folder.path() / "dump.v64", image(), test_support::CartridgeByteOrder::v64);
        recomp::validate_and_store_rom(folder.path() / "dump.v64", "game-start-test");
    }
    // The tests make their request, or ask to quit, before calling this, so the wait inside ends
    // at once. The result is true when the game ran or a quit ended the wait, and false when the
    // start failed and a new request is needed.
    bool run() {
        return recomp::run_game_when_requested(memory->base(), &ctx);
    }
    // The destructor body runs before the members are destroyed, so the save thread has stopped
    // while the folder and the console memory still exist.
    ~GameStartRig() {
        recomp::stop_save_thread();
    }
};

// The whole output is compared, so an extra line fails the test as surely as a missing one. It
// also fixes the order: the game counts as started from the request on, before run() is called,
// and the heap is set up before the boot routine runs.
TEST(GameStart, ARequestLoadsTheBootSegmentWritesTheBootVariablesAndRunsTheEntry) {
    auto outcome = run_in_child([] {
        GameStartRig rig(boot_probe);
        std::printf("started before: %d\n", recomp::is_game_started());
        recomp::request_game_start("game-start-test", "vanilla");
        std::printf("started after: %d, id %s\n", recomp::is_game_started(), recomp::get_current_game_id().c_str());
        std::printf("done: %d\n", rig.run());
        std::printf("lookup: %d\n", recomp::overlays::get_function(entry_address) == &boot_probe);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "started before: 0\n"
              "started after: 1, id game-start-test\n"
              "Initializing recomp heap at offset 0x01000000 with size 0x1F000000\n"
              "boot: tv=1 base=B0000000 reset=0 memory=00800000 code=1 odd=1 save=1\n"
              "done: 1\n"
              "lookup: 1\n");
}

TEST(GameStart, AStoredCartridgeThatCannotBeOpenedIsReportedOnceAndTheNextRequestStarts) {
    auto outcome = run_in_child([] {
        GameStartRig rig(boot_probe);
        // The stored copy is named after the game id and lies in the config folder. Removing it
        // after the rig has stored it makes the opening fail, not the validation.
        std::filesystem::remove(rig.folder.path() / "game-start-test.z64");
        recomp::request_game_start("game-start-test", "vanilla");
        bool done = rig.run();
        std::printf("done: %d, waiting again: %d\n", done, !recomp::is_game_started());
        rig.store_cartridge();
        recomp::request_game_start("game-start-test", "vanilla");
        std::printf("done: %d\n", rig.run());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // An exact match on stderr shows both that the failure was reported once and that the second,
    // successful start added no error of its own.
    EXPECT_EQ(outcome.err, "Error opening stored ROM! Please restart this program.\n");
    EXPECT_NE(outcome.out.find("done: 0, waiting again: 1\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("boot: "), std::string::npos);
    EXPECT_NE(outcome.out.find("done: 1\n"), std::string::npos);
}

// Runs the rig's start thread and prints whether it ended and whether the start was refused.
void print_run(GameStartRig& rig) {
    // Run first and kept in a variable: the order in which function arguments are evaluated is
    // unspecified, so with both calls inside printf the refusal could be read before the run had
    // set it.
    const bool done = rig.run();
    std::printf("done: %d refused: %d\n", done, recomp::was_game_start_refused());
}

TEST(GameStart, FailedModsAreListedAndTheBootWaitsForTheNextRequest) {
    auto outcome = run_in_child([] {
        auto support = std::make_unique<test_support::RecordingModSupport>();
        // Taken before the pointer is moved away. Moving a unique_ptr leaves the object at its
        // address, so the test can keep steering the support object through this reference after
        // installing it.
        test_support::RecordingModSupport& mods = *support;
        recomp::install_mod_support(std::move(support));
        GameStartRig rig(boot_probe, "korvel");
        // Only first.mod is made known, so its failure is listed under its display name, while
        // second.mod falls back to its id. The second failure's empty detail likewise leaves out
        // the parentheses.
        recomp::mods::ModDetails first;
        first.mod_id = "first.mod";
        first.display_name = "First Mod";
        mods.known_mods.push_back(first);
        mods.next_load_failures = {{"first.mod", recomp::mods::ModLoadError::InvalidRomPatch, "bad patch"},
                                   {"second.mod", recomp::mods::ModLoadError::InvalidRomPatch, ""}};
        // Chosen to be unaligned: the heap offset becomes 0x01000000 plus 0x1234 rounded up to
        // 0x1240. The size shrinks by the same 0x1240, so offset plus size stays 0x20000000 with
        // or without mod code.
        mods.loaded_code_size = 0x1234;
        recomp::request_game_start("game-start-test", "vanilla");
        print_run(rig);
        recomp::request_game_start("game-start-test", "vanilla");
        print_run(rig);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    std::string error = "Error loading mods:\n\nFirst Mod: " +
                        recomp::mods::mod_load_error_to_string(recomp::mods::ModLoadError::InvalidRomPatch) +
                        " (bad patch)\nsecond.mod: " +
                        recomp::mods::mod_load_error_to_string(recomp::mods::ModLoadError::InvalidRomPatch) + "\n\n";
    EXPECT_EQ(outcome.err, error);
    // The boot did not run after the failure, which counts as a refused start; the second request
    // placed the heap after the mods' code and started the game.
    EXPECT_EQ(outcome.out,
              "done: 0 refused: 1\n"
              "Initializing recomp heap at offset 0x01001240 with size 0x1EFFEDC0\n"
              "boot: tv=1 base=B0000000 reset=0 memory=00800000 code=1 odd=1 save=1\n"
              "done: 1 refused: 0\n");
}

// The program's own mod manager at game start: a failed load lists the failing mod and the game
// does not start; once that mod is disabled the patch mod loads, cartridge reads see its bytes,
// and with no code mods the heap starts right at the mod code's base.
TEST(GameStart, AnEnabledPatchModPatchesWhatTheGameReadsFromTheCartridge) {
    auto outcome = run_in_child([] {
        recomp::install_mod_support(std::make_unique<recomp::mods::ModContext>());
        GameStartRig rig(cartridge_probe, "korvel");
        std::filesystem::path mods_folder = rig.folder.path() / "mods";
        test_support::bps::PatchBuilder patch(image());
        // Copies the first 0x200000 bytes of the image, puts in the four new ones and copies the
        // rest. The three lengths add up to the image size, so the patched cartridge keeps its
        // length and nothing after the patch moves.
        patch.source_read(patched_offset).target_read(patched_bytes).source_read(image().size() - patched_offset - 4);
        write_folder_mod(mods_folder, "patcher", "", patch.finish());
        // No folder provides "absent", so this mod fails to load and holds back the start even
        // though patcher has no problem of its own.
        write_folder_mod(mods_folder, "needy", R"("absent:1.0.0")");
        recomp::scan_mod_folder(mods_folder);
        recomp::enable_mod("patcher", true, false);
        recomp::enable_mod("needy", true, false);
        recomp::request_game_start("game-start-test", "vanilla");
        std::printf("done: %d\n", rig.run());
        // Only needy is switched off; patcher stays enabled from before and needs no second call.
        recomp::enable_mod("needy", false, false);
        recomp::request_game_start("game-start-test", "vanilla");
        std::printf("done: %d\n", rig.run());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "Error loading mods:\n\nThe needy: " +
                               recomp::mods::mod_load_error_to_string(recomp::mods::ModLoadError::MissingDependency) +
                               " (absent)\n\n");
    // The neighbours are taken from the unpatched image, so the comparison also shows that the
    // patch left the bytes on both sides alone.
    std::string expected_read = hex(std::span(image()).subspan(patched_offset - 4, 4)) + hex(patched_bytes) +
                                hex(std::span(image()).subspan(patched_offset + 4, 4));
    std::string out = outcome.out;
    // The comparison begins at the end of the first run, because what the failed attempt prints
    // before that point is not part of what this test fixes. The assertion below also keeps substr
    // from throwing on a position that was not found.
    std::size_t first_done = out.find("done: 0\n");
    ASSERT_NE(first_done, std::string::npos) << out;
    EXPECT_EQ(out.substr(first_done),
              "done: 0\n"
              "Loading mod patcher\n"
              "[mods] loaded patcher 1.0.0: cartridge patch patch.bps\n"
              "Initializing recomp heap at offset 0x01000000 with size 0x1F000000\n"
              "boot reads " +
                  expected_read +
                  "\n"
                  "done: 1\n");
    // The first and last occurrence are the same, so the boot ran once. A boot during the failed
    // attempt would have printed before "done: 0", where the comparison above does not look.
    EXPECT_EQ(out.find("boot reads"), out.rfind("boot reads"));
}

TEST(GameStart, AQuitEndsTheWaitAndADestroyedBootThreadEndsTheStart) {
    auto outcome = run_in_child([] {
        GameStartRig rig(destroying_boot);
        recomp::request_game_start("game-start-test", "vanilla");
        std::printf("destroyed boot: %d\n", rig.run());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("destroyed boot: 1\n"), std::string::npos);

    // A second child is needed because the quit request and the start state belong to the whole
    // process. No game is requested here, so the quit alone must end the wait, and the exact
    // output shows that no boot routine ran.
    auto quit = run_in_child([] {
        GameStartRig rig(boot_probe);
        recomp::request_quit();
        std::printf("quit: %d\n", rig.run());
    });
    EXPECT_EQ(quit.out, "quit: 1\n");
}

TEST(ThreadEntry, AConsoleThreadStartsWithOnlySpAndA0SetAndTheGamesHook) {
    auto outcome = run_in_child([] {
        // A lambda without captures converts to a plain function pointer, which is what the
        // function table needs. It reports what it finds in the registers, so the values must have
        // been set before the entry was called.
        static recomp_func_t* const entry = [](uint8_t*, recomp_context* ctx) {
            int others = 0;
            for (unsigned n = 0; n < 32; ++n) {
                // Counts the registers other than sp (29) and a0 (4) that are not zero; each
                // comparison adds 0 or 1.
                others += n != 29 && n != 4 && recomp::gpr_at(ctx, n) != 0;
            }
            std::printf("entry: sp=%llX a0=%llX others=%d hook=%llX\n", static_cast<unsigned long long>(ctx->r29),
                        static_cast<unsigned long long>(ctx->r4), others,
                        static_cast<unsigned long long>(ctx->f30.u64));
        };
        BootSection section(entry);
        recomp::GameEntry game;
        game.display_name = "Korvel";
        game.game_id = "thread-entry-test";
        // Leaves a mark in f30 that the entry function prints, which shows that the hook ran first
        // and on the same context.
        game.thread_start_hook = [](uint8_t*, recomp_context* ctx) {
            ctx->f30.u64 = 0x600D;
        };
        recomp::register_game(game);
        // Makes this game the current one, so that the thread start finds its hook. There is no
        // rig and no stored cartridge, since run_game_when_requested is not used here.
        recomp::request_game_start("thread-entry-test", "vanilla");
        recomp::overlays::init_overlays();
        // run_thread_entry gets a console address, not a host function, so the section has to be
        // loaded at entry_address before the address can be looked up.
        recomp::overlays::load_overlays(0x1000, entry_address, 0x100000);
        auto memory = recomp::ConsoleMemory::reserve();
        recomp::run_thread_entry(memory->base(), entry_address, recomp::sign_extend(0x80100000), 0x42);
    });
    EXPECT_EQ(outcome.out, "entry: sp=FFFFFFFF80100000 a0=42 others=0 hook=600D\n");
}

TEST(ThreadEntry, NoChosenGameIsAnError) {
    auto outcome = run_in_child([] {
        try {
            // Nothing in this child has requested a game, so there is no id to return and the call
            // must throw rather than give an empty string.
            recomp::get_current_game_id();
        } catch (const std::runtime_error&) {
            std::printf("raised\n");
        }
    });
    EXPECT_EQ(outcome.out, "raised\n");
}

}  // namespace

}  // namespace game_start_test
