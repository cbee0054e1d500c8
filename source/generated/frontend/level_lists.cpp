// The two level list pages: a full-screen picture with a row of entries of which one is
// selected and shown by its picture, tinted by a pulsing highlight, and its name. Left and
// right move the selection around the list, A confirms its level (list A ends the front end at
// once, list B goes on to page 8) and B returns to the main menu.
#include <cstdint>

#include "frontend/front_end_drawing.h"
#include "frontend/front_end_layout.h"
#include "frontend/menu_commands.h"
#include "frontend/menu_layout.h"
#include "generated/routines.h"
#include "levels/save_layout.h"
#include "math/table_trigonometry.h"
#include "oslib/arithmetic_calls.h"
#include "oslib/console_time.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/frame_records.h"
#include "system/video_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::rendering::display_list_head;
using generated::system::current_level;
using generated::system::screen_width;

namespace {

// One list page: its selection (word), its number of entries (the word at `count_word`, or
// `fixed_count`), its 16-byte entry records, the pulse's scale and offset and the picture's
// texels per pixel (floats of the game data).
struct ListPage {
    uint32_t selection;
    uint32_t count_word;
    int32_t fixed_count;
    uint32_t entries;
    uint32_t pulse_scale;
    uint32_t pulse_offset;
    uint32_t draw_scale;
};
// List A has as many entries as the levels reached.
constexpr ListPage list_a{0x80164048, generated::levels::level_reached, 0, 0x800A8420, 0x80098E58, 0x80098E5C,
                          0x80098E54};
constexpr ListPage list_b{0x800A8520, 0, 8, 0x800A8524, 0x80098E8C, 0x80098E90, 0x80098E88};

// Entry record: the name's address (word), the level that confirming selects, the picture's
// index in the page's image block, its screen position and its size (halfwords).
constexpr uint32_t entry_size = 16;
namespace entry_field {
constexpr uint32_t name = 0x0;
constexpr uint32_t level = 0x4;
constexpr uint32_t picture = 0x6;
constexpr uint32_t x = 0x8;
constexpr uint32_t y = 0xA;
constexpr uint32_t width = 0xC;
constexpr uint32_t height = 0xE;
}  // namespace entry_field

// The page's image block: its file's path (game data) and the full-screen picture's index.
constexpr uint32_t list_image_path = 0x80098E40;
constexpr uint32_t full_screen_picture = 11;
constexpr uint32_t list_font = 0;

// The highlight's brightness (byte), rewritten every frame; the time step of its angle.
constexpr uint32_t list_pulse = 0x800A841E;
constexpr uint64_t ticks_per_angle_unit = 750;

// The display-processor set-up of the pages, the tinted texture's combiner and colour.
constexpr Command list_setup[] = {
    {0xE7000000, 0}, {0xE3000A01, 0}, {0xE3001001, 0x00008000}, {0xE3001201, 0},          {0xE3001402, 0x00000C00},
    {0xE3000C00, 0}, {0xE3000F00, 0}, {0xE200001C, 0x0F0A4000}, {0xFCFFFFFF, 0xFFFCF279},
};
constexpr Command tinted_texture{0xFC119623, 0xFF2FFFFF};

// The selected entry's picture: 8-bit intensity-alpha texels in 32-texel tiles.
constexpr uint32_t intensity_alpha = 3;
constexpr uint32_t eight_bit = 1;
constexpr uint32_t tile_step = 32;

// The translucent black bar behind the name, and the rows of the name and list A's code.
struct Bar {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t alpha;
};
constexpr Bar name_bar{52, 202, 216, 20, 178};
constexpr uint32_t name_y = 208;
constexpr uint32_t code_y = 195;
constexpr uint32_t white = 255;

int32_t entry_count(const uint8_t* rdram, const ListPage& list) {
    return list.count_word != 0 ? load_s32(rdram, list.count_word) : list.fixed_count;
}

uint32_t selected_entry(const uint8_t* rdram, const ListPage& list) {
    return list.entries + entry_size * load_u32(rdram, list.selection);
}

uint32_t entry_halfword(const uint8_t* rdram, uint32_t entry, uint32_t field) {
    return static_cast<uint32_t>(int32_t{load_s16(rdram, entry + field)});
}

void enter_list(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, front_end_image, call_routine(rdram, ctx, func_80036750, list_image_path));
    store_u8(rdram, menu_help_shown, 0);
    call_routine(rdram, ctx, func_8005E284, list_font);
}

// Waits until no frame is pending, so no list still uses the image block, and frees it.
void free_list_image(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8002F418);
    call_routine(rdram, ctx, func_8007871C, load_u32(rdram, front_end_image));
}

// The frame's commands: the selection moves left or right around the list; B returns to the
// main menu's first screen. Returns the commands, for the page's A.
uint32_t update_list(uint8_t* rdram, recomp_context* ctx, const ListPage& list) {
    uint32_t commands = read_menu_commands(rdram, ctx);
    int32_t count = entry_count(rdram, list);
    int32_t selection = load_s32(rdram, list.selection) + horizontal_step(commands);
    if (selection >= count) {
        selection = 0;
    } else if (selection < 0) {
        selection = count - 1;
    }
    store_u32(rdram, list.selection, static_cast<uint32_t>(selection));
    if ((commands & menu_command::b) != 0) {
        free_list_image(rdram, ctx);
        store_u32(rdram, main_menu_screen, 0);
        switch_page(rdram, ctx, page::main_menu);
    }
    return commands;
}

