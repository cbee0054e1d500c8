/*
 * Runs a heap for patches and mods inside console memory; its bins, counters and fragment headers
 * are kept there as words addressed by offset from the heap's base. The arena is one chain of
 * fragments in address order, and free fragments are also linked into lists binned by size, with a
 * mask of the bins in use. Allocation takes the head of the lowest fitting bin and splits off the
 * rest; release checks the header, then merges free neighbours. The functions at the end serve a
 * single runtime heap, which init_recomp_heap must set up first.
 */
#include "recomp/patch_heap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>

#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace recomp {
namespace {

// Heap header (offsets from the heap's base).
constexpr uint32_t bins_offset = 0x00;
constexpr uint32_t bin_count = 32;
// Bit n is set exactly while bin n holds a fragment, so a search skips empty bins without reading
// them.
constexpr uint32_t mask_offset = 0x80;
constexpr uint32_t capacity_offset = 0x88;
constexpr uint32_t allocated_offset = 0x8C;
constexpr uint32_t peak_allocated_offset = 0x90;
constexpr uint32_t peak_request_offset = 0x94;
constexpr uint32_t out_of_memory_offset = 0x98;

// Fragment header (offsets from the fragment).
constexpr uint32_t next_field = 0x00;
constexpr uint32_t previous_field = 0x04;
constexpr uint32_t size_field = 0x08;
// The byte at this offset is 1 in a live allocation and 0 in a free fragment.
constexpr uint32_t used_field = 0x0C;
// The free-list links lie in the bytes a caller receives, so they mean something only while the
// fragment is free. An offset of 0 ends a list, since no fragment starts at the heap's base.
constexpr uint32_t next_free_field = 0x10;
constexpr uint32_t previous_free_field = 0x14;

constexpr uint32_t fragment_granule = 32;
// Keeps std::bit_ceil in allocate within 32 bits: a request with its header is at most the
// capacity, so it rounds up to 0x80000000 at the most.
constexpr uint32_t largest_arena = 0x80000000;

// Bin b holds sizes from 32 << b to just below 32 << (b + 1): 32 goes to bin 0, 96 (three
// granules) to bin 1 and 128 to bin 2. The size must be at least one granule, or the subtraction
// wraps.
uint32_t bin_of(uint32_t size) {
    return static_cast<uint32_t>(std::bit_width(size / fragment_granule)) - 1;
}
uint32_t bin_address(uint32_t bin) {
    return bins_offset + bin * 4;
}

}  // namespace

const char* release_result_text(ReleaseResult result) {
    switch (result) {
        case ReleaseResult::released:
            return "released";
        case ReleaseResult::outside_heap:
            return "not inside the heap";
        case ReleaseResult::misaligned:
            return "not the start of an allocation";
        case ReleaseResult::not_in_use:
            return "not allocated (released twice?)";
        case ReleaseResult::broken_links:
            return "no allocation header there";
    }
    return "unknown";
}

std::optional<PatchHeap> PatchHeap::initialize(uint8_t* rdram, uint32_t base, uint32_t size) {
    if (base % 16 != 0 || size < patch_heap_min_size) {
        return std::nullopt;
    }
    PatchHeap heap(rdram, base);
    for (uint32_t offset = 0; offset < patch_heap_header_size; offset += 4) {
        heap.set_word(offset, 0);
    }
    // Only whole granules count: 100 bytes left after the heap header give an arena of 96.
    uint32_t arena = std::min((size - patch_heap_header_size) / fragment_granule * fragment_granule, largest_arena);
    heap.set_word(capacity_offset, arena);

    // The arena starts as one free fragment without neighbours, hence the two zero links.
    uint32_t first = patch_heap_header_size;
    heap.set_word(first + next_field, 0);
    heap.set_word(first + previous_field, 0);
    heap.set_word(first + size_field, arena);
    heap.set_word(first + used_field, 0);
    heap.push_to_bin(first);
    return heap;
}

