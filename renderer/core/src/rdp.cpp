/*
 * Holds the drawing state that display-list commands set: images, tile descriptors, colours,
 * combine words, modes and the scissor. Setters write either plain members or the top entry of a
 * small stack, then mark the matching draw attribute as changed; some first compare with the
 * current value and skip the mark when nothing differs. Stacks that belong together share one
 * depth, which counts entries, so the top lies at depth - 1. The texture image and tiles stored
 * here are what the TMEM loads later read, so they must be set before a load. Scissor coordinates
 * are shifted and clamped when stored, using the colour image width of that moment.
 */
#include "ulvo/rdp.h"

#include "ulvo/draw_attributes.h"
#include "ulvo/interpreter.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

// Raw-command lengths in 64-bit words. A triangle has 4 words of edge coefficients, 8 more with
// shade (opcode bit 2), 8 more with texture (bit 1) and 2 more with depth (bit 0); both texture
// rectangle forms take 2; everything else 1.
std::array<uint8_t, 256> rawCommandLengths() {
    std::array<uint8_t, 256> lengths;
    lengths.fill(1);
    for (uint32_t opcode = 0x08; opcode <= 0x0F; ++opcode) {
        // Opcode 0x08 has no option bits and takes 4 words; 0x0F has all three and takes 4 + 8 + 8
        // + 2 = 22.
        lengths[opcode] =
            static_cast<uint8_t>(4 + ((opcode & 0x4) ? 8 : 0) + ((opcode & 0x2) ? 8 : 0) + ((opcode & 0x1) ? 2 : 0));
    }
    lengths[0x24] = 2;
    lengths[0x25] = 2;
    return lengths;
}

// Signed 32-bit addition with the processor's wrap-around (display lists can carry any offset).
int32_t wrappingAdd(int32_t a, int32_t b) {
    // The sum is taken unsigned because signed overflow is undefined in C++.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The 10.2 position of `origin` across a colour image `width` pixels wide.
int32_t originOffset(uint16_t width, uint16_t origin) {
    // A width of 320 and an origin of 512 give 320 * 512 * 4 / 1024 = 640, which is 160 pixels in
    // 10.2.
    return (static_cast<int32_t>(width) * origin * 4) / 1024;
}

// Copies the top entry into the slot above it. The depth must be at least 1 and below the stack
// size; pushGroup checks the upper limit and popStack never goes below one entry.
template <typename T>
void pushStack(std::array<T, RDP::stackSize>& stack, int32_t depth) {
    stack[depth] = stack[depth - 1];
}

// Push: a copy of the top on every stack of the group, unless the group is full.
template <typename... Stacks>
void pushGroup(int32_t& depth, Stacks&... stacks) {
    // A push on a full group is dropped and not counted, so a later pop still removes an entry.
    if (depth >= RDP::stackSize) {
        return;
    }
    (pushStack(stacks, depth), ...);
    // The shared depth moves only after every stack has copied its top, since each copy reads
    // depth - 1.
    ++depth;
}

// Raises a coordinate to `low`, then lowers it to `high`, so `high` wins when the two cross.
int32_t clampToBounds(int32_t value, int32_t low, int32_t high) {
    // With low 10 and high 5, a value of 7 is raised to 10 and then lowered to 5.
    if (value < low) {
        value = low;
    }
    if (value > high) {
        value = high;
    }
    return value;
}

}  // namespace

// Keeps pointers to the State and to its changedAttributes member, so the State must outlive this
// object.
RDP::RDP(State* state)
    : commandLengths(rawCommandLengths()), state(state), changedAttributes(&state->changedAttributes) {}

// Only the bottom entry of each stack is written, because a push fills a higher slot before it can
// be read. The images, tiles and replacement hashes keep their values, and no attribute is marked
// here.
void RDP::reset() {
    stackDepths = StackDepths{};
    otherMode = OtherMode{};
    combine[0] = {0, 0};
    envColor[0] = float4{};
    primColor[0] = float4{};
    primLOD[0] = float4{};
    primDepth[0] = float4{};
    blendColor[0] = float4{};
    fogColor[0] = float4{};
    fillColor[0] = 0;
    convert.fill(0);
    keyCenter = float4{};
    keyScale = float4{};
    // In 10.2 coordinates 8192 is 2048 pixels.
    scissorRect[0] = FixedRect(0, 0, 8192, 8192);
    scissorMode[0] = 0;
    partialBytes = 0;
    remainingBytes = 0;
    clearExtended();
}

void RDP::clearExtended() {
    // With noOrigin, storeScissor and applyOrigin leave out the shift across the colour image.
    scissorLeftOrigins[0] = noOrigin;
    scissorRightOrigins[0] = noOrigin;
    rectAlignment = ExtendedAlignment{};
    scissorAlignment = ExtendedAlignment{};
    extendedFlags = 0;
    rectMode = 0;
}

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    // The address is masked before the comparison, so two addresses that name the same masked
    // location do not count as a change.
    const ColorImage image{maskAddress(static_cast<int32_t>(address)), fmt, siz, width};
    if (image.address != colorImage.address || image.fmt != colorImage.fmt || image.siz != colorImage.siz ||
        image.width != colorImage.width) {
        colorImage = image;
        colorImageChanged = true;
    }
}

