// Signal-processor support: the microcode lookup, DMEM and the vector unit's ROM tables.
#include "recomp/rsp.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "osrt/os_task.h"

namespace recomp {
namespace {

// Written by the runtime's start before the SP Task Thread exists.
std::atomic<RspUcodeLookup> ucode_lookup{nullptr};

// The SP Task Thread's alone.
alignas(8) std::array<uint8_t, rsp_dmem_size> dmem{};

std::array<uint16_t, 512> reciprocal_table{};
std::array<uint16_t, 512> inverse_sqrt_table{};

// The largest b with a × b² < 2^44.
uint64_t inverse_sqrt_root(uint64_t a) {
    constexpr uint64_t limit = 1ull << 44;
    auto b = static_cast<uint64_t>(std::sqrt(static_cast<double>(limit) / static_cast<double>(a)));
    while (a * (b + 1) * (b + 1) < limit) {
        ++b;
    }
    while (a * b * b >= limit) {
        --b;
    }
    return b;
}

}  // namespace

void set_rsp_ucode_lookup(RspUcodeLookup lookup) {
    ucode_lookup = lookup;
}

uint8_t* rsp_dmem() {
    return dmem.data();
}

// The signal processor's published reciprocal and inverse-square-root ROM tables; each value
// is kept as its low 16 bits.
void rsp_init_tables() {
    reciprocal_table[0] = 0xFFFF;
    for (uint64_t i = 1; i < reciprocal_table.size(); ++i) {
        reciprocal_table[i] = static_cast<uint16_t>((((1ull << 34) / (i + 512)) + 1) >> 8);
    }
    for (uint64_t i = 0; i < inverse_sqrt_table.size(); ++i) {
        uint64_t a = (i % 2 == 1) ? (i + 512) >> 1 : i + 512;
        inverse_sqrt_table[i] = static_cast<uint16_t>(inverse_sqrt_root(a) >> 1);
    }
}

std::span<const uint16_t, 512> rsp_reciprocal_table() {
    return reciprocal_table;
}
std::span<const uint16_t, 512> rsp_inverse_sqrt_table() {
    return inverse_sqrt_table;
}

bool run_rsp_task(uint8_t* rdram, const osrt::OSTask* task) {
    RspUcodeLookup lookup = ucode_lookup;
    RspUcodeFunc* ucode = lookup != nullptr ? lookup(task) : nullptr;
    if (ucode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", task->type);
        return false;
    }
    // Both memories keep words in host order, so word copies keep every byte in place.
    std::memcpy(dmem.data() + rsp_dmem_task, task, sizeof(osrt::OSTask));
    uint32_t ucode_data = task->ucode_data & 0xFFFFF8;  // physical, 8-byte aligned
    std::memcpy(dmem.data(), rdram + ucode_data, rsp_dmem_ucode_data_size);

    int32_t exit_reason = ucode(rdram, task->ucode);
    if (exit_reason == rsp_exit_normal) {
        return true;
    }
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", task->type, exit_reason);
    return false;
}

}  // namespace recomp
