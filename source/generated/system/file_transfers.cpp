// The file layer's transfers: starting reads, writes and seeks on a device (one operation
// outstanding per device, one more of each kind queued per record), their completions, waiting,
// aborting and progress, the blocking read, write and seek, and the whole-file load and save.
// Drivers, completion routines and the progress hook are reached through the function lookup.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint32_t read_completion = 0x800770DC;
constexpr uint32_t write_completion = 0x800772D8;
constexpr uint32_t seek_completion = 0x80076EF0;
constexpr uint32_t blocking_read_completion = 0x80076A74;
constexpr uint32_t blocking_write_completion = 0x80076B98;

constexpr uint32_t seek_from_start = 0;
constexpr uint32_t seek_from_position = 1;
constexpr uint32_t seek_from_end = 2;

constexpr uint32_t poll = 0;
constexpr uint32_t block = 1;

// The record fields, device table, driver code and completion routine of one transfer kind.
struct TransferKind {
    uint32_t busy;
    uint32_t queued_buffer;
    uint32_t queued_length;
    uint32_t queued_completion;
    uint32_t callbacks;
    uint32_t operation;
    uint32_t completion;
    bool cut_to_file;  // reads stop at the end of the file; a read of nothing never reaches the driver
};
constexpr TransferKind read_kind{file_handle::reading,
                                 file_handle::queued_read_buffer,
                                 file_handle::queued_read_length,
                                 file_handle::queued_read_completion,
                                 file_read_callbacks,
                                 file_operation::read,
                                 read_completion,
                                 true};
constexpr TransferKind write_kind{file_handle::writing,
                                  file_handle::queued_write_buffer,
                                  file_handle::queued_write_length,
                                  file_handle::queued_write_completion,
                                  file_write_callbacks,
                                  file_operation::write,
                                  write_completion,
                                  false};

uint32_t record_device(const uint8_t* rdram, uint32_t record) {
    return load_u32(rdram, record + file_handle::device);
}
uint32_t record_handle(const uint8_t* rdram, uint32_t record) {
    return load_u32(rdram, record + file_handle::handle);
}
uint32_t record_driver(const uint8_t* rdram, uint32_t record) {
    return device_driver(rdram, record_device(rdram, record));
}

// Waits for the operation outstanding on the record's device, whichever record owns it.
void wait_for_device(uint8_t* rdram, recomp_context* ctx, uint32_t device) {
    if (load_u32(rdram, device_slot(file_pending_owner, device)) != 0) {
        call_routine(rdram, ctx, func_800764E4, device);
    }
}

// Takes the owner of the device's outstanding operation and that operation's completion
// routine from their slots (the routine only when there is an owner).
struct Completed {
    uint32_t owner;
    uint32_t routine;
};
Completed take_outstanding(uint8_t* rdram, uint32_t callbacks, uint32_t device) {
    uint32_t owner_slot = device_slot(file_pending_owner, device);
    uint32_t owner = load_u32(rdram, owner_slot);
    store_u32(rdram, owner_slot, 0);
    if (owner == 0) {
        return {0, 0};
    }
    uint32_t callback_slot = device_slot(callbacks, device);
    uint32_t routine = load_u32(rdram, callback_slot);
    store_u32(rdram, callback_slot, 0);
    return {owner, routine};
}

// The frame of a whole-file load or save: the file's open-file record.
namespace whole_file_frame {
constexpr uint32_t record = 0x10;
constexpr uint32_t size = record + file_handle::size_of;
}  // namespace whole_file_frame

// One request of a read or write pass: the driver's answer.
uint32_t issue_transfer(uint8_t* rdram, recomp_context* ctx, const TransferKind& kind, uint32_t record, uint32_t buffer,
                        uint32_t length, uint32_t completion) {
    uint32_t device = record_device(rdram, record);
    wait_for_device(rdram, ctx, device);
    store_u32(rdram, device_slot(kind.callbacks, device), completion);
    store_u32(rdram, device_slot(file_pending_owner, device), record);
    store_u32(rdram, record + kind.busy, 1);
    StackFrame frame(rdram, ctx, call_frame_size(2));
    uint32_t accepted =
        frame.call(overlays::get_function(record_driver(rdram, record)), kind.operation, record_handle(rdram, record),
                   load_u32(rdram, record + file_handle::position), buffer, length, kind.completion);
    if (accepted == 0) {
        store_u32(rdram, device_slot(file_pending_owner, device), 0);
    }
    store_u32(rdram, record + kind.busy, 0);
    return accepted;
}

