// Host versions of the console library's thread, message, time, audio, controller and
// rumble calls: each reads its arguments from the caller's registers and stack words, calls
// the OS runtime and leaves its result in v0 (and v1).
#include <array>

#include "osrt/audio_input.h"
#include "osrt/events.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "osrt/timers.h"
#include "recomp/calls.h"
#include "recomp/host_versions.h"
#include "recomp/memory.h"

namespace recomp {
namespace {

// 8 MiB, so the last byte the game is told of is at 0x807FFFFF; cart_handle_address (0x80800000)
// begins right after it.
constexpr uint32_t console_memory_bytes = 0x800000;

// Two 32-bit arguments as one 64-bit count: the high word first.
uint64_t join_words(uint32_t high, uint32_t low) {
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. For example, high 1 and low 2 give 0x100000002.
    return (uint64_t{high} << 32) | low;
}

// Console pad records: 6 bytes each, buttons (halfword), stick x, stick y, error.
namespace pad_record {
// Buttons sit at offset 0, so they have no constant. Records are packed without padding: the one
// of port 2 starts at byte 12, and the even size keeps each buttons halfword aligned when the
// first record is.
inline constexpr uint32_t size = 6;
inline constexpr uint32_t stick_x = 2;
inline constexpr uint32_t stick_y = 3;
inline constexpr uint32_t error = 4;
}  // namespace pad_record

// Ports that have delivered data in this run. A port that stops answering after that has its
// record cleared, so its last buttons are not held for ever; a port never heard from keeps
// whatever its record holds.
std::array<bool, osrt::max_controllers> port_has_answered{};

// The casts keep the bit pattern of a negative stick value: -1 is stored as 0xFF. Byte 5 of the
// record is left as it was.
void write_pad(uint8_t* rdram, uint32_t record, uint16_t buttons, int8_t x, int8_t y, uint8_t error) {
    store_u16(rdram, record, buttons);
    store_u8(rdram, record + pad_record::stick_x, static_cast<uint8_t>(x));
    store_u8(rdram, record + pad_record::stick_y, static_cast<uint8_t>(y));
    store_u8(rdram, record + pad_record::error, error);
}

}  // namespace

void get_memory_size_recomp(uint8_t*, recomp_context* ctx) {
    set_result(ctx, console_memory_bytes);
}

// Builds an empty queue directly in console memory and overwrites whatever the record held without
// reading it. The buffer is a1 and the capacity a2; the message buffer itself is not touched.
void create_message_queue_recomp(uint8_t* rdram, recomp_context* ctx) {
    uint32_t queue = argument(rdram, ctx, 0);
    store_u32(rdram, queue + osrt::queue_record::receivers, 0);
    store_u32(rdram, queue + osrt::queue_record::senders, 0);
    store_u32(rdram, queue + osrt::queue_record::valid_count, 0);
    store_u32(rdram, queue + osrt::queue_record::first, 0);
    store_u32(rdram, queue + osrt::queue_record::capacity, argument(rdram, ctx, 2));
    store_u32(rdram, queue + osrt::queue_record::buffer, argument(rdram, ctx, 1));
}

// Arguments 4 and 5 come from the caller's stack words at sp + 0x10 and sp + 0x14, so sp must
// still be the caller's. Arguments 3 and 4 are passed on in 64-bit register form: 0x80200000
// becomes 0xFFFFFFFF80200000.
void create_thread_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::create_thread(rdram, argument(rdram, ctx, 0), static_cast<int32_t>(argument(rdram, ctx, 1)),
                        argument(rdram, ctx, 2), sign_extend(argument(rdram, ctx, 3)),
                        sign_extend(argument(rdram, ctx, 4)), static_cast<int32_t>(argument(rdram, ctx, 5)));
}

void destroy_thread_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::destroy_thread(rdram, argument(rdram, ctx, 0));
}

void start_thread_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::start_thread(rdram, argument(rdram, ctx, 0));
}

void set_thread_priority_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::set_thread_priority(rdram, argument(rdram, ctx, 0), static_cast<int32_t>(argument(rdram, ctx, 1)));
}

void get_thread_priority_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, static_cast<uint32_t>(osrt::get_thread_priority(rdram, argument(rdram, ctx, 0))));
}

// The result passes through uint32_t so that set_result can sign-extend it: a result of -1 fills
// v0 with ones, as a MIPS caller expects of a negative int. The receive and send versions below do
// the same.
void jam_message_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, static_cast<uint32_t>(osrt::jam_message(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1),
                                                            static_cast<int32_t>(argument(rdram, ctx, 2)))));
}

void recv_message_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, static_cast<uint32_t>(osrt::recv_message(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1),
                                                             static_cast<int32_t>(argument(rdram, ctx, 2)))));
}

void send_message_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, static_cast<uint32_t>(osrt::send_message(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1),
                                                             static_cast<int32_t>(argument(rdram, ctx, 2)))));
}

void set_event_message_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::set_event_message(argument(rdram, ctx, 0), argument(rdram, ctx, 1), argument(rdram, ctx, 2));
}

// Unlike set_result, this leaves the upper half of v0 clear: a count of 0x80000000 stays
// 0x0000000080000000. Callers that look at the low 32 bits see no difference.
void get_count_recomp(uint8_t*, recomp_context* ctx) {
    ctx->r2 = static_cast<uint32_t>(osrt::get_cpu_count());  // zero-extended
}

