// Replacement image files as GPU textures: DDS files copied as stored (block-compressed data
// stays compressed), PNG files decoded to 8-bit RGBA by stb_image. Both lay their data out in a
// staging buffer with mips at 512-byte aligned offsets and rows at 256-byte pitches, so that
// every mip is a valid copy footprint on either GPU interface.
#include <stb_image.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "replacement_upload_commands.h"
#include "ulvo/dds_header.h"
#include "ulvo/dxgi_format.h"
#include "ulvo/pack_members.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {
namespace {

constexpr uint32_t pngSignature = 0x474E5089;  // 0x89 "PNG"
constexpr uint64_t largestU32 = std::numeric_limits<uint32_t>::max();

// Where one mip level of a DDS file is read from and placed in the staging buffer.
struct DDSMip {
    uint64_t sourceOffset = 0;
    uint64_t sourceRows = 0;  // rows of blocks (of texels when uncompressed) in the file
    uint64_t rowBytes = 0;
    uint64_t rowPitch = 0;  // in the staging buffer
    vantle::RenderTextureCopyFootprint footprint{};
};

struct DDSLayout {
    uint32_t width = 0;  // rounded up to whole blocks
    uint32_t height = 0;
    std::vector<DDSMip> mips;
    uint64_t stagingSize = 0;
};

// The render format a DDS file is uploaded in, UNKNOWN when there is none. The typeless BC5,
// BC6H and BC7 files are refused too: the size tables DDS writers follow disagree on them (some
// take them as uncompressed 32-bit texels), so their data cannot be laid out with confidence.
vantle::RenderFormat uploadFormatOf(uint32_t dxgiFormat) {
    if (dxgiFormat == dxgi::BC5_TYPELESS || dxgiFormat == dxgi::BC6H_TYPELESS || dxgiFormat == dxgi::BC7_TYPELESS) {
        return vantle::RenderFormat::UNKNOWN;
    }
    return dxgi::renderFormatOf(dxgiFormat);
}

// Lays out every mip level, with all sizes in 64 bits. False when the rounded size does not fit
// 32 bits, when there are more mips than the rounded size has, or when a mip ends past the
// file's bytes.
bool layOutDDS(const DDSDescriptor& dds, vantle::RenderFormat format, uint64_t fileSize, DDSLayout& layout) {
    const uint64_t blockWidth = dds.blockWidth;
    const uint64_t blockHeight = dds.blockHeight;
    const uint64_t width = alignUp(dds.width, blockWidth);
    const uint64_t height = alignUp(dds.height, blockHeight);
    if (width > largestU32 || height > largestU32 ||
        dds.mipCount > static_cast<uint64_t>(std::bit_width(std::max(width, height)))) {
        return false;
    }
    layout.width = static_cast<uint32_t>(width);
    layout.height = static_cast<uint32_t>(height);
    const uint64_t formatSize = vantle::RenderFormatSize(format);
    uint64_t sourceOffset = dds.headerSize;
    uint64_t stagingOffset = 0;
    for (uint32_t i = 0; i < dds.mipCount; i++) {
        DDSMip mip;
        const uint64_t blocksPerRow = divideRoundingUp(std::max<uint64_t>(uint64_t{dds.width} >> i, 1), blockWidth);
        mip.sourceRows = divideRoundingUp(std::max<uint64_t>(uint64_t{dds.height} >> i, 1), blockHeight);
        mip.rowBytes = divideRoundingUp(blocksPerRow * dds.bitsPerPixelOrBlock, 8);
        const uint64_t remaining = fileSize - std::min(fileSize, sourceOffset);
        if (mip.rowBytes == 0 || mip.rowBytes > remaining || mip.sourceRows > remaining / mip.rowBytes) {
            return false;
        }
        mip.sourceOffset = sourceOffset;
        sourceOffset += mip.sourceRows * mip.rowBytes;
        mip.rowPitch = alignUp(mip.rowBytes, rowPitchAlignment);
        const uint64_t rowWidth = blockWidth * divideRoundingUp(mip.rowPitch, formatSize);
        if (rowWidth > largestU32) {
            return false;
        }
        stagingOffset = alignUp(stagingOffset, mipAlignment);
        const uint64_t stagingRows = divideRoundingUp(std::max<uint64_t>(height >> i, 1), blockHeight);
        mip.footprint = {format,
                         static_cast<uint32_t>(std::max<uint64_t>(width >> i, 1)),
                         static_cast<uint32_t>(std::max<uint64_t>(height >> i, 1)),
                         1,
                         static_cast<uint32_t>(rowWidth),
                         stagingOffset};
        stagingOffset += stagingRows * mip.rowPitch;
        layout.mips.push_back(mip);
    }
    layout.stagingSize = stagingOffset;
    return true;
}

// Copies `rows` rows of `rowBytes` from `source` to `destination` at `rowPitch` apart, in one
// piece when the rows are already pitched so.
void copyRows(uint8_t* destination, const uint8_t* source, uint64_t rows, uint64_t rowBytes, uint64_t rowPitch) {
    if (rowBytes == rowPitch) {
        std::memcpy(destination, source, rows * rowBytes);
        return;
    }
    for (uint64_t row = 0; row < rows; row++) {
        std::memcpy(destination + row * rowPitch, source + row * rowBytes, rowBytes);
    }
}

uint32_t readU32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint32_t readBigEndianU32(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

// What a PNG header (IHDR) declares of the image's size.
struct PNGHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colourType = 0;
};

// The bytes of filtered pixel data the header declares, filter bytes left out (fewer than any
// interlaced or plain layout of the image holds); 0 for a colour type PNG does not have.
uint64_t declaredPixelBytes(const PNGHeader& header) {
    uint64_t samples = 0;
    switch (header.colourType) {
        case 0:  // grey
        case 3:  // palette indices
            samples = 1;
            break;
        case 4:  // grey and alpha
            samples = 2;
            break;
        case 2:  // RGB
            samples = 3;
            break;
        case 6:  // RGBA
            samples = 4;
            break;
        default:
            return 0;
    }
    const uint64_t rowBits = uint64_t{header.width} * samples * header.bitDepth;
    return uint64_t{header.height} * divideRoundingUp(rowBits, 8);
}

}  // namespace

