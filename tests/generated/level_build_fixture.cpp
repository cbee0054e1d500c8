/*
 * Runs one level routine under a real GameRuntime in a child process and brings the outcome back
 * to the test's own console memory. The parent calls run_in_child, whose lambda fills the global
 * `job` and enters run_child; that stores and loads the cartridge and boots a console thread. The
 * thread sets up the game's words, calls the routine and writes two files through hand_back. The
 * parent then takes the presence of results.txt as the sign that the routine returned, and only
 * then reads memory.bin.
 */
#include "level_build_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game_runtime.h"
#include "generated/routines.h"
#include "level_cartridge.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "support/level_file.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"

namespace level_testing {
namespace {

using namespace generated_test;
using recomp::store_u32;

// The stack grows down from its top, which leaves 0x18000 bytes between it and the thread's
// address and keeps it below the colour buffers at 0x80380000.
constexpr uint32_t test_thread = 0x80360000;
constexpr uint32_t test_stack_top = 0x80378000;
// The header places level_routine and group_spawn_routine at +0x10 and +0x20 from the same base,
// so the three entries registered in run_child stay distinct.
constexpr uint32_t test_entry = test_routine_base;
constexpr int32_t test_priority = 10;

// The game's words the child sets up.
constexpr uint32_t memory_end = 0x80166DE4;
constexpr uint32_t game_heap = 0x80141E48;
constexpr uint32_t colour_buffers = 0x80163CC0;
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t screen_height = 0x8015FCCC;
constexpr uint32_t cart_dma_queue = 0x800B9F38;

// The game's words the preparation reads besides the level file.
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t object_pool = 0x801642F8;
constexpr uint32_t tree_nodes_word = 0x80164590;
constexpr uint32_t next_video_context_word = 0x800B43F4;

// The bump region the ROM reader's stack and cache come from, as the start-up gives it: here
// the bytes between the index block and the memory's top.
constexpr uint32_t bump_top = 0x8007CAD8;
constexpr uint32_t bump_end = 0x8007CADC;
constexpr uint32_t module_allocator = 0x8007C214;
// Rounds up to the next 0x1000 boundary: index_block_end is 0x807FAE18, so the region starts at
// 0x807FB000 and has 0x5000 bytes up to memory_top.
constexpr uint32_t reader_region = (index_block_end + 0xFFF) & ~0xFFFu;

// The child's job, set in the child before the runtime starts: a build, or a preparation when
// `preparation` is set.
struct Job {
    // The three pointers borrow the arguments of build or prepare_level, which outlive the child's
    // run.
    const std::vector<uint8_t>* cartridge = nullptr;
    const LevelBuildSetUp* set_up = nullptr;
    const LevelPreparationSetUp* preparation = nullptr;
    uint32_t level = 0;
    std::filesystem::path memory_file;
    std::filesystem::path results_file;
};
// A global because the console thread's entry point receives only rdram and the context.
Job job;
// The preparation's log while it runs, for the level routine's note.
CallLog* preparation_log = nullptr;

// The cartridge's file directory behind the ROM device, the only device of the file layer.
void mount_cartridge_files(uint8_t* rdram, recomp_context* ctx, const std::vector<uint8_t>& image) {
    recomp::call_routine(rdram, ctx, func_80076284);
    add_cartridge_device(rdram, ctx, image);
}

// The ROM reader the game's start-up starts: its thread serves the reads of files opened
// through the ROM device (a model file the level load reads, say).
void start_rom_reader(uint8_t* rdram, recomp_context* ctx) {
    // Both bounds have to be in place before the calls below, since the reader's stack and cache
    // are taken from between them.
    store_u32(rdram, bump_top, reader_region);
    store_u32(rdram, bump_end, memory_top);
    recomp::call_routine(rdram, ctx, func_8007ABA8);
    recomp::call_routine(rdram, ctx, func_8007AC34, module_allocator, 0);
}

// What the start-up and the play state leave before the level preparation.
void set_up_game(uint8_t* rdram, recomp_context* ctx, const LevelBuildSetUp& set_up) {
    make_queue(rdram, ctx, cart_dma_queue, 1);
    mount_cartridge_files(rdram, ctx, *job.cartridge);
    store_u32(rdram, memory_end, memory_top);
    store_u32(rdram, screen_width, set_up.screen_width);
    store_u32(rdram, screen_height, set_up.screen_height);
    store_u32(rdram, colour_buffers, colour_buffer_a);
    store_u32(rdram, colour_buffers + 4, colour_buffer_b);
    // With heap_end 0 no heap exists yet when this returns; both threads run `prepare` afterwards,
    // and that has to create it before the routine is called.
    if (set_up.heap_end != 0) {
        recomp::call_routine(rdram, ctx, func_80077C74, game_heap, heap_start, set_up.heap_end, 0);
    }
    // A marker value, so a test can tell a build that left these words alone, as for a level not
    // in the file, from one that wrote 0.
    store_u32(rdram, count_word, unwritten);
    store_u32(rdram, offset_word, unwritten);
}

// Console memory up to the top, then v0 and the lines of what the child saw.
void hand_back(const uint8_t* rdram, uint32_t v0, const std::vector<std::string>& lines) {
    // 0x800000 bytes, the whole range from 0x80000000 to memory_top; take_memory expects the same
    // size.
    std::vector<uint8_t> memory(memory_top - 0x80000000u);
    recomp::copy_from_console(memory.data(), rdram, 0x80000000u, static_cast<uint32_t>(memory.size()));
    // The temporary stream closes at the end of this statement, so the memory is written out
    // before results.txt appears.
    std::ofstream(job.memory_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
    std::ofstream results(job.results_file);
    results << std::hex << v0 << "\n";
    for (const std::string& line : lines) {
        results << line << "\n";
    }
}

// The stand-ins' calls as lines: the address and the argument words in hexadecimal.
std::vector<std::string> call_lines(const std::vector<test_support::StandInCall>& calls) {
    std::vector<std::string> lines;
    for (const test_support::StandInCall& call : calls) {
        std::ostringstream line;
        // std::hex stays set on the stream, so the arguments follow in hexadecimal too, without a
        // prefix: address 0x80077FFC with words 0x80141E48 and 0x10 gives "80077ffc 80141e48 10".
        line << std::hex << call.address;
        for (uint32_t word : call.arguments) {
            line << " " << word;
        }
        lines.push_back(line.str());
    }
    return lines;
}

void level_build_thread(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    set_up_game(rdram, ctx, *job.set_up);
    recomp::copy_to_console(rdram, test_support::level_overlay_address,
                            job.cartridge->data() + test_support::level_overlay_offset,
                            test_support::level_overlay_size);
    // Has to stay in scope through the build, because its recorded calls are read afterwards.
    test_support::RoutineStandIns stand_ins;
    if (job.set_up->prepare) {
        job.set_up->prepare(rdram, ctx);
    }
    uint32_t v0 = recomp::call_routine(rdram, ctx, func_801F9930, job.level, count_word, offset_word);
    hand_back(rdram, v0, call_lines(stand_ins.calls()));
    // Comes after hand_back, so both files are complete before the runtime is told to finish.
    game_runtime()->finish_and_wait(rdram, ctx);
}

// Relies on preparation_log, which is set only in level_preparation_thread, so it can run only
// during a preparation.
void run_level_routine(uint8_t*, recomp_context*) {
    preparation_log->note("level routine");
}

void run_group_spawn_routine(uint8_t* rdram, recomp_context*) {
    // Noted before the callback, so lines that the callback adds come after this one.
    preparation_log->note("group unit spawned");
    if (job.preparation->on_group_spawn) {
        job.preparation->on_group_spawn(*preparation_log, rdram);
    }
}

void level_preparation_thread(uint8_t* rdram, recomp_context* ctx) {
    const LevelPreparationSetUp& set_up = *job.preparation;
    start_idle_thread(rdram, ctx);
    start_rom_reader(rdram, ctx);  // before the ROM device registers with it
    set_up_game(rdram, ctx, set_up.build);
    store_u32(rdram, object_pool, object_pool_block);
    store_u32(rdram, tree_nodes_word, tree_nodes_block);
    store_u32(rdram, next_video_context_word, next_video_context);
    // func_8003E180 is called without arguments, so the level reaches it through this word.
    store_u32(rdram, current_level, job.level);
    CallLog log;
    // The logged routines are registered first, so that on_calls can then give them their actions.
    log.stand_in(set_up.logged);
    if (set_up.on_calls) {
        set_up.on_calls(log, rdram);
    }
    // Points at a local, which remains valid because this function is still waiting in
    // finish_and_wait at its end.
    preparation_log = &log;
    if (set_up.build.prepare) {
        set_up.build.prepare(rdram, ctx);
    }
    recomp::call_routine(rdram, ctx, func_8003E180);
    // The 0 only fills the first line, which prepare_level reads and drops.
    hand_back(rdram, 0, log.lines());
    game_runtime()->finish_and_wait(rdram, ctx);
}

void run_child(const std::filesystem::path& folder) {
    // Set before the ROM is stored, since the runtime keeps its copy under this path; the
    // temporary folder keeps one child's copy apart from another's.
    recomp::set_config_path(folder);
    recomp_func_t* thread = job.preparation != nullptr ? level_preparation_thread : level_build_thread;
    // Never deleted: the runtime lasts until the child process ends. The digest is computed from
    // the job's own cartridge, because each test may pass a different image.
    GameRuntime& runtime =
        *new GameRuntime({.routines = {{test_entry, thread},
                                       {level_routine, run_level_routine},
                                       {group_spawn_routine, run_group_spawn_routine}},
                          .cartridge_digest = test_support::expected_cartridge_digest(*job.cartridge)});
    test_support::write_cartridge(folder / "dump.z64", *job.cartridge, test_support::CartridgeByteOrder::z64);
    recomp::validate_and_store_rom(folder / "dump.z64", GameRuntime::game_id);
    if (!recomp::load_stored_rom(GameRuntime::game_id)) {
        std::printf("the cartridge was not loaded\n");
        // Returning here leaves no results.txt, so the parent reports `returned` as false.
        return;
    }
    runtime.boot(test_thread, test_entry, test_priority, test_stack_top);
    if (!runtime.wait_finished()) {
        std::printf("the level routine did not finish\n");
    }
}

// The inverse of call_lines. The stream must already be past the v0 line; with no lines left the
// result is empty.
std::vector<test_support::StandInCall> read_calls(std::istream& results) {
    std::vector<test_support::StandInCall> calls;
    for (std::string line; std::getline(results, line);) {
        std::istringstream words(line);
        test_support::StandInCall call;
        words >> std::hex >> call.address;
        // Extraction fails at the end of the line, which ends the list, so a call may have no
        // arguments.
        for (uint32_t word; words >> word;) {
            call.arguments.push_back(word);
        }
        calls.push_back(call);
    }
    return calls;
}

// Reads back the console memory the child left.
void take_memory(uint8_t* rdram, const std::filesystem::path& folder) {
    std::ifstream memory_file(folder / "memory.bin", std::ios::binary);
    std::vector<uint8_t> memory(memory_top - 0x80000000u);
    memory_file.read(reinterpret_cast<char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
    recomp::copy_to_console(rdram, 0x80000000u, memory.data(), static_cast<uint32_t>(memory.size()));
}

}  // namespace

// Keeps the order in which the calls were made; an address that was not called gives an empty
// vector.
std::vector<test_support::StandInCall> LevelBuildResult::calls_to(uint32_t address) const {
    std::vector<test_support::StandInCall> calls;
    for (const test_support::StandInCall& call : stand_in_calls) {
        if (call.address == address) {
            calls.push_back(call);
        }
    }
    return calls;
}

LevelBuildResult LevelBuildTest::build(const std::vector<uint8_t>& cartridge, uint32_t level,
                                       const LevelBuildSetUp& set_up) {
    test_support::TemporaryFolder folder;
    LevelBuildResult result;
    result.child = test_support::run_in_child([&] {
        // Assigned inside the child, so the parent's `job` stays as it was. The null preparation
        // makes run_child pick level_build_thread.
        job = {&cartridge, &set_up, nullptr, level, folder.path() / "memory.bin", folder.path() / "results.txt"};
        run_child(folder.path());
    });
    std::ifstream results(folder.path() / "results.txt");
    // The routine ended the program or never ran. The fixture's console memory is left untouched,
    // so only `child` is meaningful.
    if (!results) {
        return result;
    }
    result.returned = true;
    results >> std::hex >> result.v0;
    // Skips the newline after v0; otherwise read_calls would take the empty rest of that line for
    // an extra first call.
    results.ignore();
    result.stand_in_calls = read_calls(results);
    take_memory(rdram, folder.path());
    return result;
}

LevelPreparationResult LevelBuildTest::prepare_level(const std::vector<uint8_t>& cartridge, uint32_t level,
                                                     const LevelPreparationSetUp& set_up) {
    test_support::TemporaryFolder folder;
    LevelPreparationResult result;
    result.child = test_support::run_in_child([&] {
        // The non-null third pointer selects level_preparation_thread, which takes the build's
        // settings from set_up.build.
        job = {&cartridge, &set_up.build, &set_up, level, folder.path() / "memory.bin", folder.path() / "results.txt"};
        run_child(folder.path());
    });
    std::ifstream results(folder.path() / "results.txt");
    if (!results) {
        return result;
    }
    result.returned = true;
    std::string v0;
    std::getline(results, v0);
    // Each log entry comes back as one line of text, so a note containing a line break would
    // return as two.
    for (std::string line; std::getline(results, line);) {
        result.lines.push_back(line);
    }
    take_memory(rdram, folder.path());
    return result;
}

}  // namespace level_testing
