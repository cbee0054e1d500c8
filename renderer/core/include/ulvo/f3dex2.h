#pragma once
// The command decoders of the F3DEX2 generation, the command set of the game's own display
// lists: F3DEX2 (family 7, also the F3DLX2 builds), F3DZEX2 (family 8, whose 0x04 is a branch on
// the vertex's w) and L3DEX2 (family 11, which draws no lines). Each set-up fills a decoder
// record that already holds the shared display-processor handlers with the F3DEX2 constants,
// the signal-processor commands and the hooks; the common handlers are those of f3d.h.
//
// F3DEX2 commands double their vertex indices (bits 1-7 of each index byte) and invert the
// matrix command's push bit, which the G_MTX handler restores with the RSP's push mask.
#include "ulvo/gbi.h"

namespace Ulvo {

class State;

namespace F3DEX2 {

void setup(GBI* gbi);
// Reset and resume hook of all three families: clip ratios (2, 2, -2, -2).
void reset(State* state);

}  // namespace F3DEX2

namespace F3DZEX2 {
void setup(GBI* gbi);
}  // namespace F3DZEX2

namespace L3DEX2 {
void setup(GBI* gbi);
}  // namespace L3DEX2

}  // namespace Ulvo

namespace Ulvo::F3DEX2 {

// F3DEX2's G_MOVEWORD, its other-mode field commands and G_RDPSETOTHERMODE through the RSP's
// other-mode stack, which the S2DEX2 decoder takes over.
void moveWordCommand(State* state, const uint8_t** command);
void setOtherModeLCommand(State* state, const uint8_t** command);
void setOtherModeHCommand(State* state, const uint8_t** command);
void setOtherModeCommand(State* state, const uint8_t** command);

}  // namespace Ulvo::F3DEX2
