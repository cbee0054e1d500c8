/*
 * Reads a cache of small mips, a plain sequence of entries each holding a header, two size tables,
 * a path and aligned mip blocks, and uploads them as textures. Parsing checks each entry against
 * the byte span before anything is created from it. Loading then works in stages: create the
 * textures for new paths, copy the whole cache into one staging buffer, record barriers and
 * copies, and last publish the textures in the map. Whatever can report failure comes before the
 * recording, so a false result leaves the command list, the map and the memory total as they were.
 */
#include "ulvo/low_mip_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "replacement_upload_commands.h"
#include "ulvo/dxgi_format.h"
#include "ulvo/pack_paths.h"

namespace Ulvo {
namespace {

// Seven 32-bit fields of 4 bytes each.
constexpr uint64_t fixedHeaderSize = 28;  // magic to path length
constexpr uint64_t largestU32 = std::numeric_limits<uint32_t>::max();

// Assembles little-endian bytes one by one, so the offset needs no alignment. The caller must have
// checked that four bytes are there.
uint32_t readU32(std::span<const uint8_t> bytes, uint64_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

bool isBlockCompressed(vantle::RenderFormat format) {
    // Relies on the block-compressed formats being consecutive in the enumeration.
    return format >= vantle::RenderFormat::BC1_TYPELESS && format <= vantle::RenderFormat::BC7_UNORM_SRGB;
}

// The copy of a mip of footprint width x height reads `rows` rows, each `rowWidth / b` texels
// or blocks apart, the last one only as wide as the footprint. True when that lies inside the
// block and the rows are at least as wide as the footprint.
bool blockHoldsItsCopy(const LowMipBlock& block, uint64_t width, uint64_t height, uint64_t blockSide,
                       uint64_t formatSize) {
    // Example: an 8 x 8 mip with 4 x 4 blocks of 16 bytes and a row pitch of 256 has 16 units per
    // row, 2 of them used. Its stride is 256 and its last row 32 bytes, so 288 bytes are enough
    // for the two rows and 287 are not.
    const uint64_t unitsPerRow = divideRoundingUp(block.rowPitch, formatSize);
    const uint64_t unitsWide = divideRoundingUp(width, blockSide);
    if (unitsPerRow < unitsWide) {
        return false;
    }
    const uint64_t rows = divideRoundingUp(height, blockSide);
    const uint64_t stride = unitsPerRow * formatSize;
    const uint64_t lastRow = unitsWide * formatSize;
    // The first test keeps the subtraction from wrapping. Dividing avoids a product that could
    // overflow, and the stride is not zero because a row holds at least the footprint's width.
    if (lastRow > block.size || rows - 1 > (block.size - lastRow) / stride) {
        return false;
    }
    return true;
}

// Reads the entry at `offset`, moving `offset` past its last block.
bool readEntry(std::span<const uint8_t> bytes, uint64_t& offset, LowMipEntry& entry) {
    const uint64_t size = bytes.size();
    // The offset never exceeds the size here, since the previous entry's last block was checked to
    // end within it.
    if (size - offset < fixedHeaderSize || readU32(bytes, offset) != lowMipMagic) {
        return false;
    }
    entry.version = readU32(bytes, offset + 4);
    entry.width = readU32(bytes, offset + 8);
    entry.height = readU32(bytes, offset + 12);
    entry.format = readU32(bytes, offset + 16);
    const uint64_t mipCount = readU32(bytes, offset + 20);
    const uint64_t pathLength = readU32(bytes, offset + 24);
    entry.renderFormat = dxgi::renderFormatOf(entry.format);
    // A full chain is the most allowed: 256 x 64 has bit width 9, so at most 9 mips. This also
    // caps the count at 32, which keeps the shifts by mip index below in range and the tables
    // small.
    if (entry.version > newestLowMipVersion || entry.width == 0 || entry.height == 0 || mipCount == 0 ||
        mipCount > static_cast<uint64_t>(std::bit_width(std::max(entry.width, entry.height))) ||
        entry.renderFormat == vantle::RenderFormat::UNKNOWN) {
        return false;
    }
    const uint64_t sizesOffset = offset + fixedHeaderSize;
    // Two tables of 32-bit values follow the header, first all block sizes, then all row pitches,
    // hence 8 bytes per mip.
    const uint64_t pathOffset = sizesOffset + 8 * mipCount;
    // Comparing with what is left, after the offset itself is known to fit, cannot wrap.
    if (pathOffset > size || pathLength > size - pathOffset) {
        return false;
    }
    entry.path.assign(reinterpret_cast<const char*>(bytes.data() + pathOffset), pathLength);
    toForwardSlashes(entry.path);
    offset = pathOffset + pathLength;

    const uint64_t blockSide = isBlockCompressed(entry.renderFormat) ? 4 : 1;
    const uint64_t formatSize = vantle::RenderFormatSize(entry.renderFormat);
    entry.blocks.clear();
    for (uint64_t i = 0; i < mipCount; i++) {
        LowMipBlock block;
        block.size = readU32(bytes, sizesOffset + 4 * i);
        block.rowPitch = readU32(bytes, sizesOffset + 4 * (mipCount + i));
        // Converts the pitch from bytes to texels: 512 bytes of 16-byte blocks are 32 blocks, or
        // 128 texels. Kept in 64 bits until it is known to fit the 32-bit field.
        const uint64_t rowWidth = blockSide * divideRoundingUp(block.rowPitch, formatSize);
        // Blocks are aligned relative to the start of the whole cache, not of the entry, so the
        // offset also holds in the staging buffer.
        block.offset = alignUp(offset, mipAlignment);
        if (block.offset > size || block.size > size - block.offset || rowWidth > largestU32 ||
            !blockHoldsItsCopy(block, std::max<uint64_t>(entry.width >> i, 1), std::max<uint64_t>(entry.height >> i, 1),
                               blockSide, formatSize)) {
            return false;
        }
        block.rowWidth = static_cast<uint32_t>(rowWidth);
        offset = block.offset + block.size;
        entry.blocks.push_back(block);
    }
    return true;
}

// Counts the bytes stored in the cache, row padding included.
uint64_t memoryOf(const LowMipEntry& entry) {
    uint64_t memory = 0;
    for (const LowMipBlock& block : entry.blocks) {
        memory += block.size;
    }
    return memory;
}

}  // namespace

bool readLowMipEntries(std::span<const uint8_t> bytes, std::vector<LowMipEntry>& entries) {
    entries.clear();
    uint64_t offset = 0;
    // Bytes left after an entry must form another complete entry. Empty input succeeds with no
    // entries; on failure the entries read so far stay in the vector.
    while (offset < bytes.size()) {
        LowMipEntry entry;
        if (!readEntry(bytes, offset, entry)) {
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

bool LowMipCache::load(vantle::RenderDevice& device, vantle::RenderCommandList& commandList,
                       std::span<const uint8_t> bytes, std::unique_ptr<vantle::RenderBuffer>& uploadBuffer,
                       LowMipTextureMap& textures, uint64_t& totalMemory) {
    std::vector<LowMipEntry> entries;
    if (!readLowMipEntries(bytes, entries)) {
        return false;
    }
    // The entries whose paths are new, each path once, with their textures.
    std::vector<const LowMipEntry*> newEntries;
    std::vector<std::unique_ptr<Texture>> newTextures;
    std::unordered_set<std::string> pathsTaken;
    for (const LowMipEntry& entry : entries) {
        // A texture already in the map wins over the cache, and within the cache the first entry
        // of a path wins.
        if (textures.contains(entry.path) || !pathsTaken.insert(entry.path).second) {
            continue;
        }
        auto texture = std::make_unique<Texture>();
        texture->decodedTexture = device.createTexture(replacementTextureDesc(
            entry.renderFormat, entry.width, entry.height, static_cast<uint32_t>(entry.blocks.size())));
        if (texture->decodedTexture == nullptr) {
            return false;
        }
        texture->format = entry.renderFormat;
        texture->width = entry.width;
        texture->height = entry.height;
        texture->mipmaps = static_cast<uint32_t>(entry.blocks.size());
        texture->memory = memoryOf(entry);
        // These pointers stay valid because the entries vector no longer changes.
        newEntries.push_back(&entry);
        newTextures.push_back(std::move(texture));
    }
    // Nothing new to upload is a success, and uploadBuffer is left alone.
    if (newTextures.empty()) {
        return true;
    }

    auto staging = createStagingBuffer(device, bytes.size(), nullptr, nullptr);
    void* mapped = staging != nullptr ? staging->map(0, nullptr) : nullptr;
    if (mapped == nullptr) {
        return false;
    }
    // The cache is copied whole, skipped entries included, so that block offsets can be used
    // unchanged as buffer offsets.
    std::memcpy(mapped, bytes.data(), bytes.size());
    staging->unmap(0, nullptr);

    std::vector<vantle::RenderTexture*> created;
    for (const auto& texture : newTextures) {
        created.push_back(texture->decodedTexture.get());
    }
    recordCopyDestinationBarriers(commandList, created);
    for (size_t i = 0; i < newEntries.size(); i++) {
        const LowMipEntry& entry = *newEntries[i];
        for (uint32_t mip = 0; mip < entry.blocks.size(); mip++) {
            const LowMipBlock& block = entry.blocks[mip];
            recordMipCopy(commandList, *created[i], mip, *staging,
                          {entry.renderFormat, std::max(entry.width >> mip, 1u), std::max(entry.height >> mip, 1u), 1,
                           block.rowWidth, block.offset});
        }
    }
    // The recorded copies read this buffer when the command list runs, so the caller must keep it
    // alive until they have finished.
    uploadBuffer = std::move(staging);
    for (size_t i = 0; i < newEntries.size(); i++) {
        // Must come before the next line, which moves the texture away.
        totalMemory += newTextures[i]->memory;
        textures[newEntries[i]->path] = LowMipTexture{std::move(newTextures[i]), false};
    }
    return true;
}

}  // namespace Ulvo
