// Texture hashes in every version. Each case names the TMEM byte ranges the hash must cover, in
// order, and is checked against XXH3 of exactly those bytes followed by the parameters; pinned
// values then guard every version against any silent change, since texture packs are keyed by
// these hashes.
#include "ulvo/tmem_hash.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tmem_hash_test {

namespace {

using Ulvo::hashTMEM;
using Ulvo::LoadTile;
using TMEM = std::array<uint8_t, Ulvo::tmemBytes>;

struct Range {
    uint32_t start;
    uint32_t end;
};

TMEM patternedTMEM() {
    TMEM tmem;
    for (uint32_t i = 0; i < tmem.size(); i++) {
        tmem[i] = static_cast<uint8_t>(i * 131 + 7 + (i >> 8));
    }
    return tmem;
}

LoadTile tile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    LoadTile t;
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.palette = palette;
    return t;
}

template <typename T>
void appendLittleEndian(std::vector<uint8_t>& bytes, T value) {
    for (size_t i = 0; i < sizeof(T); i++) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
    }
}

// XXH3 of the ranges' bytes, then the parameters as the hash feeds them.
uint64_t hashOfRanges(const TMEM& tmem, const std::vector<Range>& ranges, const LoadTile& t, uint16_t width,
                      uint16_t height, uint32_t tlut) {
    std::vector<uint8_t> bytes;
    for (const Range& range : ranges) {
        bytes.insert(bytes.end(), tmem.begin() + range.start, tmem.begin() + range.end);
    }
    appendLittleEndian(bytes, width);
    appendLittleEndian(bytes, height);
    appendLittleEndian(bytes, tlut);
    appendLittleEndian(bytes, t.line);
    appendLittleEndian(bytes, t.siz);
    appendLittleEndian(bytes, t.fmt);
    return XXH3_64bits(bytes.data(), bytes.size());
}

struct FeedCase {
    const char* name;
    LoadTile tile;
    uint16_t width;
    uint16_t height;
    uint32_t tlut;
    std::vector<uint32_t> versions;
    std::vector<Range> ranges;
};

class TMEMHashFeeds : public ::testing::TestWithParam<FeedCase> {};

TEST_P(TMEMHashFeeds, CoverExactlyTheListedBytesThenTheParameters) {
    const FeedCase& c = GetParam();
    const TMEM tmem = patternedTMEM();
    const uint64_t expected = hashOfRanges(tmem, c.ranges, c.tile, c.width, c.height, c.tlut);
    for (uint32_t version : c.versions) {
        EXPECT_EQ(hashTMEM(tmem, c.tile, c.width, c.height, c.tlut, version), expected) << "version " << version;
    }
}

