// The draw snapshot's refresh from the RSP and RDP: only the changed attributes are copied; a
// change of texture, combiner or other mode appends the call's tile records, looks their TMEM
// words up among the regions loaded from framebuffers, and notes the loads to replay.
#include <gtest/gtest.h>

#include <cstring>

#include "state_fixture.h"
#include "ulvo/combiner.h"
#include "ulvo/tile_records.h"

namespace state_tests {
namespace state_draw_snapshot_test {
namespace {

using Ulvo::CombineWords;

constexpr uint32_t colorAddress = 0x100000;
constexpr uint32_t depthAddress = 0x200000;

// Other mode high word.
constexpr uint32_t twoCycle = 1u << 20;
// The cycle type takes bits 20 and 21 of the word, so this is type 2 and the two-cycle constant is
// type 1.
constexpr uint32_t copyCycle = 2u << 20;
constexpr uint32_t textureLOD = 1u << 16;
constexpr uint32_t tlutRGBA16 = 0x8000;

// G_SETCOMBINE words: every operand zero, then one operand changed.
constexpr CombineWords readsNothing{0xFCFFFFFF, 0xFFFFFFFF};
// Bits 20 to 23 of the first word select the first cycle's colour operand A. They go from 0xF,
// which reads zero, to 1 here and to 2 for texel 1.
constexpr CombineWords firstCycleReadsTexel0{0xFC1FFFFF, 0xFFFFFFFF};  // colour sub A = texel 0
constexpr CombineWords firstCycleReadsTexel1{0xFC2FFFFF, 0xFFFFFFFF};  // colour sub A = texel 1
// The second cycle's operand A lies in bits 5 to 8 of the first word. The ending 0xFE5F leaves 2
// there, which is texel 1. One-cycle mode runs on the second cycle's settings, so its case uses
// this constant.
constexpr CombineWords secondCycleReadsTexel1{0xFCFFFE5F, 0xFFFFFFFF};

constexpr uint8_t clamp = 2;

// Adds to the draw-call fixture an open pair, so triangles can be added at once, and helpers to
// set up tiles and read the records made for the current call. Tests that begin the workload again
// inside a loop must open a pair themselves.
class DrawSnapshotTest : public DrawCallTest {
protected:
    DrawSnapshotTest() {
        openPair(colorAddress, 2, 320, depthAddress);
    }

