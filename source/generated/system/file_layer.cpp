// The file layer's device table and paths: device registration, resolution of a path's device
// prefix, the current-directory join, open (also through the search list), create, close, the
// path operation, directory enumeration and the extension scan. Every driver is reached
// through the function lookup.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

// A device prefix has at most eight characters before its colon.
constexpr uint32_t prefix_scan_limit = 9;
constexpr uint32_t open_mode_first = 2;
constexpr uint32_t open_mode_second = 0;

// The prefix resolution's frame: the lower-case prefix and the driver's keep-prefix flag.
namespace prefix_frame {
constexpr uint32_t name = 0x10;  // 16 bytes
constexpr uint32_t keep_prefix = name + 16;
constexpr uint32_t size = keep_prefix + 4;
}  // namespace prefix_frame

// The frame of a device's registration: the state word the driver fills in.
namespace register_frame {
constexpr uint32_t state = 0x10;
constexpr uint32_t size = state + 4;
}  // namespace register_frame

// The open's frame: the open operation's stack argument, then the size word the driver fills in.
namespace open_frame {
constexpr uint32_t file_size = 0x14;
constexpr uint32_t size = file_size + 4;
}  // namespace open_frame

// The create's frame: the size word the driver fills in.
namespace create_frame {
constexpr uint32_t file_size = 0x10;
constexpr uint32_t size = file_size + 4;
}  // namespace create_frame

uint32_t string_length(uint8_t* rdram, recomp_context* ctx, uint32_t text) {
    return call_routine(rdram, ctx, func_8007B790, text);
}
void copy_string(uint8_t* rdram, recomp_context* ctx, uint32_t destination, uint32_t source) {
    call_routine(rdram, ctx, func_8007B7BC, destination, source);
}

// What a path resolves to: the device (-1 for none), its state word and the path the device
// is given.
struct ResolvedPath {
    uint32_t device;
    uint32_t state;
    uint32_t rest;
};

// The path resolution's frame: the three out-words func_80076050 fills.
namespace resolve_frame {
constexpr uint32_t device = 0x10;
constexpr uint32_t state = device + 4;
constexpr uint32_t rest = state + 4;
constexpr uint32_t size = rest + 4;
}  // namespace resolve_frame

// Resolves `path` through func_80076050 with out-words on the caller's stack.
ResolvedPath resolve_path(uint8_t* rdram, recomp_context* ctx, uint32_t path) {
    StackFrame frame(rdram, ctx, resolve_frame::size);
    uint32_t device = frame.address(resolve_frame::device);
    uint32_t state = frame.address(resolve_frame::state);
    uint32_t rest = frame.address(resolve_frame::rest);
    store_u32(rdram, state, 0);
    call_routine(rdram, ctx, func_80076050, path, device, state, rest);
    return {load_u32(rdram, device), load_u32(rdram, state), load_u32(rdram, rest)};
}

// Steps 1 to 3 of open and create: resolves the path into the record (clearing its transfer
// fields) and joins the current directory when the driver asks for it. The path for the
// driver, or nothing when the path names no device.
struct OpenTarget {
    uint32_t driver;
    uint32_t state;
    uint32_t path;
};
bool prepare_open(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t path, OpenTarget& target) {
    ResolvedPath resolved = resolve_path(rdram, ctx, path);
    for (uint32_t field :
         {file_handle::position, file_handle::reading, file_handle::queued_read_buffer, file_handle::writing,
          file_handle::queued_write_buffer, file_handle::seeking, file_handle::seek_queued}) {
        store_u32(rdram, record + field, 0);
    }
    store_u32(rdram, record + file_handle::device, resolved.device);
    store_u32(rdram, record + file_handle::state, resolved.state);
    if (resolved.device == no_device) {
        return false;
    }
    target = {device_driver(rdram, resolved.device), resolved.state, resolved.rest};
    if (call_indirect(rdram, ctx, target.driver, file_operation::uses_current_dir) != 0) {
        call_routine(rdram, ctx, func_800761C4, file_path_buffer, target.path);
        target.path = file_path_buffer;
    }
    return true;
}

// Stores the driver's handle in the record and, for a handle, the size; 1 / 0.
uint32_t finish_open(uint8_t* rdram, uint32_t record, uint32_t handle, uint32_t size) {
    store_u32(rdram, record + file_handle::handle, handle);
    if (handle == 0) {
        return 0;
    }
    store_u32(rdram, record + file_handle::file_size, size);
    return 1;
}

// Joins a search prefix and a path into file_search_buffer: a separator is dropped when both
// sides have one and "\" inserted when neither has; a prefix ending in ":" is taken as it is.
void join_search_prefix(uint8_t* rdram, recomp_context* ctx, uint32_t prefix, uint32_t path) {
    copy_string(rdram, ctx, file_search_buffer, prefix);
    uint32_t end = file_search_buffer + string_length(rdram, ctx, prefix);
    if (end != file_search_buffer && load_u8(rdram, end - 1) != ':') {
        bool prefix_separator = is_path_separator(load_u8(rdram, end - 1));
        bool path_separator = is_path_separator(load_u8(rdram, path));
        if (prefix_separator && path_separator) {
            --end;
        } else if (!prefix_separator && !path_separator) {
            store_u8(rdram, end++, '\\');
        }
    }
    copy_string(rdram, ctx, end, path);
}

}  // namespace

