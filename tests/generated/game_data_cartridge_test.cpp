// The project's game-data cartridge: the image the build made and its digests, its layout, and
// its files, fonts, pictures and levels read back through the game's own code (the directory
// lookup, the file layer over the ROM device, the decoder, the text initialisation, the
// packed-file loader and the level build), and its audio microcode data through the runtime's
// task runner and the translated audio microcode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "audio_microcode/rsp_data_memory.h"
#include "frontend/front_end_layout.h"
#include "game_data_digests.h"
#include "generated/audio_game_data.h"
#include "generated/routines.h"
#include "host/rsp_microcode.h"
#include "level_build_fixture.h"
#include "level_cartridge.h"
#include "math/light_layout.h"
#include "object_scene.h"
#include "osrt/os_task.h"
#include "recomp/memory.h"
#include "recomp/routines.h"
#include "recomp/rsp.h"
#include "sound/music_player_layout.h"
#include "sound/synth_layout.h"
#include "support/game_data_cartridge.h"
#include "support/game_data_files.h"
#include "support/level_file.h"
#include "support/synthetic_cartridge.h"
#include "system/game_state_layout.h"
#include "triggers/effect_layout.h"
#include "triggers/trigger_layout.h"
#include "units/unit_layout.h"
#include "world/collision_probe.h"

