// The State's draw snapshot: refreshing it from the RSP and RDP models with only the draw
// attributes that changed, and, when the texture, combiner or other mode changed, the tile
// records of the call's tiles and the range of TMEM loads to replay before it.
#include <algorithm>

#include "ulvo/combiner.h"
#include "ulvo/state.h"
#include "ulvo/tile_records.h"

namespace Ulvo {
namespace {

// Other mode high word: the LOD bit (texture LOD on) and the TLUT type bits.
constexpr uint32_t textureLODBit = 1u << 16;
constexpr uint32_t tlutTypeBits = 0xC000;

// A change to one of these three can alter which tiles a call samples or how, so
// updateDrawSnapshot makes new tile records only then. Calls that differ in other attributes alone
// keep using the records made before.
constexpr uint32_t tileAttributes = DrawAttributeMask::bit(DrawAttribute::Texture) |
                                    DrawAttributeMask::bit(DrawAttribute::Combine) |
                                    DrawAttributeMask::bit(DrawAttribute::OtherMode);

float2 xy(const float4& v) {
    return {v.x, v.y};
}
float3 xyz(const float4& v) {
    return {v.x, v.y, v.z};
}

}  // namespace

// The copy comes first because sampledTileCount reads the combiner and other mode from the
// snapshot, not from the RDP. The mask is cleared last, since both steps test it.
void State::updateDrawSnapshot() {
    copyChangedAttributes();
    if ((changedAttributes.value & tileAttributes) != 0) {
        Workload& workload = currentWorkload();
        appendTileRecords(workload, sampledTileCount());
        updateLoadRange(workload);
    }
    changedAttributes.clear();
}

// Each set bit copies one group of values, and unset groups keep what the snapshot had. Texture
// has no branch here, so textureTile, textureLevels and textureOn must already be in the snapshot
// when the tile records are made.
void State::copyChangedAttributes() {
    const DrawAttributeMask changed = changedAttributes;
    DrawCall& s = drawSnapshot;
    const RDP& p = *rdp;
    const RDP::StackDepths& depths = p.stackDepths;
    if (changed.isSet(DrawAttribute::Scissor)) {
        // The three scissor stacks share one depth, which counts entries: the newest is at depth -
        // 1, so the depth must be at least 1.
        const int32_t top = depths.scissor - 1;
        s.scissor = p.scissorRect[top];
        s.scissorMode = p.scissorMode[top];
        s.scissorOrigins = {p.scissorLeftOrigins[top], p.scissorRightOrigins[top]};
    }
    if (changed.isSet(DrawAttribute::Combine)) {
        s.combine = RDP::top(p.combine, depths.combine);
    }
    if (changed.isSet(DrawAttribute::OtherMode)) {
        s.otherModeL = p.otherMode.low;
        s.otherModeH = p.otherMode.high;
    }
    if (changed.isSet(DrawAttribute::GeometryMode)) {
        s.geometryMode = rsp->geometryModeStack[rsp->geometryModeStackSize - 1];
    }
    if (changed.isSet(DrawAttribute::PrimColor)) {
        s.primColor = RDP::top(p.primColor, depths.primColor);
        // primLOD is pushed and popped with primColor, so it is read at that stack's depth.
        s.primLOD = xy(RDP::top(p.primLOD, depths.primColor));
    }
    if (changed.isSet(DrawAttribute::EnvColor)) {
        s.envColor = RDP::top(p.envColor, depths.envColor);
    }
    if (changed.isSet(DrawAttribute::FogColor)) {
        s.fogColor = RDP::top(p.fogColor, depths.fogColor);
    }
    if (changed.isSet(DrawAttribute::FillColor)) {
        s.fillColor = RDP::top(p.fillColor, depths.fillColor);
    }
    if (changed.isSet(DrawAttribute::BlendColor)) {
        s.blendColor = RDP::top(p.blendColor, depths.blendColor);
    }
    if (changed.isSet(DrawAttribute::Lights)) {
        // The one value kept on the State itself instead of in the snapshot.
        lightsActive = rsp->lightCount > 0;
    }
    if (changed.isSet(DrawAttribute::PrimDepth)) {
        s.primDepth = xy(RDP::top(p.primDepth, depths.primDepth));
    }
    if (changed.isSet(DrawAttribute::Convert)) {
        s.convertK = p.convert;
    }
    if (changed.isSet(DrawAttribute::ChromaKey)) {
        s.keyCenter = xyz(p.keyCenter);
        s.keyScale = xyz(p.keyScale);
    }
    if (changed.isSet(DrawAttribute::ObjRenderMode)) {
        s.objRenderMode = rsp->objRenderMode;
    }
    if (changed.isSet(DrawAttribute::Extended)) {
        s.vertexTestState = rsp->vertexTestState;
        s.vertexTestIndex = rsp->vertexTestIndex;
    }
    if (changed.isSet(DrawAttribute::ExtendedFlags)) {
        s.extendedFlags = p.extendedFlags;
    }
}

// Counts consecutive tiles from textureTile. With texture LOD on that is every level; otherwise
// the second texture decides, and using it gives 2 even when the first is unused, because the
// records must run on from the first tile. The last argument is false for every cycle type here,
// while shaderFlags passes whether the call is one-cycle.
uint32_t State::sampledTileCount() const {
    const DrawCall& s = drawSnapshot;
    if ((s.otherModeH & textureLODBit) != 0) {
        return s.textureLevels;
    }
    const OtherMode otherMode{s.otherModeL, s.otherModeH};
    if (combinerUsesTexture(s.combine, otherMode, 1, false)) {
        return 2;
    }
    return combinerUsesTexture(s.combine, otherMode, 0, false) ? 1 : 0;
}

// Gives the snapshot a run of count records at the end of the workload's arrays. With a count of 0
// tileIndex keeps its old value, so readers must go by tileCount first.
void State::appendTileRecords(Workload& workload, uint32_t count) {
    drawSnapshot.tileCount = count;
    if (count == 0) {
        return;
    }
    DrawData& data = workload.drawData;
    const uint32_t first = static_cast<uint32_t>(data.rdpTiles.size());
    drawSnapshot.tileIndex = first;
    // Both arrays grow together, so one index finds a tile's record in either. They are resized
    // before any element is referenced, as growing can move them.
    data.rdpTiles.resize(first + count);
    data.callTiles.resize(first + count);
    for (uint32_t n = 0; n < count; ++n) {
        // Tile numbers wrap within the eight descriptors: from textureTile 6, three tiles are 6, 7
        // and 0.
        const uint32_t tile = (drawSnapshot.textureTile + n) & 7u;
        fillTileRecord(workload, tile, data.rdpTiles[first + n], data.callTiles[first + n]);
    }
}

// Decides how one tile gets its texels: from TMEM, or from a GPU copy of a framebuffer region that
// still matches what was loaded there. The choice is acted on at full sync, by checkTiles and then
// by the load replay.
void State::fillTileRecord(Workload& workload, uint32_t tile, RDPTile& record, DrawCallTile& callTile) {
    const RDPTileDescriptor& descriptor = rdp->tiles[tile];
    callTile.descriptor = descriptor;
    // A line of 0 marks the tile as unused. Its slot stays in both arrays, so the records after it
    // keep their positions, and later steps skip it by this flag.
    callTile.used = descriptor.line != 0 ? 1 : 0;
    if (callTile.used == 0) {
        return;
    }
    record = makeRDPTile(descriptor, drawSnapshot.textureOn != 0);

    const uint32_t tlutType = drawSnapshot.otherModeH & tlutTypeBits;
    const bool paletted = tlutType != 0;
    const TileSampleSize size = tileSampleSize(descriptor);
    callTile.sampleWidth = size.width;
    callTile.sampleHeight = size.height;
    callTile.lineTexels = tileLineTexels(descriptor);
    callTile.tlutType = tlutType;
    callTile.rawTMEM = tileSamplesRawTMEM(descriptor, size, paletted) ? 1 : 0;

    const TmemWordRange range = tileTmemRange(descriptor, size, paletted);
    const TmemRegionMatch match = framebufferManager->findTmemRegion(
        range.start, range.end, callTile.lineTexels, descriptor.siz, descriptor.fmt, paletted, descriptor.palette);
    const bool copyWithGPU = shared.emulatorConfig != nullptr && shared.emulatorConfig->framebufferCopyWithGPU;
    // The copy needs both a matching region and the setting that allows GPU copies; a missing
    // configuration counts as not allowed.
    if (match.width == 0 || !copyWithGPU) {
        // Sampled from TMEM: the texture hash is computed at full sync unless the tile's
        // replacement hash is overridden.
        callTile.fastPath = 0;
        callTile.hash = rdp->tileReplacementHashes[tile];
        callTile.readsFramebuffer = match.overlapsUsedRegion ? 1 : 0;
        if (match.overlapsUsedRegion) {
            // The framebuffer this reads must be drawn before the call samples it.
            workload.framebufferPairs[workload.currentFramebufferPairIndex()].needsSync = true;
        }
        record.nativeSampler = tileSampleMode(descriptor);
        return;
    }
    // Sampled from the GPU's copy of the framebuffer region.
    callTile.hash = match.tileId;
    callTile.fastPath = 1;
    callTile.sourceWidth = static_cast<uint16_t>(match.width);
    callTile.sourceHeight = static_cast<uint16_t>(match.height);
    // A paletted tile is reinterpreted even when the formats agree, because the copy holds indices
    // and the palette is applied during reinterpretation.
    callTile.needsReinterpretation = (match.reinterpret || paletted) ? 1 : 0;
    callTile.sourceSiz = match.siz;
    callTile.sourceFmt = match.fmt;
    record.nativeSampler = 0;
}

// Makes the call's range end at the newest load. With 3 loads remembered, 5 recorded and a
// loadCount of 0, the count becomes 2 and the index 3. The count is added to, not replaced: if it
// is still 2 when the total reaches 7, it becomes 4 and the index stays 3.
void State::updateLoadRange(Workload& workload) {
    // The end of the load operations' upload range remembers how many loads the previous such
    // update saw.
    UploadRange& remembered = workload.drawData.uploadRange(UploadArray::LoadOperations);
    const uint64_t total = workload.drawData.loadOperations.size();
    drawSnapshot.loadCount += static_cast<uint32_t>(total - remembered.end);
    drawSnapshot.loadIndex = static_cast<uint32_t>(total) - drawSnapshot.loadCount;
    remembered.end = total;
}

}  // namespace Ulvo
