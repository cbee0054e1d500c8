// Ledges in front of a player's unit: the climb from standing, which looks down for ground from
// above the unit at points ever closer in front of it and climbs by the height band the ground
// lies in (animations 148, 147, 144), and the catch in the air, which looks the same way for a
// ledge at the height of the unit's box top while the clip's grab window is open (animation 147).
// Both confirm that nothing stands on the ledge and that the way from the ledge to the unit is
// free, then put the unit at the ledge with its link record holding the ledge point. Every
// distance is the unit type's body height times a constant of the game's data.
//
// The ground probe's result record is shared: every value used is read before the next probe.
#include <cmath>
#include <cstdint>
#include <optional>

#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/animation_calls.h"
#include "units/unit_layout.h"
#include "world/collision_probe.h"
#include "world/geometry_calls.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
namespace world = generated::world;

namespace {

// The climb's floats (times the body height unless noted) and its double distance step.
namespace climb {
constexpr uint32_t lowest_band = 0x8009A0F4;  // also the first (farthest) probe distance
constexpr uint32_t second_band = 0x8009A0F8;
constexpr uint32_t third_band = 0x8009A0FC;
constexpr uint32_t highest_band = 0x8009A100;     // also the probe height above the unit
constexpr uint32_t drop = 0x8009A104;             // the unit is placed this far below the ledge
constexpr uint32_t lift = 0x8009A108;             // the confirmation looks down from this far above it
constexpr uint32_t steepness_limit = 0x8009A10C;  // not scaled
constexpr uint32_t distance_step = 0x8009A110;    // double, not scaled
constexpr uint32_t clearance = 0x8009A118;        // not scaled: the check segment's height above the ledge
}  // namespace climb

// The catch's floats (times the body height unless noted) and its double distance step.
namespace grab {
constexpr uint32_t start = 0x8009A11C;         // the probe height above the box top and the first distance
constexpr uint32_t tolerance = 0x8009A120;     // how far the ledge may lie from the box top
constexpr uint32_t above_ground = 0x8009A124;  // least height above the ground; also the drop
constexpr uint32_t lift = 0x8009A128;
constexpr uint32_t steepness_limit = 0x8009A12C;  // not scaled
constexpr uint32_t distance_step = 0x8009A130;    // double, not scaled
constexpr uint32_t clearance = 0x8009A138;        // not scaled
}  // namespace grab

constexpr uint32_t low_climb = 148, middle_climb = 147, high_climb = 144;
constexpr uint32_t ledge_catch = 147;
constexpr uint32_t pose_the_skeleton = 0x0400;  // the posing options

// The ground probe's result: the ground's height and the y of its normal (its steepness).
constexpr uint32_t ground_height = world::collision_probe::hit_point(0) + 4;
constexpr uint32_t ground_steepness = world::collision_probe::normal(0) + 4;

// The ledge routines' frame: the stack words of the segment query (four, the most of any call),
// then the probe point, the check segment's two ends, the query's hit point and scratch, and the
// pose's root-motion output.
namespace ledge_frame {
constexpr uint32_t probe = call_frame_size(4);
constexpr uint32_t segment_from = probe + 12;
constexpr uint32_t segment_to = segment_from + 12;
constexpr uint32_t hit = segment_to + 12;
constexpr uint32_t scratch = hit + 12;
constexpr uint32_t root_motion = scratch + 12;
constexpr uint32_t size = root_motion + 12;
}  // namespace ledge_frame

struct Ground {
    float height;
    float steepness;
};

struct Ledge {
    Vector3 point;
    float placement;  // the unit's y once it hangs there
    uint32_t animation;
};

// What a scan found: the nearest matching ledge, and whether a probe found no ground at all
// (which ends the scan).
struct Scan {
    std::optional<Ledge> ledge;
    bool ran_out_of_ground = false;
};

class LedgeSearch {
public:
    LedgeSearch(uint8_t* rdram, recomp_context* ctx, uint32_t unit)
        : rdram_(rdram),
          ctx_(ctx),
          unit_(unit),
          record_(anim_record_of(rdram, unit)),
          frame_(rdram, ctx, ledge_frame::size) {}

    float body_height() const {
        uint32_t type = load_u32(rdram_, unit_type_table + 4 * load_u32(rdram_, unit_ + unit_object::type));
        return load_f32(rdram_, type + unit_type::body_size);
    }
    float scaled(uint32_t constant) const {
        return body_height() * load_f32(rdram_, constant);
    }
    float unit_y() const {
        return load_f32(rdram_, unit_ + unit_object::y);
    }
    float record_float(uint32_t offset) const {
        return load_f32(rdram_, record_ + offset);
    }

    // The ground under (x, y, z), or none.
    std::optional<Ground> ground_at(const Vector3& point) {
        uint32_t probe = frame_.address(ledge_frame::probe);
        store_vector(rdram_, probe, point);
        return probe_ground(probe);
    }

