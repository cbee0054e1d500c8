// The SaveBlock: the default block, the live settings and ButtonMaps packed by the save and
// unpacked by the load (the volume rule, the option byte's rule, the controller update's maps,
// the volumes applied music first), and a save file whose values the game cannot use.
#include <gtest/gtest.h>

#include <string>

#include "save_flow_fixture.h"

// The replay test at the end calls this directly with a pointer and a length, and expects 0 for
// each input.
int fuzz_save_block(const uint8_t* data, std::size_t size);  // the fuzz target

namespace save_block_test {

namespace {

using namespace generated_test;
using SaveBlock = SaveFlowTest;
using MasterVolumes = std::pair<uint16_t, uint16_t>;
// Both master volumes as they stand before anything applies them; comparing with this pair shows
// that a call changed neither.
constexpr MasterVolumes untouched{volume_before, volume_before};

// The second argument of button_map is the number of entries before the zero mask, so the default
// map ends after two entries.
const std::array<Bytes, 4> four_default_maps = {button_map(0xD0, 2), button_map(0xD0, 2), button_map(0xD0, 2),
                                                button_map(0xD0, 2)};

TEST_F(SaveBlock, TheDefaultBlockIsLevelOneVolumesFiveOptionsZeroAndFourCopiesOfTheDefaultMap) {
    // 0xEE differs from the expected default bytes, so a byte the routine fails to write shows up
    // inside the block, and the four extra bytes show an overrun.
    recomp::fill_console(rdram, save_block, 0xEE, save_block_size + 4);
    call(func_80018214, {});
    EXPECT_EQ(block(), save_block_bytes({1, 5, 5, 0, 0, 0}, four_default_maps));
    EXPECT_EQ(bytes_at(save_block + save_block_size, 4), Bytes(4, 0xEE));  // nothing past the block
}

TEST_F(SaveBlock, SavedSettingsAndMapsLoadBackAndTheVolumesApply) {
    put_save_file(save_block_bytes({1, 5, 5, 0, 0, 0}, four_default_maps));
    // The lengths 15 and 0 are the two extremes: the zero mask in the last of the 16 entries, and
    // in the very first.
    const std::array<Bytes, 4> maps = {button_map(0x55), button_map(0x66, 15), button_map(0x77, 0), button_map(0x88)};
    set_live_header({4, 3, 7, 2, 1, 1});
    set_live_maps(maps);
    // Set to a known value only to show that the save leaves the mode as it was.
    set_word(game_mode, 5);
    EXPECT_EQ(call(func_800182F0, {}), 0u);
    EXPECT_EQ(word(game_mode), 5u);
    EXPECT_EQ(file_block(), save_block_bytes({4, 3, 7, 2, 1, 1}, maps));
    EXPECT_EQ(master_volumes(), untouched);

    // Everything live is changed after the save, so the comparisons below can only succeed with
    // values that came back from the file.
    set_live_header({9, 9, 9, 0, 0, 0});
    set_live_maps({button_map(0x99), button_map(0x99), button_map(0x99), button_map(0x99)});
    EXPECT_EQ(call(func_80018AA4, {}), 0u);
    // Header bytes 1 and 2 are the effects and music volumes. The values 3 and 7 become 9830 and
    // 22936 below, the tenths being cut off by the integer division.
    EXPECT_EQ(live_header(), (Header{4, 3, 7, 2, 1, 1}));
    for (uint32_t controller = 0; controller < 4; ++controller) {
        EXPECT_EQ(live_map_bytes(controller), maps[controller]) << controller;
        EXPECT_EQ(word(button_map_table_entry(controller)), live_map(controller)) << controller;
    }
    // The effects at 3 tenths of full volume, the music at 7.
    EXPECT_EQ(master_volumes(), (MasterVolumes{3 * 32767 / 10, 7 * 32767 / 10}));
}

// A volume of 10 is kept, while 11 and 255 both become 5. The expected option byte (index 4)
// equals the file's byte ANDed with the availability: 3 with 1 gives 1, 3 with 0 gives 0, and 2
// with 1 gives 0.
TEST_F(SaveBlock, VolumesAboveTenRestoreFiveAndTheOptionByteNeedsItsAvailability) {
    struct Case {
        Header file;
        uint8_t available;
        Header restored;
    };
    const Case cases[] = {
        {{1, 10, 10, 0, 0, 0}, 1, {1, 10, 10, 0, 0, 0}}, {{1, 11, 255, 0, 0, 0}, 1, {1, 5, 5, 0, 0, 0}},
        {{1, 0, 0, 0, 0, 0}, 1, {1, 0, 0, 0, 0, 0}},     {{16, 5, 5, 2, 3, 1}, 1, {16, 5, 5, 2, 1, 1}},
        {{16, 5, 5, 2, 3, 1}, 0, {16, 5, 5, 2, 0, 1}},   {{3, 5, 5, 1, 2, 0}, 1, {3, 5, 5, 1, 0, 0}},
    };
    // The load reads this port word and fails when it is 0, as the failed-load test shows, so it
    // must be set before the first call.
    set_word(pak_port, 1);
    put_save_file(save_block_bytes({1, 5, 5, 0, 0, 0}));
    for (const Case& c : cases) {
        // Replaces only the six header bytes at the start of the file; the maps written above stay
        // and serve every case.
        paks.write_file_data(0, 0, Bytes(c.file.begin(), c.file.end()));
        recomp::store_u8(rdram, option_availability, c.available);
        // No expected header contains 0x77, so each of the six bytes has to be written by the
        // load.
        set_live_header({0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
        EXPECT_EQ(call(func_80018AA4, {}), 0u);
        EXPECT_EQ(live_header(), c.restored) << int(c.file[1]) << " " << int(c.file[4]) << " " << int(c.available);
    }
}

// Each bad value is replaced on its own. In the first case level 200, option word 7, on/off byte 9
// and map 2 are replaced, while the volumes and the option byte 1 survive from the same file.
TEST_F(SaveBlock, ValuesTheGameCannotUseLoadAsTheDefaultBlocksWithOneLoggedLine) {
    struct Case {
        const char* name;
        Header file;
        uint32_t endless_map;  // controller whose map has no zero mask in its 16 entries; 4 = none
        Header restored;
        bool logged;
    };
    const Case cases[] = {
        {"everything out of range", {200, 5, 5, 7, 1, 9}, 2, {1, 5, 5, 0, 1, 0}, true},
        {"level 0", {0, 5, 5, 0, 0, 0}, 4, {1, 5, 5, 0, 0, 0}, true},
        {"level 17", {17, 5, 5, 0, 0, 0}, 4, {1, 5, 5, 0, 0, 0}, true},
        {"option word 3", {2, 5, 5, 3, 0, 1}, 4, {2, 5, 5, 0, 0, 1}, true},
        {"on/off byte 2", {2, 5, 5, 2, 0, 2}, 4, {2, 5, 5, 2, 0, 0}, true},
        {"a map without its end", {2, 5, 5, 2, 0, 1}, 0, {2, 5, 5, 2, 0, 1}, true},
        {"the highest usable values", {16, 5, 5, 2, 0, 1}, 4, {16, 5, 5, 2, 0, 1}, false},
    };
    set_word(pak_port, 1);
    put_save_file(save_block_bytes({1, 5, 5, 0, 0, 0}));
    for (const Case& c : cases) {
        // Map 0 has its zero mask in the last entry and must be accepted as it is, unless the case
        // replaces it with an endless one.
        std::array<Bytes, 4> maps = {button_map(0x11, 15), button_map(0x22), button_map(0x33), button_map(0x44)};
        if (c.endless_map < 4) {
            maps[c.endless_map] = button_map(0x55, 16);
        }
        Bytes saved = save_block_bytes(c.file, maps);
        paks.write_file_data(0, 0, saved);
        // The capture encloses just the load, so the line count below includes no output from the
        // setup.
        testing::internal::CaptureStderr();
        EXPECT_EQ(call(func_80018AA4, {}), 0u) << c.name;
        std::string err = testing::internal::GetCapturedStderr();

        // Only the endless map is expected to change; the other three must come through as saved.
        std::array<Bytes, 4> expected_maps = maps;
        if (c.endless_map < 4) {
            expected_maps[c.endless_map] = button_map(0xD0, 2);  // the default map
        }
        // The block in memory has to hold the corrected values too, not just the live settings
        // copied from it.
        EXPECT_EQ(block(), save_block_bytes(c.restored, expected_maps)) << c.name;
        EXPECT_EQ(live_header(), c.restored) << c.name;
        for (uint32_t controller = 0; controller < 4; ++controller) {
            EXPECT_EQ(live_map_bytes(controller), expected_maps[controller]) << c.name << " " << controller;
        }
        if (c.logged) {
            // One line per load, however many values were replaced: the first case has four bad
            // values and still logs a single line.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
            // rfind with position 0 can only match at the start, so this checks the prefix of the
            // line.
            EXPECT_EQ(err.rfind("[save] ", 0), 0u) << c.name << ": " << err;
        } else {
            EXPECT_EQ(err, "") << c.name;
        }
    }
}

// The block is filled straight from the file, so a read that stops early leaves a partly new
// block; the live settings and volumes must not be taken from it.
TEST_F(SaveBlock, AFailedLoadLeavesTheLiveSettingsAloneAndTheBlockWithWhatWasRead) {
    struct Case {
        const char* name;
        uint32_t file_size;  // 0: no save file
        uint32_t port_word;
        uint32_t bytes_read;
    };
    const Case cases[] = {
        {"no save file", 0, 1, 0},
        {"a file shorter than the block", 256, 1, 252},  // 4 bytes of its 256 are the trailer's room
        {"no pak port", 512, 0, 0},
    };
    const Bytes saved = save_block_bytes({2, 2, 2, 2, 1, 1});
    for (const Case& c : cases) {
        // Each case begins with a new pak and no cached table, so the file added for one case
        // cannot be found by the next.
        paks.insert(0);
        forget_cached_table();
        if (c.file_size != 0) {
            add_game_file(0, 0, save_file_name, c.file_size, {}, saved);
        }
        set_word(pak_port, c.port_word);
        // The 0xEE filling marks how far the read got.
        set_block(Bytes(save_block_size, 0xEE));
        set_live_header({6, 6, 6, 1, 1, 1});
        EXPECT_EQ(call(func_80018AA4, {}), 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(live_header(), (Header{6, 6, 6, 1, 1, 1})) << c.name;
        EXPECT_EQ(master_volumes(), untouched) << c.name;
        // The block should be the bytes read followed by untouched filling: 252 saved bytes and
        // then 0xEE for the short file, 0xEE throughout when nothing was read.
        Bytes expected(saved.begin(), saved.begin() + c.bytes_read);
        expected.resize(save_block_size, 0xEE);
        EXPECT_EQ(block(), expected) << c.name;
    }
}

TEST(SaveBlockCheck, DamagedSaveFilesReplayThroughItsFuzzTarget) {
    // The target traps when a checked block holds a value out of range, a map without its end,
    // a byte changed that was in range, or a write outside the block.
    Bytes pattern(300);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The factor 37 is odd, so 256 consecutive bytes take every value once; the cast keeps the
        // low eight bits, and i = 7 gives 270, stored as 14.
        pattern[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    // The fourth input has every header value within its range, with 16, 10, 2, 1 and 1 at their
    // upper limits. The fifth goes one past each limit and mixes endless maps with one that ends
    // in its last entry. The empty and three-byte inputs are far shorter than a block.
    const Bytes inputs[] = {
        {},
        Bytes(262, 0x00),
        Bytes(262, 0xFF),
        save_block_bytes({16, 10, 0, 2, 1, 1}),
        save_block_bytes({17, 11, 11, 3, 3, 2},
                         {button_map(1, 16), button_map(2, 15), button_map(3, 16), button_map(4)}),
        pattern,
        {0, 0, 0},
    };
    testing::internal::CaptureStderr();
    for (const Bytes& input : inputs) {
        EXPECT_EQ(fuzz_save_block(input.data(), input.size()), 0);
    }
    std::string err = testing::internal::GetCapturedStderr();
    // Seven inputs but six lines, because the fourth is in range. The count covers the whole run,
    // so adding an input that gets corrected means raising it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6);  // one line for each damaged input
}

}  // namespace

}  // namespace save_block_test
