/*
 * Builds, edits and checks controller-pak images as raw bytes, so that tests can prepare a pak and
 * judge what code under test left on it. The bank count in the identity at block 1 fixes where the
 * page tables, directory and first data page lie, so the identity has to be written before
 * anything that depends on those places. Files are directory entries that point to chains of page
 * values, with the bank in the high byte and the page in the low byte. Each table carries a
 * checksum that must be renewed after an entry changes. The final check walks all of these
 * structures and returns its findings as text.
 */
#include "support/pak_images.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace test_support {
namespace {

constexpr uint32_t first_table_block = 8;
constexpr uint32_t pages_per_bank = 128;
constexpr uint32_t table_bytes = 256;
constexpr uint32_t directory_entries = 16;

// Bytes 0x12, 0x34 give 0x1234, whatever the byte order of the machine running the test.
uint16_t big_endian(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The highest of the `size` bytes goes first: 0x1234 in two bytes is shifted by 8 for 0x12, then
// by 0 for 0x34. Bits above the size are dropped.
void put_big_endian(uint8_t* bytes, uint32_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
    }
}

struct IdentitySums {
    uint16_t sum = 0;
    uint16_t complement = 0;
};
// Adds the first 28 bytes as 14 halfwords, and their complements, both modulo 65,536. The two
// results always add up to 0xFFF2, since each halfword and its complement make 0xFFFF. A zeroed
// block therefore fails: its complement sum would have to be 0xFFF2.
IdentitySums identity_sums(const PakBlock& block) {
    IdentitySums sums;
    for (uint32_t i = 0; i < 28; i += 2) {
        uint16_t halfword = big_endian(&block[i]);
        sums.sum = static_cast<uint16_t>(sums.sum + halfword);
        sums.complement = static_cast<uint16_t>(sums.complement + static_cast<uint16_t>(~halfword));
    }
    return sums;
}

// A page is 256 bytes, or 8 blocks. Bank 0 first holds one page of identity blocks, two table
// copies per bank and two directory pages, so its data starts at page 5 with one bank and at page
// 7 with two. Other banks keep back only page 0.
uint32_t first_data_page(uint32_t banks, uint32_t bank) {
    return bank == 0 ? 3 + 2 * banks : 1;
}

// The main tables of all banks come first, then all the backups, 8 blocks each. With two banks the
// main tables start at blocks 8 and 16, the backups at 24 and 32. The bank count comes from the
// image, so changing it moves every table but the first.
uint32_t table_offset(const PakImage& image, uint32_t bank, TableCopy copy) {
    uint32_t banks = pak_bank_count(image);
    uint32_t block = first_table_block + 8 * bank + (copy == TableCopy::backup ? 8 * banks : 0);
    return block * pak_block_bytes;
}

// Sums the entries of data pages only, keeping the low byte. Bank 0 of a one-bank pak starts at
// byte 10, other banks at byte 2, so the stored sum in byte 1 is never part of itself.
uint8_t table_sum(const PakImage& image, uint32_t offset, uint32_t first_page) {
    uint32_t sum = 0;
    for (uint32_t i = 2 * first_page; i < table_bytes; ++i) {
        sum += image[offset + i];
    }
    return static_cast<uint8_t>(sum);
}

// With one bank, 0x0105 is rejected for its bank, and 0x0080 for its page, which is 128.
bool well_formed(uint32_t value, uint32_t banks) {
    uint32_t page = value & 0xFF;
    return (value >> 8) < banks && page != 0 && page < pages_per_bank;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// The directory follows both sets of tables: block 24 with one bank, block 40 with two. An index
// of 16 gives the offset just past its end.
uint32_t directory_offset(const PakImage& image, uint32_t index) {
    return (first_table_block + 16 * pak_bank_count(image) + index) * pak_block_bytes;
}

void check_identity(const PakImage& image, std::vector<std::string>& problems) {
    PakBlock primary = pak_block(image, 1);
    // The usable bit is looked at only when the checksums hold, as otherwise the bytes mean
    // nothing.
    if (!pak_identity_valid(primary)) {
        problems.push_back("the identity in block 1 fails its checksums");
    } else if ((big_endian(&primary[24]) & 1) == 0) {
        problems.push_back("the identity in block 1 marks the pak unusable");
    }
    for (uint32_t copy : pak_identity_blocks) {
        if (pak_block(image, copy) != primary) {
            problems.push_back("the identity copy in block " + std::to_string(copy) + " differs from block 1");
        }
    }
}

void check_tables(const PakImage& image, uint32_t banks, std::vector<std::string>& problems) {
    for (uint32_t bank = 0; bank < banks; ++bank) {
        if (!pak_page_table_sealed(image, bank, TableCopy::main)) {
            problems.push_back("the page table of bank " + std::to_string(bank) + " fails its checksum");
        }
        uint32_t main = table_offset(image, bank, TableCopy::main);
        uint32_t backup = table_offset(image, bank, TableCopy::backup);
        // All 256 bytes are compared, including the sum and the entries it leaves out. A backup
        // equal to a sealed main table is sealed too, so it needs no check of its own.
        if (!std::equal(image.begin() + main, image.begin() + main + table_bytes, image.begin() + backup)) {
            problems.push_back("the backup page table of bank " + std::to_string(bank) + " differs");
        }
    }
}

// Walks every file's chain, noting the pages in `used`.
void check_files(const PakImage& image, uint32_t banks, std::set<uint32_t>& used, std::vector<std::string>& problems) {
    for (uint32_t index = 0; index < directory_entries; ++index) {
        PakDirectoryEntry entry = pak_directory_entry(image, index);
        std::string file = "file " + std::to_string(index);
        // Both codes zero mark an unused entry, while just one zero is reported and its chain is
        // not followed.
        if (entry.company_code == 0 && entry.game_code == 0) {
            continue;
        }
        if (entry.company_code == 0 || entry.game_code == 0) {
            problems.push_back(file + " has only one of its codes");
            continue;
        }
        uint32_t value = entry.start_page;
        // Values below bank 0's first data page cannot be links and end the walk. Pages of upper
        // banks pass this test, since even 0x0101 is 257.
        while (value >= first_data_page(banks, 0)) {
            if (!well_formed(value, banks)) {
                problems.push_back(file + " links to page value " + hex(value));
                break;
            }
            // The set is shared by all files, so this finds both a chain that loops and a page
            // claimed by two files. It also bounds the walk, because no page value is entered
            // twice.
            if (!used.insert(value).second) {
                problems.push_back(file + " reaches page value " + hex(value) + " a second time");
                break;
            }
            value = pak_page_entry(image, value >> 8, value & 0xFF);
        }
        // After a break the value is still a link, so a chain already reported is not reported
        // again here.
        if (value < first_data_page(banks, 0) && value != pak_last_page) {
            problems.push_back(file + " ends with " + hex(value));
        }
    }
}

// Needs the set that check_files filled. When a chain breaks off early, its remaining pages are
// reported here as well.
void check_unused_pages(const PakImage& image, uint32_t banks, const std::set<uint32_t>& used,
                        std::vector<std::string>& problems) {
    for (uint32_t bank = 0; bank < banks; ++bank) {
        for (uint32_t page = first_data_page(banks, bank); page < pages_per_bank; ++page) {
            uint32_t value = bank << 8 | page;
            if (pak_page_entry(image, bank, page) != pak_free_page && used.count(value) == 0) {
                problems.push_back("page value " + hex(value) + " is used by no file");
            }
        }
    }
}

}  // namespace

// The sums are taken last, over bytes 0 to 27, and stored behind them in bytes 28 to 31, so
// storing them does not change them.
PakBlock pak_identity_block(const PakIdentity& identity) {
    PakBlock block{};
    std::copy(identity.head.begin(), identity.head.end(), block.begin());
    put_big_endian(&block[24], identity.device_id, 2);
    block[26] = identity.bank_count;
    block[27] = identity.version;
    IdentitySums sums = identity_sums(block);
    put_big_endian(&block[28], sums.sum, 2);
    put_big_endian(&block[30], sums.complement, 2);
    return block;
}

bool pak_identity_valid(const PakBlock& block) {
    IdentitySums sums = identity_sums(block);
    return big_endian(&block[28]) == sums.sum && big_endian(&block[30]) == sums.complement;
}

PakImage blank_pak_image(uint8_t serial, uint8_t banks) {
    PakImage image{};
    PakIdentity identity;
    // The serial varies 16 bytes of the identity, so paks made with different serials differ:
    // serial 1 gives bytes 9 to 24.
    for (uint32_t i = 8; i < 24; ++i) {
        identity.head[i] = static_cast<uint8_t>(serial + i);
    }
    identity.bank_count = banks;
    // Identities go in before the tables, whose offsets and first data pages are worked out from
    // the bank count read back from the image.
    for (uint32_t copy : pak_identity_blocks) {
        set_pak_identity(image, copy, identity);
    }
    for (uint32_t bank = 0; bank < banks; ++bank) {
        for (TableCopy copy : {TableCopy::main, TableCopy::backup}) {
            for (uint32_t page = first_data_page(banks, bank); page < pages_per_bank; ++page) {
                set_pak_page_entry(image, bank, page, pak_free_page, copy);
            }
            // Sealing follows the last entry, because the sum covers all the data pages' entries.
            // The directory stays zero, which means no files.
            seal_pak_page_table(image, bank, copy);
        }
    }
    return image;
}

// The block must lie inside the image; the offset is not checked.
PakBlock pak_block(const PakImage& image, uint32_t block) {
    PakBlock bytes;
    std::copy_n(image.begin() + block * pak_block_bytes, pak_block_bytes, bytes.begin());
    return bytes;
}

void set_pak_block(PakImage& image, uint32_t block, const PakBlock& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + block * pak_block_bytes);
}

