#pragma once
// Where the game's code lies in console memory: the boot routine, which the runtime enters, and
// the main code after it.
#include <cstdint>

namespace generated::system {

inline constexpr uint32_t boot_code = 0x80000400;
inline constexpr uint32_t main_code = 0x80000498;  // starts with a lone break instruction

}  // namespace generated::system