// Starts a read or write. Called while the record issues one of the same kind (from a
// completion routine), it is queued, replacing one queued before, and issued by the outer call
// once the driver returns.
uint32_t start_transfer(uint8_t* rdram, recomp_context* ctx, const TransferKind& kind, uint32_t record, uint32_t buffer,
                        uint32_t length, uint32_t completion) {
    if (load_u32(rdram, record + kind.busy) != 0) {
        store_u32(rdram, record + kind.queued_buffer, buffer);
        store_u32(rdram, record + kind.queued_length, length);
        store_u32(rdram, record + kind.queued_completion, completion);
        return 1;
    }
    store_u32(rdram, record + kind.queued_buffer, 0);
    uint32_t result;
    while (true) {
        if (kind.cut_to_file) {
            uint32_t left =
                load_u32(rdram, record + file_handle::file_size) - load_u32(rdram, record + file_handle::position);
            length = length > left ? left : length;
        }
        if (kind.cut_to_file && length == 0) {
            if (completion != 0) {
                store_u32(rdram, record + kind.busy, 1);
                call_indirect(rdram, ctx, completion, record, buffer, 0, transfer_finished);
                store_u32(rdram, record + kind.busy, 0);
            }
            result = 0;
        } else {
            result = issue_transfer(rdram, ctx, kind, record, buffer, length, completion);
        }
        buffer = load_u32(rdram, record + kind.queued_buffer);
        if (buffer == 0) {
            return result;
        }
        length = load_u32(rdram, record + kind.queued_length);
        completion = load_u32(rdram, record + kind.queued_completion);
        store_u32(rdram, record + kind.queued_buffer, 0);
        store_u32(rdram, record + kind.queued_completion, 0);
    }
}

// A driver's completion of a read or write on `device`: the owner's position grows by the
// count of a finished transfer and the owner's routine hears of it.
void complete_transfer(uint8_t* rdram, recomp_context* ctx, uint32_t callbacks) {
    uint32_t device = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2);
    uint32_t status = argument(rdram, ctx, 3);
    Completed completed = take_outstanding(rdram, callbacks, device);
    if (completed.owner == 0) {
        return;
    }
    uint32_t moved = status != 0 ? count : 0;
    uint32_t position = completed.owner + file_handle::position;
    store_u32(rdram, position, load_u32(rdram, position) + moved);
    if (completed.routine != 0) {
        call_indirect(rdram, ctx, completed.routine, completed.owner, buffer, moved, status);
    }
}

// Runs the progress hook, if any, with its four arguments; false when it asks for an abort.
bool hook_allows(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t buffer, uint32_t length,
                 uint32_t moved) {
    uint32_t hook = load_u32(rdram, file_progress_hook);
    return hook == 0 || call_indirect(rdram, ctx, hook, record, buffer, length, moved) != 0;
}

bool transfer_done(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    return call_routine(rdram, ctx, func_800774B4, record, poll) != 0;
}

// A blocking read or write: starts it with the completion that records the count, then polls
// the driver until it is done, running the progress hook on every pass and once more at the
// end. Every pass lets the runtime deliver messages and run the threads they ready, so a
// driver that finishes on another console thread can finish. The count, or 0 when refused.
uint32_t blocking_transfer(uint8_t* rdram, recomp_context* ctx, recomp_func_t* start, uint32_t completion,
                           uint32_t record, uint32_t buffer, uint32_t length) {
    if (call_routine(rdram, ctx, start, record, buffer, length, completion) == 0) {
        store_u32(rdram, file_last_count, 0);
        store_u32(rdram, file_last_status, 0);
        return 0;
    }
    uint32_t moved = 0;
    while (true) {
        bool aborted = !hook_allows(rdram, ctx, record, buffer, length, moved);
        if (aborted) {
            call_routine(rdram, ctx, func_800774F0, record);
        }
        moved = call_routine(rdram, ctx, func_8007747C, record);
        if (transfer_done(rdram, ctx, record)) {
            if (!aborted) {
                hook_allows(rdram, ctx, record, buffer, length, load_u32(rdram, file_last_count));
            }
            break;
        }
        if (aborted) {
            break;
        }
        call_routine(rdram, ctx, poll_messages_recomp);
    }
    return load_u32(rdram, file_last_count);
}

// Stores the count and status a completion reports (a2, a3) for the blocking calls.
void record_last_transfer(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, file_last_count, argument(rdram, ctx, 2));
    store_u32(rdram, file_last_status, argument(rdram, ctx, 3));
}

}  // namespace