void set_pak_identity(PakImage& image, uint32_t block, const PakIdentity& identity) {
    set_pak_block(image, block, pak_identity_block(identity));
}

// Byte 26 of block 1, taken as it stands without checking the identity's sums.
uint32_t pak_bank_count(const PakImage& image) {
    return image[pak_block_bytes + 26];
}

uint16_t pak_page_entry(const PakImage& image, uint32_t bank, uint32_t page, TableCopy copy) {
    return big_endian(&image[table_offset(image, bank, copy) + 2 * page]);
}

// Changes one copy and leaves its checksum stale, so a test can damage a table on purpose;
// seal_pak_page_table makes it valid again.
void set_pak_page_entry(PakImage& image, uint32_t bank, uint32_t page, uint16_t value, TableCopy copy) {
    put_big_endian(&image[table_offset(image, bank, copy) + 2 * page], value, 2);
}

// Keeps both copies equal and sealed, as pak_image_problems expects.
void link_pak_page(PakImage& image, uint32_t bank, uint32_t page, uint16_t value) {
    for (TableCopy copy : {TableCopy::main, TableCopy::backup}) {
        set_pak_page_entry(image, bank, page, value, copy);
        seal_pak_page_table(image, bank, copy);
    }
}

// The sum goes into the low byte of entry 0, so setting the entry of page 0 later overwrites it.
void seal_pak_page_table(PakImage& image, uint32_t bank, TableCopy copy) {
    uint32_t offset = table_offset(image, bank, copy);
    image[offset + 1] = table_sum(image, offset, first_data_page(pak_bank_count(image), bank));
}

