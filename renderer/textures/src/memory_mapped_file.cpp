/*
 * Wraps the platform's read-only file mapping and turns its failures into messages on stderr.
 * Opening reports success as a bool, while the constructor that takes a path drops that result, so
 * its failure shows only in the message. The mapping is released by close or by the destructor.
 */
#include "ulvo/memory_mapped_file.h"

#include <cstdio>
#include <optional>
#include <string>

namespace Ulvo {
namespace {

void reportFailure(const platform::MappingFailure& failure, const std::filesystem::path& path) {
    unsigned long error = static_cast<unsigned long>(failure.error);
    std::u8string utf8 = path.u8string();
    // The path is converted to UTF-8 bytes because %s takes narrow text, while a Windows path is
    // stored wide.
    std::string text(utf8.begin(), utf8.end());
    switch (failure.step) {
        case platform::MappingStep::OpenFile:
            fprintf(stderr, "CreateFileW for %s failed with error %lu.\n", text.c_str(), error);
            break;
        case platform::MappingStep::QuerySize:
            fprintf(stderr, "GetFileSizeEx failed with error %lu.\n", error);
            break;
        case platform::MappingStep::EmptyFile:
            // The system refuses to map nothing; the user is told why instead of the refusal's code.
            fprintf(stderr, "Texture pack %s is empty.\n", text.c_str());
            break;
        case platform::MappingStep::CreateMapping:
            fprintf(stderr, "CreateFileMappingW failed with error %lu.\n", error);
            break;
        case platform::MappingStep::MapView:
            fprintf(stderr, "MapViewOfFile failed with error %lu.\n", error);
            break;
    }
}

}  // namespace

MemoryMappedFile::MemoryMappedFile(const std::filesystem::path& path) {
    open(path);
}

MemoryMappedFile::~MemoryMappedFile() {
    close();
}

bool MemoryMappedFile::open(const std::filesystem::path& path) {
    std::optional<platform::MappingFailure> failure = mapping_.map_read_only(path);
    // A value here means failure: the mapping returns the step that failed with its error code,
    // and nothing on success.
    if (failure) {
        reportFailure(*failure, path);
        return false;
    }
    return true;
}

void MemoryMappedFile::close() {
    mapping_.unmap();
}

}  // namespace Ulvo
