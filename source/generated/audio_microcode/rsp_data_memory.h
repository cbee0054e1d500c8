#pragma once
// The signal processor's 4 KiB data memory as the translated microcode reaches it, and its DMA
// to and from console memory. The memory is the runtime's one buffer (recomp::rsp_dmem(),
// filled before every task); byte address A (any 32-bit value) lies at index (A xor 3) & 0xFFF,
// so words keep host byte order like console memory and every access wraps at 4 KiB.
// Halfwords and words are read and written from their big-endian byte addresses, so unaligned
// accesses work (byte by byte; an aligned one is one host access). Used by the signal-processor
// task thread only.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "recomp/memory.h"
#include "recomp/rsp.h"

namespace generated::audio_microcode {

// Byte `address` of the memory at `dmem` (for loops that look the memory up once).
inline uint8_t& dmem_byte(uint8_t* dmem, uint32_t address) {
    return dmem[(address ^ 3) & 0xFFF];
}
inline uint8_t& dmem_byte(uint32_t address) {
    return dmem_byte(recomp::rsp_dmem(), address);
}

inline uint8_t dmem_load_u8(uint32_t address) {
    return dmem_byte(address);
}
inline uint16_t dmem_load_u16(uint32_t address) {
    if ((address & 1) == 0) {  // the halfword lies whole at address xor 2 in host order
        uint16_t value;
        std::memcpy(&value, recomp::rsp_dmem() + ((address ^ 2) & 0xFFF), sizeof(value));
        return value;
    }
    return static_cast<uint16_t>((dmem_byte(address) << 8) | dmem_byte(address + 1));
}
inline uint32_t dmem_load_u32(uint32_t address) {
    if ((address & 3) == 0) {
        uint32_t value;
        std::memcpy(&value, recomp::rsp_dmem() + (address & 0xFFF), sizeof(value));
        return value;
    }
    return (static_cast<uint32_t>(dmem_load_u16(address)) << 16) | dmem_load_u16(address + 2);
}

inline void dmem_store_u8(uint32_t address, uint8_t value) {
    dmem_byte(address) = value;
}
inline void dmem_store_u16(uint32_t address, uint16_t value) {
    if ((address & 1) == 0) {
        std::memcpy(recomp::rsp_dmem() + ((address ^ 2) & 0xFFF), &value, sizeof(value));
        return;
    }
    dmem_byte(address) = static_cast<uint8_t>(value >> 8);
    dmem_byte(address + 1) = static_cast<uint8_t>(value);
}
inline void dmem_store_u32(uint32_t address, uint32_t value) {
    dmem_store_u16(address, static_cast<uint16_t>(value >> 16));
    dmem_store_u16(address + 2, static_cast<uint16_t>(value));
}

// The DMA engine. Both copy `length_minus_one` + 1 bytes (so 0xFFFFFFFF copies nothing), byte i
// between data-memory address dmem_address + i and physical console address
// (physical & 0xFFFFF8) + i, kept within the 24-bit physical range. The console side is aligned
// down to 8 bytes; the data-memory side is used as given and wraps at 4 KiB. The commands' own
// transfers (whole words from a word boundary, inside both memories) are copied in place; the
// others go through the general transfer.
namespace dma_detail {

void transfer_to_dmem(uint8_t* rdram, uint32_t dmem_address, uint32_t physical, uint32_t length_minus_one);
void transfer_to_rdram(uint8_t* rdram, uint32_t dmem_address, uint32_t physical, uint32_t length_minus_one);

// Copies `bytes` (a multiple of 4) between the two memories, whose words lie alike: 16 bytes at a
// time, then whole words.
inline void copy_words(uint8_t* to, const uint8_t* from, uint32_t bytes) {
    uint32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    for (; i < bytes; i += 4) {
        std::memcpy(to + i, from + i, 4);
    }
}

// Whether a transfer is whole words from a word boundary of data memory, inside both memories.
inline bool whole_words_inside(uint32_t dmem_address, uint32_t console_side, uint32_t length) {
    return (dmem_address & 3) == 0 && (length & 3) == 0 && (dmem_address & 0xFFF) + length <= 0x1000 &&
           console_side + length <= 0x1000000;
}

}  // namespace dma_detail

inline void dma_rdram_to_dmem(uint8_t* rdram, uint32_t dmem_address, uint32_t physical, uint32_t length_minus_one) {
    uint32_t source = physical & 0xFFFFF8;
    uint32_t length = length_minus_one + 1;
    if (dma_detail::whole_words_inside(dmem_address, source, length)) {
        dma_detail::copy_words(recomp::rsp_dmem() + (dmem_address & 0xFFF),
                               recomp::host_address(rdram, recomp::console_memory_base + source), length);
        return;
    }
    dma_detail::transfer_to_dmem(rdram, dmem_address, physical, length_minus_one);
}

inline void dma_dmem_to_rdram(uint8_t* rdram, uint32_t dmem_address, uint32_t physical, uint32_t length_minus_one) {
    uint32_t target = physical & 0xFFFFF8;
    uint32_t length = length_minus_one + 1;
    if (dma_detail::whole_words_inside(dmem_address, target, length)) {
        dma_detail::copy_words(recomp::host_address(rdram, recomp::console_memory_base + target),
                               recomp::rsp_dmem() + (dmem_address & 0xFFF), length);
        return;
    }
    dma_detail::transfer_to_rdram(rdram, dmem_address, physical, length_minus_one);
}

}  // namespace generated::audio_microcode
