// The controller-pak driver and its transfer engine over the pak file system and a pak image:
// device names, whole and partial blocks written and read (seen as the file's blocks the pak
// transfers), the checksum trailer, refused and failing transfers, a completion routine that
// starts the next transfer, and a save written and read back through the game's file layer.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "save_service_fixture.h"

namespace pak_driver_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_u32;
using Bytes = std::vector<uint8_t>;

// The number the driver is registered under in SetUp; it comes back as the first field of every
// logged completion.
constexpr uint32_t driver_index = 1;

// Bytes 1, 2, 3, ... (never 0), `count` of them from `first`.
Bytes counting(uint32_t count, uint8_t first = 1) {
    Bytes bytes(count);
    // The bytes wrap after 255, so the promise of no zero holds only while first + count stays at
    // 256 or below. The callers here keep to that.
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The first argument is taken by value, so appending to it leaves the caller's bytes unchanged.
Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The unsigned start value keeps the sum in 32 bits, matching the word the driver keeps; bytes 1
// to 40 give 820.
uint32_t byte_sum(const Bytes& bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), 0u);
}

// Most significant byte first, as the trailer is stored. For a sum of 820 the complement is
// 0xFFFFFCCB, stored as FF FF FC CB.
Bytes big_endian_word(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

// Drives the driver through its single entry, where the first number in the braces selects the
// operation: 6 creates, 5 opens, 11 writes, 10 reads and 7 closes. Create and open answer a handle
// that is the file's number plus 1, which leaves 0 free for failure.
class PakDriverTest : public SaveServiceTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the registration below already runs against the
        // console memory it prepares.
        SaveServiceTest::SetUp();
        EXPECT_EQ(driver({0, driver_index, words}), 0u);  // registered, never the default device
    }

    uint32_t create(const std::string& name) {
        return driver({6, 0, place_text(name), words});
    }
    uint32_t open(const std::string& name) {
        return driver({5, 0, place_text(name), 2, words});
    }
    // Every write uses the same source address, so a later call overwrites the bytes of an earlier
    // one. That works because the tests see each transfer completed by the time the call returns.
    uint32_t write(uint32_t handle, const Bytes& bytes, uint32_t completion = logging_completion) {
        recomp::copy_to_console(rdram, data, bytes.data(), static_cast<uint32_t>(bytes.size()));
        return driver({11, handle, 0, data, static_cast<uint32_t>(bytes.size()), completion});
    }
    uint32_t read(uint32_t handle, uint32_t buffer, uint32_t length) {
        return driver({10, handle, 0, buffer, length, logging_completion});
    }

    // Describes one expected 32-byte block. The number is the file's own, counted from 0 and so
    // one less than the handle; the offset is in bytes from the start of the file.
    PakTransfer transfer(uint32_t number, bool written, uint32_t offset, Bytes bytes) const {
        return {0, number, written, offset, std::move(bytes)};
    }
    Bytes file_data(uint32_t number) const {
        // Throws when the file does not exist, which fails the test instead of comparing against
        // an empty file.
        return files().at(number).data;
    }
    // The data blocks the pak transferred since the last `forget_calls`.
    std::vector<PakTransfer> transfers() const {
        return paks.transfers();
    }
};

TEST_F(PakDriverTest, DeviceNamesAreBkWithAPortFrom0To3) {
    struct Case {
        const char* name;
        uint32_t matches;
        uint32_t port;
    };
    // The names probe each edge of the match: '/' is the character just before '0', 4 is the first
    // digit too high, "bk0" lacks the colon, and capitals are refused by the driver itself.
    const Case cases[] = {{"bk0:", 1, 0}, {"bk3:", 1, 3}, {"bk4:", 0, 0}, {"bk9:", 0, 0}, {"bk/:", 0, 0},
                          {"bkx:", 0, 0}, {"bk0", 0, 0},  {"bk0x", 0, 0}, {"ab0:", 0, 0}, {"BK0:", 0, 0}};
    for (const Case& c : cases) {
        // Both result words start with markers, because a refused name must leave them as they
        // were; a matching one stores its port and clears the second word.
        store_u32(rdram, words, 0x77);
        store_u32(rdram, words + 4, 0x99);
        EXPECT_EQ(driver({1, place_text(c.name), words, words + 4}), c.matches) << c.name;
        EXPECT_EQ(load_u32(rdram, words), c.matches ? c.port : 0x77u) << c.name;
        EXPECT_EQ(load_u32(rdram, words + 4), c.matches ? 0u : 0x99u) << c.name;
    }
    EXPECT_EQ(driver({1, place_text("bk2:"), words, 0}), 1u);  // no keep-path flag to clear

    // Through the file layer, which lowers the device name first: "BK2:" is port 2, and
    // "bk9:" names no device.
    call(func_80076284);
    // Registers the driver with the file layer by its console address. This is the layer's first
    // device, hence the device number 0 expected below, unrelated to driver_index.
    call(func_800762CC, {0x800064FC});
    EXPECT_EQ(load_u32(rdram, 0x8016ABF0), 0xFFFFFFFFu);  // not the current device
    constexpr uint32_t out = 0x80300400;
    // The three result words receive the device number, the port and the address of the rest of
    // the name.
    call(func_80076050, {place_text("BK2:SAVE"), out, out + 4, out + 8});
    EXPECT_EQ(load_u32(rdram, out), 0u);
    EXPECT_EQ(load_u32(rdram, out + 4), 2u);
    EXPECT_EQ(text_at(load_u32(rdram, out + 8)), "SAVE");
    call(func_80076050, {place_text("bk9:SAVE"), out, out + 4, out + 8});
    EXPECT_EQ(load_u32(rdram, out), 0xFFFFFFFFu);
}

