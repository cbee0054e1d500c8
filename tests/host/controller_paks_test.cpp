// Controller-pak files: the formatted image of a missing pak, damaged files that are refused
// and never rewritten, block reads and writes through the functions recompiled code calls,
// the whole-image saves with their backup and their failures, the lock that keeps a second
// process away, and saves killed at any point.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fake_input.h"
#include "host/controller_paks.h"
#include "host/input.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/temporary_folder.h"

// Declared outside the namespaces so that the name refers to the global function.
int fuzz_controller_pak_file(const uint8_t* data, std::size_t size);  // the fuzz target

namespace controller_paks_test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Console address through which the fixture's helpers pass one 32-byte block in either direction.
constexpr uint32_t buffer = 0x80200000;
// Byte offsets of the four copies of the ID block. At 32 bytes a block they are blocks 1, 3, 4 and
// 6, which all fall in the identity area that unforced writes leave alone.
constexpr uint32_t id_offsets[] = {0x20, 0x60, 0x80, 0xC0};

// A file that cannot be opened reads as an empty vector, so a comparison with a real image fails
// instead of throwing.
Bytes read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Creates the missing parent folders first, because the saves folder does not exist until a test
// or the first pak access makes it.
void write_bytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes formatted(int port) {
    host::PakImage image = host::make_formatted_pak_image(port);
    return Bytes(image.begin(), image.end());
}

// The formatted image of port 0 cut or grown to `size` bytes.
Bytes image_of_size(std::size_t size) {
    // Growing appends zeros and leaves the ID blocks intact, so an image of 32769 bytes is wrong
    // in its size alone.
    Bytes image = formatted(0);
    image.resize(size);
    return image;
}

host::PakBlock filled_block(uint8_t value) {
    host::PakBlock block;
    block.fill(value);
    return block;
}

// Reads two bytes, high one first; offset + 1 must still lie inside the vector.
uint16_t big_endian(const Bytes& bytes, uint32_t offset) {
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// Appends to the file name itself: "controller-pak-1.mpk" becomes "controller-pak-1.mpk.tmp". The
// / operator would make a child path instead.
fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path named = path;
    named += suffix;
    return named;
}

// Counts lines, not occurrences: a line that holds the part twice adds one.
int count_lines_with(const std::string& text, const std::string& part) {
    int count = 0;
    for (const std::string& line : test_support::lines_of(text)) {
        count += line.find(part) != std::string::npos;
    }
    return count;
}

