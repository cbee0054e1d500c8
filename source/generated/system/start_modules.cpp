// The two tables through which the game's modules announce themselves: the start-up module
// list, put into dependency order, registered and initialised once at start-up, and the
// per-frame callback list, normalised at start-up and called every frame.
#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace {

// Each list is an array of words between a first and an end (exclusive) address.
constexpr uint32_t init_module_list_first = 0x8007CAB8;
constexpr uint32_t init_module_list_end = 0x8007CABC;
constexpr uint32_t frame_callback_list_first = 0x8007CAC0;
constexpr uint32_t frame_callback_list_end = 0x8007CAC4;

// InitModule: the words of a module record that the lists use.
namespace init_module {
constexpr uint32_t registration = 0x00;  // also the module's identity
constexpr uint32_t initialisation = 0x04;
constexpr uint32_t place = 0x0C;         // in the start order, from 1; 0 = not placed yet
constexpr uint32_t dependencies = 0x10;  // identities of the modules that must come first, ended by 0
}  // namespace init_module

// In the callback list: the entry before this marker runs before the entry before that one.
constexpr uint32_t order_marker = 0xFFFFFFFF;
constexpr uint32_t initialisation_failed = 0xFFFFFFFF;

constexpr uint32_t missing_dependency_break = 0x80078CEC;
constexpr uint32_t no_ready_module_break = 0x80078DB4;

// Removes the callback entry at `slot`: the entries above it move down one word and the last
// slot of the list becomes 0.
void remove_callback_entry(uint8_t* rdram, recomp_context* ctx, uint32_t slot, uint32_t end) {
    call_routine(rdram, ctx, func_8007C748, slot, slot + 4, end - (slot + 4));
    store_u32(rdram, end - 4, 0);
}

// Resolves the ordering marker at `marker`: swaps the two entries before it, removes the
// earlier copies of the entry that now comes second, then the marker. Returns where the marker
// stood after the removals, which now holds the entry that followed it.
uint32_t resolve_order_marker(uint8_t* rdram, recomp_context* ctx, uint32_t first, uint32_t end, uint32_t marker) {
    uint32_t later = load_u32(rdram, marker - 8);
    store_u32(rdram, marker - 8, load_u32(rdram, marker - 4));
    store_u32(rdram, marker - 4, later);
    uint32_t slot = first;
    while (slot < marker - 8) {
        if (load_u32(rdram, slot) == later) {
            remove_callback_entry(rdram, ctx, slot, end);
            marker -= 4;
        } else {
            slot += 4;
        }
    }
    remove_callback_entry(rdram, ctx, marker, end);
    return marker;
}

// Removes every later copy of each entry, up to the first 0 entry.
void remove_duplicate_callbacks(uint8_t* rdram, recomp_context* ctx, uint32_t first, uint32_t end) {
    for (uint32_t entry = first; entry < end && load_u32(rdram, entry) != 0; entry += 4) {
        uint32_t callback = load_u32(rdram, entry);
        uint32_t later = entry + 4;
        while (later < end && load_u32(rdram, later) != 0) {
            if (load_u32(rdram, later) == callback) {
                remove_callback_entry(rdram, ctx, later, end);
            } else {
                later += 4;
            }
        }
    }
}

}  // namespace

// Normalises the per-frame callback list: resolves every ordering marker, then removes
// duplicates, so each callback appears once and after the ones it must follow.
extern "C" void func_80078AC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first = load_u32(rdram, frame_callback_list_first);
    uint32_t end = load_u32(rdram, frame_callback_list_end);
    uint32_t cursor = first;
    while (cursor < end && load_u32(rdram, cursor) != 0) {
        if (load_u32(rdram, cursor) == order_marker) {
            cursor = resolve_order_marker(rdram, ctx, first, end, cursor);
        } else {
            cursor += 4;
        }
    }
    remove_duplicate_callbacks(rdram, ctx, first, end);
}

