// Fuzz target for cartridge validation (libFuzzer entry point). The input, padded to whole
// words and marked as a big-endian image, is written as a dump in each of the three byte
// orders: every order must get the same verdict, and an accepted dump must be stored as the
// big-endian image. The raw input is validated as a dump too, which must not crash. The game
// registered here accepts one small image (its digest), which the seed corpus holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_entry.h"
#include "platform/files.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using recomp::RomValidationResult;

constexpr const char* game_id = "fuzz-cartridge";
constexpr uint8_t big_endian_mark[4] = {0x80, 0x37, 0x12, 0x40};

// The one image the registered game accepts: the mark, "KORVEL FUZZ" as the header name at
// 0x20, zeros up to 64 bytes.
std::vector<uint8_t> accepted_image() {
    std::vector<uint8_t> image(64, 0);
    std::memcpy(image.data(), big_endian_mark, 4);
    std::memcpy(image.data() + 0x20, "KORVEL FUZZ", 11);
    return image;
}

void register_fuzz_game() {
    static const bool registered = [] {
        recomp::set_config_path(fuzz_support::scratch_folder());
        recomp::GameEntry entry;
        entry.cartridge_digest = recomp::cartridge_digest(accepted_image());
        entry.internal_name = "KORVEL FUZZ";
        entry.display_name = "Fuzz cartridge";
        entry.game_id = game_id;
        return recomp::register_game(entry);
    }();
    if (!registered) {
        std::abort();
    }
}

std::vector<uint8_t> swapped(std::vector<uint8_t> image, bool whole_words) {
    for (std::size_t i = 0; i + 3 < image.size(); i += 4) {
        if (whole_words) {
            std::swap(image[i], image[i + 3]);
            std::swap(image[i + 1], image[i + 2]);
        } else {
            std::swap(image[i], image[i + 1]);
            std::swap(image[i + 2], image[i + 3]);
        }
    }
    return image;
}

RomValidationResult validate(const std::vector<uint8_t>& dump) {
    fs::path path = fuzz_support::scratch_folder() / "dump.bin";
    if (!platform::write_file_and_flush(path, dump)) {
        std::abort();
    }
    return recomp::validate_and_store_rom(path, game_id);
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_cartridge) {
    register_fuzz_game();
    validate(std::vector<uint8_t>(data, data + size));

    std::vector<uint8_t> image(data, data + size);
    image.resize(std::max<std::size_t>((size + 3) & ~std::size_t{3}, 4), 0);
    std::memcpy(image.data(), big_endian_mark, 4);
    RomValidationResult verdict = validate(image);
    if (validate(swapped(image, true)) != verdict || validate(swapped(image, false)) != verdict) {
        std::abort();
    }
    if (verdict == RomValidationResult::good) {
        fs::path stored = recomp::get_config_path() / (std::string(game_id) + ".z64");
        if (platform::read_file(stored) != std::optional<std::vector<uint8_t>>(image)) {
            std::abort();
        }
    }
    return 0;
}