// RGBA16 is fmt 0 siz 2 (two bytes a texel), RGBA32 fmt 0 siz 3, CI4 fmt 2 siz 0, CI8 fmt 2 siz 1.
INSTANTIATE_TEST_SUITE_P(
    Versions, TMEMHashFeeds,
    ::testing::Values(
        // 16 x 16 RGBA16 at word 500, line 4: 512 bytes from 4000 wrap to [0, 416).
        FeedCase{
            "SpanWrapsAtTheEndOfTMEM", tile(0, 2, 4, 500), 16, 16, 0, {0, 1, 2, 3, 4, 5}, {{4000, 4096}, {0, 416}}},
        // The same with a palette from version 3: the span is the lower 2048 bytes, from 1952.
        FeedCase{"PaletteTexelsWrapAtHalfTMEMFromVersion3",
                 tile(0, 2, 4, 500),
                 16,
                 16,
                 0x8000,
                 {3, 4},
                 {{1952, 2048}, {0, 416}, {2048, 4096}}},
        FeedCase{"PaletteTexelsBeforeVersion3UseAllOfTMEM",
                 tile(0, 2, 4, 500),
                 16,
                 16,
                 0x8000,
                 {0, 1, 2},
                 {{4000, 4096}, {0, 416}, {2048, 4096}}},
        // RGBA32 of width 8: 16 row bytes in each half, the upper half at the same place + 2048.
        FeedCase{"RGBA32HashesBothHalves", tile(0, 3, 2, 4), 8, 2, 0, {0, 2, 5}, {{32, 64}, {2080, 2112}}},
        FeedCase{"RGBA32RowsInBothHalves",
                 tile(0, 3, 4, 4),
                 8,
                 2,
                 0,
                 {2, 3},
                 {{32, 48}, {64, 80}, {2080, 2096}, {2112, 2128}}},
        // 4 x 2 RGBA16 with a stride of 16: from version 2 the 8 padding bytes are skipped.
        FeedCase{"OneSpanOverRowsAndPaddingBeforeVersion2", tile(0, 2, 2, 0), 4, 2, 0, {0, 1}, {{0, 24}}},
        FeedCase{"RowsWithoutPaddingFromVersion2", tile(0, 2, 2, 0), 4, 2, 0, {2, 3, 4, 5}, {{0, 8}, {16, 24}}},
        // Rows of 12 bytes (RGBA16 width 6) and of 14 bytes (width 7), stride 16: from version 4
        // an odd row feeds its whole 8-byte groups, then its tail from the other 4-byte half.
        FeedCase{"OddRowTailOfFourFromTheUpperHalf", tile(0, 2, 2, 0), 6, 2, 0, {4, 5}, {{0, 12}, {16, 24}, {28, 32}}},
        FeedCase{"OddRowTailOfSixInExchangedHalves",
                 tile(0, 2, 2, 0),
                 7,
                 3,
                 0,
                 {4, 5},
                 {{0, 14}, {16, 24}, {24, 26}, {28, 32}, {32, 46}}},
        FeedCase{"OddRowsPlainBeforeVersion4", tile(0, 2, 2, 0), 7, 3, 0, {2, 3}, {{0, 14}, {16, 30}, {32, 46}}},
        // A row running past the end of TMEM goes on from 0; an odd row's rule applies after it.
        FeedCase{"RowWrapsAtTheEndOfTMEM", tile(0, 2, 4, 511), 8, 2, 0, {2, 4, 5}, {{4088, 4096}, {0, 8}, {24, 40}}},
        // Height 0 with padding between rows: the row total wraps to almost 4 GiB in 32 bits, and
        // the span is cut at the end of TMEM and at its start instead of running past TMEM.
        FeedCase{"HeightZeroSpanStaysInsideTMEM", tile(0, 2, 4, 8), 4, 0, 0, {0, 1}, {{64, 4096}, {0, 64}}},
        FeedCase{"HeightZeroHasNoRowsFromVersion2", tile(0, 2, 4, 8), 4, 0, 0, {2, 5}, {}},
        // A tile command carries four bits of palette: palette 17 reads palette 1's 128 bytes.
        FeedCase{"PaletteBeyondFourBitsStaysInsideTMEM",
                 tile(2, 0, 1, 0, 17),
                 16,
                 1,
                 0x8000,
                 {0, 2, 4},
                 {{0, 8}, {2176, 2304}}},
        // Row bytes are at least 1, even for width 0.
        FeedCase{"WidthZeroFeedsOneByteARow", tile(0, 2, 0, 2), 0, 1, 0, {0, 5}, {{16, 17}}}),
    [](const auto& info) {
        return std::string(info.param.name);
    });

// The entries a CI texture uses, as version 5 feeds its palette.
struct PaletteCase {
    const char* name;
    LoadTile tile;
    uint16_t width;
    std::vector<uint8_t> texels;  // written from TMEM byte 0, one row
    std::vector<Range> paletteRanges;
};

