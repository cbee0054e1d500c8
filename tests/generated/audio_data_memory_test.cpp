// The signal processor's data memory as the audio microcode reaches it, and its DMA.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "audio_microcode/rsp_data_memory.h"
#include "recomp/memory.h"
#include "recomp/rsp.h"
#include "support/console_fixture.h"

namespace audio_data_memory_test {

namespace {

using namespace generated::audio_microcode;

// Checks that the signal processor's 4 KiB data memory keeps console byte order under 8, 16 and
// 32-bit accesses, and that DMA in both directions moves exactly the requested bytes. Set-up
// paints data memory with 0xEE and fill_console lays a counting pattern in console memory, so a
// byte moved wrongly or beside its target shows up. The DMA tests read data memory through the
// accessors that the first two tests check. A DMA length argument is the byte count minus one.
class RspDataMemory : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        std::memset(recomp::rsp_dmem(), 0xEE, recomp::rsp_dmem_size);
    }

    // Distinct bytes at console addresses from `address`.
    void fill_console(uint32_t address, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            recomp::store_u8(rdram, address + i, static_cast<uint8_t>(0x40 + i));
        }
    }
};

TEST_F(RspDataMemory, WordsKeepHostOrderAndWiderAccessesGoByteByByteFromBigEndianAddresses) {
    dmem_store_u32(0x100, 0x11223344);
    uint32_t host_word;
    // The word is stored in host order, so on a little-endian host the byte at console address a
    // sits at offset a ^ 3: 0x100 is found at 0x103.
    std::memcpy(&host_word, recomp::rsp_dmem() + 0x100, sizeof(host_word));
    EXPECT_EQ(host_word, 0x11223344u);  // like console memory
    EXPECT_EQ(recomp::rsp_dmem()[0x103], 0x11);
    EXPECT_EQ(dmem_load_u8(0x100), 0x11);
    dmem_store_u32(0x104, 0x55667788);
    EXPECT_EQ(dmem_load_u16(0x101), 0x2233);       // unaligned
    EXPECT_EQ(dmem_load_u32(0x102), 0x33445566u);  // across two words
    // Splits over two words: 0xAB goes to 0x103, the last byte of the first, and 0xCD to 0x104,
    // the first byte of the second.
    dmem_store_u16(0x103, 0xABCD);
    EXPECT_EQ(dmem_load_u32(0x100), 0x112233ABu);
    EXPECT_EQ(dmem_load_u8(0x104), 0xCD);
}

TEST_F(RspDataMemory, AnAccessAt0xFFFThenAt0x1000WrapsToTheStart) {
    dmem_store_u8(0xFFF, 0xAB);
    dmem_store_u8(0x1000, 0xCD);
    EXPECT_EQ(dmem_load_u8(0x000), 0xCD);
    EXPECT_EQ(dmem_load_u16(0xFFF), 0xABCD);
    // Only the low 12 bits count and the bytes wrap one by one: 01 and 02 go to 0xFFE and 0xFFF,
    // 03 and 04 to 0x000 and 0x001.
    dmem_store_u32(0xFFFFFFFE, 0x01020304);  // any 32-bit address
    EXPECT_EQ(dmem_load_u16(0xFFE), 0x0102);
    EXPECT_EQ(dmem_load_u16(0x000), 0x0304);
}

TEST_F(RspDataMemory, DmaAlignsTheConsoleSideDownTo8BytesAndStartsDataMemoryExactlyAtItsAddress) {
    fill_console(0x80001000, 32);
    // 15 means 16 bytes. 0x1003 is cut to 0x1000, so 0x123 receives the pattern's first byte,
    // 0x40, not 0x43.
    dma_rdram_to_dmem(rdram, 0x123, 0x1003, 15);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(dmem_load_u8(0x123 + i), 0x40 + i) << i;
    }
    EXPECT_EQ(dmem_load_u8(0x122), 0xEE);
    EXPECT_EQ(dmem_load_u8(0x133), 0xEE);

    // The other direction: bytes 0x123.. land from physical 0x1010 on, the bytes around stay.
    fill_console(0x80001008, 40);
    dma_dmem_to_rdram(rdram, 0x123, 0xA000'1017, 15);  // the upper bits of a console address are cut
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(recomp::load_u8(rdram, 0x80001010 + i), 0x40 + i) << i;
    }
    EXPECT_EQ(recomp::load_u8(rdram, 0x8000100F), 0x40 + 7);
    EXPECT_EQ(recomp::load_u8(rdram, 0x80001020), 0x40 + 0x18);
}

