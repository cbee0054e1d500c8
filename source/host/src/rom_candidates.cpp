/*
 * Finds files that look like dumps of the cartridge by their type, exact size and first four
 * bytes. inspect_dump makes these checks and gives the reason for a refusal; probe_rom_header
 * keeps only the kind, and scan_rom_candidates applies it to the entries of each folder it is
 * given. Only the first four bytes are read, so a match tells the byte order and does not prove
 * the contents. rom_status_name stands apart and turns a numeric result into text.
 */
#include "host/rom_candidates.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <system_error>

namespace host {
namespace {

std::string folder_error(const std::filesystem::path& folder, const std::error_code& error) {
    return folder.string() + ": " + error.message();
}

// Appends the candidates of one folder (listed through its canonical path), sorted by name.
// A listing that fails midway keeps what it found so far.
void scan_folder(const std::filesystem::path& folder, const std::filesystem::path& canonical, RomScan& scan) {
    std::error_code error;
    std::filesystem::directory_iterator listing(canonical, error);
    // Errors name the folder as the caller gave it, while the candidates carry the canonical path.
    if (error) {
        scan.errors.push_back(folder_error(folder, error));
        return;
    }
    std::vector<std::filesystem::path> found;
    for (const std::filesystem::directory_iterator end; listing != end;) {
        if (probe_rom_header(listing->path()) != RomHeaderKind::not_a_candidate) {
            found.push_back(listing->path());
        }
        // The loop advances by hand because the ++ of a range-for would throw on a failed read,
        // while increment reports through the error code.
        listing.increment(error);
        if (error) {
            scan.errors.push_back(folder_error(folder, error));
            break;
        }
    }
    // Directory order is unspecified. Sorting happens within one folder, so the candidates of an
    // earlier folder stay ahead of those of a later one.
    std::sort(found.begin(), found.end());
    scan.candidates.insert(scan.candidates.end(), found.begin(), found.end());
}

}  // namespace

DumpInspection inspect_dump(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    // A status that fails for another reason, such as a denied parent folder, gets this same
    // answer.
    if (error || !std::filesystem::exists(status)) {
        return {RomHeaderKind::not_a_candidate, "no such file"};
    }
    if (std::filesystem::is_directory(status)) {
        return {RomHeaderKind::not_a_candidate, "a folder, not a file"};
    }
    if (!std::filesystem::is_regular_file(status)) {
        return {RomHeaderKind::not_a_candidate, "not a regular file"};
    }
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return {RomHeaderKind::not_a_candidate, "its size cannot be read: " + error.message()};
    }
    if (size == 0) {
        return {RomHeaderKind::not_a_candidate, "an empty file"};
    }
    // The size must match exactly: one byte more or less is refused before the file is opened.
    if (size != cartridge_dump_size) {
        return {RomHeaderKind::not_a_candidate, std::to_string(size) + " bytes; a dump of the cartridge is " +
                                                    std::to_string(cartridge_dump_size) + " bytes (8 MiB)"};
    }
    std::array<char, 4> mark{};
    std::ifstream file(path, std::ios::binary);
    // One test covers two failures: a file that did not open and one that gives fewer than four
    // bytes.
    if (!file.read(mark.data(), mark.size())) {
        return {RomHeaderKind::not_a_candidate, "cannot be read"};
    }
    struct KnownMark {
        std::array<char, 4> bytes;
        RomHeaderKind kind;
    };
    // The same four bytes in three orders: swapping each pair of 80 37 12 40 gives 37 80 40 12,
    // and reversing all four gives 40 12 37 80.
    static constexpr KnownMark known_marks[] = {
        {{'\x80', '\x37', '\x12', '\x40'}, RomHeaderKind::big_endian},
        {{'\x37', '\x80', '\x40', '\x12'}, RomHeaderKind::halfword_swapped},
        {{'\x40', '\x12', '\x37', '\x80'}, RomHeaderKind::word_swapped},
    };
    for (const KnownMark& known : known_marks) {
        if (mark == known.bytes) {
            return {known.kind, ""};
        }
    }
    return {RomHeaderKind::not_a_candidate,
            "it does not start with the byte-order mark of a .z64, .v64 or .n64 dump (a compressed archive?)"};
}

RomHeaderKind probe_rom_header(const std::filesystem::path& path) {
    return inspect_dump(path).kind;
}

RomScan scan_rom_candidates(const std::vector<std::filesystem::path>& folders) {
    RomScan scan;
    // Canonical paths already listed, so that "roms" and "./roms" do not yield the same files
    // twice.
    std::set<std::filesystem::path> scanned;
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        // A missing folder is skipped without an error. Other status failures go on to the steps
        // below.
        if (std::filesystem::status(folder, error).type() == std::filesystem::file_type::not_found) {
            continue;
        }
        std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
        if (error) {
            scan.errors.push_back(folder_error(folder, error));
            continue;
        }
        if (!scanned.insert(canonical).second) {
            continue;
        }
        scan_folder(folder, canonical, scan);
    }
    return scan;
}

const char* rom_status_name(int32_t result) {
    static constexpr const char* names[] = {
        "good", "failed-to-open", "not-a-rom", "incorrect-rom", "not-yet-enabled", "incorrect-version", "other-error",
    };
    // The table is indexed by the result, so its order is fixed: 0 gives "good", 6 gives
    // "other-error", and -1 or 7 gives "unknown".
    if (result < 0 || result >= static_cast<int32_t>(std::size(names))) {
        return "unknown";
    }
    return names[result];
}

}  // namespace host
