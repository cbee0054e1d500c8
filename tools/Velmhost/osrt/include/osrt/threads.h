#pragma once
// Console threads on host threads. Every console thread the game creates gets a host thread of
// its own, but exactly one of them runs console code at any moment: the others wait on their
// own running semaphore until the processor is handed to them. Ready threads wait in the run
// queue, highest priority first; only a strictly higher priority preempts, and there is no time
// slicing.
//
// Threads are named by the console address of their record (`ConsoleThread`), which stays in
// console memory where the game keeps it; the runtime reads and writes only the fields below.
// A thread argument of 0 means the calling console thread where an operation says "or caller".
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace osrt {

// Offsets of the fields of the console's thread record that the runtime uses.
namespace thread_record {
inline constexpr uint32_t next = 0x00;      // next thread in the thread queue it is on; 0 ends it
inline constexpr uint32_t priority = 0x04;  // int32, larger runs first
inline constexpr uint32_t queue = 0x08;     // head word of the queue it was last put on; 0 when popped
inline constexpr uint32_t state = 0x10;     // uint16: 0 after create_thread, 1 once made ready
inline constexpr uint32_t id = 0x14;        // int32
// Eight bytes naming the thread's host context: the slot word, then the generation word.
// Both 0 once the thread has finished or been destroyed. The runtime never trusts these
// bytes: every use checks them against its own table of contexts.
inline constexpr uint32_t context_slot = 0x20;
inline constexpr uint32_t context_generation = 0x24;
inline constexpr uint32_t initial_stack_pointer = 0x28;  // the stack pointer given to create_thread minus 16
}  // namespace thread_record

// The thread queue value that names the run queue (its head word is a host variable).
inline constexpr uint32_t run_queue = 0xFFFFFFFF;

// The host side of one console thread: its host thread and its semaphores.
struct UltraThreadContext;

// Raised inside a game host thread to unwind it when its console thread is destroyed.
// It never leaves the host thread.
class thread_terminated : public std::exception {};

// Runs a console thread's entry routine: (rdram, entry address, stack pointer, argument), the
// last two sign-extended as registers hold them. The runtime core installs its runner before
// any console thread starts; until one is installed, reaching a thread's entry ends the program.
using ThreadEntryRunner = void (*)(uint8_t* rdram, uint32_t entry, uint64_t stack_pointer, uint64_t argument);
void set_thread_entry_runner(ThreadEntryRunner runner);

// --- thread calls of the game ----------------------------------------------------------------

// Initialises the record and starts its host thread; returns once the host thread waits to be
// started. The thread is not made ready. Raises std::system_error when no host thread can be made.
void create_thread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint64_t argument,
                   uint32_t stack_pointer, int32_t priority);
// From a console thread: makes the thread ready, then the preemption check. From a host thread
// that runs no console thread (the game's start): the thread starts at once.
void start_thread(uint8_t* rdram, uint32_t thread);
// The caller (0 or its own record) gives up the processor until it is started again; any
// other thread: nothing happens.
void stop_thread(uint8_t* rdram, uint32_t thread);
// The caller (0 or its own record): raises thread_terminated. Another thread: takes it off
// the queue it waits on and ends its host thread.
void destroy_thread(uint8_t* rdram, uint32_t thread);
int32_t get_thread_id(uint8_t* rdram, uint32_t thread);        // 0 = caller
int32_t get_thread_priority(uint8_t* rdram, uint32_t thread);  // 0 = caller
// 0 = caller. The same priority does nothing at all; a new one moves the thread within the
// queue it waits on, then the preemption check.
void set_thread_priority(uint8_t* rdram, uint32_t thread, int32_t priority);

// The console thread the calling host thread runs (0 for host threads that run none).
uint32_t current_thread();
// True on game host threads and on the host thread that starts the game, whose message
// operations deliver into console queues directly instead of posting.
bool is_game_thread();
// Marks the calling host thread (the game's start thread) as a game thread.
void set_is_game_thread(bool game_thread);

// --- scheduling --------------------------------------------------------------------------------

// Inserts the thread into the run queue and sets its state to 1.
void ready_thread(uint8_t* rdram, uint32_t thread);
// Hands the processor to the run queue's head when its priority is strictly higher than the
// caller's. Does nothing on a host thread that runs no console thread.
void schedule_running_thread(uint8_t* rdram);

// Hand-off primitives. Each of them except resume_thread needs a calling console thread.
void switch_to_thread(uint8_t* rdram, uint32_t thread);  // release it, then wait for the processor
// Pops the run queue's head and releases it; raises std::runtime_error "No threads left to
// run!\n" when the run queue is empty.
void run_next_thread(uint8_t* rdram);
void yield_to_next_thread(uint8_t* rdram);  // run_next_thread, then wait for the processor
// Waits until the caller is handed the processor again; raises thread_terminated when its
// console thread was destroyed meanwhile.
void wait_for_resumption(uint8_t* rdram, UltraThreadContext* context);
void yield_to_thread(uint8_t* rdram, uint32_t thread);  // ready the caller, switch to the thread
void resume_thread(uint8_t* rdram, uint32_t thread);    // releases the thread's running semaphore once

// The body of the game's idle thread: delivers host-posted messages as they arrive and hands
// the processor to any thread they make ready with a higher priority. Never returns.
[[noreturn]] void idle_thread_loop(uint8_t* rdram);

// --- thread queues (queue: console address of a head word, or run_queue) -----------------------

bool thread_queue_empty(uint8_t* rdram, uint32_t queue);
uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue);
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue);
// Inserts before the first thread whose priority is lower than or equal to its own, so among
// equal priorities the thread inserted last comes first.
void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread);
// False when the thread was not on the queue (or the queue value is 0).
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread);

// --- host threads ------------------------------------------------------------------------------

// Levels 0..4 are accepted (and change nothing on the host); others raise std::runtime_error
// "Invalid thread priority!".
void check_thread_priority(int level);
void set_native_thread_name(const std::string& name);
// The host's name callback's answer, or "Game Thread " followed by the id.
std::string get_game_thread_name(uint8_t* rdram, uint32_t thread);

// The thread cleaner joins the host thread of every console thread that has ended and frees
// its context, until the runtime's exit flag is set. start_thread_cleaner starts it
// (std::system_error when it cannot); join_thread_cleaner, called at the runtime's shutdown,
// stops it (also when the flag is not set) and joins it.
void start_thread_cleaner();
void join_thread_cleaner();

// Host contexts created and not yet freed by the thread cleaner (for diagnostics).
std::size_t live_thread_contexts();

}  // namespace osrt
