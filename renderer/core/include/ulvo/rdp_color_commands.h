#pragma once
// The display-processor colour commands every decoder family shares: G_SETFILLCOLOR,
// G_SETFOGCOLOR, G_SETBLENDCOLOR, G_SETPRIMCOLOR and G_SETENVCOLOR. A material sets its colours
// before every draw, so these are among the commonest commands of a frame. The display-list walk
// finds their handlers in the decoder's table and runs the command in place (the body its handler
// runs) instead of calling through the table, and marks the changed draw attributes in one go
// before it calls any handler.
#include <cstdint>
#include <cstring>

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
using ColorCommand = RDP::ColorCommand;
inline constexpr uint8_t colorCommandCount = 5;

// Which colour command `handler` runs; colorCommandCount for any other handler.
inline uint8_t colorCommandOf(GBIHandler handler) {
    constexpr GBIHandler handlers[colorCommandCount] = {setFogColor, setBlendColor, setPrimColor, setEnvColor,
                                                        setFillColor};
    uint8_t index = 0;
    while (index < colorCommandCount && handlers[index] != handler) {
        ++index;
    }
    return index;
}

// The draw attribute each colour command changes.
inline constexpr uint32_t colorAttribute(ColorCommand color) {
    constexpr uint32_t attributes[colorCommandCount] = {DrawAttribute::FogColor, DrawAttribute::BlendColor,
                                                        DrawAttribute::PrimColor, DrawAttribute::EnvColor,
                                                        DrawAttribute::FillColor};
    return attributes[static_cast<uint8_t>(color)];
}

// Stores a colour command's values into the top entries `tops` without marking its draw
// attribute (colorAttribute). w1 is the colour; G_SETPRIMCOLOR also has the LOD fraction
// w0(0,8) and the minimum level w0(8,5). The four colours kept as fractions share one path, told
// apart only by their top, so that the display-list walk runs whichever comes without choosing
// among them.
inline void storeColorCommand(ColorCommand color, const RDP::ColorTops& tops, const uint8_t* command) {
    if (color == ColorCommand::Fill) {
        tops.storeFill(commandWord1(command));
    } else {
        uint64_t words;
        std::memcpy(&words, command, sizeof(words));
        tops.storeFractions(color, words, 0x1F);  // the minimum level is w0(8,5)
    }
}

}  // namespace Ulvo::RDPColorCommands