class TMEMHashPalettes : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(TMEMHashPalettes, Version5FeedsOnlyTheEntriesTheTexelsUse) {
    const PaletteCase& c = GetParam();
    TMEM tmem = patternedTMEM();
    std::copy(c.texels.begin(), c.texels.end(), tmem.begin());
    std::vector<Range> ranges{{0, static_cast<uint32_t>(c.texels.size())}};
    ranges.insert(ranges.end(), c.paletteRanges.begin(), c.paletteRanges.end());
    EXPECT_EQ(hashTMEM(tmem, c.tile, c.width, 1, 0x8000, 5), hashOfRanges(tmem, ranges, c.tile, c.width, 1, 0x8000));
}

std::vector<uint8_t> countingBytes(uint32_t first, uint32_t count) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count; i++) {
        bytes.push_back(static_cast<uint8_t>(first + i));
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TMEMHashPalettes,
    ::testing::Values(
        // CI4 with palette 2 (from byte 2048 + 256): entries 0x0, 0x1 and 0xA, ascending, 8 bytes each.
        PaletteCase{"FourBitEntriesInAscendingOrder",
                    tile(2, 0, 1, 0, 2),
                    16,
                    {0xA1, 0x1A, 0x11, 0xAA, 0, 0, 0, 0},
                    {{2304, 2312}, {2312, 2320}, {2384, 2392}}},
        // Every one of the 16 entries used: the palette's 128 bytes in one piece.
        PaletteCase{"AllSixteenFourBitEntries",
                    tile(2, 0, 1, 0, 15),
                    16,
                    {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE},
                    {{3968, 4096}}},
        // CI8 using 0..63 (a whole block, in one piece) and 200 (alone, from 2048 + 200 x 8).
        PaletteCase{"WholeEightBitBlockAndOneEntry",
                    tile(2, 1, 9, 0),
                    72,
                    [] {
                        std::vector<uint8_t> texels = countingBytes(0, 64);
                        texels.insert(texels.end(), 8, 200);
                        return texels;
                    }(),
                    {{2048, 2560}, {3648, 3656}}}),
    [](const auto& info) {
        return std::string(info.param.name);
    });

// Two 8 x 1 CI8 textures whose TMEM differs only in palette entry 200, which no texel uses.
TEST(TMEMHash, AnUnusedPaletteEntryChangesOnlyTheVersionsBefore5) {
    TMEM a = patternedTMEM();
    for (uint32_t i = 0; i < 8; i++) {
        a[i] = static_cast<uint8_t>(i % 2 == 0 ? 3 : 7);
    }
    TMEM b = a;
    b[2048 + 200 * 8 + 5] ^= 0x40;
    const LoadTile ci8 = tile(2, 1, 1, 0);
    for (uint32_t version = 0; version <= 4; version++) {
        EXPECT_NE(hashTMEM(a, ci8, 8, 1, 0x8000, version), hashTMEM(b, ci8, 8, 1, 0x8000, version)) << version;
    }
    EXPECT_EQ(hashTMEM(a, ci8, 8, 1, 0x8000, 5), hashTMEM(b, ci8, 8, 1, 0x8000, 5));
    // A used entry counts in every version.
    b = a;
    b[2048 + 7 * 8] ^= 1;
    EXPECT_NE(hashTMEM(a, ci8, 8, 1, 0x8000, 5), hashTMEM(b, ci8, 8, 1, 0x8000, 5));
}

// 4 x 2 RGBA16 with stride 16: a byte of the padding after the first row.
TEST(TMEMHash, APaddingByteBetweenRowsCountsOnlyBeforeVersion2) {
    TMEM a = patternedTMEM();
    TMEM b = a;
    b[10] ^= 0x01;
    const LoadTile rgba16 = tile(0, 2, 2, 0);
    for (uint32_t version : {0u, 1u}) {
        EXPECT_NE(hashTMEM(a, rgba16, 4, 2, 0, version), hashTMEM(b, rgba16, 4, 2, 0, version)) << version;
    }
    for (uint32_t version : {2u, 3u, 4u, 5u}) {
        EXPECT_EQ(hashTMEM(a, rgba16, 4, 2, 0, version), hashTMEM(b, rgba16, 4, 2, 0, version)) << version;
    }
}

