#pragma once
// The two ways a mod's files are read: from a zip archive (a file, or bytes in memory for an
// embedded mod) and from a folder. A file that is missing, unreadable, damaged or larger than a
// mod file can be counts as absent; nothing here writes to a mod.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "recomp/mods/mod_manifest.h"
#include "recomp/mods/mod_support.h"
#include "zip_reader/zip_reader.h"

namespace recomp::mods {

// No mod file can be larger than the console's writable memory; a member that claims more is
// refused before anything is allocated for it.
inline constexpr uint64_t max_mod_file_size = 512ull * 1024 * 1024;

class ZipModFileHandle final : public ModFileHandle {
public:
    // Maps the archive file: FileError when it cannot be opened, InvalidZip when it is not an
    // archive, else Good. The handle exists in every case.
    ZipModFileHandle(const std::filesystem::path& archive_path, ModOpenError& error);
    // Reads an archive held in memory that outlives the handle, without copying it: InvalidZip
    // when it is not an archive, else Good.
    ZipModFileHandle(std::span<const uint8_t> archive_bytes, ModOpenError& error);

    // Members are found by their exact, case-sensitive whole name ("MyMod/mod.json" is not
    // "mod.json"). A member above max_mod_file_size, or one that does not come out at exactly
    // its declared size, reads as absent.
    std::vector<char> read_file(const std::string& file_name, bool& exists) override;
    bool file_exists(const std::string& file_name) override;

private:
    zip_reader::ZipReader archive;
};

class LooseModFileHandle final : public ModFileHandle {
public:
    // Only stores the folder: whether it exists is not checked, so `error` is always Good.
    LooseModFileHandle(const std::filesystem::path& root_path, ModOpenError& error);

    // A regular file under the folder (links followed). One that cannot be opened, or that
    // yields fewer bytes than its size, reads as absent.
    std::vector<char> read_file(const std::string& file_name, bool& exists) override;
    bool file_exists(const std::string& file_name) override;

private:
    std::filesystem::path root_path;
};

}  // namespace recomp::mods
