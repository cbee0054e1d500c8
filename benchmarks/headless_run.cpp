#include "headless_run.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "floors.h"

extern char** environ;

namespace korvel_bench {
namespace {

namespace fs = std::filesystem;

// The waits the runtime is built with, per second: the main thread's 1 ms pump, the Gfx
// Thread's 1 ms wait for actions, the 10 ms waits of the thread cleaner and the save thread,
// and the VI Thread's 60 ticks.
constexpr double fixed_waits_per_second = 1000 + 1000 + 100 + 100 + 60;

double seconds_of(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

}  // namespace

void measure_headless_run(const std::string& test_host, const std::string& cartridge, int seconds) {
    // The program makes its runtime folder beside itself: run a copy in a folder of its own.
    fs::path folder = fs::temp_directory_path() / ("korvel-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::path program = folder / fs::path(test_host).filename();
    fs::copy_file(test_host, program, fs::copy_options::overwrite_existing);

    std::vector<std::string> arguments = {program.string(), "--headless", "--rom", cartridge, "--seconds",
                                          std::to_string(seconds)};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "could not start %s: no headless-run figures\n", argv[0]);
        return;
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fs::remove_all(folder);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the headless run ended with status %d: its figures are not printed\n", status);
        return;
    }
    double cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    compare("headless run, CPU per wall second (%)", 100 * cpu / wall, "one core (%)", 100);
    compare("headless run, wake-ups per second", static_cast<double>(usage.ru_nvcsw) / wall,
            "the runtime's fixed waits per second", fixed_waits_per_second);
}

}  // namespace korvel_bench