// The high word goes to v0 and the low word to v1, the same order in which set_time_recomp takes
// its halves from a0 and a1.
void get_time_recomp(uint8_t*, recomp_context* ctx) {
    set_result_u64(ctx, osrt::get_time());
}

void set_time_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::set_time(join_words(argument(rdram, ctx, 0), argument(rdram, ctx, 1)));
}

// Argument 1 is skipped because a 64-bit argument starts at an even argument slot in this calling
// convention. The countdown therefore fills a2 and a3, the interval the stack words at sp + 0x10
// and sp + 0x14, and the last two arguments follow at sp + 0x18 and sp + 0x1C.
void set_timer_recomp(uint8_t* rdram, recomp_context* ctx) {
    uint64_t countdown = join_words(argument(rdram, ctx, 2), argument(rdram, ctx, 3));
    uint64_t interval = join_words(argument(rdram, ctx, 4), argument(rdram, ctx, 5));
    set_result(ctx, static_cast<uint32_t>(osrt::set_timer(rdram, argument(rdram, ctx, 0), countdown, interval,
                                                          argument(rdram, ctx, 6), argument(rdram, ctx, 7))));
}

void virtual_to_physical_recomp(uint8_t* rdram, recomp_context* ctx) {
    ctx->r2 = osrt::virtual_to_physical(argument(rdram, ctx, 0));  // zero-extended
}

// No result is set, so v0 keeps the value it had before the call; the same holds for
// poll_messages_recomp.
void idle_loop_recomp(uint8_t* rdram, recomp_context*) {
    osrt::idle_thread_loop(rdram);
}

void poll_messages_recomp(uint8_t* rdram, recomp_context*) {
    osrt::poll_external_messages(rdram);
}

void get_audio_length_recomp(uint8_t*, recomp_context* ctx) {
    ctx->r2 = osrt::get_audio_remaining_bytes();
}

// The status is reduced to bit 31 alone. Through set_result it would read 0xFFFFFFFF80000000
// instead.
void get_audio_status_recomp(uint8_t*, recomp_context* ctx) {
    ctx->r2 = osrt::get_audio_status() ? 0x80000000u : 0u;  // zero-extended
}

// The game gets back exactly the frequency it asked for, whatever rate the host ends up using.
void set_audio_frequency_recomp(uint8_t* rdram, recomp_context* ctx) {
    uint32_t frequency = argument(rdram, ctx, 0);
    ctx->r2 = frequency;  // zero-extended
    osrt::set_audio_frequency(frequency);
}

// The game is told 0 in every case; nothing from the host call reaches v0.
void queue_audio_buffer_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::queue_audio_buffer(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1));
    set_result(ctx, 0);
}

// The host fills a local byte, which store_u8 then places at the console address in a1, since
// console memory has its own byte layout and needs the accessor. Argument 0 is not read.
void init_controllers_recomp(uint8_t* rdram, recomp_context* ctx) {
    uint8_t pattern = 0;
    int32_t result = osrt::init_controllers(rdram, pattern, argument(rdram, ctx, 2));
    store_u8(rdram, argument(rdram, ctx, 1), pattern);
    set_result(ctx, static_cast<uint32_t>(result));
}

void get_controller_status_recomp(uint8_t* rdram, recomp_context* ctx) {
    osrt::get_controller_status(rdram, argument(rdram, ctx, 0));
}

// Only the low byte of the argument counts: 0x104 is taken as 4.
void set_max_controllers_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, static_cast<uint32_t>(osrt::set_max_controllers(static_cast<uint8_t>(argument(rdram, ctx, 0)))));
}

// The argument registers are ignored here and in start_controller_read_recomp; the context serves
// only to return the result.
void start_controller_query_recomp(uint8_t*, recomp_context* ctx) {
    set_result(ctx, static_cast<uint32_t>(osrt::start_controller_query()));
}

void start_controller_read_recomp(uint8_t*, recomp_context* ctx) {
    set_result(ctx, static_cast<uint32_t>(osrt::start_controller_read()));
}

// Fetches all ports into a host array first, then copies them port by port, so that the state of
// each port decides whether its console record is written, cleared or left alone.
void read_controller_data_recomp(uint8_t* rdram, recomp_context* ctx) {
    uint32_t records = argument(rdram, ctx, 0);
    std::array<osrt::ConsolePad, osrt::max_controllers> pads{};
    osrt::read_controller_data(pads);
    for (uint32_t i = 0; i < osrt::max_controllers; ++i) {
        uint32_t record = records + i * pad_record::size;
        // A port that answers again after an error takes this branch as before, since it does not
        // depend on the flag.
        if (pads[i].error == 0) {
            write_pad(rdram, record, pads[i].buttons, pads[i].stick_x, pads[i].stick_y, 0);
            // Nothing here resets the flag, so once set, each later failed read clears the record
            // again.
            port_has_answered[i] = true;
        } else if (port_has_answered[i]) {
            // Buttons and stick become neutral and the error code is passed on. For example, a pad
            // unplugged while a button is held reads as released with its error set. A port that
            // has never answered reaches neither branch, so even its error byte stays unwritten.
            write_pad(rdram, record, 0, 0, 0, pads[i].error);
        }
    }
}

void init_rumble_pak_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, static_cast<uint32_t>(osrt::init_rumble_pak(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1),
                                                                static_cast<int32_t>(argument(rdram, ctx, 2)))));
}

// Any non-zero a1 switches the rumble on, so 2 acts like 1.
void set_rumble_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx,
               static_cast<uint32_t>(osrt::set_rumble(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1) != 0)));
}

}  // namespace recomp
