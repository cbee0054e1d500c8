// The save service's file operations: open for reading, open for writing (creating the file
// with the configured size, or re-creating one of another size), delete, and making a file
// the open one. Files are found by the game's company and game codes, their name in pak
// codes and their extension.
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

constexpr uint32_t allow_punctuation = 1;
constexpr uint32_t page_size = 256;

uint32_t trailer_size(uint8_t* rdram, recomp_context* ctx) {
    return call_routine(rdram, ctx, func_80004A6C);
}

// Converts the ASCII name at `name` into the service's name field.
void convert_name(uint8_t* rdram, recomp_context* ctx, uint32_t name) {
    call_routine(rdram, ctx, func_80004808, save_service + field::name, name, pak_name_length, allow_punctuation);
}

// The 4-byte extension of the game's files at `address`: the extension code and three zeros.
void write_game_extension(uint8_t* rdram, uint32_t address) {
    store_u8(rdram, address, load_u8(rdram, save_service + field::extension_code));
    fill_console(rdram, address + 1, 0, 3);
}

uint32_t company_code(const uint8_t* rdram) {
    return load_u16(rdram, save_service + field::company_code);
}

// The file system's state of `file_number` read into its cache entry, inside the serial lock.
uint32_t read_file_state(uint8_t* rdram, recomp_context* ctx, uint32_t port, uint32_t file_number) {
    take_serial_access(rdram, ctx);
    uint32_t code = call_routine(rdram, ctx, func_80090660, pak_record(port), file_number, cache_entry(file_number));
    give_serial_access(rdram, ctx);
    return code;
}

uint32_t rounded_to_pages(uint32_t bytes) {
    return bytes & ~(page_size - 1);
}

// A delete's frame: the delete call's stack argument, then the extension it is given.
namespace delete_frame {
constexpr uint32_t extension = 0x18;  // 4 bytes
constexpr uint32_t size = extension + 4;
}  // namespace delete_frame

// The allocation's frame: the allocate call's three stack arguments, the extension it is given
// and the file number it writes.
namespace allocate_frame {
constexpr uint32_t extension = 0x1C;  // 4 bytes
constexpr uint32_t file_number = extension + 4;
constexpr uint32_t size = file_number + 4;
}  // namespace allocate_frame

// The find's frame of the open for reading: the find call's two stack arguments, the extension
// it is given and the file number it writes.
namespace find_frame {
constexpr uint32_t extension = 0x18;  // 4 bytes
constexpr uint32_t file_number = extension + 4;
constexpr uint32_t size = file_number + 4;
}  // namespace find_frame

// The open for writing's frame: the payload size the open for reading writes.
namespace open_for_writing_frame {
constexpr uint32_t payload = 0x10;
constexpr uint32_t size = payload + 4;
}  // namespace open_for_writing_frame

// Deletes the game's file named in the service's name field, for re-creating it. False (the
// file no longer open, the result recorded) when the file system refuses.
bool delete_for_recreation(uint8_t* rdram, recomp_context* ctx, uint32_t port, uint32_t handle) {
    StackFrame frame(rdram, ctx, delete_frame::size);
    uint32_t extension = frame.address(delete_frame::extension);
    write_game_extension(rdram, extension);
    take_serial_access(rdram, ctx);
    uint32_t code = frame.call(func_8008FD90, pak_record(port), company_code(rdram), save_word(rdram, field::game_code),
                               save_service + field::name, extension);
    give_serial_access(rdram, ctx);
    if (code != pak_code::ok) {
        clear_save_flag(rdram, flag::file_open);
        record_pak_result(rdram, ctx, port, code);
        return false;
    }
    if (save_has(rdram, flag::cache_valid)) {
        fill_console(rdram, cache_entry(handle - 1), 0, pak_file_state::size_of);
    }
    return true;
}

// Allocates the game's file named in the service's name field with `size` bytes and makes it
// the open file for writing. False when the file system refuses (recorded unless it is out of
// room).
bool allocate_file(uint8_t* rdram, recomp_context* ctx, uint32_t port, uint32_t size) {
    StackFrame frame(rdram, ctx, allocate_frame::size);
    uint32_t extension = frame.address(allocate_frame::extension);
    uint32_t file_number = frame.address(allocate_frame::file_number);
    write_game_extension(rdram, extension);
    take_serial_access(rdram, ctx);
    uint32_t code = frame.call(func_8008E800, pak_record(port), company_code(rdram), save_word(rdram, field::game_code),
                               save_service + field::name, extension, size, file_number);
    give_serial_access(rdram, ctx);
    if (code != pak_code::ok) {
        if (code != pak_code::no_space && code != pak_code::no_directory_entry) {
            record_pak_result(rdram, ctx, port, code);
        }
        return false;
    }
    call_routine(rdram, ctx, func_80005BAC, port, size, load_u32(rdram, file_number));
    clear_save_flag(rdram, flag::opened_for_reading);
    return true;
}

