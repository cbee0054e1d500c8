// The Debugger tab's lines for display-processor values.
#include "ulvo/draw_call_details.h"

#include <imgui.h>

#include <string>

#include "ulvo/combiner_names.h"
#include "ulvo/transform_group.h"

namespace Ulvo {

namespace {

void labelledName(const char* label, const std::string& name) {
    ImGui::Text("%s", label);
    ImGui::SameLine();
    ImGui::Text("%s", name.c_str());
}

}  // namespace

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
