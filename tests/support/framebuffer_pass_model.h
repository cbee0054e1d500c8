#pragma once
// A CPU model of the framebuffer conversion passes, written from the console's pixel formats:
// RAM elements in the console's byte order, RGBA5551 and RGBA8888 colours, the 16-bit depth
// word, the dither patterns with the noise seed, and the reinterpretations of a colour image
// read with another format or size. Tests compare the GPU passes with it.
#include <cstdint>
#include <functional>
#include <optional>

#include "support/depth_word_codec.h"
#include "ulvo/framebuffer_passes.h"

namespace test_support {

// A RAM element to the pixel value and back: 16-bit elements swap two bytes, 32-bit elements
// four, 4- and 8-bit elements stay; any other size gives 0.
uint32_t swapForSize(uint32_t value, uint32_t siz);

// Sixteen rounds of the Tiny Encryption Algorithm over (first, second): the final first word.
uint32_t randomDitherSeed(uint32_t first, uint32_t second);

// The dither added to the 8-bit channels of pixel (x, y) before a 16-bit write.
uint32_t ditherValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed, uint32_t bufferIndex);

// What the change passes write for one RAM element: a depth (fmt 5) or a colour.
struct ChangeTexel {
    std::optional<float> depth;
    Color color{};
};
ChangeTexel changeTexelOf(uint32_t element, uint32_t fmt, uint32_t siz);

// The RAM element the colour write-back stores for pixel (x, y) of colour `color`, whose buffer
// index is y x resolution[0] + x.
uint32_t colorWriteElement(const Color& color, uint32_t x, uint32_t y, const Ulvo::FbCommonCB& constants);

// The RAM element the depth write-back stores for depth `depth`: its depth word, bytes swapped.
uint32_t depthWriteElement(float depth);

// Texel (x, y) of the reinterpreted image; `source` gives texel (sx, y) of the colour input and
// `tlut` byte a of the 4096 TMEM bytes.
Color reinterpretTexel(const Ulvo::FbReinterpretCB& constants, uint32_t x, uint32_t y,
                       const std::function<Color(uint32_t sx, uint32_t y)>& source,
                       const std::function<uint8_t(uint32_t address)>& tlut);

}  // namespace test_support
