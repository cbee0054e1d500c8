// Load replay at full sync: the TMEM loads recorded while the display lists were decoded are
// copied into TMEM in the order the console issued them, interleaved with the texture set-up of
// each draw call, so every tile gets the texture of its own moment: a hash of TMEM for the
// texture cache, or a framebuffer copy, reinterpreted when the tile reads it in another format.
#include <xxhash.h>

#include <algorithm>
#include <type_traits>

#include "ulvo/state.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {
namespace {

constexpr uint16_t rawTMEMBytes = 4096;
constexpr uint16_t paletteStart = 0x800;  // the upper half of TMEM
constexpr uint16_t fourBitPaletteStride = 128;
constexpr uint16_t fourBitPaletteBytes = 256;
constexpr uint16_t fullPaletteBytes = 2048;
constexpr uint32_t texelFractionBits = 10;  // texture-rectangle steps are s5.10
constexpr uint32_t allTexels = 0xFFFFFFFFu;

// A texture rectangle stepping a whole power of two of texels per pixel over a framebuffer of
// larger pixels samples only every step-th texel of the reinterpreted copy: the mask and offset
// keep the texels its upper-left column lines up with.
struct ULSFix {
    uint32_t mask = allTexels;
    uint32_t offset = 0;
    bool flag = true;
};

ULSFix ulsFix(const DrawCallTile& tile, const DrawCall& call, bool fixULS) {
    ULSFix fix;
    const int32_t dsdx = call.rectDsdx;
    const int32_t step = dsdx >> texelFractionBits;
    const uint32_t uls = tile.descriptor.uls;
    const bool wholeTexelStep = (dsdx & ((1 << texelFractionBits) - 1)) == 0;
    const bool powerOfTwo = step > 1 && (step & (step - 1)) == 0;
    if (tile.descriptor.siz < tile.sourceSiz && wholeTexelStep && powerOfTwo && (uls & 3) == 0) {
        fix.mask = ~static_cast<uint32_t>(step - 1);
        fix.offset = (uls >> 2) % static_cast<uint32_t>(step);
        if (fixULS) {
            fix.flag = (1u << (tile.sourceSiz - tile.descriptor.siz)) < (uls >> 2);
        }
    }
    return fix;
}

// What makes two reinterpretations the same; only its XXH3-64 digest is kept.
struct ReinterpretationKey {
    uint64_t sourceTileId = 0;
    uint64_t tlutHash = 0;
    uint32_t ulsMask = 0;
    uint32_t ulsOffset = 0;
    uint32_t ulsFlag = 0;
    uint8_t sourceSiz = 0;
    uint8_t sourceFmt = 0;
    uint8_t tileSiz = 0;
    uint8_t tileFmt = 0;
};
static_assert(std::has_unique_object_representations_v<ReinterpretationKey>);

}  // namespace

void State::replayLoads(Workload& workload, FramebufferPair& pair, uint32_t& loadCursor, uint32_t& tileCursor) {
    const std::vector<RDPLoadOperation>& loads = workload.drawData.loadOperations;
    const uint64_t tileTotal = workload.drawData.callTiles.size();
    for (uint32_t p = 0; p < pair.projectionCount; ++p) {
        const Projection& projection = pair.projections[p];
        for (uint32_t c = 0; c < projection.drawCallCount; ++c) {
            const DrawCall& call = projection.drawCalls[c];
            if (call.loadCount != 0) {
                const uint64_t end = std::min<uint64_t>(uint64_t{call.loadIndex} + call.loadCount, loads.size());
                for (; loadCursor < end; ++loadCursor) {
                    const RDPLoadOperation& operation = loads[loadCursor];
                    rdp->loadOperations[operation.tile.tmem % RDP::loadOperationSlots] = operation;
                    switch (operation.kind) {
                        case RDPLoadKind::Tile:
                            rdp->executeLoadTile(operation.tile, operation.texture, false);
                            break;
                        case RDPLoadKind::Block:
                            rdp->executeLoadBlock(operation.tile, operation.texture, false);
                            break;
                        case RDPLoadKind::TLUT:
                            rdp->executeLoadTLUT(operation.tile, operation.texture, false);
                            break;
                    }
                }
            }
            if (call.tileCount != 0) {
                const uint64_t end = std::min<uint64_t>(uint64_t{call.tileIndex} + call.tileCount, tileTotal);
                for (; tileCursor < end; ++tileCursor) {
                    resolveTile(workload, tileCursor, pair, call);
                }
            }
        }
    }
}

