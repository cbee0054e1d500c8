// The frame builders the frame pump runs once per admitted frame: one player, split screen
// (two to four players, with the dividers) and the model viewer. Each measures the frame's
// time, runs the frame callbacks and the controller update, opens the display list, advances
// the game, writes the frame's fixed commands and HUD, and hands the frame's graphics task to
// the scheduler through the frame end.
#include "frontend/options_layout.h"
#include "frontend/pause_menu_layout.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/clock_layout.h"
#include "system/frame_records.h"
#include "units/unit_layout.h"
#include "world/view_window_layout.h"

using namespace recomp;
using namespace generated::system;
using generated::frontend::screen_format_setting;
using generated::frontend::pause_menu::current_page;
using generated::frontend::pause_menu::page_table;
using generated::frontend::pause_menu::status_list_open;
using generated::levels::scene::scene_active;
using generated::rendering::append_command;
using generated::rendering::clear_to_black_request;
using generated::rendering::display_list_head;
using generated::rendering::full_screen_viewport;
using generated::rendering::scene_settings::fog_enable;
using generated::units::model_def_table;
using generated::units::model_viewer_record;
namespace model_viewer = generated::units::model_viewer;
using generated::world::split_orientation;
namespace gbi = generated::rendering::gbi;

namespace {

// The flag that a non-zero first word of the in-game menu's current page record starts for two
// frames (byte).
constexpr uint32_t player_flag_frames = 0x8009B9E5;
constexpr uint8_t player_flag_length = 2;
constexpr uint32_t status_list_page = 4;
// When set, the split-screen frame neither hands controllers to views nor updates objects.
constexpr uint32_t split_screen_paused = 0x8009B9E3;  // byte

// Floats of the game's data.
constexpr uint32_t wide_aspect = 0x80095A8C;
constexpr uint32_t scissor_scale = 0x80095A90;
constexpr uint32_t two_player_aspect = 0x80095AF8;
constexpr uint32_t three_player_aspect = 0x80095AFC;

// The model viewer's light set, in the console's lighting format, in the graphics frame's
// light record: ambient colour, then one directional light with its direction.
constexpr uint32_t light_record_directional = view_light_record + 8;
constexpr uint8_t ambient_colour[3] = {128, 128, 128};
constexpr uint8_t light_colour[3] = {40, 120, 40};
constexpr uint8_t light_direction[3] = {90, 0, 90};
constexpr uint32_t set_light_count[2] = {0xDB020000, 24};  // one directional light
constexpr uint32_t load_light_1 = 0xDC08060A;
constexpr uint32_t load_light_2 = 0xDC08090A;  // the ambient light, after the last light

// The unit slot whose posed skeleton the model viewer draws.
constexpr uint32_t model_viewer_slot = 0;
constexpr uint32_t pose_the_skeleton = 0x0400;

// Divider bars: black, a 2-pixel bar between two 1-pixel transparent ones.
constexpr uint32_t opaque = 255;
constexpr uint32_t transparent = 0;

uint32_t view_word(const uint8_t* rdram, uint32_t view, uint32_t offset) {
    return load_u32(rdram, view + offset);
}
uint32_t the_current_view(const uint8_t* rdram) {
    return load_u32(rdram, current_view);
}
uint32_t mode(const uint8_t* rdram) {
    return load_u32(rdram, game_mode);
}

// The frame callbacks with the milliseconds since the last frame, and the controller update
// with the same, or 1 when no time has passed (0 would make the update do nothing).
void run_callbacks_and_input(uint8_t* rdram, recomp_context* ctx) {
    uint32_t now = call_routine(rdram, ctx, func_8007BE80, millisecond_clock);
    uint32_t elapsed = now - load_u32(rdram, last_frame_clock);
    call_routine(rdram, ctx, func_80078F24, elapsed);
    store_u32(rdram, last_frame_clock, now);
    call_routine(rdram, ctx, func_800799C8, elapsed == 0 ? 1 : elapsed);
}

// The display-list start for `view` (its field of view a float), with the aspect of
// `aspect_view`.
void start_display_list(uint8_t* rdram, recomp_context* ctx, uint32_t view, uint32_t aspect_view) {
    StackFrame frame(rdram, ctx, call_frame_size(1));
    frame.call(func_8002DBD8, load_u32(rdram, main_loop_argument), view_word(rdram, view, view_record::list_start_a),
               load_u32(rdram, fog_enable), load_f32(rdram, view + view_record::list_start_b),
               load_f32(rdram, aspect_view + view_record::aspect));
}

// The fixed commands: a pipe sync, the full-screen viewport, the scissor of the screen.
void write_fixed_commands(uint8_t* rdram) {
    append_command(rdram, gbi::pipe_sync, 0);
    append_command(rdram, gbi::load_viewport, full_screen_viewport);
    float scale = load_f32(rdram, scissor_scale);
    uint32_t width =
        static_cast<uint32_t>(trunc_w_s(cvt_s_w(static_cast<int32_t>(load_u32(rdram, screen_width))) * scale));
    uint32_t height =
        static_cast<uint32_t>(trunc_w_s(cvt_s_w(static_cast<int32_t>(load_u32(rdram, screen_height))) * scale));
    append_command(rdram, gbi::set_scissor, (width & 0xFFF) << 12 | (height & 0xFFF));
}

// The time bars on request, unless the view shows an overlay; the second only when allowed.
void draw_performance_display(uint8_t* rdram, recomp_context* ctx, bool second_bar_allowed) {
    uint32_t display = load_u32(rdram, performance_display);
    if (view_word(rdram, the_current_view(rdram), view_record::overlay_active) != 0 || display == 0) {
        return;
    }
    call_routine(rdram, ctx, func_8005FC50);
    if (second_bar_allowed && display == 2) {
        call_routine(rdram, ctx, func_8005FF48);
    }
}

void run_frame_routine(uint8_t* rdram, recomp_context* ctx) {
    if (uint32_t routine = load_u32(rdram, frame_routine); routine != 0) {
        call_indirect(rdram, ctx, routine);
    }
}

void end_frame(uint8_t* rdram, recomp_context* ctx) {
    uint32_t argument = static_cast<uint32_t>(
        static_cast<int32_t>(load_s16(rdram, the_current_view(rdram) + view_record::frame_end_argument)));
    call_routine(rdram, ctx, func_80029294, argument);
}

// A non-zero first word of the in-game menu's current page record starts a two-frame flag.
void count_down_player_flag(uint8_t* rdram) {
    uint32_t record = load_u32(rdram, page_table + 4 * load_u32(rdram, current_page));
    if (load_u32(rdram, record) != 0) {
        store_u8(rdram, player_flag_frames, player_flag_length);
    }
    if (uint8_t frames = load_u8(rdram, player_flag_frames); frames != 0) {
        store_u8(rdram, player_flag_frames, frames - 1);
        store_u8(rdram, clear_to_black_request, 1);
    }
}

bool one_player_display_setting(const uint8_t* rdram) {
    return load_s8(rdram, screen_format_setting) != 0 && load_u32(rdram, player_count) == 1;
}

// A black divider from `start` over `length` pixels, along x when `horizontal`, in the middle
// of `across`, the screen size it halves.
void draw_divider(uint8_t* rdram, recomp_context* ctx, bool horizontal, uint32_t start, uint32_t length,
                  int32_t across) {
    int32_t middle = across / 2;
    struct Bar {
        int32_t offset;
        uint32_t thickness;
        uint32_t alpha;
    };
    for (Bar bar : {Bar{middle - 1, 2, opaque}, Bar{middle - 2, 1, transparent}, Bar{middle + 1, 1, transparent}}) {
        uint32_t x = horizontal ? start : static_cast<uint32_t>(bar.offset);
        uint32_t y = horizontal ? static_cast<uint32_t>(bar.offset) : start;
        uint32_t width = horizontal ? length : bar.thickness;
        uint32_t height = horizontal ? bar.thickness : length;
        StackFrame frame(rdram, ctx, call_frame_size(5));
        frame.call(func_8000315C, display_list_head, x, y, width, height, 0, 0, 0, bar.alpha);
    }
}

void write_model_viewer_lights(uint8_t* rdram) {
    fill_console(rdram, view_light_record, 0, 24);
    for (uint32_t i = 0; i < 3; ++i) {
        store_u8(rdram, view_light_record + i, ambient_colour[i]);
        store_u8(rdram, view_light_record + 4 + i, ambient_colour[i]);
        store_u8(rdram, light_record_directional + i, light_colour[i]);
        store_u8(rdram, light_record_directional + 4 + i, light_colour[i]);
        store_u8(rdram, light_record_directional + 8 + i, light_direction[i]);
    }
    append_command(rdram, set_light_count[0], set_light_count[1]);
    append_command(rdram, load_light_1, light_record_directional);
    append_command(rdram, load_light_2, view_light_record);
}

}  // namespace

