// The controller-pak save service: its registration and start-up, the pak status check with
// its one-port cache, the directory cache and the listing over it, free space, re-validation,
// file sizes and the identity of the game's files. Every pak access holds the serial
// interface.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/records.h"
#include "system/save_service_layout.h"
#include "system/serial_access.h"

using namespace recomp;
using namespace generated::system;
namespace pak_file_state = generated::oslib::pak_file_state;
namespace field = generated::system::save_field;
namespace flag = generated::system::save_flag;

namespace {

constexpr uint32_t default_stack_size = 1024;
constexpr uint32_t service_priority = 140;
constexpr uint32_t request_queue_capacity = 4;
constexpr uint32_t service_thread_id = 0x424B5550;     // "BKUP"
constexpr uint32_t service_thread_entry = 0x800052A4;  // the transfer engine
constexpr uint32_t allocate_aligned = 4;               // the allocator callback's operation
constexpr uint32_t stack_alignment = 8;
constexpr uint32_t allocation_failed = 0xFFFFFFFF;

constexpr uint32_t label_length = 32;

// The status flags of a file system result code.
uint32_t status_of_code(uint32_t code) {
    switch (code) {
        case 0:
            return 3;
        case 2:
            return 7;
        case 3:
        case 4:
            return 16;
        case 10:
            return 1;
        case 11:
            return 32;
        default:
            return 0;
    }
}

uint32_t mount_pak(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    return call_routine(rdram, ctx, func_80090E00, save_word(rdram, field::event_queue), pak_record(port), port);
}

// Whether the port's controller holds an accessory, by its status record.

// The label check's frame: the label read back and the count of its bytes.
namespace label_frame {
constexpr uint32_t label = 0x10;  // 32 bytes
constexpr uint32_t label_length = label + 32;
constexpr uint32_t size = label_length + 4;
}  // namespace label_frame

// A mounted pak: reading its label tells whether it is still the same pak; a different one is
// mounted again and reported as new (2) when that works.
uint32_t check_mounted_pak(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    uint32_t code;
    {
        StackFrame frame(rdram, ctx, label_frame::size);
        code = call_routine(rdram, ctx, func_80090980, pak_record(port), frame.address(label_frame::label),
                            frame.address(label_frame::label_length));
    }
    if (code == pak_code::new_pak) {
        uint32_t mounted = mount_pak(rdram, ctx, port);
        code = mounted == pak_code::ok ? pak_code::new_pak : mounted;
    }
    return code;
}

bool entry_empty(const uint8_t* rdram, uint32_t entry) {
    return load_u32(rdram, entry + pak_file_state::size) == 0 &&
           load_u32(rdram, entry + pak_file_state::game_code) == 0 &&
           load_u16(rdram, entry + pak_file_state::company_code) == 0;
}

// Stores `value`'s `bytes` low bytes at `address`, most significant first.
void store_bytes_big_endian(uint8_t* rdram, uint32_t address, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) {
        store_u8(rdram, address + i, static_cast<uint8_t>(value >> (8 * (bytes - 1 - i))));
    }
}

// Writes cache entry `file_number` out as a directory entry.
void write_directory_entry(uint8_t* rdram, recomp_context* ctx, uint32_t out, uint32_t file_number) {
    uint32_t entry = cache_entry(file_number);
    uint32_t company = load_u16(rdram, entry + pak_file_state::company_code);
    store_bytes_big_endian(rdram, out + pak_directory_entry::company_code, company, 2);
    store_bytes_big_endian(rdram, out + pak_directory_entry::game_code,
                           load_u32(rdram, entry + pak_file_state::game_code), 4);
    uint8_t extension = load_u8(rdram, entry + pak_file_state::extension);
    store_u8(rdram, out + pak_directory_entry::extension,
             extension != 0 ? extension : pak_directory_entry::no_extension);
    store_u8(rdram, out + pak_directory_entry::slot,
             static_cast<uint8_t>(pak_directory_entry::first_slot + file_number));
    call_routine(rdram, ctx, func_80004950, out + pak_directory_entry::name, entry + pak_file_state::name,
                 pak_name_length);
}

// The free-space query's frame: the free bytes the file system writes.
namespace free_space_frame {
constexpr uint32_t free_bytes = 0x10;
constexpr uint32_t size = free_bytes + 4;
}  // namespace free_space_frame

}  // namespace

// Registration of the service (a start-up module): the record cleared, no port cached, the
// serial event queue, the service thread's stack size and priority, the controller status
// records, checksums on, and the request queue.
extern "C" void func_80004180(uint8_t* rdram, recomp_context* ctx) {
    fill_console(rdram, save_service, 0, save_service_size);
    set_save_word(rdram, field::cached_port, no_cached_port);
    set_save_word(rdram, field::event_queue, call_routine(rdram, ctx, func_8007B764));
    set_save_word(rdram, field::stack_size, default_stack_size);
    set_save_word(rdram, field::priority, service_priority);
    set_save_word(rdram, field::status_array, call_routine(rdram, ctx, func_8007B774));
    set_save_word(rdram, field::flags, flag::checksums);
    call_routine(rdram, ctx, func_80087670, save_service + field::request_queue, save_service + field::request_slots,
                 request_queue_capacity);
}

