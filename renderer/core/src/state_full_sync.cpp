// The display processor's full sync: the frame's workload is finalised, uploaded, textured,
// given its materials and handed to the workload thread, and the next one begins.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "ulvo/blender_fast_path.h"
#include "ulvo/combiner.h"
#include "ulvo/interpreter.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"
#include "ulvo/tile_records.h"

namespace Ulvo {
namespace {

// Value of the two-bit cycle type field for fill mode; finaliseDrawCalls requests no shader for
// such calls.
constexpr uint32_t fillCycleType = 3;
constexpr uint32_t textureLODBit = 1u << 16;

// The cycle type sits in bits 20 and 21 of the high word: 0x00300000 gives 3, fill.
uint32_t cycleTypeOf(uint32_t otherModeH) {
    return (otherModeH >> 20) & 3;
}

// Separates calls drawn through face indices from those numbered by position in finaliseDrawCalls;
// it also gates culling, near clipping and flat shading in shaderFlags.
bool isThreeDimensional(ProjectionType type) {
    return type == ProjectionType::Perspective || type == ProjectionType::Orthographic;
}

// The texels a tile's draw can reach on one axis, as [low, high].
struct SampledRange {
    int64_t low = 0;
    int64_t high = 0;
};

// The range of texels sampled on one axis of a tile: from the call's coordinate bounds scaled by
// the tile's shift, relative to the tile's origin, then limited by the axis' clamp or mask.
SampledRange sampledRange(int32_t minimum, int32_t maximum, uint8_t shift, uint16_t ul, uint16_t lr, uint8_t cm,
                          uint8_t mask) {
    SampledRange range;
    // Tile corners are in quarter texels, so the shift by two gives whole texels.
    const int64_t origin = ul >> 2;
    // A maximum below the minimum means that no coordinates were recorded. The widest range stands
    // in, and the clamp or mask below cuts it down.
    if (maximum < minimum) {
        range = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    } else {
        const float factor = tileShiftFactor(shift);
        // With bounds 5 to 37, a factor of 0.5 and an origin of 4, low is 2 - 4 = -2 and high is
        // 19 - 4 = 15. The high end is rounded up so that a partly covered texel still counts.
        range.low = static_cast<int64_t>(std::trunc(static_cast<float>(minimum) * factor)) - origin;
        range.high = static_cast<int64_t>(std::ceil(static_cast<float>(maximum) * factor)) - origin;
    }
    // A mask of 0 clamps even without the clamp bit, as there is no power-of-two size to wrap at.
    if ((cm & 2) != 0 || mask == 0) {
        range.low = std::max<int64_t>(range.low, 0);
        // The distance between the corners, rounded up to whole texels: 124 quarter texels give
        // 31, 126 give 32.
        range.high = std::min<int64_t>(range.high, ((int64_t{lr} - int64_t{ul}) + 3) >> 2);
    }
    if (mask != 0) {
        const int64_t size = int64_t{1} << mask;
        // A range that still starts below 0 wraps round to the tile's far end, so the full size
        // counts as reached: mask 5 with -2 to 15 gives 32. A range starting at 0 or above is only
        // capped at the size.
        range.high = range.low < 0 ? size : std::min(range.high, size);
    }
    return range;
}

// The number reported is the record's index in the workload's callTiles, not the RDP's tile number
// from 0 to 7.
void addTileWarning(Workload& workload, uint32_t tile, const char* format) {
    WorkloadWarning warning;
    warning.kind = 1;
    warning.indices[0] = static_cast<int32_t>(tile);
    workload.warnings.push_back(formatMessage(warning, format, tile));
}

// Collects the call's constants for the array that runs parallel to renderParams, one entry for
// each draw call.
RDPParams rdpParamsOf(const DrawCall& call) {
    RDPParams params;
    params.primColor = call.primColor;
    params.primLOD = call.primLOD;
    params.primDepth = call.primDepth;
    params.envColor = call.envColor;
    params.fogColor = call.fogColor;
    params.blendColor = call.blendColor;
    params.keyCenter = call.keyCenter;
    params.keyScale = call.keyScale;
    for (size_t i = 0; i < call.convertK.size(); ++i) {
        params.convertK[i] = call.convertK[i];
    }
    return params;
}

// Clamp-and-mirror modes (bits 9-16) and sample codes (bits 19-26) of the first two tiles.
uint32_t tileModeFlags(const RDPTile& first, const RDPTile& second) {
    // Bits 17 and 18 are left free between the two groups, for shaderFlags' texture-use bits. A
    // first tile with cms 2 and cmt 1 sets bits 10 and 11.
    return (static_cast<uint32_t>(first.cms & 3) << 9) | (static_cast<uint32_t>(first.cmt & 3) << 11) |
           (static_cast<uint32_t>(second.cms & 3) << 13) | (static_cast<uint32_t>(second.cmt & 3) << 15) |
           (static_cast<uint32_t>(first.nativeSampler & 15) << 19) |
           (static_cast<uint32_t>(second.nativeSampler & 15) << 23);
}

// Compares each level with the first. One difference is enough, because the flags have room for
// the modes of two tiles only; shaderFlags then sets a single bit in their place.
bool lodTilesDiffer(const std::vector<RDPTile>& tiles, uint32_t first, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        const RDPTile& tile = tiles[first + i];
        const RDPTile& base = tiles[first];
        if (tile.cms != base.cms || tile.cmt != base.cmt || tile.fmt != base.fmt || tile.siz != base.siz) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The order matters throughout: drawing is closed before anything is counted, tiles are settled
// before shader flags are built from them, and the parameter arrays are filled before the upload.
// All writes to the workload come before advanceToNextWorkload; after that the old reference
// serves only presentEarly.
void State::fullSync() {
    Workload& workload = currentWorkload();
    closeFrameDrawing(workload);
    workload.renderScale = renderScale;
    workload.texcoordWrap = texcoordWrap;

    // The override has a sentinel value for unset; any other value replaces the configuration,
    // with 0 meaning off.
    const bool renderToRAM = renderToRAMOverride == noRenderToRAMOverride
                                 ? shared.emulatorConfig->framebufferRenderToRAM
                                 : renderToRAMOverride != 0;
    const bool developerMode = shared.userConfig->developerMode;
    checkTiles(workload, developerMode);
    finaliseDrawCalls(workload, developerMode);
    uploadDrawData(workload, renderToRAM);
    // The shaders were requested in finaliseDrawCalls; their pipelines must exist before the
    // framebuffer pairs are drawn.
    shaderRequests->waitForPipelineCreation();
    if (renderToRAM) {
        renderFramebufferPairsToRAM(workload);
    } else {
        replayAndCopy(workload);
    }

    // The texture manager has to drop the hashes the cache evicted, or it would go on treating
    // those textures as present.
    if (shared.textureCache->evictTextures(submissionCounter, evictedHashes)) {
        textureManager.removeHashes(evictedHashes);
    }
    if (renderToRAM) {
        // What was written back is what console memory holds now; the next display list checks
        // it again, so that CPU writes between frames are seen.
        shared.textureCache->decrementLock();
        framebufferManager->hashTrackedRam(rdram);
        framebufferRenderer->advanceSubmission();
        ramCheckPending = true;
    }
    workload.refreshRate =
        refreshRateOverride == noRefreshRateOverride ? viHistory.detectedRate() : refreshRateOverride;
    const VI& currentVI = viHistory.current();
    // With no visible picture the VI has no usable size, so the workload's value is left as it
    // was.
    if (currentVI.visible()) {
        workload.viFramebufferSize = currentVI.fbSize();
    }
    displayListTimer.end();
    displayListTimer.log();
    updateScreenTimer.log();
    updateScreenTimer.clear();
    // Read before the queue advances, so that it names the workload being finished, not the next
    // one.
    inspectedWorkloadIndex = shared.workloadQueue->writeCursor();
    if (developerMode) {
        inspect();
    }
    applyMaterials(workload);
    stampWorkload(workload, false);
    shared.workloadQueue->advanceToNextWorkload();
    displayListTimer.clear();
    displayListTimer.start();

    if (presentEarlyActive()) {
        presentEarly(workload);
    }
    // The queue has moved on, so the current workload is fetched again instead of using the
    // reference above, which still names the finished one.
    currentWorkload().begin(submissionCounter);
    submissionCounter += 1;
    framebufferManager->resetTracking();
    framebufferManager->clearModifiedFlags();
    // Extended commands and their state last for one frame, so the next one starts without them.
    disableExtendedGBI();
    resetExtended();
}

// Flushing can still add draws to the open pair, so it comes before the pair is ended. Operations
// and RAM addresses still pending afterwards go to the last pair.
void State::closeFrameDrawing(Workload& workload) {
    flush();
    endFramebufferPair(FramebufferPairEndReason::AllProcessed);
    if (pendingOperations.empty() && pendingRamAddresses.empty()) {
        return;
    }
    // Pending work needs a pair to hang on. A frame that drew nothing gets an empty one made from
    // the current colour and depth images.
    if (workload.framebufferPairCount == 0) {
        const RDP::ColorImage& color = rdp->colorImage;
        workload.addFramebufferPair(color.address, color.fmt, color.siz, color.width, rdp->depthImageAddress);
    }
    moveInstructions(workload.framebufferPairs[workload.currentFramebufferPairIndex()]);
}

// Settles how each used tile is sampled, now that the coordinate bounds of its draws are complete.
// Only the warnings depend on developer mode, not the sampling choices.
void State::checkTiles(Workload& workload, bool developerMode) {
    std::vector<DrawCallTile>& tiles = workload.drawData.callTiles;
    for (uint32_t i = 0; i < tiles.size(); ++i) {
        DrawCallTile& tile = tiles[i];
        if (tile.used == 0) {
            continue;
        }
        const RDPTileDescriptor& d = tile.descriptor;
        // The same clamping rule as in sampledRange: a mask of 0 clamps too.
        const bool clampsS = (d.cms & 2) != 0 || d.masks == 0;
        const bool clampsT = (d.cmt & 2) != 0 || d.maskt == 0;
        if (developerMode && clampsS && d.lrs < d.uls) {
            addTileWarning(workload, i,
                           "Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a higher "
                           "value than the right coordinate. Only one column of pixels can be used.");
        }
        if (developerMode && clampsT && d.lrt < d.ult) {
            addTileWarning(workload, i,
                           "Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a higher value "
                           "than the bottom coordinate. Only one row of pixels can be used.");
        }
        // Only a framebuffer copy or a raw TMEM read depends on how far the draws reach; ordinary
        // tiles are done here.
        if (tile.fastPath == 0 && tile.rawTMEM == 0) {
            continue;
        }
        const SampledRange s = sampledRange(tile.minS, tile.maxS, d.shifts, d.uls, d.lrs, d.cms, d.masks);
        const SampledRange t = sampledRange(tile.minT, tile.maxT, d.shiftt, d.ult, d.lrt, d.cmt, d.maskt);
        const uint16_t highS = static_cast<uint16_t>(s.high);
        const uint16_t highT = static_cast<uint16_t>(t.high);
        if (tile.fastPath != 0) {
            if (tile.sourceWidth < highS || tile.sourceHeight < highT) {
                tile.fastPath = 0;
            } else {
                // The copy replaces the TMEM read, so shaderFlags must not set the raw TMEM bit
                // for this tile.
                tile.rawTMEM = 0;
            }
        }
        // Sizes above 4096 come from big masks or clamps, not from real use. The reached size
        // takes their place and the raw TMEM test is run again with it: a width of 8192 whose
        // draws reach 64 is tested as 64.
        if (tile.rawTMEM != 0 && (tile.sampleWidth > 4096 || tile.sampleHeight > 4096)) {
            tile.sampleWidth = highS;
            tile.sampleHeight = highT;
            tile.rawTMEM = tileSamplesRawTMEM(d, {highS, highT}, tile.tlutType != 0) ? 1 : 0;
        }
        if (developerMode && tile.rawTMEM != 0) {
            addTileWarning(workload, i,
                           "Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using a "
                           "big mask or big clamp coordinates. Unable to provide a fast path for texture sampling.");
        }
    }
}

// Walks pairs, projections and calls in recording order, which the running index counters rely on.
// Each call gets its place in the geometry, its shader description and one entry in each parameter
// array.
void State::finaliseDrawCalls(Workload& workload, bool developerMode) {
    DrawData& data = workload.drawData;
    uint32_t faceIndex = static_cast<uint32_t>(data.uploadRange(UploadArray::FaceIndices).start);
    // Positions have four components each, so dividing by 4 turns the range's start into a vertex
    // number.
    uint32_t rectIndex = static_cast<uint32_t>(data.uploadRange(UploadArray::TrianglePositions).start / 4);
    for (uint32_t p = 0; p < workload.framebufferPairCount; ++p) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; ++j) {
            Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount; ++k) {
                DrawCall& call = projection.drawCalls[k];
                call.interpolationEnabled = 1;
                call.highlight = 0.0f;
                if (isThreeDimensional(projection.type)) {
                    call.faceIndexStart = faceIndex;
                    // Each triangle takes three entries: a call of 12 triangles moves the next
                    // call's start on by 36. The two counters advance independently, one for each
                    // kind of projection.
                    faceIndex += 3 * call.triangleCount;
                } else {
                    call.rectIndexStart = rectIndex;
                    rectIndex += 3 * call.triangleCount;
                }
                call.shaderDesc = {call.combine[0], call.combine[1], call.otherModeL, call.otherModeH, 0};
                const BlenderFastPath blender = analyseBlender(call.otherModeL, cycleTypeOf(call.otherModeH));
                if (developerMode && !blender.usable && blender.mode == 0) {
                    WorkloadWarning warning;
                    warning.kind = 2;
                    warning.indices = {static_cast<int32_t>(p), static_cast<int32_t>(j), static_cast<int32_t>(k)};
                    warning.message =
                        "Unable to provide a fast rendering path for blender with non-standard behavior. The render "
                        "mode might not be intentional.";
                    workload.warnings.push_back(std::move(warning));
                }
                // The blender mode fills bits 5 and 6, which shaderFlags leaves clear; a mode
                // above 3 would spill into bit 7.
                call.shaderDesc.flags = shaderFlags(workload, pair, projection.type, call) | (blender.mode << 5);
                if (cycleTypeOf(call.otherModeH) != fillCycleType) {
                    shaderRequests->submit(call.shaderDesc);
                }
                // Pushed for fill calls as well, although they request no shader, so that both
                // arrays keep one entry for each call in order.
                data.rdpParams.push_back(rdpParamsOf(call));
                data.renderParams.push_back(call.shaderDesc);
            }
        }
    }
}

