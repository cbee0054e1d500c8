/*
 * Turns the first bytes of a DDS file into a descriptor of its format, type, dimensions and
 * pitches, without touching the pixel data. The size and magic checks come first and the
 * descriptor is reset. The format then comes either from the extension after the legacy header or
 * from the legacy pixel format, which is matched against two tables. The pitches are derived last,
 * because they need the final format, width and height. An unmatched legacy format is reported as
 * UNKNOWN in the descriptor and does not by itself make the read fail.
 */
#include "ulvo/dds_header.h"

#include <limits>

#include "ulvo/dxgi_format.h"

namespace Ulvo {
namespace {

// Offsets from the start of the file.
constexpr size_t flagsOffset = 8;
constexpr size_t heightOffset = 12;
constexpr size_t widthOffset = 16;
constexpr size_t depthOffset = 24;
constexpr size_t mipCountOffset = 28;
constexpr size_t pixelFlagsOffset = 80;
constexpr size_t fourCCOffset = 84;
constexpr size_t bitCountOffset = 88;
constexpr size_t masksOffset = 92;  // R, G, B, A
constexpr size_t caps2Offset = 112;
constexpr size_t dx10FormatOffset = 128;
constexpr size_t dx10DimensionOffset = 132;
constexpr size_t dx10MiscFlagsOffset = 136;
constexpr size_t dx10ArraySizeOffset = 140;
// The legacy size covers every offset up to caps2, and the extended size adds 20 bytes that cover
// the DX10 fields. readDDSHeader compares the input with these before the matching reads.
constexpr uint32_t legacyHeaderSize = 128;
constexpr uint32_t dx10HeaderSize = 148;

// Header and pixel-format flags.
constexpr uint32_t depthFlag = 0x800000;
constexpr uint32_t pixelAlpha = 0x2;
constexpr uint32_t pixelFourCC = 0x4;
constexpr uint32_t pixelRGB = 0x40;
constexpr uint32_t pixelLuminance = 0x20000;
constexpr uint32_t pixelBump = 0x80000;
constexpr uint32_t caps2CubeMap = 0x200;
// Six bits, 10 to 15, one for each face of the cube.
constexpr uint32_t caps2AllFaces = 0xFC00;
constexpr uint32_t caps2Volume = 0x200000;
constexpr uint32_t dx10MiscTextureCube = 0x4;

// Packs four characters with the first in the lowest byte, as a little-endian read of the file
// yields them: "DX10" becomes 0x30315844. The array length of 5 includes the terminating null. The
// casts to uint8_t keep a negative char from spreading its sign into the higher bytes.
constexpr uint32_t fourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// Assembles the value byte by byte, so neither the alignment of the data nor the host's byte order
// matters. There is no bounds check: the caller must have made sure that offset + 4 bytes exist.
uint32_t readU32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint32_t atLeastOne(uint32_t value) {
    return value == 0 ? 1 : value;
}

// Small numeric codes and packed characters share one table because both are stored in the same
// header field.
struct FourCCFormat {
    uint32_t code;
    uint32_t format;
};

// The Direct3D 9 format codes and the FourCCs of the block-compressed and packed formats.
constexpr FourCCFormat fourCCFormats[] = {
    {23, dxgi::B5G6R5_UNORM},
    {25, dxgi::B5G5R5A1_UNORM},
    {26, dxgi::B4G4R4A4_UNORM},
    {28, dxgi::R8_UNORM},
    {31, dxgi::R10G10B10A2_UNORM},
    {36, dxgi::R16G16B16A16_UNORM},
    {110, dxgi::R16G16B16A16_SNORM},
    {111, dxgi::R16_FLOAT},
    {112, dxgi::R16G16_FLOAT},
    {113, dxgi::R16G16B16A16_FLOAT},
    {114, dxgi::R32_FLOAT},
    {115, dxgi::R32G32_FLOAT},
    {116, dxgi::R32G32B32A32_FLOAT},
    {fourCC("DXT1"), dxgi::BC1_UNORM},
    {fourCC("DXT2"), dxgi::BC2_UNORM},
    {fourCC("DXT3"), dxgi::BC2_UNORM},
    {fourCC("DXT4"), dxgi::BC3_UNORM},
    {fourCC("DXT5"), dxgi::BC3_UNORM},
    {fourCC("ATI1"), dxgi::BC4_UNORM},
    {fourCC("BC4U"), dxgi::BC4_UNORM},
    {fourCC("BC4S"), dxgi::BC4_SNORM},
    {fourCC("ATI2"), dxgi::BC5_UNORM},
    {fourCC("BC5U"), dxgi::BC5_UNORM},
    {fourCC("BC5S"), dxgi::BC5_SNORM},
    {fourCC("RGBG"), dxgi::R8G8_B8G8_UNORM},
    {fourCC("GRGB"), dxgi::G8R8_G8B8_UNORM},
    {fourCC("YUY2"), dxgi::YUY2},
};

// A pixel format described by its flag, bit count and channel masks. `anyAlpha` ignores the
// alpha mask.
struct MaskFormat {
    uint32_t flag;
    uint32_t bitCount;
    uint32_t r, g, b, a;
    bool anyAlpha;
    uint32_t format;
};

// Flag, bit count and masks must match exactly. Entries can differ in alpha alone: 32-bit RGB with
// red in 0xFF0000 is B8G8R8A8 with alpha mask 0xFF000000, but B8G8R8X8 with alpha mask 0.
constexpr MaskFormat maskFormats[] = {
    {pixelRGB, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, false, dxgi::B5G5R5A1_UNORM},
    {pixelRGB, 16, 0xF800, 0x7E0, 0x1F, 0, false, dxgi::B5G6R5_UNORM},
    {pixelRGB, 16, 0xF00, 0xF0, 0xF, 0xF000, false, dxgi::B4G4R4A4_UNORM},
    {pixelRGB, 24, 0xFF0000, 0xFF00, 0xFF, 0, true, dxgi::B8G8R8X8_UNORM},
    {pixelRGB, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false, dxgi::R8G8B8A8_UNORM},
    {pixelRGB, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false, dxgi::B8G8R8A8_UNORM},
    {pixelRGB, 32, 0xFF0000, 0xFF00, 0xFF, 0, false, dxgi::B8G8R8X8_UNORM},
    {pixelRGB, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, false, dxgi::R10G10B10A2_UNORM},
    {pixelRGB, 32, 0xFFFF, 0xFFFF0000, 0, 0, false, dxgi::R16G16_UNORM},
    {pixelRGB, 32, 0xFFFFFFFF, 0, 0, 0, false, dxgi::R32_FLOAT},
    {pixelLuminance, 8, 0xFF, 0, 0, 0, false, dxgi::R8_UNORM},
    {pixelLuminance, 8, 0xFF, 0, 0, 0xFF00, false, dxgi::R8G8_UNORM},
    {pixelLuminance, 16, 0xFF, 0, 0, 0xFF00, false, dxgi::R8G8_UNORM},
    {pixelLuminance, 16, 0xFFFF, 0, 0, 0, false, dxgi::R16_UNORM},
    {pixelBump, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false, dxgi::R8G8B8A8_SNORM},
    {pixelBump, 32, 0xFFFF, 0xFFFF0000, 0, 0, false, dxgi::R16G16_SNORM},
    {pixelBump, 16, 0xFF, 0xFF00, 0, 0, false, dxgi::R8G8_SNORM},
};

uint32_t formatOfFourCC(uint32_t code) {
    for (const FourCCFormat& entry : fourCCFormats) {
        if (entry.code == code) {
            return entry.format;
        }
    }
    return dxgi::UNKNOWN;
}

// The first flag among RGB, luminance, alpha and bump that is set decides which table applies.
uint32_t formatOfMasks(std::span<const uint8_t> bytes, uint32_t pixelFlags) {
    const uint32_t bitCount = readU32(bytes, bitCountOffset);
    // Alpha counts as a format of its own only without RGB and luminance, since RGB files with an
    // alpha channel set this flag too. Here only the bit count matters; the masks are not read.
    if ((pixelFlags & pixelRGB) == 0 && (pixelFlags & pixelLuminance) == 0 && (pixelFlags & pixelAlpha) != 0) {
        return bitCount == 8 ? dxgi::A8_UNORM : dxgi::UNKNOWN;
    }
    // Stays 0 when no flag is set. No table entry has flag 0, so the search then ends in UNKNOWN.
    uint32_t table = 0;
    for (uint32_t flag : {pixelRGB, pixelLuminance, pixelBump}) {
        if ((pixelFlags & flag) != 0) {
            table = flag;
            break;
        }
    }
    const uint32_t r = readU32(bytes, masksOffset);
    const uint32_t g = readU32(bytes, masksOffset + 4);
    const uint32_t b = readU32(bytes, masksOffset + 8);
    const uint32_t a = readU32(bytes, masksOffset + 12);
    for (const MaskFormat& entry : maskFormats) {
        if (entry.flag == table && entry.bitCount == bitCount && entry.r == r && entry.g == g && entry.b == b &&
            (entry.anyAlpha || entry.a == a)) {
            return entry.format;
        }
    }
    return dxgi::UNKNOWN;
}

// Format and type from the legacy header; false for a cube map without all six faces.
bool readLegacyFormat(std::span<const uint8_t> bytes, DDSDescriptor& descriptor) {
    const uint32_t pixelFlags = readU32(bytes, pixelFlagsOffset);
    descriptor.format = (pixelFlags & pixelFourCC) != 0 ? formatOfFourCC(readU32(bytes, fourCCOffset))
                                                        : formatOfMasks(bytes, pixelFlags);
    const uint32_t caps2 = readU32(bytes, caps2Offset);
    // Either mark is enough for a volume, and it is tested before the cube flag, so a file with
    // both is a volume. The depth read earlier is kept.
    if ((readU32(bytes, flagsOffset) & depthFlag) != 0 || (caps2 & caps2Volume) != 0) {
        descriptor.type = DDSType::TEXTURE_3D;
    } else if ((caps2 & caps2CubeMap) != 0) {
        // A cube with five faces, such as face bits 0x7C00, is rejected here.
        if ((caps2 & caps2AllFaces) != caps2AllFaces) {
            return false;
        }
        descriptor.type = DDSType::CUBE_MAP;
        descriptor.depth = 1;
    }
    return true;
}

void readDX10Extension(std::span<const uint8_t> bytes, DDSDescriptor& descriptor) {
    // The extension stores a DXGI format number directly, so no table lookup is needed.
    descriptor.format = readU32(bytes, dx10FormatOffset);
    descriptor.arraySize = readU32(bytes, dx10ArraySizeOffset);
    // The values are Direct3D resource dimensions. Any other value leaves the type of the freshly
    // reset descriptor and the depth from the legacy header.
    switch (readU32(bytes, dx10DimensionOffset)) {
        case 2:
            descriptor.depth = 1;
            descriptor.type = DDSType::TEXTURE_1D;
            break;
        case 3:
            descriptor.depth = 1;
            descriptor.type = (readU32(bytes, dx10MiscFlagsOffset) & dx10MiscTextureCube) != 0 ? DDSType::CUBE_MAP
                                                                                               : DDSType::TEXTURE_2D;
            break;
        case 4:
            // Volume textures cannot form arrays, so the stored count is overridden; the depth
            // stays.
            descriptor.arraySize = 1;
            descriptor.type = DDSType::TEXTURE_3D;
            break;
        default:
            break;
    }
}

// Block size, bits, flags and the pitches of mip 0, computed in 64 bits; false when a pitch
// does not fit the descriptor's 32 bits.
bool deriveSizes(DDSDescriptor& descriptor) {
    descriptor.compressed = dxgi::isBlockCompressed(descriptor.format);
    descriptor.sRGB = dxgi::isSRGB(descriptor.format);
    descriptor.bitsPerPixelOrBlock = dxgi::bitsPerPixelOrBlock(descriptor.format);
    descriptor.blockWidth = descriptor.compressed ? 4 : 1;
    descriptor.blockHeight = descriptor.compressed ? 4 : 1;
    // Rounds up to whole blocks: a width of 5 with 4-texel blocks gives (5 + 3) / 4 = 2 blocks,
    // and at 64 bits per block a row pitch of 16 bytes. Uncompressed formats use blocks of 1, so
    // this is just the width.
    const uint64_t blocksPerRow = (uint64_t{descriptor.width} + descriptor.blockWidth - 1) / descriptor.blockWidth;
    const uint64_t rowPitch = (blocksPerRow * descriptor.bitsPerPixelOrBlock + 7) / 8;
    const uint64_t depthPitch = rowPitch * descriptor.height / descriptor.blockHeight;
    constexpr uint64_t largest = std::numeric_limits<uint32_t>::max();
    // The row pitch test also covers a wrapped product: a row pitch that fits 32 bits times a
    // 32-bit height cannot exceed 64 bits.
    if (rowPitch > largest || depthPitch > largest) {
        return false;
    }
    descriptor.rowPitch = static_cast<uint32_t>(rowPitch);
    descriptor.depthPitch = static_cast<uint32_t>(depthPitch);
    return true;
}

}  // namespace

bool readDDSHeader(std::span<const uint8_t> bytes, DDSDescriptor& descriptor) {
    // The size is tested first, so the magic is read only when it exists. A failure here leaves
    // the caller's descriptor unchanged, while later failures leave it partly filled.
    if (bytes.size() < legacyHeaderSize || readU32(bytes, 0) != ddsMagic) {
        return false;
    }
    descriptor = DDSDescriptor{};
    // A zero dimension or mip count is read as 1, so later arithmetic never sees an empty texture.
    descriptor.width = atLeastOne(readU32(bytes, widthOffset));
    descriptor.height = atLeastOne(readU32(bytes, heightOffset));
    descriptor.depth = atLeastOne(readU32(bytes, depthOffset));
    descriptor.mipCount = atLeastOne(readU32(bytes, mipCountOffset));
    // The code alone is not enough: without the FourCC flag that field has no meaning and the
    // masks describe the format.
    const bool extended =
        (readU32(bytes, pixelFlagsOffset) & pixelFourCC) != 0 && readU32(bytes, fourCCOffset) == fourCC("DX10");
    if (extended) {
        if (bytes.size() < dx10HeaderSize) {
            return false;
        }
        readDX10Extension(bytes, descriptor);
        descriptor.headerSize = dx10HeaderSize;
    } else if (!readLegacyFormat(bytes, descriptor)) {
        return false;
    }
    return deriveSizes(descriptor);
}

}  // namespace Ulvo
