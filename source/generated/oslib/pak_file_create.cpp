// Finding and creating files on a mounted controller pak: the directory search by codes, name
// and extension, the creation that takes free pages bank by bank (zeroing each page it takes and
// linking the banks' chains together), and the label query.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/memory_calls.h"
#include "oslib/pak_access.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

constexpr uint32_t read_table = 0;
constexpr uint32_t write_table = 1;
constexpr uint32_t none = 0xFFFFFFFF;  // -1: no entry, no page

// Whether the directory entry at `entry` is the file of these codes and, where their addresses
// are not 0, of this name and extension.
bool entry_matches(uint8_t* rdram, recomp_context* ctx, uint32_t entry, uint32_t company, uint32_t game, uint32_t name,
                   uint32_t extension) {
    return load_u16(rdram, entry + pak_entry::company_code) == (company & 0xFFFF) &&
           load_u32(rdram, entry + pak_entry::game_code) == game &&
           (name == 0 || !bytes_differ(rdram, ctx, entry + pak_entry::name, name, pak_entry::name_size)) &&
           (extension == 0 ||
            !bytes_differ(rdram, ctx, entry + pak_entry::extension, extension, pak_entry::extension_size));
}

// Sets entry `page` of the page table at `table`.
void set_page_entry(uint8_t* rdram, uint32_t table, uint32_t page, uint32_t value) {
    store_u16(rdram, table + 2 * page, static_cast<uint16_t>(value));
}

// Zeroes the 8 blocks of `page` of `bank` through the page-pattern routine; its result.
uint32_t clear_page(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t page, uint32_t bank) {
    StackFrame frame(rdram, ctx, block_frame::size);
    uint32_t zeros = frame.address(block_frame::block);
    fill_console(rdram, zeros, 0, pak::block_size);
    return call_routine(rdram, ctx, func_8008ED5C, record, page, zeros, bank);
}

// What the creation carries from one bank to the next: the table of the bank where the chain
// stands (to be written once the next bank's first page is known) and its unlinked last page.
struct ChainEnd {
    bool started = false;
    uint32_t bank = 0;
    uint32_t last_page = 0;
};

// The page taking's frame: the page taker's three stack arguments, then the first page, the
// count taken and the last page it reports.
namespace page_taking_frame {
constexpr uint32_t first = 0x1C;
constexpr uint32_t taken = first + 4;
constexpr uint32_t last = taken + 4;
constexpr uint32_t size = 0x30;  // kept at the size this frame has always had (its words end at 0x28)
}  // namespace page_taking_frame

// Takes `pages` pages for a new file, bank by bank from bank 0, into a chain, and writes the
// tables; `start` receives the file's start page. Tables at `taken_table` (the bank at hand) and
// `chain_table` (the bank where the chain stands). v0 0 or the first error; 3 when the banks
// hold too few free pages.
uint32_t take_file_pages(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t pages, uint32_t taken_table,
                         uint32_t chain_table, uint32_t& start) {
    StackFrame frame(rdram, ctx, page_taking_frame::size);
    uint32_t first = frame.address(page_taking_frame::first);
    uint32_t taken = frame.address(page_taking_frame::taken);
    uint32_t last = frame.address(page_taking_frame::last);
    uint32_t banks = load_u8(rdram, record + pak_record::bank_count);
    ChainEnd end;
    uint32_t remaining = pages;
    for (uint32_t bank = 0; bank < banks && remaining != 0; ++bank) {
        uint32_t code = call_routine(rdram, ctx, func_8008FA4C, record, taken_table, read_table, bank);
        if (code == pak_result::ok) {
            code = frame.call(func_8008EB90, record, taken_table, remaining, first, bank, taken, last);
        }
        if (code != pak_result::ok) {
            return code;
        }
        uint32_t first_page = load_u32(rdram, first);
        if (first_page == none) {
            continue;
        }
        uint32_t link = bank << 8 | first_page;
        if (!end.started) {
            start = link;
        } else {
            set_page_entry(rdram, chain_table, end.last_page, link);
            code = call_routine(rdram, ctx, func_8008FA4C, record, chain_table, write_table, end.bank);
            if (code != pak_result::ok) {
                return code;
            }
        }
        call_routine(rdram, ctx, func_80093100, taken_table, chain_table, page_table::size);
        end = {true, bank, load_u32(rdram, last)};
        remaining -= load_u32(rdram, taken);
        if (remaining == 0) {
            // A completed chain reports page 0 as its last page: entry 0 takes the link, and the
            // table's write keeps its first byte, the bank where the chain ended.
            set_page_entry(rdram, chain_table, end.last_page, link);
            return call_routine(rdram, ctx, func_8008FA4C, record, chain_table, write_table, end.bank);
        }
    }
    return pak_result::inconsistent;
}

