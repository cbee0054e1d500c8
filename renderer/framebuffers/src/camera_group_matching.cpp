/*
 * Pairs what the cameras of one game frame drew with what the previous frame drew, so that
 * matrices, tiles and look-ats can be interpolated. Camera groups are paired first, cheapest
 * matrix difference first. Within a group pair the cameras are matched, the draw calls of both
 * sides are hashed to keys, and calls with equal keys propose index pairs, which are then settled
 * one to one. Results go into the current workload's interpolation data; its matched flags and
 * used marks carry over between group pairs, so an earlier, cheaper pair has first claim. Working
 * containers are per thread and shared by these steps.
 */
#include "ulvo/camera_group_matching.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "interpolation_access.h"
#include "ulvo/matrix_helpers.h"
#include "ulvo/workload.h"

namespace Ulvo {

using namespace interpolation;

namespace {

// Stands for a cost that was not computed; the total of a world candidate leaves such parts out.
constexpr float largestFloat = std::numeric_limits<float>::max();
constexpr float smallestW = 1e-6f;
// Geometry-mode bits that together mean lighting with texture-coordinate generation.
constexpr uint32_t lightingWithTextureGeneration = 0x20000 | 0x40000;

using IndexPair = std::pair<uint32_t, uint32_t>;  // (current index, previous index)

// The indices are positions in the two lists of camera groups.
struct GroupCandidate {
    uint32_t current = 0;
    uint32_t previous = 0;
    float cost = 0.0f;
};

// The indices are positions in the world transform arrays of the current and the previous
// workload.
struct WorldCandidate {
    uint32_t current = 0;
    uint32_t previous = 0;
    float cost = 0.0f;
};

// The containers of one pairing, kept for the thread's lifetime so that steady frames allocate
// nothing.
struct MatchScratch {
    // Both key lists are sorted by key before they are joined; the join finds its entries in the
    // previous list by binary search.
    DrawCallKeyMap currentKeys;
    DrawCallKeyMap previousKeys;
    // Candidate pairs, ordered by current then previous index without duplicates once
    // sortCandidates has run.
    std::vector<IndexPair> worldPairs;
    std::vector<IndexPair> tilePairs;
    std::vector<IndexPair> lookAtPairs;
    std::vector<WorldCandidate> worldCandidates;
    std::vector<GroupCandidate> groupCandidates;
    std::vector<bool> currentTaken;
    std::vector<bool> previousTaken;
};

// Callers on one thread get the same object, and matchCameraGroups is still iterating over its
// group candidates when matchCameraGroupPair runs. A step may therefore clear only containers that
// no caller further up is using.
MatchScratch& scratch() {
    thread_local MatchScratch containers;
    return containers;
}

// What the world matrices of a draw call's range say about it: the hash of their group ids and
// the ordered, tiled and tile-auto flags of the key's value.
struct RangeSummary {
    // Flags are raised by a single matrix of the range, so a set flag does not speak for the other
    // matrices.
    uint32_t idHash = 0;
    bool ordered = false;
    bool tiled = false;
    bool tileAuto = false;
};

// Both ends belong to the range, so 5..7 gives 3. A minimum above the maximum means no matrices
// and gives 0.
uint32_t rangeLength(const DrawCall& call) {
    return call.minWorldIndex <= call.maxWorldIndex ? uint32_t{call.maxWorldIndex} - call.minWorldIndex + 1 : 0;
}

// An empty range leaves the hash 0 and the flags false, so such a call proposes neither world nor
// tile pairs.
RangeSummary summarizeRange(const Workload& workload, const DrawCall& call) {
    RangeSummary summary;
    const uint32_t length = rangeLength(call);
    for (uint32_t k = 0; k < length; ++k) {
        const TransformGroup& group = worldGroup(workload, call.minWorldIndex + k);
        // The hash depends on the order of the ids: 1 then 2 gives 1 * 33 ^ 2 = 35, while 2 then 1
        // gives 2 * 33 ^ 1 = 67.
        summary.idHash = summary.idHash * 33 ^ static_cast<uint32_t>(group.id);
        summary.ordered = summary.ordered || group.id == groupIdAutomatic ||
                          (group.id != groupIdNone && group.ordering == settingInterpolate);
        summary.tiled = summary.tiled || group.tile != settingSkip;
        summary.tileAuto = summary.tileAuto || group.tile == settingAutomatic;
    }
    return summary;
}

// The fields are packed without gaps, 8 + 8 + 4 + 4 + 4 = 28 bytes, so the hash reads no padding
// or unset bytes. A field added here needs the record's size to grow with it.
uint64_t keyOf(const DrawCall& call, uint32_t idHash) {
    const uint64_t combine = (uint64_t{call.combine[0]} << 32) | call.combine[1];
    const uint64_t otherMode = (uint64_t{call.otherModeH} << 32) | call.otherModeL;
    uint8_t record[28];
    std::memcpy(record, &combine, 8);
    std::memcpy(record + 8, &otherMode, 8);
    std::memcpy(record + 16, &call.geometryMode, 4);
    std::memcpy(record + 20, &call.triangleCount, 4);
    std::memcpy(record + 24, &idHash, 4);
    return XXH3_64bits(record, sizeof(record));
}

// The value holds a position within the group's members, so the group passed in must be the one
// whose keys were collected.
const DrawCall& drawCallOf(std::span<const Workload> workloads, const CameraGroup& group, DrawCallKeyValue value) {
    return projectionOf(workloads, group.members[value.memberPosition()]).drawCalls[value.drawCallIndex()];
}

// The look-at that the call's first vertex uses, when the call has one.
std::optional<uint32_t> firstVertexLookAt(const Workload& workload, const DrawCall& call) {
    const DrawData& d = workload.drawData;
    if (call.faceIndexStart >= d.faceIndices.size()) {
        return std::nullopt;
    }
    const uint32_t vertex = d.faceIndices[call.faceIndexStart];
    if (vertex >= d.lookAtIndices.size()) {
        return std::nullopt;
    }
    // The look-at index sits above the two low bits: a stored 9 means look-at 2.
    const uint32_t lookAt = d.lookAtIndices[vertex] >> 2;
    return lookAt < d.rspLookAts.size() ? std::optional<uint32_t>(lookAt) : std::nullopt;
}

// Draw calls that share a matrix, tile or look-at propose the same pair repeatedly. Sorting brings
// the copies together, as unique needs, and also fixes the order in which later steps meet equal
// candidates.
void sortCandidates(std::vector<IndexPair>& pairs) {
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

// The candidate pairs of one current and one previous draw call that share a key.
void addCandidates(MatchScratch& s, const Workload& current, const Workload& previous, const DrawCall& d,
                   DrawCallKeyValue v, const DrawCall& e, DrawCallKeyValue u) {
    // Matrices are paired by their position in the range, which only makes sense when both ranges
    // have the same length.
    const uint32_t length = rangeLength(d);
    if (length > 0 && length == rangeLength(e) && (v.value & u.value & DrawCallKeyValue::orderedBit)) {
        for (uint32_t k = 0; k < length; ++k) {
            const uint32_t x = d.minWorldIndex + k;
            const uint32_t y = e.minWorldIndex + k;
            const TransformGroup& g = worldGroup(current, x);
            // The ordered flag only says that some matrix of the range qualifies, so the ids and
            // the ordering are checked again for this one.
            const bool pairs = g.id == worldGroup(previous, y).id &&
                               (g.id == groupIdAutomatic || (g.id != groupIdNone && g.ordering == settingInterpolate));
            if (pairs) {
                s.worldPairs.emplace_back(x, y);
            }
        }
    }
    // Tiles pair by position too: starts 10 and 4 with a count of 2 give (10, 4) and (11, 5).
    if (d.tileCount != 0 && d.tileCount == e.tileCount && (v.value & u.value & DrawCallKeyValue::tiledBit)) {
        for (uint32_t k = 0; k < d.tileCount; ++k) {
            const uint32_t x = d.tileIndex + k;
            const uint32_t y = e.tileIndex + k;
            if (x >= current.drawData.callTiles.size() || y >= previous.drawData.callTiles.size()) {
                continue;
            }
            // Automatic tiles pair only while they show the same texture.
            const bool otherTexture = current.drawData.callTiles[x].hash != previous.drawData.callTiles[y].hash;
            // A changed texture blocks the pair only when both calls have an automatic tile
            // setting; otherwise the tiles pair in spite of it.
            if (!(v.tileAuto && u.tileAuto && otherTexture)) {
                s.tilePairs.emplace_back(x, y);
            }
        }
    }
    // The mask has two bits, hence the comparison with the whole mask: one bit alone would pass a
    // plain non-zero test.
    if ((d.geometryMode & lightingWithTextureGeneration) == lightingWithTextureGeneration &&
        (e.geometryMode & lightingWithTextureGeneration) == lightingWithTextureGeneration) {
        const std::optional<uint32_t> x = firstVertexLookAt(current, d);
        const std::optional<uint32_t> y = firstVertexLookAt(previous, e);
        if (x && y) {
            s.lookAtPairs.emplace_back(*x, *y);
        }
    }
}

// The camera transform of member i of the current group against member i of the previous one.
void matchCameraTransform(TransformInterpolation& record, const Workload& current, uint32_t t, const Workload& previous,
                          uint32_t previousT, const WorkloadInterpolation* previousData) {
    const TransformGroup& group = viewProjGroup(current, t);
    // A copy, because the automatic case overrides the settings and the workload's own group must
    // stay as it is.
    TransformGroup settings = group;
    bool pairs = false;
    if (group.id == groupIdAutomatic) {
        // An automatic camera blends its rows: every component on, no decomposition.
        pairs = true;
        settings.position = settings.rotation = settings.scale = settings.skew = settingInterpolate;
        settings.mode = 0;
    } else if (group.id != groupIdNone) {
        pairs = viewProjGroup(previous, previousT).id == group.id;
    }
    if (!pairs) {
        // The reset record stays unmatched, which tells matchCameraTransforms to try the next
        // member as leader.
        record.reset();
        return;
    }
    // The history is taken over before the updates, so that the copy cannot overwrite what they
    // store.
    if (const TransformInterpolation* partner =
            previousRecord(previousData ? &previousData->viewProjTransforms : nullptr, previousT)) {
        record.copyHistory(*partner);
    }
    const float4x4& before = previous.drawData.viewTransforms[previousT];
    const float4x4& now = current.drawData.viewTransforms[t];
    record.updateTranslation(before, now, settings.position);
    record.updateRotation(before, now, settings.rotation, settings.scale, settings.skew);
    record.storeDecomposition(now, settings.mode != 0);
    record.previousIndex = previousT;
    record.matched = true;
}

// Step 1 of a group pair: the first member that pairs its camera gives its record to the
// members after it.
void matchCameraTransforms(CameraGroupMatch& match, WorkloadInterpolation& results,
                           const WorkloadInterpolation* previousData, const CameraGroup& a, const CameraGroup& b,
                           DrawCallKeyMap& currentKeys) {
    // Index of the camera transform whose record the remaining members copy; empty until a member
    // has paired.
    std::optional<uint32_t> leader;
    for (uint32_t i = 0; i < a.members.size(); ++i) {
        const ProjectionRef& member = a.members[i];
        const uint32_t t = projectionOf(match.workloads, member).transformIndex;
        // Keys are collected ahead of the exits below, so the draw calls of a member whose camera
        // finds no partner can still be matched.
        addDrawCallKeys(match.workloads, i, member, currentKeys);
        if (t >= results.viewProjTransforms.size()) {
            continue;
        }
        if (leader) {
            // The whole record is copied, previous index included, so the group's later cameras
            // follow one common motion. This also covers members beyond the previous group's
            // count.
            results.viewProjTransforms[t] = results.viewProjTransforms[*leader];
            continue;
        }
        if (i >= b.members.size()) {
            continue;
        }
        TransformInterpolation& record = results.viewProjTransforms[t];
        // A record already matched by an earlier group pair is kept and becomes the leader as it
        // is.
        if (!record.matched) {
            const ProjectionRef& partner = b.members[i];
            matchCameraTransform(record, match.workloads[member.workloadIndex], t,
                                 match.workloads[partner.workloadIndex],
                                 projectionOf(match.workloads, partner).transformIndex, previousData);
        }
        if (record.matched) {
            leader = t;
        }
    }
}

// Settles the proposed world pairs greedily: all are priced first, then accepted from the cheapest
// up, as long as both sides are still free.
void matchWorldCandidates(CameraGroupMatch& match, MatchScratch& s, WorkloadInterpolation& results,
                          const WorkloadInterpolation* previousData, Workload& current, const Workload& previous,
                          const float4x4& currentViewProj, const float4x4& previousViewProj, uint32_t currentSlot) {
    s.worldCandidates.clear();
    for (const auto& [x, y] : s.worldPairs) {
        if (x >= results.worldTransforms.size() || y >= results.usedWorldTransforms.size()) {
            continue;
        }
        const WorldTransformCost cost = worldTransformCost(
            current.drawData.worldTransforms[x], currentViewProj, previous.drawData.worldTransforms[y],
            previousViewProj, previousRecord(previousData ? &previousData->worldTransforms : nullptr, y));
        if (!cost.valid) {
            continue;
        }
        float total = 0.0f;
        for (float part : {cost.translation, cost.rotation, cost.screen}) {
            // The comparison is also false for NaN and infinity, so broken matrices cannot put a
            // NaN into the total and upset the sort. Parts of 3, 0.5 and 0.2 give 3.7.
            if (part < largestFloat) {
                total += part;
            }
        }
        s.worldCandidates.push_back({x, y, total});
    }
    // A stable sort leaves equal costs in index order, which keeps the choice the same from run to
    // run.
    std::stable_sort(s.worldCandidates.begin(), s.worldCandidates.end(),
                     [](const WorldCandidate& l, const WorldCandidate& r) {
                         return l.cost < r.cost;
                     });
    VelocityFlags flags;
    for (const WorldCandidate& candidate : s.worldCandidates) {
        // Both marks are read at this point and not while pricing, since a cheaper candidate may
        // have claimed either side in the meantime.
        if (!results.worldTransforms[candidate.current].matched && !results.usedWorldTransforms[candidate.previous]) {
            flags |=
                matchWorldTransform(current, previous, results, previousData, candidate.current, candidate.previous);
        }
    }
    if (flags.any()) {
        addVelocityFlags(match.velocityFlags, currentSlot, flags);
    }
}

// The tile's corner coordinates are left out on purpose: their change is the scroll that
// updateTileOffsets follows.
bool sameTileLayout(const RDPTile& a, const RDPTile& b) {
    return a.fmt == b.fmt && a.siz == b.siz && a.stride == b.stride && a.masks == b.masks && a.maskt == b.maskt &&
           a.cms == b.cms && a.cmt == b.cmt && a.shifts == b.shifts && a.shiftt == b.shiftt;
}

// Whether two coordinates land on the same texel modulo the wrap period (equal when there is none).
bool sameModulo(float a, float b, float period) {
    // Coordinates are compared as whole numbers, so small fractions do not break a match.
    const double difference = std::round(static_cast<double>(a)) - std::round(static_cast<double>(b));
    if (period == 0.0f) {
        return difference == 0.0;
    }
    // fmod keeps the sign of the difference, so a negative remainder is moved up by one period.
    // For 2 and 130 with period 128 the difference is -128 and the remainder 0: the same texel.
    double remainder = std::fmod(difference, static_cast<double>(period));
    if (remainder < 0.0) {
        remainder += period;
    }
    return remainder == 0.0;
}

// Carries the tile's per-frame scroll across the wrap of its coordinates; true when it moved.
bool updateTileOffsets(TileInterpolation& tile, const RDPTile& current, const RDPTile& previous) {
    // The four arrays run in the same order, uls, ult, lrs, lrt, which is why the s and t masks
    // and clamp modes appear twice.
    const float now[4] = {current.uls, current.ult, current.lrs, current.lrt};
    const float before[4] = {previous.uls, previous.ult, previous.lrs, previous.lrt};
    const float masks[4] = {static_cast<float>(current.masks), static_cast<float>(current.maskt),
                            static_cast<float>(current.masks), static_cast<float>(current.maskt)};
    const int32_t clampModes[4] = {current.cms, current.cmt, current.cms, current.cmt};
    bool moved = false;
    for (size_t k = 0; k < 4; ++k) {
        const float change = now[k] - before[k];
        const float old = tile.offsets[k];
        const float mask = masks[k];
        // A steady scroll lands where the old offset predicts, even across the wrap. With mask 32,
        // old offset 4 and a step from 126 to 2, the raw change is -124, but 2 and 130 agree
        // modulo 128, so the offset stays 4 and the base becomes -2.
        const bool wrapEqual = clampModes[k] == 0 && sameModulo(now[k], before[k] + old, 4.0f * mask);
        tile.bases[k] = now[k] - old;
        // Otherwise a change below twice the mask becomes the new offset, and a larger jump keeps
        // the old one. With mask 0 the limit is 0, so the old offset stays.
        tile.offsets[k] = (!wrapEqual && std::fabs(change) < 2.0f * mask) ? change : old;
        moved = moved || change != 0.0f;
    }
    return moved;
}

// Candidates are taken in index order without a cost: of (3, 7) and (3, 8) the first wins, unless
// its layouts differ. A refused pair marks nothing, so both tiles stay open to others.
void matchTiles(CameraGroupMatch& match, const MatchScratch& s, WorkloadInterpolation& results,
                const WorkloadInterpolation* previousData, const Workload& current, const Workload& previous) {
    for (const auto& [x, y] : s.tilePairs) {
        if (x >= results.tiles.size() || y >= results.usedTiles.size() || results.tiles[x].matched ||
            results.usedTiles[y]) {
            continue;
        }
        const RDPTile& now = current.drawData.rdpTiles[x];
        const RDPTile& before = previous.drawData.rdpTiles[y];
        if (!sameTileLayout(now, before)) {
            continue;
        }
        TileInterpolation& tile = results.tiles[x];
        // The partner's record brings the offsets of earlier frames, which updateTileOffsets needs
        // to recognise a continued scroll. The copy replaces all fields, so matched is set after
        // it.
        if (const TileInterpolation* partner = previousRecord(previousData ? &previousData->tiles : nullptr, y)) {
            tile = *partner;
        }
        if (updateTileOffsets(tile, now, before)) {
            match.tilesChanged = true;
        }
        tile.matched = true;
        results.usedTiles[y] = true;
    }
}

float4 directionDifference(float3 now, float3 before) {
    const float3 d = now - before;
    return float4{d.x, d.y, d.z, 0.0f};
}

// As with tiles, the first free pair in index order wins. The change flag is raised for an
// accepted pair even when both directions are equal.
void matchLookAts(CameraGroupMatch& match, const MatchScratch& s, WorkloadInterpolation& results,
                  const Workload& current, const Workload& previous) {
    for (const auto& [x, y] : s.lookAtPairs) {
        if (x >= results.lookAts.size() || y >= results.usedLookAts.size() || results.lookAts[x].matched ||
            results.usedLookAts[y]) {
            continue;
        }
        const RSPLookAt& now = current.drawData.rspLookAts[x];
        const RSPLookAt& before = previous.drawData.rspLookAts[y];
        LookAtInterpolation& lookAt = results.lookAts[x];
        lookAt.deltaX = directionDifference(now.x, before.x);
        lookAt.deltaY = directionDifference(now.y, before.y);
        lookAt.matched = true;
        results.usedLookAts[y] = true;
        match.lookAtsChanged = true;
    }
}

// The first three elements of v x m, divided by w unless w is about 0.
float3 projectPoint(const float4& v, const float4x4& m) {
    // Vectors are rows here, so row 3 of the matrix holds the translation. When w is almost 0 the
    // result stays undivided, which avoids huge or infinite coordinates.
    const float4 p = m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w;
    const float3 xyz = rowXYZ(p);
    return std::fabs(p.w) < smallestW ? xyz : xyz / p.w;
}

// Determinant of the upper 3x3 part; it is negative when the matrix mirrors.
float determinant3(const float4x4& m) {
    return dot(rowXYZ(m[0]), cross(rowXYZ(m[1]), rowXYZ(m[2])));
}

// Camera costs may be NaN for broken matrices; those sort after every number, so the ordering
// stays strict.
bool cheaper(float l, float r) {
    // Two NaN costs give false both ways and so count as equal.
    if (std::isnan(l)) {
        return false;
    }
    return std::isnan(r) || l < r;
}

}  // namespace

// Goes through the same hash as addDrawCallKeys, so the result can be compared with the keys
// stored there.
uint64_t drawCallMatchKey(const Workload& workload, const DrawCall& call) {
    return keyOf(call, summarizeRange(workload, call).idHash);
}

// Appends without clearing or sorting, so the caller can gather several members in one list and
// sort it once afterwards.
void addDrawCallKeys(std::span<const Workload> workloads, uint32_t memberPosition, const ProjectionRef& member,
                     DrawCallKeyMap& keys) {
    const Workload& workload = workloads[member.workloadIndex];
    const Projection& projection = projectionOf(workloads, member);
    for (uint32_t c = 0; c < projection.drawCallCount; ++c) {
        const DrawCall& call = projection.drawCalls[c];
        const RangeSummary summary = summarizeRange(workload, call);
        DrawCallKeyValue value;
        // The member position takes the low 10 bits and the draw call index the next 20: member 3
        // with call 5 gives 3 + 5 * 1024 = 5123, before the flags are added.
        value.value = (memberPosition & 0x3FF) | ((c & 0xFFFFF) << 10) |
                      (summary.ordered ? DrawCallKeyValue::orderedBit : 0) |
                      (summary.tiled ? DrawCallKeyValue::tiledBit : 0);
        value.tileAuto = summary.tileAuto;
        keys.push_back({keyOf(call, summary.idHash), value});
    }
}

void sortDrawCallKeys(DrawCallKeyMap& keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const DrawCallKeyEntry& l, const DrawCallKeyEntry& r) {
        return l.key < r.key;
    });
}

