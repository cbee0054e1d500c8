#pragma once
// The one way the level build ends the program on a level file it cannot build from: a
// message naming the level file and the fault, then exit status 1; and the checks of the
// loaders that end it that way.
#include <cstdint>

namespace generated::levels {

// Shows "[level] the level file <path> cannot be built from: <fault>" (the fault formatted
// like printf) and ends the program. The path is the overlay's.
[[noreturn, gnu::format(printf, 2, 3)]] void end_with_level_file_fault(const uint8_t* rdram, const char* format, ...);

// Ends the build unless `length` bytes from `position` lie inside the level's list buffer
// (whose end the build keeps in `list_buffer_end`). `what` (formatted like printf) names what
// was to be written there.
[[gnu::format(printf, 4, 5)]] void check_list_room(const uint8_t* rdram, uint32_t position, uint32_t length,
                                                   const char* what, ...);

}  // namespace generated::levels
