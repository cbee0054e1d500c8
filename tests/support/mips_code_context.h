#pragma once
// Recompiler contexts of hand-assembled MIPS code for tests of the live recompiler's generators:
// one section holding functions and data words at their addresses, the contents in rom_bytes as
// the console stores them.
#include <cstdint>
#include <vector>

#include "zentrock/context.h"

namespace test_support {

// Instruction or data words at an address.
struct MipsWords {
    uint32_t vram;
    std::vector<uint32_t> words;
};

// A context of one section at `section_vram` holding each function (named func_XXXXXXXX after
// its address) and each data block; the section ends after the last word placed.
Zentrock::Context mips_code_context(uint32_t section_vram, const std::vector<MipsWords>& functions,
                                    const std::vector<MipsWords>& data = {});

}  // namespace test_support
