#include "recomp/cartridge.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "recomp/game.h"

namespace recomp {
namespace {

// Written by load_stored_rom and set_rom_contents at game start, before any console thread
// reads it.
std::vector<uint8_t> cartridge_image;

constexpr std::size_t header_name_offset = 0x20;

enum class ByteOrder {
    big_endian,
    word_swapped,
    halfword_swapped
};

std::optional<ByteOrder> detect_byte_order(std::span<const uint8_t> image) {
    struct Mark {
        uint8_t bytes[4];
        ByteOrder order;
    };
    static constexpr Mark marks[] = {
        {{0x80, 0x37, 0x12, 0x40}, ByteOrder::big_endian},
        {{0x40, 0x12, 0x37, 0x80}, ByteOrder::word_swapped},      // .n64
        {{0x37, 0x80, 0x40, 0x12}, ByteOrder::halfword_swapped},  // .v64
    };
    if (image.size() < 4) {
        return std::nullopt;
    }
    for (const Mark& mark : marks) {
        if (std::memcmp(image.data(), mark.bytes, 4) == 0) {
            return mark.order;
        }
    }
    return std::nullopt;
}

// `image` is a multiple of 4 bytes long.
void convert_to_big_endian(std::vector<uint8_t>& image, ByteOrder order) {
    for (std::size_t i = 0; i < image.size(); i += 4) {
        uint8_t* word = image.data() + i;
        if (order == ByteOrder::word_swapped) {
            std::swap(word[0], word[3]);
            std::swap(word[1], word[2]);
        } else if (order == ByteOrder::halfword_swapped) {
            std::swap(word[0], word[1]);
            std::swap(word[2], word[3]);
        }
    }
}

// Whether the header name at 0x20 starts with `internal_name`. An image too short to hold
// the whole name does not match.
bool header_name_matches(std::span<const uint8_t> image, const std::string& internal_name) {
    if (image.size() < header_name_offset + internal_name.size()) {
        return false;
    }
    return std::memcmp(image.data() + header_name_offset, internal_name.data(), internal_name.size()) == 0;
}

std::filesystem::path stored_rom_path(const std::string& game_id) {
    return get_config_path() / (game_id + ".z64");
}

// Writes the image next to its final name, flushes it, then moves it over the stored file,
// so that a failure never leaves a partial stored cartridge behind.
bool store_image(const std::filesystem::path& target, std::span<const uint8_t> image) {
    std::filesystem::path temporary = target;
    temporary += ".temp";
    if (platform::write_new_file_and_flush(temporary, image) && platform::replace_file_atomically(temporary, target)) {
        return true;
    }
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
}

// Reads the stored image of `game` and checks its digest. On a mismatch (a missing file
// included) the stored file is deleted and nothing is returned.
std::optional<std::vector<uint8_t>> read_checked_stored_rom(const GameEntry& game) {
    std::filesystem::path path = stored_rom_path(game.game_id);
    std::vector<uint8_t> image = read_whole_file(path, largest_cartridge_file);
    if (cartridge_digest(image) == game.cartridge_digest) {
        return image;
    }
    std::filesystem::remove(path);  // throws a filesystem error naming "remove" when it fails
    return std::nullopt;
}

}  // namespace

uint64_t cartridge_digest(std::span<const uint8_t> image) {
    return XXH3_64bits(image.data(), image.size());
}

std::optional<std::vector<uint8_t>> big_endian_image(std::vector<uint8_t> dump) {
    dump.resize((dump.size() + 3) & ~std::size_t{3}, 0);
    std::optional<ByteOrder> order = detect_byte_order(dump);
    if (!order) {
        return std::nullopt;
    }
    convert_to_big_endian(dump, *order);
    return dump;
}

std::vector<uint8_t> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
    return platform::read_file(path, limit).value_or(std::vector<uint8_t>{});
}

RomValidationResult validate_and_store_rom(const std::filesystem::path& path, const std::string& game_id) {
    const GameEntry* game = find_registered_game(game_id);
    if (game == nullptr) {
        return RomValidationResult::other_error;
    }
    std::vector<uint8_t> dump = read_whole_file(path, largest_cartridge_file);
    if (dump.empty()) {
        return RomValidationResult::failed_to_open;
    }
    std::optional<std::vector<uint8_t>> big_endian = big_endian_image(std::move(dump));
    if (!big_endian) {
        return RomValidationResult::not_a_rom;
    }
    std::vector<uint8_t>& image = *big_endian;
    if (cartridge_digest(image) != game->cartridge_digest) {
        return header_name_matches(image, game->internal_name) ? RomValidationResult::incorrect_version
                                                               : RomValidationResult::incorrect_rom;
    }
    if (!store_image(stored_rom_path(game_id), image)) {
        return RomValidationResult::other_error;
    }
    return RomValidationResult::good;
}

bool load_stored_rom(const std::string& game_id) {
    const GameEntry* game = find_registered_game(game_id);
    if (game == nullptr) {
        return false;
    }
    std::optional<std::vector<uint8_t>> image = read_checked_stored_rom(*game);
    if (!image) {
        return false;
    }
    cartridge_image = std::move(*image);
    return true;
}

bool check_stored_rom(const GameEntry& game) {
    return read_checked_stored_rom(game).has_value();
}

std::span<const uint8_t> get_rom_span() {
    return cartridge_image;
}

void set_rom_contents(std::vector<uint8_t>&& image) {
    cartridge_image = std::move(image);
}

}  // namespace recomp
