#pragma once
// The lines the Debugger tab draws for the display processor's values, inside the current ImGui
// window.
#include <cstdint>

namespace Ulvo {

struct TransformGroup;

// The label, then on the same line the image format's name ("Unknown (<value>)" outside the table).
void imageFormatLine(const char* label, uint8_t format);
// The label, then on the same line the pixel size's name.
void imageSizeLine(const char* label, uint8_t size);
// The label, then indented one line with the group's id and its twelve settings: "0x%08X (POS %u
// ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u EDIT %u)".
void matrixGroupLine(const char* label, const TransformGroup& group);

}  // namespace Ulvo
