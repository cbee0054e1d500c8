// Collision probes: several segments answered in one pass over the world cells. Each cell's
// collision sub-list is walked once for all probes, and its triangles are tested in the local
// space of each matrix command: the vertices are loaded as they are and the probes' end points
// are moved into the part's space instead, once per matrix command and only when a triangle
// follows it. The results are converted back to world space once per run. Two ready-made
// vertical probes find the ground under or around a point.
#include <algorithm>
#include <cmath>

#include "generated/routines.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "world/collision_probe.h"
#include "world/display_list_walk.h"
#include "world/triangle_projection.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::world;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::float_matrix_size;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t initial_crossing_distance = 0x800966A8;  // float: slot 0's starting best
constexpr uint32_t initial_slot_distance = 0x800966AC;      // float: slots 1 and 2
constexpr uint32_t steepness_limit = 0x800966A0;            // double: |ny| of a wall is below it
constexpr uint32_t ground_probe_length = 0x800966B0;        // double
constexpr uint32_t ground_search_length = 0x800966B8;       // double

constexpr uint32_t no_collision_test_bit = 1u << 30;

// The walk tests at most this many probes: its arrays of moved end points hold no more.
constexpr int32_t walk_probe_capacity = 32;

constexpr uint32_t translation_row = 48;

uint32_t probe_at(uint32_t probes, int32_t i) {
    return probes + collision_probe::size * static_cast<uint32_t>(i);
}
uint32_t flags_of(const uint8_t* rdram, uint32_t probe) {
    return load_u16(rdram, probe + collision_probe::flags);
}
void set_flags(uint8_t* rdram, uint32_t probe, uint32_t flags) {
    store_u16(rdram, probe + collision_probe::flags, static_cast<uint16_t>(flags));
}
bool requests_anything(const uint8_t* rdram, uint32_t probe) {
    return (flags_of(rdram, probe) & probe_flags::requests) != 0;
}

// The walk's frame: the transform's stack arguments, the walk, the world vertex buffer, the
// part matrix M, its inverse, the normal matrix N and the inverse without its translation, the
// plane of the triangle under test, then each probe's A and B in the part's space.
namespace probe_walk_frame {
constexpr uint32_t walk = 0x20;
constexpr uint32_t buffer = walk + DisplayListWalk::size;
constexpr uint32_t part = buffer + world_vertex_buffer_size;
constexpr uint32_t inverse = part + float_matrix_size;
constexpr uint32_t normal_matrix = inverse + float_matrix_size;
constexpr uint32_t rotation = normal_matrix + float_matrix_size;
constexpr uint32_t plane = rotation + float_matrix_size;
constexpr uint32_t local_starts = plane + 16;
constexpr uint32_t local_ends = local_starts + 12 * walk_probe_capacity;
constexpr uint32_t size = local_ends + 12 * walk_probe_capacity;
}  // namespace probe_walk_frame

// The walk of one cell's collision sub-list for all probes.
class ProbeWalker {
public:
    ProbeWalker(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t cell, uint32_t probes, int32_t count)
        : rdram_(rdram),
          ctx_(ctx),
          frame_(frame),
          cell_(cell),
          probes_(probes),
          count_(count),
          buffer_(frame.address(probe_walk_frame::buffer)),
          part_(frame.address(probe_walk_frame::part)),
          inverse_(frame.address(probe_walk_frame::inverse)),
          normal_matrix_(frame.address(probe_walk_frame::normal_matrix)),
          rotation_(frame.address(probe_walk_frame::rotation)),
          plane_(frame.address(probe_walk_frame::plane)),
          local_starts_(frame.address(probe_walk_frame::local_starts)),
          local_ends_(frame.address(probe_walk_frame::local_ends)) {}

    // Before the list's first matrix command the part is the world itself: M, its inverse and
    // N are the identity, the scale 1 and the probes' own end points are tested.
    void start() {
        for (uint32_t matrix : {part_, inverse_, normal_matrix_}) {
            store_identity(rdram_, matrix);
        }
        for (int32_t i = 0; i < count_; ++i) {
            uint32_t probe = probe_at(probes_, i);
            if (requests_anything(rdram_, probe)) {
                copy_within_console(rdram_, local_start(i), probe + collision_probe::start, 12);
                copy_within_console(rdram_, local_end(i), probe + collision_probe::end, 12);
            }
        }
    }

