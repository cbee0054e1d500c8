// Unit movement against the level: after the unit code has moved a unit for the frame, the
// movement step makes the move legal. Up to eight passes test the segment from the previous
// box's centre to the new one, a ground probe below the new head and, for tall player units, a
// sweep of the head; a pass slides the unit along a wall, puts it back from a floor-like
// contact, pushes it out of nearby geometry or accepts it on the ground it found. Passes 5 to 8
// retry from the wanted position, stepping up from the last accepted height; after them the
// unit goes back to its last good position. The tail always leaves the state consistent for the
// next frame (previous box, last good position, previous ground).
#include <cmath>

#include "generated/routines.h"
#include "math/vector3.h"
#include "oslib/arithmetic_calls.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"
#include "world/collision_probe.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::dot;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::square_root;
namespace collision_probe = generated::world::collision_probe;
namespace point = generated::world::point;
namespace probe_flags = generated::world::probe_flags;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t start_box_raise = 0x8009C030;          // float: added to the box and last good y
constexpr uint32_t retry_step_factor_a = 0x800966C0;      // double; the retry step is a × b
constexpr uint32_t retry_step_factor_b = 0x800966C8;      // double
constexpr uint32_t sweep_margin = 0x800966D0;             // double: the swept box grows by it
constexpr uint32_t pass_centre_factor = 0x800966D8;       // float
constexpr uint32_t segment_fractions = 0x8009C020;        // two floats, by record flag bit 30
constexpr uint32_t ground_probe_length = 0x800966E0;      // double
constexpr uint32_t head_sweep_height = 0x800966E8;        // float: taller player units sweep the head
constexpr uint32_t wall_steepness = 0x8009C028;           // float: |normal y| of a wall is below it
constexpr uint32_t push_margin_ahead = 0x800966F0;        // double
constexpr uint32_t push_margin_behind = 0x800966F8;       // double
constexpr uint32_t ceiling_rise = 0x80096700;             // double: a larger ground rise tests the ceiling
constexpr uint32_t ceiling_centre_factor = 0x80096708;    // float
constexpr uint32_t ceiling_near_plane = 0x80096710;       // double
constexpr uint32_t ceiling_clearance = 0x80096718;        // double
constexpr uint32_t default_ground_height = 0x80096720;    // float
constexpr uint32_t default_ground_normal_y = 0x80096724;  // float
constexpr uint32_t start_centre_factor = 0x80096728;      // float

// Unit types that, while neither a player's unit nor visible, are tested only on their turn.
constexpr uint32_t turn_taking_types[] = {10, 11};
constexpr uint32_t turn_slot_mask = 0x1F;  // GameState word +0x00: the slot whose turn it is

constexpr uint32_t first_retry_pass = 5;
constexpr uint32_t give_up_pass = 9;

// The queries of a pass: the segment S, the ground probe G and the head sweep H, consecutive so
// that one run answers two or all three.
constexpr uint32_t segment_and_ground = 2;
constexpr uint32_t with_head_sweep = 3;

// The movement step's frame: the three queries, the swept box handed to the spatial tree and
// the direction a push-out normalises.
namespace movement_frame {
constexpr uint32_t segment_query = 0x10;
constexpr uint32_t ground_query = segment_query + collision_probe::size;
constexpr uint32_t head_query = ground_query + collision_probe::size;
constexpr uint32_t swept_box = head_query + collision_probe::size;
constexpr uint32_t push_direction = swept_box + anim_record::box_size;
constexpr uint32_t size = push_direction + 12;
}  // namespace movement_frame

// The start's frame: the point the ground search looks below.
namespace start_frame {
constexpr uint32_t probe_point = 0x10;
constexpr uint32_t size = probe_point + 16;  // the point, rounded up to 8
}  // namespace start_frame

struct Box {
    Vector3 min;
    Vector3 max;
};

Box load_box(const uint8_t* rdram, uint32_t address) {
    return {load_vector(rdram, address), load_vector(rdram, address + 12)};
}

// A box's centre with the given factor: min + (max − min) × factor on each axis.
Vector3 centre_of(const Box& b, float factor) {
    return {b.min.x + (b.max.x - b.min.x) * factor, b.min.y + (b.max.y - b.min.y) * factor,
            b.min.z + (b.max.z - b.min.z) * factor};
}

