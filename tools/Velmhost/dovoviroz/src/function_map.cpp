#include "recomp/function_map.h"

namespace recomp::overlays {

void FunctionMap::clear() {
    slots_.clear();
    mask_ = 0;
    shift_ = 32;
    size_ = 0;
}

void FunctionMap::insert(uint32_t address, recomp_func_t* function) {
    if (2 * (size_ + 1) > slots_.size()) {
        grow();
    }
    for (std::size_t i = slot_of(address);; i = (i + 1) & mask_) {
        Slot& slot = slots_[i];
        if (slot.function == nullptr) {
            slot = {address, function};
            ++size_;
            return;
        }
        if (slot.address == address) {
            slot.function = function;
            return;
        }
    }
}

void FunctionMap::grow() {
    std::vector<Slot> old = std::move(slots_);
    std::size_t capacity = old.empty() ? 64 : 2 * old.size();
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 32;
    for (std::size_t c = capacity; c > 1; c >>= 1) {
        --shift_;
    }
    size_ = 0;
    for (const Slot& slot : old) {
        if (slot.function != nullptr) {
            insert(slot.address, slot.function);
        }
    }
}

}  // namespace recomp::overlays
