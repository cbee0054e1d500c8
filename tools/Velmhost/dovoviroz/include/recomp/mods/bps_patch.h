#pragma once
// Applying a BPS patch ("BPS1") to a cartridge image: a pure function of the image and the
// patch that reads no files, keeps no state and prints nothing.
//
// Patch layout (N is the patch size): "BPS1", source size, target size and metadata size as
// BPS numbers, the metadata (skipped), the actions up to N - 12, then three little-endian
// CRC-32 words: of the source, of the target, and of the patch bytes [0, N - 4).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace recomp::mods {

enum class BpsPatchResult : uint32_t {
    applied = 0,
    malformed = 1,             // damaged, or a checksum does not match
    source_size_mismatch = 2,  // the patch is for an image of another length
};

// The largest target size a patch may declare: twice the largest cartridge, so that a small
// patch cannot make the applier reserve or produce more memory than any image needs.
inline constexpr uint64_t bps_max_target_size = uint64_t{128} << 20;

// The readers advance `position` within `bytes` and return false, with `value` unset, when the
// range ends first.
// A BPS number: 7 bits a byte, low bits first, bit 7 set on the last byte, each longer length
// offset so that every value has one encoding. Also false when the value would pass 64 bits.
bool read_bps_number(std::span<const uint8_t> bytes, std::size_t& position, uint64_t& value);
// A signed offset: a number whose bit 0 is the sign and whose other bits are the magnitude.
bool read_bps_signed_number(std::span<const uint8_t> bytes, std::size_t& position, int64_t& value);
// Four bytes as a little-endian word.
bool read_bps_u32(std::span<const uint8_t> bytes, std::size_t& position, uint32_t& value);

// CRC-32 as zip and PNG compute it (reflected, polynomial 0xEDB88320); 0 for no bytes.
uint32_t bps_crc32(std::span<const uint8_t> bytes);

// Applies `patch` to `source`. On `applied` the output holds the new image; on any other result
// it is left as it was.
BpsPatchResult apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                               std::vector<uint8_t>& output);

// Why `apply_bps_patch` gave `result` for this source and patch, in words for the user: a patch
// made for an image of another size or content, or a damaged one.
std::string bps_refusal_reason(std::span<const uint8_t> source, std::span<const uint8_t> patch, BpsPatchResult result);

}  // namespace recomp::mods