TEST(TMEMHash, TheParametersAreHashed) {
    const TMEM tmem = patternedTMEM();
    const uint64_t base = hashTMEM(tmem, tile(0, 2, 2, 0), 4, 2, 0, 5);
    EXPECT_NE(hashTMEM(tmem, tile(3, 2, 2, 0), 4, 2, 0, 5), base);       // fmt
    EXPECT_NE(hashTMEM(tmem, tile(0, 2, 2, 0), 4, 2, 0xC000, 5), base);  // TLUT
    EXPECT_NE(hashTMEM(tmem, tile(0, 2, 3, 0), 4, 2, 0, 5), base);       // line (and stride)
    // tmem selects where the texels are, and is not hashed itself: equal bytes there, equal hash.
    TMEM moved{};
    std::copy(tmem.begin(), tmem.begin() + 24, moved.begin() + 800);
    EXPECT_EQ(hashTMEM(moved, tile(0, 2, 2, 100), 4, 2, 0, 5), base);
}

// The hash's definition followed literally: every byte range it feeds, in order, gathered into
// one buffer with the palette entries the texel bytes mark, then hashed in one piece.
class ReferenceStream {
public:
    ReferenceStream(const TMEM& tmem, bool marks, bool fourBit) : tmem_(tmem), marks_(marks), fourBit_(fourBit) {}

    void texels(uint32_t start, uint32_t count) {
        for (uint32_t i = start; i < start + count; i++) {
            bytes_.push_back(tmem_[i]);
            if (marks_ && fourBit_) {
                used_[tmem_[i] & 0xF] = true;
                used_[tmem_[i] >> 4] = true;
            } else if (marks_) {
                used_[tmem_[i]] = true;
            }
        }
    }
    void palette(uint32_t start, uint32_t count) {
        bytes_.insert(bytes_.end(), &tmem_[start], &tmem_[start] + count);
    }
    bool used(uint32_t entry) const {
        return used_[entry];
    }
    std::vector<uint8_t>& bytes() {
        return bytes_;
    }

private:
    const TMEM& tmem_;
    bool marks_;
    bool fourBit_;
    std::array<bool, 256> used_{};
    std::vector<uint8_t> bytes_;
};

