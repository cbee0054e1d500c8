// Fuzz target for the game's controller-pak mount and file-system checker, which read the user's
// pak: the input is the pak's image (an input shorter than a pak is laid over a blank pak from
// block 8 on, so that the identity stays valid and the tables and directory are what varies).
// The pak is mounted, re-validated and checked again through the raw-hook stand-in; every result
// must be a result code, every buffer handed to the hooks must lie in the routines' stack or the
// record's label, and the checker must write nothing above its frame. Built with libFuzzer it
// runs as a fuzzer; the generated-code tests link it and replay damaged paks through it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "generated/entry.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "support/pak_hook_stand_in.h"
#include "support/pak_images.h"

namespace {

constexpr uint32_t record = 0x80300000;
constexpr uint32_t record_size = 104;
constexpr uint32_t label = record + 44;
constexpr uint32_t queue = 0x80300100;
constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t stack_floor = stack_top - 0x4000;
constexpr uint32_t guard_size = 0x40;
constexpr uint8_t guard = 0x5A;
constexpr uint32_t overlay_offset = 8 * test_support::pak_block_bytes;
constexpr uint32_t highest_result = 11;

[[noreturn]] void fail(const char* what, uint32_t value) {
    std::fprintf(stderr, "pak mount fuzz: %s (0x%X)\n", what, value);
    std::abort();
}

uint8_t* console_memory() {
    static std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    return memory != nullptr ? memory->base() : nullptr;
}

uint32_t run(uint8_t* rdram, recomp_func_t* routine, std::initializer_list<uint32_t> arguments) {
    recomp_context ctx;
    recomp::reset_context(&ctx);
    ctx.r29 = recomp::sign_extend(stack_top);
    unsigned slot = 0;
    for (uint32_t value : arguments) {
        recomp::set_argument(&ctx, slot++, value);
    }
    routine(rdram, &ctx);
    uint32_t result = recomp::result(&ctx);
    if (result > highest_result) {
        fail("a result that is no result code", result);
    }
    return result;
}

void check_buffers(const test_support::PakHookStandIn& hooks) {
    for (const test_support::PakHookCall& call : hooks.calls) {
        bool on_stack = call.buffer >= stack_floor && call.buffer + test_support::pak_block_bytes <= stack_top;
        if (call.hook != test_support::PakHook::probe && !on_stack && call.buffer != label) {
            fail("a block buffer outside the stack and the label", call.buffer);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    uint8_t* rdram = console_memory();
    if (rdram == nullptr) {
        fail("console memory could not be reserved", 0);
    }
    test_support::PakImage image = test_support::blank_pak_image();
    if (size >= image.size()) {
        std::copy_n(data, image.size(), image.begin());
    } else {
        std::copy_n(data, std::min<std::size_t>(size, image.size() - overlay_offset), image.begin() + overlay_offset);
    }

    osrt::set_is_game_thread(true);  // the mount takes the serial-interface access lock
    test_support::PakHookStandIn hooks;
    hooks.paks[0] = image;
    recomp::fill_console(rdram, record, 0, record_size);
    recomp_context start{};
    generated::init_game_data(rdram, &start);

    run(rdram, func_80090E00, {queue, record, 0});
    run(rdram, func_80091710, {record});
    recomp::fill_console(rdram, stack_top, guard, guard_size);
    run(rdram, func_80090FF0, {record});
    for (uint32_t i = 0; i < guard_size; ++i) {
        if (recomp::load_u8(rdram, stack_top + i) != guard) {
            fail("the checker wrote above its frame at", stack_top + i);
        }
    }
    check_buffers(hooks);
    osrt::set_is_game_thread(false);
    return 0;
}
