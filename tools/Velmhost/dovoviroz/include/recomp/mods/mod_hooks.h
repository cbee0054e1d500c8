#pragma once
// Hooks: mod functions that run when a game function is entered or is about to return,
// without replacing it. Every hooked place (a target) has one slot, shared by every mod that
// hooks it; generated code calls `run_hook` with the slot's index at that place.
//
// The slot table is process-wide. It changes only while mods are loaded or unloaded (on the
// Game Start Thread, before game code runs) and is read without a lock afterwards.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "recomp/context.h"
#include "recomp/mods/mod_callbacks.h"

namespace recomp::mods {

// A hooked place: the game function (the cartridge address of its section and its console
// address) and whether the hook runs at its returns rather than at its entry.
struct HookTarget {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;

    bool operator==(const HookTarget&) const = default;
};

struct HookTargetHash {
    std::size_t operator()(const HookTarget& target) const {
        uint64_t key = (uint64_t{target.section_rom} << 32) | target.function_vram | (target.at_return ? 1u : 0u);
        return std::hash<uint64_t>{}(key);
    }
};

struct HookSlot {
    std::vector<ModCallback> callbacks;  // in call order
    bool at_return = false;
};

// Runs every callback of the slot, each with the register file as it is at the hook point;
// when it returns the register file is as before (console memory keeps what they wrote). A
// slot index outside the table ends the process with status 1. While the callbacks run, the
// return-value accessors below read this hook's register file.
void run_hook(uint8_t* rdram, recomp_context* ctx, std::size_t slot_index);

// Table operations for loading and unloading mods; indices must be below the slot count.
void add_hook_callback(std::size_t slot_index, uint64_t mod_index, const ModFunctionRef& function);
void set_hook_slot_return(std::size_t slot_index, bool at_return);
// Shrinking drops the slots past `count`; growing appends empty entry slots.
void resize_hook_slots(std::size_t count);
void clear_hook_slots();
std::size_t hook_slot_count();
// Entry slots call their callbacks in mod order, return slots in the reverse order.
void sort_hook_callbacks(ModSupport& manager);

// The return-value accessors a return-hook callback calls: each copies part of the hooked
// function's result registers, as they were when the innermost running hook on this thread
// began, into the caller's registers. Called with no hook running, they change nothing.
void recomphook_get_return_s32(uint8_t* rdram, recomp_context* ctx);     // v0: low word of v0, sign-extended
void recomphook_get_return_u32(uint8_t* rdram, recomp_context* ctx);     // as s32
void recomphook_get_return_ptr(uint8_t* rdram, recomp_context* ctx);     // as s32 (a console address)
void recomphook_get_return_s16(uint8_t* rdram, recomp_context* ctx);     // v0: low halfword, sign-extended
void recomphook_get_return_u16(uint8_t* rdram, recomp_context* ctx);     // v0: low halfword, zero-extended
void recomphook_get_return_s8(uint8_t* rdram, recomp_context* ctx);      // v0: low byte, sign-extended
void recomphook_get_return_u8(uint8_t* rdram, recomp_context* ctx);      // v0: low byte, zero-extended
void recomphook_get_return_s64(uint8_t* rdram, recomp_context* ctx);     // v0, v1: low words, each sign-extended
void recomphook_get_return_u64(uint8_t* rdram, recomp_context* ctx);     // as s64
void recomphook_get_return_float(uint8_t* rdram, recomp_context* ctx);   // low word of f0
void recomphook_get_return_double(uint8_t* rdram, recomp_context* ctx);  // f0's low word and odd register f1

// Registers the eleven accessors as base exports under their names.
void register_hook_exports();

}  // namespace recomp::mods
