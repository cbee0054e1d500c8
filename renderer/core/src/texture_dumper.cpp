/*
 * Writes the raw material of one texture to disk: the whole of TMEM, the console memory its texels
 * and palette were loaded from, and JSON descriptions of the tile and those loads. The source
 * addresses are recovered from the RDP's load records, looked up by TMEM word, and the range
 * helpers turn a record into an address and a byte count. Those ranges are cut to console memory
 * before writing. All files of a texture share a base name made of its hash and a version.
 */
#include "ulvo/texture_dumper.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "ulvo/rdp.h"
#include "ulvo/state.h"
#include "ulvo/tmem_hash.h"

namespace Ulvo {
namespace {

constexpr uint32_t dumpHashVersion = 5;
// TMEM words are 8 bytes, so word 256 is byte 2048, the start of the upper half, where palettes
// are kept.
constexpr uint32_t paletteWord = 256;

// Shifts as the console's 32-bit shifts take them: by the low five bits of the amount.
uint32_t shiftLeft(uint32_t value, uint32_t amount) {
    // Without the mask, a shift by 32 or more would be undefined in C++; with it, an amount of 32
    // shifts by 0.
    return value << (amount & 31);
}
uint32_t shiftRight(uint32_t value, uint32_t amount) {
    return value >> (amount & 31);
}

const char* loadTypeName(RDPLoadKind kind) {
    switch (kind) {
        case RDPLoadKind::Block:
            return "Block";
        case RDPLoadKind::TLUT:
            return "TLUT";
        default:
            return "Tile";
    }
}

const char* tlutTypeName(uint32_t tlut) {
    switch (tlut) {
        case 0x8000:
            return "RGBA16";
        case 0xC000:
            return "IA16";
        default:
            return "None";
    }
}

nlohmann::json tileObject(const LoadTile& tile) {
    return {{"fmt", tile.fmt},         {"siz", tile.siz},       {"line", tile.line},     {"tmem", tile.tmem},
            {"palette", tile.palette}, {"cms", tile.cms},       {"cmt", tile.cmt},       {"masks", tile.masks},
            {"maskt", tile.maskt},     {"shifts", tile.shifts}, {"shiftt", tile.shiftt}, {"uls", tile.uls},
            {"ult", tile.ult},         {"lrs", tile.lrs},       {"lrt", tile.lrt}};
}

nlohmann::json riceObject(const RDPLoadOperation& load) {
    const RDPTextureImage& texture = load.texture;
    return {{"tile", tileObject(load.tile)},
            {"type", loadTypeName(load.kind)},
            {"texture",
             {{"address", texture.address}, {"fmt", texture.fmt}, {"siz", texture.siz}, {"width", texture.width}}}};
}

void writeBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // A file that cannot be opened is skipped silently, so a failed dump does not disturb
    // rendering. Nothing here creates the folder, which must already exist.
    if (file) {
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

void writeJson(const std::filesystem::path& path, const nlohmann::json& object) {
    std::ofstream file(path, std::ios::trunc);
    if (file) {
        file << object.dump(4) << '\n';
    }
}

// The bytes of console memory [address, address + count) that lie inside it, as held there.
std::span<const uint8_t> consoleBytes(const RDRAMWindow& rdram, uint32_t address, uint32_t count) {
    const uint64_t size = rdram.size();
    const uint64_t start = std::min<uint64_t>(address, size);
    // The sum is taken in 64 bits so that a high address cannot wrap to a low one. In a memory of
    // 0x800000 bytes, address 0x7FFFF0 with count 0x20 yields 16 bytes, and an address past the
    // end yields an empty span.
    const uint64_t end = std::min<uint64_t>(uint64_t{address} + count, size);
    return {rdram.base() + start, static_cast<size_t>(end - start)};
}

// The load of a TMEM word; the record index wraps like the 9-bit TMEM word address.
const RDPLoadOperation& loadOfWord(const RDP& rdp, uint32_t word) {
    return rdp.loadOperations[word % RDP::loadOperationSlots];
}

struct TexelRange {
    uint32_t address = 0;
    uint32_t byteCount = 0;
};

// Where the load that filled the tile read its texels, and how many bytes the texture spans.
TexelRange texelRange(const RDPLoadOperation& load, const LoadTile& tile, uint16_t width, uint16_t height) {
    const RDPTextureImage& texture = load.texture;
    // siz is the log2 of the texel size in half-bytes, hence the final shift by one: 64 texels at
    // siz 2 give 64 << 2 >> 1 = 128 bytes.
    const uint32_t rowBytes = shiftRight(shiftLeft(texture.width, texture.siz), 1);
    const uint32_t columnOffset = shiftRight(shiftLeft(load.tile.uls >> 2, texture.siz), 1);
    uint32_t address = texture.address;
    uint32_t stride = rowBytes;
    uint32_t h = 0;
    if (load.kind == RDPLoadKind::Block) {
        address = texture.address + load.tile.ult * rowBytes + columnOffset;
        stride = std::max<uint32_t>(rowBytes, uint32_t{tile.line} * 8);
        // h is a byte count, not a row count. The shift turns the inclusive texel difference into
        // 8-byte words less one: at siz 2, uls 0 and lrs 1023 give 1023 >> 2 = 255, then 255 * 8 +
        // 8 = 2048 bytes.
        h = shiftRight(uint32_t{load.tile.lrs} - load.tile.uls, 4u - load.tile.siz) * 8 + 8;
    } else if (load.kind == RDPLoadKind::Tile) {
        address = texture.address + (load.tile.ult >> 2) * rowBytes + columnOffset;
        // Tile bounds carry two fraction bits and are inclusive: ult 0 and lrt 124 give 31 - 0 + 1
        // = 32 rows.
        h = ((uint32_t{load.tile.lrt} >> 2) - (load.tile.ult >> 2) + 1) * rowBytes;
    }
    // The sampling tile may span more than the load did, so the larger extent wins. For a TLUT
    // load h stays 0 and only the row span times the height counts.
    const uint32_t rowSpan = std::max(shiftRight(shiftLeft(width, tile.siz), 1), stride);
    return {address, std::max(h, rowSpan * height)};
}

TexelRange paletteRange(const RDPLoadOperation& load) {
    const RDPTextureImage& texture = load.texture;
    const uint32_t rowBytes = shiftRight(shiftLeft(texture.width, texture.siz), 1);
    const uint32_t address =
        texture.address + shiftRight(shiftLeft(load.tile.uls >> 2, texture.siz), 1) + (load.tile.ult >> 2) * rowBytes;
    // Counts 8 bytes per entry in the first row, bounds inclusive, plus a full image row for each
    // further one: uls 0, lrs 60 and equal ult and lrt give 16 * 8 = 128.
    const uint32_t byteCount = ((uint32_t{load.tile.lrs} >> 2) - (load.tile.uls >> 2) + 1) * 8 +
                               ((uint32_t{load.tile.lrt} >> 2) - (load.tile.ult >> 2)) * rowBytes;
    return {address, byteCount};
}

}  // namespace

// Reads TMEM, the load records and console memory live from the State, so it must run before a
// later load or memory write replaces what the tile was made from.
void TextureDumper(uint64_t hash, const State& state, const LoadTile& tile, uint16_t width, uint16_t height,
                   uint32_t tlut) {
    // Sixteen hex digits, ".v5" and the terminator need 20 characters, which fit.
    char baseName[32];
    std::snprintf(baseName, sizeof(baseName), "%016" PRIx64 ".v%u", hash, dumpHashVersion);
    const std::filesystem::path base = state.textureDumpPath / baseName;
    const auto withSuffix = [&](const char* suffix) {
        std::filesystem::path path = base;
        // Appending with += keeps the ".v5" part and adds no separator, as operator/ would.
        path += suffix;
        return path;
    };
    const RDP& rdp = *state.rdp;
    writeBytes(withSuffix(".tmem"), rdp.tmem);

    const RDPLoadOperation& load = loadOfWord(rdp, tile.tmem);
    const TexelRange texels = texelRange(load, tile, width, height);
    if (texels.byteCount != 0) {
        writeBytes(withSuffix(".rice.rdram"), consoleBytes(state.rdram, texels.address, texels.byteCount));
        writeJson(withSuffix(".rice.json"), riceObject(load));
    }

    if (tlut != 0) {
        // A 4-bit tile picks one of the 16-entry palettes, one word per entry: palette 3 starts at
        // word 256 + 48 = 304. Larger texels index from word 256.
        const uint32_t word = tile.siz == 0 ? paletteWord + 16u * tile.palette : paletteWord;
        const RDPLoadOperation& paletteLoad = loadOfWord(rdp, word);
        const TexelRange palette = paletteRange(paletteLoad);
        if (palette.byteCount != 0) {
            writeBytes(withSuffix(".rice.palette.rdram"),
                       consoleBytes(state.rdram, palette.address, palette.byteCount));
        }
        writeJson(withSuffix(".rice.palette.json"), riceObject(paletteLoad));
    }

    writeJson(withSuffix(".tile.json"),
              {{"tile", tileObject(tile)}, {"width", width}, {"height", height}, {"tlut", tlutTypeName(tlut)}});
}

}  // namespace Ulvo