uint32_t PatchHeap::allocate(uint32_t amount) {
    // Recorded before any test, so the peak also covers requests that fail.
    set_word(peak_request_offset, std::max(word(peak_request_offset), amount));
    if (amount == 0) {
        return 0;
    }
    uint32_t fragment_size = 0;
    uint32_t candidates = 0;
    if (amount <= word(capacity_offset) - patch_heap_fragment_header_size) {
        // Rounding up to a power of two makes the bin test exact. A request of 100 with its 16
        // header bytes is 116, rounded to 128, which is bin 2; the mask then drops bins 0 and 1,
        // whose fragments are all smaller than 128.
        fragment_size = std::bit_ceil(amount + patch_heap_fragment_header_size);
        uint32_t smallest_bin = bin_of(fragment_size);
        candidates = word(mask_offset) & (~0u << smallest_bin);
    }
    // Too large a request and a lack of big enough fragments both end here and are counted; a
    // request for 0 bytes has already returned uncounted.
    if (candidates == 0) {
        uint32_t count_address = base_ + out_of_memory_offset;
        store_u64(rdram_, count_address, load_u64(rdram_, count_address) + 1);
        return 0;
    }

    // Every fragment of a bin at or above the smallest fitting one is large enough.
    uint32_t fragment = word(bin_address(static_cast<uint32_t>(std::countr_zero(candidates))));
    // Must happen before the size is changed below, because remove_from_bin derives the bin from
    // the size field.
    remove_from_bin(fragment);
    uint32_t size = word(fragment + size_field);
    // Sizes are multiples of the granule, so the rest has room for its own header and links.
    // Taking 128 from a fragment of 224 leaves 96, which goes to bin 1.
    if (size > fragment_size) {
        uint32_t rest = fragment + fragment_size;
        uint32_t next = word(fragment + next_field);
        set_word(rest + next_field, next);
        set_word(rest + previous_field, fragment);
        set_word(rest + size_field, size - fragment_size);
        set_word(rest + used_field, 0);
        if (next != 0) {
            // Without this back link, a later release of the following fragment would be refused
            // as broken_links.
            set_word(next + previous_field, rest);
        }
        set_word(fragment + next_field, rest);
        set_word(fragment + size_field, fragment_size);
        push_to_bin(rest);
    }
    store_u8(rdram_, base_ + fragment + used_field, 1);
    uint32_t allocated = word(allocated_offset) + fragment_size;
    set_word(allocated_offset, allocated);
    set_word(peak_allocated_offset, std::max(word(peak_allocated_offset), allocated));
    return base_ + fragment + patch_heap_fragment_header_size;
}

ReleaseResult PatchHeap::release(uint32_t address) {
    if (address < base_) {
        return ReleaseResult::outside_heap;
    }
    // An address within the first 16 bytes of the heap wraps to a fragment past the arena.
    uint32_t fragment = address - base_ - patch_heap_fragment_header_size;
    ReleaseResult check = check_releasable(fragment);
    if (check != ReleaseResult::released) {
        return check;
    }

    // Read before merging, since absorb_next zeroes the size of a fragment that joins its
    // predecessor. It is the rounded size that allocate added to the counter.
    uint32_t size = word(fragment + size_field);
    store_u8(rdram_, base_ + fragment + used_field, 0);
    set_word(allocated_offset, word(allocated_offset) - size);

    uint32_t survivor = fragment;
    uint32_t previous = word(fragment + previous_field);
    // Each free neighbour leaves its bin while its old size still leads to the right one. A
    // released 128 between free fragments of 64 becomes one of 256, and joining both sides means
    // that no two free fragments stay adjacent.
    if (previous != 0 && load_u8(rdram_, base_ + previous + used_field) == 0) {
        remove_from_bin(previous);
        absorb_next(previous);
        survivor = previous;
    }
    uint32_t next = word(survivor + next_field);
    if (next != 0 && load_u8(rdram_, base_ + next + used_field) == 0) {
        remove_from_bin(next);
        absorb_next(survivor);
    }
    push_to_bin(survivor);
    return ReleaseResult::released;
}

