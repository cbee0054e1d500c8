// A small game shaped like the real one's boot and frame loop: the boot routine starts an
// idle thread at priority 10, which creates the main thread and drops to priority 0 so that
// the main thread runs; the main thread waits on a retrace queue and, per retrace, reads the
// controllers, swaps the shown framebuffer and submits one graphics task with a microcode of
// its own. Every console-library call goes through the
// routines bound at the library's addresses, as recompiled code calls them.
#include "test_game.h"

#include <array>
#include <cstddef>

#include "generated/routines.h"
#include "osrt/os_task.h"
#include "osrt/threads.h"
#include "osrt/vi.h"
#include "recomp/overlays.h"
#include "recomp/recomp.h"

namespace test_support {
namespace {

using namespace recomp;

// The test game's code: two thread entries at made-up console addresses.
constexpr uint32_t code_base = 0x80600000;
constexpr uint32_t idle_entry = code_base + 0x00;
constexpr uint32_t main_entry = code_base + 0x40;

// Its data (below the dummy framebuffers at 0x80700000).
constexpr uint32_t boot_stack_top = 0x803FFFF0;
constexpr uint32_t idle_thread = 0x80400000;  // thread records
constexpr uint32_t main_thread = 0x80400200;
constexpr uint32_t idle_stack_top = 0x80420000;
constexpr uint32_t main_stack_top = 0x80440000;
constexpr uint32_t retrace_queue = 0x80450000;
constexpr uint32_t retrace_slots = 0x80450020;
constexpr uint32_t retrace_slot_count = 8;
constexpr uint32_t frame_task = 0x80450100;    // one OSTask, rewritten every frame
constexpr uint32_t display_list = 0x80450200;  // the frame's display list: a full sync and its end
constexpr uint32_t controller_queue = 0x80450300;
constexpr uint32_t controller_slots = 0x80450320;
constexpr uint32_t controller_pattern = 0x80450340;
constexpr uint32_t controller_statuses = 0x80450350;  // four 4-byte status records
constexpr uint32_t controller_pads = 0x80450360;      // four 6-byte pad records

// The two framebuffers the game shows in turn: the runtime's own, in its built-in video mode.
constexpr uint32_t framebuffer_first = osrt::dummy_framebuffer_first;
constexpr uint32_t framebuffer_second = osrt::dummy_framebuffer_second;

constexpr uint32_t idle_thread_id = 3;
constexpr uint32_t main_thread_id = 4;
constexpr uint32_t game_priority = 10;
constexpr uint32_t retrace_message = 0x2A;
constexpr uint32_t block = 1;

// The frame's display list, in the command words of the test microcode's decoders (F3DEX2's):
// the display processor's full sync, then the end of the list.
constexpr uint32_t full_sync_command = 0xE9000000;
constexpr uint32_t end_display_list_command = 0xDF000000;

// Creates a thread: record a0, id a1, entry a2, argument a3, stack top and priority on the stack.
void create_thread(uint8_t* rdram, recomp_context* ctx, uint32_t thread, uint32_t id, uint32_t entry,
                   uint32_t stack_top) {
    StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_argument(4, stack_top);
    frame.set_stack_argument(5, game_priority);
    call_routine(rdram, ctx, func_800876A0, thread, id, entry, 0);
}

void write_frame_task(uint8_t* rdram) {
    fill_console(rdram, frame_task, 0, sizeof(osrt::OSTask));
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, type), osrt::graphics_task_type);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, ucode), test_microcode_text);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, ucode_size), test_microcode_text_size);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, ucode_data), test_microcode_data);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, ucode_data_size), test_microcode_data_size);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, data_ptr), display_list);
    store_u32(rdram, frame_task + offsetof(osrt::OSTask, data_size), 16);
    store_u32(rdram, display_list, full_sync_command);
    store_u32(rdram, display_list + 4, 0);
    store_u32(rdram, display_list + 8, end_display_list_command);
    store_u32(rdram, display_list + 12, 0);
}

void write_test_microcode(uint8_t* rdram) {
    for (uint32_t i = 0; i < test_microcode_text_size / 4; ++i) {
        store_u32(rdram, test_microcode_text + 4 * i, test_microcode_text_word(i));
    }
    for (uint32_t i = 0; i < test_microcode_data_size / 4; ++i) {
        store_u32(rdram, test_microcode_data + 4 * i, test_microcode_data_word(i));
    }
}

// The game's controller read of one frame: start it (the runtime's input poll runs here), then
// take the pads' records.
void read_controllers(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8008E210, controller_queue);
    call_routine(rdram, ctx, func_8008E298, controller_pads);
}

// Idle thread: starts the main thread, hands it the processor by dropping to priority 0, then
// delivers the host's messages for ever.
void test_game_idle(uint8_t* rdram, recomp_context* ctx) {
    create_thread(rdram, ctx, main_thread, main_thread_id, main_entry, main_stack_top);
    call_routine(rdram, ctx, func_80088AE0, main_thread);
    call_routine(rdram, ctx, func_800889F0, 0, 0);
    osrt::idle_thread_loop(rdram);
}

// Main thread: after every retrace, reads the controllers, shows the other of the two
// framebuffers and submits one graphics task, for ever.
void test_game_main(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80087670, retrace_queue, retrace_slots, retrace_slot_count);
    call_routine(rdram, ctx, func_8008D890, retrace_queue, retrace_message, 1);
    call_routine(rdram, ctx, func_80087670, controller_queue, controller_slots, 1);
    call_routine(rdram, ctx, func_8008E3F0, controller_queue, controller_pattern, controller_statuses);
    write_test_microcode(rdram);
    StackFrame frame(rdram, ctx, 0x18);
    uint32_t message = frame.address(0x10);
    uint32_t frames = 0;
    for (;;) {
        call_routine(rdram, ctx, func_80088730, retrace_queue, message, block);
        if (load_u32(rdram, message) == retrace_message) {
            read_controllers(rdram, ctx);
            call_routine(rdram, ctx, func_8008DAB0, (frames++ & 1) != 0 ? framebuffer_second : framebuffer_first);
            write_frame_task(rdram);
            call_routine(rdram, ctx, func_8008D12C, frame_task);
        }
    }
}

// The patch section holding the thread entries. The runtime keeps pointers into it.
struct TestGameSection {
    std::array<overlays::FunctionTableEntry, 2> funcs = {{
        {test_game_idle, idle_entry - code_base, 0x40},
        {test_game_main, main_entry - code_base, 0x40},
    }};
    std::array<overlays::SectionTableEntry, 1> sections = {{
        {0, code_base, 0x80, funcs.data(), funcs.size(), nullptr, 0, 0},
    }};
};

}  // namespace

void register_test_game_routines() {
    static TestGameSection section;
    overlays::register_patches(nullptr, 0, section.sections.data(), section.sections.size());
}

// Like the game's boot routine, it starts on a stack of its own.
void test_game_boot(uint8_t* rdram, recomp_context* ctx) {
    ctx->r29 = sign_extend(boot_stack_top);
    create_thread(rdram, ctx, idle_thread, idle_thread_id, idle_entry, idle_stack_top);
    call_routine(rdram, ctx, func_80088AE0, idle_thread);
}

}  // namespace test_support