// Prices how badly two world matrices fit together; lower is better. The result starts out invalid
// and becomes valid only once all three parts are computed.
WorldTransformCost worldTransformCost(const float4x4& currentWorld, const float4x4& currentViewProj,
                                      const float4x4& previousWorld, const float4x4& previousViewProj,
                                      const TransformInterpolation* previousRecord) {
    WorldTransformCost cost{largestFloat, largestFloat, largestFloat, false};
    // Determinants of opposite sign mean that one matrix mirrors and the other does not, so the
    // pair is refused. A determinant of 0 passes this test.
    if (determinant3(previousWorld) * determinant3(currentWorld) < 0.0f) {
        return cost;
    }
    // The last frame's step predicts where the object should be now: at x = 10 after a step of 2
    // it is expected at 12, so finding it at 13 costs 1. Without a record the step is zero.
    const float3 lastStep = previousRecord ? rowXYZ(previousRecord->lastTranslationDelta) : float3{};
    cost.translation = length(rowXYZ(currentWorld[3]) - (rowXYZ(previousWorld[3]) + lastStep));
    cost.rotation = 0.0f;
    for (size_t row = 0; row < 3; ++row) {
        // Rows are normalised, so scale does not count. A row adds 0 for the same direction, 1 for
        // a right angle and 2 for the opposite one.
        cost.rotation += 1.0f - dot(normalize(rowXYZ(currentWorld[row])), normalize(rowXYZ(previousWorld[row])));
    }
    // The matrix origins are projected with their own frame's camera, so an object that moves
    // along with the camera costs little here.
    cost.screen =
        length(projectPoint(currentWorld[3], currentViewProj) - projectPoint(previousWorld[3], previousViewProj));
    cost.valid = true;
    return cost;
}

