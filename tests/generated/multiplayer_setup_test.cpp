// The multiplayer set-up page: the start-up's defaults, the enter routine's scene and models,
// the input (ready toggling, the three choices and their wrapping, B back from any player, all
// ready ending the front end, nothing without players) and the level preparation's step that
// writes the choices into the unit table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "menu_fixture.h"
#include "model_file_builder.h"
#include "skeleton_builders.h"

namespace multiplayer_setup_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t records = 0x80164060;
constexpr uint32_t rows = 0x800A7F24;
constexpr uint32_t ready = 0x80163FF4;
constexpr uint32_t joined_words = 0x800A7F14;
constexpr uint32_t model_blocks = 0x80164008;
constexpr uint32_t page_images = 0x80163ED0;
constexpr uint32_t value_table = 0x800A7F88;
constexpr uint32_t limits = 0x800A7F44;
constexpr uint32_t model_table = 0x800AC3F0;
constexpr uint32_t scene_view = 0x80142918;
constexpr uint32_t current_view = 0x80101510;

constexpr uint8_t player_controllers[] = {2, 3, 1};

uint32_t mp_record(uint32_t player) {
    return records + 16 * player;
}

class MultiplayerSetup : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        for (uint32_t player = 0; player < 3; ++player) {
            store_u8(rdram, front_end::menu_controller + player, player_controllers[player]);
        }
        store_u32(rdram, menu::player_count, 2);
        call(func_8003CFB4, {});
        for (uint32_t k = 0; k < 16; ++k) {
            store_u32(rdram, value_table + 4 * k, 0x100 + k);
        }
        store_u32(rdram, menu::chosen_level, 3);
        store_u32(rdram, limits + 4 * 3, 5);  // the second choice's limit at level 3
        allocate_blocks();
    }
    void allocate_blocks() {
        blocks.clear();
        for (uint32_t k = 0; k < 12; ++k) {
            blocks.push_back(heap_block());
            store_u32(rdram, k < 11 ? model_blocks + 4 * k : page_images, blocks.back());
        }
    }
    bool blocks_free() {
        for (uint32_t block : blocks) {
            if (!is_free(block)) {
                return false;
            }
        }
        return true;
    }
    Lines frame(std::initializer_list<uint16_t> pressed) {
        uint32_t player = 0;
        for (uint16_t buttons : pressed) {
            store_u16(rdram, 0x8016B078 + 124 * player_controllers[player++] + 6, buttons);
        }
        log.clear();
        call(func_8003D0F4, {});
        note_cleared_edges();
        return without_sound(log.lines());
    }
    std::array<uint32_t, 4> choices(uint32_t player) const {
        return {load_u32(rdram, mp_record(player)), load_u32(rdram, mp_record(player) + 4),
                load_u32(rdram, mp_record(player) + 8), load_u8(rdram, mp_record(player) + 12)};
    }
    void set_choices(uint32_t player, uint32_t first, uint32_t second, uint8_t third) {
        store_u32(rdram, mp_record(player), first);
        store_u32(rdram, mp_record(player) + 8, second);
        store_u8(rdram, mp_record(player) + 12, third);
    }

    std::vector<uint32_t> blocks;
};

TEST_F(MultiplayerSetup, StartUpWritesEachPlayersDefaults) {
    recomp::fill_console(rdram, records, 0xEE, 64);
    call(func_8003CFB4, {});
    const std::array<uint32_t, 4> expected[] = {{0, 1, 0, 0}, {1, 8, 1, 0}, {2, 10, 2, 0}, {3, 11, 3, 0}};
    for (uint32_t player = 0; player < 4; ++player) {
        EXPECT_EQ(choices(player), expected[player]) << player;
    }
}

