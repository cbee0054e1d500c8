// The two HUD panels that show where the level's units are: the map panel (the level's map
// image, a dot per unit that shows on maps, an arrow along each player's heading and a marker of
// cycling grey on the first checkpoint the map shows) and the radar panel (a translucent dark
// square with a dot per such unit near the player, turned with the player's view). Positions
// and sizes are reference pixels times the HUD scale in force.
#include "frontend/front_end_drawing.h"
#include "frontend/hud_layout.h"
#include "frontend/rectangle_calls.h"
#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/game_state_layout.h"
#include "triggers/trigger_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
namespace player_view = generated::world::player_view;
using namespace generated::frontend;
using generated::rendering::append_command;
using generated::rendering::display_list_head;
namespace unit_object = generated::units::unit_object;

namespace {

// Colour per unit colour index (game data): 4-byte entries, red, green, blue, one unused byte.
constexpr uint32_t unit_colour_table = 0x800A8378;
constexpr uint32_t unit_colour_size = 4;

// Game data: the map image's texels per reference pixel (double); the arrow's anchor offsets
// in x and y and the checkpoint marker's in both (floats); the radar square's size (float).
constexpr uint32_t map_texels_per_pixel = 0x80098150;
constexpr uint32_t arrow_anchor_x = 0x80098158;
constexpr uint32_t arrow_anchor_y = 0x8009815C;
constexpr uint32_t marker_anchor = 0x80098160;
constexpr uint32_t radar_size = 0x80098164;
// Doubles of the game data: the factors turning the view heading into 16-bit angles for the
// cosine and the sine, each with the threshold of its unsigned conversion, and the radar's
// pixels per world unit.
constexpr uint32_t cosine_angle_factor = 0x80098168;
constexpr uint32_t cosine_angle_threshold = 0x80098170;
constexpr uint32_t sine_angle_factor = 0x80098178;
constexpr uint32_t sine_angle_threshold = 0x80098180;
constexpr uint32_t radar_pixels_per_unit = 0x80098188;

// The player arrows' image (game data): eight frames of 8 × 7 intensity-alpha texels, one below
// the other.
constexpr uint32_t player_arrow_image = 0x800A5C00;
// Byte: the checkpoint marker's grey level, advanced at every draw.
constexpr uint32_t map_marker_shade = 0x800A6064;
constexpr uint8_t marker_shade_step = 0x11;
// The HUD icon file's word that holds the checkpoint image's offset in the file.
constexpr uint32_t checkpoint_image_offset = 0x54;

// The map image: colour-indexed 8-bit texels drawn in 32 × 32 tiles from its first texel.
constexpr uint32_t colour_indexed = 2;
constexpr uint32_t eight_bit = 1;
constexpr uint32_t map_tile_step = 32;

constexpr uint32_t dot_size = 2;
constexpr uint32_t opaque = 255;
constexpr uint32_t radar_grey = 32;
constexpr uint32_t radar_alpha = 128;

// The map's palette: texel times primitive colour (white, alpha 150) on a translucent surface,
// then the 256 RGBA16 colours loaded into texture memory's upper half.
constexpr Command tinted_texture_combine{0xFC119623, 0xFF2FFFFF};
constexpr Command map_tint{0xFA000101, 0xFFFFFF96};
constexpr uint32_t palette_image_word = 0xFD100000;
constexpr Command palette_load[] = {
    {0xE8000000, 0},           // G_RDPTILESYNC
    {0xF5000100, 0x07000000},  // G_SETTILE: tile 7 at texture-memory word 256
    {0xE6000000, 0},           // G_RDPLOADSYNC
    {0xF0000000, 0x073FC000},  // G_LOADTLUT: 256 colours
    {0xE7000000, 0},           // G_RDPPIPESYNC
};

// The arrow image loaded as one block (224 16-bit words) and drawn from tile 0 as 8-bit
// intensity-alpha texels, 8 × 56, without the look-up table, tinted by the player's colour.
constexpr Command arrow_setup[] = {
    {0xFD700000, player_arrow_image},
    {0xF5700000, 0x07000200},
    {0xE6000000, 0},
    {0xF3000000, 0x070DF800},
    {0xE7000000, 0},
    {0xF5680200, 0x00000200},
    {0xF2000000, 0x0001C0DC},
    translucent_render_mode,
    tinted_texture_combine,
    {0xE3001001, 0},
};
// Frames run from 7 down to 0 over the turn, 7 texel rows each; the rectangle is 7 × 7 pixels.
constexpr uint32_t arrow_frame_rows = 7;
constexpr uint32_t arrow_image_rows = 56;
constexpr uint32_t arrow_frame_offset = 0xAAA;
constexpr uint32_t arrow_frame_shift = 13;
constexpr uint32_t arrow_last_frame = 7;
constexpr uint32_t arrow_extent = 28;  // 7 pixels in 10.2 fixed point

// The checkpoint marker: 16 × 9 4-bit intensity-alpha texels loaded as one block (36 16-bit
// words), drawn 9 × 9 pixels in a grey primitive colour.
constexpr uint32_t checkpoint_image_word = 0xFD700000;
constexpr Command marker_setup[] = {
    {0xE3001001, 0},
    translucent_render_mode,
    tinted_texture_combine,
};
constexpr Command marker_load[] = {
    {0xF5700000, 0x07000200}, {0xE6000000, 0},          {0xF3000000, 0x07023800},
    {0xE7000000, 0},          {0xF5600200, 0x00000200}, {0xF2000000, 0x0003C020},
};
constexpr uint32_t marker_extent = 36;  // 9 pixels in 10.2 fixed point

constexpr uint32_t primitive_colour_word = 0xFA000101;
constexpr uint32_t texture_rectangle = 0xE4000000;              // G_TEXRECT, tile 0
constexpr uint32_t texture_starts_word = 0xE1000000;            // G_RDPHALF_1: s, t
constexpr Command one_texel_per_pixel{0xF1000000, 0x04000400};  // G_RDPHALF_2
constexpr uint32_t coordinate_mask = 0xFFF;

struct Colour {
    uint32_t red, green, blue;
};

Colour unit_colour(const uint8_t* rdram, uint32_t unit) {
    uint32_t entry = unit_colour_table + unit_colour_size * load_u32(rdram, unit + unit_object::colour_index);
    return {load_u8(rdram, entry), load_u8(rdram, entry + 1), load_u8(rdram, entry + 2)};
}

uint32_t primitive_colour(const Colour& c) {
    return c.red << 24 | c.green << 16 | c.blue << 8 | opaque;
}

bool shows_on_maps(const uint8_t* rdram, uint32_t unit) {
    return (load_u32(rdram, unit + unit_object::flags) & unit_object::on_maps) != 0;
}

// Calls `draw` with each unit of active_unit_list that shows on maps, in list order.
template <typename Draw>
void for_each_unit_on_maps(const uint8_t* rdram, Draw draw) {
    int32_t count = load_s32(rdram, generated::units::active_unit_count);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t unit = load_u32(rdram, generated::units::active_unit_list + 4 * static_cast<uint32_t>(i));
        if (shows_on_maps(rdram, unit)) {
            draw(unit);
        }
    }
}