// Prices all combinations of non-empty groups by their first members' matrices and accepts them
// greedily. With costs (0,0) = 5, (0,1) = 1, (1,0) = 9 and (1,1) = 2, it takes (0,1) and then
// (1,0), although the other pairing has the lower sum.
void matchCameraGroups(CameraGroupMatch& match, const std::vector<CameraGroup>& currentGroups,
                       const std::vector<CameraGroup>& previousGroups) {
    MatchScratch& s = scratch();
    s.groupCandidates.clear();
    for (uint32_t a = 0; a < currentGroups.size(); ++a) {
        for (uint32_t b = 0; b < previousGroups.size(); ++b) {
            // The first member stands for its group below, so an empty group has nothing to
            // compare and stays unpaired.
            if (currentGroups[a].members.empty() || previousGroups[b].members.empty()) {
                continue;
            }
            const ProjectionRef& f = currentGroups[a].members.front();
            const ProjectionRef& g = previousGroups[b].members.front();
            const DrawData& fd = match.workloads[f.workloadIndex].drawData;
            const DrawData& gd = match.workloads[g.workloadIndex].drawData;
            const uint32_t ft = projectionOf(match.workloads, f).transformIndex;
            const uint32_t gt = projectionOf(match.workloads, g).transformIndex;
            const float cost = matrixDifference(fd.projTransforms[ft], gd.projTransforms[gt]) +
                               matrixDifference(fd.viewTransforms[ft], gd.viewTransforms[gt]);
            s.groupCandidates.push_back({a, b, cost});
        }
    }
    std::stable_sort(s.groupCandidates.begin(), s.groupCandidates.end(),
                     [](const GroupCandidate& l, const GroupCandidate& r) {
                         return cheaper(l.cost, r.cost);
                     });
    s.currentTaken.assign(currentGroups.size(), false);
    s.previousTaken.assign(previousGroups.size(), false);
    // The pairing of a group pair uses the other scratch containers, never these.
    for (const GroupCandidate& candidate : s.groupCandidates) {
        // With unequal numbers of groups, those left over on the longer side get no partner.
        if (s.currentTaken[candidate.current] || s.previousTaken[candidate.previous]) {
            continue;
        }
        s.currentTaken[candidate.current] = true;
        s.previousTaken[candidate.previous] = true;
        matchCameraGroupPair(match, currentGroups[candidate.current], previousGroups[candidate.previous]);
    }
}

