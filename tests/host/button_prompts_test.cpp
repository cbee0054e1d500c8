// The button-prompt enhancement: the pictures, the capture of the game's sprites, their
// replacement by the pictures of the bound controls and their restoration byte for byte, the
// lazy re-application, the enlarged rectangle of a replaced sprite, and bad sprite files and
// failed allocations leaving the game's sprites alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "host/button_prompts.h"
#include "host/game_entry.h"
#include "host/options.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"

namespace button_prompts_test {

namespace {

using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;

// SetUp stores the sprite file's address in this console word, and tests point it elsewhere to
// move the file or to make it implausible.
constexpr uint32_t sprite_file_word = 0x8016A0E4;
constexpr uint32_t game_heap = 0x80141E48;
constexpr uint32_t heap_start = 0x80300000;
constexpr uint32_t file = 0x80200000;
// A palette of 256 two-byte entries (512 bytes), followed by 9 x 9 = 81 one-byte texels.
constexpr uint32_t image_size = 512 + 81;
// The 7 bytes between images belong to no sprite, but file_bytes() compares them too.
constexpr uint32_t image_stride = 600;  // images start at even addresses
// Eleven words, one per sprite, each the offset of its image from the start of the file.
constexpr uint32_t header_size = 4 * 11;

// Holds for the file at `file` only. Sprite 3, for example, lies at offset 44 + 3 * 600 = 1844.
uint32_t original_image(uint32_t id) {
    return file + header_size + image_stride * id;
}

// The texels of `image` expanded from its runs (and the total, which may differ from 1,024).
std::vector<uint8_t> expanded(const host::PromptImage& image) {
    std::vector<uint8_t> texels;
    for (std::size_t n = 0; n < image.run_count; ++n) {
        texels.insert(texels.end(), image.runs[n].length, image.runs[n].colour);
    }
    return texels;
}

// Gives each test a synthetic sprite file and a fresh heap in console memory, with the default
// controls. A test calls loaded() for the hook that captures the file and allocates the pictures,
// then set_controls() and apply() for a later change of options. Both calls return what was
// printed to stderr, so a test can tell work done from work skipped. Sprites 2, 3 and 4 are the
// replaceable ones, and slots 0, 1 and 2 stand for Start, A and B in that order.
class ButtonPrompts : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        host::set_controls_options(host::default_controls_options());
        write_sprite_file(file);
        store_u32(rdram, sprite_file_word, file);
        // 64 KiB has room for more than one 4,608-byte block, which the test that loads twice
        // depends on.
        create_heap(0x10000);
    }
    void TearDown() override {
        // Options and hooks are held outside the fixture, so both are put back here for whatever
        // test runs next in the process.
        host::set_controls_options(host::default_controls_options());
        generated::install_button_prompt_hooks({});
    }

