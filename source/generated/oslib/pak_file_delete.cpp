// Deleting files on a mounted controller pak: the file's chain is freed bank by bank (each page
// read on the way, its bytes summed), each bank's table written, and the directory entry cleared
// but for its reserved byte.
//
// The game indexed the page table with whatever page byte a link held, and even wrote the free
// mark there; mount marks a pak mounted even when its checker failed, so such links reach the
// delete. Here every link is checked as the reads and writes check them (bank byte below the
// bank count, page byte 1..127, not below the bank's first data page) and a bad one gives 3:
// nothing outside the 256-byte tables is touched.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/pak_access.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

constexpr uint32_t read_table = 0;
constexpr uint32_t write_table = 1;
constexpr uint32_t free_pages = 1;  // the chain freeing's flag: mark the start page free too

// Whether `value` names a data page of its bank: page byte from the bank's first data page to 127,
// bank byte below the bank count.
bool page_of_bank(const uint8_t* rdram, uint32_t record, uint32_t value) {
    uint32_t bank = value >> 8;
    uint32_t page = value & 0xFF;
    return well_formed_link(value, load_u8(rdram, record + pak_record::bank_count)) &&
           page >= first_data_page_of(rdram, record, bank);
}

// A link a chain may continue with: the last-page mark or a data page.
bool chain_link(const uint8_t* rdram, uint32_t record, uint32_t value) {
    return value == page_table::last_page || page_of_bank(rdram, record, value);
}

void free_page(uint8_t* rdram, uint32_t table, uint32_t page) {
    store_u16(rdram, table + 2 * page, page_table::free_page);
}

// Clears every field of the directory entry at `entry` but the reserved byte.
void clear_entry_but_reserved(uint8_t* rdram, uint32_t entry) {
    uint8_t reserved = load_u8(rdram, entry + pak_entry::reserved);
    fill_console(rdram, entry, 0, pak::block_size);
    store_u8(rdram, entry + pak_entry::reserved, reserved);
}

// The chain freeing's frame: the page freer's three stack arguments, the byte sum it adds to and
// the value the chain goes on with, then the page table at the next 8-byte boundary.
namespace chain_freeing_frame {
constexpr uint32_t sum = 0x1C;  // halfword
constexpr uint32_t next = sum + 4;
constexpr uint32_t table = 0x28;
constexpr uint32_t size = table + page_table::size;
}  // namespace chain_freeing_frame

// The delete's frame: the search's two stack arguments and the index it finds, then the entry
// at the next 8-byte boundary.
namespace delete_frame {
constexpr uint32_t index = 0x18;
constexpr uint32_t entry = 0x20;
constexpr uint32_t size = entry + pak::block_size;  // an entry is one block
}  // namespace delete_frame

// Frees the chain of the file whose entry is at `entry`, bank by bank; 0, 3 for a chain that
// leaves the banks or holds a bad link, or the first error.
uint32_t free_file_chain(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t entry) {
    StackFrame frame(rdram, ctx, chain_freeing_frame::size);
    uint32_t sum = frame.address(chain_freeing_frame::sum);
    uint32_t next = frame.address(chain_freeing_frame::next);
    uint32_t table = frame.address(chain_freeing_frame::table);
    store_u16(rdram, sum, 0);
    uint32_t value = load_u16(rdram, entry + pak_entry::start_page);
    uint32_t banks = load_u8(rdram, record + pak_record::bank_count);
    for (uint32_t bank = value >> 8; bank < banks; bank = value >> 8) {
        uint32_t code = call_routine(rdram, ctx, func_8008FA4C, record, table, read_table, bank);
        if (code == pak_result::ok) {
            code = frame.call(func_8008FFBC, record, table, value & 0xFF, sum, bank, next, free_pages);
        }
        if (code == pak_result::ok) {
            code = call_routine(rdram, ctx, func_8008FA4C, record, table, write_table, bank);
        }
        if (code != pak_result::ok) {
            return code;
        }
        value = load_u32(rdram, next);
        if (value == page_table::last_page) {
            return pak_result::ok;
        }
    }
    return pak_result::inconsistent;
}

}  // namespace