    // A call that samples `levels` tiles from `firstTile` on, as the triangle adder marks it.
    void useTextures(uint8_t firstTile, uint8_t levels) {
        // These fields are written into the snapshot itself, and the mark makes the next refresh
        // build the tile records from them. Without the mark the call would keep the records it
        // had.
        state_->drawSnapshot.textureOn = 1;
        state_->drawSnapshot.textureTile = firstTile;
        state_->drawSnapshot.textureLevels = levels;
        state_->markAttributeChanged(Ulvo::DrawAttribute::Texture);
    }
    // A 16-bit RGBA tile of 32 x 4 texels, clamped, without masks.
    void setTile(uint8_t tile, uint16_t tmem, uint16_t line = 8) {
        // A line of 8 TMEM words is 64 bytes, or 32 texels of 16 bits, so the rows are packed
        // without gaps.
        state_->rdp->setTile(tile, 0, 2, line, tmem, 0, clamp, clamp, 0, 0, 0, 0);
        // The corners are in 10.2 and inclusive: (31 << 2) stands for texel 31, which makes the
        // width 32.
        state_->rdp->setTileSize(tile, 0, 0, 31 << 2, 3 << 2);
    }
    // Counts from the first tile of the snapshot's call, so it is valid only after a refresh that
    // built at least n + 1 tiles.
    const Ulvo::DrawCallTile& callTile(uint32_t n) {
        return workload().drawData.callTiles[state_->drawSnapshot.tileIndex + n];
    }
    // The two tile lists grow together, so the same index reaches the matching record in both.
    const Ulvo::RDPTile& rdpTile(uint32_t n) {
        return workload().drawData.rdpTiles[state_->drawSnapshot.tileIndex + n];
    }
};

TEST_F(DrawSnapshotTest, TheFirstRefreshCopiesEveryAttributeFromTheStackTops) {
    // A new state has all 28 attributes marked. That is why the first refresh copies everything,
    // including the RSP fields that this test sets without marking them.
    EXPECT_EQ(state_->changedAttributes.value, 0x0FFFFFFFu);
    Ulvo::RDP& rdp = *state_->rdp;
    Ulvo::RSP& rsp = *state_->rsp;
    // The scissor and the fog colour are pushed before being set, so the new value is in the
    // second entry. A refresh that read the bottom of the stack would miss it.
    rdp.pushScissor();
    rdp.setScissor(1, 4, 8, 400, 300);
    rdp.setCombine(firstCycleReadsTexel0[0], firstCycleReadsTexel0[1]);
    rdp.setOtherMode(twoCycle, 0x30);
    rdp.setPrimColor(128, 16, 0xFF000000);
    rdp.setEnvColor(0x00FF0000);
    rdp.pushFogColor();
    rdp.setFogColor(0x0000FF00);
    rdp.setFillColor(0x12345678);
    rdp.setBlendColor(0x000000FF);
    rdp.setPrimDepth(32767, 0);
    rdp.setConvert(1, 2, 3, 4, 5, 6);
    rdp.setKeyR(255, 255, 0);
    rdp.setForceUpscale2D(true);
    rsp.geometryModeStack[0] = 0x20000;
    rsp.objRenderMode = 0x8;
    rsp.vertexTestState = 1;
    rsp.vertexTestIndex = 42;
    rsp.lightCount = 1;
    addTriangles(1);

    const Ulvo::DrawCall& s = state_->drawSnapshot;
    EXPECT_EQ(s.scissor, Ulvo::FixedRect(4, 8, 400, 300));
    EXPECT_EQ(s.scissorMode, 1u);
    EXPECT_EQ(s.scissorOrigins, (std::array<uint16_t, 2>{2048, 2048}));
    EXPECT_EQ(s.combine, firstCycleReadsTexel0);
    EXPECT_EQ(s.otherModeL, 0x30u);
    EXPECT_EQ(s.otherModeH, twoCycle);
    EXPECT_EQ(s.primColor.x, 1.0f);
    // 128 of 256 and 16 of 32, both one half.
    EXPECT_EQ(s.primLOD, (Ulvo::float2{0.5f, 0.5f}));
    EXPECT_EQ(s.envColor.y, 1.0f);
    EXPECT_EQ(s.fogColor.z, 1.0f);  // the pushed entry, not the one below it
    EXPECT_EQ(s.fillColor, 0x12345678u);
    EXPECT_EQ(s.blendColor.w, 1.0f);
    EXPECT_EQ(s.primDepth.x, 1.0f);
    EXPECT_EQ(s.convertK, (std::array<int32_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s.keyCenter.x, rdp.keyCenter.x);
    // The comparison above would also hold if both sides were zero, so this makes sure that there
    // was a value to copy.
    EXPECT_NE(s.keyCenter.x, 0.0f);
    EXPECT_EQ(s.keyScale.x, rdp.keyScale.x);
    EXPECT_EQ(s.extendedFlags, 1u);
    EXPECT_EQ(s.geometryMode, 0x20000u);
    EXPECT_EQ(s.objRenderMode, 0x8u);
    EXPECT_EQ(s.vertexTestState, 1u);
    EXPECT_EQ(s.vertexTestIndex, 42u);
    EXPECT_TRUE(state_->lightsActive);
    // The refresh takes back all the marks. Any left over would split the next call and copy its
    // attribute again.
    EXPECT_EQ(state_->changedAttributes.value, 0u);
}

TEST_F(DrawSnapshotTest, OnlyTheChangedFogColourIsCopiedAndNoTileIsRebuilt) {
    state_->rdp->setOtherMode(twoCycle, 0);
    state_->rdp->setCombine(firstCycleReadsTexel0[0], firstCycleReadsTexel0[1]);
    setTile(0, 0);
    useTextures(0, 1);
    addTriangles(1);
    // One record from the first refresh. The count must still be 1 after the second.
    ASSERT_EQ(workload().drawData.callTiles.size(), 1u);

    // The environment colour changes without being marked; only the fog colour is.
    Ulvo::RDP::top(state_->rdp->envColor, 1) = Ulvo::float4{1.0f, 1.0f, 1.0f, 1.0f};
    // The environment colour was written past its setter and so stays unmarked. If the refresh
    // copied more than the marked attributes, it would turn up in the snapshot as all ones.
    state_->rdp->setFogColor(0xFF0000FF);
    addTriangles(1);
    EXPECT_EQ(state_->drawSnapshot.fogColor, (Ulvo::float4{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(state_->drawSnapshot.envColor, Ulvo::float4{});
    EXPECT_EQ(workload().drawData.callTiles.size(), 1u);
    EXPECT_EQ(workload().drawData.rdpTiles.size(), 1u);
    // The second call keeps the tile index and count of the first and shares its record, since
    // nothing that tiles depend on has changed.
    EXPECT_EQ(state_->drawSnapshot.tileCount, 1u);
}

TEST_F(DrawSnapshotTest, MarkingAnIdBeyond31MarksItModulo32) {
    // A new state starts with every attribute marked, which would hide the bit under test.
    state_->changedAttributes.clear();
    state_->markAttributeChanged(40);
    // 40 modulo 32 is 8. Shifting a 32-bit value by 40 itself would be undefined in C++.
    EXPECT_EQ(state_->changedAttributes.value, 1u << 8);
}

// With the LOD bit the level count alone decides, even when the combiner reads no texel. Without
// it the level count is ignored and the combiner decides: reading texel 1 in two-cycle mode needs
// two tiles, reading only texel 0 needs one, reading none needs none.
TEST_F(DrawSnapshotTest, TileCountFollowsTheLODBitOrElseTheCombiner) {
    struct Case {
        const char* name;
        uint32_t otherModeH;
        CombineWords combine;
        uint8_t levels;
        uint32_t tiles;
    };
    const Case cases[] = {
        {"LOD bit: the level count", textureLOD, readsNothing, 3, 3},
        {"LOD bit whatever the combiner reads", textureLOD | twoCycle, firstCycleReadsTexel1, 1, 1},
        {"two-cycle reading texel 1", twoCycle, firstCycleReadsTexel1, 1, 2},
        {"two-cycle reading texel 0", twoCycle, firstCycleReadsTexel0, 3, 1},
        {"one-cycle reading texel 1 is texture 0", 0, secondCycleReadsTexel1, 1, 1},
        {"copy reads texture 0", copyCycle, readsNothing, 1, 1},
        {"no texel read", twoCycle, readsNothing, 1, 0},
    };
    for (uint8_t tile = 0; tile < 8; ++tile) {
        // Every descriptor gets its own TMEM address, so a record's address tells which descriptor
        // it was made from.
        setTile(tile, static_cast<uint16_t>(tile * 32));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workload().begin(1);
        openPair(colorAddress, 2, 320, depthAddress);
        // Both lists start with five records, so the new call must append after them and point at
        // index 5. An index left at zero would fail.
        workload().drawData.callTiles.resize(5);  // tiles of earlier calls
        workload().drawData.rdpTiles.resize(5);
        state_->rdp->setOtherMode(c.otherModeH, 0);
        state_->rdp->setCombine(c.combine[0], c.combine[1]);
        useTextures(6, c.levels);
        addTriangles(1);

        EXPECT_EQ(state_->drawSnapshot.tileCount, c.tiles);
        EXPECT_EQ(workload().drawData.callTiles.size(), 5u + c.tiles);
        EXPECT_EQ(workload().drawData.rdpTiles.size(), 5u + c.tiles);
        if (c.tiles == 0) {
            continue;
        }
        EXPECT_EQ(state_->drawSnapshot.tileIndex, 5u);
        // Tiles 6, 7, then 0: the descriptor number wraps.
        const uint16_t expectedTmem[] = {6 * 32, 7 * 32, 0};
        for (uint32_t n = 0; n < c.tiles; ++n) {
            EXPECT_EQ(callTile(n).descriptor.tmem, expectedTmem[n]) << n;
            // The descriptor counts in 64-bit TMEM words and the record in bytes: tile 6 starts at
            // word 192, byte 1536.
            EXPECT_EQ(rdpTile(n).address, expectedTmem[n] * 8) << n;
        }
    }
}

TEST_F(DrawSnapshotTest, TileRecordsOfAUsedAndAnUnusedDescriptor) {
    // The LOD bit makes the tile count equal to the two levels asked for, so both descriptors get
    // a record whatever the combiner reads.
    state_->rdp->setOtherMode(textureLOD | tlutRGBA16, 0);
    // The t arguments come before those of s: 0 and 1 are wrap in t and mirror in s, 4 and 5 are
    // masks of 16 rows and 32 columns.
    state_->rdp->setTile(2, 2, 1, 4, 0x140, 3, 0, 1, 4, 5, 0, 2);  // 8-bit CI, mirrored s, masks 32 x 16
    state_->rdp->setTileSize(2, 0, 0, 31 << 2, 15 << 2);
    state_->rdp->setTile(3, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);  // line 0: unused
    state_->rdp->setTileReplacementHash(2, 0x1234);
    state_->rdp->setTileReplacementHash(3, 0x5678);
    useTextures(2, 2);
    addTriangles(1);
    ASSERT_EQ(state_->drawSnapshot.tileCount, 2u);

    const Ulvo::RDPTileDescriptor& descriptor = state_->rdp->tiles[2];
    const Ulvo::DrawCallTile& used = callTile(0);
    EXPECT_EQ(used.used, 1u);
    EXPECT_EQ(used.descriptor.tmem, 0x140u);
    // Four words are 32 bytes, and an 8-bit texel takes one byte.
    EXPECT_EQ(used.lineTexels, 32u);
    EXPECT_EQ(used.tlutType, tlutRGBA16);
    EXPECT_EQ(used.sampleWidth, 32u);
    EXPECT_EQ(used.sampleHeight, 16u);
    EXPECT_EQ(used.rawTMEM, 0u);  // 32 + 32 x 15 = 512 bytes
    EXPECT_EQ(used.hash, 0x1234u);
    EXPECT_EQ(used.fastPath, 0u);
    EXPECT_EQ(used.readsFramebuffer, 0u);
    // The sampled range starts reversed, minimum at the largest value and maximum at the smallest,
    // so the first coordinate merged in sets both ends.
    EXPECT_EQ(used.minS, INT32_MAX);
    EXPECT_EQ(used.maxT, INT32_MIN);
    Ulvo::RDPTile expected = Ulvo::makeRDPTile(descriptor, true);
    expected.nativeSampler = 4;  // mirror, wrap: 3 x 1 + 0 + 1
    EXPECT_EQ(std::memcmp(&rdpTile(0), &expected, sizeof(expected)), 0);

    const Ulvo::DrawCallTile& unused = callTile(1);
    // An unused tile still takes its place in both lists, so that level n stays at index n. It
    // keeps the descriptor's format and size but gets neither the replacement hash 0x5678 nor
    // sample dimensions.
    EXPECT_EQ(unused.used, 0u);
    EXPECT_EQ(unused.descriptor.fmt, 0u);
    EXPECT_EQ(unused.descriptor.siz, 2u);
    EXPECT_EQ(unused.hash, 0u);
    EXPECT_EQ(unused.sampleWidth, 0u);
    const Ulvo::RDPTile empty{};
    EXPECT_EQ(std::memcmp(&rdpTile(1), &empty, sizeof(empty)), 0);
}

TEST_F(DrawSnapshotTest, AnUnmaskedTileWhoseLowerRightLiesBeforeItsUpperLeftSamplesOneTexel) {
    state_->rdp->setCombine(secondCycleReadsTexel1[0], secondCycleReadsTexel1[1]);
    state_->rdp->setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // In s the corners are texels 10 and 2, so the width would be 2 - 10 + 1 = -7 and is raised to
    // 1. In t they are 0 and 3, which gives 4 rows as usual.
    state_->rdp->setTileSize(0, 40, 0, 8, 12);
    useTextures(0, 1);
    addTriangles(1);
    EXPECT_EQ(callTile(0).sampleWidth, 1u);
    EXPECT_EQ(callTile(0).sampleHeight, 4u);
}

TEST_F(DrawSnapshotTest, ATileTouchingTmemLoadedFromADrawnFramebufferReadsIt) {
    // TMEM words [0, 8) came from a framebuffer the renderer drew.
    framebuffers().recordTmemLoad(colorAddress, 0, 8, 511, false, true, nullptr);
    struct Case {
        const char* name;
        uint8_t siz;
        uint16_t tmem;
        bool reads;
    };
    // Each tile spans 8 rows of 8 words, 64 words in all. From 449 it ends at 513, past the 512
    // words of TMEM, and counts as touching all of it; from 440 it ends at 504. A 32-bit tile is
    // split over both halves, so its limit is 256: 200 + 64 = 264 passes it, 100 + 64 = 164 does
    // not.
    const Case cases[] = {
        {"16-bit past 512 words is all of TMEM", 2, 449, true},
        {"16-bit inside TMEM", 2, 440, false},
        {"32-bit RGBA past 256 words is the lower half", 3, 200, true},
        {"32-bit RGBA inside its half", 3, 100, false},
        {"16-bit over the region", 2, 4, true},
    };
    state_->rdp->setOtherMode(twoCycle, 0);
    state_->rdp->setCombine(firstCycleReadsTexel0[0], firstCycleReadsTexel0[1]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workload().begin(1);
        // The pair draws to another address than the framebuffer the words were loaded from. The
        // recorded region lives in the framebuffer manager and outlasts the restarted workload.
        openPair(colorAddress + 0x40000, 2, 320, depthAddress);
        state_->rdp->setTile(0, 0, c.siz, 8, c.tmem, 0, clamp, clamp, 0, 0, 0, 0);
        state_->rdp->setTileSize(0, 0, 0, 31 << 2, 7 << 2);  // 32 x 8 texels
        useTextures(0, 1);
        addTriangles(1);
        EXPECT_EQ(callTile(0).readsFramebuffer, c.reads ? 1u : 0u);
        EXPECT_EQ(callTile(0).fastPath, 0u);
        // Reading drawn pixels through TMEM needs them in RAM first, so the pair is marked for a
        // sync. This happens at the refresh, before the pair is closed.
        EXPECT_EQ(workload().framebufferPairs[0].needsSync, c.reads);
    }
}

TEST_F(DrawSnapshotTest, ATileInARegionLoadedFromAFramebufferTakesTheCopyOnTheFastPath) {
    // Four rows of a 320-pixel 16-bit framebuffer were loaded into TMEM words [0, 256) and are
    // copied to tile copy 42.
    Ulvo::Framebuffer& framebuffer = framebuffers().get(colorAddress, 2, 320, 240);
    framebuffer.fmt = 0;
    Ulvo::FramebufferLoadRegion region;
    ASSERT_TRUE(
        Ulvo::FramebufferManager::computeLoadRegion(framebuffer, colorAddress, colorAddress + 4 * 640, 320, 4, region));
    std::vector<Ulvo::TmemRegion*> created;
    framebuffers().recordTmemLoad(colorAddress, 0, 256, 511, false, false, &created);
    // The load hands back the regions it created, and the copy's source area and id are attached
    // to them afterwards. A tile lying in such a region finds its copy through them.
    for (Ulvo::TmemRegion* tmemRegion : created) {
        tmemRegion->loadRegion = region;
        tmemRegion->tileId = 42;
    }

    struct Case {
        const char* name;
        bool copyWithGPU;
        uint32_t tlut;
    };
    const Case cases[] = {
        {"copy with GPU", true, 0},
        {"with a palette the copy is reinterpreted", true, tlutRGBA16},
        {"without GPU copies the tile is sampled from TMEM", false, 0},
    };
    state_->rdp->setCombine(firstCycleReadsTexel0[0], firstCycleReadsTexel0[1]);
    // 80 words are 640 bytes, the length of a framebuffer row. The tile ends after three full
    // lines and 8 words of the fourth: 3 * 80 + 8 = 248, within the 256 words loaded.
    state_->rdp->setTile(0, 0, 2, 80, 0, 0, clamp, clamp, 0, 0, 0, 0);  // a 320-texel line
    state_->rdp->setTileSize(0, 0, 0, 31 << 2, 3 << 2);                 // 32 x 4 texels: words [0, 248)
    state_->rdp->setTileReplacementHash(0, 0x99);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changed between cases on the same state, so the refresh has to read the setting each
        // time.
        emulatorConfig_.framebufferCopyWithGPU = c.copyWithGPU;
        workload().begin(1);
        openPair(colorAddress + 0x40000, 2, 320, depthAddress);
        state_->rdp->setOtherMode(twoCycle | c.tlut, 0);
        useTextures(0, 1);
        addTriangles(1);

        const Ulvo::DrawCallTile& tile = callTile(0);
        if (!c.copyWithGPU) {
            EXPECT_EQ(tile.fastPath, 0u);
            EXPECT_EQ(tile.hash, 0x99u);
            EXPECT_EQ(tile.sourceWidth, 0u);
            // By the rule 3 x s + t + 1, with clamp as 2 in both directions: 3 * 2 + 2 + 1 = 9.
            EXPECT_EQ(rdpTile(0).nativeSampler, 9);  // clamp, clamp
            continue;
        }
        EXPECT_EQ(tile.fastPath, 1u);
        // On the fast path the hash field holds the id of the tile copy, which takes precedence
        // over the replacement hash 0x99 set above.
        EXPECT_EQ(tile.hash, 42u);
        EXPECT_EQ(tile.sourceWidth, 320u);
        EXPECT_EQ(tile.sourceHeight, 4u);
        EXPECT_EQ(tile.sourceSiz, 2u);
        EXPECT_EQ(tile.sourceFmt, 0u);
        EXPECT_EQ(tile.needsReinterpretation, c.tlut != 0 ? 1u : 0u);
        // The texels come from the copy and not from TMEM, so nothing has to be written back to
        // RAM and the pair needs no sync.
        EXPECT_EQ(tile.readsFramebuffer, 0u);
        EXPECT_EQ(rdpTile(0).nativeSampler, 0);
        EXPECT_FALSE(workload().framebufferPairs[0].needsSync);
    }
}

TEST_F(DrawSnapshotTest, TheCallReplaysTheLoadsRecordedSinceTheLastTextureChange) {
    std::vector<Ulvo::RDPLoadOperation>& loads = workload().drawData.loadOperations;
    loads.resize(3);
    state_->markAttributeChanged(Ulvo::DrawAttribute::Texture);
    addTriangles(1);
    EXPECT_EQ(state_->drawSnapshot.loadIndex, 0u);
    EXPECT_EQ(state_->drawSnapshot.loadCount, 3u);

    // A change of something else notes no loads: they go to the next texture change.
    loads.resize(5);
    state_->rdp->setFogColor(0x10203040);
    addTriangles(1);
    // A count of 0 keeps this call from replaying the first three loads again. Loads 3 and 4 are
    // recorded but not yet noted by any call.
    EXPECT_EQ(state_->drawSnapshot.loadCount, 0u);

    loads.resize(6);
    state_->rdp->setOtherMode(0, 0x30);
    addTriangles(1);
    // An other mode change counts as a texture change. The call takes loads 3 to 5: the two passed
    // over by the fog change and the one recorded since.
    EXPECT_EQ(state_->drawSnapshot.loadIndex, 3u);
    EXPECT_EQ(state_->drawSnapshot.loadCount, 3u);

    // Refreshed again before any triangle was added: the call replays both sets of loads.
    loads.resize(8);
    state_->markAttributeChanged(Ulvo::DrawAttribute::Texture);
    // Makes the call look as if it had been refreshed but never drawn. A flush without triangles
    // writes no call, so loads noted for it would be lost if the index moved on to 6. It stays at
    // 3 and the count grows to 3 + 2 = 5.
    state_->drawSnapshot.triangleCount = 0;
    addTriangles(1);
    EXPECT_EQ(state_->drawSnapshot.loadIndex, 3u);
    EXPECT_EQ(state_->drawSnapshot.loadCount, 5u);
}

}  // namespace
}  // namespace state_draw_snapshot_test
}  // namespace state_tests
