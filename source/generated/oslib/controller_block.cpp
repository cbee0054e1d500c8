// The block of 64 bytes exchanged with the controller interface: requests packed into it, one
// 8-byte record per channel followed by the end byte, and the status replies unpacked from the
// same places. The runtime replaces the controller calls, so nothing in the program runs these.
#include <array>
#include <cstdint>

#include "generated/routines.h"
#include "oslib/serial_block_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using generated::oslib::channel_count;

namespace {

constexpr uint32_t controller_block = 0x8016D070;
constexpr uint32_t cleared_words = 15;  // all but the status word
constexpr uint32_t status_word = controller_block + 0x3C;
constexpr uint32_t record_size = 8;
constexpr uint8_t end_of_requests = 0xFE;

// A request record: bytes sent, bytes received, the command, and four reply bytes.
using Request = std::array<uint8_t, record_size>;

namespace reply {
constexpr uint32_t received_size = 2;  // its top two bits are error flags
constexpr uint32_t type_low = 4;
constexpr uint32_t type_high = 5;
constexpr uint32_t status = 6;
}  // namespace reply

// The status entry of one channel (4 bytes).
namespace entry {
constexpr uint32_t type = 0;  // halfword
constexpr uint32_t status = 2;
constexpr uint32_t error = 3;  // 0, 4, 8 or 12
constexpr uint32_t size = 4;
}  // namespace entry

constexpr uint8_t error_flags = 0xC0;

uint32_t channels(const uint8_t* rdram) {
    return load_u8(rdram, channel_count);
}

// Clears the block (its last word, the status word, becomes 1), then writes the request once per
// channel and the end byte after the last one.
void pack_requests(uint8_t* rdram, const Request& request) {
    for (uint32_t word = cleared_words; word-- > 0;) {
        store_u32(rdram, controller_block + 4 * word, 0);
    }
    store_u32(rdram, status_word, 1);
    uint32_t at = controller_block;
    for (uint32_t channel = 0; channel < channels(rdram); ++channel, at += record_size) {
        copy_to_console(rdram, at, request.data(), record_size);
    }
    store_u8(rdram, at, end_of_requests);
}

}  // namespace

// Packs a read request (one byte sent, four received, command 1) for every channel.
extern "C" void func_8008E334(uint8_t* rdram, recomp_context*) {
    pack_requests(rdram, Request{0xFF, 1, 4, 1, 0xFF, 0xFF, 0xFF, 0xFF});
}

// Unpacks the replies into the status array at a1, one entry per channel: its error from the
// reply's error flags, and for a reply without them its type and status, with the channel's bit
// set in the bit pattern written to the byte at a0. An entry with an error keeps its type and
// status.
extern "C" void func_8008E58C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pattern = argument(rdram, ctx, 0);
    uint32_t statuses = argument(rdram, ctx, 1);
    uint8_t bits = 0;
    for (uint32_t channel = 0; channel < channels(rdram); ++channel) {
        uint32_t record = controller_block + record_size * channel;
        uint32_t status_entry = statuses + entry::size * channel;
        uint8_t received_size = load_u8(rdram, record + reply::received_size);
        store_u8(rdram, status_entry + entry::error, static_cast<uint8_t>((received_size & error_flags) >> 4));
        if ((received_size & error_flags) == 0) {
            store_u16(rdram, status_entry + entry::type,
                      static_cast<uint16_t>(load_u8(rdram, record + reply::type_high) << 8 |
                                            load_u8(rdram, record + reply::type_low)));
            store_u8(rdram, status_entry + entry::status, load_u8(rdram, record + reply::status));
            bits = static_cast<uint8_t>(bits | static_cast<uint32_t>(sll(1, channel)));
        }
    }
    store_u8(rdram, pattern, bits);
}

// Packs a request of the command in the low byte of a0 (one byte sent, three received) for every
// channel.
extern "C" void func_8008E640(uint8_t* rdram, recomp_context* ctx) {
    auto command = static_cast<uint8_t>(argument(rdram, ctx, 0));
    pack_requests(rdram, Request{0xFF, 1, 3, command, 0xFF, 0xFF, 0xFF, 0xFF});
}
