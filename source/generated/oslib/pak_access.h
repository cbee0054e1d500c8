#pragma once
// What the controller-pak routines share: block reads and writes through the host's raw block
// hooks with the record's queue and channel, the return to bank 0, the identity block's checks
// and the filling of a record from an accepted identity.
#include <cstdint>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "oslib/pak_layout.h"
#include "recomp/calls.h"
#include "recomp/memory.h"

namespace generated::oslib {

// A hook the host left empty answers as a port with nothing attached.
inline uint32_t pak_read_block(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t block, uint32_t buffer) {
    recomp_func_t* hook = controller_pak_hooks().read_block;
    if (hook == nullptr) {
        return pak_result::no_controller;
    }
    return recomp::call_routine(rdram, ctx, hook, recomp::load_u32(rdram, record + pak_record::queue),
                                recomp::load_u32(rdram, record + pak_record::channel), block, buffer);
}

inline uint32_t pak_write_block(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t block, uint32_t buffer,
                                uint32_t force) {
    recomp_func_t* hook = controller_pak_hooks().write_block;
    if (hook == nullptr) {
        return pak_result::no_controller;
    }
    recomp::StackFrame frame(rdram, ctx, recomp::call_frame_size(1));  // the force flag is the stack word at 0x10
    return frame.call(hook, recomp::load_u32(rdram, record + pak_record::queue),
                      recomp::load_u32(rdram, record + pak_record::channel), block, buffer, force);
}

// The frame of a routine that keeps one block of a pak (a directory entry, a block read back or
// a pattern to write) for the hooks.
namespace block_frame {
inline constexpr uint32_t block = 0x10;
inline constexpr uint32_t size = block + pak::block_size;
}  // namespace block_frame

// Routines that work in bank 0 select it first unless it is the active bank; a failed select
// ends them with its result.
inline uint32_t select_bank_0_if_needed(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    if (recomp::load_u8(rdram, record + pak_record::active_bank) == 0) {
        return pak_result::ok;
    }
    return recomp::call_routine(rdram, ctx, func_80094E10, record, 0);
}

// The identity check's frame: the two sums it computes, halfwords side by side.
namespace identity_check_frame {
inline constexpr uint32_t checksum = 0x10;
inline constexpr uint32_t complement = checksum + 2;
inline constexpr uint32_t size = complement + 2;
}  // namespace identity_check_frame

// Whether both stored sums of the identity block at `block` are its computed ones.
inline bool identity_passes(uint8_t* rdram, recomp_context* ctx, uint32_t block) {
    recomp::StackFrame frame(rdram, ctx, identity_check_frame::size);
    uint32_t checksum = frame.address(identity_check_frame::checksum);
    uint32_t complement = frame.address(identity_check_frame::complement);
    recomp::call_routine(rdram, ctx, func_8008F334, block, checksum, complement);
    return recomp::load_u16(rdram, checksum) == recomp::load_u16(rdram, block + pak_identity::checksum) &&
           recomp::load_u16(rdram, complement) == recomp::load_u16(rdram, block + pak_identity::complement);
}

inline bool identity_usable(const uint8_t* rdram, uint32_t block) {
    return (recomp::load_u16(rdram, block + pak_identity::device_id) & pak_identity::usable_device) != 0;
}

// The first page of `bank` that holds file data: 3 + 2B for bank 0, 1 for every other bank.
inline uint32_t first_data_page_of(const uint8_t* rdram, uint32_t record, uint32_t bank) {
    return bank == 0 ? recomp::load_u32(rdram, record + pak_record::first_data_page)
                     : page_table::first_page_above_bank_0;
}

// Entry `index` of the page table at `table`.
inline uint16_t page_entry(const uint8_t* rdram, uint32_t table, uint32_t index) {
    return recomp::load_u16(rdram, table + 2 * index);
}

// Whether a page value read from a pak names a data page that exists: bank byte below the bank
// count, page byte 1..127. Only such a value may index a table or the reference map.
inline bool well_formed_link(uint32_t value, uint32_t bank_count) {
    uint32_t page = value & 0xFF;
    return (value >> 8) < bank_count && page != 0 && page < pak::pages_per_bank;
}

inline bool pak_mounted(const uint8_t* rdram, uint32_t record) {
    return (recomp::load_u32(rdram, record + pak_record::status) & pak_status::mounted) != 0;
}

// Whether the same-pak check finds another pak in the record's port (the file operations
// ignore its other failures).
inline bool another_pak(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    return recomp::call_routine(rdram, ctx, func_8008F994, record) == pak_result::new_pak;
}

// Whether `value` links to a data page: not below the first data page of bank 0 (compared as
// a 16-bit number) and well formed.
inline bool data_page_link(const uint8_t* rdram, uint32_t record, uint32_t value) {
    return value >= recomp::load_u32(rdram, record + pak_record::first_data_page) &&
           well_formed_link(value, recomp::load_u8(rdram, record + pak_record::bank_count));
}

// The block of directory entry `index`.
inline uint32_t directory_entry_block(const uint8_t* rdram, uint32_t record, uint32_t index) {
    return recomp::load_u32(rdram, record + pak_record::directory_block) + index;
}

// Stores `bank` as the record's active bank and selects it (the record keeps the bank even
// when the selection fails); v0 of the selection.
inline uint32_t make_bank_active(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t bank) {
    recomp::store_u8(rdram, record + pak_record::active_bank, static_cast<uint8_t>(bank));
    return recomp::call_routine(rdram, ctx, func_80094E10, record, bank);
}

// Fills the record from the accepted identity block at `identity` (its copy, version and the
// layout its bank count gives), then reads the label; v0 of the label read.
inline uint32_t fill_record_and_read_label(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t identity) {
    using recomp::store_u32;
    recomp::call_routine(rdram, ctx, func_80093100, identity, record + pak_record::identity, pak::block_size);
    uint32_t banks = recomp::load_u8(rdram, identity + pak_identity::bank_count);
    store_u32(rdram, record + pak_record::version, recomp::load_u8(rdram, identity + pak_identity::version));
    store_u32(rdram, record + pak_record::directory_size, pak::directory_entries);
    store_u32(rdram, record + pak_record::page_table_block, pak::page_tables_block);
    recomp::store_u8(rdram, record + pak_record::bank_count, static_cast<uint8_t>(banks));
    store_u32(rdram, record + pak_record::first_data_page, 3 + 2 * banks);
    store_u32(rdram, record + pak_record::backup_table_block, pak::page_tables_block + 8 * banks);
    store_u32(rdram, record + pak_record::directory_block, pak::page_tables_block + 16 * banks);
    return pak_read_block(rdram, ctx, record, pak::label_block, record + pak_record::label);
}

}  // namespace generated::oslib
