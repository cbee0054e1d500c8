// The scene's 2D pass: the modes, bars and frame lines with the host's pass flag around them,
// the fading panels and their bevelled boxes, the caption's window, the choice of the viewport
// window and its interpolation, the viewport apply, the noise overlay's bounds and the scene
// frame counter.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"

namespace scene_pass_test {

namespace {

using recomp::load_f32;
using recomp::load_s32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using test_support::Command;
using Commands = std::vector<Command>;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t screen_height = 0x8015FCCC;
constexpr uint32_t scale_x = 0x80146944;
constexpr uint32_t scale_y = 0x801468D4;
constexpr uint32_t viewport = 0x8009BF80;  // x, y, width, height
constexpr uint32_t view_angle = 0x8014674C;
constexpr uint32_t view_window = 0x800B04C4;
constexpr uint32_t noise_line = 0x801468A0;
constexpr uint32_t widescreen_option = 0x800A729C;
constexpr uint32_t stretch_option = 0x800A7264;
constexpr uint32_t default_aspect = 0x800964DC;
constexpr uint32_t light_factor = 0x800963E0;
constexpr uint32_t dark_factor = 0x800963E4;
constexpr uint32_t current_scene = 0x80146AC8;
constexpr uint32_t scene_frame = 0x801466A0;
constexpr uint32_t scene_clock = 0x801467D4;
constexpr uint32_t frame_time = 0x80141CB0;
constexpr uint32_t current_view = 0x80101510;
constexpr uint32_t font_count = 0x8016A0C0;
constexpr uint32_t font_index = 0x8016A0C4;

constexpr uint32_t list = 0x80300000;
constexpr uint32_t script = 0x80380000;
constexpr uint32_t keys = 0x80381000;
constexpr uint32_t panels = 0x80382000;
constexpr uint32_t captions = 0x80383000;
constexpr uint32_t view = 0x80384000;

struct Rect {
    int32_t x, y, width, height;
    uint32_t red, green, blue, alpha;
};

// One 32-byte viewport key: its window on the clock, effect, viewport and, at offset 0x1C, the
// field of view. Viewport and angle are interpolated from a key to the next one.
struct Key {
    int32_t start, end, effect, x, y, width, height;
    float field_of_view;
};

// (flag, commands written when the host's pass flag changed)
std::vector<std::pair<bool, uint32_t>> flag_changes;
// The hook receives a flag and nothing else, so it reaches console memory through this global.
// SetUp has to set it before a pass runs.
const uint8_t* flag_rdram = nullptr;

void log_pass_flag(bool flag) {
    // Commands are 8 bytes, so the distance from the list's start over 8 is the number written
    // before the change.
    flag_changes.emplace_back(flag, (load_u32(flag_rdram, display_list_head) - list) / 8);
}

// Fixture for the scene pass: a 320 by 240 screen at scale 1, a script record with pointers to
// keys, panels and captions, and a logger on the host's pass flag. Tests fill the records, set the
// clock, run a routine and compare commands, viewport or counters.
class ScenePass : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        flag_changes.clear();
        flag_rdram = rdram;
        generated::FrameEnhancementHooks hooks;
        hooks.set_pass_flag = log_pass_flag;
        generated::install_frame_enhancement_hooks(hooks);
        store_u32(rdram, display_list_head, list);
        store_u32(rdram, screen_width, 320);
        store_u32(rdram, screen_height, 240);
        store_f32(rdram, scale_x, 1.0f);
        store_f32(rdram, scale_y, 1.0f);
        store_f32(rdram, light_factor, 1.5f);
        store_f32(rdram, dark_factor, 0.5f);
        store_f32(rdram, default_aspect, 4.0f / 3.0f);
        store_u32(rdram, current_scene, script);
        // The pointers are planted here, the counts aren't: write_keys sets the one at 0x44 and
        // the caption test the one at 0x30.
        store_u32(rdram, script + 0x48, keys);
        store_u32(rdram, script + 0x50, panels);
        store_u32(rdram, script + 0x34, captions);
        store_u32(rdram, current_view, view);
        set_viewport(0, 0, 320, 150);
    }
    void TearDown() override {
        // Empty hooks replace the logger, so it can't be called later with flag_rdram still aimed
        // at this test's memory.
        generated::install_frame_enhancement_hooks({});
        ConsoleTest::TearDown();
    }

