#pragma once
// Replacing a file so that a crash at any moment leaves either its old or its new content,
// never a half-written file, and keeps the previous version as a backup.
//
// The new content goes to <file>.temp and is flushed to disk; an existing <file> is copied to
// <file>.bak; <file>.temp is renamed over <file> in one step and the folder is flushed.
#include <filesystem>
#include <functional>
#include <string_view>

namespace Ulvo {

// The points a safe write passes, in order; a test can end the process at each of them.
enum class SafeWriteStep { TempOnDisk, BackupKept, Replaced };
using SafeWriteStepHook = std::function<void(SafeWriteStep)>;

// <file> with ".bak" appended to its name.
std::filesystem::path backupPathOf(const std::filesystem::path& file);

// Writes `content` to `file` safely. False when any step fails; no <file>.temp is left behind
// and <file> and <file>.bak are as they were, unless only the last flush of the folder failed
// (<file> then holds the new content, which may not have reached the disk).
bool writeFileSafely(const std::filesystem::path& file, std::string_view content,
                     const SafeWriteStepHook& afterStep = {});

}  // namespace Ulvo
