// Damaged replacement images and low-mip cache files through their fuzz targets: valid files of
// every kind cut short at every length and with one byte flipped at a time, and headers whose
// sizes and counts are at their extremes. Under AddressSanitizer any read past a file ends the
// run; the targets themselves end it when a result breaks its invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_seeds.h"
#include "replacement_files.h"
#include "ulvo/dxgi_format.h"
#include "ulvo/texture_cache.h"

int fuzz_replacement_image(const uint8_t* data, std::size_t size);  // the fuzz targets
int fuzz_low_mip_cache(const uint8_t* data, std::size_t size);

namespace replacement_image_fuzz_test {

namespace {

using namespace replacement_files;

Bytes withData(Bytes header, size_t dataSize) {
    const Bytes data = pattern(dataSize, 3);
    header.insert(header.end(), data.begin(), data.end());
    return header;
}

// `input` cut short at every length, then with each byte flipped in turn.
std::vector<Bytes> damagedForms(const Bytes& input) {
    std::vector<Bytes> forms;
    for (size_t length = 0; length < input.size(); length++) {
        forms.emplace_back(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
    }
    for (size_t at = 0; at < input.size(); at++) {
        Bytes flipped = input;
        flipped[at] ^= 0xFF;
        forms.push_back(std::move(flipped));
    }
    return forms;
}

int run(int (*target)(const uint8_t*, std::size_t), const Bytes& input) {
    return target(input.data(), input.size());
}

TEST(ReplacementImageFuzz, DamagedAndExtremeImagesNeverReadPastTheirBytes) {
    Bytes bc1 = legacyHeader(6, 6, 3);
    setFourCC(bc1, fourCC("DXT1"));
    Bytes rgba = legacyHeader(5, 3, 2);
    setMasks(rgba, 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    const std::vector<Bytes> seeds{withData(bc1, 48), withData(rgba, 5 * 3 * 4 + 2 * 4),
                                   withData(dx10Header(4, 4, 3, 98), 16 + 16 + 16), png(5, 3, 8, pattern(5 * 3 * 4, 1)),
                                   png(2, 2, 16, pattern(2 * 2 * 8, 9))};
    size_t decoded = 0;
    for (const Bytes& seed : seeds) {
        EXPECT_EQ(run(fuzz_replacement_image, seed), 0) << "every seed decodes";
        for (const Bytes& form : damagedForms(seed)) {
            decoded += run(fuzz_replacement_image, form) == 0 ? 1 : 0;
        }
    }
    EXPECT_GT(decoded, seeds.size());  // flipped bytes in the data still decode

    // Headers promising more than any file holds.
    for (uint32_t mipCount : {0u, 1u, 31u, 32u, 33u, 0xFFFFFFFFu}) {
        for (uint32_t side : {1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            const int expected = side == 1 && mipCount <= 1 ? 0 : -1;
            for (uint32_t format : {Ulvo::dxgi::BC1_UNORM, Ulvo::dxgi::BC7_UNORM, 2u, 28u, 61u}) {
                EXPECT_EQ(run(fuzz_replacement_image, withData(dx10Header(side, side, mipCount, format), 600)),
                          expected);
                EXPECT_EQ(run(fuzz_replacement_image, withData(dx10Header(side, 1, mipCount, format), 64)), expected);
            }
        }
    }
}

// Sets the header's big-endian word at `at` bytes into its data (0: width, 4: height).
Bytes withHeaderWord(Bytes image, size_t at, uint32_t value) {
    constexpr size_t headerData = 16;  // signature, then the header chunk's length and type
    for (size_t i = 0; i < 4; i++) {
        image[headerData + at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    return image;
}

// A file is refused before the decoder sees it when it claims more than it holds: a chunk longer
// than the file, or a header whose image could not inflate from its data. The decoder would grow
// its buffers to the claim first (624 MiB for the IDAT below, 505 MiB for the 12 M rows, which the
// fuzz target found).
TEST(ReplacementImageFuzz, APngClaimingMoreThanTheFileHoldsIsRefused) {
    const Bytes image = png(5, 3, 8, pattern(5 * 3 * 4, 1));
    const std::string_view idat = "IDAT";
    const auto idatType = std::search(image.begin(), image.end(), idat.begin(), idat.end());
    ASSERT_NE(idatType, image.end());
    const size_t idatLength = static_cast<size_t>(idatType - image.begin()) - 4;
    const size_t idatEnd = idatLength + 12 +
                           ((size_t{idatType[-4]} << 24) | (size_t{idatType[-3]} << 16) | (size_t{idatType[-2]} << 8) |
                            size_t{idatType[-1]});
    Bytes claimsTooMuch = image;
    const uint8_t claimed[] = {0x27, 0x00, 0x00, 0x83};
    std::copy(std::begin(claimed), std::end(claimed), claimsTooMuch.begin() + static_cast<std::ptrdiff_t>(idatLength));
    const Bytes upToIdat(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(idatLength));
    const Bytes upToIend(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(idatEnd));
    // One-bit grey, 16385 texels in one row: 2,049 bytes of pixels, within what the data can inflate to.
    Bytes wideGreyRow = withHeaderWord(withHeaderWord(image, 0, 16385), 4, 1);
    wideGreyRow[16 + 8] = 1;
    wideGreyRow[16 + 9] = 0;
    struct Case {
        const char* what;
        Bytes bytes;
        bool fits;
    };
    const Case cases[] = {
        {"the whole image", image, true},
        {"cut after its image data", upToIend, true},
        {"an IDAT claiming 624 MiB", claimsTooMuch, false},
        {"cut before its image data", upToIdat, false},
        {"12,320,771 rows of 10 texels", withHeaderWord(withHeaderWord(image, 0, 10), 4, 0xBC0003), false},
        {"a row of 16385 texels", wideGreyRow, false},
        {"1,000 rows of one texel, within what its data inflates to",
         withHeaderWord(withHeaderWord(image, 0, 1), 4, 1000), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ulvo::pngFitsFile(c.bytes), c.fits) << c.what;
        if (!c.fits) {
            EXPECT_EQ(run(fuzz_replacement_image, c.bytes), -1) << c.what;
        }
    }
    EXPECT_EQ(run(fuzz_replacement_image, image), 0);
}

TEST(LowMipCacheFuzz, DamagedAndExtremeFilesNeverReadPastTheirBytes) {
    LowMipEntry rgba{.width = 4,
                     .height = 2,
                     .format = Ulvo::dxgi::R8G8B8A8_UNORM,
                     .path = "a\\b.png",
                     .rowPitches = {256, 256},
                     .blocks = {pattern(512, 1), pattern(256, 2)}};
    LowMipEntry bc1{.width = 8,
                    .height = 8,
                    .format = Ulvo::dxgi::BC1_UNORM,
                    .path = "c.dds",
                    .rowPitches = {16},
                    .blocks = {pattern(32, 3)}};
    Bytes seed;
    appendEntry(seed, rgba);
    appendEntry(seed, bc1);
    appendEntry(seed, rgba);  // the same path again
    EXPECT_EQ(run(fuzz_low_mip_cache, seed), 0);
    size_t loaded = 0;
    for (const Bytes& form : damagedForms(seed)) {
        loaded += run(fuzz_low_mip_cache, form) == 0 ? 1 : 0;
    }
    EXPECT_GT(loaded, 1u);

    // Counts, sizes and pitches at their extremes in the fields of one entry.
    for (uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
        for (size_t field : {8u, 12u, 16u, 20u, 24u, 28u, 32u, 36u, 40u}) {
            Bytes damaged = seed;
            put32(damaged, field, value);
            run(fuzz_low_mip_cache, damaged);
        }
    }
}

TEST(ReplacementImageFuzz, TheCommittedSeedsAllLoad) {
    for (const auto& seed : fuzz_support::seed_inputs("replacement_image")) {
        EXPECT_EQ(run(fuzz_replacement_image, seed), 0);
    }
    for (const auto& seed : fuzz_support::seed_inputs("low_mip_cache")) {
        EXPECT_EQ(run(fuzz_low_mip_cache, seed), 0);
    }
}

}  // namespace

}  // namespace replacement_image_fuzz_test