TEST_F(RspDataMemory, DmaWrapsDataMemoryAt4KiBAndConsoleMemoryWithinThe24BitPhysicalRange) {
    fill_console(0x80FFFFF8, 8);
    fill_console(0x80000000, 8);
    recomp::store_u8(rdram, 0x81000000, 0x99);  // beyond the physical range: never reached
    // Both sides wrap inside one transfer: the console side after eight bytes, from 0xFFFFFF to 0,
    // data memory after four. Both fills start at 0x40, so each half of the copy shows the same
    // pattern.
    dma_rdram_to_dmem(rdram, 0xFFC, 0xFFFFF8, 15);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(dmem_load_u8(0xFFC + i), 0x40 + i) << i;  // 0xFFC..0xFFF, then 0x000..0x003
        EXPECT_EQ(dmem_load_u8(0x004 + i), 0x40 + i) << i;
    }
}

TEST_F(RspDataMemory, ALengthArgumentOf0xFFFFFFFFCopiesNothing) {
    fill_console(0x80002000, 16);
    // The count is the length plus one, which overflows to 0 in 32 bits.
    dma_rdram_to_dmem(rdram, 0x200, 0x2000, 0xFFFFFFFF);
    EXPECT_EQ(dmem_load_u32(0x200), 0xEEEEEEEEu);
    dma_dmem_to_rdram(rdram, 0x200, 0x2000, 0xFFFFFFFF);
    EXPECT_EQ(recomp::load_u32(rdram, 0x80002000), 0x40414243u);
}

// Transfers of whole words from a word boundary, up to the end of data memory and of the physical
// range and beside them: every byte moves by the byte rule, the bytes around stay.
TEST_F(RspDataMemory, WholeWordTransfersMoveEveryByteAndNothingAround) {
    struct Case {
        uint32_t dmem_address;
        uint32_t physical;
        uint32_t length;
    };
    // 0x1100 wraps to 0x100, 0xFF8 with 16 bytes crosses the end, 0xFF0 stops exactly at it, and
    // 117 bytes leave one byte after 29 words.
    const Case cases[] = {{0x4F0, 0x3000, 4},   {0xFA0, 0x3008, 16},  {0xFA0, 0x3010, 80},  {0x2B0, 0x3018, 320},
                          {0x4F0, 0x3000, 736}, {0xFF0, 0x3000, 16},  {0xFFC, 0xFFFFF8, 4}, {0x100, 0xFFFFE0, 32},
                          {0x1100, 0x3000, 64}, {0x104, 0x3000, 117}, {0xFF8, 0x3000, 16}};
    for (const Case& c : cases) {
        uint32_t console = 0x80000000 + c.physical;
        // Eight guard bytes lie on each side, so the byte at console + i holds 0x48 + i, cut to 8
        // bits.
        fill_console(console - 8, c.length + 16);
        std::memset(recomp::rsp_dmem(), 0xEE, recomp::rsp_dmem_size);
        dma_rdram_to_dmem(rdram, c.dmem_address, c.physical, c.length - 1);
        for (uint32_t i = 0; i < c.length; ++i) {
            ASSERT_EQ(dmem_load_u8(c.dmem_address + i), recomp::load_u8(rdram, console + i))
                << std::hex << c.dmem_address << " + " << i;
        }
        EXPECT_EQ(dmem_load_u8(c.dmem_address - 1), 0xEE) << std::hex << c.dmem_address;
        EXPECT_EQ(dmem_load_u8(c.dmem_address + c.length), 0xEE) << std::hex << c.dmem_address;

        // 0x90 + i differs from the console's 0x48 + i at every i, so a byte skipped on the way
        // back is noticed.
        for (uint32_t i = 0; i < c.length; ++i) {
            dmem_store_u8(c.dmem_address + i, static_cast<uint8_t>(0x90 + i));
        }
        fill_console(console - 8, c.length + 16);
        dma_dmem_to_rdram(rdram, c.dmem_address, c.physical, c.length - 1);
        for (uint32_t i = 0; i < c.length; ++i) {
            ASSERT_EQ(recomp::load_u8(rdram, console + i), dmem_load_u8(c.dmem_address + i))
                << std::hex << c.physical << " + " << i;
        }
        EXPECT_EQ(recomp::load_u8(rdram, console - 1), 0x40 + 7) << std::hex << c.physical;
        EXPECT_EQ(recomp::load_u8(rdram, console + c.length), (0x40 + 8 + c.length) & 0xFF) << std::hex << c.physical;
    }
}

}  // namespace

}  // namespace audio_data_memory_test
