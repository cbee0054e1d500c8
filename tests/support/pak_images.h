#pragma once
// Controller-pak images for tests of the pak file system, written from the on-pak layout: a
// blank pak as the host formats one, identity blocks with their checksums, files laid out as
// directory entries and page chains, raw changes for damaged and hostile images, and a
// validator that lists what is wrong with an image (identity copies, page-table checksums and
// backups, directory entries, chains, pages that are neither free nor used).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

inline constexpr uint32_t pak_image_bytes = 32768;
inline constexpr uint32_t pak_block_bytes = 32;

using PakImage = std::array<uint8_t, pak_image_bytes>;
using PakBlock = std::array<uint8_t, pak_block_bytes>;

inline constexpr std::array<uint32_t, 4> pak_identity_blocks = {1, 3, 4, 6};
inline constexpr uint16_t pak_last_page = 1;
inline constexpr uint16_t pak_free_page = 3;

// The fields of an identity block a test chooses; the checksums are computed.
struct PakIdentity {
    std::array<uint8_t, 24> head{};  // repair mark, random word and serial bytes
    uint16_t device_id = 1;
    uint8_t bank_count = 1;
    uint8_t version = 0;
};

// The identity block of `identity` with both checksums.
PakBlock pak_identity_block(const PakIdentity& identity);
// Whether both stored checksums of the identity block are right.
bool pak_identity_valid(const PakBlock& block);

// A blank pak of `banks` banks (one, as the host formats paks, unless a test wants more): the
// identity (serial bytes from `serial`) in its four copies, every bank's page tables with every
// data page free, an empty label and directory.
PakImage blank_pak_image(uint8_t serial = 0, uint8_t banks = 1);

PakBlock pak_block(const PakImage& image, uint32_t block);
void set_pak_block(PakImage& image, uint32_t block, const PakBlock& bytes);
// Writes `identity` (with checksums) at `block`.
void set_pak_identity(PakImage& image, uint32_t block, const PakIdentity& identity);
// The bank count of the identity in block 1.
uint32_t pak_bank_count(const PakImage& image);

// Page tables. The main copy of bank b's table lies at block 8 + 8b, the backup at 8 + 8B + 8b.
enum class TableCopy {
    main,
    backup
};
uint16_t pak_page_entry(const PakImage& image, uint32_t bank, uint32_t page, TableCopy copy = TableCopy::main);
// Sets an entry of one copy and leaves its checksum as it is.
void set_pak_page_entry(PakImage& image, uint32_t bank, uint32_t page, uint16_t value, TableCopy copy);
// Sets an entry of both copies and fixes both checksums.
void link_pak_page(PakImage& image, uint32_t bank, uint32_t page, uint16_t value);
// Recomputes the checksum byte of one copy.
void seal_pak_page_table(PakImage& image, uint32_t bank, TableCopy copy);
bool pak_page_table_sealed(const PakImage& image, uint32_t bank, TableCopy copy);

// A directory entry.
struct PakDirectoryEntry {
    uint32_t game_code = 0;
    uint16_t company_code = 0;
    uint16_t start_page = 0;
    uint8_t status = 0;
    uint8_t reserved = 0;
    uint16_t data_sum = 0;
    std::array<uint8_t, 4> extension{};
    std::array<uint8_t, 16> name{};

    bool operator==(const PakDirectoryEntry&) const = default;
};
PakDirectoryEntry pak_directory_entry(const PakImage& image, uint32_t index);
void set_pak_directory_entry(PakImage& image, uint32_t index, const PakDirectoryEntry& entry);

// The entry of a written file (status 0x02) with these codes and `name` (bytes, not pak codes).
PakDirectoryEntry pak_file_entry(uint32_t game, uint16_t company, const std::string& name);
// Writes `entry` as directory entry `index` with the first of `pages` (page values
// (bank << 8) | page, in chain order) as its start page, or 1 when there is none, and links the
// pages in both tables, the last one ending the chain.
void add_pak_file(PakImage& image, uint32_t index, PakDirectoryEntry entry, const std::vector<uint16_t>& pages);

// The pages of the chain from `start` in the main tables, up to the first value below the first
// data page (at most 128 × banks pages, so that a looping chain ends).
std::vector<uint16_t> pak_chain(const PakImage& image, uint16_t start);

// Free data pages of a one-bank pak (entries 3 of bank 0's main table).
uint32_t pak_free_pages(const PakImage& image);

// Everything wrong with a pak image, one text each; empty for a pak that mounts as it is: a valid
// identity in all four copies, sealed page tables equal to their backups, and directory entries
// that are empty or name a file whose chain of well-formed links ends with the last-page mark,
// shares no page with another file, and leaves no used page outside every chain.
std::vector<std::string> pak_image_problems(const PakImage& image);

}  // namespace test_support
