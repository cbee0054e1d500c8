// Reading a mod's files from its archive or its folder.
#include "recomp/mods/mod_file_handles.h"

#include <fstream>
#include <optional>
#include <system_error>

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
    return ModOpenError::InvalidZip;
}

std::vector<char> absent(bool& exists) {
    exists = false;
    return {};
}

}  // namespace

ZipModFileHandle::ZipModFileHandle(const std::filesystem::path& archive_path, ModOpenError& error) {
    error = open_error_of(archive.open_file(archive_path));
}

ZipModFileHandle::ZipModFileHandle(std::span<const uint8_t> archive_bytes, ModOpenError& error) {
    error = open_error_of(archive.open_memory(archive_bytes));
}

std::vector<char> ZipModFileHandle::read_file(const std::string& file_name, bool& exists) {
    const zip_reader::ZipEntry* entry = archive.find(file_name);
    if (entry == nullptr) {
        return absent(exists);
    }
    std::optional<std::vector<uint8_t>> content = archive.read(*entry, max_mod_file_size);
    if (!content) {
        return absent(exists);
    }
    exists = true;
    return std::vector<char>(content->begin(), content->end());
}

bool ZipModFileHandle::file_exists(const std::string& file_name) {
    return archive.find(file_name) != nullptr;
}

LooseModFileHandle::LooseModFileHandle(const std::filesystem::path& root_path_, ModOpenError& error)
    : root_path(root_path_) {
    error = ModOpenError::Good;
}

std::vector<char> LooseModFileHandle::read_file(const std::string& file_name, bool& exists) {
    if (!file_exists(file_name)) {
        return absent(exists);
    }
    std::ifstream stream(root_path / file_name, std::ios::binary | std::ios::ate);
    if (!stream.is_open()) {
        return absent(exists);
    }
    std::streamoff size = stream.tellg();
    if (size < 0) {
        return absent(exists);
    }
    std::vector<char> content(static_cast<std::size_t>(size));
    stream.seekg(0);
    stream.read(content.data(), size);
    // A file that shrank, or fails part way, is unreadable rather than padded with zeros.
    if (stream.gcount() != size) {
        return absent(exists);
    }
    exists = true;
    return content;
}

bool LooseModFileHandle::file_exists(const std::string& file_name) {
    std::error_code error;
    return std::filesystem::is_regular_file(root_path / file_name, error);
}

}  // namespace recomp::mods
