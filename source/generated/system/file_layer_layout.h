#pragma once
// The file layer's state block, the open-file record callers own, and the operation codes of
// the device drivers it calls.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system {

// The file layer's state, a 620-byte block cleared at start-up.
inline constexpr uint32_t file_layer_state = 0x8016ABF0;
inline constexpr uint32_t file_layer_state_size = 620;
inline constexpr uint32_t file_current_device = file_layer_state;  // int32; -1 = none
inline constexpr uint32_t file_current_state = 0x8016ABF4;
inline constexpr uint32_t file_device_count = 0x8016ABF8;
inline constexpr uint32_t file_device_drivers = 0x8016ABFC;  // 10 routine addresses
inline constexpr uint32_t file_last_count = 0x8016AC24;
inline constexpr uint32_t file_last_status = 0x8016AC28;
inline constexpr uint32_t file_current_dir = 0x8016AC2C;         // 128 bytes
inline constexpr uint32_t file_current_dir_length = 0x8016ACAC;  // 0 = no current directory
inline constexpr uint32_t file_find_device = 0x8016ACB0;         // int32; -1 = no enumeration
inline constexpr uint32_t file_path_buffer = 0x8016ACB4;         // 128 bytes
inline constexpr uint32_t file_search_list = 0x8016AD34;         // string addresses ended by 0; 0 = none
inline constexpr uint32_t file_search_buffer = 0x8016AD38;       // 128 bytes
inline constexpr uint32_t file_pending_owner = 0x8016ADB8;       // per device: record with an operation outstanding
inline constexpr uint32_t file_seek_callbacks = 0x8016ADE0;      // per device
inline constexpr uint32_t file_read_callbacks = 0x8016AE08;      // per device
inline constexpr uint32_t file_write_callbacks = 0x8016AE30;     // per device
inline constexpr uint32_t file_progress_hook = 0x8016AE58;       // 0 = none

inline constexpr uint32_t max_file_devices = 10;
inline constexpr uint32_t no_device = 0xFFFFFFFF;

// The characters that separate the parts of a path, for the file layer and its devices.
inline constexpr bool is_path_separator(uint8_t c) {
    return c == '\\' || c == '/';
}

// FileHandle: 72 bytes, owned by the caller.
namespace file_handle {
inline constexpr uint32_t size_of = 72;
inline constexpr uint32_t device = 0x00;  // int32; -1 when closed or when the path named no device
inline constexpr uint32_t state = 0x04;
inline constexpr uint32_t handle = 0x08;  // the driver's; 0 after close
inline constexpr uint32_t file_size = 0x0C;
inline constexpr uint32_t position = 0x10;
inline constexpr uint32_t reading = 0x14;             // 1 while a read request is being issued
inline constexpr uint32_t queued_read_buffer = 0x18;  // 0 = no read queued
inline constexpr uint32_t queued_read_length = 0x1C;
inline constexpr uint32_t queued_read_completion = 0x20;
inline constexpr uint32_t writing = 0x24;
inline constexpr uint32_t queued_write_buffer = 0x28;
inline constexpr uint32_t queued_write_length = 0x2C;
inline constexpr uint32_t queued_write_completion = 0x30;
inline constexpr uint32_t seeking = 0x34;
inline constexpr uint32_t seek_queued = 0x38;
inline constexpr uint32_t queued_seek_offset = 0x3C;
inline constexpr uint32_t queued_seek_origin = 0x40;
inline constexpr uint32_t queued_seek_completion = 0x44;
}  // namespace file_handle

// The operation codes of a device driver (a0); the operation's arguments follow it.
namespace file_operation {
inline constexpr uint32_t register_device = 0;  // index, state word address
inline constexpr uint32_t match_name = 1;       // name, state word address, keep-prefix flag address
inline constexpr uint32_t device_status = 2;
inline constexpr uint32_t uses_current_dir = 4;
inline constexpr uint32_t open = 5;            // state, path, mode, size word address
inline constexpr uint32_t create = 6;          // state, path, size word address
inline constexpr uint32_t close = 7;           // handle
inline constexpr uint32_t path_operation = 8;  // state, path; also: delete_file
inline constexpr uint32_t seek = 9;            // handle, position, offset, origin, completion
inline constexpr uint32_t read = 10;           // handle, position, buffer, length, completion
inline constexpr uint32_t write = 11;          // handle, position, buffer, length, completion
inline constexpr uint32_t wait = 12;           // handle, block flag
inline constexpr uint32_t abort = 13;          // handle
inline constexpr uint32_t find_first = 14;     // state, path, caller's argument
inline constexpr uint32_t find_next = 15;      // caller's argument
inline constexpr uint32_t progress = 16;       // handle
}  // namespace file_operation

// The status a driver's completion reports for a finished transfer (0 for an aborted one).
inline constexpr uint32_t transfer_finished = 1;

// Per-device tables: the word of device `device`.
inline uint32_t device_slot(uint32_t table, uint32_t device) {
    return table + 4 * device;
}
inline uint32_t device_driver(const uint8_t* rdram, uint32_t device) {
    return recomp::load_u32(rdram, device_slot(file_device_drivers, device));
}

}  // namespace generated::system
