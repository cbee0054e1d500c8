#pragma once
// Draw attributes: the parts of drawing state whose change opens a new draw call, numbered 0 to
// 31. The State's changed-attribute mask and the inspector's "Draw Attributes Changed" list use
// them.
#include <cstdint>
#include <string_view>

namespace Ulvo {

// The name the inspector prints for an attribute id; "Unknown" for ids without one.
std::string_view drawAttributeName(uint32_t id);

// The ids the signal- and display-processor models mark when they change drawing state.
namespace DrawAttribute {
inline constexpr uint32_t Scissor = 5;
inline constexpr uint32_t Combine = 7;
inline constexpr uint32_t Texture = 8;
inline constexpr uint32_t OtherMode = 9;
inline constexpr uint32_t GeometryMode = 11;
inline constexpr uint32_t PrimColor = 12;
inline constexpr uint32_t EnvColor = 13;
inline constexpr uint32_t FogColor = 14;
inline constexpr uint32_t FillColor = 15;
inline constexpr uint32_t BlendColor = 16;
inline constexpr uint32_t Lights = 18;
inline constexpr uint32_t FramebufferImages = 21;  // a new framebuffer pair was opened
inline constexpr uint32_t PrimDepth = 22;
inline constexpr uint32_t Convert = 23;
inline constexpr uint32_t ChromaKey = 24;
inline constexpr uint32_t ObjRenderMode = 25;
inline constexpr uint32_t Extended = 26;  // the signal processor's vertex-test state
inline constexpr uint32_t ExtendedFlags = 27;
}  // namespace DrawAttribute

// Bit n set means draw attribute n is marked. Ids are taken modulo 32, as the processor's shift
// takes its count, so every id names a defined bit.
struct DrawAttributeMask {
    uint32_t value = 0;

    void assign(uint32_t newValue) {
        value = newValue;
    }
    void mark(uint32_t id) {
        value |= bit(id);
    }
    void clear() {
        value = 0;
    }
    void unset(uint32_t id) {
        value &= ~bit(id);
    }
    bool isSet(uint32_t id) const {
        return (value & bit(id)) != 0;
    }
    bool any() const {
        return value != 0;
    }

    static constexpr uint32_t bit(uint32_t id) {
        return 1u << (id & 31u);
    }
};

}  // namespace Ulvo
