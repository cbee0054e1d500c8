#pragma once
// Draw attributes: the parts of drawing state whose change opens a new draw call, numbered 0 to
// 31. The State's changed-attribute mask and the inspector's "Draw Attributes Changed" list use
// them.
#include <cstdint>
#include <string_view>

namespace Ulvo {

// The name the inspector prints for an attribute id; "Unknown" for ids without one.
std::string_view drawAttributeName(uint32_t id);

// Bit n set means draw attribute n is marked. Ids are taken modulo 32, as the processor's shift
// takes its count, so every id names a defined bit.
struct DrawAttributeMask {
    uint32_t value = 0;

    void assign(uint32_t newValue) { value = newValue; }
    void clear() { value = 0; }
    void unset(uint32_t id) { value &= ~bit(id); }
    bool isSet(uint32_t id) const { return (value & bit(id)) != 0; }
    bool any() const { return value != 0; }

    static constexpr uint32_t bit(uint32_t id) { return 1u << (id & 31u); }
};

}  // namespace Ulvo
