// Mounting a controller pak: the probe of the port under the serial-interface access lock, an
// identity block accepted (restored from its backups, or rebuilt when the device id marks the
// pak unusable), the record filled with the layout its bank count gives, the label read and the
// file-system checker run. Also the re-validation that reads (and, if need be, rebuilds) the
// identity of a pak mounted before.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/pak_access.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

// The frame of the routines that accept an identity: the block read from the pak and the one
// rebuilt when it must be.
namespace identity_frame {
constexpr uint32_t read = 0x10;
constexpr uint32_t rebuilt = read + pak::block_size;
constexpr uint32_t size = rebuilt + pak::block_size;
}  // namespace identity_frame

uint32_t probe_port(uint8_t* rdram, recomp_context* ctx, uint32_t queue, uint32_t channel) {
    recomp_func_t* probe = generated::controller_pak_hooks().probe;
    if (probe == nullptr) {
        return pak_result::no_controller;
    }
    return call_routine(rdram, ctx, probe, queue, channel);
}

void set_status_bits(uint8_t* rdram, uint32_t record, uint32_t bits) {
    store_u32(rdram, record + pak_record::status, load_u32(rdram, record + pak_record::status) | bits);
}

}  // namespace

// Reads the identity of the pak of record a0 from block 1 of bank 0; one that fails its
// checksums is restored from the backup copies, or rebuilt when no copy passes; one whose
// device id has bit 0 clear is rebuilt (11 when bit 0 is still clear afterwards). Then fills
// the record and reads the label. v0 = 0 or the first error.
extern "C" void func_8008F7C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, identity_frame::size);
    uint32_t read = frame.address(identity_frame::read);
    uint32_t rebuilt = frame.address(identity_frame::rebuilt);
    uint32_t code = select_bank_0_if_needed(rdram, ctx, record);
    if (code == pak_result::ok) {
        code = pak_read_block(rdram, ctx, record, pak::identity_block, read);
    }
    uint32_t identity = read;
    if (code == pak_result::ok && !identity_passes(rdram, ctx, read)) {
        code = call_routine(rdram, ctx, func_8008F664, record, read);
        if (code == pak_result::identity_lost) {
            code = call_routine(rdram, ctx, func_8008F378, record, read, rebuilt);
            identity = rebuilt;
        }
    }
    if (code == pak_result::ok && !identity_usable(rdram, identity)) {
        code = call_routine(rdram, ctx, func_8008F378, record, identity, rebuilt);
        identity = rebuilt;
        if (code == pak_result::ok && !identity_usable(rdram, identity)) {
            code = pak_result::device_unusable;
        }
    }
    if (code == pak_result::ok) {
        code = fill_record_and_read_label(rdram, ctx, record, identity);
    }
    set_result(ctx, code);
}

// Mounts the pak of port a2 into record a1, handing the block hooks queue a0. The port is
// probed under the serial-interface access lock; a failed probe leaves the record untouched.
// An identity that fails its checksums is restored from its backups; when none passes, status
// bit 0x4 is set and 10 returned (the caller rebuilds it through the re-validation). An
// identity whose device id has bit 0 clear is rebuilt. With the record filled and the label
// read, the checker runs and status bit 0x1 is set whatever it answers. v0 = the checker's
// result, or the first error.
extern "C" void func_80090E00(uint8_t* rdram, recomp_context* ctx) {
    uint32_t queue = argument(rdram, ctx, 0);
    uint32_t record = argument(rdram, ctx, 1);
    uint32_t channel = argument(rdram, ctx, 2);
    call_routine(rdram, ctx, func_8008E174);
    uint32_t code = probe_port(rdram, ctx, queue, channel);
    call_routine(rdram, ctx, func_8008E1E0);
    if (code != pak_result::ok) {
        set_result(ctx, code);
        return;
    }
    store_u32(rdram, record + pak_record::queue, queue);
    store_u32(rdram, record + pak_record::channel, channel);
    store_u32(rdram, record + pak_record::status, 0);

    StackFrame frame(rdram, ctx, identity_frame::size);
    uint32_t read = frame.address(identity_frame::read);
    uint32_t rebuilt = frame.address(identity_frame::rebuilt);
    code = call_routine(rdram, ctx, func_80094E10, record, 0);
    if (code == pak_result::ok) {
        code = pak_read_block(rdram, ctx, record, pak::identity_block, read);
    }
    uint32_t identity = read;
    if (code == pak_result::ok && !identity_passes(rdram, ctx, read)) {
        code = call_routine(rdram, ctx, func_8008F664, record, read);
        if (code != pak_result::ok) {
            set_status_bits(rdram, record, pak_status::identity_broken);
        }
    }
    if (code == pak_result::ok && !identity_usable(rdram, identity)) {
        code = call_routine(rdram, ctx, func_8008F378, record, identity, rebuilt);
        identity = rebuilt;
        if (code == pak_result::identity_lost) {
            set_status_bits(rdram, record, pak_status::identity_broken);
        } else if (code == pak_result::ok && !identity_usable(rdram, identity)) {
            code = pak_result::device_unusable;
        }
    }
    if (code == pak_result::ok) {
        code = fill_record_and_read_label(rdram, ctx, record, identity);
    }
    if (code == pak_result::ok) {
        code = call_routine(rdram, ctx, func_80090FF0, record);
        set_status_bits(rdram, record, pak_status::mounted);
    }
    set_result(ctx, code);
}

// Re-validates the pak of record a0, mounted before or with a broken identity (status bit 0x1
// or 0x4): reads its identity again as func_8008F7C8 does and, on success, clears bit 0x4.
// v0 = that result, or 5 for a record with neither bit.
extern "C" void func_80091710(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    if ((load_u32(rdram, record + pak_record::status) & (pak_status::mounted | pak_status::identity_broken)) == 0) {
        set_result(ctx, pak_result::invalid);
        return;
    }
    uint32_t code = call_routine(rdram, ctx, func_8008F7C8, record);
    if (code == pak_result::ok) {
        store_u32(rdram, record + pak_record::status,
                  load_u32(rdram, record + pak_record::status) & ~pak_status::identity_broken);
    }
    set_result(ctx, code);
}
