/*
 * Spawns a program as a child process, waits for it to end and turns its resource usage into CPU
 * load and wake-up rates. The measurement runs two children in turn, first the test host from a
 * temporary copy, then this same executable with `--fixed-waits`, which is expected to lead to
 * run_fixed_waits. The two results are compared only if both children exit with status 0. One
 * table of periods drives both the waiting threads and the computed wake-up rate.
 */
#include "headless_run.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "floors.h"

extern char** environ;

namespace korvel_bench {
namespace {

namespace fs = std::filesystem;

// The waits the runtime is built with: the main thread's 1 ms pump, the Gfx Thread's 1 ms wait
// for actions, the 10 ms waits of the thread cleaner and the save thread, and the VI Thread's
// ticks.
constexpr std::chrono::nanoseconds fixed_wait_periods[] = {std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                                                           std::chrono::milliseconds(10), std::chrono::milliseconds(10),
                                                           vi_tick_period};

// Each period adds its frequency: 1 ms gives 1e9 / 1e6 = 1000 a second and 10 ms gives 100, so the
// first four entries sum to 2200 before the VI ticks.
constexpr double fixed_waits_per_second() {
    double waits = 0;
    for (std::chrono::nanoseconds period : fixed_wait_periods) {
        waits += 1e9 / static_cast<double>(period.count());
    }
    return waits;
}

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
}

// A child that could not be started keeps these defaults, so check succeeded before dividing by
// wall.
struct ChildRun {
    bool succeeded = false;
    double wall = 0;  // seconds
    rusage usage{};
};

// Runs a program to its end and takes the CPU time and context switches of all its threads.
ChildRun run_child(std::vector<std::string> arguments) {
    // These pointers reach into the by-value arguments, which must stay unchanged until the spawn;
    // the closing null ends the list.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    ChildRun run;
    auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "could not start %s\n", argv[0]);
        return run;
    }
    int status = 0;
    // wait4 reports the usage of this one child, so an earlier child's figures do not mix in.
    wait4(child, &status, 0, &run.usage);
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.succeeded) {
        // This is the raw wait status, not the exit code: an exit with 1 prints as 256.
        std::fprintf(stderr, "%s ended with status %d\n", argv[0], status);
    }
    return run;
}

// CPU time is summed over threads, so 3 s of it in 2 s of wall time gives 150.
double cpu_percent(const ChildRun& run) {
    return 100 * (seconds_of(run.usage.ru_utime) + seconds_of(run.usage.ru_stime)) / run.wall;
}

}  // namespace

ProgramCopy::ProgramCopy(const std::string& program) {
    static int copies = 0;
    // The process id separates concurrent processes, the counter separates copies within one.
    folder_ =
        fs::temp_directory_path() / ("korvel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++copies));
    fs::create_directories(folder_);
    path_ = folder_ / fs::path(program).filename();
    fs::copy_file(program, path_, fs::copy_options::overwrite_existing);
}

ProgramCopy::~ProgramCopy() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder_, ignored);
}

int run_fixed_waits(int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (std::chrono::nanoseconds period : fixed_wait_periods) {
        threads.emplace_back([period, end] {
            // Deadlines advance from the previous deadline, not from the wake-up, so late wake-ups
            // do not lower the rate.
            for (auto next = std::chrono::steady_clock::now() + period; next < end; next += period) {
                std::this_thread::sleep_until(next);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return 0;
}

void measure_headless_run(const std::string& test_host, const std::string& cartridge, int seconds) {
    // The lambda's scope removes the copy before the second child starts.
    const ChildRun headless = [&] {
        const ProgramCopy program(test_host);
        return run_child(
            {program.path().string(), "--headless", "--rom", cartridge, "--seconds", std::to_string(seconds)});
    }();
    // The floor: this program doing nothing but the runtime's fixed waits for as long.
    const ChildRun waits =
        run_child({fs::read_symlink("/proc/self/exe").string(), "--fixed-waits", std::to_string(seconds)});
    if (!headless.succeeded || !waits.succeeded) {
        std::fprintf(stderr, "the headless run or its waits ended badly: their figures are not printed\n");
        return;
    }
    compare("headless run, CPU per wall second (%)", cpu_percent(headless),
            "the runtime's fixed waits alone, CPU per wall second (%)", cpu_percent(waits));
    compare("headless run, wake-ups per second", static_cast<double>(headless.usage.ru_nvcsw) / headless.wall,
            "the runtime's fixed waits per second", fixed_waits_per_second());
}

}  // namespace korvel_bench
