#pragma once
// Signal-processor support. Non-graphics tasks (the game's audio tasks) are not interpreted:
// the host's microcode lookup leads to recompiled microcode, which run_rsp_task runs on the
// signal processor's data memory (DMEM). The SP Task Thread calls run_rsp_task through the
// RspCallbacks table the runtime's start hands over.
#include <cstddef>
#include <cstdint>
#include <span>

namespace osrt {
struct OSTask;
}

namespace recomp {

// A signal-processor microcode: runs from its start address, returns its exit reason.
using RspUcodeFunc = int32_t(uint8_t* rdram, uint32_t ucode_address);
inline constexpr int32_t rsp_exit_normal = 1;  // the microcode reached its break instruction

// The host's lookup: the microcode for a task, or null.
using RspUcodeLookup = RspUcodeFunc* (*)(const osrt::OSTask* task);
void set_rsp_ucode_lookup(RspUcodeLookup lookup);

// DMEM: 4 KiB in the layout of console memory (byte address xor 3). Used by the SP Task
// Thread only.
inline constexpr std::size_t rsp_dmem_size = 0x1000;
inline constexpr uint32_t rsp_dmem_task = 0xFC0;             // where the task record is copied
inline constexpr uint32_t rsp_dmem_ucode_data_size = 0xF80;  // microcode data copied to DMEM 0
uint8_t* rsp_dmem();

// Fills the vector unit's reciprocal and inverse-square-root tables.
void rsp_init_tables();
std::span<const uint16_t, 512> rsp_reciprocal_table();
std::span<const uint16_t, 512> rsp_inverse_sqrt_table();

// Runs one task with the microcode the lookup gives for it: the task record goes to DMEM
// 0xFC0, the microcode data to DMEM 0. True when the microcode ended normally; false, with a
// line on standard error, when there is no microcode or it ended otherwise.
bool run_rsp_task(uint8_t* rdram, const osrt::OSTask* task);

}  // namespace recomp
