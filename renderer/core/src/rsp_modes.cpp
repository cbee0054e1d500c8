// The signal processor's small state commands: geometry mode, the other-mode words it keeps and
// forwards to the display processor, G_TEXTURE, the three image commands, viewports with their
// horizontal alignment and stack, clip ratios, the S2DEX object render mode and the
// no-near-clipping switch, and the microcode constants a new decoder brings.
#include "console_record.h"
#include "ulvo/gbi.h"
#include "ulvo/rsp.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

constexpr uint32_t viewportBytes = 16;
// Viewport x and y carry two fraction bits: a stored 640 is 160 pixels.
constexpr float quarterPixels = 4.0f;
constexpr float depthUnits = 1024.0f;

// `length` bits from `shift`, formed in 64 bits: a length of 64 or more is all ones, a shift of
// 64 or more leaves no bit.
uint64_t fieldMask(uint32_t length, uint32_t shift) {
    // Shifting a 64-bit value by 64 or more is undefined in C++, hence this test and the one on
    // the length. A length of 2 at shift 20 gives 0x300000.
    if (shift >= 64) {
        return 0;
    }
    const uint64_t ones = length >= 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
    return ones << shift;
}

}  // namespace

void RSP::setGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] |= bits;
    markAttributeChanged(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] &= ~bits;
    markAttributeChanged(DrawAttribute::GeometryMode);
}

void RSP::modifyGeometryMode(uint32_t clearMask, uint32_t setBits) {
    uint32_t& top = geometryModeStack[geometryModeStackSize - 1];
    // Despite its name, clearMask holds the bits to keep: a top of 0x0F with mask 0x0C and set
    // bits 0x01 becomes 0x0D. clearGeometryMode takes the opposite form, the bits to remove.
    top = (top & clearMask) | setBits;
    markAttributeChanged(DrawAttribute::GeometryMode);
}

void RSP::pushGeometryMode() {
    // A push on a full stack is ignored. A successful one leaves the top's value the same, so no
    // attribute is marked.
    if (geometryModeStackSize < modeStackCapacity) {
        geometryModeStack[geometryModeStackSize] = geometryModeStack[geometryModeStackSize - 1];
        geometryModeStackSize += 1;
    }
}

void RSP::popGeometryMode() {
    if (geometryModeStackSize > 1) {
        geometryModeStackSize -= 1;
        markAttributeChanged(DrawAttribute::GeometryMode);
    }
}

// The display processor is handed the mode words rather than reading this stack, so every change
// of the top entry has to end here.
void RSP::forwardOtherMode() {
    const OtherMode& top = otherModeStack[otherModeStackSize - 1];
    state->rdp->setOtherMode(top.high, top.low);
}

void RSP::setOtherMode(uint32_t high, uint32_t low) {
    // OtherMode lists the low word first, the reverse of the parameters.
    otherModeStack[otherModeStackSize - 1] = OtherMode{low, high};
    forwardOtherMode();
}

void RSP::setOtherModeField(uint32_t& word, uint32_t length, uint32_t shift, uint32_t bits) {
    // The new bits arrive already shifted into place and are ORed in unmasked. Word 0x00080CFF
    // with length 2, shift 12 and bits 0x2000 becomes 0x00082CFF. The word must be a reference
    // into the top entry, because forwardOtherMode reads it back from there.
    word = (word & ~static_cast<uint32_t>(fieldMask(length, shift))) | bits;
    forwardOtherMode();
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t bits) {
    setOtherModeField(otherModeStack[otherModeStackSize - 1].high, length, shift, bits);
}

void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t bits) {
    setOtherModeField(otherModeStack[otherModeStackSize - 1].low, length, shift, bits);
}

void RSP::pushOtherMode() {
    if (otherModeStackSize < modeStackCapacity) {
        otherModeStack[otherModeStackSize] = otherModeStack[otherModeStackSize - 1];
        otherModeStackSize += 1;
    }
}

void RSP::popOtherMode() {
    if (otherModeStackSize > 1) {
        otherModeStackSize -= 1;
        forwardOtherMode();
    }
}

void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    textureTile = tile;
    // The command gives the highest level, and the count kept is one more: level 0 means one
    // level.
    textureLevels = static_cast<uint8_t>(level + 1);
    textureOn = on;
    textureScaleS = scaleS;
    textureScaleT = scaleT;
}

void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress) {
    // The segment is resolved now, so a later setSegment does not move an image already set. The
    // address is passed on without the alignment masks.
    state->rdp->setColorImage(fmt, siz, width, fromSegmented(segmentedAddress));
}

void RSP::setDepthImage(uint32_t segmentedAddress) {
    state->rdp->setDepthImage(fromSegmented(segmentedAddress));
}

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress) {
    state->rdp->setTextureImage(fmt, siz, width, fromSegmented(segmentedAddress));
}