TEST_F(MultiplayerSetup, EnterLoadsTheImagesAndModelsSetsUpTheSceneAndClearsTheReadyFlags) {
    const std::vector<uint8_t> content = bundle_content(12, 0x31);
    add_file(0x80098CB0, "pictures/mpsetup.bun", content);
    recomp::store_f32(rdram, 0x80098CD0, 0.25f);  // the light's direction
    recomp::store_f32(rdram, 0x80098CD4, -0.5f);
    recomp::store_f32(rdram, 0x80098CD8, 7.0f);  // the camera's z, field of view and distance
    recomp::store_f32(rdram, 0x80098CDC, 30.0f);
    recomp::store_f32(rdram, 0x80098CE0, 120.0f);
    recomp::copy_to_console(rdram, 0x80097B10, ".pak", 5);  // the packed files' suffix
    for (uint32_t k = 0; k < 11; ++k) {
        uint32_t entry = model_table + 12 * k;
        const std::string name = "model" + std::to_string(k) + ".mdl";  // not packed
        place_text(0x80291000 + 0x10 * k, name);
        device.add_file(name, model_file(k + 1));
        store_u32(rdram, entry, 0x80291000 + 0x10 * k);
        store_u16(rdram, entry + 4, static_cast<uint16_t>(k + 1));
        store_u16(rdram, entry + 6, k == 3 || k == 9 ? 1 : 0);
    }
    // The scene light's direction: normalised to length 1 and stored scaled by 120.
    recomp::store_f32(rdram, 0x80099078, 1.0f);
    recomp::store_f32(rdram, 0x80098EE0, 120.0f);
    for (uint32_t player = 0; player < 4; ++player) {
        store_u8(rdram, ready + player, 1);
    }
    struct Case {
        uint8_t flag;
        uint8_t third_choice;
    };
    for (Case c : {Case{0, 1}, Case{1, 2}}) {
        for (uint32_t player = 0; player < 4; ++player) {
            store_u8(rdram, mp_record(player) + 12, 1);
            store_u8(rdram, ready + player, 1);
        }
        store_u8(rdram, menu::multiplayer_mode_flag, c.flag);
        call(func_8005E284, {2});
        recomp::fill_console(rdram, 0x80164140, 0, 8);
        recomp::store_u16(rdram, 0x80164164, 0xFFFF);
        recomp::fill_console(rdram, scene_view, 0xEE, 960);
        recomp::store_f32(rdram, 0x80096160, 1.3333334f);  // the game's aspect for new views
        recomp::fill_console(rdram, 0x800B9830, 0xA5, 0x58);
        recomp::fill_console(rdram, 0x800B9990, 0xA5, 0x58);
        EXPECT_EQ(press(func_8003BD24, 0), Lines{}) << int{c.flag};
        // The model viewer's moving record initialised, its live record reset to a preset.
        EXPECT_EQ(load_u32(rdram, 0x800B9830 + 0x34), 32670u) << int{c.flag};
        EXPECT_EQ(load_u32(rdram, 0x800B9990 + 0x40), 25u) << int{c.flag};
        EXPECT_EQ(load_u32(rdram, 0x800B9990 + 0x4C), 0u) << int{c.flag};
        EXPECT_EQ(text_font(), 0u);
        // The scene's fixed view (mode 5) at (-5, 5, 7), level, with a field of view of 30 and the
        // game's aspect.
        const float view_words[] = {-5.0f, 5.0f, 7.0f, 0.0f, 0.0f, 0.0f};
        for (uint32_t k = 0; k < 6; ++k) {
            EXPECT_EQ(recomp::load_f32(rdram, scene_view + 4 * k), view_words[k]) << k;
        }
        EXPECT_EQ(load_u32(rdram, scene_view + 0x64), 5u);
        EXPECT_EQ(recomp::load_f32(rdram, scene_view + 0xBC), 30.0f);
        EXPECT_EQ(recomp::load_f32(rdram, scene_view + 0xC0), 1.3333334f);
        EXPECT_EQ(load_u32(rdram, scene_view + 0x68), 0u);  // it follows nothing
        EXPECT_TRUE(holds(load_u32(rdram, page_images), content));
        // Each model is loaded and relocated: its MeshList arrays and its parts' lists are console
        // addresses in its block; models 3 and 9 take model 0's part lists.
        const uint32_t model_0 = load_u32(rdram, model_blocks);
        for (uint32_t k = 0; k < 11; ++k) {
            const uint32_t model = load_u32(rdram, model_blocks + 4 * k);
            const uint32_t lists = load_u32(rdram, model + 8);
            EXPECT_EQ(lists, model + 12 * (k + 1) + 8) << k;
            const uint32_t owner = k == 3 || k == 9 ? model_0 : model;
            EXPECT_EQ(load_u32(rdram, lists), owner + first_list_offset(owner == model_0 ? 1 : k + 1)) << k;
            EXPECT_EQ(load_u32(rdram, load_u32(rdram, load_u32(rdram, model + 4)) + 4), model + 12 * (k + 1) + 32)
                << "the first material's texture record, " << k;
        }
        EXPECT_EQ(load_u32(rdram, current_view), scene_view);
        EXPECT_EQ(recomp::load_f32(rdram, scene_view + 0xA4), 120.0f);
        // One scene light, its colour and the ambient one's, its direction from the vector
        // (0.25, -0.5, -0.5): scaled to (40, -80, -80) in place, toward the light as bytes.
        EXPECT_EQ(recomp::load_u16(rdram, 0x80164164), 1u);
        EXPECT_EQ(load_u32(rdram, 0x80164140), 0xB4B4B4FFu);
        EXPECT_EQ(load_u32(rdram, 0x80164144), 0xDCDCDCFFu);
        EXPECT_EQ(recomp::load_f32(rdram, 0x800B9820), 40.0f);
        EXPECT_EQ(recomp::load_f32(rdram, 0x800B9824), -80.0f);
        EXPECT_EQ(recomp::load_f32(rdram, 0x800B9828), -80.0f);
        EXPECT_EQ(load_u32(rdram, 0x801640C0 + 16), 0xD8505000u);
        for (uint32_t player = 0; player < 4; ++player) {
            EXPECT_EQ(load_u8(rdram, ready + player), 0u) << player;
            EXPECT_EQ(load_u8(rdram, mp_record(player) + 12), c.third_choice) << player;
        }
    }
}