    void set_viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
        store_u32(rdram, viewport, static_cast<uint32_t>(x));
        store_u32(rdram, viewport + 4, static_cast<uint32_t>(y));
        store_u32(rdram, viewport + 8, static_cast<uint32_t>(width));
        store_u32(rdram, viewport + 12, static_cast<uint32_t>(height));
    }
    std::vector<int32_t> viewport_now() const {
        return {load_s32(rdram, viewport), load_s32(rdram, viewport + 4), load_s32(rdram, viewport + 8),
                load_s32(rdram, viewport + 12)};
    }
    void write_keys(const std::vector<Key>& written) {
        // The count stored is of windows, not keys: three keys bound two windows. The vector must
        // hold at least one key, since an empty one would store 0xFFFFFFFF.
        store_u32(rdram, script + 0x44, static_cast<uint32_t>(written.size()) - 1);
        for (uint32_t i = 0; i < written.size(); ++i) {
            const Key& k = written[i];
            uint32_t at = keys + 32 * i;
            const int32_t words[] = {k.start, k.end, k.effect, k.x, k.y, k.width, k.height};
            for (uint32_t w = 0; w < 7; ++w) {
                store_u32(rdram, at + 4 * w, static_cast<uint32_t>(words[w]));
            }
            store_f32(rdram, at + 0x1C, k.field_of_view);
        }
    }
    // Writes a 32-byte panel record: clock window, the fixed box (10, 20, 30, 40), colour as red,
    // green, blue and alpha bytes, and the two fade lengths in clock units as halfwords.
    void write_panel(uint32_t at, int32_t start, int32_t end, uint32_t colour, uint16_t fade_in, uint16_t fade_out) {
        store_u32(rdram, at, static_cast<uint32_t>(start));
        store_u32(rdram, at + 4, static_cast<uint32_t>(end));
        const uint32_t box[] = {10, 20, 30, 40};
        for (uint32_t w = 0; w < 4; ++w) {
            store_u32(rdram, at + 8 + 4 * w, box[w]);
        }
        store_u32(rdram, at + 0x18, colour);
        store_u16(rdram, at + 0x1C, fade_in);
        store_u16(rdram, at + 0x1E, fade_out);
    }

    // What the solid rectangle writes for `r`, through a scratch pointer.
    Commands rectangle(const Rect& r) {
        constexpr uint32_t pointer = 0x80350000;
        constexpr uint32_t scratch = 0x80360000;
        // The routine appends through the pointer it is given, so the expected commands go to
        // scratch memory and the real list stays as it was. Because the tested pass is compared
        // with this routine's own output, the tests check positions, colours and order rather than
        // the encoding of a rectangle.
        store_u32(rdram, pointer, scratch);
        call_with(func_8000315C, pointer, static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y),
                  static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height), r.red, r.green, r.blue, r.alpha);
        return test_support::commands_between(rdram, scratch, load_u32(rdram, pointer));
    }
    Commands rectangles(const std::vector<Rect>& rects) {
        Commands all;
        for (const Rect& r : rects) {
            Commands one = rectangle(r);
            all.insert(all.end(), one.begin(), one.end());
        }
        return all;
    }
    Commands written() const {
        return test_support::commands_up_to_head(rdram, list);
    }
    void restart_list() {
        store_u32(rdram, display_list_head, list);
    }
};

TEST_F(ScenePass, WritesTheModesThenBarsAndFrameLinesAroundTheViewportWithThePassFlagAroundThem) {
    write_keys({{0, 5000, 0, 0, 0, 320, 150, 40.0f}, {5000, 6000, 0, 0, 0, 320, 150, 40.0f}});
    store_u32(rdram, scene_clock, 100);
    call(func_80012BBC);

    Commands expected = {{0xE7000000, 0},          {0xE3000A01, 0},          {0xFCFFFFFF, 0xFFFCF279},
                         {0xE200001C, 0x0F0A4000}, {0xE3000C00, 0},          {0xE3000F00, 0},
                         {0xE3001201, 0},          {0xE3001402, 0x00000C00}, {0xE3001001, 0x00008000}};
    // top = 0 + (240 - 150) / 2 = 45, left = 0.
    Commands bars = rectangles({{0, 0, 320, 45, 16, 0, 0, 255},
                                {0, 195, 320, 44, 16, 0, 0, 255},
                                {0, 45, 0, 150, 16, 0, 0, 255},
                                {320, 45, 0, 150, 16, 0, 0, 255},
                                {-1, 44, 322, 1, 0x60, 0x60, 0x60, 255},
                                {-1, 195, 322, 1, 0x60, 0x60, 0x60, 255},
                                {-1, 45, 1, 150, 0x60, 0x60, 0x60, 255},
                                {320, 45, 1, 150, 0x60, 0x60, 0x60, 255}});
    // The bottom bar starts at 45 + 150 = 195 and has 240 - 195 - 1 = 44 rows. With a full-width
    // viewport the side bars have width 0 but are still written.
    expected.insert(expected.end(), bars.begin(), bars.end());
    EXPECT_EQ(written(), expected);
    // The flag goes up after six of the nine mode commands and comes down after the last frame
    // line.
    const std::vector<std::pair<bool, uint32_t>> flags = {{true, 6}, {false, static_cast<uint32_t>(expected.size())}};
    EXPECT_EQ(flag_changes, flags);
}

