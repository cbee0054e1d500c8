// The routines shared by the object behaviours: drawing kinds 13, 24, 25 and 27 by state, the
// two state setters, object boxes tested against the world and pushed out of units, the
// behaviour record, the per-type routine lookup and the per-kind shared files.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "heap_fixture.h"
#include "math_fixture.h"
#include "memory_file_device.h"
#include "model_file_builder.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"

namespace shared_behaviours_test {

namespace {

using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Words = std::vector<uint32_t>;

constexpr uint32_t frustum_flag = 0x80141CB8;
constexpr uint32_t frustum_plane_0 = 0x80141DAC;

constexpr uint32_t object = 0x80300000;
constexpr uint32_t player_count = 0x800AADAC;

uint32_t float_bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

class SharedBehaviours : public test_support::ConsoleTest {
protected:
    void place(uint32_t address, float x, float y, float z) {
        store_f32(rdram, address + 0x0C, x);
        store_f32(rdram, address + 0x10, y);
        store_f32(rdram, address + 0x14, z);
    }
    std::array<float, 6> box_at(uint32_t address) const {
        std::array<float, 6> box;
        for (uint32_t k = 0; k < 6; ++k) {
            box[k] = load_f32(rdram, address + 4 * k);
        }
        return box;
    }
    test_support::RoutineStandIns stand_ins;
};

using Box = std::array<float, 6>;

TEST_F(SharedBehaviours, DrawingByStateSetsTheDrawerWordsAndDrawsTheStatesModel) {
    struct Case {
        uint32_t kind;
        uint32_t first_source, second_source, entries, models, parts;
    };
    const Case cases[] = {
        {13, 0x801CC510, 0x801CC524, 0x801D0B5C, 0x801D0B70, 32},
        {24, 0x801CC518, 0x801CC52C, 0x801D3F00, 0x801D3F14, 33},
        {25, 0x801CC514, 0x801CC528, 0x801D6D54, 0x801D6D68, 34},
        {27, 0x801CC51C, 0x801CC530, 0x801DD46C, 0x801DD494, 35},
    };
    constexpr uint32_t state = 3;
    constexpr uint32_t entry = 0x80310000;
    constexpr uint32_t root = 0x80123450;  // the caller's root translation
    constexpr uint32_t parents = 0x80320000;
    constexpr uint32_t offsets = 0x80321000;
    constexpr uint32_t key_table = 0x80322000;
    constexpr uint32_t rotations = 0x80324000;
    constexpr uint32_t pose_block = 0x80330000;
    constexpr uint32_t marker = 0xDEADBEEF;
    // One key of 10 frames at rate 2; the sampler's constants: end time scale 1, last-key offset
    // 1, the held end's and the translation's scales 2 and 3, a root part's last element 7.
    store_u32(rdram, key_table, 1);
    store_u32(rdram, key_table + 4, 10);
    store_f32(rdram, 0x80097A8C, 1.0f);
    store_f32(rdram, 0x80097AC8, 1.0f);
    recomp::store_f64(rdram, 0x80097AD8, 2.0);
    recomp::store_f64(rdram, 0x80097AE0, 3.0);
    recomp::store_f64(rdram, 0x80097AE8, 1.0);
    store_f32(rdram, 0x80097AF0, 7.0f);
    for (uint32_t part = 0; part < 36; ++part) {
        store_u32(rdram, parents + 4 * part, 0xFFFFFFFF);  // all roots
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const uint32_t translations = 0x80323000 + 0x40 * c.kind;
        const uint32_t animation = 0x80400000 + 0x40 * c.kind;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, translations + 4 * axis, static_cast<float>(c.kind * (axis + 1)));
        }
        store_u32(rdram, object + 0x08, c.kind);
        store_u16(rdram, object + 0x72, state);
        store_u32(rdram, object + 0x74, 0);  // the animation's time
        store_u32(rdram, object + 0x84, pose_block);
        store_u32(rdram, c.first_source, parents);
        store_u32(rdram, c.second_source, offsets);
        store_u32(rdram, c.entries + 4 * state, entry + 0x10 * c.kind);
        store_u32(rdram, c.models + 4 * state, animation);
        const uint32_t words[3] = {key_table, translations, rotations};
        for (uint32_t k = 0; k < 3; ++k) {
            store_u32(rdram, entry + 0x10 * c.kind + 4 * k, words[k]);
        }
        for (uint32_t offset = 0; offset < 64 * 36; offset += 4) {
            store_u32(rdram, pose_block + offset, marker);
        }

