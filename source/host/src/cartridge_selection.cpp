/*
 * Finds a cartridge dump the game can run from and has it validated and stored. Candidates come
 * either from the file named on the command line or from a scan of the roms folders, and are tried
 * in order until one is good. When none is accepted, the result of the last attempt becomes the
 * reason on the console and, unless the run is headless, an error box explains what is needed. The
 * caller learns just success or failure, as the user has already been told why.
 */
#include "host/cartridge_selection.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/game_entry.h"
#include "host/paths.h"
#include "host/rom_candidates.h"
#include "platform/message_box.h"
#include "recomp/cartridge.h"

namespace host {
namespace {

using recomp::RomValidationResult;

constexpr const char* message_box_title = "Korvel: Dunmere 64 Recompiled - ROM required";

std::filesystem::path data_roms_folder() {
    return get_data_root() / "roms";
}

// The scan and the console message about a failed scan both use this list, so the folders reported
// are the ones searched.
std::vector<std::filesystem::path> dump_folders() {
    return {data_roms_folder(), get_exe_dir() / "roms", get_exe_dir()};
}

// The dumps to try, and the refusal reason to report if the list turns out empty. The default
// failed_to_open is what remains when a scan finds nothing.
struct Candidates {
    std::vector<std::filesystem::path> paths;
    RomValidationResult last_result = RomValidationResult::failed_to_open;
};

// The paths, each once, separated by commas.
std::string joined(const std::vector<std::filesystem::path>& paths) {
    std::string text;
    std::vector<std::filesystem::path> listed;
    for (const std::filesystem::path& path : paths) {
        // The data root can be the executable's own folder, which would otherwise list its roms
        // folder twice. Paths are compared as written, so two spellings of one folder both appear.
        if (std::find(listed.begin(), listed.end(), path) == listed.end()) {
            text += (text.empty() ? "" : ", ") + path.string();
            listed.push_back(path);
        }
    }
    return text;
}

// The "--rom" file alone when given (if its header looks right, else why not), otherwise the
// scan's finds (or where the scan looked when it found nothing).
Candidates find_candidates(const CommandLine& settings) {
    Candidates found;
    // An explicit file rules out the scan even when it is refused, so a mistyped path never ends
    // in a different dump being used.
    if (settings.rom_given) {
        DumpInspection inspection = inspect_dump(settings.rom_path);
        if (inspection.kind != RomHeaderKind::not_a_candidate) {
            found.paths.push_back(settings.rom_path);
        } else {
            std::fprintf(stderr, "[rom] %s: %s\n", settings.rom_path.c_str(), inspection.problem.c_str());
            // The list stays empty, so this value passes through select_cartridge unchanged and
            // becomes the reported reason.
            found.last_result = RomValidationResult::not_a_rom;
        }
        return found;
    }
    RomScan scan = scan_rom_candidates(dump_folders());
    // Scan errors are printed and do not end the search; candidates found in other folders are
    // still tried.
    for (const std::string& error : scan.errors) {
        std::fprintf(stderr, "[rom] scan: %s\n", error.c_str());
    }
    if (scan.candidates.empty()) {
        std::fprintf(stderr, "[rom] no 8 MiB dump with a .z64, .v64 or .n64 byte-order mark was found in: %s\n",
                     joined(dump_folders()).c_str());
    }
    found.paths = std::move(scan.candidates);
    return found;
}

// A dump that passed validation but could not be stored (the runtime folder not writable, say)
// comes back as "other-error": says where the copy was to go.
void report_other_error(const std::filesystem::path& candidate) {
    std::fprintf(stderr, "[rom] %s: the dump could not be stored in %s; is that folder writable?\n", candidate.c_str(),
                 get_runtime_dir().c_str());
}

std::string refused_cartridge_text(const CommandLine& settings, const std::string& sha1) {
    std::string text;
    if (settings.rom_given) {
        text += "The explicit --rom file was not accepted:\n" + settings.rom_path.string() + "\n\n";
    }
    text += "No compatible North American Nintendo 64 ROM was found.\n\nPlace your own 8 MiB dump in:\n";
    text += data_roms_folder().string();
    text +=
        "\n\nAny filename is accepted. Uncompressed .z64, .v64 and .n64 byte orders are supported; .bin or other "
        "filenames also work.\nExtract ZIP/7z archives first. Other regions, revisions and modified ROMs are not "
        "supported.\n\nSHA-1 after normalizing to big-endian:\n";
    text += sha1 + "\n\n";
    text += "See START_HERE.txt for complete setup instructions.";
    return text;
}

constexpr const char* unconfigured_edition_text =
    "This build of Korvel: Dunmere 64 Recompiled does not know the digest of the supported cartridge, so it "
    "cannot check any dump and refuses every one.\n\nIt has to be built with the settings KORVEL_CARTRIDGE_XXH3 "
    "and KORVEL_CARTRIDGE_SHA1 describing the supported edition.";

// The console gets the short reason in every case. A headless run shows no box, since nobody may
// be there to close it.
void report_refusal(const CommandLine& settings, const char* reason, const std::string& box_text) {
    std::fprintf(stderr, "ROM validation failed (%s): %s\n", reason, settings.rom_path.c_str());
    if (!settings.headless) {
        platform::show_error_box(message_box_title, box_text);
    }
}

}  // namespace

// Returns true as soon as one dump has been validated and stored, and false once a refusal has
// been reported.
bool select_cartridge(const CommandLine& settings, const CartridgeEdition& edition) {
    Candidates candidates = find_candidates(settings);
    // The dump's own problems come first; an unset digest is reported only for a dump that
    // could be checked against one.
    if (!edition.xxh3 && !candidates.paths.empty()) {
        std::fputs(
            "[rom] the supported edition's cartridge digest is not configured in this build; "
            "every dump is refused (see START_HERE.txt)\n",
            stderr);
        report_refusal(settings, "digest-not-configured", unconfigured_edition_text);
        return false;
    }
    // One bad dump does not hide a good one later in the list. Each result gets its own console
    // line, because the final report carries just the last: if the first of two files is no ROM
    // and the second cannot be stored, the report names the storage failure.
    for (const std::filesystem::path& candidate : candidates.paths) {
        RomValidationResult result = recomp::validate_and_store_rom(candidate, korvel_game_id);
        std::fprintf(stderr, "[rom] %s: %s\n", candidate.c_str(), rom_status_name(static_cast<int32_t>(result)));
        if (result == RomValidationResult::good) {
            return true;
        }
        if (result == RomValidationResult::other_error) {
            report_other_error(candidate);
        }
        candidates.last_result = result;
    }
    report_refusal(settings, rom_status_name(static_cast<int32_t>(candidates.last_result)),
                   refused_cartridge_text(settings, edition.sha1));
    return false;
}

}  // namespace host