// A fragment may be released only when it is a live allocation whose header is consistent
// with its neighbours; these reads stay inside the arena whatever the header holds.
ReleaseResult PatchHeap::check_releasable(uint32_t fragment) const {
    uint32_t first = patch_heap_header_size;
    uint32_t end = arena_end();
    if (fragment < first || fragment >= end) {
        return ReleaseResult::outside_heap;
    }
    if ((fragment - first) % fragment_granule != 0) {
        return ReleaseResult::misaligned;
    }
    if (load_u8(rdram_, base_ + fragment + used_field) != 1) {
        return ReleaseResult::not_in_use;
    }
    uint32_t size = word(fragment + size_field);
    // Allocations have power-of-two sizes because allocate splits off any excess, so a size of 96
    // cannot belong to one. Comparing with end - fragment also keeps the sum below from
    // overflowing.
    if (size < fragment_granule || !std::has_single_bit(size) || size > end - fragment) {
        return ReleaseResult::broken_links;
    }
    uint32_t next = word(fragment + next_field);
    uint32_t expected_next = fragment + size == end ? 0 : fragment + size;
    // The value of next is checked first, so its back link is read only at the offset where the
    // following fragment must start. The last fragment must have 0 here.
    if (next != expected_next || (next != 0 && word(next + previous_field) != fragment)) {
        return ReleaseResult::broken_links;
    }
    uint32_t previous = word(fragment + previous_field);
    if (fragment == first) {
        return previous == 0 ? ReleaseResult::released : ReleaseResult::broken_links;
    }
    bool previous_in_arena = previous >= first && previous < fragment && (previous - first) % fragment_granule == 0;
    if (!previous_in_arena || word(previous + next_field) != fragment) {
        return ReleaseResult::broken_links;
    }
    return ReleaseResult::released;
}

PatchHeapStatistics PatchHeap::statistics() const {
    return {word(capacity_offset), word(allocated_offset), word(peak_allocated_offset), word(peak_request_offset),
            load_u64(rdram_, base_ + out_of_memory_offset)};
}

uint32_t PatchHeap::word(uint32_t offset) const {
    return load_u32(rdram_, base_ + offset);
}
void PatchHeap::set_word(uint32_t offset, uint32_t value) {
    store_u32(rdram_, base_ + offset, value);
}
uint32_t PatchHeap::arena_end() const {
    return patch_heap_header_size + word(capacity_offset);
}

// Adds at the head, so the fragment freed last is the first reused from its bin. The size field
// must already be final, as it selects the bin.
void PatchHeap::push_to_bin(uint32_t fragment) {
    uint32_t bin = bin_of(word(fragment + size_field));
    uint32_t first = word(bin_address(bin));
    set_word(fragment + next_free_field, first);
    set_word(fragment + previous_free_field, 0);
    if (first != 0) {
        set_word(first + previous_free_field, fragment);
    }
    set_word(bin_address(bin), fragment);
    set_word(mask_offset, word(mask_offset) | (1u << bin));
}

void PatchHeap::remove_from_bin(uint32_t fragment) {
    uint32_t next_free = word(fragment + next_free_field);
    uint32_t previous_free = word(fragment + previous_free_field);
    if (previous_free != 0) {
        set_word(previous_free + next_free_field, next_free);
    }
    if (next_free != 0) {
        set_word(next_free + previous_free_field, previous_free);
    }
    uint32_t bin = bin_of(word(fragment + size_field));
    // Only the head of a list is named by its bin. When the list empties, its mask bit must go
    // too, or allocate would take offset 0 for a fragment.
    if (word(bin_address(bin)) == fragment) {
        set_word(bin_address(bin), next_free);
        if (next_free == 0) {
            set_word(mask_offset, word(mask_offset) & ~(1u << bin));
        }
    }
}

// Joins the fragment after `fragment` (in address order) into it.
void PatchHeap::absorb_next(uint32_t fragment) {
    uint32_t absorbed = word(fragment + next_field);
    set_word(fragment + size_field, word(fragment + size_field) + word(absorbed + size_field));
    // With a size of 0, check_releasable refuses this old header even if its used byte were to
    // read 1 again.
    set_word(absorbed + size_field, 0);
    uint32_t after = word(absorbed + next_field);
    set_word(fragment + next_field, after);
    if (after != 0) {
        set_word(after + previous_field, fragment);
    }
}

