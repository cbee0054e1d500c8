// The walks over a world cell's display list: a list of 16 sections, each a matrix and a call of
// a part list that loads 32 vertices (and, for the segment query, draws 10 triangles of them).
// The bounds walk that level preparation runs over every cell, beside the same boxes from host
// arrays; the first-hit segment query the collision code runs, with a segment that crosses no
// triangle so every one is tested, beside the same plane tests on host arrays (the vertices
// transformed by the same matrices, each triangle's plane normalised, no console memory); the
// ground height query over a cell of that list for a point beside every triangle, beside the
// same edge tests on host arrays; and a run of three collision probes over the cell, which tests
// the triangles in each section's own space, beside the same arithmetic on host arrays (each
// section's matrix from its fixed-point words and inverted by cofactors, the probes moved by the
// inverse, each triangle's normalised plane, and the probes' distances and tests against it).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "generated/routines.h"
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "world/triangle_projection.h"

namespace korvel_bench {
namespace {

constexpr uint32_t list = 0x80300000;
constexpr uint32_t part_lists = 0x80301000;
constexpr uint32_t matrices = 0x80310000;
constexpr uint32_t vertices = 0x80320000;
constexpr uint32_t bounds = 0x80330000;
constexpr uint32_t segment = 0x80330100;  // A, B, then the three outputs
constexpr uint32_t table = 0x80340000;    // one world cell
constexpr uint32_t probes = 0x80341000;   // three collision probes
constexpr uint32_t probe_size = 0x1FC;
constexpr uint32_t ground_outputs = 0x80342000;  // height, normal, cell word, floor cache
constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t sections = 16;
constexpr uint32_t section_vertices = 32;
constexpr uint32_t section_triangles = 10;

using Matrix = std::array<float, 16>;
using Vec = std::array<float, 3>;

// p under a row-vector matrix: p.x m[0] + p.y m[1] + p.z m[2] + m[3], row by row.
Vec transform(const Matrix& m, const Vec& p) {
    Vec out{};
    for (uint32_t c = 0; c < 3; ++c) {
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    }
    return out;
}

struct WalkSetup {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};
    std::vector<Matrix> host_matrices;
    std::vector<Vec> host_vertices;
    std::vector<std::array<uint32_t, 3>> host_triangles;  // indices into host_vertices

    void command(uint32_t at, uint32_t w0, uint32_t w1) {
        recomp::store_u32(rdram, at, w0);
        recomp::store_u32(rdram, at + 4, w1);
    }

    // Triangle t of a section joins its loaded entries 3t, 3t + 1 and 3t + 2.
    uint32_t write_triangles(uint32_t at, uint32_t section) {
        for (uint32_t t = 0; t < section_triangles; ++t) {
            uint32_t a = 3 * t;
            command(at + 8 * t, 0x05000000 | (a * 2) << 16 | (a + 1) * 2 << 8 | (a + 2) * 2, 0);
            uint32_t first = section * section_vertices + a;
            host_triangles.push_back({first, first + 1, first + 2});
        }
        return at + 8 * section_triangles;
    }