// The identity of a file to delete.
struct FileIdentity {
    uint32_t company;
    uint32_t game;
    uint32_t name;       // address of 16 pak codes
    uint32_t extension;  // address of 4 bytes
};

// Whether cache entry `entry` is the file `identity` names.
bool cache_entry_matches(const uint8_t* rdram, uint32_t entry, const FileIdentity& identity) {
    if (load_u16(rdram, entry + pak_file_state::company_code) != identity.company ||
        load_u32(rdram, entry + pak_file_state::game_code) != identity.game) {
        return false;
    }
    for (uint32_t i = 0; i < pak_name_length; ++i) {
        if (load_u8(rdram, entry + pak_file_state::name + i) != load_u8(rdram, identity.name + i)) {
            return false;
        }
    }
    for (uint32_t i = 0; i < 4; ++i) {
        if (load_u8(rdram, entry + pak_file_state::extension + i) != load_u8(rdram, identity.extension + i)) {
            return false;
        }
    }
    return true;
}

// The `bytes` bytes at `address` as a number, most significant first.
uint32_t load_bytes_big_endian(const uint8_t* rdram, uint32_t address, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        value = value << 8 | load_u8(rdram, address + i);
    }
    return value;
}

// The identity of the directory entry at `entry`, its name converted into the service's name
// field and its extension written to `extension`.
FileIdentity identity_of_entry(uint8_t* rdram, recomp_context* ctx, uint32_t entry, uint32_t extension) {
    uint8_t code = load_u8(rdram, entry + pak_directory_entry::extension);
    fill_console(rdram, extension, 0, 4);
    if (code != pak_directory_entry::no_extension) {
        store_u8(rdram, extension, code);
    }
    convert_name(rdram, ctx, entry + pak_directory_entry::name);
    return {load_bytes_big_endian(rdram, entry + pak_directory_entry::company_code, 2),
            load_bytes_big_endian(rdram, entry + pak_directory_entry::game_code, 4), save_service + field::name,
            extension};
}

FileIdentity identity_of_cache_entry(const uint8_t* rdram, uint32_t entry) {
    return {load_u16(rdram, entry + pak_file_state::company_code), load_u32(rdram, entry + pak_file_state::game_code),
            entry + pak_file_state::name, entry + pak_file_state::extension};
}

// After a delete: clears the deleted file's cache entry (found by identity when the slot is
// not known), or drops the cache when no entry matches.
void forget_deleted_file(uint8_t* rdram, uint8_t slot, const FileIdentity& identity) {
    if (slot != pak_directory_entry::unknown_slot) {
        fill_console(rdram, cache_entry(slot - pak_directory_entry::first_slot), 0, pak_file_state::size_of);
        return;
    }
    for (uint32_t file_number = 0; file_number < pak_files; ++file_number) {
        if (cache_entry_matches(rdram, cache_entry(file_number), identity)) {
            fill_console(rdram, cache_entry(file_number), 0, pak_file_state::size_of);
            return;
        }
    }
    clear_save_flag(rdram, flag::cache_valid);
}

}  // namespace

// Makes pak file a2 of size a1 on port a0 the open file: handle = a2 + 1, block position,
// block offset and byte sum 0, the trailer size, flag "file open".
extern "C" void func_80005BAC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t size = argument(rdram, ctx, 1);
    uint32_t file_number = argument(rdram, ctx, 2);
    set_save_word(rdram, field::open_port, port);
    set_save_word(rdram, field::open_handle, file_number + 1);
    set_save_word(rdram, field::open_size, size);
    set_save_word(rdram, field::block_position, 0);
    set_save_word(rdram, field::block_offset, 0);
    set_save_word(rdram, field::byte_sum, 0);
    set_save_word(rdram, field::trailer_size, trailer_size(rdram, ctx));
    set_save_flag(rdram, flag::file_open);
}

