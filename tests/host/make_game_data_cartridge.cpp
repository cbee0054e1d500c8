// Writes the project's game-data cartridge (big-endian) and prints its XXH3-64 digest, the one
// a game entry for it expects:
//   make_game_data_cartridge <image path>
#include <cinttypes>
#include <cstdio>

#include "support/game_data_cartridge.h"
#include "support/synthetic_cartridge.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_game_data_cartridge <image path>\n");
        return 2;
    }
    std::vector<uint8_t> image = test_support::game_data::build_image();
    test_support::write_cartridge(argv[1], image, test_support::CartridgeByteOrder::z64);
    std::printf("%016" PRIX64 "\n", test_support::expected_cartridge_digest(image));
    return 0;
}
