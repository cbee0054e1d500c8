// The controller-pak transfer engine: reads and writes of the open file move in 32-byte blocks
// through the pak file system, straight between the caller's buffer and the pak for whole
// blocks and through the service's block buffer for the rest; a running byte sum of the data
// becomes the checksum trailer that close appends to a written file. With no service thread
// the engine runs in the thread that starts the transfer, which has ended (and its completion
// routine run) when the start returns.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/records.h"
#include "system/save_service_layout.h"
#include "system/serial_access.h"

using namespace recomp;
using namespace generated::system;
namespace field = generated::system::save_field;
namespace flag = generated::system::save_flag;

namespace {

constexpr uint32_t pak_driver_write = 11;
constexpr uint32_t pak_driver_wait = 12;
constexpr uint32_t trailer_completion = 0x8000521C;
constexpr uint32_t wait_for_transfer = 1;
constexpr uint32_t transfer_read = 0;
constexpr uint32_t transfer_write = 1;

uint32_t word(const uint8_t* rdram, uint32_t offset) {
    return save_word(rdram, offset);
}
void set_word(uint8_t* rdram, uint32_t offset, uint32_t value) {
    set_save_word(rdram, offset, value);
}

uint32_t block_buffer() {
    return save_service + field::block_buffer;
}
uint32_t round_down_to_block(uint32_t bytes) {
    return bytes & ~(pak_block - 1);
}
uint32_t round_up_to_block(uint32_t bytes) {
    return (bytes + pak_block - 1) & ~(pak_block - 1);
}

void end_transfer(uint8_t* rdram, recomp_context* ctx, uint32_t success) {
    call_routine(rdram, ctx, func_80004304, success);
}

void add_to_byte_sum(uint8_t* rdram, recomp_context* ctx, uint32_t address, uint32_t length) {
    call_routine(rdram, ctx, func_80005268, address, length);
}

// Moves the block position on by `bytes`; a full block moves on to the next one.
void advance_block_position(uint8_t* rdram, uint32_t bytes) {
    uint32_t position = word(rdram, field::block_position) + bytes;
    if (position == pak_block) {
        position = 0;
        set_word(rdram, field::block_offset, word(rdram, field::block_offset) + pak_block);
    }
    set_word(rdram, field::block_position, position);
}

// Copies `bytes` of `source` into the block buffer at the block position and clears the
// buffer after them to the end of the block.
void fill_block_buffer(uint8_t* rdram, uint32_t source, uint32_t bytes) {
    uint32_t position = word(rdram, field::block_position);
    copy_within_console(rdram, block_buffer() + position, source, bytes);
    fill_console(rdram, block_buffer() + position + bytes, 0, pak_block - position - bytes);
}

// Whether a transfer may start on handle `handle`: any transfer in progress is aborted and the
// open file's pak checked first. The handle must be the open file's, opened in the transfer's
// direction, on a usable pak. The game's engine takes its direction from the way the file was
// opened, so it writes for a read of a file opened for writing and the reverse; here such a
// transfer is refused.
bool transfer_allowed(uint8_t* rdram, recomp_context* ctx, uint32_t handle, bool reading) {
    call_routine(rdram, ctx, func_8000439C);
    uint32_t status = call_routine(rdram, ctx, func_800045C4, word(rdram, field::open_port));
    return is_open_handle(rdram, handle) && save_has(rdram, flag::opened_for_reading) == reading && pak_usable(status);
}

// Takes the transfer's request and, without a service thread, runs the engine now, or lets
// the running engine go on with it.
void queue_transfer(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80088860, save_service + field::request_queue, 0, message_no_block);
    if (save_has(rdram, flag::thread_started)) {
        return;
    }
    if (save_has(rdram, flag::engine_running)) {
        set_save_flag(rdram, flag::more_work);
    } else {
        call_routine(rdram, ctx, func_800052A4);
    }
}

