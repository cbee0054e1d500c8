#include "recomp/mods/mod_code_placement.h"

#include <cstring>

#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "zentrock/context.h"

namespace recomp::mods {
namespace {

constexpr uint64_t console_start = 0x80000000ull;
constexpr uint64_t writable_end = console_start + console_writable_size;
constexpr uint64_t section_gap = 1024;

uint64_t round_up_16(uint64_t value) {
    return (value + 15) & ~uint64_t{15};
}

bool is_writable(uint64_t address, uint64_t size) {
    return address >= console_start && address + size <= writable_end;
}

// Every section's load address; false when a placed section would end past the writable memory
// or its contents are not in the binary.
bool plan_sections(const Zentrock::Context& context, std::span<const uint8_t> binary, uint32_t start,
                   std::vector<uint32_t>& load_addresses, uint32_t& used_size) {
    load_addresses.assign(context.sections.size(), 0);
    uint64_t next = start;
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const Zentrock::Section& section = context.sections[i];
        if (section.fixed_address) {
            load_addresses[i] = section.vram;
            continue;
        }
        uint64_t extent = uint64_t{section.size} + section.bss_size;
        if (!is_writable(next, extent) || uint64_t{section.rom_offset} + section.size > binary.size()) {
            return false;
        }
        load_addresses[i] = static_cast<uint32_t>(next);
        next = round_up_16(next + extent) + section_gap;
    }
    used_size = static_cast<uint32_t>(next - start);
    return true;
}

bool is_data_relocation(const Zentrock::Reloc& reloc) {
    return reloc.type == Zentrock::R_MIPS_32 && !reloc.is_reference;
}

// Whether every data relocation targets one of the mod's sections and its word lies inside its
// own section, in writable memory.
bool data_relocations_fit(const Zentrock::Context& context, const std::vector<uint32_t>& load_addresses) {
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const Zentrock::Section& section = context.sections[i];
        uint64_t extent = uint64_t{section.size} + section.bss_size;
        for (const Zentrock::Reloc& reloc : section.relocs) {
            if (!is_data_relocation(reloc)) {
                continue;
            }
            uint64_t offset = uint32_t(reloc.vram - section.vram);
            if (reloc.target_section >= context.sections.size() || offset + 4 > extent ||
                !is_writable(uint64_t{load_addresses[i]} + offset, 4)) {
                return false;
            }
        }
    }
    return true;
}

// Zeroes `size` console bytes from `address` on: the bytes before the first whole console word
// and after the last one by one, the whole words in one fill (a zero word reads the same in
// either byte order). A bss can span hundreds of megabytes, too many for a byte at a time.
void zero_console_bytes(uint8_t* rdram, uint32_t address, uint32_t size) {
    for (; size > 0 && (address & 3) != 0; ++address, --size) {
        store_u8(rdram, address, 0);
    }
    const uint32_t whole_words = size & ~3u;
    std::memset(host_address(rdram, address), 0, whole_words);
    address += whole_words;
    size -= whole_words;
    for (; size > 0; ++address, --size) {
        store_u8(rdram, address, 0);
    }
}

void copy_sections(uint8_t* rdram, const Zentrock::Context& context, std::span<const uint8_t> binary,
                   const std::vector<uint32_t>& load_addresses) {
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const Zentrock::Section& section = context.sections[i];
        if (section.fixed_address) {
            continue;
        }
        const uint8_t* contents = binary.data() + section.rom_offset;
        for (uint32_t k = 0; k < section.size; ++k) {
            store_u8(rdram, load_addresses[i] + k, contents[k]);
        }
        zero_console_bytes(rdram, load_addresses[i] + section.size, section.bss_size);
    }
}

void apply_data_relocations(uint8_t* rdram, const Zentrock::Context& context,
                            const std::vector<uint32_t>& load_addresses) {
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const Zentrock::Section& section = context.sections[i];
        for (const Zentrock::Reloc& reloc : section.relocs) {
            if (!is_data_relocation(reloc)) {
                continue;
            }
            uint32_t word_address = reloc.vram - section.vram + load_addresses[i];
            uint32_t moved = load_addresses[reloc.target_section] - context.sections[reloc.target_section].vram;
            store_u32(rdram, word_address, load_u32(rdram, word_address) + moved);
        }
    }
}

}  // namespace

CodeModLoadError place_mod_sections(uint8_t* rdram, const Zentrock::Context& context, std::span<const uint8_t> binary,
                                    uint32_t start, std::vector<uint32_t>& load_addresses, uint32_t& used_size) {
    if (!plan_sections(context, binary, start, load_addresses, used_size) ||
        !data_relocations_fit(context, load_addresses)) {
        return CodeModLoadError::FailedToParseSymbolFile;
    }
    copy_sections(rdram, context, binary, load_addresses);
    apply_data_relocations(rdram, context, load_addresses);
    return CodeModLoadError::Good;
}

}  // namespace recomp::mods
