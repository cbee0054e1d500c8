/*
 * Owns the host address range that stands in for console memory: the whole range is reserved
 * first, then its writable part is committed, and a failed commit gives the range back. The base
 * reserved last is also kept in an atomic, so that crash reports can turn a host address into a
 * console address.
 */
#include "recomp/console_memory.h"

#include <atomic>

#include "platform/virtual_memory.h"
#include "recomp/memory.h"

namespace recomp {
namespace {

// The block reserved last; read by crash reports, which may run on any thread.
std::atomic<uint8_t*> latest_block{nullptr};

}  // namespace

std::unique_ptr<ConsoleMemory> ConsoleMemory::reserve() {
    uint8_t* base = platform::reserve_address_space(console_reservation_size);
    if (base == nullptr) {
        return nullptr;
    }
    if (!platform::commit_read_write(base, console_writable_size)) {
        platform::release_address_space(base, console_reservation_size);
        return nullptr;
    }
    latest_block.store(base);
    return std::unique_ptr<ConsoleMemory>(new ConsoleMemory(base));
}

ConsoleMemory::~ConsoleMemory() {
    release();
}

bool ConsoleMemory::release() {
    if (base_ == nullptr) {
        return true;
    }
    // The exchange clears the global only while it still names this block, so a newer reservation
    // stays visible. On a mismatch it overwrites `reserved`, hence the copy of `base_`.
    uint8_t* reserved = base_;
    latest_block.compare_exchange_strong(reserved, nullptr);
    bool released = platform::release_address_space(base_, console_reservation_size);
    base_ = nullptr;
    return released;
}

bool console_address_at(uint64_t host_address, uint32_t& console_address) {
    uint8_t* base = latest_block.load();
    // Wraps for a host address below the base, so the test below compares the addresses as well.
    // Offset 0 gives console address 0x80000000, and offset 0x80000000 wraps to 0.
    uint64_t offset = host_address - reinterpret_cast<uint64_t>(base);
    if (base == nullptr || host_address < reinterpret_cast<uint64_t>(base) || offset >= console_reservation_size) {
        return false;
    }
    // Console address A lives at base + A + 0x80000000, modulo the reservation's 4 GiB.
    console_address = static_cast<uint32_t>(offset + 0x80000000u);
    return true;
}

void write_boot_variables(uint8_t* rdram) {
    store_u32(rdram, tv_type_address, 1);
    store_u32(rdram, rom_base_address, 0xB0000000);
    store_u32(rdram, reset_type_address, 0);
    store_u32(rdram, memory_size_address, console_memory_size);
}

}  // namespace recomp