uint64_t referenceHash(const TMEM& tmem, const LoadTile& t, uint16_t w, uint16_t h, uint32_t tlut, uint32_t v) {
    const bool rgba32 = t.siz == 3 && t.fmt == 0;
    const bool palette = tlut != 0;
    const uint32_t span = rgba32 || (v >= 3 && palette) ? 2048 : 4096;
    const uint32_t mask = span - 1;
    const uint32_t r = std::max((uint32_t{w} << (rgba32 ? 2 : t.siz)) >> 1, 1u);
    const uint32_t s = uint32_t{t.line} * 8;
    const uint32_t a = (uint32_t{t.tmem} * 8) & mask;
    const uint32_t n = (uint32_t{h} - 1) * s + r;
    ReferenceStream stream(tmem, v >= 5 && palette, t.siz == 0);
    for (const uint32_t half : {0u, span}) {
        if (half != 0 && !rgba32) {
            break;
        }
        const auto feed = [&](uint32_t start, uint32_t count) {
            stream.texels(start | half, count);
        };
        if (v >= 2 && s > r) {
            for (uint32_t i = 0; i < h; i++) {
                uint32_t o = (i * s + a) & mask;
                uint32_t k = r;
                if (o + k > span) {
                    feed(o, span - o);
                    k = std::min(k - (span - o), o);
                    o = 0;
                }
                if (i % 2 == 1 && v >= 4) {
                    const uint32_t p = o + 8 * (k / 8);
                    const uint32_t q = k % 8;
                    feed(o, 8 * (k / 8));
                    if (q > 4) {
                        feed(p, q - 4);
                        feed(p + 4, 4);
                    } else if (q >= 1) {
                        feed(p + 4, q);
                    }
                } else {
                    feed(o, k);
                }
            }
        } else if (uint64_t{a} + n > span) {
            feed(a, span - a);
            feed(0, std::min(n - (span - a), a));
        } else {
            feed(a, n);
        }
    }
    if (palette) {
        const uint32_t b = t.siz == 0 ? 2048 + (t.palette & 0xFu) * 128 : 2048;
        const bool allSixteen = [&] {
            for (uint32_t e = 0; e < 16; e++) {
                if (!stream.used(e)) {
                    return false;
                }
            }
            for (uint32_t e = 16; e < 64; e++) {
                if (stream.used(e)) {
                    return false;
                }
            }
            return true;
        }();
        if (v < 5) {
            stream.palette(b, t.siz == 0 ? 128 : 2048);
        } else if (t.siz == 0 && allSixteen) {
            stream.palette(b, 128);
        } else {
            for (uint32_t j = 0; j < (t.siz == 0 ? 1u : 4u); j++) {
                for (uint32_t e = 0; e < 64; e++) {
                    if (stream.used(64 * j + e)) {
                        stream.palette(b + (64 * j + e) * 8, 8);
                    }
                }
            }
        }
    }
    appendLittleEndian(stream.bytes(), w);
    appendLittleEndian(stream.bytes(), h);
    appendLittleEndian(stream.bytes(), tlut);
    appendLittleEndian(stream.bytes(), t.line);
    appendLittleEndian(stream.bytes(), t.siz);
    appendLittleEndian(stream.bytes(), t.fmt);
    return XXH3_64bits(stream.bytes().data(), stream.bytes().size());
}

// Every version against the definition over a table of shapes: each format and pixel size, odd
// and even widths, rows with and without padding, odd rows with every tail length, starts that
// wrap at the end of TMEM or of its half, palettes 0 to 17, and TMEM whose texels use every
// palette entry, the first 64 only, or a scattered few.
TEST(TMEMHash, EveryVersionHashesWhatItsDefinitionFeeds) {
    struct Format {
        uint8_t fmt;
        uint8_t siz;
    };
    const Format formats[] = {{0, 2}, {0, 3}, {2, 0}, {2, 1}, {3, 1}, {4, 0}, {2, 2}};
    const uint16_t widths[] = {1, 3, 6, 7, 13, 32, 64, 100, 640};
    const uint16_t heights[] = {0, 1, 2, 5, 32, 70};
    const uint16_t lines[] = {0, 1, 3, 4, 9, 16, 64, 300};
    const uint16_t starts[] = {0, 1, 37, 250, 255, 256, 300, 500, 511};
    const uint32_t tluts[] = {0, 0x8000, 0xC000, 0x0001};
    const uint8_t masks[] = {0xFF, 0x3F, 0x95};
    std::vector<TMEM> contents;
    for (uint8_t bits : masks) {
        TMEM tmem = patternedTMEM();
        for (uint32_t i = 0; i < 2048; i++) {
            tmem[i] &= bits;
        }
        contents.push_back(tmem);
    }
    // A fixed walk through the combinations (all of them would take minutes): each index picks
    // every dimension by a different stride.
    for (uint32_t i = 0; i < 6000; i++) {
        const Format format = formats[i % std::size(formats)];
        const LoadTile t = tile(format.fmt, format.siz, lines[(i / 7) % std::size(lines)],
                                starts[(i / 3) % std::size(starts)], static_cast<uint8_t>((i / 11) % 18));
        const uint16_t width = widths[(i / 5) % std::size(widths)];
        const uint16_t height = heights[(i / 13) % std::size(heights)];
        const uint32_t tlut = tluts[(i / 2) % std::size(tluts)];
        const TMEM& tmem = contents[(i / 17) % contents.size()];
        for (uint32_t version = 0; version <= 5; version++) {
            const uint64_t expected = referenceHash(tmem, t, width, height, tlut, version);
            ASSERT_EQ(hashTMEM(tmem, t, width, height, tlut, version), expected)
                << "fmt " << int{t.fmt} << " siz " << int{t.siz} << " line " << t.line << " tmem " << t.tmem
                << " palette " << int{t.palette} << ", " << width << " x " << height << ", TLUT 0x" << std::hex << tlut
                << std::dec << ", version " << version;
        }
    }
}

