// Texture dumps: which files a texture gives, the console memory they copy (by the load record
// of the tile's TMEM word and of its palette), their JSON form, and load records that reach
// past console memory.
#include "ulvo/texture_dumper.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temporary_folder.h"
#include "ulvo/rdp.h"
#include "ulvo/replacement_database.h"
#include "ulvo/state.h"
#include "ulvo/tmem_hash.h"

namespace texture_dumper_test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t memoryBytes = 0x4000;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes readBytes(const fs::path& path) {
    const std::string text = readText(path);
    return Bytes(text.begin(), text.end());
}

Ulvo::RDPLoadOperation loadRecord(Ulvo::RDPLoadKind kind, Ulvo::LoadTile tile, uint32_t address, uint8_t siz,
                                  uint16_t width) {
    Ulvo::RDPLoadOperation load;
    load.kind = kind;
    load.tile = tile;
    load.texture = {address, 0, siz, width};
    return load;
}

Ulvo::LoadTile bounds(uint8_t siz, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    Ulvo::LoadTile tile;
    tile.siz = siz;
    tile.uls = uls;
    tile.ult = ult;
    tile.lrs = lrs;
    tile.lrt = lrt;
    return tile;
}

class TextureDumperTest : public ::testing::Test {
protected:
    TextureDumperTest() {
        auto* bytes = reinterpret_cast<uint8_t*>(memory_.data());
        for (uint32_t i = 0; i < memoryBytes; i++) {
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        for (uint32_t i = 0; i < Ulvo::tmemBytes; i++) {
            state_.rdp->tmem[i] = static_cast<uint8_t>(i * 13 + 5);
        }
        state_.textureDumpPath = folder_.path();
    }

    // The console memory [address, address + count) as held in memory.
    Bytes memory(uint32_t address, uint32_t count) const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(memory_.data());
        return Bytes(bytes + address, bytes + address + count);
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    fs::path file(const std::string& name) const {
        return folder_.path() / name;
    }
    nlohmann::json json(const std::string& name) const {
        return nlohmann::json::parse(readText(file(name)));
    }

    std::vector<uint32_t> memory_ = std::vector<uint32_t>(memoryBytes / 4);
    uint32_t miIntr_ = 0;
    Ulvo::State state_{Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(memory_.data()), memoryBytes), &miIntr_, nullptr};
    test_support::TemporaryFolder folder_;
};

TEST_F(TextureDumperTest, ATextureWithoutPaletteGivesTmemTileAndTheTexelsItsLoadRead) {
    // A 16-bit image 16 texels wide (32 bytes a row), loaded from texel (2, 1) to row 3.
    Ulvo::LoadTile tile = bounds(2, 0, 0, 28, 12);
    tile.tmem = 64;
    tile.line = 2;
    state_.rdp->loadOperations[64] = loadRecord(Ulvo::RDPLoadKind::Tile, bounds(2, 8, 4, 36, 12), 0x100, 2, 16);

    Ulvo::TextureDumper(1, state_, tile, 8, 4, 0);

    EXPECT_EQ(files(), (std::set<std::string>{"0000000000000001.v5.tmem", "0000000000000001.v5.rice.rdram",
                                              "0000000000000001.v5.rice.json", "0000000000000001.v5.tile.json"}));
    EXPECT_EQ(readBytes(file("0000000000000001.v5.tmem")), Bytes(state_.rdp->tmem.begin(), state_.rdp->tmem.end()));
    // From 0x100 + 1 row + 2 texels: the larger of 3 loaded rows (96) and 4 rows of 32 bytes.
    EXPECT_EQ(readBytes(file("0000000000000001.v5.rice.rdram")), memory(0x124, 128));
    const nlohmann::json rice = json("0000000000000001.v5.rice.json");
    EXPECT_EQ(rice["type"], "Tile");
    EXPECT_EQ(rice["texture"], (nlohmann::json{{"address", 0x100}, {"fmt", 0}, {"siz", 2}, {"width", 16}}));
    EXPECT_EQ(rice["tile"]["uls"], 8);
    EXPECT_EQ(rice["tile"]["lrt"], 12);

    // Keys in byte order, an indent of 4 and one final newline.
    const std::string tileText = readText(file("0000000000000001.v5.tile.json"));
    EXPECT_EQ(tileText.rfind("{\n    \"height\": 4,\n    \"tile\": {\n        \"cms\": 0,\n        \"cmt\": 0,\n"
                             "        \"fmt\": 0,\n        \"line\": 2,\n",
                             0),
              0u)
        << tileText;
    EXPECT_NE(tileText.find("\n        \"tmem\": 64,\n        \"uls\": 0,\n        \"ult\": 0\n    },\n"
                            "    \"tlut\": \"None\",\n    \"width\": 8\n}\n"),
              std::string::npos)
        << tileText;
    EXPECT_EQ(tileText.back(), '\n');
    EXPECT_NE(tileText[tileText.size() - 2], '\n');
}

