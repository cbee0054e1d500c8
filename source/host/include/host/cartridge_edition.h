#pragma once
// The cartridge edition the program accepts, described by two digests of its big-endian
// image. The product takes both from its build settings; nothing else may supply them.
#include <cstdint>
#include <optional>
#include <string>

namespace host {

struct CartridgeEdition {
    std::optional<uint64_t> xxh3;  // XXH3-64 that validation expects; none: every dump is refused
    std::string sha1;              // 40 upper-case hexadecimal digits, quoted to the user
};

}  // namespace host
