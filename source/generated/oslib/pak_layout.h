#pragma once
// The controller-pak file system's on-pak layout and its records in console memory.
//
// A pak is addressed in 32-byte blocks; 8 blocks make a page, 128 pages a bank (1,024 blocks,
// 32,768 bytes). Block numbers 0..1023 address the selected bank; writing 32 equal bytes n to
// block 0x400 selects bank n. The identity area, every page table, the directory and the label
// lie in bank 0:
//   block 0            scratch (the identity repair's bank probe writes it)
//   blocks 1, 3, 4, 6  the identity block and its three backup copies (written only with force 1)
//   block 7            the label
//   8 + 8b             the page table of bank b; its backup copy at 8 + 8B + 8b (B = bank count)
//   8 + 16B            the directory: 16 entries of one block each
//   page 3 + 2B        the first data page of bank 0; other banks use pages 1..127
// Multi-byte fields on the pak are big-endian. Every field the file system reads from a pak is
// the user's data: a link is checked (bank byte below B, page byte 1..127) before it indexes a
// table or a map.
#include <array>
#include <cstdint>

namespace generated::oslib {

namespace pak {
inline constexpr uint32_t block_size = 32;
inline constexpr uint32_t blocks_per_page = 8;
inline constexpr uint32_t pages_per_bank = 128;
inline constexpr uint32_t page_size = 256;
inline constexpr uint32_t bank_select_block = 0x400;
inline constexpr uint32_t scratch_block = 0;
inline constexpr uint32_t identity_block = 1;
inline constexpr uint32_t label_block = 7;
inline constexpr uint32_t page_tables_block = 8;
inline constexpr uint32_t directory_entries = 16;
// Where the identity copies lie, in the order the restore tries and rewrites them.
inline constexpr std::array<uint32_t, 4> identity_copies = {1, 3, 4, 6};
// The bank probe of the identity repair tries banks below this.
inline constexpr uint32_t probed_banks = 62;

// The force flag of a block write: only force 1 writes the identity area.
inline constexpr uint32_t unforced = 0;
inline constexpr uint32_t forced = 1;
}  // namespace pak

// `PakIdBlock` (32 bytes).
namespace pak_identity {
inline constexpr uint32_t repair_mark = 0;  // 0xFFFFFFFF once rebuilt
inline constexpr uint32_t random_word = 4;  // the CPU count at the repair
inline constexpr uint32_t serial = 8;       // 16 bytes kept by the repair
inline constexpr uint32_t serial_size = 16;
inline constexpr uint32_t device_id = 24;  // halfword; bit 0 marks a usable pak
inline constexpr uint32_t bank_count = 26;
inline constexpr uint32_t version = 27;
inline constexpr uint32_t checksum = 28;    // halfword: sum of the halfwords at 0..27
inline constexpr uint32_t complement = 30;  // halfword: sum of their one's complements
inline constexpr uint32_t summed_halfwords = 14;
inline constexpr uint16_t usable_device = 1;
}  // namespace pak_identity

// `PakPageTable` (256 bytes): entry i, the big-endian halfword at 2i, describes page i of the
// bank as (bank << 8) | page of the next page, or one of the marks below. The second byte of
// entry 0 is the checksum: the low 8 bits of the sum of bytes 2F..255 (F the bank's first
// data page).
namespace page_table {
inline constexpr uint32_t size = 256;
inline constexpr uint32_t checksum_byte = 1;
inline constexpr uint16_t last_page = 1;
inline constexpr uint16_t free_page = 3;
inline constexpr uint32_t first_page_above_bank_0 = 1;
}  // namespace page_table

// `PakDirEntry` (32 bytes).
namespace pak_entry {
inline constexpr uint32_t game_code = 0;     // word
inline constexpr uint32_t company_code = 4;  // halfword
inline constexpr uint32_t start_page = 6;    // halfword: (bank << 8) | page
inline constexpr uint32_t status = 8;
inline constexpr uint32_t reserved = 9;
inline constexpr uint32_t data_sum = 10;
inline constexpr uint32_t extension = 12;
inline constexpr uint32_t name = 16;
inline constexpr uint32_t extension_size = 4;
inline constexpr uint32_t name_size = 16;
inline constexpr uint8_t written = 0x02;  // status bit: data have been written
}  // namespace pak_entry

// `PakFileState` (30 bytes), filled by the state operation; kept 32 bytes apart where several
// are stored (the save service's directory cache). Empty when size, game code and company code
// are all 0.
namespace pak_file_state {
inline constexpr uint32_t size_of = 32;
inline constexpr uint32_t size = 0;  // signed word: pages * 256
inline constexpr uint32_t game_code = 4;
inline constexpr uint32_t company_code = 8;  // halfword
inline constexpr uint32_t extension = 10;
inline constexpr uint32_t name = 14;
}  // namespace pak_file_state

// `PakRecord` (104 bytes, owned by the caller; the save service keeps one per port).
namespace pak_record {
inline constexpr uint32_t status = 0;
inline constexpr uint32_t queue = 4;  // handed to the block hooks
inline constexpr uint32_t channel = 8;
inline constexpr uint32_t identity = 12;  // the mounted pak's identity block
inline constexpr uint32_t label = 44;     // 32 bytes
inline constexpr uint32_t version = 76;
inline constexpr uint32_t directory_size = 80;
inline constexpr uint32_t page_table_block = 84;
inline constexpr uint32_t backup_table_block = 88;
inline constexpr uint32_t directory_block = 92;
inline constexpr uint32_t first_data_page = 96;  // of bank 0: 3 + 2B
inline constexpr uint32_t bank_count = 100;      // byte
inline constexpr uint32_t active_bank = 101;     // byte: the bank last selected with success
}  // namespace pak_record

// Bits of the record's status word.
namespace pak_status {
inline constexpr uint32_t mounted = 0x1;
inline constexpr uint32_t entries_cleared = 0x2;  // by the last checker run
inline constexpr uint32_t identity_broken = 0x4;
}  // namespace pak_status

// The result codes of every file-system routine (v0).
namespace pak_result {
inline constexpr uint32_t ok = 0;
inline constexpr uint32_t no_controller = 1;
inline constexpr uint32_t new_pak = 2;
inline constexpr uint32_t inconsistent = 3;
inline constexpr uint32_t no_pak = 4;
inline constexpr uint32_t invalid = 5;  // also: a file that does not exist, an offset past its end
inline constexpr uint32_t never_written = 6;
inline constexpr uint32_t no_space = 7;
inline constexpr uint32_t directory_full = 8;
inline constexpr uint32_t file_exists = 9;
inline constexpr uint32_t identity_lost = 10;  // no valid copy, and the rebuilt one does not read back
inline constexpr uint32_t device_unusable = 11;
}  // namespace pak_result

// The last page table read or written, shared by all ports, keyed by channel and bank.
namespace page_table_cache {
inline constexpr uint32_t table = 0x8016D0C0;    // 256 bytes
inline constexpr uint32_t channel = 0x800B55D0;  // word
inline constexpr uint32_t bank = 0x800B55D4;     // byte
// A channel word that no port uses: a cache keyed by it never answers a read.
inline constexpr uint32_t no_channel = 0xFFFFFFFF;
}  // namespace page_table_cache

// `PakCheckCache` (513 bytes, on the checker's stack): one loaded page table, its bank, and the
// cross-bank reference map. Map byte 32 * (t & 7) + (p >> 2) covers pages p..p+3 of bank t; its
// bit (b & 7) is set when the table of bank b links into one of them.
namespace check_cache {
inline constexpr uint32_t table = 0;
inline constexpr uint32_t loaded_bank = 256;
inline constexpr uint32_t reference_map = 257;
inline constexpr uint32_t map_size = 256;
inline constexpr uint32_t size = 513;
inline constexpr uint8_t no_bank = 255;
}  // namespace check_cache

}  // namespace generated::oslib
