#pragma once
// What the S2DEX microcodes keep of their object commands inside the signal processor: the
// object buffer that the object texture-load commands copy their records into, the four status
// words that tell which textures are loaded already, and the object-texture state. Only the
// S2DEX decoders read and write it; the RSP holds it (zero when the RSP is made) and its reset
// leaves it alone.
#include <array>
#include <cstdint>

namespace Ulvo {

struct S2DEXObjectState {
    static constexpr uint32_t bufferBytes = 256;
    static constexpr uint8_t textureStateReset = 128;   // after the S2DEX2 reset
    static constexpr uint8_t textureStateLoaded = 129;  // after a texture load

    // Console bytes as they lie in console memory (32-bit words in host byte order).
    std::array<uint8_t, bufferBytes> buffer{};
    // Indexed by a texture's sid / 4; a load whose masked bits already equal its flag is skipped.
    std::array<uint32_t, 4> status{};
    uint8_t textureState = 0;
};

}  // namespace Ulvo
