#pragma once
// The crash dump: the project's own binary record of a crash (registers, the crashing
// thread's stack bytes, the process's memory map), described in docs/crash-dump-format.md.
#include <cstdint>

#include "platform/crash_handler.h"
#include "platform/process.h"
#include "platform/signal_safe.h"

namespace platform {

inline constexpr char crash_dump_magic[8] = {'K', 'R', 'V', 'L', 'D', 'U', 'M', 'P'};
inline constexpr uint32_t crash_dump_version = 1;

enum class CrashDumpSection : uint32_t {
    crash = 1,
    registers = 2,
    stack = 3,
    memory_map = 4
};

// Writes the dump of `crash` to `file`, which must be a regular file opened at its start.
// Safe inside a signal handler. False when a write fails; file.error() then tells why.
bool write_crash_dump(SignalSafeFile& file, const CrashContext& crash, const ImageRange& image);

}  // namespace platform
