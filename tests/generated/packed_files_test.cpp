// Packed files: the loaders against files of an in-memory device of the file layer and the game
// heap (the block they take, where the file is read, what the decoder is given and what it
// unpacks), a file longer than its unpacked data, the byte reversal and the suffix test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "heap_fixture.h"
#include "memory_file_device.h"
#include "support/console_fixture.h"
#include "support/stream_encoder.h"

namespace packed_files_test {

namespace {

using generated_test::MemoryFileDevice;
using recomp::load_u32;

constexpr uint32_t path_text = 0x80100000;
constexpr uint32_t decoder_tag = 0x8009EEA0;    // the decoder keeps its a0
constexpr uint32_t decoder_limit = 0x8009EEA4;  // and its a2
constexpr uint32_t heap_size = 0x40000;

// Text that packs well: repeated words with a counter.
std::vector<uint8_t> picture_data(unsigned lines) {
    std::string text;
    for (unsigned n = 0; n < lines; ++n) {
        text += "front end picture line " + std::to_string(n * 7) + "\n";
    }
    return {text.begin(), text.end()};
}

// Bytes that do not pack: the stream is longer than they are.
std::vector<uint8_t> noise(unsigned size) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 0x12345678;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<uint8_t>(state >> 23);
    }
    return bytes;
}

// The packed file of `data` with its size header stored little-endian, as the game's files are.
std::vector<uint8_t> little_endian_file(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> file = test_support::pack_stream(data).bytes;
    auto size = static_cast<uint32_t>(data.size());
    for (unsigned i = 0; i < 4; ++i) {
        file[i] = static_cast<uint8_t>(size >> (8 * i));
    }
    return file;
}

uint32_t round_up_to_word(uint32_t bytes) {
    return (bytes + 3) & ~3u;
}

class PackedFiles : public heap_testing::HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        device.install(rdram, &ctx);
        ASSERT_EQ(create(heap_size), 1u);
    }

    uint32_t path(const std::string& name) {
        recomp::copy_to_console(rdram, path_text, name.c_str(), static_cast<uint32_t>(name.size() + 1));
        return path_text;
    }
    // Where a block of `size` bytes aligned to 64 goes in the heap as it is now.
    uint32_t reference_block(uint32_t size) {
        uint32_t block = allocate_aligned(size, 64);
        free(block);
        return block;
    }
    bool holds(uint32_t address, const std::vector<uint8_t>& bytes) {
        return snapshot(address, static_cast<uint32_t>(bytes.size())) == bytes;
    }

    MemoryFileDevice device;
};

TEST_F(PackedFiles, TheLoaderReadsTheFileIntoTheEndOfItsBlockAndUnpacksItInPlace) {
    std::vector<uint8_t> data = picture_data(40);
    std::vector<uint8_t> file = little_endian_file(data);
    auto unpacked = static_cast<uint32_t>(data.size());
    auto file_size = static_cast<uint32_t>(file.size());
    ASSERT_LT(file_size, unpacked / 2);
    device.add_file("pictures.pak", file);

    uint32_t expected_block = reference_block(unpacked + 4);
    uint32_t block = call(func_80036750, {path("pictures.pak")});
    EXPECT_EQ(block, expected_block);
    EXPECT_EQ(block % 64, 0u);
    ASSERT_EQ(device.reads().size(), 2u);
    // The header into a word on the loader's stack, then the whole file from its start again,
    // ending where the unpacked data ends (rounded up to a word).
    MemoryFileDevice::Read header = device.reads()[0];
    EXPECT_EQ(header.position, 0u);
    EXPECT_EQ(header.length, 4u);
    EXPECT_GT(header.destination, stack_top - 0x100);
    EXPECT_LT(header.destination, stack_top);
    uint32_t offset = round_up_to_word(unpacked - file_size);
    EXPECT_EQ(device.reads()[1].destination, block + offset);
    EXPECT_EQ(device.reads()[1].position, 0u);
    EXPECT_EQ(device.reads()[1].length, file_size);
    EXPECT_EQ(load_u32(rdram, decoder_tag), file_size);
    EXPECT_EQ(load_u32(rdram, decoder_limit), unpacked);
    EXPECT_TRUE(holds(block, data));
    walk();
}