TEST(ControllerPakImage, AFormattedPakHasItsPortsIdentityAFreePageTableAndAnEmptyDirectory) {
    Bytes image = formatted(0);
    ASSERT_EQ(image.size(), 32768u);
    // 24 identity bytes counting up from 0x41, the letter A, for port 0.
    EXPECT_EQ(std::string(image.begin() + 0x20, image.begin() + 0x38), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(big_endian(image, 0x38), 0x0001);  // device id
    EXPECT_EQ(image[0x3A], 1);                   // banks
    EXPECT_EQ(image[0x3B], 0);                   // version
    // The checksum and its inverse add up to 0xFFF2. The cast keeps the low 16 bits, since the sum
    // can carry: a checksum of 0x1234 would need the inverse 0xEDBE.
    EXPECT_EQ(static_cast<uint16_t>(big_endian(image, 0x3C) + big_endian(image, 0x3E)), 0xFFF2);
    // The other three ID blocks are exact copies of the first, which lets a pak survive damage to
    // some of them.
    for (uint32_t copy : {0x60u, 0x80u, 0xC0u}) {
        EXPECT_TRUE(std::equal(image.begin() + 0x20, image.begin() + 0x40, image.begin() + copy)) << copy;
    }
    EXPECT_EQ(image[0x100], 0);
    // This is the low byte of the sum of the table's entries: entries 5 to 127 are 123 entries of
    // 3, which makes 369 or 0x171, and 0x71 remains.
    EXPECT_EQ(image[0x101], 0x71);
    for (uint32_t entry = 1; entry < 5; ++entry) {
        EXPECT_EQ(big_endian(image, 0x100 + 2 * entry), 0) << entry;
    }
    for (uint32_t entry = 5; entry < 128; ++entry) {
        EXPECT_EQ(big_endian(image, 0x100 + 2 * entry), 0x0003) << entry;
    }
    // The page table is stored twice, the second copy directly after the first.
    EXPECT_TRUE(std::equal(image.begin() + 0x100, image.begin() + 0x200, image.begin() + 0x200));
    // From 0x300 on come the directory and the data pages, all zero in an empty pak.
    EXPECT_TRUE(std::all_of(image.begin() + 0x300, image.end(), [](uint8_t b) {
        return b == 0;
    }));
    EXPECT_TRUE(std::all_of(image.begin(), image.begin() + 0x20, [](uint8_t b) {
        return b == 0;
    }));
    EXPECT_TRUE(host::pak_image_from_file(image).has_value());

    // Port 3: the identity bytes start 21 letters later and wrap at 256 like any other byte.
    Bytes fourth = formatted(3);
    // 0x41 + 21 is 0x56, and the last of the 24 bytes is 0x6D. The checksum pair must hold for
    // these different bytes too.
    EXPECT_EQ(fourth[0x20], 0x41 + 21);
    EXPECT_EQ(fourth[0x20 + 23], 0x41 + 21 + 23);
    EXPECT_EQ(static_cast<uint16_t>(big_endian(fourth, 0x3C) + big_endian(fourth, 0x3E)), 0xFFF2);
}

// An image whose ID blocks are all damaged by `damage`, except those listed in `kept`.
Bytes with_damaged_ids(void (*damage)(Bytes&, uint32_t), std::vector<uint32_t> kept = {}) {
    // Starts from a valid image, so the blocks in `kept` stay good. With {0xC0}, the copies at
    // 0x20, 0x60 and 0x80 are damaged and one valid block remains.
    Bytes image = formatted(0);
    for (uint32_t offset : id_offsets) {
        if (std::find(kept.begin(), kept.end(), offset) == kept.end()) {
            damage(image, offset);
        }
    }
    return image;
}
// Flips a bit in the low byte of the stored checksum, which sits at offset 28 of the ID block.
void wrong_checksum(Bytes& image, uint32_t id) {
    image[id + 29] ^= 1;
}
// Flips a bit in the inverse alone, so the checksum itself still matches the data. A check that
// looked only at the checksum would accept this block.
void wrong_inverse(Bytes& image, uint32_t id) {
    image[id + 31] ^= 1;
}
// Clears the lowest bit of the device id, turning 0x0001 into 0.
void no_device_bit(Bytes& image, uint32_t id) {
    image[id + 25] &= 0xFE;
}
// A formatted pak states one bank; this makes the block claim two.
void two_banks(Bytes& image, uint32_t id) {
    image[id + 26] = 2;
}

TEST(ControllerPakImage, AnImageIsAcceptedWithAnyOneValidIdBlockAndAtExactlyAPaksSize) {
    struct Case {
        const char* name;
        Bytes content;
        bool accepted;
    };
    // The refused contents fail in two ways: a right size without a valid ID block, or valid ID
    // blocks in a file one byte off. The two accepted partial cases keep the last or the first
    // copy, so a reader that looks at one fixed place fails here.
    const Case cases[] = {
        {"formatted", formatted(1), true},
        {"only the block at 0xC0 valid", with_damaged_ids(wrong_checksum, {0xC0}), true},
        {"only the block at 0x20 valid", with_damaged_ids(wrong_checksum, {0x20}), true},
        {"every checksum wrong", with_damaged_ids(wrong_checksum), false},
        {"every inverse checksum wrong", with_damaged_ids(wrong_inverse), false},
        {"no device bit", with_damaged_ids(no_device_bit), false},
        {"two banks", with_damaged_ids(two_banks), false},
        {"all zero", Bytes(32768, 0), false},
        {"one byte short", image_of_size(32767), false},
        {"one byte long", image_of_size(32769), false},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::pak_image_from_file(c.content).has_value(), c.accepted) << c.name;
        // The same contents also go through the fuzz target, where a crash would end the test run.
        fuzz_controller_pak_file(c.content.data(), c.content.size());
    }
}

TEST(ControllerPakImage, BlocksReadFromMemoryOrAsZerosAndOnlyChangesOutsideTheIdentityAreaCountUnforced) {
    host::PakImage image = host::make_formatted_pak_image(0);
    host::PakBlock id = host::read_pak_block(image, 1);
    EXPECT_TRUE(std::equal(id.begin(), id.end(), image.begin() + 0x20));
    // A pak has 1024 blocks of 32 bytes. Block 1500 would start at byte 48000, beyond the 32768 of
    // the image, and reads as zeros; block 1023 is the last real one and is zero because the pak
    // is freshly formatted.
    EXPECT_EQ(host::read_pak_block(image, 1500), host::PakBlock{});
    EXPECT_EQ(host::read_pak_block(image, 1023), host::PakBlock{});

    struct Case {
        uint32_t block;
        bool force;
        host::PakBlock data;
        bool changes;
    };
    // Blocks 1 and 6 lie inside the identity area, 0 and 7 just outside it. Force opens the area,
    // but does not turn equal data into a change (block 1 with its own bytes) nor give block 1024,
    // one past the end, any memory to change.
    const Case cases[] = {
        {0, false, filled_block(1), true},
        {1, false, filled_block(1), false},
        {6, false, filled_block(1), false},
        {6, true, filled_block(1), true},
        {7, false, filled_block(1), true},
        {24, false, host::PakBlock{}, false},  // same data
        {1, true, id, false},
        {1024, true, filled_block(1), false},
        {1023, false, filled_block(9), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::pak_block_write_changes(image, c.block, c.data, c.force), c.changes)
            << "block " << c.block << " force " << c.force;
    }
}

