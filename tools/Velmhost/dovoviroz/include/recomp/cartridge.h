#pragma once
// Cartridge validation and storage. A candidate dump (.z64, .v64 or .n64 byte order) is
// converted to big-endian order, padded to a multiple of 4 bytes and checked against the
// registered game's XXH3-64 digest; the accepted image is stored as <config>/<game id>.z64
// and, at game start, read back, checked again and kept as the cartridge image.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace recomp {

struct GameEntry;

enum class RomValidationResult : int32_t {
    good = 0,
    failed_to_open = 1,     // unreadable or empty file
    not_a_rom = 2,          // unknown byte order
    incorrect_rom = 3,      // another cartridge
    not_yet_enabled = 4,    // reserved, never returned
    incorrect_version = 5,  // the right game in another version or dump
    other_error = 6,        // game id not registered, or the image could not be stored
};

// Validates the dump at `path` for a registered game and, when it is the right one, stores it
// (written to a temporary file, flushed, then moved over <config>/<game id>.z64).
RomValidationResult validate_and_store_rom(const std::filesystem::path& path, const std::string& game_id);

// Reads and checks the stored image; when it matches it becomes the cartridge image. A stored
// file that does not match is deleted (a failed deletion raises a filesystem error).
bool load_stored_rom(const std::string& game_id);

// The same check as load_stored_rom without keeping the image.
bool check_stored_rom(const GameEntry& game);

// The cartridge image (big-endian), empty until load_stored_rom has succeeded. The range stays
// valid until the image is replaced.
std::span<const uint8_t> get_rom_span();

// Replaces the cartridge image (a patched one, at game start before any console thread reads
// it); every later cartridge read sees the new bytes.
void set_rom_contents(std::vector<uint8_t>&& image);

// The whole file; empty when it cannot be opened or read, or when it is larger than `limit`
// bytes (measured on the descriptor that is read, so a huge or sparse file is refused instead
// of being allocated for).
std::vector<uint8_t> read_whole_file(const std::filesystem::path& path, std::size_t limit);

// The largest file read as a dump or as the stored image: the game's 8 MiB cartridge and the
// word of zero padding an image may gain. A larger file cannot be the game and is refused as
// unreadable (failed_to_open), as is an empty one.
inline constexpr std::size_t largest_cartridge_file = (std::size_t{8} << 20) + 4;

// XXH3-64 (seed 0) of an image.
uint64_t cartridge_digest(std::span<const uint8_t> image);

// A dump in any of the three byte orders as the big-endian image the digests are taken of
// (padded with zero bytes to a multiple of 4); nothing when it has no known byte-order mark.
std::optional<std::vector<uint8_t>> big_endian_image(std::vector<uint8_t> dump);

}  // namespace recomp
