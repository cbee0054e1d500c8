#include "recomp/function_map.h"

#include <algorithm>

namespace recomp::overlays {

namespace {

// Every top entry without routines points here: a lookup of any address in its range finds null.
// Only lookups read it; `writable_page` gives every written range a page of its own.
recomp_func_t* empty_page[std::size_t{1} << 14] = {};

// Orders the sorted list of unaligned addresses for std::lower_bound.
bool before_address(const std::pair<uint32_t, recomp_func_t*>& entry, uint32_t address) {
    return entry.first < address;
}

}  // namespace

FunctionMap::FunctionMap() : top_(top_entries, &empty_page[0]) {
    static_assert(std::size(empty_page) == page_slots);
}

void FunctionMap::clear() {
    std::fill(top_.begin(), top_.end(), &empty_page[0]);
    pages_.clear();
    unaligned_.clear();
    size_ = 0;
}

void FunctionMap::insert(uint32_t address, recomp_func_t* function) {
    if ((address & 3) != 0) {
        insert_unaligned(address, function);
        return;
    }
    recomp_func_t*& slot = writable_page(address)[(address >> 2) & (page_slots - 1)];
    size_ += slot == nullptr && function != nullptr ? 1 : 0;
    size_ -= slot != nullptr && function == nullptr ? 1 : 0;
    slot = function;
}

void FunctionMap::insert_unaligned(uint32_t address, recomp_func_t* function) {
    auto place = std::lower_bound(unaligned_.begin(), unaligned_.end(), address, before_address);
    bool present = place != unaligned_.end() && place->first == address;
    if (function == nullptr) {
        if (present) {
            unaligned_.erase(place);
            --size_;
        }
    } else if (present) {
        place->second = function;
    } else {
        unaligned_.insert(place, {address, function});
        ++size_;
    }
}

recomp_func_t* FunctionMap::find_unaligned(uint32_t address) const {
    auto found = std::lower_bound(unaligned_.begin(), unaligned_.end(), address, before_address);
    return found != unaligned_.end() && found->first == address ? found->second : nullptr;
}

recomp_func_t** FunctionMap::writable_page(uint32_t address) {
    recomp_func_t**& entry = top_[address >> page_shift];
    if (entry == empty_page) {
        entry = pages_.emplace_back(page_slots, nullptr).data();
    }
    return entry;
}

}  // namespace recomp::overlays
