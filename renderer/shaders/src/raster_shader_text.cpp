// The HLSL texts of specialised raster shaders on the DXIL road.
#include <string>

#include "ulvo/raster_shader.h"

namespace Ulvo {

namespace {

constexpr uint32_t smoothShadingFlag = 0x8;

// The shared raster shader header as the preprocessor leaves it: the selection helpers, the
// flags type and RenderParams, whose members follow ShaderDescription's order.
constexpr const char* rasterHeaderText =
    "#pragma once\n"
    "#pragma once\n"
    "uint select_uint(bool cond, uint val1, uint val2) { return select(cond, val1, val2); }\n"
    "int select_int(bool cond, int val1, int val2) { return select(cond, val1, val2); }\n"
    "typedef uint RenderFlags;\n"
    "struct RenderParams {\n"
    "    uint ccL;\n"
    "    uint ccH;\n"
    "    uint omL;\n"
    "    uint omH;\n"
    "    RenderFlags flags;\n"
    "};\n";

// The statements from writeRenderParamsText become the body of getRenderParams, so the mode values
// are literals in the program and no constant buffer supplies them. Their text already ends in a
// semicolon; the one added here is an empty statement.
std::string commonText(const ShaderDescription& description) {
    return std::string(rasterHeaderText) + "RenderParams getRenderParams() {" + writeRenderParamsText(description) +
           "; return rp; }";
}

// RasterVS writes a flat colour in both variants. The smooth variant takes it in a local and drops
// it, while the flat one passes it on as COLOR1, which pixelText must then declare as an input.
std::string vertexText(const ShaderDescription& description, bool smooth) {
    std::string text = commonText(description);
    text +=
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, "
        "out float4);"
        "[shader(\"vertex\")]"
        "void VSMain("
        "   in float4 iPosition : POSITION,"
        "   in float2 iUV : TEXCOORD,"
        "   in float4 iColor : COLOR,"
        "   out float4 oPosition : SV_POSITION,"
        "   out float2 oUV : TEXCOORD,"
        "   out float4 oSmoothColor : COLOR0";
    text += smooth ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {";
    text += "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
    return text;
}

std::string pixelText(const ShaderDescription& description, bool smooth) {
    std::string text = commonText(description);
    text +=
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);"
        "[shader(\"pixel\")]"
        "void PSMain("
        "  in float4 vertexPosition : SV_POSITION,"
        " in float2 vertexUV : TEXCOORD,"
        " in float4 vertexSmoothColor : COLOR0";
    // nointerpolation keeps the value of one vertex for the whole triangle. The input exists only
    // in the flat variant, just as the matching vertex output does.
    if (!smooth) {
        text += ", nointerpolation in float4 vertexFlatColor : COLOR1";
    }
    // pixelAlpha is the second output, whose alpha rasterBlend uses as the blend factor.
    text += ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    // RasterPS takes a flat colour argument in this variant too, so the interpolated colour fills
    // its place.
    if (smooth) {
        text += "float4 vertexFlatColor = vertexSmoothColor;";
    }
    text +=
        "   float4 resultColor;"
        "   float4 resultAlpha;"
        "   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, false, "
        "resultColor, resultAlpha)) discard;"
        "   pixelColor = resultColor;"
        "   pixelAlpha = resultAlpha;}";
    return text;
}

}  // namespace

// Members are set by name, so their order here need not follow the struct. An omL of 5 becomes
// "rp.omL = 5U;".
std::string writeRenderParamsText(const ShaderDescription& description) {
    return "RenderParams rp;rp.omL = " + std::to_string(description.omL) +
           "U;rp.omH = " + std::to_string(description.omH) + "U;rp.ccL = " + std::to_string(description.ccL) +
           "U;rp.ccH = " + std::to_string(description.ccH) + "U;rp.flags = " + std::to_string(description.flags) + ";";
}

// Both texts take the same smooth value, which keeps the COLOR1 output and input in step.
RasterShader::ShaderText RasterShader::generateShaderText(const ShaderDescription& description) {
    const bool smooth = (description.flags & smoothShadingFlag) != 0;
    return {vertexText(description, smooth), pixelText(description, smooth)};
}

}  // namespace Ulvo
