// The HUD around its drawing: the level's set-up loads the map image and parameters, the icon
// file and the scope overlay through the file layer into the game heap; the view scale and
// margins; and the frame's HUD pass, which draws each player's map or radar panel and the open
// page of the in-game menu at the whole screen's scale. The panels and the page drawing are the
// built routines: the expected lists take their commands from direct calls of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "heap_fixture.h"
#include "hud_commands.h"
#include "math_fixture.h"
#include "memory_file_device.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "text_fixture.h"

namespace hud_pass_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using test_support::Command;
using Commands = std::vector<Command>;

// Checks the routines around the HUD's drawing in three groups, each planting the globals it needs
// in console memory. The level set-up tests serve files from memory and inspect the heap buffers
// and map words left behind; the scale tests check the numbers stored for the view and the whole
// screen. The pass tests compare the frame's display list with the fixed state block followed by
// the commands the panel and page routines write when called directly. Those direct calls borrow
// the whole screen's scale and a list of their own, then put the view's scale back before the pass
// runs.
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t level_map_table = 0x800A5FF0;
constexpr uint32_t level_map_record = 0x80163DC0;
constexpr uint32_t level_map_image = 0x80163DE4;
constexpr uint32_t map_width = 0x80163DE0;
constexpr uint32_t map_height = 0x80163DDC;
constexpr uint32_t map_offset_x = 0x80163D84;
constexpr uint32_t map_offset_y = 0x80163D88;
constexpr uint32_t map_origin_x = 0x80163D8C;
constexpr uint32_t map_origin_z = 0x80163D90;
constexpr uint32_t map_scale_x = 0x80163DD4;
constexpr uint32_t map_scale_z = 0x80163DD8;
constexpr uint32_t hud_icon_file = 0x80163DD0;
constexpr uint32_t scope_image = 0x80164174;
constexpr uint32_t scope_image_kind = 0x80164178;
constexpr uint32_t hud_icon_file_name = 0x80097F40;
constexpr uint32_t scope_image_file_name = 0x80097F50;
constexpr uint32_t hud_scale_x = 0x80163DC4;
constexpr uint32_t hud_scale_y = 0x80163DC8;
constexpr uint32_t screen_hud_scale_x = 0x800A5DC8;
constexpr uint32_t screen_hud_scale_y = 0x800A5DCC;
constexpr uint32_t view_margin_x = 0x800A5DC0;
constexpr uint32_t view_margin_y = 0x800A5DC4;
constexpr uint32_t screen_size_index = 0x800A7264;
constexpr uint32_t screen_size_table = 0x800A726C;
constexpr uint32_t reference_width = 0x80097F68;
constexpr uint32_t reference_height = 0x80097F70;
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t screen_height = 0x8015FCCC;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t split_map_visible = 0x800A5DD0;
constexpr uint32_t current_page = 0x80159684;
constexpr uint32_t page_table = 0x800AA688;
constexpr uint32_t active_unit_list = 0x801670A0;
constexpr uint32_t active_unit_count = 0x80167154;
constexpr uint32_t checkpoint_count = 0x8014D96C;
constexpr uint32_t radar_size = 0x80098164;

// --- level set-up -------------------------------------------------------------------------------

constexpr uint32_t names = 0x80300000;
constexpr uint32_t map_record = 0x80301000;
// A 512-byte palette followed by one byte for each pixel of a 72 x 72 map.
constexpr uint32_t map_file_size = 512 + 72 * 72;
constexpr uint32_t icon_file_size = 0x300;
constexpr uint32_t scope_file_size = 0x1000;

// Bytes rise by 13 and wrap at 256, so seed 3 starts 3, 16, 29. Files with different seeds differ
// at every offset, and a copy shifted by a few bytes does not match either, so a mixed-up or
// misplaced load is noticed.
std::vector<uint8_t> file_of(uint32_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + 13 * i);
    }
    return bytes;
}

