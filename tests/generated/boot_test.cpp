// The boot routine and the game's main, idle and main threads: the small routines on their
// own, and the whole boot under the real runtime, started from a synthetic cartridge by the
// game start with faked host controllers, up to the main loop's first routine of later work,
// with stand-ins for the services of later work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "memory_file_device.h"
#include "oslib/filter_chain_layout.h"
#include "osrt/threads.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/game_start.h"
#include "sound/music_player_layout.h"
#include "support/cartridge_files.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/game_data_cartridge.h"
#include "support/game_data_files.h"
#include "support/stream_encoder.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"

namespace boot_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;

using BootRoutines = test_support::ConsoleTest;

TEST_F(BootRoutines, TheWordFillStoresUpToTheEndAndAlwaysTheFirstWord) {
    struct Case {
        uint32_t start;
        uint32_t end;
        uint32_t words;
    };
    for (Case c : {Case{0x80100000, 0x80100010, 4}, Case{0x80100000, 0x80100000, 1}, Case{0x80100000, 0x80100002, 1},
                   Case{0x80100008, 0x80100000, 1}}) {
        recomp::fill_console(rdram, 0x800FFFF0, 0, 0x40);
        call(func_800004A0, {c.start, c.end, 0x55555555});
        uint32_t stored = 0;
        for (uint32_t address = 0x800FFFF0; address < 0x80100030; address += 4) {
            uint32_t word = load_u32(rdram, address);
            stored += word == 0x55555555;
            if (word != 0) {
                EXPECT_GE(address, c.start);
            }
        }
        EXPECT_EQ(stored, c.words) << std::hex << c.start << "-" << c.end;
    }
}

TEST_F(BootRoutines, MemorySizingHonoursTheLimitedMemoryFlag) {
    struct Case {
        uint8_t limit;
        uint32_t memory_end;
        uint8_t expansion;
    };
    for (Case c : {Case{0, 0x80800000, 1}, Case{1, 0x80400000, 0}, Case{0x80, 0x80400000, 0}}) {
        recomp::store_u8(rdram, 0x800AB2E0, c.limit);
        EXPECT_EQ(call(func_800507B0, {}), c.expansion);
        EXPECT_EQ(load_u32(rdram, 0x80166DE4), c.memory_end);
        EXPECT_EQ(load_u8(rdram, 0x800AB2E1), c.expansion);
    }
}

TEST_F(BootRoutines, TheLoneBreakEndsTheProgramAndTheEmptyRoutineDoesNothing) {
    recomp_context before = ctx;
    call(func_80000568);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0);

    auto outcome = test_support::run_in_child([&] {
        call(func_80000498);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "Encountered break at original vram 0x80000498\n");
}

// --- the whole boot -----------------------------------------------------------------------------

// The game-data cartridge's description: its data words and files. The boot here runs on an
// image of pseudo-random bytes holding them, so that what the boot loads unasked (the resident
// data) is told apart from zeros.
namespace game_data = test_support::game_data;

uint32_t samples_address = 0;  // of snd/smp.raw in the cartridge

// The synthetic game data one boot starts with: the description's, with a probe module listed
// first, whose registration looks at the threads the first time game code runs on the main
// thread; the probe depends on the timer module.
struct BootData {
    uint32_t tv_type = 1;
    uint8_t limit_memory_4mb = 0;
};
BootData boot_data;

constexpr uint32_t probe_registration = test_routine_base;
std::vector<game_data::ConsoleValue> boot_values(const BootData& data) {
    game_data::Description description;
    description.limit_memory_4mb = data.limit_memory_4mb;
    description.start_modules.insert(description.start_modules.begin(),
                                     {probe_registration, 0, {description.start_modules.front().registration}});
    return game_data::console_values(description);
}

const std::vector<uint8_t>& image() {
    static const std::vector<uint8_t> cartridge = [] {
        std::vector<uint8_t> bytes = test_support::make_cartridge_image(game_data::header_name, 11);
        game_data::place_values(bytes, boot_values({}));
        std::vector<test_support::StoredFile> files = game_data::directory_files();
        samples_address = test_support::add_file_directory(bytes, files)[1];
        return bytes;
    }();
    return cartridge;
}

const game_data::Description description;
const uint32_t thread_stack_lower = description.thread_stack_lower;
const uint32_t thread_stack_upper = description.thread_stack_upper;
const uint32_t save_block = description.save_block;
constexpr uint32_t save_descriptor = 0x8009C040;
constexpr uint32_t default_button_map = 0x800A7ED0;

