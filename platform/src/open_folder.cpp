#include "platform/open_folder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {

bool open_folder(const std::filesystem::path& folder) {
    // An absolute path starts with "/", so xdg-open cannot mistake it for an option.
    std::error_code error;
    std::string target = std::filesystem::absolute(folder, error).string();
    if (error) {
        return false;
    }
    std::string program = "xdg-open";
    char* arguments[] = {program.data(), target.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0) {
        return false;
    }
    // xdg-open may stay until the file manager it started has ended; it is collected
    // whenever it does, without holding up the caller.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace platform
