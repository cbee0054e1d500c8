// The in-game menu's page drawing: nothing on the status-list page, the panel image under every
// other page, the confirmation pages' two-line panels, and on the item pages the title and one
// line per item in its colour and layout, printed by the real text routines and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "text_fixture.h"

namespace pause_menu_drawing_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using test_support::Command;
using Commands = std::vector<Command>;
using Lines = std::vector<std::string>;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t screen_scale_x = 0x800A5DC8;
constexpr uint32_t screen_scale_y = 0x800A5DCC;
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t hud_image_buffer = 0x80164174;
constexpr uint32_t hud_image_id = 0x80164178;
constexpr uint32_t current_page = 0x80159684;
constexpr uint32_t titles_shown = 0x8015FCE0;
constexpr uint32_t ownership_flag = 0x800A8AD0;
constexpr uint32_t owner_index = 0x800A8AD2;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t item_suffix = 0x8009932C;
constexpr uint32_t centring_offset = 0x80099330;
constexpr uint32_t centring_width = 0x80099334;

constexpr uint32_t fonts_at = 0x80220000;
constexpr uint32_t sprites_at = 0x80230000;
constexpr uint32_t list = 0x80240000;
constexpr uint32_t image_buffer = 0x80250000;
constexpr uint32_t record = 0x80260000;
constexpr uint32_t texts = 0x80261000;

// The texture-image command of the panel image: it shows that the image was drawn.
constexpr Command panel_image = {0xFD100000, image_buffer};