bool has_contact(uint32_t flags) {
    return (flags & probe_flags::hit(0)) != 0;
}
bool has_nearest(uint32_t flags) {
    return (flags & probe_flags::hit(2)) != 0;
}

void set_bits(uint8_t* rdram, uint32_t address, uint32_t bits) {
    store_u32(rdram, address, load_u32(rdram, address) | bits);
}
void clear_bits(uint8_t* rdram, uint32_t address, uint32_t bits) {
    store_u32(rdram, address, load_u32(rdram, address) & ~bits);
}

// One call of the movement step on a unit and its record.
class MovementStep {
public:
    MovementStep(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t unit, uint32_t record)
        : rdram_(rdram),
          ctx_(ctx),
          frame_(frame),
          unit_(unit),
          record_(record),
          segment_(frame.address(movement_frame::segment_query)),
          ground_(frame.address(movement_frame::ground_query)),
          head_(frame.address(movement_frame::head_query)) {}

    void run() {
        wanted_ = position();
        clear_bits(rdram_, unit_ + unit_object::flags, unit_object::on_ground);
        clear_bits(rdram_, record_ + anim_record::flags, anim_record::ceiling_pushed);
        uint32_t model = call_routine(rdram_, ctx_, func_80059C2C, unit_);
        no_lift_ = (load_u16(rdram_, model + model_def::play_flags) & model_def::no_ground_lift) != 0;
        Box entry = load_box(rdram_, record_ + anim_record::box);
        entry_height_ = entry.max.y - entry.min.y;
        if (waits_for_turn()) {
            settle(0);
        } else if ((record_flags() & anim_record::movement_ready) != 0) {
            lift_onto_known_ground();
            run_passes();
        }
        finish();
    }

private:
    Vector3 position() const {
        return load_vector(rdram_, unit_ + unit_object::position);
    }
    void set_position(const Vector3& p) {
        store_vector(rdram_, unit_ + unit_object::position, p);
    }
    void set_y(float y) {
        store_f32(rdram_, unit_ + unit_object::y, y);
    }
    uint32_t record_flags() const {
        return load_u32(rdram_, record_ + anim_record::flags);
    }
    uint32_t unit_flags() const {
        return load_u32(rdram_, unit_ + unit_object::flags);
    }
    float ground_height() const {
        return load_f32(rdram_, record_ + anim_record::ground_height);
    }
    uint32_t query_flags(uint32_t query) const {
        return load_u16(rdram_, query + collision_probe::flags);
    }
    void set_query_flags(uint32_t query, uint32_t flags) {
        store_u16(rdram_, query + collision_probe::flags, static_cast<uint16_t>(flags));
    }
    void recompute_box() {
        call_routine(rdram_, ctx_, func_800598E0, unit_);
    }

    // Step 2: a computer unit of a turn-taking type that is not visible waits for its slot's
    // turn and only settles on the ground it knows.
    bool waits_for_turn() const {
        if ((record_flags() & anim_record::visible) != 0 || (unit_flags() & unit_object::player_steered) != 0) {
            return false;
        }
        uint32_t type = load_u32(rdram_, unit_ + unit_object::type);
        if (type != turn_taking_types[0] && type != turn_taking_types[1]) {
            return false;
        }
        uint32_t turn = load_u32(rdram_, generated::system::game_state_record) & turn_slot_mask;
        return load_u8(rdram_, unit_ + unit_object::slot) != turn;
    }

    // Step 4: a unit whose box sinks below the known ground is lifted onto it.
    void lift_onto_known_ground() {
        call_routine(rdram_, ctx_, func_80017298, load_u32(rdram_, record_ + anim_record::ground_surface));
        float ground = ground_height() + result_f32(ctx_);
        float floor = load_f32(rdram_, record_ + anim_record::box_min_y);
        if (ground > floor && !no_lift_ && (record_flags() & anim_record::camera_stays) == 0) {
            set_y(position().y + (ground - floor));
            set_bits(rdram_, unit_ + unit_object::flags, unit_object::on_ground);
        }
    }

