/*
 * Pairs the workloads of one interpolation state with those of the previous state, so that
 * transforms and vertices get a motion between the two. build collects a state's projections into
 * camera groups and empties its results; match then needs those results and the previous state's
 * slots, whose workloads must still be in the same span. Matching goes from explicit transform ids
 * to camera groups, and both feed one list of velocity flags per slot. That list decides at the
 * end which velocity arrays are uploaded.
 */
#include "ulvo/interpolation_state.h"

#include <xxhash.h>

#include <cmath>

#include "interpolation_access.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/camera_group_matching.h"
#include "ulvo/matrix_helpers.h"
#include "ulvo/workload.h"

namespace Ulvo {

using namespace interpolation;

namespace {

// The largest matrixDifference at which two matrices still count as the same; view and projection
// are tested separately, so their differences do not add up.
constexpr float cameraTolerance = 1e-6f;

bool usesDepth(const FramebufferPair& pair) {
    return pair.depthRead || pair.depthWrite;
}

// Puts the projection into the first group whose camera it shares, or into a new group.
void addToCameraGroup(std::span<const Workload> workloads, std::vector<CameraGroup>& groups, const ProjectionRef& ref) {
    // Only the first member is compared, so small differences cannot chain: a camera within
    // tolerance of the second member but not of the first goes elsewhere. A group is created with
    // one member, which keeps front() valid.
    for (CameraGroup& group : groups) {
        if (camerasMatch(workloads, group.members.front(), ref)) {
            group.members.push_back(ref);
            return;
        }
    }
    groups.push_back(CameraGroup{{ref}});
}

// Sizes the results of a current workload for its transforms, tiles and look-ats, every record
// reset, and the used marks for those of the previous workload, all clear.
void prepareResults(WorkloadInterpolation& results, const Workload& current, const Workload& previous) {
    const DrawData& c = current.drawData;
    const DrawData& p = previous.drawData;
    results.viewProjTransforms.assign(c.viewProjTransforms.size(), TransformInterpolation{});
    results.worldTransforms.assign(c.worldTransforms.size(), TransformInterpolation{});
    results.tiles.assign(c.rdpTiles.size(), TileInterpolation{});
    results.lookAts.assign(c.rspLookAts.size(), LookAtInterpolation{});
    // These marks are indexed by the previous workload's elements, unlike the records above,
    // because they tell which previous element already has a partner.
    results.usedWorldTransforms.assign(p.worldTransforms.size(), false);
    results.usedTiles.assign(p.rdpTiles.size(), false);
    results.usedLookAts.assign(p.rspLookAts.size(), false);
}

// The range must lie inside the array; worldVertexRange ensures it by clamping to vertexCount.
// With firstVertex 4, count 2 and 3 components, the hash covers floats 12 to 17, 24 bytes. Bit
// patterns are compared, so 0.0 and -0.0 count as different.
uint64_t hashRange(const std::vector<float>& values, uint32_t firstVertex, uint32_t count, uint32_t components) {
    return XXH3_64bits(values.data() + size_t{firstVertex} * components, size_t{count} * components * sizeof(float));
}

// current - previous for each component of the two ranges, in order.
void writeDifferences(std::vector<float>& out, const std::vector<float>& current, const std::vector<float>& previous,
                      VertexRange currentRange, VertexRange previousRange, uint32_t components) {
    // The two ranges may start at different vertices, and the result goes to the current one's
    // place. With first vertices 10 and 4 and 3 components, out[30] becomes current[30] -
    // previous[12]. The loop runs on the current count, so the caller must have checked that both
    // counts agree.
    const size_t c = size_t{currentRange.first} * components;
    const size_t p = size_t{previousRange.first} * components;
    for (size_t i = 0; i < size_t{currentRange.count} * components; ++i) {
        out[c + i] = current[c + i] - previous[p + i];
    }
}

// A texture-coordinate step longer than half the wrap period is taken as the short way across
// the wrap. A period of 0 (none set) wraps nothing.
void unwrapTexcoordVelocities(std::vector<float>& velocities, VertexRange range, const float4& wrap) {
    const float periods[2] = {wrap.x, wrap.y};
    for (uint32_t v = range.first; v < range.first + range.count; ++v) {
        for (uint32_t axis = 0; axis < 2; ++axis) {
            float& value = velocities[size_t{v} * 2 + axis];
            const float period = periods[axis];
            if (period > 0.0f && std::fabs(value) > period * 0.5f) {
                // Removes the nearest whole number of periods. With a period of 32, a step of 30
                // becomes -2, -20 becomes 12 and 70 becomes 6, while 16 is exactly half and stays
                // as it is.
                value -= std::round(value / period) * period;
            }
        }
    }
}

// The velocities of a matched pair of vertex ranges, by the vertex (VERT) and texture-coordinate
// (TC) settings of the current transform's group.
VelocityFlags writeVelocities(Workload& current, const Workload& previous, const TransformGroup& group,
                              VertexRange currentRange, VertexRange previousRange) {
    VelocityFlags flags;
    // Vertices are paired by their place in the range, which means nothing when the counts differ;
    // the velocity arrays are then left untouched and no flag is set.
    if (currentRange.count != previousRange.count) {
        return flags;
    }
    DrawData& c = current.drawData;
    const DrawData& p = previous.drawData;
    bool positionsEqual = false;
    // The comparison serves two ends: unchanged positions need no differences, and automatic
    // texture coordinates depend on it. When neither applies, positionsEqual stays false without
    // being read, and the hashing is saved.
    if (group.vertex != settingSkip || group.texcoord == settingAutomatic) {
        positionsEqual = hashRange(c.positions, currentRange.first, currentRange.count, 3) ==
                         hashRange(p.positions, previousRange.first, previousRange.count, 3);
        if (group.vertex != settingSkip && !positionsEqual) {
            writeDifferences(c.velocities, c.positions, p.positions, currentRange, previousRange, 3);
            flags.positions = true;
        }
    }
    if (group.texcoord != settingSkip) {
        const bool texcoordsEqual = hashRange(c.texcoords, currentRange.first, currentRange.count, 2) ==
                                    hashRange(p.texcoords, previousRange.first, previousRange.count, 2);
        // Automatic texture coordinates move only on geometry that stands still.
        if ((group.texcoord != settingAutomatic || positionsEqual) && !texcoordsEqual) {
            writeDifferences(c.texcoordVelocities, c.texcoords, p.texcoords, currentRange, previousRange, 2);
            unwrapTexcoordVelocities(c.texcoordVelocities, currentRange, current.texcoordWrap);
        }
        flags.texcoords = true;
    }
    return flags;
}

// The range counts floats, not bytes, and spans the whole array, not just the vertices that moved.
// The job keeps a raw pointer into the vector, so the vector must not be resized while the job is
// in use.
BufferUploadJob velocityJob(std::vector<float>& velocities, BufferPair& destination) {
    BufferUploadJob job;
    job.data = velocities.empty() ? nullptr : reinterpret_cast<const uint8_t*>(velocities.data());
    job.begin = 0;
    job.end = velocities.size();
    job.stride = sizeof(float);
    job.bufferFlags = vantle::RenderBufferFlag::FORMATTED;
    job.formats = {vantle::RenderFormat::R32_FLOAT};
    job.destination = &destination;
    return job;
}

// Uploads the velocity arrays that changed, one job per array; false when none did.
bool uploadVelocities(RenderWorker& worker, std::span<Workload> workloads, const VelocityFlagMap& velocityFlags,
                      BufferUploader& uploader) {
    if (velocityFlags.empty()) {
        return false;
    }
    thread_local std::vector<BufferUploadJob> jobs;
    // The list outlives the call to reuse its memory, so the jobs of the previous call on this
    // thread must be dropped first.
    jobs.clear();
    for (const auto& [slot, flags] : velocityFlags) {
        DrawData& d = workloads[slot].drawData;
        if (flags.positions) {
            jobs.push_back(velocityJob(d.velocities, d.buffer(DrawDataBufferIndex::Velocities)));
        }
        if (flags.texcoords) {
            jobs.push_back(velocityJob(d.texcoordVelocities, d.buffer(DrawDataBufferIndex::TexcoordVelocities)));
        }
    }
    uploader.submit(worker, jobs);
    return true;
}

}  // namespace

// Keeps one entry per slot by merging into an existing one. Without that, uploadVelocities would
// queue the same array twice for a slot flagged both by id matching and by camera groups.
void addVelocityFlags(VelocityFlagMap& map, uint32_t slot, const VelocityFlags& flags) {
    for (auto& [entrySlot, entryFlags] : map) {
        if (entrySlot == slot) {
            entryFlags |= flags;
            return;
        }
    }
    map.emplace_back(slot, flags);
}

void WorkloadInterpolation::clear() {
    viewProjTransforms.clear();
    worldTransforms.clear();
    tiles.clear();
    lookAts.clear();
    usedWorldTransforms.clear();
    usedTiles.clear();
    usedLookAts.clear();
    previousWorkloadIndex = 0;
    // previousResults gives null for an entry that is not valid, so a cleared slot offers no
    // history.
    valid = false;
}

// Two projections share a camera when they draw to the same images and their view and projection
// matrices agree within the tolerance. Projections of the same framebuffer pair share their images
// by definition, so for them only the matrices are compared.
bool camerasMatch(std::span<const Workload> workloads, const ProjectionRef& f, const ProjectionRef& m) {
    const bool samePair = f.workloadIndex == m.workloadIndex && f.framebufferPairIndex == m.framebufferPairIndex;
    if (!samePair) {
        const FramebufferPair& a = pairOf(workloads, f);
        const FramebufferPair& b = pairOf(workloads, m);
        // Depth addresses count only if both pairs use depth; a pair that neither reads nor writes
        // it can match one with any depth address. The colour image below must agree in every
        // case.
        if (usesDepth(a) && usesDepth(b) && a.depthAddress != b.depthAddress) {
            return false;
        }
        if (a.colorAddress != b.colorAddress || a.colorFormat != b.colorFormat || a.colorSiz != b.colorSiz ||
            a.colorWidth != b.colorWidth) {
            return false;
        }
    }
    const DrawData& fd = workloads[f.workloadIndex].drawData;
    const DrawData& md = workloads[m.workloadIndex].drawData;
    const uint32_t ft = projectionOf(workloads, f).transformIndex;
    const uint32_t mt = projectionOf(workloads, m).transformIndex;
    return matrixDifference(fd.viewTransforms[ft], md.viewTransforms[mt]) <= cameraTolerance &&
           matrixDifference(fd.projTransforms[ft], md.projTransforms[mt]) <= cameraTolerance;
}

// Sorts the world transforms by their group's id: identifiers go into the map, to be paired by
// match, and those that must not interpolate go into the list. Automatic ids, and identifiers
// whose ordering is not 0, end up in neither.
void indexTransformIds(Workload& workload, std::vector<uint32_t>& uninterpolated) {
    workload.transformIdMap.clear();
    uninterpolated.clear();
    const uint32_t count = static_cast<uint32_t>(workload.drawData.worldTransforms.size());
    for (uint32_t i = 0; i < count; ++i) {
        const TransformGroup& group = worldGroup(workload, i);
        if (group.id == groupIdAutomatic) {
            continue;
        }
        if (group.id == groupIdNone) {
            uninterpolated.push_back(i);
        } else if (group.ordering == 0) {
            workload.transformIdMap.emplace(group.id, i);
        }
    }
}

// Fills the record of one current transform from its previous partner and returns which velocity
// arrays need an upload. prepareResults must have sized the records and used marks for these two
// workloads, as both indices are used unchecked.
VelocityFlags matchWorldTransform(Workload& current, const Workload& previous, WorkloadInterpolation& currentData,
                                  const WorkloadInterpolation* previousData, uint32_t currentIndex,
                                  uint32_t previousIndex) {
    TransformInterpolation& record = currentData.worldTransforms[currentIndex];
    // The partner's history is taken over before the updates below write to the record. Without
    // previous results there is none, and the record starts from its reset state.
    if (const TransformInterpolation* partner =
            previousRecord(previousData ? &previousData->worldTransforms : nullptr, previousIndex)) {
        record.copyHistory(*partner);
    }
    const TransformGroup& group = worldGroup(current, currentIndex);
    const float4x4& before = previous.drawData.worldTransforms[previousIndex];
    const float4x4& now = current.drawData.worldTransforms[currentIndex];
    // The settings come from the current transform's group alone; the previous group's settings
    // have no say.
    record.updateTranslation(before, now, group.position);
    record.updateRotation(before, now, group.rotation, group.scale, group.skew);
    record.updatePerspective(before, now, group.perspective);
    record.storeDecomposition(now, group.mode != 0);
    record.previousIndex = previousIndex;
    record.matched = true;
    currentData.usedWorldTransforms[previousIndex] = true;
    return writeVelocities(current, previous, group, worldVertexRange(current, currentIndex),
                           worldVertexRange(previous, previousIndex));
}

void InterpolationState::build(std::span<Workload> workloads, std::span<const uint32_t> slots) {
    // Until match runs, previousResults treats this state as having no results, even if the object
    // was matched in an earlier use.
    matched = false;
    perspectiveGroups.clear();
    orthographicGroups.clear();
    // The order of the slots matters: match pairs the first slot with the previous state's first,
    // the second with its second, and so on.
    workloadIndices.assign(slots.begin(), slots.end());
    for (uint32_t slot : slots) {
        const Workload& workload = workloads[slot];
        for (uint32_t p = 0; p < workload.framebufferPairCount; ++p) {
            const FramebufferPair& pair = workload.framebufferPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; ++j) {
                const ProjectionType type = pair.projections[j].type;
                if (type == ProjectionType::Perspective) {
                    addToCameraGroup(workloads, perspectiveGroups, {slot, p, j});
                } else if (type == ProjectionType::Orthographic) {
                    addToCameraGroup(workloads, orthographicGroups, {slot, p, j});
                }
            }
        }
    }
    scene = PresetScene{};
    // Each perspective projection receives every light of its own workload, so two such
    // projections and three lights make six addLight calls. Orthographic projections receive none.
    for (const CameraGroup& group : perspectiveGroups) {
        for (const ProjectionRef& member : group.members) {
            Workload& workload = workloads[member.workloadIndex];
            Projection& projection =
                workload.framebufferPairs[member.framebufferPairIndex].projections[member.projectionIndex];
            for (const LightRecord& light : workload.lights) {
                projection.addLight(light);
            }
        }
    }
    // Entries are indexed by workload slot, not by position in workloadIndices, so slots must be
    // below 4. Resizing keeps the entries of an earlier build, hence the clearing below.
    workloadData.resize(4);
    for (WorkloadInterpolation& entry : workloadData) {
        entry.clear();
    }
}

