// The 2D text printer's state: its initialisation with the font file and the button-sprite
// file of a font set, and the setters of font, cursor, scale and colour.
#include <cstdint>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/file_layer_layout.h"
#include "system/records.h"
#include "system/text_layout.h"
#include "system/video_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

// The font file's path of font set k is named by the word at font_set_paths + 4 k.
constexpr uint32_t font_set_paths = 0x800AF8D0;
constexpr uint32_t sprite_file_path = 0x8009A360;
constexpr uint32_t initial_scale = 0x8009A378;  // float
constexpr uint32_t font_file_alignment = 64;
constexpr int32_t initial_fixed_advance = 8;
constexpr uint8_t opaque_white = 255;

// The size the screen size words are measured against (doubles).
constexpr uint32_t reference_width = 0x8009A380;
constexpr uint32_t reference_height = 0x8009A388;

void reset_text_state(uint8_t* rdram) {
    store_u32(rdram, text_state::cursor_x, 0);
    store_u32(rdram, text_state::cursor_y, 0);
    store_u32(rdram, text_state::font_index, 0);
    store_u8(rdram, text_state::fixed_advance_on, 0);
    store_u32(rdram, text_state::fixed_advance, initial_fixed_advance);
    store_u32(rdram, text_state::direction, 1);
    set_colour(rdram, opaque_white, opaque_white, opaque_white, opaque_white);
    float scale = load_f32(rdram, initial_scale);
    store_f32(rdram, text_state::scale_x, scale);
    store_f32(rdram, text_state::scale_y, scale);
}

// The whole-file read's frame: the file's open-file record.
namespace whole_file_frame {
constexpr uint32_t handle = 0x10;
constexpr uint32_t size = handle + file_handle::size_of;
}  // namespace whole_file_frame

// Reads the whole file at `path` into a new block of the game heap; the block. The file layer's
// and the heap's answers are not tested: the game reads only files its cartridge holds.
uint32_t read_whole_file(uint8_t* rdram, recomp_context* ctx, uint32_t path) {
    StackFrame frame(rdram, ctx, whole_file_frame::size);
    uint32_t handle = frame.address(whole_file_frame::handle);
    call_routine(rdram, ctx, func_80076674, handle, path);
    uint32_t size = load_u32(rdram, handle + file_handle::file_size);
    uint32_t block = call_routine(rdram, ctx, func_800780CC, game_heap, size, font_file_alignment);
    store_u32(rdram, text_state::font_file, block);
    call_routine(rdram, ctx, func_80076A8C, handle, block, size);
    call_routine(rdram, ctx, func_800768DC, handle);
    return block;
}

// The record of font `index` in the loaded font file.
uint32_t font_record_address(const uint8_t* rdram, uint32_t index) {
    uint32_t table = load_u32(rdram, text_state::font_table);
    return load_u32(rdram, text_state::font_file) + load_u32(rdram, table + 4 + 4 * index);
}

}  // namespace

// Initialises the text state for font set a0 (a byte): the cursor at (0, 0), font 0, white,
// left to right at the game's initial scale; reads the set's font file into the game heap and
// loads the button sprites, then lets the host capture the sprites.
extern "C" void func_8005E140(uint8_t* rdram, recomp_context* ctx) {
    auto font_set = static_cast<uint8_t>(argument(rdram, ctx, 0));
    reset_text_state(rdram);
    uint32_t fonts = read_whole_file(rdram, ctx, load_u32(rdram, font_set_paths + 4 * font_set));
    store_u32(rdram, text_state::sprite_file, call_routine(rdram, ctx, func_80036750, sprite_file_path));
    store_u32(rdram, text_state::font_table, fonts);
    store_u32(rdram, text_state::font_count, load_u32(rdram, fonts));
    store_u32(rdram, text_state::font_record, font_record_address(rdram, 0));
    if (auto textures_loaded = generated::button_prompt_hooks().on_textures_loaded) {
        textures_loaded(rdram, ctx);
    }
}

// Selects font a0, or font 0 when the file has no such font. The game compares the index as a
// signed word, so a negative one reads an offset before the offset table; here it is compared
// unsigned, and a negative index selects font 0.
extern "C" void func_8005E284(uint8_t* rdram, recomp_context* ctx) {
    uint32_t index = argument(rdram, ctx, 0);
    if (index >= load_u32(rdram, text_state::font_count)) {
        index = 0;
    }
    store_u32(rdram, text_state::font_index, index);
    store_u32(rdram, text_state::font_record, font_record_address(rdram, index));
}

// The cursor at (a0, a1).
extern "C" void func_8005E2CC(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, text_state::cursor_x, argument(rdram, ctx, 0));
    store_u32(rdram, text_state::cursor_y, argument(rdram, ctx, 1));
}

// The scale (f12, f14).
extern "C" void func_8005E2E0(uint8_t* rdram, recomp_context* ctx) {
    auto [x, y] = read_arguments<float, float>(rdram, ctx);
    store_f32(rdram, text_state::scale_x, x);
    store_f32(rdram, text_state::scale_y, y);
}

// The scale that makes text fill the current screen size as it fills the reference size.
extern "C" void func_8005E2F4(uint8_t* rdram, recomp_context* /*ctx*/) {
    double width = cvt_d_w(load_s32(rdram, screen_width)) / load_f64(rdram, reference_width);
    double height = cvt_d_w(load_s32(rdram, screen_height)) / load_f64(rdram, reference_height);
    store_f32(rdram, text_state::scale_x, cvt_s_d(width));
    store_f32(rdram, text_state::scale_y, cvt_s_d(height));
}

// The colour from the low bytes of a0..a3: red, green, blue, alpha.
extern "C" void func_8005E348(uint8_t* rdram, recomp_context* ctx) {
    set_colour(rdram, static_cast<uint8_t>(argument(rdram, ctx, 0)), static_cast<uint8_t>(argument(rdram, ctx, 1)),
               static_cast<uint8_t>(argument(rdram, ctx, 2)), static_cast<uint8_t>(argument(rdram, ctx, 3)));
}