    // From far to near: probes at `height` above the unit's x and z, moved along its heading by
    // the first distance, then less by the step each time while the distance is above 0; each
    // probe's ground goes to `match`, whose ledge replaces any found farther away.
    template <typename Match>
    Scan scan(float height, float first_distance, uint32_t step, Match match) {
        Scan result;
        uint32_t probe = frame_.address(ledge_frame::probe);
        uint32_t heading = load_u16(rdram_, unit_ + unit_object::heading);
        for (float s = first_distance; s > 0.0f; s = static_cast<float>(s - load_f64(rdram_, step))) {
            Vector3 at = load_vector(rdram_, unit_ + unit_object::position);
            store_vector(rdram_, probe, {at.x, height, at.z});
            call_routine(rdram_, ctx_, func_80040600, probe, s, heading);
            std::optional<Ground> ground = probe_ground(probe);
            if (!ground) {
                result.ran_out_of_ground = true;
                return result;
            }
            Vector3 point = load_vector(rdram_, probe);
            if (std::optional<Ledge> ledge = match(*ground, Vector3{point.x, ground->height, point.z})) {
                result.ledge = ledge;
            }
        }
        return result;
    }

    // Nothing stands on the ledge: the ground under the ledge point lifted by `lift`, when there
    // is some, lies exactly at the ledge.
    bool clear_above(const Ledge& ledge, float lift) {
        std::optional<Ground> ground = ground_at({ledge.point.x, ledge.point.y + lift, ledge.point.z});
        return !ground || ground->height == ledge.point.y;
    }

    // Whether the segment between the two points misses the level's geometry.
    bool segment_free(const Vector3& from, const Vector3& to) {
        uint32_t a = frame_.address(ledge_frame::segment_from);
        uint32_t b = frame_.address(ledge_frame::segment_to);
        store_vector(rdram_, a, from);
        store_vector(rdram_, b, to);
        uint32_t scratch = frame_.address(ledge_frame::scratch);
        return world::segment_hit(
                   frame_, {a, b, load_u32(rdram_, generated::system::world_cell_table), world::world_cell::chain_end,
                            frame_.address(ledge_frame::hit), scratch, scratch}) == 0;
    }

    // The unit takes the ledge's animation and placement, its link record the ledge point, and
    // its record the posed height of the new clip.
    void commit(const Ledge& ledge) {
        set_animation(ledge.animation);
        store_f32(rdram_, unit_ + unit_object::y, ledge.placement);
        if (std::optional<uint32_t> link = link_record_of(rdram_, unit_)) {
            store_f32(rdram_, *link + link_record::ground_height, ledge.point.y);
            store_vector(rdram_, *link + link_record::patrol_point, ledge.point);  // the ledge found
        }
        uint32_t model = load_u32(rdram_, model_def_table + 4 * load_u16(rdram_, record_ + anim_record::model_id));
        uint32_t root_motion = frame_.address(ledge_frame::root_motion);
        frame_.call(func_80024ADC, static_cast<uint32_t>(load_u8(rdram_, unit_ + unit_object::slot)), model,
                    static_cast<uint32_t>(load_u16(rdram_, record_ + anim_record::rate)),
                    record_ + anim_record::clip_time, root_motion, record_ + anim_record::pose_angles,
                    pose_the_skeleton);
        store_f32(rdram_, record_ + anim_record::root_height, load_f32(rdram_, root_motion + 8));
    }

    void set_animation(uint32_t animation) {
        generated::units::set_animation(rdram_, ctx_, unit_, animation);
    }

    uint32_t record() const {
        return record_;
    }

private:
    std::optional<Ground> probe_ground(uint32_t point) {
        uint32_t result = call_routine(rdram_, ctx_, func_800160E0, point);
        if (result == 0) {
            return std::nullopt;
        }
        return Ground{load_f32(rdram_, result + ground_height), load_f32(rdram_, result + ground_steepness)};
    }

    uint8_t* rdram_;
    recomp_context* ctx_;
    uint32_t unit_;
    uint32_t record_;
    StackFrame frame_;
};

bool within(float value, float low, float high) {
    return low <= value && value <= high;
}

}  // namespace

