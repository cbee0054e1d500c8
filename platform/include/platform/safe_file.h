#pragma once
// The safe file writer: persistent files (saves, mod lists, mod configuration, the renderer's
// ulvo.json) are replaced so that a crash at any moment leaves either the old or the new
// content, never a half-written file, and the previous version is kept as a backup that readers
// fall back to.
//
// File names: the target <file>, the new content first goes to <file>.temp, the previous
// version is kept as <file>.bak (the suffixes are appended to the whole file name).
//
// A safe write: the new content is written to <file>.temp and flushed to disk; an existing
// <file> is copied to <file>.bak; <file>.temp is renamed over <file> in one step and the
// folder is flushed. At every moment <file> is complete (old or new), or absent only when it
// never existed or was deleted, in which case readers take <file>.bak. The backup is itself
// copied to <file>.bak.temp and renamed over <file>.bak, so it too is always one whole earlier
// version.
//
// <file>.temp is the writer's own: whatever else stands at that name (a symbolic link, a hard
// link to another file) is removed, never written through. A <file>.bak that is a symbolic link
// is refused: the write fails with backup_failed and leaves it, and <file>, as they are.
//
// Writers of one file take turns: each holds the writers' lock of <file> from the creation of
// <file>.temp to its rename (a lock per file within the process, and the lock of <file>.temp
// itself against other processes), so two writers never share the one temporary name and
// both writes land whole, one after the other.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "platform/files.h"

namespace platform {

// How a safe write ended. Anything but `ok` leaves <file> and <file>.bak as they were, except
// `folder_not_flushed`, where <file> already holds the new content but its entry may not have
// reached the disk yet.
enum class SafeWriteResult {
    ok,
    temp_not_written,    // <file>.temp could not be created, written, flushed to disk or closed
    backup_failed,       // the existing <file> could not be copied to <file>.bak
    replace_failed,      // <file>.temp could not be renamed over <file>
    folder_not_flushed,  // the rename happened, but the folder could not be flushed to disk
};

const char* safe_write_result_text(SafeWriteResult result);

// The points a safe write passes, in order. A test can stop the process at each of them to
// check that every crash leaves a readable file.
enum class SafeWriteStep {
    temp_on_disk,  // <file>.temp is complete and flushed
    backup_made,   // <file>.bak holds the previous <file> (or there was none to keep)
    replaced,      // <file> holds the new content
    folder_flushed,
};
using SafeWriteStepHook = std::function<void(SafeWriteStep)>;

// Writes `content` to <file> safely: write, flush and close of <file>.temp are all checked
// before anything else is touched.
SafeWriteResult write_file_safely(const std::filesystem::path& file, std::span<const uint8_t> content,
                                  const SafeWriteStepHook& after_step = {});

// The writers' lock of one file, held from construction (which waits for earlier writers of
// the same file, in this process or another) to destruction. `temp()` is the locked
// <file>.temp, or nothing when it could not be created.
class SafeWriteLock {
public:
    explicit SafeWriteLock(const std::filesystem::path& file);
    std::optional<ExclusiveFile>& temp() {
        return temp_;
    }

private:
    std::unique_lock<std::mutex> in_process_;
    std::optional<ExclusiveFile> temp_;
};

// An output stream on <file>.temp that holds the writers' lock of <file> for as long as it
// exists (closing the stream keeps the lock; destroying it releases it).
class SafeWriteStream : public std::ofstream {
public:
    SafeWriteStream(const std::filesystem::path& file, std::ios_base::openmode mode);

private:
    SafeWriteLock lock_;
};

// For writers that produce their content through a stream: takes the writers' lock of <file>
// and opens <file>.temp for output with `mode` (writers pass binary). The writer writes
// everything, closes the stream, checks that it has not failed and calls `finish_safe_write`
// while the stream object still exists, so that no other writer of <file> comes between.
SafeWriteStream open_temp_for_write(const std::filesystem::path& file, std::ios_base::openmode mode);

// Completes a safe write whose <file>.temp was written through `open_temp_for_write` (whose
// stream, closed, must still exist): flushes it to disk, keeps the backup and renames it over
// <file>. False when <file>.temp is missing or any step fails; <file> is then left as it was.
bool finish_safe_write(const std::filesystem::path& file, const SafeWriteStepHook& after_step = {});

// An input stream on <file>, or on <file>.bak when <file> cannot be opened.
std::ifstream open_with_backup(const std::filesystem::path& file, std::ios_base::openmode mode);

// An input stream on <file>.bak, for readers that try <file> themselves.
std::ifstream open_backup_for_read(const std::filesystem::path& file, std::ios_base::openmode mode);

}  // namespace platform