    // A sprite file of sprites 0..10 at `at`, every byte of sprite n a pattern naming n.
    void write_sprite_file(uint32_t at) {
        for (uint32_t id = 0; id < 11; ++id) {
            uint32_t image = header_size + image_stride * id;
            store_u32(rdram, at + 4 * id, image);
            for (uint32_t k = 0; k < image_size; ++k) {
                // k % 13 stays below 16, so the high digit of a byte is its sprite's id: sprite 3
                // holds 0x30 to 0x3C. A byte copied from the wrong sprite therefore shows up in a
                // comparison.
                recomp::store_u8(rdram, at + image + k, static_cast<uint8_t>(0x10 * id + k % 13));
            }
        }
    }
    void create_heap(uint32_t size) {
        // The routine takes the heap, its first address and its end. A test may call this again to
        // replace the heap from SetUp with one of another size.
        call(func_80077C74, {game_heap, heap_start, heap_start + size});
    }
    // Reads byte by byte through load_u8, so the copy is in console address order.
    std::vector<uint8_t> bytes(uint32_t address, uint32_t size) const {
        std::vector<uint8_t> copy(size);
        for (uint32_t i = 0; i < size; ++i) {
            copy[i] = load_u8(rdram, address + i);
        }
        return copy;
    }
    // Covers the header words as well as the images, so a comparison also catches an offset that
    // was not put back.
    std::vector<uint8_t> file_bytes() const {
        return bytes(file, header_size + image_stride * 11);
    }
    // Style 0 keeps the original sprites, 1 is Xbox and 2 PlayStation. The other arguments are the
    // control codes that also number the pictures, with 0 for unbound. Every call starts from the
    // defaults, so nothing carries over from an earlier one.
    void set_controls(int32_t style, int32_t start, int32_t a, int32_t b) {
        host::ControlsOptions controls = host::default_controls_options();
        controls.button_prompt_style = style;
        controls.gamepad_bindings[6] = start;
        controls.gamepad_bindings[4] = a;
        controls.gamepad_bindings[5] = b;
        host::set_controls_options(controls);
    }
    std::string loaded() {
        testing::internal::CaptureStderr();
        host::button_prompts_on_textures_loaded(rdram, &ctx);
        return testing::internal::GetCapturedStderr();
    }
    std::string apply() {
        testing::internal::CaptureStderr();
        host::button_prompts_apply(rdram);
        return testing::internal::GetCapturedStderr();
    }
    // The replacements follow six other entries in image_addresses, so slot 1 (sprite 3) is entry
    // 7.
    uint32_t replacement(std::size_t slot) const {
        return static_cast<uint32_t>(host::button_prompt_state().image_addresses[6 + slot]);
    }
    // Whether sprite `id` shows picture `code` of `style` (palette and texels).
    bool shows_picture(uint32_t id, int32_t style, int32_t code) const {
        // Follows the offset word in the header, as that is what decides whether the original or
        // the replacement is shown. This reads the file at `file`, not one a test has moved.
        uint32_t palette = file + load_u32(rdram, file + 4 * id);
        const host::PromptImage& image = host::prompt_image(style, code);
        for (uint32_t n = 0; n < 256; ++n) {
            if (recomp::load_u16(rdram, palette + 2 * n) != image.palette[n]) {
                return false;
            }
        }
        return bytes(palette + 512, 1024) == expanded(image);
    }
};

TEST_F(ButtonPrompts, EveryPictureIsExactlyOneThousandAndTwentyFourTexelsAndRowZeroIsBlank) {
    for (int32_t style : {1, 2}) {
        std::set<std::vector<uint8_t>> distinct;
        for (int32_t code = 0; code <= host::last_prompt_control; ++code) {
            const host::PromptImage& image = host::prompt_image(style, code);
            std::vector<uint8_t> texels = expanded(image);
            EXPECT_EQ(texels.size(), 1024u) << style << " " << code;
            distinct.insert(texels);
            bool blank_palette = true;
            for (uint32_t n = 0; n < 256; ++n) {
                blank_palette = blank_palette && image.palette[n] == 0;
            }
            if (code == 0) {
                EXPECT_TRUE(blank_palette);
                EXPECT_EQ(image.run_count, 1u);
                EXPECT_EQ(texels, std::vector<uint8_t>(1024, 0));
            } else {
                EXPECT_FALSE(blank_palette) << style << " " << code;
            }
        }
        // The 25 include the blank picture of code 0, so 24 controls have a drawing.
        EXPECT_EQ(distinct.size(), 25u) << "every control has a picture of its own in style " << style;
    }
    EXPECT_NE(expanded(host::prompt_image(1, 1)), expanded(host::prompt_image(2, 1)));
    // Any other style draws Xbox pictures; a code out of range the blank one.
    EXPECT_EQ(&host::prompt_image(7, 3), &host::prompt_image(1, 3));
    // Compares addresses, not contents: the fallback must be the very same picture object.
    EXPECT_EQ(&host::prompt_image(1, 25), &host::prompt_image(1, 0));
}

