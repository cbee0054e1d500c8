// Views in the display list: viewport records, a view's matrices, the view change each list
// writes only when it shows another view (or when forced), the 3D pass's geometry mode and the
// view light turned by the current view's orientation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display_list_fixture.h"
#include "generated/routines.h"
#include "matrix_support.h"

namespace view_setup_test {

namespace {

using namespace generated_test;
using namespace generated_test::frame_globals;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

// The two view records lie 0x400 bytes apart, and the highest field written here is the halfword
// at +0x3B8, so neither overlaps the other.
constexpr uint32_t view_a = 0x80250000;
constexpr uint32_t view_b = 0x80250400;
// One word for each list: the main list's view at +0 and the alternate list's at +4. Zero means
// the list shows no view.
constexpr uint32_t current_views = 0x80163C18;   // per list
constexpr uint32_t geometry_modes = 0x80163C68;  // per list
constexpr uint32_t scissor_scale = 0x80097CC0;
constexpr uint32_t light_view_index = 0x80101508;
constexpr uint32_t light_direction_data = 0x80097AF4;  // two floats: the first coordinate, the other two
constexpr uint32_t light_record = 0x801014B8;
// Subtracted from matrix addresses only. The viewport and light commands carry the full 0x80...
// address, so the expected words must not be made uniform.
constexpr uint32_t physical_offset = 0x80000000;

// The last two commands point at light_record + 8 and then at light_record itself, so these
// literals have to move together with light_record.
const Commands view_light = {{0xDB020000, 0x18}, {0xDC08060A, 0x801014C0}, {0xDC08090A, 0x801014B8}};
constexpr Command pipe_sync = {0xE7000000, 0};

Commands join(std::initializer_list<Commands> parts) {
    Commands joined;
    for (const Commands& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

class ViewSetUp : public DisplayListTest {
protected:
    // The default-state call writes commands of its own, so the mark is taken last. Each test then
    // sees only what it caused itself.
    void SetUp() override {
        DisplayListTest::SetUp();
        store_f32(rdram, scissor_scale, 1.0f);
        set_view(view_a, 0x1234, {8, 20, 312, 220});
        set_view(view_b, 0x0F0F, {0, 0, 160, 120});
        call(func_80028A1C);  // the main list in its default state: no current view
        mark = head();
    }

    // The rectangle is left, top, right, bottom, not a size, and needs four entries because the
    // loop reads exactly four. A negative coordinate is stored as its 16-bit pattern, so -1
    // becomes 0xFFFF.
    void set_view(uint32_t view, uint16_t normalisation, std::vector<int16_t> rect) {
        store_u16(rdram, view + 0x3B8, normalisation);
        for (uint32_t n = 0; n < 4; ++n) {
            store_u16(rdram, view + 0x388 + 2 * n, static_cast<uint16_t>(rect[n]));
        }
    }
    // The matrices of `view` for framebuffer `b`.
    Commands matrices(uint32_t view, uint32_t b) {
        // Each view keeps one 64-byte copy of both matrices per framebuffer: for view_a and
        // framebuffer 1 the first address is 0x80250110 + 0x40 - 0x80000000 = 0x00250150. The last
        // word is read from the record at the time of the call, so set_view has to run before the
        // expectation is built.
        return {{0xDA380007, view + 0x110 + 64 * b - physical_offset},
                {0xDA380005, view + 0x250 + 64 * b - physical_offset},
                {0xDB0E0000, load_u16(rdram, view + 0x3B8)}};
    }
    // The whole view change of `view` with the scissor words the test expects.
    Commands change(uint32_t view, uint32_t b, Command scissor) {
        // Six commands in a fixed order: the sync, three from matrices(), the viewport and the
        // scissor. Viewport records are 16 bytes per framebuffer. Other tests rely on the count of
        // six and on the scissor being last.
        return join({{pipe_sync}, matrices(view, b), {{0xDC080008, view + 0x368 + 16 * b}, scissor}});
    }
    // Moves the mark to the current head, so successive calls return separate stretches. An empty
    // result means that nothing was written since the previous check.
    Commands since_mark() {
        Commands written = written_since(mark);
        mark = head();
        return written;
    }

    uint32_t mark = 0;
};

// Each word packs two 12-bit coordinates, x above y: (8, 20) gives 0xED008014 and (312, 220) gives
// 0x001380DC.
const Command scissor_a = {0xED000000 | 8 << 12 | 20, 312 << 12 | 220};
const Command scissor_b = {0xED000000, 160 << 12 | 120};

TEST_F(ViewSetUp, TheViewportOfARectangleInQuarterPixels) {
    struct Case {
        uint32_t x, y, width, height;
        std::vector<uint16_t> record;
    };
    // The first four halfwords are the scale, twice the width and height; the last four are the
    // centre times four. For 304x200 at (8, 20) the scale is 608, 400 and the centre (160, 120)
    // gives 640, 480.
    const Case cases[] = {
        {0, 0, 320, 240, {640, 480, 511, 0, 640, 480, 511, 0}},
        {8, 20, 304, 200, {608, 400, 511, 0, 640, 480, 511, 0}},
        {160, 120, 160, 120, {320, 240, 511, 0, 960, 720, 511, 0}},
    };
    constexpr uint32_t record = 0x80260000;
    for (const Case& c : cases) {
        // The pattern makes sure that the expected zero halfwords were really written.
        recomp::fill_console(rdram, record, 0x5A, 16);
        call(func_8002EA58, {record, c.x, c.y, c.width, c.height});
        std::vector<uint16_t> written;
        for (uint32_t n = 0; n < 8; ++n) {
            written.push_back(load_u16(rdram, record + 2 * n));
        }
        EXPECT_EQ(written, c.record) << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
}

TEST_F(ViewSetUp, TheProjectionAndViewMatricesOfThisFramebuffer) {
    for (uint32_t b : {0u, 1u}) {
        store_u16(rdram, framebuffer_index, static_cast<uint16_t>(b));
        call(func_8002EC1C, {view_a});
        EXPECT_EQ(since_mark(), matrices(view_a, b)) << b;
    }
}

TEST_F(ViewSetUp, AViewChangeIsWrittenWhenTheListShowsAnotherViewOrWhenForced) {
    call(func_8002F01C, {view_a, 0});
    EXPECT_EQ(since_mark(), change(view_a, 0, scissor_a));
    EXPECT_EQ(load_u32(rdram, current_views), view_a);

    call(func_8002F01C, {view_a, 0});
    call(func_8002F01C, {view_a, 0x10000});  // only the low 16 bits force
    // One empty check covers both calls above, the unforced one and the one whose argument has a
    // bit only above the low 16.
    EXPECT_EQ(since_mark(), Commands{});

    call(func_8002F01C, {view_a, 1});
    EXPECT_EQ(since_mark(), change(view_a, 0, scissor_a));

    // Forgetting a view clears the list's entry only if it holds that very view. The unforced call
    // after this one would write a full change if view_a had been dropped.
    call(func_8002F3EC, {view_b});  // not the view shown: kept
    call(func_8002F01C, {view_a, 0});
    EXPECT_EQ(since_mark(), Commands{});
    call(func_8002F3EC, {view_a});
    EXPECT_EQ(load_u32(rdram, current_views), 0u);
    call(func_8002F01C, {view_a, 0});
    EXPECT_EQ(since_mark(), change(view_a, 0, scissor_a));

    store_u16(rdram, framebuffer_index, 1);
    call(func_8002F01C, {view_b, 0});
    EXPECT_EQ(since_mark(), change(view_b, 1, scissor_b));
    EXPECT_EQ(load_u32(rdram, current_views), view_b);
}

TEST_F(ViewSetUp, TheScissorIsTheViewRectangleScaledAndTruncatedToTwelveBits) {
    struct Case {
        float scale;
        std::vector<int16_t> rect;
        Command scissor;
    };
    // Scaling comes first, then truncation, then the cut to 12 bits. At 0.3, 312 gives 93.6 and so
    // 93, and 221 gives 66.3 and so 66. At 1.0, -1 wraps to 0xFFF and 4101 to 5, without spilling
    // into the neighbouring field or the opcode.
    const Case cases[] = {
        {2.0f, {8, 20, 312, 220}, {0xED000000 | 16 << 12 | 40, 624 << 12 | 440}},
        {0.3f, {8, 20, 312, 221}, {0xED000000 | 2 << 12 | 6, 93 << 12 | 66}},
        {1.0f, {-1, 0, 4096 + 5, 320}, {0xED000000 | 0xFFF << 12, 5 << 12 | 320}},
    };
    for (const Case& c : cases) {
        store_f32(rdram, scissor_scale, c.scale);
        set_view(view_a, 0, c.rect);
        // Forced, because view_a is already current from the second case on. An unforced call
        // would write nothing, and back() on an empty vector is undefined.
        call(func_8002F01C, {view_a, 1});
        EXPECT_EQ(written_since(mark).back(), c.scissor) << c.scale;
        mark = head();
    }
}

TEST_F(ViewSetUp, EachListKeepsItsOwnCurrentView) {
    store_u16(rdram, alt_list_active, 1);
    call(func_8002F01C, {view_a, 0});
    EXPECT_EQ(since_mark().size(), 6u) << "the alternate list shows no view yet";
    store_u16(rdram, alt_list_active, 0);
    call(func_8002F01C, {view_a, 0});
    EXPECT_EQ(since_mark().size(), 6u) << "nor does the main list";
    // Both lists now hold view_a, so switching between them writes nothing. A single shared entry
    // would pass this step too, which is why both words are also read directly.
    store_u16(rdram, alt_list_active, 1);
    call(func_8002F01C, {view_a, 0});
    store_u16(rdram, alt_list_active, 0);
    call(func_8002F01C, {view_a, 0});
    EXPECT_EQ(since_mark(), Commands{});
    EXPECT_EQ(load_u32(rdram, current_views), view_a);
    EXPECT_EQ(load_u32(rdram, current_views + 4), view_a);

    store_u16(rdram, alt_list_active, 1);
    call(func_8002F3EC, {view_a});
    EXPECT_EQ(load_u32(rdram, current_views), view_a) << "forgotten by the alternate list only";
    EXPECT_EQ(load_u32(rdram, current_views + 4), 0u);
}

TEST_F(ViewSetUp, TheViewSetUpResetsTheRenderStateAndAlwaysWritesTheView) {
    // Makes view_a current beforehand, so the change expected after the set-up can only come from
    // a forced write.
    call(func_8002F01C, {view_a, 0});
    mark = head();
    call(func_8002EA9C, {view_a});
    EXPECT_EQ(since_mark(), join({default_render_state, change(view_a, 0, scissor_a)}));
    EXPECT_EQ(load_u32(rdram, current_views), view_a);
}

// --- the 3D pass ---------------------------------------------------------------------------------

class ThreeDPass : public ViewSetUp {
protected:
    void SetUp() override {
        ViewSetUp::SetUp();
        // The fractions tell truncation from rounding: 100.9 must become 100, not 101, and -50.7
        // must become -50, not -51.
        store_f32(rdram, light_direction_data, 100.9f);
        store_f32(rdram, light_direction_data + 4, -50.7f);
        // View 3's orientation maps (x, y, z) to (y + 0.25, z, x).
        store_u32(rdram, light_view_index, 3);
        // Laid out for row vectors, with the translation in the fourth row: x' is y + 0.25, y' is
        // z and z' is x. Orientations are 960 bytes apart, one for each view index.
        matrix_support::Matrix turn = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0, 0, 1};
        matrix_support::store_matrix(rdram, 0x8014293C + 3 * 960, turn);
    }
};

TEST_F(ThreeDPass, GeometryModeCommandsOnlyForTheBitsTheListLacksOrMustLose) {
    // The mask keeps all but 0x001C0000 of the mode's low 24 bits and sets nothing.
    const Command clear_generation = {0xD9E3FFFF, 0};
    const Command set_pass_bits = {0xD9FFFFFF, 0x00A20605};
    const Command set_fog = {0xD9FFFFFF, 0x00010000};
    struct Case {
        uint32_t mode;
        uint32_t fog_enable;
        Commands commands;
        uint32_t mode_after;
    };
    // The clear comes before the sets, and each command is left out when it would change nothing.
    // A partly set mode still gets the whole set word: 0x400 is already among the pass bits, yet
    // 0x00A20605 is written in full. Any nonzero fog_enable counts, as 0x24 shows. In the fifth
    // case fog is already on, so only the clear and the pass bits are written, and the unrelated
    // 0x01000000 survives.
    const Case cases[] = {
        {0x00000400, 0, {set_pass_bits}, 0x00A20605},  // after the default state
        {0x00000400, 0x24, {set_pass_bits, set_fog}, 0x00A30605},
        {0x00A20605, 0, {}, 0x00A20605},
        {0x00A20605 | 0x00040000, 0, {clear_generation}, 0x00A20605},
        {0x001C0000 | 0x00010000 | 0x01000000, 1, {clear_generation, set_pass_bits}, 0x01A30605},
        {0x00A30605, 1, {}, 0x00A30605},
    };
    for (const Case& c : cases) {
        store_u32(rdram, geometry_modes, c.mode);
        store_u32(rdram, fog_enable, c.fog_enable);
        call(func_8002EACC);
        EXPECT_EQ(since_mark(), join({{pipe_sync}, c.commands, view_light})) << std::hex << c.mode;
        EXPECT_EQ(load_u32(rdram, geometry_modes), c.mode_after) << std::hex << c.mode;
    }
}

TEST_F(ThreeDPass, ASecondSetUpWritesOnlyThePipeSyncAndTheLight) {
    store_u32(rdram, fog_enable, 1);
    call(func_8002EACC);
    // Drops the first set-up's commands by moving the mark. That call also leaves the mode word
    // complete, fog included.
    since_mark();
    call(func_8002EACC);
    EXPECT_EQ(since_mark(), join({{pipe_sync}, view_light}));
}

// The game's point (100.9, -50.7, -50.7) turned by view 3's orientation is (-50.45, -50.7,
// 100.9): the direction bytes are those truncated.
TEST_F(ThreeDPass, TheViewLightTurnsTheGamesDirectionByTheCurrentViewsOrientation) {
    recomp::fill_console(rdram, light_record, 0x5A, 24);
    call(func_80025F3C);
    EXPECT_EQ(since_mark(), view_light);
    std::vector<uint32_t> record;
    for (uint32_t offset = 0; offset < 24; offset += 4) {
        record.push_back(load_u32(rdram, light_record + offset));
    }
    // The fifth word holds the direction as signed bytes: -50, -50 and 100 are 0xCE, 0xCE and
    // 0x64. The sixth keeps the fill pattern, so the routine writes 20 bytes and no more.
    EXPECT_EQ(record, (std::vector<uint32_t>{0x00400000, 0x00400000, 0x80808000, 0x80808000, 0xCECE6400, 0x5A5A5A5A}));

    store_u32(rdram, light_view_index, 2);  // a view whose orientation is all zeros
    call(func_80025F3C);
    EXPECT_EQ(load_u32(rdram, light_record + 0x10), 0u);
}

}  // namespace

}  // namespace view_setup_test
