// Shape drawing through the real matrix, projection, frustum and model draw routines: records
// that draw nothing, the colour fade, the view modes drawn once per view and the modes drawn
// once, the alpha and draw flags each mode hands the model drawer (seen in the list it writes
// to, the views it changes to and the lighting it turns on), the stretched sprite's frustum
// test, and the space streak's long axis. The unit colour set-up and row scale are stood in.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "support/trigonometry_data.h"
#include "team_colours.h"

namespace shape_drawing_test {

namespace {

using namespace generated_test;
using namespace matrix_support;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

// The views lie 0x3C0 apart, one straight after the other. Because of this, story() can tell whose
// data a command points to by comparing its address with views[1].
constexpr uint32_t views[2] = {0x80250000, 0x802503C0};
constexpr uint32_t meshes = 0x80260000;
constexpr uint32_t material = 0x80260100;
constexpr uint32_t part_list = 0x80350000;
constexpr uint32_t descriptor = 0x80270000;
constexpr uint32_t record = 0x80270100;
constexpr uint32_t colours = 0x80270200;  // four colours
// An index into the model table at 0x800A8A70, whose entry 5 plant_model points at the mesh.
constexpr uint32_t model_number = 5;

namespace field {
// Offsets into the shape's record of 0x94 bytes. The one named descriptor is a single byte, an
// index into the table at 0x800A0648; the outer constant of the same name is the address that
// entry 3 of that table holds.
constexpr uint32_t started = 0x0C, now = 0x10, duration = 0x1C, scale = 0x20, position = 0x2C, spin = 0x38, tail = 0x5C,
                   heading = 0x74, pitch = 0x76, speed = 0x78, fall = 0x84, tint = 0x8A, descriptor = 0x90,
                   visible = 0x93;
}  // namespace field

namespace mode {
// Bits of the word at +0x28 in the descriptor. They can be combined: the main list bit is used
// together with oriented, and a view mode wins over oriented when both are set.
constexpr uint32_t camera_sprite = 0x2, fixed = 0x4, stretched = 0x20000, space_streak = 0x40000,
                   screen_streak = 0x200000, oriented = 0x1000000, rolled = 0x2000000, tinted = 0x8000000,
                   main_list = 0x10000000;
}  // namespace mode

class ShapeDrawing : public DisplayListTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since everything after it writes into the console memory.
        // Several tests call SetUp again to go back to this state between cases.
        DisplayListTest::SetUp();
        math_data::plant(rdram);
        trigonometry_data::plant(rdram);
        plant_team_colours(rdram);
        store_u16(rdram, 0x80164164, 0xFFFF);  // no scene lights: lighting writes no light commands
        start_frame(0, 0);
        plant_views();
        plant_constants();
        plant_model();
        recomp::fill_console(rdram, record, 0, 0x94);
        store_u8(rdram, record + field::visible, 1);
        store_u8(rdram, record + field::descriptor, 3);
        // Started at 100 and now at 105, with a duration of 10, the shape is (105 - 100) / 10 =
        // 0.5 of the way through its life.
        store_u32(rdram, record + field::started, 100);
        store_u32(rdram, record + field::now, 105);
        store_u32(rdram, record + field::duration, 10);
        set_vector(record + field::scale, 1.0f, 1.0f, 1.0f);
        set_vector(record + field::position, 0.0f, 0.0f, -30.0f);
        set_vector(record + field::tail, 0.0f, 5.0f, -40.0f);
    }

