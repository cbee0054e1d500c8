#include "recomp/function_map.h"

#include <utility>

namespace recomp::overlays {

void FunctionMap::clear() {
    addresses_.clear();
    functions_.clear();
    mask_ = 0;
    shift_ = 32;
    size_ = 0;
}

void FunctionMap::insert(uint32_t address, recomp_func_t* function) {
    if (2 * (size_ + 1) > addresses_.size()) {
        grow();
    }
    for (std::size_t i = slot_of(address);; i = (i + 1) & mask_) {
        if (addresses_[i] == free_slot) {
            addresses_[i] = address;
            functions_[i] = function;
            ++size_;
            return;
        }
        if (addresses_[i] == address) {
            functions_[i] = function;
            return;
        }
    }
}

void FunctionMap::grow() {
    std::vector<uint32_t> old_addresses = std::move(addresses_);
    std::vector<recomp_func_t*> old_functions = std::move(functions_);
    std::size_t capacity = old_addresses.empty() ? 64 : 2 * old_addresses.size();
    addresses_.assign(capacity, free_slot);
    functions_.assign(capacity, nullptr);
    mask_ = capacity - 1;
    shift_ = 32;
    for (std::size_t c = capacity; c > 1; c >>= 1) {
        --shift_;
    }
    size_ = 0;
    for (std::size_t i = 0; i < old_addresses.size(); ++i) {
        if (old_addresses[i] != free_slot) {
            insert(old_addresses[i], old_functions[i]);
        }
    }
}

}  // namespace recomp::overlays