        // Held at its end, forward: the drawer returns 1 with the end key's translation times 2.
        store_u32(rdram, animation + 8, 2);
        store_u32(rdram, animation + 0xC, 1);
        store_u16(rdram, animation + 0x14, 0x4);
        EXPECT_EQ(call(func_80060490, {object, root}), 1u);
        EXPECT_EQ(load_u32(rdram, 0x8015FBF0), parents);
        EXPECT_EQ(load_u32(rdram, 0x8015968C), offsets);
        EXPECT_EQ(load_u32(rdram, 0x8015FCC0), key_table);
        EXPECT_EQ(load_u32(rdram, 0x801599D8), translations);
        EXPECT_EQ(load_u32(rdram, 0x8015FCE8), rotations);
        EXPECT_EQ(load_f32(rdram, root + 8), static_cast<float>(c.kind * 3 * 2));
        EXPECT_EQ(load_u32(rdram, pose_block + 60), marker);

        // Not held: the key's translation times 3, and the kind's count of parts posed into the
        // object's pose block (every part a root: its last row (0, 0, 0, 7)).
        store_u16(rdram, animation + 0x14, 0);
        EXPECT_EQ(call(func_80060490, {object, root}), 0u);
        EXPECT_EQ(load_f32(rdram, root + 4), static_cast<float>(c.kind * 2 * 3));
        EXPECT_EQ(load_f32(rdram, pose_block + 64 * (c.parts - 1) + 60), 7.0f);
        EXPECT_EQ(load_u32(rdram, pose_block + 64 * c.parts + 60), marker);
    }

    // Any other kind draws nothing.
    store_u32(rdram, object + 0x08, 15);
    store_u32(rdram, 0x8015FBF0, 0x5151);
    store_f32(rdram, root, -1.0f);
    EXPECT_EQ(call(func_80060490, {object, root}), 0u);
    EXPECT_EQ(load_u32(rdram, 0x8015FBF0), 0x5151u);
    EXPECT_EQ(load_f32(rdram, root), -1.0f);
}

TEST_F(SharedBehaviours, TheStateSetterKeepsTheWordsOfTheCurrentStateAndTheFreshSetterAlwaysClearsThem) {
    auto fill_words = [&] {
        for (uint32_t k = 0; k < 4; ++k) {
            store_u32(rdram, object + 0x74 + 4 * k, 0xAA + k);
        }
        store_u32(rdram, object + 0x84, 0x5151);
    };
    auto words = [&] {
        return Words{load_u32(rdram, object + 0x74), load_u32(rdram, object + 0x78), load_u32(rdram, object + 0x7C),
                     load_u32(rdram, object + 0x80), load_u32(rdram, object + 0x84)};
    };
    const Words kept{0xAA, 0xAB, 0xAC, 0xAD, 0x5151};
    const Words cleared{0, 0, 0, 0, 0x5151};

    store_u16(rdram, object + 0x72, 5);
    fill_words();
    call(func_800605AC, {object, 5});
    EXPECT_EQ(words(), kept);
    call(func_800605AC, {object, 2});
    EXPECT_EQ(words(), cleared);
    EXPECT_EQ(load_u16(rdram, object + 0x72), 2u);

    // The fresh setter hands the routine to the state-routine setter, which clears the state time.
    store_u32(rdram, object + 0x40, 777);
    fill_words();
    call(func_800605D4, {object, 2, 0x80062084});
    EXPECT_EQ(words(), cleared);
    EXPECT_EQ(load_u16(rdram, object + 0x72), 2u);
    EXPECT_EQ(load_u32(rdram, object + 0x3C), 0x80062084u);
    EXPECT_EQ(load_u32(rdram, object + 0x40), 0u);
}

TEST_F(SharedBehaviours, TheBoxSpansThePositionByTheHalfSizeOnEveryAxis) {
    place(object, 10.0f, -2.5f, 0.25f);
    constexpr uint32_t box = 0x80310000;
    call(func_80060604, {object, box, float_bits(1.5f)});
    EXPECT_EQ(box_at(box), (Box{8.5f, -4.0f, -1.25f, 11.5f, -1.0f, 1.75f}));
}

