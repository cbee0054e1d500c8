// The identity area of a controller pak: the checksums of an identity block, the same-pak check
// against the identity a record was mounted with, the restore of the identity from its backup
// copies, and the repair that rebuilds it (probing how many banks the pak answers with) when no
// copy is valid or the device id marks the pak unusable.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/memory_calls.h"
#include "oslib/pak_access.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

constexpr uint8_t probe_mark = 0x80;  // byte 0 of the scratch block: probed bank | 0x80
constexpr uint32_t repair_mark = 0xFFFFFFFF;
constexpr uint32_t every_copy = 0;  // no copy position: write_identity_copies skips none

bool blocks_differ(uint8_t* rdram, recomp_context* ctx, uint32_t first, uint32_t second) {
    return bytes_differ(rdram, ctx, first, second, pak::block_size);
}

// Writes the identity block at `identity` to every copy position but `skipped` (force 1), in
// the order of the positions; the first error.
uint32_t write_identity_copies(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t identity,
                               uint32_t skipped) {
    for (uint32_t copy : pak::identity_copies) {
        if (copy == skipped) {
            continue;
        }
        uint32_t code = pak_write_block(rdram, ctx, record, copy, identity, pak::forced);
        if (code != pak_result::ok) {
            return code;
        }
    }
    return pak_result::ok;
}

// The bank probe's frame: the scratch block it writes and the block read back.
namespace bank_probe_frame {
constexpr uint32_t scratch = 0x10;
constexpr uint32_t read_back = scratch + pak::block_size;
constexpr uint32_t size = read_back + pak::block_size;
}  // namespace bank_probe_frame

// The bank probe of the repair: counts the banks from 0 up (below 62) whose scratch block keeps
// a changed pattern and that are no mirror of bank 0 (after writing bank b's scratch block,
// bank 0's must still carry its own mark). Sets `banks`; v0 0 or the first hook error.
uint32_t count_banks(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t& banks) {
    StackFrame frame(rdram, ctx, bank_probe_frame::size);
    uint32_t scratch = frame.address(bank_probe_frame::scratch);
    uint32_t read_back = frame.address(bank_probe_frame::read_back);
    banks = 0;
    for (uint32_t bank = 0; bank < pak::probed_banks; ++bank) {
        uint32_t code = call_routine(rdram, ctx, func_80094E10, record, bank);
        if (code == pak_result::ok) {
            code = pak_read_block(rdram, ctx, record, pak::scratch_block, scratch);
        }
        if (code != pak_result::ok) {
            return code;
        }
        store_u8(rdram, scratch, static_cast<uint8_t>(bank | probe_mark));
        for (uint32_t i = 1; i < pak::block_size; ++i) {
            store_u8(rdram, scratch + i, static_cast<uint8_t>(~load_u8(rdram, scratch + i)));
        }
        code = pak_write_block(rdram, ctx, record, pak::scratch_block, scratch, pak::unforced);
        if (code == pak_result::ok) {
            code = pak_read_block(rdram, ctx, record, pak::scratch_block, read_back);
        }
        if (code != pak_result::ok) {
            return code;
        }
        if (blocks_differ(rdram, ctx, scratch, read_back)) {
            return pak_result::ok;
        }
        if (bank > 0) {
            code = call_routine(rdram, ctx, func_80094E10, record, 0);
            if (code == pak_result::ok) {
                code = pak_read_block(rdram, ctx, record, pak::scratch_block, read_back);
            }
            if (code != pak_result::ok) {
                return code;
            }
            if (load_u8(rdram, read_back) != probe_mark) {
                return pak_result::ok;
            }
        }
        ++banks;
    }
    return pak_result::ok;
}

}  // namespace

// Stores the checksum (sum of the 14 big-endian halfwords at 0..27) of the identity block at a0
// in the halfword at a1 and the sum of their one's complements in the halfword at a2. v0 = 0.
extern "C" void func_8008F334(uint8_t* rdram, recomp_context* ctx) {
    uint32_t block = argument(rdram, ctx, 0);
    uint32_t checksum = argument(rdram, ctx, 1);
    uint32_t complement = argument(rdram, ctx, 2);
    uint32_t sum = 0;
    uint32_t complement_sum = 0;
    for (uint32_t i = 0; i < pak_identity::summed_halfwords; ++i) {
        uint16_t halfword = load_u16(rdram, block + 2 * i);
        sum += halfword;
        complement_sum += static_cast<uint16_t>(~halfword);
    }
    store_u16(rdram, checksum, static_cast<uint16_t>(sum));
    store_u16(rdram, complement, static_cast<uint16_t>(complement_sum));
    set_result(ctx, 0);
}

