/*
 * Builds one indexed image per entry of the size table, so a picture's number is its table index.
 */
#include "multiplayer_setup_data.h"

#include "support/game_data_files.h"

namespace test_support::multiplayer_setup {

std::vector<uint8_t> page_image() {
    std::vector<std::vector<uint8_t>> images;
    for (uint32_t n = 0; n < std::size(pictures); ++n) {
        // The last argument runs from 0x30 to 0x92 at picture 14, so the cast loses nothing.
        images.push_back(
            game_data::indexed_image(pictures[n].width, pictures[n].height, static_cast<uint8_t>(0x30 + 7 * n)));
    }
    return game_data::image_bundle(images);
}

}  // namespace test_support::multiplayer_setup