    explicit WalkSetup(bool with_triangles = false) {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(stack_top);
        recomp::store_f32(rdram, 0x80096150, 1.0e9f);
        recomp::store_f32(rdram, 0x80096154, -1.0e9f);
        for (uint32_t s = 0; s < sections; ++s) {
            // A translation per section, as the s15.16 matrix of a matrix command.
            Matrix m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0f * s, -5.0f * s, 3.0f * s, 1};
            host_matrices.push_back(m);
            uint32_t fixed = matrices + 64 * s;
            for (uint32_t i = 0; i < 16; ++i) {
                auto value = static_cast<uint32_t>(static_cast<int32_t>(m[i] * 65536.0f));
                recomp::store_u16(rdram, fixed + 2 * i, static_cast<uint16_t>(value >> 16));
                recomp::store_u16(rdram, fixed + 32 + 2 * i, static_cast<uint16_t>(value));
            }
            uint32_t part = part_lists + 0x80 * s;
            uint32_t block = vertices + 16 * section_vertices * s;
            command(part, 0x01000000 | (section_vertices << 12) | (section_vertices << 1), block);
            uint32_t end = with_triangles ? write_triangles(part + 8, s) : part + 8;
            command(end, 0xDF000000, 0);
            for (uint32_t n = 0; n < section_vertices; ++n) {
                std::array<int16_t, 3> v{static_cast<int16_t>(n * 7 - 100), static_cast<int16_t>(n * 13 % 50),
                                         static_cast<int16_t>(200 - n * 3)};
                for (uint32_t axis = 0; axis < 3; ++axis) {
                    recomp::store_u16(rdram, block + 16 * n + 2 * axis, static_cast<uint16_t>(v[axis]));
                }
                host_vertices.push_back({static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])});
            }
            command(list + 16 * s, 0xDA380003, fixed);
            command(list + 16 * s + 8, 0xDE000000, part);
        }
        command(list + 16 * sections, 0xDF000000, 0);
    }
};

void BM_BoundsWalk(benchmark::State& state) {
    WalkSetup s;
    for (auto _ : state) {
        recomp::call_routine(s.rdram, &s.ctx, func_80008B64, list, bounds, bounds + 12);
        benchmark::DoNotOptimize(recomp::load_f32(s.rdram, bounds));
    }
}

void BM_BoundsWalkFloor(benchmark::State& state) {
    WalkSetup s;
    for (auto _ : state) {
        Vec low{1.0e9f, 1.0e9f, 1.0e9f};
        Vec high{-1.0e9f, -1.0e9f, -1.0e9f};
        for (uint32_t i = 0; i < s.host_vertices.size(); ++i) {
            const Vec value = transform(s.host_matrices[i / section_vertices], s.host_vertices[i]);
            for (uint32_t c = 0; c < 3; ++c) {
                low[c] = value[c] < low[c] ? value[c] : low[c];
                high[c] = value[c] > high[c] ? value[c] : high[c];
            }
        }
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
}

Vec minus(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The plane through three points as the game forms it: the unit normal of (b - a) x (c - a)
// (left zero for a degenerate triangle) and d = -(normal . a).
struct Plane {
    Vec n;
    float d;
};
Plane plane_through(const Vec& a, const Vec& b, const Vec& c) {
    Vec n = cross(minus(b, a), minus(c, a));
    float length = std::sqrt(dot(n, n));
    if (length != 0.0f)
        n = {n[0] / length, n[1] / length, n[2] / length};
    return {n, -dot(n, a)};
}

// Every vertex of the list under its section's matrix.
void place_vertices(const WalkSetup& s, std::vector<Vec>& world) {
    for (uint32_t i = 0; i < world.size(); ++i) {
        world[i] = transform(s.host_matrices[i / section_vertices], s.host_vertices[i]);
    }
}

// Far above every triangle: each triangle's plane test rejects it.
constexpr Vec segment_a{5.0f, 500.0f, 40.0f};
constexpr Vec segment_b{-30.0f, 650.0f, 90.0f};

void BM_SegmentFirstHit(benchmark::State& state) {
    WalkSetup s(true);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        recomp::store_f32(s.rdram, segment + 4 * axis, segment_a[axis]);
        recomp::store_f32(s.rdram, segment + 12 + 4 * axis, segment_b[axis]);
    }
    for (uint32_t k : {0x80096398u, 0x800963A0u, 0x800963A8u}) {
        recomp::store_f64(s.rdram, k, 0.0);
    }
    for (auto _ : state) {
        recomp::StackFrame frame(s.rdram, &s.ctx, 0x20);
        if (frame.call(func_8000D2A0, list, segment, segment + 12, segment + 24, segment + 36, segment + 48, 0u, 0u) !=
            0) {
            state.SkipWithError("the segment hit a triangle: the walk stopped early");
            break;
        }
    }
}

void BM_SegmentFirstHitFloor(benchmark::State& state) {
    WalkSetup s(true);
    std::vector<Vec> world(s.host_vertices.size());
    for (auto _ : state) {
        place_vertices(s, world);
        uint32_t crossings = 0;
        for (const auto& t : s.host_triangles) {
            Plane plane = plane_through(world[t[0]], world[t[1]], world[t[2]]);
            float from_a = dot(plane.n, segment_a) + plane.d;
            float from_b = dot(plane.n, segment_b) + plane.d;
            crossings += (from_a < 0.0f) != (from_b < 0.0f);
        }
        benchmark::DoNotOptimize(crossings);
    }
}

// One world cell holding the list, with a box that holds every point and nothing chained after.
void write_cell(WalkSetup& s) {
    recomp::store_u32(s.rdram, table + 4, list);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        recomp::store_f32(s.rdram, table + 8 + 4 * axis, -1.0e6f);
        recomp::store_f32(s.rdram, table + 20 + 4 * axis, 1.0e6f);
    }
    recomp::store_u32(s.rdram, table + 0x20, 0);
    recomp::store_u16(s.rdram, table + 0x28, 0x3FFF);
}