constexpr uint32_t idle_thread = 0x80166A00;
constexpr uint32_t main_thread = 0x80166BB0;
constexpr uint32_t main_client_queue = 0x800B9FF0;
constexpr uint32_t scheduler = 0x80166DF0;

void trace(const std::string& line) {
    game_runtime()->trace(line);
}
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

// Runs on the Game Start Thread once the boot segment is loaded: the TV type and the data of
// this boot.
void write_boot_data(uint8_t* rdram, recomp_context*) {
    store_u32(rdram, 0x80000300, boot_data.tv_type);
    game_data::plant_values(rdram, boot_values(boot_data));
}

// At the audio start-up's reverb request, right after the music player's initialisation: what
// the start-up loaded for the player (its configuration record at +0x68 of the start-up's frame)
// and what the initialisation did with it. The first and last words of the data the boot clears,
// read before the main loop writes the first of them (its clock at the first frame).
uint32_t cleared_data = 0xFFFFFFFF;

// The player's initialisation as the audio start-up left it: its channels, its default sample
// bank unpacked and installed with its samples found, its effect bank and its audio pool. Read
// at the first controller read, which the main thread's set-up reaches after the audio start-up;
// the words the boot clears are read there too.
void player_initialised(const uint8_t* rdram) {
    namespace sound = generated::sound;
    cleared_data = load_u32(rdram, 0x800B97F0) | load_u32(rdram, 0x8016E66C);
    uint32_t bank = load_u32(rdram, sound::music_player::default_sample_bank);
    uint32_t first_wave = load_u32(rdram, load_u32(rdram, bank + sound::sample_bank::waves));
    const game_data::MusicWave& wave = game_data::music_waves.front();
    bool unpacked =
        load_u32(rdram, bank + sound::sample_bank::wave_count) == game_data::music_waves.size() &&
        load_u32(rdram, first_wave + sound::wave_record::length) == wave.frames * game_data::music_frame_bytes;
    bool installed = (load_u32(rdram, bank + sound::sample_bank::flags) & sound::sample_bank::installed_bit) != 0;
    trace("audio player: " + std::to_string(load_u32(rdram, sound::music_player::channel_count) - 4) +
          " voices, bank unpacked " + std::to_string(unpacked) + " and installed " + std::to_string(installed) +
          ", its samples found " +
          std::to_string(load_u32(rdram, first_wave + sound::wave_record::data) == samples_address + wave.data) +
          ", default effect bank " + hex(load_u32(rdram, sound::music_player::default_effect_bank)) +
          ", audio memory " +
          hex(load_u32(rdram, generated::oslib::game_audio_pool + generated::oslib::audio_pool::base)));
}

void probe_registration_routine(uint8_t* rdram, recomp_context*) {
    trace("first module registered on thread " + hex(osrt::current_thread()) + "; idle priority " +
          std::to_string(load_u32(rdram, idle_thread + 0x04)) + ", main priority " +
          std::to_string(load_u32(rdram, main_thread + 0x04)));
}

// Reads the packed file as the game's loaders do (its size word, back to the start, the whole
// file) through the file layer on this thread, unpacks it and compares.
void read_packed_file(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t packed = 0x80480000;
    constexpr uint32_t unpacked = 0x80500000;
    recomp::StackFrame frame(rdram, ctx, 0x80);
    uint32_t record = frame.address(0x10);
    uint32_t path = frame.address(0x58);
    recomp::copy_to_console(rdram, path, "rom:data/packed.bin", 20);
    uint32_t opened = recomp::call_routine(rdram, ctx, func_80076674, record, path);
    uint32_t size = load_u32(rdram, record + 0x0C);
    recomp::call_routine(rdram, ctx, func_80076A8C, record, packed, 4);
    uint32_t unpacked_size = load_u32(rdram, packed);
    recomp::call_routine(rdram, ctx, func_800769D8, record, 0, 0);
    uint32_t read = recomp::call_routine(rdram, ctx, func_80076A8C, record, packed, size);
    recomp::call_routine(rdram, ctx, func_800768DC, record);
    uint32_t decoded = recomp::call_routine(rdram, ctx, func_80019D40, size, packed, unpacked_size, unpacked);
    const std::vector<uint8_t> unpacked_file = game_data::data_file();
    std::vector<uint8_t> bytes(unpacked_file.size());
    recomp::copy_from_console(bytes.data(), rdram, unpacked, static_cast<uint32_t>(bytes.size()));
    trace("file devices " + std::to_string(load_u32(rdram, 0x8016ABF8)) + ", current " +
          std::to_string(load_u32(rdram, 0x8016ABF0)) + ", reader priority " +
          std::to_string(load_u32(rdram, 0x8016B2D8 + 0x04)) + "; packed file: open " + std::to_string(opened) +
          ", read whole " + std::to_string(read == size) + ", unpacked " + std::to_string(decoded) + " " +
          std::to_string(unpacked_size == bytes.size() && bytes == unpacked_file));
    // Registered with a 1 KiB stack for its thread, then asked for none before the modules were
    // initialised: no "BKUP" thread.
    trace("save service: pak driver index " + std::to_string(load_u32(rdram, 0x80142200)) + ", flags " +
          hex(load_u32(rdram, 0x80142204)) + ", service thread stack " + hex(load_u32(rdram, 0x80142240)) + " size " +
          std::to_string(load_u32(rdram, 0x80142244)) + ", cached port " + std::to_string(load_u32(rdram, 0x80142440)));
}

