#pragma once
// F3DEX2 display-list commands as (w0, w1) words, and the console-memory records they point at
// (16.16 fixed-point matrices, viewports, vertices) and the images they draw into, for tests
// that run display lists through the renderer. Coordinates are whole console pixels unless a
// name says otherwise; the encodings are those of the console's graphics binary interface in
// its F3DEX2 numbering.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace test_support::f3dex2 {

using Command = std::pair<uint32_t, uint32_t>;

// Texel and pixel sizes (the `siz` fields).
inline constexpr uint32_t size16 = 2;
inline constexpr uint32_t size32 = 3;

inline Command setColorImage(uint32_t address, uint32_t width, uint32_t siz = size16) {
    return {0xFF000000u | (siz << 19) | (width - 1), address};
}
inline Command setDepthImage(uint32_t address) {
    return {0xFE000000u, address};
}
// The other-mode bits [shift, shift + length) of the high or the whole low word.
inline Command setOtherModeH(uint32_t shift, uint32_t length, uint32_t value) {
    return {0xE3000000u | ((32 - shift - length) << 8) | (length - 1), value};
}
inline Command setOtherModeL(uint32_t value) {
    return {0xE200001Fu, value};
}
inline Command setScissor(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    return {0xED000000u | (left * 4) << 12 | (top * 4), (right * 4) << 12 | (bottom * 4)};
}
inline Command setFillColor(uint32_t color) {
    return {0xF7000000u, color};
}
// Both corners in 10.2; a fill-mode rectangle includes its lower-right pixel.
inline Command fillRectangle(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    return {0xF6000000u | (right * 4) << 12 | (bottom * 4), (left * 4) << 12 | (top * 4)};
}
inline Command setPrimColor(uint32_t rgba) {
    return {0xFA000000u, rgba};
}
inline Command setBlendColor(uint32_t rgba) {
    return {0xF9000000u, rgba};
}
inline Command setPrimDepth(uint16_t z) {
    return {0xEE000000u, static_cast<uint32_t>(z) << 16};
}
// Both cycles' colour and alpha are one input: the primitive colour, the shade colour, texel 0.
inline constexpr Command combinePrimitive{0xFCFFFFFFu, 0xFFFDF6FBu};
inline constexpr Command combineShade{0xFCFFFFFFu, 0xFFFE793Cu};
inline constexpr Command combineTexel0{0xFCFFFFFFu, 0xFFFCF279u};

// An RGBA texture of `siz` texels, `width` texels a row.
inline Command setTextureImage(uint32_t address, uint32_t width, uint32_t siz = size16) {
    return {0xFD000000u | (siz << 19) | (width - 1), address};
}
// An RGBA tile at TMEM 0 with rows of `lineWords` 8-byte words; no mask, shift or clamp.
inline Command setTile(uint32_t tile, uint32_t lineWords, uint32_t siz = size16) {
    return {0xF5000000u | (siz << 19) | (lineWords << 9), tile << 24};
}
inline Command loadBlock(uint32_t tile, uint32_t texels, uint32_t dxt) {
    return {0xF3000000u, tile << 24 | (texels - 1) << 12 | dxt};
}
inline Command setTileSize(uint32_t tile, uint32_t width, uint32_t height) {
    return {0xF2000000u, tile << 24 | ((width - 1) * 4) << 12 | ((height - 1) * 4)};
}
// The load of a `width` x `height` 16-bit texture at `address` into TMEM as one block through
// tile 7, and tile 0 set up to draw it.
inline std::vector<Command> loadTexture16(uint32_t address, uint32_t width, uint32_t height) {
    const uint32_t lineWords = width * 2 / 8;
    const uint32_t dxt = (2048 + lineWords - 1) / lineWords;
    return {setTextureImage(address, width), setTile(7, 0), loadBlock(7, width * height, dxt), setTile(0, lineWords),
            setTileSize(0, width, height)};
}
// A texture rectangle of `tile` with corners in 10.2 (the lower-right one is excluded in one or
// two cycles and included in copy mode), its start texel (s, t) in 10.5 and steps (dsdx, dtdy)
// in 5.10, with the two commands that carry them.
inline std::vector<Command> textureRectangleQuarters(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry,
                                                     uint32_t tile, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy) {
    return {{0xE4000000u | (lrx & 0xFFF) << 12 | (lry & 0xFFF), tile << 24 | (ulx & 0xFFF) << 12 | (uly & 0xFFF)},
            {0xE1000000u, static_cast<uint32_t>(static_cast<uint16_t>(s)) << 16 | static_cast<uint16_t>(t)},
            {0xF1000000u, static_cast<uint32_t>(static_cast<uint16_t>(dsdx)) << 16 | static_cast<uint16_t>(dtdy)}};
}
// The same in whole pixels of tile 0, one texel a pixel from texel (0, 0) unless said otherwise.
inline std::vector<Command> textureRectangle(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                                             int16_t s = 0, int16_t t = 0, int16_t dsdx = 0x400, int16_t dtdy = 0x400) {
    return textureRectangleQuarters(left * 4, top * 4, right * 4, bottom * 4, 0, s, t, dsdx, dtdy);
}