TEST_F(ScenePass, TheBarsOfAnOffsetViewportUseLastFramesViewport) {
    // The pass draws with the viewport it finds, then interpolates this frame's.
    write_keys({{0, 1000, 0, 10, 20, 200, 100, 40.0f}, {1000, 2000, 0, 10, 20, 200, 100, 40.0f}});
    // Stands for the viewport of the frame before and differs from the keys' in all four values,
    // so bars drawn from the new one would show.
    set_viewport(-8, 4, 160, 120);
    store_u32(rdram, scene_clock, 0);
    call(func_80012BBC);
    // top = 4 + 60 = 64, left = -8 + 80 = 72.
    Commands expected = rectangles({{0, 0, 320, 64, 16, 0, 0, 255},
                                    {0, 184, 320, 55, 16, 0, 0, 255},
                                    {0, 64, 72, 120, 16, 0, 0, 255},
                                    {232, 64, 72, 120, 16, 0, 0, 255},
                                    {71, 63, 162, 1, 0x60, 0x60, 0x60, 255},
                                    {71, 184, 162, 1, 0x60, 0x60, 0x60, 255},
                                    {71, 64, 1, 120, 0x60, 0x60, 0x60, 255},
                                    {232, 64, 1, 120, 0x60, 0x60, 0x60, 255}});
    Commands all = written();
    ASSERT_EQ(all.size(), 9 + expected.size());
    EXPECT_EQ(Commands(all.begin() + 9, all.end()), expected);
    // At clock 0 the interpolation gives key 0 itself; it is stored after the drawing, ready for
    // the next pass.
    EXPECT_EQ(viewport_now(), (std::vector<int32_t>{10, 20, 200, 100}));
}

TEST_F(ScenePass, ChoosesTheFirstWindowHoldingTheClockEndsIncludedElseTheLast) {
    store_f32(rdram, scale_x, 2.0f);
    store_f32(rdram, scale_y, 0.5f);
    // Three keys make two windows that share the clock 1000. The last key supplies the end values
    // of window 1.
    write_keys({{0, 1000, 0, 0, 0, 100, 100, 30.0f},
                {1000, 2000, 0, 10, 20, 200, 300, 50.0f},
                {2000, 3000, 0, 30, 40, 120, 120, 70.0f}});
    struct Case {
        int32_t clock;
        std::vector<int32_t> viewport;  // in pixels: x and width times 2, y and height times 0.5
        float field_of_view;
    };
    // Window 0 halfway: x = (0 + 10) / 2 * 2 = 10 and height = (100 + 300) / 2 * 0.5 = 100. At
    // 4000, t = (4000 - 1000) / 1000 = 3, so width = (200 - 3 * 80) * 2 = -80: t isn't clamped,
    // and a negative size can result.
    const Case cases[] = {
        {500, {10, 5, 300, 100}, 40.0f},       // window 0, halfway
        {1000, {20, 10, 400, 150}, 50.0f},     // window 0 at its end: key 1 itself
        {1500, {40, 15, 320, 105}, 60.0f},     // window 1, halfway
        {4000, {140, 40, -80, -120}, 110.0f},  // past every window: the last one, extrapolated (t = 3)
    };
    for (const Case& c : cases) {
        store_u32(rdram, scene_clock, static_cast<uint32_t>(c.clock));
        restart_list();
        call(func_80012BBC);
        EXPECT_EQ(viewport_now(), c.viewport) << c.clock;
        EXPECT_EQ(load_f32(rdram, view_angle), c.field_of_view) << c.clock;
        EXPECT_EQ(load_f32(rdram, view + 0xBC), c.field_of_view) << c.clock;
    }
}

TEST_F(ScenePass, WithoutViewportWindowsThePreviousViewportStays) {
    store_u32(rdram, script + 0x44, 0);
    store_u32(rdram, script + 0x48, 0);
    set_viewport(1, 2, 300, 200);
    // A marker: an apply with a width of 300 would replace it by 300 / 320 = 0.9375.
    store_f32(rdram, view_window, 0.25f);
    call(func_80012BBC);
    EXPECT_EQ(viewport_now(), (std::vector<int32_t>{1, 2, 300, 200}));
    EXPECT_EQ(load_f32(rdram, view_window), 0.25f) << "no apply without a key";
    EXPECT_EQ(written().size(), 9u + 8u * 7u) << "modes, four bars and four frame lines";
}

