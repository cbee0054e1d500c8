// The level build from synthetic level files in synthetic cartridges, under the real runtime:
// the real file layer finds the file, the real cartridge DMA reads it, the real stream decoder
// unpacks it and the real heap holds the level; the routines not built yet are stood in.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "heap_walker.h"
#include "level_build_fixture.h"
#include "level_samples.h"
#include "support/cartridge_files.h"
#include "support/level_file.h"
#include "triggers/display_list_bucket_layout.h"

namespace level_build_test {

namespace {

using namespace level_testing;
using namespace level_testing::samples;
using namespace test_support;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;

constexpr uint32_t game_heap = 0x80141E48;
constexpr uint32_t level_file_pi = cartridge_pi_base + default_level_file_offset;
constexpr uint32_t level_name = 0x800A58F4;
constexpr uint8_t guard = 0x55;

uint32_t float_bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Fills `size` bytes at `address` with the guard byte.
void guard_memory(uint8_t* rdram, uint32_t address, uint32_t size) {
    recomp::fill_console(rdram, address, guard, size);
}

class LevelBuild : public LevelBuildTest {
protected:
    bool holds_guard(uint32_t address, uint32_t size) const {
        for (uint32_t i = 0; i < size; ++i) {
            if (load_u8(rdram, address + i) != guard) {
                return false;
            }
        }
        return true;
    }
    bool holds_bytes(uint32_t address, const std::vector<uint8_t>& bytes, std::size_t from, std::size_t size) const {
        for (std::size_t i = 0; i < size; ++i) {
            if (load_u8(rdram, address + static_cast<uint32_t>(i)) != bytes[from + i]) {
                return false;
            }
        }
        return true;
    }
    std::vector<uint32_t> words_at(uint32_t address, std::size_t count) const {
        std::vector<uint32_t> words(count);
        for (std::size_t i = 0; i < count; ++i) {
            words[i] = load_u32(rdram, address + 4 * static_cast<uint32_t>(i));
        }
        return words;
    }
    heap_testing::WalkedHeap walk_game_heap() const {
        heap_testing::WalkedHeap walked;
        EXPECT_TRUE(heap_testing::walk_heap(rdram, load_u32(rdram, game_heap), walked));
        return walked;
    }
};

// Guards the colour buffers, the memory above the index block and the level hook's words, and
// fills the heap's free memory with 0xFF, so that what the build writes and leaves shows.
// The bucket table's first entry is in use before the build, so its emptying shows.
constexpr uint32_t bucket_table_first_in_use =
    generated::triggers::dl_bucket_table + generated::triggers::dl_bucket::in_use;

void guard_build_memory(uint8_t* rdram, recomp_context*) {
    store_u32(rdram, bucket_table_first_in_use, 1);
    guard_memory(rdram, 0x80141E2C, 16);
    guard_memory(rdram, colour_buffer_a, 0x110);
    guard_memory(rdram, colour_buffer_b, 0x110);
    guard_memory(rdram, index_block_end, memory_top - index_block_end);
    recomp::fill_console(rdram, heap_start + 0x100, 0xFF, index_block - heap_start - 0x100);
}

TEST_F(LevelBuild, LevelThreeFillsItsRecordFromItsHeaderAndChunks) {
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        LevelFile file = build_level_file(two_levels(packed));
        LevelBuildResult result = build(make_level_cartridge(overlay_data(), file), 3, {.prepare = guard_build_memory});
        ASSERT_TRUE(result.returned) << result.child.out << result.child.err;
        const LevelPlacement& placement = file.placements.at(3);
        uint32_t record = result.v0;

        // The overlay's variables and the index block.
        EXPECT_EQ(load_u32(rdram, 0x801FC670), level_file_pi);
        EXPECT_EQ(load_u32(rdram, 0x8020EF60), index_block);
        EXPECT_EQ(load_u32(rdram, 0x801FC030), packed ? 1u : 0u);
        EXPECT_TRUE(holds_bytes(index_block, file.bytes, 0, level_index_block_size));
        EXPECT_TRUE(holds_guard(index_block_end, memory_top - index_block_end));

        // The list buffer holds the second section 8 bytes after its start (no nodes wrote
        // anything before it), and each chunk's field its data address.
        uint32_t chunk8 = load_u32(rdram, record + 0x74);
        uint32_t list = chunk8 - 8 - placement.chunk_data_offsets[7];
        auto chunk = [&](std::size_t k) {
            return list + 8 + placement.chunk_data_offsets[k - 1];
        };
        EXPECT_EQ(list % 8, 0u);
        const std::pair<uint32_t, std::size_t> plain_fields[] = {
            {0x1C, 6}, {0x20, 5},  {0x24, 7},  {0x28, 3},  {0x2C, 13}, {0x30, 12}, {0x3C, 4},
            {0x40, 9}, {0x44, 10}, {0x48, 11}, {0x6C, 15}, {0x70, 16}, {0x80, 2}};
        for (auto [field, k] : plain_fields) {
            EXPECT_EQ(load_u32(rdram, record + field), chunk(k)) << "record +" << std::hex << field;
        }
        EXPECT_EQ(load_u32(rdram, record + 0x78), chunk(1) + chunk_data::group_entries);

        // Header fields, cleared fields, name, bounds.
        const LevelHeaderFields& header = marsh_gate().header;
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(load_u32(rdram, record + 4 * i), float_bits(header.bounds[i])) << i;
        }
        for (uint32_t field : {0x18u, 0x38u, 0x50u, 0x54u, 0x5Cu, 0x68u, 0x84u}) {
            EXPECT_EQ(load_u32(rdram, record + field), 0u) << "record +" << std::hex << field;
        }
        EXPECT_EQ(load_u32(rdram, record + 0x4C), header.record_word_4c);
        EXPECT_EQ(load_u32(rdram, record + 0x58), float_bits(header.far_distance));
        EXPECT_EQ(load_u32(rdram, record + 0x60), header.opening_length);
        EXPECT_EQ(load_u32(rdram, record + 0x64), level_name);
        std::vector<uint8_t> name(11);
        recomp::copy_from_console(name.data(), rdram, level_name, 11);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), header.name);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(load_u8(rdram, 0x80141E1C + i), header.world_tint[i]) << i;
        }
        EXPECT_EQ(load_u32(rdram, 0x80141E24), header.world_tint_enable);

        // The node array: only the terminator, whose word +0x20 loses bits 24-25 only.
        uint32_t nodes = load_u32(rdram, record + 0x34);
        EXPECT_EQ(words_at(nodes, 2), (std::vector<uint32_t>{0, 0}));
        EXPECT_EQ(load_u32(rdram, nodes + 0x20), 0xFCFFFFFFu);

        // a1: the 44 bytes of the terminator plus the final cursor (chunk 16's data) less the
        // record's address; a2: 0.
        EXPECT_EQ(load_u32(rdram, count_word), 44 + chunk(16) - record);
        EXPECT_EQ(load_u32(rdram, offset_word), 0u);

        // The colour buffers were cleared, 16 x 8 pixels of 2 bytes each.
        for (uint32_t buffer : {colour_buffer_a, colour_buffer_b}) {
            EXPECT_EQ(words_at(buffer, 64), std::vector<uint32_t>(64, 0));
            EXPECT_TRUE(holds_guard(buffer + 0x100, 0x10));
        }

        // The bucket table is emptied before the nodes are built; with no node there is
        // nothing to register, no geometry to tint and no node for the level hook, which only
        // clears the world record's hook words.
        EXPECT_EQ(load_u32(rdram, bucket_table_first_in_use), 0u);
        EXPECT_EQ(load_u32(rdram, 0x80141E2C), 0u);
        EXPECT_EQ(load_u32(rdram, 0x80141E38), 0u);
        EXPECT_TRUE(holds_guard(0x80141E30, 8));

        // Four blocks of the heap: the level block, the record, the node array and the list
        // buffer, whose size is the name table's 0x400 plus the header's 0x300.
        heap_testing::WalkedHeap heap = walk_game_heap();
        EXPECT_EQ(heap.allocated_count(), 4u);
        for (uint32_t block : {record, nodes, list}) {
            ASSERT_NE(heap.block_holding(block), nullptr) << std::hex << block;
        }
        EXPECT_GE(heap.block_holding(list)->size, 0x700u);
        EXPECT_LT(heap.block_holding(list)->size, 0x700u + 16);
    }
}