TEST_F(ButtonPrompts, TheLoadCapturesAllocatesAndInstallsTheBoundPicturesThenOriginalStyleRestoresEveryByte) {
    const std::vector<uint8_t> original = file_bytes();
    std::string printed = loaded();
    const host::ButtonPromptState& state = host::button_prompt_state();
    ASSERT_TRUE(state.captured);
    ASSERT_TRUE(state.allocated);
    EXPECT_EQ(static_cast<uint32_t>(ctx.r4), game_heap);  // the allocation's arguments stay
    // Three pictures of 512 palette bytes and 32 x 32 texels: 3 * (512 + 1024) = 4608. The third
    // argument, 64, is the alignment checked on the block below.
    EXPECT_EQ(ctx.r5, 4608);
    EXPECT_EQ(ctx.r6, 64);
    uint32_t block = replacement(0);
    EXPECT_EQ(block % 64, 0u);
    EXPECT_EQ(
        printed,
        "[button-prompts] captured gamebuttons.ari at 80200000\n"
        "[button-prompts] allocated 32x32 enhanced prompt textures at " +
            [&] {
                // Eight hexadecimal digits and the terminating zero.
                char t[9];
                std::snprintf(t, sizeof t, "%08X", block);
                return std::string(t);
            }() +
            "\n[button-prompts] applied Xbox prompts\n");
    // The defaults: Xbox style, Start on Start (5), A on A (1), B on B (2).
    for (std::size_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(replacement(slot), block + 1536 * slot);
        // Header words are relative to the file even when the picture lies in the heap, outside
        // it. The heap is above the file here, so the difference is positive.
        EXPECT_EQ(load_u32(rdram, file + 4 * (2 + slot)), block + 1536 * slot - file) << slot;
    }
    EXPECT_TRUE(shows_picture(2, 1, 5));
    EXPECT_TRUE(shows_picture(3, 1, 1));
    EXPECT_TRUE(shows_picture(4, 1, 2));
    // The captured offset stays that of the game's own image (1844 for sprite 3) while the header
    // points at the replacement; the restore needs it.
    EXPECT_EQ(state.original_offsets[1], static_cast<int32_t>(original_image(3) - file));

    set_controls(2, 5, 1, 2);
    EXPECT_EQ(apply(), "[button-prompts] applied PlayStation prompts\n");
    EXPECT_TRUE(shows_picture(3, 2, 1));

    set_controls(0, 5, 1, 2);
    EXPECT_EQ(apply(), "[button-prompts] applied original N64 prompts\n");
    // Nothing was written over the images themselves, or what was written has been undone: header,
    // palettes, texels and gaps all match.
    EXPECT_EQ(file_bytes(), original);
}

TEST_F(ButtonPrompts, ABindingWithoutPictureRestoresOnlyItsSlotAndNothingChangedDoesNoWork) {
    // Copied before the load, since the test overwrites this image afterwards.
    const std::vector<uint8_t> sprite_4 = bytes(original_image(4), image_size);
    loaded();
    // The game's own sprite 4 spoiled while the replacement shows: the restore writes it back.
    recomp::fill_console(rdram, original_image(4), 0x77, image_size);
    set_controls(1, 5, 1, 0);  // N64 B unbound
    apply();
    EXPECT_TRUE(shows_picture(2, 1, 5));
    EXPECT_TRUE(shows_picture(3, 1, 1));
    EXPECT_EQ(load_u32(rdram, file + 4 * 4), original_image(4) - file);
    // The offset alone would show the spoiled image, so the restore has to write the captured
    // bytes as well.
    EXPECT_EQ(bytes(original_image(4), image_size), sprite_4);

    // A second escape with nothing changed writes nothing: a texel spoiled by hand stays.
    recomp::store_u8(rdram, replacement(0) + 512, 0xEE);
    EXPECT_EQ(apply(), "");
    EXPECT_EQ(load_u8(rdram, replacement(0) + 512), 0xEE);
    // A changed code in one slot is enough to trigger the work again, although the style is the
    // same.
    set_controls(1, 6, 1, 0);  // Start moved to Back: applied again
    EXPECT_EQ(apply(), "[button-prompts] applied Xbox prompts\n");
    EXPECT_TRUE(shows_picture(2, 1, 6));
}

// Calls the fix directly on a hand-built stack frame; the hooked game routine has its own test.
TEST_F(ButtonPrompts, AReplacedSpriteIsDrawnFromItsLargeTextureAtTheOriginalSize) {
    loaded();
    set_controls(1, 5, 0, 2);  // A unbound: sprite 3 is the game's own again
    apply();
    struct Case {
        uint32_t id;  // t8; its low byte counts
        bool enlarged;
    };
    // Sprite 5 has no slot. 0x104 has the low byte 4 and so counts as sprite 4.
    for (Case c : {Case{2, true}, Case{3, false}, Case{4, true}, Case{5, false}, Case{0x104, true}}) {
        recomp::StackFrame frame(rdram, &ctx, 0x40);
        uint32_t sp = static_cast<uint32_t>(ctx.r29);
        // Twelve words from sp + 0x10 fill the 0x40-byte frame to its end. The first two are the
        // texture's size, and the last two are scales, 1.0 as a float. The rest must come through
        // unchanged, which the comparison of all twelve checks.
        const uint32_t words[] = {9, 9, 32, 32, 40, 50, 9, 9, 0, 0, 0x3F800000, 0x3F800000};
        for (uint32_t n = 0; n < 12; ++n) {
            store_u32(rdram, sp + 0x10 + 4 * n, words[n]);
        }
        ctx.r24 = c.id;
        host::button_prompts_fix_sprite(rdram, &ctx);
        std::vector<uint32_t> after;
        for (uint32_t n = 0; n < 12; ++n) {
            after.push_back(load_u32(rdram, sp + 0x10 + 4 * n));
        }
        std::vector<uint32_t> expected(std::begin(words), std::end(words));
        if (c.enlarged) {
            expected[0] = expected[1] = 32;
            // 32 / 9 = 3.5555556 as a float: the scale grows with the texture, so the sprite
            // covers the same 9 pixels on screen.
            expected[10] = expected[11] = 0x40638E39;
        }
        EXPECT_EQ(after, expected) << c.id;
    }
}