namespace game_data_cartridge_test {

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

// The boot segment as the game start's DMA brings it: the code's place and the main data.
void place_boot_segment(uint8_t* rdram) {
    constexpr uint32_t boot_segment_address = 0x80000400;
    constexpr uint32_t boot_segment_size = 0x100000;
    uint32_t offset = game_data::image_offset(boot_segment_address);
    recomp::copy_to_console(rdram, boot_segment_address, image().data() + offset, boot_segment_size);
}

const game_data::GameFile& game_file(const std::string& path) {
    static const std::vector<game_data::GameFile> files = game_data::game_files();
    auto found = std::find_if(files.begin(), files.end(), [&path](const game_data::GameFile& file) {
        return file.path == path;
    });
    if (found == files.end()) {
        throw std::runtime_error("no file " + path);
    }
    return *found;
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
        if (other[i] != image()[i]) {
            differing.push_back(i);
        }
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

// The video set-up copies the mode of the console's TV type (its index pair at 0x800A57D4) from
// the mode table at 0x800B4420 and hands it to the video interface: each mode the image offers
// must show a picture there, a 16-bit frame buffer scaled to the screen; a mode of zeros is a
// blanked interface and a window that stays black.
TEST(GameDataImage, EveryTvTypesVideoModesShowASixteenBitPicture) {
    auto image_word = [](uint32_t address) {
        const uint8_t* at = image().data() + game_data::image_offset(address);
        return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
    };
    for (uint32_t tv_type = 0; tv_type < 3; ++tv_type) {
        for (uint32_t slot = 0; slot < 4; ++slot) {
            const uint32_t index = image_word(0x800A57D4 + 16 * tv_type + 4 * slot);
            const uint32_t mode = 0x800B4420 + 80 * index;
            SCOPED_TRACE("TV type " + std::to_string(tv_type) + ", slot " + std::to_string(slot) + ", mode " +
                         std::to_string(index));
            EXPECT_EQ(image_word(mode + 0x04) & 3, 2u) << "control: 16-bit pixels";
            EXPECT_NE(image_word(mode + 0x1C), 0u) << "horizontal start";
            EXPECT_NE(image_word(mode + 0x20), 0u) << "x scale";
            EXPECT_NE(image_word(mode + 0x2C), 0u) << "y scale of the first field";
            EXPECT_NE(image_word(mode + 0x30), 0u) << "vertical start of the first field";
        }
    }
}

// --- the level's view through the game's code --------------------------------------------------

// The single player's view of a level, laid out and built by the game's own routines from the
// image's values: what a level frame draws through. With the scales, the camera and the view
// builder's data missing (0), the view has no pixels, its scissor is empty and its projection is
// not finite, so a level frame draws nothing at all.
class GameDataView : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t view = 0x80143458;  // the first player view
    static constexpr uint32_t list = 0x80300000;
    static constexpr uint32_t display_list_head = 0x801013E8;
    static constexpr uint32_t full_screen_scissor = 1280u << 12 | 960u;  // 320 x 240 in quarter pixels

    void SetUp() override {
        ConsoleTest::SetUp();
        game_data::plant_values(rdram, game_data::console_values());
        recomp::store_u32(rdram, 0x8015FBF8, 320);  // the screen's width and height
        recomp::store_u32(rdram, 0x8015FCCC, 240);
        recomp::store_u32(rdram, 0x800AADAC, 1);  // one player
        recomp::store_u16(rdram, 0x80163D10, 0);  // this frame's copies: the first
        recomp::store_u32(rdram, display_list_head, list);
    }
    // The player's third-person camera as its set-up leaves it (field of view, distance and
    // aspect from the image; the focus above the spawn point, pitched by the set-up's 10
    // degrees), built by the view builder with the level's near plane.
    static constexpr uint32_t camera = 0x80200000;
    static constexpr float spawn_x = 32.0f, spawn_z = -48.0f;
    void build_players_camera() {
        recomp::fill_console(rdram, camera, 0, 960);
        auto store_point = [&](uint32_t address, float x, float y, float z) {
            recomp::store_f32(rdram, address, x);
            recomp::store_f32(rdram, address + 4, y);
            recomp::store_f32(rdram, address + 8, z);
        };
        store_point(camera + 0x000, spawn_x, recomp::load_f32(rdram, 0x800962E8), spawn_z);  // focus: level 0's height
        store_point(camera + 0x00C, 10.0f, 0.0f, 0.0f);                                      // angles
        recomp::store_u32(rdram, camera + 0x064, 1);                                         // third person
        recomp::store_u32(rdram, camera + 0x0A4, load_u32(rdram, 0x800962EC));               // distance
        recomp::store_u32(rdram, camera + 0x0BC, load_u32(rdram, 0x800962F0));               // field of view
        recomp::store_u32(rdram, camera + 0x0C0, load_u32(rdram, 0x80096160));               // aspect
        recomp::store_u32(rdram, 0x80141E0C, load_u32(rdram, 0x80098EA0));                   // the level's near plane
        recomp::store_f32(rdram, 0x80141E10, 4000.0f);                                       // and its far one
        call(func_80009AC0, {camera});
    }
    std::vector<uint32_t> written() const {
        std::vector<uint32_t> words;
        for (uint32_t at = list; at < load_u32(rdram, display_list_head); at += 4) {
            words.push_back(load_u32(rdram, at));
        }
        return words;
    }
};

// One player's layout: the view covers the screen, and both commands that set its scissor (the
// layout's and the view change's) give the screen in quarter pixels.
TEST_F(GameDataView, TheSinglePlayersViewAndItsScissorsCoverTheScreen) {
    call(func_80001F40, {});
    call(func_80069658, {view});
    const uint32_t viewport = view + 0x368;
    EXPECT_EQ(recomp::load_s16(rdram, viewport), 640) << "viewport scale x: twice the width";
    EXPECT_EQ(recomp::load_s16(rdram, viewport + 2), 480) << "viewport scale y: twice the height";
    EXPECT_EQ(written(), (std::vector<uint32_t>{0xDC080008, viewport, 0xED000000, full_screen_scissor}));

    recomp::store_u32(rdram, display_list_head, list);
    call(func_8002F01C, {view, 1});
    const std::vector<uint32_t> change = written();
    ASSERT_GE(change.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>(change.end() - 2, change.end()),
              (std::vector<uint32_t>{0xED000000, full_screen_scissor}))
        << "the view change's scissor";
}

// The player's third-person camera as its set-up leaves it (field of view, distance and aspect
// from the image; the focus above the spawn point, pitched by the set-up's 10 degrees), built
// by the view builder: a finite projection and view, the eye above the floor, and the focus
// straight ahead of the eye at the orbit's length (a positive distance puts the eye on the other
// side, looking away from the unit).
TEST_F(GameDataView, ThePlayersCameraLooksAtItsFocusFromAboveWithAFiniteProjection) {
    build_players_camera();

    for (uint32_t matrix : {camera + 0x0CC, camera + 0x190}) {  // projection, view
        for (uint32_t element = 0; element < 16; ++element) {
            EXPECT_TRUE(std::isfinite(recomp::load_f32(rdram, matrix + 4 * element)))
                << (matrix == camera + 0x0CC ? "projection" : "view") << " element " << element;
        }
    }
    EXPECT_GT(recomp::load_f32(rdram, camera + 0x0CC), 0.0f) << "the projection's x scale";
    EXPECT_GT(recomp::load_f32(rdram, camera + 0x018 + 4), 0.0f) << "the eye's height";
    EXPECT_LT(recomp::load_f32(rdram, camera + 0x3B4), 0.0f) << "the vertical frustum slope, stored negative";

    // The focus in the view's space (points are row vectors, the translation in row 3).
    float seen[3] = {};
    for (uint32_t column = 0; column < 3; ++column) {
        seen[column] = recomp::load_f32(rdram, camera + 0x190 + 48 + 4 * column);
        for (uint32_t row = 0; row < 3; ++row) {
            seen[column] += recomp::load_f32(rdram, camera + 4 * row) *
                            recomp::load_f32(rdram, camera + 0x190 + 16 * row + 4 * column);
        }
    }
    const float length = std::abs(recomp::load_f32(rdram, 0x800962EC));
    EXPECT_NEAR(seen[0], 0.0f, 0.01f) << "the focus is straight ahead";
    EXPECT_NEAR(seen[1], 0.0f, 0.01f) << "the focus is straight ahead";
    EXPECT_NEAR(seen[2], -length, 0.01f) << "the focus lies in front of the eye (-z) at the orbit's length";
}

// Model drawing's visibility pass with the image's scale of the frustum: the player's unit at
// the spawn point, its feet and its head, is seen by the player's camera. (With a scale of 0 the
// frustum is a line and nothing off the view's axis is drawn: the unit never was.)
TEST_F(GameDataView, ThePlayersUnitPassesTheModelVisibilityTestOfItsCamera) {
    build_players_camera();
    constexpr uint32_t position = 0x80201000, seen_views = 0x80201010;
    for (float height : {0.0f, static_cast<float>(game_data::unit_model_height)}) {
        SCOPED_TRACE("height " + std::to_string(height));
        recomp::store_f32(rdram, position, spawn_x);
        recomp::store_f32(rdram, position + 4, height);
        recomp::store_f32(rdram, position + 8, spawn_z);
        recomp::fill_console(rdram, seen_views, 0, 16);
        EXPECT_EQ(call(func_8002F1A0, {camera, seen_views, position, load_u32(rdram, 0x80097B0C), 0u}), 1u);
        EXPECT_EQ(load_u32(rdram, seen_views), camera);
    }
}

// The unit drawing's distance of the player's unit in its camera: the eye's distance from the
// unit (at most the orbit's length plus the focus's height above the unit) times the view's
// field of view over the image's divisor. It must pick the finest level of detail and stay
// within the far limit: with a divisor of 1 the distance was 60 times too large and the unit
// was never drawn.
TEST_F(GameDataView, ThePlayersUnitSeenByItsCameraIsDrawnAtTheFinestLevelOfDetail) {
    const float eye_distance = std::abs(recomp::load_f32(rdram, 0x800962EC)) + recomp::load_f32(rdram, 0x800962E4);
    const float field_of_view = recomp::load_f32(rdram, 0x800962F0);
    const float drawing_distance = eye_distance * field_of_view / recomp::load_f32(rdram, 0x80099DC8);
    const uint32_t class_0_detail = load_u32(rdram, 0x800A5798);
    EXPECT_LT(drawing_distance, recomp::load_f32(rdram, class_0_detail + 4)) << "level 0's threshold";
    EXPECT_LT(drawing_distance, recomp::load_f32(rdram, 0x80099DD8)) << "the far limit";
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

// Level 1's spawn point: after the build, the level record's player start list (+0x1C) and unit
// placements (+0x20) hold the start and the placement it names, the table ended after it.
TEST_F(GameDataLevels, LevelOnesRecordLeadsToItsSpawnPointAfterTheBuild) {
    LevelBuildResult result = build(image(), 1);
    ASSERT_TRUE(result.returned) << "exit " << result.child.exit_status << " signal " << result.child.signal << "\n"
                                 << result.child.out << result.child.err;
    const game_data::SpawnPoint spawn = game_data::level_spawn_point();
    const uint32_t start = load_u32(rdram, result.v0 + 0x1C);
    const uint32_t placement = load_u32(rdram, result.v0 + 0x20);
    EXPECT_EQ(load_u32(rdram, start), spawn.start_word);
    EXPECT_EQ(load_u32(rdram, start + 0x0C), spawn.unit_id);
    EXPECT_EQ(load_u32(rdram, placement), spawn.unit_type);
    EXPECT_EQ(load_u32(rdram, placement + 0x04), spawn.unit_id);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(recomp::load_f32(rdram, placement + 0x0C + 4 * axis), spawn.position[axis]) << "axis " << axis;
    }
    EXPECT_EQ(load_u32(rdram, placement + game_data::unit_placement_size), 0u) << "the placements' end";
}

// Level 1's pickup: after the build its record (+0x28) shows the second body entry's display
// list; the game's placement on the image's data makes a shown kind-4 object of its type at its
// position, the list as its model and a box around the 16-unit square the list draws.
TEST_F(GameDataLevels, LevelOnesPickupIsPlacedFromItsRecordWithItsModelsList) {
    LevelBuildResult result = build(image(), 1);
    ASSERT_TRUE(result.returned) << "exit " << result.child.exit_status << " signal " << result.child.signal << "\n"
                                 << result.child.out << result.child.err;
    const game_data::LevelPickup pickup = game_data::level_pickup();
    const uint32_t list = load_u32(rdram, result.v0 + 0x28);
    const uint32_t nodes = load_u32(rdram, result.v0 + 0x34);
    const uint32_t model = load_u32(rdram, list + 0x04);
    EXPECT_EQ(load_u32(rdram, list), pickup.type);
    EXPECT_NE(model, 0u);
    EXPECT_NE(model, load_u32(rdram, nodes + 0x04)) << "the room's list, not the pickup's";
    EXPECT_EQ(load_u32(rdram, list + game_data::pickup_record_size), 0u) << "the list's end";
    // The model calls its part's list, which calls the part's material and then its geometry: a
    // load of the four vertices, which lie right after the geometry's end command and keep their
    // colour through the build's tint.
    const uint32_t part_list = load_u32(rdram, model + 4);
    EXPECT_EQ(load_u32(rdram, load_u32(rdram, part_list + 4)) >> 24, 0xD9u) << "the material's geometry mode";
    const uint32_t geometry = load_u32(rdram, part_list + 8 + 4);
    const uint32_t vertices = load_u32(rdram, geometry + 4);
    EXPECT_EQ(load_u32(rdram, geometry) >> 24, 0x01u);
    EXPECT_EQ(vertices, geometry + 0x20);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(load_u32(rdram, vertices + 16 * k + 12), 0xE0404000u) << "vertex " << k;
    }

