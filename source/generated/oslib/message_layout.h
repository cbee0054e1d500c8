#pragma once
// The console library's message records that the game keeps in its stack frames: a message
// queue and the I/O message of a cartridge transfer.
#include <cstdint>

namespace generated::oslib {

inline constexpr uint32_t message_queue_size = 24;
inline constexpr uint32_t io_message_size = 24;

}  // namespace generated::oslib