// The program's paks in a fresh saves folder, reached through the functions recompiled code
// calls, with the input's devices chosen by the test (none: only port 0, the keyboard, has a
// controller).
class ControllerPakFiles : public test_support::ConsoleTest {
protected:
    // The base fixture is set up first. Clearing the window gives the keyboard-only state, and the
    // init call points the paks at this test's own folder and drops what an earlier test had
    // opened.
    void SetUp() override {
        ConsoleTest::SetUp();
        host::set_input_window(nullptr);
        host::init_controller_paks(saves);
    }
    // The fake devices are locals of the test body and are gone by now, so the input must not keep
    // a pointer to them.
    void TearDown() override {
        host::set_input_window(nullptr);
    }

    // Ports count from 0 in calls but from 1 in file names: port 0 is controller-pak-1.mpk.
    fs::path pak(int port) const {
        return saves / ("controller-pak-" + std::to_string(port + 1) + ".mpk");
    }

    // The buffer is filled with 0xEE before the call, so a test can tell a refused read, which
    // leaves that filling, from one that delivered zeros. The results seen in these tests are 0
    // for success, 1 for no controller, 4 for a pak that failed and 5 for a port or block out of
    // range.
    uint32_t read_block(uint32_t port, uint32_t block) {
        recomp::fill_console(rdram, buffer, 0xEE, 32);
        return call(host::controller_pak_read_block, {0, port, block, buffer});
    }
    // Returns what the last block call left in console memory, so it has to follow the read it
    // checks.
    Bytes read_buffer() {
        Bytes bytes(32);
        recomp::copy_from_console(bytes.data(), rdram, buffer, 32);
        return bytes;
    }
    // Overwrites the shared buffer with the data, so a later look at the buffer needs a new read
    // first. Only a force word of exactly 1 opens the identity area.
    uint32_t write_block(uint32_t port, uint32_t block, const host::PakBlock& data, uint32_t force = 0) {
        recomp::copy_to_console(rdram, buffer, data.data(), 32);
        return call(host::controller_pak_write_block, {0, port, block, buffer, force});
    }
    uint32_t probe(uint32_t port) {
        return call(host::controller_pak_probe, {0, port});
    }

    // Must be declared before `saves`, which is built from its path: members are initialized in
    // the order of declaration.
    test_support::TemporaryFolder folder;
    fs::path saves = folder.path() / "runtime" / "saves";
};

TEST_F(ControllerPakFiles, TheFirstAccessCreatesAMissingPakFormattedForItsPort) {
    EXPECT_EQ(host::controller_pak_status_line(), "not opened yet");
    EXPECT_FALSE(fs::exists(saves));  // preparing the paks touches no file

    testing::internal::CaptureStderr();
    EXPECT_EQ(read_block(0, 1), 0u);
    std::string log = testing::internal::GetCapturedStderr();

    // Compares the whole captured text, so any further log line would fail the test.
    EXPECT_EQ(log, "[pak] created " + pak(0).string() + "\n");
    EXPECT_EQ(read_bytes(pak(0)), formatted(0));
    Bytes image = formatted(0);
    EXPECT_EQ(read_buffer(), Bytes(image.begin() + 0x20, image.begin() + 0x40));
    EXPECT_TRUE(fs::exists(with_suffix(pak(0), ".lock")));
    EXPECT_FALSE(fs::exists(with_suffix(pak(0), ".tmp")));
    EXPECT_FALSE(fs::exists(with_suffix(pak(0), ".bak")));  // nothing to back up
    EXPECT_EQ(host::controller_pak_status_line(), "ready (32 KiB, persistent; vibration also available)");
    // Opening one port's pak does not create the files of the others.
    EXPECT_FALSE(fs::exists(pak(1)));
}

