// Flash objects (kind 9): the creation with its random spin and size and its light object (the
// real light creator), the update through the stages (interpolation, chaining, freeing and the
// stage of duration 0), and the draw through the real box test, colour blend, matrix and model
// draw routines (the colours, the matrix slot, the list the alpha of 254 sends the model to, and
// the visibility test skipped in split-screen play).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "effect_fixture.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/recomp.h"
#include "support/trigonometry_data.h"

namespace flash_objects_test {

namespace {

using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// These tables hold one 32-bit console address per entry, indexed by stage, colour number or model
// number, so tests plant pointers here and the data elsewhere.
constexpr uint32_t descriptor_table = 0x800A0648;
constexpr uint32_t colour_table = 0x800A5338;
constexpr uint32_t model_table = 0x800A8A70;
constexpr uint32_t float_random_state = 0x800A8658, float_random_scale = 0x80098FE8;
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t player_count = 0x800AADAC;

// Room for 32 descriptors: they take 0x800 bytes and end well below the colours.
constexpr uint32_t descriptors = 0x80330000;  // 0x40 bytes each
constexpr uint32_t colours = 0x80338000;
constexpr uint32_t owner = 0x80339000;

namespace flash {
// Byte offsets into a flash record. Scale, position and angles are three consecutive floats each;
// stage, completed and live are single bytes, and owner_heading is a halfword, so each must be
// read at its own width.
constexpr uint32_t kind = 0x08, started = 0x0C, now = 0x10, previous_now = 0x14, scale = 0x18, position = 0x24,
                   angles = 0x30, spin = 0x3C, size_factor = 0x40, owner_heading = 0x44, owner = 0x4C, stage = 0x50,
                   completed = 0x51, live = 0x52;
}  // namespace flash

// Descriptor layout as the tests plant it: model number at 0x00, duration at 0x04, start scale at
// 0x08, end scale at 0x14, flags at 0x28 (0x200 chains to the next stage) and four colour numbers
// as bytes from 0x2C.
uint32_t descriptor(uint32_t stage) {
    return descriptors + 0x40 * stage;
}

std::vector<float> floats_at(const uint8_t* rdram, uint32_t address) {
    return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
}
// Writes as many consecutive floats as the vector holds, so six values fill a start and an end
// scale at once.
void set_floats(uint8_t* rdram, uint32_t address, const std::vector<float>& v) {
    for (uint32_t k = 0; k < v.size(); ++k) {
        store_f32(rdram, address + 4 * k, v[k]);
    }
}

// Stages 0..31 each of duration 10 from (1, 2, 3) × (stage + 1) to (3, 6, 11) × (stage + 1).
void plant_stages(uint8_t* rdram) {
    // The multiplier differs for each stage, so a scale read back tells which descriptor it came
    // from. Flags of 0 leave chaining off until a test turns it on.
    for (uint32_t stage = 0; stage < 32; ++stage) {
        uint32_t d = descriptor(stage);
        float k = static_cast<float>(stage + 1);
        store_u32(rdram, descriptor_table + 4 * stage, d);
        store_u32(rdram, d + 0x04, 10);
        set_floats(rdram, d + 0x08, {k, 2 * k, 3 * k, 3 * k, 6 * k, 11 * k});
        store_u32(rdram, d + 0x28, 0);
    }
}

class FlashObjects : public effect_testing::EffectTest {
protected:
    // Tests also call this directly between cases to restore the descriptors, the empty object
    // lists and the random sequence.
    void SetUp() override {
        EffectTest::SetUp();
        plant_stages(rdram);
        // The two owner angles become the flash's angles through the 0.5 factor below: 0x2000
        // gives 4096 for the first, and 0x4000 gives 8192, negated, for the second.
        store_u16(rdram, owner + 0x2C, 0x4000);
        store_u16(rdram, owner + 0x2E, 0x2000);
        store_f64(rdram, 0x800975B8, 0.5);   // K1: an angle unit in radians
        store_f32(rdram, 0x800975C0, 8.0f);  // stage 19's spin limit
        store_f32(rdram, 0x800975C4, 4.0f);  // the others' spin limit
        store_f32(rdram, 0x800975C8, 1.0f);  // and offset
        store_f32(rdram, 0x800975CC, 2.0f);  // the size factor's limit
        store_f64(rdram, 0x800975D0, 0.5);   // and base
        store_f32(rdram, 0x800975D8, 3.0f);  // stage 19's light lift
        store_f32(rdram, 0x800975DC, 1.0f);  // the others' light lift
        // The float draws: 1 and then 10 times 1/16.
        store_u32(rdram, float_random_state, 0);
        // With this scale the first draw is 0.0625 and the second 0.625. Creation uses the first
        // for the spin and the second for the size factor, so the order of the draws matters.
        store_f32(rdram, float_random_scale, 0.0625f);
        // The dynamic lights' table, and colour table entries 13 and 15.
        store_u32(rdram, 0x801640B0, 0x80350000);
        store_u16(rdram, 0x801640B6, 1);
        store_u32(rdram, colours, 0x11223344);
        store_u32(rdram, colours + 4, 0x55667788);
        // Colour table entries are addresses of colour words, not the colours themselves.
        store_u32(rdram, colour_table + 4 * 13, colours);
        store_u32(rdram, colour_table + 4 * 15, colours + 4);
    }
    // The three floats are the position. The stage is passed as a whole word so that tests can put
    // garbage above its low byte.
    uint32_t create(uint32_t stage_word) {
        return call_with(func_8001E1B8, owner, 5.0f, 6.0f, 7.0f, stage_word);
    }
    // The objects of `kind` on new list A.
    std::vector<uint32_t> on_list_a(uint32_t kind) const {
        std::vector<uint32_t> found;
        // The list is linked by signed 16-bit record indices. The head holds the first index, each
        // 148-byte record starts with the next one, and a negative index ends the walk.
        for (int16_t i = recomp::load_s16(rdram, effect_testing::address::new_list_a); i >= 0;
             i = recomp::load_s16(rdram, effect_testing::pool + 148 * static_cast<uint32_t>(i))) {
            uint32_t record = effect_testing::pool + 148 * static_cast<uint32_t>(i);
            if (load_u32(rdram, record + flash::kind) == kind) {
                found.push_back(record);
            }
        }
        return found;
    }
    // Leaves 0 when the flash lives on and 2 when it is to be freed; the word is zeroed first so
    // an old result cannot pass for a new one.
    uint32_t update(uint32_t object, uint32_t clock) {
        store_u32(rdram, level_clock, clock);
        store_u32(rdram, effect_testing::result_word, 0);
        call(func_8001E458, {object, effect_testing::result_word});
        return load_u32(rdram, effect_testing::result_word);
    }
};

// Stage 19 has its own spin and light constants, so it is paired with an ordinary stage. Spin is
// 0.0625 × 8 = 0.5 for stage 19 and 0.0625 × 4 - 1 = -0.75 for stage 5. The size factor is 0.625 ×
// 2 + 0.5 = 1.75 for both. The light sits above the flash's y of 6 by 3 or by 1.
TEST_F(FlashObjects, CreationStartsTheStageAndMakesItsLight) {
    struct Case {
        uint32_t stage_word;
        float spin;
        float light_y, radius;
        std::vector<uint32_t> times;
    };
    // Spin: 1/16 of 8, or 1/16 of 4 less 1; size: 10/16 of 2 plus 0.5.
    for (Case c : {Case{19, 0.5f, 9.0f, 20.0f, {30, 100, 70}}, Case{0xFFFFFF05, -0.75f, 7.0f, 14.0f, {30, 50, 50}}}) {
        SCOPED_TRACE(c.stage_word);
        // Restarts the random sequence, so both cases get the same two draws, and empties the
        // pool, so exactly one flash is found.
        SetUp();
        store_u32(rdram, level_clock, 4321);
        EXPECT_EQ(create(c.stage_word), 1u);
        std::vector<uint32_t> flashes = on_list_a(9);
        ASSERT_EQ(flashes.size(), 1u);
        uint32_t f = flashes[0];
        // 0xFFFFFF05 must give stage 5; using the whole word would index far outside the
        // descriptor table.
        uint32_t stage = c.stage_word & 0xFF;
        EXPECT_EQ(load_u8(rdram, f + flash::stage), stage) << "the low byte of the stack word";
        EXPECT_EQ(load_u8(rdram, f + flash::live), 1u);
        EXPECT_EQ(load_u8(rdram, f + flash::completed), 0u);
        EXPECT_EQ(load_u32(rdram, f + flash::owner), owner);
        float k = static_cast<float>(stage + 1);
        // Creation stores the start scale without the size factor, which is applied later, when
        // the update interpolates.
        EXPECT_EQ(floats_at(rdram, f + flash::scale), (std::vector<float>{k, 2 * k, 3 * k})) << "the start scale";
        // All three clocks start at the creation time, so the first update measures its elapsed
        // time from there.
        for (uint32_t clock : {flash::started, flash::now, flash::previous_now}) {
            EXPECT_EQ(load_u32(rdram, f + clock), 4321u);
        }
        EXPECT_EQ(load_u16(rdram, f + flash::owner_heading), 0x4000u);
        EXPECT_EQ(floats_at(rdram, f + flash::angles), (std::vector<float>{4096.0f, -8192.0f, 0.0f}));
        EXPECT_EQ(load_f32(rdram, f + flash::spin), c.spin);
        EXPECT_EQ(load_f32(rdram, f + flash::size_factor), 1.75f);
        EXPECT_EQ(floats_at(rdram, f + flash::position), (std::vector<float>{5.0f, 6.0f, 7.0f}));

        // Creating the flash also creates a light, an object of kind 18 on the same new list.
        std::vector<uint32_t> lights = on_list_a(18);
        ASSERT_EQ(lights.size(), 1u);
        uint32_t light = lights[0];
        EXPECT_EQ(floats_at(rdram, light + 0x24), (std::vector<float>{5.0f, c.light_y, 7.0f}));
        EXPECT_EQ(load_u32(rdram, light + 0x34), 0x11223344u) << "entry 13";
        EXPECT_EQ(load_u32(rdram, light + 0x38), 0x55667788u) << "entry 15";
        EXPECT_EQ(load_f32(rdram, light + 0x3C), c.radius);
        EXPECT_EQ((std::vector<uint32_t>{load_u32(rdram, light + 0x18), load_u32(rdram, light + 0x1C),
                                         load_u32(rdram, light + 0x20)}),
                  c.times);
    }
}

TEST_F(FlashObjects, AFullPoolCreatesNeitherFlashNorLight) {
    // The free list's head is now the end marker, so no record can be taken. Creation must return
    // 0 and must not go on to make a light without its flash.
    store_u16(rdram, effect_testing::address::free_list, 0xFFFF);
    EXPECT_EQ(create(19), 0u);
    EXPECT_TRUE(on_list_a(9).empty());
    EXPECT_TRUE(on_list_a(18).empty());
}

// Within a stage the scale is (start + (end - start) × elapsed / duration) × size factor. Half way
// through stage 0 that is (2, 4, 7) × 1.75 = (3.5, 7, 12.25). Only an elapsed time greater than
// the duration ends the stage, so 10 of 10 still gives the full end scale. With duration 0 and no
// time passed, the start scale is stored without the size factor.
TEST_F(FlashObjects, TheUpdateRunsTheScaleThroughTheStageThenChainsOrFrees) {
    struct Case {
        const char* name;
        uint32_t duration, elapsed;
        bool chains;
        uint32_t result;
        std::vector<float> scale;  // the stage is 0; the size factor 1.75
        uint32_t stage, completed, started;
    };
    // Negative values that these stages cannot produce, so the test can tell an update that left
    // the scale alone from one that wrote it.
    const std::vector<float> untouched{-1.0f, -1.0f, -1.0f};
    const Case cases[] = {
        {"half way", 10, 5, false, 0, {3.5f, 7.0f, 12.25f}, 0, 0, 1000},
        {"at the end", 10, 10, false, 0, {5.25f, 10.5f, 19.25f}, 0, 0, 1000},
        {"past the end: freed", 10, 11, false, 2, untouched, 0, 0, 1000},
        {"past the end of a chaining stage: the next one", 10, 11, true, 0, untouched, 1, 1, 1011},
        {"duration 0 before any time passed: the start scale", 0, 0, false, 0, {1.0f, 2.0f, 3.0f}, 0, 0, 1000},
        {"duration 0 after a tick: freed", 0, 1, false, 2, untouched, 0, 0, 1000},
        {"durations compare unsigned", 0x80000000u, 0x7FFFFFFF, false, 0, {}, 0, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores descriptor 0, which the previous case altered, and empties the lists so that
        // at(0) is this case's flash.
        SetUp();
        store_u32(rdram, level_clock, 1000);
        ASSERT_EQ(create(0), 1u);
        uint32_t f = on_list_a(9).at(0);
        // Changed after creation: the update reads the descriptor again, so the running flash
        // follows the new duration and flags. In the unsigned case 0x80000000 would be negative if
        // signed, and the flash would be freed at once.
        store_u32(rdram, descriptor(0) + 0x04, c.duration);
        store_u32(rdram, descriptor(0) + 0x28, c.chains ? 0x200 : 0);
        set_floats(rdram, f + flash::scale, untouched);
        EXPECT_EQ(update(f, 1000 + c.elapsed), c.result);
        // An empty list means the scale is not checked; the unsigned case is about the result and
        // the stage only.
        if (!c.scale.empty()) {
            EXPECT_EQ(floats_at(rdram, f + flash::scale), c.scale);
        }
        // Chaining moves to the next stage, counts one completed and restarts the stage clock at
        // the current time, 1011, rather than at the nominal end, 1010. Freeing leaves all three
        // as they were.
        EXPECT_EQ(load_u8(rdram, f + flash::stage), c.stage);
        EXPECT_EQ(load_u8(rdram, f + flash::completed), c.completed);
        EXPECT_EQ(load_u32(rdram, f + flash::started), c.started);
        // Both clock fields are brought up to date even by the update that frees the flash.
        EXPECT_EQ(load_u32(rdram, f + flash::now), 1000 + c.elapsed);
        EXPECT_EQ(load_u32(rdram, f + flash::previous_now), 1000 + c.elapsed);
    }
}

// Three stages in a row, each left 11 ticks after it began: 3 to 4 at 1011, 4 to 5 at 1022, and
// stage 5 ends the flash at 1033.
TEST_F(FlashObjects, AChainedStageStartsFromItsOwnStartScaleAndChainsGoThroughConsecutiveEntries) {
    store_u32(rdram, level_clock, 1000);
    ASSERT_EQ(create(3), 1u);
    uint32_t f = on_list_a(9).at(0);
    store_u32(rdram, descriptor(3) + 0x28, 0x200);
    store_u32(rdram, descriptor(4) + 0x28, 0x200);
    EXPECT_EQ(update(f, 1011), 0u);
    // The chaining update does not write a scale, so a second one at the same clock is needed to
    // see stage 4 at elapsed time 0. Had the stage started at 1010, this would already be a tenth
    // of the way along.
    EXPECT_EQ(update(f, 1011), 0u);
    EXPECT_EQ(floats_at(rdram, f + flash::scale), (std::vector<float>{5 * 1.75f, 10 * 1.75f, 15 * 1.75f}))
        << "stage 4's start scale times the size factor";
    EXPECT_EQ(update(f, 1022), 0u);
    EXPECT_EQ(load_u8(rdram, f + flash::stage), 5u);
    EXPECT_EQ(load_u8(rdram, f + flash::completed), 2u);
    EXPECT_EQ(update(f, 1033), 2u) << "stage 5 does not chain";
}

using namespace generated_test;
using Lines = std::vector<std::string>;

// Fixed addresses for the drawing tests. The record here is planted by hand rather than taken from
// the pool, so the draw can be tested without the creator or the update.
constexpr uint32_t view = 0x80250000;
constexpr uint32_t meshes = 0x80260000;
constexpr uint32_t material = 0x80260100;
constexpr uint32_t part_list = 0x80350000;
constexpr uint32_t record = 0x80270100;
constexpr uint32_t draw_colours = 0x80270200;
constexpr uint32_t model_number = 5;
constexpr uint32_t frustum_flag = 0x80141CB8;
// Eight corners of three floats each.
constexpr uint32_t frustum_corner(uint32_t k) {
    return 0x80141CBC + 12 * k;
}
// Six planes of four floats each: the normal, then the constant term.
constexpr uint32_t frustum_plane(uint32_t i) {
    return 0x80141DAC + 16 * i;
}

// The flash at (1, 2, −30) in front of one view looking along −z, and a frustum looking along
// −z (which holds it) or along +z (which does not).
class FlashDrawing : public DisplayListTest {
protected:
    // Order matters at the end: the record is cleared before its fields are written. Tests call
    // this again to start a case from a fresh frame, and must make their own changes after it.
    void SetUp() override {
        DisplayListTest::SetUp();
        math_data::plant(rdram);
        trigonometry_data::plant(rdram);
        store_u16(rdram, 0x80164164, 0xFFFF);  // no scene lights: lighting writes no light commands
        start_frame(0, 0);
        store_u32(rdram, player_count, 1);
        plant_view();
        plant_model();
        // One constant with two uses: changing it would move both the box's size and the colours
        // of a stage without duration.
        store_f32(rdram, 0x80097610, 0.25f);  // the box's half size; the fraction without duration
        store_f32(rdram, 0x80097628, 1.0f);   // the placement scale
        store_f32(rdram, 0x8009614C, 0.5f);   // the box test's half factor
        store_f32(rdram, 0x800991B0, 1.0f);   // element (3, 3) of the matrix builder's matrices
        plant_frustum(-1.0f);
        // Clears the whole 148-byte record. The zero angles and spin keep rotation out of the
        // matrix, so the tests can expect a plain scale and translation.
        recomp::fill_console(rdram, record, 0, 0x94);
        store_u32(rdram, record + flash::kind, 9);
        store_u8(rdram, record + flash::stage, 3);
        // The draw takes its time from the record, not the level clock: 5 ticks into stage 3's 10
        // is half way.
        store_u32(rdram, record + flash::started, 100);
        store_u32(rdram, record + flash::now, 105);
        set_floats(rdram, record + flash::scale, {2.0f, 3.0f, 4.0f});
        // Depth 30 lies between the frustum's near depth of 1 and its far depth of 100.
        set_floats(rdram, record + flash::position, {1.0f, 2.0f, -30.0f});
    }
    void plant_view() {
        using matrix_support::identity;
        store_f32(rdram, view + 0x3B0, -1.0f);
        store_f32(rdram, view + 0x3B4, -0.75f);
        // Identity matrices make view space equal world space, so the position planted in the
        // record is also the one seen from the view.
        matrix_support::store_matrix(rdram, view + 0x190, identity);
        matrix_support::store_matrix(rdram, view + 0x210, identity);
        matrix_support::store_matrix(rdram, view + 0xCC, identity);
        matrix_support::store_matrix(rdram, view + 0x1D0, identity);
        store_u32(rdram, view + 0xC4, 0);
        set_floats(rdram, view + 0x18, {0.0f, 0.0f, 0.0f});
        set_floats(rdram, view + 0x2D0, {0.0f, 0.0f, -1.0f});
        // One viewport per frame buffer, so it does not matter which buffer the frame uses. Sizes
        // and centres are in quarter pixels: half of 320 is 160, times 4 is 640, and half of 240
        // gives 480.
        for (uint32_t buffer = 0; buffer < 2; ++buffer) {  // a 320 × 240 viewport
            uint32_t viewport = view + 0x368 + 16 * buffer;
            store_u16(rdram, viewport + 0, 640);
            store_u16(rdram, viewport + 2, 480);
            store_u16(rdram, viewport + 8, 640);
            store_u16(rdram, viewport + 10, 480);
        }
        store_f32(rdram, 0x80097B0C, 1.0f);  // the model drawer's visibility scale
        store_f32(rdram, 0x80097CB8, 1.0f);  // the projections' W scales
        store_f32(rdram, 0x80097CBC, 1.0f);
        store_f64(rdram, 0x80097CC8, 100.0);
    }
    // One model of one part; stage 3 names it, and fades colour A from 0 to (100, 128, 200,
    // 255) and colour B from 0x10101010 to 0x20202020.
    void plant_model() {
        // The mesh header has a count of 1 and the addresses of two arrays. Each array has a
        // single entry, pointing to the material and to the part's list.
        store_u16(rdram, meshes, 1);
        store_u32(rdram, meshes + 4, 0x80260040);
        store_u32(rdram, meshes + 8, 0x80260060);
        store_u32(rdram, 0x80260040, material);
        store_u32(rdram, 0x80260060, part_list);
        store_u32(rdram, material, 0);
        store_u32(rdram, material + 0x14, 0x10203080);
        store_u32(rdram, model_table + 4 * model_number, meshes);
        uint32_t d = descriptor(3);
        // This fixture plants only stage 3's descriptor, so a test that draws another stage must
        // plant one too. Clearing it first leaves the flags at 0.
        store_u32(rdram, descriptor_table + 4 * 3, d);
        recomp::fill_console(rdram, d, 0, 0x30);
        store_u32(rdram, d, model_number);
        store_u32(rdram, d + 0x04, 10);
        // In order: start and end of colour A, then start and end of colour B. The descriptor
        // names them by colour numbers 10 to 13, and each number leads through the colour table to
        // one of these words.
        const uint32_t colour_words[4] = {0x00000000, 0x6480C8FF, 0x10101010, 0x20202020};
        for (uint32_t i = 0; i < 4; ++i) {
            store_u32(rdram, draw_colours + 4 * i, colour_words[i]);
            store_u32(rdram, colour_table + 4 * (10 + i), draw_colours + 4 * i);
            store_u8(rdram, d + 0x2C + i, static_cast<uint8_t>(10 + i));
        }
    }
    // A frustum from the origin along z = `facing` × depth: near depth 1, far 100, a right
    // angle wide and high. Planes hold the points where a x + b y + c z + d >= 0.
    void plant_frustum(float facing) {
        // The sign of `facing` flips the volume along z. For the flash at (1, 2, -30) and facing
        // -1, the near plane gives 30 - 1 = 29 and the far plane -30 + 100 = 70, both inside. With
        // facing +1 the near plane gives -30 - 1 = -31, so the flash is outside.
        store_u32(rdram, frustum_flag, 1);
        const float s = facing;
        const float corners[8][3] = {
            {-1, -1, s},           {1, -1, s},           {1, 1, s},           {-1, 1, s},
            {-100, -100, 100 * s}, {100, -100, 100 * s}, {100, 100, 100 * s}, {-100, 100, 100 * s}};
        // Half the width and height equals the depth, 1 at the near end and 100 at the far end,
        // which agrees with the side planes below. Corners and planes must describe the same
        // volume, so change them together.
        for (uint32_t k = 0; k < 8; ++k)
            set_floats(rdram, frustum_corner(k), {corners[k][0], corners[k][1], corners[k][2]});
        const float planes[6][4] = {{0, 0, s, -1}, {0, 0, -s, 100}, {-1, 0, s, 0},
                                    {1, 0, s, 0},  {0, -1, s, 0},   {0, 1, s, 0}};
        for (uint32_t i = 0; i < 6; ++i) {
            for (uint32_t w = 0; w < 4; ++w) {
                store_f32(rdram, frustum_plane(i) + 4 * w, planes[i][w]);
            }
        }
    }
    uint32_t slots() const {
        return load_u32(rdram, frame_globals::matrix_slot_count);
    }
    // The draw; a line for each view change written to the main or the alternate list.
    Lines draw() {
        // Both list positions are taken before the call, so commands written while the frame was
        // set up are left out of the story.
        uint32_t main_start = head();
        uint32_t alternate_start = load_u32(rdram, frame_globals::alt_list_parked);
        call(func_8001E674, {view, record});
        Lines lines = story("main", written_since(main_start));
        Lines alternate = story("alt", test_support::commands_between(rdram, alternate_start,
                                                                      load_u32(rdram, frame_globals::alt_list_parked)));
        lines.insert(lines.end(), alternate.begin(), alternate.end());
        return lines;
    }
    static Lines story(const std::string& list, const Commands& commands) {
        Lines lines;
        for (const auto& c : commands) {
            // Only commands with this first word are reported; the rest of what the draw writes is
            // ignored, so the tests don't depend on the exact command stream.
            if (c.w0 == 0xDC080008) {
                lines.push_back(list + " view");
            }
        }
        return lines;
    }
    // Reads one element of a matrix in the console's fixed-point layout: sixteen signed integer
    // halves, then sixteen unsigned fraction halves 32 bytes later. For example, -0.25 is stored
    // as integer -1 and fraction 0xC000, which adds back to -1 + 0.75.
    float slot_element(uint32_t n, unsigned row, unsigned column) const {
        uint32_t slot = load_u32(rdram, frame_globals::matrix_area) + 0x140 + 64 * n;
        uint32_t i = 4 * row + column;
        return static_cast<float>(load_s16(rdram, slot + 2 * i)) + load_u16(rdram, slot + 32 + 2 * i) / 65536.0f;
    }
};

TEST_F(FlashDrawing, AVisibleFlashSetsItsColoursAndDrawsItsModelWithAlpha254InTheNextSlot) {
    // Taken before the draw, because the draw writes its matrix to the slot this count names and
    // then advances it by one.
    uint32_t slot = slots();
    EXPECT_EQ(draw(), (Lines{"alt view"})) << "alpha 254 sends the model to the alternate list";
    EXPECT_EQ(slots(), slot + 1);
    // Half way to (100, 128, 200, 255) is (50, 64, 100, 127.5), and the last part is cut to 127,
    // giving 32 40 64 7F. Colour B goes from 0x10 to 0x20 in each byte, so half way is 0x18.
    EXPECT_EQ(load_u32(rdram, 0x80163D14), 0x3240647Fu) << "half way from the start colour";
    EXPECT_EQ(load_u32(rdram, 0x80163D18), 0x18181818u);
    // No spin or orientation: the scale on the diagonal, the position in the last row.
    const float expected[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, -30, 1}};
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            // Exact comparison works because small whole numbers are represented exactly in the
            // matrix's 16.16 format.
            EXPECT_EQ(slot_element(slot, row, column), expected[row][column]) << row << "," << column;
        }
    }
}

