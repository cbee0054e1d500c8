// The split-screen view layouts: each routine's viewport (with the shake offset), rectangle,
// viewport and scissor commands; the common single-player set-up; the front-end viewport.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"

namespace view_layouts_test {

namespace {

using recomp::load_s16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Box = std::array<int32_t, 4>;

// Three parts of this record matter to the tests: two 16-byte viewport records from offset 0x368,
// the rectangle's four halfwords from 0x388, and the shake halfword at 0x3BA.
constexpr uint32_t view = 0x80143458;
constexpr uint32_t list_buffer = 0x80200000;
constexpr uint32_t display_list_head = 0x801013E8;
// SetUp stores 1 here, which makes the routines write viewport copy 1 and point their viewport
// command at it.
constexpr uint32_t parity = 0x80163D10;
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t screen_height = 0x8015FCCC;
constexpr uint32_t split_orientation = 0x800B04C0;
constexpr uint32_t scissor_scales = 0x8009AB5C;
constexpr uint32_t shown_view = 0x80163C18;    // the main list's element of the render shadow
constexpr uint32_t hud_margin_x = 0x800A5DC0;  // the HUD's view margins, truncated
constexpr uint32_t hud_margin_y = 0x800A5DC4;
constexpr uint32_t screen_rect = 0x80163C48;

struct LayoutCase {
    const char* name;
    recomp_func_t* routine;
    uint32_t index;  // of its scissor scale
    bool one_above_the_other;
    Box viewport;  // x, y, width, height
    Box rect;      // x0, y0, x1, y1
};

class ViewLayouts : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, display_list_head, list_buffer);
        store_u16(rdram, parity, 1);
        // Ten different scales, 2.0 to 11.0, make a routine that reads the wrong table entry
        // produce a different scissor command.
        for (uint32_t k = 0; k < 10; ++k) {
            store_f32(rdram, scissor_scales + 4 * k, 2.0f + k);
        }
    }

    // The shake goes in as its 16-bit pattern, so -5 is stored as 0xFFFB and has to be read back
    // signed.
    void set_screen(int32_t w, int32_t h, int16_t shake) {
        store_u32(rdram, screen_width, static_cast<uint32_t>(w));
        store_u32(rdram, screen_height, static_cast<uint32_t>(h));
        store_u16(rdram, view + 0x3BA, static_cast<uint16_t>(shake));
    }

    // x, y, width, height back from the viewport record's scale (2 w, 2 h) and translation
    // (4 x + 2 w, 4 y + 2 h).
    Box viewport(uint32_t copy) const {
        // Example: scale 318 and translation 962 give x = (962 - 318) / 4 = 161 and width 318 / 2
        // = 159. The halfwords are read signed because a shake or an offset can push the origin
        // below zero.
        uint32_t record = view + 0x368 + 16 * copy;
        int32_t sx = load_s16(rdram, record), sy = load_s16(rdram, record + 2);
        int32_t tx = load_s16(rdram, record + 8), ty = load_s16(rdram, record + 10);
        return {(tx - sx) / 4, (ty - sy) / 4, sx / 2, sy / 2};
    }

    // These are corners, not a position and a size: the second view on a 320-pixel screen holds
    // 161 and 320 here, while its viewport holds 161 and a width of 159.
    Box rect() const {
        return {load_s16(rdram, view + 0x388), load_s16(rdram, view + 0x38A), load_s16(rdram, view + 0x38C),
                load_s16(rdram, view + 0x38E)};
    }

    // The product is truncated toward zero and cut to the 12 bits of one scissor field. A
    // coordinate of -9 at scale 4.0 gives -36, kept as 0xFDC.
    static uint32_t scaled(int32_t value, float scale) {
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(value) * scale)) & 0xFFF;
    }

    // The viewport and scissor commands a layout routine appends for `r` with scale index `index`.
    std::vector<uint32_t> expected_commands(const Box& r, uint32_t index) const {
        // This repeats the value SetUp stored at the same index. For index 1 the scale is 3.0, so
        // the corner (159, 240) becomes 477 and 720 and the last word is 0x001DD2D0.
        float q = 2.0f + index;
        return {0xDC080008, view + 0x368 + 16, 0xED000000 | scaled(r[0], q) << 12 | scaled(r[1], q),
                scaled(r[2], q) << 12 | scaled(r[3], q)};
    }

    std::vector<uint32_t> written() const {
        std::vector<uint32_t> words;
        // A routine moves the head forward as it appends, so the words from the buffer's start up
        // to the head are the ones it added. A head still at the start gives an empty vector.
        for (uint32_t at = list_buffer; at < load_u32(rdram, display_list_head); at += 4) {
            words.push_back(load_u32(rdram, at));
        }
        return words;
    }

    void run(const LayoutCase& c) {
        // Rewinding the head lets one test call run() several times while written() sees just the
        // latest routine's commands.
        store_u32(rdram, display_list_head, list_buffer);
        store_u8(rdram, split_orientation, c.one_above_the_other ? 1 : 0);
        // The view is marked as shown beforehand, so the zero expected at the end has to come from
        // the routine.
        store_u32(rdram, shown_view, view);
        call(c.routine, {view});
        EXPECT_EQ(viewport(1), c.viewport) << "viewport";
        EXPECT_EQ(rect(), c.rect) << "rect";
        EXPECT_EQ(written(), expected_commands(c.rect, c.index));
        EXPECT_EQ(load_u32(rdram, shown_view), 0u) << "the list loads the view's viewport again";
    }
};

