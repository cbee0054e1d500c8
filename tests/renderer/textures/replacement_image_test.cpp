// Replacement image files on the recording backend: DDS headers read through every table, DDS
// and PNG files laid out in their staging buffers with the commands that copy them, and the
// files that are refused without a command recorded.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "replacement_files.h"
#include "replacement_upload_log.h"
#include "support/recording_render_backend.h"
#include "support/recording_render_objects.h"
#include "ulvo/dds_header.h"
#include "ulvo/dxgi_format.h"
#include "ulvo/texture_cache.h"

namespace replacement_image_test {

namespace {

using namespace replacement_files;
using vantle::RenderFormat;

// Bits of the pixel format's flags in a legacy DDS header, which setMasks stores to say how the
// masks are meant. The same masks read differently by flag: 0xFF, 0xFF00, 0xFF0000 and 0xFF000000
// give R8G8B8A8_UNORM with pixelRGB, R8G8B8A8_SNORM with pixelBump and UNKNOWN with no flag at
// all.
constexpr uint32_t pixelAlpha = 0x2;
constexpr uint32_t pixelRGB = 0x40;
constexpr uint32_t pixelLuminance = 0x20000;
constexpr uint32_t pixelBump = 0x80000;
// The caps2 word of a legacy header marks a cube map with one bit and each of its faces with
// another. caps2AllFaces is the six bits from 0x400 to 0x8000 together, so clearing one of them
// gives an incomplete cube map.
constexpr uint32_t caps2CubeMap = 0x200;
constexpr uint32_t caps2AllFaces = 0xFC00;

// The first argument is taken by value, so a header built once can be joined to several payloads
// and also be used alone.
Bytes concatenate(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Loads files through a recording device, whose log stands for what a GPU would have been told to
// do. Tests compare three things: the logged commands, the bytes left in the staging buffer and
// the description the texture was created with. The log grows across loads, so a test that loads
// twice and compares commands has to clear it in between.
class ReplacementImageTest : public ::testing::Test {
protected:
    // Uses uploadBuffer_ as the staging buffer slot. A successful load leaves its buffer there for
    // staging() and expectUploadCommands() to look at; a refused one must leave the slot as it
    // was.
    std::unique_ptr<Ulvo::Texture> load(const Bytes& file) {
        return Ulvo::TextureCache::loadTextureFromBytes(*device_, *list_, file, uploadBuffer_);
    }

    // The logged calls of the command list.
    std::vector<std::string> commands() const {
        return log_->callsStartingWith("commandList#1.");
    }

    // Copies the whole staging buffer, row padding included, so that comparisons also cover bytes
    // no file supplied. It needs a load that succeeded before it, since it dereferences the slot
    // without a check.
    Bytes staging() {
        auto* buffer = static_cast<test_support::RecordingBuffer*>(uploadBuffer_.get());
        const auto* bytes = static_cast<const uint8_t*>(buffer->map(0, nullptr));
        Bytes contents(bytes, bytes + buffer->desc.size);
        buffer->unmap(0, nullptr);
        return contents;
    }

    // The downcast holds because device_ is a recording device, so its textures are
    // RecordingTexture objects that keep their creation description.
    static const vantle::RenderTextureDesc& descOf(const Ulvo::Texture& texture) {
        return static_cast<const test_support::RecordingTexture&>(*texture.decodedTexture).desc;
    }

    // Expects exactly one barrier on the texture and then one copy per footprint, in mip order
    // from 0. The whole list is compared, so a missing, extra or reordered command fails. A
    // footprint reads format, width, height, depth, row width in texels and byte offset in the
    // staging buffer.
    void expectUploadCommands(const Ulvo::Texture& texture,
                              const std::vector<vantle::RenderTextureCopyFootprint>& footprints) {
        std::vector<std::string> expected{barrierLine("commandList#1", {texture.decodedTexture.get()})};
        for (uint32_t mip = 0; mip < footprints.size(); mip++) {
            expected.push_back(
                copyLine("commandList#1", texture.decodedTexture.get(), mip, uploadBuffer_.get(), footprints[mip]));
        }
        EXPECT_EQ(commands(), expected);
    }

    // Counts logged creation calls that start with the prefix. A line ending in "null)" is a
    // creation that gave no object, so it is left out and the total can be matched against
    // destroyedObjects().
    size_t createdObjects(const std::string& prefix) const {
        size_t count = 0;
        for (const std::string& call : log_->callsStartingWith(prefix)) {
            count += call.ends_with("null)") ? 0 : 1;
        }
        return count;
    }

    // Counts the objects of a kind, such as "texture#", whose destruction is in the log. Other
    // calls on the same objects share the prefix and are told apart by their ending.
    size_t destroyedObjects(const std::string& kind) const {
        size_t count = 0;
        for (const std::string& call : log_->callsStartingWith(kind)) {
            count += call.ends_with(".destroy()") ? 1 : 0;
        }
        return count;
    }

    // Replaces the backend with one that fails as the settings say. The old objects go in the
    // reverse of their creation order, so nothing outlives the device it came from. The log is
    // cleared last, which drops the lines of both teardown and setup and lets object counts start
    // from zero.
    void makeBackend(test_support::RecordingBackendSettings settings) {
        uploadBuffer_.reset();
        list_.reset();
        queue_.reset();
        device_.reset();
        interface_ = test_support::CreateRecordingInterface(log_, settings);
        device_ = interface_->createDevice("");
        queue_ = device_->createCommandQueue(vantle::RenderCommandListType::COPY);
        list_ = queue_->createCommandList();
        log_->clear();
    }

    // The order of these members matters: each initializer uses the one before it, and destruction
    // runs backwards, so the staging buffer and the command list are gone before the device and
    // the log.
    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_ = test_support::CreateRecordingInterface(log_);
    std::unique_ptr<vantle::RenderDevice> device_ = interface_->createDevice("");
    std::unique_ptr<vantle::RenderCommandQueue> queue_ =
        device_->createCommandQueue(vantle::RenderCommandListType::COPY);
    std::unique_ptr<vantle::RenderCommandList> list_ = queue_->createCommandList();
    std::unique_ptr<vantle::RenderBuffer> uploadBuffer_;
};

// A header whose format is in no table is still read successfully and reports UNKNOWN; turning
// such a file away is left to the texture loader. Each header is 128 bytes long: the 4-byte magic
// and 124 bytes of header.
TEST(DDSHeader, LegacyPixelFormatsFollowTheFourCCAndMaskTables) {
    struct Case {
        const char* name;
        uint32_t fourCC;  // 0: by masks
        // Used when fourCC is 0: the pixel format flags, the bits per pixel and the four channel
        // masks.
        uint32_t flags, bits, r, g, b, a;
        uint32_t format;
    };
    // Some rows pin down how strictly masks are matched. At 24 bits the alpha mask 0x1234 is
    // ignored, while at 32 bits RGBA masks with alpha 0x00FF0000 match nothing. Luminance with
    // alpha is taken at a stated size of 8 bits as well as 16, but an alpha-only format of 16 bits
    // is not.
    const Case cases[] = {
        {"D3D9 23", 23, 0, 0, 0, 0, 0, 0, Ulvo::dxgi::B5G6R5_UNORM},
        {"D3D9 28", 28, 0, 0, 0, 0, 0, 0, Ulvo::dxgi::R8_UNORM},
        {"D3D9 36", 36, 0, 0, 0, 0, 0, 0, Ulvo::dxgi::R16G16B16A16_UNORM},
        {"D3D9 116", 116, 0, 0, 0, 0, 0, 0, Ulvo::dxgi::R32G32B32A32_FLOAT},
        {"DXT1", fourCC("DXT1"), 0, 0, 0, 0, 0, 0, Ulvo::dxgi::BC1_UNORM},
        {"DXT2", fourCC("DXT2"), 0, 0, 0, 0, 0, 0, Ulvo::dxgi::BC2_UNORM},
        {"DXT5", fourCC("DXT5"), 0, 0, 0, 0, 0, 0, Ulvo::dxgi::BC3_UNORM},
        {"ATI1", fourCC("ATI1"), 0, 0, 0, 0, 0, 0, Ulvo::dxgi::BC4_UNORM},
        {"BC4S", fourCC("BC4S"), 0, 0, 0, 0, 0, 0, Ulvo::dxgi::BC4_SNORM},
        {"ATI2", fourCC("ATI2"), 0, 0, 0, 0, 0, 0, Ulvo::dxgi::BC5_UNORM},
        {"BC5S", fourCC("BC5S"), 0, 0, 0, 0, 0, 0, Ulvo::dxgi::BC5_SNORM},
        {"GRGB", fourCC("GRGB"), 0, 0, 0, 0, 0, 0, Ulvo::dxgi::G8R8_G8B8_UNORM},
        {"unknown FourCC", fourCC("XYZW"), 0, 0, 0, 0, 0, 0, Ulvo::dxgi::UNKNOWN},
        {"RGB 5551", 0, pixelRGB, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, Ulvo::dxgi::B5G5R5A1_UNORM},
        {"RGB 4444", 0, pixelRGB, 16, 0xF00, 0xF0, 0xF, 0xF000, Ulvo::dxgi::B4G4R4A4_UNORM},
        {"RGB 24, any alpha", 0, pixelRGB, 24, 0xFF0000, 0xFF00, 0xFF, 0x1234, Ulvo::dxgi::B8G8R8X8_UNORM},
        {"RGBA 32", 0, pixelRGB | 0x1, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, Ulvo::dxgi::R8G8B8A8_UNORM},
        {"BGRA 32", 0, pixelRGB | 0x1, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, Ulvo::dxgi::B8G8R8A8_UNORM},
        {"BGRX 32", 0, pixelRGB, 32, 0xFF0000, 0xFF00, 0xFF, 0, Ulvo::dxgi::B8G8R8X8_UNORM},
        {"RGB10A2", 0, pixelRGB, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, Ulvo::dxgi::R10G10B10A2_UNORM},
        {"RG16", 0, pixelRGB, 32, 0xFFFF, 0xFFFF0000, 0, 0, Ulvo::dxgi::R16G16_UNORM},
        {"R32F", 0, pixelRGB, 32, 0xFFFFFFFF, 0, 0, 0, Ulvo::dxgi::R32_FLOAT},
        {"RGB masks of no table", 0, pixelRGB, 32, 0xFF, 0xFF00, 0xFF0000, 0x00FF0000, Ulvo::dxgi::UNKNOWN},
        {"L8", 0, pixelLuminance, 8, 0xFF, 0, 0, 0, Ulvo::dxgi::R8_UNORM},
        {"L8A8 in 8 bits", 0, pixelLuminance, 8, 0xFF, 0, 0, 0xFF00, Ulvo::dxgi::R8G8_UNORM},
        {"L8A8 in 16 bits", 0, pixelLuminance, 16, 0xFF, 0, 0, 0xFF00, Ulvo::dxgi::R8G8_UNORM},
        {"L16", 0, pixelLuminance, 16, 0xFFFF, 0, 0, 0, Ulvo::dxgi::R16_UNORM},
        {"A8", 0, pixelAlpha, 8, 0, 0, 0, 0xFF, Ulvo::dxgi::A8_UNORM},
        {"A of 16 bits", 0, pixelAlpha, 16, 0, 0, 0, 0xFFFF, Ulvo::dxgi::UNKNOWN},
        {"bump 8888", 0, pixelBump, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, Ulvo::dxgi::R8G8B8A8_SNORM},
        {"bump 1616", 0, pixelBump, 32, 0xFFFF, 0xFFFF0000, 0, 0, Ulvo::dxgi::R16G16_SNORM},
        {"bump 88", 0, pixelBump, 16, 0xFF, 0xFF00, 0, 0, Ulvo::dxgi::R8G8_SNORM},
        {"no flag", 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, Ulvo::dxgi::UNKNOWN},
    };
    for (const Case& c : cases) {
        Bytes header = legacyHeader(4, 4, 1);
        if (c.fourCC != 0) {
            setFourCC(header, c.fourCC);
        } else {
            setMasks(header, c.flags, c.bits, c.r, c.g, c.b, c.a);
        }
        Ulvo::DDSDescriptor descriptor;
        // Asserted for the UNKNOWN rows too, because an unrecognized format must not make the
        // header itself invalid.
        ASSERT_TRUE(Ulvo::readDDSHeader(header, descriptor)) << c.name;
        EXPECT_EQ(descriptor.format, c.format) << c.name;
        EXPECT_EQ(descriptor.headerSize, 128u) << c.name;
    }
}

TEST(DDSHeader, DerivesBlocksAndPitchesAndReadsTheExtensionAndTheTypes) {
    // One descriptor serves all the reads below, so a field that readDDSHeader left alone would
    // show the value of an earlier header.
    Ulvo::DDSDescriptor d;
    Bytes bc1 = legacyHeader(6, 6, 0);  // a mip count of 0 reads as 1
    setFourCC(bc1, fourCC("DXT1"));
    ASSERT_TRUE(Ulvo::readDDSHeader(bc1, d));
    EXPECT_EQ(d.type, Ulvo::DDSType::TEXTURE_2D);
    EXPECT_EQ(d.mipCount, 1u);
    EXPECT_TRUE(d.compressed);
    EXPECT_EQ(d.bitsPerPixelOrBlock, 64u);
    EXPECT_EQ(d.blockWidth, 4u);
    EXPECT_EQ(d.blockHeight, 4u);
    EXPECT_EQ(d.rowPitch, 16u);    // two blocks of 8 bytes
    // The depth pitch follows the stored height of 6; counting the two whole block rows would give
    // 32 instead.
    EXPECT_EQ(d.depthPitch, 24u);  // 16 x 6 / 4

    // The arguments after the size and the mip count are the format number, the dimension, the
    // misc flags and the array size. The DX10 extension adds 20 bytes to the 128 of the legacy
    // header. Rows are 10 texels of 4 bytes, 40, and three of them make the depth pitch of 120.
    ASSERT_TRUE(Ulvo::readDDSHeader(dx10Header(10, 3, 2, 29, 3, 0, 5), d));
    EXPECT_EQ(d.headerSize, 148u);
    EXPECT_EQ(d.format, 29u);
    EXPECT_TRUE(d.sRGB);
    EXPECT_FALSE(d.compressed);
    EXPECT_EQ(d.arraySize, 5u);
    EXPECT_EQ(d.rowPitch, 40u);
    EXPECT_EQ(d.depthPitch, 120u);

    struct TypeCase {
        const char* name;
        Bytes header;
        Ulvo::DDSType type;
    };
    // Legacy headers have no dimension field, so volume and cube map are told by caps2 bits alone.
    // The DX10 rows use dimension 2, 3 or 4 for 1D, 2D and 3D, and misc flag 0x4 turns a 2D
    // texture into a cube map.
    Bytes volume = legacyHeader(4, 4, 1);
    setCaps2(volume, 0x200000);
    Bytes cube = legacyHeader(4, 4, 1);
    setCaps2(cube, caps2CubeMap | caps2AllFaces);
    const TypeCase types[] = {
        {"DX10 1D", dx10Header(4, 1, 1, 28, 2), Ulvo::DDSType::TEXTURE_1D},
        {"DX10 2D", dx10Header(4, 4, 1, 28, 3), Ulvo::DDSType::TEXTURE_2D},
        {"DX10 cube", dx10Header(4, 4, 1, 28, 3, 0x4), Ulvo::DDSType::CUBE_MAP},
        {"DX10 3D", dx10Header(4, 4, 1, 28, 4), Ulvo::DDSType::TEXTURE_3D},
        {"legacy volume", volume, Ulvo::DDSType::TEXTURE_3D},
        {"legacy cube with six faces", cube, Ulvo::DDSType::CUBE_MAP},
    };
    for (const TypeCase& c : types) {
        ASSERT_TRUE(Ulvo::readDDSHeader(c.header, d)) << c.name;
        EXPECT_EQ(d.type, c.type) << c.name;
    }
}

// The two cut headers sit one byte below their limits, 147 of 148 bytes with the DX10 extension
// and 127 of 128 without, so an off-by-one in either length check shows up here.
TEST(DDSHeader, RefusesWrongMagicShortHeadersIncompleteCubeMapsAndPitchesBeyond32Bits) {
    Bytes cubeMissingAFace = legacyHeader(4, 4, 1);
    // Five of the six face bits remain set. Clearing a single one shows that all six are required,
    // not just the cube map bit.
    setCaps2(cubeMissingAFace, caps2CubeMap | (caps2AllFaces & ~0x2000u));
    Bytes wrongMagic = legacyHeader(4, 4, 1);
    wrongMagic[3] = '!';
    Bytes dx10Cut = dx10Header(4, 4, 1, 28);
    dx10Cut.resize(147);
    Bytes legacyCut = legacyHeader(4, 4, 1);
    legacyCut.resize(127);
    const Bytes cases[] = {cubeMissingAFace, wrongMagic, dx10Cut, legacyCut,
                           dx10Header(0x80000000u, 1, 1, 2)};  // a row of 2^35 bytes
    Ulvo::DDSDescriptor d;
    for (const Bytes& header : cases) {
        EXPECT_FALSE(Ulvo::readDDSHeader(header, d));
    }
}

// Spells out the DXGI numbers, so a shift between the numbering of the two enums cannot go
// unnoticed.
TEST(DXGIFormat, RenderFormatsAreTakenByNameAndOnlyWhereOneExists) {
    const std::pair<uint32_t, RenderFormat> pairs[] = {
        {1, RenderFormat::R32G32B32A32_TYPELESS},
        {18, RenderFormat::R32G32_SINT},
        {27, RenderFormat::R8G8B8A8_TYPELESS},
        {28, RenderFormat::R8G8B8A8_UNORM},
        {30, RenderFormat::R8G8B8A8_UINT},
        {32, RenderFormat::R8G8B8A8_SINT},
        {33, RenderFormat::R16G16_TYPELESS},
        {37, RenderFormat::R16G16_SNORM},
        {40, RenderFormat::D32_FLOAT},
        {41, RenderFormat::R32_FLOAT},
        {43, RenderFormat::R32_SINT},
        {48, RenderFormat::R8G8_TYPELESS},
        {55, RenderFormat::D16_UNORM},
        {56, RenderFormat::R16_UNORM},
        {61, RenderFormat::R8_UNORM},
        {64, RenderFormat::R8_SINT},
        {70, RenderFormat::BC1_TYPELESS},
        {71, RenderFormat::BC1_UNORM},
        {84, RenderFormat::BC5_SNORM},
        {87, RenderFormat::B8G8R8A8_UNORM},
        {94, RenderFormat::BC6H_TYPELESS},
        {99, RenderFormat::BC7_UNORM_SRGB},
    };
    for (auto [dxgi, render] : pairs) {
        EXPECT_EQ(Ulvo::dxgi::renderFormatOf(dxgi), render) << dxgi;
    }
    // Numbers without a render format, with both ends of the range, 0 and 0xFFFFFFFF. 29 is the
    // sRGB form of 28 and must not fall back to it, although the sRGB form of BC7, 99, does have a
    // counterpart. 85 is B5G6R5, which is why a file in that format has a valid header and is
    // still refused.
    for (uint32_t dxgi : {0u, 19u, 26u, 29u, 44u, 47u, 65u, 69u, 85u, 86u, 88u, 93u, 100u, 107u, 115u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Ulvo::dxgi::renderFormatOf(dxgi), RenderFormat::UNKNOWN) << dxgi;
    }
}

// The size is rounded up to whole blocks, and the mips follow from the rounded size: 8, 4 and 2
// texels, where halving 6 would give 3 for mip 1.
TEST_F(ReplacementImageTest, ABC1FileOf6x6BecomesAn8x8TextureWithMipsAt512ByteOffsets) {
    Bytes header = legacyHeader(6, 6, 3);
    setFourCC(header, fourCC("DXT1"));
    // Mip 0 has 2 x 2 blocks, mips 1 and 2 one block each: 32 + 8 + 8 bytes.
    const Bytes blocks = pattern(48, 1);
    auto texture = load(concatenate(header, blocks));
    ASSERT_NE(texture, nullptr);
    const vantle::RenderTextureDesc& desc = descOf(*texture);
    EXPECT_EQ(desc.dimension, vantle::RenderTextureDimension::TEXTURE_2D);
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.height, 8u);
    EXPECT_EQ(desc.depth, 1u);
    EXPECT_EQ(desc.mipLevels, 3u);
    EXPECT_EQ(desc.arraySize, 1u);
    EXPECT_EQ(desc.multisampling.sampleCount, 1u);
    EXPECT_EQ(desc.format, RenderFormat::BC1_UNORM);
    // Rows of 16 bytes pitched to 256: 128 texels of 4-texel blocks of 8 bytes.
    expectUploadCommands(*texture, {{RenderFormat::BC1_UNORM, 8, 8, 1, 128, 0},
                                    {RenderFormat::BC1_UNORM, 4, 4, 1, 128, 512},
                                    {RenderFormat::BC1_UNORM, 2, 2, 1, 128, 1024}});
    EXPECT_EQ(texture->format, RenderFormat::BC1_UNORM);
    EXPECT_EQ(texture->width, 8u);
    EXPECT_EQ(texture->height, 8u);
    EXPECT_EQ(texture->mipmaps, 3u);
    // Mip 0 fills two rows of 256 bytes, 0 to 512. Mip 1 needs one row, yet mip 2 starts at the
    // next multiple of 512, which is 1024. The last mip is not padded to 512, so the total is 1024
    // + 256.
    EXPECT_EQ(texture->memory, 1280u);
    EXPECT_EQ(texture->tmemTexture, nullptr);

    // Starts as zeros, so the comparison also requires zero padding. The two block rows of mip 0
    // lie 16 bytes apart in the file and 256 apart in the buffer.
    Bytes expected(1280, 0);
    std::memcpy(&expected[0], &blocks[0], 16);
    std::memcpy(&expected[256], &blocks[16], 16);
    std::memcpy(&expected[512], &blocks[32], 8);
    std::memcpy(&expected[1024], &blocks[40], 8);
    EXPECT_EQ(staging(), expected);
}

TEST_F(ReplacementImageTest, UncompressedRowsArePitchedTo256BytesAndExtraBlockRowsStayZero) {
    // R8G8B8A8 of 10 x 3 with two mips: rows of 40 and 20 bytes.
    const Bytes texels = pattern(10 * 3 * 4 + 5 * 1 * 4, 7);
    auto texture = load(concatenate(dx10Header(10, 3, 2, 28), texels));
    ASSERT_NE(texture, nullptr);
    expectUploadCommands(
        *texture, {{RenderFormat::R8G8B8A8_UNORM, 10, 3, 1, 64, 0}, {RenderFormat::R8G8B8A8_UNORM, 5, 1, 1, 64, 1024}});
    // Three rows of 256 end at 768, and the second mip moves up to the next multiple of 512, 1024.
    EXPECT_EQ(texture->memory, 1024u + 256u);
    Bytes expected(1280, 0);
    for (int row = 0; row < 3; row++) {
        std::memcpy(&expected[row * 256], &texels[row * 40], 40);
    }
    std::memcpy(&expected[1024], &texels[120], 20);
    EXPECT_EQ(staging(), expected);

    // A BC3 file of 4 x 9 is 4 x 12: its second mip (2 x 4 of the rounded size) has one block
    // row in the file and gets a second, zero row in the staging buffer.
    Bytes bc3 = legacyHeader(4, 9, 2);
    setFourCC(bc3, fourCC("DXT5"));
    // Three block rows of one 16-byte block for mip 0, then one block for mip 1. The file derives
    // mip 1 from its own height, 9 / 2 = 4 or one block row, while the texture derives it from 12,
    // giving 6 or two block rows.
    const Bytes blocks = pattern(3 * 16 + 16, 1);
    // Without this the commands of the first texture would still be in the list compared below.
    log_->clear();
    texture = load(concatenate(bc3, blocks));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(descOf(*texture).height, 12u);
    expectUploadCommands(*texture,
                         {{RenderFormat::BC3_UNORM, 4, 12, 1, 64, 0}, {RenderFormat::BC3_UNORM, 2, 6, 1, 64, 1024}});
    const Bytes laidOut = staging();
    // Mip 0 has three pitched rows, 768 bytes, and mip 1 begins at 1024 with its two rows.
    ASSERT_EQ(laidOut.size(), 1024u + 2 * 256u);
    EXPECT_TRUE(std::equal(blocks.begin() + 48, blocks.end(), laidOut.begin() + 1024));
    // Covers the padding after the one stored block and the whole second block row.
    EXPECT_TRUE(std::all_of(laidOut.begin() + 1024 + 16, laidOut.end(), [](uint8_t b) {
        return b == 0;
    }));
}

// A refusal must come before anything is recorded or the staging slot is filled, as the caller's
// command list would otherwise refer to objects of a failed load.
TEST_F(ReplacementImageTest, DDSFilesThatCannotBecomeA2DTextureAreRefusedWithoutACommand) {
    Bytes b5g6r5 = legacyHeader(4, 4, 1);
    setMasks(b5g6r5, pixelRGB, 16, 0xF800, 0x7E0, 0x1F, 0);
    Bytes cubeMissingAFace = legacyHeader(4, 4, 1);
    setFourCC(cubeMissingAFace, fourCC("DXT1"));
    setCaps2(cubeMissingAFace, caps2CubeMap | 0x400 | 0x800);
    Bytes bc1 = legacyHeader(8, 8, 1);
    setFourCC(bc1, fourCC("DXT1"));
    Bytes manyMips = legacyHeader(8, 8, 0xFFFFFFFF);
    setFourCC(manyMips, fourCC("DXT1"));
    // Complete as it stands; the case below cuts it to 140 bytes, which is past the legacy header
    // but inside the DX10 extension.
    const Bytes dx10 = concatenate(dx10Header(4, 4, 1, 28), Bytes(64, 1));
    Bytes oneMipTooMany = legacyHeader(8, 8, 5);  // 8 x 8 has four levels
    setFourCC(oneMipTooMany, fourCC("DXT1"));
    struct Case {
        const char* name;
        Bytes file;
    };
    // The format cases carry as much data as a 4 x 4 image needs, 32 bytes for B5G6R5 and 16 for
    // each typeless block format, so it is the format and not missing data that gets them refused.
    // The 31 bytes behind the 8 x 8 BC1 header are one short of four blocks of 8.
    const Case cases[] = {
        {"B5G6R5 (a valid header without a render format)", concatenate(b5g6r5, Bytes(32, 1))},
        {"cube map lacking faces", concatenate(cubeMissingAFace, Bytes(8, 1))},
        {"complete cube map", concatenate(dx10Header(4, 4, 1, 28, 3, 0x4), Bytes(6 * 64, 1))},
        {"1D", concatenate(dx10Header(4, 1, 1, 28, 2), Bytes(16, 1))},
        {"3D", concatenate(dx10Header(4, 4, 1, 28, 4), Bytes(64, 1))},
        {"typeless BC5", concatenate(dx10Header(4, 4, 1, 82), Bytes(16, 1))},
        {"typeless BC6H", concatenate(dx10Header(4, 4, 1, 94), Bytes(16, 1))},
        {"typeless BC7", concatenate(dx10Header(4, 4, 1, 97), Bytes(16, 1))},
        {"one byte short of its data", concatenate(bc1, Bytes(31, 1))},
        {"header only", bc1},
        {"mip count 0xFFFFFFFF", concatenate(manyMips, Bytes(4096, 1))},
        {"more mips than the size has", concatenate(oneMipTooMany, Bytes(4096, 1))},
        {"width 2^31", concatenate(dx10Header(0x80000000u, 1, 1, 71), Bytes(64, 1))},
        {"height 2^31", concatenate(dx10Header(4, 0x80000000u, 1, 71), Bytes(64, 1))},
        {"DX10 header cut short", Bytes(dx10.begin(), dx10.begin() + 140)},
        {"three bytes", Bytes{'D', 'D', 'S'}},
    };
    for (const Case& c : cases) {
        log_->clear();
        // Empties the slot first, so the null check after the load speaks for this file alone.
        uploadBuffer_.reset();
        EXPECT_EQ(load(c.file), nullptr) << c.name;
        EXPECT_EQ(uploadBuffer_, nullptr) << c.name;
        EXPECT_TRUE(commands().empty()) << c.name;
    }
    // The one that fits exactly is taken.
    EXPECT_NE(load(concatenate(bc1, Bytes(32, 1))), nullptr);
}

TEST_F(ReplacementImageTest, APNGIsCopiedIntoRowsOf256Bytes) {
    struct Case {
        uint32_t width;
        uint32_t height;
        // The staging row in texels: 64 texels are exactly 256 bytes, 10 texels are 40 bytes
        // padded to 256, and 65 texels are 260 bytes, which need 512 bytes or 128 texels.
        uint32_t rowWidth;
    };
    for (Case c : {Case{64, 3, 64}, Case{10, 5, 64}, Case{65, 2, 128}}) {
        log_->clear();
        const Bytes samples = pattern(size_t{c.width} * c.height * 4, static_cast<uint8_t>(c.width));
        auto texture = load(png(c.width, c.height, 8, samples));
        ASSERT_NE(texture, nullptr) << c.width;
        EXPECT_EQ(descOf(*texture).format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(descOf(*texture).mipLevels, 1u);
        expectUploadCommands(*texture, {{RenderFormat::R8G8B8A8_UNORM, c.width, c.height, 1, c.rowWidth, 0}});
        // Four bytes per texel, so 65 x 2 has a pitch of 512 and takes 1024 bytes; 10 x 5 takes
        // 1280.
        const uint64_t pitch = uint64_t{c.rowWidth} * 4;
        EXPECT_EQ(texture->memory, pitch * c.height) << c.width;
        EXPECT_EQ(texture->mipmaps, 1u);
        const Bytes laidOut = staging();
        ASSERT_EQ(laidOut.size(), pitch * c.height);
        // Only the pixels of each row are compared, not its padding. For width 10, row 1 is bytes
        // 40 to 80 of the samples and starts at 256 in the buffer.
        for (uint32_t row = 0; row < c.height; row++) {
            EXPECT_TRUE(std::equal(samples.begin() + row * c.width * 4, samples.begin() + (row + 1) * c.width * 4,
                                   laidOut.begin() + static_cast<std::ptrdiff_t>(row * pitch)))
                << c.width << " row " << row;
        }
    }
}

// PNG stores 16-bit samples high byte first, and the high byte alone must survive. The first
// sample is 0x03FF: keeping its high byte gives 3, where rounding to the nearest 8-bit value would
// give 4.
TEST_F(ReplacementImageTest, A16BitPNGDecodesTo8BitsPerChannel) {
    Bytes samples;
    Bytes highBytes;
    for (uint32_t i = 0; i < 4 * 2 * 4; i++) {
        // The largest value, 31 * 7 + 3 = 220, fits a byte, so the cast loses nothing.
        const auto high = static_cast<uint8_t>(i * 7 + 3);
        samples.push_back(high);
        samples.push_back(static_cast<uint8_t>(0xFF - i));
        highBytes.push_back(high);
    }
    auto texture = load(png(4, 2, 16, samples));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, RenderFormat::R8G8B8A8_UNORM);
    const Bytes laidOut = staging();
    for (uint32_t row = 0; row < 2; row++) {
        // Four texels make 16 bytes per row, placed 256 apart in the staging buffer.
        EXPECT_TRUE(
            std::equal(highBytes.begin() + row * 16, highBytes.begin() + (row + 1) * 16, laidOut.begin() + row * 256));
    }
}

// The stb_image_write callback. An encoder may hand over its output in several pieces, so each
// call appends to the Bytes passed as the context.
void appendEncoded(void* context, void* data, int size) {
    auto* bytes = static_cast<Bytes*>(context);
    bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// The loader goes by the leading bytes of a file, not by what stb_image is able to decode.
TEST_F(ReplacementImageTest, OnlyTheDDSAndPNGSignaturesAreTried) {
    const Bytes pixels = pattern(8 * 8 * 4, 0);
    Bytes jpeg;
    stbi_write_jpg_to_func(appendEncoded, &jpeg, 8, 8, 4, pixels.data(), 90);
    Bytes bmp;
    stbi_write_bmp_to_func(appendEncoded, &bmp, 8, 8, 4, pixels.data());
    Bytes tga;
    stbi_write_tga_to_func(appendEncoded, &tga, 8, 8, 4, pixels.data());
    Bytes damagedPng = png(8, 8, 8, pixels);
    // Keeps the PNG signature but loses half of the file, so it gets past the signature check and
    // has to fail in the decoder.
    damagedPng.resize(damagedPng.size() / 2);
    for (const Bytes* file : {&jpeg, &bmp, &tga}) {
        // Decoding each file directly first proves that it is intact. Its refusal by the loader is
        // then due to its signature and not to a bad encoding.
        int width = 0, height = 0, channels = 0;
        stbi_uc* decoded =
            stbi_load_from_memory(file->data(), static_cast<int>(file->size()), &width, &height, &channels, 4);
        ASSERT_NE(decoded, nullptr) << "stb_image reads it";
        stbi_image_free(decoded);
        EXPECT_EQ(load(*file), nullptr);
    }
    EXPECT_EQ(load(damagedPng), nullptr);
    // The first four of the eight signature bytes, followed by the empty file: neither is long
    // enough to be identified.
    EXPECT_EQ(load(Bytes{0x89, 'P', 'N', 'G'}), nullptr);
    EXPECT_EQ(load(Bytes{}), nullptr);
    // Checked once for all six loads, since neither the log nor the slot is reset between them.
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(uploadBuffer_, nullptr);
}

TEST_F(ReplacementImageTest, NothingIsRecordedWhenTheTextureOrTheStagingBufferCannotBeMade) {
    Bytes bc1 = legacyHeader(8, 8, 1);
    setFourCC(bc1, fourCC("DXT1"));
    const Bytes dds = concatenate(bc1, Bytes(32, 1));
    const Bytes image = png(4, 4, 8, pattern(64, 0));
    test_support::RecordingBackendSettings noTexture;
    noTexture.textureCreationFails = true;
    test_support::RecordingBackendSettings nullBuffer;
    // Both limits of 16 bytes lie above the 8-byte buffer put in the slot below and under the
    // staging sizes the files need: 512 bytes for the two block rows of the DDS and 1024 for the
    // four rows of the PNG.
    nullBuffer.largestNonNullBufferSize = 16;
    test_support::RecordingBackendSettings unmappableBuffer;
    unmappableBuffer.largestBufferSize = 16;
    for (const auto& settings : {noTexture, nullBuffer, unmappableBuffer}) {
        makeBackend(settings);
        // Fills the slot beforehand, because a load that reset it and then failed would go
        // unnoticed if it had started empty.
        auto previous = device_->createBuffer(vantle::RenderBufferDesc::UploadBuffer(8));
        vantle::RenderBuffer* kept = previous.get();
        uploadBuffer_ = std::move(previous);
        EXPECT_EQ(load(dds), nullptr);
        EXPECT_EQ(load(image), nullptr);
        EXPECT_TRUE(commands().empty());
        // Compares the address, so swapping in another buffer would fail as well as clearing the
        // slot.
        EXPECT_EQ(uploadBuffer_.get(), kept) << "the slot keeps its buffer";
        // Every texture and buffer made on the way is gone again.
        const std::string device = test_support::objectName(device_.get());
        // Where a texture could be created before the buffer failed, it has to be released again.
        // The device's name is looked up because makeBackend has created another device since the
        // fixture's first.
        EXPECT_EQ(destroyedObjects("texture#"), createdObjects(device + ".createTexture("));
        // One less than created, as the buffer placed in the slot before the loads is still alive.
        EXPECT_EQ(destroyedObjects("buffer#"), createdObjects(device + ".createBuffer(") - 1);
    }
}

TEST_F(ReplacementImageTest, AGivenPoolMakesTheStagingBufferUnderItsMutex) {
    // The log is cleared after the pool is made, so the counts below come from the load alone.
    auto pool = device_->createPool({});
    std::mutex poolMutex;
    log_->clear();
    auto texture = Ulvo::TextureCache::loadTextureFromBytes(*device_, *list_, png(2, 2, 8, pattern(16, 0)),
                                                            uploadBuffer_, pool.get(), &poolMutex);
    ASSERT_NE(texture, nullptr);
    // One buffer from the pool and none from the device: a given pool replaces the device as the
    // source of the staging buffer.
    EXPECT_EQ(log_->callsStartingWith("pool#1.createBuffer(").size(), 1u);
    EXPECT_TRUE(log_->callsStartingWith("device#1.createBuffer(").empty());
    // Succeeds only if the load has released the mutex by the time it returns. The unlock after it
    // is needed because destroying a locked mutex is undefined behavior.
    EXPECT_TRUE(poolMutex.try_lock());
    poolMutex.unlock();
}

}  // namespace

}  // namespace replacement_image_test