// The last two cases share the same frustum, which excludes the flash; only the player count
// differs, so it alone decides whether the test is applied.
TEST_F(FlashDrawing, TheVisibilityTestRunsOnlyInOnePlayerPlay) {
    struct Case {
        const char* name;
        uint32_t players;
        float facing;
        bool drawn;
    };
    const Case cases[] = {
        {"one player, in the frustum", 1, -1.0f, true},
        {"one player, outside it", 1, 1.0f, false},
        {"split screen, outside it: no test", 2, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the two changes below, which it would overwrite. It also clears the
        // colour words, and the undrawn case relies on finding 0 there.
        SetUp();
        store_u32(rdram, player_count, c.players);
        plant_frustum(c.facing);
        uint32_t slot = slots();
        EXPECT_EQ(draw().size(), c.drawn ? 1u : 0u);
        // A rejected flash must not use up a matrix slot either.
        EXPECT_EQ(slots(), slot + (c.drawn ? 1 : 0));
        EXPECT_EQ(load_u32(rdram, 0x80163D14), c.drawn ? 0x3240647Fu : 0u) << "colours only when visible";
    }
}

TEST_F(FlashDrawing, AStageWithoutDurationUsesTheFixedFractionAndAMissingModelOnlySetsColours) {
    // With no duration there is nothing to divide by, so the draw takes 0.25 as the fraction
    // whatever the clocks say: (25, 32, 50, 63.75) becomes 19 20 32 3F, and colour B moves from
    // 0x10 to 0x14.
    store_u32(rdram, descriptor(3) + 0x04, 0);
    draw();
    EXPECT_EQ(load_u32(rdram, 0x80163D14), 0x1920323Fu) << "a quarter of the way";
    EXPECT_EQ(load_u32(rdram, 0x80163D18), 0x14141414u);

    // Brings back the duration of 10, so the second half is again at the half-way colours.
    SetUp();
    // A null entry in the model table means there is no model: nothing is written to either list
    // and no matrix slot is taken, yet the colours are still set.
    store_u32(rdram, model_table + 4 * model_number, 0);
    uint32_t slot = slots();
    EXPECT_TRUE(draw().empty());
    EXPECT_EQ(slots(), slot);
    EXPECT_EQ(load_u32(rdram, 0x80163D14), 0x3240647Fu);
}

}  // namespace

}  // namespace flash_objects_test
