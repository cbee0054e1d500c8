/*
 * Assembles the data image from the header's tables in a zero-filled vector, so bytes that no
 * table covers stay 0. Offsets are not range-checked, so each table must fit within image_size.
 */
#include "support/audio_microcode_data.h"

namespace test_support::audio_microcode_data {
namespace {

void put_halfword(std::vector<uint8_t>& bytes, uint32_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

// Row r of the filter table: four taps for the fraction r / 64.
void put_filter_row(std::vector<uint8_t>& bytes, uint32_t row) {
    // The taps of a row add up to 0x4400 whatever the row; row 32 is 0x0300, 0x3400, 0x0C00,
    // 0x0100.
    const uint16_t taps[4] = {static_cast<uint16_t>(0x0400 - 8 * row), static_cast<uint16_t>(0x3C00 - 64 * row),
                              static_cast<uint16_t>(0x0400 + 64 * row), static_cast<uint16_t>(8 * row)};
    for (uint32_t tap = 0; tap < 4; ++tap) {
        put_halfword(bytes, filter_table + 8 * row + 2 * tap, taps[tap]);
    }
}

}  // namespace

std::vector<uint8_t> image() {
    std::vector<uint8_t> bytes(image_size, 0);
    put_halfword(bytes, 0, no_operation_entry);
    // Opcode 15 ends at byte 0x1F, just below the masks; an entry for opcode 16 would be
    // overwritten by them.
    for (HandlerEntry handler : handler_entries) {
        put_halfword(bytes, 2 * handler.opcode, handler.entry);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        put_halfword(bytes, nibble_masks + 2 * i, masks_and_multipliers[i]);
    }
    for (uint32_t vector = 0; vector < 8; ++vector) {
        for (uint32_t element = 0; element < 8; ++element) {
            put_halfword(bytes, constant_vectors + 16 * vector + 2 * element, constants[vector][element]);
        }
    }
    for (uint32_t row = 0; row < filter_rows; ++row) {
        put_filter_row(bytes, row);
    }
    return bytes;
}

}  // namespace test_support::audio_microcode_data
