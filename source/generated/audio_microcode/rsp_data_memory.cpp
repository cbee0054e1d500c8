// The DMA engine. Both memories keep 4-byte words in host order (byte A at A xor 3), so when the
// data-memory address is word-aligned a transfer is a copy of whole words, in runs that end where
// either side wraps; otherwise 16 bytes at a time are put in address order by shuffles and
// written at the data-memory address.
#include "audio_microcode/rsp_data_memory.h"

#include <algorithm>
#include <cstring>

#include "audio_microcode/rsp_vector_ops.h"
#include "recomp/memory.h"

namespace generated::audio_microcode {
namespace {

constexpr uint32_t physical_mask = 0xFFFFFF;
constexpr uint32_t physical_size = 0x1000000;
constexpr uint32_t dma_alignment_mask = 0xFFFFF8;
constexpr uint32_t dmem_size = 0x1000;

// Byte `physical` of console memory (byte order included).
uint8_t& console_byte(uint8_t* rdram, uint32_t physical) {
    return *recomp::host_address(rdram, recomp::console_memory_base + ((physical & physical_mask) ^ 3));
}

// Host bytes of the word holding `physical` (a multiple of 4).
uint8_t* console_word(uint8_t* rdram, uint32_t physical) {
    return recomp::host_address(rdram, recomp::console_memory_base + (physical & physical_mask));
}

// The bytes a transfer moves as whole words from `done` on: up to the end of the last whole
// word, and not past either memory's end (where it wraps).
uint32_t word_run(uint32_t dmem_address, uint32_t physical, uint32_t remaining) {
    uint32_t to_dmem_end = dmem_size - (dmem_address & 0xFFF);
    uint32_t to_physical_end = physical_size - (physical & physical_mask);
    return std::min({remaining & ~3u, to_dmem_end, to_physical_end});
}

// The 16 console bytes from `physical` (a multiple of 8) in address order.
__m128i console_bytes(uint8_t* rdram, uint32_t physical) {
    const __m128i word_order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    if ((physical & physical_mask) <= physical_size - 16) {
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(console_word(rdram, physical))),
                                word_order);
    }
    alignas(16) uint8_t bytes[16];
    for (uint32_t i = 0; i < 16; ++i) {
        bytes[i] = console_byte(rdram, physical + i);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

}  // namespace

namespace dma_detail {

void transfer_to_dmem(uint8_t* rdram, uint32_t dmem_address, uint32_t physical, uint32_t length_minus_one) {
    uint8_t* dmem = recomp::rsp_dmem();
    uint32_t length = length_minus_one + 1;
    uint32_t source = physical & dma_alignment_mask;
    uint32_t done = 0;
    if ((dmem_address & 3) == 0) {
        while (uint32_t run = word_run(dmem_address + done, source + done, length - done)) {
            copy_words(dmem + ((dmem_address + done) & 0xFFF), console_word(rdram, source + done), run);
            done += run;
        }
        for (; done < length; ++done) {  // a last part word
            dmem_byte(dmem, dmem_address + done) = console_byte(rdram, source + done);
        }
    }
    for (; done < length; done += 16) {
        int count = static_cast<int>(std::min(16u, length - done));
        write_dmem_bytes(dmem, dmem_address + done, console_bytes(rdram, source + done), count);
    }
}

void transfer_to_rdram(uint8_t* rdram, uint32_t dmem_address, uint32_t physical, uint32_t length_minus_one) {
    const uint8_t* dmem = recomp::rsp_dmem();
    uint32_t length = length_minus_one + 1;
    uint32_t target = physical & dma_alignment_mask;
    uint32_t done = 0;
    if ((dmem_address & 3) == 0) {
        while (uint32_t run = word_run(dmem_address + done, target + done, length - done)) {
            copy_words(console_word(rdram, target + done), dmem + ((dmem_address + done) & 0xFFF), run);
            done += run;
        }
    }
    // Console memory is shared with the game's threads: only the transfer's own bytes are written.
    const __m128i word_order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    for (; done < length; done += 16) {
        __m128i bytes = read_dmem_bytes(dmem, dmem_address + done);
        uint32_t count = std::min(16u, length - done);
        uint32_t at = target + done;
        if (count == 16 && (at & physical_mask) <= physical_size - 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(console_word(rdram, at)), _mm_shuffle_epi8(bytes, word_order));
            continue;
        }
        alignas(16) uint8_t part[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(part), bytes);
        for (uint32_t i = 0; i < count; ++i) {
            console_byte(rdram, at + i) = part[i];
        }
    }
}

}  // namespace dma_detail

}  // namespace generated::audio_microcode
