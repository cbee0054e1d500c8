#include "audio_microcode/rsp_data_memory.h"

#include "recomp/memory.h"

namespace generated::audio_microcode {
namespace {

constexpr uint32_t physical_mask = 0xFFFFFF;
constexpr uint32_t dma_alignment_mask = 0xFFFFF8;

// Console address of byte i of a transfer from physical address `physical`.
uint32_t console_byte(uint32_t physical, uint32_t i) {
    return recomp::console_memory_base + (((physical & dma_alignment_mask) + i) & physical_mask);
}

}  // namespace

void dma_rdram_to_dmem(uint8_t* rdram, uint32_t dmem_address, uint32_t physical, uint32_t length_minus_one) {
    uint32_t length = length_minus_one + 1;
    for (uint32_t i = 0; i < length; ++i) {
        dmem_store_u8(dmem_address + i, recomp::load_u8(rdram, console_byte(physical, i)));
    }
}

void dma_dmem_to_rdram(uint8_t* rdram, uint32_t dmem_address, uint32_t physical, uint32_t length_minus_one) {
    uint32_t length = length_minus_one + 1;
    for (uint32_t i = 0; i < length; ++i) {
        recomp::store_u8(rdram, console_byte(physical, i), dmem_load_u8(dmem_address + i));
    }
}

}  // namespace generated::audio_microcode
