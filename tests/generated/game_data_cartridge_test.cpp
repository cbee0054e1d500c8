// The project's game-data cartridge: the image the build made and its digests, its layout, and
// its files, fonts, pictures and levels read back through the game's own code (the directory
// lookup, the file layer over the ROM device, the decoder, the text initialisation, the
// packed-file loader and the level build).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_data_digests.h"
#include "generated/routines.h"
#include "level_build_fixture.h"
#include "level_cartridge.h"
#include "recomp/routines.h"
#include "support/game_data_cartridge.h"
#include "support/game_data_files.h"
#include "support/level_file.h"
#include "support/synthetic_cartridge.h"

namespace {

namespace game_data = test_support::game_data;
using recomp::load_u32;

const std::vector<uint8_t>& image() {
    static const std::vector<uint8_t> bytes = game_data::build_image();
    return bytes;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// --- the image and its digests ------------------------------------------------------------------

TEST(GameDataImage, TheBuildWroteTheDescriptionsImageWithItsDigests) {
    EXPECT_EQ(read_file(game_data::built_image_path), image());
    EXPECT_EQ(test_support::expected_cartridge_digest(image()), game_data::built_image_xxh3);
    EXPECT_EQ(std::string(game_data::built_image_sha1).size(), 40u);
}

TEST(GameDataImage, OneChangedValueChangesOneByteAndTheDigest) {
    game_data::Description changed;
    changed.limit_memory_4mb = 1;
    std::vector<uint8_t> other = game_data::build_image(changed);
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < other.size(); ++i) {
        if (other[i] != image()[i]) differing.push_back(i);
    }
    EXPECT_EQ(differing, std::vector<std::size_t>{game_data::image_offset(0x800AB2E0)});
    EXPECT_NE(test_support::expected_cartridge_digest(other), test_support::expected_cartridge_digest(image()));
}

// Marks the bytes [offset, offset + size) as described, failing when one already was.
void claim(std::vector<bool>& described, std::size_t offset, std::size_t size, const std::string& what) {
    ASSERT_LE(offset + size, described.size()) << what;
    for (std::size_t i = offset; i < offset + size; ++i) {
        ASSERT_FALSE(described[i]) << what << " overlaps something else at image offset " << i;
        described[i] = true;
    }
}

TEST(GameDataImage, HoldsItsHeaderValuesOverlayAndFilesEachInItsOwnPlaceAndZerosElsewhere) {
    const std::vector<uint8_t>& bytes = image();
    ASSERT_EQ(bytes.size(), test_support::cartridge_size);
    std::vector<bool> described(bytes.size(), false);
    claim(described, 0, 4, "the byte-order mark");
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{0x80, 0x37, 0x12, 0x40}));
    claim(described, test_support::cartridge_name_offset, test_support::cartridge_name_length, "the header name");
    EXPECT_EQ(std::string(bytes.begin() + 0x20, bytes.begin() + 0x34), "Korvel Tamsk        ");
    for (const game_data::ConsoleValue& value : game_data::console_values()) {
        uint32_t offset = game_data::image_offset(value.address);
        claim(described, offset, value.bytes.size(), value.reader);
        EXPECT_TRUE(std::equal(value.bytes.begin(), value.bytes.end(), bytes.begin() + offset)) << value.reader;
    }
    claim(described, test_support::level_overlay_offset, test_support::level_overlay_size, "the level overlay");
    claim(described, test_support::file_directory_offset, test_support::file_directory_size, "the file directory");
    for (const test_support::StoredFile& file : game_data::directory_files()) {
        claim(described, file.offset, file.content.size(), file.path);
        EXPECT_TRUE(std::equal(file.content.begin(), file.content.end(), bytes.begin() + file.offset)) << file.path;
    }
    std::size_t stray = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        stray += !described[i] && bytes[i] != 0;
    }
    EXPECT_EQ(stray, 0u) << "bytes no description names are not 0";
}

TEST(GameDataImage, NoValueCoversTheEntryOfARecompiledRoutine) {
    for (const game_data::ConsoleValue& value : game_data::console_values()) {
        for (const recomp::RoutineInfo& routine : generated::game_routines()) {
            EXPECT_FALSE(routine.address >= value.address && routine.address < value.address + value.bytes.size())
                << value.reader << " covers func_" << std::hex << routine.address;
        }
    }
}

// --- the files through the game's code ----------------------------------------------------------

using level_testing::LevelBuildResult;

