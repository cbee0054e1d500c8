// The framebuffer manager's TMEM regions: recording loads, erasing ranges (cut, split, wrapped),
// the framebuffer rectangle a load reads, and the lookup of a tile's words among the regions.
#include <gtest/gtest.h>

#include <vector>

#include "ulvo/framebuffer_manager.h"

namespace framebuffer_tests {
namespace framebuffer_tmem_regions_test {
namespace {

using Ulvo::FramebufferLoadRegion;
using Ulvo::FramebufferManager;
using Ulvo::TmemRegion;
using Ulvo::TmemRegionMatch;

// Tests how the framebuffer manager tracks which words of TMEM were loaded from framebuffers.
// Regions sit in a list, newest load at the front. Loads are recorded without an area, which
// recordLoad adds through the returned pointers; erasing cuts the regions it touches and drops
// their area. Lookups then walk the list from the front and pass over regions that have no area.
// The LoadRegion tests cover the step before that, turning a load's byte addresses into a
// rectangle of the image. Range reduces a region to its half-open word range, so whole lists can
// be compared in order.
struct Range {
    uint32_t start;
    uint32_t end;
    bool operator==(const Range&) const = default;
};

// Lets gtest print ranges when an expectation fails; it is found through the namespace of Range,
// so the two must stay together.
std::ostream& operator<<(std::ostream& out, const Range& range) {
    return out << "[" << range.start << ", " << range.end << ")";
}

// Keeps the manager's order, front first, so a comparison with the result checks the place of each
// region in the list as well as its extent.
std::vector<Range> rangesOf(const FramebufferManager& manager) {
    std::vector<Range> ranges;
    for (const TmemRegion& region : manager.tmemRegions()) {
        ranges.push_back({region.start, region.end});
    }
    return ranges;
}

// A load area of a 16-bit colour framebuffer (or as given), 32 pixels wide and 16 high.
FramebufferLoadRegion area(uint8_t siz = 2, uint8_t fmt = 0, uint32_t line = 32) {
    FramebufferLoadRegion region;
    region.address = 0x100000;
    region.siz = siz;
    region.fmt = fmt;
    // Right and bottom are exclusive, and line counts pixels of the region's own size, not bytes
    // or words.
    region.right = 32;
    region.bottom = 16;
    region.line = line;
    return region;
}

// Records a load of `count` words at `start` and gives its regions the area and tile id, as the
// display-list state does after computing the load's region.
void recordLoad(FramebufferManager& manager, uint32_t start, uint32_t count, uint64_t tileId,
                const FramebufferLoadRegion& loadRegion, bool split = false, bool inUse = false) {
    std::vector<TmemRegion*> regions;
    // A split load lives in both 256-word halves of TMEM, so its start is wrapped with 255; any
    // other load can start anywhere in the 512 words.
    manager.recordTmemLoad(loadRegion.address, start, count, split ? 255 : 511, split, inUse, &regions);
    // Both halves of a split load get the same tile id, which is what later lets a 32-bit lookup
    // pair them.
    for (TmemRegion* region : regions) {
        region->loadRegion = loadRegion;
        region->tileId = tileId;
    }
}

TEST(TmemRegionRecording, ALoadIsRecordedAtTheFrontWithOnlyItsAddress) {
    FramebufferManager manager;
    // A caller that doesn't want the regions back may pass null.
    manager.recordTmemLoad(0x100000, 0, 64, 511, false, true, nullptr);
    std::vector<TmemRegion*> out = {nullptr};  // emptied first
    // 300 & 255 = 44 and 44 + 100 = 144. The new region overlaps [0, 64), which stays whole:
    // recording erases nothing, so clearing old words is a separate call to eraseTmemRange.
    manager.recordTmemLoad(0x200000, 300, 100, 255, false, false, &out);
    // The start is wrapped with the mask, the end is not: a load past its half stays one region.
    EXPECT_EQ(rangesOf(manager), (std::vector<Range>{{44, 144}, {0, 64}}));
    ASSERT_EQ(out.size(), 1u);
    // The pointer leads to the manager's own region and not to a copy, so writing an area through
    // it reaches later lookups.
    EXPECT_EQ(out[0], &manager.tmemRegions()[0]);
    FramebufferLoadRegion onlyAddress;
    onlyAddress.address = 0x200000;
    EXPECT_EQ(out[0]->loadRegion, onlyAddress);
    // Tile id 0 is also what a lookup reports for no match, so a region has no usable id until the
    // caller sets one.
    EXPECT_EQ(out[0]->tileId, 0u);
    EXPECT_FALSE(out[0]->inUse);
    EXPECT_TRUE(manager.tmemRegions()[1].inUse);

    // 200 + 100 = 300 passes the half's end at 256, yet the region is kept as [200, 300) and not
    // wrapped.
    manager.recordTmemLoad(0x200000, 200, 100, 255, false, false, &out);
    EXPECT_EQ(rangesOf(manager).front(), (Range{200, 300}));
}

TEST(TmemRegionRecording, ASplitLoadRecordsBothHalvesWithTheSameTileId) {
    FramebufferManager manager;
    std::vector<TmemRegion*> out;
    // The upper half repeats the lower one 256 words higher: [0, 128) and [256, 384). The lower is
    // recorded first, so the upper ends up in front of it in the list, while the output vector
    // keeps the order of recording.
    manager.recordTmemLoad(0x100000, 0, 128, 255, true, true, &out);
    EXPECT_EQ(rangesOf(manager), (std::vector<Range>{{256, 384}, {0, 128}}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->start, 0u);  // the lower half first
    EXPECT_EQ(out[1]->start, 256u);

    // The two regions from the first load are still listed behind these, without area and with
    // tile id 0, so the loop sees both kinds.
    recordLoad(manager, 0, 128, 7, area(3, 0, 16), true);
    for (const TmemRegion& region : manager.tmemRegions()) {
        EXPECT_EQ(region.tileId, region.loadRegion.isValid() ? 7u : 0u);
    }
}

TEST(TmemRegionErasing, EachOverlapCutsTheRegionItsOwnWay) {
    struct Case {
        const char* what;
        uint32_t eraseStart;
        uint32_t eraseCount;
        std::vector<Range> left;  // the region [100, 200) followed by the untouched [400, 450)
    };
    // The erased range is [start, start + count). Erasing [50, 150) leaves [150, 200) in its old
    // place, while [100, 150) leaves the same words but moves them to the back. Erasing [120, 150)
    // shortens the region to [100, 120) in place and appends [150, 200).
    const Case cases[] = {
        {"no overlap before", 0, 100, {{100, 200}, {400, 450}}},
        {"no overlap after", 200, 100, {{100, 200}, {400, 450}}},
        {"wholly inside", 50, 200, {{400, 450}}},
        {"exactly", 100, 100, {{400, 450}}},
        {"its head, the erase starting before it", 50, 100, {{150, 200}, {400, 450}}},
        {"its head from its start: moved to the back", 100, 50, {{400, 450}, {150, 200}}},
        {"its tail", 150, 100, {{100, 150}, {400, 450}}},
        {"its middle: the upper piece at the back", 120, 30, {{100, 120}, {400, 450}, {150, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferManager manager;
        // Recorded first, so that it lies behind [100, 200) and shows whether a remaining piece
        // kept its place or moved to the back.
        recordLoad(manager, 400, 50, 3, area());
        recordLoad(manager, 100, 100, 9, area(), false, true);
        manager.eraseTmemRange(c.eraseStart, c.eraseCount, 511);
        EXPECT_EQ(rangesOf(manager), c.left);
        for (const TmemRegion& region : manager.tmemRegions()) {
            if (region.start == 400) {
                EXPECT_TRUE(region.loadRegion.isValid());
                continue;
            }
            // What was cut keeps its tile id and in-use mark only when it was not left whole.
            const bool whole = region.start == 100 && region.end == 200;
            // Any cut resets the whole area, address included, because the rectangle described the
            // full load. The tile id and the in-use mark are expected on every remaining piece, so
            // a cut region can't match any more but is still reported as in use.
            EXPECT_EQ(region.loadRegion.isValid(), whole);
            EXPECT_EQ(region.loadRegion.address, whole ? 0x100000u : 0u);
            EXPECT_EQ(region.tileId, 9u);
            EXPECT_TRUE(region.inUse);
        }
    }
}

TEST(TmemRegionErasing, ErasingAllOfTMEMRemovesEveryRegion) {
    FramebufferManager manager;
    recordLoad(manager, 0, 128, 1, area(3, 0, 16), true);
    recordLoad(manager, 300, 200, 2, area());
    // With mask 511 the range [0, 512) ends exactly at the end of TMEM and needs no wrapping; it
    // has to reach both halves of the split load and the region [300, 500).
    manager.eraseTmemRange(0, 512, 511);
    EXPECT_TRUE(manager.tmemRegions().empty());
}

TEST(TmemRegionErasing, ARangePastTheEndOfItsHalfWrapsToItsStart) {
    FramebufferManager manager;
    recordLoad(manager, 0, 30, 1, area());    // inside the wrapped part [0, 44)
    recordLoad(manager, 40, 20, 2, area());   // across its end
    recordLoad(manager, 150, 60, 3, area());  // across the start at 200
    recordLoad(manager, 256, 40, 4, area());  // the other half: never touched with mask 255
    // 200 + 100 = 300 is 44 past the end of the half. [0, 30) disappears, [40, 60) loses its head
    // and [150, 210) its tail.
    manager.eraseTmemRange(200, 100, 255);    // [200, 256), then [0, 44)
    EXPECT_EQ(rangesOf(manager), (std::vector<Range>{{256, 296}, {150, 200}, {44, 60}}));

    // A start beyond the half is masked first; a count larger than the half wraps only once.
    recordLoad(manager, 0, 256, 5, area());
    // 506 & 255 = 250, so the two parts together cover the whole lower half once. The full-half
    // region just recorded goes, along with the pieces left from the first erase.
    manager.eraseTmemRange(256 + 250, 1000, 255);  // [250, 256), then [0, 250)
    EXPECT_EQ(rangesOf(manager), (std::vector<Range>{{256, 296}}));
}

// A 16-bit framebuffer 320 pixels wide (640 bytes a row) and 240 high at 0x100000.
class LoadRegionTest : public ::testing::Test {
protected:
    static constexpr uint32_t base = 0x100000;
    static constexpr uint32_t row = 640;

    // The framebuffer comes out of manager_, so manager_ must stay declared before framebuffer_:
    // members are initialised in order of declaration.
    LoadRegionTest() : framebuffer_(manager_.get(base, 2, 320, 240)) {}

    FramebufferManager manager_;
    Ulvo::Framebuffer& framebuffer_;
};

TEST_F(LoadRegionTest, TheRectangleALoadReads) {
    struct Case {
        const char* what;
        // Start and end are byte addresses with the end exclusive; line is in pixels, and a line
        // of 0 marks a block load, which has no row length of its own.
        uint32_t start;
        uint32_t end;
        uint32_t line;
        uint32_t rows;
        bool found;
        uint32_t left, top, right, bottom, regionLine;
    };
    // For the tile at (32, 10), the offset 10 * 640 + 64 gives row 10 and column 64 / 2 = 32, then
    // right = 32 + 16 and bottom = 10 + 8. A block takes the image's width as its line, so it may
    // start inside a row only if it stays in that row: from pixel 1 the line is 320 - 1 = 319. A
    // tile starting two rows above the image is clipped to top 0 and counts its 8 rows from there.
    // A load ending 2 bytes into row 3 still includes that row, so bottom is 4.
    const Case cases[] = {
        {"block over three rows from column 0", base + row, base + 4 * row, 0, 0, true, 0, 1, 320, 4, 320},
        {"block over three rows from 2 bytes in", base + 2, base + 2 + 3 * row, 0, 0, false, 0, 0, 0, 0, 0},
        {"block within one row from 2 bytes in", base + 2, base + 300, 0, 0, true, 1, 0, 320, 1, 319},
        {"tile of 16 x 8 at (32, 10)", base + 10 * row + 64, base + 18 * row, 16, 8, true, 32, 10, 48, 18, 16},
        {"tile starting before the image", base - 2 * row + 64, base + 8 * row, 16, 8, true, 32, 0, 48, 8, 16},
        {"tile clipped to the image", base + 230 * row + 600, base + 240 * row, 400, 300, true, 300, 230, 320, 240,
         400},
        {"tile ending where the load ends", base, base + 3 * row + 2, 16, 8, true, 0, 0, 16, 4, 16},
        {"odd byte offset", base + 1, base + 4 * row, 16, 8, false, 0, 0, 0, 0, 0},
        {"starting at the image's end", base + 240 * row, base + 250 * row, 16, 8, false, 0, 0, 0, 0, 0},
        {"ending at the image's start", base - 2 * row, base, 16, 8, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferLoadRegion region;
        // A leftover value, so the comparison below fails if the line isn't written on success.
        region.line = 0xDEAD;
        ASSERT_EQ(FramebufferManager::computeLoadRegion(framebuffer_, c.start, c.end, c.line, c.rows, region), c.found);
        if (!c.found) {
            continue;
        }
        // Fields not set here are expected to hold their defaults, as the whole region is
        // compared.
        FramebufferLoadRegion expected;
        expected.address = base;
        expected.siz = 2;
        expected.left = c.left;
        expected.top = c.top;
        expected.right = c.right;
        expected.bottom = c.bottom;
        expected.line = c.regionLine;
        EXPECT_EQ(region, expected);
    }
}

TEST_F(LoadRegionTest, TheRegionCarriesTheImagesFormatAndDitherPattern) {
    framebuffer_.fmt = FramebufferManager::depthFormat;
    // Patterns 1 and 2 tie with 5 counts each; the lower index is expected to win.
    framebuffer_.addDitherCounts({1, 5, 5, 2});
    FramebufferLoadRegion region;
    ASSERT_TRUE(FramebufferManager::computeLoadRegion(framebuffer_, base, base + row, 0, 0, region));
    EXPECT_EQ(region.fmt, FramebufferManager::depthFormat);
    EXPECT_EQ(region.ditherPattern, 1u);
    // Equal areas hash equally; any field changes the hash.
    FramebufferLoadRegion same;
    ASSERT_TRUE(FramebufferManager::computeLoadRegion(framebuffer_, base, base + row, 0, 0, same));
    EXPECT_EQ(same.hash(), region.hash());
    same.top = 1;
    EXPECT_NE(same.hash(), region.hash());
}

// Framebuffers with no whole-byte pixels or no rows, and addresses where 32-bit sums would wrap:
// no region, found at once.
TEST(LoadRegionBadInput, ImagesWithoutRectanglesGiveNoRegion) {
    struct Case {
        const char* what;
        uint32_t address;
        uint8_t siz;
        uint32_t width;
        uint32_t height;
        uint32_t start;
        uint32_t end;
    };
    // With 4-bit pixels a byte address can't name a single pixel. With no width a row has 0 bytes,
    // which can neither divide an offset nor step a search forward. In the last case 0xFFFFFF00 +
    // 640 exceeds 32 bits, so a wrapped sum would put the second row near address 0.
    const Case cases[] = {
        {"4-bit pixels", 0x100000, 0, 320, 240, 0x100000, 0x100000 + 160 * 4},
        {"no width", 0x100000, 2, 0, 240, 0x0, 0x100100},
        {"no width, load far below", 0x100000, 2, 0, 240, 0x0, 0xFFFFFFFF},
        {"rows stepping past 4 GiB", 0xFFFFFF00, 2, 320, 240, 0xFFFFFE00, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferManager manager;
        const Ulvo::Framebuffer& framebuffer = manager.get(c.address, c.siz, c.width, c.height);
        FramebufferLoadRegion region;
        // Each image is tried as a block and as a tile, since the two take their line from
        // different places.
        EXPECT_FALSE(FramebufferManager::computeLoadRegion(framebuffer, c.start, c.end, 0, 0, region));
        EXPECT_FALSE(FramebufferManager::computeLoadRegion(framebuffer, c.start, c.end, 16, 4, region));
        // Neither refused call may leave partial results in the region.
        EXPECT_EQ(region, FramebufferLoadRegion{});
    }
}

// The fields from line to fmt describe the tile doing the lookup; those from tileId on are the
// expected match.
struct LookupCase {
    const char* what;
    FramebufferLoadRegion region;  // recorded at words [0, 64) with tile id 7
    uint32_t line;
    uint8_t siz;
    uint8_t fmt;
    uint64_t tileId;  // 0: no match
    uint32_t width;
    uint32_t regionLine;
    bool reinterpret;
};

TEST(TmemRegionLookup, FormatsAndLinesThatMatch) {
    const LookupCase cases[] = {
        {"the same layout", area(2, 0), 32, 2, 0, 7, 32, 32, false},
        {"16-bit colour read as depth", area(2, 0), 32, 2, 5, 7, 32, 32, false},
        {"16-bit depth read as colour", area(2, 5), 32, 2, 0, 7, 32, 32, false},
        {"16-bit colour read as intensity-alpha", area(2, 0), 32, 2, 3, 7, 32, 32, true},
        {"16-bit read as 8-bit with double the line", area(2, 0), 64, 1, 0, 7, 64, 64, true},
        {"16-bit read as 32-bit with half the line", area(2, 0), 16, 3, 3, 7, 16, 16, true},
        {"8-bit always reinterpreted", area(1, 0), 32, 1, 0, 7, 32, 32, true},
        {"32-bit read as 16-bit with double the line", area(3, 0, 16), 32, 2, 0, 7, 64, 32, true},
        {"the same line with another pixel size", area(2, 0), 32, 1, 0, 0, 0, 0, false},
        {"a line that is not a power-of-two multiple", area(2, 0), 48, 1, 0, 0, 0, 0, false},
        {"a longer line with a larger pixel size", area(2, 0), 64, 3, 3, 0, 0, 0, false},
        {"a shorter line with a smaller pixel size", area(2, 0), 16, 1, 0, 0, 0, 0, false},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        FramebufferManager manager;
        // There is no upper half here, so the matching 32-bit lookup uses format 3; with format 0
        // it would need a second region 256 words higher.
        recordLoad(manager, 0, 64, 7, c.region);
        TmemRegionMatch match;
        match.tileId = 99;  // overwritten
        // The range [8, 40) lies inside [0, 64); a region only has to contain the range, not equal
        // it.
        manager.findTmemRegion(match, 8, 40, c.line, c.siz, c.fmt, false, 0);
        EXPECT_EQ(match.tileId, c.tileId);
        EXPECT_EQ(match.width, c.width);
        EXPECT_EQ(match.line, c.regionLine);
        EXPECT_EQ(match.reinterpret, c.reinterpret);
        // Height isn't scaled, because a change of pixel size alters the pixels per row and not
        // the number of rows.
        EXPECT_EQ(match.height, c.tileId != 0 ? 16u : 0u);
        // Size and format are those of the recorded image, not of the lookup, so the caller can
        // tell what to convert from.
        EXPECT_EQ(match.siz, c.tileId != 0 ? c.region.siz : 0);
        EXPECT_EQ(match.fmt, c.tileId != 0 ? c.region.fmt : 0);
    }
}

TEST(TmemRegionLookup, TheFirstValidRegionHoldingTheWholeRangeDecides) {
    FramebufferManager manager;
    recordLoad(manager, 0, 128, 1, area(2, 0));
    recordLoad(manager, 0, 64, 2, area(2, 0, 16));                        // valid but with a line that does not fit
    // The list is now [0, 32) without area, then region 2 with [0, 64), then region 1 with [0,
    // 128).
    manager.recordTmemLoad(0x100000, 0, 32, 511, false, false, nullptr);  // no area: skipped
    TmemRegionMatch match;
    manager.findTmemRegion(match, 0, 32, 32, 2, 0, false, 0);
    EXPECT_EQ(match.tileId, 0u);  // region 2 decided: no match, although region 1 would fit
    manager.findTmemRegion(match, 0, 100, 32, 2, 0, false, 0);
    EXPECT_EQ(match.tileId, 1u);  // region 2 does not hold [0, 100)
    // Region 1 overlaps this range but ends at 128; a partial overlap is not a match.
    manager.findTmemRegion(match, 100, 200, 32, 2, 0, false, 0);
    EXPECT_EQ(match.tileId, 0u);  // nothing holds it
}

TEST(TmemRegionLookup, ASplitLookupMatchesOnlyWhileBothHalvesExist) {
    FramebufferManager manager;
    recordLoad(manager, 0, 128, 7, area(3, 0, 16), true);
    TmemRegionMatch match;
    // Size 3 with format 0 spreads each texel over both halves, so this needs [0, 128) and also
    // [256, 384) under the same tile id.
    manager.findTmemRegion(match, 0, 128, 16, 3, 0, false, 0);
    EXPECT_EQ(match.tileId, 7u);
    EXPECT_FALSE(match.reinterpret);

    // Leaves [256, 300) and [310, 384). Both pieces keep tile id 7 but have no area, and neither
    // holds the full upper range.
    manager.eraseTmemRange(300, 10, 511);  // cuts the upper half
    manager.findTmemRegion(match, 0, 128, 16, 3, 0, false, 0);
    EXPECT_EQ(match.tileId, 0u);
    // A 16-bit lookup of the same words needs no upper half.
    manager.findTmemRegion(match, 0, 128, 32, 2, 0, false, 0);
    EXPECT_EQ(match.tileId, 7u);

    // An upper half with another tile id does not count.
    FramebufferManager other;
    // Two separate loads put the same words in the same places as a split load would; the tile ids
    // are the only difference.
    recordLoad(other, 0, 128, 7, area(3, 0, 16));
    recordLoad(other, 256, 128, 8, area(3, 0, 16));
    other.findTmemRegion(match, 0, 128, 16, 3, 0, false, 0);
    EXPECT_EQ(match.tileId, 0u);
}

TEST(TmemRegionLookup, RegionsInUseThatTheRangeOrItsPaletteTouchAreReported) {
    FramebufferManager manager;
    // Lies in the lower half, away from the ranges of the palette cases, so an overlap there can
    // only come from the palette words.
    recordLoad(manager, 100, 20, 1, area(), false, true);  // in use, never holding the ranges below
    recordLoad(manager, 290, 20, 2, area(), false, true);  // in use, in the upper half: palettes 2 and 3
    recordLoad(manager, 0, 16, 3, area(), false, false);
    struct Case {
        const char* what;
        uint32_t start, end;
        uint8_t siz, fmt;
        bool paletteMode;
        uint32_t palette;
        uint64_t tileId;
        bool overlaps;
    };
    // Palettes fill the upper half. A 4-bit palette p takes 16 words from 256 + 16 * p, so palette
    // 2 is [288, 304) and palette 3 is [304, 320); both touch [290, 310), while palette 4 starts
    // at 320. An 8-bit lookup uses all of [256, 512), whatever its palette number. For 32-bit
    // RGBA, [30, 40) also reads [286, 296), which touches the region, and [60, 70) reads [316,
    // 326), which doesn't.
    const Case cases[] = {
        {"a match, nothing in use touched", 0, 16, 2, 0, false, 0, 3, false},
        {"a match touching nothing in use, palette ignored", 0, 16, 2, 0, true, 2, 3, false},
        {"no match over a region in use", 90, 110, 2, 0, false, 0, 0, true},
        {"4-bit palette 2 in use", 200, 210, 0, 2, true, 2, 0, true},
        {"4-bit palette 3 in use", 200, 210, 0, 2, true, 3, 0, true},
        {"4-bit palette 4 not in use", 200, 210, 0, 2, true, 4, 0, false},
        {"8-bit: any palette word in use", 200, 210, 1, 2, true, 9, 0, true},
        {"no palette mode", 200, 210, 1, 2, false, 9, 0, false},
        {"32-bit RGBA: the upper half of the range", 30, 40, 3, 0, true, 0, 0, true},
        {"32-bit RGBA: an upper half not in use", 60, 70, 3, 0, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TmemRegionMatch match;
        manager.findTmemRegion(match, c.start, c.end, 32, c.siz, c.fmt, c.paletteMode, c.palette);
        EXPECT_EQ(match.tileId, c.tileId);
        EXPECT_EQ(match.overlapsUsedRegion, c.overlaps);
    }
    // Removes the in-use marks and keeps the regions, so the range [90, 110) that was reported
    // above no longer is.
    manager.clearTmemRegionUse();
    TmemRegionMatch match;
    manager.findTmemRegion(match, 90, 110, 32, 2, 0, false, 0);
    EXPECT_FALSE(match.overlapsUsedRegion);
}

}  // namespace
}  // namespace framebuffer_tmem_regions_test
}  // namespace framebuffer_tests