// Returns at once.
extern "C" void func_80076040(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}

// Resolves the device prefix of path a0: the device index goes to the word at a1, its state
// word to a2 and the path the device is given to a3 (when a3 is not 0). A prefix is up to
// eight characters and a colon, matched in lower case by asking each device in order; a path
// without one goes whole to the current device.
extern "C" void func_80076050(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    uint32_t device_out = argument(rdram, ctx, 1);
    uint32_t state_out = argument(rdram, ctx, 2);
    uint32_t rest_out = argument(rdram, ctx, 3);

    StackFrame frame(rdram, ctx, prefix_frame::size);
    uint32_t name = frame.address(prefix_frame::name);
    uint32_t keep_prefix = frame.address(prefix_frame::keep_prefix);
    uint32_t copied = 0;
    bool has_prefix = false;
    while (copied < prefix_scan_limit) {
        uint8_t c = load_u8(rdram, path + copied);
        store_u8(rdram, name + copied, static_cast<uint8_t>(call_routine(rdram, ctx, func_8007B930, c)));
        ++copied;
        if (c == ':') {
            has_prefix = true;
            break;
        }
        if (c == 0) {
            break;
        }
    }
    store_u8(rdram, name + copied, 0);

    uint32_t device;
    uint32_t rest;
    if (has_prefix) {
        device = no_device;
        rest = path + copied;
        uint32_t count = load_u32(rdram, file_device_count);
        for (uint32_t index = 0; index < count; ++index) {
            store_u32(rdram, keep_prefix, 0);
            if (call_indirect(rdram, ctx, device_driver(rdram, index), file_operation::match_name, name, state_out,
                              keep_prefix) != 0) {
                device = index;
                if (load_u32(rdram, keep_prefix) != 0) {
                    rest = path;
                }
                break;
            }
        }
    } else {
        device = load_u32(rdram, file_current_device);
        store_u32(rdram, state_out, load_u32(rdram, file_current_state));
        rest = path;
    }
    store_u32(rdram, device_out, device);
    if (rest_out != 0) {
        store_u32(rdram, rest_out, rest);
    }
}

// Writes path a1 into a0 with the current directory joined in front, when there is one and
// the path is relative (it starts with neither "/" nor "\" and has no ":" second).
extern "C" void func_800761C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t path = argument(rdram, ctx, 1);
    uint32_t directory_length = load_u32(rdram, file_current_dir_length);
    bool relative = !is_path_separator(load_u8(rdram, path)) && load_u8(rdram, path + 1) != ':';
    if (!relative || directory_length == 0) {
        copy_string(rdram, ctx, destination, path);
        return;
    }
    copy_string(rdram, ctx, destination, file_current_dir);
    uint32_t end = destination + directory_length;
    if (!is_path_separator(load_u8(rdram, file_current_dir + directory_length - 1))) {
        store_u8(rdram, end++, '\\');
    }
    copy_string(rdram, ctx, end, path);
}

// Clears the file layer's state: no devices, no current device, no enumeration.
extern "C" void func_80076284(uint8_t* rdram, recomp_context* /*ctx*/) {
    fill_console(rdram, file_layer_state, 0, file_layer_state_size);
    store_u32(rdram, file_current_device, no_device);
    store_u32(rdram, file_find_device, no_device);
}

// Registers driver a0 as the next device (at most ten; later ones are ignored). The count is
// raised before the driver is asked; the first device that answers non-zero becomes the
// current device with the state word it filled in. v0 = 0.
extern "C" void func_800762CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t driver = argument(rdram, ctx, 0);
    uint32_t index = load_u32(rdram, file_device_count);
    if (index < max_file_devices) {
        store_u32(rdram, device_slot(file_device_drivers, index), driver);
        store_u32(rdram, file_device_count, index + 1);
        StackFrame frame(rdram, ctx, register_frame::size);
        uint32_t state = frame.address(register_frame::state);
        store_u32(rdram, state, 0);
        uint32_t accepted = call_indirect(rdram, ctx, driver, file_operation::register_device, index, state);
        if (accepted != 0 && load_u32(rdram, file_current_device) == no_device) {
            store_u32(rdram, file_current_device, index);
            store_u32(rdram, file_current_state, load_u32(rdram, state));
        }
    }
    set_result(ctx, 0);
}

