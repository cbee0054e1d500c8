#pragma once
// The cartridge edition of the test host: a synthetic 8 MiB image with the game's header name.
#include <cstdint>
#include <vector>

#include "host/cartridge_edition.h"

namespace test_support {

// The SHA-1 of the synthetic image (big-endian), as the message box of the test host quotes it.
inline constexpr const char* synthetic_edition_sha1 = "A7E17EEC5711A2E304909F8118DAB3B658E54044";

// The big-endian image the test host accepts.
const std::vector<uint8_t>& synthetic_edition_image();

// Another cartridge (same header name, other content; n >= 1 gives a different one each):
// refused as "incorrect-version".
std::vector<uint8_t> other_cartridge_image(uint32_t n);

host::CartridgeEdition synthetic_edition();

}  // namespace test_support
