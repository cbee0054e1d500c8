/*
 * Assembles DDS, PNG and low-mip cache files in memory, so that tests control each field. DDS and
 * cache numbers are written little-endian through put32, PNG numbers big-endian through
 * appendBig32. A DDS header starts in legacyHeader with an empty pixel format, which setFourCC or
 * setMasks then patches at fixed offsets; pixel data is left to the caller. Cache files grow by
 * one appendEntry call after another. Arguments are not checked, so inconsistent sizes go into the
 * file as given.
 */
#include "replacement_files.h"

#include <zlib.h>

#include <cstring>

namespace replacement_files {

// Writes the lowest byte first whatever the host's byte order: 124 becomes 7C 00 00 00. The four
// bytes must already exist; nothing is resized here.
void put32(Bytes& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void append32(Bytes& bytes, uint32_t value) {
    bytes.resize(bytes.size() + 4);
    put32(bytes, bytes.size() - 4, value);
}

// Takes exactly four characters plus the terminator. The first goes into the lowest byte, so put32
// writes them in reading order: "DDS " is 0x20534444. The casts through uint8_t keep characters
// above 0x7F from being sign-extended over the others.
uint32_t fourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

Bytes legacyHeader(uint32_t width, uint32_t height, uint32_t mipCount) {
    Bytes header(128, 0);
    put32(header, 0, fourCC("DDS "));
    put32(header, 4, 124);
    put32(header, 8, 0x1007 | 0x20000);  // caps, height, width, pixel format, mip count
    put32(header, 12, height);
    put32(header, 16, width);
    put32(header, 28, mipCount);
    put32(header, 76, 32);  // pixel format size
    put32(header, 108, 0x1000);
    return header;
}

void setFourCC(Bytes& header, uint32_t code) {
    put32(header, 80, 0x4);
    put32(header, 84, code);
}

// Leaves the FourCC at offset 84 as it was, so use it on a header that has not been through
// setFourCC.
void setMasks(Bytes& header, uint32_t pixelFlags, uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    put32(header, 80, pixelFlags);
    put32(header, 88, bitCount);
    put32(header, 92, r);
    put32(header, 96, g);
    put32(header, 100, b);
    put32(header, 104, a);
}

void setCaps2(Bytes& header, uint32_t caps2) {
    put32(header, 112, caps2);
}

Bytes dx10Header(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t dxgiFormat, uint32_t dimension,
                 uint32_t miscFlags, uint32_t arraySize) {
    Bytes header = legacyHeader(width, height, mipCount);
    setFourCC(header, fourCC("DX10"));
    // 128 + 20 bytes. Four words are set below, and the fifth, at 144, stays zero.
    header.resize(148, 0);
    put32(header, 128, dxgiFormat);
    put32(header, 132, dimension);
    put32(header, 136, miscFlags);
    put32(header, 140, arraySize);
    return header;
}

Bytes pattern(size_t count, uint8_t first) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; i++) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

namespace {

void appendBig32(Bytes& bytes, uint32_t value) {
    for (int i = 3; i >= 0; i--) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
// checksum covers type and data; with empty data, as for IEND, it covers just the four type bytes.
void appendChunk(Bytes& file, const char (&type)[5], const Bytes& data) {
    appendBig32(file, static_cast<uint32_t>(data.size()));
    // An index and not a pointer, because the insertions below may reallocate the vector.
    const size_t typeAt = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    appendBig32(file, static_cast<uint32_t>(crc32(0, file.data() + typeAt, static_cast<uInt>(4 + data.size()))));
}

}  // namespace

Bytes png(uint32_t width, uint32_t height, uint32_t bitDepth, const Bytes& samples) {
    Bytes file{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    appendBig32(header, width);
    appendBig32(header, height);
    header.insert(header.end(), {static_cast<uint8_t>(bitDepth), 6, 0, 0, 0});
    appendChunk(file, "IHDR", header);
    // Four channels per texel: 5 texels at 8 bits make 20 bytes, 2 texels at 16 bits make 16.
    // `samples` must hold `height` such rows, or the copy below reads past its end.
    const size_t rowBytes = size_t{width} * 4 * (bitDepth / 8);
    Bytes raw;
    for (uint32_t row = 0; row < height; row++) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), samples.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                   samples.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes));
    }
    // compressBound gives the worst case for the buffer; compress then replaces packedSize with
    // the real length, and the resize cuts off the unused rest.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    appendChunk(file, "IDAT", packed);
    appendChunk(file, "IEND", {});
    return file;
}

// Only the number of blocks is stored, not that of the pitches, so rowPitches needs one value per
// block for the fields after it to be found where they belong.
void appendEntry(Bytes& file, const LowMipEntry& entry) {
    append32(file, entry.magic);
    append32(file, entry.version);
    append32(file, entry.width);
    append32(file, entry.height);
    append32(file, entry.format);
    append32(file, static_cast<uint32_t>(entry.blocks.size()));
    append32(file, static_cast<uint32_t>(entry.path.size()));
    for (const Bytes& block : entry.blocks) {
        append32(file, static_cast<uint32_t>(block.size()));
    }
    for (uint32_t pitch : entry.rowPitches) {
        append32(file, pitch);
    }
    file.insert(file.end(), entry.path.begin(), entry.path.end());
    for (const Bytes& block : entry.blocks) {
        // Rounds up from the start of the whole file, not of the entry: 41 becomes 512, and 512
        // stays 512. Later entries therefore align correctly too.
        file.resize((file.size() + 511) / 512 * 512, 0);
        file.insert(file.end(), block.begin(), block.end());
    }
}

}  // namespace replacement_files