    place_boot_segment(rdram);
    generated_test::ObjectScene scene(rdram, &ctx);
    scene.initialise(level_testing::object_pool_block);
    call(func_8004EE94, {list});
    ASSERT_EQ(load_u32(rdram, 0x80164580), 1u) << "pickups placed";
    const uint32_t object = load_u32(rdram, 0x801643F0);
    ASSERT_NE(object, 0u);
    EXPECT_EQ(scene.list(generated_test::objects::new_list_a), std::vector<int>{scene.index_of(object)});
    EXPECT_EQ(load_u32(rdram, object + 0x18), pickup.type);
    EXPECT_EQ(load_u32(rdram, object + 0x1C), model);
    EXPECT_EQ(load_u32(rdram, object + 0x64), 1u) << "shown";
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(recomp::load_f32(rdram, object + 0x2C + 4 * axis), pickup.position[axis]) << "axis " << axis;
    }
    // The square spans 16 units across and 16 up around its position, turned by its heading.
    const float low_y = recomp::load_f32(rdram, object + 0x48), high_y = recomp::load_f32(rdram, object + 0x54);
    EXPECT_NEAR(low_y, pickup.position[1], 1e-3);
    EXPECT_NEAR(high_y, pickup.position[1] + 16.0f, 1e-3);
    for (uint32_t axis : {0u, 2u}) {
        EXPECT_LE(recomp::load_f32(rdram, object + 0x44 + 4 * axis), pickup.position[axis]) << "axis " << axis;
        EXPECT_GE(recomp::load_f32(rdram, object + 0x50 + 4 * axis), pickup.position[axis]) << "axis " << axis;
    }
}

// Level 1's lantern, lit by the game's own code from the image's data. The build relocates the
// level's rule program; with it in GameState +0xAC (where the level preparation copies the
// record's +0x6C) the trigger load step installs it, and each frame runs as a level frame runs
// them: the update walker over row 0 of the image's enable bytes, then the trigger frame step,
// the clock 20 ms on. The first frame's rule makes the lantern's effect; its script's light step
// makes a flickering kind-18 light, whose dynamic light (the kind that lights models) fades in
// at the lantern's place and radius and then flickers between the lantern's two colours. The
// rule fires once. Near the end of the light's hold the script makes the next light, and the
// first one, faded out, frees itself and its slot.
namespace lights = generated::math;
namespace effect_fields = generated::triggers::effect;

class GameDataLantern : public GameDataLevels {
protected:
    static constexpr uint32_t light_table = 0x80300000;  // where the light-table set-up's block would lie
    static constexpr uint32_t first_clock = 1000;
    static constexpr uint32_t frame_time = 20;
    static constexpr uint32_t effect_kind = generated::triggers::effect_kind, light_kind = 18;

    // Builds level 1 in a child, then sets up what the level preparation leaves for the rules:
    // the image's main data, a fresh object pool, the light table reset, the rule program
    // installed.
    void SetUp() override {
        GameDataLevels::SetUp();
        LevelBuildResult result = build(image(), 1);
        ASSERT_TRUE(result.returned) << "exit " << result.child.exit_status << " signal " << result.child.signal << "\n"
                                     << result.child.out << result.child.err;
        rules = load_u32(rdram, result.v0 + 0x6C);
        ASSERT_NE(rules, 0u) << "level 1 has a rule program";
        generated_test::install_function_map({});
        place_boot_segment(rdram);
        scene.emplace(rdram, &ctx);
        scene->initialise(level_testing::object_pool_block);
        recomp::store_u32(rdram, lights::dynamic_light_table, light_table);
        call(func_8003E868, {});  // the dynamic-light reset
        recomp::store_u32(rdram, generated::triggers::trigger_header, rules);
        recomp::store_u32(rdram, generated::system::level_clock, first_clock);
        call(func_8001EA88, {});  // the trigger load step
    }

    // One level frame at `clock`: the update walker (row 0), then the trigger frame step.
    void run_frame(uint32_t clock) {
        recomp::store_u32(rdram, generated::system::level_clock, clock);
        call(func_80046ED4, {0});
        call(func_8001EBC0, {});
    }

    // The objects of `kind` on the lists in use.
    std::vector<uint32_t> objects_of(uint32_t kind) const {
        std::vector<uint32_t> found;
        for (uint32_t head : {generated_test::objects::active_list_a, generated_test::objects::active_list_b,
                              generated_test::objects::new_list_a, generated_test::objects::new_list_b}) {
            for (int index : scene->list(head)) {
                uint32_t record = scene->record(index);
                if (load_u32(rdram, record + 8) == kind) {
                    found.push_back(record);
                }
            }
        }
        return found;
    }
    uint32_t light(uint32_t slot) const {
        return light_table + lights::dynamic_light::size * slot;
    }
    std::array<uint8_t, 3> colour_of(uint32_t slot) const {
        namespace fields = lights::dynamic_light;
        return {recomp::load_u8(rdram, light(slot) + fields::red), recomp::load_u8(rdram, light(slot) + fields::green),
                recomp::load_u8(rdram, light(slot) + fields::blue)};
    }
    // Whether the colour lies byte by byte between the lantern's two colours.
    static bool between_the_lanterns_colours(const std::array<uint8_t, 3>& colour) {
        const game_data::LevelLight lantern = game_data::level_light();
        for (uint32_t channel = 0; channel < 3; ++channel) {
            const uint32_t shift = 24 - 8 * channel;
            const uint8_t a = static_cast<uint8_t>(lantern.colours[0] >> shift);
            const uint8_t b = static_cast<uint8_t>(lantern.colours[1] >> shift);
            if (colour[channel] < std::min(a, b) || colour[channel] > std::max(a, b)) {
                return false;
            }
        }
        return true;
    }

    uint32_t rules = 0;
    std::optional<generated_test::ObjectScene> scene;
};

TEST_F(GameDataLantern, TheFirstFramesRuleMakesTheLanternsEffectOnce) {
    const game_data::LevelLight lantern = game_data::level_light();
    ASSERT_EQ(objects_of(effect_kind).size(), 0u);
    run_frame(first_clock);
    const std::vector<uint32_t> effects = objects_of(effect_kind);
    ASSERT_EQ(effects.size(), 1u) << "the first frame's rule";
    EXPECT_EQ(recomp::load_u8(rdram, effects[0] + effect_fields::variant), lantern.variant);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(recomp::load_f32(rdram, effects[0] + effect_fields::position + 4 * axis), lantern.position[axis])
            << "axis " << axis;
    }
    EXPECT_EQ(recomp::load_u16(rdram, lights::dynamic_light_live_count), 0u) << "its script runs from the next frame";
    for (uint32_t frame = 1; frame < 30; ++frame) {
        run_frame(first_clock + frame * frame_time);
    }
    EXPECT_EQ(objects_of(effect_kind), effects) << "the rule fired once and the effect lives on";
}

TEST_F(GameDataLantern, TheEffectsLightFadesInAtTheLanternAndFlickersBetweenItsColours) {
    const game_data::LevelLight lantern = game_data::level_light();
    run_frame(first_clock);
    run_frame(first_clock + frame_time);
    const std::vector<uint32_t> lights = objects_of(light_kind);
    ASSERT_EQ(lights.size(), 1u) << "the script's light step";
    ASSERT_EQ(recomp::load_u16(rdram, lights::dynamic_light_live_count), 1u);
    const uint32_t slot = 0;
    namespace fields = lights::dynamic_light;
    EXPECT_EQ(recomp::load_u16(rdram, light(slot) + fields::generation), 1u) << "the first light after the reset";
    EXPECT_EQ(recomp::load_u8(rdram, light(slot) + fields::kind), fields::lights_models);
    const std::array<float, 3> place = {lantern.position[0], lantern.position[1] + lantern.lift, lantern.position[2]};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(recomp::load_f32(rdram, light(slot) + fields::x + 4 * axis), place[axis]) << "axis " << axis;
    }
    EXPECT_EQ(recomp::load_f32(rdram, light(slot) + fields::squared_radius),
              float(lantern.radius) * float(lantern.radius));

    // Fading in: every channel rises from black; once the fade is over, every frame's colour
    // lies between the lantern's two, drawn anew each frame.
    std::vector<std::array<uint8_t, 3>> fading, lit;
    const uint32_t created = first_clock + frame_time;
    for (uint32_t clock = created + frame_time; clock <= created + lantern.fade_in + 40 * frame_time;
         clock += frame_time) {
        run_frame(clock);
        (clock - created < lantern.fade_in ? fading : lit).push_back(colour_of(slot));
    }
    ASSERT_GE(fading.size(), 2u);
    EXPECT_LT(fading.front()[0], fading.back()[0]) << "red rises";
    EXPECT_LT(fading.front()[1], fading.back()[1]) << "green rises";
    for (const std::array<uint8_t, 3>& colour : lit) {
        EXPECT_TRUE(between_the_lanterns_colours(colour))
            << int(colour[0]) << " " << int(colour[1]) << " " << int(colour[2]);
    }
    EXPECT_NE(std::count(lit.begin(), lit.end(), lit.front()), static_cast<std::ptrdiff_t>(lit.size()))
        << "the colour flickers";
    EXPECT_EQ(objects_of(light_kind), lights) << "one light, holding";
}

