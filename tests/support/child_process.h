#pragma once
// Runs a piece of code in a forked child and collects how it ended and what it printed on
// standard output and standard error, for code that is meant to end the process.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct ChildOutcome {
    bool exited = false;  // ended through exit/_exit/quick_exit (else by a signal)
    int exit_status = -1;
    int signal = 0;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Forks, runs `body` in the child with standard output and error captured, and exits the
// child with status 0 if `body` returns. Waits at most `timeout_seconds` (the child is
// killed after that and reported as ended by SIGKILL).
ChildOutcome run_in_child(const std::function<void()>& body, int timeout_seconds = 30);

// As run_in_child, but `body` runs in a new process of the test binary (started again for the
// running test alone, which calls run_in_new_process again and there runs `body`), not in a
// forked copy of the test process. For bodies that start threads in a binary that has threads
// of its own: ThreadSanitizer follows no thread started in a forked copy of a process with
// threads. What the test does before the call runs again in the new process.
ChildOutcome run_in_new_process(const std::function<void()>& body, int timeout_seconds = 30);

// Runs `executable` with `arguments` in a child process without a display (DISPLAY and
// WAYLAND_DISPLAY removed, so nothing can open a window) and collects the same outcome.
// An executable that cannot be started ends with status 127.
ChildOutcome run_executable(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                            int timeout_seconds = 60);

// Forks a child that runs `body` (meant never to return) with standard output and error sent
// to /dev/null, lets it run for `run_for`, kills it with SIGKILL and waits for it: a crash of a
// writer at an arbitrary moment.
void kill_child_after(const std::function<void()>& body, std::chrono::microseconds run_for);

// Waits for the child process `child` to end and records how it ended in `outcome`.
void wait_for_exit(int child, ChildOutcome& outcome);

// The lines of a child's output, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace test_support
