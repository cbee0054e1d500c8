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

void labelledName(const char* label, const std::string& name) {
    ImGui::Text("%s", label);
    ImGui::SameLine();
    ImGui::Text("%s", name.c_str());
}

}  // namespace

void fillDrawCallKey(DrawCallKey& key, const DrawCall& call, std::span<const DrawCallTile> tiles) {
    key.tmemHashes.fill(0);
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

ReplacementShift newReplacementShift(uint32_t otherModeH) {
    constexpr uint32_t copyCycle = 2;
    const uint32_t cycleType = (otherModeH >> 20) & 3;
    const uint32_t textureFilter = (otherModeH >> 12) & 3;
    return cycleType != copyCycle && textureFilter != 0 ? ReplacementShift::Auto : ReplacementShift::None;
}

void dumpTmem(TextureCache& textureCache, FileDialog& fileDialog, uint64_t hash, uint64_t submission) {
    uint32_t textureIndex = 0;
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
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(texture->bytes.data()),
               static_cast<std::streamsize>(texture->bytes.size()));
}

void dumpShaderText(FileDialog& fileDialog, const ShaderDescription& description, bool pixel) {
    const RasterShader::ShaderText text = RasterShader::generateShaderText(description);
    const std::filesystem::path path = fileDialog.getSaveFilename({{"HLSL", "hlsl"}});
    if (path.empty()) {
        return;
    }
    std::ofstream file(path);
    file << (pixel ? text.pixel : text.vertex);
}

void imageFormatLine(const char* label, uint8_t format) { labelledName(label, imageFormatName(format)); }

void imageSizeLine(const char* label, uint8_t size) { labelledName(label, imageSizeName(size)); }

void matrixGroupLine(const char* label, const TransformGroup& group) {
    ImGui::Text("%s", label);
    ImGui::Indent();
    ImGui::Text(
        "0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u "
        "TILE %u LOOKAT %u ORDER %u ASPECT %u "
        "EDIT %u)",
        static_cast<uint32_t>(group.id), group.position, group.rotation, group.scale, group.skew, group.perspective,
        group.vertex, group.texcoord, group.tile, group.lookAt, group.ordering, group.aspect, group.editable);
    ImGui::Unindent();
}

}  // namespace Ulvo
