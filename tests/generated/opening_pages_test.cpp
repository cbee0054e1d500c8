// The pages from power-on to the main menu: the intro picture's 2 s, the notice's two texts of
// 3 s each (the second at once on a later entry), the title with Start, its 10-s
// demonstration and both on one frame, the two text pages, the controller set-up page's enter
// and the timed controller-pak poll; the page time is measured on the test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "front_end_fixture.h"
#include "generated/routines.h"
#include "support/game_data_cartridge.h"

namespace opening_pages_test {

namespace {

using namespace generated_test;
using namespace std::chrono_literals;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t intro_image = 0x800A7508;
constexpr uint32_t intro_path = 0x8009839C;
constexpr uint32_t intro_scale = 0x800983B4;
constexpr uint32_t notice_repeat = 0x800A7786;
constexpr uint32_t title_image = 0x800A7CA4;
constexpr uint32_t title_path = 0x80098844;
constexpr uint32_t title_scale = 0x80098888;
constexpr uint32_t option_row3_enabled = 0x800AB2E1;
constexpr uint32_t demo_mode = 0x800A72A9;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t setup_images = 0x80164000;
constexpr uint32_t setup_images_path = 0x80098C84;
constexpr uint32_t setup_rows = 0x80163EC0;

class OpeningPages : public FrontEndTest {
protected:
    Lines run(recomp_func_t* routine, std::initializer_list<uint32_t> arguments = {}) {
        log.clear();
        call(routine, arguments);
        note_cleared_edges();
        return log.lines();
    }
    uint64_t now() {
        call(func_800881F0);
        return recomp::result_u64(&ctx);
    }
    uint64_t page_start() const {
        return uint64_t{load_u32(rdram, front_end::page_time_high)} << 32 | load_u32(rdram, front_end::page_time_low);
    }
    // The full-screen picture of the bundle at `block`: image 1, 320 × 240 at `scale`.
    Commands picture(uint32_t block, float scale) {
        uint32_t palette = block + load_u32(rdram, block + 4);
        return joined({setup_2d_commands,
                       {{0xFCFFFFFF, 0xFFFCF279}, {0xE3001001, 0x00008000}},
                       palette_load_commands(palette),
                       tiled_image(palette, 0, 0, 320, 240, scale)});
    }
    bool is_free(uint32_t block) {
        const heap_testing::WalkedHeap heap = walk();  // kept alive while its block is read
        const heap_testing::WalkedBlock* walked = heap.block_holding(block);
        return walked != nullptr && walked->free;
    }
    std::string enter_line(uint32_t page) {
        return "enter " + std::to_string(page) + " a0=" + hex(record(page));
    }
    // Notes, when page `page` is entered, whether the picture in `image_word` is free already
    // and how many frames are pending.
    void note_entry(uint32_t page, uint32_t image_word) {
        on_page(page, enter, [this, image_word](uint8_t* rdram, recomp_context*) {
            note(std::string(is_free(load_u32(rdram, image_word)) ? "freed" : "kept") + ", pending " +
                 std::to_string(recomp::load_s16(rdram, front_end::pending_frames)));
        });
    }
};

TEST_F(OpeningPages, TheIntroShowsItsPictureForTwoSecondsThenFreesItAndGoesOnToPageThree) {
    const std::vector<uint8_t> bundle = bundle_content(3, 0x21);
    add_file(intro_path, "pictures/intro.bun", bundle);
    store_f32(rdram, intro_scale, 0.75f);
    note_entry(3, intro_image);

    EXPECT_EQ(run(func_80037838), Lines{});
    uint32_t block = load_u32(rdram, intro_image);
    EXPECT_TRUE(holds(block, bundle));
    EXPECT_EQ(page_start(), now());

    call(func_80037874, {front_end::display_list_head});
    EXPECT_EQ(written_since(scratch_list), picture(block, 0.75f));

    clock.advance(2000000us);
    EXPECT_EQ(run(func_80037B2C), Lines{});
    EXPECT_FALSE(is_free(block));
    clock.advance(1ms);
    EXPECT_EQ(run(func_80037B2C), (Lines{"button edges cleared", enter_line(3), "freed, pending 0"}));
    EXPECT_EQ(recomp::load_u16(rdram, front_end::frame_skip_request), 1u);  // this frame is given up
    EXPECT_EQ(load_u32(rdram, front_end::page), 3u);
}

TEST_F(OpeningPages, TheNoticeShowsThreeLinesThenSixEachForThreeSecondsThenLeavesForPageFour) {
    // The notice's lines (game data) and their rows.
    struct NoticeLine {
        uint32_t text;
        int32_t y;
    };
    const std::vector<NoticeLine> first_notice = {{0x800A763C, 115}, {0x800A7658, 127}, {0x800A7670, 139}};
    const std::vector<NoticeLine> second_notice = {{0x800A7688, 115}, {0x800A76B8, 127}, {0x800A76D8, 139},
                                                   {0x800A7704, 151}, {0x800A772C, 163}, {0x800A7758, 175}};
    for (const auto& notice : {first_notice, second_notice}) {
        for (const NoticeLine& line : notice) {
            place_text(line.text, "N" + hex(line.text));
        }
    }
    // The draw writes white text in the font the enter chose, centred, after the text render
    // state, and leaves the write pointer after it.
    auto draw = [&]() {
        call(func_8005E348, {1, 2, 3, 4});
        uint32_t head = load_u32(rdram, front_end::display_list_head);
        EXPECT_EQ(run(func_80037C00, {front_end::display_list_head}), Lines{});
        return printed_since(head);
    };
    auto shown = [&](const std::vector<NoticeLine>& notice) {
        Lines lines = {"text state"};
        for (const NoticeLine& line : notice) {
            lines.push_back(centred_line(0, "FFFFFFFF", line.y, "N" + hex(line.text)));
        }
        return lines;
    };
    auto enter_notice = [&]() {
        call(func_8005E284, {2});
        EXPECT_EQ(run(func_80037BCC), Lines{});
        EXPECT_EQ(text_font(), 0u);
    };

    store_u8(rdram, notice_repeat, 0);
    enter_notice();
    EXPECT_EQ(page_start(), now());
    EXPECT_EQ(draw(), shown(first_notice));
    clock.advance(3000000us);
    EXPECT_EQ(run(func_80037D9C), Lines{});
    EXPECT_EQ(load_u8(rdram, notice_repeat), 0u);
    clock.advance(1ms);
    EXPECT_EQ(run(func_80037D9C), Lines{});  // the second notice, with its own time
    EXPECT_EQ(load_u8(rdram, notice_repeat), 1u);
    EXPECT_EQ(page_start(), now());
    EXPECT_EQ(draw(), shown(second_notice));
    clock.advance(3000000us);
    EXPECT_EQ(run(func_80037D9C), Lines{});
    clock.advance(1ms);
    EXPECT_EQ(run(func_80037D9C), (Lines{"button edges cleared", enter_line(4)}));

    // Entered again, the notice shows its second text at once and leaves after 3 s.
    clock.advance(10s);
    enter_notice();
    EXPECT_EQ(draw(), shown(second_notice));
    clock.advance(3000000us);
    EXPECT_EQ(run(func_80037D9C), Lines{});
    clock.advance(1ms);
    EXPECT_EQ(run(func_80037D9C), (Lines{"button edges cleared", enter_line(4)}));
}

TEST_F(OpeningPages, TheTitleShowsItsPictureAndLinesAndStartOpensThePakPage) {
    const std::vector<uint8_t> bundle = bundle_content(2, 0x61);
    add_file(title_path, "pictures/title.bun", bundle);
    store_f32(rdram, title_scale, 1.25f);
    EXPECT_EQ(run(func_80038478), Lines{});
    uint32_t block = load_u32(rdram, title_image);
    EXPECT_TRUE(holds(block, bundle));
    EXPECT_EQ(page_start(), now());

    // The lines come in the font and colour earlier text left.
    place_text(0x8009885C, "OPTIONS");
    place_text(0x80098870, "PRESS START");
    call(func_8005E284, {2});
    call(func_8005E348, {0x10, 0x20, 0x30, 0x40});
    for (uint8_t enabled : {0, 1}) {
        SCOPED_TRACE(int(enabled));
        store_u8(rdram, option_row3_enabled, enabled);
        uint32_t start = load_u32(rdram, front_end::display_list_head);
        Lines expected = text::describe(picture(block, 1.25f), text_fonts, text_sprites);
        expected.push_back("text state");
        if (enabled != 0) {
            expected.push_back(centred_line(2, "10203040", 180, "OPTIONS"));
        }
        expected.push_back(centred_line(2, "10203040", 200, "PRESS START"));
        EXPECT_EQ(run(func_800384B4, {front_end::display_list_head}), Lines{});
        EXPECT_EQ(printed_since(start), expected);
    }

    // Start of another controller, or other buttons of the menu controller, do nothing.
    recomp::store_u16(rdram, 0x8016B078 + 6, 0x1000);
    set_buttons(0x8000 | 0x2000 | 0x0808);
    EXPECT_EQ(run(func_800387CC), Lines{});
    EXPECT_FALSE(is_free(block));

    note_entry(7, title_image);
    store_u8(rdram, front_end::pak_flow_reason, 0);
    set_buttons(0x9000);
    EXPECT_EQ(run(func_800387CC), (Lines{"button edges cleared", enter_line(7), "freed, pending 0"}));
    EXPECT_EQ(load_u8(rdram, front_end::pak_flow_reason), 1u);
    EXPECT_EQ(load_u32(rdram, front_end::page), 7u);
}

TEST_F(OpeningPages, TenSecondsOnTheTitleStartTheDemonstration) {
    store_u32(rdram, current_level, 2);
    store_u8(rdram, demo_mode, 0);
    store_u8(rdram, front_end::done, 0);
    add_file(title_path, "pictures/title.bun", bundle_content(2, 1));
    call(func_80038478);
    clock.advance(10000000us);
    EXPECT_EQ(run(func_80038838), Lines{});
    EXPECT_EQ(load_u8(rdram, demo_mode), 0u);
    EXPECT_EQ(load_u8(rdram, front_end::done), 0u);
    clock.advance(1ms);
    EXPECT_EQ(run(func_80038838), Lines{});
    EXPECT_EQ(load_u8(rdram, demo_mode), 1u);
    EXPECT_EQ(load_u32(rdram, current_level), 13u);
    EXPECT_EQ(load_u8(rdram, front_end::done), 1u);
}

// Start on the frame the 10 s pass: the first update leaves for page 7, whose second update
// then runs in place of the title's, so no demonstration starts.
TEST_F(OpeningPages, StartOnTheFrameTheTenSecondsPassWins) {
    prepare_frames();
    add_file(title_path, "pictures/title.bun", bundle_content(2, 1));
    // The title's record as the game data's page table holds it.
    const test_support::game_data::PageRoutines title = test_support::game_data::page_routines(4);
    set_page_slot(4, enter, title.enter);
    set_page_slot(4, draw, title.draw);
    set_page_slot(4, first_update, title.first_update);
    set_page_slot(4, second_update, title.second_update);
    call(func_800365D4, {4});
    clock.advance(10001ms);
    set_buttons(0x1000);
    log.clear();
    call(func_800364F8);
    const Lines& lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"button edges cleared", enter_line(7), "second 7"}));
    EXPECT_EQ(load_u8(rdram, demo_mode), 0u);
    EXPECT_EQ(load_u8(rdram, front_end::done), 0u);
    EXPECT_EQ(load_u32(rdram, front_end::page), 7u);
}