void RSP::loadViewport(uint32_t segmentedAddress, int16_t origin, int16_t offsetX, int16_t offsetY) {
    const uint8_t* record = state->rdramPointer(fromSegmentedMasked(segmentedAddress), viewportBytes);
    // An unreadable record leaves the current viewport in place.
    if (record == nullptr) {
        return;
    }
    const int32_t top = viewportStackSize - 1;
    RSPViewport& viewport = viewportStack[top];
    // The scale is in the half-words at bytes 0, 2 and 4 and the translation at 8, 10 and 12. A
    // depth scale of 511 becomes about 0.499.
    viewport.scale = {consoleHalfAt(record, 0) / quarterPixels, consoleHalfAt(record, 2) / quarterPixels,
                      consoleHalfAt(record, 4) / depthUnits};
    // The origin is applied to the raw x and the offset added after it, both in quarter pixels,
    // before the division turns the sum into pixels.
    const int32_t translateX = state->rdp->applyOrigin(consoleHalfAt(record, 8), static_cast<uint16_t>(origin));
    viewport.translate = {static_cast<float>(translateX + offsetX) / quarterPixels,
                          static_cast<float>(consoleHalfAt(record, 10) + offsetY) / quarterPixels,
                          consoleHalfAt(record, 12) / depthUnits};
    // Kept per stack entry so that addProjectionTransforms records the origin that belongs to the
    // viewport on top.
    viewportOrigins[top] = origin;
    viewportChanged = true;
}

void RSP::setViewport(uint32_t segmentedAddress) {
    loadViewport(segmentedAddress, viewportOrigin, viewportOffsetX, viewportOffsetY);
}

void RSP::setViewportAligned(uint32_t segmentedAddress, int16_t origin, int16_t offsetX, int16_t offsetY) {
    loadViewport(segmentedAddress, origin, offsetX, offsetY);
}

void RSP::setViewportAlign(int16_t origin, int16_t offsetX, int16_t offsetY) {
    // These defaults take effect at the next setViewport; the viewport already loaded is
    // untouched.
    viewportOrigin = origin;
    viewportOffsetX = offsetX;
    viewportOffsetY = offsetY;
}

void RSP::pushViewport() {
    if (viewportStackSize < modeStackCapacity) {
        viewportStack[viewportStackSize] = viewportStack[viewportStackSize - 1];
        viewportOrigins[viewportStackSize] = viewportOrigins[viewportStackSize - 1];
        viewportStackSize += 1;
    }
}

void RSP::popViewport() {
    if (viewportStackSize > 1) {
        viewportStackSize -= 1;
        viewportChanged = true;
    }
}

void RSP::setClipRatio(int16_t ratio) {
    const int16_t negative = static_cast<int16_t>(-ratio);
    // The order is left, top, right, bottom, since clipRectangle subtracts ratio times scale. With
    // ratio 2, translation 160 and scale 160, x runs from -160 to 480.
    clipRatios = {ratio, ratio, negative, negative};
    viewportChanged = true;
}

void RSP::setClipRatioValue(int32_t index, int16_t value) {
    if (index < 0 || index >= static_cast<int32_t>(clipRatios.size())) {
        return;
    }
    clipRatios[index] = value;
    // The ratios are stored with the viewport record, so the viewport's flag is what gets them
    // recorded.
    viewportChanged = true;
}

void RSP::setObjRenderMode(uint32_t mode) {
    objRenderMode = mode;
    markAttributeChanged(DrawAttribute::ObjRenderMode);
}

void RSP::setNoN(bool flag) {
    if (flag != noNearClipping) {
        // The flush comes before the assignment so that triangles already gathered keep the old
        // setting.
        state->flush();
        noNearClipping = flag;
    }
}

// Caches the constants that differ between microcodes. It has to run before matrices and
// triangles: with the masks at 0, applyMatrix would treat every matrix as a model-view multiply,
// and addTriangle's cull test would hold for every triangle and drop it.
void RSP::setGBI(const GBI& gbi) {
    noNearClipping = gbi.flags.noN != 0;
    pointLighting = gbi.pointLighting != 0;
    const auto mask = [&](GBIConstant id) {
        return static_cast<uint32_t>(gbi.constant(id));
    };
    cullBothMask = mask(GBIConstant::G_CULL_BOTH);
    cullFrontMask = mask(GBIConstant::G_CULL_FRONT);
    projectionMask = mask(GBIConstant::G_MTX_PROJECTION);
    loadMask = mask(GBIConstant::G_MTX_LOAD);
    pushMask = mask(GBIConstant::G_MTX_PUSH);
    shadingSmoothMask = mask(GBIConstant::G_SHADING_SMOOTH);
}

}  // namespace Ulvo
