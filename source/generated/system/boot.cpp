// The boot routine the runtime enters once the game's code is in console memory, with the
// word fill it uses and two routines of the boot segment that nothing calls.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/boot_layout.h"
#include "system/heap_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint32_t boot_stack = 0x800B57F0;  // 16 KiB, filled with a pattern
constexpr uint32_t boot_stack_end = boot_stack + 0x4000;
constexpr uint32_t boot_stack_pattern = 0x55555555;
constexpr uint32_t boot_stack_pointer = 0x800B97D8;
constexpr uint32_t cleared_data = boot_stack_end;  // every global of the game that starts as zero
constexpr uint32_t cleared_data_end = 0x8016E670;

constexpr uint32_t memory_size_word = 0x80000318;  // written by the runtime before the boot

}  // namespace

// The boot routine: the boot stack, the cleared data area, the end of free memory, then the
// game's main function. Returns when main returns (main starts the idle thread and returns).
extern "C" void func_80000400(uint8_t* rdram, recomp_context* ctx) {
    ctx->r29 = sign_extend(boot_stack_pointer);
    ctx->r30 = sign_extend(boot_stack_pointer);
    ctx->r28 = sign_extend(0xFFFFFFFFu);

    call_routine(rdram, ctx, func_800004A0, boot_stack, boot_stack_end, boot_stack_pattern);
    call_routine(rdram, ctx, func_800004A0, cleared_data, cleared_data_end, 0);
    call_routine(rdram, ctx, func_800004A0, cleared_data, cleared_data, 0);  // one more zero word
    store_u32(rdram, bump_end, console_memory_base + load_u32(rdram, memory_size_word));

    call_routine(rdram, ctx, func_80050810);
}

// A lone break instruction; nothing calls it.
extern "C" void func_80000498(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {
    do_break(main_code);
}

// Stores the word a2 at a0, a0 + 4, ... while below a1; the first word is always stored.
extern "C" void func_800004A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    uint32_t end = argument(rdram, ctx, 1);
    uint32_t value = argument(rdram, ctx, 2);
    do {
        store_u32(rdram, address, value);
        address += 4;
    } while (address < end);
}

// Does nothing; nothing calls it.
extern "C" void func_80000568(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}
