/*
 * Serves the members of a zip archive as a read-only file system. Opening maps the archive into
 * memory and turns its central directory into a hash map from relative path to entry; listing,
 * lookup and size queries then use that map alone. Member data is touched only by load, which
 * extracts straight from the mapping into the caller's buffer. The map is filled once during
 * construction and not changed afterwards, which keeps the iterators and the returned key
 * references valid.
 */
#include "ulvo/file_system_zip.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ulvo/memory_mapped_file.h"
#include "ulvo/pack_paths.h"
#include "zip_reader/zip_archive.h"

namespace Ulvo {

using zip_reader::extractZipMember;
using zip_reader::readZipCentralDirectory;
using zip_reader::ZipCentralDirectoryRecord;
using zip_reader::ZipEntry;
using zip_reader::zipEntryFromRecord;

namespace {

using ZipEntryMap = std::unordered_map<std::string, ZipEntry>;

// Walks the entry map in its own order.
class FileSystemZipIterator final : public FileSystemIteratorImplementation {
public:
    explicit FileSystemZipIterator(ZipEntryMap::const_iterator position) : position_(position) {}

    // Refers to the map's own key, so it lives as long as the file system does.
    const std::string& dereference() override {
        return position_->first;
    }
    void increment() override {
        ++position_;
    }
    bool equals(const FileSystemIteratorImplementation& other) const override {
        // An iterator of another file system kind compares unequal instead of being misread.
        const auto* zipIterator = dynamic_cast<const FileSystemZipIterator*>(&other);
        return zipIterator != nullptr && position_ == zipIterator->position_;
    }

private:
    ZipEntryMap::const_iterator position_;
};

}  // namespace

struct FileSystemZip::Implementation {
    ZipEntryMap entries;
    std::shared_ptr<FileSystemZipIterator> endIterator;
    MemoryMappedFile mappedFile;
    std::string basePrefix;
    bool isOpen = false;

    // A view into the mapping, good only while mappedFile stays open.
    std::span<const uint8_t> archiveBytes() const {
        return {mappedFile.data(), static_cast<std::size_t>(mappedFile.size())};
    }

    // The member's key: its name with '/' separators, relative to the base folder; nothing
    // for a member outside the base folder.
    std::optional<std::string> keyOf(std::string name) const {
        toForwardSlashes(name);
        if (name.compare(0, basePrefix.size(), basePrefix) != 0) {
            return std::nullopt;
        }
        return name.substr(basePrefix.size());
    }

    // Lists the members in central-directory order; a later member of the same key replaces
    // an earlier one. False when the archive is not one this reader accepts.
    bool listMembers() {
        std::optional<std::vector<ZipCentralDirectoryRecord>> records = readZipCentralDirectory(archiveBytes());
        if (!records) {
            return false;
        }
        for (const ZipCentralDirectoryRecord& record : *records) {
            if (record.isDirectory()) {
                continue;
            }
            std::optional<std::string> key = keyOf(record.name);
            std::optional<ZipEntry> entry = zipEntryFromRecord(record);
            // A member outside the base folder, or one whose record gives no entry, is left out
            // without failing the whole archive.
            if (key && entry) {
                entries.insert_or_assign(std::move(*key), *entry);
            }
        }
        return true;
    }

    const ZipEntry* find(const std::string& path) const {
        auto found = entries.find(path);
        return found != entries.end() ? &found->second : nullptr;
    }

    // Members claiming more than the bound are treated as unreadable.
    const ZipEntry* findReadable(const std::string& path) const {
        // The bound is inclusive. load and getSize both come through here, so they agree on which
        // members can be read.
        const ZipEntry* entry = find(path);
        return entry != nullptr && entry->uncompressedSize <= maxMemberSize ? entry : nullptr;
    }
};

FileSystemZip::FileSystemZip(const std::filesystem::path& archivePath, const std::string& baseDirectory)
    : implementation_(std::make_unique<Implementation>()) {
    Implementation& self = *implementation_;
    // The trailing slash keeps a base folder "base" from also matching members of "base2".
    self.basePrefix = baseDirectory.empty() ? std::string() : baseDirectory + "/";
    // Listing reads the mapped bytes, so it runs only once the mapping has succeeded.
    self.isOpen = self.mappedFile.open(archivePath) && self.listMembers();
    // Taken after listing, because inserting can rehash the map and invalidate its iterators.
    self.endIterator = std::make_shared<FileSystemZipIterator>(self.entries.cend());
}

// Defined here because destroying the unique_ptr needs the complete Implementation type.
FileSystemZip::~FileSystemZip() = default;

std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path& archivePath,
                                                     const std::string& baseDirectory) {
    std::unique_ptr<FileSystemZip> fileSystem(new FileSystemZip(archivePath, baseDirectory));
    // A constructor cannot return failure, so it leaves isOpen false and the half-built object is
    // dropped here.
    if (!fileSystem->implementation_->isOpen) {
        return nullptr;
    }
    return fileSystem;
}

FileSystemIterator FileSystemZip::begin() const {
    return std::make_shared<FileSystemZipIterator>(implementation_->entries.cbegin());
}

FileSystemIterator FileSystemZip::end() const {
    return implementation_->endIterator;
}

bool FileSystemZip::load(const std::string& path, uint8_t* buffer, uint64_t bufferSize) const {
    const ZipEntry* entry = implementation_->findReadable(path);
    // The extraction is given no buffer size, so the room has to be checked before it.
    if (entry == nullptr || bufferSize < entry->uncompressedSize) {
        return false;
    }
    return extractZipMember(implementation_->archiveBytes(), *entry, buffer);
}

uint64_t FileSystemZip::getSize(const std::string& path) const {
    const ZipEntry* entry = implementation_->findReadable(path);
    // 0 stands for a missing member and one over the bound as well as an empty one.
    return entry != nullptr ? entry->uncompressedSize : 0;
}

bool FileSystemZip::exists(const std::string& path) const {
    // Uses find without the size bound, so a member too large to read still exists here although
    // its size is reported as 0.
    return implementation_->find(path) != nullptr;
}

std::string FileSystemZip::makeCanonical(const std::string& path) const {
    // The keys are already the only names of the members, so there are no links or aliases to
    // resolve.
    return path;
}

}  // namespace Ulvo