TEST_F(SharedBehaviours, TheWorldTestQueriesTheBoxWithOnePlayerAndAnswersOneWithMore) {
    place(object, 1.0f, 2.0f, 3.0f);
    // The visibility test runs as it is, against a frustum of one plane, x >= 2.5 (the others
    // zero): the box (-1, 0, 1)..(3, 4, 5) of half size 2 reaches over it, one of half size 1 not.
    store_f32(rdram, 0x8009614C, 0.5f);
    store_u32(rdram, frustum_flag, 1);
    store_f32(rdram, frustum_plane_0, 1.0f);
    store_f32(rdram, frustum_plane_0 + 12, -2.5f);
    store_u32(rdram, player_count, 1);
    EXPECT_EQ(call(func_80060654, {object, float_bits(2.0f)}), 1u);
    EXPECT_EQ(call(func_80060654, {object, float_bits(1.0f)}), 0u);
    store_u32(rdram, frustum_flag, 0);
    EXPECT_EQ(call(func_80060654, {object, float_bits(1.0f)}), 1u);
    store_u32(rdram, frustum_flag, 1);

    // Two players: 1 without a query, and the frame's box area is left as it was.
    const uint32_t area = stack_top - 0x100;
    recomp::fill_console(rdram, area, 0xAB, 0x100);
    store_u32(rdram, player_count, 2);
    EXPECT_EQ(call(func_80060654, {object, float_bits(1.0f)}), 1u);  // invisible with one player
    for (uint32_t address = area; address < stack_top; address += 4) {
        EXPECT_EQ(load_u32(rdram, address), 0xABABABABu) << std::hex << address;
    }
}

// The unit push: a unit at (100, 0, 200) of a type whose half extents are (1, 2, 3), tested
// with the world geometry's real box overlap and the real separation move. The move's extent
// factors count only the unit box's x width, and its length estimate is exact along an axis: a
// pushed object moves away from the unit by |unit box width − distance|, which shows the box.
class UnitPush : public SharedBehaviours {
protected:
    static constexpr uint32_t unit_list = 0x8016A100;
    static constexpr uint32_t unit_count = 0x8016A1B4;
    static constexpr uint32_t unit = 0x80320000;
    static constexpr uint32_t descriptor = 0x80330000;
    static constexpr uint32_t unit_type = 6;
    static constexpr uint32_t extent_factors = 0x8009A1E4;  // eight floats
    static constexpr uint32_t unit_width_factor = extent_factors + 8;
    static constexpr uint32_t plane_length_weights = 0x800990B0;  // four floats
    // The push's frame: its own box and the last unit box it tested stay there.
    static constexpr uint32_t push_frame = stack_top - 0x48;
    static constexpr uint32_t own_box = push_frame + 0x18;
    static constexpr uint32_t unit_box = own_box + 24;

    void SetUp() override {
        SharedBehaviours::SetUp();
        math_data::plant(rdram);
        for (uint32_t k = 0; k < 4; ++k) {
            store_f32(rdram, plane_length_weights + 4 * k, 0.0f);
        }
        for (uint32_t k = 0; k < 8; ++k) {
            store_f32(rdram, extent_factors + 4 * k, 0.0f);
        }
        store_f32(rdram, unit_width_factor, 1.0f);
        store_u32(rdram, 0x800AFF24 + 4 * unit_type, descriptor);
        store_f32(rdram, descriptor + 0x40, 1.0f);
        store_f32(rdram, descriptor + 0x44, 2.0f);
        store_f32(rdram, descriptor + 0x48, 3.0f);
        store_u32(rdram, unit + 0x38, unit_type);
        place(unit, 100.0f, 0.0f, 200.0f);
        place(object, 10.0f, 20.0f, 30.0f);
    }
    void list_units(std::initializer_list<uint32_t> units) {
        uint32_t k = 0;
        for (uint32_t address : units) {
            store_u32(rdram, unit_list + 4 * k++, address);
        }
        store_u32(rdram, unit_count, k);
    }
    void expect_object_at(float x, float y, float z) const {
        EXPECT_NEAR(load_f32(rdram, object + 0x0C), x, 1e-3);
        EXPECT_NEAR(load_f32(rdram, object + 0x10), y, 1e-3);
        EXPECT_NEAR(load_f32(rdram, object + 0x14), z, 1e-3);
    }
};