    // Step 5: passes until one is accepted; pass 9 puts the unit back at its last good position.
    void run_passes() {
        for (uint32_t pass = 1;; ++pass) {
            if (pass == give_up_pass) {
                set_position(load_vector(rdram_, record_ + anim_record::last_good_position));
                return;
            }
            if (pass >= first_retry_pass) {
                set_position(wanted_);
                set_y(retry_height(pass));
            }
            if (run_pass()) {
                settle(pass);
                return;
            }
        }
    }

    // The retries step up from the last accepted height by 0, 1, 2 and 3 steps.
    float retry_height(uint32_t pass) const {
        double step = load_f64(rdram_, retry_step_factor_a) * load_f64(rdram_, retry_step_factor_b);
        double steps = static_cast<double>(static_cast<int32_t>(pass - first_retry_pass));
        return static_cast<float>(static_cast<double>(load_f32(rdram_, record_ + anim_record::step_y)) + steps * step);
    }

    // The segment point of a box: its centre, raised toward the top by the segment fraction.
    Vector3 segment_point(const Box& b) const {
        bool in_window = (record_flags() & anim_record::in_window) != 0;
        float fraction = load_f32(rdram_, segment_fractions + (in_window ? 4 : 0));
        Vector3 c = centre_of(b, load_f32(rdram_, pass_centre_factor));
        c.y = c.y + (b.max.y - c.y) * fraction;
        return c;
    }
    Vector3 top_point(const Box& b) const {
        Vector3 p = segment_point(b);
        return {p.x, b.max.y, p.z};
    }

