// The controller-pak file-system checker. It walks every file's chain of pages and clears the
// directory entries that are half empty or whose chain is unsound (a link that names no data
// page, an end other than the last-page mark, or a page with any other number of links than
// its place in the chain allows: none to the first, one to each later page). Then it rebuilds
// every bank's page table from the surviving chains, which frees the pages of no surviving file.
//
// Link counts use the cross-bank reference map of the check cache, so that counting the links
// to a page reads only the tables of banks that link into it. Every page value comes from the
// user's pak: a link is checked (bank byte below the bank count, page byte 1..127) before it
// indexes a table or the map. The walks end: a chain that runs into itself meets a page with a
// second link (or a first page with a link) and is unsound there.
#include <array>
#include <cstdint>

#include "generated/routines.h"
#include "oslib/pak_access.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

constexpr uint32_t read_table = 0;
constexpr uint32_t write_table = 1;
constexpr uint32_t many_links = 2;  // a link count stops counting here

// A table read whose result is neither 0 nor 3 (a table whose copies both fail their checksum
// is used as read) ends the caller with that result.
bool read_failed(uint32_t code) {
    return code != pak_result::ok && code != pak_result::inconsistent;
}

uint32_t read_page_table(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t table, uint32_t bank) {
    return call_routine(rdram, ctx, func_8008FA4C, record, table, read_table, bank);
}

uint32_t bank_count(const uint8_t* rdram, uint32_t record) {
    return load_u8(rdram, record + pak_record::bank_count);
}

// The byte of the reference map that covers page value `value` (bank t, page p).
uint32_t map_byte(uint32_t cache, uint32_t value) {
    uint32_t bank = value >> 8;
    uint32_t page = value & 0xFF;
    return cache + check_cache::reference_map + 32 * (bank & 7) + (page >> 2);
}

bool no_company(const uint8_t* rdram, uint32_t entry) {
    return load_u16(rdram, entry + pak_entry::company_code) == 0;
}
bool no_game(const uint8_t* rdram, uint32_t entry) {
    return load_u32(rdram, entry + pak_entry::game_code) == 0;
}
bool half_empty(const uint8_t* rdram, uint32_t entry) {
    return no_company(rdram, entry) != no_game(rdram, entry);
}
bool empty(const uint8_t* rdram, uint32_t entry) {
    return no_company(rdram, entry) && no_game(rdram, entry);
}

// A chain walk of the first pass: `sound` when the walk ended well, or the result of a failed
// table read in `code`.
struct Walk {
    uint32_t code = pak_result::ok;
    bool sound = false;
};

// The working table of the chain walks: the table of `bank` loaded at `table`, keeping the
// bank it holds across the walks of one checker run.
struct WorkingTable {
    uint32_t table;
    uint32_t bank;
};
constexpr uint32_t no_working_bank = 0x100;  // above every bank a byte can name

// Walks the chain of the directory entry at `entry`, from its start page up to the first value
// below the first data page, which ends a sound chain when it is the last-page mark (a start
// page of 1 is an empty, sound chain).
Walk walk_chain(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t entry, WorkingTable& working,
                uint32_t cache) {
    uint32_t first_data_page = load_u32(rdram, record + pak_record::first_data_page);
    uint32_t value = load_u16(rdram, entry + pak_entry::start_page);
    uint32_t expected_links = 0;
    while (value >= first_data_page) {
        if (!well_formed_link(value, bank_count(rdram, record))) {
            return {};
        }
        uint32_t bank = value >> 8;
        if (bank != working.bank) {
            uint32_t code = read_page_table(rdram, ctx, record, working.table, bank);
            if (read_failed(code)) {
                return {code, false};
            }
            working.bank = bank;
        }
        if (call_routine(rdram, ctx, func_800915A8, record, value << 16, cache) != expected_links) {
            return {};
        }
        expected_links = 1;
        value = page_entry(rdram, working.table, value & 0xFF);
    }
    return {pak_result::ok, value == page_table::last_page};
}

// Zeroes the directory entry at `entry` and writes it to its block; the first error.
uint32_t clear_entry(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t index, uint32_t entry) {
    call_routine(rdram, ctx, func_80093420, entry, pak::block_size);
    uint32_t code = select_bank_0_if_needed(rdram, ctx, record);
    if (code != pak_result::ok) {
        return code;
    }
    return pak_write_block(rdram, ctx, record, directory_entry_block(rdram, record, index), entry, pak::unforced);
}

