#pragma once
// Vulkan's two-call enumeration: ask for the count, then fill an array of that size.
#include <cstdint>
#include <vector>

namespace vantle {

// `call(count, items)` is one enumeration entry point with its leading arguments bound.
template <typename T, typename Call>
std::vector<T> enumerateVulkan(Call&& call) {
    uint32_t count = 0;
    call(&count, static_cast<T*>(nullptr));
    std::vector<T> items(count);
    if (count > 0) {
        call(&count, items.data());
        items.resize(count);
    }
    return items;
}

}  // namespace vantle