class HudSetUp : public heap_testing::HeapFixture {
protected:
    // The heap has to exist before the level set-up runs, because the loaded files go into it. If
    // creating it fails, the fatal check here also keeps the test body from running.
    void SetUp() override {
        HeapFixture::SetUp();
        device.install(rdram, &ctx);
        ASSERT_EQ(create(0x40000), 1u);
        put(hud_icon_file_name, "icons.bin");
        put(scope_image_file_name, "scope.img");
        device.add_file("icons.bin", file_of(icon_file_size, 1));
        device.add_file("scope.img", file_of(scope_file_size, 2));
        device.add_file("map3.img", file_of(map_file_size, 3));
        // The record: offsets -5 and 7, origin (100, -50), scales (0.25, 0.5).
        store_u32(rdram, map_record + 0x00, put(names, "map3.img"));
        // No check expects this half-word to turn up anywhere; it separates the name pointer from
        // the two offset bytes.
        store_u16(rdram, map_record + 0x04, 0xEEEE);
        // As a signed byte 0xFB is -5. Widened without its sign it would come out as 251, which
        // the test of the copied parameters would catch.
        store_u8(rdram, map_record + 0x06, 0xFB);
        store_u8(rdram, map_record + 0x07, 0x07);
        store_f32(rdram, map_record + 0x08, 100.0f);
        store_f32(rdram, map_record + 0x0C, -50.0f);
        store_f32(rdram, map_record + 0x10, 0.25f);
        store_f32(rdram, map_record + 0x14, 0.5f);
        store_u32(rdram, current_level, 3);
    }
    // Returning the address lets a string be planted and its pointer stored in one expression, as
    // the record's first word is.
    uint32_t put(uint32_t address, const char* text) {
        recomp::copy_to_console(rdram, address, text, static_cast<uint32_t>(std::strlen(text) + 1));
        return address;
    }
    // Whether the buffer at `address` is 64-byte aligned and holds the file.
    ::testing::AssertionResult holds(uint32_t address, uint32_t size, uint8_t seed) const {
        // Zero needs its own test, because 0 % 64 is 0 and a buffer that was never allocated would
        // otherwise count as aligned.
        if (address == 0 || address % 64 != 0) {
            return ::testing::AssertionFailure() << "buffer " << std::hex << address;
        }
        std::vector<uint8_t> bytes(size);
        recomp::copy_from_console(bytes.data(), rdram, address, size);
        if (bytes != file_of(size, seed)) {
            return ::testing::AssertionFailure() << "content";
        }
        return ::testing::AssertionSuccess();
    }
    // Map words as an earlier level left them.
    void earlier_map() {
        // The value 0x1234 matches none of the record's parameters, so a word that still holds it
        // was not written and any other value came from the routine.
        for (uint32_t word : {map_width, map_height, map_offset_x, map_offset_y, map_origin_x, map_origin_z,
                              map_scale_x, map_scale_z}) {
            store_u32(rdram, word, 0x1234);
        }
        // Both values differ from what the set-up should leave: the image must become a new buffer
        // or zero, and the kind must become 1. Starting from those results would hide a missing
        // store.
        store_u32(rdram, level_map_image, 0x80123400);
        store_u8(rdram, scope_image_kind, 2);
    }

    MemoryFileDevice device;
};

