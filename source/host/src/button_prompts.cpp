/*
 * Makes the game draw button pictures that match the prompt style and game-pad bindings from the
 * options, by editing the game's sprite file in emulated memory. A texture load captures the
 * original sprites, allocates one replacement block and then applies the options; later apply
 * calls rewrite sprites when the options or the file's address changed. The sprite file's offset
 * words decide which image is drawn, so switching a slot means writing its picture and then
 * redirecting its word. The sprite hook reads the same words to decide whether a draw needs
 * enlarged dimensions. All of them share one state object, which must be captured before anything
 * is restored or replaced.
 */
#include "host/button_prompts.h"

#include <cstdio>

#include "generated/routines.h"
#include "host/options.h"
#include "recomp/calls.h"
#include "recomp/memory.h"

namespace host {
namespace {

constexpr uint32_t sprite_file_word = 0x8016A0E4;  // the text state's button-sprite file
constexpr uint32_t game_heap = 0x80141E48;

// Memory is the 8 MiB from 0x80000000 up to 0x80800000, and the bounds below keep reads and writes
// inside it.
constexpr uint32_t usable_start = 0x80000400;
constexpr uint32_t usable_file_end = 0x807FFE00;
// The last start of an original image whose palette and 81 texels end inside memory.
constexpr uint32_t last_image_start = 0x807FFDAF;
// Bounding the offset keeps base + offset from wrapping in 32 bits: the largest sum is 0x807FFE00
// + 0x7FFFFF = 0x80FFFDFF, which the image range check can then reject.
constexpr uint32_t largest_offset = 0x7FFFFF;

constexpr uint32_t palette_bytes = 2 * palette_colours;
// Palette and texels lie back to back, the layout the original images also have, so one offset to
// the palette locates both.
constexpr uint32_t replacement_bytes = palette_bytes + prompt_texel_count;  // 1,536 per slot
constexpr uint32_t block_size = replacement_bytes * prompt_slot_count;      // 4,608
constexpr uint32_t block_alignment = 64;
// The end of memory minus the block: 0x80800000 - 0x1200 = 0x807FEE00. It has to change along with
// block_size.
constexpr uint32_t last_block_start = 0x807FEE00;

// The style value no style has: nothing applied yet.
constexpr int32_t no_style = 3;
constexpr int32_t original_style = 0;
constexpr int32_t playstation_style = 2;

// The replaced sprite's rectangle: its texture's size in texels and the texels per screen pixel
// that make 32 texels cover the original 9 pixels (3.5555556).
constexpr uint32_t enlarged_texture_words[] = {0x10, 0x14};
constexpr uint32_t texel_step_words[] = {0x38, 0x3C};
constexpr uint32_t enlarged_step_bits = 0x40638E39;

// Index groups of ButtonPromptState::image_addresses.
constexpr std::size_t original_palette = 0;
// With three slots the groups start at 0, 3, 6 and 9, so index 7 is the replacement palette of
// slot 1.
constexpr std::size_t original_texels = prompt_slot_count;
constexpr std::size_t replacement_palette = 2 * prompt_slot_count;
constexpr std::size_t replacement_texels = 3 * prompt_slot_count;

// Touched only by the console thread that runs the game's text code.
ButtonPromptState state;

bool usable(uint64_t address) {
    return address >= usable_start && address <= usable_file_end;
}

// Clears captured and allocated together with the addresses, so no later call can use addresses
// that belong to an earlier load.
void reset_state() {
    state = ButtonPromptState{};
}

uint32_t file_address() {
    return static_cast<uint32_t>(state.file_address);
}
// The file begins with a table of 32-bit offsets indexed by sprite id; id 5, for instance, has its
// word at the file's address + 20.
uint32_t header_word_address(std::size_t slot) {
    return file_address() + 4 * prompt_sprite_ids[slot];
}
uint32_t image_address(std::size_t group, std::size_t slot) {
    return static_cast<uint32_t>(state.image_addresses[group + slot]);
}

// The offset that makes the game draw slot `slot`'s replacement.
uint32_t replacement_offset(std::size_t slot) {
    // The subtraction is unsigned, so a block below the file gives a wrapped offset that still
    // leads to the block when it is added to the file's address in 32 bits.
    return image_address(replacement_palette, slot) - file_address();
}

// Writes picture `image` into slot `slot`'s replacement; false when its runs do not make
// exactly 1,024 texels (then the replacement must not be shown).
bool write_picture(uint8_t* rdram, std::size_t slot, const PromptImage& image) {
    uint32_t palette = image_address(replacement_palette, slot);
    for (std::size_t n = 0; n < palette_colours; ++n) {
        recomp::store_u16(rdram, palette + 2 * static_cast<uint32_t>(n), image.palette[n]);
    }
    return write_prompt_texels(rdram, image_address(replacement_texels, slot), image);
}

// Allocates the replacement block from the game heap the way the game allocates, leaving the
// call's arguments in a0..a2 for the game's caller.
void allocate_replacements(uint8_t* rdram, recomp_context* ctx) {
    uint32_t block = recomp::call_routine(rdram, ctx, func_800780CC, game_heap, block_size, block_alignment);
    // The address has its top bit set and needs sign extension to be a valid 64-bit register
    // value; the size and alignment are small positive numbers and do not.
    ctx->r4 = recomp::sign_extend(game_heap);
    ctx->r5 = block_size;
    ctx->r6 = block_alignment;
    // A null result falls below usable_start and is refused here too. The allocated flag then
    // stays false, which makes every slot show its original sprite.
    if (block < usable_start || block > last_block_start) {
        std::fprintf(stderr, "[button-prompts] unable to allocate enhanced prompt textures\n");
        return;
    }
    for (std::size_t slot = 0; slot < prompt_slot_count; ++slot) {
        // Slots follow each other without gaps: slot 1 has its palette at block + 1,536 and its
        // texels at block + 2,048.
        uint32_t palette = block + replacement_bytes * static_cast<uint32_t>(slot);
        state.image_addresses[replacement_palette + slot] = palette;
        state.image_addresses[replacement_texels + slot] = palette + palette_bytes;
    }
    state.allocated = true;
    std::fprintf(stderr, "[button-prompts] allocated 32x32 enhanced prompt textures at %08X\n", block);
}

const char* style_name(int32_t style) {
    return style == original_style ? "original N64" : style == playstation_style ? "PlayStation" : "Xbox";
}

}  // namespace

const ButtonPromptState& button_prompt_state() {
    return state;
}

// Expands the runs into one colour index per byte. On false, the texels of the runs before the
// failing one have already been written, so the caller must not show the target.
bool write_prompt_texels(uint8_t* rdram, uint32_t texels, const PromptImage& image) {
    uint32_t written = 0;
    for (std::size_t n = 0; n < image.run_count; ++n) {
        const PromptRun& run = image.runs[n];
        // Comparing with the space left avoids an overflowing sum and stops before the buffer's
        // end: after 1,000 texels a run of 30 exceeds the remaining 24 and is refused.
        if (run.length > prompt_texel_count - written) {
            return false;
        }
        for (uint32_t k = 0; k < run.length; ++k) {
            recomp::store_u8(rdram, texels + written++, run.colour);
        }
    }
    // Runs that end early are refused as well, since the rest of the buffer would still hold an
    // older picture.
    return written == prompt_texel_count;
}

// Saves the offsets, palettes and texels of the original sprites. Nothing is returned; callers
// look at state.captured to learn whether the file was accepted.
void button_prompts_capture(uint8_t* rdram, uint64_t file) {
    if (!usable(file)) {
        return;
    }
    auto base = static_cast<uint32_t>(file);
    std::array<uint32_t, prompt_slot_count> images{};
    // All slots are checked into a local array before the state is touched, so a file with one bad
    // offset leaves no half-filled capture.
    for (std::size_t slot = 0; slot < prompt_slot_count; ++slot) {
        uint32_t offset = recomp::load_u32(rdram, base + 4 * prompt_sprite_ids[slot]);
        if (offset > largest_offset) {
            return;
        }
        images[slot] = base + offset;
        // Palette entries are 16-bit values, so an odd image address is refused.
        if ((images[slot] & 1) != 0 || images[slot] < usable_start || images[slot] > last_image_start) {
            return;
        }
    }
    state.file_address = file;
    for (std::size_t slot = 0; slot < prompt_slot_count; ++slot) {
        uint32_t image = images[slot];
        state.original_offsets[slot] = static_cast<int32_t>(image - base);
        state.image_addresses[original_palette + slot] = image;
        state.image_addresses[original_texels + slot] = image + palette_bytes;
        for (std::size_t n = 0; n < palette_colours; ++n) {
            state.saved_palettes[slot][n] = recomp::load_u16(rdram, image + 2 * static_cast<uint32_t>(n));
        }
        for (std::size_t n = 0; n < sprite_texel_count; ++n) {
            state.saved_texels[slot][n] = recomp::load_u8(rdram, image + palette_bytes + static_cast<uint32_t>(n));
        }
    }
    state.captured = true;
    // Matches no real style, so the next apply cannot take its early return and has to write every
    // slot.
    state.applied_style = no_style;
    std::fprintf(stderr, "[button-prompts] captured gamebuttons.ari at %08X\n", base);
}

// Points the slot back at its original image and rewrites that image from the saved copy. It needs
// a captured state, because without one the addresses are zero.
void button_prompts_restore(uint8_t* rdram, std::size_t slot) {
    recomp::store_u32(rdram, header_word_address(slot), static_cast<uint32_t>(state.original_offsets[slot]));
    uint32_t palette = image_address(original_palette, slot);
    for (std::size_t n = 0; n < palette_colours; ++n) {
        recomp::store_u16(rdram, palette + 2 * static_cast<uint32_t>(n), state.saved_palettes[slot][n]);
    }
    uint32_t texels = image_address(original_texels, slot);
    for (std::size_t n = 0; n < sprite_texel_count; ++n) {
        recomp::store_u8(rdram, texels + static_cast<uint32_t>(n), state.saved_texels[slot][n]);
    }
}

void button_prompts_on_textures_loaded(uint8_t* rdram, recomp_context* ctx) {
    // The reset comes first so that a failed capture leaves captured false, which in turn skips
    // the allocation.
    reset_state();
    uint32_t file = recomp::load_u32(rdram, sprite_file_word);
    if (usable(file)) {
        button_prompts_capture(rdram, file);
    }
    if (state.captured) {
        allocate_replacements(rdram, ctx);
    }
    button_prompts_apply(rdram);
}

// Brings the sprite file in line with the current options. Calling it again with nothing changed
// costs one options read and a comparison.
void button_prompts_apply(uint8_t* rdram) {
    uint32_t file = recomp::load_u32(rdram, sprite_file_word);
    if (!usable(file)) {
        return;
    }
    if (!state.captured || file != state.file_address) {
        // The file was loaded again elsewhere: its new originals are captured, and only they
        // can be shown until the next load brings a new replacement block.
        reset_state();
        button_prompts_capture(rdram, file);
    }
    if (!state.captured) {
        return;
    }
    ControlsOptions controls = get_controls_options();
    int32_t style = controls.button_prompt_style;
    std::array<int32_t, prompt_slot_count> bindings{};
    for (std::size_t slot = 0; slot < prompt_slot_count; ++slot) {
        bindings[slot] = controls.gamepad_bindings[prompt_actions[slot]];
    }
    // The bindings are compared as well as the style, because rebinding an action changes its
    // picture while the style stays the same.
    if (style == state.applied_style && bindings == state.applied_bindings) {
        return;
    }
    for (std::size_t slot = 0; slot < prompt_slot_count; ++slot) {
        int32_t control = bindings[slot];
        bool pictured = style != original_style && control >= 1 && control <= last_prompt_control && state.allocated;
        // The offset word is redirected after the picture is complete. An unbound control, a
        // control without a picture, a missing block or a picture with bad runs all lead to the
        // original sprite instead.
        if (pictured && write_picture(rdram, slot, prompt_image(style, control))) {
            recomp::store_u32(rdram, header_word_address(slot), replacement_offset(slot));
        } else {
            button_prompts_restore(rdram, slot);
        }
    }
    state.applied_style = style;
    state.applied_bindings = bindings;
    std::fprintf(stderr, "[button-prompts] applied %s prompts\n", style_name(style));
}

// Adjusts the stack frame of the game's sprite drawing for a replaced sprite. It relies on the
// sprite id in the low byte of r24 and on r29 still being that routine's stack pointer.
void button_prompts_fix_sprite(uint8_t* rdram, recomp_context* ctx) {
    // The block is allocated only after a successful capture, so this test also guarantees that
    // the file address used below is set.
    if (!state.allocated) {
        return;
    }
    auto id = static_cast<uint8_t>(ctx->r24);
    for (std::size_t slot = 0; slot < prompt_slot_count; ++slot) {
        // The id alone is not enough: a slot showing its original must keep the original size and
        // step, or the game would read past its 81 texels.
        bool installed = recomp::load_u32(rdram, header_word_address(slot)) == replacement_offset(slot);
        if (id != prompt_sprite_ids[slot] || !installed) {
            continue;
        }
        auto sp = static_cast<uint32_t>(ctx->r29);
        for (uint32_t offset : enlarged_texture_words) {
            recomp::store_u32(rdram, sp + offset, prompt_side);
        }
        for (uint32_t offset : texel_step_words) {
            recomp::store_u32(rdram, sp + offset, enlarged_step_bits);
        }
    }
}

}  // namespace host