TEST_F(ControllerPakFiles, AnExistingPakIsLoadedAndBlocksReadAcrossTheWholeAddressRange) {
    Bytes image = formatted(0);
    std::fill(image.begin() + 0x500, image.begin() + 0x520, 0x5A);  // block 40
    write_bytes(pak(0), image);

    testing::internal::CaptureStderr();
    EXPECT_EQ(read_block(0, 40), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pak] loaded " + pak(0).string() + "\n");
    EXPECT_EQ(read_buffer(), Bytes(32, 0x5A));

    // Blocks 1024 to 2047 are valid addresses without pak memory behind them: the read succeeds
    // and gives zeros. From 2048 on the call fails with 5 and does not touch the buffer.
    EXPECT_EQ(read_block(0, 1500), 0u);
    EXPECT_EQ(read_buffer(), Bytes(32, 0));
    EXPECT_EQ(read_block(0, 2048), 5u);
    EXPECT_EQ(read_buffer(), Bytes(32, 0xEE));   // left alone
    EXPECT_EQ(read_block(0, 0x10000 + 40), 0u);  // the block is the low 16 bits
    EXPECT_EQ(read_buffer(), Bytes(32, 0x5A));
    // Ports run from 0 to 3, so 4 is already refused, with the same 5 as a bad block.
    EXPECT_EQ(read_block(4, 40), 5u);
    EXPECT_EQ(probe(0), 0u);
    EXPECT_EQ(probe(7), 5u);
    // Loading, reading and probing leave the file byte for byte as it was.
    EXPECT_EQ(read_bytes(pak(0)), image);
}

TEST_F(ControllerPakFiles, DamagedFilesAreRefusedForTheWholeRunAndNeverRewritten) {
    struct Case {
        const char* name;
        Bytes content;
        std::string status;
    };
    // The size is checked before the content, so an empty file gets this message and not the one
    // about the ID.
    const std::string wrong_size =
        "save size validation (expected 32768 bytes) failed (error 13); existing save preserved";
    const std::string unreadable =
        "save read/ID validation (will not reformat) failed (error 13); existing save preserved";
    const Case cases[] = {
        {"32,767 bytes", image_of_size(32767), wrong_size},
        {"32,769 bytes", image_of_size(32769), wrong_size},
        {"empty", Bytes{}, wrong_size},
        {"every checksum wrong", with_damaged_ids(wrong_checksum), unreadable},
        {"every inverse checksum wrong", with_damaged_ids(wrong_inverse), unreadable},
        {"no device bit", with_damaged_ids(no_device_bit), unreadable},
        {"all zero", Bytes(32768, 0), unreadable},
    };
    for (const Case& c : cases) {
        fs::remove_all(saves);
        write_bytes(pak(0), c.content);
        // A refused pak stays refused until the paks are prepared again. Without this call, each
        // case after the first would only see the failure of the case before.
        host::init_controller_paks(saves);

        // The capture covers just the first access, the one that opens the file and reports the
        // damage. The later calls must give 4 again from the remembered failure.
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_block(0, 40), 4u) << c.name;
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_buffer(), Bytes(32, 0xEE)) << c.name;
        EXPECT_EQ(write_block(0, 40, filled_block(1)), 4u) << c.name;
        // Even a forced write into the identity area is refused, so the game cannot repair or
        // reformat a damaged file.
        EXPECT_EQ(write_block(0, 2, filled_block(1), 1), 4u) << c.name;
        EXPECT_EQ(probe(0), 4u) << c.name;
        EXPECT_EQ(log, "[pak] " + pak(0).string() + ": " + c.status + "\n") << c.name;
        EXPECT_EQ(host::controller_pak_status_line(), c.status) << c.name;
        EXPECT_EQ(read_bytes(pak(0)), c.content) << c.name;
        EXPECT_FALSE(fs::exists(with_suffix(pak(0), ".tmp"))) << c.name;
        EXPECT_FALSE(fs::exists(with_suffix(pak(0), ".bak"))) << c.name;
    }
}

TEST_F(ControllerPakFiles, AFolderInPlaceOfThePakFileIsRefusedWithTheSystemsError) {
    fs::create_directories(pak(0));
    EXPECT_EQ(read_block(0, 40), 4u);
    // Here the number comes from the system: opening succeeds or fails as it may, but a folder
    // must end as EISDIR.
    EXPECT_EQ(host::controller_pak_status_line(), "save size validation (expected 32768 bytes) failed (error " +
                                                      std::to_string(EISDIR) + "); existing save preserved");
    EXPECT_TRUE(fs::is_directory(pak(0)));
}