// Writes the new directory entry `index`: the codes, the start page, status, reserved byte and
// data sum 0, the extension and the name copied from their addresses. The game left the status
// and reserved bytes as the entry buffer held them, so stale bytes reached the pak (a new file
// could even read as written); both are written as 0.
uint32_t write_new_entry(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t index, uint32_t company,
                         uint32_t game, uint32_t start, uint32_t name, uint32_t extension) {
    StackFrame frame(rdram, ctx, block_frame::size);
    uint32_t entry = frame.address(block_frame::block);
    store_u32(rdram, entry + pak_entry::game_code, game);
    store_u16(rdram, entry + pak_entry::company_code, static_cast<uint16_t>(company));
    store_u16(rdram, entry + pak_entry::start_page, static_cast<uint16_t>(start));
    store_u8(rdram, entry + pak_entry::status, 0);
    store_u8(rdram, entry + pak_entry::reserved, 0);
    store_u16(rdram, entry + pak_entry::data_sum, 0);
    call_routine(rdram, ctx, func_80093100, extension, entry + pak_entry::extension, pak_entry::extension_size);
    call_routine(rdram, ctx, func_80093100, name, entry + pak_entry::name, pak_entry::name_size);
    return pak_write_block(rdram, ctx, record, directory_entry_block(rdram, record, index), entry, pak::unforced);
}

// The creation's frame: the search's two stack arguments, the index it finds and the free space,
// then the two tables of the page taking at the top.
namespace create_frame {
constexpr uint32_t found = 0x18;
constexpr uint32_t free_bytes = found + 4;
constexpr uint32_t taken_table = 0x30;
constexpr uint32_t chain_table = taken_table + page_table::size;
constexpr uint32_t size = chain_table + page_table::size;
}  // namespace create_frame

}  // namespace

// Finds the file of company code a1 (low 16 bits) and game code a2 on the pak of record a0;
// where a3 (16 name bytes) or the stack word at 0x10 (4 extension bytes) is not 0, the name or
// the extension must match too. Both codes 0 without name and extension find the first empty
// entry. Stores the entry's index at the address in the stack word at 0x14 (-1 when none).
// v0 = 0, 5 when absent, 2 for another pak in the port, or a hook error.
extern "C" void func_800907F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t company = argument(rdram, ctx, 1);
    uint32_t game = argument(rdram, ctx, 2);
    uint32_t name = argument(rdram, ctx, 3);
    uint32_t extension = argument(rdram, ctx, 4);
    uint32_t index = argument(rdram, ctx, 5);
    if (another_pak(rdram, ctx, record)) {
        set_result(ctx, pak_result::new_pak);
        return;
    }
    StackFrame frame(rdram, ctx, block_frame::size);
    uint32_t entry = frame.address(block_frame::block);
    auto entries = static_cast<int32_t>(load_u32(rdram, record + pak_record::directory_size));
    for (int32_t j = 0; j < entries; ++j) {
        uint32_t code =
            pak_read_block(rdram, ctx, record, directory_entry_block(rdram, record, static_cast<uint32_t>(j)), entry);
        if (code != pak_result::ok) {
            set_result(ctx, code);
            return;
        }
        if (entry_matches(rdram, ctx, entry, company, game, name, extension)) {
            store_u32(rdram, index, static_cast<uint32_t>(j));
            set_result(ctx, pak_result::ok);
            return;
        }
    }
    store_u32(rdram, index, none);
    set_result(ctx, pak_result::invalid);
}

// Creates on the pak of record a0 the file of company code a1, game code a2, the 16 name bytes
// at a3 and the 4 extension bytes at the stack word at 0x10, of the size in bytes in the stack
// word at 0x14 (whole pages are taken, each zeroed), and stores its directory index at the
// address in the stack word at 0x18. v0 = 0; 5 for a code 0, an unmounted pak or size 0; 2 for
// another pak; 9 when the file exists; 7 without room; 8 without an empty entry; 3 when the
// banks hold fewer free pages than counted; or the first error. The game went on with its
// free-space word when counting the free space failed; here that failure is returned.
extern "C" void func_8008E800(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t company = argument(rdram, ctx, 1);
    uint32_t game = argument(rdram, ctx, 2);
    uint32_t name = argument(rdram, ctx, 3);
    uint32_t extension = argument(rdram, ctx, 4);
    auto size = static_cast<int32_t>(argument(rdram, ctx, 5));
    uint32_t index = argument(rdram, ctx, 6);
    if ((company & 0xFFFF) == 0 || game == 0 || !pak_mounted(rdram, record)) {
        set_result(ctx, pak_result::invalid);
        return;
    }
    if (another_pak(rdram, ctx, record)) {
        set_result(ctx, pak_result::new_pak);
        return;
    }
    int32_t pages = (size + static_cast<int32_t>(pak::page_size) - 1) / static_cast<int32_t>(pak::page_size);
    StackFrame frame(rdram, ctx, create_frame::size);
    uint32_t found = frame.address(create_frame::found);
    uint32_t free_bytes = frame.address(create_frame::free_bytes);
    uint32_t taken_table = frame.address(create_frame::taken_table);
    uint32_t chain_table = frame.address(create_frame::chain_table);
    uint32_t code = frame.call(func_800907F0, record, company, game, name, extension, found);
    if (code == pak_result::ok) {
        code = pak_result::file_exists;
    } else if (code == pak_result::invalid) {
        code = call_routine(rdram, ctx, func_80090CF0, record, free_bytes);
        if (code == pak_result::ok && static_cast<int32_t>(load_u32(rdram, free_bytes)) < size) {
            code = pak_result::no_space;
        } else if (code == pak_result::ok && pages == 0) {
            code = pak_result::invalid;
        }
    }
    if (code == pak_result::ok) {
        code = frame.call(func_800907F0, record, 0, 0, 0, 0, index);
        if (code == pak_result::invalid) {
            code = pak_result::directory_full;
        }
    }
    uint32_t start = 0;
    if (code == pak_result::ok) {
        code = take_file_pages(rdram, ctx, record, static_cast<uint32_t>(pages), taken_table, chain_table, start);
    }
    if (code == pak_result::ok) {
        code = write_new_entry(rdram, ctx, record, load_u32(rdram, index), company, game, start, name, extension);
    }
    set_result(ctx, code);
}