TEST_F(HudSetUp, ALevelWithAMapLoadsItsImageAndCopiesTheRecordsParameters) {
    earlier_map();
    // The table holds one 4-byte record pointer per level, and the fixture makes level 3 the
    // current one.
    store_u32(rdram, level_map_table + 4 * 3, map_record);
    call(func_8002FA80);

    EXPECT_EQ(load_u32(rdram, level_map_record), map_record);
    EXPECT_TRUE(holds(load_u32(rdram, level_map_image), map_file_size, 3));
    EXPECT_EQ(load_u32(rdram, map_width), 72u);
    EXPECT_EQ(load_u32(rdram, map_height), 72u);
    EXPECT_EQ(load_u32(rdram, map_offset_x), static_cast<uint32_t>(-5)) << "sign-extended";
    EXPECT_EQ(load_u32(rdram, map_offset_y), 7u);
    EXPECT_EQ(load_f32(rdram, map_origin_x), 100.0f);
    EXPECT_EQ(load_f32(rdram, map_origin_z), -50.0f);
    EXPECT_EQ(load_f32(rdram, map_scale_x), 0.25f);
    EXPECT_EQ(load_f32(rdram, map_scale_z), 0.5f);
    EXPECT_TRUE(holds(load_u32(rdram, hud_icon_file), icon_file_size, 1));
    EXPECT_TRUE(holds(load_u32(rdram, scope_image), scope_file_size, 2));
    EXPECT_EQ(load_u8(rdram, scope_image_kind), 1u);
    // One read each for the map, the icons and the scope overlay.
    EXPECT_EQ(device.reads().size(), 3u);
    EXPECT_EQ(device.open_files(), 0u);
}

TEST_F(HudSetUp, WithoutARecordTheMapWordsStayButTheImageIsGoneAndTheHudFilesStillLoad) {
    struct Case {
        const char* name;
        uint32_t record;
        bool map_words_set;
    };
    // The second case separates the record from its image: the parameters are copied even though
    // the file cannot be opened, and just the image pointer ends up zero.
    const Case cases[] = {
        {"no record", 0, false},
        {"a record whose file is missing", map_record, true},
    };
    // Overwrites the name the record already points to with one the device does not have. The
    // first case has no record and is not affected by it.
    put(names, "gone.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated for each case, since the call before has cleared the image pointer and set the
        // kind to 1.
        earlier_map();
        store_u32(rdram, level_map_table + 4 * 3, c.record);
        call(func_8002FA80);
        EXPECT_EQ(load_u32(rdram, level_map_record), c.record);
        EXPECT_EQ(load_u32(rdram, level_map_image), 0u);
        EXPECT_EQ(load_u32(rdram, map_width), c.map_words_set ? 72u : 0x1234u);
        EXPECT_EQ(load_u32(rdram, map_offset_x), c.map_words_set ? static_cast<uint32_t>(-5) : 0x1234u);
        // Compared as raw bits, because the word holds either the float 0.5 or the untouched
        // 0x1234, which was stored as an integer.
        EXPECT_EQ(load_u32(rdram, map_scale_z), c.map_words_set ? std::bit_cast<uint32_t>(0.5f) : 0x1234u);
        EXPECT_TRUE(holds(load_u32(rdram, hud_icon_file), icon_file_size, 1));
        EXPECT_TRUE(holds(load_u32(rdram, scope_image), scope_file_size, 2));
        EXPECT_EQ(load_u8(rdram, scope_image_kind), 1u);
        EXPECT_EQ(device.open_files(), 0u);
    }
}

// --- scale and margins --------------------------------------------------------------------------

using HudScale = test_support::ConsoleTest;

TEST_F(HudScale, TheViewScaleIsKeptAndTheWholeScreenScaleComesFromTheScreenSizeEntry) {
    // Entry 2 of the table (the index is a signed byte); entry 0 is a decoy.
    store_u16(rdram, screen_size_table + 0, 111);
    store_u16(rdram, screen_size_table + 2, 222);
    // An entry takes 6 bytes, with the width at byte 0 and the height at byte 2, so entry 2 starts
    // at byte 12. Using the decoy at entry 0 would give 111 / 3 and 222 / 240.
    store_u16(rdram, screen_size_table + 12, 500);
    store_u16(rdram, screen_size_table + 14, 480);
    store_u8(rdram, screen_size_index, 2);
    store_f64(rdram, reference_width, 3.0);
    store_f64(rdram, reference_height, 240.0);
    // The two arguments are the view's scale and are stored unchanged. The whole screen's scale
    // does not depend on them: it is 500 / 3 across and 480 / 240 = 2 down.
    call_with(func_8002FB7C, 0.75f, 1.25f);
    EXPECT_EQ(load_f32(rdram, hud_scale_x), 0.75f);
    EXPECT_EQ(load_f32(rdram, hud_scale_y), 1.25f);
    EXPECT_EQ(load_f32(rdram, screen_hud_scale_x), static_cast<float>(500.0 / 3.0)) << "divided in double";
    EXPECT_EQ(load_f32(rdram, screen_hud_scale_y), 2.0f);
}

