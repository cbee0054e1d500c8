/*
 * Writes a zip archive front to back into one growing byte vector, noting the vector's size before
 * each header as that header's offset. buildZip drives it: a first pass over the members appends
 * local headers and data and keeps WrittenMember records, a second pass turns those into the
 * central directory, and the end records follow. The order matters because later headers store
 * offsets and sizes known only once the earlier bytes are in place. The put functions overwrite
 * fields of a finished archive without moving anything, so recorded offsets stay valid.
 */
#include "zip_builder.h"

#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace test_zip {
namespace {

// In a 32-bit size or offset field this value says that the real one is in the ZIP64 extra field
// or end record.
constexpr uint32_t allBits32 = 0xFFFFFFFF;

// Zip fields are little-endian, so the low byte goes first: 0x031E is written as 1E 03.
void append16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void append32(std::vector<uint8_t>& bytes, uint32_t value) {
    append16(bytes, static_cast<uint16_t>(value));
    append16(bytes, static_cast<uint16_t>(value >> 16));
}

void append64(std::vector<uint8_t>& bytes, uint64_t value) {
    append32(bytes, static_cast<uint32_t>(value));
    append32(bytes, static_cast<uint32_t>(value >> 32));
}

void appendText(std::vector<uint8_t>& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// A given `data` wins over the method and is written unchanged, even when empty, so a test can put
// broken data under any method number.
std::string memberData(const Member& member) {
    if (member.data) {
        return *member.data;
    }
    switch (member.method) {
        case 8:
            return deflateRaw(member.content);
        case 93:
            return zstdCompress(member.content);
        default:
            return member.content;
    }
}

// Taken once per member and used for both its local header and its central record, so the two
// agree.
struct WrittenMember {
    uint64_t localHeader;
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint32_t crc;
};

// A 4-byte head, id and length, comes before the values, and the length leaves it out: two values
// give 16 in a field of 20 bytes, three give 24 in 28. The caller's order must be uncompressed
// size, compressed size, local header offset, as the format fixes it.
std::string zip64Extra(const std::vector<uint64_t>& values) {
    std::vector<uint8_t> bytes;
    append16(bytes, 0x0001);
    append16(bytes, static_cast<uint16_t>(8 * values.size()));
    for (uint64_t value : values) {
        append64(bytes, value);
    }
    return {bytes.begin(), bytes.end()};
}

void appendLocalHeader(std::vector<uint8_t>& bytes, const Member& member, const WrittenMember& written, bool zip64) {
    std::string extra = zip64 ? zip64Extra({written.uncompressedSize, written.compressedSize}) : "";
    append32(bytes, 0x04034B50);
    append16(bytes, zip64 ? 45 : 20);  // version needed
    append16(bytes, member.flags);
    append16(bytes, member.method);
    append32(bytes, 0);  // time and date
    append32(bytes, written.crc);
    append32(bytes, zip64 ? allBits32 : static_cast<uint32_t>(written.compressedSize));
    append32(bytes, zip64 ? allBits32 : static_cast<uint32_t>(written.uncompressedSize));
    append16(bytes, static_cast<uint16_t>(member.name.size()));
    append16(bytes, static_cast<uint16_t>(extra.size()));
    appendText(bytes, member.name);
    appendText(bytes, extra);
}

void appendCentralRecord(std::vector<uint8_t>& bytes, const Member& member, const WrittenMember& written, bool zip64) {
    std::string extra =
        zip64 ? zip64Extra({written.uncompressedSize, written.compressedSize, written.localHeader}) : "";
    append32(bytes, 0x02014B50);
    append16(bytes, 0x031E);  // made by: Unix, version 3.0
    append16(bytes, zip64 ? 45 : 20);
    append16(bytes, member.flags);
    append16(bytes, member.method);
    append32(bytes, 0);
    append32(bytes, written.crc);
    append32(bytes, zip64 ? allBits32 : static_cast<uint32_t>(written.compressedSize));
    append32(bytes, zip64 ? allBits32 : static_cast<uint32_t>(written.uncompressedSize));
    append16(bytes, static_cast<uint16_t>(member.name.size()));
    append16(bytes, static_cast<uint16_t>(extra.size()));
    append16(bytes, 0);  // comment length
    append16(bytes, 0);  // disk
    append16(bytes, 0);  // internal attributes
    append32(bytes, member.externalAttributes);
    append32(bytes, zip64 ? allBits32 : static_cast<uint32_t>(written.localHeader));
    appendText(bytes, member.name);
    appendText(bytes, extra);
}

void appendZip64EndRecords(Archive& archive, uint64_t count, uint64_t directorySize) {
    std::vector<uint8_t>& bytes = archive.bytes;
    archive.layout.zip64EndRecord = bytes.size();
    append32(bytes, 0x06064B50);
    // The record is 56 bytes long, and the 12 bytes of signature and this field are not counted:
    // 56 - 12 = 44.
    append64(bytes, 44);  // size of the rest of the record
    append16(bytes, 0x031E);
    append16(bytes, 45);
    append32(bytes, 0);  // this disk
    append32(bytes, 0);  // directory's disk
    append64(bytes, count);
    append64(bytes, count);
    append64(bytes, directorySize);
    append64(bytes, archive.layout.centralDirectory);
    archive.layout.zip64Locator = bytes.size();
    append32(bytes, 0x07064B50);
    append32(bytes, 0);
    append64(bytes, archive.layout.zip64EndRecord);
    append32(bytes, 1);  // disks
}

}  // namespace

// The negative window bits make zlib leave out its own header and checksum, because zip members
// hold a bare deflate stream.
std::string deflateRaw(const std::string& content) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can end the
    // stream.
    std::string output(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    int result = deflate(&stream, Z_FINISH);
    // The length is read before deflateEnd, which runs ahead of the result check so that zlib's
    // memory is freed when this throws too.
    output.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return output;
}

std::string zstdCompress(const std::string& content) {
    std::string output(ZSTD_compressBound(content.size()), '\0');
    std::size_t size = ZSTD_compress(output.data(), output.size(), content.data(), content.size(), 3);
    if (ZSTD_isError(size)) {
        throw std::runtime_error("ZSTD_compress failed");
    }
    output.resize(size);
    return output;
}

Archive buildZip(const std::vector<Member>& members, bool zip64, const std::string& comment) {
    Archive archive;
    std::vector<uint8_t>& bytes = archive.bytes;
    std::vector<WrittenMember> written;
    for (const Member& member : members) {
        std::string data = memberData(member);
        // The vector's size is the header's offset only because nothing of this member is appended
        // yet. The checksum covers the original content, even if `data` or `recordedSize` replaces
        // what is written.
        WrittenMember record{bytes.size(), data.size(), member.recordedSize.value_or(member.content.size()),
                             static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(member.content.data()),
                                                         static_cast<uInt>(member.content.size())))};
        archive.layout.localHeaders.push_back(bytes.size());
        appendLocalHeader(bytes, member, record, zip64);
        appendText(bytes, data);
        written.push_back(record);
    }
    archive.layout.centralDirectory = bytes.size();
    for (std::size_t index = 0; index < members.size(); ++index) {
        archive.layout.centralRecords.push_back(bytes.size());
        appendCentralRecord(bytes, members[index], written[index], zip64);
    }
    // Measured before the ZIP64 records are added, which do not belong to the directory.
    uint64_t directorySize = bytes.size() - archive.layout.centralDirectory;
    if (zip64) {
        appendZip64EndRecords(archive, members.size(), directorySize);
    }
    archive.layout.endRecord = bytes.size();
    // 0xFFFF sends a reader to the 64-bit count in the ZIP64 end record.
    uint16_t count = zip64 ? 0xFFFF : static_cast<uint16_t>(members.size());
    append32(bytes, 0x06054B50);
    append16(bytes, 0);
    append16(bytes, 0);
    append16(bytes, count);
    append16(bytes, count);
    append32(bytes, zip64 ? allBits32 : static_cast<uint32_t>(directorySize));
    append32(bytes, zip64 ? allBits32 : static_cast<uint32_t>(archive.layout.centralDirectory));
    append16(bytes, static_cast<uint16_t>(comment.size()));
    appendText(bytes, comment);
    return archive;
}

// Unlike the append functions this keeps the length, and at() throws std::out_of_range for an
// offset outside the vector.
void put16(std::vector<uint8_t>& bytes, std::size_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
    put16(bytes, offset, static_cast<uint16_t>(value));
    put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

void put64(std::vector<uint8_t>& bytes, std::size_t offset, uint64_t value) {
    put32(bytes, offset, static_cast<uint32_t>(value));
    put32(bytes, offset + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace test_zip