// Deletes the file of company code a1, game code a2 and, where their addresses are not 0, the
// 16 name bytes at a3 and the 4 extension bytes at the stack word at 0x10 from the pak of record
// a0: its pages are freed and its entry cleared but for the reserved byte. v0 = 0; 5 for a code
// 0, an unmounted pak or a file that does not exist; 2 for another pak; 3 for a chain that holds
// a bad link; or the first error.
extern "C" void func_8008FD90(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t company = argument(rdram, ctx, 1);
    uint32_t game = argument(rdram, ctx, 2);
    uint32_t name = argument(rdram, ctx, 3);
    uint32_t extension = argument(rdram, ctx, 4);
    uint32_t code = pak_result::ok;
    if (game == 0 || (company & 0xFFFF) == 0 || !pak_mounted(rdram, record)) {
        code = pak_result::invalid;
    } else if (another_pak(rdram, ctx, record)) {
        code = pak_result::new_pak;
    } else if (load_u8(rdram, record + pak_record::active_bank) != 0) {
        code = make_bank_active(rdram, ctx, record, 0);
    }
    if (code != pak_result::ok) {
        set_result(ctx, code);
        return;
    }
    StackFrame frame(rdram, ctx, delete_frame::size);
    uint32_t index = frame.address(delete_frame::index);
    uint32_t entry = frame.address(delete_frame::entry);
    code = frame.call(func_800907F0, record, company, game, name, extension, index);
    uint32_t block = 0;
    if (code == pak_result::ok) {
        block = directory_entry_block(rdram, record, load_u32(rdram, index));
        code = pak_read_block(rdram, ctx, record, block, entry);
    }
    if (code == pak_result::ok) {
        code = free_file_chain(rdram, ctx, record, entry);
    }
    if (code == pak_result::ok) {
        clear_entry_but_reserved(rdram, entry);
        code = pak_write_block(rdram, ctx, record, block, entry, pak::unforced);
    }
    set_result(ctx, code);
}

// Frees the chain from page a2 of bank (the stack word at 0x10) in the page table at a1 of the pak
// of record a0 as far as it stays in that bank, adding the byte sum of every freed page to the
// halfword at a3. With the flag in the stack word at 0x18 set, the start page's entry is marked
// free too. Stores at the address in the stack word at 0x14 the value the chain goes on with
// outside the bank (the last-page mark, or a link into another bank). v0 = 0, 3 for a bad link,
// or the first error of a page's reading.
extern "C" void func_8008FFBC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t table = argument(rdram, ctx, 1);
    uint32_t start = argument(rdram, ctx, 2);
    uint32_t sum = argument(rdram, ctx, 3);
    uint32_t bank = argument(rdram, ctx, 4);
    uint32_t next_out = argument(rdram, ctx, 5);
    uint32_t flag = argument(rdram, ctx, 6);
    if (!page_of_bank(rdram, record, bank << 8 | start)) {
        set_result(ctx, pak_result::inconsistent);
        return;
    }
    uint32_t next = page_entry(rdram, table, start);
    if (!chain_link(rdram, record, next)) {
        set_result(ctx, pak_result::inconsistent);
        return;
    }
    store_u32(rdram, next_out, next);
    if (flag == free_pages) {
        free_page(rdram, table, start);
    }
    uint32_t code = call_routine(rdram, ctx, func_8009015C, record, start, sum, bank);
    uint32_t first_data_page = load_u32(rdram, record + pak_record::first_data_page);
    while (code == pak_result::ok && next >> 8 == bank && next >= first_data_page) {
        if (!page_of_bank(rdram, record, next)) {
            code = pak_result::inconsistent;
            break;
        }
        uint32_t page = next & 0xFF;
        next = page_entry(rdram, table, page);
        free_page(rdram, table, page);
        code = call_routine(rdram, ctx, func_8009015C, record, page, sum, bank);
    }
    if (code == pak_result::ok) {
        store_u32(rdram, next_out, next);
    }
    set_result(ctx, code);
}

// Adds the byte sum of each of the 8 blocks of page a1 of bank a3 of the pak of record a0 to the
// halfword at a2, then makes bank 0 active again. v0 = the bank's selection error, the first
// read error (after bank 0 is selected), or the result of selecting bank 0.
extern "C" void func_8009015C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t page = argument(rdram, ctx, 1);
    uint32_t sum = argument(rdram, ctx, 2);
    uint32_t bank = argument(rdram, ctx, 3);
    uint32_t code = make_bank_active(rdram, ctx, record, bank);
    if (code != pak_result::ok) {
        set_result(ctx, code);
        return;
    }
    StackFrame frame(rdram, ctx, block_frame::size);
    uint32_t block = frame.address(block_frame::block);
    for (uint32_t i = 0; i < pak::blocks_per_page && code == pak_result::ok; ++i) {
        code = pak_read_block(rdram, ctx, record, pak::blocks_per_page * page + i, block);
        if (code == pak_result::ok) {
            uint32_t block_sum = call_routine(rdram, ctx, func_8008F300, block, pak::block_size);
            store_u16(rdram, sum, static_cast<uint16_t>(load_u16(rdram, sum) + block_sum));
        }
    }
    uint32_t selected = make_bank_active(rdram, ctx, record, 0);
    set_result(ctx, code != pak_result::ok ? code : selected);
}

// The 16-bit sum of the a1 bytes at a0.
extern "C" void func_8008F300(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t count = argument(rdram, ctx, 1);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum += load_u8(rdram, address + i);
    }
    set_result(ctx, sum & 0xFFFF);
}