// Reference pixels to screen pixels by the HUD scale in force, truncated toward zero.
int32_t scaled_x(const uint8_t* rdram, int32_t value) {
    return trunc_w_s(cvt_s_w(value) * load_f32(rdram, hud_scale_x));
}
int32_t scaled_y(const uint8_t* rdram, int32_t value) {
    return trunc_w_s(cvt_s_w(value) * load_f32(rdram, hud_scale_y));
}

uint32_t wrapped_sum(int32_t a, int32_t b) {
    return static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
}

// A world point's place on a map panel at (x, y), in reference pixels.
struct MapPoint {
    int32_t x, y;
};
MapPoint map_point(const uint8_t* rdram, int32_t x, int32_t y, float world_x, float world_z) {
    int32_t across = trunc_w_s((world_x - load_f32(rdram, map_origin_x)) * load_f32(rdram, map_scale_x));
    int32_t down = trunc_w_s((-world_z - load_f32(rdram, map_origin_z)) * load_f32(rdram, map_scale_z));
    uint32_t mx = wrapped_sum(across, load_s32(rdram, map_offset_x)) + static_cast<uint32_t>(x);
    uint32_t my = wrapped_sum(load_s32(rdram, map_offset_y), y) - static_cast<uint32_t>(down);
    return {static_cast<int32_t>(mx), static_cast<int32_t>(my)};
}
MapPoint unit_map_point(const uint8_t* rdram, int32_t x, int32_t y, uint32_t unit) {
    return map_point(rdram, x, y, load_f32(rdram, unit + unit_object::x), load_f32(rdram, unit + unit_object::z));
}

