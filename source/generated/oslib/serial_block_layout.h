#pragma once
// The console library's words about the controller interface's channels.
#include <cstdint>

namespace generated::oslib {

inline constexpr uint32_t channel_count = 0x8016D06C;  // byte: the controller channels in use

}  // namespace generated::oslib
