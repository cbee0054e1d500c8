#include "recomp/console_memory.h"

#include "platform/virtual_memory.h"
#include "recomp/memory.h"

namespace recomp {

std::unique_ptr<ConsoleMemory> ConsoleMemory::reserve() {
    uint8_t* base = platform::reserve_address_space(console_reservation_size);
    if (base == nullptr) {
        return nullptr;
    }
    if (!platform::commit_read_write(base, console_writable_size)) {
        platform::release_address_space(base, console_reservation_size);
        return nullptr;
    }
    return std::unique_ptr<ConsoleMemory>(new ConsoleMemory(base));
}

ConsoleMemory::~ConsoleMemory() {
    release();
}

bool ConsoleMemory::release() {
    if (base_ == nullptr) {
        return true;
    }
    bool released = platform::release_address_space(base_, console_reservation_size);
    base_ = nullptr;
    return released;
}

void write_boot_variables(uint8_t* rdram) {
    store_u32(rdram, tv_type_address, 1);
    store_u32(rdram, rom_base_address, 0xB0000000);
    store_u32(rdram, reset_type_address, 0);
    store_u32(rdram, memory_size_address, console_memory_size);
}

}  // namespace recomp