// Packs what the shader must know beyond the combiner and other mode into 32 bits. The pair is not
// const because a tile that reads a framebuffer through TMEM marks it as needing a sync.
// checkTiles must have run, since its results are read here.
uint32_t State::shaderFlags(Workload& workload, FramebufferPair& pair, ProjectionType type,
                            const DrawCall& call) const {
    const bool threeD = isThreeDimensional(type);
    const bool rectangle = type == ProjectionType::Rectangle;
    const UserConfiguration& config = *shared.userConfig;
    uint32_t flags = 0;
    flags |= rectangle ? 1u : 0u;
    flags |= (!threeD || call.noNearClipping != 0) ? 1u << 1 : 0u;
    // Either culling bit is enough to set the flag, and it applies to three-dimensional calls
    // only.
    flags |= (threeD && (call.geometryMode & call.cullBothMask) != 0) ? 1u << 2 : 0u;
    flags |= (!threeD || (call.geometryMode & call.smoothShadingMask) != 0) ? 1u << 3 : 0u;
    // Bits 1 and 2 of the extended flags override the filter: 4 sets the flag outright, 2 sets it
    // only for calls whose own filter field is 2, and 0 or 6 leaves the choice to the user's
    // setting.
    const uint32_t filterOverride = call.extendedFlags & 0x6;
    const bool bilinear = ((call.otherModeH >> 12) & 3) == 2;
    if (!config.threePointFiltering || filterOverride == 4 || (filterOverride == 2 && bilinear)) {
        flags |= 1u << 4;
    }

    const DrawData& data = workload.drawData;
    // Limits the call to records that exist: with 10 recorded, a tileIndex of 8 and a tileCount of
    // 4, two are read. An index past the end gives 0 instead of wrapping below zero.
    const uint64_t recorded = data.rdpTiles.size() > call.tileIndex ? data.rdpTiles.size() - call.tileIndex : 0;
    const uint32_t tileCount = static_cast<uint32_t>(std::min<uint64_t>(call.tileCount, recorded));
    for (uint32_t i = 0; i < tileCount; ++i) {
        const DrawCallTile& tile = data.callTiles[call.tileIndex + i];
        flags |= tile.rawTMEM != 0 ? 1u << 8 : 0u;
        if (tile.readsFramebuffer != 0 && tile.fastPath == 0) {
            pair.needsSync = true;
        }
    }
    if (tileCount > 0) {
        // Levels with different modes or formats cannot be described by two tiles' bits, so bit 7
        // is set and the mode bits stay clear.
        if ((call.otherModeH & textureLODBit) != 0 && tileCount > 1 &&
            lodTilesDiffer(data.rdpTiles, call.tileIndex, tileCount)) {
            flags |= 1u << 7;
        } else {
            const RDPTile& first = data.rdpTiles[call.tileIndex];
            // With one tile the second set of mode bits repeats the first.
            const RDPTile& second = tileCount > 1 ? data.rdpTiles[call.tileIndex + 1] : first;
            flags |= tileModeFlags(first, second);
        }
    }

    const OtherMode otherMode{call.otherModeL, call.otherModeH};
    const bool oneCycle = cycleTypeOf(call.otherModeH) == 0;
    flags |= combinerUsesTexture(call.combine, otherMode, 0, oneCycle) ? 1u << 17 : 0u;
    flags |= combinerUsesTexture(call.combine, otherMode, 1, oneCycle) ? 1u << 18 : 0u;
    // Only rectangles can be kept at native resolution. The setting for all 2D or the call's own
    // extended bit upscales them; ScaledOnly does so unless the rectangle steps exactly one texel
    // per pixel.
    const bool upscale = !rectangle || config.upscale2D == UserConfiguration::Upscale2D::All ||
                         (call.extendedFlags & 1) != 0 ||
                         (config.upscale2D == UserConfiguration::Upscale2D::ScaledOnly && !call.hasUnitTexelStep());
    flags |= upscale ? 1u << 27 : 0u;
    const bool scaleLOD = (call.otherModeH & textureLODBit) != 0 &&
                          (shared.enhancementConfig->scaleLOD || (call.extendedFlags & 0x8) != 0);
    flags |= scaleLOD ? 1u << 28 : 0u;
    flags |= shared.shaderLibrary->usesHDR ? 1u << 29 : 0u;
    // Two bits hold the exponent, not the sample count, so only values 0 to 3 fit.
    flags |= static_cast<uint32_t>(sampleCountExponent & 3) << 30;
    return flags;
}