// The save file the main thread registered with the save service (owner codes, the size of the
// file it creates), the default save block the main loop built, and the front end's first page
// with START held: the pak manager, the save flow's mode 0.
void trace_save(const uint8_t* rdram) {
    std::string header;
    for (uint32_t i = 0; i < 6; ++i) {
        header += " " + std::to_string(load_u8(rdram, save_block + i));
    }
    bool maps = true;
    for (uint32_t i = 0; i < 256; ++i) {
        maps = maps && load_u8(rdram, save_block + 6 + i) == load_u8(rdram, default_button_map + i % 64);
    }
    trace("save file: owner codes " + hex(recomp::load_u16(rdram, 0x80142808)) + " " +
          hex(load_u32(rdram, 0x80142804)) + ", size " + std::to_string(load_u32(rdram, 0x8014281C)) +
          "; default block" + header + ", four default maps " + std::to_string(maps) + "; front end page " +
          std::to_string(load_u32(rdram, 0x800A728C)) + ", save flow mode " +
          std::to_string(load_u8(rdram, save_descriptor + 0x1C)));
}

// The main loop's start-up steps of the set-up pages: each player's button map a copy of the
// default map, the default map every controller's active map, and the multiplayer choices'
// defaults (first and second choice the player's number, values 1, 8, 10, 11, third choice 0).
void trace_set_up_pages(const uint8_t* rdram) {
    bool maps = true;
    bool active = true;
    bool choices = true;
    const uint32_t values[] = {1, 8, 10, 11};
    for (uint32_t player = 0; player < 4; ++player) {
        for (uint32_t i = 0; i < 64; ++i) {
            maps = maps && load_u8(rdram, 0x80163EF0 + 64 * player + i) == load_u8(rdram, default_button_map + i);
        }
        active = active && load_u32(rdram, 0x8016B058 + 4 * player) == default_button_map;
        uint32_t record = 0x80164060 + 16 * player;
        choices = choices && load_u32(rdram, record) == player && load_u32(rdram, record + 4) == values[player] &&
                  load_u32(rdram, record + 8) == player && load_u8(rdram, record + 12) == 0;
    }
    trace("set-up pages: player maps of the default " + std::to_string(maps) + ", default active " +
          std::to_string(active) + ", multiplayer defaults " + std::to_string(choices));
}

void trace_settings(const uint8_t* rdram) {
    trace("frame rate " + std::to_string(load_u32(rdram, 0x8007CAB4)) + ", memory end " +
          hex(load_u32(rdram, 0x80166DE4)) + ", expansion " + std::to_string(load_u8(rdram, 0x800AB2E1)) + ", bump " +
          hex(load_u32(rdram, 0x8007CAD8)) + "-" + hex(load_u32(rdram, 0x8007CADC)) + ", heap " +
          hex(load_u32(rdram, 0x80141E48)));
    trace("music buffer " + std::to_string(load_u32(rdram, 0x80142150)) + " bytes at " +
          hex(load_u32(rdram, 0x80142140)) + ", requested track " + hex(recomp::load_u16(rdram, 0x8014214C)));
}

// The faked host controllers: a pad on port 0 holding START, with a vibration pak, and pads
// without accessories on the other ports. Reads are counted; the first one, which the main
// loop asks for first of all, is traced. With an unknown TV type the main loop then waits for
// ever, so that read reports what the boot left.
constexpr uint32_t input_thread = 0x8016AE70;
std::atomic<int> controller_reads{0};

