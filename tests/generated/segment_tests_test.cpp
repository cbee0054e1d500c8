// The segment primitives (segment against a box, point to segment and to line, the positions of
// a vertex load) and the three segment-versus-triangle tests.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"

namespace segment_tests_test {

namespace {

using recomp::load_f32;
using recomp::store_f32;
using Vec = std::array<float, 3>;

constexpr uint32_t point_a = 0x80330000;
constexpr uint32_t point_b = 0x80330010;
constexpr uint32_t point_p = 0x80330020;
constexpr uint32_t box_address = 0x80330030;
constexpr uint32_t out = 0x80330100;
constexpr uint32_t reflected = 0x80330110;
constexpr uint32_t normal = 0x80330120;
constexpr uint32_t parameter = 0x80330130;
constexpr uint32_t triangle_address = 0x80330200;
constexpr uint32_t vertex_buffer = 0x80331000;
constexpr uint32_t command = 0x80332000;
constexpr uint32_t list_vertices = 0x80333000;

constexpr float sentinel = -12345.0f;
const float not_a_number = std::numeric_limits<float>::quiet_NaN();

class SegmentGeometry : public test_support::ConsoleTest {
protected:
    void set_vec(uint32_t address, const Vec& v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    Vec vec_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    void mark(uint32_t address) {
        set_vec(address, {sentinel, sentinel, sentinel});
    }
    bool marked(uint32_t address) const {
        return vec_at(address) == Vec{sentinel, sentinel, sentinel};
    }
};

// --- segment against box --------------------------------------------------------------------

TEST_F(SegmentGeometry, ASegmentMeetsABoxAtTheFirstCrossedFaceInTheFixedOrder) {
    const std::array<float, 6> box{0, 0, 0, 10, 10, 10};
    for (uint32_t k = 0; k < 6; ++k) {
        store_f32(rdram, box_address + 4 * k, box[k]);
    }
    struct Case {
        const char* what;
        Vec a, b;
        uint32_t result;
        Vec entry;  // checked when the result is 1
    };
    const Case cases[] = {
        {"ends on the x = min face from outside", {-5, 5, 5}, {0, 5, 5}, 1, {0, 5, 5}},
        {"from inside to a point on the x = max face", {5, 5, 5}, {10, 5, 5}, 1, {10, 5, 5}},
        {"enters the top, leaves by x = max: the x face comes first", {4, 12, 5}, {12, 4, 5}, 1, {10, 6, 5}},
        {"enters through z = min", {5, 5, -10}, {5, 5, 30}, 1, {5, 5, 0}},
        {"wholly inside reports its start", {1, 2, 3}, {4, 5, 6}, 1, {1, 2, 3}},
        {"both ends below the box on y", {5, -3, 5}, {6, -1, 5}, 0, {}},
        {"both ends above the box on z", {5, 5, 11}, {6, 5, 20}, 0, {}},
        {"crosses the planes beside the faces", {-5, 8, 5}, {5, 18, 5}, 0, {}},
        {"a NaN coordinate", {not_a_number, 5, 5}, {5, 5, 5}, 0, {}},
        {"a degenerate segment outside", {20, 5, 5}, {20, 5, 5}, 0, {}},
    };
    for (const Case& c : cases) {
        set_vec(point_a, c.a);
        set_vec(point_b, c.b);
        mark(out);
        EXPECT_EQ(call(func_8000EF5C, {point_a, point_b, box_address, out}), c.result) << c.what;
        if (c.result == 1) {
            EXPECT_EQ(vec_at(out), c.entry) << c.what;
        } else {
            EXPECT_TRUE(marked(out)) << c.what;
        }
    }
    // Without an output the question is only answered: nothing is written at address 0.
    const uint32_t low_words = 0x80000000;
    mark(low_words);
    set_vec(point_a, {-5, 5, 5});
    set_vec(point_b, {0, 5, 5});
    EXPECT_EQ(call(func_8000EF5C, {point_a, point_b, box_address, 0}), 1u);
    EXPECT_TRUE(marked(low_words));
}

// --- distances ------------------------------------------------------------------------------

TEST_F(SegmentGeometry, PointToSegmentClampsToTheEndsAndWritesTheOffset) {
    struct Case {
        const char* what;
        Vec a, b, p;
        Vec offset;
        float squared;
    };
    const Case cases[] = {
        {"beside the middle", {0, 0, 0}, {10, 0, 0}, {5, 3, 0}, {0, 3, 0}, 9},
        {"before A", {0, 0, 0}, {10, 0, 0}, {-2, 1, 0}, {-2, 1, 0}, 5},
        {"past B", {0, 0, 0}, {10, 0, 0}, {13, 4, 0}, {3, 4, 0}, 25},
        {"A = B: the distance to A", {1, 1, 1}, {1, 1, 1}, {2, 3, 1}, {1, 2, 0}, 5},
    };
    for (const Case& c : cases) {
        set_vec(point_a, c.a);
        set_vec(point_b, c.b);
        set_vec(point_p, c.p);
        call(func_8000EE20, {point_a, point_b, point_p, out});
        EXPECT_EQ(f0(), c.squared) << c.what;
        EXPECT_EQ(vec_at(out), c.offset) << c.what;
    }
}

TEST_F(SegmentGeometry, PointToLineIsNotClampedAndIsNotANumberForAPointLine) {
    set_vec(point_a, {0, 0, 0});
    set_vec(point_b, {10, 0, 0});
    set_vec(point_p, {-20, 3, 4});
    call(func_8000ED3C, {point_a, point_b, point_p});
    EXPECT_EQ(f0(), 25.0f);
    set_vec(point_b, {0, 0, 0});
    call(func_8000ED3C, {point_a, point_b, point_p});
    EXPECT_TRUE(std::isnan(f0()));
}

TEST_F(SegmentGeometry, AVertexLoadGivesItsPositionsFromTheOutputsStart) {
    test_support::write_list_vertices(rdram, list_vertices, {{1, -2, 3}, {-32768, 32767, 0}});
    test_support::GeometryList(rdram, command).vertices(list_vertices, 2, 7);
    mark(out + 24);
    EXPECT_EQ(call(func_8000ECC4, {command, out}), 2u);
    EXPECT_EQ(vec_at(out), (Vec{1, -2, 3}));
    EXPECT_EQ(vec_at(out + 12), (Vec{-32768, 32767, 0}));
    EXPECT_TRUE(marked(out + 24));

    test_support::GeometryList(rdram, command).vertices(list_vertices, 0);
    mark(out);
    EXPECT_EQ(call(func_8000ECC4, {command, out}), 0u);
    EXPECT_TRUE(marked(out));
}

// --- segment against triangle ---------------------------------------------------------------

constexpr uint32_t indexed_offset = 0x80096398;
constexpr uint32_t indexed_with_parameter_offset = 0x800963A0;
constexpr uint32_t explicit_offset = 0x800963A8;

// The three tests run on one triangle: the indexed two over world vertex buffer entries 0, 1,
// 2 (as P0, P1, P2), the explicit one over the same nine floats.
class TriangleTests : public SegmentGeometry {
protected:
    enum Kind {
        indexed,
        indexed_with_parameter,
        explicit_corners
    };
    static constexpr Kind kinds[] = {indexed, indexed_with_parameter, explicit_corners};
    static const char* name(Kind k) {
        return k == indexed ? "indexed" : k == indexed_with_parameter ? "with parameter" : "explicit";
    }