TEST_F(ControllerPakFiles, OnlyChangedBlocksAreSavedWithOneBackupPerRunAndTheFirstEightCommitsLogged) {
    Bytes original = formatted(0);
    write_bytes(pak(0), original);

    testing::internal::CaptureStderr();
    // The caller gets success although nothing is stored, and the checks below show that neither a
    // save nor a backup happened.
    EXPECT_EQ(write_block(0, 3, filled_block(7)), 0u);  // identity area, not forced
    EXPECT_EQ(read_bytes(pak(0)), original);
    EXPECT_FALSE(fs::exists(with_suffix(pak(0), ".bak")));
    EXPECT_EQ(write_block(0, 1500, filled_block(7)), 0u);  // accessory range
    EXPECT_EQ(write_block(0, 2048, filled_block(7)), 5u);
    EXPECT_EQ(read_bytes(pak(0)), original);

    EXPECT_EQ(write_block(0, 3, filled_block(7), 1), 0u);  // forced
    Bytes expected = original;
    std::fill(expected.begin() + 3 * 32, expected.begin() + 4 * 32, 7);
    EXPECT_EQ(read_bytes(pak(0)), expected);
    // The backup holds the image from before the first real change, not the one just written.
    EXPECT_EQ(read_bytes(with_suffix(pak(0), ".bak")), original);
    EXPECT_FALSE(fs::exists(with_suffix(pak(0), ".tmp")));

    EXPECT_EQ(write_block(0, 3, filled_block(7), 2), 0u);  // same data (and a force word other than 1)
    // Each round writes a different value, so each one is a real commit. With the forced write
    // before, that makes nine commits.
    for (uint8_t commit = 2; commit <= 9; ++commit) {
        EXPECT_EQ(write_block(0, 100, filled_block(commit)), 0u);
    }
    std::string log = testing::internal::GetCapturedStderr();
    std::fill(expected.begin() + 100 * 32, expected.begin() + 101 * 32, 9);
    EXPECT_EQ(read_bytes(pak(0)), expected);
    EXPECT_EQ(read_bytes(with_suffix(pak(0), ".bak")), original);  // not refreshed

    // Nine commits but eight lines: the ninth is saved silently, as the value 9 in the file shows.
    EXPECT_EQ(count_lines_with(log, "committed"), 8);
    EXPECT_NE(log.find("[pak] port=1 committed block=0x003\n"), std::string::npos) << log;
    // The log counts ports from 1 and prints blocks as three hex digits, so block 100 is 0x064.
    EXPECT_NE(log.find("[pak] port=1 committed block=0x064\n"), std::string::npos) << log;

    EXPECT_EQ(read_block(0, 100), 0u);
    EXPECT_EQ(read_buffer(), Bytes(32, 9));
}

TEST_F(ControllerPakFiles, PortsWithoutAControllerAnswer1AndAPadGivesItsPortAPak) {
    test_support::FakeInputDevices devices;
    host::set_input_window(&devices);
    // The missing controller is noticed before the pak is opened, which is why no file for port 2
    // appears further down.
    EXPECT_EQ(read_block(2, 40), 1u);
    EXPECT_EQ(write_block(2, 40, filled_block(1)), 1u);
    EXPECT_EQ(probe(2), 1u);
    EXPECT_EQ(read_block(0, 40), 0u);  // port 0, the keyboard, always has a controller
    EXPECT_FALSE(fs::exists(pak(2)));

    // A default pad state is enough to count as a connected controller.
    devices.pads[2] = platform::PadState{};
    EXPECT_EQ(probe(2), 0u);
    EXPECT_EQ(write_block(2, 40, filled_block(1)), 0u);
    // The first write finds no file, so the pak is formatted for port 2 and then saved with the
    // change. Starting from port 0's image would fail on the identity bytes.
    Bytes expected = formatted(2);
    std::fill(expected.begin() + 40 * 32, expected.begin() + 41 * 32, 1);
    EXPECT_EQ(read_bytes(pak(2)), expected);
}

TEST_F(ControllerPakFiles, TheRumbleProbeAnswersByThePadAndLogsOnlyItsFirstSixteenCalls) {
    test_support::FakeInputDevices devices;
    host::set_input_window(&devices);
    devices.pads[1] = platform::PadState{};
    // This function takes its port from register 30 and not from the argument list, so the
    // register is set by hand before the call.
    auto rumble_probe = [&](int64_t port) {
        ctx.r30 = static_cast<uint64_t>(port);
        call(host::controller_pak_rumble_probe);
        return v0();
    };
    struct Case {
        int64_t port;
        uint32_t result;
    };
    testing::internal::CaptureStderr();
    // 11 means a pad is there, 1 means none, 5 a port above 3. Port 0 gives 1 because the keyboard
    // counts as a controller for paks but has no pad. 0x105 ends in the byte 5 and is refused;
    // 0x101 ends in 1 and is answered like port 1.
    for (Case c : {Case{0, 1}, Case{1, 11}, Case{2, 1}, Case{3, 1}, Case{4, 5}, Case{0x105, 5}, Case{0x101, 11}}) {
        EXPECT_EQ(rumble_probe(c.port), c.result) << c.port;  // the port is register 30's low byte
    }
    devices.pads[0] = platform::PadState{};
    EXPECT_EQ(rumble_probe(0), 11u);
    // Together with the seven table cases and the one above this makes 28 calls, well past the 16
    // that are logged.
    for (int call = 0; call < 20; ++call) {
        rumble_probe(1);
    }
    std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines = test_support::lines_of(log);
    // An assertion that stops the test, because the next lines index into the vector.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[pak] rumble-only probe port=1 result=1");
    EXPECT_EQ(lines[1], "[pak] rumble-only probe port=2 result=11");
    EXPECT_EQ(lines.size(), 16u);
    EXPECT_FALSE(fs::exists(saves));  // never a pak file
}

