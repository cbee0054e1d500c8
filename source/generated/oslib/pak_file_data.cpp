// The data of files on a mounted controller pak: reading and writing whole blocks at a byte
// offset along the file's chain of pages (bank by bank), the description of a file with its size
// counted along the chain, and the free space counted in every bank's page table.
//
// Every page value comes from the user's pak: a link is followed only when it names a data page
// (bank byte below the bank count, page byte 1..127), so no value indexes past a page table.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/pak_access.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

constexpr uint32_t read_table = 0;
constexpr uint32_t no_bank = 0x100;  // above every bank a byte can name

// Whether `index` (signed) names an entry of the directory.
bool directory_index(const uint8_t* rdram, uint32_t record, uint32_t index) {
    auto entries = static_cast<int32_t>(load_u32(rdram, record + pak_record::directory_size));
    auto signed_index = static_cast<int32_t>(index);
    return signed_index >= 0 && signed_index < entries;
}

// A positive multiple of 32 (`positive`), or a non-negative one.
bool block_multiple(uint32_t value, bool positive) {
    auto signed_value = static_cast<int32_t>(value);
    return (positive ? signed_value > 0 : signed_value >= 0) && signed_value % pak::block_size == 0;
}

// 0 for a link to a data page; otherwise 5 for the end of a chain (1), 3 for anything else.
uint32_t link_result(const uint8_t* rdram, uint32_t record, uint32_t value) {
    if (data_page_link(rdram, record, value)) {
        return pak_result::ok;
    }
    return value == page_table::last_page ? pak_result::invalid : pak_result::inconsistent;
}

// The frame of the routines that walk a file's chain: its directory entry and the cursor's page
// table.
namespace chain_frame {
constexpr uint32_t entry = 0x10;
constexpr uint32_t table = entry + pak::block_size;  // an entry is one block
constexpr uint32_t size = table + page_table::size;
}  // namespace chain_frame

// The free-space count's frame: one page table.
namespace free_space_frame {
constexpr uint32_t table = 0x10;
constexpr uint32_t size = table + page_table::size;
}  // namespace free_space_frame

// A walk along a file's chain: the page at hand and the page table loaded last.
struct ChainCursor {
    uint32_t page;
    uint32_t table;
    uint32_t loaded_bank = no_bank;
};

// Loads the page table of `bank` into the cursor's table unless it holds that bank already.
uint32_t load_table(uint8_t* rdram, recomp_context* ctx, uint32_t record, ChainCursor& cursor, uint32_t bank) {
    if (bank == cursor.loaded_bank) {
        return pak_result::ok;
    }
    uint32_t code = call_routine(rdram, ctx, func_8008FA4C, record, cursor.table, read_table, bank);
    if (code == pak_result::ok) {
        cursor.loaded_bank = bank;
    }
    return code;
}

// Moves the cursor to the page that follows its page; 5 past the end of the file, 3 for a link
// to no data page, or a table read error.
uint32_t advance(uint8_t* rdram, recomp_context* ctx, uint32_t record, ChainCursor& cursor) {
    uint32_t code = load_table(rdram, ctx, record, cursor, cursor.page >> 8);
    if (code != pak_result::ok) {
        return code;
    }
    cursor.page = page_entry(rdram, cursor.table, cursor.page & 0xFF);
    return link_result(rdram, record, cursor.page);
}

// The number of data pages of every bank: more pages than this in one chain mean a loop.
uint32_t data_pages(const uint8_t* rdram, uint32_t record) {
    auto first_data_page = static_cast<int32_t>(load_u32(rdram, record + pak_record::first_data_page));
    auto banks = static_cast<int32_t>(load_u8(rdram, record + pak_record::bank_count));
    int32_t bank_0 = first_data_page < static_cast<int32_t>(pak::pages_per_bank)
                         ? static_cast<int32_t>(pak::pages_per_bank) - first_data_page
                         : 0;
    int32_t others = banks > 1 ? (banks - 1) * static_cast<int32_t>(pak::pages_per_bank - 1) : 0;
    return static_cast<uint32_t>(bank_0 + others);
}

