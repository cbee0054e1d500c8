// The helpers the object kinds share: the state routine setter, the detail-level mesh pick
// with the highest-detail hook, and the bounded turn of a 16-bit angle.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace kind_objects_test {

namespace {

using namespace generated_test::units;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;

using KindObjectHelpers = test_support::ConsoleTest;

TEST_F(KindObjectHelpers, StoringAStateRoutineAlwaysClearsTheStateTime) {
    constexpr uint32_t object = 0x80300000;
    for (uint32_t routine : {0x80062000u, 0x80062000u, 0u}) {
        store_u32(rdram, object + 0x3C, 0x80062000);
        store_u32(rdram, object + 0x40, 1234);
        EXPECT_EQ(call(func_80061A88, {object, routine}), routine);
        EXPECT_EQ(load_u32(rdram, object + 0x3C), routine);
        EXPECT_EQ(load_u32(rdram, object + 0x40), 0u) << "also for the routine already in place";
    }
}

TEST_F(KindObjectHelpers, BoundedTurnGoesTheShortWayAndLandsOnTheTarget) {
    struct Case {
        uint32_t angle, target, step, turned;
    };
    for (Case c :
         {Case{0xF000, 0x1000, 0x800, 0xF800},  // upward across 0
          Case{0x1000, 0x1300, 0x800, 0x1300}, Case{0x1000, 0x0800, 0x100, 0x0F00},
          Case{0x1000, 0x9000, 0x100, 0x0F00},  // exactly half a turn: downward
          Case{0x9000, 0x1000, 0x100, 0x8F00}, Case{0x0100, 0xFF00, 0x800, 0xFF00}, Case{0x4000, 0x4000, 0x800, 0x4000},
          Case{0x31000, 0x51300, 0x10800, 0x1300}}) {  // all taken as 16 bits
        EXPECT_EQ(call(func_800683EC, {c.angle, c.target, c.step}), c.turned)
            << std::hex << c.angle << " toward " << c.target << " by " << c.step;
    }
}

// The hook's calls: the descriptor (s0) and the mesh chosen (s1) it was given.
struct HookCall {
    uint32_t descriptor, mesh;
};
std::vector<HookCall> hook_calls;

// As the host's highest-detail hook with the option on: s1 becomes the descriptor's first mesh.
void select_top_mesh(uint8_t* rdram, recomp_context* ctx) {
    uint32_t descriptor = static_cast<uint32_t>(ctx->r16);
    hook_calls.push_back({descriptor, static_cast<uint32_t>(ctx->r17)});
    ctx->r17 = recomp::sign_extend(load_u32(rdram, descriptor + 8));
}

// An object of type 5 at distance d along x from a camera at the origin; the type's entry 0
// (mesh near) counts beyond 10, entry 1 (mesh far) beyond 50.
class DetailPick : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t view = 0x80310000, object = 0x80300000, descriptor = 0x80320000;
    static constexpr uint32_t near = 0x80400000, far = 0x80410000, wreck = 0x80420000;

    void SetUp() override {
        ConsoleTest::SetUp();
        hook_calls.clear();
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, view + 0x18 + 4 * axis, 0.0f);
        }
    }
    void TearDown() override {
        generated::install_frame_enhancement_hooks({});
    }

    uint32_t pick(float distance, int16_t hit_points, uint32_t wreck_mesh) {
        write_object_type(rdram, 5, descriptor,
                          {.near_mesh = near,
                           .near_distance = 10.0f,
                           .far_mesh = far,
                           .far_distance = 50.0f,
                           .wreck_mesh = wreck_mesh});
        write_kind_object(rdram,
                          {.address = object, .type = 5, .position = {distance, 0.0f, 0.0f}, .hit_points = hit_points});
        return call(func_80068324, {view, object});
    }
    void hook_on() {
        generated::FrameEnhancementHooks hooks;
        hooks.select_top_lod_mesh = select_top_mesh;
        generated::install_frame_enhancement_hooks(hooks);
    }
};

TEST_F(DetailPick, DistancePicksTheLastEntryItExceeds) {
    struct Case {
        float distance;
        int16_t hit_points;
        uint32_t wreck_mesh, mesh;
    };
    for (Case c : {Case{5.0f, 1, wreck, 0}, Case{10.0f, 1, wreck, 0}, Case{20.0f, 1, wreck, near},
                   Case{50.0f, 1, wreck, near}, Case{60.0f, 1, wreck, far},
                   Case{60.0f, 0, 0, far}}) {  // no wreck mesh: destroyed objects pick by distance too
        EXPECT_EQ(pick(c.distance, c.hit_points, c.wreck_mesh), c.mesh) << c.distance;
    }
}

TEST_F(DetailPick, WreckAtZeroHitPointsOrLessWhateverTheDistanceAndTheHook) {
    for (bool with_hook : {false, true}) {
        if (with_hook) {
            hook_on();
        }
        for (float distance : {5.0f, 60.0f}) {
            EXPECT_EQ(pick(distance, 0, wreck), wreck);
            EXPECT_EQ(pick(distance, -3, wreck), wreck);
        }
    }
    EXPECT_TRUE(hook_calls.empty()) << "the wreck is chosen before the hook's place";
}

TEST_F(DetailPick, HookSeesTheDescriptorAndTheChosenMeshAndMayReplaceIt) {
    ctx.r16 = 0x11;
    ctx.r17 = 0x22;
    hook_on();
    EXPECT_EQ(pick(5.0f, 1, wreck), near) << "both distances above the camera's: entry 0's mesh";
    EXPECT_EQ(pick(60.0f, 1, wreck), near);
    ASSERT_EQ(hook_calls.size(), 2u);
    EXPECT_EQ(hook_calls[0].descriptor, descriptor);
    EXPECT_EQ(hook_calls[0].mesh, 0u);
    EXPECT_EQ(hook_calls[1].mesh, far);
    EXPECT_EQ(ctx.r16, 0x11) << "the caller's s0 and s1 come back";
    EXPECT_EQ(ctx.r17, 0x22);
}

}  // namespace

}  // namespace kind_objects_test