TEST_F(ControllerPakFiles, ASecondProcessOnTheFolderCannotTakeThePak) {
    EXPECT_EQ(read_block(0, 1), 0u);  // this process holds the lock from now on
    auto outcome = test_support::run_in_child([&] {
        // The child starts with a copy of this process's state, in which the pak is already open.
        // Preparing the paks again makes the child open the file itself and ask for the lock.
        host::init_controller_paks(saves);
        // Kept in a variable because C++ does not fix the order in which arguments are evaluated:
        // inside the printf, the status line could be read before the access that sets it.
        uint32_t code = read_block(0, 1);
        std::printf("%u %s\n", code, host::controller_pak_status_line().c_str());
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "4 exclusive Pak lock (another game running?) failed (error " + std::to_string(EWOULDBLOCK) +
                               "); existing save preserved\n");
    EXPECT_EQ(read_bytes(pak(0)), formatted(0));
}

TEST_F(ControllerPakFiles, FailedSavesLeaveTheFileAndReportTheirStep) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& pak);
        std::string step;
        bool complete_temporary_left;
    };
    // The folders get a child "x" because an empty folder could simply be removed to make room;
    // one with content withstands a plain remove and stands in the way of the file to be written.
    const Case cases[] = {
        {"backup folder",
         [](const fs::path& p) {
             fs::create_directories(with_suffix(p, ".bak") / "x");
         },
         "backup", false},
        {"temporary folder",
         [](const fs::path& p) {
             fs::create_directories(with_suffix(p, ".tmp") / "x");
         },
         "temporary save open", false},
    };
    for (const Case& c : cases) {
        fs::remove_all(saves);
        write_bytes(pak(0), formatted(0));
        // The obstacle goes in after the pak file, whose writing creates the saves folder, and
        // before the first access opens the pak.
        c.prepare(pak(0));
        host::init_controller_paks(saves);

        testing::internal::CaptureStderr();
        EXPECT_EQ(write_block(0, 40, filled_block(1)), 4u) << c.name;
        std::string log = testing::internal::GetCapturedStderr();
        // The step is checked and the system's error number left open. Counting exactly one line
        // also shows that the failure is not reported twice.
        EXPECT_EQ(count_lines_with(log, "[pak] " + pak(0).string() + ": " + c.step + " failed (error "), 1) << log;
        EXPECT_TRUE(host::controller_pak_status_line().starts_with(c.step + " failed (error ")) << c.name;
        EXPECT_TRUE(host::controller_pak_status_line().ends_with("); existing save preserved")) << c.name;
        EXPECT_EQ(read_bytes(pak(0)), formatted(0)) << c.name;
        // After a failed save even reads are refused.
        EXPECT_EQ(read_block(0, 40), 4u) << c.name;  // not available for the rest of the run
    }
}

// A write that fails part way (the file size limit makes the temporary image's writes fail):
// the step is named and the file keeps the image of the save before.
TEST_F(ControllerPakFiles, AWriteThatFailsPartWayIsNamedAndLeavesTheFile) {
    write_bytes(pak(0), formatted(0));
    // Runs in a child because the limit holds for the whole process and a lowered hard limit
    // cannot normally be raised again; the later tests would be unable to write their files.
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        ASSERT_EQ(write_block(0, 40, filled_block(1)), 0u);  // the run's backup is made
        // By default the signal for exceeding the file size limit ends the process. Ignored, it
        // lets the write return EFBIG, the error the save must report.
        signal(SIGXFSZ, SIG_IGN);
        // 1000 bytes is far below the 32768 of an image, so the temporary file can be opened and
        // started but not completed.
        rlimit limit{1000, 1000};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const unsigned result = write_block(0, 41, filled_block(2));  // before the status line it sets
        std::printf("%u %s\n", result, host::controller_pak_status_line().c_str());
    });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.out,
              "4 save write/flush failed (error " + std::to_string(EFBIG) + "); existing save preserved\n");
    // Only block 40 from the first save is there; nothing of block 41 has reached the file.
    Bytes expected = formatted(0);
    std::fill(expected.begin() + 40 * 32, expected.begin() + 41 * 32, 1);
    EXPECT_EQ(read_bytes(pak(0)), expected);
}

