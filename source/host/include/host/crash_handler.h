#pragma once
// Crash reports and thread snapshots. When the process crashes, a summary goes to standard
// error and a text report and a dump with the same stem go to the runtime folder's "crashes"
// folder; the process then ends with the crash's signal. The snapshot names every other
// thread of the process with where it executes and the return addresses on its stack.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/crash_handler.h"
#include "platform/process.h"
#include "platform/signal_safe.h"

namespace host {

// Stores the runtime folder (reports go to its "crashes" folder), creates both folders
// (a failure is not reported here: they are created again at crash time) and installs the
// handler. Called first thing at start-up, on the main thread.
void install_crash_handler(const std::filesystem::path& runtime_dir);

// Writes the crash dump into an open file; false when it fails (the file's error tells why).
using CrashDumpWriter = bool (*)(platform::SignalSafeFile& file, const platform::CrashContext& crash,
                                 const platform::ImageRange& image);

// The same with another dump writer (tests use one that fails, or one that crashes itself).
void install_crash_handler(const std::filesystem::path& runtime_dir, CrashDumpWriter write_dump);

// Creates the runtime folder and then its "crashes" folder, one level each; true when both
// exist. Safe inside a signal handler.
bool ensure_crash_folders();

// The summary lines of a crash ("[crash] exception=...", "[crash] rip=..." and, for a memory
// access fault, "[crash] access=..."). Nothing when the crash is null. Safe inside a signal
// handler.
void print_exception_summary(platform::SignalSafeFile& out, const platform::CrashContext* crash);

// Prints one "[threads] ..." line for every other thread of the process, and a
// "[threads-stack] ..." line for those with return addresses on the top of their stack, on
// standard error. The end of a timed run calls it.
void log_thread_snapshot();

// The return-address candidates on a sample of a stack: every 64-bit word that points into
// `image`, as an offset from its base, skipping a word equal to the previous candidate, at
// most 20.
std::vector<uint64_t> return_address_offsets(std::span<const uint8_t> stack, const platform::ImageRange& image);

}  // namespace host