TEST_F(UnitPush, AHeadingOfAnOddNumberOfQuarterTurnsExchangesTheUnitsXAndZExtents) {
    const Box plain{99.0f, -2.0f, 197.0f, 101.0f, 2.0f, 203.0f};
    const Box exchanged{97.0f, -2.0f, 199.0f, 103.0f, 2.0f, 201.0f};
    struct Case {
        uint16_t heading;
        const Box& box;
    };
    const Case cases[] = {{0x0000, plain}, {0x1FFF, plain},     {0x2000, exchanged}, {0x4000, exchanged},
                          {0x6000, plain}, {0xA000, exchanged}, {0xF000, plain}};
    list_units({unit});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        // Beyond the plain box on x, inside the exchanged one.
        place(object, 102.0f, 0.0f, 200.0f);
        store_u16(rdram, unit + 0x24, c.heading);
        const bool overlaps = &c.box == &exchanged;
        EXPECT_EQ(call(func_800606A8, {object, float_bits(0.5f)}), overlaps ? 1u : 0u);
        EXPECT_EQ(box_at(unit_box), c.box);
        if (overlaps) {
            // Away along +x by the box width 6 less the distance 2; the own box follows.
            expect_object_at(106.0f, 0.0f, 200.0f);
            EXPECT_EQ(box_at(own_box), (Box{105.5f, -0.5f, 199.5f, 106.5f, 0.5f, 200.5f}));
        } else {
            expect_object_at(102.0f, 0.0f, 200.0f);
        }
        // Near the unit's centre it overlaps either box, and the push shows which one: away
        // along +z by the box width less the distance 0.5.
        place(object, 100.0f, 0.0f, 200.5f);
        EXPECT_EQ(call(func_800606A8, {object, float_bits(0.5f)}), 1u);
        EXPECT_EQ(box_at(unit_box), c.box);
        expect_object_at(100.0f, 0.0f, overlaps ? 206.0f : 202.0f);
    }
}

TEST_F(UnitPush, TheFirstOverlappingUnitOtherThanItselfPushesTheObjectAndEndsTheSearch) {
    constexpr uint32_t second_unit = 0x80320100;
    constexpr uint32_t third_unit = 0x80320200;
    store_u32(rdram, second_unit + 0x38, unit_type);
    place(second_unit, 50.0f, 0.0f, 60.5f);
    store_u32(rdram, third_unit + 0x38, unit_type);
    place(third_unit, 50.5f, 0.0f, 60.0f);
    // The object overlaps its own box, the second and the third unit, not the first.
    store_u32(rdram, object + 0x38, unit_type);
    place(object, 50.0f, 0.0f, 60.0f);
    list_units({object, unit, second_unit, third_unit});
    EXPECT_EQ(call(func_800606A8, {object, float_bits(0.5f)}), 1u);
    // The object itself is skipped and the search ends at the second unit: one move away from
    // it along -z by its box width 2 less the distance 0.5 (the third would push along -x).
    expect_object_at(50.0f, 0.0f, 58.5f);
    EXPECT_EQ(box_at(unit_box), (Box{49.0f, -2.0f, 57.5f, 51.0f, 2.0f, 63.5f}));
    // The object's box is rebuilt from the moved position.
    EXPECT_EQ(box_at(own_box), (Box{49.5f, -0.5f, 58.0f, 50.5f, 0.5f, 59.0f}));
}

TEST_F(UnitPush, OnlyTheUnitsTheCountCoversAreTested) {
    constexpr uint32_t second_unit = 0x80320100;
    store_u32(rdram, second_unit + 0x38, unit_type);
    place(second_unit, 10.0f, 20.0f, 30.5f);  // half a step beside the object
    list_units({unit, second_unit});
    store_u32(rdram, unit_count, 1);
    EXPECT_EQ(call(func_800606A8, {object, float_bits(0.5f)}), 0u);
    expect_object_at(10.0f, 20.0f, 30.0f);
    store_u32(rdram, unit_count, 2);
    EXPECT_EQ(call(func_800606A8, {object, float_bits(0.5f)}), 1u);
    expect_object_at(10.0f, 20.0f, 28.5f);  // along -z by the unit's box width 2 less 0.5
}