// A link planted at the pak's temporary names (.tmp, and .bak.temp, where the backup is copied
// first) is removed, never written through: the file it leads to keeps its bytes, nothing is
// created where a dangling link leads, and the save succeeds. A .bak that is a symbolic link is
// refused, the link and the file left as they were.
TEST_F(ControllerPakFiles, LinksPlantedAtTheTemporaryNamesAreNeverWrittenThroughAndALinkedBackupIsRefused) {
    // The target that exists and must keep its 100 bytes. `created` is the dangling target, which
    // must not come into being.
    const fs::path victim = folder.path() / "victim";
    const fs::path created = folder.path() / "created";
    for (const char* suffix : {".tmp", ".bak.temp"}) {
        for (bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(suffix) + (dangling ? ", dangling" : ""));
            // Clears the links and files of the round before; remove_all deletes a link itself and
            // not what it points to.
            fs::remove_all(saves);
            write_bytes(victim, Bytes(100, 0x5A));
            write_bytes(pak(0), formatted(0));
            fs::create_symlink(dangling ? created : victim, with_suffix(pak(0), suffix));
            host::init_controller_paks(saves);
            EXPECT_EQ(write_block(0, 40, filled_block(7)), 0u);
            Bytes expected = formatted(0);
            std::fill(expected.begin() + 40 * 32, expected.begin() + 41 * 32, 7);
            EXPECT_EQ(read_bytes(pak(0)), expected);
            // A backup equal to the image before the save shows that the copy was really made,
            // even when the link sat at its temporary name.
            EXPECT_EQ(read_bytes(with_suffix(pak(0), ".bak")), formatted(0));
            EXPECT_EQ(read_bytes(victim), Bytes(100, 0x5A));
            EXPECT_FALSE(fs::exists(created));
        }
    }

    fs::remove_all(saves);
    write_bytes(pak(0), formatted(0));
    fs::create_symlink(victim, with_suffix(pak(0), ".bak"));
    host::init_controller_paks(saves);
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_block(0, 40, filled_block(7)), 4u);
    // Ends the capture and drops the text, as gtest allows one capture of stderr at a time.
    testing::internal::GetCapturedStderr();
    // ELOOP is what the system reports when an open that must not follow links meets one.
    EXPECT_EQ(host::controller_pak_status_line(),
              "backup failed (error " + std::to_string(ELOOP) + "); existing save preserved");
    EXPECT_EQ(read_bytes(pak(0)), formatted(0));
    EXPECT_TRUE(fs::is_symlink(with_suffix(pak(0), ".bak")));
    EXPECT_EQ(read_bytes(victim), Bytes(100, 0x5A));
}

TEST_F(ControllerPakFiles, AFailedReplaceLeavesTheFileAndTheCompleteTemporaryBesideIt) {
    write_bytes(pak(0), formatted(0));
    EXPECT_EQ(write_block(0, 40, filled_block(1)), 0u);  // the run's backup is made
    // Swaps the file for a folder with content while the pak stays open, since a file cannot be
    // renamed over a folder. The save therefore gets through all steps up to the last one.
    fs::rename(pak(0), folder.path() / "moved.mpk");
    fs::create_directories(pak(0) / "in the way");

    EXPECT_EQ(write_block(0, 41, filled_block(2)), 4u);
    EXPECT_TRUE(host::controller_pak_status_line().starts_with("atomic save replacement failed (error "));
    Bytes expected = formatted(0);
    std::fill(expected.begin() + 40 * 32, expected.begin() + 41 * 32, 1);
    std::fill(expected.begin() + 41 * 32, expected.begin() + 42 * 32, 2);
    // The temporary file holds both changes, as a save writes the whole image from memory and not
    // just the new block.
    EXPECT_EQ(read_bytes(with_suffix(pak(0), ".tmp")), expected);
    EXPECT_TRUE(fs::is_directory(pak(0) / "in the way"));
    // The failed replacement also closes the pak to further writes.
    EXPECT_EQ(write_block(0, 42, filled_block(3)), 4u);
}

// Saves in a child process until it is killed; it reports each commit (the value written to
// block 40) through `report` when that is a descriptor.
[[noreturn]] void save_until_killed(const fs::path& file, int report) {
    // Sends the child's commit messages to /dev/null so that they do not mix with the test's own
    // output.
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    host::ControllerPak pak(file, 0);
    for (uint32_t commit = 0;; ++commit) {
        // Runs through 1 to 250 and starts over: commit 249 writes 250, commit 250 writes 1. The
        // value is never 0, which marks a pak without a commit, and successive commits differ, so
        // each of them has something to save.
        auto value = static_cast<uint8_t>(commit % 250 + 1);
        // The byte goes into the pipe only after the write has returned success, so a received
        // report stands for a finished commit. A descriptor of -1 skips the reporting.
        if (host::controller_pak_write(pak, 40, filled_block(value), false) != 0 ||
            (report >= 0 && write(report, &value, 1) != 1)) {
            // Leaves without running exit handlers or destructors, which belong to the test
            // process this child was copied from.
            _exit(3);
        }
    }
}

