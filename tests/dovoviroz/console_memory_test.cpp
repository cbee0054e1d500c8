/*
 * Pins down how console addresses map to host memory. Each big-endian console word is kept as a
 * native word of the little-endian host, so bytes and halfwords are reached by flipping low
 * address bits, and wider values are split into words. The tests use the fixture's rdram, whose
 * first byte stands for 0x80000000. Writes that must fault run in child processes, so the crash
 * does not end the test run.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace console_memory_test {

namespace {

using namespace recomp;
using ConsoleMemoryTest = test_support::ConsoleTest;

TEST_F(ConsoleMemoryTest, BytesAndHalfwordsSitAtSwizzledOffsets) {
    // Offset 1 becomes 1 ^ 3 = 2, so the byte lands at rdram[2].
    store_u8(rdram, 0x80000001, 0xAB);
    EXPECT_EQ(rdram[1 ^ 3], 0xAB);

    store_u16(rdram, 0x80000010, 0x1234);
    uint16_t host_half;
    std::memcpy(&host_half, rdram + (0x10 ^ 2), 2);
    EXPECT_EQ(host_half, 0x1234);

    // The host bytes are 44 33 22 11, so console offset 0 reads host byte 3, which is 0x11.
    store_u32(rdram, 0x80000020, 0x11223344);
    EXPECT_EQ(load_u8(rdram, 0x80000020), 0x11);
    EXPECT_EQ(load_u8(rdram, 0x80000023), 0x44);
    EXPECT_EQ(load_u16(rdram, 0x80000022), 0x3344);
    EXPECT_EQ(load_s16(rdram, 0x80000020), 0x1122);
}

TEST_F(ConsoleMemoryTest, WideValuesAreBigEndianWordPairs) {
    // The high word goes to the lower address; a plain 8-byte host copy would exchange the two
    // halves.
    store_u64(rdram, 0x80000040, 0x0102030405060708ull);
    EXPECT_EQ(load_u32(rdram, 0x80000040), 0x01020304u);
    EXPECT_EQ(load_u32(rdram, 0x80000044), 0x05060708u);
    EXPECT_EQ(load_u64(rdram, 0x80000040), 0x0102030405060708ull);

    store_f64(rdram, 0x80000048, 1.5);
    EXPECT_EQ(load_u32(rdram, 0x80000048), 0x3FF80000u);
    EXPECT_EQ(load_f64(rdram, 0x80000048), 1.5);
    store_f32(rdram, 0x80000050, -2.0f);
    EXPECT_EQ(load_u32(rdram, 0x80000050), 0xC0000000u);
    // The top byte of the stored float is 0xC0, which is -64 when sign-extended.
    EXPECT_EQ(load_s8(rdram, 0x80000050), -64);
}

TEST_F(ConsoleMemoryTest, CopiesKeepTheConsoleByteOrder) {
    const std::array<uint8_t, 7> text = {'K', 'o', 'r', 'v', 'e', 'l', 0};
    // The odd start makes the copy cross a word boundary: "Kor" fills 0x101 to 0x103 and 'v' opens
    // the next word.
    copy_to_console(rdram, 0x80000101, text.data(), text.size());
    EXPECT_EQ(load_u8(rdram, 0x80000101), 'K');
    EXPECT_EQ(load_u32(rdram, 0x80000104), 0x76656C00u);  // "vel\0"

    std::array<uint8_t, 7> back{};
    copy_from_console(back.data(), rdram, 0x80000101, back.size());
    EXPECT_EQ(back, text);

    fill_console(rdram, 0x80000200, 0x5A, 5);
    EXPECT_EQ(load_u32(rdram, 0x80000200), 0x5A5A5A5Au);
    EXPECT_EQ(load_u8(rdram, 0x80000204), 0x5A);
    // Five bytes fill one word and a single byte of the next, so the neighbour must keep its zero.
    EXPECT_EQ(load_u8(rdram, 0x80000205), 0x00);
}

TEST_F(ConsoleMemoryTest, BootVariablesReadBackAsBigEndianWords) {
    write_boot_variables(rdram);
    struct Expected {
        uint32_t address;
        uint32_t value;
    };
    for (Expected e : {Expected{0x80000300, 1}, Expected{0x80000308, 0xB0000000}, Expected{0x8000030C, 0},
                       Expected{0x80000318, 0x00800000}}) {
        EXPECT_EQ(load_u32(rdram, e.address), e.value) << std::hex << e.address;
        std::array<uint8_t, 4> bytes{};
        copy_from_console(bytes.data(), rdram, e.address, 4);
        EXPECT_EQ(bytes[0], e.value >> 24);
        EXPECT_EQ(bytes[3], e.value & 0xFF);
    }
}

// Writes one byte at `address` in a child whose SIGSEGV handler reports whether the fault
// lay inside the 4 GiB reservation (status 42) or somewhere else (43).
test_support::ChildOutcome write_and_classify_fault(uint8_t* rdram, uint32_t address) {
    return test_support::run_in_child([rdram, address] {
        // A handler given as a plain function pointer cannot capture, so the base reaches it
        // through a static.
        static uint8_t* base;
        base = rdram;
        struct sigaction action {};
        action.sa_flags = SA_SIGINFO;
        action.sa_sigaction = [](int, siginfo_t* info, void*) {
            auto* fault = static_cast<uint8_t*>(info->si_addr);
            bool inside = fault >= base && fault < base + console_reservation_size;
            // Returning would run the faulting write again, so the handler ends the process with
            // _exit, which may be called from a signal handler.
            _exit(inside ? 42 : 43);
        };
        sigaction(SIGSEGV, &action, nullptr);
        store_u8(rdram, address, 1);
        // Reached only if the write did not fault; status 0 then fails the caller's check for 42.
        _exit(0);
    });
}

TEST_F(ConsoleMemoryTest, WritesOutsideTheWritableWindowFaultInsideTheReservation) {
    // 0xA0000000 is the first address past the window and 0x7FFFFFFF the last one below it.
    for (uint32_t address : {0xA0000000u, 0x00000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        test_support::ChildOutcome outcome = write_and_classify_fault(rdram, address);
        EXPECT_TRUE(outcome.exited) << std::hex << address;
        EXPECT_EQ(outcome.exit_status, 42) << std::hex << address;
    }
    // The last writable byte is fine.
    store_u8(rdram, 0x9FFFFFFF, 7);
    EXPECT_EQ(load_u8(rdram, 0x9FFFFFFF), 7);
}

TEST(ConsoleMemoryLifetime, ReleaseReturnsTheBlock) {
    auto memory = ConsoleMemory::reserve();
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(memory->release());
    EXPECT_EQ(memory->base(), nullptr);
    EXPECT_TRUE(memory->release());  // a second release has nothing left to do
}

}  // namespace

}  // namespace console_memory_test
