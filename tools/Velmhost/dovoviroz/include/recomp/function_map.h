#pragma once
// The map from console addresses to the host functions of recompiled routines that every call
// through a pointer consults: an open-addressing table keyed on the address's word index
// (routine entries are word-aligned), kept at most half full and probed linearly, so a lookup
// is one multiply, one shift and usually one slot.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recomp/context.h"

namespace recomp::overlays {

class FunctionMap {
public:
    void clear();
    // Maps `address` to `function` (not null), replacing an earlier function at that address.
    void insert(uint32_t address, recomp_func_t* function);
    // The function at exactly `address`; null when none.
    recomp_func_t* find(uint32_t address) const {
        if (slots_.empty()) {
            return nullptr;
        }
        for (std::size_t i = slot_of(address);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.function == nullptr || slot.address == address) {
                return slot.function;
            }
        }
    }
    std::size_t size() const { return size_; }

private:
    struct Slot {
        uint32_t address = 0;
        recomp_func_t* function = nullptr;  // null: the slot is free
    };

    // Fibonacci hashing of the word index onto the table's power-of-two size.
    std::size_t slot_of(uint32_t address) const { return ((address >> 2) * 0x9E3779B1u) >> shift_; }
    void grow();

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 32;
    std::size_t size_ = 0;
};

}  // namespace recomp::overlays
