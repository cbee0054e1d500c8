// The sample DMA cache over a synthetic cartridge: the runtime's cartridge transfers complete at
// once, so every buffer the cache names can be compared with the cartridge's own bytes. Each test
// loads the cartridge in a child process of its own (the image stays loaded for the process).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "level_cartridge.h"
#include "osrt/threads.h"
#include "recomp/memory.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"

namespace sample_dma_test {

namespace {

using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;

// The cache's state.
constexpr uint32_t in_use_head = 0x8016B890;
constexpr uint32_t free_head = 0x8016B894;
constexpr uint32_t records_word = 0x8016B898;
constexpr uint32_t requests_word = 0x8016B89C;
constexpr uint32_t slots_word = 0x8016B8A0;
constexpr uint32_t length_word = 0x8016B8A4;
constexpr uint32_t issued_word = 0x8016B8A8;
constexpr uint32_t reply_queue = 0x8016B8B0;
constexpr uint32_t handle_word = 0x8016B8C8;
constexpr uint32_t second_handle_word = 0x8016B8D0;
constexpr uint32_t player_flags = 0x8016B850;
constexpr uint32_t pool_base = 0x8016BB10;

// SampleDmaBuffer words.
constexpr uint32_t previous = 0x00;
constexpr uint32_t next = 0x04;
constexpr uint32_t frames_left = 0x08;
constexpr uint32_t start = 0x0C;
constexpr uint32_t data = 0x10;

constexpr uint32_t queue_count = 0x08;  // messages waiting in a queue

constexpr uint32_t pool_area = 0x80300000;
constexpr uint32_t buffers = 48;
constexpr uint32_t buffer_bytes = 2048;
constexpr uint32_t second_handle = 0x80250000;

class SampleDma : public test_support::ConsoleTest {
protected:
    // Runs `checks` in a child whose cartridge image is `image_`, with the cache set up with
    // `count` buffers of `bytes` bytes; the child fails when a check fails.
    void with_cache(const std::function<void()>& checks, uint32_t count = buffers, uint32_t bytes = buffer_bytes) {
        test_support::TemporaryFolder folder;
        outcome_ = test_support::run_in_child([&] {
            if (!generated_test::load_cartridge(image_, folder.path())) {
                std::printf("the cartridge was not loaded\n");
                std::fflush(stdout);
                std::_Exit(2);
            }
            osrt::set_is_game_thread(true);  // the transfers' replies are delivered at once
            call(func_800815C0, {pool_area, 0x40000});
            EXPECT_EQ(call(func_80080BD0, {count, bytes}), 0x80080E14u);
            checks();
            std::fflush(stdout);
            std::fflush(stderr);
            if (::testing::Test::HasFailure()) {
                std::_Exit(1);
            }
        });
        EXPECT_TRUE(outcome_.exited && outcome_.exit_status == 0) << outcome_.out << outcome_.err;
    }

    uint32_t find(uint32_t address, uint32_t length) {
        return call(func_80080E8C, {address, length});
    }
    // The physical address the DMA routine gives (a2 is not read).
    uint32_t read_at(uint32_t address, uint32_t length) {
        return call(func_80080E20, {address, length, 0xDEAD});
    }
    void housekeeping() {
        call(func_80080D44);
    }

    uint32_t word(uint32_t address) const {
        return load_u32(rdram, address);
    }
    std::vector<uint32_t> in_use() const {
        std::vector<uint32_t> records;
        for (uint32_t r = word(in_use_head); r != 0; r = word(r + next)) {
            records.push_back(r);
        }
        return records;
    }
    uint32_t free_count() const {
        uint32_t count = 0;
        for (uint32_t r = word(free_head); r != 0; r = word(r + next)) {
            ++count;
        }
        return count;
    }
    // Whether the n bytes at physical address `physical` are the cartridge's bytes at `device`.
    bool cartridge_bytes_at(uint32_t physical, uint32_t device, uint32_t n) const {
        for (uint32_t i = 0; i < n; ++i) {
            if (load_u8(rdram, 0x80000000 + physical + i) != image_.at(device + i)) {
                return false;
            }
        }
        return true;
    }