    void set_vector(uint32_t address, float x, float y, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, y);
        store_f32(rdram, address + 8, z);
    }

    // Two views chained with identity view and back-rotation matrices; the second is moved 50
    // forward, so it sees only points more than 60 in front of the first.
    void plant_views() {
        for (uint32_t k = 0; k < 2; ++k) {
            uint32_t v = views[k];
            store_f32(rdram, v + 0x3B0, -1.0f);
            store_f32(rdram, v + 0x3B4, -0.75f);
            store_matrix(rdram, v + 0x190, identity);
            store_matrix(rdram, v + 0x210, identity);
            store_matrix(rdram, v + 0xCC, identity);
            store_matrix(rdram, v + 0x1D0, identity);
            // The word at +0xC4 links to the next view, and 0 ends the chain. The draw is given
            // only the first view and reaches the second through this link.
            store_u32(rdram, v + 0xC4, k == 0 ? views[1] : 0);
            set_vector(v + 0x18, 0.0f, 0.0f, 0.0f);
            set_vector(v + 0x2D0, 0.0f, 0.0f, -1.0f);
            // Viewport numbers have two fraction bits: 640 is 160.0, half of 320, and 480 is
            // 120.0, half of 240. The same values serve as scale and as centre, once for each
            // frame buffer.
            for (uint32_t buffer = 0; buffer < 2; ++buffer) {  // a 320 × 240 viewport
                uint32_t viewport = v + 0x368 + 16 * buffer;
                store_u16(rdram, viewport + 0, 640);
                store_u16(rdram, viewport + 2, 480);
                store_u16(rdram, viewport + 8, 640);
                store_u16(rdram, viewport + 10, 480);
            }
        }
        // Offset 0x38 is row 3, column 2 of the view matrix, the z translation. A point at z = -80
        // is at -30 for the second view and so in front of it; one at -30 is at 20, behind it.
        store_f32(rdram, views[1] + 0x190 + 0x38, 50.0f);
        store_f32(rdram, 0x80097B0C, 1.0f);  // the model drawer's visibility scale
        store_f32(rdram, 0x80097CB8, 1.0f);  // the projections' W scales
        store_f32(rdram, 0x80097CBC, 1.0f);
        store_f64(rdram, 0x80097CC8, 100.0);  // far objects: 100 deeper, so both views see them
    }

    void plant_constants() {
        // The drawing code reads these numbers from console memory, so they must be there before a
        // draw. The progress of 0.25 is the one that the colour test expects for a duration of 0.
        const std::pair<uint32_t, float> floats[] = {
            {0x80097440, 0.0f},     {0x80097444, 1.0f},     {0x80097448, 0.0f},  // the up hint
            {0x80097460, 0.25f},                                                 // progress without duration
            {0x80097464, 1.0f},     {0x80097468, 1.0f},     {0x8009746C, 1.0f},     {0x80097470, 1.0f},
            {0x80097490, 1.0f},     {0x80097494, 0.0f},     {0x80097498, 1.0f},     {0x8009749C, 65536.0f},
            {0x800974A0, 1.0f},     {0x800974A4, 65536.0f}, {0x800974AC, 1.0f},     {0x800974B0, 1.0f},
            {0x800974B4, 1.0f},     {0x800974B8, 1.0f},     {0x800974BC, 1.0f},     {0x800974D8, 8.0f},
            {0x800974DC, 1.0f},     {0x800974E0, 0.0f},     {0x800974E4, 0.0f},     {0x800974E8, 1.0f},
            {0x800974EC, 65536.0f}, {0x800974F0, 1.0f},     {0x800974F4, 65536.0f}, {0x800974F8, 1.0f},
            {0x80097558, 2.0f},     {0x80097590, 0.0f},     {0x80097594, 1.0f},
        };
        for (auto [address, value] : floats) {
            store_f32(rdram, address, value);
        }
        // The factor 360 / 65536 turns a 16-bit angle into degrees, so a heading of 0x4000 becomes
        // 90.
        const std::pair<uint32_t, double> doubles[] = {
            {0x80097478, 0.5},
            {0x80097480, 360.0 / 65536.0},
            {0x80097488, 0.0},
            {0x800974C0, 0.5},
            {0x800974C8, 360.0 / 65536.0},
            {0x800974D0, 0.0},
            {0x80097500, 1.0},
            {0x80097508, 1.0},
            {0x80097520, 1.0},
            {0x80097528, 4.0},
            {0x80097540, 360.0 / 65536.0},
            {0x80097548, 0.0},
            {0x80097550, 0.5},
        };
        for (auto [address, value] : doubles) {
            store_f64(rdram, address, value);
        }
    }

    // One model of one part, its colours, and the descriptor (index 3) naming it.
    void plant_model() {
        // The mesh record has a part count of 1, then the addresses of two lists with one entry
        // each: the first leads to the material, the second to the part's display list.
        store_u16(rdram, meshes, 1);
        store_u32(rdram, meshes + 4, 0x80260040);
        store_u32(rdram, meshes + 8, 0x80260060);
        store_u32(rdram, 0x80260040, material);
        store_u32(rdram, 0x80260060, part_list);
        store_u32(rdram, material, 0);
        store_u32(rdram, material + 0x14, 0x10203080);
        store_u32(rdram, 0x800A8A70 + 4 * model_number, meshes);
        store_u32(rdram, 0x800A0648 + 4 * 3, descriptor);
        // This also clears the mode flags at +0x28, so set_flags has to come after SetUp, never
        // before it.
        recomp::fill_console(rdram, descriptor, 0, 0x30);
        store_u32(rdram, descriptor, model_number);
        const uint32_t colour_words[4] = {0x00000000, 0x6480C8FF, 0x10101010, 0x20202020};
        for (uint32_t i = 0; i < 4; ++i) {
            store_u32(rdram, colours + 4 * i, colour_words[i]);
            store_u32(rdram, 0x800A5338 + 4 * (10 + i), colours + 4 * i);
        }
        // The descriptor names its colours by table index: the start and end of colour A, then the
        // start and end of colour B. Entries 10 to 13 of the table at 0x800A5338 point to the four
        // words above.
        const uint8_t indices[4] = {10, 11, 12, 13};  // A from 0 to (100, 128, 200, 255); B
        for (uint32_t i = 0; i < 4; ++i) {
            store_u8(rdram, descriptor + 0x2C + i, indices[i]);
        }
    }
    void set_flags(uint32_t flags) {
        store_u32(rdram, descriptor + 0x28, flags);
    }
    uint32_t slots() const {
        return load_u32(rdram, frame_globals::matrix_slot_count);
    }

    // What the draw wrote: each line names the list ("main" or "alt") and what was seen there.
    Lines draw() {
        // Both list positions are noted before the call, so that only commands written by this
        // draw are looked at and a test can draw several times in one frame.
        uint32_t main_start = head();
        uint32_t alternate_start = load_u32(rdram, frame_globals::alt_list_parked);
        call(func_8001C68C, {views[0], record});
        Lines lines = story("main", written_since(main_start));
        Lines alternate = story("alt", test_support::commands_between(rdram, alternate_start,
                                                                      load_u32(rdram, frame_globals::alt_list_parked)));
        // Lines for the main list always come first. The result gives the order within each list,
        // not the order in which the two lists were written.
        lines.insert(lines.end(), alternate.begin(), alternate.end());
        return lines;
    }
    static Lines story(const std::string& list, const Commands& commands) {
        Lines lines;
        for (const auto& c : commands) {
            // In this microcode, 0xD9 changes the geometry mode: the mask in the first word clears
            // nothing and the second word sets the lighting bit.
            if (c.w0 == 0xD9FFFFFF && c.w1 == 0x00020000) {
                lines.push_back(list + " lighting");
            }
            // This command loads a viewport, and its second word is the viewport's address. Both
            // of the first view's viewports, at +0x368 and +0x378, lie below views[1]; the second
            // view's lie above it.
            if (c.w0 == 0xDC080008) {
                lines.push_back(list + (c.w1 < views[1] ? " view 0" : " view 1"));
            }
        }
        return lines;
    }

    // Element (row, column) of the fixed-point matrix in slot n.
    float slot_element(uint32_t n, unsigned row, unsigned column) const {
        // A matrix slot holds sixteen signed integer halves and then, 32 bytes on, sixteen
        // unsigned fraction halves. An integer part of -1 with a fraction of 0x8000 is therefore
        // -0.5.
        uint32_t slot = load_u32(rdram, frame_globals::matrix_area) + 0x140 + 64 * n;
        uint32_t i = 4 * row + column;
        return static_cast<float>(load_s16(rdram, slot + 2 * i)) + load_u16(rdram, slot + 32 + 2 * i) / 65536.0f;
    }
};