// The module record in the module list whose identity is a0, or 0.
extern "C" void func_80078C4C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t identity = argument(rdram, ctx, 0);
    uint32_t end = load_u32(rdram, init_module_list_end);
    for (uint32_t slot = load_u32(rdram, init_module_list_first); slot < end; slot += 4) {
        uint32_t module = load_u32(rdram, slot);
        if (load_u32(rdram, module + init_module::registration) == identity) {
            set_result(ctx, module);
            return;
        }
    }
    set_result(ctx, 0);
}

// The first slot in [a0, a1) whose module is ready (every module it depends on is placed), or
// 0. A dependency that is not in the list ends the program at the break at 0x80078CEC.
extern "C" void func_80078C98(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first = argument(rdram, ctx, 0);
    uint32_t end = argument(rdram, ctx, 1);
    for (uint32_t slot = first; slot < end; slot += 4) {
        uint32_t module = load_u32(rdram, slot);
        bool ready = true;
        for (uint32_t dependency = load_u32(rdram, module + init_module::dependencies);
             ready && load_u32(rdram, dependency) != 0; dependency += 4) {
            uint32_t needed = call_routine(rdram, ctx, func_80078C4C, load_u32(rdram, dependency));
            if (needed == 0) {
                do_break(missing_dependency_break);
            }
            ready = load_u32(rdram, needed + init_module::place) != 0;
        }
        if (ready) {
            set_result(ctx, slot);
            return;
        }
    }
    set_result(ctx, 0);
}

// Normalises the callback list, then puts the start-up modules into dependency order (among
// the ready ones, the nearest to the front first), numbers them from 1 and calls each one's
// registration routine. A step without a ready module (a cycle, or a module that names
// itself) ends the program at the break at 0x80078DB4.
extern "C" void func_80078D68(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80078AC0);
    uint32_t place = 1;
    for (uint32_t slot = load_u32(rdram, init_module_list_first); slot < load_u32(rdram, init_module_list_end);
         slot += 4) {
        uint32_t ready = call_routine(rdram, ctx, func_80078C98, slot, load_u32(rdram, init_module_list_end));
        if (ready == 0) {
            do_break(no_ready_module_break);
        }
        if (ready != slot) {
            uint32_t module = load_u32(rdram, ready);
            store_u32(rdram, ready, load_u32(rdram, slot));
            store_u32(rdram, slot, module);
        }
        uint32_t module = load_u32(rdram, slot);
        store_u32(rdram, module + init_module::place, place++);
        uint32_t registration = load_u32(rdram, module + init_module::registration);
        if (registration != 0) {
            call_indirect(rdram, ctx, registration);
        }
    }
}

// Runs each start-up module's initialisation routine, in the start order, with (a0, a1).
// v0 = 1 when none of them returned -1, else 0; a failure does not stop the others.
extern "C" void func_80078E20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_argument = argument(rdram, ctx, 0);
    uint32_t second_argument = argument(rdram, ctx, 1);
    uint32_t succeeded = 1;
    for (uint32_t slot = load_u32(rdram, init_module_list_first); slot < load_u32(rdram, init_module_list_end);
         slot += 4) {
        uint32_t initialisation = load_u32(rdram, load_u32(rdram, slot) + init_module::initialisation);
        if (initialisation != 0 &&
            call_indirect(rdram, ctx, initialisation, first_argument, second_argument) == initialisation_failed) {
            succeeded = 0;
        }
    }
    set_result(ctx, succeeded);
}

// Calls the per-frame callbacks in list order with a0, up to the first 0 entry.
extern "C" void func_80078F24(uint8_t* rdram, recomp_context* ctx) {
    uint32_t value = argument(rdram, ctx, 0);
    for (uint32_t slot = load_u32(rdram, frame_callback_list_first); slot < load_u32(rdram, frame_callback_list_end);
         slot += 4) {
        uint32_t callback = load_u32(rdram, slot);
        if (callback == 0) {
            break;
        }
        call_indirect(rdram, ctx, callback, value);
    }
}