// The directory mounted as the game mounts it; each file looked up by the game's lookup and its
// stored bytes, where the lookup points, unpacked by the game's decoder.
class GameDataLookup : public test_support::ConsoleTest {};

TEST_F(GameDataLookup, EveryFileIsFoundWhereTheBuilderPutItAndUnpacksByteForByte) {
    generated_test::mount_file_directory(rdram, &ctx, image());
    constexpr uint32_t path = 0x80310000;
    constexpr uint32_t found = 0x80310100;  // address, size, flag
    constexpr uint32_t source = 0x80400000;
    constexpr uint32_t destination = 0x80500000;
    for (const game_data::GameFile& file : game_data::game_files()) {
        std::string rom_path = "rom:" + file.path;
        recomp::copy_to_console(rdram, path, rom_path.c_str(), static_cast<uint32_t>(rom_path.size() + 1));
        ASSERT_EQ(call(func_8007A97C, {path, found, found + 4, found + 8}), 1u) << file.path;
        std::vector<uint8_t> stored = game_data::stored_bytes(file);
        uint32_t address = load_u32(rdram, found);
        EXPECT_EQ(address, test_support::cartridge_pi_base + file.offset) << file.path;
        EXPECT_EQ(load_u32(rdram, found + 4), stored.size()) << file.path;
        std::vector<uint8_t> at(image().begin() + (address - test_support::cartridge_pi_base),
                                image().begin() + (address - test_support::cartridge_pi_base) + stored.size());
        ASSERT_EQ(at, stored) << file.path;
        if (file.packing == game_data::Packing::plain) {
            continue;
        }
        if (file.packing == game_data::Packing::game_packed) {
            std::reverse(at.begin(), at.begin() + 4);  // the size word turned big-endian, as the loader does
        }
        recomp::copy_to_console(rdram, source, at.data(), static_cast<uint32_t>(at.size()));
        uint32_t size = static_cast<uint32_t>(file.content.size());
        ASSERT_EQ(call(func_80019D40, {static_cast<uint32_t>(at.size()), source, size, destination}), 0u) << file.path;
        std::vector<uint8_t> unpacked(size);
        recomp::copy_from_console(unpacked.data(), rdram, destination, size);
        EXPECT_EQ(unpacked, file.content) << file.path;
    }
}

// The level-data overlay and both levels through the level build.
class GameDataLevels : public level_testing::LevelBuildTest {};

TEST_F(GameDataLevels, BothLevelsBuildFromTheImage) {
    for (uint32_t level : {0u, 1u}) {
        LevelBuildResult result = build(image(), level);
        ASSERT_TRUE(result.returned) << "level " << level << ": exit " << result.child.exit_status << " signal "
                                     << result.child.signal << "\n"
                                     << result.child.out << result.child.err;
        EXPECT_NE(result.v0, 0u) << "level " << level;
    }
}

// --- a damaged packed file ----------------------------------------------------------------------

using DamagedFile = test_support::ConsoleTest;

TEST_F(DamagedFile, TheDecodersCheckRefusesADamagedSizeAndADamagedStreamStaysInsideItsSize) {
    const game_data::GameFile file = game_data::game_files().front();  // data/packed.bin, a stream
    ASSERT_EQ(file.packing, game_data::Packing::stream);
    const uint32_t size = static_cast<uint32_t>(file.content.size());
    constexpr uint32_t source = 0x80300000;
    constexpr uint32_t destination = 0x80400000;
    struct Case {
        const char* name;
        std::size_t damaged_byte;
        uint32_t result;
    };
    for (Case c : {Case{"the size word's top byte", 0, 0xFFFFFFFF}, Case{"a byte of the stream", 200, 0}}) {
        std::vector<uint8_t> stream = game_data::stored_bytes(file);
        stream[c.damaged_byte] ^= 0x5A;
        recomp::copy_to_console(rdram, source, stream.data(), static_cast<uint32_t>(stream.size()));
        recomp::fill_console(rdram, destination, 0xEE, size + 64);
        EXPECT_EQ(call(func_80019D40, {static_cast<uint32_t>(stream.size()), source, size, destination}), c.result)
            << c.name;
        std::vector<uint8_t> written(size + 64);
        recomp::copy_from_console(written.data(), rdram, destination, size + 64);
        EXPECT_EQ(std::vector<uint8_t>(written.begin() + size, written.end()), std::vector<uint8_t>(64, 0xEE))
            << c.name << ": written past the declared size";
        EXPECT_NE(std::vector<uint8_t>(written.begin(), written.begin() + size), file.content) << c.name;
    }
}

}  // namespace
