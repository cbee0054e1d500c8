/*
 * Runs test bodies and programs in separate processes and reports their output and how they ended.
 * run_in_child does the central work: it forks, collects both output streams through pipes until
 * they end or time runs out, then reaps the child. run_in_new_process and run_executable build on
 * it by replacing the forked child with a fresh program image, while kill_child_after forks by
 * itself and keeps no output.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// The sanitizers' runtime, when the binary has one: where its reports go.
extern "C" [[gnu::weak]] void __sanitizer_set_report_fd(void* fd);

namespace test_support {
namespace {

// A forked child's sanitizer reports go to the test's own standard error, not into the output
// the test compares: the leak check at a child's exit notes every thread of the parent that
// the child does not have. A real report still fails the test through the child's status.
void keep_sanitizer_reports_out_of_captured_output() {
    // The symbol is weak, so its address is null in a binary without a sanitizer runtime. The
    // duplicate keeps pointing at the original standard error after descriptor 2 is redirected.
    if (__sanitizer_set_report_fd != nullptr) {
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(dup(STDERR_FILENO))));
    }
}

// In a new process of the test binary started by run_in_new_process: where its body's standard
// output and error go (the process's own go nowhere).
constexpr const char* new_process_variable = "KORVEL_TEST_NEW_PROCESS";
constexpr int body_output = 3;
constexpr int body_errors = 4;

[[noreturn]] void run_body_of_new_process(const std::function<void()>& body) {
    // Pushes out what the test framework has buffered while standard output still leads to
    // /dev/null; after the dup2 calls it would mix with the body's output.
    std::fflush(nullptr);
    dup2(body_output, STDOUT_FILENO);
    dup2(body_errors, STDERR_FILENO);
    close(body_output);
    close(body_errors);
    body();
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

// Starts the test binary again, filtered to the current test, with a marker variable in its
// environment. The new process runs the test up to this call, finds the marker, runs the body and
// exits without returning. Whatever the test does before the call therefore happens in both
// processes, and what the body changes in memory never reaches the caller.
ChildOutcome run_in_new_process(const std::function<void()>& body, int timeout_seconds) {
    if (std::getenv(new_process_variable) != nullptr) {
        run_body_of_new_process(body);
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<char*> arguments{self.data(), filter.data(), nullptr};
    // Made before the fork: the copy of a process with threads calls nothing that allocates.
    std::string marker = std::string(new_process_variable) + "=1";
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.push_back(*variable);
    }
    environment.push_back(marker.data());
    environment.push_back(nullptr);
    return run_in_child(
        [&] {
            // Descriptors 1 and 2 are already run_in_child's pipes here. Their copies at 3 and 4
            // stay open across execve, where run_body_of_new_process picks them up.
            dup2(STDOUT_FILENO, body_output);
            dup2(STDERR_FILENO, body_errors);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execve(self.c_str(), arguments.data(), environment.data());
            // Reached only if execve fails, so status 127 means that the program did not start.
            _exit(127);
        },
        timeout_seconds);
}

ChildOutcome run_in_child(const std::function<void()>& body, int timeout_seconds) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        std::abort();
    }
    // Text still buffered at the fork would exist in both processes and be printed twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        keep_sanitizer_reports_out_of_captured_output();
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    // While the parent holds a write end, its reads never see the end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);

    ChildOutcome outcome;
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int readers[2] = {out_pipe[0], err_pipe[0]};
    int open_readers = 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    // Both pipes are served together, so the child cannot block on a full one while the parent
    // waits on the other. On a timeout the output read so far is kept and the outcome shows
    // SIGKILL.
    while (open_readers > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            break;
        }
        pollfd fds[2] = {{readers[0], POLLIN, 0}, {readers[1], POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe sets POLLHUP even though only POLLIN was asked for; read then returns
            // any remaining bytes before it returns 0.
            if (fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            ssize_t got = read(readers[i], buffer, sizeof(buffer));
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                readers[i] = -1;  // end of output: poll skips negative descriptors
                --open_readers;
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);

    wait_for_exit(child, outcome);
    return outcome;
}

// The time counts from the fork. A body that finishes sooner stays unreaped until waitpid, so its
// process id cannot pass to another process before the kill.
void kill_child_after(const std::function<void()>& body, std::chrono::microseconds run_for) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        std::abort();
    }
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        body();
        _exit(0);
    }
    std::this_thread::sleep_for(run_for);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

ChildOutcome run_executable(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                            int timeout_seconds) {
    std::string program = executable.string();
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return run_in_child(
        [&] {
            // Runs after the fork, so the test's own environment keeps its display variables.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            execv(program.c_str(), argv.data());
            _exit(127);
        },
        timeout_seconds);
}

void wait_for_exit(int child, ChildOutcome& outcome) {
    int status = 0;
    waitpid(child, &status, 0);
    // An exit with status 3 gives exit_status 3 and signal 0; a death by SIGKILL gives exit_status
    // -1 and signal 9.
    outcome.exited = WIFEXITED(status);
    outcome.exit_status = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace test_support
