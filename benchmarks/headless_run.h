#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "osrt/vi.h"

namespace korvel_bench {

// The time between two of the VI Thread's ticks.
inline constexpr std::chrono::nanoseconds vi_tick_period{1'000'000'000 / osrt::vi_ticks_per_second};

// A copy of a program in a temporary folder of its own, removed with the object: the test host
// makes its runtime folder beside itself.
class ProgramCopy {
public:
    explicit ProgramCopy(const std::string& program);
    ~ProgramCopy();
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const std::filesystem::path& path() const {
        return path_;
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

// Runs the test host headless on `cartridge` for `seconds` in a fresh folder and measures its
// CPU time per wall second and its wake-ups (voluntary context switches of all its threads) per
// second, beside the same figures of this program doing only the runtime's fixed waits for as
// long (run_fixed_waits, in a child of its own) and the wake-ups those waits imply.
void measure_headless_run(const std::string& test_host, const std::string& cartridge, int seconds);

// Waits as the runtime's threads with fixed periods do, on a thread each, for `seconds`; the
// program's `--fixed-waits` run. Returns the exit status.
int run_fixed_waits(int seconds);

}  // namespace korvel_bench
