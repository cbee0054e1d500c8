// Fuzz target for the game's controller-pak file operations, which follow the page tables and
// directory of the user's pak: the input is the pak's image (an input shorter than a pak is laid
// over a blank pak from block 8 on, so that the identity stays valid and the tables and
// directory are what varies). The pak is mounted, then its image is put back as it was read, as
// when a checker run failed (mount marks the pak mounted all the same), and every operation runs
// on every directory entry: free space, label, state, reads and writes at two offsets, find and
// delete by the entry's codes, and a create. Every result must be a result code, every buffer
// handed to the hooks must lie in the routines' stack, the data buffer or the record's label,
// and nothing may be written above the stack or around the data buffer. Built with libFuzzer it
// runs as a fuzzer; the generated-code tests link it and replay hostile paks through it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz_entry.h"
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
constexpr uint32_t words = 0x80300200;  // out-parameters; the file state at +0x20
constexpr uint32_t codes = 0x80300300;  // name and extension of the entry at hand
constexpr uint32_t guarded = 0x80310000;  // a guard, the transfer buffer, a guard
constexpr uint32_t transfer_buffer = guarded + 0x40;  // 64 bytes between two guards
constexpr uint32_t transfer_end = guarded + 0x80;
constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t stack_floor = stack_top - 0x4000;
constexpr uint32_t guard_size = 0x40;
constexpr uint8_t guard = 0x5A;
constexpr uint32_t overlay_offset = 8 * test_support::pak_block_bytes;
constexpr uint32_t highest_result = 11;
constexpr uint32_t cache_channel = 0x800B55D0;

[[noreturn]] void fail(const char* what, uint32_t value) {
    std::fprintf(stderr, "pak files fuzz: %s (0x%X)\n", what, value);
    std::abort();
}

uint8_t* console_memory() {
    static std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    return memory != nullptr ? memory->base() : nullptr;
}

uint32_t run(uint8_t* rdram, recomp_func_t* routine, std::initializer_list<uint32_t> arguments) {
    recomp_context ctx;
    recomp::reset_context(&ctx);
    ctx.r29 = recomp::sign_extend(stack_top - 0x20);  // the caller's frame: stack arguments at sp + 0x10
    for (unsigned slot = 0; slot < 4 && slot < arguments.size(); ++slot) {
        recomp::set_argument(&ctx, slot, arguments.begin()[slot]);
    }
    for (unsigned slot = 4; slot < arguments.size(); ++slot) {
        recomp::store_u32(rdram, stack_top - 0x20 + 4 * slot, arguments.begin()[slot]);
    }
    routine(rdram, &ctx);
    uint32_t result = recomp::result(&ctx);
    if (result > highest_result) {
        fail("a result that is no result code", result);
    }
    return result;
}

void check_guard(const uint8_t* rdram, uint32_t address, const char* what) {
    for (uint32_t i = 0; i < guard_size; ++i) {
        if (recomp::load_u8(rdram, address + i) != guard) {
            fail(what, address + i);
        }
    }
}

void check_buffers(const test_support::PakHookStandIn& hooks) {
    for (const test_support::PakHookCall& call : hooks.calls) {
        bool on_stack = call.buffer >= stack_floor && call.buffer + test_support::pak_block_bytes <= stack_top;
        bool in_data = call.buffer >= transfer_buffer && call.buffer + test_support::pak_block_bytes <= transfer_end;
        if (call.hook != test_support::PakHook::probe && !on_stack && !in_data && call.buffer != label) {
            fail("a block buffer outside the stack, the data buffer and the label", call.buffer);
        }
    }
}

// Every operation on directory entry `index`, as the entry reads on the pak now.
void run_operations(uint8_t* rdram, test_support::PakHookStandIn& hooks, uint32_t index) {
    test_support::PakDirectoryEntry entry = test_support::pak_directory_entry(*hooks.paks[0], index);
    recomp::copy_to_console(rdram, codes, entry.name.data(), 16);
    recomp::copy_to_console(rdram, codes + 16, entry.extension.data(), 4);
    run(rdram, func_80090660, {record, index, words + 0x20});
    for (uint32_t offset : {0u, 256u}) {
        run(rdram, func_80090230, {record, index, 0, offset, 64, transfer_buffer});
        run(rdram, func_80090230, {record, index, 1, offset, 32, transfer_buffer});
    }
    run(rdram, func_800907F0, {record, entry.company_code, entry.game_code, codes, codes + 16, words});
    run(rdram, func_8008FD90, {record, entry.company_code, entry.game_code, codes, codes + 16});
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_pak_files) {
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
    if ((recomp::load_u32(rdram, record) & 1) != 0) {
        hooks.paks[0] = image;  // as read, whatever the checker made of it
        recomp::store_u32(rdram, cache_channel, 0xFFFFFFFF);
        recomp::fill_console(rdram, stack_top, guard, guard_size);
        recomp::fill_console(rdram, guarded, guard, guard_size);
        recomp::fill_console(rdram, transfer_end, guard, guard_size);
        run(rdram, func_80090CF0, {record, words});
        run(rdram, func_80090980, {record, transfer_buffer, words});
        for (uint32_t index = 0; index < 16; ++index) {
            run_operations(rdram, hooks, index);
        }
        recomp::fill_console(rdram, codes, 0, 20);
        run(rdram, func_8008E800, {record, 0x3459, 0x4E4B4445, codes, codes + 16, static_cast<uint32_t>(1 + (size & 0x3FFF)), words});
        check_guard(rdram, stack_top, "a file operation wrote above its caller's frame at");
        check_guard(rdram, guarded, "a transfer wrote below its buffer at");
        check_guard(rdram, transfer_end, "a transfer wrote past its buffer at");
    }
    check_buffers(hooks);
    osrt::set_is_game_thread(false);
    return 0;
}
