// The ground under units and objects: the world height query with the game's defaults where
// no floor is found, the top of the highest of the level's boxes over a point, and the slide of
// a unit down ground that is too steep.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
namespace system_words = generated::system;

namespace {

// The height query's cache switch and its defaults without a floor (game data): the normal's
// y and the height of level 1 and of every other level.
constexpr uint32_t use_floor_cache = 0x800AF390;         // word: the ground query tries the caller's triangle first
constexpr uint32_t default_normal_y = 0x80099CE8;        // float
constexpr uint32_t level_1_default_height = 0x80099CEC;  // float
constexpr uint32_t default_height = 0x80099CF0;          // float
constexpr int32_t level_with_own_default = 1;

// The query's frame: the ground query's five stack arguments, then the height it finds.
namespace height_frame {
constexpr uint32_t height = call_frame_size(5);
constexpr uint32_t size = height + 4 + 4;  // padded to 8
}  // namespace height_frame

// A box of the level's box list: a zero first word ends the list.
namespace level_box {
constexpr uint32_t first_box = 4;  // after the list's leading word
constexpr uint32_t size = 44;
constexpr uint32_t min_x = 0x04;
constexpr uint32_t min_z = 0x0C;
constexpr uint32_t max_x = 0x10;
constexpr uint32_t top = 0x14;
constexpr uint32_t max_z = 0x18;
}  // namespace level_box

// The slope measure (game data): the two offsets of the steepness, its scale, the threshold
// that starts a slide and the one that keeps it going (also the slide's acceleration).
constexpr uint32_t steepness_upward = 0x80099CF4;    // float: minus ny for an upward normal
constexpr uint32_t steepness_downward = 0x80099CF8;  // float: plus ny otherwise
constexpr uint32_t steepness_scale = 0x800AF394;     // float
constexpr uint32_t slide_start = 0x800AF398;         // float
constexpr uint32_t slide_keep = 0x800AF39C;          // float
constexpr uint32_t shortest_slide_step = 32;         // clock units

// While sliding the unit keeps its vertical speed (unit_object::keeps_vertical_speed), and its
// slide speed in the vertical speed's float.

bool strictly_between(float low, float value, float high) {
    return low < value && value < high;
}

}  // namespace

// World height query: a0 point, a1 tolerance (float bits; callers pass 0.0), a2 normal out, a3
// address receiving the floor's cell or 0, sp+0x10 floor triangle out (nine floats), sp+0x14 not
// read, sp+0x18 the cell to try first (0x3FFF: none). f0 = the floor's height; without a floor,
// the normal is (0, default y, 0) and f0 the default height (level 1 has its own).
extern "C" void func_80054444(uint8_t* rdram, recomp_context* ctx) {
    auto [point, tolerance, normal, cell_out, triangle] =
        read_arguments<uint32_t, float, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    uint32_t first_cell = argument(rdram, ctx, 6);
    StackFrame frame(rdram, ctx, height_frame::size);
    uint32_t height = frame.address(height_frame::height);
    uint32_t found = frame.call(func_8000C838, load_u32(rdram, system_words::world_cell_table), point, tolerance,
                                height, normal, cell_out, triangle, load_u32(rdram, use_floor_cache), first_cell);
    if (found != 0) {
        set_result_f32(ctx, load_f32(rdram, height));
        return;
    }
    store_f32(rdram, normal, 0.0f);
    store_f32(rdram, normal + 4, load_f32(rdram, default_normal_y));
    store_f32(rdram, normal + 8, 0.0f);
    bool own_default = load_s32(rdram, system_words::current_level) == level_with_own_default;
    set_result_f32(ctx, load_f32(rdram, own_default ? level_1_default_height : default_height));
}

// Highest box: a0 point (three floats). Its y becomes the top of the highest box of the level's
// box list whose x and z bounds hold the point strictly inside (an edge is outside), or 0 when
// none does; a top below 0 never wins.
extern "C" void func_8005439C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t point = argument(rdram, ctx, 0);
    float x = load_f32(rdram, point);
    float z = load_f32(rdram, point + 8);
    float best = 0.0f;
    store_f32(rdram, point + 4, best);
    uint32_t box = load_u32(rdram, system_words::level_box_list) + level_box::first_box;
    for (; load_u32(rdram, box) != 0; box += level_box::size) {
        float top = load_f32(rdram, box + level_box::top);
        if (strictly_between(load_f32(rdram, box + level_box::min_x), x, load_f32(rdram, box + level_box::max_x)) &&
            strictly_between(load_f32(rdram, box + level_box::min_z), z, load_f32(rdram, box + level_box::max_z)) &&
            top >= best) {
            best = top;
            store_f32(rdram, point + 4, top);
        }
    }
}

// Slope slide: a0 unit object, a1..a3 ground normal x, y, z (float bits). Ground steeper than the
// start threshold (the keep threshold once sliding) makes the unit slide along the normal's x and
// z, faster each frame it keeps sliding. The step counts at least 32 clock units; with no clock
// advance nothing changes. v0 = 1 while sliding.
extern "C" void func_800544F4(uint8_t* rdram, recomp_context* ctx) {
    auto [unit, nx, ny, nz] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    uint32_t clock = load_u32(rdram, unit + unit_object::clock);
    uint32_t previous = load_u32(rdram, unit + unit_object::previous_clock);
    if (clock == previous) {
        set_result(ctx, 0);
        return;
    }
    uint32_t elapsed_ticks = clock - previous;
    float elapsed = static_cast<float>(elapsed_ticks < shortest_slide_step ? shortest_slide_step : elapsed_ticks);
    float offset = ny > 0.0f ? load_f32(rdram, steepness_upward) - ny : ny + load_f32(rdram, steepness_downward);
    float steepness = offset * load_f32(rdram, steepness_scale);
    uint32_t flags = load_u32(rdram, unit + unit_object::flags);
    bool was_sliding = (flags & unit_object::keeps_vertical_speed) != 0;
    float threshold = load_f32(rdram, was_sliding ? slide_keep : slide_start);
    if (steepness >= threshold) {
        if (was_sliding) {
            store_f32(rdram, unit + unit_object::vertical_speed,
                      load_f32(rdram, unit + unit_object::vertical_speed) + load_f32(rdram, slide_keep) / elapsed);
        }
        flags |= unit_object::keeps_vertical_speed;
    } else {
        flags &= ~unit_object::keeps_vertical_speed;
    }
    store_u32(rdram, unit + unit_object::flags, flags);
    if ((flags & unit_object::keeps_vertical_speed) != 0) {
        float speed = load_f32(rdram, unit + unit_object::vertical_speed);
        store_f32(rdram, unit + unit_object::x, load_f32(rdram, unit + unit_object::x) + elapsed * speed * nx);
        store_f32(rdram, unit + unit_object::z, load_f32(rdram, unit + unit_object::z) + elapsed * speed * nz);
    }
    set_result(ctx, (flags & unit_object::keeps_vertical_speed) != 0 ? 1 : 0);
}