TEST_F(HudScale, TheViewMarginsAreTruncatedTowardZero) {
    struct Case {
        float left, top;
        uint32_t x, y;
    };
    // Rounding down would turn -3.7 into -4 rather than -3, and rounding to nearest would turn
    // 79.9 into 80. NaN has no integer value and 1e10 is above the largest signed word,
    // 2147483647; both must give 0x7FFFFFFF, where a plain C++ cast would be undefined.
    const Case cases[] = {
        {79.9f, 60.0f, 79, 60},
        {-3.7f, 0.5f, static_cast<uint32_t>(-3), 0},
        {std::numeric_limits<float>::quiet_NaN(), 1e10f, 0x7FFFFFFF, 0x7FFFFFFF},  // invalid conversions
    };
    for (const Case& c : cases) {
        call_with(func_8002FBFC, c.left, c.top);
        EXPECT_EQ(load_u32(rdram, view_margin_x), c.x) << c.left;
        EXPECT_EQ(load_u32(rdram, view_margin_y), c.y) << c.top;
    }
}

// --- the HUD pass -------------------------------------------------------------------------------

constexpr uint32_t fonts_at = 0x80220000;
constexpr uint32_t sprites_at = 0x80230000;
constexpr uint32_t list = 0x80400000;
constexpr uint32_t reference_list = 0x80410000;
constexpr uint32_t unit = 0x80420000;
constexpr uint32_t controls = 0x80430000;  // 0x100 bytes per player control object
constexpr uint32_t camera = 0x80438000;
constexpr uint32_t page_record = 0x80440000;
constexpr uint32_t texts = 0x80441000;
constexpr uint32_t panel_image = 0x80450000;

const Commands& state_block = generated_test::hud_state_block;

