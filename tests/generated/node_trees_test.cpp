// Model node trees: world matrices along the parent indices (a root placed by itself, node 0
// alone moved by the base matrix, a child's scale taken relative to its parent's), drawn one
// matrix slot per node, fetched for the last node, and a node cut loose where it stands. The
// expected matrices are built with the same matrix routines, so the tests check how the tree
// composes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "display_list_fixture.h"
#include "math_fixture.h"
#include "matrix_support.h"

namespace node_trees_test {

namespace {

using namespace generated_test;
using namespace matrix_support;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;

constexpr uint32_t nodes = 0x80260000;
constexpr uint32_t base = 0x80270000;
constexpr uint32_t out = 0x80270100;
constexpr uint32_t scratch = 0x80270200;  // reference matrices, 64 bytes each
constexpr uint32_t views = 0x80250000;
constexpr uint32_t meshes = 0x80250400;  // a MeshList of no parts
constexpr uint32_t no_culling = 0x20;
constexpr uint32_t canary = 0xC0FFEE11;

struct Node {
    std::array<float, 3> position;
    std::array<float, 3> angles;
    float scale;
    int16_t parent;
};

class NodeTrees : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        math_data::plant(rdram);
        // The angles-scale-position builder's conversions (an angle of 1.0 a quarter turn) and
        // its element (3, 3).
        for (uint32_t lookup = 0; lookup < 6; ++lookup) {
            store_f64(rdram, 0x800990E8 + 16 * lookup, 16384.0);
            store_f64(rdram, 0x800990E8 + 16 * lookup + 8, math_data::two_to_the_31);
        }
        store_f32(rdram, 0x80099148, 1.0f);
        start_frame(0, 0);
        store_u16(rdram, meshes, 0);
        // A base that scales by 1.5, turns and moves: no product with it is the identity.
        call_with(func_80042CF4, base, 0.25f, 0.5f, 0.125f, 1.5f, 10.0f, -20.0f, 30.0f);
    }

    void put(uint32_t index, const Node& n) {
        uint32_t at = nodes + 32 * index;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, at + 4 * axis, n.position[axis]);
            store_f32(rdram, at + 0xC + 4 * axis, n.angles[axis]);
        }
        store_f32(rdram, at + 0x18, n.scale);
        store_u16(rdram, at + 0x1C, static_cast<uint16_t>(n.parent));
        store_u16(rdram, at + 0x1E, 0xABCD);
    }

    // P(angles, scale, position) of `n` into reference matrix k.
    uint32_t placed(uint32_t k, const Node& n, float scale) {
        uint32_t m = scratch + 64 * k;
        call_with(func_80042CF4, m, n.angles[0], n.angles[1], n.angles[2], scale, n.position[0], n.position[1],
                  n.position[2]);
        return m;
    }
    // a x b into reference matrix k.
    uint32_t product(uint32_t k, uint32_t a, uint32_t b) {
        call(func_800427B4, {a, b, scratch + 64 * k});
        return scratch + 64 * k;
    }
    Matrix last_node_matrix(uint32_t count, uint32_t with_base) {
        recomp::fill_console(rdram, out, 0xEE, 64);
        call(func_80026DDC, {0xDEAD, nodes, count, with_base, out});
        return load_matrix(rdram, out);
    }
    uint32_t slot_address(uint32_t slot) const {
        return load_u32(rdram, frame_globals::matrix_area) + 0x140 + 64 * slot;
    }
    std::vector<uint8_t> fixed_form(uint32_t matrix) {
        constexpr uint32_t fixed = 0x80270800;
        call(func_80085F30, {matrix, fixed});
        return console_bytes(rdram, fixed, 64);
    }
    void draw(uint32_t count, uint32_t with_base) {
        call(func_80026B3C, {views, meshes, nodes, count, with_base, 255, no_culling, 0});
    }
    static constexpr uint32_t set_segment_15 = 0xDB06003C;
};

// A root, its child of the same scale and a second root.
const Node root{{1, 2, 3}, {0.1f, 0.2f, 0.3f}, 2.0f, -1};
const Node child{{4, 5, 6}, {0.3f, 0.0f, 0.1f}, 2.0f, 0};
const Node second_root{{7, 8, 9}, {0.0f, 0.4f, 0.0f}, 3.0f, -1};