void State::uploadDrawData(Workload& workload, bool renderToRAM) {
    DrawData& data = workload.drawData;
    // The GPU's tile array must match callTiles in length before the ranges are worked out from
    // the array sizes. The ranges are committed only at the end, after the uploads have been
    // issued.
    data.gpuTiles.resize(data.callTiles.size());
    workload.updateUploadRanges();
    RenderWorker& worker = *shared.framebufferGraphicsWorker;
    workload.uploadDrawData(worker, *shared.bufferUploaders[0]);
    workload.ensureOutputBuffers(*shared.device);
    workload.uploadTransforms(worker, *shared.bufferUploaders[1]);
    if (renderToRAM) {
        rspProcessor->updateDrawData(worker, workload, 0.0f, 1.0f);
    }
    workload.commitUploadRanges();
}

void State::replayAndCopy(Workload& workload) {
    // Both cursors run on through all the pairs, so each load and each tile is handled once, in
    // the order of the draw calls.
    uint32_t loadCursor = 0;
    uint32_t tileCursor = 0;
    for (uint32_t p = 0; p < workload.framebufferPairCount; ++p) {
        replayLoads(workload, workload.framebufferPairs[p], loadCursor, tileCursor);
    }
    // The uploaders' copies are recorded once their threads have written the upload buffers:
    // the recording steps read what the threads wrote.
    BufferUploader& first = *shared.bufferUploaders[0];
    BufferUploader& second = *shared.bufferUploaders[1];
    first.wait();
    second.wait();
    {
        RenderWorker& worker = *shared.framebufferGraphicsWorker;
        RenderWorkerExecution execution(worker);
        first.commandListBeforeBarriers(worker);
        second.commandListBeforeBarriers(worker);
        first.commandListCopyResources(worker);
        second.commandListCopyResources(worker);
        first.commandListAfterBarriers(worker);
        second.commandListAfterBarriers(worker);
    }
    // The replay above also queued tile textures; the workload must not move on until they are
    // uploaded.
    shared.textureCache->waitForUploadQueue();
}

