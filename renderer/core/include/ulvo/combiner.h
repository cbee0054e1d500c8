#pragma once
// Which texels the display processor's colour combiner reads, decided from the combine words
// alone. The draw snapshot uses it to decide how many tile records a draw call gets, and the
// full sync for the shader flags that say whether texture 0 and texture 1 are sampled.
//
// The combine words are those of G_SETCOMBINE (the first with its fields in the low 24 bits);
// each of the two cycles has four colour operands (sub A, sub B, multiply, add) and four alpha
// operands in the same order.
#include <array>
#include <cstdint>

#include "ulvo/rdp_records.h"

namespace Ulvo {

using CombineWords = std::array<uint32_t, 2>;

// The colour operands in the order the combiner applies them: (A - B) * C + D.
enum class CombinerOperand : uint32_t {
    SubA = 0,
    SubB = 1,
    Multiply = 2,
    Add = 3
};

// Unified colour input ids, the same whichever operand selects them.
namespace CombinerInput {
inline constexpr uint32_t Combined = 0;
inline constexpr uint32_t Texel0 = 1;
inline constexpr uint32_t Texel1 = 2;
inline constexpr uint32_t Primitive = 3;
inline constexpr uint32_t Shade = 4;
inline constexpr uint32_t Environment = 5;
inline constexpr uint32_t KeyCenter = 6;
inline constexpr uint32_t KeyScale = 7;
inline constexpr uint32_t CombinedAlpha = 8;
inline constexpr uint32_t Texel0Alpha = 9;
inline constexpr uint32_t Texel1Alpha = 10;
inline constexpr uint32_t PrimitiveAlpha = 11;
inline constexpr uint32_t ShadeAlpha = 12;
inline constexpr uint32_t EnvironmentAlpha = 13;
inline constexpr uint32_t LODFraction = 14;
inline constexpr uint32_t PrimLODFraction = 15;
inline constexpr uint32_t Noise = 16;
inline constexpr uint32_t K4 = 17;
inline constexpr uint32_t K5 = 18;
inline constexpr uint32_t One = 19;
inline constexpr uint32_t Zero = 20;
}  // namespace CombinerInput

// Unified alpha input ids.
namespace AlphaCombinerInput {
inline constexpr uint32_t Combined = 0;
inline constexpr uint32_t Texel0 = 1;
inline constexpr uint32_t Texel1 = 2;
inline constexpr uint32_t Primitive = 3;
inline constexpr uint32_t Shade = 4;
inline constexpr uint32_t Environment = 5;
inline constexpr uint32_t LODFraction = 6;
inline constexpr uint32_t PrimLODFraction = 7;
inline constexpr uint32_t One = 8;
inline constexpr uint32_t Zero = 9;
}  // namespace AlphaCombinerInput

// The colour input id that an operand of the first or the second cycle selects.
uint32_t combinerInputOf(const CombineWords& combine, CombinerOperand operand, bool secondCycle);
// The alpha input id of a sub A, sub B or add selector (0-7); the multiply operand maps its
// selectors differently.
uint32_t alphaCombinerInputOf(uint32_t selector);
// Whether texel t (0 or 1) is read, given the cycle type in the other mode's high word (bits
// 20-21). Copy reads texel 0 only, fill none. In two-cycle mode the second cycle's texel inputs
// name the other texel. One-cycle mode uses the second cycle's fields; with `oneCycle` false, a
// one-cycle combiner that reads either texel counts as reading texel 0 and never texel 1.
bool combinerUsesTexture(const CombineWords& combine, const OtherMode& otherMode, uint32_t t, bool oneCycle);

}  // namespace Ulvo
