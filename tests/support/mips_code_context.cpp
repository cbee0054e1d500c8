/*
 * Builds a one-section context from hand-assembled words, writing functions and then data blocks
 * into one byte image at their distance from the section's start.
 */
#include "support/mips_code_context.h"

#include <algorithm>

#include <fmt/format.h>

namespace test_support {
namespace {

// Grows the image with zero bytes when the word ends past it and never shrinks it, so blocks may
// come in any order and gaps read as nop.
void place_word(Zentrock::Context& context, std::size_t offset, uint32_t word) {
    context.rom_bytes.resize(std::max<std::size_t>(context.rom_bytes.size(), offset + 4));
    for (int byte = 0; byte < 4; ++byte) {
        // High byte first: 0x27BDFFE0 becomes 27 BD FF E0.
        context.rom_bytes[offset + byte] = static_cast<uint8_t>(word >> (24 - 8 * byte));
    }
}

}  // namespace

Zentrock::Context mips_code_context(uint32_t section_vram, const std::vector<MipsWords>& functions,
                                    const std::vector<MipsWords>& data) {
    Zentrock::Context context;
    Zentrock::Section& section = context.sections.emplace_back();
    section.vram = section_vram;
    for (const MipsWords& source : functions) {
        Zentrock::Function& function = context.functions.emplace_back();
        function.name = fmt::format("func_{:08X}", source.vram);
        function.vram = source.vram;
        // The address must not lie below section_vram, or the unsigned difference wraps to a huge
        // offset.
        function.rom_offset = source.vram - section_vram;
        for (std::size_t i = 0; i < source.words.size(); ++i) {
            function.words.push_back(__builtin_bswap32(source.words[i]));  // kept as stored
            place_word(context, function.rom_offset + 4 * i, source.words[i]);
        }
        context.function_indices_by_vram[source.vram].push_back(context.functions.size() - 1);
    }
    for (const MipsWords& block : data) {
        for (std::size_t i = 0; i < block.words.size(); ++i) {
            place_word(context, block.vram - section_vram + 4 * i, block.words[i]);
        }
    }
    // Read only after the data blocks, which may extend the image past the last function.
    section.size = static_cast<uint32_t>(context.rom_bytes.size());
    return context;
}

}  // namespace test_support