// Fills the results for one pair of groups. The first members' workloads stand for the whole
// groups, so the indices collected from all members are read in those two workloads.
void matchCameraGroupPair(CameraGroupMatch& match, const CameraGroup& a, const CameraGroup& b) {
    if (a.members.empty() || b.members.empty()) {
        return;
    }
    const ProjectionRef& aFirst = a.members.front();
    const ProjectionRef& bFirst = b.members.front();
    WorkloadInterpolation& results = match.current.workloadData[aFirst.workloadIndex];
    // The results and their used marks describe one current and one previous workload; a group
    // of a workload that was not paired with the previous group's has nothing to fill.
    if (!results.valid || results.previousWorkloadIndex != bFirst.workloadIndex) {
        return;
    }
    // May be null; the steps below then work without the history of earlier frames.
    const WorkloadInterpolation* previousData = previousResults(match.previous, bFirst.workloadIndex);
    Workload& current = match.workloads[aFirst.workloadIndex];
    const Workload& previous = match.workloads[bFirst.workloadIndex];

    MatchScratch& s = scratch();
    // Clearing keeps the capacity. The group candidates and taken flags are left alone, because
    // matchCameraGroups is still using them.
    s.currentKeys.clear();
    s.previousKeys.clear();
    s.worldPairs.clear();
    s.tilePairs.clear();
    s.lookAtPairs.clear();

    // Collects the current group's keys along the way, so it has to run before the keys are
    // sorted.
    matchCameraTransforms(match, results, previousData, a, b, s.currentKeys);
    for (uint32_t i = 0; i < b.members.size(); ++i) {
        addDrawCallKeys(match.workloads, i, b.members[i], s.previousKeys);
    }

    sortDrawCallKeys(s.currentKeys);
    sortDrawCallKeys(s.previousKeys);
    for (const DrawCallKeyEntry& entry : s.currentKeys) {
        auto it = std::lower_bound(s.previousKeys.begin(), s.previousKeys.end(), entry.key,
                                   [](const DrawCallKeyEntry& e, uint64_t key) {
                                       return e.key < key;
                                   });
        // Walks all previous calls with this key: two current and three previous calls that share
        // one give six combinations. The surplus is resolved later by the one-to-one claims.
        for (; it != s.previousKeys.end() && it->key == entry.key; ++it) {
            addCandidates(s, current, previous, drawCallOf(match.workloads, a, entry.value), entry.value,
                          drawCallOf(match.workloads, b, it->value), it->value);
        }
    }
    sortCandidates(s.worldPairs);
    sortCandidates(s.tilePairs);
    sortCandidates(s.lookAtPairs);

    // The first members' cameras serve for the screen cost of all world candidates of this pair,
    // including matrices drawn by other members.
    const float4x4& currentViewProj =
        current.drawData.viewProjTransforms[projectionOf(match.workloads, aFirst).transformIndex];
    const float4x4& previousViewProj =
        previous.drawData.viewProjTransforms[projectionOf(match.workloads, bFirst).transformIndex];
    matchWorldCandidates(match, s, results, previousData, current, previous, currentViewProj, previousViewProj,
                         aFirst.workloadIndex);
    matchTiles(match, s, results, previousData, current, previous);
    matchLookAts(match, s, results, current, previous);
}

}  // namespace Ulvo
