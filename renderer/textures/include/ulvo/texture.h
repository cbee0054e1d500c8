#pragma once
// The records of the texture cache: the tile descriptor of a TMEM load, one cached texture (the
// same record describes a replacement texture from a pack) and one upload waiting for the
// texture thread.
#include <cstdint>
#include <memory>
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
