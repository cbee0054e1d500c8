#pragma once
// A texture pack that is a folder on disk. Relative paths given to it are UTF-8 and are joined
// to the base folder; the paths it produces are UTF-8, relative to the base folder.
//
// Errors: a walk whose base folder cannot be opened or that cannot advance, and a failed
// query in exists (other than a missing entry) throw std::filesystem::filesystem_error. One
// bad entry does not end the walk: a link that loops or leads outside the pack, and a folder
// that cannot be opened, are skipped with one line each naming the entry and the pack. Missing
// files are ordinary results: size 0, load false, exists false, canonical form "".
#include <filesystem>
#include <memory>
#include <string>

#include "ulvo/file_system.h"

namespace Ulvo {

// Walks every regular file under a folder, descending into subfolders (links to folders are
// not followed into), in the order the system lists them. A link to a file is listed as the
// file it names, when that lies inside the pack.
class FileSystemDirectoryIterator final : public FileSystemIteratorImplementation {
public:
    // The finished walk, which marks the end.
    FileSystemDirectoryIterator() = default;
    // Opens the walk at `basePath` and moves to its first regular file.
    explicit FileSystemDirectoryIterator(const std::filesystem::path& basePath);

    const std::string& dereference() override;
    void increment() override;
    // Equal when both walks are finished or when both are the same walk.
    bool equals(const FileSystemIteratorImplementation& other) const override;

private:
    void skipToRegularFile();
    // Whether the walk stops at `entry`: a regular file inside the pack, whose relative path
    // it then keeps. Skips a folder it cannot open before the walk descends into it.
    bool takeEntry(const std::filesystem::directory_entry& entry);
    void warnSkipped(const std::filesystem::directory_entry& entry, const std::string& reason) const;

    std::filesystem::recursive_directory_iterator walk_;
    std::filesystem::path basePath_;
    std::filesystem::path canonicalBase_;
    std::string relativePath_;
};

class FileSystemDirectory final : public FileSystem {
public:
    // Stores the base folder; makes no file-system call (whether it exists is checked by
    // whoever creates the pack).
    explicit FileSystemDirectory(std::filesystem::path basePath);

    FileSystemIterator begin() const override;
    FileSystemIterator end() const override;
    // Reads up to `byteCount` bytes: a file shorter than that is read whole and the rest of
    // `destination` is left as it was. False when the file cannot be opened or read.
    bool load(const std::string& path, uint8_t* destination, uint64_t byteCount) const override;
    uint64_t getSize(const std::string& path) const override;
    // False for "" without asking the system.
    bool exists(const std::string& path) const override;
    // Resolves links and "." and ".." of an existing file. "" when the file is missing or the
    // result would lie outside the base folder: a pack only ever names its own files.
    std::string makeCanonical(const std::string& path) const override;

private:
    std::filesystem::path fullPath(const std::string& relativePath) const;

    std::filesystem::path basePath_;
    std::shared_ptr<FileSystemDirectoryIterator> endIterator_;
};

}  // namespace Ulvo
