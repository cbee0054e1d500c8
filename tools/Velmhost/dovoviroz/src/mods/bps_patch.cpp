// The BPS applier: header, actions, footer checksums. Every length and cursor a patch supplies
// is checked before it is used, and the result never grows past the target size the patch
// declares, which is itself bounded; so a damaged or hostile patch fails with a result instead
// of reading out of range or exhausting memory.
#include "recomp/mods/bps_patch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace recomp::mods {

namespace {

constexpr std::array<uint8_t, 4> bps_magic = {'B', 'P', 'S', '1'};
constexpr std::size_t bps_footer_size = 12;

constexpr std::array<uint32_t, 256> make_crc32_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t entry = 0; entry < 256; ++entry) {
        uint32_t crc = entry;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        table[entry] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crc32_table = make_crc32_table();

// The applier's state between actions.
struct BpsApplication {
    std::span<const uint8_t> source;
    std::span<const uint8_t> patch;
    std::size_t position = 0;
    uint64_t target_size = 0;
    std::vector<uint8_t> result;
    int64_t source_cursor = 0;
    int64_t target_cursor = 0;
};

// Whether `length` more bytes keep the result within the declared target size.
bool fits_in_target(const BpsApplication& application, uint64_t length) {
    return length <= application.target_size - application.result.size();
}

// Moves `cursor` by a signed offset read from the patch; false when the offset cannot be read
// or the cursor would leave the 64-bit range.
bool move_cursor(BpsApplication& application, int64_t& cursor) {
    int64_t offset = 0;
    return read_bps_signed_number(application.patch, application.position, offset) &&
           !__builtin_add_overflow(cursor, offset, &cursor);
}

// Appends the source bytes at the result's own offset.
bool bps_source_read(BpsApplication& application, uint64_t length) {
    std::size_t at = application.result.size();
    if (at > application.source.size() || length > application.source.size() - at ||
        !fits_in_target(application, length)) {
        return false;
    }
    application.result.insert(application.result.end(), application.source.begin() + static_cast<std::ptrdiff_t>(at),
                              application.source.begin() + static_cast<std::ptrdiff_t>(at + length));
    return true;
}

// Appends the next `length` bytes of the patch itself.
bool bps_target_read(BpsApplication& application, uint64_t length) {
    std::span<const uint8_t> patch = application.patch;
    if (length > patch.size() - application.position || !fits_in_target(application, length)) {
        return false;
    }
    auto first = patch.begin() + static_cast<std::ptrdiff_t>(application.position);
    application.result.insert(application.result.end(), first, first + static_cast<std::ptrdiff_t>(length));
    application.position += length;
    return true;
}

// Appends source bytes at the source cursor, moved first by the offset the action carries.
bool bps_source_copy(BpsApplication& application, uint64_t length) {
    if (!move_cursor(application, application.source_cursor)) {
        return false;
    }
    int64_t cursor = application.source_cursor;
    std::size_t source_size = application.source.size();
    if (cursor < 0 || static_cast<uint64_t>(cursor) > source_size ||
        length > source_size - static_cast<uint64_t>(cursor) || !fits_in_target(application, length)) {
        return false;
    }
    auto first = application.source.begin() + cursor;
    application.result.insert(application.result.end(), first, first + static_cast<std::ptrdiff_t>(length));
    application.source_cursor += static_cast<int64_t>(length);
    return true;
}

// Appends bytes of the result itself at the target cursor, one at a time, so that a copy may
// repeat the bytes it is producing.
bool bps_target_copy(BpsApplication& application, uint64_t length) {
    if (!move_cursor(application, application.target_cursor)) {
        return false;
    }
    int64_t cursor = application.target_cursor;
    if (cursor < 0 || static_cast<uint64_t>(cursor) >= application.result.size() ||
        !fits_in_target(application, length)) {
        return false;
    }
    std::vector<uint8_t>& result = application.result;
    for (uint64_t copied = 0; copied < length; ++copied) {
        result.push_back(result[static_cast<std::size_t>(cursor++)]);
    }
    application.target_cursor = cursor;
    return true;
}

bool perform_action(BpsApplication& application) {
    uint64_t action = 0;
    if (!read_bps_number(application.patch, application.position, action)) {
        return false;
    }
    uint64_t length = (action >> 2) + 1;
    switch (action & 3) {
        case 0:
            return bps_source_read(application, length);
        case 1:
            return bps_target_read(application, length);
        case 2:
            return bps_source_copy(application, length);
        default:
            return bps_target_copy(application, length);
    }
}

// The three footer words match the source, the result and the patch before its last word.
bool footer_matches(const BpsApplication& application) {
    std::size_t position = application.position;
    uint32_t source_crc = 0;
    uint32_t target_crc = 0;
    uint32_t patch_crc = 0;
    std::span<const uint8_t> patch = application.patch;
    if (patch.size() - position != bps_footer_size || !read_bps_u32(patch, position, source_crc) ||
        !read_bps_u32(patch, position, target_crc) || !read_bps_u32(patch, position, patch_crc)) {
        return false;
    }
    return source_crc == bps_crc32(application.source) && target_crc == bps_crc32(application.result) &&
           patch_crc == bps_crc32(patch.first(patch.size() - 4));
}

}  // namespace