// The one-player frame.
extern "C" void func_8000185C(uint8_t* rdram, recomp_context* ctx) {
    const generated::FrameEnhancementHooks& hooks = generated::frame_enhancement_hooks();
    call_routine(rdram, ctx, func_80060240);
    run_callbacks_and_input(rdram, ctx);
    if (one_player_display_setting(rdram) && load_u32(rdram, scene_active) == 0) {
        store_u32(rdram, the_current_view(rdram) + view_record::aspect, load_u32(rdram, wide_aspect));
    }
    if (hooks.begin_frame != nullptr) {
        set_argument(ctx, 0, load_u32(rdram, main_loop_argument));
        hooks.begin_frame(rdram, ctx);
    }
    start_display_list(rdram, ctx, the_current_view(rdram), the_current_view(rdram));
    if (hooks.push_display_list_extension != nullptr) {
        hooks.push_display_list_extension(rdram);
    }
    call_routine(rdram, ctx, func_8000B744, the_current_view(rdram));

    store_u8(rdram, frame_mark, 0);
    call_routine(rdram, ctx, func_800010DC);  // the play-mode machine
    bool prompting = load_u8(rdram, status_list_open) != 0 && load_u32(rdram, current_page) != status_list_page;
    if (prompting || mode(rdram) == play_mode::rumble_pak_missing || mode(rdram) == play_mode::opening) {
        store_u8(rdram, frame_mark, 1);
    }
    call_routine(rdram, ctx, func_80009AC0, the_current_view(rdram));
    call_routine(rdram, ctx, func_8000697C, 0, controller_frame_inputs);
    call_routine(rdram, ctx, func_80006AE4, controller_frame_inputs);
    count_down_player_flag(rdram);

    uint32_t view = the_current_view(rdram);
    call_routine(rdram, ctx, func_8002EACC);
    call_routine(rdram, ctx, func_80023E04, view);  // world update and the per-view set-up
    call_routine(rdram, ctx, func_8002EA9C, view);
    call_routine(rdram, ctx, func_80046ED4, 0);     // object update
    call_routine(rdram, ctx, func_800470B0, view);  // object drawing
    if (load_u32(rdram, scene_active) != 0) {
        call_routine(rdram, ctx, func_8001328C);  // scene step
    }
    call_routine(rdram, ctx, func_8003FC10, view);
    call_routine(rdram, ctx, func_8002ECC0);
    if (one_player_display_setting(rdram)) {
        call_routine(rdram, ctx, func_8002E7B0);  // the 2D overlay
    }
    if (hooks.pop_display_list_extension != nullptr) {
        hooks.pop_display_list_extension(rdram);
    }

    write_fixed_commands(rdram);
    if (load_u32(rdram, scene_active) == 0) {
        call_routine(rdram, ctx, func_8002FFC4);  // HUD and overlay screens
        call_routine(rdram, ctx, func_8002FC1C);  // HUD pass
        if (load_u8(rdram, status_list_open) != 0) {
            call_routine(rdram, ctx, func_80046940);
        }
    } else {
        call_routine(rdram, ctx, func_80012BBC);  // the scene's frame
    }
    call_routine(rdram, ctx, func_8001EBC0);
    if (mode(rdram) == play_mode::results) {
        call_routine(rdram, ctx, func_800280A0);
    }
    if (mode(rdram) == play_mode::rumble_pak_missing) {
        call_routine(rdram, ctx, func_800467FC);
    }
    run_frame_routine(rdram, ctx);
    draw_performance_display(rdram, ctx, true);
    end_frame(rdram, ctx);
    if (hooks.end_frame != nullptr) {
        hooks.end_frame(rdram);
    }
}