void RDP::setDepthImage(uint32_t address) {
    const uint32_t masked = maskAddress(static_cast<int32_t>(address));
    if (masked != depthImageAddress) {
        depthImageAddress = masked;
        depthImageChanged = true;
    }
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    textureImage = TextureImage{maskAddress(static_cast<int32_t>(address)), fmt, siz, width};
    markAttributeChanged(DrawAttribute::Texture);
}

void RDP::setCombine(uint32_t word0, uint32_t word1) {
    std::array<uint32_t, 2>& current = top(combine, stackDepths.combine);
    if (current[0] != word0 || current[1] != word1) {
        current = {word0, word1};
        markAttributeChanged(DrawAttribute::Combine);
    }
}

void RDP::setPrimDepth(uint16_t z, uint16_t deltaZ) {
    float4& depth = top(primDepth, stackDepths.primDepth);
    // The top bit of z is dropped and 0x7FFF maps to about 1.0, while deltaZ uses all 16 bits.
    depth.x = static_cast<float>(z & 0x7FFF) * (1.0f / 32767.0f);
    depth.y = static_cast<float>(deltaZ) * (1.0f / 65535.0f);
    markAttributeChanged(DrawAttribute::PrimDepth);
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    convert = {k0, k1, k2, k3, k4, k5};
    markAttributeChanged(DrawAttribute::Convert);
}

void RDP::setKeyR(uint8_t center, uint8_t scale, uint16_t /*width*/) {
    keyCenter.x = static_cast<float>(center) / 255.0f;
    keyScale.x = static_cast<float>(scale) / 255.0f;
    markAttributeChanged(DrawAttribute::ChromaKey);
}

void RDP::setKeyGB(uint8_t centerG, uint8_t scaleG, uint16_t /*widthG*/, uint8_t centerB, uint8_t scaleB) {
    keyCenter.y = static_cast<float>(centerG) / 255.0f;
    keyScale.y = static_cast<float>(scaleG) / 255.0f;
    keyCenter.z = static_cast<float>(centerB) / 255.0f;
    keyScale.z = static_cast<float>(scaleB) / 255.0f;
    markAttributeChanged(DrawAttribute::ChromaKey);
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    // The top byte of the high word is cut off first, so words that differ only there compare
    // equal.
    const OtherMode mode{low, high & 0xFFFFFF};
    if (mode != otherMode) {
        otherMode = mode;
        markAttributeChanged(DrawAttribute::OtherMode);
    }
}

void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                  uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    // Masking keeps the index within 0 to 7; tile 9 writes descriptor 1.
    TileDescriptor& descriptor = tiles[tile & 7];
    descriptor.fmt = fmt;
    descriptor.siz = siz;
    descriptor.line = line;
    descriptor.tmem = tmem;
    descriptor.palette = palette;
    descriptor.cmt = cmt;
    descriptor.cms = cms;
    descriptor.maskt = maskt;
    descriptor.masks = masks;
    descriptor.shiftt = shiftt;
    descriptor.shifts = shifts;
    markAttributeChanged(DrawAttribute::Texture);
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor& descriptor = tiles[tile & 7];
    descriptor.uls = uls;
    descriptor.ult = ult;
    descriptor.lrs = lrs;
    descriptor.lrt = lrt;
    markAttributeChanged(DrawAttribute::Texture);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    storeScissor(mode, ulx, uly, lrx, lry, scissorAlignment);
}

void RDP::setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                            const ExtendedAlignment& alignment) {
    // The given alignment serves this one scissor and does not replace the stored
    // scissorAlignment.
    storeScissor(mode, ulx, uly, lrx, lry, alignment);
}

void RDP::storeScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                       const ExtendedAlignment& alignment) {
    int32_t x0 = wrappingAdd(ulx, alignment.ulxOffset);
    if (alignment.leftOrigin < noOrigin) {
        // The shift uses the current colour image width, so a later setColorImage does not move a
        // scissor already stored.
        x0 = wrappingAdd(x0, originOffset(colorImage.width, alignment.leftOrigin));
    }
    const int32_t y0 = wrappingAdd(uly, alignment.ulyOffset);
    int32_t x1 = wrappingAdd(lrx, alignment.lrxOffset);
    if (alignment.rightOrigin < noOrigin) {
        x1 = wrappingAdd(x1, originOffset(colorImage.width, alignment.rightOrigin));
    }
    const int32_t y1 = wrappingAdd(lry, alignment.lryOffset);
    const int32_t depth = stackDepths.scissor;
    // Each edge is clamped by itself after offsets and origins are added; nothing here puts
    // crossed edges in order.
    top(scissorRect, depth) =
        FixedRect(clampToBounds(x0, alignment.minX, alignment.maxX), clampToBounds(y0, alignment.minY, alignment.maxY),
                  clampToBounds(x1, alignment.minX, alignment.maxX), clampToBounds(y1, alignment.minY, alignment.maxY));
    top(scissorMode, depth) = mode;
    // The origins are kept with the rectangle so that a push or pop carries them together.
    top(scissorLeftOrigins, depth) = alignment.leftOrigin;
    top(scissorRightOrigins, depth) = alignment.rightOrigin;
    markAttributeChanged(DrawAttribute::Scissor);
}

