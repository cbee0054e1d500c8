// The pages between power-on and the main menu: the intro picture shown for 2 s, the notice
// with its first and second text of 3 s each, and the title, which waits for Start (on to the
// controller-pak page) or after 10 s starts the demonstration; with two plain text pages.
#include <cstdint>
#include <span>

#include "frontend/front_end_drawing.h"
#include "frontend/front_end_layout.h"
#include "frontend/page_time.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/game_state_layout.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::frontend;
using generated::rendering::display_list_head;
using generated::system::current_level;
using generated::system::expansion_memory;

namespace {

// The intro: its picture (a heap block, word), the picture file's path and its scale (game
// data), and the page it leaves for.
constexpr uint32_t intro_image = 0x800A7508;
constexpr uint32_t intro_path = 0x8009839C;
constexpr uint32_t intro_scale = 0x800983B4;
constexpr uint32_t intro_microseconds = 2000000;
constexpr uint32_t after_intro_page = 3;

// The notice: set once its first text was shown (byte); its texts (game data).
constexpr uint32_t notice_repeat = 0x800A7786;
constexpr uint32_t notice_microseconds = 3000000;
constexpr uint32_t after_notice_page = 4;
constexpr uint32_t notice_x = 30;
struct Line {
    uint32_t y;
    uint32_t text;
};
constexpr Line first_notice[] = {{115, 0x800A763C}, {127, 0x800A7658}, {139, 0x800A7670}};
constexpr Line second_notice[] = {{115, 0x800A7688}, {127, 0x800A76B8}, {139, 0x800A76D8},
                                  {151, 0x800A7704}, {163, 0x800A772C}, {175, 0x800A7758}};

// The title: its picture (a heap block, word), the file's path, its scale and its lines (game
// data); the second line is shown only while the third options row can be chosen (while the
// console has its memory expansion).
constexpr uint32_t title_image = 0x800A7CA4;
constexpr uint32_t title_path = 0x80098844;
constexpr uint32_t title_scale = 0x80098888;
constexpr Line title_option_line{180, 0x8009885C};
constexpr Line title_line{200, 0x80098870};
// After 10 s the title starts the demonstration (demo_mode) at its level.
constexpr uint32_t title_microseconds = 10000000;
constexpr uint32_t demonstration_level = 13;
constexpr uint8_t from_title = 1;

// The two text pages: their font and lines (game data).
constexpr uint32_t three_line_font = 2;
constexpr Line three_line_page[] = {{80, 0x80098304}, {110, 0x8009831C}, {140, 0x80098334}};
constexpr uint32_t four_line_font = 1;
constexpr Line four_line_page[] = {{65, no_controller_line}, {90, 0x80098360}, {135, 0x80098370}, {160, 0x80098388}};

constexpr uint32_t white = 255;
constexpr uint32_t text_font = 0;

// A picture of 320 × 240 texels over the whole screen: image 1 of the bundle in the word
// `image_word`, at the scale of the float at `scale_address`.
void draw_full_screen_picture(uint8_t* rdram, recomp_context* ctx, uint32_t image_word, uint32_t scale_address) {
    constexpr uint32_t picture = 1;
    constexpr uint32_t width = 320;
    constexpr uint32_t height = 240;
    write_2d_setup(rdram);
    write_command(rdram, image_combine);
    write_command(rdram, rgba16_lookup);
    draw_indexed_image(rdram, ctx, load_u32(rdram, image_word), picture, 0, 0, width, height, scale_address);
}

void print_lines(uint8_t* rdram, recomp_context* ctx, uint32_t pointer_word, uint32_t x, std::span<const Line> lines) {
    for (const Line& line : lines) {
        print_centred_line(rdram, ctx, pointer_word, x, line.y, line.text);
    }
}

// A text page: the page background, the text render state, the font and the lines.
void draw_text_page(uint8_t* rdram, recomp_context* ctx, uint32_t font, std::span<const Line> lines) {
    call_routine(rdram, ctx, func_80037328);
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    call_routine(rdram, ctx, func_8005E284, font);
    print_lines(rdram, ctx, display_list_head, 0, lines);
}

// Waits until no frame is pending, so that the list no longer uses the picture, and frees it.
void free_picture(uint8_t* rdram, recomp_context* ctx, uint32_t image_word) {
    call_routine(rdram, ctx, func_8002F418);
    call_routine(rdram, ctx, func_8007871C, load_u32(rdram, image_word));
}

// The notice draw's frame: its copy of the display-list write pointer.
namespace notice_frame {
constexpr uint32_t pointer = 0x10;
constexpr uint32_t size = pointer + 4;
}  // namespace notice_frame

}  // namespace

