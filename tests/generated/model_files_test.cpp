// Model files: loading through the file layer into the game heap and relocating in place, the
// packed-name suffix, the whole-file loaders and their failures, the copy of part display lists
// and the scan for a display list's first matrix.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "heap_fixture.h"
#include "memory_file_device.h"
#include "model_file_builder.h"

namespace model_files_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_u32;

constexpr uint32_t path_text = 0x80100000;
constexpr uint32_t heap_size = 0x40000;
constexpr uint32_t packed_suffix = 0x80097B10;
constexpr uint32_t segment_14 = 0x0E000000;

// Runs each test on a freshly created heap of heap_size bytes with an in-memory file device behind
// the file layer, so a test adds its files to the device first and then calls the loader with a
// console address from path().
class ModelFiles : public heap_testing::HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        device.install(rdram, &ctx);
        ASSERT_EQ(create(heap_size), 1u);
        // The suffix is written to console memory, where the game code reads it; 5 bytes are the
        // four characters and the closing zero.
        recomp::copy_to_console(rdram, packed_suffix, ".pak", 5);
    }
    // Each call overwrites the one buffer at path_text, so the returned address holds only the
    // latest name. The size is one more than the name's length, to take the closing zero along.
    uint32_t path(const std::string& name) {
        recomp::copy_to_console(rdram, path_text, name.c_str(), static_cast<uint32_t>(name.size() + 1));
        return path_text;
    }

    MemoryFileDevice device;
};

TEST_F(ModelFiles, AModelIsReadWholeAndItsSegment14AddressesBecomeConsoleAddresses) {
    device.add_file("ship.mdl", model_file(2));
    // Only the low half, 2, counts as the number of records; the whole word would be 65538 records
    // and would run far past the file.
    uint32_t model = call(func_800272D4, {path("ship.mdl"), 0x10002});  // the count's low 16 bits
    ASSERT_NE(model, 0u);
    EXPECT_EQ(model % 16, 0u);
    EXPECT_EQ(device.open_files(), 0u);
    // With two records the file is laid out as: material array at 24, list array at 32, the
    // materials at 40 and 48, the texture record at 56, the lists at 72 and 80. Each expected
    // address is the model's address plus one of these.
    for (uint32_t n = 0; n < 2; ++n) {
        uint32_t record = model + 12 * n;
        uint32_t materials = load_u32(rdram, record + 4);
        uint32_t lists = load_u32(rdram, record + 8);
        EXPECT_EQ(materials, model + materials_offset(2)) << n;
        EXPECT_EQ(lists, model + materials_offset(2) + 8) << n;
        EXPECT_EQ(load_u32(rdram, lists), model + first_list_offset(2));
        EXPECT_EQ(load_u32(rdram, lists + 4), model + first_list_offset(2) + 8);
        EXPECT_EQ(load_u32(rdram, load_u32(rdram, materials) + 4), model + materials_offset(2) + 32)
            << "the texture record, relocated once though both records share it";
    }
}

// Calls the relocation directly on a file copied to a fixed address, so neither the loader nor a
// heap block is involved and single words can be changed beforehand.
TEST_F(ModelFiles, RelocationLeavesConsoleAddressesAloneAndStopsAtTheCount) {
    constexpr uint32_t base = 0x80210000;
    std::vector<uint8_t> file = model_file(2);
    recomp::copy_to_console(rdram, base, file.data(), static_cast<uint32_t>(file.size()));
    const uint32_t materials = base + materials_offset(2);
    // The second material pointer is already a console address, and so is the first material's
    // texture word (both left alone); a record count of 1 leaves the second record.
    store_u32(rdram, materials + 4, 0x80123450);
    // The first material lies 16 bytes behind the start of the material array, and its texture
    // address is its second word: 24 + 16 + 4 = 44 bytes into the file.
    store_u32(rdram, base + materials_offset(2) + 16 + 4, 0x80440000);
    call(func_800271B8, {base, 1});
    EXPECT_EQ(load_u32(rdram, base + 4), materials);
    EXPECT_EQ(load_u32(rdram, materials), materials + 16);
    EXPECT_EQ(load_u32(rdram, materials + 4), 0x80123450u);
    EXPECT_EQ(load_u32(rdram, materials + 16 + 4), 0x80440000u);
    EXPECT_EQ(load_u32(rdram, base + 12 + 4), segment_14 | materials_offset(2)) << "record 1 untouched";
    call(func_800271B8, {base, 0});
    EXPECT_EQ(load_u32(rdram, base + 12 + 4), segment_14 | materials_offset(2)) << "count 0: nothing";
}