// The highlight: the sine of the console time ÷ 750 as a 16-bit angle, scaled and offset.
void pulse_highlight(uint8_t* rdram, recomp_context* ctx, const ListPage& list) {
    uint64_t now = generated::oslib::console_time(rdram, ctx);
    uint32_t angle =
        static_cast<uint32_t>(generated::oslib::divide_unsigned64(rdram, ctx, now, ticks_per_angle_unit)) & 0xFFFF;
    float sine = generated::math::table_sine(rdram, ctx, angle);
    float pulse = sine * load_f32(rdram, list.pulse_scale) + load_f32(rdram, list.pulse_offset);
    store_u8(rdram, list_pulse, static_cast<uint8_t>(unsigned_truncation(pulse, 2147483648.0f)));
}

void draw_selected_picture(uint8_t* rdram, recomp_context* ctx, const ListPage& list, uint32_t entry) {
    uint32_t image = load_u32(rdram, front_end_image);
    uint32_t texels = image + load_u32(rdram, image + 4 * entry_halfword(rdram, entry, entry_field::picture));
    uint32_t width = entry_halfword(rdram, entry, entry_field::width);
    uint32_t height = entry_halfword(rdram, entry, entry_field::height);
    float scale = load_f32(rdram, list.draw_scale);
    StackFrame frame(rdram, ctx, call_frame_size(12));
    frame.call(func_80002920, display_list_head, texels, intensity_alpha, eight_bit, width, height, tile_step,
               tile_step, entry_halfword(rdram, entry, entry_field::x), entry_halfword(rdram, entry, entry_field::y),
               width, height, 0u, 0u, scale, scale);
}

void print_line(uint8_t* rdram, recomp_context* ctx, uint32_t y, uint32_t text) {
    call_routine(rdram, ctx, func_8005E2CC, 0u, y);
    call_routine(rdram, ctx, func_8005EA70, display_list_head, text, 0u, load_u32(rdram, screen_width));
}

// Both pages' drawing: the set-up, the full-screen picture, the selected entry's picture in
// the highlight's yellow, the bar and the entry's name.
void draw_list(uint8_t* rdram, recomp_context* ctx, const ListPage& list) {
    write_commands(rdram, list_setup);
    {
        StackFrame frame(rdram, ctx, call_frame_size(2));
        frame.call(func_80036820, load_u32(rdram, front_end_image), full_screen_picture, 0u, 0u, 320u, 240u);
    }
    uint32_t pulse = load_u8(rdram, list_pulse);
    write_command(rdram, tinted_texture);
    write_command(rdram, Command{generated::rendering::gbi::set_primitive_colour, pulse << 24 | pulse << 16 | 0xFF});
    uint32_t entry = selected_entry(rdram, list);
    draw_selected_picture(rdram, ctx, list, entry);
    {
        StackFrame frame(rdram, ctx, call_frame_size(5));
        frame.call(func_8000315C, display_list_head, name_bar.x, name_bar.y, name_bar.width, name_bar.height, 0u, 0u,
                   0u, name_bar.alpha);
    }
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    call_routine(rdram, ctx, func_8005E348, white, white, white, white);
    print_line(rdram, ctx, name_y, load_u32(rdram, entry + entry_field::name));
}

}  // namespace

// An empty routine of the list pages.
extern "C" void func_8003D450(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}

// List B enter: the image block loaded, the help hidden, font 0; the selection is kept.
extern "C" void func_8003D458(uint8_t* rdram, recomp_context* ctx) {
    enter_list(rdram, ctx);
}

// List A draw: the list, then the selected entry's code from the code table above the name.
extern "C" void func_8003D490(uint8_t* rdram, recomp_context* ctx) {
    draw_list(rdram, ctx, list_a);
    uint32_t code_entry = load_u32(rdram, code_table + 4 * load_u32(rdram, list_a.selection));
    print_line(rdram, ctx, code_y, load_u32(rdram, code_entry + code_entry_field::code));
}

// List A input: A ends the front end at the selected entry's level.
extern "C" void func_8003D94C(uint8_t* rdram, recomp_context* ctx) {
    if ((update_list(rdram, ctx, list_a) & menu_command::a) != 0) {
        store_u8(rdram, front_end_done, 1);
        store_u32(rdram, current_level, entry_halfword(rdram, selected_entry(rdram, list_a), entry_field::level));
    }
}

// List A pulse.
extern "C" void func_8003DA68(uint8_t* rdram, recomp_context* ctx) {
    pulse_highlight(rdram, ctx, list_a);
}

// List A enter: as list B's, with the selection back on the first entry.
extern "C" void func_8003DB04(uint8_t* rdram, recomp_context* ctx) {
    enter_list(rdram, ctx);
    store_u32(rdram, list_a.selection, 0);
}

// List B input: A frees the image block, goes on to page 8 and sets the selected entry's level.
extern "C" void func_8003DB44(uint8_t* rdram, recomp_context* ctx) {
    if ((update_list(rdram, ctx, list_b) & menu_command::a) != 0) {
        free_list_image(rdram, ctx);
        switch_page(rdram, ctx, page::after_level_list_b);
        store_u32(rdram, current_level, entry_halfword(rdram, selected_entry(rdram, list_b), entry_field::level));
    }
}

// List B draw.
extern "C" void func_8003DC64(uint8_t* rdram, recomp_context* ctx) {
    draw_list(rdram, ctx, list_b);
}

// List B pulse.
extern "C" void func_8003E0E4(uint8_t* rdram, recomp_context* ctx) {
    pulse_highlight(rdram, ctx, list_b);
}