// The point's screen place less an anchor offset (floats), truncated toward zero.
MapPoint anchored(const uint8_t* rdram, const MapPoint& p, float anchor_x, float anchor_y) {
    return {trunc_w_s(cvt_s_w(p.x) * load_f32(rdram, hud_scale_x) - anchor_x),
            trunc_w_s(cvt_s_w(p.y) * load_f32(rdram, hud_scale_y) - anchor_y)};
}

// A texture rectangle of tile 0 with its top left corner at (x, y) pixels and `extent` (10.2
// fixed point) wide and high.
void write_texture_rectangle(uint8_t* rdram, const MapPoint& at, uint32_t extent) {
    uint32_t left = static_cast<uint32_t>(at.x) * 4;
    uint32_t top = static_cast<uint32_t>(at.y) * 4;
    append_command(rdram,
                   texture_rectangle | ((left + extent) & coordinate_mask) << 12 | ((top + extent) & coordinate_mask),
                   (left & coordinate_mask) << 12 | (top & coordinate_mask));
}

// A flat 2 × 2 dot of the unit's colour at (x, y) pixels.
void draw_dot(uint8_t* rdram, StackFrame& frame, int32_t x, int32_t y, uint32_t unit) {
    Colour c = unit_colour(rdram, unit);
    fill_rectangle(frame, {x, y, dot_size, dot_size, c.red, c.green, c.blue, opaque});
}

void draw_map_image(uint8_t* rdram, StackFrame& frame, uint32_t image, int32_t x, int32_t y) {
    write_command(rdram, tinted_texture_combine);
    write_command(rdram, translucent_render_mode);
    write_command(rdram, map_tint);
    append_command(rdram, palette_image_word, image);
    write_commands(rdram, palette_load);
    int32_t width = load_s32(rdram, map_width);
    int32_t height = load_s32(rdram, map_height);
    float scale_x = load_f32(rdram, hud_scale_x);
    float scale_y = load_f32(rdram, hud_scale_y);
    double texels_per_pixel = load_f64(rdram, map_texels_per_pixel);
    frame.call(func_80002920, display_list_head, image + map_palette_size, colour_indexed, eight_bit, width, height,
               map_tile_step, map_tile_step, scaled_x(rdram, x), scaled_y(rdram, y), scaled_x(rdram, width),
               scaled_y(rdram, height), 0u, 0u, cvt_s_d(texels_per_pixel / cvt_d_s(scale_x)),
               cvt_s_d(texels_per_pixel / cvt_d_s(scale_y)));
}

// The arrow frame of a 16-bit heading: 7 down to 0 over the turn, 8 below 0xAAA.
uint32_t arrow_frame(uint32_t heading) {
    return arrow_last_frame -
           static_cast<uint32_t>(static_cast<int32_t>(heading - arrow_frame_offset) >> arrow_frame_shift);
}