TEST_F(GameDataLantern, TheScriptRelightsTheLanternAsItsLightGoesOut) {
    const game_data::LevelLight lantern = game_data::level_light();
    run_frame(first_clock);
    run_frame(first_clock + frame_time);  // the first light, in slot 0
    const uint32_t created = first_clock + frame_time;
    ASSERT_EQ(objects_of(light_kind).size(), 1u) << "the script's light step";
    const uint32_t first_light = objects_of(light_kind)[0];
    run_frame(created + lantern.relight - 10 * frame_time);
    EXPECT_EQ(objects_of(light_kind).size(), 1u) << "before the wait is over";
    uint32_t clock = created + lantern.relight - 9 * frame_time;
    for (; clock <= created + lantern.relight + 2 * frame_time; clock += frame_time) {
        run_frame(clock);
    }
    ASSERT_EQ(objects_of(light_kind).size(), 2u) << "the next light, while the first fades out";
    EXPECT_EQ(recomp::load_u16(rdram, lights::dynamic_light_live_count), 2u);
    EXPECT_EQ(recomp::load_u16(rdram, light(1) + lights::dynamic_light::generation), 2u) << "the next slot";
    const uint32_t first_ends = created + lantern.fade_in + lantern.hold + lantern.fade_out;
    for (; clock <= first_ends + lantern.fade_in + 2 * frame_time; clock += frame_time) {
        run_frame(clock);
    }
    const std::vector<uint32_t> lights = objects_of(light_kind);
    ASSERT_EQ(lights.size(), 1u) << "the first light freed itself";
    EXPECT_NE(lights[0], first_light);
    EXPECT_EQ(recomp::load_u16(rdram, lights::dynamic_light_live_count), 1u);
    EXPECT_EQ(recomp::load_u16(rdram, light(0) + lights::dynamic_light::generation), 0u) << "its slot released";
    EXPECT_TRUE(between_the_lanterns_colours(colour_of(1))) << "the next light at full";
    EXPECT_EQ(objects_of(effect_kind).size(), 1u) << "one lantern";
}

// The four built-in actions, which the load step put in slots 1 to 4 of level 1's action
// table, each end the mission: action k sets mission-end flag k + 1 and no other.
TEST_F(GameDataLantern, EachBuiltInActionSetsItsMissionEndFlag) {
    namespace rule = generated::triggers;
    for (uint32_t action = 1; action <= 4; ++action) {
        for (uint32_t flag : rule::mission_end_flags) {
            recomp::store_u32(rdram, rule::flag_address(flag), 0);
        }
        EXPECT_EQ(call(func_8001F7C8, {action, 1}), 1u) << "action " << action;
        for (uint32_t flag : rule::mission_end_flags) {
            EXPECT_EQ(rule::flag_state(rdram, flag), flag == action + 1 ? 1u : 0u)
                << "action " << action << ", flag " << flag;
        }
    }
}

// --- the audio microcode's data through the translated microcode --------------------------------

// An audio task on the image's microcode data, run as the runtime runs one: the task runner copies
// the data from where the boot's DMA put it into data memory and the host's lookup picks the
// translated microcode, whose every command is reached through the image's dispatch table.
class GameDataAudioMicrocode : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t task_address = 0x80300000;
    static constexpr uint32_t list_address = 0x80300100;
    static constexpr uint32_t samples = 0x80300400;
    static constexpr uint32_t decoder_state = 0x80300600;
    static constexpr uint32_t decoded = 0x80300800;

    void SetUp() override {
        ConsoleTest::SetUp();
        place_boot_segment(rdram);
        recomp::set_rsp_ucode_lookup(host::select_rsp_microcode);
    }
    void TearDown() override {
        recomp::set_rsp_ucode_lookup(nullptr);
    }

    bool run_task(const std::vector<std::pair<uint32_t, uint32_t>>& commands) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            recomp::store_u32(rdram, list_address + 8 * static_cast<uint32_t>(i), commands[i].first);
            recomp::store_u32(rdram, list_address + 8 * static_cast<uint32_t>(i) + 4, commands[i].second);
        }
        osrt::OSTask task{};
        task.type = osrt::audio_task_type;
        task.ucode = host::audio_ucode_address;
        task.ucode_data = generated::audio::microcode_data;
        task.ucode_data_size = 2048;
        task.data_ptr = list_address;
        task.data_size = 8 * static_cast<uint32_t>(commands.size());
        std::memcpy(recomp::host_address(rdram, task_address), &task, sizeof(task));  // console words are in host order
        return recomp::run_rsp_task(rdram,
                                    reinterpret_cast<const osrt::OSTask*>(recomp::host_address(rdram, task_address)));
    }
};

// Two compressed frames (scale 10, predictor 0, every code 1) decode with the image's nibble
// masks and multipliers, its output scale and residual weight and its zero codebook to 32
// samples of 1 << 10; the data commands around the decoder move them, a zero command between
// them does nothing, and the volume and rate commands leave their words.
TEST_F(GameDataAudioMicrocode, TheImagesDispatchTableAndConstantsRunAFrameOfTheTranslatedMicrocode) {
    for (uint32_t frame = 0; frame < 2; ++frame) {
        recomp::store_u8(rdram, samples + 9 * frame, 0xA0);
        recomp::fill_console(rdram, samples + 9 * frame + 1, 0x11, 8);
    }
    recomp::fill_console(rdram, decoded, 0xEE, 80);
    constexpr uint32_t opcode_shift = 24;
    const std::vector<std::pair<uint32_t, uint32_t>> list = {
        {4u << opcode_shift | 24u << 12 | 0x000, samples},  // load the frames to 0x4F0
        {1u << opcode_shift | (decoder_state & 0xFFFFFF),
         1u << 28 | 64u << 16 | 0x100},                     // decode after 0x5F0's history
        {0, 0},                                             // a zero command: nothing
        {6u << opcode_shift | 64u << 12 | 0x120, decoded},  // save the 32 samples
        {14u << opcode_shift, 0x1234},                      // the second rate's low half
        {9u << opcode_shift, 0x00050006},                   // a volume word
    };
    ASSERT_TRUE(run_task(list));
    for (uint32_t sample = 0; sample < 32; ++sample) {
        EXPECT_EQ(recomp::load_u16(rdram, decoded + 2 * sample), 1u << 10) << "sample " << sample;
    }
    EXPECT_EQ(recomp::load_u32(rdram, decoded + 64), 0xEEEEEEEEu) << "saved past the samples";
    EXPECT_EQ(generated::audio_microcode::dmem_load_u16(0xFEA), 0x1234);
    EXPECT_EQ(generated::audio_microcode::dmem_load_u32(0xFE2), 0x00050006u);
}

// --- the sound banks and constants the player and synthesizer read -----------------------------

namespace sound = generated::sound;
namespace pv = sound::physical_voice;

// Console memory holding the image's boot segment, as the boot copies it.
class ImageMainData : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        place_boot_segment(rdram);
    }
    // The text at `address`: printable characters up to a terminating zero, or nullopt.
    std::optional<std::string> text_at(uint32_t address) const {
        std::string text;
        for (uint32_t i = 0; i < 64; ++i) {
            const uint8_t c = recomp::load_u8(rdram, address + i);
            if (c == 0) {
                return text;
            }
            if (c < 0x20 || c > 0x7E) {
                return std::nullopt;
            }
            text += static_cast<char>(c);
        }
        return std::nullopt;
    }
};

class GameDataSound : public ImageMainData {};