bool read_bps_number(std::span<const uint8_t> bytes, std::size_t& position, uint64_t& value) {
    uint64_t number = 0;
    uint64_t weight = 1;
    for (std::size_t at = position; at < bytes.size(); ++at) {
        uint8_t byte = bytes[at];
        uint64_t part = 0;
        if (__builtin_mul_overflow(uint64_t{byte & 0x7Fu}, weight, &part) ||
            __builtin_add_overflow(number, part, &number)) {
            return false;
        }
        if ((byte & 0x80) != 0) {
            position = at + 1;
            value = number;
            return true;
        }
        if (__builtin_mul_overflow(weight, uint64_t{128}, &weight) || __builtin_add_overflow(number, weight, &number)) {
            return false;
        }
    }
    return false;
}

bool read_bps_signed_number(std::span<const uint8_t> bytes, std::size_t& position, int64_t& value) {
    uint64_t number = 0;
    if (!read_bps_number(bytes, position, number)) {
        return false;
    }
    auto magnitude = static_cast<int64_t>(number >> 1);
    value = (number & 1) != 0 ? -magnitude : magnitude;
    return true;
}

bool read_bps_u32(std::span<const uint8_t> bytes, std::size_t& position, uint32_t& value) {
    if (position > bytes.size() || bytes.size() - position < 4) {
        return false;
    }
    value = uint32_t{bytes[position]} | uint32_t{bytes[position + 1]} << 8 | uint32_t{bytes[position + 2]} << 16 |
            uint32_t{bytes[position + 3]} << 24;
    position += 4;
    return true;
}

uint32_t bps_crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc = crc32_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

BpsPatchResult apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                               std::vector<uint8_t>& output) {
    if (patch.size() < bps_magic.size() || std::memcmp(patch.data(), bps_magic.data(), bps_magic.size()) != 0) {
        return BpsPatchResult::malformed;
    }
    BpsApplication application;
    application.source = source;
    application.patch = patch;
    application.position = bps_magic.size();
    uint64_t source_size = 0;
    uint64_t metadata_size = 0;
    if (!read_bps_number(patch, application.position, source_size) ||
        !read_bps_number(patch, application.position, application.target_size) ||
        !read_bps_number(patch, application.position, metadata_size) ||
        metadata_size >= patch.size() - application.position) {
        return BpsPatchResult::malformed;
    }
    application.position += metadata_size;
    if (source_size != source.size()) {
        return BpsPatchResult::source_size_mismatch;
    }
    if (application.target_size > bps_max_target_size) {
        return BpsPatchResult::malformed;
    }
    // Reserves the declared size, but no more than the source and the patch together, so that a
    // large declared size costs nothing until its bytes are produced; the list grows beyond.
    application.result.reserve(std::min<uint64_t>(application.target_size, source.size() + patch.size()));
    while (patch.size() - application.position > bps_footer_size) {
        if (!perform_action(application)) {
            return BpsPatchResult::malformed;
        }
    }
    if (!footer_matches(application)) {
        return BpsPatchResult::malformed;
    }
    output = std::move(application.result);
    return BpsPatchResult::applied;
}

std::string bps_refusal_reason(std::span<const uint8_t> source, std::span<const uint8_t> patch, BpsPatchResult result) {
    if (result == BpsPatchResult::source_size_mismatch) {
        std::size_t position = bps_magic.size();
        uint64_t source_size = 0;
        read_bps_number(patch, position, source_size);
        return "made for an image of " + std::to_string(source_size) + " bytes; this cartridge image has " +
               std::to_string(source.size());
    }
    // The checksum of the patch's own bytes tells a damaged patch from a whole one.
    std::size_t position = patch.size() >= bps_footer_size ? patch.size() - bps_footer_size : patch.size();
    uint32_t source_crc = 0;
    uint32_t target_crc = 0;
    uint32_t patch_crc = 0;
    bool whole = read_bps_u32(patch, position, source_crc) && read_bps_u32(patch, position, target_crc) &&
                 read_bps_u32(patch, position, patch_crc) && patch_crc == bps_crc32(patch.first(patch.size() - 4));
    if (!whole) {
        return "damaged or not a BPS patch: its own checksum differs";
    }
    if (source_crc != bps_crc32(source)) {
        return "made for another image: its source checksum differs";
    }
    return "damaged: its actions do not build the image it describes";
}

}  // namespace recomp::mods
