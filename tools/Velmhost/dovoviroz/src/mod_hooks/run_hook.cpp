// The hook slot table and running a slot's callbacks.
#include <cstdio>
#include <vector>

#include "osrt/errors.h"
#include "recomp/mods/mod_hooks.h"
#include "saved_contexts.h"

namespace recomp::mods {
namespace {

std::vector<HookSlot> hook_slots;

// One stack per thread, of whole register files: a hook pushes the file it began with and
// restores it after each callback, so nested hooks on one thread and hooks on other threads
// keep their own. The storage is kept between hooks: a hook allocates only when it nests
// deeper than any earlier one on its thread.
thread_local std::vector<recomp_context> saved_contexts;

// Pops the hook's saved register file even when a callback throws.
class SavedContext {
public:
    explicit SavedContext(const recomp_context& ctx) : depth_(saved_contexts.size()) {
        saved_contexts.push_back(ctx);
    }
    ~SavedContext() {
        saved_contexts.pop_back();
    }
    SavedContext(const SavedContext&) = delete;
    SavedContext& operator=(const SavedContext&) = delete;

    // By position: a nested hook may have moved the stack's storage.
    const recomp_context& get() const {
        return saved_contexts[depth_];
    }

private:
    std::size_t depth_;
};

[[noreturn]] void report_slot_out_of_bounds(std::size_t slot_index) {
    std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", slot_index,
                hook_slots.size());
    osrt::show_error_message("Encountered an error with loaded mods: hook slot out of bounds");
    osrt::quick_exit_with_location("tools/Velmhost/dovoviroz/src/mod_hooks", __LINE__, "run_hook", 1);
}

}  // namespace

const recomp_context* innermost_saved_context() {
    return saved_contexts.empty() ? nullptr : &saved_contexts.back();
}

void run_hook(uint8_t* rdram, recomp_context* ctx, std::size_t slot_index) {
    if (slot_index >= hook_slots.size()) {
        report_slot_out_of_bounds(slot_index);
    }
    SavedContext saved(*ctx);
    for (const ModCallback& callback : hook_slots[slot_index].callbacks) {
        call_mod_function(callback.function, rdram, ctx);
        *ctx = saved.get();
    }
}

void add_hook_callback(std::size_t slot_index, uint64_t mod_index, const ModFunctionRef& function) {
    hook_slots[slot_index].callbacks.push_back({mod_index, function});
}

void set_hook_slot_return(std::size_t slot_index, bool at_return) {
    hook_slots[slot_index].at_return = at_return;
}

void resize_hook_slots(std::size_t count) {
    hook_slots.resize(count);
}

void clear_hook_slots() {
    hook_slots.clear();
}

std::size_t hook_slot_count() {
    return hook_slots.size();
}

void sort_hook_callbacks(ModSupport& manager) {
    for (HookSlot& slot : hook_slots) {
        sort_by_mod_order(slot.callbacks, manager,
                          slot.at_return ? ModOrderDirection::descending : ModOrderDirection::ascending);
    }
}

}  // namespace recomp::mods