bool Texture::setDDS(vantle::RenderDevice& device, vantle::RenderCommandList& commandList,
                     std::span<const uint8_t> bytes, std::unique_ptr<vantle::RenderBuffer>& uploadBuffer,
                     vantle::RenderPool* uploadPool, std::mutex* uploadPoolMutex) {
    DDSDescriptor dds;
    if (!readDDSHeader(bytes, dds) || dds.type != DDSType::TEXTURE_2D) {
        return false;
    }
    const vantle::RenderFormat renderFormat = uploadFormatOf(dds.format);
    DDSLayout layout;
    if (renderFormat == vantle::RenderFormat::UNKNOWN || !layOutDDS(dds, renderFormat, bytes.size(), layout)) {
        return false;
    }
    auto texture =
        device.createTexture(replacementTextureDesc(renderFormat, layout.width, layout.height, dds.mipCount));
    if (texture == nullptr) {
        return false;
    }
    auto staging = createStagingBuffer(device, layout.stagingSize, uploadPool, uploadPoolMutex);
    auto* mapped = staging != nullptr ? static_cast<uint8_t*>(staging->map(0, nullptr)) : nullptr;
    if (mapped == nullptr) {
        return false;
    }
    std::memset(mapped, 0, layout.stagingSize);
    for (const DDSMip& mip : layout.mips) {
        copyRows(mapped + mip.footprint.offset, bytes.data() + mip.sourceOffset, mip.sourceRows, mip.rowBytes,
                 mip.rowPitch);
    }
    staging->unmap(0, nullptr);

    vantle::RenderTexture* const created[] = {texture.get()};
    recordCopyDestinationBarriers(commandList, created);
    for (uint32_t i = 0; i < dds.mipCount; i++) {
        recordMipCopy(commandList, *texture, i, *staging, layout.mips[i].footprint);
    }
    decodedTexture = std::move(texture);
    uploadBuffer = std::move(staging);
    format = renderFormat;
    width = layout.width;
    height = layout.height;
    mipmaps = dds.mipCount;
    memory = layout.stagingSize;
    return true;
}