TEST_F(NodeTrees, AChildCarriesItsParentsScaleOnceAndOnlyNodeZeroIsMovedByTheBase) {
    put(0, root);
    put(1, child);
    put(2, second_root);
    for (uint32_t with_base : {0u, base}) {
        SCOPED_TRACE(with_base);
        uint32_t root_world = placed(0, root, 2.0f);
        if (with_base != 0) {
            root_world = product(1, root_world, base);
        }
        // Equal scales: the child is placed at scale 1 in its parent's space.
        uint32_t child_world = product(2, placed(3, child, 1.0f), root_world);
        uint32_t second_world = placed(4, second_root, 3.0f);  // never with the base
        EXPECT_EQ(bits_of(last_node_matrix(1, with_base)), bits_of(load_matrix(rdram, root_world)));
        EXPECT_EQ(bits_of(last_node_matrix(2, with_base)), bits_of(load_matrix(rdram, child_world)));
        EXPECT_EQ(bits_of(last_node_matrix(3, with_base)), bits_of(load_matrix(rdram, second_world)));
    }
    // Unequal scales: the child's own scale over its parent's.
    put(1, {child.position, child.angles, 5.0f, 0});
    uint32_t child_world = product(2, placed(3, child, 2.5f), placed(0, root, 2.0f));
    EXPECT_EQ(bits_of(last_node_matrix(2, 0)), bits_of(load_matrix(rdram, child_world)));
}

TEST_F(NodeTrees, ALastNodeMatrixOfNoNodesWritesNothing) {
    put(0, root);
    recomp::fill_console(rdram, out, 0xEE, 64);
    call(func_80026DDC, {0, nodes, 0x10000, base, out});  // the count's low 16 bits are 0
    EXPECT_EQ(console_bytes(rdram, out, 64), std::vector<uint8_t>(64, 0xEE));
}

TEST_F(NodeTrees, ADrawTakesOneSlotPerNodeAndPointsSegment15AtTheFirst) {
    put(0, root);
    put(1, child);
    put(2, second_root);
    std::vector<std::vector<uint8_t>> world;
    for (uint32_t count = 1; count <= 3; ++count) {
        last_node_matrix(count, base);
        world.push_back(fixed_form(out));
    }
    store_u32(rdram, frame_globals::matrix_slot_count, 7);
    uint32_t start = head();
    draw(3, base);
    EXPECT_EQ(load_u32(rdram, frame_globals::matrix_slot_count), 10u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(console_bytes(rdram, slot_address(7 + i), 64), world[i]) << "node " << i;
    }
    Commands written = written_since(start);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), (Command{set_segment_15, slot_address(7) - 0x80000000}));

    // No nodes: no slot, and segment 15 at the next free one.
    start = head();
    draw(0, base);
    EXPECT_EQ(load_u32(rdram, frame_globals::matrix_slot_count), 10u);
    written = written_since(start);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), (Command{set_segment_15, slot_address(10) - 0x80000000}));
}

