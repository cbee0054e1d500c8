// Cartridge DMA: reads from the cartridge image, save memory in both directions, refused
// transfers, completion messages, and the console library's cartridge calls.
#include "recomp/pi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "platform/files.h"
#include "recomp/cartridge.h"
#include "recomp/host_versions.h"
#include "save_game_fixture.h"
#include "support/child_process.h"
#include "support/synthetic_cartridge.h"

namespace pi_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recomp::sign_extend;

constexpr uint32_t image_size = 0x40000;
constexpr uint32_t queue = 0x80200000;  // the completion queue (16 slots at 0x80200100)
constexpr uint32_t queue_slots = 0x80200100;

// Built once and shared, so that the dump on disk, the registered digest and the bytes the tests
// expect all come from the same image.
const std::vector<uint8_t>& cartridge_image() {
    static const std::vector<uint8_t> image = test_support::make_cartridge_image("Korvel Tamsk", 7, image_size);
    return image;
}

// A started game of save type any with a small synthetic cartridge loaded, run from a game
// thread (so completions are sent, not posted), and an empty completion queue.
class PiTest : public test_support::SaveGameTest {
protected:
    // The order matters: the game is registered with the image's digest before the dump is
    // validated against it, and the stored copy can be loaded only after validation has stored it.
    // A failed ASSERT here makes the test framework skip the test body.
    void SetUp() override {
        SaveGameTest::SetUp();
        register_and_choose("dma-test", recomp::SaveType::any,
                            test_support::expected_cartridge_digest(cartridge_image()));
        fs::path dump = folder.path() / "dump.z64";
        test_support::write_cartridge(dump, cartridge_image(), test_support::CartridgeByteOrder::z64);
        ASSERT_EQ(recomp::validate_and_store_rom(dump, "dma-test"), recomp::RomValidationResult::good);
        ASSERT_TRUE(recomp::load_stored_rom("dma-test"));
        recomp::init_save_thread(rdram);
        osrt::set_is_game_thread(true);
        // The queue record is filled in directly: room for 16 messages, and the address of the
        // slots that hold them.
        recomp::store_u32(rdram, queue + osrt::queue_record::capacity, 16);
        recomp::store_u32(rdram, queue + osrt::queue_record::buffer, queue_slots);
    }
    void TearDown() override {
        osrt::set_is_game_thread(false);
        SaveGameTest::TearDown();
    }

    // No test takes a message off the queue, so this is a running total of completions. It has to
    // stay within the 16 slots; the longest test here sends 13.
    int32_t completions() const {
        return recomp::load_s32(rdram, queue + osrt::queue_record::valid_count);
    }

    // do_dma with standard error captured; returns what it printed.
    std::string dma(uint64_t console_address, uint32_t physical, uint32_t size, uint32_t direction) {
        testing::internal::CaptureStderr();
        recomp::do_dma(rdram, queue, console_address, physical, size, direction);
        return testing::internal::GetCapturedStderr();
    }

    std::vector<uint8_t> console_bytes(uint32_t address, uint32_t size) const {
        std::vector<uint8_t> bytes(size);
        recomp::copy_from_console(bytes.data(), rdram, address, size);
        return bytes;
    }

    // The range must lie within the image. An offset equal to image_size is allowed with a size of
    // 0 and gives an empty vector.
    std::vector<uint8_t> image_bytes(uint32_t offset, uint32_t size) const {
        return {cartridge_image().begin() + offset, cartridge_image().begin() + offset + size};
    }
};

TEST_F(PiTest, CartridgeReadsCopyTheImageAndTraceLargeReadsIntoTheCodeRange) {
    struct Case {
        uint32_t console;
        uint32_t offset;
        uint32_t size;
        const char* trace;
    };
    // The trace needs both a size of at least 0x1000 and a destination inside the code range.
    // 0x80100000 is traced while 0x800FF000 and 0x80210000 are not, and 0x8020F001 stays silent
    // because 0x0FFF is one byte too small.
    const Case cases[] = {
        {0x801F9870, 0x1000, 0x2000, "[pi] ROM DMA phys=0x10001000 ram=0x801F9870 size=0x2000\n"},
        {0x80300000, 0x1000, 0x2000, ""},
        {0x80100000, 0x0000, 0x1000, "[pi] ROM DMA phys=0x10000000 ram=0x80100000 size=0x1000\n"},
        {0x8020F001, 0x0123, 0x0FFF, ""},
        {0x80210000, 0x0000, 0x1000, ""},
        {0x800FF000, 0x0000, 0x1000, ""},
        {0x80400003, image_size - 5, 5, ""},  // the image's last bytes, to an odd address
        {0x80400100, image_size, 0, ""},
    };
    int32_t expected_completions = 0;
    for (const Case& c : cases) {
        // Four marker bytes past the destination show whether a read copies more than it should.
        // For the case of size 0 they are all there is to check, and that read must still
        // complete.
        recomp::fill_console(rdram, c.console, 0xEE, c.size + 4);
        EXPECT_EQ(dma(sign_extend(c.console), recomp::cartridge_physical_base + c.offset, c.size, 0), c.trace);
        EXPECT_EQ(console_bytes(c.console, c.size), image_bytes(c.offset, c.size)) << std::hex << c.console;
        EXPECT_EQ(console_bytes(c.console + c.size, 4), std::vector<uint8_t>(4, 0xEE)) << std::hex << c.console;
        EXPECT_EQ(completions(), ++expected_completions);
    }
    EXPECT_EQ(recomp::load_u32(rdram, queue_slots), 0u);
}

