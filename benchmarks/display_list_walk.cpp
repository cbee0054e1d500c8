// The interpreter's walk over a display list, run for every command of every frame: the bounds
// check and the step of each opcode, made from the F3DEX2 decoder's handlers (the syncs skipped,
// the colour commands run in place, the rest called through the table). Beside it, two floors
// over the same commands: a switch that calls the same display-processor setters directly (the
// least decoding can cost with the setters' work), and a bare decode that only reads every
// command's opcode and second word (the least any walk over the words can cost).
//
// On a loaded machine what both cost swings with what runs beside them, by more than the walk's
// distance from its floor; so the goal is judged on the walk and the bare decode run in turn, a
// batch of each every few tens of microseconds, each batch timed by the thread's processor clock:
// each pair of batches sees the same load, and the median of the pairs' ratios is the figure.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "display_list_walk.h"
#include "floors.h"
#include "one_workload_ring.h"
#include "ulvo/gbi_command.h"
#include "ulvo/interpreter.h"
#include "ulvo/state.h"

namespace korvel_bench {
namespace {

constexpr uint32_t commandsPerList = 4096;
constexpr int walkRuns = 5;
constexpr double walkGoal = 3;  // at most three times a bare decode
// A batch of each takes about as long as the other, tens of microseconds.
constexpr int walksPerBatch = 8;
constexpr int decodesPerBatch = 32;
constexpr uint32_t listAddress = 0x10000;
constexpr uint32_t textAddress = 0x1000;
constexpr uint32_t dataAddress = 0x2000;
constexpr uint32_t segmentSize = 0x100;
constexpr uint8_t endList = 0xDF;
constexpr uint8_t pipeSync = 0xE7;
constexpr uint8_t setPrimColor = 0xFA;
constexpr uint8_t setEnvColor = 0xFB;

struct ListSetup {
    std::vector<uint32_t> memory = std::vector<uint32_t>(0x100000 / 4);
    uint32_t miIntr = 0;
    OneWorkloadRing ring;
    Ulvo::EmulatorConfiguration emulatorConfig;
    Ulvo::State state{Ulvo::RDRAMWindow(bytes(), memory.size() * 4), &miIntr, [] {}};
    Ulvo::GBIInstance build{"benchmark F3DEX2", Ulvo::GBIFamily::F3DEX2, 0, 0, 0, 0, 0};
    std::unique_ptr<Ulvo::GBIDatabase> database;
    std::unique_ptr<Ulvo::Interpreter> interpreter;

    uint8_t* bytes() {
        return reinterpret_cast<uint8_t*>(memory.data());
    }