class HudPass : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        text::install_text(rdram, fonts_at, 2, sprites_at);
        // The view's scale, and the whole screen's the panels must see.
        store_f32(rdram, hud_scale_x, 0.5f);
        // None of the four scale values are equal, so a panel drawn at the view's scale, or with x
        // and y exchanged, can be told from one drawn at the whole screen's.
        store_f32(rdram, hud_scale_y, 0.75f);
        store_f32(rdram, screen_hud_scale_x, 2.0f);
        store_f32(rdram, screen_hud_scale_y, 1.5f);
        // Odd sizes make the halving visible: 321 / 2 is 160 and 241 / 2 is 120.
        store_u32(rdram, screen_width, 321);
        store_u32(rdram, screen_height, 241);
        // A map: its image word (the panel only passes the address on) and a 72 × 72 panel.
        store_u32(rdram, level_map_image, 0x80460000);
        store_u32(rdram, map_width, 72);
        store_u32(rdram, map_height, 72);
        store_f32(rdram, map_scale_x, 1.0f);
        store_f32(rdram, map_scale_z, 1.0f);
        store_f32(rdram, radar_size, 72.0f);
        // Every player's unit: one that shows on maps, in the list.
        store_u32(rdram, unit + 0x38, 0x10000000);
        store_u32(rdram, active_unit_list, unit);
        store_u32(rdram, active_unit_count, 1);
        store_u32(rdram, checkpoint_count, 0);
        // The four players share one unit and one camera, each through a control object of its
        // own.
        for (uint32_t p = 0; p < 4; ++p) {
            store_u32(rdram, player_objects + 4 * p, control(p));
            store_u32(rdram, control(p) + 0x18, unit);
            store_u32(rdram, control(p) + 0x20, camera);
        }
        // The in-game menu's page 2: one item, closed.
        store_u32(rdram, current_page, 2);
        store_u32(rdram, page_table + 4 * 2, page_record);
        // The record's first word tells whether the page is open. It starts at 0, so the panel
        // tests get no menu commands in their lists.
        store_u32(rdram, page_record + 0x00, 0);
        store_u32(rdram, page_record + 0x04, 1);
        store_u32(rdram, page_record + 0x10, 1);
        store_u32(rdram, page_record + 0x1C, texts);
        recomp::copy_to_console(rdram, texts, "AB", 3);
        recomp::copy_to_console(rdram, 0x8009932C, ":", 2);  // the items' suffix
        store_u16(rdram, page_record + 0x1C + 0x08, 10);
        store_u16(rdram, page_record + 0x1C + 0x0A, 40);
        store_u32(rdram, scope_image, panel_image);
        // With another kind the page's panel would first be read from its file, and this fixture
        // installs no file device.
        store_u8(rdram, scope_image_kind, 1);  // the menu's panel image is in the buffer
    }
    static uint32_t control(uint32_t p) {
        return controls + 0x100 * p;
    }

    // Settings go to the first players in order, and a player beyond the end of `settings` keeps
    // the byte already there. The count is stored separately, so it can be larger than the four
    // control objects that exist.
    void players(uint32_t count, const std::vector<uint8_t>& settings) {
        store_u32(rdram, player_count, count);
        uint32_t p = 0;
        for (uint8_t setting : settings) {
            store_u8(rdram, control(p++) + 0x8C, setting);
        }
    }

    // Rewinding the head first means the result holds this pass alone, however many ran before it
    // in the same test.
    Commands pass() {
        store_u32(rdram, display_list_head, list);
        call(func_8002FC1C);
        return test_support::commands_between(rdram, list, load_u32(rdram, display_list_head));
    }

    // What a routine writes when called directly at the whole screen's scale.
    Commands reference(recomp_func_t* routine, std::initializer_list<uint32_t> arguments) {
        // The scales are moved as raw words, so what is put back is bit for bit what was there.
        uint32_t view_x = load_u32(rdram, hud_scale_x);
        uint32_t view_y = load_u32(rdram, hud_scale_y);
        // The panel and page routines take their scale from these two words rather than as
        // arguments, so the words have to hold the whole screen's values during the direct call.
        store_u32(rdram, hud_scale_x, load_u32(rdram, screen_hud_scale_x));
        store_u32(rdram, hud_scale_y, load_u32(rdram, screen_hud_scale_y));
        store_u32(rdram, display_list_head, reference_list);
        call(routine, arguments);
        // Without this the next pass would start at the whole screen's scale, and the check that
        // it leaves 0.5 and 0.75 behind would fail.
        store_u32(rdram, hud_scale_x, view_x);
        store_u32(rdram, hud_scale_y, view_y);
        return test_support::commands_between(rdram, reference_list, load_u32(rdram, display_list_head));
    }
    Commands map_at(uint32_t x, uint32_t y) {
        return reference(func_800350D0, {x, y});
    }
    // The radar is drawn for one player and needs that player's control object; the map needs a
    // position alone.
    Commands radar_at(uint32_t p, uint32_t x, uint32_t y) {
        return reference(func_80035EF8, {control(p), x, y});
    }
};

