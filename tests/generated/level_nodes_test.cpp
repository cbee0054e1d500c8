// Level builds with node entries, parts and graphics resources, from synthetic level files in
// synthetic cartridges under the real runtime: the node loop, the part, material, texture,
// palette, geometry and transform loaders, the vertex tint and the level hook as one build
// runs them, and the faults that end a build.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "level_build_fixture.h"
#include "level_transform_model.h"
#include "support/level_file.h"
#include "support/trigonometry_data.h"
#include "triggers/display_list_bucket_layout.h"

namespace level_nodes_test {

namespace {

using namespace level_testing;
using namespace test_support;
using recomp::load_u32;
using recomp::load_u8;

constexpr uint32_t level = 5;
constexpr uint32_t index = index_block;

using Command = std::array<uint32_t, 2>;

// --- the level ------------------------------------------------------------------------------------

// Parts: 10 = material 2 + geometry 4, 11 = material 6 + geometry 4 (the same geometry), 12 =
// no material + geometry 9, 13 = material 5, whose stored size is 0, + geometry 9.
constexpr uint16_t part_a = 10;
constexpr uint16_t part_b = 11;
constexpr uint16_t part_c = 12;
constexpr uint16_t part_d = 13;
constexpr uint16_t material_a = 2;
constexpr uint16_t material_b = 6;
constexpr uint16_t material_empty = 5;
constexpr uint16_t geometry_a = 4;
constexpr uint16_t geometry_b = 9;
constexpr uint16_t texture = 3;
constexpr uint16_t palette = 1;
constexpr uint16_t transform = 7;
constexpr uint16_t transform_zero = 0;

// Material A: two image commands, each followed by a load of the texture and the palette, a
// render mode that the normalisation replaces, one more command, the end.
const std::vector<uint32_t> material_a_list = {
    0xFD100000, 0x0,        0xF3000000, 0x073FF100, 0xFD100000, 0x0,        0xF0000000,
    0x073FC000, 0xE200001C, 0x11,       0xE7000000, 0x0,        0xDF000000, 0x0,
};
// Material B: the same texture, no palette.
const std::vector<uint32_t> material_b_list = {
    0xFD100000, 0x99, 0xF3000000, 0x0, 0xFD100000, 0x98, 0xF0000000, 0x0, 0xDF000000, 0x0,
};
constexpr uint32_t material_a_size = 8 + 7 * 8;
constexpr uint32_t material_b_size = 8 + 5 * 8;
const std::vector<uint8_t> texture_image = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
                                            0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D};  // 14 bytes
std::vector<uint8_t> palette_bytes() {
    std::vector<uint8_t> bytes(32);
    for (uint32_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(0xC0 + i);
    }
    return bytes;
}

// Geometry A loads two vertices at offset 0x18 and draws a triangle; geometry B loads one at
// 0x10. The packed forms expand to the same lists.
const LevelVertex vertex_a0{10, 20, 30, {1, 2, 3, 4}, {0x40, 0x50, 0x60}};
const LevelVertex vertex_a1{1000, -2000, 300, {5, 6, 7, 8}, {0x81, 0x81, 0x81}};
const LevelVertex vertex_b0{-5, 5, 7, {9, 10, 11, 12}, {0x10, 0x20, 0x30}};
const std::vector<Command> geometry_a_commands = {{0x01002004, 0x18}, {0x05000200, 0}, {0xDF000000, 0}};
const std::vector<Command> geometry_b_commands = {{0x01001002, 0x10}, {0xDF000000, 0}};
constexpr uint32_t geometry_a_size = 3 * 8 + 2 * 16;
constexpr uint32_t geometry_b_size = 2 * 8 + 16;

std::vector<uint8_t> plain_geometry(const std::vector<Command>& commands, const std::vector<LevelVertex>& vertices) {
    std::vector<uint32_t> words;
    for (const Command& command : commands) {
        words.insert(words.end(), command.begin(), command.end());
    }
    std::vector<uint8_t> bytes = big_endian_words(words);
    for (const LevelVertex& vertex : vertices) {
        std::vector<uint8_t> more = vertex_bytes(vertex);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

// The packed transform: scales 2, 1, 3; positions whose 26-bit fields show the single-precision
// rounding (0x3FFFFFF becomes 67108864, so x = 864 and not 863 with Bp = 67108000); angles 90
// and 45, and a z angle of 45 decoded with the scale step (3600 x 0.0625 - 180).
const std::array<uint32_t, 4> packed_transform_words = {
    32u << 26 | 0x3FFFFFFu,
    16u << 26 | 67108012u,
    48u << 26 | 67108100u,
    768u << 22 | 640u << 12 | 3600u,
};
const std::array<double, 3> packed_angles = {90, 45, 45};
const std::array<double, 3> packed_translation = {864, 12, 100};
const std::array<double, 3> packed_scale = {2, 1, 3};

LevelOverlayData overlay_data() {
    LevelOverlayData overlay;
    overlay.level_names = {{"Korr Ridge", 0x1000}};
    overlay.position_step = 1.0;
    overlay.position_offset = 67108000.0;
    overlay.scale_step = 0.0625;
    overlay.angle_step = 0.3515625;
    overlay.angle_offset = 180.0;
    return overlay;
}

// The chunks of a level whose chunks need no fix-up beyond those of chunks 2 and 3.
void plain_chunks(LevelDescription& description) {
    for (LevelChunk& chunk : description.chunks) {
        chunk.data = big_endian_words({0x33});
    }
    for (std::size_t k : {0, 1, 2, 11, 12, 13}) {
        description.chunks[k].data = big_endian_words({0, 0});
    }
    description.chunks[14] = {};
    description.chunks[15] = {};
}

// Records of 28 bytes naming node entries, then the end record.
std::vector<uint8_t> node_index_records(const std::vector<uint32_t>& indices) {
    std::vector<uint32_t> words;
    for (uint32_t node : indices) {
        words.insert(words.end(), {1, node, 0, 0, 0, 0, 0});
    }
    words.insert(words.end(), {0, 0, 0, 0, 0, 0, 0});
    return big_endian_words(words);
}

LevelResources resources(bool packed) {
    LevelResources r;
    r.parts[part_a] = {material_a, geometry_a};
    r.parts[part_b] = {material_b, geometry_a};
    r.parts[part_c] = {0xFFFF, geometry_b};
    r.parts[part_d] = {material_empty, geometry_b};
    r.materials[material_a] = {texture, palette, material_a_list};
    r.materials[material_b] = {texture, -1, material_b_list};
    r.textures[texture] = texture_image;
    r.palettes[palette] = palette_bytes();
    if (packed) {
        r.geometries[geometry_a] = pack_geometry({0x8002, 0x0018, packed_triangle(0, 1, 0)}, {vertex_a0, vertex_a1});
        r.geometries[geometry_b] = pack_geometry({0x8001, 0x0010}, {vertex_b0});
        r.transforms[transform] = big_endian_words({packed_transform_words.begin(), packed_transform_words.end()});
        r.transforms[transform_zero] = big_endian_words(
            {16u << 26 | 67108000u, 16u << 26 | 67108000u, 16u << 26 | 67108000u, 512u << 22 | 512u << 12 | 2880u});
    } else {
        r.geometries[geometry_a] = plain_geometry(geometry_a_commands, {vertex_a0, vertex_a1});
        r.geometries[geometry_b] = plain_geometry(geometry_b_commands, {vertex_b0});
        for (uint16_t id : {transform, transform_zero}) {
            std::vector<uint8_t> matrix(64);
            for (uint32_t i = 0; i < 64; ++i) {
                matrix[i] = static_cast<uint8_t>(id * 0x40 + i);
            }
            r.transforms[id] = matrix;
        }
    }
    return r;
}

// The node entries of the level, with their node bits: entry 0's bits go to every field of its
// LevelNode; entry 2 is the first node of kind 1.
constexpr uint8_t entry0_node_bits = 0xA9;
constexpr uint32_t entry0_word1 = 0x9E5A3C57;
const std::vector<LevelNodeEntry> node_entries = {
    {transform, true, entry0_node_bits, entry0_word1, {{part_a, part_c}}},
    {transform, false, 0, 0, {{part_b}}},
    {0xFFFF, true, 0, 1u << 3, {{part_d, part_a}, {part_c}}},
    {transform, true, 0, 0, {{part_a, part_b}, {part_c, part_d}, {part_a, part_c}}},
    // Two empty sub-lists: both read the next entry's first word, whose part count (the
    // transform id) is 0, and leave it to that entry.
    {transform, true, 0, 0, {{}, {}}},
    {transform_zero, false, 0, 0, {{part_c}}},
};

LevelFileDescription korr_ridge(bool packed, uint32_t world_tint_enable) {
    LevelFileDescription file;
    file.packed = packed;
    LevelDescription& description = file.levels[level];
    description.header.name = "Korr Ridge";
    description.header.tint_scale = 1.0f;
    description.header.tint_offsets = {1.0f, 2.0f, 3.0f};
    description.header.node_draw_bits = 0x06;
    description.header.world_tint_enable = world_tint_enable;
    description.body = level_body(node_entries);
    plain_chunks(description);
    description.chunks[1].data = node_index_records({5, 0, 2});
    description.chunks[2].data = node_index_records({1, 3});
    file.resources = resources(packed);
    return file;
}

// Memory the build reads as it finds it: the heap's free memory filled with 0xFF, the hook's
// words with garbage; and the trigonometry data the matrix builder needs.
void prepare_memory(uint8_t* rdram, recomp_context*) {
    recomp::fill_console(rdram, heap_start + 0x100, 0xFF, index_block - heap_start - 0x100);
    for (uint32_t word : {0x80141E2Cu, 0x80141E30u, 0x80141E34u, 0x80141E38u}) {
        recomp::store_u32(rdram, word, 0x5A5A5A5A);
    }
    trigonometry_data::plant(rdram);
}

class LevelNodes : public LevelBuildTest {
protected:
    std::vector<Command> commands_at(uint32_t at, std::size_t count) const {
        std::vector<Command> commands(count);
        for (std::size_t i = 0; i < count; ++i) {
            commands[i] = {load_u32(rdram, at + 8 * static_cast<uint32_t>(i)),
                           load_u32(rdram, at + 8 * static_cast<uint32_t>(i) + 4)};
        }
        return commands;
    }
    std::vector<uint8_t> bytes_at(uint32_t at, std::size_t size) const {
        std::vector<uint8_t> bytes(size);
        recomp::copy_from_console(bytes.data(), rdram, at, static_cast<uint32_t>(size));
        return bytes;
    }
    uint32_t index_word(uint32_t offset) const {
        return load_u32(rdram, index + offset);
    }
    uint32_t table_entry(uint32_t table, uint32_t id) const {
        return index_word(table + 4 * id);
    }
    // Element (row, column) of the fixed-point matrix at `matrix`.
    double fixed_element(uint32_t matrix, uint32_t row, uint32_t column) const {
        uint32_t integer = recomp::load_u16(rdram, matrix + 8 * row + 2 * column);
        uint32_t fraction = recomp::load_u16(rdram, matrix + 0x20 + 8 * row + 2 * column);
        return static_cast<int32_t>(integer << 16 | fraction) / 65536.0;
    }
};

Command call_of(uint32_t list) {
    return {0xDE000000, list};
}
Command matrix_command(uint32_t matrix) {
    return {0xDA380003, matrix};
}
const Command end_command = {0xDF000000, 0};

TEST_F(LevelNodes, NodeEntriesBecomeNodeListsWithTheirPartsAndResourcesLoadedOnce) {
    // Plain with normalised materials, packed without.
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        uint32_t world_tint_enable = packed ? 1 : 0;
        LevelFile file = build_level_file(korr_ridge(packed, world_tint_enable));
        LevelBuildResult result = build(make_level_cartridge(overlay_data(), file), level, {.prepare = prepare_memory});
        ASSERT_TRUE(result.returned) << result.child.out << result.child.err;
        uint32_t record = result.v0;
        uint32_t nodes = load_u32(rdram, record + 0x34);

        // The transform is built first, at the list buffer's start; entry 0's list follows it.
        uint32_t list0 = load_u32(rdram, nodes + 4);
        uint32_t matrix = list0 - 64;
        EXPECT_EQ(table_entry(level_index_offsets::transform_table, transform), matrix);

        // Entry 0: [matrix] [call part A] [call part C] [end], then parts A and C: material A
        // with the texture (14 bytes: the palette follows 12 bytes on) and the palette behind
        // it, geometry A, part A's list; geometry B, part C's list.
        uint32_t material_a_at = list0 + 32;
        uint32_t texture_at = material_a_at + material_a_size;
        uint32_t palette_at = texture_at + 12;
        uint32_t geometry_a_at = palette_at + 32;
        uint32_t part_a_list = geometry_a_at + geometry_a_size;
        uint32_t geometry_b_at = part_a_list + 24;
        uint32_t part_c_list = geometry_b_at + geometry_b_size;
        EXPECT_EQ(commands_at(list0, 4), (std::vector<Command>{matrix_command(matrix), call_of(part_a_list),
                                                               call_of(part_c_list), end_command}));
        EXPECT_EQ(table_entry(level_index_offsets::material_table, material_a), material_a_at + 8);
        EXPECT_EQ(table_entry(level_index_offsets::texture_table, texture), texture_at);
        EXPECT_EQ(table_entry(level_index_offsets::palette_table, palette), palette_at);
        EXPECT_EQ(table_entry(level_index_offsets::geometry_table, geometry_a), geometry_a_at);
        EXPECT_EQ(table_entry(level_index_offsets::geometry_table, geometry_b), geometry_b_at);
        EXPECT_EQ(table_entry(level_index_offsets::part_table, part_a), part_a_list);
        EXPECT_EQ(table_entry(level_index_offsets::part_table, part_c), part_c_list);
        EXPECT_EQ(bytes_at(texture_at, 12), std::vector<uint8_t>(texture_image.begin(), texture_image.begin() + 12));
        EXPECT_EQ(bytes_at(palette_at, 32), palette_bytes());

        // Material A's list: image commands patched, render mode normalised in the plain file
        // only, its last command before the end replaced by the level hook's call.
        Command render_mode = packed ? Command{0xE200001C, 0x11} : Command{0xE200001C, 0x00552078};
        EXPECT_EQ(commands_at(material_a_at + 8, 7), (std::vector<Command>{{0xFD100000, texture_at},
                                                                           {0xF3000000, 0x073FF100},
                                                                           {0xFD100000, palette_at},
                                                                           {0xF0000000, 0x073FC000},
                                                                           render_mode,
                                                                           call_of(0x800DDA80),
                                                                           end_command}));
        EXPECT_EQ(commands_at(part_a_list, 3),
                  (std::vector<Command>{call_of(material_a_at + 8), call_of(geometry_a_at), end_command}));
        EXPECT_EQ(commands_at(part_c_list, 2), (std::vector<Command>{call_of(geometry_b_at), end_command}));

        // Geometry: vertex loads relocated, the packed lists expanded (the size table then
        // keeps the expanded size), the vertices tinted once by the header's offsets.
        std::vector<Command> relocated_a = geometry_a_commands;
        relocated_a[0][1] += geometry_a_at;
        EXPECT_EQ(commands_at(geometry_a_at, 3), relocated_a);
        EXPECT_EQ(commands_at(geometry_b_at, 2),
                  (std::vector<Command>{{0x01001002, geometry_b_at + 0x10}, end_command}));
        EXPECT_EQ(table_entry(level_index_offsets::geometry_sizes, geometry_a), geometry_a_size);
        EXPECT_EQ(table_entry(level_index_offsets::geometry_sizes, geometry_b), geometry_b_size);
        auto tinted = [](LevelVertex vertex) {
            for (uint8_t i = 0; i < 3; ++i) {
                vertex.colour[i] = static_cast<uint8_t>(vertex.colour[i] + i + 1);
            }
            return vertex_bytes(vertex);
        };
        EXPECT_EQ(bytes_at(geometry_a_at + 0x18, 16), tinted(vertex_a0));
        EXPECT_EQ(bytes_at(geometry_a_at + 0x28, 16), tinted(vertex_a1));
        EXPECT_EQ(bytes_at(geometry_b_at + 0x10, 16), tinted(vertex_b0));

        // Entry 1 reuses the transform and geometry A; material B follows its list, with the
        // texture loaded before and no palette.
        uint32_t list1 = part_c_list + 16;
        uint32_t material_b_at = list1 + 24;
        uint32_t part_b_list = material_b_at + material_b_size;
        EXPECT_EQ(commands_at(list1, 3),
                  (std::vector<Command>{matrix_command(matrix), call_of(part_b_list), end_command}));
        EXPECT_EQ(commands_at(material_b_at + 8, 5),
                  (std::vector<Command>{
                      {0xFD100000, texture_at}, {0xF3000000, 0}, {0xFD100000, 0}, {0xF0000000, 0}, end_command}));
        // Part B's material call carries the second bucket the registration gave it.
        EXPECT_EQ(commands_at(part_b_list, 3),
                  (std::vector<Command>{{0xDE000001, material_b_at + 8}, call_of(geometry_a_at), end_command}));

        // Entry 2: no transform, two sub-lists; part D's material has no size, so its list is
        // the geometry call alone.
        uint32_t list2 = part_b_list + 24;
        uint32_t part_d_list = list2 + 24;
        EXPECT_EQ(commands_at(list2, 3),
                  (std::vector<Command>{call_of(part_d_list), call_of(part_a_list), end_command}));
        EXPECT_EQ(commands_at(part_d_list, 2), (std::vector<Command>{call_of(geometry_b_at), end_command}));
        uint32_t list2_sub1 = part_d_list + 16;
        EXPECT_EQ(commands_at(list2_sub1, 2), (std::vector<Command>{call_of(part_c_list), end_command}));

        // Entry 3: three sub-lists of two loaded parts each, four commands apart.
        uint32_t list3 = list2_sub1 + 16;
        EXPECT_EQ(
            commands_at(list3, 12),
            (std::vector<Command>{matrix_command(matrix), call_of(part_a_list), call_of(part_b_list), end_command,
                                  matrix_command(matrix), call_of(part_c_list), call_of(part_d_list), end_command,
                                  matrix_command(matrix), call_of(part_a_list), call_of(part_c_list), end_command}));

        // Entry 4: two empty sub-lists; entry 5 is read from the word they looked at, and
        // builds transform 0 before its list.
        uint32_t list4 = list3 + 96;
        EXPECT_EQ(commands_at(list4, 4),
                  (std::vector<Command>{matrix_command(matrix), end_command, matrix_command(matrix), end_command}));
        uint32_t matrix_zero = list4 + 32;
        uint32_t list5 = matrix_zero + 64;
        EXPECT_EQ(table_entry(level_index_offsets::transform_table, transform_zero), matrix_zero);
        EXPECT_EQ(commands_at(list5, 3),
                  (std::vector<Command>{matrix_command(matrix_zero), call_of(part_c_list), end_command}));

        // The nodes of entries 0, 2, 3 and 4, then the terminator. Entry 0's node takes every
        // bit of its entry; word B keeps its bits 0-20 and byte +0x2B is not written (the heap
        // held 0xFF there).
        EXPECT_EQ(load_u32(rdram, nodes + 0x00), 0u);
        EXPECT_EQ(load_u32(rdram, nodes + 0x20), 0x6E000000u);
        EXPECT_EQ(load_u32(rdram, nodes + 0x24), 0xA5DFFFFFu);
        EXPECT_EQ(bytes_at(nodes + 0x28, 4), (std::vector<uint8_t>{0x1E, 0x5A, 0x3C, 0xFF}));
        EXPECT_EQ(bytes_at(nodes + 0x08, 24), std::vector<uint8_t>(24, 0xFF));
        struct Node {
            uint32_t list;
            uint32_t word_a;
        };
        // Kind 1 and sub-list 1 five commands in; offsets 4 and 8; an offset of 2.
        const Node later_nodes[] = {{list2, 0x12005000}, {list3, 0x02004008}, {list4, 0x02002000}};
        for (uint32_t n = 0; n < 3; ++n) {
            uint32_t node = nodes + 44 * (n + 1);
            EXPECT_EQ(load_u32(rdram, node + 4), later_nodes[n].list) << "node " << n + 1;
            EXPECT_EQ(load_u32(rdram, node + 0x20), later_nodes[n].word_a) << "node " << n + 1;
            EXPECT_EQ(load_u32(rdram, node + 0x24), 0x001FFFFFu) << "node " << n + 1;
        }
        EXPECT_EQ(load_u32(rdram, nodes + 44 * 4 + 4), 0u);

        // The second section follows entry 5's list; a1 counts the five nodes in use and the
        // final chunk cursor (chunk 16's data) from the record.
        uint32_t section = list5 + 24;
        EXPECT_EQ(load_u32(rdram, record + 0x74), section + 8 + file.placements.at(level).chunk_data_offsets[7]);
        EXPECT_EQ(load_u32(rdram, count_word),
                  5 * 44 + section + 8 + file.placements.at(level).chunk_data_offsets[15] - record);

        // Chunks 2 and 3 name node entries in file order: their records now hold the lists.
        uint32_t chunk2 = load_u32(rdram, record + 0x80);
        uint32_t chunk3 = load_u32(rdram, record + 0x28);
        EXPECT_EQ(load_u32(rdram, chunk2 + 4), list5);
        EXPECT_EQ(load_u32(rdram, chunk2 + 28 + 4), list0);
        EXPECT_EQ(load_u32(rdram, chunk2 + 56 + 4), list2);
        EXPECT_EQ(load_u32(rdram, chunk2 + 84 + 4), 0u);  // the end record
        EXPECT_EQ(load_u32(rdram, chunk3 + 4), list1);
        EXPECT_EQ(load_u32(rdram, chunk3 + 28 + 4), list3);

        // Material calls registered in the bucket table: parts A and B, whose lists start with
        // their material's call (buckets 0 and 1, marked in those calls); parts C and D have none.
        namespace triggers = generated::triggers;
        EXPECT_EQ(load_u32(rdram, triggers::dl_bucket_entry(0) + triggers::dl_bucket::key),
                  load_u32(rdram, part_a_list + 4));
        EXPECT_EQ(load_u32(rdram, triggers::dl_bucket_entry(1) + triggers::dl_bucket::key),
                  load_u32(rdram, part_b_list + 4));
        EXPECT_EQ(load_u32(rdram, triggers::dl_bucket_entry(2) + triggers::dl_bucket::in_use), 0u) << "two keys only";

        // The level hook: at entry 2's node, the first of kind 1, in part A's material list.
        EXPECT_EQ(load_u32(rdram, 0x80141E2C), material_a_at + 8 + 5 * 8);
        EXPECT_EQ(load_u32(rdram, 0x80141E30), 0u);
        EXPECT_EQ(load_u32(rdram, 0x80141E38), 0u);
        EXPECT_EQ(commands_at(0x800DDA80, 2), (std::vector<Command>{{0xE0000000, 0}, end_command}));
    }
}

TEST_F(LevelNodes, TransformsAreCopiedFromAPlainFileAndDecodedFromAPackedOne) {
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        LevelFile file = build_level_file(korr_ridge(packed, 1));
        LevelBuildResult result = build(make_level_cartridge(overlay_data(), file), level, {.prepare = prepare_memory});
        ASSERT_TRUE(result.returned) << result.child.err;
        uint32_t matrix = table_entry(level_index_offsets::transform_table, transform);
        if (!packed) {
            EXPECT_EQ(bytes_at(matrix, 64), resources(false).transforms.at(transform));
            continue;
        }
        std::array<double, 16> expected = transform_matrix(packed_angles, packed_translation, packed_scale, 1.0);
        for (uint32_t row = 0; row < 4; ++row) {
            for (uint32_t column = 0; column < 4; ++column) {
                // Truncation to 1/65536 and the planted sine's precision.
                EXPECT_NEAR(fixed_element(matrix, row, column), expected[4 * row + column], 1e-4)
                    << row << "," << column;
            }
        }
    }
}

// --- a level the build cannot build from ----------------------------------------------------------

struct NodeFaultCase {
    const char* name;
    bool packed;
    std::function<void(LevelFileDescription&)> describe;
    std::function<void(LevelFile&)> corrupt;
    std::string fault;  // a part of the fault's message
};

// One node entry of one part (material A, geometry A).
LevelFileDescription small_level(bool packed) {
    LevelFileDescription file = korr_ridge(packed, 1);
    file.levels[level].body = level_body({{transform, true, 0, 0, {{part_a}}}});
    return file;
}

void use_part(LevelFileDescription& d, LevelPart part) {
    d.resources.parts[part_a] = part;
}

TEST_F(LevelNodes, ALevelItCannotBuildFromEndsTheProgramNamingTheFault) {
    auto as_built = [](LevelFile&) {};
    auto no_change = [](LevelFileDescription&) {};
    using namespace level_index_offsets;
    const NodeFaultCase cases[] = {
        {"part beyond its table", false,
         [](LevelFileDescription& d) {
             d.levels[level].body = level_body({{0xFFFF, false, 0, 0, {{6344}}}});
         },
         as_built, "part 6344 is beyond the 6344 entries of its table"},
        {"transform beyond its table", true,
         [](LevelFileDescription& d) {
             d.levels[level].body = level_body({{8280, false, 0, 0, {{part_a}}}});
         },
         as_built, "transform 8280 is beyond the 8280 entries of its table"},
        {"geometry beyond its table", false,
         [](LevelFileDescription& d) {
             use_part(d, {0xFFFF, 4928});
         },
         as_built, "geometry 4928 is beyond the 4928 entries of its table"},
        {"material beyond its table", false,
         [](LevelFileDescription& d) {
             use_part(d, {672, geometry_a});
         },
         as_built, "material 672 is beyond the 672 entries of its table"},
        {"texture beyond its table", false,
         [](LevelFileDescription& d) {
             d.resources.materials[material_a].texture = 400;
         },
         as_built, "texture 400 is beyond the 400 entries of its table"},
        {"palette beyond its table", true,
         [](LevelFileDescription& d) {
             d.resources.materials[material_a].palette = 384;
         },
         as_built, "palette 384 is beyond the 384 entries of its table"},
        {"more than 2048 node entries", false,
         [](LevelFileDescription& d) {
             put_big_endian_word(d.levels[level].body, 0, 2049);
         },
         as_built, "level 5 has 2049 node entries, more than the 2048 the build can hold"},
        {"entries past the level block", false,
         [](LevelFileDescription& d) {
             d.levels[level].body = level_body({{0xFFFF, false, 0, 0, {{part_a}}}}, 0);
             put_big_endian_word(d.levels[level].body, 0, 2);
         },
         as_built, "node entry 1 of level 5 runs past the end of its level block (152 bytes)"},
        {"a sub-list past the level block", false,
         [](LevelFileDescription& d) {
             d.levels[level].body = level_body({{0xFFFF, false, 0, 0, {{part_a, part_a}}}}, 0);
             d.levels[level].body.resize(d.levels[level].body.size() - 4);
         },
         as_built, "node entry 0 of level 5 runs past the end of its level block (152 bytes)"},
        {"packed geometry above its input buffer", true,
         [](LevelFileDescription& d) {
             d.index_words[geometry_sizes + 4 * geometry_a] = 60001;
         },
         as_built, "geometry 4 is stored in 60001 bytes, more than the 60000-byte input buffer"},
        {"packed texture above its input buffer", true,
         [](LevelFileDescription& d) {
             d.index_words[texture_sizes + 4 * texture] = 16009;
         },
         as_built, "texture 3 is stored in 16009 bytes, more than the 16008-byte input buffer"},
        {"texture refused: too large", true, no_change,
         [](LevelFile& f) {
             put_big_endian_word(f.bytes, f.texture_offsets.at(texture), 16001);
         },
         "the stream decoder refuses texture 3: its unpacked size is 16001 bytes (1 to 16000 accepted)"},
        {"texture refused: empty", true, no_change,
         [](LevelFile& f) {
             put_big_endian_word(f.bytes, f.texture_offsets.at(texture), 0);
         },
         "the stream decoder refuses texture 3: its unpacked size is 0 bytes (1 to 16000 accepted)"},
        {"node list past the list buffer", false,
         [](LevelFileDescription& d) {
             d.levels[level].body = level_body({{0xFFFF, false, 0, 0, {std::vector<uint16_t>(600, part_a)}}});
         },
         as_built, "has no room for the list of node entry 0 (4808 bytes at 0x"},
        {"material past the list buffer", false,
         [](LevelFileDescription& d) {
             d.index_words[material_sizes + 4 * material_a] = 0x2000;
         },
         as_built, "has no room for material 2 (8192 bytes at 0x"},
        {"expanded geometry past the list buffer", true,
         [](LevelFileDescription& d) {
             d.resources.geometries[geometry_a] =
                 pack_geometry({0x80FF, 0}, std::vector<LevelVertex>(255, {1, 1, 1, {}, {0x21, 0x21, 0x21}}));
         },
         as_built, "has no room for an expanded geometry list (16 bytes at 0x"},
    };
    for (const NodeFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        LevelFileDescription description = small_level(c.packed);
        c.describe(description);
        LevelFile file = build_level_file(description);
        c.corrupt(file);
        LevelBuildResult result = build(make_level_cartridge(overlay_data(), file), level, {.prepare = prepare_memory});
        EXPECT_FALSE(result.returned);
        EXPECT_EQ(result.child.exit_status, 1);
        EXPECT_NE(result.child.err.find("[level] the level file \"rom:data/levels.bin\" cannot be built from: "),
                  std::string::npos)
            << result.child.err;
        EXPECT_NE(result.child.err.find(c.fault), std::string::npos) << result.child.err;
    }
}

}  // namespace

}  // namespace level_nodes_test
