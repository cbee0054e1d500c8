#pragma once
// The one way the level build ends the program on a level file it cannot build from: a
// message naming the level file and the fault, then exit status 1.
#include <cstdint>

namespace generated::levels {

// Shows "[level] the level file <path> cannot be built from: <fault>" (the fault formatted
// like printf) and ends the program. The path is the overlay's.
[[noreturn, gnu::format(printf, 2, 3)]] void end_with_level_file_fault(const uint8_t* rdram, const char* format, ...);

}  // namespace generated::levels
