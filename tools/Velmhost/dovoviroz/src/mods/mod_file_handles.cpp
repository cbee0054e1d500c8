// Reading a mod's files from its archive or its folder, each kind within its ceiling.
#include "recomp/mods/mod_file_handles.h"

#include <cstdio>
#include <optional>
#include <system_error>

#include "platform/files.h"

namespace recomp::mods {

namespace {

ModOpenError open_error_of(zip_reader::ZipOpenResult result) {
    switch (result) {
        case zip_reader::ZipOpenResult::Opened:
            return ModOpenError::Good;
        case zip_reader::ZipOpenResult::FileError:
            return ModOpenError::FileError;
        case zip_reader::ZipOpenResult::InvalidZip:
            return ModOpenError::InvalidZip;
    }
    // A value outside the three named ones counts as a bad archive, so it can't pass as Good.
    return ModOpenError::InvalidZip;
}

// Carries the refused size but no bytes, so read_file can name the size in its message.
ModFileRead too_large(uint64_t size) {
    return ModFileRead{.outcome = ModFileRead::Outcome::too_large, .content = {}, .size = size};
}

// Copies element by element, so the unsigned bytes of an archive entry become the chars of the
// result. An empty file still has the outcome read.
template <typename Bytes>
ModFileRead read_whole(const Bytes& bytes) {
    return ModFileRead{.outcome = ModFileRead::Outcome::read, .content = {bytes.begin(), bytes.end()}, .size = 0};
}

}  // namespace

// Names are matched exactly, letter case included: "patch.bps" gets the patch ceiling, while
// "mod_syms.bin" and unknown names fall through to the one for code.
ModFileCeiling mod_file_ceiling(const std::string& file_name) {
    if (file_name == "mod.json") {
        return {mod_manifest_ceiling, "a mod manifest"};
    }
    if (file_name == "thumb.dds" || file_name == "thumb.png") {
        return {mod_thumbnail_ceiling, "a mod thumbnail"};
    }
    if (file_name == "patch.bps") {
        return {mod_patch_ceiling, "a cartridge patch"};
    }
    return {mod_code_ceiling, "mod code"};
}

std::string too_large_text(const std::string& file_name, uint64_t size) {
    ModFileCeiling ceiling = mod_file_ceiling(file_name);
    return std::to_string(size) + " bytes, more than the " + std::to_string(ceiling.bytes) + " bytes of " +
           ceiling.kind;
}

// An oversized file is reported on the console, then looks absent to the caller: exists is false
// and the content empty. An empty file also gives no content but sets exists, so callers must test
// the flag, not the size.
std::vector<char> ModFileHandle::read_file(const std::string& file_name, bool& exists) {
    ModFileRead read = read_file_within(file_name, mod_file_ceiling(file_name).bytes);
    if (read.outcome == ModFileRead::Outcome::too_large) {
        std::printf("Skipped %s of mod %s: %s\n", file_name.c_str(), location().c_str(),
                    too_large_text(file_name, read.size).c_str());
    }
    exists = read.outcome == ModFileRead::Outcome::read;
    return std::move(read.content);
}

ZipModFileHandle::ZipModFileHandle(const std::filesystem::path& archive_path_, ModOpenError& error)
    : archive_path(archive_path_) {
    // A failed open does not stop construction; the outcome is told only through error, which the
    // caller has to check before reading.
    error = open_error_of(archive.open_file(archive_path));
}

ZipModFileHandle::ZipModFileHandle(std::span<const uint8_t> archive_bytes, ModOpenError& error) {
    // archive_path stays empty here, which is how location() recognises an archive in memory.
    error = open_error_of(archive.open_memory(archive_bytes));
}

ModFileRead ZipModFileHandle::read_file_within(const std::string& file_name, uint64_t limit) {
    const zip_reader::ZipEntry* entry = archive.find(file_name);
    if (entry == nullptr) {
        return {};
    }
    // The size the entry declares is checked before anything is unpacked, and the limit is passed
    // to the read as well. The limit itself is allowed: with 100, an entry of 100 bytes is read
    // and one of 101 is refused.
    if (entry->uncompressedSize > limit) {
        return too_large(entry->uncompressedSize);
    }
    std::optional<std::vector<uint8_t>> content = archive.read(*entry, limit);
    // An entry that is found but can't be read gives the same result as a missing one.
    return content ? read_whole(*content) : ModFileRead{};
}

bool ZipModFileHandle::file_exists(const std::string& file_name) {
    return archive.find(file_name) != nullptr;
}

std::string ZipModFileHandle::location() const {
    return archive_path.empty() ? std::string("(an archive in memory)") : archive_path.string();
}

LooseModFileHandle::LooseModFileHandle(const std::filesystem::path& root_path_, ModOpenError& error)
    : root_path(root_path_) {
    // The folder isn't looked at here, so a missing one shows only later, when its files are not
    // found.
    error = ModOpenError::Good;
}

ModFileRead LooseModFileHandle::read_file_within(const std::string& file_name, uint64_t limit) {
    if (!file_exists(file_name)) {
        return {};
    }
    // The size is taken from the descriptor that is read: a huge or sparse file is refused
    // before anything is allocated for it, and a file that shrinks while it is read is absent.
    platform::FileRead read = platform::read_file_explained(root_path / file_name, limit);
    // Only this error keeps its own outcome; other failed reads end up as absent below.
    if (read.error == std::errc::file_too_large) {
        return too_large(read.size);
    }
    return read.content ? read_whole(*read.content) : ModFileRead{};
}

bool LooseModFileHandle::file_exists(const std::string& file_name) {
    std::error_code error;
    // The overload with an error code returns false on failure instead of throwing. A directory of
    // that name doesn't count as a file.
    return std::filesystem::is_regular_file(root_path / file_name, error);
}

std::string LooseModFileHandle::location() const {
    return root_path.string();
}

}  // namespace recomp::mods