// --- the runtime's patch heap ------------------------------------------------------------------

namespace {

// Console address of the runtime's heap; nothing before the game starts or when there was
// no room for it. Set by the Game Start Thread before any console thread runs.
std::optional<uint32_t> runtime_heap_base;

constexpr unsigned reported_release_limit = 16;
std::atomic<unsigned> refused_release_count{0};

// `subject` names what was passed: a console address, or a host pointer without one.
void report_refused_release(const char* subject, ReleaseResult result) {
    // The atomic increment gives each refusal its own number, so a single caller sees the limit
    // and prints the closing line.
    unsigned count = refused_release_count.fetch_add(1) + 1;
    if (count <= reported_release_limit) {
        std::fprintf(stderr, "[recomp-heap] recomp_free ignored %s: %s\n", subject, release_result_text(result));
    }
    if (count == reported_release_limit) {
        std::fprintf(stderr, "[recomp-heap] further ignored releases are not reported\n");
    }
}

// A PatchHeap built for each call is enough, because the heap's state lives in console memory.
uint32_t allocate_in_runtime_heap(uint8_t* rdram, uint32_t size) {
    return runtime_heap_base ? PatchHeap(rdram, *runtime_heap_base).allocate(size) : 0;
}

void release_in_runtime_heap(uint8_t* rdram, uint32_t address) {
    ReleaseResult result =
        runtime_heap_base ? PatchHeap(rdram, *runtime_heap_base).release(address) : ReleaseResult::outside_heap;
    if (result != ReleaseResult::released) {
        char subject[16];
        std::snprintf(subject, sizeof(subject), "0x%08X", address);
        report_refused_release(subject, result);
    }
}

}  // namespace

void init_recomp_heap(uint8_t* rdram, uint32_t address) {
    constexpr uint64_t window_start = 0x80000000;
    // Rounds up to 16 as initialize demands: 0x80400001 becomes 0x80400010, offset 0x400010. An
    // address below the window wraps to a huge 64-bit offset, which gives size 0 on the next line.
    uint64_t offset = ((static_cast<uint64_t>(address) + 15) & ~uint64_t{15}) - window_start;
    uint64_t size = offset < console_writable_size ? console_writable_size - offset : 0;
    std::printf("Initializing recomp heap at offset 0x%08X with size 0x%08X\n", static_cast<uint32_t>(offset),
                static_cast<uint32_t>(size));
    // Cleared first, so a failed set-up does not leave an earlier base in use.
    runtime_heap_base.reset();
    if (std::optional<PatchHeap> heap =
            PatchHeap::initialize(rdram, static_cast<uint32_t>(window_start + offset), static_cast<uint32_t>(size))) {
        runtime_heap_base = heap->base();
    } else {
        std::fprintf(stderr, "[recomp-heap] no room for the heap after the mod code: recomp_alloc will fail\n");
    }
}

// Host code gets a host pointer, while recomp_alloc_export hands the console address itself to
// console code; failure is a null pointer here and 0 there.
void* recomp_alloc(uint8_t* rdram, uint32_t size) {
    uint32_t address = allocate_in_runtime_heap(rdram, size);
    return address == 0 ? nullptr : host_address(rdram, address);
}

void recomp_free(uint8_t* rdram, void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto host = reinterpret_cast<uintptr_t>(pointer);
    auto base = reinterpret_cast<uintptr_t>(rdram);
    // Only pointers into the writable window have a console address; anything else is refused.
    if (host < base || host - base >= console_writable_size) {
        report_refused_release("a host pointer outside console memory", ReleaseResult::outside_heap);
        return;
    }
    release_in_runtime_heap(rdram, static_cast<uint32_t>(0x80000000 + (host - base)));
}

void recomp_alloc_export(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, allocate_in_runtime_heap(rdram, argument(rdram, ctx, 0)));
}

void recomp_free_export(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    // Releasing 0 does nothing and is not reported, matching the null test in recomp_free.
    if (address != 0) {
        release_in_runtime_heap(rdram, address);
    }
}

}  // namespace recomp
