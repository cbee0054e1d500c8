#include "recomp/function_map.h"

#include <algorithm>
#include <type_traits>

namespace recomp::overlays {

namespace {

// Every top entry without routines points here: a lookup of any address in its range finds null.
// Only lookups read it; `writable_page` gives every written range a page of its own.
std::array<recomp_func_t*, std::size_t{1} << 14> empty_page{};

}  // namespace

FunctionMap::FunctionMap() : top_(std::make_unique<Page*[]>(top_entries)) {
    static_assert(std::is_same_v<decltype(empty_page), Page>);
    std::fill_n(top_.get(), top_entries, &empty_page);
}

void FunctionMap::clear() {
    std::fill_n(top_.get(), top_entries, &empty_page);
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

FunctionMap::Page& FunctionMap::writable_page(uint32_t address) {
    Page*& entry = top_[address >> page_shift];
    if (entry == &empty_page) {
        pages_.push_back(std::make_unique<Page>());
        entry = pages_.back().get();
    }
    return *entry;
}

}  // namespace recomp::overlays