// Opens the game's file named a1 (ASCII) on port a0 for reading, after ending any transfer
// and closing any open file. v0 = its handle, or 0; the payload size (its size less the
// trailer) is stored at a2 when a2 is not 0 (0 on failure).
extern "C" void func_80005D28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t name = argument(rdram, ctx, 1);
    uint32_t size_word = argument(rdram, ctx, 2);
    call_routine(rdram, ctx, func_8000439C);
    call_routine(rdram, ctx, func_80005C0C, save_word(rdram, field::open_handle));
    if (size_word != 0) {
        store_u32(rdram, size_word, 0);
    }
    if (!pak_usable(check_pak_status(rdram, ctx, port))) {
        set_result(ctx, 0);
        return;
    }
    convert_name(rdram, ctx, name);

    uint32_t code;
    uint32_t file_number;
    {
        StackFrame frame(rdram, ctx, find_frame::size);
        uint32_t extension = frame.address(find_frame::extension);
        uint32_t number_word = frame.address(find_frame::file_number);
        write_game_extension(rdram, extension);
        take_serial_access(rdram, ctx);
        code = frame.call(func_800907F0, pak_record(port), company_code(rdram), save_word(rdram, field::game_code),
                          save_service + field::name, extension, number_word);
        file_number = load_u32(rdram, number_word);
        if (code == pak_code::ok && !save_has(rdram, flag::cache_valid)) {
            code = call_routine(rdram, ctx, func_80090660, pak_record(port), file_number, cache_entry(file_number));
        }
        give_serial_access(rdram, ctx);
    }
    if (code != pak_code::ok) {
        if (code != pak_code::no_such_file) {
            record_pak_result(rdram, ctx, port, code);
        }
        set_result(ctx, 0);
        return;
    }
    uint32_t size = load_u32(rdram, cache_entry(file_number) + pak_file_state::size);
    if (size_word != 0) {
        store_u32(rdram, size_word, size - trailer_size(rdram, ctx));
    }
    call_routine(rdram, ctx, func_80005BAC, port, size, file_number);
    set_save_flag(rdram, flag::opened_for_reading);
    set_result(ctx, save_word(rdram, field::open_handle));
}

// Opens the game's file named a1 (ASCII) on port a0 for writing: an existing file is kept when
// its size, rounded to pages, is the one create would allocate (the payload size plus the
// trailer, rounded down to whole pages after adding 255); otherwise it is deleted, and a
// missing file is allocated with that size. v0 = its handle, or 0; the payload size is stored
// at a2 when a2 is not 0.
extern "C" void func_80005F38(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t name = argument(rdram, ctx, 1);
    uint32_t size_word = argument(rdram, ctx, 2);
    uint32_t trailer = trailer_size(rdram, ctx);
    uint32_t size = rounded_to_pages(save_word(rdram, field::payload_size) + (page_size - 1) + trailer);

    StackFrame frame(rdram, ctx, open_for_writing_frame::size);
    uint32_t payload_word = frame.address(open_for_writing_frame::payload);
    uint32_t handle = call_routine(rdram, ctx, func_80005D28, port, name, payload_word);
    uint32_t payload = load_u32(rdram, payload_word);
    bool allocated = false;
    if (handle != 0) {
        clear_save_flag(rdram, flag::opened_for_reading);
        if (rounded_to_pages(trailer + (page_size - 1) + payload) != size) {
            if (!delete_for_recreation(rdram, ctx, port, handle)) {
                set_result(ctx, 0);
                return;
            }
            handle = 0;
        }
    }
    if (handle == 0) {
        if (!pak_usable(check_pak_status(rdram, ctx, port)) || !allocate_file(rdram, ctx, port, size)) {
            set_result(ctx, 0);
            return;
        }
        payload = size - trailer;
        allocated = true;
    }
    if (allocated && save_has(rdram, flag::cache_valid)) {
        uint32_t file_number = save_word(rdram, field::open_handle) - 1;
        uint32_t code = read_file_state(rdram, ctx, port, file_number);
        if (code != pak_code::ok) {
            clear_save_flag(rdram, flag::file_open);
            record_pak_result(rdram, ctx, port, code);
            set_result(ctx, 0);
            return;
        }
    }
    if (size_word != 0) {
        store_u32(rdram, size_word, payload);
    }
    set_result(ctx, save_word(rdram, field::open_handle));
}

// Deletes the file of the directory entry at a1 from port a0's pak, after ending any transfer.
// The file is named by its directory cache entry when the cache is valid and the entry has a
// slot, else by the entry itself. v0 = 1 on success, else 0.
extern "C" void func_80004F24(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0);
    uint32_t entry = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_8000439C);
    if (!pak_usable(check_pak_status(rdram, ctx, port))) {
        set_result(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, delete_frame::size);
    uint32_t extension = frame.address(delete_frame::extension);
    uint8_t slot = load_u8(rdram, entry + pak_directory_entry::slot);
    FileIdentity identity = save_has(rdram, flag::cache_valid) && slot != pak_directory_entry::unknown_slot
                                ? identity_of_cache_entry(rdram, cache_entry(slot - pak_directory_entry::first_slot))
                                : identity_of_entry(rdram, ctx, entry, extension);
    take_serial_access(rdram, ctx);
    uint32_t code =
        frame.call(func_8008FD90, pak_record(port), identity.company, identity.game, identity.name, identity.extension);
    give_serial_access(rdram, ctx);
    if (code != pak_code::ok) {
        if (code != pak_code::no_such_file) {
            record_pak_result(rdram, ctx, port, code);
        }
        set_result(ctx, 0);
        return;
    }
    if (save_has(rdram, flag::cache_valid)) {
        forget_deleted_file(rdram, slot, identity);
    }
    set_result(ctx, 1);
}
