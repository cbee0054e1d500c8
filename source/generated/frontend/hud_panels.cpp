// Fixed 2D screens drawn over the play field: the full HUD image, the two confirmation panels,
// the two-line message of the rumble-pak check and the status list. Positions and sizes are
// design units of the game's read-only data, scaled to pixels and truncated toward zero.
#include "frontend/hud_layout.h"
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/text_calls.h"
#include "triggers/trigger_layout.h"

using namespace recomp;
using namespace generated::frontend::pause_menu;
using generated::frontend::screen_scale_x;
using generated::frontend::screen_scale_y;
using generated::rendering::append_command;
using generated::rendering::display_list_head;
using generated::system::print_centred;
using generated::system::print_text;
using generated::system::set_text_colour;
using generated::system::set_text_position;
using generated::triggers::header::checkpoint_count;
using generated::triggers::header::checkpoint_table;

namespace {

constexpr uint32_t image_file_name = 0x80099338;
constexpr uint32_t image_x = 0x8009934C;
constexpr uint32_t image_y = 0x80099350;
constexpr uint32_t image_step_numerator = 0x80099358;  // double
constexpr uint32_t image_width = 0x80099360;
constexpr uint32_t image_height = 0x80099364;
constexpr uint32_t menu_panel_image = 1;
constexpr uint32_t palette_size = 512;
constexpr uint32_t colour_indexed = 2;
constexpr uint32_t eight_bit = 1;
constexpr uint32_t image_texels_wide = 270;
constexpr uint32_t image_texels_high = 142;
constexpr uint32_t chunk_size = 32;

// The render state and palette load in front of the image; the texture-image word takes the
// buffer's address.
constexpr uint32_t texture_image_word = 0xFD100000;
struct Command {
    uint32_t word;
    uint32_t argument;
};
constexpr Command image_setup[] = {
    {0xE7000000, 0x00000000}, {0xE3000A01, 0x00000000}, {0xFCFFFFFF, 0xFFFCF279}, {0xE200001C, 0x0F0A4000},
    {0xE3000C00, 0x00000000}, {0xE3000F00, 0x00000000}, {0xE3001201, 0x00000000}, {0xE3001402, 0x00000C00},
    {0xE3001001, 0x00008000}, {0xE200001C, 0x00504240},
};
constexpr Command palette_load[] = {
    {0xE8000000, 0x00000000}, {0xF5000100, 0x07000000}, {0xE6000000, 0x00000000},
    {0xF0000000, 0x073FC000}, {0xE7000000, 0x00000000},
};

// A two-line confirmation panel's constants.
struct TwoLinePanel {
    uint32_t first_text;
    uint32_t second_text;
    uint32_t x;
    uint32_t first_y;
    uint32_t second_y;
    uint32_t box_width;
};
constexpr TwoLinePanel end_level_panel = {0x80099368, 0x80099370, 0x80099384, 0x80099388, 0x80099390, 0x8009938C};
constexpr TwoLinePanel restart_panel = {0x80099394, 0x800993A0, 0x800993B8, 0x800993BC, 0x800993C4, 0x800993C0};

constexpr uint32_t message_first_text = 0x800993C8;
constexpr uint32_t message_second_text = 0x800993DC;
constexpr uint32_t message_first_factor = 0x800993F4;
constexpr uint32_t message_offset = 0x800993F8;
constexpr uint32_t message_box_width = 0x800993FC;
constexpr uint32_t message_second_factor = 0x80099400;

namespace status_list {
constexpr uint32_t title_text = 0x80099410;
constexpr uint32_t status_0_text = 0x80099424;
constexpr uint32_t status_2_text = 0x80099430;
constexpr uint32_t status_1_text = 0x80099438;
constexpr uint32_t footer_text = 0x80099444;
constexpr uint32_t panel_x = 0x80099458;      // double
constexpr uint32_t panel_width = 0x80099460;  // double
constexpr uint32_t panel_height = 0x80099468;
constexpr uint32_t panel_y = 0x8009946C;
constexpr uint32_t title_y = 0x80099470;
constexpr uint32_t text_box_width = 0x80099478;  // double
constexpr uint32_t subtitle_y = 0x80099480;
constexpr uint32_t list_x = 0x80099488;  // double
constexpr uint32_t list_y = 0x80099490;
constexpr uint32_t footer_x = 0x80099498;  // double
constexpr uint32_t footer_y = 0x800994A0;
constexpr uint32_t entry_size = 52;
constexpr uint32_t entry_text = 4;
constexpr uint32_t line_height = 13;
constexpr uint32_t number_gap = 10;
constexpr uint32_t status_indent = 15;
constexpr uint32_t panel_alpha = 128;
}  // namespace status_list

float scale_x(const uint8_t* rdram) {
    return load_f32(rdram, screen_scale_x);
}
float scale_y(const uint8_t* rdram) {
    return load_f32(rdram, screen_scale_y);
}

// trunc(scale × the float at `address`).
uint32_t scaled(const uint8_t* rdram, float scale, uint32_t address) {
    return static_cast<uint32_t>(trunc_w_s(scale * load_f32(rdram, address)));
}

// trunc(scale × the double at `address`), multiplied in double precision.
uint32_t scaled_double(const uint8_t* rdram, float scale, uint32_t address) {
    return static_cast<uint32_t>(trunc_w_d(static_cast<double>(scale) * load_f64(rdram, address)));
}

void start_white_text(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    call_routine(rdram, ctx, func_8005E284, 0u);
    set_text_colour(rdram, ctx, 255, 255, 255, 255u);
}

void draw_two_line_panel(uint8_t* rdram, recomp_context* ctx, const TwoLinePanel& panel) {
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    set_text_colour(rdram, ctx, 255, 255, 255, 255u);
    float sx = scale_x(rdram);
    float sy = scale_y(rdram);
    uint32_t x = scaled(rdram, sx, panel.x);
    set_text_position(rdram, ctx, x, scaled(rdram, sy, panel.first_y));
    print_centred(rdram, ctx, display_list_head, panel.first_text, 0, scaled(rdram, sx, panel.box_width));
    set_text_position(rdram, ctx, x, scaled(rdram, sy, panel.second_y));
    print_centred(rdram, ctx, display_list_head, panel.second_text, 0, scaled(rdram, sx, panel.box_width));
}

uint32_t message_line_y(const uint8_t* rdram, float sy, uint32_t factor) {
    return static_cast<uint32_t>(trunc_w_s(sy * load_f32(rdram, factor) + load_f32(rdram, message_offset)));
}

// One entry's status line: its colour and text, or an empty line for an unknown status.
void print_status(uint8_t* rdram, recomp_context* ctx, uint32_t status) {
    struct Shown {
        uint32_t r, g, b, text;
    };
    Shown shown;
    switch (status) {
        case 1:
            shown = {0, 255, 0, status_list::status_1_text};
            break;
        case 0:
            shown = {128, 128, 128, status_list::status_0_text};
            break;
        case 2:
            shown = {255, 0, 0, status_list::status_2_text};
            break;
        default:
            return;
    }
    set_text_colour(rdram, ctx, shown.r, shown.g, shown.b, 255u);
    print_text(rdram, ctx, shown.text);
}

}  // namespace

