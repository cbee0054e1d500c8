/*
 * Rebuilds the list of blocks of a heap from raw console memory and reports the first broken
 * invariant as a test failure. It first goes through the blocks in address order, then follows the
 * 32 bin lists and matches each entry against the blocks found, and last compares the free bytes.
 * The second pass relies on the first having reached the end without error. The small queries work
 * on the rebuilt list and do not read console memory.
 */
#include "heap_walker.h"

#include <algorithm>
#include <bit>
#include <map>
#include <sstream>

#include "recomp/memory.h"

namespace heap_testing {
namespace {

constexpr uint32_t header_size = 12;
// The header holds the end address, the free-byte count and 32 list heads: 4 + 4 + 32 * 4 = 136
// bytes.
constexpr uint32_t first_block_offset = 0x88;
// A corrupt size can wrap the 32-bit address around, so the walk needs a bound of its own to be
// sure to finish.
constexpr std::size_t walk_limit = 1 << 20;

// Setting bit 0 gives size 0 a defined bin of 0 and leaves the highest bit of other sizes as it
// was. For 40 there are 26 leading zeros, so the bin is 5.
uint32_t bin_of(uint32_t size) {
    return 31 - std::countl_zero(size | 1);
}

std::string hex(uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

}  // namespace

uint32_t WalkedHeap::largest_free() const {
    uint32_t largest = 0;
    for (const WalkedBlock& block : blocks) {
        if (block.free) {
            largest = std::max(largest, block.size);
        }
    }
    return largest;
}

uint32_t WalkedHeap::allocated_count() const {
    return static_cast<uint32_t>(std::count_if(blocks.begin(), blocks.end(), [](const WalkedBlock& b) {
        return !b.free;
    }));
}

// Headers belong to no payload, so an address inside one finds nothing. The result points into the
// vector and is valid only while that is unchanged.
const WalkedBlock* WalkedHeap::block_holding(uint32_t address) const {
    for (const WalkedBlock& block : blocks) {
        if (address >= block.payload() && address < block.payload() + block.size) {
            return &block;
        }
    }
    return nullptr;
}

::testing::AssertionResult walk_heap(const uint8_t* rdram, uint32_t heap, WalkedHeap& walked) {
    using recomp::load_u32;
    // Clearing the result first allows reuse of the same object. After a failure it holds the
    // blocks accepted up to that point.
    walked = WalkedHeap{};
    walked.free_bytes = load_u32(rdram, heap + 4);
    const uint32_t end = load_u32(rdram, heap);

    std::map<uint32_t, std::size_t> index_of;
    uint32_t expected_prev = 0;
    uint32_t address = heap + first_block_offset;
    while (address < end) {
        if (walked.blocks.size() >= walk_limit) {
            return ::testing::AssertionFailure() << "the blocks do not reach the end";
        }
        uint32_t size_word = load_u32(rdram, address + 4);
        // Bit 0 of the size word marks a free block: 0x29 stands for 40 free bytes.
        WalkedBlock block{address, size_word & ~1u, (size_word & 1) != 0};
        if (load_u32(rdram, address) != expected_prev) {
            return ::testing::AssertionFailure() << "block " << hex(address) << " links back to "
                                                 << hex(load_u32(rdram, address)) << ", not " << hex(expected_prev);
        }
        if (load_u32(rdram, address + 8) != heap) {
            return ::testing::AssertionFailure()
                   << "block " << hex(address) << " has owner " << hex(load_u32(rdram, address + 8));
        }
        if (block.size % 4 != 0) {
            return ::testing::AssertionFailure() << "block " << hex(address) << " has size " << block.size;
        }
        // Freeing merges neighbours, so two free blocks in a row mean that a merge was missed.
        if (block.free && !walked.blocks.empty() && walked.blocks.back().free) {
            return ::testing::AssertionFailure()
                   << "free blocks " << hex(walked.blocks.back().address) << " and " << hex(address) << " are adjacent";
        }
        index_of[address] = walked.blocks.size();
        walked.blocks.push_back(block);
        expected_prev = address;
        address += header_size + block.size;
    }
    // A wrong size can carry the last block past the end, which the loop condition alone would
    // accept.
    if (address != end) {
        return ::testing::AssertionFailure()
               << "the last block ends at " << hex(address) << ", the heap at " << hex(end);
    }

    std::vector<bool> listed(walked.blocks.size(), false);
    uint32_t listed_bytes = 0;
    for (uint32_t bin = 0; bin < 32; ++bin) {
        std::size_t steps = 0;
        // The next link is read only after the block was found among the walked ones, so a stray
        // pointer is reported and not followed.
        for (uint32_t block = load_u32(rdram, heap + 8 + 4 * bin); block != 0; block = load_u32(rdram, block + 12)) {
            auto found = index_of.find(block);
            if (found == index_of.end() || ++steps > walked.blocks.size()) {
                return ::testing::AssertionFailure()
                       << "bin " << bin << " lists " << hex(block) << ", which is not a block or is listed twice";
            }
            const WalkedBlock& listed_block = walked.blocks[found->second];
            // The marks cover all bins together, and the bin must fit the size; for example, a
            // 40-byte block is accepted on list 5 only.
            if (!listed_block.free || listed[found->second] || bin_of(listed_block.size) != bin) {
                return ::testing::AssertionFailure()
                       << "bin " << bin << " lists block " << hex(block) << " of size " << listed_block.size
                       << (listed_block.free ? " (free)" : " (allocated)")
                       << (listed[found->second] ? " a second time" : "");
            }
            listed[found->second] = true;
            listed_bytes += listed_block.size;
        }
    }
    // The lists were checked against the blocks above; this checks the other direction.
    for (std::size_t i = 0; i < walked.blocks.size(); ++i) {
        if (walked.blocks[i].free && !listed[i]) {
            return ::testing::AssertionFailure() << "free block " << hex(walked.blocks[i].address) << " is on no list";
        }
    }
    if (listed_bytes != walked.free_bytes) {
        return ::testing::AssertionFailure()
               << "free bytes are " << walked.free_bytes << ", the free blocks hold " << listed_bytes;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace heap_testing