// Climb from standing: a0 unit. v0 = 1 when a climb started, else 0. A ledge already level with
// the box top from straight above only lifts the unit by the difference (v0 = 0). Otherwise the
// ledge scan from the highest band's height: the ground's height above the unit picks the band
// (148 lowest, 147, 144 highest, where the unit starts animation 144 at once); the nearest
// match wins. A probe without ground ends it: v0 = 1 when a ledge was found, without placing the
// unit, which the command handlers take as a climb started. Then the ledge is confirmed and the
// unit placed at it.
extern "C" void func_8005AF08(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    LedgeSearch search(rdram, ctx, unit);
    float b0 = search.scaled(climb::lowest_band);
    float b1 = search.scaled(climb::second_band);
    float b2 = search.scaled(climb::third_band);
    float b3 = search.scaled(climb::highest_band);
    float drop = search.scaled(climb::drop);
    float lift = search.scaled(climb::lift);
    float y0 = search.unit_y();
    float top = search.record_float(anim_record::box_max_y);
    Vector3 at = load_vector(rdram, unit + unit_object::position);

    if (std::optional<Ground> ground = search.ground_at({at.x, y0 + b3, at.z});
        ground && ground->height - y0 >= b0 && ground->height <= top) {
        store_f32(rdram, unit + unit_object::y, y0 + (top - ground->height));
        set_result(ctx, 0);
        return;
    }

    float limit = load_f32(rdram, climb::steepness_limit);
    Scan scan = search.scan(y0 + b3, b0, climb::distance_step, [&](const Ground& ground, const Vector3& point) {
        // The game also takes the angle of the steepness here and keeps nothing of it.
        call_routine(rdram, ctx, func_800420A8, -ground.steepness);
        std::optional<Ledge> ledge;
        if (std::fabs(ground.steepness) < limit) {
            return ledge;
        }
        float g = ground.height - y0;
        if (within(g, b0, b1)) {
            ledge = Ledge{point, ground.height - drop, low_climb};
        } else if (within(g, b1, b2)) {
            ledge = Ledge{point, ground.height - drop, middle_climb};
        } else if (within(g, b2, b3)) {
            ledge = Ledge{point, y0, high_climb};
            search.set_animation(high_climb);
        }
        return ledge;
    });
    if (scan.ran_out_of_ground || !scan.ledge) {
        set_result(ctx, scan.ledge ? 1 : 0);
        return;
    }
    const Ledge& ledge = *scan.ledge;
    float check_y = ledge.point.y + load_f32(rdram, climb::clearance);
    if (!search.clear_above(ledge, lift) ||
        !search.segment_free({ledge.point.x, check_y, ledge.point.z}, {at.x, check_y, at.z})) {
        set_result(ctx, 0);
        return;
    }
    search.commit(ledge);
    set_result(ctx, 1);
}

// Catch a ledge in the air: a0 unit. v0 = 1 when the unit caught a ledge, else 0. Only while
// the clip is inside its grab window, and not when ground level with the box top lies straight
// above. The ledge scan from above the box top accepts ground within the tolerance of the box
// top, high enough above the ground under the unit and not too steep; the nearest match wins
// and a probe without ground ends it as in the climb. The ledge must be clear above, and the way
// across from it to where the unit started this update and down that column must be free.
extern "C" void func_8005B450(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    LedgeSearch search(rdram, ctx, unit);
    if ((load_u32(rdram, search.record() + anim_record::flags) & anim_record::in_window) == 0) {
        set_result(ctx, 0);
        return;
    }
    float start = search.scaled(grab::start);
    float tolerance = search.scaled(grab::tolerance);
    float above = search.scaled(grab::above_ground);
    float lift = search.scaled(grab::lift);
    float top = search.record_float(anim_record::box_max_y);
    Vector3 at = load_vector(rdram, unit + unit_object::position);

    if (std::optional<Ground> ground = search.ground_at({at.x, top + start, at.z});
        ground && std::fabs(ground->height - top) <= tolerance && ground->height <= top) {
        set_result(ctx, 0);
        return;
    }

    float limit = load_f32(rdram, grab::steepness_limit);
    float ground_below = search.record_float(anim_record::ground_height);
    Scan scan = search.scan(top + start, start, grab::distance_step, [&](const Ground& ground, const Vector3& point) {
        std::optional<Ledge> ledge;
        if (std::fabs(ground.height - top) <= tolerance && ground.height - ground_below >= above &&
            std::fabs(ground.steepness) >= limit) {
            ledge = Ledge{point, ground.height - above, ledge_catch};
        }
        return ledge;
    });
    if (scan.ran_out_of_ground || !scan.ledge) {
        set_result(ctx, scan.ledge ? 1 : 0);
        return;
    }
    const Ledge& ledge = *scan.ledge;
    float check_y = ledge.point.y + load_f32(rdram, grab::clearance);
    Vector3 started = load_vector(rdram, search.record() + anim_record::start_position);
    if (!search.clear_above(ledge, lift) ||
        !search.segment_free({ledge.point.x, check_y, ledge.point.z}, {started.x, check_y, started.z}) ||
        !search.segment_free({started.x, started.y + load_f32(rdram, grab::clearance), started.z},
                             {started.x, check_y, started.z})) {
        set_result(ctx, 0);
        return;
    }
    search.commit(ledge);
    set_result(ctx, 1);
}
