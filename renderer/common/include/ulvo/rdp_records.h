#pragma once
// Records of the display-processor model that other records copy whole: the texture image, a
// tile descriptor, a recorded TMEM load and the other-mode word pair. Loads are only accounted for while a display list
// is decoded; the State replays the recorded operations later, in order, so that each draw call
// sees the TMEM of its own moment. The display-processor model exposes them under its own scope
// (RDP::TextureImage, RDP::TileDescriptor, RDP::LoadOperation).
#include <cstdint>

namespace Ulvo {

// As G_SETTIMG (and, for the colour image, G_SETCIMG) gives it.
struct RDPTextureImage {
    uint32_t address = 0;  // segment-free RDRAM offset
    uint8_t fmt = 0;       // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint8_t siz = 0;       // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint16_t width = 0;    // texels
};

struct RDPTileDescriptor {
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t line = 0;  // TMEM words of 64 bits per row
    uint16_t tmem = 0;  // TMEM start word, 0-511
    uint8_t palette = 0;
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0;  // bounds in 10.2 fixed point; a load block keeps its dxt in lrt
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};

// The display processor's other mode, as G_RDPSETOTHERMODE and the signal processor's
// other-mode commands set it: the low word, then the high word (bits 0-23 used).
struct OtherMode {
    uint32_t low = 0;
    uint32_t high = 0;

    bool operator==(const OtherMode&) const = default;
};

enum class RDPLoadKind : uint32_t {
    Tile = 0,
    Block = 1,
    TLUT = 2,
};

struct RDPLoadOperation {
    RDPLoadKind kind = RDPLoadKind::Tile;
    RDPTileDescriptor tile;  // the descriptor after the command stored its coordinates
    RDPTextureImage texture;
    uint8_t tileIndex = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;  // the dxt value for a block
};

}  // namespace Ulvo