TEST_F(TextureDumperTest, AColourIndexedTextureTakesItsPaletteFromTheWordOfItsPalette) {
    // A 4-bit CI texture with palette 2: the palette load is the record of TMEM word 288.
    Ulvo::LoadTile tile = bounds(0, 0, 0, 124, 12);
    tile.fmt = 2;
    tile.palette = 2;
    state_.rdp->loadOperations[256] = loadRecord(Ulvo::RDPLoadKind::TLUT, bounds(2, 0, 0, 60, 0), 0x800, 2, 16);
    state_.rdp->loadOperations[288] = loadRecord(Ulvo::RDPLoadKind::TLUT, bounds(2, 4, 0, 60, 0), 0x200, 2, 16);
    // The tile's own word was last written by a palette load: no loaded rows (h = 0), so the
    // count is the larger of 16 bytes a row and the 8-byte stride, times 4 rows.
    state_.rdp->loadOperations[0] = loadRecord(Ulvo::RDPLoadKind::TLUT, bounds(2, 0, 0, 60, 0), 0x300, 2, 4);

    Ulvo::TextureDumper(0xABCDEF, state_, tile, 32, 4, 0x8000);

    const std::string base = "0000000000abcdef.v5";
    EXPECT_EQ(files(),
              (std::set<std::string>{base + ".tmem", base + ".rice.rdram", base + ".rice.json",
                                     base + ".rice.palette.rdram", base + ".rice.palette.json", base + ".tile.json"}));
    EXPECT_EQ(readBytes(file(base + ".rice.rdram")), memory(0x300, 64));
    EXPECT_EQ(json(base + ".rice.json")["type"], "TLUT");
    // From texel 1 of the palette image, 15 entries of 8 bytes.
    EXPECT_EQ(readBytes(file(base + ".rice.palette.rdram")), memory(0x202, 120));
    const nlohmann::json palette = json(base + ".rice.palette.json");
    EXPECT_EQ(palette["type"], "TLUT");
    EXPECT_EQ(palette["texture"]["address"], 0x200);
    EXPECT_EQ(json(base + ".tile.json")["tlut"], "RGBA16");
}

TEST_F(TextureDumperTest, APaletteLoadOfNoBytesGivesItsRecordAloneAndTheTlutIsNamedByItsBits) {
    // An 8-bit tile takes word 256 whatever its palette; that load covers no bytes.
    state_.rdp->loadOperations[256] = loadRecord(Ulvo::RDPLoadKind::TLUT, bounds(2, 4, 0, 0, 0), 0x200, 2, 16);
    struct Case {
        uint64_t hash;
        uint32_t tlut;
        const char* name;
    };
    for (const Case& c : {Case{0x10, 0xC000, "IA16"}, Case{0x11, 0x4000, "None"}, Case{0x12, 0x8000, "RGBA16"}}) {
        SCOPED_TRACE(c.name);
        Ulvo::LoadTile tile = bounds(1, 0, 0, 28, 12);
        tile.palette = 5;
        Ulvo::TextureDumper(c.hash, state_, tile, 8, 4, c.tlut);
        const std::string base = Ulvo::ReplacementDatabase::hashToString(c.hash) + ".v5";
        EXPECT_TRUE(fs::exists(file(base + ".rice.palette.json")));
        EXPECT_FALSE(fs::exists(file(base + ".rice.palette.rdram")));
        EXPECT_EQ(json(base + ".rice.palette.json")["tile"]["uls"], 4);
        EXPECT_EQ(json(base + ".tile.json")["tlut"], c.name);
    }
}

TEST_F(TextureDumperTest, ABlockLoadStartsAtItsRowAndSpansTheLargerOfItsTexelsAndTheTileRows) {
    Ulvo::LoadTile tile = bounds(2, 0, 0, 28, 12);
    tile.line = 16;  // 128-byte TMEM rows
    // 64 16-bit texels from row 2 of an image 32 texels wide.
    state_.rdp->loadOperations[0] = loadRecord(Ulvo::RDPLoadKind::Block, bounds(2, 0, 2, 63, 0x800), 0x400, 2, 32);

    Ulvo::TextureDumper(0x20, state_, tile, 8, 4, 0);

    EXPECT_EQ(readBytes(file("0000000000000020.v5.rice.rdram")), memory(0x480, 512));
    EXPECT_EQ(json("0000000000000020.v5.rice.json")["type"], "Block");
}

TEST_F(TextureDumperTest, LoadsReachingPastConsoleMemoryWriteOnlyWhatLiesInside) {
    struct Case {
        uint64_t hash;
        uint32_t address;
        size_t written;
    };
    // Each 16-bit load covers 4 rows of 32 bytes.
    for (const Case& c :
         {Case{0x30, memoryBytes - 32, 32}, Case{0x31, memoryBytes + 4, 0}, Case{0x32, 0xFFFFFFF0u, 0}}) {
        SCOPED_TRACE(c.hash);
        state_.rdp->loadOperations[0] = loadRecord(Ulvo::RDPLoadKind::Tile, bounds(2, 0, 0, 60, 12), c.address, 2, 16);
        state_.rdp->loadOperations[256] =
            loadRecord(Ulvo::RDPLoadKind::TLUT, bounds(2, 0, 0, 0x3FC, 0x3FC), c.address, 2, 0xFFFF);
        Ulvo::TextureDumper(c.hash, state_, bounds(2, 0, 0, 60, 12), 16, 4, 0x8000);
        const std::string base = Ulvo::ReplacementDatabase::hashToString(c.hash) + ".v5";
        const Bytes texels = readBytes(file(base + ".rice.rdram"));
        EXPECT_EQ(texels.size(), c.written);
        if (c.written != 0) {
            EXPECT_EQ(texels, memory(c.address, static_cast<uint32_t>(c.written)));
        }
        EXPECT_EQ(readBytes(file(base + ".rice.palette.rdram")).size(), c.written);
    }
}

TEST_F(TextureDumperTest, AMissingDumpFolderSkipsEveryFileSilently) {
    state_.textureDumpPath = folder_.path() / "missing";
    state_.rdp->loadOperations[0] = loadRecord(Ulvo::RDPLoadKind::Tile, bounds(2, 0, 0, 60, 12), 0x100, 2, 16);
    ::testing::internal::CaptureStderr();
    Ulvo::TextureDumper(1, state_, bounds(2, 0, 0, 60, 12), 16, 4, 0x8000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(state_.textureDumpPath));
}

}  // namespace

}  // namespace texture_dumper_test