// Transfers `blocks` blocks between `buffer` and the file, from block `k` of the cursor's page
// on, selecting each page's bank when it is not the active one. 0 or the first error.
uint32_t transfer_blocks(uint8_t* rdram, recomp_context* ctx, uint32_t record, ChainCursor& cursor, uint32_t k,
                         uint32_t blocks, uint32_t buffer, bool write) {
    for (uint32_t i = 0; i < blocks; ++i, ++k) {
        if (k == pak::blocks_per_page) {
            uint32_t code = advance(rdram, ctx, record, cursor);
            if (code != pak_result::ok) {
                return code;
            }
            k = 0;
        }
        uint32_t bank = cursor.page >> 8;
        if (bank != load_u8(rdram, record + pak_record::active_bank)) {
            uint32_t code = make_bank_active(rdram, ctx, record, bank);
            if (code != pak_result::ok) {
                return code;
            }
        }
        uint32_t block = pak::blocks_per_page * (cursor.page & 0xFF) + k;
        uint32_t address = buffer + pak::block_size * i;
        uint32_t code = write ? pak_write_block(rdram, ctx, record, block, address, pak::unforced)
                              : pak_read_block(rdram, ctx, record, block, address);
        if (code != pak_result::ok) {
            return code;
        }
    }
    return pak_result::ok;
}

// The checks that open a read or write; 0 when it may go on.
uint32_t transfer_refusal(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t index, uint32_t offset,
                          uint32_t count) {
    if (!directory_index(rdram, record, index) || !block_multiple(count, true) || !block_multiple(offset, false) ||
        !pak_mounted(rdram, record)) {
        return pak_result::invalid;
    }
    if (another_pak(rdram, ctx, record)) {
        return pak_result::new_pak;
    }
    return pak_result::ok;
}

}  // namespace

// Reads (a2 = 0) or writes (otherwise) the stack word at 0x10 bytes between the buffer at the
// stack word at 0x14 and file a1 of the pak of record a0 from byte offset a3 on; offset and
// count are multiples of 32. The first write of a file marks its entry written (status 0x02).
// v0 = 0; 5 for a bad index, count or offset, an unmounted pak, an empty entry or a transfer
// past the file's end (the blocks before it are transferred); 2 for another pak; 6 for a read of
// a file never written; 3 for a link to no data page; or the first error.
extern "C" void func_80090230(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t index = argument(rdram, ctx, 1);
    bool write = argument(rdram, ctx, 2) != 0;
    uint32_t offset = argument(rdram, ctx, 3);
    uint32_t count = argument(rdram, ctx, 4);
    uint32_t buffer = argument(rdram, ctx, 5);
    uint32_t code = transfer_refusal(rdram, ctx, record, index, offset, count);
    if (code == pak_result::ok && load_u8(rdram, record + pak_record::active_bank) != 0) {
        code = make_bank_active(rdram, ctx, record, 0);
    }
    if (code != pak_result::ok) {
        set_result(ctx, code);
        return;
    }
    StackFrame frame(rdram, ctx, chain_frame::size);
    uint32_t entry = frame.address(chain_frame::entry);
    ChainCursor cursor{0, frame.address(chain_frame::table)};
    code = pak_read_block(rdram, ctx, record, directory_entry_block(rdram, record, index), entry);
    if (code == pak_result::ok &&
        (load_u16(rdram, entry + pak_entry::company_code) == 0 || load_u32(rdram, entry + pak_entry::game_code) == 0)) {
        code = pak_result::invalid;
    }
    if (code == pak_result::ok) {
        cursor.page = load_u16(rdram, entry + pak_entry::start_page);
        code = link_result(rdram, record, cursor.page);
    }
    uint8_t status = load_u8(rdram, entry + pak_entry::status);
    if (code == pak_result::ok && !write && (status & pak_entry::written) == 0) {
        code = pak_result::never_written;
    }
    uint32_t k = offset / pak::block_size;
    for (; code == pak_result::ok && k >= pak::blocks_per_page; k -= pak::blocks_per_page) {
        code = advance(rdram, ctx, record, cursor);
    }
    if (code == pak_result::ok) {
        code = transfer_blocks(rdram, ctx, record, cursor, k, count / pak::block_size, buffer, write);
    }
    if (code == pak_result::ok && write && (status & pak_entry::written) == 0) {
        store_u8(rdram, entry + pak_entry::status, static_cast<uint8_t>(status | pak_entry::written));
        code = make_bank_active(rdram, ctx, record, 0);
        if (code == pak_result::ok) {
            code =
                pak_write_block(rdram, ctx, record, directory_entry_block(rdram, record, index), entry, pak::unforced);
        }
    }
    set_result(ctx, code);
}