    void SetUp() override {
        SegmentGeometry::SetUp();
        for (uint32_t k : {indexed_offset, indexed_with_parameter_offset, explicit_offset}) {
            recomp::store_f64(rdram, k, 0.0);
        }
    }
    void set_triangle(const Vec& p0, const Vec& p1, const Vec& p2) {
        const Vec corners[] = {p0, p1, p2};
        for (uint32_t i = 0; i < 3; ++i) {
            set_vec(vertex_buffer + 12 * i, corners[i]);
            set_vec(triangle_address + 12 * i, corners[i]);
        }
        // P0 is the command's third entry, P2 its first.
        test_support::GeometryList(rdram, command).triangle(2, 1, 0);
    }
    uint32_t run(Kind kind, const Vec& a, const Vec& b) {
        set_vec(point_a, a);
        set_vec(point_b, b);
        for (uint32_t o : {out, reflected, normal}) {
            mark(o);
        }
        store_f32(rdram, parameter, sentinel);
        switch (kind) {
            case indexed:
                return call(func_8000D8F8, {command, vertex_buffer, point_a, point_b, out, reflected, normal});
            case indexed_with_parameter:
                return call(func_8000E024,
                            {command, vertex_buffer, point_a, point_b, out, reflected, normal, parameter});
            default:
                return call(func_8000E760, {triangle_address, point_a, point_b, out, reflected, normal});
        }
    }
};

TEST_F(TriangleTests, AHitReportsTheCrossingTheMirroredEndAndTheNormalFromEitherFace) {
    for (Kind kind : kinds) {
        set_triangle({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
        EXPECT_EQ(run(kind, {2, 2, 4}, {2, 2, -4}), 1u) << name(kind);
        EXPECT_EQ(vec_at(out), (Vec{2, 2, 0})) << name(kind);
        EXPECT_EQ(vec_at(reflected), (Vec{2, 2, 4})) << name(kind) << ": n.R + d = -dB";
        EXPECT_EQ(vec_at(normal), (Vec{0, 0, 1})) << name(kind);
        if (kind == indexed_with_parameter) {
            EXPECT_EQ(load_f32(rdram, parameter), 0.5f);
        }

        EXPECT_EQ(run(kind, {1, 3, -2}, {1, 3, 6}), 1u) << name(kind) << ": from the back face";
        EXPECT_EQ(vec_at(out), (Vec{1, 3, 0})) << name(kind);
        EXPECT_EQ(vec_at(reflected), (Vec{1, 3, -6})) << name(kind);

        set_triangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0});  // reversed winding
        EXPECT_EQ(run(kind, {2, 2, 4}, {2, 2, -4}), 1u) << name(kind);
        EXPECT_EQ(vec_at(reflected), (Vec{2, 2, 4})) << name(kind) << ": the same mirrored end";
        EXPECT_EQ(vec_at(normal), (Vec{0, 0, -1})) << name(kind) << ": the opposite normal";
    }
}

TEST_F(TriangleTests, MissesLeaveOnlyThePlaneCrossingBehind) {
    struct Case {
        const char* what;
        Vec a, b;
        bool crossing_written;
        Vec crossing;
    };
    const Case cases[] = {
        {"crosses the plane outside the triangle", {8, 8, 4}, {8, 8, -4}, true, {8, 8, 0}},
        {"lies in the plane", {1, 1, 0}, {3, 3, 0}, false, {}},
        {"starts on the plane and ends in front", {2, 2, 0}, {2, 2, 4}, false, {}},
        {"stays in front", {2, 2, 1}, {2, 2, 4}, false, {}},
        {"stays behind", {2, 2, -1}, {2, 2, -4}, false, {}},
        {"a NaN end", {2, 2, 4}, {not_a_number, 2, -4}, true, {not_a_number, not_a_number, not_a_number}},
    };
    for (Kind kind : kinds) {
        set_triangle({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
        for (const Case& c : cases) {
            EXPECT_EQ(run(kind, c.a, c.b), 0u) << name(kind) << ": " << c.what;
            EXPECT_TRUE(marked(reflected) && marked(normal)) << name(kind) << ": " << c.what;
            if (c.crossing_written) {
                Vec h = vec_at(out);
                for (uint32_t k = 0; k < 3; ++k) {
                    if (std::isnan(c.crossing[k])) {
                        EXPECT_TRUE(std::isnan(h[k])) << name(kind) << ": " << c.what;
                    } else {
                        EXPECT_EQ(h[k], c.crossing[k]) << name(kind) << ": " << c.what;
                    }
                }
            } else {
                EXPECT_TRUE(marked(out)) << name(kind) << ": " << c.what;
            }
        }
        set_triangle({0, 0, 0}, {5, 5, 0}, {10, 10, 0});
        EXPECT_EQ(run(kind, {2, 2, 4}, {2, 2, -4}), 0u) << name(kind) << ": a degenerate triangle";
        EXPECT_TRUE(marked(out)) << name(kind);
    }
}

TEST_F(TriangleTests, AStartOnThePlaneEndingBehindIsACandidateAndAnEdgeValueOfZeroIsNonNegative) {
    for (Kind kind : kinds) {
        set_triangle({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
        EXPECT_EQ(run(kind, {2, 2, 0}, {2, 2, -4}), 1u) << name(kind) << ": dA = 0, dB < 0";
        EXPECT_EQ(vec_at(out), (Vec{2, 2, 0})) << name(kind);
        // The crossing (5, 0) lies on the edge P0-P1: that edge's value is 0. Wound this way the
        // other two are positive and it is a hit; wound the other way they are negative, and
        // the 0 counts with the positives: a miss.
        EXPECT_EQ(run(kind, {5, 0, 4}, {5, 0, -4}), 1u) << name(kind) << ": on an edge";
        set_triangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0});
        EXPECT_EQ(run(kind, {5, 0, 4}, {5, 0, -4}), 0u) << name(kind) << ": on an edge, reversed";
        EXPECT_EQ(vec_at(out), (Vec{5, 0, 0})) << name(kind);
    }
}

// Each test subtracts its own offset in double precision from the single-precision parameter
// and rounds back: with t = 0.5 and an offset of 2^-26 + 2^-52 that gives the float just below
// 0.5, where subtracting in single precision would round to 0.5 itself.
TEST_F(TriangleTests, EachTestSubtractsItsOwnOffsetInDoublePrecision) {
    const double offset = std::ldexp(1.0, -26) + std::ldexp(1.0, -52);
    const float below_half = std::nextafter(0.5f, 0.0f);
    const uint32_t addresses[] = {indexed_offset, indexed_with_parameter_offset, explicit_offset};
    set_triangle({-10, -10, 0}, {10, -10, 0}, {0, 10, 0});
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t k : addresses) {
            recomp::store_f64(rdram, k, k == addresses[i] ? offset : 0.0);
        }
        for (Kind kind : kinds) {
            bool own = kind == static_cast<Kind>(i);
            EXPECT_EQ(run(kind, {0, 0, 2}, {0, 0, -2}), 1u) << name(kind);
            EXPECT_EQ(load_f32(rdram, out + 8), own ? 2.0f - 4.0f * below_half : 0.0f) << name(kind);
            if (kind == indexed_with_parameter) {
                EXPECT_EQ(load_f32(rdram, parameter), own ? below_half : 0.5f);
            }
        }
    }
    // A large offset moves the reported crossing along the segment, on a hit or a miss.
    recomp::store_f64(rdram, explicit_offset, 0.25);
    EXPECT_EQ(run(explicit_corners, {0, 0, 2}, {0, 0, -2}), 1u);
    EXPECT_EQ(vec_at(out), (Vec{0, 0, 1}));
}

}  // namespace

}  // namespace segment_tests_test
