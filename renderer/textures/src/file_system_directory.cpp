/*
 * Serves a folder on disk as a texture pack, with file names as UTF-8 paths relative to that
 * folder. Listing is a recursive walk that stops only at entries resolving to regular files inside
 * the folder; the rest are passed over, with a warning where something failed or led outside.
 * Lookups join the given path to the base folder and ask the disk anew, so nothing is cached
 * between calls. Links are resolved before the containment test, both in the walk and in
 * makeCanonical.
 */
#include "ulvo/file_system_directory.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

namespace Ulvo {
namespace {

namespace fs = std::filesystem;

// Goes through char8_t so the bytes are UTF-8 whatever narrow encoding the system uses; fromUtf8
// is the reverse.
std::string toUtf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path fromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A canonical relative path stays inside the base folder when it does not climb out of it.
bool staysInsideBase(const fs::path& relative) {
    return !relative.empty() && !relative.is_absolute() && *relative.begin() != "..";
}

}  // namespace

FileSystemDirectoryIterator::FileSystemDirectoryIterator(const fs::path& basePath)
    : walk_(basePath), basePath_(basePath), canonicalBase_(fs::weakly_canonical(basePath)) {
    // The first entry may be a folder or a rejected file, so the iterator moves to a usable one
    // before anyone reads it.
    skipToRegularFile();
}

void FileSystemDirectoryIterator::skipToRegularFile() {
    while (walk_ != fs::recursive_directory_iterator() && !takeEntry(*walk_)) {
        ++walk_;  // throws on a failed advance
    }
}

// Sets relativePath_ and returns true only for a file to be listed; on false the caller steps on
// to the next entry.
bool FileSystemDirectoryIterator::takeEntry(const fs::directory_entry& entry) {
    std::error_code error;
    // Looks at the entry itself, not at what it links to. A link to a folder therefore misses the
    // folder branch and is dropped below as no regular file, in line with the walk, which does not
    // follow such links.
    const fs::file_status own = entry.symlink_status(error);
    if (error) {
        warnSkipped(entry, error.message());
        return false;
    }
    if (fs::is_directory(own)) {
        // The walk descends into it next, and a folder it cannot open would end the whole walk.
        fs::directory_iterator probe(entry.path(), error);
        if (error) {
            warnSkipped(entry, error.message());
            // Affects only the next advance, which then goes to the entry after this folder
            // instead of into it.
            walk_.disable_recursion_pending();
        }
        return false;
    }
    const fs::file_status target = entry.status(error);  // through links
    if (error) {
        if (target.type() != fs::file_type::not_found) {  // a dangling link is simply no file
            warnSkipped(entry, error.message());
        }
        return false;
    }
    if (!fs::is_regular_file(target)) {
        return false;
    }
    const fs::path file = fs::weakly_canonical(entry.path(), error);
    if (error) {
        warnSkipped(entry, error.message());
        return false;
    }
    // With base /packs/a, a link to /packs/b/y.dds gives ../b/y.dds and is refused. A link to
    // /packs/a/sub/y.dds gives sub/y.dds, so that file is listed under its target's name, once for
    // the link and once for itself.
    const fs::path relative = file.lexically_relative(canonicalBase_);
    if (!staysInsideBase(relative)) {
        warnSkipped(entry, "it leads outside the pack");
        return false;
    }
    relativePath_ = toUtf8(relative);
    return true;
}

void FileSystemDirectoryIterator::warnSkipped(const fs::directory_entry& entry, const std::string& reason) const {
    std::fprintf(stderr, "Skipped %s of texture pack %s: %s\n", entry.path().lexically_relative(basePath_).c_str(),
                 basePath_.c_str(), reason.c_str());
}

// The next successful takeEntry overwrites this string, so a caller that keeps the path must copy
// it.
const std::string& FileSystemDirectoryIterator::dereference() {
    return relativePath_;
}

void FileSystemDirectoryIterator::increment() {
    ++walk_;
    skipToRegularFile();
}

bool FileSystemDirectoryIterator::equals(const FileSystemIteratorImplementation& other) const {
    const auto* directoryIterator = dynamic_cast<const FileSystemDirectoryIterator*>(&other);
    // Separate walks compare equal only when both have ended, which is what a loop against end()
    // relies on.
    return directoryIterator != nullptr && walk_ == directoryIterator->walk_;
}

// A default-constructed iterator is already at the end, so one shared instance serves each end()
// call.
FileSystemDirectory::FileSystemDirectory(fs::path basePath)
    : basePath_(std::move(basePath)), endIterator_(std::make_shared<FileSystemDirectoryIterator>()) {}

FileSystemIterator FileSystemDirectory::begin() const {
    return std::make_shared<FileSystemDirectoryIterator>(basePath_);
}

FileSystemIterator FileSystemDirectory::end() const {
    return endIterator_;
}

fs::path FileSystemDirectory::fullPath(const std::string& relativePath) const {
    return basePath_ / fromUtf8(relativePath);
}

bool FileSystemDirectory::load(const std::string& path, uint8_t* destination, uint64_t byteCount) const {
    std::ifstream file(fullPath(path), std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    file.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(byteCount));
    return !file.bad();
}

uint64_t FileSystemDirectory::getSize(const std::string& path) const {
    std::error_code error;
    uintmax_t size = fs::file_size(fullPath(path), error);
    // A missing or unreadable file reports 0, the same as an empty one.
    return error ? 0 : size;
}

bool FileSystemDirectory::exists(const std::string& path) const {
    return !path.empty() && fs::exists(fullPath(path));
}

std::string FileSystemDirectory::makeCanonical(const std::string& path) const {
    std::error_code error;
    // Needs the file to exist, so a missing file gives an empty string, as does one that resolves
    // outside the base folder.
    fs::path file = fs::canonical(fullPath(path), error);
    if (error) {
        return {};
    }
    fs::path canonicalFile = fs::weakly_canonical(file, error);
    if (error) {
        return {};
    }
    fs::path canonicalBase = fs::weakly_canonical(basePath_, error);
    if (error) {
        return {};
    }
    fs::path relative = canonicalFile.lexically_relative(canonicalBase);
    return staysInsideBase(relative) ? toUtf8(relative) : std::string();
}

}  // namespace Ulvo