TEST_F(PakDriverTest, OperationsItDoesNotOfferAnswer0) {
    // Codes that the driver has no operation for, given plausible arguments; the empty call list
    // afterwards shows that the pak was not touched.
    for (uint32_t code : {4u, 9u, 17u, 100u}) {
        EXPECT_EQ(driver({code, 1, 2, 3, 4, 5}), 0u) << code;
    }
    EXPECT_TRUE(paks.hooks.calls.empty());
}

TEST_F(PakDriverTest, PartialWritesGoThroughTheBlockBufferAndCloseAppendsTheChecksumTrailer) {
    uint32_t handle = create("SAVE1");
    ASSERT_EQ(handle, 1u);
    // Drops the pak calls made by creating the file, so that only the writes are compared.
    paks.forget_calls();
    Bytes first = counting(10);
    Bytes second = counting(30, 11);
    Bytes both = joined(first, second);

    EXPECT_EQ(write(handle, first), 1u);
    EXPECT_EQ(write(handle, second), 1u);
    EXPECT_EQ(load_u32(rdram, save_service + 0x038), byte_sum(both));
    // The first 10 bytes go out at once, padded with 22 zeros to a block. The next 30 fill those
    // 22 places, so block 0 is written again, and the remaining 8 start the block at offset 32
    // with 24 zeros behind them.
    EXPECT_EQ(transfers(), (std::vector<PakTransfer>{
                               transfer(0, true, 0, joined(first, Bytes(22, 0))),
                               transfer(0, true, 0, Bytes(both.begin(), both.begin() + 32)),
                               transfer(0, true, 32, joined(Bytes(both.begin() + 32, both.end()), Bytes(24, 0)))}));
    EXPECT_EQ(completions(), (std::vector<Completion>{{driver_index, data, 10, 1}, {driver_index, data, 30, 1}}));
    // Progress counts the last transfer alone, 30 bytes, while the checksum word runs on over all
    // 40.
    EXPECT_EQ(driver({16, handle}), 30u);  // progress of the last transfer
    EXPECT_EQ(driver({12, handle, 1}), 1u);

    EXPECT_EQ(driver({7, handle}), 1u);
    Bytes trailer = big_endian_word(~byte_sum(both));
    EXPECT_EQ(transfers().size(), 4u);
    // Closing rewrites the last block rather than adding one: 8 data bytes, 4 trailer bytes and 20
    // zeros make up the 32.
    EXPECT_EQ(transfers().back(),
              transfer(0, true, 32, joined(joined(Bytes(both.begin() + 32, both.end()), trailer), Bytes(20, 0))));
    Bytes stored = file_data(0);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 44), joined(both, trailer));
    EXPECT_EQ(flags() & 0x20, 0u);
    EXPECT_EQ(driver({7, handle}), 0u);  // no longer open
    EXPECT_TRUE(paks.every_call_held_the_serial_interface);
}

TEST_F(PakDriverTest, WholeBlocksGoStraightToThePakAndTheRestThroughTheBlockBuffer) {
    uint32_t handle = create("SAVE1");
    paks.forget_calls();
    Bytes bytes = counting(100);
    EXPECT_EQ(write(handle, bytes), 1u);
    // 100 bytes are three whole blocks and 4 bytes over, so the last transfer carries 28 zeros,
    // yet the completion reports the 100 bytes asked for.
    EXPECT_EQ(transfers(), (std::vector<PakTransfer>{
                               transfer(0, true, 0, Bytes(bytes.begin(), bytes.begin() + 32)),
                               transfer(0, true, 32, Bytes(bytes.begin() + 32, bytes.begin() + 64)),
                               transfer(0, true, 64, Bytes(bytes.begin() + 64, bytes.begin() + 96)),
                               transfer(0, true, 96, joined(Bytes(bytes.begin() + 96, bytes.end()), Bytes(28, 0)))}));
    EXPECT_EQ(completions(), (std::vector<Completion>{{driver_index, data, 100, 1}}));
}

