// One audio task of the translated microcode on a frame list of the game's shape: 40 sounding
// voices and 552 samples, three chunks of 184 (tests/support/audio_task_lists.h), printed beside
// the frame's playing time (552 samples at 22,050 Hz) and beside its floor: the same list
// through the same commands written directly in SIMD C++ (audio_task_floor.h), first checked to
// leave the same bytes as the microcode on the frame list and on random lists of its shape. The
// two take turns, and the task's ratio to its floor is the median of the turns' ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio_microcode.h"
#include "audio_task_floor.h"
#include "floors.h"

#include "audio_microcode/rsp_data_memory.h"
#include "generated/audio_microcode.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "recomp/rsp.h"
#include "support/audio_microcode_data.h"
#include "support/audio_task_lists.h"

namespace korvel_bench {
namespace {

namespace lists = test_support::audio_lists;

constexpr uint32_t microcode_text = 0x800753E0;
constexpr int random_lists_checked = 40;
constexpr int task_runs = 5;
constexpr double audio_task_floor_goal = 2;       // at most twice its floor
constexpr double audio_task_real_time_goal = 60;  // at least 60 times real time

// Data memory as the task runner leaves it: the microcode data and the task record's words
// naming the list, which is placed in console memory.
std::vector<uint8_t> hand_over(uint8_t* rdram, const std::vector<lists::Command>& list) {
    std::memset(recomp::rsp_dmem(), 0, recomp::rsp_dmem_size);
    plant_microcode_data();
    lists::place_list(rdram, list);
    return {recomp::rsp_dmem(), recomp::rsp_dmem() + recomp::rsp_dmem_size};
}

// The console bytes a frame-shaped list writes: its output and the voices' states.
struct Written {
    std::vector<uint8_t> output;
    std::vector<uint8_t> states;

    explicit Written(uint8_t* rdram)
        : output(region(rdram, lists::frame_output, lists::frame_output_bytes)),
          states(region(rdram, lists::frame_states, lists::frame_state_stride * lists::frame_voices)) {}

    void restore(uint8_t* rdram) const {
        std::memcpy(recomp::host_address(rdram, lists::frame_output), output.data(), output.size());
        std::memcpy(recomp::host_address(rdram, lists::frame_states), states.data(), states.size());
    }
    bool operator==(const Written&) const = default;

private:
    static std::vector<uint8_t> region(uint8_t* rdram, uint32_t address, uint32_t bytes) {
        const uint8_t* start = recomp::host_address(rdram, address);
        return {start, start + bytes};
    }
};

// Two tasks of the list (the second from the states the first left) through the microcode and
// through the floor, from the same console and data memory: whether they write the same bytes.
bool floor_matches_microcode(uint8_t* rdram, const std::vector<lists::Command>& list) {
    std::vector<uint8_t> handed_over = hand_over(rdram, list);
    Written before(rdram);
    for (int task = 0; task < 2; ++task) {
        std::memcpy(recomp::rsp_dmem(), handed_over.data(), handed_over.size());
        korvel_audio_ucode(rdram, microcode_text);
    }
    Written by_microcode(rdram);
    before.restore(rdram);
    std::vector<uint8_t> dmem(handed_over.size());
    for (int task = 0; task < 2; ++task) {
        dmem = handed_over;
        run_audio_task_floor(rdram, dmem.data());
    }
    return Written(rdram) == by_microcode;
}

// The list the floor first differs from the microcode on, or an empty string.
std::string first_floor_difference(uint8_t* rdram) {
    lists::plant_frame_sounds(rdram);
    if (!floor_matches_microcode(rdram, lists::frame_list())) {
        return "the frame list";
    }
    std::mt19937 random(184);
    for (int n = 0; n < random_lists_checked; ++n) {
        if (!floor_matches_microcode(rdram, lists::random_frame_list(rdram, random))) {
            return "random frame-shaped list " + std::to_string(n);
        }
    }
    return {};
}

// Console memory with the frame list and its sounds, and data memory handed over for it.
struct FrameTask {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    std::vector<uint8_t> handed_over;