// First pass: clears every half-empty entry and every entry whose chain is unsound; counts them
// in `cleared`. The first error.
uint32_t clear_unsound_entries(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t entry,
                               uint32_t working_table, uint32_t cache, uint32_t& cleared) {
    WorkingTable working{working_table, no_working_bank};
    cleared = 0;
    for (uint32_t index = 0; index < pak::directory_entries; ++index) {
        uint32_t code = pak_read_block(rdram, ctx, record, directory_entry_block(rdram, record, index), entry);
        if (code != pak_result::ok) {
            return code;
        }
        if (empty(rdram, entry)) {
            continue;
        }
        if (!half_empty(rdram, entry)) {
            Walk walk = walk_chain(rdram, ctx, record, entry, working, cache);
            if (walk.code != pak_result::ok) {
                return walk.code;
            }
            if (walk.sound) {
                continue;
            }
        }
        code = clear_entry(rdram, ctx, record, index, entry);
        if (code != pak_result::ok) {
            return code;
        }
        ++cleared;
    }
    return pak_result::ok;
}

using StartPages = std::array<uint32_t, pak::directory_entries>;

// Second pass: the start page of every surviving entry that has data pages, else 0 (which no
// chain starts from: it lies below every first data page).
uint32_t note_start_pages(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t entry, StartPages& starts) {
    uint32_t first_data_page = load_u32(rdram, record + pak_record::first_data_page);
    for (uint32_t index = 0; index < pak::directory_entries; ++index) {
        uint32_t code = pak_read_block(rdram, ctx, record, directory_entry_block(rdram, record, index), entry);
        if (code != pak_result::ok) {
            return code;
        }
        uint32_t start = load_u16(rdram, entry + pak_entry::start_page);
        bool kept = !no_company(rdram, entry) && !no_game(rdram, entry) && start >= first_data_page;
        starts[index] = kept ? start : 0;
    }
    return pak_result::ok;
}

// Copies into `rebuilt` the links of the pages of `bank` that the surviving chain from `start`
// passes, following it through the tables of the other banks too (loaded into `other`, whose
// bank `other_bank` keeps): tables of the banks rebuilt before hold the chain's links as the
// original ones did. The first failed table read.
uint32_t keep_chain_pages(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t bank, uint32_t start,
                          uint32_t read, uint32_t rebuilt, uint32_t other, uint32_t& other_bank) {
    uint32_t banks = bank_count(rdram, record);
    uint32_t first_data_page = load_u32(rdram, record + pak_record::first_data_page);
    for (uint32_t value = start; value >= first_data_page && well_formed_link(value, banks);) {
        uint32_t page = value & 0xFF;
        uint32_t table = read;
        if (value >> 8 != bank) {
            if (value >> 8 != other_bank) {
                uint32_t code = read_page_table(rdram, ctx, record, other, value >> 8);
                if (read_failed(code)) {
                    return code;
                }
                other_bank = value >> 8;
            }
            table = other;
        }
        uint16_t next = page_entry(rdram, table, page);
        if (table == read) {
            store_u16(rdram, rebuilt + 2 * page, next);
        }
        value = next;
    }
    return pak_result::ok;
}

// Third pass: every bank's table rebuilt with the entries below its first data page as read, the
// links of the surviving chains, and every other page free; the first error. The game followed
// each chain only while it stayed in the bank at hand and picked it up again in the bank it moved
// to, so a chain that came back to a bank rebuilt before lost its pages there (they became free
// while the file kept them); here each chain is followed whole for every bank.
uint32_t rebuild_page_tables(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t read, uint32_t rebuilt,
                             uint32_t other, const StartPages& starts) {
    uint32_t banks = bank_count(rdram, record);
    for (uint32_t bank = 0; bank < banks; ++bank) {
        uint32_t code = read_page_table(rdram, ctx, record, read, bank);
        if (read_failed(code)) {
            return code;
        }
        uint32_t bank_first_page = first_data_page_of(rdram, record, bank);
        for (uint32_t page = 0; page < pak::pages_per_bank; ++page) {
            store_u16(rdram, rebuilt + 2 * page,
                      page < bank_first_page ? page_entry(rdram, read, page) : page_table::free_page);
        }
        uint32_t other_bank = no_working_bank;
        for (uint32_t start : starts) {
            code = keep_chain_pages(rdram, ctx, record, bank, start, read, rebuilt, other, other_bank);
            if (code != pak_result::ok) {
                return code;
            }
        }
        code = call_routine(rdram, ctx, func_8008FA4C, record, rebuilt, write_table, bank);
        if (code != pak_result::ok) {
            return code;
        }
    }
    return pak_result::ok;
}

// The checker's frame: a directory entry, the working and the rebuilt page table, and the check
// cache at the top.
namespace checker_frame {
constexpr uint32_t entry = 0x10;
constexpr uint32_t working_table = entry + pak::block_size;  // an entry is one block
constexpr uint32_t rebuilt_table = working_table + page_table::size;
constexpr uint32_t cache = rebuilt_table + page_table::size;
constexpr uint32_t size = cache + check_cache::size;
}  // namespace checker_frame

}  // namespace