TEST_F(ShapeDrawing, AnInvisibleRecordOrAMissingModelDrawsNothingAndUsesNoMatrix) {
    set_flags(mode::camera_sprite);
    // The two passes reach the early return in different ways: first through the record's visible
    // byte, then through a 0 in the model table.
    for (int missing_model = 0; missing_model < 2; ++missing_model) {
        SCOPED_TRACE(missing_model ? "model entry 0" : "visible 0");
        SetUp();
        set_flags(mode::camera_sprite);
        if (missing_model) {
            store_u32(rdram, 0x800A8A70 + 4 * model_number, 0);
        } else {
            store_u8(rdram, record + field::visible, 0);
        }
        uint32_t before = slots();
        EXPECT_TRUE(draw().empty());
        // The slot count must not move either, since a matrix taken for a shape that is not drawn
        // would use up part of the frame's area.
        EXPECT_EQ(slots(), before);
        EXPECT_EQ(load_u32(rdram, 0x80163D14), 0u) << "colours untouched";
    }
}

TEST_F(ShapeDrawing, ColoursFadeByTheDescriptorsProgressOrTheConstantWithoutDurationOrComeFromTheTint) {
    struct Case {
        const char* name;
        uint32_t duration;
        uint32_t flags;
        uint32_t colour_a;
        uint32_t colour_b;
    };
    // Each byte of a colour fades by itself and is truncated. Half way from 0 to (100, 128, 200,
    // 255) is (50, 64, 100, 127), or 0x3240647F. At the constant 0.25 it is (25, 32, 50, 63), or
    // 0x1920323F, and B goes from 0x10 to 0x14.
    const Case cases[] = {
        {"half way", 10, 0, 0x3240647F, 0x18181818},
        {"duration 0: the constant", 0, 0, 0x1920323F, 0x14141414},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u32(rdram, record + field::duration, c.duration);
        draw();
        // Each colour is written to two places, and both copies must agree.
        EXPECT_EQ(load_u32(rdram, 0x80163D14), c.colour_a);
        EXPECT_EQ(load_u32(rdram, 0x80163CE0), c.colour_a);
        EXPECT_EQ(load_u32(rdram, 0x80163D18), c.colour_b);
        EXPECT_EQ(load_u32(rdram, 0x80163CE4), c.colour_b);
    }
    // Neither case has the tint flag, so the team colour routine must not have been called so far.
    EXPECT_FALSE(team_colours_set(rdram));

    SetUp();
    set_flags(mode::tinted);
    store_u16(rdram, record + field::tint, 9);
    draw();
    EXPECT_EQ(colour_entry_set(rdram), 9u) << "the colour words are the tint's";
}

