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

#include "audio_manager_stand_ins.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "memory_file_device.h"
#include "osrt/threads.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/game_start.h"
#include "support/cartridge_files.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "sound/music_player_layout.h"
#include "support/routine_stand_ins.h"
#include "support/sound_image_builder.h"
#include "support/stream_encoder.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"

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

    auto outcome = test_support::run_in_child([&] { call(func_80000498); });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "Encountered break at original vram 0x80000498\n");
}

// --- the whole boot -----------------------------------------------------------------------------

// A data file of the game, packed, in the cartridge's file directory.
const std::vector<uint8_t>& unpacked_file() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> text;
        const std::string line = "Tamsk holds the northern pass; the garrison counts its lanterns at dusk. ";
        for (int i = 0; text.size() < 6000; ++i) {
            text.insert(text.end(), line.begin(), line.end());
            text.push_back(static_cast<uint8_t>('0' + i % 10));
        }
        return text;
    }();
    return bytes;
}
constexpr uint32_t packed_file_offset = 0x150003;

// The sound files of the audio start-up: its five paths (at the addresses the main thread
// passes) and the music tracks of the game's track table, packed as the game packs them.
std::vector<uint8_t> sound_data(uint32_t size, char seed) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; bytes.size() < size; ++i) {
        std::string line = std::string("sound ") + seed + " note " + std::to_string(i % 13) + "; ";
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    bytes.resize(size);
    return bytes;
}
// The banks: sound images of the test's own, padded to the sizes the memory layout below
// assumes. A sample bank's two waves lie at 0x10 and 0x200 of its samples file.
std::vector<uint8_t> padded(std::vector<uint8_t> bytes, uint32_t size) {
    bytes.resize(size, 0);
    return bytes;
}
constexpr uint32_t first_wave_data = 0x10;
constexpr uint32_t first_wave_length = 0x100;
std::vector<uint8_t> sample_bank_file(uint32_t size) {
    namespace images = test_support::sound_images;
    return padded(images::build_sample_bank({.waves = {{.data = first_wave_data, .length = first_wave_length, .type = 1},
                                                       {.data = 0x200, .length = 0x80, .type = 1}},
                                             .entries = {{.wave = 0}, {.wave = 1}}})
                      .bytes,
                  size);
}
std::vector<uint8_t> effect_bank_file(uint32_t size) {
    namespace images = test_support::sound_images;
    return padded(images::build_effect_bank({.sound_map = {0, 1}, .effects = {{{0x01, 0x02}, 4}, {{0x03}, 5}}}).bytes,
                  size);
}
struct SoundPath {
    uint32_t address;
    const char* path;
};
constexpr SoundPath sound_paths[] = {{0x800998E0, "snd/smp.raw"},
                                     {0x800998F0, "rom:snd/bank.pkd"},
                                     {0x80099904, "snd/esmp.raw"},
                                     {0x80099918, "rom:snd/efx.pkd"},
                                     {0x8009992C, "rom:snd/two.pkd"}};
constexpr uint32_t track_paths = 0x801F8400;  // two paths of 32 bytes: the packed track, the raw one
constexpr const char* packed_track_path = "rom:music/trk.pkd";
constexpr const char* raw_track_path = "rom:music/raw.bin";
constexpr uint32_t packed_track_size = 6000;  // unpacked; the largest track
uint32_t samples_address = 0;                 // of snd/smp.raw in the cartridge
uint32_t effect_samples_address = 0;          // of snd/esmp.raw

const std::vector<uint8_t>& image() {
    static const std::vector<uint8_t> cartridge = [] {
        std::vector<uint8_t> bytes = test_support::make_cartridge_image("Korvel Tamsk", 11);
        std::vector<uint32_t> addresses = test_support::add_file_directory(
            bytes, {{"data/packed.bin", test_support::pack_stream(unpacked_file()).bytes, packed_file_offset},
                    {"snd/smp.raw", sound_data(0x400, 's'), 0x160000},
                    {"snd/bank.pkd", packed_game_file(sample_bank_file(1200)), 0x161000},
                    {"snd/esmp.raw", sound_data(0x400, 'e'), 0x162000},
                    {"snd/efx.pkd", packed_game_file(sample_bank_file(900)), 0x163000},
                    {"snd/two.pkd", packed_game_file(effect_bank_file(700)), 0x164000},
                    {"music/trk.pkd", packed_game_file(sound_data(packed_track_size, 'm')), 0x165000},
                    {"music/raw.bin", sound_data(2500, 'r'), 0x168000}});
        samples_address = addresses[1];
        effect_samples_address = addresses[3];
        return bytes;
    }();
    return cartridge;
}

