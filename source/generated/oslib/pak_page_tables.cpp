// Bank selection and the page tables of the controller-pak file system: each bank's table is
// stored twice (main and backup copy, both in bank 0), a table whose checksum fails is read from
// its backup, and the last table read or written is kept in the one-entry `page_table_cache`
// so that reading it again on the same channel does not touch the pak.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/pak_access.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

constexpr uint32_t read_table = 0;
constexpr uint32_t write_table = 1;

// The table checksum: the low 8 bits of the sum of bytes 2F..255, F the bank's first data page
// (an empty sum when F lies past the table).
uint8_t table_sum(const uint8_t* rdram, uint32_t table, uint32_t first_data_page) {
    uint32_t sum = 0;
    for (uint32_t i = 2 * first_data_page; i < page_table::size; ++i) {
        sum += load_u8(rdram, table + i);
    }
    return static_cast<uint8_t>(sum);
}

// Reads the 8 blocks of a table copy from `first_block` on into `table`; the first error.
uint32_t read_table_blocks(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t first_block, uint32_t table) {
    for (uint32_t i = 0; i < pak::blocks_per_page; ++i) {
        uint32_t code = pak_read_block(rdram, ctx, record, first_block + i, table + pak::block_size * i);
        if (code != pak_result::ok) {
            return code;
        }
    }
    return pak_result::ok;
}

}  // namespace

// Selects bank a1 of the pak of record a0: 32 bytes of the bank number's low byte written to
// the bank-select block; on success the record's active bank. v0 = the write's result.
extern "C" void func_80094E10(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t bank = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, block_frame::size);
    uint32_t buffer = frame.address(block_frame::block);
    fill_console(rdram, buffer, static_cast<uint8_t>(bank), pak::block_size);
    uint32_t code = pak_write_block(rdram, ctx, record, pak::bank_select_block, buffer, pak::unforced);
    if (code == pak_result::ok) {
        store_u8(rdram, record + pak_record::active_bank, static_cast<uint8_t>(bank));
    }
    set_result(ctx, code);
}

// Reads (a2 = 0) or writes (a2 = 1) the page table of bank a3 of the pak of record a0 from or
// into the 256 bytes at a1.
// - A read of the cached bank on the cached channel copies the cache and touches no pak.
// - A write stores the table's checksum in its byte 1, then writes each block to the main and
//   then to the backup copy; the backup write's result decides.
// - A read whose main copy fails its checksum takes the backup copy (3 when that fails too)
//   and writes it over the main copy, whatever those writes answer.
// Afterwards the table is the cached one. v0 = 0 or the first error.
extern "C" void func_8008FA4C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t table = argument(rdram, ctx, 1);
    uint32_t flag = argument(rdram, ctx, 2);
    uint32_t bank = argument(rdram, ctx, 3);
    uint32_t channel = load_u32(rdram, record + pak_record::channel);
    if (flag == read_table && load_u8(rdram, page_table_cache::bank) == bank &&
        load_u32(rdram, page_table_cache::channel) == channel) {
        call_routine(rdram, ctx, func_80093100, page_table_cache::table, table, page_table::size);
        set_result(ctx, pak_result::ok);
        return;
    }
    uint32_t code = select_bank_0_if_needed(rdram, ctx, record);
    if (code != pak_result::ok) {
        set_result(ctx, code);
        return;
    }
    uint32_t first_data_page = first_data_page_of(rdram, record, bank);
    uint32_t main_copy = load_u32(rdram, record + pak_record::page_table_block) + pak::blocks_per_page * bank;
    uint32_t backup_copy = load_u32(rdram, record + pak_record::backup_table_block) + pak::blocks_per_page * bank;
    if (flag == write_table) {
        store_u8(rdram, table + page_table::checksum_byte, table_sum(rdram, table, first_data_page));
        for (uint32_t i = 0; i < pak::blocks_per_page; ++i) {
            uint32_t block = table + pak::block_size * i;
            pak_write_block(rdram, ctx, record, main_copy + i, block, pak::unforced);
            code = pak_write_block(rdram, ctx, record, backup_copy + i, block, pak::unforced);
            if (code != pak_result::ok) {
                set_result(ctx, code);
                return;
            }
        }
    } else {
        code = read_table_blocks(rdram, ctx, record, main_copy, table);
        if (code == pak_result::ok &&
            load_u8(rdram, table + page_table::checksum_byte) != table_sum(rdram, table, first_data_page)) {
            code = read_table_blocks(rdram, ctx, record, backup_copy, table);
            if (code == pak_result::ok &&
                load_u8(rdram, table + page_table::checksum_byte) != table_sum(rdram, table, first_data_page)) {
                code = pak_result::inconsistent;
            }
            if (code == pak_result::ok) {
                for (uint32_t i = 0; i < pak::blocks_per_page; ++i) {
                    pak_write_block(rdram, ctx, record, main_copy + i, table + pak::block_size * i, pak::unforced);
                }
            }
        }
        if (code != pak_result::ok) {
            set_result(ctx, code);
            return;
        }
    }
    call_routine(rdram, ctx, func_80093100, table, page_table_cache::table, page_table::size);
    store_u8(rdram, page_table_cache::bank, static_cast<uint8_t>(bank));
    store_u32(rdram, page_table_cache::channel, channel);
    set_result(ctx, pak_result::ok);
}