TEST_F(PakDriverTest, AReadTakesWholeBlocksDirectlyAndServesTheRestOfABufferedBlockWithoutThePak) {
    // One byte of each value, 255 from counting() and the final 0, makes 256; two copies fill the
    // 512-byte file.
    Bytes content = counting(255);
    content.push_back(0);
    add_game_file(0, 6, "SAVE1", 512, {}, joined(content, content));
    uint32_t handle = open("SAVE1");
    ASSERT_EQ(handle, 7u);
    paks.forget_calls();

    constexpr uint32_t target = 0x80320000;
    // The filler exposes a read that runs too far. The pak delivers 64 bytes for a request of 40,
    // and the 41st byte must still be 0xEE.
    recomp::fill_console(rdram, target, 0xEE, 64);
    EXPECT_EQ(read(handle, target, 40), 1u);
    EXPECT_EQ(transfers(),
              (std::vector<PakTransfer>{transfer(6, false, 0, Bytes(content.begin(), content.begin() + 32)),
                                        transfer(6, false, 32, Bytes(content.begin() + 32, content.begin() + 64))}));
    EXPECT_EQ(bytes_at(target, 41), joined(Bytes(content.begin(), content.begin() + 40), {0xEE}));

    // Bytes 40 to 43 already lie in the block buffer, which holds offsets 32 to 63, so the
    // transfer count stays at 2.
    EXPECT_EQ(read(handle, target + 40, 4), 1u);
    EXPECT_EQ(transfers().size(), 2u);  // from the block buffer
    EXPECT_EQ(bytes_at(target + 40, 5), joined(Bytes(content.begin() + 40, content.begin() + 44), {0xEE}));
    // Reading feeds the checksum word as well, but only with the 44 bytes handed out, not the 64
    // transferred.
    EXPECT_EQ(load_u32(rdram, save_service + 0x038), byte_sum(Bytes(content.begin(), content.begin() + 44)));
    EXPECT_EQ(completions(),
              (std::vector<Completion>{{driver_index, target, 40, 1}, {driver_index, target + 40, 4, 1}}));

    // Closing a file read: 1, and nothing written.
    EXPECT_EQ(driver({7, handle}), 1u);
    EXPECT_EQ(transfers().size(), 2u);
}

TEST_F(PakDriverTest, AReadPastTheEndFailsWithoutThePakAndTellsItsCompletion) {
    add_game_file(0, 0, "SAVE1", 512);
    uint32_t handle = open("SAVE1");
    paks.forget_calls();
    EXPECT_EQ(read(handle, data, 513), 0u);
    EXPECT_TRUE(paks.hooks.calls.empty());
    // The failed read still runs its completion, with 0 bytes and result 0; a caller waiting for
    // the completion is therefore not left hanging.
    EXPECT_EQ(completions(), (std::vector<Completion>{{driver_index, data, 0, 0}}));
    EXPECT_EQ(flags() & 0x08, 0u);
    // The refused read did not move the position: all 512 bytes can still be read from the start.
    EXPECT_EQ(read(handle, data, 512), 1u);  // the trailer is part of the file
}

// Unlike a read past the end, which reports its failure through the completion, these refusals
// answer 0 and leave the completion uncalled. A caller has to look at the return value.
TEST_F(PakDriverTest, TransfersOnAnotherHandleTheWrongDirectionOrAnUnusablePakAreRefusedSilently) {
    add_game_file(0, 0, "SAVE1", 512);
    uint32_t reading = open("SAVE1");
    ASSERT_EQ(reading, 1u);
    EXPECT_EQ(write(reading, counting(8)), 0u);  // opened for reading
    EXPECT_EQ(read(reading + 1, data, 8), 0u);   // not the open file
    // For a handle that is not the open file, operation 12 still answers 1, while the progress
    // query answers 0.
    EXPECT_EQ(driver({12, reading + 1, 1}), 1u);
    EXPECT_EQ(driver({16, reading + 1}), 0u);

    uint32_t writing = create("SAVE2");
    ASSERT_EQ(writing, 2u);
    paks.forget_calls();
    EXPECT_EQ(read(writing, data, 8), 0u);  // opened for writing
    set_accessory(0, false);
    // Taking the accessory away changes only what the port reports; this call makes the save
    // service look again, so that the write finds no pak.
    call(func_800047D8, {0});
    EXPECT_EQ(write(writing, counting(8)), 0u);  // no pak any more
    EXPECT_TRUE(completions().empty());
    EXPECT_TRUE(transfers().empty());
}

