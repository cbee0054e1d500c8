#pragma once
// The overlay's olive field theme: the style set once at the first frame and the colours its
// texts and the QUIT TO DESKTOP button use.
#include <imgui.h>

namespace host {

namespace overlay_colors {
inline const ImVec4 title{0.82f, 0.83f, 0.30f, 1.0f};  // the title line and the toast
inline const ImVec4 status{0.70f, 0.82f, 0.37f, 1.0f};
inline const ImVec4 quit{0.34f, 0.10f, 0.07f, 1.0f};
inline const ImVec4 quit_hovered{0.55f, 0.15f, 0.08f, 1.0f};
inline const ImVec4 quit_pressed{0.72f, 0.20f, 0.09f, 1.0f};
}  // namespace overlay_colors

void apply_overlay_style(ImGuiStyle& style);

}  // namespace host
