#pragma once
// A child process fed through its standard input and read through its standard output, started
// from an executable path and an argument vector (never through a shell), with its standard error
// on /dev/null. The parent's pipe ends are close-on-exec, so no other child inherits them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class PipedChild {
public:
    // Starts `executable` with `arguments` (the first is the program's name as it sees it). Null
    // with `error_code` set to the system's error number when the pipes or the process cannot be
    // made; `pipes_failed` tells which.
    struct StartError {
        bool pipes_failed = false;
        int error_code = 0;
    };
    static std::optional<PipedChild> start(const std::filesystem::path& executable,
                                           const std::vector<std::string>& arguments, StartError& error);

    PipedChild(PipedChild&& other) noexcept;
    PipedChild& operator=(PipedChild&&) = delete;
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    // Closes what is still open; a child not yet reaped is killed and reaped.
    ~PipedChild();

    int process_id() const {
        return pid_;
    }

    // Takes the write end of the child's standard input (the caller then owns it: it writes with
    // write_to_pipe and closes it with close_pipe_end); -1 once taken.
    int take_input();
    // Reads up to `size` bytes of the child's output: the count, 0 at its end, -1 on failure.
    long read_output(void* bytes, std::size_t size);
    void close_output();

    // Kills the child (it cannot ignore it). Nothing happens once it was reaped.
    void kill();
    // Waits at most `timeout` for the child to end and reaps it; whether it ended.
    bool wait_for_exit(std::chrono::milliseconds timeout);
    // Waits as long as the child runs and reaps it.
    void wait_for_exit();

private:
    PipedChild(int pid, int input, int output) : pid_(pid), input_(input), output_(output) {}

    int pid_ = -1;  // -1 once reaped
    int input_ = -1;
    int output_ = -1;
};

// Writes up to `size` bytes to a pipe: the count written, -1 on failure. A pipe whose reader has
// gone fails with -1 instead of raising SIGPIPE in the process. Any thread.
long write_to_pipe(int pipe_end, const void* bytes, std::size_t size);
void close_pipe_end(int pipe_end);

}  // namespace platform
