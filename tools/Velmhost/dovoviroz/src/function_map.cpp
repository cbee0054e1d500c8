#include "recomp/function_map.h"

#include <algorithm>

namespace recomp::overlays {

namespace {

// Every top entry without routines points here: a lookup of any address in its range finds null.
// Only lookups read it; `writable_page` gives every written range a page of its own.
recomp_func_t* empty_page[std::size_t{1} << 14] = {};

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
    if (function == nullptr) {
        size_ -= unaligned_.erase(address);
    } else if (unaligned_.insert_or_assign(address, function).second) {
        ++size_;
    }
}

recomp_func_t* FunctionMap::find_unaligned(uint32_t address) const {
    auto found = unaligned_.find(address);
    return found == unaligned_.end() ? nullptr : found->second;
}

recomp_func_t** FunctionMap::writable_page(uint32_t address) {
    recomp_func_t**& entry = top_[address >> page_shift];
    if (entry == empty_page) {
        entry = pages_.emplace_back(page_slots, nullptr).data();
    }
    return entry;
}

}  // namespace recomp::overlays