TEST_F(ScenePass, ApplySetsTheViewWindowAndTheAspectOnlyWithTheWidescreenOptionAlone) {
    // The apply turns sizes into fractions of the screen, 160 / 320 = 0.5 and 100 / 240, but
    // stores x and y as whole numbers, negative ones included. The widescreen aspect is 160 / 100
    // = 1.6.
    set_viewport(12, -3, 160, 100);
    store_f32(rdram, view_angle, 55.0f);
    struct Case {
        uint8_t widescreen, stretch;
        float aspect;
    };
    // The stretch option overrides widescreen: with both set the default aspect is used, as with
    // neither.
    for (Case c : {Case{1, 0, 1.6f}, Case{0, 0, 4.0f / 3.0f}, Case{1, 1, 4.0f / 3.0f}, Case{0, 1, 4.0f / 3.0f}}) {
        store_u8(rdram, widescreen_option, c.widescreen);
        store_u8(rdram, stretch_option, c.stretch);
        call(func_800129C8);
        EXPECT_EQ(load_f32(rdram, view_window), 0.5f);
        EXPECT_EQ(load_f32(rdram, view_window + 4), 100.0f / 240.0f);
        EXPECT_EQ(load_s32(rdram, view_window + 8), 12);
        EXPECT_EQ(load_s32(rdram, view_window + 12), -3);
        EXPECT_EQ(load_f32(rdram, view + 0xC0), c.aspect) << int(c.widescreen) << int(c.stretch);
        EXPECT_EQ(load_f32(rdram, view + 0xBC), 55.0f);
    }
}

TEST_F(ScenePass, TheFirstFrameAddsExactly33ThenTheFrameTime) {
    write_keys({{0, 100000, 0, 0, 0, 320, 150, 40.0f}, {100000, 100001, 0, 0, 0, 320, 150, 40.0f}});
    store_f32(rdram, frame_time, 250.0f);
    call(func_80012BBC);
    EXPECT_EQ(load_u32(rdram, scene_frame), 33u);
    store_f32(rdram, frame_time, 16.9f);
    restart_list();
    call(func_80012BBC);
    EXPECT_EQ(load_u32(rdram, scene_frame), 49u) << "33 + 16.9 truncated";
}

TEST_F(ScenePass, PanelsFadeInAndOutWithinTheirWindow) {
    store_f32(rdram, scale_x, 2.0f);
    store_f32(rdram, scale_y, 0.5f);
    // Fades of 500 at both ends of a window of 1000 meet at clock 1500, the one instant of full
    // alpha. At 1250 the alpha is 255 * 250 / 500 = 127.5, cut to 127.
    write_panel(panels, 1000, 2000, 0xC8640AFF, 500, 500);
    struct Case {
        int32_t clock;
        int32_t alpha;  // -1: not drawn
    };
    // Both ends belong to the window: at 1000 and 2000 the panel is still written, with alpha 0,
    // while one unit outside there are no commands.
    for (Case c : {Case{999, -1}, Case{1000, 0}, Case{1250, 127}, Case{1500, 255}, Case{1750, 127}, Case{2000, 0},
                   Case{2001, -1}}) {
        store_u32(rdram, scene_clock, static_cast<uint32_t>(c.clock));
        restart_list();
        call(func_800126B8, {panels});
        if (c.alpha < 0) {
            EXPECT_TRUE(written().empty()) << c.clock;
            continue;
        }
        uint32_t a = static_cast<uint32_t>(c.alpha);
        // Box (20, 10, 60, 20); light edges (255 clamped, 150, 15), dark ones (100, 50, 5);
        // drawn box, top, bottom, left, right.
        Commands expected = rectangles({{20, 10, 60, 20, 200, 100, 10, a},
                                        {19, 9, 62, 1, 255, 150, 15, a},
                                        {19, 30, 62, 1, 100, 50, 5, a},
                                        {19, 10, 1, 20, 255, 150, 15, a},
                                        {80, 10, 1, 20, 100, 50, 5, a}});
        EXPECT_EQ(written(), expected) << c.clock;
    }
}