// Geometry mode: every bit cleared, then `set` (G_SHADE 0x4, G_SHADING_SMOOTH 0x200000, ...).
inline Command geometryMode(uint32_t set) {
    return {0xD9000000u, set};
}
inline constexpr uint32_t shade = 0x4;
inline constexpr uint32_t smoothShading = 0x200000;
inline Command loadProjection(uint32_t address) {
    return {0xDA380007u, address};
}
inline Command loadModelView(uint32_t address) {
    return {0xDA380003u, address};
}
inline Command viewport(uint32_t address) {
    return {0xDC080008u, address};
}
// `count` vertices from `address` into the vertex buffer from slot 0.
inline Command vertices(uint32_t address, uint32_t count) {
    return {0x01000000u | count << 12 | count << 1, address};
}
inline Command triangle(uint32_t a, uint32_t b, uint32_t c) {
    return {0x05000000u | (a * 2) << 16 | (b * 2) << 8 | (c * 2), 0};
}
inline constexpr Command pipeSync{0xE7000000u, 0};
inline constexpr Command fullSync{0xE9000000u, 0};
inline constexpr Command endList{0xDF000000u, 0};

// Console memory holds 32-bit words in host order: the halfword at address A is at A ^ 2.
inline void writeHalf(uint8_t* rdram, uint32_t address, int32_t value) {
    const auto half = static_cast<int16_t>(value);
    std::memcpy(rdram + (address ^ 2u), &half, sizeof(half));
}
inline uint16_t readHalf(const uint8_t* rdram, uint32_t address) {
    uint16_t half;
    std::memcpy(&half, rdram + (address ^ 2u), sizeof(half));
    return half;
}
inline void writeWord(uint8_t* rdram, uint32_t address, uint32_t value) {
    std::memcpy(rdram + address, &value, 4);
}
inline uint32_t readWord(const uint8_t* rdram, uint32_t address) {
    uint32_t word;
    std::memcpy(&word, rdram + address, 4);
    return word;
}
inline void writeByte(uint8_t* rdram, uint32_t address, uint8_t value) {
    rdram[address ^ 3u] = value;
}

// The console's 16.16 fixed-point matrix (rows of a row-vector transform): integer halves,
// then fraction halves. Returns the fixed-point elements as written.
inline std::array<int32_t, 16> writeFixedMatrix(uint8_t* rdram, uint32_t address, const std::array<double, 16>& m) {
    std::array<int32_t, 16> fixed{};
    for (uint32_t k = 0; k < 16; ++k) {
        fixed[k] = static_cast<int32_t>(std::lround(m[k] * 65536.0));
        writeHalf(rdram, address + 2 * k, fixed[k] >> 16);
        writeHalf(rdram, address + 32 + 2 * k, fixed[k] & 0xFFFF);
    }
    return fixed;
}
// A viewport of scale and translation in quarter pixels; depth scale and translation 0x1FF.
inline void writeViewport(uint8_t* rdram, uint32_t address, uint32_t width, uint32_t height) {
    const int32_t words[8] = {static_cast<int32_t>(width * 2), static_cast<int32_t>(height * 2), 0x1FF, 0,
                              static_cast<int32_t>(width * 2), static_cast<int32_t>(height * 2), 0x1FF, 0};
    for (uint32_t k = 0; k < 8; ++k) {
        writeHalf(rdram, address + 2 * k, words[k]);
    }
}
// A 16-byte vertex: position, no texture coordinate, colour RGBA (each 0-255).
inline void writeVertex(uint8_t* rdram, uint32_t address, int16_t x, int16_t y, int16_t z, uint32_t rgba) {
    writeHalf(rdram, address, x);
    writeHalf(rdram, address + 2, y);
    writeHalf(rdram, address + 4, z);
    for (uint32_t offset = 6; offset < 12; offset += 2) {
        writeHalf(rdram, address + offset, 0);
    }
    for (uint32_t k = 0; k < 4; ++k) {
        writeByte(rdram, address + 12 + k, static_cast<uint8_t>(rgba >> (24 - 8 * k)));
    }
}

}  // namespace test_support::f3dex2