    bool on_matrix(uint32_t command) {
        call_routine(rdram_, ctx_, func_80008E84, command, part_);
        float m00 = load_f32(rdram_, part_), m01 = load_f32(rdram_, part_ + 4), m02 = load_f32(rdram_, part_ + 8);
        call_routine(rdram_, ctx_, func_80084640, (m00 * m00 + m01 * m01) + m02 * m02);
        scale_ = result_f32(ctx_);
        call_routine(rdram_, ctx_, func_80044684, part_, inverse_);
        call_routine(rdram_, ctx_, func_8000D6AC, inverse_, rotation_);
        for (uint32_t column = 0; column < 3; ++column) {
            store_f32(rdram_, rotation_ + translation_row + 4 * column, 0.0f);
        }
        call_routine(rdram_, ctx_, func_8000D628, rotation_, normal_matrix_);
        transform_pending_ = true;
        return false;
    }

    bool on_vertices(uint32_t command) {
        call_routine(rdram_, ctx_, func_8000ECC4, command, buffer_);
        return false;
    }

    bool on_triangle(const Triangle& t) {
        if (transform_pending_) {
            move_probes_into_part();
            transform_pending_ = false;
        }
        uint32_t corners[3];
        triangle_corners(rdram_, t.command, buffer_, corners);
        frame_.call(func_80027ED4, corners[0], corners[1], corners[2], plane_);
        Surface s{{load_vector(rdram_, corners[0]), load_vector(rdram_, corners[1]), load_vector(rdram_, corners[2])},
                  load_vector(rdram_, plane_),
                  load_f32(rdram_, plane_ + 12),
                  DominantAxis::z};
        if (s.n.x == 0.0f && s.n.y == 0.0f && s.n.z == 0.0f) {
            return false;
        }
        s.dominant = dominant_axis(s.n);
        bool steep = static_cast<double>(std::fabs(s.n.y)) < load_f64(rdram_, steepness_limit);
        for (int32_t i = 0; i < count_; ++i) {
            uint32_t probe = probe_at(probes_, i);
            uint32_t flags = flags_of(rdram_, probe);
            if ((flags & probe_flags::requests) == 0) {
                continue;
            }
            Vector3 q = load_vector(rdram_, local_start(i));
            Vector3 p = load_vector(rdram_, local_end(i));
            float dq = ((s.n.y * q.y + s.n.x * q.x) + s.n.z * q.z) + s.d;
            float dp = ((s.n.y * p.y + s.n.x * p.x) + s.n.z * p.z) + s.d;
            if ((flags & probe_flags::crossing_test) != 0) {
                test_crossing(probe, s, q, p, dq, dp);
            }
            if ((flags & probe_flags::wall_test) != 0 && steep) {
                test_wall(probe, s, p, dp);
            }
        }
        return false;
    }

private:
    struct Surface {
        Vector3 corners[3];
        Vector3 n;
        float d;
        DominantAxis dominant;
    };

    uint32_t local_start(int32_t i) const {
        return local_starts_ + 12 * static_cast<uint32_t>(i);
    }
    uint32_t local_end(int32_t i) const {
        return local_ends_ + 12 * static_cast<uint32_t>(i);
    }

    void move_probes_into_part() {
        for (int32_t i = 0; i < count_; ++i) {
            uint32_t probe = probe_at(probes_, i);
            if (!requests_anything(rdram_, probe)) {
                continue;
            }
            transform_point(probe + collision_probe::start, local_start(i));
            transform_point(probe + collision_probe::end, local_end(i));
        }
    }
    void transform_point(uint32_t from, uint32_t to) {
        Vector3 v = load_vector(rdram_, from);
        frame_.call(func_8008628C, inverse_, v.x, v.y, v.z, to, to + 4, to + 8);
    }

    bool inside(const Surface& s, const Vector3& h) const {
        return inside_triangle(s.corners[0], s.corners[1], s.corners[2], h, s.dominant);
    }

    // Test 0: where the segment crosses the triangle, nearer than slot 0's best.
    void test_crossing(uint32_t probe, const Surface& s, const Vector3& q, const Vector3& p, float dq, float dp) {
        if (!((dq < 0.0f && dp >= 0.0f) || (dq >= 0.0f && dp < 0.0f))) {
            return;
        }
        float t = dq / (dq - dp);
        float distance = std::fabs(t * scale_);
        if (!(distance < load_f32(rdram_, probe + collision_probe::best_distance(0)))) {
            return;
        }
        Vector3 h{q.x + t * (p.x - q.x), q.y + t * (p.y - q.y), q.z + t * (p.z - q.z)};
        if (inside(s, h)) {
            record_hit(probe, 0, distance, s.n, h);
        }
    }

    // Test 2: the foot of the end point on a steep triangle, nearer than slot 2's best.
    void test_wall(uint32_t probe, const Surface& s, const Vector3& p, float dp) {
        float distance = std::fabs(dp * scale_);
        if (!(distance < load_f32(rdram_, probe + collision_probe::best_distance(2)))) {
            return;
        }
        Vector3 h{p.x - dp * s.n.x, p.y - dp * s.n.y, p.z - dp * s.n.z};
        if (inside(s, h)) {
            record_hit(probe, 2, distance, s.n, h);
        }
    }