// Waits up to 30 s for `count` commit reports; false when the child stopped reporting.
bool wait_for_commits(int report, int count) {
    for (int seen = 0; seen < count; ++seen) {
        pollfd ready{report, POLLIN, 0};
        uint8_t value = 0;
        // A poll that runs out gives 0, and a read at the closed end of the pipe gives 0 bytes;
        // both end the wait. The 30 seconds start anew for each report.
        if (poll(&ready, 1, 30000) != 1 || read(report, &value, 1) != 1) {
            return false;
        }
    }
    return true;
}

// Runs a saving child until it reports `commits` commits, then kills it; false when it stopped
// reporting first.
bool save_and_kill_after(const fs::path& file, int commits) {
    int report[2];
    if (pipe(report) != 0) {
        return false;
    }
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        save_until_killed(file, report[1]);
    }
    // The parent must give up its copy of the write end: while it is open, the read would not see
    // the end of the pipe if the child died, and the wait would last until the timeout.
    close(report[1]);
    bool committed = child > 0 && wait_for_commits(report[0], commits);
    if (child > 0) {
        // SIGKILL cannot be caught, so the child gets no chance to tidy up. Waiting for it
        // afterwards ensures that it is gone, and its lock with it, before the file is read or the
        // next child opens the pak.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    close(report[0]);
    return committed;
}

TEST_F(ControllerPakFiles, ASaveKilledAtAnyPointLeavesTheOldOrTheNewImage) {
    for (int round = 0; round < 8; ++round) {
        // Asks for 1, 8, 15 and so on up to 50 commits. The child keeps saving after the last
        // report, so the kill can fall anywhere in a following save.
        ASSERT_TRUE(save_and_kill_after(pak(0), 1 + 7 * round)) << "round " << round;

        // The whole formatted image with block 40 all one value of a commit: never a torn one.
        Bytes file = read_bytes(pak(0));
        ASSERT_EQ(file.size(), 32768u) << "round " << round;
        // The value is taken from the file because the child may have got further than the last
        // report read here.
        uint8_t value = file[40 * 32];
        // At least one commit was reported, so the block can no longer be zero as in a new pak.
        EXPECT_NE(value, 0) << "round " << round;
        Bytes expected = formatted(0);
        std::fill(expected.begin() + 40 * 32, expected.begin() + 41 * 32, value);
        EXPECT_EQ(file, expected) << "round " << round;
    }
}

// Whether `file` is one whole image of a commit: port 0's formatted pak with block 40 all one
// value.
::testing::AssertionResult is_whole_image(const Bytes& file) {
    // Checked before anything else, because the code below reads byte 1280, the first of block 40.
    if (file.size() != 32768u) {
        return ::testing::AssertionFailure() << file.size() << " bytes";
    }
    Bytes expected = formatted(0);
    // The first byte decides what the block should be. A block with bytes of two commits therefore
    // differs from the expected image somewhere after it.
    std::fill(expected.begin() + 40 * 32, expected.begin() + 41 * 32, file[40 * 32]);
    if (file != expected) {
        return ::testing::AssertionFailure() << "a torn or foreign image";
    }
    return ::testing::AssertionSuccess();
}

// A thousand runs, each killed at a random moment (while it backs the pak up, writes the
// temporary image or moves it over the file): the pak and its backup are always whole images.
TEST_F(ControllerPakFiles, AThousandRunsKilledAtRandomMomentsLeaveWholeImagesAndBackups) {
    // The first run makes the pak (a new pak needs no backup); the second backs it up at its
    // first save, which is its second commit (the first writes the block's value unchanged).
    ASSERT_TRUE(save_and_kill_after(pak(0), 1));
    ASSERT_TRUE(save_and_kill_after(pak(0), 2));
    const fs::path backup = with_suffix(pak(0), ".bak");
    // From here on a whole backup exists, so the loop can demand one after each kill, including a
    // kill that falls while it is being replaced.
    ASSERT_TRUE(is_whole_image(read_bytes(backup)));

    // The fixed seed repeats the same series of delays in each run of the test, though what the
    // child is doing when it is killed still varies.
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> microseconds(0, 6000);
    for (int round = 0; round < 1000; ++round) {
        // No pipe this time: the delay alone sets the moment of the kill, so it can also come
        // before the child has opened the pak or made a first commit.
        test_support::kill_child_after(
            [&] {
                save_until_killed(pak(0), -1);
            },
            std::chrono::microseconds(microseconds(random)));
        // Stops at the first damaged file, since the next run would start from it and hide which
        // kill caused the damage.
        ASSERT_TRUE(is_whole_image(read_bytes(pak(0)))) << "round " << round;
        ASSERT_TRUE(is_whole_image(read_bytes(backup))) << "round " << round;
    }
}

}  // namespace

}  // namespace controller_paks_test