TEST_F(ScenePass, AShortPanelFadesInAndOutAtOnce) {
    // Black stays black under both edge factors, so the alpha is the point here. The two fades
    // overlap for the whole window and multiply; neither replaces the other.
    write_panel(panels, 0, 100, 0x000000C8, 100, 100);  // alpha 200, both fades over the whole window
    store_u32(rdram, scene_clock, 25);
    call(func_800126B8, {panels});
    // 200 · 0.25 = 50, then 0.75 · 50 = 37.5 → 37.
    Commands all = written();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all, rectangles({{10, 20, 30, 40, 0, 0, 0, 37},
                               {9, 19, 32, 1, 0, 0, 0, 37},
                               {9, 60, 32, 1, 0, 0, 0, 37},
                               {9, 20, 1, 40, 0, 0, 0, 37},
                               {40, 20, 1, 40, 0, 0, 0, 37}}));
}

TEST_F(ScenePass, ChannelScalingTruncatesAndClampsToAByte) {
    struct Case {
        uint32_t byte;
        float factor;
        uint32_t result;
    };
    // 255 * 0.999 = 254.745 becomes 254, so there is no rounding. Products above 255 stop at 255
    // and negative ones at 0 instead of wrapping to another byte.
    for (Case c : {Case{100, 1.5f, 150}, Case{200, 1.5f, 255}, Case{255, 0.999f, 254}, Case{100, -1.0f, 0},
                   Case{0, 1000.0f, 0}}) {
        EXPECT_EQ(call_with(func_80010EE0, c.byte, c.factor), c.result) << c.byte << " " << c.factor;
    }
}

TEST_F(ScenePass, CaptionsBeforeTheirWindowSelectNoFontAndDrawNothing) {
    store_u32(rdram, font_count, 4);
    store_u32(rdram, font_index, 0);
    store_u32(rdram, script + 0x30, 1);
    store_u32(rdram, captions, 500);
    store_u32(rdram, captions + 4, 600);
    store_u32(rdram, captions + 0x38, 2);
    store_u32(rdram, scene_clock, 499);
    call(func_80012648, {captions});
    EXPECT_EQ(load_u32(rdram, font_index), 0u);
    EXPECT_TRUE(written().empty());
}

TEST_F(ScenePass, TheNoiseLineStaysInTheRightHalfAndAZeroWidthViewportIsSafe) {
    write_keys({{0, 100000, 1, 0, 0, 200, 100, 40.0f}, {100000, 100001, 1, 0, 0, 200, 100, 40.0f}});
    set_viewport(0, 0, 200, 100);
    // Starts the line outside its range, so the first frame already has to bring it up to at least
    // 200 / 2 = 100.
    store_u32(rdram, noise_line, 0);
    // The line's position and the extra line vary from frame to frame, so many frames are run and
    // bounds are checked rather than exact values.
    for (int frame = 0; frame < 200; ++frame) {
        restart_list();
        call(func_80012BBC);
        int32_t line = load_s32(rdram, noise_line);
        ASSERT_GE(line, 100) << frame;
        ASSERT_LE(line, 199) << frame;
        // Modes, bars and lines, the tint, the random line and maybe the wandering line.
        Commands all = written();
        // Eight bars and lines, the tint and the random line are ten rectangles of seven commands,
        // which with the modes makes 79; the wandering line makes it 86. Asserted first, since the
        // index below relies on it.
        ASSERT_TRUE(all.size() == 9 + 7 * 10 || all.size() == 9 + 7 * 11) << frame;
        // The tint is the ninth rectangle, so it starts at command 9 + 56 = 65, and its fourth
        // command carries the colour. The alpha varies between 64 and 95.
        Command tint_colour = all[9 + 7 * 8 + 3];
        EXPECT_EQ(tint_colour.w1 >> 8, 0x80C480u);
        EXPECT_GE(tint_colour.w1 & 0xFF, 64u);
        EXPECT_LE(tint_colour.w1 & 0xFF, 95u);
    }

    // A viewport of no width: no random line, and no division trap.
    write_keys({{0, 100000, 1, 0, 0, 0, 100, 40.0f}, {100000, 100001, 1, 0, 0, 0, 100, 40.0f}});
    // The pass draws with the viewport it finds, so the first of these frames needs the zero width
    // planted here; later ones get it from the keys.
    set_viewport(0, 0, 0, 100);
    for (int frame = 0; frame < 20; ++frame) {
        restart_list();
        call(func_80012BBC);
        // The lower bound is applied first, 0 / 2 = 0, then the upper one, 0 - 1 = -1. The upper
        // one wins when they cross; in the other order the line would end at 0.
        EXPECT_EQ(load_s32(rdram, noise_line), -1) << "clamped to vw / 2, then to vw - 1";
        size_t size = written().size();
        EXPECT_TRUE(size == 9 + 7 * 9 || size == 9 + 7 * 10) << frame;
    }
}

}  // namespace

}  // namespace scene_pass_test
