#pragma once
// The low-mip cache of a texture pack ("ulvo-low-mip-cache.bin" at the pack root): small,
// GPU-ready versions of the pack's streamed textures, shown as placeholders until the full
// images have been streamed in. No part of the renderer writes the file.
//
// The file is a run of entries; integers are little-endian u32. An entry: "LOMC", version (0 to
// 3), width and height of mip 0, DXGI format, mip count n, path length p, n mip data sizes, n
// row pitches, the path (UTF-8, no terminator, backslashes allowed), then the n mip blocks, each
// at the next file offset that is a multiple of 512 and laid out with its row pitch as the GPU
// copy reads it. The next entry follows the last block directly.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ulvo/texture.h"
#include "vantle/render_interface.h"

namespace Ulvo {

struct LowMipTexture {
    std::unique_ptr<Texture> texture;
    bool barrierIssued = false;  // its barrier to the shader-read layout has been recorded
};

// Pack-relative path (forward slashes) -> its low-mip texture.
using LowMipTextureMap = std::unordered_map<std::string, LowMipTexture>;

// One mip block of an entry and the copy footprint that reads it.
struct LowMipBlock {
    uint64_t offset = 0;  // in the file
    uint32_t size = 0;
    uint32_t rowPitch = 0;
    uint32_t rowWidth = 0;  // texels: b * ceil(row pitch / bytes per texel or block), b = 4 for BC formats
};

struct LowMipEntry {
    uint32_t version = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;  // DXGI
    vantle::RenderFormat renderFormat = vantle::RenderFormat::UNKNOWN;
    std::string path;  // backslashes turned to forward slashes
    std::vector<LowMipBlock> blocks;
};

inline constexpr uint32_t lowMipMagic = 0x434D4F4C;  // "LOMC"
inline constexpr uint32_t newestLowMipVersion = 3;

// Reads every entry of a low-mip cache file. False, with `entries` undefined, when any entry
// is unusable: a wrong magic, a version above 3, fields or blocks past the end of the bytes, a
// width, height or mip count of 0, more mips than the size has, a format without a render
// format, or a block shorter than the rows its copy reads.
bool readLowMipEntries(std::span<const uint8_t> bytes, std::vector<LowMipEntry>& entries);

class LowMipCache {
public:
    // Reads a whole low-mip cache file into `textures`. Checks the whole file first; then copies
    // it into one new upload buffer (stored in `uploadBuffer`, destroying what it held, to be kept
    // until the commands have run), creates a 2-D texture for every entry whose path `textures`
    // does not hold yet (the first of several entries for one path wins), and records one
    // barrier call taking them all to the copy-destination layout followed by one copy per mip,
    // in entry and mip order. The new textures join `textures` with their barrier not issued, and
    // the sum of their memory (their mip data sizes) is added to `totalMemory`.
    // False, with nothing created, recorded or added and `uploadBuffer` left as it was, when the
    // file is unusable (readLowMipEntries) or a GPU object cannot be made.
    static bool load(vantle::RenderDevice& device, vantle::RenderCommandList& commandList,
                     std::span<const uint8_t> bytes, std::unique_ptr<vantle::RenderBuffer>& uploadBuffer,
                     LowMipTextureMap& textures, uint64_t& totalMemory);
};

}  // namespace Ulvo
