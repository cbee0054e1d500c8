// Fuzz target for the game's controller-pak mount and file-system checker, which read the user's
// pak: the input is the pak's image (an input shorter than a pak is laid over a blank pak from
// block 8 on, so that the identity stays valid and the tables and directory are what varies).
// The pak is mounted, re-validated and checked again through the raw-hook stand-in; every result
// must be a result code, every buffer handed to the hooks must lie in the routines' stack or the
// record's label, and the checker must write nothing above its frame. Built with libFuzzer it
// runs as a fuzzer; the generated-code tests link it and replay damaged paks through it.
#include "fuzz_entry.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "pak_fuzz_harness.h"

using namespace pak_fuzz;

namespace {

void check_buffers(const test_support::PakHookStandIn& hooks) {
    for (const test_support::PakHookCall& call : hooks.calls) {
        if (call.hook != test_support::PakHook::probe && !on_stack(call.buffer) && call.buffer != label) {
            fail("a block buffer outside the stack and the label", call.buffer);
        }
    }
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_pak_mount) {
    uint8_t* rdram = console_memory();
    osrt::set_is_game_thread(true);  // the mount takes the serial-interface access lock
    test_support::PakHookStandIn hooks;
    prepare(rdram, hooks, image_of(data, size));

    run(rdram, func_80090E00, {queue, record, 0});
    run(rdram, func_80091710, {record});
    recomp::fill_console(rdram, stack_top, guard, guard_size);
    run(rdram, func_80090FF0, {record});
    check_guard(rdram, stack_top, "the checker wrote above its frame at");
    check_buffers(hooks);
    osrt::set_is_game_thread(false);
    return 0;
}