TEST_F(LevelBuild, TheChunksAreFixedUpInTheListBuffer) {
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        LevelFile file = build_level_file(two_levels(packed));
        LevelBuildResult result = build(make_level_cartridge(overlay_data(), file), 3);
        ASSERT_TRUE(result.returned) << result.child.err;
        uint32_t record = result.v0;

        // Groups of 2 and 1 elements from D + 4.
        uint32_t groups = load_u32(rdram, record + 0x78) - chunk_data::group_entries;
        EXPECT_EQ(words_at(groups + chunk_data::group_entries, 12),
                  (std::vector<uint32_t>{groups + 4, 2, 0xE0, 0xE1, groups + 28, 1, 0xE2, 0xE3, 0, 0, 0, 0}));
        // Empty 28-byte lists are left as they are.
        for (uint32_t field : {0x80u, 0x28u}) {
            EXPECT_EQ(words_at(load_u32(rdram, record + field), 2), (std::vector<uint32_t>{0, 5}));
        }
        // Part indices become the index block's part table entries, as they stand.
        struct PartList {
            uint32_t field;
            uint32_t size;
            uint32_t entry;
            uint32_t part;
        };
        for (PartList list : {PartList{0x30, 36, 0x00000300, 3}, PartList{0x2C, 52, 0x80700000, 0},
                              PartList{0x7C, 76, 0x8076E000, 6343}}) {
            uint32_t records = load_u32(rdram, record + list.field);
            EXPECT_EQ(load_u32(rdram, records + 4), list.entry) << list.size;
            EXPECT_EQ(load_u32(rdram, records + list.size + 4), list.part) << list.size;
        }
        // Trigger data.
        uint32_t d = load_u32(rdram, record + 0x6C);
        EXPECT_EQ(words_at(d, 14), (std::vector<uint32_t>{d + 0x40, 7, d + 0x30, 2, d + 0x44, d + 0x38, 1, d + 0x48, 9,
                                                          9, d + 0x4C, 9, d + 0x10, 0}));
        EXPECT_EQ(words_at(d + 0x38, 1), (std::vector<uint32_t>{d + 0x20}));
        // The scene directory and its one scene.
        uint32_t scenes = load_u32(rdram, record + 0x70);
        uint32_t scene = scenes + 0x44;
        EXPECT_EQ(words_at(scenes, 2), (std::vector<uint32_t>{1, scene}));
        for (uint32_t word : {0x0Cu, 0x14u, 0x1Cu, 0x24u, 0x2Cu, 0x34u, 0x40u, 0x48u, 0x50u}) {
            EXPECT_EQ(load_u32(rdram, scene + word), scene + 0x58) << word;
        }
        // The plain chunks are untouched.
        EXPECT_EQ(words_at(load_u32(rdram, record + 0x3C), 2), (std::vector<uint32_t>{0x3000, 0x22}));
    }
}

