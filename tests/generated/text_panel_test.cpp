// The scenes' text panel, printed by the real text routines and read back through the text
// reader: the panel's position in panel units, the stacking of the panels of one frame of a
// level (cleared by the trigger frame step), the centred mode, and an open menu page that
// keeps it from drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "text_fixture.h"

namespace text_panel_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t text_panel_y = 0x8014D944;
constexpr uint32_t trigger_header = 0x801014DC;
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t panel_scale_x = 0x80163DC4;
constexpr uint32_t panel_scale_y = 0x80163DC8;
constexpr uint32_t menu_page = 0x80159684;
constexpr uint32_t menu_pages = 0x800AA688;
constexpr uint32_t menu_record = 0x80260000;

constexpr uint32_t fonts_at = 0x80220000;
constexpr uint32_t sprites_at = 0x80230000;
constexpr uint32_t list = 0x80240000;
constexpr uint32_t panel = 0x80250000;

class TextPanel : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        text::install_text(rdram, fonts_at, 1, sprites_at);
        store_f32(rdram, panel_scale_x, 2.0f);
        store_f32(rdram, panel_scale_y, 0.5f);
        store_u32(rdram, screen_width, 320);
        store_u32(rdram, current_level, 3);
        store_u32(rdram, scene_active, 0);
        store_u32(rdram, trigger_header, 0);
        store_u32(rdram, menu_page, 1);
        store_u32(rdram, menu_pages + 4, menu_record);
        store_u32(rdram, menu_record, 0);  // the page is closed
        store_u32(rdram, text_panel_y, 0);
    }

    // Draws a panel of "AB" at (x, y) in `mode` onto an empty list; its v0.
    uint32_t draw(uint16_t x, uint16_t y, uint8_t mode = 0) {
        store_u16(rdram, panel + 4, x);
        store_u16(rdram, panel + 6, y);
        recomp::copy_to_console(rdram, panel + 0x0C, "AB", 3);
        store_u8(rdram, panel + 0x2C, mode);
        store_u32(rdram, display_list_head, list);
        return call(func_8001F820, {panel});
    }
    Lines printed() const {
        return text::describe(test_support::commands_between(rdram, list, load_u32(rdram, display_list_head)), fonts_at,
                              sprites_at);
    }
    // What a panel of "AB" at pixel (x, y) prints.
    static Lines panel_at(int x, int y) {
        return {"text state", "font 0 FFFFFFFF (" + std::to_string(x) + "," + std::to_string(y) + ") 'AB'"};
    }
};

TEST_F(TextPanel, PanelsOfOneFrameOfALevelStackTwelveUnitsApart) {
    struct Case {
        const char* name;
        uint32_t level;
        uint32_t scene;
        std::vector<uint16_t> own_ys;
        std::vector<int> ys;  // the panels' y in panel units
    };
    const Case cases[] = {
        {"in a level", 3, 0, {40, 100, 7}, {40, 52, 64}},
        {"during a scene", 3, 1, {40, 100, 7}, {40, 100, 7}},
        {"in level 0", 0, 0, {40, 100, 7}, {40, 100, 7}},
        {"a first panel at 0 starts no stack", 3, 0, {0, 30, 10}, {0, 30, 42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u32(rdram, current_level, c.level);
        store_u32(rdram, scene_active, c.scene);
        call(func_8001EBC0);  // the frame's trigger step
        for (std::size_t k = 0; k < c.own_ys.size(); ++k) {
            EXPECT_EQ(draw(10, c.own_ys[k]), 1u);
            EXPECT_EQ(printed(), panel_at(20, c.ys[k] / 2)) << k;
            EXPECT_EQ(load_u32(rdram, text_panel_y), static_cast<uint32_t>(c.ys[k])) << k;
        }
    }
    // The next frame's first panel uses its own y again.
    call(func_8001EBC0);
    store_u32(rdram, current_level, 3);
    store_u32(rdram, scene_active, 0);
    draw(10, 100);
    EXPECT_EQ(printed(), panel_at(20, 50));
}

TEST_F(TextPanel, ModeTwoCentresTheTextLeftOfHalfTheScreenPlusTheScaledX) {
    struct Case {
        uint32_t width;
        float scale;
        uint16_t x;
        int start;  // the text's first pixel: (right - 10) / 2, the text 10 pixels wide
    };
    const Case cases[] = {
        {320, 2.0f, 10, 85},   // right = 160 + 20
        {321, 2.0f, 10, 85},   // half the width is a whole number
        {320, 1.75f, 11, 84},  // 160 + 19.25 truncated to 179
        {320, 2.0f, 0, 75},
    };
    for (Case c : cases) {
        store_u32(rdram, screen_width, c.width);
        store_f32(rdram, panel_scale_x, c.scale);
        store_u32(rdram, text_panel_y, 0);
        EXPECT_EQ(draw(c.x, 40, 2), 1u);
        EXPECT_EQ(printed(), panel_at(c.start, 20)) << c.width << " " << c.scale << " " << c.x;
    }
    store_f32(rdram, panel_scale_x, 1.75f);
    for (uint8_t mode : {0, 1, 3, 0xFF}) {  // every other mode prints at the panel's x
        store_u32(rdram, text_panel_y, 0);
        draw(11, 40, mode);
        EXPECT_EQ(printed(), panel_at(19, 20)) << int(mode);  // 19.25 truncated
    }
}

TEST_F(TextPanel, AnOpenMenuPageKeepsThePanelFromDrawingButItStillStacks) {
    store_u32(rdram, menu_record, 1);
    ctx.r2 = 0x4444;
    EXPECT_EQ(draw(10, 40), 0x4444u) << "v0 as it was";
    EXPECT_EQ(load_u32(rdram, display_list_head), list);
    EXPECT_EQ(load_u32(rdram, text_panel_y), 40u);
    store_u32(rdram, menu_record, 0);
    draw(10, 100);
    EXPECT_EQ(printed(), panel_at(20, 26));
}

}  // namespace

}  // namespace text_panel_test