// Describes file a1 of the pak of record a0 in the `PakFileState` at a2: its size (its pages
// counted along the chain, times 256), codes, extension and name. v0 = 0; 5 for a bad index, an
// unmounted pak or an empty entry; any failure of the same-pak check; 3 for a chain that does
// not end with the last-page mark; or the first error. The game followed the chain without a
// bound and indexed the table with any page byte; here a link to no data page, or more pages
// than the pak has (a chain that loops), gives 3.
extern "C" void func_80090660(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t index = argument(rdram, ctx, 1);
    uint32_t state = argument(rdram, ctx, 2);
    uint32_t code = pak_result::ok;
    if (!directory_index(rdram, record, index) || !pak_mounted(rdram, record)) {
        code = pak_result::invalid;
    }
    if (code == pak_result::ok) {
        code = call_routine(rdram, ctx, func_8008F994, record);
    }
    if (code == pak_result::ok) {
        code = select_bank_0_if_needed(rdram, ctx, record);
    }
    if (code != pak_result::ok) {
        set_result(ctx, code);
        return;
    }
    StackFrame frame(rdram, ctx, chain_frame::size);
    uint32_t entry = frame.address(chain_frame::entry);
    ChainCursor cursor{0, frame.address(chain_frame::table)};
    code = pak_read_block(rdram, ctx, record, directory_entry_block(rdram, record, index), entry);
    if (code == pak_result::ok &&
        (load_u16(rdram, entry + pak_entry::company_code) == 0 || load_u32(rdram, entry + pak_entry::game_code) == 0)) {
        code = pak_result::invalid;
    }
    uint32_t first_data_page = load_u32(rdram, record + pak_record::first_data_page);
    uint32_t bound = data_pages(rdram, record);
    uint32_t pages = 0;
    cursor.page = load_u16(rdram, entry + pak_entry::start_page);
    while (code == pak_result::ok && cursor.page >= first_data_page) {
        if (!data_page_link(rdram, record, cursor.page) || pages == bound) {
            code = pak_result::inconsistent;
            break;
        }
        ++pages;
        code = load_table(rdram, ctx, record, cursor, cursor.page >> 8);
        if (code == pak_result::ok) {
            cursor.page = page_entry(rdram, cursor.table, cursor.page & 0xFF);
        }
    }
    if (code == pak_result::ok && cursor.page != page_table::last_page) {
        code = pak_result::inconsistent;
    }
    if (code == pak_result::ok) {
        store_u32(rdram, state + pak_file_state::size, pages * pak::page_size);
        store_u32(rdram, state + pak_file_state::game_code, load_u32(rdram, entry + pak_entry::game_code));
        store_u16(rdram, state + pak_file_state::company_code, load_u16(rdram, entry + pak_entry::company_code));
        call_routine(rdram, ctx, func_80093100, entry + pak_entry::extension, state + pak_file_state::extension,
                     pak_entry::extension_size);
        call_routine(rdram, ctx, func_80093100, entry + pak_entry::name, state + pak_file_state::name,
                     pak_entry::name_size);
    }
    set_result(ctx, code);
}

// Stores at a1 the free space of the pak of record a0 in bytes: 256 for every free page of
// every bank. v0 = 0; 5 for an unmounted pak; 2 for another pak; or the first table error.
extern "C" void func_80090CF0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t free_bytes = argument(rdram, ctx, 1);
    if (!pak_mounted(rdram, record)) {
        set_result(ctx, pak_result::invalid);
        return;
    }
    if (another_pak(rdram, ctx, record)) {
        set_result(ctx, pak_result::new_pak);
        return;
    }
    StackFrame frame(rdram, ctx, free_space_frame::size);
    uint32_t table = frame.address(free_space_frame::table);
    uint32_t banks = load_u8(rdram, record + pak_record::bank_count);
    uint32_t free_pages = 0;
    for (uint32_t bank = 0; bank < banks; ++bank) {
        uint32_t code = call_routine(rdram, ctx, func_8008FA4C, record, table, read_table, bank);
        if (code != pak_result::ok) {
            set_result(ctx, code);
            return;
        }
        for (uint32_t page = first_data_page_of(rdram, record, bank); page < pak::pages_per_bank; ++page) {
            free_pages += page_entry(rdram, table, page) == page_table::free_page ? 1 : 0;
        }
    }
    store_u32(rdram, free_bytes, free_pages * pak::page_size);
    set_result(ctx, pak_result::ok);
}