void poll_input() {
    if (controller_reads++ != 0) {
        return;
    }
    player_initialised(game_runtime()->rdram);
    trace("first controller read on the input thread " + std::to_string(osrt::current_thread() == input_thread));
    if (boot_data.tv_type > 2) {
        const uint8_t* rdram = game_runtime()->rdram;
        trace_settings(rdram);
        trace("scheduler message type " + std::to_string(recomp::load_u16(rdram, scheduler)));
    }
}
bool get_input(int controller, uint16_t* buttons, float* x, float* y) {
    *buttons = controller == 0 ? 0x1000 : 0;
    *x = 0.0f;
    *y = 0.0f;
    return true;
}
osrt::ConnectedDeviceInfo connected_device(int controller) {
    return {1, controller == 0 ? 1u : 0u};
}

// The host's hook at the front end's music volume, the main loop's first step after its first
// controller read and update and its start-up steps: what the boot and the start-up left behind
// (the player's master volumes muted by the audio start-up among them), then the retraces the
// main thread hears.
void main_loop_reached(uint8_t* rdram, recomp_context* ctx) {
    trace("main loop on the main thread " + std::to_string(osrt::current_thread() == main_thread) + ", sp in stack " +
          std::to_string(static_cast<uint32_t>(ctx->r29) <= thread_stack_upper &&
                         static_cast<uint32_t>(ctx->r29) > thread_stack_lower));
    trace("master volumes " + hex(recomp::load_u16(rdram, generated::sound::music_player::effect_master_volume)) + " " +
          hex(recomp::load_u16(rdram, generated::sound::music_player::music_master_volume)));
    trace_settings(rdram);
    trace("boot stack " + hex(load_u32(rdram, 0x800B57F0)) + " " + hex(load_u32(rdram, 0x800B97EC)) +
          ", cleared data " + hex(cleared_data));
    bool resident = true;
    for (uint32_t i = 0; i < 0x7AB98; i += 0x1001) {
        resident = resident && load_u8(rdram, 0x8016ECD0 + i) == image()[0xBAA50 + i];
    }
    trace("resident data loaded " + std::to_string(resident) + ", black frames " +
          std::to_string(load_u32(rdram, 0x800AF5E0)) + ", command queue " + hex(load_u32(rdram, 0x80166DEC)));
    uint32_t tree_nodes = load_u32(rdram, 0x80164590);
    trace("spatial tree nodes " + hex(tree_nodes) + ", game heap after them " +
          std::to_string(load_u32(rdram, 0x80141E48) == tree_nodes + 2732));
    // The scheduler's clients, newest first: the audio manager's (from the audio pool), which its
    // thread joined once the player's initialisation started it, then the timer's.
    uint32_t first_client = load_u32(rdram, scheduler + 0x260);
    trace("clients " + hex(first_client) + " " + hex(load_u32(rdram, first_client)) + ", timer thread priority " +
          std::to_string(load_u32(rdram, 0x8016B5B8 + 0x04)) + ", stack " + hex(load_u32(rdram, 0x8016B5A8)));
    // The modules' threads have their stacks from the allocator before the spatial tree's
    // nodes: the rumble service's the 2048 bytes the main thread asked for, the input
    // thread's 256 bytes. The input thread served the main loop's read and the one its first
    // update asked for.
    trace("controllers: input thread priority " + std::to_string(load_u32(rdram, input_thread + 0x04)) + ", stack " +
          hex(load_u32(rdram, 0x8016AE64)) + "; reads " + std::to_string(controller_reads) + ", present " +
          std::to_string(load_u8(rdram, 0x8016AE60)) + ", port 0 holds " +
          hex(recomp::load_u16(rdram, 0x8016B078 + 4)));
    trace("rumble: service thread priority " + std::to_string(load_u32(rdram, 0x80164600 + 0x1F0 + 0x04)) + ", stack " +
          hex(load_u32(rdram, 0x80164600 + 0x1E8)) + " size " + std::to_string(load_u32(rdram, 0x80164600 + 0x1EC)) +
          ", event queue " + hex(load_u32(rdram, 0x80164600)));
    read_packed_file(rdram, ctx);
    trace_save(rdram);
    trace_set_up_pages(rdram);

    // Clock 3 changes as the timer thread hears the retraces.
    uint32_t retraces = recomp::call_routine(rdram, ctx, func_8007BE80, 3);
    recomp::call_routine(rdram, ctx, func_8007C01C, 3);
    recomp::call_routine(rdram, ctx, func_8007C01C, 3);
    trace("clock 3 advanced " + std::to_string(recomp::call_routine(rdram, ctx, func_8007BE80, 3) > retraces));
    uint32_t message = receive(rdram, ctx, main_client_queue);
    trace("main client message " + hex(message) + " type " + std::to_string(recomp::load_u16(rdram, message)));

    // The cartridge reader that nothing in the game calls, on the queue nothing creates.
    make_queue(rdram, ctx, 0x800B9800, 1);
    recomp::call_routine(rdram, ctx, func_800017D8, 0xB00BAA50 + 0x100, 0x80400000, 0x40);
    bool read = true;
    for (uint32_t i = 0; i < 0x40; ++i) {
        read = read && load_u8(rdram, 0x80400000 + i) == image()[0xBAA50 + 0x100 + i];
    }
    trace("cartridge read waited for " + std::to_string(read));
    game_runtime()->finish_and_wait(rdram, ctx);
}