TEST_F(PiTest, SaveMemoryIsWrittenAndReadByDmaAndReachesTheSaveFile) {
    std::vector<uint8_t> record = {'K', 'O', 'R', 'V', 'E', 'L', 0, 1, 2, 3, 4};
    recomp::copy_to_console(rdram, 0x80300001, record.data(), static_cast<uint32_t>(record.size()));
    // Direction 1 writes console memory to the save, 0 reads it back. 0x1FFF5 + 11 = 0x20000, so
    // the record ends exactly with the last byte of the save memory, and both console addresses
    // are unaligned.
    EXPECT_EQ(dma(sign_extend(0x80300001), recomp::save_physical_base + 0x1FFF5, 11, 1), "");
    EXPECT_EQ(dma(sign_extend(0x80300102), recomp::save_physical_base + 0x1FFF5, 11, 0), "");
    EXPECT_EQ(console_bytes(0x80300102, 11), record);
    EXPECT_EQ(completions(), 2);

    // The save file is written apart from the DMA itself, so the test waits for the pending data,
    // up to 20 seconds, before it reads the file.
    ASSERT_TRUE(recomp::flush_pending_saves(20s));
    std::vector<uint8_t> file = platform::read_file(saves() / "dma-test.bin").value_or(std::vector<uint8_t>{});
    // The file holds the full 128 KiB although 11 bytes were written; the rest must be zero.
    ASSERT_EQ(file.size(), 131072u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 0x1FFF5, file.end()), record);
    EXPECT_EQ(std::count(file.begin(), file.begin() + 0x1FFF5, 0), 0x1FFF5);
}

