#include "platform/safe_file.h"

#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

fs::path with_suffix(const fs::path& file, const char* suffix) {
    fs::path result = file;
    result += suffix;
    return result;
}

fs::path temp_path(const fs::path& file) {
    return with_suffix(file, ".temp");
}
fs::path backup_path(const fs::path& file) {
    return with_suffix(file, ".bak");
}

// The in-process half of the writers' lock: one mutex per file, by its absolute path, kept for
// the life of the process (a program writes a handful of files). The table is never destroyed:
// writers that run while static objects are being destroyed at exit (the mod manager's last
// writes) still find it.
std::mutex& writers_mutex(const fs::path& file) {
    static std::mutex table_mutex;
    static auto& table = *new std::map<fs::path, std::unique_ptr<std::mutex>>();
    std::error_code error;
    fs::path key = fs::absolute(file, error).lexically_normal();
    std::lock_guard lock(table_mutex);
    std::unique_ptr<std::mutex>& entry = table[error ? file : key];
    if (!entry) {
        entry = std::make_unique<std::mutex>();
    }
    return *entry;
}

void report(const SafeWriteStepHook& after_step, SafeWriteStep step) {
    if (after_step) {
        after_step(step);
    }
}

// A temporary file that will not be used is removed, so a failed write leaves no debris.
// A failure to remove it is harmless: the next write replaces it.
SafeWriteResult fail_and_remove_temp(const fs::path& file, SafeWriteResult result) {
    std::error_code ignored;
    fs::remove(temp_path(file), ignored);
    return result;
}

// The steps after <file>.temp is complete on disk: keep the backup, rename, flush the folder.
SafeWriteResult replace_with_temp(const fs::path& file, const SafeWriteStepHook& after_step) {
    report(after_step, SafeWriteStep::temp_on_disk);

    std::error_code error;
    if (fs::exists(file, error)) {
        if (!platform::copy_file_and_flush(file, backup_path(file))) {
            return fail_and_remove_temp(file, SafeWriteResult::backup_failed);
        }
    } else if (error) {
        return fail_and_remove_temp(file, SafeWriteResult::backup_failed);
    }
    report(after_step, SafeWriteStep::backup_made);

    // A rename replaces the target in one step: there is no moment without a complete file.
    fs::rename(temp_path(file), file, error);
    if (error) {
        return fail_and_remove_temp(file, SafeWriteResult::replace_failed);
    }
    report(after_step, SafeWriteStep::replaced);

    if (!platform::flush_folder(file.parent_path())) {
        return SafeWriteResult::folder_not_flushed;
    }
    report(after_step, SafeWriteStep::folder_flushed);
    return SafeWriteResult::ok;
}

}  // namespace

SafeWriteLock::SafeWriteLock(const fs::path& file)
    : in_process_(writers_mutex(file)), temp_(ExclusiveFile::open_waiting(temp_path(file))) {}

// The stream opens the locked temporary file itself, through its descriptor, rather than
// whatever its name may lead to by then.
SafeWriteStream::SafeWriteStream(const fs::path& file, std::ios_base::openmode mode) : lock_(file) {
    if (lock_.temp()) {
        open("/proc/self/fd/" + std::to_string(lock_.temp()->descriptor()),
             mode | std::ios_base::out | std::ios_base::trunc);
    } else {
        setstate(std::ios_base::failbit);
    }
}

const char* safe_write_result_text(SafeWriteResult result) {
    switch (result) {
        case SafeWriteResult::ok:
            return "written";
        case SafeWriteResult::temp_not_written:
            return "the temporary file could not be written";
        case SafeWriteResult::backup_failed:
            return "the backup could not be made";
        case SafeWriteResult::replace_failed:
            return "the temporary file could not replace the file";
        case SafeWriteResult::folder_not_flushed:
            return "the folder could not be flushed to disk";
    }
    return "unknown result";
}

SafeWriteResult write_file_safely(const fs::path& file, std::span<const uint8_t> content,
                                  const SafeWriteStepHook& after_step) {
    SafeWriteLock lock(file);
    std::optional<ExclusiveFile>& temp = lock.temp();
    if (!temp) {
        return SafeWriteResult::temp_not_written;
    }
    if (!temp->truncate(0) || !temp->write_at_and_flush(0, content)) {
        return fail_and_remove_temp(file, SafeWriteResult::temp_not_written);
    }
    return replace_with_temp(file, after_step);
}

SafeWriteStream open_temp_for_write(const fs::path& file, std::ios_base::openmode mode) {
    return SafeWriteStream(file, mode);
}

bool finish_safe_write(const fs::path& file, const SafeWriteStepHook& after_step) {
    if (!platform::flush_file(temp_path(file))) {
        fail_and_remove_temp(file, SafeWriteResult::temp_not_written);
        return false;
    }
    return replace_with_temp(file, after_step) == SafeWriteResult::ok;
}

std::ifstream open_with_backup(const fs::path& file, std::ios_base::openmode mode) {
    std::ifstream stream(file, mode | std::ios_base::in);
    if (!stream.is_open()) {
        stream.open(backup_path(file), mode | std::ios_base::in);
    }
    return stream;
}

std::ifstream open_backup_for_read(const fs::path& file, std::ios_base::openmode mode) {
    return std::ifstream(backup_path(file), mode | std::ios_base::in);
}

}  // namespace platform
