#pragma once
// The names the Debugger tab gives the display processor's values: colour and alpha combiner inputs
// with the selectors that pick them, the equation text of each combiner cycle, the blender's inputs
// and an analysis of how the blender can be emulated, and the image format, pixel size and tile
// addressing names. Pure functions, shared by the draw-call details and their tests.
#include <cstdint>
#include <string>
#include <string_view>

namespace Ulvo {

enum class CombinerColorInput : uint32_t {
    Combined = 0,
    Texel0,
    Texel1,
    Primitive,
    Shade,
    Environment,
    KeyCenter,
    KeyScale,
    CombinedAlpha,
    Texel0Alpha,
    Texel1Alpha,
    PrimitiveAlpha,
    ShadeAlpha,
    EnvAlpha,
    LodFraction,
    PrimLodFrac,
    Noise,
    K4,
    K5,
    One,
    Zero,
};

enum class CombinerAlphaInput : uint32_t {
    Combined = 0,
    Texel0,
    Texel1,
    Primitive,
    Shade,
    Environment,
    LodFraction,
    PrimLodFrac,
    One,
    Zero,
};

// "C_COMBINED" … "C_ZERO"; "C_UNKNOWN" for any other value.
std::string_view combinerColorInputName(CombinerColorInput input);
// "A_COMBINED" … "A_ZERO"; "A_UNKNOWN" for any other value.
std::string_view combinerAlphaInputName(CombinerAlphaInput input);

// The input a colour selector picks in each slot of the equation (A - B) * C + D. Subtract A and B
// take 4-bit selectors, multiply 5 bits and add 3 bits; selectors beyond a slot's own inputs pick
// zero.
CombinerColorInput colorSubAInput(uint32_t selector);
CombinerColorInput colorSubBInput(uint32_t selector);
CombinerColorInput colorMulInput(uint32_t selector);
CombinerColorInput colorAddInput(uint32_t selector);
// The same for the 3-bit alpha selectors; multiply picks the LOD fractions where the others pick
// the combined alpha and one.
CombinerAlphaInput alphaSubAInput(uint32_t selector);
CombinerAlphaInput alphaSubBInput(uint32_t selector);
CombinerAlphaInput alphaMulInput(uint32_t selector);
CombinerAlphaInput alphaAddInput(uint32_t selector);

// The equation of one combiner cycle (0 or 1) of the combine words (`combineL` the low half of the
// 64-bit combiner value, `combineH` the high half), each input followed by its raw selector:
// "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)".
std::string combinerColorFormula(uint32_t combineL, uint32_t combineH, uint32_t cycle);
std::string combinerAlphaFormula(uint32_t combineL, uint32_t combineH, uint32_t cycle);

// The blender inputs of a cycle (0 or 1) in other mode low: P and M pick a colour, A the alpha that
// weighs P, B the one that weighs M.
struct BlenderInputs {
    uint32_t p = 0;
    uint32_t a = 0;
    uint32_t m = 0;
    uint32_t b = 0;
};
BlenderInputs blenderInputs(uint32_t otherModeL, uint32_t cycle);

// Input names: P and M "CC_OR_BLENDER" … "FOG_COLOR", A "CC_ALPHA" … "ZERO", B "ONE_MINUS_A" …
// "ZERO"; values are taken modulo 4, as the two-bit fields hold them.
std::string_view blenderColorInputName(uint32_t value);
std::string_view blenderAlphaInputName(uint32_t value);
std::string_view blenderOneMinusInputName(uint32_t value);

struct BlenderCycleAnalysis {
    bool passthrough = false;
    bool numeratorCanOverflow = false;
    bool usesFramebufferColor = false;
};

struct BlenderAnalysis {
    BlenderCycleAnalysis cycles[2];
    bool simpleEmulation = true;
    uint32_t approximation = 0;  // 0 none, 1 or 2
};

// The cycles the blender runs (2 two-cycle, 1 one-cycle, 0 copy and fill) of other mode high.
uint32_t blenderCyclesUsed(uint32_t otherModeH);
// The cycles whose blend is computed: all used cycles with force blend (other mode low bit 14),
// else all but the last.
uint32_t blenderCyclesComputed(uint64_t otherMode);
// How the blender of `otherMode` (other mode low in the low half, high in the high half) can be
// emulated: per computed cycle whether it passes its colour through, whether its numerator can
// exceed one and whether it reads the framebuffer; whether plain fixed-function blending covers it,
// and else which of the two known two-cycle approximations applies.
BlenderAnalysis analyzeBlender(uint64_t otherMode);

// "G_IM_FMT_RGBA", "G_IM_FMT_CI", "G_IM_FMT_IA", "G_IM_FMT_I" for 0, 2, 3, 4, else "Unknown
// (<value>)".
std::string imageFormatName(uint8_t format);
// "G_IM_SIZ_4b" … "G_IM_SIZ_32b" for 0 to 3, else "Unknown (<value>)".
std::string imageSizeName(uint8_t size);
// "G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP" for 0 to 3, else "Unknown
// (<value>)".
std::string tileAddressingName(uint32_t addressing);

}  // namespace Ulvo