    std::vector<uint8_t> image_ = test_support::make_cartridge_image("KORVEL SAMPLES", 7);
    test_support::ChildOutcome outcome_;
};

TEST_F(SampleDma, SetUpLaysOutRequestsSlotsAndLinkedRecordsEachWithItsBufferAllFree) {
    with_cache(
        [&] {
            uint32_t base = word(pool_base);
            EXPECT_EQ(word(handle_word), 0x80800000u);
            EXPECT_EQ(word(requests_word), base);
            EXPECT_EQ(word(slots_word), base + 2 * 4 * 24);
            uint32_t records = word(records_word);
            EXPECT_EQ(records, base + 2 * 4 * 24 + 32);  // 8 slots of 4 bytes
            for (uint32_t k = 0; k < 4; ++k) {
                uint32_t record = records + 20 * k;
                EXPECT_EQ(word(record + previous), k == 0 ? 0 : record - 20) << k;
                EXPECT_EQ(word(record + next), k == 3 ? 0 : record + 20) << k;
                EXPECT_EQ(word(record + start), 0xFFFFFFFFu) << k;
                EXPECT_EQ(word(record + frames_left), 0u) << k;
                EXPECT_EQ(word(record + data), records + 80 + 16 * k) << k;  // 80 bytes of records, 16-byte buffers
            }
            EXPECT_EQ(word(length_word), 16u);
            EXPECT_EQ(word(issued_word), 0u);
            EXPECT_EQ(word(in_use_head), 0u);
            EXPECT_EQ(word(free_head), records);
            EXPECT_EQ(word(reply_queue + 0x10), 8u);  // capacity 2N
            EXPECT_EQ(word(reply_queue + 0x14), word(slots_word));
        },
        4, 16);
}

// A buffer loaded at 0x1000 holds 0x1000..0x17FF.
TEST_F(SampleDma, ARequestIsServedFromABufferOnlyWhenItLiesWhollyInsideIt) {
    struct Case {
        uint32_t address, length;
        bool hit;
        uint32_t new_start;  // of the buffer loaded on a miss
    };
    const Case cases[] = {
        {0x1000, 2048, true, 0},       {0x1001, 2047, true, 0},    {0x17FF, 1, true, 0},
        {0x1001, 2048, false, 0x1000},  // one byte past the end: loaded again, from the even address
        {0x1800, 1, false, 0x1800},    {0x0FFF, 1, false, 0x0FFE}, {0x17F1, 0x20, false, 0x17F0},  // straddles the end
    };
    with_cache([&] {
        for (const Case& c : cases) {
            housekeeping();
            housekeeping();  // every buffer free again
            uint32_t first = find(0x1000, 16);
            uint32_t physical = read_at(c.address, c.length);
            uint32_t served = 0;
            for (uint32_t record : in_use()) {
                if (physical - (word(record + data) & 0x1FFFFFFF) < buffer_bytes) {
                    served = record;
                }
            }
            ASSERT_NE(served, 0u) << std::hex << c.address;
            EXPECT_EQ(served == first, c.hit) << std::hex << c.address;
            EXPECT_EQ(word(issued_word), c.hit ? 1u : 2u) << std::hex << c.address;
            uint32_t served_start = word(served + start);
            EXPECT_EQ(served_start, c.hit ? 0x1000 : c.new_start) << std::hex << c.address;
            EXPECT_EQ(physical, (word(served + data) & 0x1FFFFFFF) + (c.address - served_start));
            EXPECT_TRUE(cartridge_bytes_at(word(served + data) & 0x1FFFFFFF, served_start, buffer_bytes));
        }
    });
}

TEST_F(SampleDma, ABufferLoadedInAFrameIsHitInTheNextAndFreedAtTheStartOfTheOneAfter) {
    with_cache([&] {
        housekeeping();  // frame k
        uint32_t loaded = find(0x4000, 64);
        EXPECT_EQ(word(reply_queue + queue_count), 1u);
        housekeeping();                                  // frame k + 1
        EXPECT_EQ(word(reply_queue + queue_count), 0u);  // the reply was taken
        EXPECT_EQ(word(issued_word), 0u);
        EXPECT_EQ(find(0x4010, 64), loaded);
        EXPECT_EQ(word(loaded + frames_left), 1u);  // a hit does not renew the buffer
        EXPECT_EQ(word(issued_word), 0u);
        housekeeping();  // frame k + 2
        EXPECT_TRUE(in_use().empty());
        EXPECT_EQ(word(free_head), loaded);
        EXPECT_EQ(free_count(), buffers);
        find(0x4010, 64);
        EXPECT_EQ(word(issued_word), 1u);  // loaded again
    });
}

TEST_F(SampleDma, TheInUseListStaysSortedByStartAddress) {
    with_cache([&] {
        for (uint32_t address : {0x5000u, 0x1000u, 0x3000u, 0x0000u, 0x6001u, 0x2000u}) {
            find(address, 16);
        }
        std::vector<uint32_t> starts;
        for (uint32_t record : in_use()) {
            starts.push_back(word(record + start));
            EXPECT_EQ(word(record + previous), starts.size() == 1 ? 0 : in_use()[starts.size() - 2]);
        }
        EXPECT_EQ(starts, (std::vector<uint32_t>{0x0000, 0x1000, 0x2000, 0x3000, 0x5000, 0x6000}));
        EXPECT_EQ(free_count(), buffers - 6);
    });
}

TEST_F(SampleDma, SampleDataInConsoleMemoryIsReadInPlace) {
    with_cache([&] {
        store_u32(rdram, player_flags, 1);
        EXPECT_EQ(find(0x80123456, 32), 0u);
        EXPECT_EQ(read_at(0x80123456, 32), 0x00123456u);
        EXPECT_EQ(word(issued_word), 0u);
        EXPECT_TRUE(in_use().empty());
    });
}

// The second handle's cartridge space starts 2 MiB in, so its reads differ from the first's.
TEST_F(SampleDma, AnAddressWithTopByteFFIsReadThroughTheSecondHandle0x140000In) {
    with_cache([&] {
        recomp::fill_console(rdram, second_handle, 0, 0x74);
        store_u32(rdram, second_handle + 0x0C, 0xB0200000);
        store_u32(rdram, second_handle_word, second_handle);
        store_u32(rdram, player_flags, 1);  // not looked at for such an address
        uint32_t found = find(0xFF000011, 16);
        ASSERT_NE(found, 0u);
        EXPECT_EQ(word(found + start), 0x140010u);
        EXPECT_EQ(word(word(requests_word) + 0x0C), 0x140010u);
        EXPECT_TRUE(cartridge_bytes_at(word(found + data) & 0x1FFFFFFF, 0x340010, buffer_bytes));
        EXPECT_EQ(read_at(0xFF000011, 16), (word(found + data) & 0x1FFFFFFF) + 1);
    });
}

TEST_F(SampleDma, WithoutASecondHandleATaggedAddressIsReportedOnceAndReadInPlace) {
    with_cache([&] {
        store_u32(rdram, second_handle_word, 0);
        EXPECT_EQ(find(0xFF000010, 16), 0u);
        EXPECT_EQ(read_at(0xFF000020, 16), 0xFF000020u);
        EXPECT_EQ(word(issued_word), 0u);
    });
    EXPECT_EQ(test_support::lines_of(outcome_.err).size(), 1u) << outcome_.err;
    EXPECT_EQ(outcome_.err.rfind("[audio] ", 0), 0u) << outcome_.err;
}

// Misses far apart, so that none is served by another's buffer.
uint32_t miss_address(uint32_t n) {
    return 0x10000 + 0x1000 * n + 0x123;
}

TEST_F(SampleDma, WhenNoBufferIsFreeOneThatThisFrameDoesNotReadIsLoadedAgain) {
    with_cache([&] {
        housekeeping();
        for (uint32_t n = 0; n < 20; ++n) {
            read_at(miss_address(n), 32);
        }
        housekeeping();  // the 20 buffers stay in use for this frame
        EXPECT_EQ(in_use().size(), 20u);
        for (uint32_t n = 20; n < 60; ++n) {
            uint32_t physical = read_at(miss_address(n), 32);
            EXPECT_TRUE(cartridge_bytes_at(physical, miss_address(n), 32)) << n;
        }
        EXPECT_EQ(word(issued_word), 40u);
        // Every buffer read this frame still holds what it was loaded with.
        for (uint32_t n = 20; n < 60; ++n) {
            EXPECT_TRUE(cartridge_bytes_at(read_at(miss_address(n), 32), miss_address(n), 32)) << n;
        }
        EXPECT_EQ(word(issued_word), 40u);
    });
    EXPECT_EQ(outcome_.err, "");
}

TEST_F(SampleDma, WhenThisFrameReadsEveryBufferAMissGetsAnAddressInsideOneAndIsReportedOnce) {
    with_cache([&] {
        housekeeping();
        for (uint32_t n = 0; n < buffers; ++n) {
            read_at(miss_address(n), 32);
        }
        std::vector<uint32_t> used = in_use();
        ASSERT_EQ(used.size(), buffers);
        for (uint32_t n : {buffers, buffers + 1}) {
            uint32_t physical = read_at(miss_address(n), 32);
            uint32_t first_buffer = word(used.front() + data) & 0x1FFFFFFF;
            EXPECT_EQ(physical, first_buffer) << n;
        }
        EXPECT_EQ(word(issued_word), buffers);
        EXPECT_EQ(in_use(), used);
        // The buffers still hold what this frame's commands read.
        for (uint32_t n = 0; n < buffers; ++n) {
            EXPECT_TRUE(cartridge_bytes_at(read_at(miss_address(n), 32), miss_address(n), 32)) << n;
        }
    });
    EXPECT_EQ(test_support::lines_of(outcome_.err).size(), 1u) << outcome_.err;
    EXPECT_EQ(outcome_.err.rfind("[audio] ", 0), 0u) << outcome_.err;
}

TEST_F(SampleDma, AnExhaustedPoolEndsTheSetUpNamingTheRecord) {
    auto outcome = test_support::run_in_child([&] {
        call(func_800815C0, {pool_area, 48 * 48 + 48 * 8 + 0x100});
        call(func_80080BD0, {buffers, buffer_bytes});
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.err.find("[audio] the audio pool cannot hold the sample DMA buffer records (960 bytes)"),
              std::string::npos)
        << outcome.err;
}

}  // namespace

}  // namespace sample_dma_test
