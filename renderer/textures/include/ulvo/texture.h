#pragma once
// The records of the texture cache: the tile descriptor of a TMEM load, one cached texture (the
// same record describes a replacement texture from a pack) and one upload waiting for the
// texture thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "ulvo/rdp_records.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// The tile descriptor of a TMEM load: fmt, siz, line (64-bit TMEM words per row), tmem (start
// word 0-511), palette, clamp and mask settings and the tile's bounds. It is the display
// processor's own tile descriptor, so what a load used is handed on as it is.
using LoadTile = RDPTileDescriptor;

// One cached texture. Destroying it releases, in this order, its copy of the TMEM bytes, its
// TMEM texture and its decoded texture.
struct Texture {
    // Makes a replacement image the decoded texture: creates a 2-D texture on `device`, lays its
    // data out in a new staging buffer (upload heap; from `uploadPool` under `uploadPoolMutex`
    // when a pool is given) and records into `commandList` one barrier to the copy-destination
    // layout and one buffer-to-texture copy per mip level. On success the staging buffer goes
    // into `uploadBuffer` (destroying what it held), which the caller keeps until the commands
    // have run, and format, width, height, mipmaps and memory describe the texture. On failure
    // nothing is recorded and neither the record nor `uploadBuffer` changes.
    //
    // setDDS takes a whole DDS file. Block-compressed data stays compressed and the texture is
    // rounded up to whole blocks; mips sit at 512-byte aligned offsets with rows re-pitched to
    // 256 bytes. It fails for 1-D, 3-D and cube-map files, for formats without a render format
    // (and the typeless BC5, BC6H and BC7), for more mips than the size allows, and for files
    // shorter than their mips.
    bool setDDS(vantle::RenderDevice& device, vantle::RenderCommandList& commandList, std::span<const uint8_t> bytes,
                std::unique_ptr<vantle::RenderBuffer>& uploadBuffer, vantle::RenderPool* uploadPool,
                std::mutex* uploadPoolMutex);
    // setRGBA32 takes width x height tightly packed R8G8B8A8 texels and makes one mip level with
    // rows re-pitched to 256 bytes.
    bool setRGBA32(vantle::RenderDevice& device, vantle::RenderCommandList& commandList, const uint8_t* pixels,
                   uint32_t width, uint32_t height, std::unique_ptr<vantle::RenderBuffer>& uploadBuffer,
                   vantle::RenderPool* uploadPool, std::mutex* uploadPoolMutex);

    uint64_t creationSubmission = 0;
    // The RGBA32 texture decoded from TMEM (null when no decode was asked); for a replacement,
    // its GPU texture.
    std::unique_ptr<vantle::RenderTexture> decodedTexture;
    // The upload's bytes as a 1-D R8_UINT texture of at least one texel; null for replacements.
    std::unique_ptr<vantle::RenderTexture> tmemTexture;
    // R8_UINT when created, R8G8B8A8_UNORM once a decode has been recorded.
    vantle::RenderFormat format = vantle::RenderFormat::R8_UINT;
    uint32_t width = 0;  // texels, as given with the upload
    uint32_t height = 0;
    uint32_t tlut = 0;  // other-mode TLUT bits: 0 none, 0x8000 RGBA16 palette, 0xC000 IA16 palette
    LoadTile loadTile;
    uint32_t mipmaps = 0;        // mip levels of a replacement; 0 for cache textures
    uint64_t memory = 0;         // GPU bytes of a replacement; 0 for cache textures
    std::vector<uint8_t> bytes;  // the 4096 TMEM bytes, or none for a texture known by hash only
    bool decode = false;         // whether an RGBA32 decode was asked
};

// One upload queued by the texture manager.
struct TextureUpload {
    uint64_t hash = 0;
    uint64_t creationSubmission = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    std::vector<uint8_t> bytes;
    bool decode = false;
};

}  // namespace Ulvo