// The synthetic game data one boot starts with.
struct BootData {
    uint32_t tv_type = 1;
    uint8_t limit_memory_4mb = 0;
};
BootData boot_data;

constexpr uint32_t thread_stack_lower = 0x801EC000;
constexpr uint32_t thread_stack_upper = 0x801F8000;
constexpr uint32_t module_slots = 0x801F8100;
constexpr uint32_t timer_module = 0x801F8200;
constexpr uint32_t probe_module = 0x801F8220;
constexpr uint32_t no_dependencies = 0x801F8240;
constexpr uint32_t probe_dependencies = 0x801F8250;
constexpr uint32_t directory_module = 0x801F8260;
constexpr uint32_t reader_module = 0x801F8280;
constexpr uint32_t save_module = 0x801F82A0;
constexpr uint32_t serial_module = 0x801F82C0;
constexpr uint32_t controller_module = 0x801F82E0;
constexpr uint32_t rumble_module = 0x801F8300;
constexpr uint32_t serial_dependencies = 0x801F8320;
constexpr uint32_t probe_registration = test_routine_base;
constexpr uint32_t save_descriptor = 0x8009C040;
constexpr uint32_t save_block = 0x801F8500;
constexpr uint32_t default_button_map = 0x800A7ED0;
constexpr uint32_t vi_modes = 0x800B4420;
constexpr uint32_t unset_frame_rate = 0x77;

constexpr uint32_t idle_thread = 0x80166A00;
constexpr uint32_t main_thread = 0x80166BB0;
constexpr uint32_t main_client_queue = 0x800B9FF0;
constexpr uint32_t scheduler = 0x80166DF0;

void trace(const std::string& line) { game_runtime()->trace(line); }
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

// Runs on the Game Start Thread once the boot segment is loaded: the game data of this boot.
void write_boot_data(uint8_t* rdram, recomp_context*) {
    store_u32(rdram, 0x80000300, boot_data.tv_type);
    recomp::store_u8(rdram, 0x800AB2E0, boot_data.limit_memory_4mb);
    store_u32(rdram, 0x8007CAC8, thread_stack_lower);
    store_u32(rdram, 0x8007CACC, thread_stack_upper);
    store_u32(rdram, 0x8007CAB4, unset_frame_rate);
    // Video modes 2, 16 and 30, told apart by their width.
    for (uint32_t index : {2u, 16u, 30u}) {
        recomp::fill_console(rdram, vi_modes + 80 * index, 0, 80);
        store_u32(rdram, vi_modes + 80 * index + 0x08, 0x100 + index);
        store_u32(rdram, vi_modes + 80 * index + 0x1C, 0x006C02EC);
    }
    // Start-up modules, listed probe first: the probe depends on the timer module, and its
    // registration looks at the threads the first time game code runs on the main thread. The
    // cartridge directory, the ROM reader, the pak save service, the controller input and the
    // rumble service follow, the last two after the serial interface they depend on.
    const uint32_t modules[] = {probe_module, timer_module,      directory_module, reader_module,
                                save_module,  controller_module, rumble_module,    serial_module};
    store_u32(rdram, 0x8007CAB8, module_slots);
    store_u32(rdram, 0x8007CABC, module_slots + 4 * std::size(modules));
    for (uint32_t i = 0; i < std::size(modules); ++i) {
        store_u32(rdram, module_slots + 4 * i, modules[i]);
        for (uint32_t word = 0; word < 0x20; word += 4) {
            store_u32(rdram, modules[i] + word, 0);
        }
    }
    store_u32(rdram, no_dependencies, 0);
    store_u32(rdram, probe_dependencies, 0x8007BB68);
    store_u32(rdram, probe_dependencies + 4, 0);
    store_u32(rdram, serial_dependencies, 0x8007B6C0);
    store_u32(rdram, serial_dependencies + 4, 0);
    store_u32(rdram, directory_module + 0x00, 0x8007A498);
    store_u32(rdram, directory_module + 0x04, 0x8007A4E8);
    store_u32(rdram, directory_module + 0x10, no_dependencies);
    store_u32(rdram, reader_module + 0x00, 0x8007ABA8);
    store_u32(rdram, reader_module + 0x04, 0x8007AC34);
    store_u32(rdram, reader_module + 0x10, no_dependencies);
    store_u32(rdram, save_module + 0x00, 0x80004180);
    store_u32(rdram, save_module + 0x04, 0x800041FC);
    store_u32(rdram, save_module + 0x10, no_dependencies);
    store_u32(rdram, timer_module + 0x00, 0x8007BB68);
    store_u32(rdram, timer_module + 0x04, 0x8007BBAC);
    store_u32(rdram, timer_module + 0x10, no_dependencies);
    store_u32(rdram, serial_module + 0x00, 0x8007B6C0);
    store_u32(rdram, serial_module + 0x10, no_dependencies);
    store_u32(rdram, controller_module + 0x00, 0x80079088);
    store_u32(rdram, controller_module + 0x04, 0x80079124);
    store_u32(rdram, controller_module + 0x10, serial_dependencies);
    store_u32(rdram, rumble_module + 0x00, 0x80050448);
    store_u32(rdram, rumble_module + 0x04, 0x800504A0);
    store_u32(rdram, rumble_module + 0x10, serial_dependencies);
    store_u32(rdram, probe_module + 0x00, probe_registration);
    store_u32(rdram, probe_module + 0x10, probe_dependencies);
    store_u32(rdram, 0x8007CAC0, module_slots);  // no per-frame callbacks
    store_u32(rdram, 0x8007CAC4, module_slots);
    // The sound files' paths, and a track table whose second track is raw, the others packed.
    for (const SoundPath& sound : sound_paths) {
        recomp::copy_to_console(rdram, sound.address, sound.path, static_cast<uint32_t>(std::strlen(sound.path) + 1));
    }
    recomp::copy_to_console(rdram, track_paths, packed_track_path, 18);
    recomp::copy_to_console(rdram, track_paths + 32, raw_track_path, 18);
    for (uint32_t track = 1; track <= 39; ++track) {
        uint32_t entry = 0x8009B9F0 + 12 * (track - 1);
        store_u32(rdram, entry, track == 2 ? track_paths + 32 : track_paths);
        store_u32(rdram, entry + 4, track == 2 ? 0 : 1);
    }
    // The save descriptor: the owner codes of the game's pak file, the save flow's mode (which
    // START held on controller 1 sets to the pak manager's) and the save block's place; and the
    // default button map.
    recomp::store_u16(rdram, save_descriptor, 0x3459);
    store_u32(rdram, save_descriptor + 0x04, 0x4E4B4445);
    recomp::store_u8(rdram, save_descriptor + 0x1C, 9);
    store_u32(rdram, save_descriptor + 0x20, save_block);
    for (uint32_t word = 0; word < 64; word += 4) {
        store_u32(rdram, default_button_map + word, 0xD0D00000 + word);
    }
}

