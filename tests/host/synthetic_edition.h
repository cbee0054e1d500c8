#pragma once
// The cartridge edition of the test host: a synthetic 8 MiB image with the game's header name.
#include <cstdint>
#include <vector>

#include "host/cartridge_edition.h"

namespace test_support {

// A made-up SHA-1 text for the message box of the test host (it is never checked).
inline constexpr const char* synthetic_edition_sha1 = "0123456789ABCDEF0123456789ABCDEF01234567";

// The big-endian image the test host accepts.
const std::vector<uint8_t>& synthetic_edition_image();

// Another cartridge (same header name, other content; n >= 1 gives a different one each):
// refused as "incorrect-version".
std::vector<uint8_t> other_cartridge_image(uint32_t n);

host::CartridgeEdition synthetic_edition();

}  // namespace test_support