// Checks the file system of the pak of record a0 (mounting it again when the same-pak check
// finds another pak), clears the directory entries of unsound files, rebuilds the page tables
// and sets status bit 0x2 when an entry was cleared (clears it otherwise). v0 = 0 or the first
// error.
extern "C" void func_80090FF0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t code = call_routine(rdram, ctx, func_8008F994, record);
    if (code == pak_result::new_pak) {
        code = call_routine(rdram, ctx, func_8008F7C8, record);
    }
    if (code != pak_result::ok) {
        set_result(ctx, code);
        return;
    }
    StackFrame frame(rdram, ctx, checker_frame::size);
    uint32_t entry = frame.address(checker_frame::entry);
    uint32_t working_table = frame.address(checker_frame::working_table);
    uint32_t rebuilt_table = frame.address(checker_frame::rebuilt_table);
    uint32_t cache = frame.address(checker_frame::cache);
    uint32_t cleared = 0;
    StartPages starts{};
    code = call_routine(rdram, ctx, func_80091450, record, cache);
    if (code == pak_result::ok) {
        code = clear_unsound_entries(rdram, ctx, record, entry, working_table, cache, cleared);
    }
    if (code == pak_result::ok) {
        code = note_start_pages(rdram, ctx, record, entry, starts);
    }
    if (code == pak_result::ok) {
        code =
            rebuild_page_tables(rdram, ctx, record, working_table, rebuilt_table, cache + check_cache::table, starts);
    }
    if (code == pak_result::ok) {
        uint32_t status = load_u32(rdram, record + pak_record::status);
        status = cleared != 0 ? status | pak_status::entries_cleared : status & ~pak_status::entries_cleared;
        store_u32(rdram, record + pak_record::status, status);
    }
    set_result(ctx, code);
}

// Builds the reference map of the check cache at a1 for the pak of record a0: no table loaded,
// then for every bank b the bits (b & 7) of the map bytes covering the pages in other banks
// that b's table links to. Only links that name a data page are recorded: the game also
// recorded links with a page byte above 127, whose map byte lies up to 32 bytes past the cache.
// v0 = 0 or the first table read result other than 0 and 3.
extern "C" void func_80091450(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t cache = argument(rdram, ctx, 1);
    uint32_t banks = bank_count(rdram, record);
    uint32_t first_data_page = load_u32(rdram, record + pak_record::first_data_page);
    store_u8(rdram, cache + check_cache::loaded_bank, check_cache::no_bank);
    fill_console(rdram, cache + check_cache::reference_map, 0, check_cache::map_size);
    for (uint32_t bank = 0; bank < banks; ++bank) {
        uint32_t code = read_page_table(rdram, ctx, record, cache + check_cache::table, bank);
        if (read_failed(code)) {
            set_result(ctx, code);
            return;
        }
        for (uint32_t page = first_data_page_of(rdram, record, bank); page < pak::pages_per_bank; ++page) {
            uint32_t value = page_entry(rdram, cache + check_cache::table, page);
            if (value >= first_data_page && value >> 8 != bank && well_formed_link(value, banks)) {
                uint32_t byte = map_byte(cache, value);
                store_u8(rdram, byte, static_cast<uint8_t>(load_u8(rdram, byte) | 1u << (bank & 7)));
            }
        }
    }
    set_result(ctx, pak_result::ok);
}

// Counts the links to page value a1 >> 16 (bank byte, page byte) in the tables of its own bank
// and of the banks the reference map of the check cache at a2 names for it, loading each table
// into the cache unless it holds it already. v0 = 0, 1, or 2 for two or more; or the first table
// read result other than 0 and 3.
extern "C" void func_800915A8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t value = argument(rdram, ctx, 1) >> 16;
    uint32_t cache = argument(rdram, ctx, 2);
    uint32_t banks = bank_count(rdram, record);
    uint32_t target_bank = value >> 8;
    uint8_t linking_banks = load_u8(rdram, map_byte(cache, value));
    uint32_t count = 0;
    for (uint32_t bank = 0; bank < banks; ++bank) {
        if (bank != target_bank && (linking_banks & 1u << (bank & 7)) == 0) {
            continue;
        }
        if (load_u8(rdram, cache + check_cache::loaded_bank) != bank) {
            uint32_t code = read_page_table(rdram, ctx, record, cache + check_cache::table, bank);
            if (read_failed(code)) {
                set_result(ctx, code);
                return;
            }
            store_u8(rdram, cache + check_cache::loaded_bank, static_cast<uint8_t>(bank));
        }
        for (uint32_t page = first_data_page_of(rdram, record, bank); page < pak::pages_per_bank; ++page) {
            if (page_entry(rdram, cache + check_cache::table, page) == value) {
                if (++count == many_links) {
                    set_result(ctx, count);
                    return;
                }
            }
        }
    }
    set_result(ctx, count);
}
