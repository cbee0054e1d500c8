#pragma once
// Where a code mod's sections go in console memory. Sections are placed in the context's order
// from a start address: a section linked for a fixed address stays at its vram and gets no
// bytes; every other one gets its contents from the mod binary, then its bss as zeros, and the
// next one starts 1,024 bytes after that end rounded up to 16. Then every 32-bit data
// relocation (R_MIPS_32 into the mod's own sections) grows its word by how far the target
// section moved from its vram.
#include <cstdint>
#include <span>
#include <vector>

#include "recomp/mods/mod_support.h"

namespace Zentrock {
class Context;
}

namespace recomp::mods {

// Places `context`'s sections from `start` and applies its data relocations. `binary` holds the
// sections' contents at their rom offsets (the symbol file's reader has checked they fit).
// `load_addresses` receives one load address per section, `used_size` the distance from `start`
// to the end of the last placed section's gap. A section that would end past the writable
// console memory, or a data relocation whose word lies outside its section or whose target is
// not one of the mod's sections, refuses the mod with FailedToParseSymbolFile before anything
// is written.
CodeModLoadError place_mod_sections(uint8_t* rdram, const Zentrock::Context& context, std::span<const uint8_t> binary,
                                    uint32_t start, std::vector<uint32_t>& load_addresses, uint32_t& used_size);

}  // namespace recomp::mods