// Each sample bank installed by the game over its samples file, as the music player's
// initialisation and the audio start-up do, and each of its waves given to a voice by the
// synthesizer's decoder parameter entry: every wave is compressed, keeps its length (whole
// frames of 9 bytes, which the entry would round down to), lies inside its samples file, loads a
// codebook of order × predictors × 16 bytes and has frames whose headers name a predictor the
// codebook holds; its tuning is -60 semitones, so note 0x3C sounds at the wave's own rate and the
// notes the songs and effects play, below 72, at ratios up to 2 (at a tuning of 0 their ratios
// pass the player's highest and the player silences the notes). (Waves of another type played
// with no codebook at all: the voice loaded 0 bytes from address 8.)
TEST_F(GameDataSound, EverySampleBankWaveIsACompressedWaveOfWholeFramesInItsSamplesWithItsCodebook) {
    constexpr uint32_t bank = 0x80300000;
    constexpr uint32_t samples = 0x80310000;
    constexpr uint32_t voice = 0x80320000;
    // Where the voice keeps its decoder state: a looped wave's start state is copied there.
    constexpr uint32_t voice_loop_state = 0x80330000;
    struct Bank {
        const char* bank_path;
        const char* samples_path;
        uint32_t waves;
    };
    for (auto [bank_path, samples_path, expected_waves] :
         {Bank{"snd/bank.pkd", "snd/smp.raw", static_cast<uint32_t>(game_data::music_waves.size())},
          Bank{"snd/efx.pkd", "snd/esmp.raw", 2}}) {
        const std::vector<uint8_t>& sample_data = game_file(samples_path).content;
        recomp::copy_to_console(rdram, bank, game_file(bank_path).content.data(),
                                static_cast<uint32_t>(game_file(bank_path).content.size()));
        recomp::copy_to_console(rdram, samples, sample_data.data(), static_cast<uint32_t>(sample_data.size()));
        call(func_8007EF10, {bank, samples});
        uint32_t waves = load_u32(rdram, bank + sound::sample_bank::wave_count);
        ASSERT_EQ(waves, expected_waves) << bank_path;
        for (uint32_t i = 0; i < waves; ++i) {
            SCOPED_TRACE(std::string(bank_path) + " wave " + std::to_string(i));
            EXPECT_EQ(recomp::load_f32(rdram, load_u32(rdram, bank + sound::sample_bank::tunings) + 4 * i), -60.0f);
            uint32_t wave = load_u32(rdram, load_u32(rdram, bank + sound::sample_bank::waves) + 4 * i);
            ASSERT_EQ(recomp::load_u8(rdram, wave + sound::wave_record::type), sound::wave_record::compressed_type);
            uint32_t length = load_u32(rdram, wave + sound::wave_record::length);
            recomp::fill_console(rdram, voice, 0, pv::size);
            recomp::store_u32(rdram, voice + pv::loop_state, voice_loop_state);
            call(func_80082AD8, {voice, 5, wave});
            EXPECT_EQ(load_u32(rdram, wave + sound::wave_record::length), length) << "not whole frames";
            EXPECT_GT(length, 0u);
            uint32_t data = load_u32(rdram, wave + sound::wave_record::data);
            ASSERT_GE(data, samples);
            ASSERT_LE(data - samples + length, sample_data.size());
            uint32_t book = load_u32(rdram, wave + sound::wave_record::codebook);
            uint32_t order = load_u32(rdram, book);
            uint32_t predictors = load_u32(rdram, book + 4);
            EXPECT_EQ(order, 2u);
            EXPECT_GE(predictors, 1u);
            EXPECT_EQ(load_u32(rdram, voice + pv::codebook_size), order * predictors * 16);
            for (uint32_t frame = data; frame < data + length; frame += 9) {
                EXPECT_LT(recomp::load_u8(rdram, frame) & 0x0Fu, predictors) << "frame at " << frame - data;
            }
        }
    }
}

// The pitch ratio of a pitch in semitones, as the player's pitch update forms it from the
// image's constants (the argument in single precision, then the exponential): an octave
// doubles, with the exponential's terms close enough to be heard in tune.
TEST_F(GameDataSound, ThePitchExponentialOfTheImagesConstantsDoublesEachOctave) {
    double scale = recomp::load_f64(rdram, sound::player_constant::pitch_scale);
    for (int semitones : {-24, -12, -7, -1, 0, 1, 7, 12}) {
        call_with(func_8007ED7C, static_cast<float>(semitones * scale));
        double expected = std::exp2(semitones / 12.0);
        EXPECT_NEAR(f0(), expected, expected * 1e-3) << semitones << " semitones";
    }
    EXPECT_EQ(recomp::load_f64(rdram, sound::player_constant::ratio_limit), 2.0)
        << "an octave up is the highest ratio sent";
}

// --- the library's math on the image's data ---------------------------------------------------

// Every routine the image's rule tables and effect scripts name is a built routine of the game,
// so no rule or effect of a level ends the program at the function lookup.
class GameDataRoutineTables : public ImageMainData {
protected:
    static bool built(uint32_t address) {
        for (const recomp::RoutineInfo& routine : generated::game_routines()) {
            if (routine.address == address) {
                return routine.built;
            }
        }
        return false;
    }
};

// The player start's unit entry takes row 1, column 0 of the behaviour routines (player creation
// makes the entry's row word 1): the image names the player's routine there, and every handler
// of the command table's row 0 (the row of the standing animation the unit starts in), which the
// player's routine calls through the function lookup, is built. The image's variant that fails
// loudly names, in that entry, an address where no routine starts.
TEST_F(GameDataRoutineTables, ThePlayersRoutineAndEveryHandlerOfItsCommandRowAreBuilt) {
    namespace units = generated::units;
    constexpr uint32_t player_row = 1, commands = 13;
    const uint32_t player_entry = units::unit_kind_params + units::unit_kind_row_size * player_row;
    EXPECT_EQ(load_u32(rdram, player_entry), units::player_unit_routine);
    EXPECT_TRUE(built(units::player_unit_routine));
    for (uint32_t command = 0; command < commands; ++command) {
        const uint32_t handler = load_u32(rdram, units::unit_command_table + 4 * command);
        EXPECT_TRUE(built(handler)) << "command " << command << ": " << std::hex << handler;
    }
    game_data::plant_values(rdram, game_data::console_values(game_data::missing_routine_description()));
    EXPECT_EQ(load_u32(rdram, player_entry), game_data::address_without_routine);
    EXPECT_FALSE(built(game_data::address_without_routine));
}

TEST_F(GameDataRoutineTables, EveryRoutineOfTheRuleTablesAndEffectScriptsIsBuilt) {
    struct Table {
        const char* name;
        uint32_t address;
        uint32_t entries;
    };
    for (const Table table :
         {Table{"condition", generated::triggers::condition_routines, 16},
          Table{"action", generated::triggers::action_routines, game_data::rule_code::set_flag + 1}}) {
        for (uint32_t code = 0; code < table.entries; ++code) {
            const uint32_t routine = load_u32(rdram, table.address + 4 * code);
            EXPECT_TRUE(routine == 0 || built(routine))
                << table.name << " code " << code << ": " << std::hex << routine;
        }
    }
    constexpr uint32_t variants = 59;  // 0 to 58
    uint32_t scripts = 0;
    for (uint32_t variant = 0; variant < variants; ++variant) {
        uint32_t step = load_u32(rdram, generated::triggers::effect_script_table + 4 * variant);
        scripts += step != 0;
        for (; step != 0 && load_u32(rdram, step) != 0; step += generated::triggers::script_step_size) {
            EXPECT_TRUE(built(load_u32(rdram, step)))
                << "variant " << variant << ": " << std::hex << load_u32(rdram, step);
        }
    }
    EXPECT_EQ(scripts, 1u) << "the lantern's";
}