// Waits for the operation outstanding on device a0 (driver wait with the block flag on the
// owner's handle) and frees the device's slot.
extern "C" void func_800764E4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t device = argument(rdram, ctx, 0);
    uint32_t owner_slot = device_slot(file_pending_owner, device);
    uint32_t owner = load_u32(rdram, owner_slot);
    if (owner == 0) {
        return;
    }
    call_indirect(rdram, ctx, device_driver(rdram, device), file_operation::wait, record_handle(rdram, owner), block);
    if (load_u32(rdram, owner_slot) == owner) {
        store_u32(rdram, owner_slot, 0);
    }
}

// Blocking seek of the record at a0 by offset a1 from origin a2 (0 start, 1 position, 2 end):
// polls until the driver is done or the progress hook asks for an abort. The start's answer.
extern "C" void func_800769D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t offset = argument(rdram, ctx, 1);
    uint32_t origin = argument(rdram, ctx, 2);
    uint32_t accepted = call_routine(rdram, ctx, func_80076F40, record, offset, origin, 0);
    if (accepted != 0) {
        while (true) {
            bool aborted = !hook_allows(rdram, ctx, record, 0, 0, 0);
            if (aborted) {
                call_routine(rdram, ctx, func_800774F0, record);
            }
            if (transfer_done(rdram, ctx, record) || aborted) {
                break;
            }
            call_routine(rdram, ctx, poll_messages_recomp);
        }
    }
    set_result(ctx, accepted);
}

// Completion of the blocking read.
extern "C" void func_80076A74(uint8_t* rdram, recomp_context* ctx) {
    record_last_transfer(rdram, ctx);
}

// Blocking read of a2 bytes into a1 from the record at a0: the bytes read.
extern "C" void func_80076A8C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    set_result(ctx, blocking_transfer(rdram, ctx, func_80077144, blocking_read_completion, record, buffer, length));
}

// Completion of the blocking write.
extern "C" void func_80076B98(uint8_t* rdram, recomp_context* ctx) {
    record_last_transfer(rdram, ctx);
}

// Blocking write of a2 bytes from a1 to the record at a0: the bytes written.
extern "C" void func_80076BB0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    set_result(ctx, blocking_transfer(rdram, ctx, func_80077340, blocking_write_completion, record, buffer, length));
}

// Loads the whole file at path a0 into a1: its size when every byte was read and the close
// succeeded, else 0.
extern "C" void func_80076CBC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, whole_file_frame::size);
    uint32_t record = frame.address(whole_file_frame::record);
    if (call_routine(rdram, ctx, func_80076674, record, path) == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t size = load_u32(rdram, record + file_handle::file_size);
    uint32_t count = call_routine(rdram, ctx, func_80076A8C, record, buffer, size);
    uint32_t closed = call_routine(rdram, ctx, func_800768DC, record);
    set_result(ctx, count == size && closed != 0 ? count : 0);
}

// Saves a2 bytes from a1 as the file at path a0: 1 when every byte was written and the close
// succeeded, else 0. When the path cannot be created the game writes and closes through the
// record it never opened; here that gives 0 without a write.
extern "C" void func_80076E70(uint8_t* rdram, recomp_context* ctx) {
    uint32_t path = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, whole_file_frame::size);
    uint32_t record = frame.address(whole_file_frame::record);
    if (call_routine(rdram, ctx, func_800767E0, record, path) == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t count = call_routine(rdram, ctx, func_80076BB0, record, buffer, length);
    uint32_t closed = call_routine(rdram, ctx, func_800768DC, record);
    set_result(ctx, count == length && closed != 0 ? 1 : 0);
}

// Completion of a seek on device a0: the owner's routine, if any, hears of it with the owner.
extern "C" void func_80076EF0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t device = argument(rdram, ctx, 0);
    Completed completed = take_outstanding(rdram, file_seek_callbacks, device);
    if (completed.routine != 0) {
        call_indirect(rdram, ctx, completed.routine, completed.owner);
    }
}