TEST_F(MultiplayerSetup, ANotReadyPlayerEditsTheRowsChoiceWrappingWithinItsRange) {
    struct Case {
        const char* name;
        uint32_t row;
        std::array<uint32_t, 3> before;  // first, second, third choice
        uint16_t pressed;
        std::array<uint32_t, 4> after;  // first, value, second, third
        uint32_t row_after;
    };
    const Case cases[] = {
        {"first choice right", 0, {1, 2, 0}, buttons::right, {2, 8, 2, 0}, 0},
        {"first choice 3 right wraps to 0", 0, {3, 2, 0}, buttons::c_right, {0, 8, 2, 0}, 0},
        {"first choice 0 left wraps to 3", 0, {0, 2, 0}, buttons::c_left, {3, 8, 2, 0}, 0},
        {"second choice at its limit right gives 0", 1, {1, 5, 0}, buttons::right, {1, 0x100, 0, 0}, 1},
        {"second choice 0 left gives the limit", 1, {1, 0, 0}, buttons::left, {1, 0x105, 5, 0}, 1},
        {"second choice right takes the value", 1, {1, 2, 0}, buttons::right, {1, 0x103, 3, 0}, 1},
        {"the second row takes the value without a step", 1, {1, 4, 0}, buttons::down, {1, 0x104, 4, 0}, 2},
        {"third choice 2 right wraps to 0", 2, {1, 2, 2}, buttons::right, {1, 8, 2, 0}, 2},
        {"third choice 0 left wraps to 2", 2, {1, 2, 0}, buttons::left, {1, 8, 2, 2}, 2},
        {"up from row 0 wraps to row 2", 0, {1, 2, 0}, buttons::up, {1, 8, 2, 0}, 2},
        {"C-down from row 2 wraps to row 0", 2, {1, 2, 0}, 0x0004, {1, 8, 2, 0}, 0},
        {"right and down: edit, then move", 0, {1, 2, 0}, buttons::right | buttons::down, {2, 8, 2, 0}, 1},
    };
    for (const Case& c : cases) {
        set_choices(1, c.before[0], c.before[1], static_cast<uint8_t>(c.before[2]));
        store_u32(rdram, mp_record(1) + 4, 8);
        store_u32(rdram, rows + 4, c.row);
        store_u8(rdram, ready + 1, 0);
        frame({0, c.pressed});
        EXPECT_EQ(choices(1), c.after) << c.name;
        EXPECT_EQ(load_u32(rdram, rows + 4), c.row_after) << c.name;
        EXPECT_EQ(choices(0), (std::array<uint32_t, 4>{0, 1, 0, 0})) << c.name;
    }
}

TEST_F(MultiplayerSetup, AReadyPlayerChangesNothingUntilASecondAMakesItNotReady) {
    store_u32(rdram, rows + 4, 1);
    store_u32(rdram, joined_words + 4, 0);
    frame({0, buttons::a});
    EXPECT_EQ(load_u8(rdram, ready + 1), 1u);
    EXPECT_EQ(load_u32(rdram, joined_words + 4), 1u);
    for (uint16_t pressed : {buttons::left, buttons::right, buttons::up, buttons::down, buttons::c_left}) {
        frame({0, pressed});
        EXPECT_EQ(choices(1), (std::array<uint32_t, 4>{1, 8, 1, 0})) << pressed;
        EXPECT_EQ(load_u32(rdram, rows + 4), 1u) << pressed;
    }
    store_u32(rdram, joined_words + 4, 0);
    frame({0, buttons::a});
    EXPECT_EQ(load_u8(rdram, ready + 1), 0u);
    EXPECT_EQ(load_u32(rdram, joined_words + 4), 0u);  // set only on becoming ready
    frame({0, buttons::right});
    EXPECT_EQ(choices(1)[2], 2u);
}