TEST_F(OpeningPages, TheTextPagesPrintTheirLinesOverThePageBackground) {
    store_u32(rdram, front_end::bundle, 0x80280000);
    store_u32(rdram, 0x80280000 + 4 * 11, 0x400);
    store_u32(rdram, front_end::display_list_head, 0x80370000);
    call(func_80037328);
    const Lines background = printed_since(0x80370000);
    struct PageLine {
        uint32_t text;
        int32_t y;
    };
    struct Case {
        recomp_func_t* draw;
        uint32_t font;
        std::vector<PageLine> lines;
    };
    const Case cases[] = {
        {func_800376BC, 2, {{0x80098304, 80}, {0x8009831C, 110}, {0x80098334, 140}}},
        {func_80037760, 1, {{0x80098350, 65}, {0x80098360, 90}, {0x80098370, 135}, {0x80098388, 160}}},
    };
    for (const Case& c : cases) {
        store_u32(rdram, front_end::display_list_head, scratch_list);
        Lines expected = background;
        expected.push_back("text state");
        for (const PageLine& line : c.lines) {
            place_text(line.text, "P" + hex(line.text));
            expected.push_back(centred_line(c.font, "FFFFFFFF", line.y, "P" + hex(line.text)));
        }
        EXPECT_EQ(run(c.draw, {front_end::display_list_head}), Lines{});
        EXPECT_EQ(printed_since(scratch_list), expected);
        EXPECT_EQ(text_font(), c.font);
    }
}

TEST_F(OpeningPages, TheControllerSetUpEnterLoadsItsImagesAndPutsEveryCursorOnTheDoneRow) {
    const std::vector<uint8_t> images = bundle_content(5, 0x33);
    add_file(setup_images_path, "pictures/pad.bun", images);
    store_u8(rdram, front_end::help_shown, 1);
    for (uint32_t i = 0; i < 4; ++i) {
        store_u32(rdram, setup_rows + 4 * i, i);
    }
    EXPECT_EQ(run(func_8003A7BC), Lines{});
    EXPECT_TRUE(holds(load_u32(rdram, setup_images), images));
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(load_u32(rdram, setup_rows + 4 * i), 10u) << i;
    }
    EXPECT_EQ(load_u8(rdram, front_end::help_shown), 0u);
}

}  // namespace

}  // namespace opening_pages_test
