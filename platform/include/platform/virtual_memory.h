#pragma once
// Address-space reservation with page protections (console memory lives in one such block).
#include <cstddef>
#include <cstdint>

namespace platform {

// Reserves `size` bytes of address space with no access rights. Returns null on failure.
uint8_t* reserve_address_space(std::size_t size);

// Makes [address, address + size) readable and writable. Both must be page aligned.
bool commit_read_write(uint8_t* address, std::size_t size);

// Returns a reserved block to the system. False when the system refused.
bool release_address_space(uint8_t* address, std::size_t size);

}  // namespace platform