// Every page the image's page table describes runs routines that are built: the page machine
// calls each slot through the function lookup, which ends the program at an address no built
// routine has.
TEST_F(GameDataRoutineTables, EveryRoutineOfThePageTableIsBuilt) {
    constexpr uint32_t pages = 12;
    uint32_t described = 0;
    for (uint32_t page = 0; page < pages; ++page) {
        const uint32_t record = load_u32(rdram, generated::frontend::front_end_pages + 4 * page);
        if (record == 0) {
            continue;
        }
        ++described;
        const game_data::PageRoutines routines = game_data::page_routines(page);
        const uint32_t expected[] = {routines.enter, routines.draw, routines.first_update, routines.second_update};
        for (uint32_t slot = 0; slot < 4; ++slot) {
            const uint32_t routine = load_u32(rdram, record + 4 * slot);
            EXPECT_EQ(routine, expected[slot]) << "page " << page << " slot " << slot;
            EXPECT_TRUE(built(routine)) << "page " << page << " slot " << slot << ": " << std::hex << routine;
        }
    }
    EXPECT_EQ(described, 8u) << "pages 0 to 7";
}

// --- the main menu's data -----------------------------------------------------------------------

class GameDataMainMenu : public ImageMainData {
protected:
    ::testing::AssertionResult names_text(uint32_t address) const {
        std::optional<std::string> text = text_at(address);
        if (text && !text->empty()) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no text at " << std::hex << address;
    }
};

// The labels and values the main menu and its options print, the tables of texts its values
// index (as far as the values reach), and the help lists its pages show: each entry's icons are
// icons of the front end's bundle and its lines are texts.
TEST_F(GameDataMainMenu, EveryTextTableAndHelpListTheMenuPrintsHoldsTexts) {
    const uint32_t texts[] = {0x80098198, 0x80098204, 0x80098B8C, 0x80098B94, 0x80098BA0, 0x80098BAC, 0x80098BB8,
                              0x80098BC0, 0x80098BC8, 0x80098BD4, 0x80098BEC, 0x80098BF8, 0x80098C08, 0x80098C18,
                              0x80098C20, 0x80098C28, 0x80098C38, 0x80098C44, 0x80098C50, 0x80098C58};
    for (uint32_t address : texts) {
        EXPECT_TRUE(names_text(address));
    }
    struct Table {
        const char* name;
        uint32_t address;
        uint32_t entries;
    };
    for (const Table& table : {Table{"start choices", 0x800A73A0, 2}, Table{"multiplayer modes", 0x800A73A8, 4},
                               Table{"third option", 0x800A725C, 2}}) {
        for (uint32_t i = 0; i < table.entries; ++i) {
            EXPECT_TRUE(names_text(load_u32(rdram, table.address + 4 * i))) << table.name << " " << i;
        }
    }
    const std::vector<uint8_t> icons = game_data::front_end_bundle();
    const uint32_t icon_count =
        test_support::big_endian_word_at(icons, 0) / 4;  // the offset table ends at the first image
    for (uint32_t list : {0x800A73E8u, 0x800A7438u}) {
        const uint32_t count = load_u32(rdram, list);
        EXPECT_GT(count, 0u) << std::hex << list;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t entry = load_u32(rdram, list + 4 + 4 * i);
            EXPECT_LT(recomp::load_u8(rdram, entry), icon_count) << std::hex << list << " entry " << i;
            EXPECT_LT(recomp::load_u8(rdram, entry + 1), icon_count) << std::hex << list << " entry " << i;
            EXPECT_LE(recomp::load_u8(rdram, entry + 2), 1u) << "layout";
            const uint32_t lines = recomp::load_u8(rdram, entry + 3);
            EXPECT_GT(lines, 0u);
            for (uint32_t line = 0; line < lines; ++line) {
                EXPECT_TRUE(names_text(load_u32(rdram, entry + 4 + 4 * line))) << std::hex << list << " entry " << i;
            }
        }
    }
    int32_t previous_row = 0;
    for (uint32_t row = 0; row < 6; ++row) {  // rows top to bottom, above the bottom line at 195
        const auto y = static_cast<int32_t>(load_u32(rdram, 0x800A7E98 + 4 * row));
        EXPECT_GT(y, previous_row) << row;
        EXPECT_LT(y, 195) << row;
        previous_row = y;
    }
}

// The menu's two bundles are files of the image, named by the paths its enter routine loads,
// and hold every image its draws take at the size they draw it (a palette and w × h indices).
TEST_F(GameDataMainMenu, BothBundlesAreFilesOfTheImageHoldingEveryImageTheMenuDrawsAtItsSize) {
    struct Draw {
        uint32_t path;  // the address of the bundle's path
        uint32_t image;
        uint32_t width;
        uint32_t height;
    };
    const Draw draws[] = {{0x80098B58, 1, 320, 240}, {0x80098B58, 2, 142, 13}, {0x80098B58, 3, 112, 13},
                          {0x80098B74, 1, 13, 13},   {0x80098B74, 2, 34, 12},  {0x80098B74, 3, 159, 164}};
    for (const Draw& draw : draws) {
        std::optional<std::string> path = text_at(draw.path);
        ASSERT_TRUE(path && path->starts_with("rom:")) << std::hex << draw.path;
        const std::vector<uint8_t>& bundle = game_file(path->substr(4)).content;
        const uint32_t table_end = test_support::big_endian_word_at(bundle, 0);
        ASSERT_LT(4 * draw.image, table_end) << *path << " image " << draw.image;
        const uint32_t start = test_support::big_endian_word_at(bundle, 4 * draw.image);
        const uint32_t end = 4 * (draw.image + 1) < table_end
                                 ? test_support::big_endian_word_at(bundle, 4 * (draw.image + 1))
                                 : static_cast<uint32_t>(bundle.size());
        EXPECT_EQ(end - start, 512 + draw.width * draw.height) << *path << " image " << draw.image;
    }
}

class GameDataText : public ImageMainData {};

// Each font of the font file that both font sets name, read as the text printer reads it (the
// record's glyph height, texture width and texture offset, the character's glyph number and the
// glyph's s, t and width): the texels a glyph's rectangle shows (w x h from (s, t), 8-bit
// intensity-alpha) lie inside the font's own record, some of them are opaque, and no two
// characters show the same texels, so printed text can be read. (Every texture byte was 0, and
// each font's texture ran on into the next font's record: the printed text was see-through.)
TEST_F(GameDataText, EveryGlyphThePrinterDrawsShowsALetterOfItsOwnFromItsFontsTexture) {
    for (uint32_t set : {0u, 1u}) {
        SCOPED_TRACE("font set " + std::to_string(set));
        std::optional<std::string> path = text_at(load_u32(rdram, 0x800AF8D0 + 4 * set));
        ASSERT_TRUE(path && path->starts_with("rom:"));
        const std::vector<uint8_t>& file = game_file(path->substr(4)).content;
        auto word = [&file](uint32_t offset) {
            return test_support::big_endian_word_at(file, offset);
        };
        const uint32_t fonts = word(0);
        ASSERT_GE(fonts, 3u) << "the menu's rows print with font 2";
        for (uint32_t font = 0; font < fonts; ++font) {
            const uint32_t record = word(4 + 4 * font);
            const uint32_t record_end = font + 1 < fonts ? word(8 + 4 * font) : static_cast<uint32_t>(file.size());
            const uint32_t height = word(record + 0x04), width = word(record + 0x0C);
            const uint32_t texture = record + word(record + 0x14);
            std::set<std::vector<uint8_t>> letters;
            for (char code = '!'; code <= '~'; ++code) {
                SCOPED_TRACE("font " + std::to_string(font) + ", '" + code + "'");
                const uint8_t glyph = file[record + 0x18 + static_cast<uint32_t>(code)];
                ASSERT_NE(glyph, 255u) << "no glyph";
                const uint32_t entry = record + 0x98 + 4 * glyph;
                const uint32_t s = file[entry], t = file[entry + 1], w = file[entry + 2];
                std::vector<uint8_t> texels;
                for (uint32_t y = 0; y < height; ++y) {
                    for (uint32_t x = 0; x < w; ++x) {
                        const uint32_t offset = texture + (t + y) * width + s + x;
                        ASSERT_LT(offset, record_end) << "texel (" << x << ", " << y << ")";
                        texels.push_back(file[offset]);
                    }
                }
                EXPECT_TRUE(std::any_of(texels.begin(), texels.end(), [](uint8_t texel) {
                    return (texel & 0x0F) != 0;
                })) << "every texel is see-through";
                EXPECT_TRUE(letters.insert(texels).second) << "the same texels as another character";
            }
        }
    }
}

