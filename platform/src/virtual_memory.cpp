/*
 * Manages address space in two stages: mmap reserves inaccessible pages, and mprotect later makes
 * parts of them usable.
 */
#include "platform/virtual_memory.h"

#include <sys/mman.h>

namespace platform {

uint8_t* reserve_address_space(std::size_t size) {
    void* block = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
}

bool commit_read_write(uint8_t* address, std::size_t size) {
    // mprotect requires a page-aligned address and affects every page the range touches.
    return mprotect(address, size, PROT_READ | PROT_WRITE) == 0;
}

bool release_address_space(uint8_t* address, std::size_t size) {
    return munmap(address, size) == 0;
}

}  // namespace platform