TEST_F(PiTest, TransfersThatWouldLeaveTheirBuffersAreRefusedCopyNothingAndStillComplete) {
    struct Case {
        const char* what;
        // Kept at 64 bits, as in a console register, so that a case can pass an address that is
        // not properly sign-extended.
        uint64_t console;
        uint32_t physical;
        uint32_t size;
        uint32_t direction;
        const char* warning;
    };
    // The cases sit close to the limits. 0x1003FFF8 + 16 runs 8 bytes past the image, and 0x1FFFC
    // + 8 runs 4 past the save memory. 0xFFFFFFF0 + 16 wraps to 0 in 32 bits, so a plain
    // comparison of the end address would let it pass. 0x0FFFFFF8 starts in the save region and
    // would run into the cartridge's. 0x9FFFFFF8 + 16 crosses the window's end at 0xA0000000, and
    // 0x07FFFFFF lies one byte below the save region.
    const Case cases[] = {
        {"cartridge read past the image", sign_extend(0x80400000), 0x10000000 + image_size - 8, 16, 0,
         "[WARN] PI DMA read refused: past the end of the cartridge image, phys address 0x1003FFF8 size 0x10\n"},
        {"cartridge read far past the image", sign_extend(0x80400000), 0xFFFFFFF0, 16, 0,
         "[WARN] PI DMA read refused: past the end of the cartridge image, phys address 0xFFFFFFF0 size 0x10\n"},
        {"save read past the save memory", sign_extend(0x80400000), 0x08000000 + 0x1FFFC, 8, 0,
         "[WARN] PI DMA read refused: past the end of the save memory, phys address 0x0801FFFC size 0x8\n"},
        {"save write past the save memory", sign_extend(0x80400000), 0x08000000 + 0x1FFFC, 8, 1,
         "[WARN] PI DMA write refused: past the end of the save memory, phys address 0x0801FFFC size 0x8\n"},
        {"save write far past the save memory", sign_extend(0x80400000), 0x0FFFFFF8, 16, 1,
         "[WARN] PI DMA write refused: past the end of the save memory, phys address 0x0FFFFFF8 size 0x10\n"},
        {"cartridge read across the window's end", sign_extend(0x9FFFFFF8), 0x10000000, 16, 0,
         "[WARN] PI DMA read refused: console memory outside the writable window, ram address 0xFFFFFFFF9FFFFFF8 "
         "size 0x10\n"},
        {"cartridge read above the window", sign_extend(0xA0000000), 0x10000000, 16, 0,
         "[WARN] PI DMA read refused: console memory outside the writable window, ram address 0xFFFFFFFFA0000000 "
         "size 0x10\n"},
        {"cartridge read to a zero-extended address", 0x80400000, 0x10000000, 16, 0,
         "[WARN] PI DMA read refused: console memory outside the writable window, ram address 0x0000000080400000 "
         "size 0x10\n"},
        {"save read to a low address", 0x00400000, 0x08000000, 16, 0,
         "[WARN] PI DMA read refused: console memory outside the writable window, ram address 0x0000000000400000 "
         "size 0x10\n"},
        {"save write from outside the window", sign_extend(0xC0000000), 0x08000000, 16, 1,
         "[WARN] PI DMA write refused: console memory outside the writable window, ram address 0xFFFFFFFFC0000000 "
         "size 0x10\n"},
        {"read from an unknown region", sign_extend(0x80400000), 0x04000000, 16, 0,
         "[WARN] PI DMA read from unknown region, phys address 0x04000000\n"},
        {"write to an unknown region", sign_extend(0x80400000), 0x07FFFFFF, 16, 1,
         "[WARN] PI DMA write to unknown region, phys address 0x07FFFFFF\n"},
    };
    recomp::fill_console(rdram, 0x80400000, 0xEE, 0x40);
    int32_t expected_completions = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(dma(c.console, c.physical, c.size, c.direction), c.warning) << c.what;
        EXPECT_EQ(console_bytes(0x80400000, 0x40), std::vector<uint8_t>(0x40, 0xEE)) << c.what;
        // A refused transfer still sends its message, because a game that waits on the queue would
        // otherwise hang.
        EXPECT_EQ(completions(), ++expected_completions) << c.what;
    }
    // No refused write reached the save memory, so nothing was ever pending for the file.
    EXPECT_TRUE(recomp::flush_pending_saves(0ms));
    EXPECT_FALSE(fs::exists(saves() / "dma-test.bin"));
    // Reads the last 16 bytes of the save memory, where two of the refused writes were aimed.
    // Zeros in place of the 0xEE filling show both that this read worked and that those writes
    // left nothing behind.
    EXPECT_EQ(dma(sign_extend(0x80400000), 0x08000000 + 0x1FFF0, 0x10, 0), "");
    EXPECT_EQ(console_bytes(0x80400000, 0x10), std::vector<uint8_t>(0x10, 0));
}

TEST_F(PiTest, AHostThreadPostsItsCompletionForTheGameToDeliver) {
    std::thread host_thread([&] {
        // SetUp marked the test's own thread as the game thread, not this one. The data is copied
        // at once, but the message stays out of the queue until deliver_external_messages runs.
        recomp::do_dma(rdram, queue, sign_extend(0x80300000), 0x10000000, 4, 0);
    });
    host_thread.join();
    EXPECT_EQ(console_bytes(0x80300000, 4), image_bytes(0, 4));
    EXPECT_EQ(completions(), 0);
    osrt::deliver_external_messages(rdram);
    EXPECT_EQ(completions(), 1);
}

TEST_F(PiTest, WritingToTheCartridgeRaisesAnError) {
    try {
        // Unlike the refused transfers, this one throws instead of printing a warning, so the test
        // can check it without a child process.
        recomp::do_dma(rdram, queue, sign_extend(0x80300000), 0x10000000, 4, 1);
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ROM DMA write unimplemented");
    }
}

TEST_F(PiTest, SaveMemoryDmaWithASaveTypeWithoutSaveRegionEndsTheProgram) {
    struct Case {
        recomp::SaveType type;
        uint32_t direction;
        // Part of the expected message, which names a source line: 307 for reads from save memory
        // and 324 for writes to it.
        int line;
    };
    // No thread may run while the test forks: a child inherits the locks of threads it does not have.
    recomp::stop_save_thread();
    for (Case c : {Case{recomp::SaveType::eeprom_4kbit, 0, 307}, Case{recomp::SaveType::eeprom_4kbit, 1, 324},
                   Case{recomp::SaveType::none, 0, 307}, Case{recomp::SaveType::flash_ram, 1, 324}}) {
        auto outcome = test_support::run_in_child([&] {
            // Registering inside the child leaves the game that SetUp chose in the parent
            // unchanged, so each case starts from the same state.
            register_and_choose("dma-save-type-" + std::to_string(static_cast<int>(c.type)), c.type);
            recomp::init_save_thread(rdram);
            recomp::do_dma(rdram, queue, sign_extend(0x80300000), 0x08000000, 4, c.direction);
        });
        EXPECT_EQ(outcome.exit_status, 1);
        std::string expected =
            "Attempted to use SRAM saving with other save type\nExiting with exit status '1'. "
            "Function do_dma, at file tools/Velmhost/dovoviroz/src/pi:" +
            std::to_string(c.line) + "\n";
        EXPECT_EQ(outcome.err, expected);
    }
}

