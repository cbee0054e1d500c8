// The save flow's file operations on the pak at the pak port: free space, the directory read
// into the PakDirectory, the search for the game's save file, its load, write, creation and
// the deletion of a listed file, and the save entry of the level end and the options page. The
// pak is reached through the file layer's "bk<port>:" paths and the save service.
#include "generated/routines.h"
#include "levels/save_block.h"
#include "levels/save_layout.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"
#include "system/frame_records.h"
#include "system/save_service_layout.h"

using namespace recomp;
using namespace generated::levels;
namespace status_code = generated::levels::pak_status_code;
using generated::system::check_pak;
using generated::system::game_mode;
namespace file_handle = generated::system::file_handle;

namespace {

// Driver operations of the save service called directly.
constexpr uint32_t free_space_operation = 3;
constexpr uint32_t delete_operation = 8;

// The game mode whose level loop runs the in-level save flow.
constexpr uint32_t save_failed_mode = 11;
constexpr uint32_t failed = 0xFFFFFFFF;

// A routine that opens the save file keeps its FileHandle and the path (64 bytes) in its frame.
namespace file_frame {
constexpr uint32_t record = 0x10;
constexpr uint32_t path = record + file_handle::size_of;
constexpr uint32_t size = path + 64;
}  // namespace file_frame

// The directory read's frame: the directory's path (64 bytes).
namespace directory_frame {
constexpr uint32_t path = 0x10;
constexpr uint32_t size = path + 64;
}  // namespace directory_frame

// The save file search's frame: a listed file's name (32 bytes).
namespace listed_name_frame {
constexpr uint32_t name = 0x10;
constexpr uint32_t size = name + 32;
}  // namespace listed_name_frame

// Whether `port_word` (a port + 1) names one of the four ports.
bool names_a_port(uint32_t port_word) {
    return port_word >= 1 && port_word <= 4;
}

// Formats the save file's path on `port` into `path`; the caller's frame is open (the printer
// keeps its arguments in the frame's home slots).
void format_file_path(uint8_t* rdram, recomp_context* ctx, uint32_t path, uint32_t port) {
    call_routine(rdram, ctx, func_800934C0, path, file_path_format, port,
                 save_descriptor + save_descriptor_field::file_name);
}

// Opens the save file at `path` for writing (the save service creates a missing one), writes
// the SaveBlock and closes it. True when the file opened and took all of the block.
bool write_save_file(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t path) {
    if (call_routine(rdram, ctx, func_800767E0, record, path) == 0) {
        return false;
    }
    uint32_t written = call_routine(rdram, ctx, func_80076BB0, record, save_block_address(rdram), save_block_size);
    call_routine(rdram, ctx, func_800768DC, record);
    return written == save_block_size;
}

// The first bytes of the listed file's display name, zeros included, against the save file's
// name.
bool names_the_save_file(const uint8_t* rdram, uint32_t listed_name) {
    for (uint32_t i = 0; i < compared_name_length; ++i) {
        if (load_u8(rdram, listed_name + i) != load_u8(rdram, save_descriptor + save_descriptor_field::file_name + i)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Free space: stores at a1 the free bytes of the pak at port a0 - 1 as the save service's
// driver reports them; v0 = the service's check of that port.
extern "C" void func_80018DDC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0) - 1;
    uint32_t free_word = argument(rdram, ctx, 1);
    store_u32(rdram, free_word, call_routine(rdram, ctx, func_800064FC, free_space_operation, port));
    set_result(ctx, check_pak(rdram, ctx, port));
}

// Directory read of the pak at port a0 - 1 into the PakDirectory: each listed file's raw
// record, size and display name, and the row count. v0 = the service's check of the port.
// Unlike the game, which asks for one more entry after the sixteenth into a seventeenth raw
// record lying over the cursor word, the read stops at sixteen rows.
extern "C" void func_80018E20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = argument(rdram, ctx, 0) - 1;
    for (uint32_t row = 0; row < directory_rows; ++row) {
        store_u32(rdram, file_size_word(row), 0);
        store_u8(rdram, display_name(row), 0);
    }
    StackFrame frame(rdram, ctx, directory_frame::size);
    uint32_t path = frame.address(directory_frame::path);
    call_routine(rdram, ctx, func_800934C0, path, directory_path_format, port);
    uint32_t count = 0;
    store_u8(rdram, directory_count, 0);
    uint32_t listed = call_routine(rdram, ctx, func_80077718, path, raw_record(0));
    while (listed != 0) {
        store_u32(rdram, file_size_word(count), call_routine(rdram, ctx, func_80004E60, port, raw_record(count)));
        copy_within_console(rdram, display_name(count), raw_record(count), raw_record_size);
        call_routine(rdram, ctx, func_80004AF0, display_name(count));
        store_u8(rdram, directory_count, static_cast<uint8_t>(++count));
        if (count == directory_rows) {
            break;
        }
        listed = call_routine(rdram, ctx, func_800777B0, raw_record(count));
    }
    set_result(ctx, check_pak(rdram, ctx, port));
}

// The PakDirectory row of the game's save file: the first row whose display name begins with
// the save file's name (its first 14 bytes, zeros included); -1 when none does.
extern "C" void func_80018678(uint8_t* rdram, recomp_context* ctx) {
    uint32_t count = load_u8(rdram, directory_count);
    StackFrame frame(rdram, ctx, listed_name_frame::size);
    uint32_t listed_name = frame.address(listed_name_frame::name);
    for (uint32_t row = 0; row < count; ++row) {
        copy_within_console(rdram, listed_name, raw_record(row), raw_record_size);
        call_routine(rdram, ctx, func_80004AF0, listed_name);
        if (names_the_save_file(rdram, listed_name)) {
            set_result(ctx, row);
            return;
        }
    }
    set_result(ctx, no_save_file);
}

// Loads the save file of the pak port into the SaveBlock and, when the pak's check that
// follows reports it ready, into the live settings. v0 = 0, or -1 when the file does not open,
// holds less than the block or does not close. The game unpacks a complete block unchecked and
// indexes its tables with its values; here the block is checked at once and values the game
// cannot use are replaced by the default block's.
extern "C" void func_80018AA4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = load_u32(rdram, pak_port) - 1;
    StackFrame frame(rdram, ctx, file_frame::size);
    uint32_t record = frame.address(file_frame::record);
    uint32_t path = frame.address(file_frame::path);
    format_file_path(rdram, ctx, path, port);
    if (call_routine(rdram, ctx, func_80076674, record, path) == 0) {
        set_result(ctx, failed);
        return;
    }
    uint32_t read = call_routine(rdram, ctx, func_80076A8C, record, save_block_address(rdram), save_block_size);
    if (read < save_block_size) {
        call_routine(rdram, ctx, func_800768DC, record);
        set_result(ctx, failed);
        return;
    }
    replace_bad_save_values(rdram);
    if (call_routine(rdram, ctx, func_800768DC, record) == 0) {
        set_result(ctx, failed);
        return;
    }
    uint32_t status = check_pak(rdram, ctx, port);
    store_u32(rdram, pak_status, status);
    if (status == status_code::ready) {
        unpack_save_block(rdram, ctx);
    }
    set_result(ctx, 0);
}

