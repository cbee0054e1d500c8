/*
 * Asks the user for a file or folder by running an external dialog tool and reading the chosen
 * path from its standard output. The dialog kind and filters become command-line arguments, the
 * tool is spawned with its output on a pipe, and the caller blocks until it has ended. Cancelling,
 * a missing display and a failed start all come back as an empty path; only a failure to start is
 * also reported on stderr.
 */
#include "platform/file_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

extern char** environ;

namespace platform {
namespace {

constexpr const char* dialog_program = "zenity";

// A variable that is set but empty counts as no display.
bool display_available() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// "png,jpg" as zenity's patterns "*.png *.jpg".
std::string patterns_of(const std::string& extensions) {
    std::string patterns;
    size_t start = 0;
    while (start <= extensions.size()) {
        size_t end = extensions.find(',', start);
        if (end == std::string::npos) {
            end = extensions.size();
        }
        // Empty entries are skipped: "png,,jpg" gives "*.png *.jpg", and an empty list gives no
        // pattern.
        if (end > start) {
            patterns += (patterns.empty() ? "*." : " *.") + extensions.substr(start, end - start);
        }
        start = end + 1;
    }
    return patterns;
}

std::vector<std::string> dialog_arguments(FileDialogKind kind, const std::vector<FileDialogFilter>& filters) {
    std::vector<std::string> arguments{dialog_program, "--file-selection"};
    switch (kind) {
        case FileDialogKind::open_file:
            break;
        case FileDialogKind::save_file:
            arguments.push_back("--save");
            arguments.push_back("--confirm-overwrite");
            break;
        case FileDialogKind::choose_folder:
            arguments.push_back("--directory");
            // Returns before the filters are added, so choosing a folder ignores them.
            return arguments;
    }
    for (const FileDialogFilter& filter : filters) {
        // A description "Images" with "png,jpg" becomes "--file-filter=Images | *.png *.jpg".
        arguments.push_back("--file-filter=" + filter.description + " | " + patterns_of(filter.extensions));
    }
    return arguments;
}

// Reads until the writing side is closed. A read interrupted by a signal is retried; any other
// error ends the loop with the text gathered so far.
std::string read_all(int descriptor) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(descriptor, buffer, sizeof(buffer));
        if (count > 0) {
            text.append(buffer, static_cast<size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return text;
        }
    }
}

// Runs the dialog tool with its output on a pipe: what it printed when it ended with status 0
// (a choice), nothing otherwise (cancelled, or it could not run).
std::optional<std::string> run_dialog_program(std::vector<std::string> arguments) {
    int pipe_ends[2];
    // Close-on-exec keeps both pipe ends out of the spawned program; the duplicate made on its
    // standard output does not carry the flag and stays open.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "[platform] the file dialog could not be started (pipe: %s)\n", std::strerror(errno));
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);

    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // These pointers refer to the strings in the arguments vector, which must stay unchanged
        // until the spawn call returns.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawn_error = posix_spawnp(&child, dialog_program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's writing end has to go before reading, otherwise the pipe would never report its
    // end and read_all would wait forever.
    close(pipe_ends[1]);
    if (spawn_error != 0) {
        close(pipe_ends[0]);
        std::fprintf(stderr, "[platform] the file dialog could not be started (%s: %s)\n", dialog_program,
                     std::strerror(spawn_error));
        return std::nullopt;
    }
    // Drained before waiting for the child, which could otherwise block on a full pipe and never
    // exit.
    std::string output = read_all(pipe_ends[0]);
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return output;
}

}  // namespace

std::filesystem::path run_file_dialog(FileDialogKind kind, const std::vector<FileDialogFilter>& filters) {
    if (!display_available()) {
        return {};
    }
    std::optional<std::string> output = run_dialog_program(dialog_arguments(kind, filters));
    if (!output) {
        return {};
    }
    // The tool ends its answer with one line break; a file name may hold others.
    if (!output->empty() && output->back() == '\n') {
        output->pop_back();
    }
    return std::filesystem::path(*output);
}

}  // namespace platform