// The save pages (the controller-pak page) print every line of their page table, and their
// listing's texts, at the scale the image gives them, 1; that scale stays the text printer's
// until the next page sets its own, so the main menu after the pak page prints at it too. The
// front end's screen scale, which places the listing's columns, is 1 as well. (Both were 0: the
// pak page's and the main menu's text was drawn zero pixels wide.)
TEST_F(GameDataText, TheSavePagesPrintEachLineOfTheirTableAtScaleOne) {
    EXPECT_EQ(recomp::load_f32(rdram, 0x80096A40), 1.0f) << "the save pages' text scale";
    EXPECT_EQ(recomp::load_f32(rdram, 0x80095A4C), 1.0f) << "the front end's screen scale";
    const uint32_t lines[] = {0x80096730, 0x80096750, 0x80096780, 0x800967A0, 0x800967CC, 0x800967F0, 0x80096810,
                              0x8009682C, 0x80096850, 0x80096860, 0x80096888, 0x80096894, 0x800968B8, 0x800968CC,
                              0x800968F4, 0x8009690C, 0x80096928, 0x80096960, 0x80096980, 0x800969A0, 0x800969C8,
                              0x800969EC, 0x80096A10, 0x80096BBC, 0x80096BC4, 0x80096BCC};
    for (uint32_t address : lines) {
        const std::optional<std::string> text = text_at(address);
        EXPECT_TRUE(text && !text->empty()) << "no line at " << std::hex << address;
    }
    for (uint32_t column = 0; column < 5; ++column) {
        const float x = recomp::load_f32(rdram, 0x80096BD4 + 4 * column);
        EXPECT_GE(x, 0.0f) << "listing column " << column;
        EXPECT_LT(x, 320.0f) << "listing column " << column;
    }
}

class GameDataMath : public ImageMainData {};

// The float sine and cosine follow the real ones across the reduction's range; a not-a-number
// or a huge argument gives 0. (With no data the polynomial's terms are 0 and the reduction
// divides by nothing: the frame start built its projection from zeros.)
TEST_F(GameDataMath, TheFloatSineAndCosineOfTheImagesDataFollowTheRealOnes) {
    for (float x : {-7.0f, -1.5f, -0.25f, 0.001f, 0.5f, 1.0f, 1.5f, 2.0f, 3.14159f, 10.0f, 100.0f}) {
        call_with(func_80086E50, x);
        EXPECT_NEAR(f0(), std::sin(x), 1e-5) << "sine of " << x;
        call_with(func_80084650, x);
        EXPECT_NEAR(f0(), std::cos(x), 1e-5) << "cosine of " << x;
    }
    for (float x : {std::nanf(""), 1e9f}) {
        call_with(func_80086E50, x);
        EXPECT_EQ(f0(), 0.0f) << x;
        call_with(func_80084650, x);
        EXPECT_EQ(f0(), 0.0f) << x;
    }
}

// The fixed-point sine's quadrant: 0 at angle 0, the largest entry at a quarter turn, the sine
// of 45 degrees halfway, negated in the second half of the turn.
TEST_F(GameDataMath, TheFixedPointSineReadsTheImagesQuadrant) {
    struct Case {
        uint32_t angle;
        int32_t sine;
    };
    for (Case c : {Case{0, 0}, Case{0x2000, 23170}, Case{0x4000, 32767}, Case{0x8000, 0}, Case{0xC000, -32767}}) {
        EXPECT_EQ(static_cast<int32_t>(call(func_80086FF0, {c.angle})), c.sine) << std::hex << c.angle;
    }
}

// A perspective of 60 degrees: the cotangent of 30 degrees on the vertical, the normalisation
// 2^17 / (near + far); the random generator starts from a state that moves.
TEST_F(GameDataMath, APerspectiveAndTheRandomGeneratorRunOnTheImagesData) {
    constexpr uint32_t matrix = 0x80300000;
    constexpr uint32_t normalisation = 0x80300100;
    call_with(func_80086340, matrix, normalisation, 60.0f, 4.0f / 3.0f, 10.0f, 1000.0f, 1.0f);
    EXPECT_NEAR(recomp::load_f32(rdram, matrix + 4 * 5), std::sqrt(3.0f), 1e-5);
    EXPECT_NEAR(recomp::load_f32(rdram, matrix), std::sqrt(3.0f) * 3.0f / 4.0f, 1e-5);
    EXPECT_EQ(recomp::load_u16(rdram, normalisation), 131072 / 1010);
    uint32_t first = call(func_80087410, {});
    uint32_t second = call(func_80087410, {});
    EXPECT_NE(first, second);
    EXPECT_LT(first, 1u << 30);
}

// --- the level's world, the player's unit and the HUD ------------------------------------------

// The room's floor under the level preparation's world steps on the image's data: after a
// level's build, the bounds of its nodes, the spatial tree over them (the room's node in the
// level-0 cell, the tree's level table and starting lowest y from the image) and the probes'
// constants, the ground search around the spawn point finds the floor at height 0, facing up, in
// the room's one node: from above (the probe down) and from below (the probe up). (Without the
// level table every level's cell (0, 0) was node 0, so the query put the node into its chain
// once per level and chained it to itself; the search walked it for ever.)
TEST_F(GameDataLevels, TheGroundSearchAroundTheSpawnPointFindsEachRoomsFloor) {
    constexpr uint32_t bump_top = 0x8007CAD8, bump_end = 0x8007CADC, bump_start = 0x80620000;
    constexpr uint32_t origin = 0x80300000, point = 0x80300010;
    const game_data::SpawnPoint spawn = game_data::level_spawn_point();
    for (uint32_t level : {0u, 1u}) {
        SCOPED_TRACE("level " + std::to_string(level));
        // The room's transform is built with the sine and cosine of the image's data, as the
        // boot leaves it in memory.
        level_testing::LevelBuildSetUp set_up;
        set_up.prepare = [](uint8_t* memory, recomp_context*) {
            game_data::plant_values(memory, game_data::console_values());
        };
        LevelBuildResult result = build(image(), level, set_up);
        ASSERT_TRUE(result.returned) << "exit " << result.child.exit_status << " signal " << result.child.signal << "\n"
                                     << result.child.out << result.child.err;
        const uint32_t nodes = load_u32(rdram, result.v0 + 0x34);
        place_boot_segment(rdram);
        generated_test::install_function_map({});  // the tree's walk reaches its visitors by the lookup
        recomp::store_u32(rdram, bump_top, bump_start);
        recomp::store_u32(rdram, bump_end, bump_start + 0x10000);
        call(func_8004F1D0, {});
        call(func_80008B10, {nodes});
        for (uint32_t axis = 0; axis < 3; ++axis) {  // the rooms' lowest x and z, as the preparation takes them
            recomp::store_f32(rdram, origin + 4 * axis, axis == 1 ? 0.0f : -256.0f);
        }
        call(func_8004F590, {nodes, origin, 1});
        recomp::store_u32(rdram, generated::system::world_cell_table, nodes);
        for (float lift : {8.0f, -8.0f}) {
            recomp::store_f32(rdram, point, spawn.position[0]);
            recomp::store_f32(rdram, point + 4, spawn.position[1] + lift);
            recomp::store_f32(rdram, point + 8, spawn.position[2]);
            ASSERT_EQ(call(func_800160E0, {point}), generated::world::ground_probe) << "from " << lift;
            const uint32_t probe = generated::world::ground_probe;
            EXPECT_EQ(recomp::load_f32(rdram, probe + 0x20), 0.0f) << "the floor's height, from " << lift;
            EXPECT_EQ(recomp::load_f32(rdram, probe + 0x44), 1.0f) << "the floor faces up, from " << lift;
            EXPECT_EQ(load_u32(rdram, probe + 0x64), nodes) << "the room's node, from " << lift;
        }
    }
}

class GameDataUnits : public ImageMainData {};