// The menu panel image: reads the image file into the shared HUD buffer when another image is
// there, then draws its 270 × 142 colour-indexed texels in 32 × 32 chunks. A buffer of 0 loads
// and draws nothing.
extern "C" void func_800461D4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t buffer = load_u32(rdram, hud_image_buffer);
    if (buffer == 0) {
        return;
    }
    if (load_u8(rdram, hud_image_id) != menu_panel_image) {
        call_routine(rdram, ctx, func_8002FA2C, image_file_name, buffer);
        store_u8(rdram, hud_image_id, menu_panel_image);  // also after a failed read: not retried
    }
    for (const Command& command : image_setup) {
        append_command(rdram, command.word, command.argument);
    }
    append_command(rdram, texture_image_word, buffer);
    for (const Command& command : palette_load) {
        append_command(rdram, command.word, command.argument);
    }
    float sx = scale_x(rdram);
    float sy = scale_y(rdram);
    double numerator = load_f64(rdram, image_step_numerator);
    float step_x = static_cast<float>(numerator / static_cast<double>(sx));
    float step_y = static_cast<float>(numerator / static_cast<double>(sy));
    StackFrame frame(rdram, ctx, call_frame_size(12));
    frame.call(func_80002920, display_list_head, buffer + palette_size, colour_indexed, eight_bit, image_texels_wide,
               image_texels_high, chunk_size, chunk_size, scaled(rdram, sx, image_x), scaled(rdram, sy, image_y),
               scaled(rdram, sx, image_width), scaled(rdram, sy, image_height), 0u, 0u, step_x, step_y);
}