    void record_hit(uint32_t probe, uint32_t slot, float distance, const Vector3& n, const Vector3& h) {
        store_f32(rdram_, probe + collision_probe::best_distance(slot), distance);
        store_vector(rdram_, probe + collision_probe::normal(slot), n);
        store_vector(rdram_, probe + collision_probe::hit_point(slot), h);
        store_u32(rdram_, probe + collision_probe::cell(slot), cell_);
        set_flags(rdram_, probe, flags_of(rdram_, probe) | probe_flags::hit(slot));
        call_routine(rdram_, ctx_, func_8000D6AC, normal_matrix_, probe + collision_probe::normal_matrix(slot));
        call_routine(rdram_, ctx_, func_8000D6AC, part_, probe + collision_probe::part_matrix(slot));
    }

    uint8_t* rdram_;
    recomp_context* ctx_;
    StackFrame& frame_;
    uint32_t cell_;
    uint32_t probes_;
    int32_t count_;
    uint32_t buffer_, part_, inverse_, normal_matrix_, rotation_, plane_, local_starts_, local_ends_;
    float scale_ = 1.0f;
    bool transform_pending_ = false;
};

}  // namespace

// Transposed copy: a0 = source matrix, a1 = destination. The upper-left 3×3 is transposed,
// column 3 of rows 0..2 is 0, the translation row is the source's negated and [3][3] copied.
extern "C" void func_8000D628(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t column = 0; column < 3; ++column) {
            store_f32(rdram, destination + 16 * row + 4 * column, load_f32(rdram, source + 16 * column + 4 * row));
        }
        store_f32(rdram, destination + 16 * row + 12, 0.0f);
        store_f32(rdram, destination + translation_row + 4 * row, -load_f32(rdram, source + translation_row + 4 * row));
    }
    store_u32(rdram, destination + 60, load_u32(rdram, source + 60));
}

// Matrix copy: a0 = source, a1 = destination: the 16 words row by row.
extern "C" void func_8000D6AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    for (uint32_t word = 0; word < 16; ++word) {
        store_u32(rdram, destination + 4 * word, load_u32(rdram, source + 4 * word));
    }
}

// Probe walk of one cell: a0 = first command (the cell's collision sub-list), a1 = the cell
// (recorded with hits), a2 = probe array, a3 = probe count. Triangles are tested in the local
// space of the latest matrix command; hit points and normals are left in that space with the
// part's matrices beside them. A count above 32 tests the first 32 probes: the walk keeps the
// moved end points of no more.
extern "C" void func_80015280(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    uint32_t cell = argument(rdram, ctx, 1);
    uint32_t probes = argument(rdram, ctx, 2);
    int32_t count = std::min(static_cast<int32_t>(argument(rdram, ctx, 3)), walk_probe_capacity);
    StackFrame frame(rdram, ctx, probe_walk_frame::size);
    ProbeWalker walker(rdram, ctx, frame, cell, probes, count);
    walker.start();
    DisplayListWalk(rdram, ctx, frame, probe_walk_frame::walk).run(list, walker);
}

// Conversion to world space: a0 = probe array, a1 = count. Every slot holding a hit has its
// point moved by the part's matrix and its normal turned by the normal matrix and normalised.
extern "C" void func_80015D10(uint8_t* rdram, recomp_context* ctx) {
    uint32_t probes = argument(rdram, ctx, 0);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 1));
    StackFrame frame(rdram, ctx, call_frame_size(3));  // the point transform's three stack words
    auto transform_in_place = [&](uint32_t matrix, uint32_t v) {
        Vector3 value = load_vector(rdram, v);
        frame.call(func_8008628C, matrix, value.x, value.y, value.z, v, v + 4, v + 8);
    };
    for (int32_t i = 0; i < count; ++i) {
        uint32_t probe = probe_at(probes, i);
        for (uint32_t slot = 0; slot < collision_probe::slot_count; ++slot) {
            if ((flags_of(rdram, probe) & probe_flags::hit(slot)) == 0) {
                continue;
            }
            transform_in_place(probe + collision_probe::part_matrix(slot), probe + collision_probe::hit_point(slot));
            uint32_t normal = probe + collision_probe::normal(slot);
            transform_in_place(probe + collision_probe::normal_matrix(slot), normal);
            frame.call(func_80042204, normal);
        }
    }
}

