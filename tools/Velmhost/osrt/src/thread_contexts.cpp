/*
 * Keeps the host contexts of console threads in reusable slots behind one lock, and reads and
 * writes the handles that thread records hold for them. A context is added, then retired, which
 * hides it from find() while its host thread may still use it, and freed last. Each free raises
 * the slot's generation, which makes older handles fail.
 */
#include "thread_contexts.h"

#include <cstdio>

#include "osrt/errors.h"
#include "recomp/memory.h"

namespace osrt {

// Growing the vector may move the slots, but each context is its own allocation, so the returned
// pointer stays valid until free().
UltraThreadContext* ThreadContextTable::add(std::unique_ptr<UltraThreadContext> context, uint32_t owner) {
    std::lock_guard guard(lock_);
    uint32_t index;
    if (free_slots_.empty()) {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    } else {
        index = free_slots_.back();
        free_slots_.pop_back();
    }
    Slot& slot = slots_[index];
    slot.owner = owner;
    slot.active = true;
    slot.context = std::move(context);
    slot.context->handle = {index, slot.generation};
    ++live_;
    return slot.context.get();
}

UltraThreadContext* ThreadContextTable::find(ThreadContextHandle handle, uint32_t owner) {
    std::lock_guard guard(lock_);
    if (handle.is_null() || handle.slot >= slots_.size()) {
        return nullptr;
    }
    const Slot& slot = slots_[handle.slot];
    // If slot 2 is freed and reused, its generation goes from 1 to 2, so the old handle {2, 1}
    // gives null even while the new context is live.
    if (!slot.active || slot.generation != handle.generation || slot.owner != owner) {
        return nullptr;
    }
    return slot.context.get();
}

void ThreadContextTable::retire(UltraThreadContext* context) {
    std::lock_guard guard(lock_);
    slot_of(context)->active = false;
    // Pairs with the acquire load in wait_for_resumption, so the flag must be set before the
    // context's `running` semaphore is released to wake it.
    context->retired.store(true, std::memory_order_release);
}

// The host thread must already be joined or never started, because destroying a joinable
// std::thread terminates the process.
void ThreadContextTable::free(UltraThreadContext* context) {
    std::lock_guard guard(lock_);
    Slot* slot = slot_of(context);
    slot->context.reset();
    slot->active = false;
    slot->owner = 0;
    // A stale handle must never name a later context of the same slot; 0 is kept for "none".
    if (++slot->generation == 0) {
        slot->generation = 1;
    }
    free_slots_.push_back(static_cast<uint32_t>(slot - slots_.data()));
    --live_;
}

std::size_t ThreadContextTable::live_count() {
    std::lock_guard guard(lock_);
    return live_;
}

// Callers hold `lock_`, and the result must not outlive it, since a later add() may move the
// slots.
ThreadContextTable::Slot* ThreadContextTable::slot_of(const UltraThreadContext* context) {
    // Only the runtime passes contexts here, and only ones the table holds.
    return &slots_[context->handle.slot];
}

ThreadContextTable& thread_contexts() {
    // Never destroyed: host threads of console threads may still be blocked at process exit.
    static ThreadContextTable& table = *new ThreadContextTable;
    return table;
}

std::size_t live_thread_contexts() {
    return thread_contexts().live_count();
}

ThreadContextHandle record_context_handle(const uint8_t* rdram, uint32_t thread) {
    return {recomp::load_u32(rdram, thread + thread_record::context_slot),
            recomp::load_u32(rdram, thread + thread_record::context_generation)};
}

void store_record_context_handle(uint8_t* rdram, uint32_t thread, ThreadContextHandle handle) {
    recomp::store_u32(rdram, thread + thread_record::context_slot, handle.slot);
    recomp::store_u32(rdram, thread + thread_record::context_generation, handle.generation);
}

std::string console_address_text(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", address);
    return text;
}

void fatal_runtime_error(const std::string& text, const char* path, int line, const char* function) {
    show_error_message(text);
    quick_exit_with_location(path, line, function, 1);
}

}  // namespace osrt