    ListSetup() {
        state.shared.workloadQueue = &ring;
        state.shared.emulatorConfig = &emulatorConfig;
        state.ramCheckPending = false;
        for (uint32_t i = 0; i < 2 * segmentSize / 4; ++i) {
            memory[textAddress / 4 + i] = 0x9E3779B9u * (i + 1);
        }
        database = std::make_unique<Ulvo::GBIDatabase>(
            std::vector<Ulvo::GBISegment>{{segmentSize, XXH3_64bits(bytes() + textAddress, segmentSize), {&build}}},
            std::vector<Ulvo::GBISegment>{{segmentSize, XXH3_64bits(bytes() + dataAddress, segmentSize), {&build}}});
        interpreter = std::make_unique<Ulvo::Interpreter>(*database);  // the F3DEX2 decoders
        interpreter->setup(&state);
        state.shared.interpreter = interpreter.get();
        interpreter->loadUCodeGBI(textAddress, dataAddress, true);
        // Syncs and colours in turn, as a material's commands come.
        const uint8_t opcodes[] = {pipeSync, setPrimColor, setEnvColor};
        for (uint32_t i = 0; i < commandsPerList; ++i) {
            memory[listAddress / 4 + 2 * i] = uint32_t{opcodes[i % 3]} << 24;
            memory[listAddress / 4 + 2 * i + 1] = i;
        }
        memory[listAddress / 4 + 2 * commandsPerList] = uint32_t{endList} << 24;
    }
};

void walkList(ListSetup& setup) {
    setup.interpreter->processDisplayList(listAddress, setup.bytes() + listAddress);
    benchmark::ClobberMemory();
}

// Reads every command's opcode and second word up to the end of the list.
void decodeList(ListSetup& setup) {
    uint32_t sum = 0;
    for (const uint8_t* command = setup.bytes() + listAddress;; command += 8) {
        const uint8_t opcode = Ulvo::commandOpcode(command);
        if (opcode == endList) {
            break;
        }
        sum += opcode ^ Ulvo::commandWord1(command);
    }
    benchmark::DoNotOptimize(sum);
}

void BM_InterpretDisplayList(benchmark::State& state) {
    auto setup = std::make_unique<ListSetup>();
    for (auto _ : state) {
        walkList(*setup);
    }
    state.SetItemsProcessed(state.iterations() * commandsPerList);
}

void BM_SwitchOverCommands(benchmark::State& state) {
    auto setup = std::make_unique<ListSetup>();
    Ulvo::RDP& rdp = *setup->state.rdp;
    for (auto _ : state) {
        for (const uint8_t* command = setup->bytes() + listAddress;; command += 8) {
            const uint8_t opcode = Ulvo::commandOpcode(command);
            if (opcode == endList) {
                break;
            }
            if (opcode == setPrimColor) {
                rdp.setPrimColor(0, 0, Ulvo::commandWord1(command));
            } else if (opcode == setEnvColor) {
                rdp.setEnvColor(Ulvo::commandWord1(command));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * commandsPerList);
}

void BM_DecodeCommandWords(benchmark::State& state) {
    auto setup = std::make_unique<ListSetup>();
    for (auto _ : state) {
        decodeList(*setup);
    }
    state.SetItemsProcessed(state.iterations() * commandsPerList);
}

double threadProcessorNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return 1e9 * static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec);
}

double medianOf(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The processor time of one walk and one bare decode, by pair of batches.
struct WalkBesideDecode {
    std::vector<double> walkNanoseconds;
    std::vector<double> decodeNanoseconds;
    std::vector<double> ratios;
};
// Of every run of BM_WalkBesideDecode, which runs several times: the pairs of all of them, spread
// over a few seconds, so that a spell of heavier load beside one run does not move the median.
WalkBesideDecode walkBesideDecode;

template <int count, typename Work>
double processorNanosecondsEach(ListSetup& setup, Work work) {
    const double start = threadProcessorNanoseconds();
    for (int i = 0; i < count; ++i) {
        work(setup);
    }
    return (threadProcessorNanoseconds() - start) / count;
}

void BM_WalkBesideDecode(benchmark::State& state) {
    auto setup = std::make_unique<ListSetup>();
    for (auto _ : state) {
        const double walk = processorNanosecondsEach<walksPerBatch>(*setup, walkList);
        const double decode = processorNanosecondsEach<decodesPerBatch>(*setup, decodeList);
        walkBesideDecode.walkNanoseconds.push_back(walk);
        walkBesideDecode.decodeNanoseconds.push_back(decode);
        walkBesideDecode.ratios.push_back(walk / decode);
    }
}

}  // namespace

// Several runs each, the medians compared.
BENCHMARK(BM_InterpretDisplayList)->Repetitions(walkRuns)->ReportAggregatesOnly(true);
BENCHMARK(BM_SwitchOverCommands)->Repetitions(walkRuns)->ReportAggregatesOnly(true);
BENCHMARK(BM_DecodeCommandWords)->Repetitions(walkRuns)->ReportAggregatesOnly(true);
BENCHMARK(BM_WalkBesideDecode)->Unit(benchmark::kMicrosecond)->Repetitions(walkRuns)->ReportAggregatesOnly(true);

void compare_display_list_walk(const std::map<std::string, double>& cpu_nanoseconds) {
    const auto walk = cpu_nanoseconds.find(median_of("BM_InterpretDisplayList", walkRuns));
    if (walk == cpu_nanoseconds.end()) {
        return;
    }
    const char* figure = "display list of 4096 commands through the interpreter, median CPU time (ns)";
    if (auto floor = cpu_nanoseconds.find(median_of("BM_SwitchOverCommands", walkRuns));
        floor != cpu_nanoseconds.end()) {
        compare(figure, walk->second, "a switch over the same commands calling the same setters (ns)", floor->second);
    }
    if (auto floor = cpu_nanoseconds.find(median_of("BM_DecodeCommandWords", walkRuns));
        floor != cpu_nanoseconds.end()) {
        compare(figure, walk->second, "a bare decode of the same command words (ns)", floor->second);
    }
    if (!walkBesideDecode.ratios.empty()) {
        compare("the same walk, run in turn with the bare decode, median processor time (ns)",
                medianOf(walkBesideDecode.walkNanoseconds), "the bare decode, run in turn with the walk (ns)",
                medianOf(walkBesideDecode.decodeNanoseconds));
    }
}

void print_display_list_walk_goal() {
    if (walkBesideDecode.ratios.empty()) {
        return;
    }
    const double ratio = medianOf(walkBesideDecode.ratios);
    std::printf("display-list walk: %.2fx a bare decode, median of %zu pairs run in turn (goal %.0fx: %s)\n", ratio,
                walkBesideDecode.ratios.size(), walkGoal, ratio <= walkGoal ? "met" : "NOT met");
}

}  // namespace korvel_bench