// The split leaves a gap around the middle: half of 320 is 160, the first view takes 160 - 1 = 159
// pixels and the second starts at 160 + 1 = 161.
TEST_F(ViewLayouts, TwoPlayersSideBySideSplitAnEvenScreenAroundItsMiddle) {
    set_screen(320, 240, 0);
    run({"first", func_80069864, 1, false, {0, 0, 159, 240}, {0, 0, 159, 240}});
    run({"second", func_80069A98, 2, false, {161, 0, 159, 240}, {161, 0, 320, 240}});
    EXPECT_EQ(viewport(0), (Box{0, 0, 0, 0})) << "only this frame's copy is written";
}

TEST_F(ViewLayouts, EverySplitRoutineOnAnOddScreenWithANegativeShake) {
    // W = 321, H = 241: halves of 159 and 119 pixels, the second starting at 161 (121); a shake
    // of -5 moves a full-height view by -5 and a half-height one by -2.
    set_screen(321, 241, -5);
    // A right or lower rectangle runs to the screen's edge, so on this odd screen it is one pixel
    // larger than its viewport: 321 - 161 = 160 against 159. The lower viewports start at 121 - 2
    // = 119. The four-player rows mix both orientation values while their boxes stay
    // quarter-sized.
    const LayoutCase cases[] = {
        {"2 players, 1, side by side", func_80069864, 1, false, {0, -5, 159, 241}, {0, 0, 159, 241}},
        {"2 players, 1, above", func_80069864, 1, true, {0, -2, 321, 119}, {0, 0, 321, 119}},
        {"2 players, 2, side by side", func_80069A98, 2, false, {161, -5, 159, 241}, {161, 0, 321, 241}},
        {"2 players, 2, below", func_80069A98, 2, true, {0, 119, 321, 119}, {0, 121, 321, 241}},
        {"3 players, 1", func_80069CE4, 3, true, {0, -2, 321, 119}, {0, 0, 321, 119}},
        {"3 players, 2", func_80069E94, 4, false, {0, 119, 159, 119}, {0, 121, 159, 241}},
        {"3 players, 3", func_8006A074, 5, true, {161, 119, 159, 119}, {161, 121, 321, 241}},
        {"4 players, 1", func_8006A258, 6, false, {0, -2, 159, 119}, {0, 0, 159, 119}},
        {"4 players, 2", func_8006A42C, 7, true, {161, -2, 159, 119}, {161, 0, 321, 119}},
        {"4 players, 3", func_8006A604, 8, false, {0, 119, 159, 119}, {0, 121, 159, 241}},
        {"4 players, 4", func_8006A7E4, 9, true, {161, 119, 159, 119}, {161, 121, 321, 241}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

// The split arithmetic is the same as on a positive screen: half of -20 is -10, so the width is
// -10 - 1 = -11 and the start is -10 + 1 = -9.
TEST_F(ViewLayouts, NegativeRectangleValuesAreMaskedInTheScissor) {
    set_screen(-20, -10, 0);
    run({"side by side on a negative screen", func_80069A98, 2, false, {-9, 0, -11, -10}, {-9, 0, -20, -10}});
    // Scale 4.0 turns the left edge into -36. Shifted left by 12 without the mask it would be
    // 0xFFFDC000, and its sign bits would turn the command byte 0xED into 0xFF.
    EXPECT_EQ(written()[2] & 0xFF000000u, 0xED000000u) << "the masks keep the command byte";
}

TEST_F(ViewLayouts, OnePlayerViewIsScaledCentredAndMovedByTheOffsets) {
    set_screen(320, 240, 3);
    struct Case {
        const char* name;
        float scale_x, scale_y;
        int32_t offset_x, offset_y;
        Box viewport, rect;
        float left, top;
    };
    // In the second row the view is 160 x 120, the leftover 160 x 120 halves to margins of 80 and
    // 60, the offsets move it to (90, 56), and the shake of 3 puts the viewport's y at 59. In the
    // third, 320 x 0.5078125 = 162.5 truncates to 162, leaving 158 and a margin of 79.
    const Case cases[] = {
        {"the whole screen", 1.0f, 1.0f, 0, 0, {0, 3, 320, 240}, {0, 0, 320, 240}, 0.0f, 0.0f},
        {"half, moved", 0.5f, 0.5f, 10, -4, {90, 59, 160, 120}, {90, 56, 250, 176}, 80.0f, 60.0f},
        {"odd remainder", 0.5078125f, 0.5f, 0, 0, {79, 63, 162, 120}, {79, 60, 241, 180}, 79.0f, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second and third rows share a top margin of 60, so without this reset a value left
        // by the previous case could pass.
        store_u32(rdram, hud_margin_x, 0xDEAD);
        store_u32(rdram, hud_margin_y, 0xDEAD);
        store_f32(rdram, 0x800B04C4, c.scale_x);
        store_f32(rdram, 0x800B04C8, c.scale_y);
        store_u32(rdram, 0x800B04CC, static_cast<uint32_t>(c.offset_x));
        store_u32(rdram, 0x800B04D0, static_cast<uint32_t>(c.offset_y));
        run({c.name, func_80069658, 0, false, c.viewport, c.rect});
        // The two scales and two offsets are expected again 0x14 bytes lower; this pair of checks
        // covers the first and the last of those four words.
        EXPECT_EQ(recomp::load_f32(rdram, 0x800B04C4), recomp::load_f32(rdram, 0x800B04B0)) << "the copies";
        EXPECT_EQ(load_u32(rdram, 0x800B04BC), static_cast<uint32_t>(c.offset_y));
        // These four words hold the scaled size and then the margins before the offsets are added:
        // the second row expects 80 for the left margin although its view starts at 90.
        EXPECT_EQ(load_u32(rdram, 0x8016A1F0), static_cast<uint32_t>(c.viewport[2]));
        EXPECT_EQ(load_u32(rdram, 0x8016A1F4), static_cast<uint32_t>(c.viewport[3]));
        EXPECT_EQ(load_u32(rdram, 0x8016A1F8), static_cast<uint32_t>(c.left));
        EXPECT_EQ(load_u32(rdram, 0x8016A1FC), static_cast<uint32_t>(c.top));
        Box screen{load_s16(rdram, screen_rect), load_s16(rdram, screen_rect + 2), load_s16(rdram, screen_rect + 4),
                   load_s16(rdram, screen_rect + 6)};
        // Unlike the view's own rectangle, this one holds a position and a size. Its y comes from
        // the rectangle, so the shake is left out.
        EXPECT_EQ(screen, (Box{c.rect[0], c.rect[1], c.viewport[2], c.viewport[3]}));
        EXPECT_EQ(load_u32(rdram, hud_margin_x), static_cast<uint32_t>(c.left)) << "the HUD's margins";
        EXPECT_EQ(load_u32(rdram, hud_margin_y), static_cast<uint32_t>(c.top));
    }
}

TEST_F(ViewLayouts, TheViewSetUpsLeftoverSpaceWrapsLikeTheGamesSubtraction) {
    // A scale that is not a number truncates to 0x7FFFFFFF; on a negative screen the leftover
    // space -20 - 0x7FFFFFFF wraps to 0x7FFFFFED, whose half is the margin.
    set_screen(-20, 240, 0);
    // The scale is written as raw bits so that the routine reads exactly this pattern. The
    // vertical scale stays at 1.0, which leaves 240 - 240 = 0 and a top margin of 0.
    store_u32(rdram, 0x800B04C4, 0x7FC00000);
    store_f32(rdram, 0x800B04C8, 1.0f);
    call(func_800694D0, {});
    EXPECT_EQ(load_u32(rdram, 0x8016A1F0), 0x7FFFFFFFu);
    EXPECT_EQ(load_u32(rdram, 0x8016A1F8), 0x3FFFFFF6u);
    EXPECT_EQ(load_u32(rdram, 0x8016A1FC), 0u);
}

TEST_F(ViewLayouts, FrontEndViewportTakesTheShakeButTheRectangleDoesNot) {
    store_u16(rdram, view + 0x3BA, 4);
    store_u32(rdram, shown_view, view);
    // The low halves are read as signed: 0xFFFFFFFD is -3, 0x10064 is 100 and 0xFFFF0032 is 50.
    // The sizes become corners by addition, -3 + 100 = 97 and 10 + 50 = 60, and the shake of 4
    // shows up only in the viewport's y, 10 + 4 = 14.
    call(func_8000B54C, {view, 0xFFFFFFFD, 10, 0x10064, 0xFFFF0032});  // high halves ignored
    EXPECT_EQ(viewport(1), (Box{-3, 14, 100, 50}));
    EXPECT_EQ(rect(), (Box{-3, 10, 97, 60}));
    EXPECT_TRUE(written().empty()) << "no command";
    EXPECT_EQ(load_u32(rdram, shown_view), 0u);

    store_u32(rdram, shown_view, 0x80140000);  // another view stays shown
    // This routine takes corners and stores them unchanged: 3 and 4 are not added to 1 and 2 as
    // the sizes were above.
    call(func_8000B5FC, {view, 1, 2, 3, 0x12340004});
    EXPECT_EQ(rect(), (Box{1, 2, 3, 4}));
    EXPECT_EQ(load_u32(rdram, shown_view), 0x80140000u);
}

}  // namespace

}  // namespace view_layouts_test
