// The front end's pictures: the colour-indexed image with its palette load, the icons, the help
// hint and panel with its text (read back with the text reader) and the page background. The
// rectangles they hand to the tiled image routine are compared with what that
// routine writes for the expected arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "text_fixture.h"

namespace front_end_images_test {

namespace {

using generated_test::hex;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using recomp::store_u8;
using test_support::Command;
using Commands = std::vector<Command>;
using Lines = std::vector<std::string>;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t list = 0x80300000;
constexpr uint32_t scratch_list = 0x80340000;
constexpr uint32_t front_end_bundle = 0x80164038;
constexpr uint32_t menu_help_shown = 0x800A7250;
constexpr uint32_t bundle = 0x80200000;
constexpr uint32_t help_list = 0x80210000;
constexpr uint32_t text_fonts = 0x80380000;
constexpr uint32_t text_sprites = 0x80390000;

// Scales the drawers read: the image routine's, the icons' and the hint's; distinct values so
// that each rectangle shows which one it took.
constexpr uint32_t image_scale = 0x80098200;
constexpr uint32_t icon_scale = 0x800982FC;
constexpr uint32_t hint_scale = 0x80098300;

const Commands setup_2d = {
    {0xE7000000, 0}, {0xE3000A01, 0}, {0xFCFFFFFF, 0xFFFCF279}, {0xE200001C, 0x0F0A4000}, {0xE3000C00, 0},
    {0xE3000F00, 0}, {0xE3001201, 0}, {0xE3001402, 0x00000C00}, {0xE3001001, 0x00008000},
};

Commands palette_load(uint32_t palette) {
    return {{0xFD100000, palette}, {0xE8000000, 0},          {0xF5000100, 0x07000000},
            {0xE6000000, 0},       {0xF0000000, 0x073FC000}, {0xE7000000, 0}};
}

Commands joined(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Where image n of the test bundle lies (its palette, for colour-indexed ones).
uint32_t image_at(uint32_t n) {
    return bundle + 0x100 + 0x1000 * n;
}

class FrontEndImages : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, display_list_head, list);
        store_f32(rdram, 0x80095B30, 1024.0f);  // the tiled image routine's step factor
        store_f32(rdram, image_scale, 1.0f);
        store_f32(rdram, icon_scale, 0.5f);
        store_f32(rdram, hint_scale, 2.0f);
        for (uint32_t n = 0; n < 16; ++n) {
            store_u32(rdram, bundle + 4 * n, image_at(n) - bundle);
        }
        store_u32(rdram, front_end_bundle, bundle);
        generated_test::text::install_text(rdram, text_fonts, 3, text_sprites);
    }
    Lines described(const Commands& commands) const {
        return generated_test::text::describe(commands, text_fonts, text_sprites);
    }

    uint32_t head() const {
        return load_u32(rdram, display_list_head);
    }
    Commands written_since(uint32_t start) const {
        return test_support::commands_up_to_head(rdram, start);
    }

    // What the tiled image routine writes for an 8-bit colour-indexed image of w × h texels at
    // (x, y), one to one in 32-texel tiles, at `scale`.
    Commands tiled(uint32_t indices, uint32_t x, uint32_t y, uint32_t w, uint32_t h, float scale) {
        constexpr uint32_t pointer = 0x80350000;
        store_u32(rdram, pointer, scratch_list);
        call_with(func_80002920, pointer, indices, 2u, 1u, w, h, 32u, 32u, x, y, w, h, 0u, 0u, scale, scale);
        return test_support::commands_between(rdram, scratch_list, load_u32(rdram, pointer));
    }
    // The icon routine's commands for icon i at (x, y), written on their own.
    Commands icon(uint32_t i, uint32_t x, uint32_t y) {
        uint32_t saved = head();
        store_u32(rdram, display_list_head, scratch_list);
        call(func_80036970, {i, x, y});
        Commands commands = written_since(scratch_list);
        store_u32(rdram, display_list_head, saved);
        return commands;
    }
    Commands hint() {
        return joined({setup_2d,
                       {{0xFCFFFFFF, 0xFFFCF279}, {0xE3001001, 0x00008000}, {0xE200001C, 0x00504240}},
                       palette_load(image_at(14)),
                       tiled(image_at(14) + 512, 23, 211, 34, 13, 2.0f)});
    }

    uint32_t place_text(uint32_t address, const std::string& text) {
        recomp::copy_to_console(rdram, address, text.c_str(), static_cast<uint32_t>(text.size() + 1));
        return address;
    }
};

TEST_F(FrontEndImages, AnIndexedImageLoadsItsPaletteAndDrawsItsIndices) {
    call(func_80036820, {bundle, 3, 5, 6, 40, 20});
    EXPECT_EQ(written_since(list), joined({palette_load(image_at(3)), tiled(image_at(3) + 512, 5, 6, 40, 20, 1.0f)}));
    store_f32(rdram, image_scale, 4.0f);  // read at each call
    uint32_t start = head();
    call(func_80036820, {bundle, 3, 5, 6, 40, 20});
    EXPECT_EQ(written_since(start), joined({palette_load(image_at(3)), tiled(image_at(3) + 512, 5, 6, 40, 20, 4.0f)}));
}

