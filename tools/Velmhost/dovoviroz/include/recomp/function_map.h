#pragma once
// The map from console addresses to the host functions of recompiled routines that every call
// through a pointer consults: an open-addressing table keyed on the address's word index
// (routine entries are word-aligned), kept at most half full and probed linearly, so a lookup
// is one multiply, one shift and usually one slot. The addresses are kept apart from the
// functions, so the probe walks a dense array of 4-byte keys; address 0 marks a free slot (no
// routine lives there).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recomp/context.h"

namespace recomp::overlays {

class FunctionMap {
public:
    void clear();
    // Maps `address` (not 0) to `function`, replacing an earlier function at that address.
    void insert(uint32_t address, recomp_func_t* function);
    // The function at exactly `address`; null when none.
    recomp_func_t* find(uint32_t address) const {
        if (addresses_.empty()) {
            return nullptr;
        }
        for (std::size_t i = slot_of(address);; i = (i + 1) & mask_) {
            uint32_t held = addresses_[i];
            if (held == address) {
                return functions_[i];
            }
            if (held == free_slot) {
                return nullptr;
            }
        }
    }
    std::size_t size() const { return size_; }

private:
    static constexpr uint32_t free_slot = 0;

    // Fibonacci hashing of the word index onto the table's power-of-two size.
    std::size_t slot_of(uint32_t address) const { return ((address >> 2) * 0x9E3779B1u) >> shift_; }
    void grow();

    std::vector<uint32_t> addresses_;
    std::vector<recomp_func_t*> functions_;
    std::size_t mask_ = 0;
    unsigned shift_ = 32;
    std::size_t size_ = 0;
};

}  // namespace recomp::overlays