// Writes the SaveBlock to the existing save file after a check of all paks. v0 = 0, or -1 when
// no pak is ready, the file is not there or the pak's check after the write reports a problem.
// Unlike the game, which judges by that check alone, a file that does not open or takes fewer
// bytes than the block fails the write too.
extern "C" void func_8001898C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t status = call_routine(rdram, ctx, func_80018434);
    uint32_t port_word = load_u32(rdram, pak_port);
    if (port_word == 0 || status != status_code::ready) {
        set_result(ctx, failed);
        return;
    }
    uint32_t row = call_routine(rdram, ctx, func_80018678);
    store_u32(rdram, save_file_index, row);
    if (row == no_save_file) {
        set_result(ctx, failed);
        return;
    }
    StackFrame frame(rdram, ctx, file_frame::size);
    uint32_t path = frame.address(file_frame::path);
    format_file_path(rdram, ctx, path, port_word - 1);
    bool written = write_save_file(rdram, ctx, frame.address(file_frame::record), path);
    status = check_pak(rdram, ctx, port_word - 1);
    store_u32(rdram, pak_status, status);
    set_result(ctx, status == status_code::ready && written ? 0 : failed);
}

// Creates the save file on the pak at port a0 - 1 with the SaveBlock and reads the directory
// again. v0 = the service's check of the port. The game returns that check alone, also when the
// file does not open or takes fewer bytes than the block, and hands a0 naming no port (the pak
// port word of a pak that is gone, 0) to the save service as port -1, which indexes its
// per-port records out of range. Here a failed write gives -1 when the check reports nothing,
// and a0 naming no port gives 1, no controller, without touching the save service.
extern "C" void func_80018F84(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port_word = argument(rdram, ctx, 0);
    if (!names_a_port(port_word)) {
        set_result(ctx, status_code::no_controller);
        return;
    }
    uint32_t port = port_word - 1;
    StackFrame frame(rdram, ctx, file_frame::size);
    uint32_t path = frame.address(file_frame::path);
    format_file_path(rdram, ctx, path, port);
    bool written = write_save_file(rdram, ctx, frame.address(file_frame::record), path);
    call_routine(rdram, ctx, func_80018E20, port_word);
    uint32_t code = check_pak(rdram, ctx, port);
    set_result(ctx, code != status_code::ready || written ? code : failed);
}

// Deletes the file of PakDirectory row a1 from the pak at port a0 - 1 after a check of all
// paks reports it ready, and reads the directory again. v0 = the service's check of the port.
// The game hands a0 naming no port (0) to the save service as port -1, which indexes its
// per-port records out of range; here it gives 1 after the check, without touching the save
// service.
extern "C" void func_80019014(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port_word = argument(rdram, ctx, 0);
    uint32_t row = argument(rdram, ctx, 1);
    uint32_t status = call_routine(rdram, ctx, func_80018434);
    if (!names_a_port(port_word)) {
        set_result(ctx, status_code::no_controller);
        return;
    }
    uint32_t port = port_word - 1;
    if (status == status_code::ready) {
        call_routine(rdram, ctx, func_800064FC, delete_operation, port, raw_record(row));
        uint32_t code = check_pak(rdram, ctx, port);
        store_u32(rdram, pak_status, code);
        if (code != status_code::ready) {
            set_result(ctx, code);
            return;
        }
        call_routine(rdram, ctx, func_80018E20, port_word);
    }
    set_result(ctx, check_pak(rdram, ctx, port));
}

// Saves the game: packs the SaveBlock and writes it to the save file; a failed write sets the
// game mode whose level loop runs the in-level save flow. v0 = 0.
extern "C" void func_800182F0(uint8_t* rdram, recomp_context* ctx) {
    pack_save_block(rdram);
    if (call_routine(rdram, ctx, func_8001898C) != 0) {
        store_u32(rdram, game_mode, save_failed_mode);
    }
    set_result(ctx, 0);
}