bool Texture::setRGBA32(vantle::RenderDevice& device, vantle::RenderCommandList& commandList, const uint8_t* pixels,
                        uint32_t imageWidth, uint32_t imageHeight, std::unique_ptr<vantle::RenderBuffer>& uploadBuffer,
                        vantle::RenderPool* uploadPool, std::mutex* uploadPoolMutex) {
    const uint64_t rowBytes = uint64_t{imageWidth} * 4;
    const uint64_t rowPitch = alignUp(rowBytes, rowPitchAlignment);
    if (imageWidth == 0 || imageHeight == 0 || rowPitch / 4 > largestU32) {
        return false;
    }
    constexpr vantle::RenderFormat rgba = vantle::RenderFormat::R8G8B8A8_UNORM;
    auto texture = device.createTexture(replacementTextureDesc(rgba, imageWidth, imageHeight, 1));
    if (texture == nullptr) {
        return false;
    }
    const uint64_t stagingSize = imageHeight * rowPitch;
    auto staging = createStagingBuffer(device, stagingSize, uploadPool, uploadPoolMutex);
    auto* mapped = staging != nullptr ? static_cast<uint8_t*>(staging->map(0, nullptr)) : nullptr;
    if (mapped == nullptr) {
        return false;
    }
    copyRows(mapped, pixels, imageHeight, rowBytes, rowPitch);
    staging->unmap(0, nullptr);

    vantle::RenderTexture* const created[] = {texture.get()};
    recordCopyDestinationBarriers(commandList, created);
    recordMipCopy(commandList, *texture, 0, *staging,
                  {rgba, imageWidth, imageHeight, 1, static_cast<uint32_t>(rowPitch / 4), 0});
    decodedTexture = std::move(texture);
    uploadBuffer = std::move(staging);
    format = rgba;
    width = imageWidth;
    height = imageHeight;
    mipmaps = 1;
    memory = stagingSize;
    return true;
}

bool pngFitsFile(std::span<const uint8_t> bytes) {
    constexpr size_t signatureBytes = 8;
    constexpr size_t chunkFrameBytes = 12;  // its length, type and CRC
    constexpr uint32_t headerBytes = 13;
    constexpr uint64_t deflateLargestRatio = 1032;
    if (bytes.size() < signatureBytes) {
        return false;
    }
    std::optional<PNGHeader> header;
    uint64_t imageDataBytes = 0;
    size_t offset = signatureBytes;
    while (bytes.size() - offset >= chunkFrameBytes) {
        const uint8_t* chunk = bytes.data() + offset;
        const uint32_t length = readBigEndianU32(chunk);
        if (length > bytes.size() - offset - chunkFrameBytes) {
            return false;
        }
        const uint8_t* data = chunk + 8;
        if (std::memcmp(chunk + 4, "IHDR", 4) == 0 && length == headerBytes && !header) {
            header = PNGHeader{readBigEndianU32(data), readBigEndianU32(data + 4), data[8], data[9]};
        } else if (std::memcmp(chunk + 4, "IDAT", 4) == 0) {
            imageDataBytes += length;
        } else if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
            break;
        }
        offset += chunkFrameBytes + length;
    }
    if (!header) {
        return true;  // the decoder refuses a file without a header before it allocates
    }
    const uint64_t pixelBytes = declaredPixelBytes(*header);
    return header->width <= replacementImageSideLimit && header->height <= replacementImageSideLimit &&
           pixelBytes <= imageDataBytes * deflateLargestRatio;
}

std::unique_ptr<Texture> TextureCache::loadTextureFromBytes(
    vantle::RenderDevice& device, vantle::RenderCommandList& commandList, std::span<const uint8_t> bytes,
    std::unique_ptr<vantle::RenderBuffer>& uploadBuffer, vantle::RenderPool* uploadPool, std::mutex* uploadPoolMutex) {
    if (bytes.size() < 4) {
        return nullptr;
    }
    auto texture = std::make_unique<Texture>();
    const uint32_t signature = readU32(bytes);
    if (signature == ddsMagic) {
        return texture->setDDS(device, commandList, bytes, uploadBuffer, uploadPool, uploadPoolMutex)
                   ? std::move(texture)
                   : nullptr;
    }
    if (signature != pngSignature || bytes.size() > static_cast<size_t>(INT_MAX) || !pngFitsFile(bytes)) {
        return nullptr;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return nullptr;
    }
    const bool uploaded = texture->setRGBA32(device, commandList, pixels, static_cast<uint32_t>(width),
                                             static_cast<uint32_t>(height), uploadBuffer, uploadPool, uploadPoolMutex);
    stbi_image_free(pixels);
    return uploaded ? std::move(texture) : nullptr;
}

}  // namespace Ulvo