// The end-level confirmation's two centred lines.
extern "C" void func_800465BC(uint8_t* rdram, recomp_context* ctx) {
    draw_two_line_panel(rdram, ctx, end_level_panel);
}

// The restart confirmation's two centred lines.
extern "C" void func_800466DC(uint8_t* rdram, recomp_context* ctx) {
    draw_two_line_panel(rdram, ctx, restart_panel);
}

// Two centred lines in font 0, drawn while the play-mode machine waits on the rumble pak.
extern "C" void func_800467FC(uint8_t* rdram, recomp_context* ctx) {
    start_white_text(rdram, ctx);
    float sx = scale_x(rdram);
    float sy = scale_y(rdram);
    uint32_t box = scaled(rdram, sx, message_box_width);
    set_text_position(rdram, ctx, 0, message_line_y(rdram, sy, message_first_factor));
    print_centred(rdram, ctx, display_list_head, message_first_text, 0, box);
    set_text_position(rdram, ctx, 0, message_line_y(rdram, sy, message_second_factor));
    print_centred(rdram, ctx, display_list_head, message_second_text, 0, box);
}

// The status list screen: a translucent panel, title, subtitle, the numbered entries each with a
// status line in its colour (two 13-pixel lines per entry), and the footer.
extern "C" void func_80046940(uint8_t* rdram, recomp_context* ctx) {
    namespace list = status_list;
    float sx = scale_x(rdram);
    float sy = scale_y(rdram);
    uint32_t left = scaled_double(rdram, sx, list::panel_x);
    {
        StackFrame frame(rdram, ctx, call_frame_size(5));
        frame.call(func_8000315C, display_list_head, left, scaled(rdram, sy, list::panel_y),
                   scaled_double(rdram, sx, list::panel_width), scaled(rdram, sy, list::panel_height), 0u, 0u, 0u,
                   list::panel_alpha);
    }
    start_white_text(rdram, ctx);
    uint32_t box = scaled_double(rdram, sx, list::text_box_width);
    set_text_position(rdram, ctx, 0, scaled(rdram, sy, list::title_y));
    print_centred(rdram, ctx, display_list_head, list::title_text, left, box);
    set_text_position(rdram, ctx, 0, scaled(rdram, sy, list::subtitle_y));
    print_centred(rdram, ctx, display_list_head, load_u32(rdram, subtitle_text), left, box);

    uint32_t x0 = scaled_double(rdram, sx, list::list_x);
    uint32_t y = scaled(rdram, sy, list::list_y);
    for (int32_t i = 0; i < load_s32(rdram, checkpoint_count.global); ++i) {
        uint32_t entry = load_u32(rdram, checkpoint_table.global) + list::entry_size * static_cast<uint32_t>(i);
        set_text_colour(rdram, ctx, 255, 255, 255, 255u);
        set_text_position(rdram, ctx, x0, y);
        call_routine(rdram, ctx, func_8005E574, display_list_head, Word64{static_cast<uint64_t>(i + 1)});
        set_text_position(rdram, ctx, x0 + list::number_gap, y);
        y += list::line_height;
        print_text(rdram, ctx, entry + list::entry_text);
        set_text_position(rdram, ctx, x0 + list::status_indent, y);
        y += list::line_height;
        print_status(rdram, ctx, load_u32(rdram, entry));
    }

    set_text_position(rdram, ctx, scaled_double(rdram, sx, list::footer_x), scaled(rdram, sy, list::footer_y));
    set_text_colour(rdram, ctx, 255, 255, 255, 255u);
    print_text(rdram, ctx, list::footer_text);
}