// Runs after build on this state. The previous state is only read, but its workloads' id maps may
// be rebuilt here.
InterpolationMatchResult InterpolationState::match(RenderWorker& worker, std::span<Workload> workloads,
                                                   const InterpolationState& previous, BufferUploader& uploader) {
    thread_local VelocityFlagMap velocityFlags;
    thread_local std::vector<uint32_t> uninterpolated;
    thread_local std::vector<uint32_t> previousUninterpolated;
    velocityFlags.clear();
    matched = true;

    // Surplus workloads on either side get no partner. With three current and two previous slots,
    // the third current entry stays invalid, as build left it.
    const size_t common = std::min(workloadIndices.size(), previous.workloadIndices.size());
    for (size_t k = 0; k < common; ++k) {
        const uint32_t c = workloadIndices[k];
        const uint32_t p = previous.workloadIndices[k];
        Workload& current = workloads[c];
        Workload& prior = workloads[p];
        WorkloadInterpolation& results = workloadData[c];
        results.previousWorkloadIndex = p;
        results.valid = true;
        prepareResults(results, current, prior);

        indexTransformIds(current, uninterpolated);
        // The previous workload's id map is built when it is matched; when interpolation has just
        // become active it never was, and its ids still pair.
        if (!previous.matched) {
            indexTransformIds(prior, previousUninterpolated);
        }
        const WorkloadInterpolation* previousData = previousResults(previous, p);

        VelocityFlags flags;
        // Walks both id maps in step, which relies on their ascending order. For ids 3, 5, 9
        // against 5, 7, 9, the 3 is passed over, 5 pairs, the 7 is passed over and 9 pairs. An id
        // found on one side only leaves its transform unmatched here.
        auto ci = current.transformIdMap.begin();
        auto pi = prior.transformIdMap.begin();
        while (ci != current.transformIdMap.end() && pi != prior.transformIdMap.end()) {
            if (ci->first == pi->first) {
                flags |= matchWorldTransform(current, prior, results, previousData, ci->second, pi->second);
                ++ci;
                ++pi;
            } else if (ci->first < pi->first) {
                ++ci;
            } else {
                ++pi;
            }
        }
        if (flags.any()) {
            addVelocityFlags(velocityFlags, c, flags);
        }
        for (uint32_t i : uninterpolated) {
            results.worldTransforms[i].reset();
        }
    }

    // Comes after the loop, so the records and used marks of the id matches are already set for
    // every paired workload. One object serves both calls, so its change flags cover perspective
    // and orthographic groups together.
    CameraGroupMatch groups{workloads, *this, previous, velocityFlags};
    matchCameraGroups(groups, perspectiveGroups, previous.perspectiveGroups);
    matchCameraGroups(groups, orthographicGroups, previous.orthographicGroups);

    InterpolationMatchResult result;
    result.tilesChanged = groups.tilesChanged;
    result.lookAtsChanged = groups.lookAtsChanged;
    // Left to the end because each job covers a whole array: an earlier upload would miss
    // velocities written by later matching.
    result.velocitiesUploaded = uploadVelocities(worker, workloads, velocityFlags, uploader);
    return result;
}

// Looks only at the workloads of this state, not at the whole span; one enabled camera is enough,
// and a state without workloads gives false.
bool InterpolationState::usesDebuggerCamera(std::span<const Workload> workloads) const {
    for (uint32_t slot : workloadIndices) {
        if (workloads[slot].debuggerCamera.enabled) {
            return true;
        }
    }
    return false;
}

}  // namespace Ulvo