TEST_F(ShapeDrawing, EachModeDrawsWithItsAlphaAndFlagsOncePerViewOrOnce) {
    // At depth 80 both views see the shape; at depth 30 only the first does (culled draws).
    struct Case {
        const char* name;
        uint32_t flags;
        float depth;
        uint32_t matrices;
        Lines written;
    };
    const Case cases[] = {
        {"camera sprite: alpha 254, no culling, each view", mode::camera_sprite, 80, 2, {"alt view 0", "alt view 1"}},
        {"stretched sprite", mode::stretched, 80, 2, {"alt view 0", "alt view 1"}},
        {"screen streak", mode::screen_streak, 80, 2, {"alt view 0", "alt view 1"}},
        {"space streak", mode::space_streak, 80, 2, {"alt view 0", "alt view 1"}},
        {"a view mode with the oriented model: the view mode only",
         mode::camera_sprite | mode::oriented,
         80,
         2,
         {"alt view 0", "alt view 1"}},
        {"fixed orientation: flags 0, culled in each view's draw", mode::fixed, 30, 2, {"alt view 0"}},
        {"rolled: once, flags 0", mode::rolled, 30, 1, {"alt view 0"}},
        {"oriented: alpha 254, flags 0", mode::oriented, 30, 1, {"alt view 0"}},
        {"oriented on the main list: alpha 255, flags 256 (far objects)",
         mode::oriented | mode::main_list,
         30,
         1,
         {"main view 0", "main view 1"}},
        {"placed: alpha 255, flags 16 (lit)", 0, 30, 1, {"main lighting", "main view 0"}},
    };
    // At depth 80 the second view, moved by 50, has the shape 30 in front of it; at depth 30 the
    // shape is 20 behind it. The far object at depth 30 is pushed back to 130, which is 80 for the
    // second view, so both draw it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_flags(c.flags);
        set_vector(record + field::position, 0.0f, 0.0f, -c.depth);
        // The tail is 10 deeper than the position, so at depth 80 both ends of the stretched
        // sprite are inside both frustums.
        set_vector(record + field::tail, 0.0f, 5.0f, -c.depth - 10.0f);
        store_u16(rdram, record + field::heading, 0x4000);
        store_f32(rdram, record + field::speed, 10.0f);
        set_vector(record + field::scale, 2.0f, 3.0f, 4.0f);
        uint32_t before = slots();
        EXPECT_EQ(draw(), c.written);
        // The number of matrices follows the mode and not what is visible. The fixed orientation
        // takes one for each view, although the second view's draw is culled and writes nothing.
        EXPECT_EQ(slots() - before, c.matrices);
        // The mask 0x760006 includes the view modes used in this table, among other bits. With any
        // of them set, the oriented bit is ignored and the basis below does not apply.
        bool oriented = (c.flags & mode::oriented) != 0 && (c.flags & 0x760006) == 0;
        if (oriented) {  // the oriented model's basis, along +x, scaled by the record's scale
            const float basis[3][3] = {{0, 0, 2}, {0, -3, 0}, {4, 0, 0}};
            for (unsigned row = 0; row < 3; ++row) {
                for (unsigned column = 0; column < 3; ++column) {
                    EXPECT_NEAR(slot_element(slots() - 1, row, column), basis[row][column], 1e-3f)
                        << row << "," << column;
                }
            }
        }
    }
}

