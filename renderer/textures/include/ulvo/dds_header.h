#pragma once
// The header of a DDS replacement image: the legacy header with its pixel-format tables, or the
// DX10 extension that names a DXGI format directly.
#include <cstdint>
#include <span>

namespace Ulvo {

enum class DDSType : uint8_t {
    TEXTURE_1D = 0,
    TEXTURE_2D = 1,
    TEXTURE_3D = 2,
    CUBE_MAP = 3,
};

struct DDSDescriptor {
    uint32_t format = 0;  // DXGI format number; 0 when the pixel format is not one of the tables'
    DDSType type = DDSType::TEXTURE_2D;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    uint32_t arraySize = 1;
    uint32_t rowPitch = 0;    // bytes of one row (of blocks) of mip 0
    uint32_t depthPitch = 0;  // bytes of one slice of mip 0
    uint32_t bitsPerPixelOrBlock = 0;
    uint32_t blockWidth = 1;  // 4 for the block-compressed formats
    uint32_t blockHeight = 1;
    bool compressed = false;
    bool sRGB = false;
    uint32_t headerSize = 128;  // 148 with the DX10 extension; the image data starts here
};

inline constexpr uint32_t ddsMagic = 0x20534444;  // "DDS "

// Reads the header at the start of `bytes` into `descriptor`. Fails on a wrong magic, on bytes
// shorter than the header (128 bytes, 148 with the DX10 extension), on a legacy cube map that
// lacks a face, and on mip-0 pitches beyond 32 bits. Width, height, depth and mip count of 0
// read as 1.
bool readDDSHeader(std::span<const uint8_t> bytes, DDSDescriptor& descriptor);

}  // namespace Ulvo