// Probe run: a0 = cell table, a1 = start index of a cell chain (0x3FFF: no cell), a2 = probe
// array, a3 = count. Resets every probe's results, walks the collision sub-list of every cell
// of the chain not excluded from probes (packed bit 30), and converts the hits to world space.
// A table of 0 clears the probes' whole flags, requests included.
extern "C" void func_80015EC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t table = argument(rdram, ctx, 0);
    uint32_t start = argument(rdram, ctx, 1);
    uint32_t probes = argument(rdram, ctx, 2);
    uint32_t count = argument(rdram, ctx, 3);
    int32_t signed_count = static_cast<int32_t>(count);
    if (table == 0) {
        for (int32_t i = 0; i < signed_count; ++i) {
            set_flags(rdram, probe_at(probes, i), 0);
        }
        return;
    }
    for (int32_t i = 0; i < signed_count; ++i) {
        uint32_t probe = probe_at(probes, i);
        store_f32(rdram, probe + collision_probe::best_distance(0), load_f32(rdram, initial_crossing_distance));
        store_f32(rdram, probe + collision_probe::best_distance(1), load_f32(rdram, initial_slot_distance));
        store_f32(rdram, probe + collision_probe::best_distance(2), load_f32(rdram, initial_slot_distance));
        set_flags(rdram, probe, flags_of(rdram, probe) & ~probe_flags::hits);
    }
    for (uint32_t index = start; index != world_cell::chain_end;
         index = load_u16(rdram, table + world_cell::size * index + world_cell::chain) & world_cell::chain_mask) {
        uint32_t cell = table + world_cell::size * index;
        if ((load_u32(rdram, cell + world_cell::packed) & no_collision_test_bit) != 0) {
            continue;
        }
        uint32_t offset = call_routine(rdram, ctx, func_80015230, cell);
        uint32_t list = load_u32(rdram, cell + world_cell::display_list) + geometry_command::size * offset;
        call_routine(rdram, ctx, func_80015280, list, cell, probes, count);
    }
    call_routine(rdram, ctx, func_80015D10, probes, count);
}

namespace {

// The ground probe's frame: one probe of its own above the four register slots.
namespace ground_probe_frame {
constexpr uint32_t probe = 0x10;
constexpr uint32_t size = probe + collision_probe::size + 4;
}  // namespace ground_probe_frame

// A vertical probe from P to P moved in y by `drop` (a double of the game's data, subtracted
// in double precision), asking test 0 only.
void aim_down_probe(uint8_t* rdram, uint32_t probe, uint32_t p, double drop) {
    set_flags(rdram, probe, probe_flags::crossing_test);
    Vector3 a = load_vector(rdram, p);
    store_vector(rdram, probe + collision_probe::start, a);
    store_vector(rdram, probe + collision_probe::end, {a.x, static_cast<float>(static_cast<double>(a.y) - drop), a.z});
}

// The start of the spatial tree's chain for the vertical segment from `a` to `b`.
uint32_t vertical_chain(uint8_t* rdram, recomp_context* ctx, uint32_t a, uint32_t b) {
    return call_routine(rdram, ctx, func_8004FDC4, load_u32(rdram, generated::system::world_cell_table), a, b);
}

void run_probe(uint8_t* rdram, recomp_context* ctx, uint32_t start, uint32_t probe) {
    call_routine(rdram, ctx, func_80015EC0, load_u32(rdram, generated::system::world_cell_table), start, probe, 1);
}

}  // namespace

// Ground under a point: a0 = P. A probe straight down by the game's probe length; v0 = 0x100
// with the ground's height in f0 when it crosses a triangle, else v0 = 0 with f0 = 0.
extern "C" void func_8001600C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t p = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, ground_probe_frame::size);
    uint32_t probe = frame.address(ground_probe_frame::probe);
    aim_down_probe(rdram, probe, p, load_f64(rdram, ground_probe_length));
    uint32_t start = vertical_chain(rdram, ctx, p, probe + collision_probe::end);
    run_probe(rdram, ctx, start, probe);
    uint32_t found = flags_of(rdram, probe) & probe_flags::hit(0);
    set_result_f32(ctx, found != 0 ? load_f32(rdram, probe + collision_probe::hit_point(0) + point::y) : 0.0f);
    set_result(ctx, found);
}

// Ground around a point: a0 = P. The ground probe goes down from P by the game's search
// length and, when that finds nothing, up by the same length over the same cells. v0 = the
// ground probe (0x80146AE0), whose slot 0 holds the surface, or 0.
extern "C" void func_800160E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t p = argument(rdram, ctx, 0);
    double length = load_f64(rdram, ground_search_length);
    aim_down_probe(rdram, ground_probe, p, length);
    uint32_t start = vertical_chain(rdram, ctx, p, ground_probe + collision_probe::end);
    run_probe(rdram, ctx, start, ground_probe);
    if ((flags_of(rdram, ground_probe) & probe_flags::hit(0)) == 0) {
        aim_down_probe(rdram, ground_probe, p, -length);
        run_probe(rdram, ctx, start, ground_probe);
    }
    set_result(ctx, (flags_of(rdram, ground_probe) & probe_flags::hit(0)) != 0 ? ground_probe : 0);
}