void RDP::setRectAlign(const ExtendedAlignment& alignment) {
    rectAlignment = alignment;
}

void RDP::setScissorAlign(const ExtendedAlignment& alignment) {
    // Affects later setScissor calls only; the rectangle already stored stays as it is.
    scissorAlignment = alignment;
}

void RDP::setRectMode(uint8_t mode) {
    rectMode = mode;
}

void RDP::setExtendedFlagBits(uint32_t mask, uint32_t bits) {
    // Replaces the bits under the mask and keeps the others; anything in `bits` outside the mask
    // is dropped.
    extendedFlags = (extendedFlags & ~mask) | (bits & mask);
    markAttributeChanged(DrawAttribute::ExtendedFlags);
}

void RDP::setForceUpscale2D(bool force) {
    setExtendedFlagBits(0x1, force ? 0x1 : 0x0);
}

void RDP::setFilterOverride(uint8_t filter) {
    // The filter fills bits 1 and 2, so a value of 2 is stored as 0x4.
    setExtendedFlagBits(0x6, static_cast<uint32_t>(filter) << 1);
}

void RDP::setScaleLOD(bool scale) {
    setExtendedFlagBits(0x8, scale ? 0x8 : 0x0);
}

void RDP::setTileReplacementHash(uint8_t tile, uint64_t hash) {
    tileReplacementHashes[tile & 7] = hash;
    markAttributeChanged(DrawAttribute::Texture);
}

void RDP::clearTileReplacementHash(uint8_t tile) {
    // A hash of 0 stands for no replacement.
    setTileReplacementHash(tile, 0);
}

void RDP::setCommandGBI() {
    // Keeps a raw pointer into the manager's handler table, so this must be called again if the
    // manager's RDP command GBI becomes a different one.
    commandGBI = state->shared.interpreter->manager.getRDPCommandGBI()->handlers.data();
}

void RDP::pushCombine() {
    pushGroup(stackDepths.combine, combine);
}

void RDP::popCombine() {
    popStack(stackDepths.combine, DrawAttribute::Combine);
}

void RDP::pushEnvColor() {
    pushGroup(stackDepths.envColor, envColor);
}

void RDP::popEnvColor() {
    popStack(stackDepths.envColor, DrawAttribute::EnvColor);
}

void RDP::pushPrimColor() {
    // Colour and LOD share one depth, so popPrimColor restores both while marking only PrimColor.
    pushGroup(stackDepths.primColor, primColor, primLOD);
}

void RDP::popPrimColor() {
    popStack(stackDepths.primColor, DrawAttribute::PrimColor);
}

void RDP::pushBlendColor() {
    pushGroup(stackDepths.blendColor, blendColor);
}

void RDP::popBlendColor() {
    popStack(stackDepths.blendColor, DrawAttribute::BlendColor);
}

void RDP::pushFogColor() {
    pushGroup(stackDepths.fogColor, fogColor);
}

void RDP::popFogColor() {
    popStack(stackDepths.fogColor, DrawAttribute::FogColor);
}

void RDP::pushFillColor() {
    pushGroup(stackDepths.fillColor, fillColor);
}

void RDP::popFillColor() {
    popStack(stackDepths.fillColor, DrawAttribute::FillColor);
}

void RDP::pushScissor() {
    pushGroup(stackDepths.scissor, scissorRect, scissorMode, scissorLeftOrigins, scissorRightOrigins);
}

void RDP::popScissor() {
    popStack(stackDepths.scissor, DrawAttribute::Scissor);
}

uint32_t RDP::maskAddress(int32_t address) const {
    // A negative address has its top bit set. With extended RDRAM only that bit is removed, so
    // 0x81400000 becomes 0x01400000; otherwise the low 24 bits are kept, giving 0x00400000.
    if (state->extendedRDRAM && address < 0) {
        return static_cast<uint32_t>(address) - 0x80000000u;
    }
    return static_cast<uint32_t>(address) & 0xFFFFFFu;
}

int32_t RDP::applyOrigin(int32_t value, uint16_t origin) const {
    if (origin >= noOrigin) {
        return value;
    }
    return wrappingAdd(value, originOffset(colorImage.width, origin));
}

void RDP::popStack(int32_t& depth, uint32_t attribute) {
    // The last entry is never popped, so top always has one to read. The attribute is marked here
    // but not on a push, because a push leaves the top value unchanged.
    if (depth > 1) {
        --depth;
        markAttributeChanged(attribute);
    }
}

}  // namespace Ulvo
