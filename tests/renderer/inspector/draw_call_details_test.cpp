// The Debugger tab's draw-call details: the lines for display-processor values as ImGui logs
// them, the key of a new draw-call preset, the shift of a new replacement and the TMEM and
// shader dumps through a scripted file dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imgui_frame.h"
#include "replacement_pack_fixture.h"
#include "support/scripted_file_dialog.h"
#include "ulvo/draw_call.h"
#include "ulvo/draw_call_details.h"
#include "ulvo/draw_call_presets.h"
#include "ulvo/raster_shader.h"
#include "ulvo/transform_group.h"

namespace {

TEST(DrawCallDetails, ImageFormatAndSizeLines) {
    ImGuiFrame imgui;
    const struct {
        uint8_t value;
        const char* format;
        const char* size;
    } cases[] = {
        {0, "Color format: G_IM_FMT_RGBA", "Pixel size: G_IM_SIZ_4b"},
        {3, "Color format: G_IM_FMT_IA", "Pixel size: G_IM_SIZ_32b"},
        {1, "Color format: Unknown (1)", "Pixel size: G_IM_SIZ_8b"},
        {200, "Color format: Unknown (200)", "Pixel size: Unknown (200)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(imgui.text([&] { Ulvo::imageFormatLine("Color format:", c.value); }), c.format);
        EXPECT_EQ(imgui.text([&] { Ulvo::imageSizeLine("Pixel size:", c.value); }), c.size);
    }
}

TEST(DrawCallDetails, MatrixGroupLineShowsTheIdAndEverySettingInOrder) {
    ImGuiFrame imgui;
    Ulvo::TransformGroup group;
    group.id = -2;
    group.mode = 99;  // not shown
    group.position = 1;
    group.rotation = 2;
    group.scale = 3;
    group.skew = 4;
    group.perspective = 5;
    group.vertex = 6;
    group.texcoord = 7;
    group.tile = 8;
    group.lookAt = 9;
    group.ordering = 10;
    group.aspect = 11;
    group.editable = 255;
    const std::string text = imgui.text([&] { Ulvo::matrixGroupLine("Min matrix group:", group); });
    EXPECT_EQ(text,
              "Min matrix group:\n"
              "0xFFFFFFFE (POS 1 ROT 2 SCA 3 SKEW 4 PERSP 5 VERT 6 TC 7 "
              "TILE 8 LOOKAT 9 ORDER 10 ASPECT 11 EDIT 255)");
}

// The key starts with every field set, so that each field the fill leaves alone shows.
TEST(DrawCallDetails, CreateDrawCallModFillsTheKeyFromTheCallAndItsTiles) {
    Ulvo::DrawCall call;
    call.combine = {0x00FC1234, 0xFF5FFEF8};
    call.otherModeL = 0x0C192078;
    call.otherModeH = 0x00102C00;
    call.geometryMode = 0x00220405;
    const auto tiles = [](std::vector<uint64_t> hashes) {
        std::vector<Ulvo::DrawCallTile> list(hashes.size());
        for (size_t i = 0; i < hashes.size(); i++) {
            list[i].hash = hashes[i];
        }
        return list;
    };
    const struct {
        const char* name;
        std::vector<Ulvo::DrawCallTile> tiles;
        std::array<uint64_t, 8> hashes;
    } cases[] = {
        {"no tiles", {}, {}},
        {"two tiles", tiles({0xAAAA, 0xBBBB}), {0xAAAA, 0xBBBB}},
        {"a tile without hash", tiles({0, 0xBBBB, 0}), {0, 0xBBBB}},
        {"more than eight", tiles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ulvo::DrawCallKey key;
        key.tmemHashes.fill(0x5151);
        key.combineL = key.combineH = key.otherModeL = key.otherModeH = key.geometryMode = 0x77777777;
        key.reserved = 0x99;
        Ulvo::fillDrawCallKey(key, call, c.tiles);
        EXPECT_EQ(key.tmemHashes, c.hashes);
        EXPECT_EQ(key.combineL, 0x00FC1234u);
        EXPECT_EQ(key.combineH, 0xFF5FFEF8u);
        EXPECT_EQ(key.otherModeL, 0x0C192078u);
        EXPECT_EQ(key.otherModeH, 0x00102C00u);
        EXPECT_EQ(key.geometryMode, 0x00220405u);
        EXPECT_EQ(key.reserved, 0x99u);
    }
}

TEST(DrawCallDetails, ANewReplacementIsShiftedAutomaticallyUnlessCopiedOrPointSampled) {
    using Ulvo::ReplacementShift;
    const struct {
        uint32_t otherModeH;
        ReplacementShift shift;
    } cases[] = {
        {0x00000000, ReplacementShift::None},  // one cycle, point
        {0x00001000, ReplacementShift::Auto},  // filter bits 1 ("Unknown")
        {0x00002000, ReplacementShift::Auto},  // bilinear
        {0x00003000, ReplacementShift::Auto},  // average
        {0x00102000, ReplacementShift::Auto},  // two cycles, bilinear
        {0x00202000, ReplacementShift::None},  // copy, bilinear
        {0x00201000, ReplacementShift::None},  // copy, filter bits 1
        {0x00302000, ReplacementShift::Auto},  // fill, bilinear
        {0xFFCFFFFF, ReplacementShift::Auto},  // every other bit set
        {0xFFEFCFFF, ReplacementShift::None},  // copy, point, every other bit set
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ulvo::newReplacementShift(c.otherModeH), c.shift) << std::hex << c.otherModeH;
    }
}

class DrawCallDumps : public replacement_packs::PackTest {
protected:
    std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test_support::ScriptedFileDialog dialog;
};

TEST_F(DrawCallDumps, DumpTmemWritesTheStoredBytesOfACachedTexture) {
    std::vector<uint8_t> tmem(4096);
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    tmem[5] = 0;  // bytes that a text write or a C string would drop or change
    tmem[6] = '\n';
    cache_->queueGPUUpload(0xC0DE, 1, tmem.data(), static_cast<int32_t>(tmem.size()), 32, 32, 0, {}, false);
    cache_->waitForUploadQueue();

    const std::filesystem::path dump = folder_.path() / "tmem.bin";
    dialog.answers = {dump};
    Ulvo::dumpTmem(*cache_, dialog, 0xC0DE, 2);
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.requests[0].kind, test_support::ScriptedFileDialog::Kind::Save);
    EXPECT_EQ(dialog.requests[0].filters, (std::vector<Ulvo::FileFilter>{{"BIN Files", "bin"}}));
    EXPECT_EQ(readFile(dump), std::string(tmem.begin(), tmem.end()));

    // Cancelled: nothing written. Unknown hash: nothing asked.
    std::filesystem::remove(dump);
    Ulvo::dumpTmem(*cache_, dialog, 0xC0DE, 3);
    Ulvo::dumpTmem(*cache_, dialog, 0xBAD, 3);
    EXPECT_EQ(dialog.requests.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dump));
}

TEST_F(DrawCallDumps, ShaderDumpsWriteThePixelOrVertexText) {
    Ulvo::ShaderDescription description;
    description.ccL = 0x00FC1234;
    description.ccH = 0xFF5FFEF8;
    description.omH = 0x00102000;
    const Ulvo::RasterShader::ShaderText text = Ulvo::RasterShader::generateShaderText(description);
    ASSERT_NE(text.pixel, text.vertex);
    const std::filesystem::path pixel = folder_.path() / "pixel.hlsl";
    const std::filesystem::path vertex = folder_.path() / "vertex.hlsl";
    dialog.answers = {pixel, vertex, std::filesystem::path()};
    Ulvo::dumpShaderText(dialog, description, true);
    Ulvo::dumpShaderText(dialog, description, false);
    Ulvo::dumpShaderText(dialog, description, true);  // cancelled
    EXPECT_EQ(readFile(pixel), text.pixel);
    EXPECT_EQ(readFile(vertex), text.vertex);
    ASSERT_EQ(dialog.requests.size(), 3u);
    EXPECT_EQ(dialog.requests[0].filters, (std::vector<Ulvo::FileFilter>{{"HLSL", "hlsl"}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 2);
}

}  // namespace
