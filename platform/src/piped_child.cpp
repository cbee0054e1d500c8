/*
 * Runs another program with its standard input and output on pipes and its standard error sent to
 * /dev/null. start() spawns the child and keeps the parent's two ends; take_input() hands one out
 * for write_to_pipe() and close_pipe_end(), while read_output() drains the other. An end of -1 is
 * closed or given away, and a pid_ of -1 means the child has been collected, so closing, killing
 * and waiting can be repeated. Destruction closes the ends still held, then kills and collects a
 * child that is left.
 */
#include "platform/piped_child.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace platform {
namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

bool make_pipe(Pipe& pipe) {
    int ends[2];
    // Close-on-exec from the moment of creation keeps a child spawned by another thread from
    // inheriting these ends.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    pipe.read_end = ends[0];
    pipe.write_end = ends[1];
    return true;
}

void close_end(int& end) {
    if (end >= 0) {
        ::close(end);
        end = -1;
    }
}

// posix_spawn's own resources, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The child starts with no blocked signals and SIGPIPE at its default, whatever the starting
// thread had.
void reset_signals(posix_spawnattr_t& attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

std::optional<PipedChild> PipedChild::start(const std::filesystem::path& executable,
                                            const std::vector<std::string>& arguments, StartError& error) {
    Pipe input;
    Pipe output;
    if (!make_pipe(input) || !make_pipe(output)) {
        // errno is read before the closes, which could overwrite it. If the first pipe failed, its
        // ends are still -1 and the closes do nothing.
        error = {true, errno};
        close_end(input.read_end);
        close_end(input.write_end);
        return std::nullopt;
    }
    SpawnSetup setup;
    // dup2 leaves the child's copies without close-on-exec; every other end closes at its exec.
    posix_spawn_file_actions_adddup2(&setup.actions, input.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    reset_signals(setup.attributes);

    // The list is passed on as it stands: its first entry becomes the child's argv[0], and the
    // executable's path is not added.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    // The parent must drop the child's ends: while it held a write end itself, read_output() would
    // never reach the end of the output.
    close_end(input.read_end);
    close_end(output.write_end);
    if (result != 0) {
        // posix_spawn returns its error code instead of setting errno; the false tells this case
        // from a failed pipe.
        error = {false, result};
        close_end(input.write_end);
        close_end(output.read_end);
        return std::nullopt;
    }
    return PipedChild(pid, input.write_end, output.read_end);
}

PipedChild::PipedChild(PipedChild&& other) noexcept : pid_(other.pid_), input_(other.input_), output_(other.output_) {
    other.pid_ = -1;
    other.input_ = -1;
    other.output_ = -1;
}

PipedChild::~PipedChild() {
    close_end(input_);
    close_end(output_);
    // Killing first keeps the blocking wait from lasting as long as the child chooses to run.
    if (pid_ > 0) {
        kill();
        wait_for_exit();
    }
}

// Ownership passes to the caller, who must close the end for the child to see the end of its
// input; a second call returns -1.
int PipedChild::take_input() {
    const int input = input_;
    input_ = -1;
    return input;
}

// Blocks until some output is there and may return fewer bytes than asked; 0 means that every
// write end is closed, -1 an error.
long PipedChild::read_output(void* bytes, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(output_, bytes, size);
        if (count >= 0 || errno != EINTR) {
            return static_cast<long>(count);
        }
    }
}

void PipedChild::close_output() {
    close_end(output_);
}

void PipedChild::kill() {
    // Once the child is collected its number may belong to another process, and kill() with -1
    // would signal every process it may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
}

// Polls, since waitpid has no timeout. A timeout of 0 still checks once; after false the child
// remains uncollected and can be killed or waited for again.
bool PipedChild::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        const pid_t reaped = waitpid(pid_, &status, WNOHANG);
        // An error other than an interruption means there is no child left to wait for, so it
        // counts as ended.
        if (reaped == pid_ || (reaped < 0 && errno != EINTR)) {
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void PipedChild::wait_for_exit() {
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, 0) == pid_ || errno != EINTR) {
            pid_ = -1;
        }
    }
}

long write_to_pipe(int pipe_end, const void* bytes, std::size_t size) {
    // SIGPIPE of a write is sent to the writing thread: held back here and, after a write to a
    // pipe without a reader, taken off again, so the write only fails.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const bool was_blocked = sigismember(&previous, SIGPIPE) == 1;
    ssize_t count = -1;
    do {
        count = ::write(pipe_end, bytes, size);
    } while (count < 0 && errno == EINTR);
    // A SIGPIPE that the caller had blocked already is left pending, as it would be after a plain
    // write.
    if (count < 0 && errno == EPIPE && !was_blocked) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    if (!was_blocked) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return static_cast<long>(count);
}

void close_pipe_end(int pipe_end) {
    if (pipe_end >= 0) {
        ::close(pipe_end);
    }
}

}  // namespace platform
