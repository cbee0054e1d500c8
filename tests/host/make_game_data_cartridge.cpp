// Writes the project's game-data cartridge (big-endian) and prints its XXH3-64 digest, the one
// a game entry for it expects; with --missing-routine, the variant whose player's unit takes a
// behaviour routine at an address no routine has (game_data_cartridge.h):
//   make_game_data_cartridge [--missing-routine] <image path>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "support/game_data_cartridge.h"
#include "support/synthetic_cartridge.h"

int main(int argc, char** argv) {
    namespace game_data = test_support::game_data;
    const bool variant = argc == 3 && std::strcmp(argv[1], "--missing-routine") == 0;
    if (argc != 2 && !variant) {
        std::fprintf(stderr, "usage: make_game_data_cartridge [--missing-routine] <image path>\n");
        return 2;
    }
    std::vector<uint8_t> image =
        game_data::build_image(variant ? game_data::missing_routine_description() : game_data::Description{});
    test_support::write_cartridge(argv[argc - 1], image, test_support::CartridgeByteOrder::z64);
    std::printf("%016" PRIX64 "\n", test_support::expected_cartridge_digest(image));
    return 0;
}