TEST_F(ButtonPrompts, TheGamesSpriteDrawerTakesTheEnlargedTextureThroughTheHook) {
    host::install_game_hooks();
    const generated::ButtonPromptHooks& hooks = generated::button_prompt_hooks();
    EXPECT_EQ(hooks.on_textures_loaded, &host::button_prompts_on_textures_loaded);
    EXPECT_EQ(hooks.apply, &host::button_prompts_apply);
    EXPECT_EQ(hooks.fix_sprite, &host::button_prompts_fix_sprite);
    // Only the prompt hooks take part here.
    generated::install_frame_enhancement_hooks({});
    generated::install_controller_pak_hooks({});
    generated::install_game_music_hooks({});
    // The drawer reads these two values from console memory, so the test has to supply them.
    recomp::store_f32(rdram, 0x8009A35C, 1.0f);     // the sprite's texels per pixel
    recomp::store_f32(rdram, 0x80095B30, 1024.0f);  // the rectangle's step factor
    loaded();
    constexpr uint32_t pointer = 0x80400000, list = 0x80410000;
    struct Case {
        uint32_t id;
        uint32_t texture_width;
        uint32_t steps;
        uint32_t texels;
    };
    // Sprite 3 steps 1024 * 32 / 9 = 3640.9, cut to 3640, in each half of the word. Sprite 6 is
    // never replaced and keeps the plain step of 1024. Texels start 512 bytes into an image, after
    // its palette.
    const Case cases[] = {
        {3, 32, 3640u << 16 | 3640, replacement(1) + 512},  // 32 texels over 9 pixels
        {6, 9, 1024u << 16 | 1024, original_image(6) + 512},
    };
    for (const Case& c : cases) {
        store_u32(rdram, pointer, list);
        // The drawer appends to the list through `pointer` and advances it, so the commands
        // written lie between `list` and the new value.
        call(func_8005DED0, {pointer, c.id, 40, 50});
        std::vector<test_support::Command> commands =
            test_support::commands_between(rdram, list, load_u32(rdram, pointer));
        ASSERT_GE(commands.size(), 27u);
        // The low bits of the command hold the width less one: 31 for the picture, 8 for the
        // original.
        EXPECT_EQ(commands[17], (test_support::Command{0xFD480000 | (c.texture_width - 1), c.texels})) << c.id;
        EXPECT_EQ(commands[26].w1, c.steps) << c.id;
    }
}

TEST_F(ButtonPrompts, ALoadAtANewAddressCapturesAgainAndAllocatesANewBlock) {
    loaded();
    uint32_t first_block = replacement(0);
    constexpr uint32_t moved = 0x80240000;
    write_sprite_file(moved);
    // Only the game's pointer changes here; no load hook has run for the new file yet.
    store_u32(rdram, sprite_file_word, moved);
    // An escape before the next load sees the moved file: captured again, originals only.
    apply();
    EXPECT_EQ(host::button_prompt_state().file_address, moved);
    EXPECT_FALSE(host::button_prompt_state().allocated);
    // Offsets are relative to their file, so the original offset of sprite 3 is 1844 in the moved
    // file too.
    EXPECT_EQ(load_u32(rdram, moved + 4 * 3), original_image(3) - file);
    loaded();
    EXPECT_TRUE(host::button_prompt_state().allocated);
    EXPECT_NE(replacement(0), first_block);
    EXPECT_EQ(load_u32(rdram, moved + 4 * 3), replacement(1) - moved);
}

