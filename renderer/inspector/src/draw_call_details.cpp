// The Debugger tab's lines for display-processor values.
#include "ulvo/draw_call_details.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "ulvo/combiner_names.h"
#include "ulvo/draw_call.h"
#include "ulvo/draw_call_presets.h"
#include "ulvo/file_dialog.h"
#include "ulvo/raster_shader.h"
#include "ulvo/texture_cache.h"
#include "ulvo/transform_group.h"

namespace Ulvo {

namespace {

// Passing the name as an argument to "%s" prints a percent sign in it as it stands instead of
// reading it as a format.
void labelledName(const char* label, const std::string& name) {
    ImGui::Text("%s", label);
    ImGui::SameLine();
    ImGui::Text("%s", name.c_str());
}

// Moves the wanted bits down to bit 0 and masks off the rest: field(0x00100000, 20, 2) shifts to 1
// and masks with 3, giving 1. The count must stay below 32, because shifting a 32-bit 1 by 32 is
// undefined.
uint32_t field(uint32_t word, uint32_t first, uint32_t count) {
    return (word >> first) & ((1u << count) - 1);
}
// Yields 0 or 1 as an int, so the result can go straight to "%d".
int bit(uint32_t word, uint32_t index) {
    return static_cast<int>((word >> index) & 1);
}

// The label, then on the same line the name of the word's field.
void fieldLine(const char* label, const char* name) {
    ImGui::Text("%s", label);
    ImGui::SameLine();
    ImGui::Text("%s", name);
}

// Shows the raw combine words in the heading and, when open, asks the combiner helpers for a
// readable formula per cycle. Both words go to every call, along with the cycle number.
void drawCombineNode(const DrawCall& call) {
    const uint32_t first = call.combine[0];
    const uint32_t second = call.combine[1];
    // The first argument is the node's identity and the rest is only its text, so the node keeps
    // its open state when the numbers change between calls. A closed node pushes nothing, which is
    // why the early return must skip TreePop.
    if (!ImGui::TreeNode("Combine", "Combine: %u %u", first, second)) {
        return;
    }
    for (uint32_t cycle = 0; cycle < 2; cycle++) {
        ImGui::Text("Cycle #%u:", cycle);
        ImGui::Indent();
        ImGui::Text("Color: %s", combinerColorFormula(first, second, cycle).c_str());
        ImGui::Text("Alpha: %s", combinerAlphaFormula(first, second, cycle).c_str());
        ImGui::Unindent();
    }
    ImGui::TreePop();
}

// Prints the blender's setup in two layers: first the results that hold for the whole mode, then
// the inputs and formula of each cycle. Both cycles are listed even when fewer are computed.
void drawBlender(const DrawCall& call) {
    // The high word takes bits 32 to 63. It is widened before the shift because shifting a 32-bit
    // value by 32 is undefined.
    const uint64_t otherMode = (uint64_t{call.otherModeH} << 32) | call.otherModeL;
    const uint32_t computed = blenderCyclesComputed(otherMode);
    const BlenderAnalysis analysis = analyzeBlender(otherMode);
    ImGui::Text("Blender cycles used: %d", static_cast<int>(blenderCyclesUsed(call.otherModeH)));
    ImGui::Text("Blender cycles computed: %d", static_cast<int>(computed));
    ImGui::Text("Blender simple emulation: %d", analysis.simpleEmulation ? 1 : 0);
    // The approximation, like the per-cycle analysis further down, is shown only when the simple
    // emulation does not apply.
    if (!analysis.simpleEmulation) {
        ImGui::Text("Blender approximation: %d", static_cast<int>(analysis.approximation));
    }
    for (uint32_t cycle = 0; cycle < 2; cycle++) {
        const BlenderInputs inputs = blenderInputs(call.otherModeL, cycle);
        const char* p = blenderColorInputName(inputs.p).data();
        const char* m = blenderColorInputName(inputs.m).data();
        const char* a = blenderAlphaInputName(inputs.a).data();
        const char* b = blenderOneMinusInputName(inputs.b).data();
        ImGui::Text("Cycle #%d:", static_cast<int>(cycle));
        ImGui::Indent();
        ImGui::Text("P: %s", p);
        ImGui::Text("M: %s", m);
        ImGui::Text("A: %s", a);
        ImGui::Text("B: %s", b);
        ImGui::Text("Color = (%s * %s + %s * %s)", p, a, m, b);
        // Only the last computed cycle gets the divisor. With 2 computed, cycle 0 prints the plain
        // sum and cycle 1 adds " / (A + B)"; with 0 computed, neither line has it.
        if (cycle + 1 == computed) {
            ImGui::SameLine();
            ImGui::Text(" / (%s + %s)", a, b);
        }
        if (!analysis.simpleEmulation) {
            const BlenderCycleAnalysis& result = analysis.cycles[cycle];
            ImGui::Text("Passthrough: %d", result.passthrough ? 1 : 0);
            ImGui::Text("Numerator can overflow: %d", result.numeratorCanOverflow ? 1 : 0);
            ImGui::Text("Uses framebuffer color: %d", result.usesFramebufferColor ? 1 : 0);
        }
        ImGui::Unindent();
    }
}

// Decodes the low mode word by fixed bit positions, then adds the blender lines inside the same
// node, since the blender inputs are read from this word too.
void drawOtherModeLowNode(const DrawCall& call) {
    const uint32_t low = call.otherModeL;
    if (!ImGui::TreeNode("Other mode low", "Other mode low: %u", low)) {
        return;
    }
    // Each table is indexed by a two-bit field, so it needs exactly four entries, including one
    // for a value without a name. Dropping an entry would shift the names after it and let the
    // index run past the end.
    static const char* const alphaCompare[] = {"G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"};
    static const char* const coverage[] = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL", "CVG_DST_SAVE"};
    static const char* const zModes[] = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
    ImGui::Text("Alpha compare: %s", alphaCompare[field(low, 0, 2)]);
    ImGui::Text("Coverage destination: %s", coverage[field(low, 8, 2)]);
    ImGui::Text("Coverage multiply alpha: %d", bit(low, 12));
    ImGui::Text("Alpha coverage select: %d", bit(low, 13));
    ImGui::Text("Color on coverage: %d", bit(low, 7));
    ImGui::Text("Anti-aliasing enabled: %d", bit(low, 3));
    ImGui::Text("Z source: %s", bit(low, 2) != 0 ? "G_ZS_PRIM" : "G_ZS_PIXEL");
    ImGui::Text("Z compare: %d", bit(low, 4));
    ImGui::Text("Z update: %d", bit(low, 5));
    // For example, a low word of 0x0800 has 2 in bits 10 and 11, which selects ZMODE_XLU.
    ImGui::Text("Z mode: %s", zModes[field(low, 10, 2)]);
    ImGui::Text("Force blender: %d", bit(low, 14));
    drawBlender(call);
    ImGui::TreePop();
}

// Decodes the high mode word as the low one is decoded: two-bit fields pick a name from a
// four-entry table, and single bits choose between two names.
void drawOtherModeHighNode(const DrawCall& call) {
    const uint32_t high = call.otherModeH;
    if (!ImGui::TreeNode("Other mode high", "Other mode high: %u", high)) {
        return;
    }
    static const char* const cycleTypes[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
    static const char* const filters[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
    static const char* const details[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
    static const char* const lookUpTables[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
    static const char* const alphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
    static const char* const colorDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
    // A high word of 0x00100000 gives field value 1 here and so prints G_CYC_2CYCLE.
    fieldLine("Cycle type:", cycleTypes[field(high, 20, 2)]);
    fieldLine("Texture filtering:", filters[field(high, 12, 2)]);
    fieldLine("Texture detail:", details[field(high, 17, 2)]);
    fieldLine("Texture LUT:", lookUpTables[field(high, 14, 2)]);
    fieldLine("Alpha Dither:", alphaDither[field(high, 4, 2)]);
    fieldLine("RGB Dither:", colorDither[field(high, 6, 2)]);
    ImGui::Text("Combiner key: %s", bit(high, 8) != 0 ? "G_CK_KEY" : "G_CK_NONE");
    ImGui::Text("Texture LOD: %s", bit(high, 16) != 0 ? "G_TL_LOD" : "G_TL_TILE");
    ImGui::Text("Texture perspective: %s", bit(high, 19) != 0 ? "G_TP_PERSP" : "G_TP_NONE");
    ImGui::TreePop();
}

// Shows the geometry flags. Most are read at fixed bit positions, but culling and smooth shading
// use masks carried by the call, so those two depend on the call's own mask values.
void drawGeometryModeNode(const DrawCall& call) {
    const uint32_t mode = call.geometryMode;
    if (!ImGui::TreeNode("Geometry mode", "Geometry mode: %u", mode)) {
        return;
    }
    ImGui::Text("Lighting: %d", bit(mode, 17));
    ImGui::Text("Point lighting: %d", bit(mode, 22));
    ImGui::Text("Texture gen: %d", bit(mode, 18));
    ImGui::Text("Texture gen linear: %d", bit(mode, 19));
    ImGui::Text("Fog: %d", bit(mode, 16));
    // This prints the masked bits in place, not 0 or 1, so the number tells which of the cull bits
    // are set.
    ImGui::Text("Cull flags: %u", mode & call.cullBothMask);
    ImGui::Text("Shading: %u", static_cast<uint32_t>(bit(mode, 2)));
    ImGui::Text("Shading smooth: %u", (mode & call.smoothShadingMask) != 0 ? 1u : 0u);
    ImGui::TreePop();
}

}  // namespace

// Each node opens and closes its own tree level, so the four stay siblings and can be reordered
// without affecting one another.
void drawModeNodes(const DrawCall& call) {
    drawCombineNode(call);
    drawOtherModeLowNode(call);
    drawOtherModeHighNode(call);
    drawGeometryModeNode(call);
}

// Overwrites the hashes, combine words, mode words and geometry mode in the key from one call, so
// a key can be reused between calls.
void fillDrawCallKey(DrawCallKey& key, const DrawCall& call, std::span<const DrawCallTile> tiles) {
    // Clearing first keeps hashes of an earlier call out of slots that this call does not fill.
    key.tmemHashes.fill(0);
    // Tiles beyond the key's slots are ignored, and slots beyond the tiles stay 0. With one tile,
    // only slot 0 can become nonzero.
    const size_t count = std::min(tiles.size(), key.tmemHashes.size());
    for (size_t tile = 0; tile < count; tile++) {
        if (tiles[tile].hash != 0) {
            key.tmemHashes[tile] = tiles[tile].hash;
        }
    }
    key.combineL = call.combine[0];
    key.combineH = call.combine[1];
    key.otherModeL = call.otherModeL;
    key.otherModeH = call.otherModeH;
    key.geometryMode = call.geometryMode;
}

// Chooses Auto only when the cycle type is not copy and the filter field is nonzero. For example,
// 0x00002000 has cycle type 0 and filter 2, giving Auto; 0x00202000 has the same filter but cycle
// type 2, giving None.
ReplacementShift newReplacementShift(uint32_t otherModeH) {
    constexpr uint32_t copyCycle = 2;
    const uint32_t cycleType = (otherModeH >> 20) & 3;
    const uint32_t textureFilter = (otherModeH >> 12) & 3;
    return cycleType != copyCycle && textureFilter != 0 ? ReplacementShift::Auto : ReplacementShift::None;
}

// Saves the bytes of the texture found for the hash. Both lookups come before the dialog, so the
// user is not asked for a file name when there is nothing to write.
void dumpTmem(TextureCache& textureCache, FileDialog& fileDialog, uint64_t hash, uint64_t submission) {
    uint32_t textureIndex = 0;
    // The index is meaningful only after a true result, so it must not be used before this check.
    if (!textureCache.useTexture(hash, submission, textureIndex)) {
        return;
    }
    const Texture* texture = textureCache.getTexture(textureIndex);
    if (texture == nullptr) {
        return;
    }
    const std::filesystem::path path = fileDialog.getSaveFilename({{"BIN Files", "bin"}});
    if (path.empty()) {
        return;
    }
    // Binary mode writes the bytes unchanged; text mode on Windows would expand every newline byte
    // into two.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(texture->bytes.data()),
               static_cast<std::streamsize>(texture->bytes.size()));
}

// Generates the text for both stages from the description, then writes only the one picked by the
// flag. An empty path ends the call before a file is opened.
void dumpShaderText(FileDialog& fileDialog, const ShaderDescription& description, bool pixel) {
    const RasterShader::ShaderText text = RasterShader::generateShaderText(description);
    const std::filesystem::path path = fileDialog.getSaveFilename({{"HLSL", "hlsl"}});
    if (path.empty()) {
        return;
    }
    std::ofstream file(path);
    file << (pixel ? text.pixel : text.vertex);
}

void imageFormatLine(const char* label, uint8_t format) {
    labelledName(label, imageFormatName(format));
}

void imageSizeLine(const char* label, uint8_t size) {
    labelledName(label, imageSizeName(size));
}

// Prints the whole group as one formatted line under its label. The arguments must stay in the
// order of the format's fields, since they are matched by position alone.
void matrixGroupLine(const char* label, const TransformGroup& group) {
    ImGui::Text("%s", label);
    ImGui::Indent();
    // The id is padded to eight hexadecimal digits, so 0x1A reads 0x0000001A. The cast gives the
    // argument the type that "%08X" expects.
    ImGui::Text(
        "0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u "
        "TILE %u LOOKAT %u ORDER %u ASPECT %u "
        "EDIT %u)",
        static_cast<uint32_t>(group.id), group.position, group.rotation, group.scale, group.skew, group.perspective,
        group.vertex, group.texcoord, group.tile, group.lookAt, group.ordering, group.aspect, group.editable);
    ImGui::Unindent();
}

}  // namespace Ulvo