TEST_F(FrontEndImages, AnIconIsATranslucentNineByNineImageOfTheFrontEndBundle) {
    call(func_80036970, {0x103, 70, 80});  // only the low byte counts: icon 3
    const Commands expected = joined({setup_2d,
                                      {{0xE3001001, 0x00008000}, {0xE200001C, 0x00504240}},
                                      palette_load(image_at(3)),
                                      tiled(image_at(3) + 512, 70, 80, 9, 9, 0.5f)});
    EXPECT_EQ(written_since(list), expected);

    for (uint32_t none : {0u, 0x100u}) {
        uint32_t start = head();
        call(func_80036970, {none, 70, 80});
        EXPECT_EQ(head(), start) << hex(none);
    }
}

TEST_F(FrontEndImages, TheHintIsDrawnAloneWhileTheHelpIsHidden) {
    store_u32(rdram, help_list, 0);
    store_u8(rdram, menu_help_shown, 0);
    call(func_80036C3C, {help_list});
    EXPECT_EQ(written_since(list), hint());  // no text
}

TEST_F(FrontEndImages, TheHelpPanelListsEachEntrysIconsAndLines) {
    // The text comes in font 0 and white whatever the text state held before.
    call(func_8005E284, {2});
    call(func_8005E348, {1, 2, 3, 4});
    struct Entry {
        uint8_t first_icon;
        uint8_t second_icon;
        uint8_t layout;
        std::vector<std::string> lines;
    };
    const Entry entries[] = {
        {1, 2, 0, {"Move", "Fire"}},
        {0, 5, 1, {"Centred"}},
        {0, 0, 2, {"not", "printed"}},  // another layout: no lines, y stays
        {3, 0, 0, {"Last"}},
    };
    store_u32(rdram, help_list, 4);
    uint32_t entry_address = help_list + 0x100;
    uint32_t text = help_list + 0x800;
    for (uint32_t e = 0; e < 4; ++e) {
        const Entry& entry = entries[e];
        store_u32(rdram, help_list + 4 + 4 * e, entry_address);
        store_u8(rdram, entry_address, entry.first_icon);
        store_u8(rdram, entry_address + 1, entry.second_icon);
        store_u8(rdram, entry_address + 2, entry.layout);
        store_u8(rdram, entry_address + 3, static_cast<uint8_t>(entry.lines.size()));
        for (uint32_t k = 0; k < entry.lines.size(); ++k) {
            store_u32(rdram, entry_address + 4 + 4 * k, place_text(text, entry.lines[k]));
            text += 0x40;
        }
        entry_address += 0x20;
    }
    store_u8(rdram, menu_help_shown, 1);
    call(func_80036C3C, {help_list});

    const Commands panel = {
        {0xE7000000, 0},          {0xFCFFFFFF, 0xFFFDF6FB}, {0xE200001C, 0x00504240}, {0xFA000101, 0x000000C8},
        {0xE446030C, 0x000A00B4}, {0xE1000000, 0},          {0xF1000000, 0x04000400},
    };
    // After each entry's icons the text render state, then its lines: left-aligned from x 75,
    // or centred between 75 and 275 ("Centred" is 35 wide).
    auto text_lines = [](std::initializer_list<std::string> lines) {
        return Lines(lines);
    };
    Lines expected = described(joined({hint(), panel, icon(1, 50, 55), icon(2, 60, 55)}));
    for (const Lines& part :
         {text_lines({"text state", "font 0 FFFFFFFF (75,55) 'Move'", "font 0 FFFFFFFF (75,70) 'Fire'"}),
          described(icon(5, 60, 85)), text_lines({"text state", "font 0 FFFFFFFF (157,85) 'Centred'", "text state"}),
          described(icon(3, 50, 100)), text_lines({"text state", "font 0 FFFFFFFF (75,100) 'Last'"})}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(described(written_since(list)), expected);
}

TEST_F(FrontEndImages, TheBackgroundTilesTheScreenWithTheTintedIntensityImage) {
    call(func_80037328);
    Commands expected = joined({setup_2d,
                                {{0xFC119623, 0xFF2FFFFF},
                                 {0xE3001001, 0},
                                 {0xFA000101, 0x236E23FF},
                                 {0xFD900000, image_at(11)},
                                 {0xF5900000, 0x07000200},
                                 {0xE6000000, 0},
                                 {0xF3000000, 0x077FF100},
                                 {0xE7000000, 0},
                                 {0xF5801000, 0x00000200},
                                 {0xF2000000, 0x001FC0FC}}});
    // Four rows of three 128 × 64 rectangles from the top left corner.
    const Command rectangles[] = {
        {0xE4200100, 0x00000000}, {0xE4400100, 0x00200000}, {0xE4600100, 0x00400000}, {0xE4200200, 0x00000100},
        {0xE4400200, 0x00200100}, {0xE4600200, 0x00400100}, {0xE4200300, 0x00000200}, {0xE4400300, 0x00200200},
        {0xE4600300, 0x00400200}, {0xE4200400, 0x00000300}, {0xE4400400, 0x00200300}, {0xE4600400, 0x00400300},
    };
    for (const Command& rectangle : rectangles) {
        expected.insert(expected.end(), {rectangle, {0xE1000000, 0}, {0xF1000000, 0x04000400}});
    }
    EXPECT_EQ(written_since(list), expected);
}

}  // namespace

}  // namespace front_end_images_test