// Beside every triangle on x and z: each one's edge tests reject it.
constexpr Vec ground_point{5000.0f, 20.0f, 5000.0f};

void BM_GroundHeight(benchmark::State& state) {
    WalkSetup s(true);
    write_cell(s);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        recomp::store_f32(s.rdram, segment + 4 * axis, ground_point[axis]);
    }
    recomp::store_f32(s.rdram, 0x80096378, -1.0e9f);  // the starting best height
    recomp::store_f64(s.rdram, 0x80096380, -1.0e9);   // and the one meaning "none"
    for (uint32_t axis = 0; axis < 3; ++axis) {
        recomp::store_f32(s.rdram, 0x8009BF70 + 4 * axis, 1.0e9f);
    }
    recomp::store_f32(s.rdram, 0x80096374, 1.0f);
    for (auto _ : state) {
        recomp::StackFrame frame(s.rdram, &s.ctx, 0x28);
        if (frame.call(func_8000C838, table, segment, 0.0f, ground_outputs, ground_outputs + 4, ground_outputs + 16,
                       ground_outputs + 20, 0u, 0u) != 0) {
            state.SkipWithError("the point found a floor");
            break;
        }
    }
}

void BM_GroundHeightFloor(benchmark::State& state) {
    WalkSetup s(true);
    std::vector<Vec> world(s.host_vertices.size());
    auto edge = [](const Vec& from, const Vec& to, const Vec& p) {
        return (to[2] - from[2]) * (p[0] - from[0]) - (to[0] - from[0]) * (p[2] - from[2]);
    };
    for (auto _ : state) {
        place_vertices(s, world);
        uint32_t floors = 0;
        for (const auto& t : s.host_triangles) {
            const Vec &p0 = world[t[2]], &p1 = world[t[1]], &p2 = world[t[0]];
            floors += edge(p0, p1, ground_point) <= 0.0f && edge(p1, p2, ground_point) <= 0.0f &&
                      edge(p2, p0, ground_point) <= 0.0f;
        }
        benchmark::DoNotOptimize(floors);
    }
}

// Three probes far above every triangle: test 0 finds no crossing, test 2 measures B against
// every steep triangle.
constexpr std::array<std::array<Vec, 2>, 3> probe_segments{{
    {{{5.0f, 500.0f, 40.0f}, {5.0f, 450.0f, 40.0f}}},
    {{{-30.0f, 650.0f, 90.0f}, {-20.0f, 640.0f, 90.0f}}},
    {{{60.0f, 520.0f, -10.0f}, {60.0f, 400.0f, -12.0f}}},
}};

