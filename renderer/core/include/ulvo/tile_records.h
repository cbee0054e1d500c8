#pragma once
// The rules that turn an RDP tile descriptor into what a draw call records of it: the record the
// raster shaders sample through (RDPTile), and the sizes the renderer reasons with on the host:
// how many texels a draw can sample per axis, whether that reaches beyond what TMEM holds (raw
// TMEM sampling), which TMEM words it covers and which native sampler mode fits it.
//
// Coordinates are the descriptor's 10.2 fixed-point values; TMEM addresses are 64-bit words.
#include <cstdint>

#include "ulvo/rdp_records.h"
#include "ulvo/shader_layouts.h"

namespace Ulvo {

// Texels per axis a draw can sample from the tile: the clamp range for an axis that clamps or
// has no mask, the mask size for one that has a mask; the smaller of the two when both apply.
struct TileSampleSize {
    uint16_t width = 0;
    uint16_t height = 0;

    bool operator==(const TileSampleSize&) const = default;
};

// TMEM words [start, end).
struct TmemWordRange {
    uint32_t start = 0;
    uint32_t end = 0;

    bool operator==(const TmemWordRange&) const = default;
};

// 32-bit RGBA texels, which TMEM splits between its two halves.
bool isRGBA32(const RDPTileDescriptor& tile);
// The descriptor's shift as a texture-coordinate scale: 0 -> 1, 1..10 -> 2^-shift (a shift
// right), 11..15 -> 2^(16 - shift) (a shift left).
float tileShiftFactor(uint8_t shift);
// Texels per TMEM line: line << (4 - siz), one step more for 32-bit RGBA.
uint16_t tileLineTexels(const RDPTileDescriptor& tile);
TileSampleSize tileSampleSize(const RDPTileDescriptor& tile);
// Whether the sampled texels span more bytes than TMEM holds for this kind of texture: 2048
// bytes for 32-bit RGBA or with a palette (`paletted`: a TLUT type is in use), else 4096.
bool tileSamplesRawTMEM(const RDPTileDescriptor& tile, TileSampleSize size, bool paletted);
// The TMEM words the sampled texels cover. The start keeps only its low 8 bits for 32-bit RGBA
// or with a palette; a range that ends beyond TMEM's usable words (256 for 32-bit RGBA, else
// 512) becomes all of them.
TmemWordRange tileTmemRange(const RDPTileDescriptor& tile, TileSampleSize size, bool paletted);
// The native sampler code 3 x S + T + 1 from the per-axis modes (0 wrap, 1 mirror, 2 clamp; an
// axis without a mask clamps), or 0 when an axis with a mask clamps over a range other than its
// mask size (no native sampler reproduces that).
int32_t tileSampleMode(const RDPTileDescriptor& tile);
// The shaders' record of the tile; nativeSampler is left 0 for the caller. With texturing off
// both axes clamp and the lower-right corner repeats the upper-left one.
RDPTile makeRDPTile(const RDPTileDescriptor& tile, bool textureOn);

}  // namespace Ulvo