// Hashes of fixed TMEM contents, one per version: texture packs list their replacements under
// these values, so none may change.
struct PinnedCase {
    const char* name;
    LoadTile tile;
    uint16_t width;
    uint16_t height;
    uint32_t tlut;
    std::array<uint64_t, 6> hashes;  // versions 0 to 5
};

class TMEMHashPinned : public ::testing::TestWithParam<PinnedCase> {};

TEST_P(TMEMHashPinned, StayAsPacksKnowThem) {
    const PinnedCase& c = GetParam();
    const TMEM tmem = patternedTMEM();
    for (uint32_t version = 0; version <= 5; version++) {
        EXPECT_EQ(hashTMEM(tmem, c.tile, c.width, c.height, c.tlut, version), c.hashes[version])
            << "version " << version << ": 0x" << std::hex
            << hashTMEM(tmem, c.tile, c.width, c.height, c.tlut, version);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, TMEMHashPinned,
                         ::testing::Values(PinnedCase{"RGBA16Padded",
                                                      tile(0, 2, 5, 37),
                                                      17,
                                                      9,
                                                      0,
                                                      {0xf4141e013d3ec21e, 0xf4141e013d3ec21e, 0x9246c72ded43108,
                                                       0x9246c72ded43108, 0x81e71f1bcaceb5bd, 0x81e71f1bcaceb5bd}},
                                           PinnedCase{"CI4Palette",
                                                      tile(2, 0, 2, 128, 3),
                                                      13,
                                                      7,
                                                      0x8000,
                                                      {0x10499569f9a90222, 0x10499569f9a90222, 0x2649f7e5c20cd083,
                                                       0x2649f7e5c20cd083, 0xe47f5fb04b3cd1d5, 0xe47f5fb04b3cd1d5}},
                                           PinnedCase{"CI8PaletteWrapping",
                                                      tile(2, 1, 3, 250),
                                                      20,
                                                      9,
                                                      0xC000,
                                                      {0x2d03f41510c2ab06, 0x2d03f41510c2ab06, 0x3c039bdc48a90276,
                                                       0x43bb9383a230120d, 0x17055d469f74aa70, 0x5c60c6d71c92dcca}},
                                           PinnedCase{"CI4FewEntriesInRows",
                                                      tile(2, 0, 1, 300, 5),
                                                      2,
                                                      3,
                                                      0xC000,
                                                      {0x850e5fae1ed0f6ef, 0x850e5fae1ed0f6ef, 0x27f5d61287e2a344,
                                                       0x169f607ed55d8894, 0xef78e8b3edb83da5, 0xeef9490dfff208ca}},
                                           PinnedCase{"RGBA32",
                                                      tile(0, 3, 4, 16),
                                                      7,
                                                      5,
                                                      0,
                                                      {0x69b7512c2bfd14d8, 0x69b7512c2bfd14d8, 0xbb43862fcd0c8b0b,
                                                       0xbb43862fcd0c8b0b, 0x3088c93e448bee, 0x3088c93e448bee}},
                                           PinnedCase{"IA8Dense",
                                                      tile(3, 1, 4, 0),
                                                      32,
                                                      32,
                                                      0,
                                                      {0x7376a0e8eab5e3a9, 0x7376a0e8eab5e3a9, 0x7376a0e8eab5e3a9,
                                                       0x7376a0e8eab5e3a9, 0x7376a0e8eab5e3a9, 0x7376a0e8eab5e3a9}}),
                         [](const auto& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace tmem_hash_test