    // The candidates of the spatial tree for the union of the previous and the new box, grown
    // by the sweep margin.
    uint32_t candidates(uint32_t root, const Box& previous, const Box& box) {
        double margin = load_f64(rdram_, sweep_margin);
        uint32_t swept = frame_.address(movement_frame::swept_box);
        auto lower = [](float a, float b) {
            return b < a ? b : a;
        };
        auto higher = [](float a, float b) {
            return b > a ? b : a;
        };
        const float lows[3] = {lower(previous.min.x, box.min.x), lower(previous.min.y, box.min.y),
                               lower(previous.min.z, box.min.z)};
        const float highs[3] = {higher(previous.max.x, box.max.x), higher(previous.max.y, box.max.y),
                                higher(previous.max.z, box.max.z)};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram_, swept + 4 * axis, static_cast<float>(static_cast<double>(lows[axis]) - margin));
            store_f32(rdram_, swept + 12 + 4 * axis, static_cast<float>(static_cast<double>(highs[axis]) + margin));
        }
        return call_routine(rdram_, ctx_, func_8004FDC4, root, swept, swept + 12);
    }

    void aim(uint32_t query, const Vector3& from, const Vector3& to, uint32_t flags) {
        store_vector(rdram_, query + collision_probe::start, from);
        store_vector(rdram_, query + collision_probe::end, to);
        set_query_flags(query, flags);
    }

    // One pass: true when it is accepted (the ground probe found ground).
    bool run_pass() {
        recompute_box();
        Box previous = load_box(rdram_, record_ + anim_record::previous_box);
        Box box = load_box(rdram_, record_ + anim_record::box);
        uint32_t root = load_u32(rdram_, generated::system::world_cell_table);
        uint32_t first = candidates(root, previous, box);

        p0_ = segment_point(previous);
        p1_ = segment_point(box);
        float dx = p0_.x - previous.min.x;
        float dz = p0_.z - previous.min.z;
        reach_ = square_root(rdram_, ctx_, dx * dx + dz * dz);
        Vector3 move = p1_ - p0_;
        float length = square_root(rdram_, ctx_, dot(move, move));
        top_ = {p1_.x, box.max.y, p1_.z};

        for (uint32_t query : {segment_, ground_, head_}) {
            set_query_flags(query, 0);
        }
        uint32_t segment_flags =
            no_lift_ ? 0 : probe_flags::wall_test | (length > 0.0f ? probe_flags::crossing_test : 0);
        aim(segment_, p0_, p1_, segment_flags);
        double drop = load_f64(rdram_, ground_probe_length);
        aim(ground_, top_, {top_.x, static_cast<float>(static_cast<double>(top_.y) - drop), top_.z},
            probe_flags::crossing_test);
        aim(head_, {p0_.x, previous.max.y, p0_.z}, top_, probe_flags::crossing_test);
        if (load_u32(rdram_, generated::system::collision_switch) != 0) {
            bool sweeps_head = (unit_flags() & unit_object::player_steered) != 0 &&
                               entry_height_ > load_f32(rdram_, head_sweep_height);
            call_routine(rdram_, ctx_, func_80015EC0, root, first, segment_,
                         sweeps_head ? with_head_sweep : segment_and_ground);
            if (responds_to_contacts()) {
                return false;
            }
        }
        return takes_ground();
    }

    // Step 5.5: true when a response moved the unit and the next pass starts.
    bool responds_to_contacts() {
        if (!has_contact(query_flags(segment_)) && has_contact(query_flags(head_))) {
            take_head_contact();
        }
        uint32_t segment_flags = query_flags(segment_);
        if (has_contact(segment_flags)) {
            Vector3 n = load_vector(rdram_, segment_ + collision_probe::normal(0));
            if (std::fabs(n.y) < load_f32(rdram_, wall_steepness)) {
                slide_along(n);
                return true;
            }
            if (has_contact(query_flags(ground_))) {
                put_back_from_floor();
                return true;
            }
        }
        if (has_nearest(segment_flags) && reach_ > load_f32(rdram_, segment_ + collision_probe::best_distance(2))) {
            push_out();
            return true;
        }
        return false;
    }

    // The head's contact stands for the segment's: H is copied over S and lowered to S's height.
    void take_head_contact() {
        float lower = load_f32(rdram_, head_ + collision_probe::start + point::y) -
                      load_f32(rdram_, segment_ + collision_probe::start + point::y);
        copy_within_console(rdram_, segment_, head_, collision_probe::size);
        for (uint32_t y : {collision_probe::start + point::y, collision_probe::end + point::y,
                           collision_probe::hit_point(0) + point::y}) {
            store_f32(rdram_, segment_ + y, load_f32(rdram_, segment_ + y) - lower);
        }
    }

    void slide_along(const Vector3& n) {
        float along = dot(n, p0_ - p1_);
        Vector3 p = position();
        set_position({p.x + n.x * along, p.y + n.y * along, p.z + n.z * along});
    }

    void put_back_from_floor() {
        store_f32(rdram_, unit_ + unit_object::x, load_f32(rdram_, record_ + anim_record::start_position + point::x));
        store_f32(rdram_, unit_ + unit_object::z, load_f32(rdram_, record_ + anim_record::start_position + point::z));
        store_f32(rdram_, unit_ + unit_object::forward_speed, 0.0f);
        set_bits(rdram_, unit_ + unit_object::flags, unit_object::pushed_back);
    }

    // Out of the nearest geometry horizontally, to the segment's reach plus a margin on the side
    // the new centre lies.
    void push_out() {
        uint32_t direction = frame_.address(movement_frame::push_direction);
        Vector3 away = load_vector(rdram_, segment_ + collision_probe::normal(2));
        store_vector(rdram_, direction, {away.x, 0.0f, away.z});
        call_routine(rdram_, ctx_, func_80042204, direction);
        Vector3 d = load_vector(rdram_, direction);
        Vector3 q = load_vector(rdram_, segment_ + collision_probe::hit_point(2));
        float side = dot(p1_ - q, d);
        double r = static_cast<double>(reach_);
        float k = side > 0.0f ? static_cast<float>(r + load_f64(rdram_, push_margin_ahead))
                              : static_cast<float>(-r - load_f64(rdram_, push_margin_behind));
        store_f32(rdram_, unit_ + unit_object::x, q.x + d.x * k);
        store_f32(rdram_, unit_ + unit_object::z, q.z + d.z * k);
    }

    // Step 5.6: ground under the new head is taken and the pass accepted; without it the unit
    // drops to the known ground and the next pass starts.
    bool takes_ground() {
        if (has_contact(query_flags(ground_))) {
            store_f32(rdram_, record_ + anim_record::ground_height,
                      load_f32(rdram_, ground_ + collision_probe::hit_point(0) + point::y));
            copy_within_console(rdram_, record_ + anim_record::ground_normal, ground_ + collision_probe::normal(0), 12);
            store_u32(rdram_, record_ + anim_record::ground_surface,
                      load_u32(rdram_, ground_ + collision_probe::cell(0)));
            set_bits(rdram_, record_ + anim_record::flags, anim_record::ground_known);
            return true;
        }
        set_y(ground_height());
        set_bits(rdram_, unit_ + unit_object::flags, unit_object::on_ground);
        return false;
    }

    // Step 6: accepts the pass (0 when no pass ran). The ceiling test reads the top point T of
    // the accepted pass; when no pass ran (a unit waiting for its turn) the game's test reads a T
    // that nothing set this step, whatever its frame held; here T is the top of the box just
    // recomputed at the unit's position, where a pass would have put it.
    void settle(uint32_t pass) {
        recompute_box();
        if (pass == 0) {
            top_ = top_point(load_box(rdram_, record_ + anim_record::box));
        }
        if (pass >= first_retry_pass) {
            store_f32(rdram_, unit_ + unit_object::vertical_speed, 0.0f);
            set_bits(rdram_, unit_ + unit_object::flags, unit_object::on_ground);
        } else {
            float ground = ground_height();
            float rise = ground - load_f32(rdram_, record_ + anim_record::previous_ground_height);
            if (static_cast<double>(rise) > load_f64(rdram_, ceiling_rise) && under_ceiling(ground)) {
                push_under_ceiling(ground);
                return;
            }
            follow_ground(ground);
        }
        store_vector(rdram_, record_ + anim_record::step_position, position());
    }

    // Whether the plane of the new ground lies between the previous head and the new one, or
    // both lie near it.
    bool under_ceiling(float ground) const {
        Vector3 n = load_vector(rdram_, record_ + anim_record::ground_normal);
        Vector3 p = position();
        Vector3 o{p.x, ground, p.z};
        Box previous = load_box(rdram_, record_ + anim_record::previous_box);
        Vector3 u = centre_of(previous, load_f32(rdram_, ceiling_centre_factor));
        u.y = previous.max.y;
        float above_old = dot(n, u - o);
        float above_new = dot(n, top_ - o);
        if ((above_old <= 0.0f && 0.0f <= above_new) || (above_new <= 0.0f && 0.0f <= above_old)) {
            return true;
        }
        double near = load_f64(rdram_, ceiling_near_plane);
        return static_cast<double>(std::fabs(above_old)) < near && static_cast<double>(std::fabs(above_new)) < near;
    }

    // The unit goes down by its whole head overlap plus the clearance and keeps the previous
    // ground.
    void push_under_ceiling(float ground) {
        float overlap = load_f32(rdram_, record_ + anim_record::box_max_y) - ground;
        double drop = static_cast<double>(overlap) + load_f64(rdram_, ceiling_clearance);
        set_y(static_cast<float>(static_cast<double>(position().y) - drop));
        store_u32(rdram_, record_ + anim_record::ground_surface, 0);
        store_f32(rdram_, record_ + anim_record::ground_height,
                  load_f32(rdram_, record_ + anim_record::previous_ground_height));
        copy_within_console(rdram_, record_ + anim_record::ground_normal, record_ + anim_record::previous_ground_normal,
                            12);
        clear_bits(rdram_, unit_ + unit_object::flags, unit_object::on_ground | unit_object::ground_bit_16);
        set_bits(rdram_, record_ + anim_record::flags, anim_record::ceiling_pushed);
    }

    void follow_ground(float ground) {
        float floor = load_f32(rdram_, record_ + anim_record::box_min_y);
        if (!(ground > floor) || no_lift_) {
            clear_bits(rdram_, unit_ + unit_object::flags, unit_object::on_ground | unit_object::ground_bit_16);
            return;
        }
        if ((record_flags() & anim_record::camera_stays) == 0) {
            set_y(position().y + (ground - floor));
        }
        if ((unit_flags() & unit_object::pushed_back) == 0) {
            store_f32(rdram_, unit_ + unit_object::vertical_speed, 0.0f);
        }
        set_bits(rdram_, unit_ + unit_object::flags, unit_object::on_ground);
    }

    // Step 7: the state for the next frame, whatever happened.
    void finish() {
        store_vector(rdram_, record_ + anim_record::last_good_position, position());
        recompute_box();
        set_bits(rdram_, record_ + anim_record::flags, anim_record::movement_ready);
        copy_within_console(rdram_, record_ + anim_record::previous_box, record_ + anim_record::box,
                            anim_record::box_size);
        store_vector(rdram_, record_ + anim_record::step_position, position());
        if ((record_flags() & anim_record::ground_known) == 0) {
            set_bits(rdram_, record_ + anim_record::flags, anim_record::ground_known);
            store_u32(rdram_, record_ + anim_record::ground_surface, 0);
            store_f32(rdram_, record_ + anim_record::ground_height, load_f32(rdram_, default_ground_height));
            store_vector(rdram_, record_ + anim_record::ground_normal,
                         {0.0f, load_f32(rdram_, default_ground_normal_y), 0.0f});
        }
        store_f32(rdram_, record_ + anim_record::previous_ground_height, ground_height());
        copy_within_console(rdram_, record_ + anim_record::previous_ground_normal, record_ + anim_record::ground_normal,
                            12);
    }

    uint8_t* rdram_;
    recomp_context* ctx_;
    StackFrame& frame_;
    uint32_t unit_;
    uint32_t record_;
    uint32_t segment_, ground_, head_;
    Vector3 wanted_{};
    bool no_lift_ = false;
    float entry_height_ = 0.0f;
    Vector3 p0_{}, p1_{}, top_{};
    float reach_ = 0.0f;  // horizontal distance from the previous centre to its box's corner
};

}  // namespace

