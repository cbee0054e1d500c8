/*
 * Builds the test cartridge images from one header name and a seed, the accepted image only once.
 */
#include "synthetic_edition.h"

#include "support/synthetic_cartridge.h"

namespace test_support {
namespace {

constexpr const char* header_name = "Korvel Tamsk";
constexpr uint32_t edition_seed = 64;

}  // namespace

const std::vector<uint8_t>& synthetic_edition_image() {
    static const std::vector<uint8_t> image = make_cartridge_image(header_name, edition_seed);
    return image;
}

std::vector<uint8_t> other_cartridge_image(uint32_t n) {
    // n = 1 gives seed 65; n = 0 would give the accepted image itself.
    return make_cartridge_image(header_name, edition_seed + n);
}

host::CartridgeEdition synthetic_edition() {
    return {expected_cartridge_digest(synthetic_edition_image()), synthetic_edition_sha1};
}

}  // namespace test_support
