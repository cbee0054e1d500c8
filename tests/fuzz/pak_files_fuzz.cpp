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
#include "fuzz_entry.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "pak_fuzz_harness.h"

using namespace pak_fuzz;

namespace {

constexpr uint32_t words = 0x80300200;                // out-parameters; the file state at +0x20
constexpr uint32_t codes = 0x80300300;                // name and extension of the entry at hand
constexpr uint32_t guarded = 0x80310000;              // a guard, the transfer buffer, a guard
constexpr uint32_t transfer_buffer = guarded + 0x40;  // 64 bytes between two guards
constexpr uint32_t transfer_end = guarded + 0x80;
constexpr uint32_t cache_channel = 0x800B55D0;

void check_buffers(const test_support::PakHookStandIn& hooks) {
    for (const test_support::PakHookCall& call : hooks.calls) {
        bool in_data = call.buffer >= transfer_buffer && call.buffer + test_support::pak_block_bytes <= transfer_end;
        if (call.hook != test_support::PakHook::probe && !on_stack(call.buffer) && !in_data && call.buffer != label) {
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
    osrt::set_is_game_thread(true);  // the mount takes the serial-interface access lock
    test_support::PakHookStandIn hooks;
    const test_support::PakImage image = image_of(data, size);
    prepare(rdram, hooks, image);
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
        run(rdram, func_8008E800,
            {record, 0x3459, 0x4E4B4445, codes, codes + 16, static_cast<uint32_t>(1 + (size & 0x3FFF)), words});
        check_guard(rdram, stack_top, "a file operation wrote above its caller's frame at");
        check_guard(rdram, guarded, "a transfer wrote below its buffer at");
        check_guard(rdram, transfer_end, "a transfer wrote past its buffer at");
    }
    check_buffers(hooks);
    osrt::set_is_game_thread(false);
    return 0;
}