// Rebuilds the identity of the pak of record a0 from the old identity at a1 into the 32 bytes
// at a2 (which may be a1): repair mark, the CPU count as random word, the old serial bytes, the
// number of banks the pak answers with as bank count, the old device id with bit 0 set when at
// least one bank answered (clear otherwise), the old version and both checksums; then writes it
// to the four copy positions (force 1) and reads block 1 back. v0 = 0, 10 when the read-back
// differs, or the first hook error. On a pak whose bank register has no effect the probe counts
// one bank and leaves the scratch block as 0x81 followed by its former bytes 1..31.
extern "C" void func_8008F378(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t old_identity = argument(rdram, ctx, 1);
    uint32_t identity = argument(rdram, ctx, 2);
    uint16_t old_device = load_u16(rdram, old_identity + pak_identity::device_id);
    uint8_t old_version = load_u8(rdram, old_identity + pak_identity::version);
    store_u32(rdram, identity + pak_identity::repair_mark, repair_mark);
    store_u32(rdram, identity + pak_identity::random_word, call_routine(rdram, ctx, func_80088280));
    for (uint32_t i = 0; i < pak_identity::serial_size; ++i) {
        store_u8(rdram, identity + pak_identity::serial + i, load_u8(rdram, old_identity + pak_identity::serial + i));
    }
    uint32_t banks = 0;
    uint32_t code = select_bank_0_if_needed(rdram, ctx, record);
    if (code == pak_result::ok) {
        code = count_banks(rdram, ctx, record, banks);
    }
    if (code == pak_result::ok) {
        code = select_bank_0_if_needed(rdram, ctx, record);
    }
    if (code != pak_result::ok) {
        set_result(ctx, code);
        return;
    }
    uint16_t device = old_device & static_cast<uint16_t>(~pak_identity::usable_device);
    if (banks > 0) {
        device |= pak_identity::usable_device;
    }
    store_u8(rdram, identity + pak_identity::bank_count, static_cast<uint8_t>(banks));
    store_u16(rdram, identity + pak_identity::device_id, device);
    store_u8(rdram, identity + pak_identity::version, old_version);
    call_routine(rdram, ctx, func_8008F334, identity, identity + pak_identity::checksum,
                 identity + pak_identity::complement);
    code = write_identity_copies(rdram, ctx, record, identity, every_copy);
    if (code == pak_result::ok) {
        StackFrame frame(rdram, ctx, block_frame::size);
        uint32_t read_back = frame.address(block_frame::block);
        code = pak_read_block(rdram, ctx, record, pak::identity_block, read_back);
        if (code == pak_result::ok && blocks_differ(rdram, ctx, identity, read_back)) {
            code = pak_result::identity_lost;
        }
    }
    set_result(ctx, code);
}

// Restores the identity area of the pak of record a0 from its backup copies: the first of
// blocks 3, 4 and 6 whose checksums pass is read into the 32 bytes at a1 and written (force 1)
// to the other three positions, block 1 among them. v0 = 0, 10 when no copy passes, or the
// first hook error.
extern "C" void func_8008F664(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t code = select_bank_0_if_needed(rdram, ctx, record);
    if (code != pak_result::ok) {
        set_result(ctx, code);
        return;
    }
    for (uint32_t i = 1; i < pak::identity_copies.size(); ++i) {
        uint32_t copy = pak::identity_copies[i];
        code = pak_read_block(rdram, ctx, record, copy, buffer);
        if (code != pak_result::ok) {
            set_result(ctx, code);
            return;
        }
        if (identity_passes(rdram, ctx, buffer)) {
            set_result(ctx, write_identity_copies(rdram, ctx, record, buffer, copy));
            return;
        }
    }
    set_result(ctx, pak_result::identity_lost);
}

// Same-pak check for record a0: reads block 1 of bank 0 (the bank select and the read are each
// tried a second time when they answer 2) and compares it with the identity the record was
// mounted with. v0 = 0, 2 for another pak, or a hook error.
extern "C" void func_8008F994(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t code = pak_result::ok;
    if (load_u8(rdram, record + pak_record::active_bank) != 0) {
        code = call_routine(rdram, ctx, func_80094E10, record, 0);
        if (code == pak_result::new_pak) {
            code = call_routine(rdram, ctx, func_80094E10, record, 0);
        }
    }
    StackFrame frame(rdram, ctx, block_frame::size);
    uint32_t block = frame.address(block_frame::block);
    if (code == pak_result::ok) {
        code = pak_read_block(rdram, ctx, record, pak::identity_block, block);
        if (code == pak_result::new_pak) {
            code = pak_read_block(rdram, ctx, record, pak::identity_block, block);
        }
    }
    if (code == pak_result::ok && blocks_differ(rdram, ctx, block, record + pak_record::identity)) {
        code = pak_result::new_pak;
    }
    set_result(ctx, code);
}
