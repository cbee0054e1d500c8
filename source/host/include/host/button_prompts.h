#pragma once
// The button-prompt enhancement: while the prompt style is Xbox or PlayStation, the game's
// 9 × 9 button sprites of N64 Start, A and B (sprite ids 2, 3 and 4 of the game's button-sprite
// file) are replaced in console memory by 32 × 32 pictures of the pad controls bound to those
// actions, drawn at the original size; "Original N64", or a binding without a picture, brings
// the game's own sprites back byte for byte. The game's text code reaches it through three
// hooks, all on the console thread that runs the text code.
#include <array>
#include <cstddef>
#include <cstdint>

#include "recomp/context.h"

namespace host {

inline constexpr std::size_t prompt_slot_count = 3;
inline constexpr uint32_t prompt_side = 32;
inline constexpr uint32_t prompt_texel_count = prompt_side * prompt_side;
inline constexpr uint32_t sprite_side = 9;
inline constexpr uint32_t sprite_texel_count = sprite_side * sprite_side;
inline constexpr std::size_t palette_colours = 256;
// Every prompt slot's sprite id and the binding action that selects its picture.
inline constexpr std::array<uint32_t, prompt_slot_count> prompt_sprite_ids = {2, 3, 4};
inline constexpr std::array<std::size_t, prompt_slot_count> prompt_actions = {6, 4, 5};  // Start, A, B

// One run of a picture: `length` texels of colour index `colour`.
struct PromptRun {
    uint16_t length;
    uint8_t colour;
};

// A 32 × 32 picture: its palette (256 colours, 16-bit RGBA as the game's lookup table) and its
// texels as runs, row by row.
struct PromptImage {
    const uint16_t* palette;
    const PromptRun* runs;
    std::size_t run_count;
};

// The picture of game-pad control `code` (0..24; 0 is a blank picture) in prompt style `style`
// (2 PlayStation, anything else Xbox). A code outside 0..24 gives the blank picture.
const PromptImage& prompt_image(int32_t style, int32_t code);
inline constexpr int32_t last_prompt_control = 24;

// What the enhancement knows of the loaded sprite file and what it last applied.
struct ButtonPromptState {
    uint64_t file_address = 0;
    bool captured = false;
    bool allocated = false;
    int32_t applied_style = 3;  // 3: no style applied since the last reset
    std::array<int32_t, prompt_slot_count> applied_bindings{};
    std::array<int32_t, prompt_slot_count> original_offsets{};
    // Original palettes [0..2], original texels [3..5], replacement palettes [6..8],
    // replacement texels [9..11], by slot.
    std::array<uint64_t, 4 * prompt_slot_count> image_addresses{};
    std::array<std::array<uint16_t, palette_colours>, prompt_slot_count> saved_palettes{};
    std::array<std::array<uint8_t, sprite_texel_count>, prompt_slot_count> saved_texels{};
};

// The one state, for inspection (the hooks own it).
const ButtonPromptState& button_prompt_state();

// At the end of func_8005E140: forgets everything, captures the newly loaded sprite file,
// allocates the replacement block from the game heap (leaving a0..a2 as that call's
// arguments) and applies the current options.
void button_prompts_on_textures_loaded(uint8_t* rdram, recomp_context* ctx);
// At the start of func_8005E36C: applies the prompt style and bindings when they changed.
void button_prompts_apply(uint8_t* rdram);
// Inside func_8005DED0, before its rectangle is drawn: a replaced sprite (id in t8) is drawn
// from its 32 × 32 texture over the original 9 × 9 pixels.
void button_prompts_fix_sprite(uint8_t* rdram, recomp_context* ctx);

// Steps of the hooks: saving the originals of the sprite file at `file_address`, putting one
// slot's original back, and writing a picture's runs as texels at `texels`: false (and the
// texels left part written) when the runs would pass 1,024 texels or do not reach it.
void button_prompts_capture(uint8_t* rdram, uint64_t file_address);
void button_prompts_restore(uint8_t* rdram, std::size_t slot);
bool write_prompt_texels(uint8_t* rdram, uint32_t texels, const PromptImage& image);

}  // namespace host
