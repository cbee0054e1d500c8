#pragma once
// The display-processor colour commands every decoder family shares: G_SETFILLCOLOR,
// G_SETFOGCOLOR, G_SETBLENDCOLOR, G_SETPRIMCOLOR and G_SETENVCOLOR. A material sets its colours
// before every draw, so these are among the commonest commands of a frame. The display-list walk
// finds their handlers in the decoder's table and runs the command in place (the body its handler
// runs) instead of calling through the table, and marks the changed draw attributes in one go
// before it calls any handler.
#include <cstdint>

#include "ulvo/draw_attributes.h"
#include "ulvo/gbi.h"
#include "ulvo/gbi_command.h"
#include "ulvo/rdp.h"

namespace Ulvo::RDPColorCommands {

// The handlers GBI::init installs at each command's opcode: the command, then the mark of its
// draw attribute.
void setFillColor(State* state, const uint8_t** command);
void setFogColor(State* state, const uint8_t** command);
void setBlendColor(State* state, const uint8_t** command);
void setPrimColor(State* state, const uint8_t** command);
void setEnvColor(State* state, const uint8_t** command);

// The colour commands by number, for tables that say which one a handler runs.
enum class ColorCommand : uint8_t {
    Fill,
    Fog,
    Blend,
    Prim,
    Env
};
inline constexpr uint8_t colorCommandCount = 5;

// Which colour command `handler` runs; colorCommandCount for any other handler.
inline uint8_t colorCommandOf(GBIHandler handler) {
    constexpr GBIHandler handlers[colorCommandCount] = {setFillColor, setFogColor, setBlendColor, setPrimColor,
                                                        setEnvColor};
    uint8_t index = 0;
    while (index < colorCommandCount && handlers[index] != handler) {
        ++index;
    }
    return index;
}

// Stores a colour command's values into the top entries `tops` without marking its draw
// attribute, and returns that attribute. w1 is the colour; G_SETPRIMCOLOR also has the LOD
// fraction w0(0,8) and the minimum level w0(8,5).
inline uint32_t storeColorCommand(ColorCommand color, const RDP::ColorTops& tops, const uint8_t* command) {
    const uint32_t word1 = commandWord1(command);
    switch (color) {
        case ColorCommand::Fill:
            tops.storeFill(word1);
            return DrawAttribute::FillColor;
        case ColorCommand::Fog:
            tops.storeFog(word1);
            return DrawAttribute::FogColor;
        case ColorCommand::Blend:
            tops.storeBlend(word1);
            return DrawAttribute::BlendColor;
        case ColorCommand::Prim:
            tops.storePrim(static_cast<uint8_t>(w0(command, 0, 8)), static_cast<uint8_t>(w0(command, 8, 5)), word1);
            return DrawAttribute::PrimColor;
        case ColorCommand::Env:
            tops.storeEnv(word1);
            return DrawAttribute::EnvColor;
    }
    __builtin_unreachable();  // every command is above
}

}  // namespace Ulvo::RDPColorCommands