TEST_F(HudPass, EachPlayerCountDrawsItsPanelsInTheirPlacesAtTheWholeScreensScale) {
    struct Panel {
        bool radar;
        uint32_t player;  // whose control object the radar is given
        uint32_t x, y;
    };
    struct Case {
        const char* name;
        uint32_t count;
        std::vector<uint8_t> settings;
        uint8_t split_map;
        bool map_image;
        std::vector<Panel> panels;
    };
    // With one or two players, setting 1 asks for the map and 2 for the radar, while 0 and 3 draw
    // nothing. Three or four players get one shared map, subject to the split map switch, at 160 -
    // 36 = 124 and 120 - 36 = 84. A missing map image drops the map but not the other player's
    // radar. Counts of 0 and 5 draw no panel.
    const Case cases[] = {
        {"one player with the map", 1, {1}, 0, true, {{false, 0, 25, 241 - 97}}},
        {"one player with the radar", 1, {2}, 0, true, {{true, 0, 25, 241 - 97}}},
        {"one player with neither", 1, {3}, 1, true, {}},
        {"two players", 2, {1, 2}, 0, true, {{false, 0, 25, 45}, {true, 1, 25, 158}}},
        {"two players, no map image", 2, {1, 2}, 0, false, {{true, 1, 25, 158}}},
        {"two players, radar and nothing", 2, {2, 0}, 0, true, {{true, 0, 25, 45}}},
        {"three players, split map off", 3, {1, 1, 2}, 0, true, {}},
        // (321 / 2 - 72 / 2, 241 / 2 - 72 / 2): the players' settings are not consulted.
        {"three players, split map on", 3, {0, 2, 2}, 1, true, {{false, 0, 124, 84}}},
        {"four players, split map on", 4, {2, 2, 2, 2}, 1, true, {{false, 0, 124, 84}}},
        {"no players", 0, {1}, 1, true, {}},
        {"five players", 5, {1, 1, 1, 1}, 1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        players(c.count, c.settings);
        store_u8(rdram, split_map_visible, c.split_map);
        store_u32(rdram, level_map_image, c.map_image ? 0x80460000 : 0);
        // The state commands are expected in every case, even when no panel follows them.
        Commands expected = state_block;
        for (const Panel& panel : c.panels) {
            // The direct calls run after this case's words are stored, because they read the same
            // console memory as the pass and must see the same map image. Panels are appended in
            // the order the pass should draw them.
            expected = expected + (panel.radar ? radar_at(panel.player, panel.x, panel.y) : map_at(panel.x, panel.y));
        }
        EXPECT_EQ(pass(), expected);
        EXPECT_EQ(load_f32(rdram, hud_scale_x), 0.5f) << "the view's scale is back";
        EXPECT_EQ(load_f32(rdram, hud_scale_y), 0.75f);
    }
}

TEST_F(HudPass, TheSplitMapIsCentredWithHalvingsTruncatedTowardZero) {
    // No settings are given, since with three players they are not consulted.
    players(3, {});
    store_u8(rdram, split_map_visible, 1);
    store_u32(rdram, screen_width, static_cast<uint32_t>(-3));  // -3 / 2 = -1
    store_u32(rdram, screen_height, 7);                         // 7 / 2 = 3
    store_u32(rdram, map_width, 5);                             // 2
    store_u32(rdram, map_height, static_cast<uint32_t>(-5));    // -2
    // x is -1 - 2 = -3 and y is 3 - (-2) = 5. Halving by rounding down, as an arithmetic shift
    // does, would give -2 - 2 = -4 and 3 - (-3) = 6. The negative position is passed as its 32-bit
    // pattern.
    EXPECT_EQ(pass(), state_block + map_at(static_cast<uint32_t>(-3), 5));
}

TEST_F(HudPass, TheMenusCurrentPageIsDrawnOnlyWhileItIsOpen) {
    // Without players no panel is drawn, so whatever follows the state block comes from the menu.
    players(0, {});
    EXPECT_EQ(pass(), state_block) << "closed";

    store_u32(rdram, page_record + 0x00, 1);
    Commands page = reference(func_8004556C, {page_record});
    // Makes sure the reference really contains the panel's drawing. If the direct call wrote
    // nothing, the comparison below would also accept a pass that left the page out.
    ASSERT_NE(std::find(page.begin(), page.end(), Command{0xFD100000, panel_image}), page.end())
        << "the page draws its panel";
    EXPECT_EQ(pass(), state_block + page);

    // Page 2 stays marked as open here, so an unchanged state block shows that the pass looks at
    // the current page's record and not at every page in the table.
    store_u32(rdram, current_page, 3);  // page 3's record is closed
    store_u32(rdram, page_table + 4 * 3, page_record + 0x200);
    EXPECT_EQ(pass(), state_block);
}

}  // namespace

}  // namespace hud_pass_test
