#pragma once
// The controller-pak save service's record `SaveService`: the mount state and last status of
// each port's pak, a cache of the pak's sixteen directory entries, the identity of the game's
// files, and the one open file with its block transfer. Also the records it exchanges with the
// game: a pak file's state and the directory entry of a listing.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/pak_layout.h"
#include "recomp/recomp.h"

namespace generated::system {

inline constexpr uint32_t save_service = 0x80142200;
inline constexpr uint32_t save_service_size = 0x640;

namespace save_field {
inline constexpr uint32_t driver_index = 0x000;  // under which the file layer registered the driver
inline constexpr uint32_t flags = 0x004;
inline constexpr uint32_t open_port = 0x008;
inline constexpr uint32_t open_handle = 0x00C;  // the open file's pak file number + 1
inline constexpr uint32_t open_size = 0x010;    // bytes, as the file system reports it
inline constexpr uint32_t trailer_size = 0x014;
inline constexpr uint32_t read_completion = 0x018;  // of the pending read; 0 = none
inline constexpr uint32_t write_completion = 0x01C;
inline constexpr uint32_t buffer = 0x020;  // the caller's, of the transfer
inline constexpr uint32_t step = 0x024;    // bytes of the current transfer step
inline constexpr uint32_t done = 0x028;
inline constexpr uint32_t requested = 0x02C;
inline constexpr uint32_t block_position = 0x030;  // inside the current 32-byte block
inline constexpr uint32_t block_offset = 0x034;    // file offset of the current block
inline constexpr uint32_t byte_sum = 0x038;
inline constexpr uint32_t event_queue = 0x03C;  // the serial-interface event queue
inline constexpr uint32_t stack = 0x040;        // of the service thread; 0 = none yet
inline constexpr uint32_t stack_size = 0x044;
inline constexpr uint32_t priority = 0x048;
inline constexpr uint32_t thread = 0x050;  // the service thread's record
inline constexpr uint32_t request_queue = 0x200;
inline constexpr uint32_t request_slots = 0x218;
inline constexpr uint32_t cached_port = 0x240;  // whose status is cached; no_cached_port = none
inline constexpr uint32_t cached_status = 0x244;
inline constexpr uint32_t last_code = 0x248;    // the file system's last raw result
inline constexpr uint32_t pak_records = 0x24C;  // the file system's record of each port
inline constexpr uint32_t mounted = 0x3EC;      // a word per port: 1 while its pak is mounted
inline constexpr uint32_t status_array = 0x3FC;
inline constexpr uint32_t listing_position = 0x400;
inline constexpr uint32_t directory_cache = 0x404;  // a PakFileState per pak file number
inline constexpr uint32_t game_code = 0x604;
inline constexpr uint32_t company_code = 0x608;    // 16 bits
inline constexpr uint32_t extension_code = 0x60A;  // byte
inline constexpr uint32_t name = 0x60C;            // of the file being opened or created, in pak codes
inline constexpr uint32_t payload_size = 0x61C;    // for files to be created
inline constexpr uint32_t block_buffer = 0x620;    // 32 bytes
}  // namespace save_field

namespace save_flag {
inline constexpr uint32_t thread_started = 0x001;
inline constexpr uint32_t engine_running = 0x002;
inline constexpr uint32_t more_work = 0x004;
inline constexpr uint32_t transferring = 0x008;
inline constexpr uint32_t abort_requested = 0x010;
inline constexpr uint32_t file_open = 0x020;
inline constexpr uint32_t opened_for_reading = 0x040;
inline constexpr uint32_t checksums = 0x080;
inline constexpr uint32_t trailer_written = 0x100;
inline constexpr uint32_t cache_valid = 0x200;
inline constexpr uint32_t buffered_step = 0x400;
}  // namespace save_flag

inline constexpr uint32_t no_cached_port = 5;
inline constexpr uint32_t pak_record_size = 104;
inline constexpr uint32_t pak_files = 16;
inline constexpr uint32_t pak_name_length = 16;
inline constexpr uint32_t pak_block = 32;
inline constexpr uint32_t checksum_trailer_size = 4;

// The directory cache holds one PakFileState (oslib/pak_layout.h pak_file_state) per pak file.

// PakDirectoryEntry (25 bytes, byte-aligned): what a listing writes and delete and file size
// take. The codes are stored byte by byte, most significant first. (The pak's own directory
// entry is oslib pak_entry.)
namespace pak_directory_entry {
inline constexpr uint32_t company_code = 0;  // 2 bytes
inline constexpr uint32_t game_code = 2;     // 4 bytes
inline constexpr uint32_t extension = 6;     // a pak code; no_extension = none
inline constexpr uint32_t slot = 7;          // first_slot + file number, or unknown_slot
inline constexpr uint32_t name = 8;          // ASCII, up to 16 characters and a 0
inline constexpr uint8_t no_extension = 15;
inline constexpr uint8_t unknown_slot = 0x20;
inline constexpr uint8_t first_slot = 0x21;
}  // namespace pak_directory_entry

// Result codes of the pak file system.
namespace pak_code {
inline constexpr uint32_t ok = 0;
inline constexpr uint32_t no_controller = 1;
inline constexpr uint32_t new_pak = 2;
inline constexpr uint32_t no_such_file = 5;
inline constexpr uint32_t no_space = 7;
inline constexpr uint32_t no_directory_entry = 8;
}  // namespace pak_code

// Status flags: usable when they equal 3 with bit 2 (a new pak) ignored.
inline constexpr uint32_t pak_new_flag = 4;
inline constexpr uint32_t pak_usable_status = 3;
inline bool pak_usable(uint32_t status) {
    return (status & ~pak_new_flag) == pak_usable_status;
}

// Set when a status check meets a different pak; the save flow reads and clears it.
inline constexpr uint32_t pak_changed = 0x8014781C;  // also: new_pak_flag

inline uint32_t save_word(const uint8_t* rdram, uint32_t field) {
    return recomp::load_u32(rdram, save_service + field);
}
inline void set_save_word(uint8_t* rdram, uint32_t field, uint32_t value) {
    recomp::store_u32(rdram, save_service + field, value);
}
inline bool save_has(const uint8_t* rdram, uint32_t flag) {
    return (save_word(rdram, save_field::flags) & flag) != 0;
}
inline void set_save_flag(uint8_t* rdram, uint32_t flag) {
    set_save_word(rdram, save_field::flags, save_word(rdram, save_field::flags) | flag);
}
inline void clear_save_flag(uint8_t* rdram, uint32_t flag) {
    set_save_word(rdram, save_field::flags, save_word(rdram, save_field::flags) & ~flag);
}

inline uint32_t pak_record(uint32_t port) {
    return save_service + save_field::pak_records + pak_record_size * port;
}
inline uint32_t cache_entry(uint32_t file_number) {
    return save_service + save_field::directory_cache + oslib::pak_file_state::size_of * file_number;
}

// Whether `handle` is the open file's.
inline bool is_open_handle(const uint8_t* rdram, uint32_t handle) {
    return save_has(rdram, save_flag::file_open) && handle == save_word(rdram, save_field::open_handle);
}

// Port `port`'s pak status flags: the cached ones, or the pak checked afresh (func_800045C4).
inline uint32_t check_pak_status(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    return recomp::call_routine(rdram, ctx, func_800045C4, port);
}

// The file system's last result code after a status check of port `port` (func_8000478C).
inline uint32_t check_pak(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    return recomp::call_routine(rdram, ctx, func_8000478C, port);
}

// Records file system result `code` for port `port`; the port's status flags (func_80004404).
inline uint32_t record_pak_result(uint8_t* rdram, recomp_context* ctx, uint32_t port, uint32_t code) {
    return recomp::call_routine(rdram, ctx, func_80004404, port, code);
}

}  // namespace generated::system