// The split-screen frame for two to four players: the play-mode machine runs first, each view
// gets its camera and its player's controller, and each view its HUD.
extern "C" void func_800022A0(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80060240);
    call_routine(rdram, ctx, func_800010DC);
    run_callbacks_and_input(rdram, ctx);

    uint32_t first_view = split_screen_view(0);
    uint32_t players = load_u32(rdram, player_count);
    if (players == 2) {
        store_u32(rdram, first_view + view_record::aspect, load_u32(rdram, two_player_aspect));
    } else if (players == 3) {
        store_u32(rdram, first_view + view_record::aspect, load_u32(rdram, three_player_aspect));
    }
    start_display_list(rdram, ctx, the_current_view(rdram), first_view);
    call_routine(rdram, ctx, func_8000B744, first_view);
    bool marked = mode(rdram) == play_mode::rumble_pak_missing || mode(rdram) == play_mode::opening;
    store_u8(rdram, frame_mark, marked ? 1 : 0);

    for (uint32_t k = 0; k < load_u32(rdram, player_count); ++k) {
        call_routine(rdram, ctx, func_80009AC0, split_screen_view(k));
    }
    for (uint32_t player = 0; player < load_u32(rdram, player_count); ++player) {
        uint32_t input = controller_frame_inputs + controller_frame_input_size * player;
        call_routine(rdram, ctx, func_8000697C, player, input);
        if (load_u8(rdram, split_screen_paused) == 0) {
            call_routine(rdram, ctx, func_80006AE4, input);
        }
    }
    if (load_u8(rdram, split_screen_paused) == 0) {
        call_routine(rdram, ctx, func_80046ED4, 0);
    }
    call_routine(rdram, ctx, func_80023E04, first_view);
    call_routine(rdram, ctx, func_80028A1C);
    call_routine(rdram, ctx, func_800470B0, first_view);
    call_routine(rdram, ctx, func_8003FC10, first_view);
    call_routine(rdram, ctx, func_8002ECC0);

    write_fixed_commands(rdram);
    call_routine(rdram, ctx, func_80001C28, load_u32(rdram, player_count));
    for (uint32_t k = 0; k < load_u32(rdram, player_count); ++k) {
        call_indirect(rdram, ctx, load_u32(rdram, view_hud_routines + 4 * k));
    }
    call_routine(rdram, ctx, func_8002FC1C);
    call_routine(rdram, ctx, func_8001EBC0);
    if (mode(rdram) == play_mode::results) {
        call_routine(rdram, ctx, func_80028498);
    }
    run_frame_routine(rdram, ctx);
    draw_performance_display(rdram, ctx, true);
    end_frame(rdram, ctx);
}