void draw_player_arrows(uint8_t* rdram, int32_t x, int32_t y) {
    write_commands(rdram, arrow_setup);
    float anchor_x = load_f32(rdram, arrow_anchor_x);
    float anchor_y = load_f32(rdram, arrow_anchor_y);
    for (int32_t i = 0; i < load_s32(rdram, generated::system::player_count); ++i) {
        uint32_t control = generated::objects::player_object(rdram, static_cast<uint32_t>(i));
        uint32_t unit = load_u32(rdram, control + generated::objects::player::unit);
        append_command(rdram, primitive_colour_word, primitive_colour(unit_colour(rdram, unit)));
        uint32_t row =
            (arrow_frame_rows * arrow_frame(load_u16(rdram, unit + unit_object::heading))) % arrow_image_rows;
        write_texture_rectangle(rdram, anchored(rdram, unit_map_point(rdram, x, y, unit), anchor_x, anchor_y),
                                arrow_extent);
        append_command(rdram, texture_starts_word, (row << 5) & 0xFFFF);
        write_command(rdram, one_texel_per_pixel);
    }
}

// The first checkpoint the map shows: one still in state 0 whose map word is set; 0 for none.
uint32_t shown_checkpoint(const uint8_t* rdram) {
    namespace header = generated::triggers::header;
    namespace record = generated::triggers::checkpoint_record;
    uint32_t table = load_u32(rdram, header::checkpoint_table.global);
    int32_t count = load_s32(rdram, header::checkpoint_count.global);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t checkpoint = table + record::size * static_cast<uint32_t>(i);
        if (load_u32(rdram, checkpoint + record::on_map) != 0 && load_u32(rdram, checkpoint + record::state) == 0) {
            return checkpoint;
        }
    }
    return 0;
}

void draw_checkpoint_marker(uint8_t* rdram, int32_t x, int32_t y) {
    namespace record = generated::triggers::checkpoint_record;
    uint32_t checkpoint = shown_checkpoint(rdram);
    if (checkpoint == 0) {
        return;
    }
    write_2d_setup(rdram);
    write_commands(rdram, marker_setup);
    uint32_t icons = load_u32(rdram, hud_icon_file);
    append_command(rdram, checkpoint_image_word, icons + load_u32(rdram, icons + checkpoint_image_offset));
    write_commands(rdram, marker_load);
    uint32_t shade = load_u8(rdram, map_marker_shade);
    append_command(rdram, primitive_colour_word, primitive_colour({shade, shade, shade}));
    float anchor = load_f32(rdram, marker_anchor);
    MapPoint place =
        map_point(rdram, x, y, load_f32(rdram, checkpoint + record::x), load_f32(rdram, checkpoint + record::z));
    write_texture_rectangle(rdram, anchored(rdram, place, anchor, anchor), marker_extent);
    append_command(rdram, texture_starts_word, 0);
    write_command(rdram, one_texel_per_pixel);
    store_u8(rdram, map_marker_shade, static_cast<uint8_t>(shade + marker_shade_step));
}

// The radar's view turn: the cosine and sine of the camera's float heading, each turned into a
// 16-bit angle by its own factor.
struct Turn {
    float cosine, sine;
};
Turn view_turn(uint8_t* rdram, recomp_context* ctx, uint32_t camera) {
    using generated::math::angle_from_product;
    double heading = cvt_d_s(load_f32(rdram, camera + player_view::yaw));
    uint32_t cosine_angle =
        angle_from_product(heading * load_f64(rdram, cosine_angle_factor), load_f64(rdram, cosine_angle_threshold));
    uint32_t sine_angle =
        angle_from_product(heading * load_f64(rdram, sine_angle_factor), load_f64(rdram, sine_angle_threshold));
    call_routine(rdram, ctx, func_80042670, cosine_angle);
    float cosine = result_f32(ctx);
    call_routine(rdram, ctx, func_80042610, sine_angle);
    return {cosine, result_f32(ctx)};
}