// Initialisation of the service (a0 the allocator callback, a1 its context): with a stack size
// set, starts the "BKUP" thread that runs the transfer engine, allocating its stack unless
// one was given. v0 = the bytes allocated, 0, or -1 when the allocation failed.
extern "C" void func_800041FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t allocator = argument(rdram, ctx, 0);
    uint32_t allocator_context = argument(rdram, ctx, 1);
    uint32_t stack_size = save_word(rdram, field::stack_size);
    uint32_t allocated = 0;
    if (stack_size != 0) {
        if (save_word(rdram, field::stack) == 0) {
            uint32_t stack =
                call_indirect(rdram, ctx, allocator, allocate_aligned, allocator_context, stack_size, stack_alignment);
            if (stack == 0) {
                set_result(ctx, allocation_failed);
                return;
            }
            set_save_word(rdram, field::stack, stack);
            allocated = stack_size;
        }
        {
            StackFrame frame(rdram, ctx, call_frame_size(2));
            frame.call(func_800876A0, save_service + field::thread, service_thread_id, service_thread_entry, 0,
                       save_word(rdram, field::stack) + stack_size, service_priority);
        }
        call_routine(rdram, ctx, func_80088AE0, save_service + field::thread);
        set_save_flag(rdram, flag::thread_started);
    }
    set_result(ctx, allocated);
}

// The service thread's stack: a0 its base (0 = allocate one), a1 its size, rounded down to a
// multiple of 8 (0 = no service thread).
extern "C" void func_800042C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t base = argument(rdram, ctx, 0);
    uint32_t size = argument(rdram, ctx, 1);
    set_save_word(rdram, field::stack, base);
    set_save_word(rdram, field::stack_size, size & ~7u);
}

// Records file system result a1 for port a0: the port's status is cached and the directory
// cache dropped. v0 = the status flags.
extern "C" void func_80004404(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t code = argument(rdram, ctx, 1);
    uint32_t status = status_of_code(code);
    set_save_word(rdram, field::cached_port, port);
    set_save_word(rdram, field::cached_status, status);
    set_save_word(rdram, field::last_code, code);
    clear_save_flag(rdram, flag::cache_valid);
    set_result(ctx, status);
}

// Reads the sixteen file states of port a0's pak into the directory cache. Files that are not
// there leave their entries empty; another failure is recorded (dropping the cache again) and
// ends the scan.
extern "C" void func_80004484(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    set_save_flag(rdram, flag::cache_valid);
    take_serial_access(rdram, ctx);
    for (uint32_t file_number = 0; file_number < pak_files; ++file_number) {
        uint32_t entry = cache_entry(file_number);
        fill_console(rdram, entry, 0, pak_file_state::size_of);
        uint32_t code = call_routine(rdram, ctx, func_80090660, pak_record(port), file_number, entry);
        if (code != pak_code::ok && code != pak_code::no_such_file && code != pak_code::new_pak) {
            record_pak_result(rdram, ctx, port, code);
            break;
        }
    }
    give_serial_access(rdram, ctx);
}

// Port a0's pak status flags: the cached ones for the cached port, else the pak is checked
// (mounted, or its label read to see whether it is still the same pak) when the controller
// holds an accessory, and the result recorded. A different pak sets the pak-changed word.
extern "C" void func_800045C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    if (port == save_word(rdram, field::cached_port)) {
        set_result(ctx, save_word(rdram, field::cached_status));
        return;
    }
    uint32_t code = pak_code::no_controller;
    uint32_t mounted_word = field::mounted + 4 * port;
    if (accessory_inserted(rdram, save_word(rdram, field::status_array), port)) {
        take_serial_access(rdram, ctx);
        code = save_word(rdram, mounted_word) == 0 ? mount_pak(rdram, ctx, port) : check_mounted_pak(rdram, ctx, port);
        give_serial_access(rdram, ctx);
    }
    bool mounted = code == pak_code::ok || code == pak_code::new_pak;
    set_save_word(rdram, mounted_word, mounted ? 1 : 0);
    if (code == pak_code::new_pak) {
        store_u32(rdram, pak_changed, 1);
    }
    set_result(ctx, record_pak_result(rdram, ctx, port, code));
}

// Checks port a0's pak like the status check; v0 = the file system's last result code.
extern "C" void func_8000478C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    check_pak_status(rdram, ctx, port);
    set_result(ctx, save_word(rdram, field::last_code));
}

// Forgets port a0's cached status (and the directory cache) when it is the cached port, so
// that its next check touches the pak.
extern "C" void func_800047D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    if (port == save_word(rdram, field::cached_port)) {
        set_save_word(rdram, field::cached_port, no_cached_port);
        clear_save_flag(rdram, flag::cache_valid);
    }
}

