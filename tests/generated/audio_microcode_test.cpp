// The translated audio microcode's task loop, dispatch and data-movement commands.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "audio_microcode_fixture.h"
#include "support/child_process.h"

namespace audio_microcode_test {

namespace {

using namespace generated::audio_microcode;
using namespace audio_microcode_tests;
using test_support::run_in_child;

// ---- The loop.

TEST_F(AudioMicrocode, ASixteenByteListRunsItsTwoCommandsAndEndsTheTask) {
    int32_t exit_reason = run({command(set_rate2_low, 0, 0x1234), command(set_volume, 0, 0x00050006)});
    EXPECT_EQ(exit_reason, 1);
    EXPECT_EQ(dmem_load_u16(0xFEA), 0x1234);
    EXPECT_EQ(dmem_load_u32(0xFE2), 0x00050006u);
}

TEST_F(AudioMicrocode, A328ByteListIsFetchedAsA320ByteChunkThenAn8ByteChunk) {
    std::vector<Command> commands;
    for (uint32_t i = 0; i < 41; ++i) {
        commands.push_back(command(set_rate2_low, 0, 0x100 + i));
    }
    fill_dmem(command_buffer + 320, 16, 0xEE);  // the codebook area just past the buffer
    EXPECT_EQ(run(commands), 1);
    EXPECT_EQ(dmem_load_u16(0xFEA), 0x100 + 40);  // every command ran, the last one last
    // The second chunk's one command over the first one's; the rest of the first chunk stays.
    EXPECT_EQ(dmem_load_u32(command_buffer + 4), 0x100u + 40);
    EXPECT_EQ(dmem_load_u32(command_buffer + 12), 0x100u + 1);
    EXPECT_EQ(dmem_load_u32(command_buffer + 316), 0x100u + 39);
    EXPECT_EQ(dmem_load_u32(command_buffer + 320), 0xEEEEEEEEu);
}

TEST_F(AudioMicrocode, DispatchReadsTheTableLow12BitsAndIgnoresTheOpcodesTopBit) {
    set_entry(resample, 0xF2B0);  // the resampler's slot leads to SETRATE2LO (0x12B0) here
    EXPECT_EQ(run({command(resample, 0x80000000, 0x4321)}), 1);
    EXPECT_EQ(dmem_load_u16(0xFEA), 0x4321);
}

TEST_F(AudioMicrocode, ContinuationEntriesCountTheCommandExceptStep5WhichGoesOnWithoutCounting) {
    // Opcode 0 leads to 0x10EC: its command is not counted, so one more 8-byte slot of the
    // command buffer (whatever lies there) is dispatched before the chunk ends.
    set_entry(0, 0x10EC);
    recomp::store_u32(rdram, list_address + 16, (set_rate2_low << 24));
    recomp::store_u32(rdram, list_address + 20, 0x7777);  // beyond the list's size: never fetched
    dmem_store_u32(command_buffer + 16, set_rate2_low << 24);
    dmem_store_u32(command_buffer + 20, 0x5555);  // stale bytes of the buffer
    EXPECT_EQ(run({command(Opcode{0}, 0, 0), command(set_rate2_low, 0, 0x1111)}), 1);
    EXPECT_EQ(dmem_load_u16(0xFEA), 0x5555);

    // The ends of the handlers count it like a command that does nothing.
    for (uint16_t end : {0x11F4, 0x1234, 0x1264, 0x1640, 0x17D4, 0x1A4C, 0x1C6C}) {
        set_entry(0, end);
        dmem_store_u32(command_buffer + 20, 0x5555);
        EXPECT_EQ(run({command(Opcode{0}, 0, 0), command(set_rate2_low, 0, 0x2222)}), 1);
        EXPECT_EQ(dmem_load_u16(0xFEA), 0x2222) << std::hex << end;
    }
}

// ---- The commands.

TEST_F(AudioMicrocode, ClearZeroesWhole16ByteBlocksAtLeastOne) {
    struct Case {
        uint32_t count;
        uint32_t cleared;
    };
    for (Case c : {Case{0, 16}, Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{32, 32}, Case{33, 48}}) {
        fill_dmem(work_buffers, 0x100, 0xEE);
        EXPECT_EQ(run({command(clear, 0x24, c.count)}), 1);
        EXPECT_EQ(dmem_load_u8(work_buffers + 0x23), 0xEE) << c.count;
        for (uint32_t i = 0; i < c.cleared; ++i) {
            ASSERT_EQ(dmem_load_u8(work_buffers + 0x24 + i), 0) << c.count << " " << i;
        }
        EXPECT_EQ(dmem_load_u8(work_buffers + 0x24 + c.cleared), 0xEE) << c.count;
    }
}

TEST_F(AudioMicrocode, LoadSaveAndLoadBookMoveTheirBytesFromAlignedConsoleAddresses) {
    for (uint32_t i = 0; i < 64; ++i) {
        recomp::store_u8(rdram, 0x80100000 + i, static_cast<uint8_t>(0x60 + i));
    }
    EXPECT_EQ(run({command(load, (5 << 12) | 0x10, 0xFF100003),  // aligned down to 0x100000
                   command(load_book, 32, 0x80100008)}),
              1);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(dmem_load_u8(work_buffers + 0x10 + i), 0x60 + i) << i;
    }
    EXPECT_EQ(dmem_load_u8(work_buffers + 0x15), 0);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(dmem_load_u8(0x3F0 + i), 0x68 + i) << i;
    }

