/*
 * Sets up the signal processor's state and turns the addresses that commands carry into RDRAM
 * offsets. The constructor runs reset, which puts the stacks, record indices and change flags back
 * to their start and ends in clearExtended for the extended-command state. The table that
 * setSegment fills is read by fromSegmented, and the masked variants pass its result through
 * maskResolved to wrap and align it. With extended RDRAM on, an address with its top bit set
 * bypasses the table and the masks.
 */
#include "ulvo/rsp.h"

#include "ulvo/matrix_helpers.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

// G_SETOTHERMODE_H's defaults of a new task, and G_SHADING_SMOOTH's place in the geometry mode.
constexpr uint32_t defaultOtherModeHigh = 0x00080CFF;
constexpr uint32_t defaultGeometryMode = 0x00800000;

constexpr uint32_t directAddressBit = 0x80000000u;
constexpr uint32_t segmentOffsetMask = 0xFFFFFFu;

}  // namespace

RSP::RSP(State* state) : state(state) {
    // The members start cleared, the group stacks hold the default group, and the masks,
    // segments and no-near-clipping flag are 0 by their initialisers.
    reset();
}

void RSP::reset() {
    // Each size counts live entries, so the top is at size - 1. The pops stop at 1, which keeps
    // that index valid.
    modelViewStackSize = 1;
    projectionStackSize = 1;
    viewportStackSize = 1;
    geometryModeStackSize = 1;
    otherModeStackSize = 1;

    // The model-view stack is zero, not the identity: vertices drawn before any G_MTX transform
    // to the origin, as on the console.
    modelViewStack.fill(float4x4{});
    modelViewSegmentedAddresses.fill(0);
    modelViewAddresses.fill(0);
    viewStack[0] = float4x4{};
    projectionStack[0] = float4x4{};
    viewProjectionStack[0] = float4x4{};
    invViewProjectionStack[0] = float4x4{};

    vertices.fill(ConsoleVertex{});
    vertexIndices.fill(0);
    usedVertices.fill(0);
    lights.fill(ConsoleLight{});
    segments.fill(0);

    viewportStack[0] = RSPViewport{};
    clipRatios = {1, 1, -1, -1};
    projectionEntry = -1;

    projectionIndex = 0;
    worldIndex = 0;
    vertexFogIndex = 0;
    vertexLightIndex = 0;
    vertexLookAt = 0;
    vertexLightCount = 0;
    projectionChanged = false;
    invViewProjectionValid = false;
    viewportChanged = false;
    modelViewProjChanged = false;
    modelViewProjForced = false;

    modelViewProj = float4x4{};
    lightCount = 0;
    fogRecord = 0;
    lightsRecord = 0;
    lightsRecordCount = 0;
    lookAtRecord = 0;
    vertexColorTable = 0;
    fogMultiplier = 0.0f;
    fogOffset = 0.0f;

    textureTile = 0;
    textureLevels = 0;
    textureOn = 0;
    textureScaleS = 0;
    textureScaleT = 0;

    fogChanged = true;
    lightsChanged = false;
    lookAtChanged = true;
    lookAtX = float3{};
    lookAtY = float3{};

    otherModeStack[0] = OtherMode{0, defaultOtherModeHigh};
    geometryModeStack[0] = defaultGeometryMode;

    clearExtended();
}

void RSP::clearExtended() {
    vertexTestState = 0;
    vertexTestIndex = 0;

    viewportOrigin = 0x800;
    viewportOffsetX = 0;
    viewportOffsetY = 0;
    // The bottom entry is enough, since pushViewport copies the origin upward before a higher
    // entry becomes the top.
    viewportOrigins[0] = 0x800;

    modelViewGroupStack[0] = TransformGroup{};
    projectionGroupStack[0] = TransformGroup{};
    modelViewGroupStackSize = 1;
    projectionGroupStackSize = 1;
    modelViewGroupChanged = false;
    projectionGroupChanged = false;
    modelViewGroupRecord = 0;
    projectionGroupRecord = 0;

    // With identities here, the products in addWorldTransform and addProjectionTransforms leave
    // the game's own matrices unchanged until an extended matrix is loaded.
    const float4x4 identity = identityMatrix4();
    extViewMatrix = identity;
    extProjectionMatrix = identity;
    extViewProj = identity;
    extViewInverse = identity;
    extProjectionInverse = identity;
    extViewProjInverse = identity;
    extViewProjRotation = identityMatrix3();

    overrideTables = {0, 0};
    overrideBases = {0, 0};
    overrideEnabled = {false, false};
    forceBranch = false;
}

void RSP::setSegment(uint8_t segment, uint32_t address) {
    segments[segment & 0xF] = address;
}

bool RSP::directAddress(uint32_t address) const {
    return state->extendedRDRAM && (address & directAddressBit) != 0;
}

uint32_t RSP::fromSegmented(uint32_t address) const {
    if (directAddress(address)) {
        return address - directAddressBit;
    }
    // With segments[6] at 0x00200000, 0x06001000 becomes 0x00201000. Only the low four bits of the
    // top byte choose the segment.
    return (address & segmentOffsetMask) + segments[(address >> 24) & 0xF];
}

uint32_t RSP::maskResolved(uint32_t resolved, uint32_t alignment) const {
    // A segment base may itself carry the direct bit: base 0x81000000 plus offset 0x100 gives
    // 0x01000100 with extended RDRAM, but 0x100 without it.
    if (directAddress(resolved)) {
        return resolved - directAddressBit;
    }
    return resolved & segmentOffsetMask & alignment;
}

uint32_t RSP::fromSegmentedMasked(uint32_t address) const {
    // Tested before the lookup because fromSegmented strips the bit, after which maskResolved
    // would cut the offset to 24 bits and align it down.
    if (directAddress(address)) {
        return address - directAddressBit;
    }
    return maskResolved(fromSegmented(address), ~7u);
}

uint32_t RSP::fromSegmentedMaskedWord(uint32_t address) const {
    if (directAddress(address)) {
        return address - directAddressBit;
    }
    return maskResolved(fromSegmented(address), ~3u);
}

uint32_t RSP::maskAddress(uint32_t address) const {
    return maskResolved(address, ~7u);
}

uint32_t RSP::maskAddressWord(uint32_t address) const {
    return maskResolved(address, ~3u);
}

}  // namespace Ulvo