// Draw routine of a text page of three lines in font 2.
extern "C" void func_800376BC(uint8_t* rdram, recomp_context* ctx) {
    draw_text_page(rdram, ctx, three_line_font, three_line_page);
}

// Draw routine of a text page of four lines in font 1.
extern "C" void func_80037760(uint8_t* rdram, recomp_context* ctx) {
    draw_text_page(rdram, ctx, four_line_font, four_line_page);
}

// Empty routines for the slots of page records.
extern "C" void func_80037828(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}
extern "C" void func_80037830(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}

// Intro enter: loads the intro picture and starts the page time.
extern "C" void func_80037838(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, intro_image, call_routine(rdram, ctx, func_80036750, intro_path));
    start_page_time(rdram, ctx);
}

// Intro draw: the intro picture over the whole screen.
extern "C" void func_80037874(uint8_t* rdram, recomp_context* ctx) {
    draw_full_screen_picture(rdram, ctx, intro_image, intro_scale);
}

// An empty routine for the slots of page records.
extern "C" void func_80037B24(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}

// Intro update: after 2 s the picture is freed and the front end goes on to page 3.
extern "C" void func_80037B2C(uint8_t* rdram, recomp_context* ctx) {
    if (page_time_passed(rdram, ctx, intro_microseconds)) {
        free_picture(rdram, ctx, intro_image);
        switch_page(rdram, ctx, after_intro_page);
    }
}

// Notice enter: starts the page time and selects font 0.
extern "C" void func_80037BCC(uint8_t* rdram, recomp_context* ctx) {
    start_page_time(rdram, ctx);
    call_routine(rdram, ctx, func_8005E284, text_font);
}

// Notice draw (a0 = the address of the display-list write pointer): the first notice's three
// lines, or once it was shown the second notice's six, in white, written through a copy of
// the pointer on the stack that is stored back at the end.
extern "C" void func_80037C00(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, notice_frame::size);
    uint32_t local_pointer = frame.address(notice_frame::pointer);
    store_u32(rdram, local_pointer, load_u32(rdram, pointer_word));
    call_routine(rdram, ctx, func_8005FAAC, local_pointer);
    call_routine(rdram, ctx, func_8005E348, white, white, white, white);
    if (load_u8(rdram, notice_repeat) == 0) {
        print_lines(rdram, ctx, local_pointer, notice_x, first_notice);
    } else {
        print_lines(rdram, ctx, local_pointer, notice_x, second_notice);
    }
    store_u32(rdram, pointer_word, load_u32(rdram, local_pointer));
}

// Notice update: after 3 s the second notice starts its own 3 s; after those, page 4.
extern "C" void func_80037D9C(uint8_t* rdram, recomp_context* ctx) {
    if (!page_time_passed(rdram, ctx, notice_microseconds)) {
        return;
    }
    if (load_u8(rdram, notice_repeat) != 0) {
        switch_page(rdram, ctx, after_notice_page);
    } else {
        store_u8(rdram, notice_repeat, 1);
        start_page_time(rdram, ctx);
    }
}

// Title enter: loads the title picture and starts the page time.
extern "C" void func_80038478(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, title_image, call_routine(rdram, ctx, func_80036750, title_path));
    start_page_time(rdram, ctx);
}

// Title draw: the title picture over the whole screen and its lines, in the font and colour
// that earlier text left.
extern "C" void func_800384B4(uint8_t* rdram, recomp_context* ctx) {
    draw_full_screen_picture(rdram, ctx, title_image, title_scale);
    call_routine(rdram, ctx, func_8005FAAC, display_list_head);
    if (load_u8(rdram, expansion_memory) != 0) {
        print_centred_line(rdram, ctx, display_list_head, 0, title_option_line.y, title_option_line.text);
    }
    print_centred_line(rdram, ctx, display_list_head, 0, title_line.y, title_line.text);
}

// Title first update: Start on the menu controller frees the picture and opens the
// controller-pak page for the title.
extern "C" void func_800387CC(uint8_t* rdram, recomp_context* ctx) {
    if ((menu_buttons_pressed(rdram) & start_button) == 0) {
        return;
    }
    free_picture(rdram, ctx, title_image);
    store_u8(rdram, pak_flow_reason, from_title);
    switch_page(rdram, ctx, page::controller_pak);
}

// Title second update: after 10 s the front end ends into the demonstration of level 13.
extern "C" void func_80038838(uint8_t* rdram, recomp_context* ctx) {
    if (page_time_passed(rdram, ctx, title_microseconds)) {
        store_u8(rdram, demo_mode, 1);
        store_u32(rdram, current_level, demonstration_level);
        store_u8(rdram, front_end_done, 1);
    }
}