// Opens path a1 into the record at a0: 1 on success (handle and size stored), else 0. The
// driver is asked in mode 2 and then in mode 0.
extern "C" void func_80076540(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t path = argument(rdram, ctx, 1);
    OpenTarget target{};
    if (!prepare_open(rdram, ctx, record, path, target)) {
        set_result(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, open_frame::size);
    uint32_t size = frame.address(open_frame::file_size);
    recomp_func_t* driver = overlays::get_function(target.driver);
    uint32_t handle = frame.call(driver, file_operation::open, target.state, target.path, open_mode_first, size);
    if (handle == 0) {
        handle = frame.call(driver, file_operation::open, target.state, target.path, open_mode_second, size);
    }
    set_result(ctx, finish_open(rdram, record, handle, load_u32(rdram, size)));
}

// Opens path a1 into the record at a0 behind each prefix of the search list in turn (or as it
// is without a list): 1 for the first success, 0 when every prefix fails.
extern "C" void func_80076674(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t path = argument(rdram, ctx, 1);
    uint32_t list = load_u32(rdram, file_search_list);
    if (list == 0 || load_u32(rdram, list) == 0) {
        set_result(ctx, call_routine(rdram, ctx, func_80076540, record, path));
        return;
    }
    for (uint32_t entry = list; load_u32(rdram, entry) != 0; entry += 4) {
        join_search_prefix(rdram, ctx, load_u32(rdram, entry), path);
        if (call_routine(rdram, ctx, func_80076540, record, file_search_buffer) != 0) {
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

// Creates path a1 into the record at a0: 1 on success, else 0.
extern "C" void func_800767E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t path = argument(rdram, ctx, 1);
    OpenTarget target{};
    if (!prepare_open(rdram, ctx, record, path, target)) {
        set_result(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, create_frame::size);
    uint32_t size = frame.address(create_frame::file_size);
    uint32_t handle = call_indirect(rdram, ctx, target.driver, file_operation::create, target.state, target.path, size);
    set_result(ctx, finish_open(rdram, record, handle, load_u32(rdram, size)));
}

// Closes the record at a0: an operation it has outstanding is aborted first, then the driver
// closes the handle and its answer is the result (0 when the record names no device). The
// record is left closed in every case.
extern "C" void func_800768DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t device = load_u32(rdram, record + file_handle::device);
    uint32_t closed = 0;
    if (device < load_u32(rdram, file_device_count)) {
        if (load_u32(rdram, device_slot(file_pending_owner, device)) == record) {
            call_routine(rdram, ctx, func_800774F0, record);
        }
        closed = call_indirect(rdram, ctx, device_driver(rdram, device), file_operation::close,
                               load_u32(rdram, record + file_handle::handle));
    }
    store_u32(rdram, record + file_handle::device, no_device);
    store_u32(rdram, record + file_handle::handle, 0);
    set_result(ctx, closed);
}

// Driver operation 8 on path a0; 0 when the path names no device.
extern "C" void func_80076970(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    ResolvedPath resolved = resolve_path(rdram, ctx, path);
    if (resolved.device == no_device) {
        set_result(ctx, 0);
        return;
    }
    set_result(ctx, call_indirect(rdram, ctx, device_driver(rdram, resolved.device), file_operation::path_operation,
                                  resolved.state, resolved.rest));
}

// The address of path a0's extension: its last "." after the first character and within the
// final name, else the terminating NUL.
extern "C" void func_8007765C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    uint32_t end = path + string_length(rdram, ctx, path);
    for (uint32_t at = end - 1; at > path; --at) {
        uint8_t c = load_u8(rdram, at);
        if (c == '.') {
            set_result(ctx, at);
            return;
        }
        if (is_path_separator(c) || c == ':') {
            break;
        }
    }
    set_result(ctx, end);
}

// Starts a directory enumeration of path a0 with the caller's argument a1: the driver's
// answer, non-zero when an entry was found.
extern "C" void func_80077718(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    uint32_t caller_argument = argument(rdram, ctx, 1);
    ResolvedPath resolved = resolve_path(rdram, ctx, path);
    store_u32(rdram, file_find_device, resolved.device);
    if (resolved.device == no_device) {
        set_result(ctx, 0);
        return;
    }
    uint32_t found = call_indirect(rdram, ctx, device_driver(rdram, resolved.device), file_operation::find_first,
                                   resolved.state, resolved.rest, caller_argument);
    if (found == 0) {
        store_u32(rdram, file_find_device, no_device);
    }
    set_result(ctx, found);
}

// The next entry of the running enumeration with the caller's argument a0: non-zero when one
// was found; 0 when no enumeration runs.
extern "C" void func_800777B0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t caller_argument = argument(rdram, ctx, 0);
    uint32_t device = load_u32(rdram, file_find_device);
    if (device == no_device) {
        set_result(ctx, 0);
        return;
    }
    uint32_t found =
        call_indirect(rdram, ctx, device_driver(rdram, device), file_operation::find_next, caller_argument);
    if (found == 0) {
        store_u32(rdram, file_find_device, no_device);
    }
    set_result(ctx, found);
}