// -limit < value < limit.
bool strictly_within(int32_t value, int32_t limit) {
    return -limit < value && value < limit;
}

}  // namespace

// Map panel: a0 = x, a1 = y of its top left corner in reference pixels. Nothing at all is
// written while the level has no map image.
extern "C" void func_800350D0(uint8_t* rdram, recomp_context* ctx) {
    auto x = static_cast<int32_t>(argument(rdram, ctx, 0));
    auto y = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t image = load_u32(rdram, level_map_image);
    if (image == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(12));
    write_2d_setup(rdram);
    draw_map_image(rdram, frame, image, x, y);
    write_2d_setup(rdram);
    for_each_unit_on_maps(rdram, [&](uint32_t unit) {
        MapPoint p = unit_map_point(rdram, x, y, unit);
        draw_dot(rdram, frame, scaled_x(rdram, p.x), scaled_y(rdram, p.y), unit);
    });
    draw_player_arrows(rdram, x, y);
    draw_checkpoint_marker(rdram, x, y);
}

// Radar panel: a0 = the player's control object, a1 = x, a2 = y of its top left corner in
// reference pixels. A unit is shown when its offsets from the player, in radar pixels, lie
// inside the map panel's half size before they are turned by the view; the dot goes where the
// turned offsets put it.
extern "C" void func_80035EF8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t control = argument(rdram, ctx, 0);
    auto x = static_cast<int32_t>(argument(rdram, ctx, 1));
    auto y = static_cast<int32_t>(argument(rdram, ctx, 2));
    StackFrame frame(rdram, ctx, call_frame_size(5));
    float size = load_f32(rdram, radar_size);
    frame.call(func_8000315C, display_list_head, scaled_x(rdram, x), scaled_y(rdram, y),
               trunc_w_s(size * load_f32(rdram, hud_scale_x)), trunc_w_s(size * load_f32(rdram, hud_scale_y)),
               radar_grey, radar_grey, radar_grey, radar_alpha);
    write_2d_setup(rdram);
    Turn turn = view_turn(rdram, ctx, load_u32(rdram, control + generated::objects::player::camera));
    uint32_t player_unit = load_u32(rdram, control + generated::objects::player::unit);
    float player_x = cvt_s_w(trunc_w_s(load_f32(rdram, player_unit + unit_object::x)));
    float player_z = cvt_s_w(trunc_w_s(load_f32(rdram, player_unit + unit_object::z)));
    double pixels_per_unit = load_f64(rdram, radar_pixels_per_unit);
    int32_t half_width = load_s32(rdram, map_width) / 2;
    int32_t half_height = load_s32(rdram, map_height) / 2;
    for_each_unit_on_maps(rdram, [&](uint32_t unit) {
        int32_t dx = trunc_w_d(cvt_d_s(load_f32(rdram, unit + unit_object::x) - player_x) * pixels_per_unit);
        int32_t dz = trunc_w_d(cvt_d_s(-(load_f32(rdram, unit + unit_object::z) - player_z)) * pixels_per_unit);
        int32_t rx = trunc_w_s(cvt_s_w(dx) * turn.cosine - cvt_s_w(dz) * turn.sine);
        int32_t rz = trunc_w_s(cvt_s_w(dz) * turn.cosine + cvt_s_w(dx) * turn.sine);
        if (!strictly_within(dx, half_width) || !strictly_within(dz, half_height)) {
            return;
        }
        auto across = static_cast<int32_t>(wrapped_sum(x, rx) + static_cast<uint32_t>(half_width));
        auto down = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(rz) +
                                         static_cast<uint32_t>(half_height));
        draw_dot(rdram, frame, scaled_x(rdram, across), scaled_y(rdram, down), unit);
    });
}