// The suffix has four characters, so the five of "x.pak" are just enough for the packed loader.
// The two files differ in their storage but hold the same model, so the same checks fit both.
TEST_F(ModelFiles, OnlyANameLongerThanTheSuffixTakesThePackedLoader) {
    // "x.pak" goes through the packed loader (the file is packed); ".pak" itself is read whole.
    device.add_file("x.pak", packed_game_file(model_file(1)));
    device.add_file(".pak", model_file(1));
    for (const char* name : {"x.pak", ".pak"}) {
        SCOPED_TRACE(name);
        uint32_t model = call(func_800272D4, {path(name), 1});
        ASSERT_NE(model, 0u);
        EXPECT_EQ(load_u32(rdram, model + 4), model + materials_offset(1));
        EXPECT_EQ(load_u32(rdram, load_u32(rdram, model + 8)), model + first_list_offset(1));
    }
}

TEST_F(ModelFiles, WholeFileLoadsAnswerZeroWhenTheFileOrTheRoomIsMissingAndCloseTheFile) {
    std::vector<uint8_t> content(100);
    for (size_t n = 0; n < content.size(); ++n) {
        content[n] = static_cast<uint8_t>(n * 3);
    }
    device.add_file("data.bin", content);
    // Twice the size of the whole heap, so no block can be found for it even when everything is
    // free.
    device.add_file("huge.bin", std::vector<uint8_t>(2 * heap_size));
    uint32_t block = call(func_8002F9AC, {path("data.bin"), 64});
    ASSERT_NE(block, 0u);
    EXPECT_EQ(block % 64, 0u);
    EXPECT_EQ(snapshot(block, 100), content);
    EXPECT_NE(call(func_8002F990, {path("data.bin")}), 0u);
    EXPECT_EQ(call(func_8002F9AC, {path("missing.bin"), 16}), 0u);
    EXPECT_EQ(call(func_8002F9AC, {path("huge.bin"), 16}), 0u);
    EXPECT_EQ(call(func_800272D4, {path("missing.mdl"), 1}), 0u) << "nothing to relocate";
    // One check covers the loads above, successful and failed: a path that left its file open
    // would still be counted here.
    EXPECT_EQ(device.open_files(), 0u);

    constexpr uint32_t buffer = 0x80180000;
    call(func_8002FA2C, {path("data.bin"), buffer});
    EXPECT_EQ(snapshot(buffer, 100), content);
    // Forgets the reads of the successful load, so the list below stays empty only if neither the
    // zero destination nor the missing file leads to a read.
    device.clear_reads();
    call(func_8002FA2C, {path("data.bin"), 0});
    call(func_8002FA2C, {path("missing.bin"), buffer});
    EXPECT_TRUE(device.reads().empty());
    EXPECT_EQ(device.open_files(), 0u);
}

// The number of parts is the half-word at the start of the source, and the word at offset 8 of
// each model points to its list array. With a count of 2, the words at 0x40 and 0x44 are copied
// and the one at 0x48 has to survive.
TEST_F(ModelFiles, ThePartListsOfOneModelAreCopiedIntoAnother) {
    constexpr uint32_t destination = 0x80210000;
    constexpr uint32_t source = 0x80220000;
    recomp::store_u16(rdram, source, 2);
    store_u32(rdram, source + 8, source + 0x40);
    store_u32(rdram, source + 0x40, 0x80111111);
    store_u32(rdram, source + 0x44, 0x80222222);
    store_u32(rdram, destination + 8, destination + 0x40);
    store_u32(rdram, destination + 0x48, 0x80333333);  // a third part stays
    call(func_80027294, {destination, source});
    EXPECT_EQ(load_u32(rdram, destination + 0x40), 0x80111111u);
    EXPECT_EQ(load_u32(rdram, destination + 0x44), 0x80222222u);
    EXPECT_EQ(load_u32(rdram, destination + 0x48), 0x80333333u);
}

// Commands are two words each. The answer is the second word of the 0xDA command, returned as it
// stands; reaching it means entering the first inner list, coming back at its 0xDF and going on to
// the second.
TEST_F(ModelFiles, TheMatrixScanFollowsCallsAndAnswersZeroWithoutAMatrix) {
    constexpr uint32_t outer = 0x80210000;
    constexpr uint32_t inner = 0x80211000;
    auto put = [this](uint32_t at, std::vector<uint32_t> words) {
        for (size_t n = 0; n < words.size(); ++n) {
            store_u32(rdram, at + 4 * static_cast<uint32_t>(n), words[n]);
        }
    };
    // The outer list calls a list without a matrix, then one with.
    put(inner, {0xE7000000, 0, 0xDF000000, 0});
    put(inner + 0x100, {0xD9000000, 0, 0xDA380003, 0x01234560, 0xDF000000, 0});
    put(outer, {0xFD100000, 0, 0xDE000000, inner, 0xDE010000, inner + 0x100, 0xDF000000, 0});
    EXPECT_EQ(call(func_80027394, {outer}), 0x01234560u);
    // Offset 16 is the third command, the call of the list with the matrix. An end command there
    // leaves only the list without one to be scanned.
    put(outer + 16, {0xDF000000, 0});  // the second call is gone: no matrix anywhere
    EXPECT_EQ(call(func_80027394, {outer}), 0u);
}

}  // namespace

}  // namespace model_files_test