TEST_F(MultiplayerSetup, AnyPlayersBGoesBackFreeingThePagesBlocksOnce) {
    struct Case {
        const char* name;
        std::array<uint8_t, 2> ready_before;
        std::array<uint16_t, 2> pressed;
        std::array<uint32_t, 2> first_choices;  // the players before the B keep this frame's changes
    };
    const Case cases[] = {
        {"player 0's B", {0, 1}, {buttons::b, buttons::right}, {0, 1}},
        {"player 1's B while player 0 is ready", {1, 0}, {buttons::right, buttons::b}, {0, 1}},
        {"player 1's B after player 0's edit", {0, 0}, {buttons::right, buttons::b}, {1, 1}},
        {"both press B", {0, 0}, {buttons::b, buttons::b}, {0, 1}},
    };
    for (const Case& c : cases) {
        call(func_8003CFB4, {});
        allocate_blocks();
        store_u32(rdram, rows, 0);
        store_u32(rdram, rows + 4, 0);
        store_u8(rdram, ready, c.ready_before[0]);
        store_u8(rdram, ready + 1, c.ready_before[1]);
        store_u8(rdram, front_end::done, 0);
        EXPECT_EQ(frame({c.pressed[0], c.pressed[1]}), (Lines{"button edges cleared", enter_line(10)})) << c.name;
        EXPECT_TRUE(blocks_free()) << c.name;
        EXPECT_EQ(load_u8(rdram, front_end::done), 0u) << c.name;
        EXPECT_EQ(choices(0)[0], c.first_choices[0]) << c.name;
        EXPECT_EQ(choices(1)[0], c.first_choices[1]) << c.name;
        recomp::store_u16(rdram, front_end::pending_frames, 1);
    }
}