// Stores the company code (the 2 bytes at a0) and game code (the 4 bytes at a1) of the game's
// files.
extern "C" void func_800049C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t company = argument(rdram, ctx, 0);
    uint32_t game = argument(rdram, ctx, 1);
    copy_within_console(rdram, save_service + field::company_code, company, 2);
    copy_within_console(rdram, save_service + field::game_code, game, 4);
}

// Stores a0 as the payload size of the files create makes.
extern "C" void func_80004A60(uint8_t* rdram, recomp_context* ctx) {
    set_save_word(rdram, field::payload_size, argument(rdram, ctx, 0));
}

// The size of the checksum trailer of a file: 4 with checksums on, else 0.
extern "C" void func_80004A6C(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, save_has(rdram, flag::checksums) ? checksum_trailer_size : 0);
}

// Free bytes on port a0's pak less the trailer size; 0 when the pak is not usable, when the
// query changed its status, or when there is no more room than the trailer.
extern "C" void func_80004B78(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t status = check_pak_status(rdram, ctx, port);
    uint32_t result = 0;
    if (pak_usable(status)) {
        StackFrame frame(rdram, ctx, free_space_frame::size);
        uint32_t free_word = frame.address(free_space_frame::free_bytes);
        take_serial_access(rdram, ctx);
        uint32_t code = call_routine(rdram, ctx, func_80090CF0, pak_record(port), free_word);
        give_serial_access(rdram, ctx);
        if (record_pak_result(rdram, ctx, port, code) == status) {
            uint32_t free_bytes = load_u32(rdram, free_word);
            uint32_t trailer = call_routine(rdram, ctx, func_80004A6C);
            result = static_cast<int32_t>(free_bytes) > static_cast<int32_t>(trailer) ? free_bytes - trailer : 0;
        }
    }
    set_result(ctx, result);
}

// Re-validates port a0's mounted pak; v0 = 1 when that succeeded.
extern "C" void func_80004D70(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    check_pak_status(rdram, ctx, port);
    take_serial_access(rdram, ctx);
    uint32_t code = call_routine(rdram, ctx, func_80091710, pak_record(port));
    give_serial_access(rdram, ctx);
    record_pak_result(rdram, ctx, port, code);
    set_result(ctx, code == pak_code::ok ? 1 : 0);
}

// The size in bytes of the listed file a1 on port a0's pak, from the directory cache (filled
// when not valid); 0 for an entry without a slot, a pak that is not usable, or a status that
// changed meanwhile.
extern "C" void func_80004E60(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t entry = argument(rdram, ctx, 1);
    uint8_t slot = load_u8(rdram, entry + pak_directory_entry::slot);
    uint32_t result = 0;
    if (slot != pak_directory_entry::unknown_slot) {
        uint32_t status = check_pak_status(rdram, ctx, port);
        if (pak_usable(status)) {
            uint32_t now = status;
            if (!save_has(rdram, flag::cache_valid)) {
                call_routine(rdram, ctx, func_80004484, port);
                now = check_pak_status(rdram, ctx, port);
            }
            if (now == status && save_has(rdram, flag::cache_valid)) {
                result = load_u32(rdram, cache_entry(slot - pak_directory_entry::first_slot) + pak_file_state::size);
            }
        }
    }
    set_result(ctx, result);
}

// Writes the next listed file into the directory entry at a0: v0 = 1, or 0 at the end of the
// directory cache.
extern "C" void func_800062A8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t out = argument(rdram, ctx, 0);
    store_u8(rdram, out, 0);
    for (uint32_t position = save_word(rdram, field::listing_position); position < pak_files; ++position) {
        if (!entry_empty(rdram, cache_entry(position))) {
            write_directory_entry(rdram, ctx, out, position);
            set_save_word(rdram, field::listing_position, position + 1);
            set_result(ctx, 1);
            return;
        }
    }
    set_save_word(rdram, field::listing_position, pak_files);
    set_result(ctx, 0);
}

// Starts a listing of port a0's pak (a1 ignored) and writes its first file into the directory
// entry at a2: v0 = 1, or 0 when there is none. The directory is scanned when the pak is
// usable and the cache is not valid. Without a valid cache (a pak that is not usable, or a scan
// that failed) the game lists the cache all the same, which then holds another pak's files or a
// partly scanned one; here such a listing lists nothing, and its next step neither.
extern "C" void func_8000641C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 2);
    if (pak_usable(check_pak_status(rdram, ctx, port)) && !save_has(rdram, flag::cache_valid)) {
        call_routine(rdram, ctx, func_80004484, port);
    }
    if (!save_has(rdram, flag::cache_valid)) {
        set_save_word(rdram, field::listing_position, pak_files);  // a following step finds nothing either
        store_u8(rdram, out, 0);
        set_result(ctx, 0);
        return;
    }
    set_save_word(rdram, field::listing_position, 0);
    set_result(ctx, call_routine(rdram, ctx, func_800062A8, out));
}
