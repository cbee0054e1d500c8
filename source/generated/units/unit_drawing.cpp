// The unit draw slot: whether the unit is seen, its shadow, its transparency (a dead body fades
// as its body timer runs out) and draw colours, and its posed model drawn at three levels of
// detail. Every view takes the first level whose distance threshold exceeds its distance to the
// unit; each level is drawn once with a mask of the views that do not take it. Then the weapon
// the unit holds.
#include <array>
#include <cstdint>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "objects/player_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "rendering/material_commands.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::fast_distance;
using generated::math::load_vector;
namespace player_view = generated::world::player_view;
namespace weapon_object = generated::groups::weapon_object;

namespace {

// Floats and doubles of the game's data.
namespace draw_constants {
constexpr uint32_t pitch_offset = 0x80099D80;    // float: taken off the unit's first draw angle
constexpr uint32_t heading_offset = 0x80099D84;  // float: the unit's heading is taken off it
// The dead body's fade: the remaining ticks over the first float, times the second.
constexpr uint32_t shared_fade_divisor = 0x80099D90;  // more than one player
constexpr uint32_t shared_fade_scale = 0x80099D94;
constexpr uint32_t single_fade_divisor = 0x80099DA8;  // one player
constexpr uint32_t single_fade_scale = 0x80099DAC;
constexpr uint32_t faded_player_factor = 0x80099DC0;   // float
constexpr uint32_t distance_divisor = 0x80099DC8;      // float
constexpr uint32_t weapon_heading_scale = 0x80099DD0;  // double
constexpr uint32_t far_limit = 0x80099DD8;             // float
}  // namespace draw_constants

// Word per unit class: the address of its detail record, three 12-byte entries (level 0 the most
// detailed) with the float distance threshold at +4.
constexpr uint32_t detail_records = 0x800A5798;
constexpr uint32_t detail_entry_size = 12;
constexpr uint32_t detail_threshold = 4;
constexpr uint32_t detail_levels = 3;

constexpr uint32_t dead_state = 27;
constexpr uint32_t shared_fade_ticks = 2000;  // more than one player
constexpr uint32_t single_fade_ticks = 8000;  // one player
constexpr uint32_t opaque = 255;
constexpr float unsigned_threshold = 2147483648.0f;

// View mask bits: bit i hides the model in view i; bit 7 in its own player's view.
constexpr uint32_t no_view_mask = 0x1F;
constexpr uint32_t four_views = 0xF;
constexpr uint32_t own_view_hidden = 0x80;
constexpr uint32_t max_views = 4;

// The player's unit type, the view's first-person camera mode (the view from the unit's own
// eyes), and the player's flags word bits the drawing reads.
constexpr uint32_t player_unit_type = 1;
// The classes drawn with the class-0 model as the lower levels and the class-0 entries beside
// level 0.
constexpr uint32_t first_composite_class = 1;
constexpr uint32_t last_composite_class = 7;

// The draw's frame: the posed draw's seven stack words, then the draw angles, the draw position
// and the view test's scratch.
namespace draw_frame {
constexpr uint32_t angles = 0x30;
constexpr uint32_t position = angles + 12;
constexpr uint32_t view_scratch = position + 12;
constexpr uint32_t size = view_scratch + 16;
}  // namespace draw_frame

// The player object of a player-steered unit, none for another unit.
uint32_t player_of(const uint8_t* rdram, uint32_t unit) {
    uint32_t flags = load_u32(rdram, unit + unit_object::flags);
    if ((flags & unit_object::player_steered) == 0) {
        return 0;
    }
    return generated::objects::player_object(rdram, (flags >> unit_object::player_index_shift) & 3);
}

bool player_flag(const uint8_t* rdram, uint32_t unit, uint32_t bit) {
    uint32_t player = player_of(rdram, unit);
    return player != 0 && (load_u32(rdram, player + generated::objects::player::options) & bit) != 0;
}

// The alpha before the colours: a dead unit fades as its body timer nears the fade's end (a
// timer past the end makes the remaining ticks huge: opaque), a faded player's unit is scaled.
uint32_t body_alpha(const uint8_t* rdram, uint32_t unit, bool one_player) {
    uint32_t alpha = opaque;
    if (load_u32(rdram, unit + unit_object::state) == dead_state) {
        uint32_t limit = one_player ? single_fade_ticks : shared_fade_ticks;
        float divisor =
            load_f32(rdram, one_player ? draw_constants::single_fade_divisor : draw_constants::shared_fade_divisor);
        float scale =
            load_f32(rdram, one_player ? draw_constants::single_fade_scale : draw_constants::shared_fade_scale);
        uint32_t remaining = limit - load_u32(rdram, unit + unit_object::body_timer);
        float fade = generated::oslib::unsigned_word_to_float(remaining) / divisor * scale;
        alpha = unsigned_truncation(fade, unsigned_threshold);
        if (alpha > opaque) {
            alpha = opaque;
        }
    }
    if (player_flag(rdram, unit, generated::objects::player_option::untargetable)) {
        float faded =
            generated::oslib::unsigned_word_to_float(alpha) * load_f32(rdram, draw_constants::faded_player_factor);
        alpha = unsigned_truncation(faded, unsigned_threshold);
    }
    return alpha;
}

// The level-of-detail hook as the game's code meets it: the level in s0, the threshold in f0 and
// the view's distance in f2; the hook may replace f0. The caller's s0 is restored afterwards, as
// the routine's own return would.
float threshold_after_hook(uint8_t* rdram, recomp_context* ctx, void (*hook)(uint8_t*, recomp_context*), uint32_t level,
                           float threshold, float distance) {
    gpr saved_s0 = ctx->r16;
    ctx->r16 = sign_extend(level);
    ctx->f0.fl = threshold;
    ctx->f2.fl = distance;
    hook(rdram, ctx);
    float chosen = ctx->f0.fl;
    ctx->r16 = saved_s0;
    return chosen;
}

// The model and the second model (segment 14's base) of a detail level.
struct LevelModels {
    uint32_t model;
    uint32_t extra;
};

LevelModels models_of(const uint8_t* rdram, uint32_t unit_class, uint32_t level) {
    uint32_t own = load_u32(rdram, level_unit_models + 4 * unit_class);
    if (unit_class < first_composite_class || unit_class > last_composite_class) {
        return {own, 0};
    }
    uint32_t shared = load_u32(rdram, level_unit_models);
    return level == 0 ? LevelModels{own, shared} : LevelModels{shared, 0};
}

struct UnitDraw {
    uint32_t first_view;
    uint32_t unit;
    uint32_t slot;
    uint32_t unit_class;
    float size;
    uint32_t alpha;
    bool own_body_hidden;  // one player looking through the player unit's own eyes
};

// Level by level, the views that take it (the first level whose threshold exceeds their
// distance), each level drawn once with the others masked.
void draw_levels(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, const UnitDraw& d,
                 const std::array<float, max_views>& distances, uint32_t views) {
    uint32_t detail = load_u32(rdram, detail_records + 4 * d.unit_class);
    auto* hook = generated::frame_enhancement_hooks().force_max_lod_distance;
    std::array<bool, max_views> taken{};
    bool hidden_from_own_view = player_flag(rdram, d.unit, generated::objects::player_option::hidden_in_own_view);
    for (uint32_t level = 0; level < detail_levels; ++level) {
        float threshold = load_f32(rdram, detail + detail_entry_size * level + detail_threshold);
        uint32_t mask = no_view_mask;
        for (uint32_t i = 0; i < views; ++i) {
            if (taken[i]) {
                continue;
            }
            float t =
                hook != nullptr ? threshold_after_hook(rdram, ctx, hook, level, threshold, distances[i]) : threshold;
            if (t > distances[i]) {
                taken[i] = true;
                mask &= ~(1u << i);
            }
        }
        if (hidden_from_own_view) {
            mask |= own_view_hidden;
        }
        if ((mask & four_views) == four_views || d.own_body_hidden) {
            continue;
        }
        LevelModels models = models_of(rdram, d.unit_class, level);
        frame.call(func_80024704, d.slot, 0u, level, d.first_view, frame.address(draw_frame::angles),
                   frame.address(draw_frame::position), d.size, models.model, d.alpha & 0xFF, mask, models.extra);
    }
}

}  // namespace

