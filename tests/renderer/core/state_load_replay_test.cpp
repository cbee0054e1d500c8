// Load replay at full sync: the recorded TMEM loads run in order between the draw calls of each
// framebuffer pair, and each call's tiles get their textures: TMEM hashes uploaded once, raw
// TMEM, replacement hashes, and reinterpretations of framebuffer copies with their palette hash
// and the ULS fix of stepping texture rectangles.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "state_fixture.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"
#include "ulvo/tmem_hash.h"

namespace state_tests {
namespace state_load_replay_test {
namespace {

using Ulvo::DrawCallTile;

constexpr uint8_t rgba = 0;
constexpr uint8_t ci = 2;
constexpr uint32_t rgba16Palette = 0x8000;

uint8_t pattern(uint32_t offset, uint8_t seed) {
    return static_cast<uint8_t>((offset * 97u) ^ (offset >> 7) ^ seed);
}

// XXH3-64 of TMEM bytes [offset, offset + count), then offset and count, as raw TMEM and
// palettes are hashed.
uint64_t rangeHash(const std::array<uint8_t, 4096>& tmem, uint16_t offset, uint16_t count) {
    std::vector<uint8_t> bytes(tmem.begin() + offset, tmem.begin() + offset + count);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                               static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    return XXH3_64bits(bytes.data(), bytes.size());
}

class LoadReplayTest : public DrawCallTest {
protected:
    LoadReplayTest() {
        state_->shared.textureCache = &cache_;
        state_->submissionCounter = 4;
        fill(0x3000, 0x1000, 1);
        fill(0x4000, 0x1000, 2);
        pair_ = &openPair(0x100000, 2, 320, 0x200000);
        log_.clear();
    }

    Ulvo::RDP& rdp() {
        return *state_->rdp;
    }
    void fill(uint32_t offset, uint32_t length, uint8_t seed) {
        auto* bytes = reinterpret_cast<uint8_t*>(memory_.data());
        for (uint32_t n = offset; n < offset + length; ++n) {
            bytes[n ^ 3] = pattern(n, seed);
        }
    }
    // A block of 64 16-bit texels from `address` into TMEM word `tmem`, recorded.
    void recordBlock(uint32_t address, uint16_t tmem) {
        rdp().setTextureImage(rgba, 2, 64, address);
        rdp().setTile(0, rgba, 2, 4, tmem, 0, 0, 0, 0, 0, 0, 0);
        rdp().loadBlock(0, 0, 0, 63, 0);
    }
    // A palette of 16 entries from `address` into palette `palette`, recorded.
    void recordPalette(uint32_t address, uint8_t palette) {
        rdp().setTextureImage(rgba, 2, 16, address);
        rdp().setTile(7, rgba, 0, 0, static_cast<uint16_t>(256 + palette * 16), 0, 0, 0, 0, 0, 0, 0);
        rdp().loadTLUT(7, 0, 0, 15 << 2, 0);
    }
    void addCall(Ulvo::FramebufferPair& pair, uint32_t loadIndex, uint32_t loadCount, uint32_t tileIndex,
                 uint32_t tileCount, int16_t rectDsdx = 0) {
        Ulvo::DrawCall call;
        call.loadIndex = loadIndex;
        call.loadCount = loadCount;
        call.tileIndex = tileIndex;
        call.tileCount = tileCount;
        call.rectDsdx = rectDsdx;
        call.triangleCount = 2;
        pair.addDrawCall(call);
    }
    // A 16 x 4 RGBA16 tile at TMEM word `tmem`, sampled from TMEM.
    static DrawCallTile tmemTile(uint16_t tmem) {
        DrawCallTile tile;
        tile.descriptor.fmt = rgba;
        tile.descriptor.siz = 2;
        tile.descriptor.line = 4;
        tile.descriptor.tmem = tmem;
        tile.sampleWidth = 16;
        tile.sampleHeight = 4;
        tile.used = 1;
        return tile;
    }
    // A 4-bit colour-indexed tile read from a copy of a 16-bit framebuffer.
    static DrawCallTile framebufferTile(uint64_t copyId, uint8_t palette) {
        DrawCallTile tile;
        tile.descriptor.fmt = ci;
        tile.descriptor.siz = 0;
        tile.descriptor.line = 4;
        tile.descriptor.palette = palette;
        tile.hash = copyId;
        tile.fastPath = 1;
        tile.needsReinterpretation = 1;
        tile.sourceSiz = 2;
        tile.sourceFmt = rgba;
        tile.sourceWidth = 64;
        tile.sourceHeight = 32;
        tile.tlutType = rgba16Palette;
        tile.used = 1;
        return tile;
    }
    std::vector<DrawCallTile>& tiles() {
        return workload().drawData.callTiles;
    }
    void replay(Ulvo::FramebufferPair& pair) {
        state_->replayLoads(workload(), pair, loadCursor_, tileCursor_);
    }
    std::vector<uint8_t> tmemBytes(uint32_t start, uint32_t count) {
        return {rdp().tmem.begin() + start, rdp().tmem.begin() + start + count};
    }
    std::vector<uint8_t> consoleBytes(uint32_t start, uint32_t count) {
        std::vector<uint8_t> bytes;
        for (uint32_t n = start; n < start + count; ++n) {
            bytes.push_back(reinterpret_cast<uint8_t*>(memory_.data())[n ^ 3]);
        }
        return bytes;
    }