// Class 0's model file, named by its record and loaded whole, relocated as the model loader does
// it: three levels of detail, each one part whose material is unlit in the model's colour and
// whose list loads the unit's root part matrix (segment 15), then the box's eight corners from
// the file's own data (segment 14, which the drawing points at the file) and its twelve
// triangles, and ends.
TEST_F(GameDataUnits, ClassZerosModelFileRelocatesIntoThreeLevelsOfOneBoxPart) {
    const uint32_t record = 0x800AC3F0;
    EXPECT_EQ(text_at(load_u32(rdram, record)).value_or(""), "rom:" + std::string(game_data::unit_model_path));
    EXPECT_EQ(recomp::load_u16(rdram, record + 4), game_data::unit_model_mesh_lists);
    EXPECT_EQ(recomp::load_u16(rdram, record + 6), 0u) << "takes no shared entries";
    EXPECT_EQ(game_file(game_data::unit_model_path).content, game_data::unit_model_file());

    constexpr uint32_t base = 0x80300000;
    const std::vector<uint8_t> file = game_data::unit_model_file();
    for (std::size_t i = 0; i < file.size(); ++i) {
        recomp::store_u8(rdram, base + static_cast<uint32_t>(i), file[i]);
    }
    call(func_800271B8, {base, game_data::unit_model_mesh_lists});
    for (uint32_t level = 0; level < game_data::unit_model_mesh_lists; ++level) {
        SCOPED_TRACE("level of detail " + std::to_string(level));
        const uint32_t meshes = base + 12 * level;
        ASSERT_EQ(recomp::load_u16(rdram, meshes), 1u);
        const uint32_t material = load_u32(rdram, load_u32(rdram, meshes + 4));
        const uint32_t list = load_u32(rdram, load_u32(rdram, meshes + 8));
        ASSERT_GT(material, base);
        ASSERT_GT(list, base);
        // The signal processor reads a display list and vertices from 8-byte boundaries; the file
        // is loaded on one.
        EXPECT_EQ(list % 8, 0u) << "the display list starts between two commands' boundaries";
        EXPECT_EQ(recomp::load_u16(rdram, material + 2), 0x0200u) << "unlit, untextured";
        EXPECT_EQ(load_u32(rdram, material + 4), 0u) << "no texture";
        EXPECT_EQ(load_u32(rdram, material + 0x14), game_data::unit_model_colour);
        EXPECT_EQ(load_u32(rdram, list), 0xDA380003u);
        EXPECT_EQ(load_u32(rdram, list + 4), 0x0F000000u) << "the root part's matrix";
        EXPECT_EQ(load_u32(rdram, list + 8), 0x01008010u) << "eight vertices into slots 0..7";
        const uint32_t vertices = load_u32(rdram, list + 12);
        ASSERT_EQ(vertices >> 24, 0x0Eu) << "in the file, through segment 14";
        EXPECT_EQ(vertices % 8, 0u) << "the vertices start off an 8-byte boundary";
        for (uint32_t corner = 0; corner < 8; ++corner) {
            const uint32_t vertex = base + (vertices & 0xFFFFFF) + 16 * corner;
            for (uint32_t axis : {0u, 2u}) {
                EXPECT_EQ(std::abs(static_cast<int16_t>(recomp::load_u16(rdram, vertex + 2 * axis))),
                          game_data::unit_model_half_width);
            }
            const auto y = static_cast<int16_t>(recomp::load_u16(rdram, vertex + 2));
            EXPECT_TRUE(y == 0 || y == game_data::unit_model_height) << y;
        }
        for (uint32_t triangle = 0; triangle < 12; ++triangle) {
            EXPECT_EQ(load_u32(rdram, list + 16 + 8 * triangle) >> 24, 0x05u) << "triangle " << triangle;
        }
        EXPECT_EQ(load_u32(rdram, list + 16 + 8 * 12), 0xDF000000u);
    }
}

// Clip 0, which the unit models' definition names, from the resident animation block: selected
// and posed at any time, every part of the skeleton stands as the identity at the model's
// origin, and the clip moves the unit nowhere. (The block was zeros: the selection read the
// clip's six words from address 0.)
TEST_F(GameDataUnits, ClipZeroPosesEveryPartStillAtTheOrigin) {
    game_data::plant_values(rdram, game_data::console_values());  // the resident block's words too
    namespace units = generated::units;
    constexpr uint32_t slot = 3, time_word = 0x80300000, root = 0x80300010, angles = 0x80300020, pose = 0x0400;
    const uint32_t model = load_u32(rdram, units::model_def_table);
    const uint32_t block = units::unit_bone_blocks + units::unit_bone_block_size * slot;
    for (uint32_t time : {0u, 7u, 500u}) {
        recomp::fill_console(rdram, block, 0xA5, units::unit_bone_block_size);
        recomp::store_u32(rdram, time_word, time);
        call(func_80023560, {load_u32(rdram, model + 0x10)});
        call(func_80024ADC, {slot, model, recomp::load_u16(rdram, model + 0x0A), time_word, root, angles, pose});
        for (uint32_t part = 0; part < units::skeleton_part_count; ++part) {
            for (uint32_t element = 0; element < 16; ++element) {
                EXPECT_EQ(recomp::load_f32(rdram, block + 64 * part + 4 * element), element % 5 == 0 ? 1.0f : 0.0f)
                    << "time " << time << ", part " << part << ", element " << element;
            }
        }
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(recomp::load_f32(rdram, root + 4 * axis), 0.0f) << "time " << time << ", axis " << axis;
        }
    }
}

// Every icon the HUD draws lies whole in the icon file: the health icons of every level (entry 14
// + 0 .. the levels), the bar frame (entry 5) and each weapon's icon, 1,024 bytes each.
TEST_F(GameDataUnits, EveryIconTheHudDrawsLiesInTheIconFile) {
    const std::vector<uint8_t> file = game_data::hud_icon_file();
    EXPECT_EQ(game_file(game_data::hud_icon_path).content, file);
    EXPECT_EQ(text_at(0x80097F40).value_or(""), "rom:" + std::string(game_data::hud_icon_path));
    EXPECT_EQ(text_at(0x80097F50).value_or(""), "rom:" + std::string(game_data::scope_overlay_path));
    EXPECT_EQ(game_file(game_data::scope_overlay_path).content.size(), 320u * 240u / 2u) << "4-bit texels";
    std::vector<uint32_t> entries = {5};
    const auto levels = static_cast<uint32_t>(recomp::load_f32(rdram, 0x80097FCC));
    for (uint32_t level = 0; level <= levels; ++level) {
        entries.push_back(14 + level);
    }
    for (uint32_t weapon = 0; weapon < 16; ++weapon) {
        entries.push_back(load_u32(rdram, 0x800A5DD4 + 4 * weapon));
    }
    for (uint32_t entry : entries) {
        ASSERT_LT(entry, game_data::hud_icon_count);
        const uint32_t offset = test_support::big_endian_word_at(file, 4 * entry);
        EXPECT_LE(offset + game_data::hud_icon_bytes, file.size()) << "entry " << entry;
        EXPECT_GE(offset, 4 * game_data::hud_icon_count) << "entry " << entry;
    }
}

// The video contexts as the library's initialisation leaves them: the level preparation's
// repeat-line switch sets and clears its bit in the next context, and the clock's mode read
// answers the NTSC mode's type. (Both pointers were 0: the switch wrote at address 0.)
TEST_F(GameDataUnits, TheVideoContextsTakeTheRepeatLineSwitchAndAnswerTheModesType) {
    const uint32_t next = load_u32(rdram, 0x800B43F4);
    ASSERT_NE(next, 0u);
    const uint16_t before = recomp::load_u16(rdram, next);
    call(func_8008DE50, {1});
    EXPECT_EQ(recomp::load_u16(rdram, next), before | 0x40);
    call(func_8008DE50, {0x100});
    EXPECT_EQ(recomp::load_u16(rdram, next), before & ~0x40);
    EXPECT_EQ(call(func_8008D4E0, {}), 2u);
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

}  // namespace game_data_cartridge_test
