#pragma once
// The patch heap: a constant-time allocator whose records live in console memory after the
// mod code, so that patch and mod code (which sees only console addresses) can allocate
// through the exports "recomp_alloc" and "recomp_free".
//
// Layout at the heap's console address H (32-bit words; offsets relative to H, 0 = none):
//   0x00 bins[32]: first free fragment of each bin   0x80 mask of non-empty bins
//   0x88 capacity (bytes of the arena)   0x8C allocated   0x90 peak allocated
//   0x94 peak request size   0x98 out-of-memory count (64 bits)   0xA0 first fragment
// Fragment header at offset F: +0x00 next fragment in address order, +0x04 previous one,
// +0x08 size with header (a multiple of 32), +0x0C used flag (byte); free fragments also
// +0x10 next and +0x14 previous free fragment of the same bin. A payload starts at F + 0x10.
// A free fragment of size S is in bin floor(log2(S / 32)); a used one has a power-of-two size.
#include <cstdint>
#include <optional>

#include "recomp/context.h"

namespace recomp {

inline constexpr uint32_t patch_heap_header_size = 0xA0;
inline constexpr uint32_t patch_heap_fragment_header_size = 0x10;
inline constexpr uint32_t patch_heap_min_size = 192;

// The counters of a heap, as stored in its header.
struct PatchHeapStatistics {
    uint32_t capacity = 0;
    uint32_t allocated = 0;
    uint32_t peak_allocated = 0;
    uint32_t peak_request = 0;
    uint64_t out_of_memory_count = 0;
};

// Why a release was refused. Refused releases change nothing, so a wild pointer or a second
// release of the same allocation cannot corrupt the heap.
enum class ReleaseResult {
    released,
    outside_heap,  // not an address in the arena's payloads
    misaligned,    // not the start of a fragment's payload
    not_in_use,    // the fragment is free already (a second release)
    broken_links,  // no fragment's header there: its neighbours do not link back to it
};

const char* release_result_text(ReleaseResult result);

// A view of one heap in console memory; copies see the same heap. No locking: its users are
// console threads (one runs at a time) and the host functions they call.
class PatchHeap {
public:
    // Lays out an empty heap of `size` bytes at console address `base`. Nothing when `base` is
    // not 16-byte aligned or `size` is below 192 bytes.
    static std::optional<PatchHeap> initialize(uint8_t* rdram, uint32_t base, uint32_t size);

    // A view of the heap laid out earlier by `initialize` at console address `base`.
    PatchHeap(uint8_t* rdram, uint32_t base) : rdram_(rdram), base_(base) {}

    // Console address of a payload of at least `amount` bytes, or 0 when `amount` is 0 or no
    // free fragment is large enough (which counts as out of memory).
    uint32_t allocate(uint32_t amount);

    // Releases the allocation whose payload starts at console address `address`, merging it
    // with free neighbours. Anything that is not a live allocation is refused and untouched.
    ReleaseResult release(uint32_t address);

    PatchHeapStatistics statistics() const;
    uint32_t base() const {
        return base_;
    }

private:
    uint32_t word(uint32_t offset) const;
    void set_word(uint32_t offset, uint32_t value);
    uint32_t arena_end() const;

    ReleaseResult check_releasable(uint32_t fragment) const;
    void push_to_bin(uint32_t fragment);
    void remove_from_bin(uint32_t fragment);
    void absorb_next(uint32_t fragment);

    uint8_t* rdram_;
    uint32_t base_;
};

// --- the runtime's patch heap ------------------------------------------------------------------

// Places the patch heap at console address `address` (0x81000000 + mod code size, rounded up
// to 16 bytes) up to the end of the writable window, and says so on standard output.
void init_recomp_heap(uint8_t* rdram, uint32_t address);

// Host-side users (the configuration exports that hand strings to mods): a host pointer to the
// payload, or null.
void* recomp_alloc(uint8_t* rdram, uint32_t size);
// Releases a pointer returned by `recomp_alloc`; null does nothing, a bad pointer is logged
// and ignored.
void recomp_free(uint8_t* rdram, void* pointer);

// The exports "recomp_alloc" (a0 = size; v0 = the sign-extended console address, or 0) and
// "recomp_free" (a0 = console address; 0 does nothing, a bad address is logged and ignored).
void recomp_alloc_export(uint8_t* rdram, recomp_context* ctx);
void recomp_free_export(uint8_t* rdram, recomp_context* ctx);

}  // namespace recomp