// Takes free pages of bank (the low byte of the stack word at 0x10) in the page table at a1 of
// the pak of record a0 for a new file, up to a2 pages, in page order: each taken page is linked
// to the next and zeroed, and the last taken one ends the chain (entry 1) unless the table ran
// out first. Stores the first taken page at a3 (-1 when the bank has no free page: nothing else
// is stored), the number taken at the address in the stack word at 0x14 and, at the address in
// the stack word at 0x18, the last taken page when the table ran out (its entry and content
// untouched, for the caller to link into the next bank) or else 0. v0 = 0 or the first error.
extern "C" void func_8008EB90(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t table = argument(rdram, ctx, 1);
    uint32_t wanted = argument(rdram, ctx, 2);
    uint32_t first = argument(rdram, ctx, 3);
    uint32_t bank = argument(rdram, ctx, 4) & 0xFF;
    uint32_t taken = argument(rdram, ctx, 5);
    uint32_t last = argument(rdram, ctx, 6);
    uint32_t first_page = first_data_page_of(rdram, record, bank);
    while (first_page < pak::pages_per_bank && page_entry(rdram, table, first_page) != page_table::free_page) {
        ++first_page;
    }
    if (first_page >= pak::pages_per_bank) {
        store_u32(rdram, first, none);
        set_result(ctx, pak_result::ok);
        return;
    }
    uint32_t count = 1;
    uint32_t previous = first_page;
    for (uint32_t page = first_page + 1; page < pak::pages_per_bank && count < wanted; ++page) {
        if (page_entry(rdram, table, page) != page_table::free_page) {
            continue;
        }
        set_page_entry(rdram, table, previous, bank << 8 | page);
        uint32_t code = clear_page(rdram, ctx, record, previous, bank);
        if (code != pak_result::ok) {
            set_result(ctx, code);
            return;
        }
        previous = page;
        ++count;
    }
    store_u32(rdram, first, first_page);
    store_u32(rdram, taken, count);
    if (count < wanted) {
        store_u32(rdram, last, previous);
        set_result(ctx, pak_result::ok);
        return;
    }
    set_page_entry(rdram, table, previous, page_table::last_page);
    store_u32(rdram, last, 0);
    set_result(ctx, clear_page(rdram, ctx, record, previous, bank));
}

// Writes the 32 bytes at a2 into the 8 blocks of page a1 of bank a3 of the pak of record a0,
// stopping at the first failed write, then makes bank 0 active again. v0 = the first error of
// the bank's selection or of the writes, else the result of selecting bank 0.
extern "C" void func_8008ED5C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t page = argument(rdram, ctx, 1);
    uint32_t data = argument(rdram, ctx, 2);
    uint32_t bank = argument(rdram, ctx, 3);
    uint32_t code = make_bank_active(rdram, ctx, record, bank);
    if (code != pak_result::ok) {
        set_result(ctx, code);
        return;
    }
    for (uint32_t i = 0; i < pak::blocks_per_page && code == pak_result::ok; ++i) {
        code = pak_write_block(rdram, ctx, record, pak::blocks_per_page * page + i, data, pak::unforced);
    }
    uint32_t selected = make_bank_active(rdram, ctx, record, 0);
    set_result(ctx, code != pak_result::ok ? code : selected);
}

// Copies the label of the pak of record a0 (as read at the mount) into the buffer at a1 up to
// its first zero byte, at most 32 bytes, and stores the number copied at a2; the pak is not
// read. v0 = 0; 5 for buffer address 0; 2 for another pak in the port.
extern "C" void func_80090980(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t buffer = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    if (buffer == 0) {
        set_result(ctx, pak_result::invalid);
        return;
    }
    if (another_pak(rdram, ctx, record)) {
        set_result(ctx, pak_result::new_pak);
        return;
    }
    uint32_t count = 0;
    for (uint8_t byte; count < pak::block_size && (byte = load_u8(rdram, record + pak_record::label + count)) != 0;
         ++count) {
        store_u8(rdram, buffer + count, byte);
    }
    store_u32(rdram, length, count);
    set_result(ctx, pak_result::ok);
}
