/*
 * Exercises a heap whose links, bins and counters lie in console memory, through the PatchHeap
 * class, the exported console calls and the host functions. Most tests lay out a heap, allocate
 * and release on it, then have the fixture's walker read the raw words back, so that a whole
 * layout can be compared with the expected one. Offsets count from the heap's base: a 0xA0-byte
 * head comes first, then the arena, in which each fragment starts with a 16-byte header. The tests
 * of the log for refused releases run in a child process, whose output they compare afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "recomp/patch_heap.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace patch_heap_test {

namespace {

using recomp::PatchHeap;
using recomp::ReleaseResult;

// One link of the chain. The offset counts from the heap's base and the size includes the 16-byte
// header, so offset + size is where the next fragment must start. The defaulted equality lets
// tests compare whole layouts at once.
struct Fragment {
    uint32_t offset;
    uint32_t size;
    bool used;
    bool operator==(const Fragment&) const = default;
};

class PatchHeapTest : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t heap_base = 0x80100000;

    // Takes an offset from the heap's base, the same form the stored links have, so a link that
    // was read can be passed straight back in.
    uint32_t heap_word(uint32_t base, uint32_t offset) const {
        return recomp::load_u32(rdram, base + offset);
    }

    // Walks the heap as it lies in console memory, checking every link, bin and counter the
    // layout promises, and returns its fragments in address order.
    std::vector<Fragment> checked_fragments(uint32_t base) const {
        std::vector<Fragment> fragments;
        // The head holds 32 bin words from 0x00, the bin mask at 0x80, the capacity at 0x88 and
        // the allocated counter at 0x8C. In a fragment, +0x00 is the next link, +0x04 the back
        // link, +0x08 the size and +0x0C the used byte. A free fragment also keeps its bin links
        // at +0x10 and +0x14, space that belongs to the payload once the fragment is used.
        uint32_t capacity = heap_word(base, 0x88);
        uint32_t expected_offset = 0xA0;
        uint32_t previous = 0;
        uint32_t used_bytes = 0;
        // Offset 0 can mark the end of the chain because the head lies there and no fragment
        // starts below 0xA0.
        for (uint32_t offset = 0xA0; offset != 0; offset = heap_word(base, offset)) {
            Fragment fragment{offset, heap_word(base, offset + 8), recomp::load_u8(rdram, base + offset + 0x0C) == 1};
            EXPECT_EQ(offset, expected_offset) << "fragments are not contiguous";
            EXPECT_EQ(heap_word(base, offset + 4), previous) << "bad back link at " << offset;
            EXPECT_TRUE(fragment.size >= 32 && fragment.size % 32 == 0) << "bad size at " << offset;
            if (fragment.used) {
                EXPECT_TRUE(std::has_single_bit(fragment.size));
                used_bytes += fragment.size;
            } else if (!fragments.empty()) {
                // Checking backwards from each free fragment is enough: of two adjacent free ones,
                // the second is caught here.
                EXPECT_TRUE(fragments.back().used) << "two free neighbours were not merged at " << offset;
            }
            fragments.push_back(fragment);
            expected_offset = offset + fragment.size;
            previous = offset;
            // The expectations above don't stop the walk, so damaged links could make it run
            // forever. A size of zero ends it too, as it would leave the expected offset where it
            // is.
            if (fragments.size() > 100000 || fragment.size == 0) {
                ADD_FAILURE() << "the fragment chain does not end";
                break;
            }
        }
        EXPECT_EQ(expected_offset, 0xA0 + capacity) << "fragments do not cover the arena";
        EXPECT_EQ(heap_word(base, 0x8C), used_bytes) << "allocated counter";

        // Every free fragment is in the bin of its size, exactly once; the mask matches.
        std::size_t listed = 0;
        for (uint32_t bin = 0; bin < 32; ++bin) {
            uint32_t previous_free = 0;
            bool mask_bit = (heap_word(base, 0x80) >> bin) & 1;
            EXPECT_EQ(mask_bit, heap_word(base, bin * 4) != 0) << "mask bit of bin " << bin;
            for (uint32_t offset = heap_word(base, bin * 4); offset != 0; offset = heap_word(base, offset + 0x10)) {
                auto found = std::find_if(fragments.begin(), fragments.end(), [&](const Fragment& f) {
                    return f.offset == offset;
                });
                EXPECT_TRUE(found != fragments.end() && !found->used) << "bin " << bin << " lists " << offset;
                if (found != fragments.end()) {
                    // Bin n holds sizes from 32 << n up to just below 64 << n. A size of 32 gives
                    // bit_width(1) - 1 = 0, and 352 gives bit_width(11) - 1 = 3, the same bin as
                    // 256.
                    EXPECT_EQ(std::bit_width(found->size / 32) - 1, static_cast<int>(bin));
                }
                EXPECT_EQ(heap_word(base, offset + 0x14), previous_free);
                previous_free = offset;
                // More entries than fragments means that a list loops. The walk returns at once,
                // since the comparison of counts below would say nothing more.
                if (++listed > fragments.size()) {
                    ADD_FAILURE() << "a bin list does not end";
                    return fragments;
                }
            }
        }
        // The loop above proves that listed entries are free fragments; equal counts add that no
        // free fragment is absent from the bins.
        EXPECT_EQ(listed,
                  static_cast<std::size_t>(std::count_if(fragments.begin(), fragments.end(), [](const Fragment& f) {
                      return !f.used;
                  })));
        return fragments;
    }

    // Needs a size of at least 192, since a smaller one yields no heap to dereference. Calling it
    // again lays out a new heap over the old one at the same base, which tests with several rounds
    // rely on.
    PatchHeap make_heap(uint32_t size) {
        std::optional<PatchHeap> heap = PatchHeap::initialize(rdram, heap_base, size);
        EXPECT_TRUE(heap.has_value());
        return *heap;
    }
};

TEST_F(PatchHeapTest, RuntimeHeapFollowsTheModCodeUpToTheEndOfTheWritableWindow) {
    struct Case {
        uint32_t address;
        const char* line;
        uint32_t heap;
    };
    for (Case c :
         {Case{0x81000000, "Initializing recomp heap at offset 0x01000000 with size 0x1F000000\n", 0x81000000},
          Case{0x81001231, "Initializing recomp heap at offset 0x01001240 with size 0x1EFFEDC0\n", 0x81001240}}) {
        testing::internal::CaptureStdout();
        recomp::init_recomp_heap(rdram, c.address);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);

        // What remains after the head is cut down to whole 32-byte units. For 0x81000000 that is
        // 0x1F000000 - 0xA0 = 0x1EFFFF60, already a multiple of 32.
        uint32_t capacity = (0xA0000000u - c.heap - 0xA0) / 32 * 32;
        EXPECT_EQ(checked_fragments(c.heap), (std::vector<Fragment>{{0xA0, capacity, false}}));
        set_arguments({100});
        call(recomp::recomp_alloc_export);
        // The payload follows the 0xA0-byte head and the first fragment's 16-byte header, hence
        // 0xB0. Console addresses from 0x80000000 up have their top bit set, so as 64-bit register
        // values their upper half is all ones.
        EXPECT_EQ(ctx.r2, 0xFFFFFFFF00000000ull | (c.heap + 0xB0)) << "v0 is sign-extended";
    }
}

TEST_F(PatchHeapTest, InitializationNeedsAnAlignedBaseAndRoomForOneFragment) {
    EXPECT_FALSE(PatchHeap::initialize(rdram, heap_base + 8, 4096).has_value());
    // 191 is one byte short of the 160-byte head plus the smallest fragment of 32.
    EXPECT_FALSE(PatchHeap::initialize(rdram, heap_base, 191).has_value());
    ASSERT_TRUE(PatchHeap::initialize(rdram, heap_base, 192).has_value());
    EXPECT_EQ(checked_fragments(heap_base), (std::vector<Fragment>{{0xA0, 32, false}}));
}

// The fragment is the smallest power of two that holds the amount plus 16 bytes of header: 16 + 16
// fits 32 exactly, 17 + 16 = 33 needs 64, and 4080 + 16 fills 4096.
TEST_F(PatchHeapTest, RequestsTakeThePowerOfTwoFragmentThatHoldsThemWithTheirHeader) {
    struct Case {
        uint32_t amount;
        uint32_t fragment;
    };
    for (Case c :
         {Case{1, 32}, Case{16, 32}, Case{17, 64}, Case{48, 64}, Case{49, 128}, Case{1000, 1024}, Case{4080, 4096}}) {
        PatchHeap heap = make_heap(0x10000);
        uint32_t address = heap.allocate(c.amount);
        ASSERT_EQ(address, heap_base + 0xA0 + 0x10) << c.amount;
        std::vector<Fragment> fragments = checked_fragments(heap_base);
        ASSERT_GE(fragments.size(), 2u);
        EXPECT_EQ(fragments[0], (Fragment{0xA0, c.fragment, true})) << c.amount;
        // The allocated counter counts whole fragments with their headers, while the peak request
        // keeps the amount as the caller gave it.
        EXPECT_EQ(heap.statistics().allocated, c.fragment);
        EXPECT_EQ(heap.statistics().peak_request, c.amount);
    }

    PatchHeap heap = make_heap(0x10000);
    EXPECT_EQ(heap.allocate(0), 0u);
    EXPECT_EQ(heap.statistics().out_of_memory_count, 0u) << "a zero request is not a failure";
}

TEST_F(PatchHeapTest, RequestsThatCannotFitFailAndAreCounted) {
    PatchHeap heap = make_heap(1024);  // arena of 864 bytes
    EXPECT_EQ(heap.statistics().capacity, 864u);
    // The largest amount that passes the capacity test is 864 - 16 = 848.
    EXPECT_EQ(heap.allocate(849), 0u);  // more than capacity - 16
    EXPECT_EQ(heap.allocate(600), 0u);  // would need a 1024-byte fragment
    EXPECT_NE(heap.allocate(400), 0u);  // 512 bytes; 352 stay free
    EXPECT_EQ(heap.allocate(400), 0u);  // the free rest is too small
    EXPECT_NE(heap.allocate(200), 0u);  // 256 of the 352 bytes

    recomp::PatchHeapStatistics statistics = heap.statistics();
    EXPECT_EQ(statistics.out_of_memory_count, 3u);
    EXPECT_EQ(statistics.allocated, 512u + 256u);
    EXPECT_EQ(statistics.peak_allocated, 512u + 256u);
    // The peak request includes requests that failed: 849 was never served, yet it is the largest
    // amount asked for.
    EXPECT_EQ(statistics.peak_request, 849u);
    checked_fragments(heap_base);
}

TEST_F(PatchHeapTest, FreeingTwoNeighboursInEitherOrderLeavesOneFragmentOfTheirSum) {
    // The two orders reach different merges: releasing the second last joins it to a free fragment
    // before it, releasing the first last joins it to a free fragment after it.
    for (bool first_then_second : {true, false}) {
        PatchHeap heap = make_heap(0x10000);
        uint32_t first = heap.allocate(40);    // 64 bytes at 0xA0
        uint32_t second = heap.allocate(100);  // 128 bytes at 0xE0
        uint32_t guard = heap.allocate(8);     // keeps the pair apart from the free rest
        ASSERT_NE(guard, 0u);
        EXPECT_EQ(heap.release(first_then_second ? first : second), ReleaseResult::released);
        EXPECT_EQ(heap.release(first_then_second ? second : first), ReleaseResult::released);

        std::vector<Fragment> fragments = checked_fragments(heap_base);
        ASSERT_GE(fragments.size(), 2u);
        // The pair starts at 0xA0 and spans 64 + 128 = 192 bytes, so the guard follows at 0xA0 +
        // 0xC0 = 0x160. Free sizes need not be powers of two; used ones must be.
        EXPECT_EQ(fragments[0], (Fragment{0xA0, 64 + 128, false}));
        EXPECT_EQ(fragments[1], (Fragment{0x160, 32, true}));
        EXPECT_EQ(heap.statistics().allocated, 32u);

        // The merged fragment is in the bin of its new size: the smallest fitting bin serves
        // a 128-byte request from it rather than from the large free rest.
        EXPECT_EQ(heap.allocate(100), first);
        // The request took the first 128 of the 192 bytes. The other 64 must now be a free
        // fragment at 0x120, listed in bin 1 instead of bin 2.
        checked_fragments(heap_base);
    }
}

// Random allocations and releases keep every link, bin and counter consistent, and freeing
// everything gives back the single fragment the heap started with.
TEST_F(PatchHeapTest, ArbitraryUseKeepsTheHeapConsistentAndFreeingEverythingRestoresOneFragment) {
    PatchHeap heap = make_heap(0x40000);
    uint32_t capacity = heap.statistics().capacity;
    // The fixed seed repeats the same sequence of requests on each run, so a failure can be
    // reproduced.
    std::mt19937 random(2024);
    std::vector<uint32_t> live;
    uint32_t peak = 0;
    for (int step = 0; step < 600; ++step) {
        // About two steps in three allocate, so the heap tends to fill. An empty list forces an
        // allocation, which also keeps the modulo by live.size() below from dividing by zero.
        if (live.empty() || random() % 3 != 0) {
            uint32_t address = heap.allocate(1 + random() % 3000);
            // A full heap answers 0, which is a legitimate outcome here and must not enter the
            // list of live addresses.
            if (address != 0) {
                EXPECT_EQ(address % 16, 0u);
                live.push_back(address);
            }
        } else {
            std::size_t index = random() % live.size();
            EXPECT_EQ(heap.release(live[index]), ReleaseResult::released);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
        }
        // Each step makes at most one allocation, so sampling after the step misses no maximum and
        // must agree with the heap's own peak at the end.
        peak = std::max(peak, heap.statistics().allocated);
        if (step % 50 == 0) {
            checked_fragments(heap_base);
        }
    }
    // A random order releases fragments with free neighbours on either side, both or none.
    std::shuffle(live.begin(), live.end(), random);
    for (uint32_t address : live) {
        EXPECT_EQ(heap.release(address), ReleaseResult::released);
    }
    EXPECT_EQ(checked_fragments(heap_base), (std::vector<Fragment>{{0xA0, capacity, false}}));
    EXPECT_EQ(heap.statistics().allocated, 0u);
    EXPECT_EQ(heap.statistics().peak_allocated, peak);
}

// Releases of anything but a live allocation are refused and change nothing.
TEST_F(PatchHeapTest, WildPointersAndSecondReleasesAreRefusedWithoutTouchingTheHeap) {
    PatchHeap heap = make_heap(0x10000);
    uint32_t kept = heap.allocate(40);      // 64-byte fragment at 0xA0
    uint32_t released = heap.allocate(40);  // 64-byte fragment at 0xE0
    uint32_t forged = heap.allocate(100);   // 128-byte fragment at 0x120
    // Leaves a free 64-byte fragment between two used ones, so its stale address still points at
    // an intact header that is marked free.
    ASSERT_EQ(heap.release(released), ReleaseResult::released);
    // A payload that imitates a used fragment's header, 32 bytes into the allocation.
    uint32_t fake = forged + 0x10;
    // The imitation sits at offset 0x140 and agrees with itself: its next link is 0x140 + 32 =
    // 0x160. It names 0xA0 as its predecessor, but that fragment links on to 0xE0, and this
    // disagreement gives it away.
    recomp::store_u32(rdram, fake + 0x00, fake + 0x20 - heap_base);
    recomp::store_u32(rdram, fake + 0x04, 0xA0);
    recomp::store_u32(rdram, fake + 0x08, 32);
    recomp::store_u8(rdram, fake + 0x0C, 1);

    std::vector<Fragment> before = checked_fragments(heap_base);
    recomp::PatchHeapStatistics statistics = heap.statistics();
    struct Case {
        uint32_t address;
        ReleaseResult expected;
    };
    // Payloads start at 0xB0 plus a multiple of 32. So kept + 0x10 is misaligned although it is a
    // multiple of 16, while 0x1D0 = 0xB0 + 0x120 has a valid position and is refused for not being
    // in use.
    for (Case c : {Case{0x80000400, ReleaseResult::outside_heap}, Case{heap_base, ReleaseResult::outside_heap},
                   Case{heap_base + 0x90, ReleaseResult::outside_heap}, Case{kept - 0x10, ReleaseResult::outside_heap},
                   Case{heap_base + 0x10010, ReleaseResult::outside_heap},  // just past the arena
                   Case{kept + 4, ReleaseResult::misaligned}, Case{kept + 0x10, ReleaseResult::misaligned},
                   Case{released, ReleaseResult::not_in_use},
                   Case{heap_base + 0x1D0, ReleaseResult::not_in_use},  // inside the free rest
                   Case{fake + 0x10, ReleaseResult::broken_links}}) {
        EXPECT_EQ(heap.release(c.address), c.expected) << std::hex << c.address;
    }
    EXPECT_EQ(checked_fragments(heap_base), before);
    EXPECT_EQ(heap.statistics().allocated, statistics.allocated);
    // The live allocations must still be releasable after the refusals, including the one whose
    // payload holds the imitated header.
    EXPECT_EQ(heap.release(kept), ReleaseResult::released);
    EXPECT_EQ(heap.release(forged), ReleaseResult::released);
    checked_fragments(heap_base);
}

TEST_F(PatchHeapTest, ExportsAndHostFunctionsUseTheRuntimeHeapAndIgnoreBadReleases) {
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        recomp::init_recomp_heap(rdram, 0x81000000);
        // Attaches to the heap that was just initialized instead of laying out a new one, so its
        // statistics show what the exports and host functions did.
        PatchHeap heap(rdram, 0x81000000);

        set_arguments({0});
        call(recomp::recomp_alloc_export);
        std::printf("alloc(0)=%u;", static_cast<unsigned>(ctx.r2));

        void* host = recomp::recomp_alloc(rdram, 24);
        // 24 bytes get the very first payload, which shows that the request for zero bytes before
        // it took no fragment.
        std::printf("host=%d;", host == recomp::host_address(rdram, 0x81000000 + 0xB0));
        set_arguments({0});
        call(recomp::recomp_free_export);  // nothing, and nothing logged
        set_arguments({0x81000000 + 0xB0});
        call(recomp::recomp_free_export);
        set_arguments({0x81000000 + 0xB0});
        call(recomp::recomp_free_export);  // released twice: refused
        recomp::recomp_free(rdram, nullptr);
        int outside = 0;
        recomp::recomp_free(rdram, &outside);
        recomp::recomp_free(rdram, recomp::recomp_alloc(rdram, 8));
        std::printf("allocated=%u", heap.statistics().allocated);
    });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.out,
              "Initializing recomp heap at offset 0x01000000 with size 0x1F000000\n"
              "alloc(0)=0;host=1;allocated=0");
    // Just two of the releases are reported. The zero address, the null pointer and the valid
    // releases leave no line.
    EXPECT_EQ(outcome.err,
              "[recomp-heap] recomp_free ignored 0x810000B0: not allocated (released twice?)\n"
              "[recomp-heap] recomp_free ignored a host pointer outside console memory: not inside the heap\n");
}

TEST_F(PatchHeapTest, RefusedReleasesAreReportedUpToALimit) {
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        recomp::init_recomp_heap(rdram, 0x81000000);
        for (int i = 0; i < 100; ++i) {
            set_arguments({0x80000400});
            call(recomp::recomp_free_export);
        }
    });
    ASSERT_TRUE(outcome.exited);
    // A hundred refusals give 17 lines in all, the closing notice included, so a mod that keeps
    // releasing a bad address can't flood the log.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 17);
    EXPECT_NE(outcome.err.find("further ignored releases are not reported"), std::string::npos);
}

}  // namespace

}  // namespace patch_heap_test
