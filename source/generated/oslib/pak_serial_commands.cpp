// The accessory's serial commands as the console library builds them: the check codes that guard
// a pak block's address and data on the wire, the status requests packed into the serial
// command buffer, and the parsing of their replies. The host performs the raw pak accesses, so
// nothing in this program calls these; they are present and behave as the library's.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/serial_block_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using generated::oslib::channel_count;

namespace {

constexpr uint32_t command_buffer = 0x8016D1C0;
constexpr uint8_t end_of_requests = 0xFE;
constexpr uint8_t unused_byte = 0xFF;
constexpr uint8_t bytes_sent = 1;
constexpr uint8_t bytes_received = 3;

constexpr uint32_t address_bits = 11;
constexpr uint32_t address_code_bits = 5;
constexpr uint32_t address_polynomial = 0x15;
constexpr uint32_t data_code_bits = 8;
constexpr uint32_t data_polynomial = 0x85;
constexpr uint32_t data_bytes = 32;

// The all-channel request record (8 bytes, one per channel) and the one-channel record (6 bytes,
// after one zero byte per channel before it): where their reply bytes lie.
struct ReplyPlaces {
    uint32_t received_size;  // its top two bits are error flags
    uint32_t type_low;
    uint32_t type_high;
    uint32_t status;
};
constexpr uint32_t full_record_size = 8;
constexpr ReplyPlaces full_record{2, 4, 5, 6};
constexpr ReplyPlaces short_record{1, 3, 4, 5};

// A status record (4 bytes): type halfword, status byte, error bits.
namespace status_entry {
constexpr uint32_t type = 0;
constexpr uint32_t status = 2;
constexpr uint32_t error = 3;
constexpr uint32_t size = 4;
}  // namespace status_entry
constexpr uint8_t error_flags = 0xC0;

// One step of a check code: the next message bit shifted into the code register, the polynomial
// taken off when a bit leaves the register's width.
uint32_t shift_in(uint32_t code, uint32_t bit, uint32_t width, uint32_t polynomial) {
    code = code << 1 | bit;
    if ((code & 1u << width) != 0) {
        code ^= 1u << width | polynomial;
    }
    return code;
}

// The remainder of the message bits followed by `width` zero bits.
uint32_t finish_code(uint32_t code, uint32_t width, uint32_t polynomial) {
    for (uint32_t i = 0; i < width; ++i) {
        code = shift_in(code, 0, width, polynomial);
    }
    return code;
}

// Unpacks the reply at `reply` into the status record at `entry`: its error bits, and its type and
// status when the reply carries no error flag. Whether it did.
bool unpack_reply(uint8_t* rdram, uint32_t reply, const ReplyPlaces& places, uint32_t entry) {
    uint8_t received_size = load_u8(rdram, reply + places.received_size);
    store_u8(rdram, entry + status_entry::error, static_cast<uint8_t>((received_size & error_flags) >> 4));
    if ((received_size & error_flags) != 0) {
        return false;
    }
    store_u16(
        rdram, entry + status_entry::type,
        static_cast<uint16_t>(load_u8(rdram, reply + places.type_high) << 8 | load_u8(rdram, reply + places.type_low)));
    store_u8(rdram, entry + status_entry::status, load_u8(rdram, reply + places.status));
    return true;
}

}  // namespace

// The 5-bit check code of the 11-bit block address in a0 (polynomial 0x15). v0 = the code.
extern "C" void func_8008F010(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t code = 0;
    for (uint32_t bit = address_bits; bit-- > 0;) {
        code = shift_in(code, address >> bit & 1, address_code_bits, address_polynomial);
    }
    set_result(ctx, finish_code(code, address_code_bits, address_polynomial));
}

// The 8-bit check code of the 32 data bytes at a0 (polynomial 0x85). v0 = the code.
extern "C" void func_8008F07C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t data = argument(rdram, ctx, 0);
    uint32_t code = 0;
    for (uint32_t i = 0; i < data_bytes; ++i) {
        uint8_t byte = load_u8(rdram, data + i);
        for (uint32_t bit = 8; bit-- > 0;) {
            code = shift_in(code, byte >> bit & 1, data_code_bits, data_polynomial);
        }
    }
    set_result(ctx, finish_code(code, data_code_bits, data_polynomial));
}

// Packs a status request with the command in the low byte of a0 for every channel into the
// command buffer, then the end byte.
extern "C" void func_80090B8C(uint8_t* rdram, recomp_context* ctx) {
    auto command = static_cast<uint8_t>(argument(rdram, ctx, 0));
    const uint8_t request[full_record_size] = {unused_byte, bytes_sent,  bytes_received, command,
                                               unused_byte, unused_byte, unused_byte,    unused_byte};
    uint32_t at = command_buffer;
    for (uint32_t channel = 0; channel < load_u8(rdram, channel_count); ++channel, at += full_record_size) {
        copy_to_console(rdram, at, request, full_record_size);
    }
    store_u8(rdram, at, end_of_requests);
}

// Parses the replies of every channel from the command buffer into the status records at a1;
// the channels whose reply carries no error flag are the set bits of the byte stored at a0.
extern "C" void func_80090C30(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pattern = argument(rdram, ctx, 0);
    uint32_t statuses = argument(rdram, ctx, 1);
    uint8_t bits = 0;
    for (uint32_t channel = 0; channel < load_u8(rdram, channel_count); ++channel) {
        if (unpack_reply(rdram, command_buffer + full_record_size * channel, full_record,
                         statuses + status_entry::size * channel)) {
            bits = static_cast<uint8_t>(bits | static_cast<uint32_t>(sll(1, channel)));
        }
    }
    store_u8(rdram, pattern, bits);
}

// Packs a status request with the command in the low byte of a1 for channel a0 alone: one zero
// byte for each channel before it, the request, then the end byte.
extern "C" void func_80091860(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    auto command = static_cast<uint8_t>(argument(rdram, ctx, 1));
    const uint8_t request[] = {bytes_sent, bytes_received, command, unused_byte, unused_byte, unused_byte};
    fill_console(rdram, command_buffer, 0, channel);
    copy_to_console(rdram, command_buffer + channel, request, sizeof request);
    store_u8(rdram, command_buffer + channel + sizeof request, end_of_requests);
}

// Parses the reply of channel a0's request, as func_80091860 packs it, into the status record
// at a1.
extern "C" void func_800918F4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    uint32_t entry = argument(rdram, ctx, 1);
    unpack_reply(rdram, command_buffer + channel, short_record, entry);
}
