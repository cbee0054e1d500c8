#pragma once
// Events: named points that mod code raises, and the mod callbacks registered on them. Events
// are numbered globally: the base events first, then each loaded code mod's events in load
// order. The table is process-wide; it changes only while mods are loaded or unloaded (on the
// Game Start Thread, before game code runs) and is read without a lock afterwards.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recomp/context.h"
#include "recomp/mods/mod_callbacks.h"

namespace recomp::mods {

using EventCallbacks = std::vector<ModCallback>;  // in call order

// Runs every callback of the event, each with the register file as the raising code has it;
// the raising code continues with its register file unchanged (console memory keeps what
// they wrote). An index outside the table ends the process with status 1.
void recomp_trigger_event(uint8_t* rdram, recomp_context* ctx, uint32_t event_index);

// Table operations for loading and unloading mods; indices must be below the event count.
void add_event_callback(std::size_t event_index, uint64_t mod_index, const ModFunctionRef& function);
// Shrinking drops the lists past `count`; growing appends empty ones.
void resize_event_callbacks(std::size_t count);
void clear_event_callbacks();
std::size_t event_count();
// Every event calls its callbacks in mod order.
void sort_event_callbacks(ModSupport& manager);

}  // namespace recomp::mods