    Ulvo::RenderWorker directWorker_{device_.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT};
    Ulvo::RenderWorker copyWorker_{device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY};
    Ulvo::TextureCache cache_{&directWorker_, &copyWorker_, 1, &library_};
    Ulvo::FramebufferPair* pair_ = nullptr;
    uint32_t loadCursor_ = 0;
    uint32_t tileCursor_ = 0;
};

TEST_F(LoadReplayTest, CallsSeeingTheSameTMEMShareOneUploadAndLaterLoadsWaitForTheirCall) {
    recordBlock(0x3000, 0);
    recordBlock(0x3000, 0);  // the same bytes again
    recordBlock(0x4000, 0);  // recorded after the frame's last draw call
    tiles() = {tmemTile(0), tmemTile(0)};
    addCall(*pair_, 0, 1, 0, 1);
    addCall(*pair_, 1, 1, 1, 1);
    replay(*pair_);

    EXPECT_EQ(loadCursor_, 2u);
    EXPECT_EQ(tileCursor_, 2u);
    EXPECT_EQ(tmemBytes(0, 128), consoleBytes(0x3000, 128)) << "the last load is not replayed";
    EXPECT_EQ(rdp().loadOperations[0].texture.address, 0x3000u);
    const uint64_t hash = Ulvo::hashTMEM(rdp().tmem, tiles()[0].descriptor, 16, 4, 0, Ulvo::currentTextureHashVersion);
    EXPECT_EQ(tiles()[0].hash, hash);
    EXPECT_EQ(tiles()[1].hash, hash);
    EXPECT_EQ(state_->textureManager.uploadedHashes, std::set<uint64_t>{hash}) << "one upload";

    // The next pair's call replays the load it waited for, and sees other TMEM.
    workload().addFramebufferPair(0x180000, 0, 2, 320, 0x200000);
    Ulvo::FramebufferPair& next = workload().framebufferPairs[1];
    next.addProjection(0, Ulvo::ProjectionType::Perspective);
    tiles().push_back(tmemTile(0));
    addCall(next, 2, 1, 2, 1);
    replay(next);
    EXPECT_EQ(tmemBytes(0, 128), consoleBytes(0x4000, 128));
    EXPECT_NE(tiles()[2].hash, hash);
    EXPECT_EQ(state_->textureManager.uploadedHashes.size(), 2u);
}

TEST_F(LoadReplayTest, LoadsBetweenTwoCallsRangesAreReplayedInOrderAcrossPairs) {
    recordBlock(0x3000, 0);    // before the first call
    recordBlock(0x3000, 64);   // not in any call's range
    recordBlock(0x4000, 128);  // the second call's
    recordBlock(0x4000, 0);    // the second call's too, over the first load
    tiles() = {tmemTile(0), tmemTile(128)};
    addCall(*pair_, 0, 1, 0, 1);
    replay(*pair_);
    EXPECT_EQ(loadCursor_, 1u);

    workload().addFramebufferPair(0x180000, 0, 2, 320, 0x200000);
    Ulvo::FramebufferPair& next = workload().framebufferPairs[1];
    next.addProjection(0, Ulvo::ProjectionType::Perspective);
    addCall(next, 2, 2, 1, 1);
    replay(next);
    EXPECT_EQ(loadCursor_, 4u);
    EXPECT_EQ(tmemBytes(64 * 8, 128), consoleBytes(0x3000, 128));
    EXPECT_EQ(tmemBytes(128 * 8, 128), consoleBytes(0x4000, 128));
    EXPECT_EQ(tmemBytes(0, 128), consoleBytes(0x4000, 128));
    // Each replayed load is kept at its TMEM start word, the last one at word 0.
    EXPECT_EQ(rdp().loadOperations[64].texture.address, 0x3000u);
    EXPECT_EQ(rdp().loadOperations[128].texture.address, 0x4000u);
    EXPECT_EQ(rdp().loadOperations[0].texture.address, 0x4000u);
}

TEST_F(LoadReplayTest, RangesReachingPastTheWorkloadsListsStopAtTheirEnd) {
    recordBlock(0x3000, 0);
    tiles() = {tmemTile(0)};
    addCall(*pair_, 0, 5, 0, 3);
    replay(*pair_);
    EXPECT_EQ(loadCursor_, 1u);
    EXPECT_EQ(tileCursor_, 1u);
    EXPECT_NE(tiles()[0].hash, 0u);
}

TEST_F(LoadReplayTest, ColourIndexedFramebufferTilesAreReinterpretedOncePerPalette) {
    fill(0x5000, 32, 3);
    recordPalette(0x3000, 3);
    recordPalette(0x5000, 3);  // another palette in the same place
    tiles() = {framebufferTile(5, 3), framebufferTile(5, 3), framebufferTile(5, 3)};
    addCall(*pair_, 0, 1, 0, 1);
    addCall(*pair_, 1, 1, 1, 1);
    addCall(*pair_, 0, 0, 2, 1);  // the second palette still in TMEM
    replay(*pair_);

    ASSERT_EQ(pair_->startOperations.size(), 2u);
    const auto& first = pair_->startOperations[0].reinterpretTile;
    const auto& second = pair_->startOperations[1].reinterpretTile;
    EXPECT_EQ(pair_->startOperations[0].kind, Ulvo::FramebufferOperationKind::ReinterpretTile);
    EXPECT_EQ(first.sourceTileId, 5u);
    EXPECT_EQ(first.sourceSiz, 2u);
    EXPECT_EQ(first.sourceFmt, rgba);
    EXPECT_EQ(first.destinationSiz, 0u);
    EXPECT_EQ(first.destinationFmt, ci);
    EXPECT_EQ(first.tlutFormat, rgba16Palette);
    EXPECT_EQ(first.texelMaskS, 0xFFFFFFFFu) << "no texture rectangle: no ULS fix";
    EXPECT_EQ(first.texelShiftS, 0u);
    EXPECT_EQ(first.ulScaleS, 1u);
    EXPECT_EQ(first.ulScaleT, 1u);
    EXPECT_NE(first.tlutHash, second.tlutHash);
    // The palette hash covers 256 bytes from palette 3 on, uploaded with the texture manager.
    EXPECT_EQ(second.tlutHash, rangeHash(rdp().tmem, 0x800 + 3 * 128, 256));
    EXPECT_TRUE(state_->textureManager.uploadedHashes.count(first.tlutHash));
    EXPECT_NE(first.destinationTileId, second.destinationTileId);
    EXPECT_NE(first.destinationTileId, 5u);
    EXPECT_EQ(tiles()[0].hash, first.destinationTileId);
    EXPECT_EQ(tiles()[1].hash, second.destinationTileId);
    EXPECT_EQ(tiles()[2].hash, second.destinationTileId) << "the same request reuses its copy";
    EXPECT_EQ(log_, (CallLog{"framebufferManager.makeReinterpretOperation(tile 5 -> " +
                                 std::to_string(first.destinationTileId) + ")",
                             "framebufferManager.makeReinterpretOperation(tile 5 -> " +
                                 std::to_string(second.destinationTileId) + ")"}));
}

TEST_F(LoadReplayTest, SteppingTextureRectanglesGetTheULSFixOfTheirStep) {
    struct Case {
        int32_t dsdx;  // s5.10
        uint16_t uls;  // 10.2
        uint8_t tileSiz;
        bool fixULS;
        uint32_t mask;
        uint32_t offset;
        uint8_t flag;
    };
    constexpr uint32_t all = 0xFFFFFFFFu;
    const Case cases[] = {
        {2 << 10, 3 << 2, 1, true, ~1u, 1, 1},          // 2 texels a pixel; 2 < 3 texels
        {2 << 10, 1 << 2, 1, true, ~1u, 1, 0},          // 2 < 1 does not hold
        {2 << 10, 1 << 2, 1, false, ~1u, 1, 1},         // without the enhancement the flag stays
        {4 << 10, 6 << 2, 1, true, ~3u, 2, 1},          // 4 texels a pixel
        {4 << 10, 3 << 2, 0, true, ~3u, 3, 0},          // 4-bit tile of a 16-bit source: 4 < 3 does not hold
        {1 << 10, 3 << 2, 1, true, all, 0, 1},          // one texel a pixel
        {3 << 10, 3 << 2, 1, true, all, 0, 1},          // not a power of two
        {(2 << 10) + 512, 3 << 2, 1, true, all, 0, 1},  // not whole texels
        {2 << 10, (3 << 2) + 1, 1, true, all, 0, 1},    // uls inside a texel
        {2 << 10, 3 << 2, 2, true, all, 0, 1},          // the source's own pixel size
        {-(2 << 10), 3 << 2, 1, true, all, 0, 1},       // stepping backwards
    };
    for (const Case& c : cases) {
        pair_->startOperations.clear();
        state_->framebufferManager->reinterpretationIds().clear();
        enhancementConfig_.reinterpretationFixULS = c.fixULS;
        DrawCallTile tile = framebufferTile(9, 0);
        tile.tlutType = 0;
        tile.descriptor.siz = c.tileSiz;
        tile.descriptor.uls = c.uls;
        tiles() = {tile};
        Ulvo::DrawCall call;
        call.rectDsdx = static_cast<int16_t>(c.dsdx);
        state_->resolveTile(workload(), 0, *pair_, call);
        ASSERT_EQ(pair_->startOperations.size(), 1u);
        const auto& operation = pair_->startOperations[0].reinterpretTile;
        const std::string name =
            "dsdx " + std::to_string(c.dsdx) + ", uls " + std::to_string(c.uls) + ", siz " + std::to_string(c.tileSiz);
        EXPECT_EQ(operation.texelMaskS, c.mask) << name;
        EXPECT_EQ(operation.texelShiftS, c.offset) << name;
        EXPECT_EQ(operation.ulScaleS, c.flag) << name;
        EXPECT_EQ(operation.texelMaskT, all) << name;
        EXPECT_EQ(operation.texelShiftT, 0u) << name;
        EXPECT_EQ(operation.ulScaleT, 1u) << name;
        EXPECT_EQ(operation.tlutHash, 0u) << "no palette";
    }
}

TEST_F(LoadReplayTest, EachKindOfTileGetsItsOwnTexture) {
    for (uint32_t i = 0; i < 4096; ++i) {
        rdp().tmem[i] = pattern(i, 7);
    }
    DrawCallTile raw = tmemTile(0);
    raw.rawTMEM = 1;
    DrawCallTile replaced = tmemTile(0);
    replaced.hash = 0xFEED;
    DrawCallTile copied = framebufferTile(6, 0);
    copied.needsReinterpretation = 0;
    DrawCallTile unused = tmemTile(0);
    unused.used = 0;
    tiles() = {raw, replaced, copied, unused};
    addCall(*pair_, 0, 0, 0, 4);
    replay(*pair_);

    const uint64_t rawHash = rangeHash(rdp().tmem, 0, 4096);
    EXPECT_EQ(tiles()[0].hash, rawHash) << "the whole TMEM as a raw texture";
    EXPECT_EQ(tiles()[1].hash, 0xFEEDu) << "the replacement hash stands";
    EXPECT_EQ(tiles()[2].hash, 6u) << "the framebuffer copy as it is";
    EXPECT_EQ(tiles()[3].hash, 0u);
    EXPECT_EQ(state_->textureManager.uploadedHashes, (std::set<uint64_t>{rawHash, 0xFEED}));
    EXPECT_TRUE(pair_->startOperations.empty());
}

}  // namespace
}  // namespace state_load_replay_test
}  // namespace state_tests