TEST_F(ButtonPrompts, ImplausibleSpriteFilesLeaveTheGamesSpritesUntouched) {
    struct Case {
        const char* name;
        uint32_t file_address;
        uint32_t id;
        uint32_t header_word;
    };
    // An id of 0 marks a case that is about the file's address and leaves the header alone. From
    // 0x807FFE00 to the end of memory at 0x80800000 there are 512 bytes, which a palette fills
    // with no room for texels; 0x807FFE04 is one word further.
    const Case cases[] = {
        {"file below the usable range", 0x80000200, 0, 0},
        {"file above the usable range", 0x807FFE04, 0, 0},
        {"header word above 0x7FFFFF", file, 3, 0x00800000},
        {"odd image address", file, 4, header_size + image_stride * 4 + 1},
        {"image whose texels pass the end of memory", 0x807FFE00, 0, 0},
    };
    for (const Case& c : cases) {
        // Rewritten for each case, or the header word spoiled by the previous one would still be
        // there.
        write_sprite_file(file);
        if (c.id != 0) {
            store_u32(rdram, file + 4 * c.id, c.header_word);
        }
        store_u32(rdram, sprite_file_word, c.file_address);
        // Taken after the header word is spoiled, so the check is that the load changes nothing,
        // not that it repairs the file.
        const std::vector<uint8_t> before = file_bytes();
        std::string printed = loaded();
        EXPECT_FALSE(host::button_prompt_state().captured) << c.name;
        EXPECT_FALSE(host::button_prompt_state().allocated) << c.name;
        EXPECT_EQ(printed, "") << c.name;
        EXPECT_EQ(file_bytes(), before) << c.name;
        // A later apply must stay silent as well, as there is no captured file to work on.
        EXPECT_EQ(apply(), "") << c.name;
    }
}

TEST_F(ButtonPrompts, AFailedAllocationKeepsTheOriginals) {
    // 0x1000 is 4,096 bytes, and it replaces the larger heap from SetUp.
    create_heap(0x1000);  // too small for the 4,608-byte block
    const std::vector<uint8_t> original = file_bytes();
    std::string printed = loaded();
    EXPECT_NE(printed.find("[button-prompts] unable to allocate enhanced prompt textures\n"), std::string::npos);
    // The capture comes first and stands on its own: it succeeds even though the allocation after
    // it fails.
    EXPECT_TRUE(host::button_prompt_state().captured);
    EXPECT_FALSE(host::button_prompt_state().allocated);
    EXPECT_EQ(file_bytes(), original);
    // Nothing to draw enlarged either.
    recomp::StackFrame frame(rdram, &ctx, 0x40);
    uint32_t sp = static_cast<uint32_t>(ctx.r29);
    store_u32(rdram, sp + 0x10, 9);
    // Sprite 3 would be enlarged with the default controls if the pictures had been allocated.
    ctx.r24 = 3;
    host::button_prompts_fix_sprite(rdram, &ctx);
    EXPECT_EQ(load_u32(rdram, sp + 0x10), 9u);
}

TEST_F(ButtonPrompts, PicturesWhoseRunsPassOrMissOneThousandAndTwentyFourTexelsAreRefused) {
    // Its contents do not matter, as only texels are written here.
    const std::array<uint16_t, 256> palette{};
    struct Case {
        std::vector<host::PromptRun> runs;
        bool accepted;
    };
    // Accepted only when the run lengths add up to exactly 1,024, as in 1000 + 24. Too few, none
    // at all, or a single run that is too long are all refused.
    const Case cases[] = {
        {{{1024, 3}}, true},           {{{1000, 3}, {24, 4}}, true},
        {{{1000, 3}, {25, 4}}, false},  // passes 1,024: stopped before writing past it
        {{{1000, 3}}, false},          {{}, false},
        {{{0xFFFF, 1}}, false},
    };
    constexpr uint32_t texels = 0x80500000;
    for (const Case& c : cases) {
        // Fills 76 bytes beyond the picture with a marker that none of the runs uses as a colour,
        // so the byte right after the 1,024 texels reveals an overrun.
        recomp::fill_console(rdram, texels, 0xAA, 1100);
        // The image only points at the palette and the runs, so both must outlive the call.
        host::PromptImage image{palette.data(), c.runs.data(), c.runs.size()};
        EXPECT_EQ(host::write_prompt_texels(rdram, texels, image), c.accepted) << c.runs.size();
        EXPECT_EQ(load_u8(rdram, texels + 1024), 0xAA) << "nothing written past the picture";
    }
}

}  // namespace

}  // namespace button_prompts_test