void start_transfer(uint8_t* rdram, uint32_t buffer, uint32_t length, uint32_t completion_field, uint32_t completion) {
    set_word(rdram, field::buffer, buffer);
    set_word(rdram, field::done, 0);
    set_word(rdram, field::requested, length);
    set_word(rdram, completion_field, completion);
    set_save_flag(rdram, flag::transferring);
}

// The next step of a transfer: straight to or from the caller's buffer, or through the block
// buffer.
void set_step(uint8_t* rdram, uint32_t bytes, bool buffered) {
    set_word(rdram, field::step, bytes);
    if (buffered) {
        set_save_flag(rdram, flag::buffered_step);
    } else {
        clear_save_flag(rdram, flag::buffered_step);
    }
}

// One pak access of the engine: the step's bytes between `data` and the open file at the
// block offset (writes move whole blocks).
uint32_t transfer_step(uint8_t* rdram, recomp_context* ctx, uint32_t data) {
    bool writing = !save_has(rdram, flag::opened_for_reading);
    uint32_t step = word(rdram, field::step);
    StackFrame frame(rdram, ctx, call_frame_size(2));
    take_serial_access(rdram, ctx);
    uint32_t code = frame.call(func_80090230, pak_record(word(rdram, field::open_port)),
                               word(rdram, field::open_handle) - 1, writing ? transfer_write : transfer_read,
                               word(rdram, field::block_offset), writing ? round_up_to_block(step) : step, data);
    give_serial_access(rdram, ctx);
    return code;
}

// After a written step: the position moves on, and the rest of the request becomes the next
// step (a partial block goes through the block buffer), or the transfer ends.
void after_written_step(uint8_t* rdram, recomp_context* ctx) {
    uint32_t step = word(rdram, field::step);
    if (save_has(rdram, flag::buffered_step)) {
        advance_block_position(rdram, step);
    } else {
        set_word(rdram, field::block_offset, word(rdram, field::block_offset) + step);
    }
    uint32_t done = word(rdram, field::done) + step;
    set_word(rdram, field::done, done);
    uint32_t requested = word(rdram, field::requested);
    if (done == requested) {
        end_transfer(rdram, ctx, 1);
        return;
    }
    uint32_t rest = requested - done;
    if (rest < pak_block) {
        set_word(rdram, field::block_position, 0);
        fill_block_buffer(rdram, word(rdram, field::buffer) + done, rest);
        set_step(rdram, rest, true);
    } else {
        set_step(rdram, round_down_to_block(rest), false);
    }
    set_save_flag(rdram, flag::more_work);
}

// After a read step: a buffered block hands the caller what the request still needs of it;
// the data read is summed, and the rest of the request is read a block at a time through the
// block buffer, or the transfer ends.
void after_read_step(uint8_t* rdram, recomp_context* ctx) {
    uint32_t done = word(rdram, field::done);
    uint32_t destination = word(rdram, field::buffer) + done;
    if (save_has(rdram, flag::buffered_step)) {
        uint32_t wanted = word(rdram, field::requested) - done;
        uint32_t bytes = wanted < pak_block ? wanted : pak_block;
        copy_within_console(rdram, destination, block_buffer(), bytes);
        if (bytes == pak_block) {
            set_word(rdram, field::block_offset, word(rdram, field::block_offset) + pak_block);
            set_word(rdram, field::block_position, 0);
        } else {
            set_word(rdram, field::block_position, bytes);
            set_word(rdram, field::step, bytes);
        }
    } else {
        set_word(rdram, field::block_offset, word(rdram, field::block_offset) + word(rdram, field::step));
    }
    uint32_t step = word(rdram, field::step);
    add_to_byte_sum(rdram, ctx, destination, step);
    done += step;
    set_word(rdram, field::done, done);
    if (done < word(rdram, field::requested)) {
        set_step(rdram, pak_block, true);
        set_save_flag(rdram, flag::more_work);
    } else {
        end_transfer(rdram, ctx, 1);
    }
}