    EXPECT_EQ(run({command(save, (3 << 12) | 0x10, 0x00100020)}), 1);
    EXPECT_EQ(recomp::load_u8(rdram, 0x80100020), 0x60);
    EXPECT_EQ(recomp::load_u8(rdram, 0x80100022), 0x62);
    EXPECT_EQ(recomp::load_u8(rdram, 0x80100023), 0x60 + 0x23);
}

TEST_F(AudioMicrocode, LoadSaveAndLoadBookWithCount0TouchNothing) {
    for (uint32_t i = 0; i < 64; ++i) {
        recomp::store_u8(rdram, 0x80100000 + i, static_cast<uint8_t>(0x60 + i));
    }
    for (uint32_t i = 0x300; i < 0x1000; ++i) {
        dmem_store_u8(i, static_cast<uint8_t>(i));
    }
    prepare({command(load, 0x10, 0x100000), command(load_book, 0, 0x100000), command(save, 0x10, 0x100000)});
    std::vector<uint8_t> before = dmem_bytes();
    std::vector<uint8_t> console_before(recomp::host_address(rdram, 0x80100000),
                                        recomp::host_address(rdram, 0x80100040));
    EXPECT_EQ(korvel_audio_ucode(rdram, generated::audio::microcode_text), 1);
    std::vector<uint8_t> after = dmem_bytes();
    // Only the command buffer (the list) and nothing else changed.
    for (uint32_t i = command_buffer; i < command_buffer + 24; ++i) {
        before[i ^ 3] = after[i ^ 3];
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(std::vector<uint8_t>(recomp::host_address(rdram, 0x80100000), recomp::host_address(rdram, 0x80100040)),
              console_before);
}

TEST_F(AudioMicrocode, SetVolumeWritesTheFieldsItsFlagsChoose) {
    struct Case {
        uint32_t flags;
        std::array<uint16_t, 9> block;  // 0xFE0 .. 0xFF0
    };
    const Case cases[] = {
        {0x06, {0, 0, 0, 0, 0, 0, 0xAAAA, 0xBBBB, 0x1234}},  // starting volume, dry and wet gains
        // The starting volume shares 0xFF0 with the task record's list address: elsewhere it
        // keeps the address's high half.
        {0x04, {0, 0, 0, 0x1234, 0xAAAA, 0xBBBB, 0, 0, 0x8020}},  // second channel target and rate
        {0x02, {0x1234, 0xAAAA, 0xBBBB, 0, 0, 0, 0, 0, 0x8020}},  // as flags 0
        {0x00, {0x1234, 0xAAAA, 0xBBBB, 0, 0, 0, 0, 0, 0x8020}},  // first channel target and rate
    };
    for (const Case& c : cases) {
        fill_dmem(volume_block, 18, 0);
        EXPECT_EQ(run({command(set_volume, (c.flags << 16) | 0x1234, 0xAAAABBBB)}), 1);
        for (uint32_t i = 0; i < c.block.size(); ++i) {
            EXPECT_EQ(dmem_load_u16(volume_block + 2 * i), c.block[i]) << c.flags << " halfword " << i;
        }
    }
}

TEST_F(AudioMicrocode, SetLoopOverwritesTheTableSlotsOfOpcodes7And8) {
    set_entry(7, 0x1111);
    set_entry(8, 0x2222);
    EXPECT_EQ(run({command(set_loop, 0, 0xFF123456)}), 1);
    EXPECT_EQ(dmem_load_u32(0x00E), 0x00123456u);
    EXPECT_EQ(dmem_load_u16(2 * 7), 0x0012);
    EXPECT_EQ(dmem_load_u16(2 * 8), 0x3456);
}

TEST_F(AudioMicrocode, InterleaveWrites736BytesOfStereoPairsFromTheTwoDryOutputs) {
    for (uint32_t i = 0; i < 184; ++i) {
        dmem_store_u16(0x9D0 + 2 * i, static_cast<uint16_t>(0x1000 + i));
        dmem_store_u16(0xB40 + 2 * i, static_cast<uint16_t>(0x2000 + i));
    }
    fill_dmem(work_buffers + 736, 4, 0xEE);
    EXPECT_EQ(run({command(interleave, 0, 0)}), 1);
    for (uint32_t i = 0; i < 184; ++i) {
        ASSERT_EQ(dmem_load_u16(work_buffers + 4 * i), 0x1000 + i) << i;
        ASSERT_EQ(dmem_load_u16(work_buffers + 4 * i + 2), 0x2000 + i) << i;
    }
    EXPECT_EQ(dmem_load_u32(work_buffers + 736), 0xEEEEEEEEu);
}

TEST_F(AudioMicrocode, MoveCopiesAscendingBlocksEachReadWholeBeforeItIsWritten) {
    for (uint32_t i = 0; i < 48; ++i) {
        dmem_store_u8(work_buffers + i, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(run({command(move, 0, (8 << 16) | 17)}), 1);  // two blocks, overlapping forward
    std::vector<uint8_t> expected;
    for (uint32_t i = 0; i < 8; ++i) {
        expected.push_back(static_cast<uint8_t>(i));  // untouched
    }
    for (uint32_t i = 0; i < 16; ++i) {
        expected.push_back(static_cast<uint8_t>(i));  // block 0
    }
    for (uint32_t i = 8; i < 16; ++i) {
        expected.push_back(static_cast<uint8_t>(i));  // block 1: 16..23 as
    }
    for (uint32_t i = 24; i < 32; ++i) {
        expected.push_back(static_cast<uint8_t>(i));  // block 0 left them
    }
    for (uint32_t i = 40; i < 48; ++i) {
        expected.push_back(static_cast<uint8_t>(i));  // untouched
    }
    for (uint32_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dmem_load_u8(work_buffers + i), expected[i]) << i;
    }
}

TEST_F(AudioMicrocode, BufferOffsetsWrapAroundDataMemory) {
    fill_dmem(0xFF8, 8, 0xEE);
    set_entry(0, 0x1EEE);
    set_entry(1, 0x1EEE);
    EXPECT_EQ(run({command(clear, 0xB08, 16)}), 1);  // 0x4F0 + 0xB08 = 0xFF8, up to 0x1007
    for (uint32_t i = 0xFF8; i < 0x1008; ++i) {
        EXPECT_EQ(dmem_load_u8(i), 0) << std::hex << i;
    }
    EXPECT_EQ(dmem_load_u16(0x008), 0x11C8);  // the next slot stays
}

// ---- Bad input.

TEST_F(AudioMicrocode, AnEntryWithNoHandlerIsReportedWithTheRegistersAndEndsTheTaskWith3) {
    set_entry(clear, 0x0ABC);
    auto outcome = run_in_child([&] {
        int32_t exit_reason = run({command(set_rate2_low, 0, 1), command(clear, 0x10, 0x20)});
        std::printf("exit reason %d\n", exit_reason);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    const std::regex report(
        "Unhandled jump target 0x1ABC in microcode korvel_audio_ucode, coming from "
        "\\[source/generated/audio_microcode/audio_ucode:[0-9]+\\]\n"
        "Register dump: r0  = 00000000 r1  = 00001ABC r2  = [0-9A-F]{8} .*\n"
        "               r8  = [0-9A-F]{8} .*r15 = [0-9A-F]{8}\n"
        "               r16 = [0-9A-F]{8} .*r23 = [0-9A-F]{8}\n"
        "               r24 = 02000010 r25 = 00000020 .*r31 = [0-9A-F]{8}\n"
        "exit reason 3\n");
    EXPECT_TRUE(std::regex_match(outcome.out, report)) << outcome.out;
}

// Random lists of random commands with random operands (support/audio_task_lists.h): every run
// ends normally, and every access stays inside data memory or the 24-bit physical range (the
// AddressSanitizer run of this test shows it). Writes that wrap around data memory and the
// continuation that does not count its command are tested above.
class RandomLists : public AudioMicrocode {};

TEST_F(RandomLists, TenThousandRandomListsRunToTheirEnd) {
    test_support::audio_lists::DataMoveLists lists;
    for (int list = 0; list < 10000; ++list) {
        test_support::audio_lists::RandomList random_list = lists.next();
        ASSERT_EQ(run(random_list.commands, random_list.size_in_bytes), 1) << "list " << list;
    }
}

}  // namespace

}  // namespace audio_microcode_test