TEST_F(MultiplayerSetup, EveryPlayerReadyAtTheEndOfAFrameEndsTheFrontEnd) {
    struct Case {
        const char* name;
        int32_t players;
        std::array<uint8_t, 3> ready_before;
        std::array<uint16_t, 3> pressed;
        bool ends;
    };
    const Case cases[] = {
        {"the last player becomes ready", 2, {1, 0, 0}, {0, buttons::a, 0}, true},
        {"both become ready in one frame", 2, {0, 0, 0}, {buttons::a, buttons::a, 0}, true},
        {"one player of two is ready", 2, {1, 0, 0}, {0, buttons::right, 0}, false},
        {"player 0 becomes not ready", 2, {1, 1, 0}, {buttons::a, 0, 0}, false},
        {"the third player is not ready", 3, {1, 1, 0}, {0, 0, 0}, false},
        {"a player past the count is not asked", 2, {1, 1, 0}, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        allocate_blocks();
        store_u32(rdram, menu::player_count, static_cast<uint32_t>(c.players));
        for (uint32_t player = 0; player < 3; ++player) {
            store_u8(rdram, ready + player, c.ready_before[player]);
        }
        store_u8(rdram, front_end::done, 0);
        Lines lines = frame({c.pressed[0], c.pressed[1], c.pressed[2]});
        EXPECT_EQ(lines, Lines{}) << c.name;  // no page switch
        EXPECT_EQ(load_u8(rdram, front_end::done), c.ends ? 1u : 0u) << c.name;
        EXPECT_EQ(blocks_free(), c.ends) << c.name;
        recomp::store_u16(rdram, front_end::pending_frames, 1);
    }
}

TEST_F(MultiplayerSetup, WithoutPlayersTheInputDoesNothing) {
    for (int32_t players : {0, -1}) {
        store_u32(rdram, menu::player_count, static_cast<uint32_t>(players));
        log.clear();
        set_buttons(buttons::b);
        call(func_8003D0F4, {});
        EXPECT_EQ(log.lines(), Lines{}) << players;  // not even a menu sound
        EXPECT_EQ(load_u8(rdram, front_end::done), 0u) << players;
        EXPECT_FALSE(is_free(blocks[0])) << players;
    }
}

TEST_F(MultiplayerSetup, TheLevelsUnitTableTakesEachPlayersValueAndFirstChoice) {
    constexpr uint32_t placements = 0x80298000;
    constexpr uint32_t units = 0x80299000;
    struct Case {
        int32_t players;
        std::array<uint32_t, 3> keys;  // placement i's key
    };
    for (Case c : {Case{2, {0x31, 0x30, 0}}, Case{3, {0x32, 0x99, 0x30}}}) {
        recomp::fill_console(rdram, units, 0xEE, 64 * 8);
        for (uint32_t e = 0; e < 8; ++e) {
            store_u32(rdram, units + 64 * e + 4, 0x30 + e);  // entry e's key
        }
        for (uint32_t i = 0; i < 3; ++i) {
            store_u32(rdram, placements + 72 * i + 0x0C, c.keys[i]);
            set_choices(i, 7 + i, 0, 0);
            store_u32(rdram, mp_record(i) + 4, 0x200 + i);
        }
        store_u32(rdram, mp_record(3) + 4, 0x203);
        store_u32(rdram, menu::player_count, static_cast<uint32_t>(c.players));
        store_u32(rdram, units + 64 * 8, 0);  // the end of the unit table
        log.clear();
        call(func_8003D018, {placements, units});
        EXPECT_EQ(log.lines(), Lines{});

        // The first word of entries 0..3 takes the four values; the players' entries found by key
        // take their values and first choices (a key no entry holds is skipped); the entry after
        // the players ends the table.
        std::vector<std::array<uint32_t, 2>> words(8);
        for (uint32_t e = 0; e < 8; ++e) {
            words[e] = {load_u32(rdram, units + 64 * e), load_u32(rdram, units + 64 * e + 0x1C)};
        }
        if (c.players == 2) {
            const std::vector<std::array<uint32_t, 2>> after = {{0x201, 8},
                                                                {0x200, 7},
                                                                {0, 0xEEEEEEEE},
                                                                {0x203, 0xEEEEEEEE},
                                                                {0xEEEEEEEE, 0xEEEEEEEE},
                                                                {0xEEEEEEEE, 0xEEEEEEEE},
                                                                {0xEEEEEEEE, 0xEEEEEEEE},
                                                                {0xEEEEEEEE, 0xEEEEEEEE}};
            EXPECT_EQ(words, after);
        } else {
            const std::vector<std::array<uint32_t, 2>> after = {{0x202, 9},
                                                                {0x201, 0xEEEEEEEE},
                                                                {0x200, 7},
                                                                {0, 0xEEEEEEEE},
                                                                {0xEEEEEEEE, 0xEEEEEEEE},
                                                                {0xEEEEEEEE, 0xEEEEEEEE},
                                                                {0xEEEEEEEE, 0xEEEEEEEE},
                                                                {0xEEEEEEEE, 0xEEEEEEEE}};
            EXPECT_EQ(words, after);
        }
    }
}

// The drawing without players: the scene view, then its scissor, the page background, the
// frame's ten pictures from the page's image block, the icons' combiner and the model state;
// and the animation clock, reset on request.
class MultiplayerSetupDrawing : public MultiplayerSetup {
protected:
    void SetUp() override {
        MultiplayerSetup::SetUp();
        prepare_frames();
        store_u32(rdram, menu::player_count, 0);
        store_u32(rdram, current_view, scene_view);
        images = place_bundle(bundle_content(12, 0x40));
        store_u32(rdram, page_images, images);
        store_u32(rdram, front_end::bundle, place_bundle(bundle_content(12, 0x90)));
        recomp::store_f32(rdram, 0x80098200, 0.5f);  // the picture routine's texels per pixel
        recomp::store_f32(rdram, reset_angle, 1.5f);
        recomp::store_f32(rdram, reset_scale, 2.5f);
    }
    uint32_t place_bundle(const std::vector<uint8_t>& content) {
        uint32_t block = allocate(static_cast<uint32_t>(content.size()));
        recomp::copy_to_console(rdram, block, content.data(), static_cast<uint32_t>(content.size()));
        return block;
    }
    Commands picture(uint32_t n, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        uint32_t palette = images + load_u32(rdram, images + 4 * n);
        return joined({palette_load_commands(palette), tiled_image(palette, x, y, w, h, 0.5f)});
    }
    Commands draw() {
        uint32_t start = load_u32(rdram, front_end::display_list_head);
        call(func_8003BF20, {front_end::display_list_head});
        return written_since(start);
    }
    uint64_t now() {
        call(func_800881F0);
        return recomp::result_u64(&ctx);
    }
    // What the players' scenes read.
    void place_player_scenes() {
        // Every value's unit type draws class 0's model, a MeshList without parts; weapon type 0
        // has no model.
        constexpr uint32_t unit_type = 0x80290000;
        constexpr uint32_t weapon = 0x80290100;
        recomp::fill_console(rdram, blocks[0], 0, 12);
        for (uint32_t value = 0; value < 16; ++value) {
            store_u32(rdram, 0x800AC3C0 + 4 * value, unit_type);
        }
        store_u32(rdram, 0x800B0BC4, weapon);
        // Every pose set is set 0: a clip whose header says nothing; the playback rate is 0, so the
        // posing leaves the skeleton as it is.
        constexpr uint32_t clip = 0x80290200;
        constexpr uint32_t clip_header = 0x80290300;
        store_u32(rdram, 0x801CD7F4, clip);
        store_u32(rdram, clip, clip_header);
        store_u32(rdram, 0x801013E0, 0x80500000);  // the frame's matrix area
        // Each choice's name, each first choice's colour and icon, each player's icon position and
        // quadrant.
        place_text(0x80290400, "AB");
        for (uint32_t table : {0x800A7F34u, 0x800A7FB4u, 0x800A82CCu}) {
            for (uint32_t k = 0; k < 16; ++k) {
                store_u32(rdram, table + 4 * k, 0x80290400);
            }
        }
        for (uint32_t player = 0; player < 4; ++player) {
            store_u32(rdram, 0x800A8368 + 4 * player, 0x10203000 + 0x01010100 * player);  // colours
            store_u8(rdram, 0x800A7F10 + player, static_cast<uint8_t>(8 + player));       // icon pictures
            store_u32(rdram, 0x800A82D8 + 4 * player, 30 + 60 * player);                  // icon x
            store_u32(rdram, 0x800A82E8 + 4 * player, 60 + 20 * player);                  // icon y
            store_u16(rdram, 0x800A832A + 4 * player, static_cast<uint16_t>(26 + 136 * (player % 2)));
            store_u16(rdram, 0x800A833A + 4 * player, static_cast<uint16_t>(51 + 87 * (player / 2)));
        }
    }
    uint64_t clock_start() const {
        return uint64_t{load_u32(rdram, 0x80163E70)} << 32 | load_u32(rdram, 0x80163E74);
    }

    static constexpr uint32_t reset_angle = 0x80098D74;
    static constexpr uint32_t reset_scale = 0x80098D78;
    static constexpr uint32_t placement = 0x80163DF0;
    static constexpr uint32_t reset_request = 0x800A841C;
    uint32_t images = 0;
};

TEST_F(MultiplayerSetupDrawing, TheScenesScissorLeadsThePagesBackgroundAndFramePictures) {
    uint32_t before = load_u32(rdram, front_end::display_list_head);
    call(func_80037328, {});
    const Commands background = written_since(before);
    const Command rgba16{0xE3001001, 0x00008000};
    const Command translucent{0xE200001C, 0x00504240};
    Commands expected = joined({{{0xED060040, 0x004A0380}}, background, {rgba16, translucent}});
    struct Placed {
        uint32_t n, x, y, w, h;
    };
    const Placed pictures[] = {
        {10, 47, 26, 228, 13}, {4, 26, 16, 268, 3},   {4, 26, 48, 268, 3}, {2, 26, 134, 133, 3}, {2, 26, 221, 133, 3},
        {3, 162, 134, 132, 3}, {3, 162, 221, 132, 3}, {5, 23, 16, 3, 208}, {6, 159, 51, 3, 173}, {7, 294, 16, 3, 208}};
    for (const Placed& p : pictures) {
        expected = joined({expected, picture(p.n, p.x, p.y, p.w, p.h)});
    }
    // No players: the icons' combiner alone, then the pipe sync and the model's combiner.
    expected = joined({expected, {{0xFC119623, 0xFF2FFFFF}, {0xE7000000, 0}, {0xFCFFFFFF, 0xFFFCF279}}});

    const Commands written = draw();
    auto scissor = std::find(written.begin(), written.end(), Command{0xED060040, 0x004A0380});
    ASSERT_NE(scissor, written.end());
    ASSERT_GE(static_cast<size_t>(written.end() - scissor), expected.size());
    EXPECT_EQ(Commands(scissor, scissor + static_cast<std::ptrdiff_t>(expected.size())), expected);
    // The text afterwards is clipped to the whole screen.
    auto full = std::find(scissor + static_cast<std::ptrdiff_t>(expected.size()), written.end(),
                          Command{0xED000000, 0x005003C0});
    EXPECT_NE(full, written.end());
}

TEST_F(MultiplayerSetupDrawing, TheAnimationClockResetsOnRequestAndAlwaysRestartsFromNow) {
    struct Case {
        const char* name;
        uint16_t request;
    };
    for (Case c : {Case{"no request", 0}, Case{"reset requested", 1}}) {
        SCOPED_TRACE(c.name);
        recomp::fill_console(rdram, 0x80163E50, 0x11, 32);  // both time words of every player
        recomp::fill_console(rdram, placement, 0x22, 48);
        store_u32(rdram, 0x80163E70, 0);
        store_u32(rdram, 0x80163E74, 5);
        store_u16(rdram, 0x80163E78, 7);
        store_u16(rdram, 0x80163E7A, 9);
        store_u16(rdram, reset_request, c.request);
        clock.advance(std::chrono::milliseconds(3));
        draw();
        EXPECT_EQ(recomp::load_u16(rdram, reset_request), 0u);
        EXPECT_EQ(clock_start(), now());
        std::vector<uint32_t> placement_words(12);
        for (uint32_t k = 0; k < 12; ++k) {
            placement_words[k] = load_u32(rdram, placement + 4 * k);
        }
        std::vector<uint32_t> times(8);
        for (uint32_t k = 0; k < 8; ++k) {
            times[k] = load_u32(rdram, 0x80163E50 + 4 * k);
        }
        if (c.request == 0) {
            EXPECT_EQ(placement_words, std::vector<uint32_t>(12, 0x22222222));
            EXPECT_EQ(times, std::vector<uint32_t>(8, 0x11111111));
            EXPECT_EQ(recomp::load_u16(rdram, 0x80163E78), 7u);
            EXPECT_EQ(recomp::load_u16(rdram, 0x80163E7A), 9u);
        } else {
            const uint32_t angle = std::bit_cast<uint32_t>(1.5f);
            const uint32_t scale = std::bit_cast<uint32_t>(2.5f);
            const uint32_t kept = 0x22222222;
            EXPECT_EQ(placement_words,
                      (std::vector<uint32_t>{angle, 0, 0, kept, 0, 0, 0, kept, scale, scale, scale, kept}));
            EXPECT_EQ(times, std::vector<uint32_t>(8, 0));
            EXPECT_EQ(recomp::load_u16(rdram, 0x80163E78), 1u);
            EXPECT_EQ(recomp::load_u16(rdram, 0x80163E7A), 0u);
        }
    }
}

TEST_F(MultiplayerSetupDrawing, EachPlayerGetsAnIconInItsColourAQuadrantAndItsAnimationTime) {
    place_player_scenes();
    store_u32(rdram, joined_words + 4, 1);  // player 1 plays the joined animation
    for (uint32_t players : {2u, 3u, 4u}) {
        SCOPED_TRACE(players);
        store_u32(rdram, menu::player_count, players);
        for (uint32_t player = 0; player < 4; ++player) {
            set_choices(player, (player + 1) % 4, player, 0);  // first choice: colour and icon
        }
        store_u16(rdram, reset_request, 1);
        draw();
        clock.advance(std::chrono::milliseconds(7));
        const Commands written = draw();

        Commands icons{{0xFC119623, 0xFF2FFFFF}};
        for (uint32_t player = 0; player < players; ++player) {
            uint32_t choice = (player + 1) % 4;
            icons = joined({icons,
                            {{0xFA000101, (0x10203000 + 0x01010100 * choice) | 0xFF}},
                            picture(8 + choice, 30 + 60 * player, 60 + 20 * player, 48, 30)});
        }
        icons = joined({icons, {{0xE7000000, 0}, {0xFCFFFFFF, 0xFFFCF279}}});
        auto start = std::search(written.begin(), written.end(), icons.begin(), icons.end());
        EXPECT_NE(start, written.end()) << "each player's colour and icon after the frame";

        // The last player's quadrant stays in the scene view: 130 × 83 from its corner.
        uint32_t last = players - 1;
        const std::array<int16_t, 4> quadrant = {
            static_cast<int16_t>(26 + 136 * (last % 2)), static_cast<int16_t>(51 + 87 * (last / 2)),
            static_cast<int16_t>(26 + 136 * (last % 2) + 130), static_cast<int16_t>(51 + 87 * (last / 2) + 83)};
        std::array<int16_t, 4> rect{};
        for (uint32_t k = 0; k < 4; ++k) {
            rect[k] = recomp::load_s16(rdram, scene_view + 0x388 + 2 * k);
        }
        EXPECT_EQ(rect, quadrant);

        // 7 ms later: the joined player's joined time, every other player's idle time.
        for (uint32_t player = 0; player < 4; ++player) {
            bool drawn = player < players;
            EXPECT_EQ(load_u32(rdram, 0x80163E50 + 4 * player), drawn && player != 1 ? 7u : 0u) << player;
            EXPECT_EQ(load_u32(rdram, 0x80163E60 + 4 * player), drawn && player == 1 ? 7u : 0u) << player;
        }
    }
}

// The elapsed time is the console ticks since the last frame over 46,875 (ticks per
// millisecond), truncated, taken from the whole 64-bit difference: a player's time word grows by
// it. 100 seconds pass 2^32 ticks and tell 46,875 from any other divisor.
TEST_F(MultiplayerSetupDrawing, TheElapsedMillisecondsAreTheTicksSinceTheLastFrameOver46875) {
    place_player_scenes();
    store_u32(rdram, menu::player_count, 1);
    store_u32(rdram, joined_words, 0);
    struct Case {
        const char* name;
        std::chrono::microseconds step;
        uint32_t milliseconds;
    };
    const Case cases[] = {
        {"no time", std::chrono::microseconds(0), 0},
        {"under a millisecond", std::chrono::microseconds(999), 0},
        {"one millisecond", std::chrono::microseconds(1000), 1},
        {"under two milliseconds", std::chrono::microseconds(1999), 1},
        {"100 seconds", std::chrono::seconds(100), 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u16(rdram, reset_request, 1);
        draw();
        ASSERT_EQ(load_u32(rdram, 0x80163E50), 0u);
        clock.advance(c.step);
        draw();
        EXPECT_EQ(load_u32(rdram, 0x80163E50), c.milliseconds);
    }
}

// With a rate of 2 and the posing's time scale of 4 a clip of duration 30 lasts 60 ms, two per
// key-time unit. Each drawn player's skeleton (unit slot = player) is posed from its value's
// idle clip at its idle time, or from the joined clip at its joined time while it has joined;
// the joined animation ends once its time passes 0.5 x 30 / 2 = 7.5 ms: both times and the
// joined word go back to 0 and the next frame plays the idle clip again.
TEST_F(MultiplayerSetupDrawing, EachPlayerIsPosedFromItsClipAtItsTimeAndTheJoinedAnimationEndsOnce) {
    using namespace generated_test::units;
    place_player_scenes();
    preset_posing_constants(rdram);
    const SyntheticSkeleton skeleton = tree_skeleton();
    SyntheticClip idle, joined_clip;
    joined_clip.key_times = {0, 4, 20};
    install_skeleton(rdram, skeleton, 0x802E8000);
    install_clip(rdram, 1, idle, 0x802E0000);
    install_clip(rdram, 2, joined_clip, 0x802E4000);
    store_u32(rdram, 0x800A826C, 1);  // value 0's pose sets: idle 1, joined 2
    store_u32(rdram, 0x800A826C + 4, 2);
    store_u32(rdram, 0x800A83EC, 2);         // the rate
    store_u32(rdram, 0x800A83E4 + 0x0C, 1);  // played forward, no play flags
    store_u16(rdram, 0x800A83E4 + 0x14, 0);
    recomp::store_f32(rdram, 0x80098D7C, 0.5f);  // the joined animation's end factor
    store_u32(rdram, 0x80101504, 0);             // a level's posing: no root translation
    store_u32(rdram, menu::player_count, 2);
    for (uint32_t player = 0; player < 2; ++player) {
        set_choices(player, player, 0, 0);
        store_u32(rdram, mp_record(player) + 4, 0);  // value 0
    }
    store_u32(rdram, joined_words, 0);
    store_u32(rdram, joined_words + 4, 1);
    store_u16(rdram, reset_request, 1);
    draw();

    struct Pose {
        const SyntheticClip* clip;
        uint32_t key, next;
        float fraction;
    };
    struct Frame {
        const char* what;
        uint32_t idle_time[2];
        uint32_t joined_time[2];
        uint32_t joined[2];
        Pose pose[2];
    };
    // Clip time t is key-time unit t / 2: idle keys at 0, 10 and 20, joined keys at 0, 4 and 20.
    const Frame frames[] = {
        {"5 ms", {5, 0}, {0, 5}, {0, 1}, {{&idle, 0, 1, 0.25f}, {&joined_clip, 0, 1, 0.625f}}},
        {"10 ms: the joined animation is over",
         {10, 0},
         {0, 0},
         {0, 0},
         {{&idle, 0, 1, 0.5f}, {&joined_clip, 0, 1, 0}}},
        {"15 ms: idle again", {15, 5}, {0, 0}, {0, 0}, {{&idle, 0, 1, 0.75f}, {&idle, 0, 1, 0.25f}}},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        clock.advance(std::chrono::milliseconds(5));
        draw();
        for (uint32_t player = 0; player < 2; ++player) {
            SCOPED_TRACE(player);
            EXPECT_EQ(load_u32(rdram, 0x80163E50 + 4 * player), f.idle_time[player]);
            EXPECT_EQ(load_u32(rdram, 0x80163E60 + 4 * player), f.joined_time[player]);
            EXPECT_EQ(load_u32(rdram, joined_words + 4 * player), f.joined[player]);
            const Pose& pose = f.pose[player];
            const auto reference = reference_pose(*pose.clip, skeleton, pose.key, pose.next, pose.fraction, false);
            const uint32_t bones = 0x8014E678 + 1344 * player;
            for (uint32_t part = 0; part < skeleton_parts; ++part) {
                for (uint32_t e = 0; e < 16; ++e) {
                    const double wanted = reference[part][e];
                    EXPECT_NEAR(load_f32(rdram, bones + 64 * part + 4 * e), wanted,
                                1e-3 * std::max(1.0, std::fabs(wanted)))
                        << "part " << part << " element " << e;
                }
            }
        }
    }
}

}  // namespace

}  // namespace multiplayer_setup_test
