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
// never existed or was deleted, in which case readers take <file>.bak.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>

namespace platform {

// How a safe write ended. Anything but `ok` leaves <file> and <file>.bak as they were, except
// `folder_not_flushed`, where <file> already holds the new content but its entry may not have
// reached the disk yet.
enum class SafeWriteResult {
    ok,
    temp_not_written,   // <file>.temp could not be created, written, flushed to disk or closed
    backup_failed,      // the existing <file> could not be copied to <file>.bak
    replace_failed,     // <file>.temp could not be renamed over <file>
    folder_not_flushed, // the rename happened, but the folder could not be flushed to disk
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

// For writers that produce their content through a stream: opens <file>.temp for output with
// `mode` (writers pass binary). The writer writes everything, closes the stream and checks
// that it has not failed before calling `finish_safe_write`.
std::ofstream open_temp_for_write(const std::filesystem::path& file, std::ios_base::openmode mode);

// Completes a safe write whose <file>.temp was written through `open_temp_for_write`: flushes
// it to disk, keeps the backup and renames it over <file>. False when <file>.temp is missing
// or any step fails; <file> is then left as it was.
bool finish_safe_write(const std::filesystem::path& file, const SafeWriteStepHook& after_step = {});

// An input stream on <file>, or on <file>.bak when <file> cannot be opened.
std::ifstream open_with_backup(const std::filesystem::path& file, std::ios_base::openmode mode);

// An input stream on <file>.bak, for readers that try <file> themselves.
std::ifstream open_backup_for_read(const std::filesystem::path& file, std::ios_base::openmode mode);

}  // namespace platform
