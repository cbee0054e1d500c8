#pragma once
// The serial interface: the one-token queue whose holder owns it (controller reads and every
// controller-pak access), and the controller status records beside it.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/message_calls.h"
#include "recomp/recomp.h"
#include "system/records.h"

namespace generated::system {

inline constexpr uint32_t si_access_token = 0x8016B534;  // the word the token is received into
inline constexpr uint32_t si_access_queue = 0x8016B538;
inline constexpr uint32_t controller_status = 0x8016B520;  // four PadStatus records

// PadStatus (4 bytes): +0 type (16 bits), +2 status (8), +3 error (8).
namespace pad_status {
inline constexpr uint32_t size_of = 4;
inline constexpr uint32_t type = 0x0;
inline constexpr uint32_t status = 0x2;
inline constexpr uint32_t error = 0x3;
inline constexpr uint16_t mouse = 2;                 // the type of a mouse
inline constexpr uint16_t accessory_port = 0x0004;   // type bit: the controller takes an accessory
inline constexpr uint8_t accessory_inserted = 0x01;  // status bit
}  // namespace pad_status

// Whether the PadStatus of `port` in the four records at `status_array` shows a controller that
// takes an accessory with one inserted.
inline bool accessory_inserted(const uint8_t* rdram, uint32_t status_array, uint32_t port) {
    uint32_t status = status_array + pad_status::size_of * port;
    return (recomp::load_u16(rdram, status + pad_status::type) & pad_status::accessory_port) != 0 &&
           (recomp::load_u8(rdram, status + pad_status::status) & pad_status::accessory_inserted) != 0;
}

// Takes the serial interface: waits for the token.
inline void take_serial_access(uint8_t* rdram, recomp_context* ctx) {
    oslib::receive_message(rdram, ctx, si_access_queue, si_access_token, message_block);
}

// Gives the serial interface back: sends the token without blocking.
inline void give_serial_access(uint8_t* rdram, recomp_context* ctx) {
    oslib::send_message(rdram, ctx, si_access_queue, recomp::load_u32(rdram, si_access_token), message_no_block);
}

}  // namespace generated::system