TEST_F(PackedFiles, TheNativeHeaderLoaderKeepsTheHeaderAndAllowsFourBytesMore) {
    std::vector<uint8_t> data = picture_data(25);
    std::vector<uint8_t> file = test_support::pack_stream(data).bytes;  // big-endian: the console's order
    auto unpacked = static_cast<uint32_t>(data.size());
    device.add_file("native.pak", file);

    uint32_t expected_block = reference_block(unpacked + 4);
    uint32_t block = call(func_80036690, {path("native.pak")});
    EXPECT_EQ(block, expected_block);
    ASSERT_EQ(device.reads().size(), 2u);
    EXPECT_EQ(device.reads()[1].destination, block + round_up_to_word(unpacked - static_cast<uint32_t>(file.size())));
    EXPECT_EQ(load_u32(rdram, decoder_tag), static_cast<uint32_t>(file.size()));
    EXPECT_EQ(load_u32(rdram, decoder_limit), unpacked + 4);
    EXPECT_TRUE(holds(block, data));
    walk();
}

// The game would read such a file from before its block (the offset is negative) and overwrite
// the heap there; the loader reads it behind the unpacked data in a block that holds both.
TEST_F(PackedFiles, AFileLongerThanItsUnpackedDataStaysInsideItsBlock) {
    std::vector<uint8_t> data = noise(64);
    std::vector<uint8_t> file = little_endian_file(data);
    auto unpacked = static_cast<uint32_t>(data.size());
    auto file_size = static_cast<uint32_t>(file.size());
    ASSERT_GT(file_size, unpacked + 4);
    device.add_file("noise.pak", file);

    uint32_t expected_block = reference_block(unpacked + file_size);
    uint32_t block = call(func_80036750, {path("noise.pak")});
    EXPECT_EQ(block, expected_block);
    ASSERT_EQ(device.reads().size(), 2u);
    MemoryFileDevice::Read read = device.reads()[1];
    EXPECT_EQ(read.destination, block + unpacked);
    EXPECT_EQ(read.position, 0u);
    EXPECT_EQ(read.length, file_size);
    EXPECT_TRUE(holds(block, data));
    heap_testing::WalkedHeap heap = walk();
    const heap_testing::WalkedBlock* holder = heap.block_holding(block);
    ASSERT_NE(holder, nullptr);
    EXPECT_LE(read.destination + read.length, holder->payload() + holder->size);

    // A file up to three bytes longer still fits the game's block of the size plus four.
    std::vector<uint8_t> short_data = noise(3);
    std::vector<uint8_t> short_file = little_endian_file(short_data);
    short_file.resize(6);  // the header and two bytes: one byte more than the data
    device.add_file("short.pak", short_file);
    uint32_t short_expected = reference_block(3 + 4);
    EXPECT_EQ(call(func_80036750, {path("short.pak")}), short_expected);
    EXPECT_EQ(device.reads().back().destination, short_expected);
    walk();
}

TEST_F(PackedFiles, TheByteReversalSwapsAllFourBytes) {
    struct Case {
        uint32_t word;
        uint32_t reversed;
    };
    for (Case c : {Case{0x11223344, 0x44332211}, Case{0, 0}, Case{0xFF000001, 0x010000FF}, Case{0x80, 0x80000000}}) {
        EXPECT_EQ(call(func_8002FF94, {c.word}), c.reversed) << std::hex << c.word;
        EXPECT_EQ(ctx.r2, recomp::sign_extend(c.reversed));  // kept sign-extended in v0
    }
}

TEST_F(PackedFiles, TheSuffixTestComparesFromTheEnd) {
    struct Case {
        std::string text;
        std::string suffix;
        uint32_t result;
    };
    const Case cases[] = {
        {"abc", "bc", 1}, {"abc", "xc", 0}, {"abc", "", 1},  {"c", "bc", 0},          {"abc", "abc", 1},
        {"", "", 1},      {"", "a", 0},     {"abc", "b", 0}, {"file.pak", ".pak", 1}, {"file.pak", ".PAK", 0},
    };
    constexpr uint32_t text = 0x80100100;
    constexpr uint32_t suffix = 0x80100200;
    for (const Case& c : cases) {
        recomp::copy_to_console(rdram, text, c.text.c_str(), static_cast<uint32_t>(c.text.size() + 1));
        recomp::copy_to_console(rdram, suffix, c.suffix.c_str(), static_cast<uint32_t>(c.suffix.size() + 1));
        EXPECT_EQ(call(func_8003662C, {text, suffix}), c.result) << c.text << " / " << c.suffix;
    }
}

}  // namespace

}  // namespace packed_files_test