class PauseMenuDrawing : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        text::install_text(rdram, fonts_at, 2, sprites_at);
        store_f32(rdram, screen_scale_x, 2.0f);
        store_f32(rdram, screen_scale_y, 0.5f);
        store_u32(rdram, screen_width, 320);
        store_u32(rdram, centring_offset, 4);
        store_f32(rdram, centring_width, 100.0f);
        store_u32(rdram, hud_image_buffer, image_buffer);
        store_u8(rdram, hud_image_id, 1);  // the panel image is in the buffer: nothing is read
        put(item_suffix, ":");
        put(0x80099368, "END?");  // page 5's lines
        put(0x80099370, "SURE");
        put(0x80099394, "RESTART?");  // page 6's
        put(0x800993A0, "REALLY");
        store_u32(rdram, current_page, 2);
        // Page 2: three items with texts at (10 + 20 i, 40 + 40 i), the cursor on item 1, titled.
        store_u32(rdram, record + 0x00, 1);
        store_u32(rdram, record + 0x04, 1);
        store_u32(rdram, record + 0x08, 1);
        store_u32(rdram, record + 0x10, 3);
        store_u32(rdram, record + 0x14, put(texts, "MENU"));
        store_u16(rdram, record + 0x18, 10);
        store_u16(rdram, record + 0x1A, 40);
        const char* item_texts[] = {"AB", "CD", "EF"};
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t item = record + 0x1C + 24 * i;
            store_u32(rdram, item + 0x00, put(texts + 0x10 * (i + 1), item_texts[i]));
            store_u16(rdram, item + 0x08, static_cast<uint16_t>(10 + 20 * i));
            store_u16(rdram, item + 0x0A, static_cast<uint16_t>(40 + 40 * i));
        }
    }

    uint32_t put(uint32_t address, const char* text) {
        recomp::copy_to_console(rdram, address, text, static_cast<uint32_t>(std::strlen(text) + 1));
        return address;
    }
    // Draws the page and returns what it wrote.
    Commands draw() {
        store_u32(rdram, display_list_head, list);
        call(func_8004556C, {record});
        return test_support::commands_between(rdram, list, load_u32(rdram, display_list_head));
    }
    // The printed lines, without the render, image and rectangle commands.
    Lines printed(const Commands& drawn) const {
        Lines lines;
        for (const std::string& line : text::describe(drawn, fonts_at, sprites_at)) {
            if (line.rfind("font", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    static bool has_panel_image(const Commands& drawn) {
        return std::find(drawn.begin(), drawn.end(), panel_image) != drawn.end();
    }
};

TEST_F(PauseMenuDrawing, TheStatusListPageDrawsNothingAndTheConfirmationPagesOnlyTheirPanels) {
    store_u32(rdram, current_page, 4);
    EXPECT_TRUE(draw().empty());

    struct Case {
        uint32_t page;
        Lines lines;  // centred on [0, 0): the panels' constants are 0 here
    };
    const Case cases[] = {
        {5, {"font 0 FFFFFFFF (-10,0) 'END?'", "font 0 FFFFFFFF (-10,0) 'SURE'"}},
        {6, {"font 0 FFFFFFFF (-20,0) 'RESTART?'", "font 0 FFFFFFFF (-15,0) 'REALLY'"}},
    };
    for (const Case& c : cases) {
        store_u32(rdram, current_page, c.page);
        Commands drawn = draw();
        EXPECT_TRUE(has_panel_image(drawn)) << c.page;
        EXPECT_EQ(printed(drawn), c.lines) << c.page << ": no title and no items";
    }
}

TEST_F(PauseMenuDrawing, AnItemPageShowsItsTitleAndItemsInTheirColours) {
    struct Case {
        const char* name;
        uint32_t shown;  // the titles-shown word
        uint16_t owned, owner;
        uint32_t players;
        Lines lines;
    };
    // The title centred in font 0 between 20 and 4 + 160 × 2; the items in font 1 at (2 x,
    // y / 2), each followed by the suffix; the cursor's item light red.
    const Lines title = {"font 0 FFFFFFFF (162,20) 'MENU'"};
    const Lines items = {"font 1 FFFFFFFF (20,20) 'AB:'", "font 1 FF8080FF (60,40) 'CD:'",
                         "font 1 FFFFFFFF (100,60) 'EF:'"};
    const Lines greyed = {"font 1 808080FF (20,20) 'AB:'", "font 1 FF8080FF (60,40) 'CD:'",
                          "font 1 808080FF (100,60) 'EF:'"};
    auto titled = [&title](const Lines& lines) {
        Lines all = title;
        all.insert(all.end(), lines.begin(), lines.end());
        return all;
    };
    const Case cases[] = {
        {"plain", 1, 0, 0, 1, titled(items)},
        {"titles hidden", 0, 0, 0, 1, items},
        {"held by controller 0", 1, 1, 0, 1, titled(items)},
        {"held by another controller", 1, 1, 2, 1, titled(greyed)},
        {"an owner index without the flag", 1, 0, 2, 1, titled(items)},
    };
    for (const Case& c : cases) {
        store_u32(rdram, titles_shown, c.shown);
        store_u16(rdram, ownership_flag, c.owned);
        store_u16(rdram, owner_index, c.owner);
        store_u32(rdram, player_count, c.players);
        Commands drawn = draw();
        EXPECT_TRUE(has_panel_image(drawn)) << c.name;
        EXPECT_EQ(printed(drawn), c.lines) << c.name;
    }

    store_u32(rdram, record + 0x14, 0);  // no title
    store_u32(rdram, titles_shown, 1);
    EXPECT_EQ(printed(draw()), items);
}

TEST_F(PauseMenuDrawing, SeveralPlayersGreyTheirItemsAndEveryLayoutPlacesTheTextItsWay) {
    // Item 2 is for one player only; a value word selects the text after item 0.
    store_u16(rdram, record + 0x1C + 24 * 2 + 0x14, 1);
    store_u32(rdram, record + 0x1C + 0x0C, 0x80262000);
    store_u32(rdram, 0x80262000, 1);
    store_u32(rdram, record + 0x1C + 0x10, 0x80262010);
    store_u32(rdram, 0x80262010, put(0x80262100, "NO"));
    store_u32(rdram, 0x80262014, put(0x80262110, "YES"));
    store_u32(rdram, titles_shown, 1);
    const std::string title = "font 0 FFFFFFFF (162,20) 'MENU'";

    struct Case {
        int32_t layout;
        uint32_t players;
        Lines lines;
    };
    const Case cases[] = {
        {1,
         1,
         {title, "font 1 FFFFFFFF (20,20) 'AB:YES'", "font 1 FF8080FF (60,40) 'CD:'",
          "font 1 FFFFFFFF (100,60) 'EF:'"}},
        {0,
         2,
         {title, "font 1 FFFFFFFF (20,20) 'AB:YES'", "font 1 FF8080FF (60,40) 'CD:'",
          "font 1 808080FF (100,60) 'EF:'"}},
        // Centred between 2 x and 4 + 2 × 100: "AB" (12 wide) from 20 to 204 at 106.
        {2,
         1,
         {title, "font 1 FFFFFFFF (106,20) 'ABYES'", "font 1 FF8080FF (126,40) 'CD'", "font 1 FFFFFFFF (146,60) 'EF'"}},
        // No item texts: only the value text, where the title left the text position.
        {3, 1, {title, "font 1 FFFFFFFF (182,20) 'YES'"}},
        {-1, 1, {title, "font 1 FFFFFFFF (182,20) 'YES'"}},
    };
    for (const Case& c : cases) {
        store_u32(rdram, record + 0x04, static_cast<uint32_t>(c.layout));
        store_u32(rdram, player_count, c.players);
        EXPECT_EQ(printed(draw()), c.lines) << "layout " << c.layout << ", " << c.players << " players";
    }
}

}  // namespace

}  // namespace pause_menu_drawing_test
