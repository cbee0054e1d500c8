// The serial-interface access lock: a one-message queue that serialises use of the controller
// port bus. Holding the lock means having received its message; a second taker blocks in the
// runtime's receive until the holder sends it back. The lock is created on first use (the
// created flag is not guarded, so the first use comes from one thread) and lives for the
// program's life. The game's assertion sink sits beside it.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/message_calls.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace {

constexpr uint32_t lock_queue = 0x8016D010;
constexpr uint32_t lock_buffer = 0x8016D000;  // its one message slot
constexpr uint32_t lock_created = 0x800B55A0;
constexpr uint32_t lock_message = 0;
constexpr uint32_t no_block = 0;
constexpr uint32_t block = 1;

// The taker's frame: the word the lock's message lands in.
namespace take_frame {
constexpr uint32_t message = 0x18;
constexpr uint32_t size = message + 4;
}  // namespace take_frame

uint32_t give_back(uint8_t* rdram, recomp_context* ctx) {
    return generated::oslib::send_message(rdram, ctx, lock_queue, lock_message, no_block);
}

}  // namespace

// Failed assertions of the library and the game end here, and nothing happens: a0 the
// expression's text, a1 the file name, a2 the line.
extern "C" void func_800890C0(uint8_t*, recomp_context*) {}

// Creates the lock free: created flag 1, the queue of capacity 1 holding its one message.
extern "C" void func_8008E120(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, lock_created, 1);
    call_routine(rdram, ctx, func_80087670, lock_queue, lock_buffer, 1);
    give_back(rdram, ctx);
}

// Takes the lock, creating it first when it does not exist yet; blocks while another holds it.
// v0 = the receive's result.
extern "C" void func_8008E174(uint8_t* rdram, recomp_context* ctx) {
    if (load_u32(rdram, lock_created) == 0) {
        call_routine(rdram, ctx, func_8008E120);
    }
    StackFrame frame(rdram, ctx, take_frame::size);
    set_result(ctx, frame.call(func_80088730, lock_queue, frame.address(take_frame::message), block));
}

// Gives the lock back without blocking. v0 = the send's result: -1 when the lock was free
// already (the queue is full).
extern "C" void func_8008E1E0(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, give_back(rdram, ctx));
}