// Unit draw slot: a0 the first view record (the chain of views through their +0xC4), a1 the unit
// object. With one player the box test of the world view sets or clears the record's visible
// bit (more than one player: always set); an unseen unit is not drawn. Then the shadow (unless
// the record's bit 24 is set), the alpha, the colours (one player: by the first view's distance,
// the alpha scaled by the first colour's), the detail levels and the held weapon. With one
// player looking through the player unit's own eyes neither the body nor the weapon is drawn,
// but the weapon's yaw is refreshed. With one player, a unit beyond the far limit is counted as
// not visible afterwards.
extern "C" void func_8005571C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t unit = argument(rdram, ctx, 1);
    uint32_t record = anim_record_of(rdram, unit);
    uint32_t type = load_u32(rdram, unit_type_table + 4 * load_u32(rdram, unit + unit_object::type));
    UnitDraw d{first_view,
               unit,
               load_u8(rdram, unit + unit_object::slot),
               load_u32(rdram, type + unit_type::unit_class),
               load_f32(rdram, type + unit_type::body_size),
               opaque,
               false};
    StackFrame frame(rdram, ctx, draw_frame::size);
    uint32_t angles = frame.address(draw_frame::angles);
    uint32_t position = frame.address(draw_frame::position);
    store_f32(rdram, position, load_f32(rdram, unit + unit_object::x));
    store_f32(rdram, position + 4,
              load_f32(rdram, unit + unit_object::y) + load_f32(rdram, record + anim_record::root_height) * d.size);
    store_f32(rdram, position + 8, load_f32(rdram, unit + unit_object::z));
    store_f32(rdram, angles,
              load_f32(rdram, unit + unit_object::angles) - load_f32(rdram, draw_constants::pitch_offset));
    store_f32(rdram, angles + 4,
              load_f32(rdram, draw_constants::heading_offset) - load_f32(rdram, unit + unit_object::heading_float));
    store_f32(rdram, angles + 8, load_f32(rdram, unit + unit_object::angles + 8));

    int32_t players = generated::system::players(rdram);
    bool one_player = players == 1;
    uint32_t flags = load_u32(rdram, record + anim_record::flags);
    if (one_player) {
        uint32_t seen =
            call_routine(rdram, ctx, func_80007AD4, record + anim_record::box, frame.address(draw_frame::view_scratch));
        flags = seen != 0 ? flags | anim_record::visible : flags & ~anim_record::visible;
    } else {
        flags |= anim_record::visible;
    }
    store_u32(rdram, record + anim_record::flags, flags);
    if ((flags & anim_record::visible) == 0) {
        return;
    }

    uint32_t model_definition = call_routine(rdram, ctx, func_80059C2C, unit);
    call_routine(rdram, ctx, func_80023560, load_u32(rdram, model_definition + model_def::clip));
    if ((load_u32(rdram, record + anim_record::flags) & anim_record::camera_stays) == 0) {
        call_routine(rdram, ctx, func_8005A2CC, unit, first_view, 0u);
    }
    d.alpha = body_alpha(rdram, unit, one_player);
    uint32_t colour_entry = load_u16(rdram, unit + unit_object::colour_index + 2);
    if (one_player) {
        float distance = fast_distance(ctx, frame, load_vector(rdram, unit + unit_object::position),
                                       load_vector(rdram, first_view + player_view::eye));
        call_routine(rdram, ctx, func_8005A6E8, colour_entry, distance);
        d.alpha = load_u8(rdram, generated::rendering::material::draw_environment_alpha) * d.alpha / opaque;
    } else {
        call_routine(rdram, ctx, func_8005A6E8, colour_entry, 0.0f);
    }

    uint32_t views = static_cast<uint32_t>(players) < max_views ? static_cast<uint32_t>(players) : max_views;
    std::array<float, max_views> distances{};
    uint32_t view = first_view;
    // The game follows the chain for every player; a chain that ends early (no game frame makes
    // one) leaves the other views' distances at 0 here instead of reading through address 0.
    for (uint32_t i = 0; i < views && view != 0; ++i) {
        distances[i] = fast_distance(ctx, frame, load_vector(rdram, unit + unit_object::position),
                                     load_vector(rdram, view + player_view::eye)) *
                       load_f32(rdram, view + player_view::fov) / load_f32(rdram, draw_constants::distance_divisor);
        view = load_u32(rdram, view + player_view::next);
    }
    d.own_body_hidden = one_player && load_u32(rdram, unit + unit_object::type) == player_unit_type &&
                        load_u32(rdram, first_view + player_view::mode) == player_view::first_person;
    draw_levels(rdram, ctx, frame, d, distances, views);

    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (weapon != 0 && load_u32(rdram, unit + unit_object::weapon_type) != 0) {
        if (d.own_body_hidden) {
            double yaw = load_u16(rdram, weapon + weapon_object::aim_yaw) *
                         load_f64(rdram, draw_constants::weapon_heading_scale);
            store_f32(rdram, weapon + weapon_object::rotation + 4, static_cast<float>(-yaw));
        } else {
            call_routine(rdram, ctx, func_8006B228, first_view, weapon, d.alpha & 0xFF);
        }
    }
    if (one_player && distances[0] > load_f32(rdram, draw_constants::far_limit)) {
        store_u32(rdram, record + anim_record::flags,
                  load_u32(rdram, record + anim_record::flags) & ~anim_record::visible);
    }
}