// At the music player's creation of the audio manager (its initialisation has installed its
// sample bank by then): what the audio start-up loaded for it. The first and last words of the
// data the boot clears, read before the main loop writes the first of them (its clock at the
// first frame).
uint32_t cleared_data = 0xFFFFFFFF;

void player_initialisation(uint8_t* rdram, recomp_context* ctx) {
    namespace sound = generated::sound;
    cleared_data = load_u32(rdram, 0x800B97F0) | load_u32(rdram, 0x8016E66C);
    uint32_t record = recomp::argument(rdram, ctx, 0);
    uint32_t bank = load_u32(rdram, record + sound::music_player_config::sample_bank);
    uint32_t first_wave = load_u32(rdram, load_u32(rdram, bank + sound::sample_bank::waves));
    bool unpacked = load_u32(rdram, bank + sound::sample_bank::wave_count) == 2 &&
                    load_u32(rdram, first_wave + sound::wave_record::length) == first_wave_length;
    bool installed = load_u32(rdram, sound::music_player::default_sample_bank) == bank;
    trace("audio player: " + std::to_string(load_u32(rdram, record + 0x04)) + " voices, bank unpacked " +
          std::to_string(unpacked) + " and installed " + std::to_string(installed) + ", its samples found " +
          std::to_string(load_u32(rdram, record + 0x1C) == samples_address &&
                         load_u32(rdram, first_wave + sound::wave_record::data) == samples_address + first_wave_data) +
          ", sequence bank " + hex(load_u32(rdram, record + 0x20)) + ", audio memory " +
          hex(load_u32(rdram, record + 0x10)));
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
    std::vector<uint8_t> bytes(unpacked_file().size());
    recomp::copy_from_console(bytes.data(), rdram, unpacked, static_cast<uint32_t>(bytes.size()));
    trace("file devices " + std::to_string(load_u32(rdram, 0x8016ABF8)) + ", current " +
          std::to_string(load_u32(rdram, 0x8016ABF0)) + ", reader priority " +
          std::to_string(load_u32(rdram, 0x8016B2D8 + 0x04)) + "; packed file: open " + std::to_string(opened) +
          ", read whole " + std::to_string(read == size) + ", unpacked " + std::to_string(decoded) + " " +
          std::to_string(unpacked_size == bytes.size() && bytes == unpacked_file()));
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
osrt::ConnectedDeviceInfo connected_device(int controller) { return {1, controller == 0 ? 1u : 0u}; }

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
    uint32_t timer_client = load_u32(rdram, scheduler + 0x260);
    trace("clients " + hex(timer_client) + " " + hex(load_u32(rdram, timer_client)) + ", timer thread priority " +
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

// The music player's reverb request, of later work, which the audio start-up calls.
constexpr uint32_t reverb_request = 0x8007D8E0;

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

    auto& stand_ins = *new test_support::RoutineStandIns;
    stand_ins.stand_in_taking(reverb_request, "w");
    auto& audio_manager = *new AudioManagerStandIns;
    audio_manager.on_creation = player_initialisation;
    audio_manager.install(stand_ins);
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
    for (const test_support::StandInCall& call : stand_ins.calls()) {
        std::string line = "called " + hex(call.address);
        for (uint32_t word : call.arguments) {
            line += " " + hex(word);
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
    "audio player: 40 voices, bank unpacked 1 and installed 1, its samples found 1, sequence bank 00000000, audio "
    "memory 80211180\n"
    "first controller read on the input thread 1\n";
// The audio start-up's memory: the bank, the effect bank and the second bank unpacked (each
// packed copy given back), 204,864 bytes of audio memory, then the music buffer for the
// 6,000-byte track, after the input and rumble threads' stacks; the spatial tree's nodes follow.
constexpr const char* music_buffer = "music buffer 6016 bytes at 802431C0, requested track 0000FFFF\n";
constexpr const char* boot_state =
    "boot stack 55555555 55555555, cleared data 00000000\n"
    "resident data loaded 1, black frames 1, command queue 80166E68\n"
    "spatial tree nodes 80244940, game heap after them 1\n"
    "clients 8016B768 801669F0, timer thread priority 252, stack 80166D60\n"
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
// The audio manager's routines that the player's initialisation calls (its pool, the blocks of
// its voices, channels and request ring, its creation with the player's rate), and the reverb
// request of the audio start-up.
std::string services_called(uint32_t rate) {
    return "called 800815C0 80211180 00032040\n"
           "called 80081020 80166DF0\n"
           "called 8008160C 00000460\n"
           "called 8008160C 00003650\n"
           "called 8008160C 00000200\n"
           "called 800811D0 801F7F88 " + hex(rate) + " 00000002\n"
           "called 8008163C\n"
           "called 8007D8E0 00000002\n";
}

TEST(Boot, RunsFromTheGameStartToTheMainLoopWithEverySystemSetUp) {
    struct Case {
        BootData data;
        const char* settings;
    };
    const Case cases[] = {
        {{1, 0}, "frame rate 60, memory end 80800000, expansion 1, bump 802453EC-80800000, heap 802453EC\n"},
        {{0, 1}, "frame rate 50, memory end 80400000, expansion 0, bump 802453EC-80400000, heap 802453EC\n"},
        {{2, 0}, "frame rate 60, memory end 80800000, expansion 1, bump 802453EC-80800000, heap 802453EC\n"},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder;
        auto outcome = test_support::run_in_child([&] { run_boot(folder.path(), c.data); });
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, std::string(boot_start) + "main loop on the main thread 1, sp in stack 1\n" +
                                   "master volumes 00000000 00000000\n" +
                                   c.settings + music_buffer + boot_state_from_page(c.data.tv_type) +
                                   "clock 3 advanced 1\n"
                                   "main client message 80166DF0 type 1\n"
                                   "cartridge read waited for 1\n" +
                                   services_called(c.data.tv_type == 0 ? 50 : 60) +
                                   "video mode of the TV type shown blanked 1\n")
            << "TV type " << c.data.tv_type;
    }
}

TEST(Boot, AnUnknownTvTypeLeavesTheGameWithoutASchedulerTheFrameRateUnsetAndTheMainLoopWaiting) {
    test_support::TemporaryFolder folder;
    auto outcome = test_support::run_in_child([&] { run_boot(folder.path(), {3, 0}); });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              std::string(boot_start) +
                  "frame rate 119, memory end 80800000, expansion 1, bump 802453EC-80800000, heap 802453EC\n" +
                  music_buffer + "scheduler message type 0\n" + services_called(60));
}

}  // namespace