// Starts unit a0's movement state in its UnitAnimRecord a1: the box and the last good position
// are raised by the game's start raise, the previous box is the box, and the ground is searched
// below the top of the box's centre (found: the record's ground; else the ground is unknown and
// the position of the last step is the unit's position).
extern "C" void func_80017120(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t record = argument(rdram, ctx, 1);
    float raise = load_f32(rdram, start_box_raise);
    for (uint32_t y : {anim_record::box_min_y, anim_record::box_max_y}) {
        store_f32(rdram, record + y, load_f32(rdram, record + y) + raise);
    }
    Vector3 p = load_vector(rdram, unit + unit_object::position);
    store_vector(rdram, record + anim_record::last_good_position, {p.x, p.y + raise, p.z});
    set_bits(rdram, record + anim_record::flags, anim_record::movement_ready);
    copy_within_console(rdram, record + anim_record::previous_box, record + anim_record::box, anim_record::box_size);

    Box box = load_box(rdram, record + anim_record::box);
    Vector3 centre = centre_of(box, load_f32(rdram, start_centre_factor));
    StackFrame frame(rdram, ctx, start_frame::size);
    uint32_t probe_point = frame.address(start_frame::probe_point);
    store_vector(rdram, probe_point, {centre.x, box.max.y, centre.z});
    uint32_t ground = call_routine(rdram, ctx, func_800160E0, probe_point);
    if (ground != 0) {
        store_f32(rdram, record + anim_record::ground_height,
                  load_f32(rdram, ground + collision_probe::hit_point(0) + point::y));
        copy_within_console(rdram, record + anim_record::ground_normal, ground + collision_probe::normal(0), 12);
        store_u32(rdram, record + anim_record::ground_surface, load_u32(rdram, ground + collision_probe::cell(0)));
        set_bits(rdram, record + anim_record::flags, anim_record::ground_known);
    } else {
        store_vector(rdram, record + anim_record::step_position, p);
        clear_bits(rdram, record + anim_record::flags, anim_record::ground_known);
    }
}

// The movement step of unit a0 with its UnitAnimRecord a1: makes this frame's move legal
// against the level (slides, push-outs, step-ups, ground following, ceilings, or the last good
// position) and leaves the movement state for the next frame. No result.
extern "C" void func_8001625C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t record = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, movement_frame::size);
    MovementStep(rdram, ctx, frame, unit, record).run();
}
