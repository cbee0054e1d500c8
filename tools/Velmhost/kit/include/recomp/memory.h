#pragma once
// Console memory access for recompiled routines and for every host part that reads or writes
// the game's records. Nothing else does pointer arithmetic on console memory.
//
// Layout: console address A (a 32-bit value, taken sign-extended) lives at rdram + A + 0x80000000
// modulo 2^64, so 0x80000000 is rdram itself. 32-bit words are stored in host byte order, so a
// byte at A sits at A xor 3 and a halfword at A xor 2; 64-bit values are two words, high first.
#include <bit>
#include <cstdint>
#include <cstring>

namespace recomp {

// The console address of the first byte of console memory (the processor's KSEG0 base), where
// rdram points. Also: kseg0, memory_base, main_memory_start, game_memory_start.
inline constexpr uint32_t console_memory_base = 0x80000000;

// Offset of a console address from the base of console memory.
inline constexpr uint64_t console_offset(uint32_t address) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(address))) + console_memory_base;
}

inline uint8_t* host_address(uint8_t* rdram, uint32_t address) {
    return rdram + console_offset(address);
}

// --- loads -----------------------------------------------------------------------------------

inline uint32_t load_u32(const uint8_t* rdram, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, rdram + console_offset(address), sizeof(value));
    return value;
}
inline int32_t load_s32(const uint8_t* rdram, uint32_t address) {
    return static_cast<int32_t>(load_u32(rdram, address));
}
inline uint16_t load_u16(const uint8_t* rdram, uint32_t address) {
    uint16_t value;
    std::memcpy(&value, rdram + console_offset(address ^ 2), sizeof(value));
    return value;
}
inline int16_t load_s16(const uint8_t* rdram, uint32_t address) {
    return static_cast<int16_t>(load_u16(rdram, address));
}
inline uint8_t load_u8(const uint8_t* rdram, uint32_t address) {
    return rdram[console_offset(address ^ 3)];
}
inline int8_t load_s8(const uint8_t* rdram, uint32_t address) {
    return static_cast<int8_t>(load_u8(rdram, address));
}
inline uint64_t load_u64(const uint8_t* rdram, uint32_t address) {
    return (static_cast<uint64_t>(load_u32(rdram, address)) << 32) | load_u32(rdram, address + 4);
}
inline float load_f32(const uint8_t* rdram, uint32_t address) {
    return std::bit_cast<float>(load_u32(rdram, address));
}
inline double load_f64(const uint8_t* rdram, uint32_t address) {
    return std::bit_cast<double>(load_u64(rdram, address));
}

// --- stores ----------------------------------------------------------------------------------

inline void store_u32(uint8_t* rdram, uint32_t address, uint32_t value) {
    std::memcpy(rdram + console_offset(address), &value, sizeof(value));
}
inline void store_u16(uint8_t* rdram, uint32_t address, uint16_t value) {
    std::memcpy(rdram + console_offset(address ^ 2), &value, sizeof(value));
}
inline void store_u8(uint8_t* rdram, uint32_t address, uint8_t value) {
    rdram[console_offset(address ^ 3)] = value;
}
inline void store_u64(uint8_t* rdram, uint32_t address, uint64_t value) {
    store_u32(rdram, address, static_cast<uint32_t>(value >> 32));
    store_u32(rdram, address + 4, static_cast<uint32_t>(value));
}
inline void store_f32(uint8_t* rdram, uint32_t address, float value) {
    store_u32(rdram, address, std::bit_cast<uint32_t>(value));
}
inline void store_f64(uint8_t* rdram, uint32_t address, double value) {
    store_u64(rdram, address, std::bit_cast<uint64_t>(value));
}

// --- copies between console memory and host buffers (byte order of the console) ---------------

inline void copy_to_console(uint8_t* rdram, uint32_t address, const void* source, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < size; ++i) {
        store_u8(rdram, address + i, bytes[i]);
    }
}

inline void copy_from_console(void* destination, const uint8_t* rdram, uint32_t address, uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = load_u8(rdram, address + i);
    }
}

inline void copy_within_console(uint8_t* rdram, uint32_t destination, uint32_t source, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        store_u8(rdram, destination + i, load_u8(rdram, source + i));
    }
}

inline void fill_console(uint8_t* rdram, uint32_t address, uint8_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        store_u8(rdram, address + i, value);
    }
}

}  // namespace recomp
