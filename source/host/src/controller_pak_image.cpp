/*
 * Builds and examines controller pak images purely in memory, with no file access. A new image
 * gets four copies of a checksummed ID block and two copies of its page table. An image read from
 * a file is accepted when its size is exact and at least one ID copy still passes its checks.
 * Block reads and the write test treat block numbers past the stored memory as holding nothing,
 * not as errors.
 */
#include "host/controller_pak_image.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// Blocks 1, 3, 4 and 6 at 32 bytes each (0x60 / 32 = 3), so every copy lies in the identity area.
constexpr uint32_t id_block_offsets[] = {0x20, 0x60, 0x80, 0xC0};
constexpr uint32_t id_bytes = 24;
constexpr uint32_t checked_words = 14;  // the words summed by both checksums: offsets 0..27
constexpr uint32_t device_id_flags = 25;
constexpr uint32_t bank_count = 26;
constexpr uint32_t checksum = 28;
constexpr uint32_t inverse_checksum = 30;

constexpr uint32_t page_size = 256;
constexpr uint32_t page_table = 0x100;
constexpr uint32_t page_table_copy = 0x200;
constexpr uint32_t page_table_check_byte = 0x101;
constexpr uint8_t page_table_check = 0x71;
constexpr uint32_t first_data_page = 5;
constexpr uint16_t free_page = 0x0003;

// The identity area: blocks 1..6 (the ID block and its copies); the game writes it only
// when forced.
constexpr uint32_t first_identity_block = 1;
constexpr uint32_t last_identity_block = 6;

uint16_t big_endian_word(std::span<const uint8_t> bytes, uint32_t offset) {
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

void put_big_endian_word(std::span<uint8_t> bytes, uint32_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

struct Checksums {
    uint16_t sum;
    uint16_t inverse;
};
// Both sums wrap at 16 bits. Since ~v is 65535 - v, sum and inverse together always make 14 *
// 65535 mod 65536 = 0xFFF2.
Checksums id_checksums(std::span<const uint8_t> block) {
    Checksums sums{0, 0};
    for (uint32_t word = 0; word < checked_words; ++word) {
        uint16_t value = big_endian_word(block, 2 * word);
        sums.sum = static_cast<uint16_t>(sums.sum + value);
        sums.inverse = static_cast<uint16_t>(sums.inverse + static_cast<uint16_t>(~value));
    }
    return sums;
}

PakBlock make_id_block(int port) {
    PakBlock block{};
    // The bytes depend on the port, so each port's pak gets a different ID: port 0 has 0x41..0x58,
    // port 1 has 0x48..0x5F.
    for (uint32_t i = 0; i < id_bytes; ++i) {
        block[i] = static_cast<uint8_t>(0x41 + 7 * port + static_cast<int>(i));
    }
    // Stored big-endian, this sets byte 25 to 1, the bit that pak_id_block_valid requires.
    put_big_endian_word(block, 24, 0x0001);  // device id
    block[bank_count] = 1;
    block[27] = 0;  // version
    // Must follow every write to bytes 0..27, which the sums cover.
    Checksums sums = id_checksums(block);
    put_big_endian_word(block, checksum, sums.sum);
    put_big_endian_word(block, inverse_checksum, sums.inverse);
    return block;
}

}  // namespace

PakImage make_formatted_pak_image(int port) {
    PakImage image{};
    PakBlock id = make_id_block(port);
    for (uint32_t offset : id_block_offsets) {
        std::copy(id.begin(), id.end(), image.begin() + offset);
    }
    // A view into the image, so the entries below are written in place.
    std::span<uint8_t> table(image.data() + page_table, page_size);
    for (uint32_t entry = first_data_page; entry < page_size / 2; ++entry) {
        put_big_endian_word(table, 2 * entry, free_page);
    }
    // The low byte of the sum of the free entries 5..127: 123 * 3 = 369 = 0x171. It must be set
    // before the table is copied.
    image[page_table_check_byte] = page_table_check;
    std::copy(table.begin(), table.end(), image.begin() + page_table_copy);
    return image;
}

bool pak_id_block_valid(std::span<const uint8_t, pak_block_size> block) {
    Checksums sums = id_checksums(block);
    return (block[device_id_flags] & 1) != 0 && block[bank_count] == 1 &&
           big_endian_word(block, checksum) == sums.sum && big_endian_word(block, inverse_checksum) == sums.inverse;
}

bool pak_image_identified(const PakImage& image) {
    return std::any_of(std::begin(id_block_offsets), std::end(id_block_offsets), [&](uint32_t offset) {
        return pak_id_block_valid(std::span<const uint8_t, pak_block_size>(image.data() + offset, pak_block_size));
    });
}

std::optional<PakImage> pak_image_from_file(std::span<const uint8_t> content) {
    // Checked before the copy, which would otherwise run past the fixed-size image.
    if (content.size() != pak_image_size) {
        return std::nullopt;
    }
    PakImage image;
    std::copy(content.begin(), content.end(), image.begin());
    if (!pak_image_identified(image)) {
        return std::nullopt;
    }
    return image;
}

// A block past the stored memory reads as zeros.
PakBlock read_pak_block(const PakImage& image, uint32_t block) {
    PakBlock bytes{};
    if (block < pak_memory_blocks) {
        std::memcpy(bytes.data(), image.data() + block * pak_block_size, pak_block_size);
    }
    return bytes;
}

// False means there is nothing to save, and controller_pak_write then reports success without
// touching the file. Identical data counts as no change even when forced.
bool pak_block_write_changes(const PakImage& image, uint32_t block, const PakBlock& data, bool force) {
    if (block >= pak_memory_blocks) {
        return false;
    }
    if (!force && block >= first_identity_block && block <= last_identity_block) {
        return false;
    }
    return std::memcmp(image.data() + block * pak_block_size, data.data(), pak_block_size) != 0;
}

}  // namespace host