// The close's frame: the trailer write's two stack arguments, then the trailer it writes.
namespace close_frame {
constexpr uint32_t trailer = 0x18;
constexpr uint32_t size = trailer + checksum_trailer_size;
}  // namespace close_frame

}  // namespace

// Ends the transfer (a0 = 1 success, 0 failure): the pending read's and then the pending
// write's completion routine is taken and called with (driver index, buffer, the bytes
// requested on success or 0, a0).
extern "C" void func_80004304(uint8_t* rdram, recomp_context* ctx) {
    uint32_t success = argument(rdram, ctx, 0);
    clear_save_flag(rdram, flag::transferring);
    for (uint32_t completion_field : {field::read_completion, field::write_completion}) {
        uint32_t completion = word(rdram, completion_field);
        if (completion != 0) {
            set_word(rdram, completion_field, 0);
            call_indirect(rdram, ctx, completion, word(rdram, field::driver_index), word(rdram, field::buffer),
                          success != 0 ? word(rdram, field::requested) : 0, success);
        }
    }
}

// Aborts a transfer in progress: it ends as failed, and the engine drops its next step.
extern "C" void func_8000439C(uint8_t* rdram, recomp_context* ctx) {
    if (save_has(rdram, flag::transferring)) {
        set_save_flag(rdram, flag::abort_requested);
        end_transfer(rdram, ctx, 0);
        clear_save_flag(rdram, flag::transferring);
    }
}

// Completion of the checksum trailer's write: records whether all 4 bytes were written.
extern "C" void func_8000521C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t written = argument(rdram, ctx, 2);
    uint32_t success = argument(rdram, ctx, 3);
    if (written == checksum_trailer_size && success != 0) {
        set_save_flag(rdram, flag::trailer_written);
    } else {
        clear_save_flag(rdram, flag::trailer_written);
    }
}

// Adds the a1 bytes at a0, each unsigned, to the byte sum.
extern "C" void func_80005268(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t length = argument(rdram, ctx, 1);
    uint32_t sum = word(rdram, field::byte_sum);
    for (uint32_t i = 0; static_cast<int32_t>(i) < static_cast<int32_t>(length); ++i) {
        sum += load_u8(rdram, address + i);
    }
    set_word(rdram, field::byte_sum, sum);
}

// The transfer engine: takes a request (unless more work of the running transfer is pending),
// moves one step between the pak and the caller's buffer or the block buffer, and goes on while
// there is more work, or for ever as the service thread.
extern "C" void func_800052A4(uint8_t* rdram, recomp_context* ctx) {
    set_save_flag(rdram, flag::engine_running);
    do {
        if (!save_has(rdram, flag::more_work)) {
            call_routine(rdram, ctx, func_80088730, save_service + field::request_queue, 0, message_block);
        }
        clear_save_flag(rdram, flag::more_work);
        uint32_t data = save_has(rdram, flag::buffered_step) ? block_buffer()
                                                             : word(rdram, field::buffer) + word(rdram, field::done);
        uint32_t code = transfer_step(rdram, ctx, data);
        if (save_has(rdram, flag::abort_requested)) {
            clear_save_flag(rdram, flag::more_work | flag::abort_requested | flag::buffered_step);
        } else if (code != pak_code::ok) {
            call_routine(rdram, ctx, func_80004404, word(rdram, field::open_port), code);
            end_transfer(rdram, ctx, 0);
        } else if (save_has(rdram, flag::opened_for_reading)) {
            after_read_step(rdram, ctx);
        } else {
            after_written_step(rdram, ctx);
        }
    } while (save_has(rdram, flag::thread_started | flag::more_work));
    clear_save_flag(rdram, flag::engine_running);
}

