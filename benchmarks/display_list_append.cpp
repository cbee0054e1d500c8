// Appending a command to the frame's main list through the game's append helper (which keeps
// the list within its buffer), beside the floor: the same two stores and pointer update with no
// check. Each pass writes a frame's worth of commands from the list's start.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "rendering/display_list.h"

namespace korvel_bench {
namespace {

using namespace generated::rendering;

constexpr uint32_t list_start = 0x80300000;
constexpr uint32_t commands_per_frame = 8000;  // the main capacity of a one-player frame
constexpr uint32_t alternate_commands = 3000;

// Console memory with one frame's lists set up as the frame start leaves them.
struct FrameLists {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();

    FrameLists() {
        recomp::store_u32(rdram, display_list_start, list_start);
        recomp::store_u32(rdram, display_list_head, list_start);
        recomp::store_u32(rdram, alt_list_start, list_start + command_size * commands_per_frame);
        recomp::store_u16(rdram, alt_list_capacity, alternate_commands);
        recomp::store_u16(rdram, alt_list_active, main_list);
    }
};

// The appends of one frame that fit its main list, then the head back to the start.
template <typename Append>
void write_frames(benchmark::State& state, Append append) {
    FrameLists lists;
    uint32_t written = 0;
    for (auto _ : state) {
        append(lists.rdram, 0xE7000000, written);
        if (++written == commands_per_frame - 3) {
            recomp::store_u32(lists.rdram, display_list_head, list_start);
            written = 0;
        }
    }
    benchmark::DoNotOptimize(recomp::load_u32(lists.rdram, list_start + 4));
}

void BM_AppendCommand(benchmark::State& state) {
    write_frames(state, append_command);
}

void BM_AppendUnchecked(benchmark::State& state) {
    write_frames(state, [](uint8_t* rdram, uint32_t command, uint32_t argument) {
        uint32_t head = recomp::load_u32(rdram, display_list_head);
        recomp::store_u32(rdram, display_list_head, head + command_size);
        recomp::store_u32(rdram, head, command);
        recomp::store_u32(rdram, head + 4, argument);
    });
}

}  // namespace

BENCHMARK(BM_AppendCommand);
BENCHMARK(BM_AppendUnchecked);

}  // namespace korvel_bench