TEST_F(SharedBehaviours, TheBehaviourRecordTakesTheRowsColumnsAndPathOfTheDescriptor) {
    constexpr uint32_t record = 0x80310000;
    constexpr uint32_t descriptor = 0x80311000;
    constexpr uint32_t paths = 0x80312000;
    store_u32(rdram, 0x801014E8, paths);
    store_u32(rdram, object + 0x44, record);
    recomp::fill_console(rdram, record, 0xFF, 0xA0);
    store_u32(rdram, descriptor + 0x0C, 3);
    store_u32(rdram, descriptor + 0x10, 0x1A);  // row 0xA
    store_u32(rdram, descriptor + 0x14, 0x25);  // column 5
    call(func_800608C4, {object, descriptor});

    EXPECT_EQ(load_u32(rdram, record + 0x00), 0xC0000003u | 0xAu << 26 | 5u << 22 | 0xAu << 18 | 5u << 14);
    EXPECT_EQ(load_u32(rdram, record + 0x04), 0x0FFFFFFFu);
    EXPECT_EQ(load_u32(rdram, record + 0x08), paths + 16 * 3);
    for (uint32_t word : {0x64u, 0x6Cu, 0x70u, 0x74u, 0x78u, 0x88u, 0x8Cu, 0x90u, 0x94u, 0x98u}) {
        EXPECT_EQ(load_u32(rdram, record + word), 0u) << std::hex << word;
    }
    for (uint32_t word : {0x0Cu, 0x60u, 0x68u, 0x7Cu, 0x84u}) {
        EXPECT_EQ(load_u32(rdram, record + word), 0xFFFFFFFFu) << std::hex << word;
    }
    EXPECT_EQ(load_u32(rdram, record + 0x9C), 0xFFFF9F00u) << "0x1000 set, 0x2000 and 0x4000 clear, byte +0x9F 0";

    // No path: word +0x08 is 0.
    store_u32(rdram, descriptor + 0x0C, 0xFFFFFFFF);
    call(func_800608C4, {object, descriptor});
    EXPECT_EQ(load_u32(rdram, record + 0x08), 0u);
}

TEST_F(SharedBehaviours, AnObjectWithoutABehaviourRecordIsLeftAlone) {
    store_u32(rdram, object + 0x44, 0);
    store_u32(rdram, 0x80310000, 0x12345678);
    call(func_800608C4, {object, 0x80311000});
    EXPECT_EQ(load_u32(rdram, 0x80310000), 0x12345678u);
}

TEST_F(SharedBehaviours, TheTypeLookupReadsTheTypesTableOrGivesTheFixedRoutines) {
    struct Table {
        uint32_t address;
        std::vector<uint32_t> types;
    };
    const Table tables[] = {
        {0x800AFFB0, {1}},     {0x800B0050, {2}}, {0x800B00F0, {3}}, {0x800B0190, {9}}, {0x800B0230, {7, 8, 10, 17}},
        {0x800B02D0, {11, 16}}};
    for (const Table& table : tables) {
        store_u32(rdram, table.address + 4 * (5 * 2 + 4), table.address ^ 0x24);  // row 2, column 4
        for (uint32_t type : table.types) {
            EXPECT_EQ(call(func_80060A00, {type, 2, 4}), table.address ^ 0x24) << type;
        }
    }
    struct Case {
        uint32_t type, row, column, result;
    };
    for (Case c : {Case{4, 5, 0, 0x80061AA4}, Case{14, 5, 3, 0x80061AA4}, Case{5, 3, 1, 0x80061A94},
                   Case{12, 3, 0, 0x80061A94}, Case{13, 4, 0, 0}, Case{6, 0, 0, 0}, Case{15, 2, 4, 0},
                   Case{18, 2, 4, 0}, Case{0, 2, 4, 0}, Case{0xFFFFFFFF, 2, 4, 0}}) {
        EXPECT_EQ(call(func_80060A00, {c.type, c.row, c.column}), c.result) << c.type << " row " << c.row;
    }
}

