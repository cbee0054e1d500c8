// The save flow over the host's own controller-pak file: the game's save file is created,
// written, loaded (also after the paks are opened again, as at the next start), listed and
// deleted through the save service, the pak file system and the host's raw block hooks, and
// the controller-pak-1.mpk file holds a valid pak after every step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "generated/enhancement_hooks.h"
#include "host/controller_paks.h"
#include "host/input.h"
#include "save_flow_fixture.h"
#include "support/temporary_folder.h"

namespace pak_host_round_trip_test {

namespace {

using namespace generated_test;
namespace fs = std::filesystem;

class HostPakRoundTrip : public SaveFlowTest {
protected:
    void SetUp() override {
        SaveFlowTest::SetUp();
        host::set_input_window(nullptr);  // port 0, the keyboard, has a controller
        host::init_controller_paks(saves);
        previous_hooks = generated::controller_pak_hooks();
        generated::install_controller_pak_hooks({.read_block = host::controller_pak_read_block,
                                                 .write_block = host::controller_pak_write_block,
                                                 .probe = host::controller_pak_probe,
                                                 .rumble_probe = host::controller_pak_rumble_probe});
    }
    void TearDown() override {
        generated::install_controller_pak_hooks(previous_hooks);
        host::set_input_window(nullptr);
        SaveFlowTest::TearDown();
    }

    // The pak file as it is on disk, with its problems (none for a valid pak).
    test_support::PakImage pak_file() const {
        std::ifstream in(saves / "controller-pak-1.mpk", std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        test_support::PakImage image{};
        EXPECT_EQ(bytes.size(), image.size());
        std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
        return image;
    }

    test_support::TemporaryFolder folder;
    fs::path saves = folder.path() / "runtime" / "saves";
    generated::ControllerPakHooks previous_hooks{};
};

TEST_F(HostPakRoundTrip, ASaveIsCreatedWrittenLoadedAgainAfterARestartListedAndDeletedInThePakFile) {
    const std::array<Bytes, 4> maps = {button_map(0x41, 15), button_map(0x42), button_map(0x43, 0), button_map(0x44)};
    testing::internal::CaptureStderr();
    call(func_80018214, {});
    ASSERT_EQ(call(func_80018434, {}), 0u);  // the pak file is created and mounted
    ASSERT_EQ(word(pak_port), 1u);
    ASSERT_EQ(word(save_file_index), 0xFFFFFFFFu);
    ASSERT_EQ(call(func_80018F84, {word(pak_port)}), 0u);

    set_live_header({11, 7, 3, 2, 1, 1});
    set_live_maps(maps);
    set_word(game_mode, 5);
    call(func_800182F0, {});
    EXPECT_EQ(word(game_mode), 5u);
    const Bytes saved = block();

    test_support::PakImage image = pak_file();
    EXPECT_TRUE(test_support::pak_image_problems(image).empty());
    test_support::PakDirectoryEntry entry = test_support::pak_directory_entry(image, 0);
    EXPECT_EQ(entry.company_code, test_company);
    EXPECT_EQ(entry.game_code, test_game);
    EXPECT_EQ(entry.name, pak_name(save_file_name));
    EXPECT_EQ(entry.status, 0x02u);
    std::vector<uint16_t> pages = test_support::pak_chain(image, entry.start_page);
    ASSERT_EQ(pages.size(), 2u);  // the block and its trailer in whole pages
    EXPECT_EQ(Bytes(image.begin() + pages[0] * 256, image.begin() + pages[0] * 256 + save_block_size), saved);

    // The next start opens the pak file again; the save loads back from it.
    host::init_controller_paks(saves);
    call(func_800047D8, {0});
    set_block(Bytes(save_block_size, 0));
    set_live_header({1, 1, 1, 0, 0, 0});
    EXPECT_EQ(call(func_80018AA4, {}), 0u);
    EXPECT_EQ(block(), saved);
    EXPECT_EQ(live_header(), (Header{11, 7, 3, 2, 1, 1}));

    expect_save_file_listed_then_deleted();
    testing::internal::GetCapturedStderr();

    image = pak_file();
    EXPECT_TRUE(test_support::pak_image_problems(image).empty());
    EXPECT_EQ(test_support::pak_directory_entry(image, 0), test_support::PakDirectoryEntry{});
    EXPECT_EQ(test_support::pak_free_pages(image), 123u);
}

}  // namespace

}  // namespace pak_host_round_trip_test