// Starts (and, with no service thread, completes) a read of a2 bytes of the open file with
// handle a0 into a1, calling routine a3 when it ends. The rest of a block read before is
// served from the block buffer first. v0 = 1 when started; 0 when refused (a handle that is
// not the open file's, a file opened for writing, a pak that is not usable: the routine is not
// called) or when the read would pass the file's end (the routine is told of the failure).
extern "C" void func_80005678(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    uint32_t completion = argument(rdram, ctx, 3);
    if (!transfer_allowed(rdram, ctx, handle, true)) {
        set_result(ctx, 0);
        return;
    }
    start_transfer(rdram, buffer, length, field::read_completion, completion);

    uint32_t position = word(rdram, field::block_position);
    if (position != 0) {
        uint32_t bytes = length < pak_block - position ? length : pak_block - position;
        copy_within_console(rdram, buffer, block_buffer() + position, bytes);
        add_to_byte_sum(rdram, ctx, buffer, bytes);
        set_word(rdram, field::done, bytes);
        advance_block_position(rdram, bytes);
        length -= bytes;
    }
    if (length == 0) {
        end_transfer(rdram, ctx, 1);
        set_result(ctx, 1);
        return;
    }
    uint32_t end = word(rdram, field::block_position) + word(rdram, field::block_offset) + length;
    if (end > word(rdram, field::open_size)) {
        end_transfer(rdram, ctx, 0);
        set_result(ctx, 0);
        return;
    }
    if (length >= pak_block) {
        set_step(rdram, round_down_to_block(length), false);
    } else {
        set_step(rdram, pak_block, true);
    }
    queue_transfer(rdram, ctx);
    set_result(ctx, 1);
}

// Starts (and, with no service thread, completes) a write of a2 bytes from a1 to the open file
// with handle a0, calling routine a3 when it ends. Whole blocks go straight to the pak; a
// partial block is completed in the block buffer, the rest of it cleared. v0 as for the read.
extern "C" void func_800058A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    uint32_t completion = argument(rdram, ctx, 3);
    if (!transfer_allowed(rdram, ctx, handle, false)) {
        set_result(ctx, 0);
        return;
    }
    add_to_byte_sum(rdram, ctx, buffer, length);
    start_transfer(rdram, buffer, length, field::write_completion, completion);
    if (length == 0) {
        end_transfer(rdram, ctx, 1);
        set_result(ctx, 1);
        return;
    }
    uint32_t position = word(rdram, field::block_position);
    if (position + word(rdram, field::block_offset) + length > word(rdram, field::open_size)) {
        end_transfer(rdram, ctx, 0);
        set_result(ctx, 0);
        return;
    }
    if (position == 0 && length >= pak_block) {
        set_step(rdram, round_down_to_block(length), false);
    } else {
        uint32_t bytes = length < pak_block - position ? length : pak_block - position;
        fill_block_buffer(rdram, buffer, bytes);
        set_step(rdram, bytes, true);
    }
    queue_transfer(rdram, ctx);
    set_result(ctx, 1);
}

// Closes the open file with handle a0, after ending any transfer. A file written with
// checksums on gets its trailer, the complement of the byte sum, written through the driver;
// v0 = 1 when that was written whole (always 1 for other files), 0 for a handle that is not
// the open file's.
extern "C" void func_80005C0C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_8000439C);
    if (!is_open_handle(rdram, handle)) {
        set_result(ctx, 0);
        return;
    }
    uint32_t result = 1;
    if (save_has(rdram, flag::checksums) && !save_has(rdram, flag::opened_for_reading)) {
        clear_save_flag(rdram, flag::trailer_written);
        StackFrame frame(rdram, ctx, close_frame::size);
        uint32_t trailer = frame.address(close_frame::trailer);
        store_u32(rdram, trailer, ~word(rdram, field::byte_sum));
        uint32_t started =
            frame.call(func_800064FC, pak_driver_write, handle, 0, trailer, checksum_trailer_size, trailer_completion);
        result = 0;
        if (started != 0) {
            call_routine(rdram, ctx, func_800064FC, pak_driver_wait, handle, wait_for_transfer);
            result = save_has(rdram, flag::trailer_written) ? 1 : 0;
        }
    }
    set_word(rdram, field::block_position, 0);
    set_word(rdram, field::block_offset, 0);
    clear_save_flag(rdram, flag::file_open);
    set_result(ctx, result);
}