void State::resolveTile(Workload& workload, uint32_t tileIndex, FramebufferPair& pair, const DrawCall& call) {
    DrawCallTile& tile = workload.drawData.callTiles[tileIndex];
    if (tile.used == 0) {
        return;
    }
    if (tile.fastPath == 0) {
        uploadTileTexture(tile);
    } else if (tile.needsReinterpretation != 0) {
        tile.hash = reinterpretationId(tile, pair, call);
    }
}

void State::uploadTileTexture(DrawCallTile& tile) {
    TextureCache& cache = *shared.textureCache;
    if (tile.hash != 0) {
        // The RDP's replacement hash stands for the texture.
        textureManager.uploadHashOnly(*this, cache, submissionCounter, tile.sampleWidth, tile.sampleHeight, tile.hash);
    } else if (tile.rawTMEM != 0) {
        tile.hash = textureManager.uploadRDRAM(*this, tile.descriptor, cache, submissionCounter, 0, rawTMEMBytes,
                                               tile.sampleWidth, tile.sampleHeight, tile.tlutType);
    } else {
        tile.hash = textureManager.uploadTMEM(*this, tile.descriptor, cache, submissionCounter, tile.sampleWidth,
                                              tile.sampleHeight, tile.tlutType);
    }
}

uint64_t State::uploadPalette(const DrawCallTile& tile) {
    if (tile.tlutType == 0) {
        return 0;
    }
    const bool fourBit = tile.descriptor.siz == 0;
    const auto offset =
        static_cast<uint16_t>(fourBit ? paletteStart + tile.descriptor.palette * fourBitPaletteStride : paletteStart);
    const uint16_t count = fourBit ? fourBitPaletteBytes : fullPaletteBytes;
    return textureManager.uploadRDRAM(*this, tile.descriptor, *shared.textureCache, submissionCounter, offset, count, 0,
                                      0, tile.tlutType);
}

uint64_t State::reinterpretationId(const DrawCallTile& tile, FramebufferPair& pair, const DrawCall& call) {
    const bool fixULS = shared.enhancementConfig != nullptr && shared.enhancementConfig->reinterpretationFixULS;
    const ULSFix fix = ulsFix(tile, call, fixULS);
    const uint64_t tlutHash = uploadPalette(tile);
    const ReinterpretationKey key{tile.hash,          tlutHash,       fix.mask,       fix.offset,
                                  fix.flag ? 1u : 0u, tile.sourceSiz, tile.sourceFmt, tile.descriptor.siz,
                                  tile.descriptor.fmt};
    const uint64_t digest = XXH3_64bits(&key, sizeof(key));
    std::unordered_map<uint64_t, uint64_t>& ids = framebufferManager->reinterpretationIds();
    if (const auto found = ids.find(digest); found != ids.end()) {
        return found->second;
    }
    const uint64_t id = framebufferManager->nextCopyTargetId(tile.sourceWidth, tile.sourceHeight);
    // The ULS fix acts on the S axis: its flag is the UL scale, its offset and mask the texel
    // shift and mask; the T axis keeps the values of a plain copy.
    constexpr uint8_t plainULScale = 1;
    pair.startOperations.push_back(framebufferManager->makeReinterpretOperation(
        tile.hash, tile.sourceSiz, tile.sourceFmt, id, tile.descriptor.siz, tile.descriptor.fmt, fix.flag ? 1 : 0,
        plainULScale, fix.offset, 0, fix.mask, allTexels, tlutHash, tile.tlutType));
    ids.emplace(digest, id);
    return id;
}

}  // namespace Ulvo