TEST_F(LevelBuild, ALevelNotInTheFileReturnsZeroAfterTheIndexReadAlone) {
    for (uint32_t level : {7u, 63u, 64u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(level);
        LevelFile file = build_level_file(two_levels(false));
        LevelBuildResult result =
            build(make_level_cartridge(overlay_data(), file), level, {.prepare = guard_build_memory});
        ASSERT_TRUE(result.returned) << result.child.err;
        EXPECT_EQ(result.v0, 0u);
        EXPECT_EQ(load_u32(rdram, count_word), unwritten);
        EXPECT_EQ(load_u32(rdram, offset_word), unwritten);
        EXPECT_EQ(load_u32(rdram, bucket_table_first_in_use), 1u) << "the bucket table is left as it was";
        EXPECT_EQ(load_u32(rdram, 0x801FC670), level_file_pi);
        EXPECT_TRUE(holds_bytes(index_block, file.bytes, 0, level_index_block_size));
        EXPECT_EQ(words_at(colour_buffer_a, 64), std::vector<uint32_t>(64, 0));
        EXPECT_EQ(words_at(colour_buffer_b, 64), std::vector<uint32_t>(64, 0));
        EXPECT_EQ(walk_game_heap().allocated_count(), 0u);
        EXPECT_EQ(load_u32(rdram, 0x801FC030), 0u);  // no header was read
    }
}

TEST_F(LevelBuild, ASectionAfterAnUnalignedLevelPartAndEmptyLastChunks) {
    // Level 0's part ends 4 bytes short of a multiple of 8; its chunks 15 and 16 are empty,
    // and a chunk 15 whose size word is 0 keeps its data unrelocated.
    for (bool data_behind_empty_chunk : {false, true}) {
        LevelFileDescription description = two_levels(false);
        description.levels[0].body = empty_level_body(64);
        if (data_behind_empty_chunk) {
            description.levels[0].chunks[14] = {chunk_data::triggers, 0u, std::nullopt};
        }
        LevelFile file = build_level_file(description);
        const LevelPlacement& placement = file.placements.at(0);
        ASSERT_EQ((placement.part_offset + placement.block_size) % 8, 4u);
        LevelBuildResult result = build(make_level_cartridge(overlay_data(), file), 0, {.prepare = guard_build_memory});
        ASSERT_TRUE(result.returned) << result.child.err;
        uint32_t record = result.v0;
        EXPECT_EQ(load_u32(rdram, record + 0x6C), 0u);
        EXPECT_EQ(load_u32(rdram, record + 0x70), 0u);
        uint32_t list = load_u32(rdram, record + 0x74) - 8 - placement.chunk_data_offsets[7];
        EXPECT_TRUE(holds_bytes(list + 8, placement.section_data, 0, placement.section_data.size()));
        // The empty group table relocates nothing; the field receives it.
        EXPECT_EQ(load_u32(rdram, record + 0x78), list + 8 + placement.chunk_data_offsets[0] + 4);
        EXPECT_EQ(load_u32(rdram, count_word), 44 + list + 8 + placement.chunk_data_offsets[15] - record);
        EXPECT_TRUE(holds_guard(index_block_end, memory_top - index_block_end));
    }
}

TEST_F(LevelBuild, TheCartridgeReadRoundsItsCountUpToAMultipleOfEight) {
    // Five bytes of level 3's name, and nothing, read by the prepared test before a build of an
    // absent level.
    constexpr uint32_t target = 0x80392000;
    LevelFile file = build_level_file(two_levels(false));
    uint32_t name_offset = file.placements.at(3).part_offset + 0x20;
    auto read_name = [&](uint8_t* rdram, recomp_context* ctx) {
        guard_memory(rdram, target, 32);
        recomp::call_routine(rdram, ctx, func_801FBC68, level_file_pi + name_offset, target, 5);
        recomp::call_routine(rdram, ctx, func_801FBC68, level_file_pi + name_offset, target + 16, 0);
    };
    LevelBuildResult result = build(make_level_cartridge(overlay_data(), file), 7, {.prepare = read_name});
    ASSERT_TRUE(result.returned) << result.child.err;
    EXPECT_TRUE(holds_bytes(target, file.bytes, name_offset, 8));
    EXPECT_TRUE(holds_guard(target + 8, 24));
}

TEST_F(LevelBuild, WithTheRealHeapNoBlockOfTheBuildOverlapsTheIndexBlock) {
    // The heap reaches the top of memory, as the play state creates it; the screen's buffers
    // and the object pool take its top before the level, as there. The first frame buffer
    // gives back 64 bytes at the very top, where the heap then puts the node array: above the
    // index block's end, in memory the index read leaves alone.
    constexpr uint32_t recorded = 0x80390100;
    auto play_state_blocks = [](uint8_t* rdram, recomp_context* ctx) {
        recomp::call_routine(rdram, ctx, func_80077C74, game_heap, heap_start, memory_top, 0);
        for (uint32_t n = 0; n < 2; ++n) {
            uint32_t buffer = recomp::call_routine(rdram, ctx, func_800780CC, game_heap, 320 * 240 * 2, 64);
            store_u32(rdram, 0x80163CC0 + 4 * n, buffer);
            store_u32(rdram, recorded + 4 * n, buffer);
        }
        for (uint32_t n = 2; n < 4; ++n) {
            store_u32(rdram, recorded + 4 * n,
                      recomp::call_routine(rdram, ctx, func_800780CC, game_heap, (8000 + 3000) * 8, 64));
        }
        store_u32(rdram, recorded + 16, recomp::call_routine(rdram, ctx, func_80077FFC, game_heap, 74000));
    };
    LevelFile file = build_level_file(two_levels(true));
    LevelBuildResult result =
        build(make_level_cartridge(overlay_data(), file), 3,
              {.screen_width = 320, .screen_height = 240, .heap_end = 0, .prepare = play_state_blocks});
    ASSERT_TRUE(result.returned) << result.child.err;
    ASSERT_NE(result.v0, 0u);

    heap_testing::WalkedHeap heap = walk_game_heap();
    std::vector<uint32_t> earlier;  // the blocks of the screen's buffers and the object pool
    for (uint32_t pointer : words_at(recorded, 5)) {
        ASSERT_NE(heap.block_holding(pointer), nullptr);
        earlier.push_back(heap.block_holding(pointer)->address);
    }
    unsigned build_blocks = 0;
    for (const heap_testing::WalkedBlock& block : heap.blocks) {
        if (block.free || std::find(earlier.begin(), earlier.end(), block.address) != earlier.end()) {
            continue;
        }
        ++build_blocks;
        bool below = block.payload() + block.size <= index_block;
        bool above = block.address >= index_block_end;
        EXPECT_TRUE(below || above) << std::hex << block.address << " " << block.size;
    }
    EXPECT_EQ(build_blocks, 4u);
    EXPECT_GE(load_u32(rdram, result.v0 + 0x34), index_block_end);  // the node array, at the top
    EXPECT_TRUE(holds_bytes(index_block, file.bytes, 0, level_index_block_size));
}

// --- a level file the build cannot build from ------------------------------------------------------

struct FaultCase {
    const char* name;
    bool packed;
    std::function<void(LevelFileDescription&)> describe;
    std::function<void(LevelFile&)> corrupt;
    uint32_t heap_end;
    std::string fault;
};

std::string fault_line(const std::string& fault) {
    return "[level] the level file \"rom:data/levels.bin\" cannot be built from: " + fault + "\n";
}

TEST_F(LevelBuild, ALevelFileItCannotBuildFromEndsTheProgramNamingTheFault) {
    auto no_change = [](LevelFileDescription&) {};
    auto as_built = [](LevelFile&) {};
    auto level3 = [](LevelFile& file) -> LevelPlacement& {
        return file.placements.at(3);
    };
    const FaultCase cases[] = {
        {"missing tag", false,
         [](LevelFileDescription& d) {
             d.levels[3].chunks[8].tag = "XXX";
         },
         as_built, index_block, "chunk 9 (tag \"LSA\") is missing from the second section of level 3"},
        {"tags out of order", true,
         [](LevelFileDescription& d) {
             d.levels[3].chunks[8].tag = "LSB";
             d.levels[3].chunks[9].tag = "LSA";
         },
         as_built, index_block, "chunk 10 (tag \"LSB\") is missing from the second section of level 3"},
        {"body above the unpack limit", true, no_change,
         [&](LevelFile& f) {
             put_big_endian_word(f.bytes, level3(f).part_offset + 0x88, 100001);
         },
         index_block,
         "the stream decoder refuses the level body of level 3: its unpacked size is 100001 bytes (1 to 100000 "
         "accepted)"},
        {"body of unpacked size 0", true, no_change,
         [&](LevelFile& f) {
             put_big_endian_word(f.bytes, level3(f).part_offset + 0x88, 0);
         },
         index_block,
         "the stream decoder refuses the level body of level 3: its unpacked size is 0 bytes (1 to 100000 accepted)"},
        {"body unpacking past the level block", true, no_change,
         [&](LevelFile& f) {
             put_big_endian_word(f.bytes, level3(f).part_offset + 0x88, 5000);
         },
         index_block, "the level body of level 3 unpacks to 5000 bytes, more than the 64 bytes of room for it"},
        {"body above the input buffer", true,
         [](LevelFileDescription& d) {
             d.levels[3].body = empty_level_body(80000);
         },
         as_built, index_block,
         "the level body of level 3 is stored in 80004 bytes, more than the 76008-byte input buffer"},
        {"section above the input buffer", true, no_change,
         [&](LevelFile& f) {
             put_big_endian_word(f.bytes, level3(f).section_offset, 76009);
         },
         index_block, "the second section of level 3 is stored in 76009 bytes, more than the 76008-byte input buffer"},
        {"section refused", true, no_change,
         [&](LevelFile& f) {
             put_big_endian_word(f.bytes, level3(f).section_offset + 4, 0);
         },
         index_block,
         "the stream decoder refuses the second section of level 3: its unpacked size is 0 bytes (1 to 100000 "
         "accepted)"},
        {"packed section past the list buffer", true, no_change,
         [&](LevelFile& f) {
             put_big_endian_word(f.bytes, level3(f).section_offset + 4, 0x2000);
         },
         index_block, "the second section of level 3 unpacks to 8192 bytes, more than the 1784 bytes of room for it"},
        {"plain section past the list buffer", false, no_change,
         [&](LevelFile& f) {
             put_big_endian_word(f.bytes, level3(f).section_offset, 0x2000);
         },
         index_block,
         "the second section of level 3 (8192 bytes) is larger than the 1784 bytes left in its list buffer"},
        {"heap too small for the level block", false, no_change, as_built, heap_start + 0x100,
         "the game heap cannot hold the level block of level 3 (200 bytes)"},
        {"heap over the index block", false, no_change, as_built, index_block + 0x100,
         "the level block of level 3 (200 bytes at 0x807E0030) would overlap the index block at "
         "0x807E0000..0x807FAE18"},
        {"name not in the table", false,
         [](LevelFileDescription& d) {
             d.levels[3].header.name = "Nowhere";
         },
         as_built, index_block,
         "the list buffer of level 3 would have 0 bytes: the level-name table gives no size for \"Nowhere\""},
        {"node index past the node list table", false,
         [](LevelFileDescription& d) {
             d.levels[3].chunks[1].data = big_endian_words({1, 2048, 0, 0, 0, 0, 0, 0});
         },
         as_built, index_block,
         "the node index list of chunk 2 (tag \"LKA\") of level 3 names entry 2048 of a table of 2048"},
        {"part index past the part table", true,
         [](LevelFileDescription& d) {
             d.levels[3].chunks[11].data = chunk_data::part_records(36, 6344);
         },
         as_built, index_block,
         "the part index list of chunk 12 (tag \"P36\") of level 3 names entry 6344 of a table of 6344"},
        {"level block too small", false, no_change,
         [](LevelFile& f) {
             put_big_endian_word(f.bytes, level_index_offsets::level_sizes + 4 * 3, 0x88);
         },
         index_block, "the level block of level 3 (136 bytes) cannot hold its header and node count"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        LevelFileDescription description = two_levels(c.packed);
        c.describe(description);
        LevelFile file = build_level_file(description);
        c.corrupt(file);
        LevelBuildResult result = build(make_level_cartridge(overlay_data(), file), 3, {.heap_end = c.heap_end});
        EXPECT_FALSE(result.returned);
        EXPECT_EQ(result.child.exit_status, 1);
        EXPECT_NE(result.child.err.find(fault_line(c.fault)), std::string::npos) << result.child.err;
    }
}

// A chunk whose fix-up would reach outside its own bytes: the build names the level, the
// chunk, the word reached and the chunk's bytes. First of all a level whose sixteen chunks are
// all empty, as a damaged file or a mod's may hold: its group table would be read from the
// chunks after it, and the game's fix-up would overwrite their tags and run on past the section.
TEST_F(LevelBuild, AFixUpReachingOutsideItsChunkEndsTheProgramNamingTheLevelAndTheChunk) {
    struct ReachCase {
        const char* name;
        uint32_t level;
        std::function<void(LevelDescription&)> describe;
        std::string what;
        uint32_t chunk;
        std::string tag;
        uint32_t length;       // of the reach
        uint32_t offset;       // of the word reached from the chunk's data
        uint32_t chunk_bytes;  // what the chunk holds
    };
    const ReachCase cases[] = {
        {"every chunk empty", 0,
         [](LevelDescription& level) {
             level.chunks = {};
         },
         "group table", 1, "GRP", 4, 0, 0},
        {"a group table without its end entry", 3,
         [](LevelDescription& level) {
             level.chunks[0].data = big_endian_words({0, 1, 2, 3, 4, 5, 6, 7, 8});
         },
         "group table", 1, "GRP", 4, 36, 36},
        {"an empty node index list before a chunk with data", 0,
         [](LevelDescription& level) {
             level.chunks[1] = {};
         },
         "node index list", 2, "LKA", 4, 0, 0},
        {"a trigger table counted past the chunk's end", 3,
         [](LevelDescription& level) {
             std::vector<uint8_t> triggers = chunk_data::triggers;
             put_big_endian_word(triggers, 0x0C, 100);  // the table at +0x30, 80 bytes in all
             level.chunks[14].data = triggers;
         },
         "trigger data", 15, "TRG", 4, 0x50, 80},
        {"a scene record past the chunk's end", 3,
         [](LevelDescription& level) {
             std::vector<uint8_t> scenes = chunk_data::scenes();
             put_big_endian_word(scenes, 4, 0x1000);
             level.chunks[15].data = scenes;
         },
         "scene directory", 16, "SCN", 4, 0x44 + 0x1000 + 0x24, 0xA4},
    };
    const std::regex line(
        R"re(\[level\] the level file "rom:data/levels.bin" cannot be built from: the (.+) of chunk (\d+) )re"
        R"re(\(tag "(\w+)"\) of level (\d+) reaches outside the chunk \((\d+) bytes at 0x([0-9A-F]{8}), )re"
        R"re(the chunk's (\d+) bytes at 0x([0-9A-F]{8})\)\n)re");
    for (const ReachCase& c : cases) {
        for (bool packed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (packed ? ", packed" : ", plain"));
            LevelFileDescription description = two_levels(packed);
            c.describe(description.levels[c.level]);
            LevelBuildResult result =
                build(make_level_cartridge(overlay_data(), build_level_file(description)), c.level);
            EXPECT_FALSE(result.returned);
            EXPECT_TRUE(result.child.exited) << "signal " << result.child.signal;
            EXPECT_EQ(result.child.exit_status, 1);
            std::smatch m;
            ASSERT_TRUE(std::regex_search(result.child.err, m, line)) << result.child.err;
            EXPECT_EQ(m[1], c.what);
            EXPECT_EQ(std::stoul(m[2]), c.chunk);
            EXPECT_EQ(m[3], c.tag);
            EXPECT_EQ(std::stoul(m[4]), c.level);
            EXPECT_EQ(std::stoul(m[5]), c.length);
            EXPECT_EQ(std::stoul(m[6], nullptr, 16) - std::stoul(m[8], nullptr, 16), c.offset);
            EXPECT_EQ(std::stoul(m[7]), c.chunk_bytes);
        }
    }
}

TEST_F(LevelBuild, ALevelFileMissingFromTheCartridgeEndsTheProgram) {
    LevelOverlayData overlay = overlay_data();
    LevelFile file = build_level_file(two_levels(false));
    std::vector<uint8_t> cartridge = make_level_cartridge(overlay, file);
    overlay.level_file_path = "rom:data/other.bin";  // the overlay names a file the directory lacks
    std::vector<uint8_t> image = build_level_overlay(overlay);
    std::copy(image.begin(), image.end(), cartridge.begin() + level_overlay_offset);
    LevelBuildResult result = build(cartridge, 3);
    EXPECT_FALSE(result.returned);
    EXPECT_EQ(result.child.exit_status, 1);
    EXPECT_NE(result.child.err.find("[level] the level file \"rom:data/other.bin\" cannot be built from: the file "
                                    "cannot be opened\n"),
              std::string::npos)
        << result.child.err;
}

TEST_F(LevelBuild, TheBuildHoldsTwoThousandAndFortyEightNodeEntriesAndChunksNameThemInFileOrder) {
    // 2,048 entries, each one sub-list calling part 7 (no material; geometry 3, just an end
    // command), the last one with a node. Entry 0 loads the part behind its list; every later
    // entry's list is a call and an end.
    constexpr uint32_t entries = 2048;
    std::vector<LevelNodeEntry> nodes(entries, {0xFFFF, false, 0, 0, {{7}}});
    nodes.back().has_node = true;
    LevelFileDescription description = two_levels(false);
    description.levels[3].body = level_body(nodes);
    description.levels[3].header.list_base_size = 0x8000;
    description.levels[3].chunks[1].data = big_endian_words({1, 2047, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    description.levels[3].chunks[2].data = big_endian_words({1, 0, 0, 0, 0, 0, 0, 0, 9});
    description.resources.parts[7] = {0xFFFF, 3};
    description.resources.geometries[3] = big_endian_words({0xDF000000, 0});
    LevelFile file = build_level_file(description);
    LevelBuildResult result = build(make_level_cartridge(overlay_data(), file), 3);
    ASSERT_TRUE(result.returned) << result.child.err;
    uint32_t record = result.v0;

    // The second section follows the last entry's list.
    uint32_t section = load_u32(rdram, record + 0x74) - 8 - file.placements.at(3).chunk_data_offsets[7];
    uint32_t list = section - 40 - 16 * (entries - 1);
    auto entry_list = [&](uint32_t entry) {
        return entry == 0 ? list : list + 40 + 16 * (entry - 1);
    };
    uint32_t chunk2 = load_u32(rdram, record + 0x80);
    uint32_t chunk3 = load_u32(rdram, record + 0x28);
    EXPECT_EQ(words_at(chunk2, 9), (std::vector<uint32_t>{1, entry_list(2047), 0, 0, 0, 0, 0, 1, entry_list(1)}));
    EXPECT_EQ(words_at(chunk3, 9), (std::vector<uint32_t>{1, entry_list(0), 0, 0, 0, 0, 0, 0, 9}));
    EXPECT_EQ(words_at(list, 10), (std::vector<uint32_t>{0xDE000000, list + 24, 0xDF000000, 0, 0xDF000000, 0,
                                                         0xDE000000, list + 16, 0xDF000000, 0}));
    EXPECT_EQ(words_at(entry_list(2047), 4), (std::vector<uint32_t>{0xDE000000, list + 24, 0xDF000000, 0}));
    uint32_t nodes_array = load_u32(rdram, record + 0x34);
    EXPECT_EQ(load_u32(rdram, nodes_array + 4), entry_list(2047));
    EXPECT_EQ(load_u32(rdram, nodes_array + 44 + 4), 0u);
}

}  // namespace

}  // namespace level_build_test
