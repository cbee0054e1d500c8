#include <string>

#include "hooked_functions_run.h"
#include "support/hookable_game_code.h"
#include "support/synthetic_cartridge.h"

namespace test_support {
namespace {

constexpr uint32_t hooked_image_seed = 80;

}  // namespace

const std::vector<uint8_t>& hooked_functions_image() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes = make_cartridge_image("Korvel Tamsk", hooked_image_seed);
        hookable::write_hookable_code(bytes);
        return bytes;
    }();
    return image;
}

// The SHA-1 text is only quoted when no cartridge is found, which the hooked-functions run does
// not test.
host::CartridgeEdition hooked_functions_edition() {
    return {expected_cartridge_digest(hooked_functions_image()), std::string(40, '0')};
}

}  // namespace test_support