// --- the console library's cartridge calls ------------------------------------------------------

TEST_F(PiTest, TheCartridgeHandleIsWrittenJustPastTheGamesMemory) {
    // Filling with 0xFF first makes the bytes that the call leaves alone visible, so the test also
    // fixes which ones it must not write.
    recomp::fill_console(rdram, recomp::cart_handle_address, 0xFF, 0x14);
    ctx.r2 = 0;
    recomp::init_cart_handle_recomp(rdram, &ctx);
    EXPECT_EQ(ctx.r2, sign_extend(0x80800000));
    std::vector<uint8_t> expected(0x14, 0xFF);
    expected[0x04] = 0;
    expected[0x09] = 0;
    // Together with the three zero bytes after it this is the word 0xB0000000 in the console's
    // big-endian order.
    expected[0x0C] = 0xB0;
    expected[0x0D] = expected[0x0E] = expected[0x0F] = 0;
    EXPECT_EQ(console_bytes(recomp::cart_handle_address, 0x14), expected);
}

TEST_F(PiTest, ThePlainDmaCallAlwaysReachesTheCartridge) {
    // a2 = direction, a3 = device address; console address, size and queue on the stack.
    recomp::fill_console(rdram, 0x80300000, 0xEE, 0x10);
    ctx.r2 = 0x1234;
    // Without its top three bits 0xA8002000 is 0x08002000, which would be save memory. The call
    // reports 0x18002000 instead, so the address was forced into the cartridge region, far past
    // this image's 0x40000 bytes.
    set_arguments({0, 0, 0, 0xA8002000, 0x80300000, 0x10, queue});
    testing::internal::CaptureStderr();
    recomp::start_pi_dma_recomp(rdram, &ctx);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARN] PI DMA read refused: past the end of the cartridge image, phys address 0x18002000 size 0x10\n");
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(console_bytes(0x80300000, 0x10), std::vector<uint8_t>(0x10, 0xEE));
    EXPECT_EQ(completions(), 1);

    // 0xB0002000 becomes physical 0x10002000, which is offset 0x2000 in the image.
    set_arguments({0, 0, 0, 0xB0002000, 0x80300000, 0x10, queue});
    recomp::start_pi_dma_recomp(rdram, &ctx);
    EXPECT_EQ(console_bytes(0x80300000, 0x10), image_bytes(0x2000, 0x10));
    EXPECT_EQ(completions(), 2);
}

TEST_F(PiTest, TheHandleDmaCallTakesItsTransferFromTheIoMessage) {
    // The message carries the queue at +0x04, the console address at +0x08, the device address at
    // +0x0C and the size at +0x10. The device address is relative to the cartridge, so 0x1234 is
    // directly the offset in the image. The handle has to be written before the call that takes
    // it.
    constexpr uint32_t message = 0x80200200;
    recomp::init_cart_handle_recomp(rdram, &ctx);
    recomp::store_u32(rdram, message + 0x04, queue);
    recomp::store_u32(rdram, message + 0x08, 0x80300003);
    recomp::store_u32(rdram, message + 0x0C, 0x00001234);
    recomp::store_u32(rdram, message + 0x10, 9);
    // A value other than zero, so that the zero expected afterwards must have been written by the
    // call.
    ctx.r2 = 0x1234;
    set_arguments({recomp::cart_handle_address, message, 0});
    recomp::start_epi_dma_recomp(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(console_bytes(0x80300003, 9), image_bytes(0x1234, 9));
    EXPECT_EQ(completions(), 1);
}

TEST_F(PiTest, TheZeroResultCallClearsOnlyV0) {
    ctx.r2 = 0x55;
    // The registers next to v0 get distinct values, so that a call which clears more than its
    // result is noticed.
    ctx.r3 = 0x66;
    ctx.r4 = 0x77;
    recomp::zero_result_recomp(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(ctx.r3, 0x66u);
    EXPECT_EQ(ctx.r4, 0x77u);
}

}  // namespace

}  // namespace pi_test
