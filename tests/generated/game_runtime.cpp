/*
 * Turns one child process into a small console on which tests run recompiled routines, and records
 * what happens there. Building a GameRuntime reserves the memory, installs the callbacks,
 * registers a test game and maps console addresses to functions; the runtime's threads and the
 * first console thread are started after that, because they rely on it. Console threads report
 * through trace and finish_and_wait, the renderer through its overrides, and all of it lands in
 * one shared Recording that the host thread reads back. The free functions at the end call the
 * game's own library routines, so they need a console thread's context.
 */
#include "game_runtime.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "generated/routines.h"
#include "generated/sections.h"
#include "host/rsp_microcode.h"
#include "host/start_config.h"
#include "osrt/callbacks.h"
#include "osrt/message_queues.h"
#include "osrt/os_task.h"
#include "osrt/renderer/renderer_context.h"
#include "osrt/runtime_threads.h"
#include "osrt/threads.h"
#include "osrt/vi.h"
#include "platform/semaphore.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/game.h"
#include "recomp/game_start.h"
#include "recomp/host_versions.h"
#include "recomp/overlays.h"
#include "recomp/rsp.h"
#include "support/inert_renderer.h"

namespace generated_test {
namespace {

using recomp::overlays::FunctionTableEntry;
using recomp::overlays::SectionTableEntry;

constexpr uint32_t test_routine_section_size = 0x10000;
constexpr uint32_t test_routine_section_rom = 0x02000000;  // past any cartridge address the game uses
constexpr uint32_t boot_segment_ram = 0x80000400;

// The records of the runtime's helpers live above the test data area.
constexpr uint32_t idle_thread = 0x80610000;
constexpr uint32_t idle_stack_top = 0x80628000;
// The last word of the test section: 0x80680000 + 0x10000 - 4 = 0x8068FFFC. A test routine must
// not take this address, because the map enters the idle loop there.
constexpr uint32_t idle_entry = test_routine_base + test_routine_section_size - 4;

// The section points into the vector's storage, so after a change to functions the section must be
// filled in again.
struct FunctionMap {
    std::vector<FunctionTableEntry> functions;
    SectionTableEntry section{};
};

// Kept by the runtime for the whole child.
FunctionMap& function_map() {
    // Allocated and never deleted, so no destructor runs at process exit while runtime threads may
    // still be running.
    static FunctionMap& instance = *new FunctionMap;
    return instance;
}

// The mutex guards trace, display_lists and screens. finished does its own synchronising, and
// on_display_list is set in the GameRuntime constructor, before the runtime's threads are started,
// and is read without the lock.
struct Recording {
    std::mutex mutex;
    std::vector<std::string> trace;
    std::vector<uint32_t> display_lists;
    std::vector<PresentedScreen> screens;
    platform::Semaphore finished{0};
    std::function<void(const uint8_t* rdram, uint32_t display_list)> on_display_list;
};

Recording& recording() {
    static Recording& instance = *new Recording;
    return instance;
}

GameRuntime* runtime = nullptr;

// Draws nothing; records the graphics tasks and the screens it is asked to present.
class RecordingRenderer final : public test_support::InertRenderer {
public:
    void send_dl(const osrt::OSTask* task) override {
        {
            std::lock_guard lock(recording().mutex);
            recording().display_lists.push_back(task->data_ptr);
        }
        // Called after the lock's block has ended: the mutex is not recursive, so a callback that
        // used trace() with it held would deadlock.
        if (recording().on_display_list) {
            recording().on_display_list(runtime->rdram, task->data_ptr);
        }
    }
    void update_screen() override {
        const osrt::ViRegisterSnapshot& snapshot = *osrt::renderer::get_vi_register_snapshot();
        std::lock_guard lock(recording().mutex);
        recording().screens.push_back({snapshot.origin, snapshot.width, snapshot.h_start});
    }
};

std::unique_ptr<osrt::renderer::RendererContext> create_recording_renderer(uint8_t*, osrt::renderer::WindowHandle,
                                                                           bool) {
    return std::make_unique<RecordingRenderer>();
}

// Audio and other non-graphics tasks are taken as run at once.
bool run_task_at_once(uint8_t*, const osrt::OSTask*) {
    return true;
}

void run_idle_loop(uint8_t* rdram, recomp_context* ctx) {
    recomp::idle_loop_recomp(rdram, ctx);
}

}  // namespace

void install_function_map(const std::vector<TestRoutine>& test_routines) {
    FunctionMap& map = function_map();
    map.functions.clear();
    for (const TestRoutine& routine : test_routines) {
        // The table holds offsets into the section: a routine at 0x80680010 gets 0x10. An address
        // below test_routine_base would wrap round to a huge offset.
        map.functions.push_back({routine.function, routine.address - test_routine_base, 0});
    }
    map.functions.push_back({run_idle_loop, idle_entry - test_routine_base, 0});
    // Filled in after the last push_back, because a growing vector moves its storage and would
    // leave funcs pointing at the old one. The count includes the idle loop's entry.
    map.section = SectionTableEntry{.rom_addr = test_routine_section_rom,
                                    .ram_addr = test_routine_base,
                                    .size = test_routine_section_size,
                                    .funcs = map.functions.data(),
                                    .num_funcs = map.functions.size(),
                                    .relocs = nullptr,
                                    .num_relocs = 0,
                                    .index = 0};
    recomp::overlays::register_overlays(generated::game_section_table(), generated::game_overlay_table());
    // The section passed belongs to the lasting map, not to a local that would end with this call.
    recomp::overlays::register_patches(nullptr, 0, &map.section, 1);
    recomp::overlays::init_overlays();
    recomp::overlays::load_overlays(recomp::boot_segment_rom, boot_segment_ram, recomp::boot_segment_size);
}

GameRuntime::GameRuntime(const GameRuntimeOptions& options) {
    // release() gives up ownership, so the reserved memory stays in place until the process ends.
    rdram = recomp::ConsoleMemory::reserve().release()->base();
    // Must be set before a graphics task can arrive, since the renderer reaches console memory
    // through this pointer.
    runtime = this;
    recording().on_display_list = options.on_display_list;

    osrt::RspCallbacks rsp{nullptr, run_task_at_once};
    if (options.audio_microcode) {
        rsp.run_task = recomp::run_rsp_task;
        recomp::set_rsp_ucode_lookup(host::select_rsp_microcode);
    }
    osrt::RendererCallbacks renderer{create_recording_renderer, nullptr};
    // Errors go to standard output, where tests also print their results, so an unexpected error
    // shows up as a difference in the compared text.
    osrt::ErrorHandlingCallbacks errors{[](const std::string& text) {
        std::printf("error: %s\n", text.c_str());
    }};
    osrt::set_callbacks(rsp, renderer, options.audio, options.input, {}, {}, errors, {});
    // The product's choice of which host messages wait for room in a full queue: a processor's
    // done message that found the scheduler's queue full of retraces must still arrive, or its
    // task never ends and no frame is drawn again.
    osrt::set_external_message_flags(host::make_start_config(true).message_requeue_flags);

    recomp::GameEntry entry;
    entry.cartridge_digest = options.cartridge_digest;
    entry.display_name = "Korvel test";
    entry.game_id = game_id;
    entry.save_type = recomp::SaveType::any;
    entry.entry_address = recomp::sign_extend(boot_segment_ram);
    entry.entry_function = func_80000400;
    entry.game_init_hook = options.game_init_hook;
    recomp::register_game(entry);
    recomp::request_game_start(game_id, "vanilla");

    // The map has to be in place before boot(), whose entry address is looked up in it.
    install_function_map(options.routines);
    osrt::set_thread_entry_runner(recomp::run_thread_entry);
    osrt::set_game_started_query(recomp::is_game_started);
}

void GameRuntime::start_runtime_threads() {
    osrt::init_runtime_threads(rdram, {});
}

void GameRuntime::boot(uint32_t thread, uint32_t entry, int32_t priority, uint32_t stack_top) {
    osrt::create_thread(rdram, thread, 1, entry, 0, stack_top, priority);
    osrt::start_thread(rdram, thread);
}

void GameRuntime::finish_and_wait(uint8_t* rdram_base, recomp_context*) {
    // Signalled first, because the loop below never returns and other console threads may take
    // over as soon as the priority drops.
    recording().finished.signal();
    // The thread becomes the lowest-priority thread, delivering the host's messages: the console
    // threads behind it keep running, and the scheduler always has a thread to run (a thread
    // blocked for ever would leave none once the others wait too).
    osrt::set_thread_priority(rdram_base, 0, 0);
    osrt::idle_thread_loop(rdram_base);
}

bool GameRuntime::wait_finished(std::chrono::seconds timeout) {
    // The semaphore keeps its signal, so a finish that comes before this wait is not lost.
    return recording().finished.wait_for(std::chrono::duration_cast<std::chrono::microseconds>(timeout));
}

void GameRuntime::trace(const std::string& line) {
    std::lock_guard lock(recording().mutex);
    recording().trace.push_back(line);
}

std::string GameRuntime::trace_text() {
    std::lock_guard lock(recording().mutex);
    std::string text;
    for (const std::string& line : recording().trace) {
        // The last line ends in a newline too; an empty trace gives an empty string.
        text += line + "\n";
    }
    return text;
}

std::vector<uint32_t> GameRuntime::drawn_display_lists() {
    std::lock_guard lock(recording().mutex);
    // A copy made under the lock, so the caller can go through it while the renderer adds more.
    return recording().display_lists;
}

std::vector<PresentedScreen> GameRuntime::presented_screens() {
    std::lock_guard lock(recording().mutex);
    return recording().screens;
}

GameRuntime* game_runtime() {
    return runtime;
}

void start_console_thread(uint8_t* rdram, recomp_context* ctx, uint32_t thread, uint32_t id, uint32_t entry,
                          uint32_t argument, uint32_t stack_top, uint32_t priority) {
    // Room for six argument words, 6 * 4 = 0x18. The first four arguments travel in registers but
    // keep their slots, so arguments 4 and 5 lie at 0x10 and 0x14.
    recomp::StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_argument(4, stack_top);
    frame.set_stack_argument(5, priority);
    recomp::call_routine(rdram, ctx, func_800876A0, thread, id, entry, argument);
    recomp::call_routine(rdram, ctx, func_80088AE0, thread);
}

void start_idle_thread(uint8_t* rdram, recomp_context* ctx) {
    start_console_thread(rdram, ctx, idle_thread, 1, idle_entry, 0, idle_stack_top, 0);
}

void make_queue(uint8_t* rdram, recomp_context* ctx, uint32_t queue, uint32_t capacity) {
    // One message is a 32-bit word, so a queue takes 0x18 + 4 * capacity bytes from its address:
    // 0x1C for a single slot.
    recomp::call_routine(rdram, ctx, func_80087670, queue, queue + 0x18, capacity);
}

uint32_t receive(uint8_t* rdram, recomp_context* ctx, uint32_t queue) {
    recomp::StackFrame frame(rdram, ctx, 0x18);
    // The message goes past the first 0x10 bytes, which the calling convention lets the called
    // routine use for its four register arguments.
    uint32_t message = frame.address(0x10);
    recomp::call_routine(rdram, ctx, func_80088730, queue, message, osrt::message_block);
    return recomp::load_u32(rdram, message);
}

uint32_t send(uint8_t* rdram, recomp_context* ctx, uint32_t queue, uint32_t message) {
    // The result is unsigned here, so a full queue gives 0xFFFFFFFF.
    return recomp::call_routine(rdram, ctx, func_80088860, queue, message, 0);
}

}  // namespace generated_test
