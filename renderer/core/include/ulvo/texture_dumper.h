#pragma once
// Texture dumps for pack authors: the files from which a texture's hash can be computed again
// and the texture rebuilt from console memory, written into the State's dump directory under
// the texture's hash. Runs on the Gfx Thread while the State's dump directory is set; the texture
// manager dumps each hash once.
#include <cstdint>

#include "ulvo/texture.h"

namespace Ulvo {

class State;

// The TLUT mode as dumps name it: TLUT bits 0x8000 "RGBA16", 0xC000 "IA16", anything else "None".
enum class TLUTType : uint32_t {
    None = 0,
    RGBA16 = 1,
    IA16 = 2,
};

// Writes, in the dump directory, for the base name "%016llx.v5" of the hash:
//   - ".tmem": the 4096 bytes of TMEM;
//   - ".rice.rdram" and ".rice.json": the console memory the load of the tile's TMEM word read,
//     as held in memory, and that load's record, when the load covers any bytes;
//   - ".rice.palette.rdram" and ".rice.palette.json": the same for the palette load of a
//     paletted texture (the bytes only when the load covers any);
//   - ".tile.json": the tile, the size and the TLUT mode.
// Console memory ranges are clipped to console memory: what lies outside is not written. A file
// that cannot be written is skipped without a message.
void TextureDumper(uint64_t hash, const State& state, const LoadTile& tile, uint16_t width, uint16_t height,
                   uint32_t tlut);

}  // namespace Ulvo