    FrameTask() {
        lists::plant_frame_sounds(rdram);
        handed_over = hand_over(rdram, lists::frame_list());
    }
};

void BM_AudioFrameTask(benchmark::State& run) {
    FrameTask frame;
    for (auto _ : run) {
        std::memcpy(recomp::rsp_dmem(), frame.handed_over.data(), frame.handed_over.size());
        benchmark::DoNotOptimize(korvel_audio_ucode(frame.rdram, microcode_text));
    }
}

void BM_AudioFrameTaskFloor(benchmark::State& run) {
    FrameTask frame;
    // The floor is checked against the microcode once, before its first turn.
    static const std::string difference = first_floor_difference(frame.rdram);
    if (!difference.empty()) {
        run.SkipWithError(("the floor differs from the microcode on " + difference).c_str());
        return;
    }
    lists::plant_frame_sounds(frame.rdram);  // the check planted others
    frame.handed_over = hand_over(frame.rdram, lists::frame_list());
    alignas(16) uint8_t dmem[recomp::rsp_dmem_size];
    for (auto _ : run) {
        std::memcpy(dmem, frame.handed_over.data(), sizeof(dmem));
        run_audio_task_floor(frame.rdram, dmem);
        benchmark::DoNotOptimize(dmem);
    }
}

constexpr const char* task_name = "BM_AudioFrameTask";
constexpr const char* floor_name = "BM_AudioFrameTaskFloor";

std::string turn_name(const char* benchmark, int turn) {
    return std::string(benchmark) + "/turn:" + std::to_string(turn);
}

// The task and its floor take turns, several runs each, so that a change in the machine's load
// falls on both alike.
bool register_turns() {
    for (int turn = 0; turn < task_runs; ++turn) {
        benchmark::RegisterBenchmark(turn_name(task_name, turn).c_str(), BM_AudioFrameTask);
        benchmark::RegisterBenchmark(turn_name(floor_name, turn).c_str(), BM_AudioFrameTaskFloor);
    }
    return true;
}
const bool turns_registered = register_turns();

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of the task's and the floor's CPU times over their turns, and the median of the
// task's ratio to the floor of the same turn; none when a turn is missing (a filter left it out).
struct TaskFigures {
    double task;
    double floor;
    double ratio;
};

std::optional<TaskFigures> task_figures(const std::map<std::string, double>& cpu_nanoseconds) {
    std::vector<double> tasks, floors, ratios;
    for (int turn = 0; turn < task_runs; ++turn) {
        auto task = cpu_nanoseconds.find(turn_name(task_name, turn));
        auto floor = cpu_nanoseconds.find(turn_name(floor_name, turn));
        if (task == cpu_nanoseconds.end() || floor == cpu_nanoseconds.end()) {
            return std::nullopt;
        }
        tasks.push_back(task->second);
        floors.push_back(floor->second);
        ratios.push_back(task->second / floor->second);
    }
    return TaskFigures{median(tasks), median(floors), median(ratios)};
}

}  // namespace

void plant_microcode_data() {
    const std::vector<uint8_t> image = test_support::audio_microcode_data::image();
    for (uint32_t offset = 0; offset < image.size(); ++offset) {
        generated::audio_microcode::dmem_store_u8(offset, image[offset]);
    }
}

void compare_audio_task(const std::map<std::string, double>& cpu_nanoseconds) {
    std::optional<TaskFigures> figures = task_figures(cpu_nanoseconds);
    if (!figures) {
        return;
    }
    compare("audio task of a 40-voice, 552-sample frame list, median CPU time (ns)", figures->task,
            "the frame's playing time, 552 samples at 22,050 Hz (ns)", audio_frame_playing_time_ns);
    compare("audio task of a 40-voice, 552-sample frame list, median CPU time (ns)", figures->task,
            "the same commands in SIMD C++, median CPU time (ns)", figures->floor);
}

void print_audio_task_goal(const std::map<std::string, double>& cpu_nanoseconds) {
    std::optional<TaskFigures> figures = task_figures(cpu_nanoseconds);
    if (!figures) {
        return;
    }
    double times_real_time = audio_frame_playing_time_ns / figures->task;
    std::printf(
        "audio task: %.2fx its SIMD floor (median of its turns; goal %.0fx: %s), %.1fx real time (goal %.0fx: %s)\n",
        figures->ratio, audio_task_floor_goal, figures->ratio <= audio_task_floor_goal ? "met" : "NOT met",
        times_real_time, audio_task_real_time_goal, times_real_time >= audio_task_real_time_goal ? "met" : "NOT met");
}

}  // namespace korvel_bench
