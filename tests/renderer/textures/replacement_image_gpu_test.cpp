// Replacement images and low-mip caches on the machine's Vulkan driver: every mip level of a
// decoded DDS file (uncompressed and block-compressed), a decoded PNG and a low-mip cache reads
// back byte for byte equal to the texels of the file, the row padding of the staging buffer
// aside.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "replacement_files.h"
#include "support/gpu_work.h"
#include "support/vulkan_texture_readback.h"
#include "ulvo/dxgi_format.h"
#include "ulvo/low_mip_cache.h"
#include "ulvo/texture_cache.h"

namespace replacement_image_gpu_test {

namespace {

using namespace replacement_files;

class ReplacementImageGpuTest : public test_support::VulkanGpuTest {
protected:
    std::unique_ptr<Ulvo::Texture> decode(const Bytes& file) {
        std::unique_ptr<Ulvo::Texture> texture;
        std::unique_ptr<vantle::RenderBuffer> staging;
        run([&](vantle::RenderCommandList& list) {
            texture = Ulvo::TextureCache::loadTextureFromBytes(renderDevice(), list, file, staging);
        });
        return texture;
    }

    // The bytes of one mip level, tightly packed: `units` texels or blocks of `unitSize` bytes.
    Bytes readMip(vantle::RenderTexture& texture, uint32_t mip, size_t units, size_t unitSize) {
        auto readback = readbackBuffer(units * unitSize);
        run([&](vantle::RenderCommandList& list) {
            vantle::RenderTextureBarrier toCopy{&texture, vantle::RenderTextureLayout::COPY_SOURCE};
            list.barriers(vantle::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            test_support::recordVulkanTextureToBufferCopy(list, texture, *readback, mip);
        });
        return contents<uint8_t>(*readback, units * unitSize);
    }
};

Bytes slice(const Bytes& bytes, size_t offset, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

TEST_F(ReplacementImageGpuTest, EveryMipOfADecodedDDSReadsBackAsTheFileStoresIt) {
    // R8G8B8A8 of 10 x 3 (40-byte rows, re-pitched) with mips of 5 x 1 and 2 x 1.
    const Bytes texels = pattern(120 + 20 + 8, 11);
    Bytes file = dx10Header(10, 3, 3, Ulvo::dxgi::R8G8B8A8_UNORM);
    file.insert(file.end(), texels.begin(), texels.end());
    auto texture = decode(file);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readMip(*texture->decodedTexture, 0, 30, 4), slice(texels, 0, 120));
    EXPECT_EQ(readMip(*texture->decodedTexture, 1, 5, 4), slice(texels, 120, 20));
    EXPECT_EQ(readMip(*texture->decodedTexture, 2, 2, 4), slice(texels, 140, 8));

    // BC1 of 6 x 6 made 8 x 8: 2 x 2 blocks, then one block for each of mips 1 and 2.
    Bytes bc1 = legacyHeader(6, 6, 3);
    setFourCC(bc1, fourCC("DXT1"));
    const Bytes blocks = pattern(48, 5);
    bc1.insert(bc1.end(), blocks.begin(), blocks.end());
    texture = decode(bc1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readMip(*texture->decodedTexture, 0, 4, 8), slice(blocks, 0, 32));
    EXPECT_EQ(readMip(*texture->decodedTexture, 1, 1, 8), slice(blocks, 32, 8));
    EXPECT_EQ(readMip(*texture->decodedTexture, 2, 1, 8), slice(blocks, 40, 8));
}

TEST_F(ReplacementImageGpuTest, ADecodedPNGReadsBackAsItsPixels) {
    const Bytes samples = pattern(10 * 4 * 4, 200);
    auto texture = decode(png(10, 4, 8, samples));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readMip(*texture->decodedTexture, 0, 40, 4), samples);
}

TEST_F(ReplacementImageGpuTest, LowMipTexturesReadBackAsTheirBlocksWithoutTheRowPadding) {
    Bytes rgbaMip0 = pattern(2 * 256, 1);
    Bytes rgbaMip1 = pattern(256, 2);
    const LowMipEntry rgba{.width = 4,
                           .height = 2,
                           .format = Ulvo::dxgi::R8G8B8A8_UNORM,
                           .path = "a.png",
                           .rowPitches = {256, 256},
                           .blocks = {rgbaMip0, rgbaMip1}};
    const LowMipEntry bc1{.width = 8,
                          .height = 8,
                          .format = Ulvo::dxgi::BC1_UNORM,
                          .path = "b\\c.dds",
                          .rowPitches = {16},
                          .blocks = {pattern(32, 3)}};
    Bytes file;
    appendEntry(file, rgba);
    appendEntry(file, bc1);
    Ulvo::LowMipTextureMap textures;
    uint64_t memory = 0;
    std::unique_ptr<vantle::RenderBuffer> upload;
    bool loaded = false;
    run([&](vantle::RenderCommandList& list) {
        loaded = Ulvo::LowMipCache::load(renderDevice(), list, file, upload, textures, memory);
    });
    ASSERT_TRUE(loaded);
    vantle::RenderTexture& a = *textures.at("a.png").texture->decodedTexture;
    Bytes expected = slice(rgbaMip0, 0, 16);
    const Bytes secondRow = slice(rgbaMip0, 256, 16);
    expected.insert(expected.end(), secondRow.begin(), secondRow.end());
    EXPECT_EQ(readMip(a, 0, 8, 4), expected);
    EXPECT_EQ(readMip(a, 1, 2, 4), slice(rgbaMip1, 0, 8));
    EXPECT_EQ(readMip(*textures.at("b/c.dds").texture->decodedTexture, 0, 4, 8), pattern(32, 3));
}

}  // namespace

}  // namespace replacement_image_gpu_test