TEST_F(PakDriverTest, APakErrorDuringAStepEndsTheTransferAsFailedAndRecordsTheStatus) {
    uint32_t handle = create("SAVE1");
    paks.hooks.fail_calls_of(test_support::PakHook::write, 0, 40, 4);  // the file's first block
    // The answer 1 means only that the transfer was started. The pak's error then ends it within
    // the same call, and the completion with 0 bytes and result 0 is what tells of the failure.
    EXPECT_EQ(write(handle, counting(64)), 1u);                        // started
    EXPECT_EQ(completions(), (std::vector<Completion>{{driver_index, data, 0, 0}}));
    EXPECT_EQ(load_u32(rdram, cached_status), 16u);
    EXPECT_EQ(load_u32(rdram, last_code), 4u);
    EXPECT_EQ(flags() & 0x0E, 0u);  // engine stopped, nothing pending, no transfer
}

// A completion routine that starts the next write of the same file: the running engine goes
// on with it.
constexpr uint32_t chaining_completion = test_routine_base + 0x20;
// Kept outside the test because the completion routine captures nothing; the test must set it
// before the first write.
uint32_t chained_handle = 0;

TEST_F(PakDriverTest, ACompletionThatStartsTheNextWriteIsCarriedOnByTheRunningEngine) {
    install_function_map({{logging_completion, log_completion},
                          {chaining_completion, [](uint8_t* rdram, recomp_context* ctx) {
                               // Logged before the next write begins, so the first transfer's
                               // entry comes ahead of the second's.
                               log_completion(rdram, ctx);
                               recomp::StackFrame frame(rdram, ctx, 0x18);
                               // Reads from data + 0x100, since write() has put the first block at
                               // data. It names the plain logging completion, so the chain ends
                               // after one link.
                               frame.call(func_800064FC, 11, chained_handle, 0, data + 0x100, 64, logging_completion);
                           }}});
    chained_handle = create("SAVE1");
    paks.forget_calls();
    Bytes second = counting(64, 100);
    // Has to be in place before the first write, because the second one starts inside that call.
    recomp::copy_to_console(rdram, data + 0x100, second.data(), 64);
    Bytes first = counting(32);
    EXPECT_EQ(write(chained_handle, first, chaining_completion), 1u);
    EXPECT_EQ(completions(),
              (std::vector<Completion>{{driver_index, data, 32, 1}, {driver_index, data + 0x100, 64, 1}}));
    // The second write goes on at offset 32, where the first ended, and its 64 bytes make two
    // whole blocks.
    EXPECT_EQ(transfers(), (std::vector<PakTransfer>{transfer(0, true, 0, first),
                                                     transfer(0, true, 32, Bytes(second.begin(), second.begin() + 32)),
                                                     transfer(0, true, 64, Bytes(second.begin() + 32, second.end()))}));
    EXPECT_EQ(flags() & 0x0E, 0u);
}

TEST_F(PakDriverTest, ASaveWrittenThroughTheFileLayerReadsBackWithItsTrailer) {
    call(func_80076284);
    call(func_800762CC, {0x800064FC});
    constexpr uint32_t record = 0x80330000;
    constexpr uint32_t target = 0x80340000;
    // Joined from two runs because 300 bytes exceed what one run can count without wrapping.
    Bytes save = counting(250);
    save = joined(save, counting(50, 7));
    recomp::copy_to_console(rdram, data, save.data(), 300);

    ASSERT_EQ(call(func_800767E0, {record, place_text("bk0:SLOT1")}), 1u);
    // The length is the 512 bytes of the file less the 4 of the trailer. It does not follow the
    // 300 bytes written, and reopening gives 508 again.
    EXPECT_EQ(load_u32(rdram, record + 0x0C), 508u);
    EXPECT_EQ(call(func_80076BB0, {record, data, 300}), 300u);
    // The close must come before the stored bytes are inspected, since it is what writes the
    // trailer behind byte 300.
    EXPECT_EQ(call(func_800768DC, {record}), 1u);
    ASSERT_EQ(files().size(), 1u);
    const Bytes stored = files().begin()->second.data;
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 304), joined(save, big_endian_word(~byte_sum(save))));

    // The name in small letters opens the file created as "SLOT1", so its case does not matter on
    // this path.
    ASSERT_EQ(call(func_80076674, {record, place_text("bk0:slot1")}), 1u);
    EXPECT_EQ(load_u32(rdram, record + 0x0C), 508u);
    EXPECT_EQ(call(func_80076A8C, {record, target, 300}), 300u);
    EXPECT_EQ(bytes_at(target, 300), save);
    EXPECT_EQ(call(func_800768DC, {record}), 1u);
    EXPECT_TRUE(paks.every_call_held_the_serial_interface);
}

}  // namespace

}  // namespace pak_driver_test