bool pak_page_table_sealed(const PakImage& image, uint32_t bank, TableCopy copy) {
    uint32_t offset = table_offset(image, bank, copy);
    return image[offset + 1] == table_sum(image, offset, first_data_page(pak_bank_count(image), bank));
}

// The fields fill the 32 bytes of one block; set_pak_directory_entry writes the same offsets, so
// the two must change together.
PakDirectoryEntry pak_directory_entry(const PakImage& image, uint32_t index) {
    const uint8_t* bytes = &image[directory_offset(image, index)];
    PakDirectoryEntry entry;
    entry.game_code = static_cast<uint32_t>(big_endian(bytes)) << 16 | big_endian(bytes + 2);
    entry.company_code = big_endian(bytes + 4);
    entry.start_page = big_endian(bytes + 6);
    entry.status = bytes[8];
    entry.reserved = bytes[9];
    entry.data_sum = big_endian(bytes + 10);
    std::copy_n(bytes + 12, 4, entry.extension.begin());
    std::copy_n(bytes + 16, 16, entry.name.begin());
    return entry;
}

void set_pak_directory_entry(PakImage& image, uint32_t index, const PakDirectoryEntry& entry) {
    uint8_t* bytes = &image[directory_offset(image, index)];
    put_big_endian(bytes, entry.game_code, 4);
    put_big_endian(bytes + 4, entry.company_code, 2);
    put_big_endian(bytes + 6, entry.start_page, 2);
    bytes[8] = entry.status;
    bytes[9] = entry.reserved;
    put_big_endian(bytes + 10, entry.data_sum, 2);
    std::copy(entry.extension.begin(), entry.extension.end(), bytes + 12);
    std::copy(entry.name.begin(), entry.name.end(), bytes + 16);
}