// Whether the music player's request ring is empty: the player's tick, which the synthesizer
// calls once the audio manager's thread runs its frames, executes what waits there.
bool requests_executed(const uint8_t* rdram) {
    namespace player = generated::sound::music_player;
    return load_u32(rdram, player::ring_read) == load_u32(rdram, player::ring_write);
}

// Boots from the synthetic cartridge through the game start and prints what was seen.
void run_boot(const std::filesystem::path& folder, BootData data) {
    boot_data = data;
    recomp::set_config_path(folder);
    GameRuntime& runtime = *new GameRuntime({.routines = {{probe_registration, probe_registration_routine}},
                                             .cartridge_digest = test_support::expected_cartridge_digest(image()),
                                             .game_init_hook = write_boot_data,
                                             .input = {poll_input, get_input, nullptr, connected_device}});
    test_support::write_cartridge(folder / "dump.z64", image(), test_support::CartridgeByteOrder::z64);
    recomp::validate_and_store_rom(folder / "dump.z64", GameRuntime::game_id);

    // The front end's music volume is the main loop's first step after its start-up (the main
    // thread's audio start-up sets the player's master volumes directly).
    generated::install_game_music_hooks({.volume_setting = main_loop_reached});

    runtime.start_runtime_threads();
    recomp_context ctx;
    recomp::reset_context(&ctx);
    recomp::run_game_when_requested(runtime.rdram, &ctx);  // the boot returns once the idle thread runs
    if (data.tv_type <= 2) {
        if (!runtime.wait_finished()) {
            std::printf("%sdid not finish\n", runtime.trace_text().c_str());
            return;
        }
    } else {
        // The main loop waits for clock 3; give it a while to reach the controller update and
        // the routine after it, which it must not.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runtime.trace_text().find("scheduler message") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (data.tv_type <= 2) {
        // The audio manager's frames run from the scheduler's retraces; the first one's tick
        // executes the start-up's reverb request.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!requests_executed(runtime.rdram) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    {
        namespace player = generated::sound::music_player;
        const uint8_t* rdram = runtime.rdram;
        std::string line = "reverb preset " + hex(load_u32(rdram, player::reverb_preset)) + " requested, ";
        if (requests_executed(rdram)) {
            line += "executed";
        } else {
            uint32_t entry = load_u32(rdram, player::ring_entries) +
                             load_u32(rdram, player::ring_read) * generated::sound::player_request::size;
            line += std::to_string(load_u32(rdram, player::ring_write) - load_u32(rdram, player::ring_read)) +
                    " request waiting: code " + std::to_string(recomp::load_u8(rdram, entry)) + " " +
                    hex(load_u32(rdram, entry + generated::sound::player_request::argument));
        }
        runtime.trace(line);
    }
    if (data.tv_type <= 2) {
        uint32_t expected_width = 0x100 + (data.tv_type == 0 ? 16 : data.tv_type == 1 ? 2 : 30);
        bool shown = false;
        for (int tries = 0; tries < 2000 && !shown; ++tries) {
            for (const PresentedScreen& screen : runtime.presented_screens()) {
                shown = shown || (screen.width == expected_width && screen.h_start == 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        runtime.trace("video mode of the TV type shown blanked " + std::to_string(shown));
    }
    std::printf("%s", runtime.trace_text().c_str());
}

// What every boot prints up to the main loop's first read, what it prints there when the main
// loop goes on, and the main thread's calls of services of later work.
constexpr const char* boot_start =
    "Initializing recomp heap at offset 0x01000000 with size 0x1F000000\n"
    "first module registered on thread 80166BB0; idle priority 0, main priority 10\n"
    "audio player: 40 voices, bank unpacked 1 and installed 1, its samples found 1, default effect bank 80210EC0, "
    "audio "
    "memory 80211440\n"
    "first controller read on the input thread 1\n";
// The audio start-up's memory: the bank, the effect bank and the second bank unpacked (each
// packed copy given back), 204,864 bytes of audio memory, then the music buffer for the
// 6,000-byte track, after the input and rumble threads' stacks; the spatial tree's nodes follow.
// In the audio memory the reverb's storage, sized by the one preset of the list (one section of
// 40 bytes, a delay line of 2,048 samples), comes before the audio manager's scheduler client.
constexpr const char* music_buffer = "music buffer 6016 bytes at 80243480, requested track 0000FFFF\n";
constexpr const char* boot_state =
    "boot stack 55555555 55555555, cleared data 00000000\n"
    "resident data loaded 1, black frames 1, command queue 80166E68\n"
    "spatial tree nodes 80244C00, game heap after them 1\n"
    "clients 80240530 8016B768, timer thread priority 252, stack 80166D60\n"
    "controllers: input thread priority 140, stack 80210520; reads 2, present 15, port 0 holds 00001000\n"
    "rumble: service thread priority 140, stack 8020FD20 size 2048, event queue 8016B4F0\n"
    "file devices 2, current 0, reader priority 150; packed file: open 1, read whole 1, unpacked 0 1\n"
    "save service: pak driver index 1, flags 00000080, service thread stack 00000000 size 0, cached port 5\n"
    "save file: owner codes 00003459 4E4B4445, size 262; default block 1 5 5 0 0 0, four default maps 1; front end "
    "page ";
// The front end's first page: the controller-pak manager with START held, the title on a PAL
// console; then the set-up pages' defaults of the main loop's start-up.
std::string boot_state_from_page(uint32_t tv_type) {
    return std::string(boot_state) + (tv_type == 0 ? "0" : "7") +
           ", save flow mode 0\n"
           "set-up pages: player maps of the default 1, default active 1, multiplayer defaults 1\n";
}
// The reverb request of the audio start-up: executed by the player's tick once the audio
// manager's frames run; waiting in the player's ring while no scheduler drives them.
constexpr const char* reverb_executed = "reverb preset 00000002 requested, executed\n";
constexpr const char* reverb_waiting = "reverb preset 00000002 requested, 1 request waiting: code 2 00000002\n";

TEST(Boot, RunsFromTheGameStartToTheMainLoopWithEverySystemSetUp) {
    struct Case {
        BootData data;
        const char* settings;
    };
    const Case cases[] = {
        {{1, 0}, "frame rate 60, memory end 80800000, expansion 1, bump 802456AC-80800000, heap 802456AC\n"},
        {{0, 1}, "frame rate 50, memory end 80400000, expansion 0, bump 802456AC-80400000, heap 802456AC\n"},
        {{2, 0}, "frame rate 60, memory end 80800000, expansion 1, bump 802456AC-80800000, heap 802456AC\n"},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder;
        auto outcome = test_support::run_in_child([&] {
            run_boot(folder.path(), c.data);
        });
        EXPECT_EQ(outcome.exit_status, 0) << "signal " << outcome.signal << " " << outcome.err;
        EXPECT_EQ(outcome.out, std::string(boot_start) + "main loop on the main thread 1, sp in stack 1\n" +
                                   "master volumes 00000000 00000000\n" + c.settings + music_buffer +
                                   boot_state_from_page(c.data.tv_type) +
                                   "clock 3 advanced 1\n"
                                   "main client message 80166DF0 type 1\n"
                                   "cartridge read waited for 1\n" +
                                   reverb_executed + "video mode of the TV type shown blanked 1\n")
            << "TV type " << c.data.tv_type;
    }
}

TEST(Boot, AnUnknownTvTypeLeavesTheGameWithoutASchedulerTheFrameRateUnsetAndTheMainLoopWaiting) {
    test_support::TemporaryFolder folder;
    auto outcome = test_support::run_in_child([&] {
        run_boot(folder.path(), {3, 0});
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              std::string(boot_start) +
                  "frame rate 119, memory end 80800000, expansion 1, bump 802456AC-80800000, heap 802456AC\n" +
                  music_buffer + "scheduler message type 0\n" + reverb_waiting);
}

}  // namespace

}  // namespace boot_test
