#pragma once
// Candidate cartridge dumps: the cheap header probe that keeps obviously wrong files out, the
// scan of the dump folders, and the names of the runtime core's validation results.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// What the probe saw: not a candidate, or the byte order of an 8 MiB dump.
enum class RomHeaderKind : int32_t {
    not_a_candidate = 0,
    big_endian = 1,        // .z64
    halfword_swapped = 2,  // .v64
    word_swapped = 3,      // .n64
};

inline constexpr std::uintmax_t cartridge_dump_size = 8 * 1024 * 1024;

// A regular file of exactly 8 MiB whose first four bytes are a known byte-order mark.
// Never reports errors: a file it cannot read is not a candidate.
RomHeaderKind probe_rom_header(const std::filesystem::path& path);

// What the probe saw, and when the file is not a candidate, why, in words a user can act on
// ("no such file", "a folder, not a file", its size, no byte-order mark).
struct DumpInspection {
    RomHeaderKind kind;
    std::string problem;  // empty for a candidate
};
DumpInspection inspect_dump(const std::filesystem::path& path);

struct RomScan {
    std::vector<std::filesystem::path> candidates;  // in scan order
    std::vector<std::string> errors;                // "<folder>: <system error text>"
};

// Lists the candidates of each folder (not recursively), sorted by name within a folder and
// in the order of the folders. Missing folders are skipped silently, a folder reached twice
// (the same canonical path) is scanned once, and other folder errors are collected.
RomScan scan_rom_candidates(const std::vector<std::filesystem::path>& folders);

// "good", "failed-to-open", "not-a-rom", "incorrect-rom", "not-yet-enabled",
// "incorrect-version", "other-error" for results 0..6; "unknown" for any other value.
const char* rom_status_name(int32_t result);

}  // namespace host
