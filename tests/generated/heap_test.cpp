/*
 * Exercises a heap allocator that works in console memory, through fixture calls such as create,
 * allocate, free and resize, and through direct calls of its routines. The edge cases are plain
 * functions in a table; one parameterized test runs a case on a fresh fixture and then walks the
 * heap it left at the fixture's start. The expected addresses follow from the layout: 0x88 bytes
 * of heap header, then blocks with a 12-byte header and a payload in multiples of 4. A heap
 * holding one free block therefore offers its size minus 148 bytes. The later tests call single
 * routines on bin lists and on bad input, comparing memory or walked blocks before and after.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "generated/routines.h"
#include "heap_fixture.h"

namespace heap_test {

namespace {

using heap_testing::HeapFixture;
using heap_testing::WalkedBlock;
using recomp::load_u32;
using recomp::store_u32;

// The forward declaration breaks a circle: EdgeCase holds a function that takes a HeapEdgeCase,
// and HeapEdgeCase derives from a template over EdgeCase.
class HeapEdgeCase;
struct EdgeCase {
    const char* name;
    void (*check)(HeapEdgeCase& heap);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EdgeCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const EdgeCase& edge_case, std::ostream* out) {
    *out << edge_case.name;
}

class HeapEdgeCase : public HeapFixture, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(HeapEdgeCase, Holds) {
    GetParam().check(*this);
    // The first word of a heap is its end address, so 0 means that no heap was created at start.
    // That is how the 151-byte case ends, and a walk there would fail because the first block
    // already lies past an end of 0.
    if (load_u32(rdram, start) != 0) {
        walk();  // every case leaves a heap whose invariants hold
    }
}

bool same_block(const WalkedBlock& block, uint32_t address, uint32_t size, bool free) {
    return block.address == address && block.size == size && block.free == free;
}

// The smallest heap that can be created: 136 bytes of heap header (0x88), 12 of block header and 4
// of payload make 152.
void heap_over_152_bytes_has_one_free_block_of_4(HeapEdgeCase& heap) {
    ASSERT_EQ(heap.create(152), 1u);
    EXPECT_EQ(load_u32(heap.rdram, HeapFixture::reference), HeapFixture::start);
    EXPECT_EQ(load_u32(heap.rdram, HeapFixture::default_heap), HeapFixture::start);  // the first heap
    EXPECT_EQ(heap.end(), HeapFixture::start + 152);
    auto walked = heap.walk();
    ASSERT_EQ(walked.blocks.size(), 1u);
    EXPECT_TRUE(same_block(walked.blocks[0], HeapFixture::start + 0x88, 4, true));
    EXPECT_EQ(heap.free_bytes(), 4u);
}

// One byte less than the minimum would leave a payload of 3 bytes. The reference word is filled
// beforehand so that a failed creation which still wrote to it would show; the default heap word
// must stay 0 as well.
void heap_over_151_bytes_is_not_created(HeapEdgeCase& heap) {
    store_u32(heap.rdram, HeapFixture::reference, 0x12345678);
    EXPECT_EQ(heap.create(151), 0u);
    EXPECT_EQ(load_u32(heap.rdram, HeapFixture::reference), 0x12345678u);
    EXPECT_EQ(load_u32(heap.rdram, HeapFixture::default_heap), 0u);
}

void requests_of_1_to_4_bytes_take_4(HeapEdgeCase& heap) {
    for (uint32_t size = 1; size <= 4; ++size) {
        // The heap is created anew for each size, so the block is the topmost one each time and
        // its payload starts exactly 4 bytes below the end.
        heap.create(0x1000);
        uint32_t pointer = heap.allocate(size);
        EXPECT_EQ(pointer, heap.end() - 4) << size;
        EXPECT_EQ(heap.block_size(pointer), 4u) << size;
    }
}

// A remainder needs 12 bytes of header and at least 4 of payload to become a block. Taking 20 from
// 32 leaves 12, so the caller gets all 32 bytes, and the pointer is the payload start at 0x88 + 12
// = 0x94 even though this allocation works from the top.
void surplus_of_12_is_handed_out_whole(HeapEdgeCase& heap) {
    heap.create(HeapFixture::overhead + 32);
    uint32_t pointer = heap.allocate(20);
    EXPECT_EQ(pointer, HeapFixture::start + 0x94);
    EXPECT_EQ(heap.block_size(pointer), 32u);
    EXPECT_EQ(heap.free_bytes(), 0u);
}

// With 36 free bytes a request for 20 leaves 16, just enough for a 12-byte header and 4 bytes of
// payload. The same numbers are tried from both ends, since the remainder lies below the allocated
// block in one case and above it in the other.
void surplus_of_16_is_split_leaving_4_free_bytes(HeapEdgeCase& heap) {
    heap.create(HeapFixture::overhead + 36);
    uint32_t top = heap.allocate(20);
    // The terms are the heap header, the remaining free block's header, its 4 bytes of payload and
    // the allocated block's own header, which puts the payload at start + 0xA4.
    EXPECT_EQ(top, HeapFixture::start + 0x88 + 12 + 4 + 12);
    auto walked = heap.walk();
    ASSERT_EQ(walked.blocks.size(), 2u);
    EXPECT_TRUE(same_block(walked.blocks[0], HeapFixture::start + 0x88, 4, true));
    EXPECT_TRUE(same_block(walked.blocks[1], top - 12, 20, false));

    heap.create(HeapFixture::overhead + 36);
    uint32_t bottom = heap.allocate_low(20);
    EXPECT_EQ(bottom, HeapFixture::start + 0x94);
    walked = heap.walk();
    ASSERT_EQ(walked.blocks.size(), 2u);
    // The remainder's header follows the 20 allocated bytes directly, at start + 0x94 + 20 = start
    // + 0xA8.
    EXPECT_TRUE(same_block(walked.blocks[1], bottom + 20, 4, true));
    EXPECT_EQ(heap.free_bytes(), 4u);
}

void top_allocations_descend_and_low_end_ones_ascend(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t first = heap.allocate(16);
    uint32_t second = heap.allocate(16);
    EXPECT_EQ(first, heap.end() - 16);
    // Neighbouring payloads of 16 bytes are 28 apart, because the 12-byte header of one block lies
    // between them.
    EXPECT_EQ(second, first - 28);

    heap.create(0x1000);
    first = heap.allocate_low(16);
    second = heap.allocate_low(16);
    EXPECT_EQ(first, HeapFixture::start + 0x94);
    EXPECT_EQ(second, first + 28);
}

void default_heap_is_created_over_the_bump_region_on_first_use(HeapEdgeCase& heap) {
    store_u32(heap.rdram, HeapFixture::bump_top, 0x80300000);
    store_u32(heap.rdram, HeapFixture::bump_end, 0x80310000);
    // The reference 0xFFFFFFFF selects the default heap. Its word is still 0 here, so this request
    // first builds a heap from bump_top up to bump_end and then takes 16 bytes from its top.
    uint32_t pointer = heap.call(func_80077FFC, {0xFFFFFFFF, 16});
    EXPECT_EQ(load_u32(heap.rdram, HeapFixture::default_heap), 0x80300000u);
    // The heap uses up the whole bump region: the top now equals the end, so nothing is left there
    // to hand out.
    EXPECT_EQ(load_u32(heap.rdram, HeapFixture::bump_top), 0x80310000u);
    EXPECT_EQ(pointer, 0x80310000u - 16);
    // The routine returns the address of the word that holds the default heap, in other words a
    // heap reference, and not the heap's own address.
    EXPECT_EQ(heap.call(func_80077D64, {}), HeapFixture::default_heap);
    heap_testing::WalkedHeap walked;
    // The walk in the test body looks only at the fixture's start, so this heap at another address
    // is checked here.
    EXPECT_TRUE(heap_testing::walk_heap(heap.rdram, 0x80300000, walked));
}

// The 8-byte blocks at both sides stay allocated and keep the merge from reaching the free rest of
// the heap. Freeing the middle block first leaves it alone, the lower one then merges upwards and
// the upper one downwards. Three headers become one, so two times 12 bytes turn into payload: 40 +
// 60 + 80 + 24 = 204.
void three_adjacent_frees_merge_into_their_sum_plus_24(HeapEdgeCase& heap) {
    heap.create(0x1000);
    heap.allocate_low(8);
    uint32_t lower = heap.allocate_low(40);
    uint32_t middle = heap.allocate_low(60);
    uint32_t upper = heap.allocate_low(80);
    heap.allocate_low(8);
    uint32_t before = heap.free_bytes();
    heap.free(middle);
    heap.free(lower);
    heap.free(upper);
    EXPECT_EQ(heap.free_bytes(), before + 40 + 60 + 80 + 24);
    EXPECT_TRUE(heap.block_is_free(lower));
    EXPECT_EQ(heap.block_size(lower), 40u + 60 + 80 + 24);
}

// Checks an aligned pointer, its 0xFFFFFFFF padding, and that freeing it gives the heap back.
void expect_aligned_and_freeable(HeapEdgeCase& heap, uint32_t pointer, uint32_t alignment) {
    // A fatal assertion leaves only this helper, not the calling case; it keeps the code below
    // from using a pointer of 0.
    ASSERT_NE(pointer, 0u);
    EXPECT_EQ(pointer % alignment, 0u);
    uint32_t payload_start_word = 0x80100000;
    uint32_t owner_word = 0x80100004;
    // Given a pointer that may lie above the payload start, the routine returns the block's header
    // address and writes the payload start and the owning heap to the two scratch words, which lie
    // outside the heap.
    uint32_t block = heap.call(func_80078464, {pointer, payload_start_word, owner_word});
    uint32_t payload_start = load_u32(heap.rdram, payload_start_word);
    EXPECT_EQ(block, payload_start - 12);
    EXPECT_EQ(load_u32(heap.rdram, owner_word), HeapFixture::start);
    // If the pointer were the payload start itself, the loop below would have no word to check and
    // the case would pass without testing any padding.
    EXPECT_GT(pointer, payload_start) << "the case should exercise the padding";
    for (uint32_t word = payload_start; word < pointer; word += 4) {
        EXPECT_EQ(load_u32(heap.rdram, word), 0xFFFFFFFFu);
    }
    heap.free(pointer);
    auto walked = heap.walk();
    EXPECT_EQ(walked.blocks.size(), 1u);
    // One block with the full free count shows that the padding went back with the payload;
    // freeing from the aligned address alone would lose it.
    EXPECT_EQ(heap.free_bytes(), heap.end() - HeapFixture::start - HeapFixture::overhead);
}

// Counted from start, the highest 4608 bytes of the region would begin at 0x2008 - 0x1200 = 0xE08,
// which is 8 past a multiple of 64. From the low end the first payload would begin at 0x94, also
// not a multiple. Both directions therefore need padding.
void alignment_64_gives_a_multiple_of_64_freed_through_its_padding(HeapEdgeCase& heap) {
    heap.create(0x2008);  // the top of the region is not 64-aligned
    expect_aligned_and_freeable(heap, heap.allocate_aligned(4608, 64), 64);
    heap.create(0x2008);
    expect_aligned_and_freeable(heap, heap.allocate_aligned_low(4608, 64), 64);
}

// The payload runs from start + 0x94 and holds 44 bytes of padding and 100 of data, 144 in all.
// From the aligned address only 100 bytes remain, so 120 fit only after the data moves down over
// the padding. The alignment is lost by this, and the surplus of 24 bytes stays with the block.
void aligned_block_resized_within_its_payload_moves_down_to_the_payload_start(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t aligned = heap.allocate_aligned_low(100, 64);
    ASSERT_EQ(aligned, HeapFixture::start + 0xC0);  // 44 bytes of padding
    heap.allocate_low(8);                           // the upper neighbour stays allocated
    heap.write_pattern(aligned, 100, 1);
    uint32_t resized = heap.resize(aligned, 120);
    EXPECT_EQ(resized, HeapFixture::start + 0x94);
    // The data moves by 44 bytes while 100 are kept, so source and target overlap; the pattern
    // would be damaged by a copy that overwrote bytes before reading them.
    EXPECT_TRUE(heap.has_pattern(resized, 100, 1));
    EXPECT_EQ(heap.block_size(resized), 144u);
}

// The 0 returned here reports no failure: the block has been freed and merged with the rest,
// leaving one free block. A caller has to tell this apart from a growth that failed, where the old
// block is still allocated.
void resize_to_0_frees_the_block(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t pointer = heap.allocate(40);
    EXPECT_EQ(heap.resize(pointer, 0), 0u);
    EXPECT_EQ(heap.walk().blocks.size(), 1u);
    EXPECT_EQ(heap.free_bytes(), 0x1000u - HeapFixture::overhead);
}

// The block and its free upper neighbour together offer 40 + 12 + 40 = 92 bytes, the neighbour's
// header included. A request for 96 must fail before any header or list is touched, which the
// snapshot of the whole region shows, while 92 succeeds.
void resize_in_place_beyond_the_free_upper_neighbour_fails_and_changes_nothing(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t lower = heap.allocate_low(40);
    uint32_t upper = heap.allocate_low(40);
    heap.allocate_low(40);
    heap.free(upper);
    auto before = heap.snapshot(HeapFixture::start, 0x1000);
    EXPECT_EQ(heap.resize_in_place(lower, 40 + 12 + 40 + 4), 0u);
    EXPECT_EQ(heap.snapshot(HeapFixture::start, 0x1000), before);

    EXPECT_EQ(heap.resize_in_place(lower, 40 + 12 + 40), lower);  // exactly what it offers
    EXPECT_EQ(heap.block_size(lower), 92u);
    // At lower + 92 + 12 lies the payload of the third block, which must still be allocated after
    // the merge below it.
    EXPECT_FALSE(heap.block_is_free(lower + 92 + 12));
}

// After taking the neighbour the block has 92 bytes. Keeping 60 leaves 32, which becomes a free
// block with a 12-byte header and 20 bytes of payload.
void growing_in_place_gives_a_surplus_of_16_or_more_back(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t lower = heap.allocate_low(40);
    uint32_t upper = heap.allocate_low(40);
    heap.allocate_low(40);
    heap.free(upper);
    heap.write_pattern(lower, 40, 2);
    EXPECT_EQ(heap.resize_in_place(lower, 60), lower);
    EXPECT_TRUE(heap.has_pattern(lower, 40, 2));
    EXPECT_EQ(heap.block_size(lower), 60u);
    EXPECT_TRUE(heap.block_is_free(lower + 60 + 12));
    EXPECT_EQ(heap.block_size(lower + 60 + 12), 20u);
}

// Cutting 100 to 40 releases 60 bytes, which alone would be a header and 48 bytes of payload.
// Because the space above is free, the two merge and the 12 bytes of the upper header become
// payload too, so the free count rises by the full 60 and no third block remains.
void shrinking_gives_the_rest_back_merged_with_a_free_upper_neighbour(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t pointer = heap.allocate_low(100);
    uint32_t before = heap.free_bytes();
    EXPECT_EQ(heap.resize_in_place(pointer, 40), pointer);
    EXPECT_EQ(heap.block_size(pointer), 40u);
    EXPECT_EQ(heap.walk().blocks.size(), 2u);
    EXPECT_EQ(heap.free_bytes(), before + 60);
}

// The 8-byte block above stays allocated, so the only way to grow is down: 40 + 12 + 40 = 92 bytes
// from the lower payload start. The data has to be moved there, and the old pointer is no longer
// valid.
void growing_moves_down_into_the_free_lower_neighbour(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t lower = heap.allocate_low(40);
    uint32_t block = heap.allocate_low(40);
    heap.allocate_low(8);
    heap.free(lower);
    heap.write_pattern(block, 40, 3);
    uint32_t moved = heap.resize(block, 80);
    EXPECT_EQ(moved, lower);
    EXPECT_TRUE(heap.has_pattern(moved, 40, 3));
    EXPECT_EQ(heap.block_size(moved), 92u);  // a surplus of 12 stays with the block
}

// Either neighbour alone would give only 92 bytes, too few for 120. All three blocks give 40 + 12
// + 40 + 12 + 40 = 144, of which 24 are left over: a header and a free payload of 12.
void moving_down_also_takes_the_free_upper_neighbour(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t lower = heap.allocate_low(40);
    uint32_t block = heap.allocate_low(40);
    uint32_t upper = heap.allocate_low(40);
    heap.allocate_low(8);
    heap.free(lower);
    heap.free(upper);
    heap.write_pattern(block, 40, 4);
    uint32_t moved = heap.resize(block, 120);
    EXPECT_EQ(moved, lower);
    EXPECT_TRUE(heap.has_pattern(moved, 40, 4));
    EXPECT_EQ(heap.block_size(moved), 120u);
    EXPECT_TRUE(heap.block_is_free(moved + 120 + 12));
    EXPECT_EQ(heap.block_size(moved + 120 + 12), 144u - 120 - 12);
}

// Allocated 8-byte blocks on both sides rule out growing in place. The plain resize takes its new
// block from the top of the free space, the low variant from the bottom, directly after the
// guard's 8 bytes and one header.
void growing_without_free_neighbours_moves_to_a_fresh_block(HeapEdgeCase& heap) {
    for (bool low_end : {false, true}) {
        heap.create(0x1000);
        heap.allocate_low(8);
        uint32_t block = heap.allocate_low(40);
        uint32_t guard = heap.allocate_low(8);
        heap.write_pattern(block, 40, 5);
        uint32_t moved = low_end ? heap.resize_low(block, 200) : heap.resize(block, 200);
        EXPECT_EQ(moved, low_end ? guard + 8 + 12 : heap.end() - 200) << low_end;
        EXPECT_TRUE(heap.has_pattern(moved, 40, 5));
        EXPECT_TRUE(heap.block_is_free(block));
        // The next round creates a new heap over this one, so the walk in the test body would
        // check only the second round.
        heap.walk();
    }
}

void growing_when_nothing_fits_fails_and_changes_nothing(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t block = heap.allocate_low(40);
    // Asking for the largest free size consumes the whole remaining block, which leaves no space
    // to move to and an allocated neighbour above.
    heap.allocate_low(heap.largest_free());
    EXPECT_EQ(heap.free_bytes(), 0u);
    auto before = heap.snapshot(HeapFixture::start, 0x1000);
    EXPECT_EQ(heap.resize(block, 80), 0u);
    EXPECT_EQ(heap.snapshot(HeapFixture::start, 0x1000), before);
}

// The blocks of 100 and 72 bytes both belong to the bin for 64 to 127. The 72-byte one is freed
// last and so heads that list, which means the routine has to compare the blocks of the bin
// instead of taking the first. The 4-byte allocations keep the freed blocks from merging.
void largest_free_block_is_found_in_the_highest_bin(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t forty = heap.allocate_low(40);
    heap.allocate_low(4);
    uint32_t hundred = heap.allocate_low(100);
    heap.allocate_low(4);
    uint32_t seventy = heap.allocate_low(70);  // 72 bytes, in the hundred's bin
    heap.allocate_low(heap.largest_free());
    for (uint32_t pointer : {forty, hundred, seventy}) {
        heap.free(pointer);
    }
    EXPECT_EQ(heap.largest_free(), 100u);
    EXPECT_EQ(heap.free_bytes(), 40u + 100 + 72);
}

// Free blocks of 40, 56 and 48 bytes (one bin: 32 to 63), freed in that order and kept apart by
// allocated blocks. The bin's list is last in, first out and an allocation takes the first block
// on it that is large enough: 40 bytes come from the 48-byte block freed last, then from the
// 56-byte one, then from the 40-byte one (neither the best fit nor the oldest first).
void a_bin_gives_the_latest_freed_block_that_fits_first(HeapEdgeCase& heap) {
    heap.create(0x1000);
    uint32_t forty = heap.allocate_low(40);
    heap.allocate_low(4);
    uint32_t fifty_six = heap.allocate_low(56);
    heap.allocate_low(4);
    uint32_t forty_eight = heap.allocate_low(48);
    heap.allocate_low(4);
    heap.allocate_low(heap.largest_free());
    for (uint32_t pointer : {forty, fifty_six, forty_eight}) {
        heap.free(pointer);
    }
    EXPECT_EQ(heap.allocate_low(40), forty_eight);
    EXPECT_EQ(heap.allocate_low(40), fifty_six);
    EXPECT_EQ(heap.allocate_low(40), forty);
    // Taking 40 from the 56-byte block left 16 bytes, so a free block of 4 was split off. It is
    // the only free space now, and the request fails although the free count is not 0.
    EXPECT_EQ(heap.allocate_low(40), 0u);
}

// The names become part of the test names, so they must be unique and consist of letters and
// digits only.
const EdgeCase edge_cases[] = {
    {"HeapOver152BytesHasOneFreeBlockOf4", heap_over_152_bytes_has_one_free_block_of_4},
    {"HeapOver151BytesIsNotCreated", heap_over_151_bytes_is_not_created},
    {"RequestsOf1To4BytesTake4", requests_of_1_to_4_bytes_take_4},
    {"SurplusOf12IsHandedOutWhole", surplus_of_12_is_handed_out_whole},
    {"SurplusOf16IsSplitLeaving4FreeBytes", surplus_of_16_is_split_leaving_4_free_bytes},
    {"TopAllocationsDescendAndLowEndOnesAscend", top_allocations_descend_and_low_end_ones_ascend},
    {"DefaultHeapIsCreatedOverTheBumpRegionOnFirstUse", default_heap_is_created_over_the_bump_region_on_first_use},
    {"ThreeAdjacentFreesMergeIntoTheirSumPlus24", three_adjacent_frees_merge_into_their_sum_plus_24},
    {"Alignment64GivesAMultipleOf64FreedThroughItsPadding",
     alignment_64_gives_a_multiple_of_64_freed_through_its_padding},
    {"AlignedBlockResizedWithinItsPayloadMovesDownToThePayloadStart",
     aligned_block_resized_within_its_payload_moves_down_to_the_payload_start},
    {"ResizeTo0FreesTheBlock", resize_to_0_frees_the_block},
    {"ResizeInPlaceBeyondTheFreeUpperNeighbourFailsAndChangesNothing",
     resize_in_place_beyond_the_free_upper_neighbour_fails_and_changes_nothing},
    {"GrowingInPlaceGivesASurplusOf16OrMoreBack", growing_in_place_gives_a_surplus_of_16_or_more_back},
    {"ShrinkingGivesTheRestBackMergedWithAFreeUpperNeighbour",
     shrinking_gives_the_rest_back_merged_with_a_free_upper_neighbour},
    {"GrowingMovesDownIntoTheFreeLowerNeighbour", growing_moves_down_into_the_free_lower_neighbour},
    {"MovingDownAlsoTakesTheFreeUpperNeighbour", moving_down_also_takes_the_free_upper_neighbour},
    {"GrowingWithoutFreeNeighboursMovesToAFreshBlock", growing_without_free_neighbours_moves_to_a_fresh_block},
    {"GrowingWhenNothingFitsFailsAndChangesNothing", growing_when_nothing_fits_fails_and_changes_nothing},
    {"LargestFreeBlockIsFoundInTheHighestBin", largest_free_block_is_found_in_the_highest_bin},
    {"ABinGivesTheLatestFreedBlockThatFitsFirst", a_bin_gives_the_latest_freed_block_that_fits_first},
};

INSTANTIATE_TEST_SUITE_P(Heap, HeapEdgeCase, ::testing::ValuesIn(edge_cases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) {
                             return std::string(info.param.name);
                         });

using HeapSteps = HeapFixture;

// The bin is the logarithm to base 2, rounded down, with size 0 put in bin 0 as well. Sizes on
// both sides of a power of two show where a bin begins, and 0x80000000 shows that the size is
// taken as unsigned.
TEST_F(HeapSteps, BinIsThePositionOfTheHighestSetBit) {
    struct Case {
        uint32_t size;
        uint32_t bin;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{7, 2}, Case{8, 3}, Case{0xFFFF, 15},
                   Case{0x10000, 16}, Case{0x7FFFFFFF, 30}, Case{0x80000000, 31}, Case{0xFFFFFFFF, 31}}) {
        EXPECT_EQ(call(func_80077A70, {c.size}), c.bin) << c.size;
    }
}

// No heap is created here. The list routines get bare memory, where the head of bin 5 lies after
// the end and free-count words and five other heads, at heap + 28. A listed block keeps its link
// at offset 12, in the first word of its payload.
TEST_F(HeapSteps, BinListsAreLastInFirstOutAndUnlinkingAnUnlistedBlockChangesNothing) {
    constexpr uint32_t heap = start;
    constexpr uint32_t head = heap + 8 + 4 * 5;
    const uint32_t blocks[] = {heap + 0x100, heap + 0x200, heap + 0x300};
    for (uint32_t block : blocks) {
        call(func_80077AAC, {heap, block, 40, 5});
    }
    EXPECT_EQ(load_u32(rdram, head), blocks[2]);
    EXPECT_EQ(load_u32(rdram, blocks[2] + 12), blocks[1]);
    EXPECT_EQ(load_u32(rdram, blocks[0] + 12), 0u);
    // Linking also adds the given size to the free count, 3 * 40 = 120, and unlinking subtracts it
    // again, so callers must not adjust the count a second time.
    EXPECT_EQ(free_bytes(), 120u);

    call(func_80077AD0, {heap, blocks[1], 40, 5});
    EXPECT_EQ(load_u32(rdram, blocks[2] + 12), blocks[0]);
    EXPECT_EQ(free_bytes(), 80u);

    // One block has already been removed and the other is listed in bin 5, not 6. In both cases
    // the count must stay at 80 too, since it lies within the snapshot.
    auto before = snapshot(heap, 0x400);
    call(func_80077AD0, {heap, blocks[1], 40, 5});
    call(func_80077AD0, {heap, blocks[0], 40, 6});
    EXPECT_EQ(snapshot(heap, 0x400), before);
}

// Bad input: each call fails with 0 and leaves the heap exactly as it was.
using HeapBadInput = HeapFixture;

TEST_F(HeapBadInput, FailsWith0AndChangesNothing) {
    // Unlike 0xFFFFFFFF, an ordinary reference to a missing heap must not create one; the check of
    // this word after each call shows that.
    constexpr uint32_t missing_heap = 0x80150000;  // a heap reference whose word holds 0
    struct Case {
        const char* name;
        recomp_func_t* routine;
        std::array<uint32_t, 3> arguments;  // a0..a2; routines of fewer arguments ignore the rest
    };
    const Case cases[] = {
        {"a request of 0 bytes", func_80077FFC, {reference, 0}},
        {"a zeroed request of 0 bytes", func_80078024, {reference, 0}},
        {"a low-end request of 0 bytes", func_8007804C, {reference, 0}},
        {"a heap that does not exist", func_80077FFC, {missing_heap, 16}},
        {"an aligned request from a heap that does not exist", func_800780CC, {missing_heap, 16, 64}},
        {"the largest block of a heap that does not exist", func_80078838, {missing_heap}},
        {"a request larger than any free block", func_80077FFC, {reference, 0x1000}},
        {"an aligned request larger than any free block", func_80078128, {reference, 0x1000, 16}},
    };
    // Blocks at both ends give a mistaken call something to damage. A request for 0x1000 bytes
    // cannot fit, because the heap's own headers already take part of its 0x1000.
    create(0x1000);
    allocate(100);
    allocate_low(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = snapshot(start, 0x1000);
        EXPECT_EQ(call(c.routine, {c.arguments[0], c.arguments[1], c.arguments[2]}), 0u);
        EXPECT_EQ(snapshot(start, 0x1000), before);
        EXPECT_EQ(load_u32(rdram, missing_heap), 0u);
    }
}

// Freeing 0 is ignored.
TEST_F(HeapBadInput, Freeing0ChangesNothing) {
    create(0x1000);
    allocate(100);
    auto before = snapshot(start, 0x1000);
    free(0);
    EXPECT_EQ(snapshot(start, 0x1000), before);
}

// The game's aligned allocation trims its block to the requested size; a trim to 0 bytes
// frees the block, so the aligned address it used to return pointed into free memory. An
// aligned request for 0 bytes now gives 0 like every other heap request for 0 bytes.
TEST_F(HeapBadInput, AlignedRequestOf0BytesGives0AndKeepsTheHeap) {
    create(0x1000);
    allocate(100);
    // The walks compare addresses, sizes, states and the free count, not raw bytes, so a change
    // inside a free payload would not fail this test. Both routines are measured against the same
    // starting state.
    auto before = walk();
    for (recomp_func_t* routine : {func_800780CC, func_80078128}) {
        EXPECT_EQ(call(routine, {reference, 0, 64}), 0u);
        auto after = walk();
        // The sizes must agree before the loop indexes both lists with the same position.
        ASSERT_EQ(after.blocks.size(), before.blocks.size());
        for (std::size_t i = 0; i < after.blocks.size(); ++i) {
            EXPECT_TRUE(
                same_block(after.blocks[i], before.blocks[i].address, before.blocks[i].size, before.blocks[i].free));
        }
        EXPECT_EQ(after.free_bytes, before.free_bytes);
    }
}

}  // namespace

}  // namespace heap_test
