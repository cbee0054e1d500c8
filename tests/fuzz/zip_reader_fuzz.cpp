// Fuzz target for the zip reader of texture packs: any bytes are read as an archive, and
// every member the central directory lists is extracted. Built with libFuzzer it runs as a
// fuzzer; the texture tests link it too and replay a generated corpus of damaged archives
// through it, under AddressSanitizer when built with it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz_entry.h"
#include "zip_reader/zip_archive.h"

namespace {

// Members claiming more are skipped, as the pack skips claims above its bound; this one is
// smaller so that each input runs quickly.
constexpr uint64_t largestExtractedMember = 1 << 20;

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_zip_reader) {
    std::span<const uint8_t> archive(data, size);
    std::optional<std::vector<zip_reader::ZipCentralDirectoryRecord>> records =
        zip_reader::readZipCentralDirectory(archive);
    if (!records) {
        return 0;
    }
    std::vector<uint8_t> member;
    for (const zip_reader::ZipCentralDirectoryRecord& record : *records) {
        std::optional<zip_reader::ZipEntry> entry = zip_reader::zipEntryFromRecord(record);
        if (!entry || entry->uncompressedSize > largestExtractedMember) {
            continue;
        }
        member.assign(static_cast<std::size_t>(entry->uncompressedSize), 0);
        zip_reader::extractZipMember(archive, *entry, member.data());
    }
    return 0;
}
