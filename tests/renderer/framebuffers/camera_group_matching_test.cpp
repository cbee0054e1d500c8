// The pairing of camera groups and of what their draw calls hold: camera transforms, world
// transforms by cost, tiles with their scroll across the wrap, and look-ats; the draw-call key and
// the world transform cost on their own.
#include "ulvo/camera_group_matching.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <vector>

#include "interpolation_fixture.h"

namespace camera_group_matching_test {

namespace {

using interpolation_test::groupWithId;
using interpolation_test::InterpolationRing;
using interpolation_test::rotationZ;
using interpolation_test::SyntheticWorkload;
using interpolation_test::translated;
using Ulvo::float3;
using Ulvo::float4;
using Ulvo::float4x4;
using Ulvo::ProjectionType;

// Multiplying by a matrix whose determinant is -1 gives the determinant of m the opposite sign.
// The matching tests use this as the change between two frames that must never be interpolated.
float4x4 mirroredX(const float4x4& m) {
    float4x4 mirror = Ulvo::identityMatrix4();
    mirror[0][0] = -1.0f;
    return multiply(mirror, m);
}

// ---- camera groups ----

TEST(CameraGroupMatching, AGroupPairsWithThePreviousGroupOfLowerCostAndOnEqualCostWithTheEarlier) {
    struct Case {
        float firstOffset, secondOffset;
        uint32_t pairedTransform;  // the previous camera transform the current camera continues
    };
    // The current camera stands at 0, so the cost follows the distance of each previous camera.
    // Offsets 5 and 1 choose transform 2, offsets 1 and 5 choose transform 1. Offsets 3 and -3 are
    // equally far away, and the tie goes to the group added first.
    for (const Case& c : {Case{5.0f, 1.0f, 2}, Case{1.0f, 5.0f, 1}, Case{3.0f, -3.0f, 1}}) {
        InterpolationRing ring;
        SyntheticWorkload previous = ring.next();
        const uint32_t first = previous.camera(translated(c.firstOffset));
        const uint32_t second = previous.camera(translated(c.secondOffset));
        previous.pair(0x100000);
        previous.projection(ProjectionType::Perspective, first);
        previous.add(previous.draw(0, 0));
        previous.pair(0x200000);
        previous.projection(ProjectionType::Perspective, second);
        previous.add(previous.draw(0, 0));
        ring.advance();
        // The cases mean something only while the two previous projections stay in separate
        // groups. Had they been merged into one, there would be no choice between candidates to
        // test.
        ASSERT_EQ(ring.current().perspectiveGroups.size(), 2u);

        SyntheticWorkload current = ring.next();
        const uint32_t camera = current.camera(translated(0.0f));
        current.pair(0x100000);
        current.projection(ProjectionType::Perspective, camera);
        current.add(current.draw(0, 0));
        ring.advance();

        // Records are indexed by the transform of the current frame, while previousIndex points
        // into the transforms of the frame before it.
        const Ulvo::TransformInterpolation& record = ring.results().viewProjTransforms[camera];
        EXPECT_TRUE(record.matched);
        EXPECT_EQ(record.previousIndex, c.pairedTransform);
    }
}

// Each case runs two frames with one camera, so the group id alone decides whether the transforms
// pair. Id -1 is automatic and pairs with itself, equal ids such as 7 pair, and id 0 stays
// unmatched even when both frames use it.
TEST(CameraGroupMatching, CameraTransformsPairByTheGroupsOfTheirProjections) {
    struct Case {
        const char* name;
        int32_t currentId, previousId;
        bool matched;
        bool decompose;
    };
    const Case cases[] = {
        {"automatic cameras blend their rows", -1, -1, true, false},
        {"equal ids decompose by the group's setting", 7, 7, true, true},
        {"other ids", 7, 8, false, true},
        {"id 0", 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterpolationRing ring;
        uint32_t camera = 0;
        float x = 0.0f;
        // The previous id has to run first. After the loop, camera holds the index from the second
        // frame, which is the one the results describe. The offset goes from 0 to 3, so the pair
        // has a real step to judge.
        for (int32_t id : {c.previousId, c.currentId}) {
            SyntheticWorkload w = ring.next();
            camera = w.camera(translated(x), Ulvo::identityMatrix4(), w.group(groupWithId(id)));
            x += 3.0f;
            w.pair(0x100000);
            w.projection(ProjectionType::Perspective, camera);
            w.add(w.draw(0, 0));
            ring.advance();
        }
        const Ulvo::TransformInterpolation& record = ring.results().viewProjTransforms[camera];
        EXPECT_EQ(record.matched, c.matched);
        // The decompose flag is checked for unmatched records too: it follows the group of the
        // current camera and does not depend on a pairing having been found.
        EXPECT_EQ(record.decompose, c.decompose);
        if (c.matched) {
            // Automatic cameras take setting 1 for the position; group 7 keeps its automatic 2,
            // under which a first step is not blended.
            EXPECT_EQ(record.interpolateTranslation, c.currentId == -1);
            // A decomposition exists only for records that ask for one. The automatic case blends
            // matrix rows, so its newest slot must stay invalid.
            EXPECT_EQ(record.decompositions[record.newest].valid, c.decompose);
        }
    }
}

TEST(CameraGroupMatching, MembersAfterTheFirstPairedCameraTakeItsRecord) {
    InterpolationRing ring;
    // Cameras of group id 4 pair by id with the automatic translation test, which keeps the step.
    SyntheticWorkload previous = ring.next();
    const uint32_t previousCamera =
        previous.camera(translated(1.0f), Ulvo::identityMatrix4(), previous.group(groupWithId(4)));
    previous.pair(0x100000);
    previous.projection(ProjectionType::Perspective, previousCamera);
    previous.add(previous.draw(0, 0));
    ring.advance();

    SyntheticWorkload current = ring.next();
    const int32_t group = current.group(groupWithId(4));
    // Both current cameras share one group and one position, so the record of the second can be
    // compared directly with that of the first.
    const uint32_t first = current.camera(translated(2.0f), Ulvo::identityMatrix4(), group);
    const uint32_t second = current.camera(translated(2.0f), Ulvo::identityMatrix4(), group);
    current.pair(0x100000);
    current.projection(ProjectionType::Perspective, first);
    current.add(current.draw(0, 0));
    current.pair(0x100000);
    current.projection(ProjectionType::Perspective, second);
    current.add(current.draw(0, 0));
    ring.advance();

    // Two projections were added, yet one group is expected. This makes the second camera a later
    // member of the group and not the head of its own, which is the situation under test.
    ASSERT_EQ(ring.current().perspectiveGroups.size(), 1u);
    const auto& records = ring.results().viewProjTransforms;
    EXPECT_TRUE(records[second].matched);
    // Two current cameras may continue the same previous one. The rule that a transform pairs
    // once, tested further down for world transforms, does not hold for members of a camera group.
    EXPECT_EQ(records[second].previousIndex, previousCamera);
    EXPECT_EQ(records[second].lastTranslationDelta, records[first].lastTranslationDelta);
    // The camera went from 1 to 2, so the step carried over to both records is 1.
    EXPECT_EQ(records[second].lastTranslationDelta.x, 1.0f);
}

// ---- world transforms through draw calls ----

// One frame: a camera and one draw call over world transforms 1.. with these matrices and groups.
void drawWorlds(SyntheticWorkload w, const std::vector<float4x4>& worlds,
                const std::vector<Ulvo::TransformGroup>& groups) {
    // The workload helper is taken by value but writes through to the workload it was made for, so
    // what is added to this copy is still seen by the ring when it advances.
    const uint32_t camera = w.camera(translated(0.0f));
    // groups is read with the index of worlds, so it needs at least as many entries.
    for (size_t i = 0; i < worlds.size(); ++i) {
        w.world(worlds[i], w.group(groups[i]));
    }
    w.pair(0x100000);
    w.projection(ProjectionType::Perspective, camera);
    // Added world transforms are numbered from 1, so the inclusive range 1 to worlds.size() covers
    // them all and leaves out entry 0.
    w.add(w.draw(1, static_cast<uint16_t>(worlds.size())));
}

TEST(CameraGroupMatching, WorldTransformsOfDrawCallsWithTheSameKey) {
    Ulvo::TransformGroup ordered9 = groupWithId(9);
    ordered9.ordering = 1;
    Ulvo::TransformGroup ordered8 = groupWithId(8);
    ordered8.ordering = 1;
    struct Case {
        const char* name;
        Ulvo::TransformGroup previousGroup, currentGroup;
        float4x4 previousWorld;
        bool matched;
    };
    // In all but the fourth case the draw calls can share a key. The id 0 and mirrored cases
    // therefore show that an equal key is not enough: the matrices themselves can still refuse to
    // pair.
    const Case cases[] = {
        {"automatic ids", groupWithId(-1), groupWithId(-1), translated(1.0f), true},
        {"equal ids ordered by their draw calls", ordered9, ordered9, translated(1.0f), true},
        {"matrices all of id 0", groupWithId(0), groupWithId(0), translated(1.0f), false},
        {"other ids (another key)", ordered8, ordered9, translated(1.0f), false},
        {"a determinant that changed sign", groupWithId(-1), groupWithId(-1), mirroredX(translated(1.0f)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterpolationRing ring;
        drawWorlds(ring.next(), {c.previousWorld}, {c.previousGroup});
        ring.advance();
        drawWorlds(ring.next(), {translated(2.0f)}, {c.currentGroup});
        ring.advance();
        EXPECT_EQ(ring.results().worldTransforms[1].matched, c.matched);
        // This list is indexed by the previous frame's transforms. Each frame adds a single world
        // transform, so index 1 fits both this check and the one before it.
        EXPECT_EQ(ring.results().usedWorldTransforms[1], c.matched);
    }
}

// Two current and two previous draw calls share one key: all four combinations are candidates,
// the cheaper pairs win and no transform pairs twice.
TEST(CameraGroupMatching, SameKeyDrawCallsPairEachTransformOnceByCost) {
    InterpolationRing ring;
    // The first pair is the previous frame, the second the current one. Current 1 at 10 lies 9.5
    // from previous 1 and 0.5 from previous 2; current 2 at 0 lies 0.5 from previous 1 and 10.5
    // from previous 2. The cheap pairs cross over, so pairing by draw order would fail.
    for (const auto& xs : {std::pair{0.5f, 10.5f}, std::pair{10.0f, 0.0f}}) {
        SyntheticWorkload w = ring.next();
        const uint32_t camera = w.camera(translated(0.0f));
        w.world(translated(xs.first));
        w.world(translated(xs.second));
        w.pair(0x100000);
        w.projection(ProjectionType::Perspective, camera);
        w.add(w.draw(1, 1));
        w.add(w.draw(2, 2));
        ring.advance();
    }
    const Ulvo::WorkloadInterpolation& results = ring.results();
    EXPECT_TRUE(results.worldTransforms[1].matched);
    EXPECT_EQ(results.worldTransforms[1].previousIndex, 2u);
    EXPECT_TRUE(results.worldTransforms[2].matched);
    EXPECT_EQ(results.worldTransforms[2].previousIndex, 1u);
    // Both added transforms of the previous frame are taken once; entry 0 was not drawn and stays
    // free.
    EXPECT_EQ(results.usedWorldTransforms, (std::vector<bool>{false, true, true}));
}

// ---- tiles ----

Ulvo::RDPTile tileAt(float uls, int32_t masks, int32_t cms) {
    Ulvo::RDPTile tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.stride = 64;
    tile.masks = masks;
    tile.maskt = 32;
    tile.shifts = 1.0f;
    tile.shiftt = 1.0f;
    tile.uls = uls;
    tile.ult = 8.0f;
    // The right edge moves along with the left one, so a scroll changes the position and never the
    // size. The vertical values are constants, which lets the tests expect no movement in y.
    tile.lrs = uls + 124.0f;
    tile.lrt = 132.0f;
    tile.cms = cms;
    return tile;
}

// One frame drawing one tile with the default group (tiles automatic).
void drawTile(SyntheticWorkload w, const Ulvo::RDPTile& tile, uint64_t textureHash = 0x1234) {
    const uint32_t camera = w.camera(translated(0.0f));
    Ulvo::DrawCall call = w.draw(0, 0);
    // The tile is stored in the workload and the draw call refers to it by index and count.
    // Without both, the call would not lead the matching to this tile.
    call.tileIndex = w.tile(tile, textureHash);
    call.tileCount = 1;
    w.pair(0x100000);
    w.projection(ProjectionType::Perspective, camera);
    w.add(call);
}

TEST(CameraGroupMatching, TileOffsetsCarryTheScrollAcrossTheWrap) {
    struct Case {
        const char* name;
        int32_t masks;  // 32 texels: a wrap period of 128 in 10.2 coordinates
        int32_t cms;
        std::vector<float> uls;      // per frame
        // One entry shorter than uls, because the first frame has nothing to match: offsets[frame
        // - 1] belongs to uls[frame].
        std::vector<float> offsets;  // after each match
    };
    // With masks 32 the wrap period is 128 and the limit is 64. Going from 112 to 0 is -112, which
    // wraps to 16. From 112 to 176 is exactly 64, so the last offset 16 is kept, while 175 gives
    // 63 and is accepted. From 112 to 128.25 is 16.25, close enough to 16 to keep it.
    const Case cases[] = {
        {"steady scroll across the wrap", 32, 0, {96, 112, 0, 16, 32}, {16, 16, 16, 16}},
        {"a jump of 2 x masks", 32, 0, {96, 112, 176}, {16, 16}},
        {"a jump just below 2 x masks", 32, 0, {96, 112, 175}, {16, 63}},
        {"a step within rounding of the last one keeps the old offset", 32, 0, {96, 112, 128.25f}, {16, 16}},
        {"a clamped axis takes each change below the limit", 32, 2, {0, 16, 56, 72.25f}, {16, 40, 16.25f}},
        {"an axis without mask never moves", 0, 0, {0, 16, 32}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterpolationRing ring;
        for (size_t frame = 0; frame < c.uls.size(); ++frame) {
            drawTile(ring.next(), tileAt(c.uls[frame], c.masks, c.cms));
            const Ulvo::InterpolationMatchResult result = ring.advance();
            if (frame == 0) {
                continue;
            }
            const Ulvo::TileInterpolation& tile = ring.results().tiles[0];
            EXPECT_TRUE(tile.matched);
            EXPECT_EQ(tile.offsets.x, c.offsets[frame - 1]) << "frame " << frame;
            // The base is the current uls less the offset of the step before, which is 0 at the
            // first match. In the steady scroll, frame 2 has uls 0 and a previous offset of 16, so
            // the base is -16; it is not wrapped back into the period.
            EXPECT_EQ(tile.bases.x, c.uls[frame] - (frame == 1 ? 0.0f : c.offsets[frame - 2])) << "frame " << frame;
            EXPECT_EQ(tile.offsets.y, 0.0f);  // ult stands still
            // This holds for the axis without mask as well: its offset stays 0, but uls still
            // differs from frame to frame.
            EXPECT_TRUE(result.tilesChanged);
        }
    }
}

TEST(CameraGroupMatching, AutomaticTilesPairOnlyWhileTheyShowTheSameTexture) {
    // Position and size are the same in both frames, so the texture hash is the only thing that
    // can separate the tiles. The first frame uses the default hash 0x1234.
    for (uint64_t hash : {0x1234u, 0x9999u}) {
        InterpolationRing ring;
        drawTile(ring.next(), tileAt(0, 32, 0));
        ring.advance();
        drawTile(ring.next(), tileAt(0, 32, 0), hash);
        const Ulvo::InterpolationMatchResult result = ring.advance();
        EXPECT_EQ(ring.results().tiles[0].matched, hash == 0x1234u);
        EXPECT_FALSE(result.tilesChanged);  // nothing moved
    }
}

// ---- look-ats ----

TEST(CameraGroupMatching, LookAtsOfDrawCallsWithTextureGenerationPair) {
    InterpolationRing ring;
    // The draw call uses look-at 5 in the previous frame and 3 in the current one, so a pairing by
    // equal index would give the wrong partner.
    for (uint16_t lookAt : {5, 3}) {
        SyntheticWorkload w = ring.next();
        const uint32_t camera = w.camera(translated(0.0f));
        for (uint16_t i = 0; i < 6; ++i) {
            // The x of the first vector names the entry and the y of the second names the frame.
            // Together the two deltas show which entry was paired and from which frame it came.
            w.lookAt({float(i), 0.0f, 1.0f}, {0.0f, float(lookAt), 0.0f});
        }
        w.world(translated(0.0f), 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        // The look-at index sits above the two low bits: 5 is stored as 21 and 3 as 13.
        w.w.drawData.lookAtIndices[0] = static_cast<uint16_t>(lookAt << 2 | 1);
        w.w.drawData.faceIndices = {0, 1, 2};
        Ulvo::DrawCall call = w.draw(1, 1);
        // Geometry mode is part of the draw-call key, so both frames must set the same bits for
        // their calls to meet.
        call.geometryMode = 0x20000 | 0x40000;
        call.faceIndexStart = 0;
        w.pair(0x100000);
        w.projection(ProjectionType::Perspective, camera);
        w.add(call);
        ring.advance();
    }
    const Ulvo::WorkloadInterpolation& results = ring.results();
    EXPECT_TRUE(results.lookAts[3].matched);
    EXPECT_EQ(results.lookAts[3].deltaX, (float4{3.0f - 5.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(results.lookAts[3].deltaY, (float4{0.0f, 3.0f - 5.0f, 0.0f, 0.0f}));
    // Entry 5 is marked as used because this list describes the previous frame, whereas the match
    // itself is recorded at current entry 3.
    EXPECT_EQ(results.usedLookAts, (std::vector<bool>{false, false, false, false, false, true}));
    for (uint32_t i : {0u, 1u, 2u, 4u, 5u}) {
        EXPECT_FALSE(results.lookAts[i].matched);
    }
}

// ---- key and cost ----

TEST(CameraGroupMatching, DrawCallKeyCoversRenderStateAndTheIdsOfItsMatricesInOrder) {
    // The key is computed from a bare workload without a ring: the draw call holds only a range of
    // world indices, and their group ids are looked up in the workload.
    Ulvo::Workload workload;
    SyntheticWorkload w(workload);
    const int32_t three = w.group(groupWithId(3));
    const int32_t four = w.group(groupWithId(4));
    const int32_t alsoThree = w.group(groupWithId(3));  // another record with the same id
    w.world(translated(0.0f), three);                   // 1
    w.world(translated(0.0f), four);                    // 2
    w.world(translated(0.0f), alsoThree);               // 3
    w.world(translated(0.0f), four);                    // 4
    const Ulvo::DrawCall base = w.draw(1, 2);           // ids 3, 4
    const uint64_t key = Ulvo::drawCallMatchKey(workload, base);

    struct Variant {
        const char* name;
        std::function<void(Ulvo::DrawCall&)> change;
        bool sameKey;
    };
    const Variant variants[] = {
        {"identical", [](Ulvo::DrawCall&) {}, true},
        {"the same ids through other group records",
         [](Ulvo::DrawCall& c) {
             // Transforms 3 and 4 carry ids 3 and 4 like the base range 1 to 2, though id 3 comes
             // from another group record. The key must depend on the ids, not on the record
             // indices.
             c.minWorldIndex = 3;
             c.maxWorldIndex = 4;
         },
         true},
        {"the ids in the other order",
         [](Ulvo::DrawCall& c) {
             // Transforms 2 and 3 give the ids 4, 3: the same set as the base, but reversed.
             c.minWorldIndex = 2;
             c.maxWorldIndex = 3;
         },
         false},
        {"one id more",
         [](Ulvo::DrawCall& c) {
             // The range 1 to 3 gives the ids 3, 4, 3.
             c.maxWorldIndex = 3;
         },
         false},
        {"combiner",
         [](Ulvo::DrawCall& c) {
             c.combine[1] ^= 1;
         },
         false},
        {"other mode",
         [](Ulvo::DrawCall& c) {
             c.otherModeH ^= 0x100000;
         },
         false},
        {"geometry mode",
         [](Ulvo::DrawCall& c) {
             c.geometryMode ^= 0x20000;
         },
         false},
        {"triangle count",
         [](Ulvo::DrawCall& c) {
             c.triangleCount += 1;
         },
         false},
        {"tiles and fill colour are not part of it",
         [](Ulvo::DrawCall& c) {
             // Calls that differ in these values remain candidates for each other; whether their
             // tiles pair is decided separately, for automatic tiles by the texture.
             c.tileCount = 2;
             c.fillColor = 0xFF00FF00;
         },
         true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        // Each variant starts from a fresh copy of the base, so changes do not add up and a
        // differing key can be traced to one cause.
        Ulvo::DrawCall call = base;
        v.change(call);
        EXPECT_EQ(Ulvo::drawCallMatchKey(workload, call) == key, v.sameKey);
    }
}

TEST(CameraGroupMatching, WorldTransformCostMeasuresTranslationRotationAndScreenDistance) {
    float4x4 halved = Ulvo::identityMatrix4();
    // With 2 in the last diagonal element, w becomes 2 and the perspective divide halves the
    // position.
    halved[3][3] = 2.0f;
    Ulvo::TransformInterpolation movingOn;
    // A record with the last step (3, 4) lets the cost measure how far the new step departs from
    // it. Without a record the whole step counts.
    movingOn.lastTranslationDelta = {3.0f, 4.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        float4x4 currentWorld, currentViewProj, previousWorld;
        const Ulvo::TransformInterpolation* record;
        Ulvo::WorldTransformCost expected;
    };
    // The step from (1, 0) to (4, 4) has length 5. The record cancels it in the translation cost
    // but not in the screen cost, which stays 5. Through the halving camera, x = 4 appears at 2
    // now and at 4 before, so only the screen cost is 2.
    const Case cases[] = {
        {"unchanged", translated(1.0f), Ulvo::identityMatrix4(), translated(1.0f), nullptr, {0.0f, 0.0f, 0.0f, true}},
        {"moved by (3, 4)",
         translated(4.0f, 4.0f),
         Ulvo::identityMatrix4(),
         translated(1.0f),
         nullptr,
         {5.0f, 0.0f, 5.0f, true}},
        {"moved as the last step did",
         translated(4.0f, 4.0f),
         Ulvo::identityMatrix4(),
         translated(1.0f),
         &movingOn,
         {0.0f, 0.0f, 5.0f, true}},
        {"turned by 90 degrees",
         rotationZ(1.5707964f),
         Ulvo::identityMatrix4(),
         Ulvo::identityMatrix4(),
         nullptr,
         {0.0f, 2.0f, 0.0f, true}},
        {"seen through a camera that divides by 2",
         translated(4.0f),
         halved,
         translated(4.0f),
         nullptr,
         {0.0f, 0.0f, 2.0f, true}},
        {"mirrored",
         mirroredX(translated(1.0f)),
         Ulvo::identityMatrix4(),
         translated(1.0f),
         nullptr,
         {FLT_MAX, FLT_MAX, FLT_MAX, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ulvo::WorldTransformCost cost = Ulvo::worldTransformCost(
            c.currentWorld, c.currentViewProj, c.previousWorld, Ulvo::identityMatrix4(), c.record);
        EXPECT_EQ(cost.valid, c.expected.valid);
        // For the mirrored case this tolerance amounts to equality with FLT_MAX, a cost that
        // cannot undercut any valid candidate.
        EXPECT_NEAR(cost.translation, c.expected.translation, 1e-5f);
        EXPECT_NEAR(cost.rotation, c.expected.rotation, 1e-5f);
        EXPECT_NEAR(cost.screen, c.expected.screen, 1e-5f);
    }
}

}  // namespace

}  // namespace camera_group_matching_test
