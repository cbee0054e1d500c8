/*
 * Reserves 4 GiB of address space, commits only its first 1 MiB, and writes that part's first and
 * last bytes to show that it is usable, before releasing the whole range with its reserved size.
 */
#include <gtest/gtest.h>

#include "platform/virtual_memory.h"

namespace virtual_memory_test {

namespace {

TEST(VirtualMemory, ReserveCommitRelease) {
    constexpr std::size_t reserved = std::size_t{1} << 32;
    uint8_t* block = platform::reserve_address_space(reserved);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(platform::commit_read_write(block, 1 << 20));
    block[0] = 1;
    block[(1 << 20) - 1] = 2;
    EXPECT_EQ(block[0] + block[(1 << 20) - 1], 3);
    EXPECT_FALSE(platform::commit_read_write(block + 1, 4096));  // not page aligned
    EXPECT_TRUE(platform::release_address_space(block, reserved));
}

}  // namespace

}  // namespace virtual_memory_test
