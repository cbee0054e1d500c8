// Fuzz target for the patch heap (libFuzzer entry point). The input is a sequence of steps on
// one heap: allocations of any size, releases of live allocations and releases of arbitrary
// addresses (wild pointers, second releases). After every step the heap's structure must be
// whole: fragments contiguous and linked both ways over the whole arena, free neighbours
// merged, every free fragment in its bin's list and the bin mask matching the lists, the
// counters matching the used fragments, live allocations inside the arena, apart and intact,
// and refused releases changing nothing.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "fuzz_entry.h"
#include "recomp/memory.h"
#include "recomp/patch_heap.h"

namespace {

using recomp::PatchHeap;
using recomp::ReleaseResult;

// The heap lies at the start of a small console memory: console address 0x80000000 is rdram[0].
constexpr uint32_t heap_base = 0x80000000;
constexpr uint32_t memory_size = 16 * 1024;
constexpr uint32_t header = recomp::patch_heap_header_size;
constexpr uint32_t fragment_header = recomp::patch_heap_fragment_header_size;

// Reads the steps from the input, one field at a time; zeros once it is used up.
class StepReader {
public:
    StepReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const {
        return offset_ >= size_;
    }
    uint32_t bytes(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 8 | (offset_ < size_ ? data_[offset_] : 0);
            ++offset_;
        }
        return value;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

struct HeapCheck {
    const uint8_t* rdram;

    uint32_t word(uint32_t offset) const {
        return recomp::load_u32(rdram, heap_base + offset);
    }
    bool used(uint32_t fragment) const {
        return recomp::load_u8(rdram, heap_base + fragment + 0x0C) == 1;
    }
    static uint32_t bin_of(uint32_t size) {
        return static_cast<uint32_t>(std::bit_width(size / 32)) - 1;
    }

    // Walks the fragments and the bins; the used fragments by offset, or nothing when the
    // structure is broken.
    std::optional<std::map<uint32_t, uint32_t>> used_fragments() const {
        uint32_t capacity = word(0x88);
        uint32_t end = header + capacity;
        std::map<uint32_t, uint32_t> used_sizes;
        std::set<uint32_t> free_fragments;
        uint32_t previous = 0;
        bool previous_free = false;
        uint32_t used_bytes = 0;
        uint32_t offset = header;
        while (true) {
            uint32_t size = word(offset + 8);
            if (word(offset + 4) != previous || size < 32 || size % 32 != 0 || size > end - offset) {
                return std::nullopt;
            }
            if (used(offset)) {
                if (!std::has_single_bit(size)) {
                    return std::nullopt;
                }
                used_sizes[offset] = size;
                used_bytes += size;
                previous_free = false;
            } else {
                if (previous_free) {
                    return std::nullopt;  // two free neighbours were not merged
                }
                free_fragments.insert(offset);
                previous_free = true;
            }
            uint32_t next = word(offset);
            if (offset + size == end) {
                if (next != 0) {
                    return std::nullopt;
                }
                break;
            }
            if (next != offset + size) {
                return std::nullopt;
            }
            previous = offset;
            offset = next;
        }
        if (word(0x8C) != used_bytes || word(0x90) < used_bytes || !bins_hold_exactly(free_fragments)) {
            return std::nullopt;
        }
        return used_sizes;
    }

    bool bins_hold_exactly(const std::set<uint32_t>& free_fragments) const {
        uint32_t mask = 0;
        std::size_t listed = 0;
        for (uint32_t bin = 0; bin < 32; ++bin) {
            uint32_t previous = 0;
            for (uint32_t fragment = word(bin * 4); fragment != 0; fragment = word(fragment + 0x10)) {
                if (!free_fragments.contains(fragment) || bin_of(word(fragment + 8)) != bin ||
                    word(fragment + 0x14) != previous || ++listed > free_fragments.size()) {
                    return false;
                }
                mask |= 1u << bin;
                previous = fragment;
            }
        }
        return listed == free_fragments.size() && word(0x80) == mask;
    }
};

struct Allocation {
    uint32_t address;
    uint32_t amount;
    uint8_t fill;
};

void fail_unless(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool intact(const uint8_t* rdram, const Allocation& allocation) {
    const uint8_t* payload = rdram + (allocation.address - heap_base);
    return std::all_of(payload, payload + allocation.amount, [&](uint8_t byte) {
        return byte == allocation.fill;
    });
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_patch_heap) {
    StepReader steps(data, size);
    uint32_t heap_size = std::min<uint32_t>(recomp::patch_heap_min_size + steps.bytes(2), memory_size);
    std::vector<uint8_t> memory(memory_size, 0);
    uint8_t* rdram = memory.data();
    std::optional<PatchHeap> made = PatchHeap::initialize(rdram, heap_base, heap_size);
    fail_unless(made.has_value());
    PatchHeap heap = *made;
    HeapCheck check{rdram};
    fail_unless(check.used_fragments().has_value());

    std::vector<Allocation> live;
    uint8_t next_fill = 1;
    while (!steps.done()) {
        uint32_t kind = steps.bytes(1) % 3;
        if (kind == 0) {
            uint32_t amount = steps.bytes(2);
            if (amount == 0xFFFF) {
                amount = 0xFFFFFFF0u;  // far beyond any arena
            }
            uint32_t address = heap.allocate(amount);
            if (address != 0) {
                uint32_t fragment = address - heap_base - fragment_header;
                fail_unless(amount != 0 && address % 16 == 0 && fragment >= header && check.used(fragment) &&
                            check.word(fragment + 8) >= amount + fragment_header);
                Allocation allocation{address, amount, next_fill++};
                std::memset(rdram + (address - heap_base), allocation.fill, amount);
                live.push_back(allocation);
            }
        } else if (kind == 1 && !live.empty()) {
            std::size_t index = steps.bytes(1) % live.size();
            fail_unless(heap.release(live[index].address) == ReleaseResult::released);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            uint32_t address = heap_base + steps.bytes(2) - 0x100;
            auto owner = std::find_if(live.begin(), live.end(), [&](const Allocation& a) {
                return a.address == address;
            });
            std::vector<uint8_t> before(memory.begin(), memory.begin() + heap_size);
            ReleaseResult result = heap.release(address);
            if (owner != live.end()) {
                fail_unless(result == ReleaseResult::released);
                live.erase(owner);
            } else {
                fail_unless(result != ReleaseResult::released &&
                            std::equal(before.begin(), before.end(), memory.begin()));
            }
        }
        std::optional<std::map<uint32_t, uint32_t>> used = check.used_fragments();
        fail_unless(used.has_value() && used->size() == live.size());
        for (const Allocation& allocation : live) {
            fail_unless(used->contains(allocation.address - heap_base - fragment_header) && intact(rdram, allocation));
        }
    }
    return 0;
}
