/*
 * Gives the fixed display name of a draw attribute number.
 */
#include "ulvo/draw_attributes.h"

namespace Ulvo {

// The numbers have gaps: 3, 4 and 6, for instance, have no case and come back as "Unknown". The
// view refers to a string literal, so it stays valid for the whole run and nobody has to free it.
std::string_view drawAttributeName(uint32_t id) {
    switch (id) {
        case 0:
            return "Zero";
        case 1:
            return "UID";
        case 2:
            return "Tris";
        case 5:
            return "Scissor";
        case 7:
            return "Combine";
        case 8:
            return "Texture";
        case 9:
            return "OtherMode";
        case 11:
            return "GeometryMode";
        case 12:
            return "PrimColor";
        case 13:
            return "EnvColor";
        case 14:
            return "FogColor";
        case 15:
            return "FillColor";
        case 16:
            return "BlendColor";
        case 18:
            return "Lights";
        case 26:
            return "Extended";
        default:
            return "Unknown";
    }
}

}  // namespace Ulvo