// The kinds' shared files, loaded through the file layer (an in-memory device) into the game
// heap.
class SharedFiles : public heap_testing::HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        device.install(rdram, &ctx);
        ASSERT_EQ(create(0x40000), 1u);
        recomp::copy_to_console(rdram, 0x80097B10, ".pak", 5);  // the packed files' suffix
    }
    void add_model(uint32_t path, const std::string& name, uint32_t mesh_lists) {
        recomp::copy_to_console(rdram, path, name.c_str(), static_cast<uint32_t>(name.size() + 1));
        device.add_file(name, generated_test::model_file(mesh_lists));
    }

    generated_test::MemoryFileDevice device;
};

TEST_F(SharedFiles, EachKindsSharedFileIsLoadedOncePerLevel) {
    struct Case {
        uint32_t kind, handle, path, mesh_lists;
        std::vector<std::pair<uint32_t, uint32_t>> filled;  // record, handle offset
    };
    const Case cases[] = {
        {13, 0x800AFA08, 0x8009A59C, 2, {{0x800AFC2C, 0}, {0x800AFC78, 12}}},
        {24, 0x800AFA04, 0x8009A5E0, 1, {{0x800AFBE0, 0}}},
        {25, 0x800AFA0C, 0x8009A608, 1, {{0x800AFD10, 0}}},
        {27, 0x800AFA10, 0x8009A5BC, 1, {{0x800AFED8, 0}}},
    };
    for (const Case& c : cases) {
        add_model(c.path, "kind" + std::to_string(c.kind) + ".mdl", c.mesh_lists);
    }
    // Kind 14's data file: one entry whose three offsets its own loader relocates.
    recomp::copy_to_console(rdram, 0x8009A62C, "kind14.dat", 11);
    std::vector<uint8_t> kind_14_data;
    for (uint32_t word : {0u, 0x14u, 0x14u, 0u, 0x14u}) {
        generated_test::put_word(kind_14_data, word);
    }
    device.add_file("kind14.dat", kind_14_data);
    recomp::fill_console(rdram, 0x800AFA00, 0x55, 0x18);
    call(func_80060AC0);
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(load_u32(rdram, 0x800AFA00 + 4 * k), 0u);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::size_t reads = device.reads().size();
        call(func_80060AF4, {c.kind});
        call(func_80060AF4, {c.kind});
        EXPECT_EQ(device.reads().size(), reads + 1) << "loaded once";
        const uint32_t model = load_u32(rdram, c.handle);
        ASSERT_NE(model, 0u);
        EXPECT_EQ(load_u32(rdram, model + 4), model + generated_test::materials_offset(c.mesh_lists))
            << "the model is relocated, as many MeshLists as the kind asks for";
        EXPECT_EQ(load_u32(rdram, model + 12 * (c.mesh_lists - 1) + 4),
                  model + generated_test::materials_offset(c.mesh_lists));
        for (auto [record, offset] : c.filled) {
            EXPECT_EQ(load_u32(rdram, record + 0x08), model + offset);
            EXPECT_EQ(load_u32(rdram, record + 0x10), model + offset);
        }
    }
    // Kind 14's file goes through its own loader, once, as one entry.
    const std::size_t reads_before_14 = device.reads().size();
    call(func_80060AF4, {14});
    call(func_80060AF4, {14});
    EXPECT_EQ(device.reads().size(), reads_before_14 + 1);
    const uint32_t kind_14_file = load_u32(rdram, 0x800AFA14);
    ASSERT_NE(kind_14_file, 0u);
    EXPECT_EQ(load_u32(rdram, kind_14_file + 0x04), kind_14_file + 0x14) << "relocated as one entry";
    EXPECT_EQ(load_u32(rdram, kind_14_file + 0x10), kind_14_file + 0x14);
    EXPECT_EQ(load_u32(rdram, 0x800AFCC4 + 0x08), kind_14_file);
    EXPECT_EQ(load_u32(rdram, 0x800AFCC4 + 0x10), kind_14_file);
    // Kinds without a shared file load nothing.
    const std::size_t reads = device.reads().size();
    for (uint32_t kind : {0u, 12u, 15u, 20u, 23u, 26u, 28u, 0xFFFFFFFFu}) {
        call(func_80060AF4, {kind});
    }
    EXPECT_EQ(device.reads().size(), reads);
    // A new level forgets the files, so they load again.
    call(func_80060AC0);
    call(func_80060AF4, {24});
    EXPECT_EQ(device.reads().size(), reads + 1);
}

}  // namespace

}  // namespace shared_behaviours_test
