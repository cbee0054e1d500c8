#pragma once
// The read-only file tree of a texture pack, whether a folder or a zip archive. The texture
// cache reads packs only through this interface: it lists the pack's regular files as paths
// relative to the pack root (UTF-8), tells their sizes, reads whole files into caller memory
// and turns a relative path into its canonical relative form.
//
// Thread safety: load, getSize, exists and makeCanonical keep no state in the object, so the
// texture thread and the stream workers may call them at once without a lock. An iterator is
// used by one thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ulvo {

// One position of a walk over a pack's files.
struct FileSystemIteratorImplementation {
    virtual ~FileSystemIteratorImplementation() = default;
    // The current file's path relative to the pack root, valid until the iterator moves.
    virtual const std::string& dereference() = 0;
    // Moves to the next file.
    virtual void increment() = 0;
    // True when both stand on the same position (in particular when both are at the end).
    // Only iterators of the same file system are compared.
    virtual bool equals(const FileSystemIteratorImplementation& other) const = 0;
};

// Walk a pack as: take begin() and end(), and while !begin->equals(*end), read
// begin->dereference() and call begin->increment().
using FileSystemIterator = std::shared_ptr<FileSystemIteratorImplementation>;

struct FileSystem {
    virtual ~FileSystem() = default;
    // An iterator on the first file; equal to end() when the pack holds no file.
    virtual FileSystemIterator begin() const = 0;
    virtual FileSystemIterator end() const = 0;
    // Reads the file at `path` into `destination`, which holds `byteCount` bytes.
    virtual bool load(const std::string& path, uint8_t* destination, uint64_t byteCount) const = 0;
    // The file's size in bytes; 0 when it is missing or cannot be queried.
    virtual uint64_t getSize(const std::string& path) const = 0;
    virtual bool exists(const std::string& path) const = 0;
    // The canonical form of `path` relative to the pack root, or "" when there is none.
    virtual std::string makeCanonical(const std::string& path) const = 0;

    // Reads a whole file: false, leaving `bytes` unchanged, when its size is 0; otherwise
    // `bytes` takes the file's size (new bytes zero) and the result is that of load.
    bool loadToVector(const std::string& path, std::vector<uint8_t>& bytes) const;
};

}  // namespace Ulvo
