// The glare pass over the frame's views (a translucent rectangle over each view whose camera is
// in a glare light's reach and faces it, in the alternate list) and the release of a dynamic
// light by its handle.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "display_list_fixture.h"
#include "generated/routines.h"

namespace light_glare_test {

namespace {

using namespace generated_test;
using namespace generated_test::frame_globals;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// This word holds a pointer to the records, not the records themselves. The cursor, generation
// counter and live count after it are halfwords, the first two only 2 bytes apart, so a word store
// to the cursor would overwrite the generation too.
constexpr uint32_t dynamic_light_table = 0x801640B0;
constexpr uint32_t dynamic_light_cursor = 0x801640B4;
constexpr uint32_t dynamic_light_generation = 0x801640B6;
constexpr uint32_t dynamic_light_live_count = 0x801640B8;
constexpr uint32_t glare_factor = 0x80098F40;
constexpr uint32_t glare_bound = 0x80098F44;
constexpr uint32_t unit_length = 0x80099078;
constexpr uint32_t zero_length_factor = 0x8009907C;
constexpr uint32_t scissor_scale = 0x80097CC0;

constexpr uint32_t lights = 0x80210000;
constexpr uint32_t view_a = 0x80250000;
constexpr uint32_t view_b = 0x80250400;
constexpr uint32_t scratch_list = 0x80500000;

struct Vec {
    float x, y, z;
};

void store_vec(uint8_t* rdram, uint32_t address, Vec v) {
    store_f32(rdram, address, v.x);
    store_f32(rdram, address + 4, v.y);
    store_f32(rdram, address + 8, v.z);
}

// The defaults describe a light that can glare: kind 1, and a generation other than 0, which marks
// the slot as taken. The reach is held squared, so a reach of 20 is given as 400.
struct Light {
    Vec position;
    float squared_radius;
    std::array<uint8_t, 3> colour;
    uint8_t strength;
    uint8_t kind = 1;
    uint16_t generation = 3;
};

Commands join(std::initializer_list<Commands> parts) {
    Commands joined;
    for (const Commands& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

class GlarePass : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        store_f32(rdram, glare_factor, 255.0f);
        store_f32(rdram, glare_bound, 2147483648.0f);
        store_f32(rdram, unit_length, 1.0f);
        store_f32(rdram, zero_length_factor, 1.0f);
        store_f32(rdram, scissor_scale, 1.0f);
        store_u32(rdram, dynamic_light_table, lights);
        store_u16(rdram, dynamic_light_cursor, 0);
        // Two views looking along -z from the origin and from x = 1000, chained A -> B.
        set_view(view_a, {0, 0, 0}, {8, 20, 312, 220});
        set_view(view_b, {1000, 0, 0}, {0, 0, 160, 120});
        // The link goes in after the set_view calls, because set_view clears this word. View B
        // keeps its 0, which ends the chain.
        store_u32(rdram, view_a + 0xC4, view_b);
        start_frame(0, 0);
    }

    // Plants the camera, a point 1 ahead of it along -z, and the rectangle as left, top, right,
    // bottom. The view is left unchained, so a link to a next view has to be stored afterwards.
    void set_view(uint32_t view, Vec camera, std::array<int16_t, 4> rect) {
        store_vec(rdram, view + 0x18, camera);
        store_vec(rdram, view + 0x2D0, {camera.x, camera.y, camera.z - 1.0f});
        for (uint32_t n = 0; n < 4; ++n) {
            store_u16(rdram, view + 0x388 + 2 * n, static_cast<uint16_t>(rect[n]));
        }
        store_u32(rdram, view + 0xC4, 0);
    }

    // Writes the record at lights + 24 x slot, so slot 5 lies 120 bytes in. The cursor is left
    // alone: a test must set it one past its highest slot for the pass to take that slot as the
    // newest.
    void place(uint32_t slot, const Light& light) {
        uint32_t record = lights + 24 * slot;
        store_vec(rdram, record, light.position);
        store_f32(rdram, record + 0x0C, light.squared_radius);
        store_u16(rdram, record + 0x10, light.generation);
        store_u8(rdram, record + 0x12, light.colour[0]);
        store_u8(rdram, record + 0x13, light.colour[1]);
        store_u8(rdram, record + 0x14, light.colour[2]);
        store_u8(rdram, record + 0x15, light.strength);
        store_u8(rdram, record + 0x16, light.kind);
    }

    // What the view set-up writes for `view` when forced, written at a scratch pointer.
    Commands view_change(uint32_t view) {
        // Running the view set-up can change the list head and the word at 0x80163C18. Both are
        // put back afterwards, so that a pass run later starts from the same two values as if the
        // expected commands had not been worked out.
        uint32_t saved_head = head();
        uint32_t saved_view = load_u32(rdram, 0x80163C18);
        store_u32(rdram, display_list_head, scratch_list);
        call(func_8002F01C, {view, 1});
        Commands change = written_since(scratch_list);
        store_u32(rdram, display_list_head, saved_head);
        store_u32(rdram, 0x80163C18, saved_view);
        return change;
    }

    static Commands rectangle(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        // Corners are in quarter pixels, 12 bits each, x above y. Right 312 and bottom 220 become
        // 1248 (0x4E0) and 880 (0x370), so the first word is 0xE44E0370; left 8 and top 20 give
        // 0x00020050.
        return {{0xE4000000 | (right * 4) << 12 | bottom * 4, (left * 4) << 12 | top * 4},
                {0xE1000000, 0},
                {0xF1000000, 0x04000400}};
    }

    // Runs the pass and returns what it added to the alternate list.
    Commands glare_pass(uint32_t first_view) {
        // The length before the call marks where the new output starts, so commands from earlier
        // passes in the same test are left out, as in a loop over several cases.
        Commands before = alternate_list();
        call(func_8003FC10, {first_view});
        EXPECT_EQ(load_u16(rdram, alt_list_active), 0u) << "output goes back to the main list";
        Commands after = alternate_list();
        return Commands(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
    }
};

// A light 10 ahead of view A's camera, reach 20.
const Light ahead = {{0, 0, -10}, 400.0f, {0xF0, 0x80, 0x10}, 255};

TEST_F(GlarePass, ALightThatGivesNoGlareWritesNothingNotEvenTheDefaultState) {
    struct Case {
        const char* what;
        Light light;
    };
    auto changed = [](auto change) {
        Light light = ahead;
        change(light);
        return light;
    };
    const Case cases[] = {
        {"a model-lighting light", changed([](Light& l) {
             l.kind = 0;
         })},
        {"a light of another kind", changed([](Light& l) {
             l.kind = 2;
         })},
        {"a free slot", changed([](Light& l) {
             l.generation = 0;
         })},
        {"the camera just at the reach", changed([](Light& l) {
             // The squared distance is 10 x 10 = 100, equal to the squared reach, so the reach
             // itself already counts as outside.
             l.squared_radius = 100.0f;
         })},
        {"a light behind the camera", changed([](Light& l) {
             l.position.z = 10.0f;
         })},
        {"a light beside the camera", changed([](Light& l) {
             // Still well within the reach, 100 against 400, but at a right angle to the view
             // direction, so the facing is 0.
             l.position = {10, 0, 0};
         })},
        {"glare strength 0", changed([](Light& l) {
             l.strength = 0;
         })},
        {"the camera on the light", changed([](Light& l) {
             l.position = {0, 0, 0};
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(5, c.light);
        store_u16(rdram, dynamic_light_cursor, 6);
        EXPECT_EQ(glare_pass(view_a), Commands{});
    }
}

TEST_F(GlarePass, TwoViewsGetTheDefaultStateOnceThenEachItsOwnAlphaAndRectangle) {
    // View A: near = (400 - 100) x 255 / 400 = 191, facing 1.0 gives 255, strength 255: alpha 191.
    place(0, ahead);
    // View B: its light 5 ahead with reach 10: near = 75 x 255 / 100 = 191; strength 128 gives
    // 255 x 128 x 191 / 65025 = 95.
    place(1, {{1000, 0, -5}, 100.0f, {0x20, 0x40, 0x60}, 128});
    // Each light is about 1000 from the other view's camera, far past its reach, so each view
    // takes its colour and alpha from one light.
    store_u16(rdram, dynamic_light_cursor, 2);
    Commands expected = join({
        default_render_state,
        view_change(view_a),
        {{0xD940F9FA, 0}, {0xE200001C, 0x00504240}, {0xFA000000, 0xF08010BF}},
        rectangle(8, 20, 312, 220),
        view_change(view_b),
        {{0xFA000000, 0x2040605F}},  // the rest of the state is the list's already
        rectangle(0, 0, 160, 120),
    });
    EXPECT_EQ(glare_pass(view_a), expected);
}

TEST_F(GlarePass, AlphaIsTheLargestWhileTheColourIsTheOldestFacedLight) {
    // Newest first: slot 2 (strong, red) then slot 1 (weak, blue): alpha from slot 2, colour from
    // slot 1; slot 0 lies behind the camera and changes neither.
    place(2, {{0, 0, -10}, 400.0f, {0xFF, 0, 0}, 255});
    // By the sum used for the two views, this light gives 255 x 10 x 191 / 65025 = 7 against 191
    // for slot 2, yet its colour is the one kept.
    place(1, {{0, 0, -10}, 400.0f, {0, 0, 0xFF}, 10});
    place(0, {{0, 0, 10}, 400.0f, {0, 0xFF, 0}, 255});
    store_u16(rdram, dynamic_light_cursor, 3);
    // View B is chained on as well, but these lights are out of reach of its camera, so the output
    // still ends with view A's commands.
    Commands written = glare_pass(view_a);
    ASSERT_GE(written.size(), 4u);
    // A rectangle takes the last three commands, so the colour command is the fourth from the end.
    // Its low byte 0xBF is the alpha 191.
    EXPECT_EQ(written[written.size() - 4], (Command{0xFA000000, 0x0000FFBF}));
}

class LightRelease : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, dynamic_light_table, lights);
        call(func_8003E868);
    }
    // Returns a handle with the generation in the upper half and the slot in the lower; after a
    // reset the first two are 0x00010000 and 0x00020001.
    uint32_t create() {
        return call(func_8003E8E4, {0});
    }
    uint16_t live() const {
        return load_u16(rdram, dynamic_light_live_count);
    }
    // Gives the record's address while the slot still holds the handle's generation, and 0 once it
    // does not.
    uint32_t resolve(uint32_t handle) {
        return call(func_8003ECE0, {handle});
    }
};

TEST_F(LightRelease, ReleasingFreesTheSlotOnceAndAStaleHandleChangesNothing) {
    uint32_t first = create();
    uint32_t second = create();
    ASSERT_EQ(live(), 2u);
    call(func_8003ED18, {first});
    EXPECT_EQ(live(), 1u);
    EXPECT_EQ(resolve(first), 0u);
    EXPECT_EQ(load_u16(rdram, lights + 0x10), 0u);
    // The slot's generation is now 0 and no longer matches the handle's 1, so the live count must
    // not drop to 0.
    call(func_8003ED18, {first});
    EXPECT_EQ(live(), 1u) << "a second release of the same handle";
    EXPECT_EQ(resolve(second), lights + 24);
}

TEST_F(LightRelease, AHandleWhoseSlotWasReusedReleasesNothing) {
    uint32_t first = create();
    for (int i = 0; i < 16; ++i) {
        create();  // the seventeenth takes slot 0 again
    }
    ASSERT_EQ(live(), 16u);
    // Generation 17 in slot 0. The first handle, 0x00010000, names the same slot, so only the
    // generation tells the two apart.
    uint32_t replacing = 17u << 16;
    ASSERT_EQ(resolve(replacing), lights);
    call(func_8003ED18, {first});
    EXPECT_EQ(live(), 16u);
    EXPECT_EQ(resolve(replacing), lights);
}

TEST_F(LightRelease, TheResetMakesEveryOldHandleStaleAndStartsAgainAtSlot0Generation1) {
    uint32_t old = 0;
    for (int i = 0; i < 5; ++i) {
        old = create();
    }
    store_u16(rdram, 0x80164138, 77);  // the light block of the current model
    call(func_8003E868);
    EXPECT_EQ(load_u16(rdram, dynamic_light_cursor), 0u);
    EXPECT_EQ(load_u16(rdram, dynamic_light_generation), 1u);
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(load_u16(rdram, 0x80164138), 0u);
    for (uint32_t slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(load_u16(rdram, lights + 24 * slot + 0x10), 0u) << slot;
    }
    // The last handle was 0x00050004, and slot 4 now has generation 0.
    EXPECT_EQ(resolve(old), 0u);
    EXPECT_EQ(create(), 0x00010000u);
}

}  // namespace

}  // namespace light_glare_test
