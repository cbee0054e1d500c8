// The render-state shadow: its reset values per list, the default state written with them, and
// the caching rule every writer follows (word entries and geometry-mode bits).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display_list_fixture.h"
#include "generated/routines.h"
#include "rendering/render_shadow.h"

namespace render_shadow_test {

namespace {

using namespace generated_test;
using namespace generated_test::frame_globals;
using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;

// Every shadow array with its reset value.
struct Reset {
    // Address of element 0, which belongs to the main list; element 1, four bytes on, belongs to
    // the alternate list.
    uint32_t array;
    uint32_t value;
};
// The table drives both the filling in `SetUp` and the checks, so an array missing here is neither
// marked nor compared.
const Reset resets[] = {
    {0x80163C10, 0},          {0x80163C18, 0},          {0x80163C58, 0},          {0x80163C68, 0x00000400},
    {0x80163CB8, 0},          {0x80163CC8, 0xFFFFFFFF}, {0x80163CD0, 0},          {0x80163CD8, 0x00002000},
    {0x80163CF0, 0},          {0x80163CF8, 0xFFFFFFFF}, {0x80163D00, 0},          {0x80163D08, 0},
    {0x80163D20, 0x0C084000}, {0x80163D28, 0x03024000}, {0x80163D38, 0},          {0x80163D40, 0x00000040},
    {0x80163D48, 0},          {0x80163D50, 0},          {0x80163D58, 0},          {0x80163D78, 0x00080000},
    {0x80163C70, 0xFFFFFFFF}, {0x80163C78, 0xFFFFFFFF}, {0x80163C80, 0xFFFFFFFF}, {0x80163C88, 0xFFFFFFFF},
    {0x80163C90, 0xFFFFFFFF}, {0x80163C98, 0xFFFFFFFF}, {0x80163CA0, 0xFFFFFFFF}, {0x80163CA8, 0xFFFFFFFF},
};
// The word made by four of the 0x5A bytes that `SetUp` fills in; it differs from every reset value
// in the table.
constexpr uint32_t untouched = 0x5A5A5A5A;

class RenderShadow : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        for (Reset r : resets) {
            recomp::fill_console(rdram, r.array, 0x5A, 8);  // both elements
        }
        store_u32(rdram, display_list_head, list_buffers[0]);
    }
    // Checks one list's element in every array. `after_default_state` matters only when `reset` is
    // true, and only for the geometry bits: 0x400 after the default state, 0 after a bare reset.
    void expect_element(uint32_t index, bool reset, bool after_default_state) {
        for (Reset r : resets) {
            uint32_t value = r.value;
            if (r.array == 0x80163C68 && !after_default_state) {
                value = 0;  // the geometry bits the default state itself sets
            }
            EXPECT_EQ(load_u32(rdram, r.array + 4 * index), reset ? value : untouched)
                << std::hex << r.array << " element " << index;
        }
    }
};

TEST_F(RenderShadow, TheDefaultStateIsTwentyTwoCommandsAndLeavesTheShadowAtItsResetValues) {
    // The argument is an arbitrary word; the commands are compared with a fixed list, so it must
    // not show up in them.
    call(func_80028A1C, {0x12345678});
    EXPECT_EQ(written_since(list_buffers[0]), default_render_state);
    expect_element(0, true, true);
    expect_element(1, false, false);
}

TEST_F(RenderShadow, WithTheAlternateListActiveTheResetTouchesOnlyItsElementsAndWritesNothing) {
    // This halfword selects the list whose elements are used; 1 selects the alternate list.
    store_u16(rdram, 0x80163D32, 1);
    call(func_80028E0C);
    // An unmoved head means that the reset changed only the shadow and added no commands.
    EXPECT_EQ(head(), list_buffers[0]);
    expect_element(1, true, false);
    expect_element(0, false, false);
}

TEST_F(RenderShadow, WritersWriteOnlyWhatTheCurrentListsShadowLacks) {
    using namespace generated::rendering;
    // Starting from the default state gives the shadow known contents, with the geometry bits at
    // 0x400.
    call(func_80028A1C);
    uint32_t start = head();
    // The reset colours are white already; another colour is written once.
    EXPECT_FALSE(write_if_changed(rdram, render_shadow::primitive_colour, 0xFA000000, 0xFFFFFFFF));
    EXPECT_TRUE(write_if_changed(rdram, render_shadow::primitive_colour, 0xFA000000, 0x80808080));
    EXPECT_FALSE(write_if_changed(rdram, render_shadow::primitive_colour, 0xFA000000, 0x80808080));
    EXPECT_EQ(written_since(start), (Commands{{0xFA000000, 0x80808080}}));

    struct Step {
        bool set;
        uint32_t bits;
        Commands written;
        uint32_t shadow;
    };
    // The steps build on each other's shadow and must keep their order. A set that adds a new bit
    // sends all the requested bits, including those already on. A clear sends the complement of
    // its bits in the low 24 bits of the first word: ~0x00BF0605 gives 0x40F9FA, hence 0xD940F9FA.
    // When no bit would change, nothing is written.
    const Step steps[] = {
        {true, 0x00000400, {}, 0x00000400},  // the reset left culling on
        {true, 0x00200405, {{0xD9FFFFFF, 0x00200405}}, 0x00200405},
        {true, 0x00000005, {}, 0x00200405},
        {false, 0x00010000, {}, 0x00200405},  // fog is not on
        {false, 0x00BF0605, {{0xD940F9FA, 0}}, 0},
        {false, 0x00000400, {}, 0},
    };
    for (const Step& step : steps) {
        // The start is taken again for each step, so the comparison sees only the commands of that
        // step.
        start = head();
        if (step.set) {
            set_geometry_bits(rdram, step.bits);
        } else {
            clear_geometry_bits(rdram, step.bits);
        }
        EXPECT_EQ(written_since(start), step.written) << std::hex << step.bits;
        EXPECT_EQ(load_u32(rdram, 0x80163C68), step.shadow) << std::hex << step.bits;
    }
    // The geometry steps ran with the main list active, so element 1 must still hold the fill
    // pattern.
    EXPECT_EQ(load_u32(rdram, 0x80163C6C), untouched);  // the alternate list's bits
}

}  // namespace

}  // namespace render_shadow_test
