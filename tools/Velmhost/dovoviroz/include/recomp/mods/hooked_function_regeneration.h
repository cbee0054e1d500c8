#pragma once
// Game functions recompiled again with hook calls. The game's own recompiled functions call no
// hooks: when mods hook a game function that no mod replaces, its MIPS code is translated once
// more, with `run_hook` called at its entry and before each of its returns, and the native
// function's entry is overwritten with a jump to the new code. A game function that the
// program's own patch code stands in for is handled through that patch function instead: it is
// translated again from the patch data and its entry is redirected. So there are two passes,
// one over game sections and one over patch sections, each giving one body of code
// (RegeneratedCode, which puts the entries back before its code is freed).
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "recomp/context.h"
#include "recomp/mods/mod_context.h"
#include "recomp/mods/regenerated_code.h"

namespace Zentrock {
class Context;
}

namespace recomp::mods {

// A section holding collected functions, as the runtime's section table gives it.
struct RegeneratedSection {
    uint32_t rom_address = 0;
    uint32_t ram_address = 0;
    uint16_t runtime_index = 0;      // position in the runtime's (game or patch) section table
    std::size_t first_function = 0;  // its first entry of `functions`
    std::size_t first_reloc = 0;     // its first entry of `relocs`
    bool relocatable = false;        // the runtime's table lists relocations for it
};

struct RegeneratedFunction {
    uint32_t offset = 0;  // in its section
    uint32_t size = 0;    // bytes of MIPS code
};

struct RegeneratedReloc {
    uint32_t offset = 0;  // of the relocated instruction in its section
    uint32_t target_section = 0;
    uint32_t target_section_offset = 0;
    uint32_t type = 0;
};

// A hook on a game function that the program's patch code stands in for: the patch function
// (patch section, index in it) gets the hook.
struct PatchedHook {
    std::size_t patch_section = 0;
    std::size_t patch_function = 0;
    HookedBaseFunction hook;
};

using HookSlotsByFunctionIndex = std::unordered_map<std::size_t, std::size_t>;  // function index -> slot

// What one pass collects: every list in collection order, one entry of `redirected_functions`
// per entry of `functions`.
struct HookedFunctionCollection {
    std::vector<RegeneratedSection> sections;
    std::vector<RegeneratedFunction> functions;
    std::vector<RegeneratedReloc> relocs;
    std::vector<recomp_func_t*> redirected_functions;  // the native function each one stands in for
    HookSlotsByFunctionIndex entry_hooks;
    HookSlotsByFunctionIndex return_hooks;
    std::vector<PatchedHook> patched_hooks;  // game pass only
};

// Collects the hooked game functions of `hooked` (sorted by section cartridge address, then
// address), each function once; the hooks of functions that patch code stands in for become
// `patched_hooks`. Stops at the first function that cannot be recompiled: one failure.
std::vector<ModLoadFailure> collect_hooked_base_functions(const std::vector<HookedBaseFunction>& hooked,
                                                          const SectionAddressMap& section_addresses,
                                                          const BasePatchedLookup& base_patched,
                                                          HookedFunctionCollection& collection);
// The same over patch sections (`patch_sections`: patch section cartridge address -> position).
std::vector<ModLoadFailure> collect_hooked_patch_functions(const std::vector<HookedBaseFunction>& hooked,
                                                           const SectionAddressMap& patch_sections,
                                                           HookedFunctionCollection& collection);

// The recompiler's context of a collection: its functions' words taken from `image` (the code
// image for game sections, the patch data for patch sections), every relocation a reference
// into the runtime's sections, and every call made through the runtime's function lookup, so
// that it reaches whatever stands at the callee's address now. A function whose bytes lie
// outside `image` gets no words: translating it fails.
Zentrock::Context build_regenerated_context(const HookedFunctionCollection& collection, std::span<const uint8_t> image);

// Translates the collection's functions from `image` with their hook calls and redirects each
// native function to its new code. Empty when the code is not usable or a call of it into the
// game has no function to bind to; then no entry was touched.
RegeneratedCode create_regenerated_code_handle(const HookedFunctionCollection& collection,
                                               std::span<const uint8_t> image);

}  // namespace recomp::mods