void BM_ProbeRun(benchmark::State& state) {
    WalkSetup s(true);
    write_cell(s);
    for (uint32_t p = 0; p < probe_segments.size(); ++p) {
        for (uint32_t end = 0; end < 2; ++end) {
            for (uint32_t axis = 0; axis < 3; ++axis) {
                recomp::store_f32(s.rdram, probes + probe_size * p + 12 * end + 4 * axis, probe_segments[p][end][axis]);
            }
        }
        recomp::store_u16(s.rdram, probes + probe_size * p + 0x18, 5);  // tests 0 and 2
    }
    recomp::store_f32(s.rdram, 0x800966A8, 1.0e9f);  // the starting best distances
    recomp::store_f32(s.rdram, 0x800966AC, 1.0e9f);
    recomp::store_f64(s.rdram, 0x800966A0, 0.5);      // the wall test's steepness limit
    recomp::store_f32(s.rdram, 0x80099278, 1.0e-6f);  // the inverse's determinant thresholds
    recomp::store_f32(s.rdram, 0x8009927C, 1.0e-6f);
    recomp::store_f32(s.rdram, 0x80099078, 1.0f);  // the normalisation's unit length
    for (auto _ : state) {
        recomp::call_routine(s.rdram, &s.ctx, func_80015EC0, table, 0u, probes, 3u);
        if ((recomp::load_u16(s.rdram, probes + 0x18) & 0x100) != 0) {
            state.SkipWithError("a probe crossed a triangle");
            break;
        }
    }
}

// The arithmetic the probe run does per section on host arrays: the part matrix from its s15.16
// words, the scale of its first row, and its inverse by cofactor expansion (each 3x3 minor's
// elements passed column by column), divided by the determinant when that is not too small.
struct SectionSpace {
    Matrix inverse;
    float scale;
};

// The game's 3x3 determinant of nine values a..i, from three 2x2 determinants.
float determinant3(const std::array<float, 9>& values) {
    auto [a, b, c, d, e, f, g, h, i] = values;
    return ((e * i - f * h) * a - (b * i - c * h) * d) + g * (b * f - c * e);
}

// For each skipped (row, column), the nine elements of its minor, column by column.
using MinorElements = std::array<std::array<uint8_t, 9>, 16>;
constexpr MinorElements minor_elements = [] {
    MinorElements elements{};
    for (uint32_t skipped = 0; skipped < 16; ++skipped) {
        uint32_t n = 0;
        for (uint32_t column = 0; column < 4; ++column) {
            for (uint32_t row = 0; row < 4; ++row) {
                if (column != skipped % 4 && row != skipped / 4) {
                    elements[skipped][n++] = static_cast<uint8_t>(4 * row + column);
                }
            }
        }
    }
    return elements;
}();

float minor_of(const Matrix& m, uint32_t skipped_row, uint32_t skipped_column) {
    const auto& at = minor_elements[4 * skipped_row + skipped_column];
    return determinant3({m[at[0]], m[at[1]], m[at[2]], m[at[3]], m[at[4]], m[at[5]], m[at[6]], m[at[7]], m[at[8]]});
}

SectionSpace section_space(const std::array<int32_t, 16>& fixed, float threshold) {
    Matrix m{};
    for (uint32_t i = 0; i < 16; ++i) {
        m[i] = static_cast<float>(fixed[i]) * (1.0f / 65536.0f);
    }
    SectionSpace space{{}, std::sqrt((m[0] * m[0] + m[1] * m[1]) + m[2] * m[2])};
    for (uint32_t row = 0; row < 4; ++row) {
        for (uint32_t column = 0; column < 4; ++column) {
            float cofactor = minor_of(m, column, row);
            space.inverse[4 * row + column] = ((row + column) & 1) != 0 ? -cofactor : cofactor;
        }
    }
    float determinant =
        ((m[0] * minor_of(m, 0, 0) - minor_of(m, 0, 1) * m[1]) + minor_of(m, 0, 2) * m[2]) - minor_of(m, 0, 3) * m[3];
    if (std::fabs(determinant) >= threshold) {
        for (float& element : space.inverse) {
            element /= determinant;
        }
    }
    return space;
}

