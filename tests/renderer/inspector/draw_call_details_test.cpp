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

namespace draw_call_details_test {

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
        EXPECT_EQ(imgui.text([&] {
            Ulvo::imageFormatLine("Color format:", c.value);
        }),
                  c.format);
        EXPECT_EQ(imgui.text([&] {
            Ulvo::imageSizeLine("Pixel size:", c.value);
        }),
                  c.size);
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
    const std::string text = imgui.text([&] {
        Ulvo::matrixGroupLine("Min matrix group:", group);
    });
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

// The four mode nodes opened, as the user would open them.
std::string modeNodesText(ImGuiFrame& imgui, const Ulvo::DrawCall& call) {
    return imgui.text([&] {
        for (const char* node : {"Combine", "Other mode low", "Other mode high", "Geometry mode"}) {
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(node), 1);
        }
        Ulvo::drawModeNodes(call);
    });
}

TEST(DrawCallDetails, ModeNodesDecodeEveryField) {
    ImGuiFrame imgui;
    Ulvo::DrawCall call;
    // Cycle 0 colour (1, 15, 4, 7); cycle 1 alpha (1, 7, 0, 6).
    call.combine = {0x00120000, 0xF023803E};
    // Two cycles forced to blend. Cycle 0: P blend colour, A fog alpha, M framebuffer, B 1 - A;
    // cycle 1: P combiner, A shade alpha, M framebuffer, B 1 - A (the second approximation).
    // Alpha compare dither, coverage save, Z from the primitive with compare and update, Z mode
    // decal, colour on coverage, anti-aliasing, coverage times alpha.
    call.otherModeL = 0x86505FBF;
    // Two cycles, filter bits 1, sharpen and detail, IA16 palette, alpha dither not-pattern, RGB
    // dither noise, texture LOD.
    call.otherModeH = 0x0017D090;
    call.geometryMode = 0x000A0204;
    call.cullBothMask = 0x00000600;
    call.smoothShadingMask = 0x00200000;
    EXPECT_EQ(
        modeNodesText(imgui, call),
        "> Combine: 1179648 4028858430\n"
        "    Cycle #0:\n"
        "    Color: (C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)\n"
        "    Alpha: (A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)\n"
        "    Cycle #1:\n"
        "    Color: (C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)\n"
        "    Alpha: (A_TEXEL0(1) - A_ZERO(7)) * A_LOD_FRACTION(0) + A_ONE(6)\n"
        "> Other mode low: 2253414335\n"
        "    Alpha compare: G_AC_DITHER\n"
        "    Coverage destination: CVG_DST_SAVE\n"
        "    Coverage multiply alpha: 1\n"
        "    Alpha coverage select: 0\n"
        "    Color on coverage: 1\n"
        "    Anti-aliasing enabled: 1\n"
        "    Z source: G_ZS_PRIM\n"
        "    Z compare: 1\n"
        "    Z update: 1\n"
        "    Z mode: ZMODE_DEC\n"
        "    Force blender: 1\n"
        "    Blender cycles used: 2\n"
        "    Blender cycles computed: 2\n"
        "    Blender simple emulation: 0\n"
        "    Blender approximation: 2\n"
        "    Cycle #0:\n"
        "    P: BLEND_COLOR\n"
        "    M: FRAMEBUFFER_COLOR\n"
        "    A: FOG_ALPHA\n"
        "    B: ONE_MINUS_A\n"
        "    Color = (BLEND_COLOR * FOG_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A)\n"
        "    Passthrough: 0\n"
        "    Numerator can overflow: 0\n"
        "    Uses framebuffer color: 1\n"
        "    Cycle #1:\n"
        "    P: CC_OR_BLENDER\n"
        "    M: FRAMEBUFFER_COLOR\n"
        "    A: SHADE_ALPHA\n"
        "    B: ONE_MINUS_A\n"
        "    Color = (CC_OR_BLENDER * SHADE_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A)  / (SHADE_ALPHA + ONE_MINUS_A)\n"
        "    Passthrough: 0\n"
        "    Numerator can overflow: 0\n"
        "    Uses framebuffer color: 1\n"
        "> Other mode high: 1560720\n"
        "    Cycle type: G_CYC_2CYCLE\n"
        "    Texture filtering: Unknown\n"
        "    Texture detail: G_TD_SHARPEN | G_TD_DETAIL\n"
        "    Texture LUT: G_TT_IA16\n"
        "    Alpha Dither: G_AD_NOTPATTERN\n"
        "    RGB Dither: G_CD_NOISE\n"
        "    Combiner key: G_CK_NONE\n"
        "    Texture LOD: G_TL_LOD\n"
        "    Texture perspective: G_TP_NONE\n"
        "> Geometry mode: 655876\n"
        "    Lighting: 1\n"
        "    Point lighting: 0\n"
        "    Texture gen: 0\n"
        "    Texture gen linear: 1\n"
        "    Fog: 0\n"
        "    Cull flags: 512\n"
        "    Shading: 1\n"
        "    Shading smooth: 0");
}

// One cycle without force blend computes no blender cycle: no cycle gets the divisor, simple
// emulation holds and neither the approximation nor the per-cycle analysis is shown.
TEST(DrawCallDetails, AOneCycleBlendWithoutForceBlendComputesNoCycle) {
    ImGuiFrame imgui;
    Ulvo::DrawCall call;
    call.otherModeL = 0x86500000;
    call.otherModeH = 0x00000000;
    const std::string text = modeNodesText(imgui, call);
    EXPECT_NE(text.find("    Blender cycles used: 1\n"
                        "    Blender cycles computed: 0\n"
                        "    Blender simple emulation: 1\n"
                        "    Cycle #0:\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(" / ("), std::string::npos) << text;
    EXPECT_EQ(text.find("Blender approximation"), std::string::npos) << text;
    EXPECT_EQ(text.find("Passthrough"), std::string::npos) << text;
    EXPECT_NE(text.find("Force blender: 0"), std::string::npos) << text;
}

}  // namespace

}  // namespace draw_call_details_test