bool State::presentEarlyActive() const {
    return shared.enhancementConfig->presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly &&
           !shared.presentQueue->debugFlag();
}

void State::presentEarly(Workload& workload) {
    // Each colour image is tried once, at the last pair that drew into it.
    thread_local std::unordered_set<uint32_t> seenAddresses;
    // The set outlives the call because it is thread_local, so the addresses of the last frame
    // have to be dropped first.
    seenAddresses.clear();
    // Counts down from the last pair, and the test before the decrement makes a count of 0 skip
    // the loop.
    for (uint32_t p = workload.framebufferPairCount; p-- > 0;) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        if (!seenAddresses.insert(pair.colorAddress).second) {
            continue;
        }
        if (!pair.checkBlenderPattern()) {
            continue;
        }
        for (const VIHistory::Entry& entry : viHistory.entries) {
            const VI& vi = entry.vi;
            // Address, width and pixel size must all agree with a recent VI entry. The first match
            // is shown and ends the search, so at most one screen update comes from here.
            if (vi.fbAddress() == pair.colorAddress && vi.fbSize().x == pair.colorWidth &&
                vi.fbSiz() == pair.colorSiz) {
                updateScreen(vi, true);
                return;
            }
        }
    }
}

void State::inspect() {
    if (inspector != nullptr) {
        inspector->inspect(*this);
    }
}

}  // namespace Ulvo