TEST_F(ShapeDrawing, TheOrientedModelHasItsBasisAlongTheHeadingAtTheRecordsPositionScaledByTheRecordsScale) {
    set_flags(mode::oriented | 0x8);                    // the pull toward the camera does not move it
    store_u16(rdram, record + field::heading, 0x4000);  // along +x
    set_vector(record + field::scale, 2.0f, 3.0f, 4.0f);
    draw();
    // The draw takes one slot in this mode, so the last one in use is its matrix.
    uint32_t slot = slots() - 1;
    // F = (1, 0, 0), R = F x (0, 1, 0), U = F x R, the rows scaled by 2, 3 and 4; the
    // translation row is the record's position.
    const float expected[4][4] = {{0, 0, 2, 0}, {0, -3, 0, 0}, {4, 0, 0, 0}, {0, 0, -30, 1}};
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            EXPECT_NEAR(slot_element(slot, row, column), expected[row][column], 1e-3f) << row << "," << column;
        }
    }
}

TEST_F(ShapeDrawing, AStretchedSpriteWithEitherEndOutsideTheFrustumDrawsNothingForThatView) {
    set_flags(mode::stretched);
    struct Case {
        const char* name;
        float tail_z;
        Lines written;
    };
    const Case cases[] = {
        {"both ends seen by both views", -80.0f, {"alt view 0", "alt view 1"}},
        {"the far end seen by the first view only", -40.0f, {"alt view 0"}},
        {"the far end beyond the far plane", -6000.0f, {}},
        {"both ends behind the camera", 20.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the first three cases the near end is at -70, which is -20 for the second view, so
        // both views see it and only the tail decides. A tail at -40 is at 10 for the second view,
        // behind it. The last case puts both ends behind the first view as well.
        set_vector(record + field::position, 0.0f, 0.0f, c.tail_z == 20.0f ? 30.0f : -70.0f);
        set_vector(record + field::tail, 0.0f, 5.0f, c.tail_z);
        uint32_t before = slots();
        EXPECT_EQ(draw(), c.written);
        // The test of the ends comes before a matrix is taken, so a view that draws nothing uses
        // no slot, unlike a shape that is culled in the model draw.
        EXPECT_EQ(slots() - before, c.written.size());
    }
}

TEST_F(ShapeDrawing, TheSpaceStreakLaysItsLongAxisAlongTheStreakAndCentresItOnIt) {
    set_flags(mode::space_streak);
    store_f32(rdram, descriptor + 0x20, 2.0f);  // with speed 10: a streak 20 long
    store_f32(rdram, record + field::speed, 10.0f);
    // At depth 80 the streak is seen by both views, so each draw takes two slots.
    set_vector(record + field::position, 0.0f, 0.0f, -80.0f);
    struct Case {
        uint16_t heading;
        float x, z;  // the streak's direction
    };
    // A heading of 0x4000 is a quarter turn and points along +x; 0xC000 is three quarters and
    // points along -x.
    for (const Case& c : {Case{0x4000, 1.0f, 0.0f}, Case{0xC000, -1.0f, 0.0f}}) {
        SCOPED_TRACE(c.heading);
        store_u16(rdram, record + field::heading, c.heading);
        uint32_t first = slots();
        draw();
        // The lines below read the first of these two slots. If the count were wrong they would
        // read some other matrix, so the test stops here.
        ASSERT_EQ(slots() - first, 2u);
        // In the first view (identity axes) the long row points along the streak, 20 / 4 long.
        float long_x = slot_element(first, 1, 0);
        float long_y = slot_element(first, 1, 1);
        // Only the length is checked, 20 / 4 = 5, because the row may point either way along the
        // streak.
        EXPECT_NEAR(std::fabs(long_x), 5.0f, 0.01f);
        EXPECT_NEAR(long_y, 0.0f, 0.01f);
        // The dot product of the first two rows is 0 when they are at right angles, whatever their
        // lengths and signs.
        EXPECT_NEAR(slot_element(first, 0, 0) * slot_element(first, 1, 0) +
                        slot_element(first, 0, 1) * slot_element(first, 1, 1),
                    0.0f, 0.01f)
            << "the other axes stay square to it";
        EXPECT_NEAR(slot_element(first, 2, 2), 1.0f, 0.01f) << "the third axis faces the view";
        // The record's position is one end of the streak, at x = 0. The middle is half of 20 away,
        // so x is 10 for the first heading and -10 for the second, while the depth stays at -80.
        EXPECT_NEAR(slot_element(first, 3, 0), 10.0f * c.x, 0.01f) << "centred half way along the streak";
        EXPECT_NEAR(slot_element(first, 3, 2), -80.0f, 0.01f);
    }
}

}  // namespace

}  // namespace shape_drawing_test