TEST_F(NodeTrees, TheModelIsCulledAtNodeZerosPositionMovedByTheBasesTranslation) {
    // One view looking down -z from the origin: it sees points from 10 to 5,000 in front.
    store_f32(rdram, views + 0x3B0, -1.0f);
    store_f32(rdram, views + 0x3B4, -0.5f);
    store_matrix(rdram, views + 0x190, identity);
    store_u32(rdram, views + 0xC4, 0);
    store_f32(rdram, 0x80097B0C, 1.0f);  // the visibility scale
    store_f32(rdram, 0x80141E0C, 10.0f);
    store_f32(rdram, 0x80141E10, 5000.0f);
    constexpr uint32_t moving_base = 0x80270400;
    struct Case {
        float node_z;
        float base_z;  // the base's translation; NaN: no base
        bool seen;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    for (Case c : {Case{-30, none, true}, Case{-30, 60, false}, Case{30, none, false}, Case{30, -60, true}}) {
        SCOPED_TRACE(testing::Message() << c.node_z << " " << c.base_z);
        put(0, {{0, 0, c.node_z}, {0, 0, 0}, 1.0f, -1});
        bool with_base = c.base_z == c.base_z;
        if (with_base) {
            call_with(func_80042CF4, moving_base, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, c.base_z);
        }
        uint32_t start = head();
        call(func_80026B3C, {views, meshes, nodes, 1, with_base ? moving_base : 0, 255, 0, 0});
        Commands written = written_since(start);
        bool segment_15 = std::any_of(written.begin(), written.end(), [](const Command& command) {
            return command.w0 == set_segment_15;
        });
        EXPECT_EQ(segment_15, c.seen);
    }
}

TEST_F(NodeTrees, ATreeOfMoreThan22NodesIsBuiltWithItsFirst22) {
    // A chain: every node the child of the one before.
    for (uint32_t i = 0; i < 30; ++i) {
        put(i, {{1.0f, 0.0f, 0.5f}, {0.05f, 0.0f, 0.0f}, 1.0f, static_cast<int16_t>(static_cast<int>(i) - 1)});
    }
    Matrix twenty_second = last_node_matrix(22, base);
    EXPECT_EQ(bits_of(last_node_matrix(30, base)), bits_of(twenty_second));

    // The caller's words above the stack pointer and the slot after the 22nd stay as they were.
    const uint32_t sp = static_cast<uint32_t>(ctx.r29);
    for (uint32_t offset = 0x20; offset < 0x200; offset += 4) {
        store_u32(rdram, sp + offset, canary);
    }
    store_u32(rdram, frame_globals::matrix_slot_count, 0);
    for (uint32_t offset = 0; offset < 64; offset += 4) {
        store_u32(rdram, slot_address(22) + offset, canary);
    }
    draw(30, base);
    EXPECT_EQ(load_u32(rdram, frame_globals::matrix_slot_count), 22u);
    EXPECT_EQ(console_bytes(rdram, slot_address(21), 64), fixed_form(out));
    for (uint32_t offset = 0; offset < 64; offset += 4) {
        EXPECT_EQ(load_u32(rdram, slot_address(22) + offset), canary) << offset;
    }
    for (uint32_t offset = 0x20; offset < 0x200; offset += 4) {
        ASSERT_EQ(load_u32(rdram, sp + offset), canary) << "caller's stack +" << offset;
    }
}

TEST_F(NodeTrees, DetachingANodeMovesItToItsWorldTranslationAndMakesItARoot) {
    const Node grandchild{{0.5f, -1.0f, 2.0f}, {0.0f, 0.0f, 0.7f}, 4.0f, 1};
    struct Case {
        uint32_t index;
        uint32_t with_base;
    };
    for (Case c : {Case{2, base}, Case{2, 0}, Case{1, base}, Case{0, base}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << "node " << c.index << " base " << c.with_base);
        put(0, root);
        put(1, child);
        put(2, grandchild);
        Matrix world = last_node_matrix(c.index + 1, c.with_base);
        call(func_80026FB0, {nodes, 0x10000 | c.index, c.with_base});
        const uint32_t at = nodes + 32 * c.index;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(load_f32(rdram, at + 4 * axis), world[12 + axis]) << axis;
        }
        EXPECT_EQ(load_s16(rdram, at + 0x1C), -1);
        EXPECT_EQ(recomp::load_u16(rdram, at + 0x1E), 0xABCDu);
        const Node& before = c.index == 0 ? root : c.index == 1 ? child : grandchild;
        EXPECT_EQ(load_f32(rdram, at + 0xC), before.angles[0]);
        EXPECT_EQ(load_f32(rdram, at + 0x18), before.scale);
        // The other nodes are untouched.
        for (uint32_t other = 0; other < 3; ++other) {
            if (other == c.index) {
                continue;
            }
            EXPECT_EQ(load_f32(rdram, nodes + 32 * other), (other == 0   ? root
                                                            : other == 1 ? child
                                                                         : grandchild)
                                                               .position[0]);
        }
    }
    // A root without a base keeps its own position exactly (element (3, 3) of the builder is 1).
    put(0, root);
    call(func_80026FB0, {nodes, 0, 0});
    EXPECT_EQ(load_f32(rdram, nodes + 8), 3.0f);
}

TEST_F(NodeTrees, DetachingFollowsAParentChainOfAtMost22Nodes) {
    // A node that names itself as its parent: the chain ends after 22 records, the top one
    // placed as a root with the base, each of the others as a child of the one before.
    const Node looped{{1.0f, 2.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, 2.0f, 0};
    put(0, looped);
    uint32_t world = product(0, placed(1, looped, 2.0f), base);
    for (uint32_t step = 1; step < 22; ++step) {
        world = product(step % 2 == 0 ? 0 : 2, placed(1, looped, 1.0f), world);
    }
    Matrix expected = load_matrix(rdram, world);
    call(func_80026FB0, {nodes, 0, base});
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(load_f32(rdram, nodes + 4 * axis), expected[12 + axis]) << axis;
    }
    EXPECT_EQ(load_s16(rdram, nodes + 0x1C), -1);
}

TEST_F(NodeTrees, CopyingNodesCopiesTheLow16BitsOfTheCountTimes32Bytes) {
    constexpr uint32_t copy = 0x80261000;
    for (uint32_t offset = 0; offset < 0x80; offset += 4) {
        store_u32(rdram, nodes + offset, 0x1000 + offset);
        store_u32(rdram, copy + offset, canary);
    }
    call(func_80026F90, {copy, nodes, 0x30002});
    for (uint32_t offset = 0; offset < 0x80; offset += 4) {
        EXPECT_EQ(load_u32(rdram, copy + offset), offset < 64 ? 0x1000 + offset : canary) << offset;
    }
}

}  // namespace

}  // namespace node_trees_test