// The dividers of the split screen for a0 players: a horizontal one for three or four players
// (or two one above the other), a vertical one for four (or two side by side), and for three
// a vertical one in the lower half only.
extern "C" void func_80001C28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t players = argument(rdram, ctx, 0);
    int32_t width = static_cast<int32_t>(load_u32(rdram, screen_width));
    int32_t height = static_cast<int32_t>(load_u32(rdram, screen_height));
    bool one_above_the_other = load_u8(rdram, split_orientation) != 0;
    if (players == 3 || players == 4 || (players == 2 && one_above_the_other)) {
        draw_divider(rdram, ctx, true, 0, static_cast<uint32_t>(width), height);
    }
    if (players == 4 || (players == 2 && !one_above_the_other)) {
        draw_divider(rdram, ctx, false, 0, static_cast<uint32_t>(height), width);
    }
    if (players == 3) {
        draw_divider(rdram, ctx, false, static_cast<uint32_t>(height / 2 + 1), static_cast<uint32_t>(height / 2 - 2),
                     width);
    }
}

namespace {

// The posing's frame: the poser's three stack arguments, then the root motion and angles it
// hands back.
namespace pose_frame {
constexpr uint32_t root_motion = 0x20;         // 3 floats
constexpr uint32_t angles = root_motion + 12;  // 3 halfwords
constexpr uint32_t size = angles + 6;
}  // namespace pose_frame

// Poses the model viewer's model: the model definition of the selected clip, its clip time
// first advanced by the frame's time step (whole milliseconds), played at the viewer's rate
// (truncated: the poser takes an integer rate, and 0 pauses the clip). The root motion and
// angles the poser hands back are not used: on this screen the root part carries the clip's root
// track itself.
void pose_model_viewer_model(uint8_t* rdram, recomp_context* ctx) {
    uint32_t clip_time = model_viewer_record + model_viewer::clip_time;
    uint32_t step = static_cast<uint32_t>(trunc_w_s(load_f32(rdram, elapsed_milliseconds)));
    store_u32(rdram, clip_time, load_u32(rdram, clip_time) + step);
    uint32_t definition =
        load_u32(rdram, model_def_table + 4 * load_u32(rdram, model_viewer_record + model_viewer::clip));
    uint32_t rate = static_cast<uint32_t>(trunc_w_s(load_f32(rdram, model_viewer_record + model_viewer::rate)));
    StackFrame frame(rdram, ctx, pose_frame::size);
    uint32_t root_motion = frame.address(pose_frame::root_motion);
    uint32_t angles = frame.address(pose_frame::angles);
    frame.call(func_80024ADC, model_viewer_slot, definition, rate, clip_time, root_motion, angles, pose_the_skeleton);
}

}  // namespace

// The model viewer's frame: the selected model lit by one light, posed and drawn.
extern "C" void func_80002600(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80060240);
    call_routine(rdram, ctx, func_8005FEDC);  // notes the time
    run_callbacks_and_input(rdram, ctx);
    start_display_list(rdram, ctx, the_current_view(rdram), the_current_view(rdram));
    call_routine(rdram, ctx, func_8000697C, 0, controller_frame_inputs);
    call_routine(rdram, ctx, func_80050BA0, controller_frame_inputs, model_viewer_record);

    write_model_viewer_lights(rdram);
    pose_model_viewer_model(rdram, ctx);
    // The posed slot's part matrices, placed by the viewer's angles and position.
    call_routine(rdram, ctx, func_800245B0, model_viewer_record + model_viewer::angles,
                 model_viewer_record + model_viewer::position);
    call_routine(rdram, ctx, func_80053E70);

    draw_performance_display(rdram, ctx, false);
    end_frame(rdram, ctx);
}
