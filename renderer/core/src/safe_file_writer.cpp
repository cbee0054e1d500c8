/*
 * Replaces a file's content so that the old content stays in place until the new bytes are
 * completely written. They go to a sibling ".temp" file first, then the current file is copied to
 * ".bak", and only then does the temp file take over the name. Each step runs only if the one
 * before succeeded.
 */
#include "ulvo/safe_file_writer.h"

#include <cstdint>
#include <span>
#include <system_error>

#include "platform/files.h"

namespace Ulvo {
namespace {

namespace fs = std::filesystem;

fs::path withSuffix(const fs::path& file, const char* suffix) {
    fs::path result = file;
    // Appends to the whole name, so "a.json" becomes "a.json.bak" and stays in the same directory.
    result += suffix;
    return result;
}

void report(const SafeWriteStepHook& afterStep, SafeWriteStep step) {
    if (afterStep) {
        afterStep(step);
    }
}

// Keeps the current <file> as <file>.bak; nothing to keep when there is no <file>.
bool keepBackup(const fs::path& file) {
    std::error_code error;
    bool exists = fs::exists(file, error);
    // A failed query must not pass for "no file", or the old content would be replaced without a
    // backup.
    if (error) {
        return false;
    }
    return !exists || platform::copy_file_and_flush(file, backupPathOf(file));
}

}  // namespace

fs::path backupPathOf(const fs::path& file) { return withSuffix(file, ".bak"); }

bool writeFileSafely(const fs::path& file, std::string_view content, const SafeWriteStepHook& afterStep) {
    fs::path temp = withSuffix(file, ".temp");
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    bool written = platform::write_file_and_flush(temp, bytes);
    if (written) {
        report(afterStep, SafeWriteStep::TempOnDisk);
        written = keepBackup(file);
    }
    if (written) {
        report(afterStep, SafeWriteStep::BackupKept);
        written = platform::replace_file_atomically(temp, file);
    }
    if (!written) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    report(afterStep, SafeWriteStep::Replaced);
    return true;
}

}  // namespace Ulvo
