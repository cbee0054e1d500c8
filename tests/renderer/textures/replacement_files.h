#pragma once
// Replacement image files built byte by byte for the tests: DDS files with a legacy or a DX10
// header, PNG files of 8 or 16 bits per channel (stored through zlib, rows unfiltered) and
// low-mip cache files.
#include <cstdint>
#include <string>
#include <vector>

namespace replacement_files {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& bytes, size_t offset, uint32_t value);
void append32(Bytes& bytes, uint32_t value);
uint32_t fourCC(const char (&code)[5]);

// The 128 bytes of a legacy header: magic, size 124, flags, height, width, depth and mip count;
// the pixel format is filled by the helpers below.
Bytes legacyHeader(uint32_t width, uint32_t height, uint32_t mipCount);
void setFourCC(Bytes& header, uint32_t code);
void setMasks(Bytes& header, uint32_t pixelFlags, uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
void setCaps2(Bytes& header, uint32_t caps2);
// The legacy header with the "DX10" FourCC and the 20-byte extension after it.
Bytes dx10Header(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t dxgiFormat, uint32_t dimension = 3,
                 uint32_t miscFlags = 0, uint32_t arraySize = 1);

// `count` bytes counting up from `first`, wrapping.
Bytes pattern(size_t count, uint8_t first);

// A PNG of colour type RGBA with `bitDepth` 8 or 16; `samples` holds width x height x 4
// samples, each 1 or 2 bytes (big-endian, as PNG stores them).
Bytes png(uint32_t width, uint32_t height, uint32_t bitDepth, const Bytes& samples);

// One low-mip cache entry; `blocks` holds each mip's data, whose size is the block's length.
struct LowMipEntry {
    uint32_t magic = 0x434D4F4C;
    uint32_t version = 3;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    std::string path;
    std::vector<uint32_t> rowPitches;
    std::vector<Bytes> blocks;
};
// Appends an entry to a file, each mip block at the next multiple of 512.
void appendEntry(Bytes& file, const LowMipEntry& entry);

}  // namespace replacement_files
