#pragma once
// Recompiled routines under the real runtime, for tests of the game's threads: console memory
// reserved the product's way, a chosen test game whose thread entries run through the runtime
// core's entry runner, a function map holding the game's routines and the test's own, and
// the runtime's threads (Gfx, SP Task, VI at 60 Hz, Timer) with a renderer that records what
// it is given, and host messages that meet a full queue requeued or dropped by kind as the
// product chooses. Console threads are never torn down, so every test using this runs in a child
// process of its own (test_support::run_in_child).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "osrt/callbacks.h"
#include "recomp/context.h"

namespace generated_test {

// A routine of the test at a console address of its own (nothing lives there), reached by the
// function lookup like the game's routines: a thread entry, a module or callback routine.
struct TestRoutine {
    uint32_t address;
    recomp_func_t* function;
};
// Test routines take addresses from here up (0x10000 bytes).
inline constexpr uint32_t test_routine_base = 0x80680000;

// Registers the game's code sections and the test's routines and loads the boot segment's
// sections, as the game start does. Replaces an earlier map.
void install_function_map(const std::vector<TestRoutine>& test_routines);

// One screen update the recording renderer presented: the framebuffer's physical address plus
// the mode's field origin, the width and the horizontal start (0 while the screen is blanked).
struct PresentedScreen {
    uint32_t origin;
    uint32_t width;
    uint32_t h_start;
};

struct GameRuntimeOptions {
    std::vector<TestRoutine> routines;
    uint64_t cartridge_digest = 0;            // for a test that starts the game from a cartridge
    recomp_func_t* game_init_hook = nullptr;  // runs after the boot segment is loaded
    osrt::InputCallbacks input{};             // the host's controllers and motors, as the test fakes them
    osrt::AudioCallbacks audio{};             // the host's audio output, as the test fakes it
    // Audio tasks run the translated audio microcode, chosen by the host's microcode lookup (else
    // every task counts as run at once).
    bool audio_microcode = false;
    // Sees each graphics task's display list on the graphics thread, before the task counts as
    // drawn, so the list is still whole.
    std::function<void(const uint8_t* rdram, uint32_t display_list)> on_display_list{};
};

// The runtime of one child process; never destroyed.
class GameRuntime {
public:
    static constexpr const char* game_id = "korvel-test";

    explicit GameRuntime(const GameRuntimeOptions& options);

    // Starts the runtime's own threads as the Game Start Thread does (the calling thread then
    // counts as a game thread).
    void start_runtime_threads();

    // Creates the first console thread (record, entry, priority, stack top) and starts it from
    // this host thread, which runs no console thread.
    void boot(uint32_t thread, uint32_t entry, int32_t priority, uint32_t stack_top);

    // Called by a console thread when the test's work is done; that thread then runs on as the
    // lowest-priority thread, delivering the host's messages, so the console threads behind it
    // keep running.
    [[noreturn]] void finish_and_wait(uint8_t* rdram, recomp_context* ctx);
    // Waits for finish_and_wait; false after the timeout.
    bool wait_finished(std::chrono::seconds timeout = std::chrono::seconds(30));

    // What happened, one line per entry, in order; any thread may add.
    void trace(const std::string& line);
    std::string trace_text();

    // Graphics tasks the renderer was sent (their display-list addresses) and the screens it
    // presented.
    std::vector<uint32_t> drawn_display_lists();
    std::vector<PresentedScreen> presented_screens();

    uint8_t* rdram = nullptr;
};

// The runtime of this child (null before a GameRuntime exists).
GameRuntime* game_runtime();

// Helpers for console-thread code of the tests.
// Creates and starts a console thread whose entry is a test routine (or a game routine); its
// stack top goes on the stack like the game's create-thread calls.
void start_console_thread(uint8_t* rdram, recomp_context* ctx, uint32_t thread, uint32_t id, uint32_t entry,
                          uint32_t argument, uint32_t stack_top, uint32_t priority);
// Starts the test idle thread (priority 0, the runtime's idle loop), which keeps the processor
// busy while every other console thread waits.
void start_idle_thread(uint8_t* rdram, recomp_context* ctx);
// Initialises a message queue with its slots right after the 24-byte record.
void make_queue(uint8_t* rdram, recomp_context* ctx, uint32_t queue, uint32_t capacity);
// Blocking receive; the message.
uint32_t receive(uint8_t* rdram, recomp_context* ctx, uint32_t queue);
// Sends without blocking; the console library's result (0, or -1 when full).
uint32_t send(uint8_t* rdram, recomp_context* ctx, uint32_t queue, uint32_t message);

}  // namespace generated_test
