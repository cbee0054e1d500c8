// The level-data overlay's routines that work on lists already in memory: the packed-geometry
// expansion and the vertex-load relocation, the material normalisation and image patch, the
// vertex tint, the level hook and the matrix builder.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <numbers>
#include <vector>

#include "generated/routines.h"
#include "level_transform_model.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/level_file.h"
#include "support/trigonometry_data.h"

namespace level_resources_test {

namespace {

using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u32;

constexpr uint32_t list_buffer_end = 0x801FC674;
constexpr uint32_t geometry_input = 0x80200500;
constexpr uint32_t index_block_word = 0x8020EF60;
constexpr uint32_t index_block = 0x80500000;
constexpr uint32_t list = 0x80300000;
constexpr uint32_t buffer_end = 0x80400000;

using Command = std::array<uint32_t, 2>;

class LevelResourceRoutines : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, list_buffer_end, buffer_end);
        store_u32(rdram, index_block_word, index_block);
    }

    void put_commands(uint32_t at, const std::vector<Command>& commands) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            store_u32(rdram, at + 8 * static_cast<uint32_t>(i), commands[i][0]);
            store_u32(rdram, at + 8 * static_cast<uint32_t>(i) + 4, commands[i][1]);
        }
    }
    std::vector<Command> commands_at(uint32_t at, std::size_t count) const {
        std::vector<Command> commands(count);
        for (std::size_t i = 0; i < count; ++i) {
            commands[i] = {load_u32(rdram, at + 8 * static_cast<uint32_t>(i)),
                           load_u32(rdram, at + 8 * static_cast<uint32_t>(i) + 4)};
        }
        return commands;
    }
    void put_bytes(uint32_t at, const std::vector<uint8_t>& bytes) {
        recomp::copy_to_console(rdram, at, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::vector<uint8_t> bytes_at(uint32_t at, uint32_t size) const {
        std::vector<uint8_t> bytes(size);
        recomp::copy_from_console(bytes.data(), rdram, at, size);
        return bytes;
    }
};

// --- packed geometry ----------------------------------------------------------------------------

TEST_F(LevelResourceRoutines, PackedGeometryExpandsToCommandsAndVertices) {
    // A triangle, a load of 5 vertices at offset 0x40, the end; then five vertex records
    // written out by hand: an absolute position, a delta from it (the running position follows
    // every vertex), a grey colour byte, a delta that wraps both x and y, and a delta from
    // there.
    std::vector<uint8_t> packed = {
        0x0C,
        0x41,  // triangle a = 1, b = 2, c = 3
        0x80,
        0x05,
        0x00,
        0x40,  // load 5 vertices, offset 0x40
        0xFF,
        0xFF,
        // vertex 0: absolute (32767, -32768, 100), texture 1 2 3 4, colour 0x10 0x20 0x30
        0x00,
        0x00,
        0x7F,
        0xFF,
        0x80,
        0x00,
        0x00,
        0x64,
        1,
        2,
        3,
        4,
        0x10,
        0x20,
        0x30,
        // vertex 1: delta (+0, +0, -5): x field 0x400, y 0x100, z 0x7FB
        0x80,
        0x10,
        0x07,
        0xFB,
        5,
        6,
        7,
        8,
        0x81,
        // vertex 2: delta (+1, -1, +2): x 0x401 wraps 32767 to -32768, y 0xFF wraps -32768 to 32767
        0x80,
        0x2F,
        0xF8,
        0x02,
        9,
        10,
        11,
        12,
        0x02,
        0x04,
        0x06,
        // vertex 3: absolute (-7, 8, -9)
        0x00,
        0x00,
        0xFF,
        0xF9,
        0x00,
        0x08,
        0xFF,
        0xF7,
        13,
        14,
        15,
        16,
        0xFF,
        // vertex 4: delta (-1024, +255, +2047) from vertex 3
        0x00,
        0x1F,
        0xFF,
        0xFF,
        17,
        18,
        19,
        20,
        0x00,
        0x00,
        0x00,
    };
    // Vertex 4's word has a high halfword of 0x001F, so it is a delta.
    put_bytes(geometry_input, packed);
    EXPECT_EQ(call(func_801FB748, {list}), 3 * 8u + 5 * 16u);
    EXPECT_EQ(commands_at(list, 3), (std::vector<Command>{{0x05020406, 0}, {0x0100500A, 0x40}, {0xDF000000, 0}}));
    const std::vector<test_support::LevelVertex> expected = {
        {32767, -32768, 100, {1, 2, 3, 4}, {0x10, 0x20, 0x30}},   {32767, -32768, 95, {5, 6, 7, 8}, {0x81, 0x81, 0x81}},
        {-32768, 32767, 97, {9, 10, 11, 12}, {0x02, 0x04, 0x06}}, {-7, 8, -9, {13, 14, 15, 16}, {0xFF, 0xFF, 0xFF}},
        {-1031, 263, 2038, {17, 18, 19, 20}, {0, 0, 0}},
    };
    for (uint32_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(bytes_at(list + 24 + 16 * n, 16), test_support::vertex_bytes(expected[n])) << "vertex " << n;
    }

    // The relocation turns the load's offset into an address (the base rounded down to 8)
    // and stops at the end command.
    put_commands(list + 24, {{0x01001002, 0x10}});
    call(func_801FB3B8, {list, 0x13});
    EXPECT_EQ(
        commands_at(list, 4),
        (std::vector<Command>{{0x05020406, 0}, {0x0100500A, list + 0x40 + 0x10}, {0xDF000000, 0}, {0x01001002, 0x10}}));
}

TEST_F(LevelResourceRoutines, AVertexLoadHalfwordGivesItsCountIndexAndVertexTotal) {
    struct Case {
        uint16_t halfword;
        uint32_t first_word;
        uint32_t vertices;  // the vertex records that follow
    };
    for (Case c : {Case{0x8001, 0x01001002, 1}, Case{0x8080, 0x01080000, 128}, Case{0x80FF, 0x010FF0FE, 255},
                   Case{0x8103, 0x01003006, 259}}) {
        SCOPED_TRACE(c.halfword);
        std::vector<test_support::LevelVertex> vertices(c.vertices, {1, 2, 3, {}, {0x21, 0x21, 0x21}});
        put_bytes(geometry_input, test_support::pack_geometry({c.halfword, 0x0008}, vertices));
        EXPECT_EQ(call(func_801FB748, {list}), 16 + 16 * c.vertices);
        EXPECT_EQ(commands_at(list, 2), (std::vector<Command>{{c.first_word, 8}, {0xDF000000, 0}}));
        EXPECT_EQ(bytes_at(list + 16 + 16 * (c.vertices - 1), 16), test_support::vertex_bytes(vertices.back()));
    }
}

// --- material lists -------------------------------------------------------------------------------

TEST_F(LevelResourceRoutines, NormalisationSetsCycleTypeAndReplacesBlendersAndCombinersUpToTheEnd) {
    constexpr uint32_t blenders = 0x801FC588;
    constexpr uint32_t combiners = 0x801FC650;
    // Blender entries: one matched by both words, one whose second word differs from the
    // command's, the end entry, and an entry after the end that is never reached.
    put_commands(blenders, {{0xE200001C, 0x0C184240},
                            {0x11111111, 0x22222222},
                            {0xE200001C, 0x00504240},
                            {0x33333333, 0x44444444},
                            {0, 0},
                            {0, 0},
                            {0xE200001C, 0x77777777},
                            {0x55555555, 0x66666666}});
    put_commands(combiners, {{0xFC127E24, 0xFFFFF9FC}, {0xFC000001, 0x00000002}, {0, 0}, {0, 0}});
    struct Case {
        Command before;
        Command after;
    };
    const Case cases[] = {
        {{0xD9000000, 0x12345678}, {0xD9000000, 0x12345678}},  // geometry mode: unchanged
        {{0xE3000A02, 0x00300000}, {0xE3000A01, 0}},           // cycle type
        {{0xE3001001, 0x00000001}, {0xE3001001, 0x00000001}},  // another other-mode-high field
        {{0xE200001C, 0x0C184240}, {0x11111111, 0x22222222}},  // matched blender
        {{0xE200001C, 0x00504241}, {0xE200001C, 0x00552078}},  // only the first word matches
        {{0xE200001C, 0x77777777}, {0xE200001C, 0x00552078}},  // its entry lies after the end
        {{0xE2001D00, 0x00000000}, {0xE2001D00, 0x00000000}},  // another other-mode-low field
        {{0xFC127E24, 0xFFFFF9FC}, {0xFC000001, 0x00000002}},  // matched combiner
        {{0xFC111111, 0x22222222}, {0xFC121824, 0xFF33FFFF}},  // unmatched combiner
        {{0xFD100000, 0x00000000}, {0xFD100000, 0x00000000}},  // image: unchanged
    };
    std::vector<Command> before;
    std::vector<Command> after;
    for (const Case& c : cases) {
        before.push_back(c.before);
        after.push_back(c.after);
    }
    // The end command, then a command past it that the walk never reaches.
    for (Command command : {Command{0xDF000000, 0}, Command{0xE3000A02, 5}}) {
        before.push_back(command);
        after.push_back(command);
    }
    put_commands(list, before);
    call(func_801FB45C, {list});
    std::vector<Command> result = commands_at(list, after.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(result[i], after[i]) << "command " << i;
    }
}

TEST_F(LevelResourceRoutines, ImagePatchWritesTheLastImageCommandAndSkipsLoadsWithoutOne) {
    constexpr uint32_t texture = 0x80312340;
    constexpr uint32_t palette = 0x80312800;
    struct Case {
        const char* name;
        uint32_t texture;
        uint32_t palette;
        uint32_t base;
        uint32_t added;  // the base rounded down to a multiple of 8
    };
    for (Case c : {Case{"loaded", texture, palette, 0, 0}, Case{"with a base", texture, palette, 0x0F, 0x08},
                   Case{"no texture or palette", 0, 0, 0x10, 0x10}}) {
        SCOPED_TRACE(c.name);
        const std::vector<Command> before = {
            {0xF3000000, 0x07000000},  // a texture load before any image command: nothing to patch
            {0xF0000000, 0x07000000},  // a palette load before any image command
            {0xFD100000, 0xAAAAAAAA},  // image command 1
            {0xF5100000, 0x07000000}, {0xF3000000, 0x073FF100},  // patches image command 1 with the texture
            {0xFD500000, 0xBBBBBBBB},                            // image command 2
            {0xF0000000, 0x073FC000},                            // patches image command 2 with the palette
            {0xDF000000, 0},          {0xFD100000, 0xCCCCCCCC},  // past the end: never reached
            {0xF3000000, 0},
        };
        std::vector<Command> after = before;
        after[2][1] = c.texture + c.added;
        after[5][1] = c.palette + c.added;
        put_commands(list, before);
        store_u32(rdram, list - 8, 0x5A5A5A5A);
        store_u32(rdram, list - 4, 0x5A5A5A5A);
        call(func_801FB404, {list, c.texture, c.palette, c.base});
        EXPECT_EQ(commands_at(list, after.size()), after);
        EXPECT_EQ(commands_at(list - 8, 1), (std::vector<Command>{{0x5A5A5A5A, 0x5A5A5A5A}}));
    }
}

// --- vertex tint ----------------------------------------------------------------------------------

constexpr uint32_t tint_divisor = 0x801F9918;
constexpr uint32_t tint_limit = 0x801F9920;
constexpr uint32_t tint_at_limit = 0x801F9928;
constexpr uint32_t tint_unsigned_bound = 0x801F992C;

class VertexTint : public LevelResourceRoutines {
protected:
    void plant(double divisor, double limit, float at_limit, float bound) {
        store_f64(rdram, tint_divisor, divisor);
        store_f64(rdram, tint_limit, limit);
        store_f32(rdram, tint_at_limit, at_limit);
        store_f32(rdram, tint_unsigned_bound, bound);
    }
    uint32_t tinted(uint32_t byte, float scale, float offset) {
        return call_with(func_801FBF88, byte, scale, offset);
    }
};

TEST_F(VertexTint, AColourByteIsScaledDividedOffsetLimitedAndConvertedBack) {
    // A divisor of 2, a limit of 250 replaced by 251.5, and an unsigned bound of 128, low
    // enough for the conversion's upper branch to show.
    plant(2.0, 250.0, 251.5f, 128.0f);
    struct Case {
        uint32_t byte;
        float scale;
        float offset;
        uint32_t result;
    };
    const Case cases[] = {
        {100, 1.5f, 10.0f, 85},    // 150 / 2 + 10
        {0x1FF, 1.0f, 0.0f, 127},  // only the low 8 bits count: 255 / 2 = 127.5, truncated
        {200, 2.0f, -50.0f, 22},   // 150 is above the bound: 150 - 128 = 22 with bit 31 set
        {100, 5.0f, 0.0f, 123},    // 250 reaches the limit: 251.5 - 128 = 123.5
        {255, 2.0f, 0.0f, 123},    // above the limit
        {10, 1.0f, -30.0f, 0xE7},  // -25 truncated: the low byte of 0xFFFFFFE7
        {0, 9.0f, 0.75f, 0},       // 0.75 truncated toward zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tinted(c.byte, c.scale, c.offset), c.result) << c.byte << " " << c.scale << " " << c.offset;
    }
}

TEST_F(VertexTint, EveryLoadedGeometryIsWalkedThroughItsCallsAndItsVerticesTinted) {
    plant(1.0, 255.0, 255.0f, 2147483648.0f);
    constexpr uint32_t geometry_table = index_block + 0x06528;
    constexpr uint32_t list_a = 0x80310000;
    constexpr uint32_t list_b = 0x80311000;
    constexpr uint32_t called = 0x80312000;
    constexpr uint32_t vertices_a = 0x80313000;  // 2 vertices, loaded twice by list A
    constexpr uint32_t vertices_b = 0x80313100;
    constexpr uint32_t vertices_called = 0x80313200;
    constexpr uint32_t unloaded = 0x80314000;  // an entry without bit 31 pointing here is an offset
    recomp::fill_console(rdram, geometry_table, 0, 4928 * 4);
    store_u32(rdram, geometry_table, list_a);
    store_u32(rdram, geometry_table + 4 * 5, unloaded & 0x7FFFFFFF);
    store_u32(rdram, geometry_table + 4 * 4927, list_b);
    put_commands(list_a, {{0x01002004, vertices_a},
                          {0xDE000000, called},
                          {0x05000204, 0},
                          {0x01002004, vertices_a},
                          {0xDF000000, 0},
                          {0x01001002, vertices_b}});  // past the end
    put_commands(list_b, {{0x01001002, vertices_b}, {0xDF000000, 0}});
    put_commands(called, {{0x01001002, vertices_called}, {0xDF000000, 0}});
    put_commands(unloaded, {{0x01001002, vertices_b}, {0xDF000000, 0}});
    auto colours = [&](uint32_t vertex, std::array<uint8_t, 4> rgba) {
        for (uint32_t i = 0; i < 4; ++i) {
            recomp::store_u8(rdram, vertex + 12 + i, rgba[i]);
        }
        recomp::store_u8(rdram, vertex, 0x77);
    };
    colours(vertices_a, {100, 100, 100, 9});
    colours(vertices_a + 16, {0, 1, 2, 9});
    colours(vertices_a + 32, {50, 50, 50, 9});  // a third vertex, loaded by no command
    colours(vertices_b, {200, 240, 250, 9});
    colours(vertices_called, {1, 2, 3, 9});

    call_with(func_801FBD4C, 1.0f, 10.0f, 20.0f, 30.0f);

    struct Expected {
        uint32_t vertex;
        std::array<uint8_t, 4> rgba;
    };
    for (Expected e : {Expected{vertices_a, {120, 140, 160, 9}}, Expected{vertices_a + 16, {20, 41, 62, 9}},
                       Expected{vertices_a + 32, {50, 50, 50, 9}}, Expected{vertices_b, {210, 255, 255, 9}},
                       Expected{vertices_called, {11, 22, 33, 9}}}) {
        EXPECT_EQ(bytes_at(e.vertex + 12, 4), std::vector<uint8_t>(e.rgba.begin(), e.rgba.end()))
            << std::hex << e.vertex;
        EXPECT_EQ(load_u8(rdram, e.vertex), 0x77);
    }
}

// --- level hook -----------------------------------------------------------------------------------

constexpr uint32_t hook_command = 0x80141E2C;
constexpr uint32_t hook_words[] = {0x80141E30, 0x80141E34};
constexpr uint32_t hook_cleared = 0x80141E38;
constexpr uint32_t hook_list = 0x800DDA80;
constexpr uint32_t hook_list_copy = 0x801013D0;
constexpr uint32_t node_size = 44;

class LevelHook : public LevelResourceRoutines {
protected:
    static constexpr uint32_t nodes = 0x80320000;
    static constexpr uint32_t garbage = 0x5A5A5A5A;

    // What the hook's words and list hold before the hook runs.
    void fill_hook_with_garbage() {
        for (uint32_t word : {hook_command, hook_words[0], hook_words[1], hook_cleared}) {
            store_u32(rdram, word, garbage);
        }
        put_commands(hook_list, {{garbage, garbage}, {garbage, garbage}});
    }
    void put_node(uint32_t index, uint32_t display_list, uint32_t kind) {
        uint32_t node = nodes + node_size * index;
        store_u32(rdram, node + 4, display_list);
        store_u32(rdram, node + 0x20, kind << 28 | 0xC3FFFFFF);  // every other bit set
    }
};

TEST_F(LevelHook, TheFirstKindOneNodeGetsACallBeforeTheEndOfItsFirstMaterialList) {
    struct Case {
        const char* name;
        std::vector<Command> material;
        uint32_t planted_index;  // of the command replaced, from the material list's start
    };
    const Case cases[] = {
        {"material with commands", {{0xFD100000, 1}, {0xF3000000, 2}, {0xE7000000, 3}, {0xDF000000, 0}}, 2},
        {"material that is only its end", {{0xDF000000, 0}}, static_cast<uint32_t>(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_hook_with_garbage();
        constexpr uint32_t node_list = 0x80330000;
        constexpr uint32_t other_list = 0x80331000;
        constexpr uint32_t part_list = 0x80332000;
        constexpr uint32_t material = 0x80333008;
        put_commands(material - 8, {{0x11111111, 0x22222222}});
        put_commands(material, c.material);
        put_commands(part_list, {{0xDE000000, material}, {0xDE000000, 0x80334000}, {0xDF000000, 0}});
        put_commands(node_list, {{0xDA380003, 0x80335000}, {0xDE000000, part_list}, {0xDF000000, 0}});
        put_node(0, other_list, 0);
        put_node(1, other_list, 2);
        put_node(2, node_list, 1);
        put_node(3, other_list, 1);  // a later kind-1 node is left alone
        put_node(4, 0, 1);

        call(func_801FB668, {nodes});
        uint32_t planted = material + 8 * c.planted_index;
        EXPECT_EQ(commands_at(planted, 1), (std::vector<Command>{{0xDE000000, hook_list}}));
        EXPECT_EQ(load_u32(rdram, hook_command), planted);
        for (uint32_t word : {hook_words[0], hook_words[1], hook_cleared}) {
            EXPECT_EQ(load_u32(rdram, word), 0u);
        }
        for (uint32_t hooked : {hook_list, hook_list_copy}) {
            EXPECT_EQ(commands_at(hooked, 2), (std::vector<Command>{{0xE0000000, 0}, {0xDF000000, 0}}));
        }
        // The end command stays; so does every command but the planted one.
        std::vector<Command> expected_material = c.material;
        if (c.planted_index < expected_material.size()) {
            expected_material[c.planted_index] = {0xDE000000, hook_list};
        }
        EXPECT_EQ(commands_at(material, expected_material.size()), expected_material);
    }
}

TEST_F(LevelHook, WithoutAKindOneNodeOnlyTheHookWordsAreCleared) {
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 2>> nodes;  // {display list, kind}
    };
    const Case cases[] = {
        {"no node", {{0, 1}}},
        {"kind-1 only behind the terminator", {{0x80330000, 0}, {0x80330000, 3}, {0, 1}, {0x80330000, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_hook_with_garbage();
        for (uint32_t i = 0; i < c.nodes.size(); ++i) {
            put_node(i, c.nodes[i][0], c.nodes[i][1]);
        }
        call(func_801FB668, {nodes});
        EXPECT_EQ(load_u32(rdram, hook_command), 0u);
        EXPECT_EQ(load_u32(rdram, hook_cleared), 0u);
        EXPECT_EQ(load_u32(rdram, hook_words[0]), garbage);
        EXPECT_EQ(load_u32(rdram, hook_words[1]), garbage);
        EXPECT_EQ(commands_at(hook_list, 1), (std::vector<Command>{{garbage, garbage}}));
    }
}

// --- matrix builder -------------------------------------------------------------------------------

TEST_F(LevelResourceRoutines, TheMatrixBuilderRotatesAboutXThenZThenYScalesEachRowAndTranslates) {
    trigonometry_data::plant(rdram);
    store_f64(rdram, 0x801F9900, std::numbers::pi);
    store_f64(rdram, 0x801F9908, 180.0);
    store_f32(rdram, 0x801F9910, 0.75f);
    constexpr uint32_t matrix = 0x80340000;
    constexpr uint32_t angles = 0x80340100;
    constexpr uint32_t translation = 0x80340110;
    constexpr uint32_t scale = 0x80340120;
    struct Case {
        std::array<float, 3> degrees;
        std::array<float, 3> translation;
        std::array<float, 3> scale;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 2, 3}, {1, 1, 1}},
        {{90, 0, 0}, {0, 0, 0}, {2, 3, 4}},
        {{0, 0, 30}, {-5, 0, 5}, {1, 1, 1}},
        {{0, -60, 0}, {0, 0, 0}, {1, 2, 1}},
        {{25, 140, -75}, {100.5f, -7.25f, 3}, {1.5f, 0.5f, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees[0] << " " << c.degrees[1] << " " << c.degrees[2]);
        for (uint32_t i = 0; i < 3; ++i) {
            store_f32(rdram, angles + 4 * i, c.degrees[i]);
            store_f32(rdram, translation + 4 * i, c.translation[i]);
            store_f32(rdram, scale + 4 * i, c.scale[i]);
        }
        recomp::fill_console(rdram, matrix, 0xEE, 64);
        call(func_801FB9E8, {matrix, angles, translation, scale});
        std::array<double, 16> expected = level_testing::transform_matrix(
            {c.degrees[0], c.degrees[1], c.degrees[2]}, {c.translation[0], c.translation[1], c.translation[2]},
            {c.scale[0], c.scale[1], c.scale[2]}, 0.75);
        for (uint32_t i = 0; i < 16; ++i) {
            // The planted sine and cosine are good to about 1e-5.
            EXPECT_NEAR(recomp::load_f32(rdram, matrix + 4 * i), expected[i], 5e-5) << "element " << i;
        }
        for (uint32_t row = 0; row < 3; ++row) {
            EXPECT_EQ(load_u32(rdram, matrix + 16 * row + 12), 0u) << "row " << row;  // +0.0
        }
    }
}

}  // namespace

}  // namespace level_resources_test
