// The Debugger tab's lines for display-processor values, as ImGui logs what they draw.
#include "ulvo/draw_call_details.h"

#include <gtest/gtest.h>

#include <string>

#include "imgui_frame.h"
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

}  // namespace