// Starts a seek of the record at a0 by offset a1 from origin a2 with completion routine a3.
// The position moves at once and stops at the file's size (a negative position too, as an
// unsigned one); then the driver is told. Called while the record issues a seek, it is queued
// and issued by the outer call. The driver's answer of the last request.
extern "C" void func_80076F40(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t offset = argument(rdram, ctx, 1);
    uint32_t origin = argument(rdram, ctx, 2);
    uint32_t completion = argument(rdram, ctx, 3);
    if (load_u32(rdram, record + file_handle::seeking) != 0) {
        store_u32(rdram, record + file_handle::seek_queued, 1);
        store_u32(rdram, record + file_handle::queued_seek_offset, offset);
        store_u32(rdram, record + file_handle::queued_seek_origin, origin);
        store_u32(rdram, record + file_handle::queued_seek_completion, completion);
        set_result(ctx, 1);
        return;
    }
    store_u32(rdram, record + file_handle::seek_queued, 0);
    uint32_t accepted;
    while (true) {
        uint32_t size = load_u32(rdram, record + file_handle::file_size);
        uint32_t position = load_u32(rdram, record + file_handle::position);
        switch (origin) {
            case seek_from_start:
                position = offset;
                break;
            case seek_from_position:
                position += offset;
                break;
            case seek_from_end:
                position = size + offset;
                break;
            default:
                break;
        }
        position = position > size ? size : position;
        store_u32(rdram, record + file_handle::position, position);

        uint32_t device = record_device(rdram, record);
        wait_for_device(rdram, ctx, device);
        store_u32(rdram, device_slot(file_pending_owner, device), record);
        store_u32(rdram, device_slot(file_seek_callbacks, device), completion);
        store_u32(rdram, record + file_handle::seeking, 1);
        {
            StackFrame frame(rdram, ctx, call_frame_size(2));
            accepted = frame.call(overlays::get_function(record_driver(rdram, record)), file_operation::seek,
                                  record_handle(rdram, record), position, offset, origin, seek_completion);
        }
        if (accepted == 0) {
            store_u32(rdram, device_slot(file_pending_owner, device), 0);
        }
        store_u32(rdram, record + file_handle::seeking, 0);

        if (load_u32(rdram, record + file_handle::seek_queued) == 0) {
            break;
        }
        offset = load_u32(rdram, record + file_handle::queued_seek_offset);
        origin = load_u32(rdram, record + file_handle::queued_seek_origin);
        completion = load_u32(rdram, record + file_handle::queued_seek_completion);
        store_u32(rdram, record + file_handle::queued_seek_completion, 0);
        store_u32(rdram, record + file_handle::seek_queued, 0);
    }
    set_result(ctx, accepted);
}

// Completion of a read on device a0 (buffer a1, count a2, status a3).
extern "C" void func_800770DC(uint8_t* rdram, recomp_context* ctx) {
    complete_transfer(rdram, ctx, file_read_callbacks);
}

// Starts a read of a2 bytes into a1 from the record at a0 with completion routine a3: the
// length stops at the end of the file, and a read of nothing calls the completion at once
// without the driver (result 0). Else the driver's answer; the completion moves the position.
extern "C" void func_80077144(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    uint32_t completion = argument(rdram, ctx, 3);
    set_result(ctx, start_transfer(rdram, ctx, read_kind, record, buffer, length, completion));
}

// Completion of a write on device a0 (buffer a1, count a2, status a3).
extern "C" void func_800772D8(uint8_t* rdram, recomp_context* ctx) {
    complete_transfer(rdram, ctx, file_write_callbacks);
}

// Starts a write of a2 bytes from a1 to the record at a0 with completion routine a3; any
// length goes to the driver. The driver's answer.
extern "C" void func_80077340(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    uint32_t completion = argument(rdram, ctx, 3);
    set_result(ctx, start_transfer(rdram, ctx, write_kind, record, buffer, length, completion));
}

// The bytes the record's outstanding transfer has moved so far (driver progress).
extern "C" void func_8007747C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    set_result(ctx, call_indirect(rdram, ctx, record_driver(rdram, record), file_operation::progress,
                                  record_handle(rdram, record)));
}

// Driver wait on the record's handle with block flag a1: non-zero when nothing is outstanding.
extern "C" void func_800774B4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t block_flag = argument(rdram, ctx, 1);
    set_result(ctx, call_indirect(rdram, ctx, record_driver(rdram, record), file_operation::wait,
                                  record_handle(rdram, record), block_flag));
}

// Aborts the operation outstanding on the record's device and frees the device's slots.
extern "C" void func_800774F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t device = record_device(rdram, record);
    if (load_u32(rdram, device_slot(file_pending_owner, device)) == 0) {
        return;
    }
    call_indirect(rdram, ctx, device_driver(rdram, device), file_operation::abort, record_handle(rdram, record));
    for (uint32_t table : {file_pending_owner, file_seek_callbacks, file_read_callbacks, file_write_callbacks}) {
        store_u32(rdram, device_slot(table, device), 0);
    }
}
