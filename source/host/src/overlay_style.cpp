/*
 * Writes fixed spacing, rounding, border and colour values into the ImGui style it is given, and
 * leaves the fields and colour slots it does not name as the caller had them. Nothing is scaled
 * from the current values, so calling it again gives the same result. It keeps no state of its
 * own.
 */
#include "overlay_style.h"

namespace host {

void apply_overlay_style(ImGuiStyle& style) {
    style.WindowPadding = ImVec2(24.0f, 20.0f);
    style.WindowRounding = 3.0f;
    style.WindowBorderSize = 1.0f;
    style.FramePadding = ImVec2(10.0f, 7.0f);
    style.FrameRounding = 2.0f;
    style.FrameBorderSize = 1.0f;
    style.ItemSpacing = ImVec2(12.0f, 11.0f);
    style.GrabRounding = 2.0f;

    ImVec4* colors = style.Colors;
    colors[ImGuiCol_Text] = ImVec4(0.91f, 0.93f, 0.78f, 1.0f);
    colors[ImGuiCol_TextDisabled] = ImVec4(0.49f, 0.53f, 0.40f, 1.0f);
    colors[ImGuiCol_WindowBg] = ImVec4(0.055f, 0.07f, 0.047f, 0.98f);
    colors[ImGuiCol_Border] = ImVec4(0.42f, 0.48f, 0.24f, 0.9f);
    colors[ImGuiCol_FrameBg] = ImVec4(0.12f, 0.15f, 0.09f, 1.0f);
    colors[ImGuiCol_FrameBgHovered] = ImVec4(0.20f, 0.25f, 0.12f, 1.0f);
    colors[ImGuiCol_FrameBgActive] = ImVec4(0.27f, 0.32f, 0.14f, 1.0f);
    colors[ImGuiCol_TitleBg] = ImVec4(0.09f, 0.11f, 0.065f, 1.0f);
    colors[ImGuiCol_TitleBgActive] = ImVec4(0.19f, 0.23f, 0.10f, 1.0f);
    colors[ImGuiCol_CheckMark] = ImVec4(0.82f, 0.83f, 0.30f, 1.0f);
    // Chained assignments run right to left, so a button and a header row share one colour in this
    // state and in the two below.
    colors[ImGuiCol_Button] = colors[ImGuiCol_Header] = ImVec4(0.23f, 0.28f, 0.12f, 1.0f);
    colors[ImGuiCol_ButtonHovered] = colors[ImGuiCol_HeaderHovered] = ImVec4(0.38f, 0.45f, 0.16f, 1.0f);
    colors[ImGuiCol_ButtonActive] = colors[ImGuiCol_HeaderActive] = ImVec4(0.50f, 0.56f, 0.18f, 1.0f);
    colors[ImGuiCol_NavHighlight] = ImVec4(0.91f, 0.74f, 0.21f, 1.0f);
}

}  // namespace host