PakDirectoryEntry pak_file_entry(uint32_t game, uint16_t company, const std::string& name) {
    PakDirectoryEntry entry;
    entry.game_code = game;
    entry.company_code = company;
    entry.status = 0x02;
    // A longer name is cut to the field, and its characters are copied as raw bytes without
    // conversion.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), entry.name.size()), entry.name.begin());
    return entry;
}

// Pages {5, 6} give start page 5, a link from 5 to 6 and the end mark in 6. An empty list puts the
// end mark in the entry itself. Whether the pages were free is not checked.
void add_pak_file(PakImage& image, uint32_t index, PakDirectoryEntry entry, const std::vector<uint16_t>& pages) {
    entry.start_page = pages.empty() ? pak_last_page : pages.front();
    set_pak_directory_entry(image, index, entry);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        uint16_t next = i + 1 < pages.size() ? pages[i + 1] : pak_last_page;
        link_pak_page(image, pages[i] >> 8, pages[i] & 0xFF, next);
    }
}

// Stops at the end mark or at a value that is no valid page. The length limit ends a loop: with
// one bank, a page linked to itself comes back 128 times.
std::vector<uint16_t> pak_chain(const PakImage& image, uint16_t start) {
    uint32_t banks = pak_bank_count(image);
    std::vector<uint16_t> pages;
    uint32_t value = start;
    while (value >= first_data_page(banks, 0) && well_formed(value, banks) && pages.size() < pages_per_bank * banks) {
        pages.push_back(static_cast<uint16_t>(value));
        value = pak_page_entry(image, value >> 8, value & 0xFF);
    }
    return pages;
}

// Counts bank 0 only, from page 5 as on a one-bank pak. A blank one-bank image has 123 free pages,
// 5 to 127.
uint32_t pak_free_pages(const PakImage& image) {
    uint32_t free = 0;
    for (uint32_t page = first_data_page(1, 0); page < pages_per_bank; ++page) {
        free += pak_page_entry(image, 0, page) == pak_free_page;
    }
    return free;
}

std::vector<std::string> pak_image_problems(const PakImage& image) {
    std::vector<std::string> problems;
    check_identity(image, problems);
    uint32_t banks = pak_bank_count(image);
    // The table and directory checks would read past the image with too many banks. The limit is
    // 62: the directory then ends at block 1,016 of 1,024, while 63 banks would need 1,032.
    if (banks == 0 || directory_offset(image, directory_entries) > pak_image_bytes) {
        problems.push_back("bank count " + std::to_string(banks) + " leaves no directory in the image");
        return problems;
    }
    check_tables(image, banks, problems);
    std::set<uint32_t> used;
    check_files(image, banks, used, problems);
    check_unused_pages(image, banks, used, problems);
    return problems;
}

}  // namespace test_support