// The game's in-triangle test of a point of the plane, across the normal's dominant axis.
bool inside(const std::array<Vec, 3>& corners, const Vec& n, const Vec& h) {
    auto vector = [](const Vec& v) {
        return generated::math::Vector3{v[0], v[1], v[2]};
    };
    return generated::world::inside_triangle(vector(corners[0]), vector(corners[1]), vector(corners[2]), vector(h),
                                             generated::world::dominant_axis(vector(n)));
}

using ProbeEnds = std::array<std::array<Vec, 2>, 3>;        // each probe's A and B in the section's space
using BestDistances = std::array<std::array<float, 3>, 3>;  // per probe: slots 0, 1 and 2

// A triangle against every probe, as the walk tests it: the crossing test and, on a steep
// triangle, the wall test, each keeping the nearer inside hit.
void test_probes(const std::array<Vec, 3>& corners, const ProbeEnds& local, float scale, BestDistances& best) {
    constexpr double steepness = 0.5;
    auto [n, d] = plane_through(corners[0], corners[1], corners[2]);
    if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) {
        return;
    }
    bool steep = static_cast<double>(std::fabs(n[1])) < steepness;
    for (uint32_t p = 0; p < local.size(); ++p) {
        const Vec& q = local[p][0];
        const Vec& e = local[p][1];
        float dq = dot(n, q) + d;
        float de = dot(n, e) + d;
        if ((dq < 0.0f) != (de < 0.0f)) {
            float at = dq / (dq - de);
            float distance = std::fabs(at * scale);
            if (distance < best[p][0]) {
                Vec h{q[0] + at * (e[0] - q[0]), q[1] + at * (e[1] - q[1]), q[2] + at * (e[2] - q[2])};
                if (inside(corners, n, h)) {
                    best[p][0] = distance;
                }
            }
        }
        float distance = std::fabs(de * scale);
        if (steep && distance < best[p][2]) {
            Vec h{e[0] - de * n[0], e[1] - de * n[1], e[2] - de * n[2]};
            if (inside(corners, n, h)) {
                best[p][2] = distance;
            }
        }
    }
}

void BM_ProbeRunFloor(benchmark::State& state) {
    WalkSetup s(true);
    std::vector<std::array<int32_t, 16>> fixed(sections);
    for (uint32_t section = 0; section < sections; ++section) {
        for (uint32_t i = 0; i < 16; ++i) {
            fixed[section][i] = static_cast<int32_t>(s.host_matrices[section][i] * 65536.0f);
        }
    }
    constexpr float threshold = 1.0e-6f;
    for (auto _ : state) {
        BestDistances best{};
        for (auto& slots : best)
            slots = {1.0e9f, 1.0e9f, 1.0e9f};
        for (uint32_t section = 0; section < sections; ++section) {
            SectionSpace space = section_space(fixed[section], threshold);
            ProbeEnds local{};
            for (uint32_t p = 0; p < probe_segments.size(); ++p) {
                for (uint32_t end = 0; end < 2; ++end) {
                    local[p][end] = transform(space.inverse, probe_segments[p][end]);
                }
            }
            for (uint32_t t = 0; t < section_triangles; ++t) {
                const auto& indices = s.host_triangles[section * section_triangles + t];
                test_probes({s.host_vertices[indices[0]], s.host_vertices[indices[1]], s.host_vertices[indices[2]]},
                            local, space.scale, best);
            }
        }
        benchmark::DoNotOptimize(best);
    }
}

}  // namespace

BENCHMARK(BM_BoundsWalk);
BENCHMARK(BM_BoundsWalkFloor);
BENCHMARK(BM_SegmentFirstHit);
BENCHMARK(BM_SegmentFirstHitFloor);
BENCHMARK(BM_GroundHeight);
BENCHMARK(BM_GroundHeightFloor);
BENCHMARK(BM_ProbeRun);
BENCHMARK(BM_ProbeRunFloor);

}  // namespace korvel_bench
