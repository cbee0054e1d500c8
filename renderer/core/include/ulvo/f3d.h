#pragma once
// The command decoders of the older microcode families: F3D (family 2), its three game-specific
// variants (families 3, 4 and 5) and F3DEX (family 6, also F3DLX and F3DLP). Each set-up fills
// a decoder record that already holds the shared display-processor handlers (GBI::init) with the
// F3D constants, its signal-processor commands and its hooks. Every handler takes its fields
// from the command's two words and calls one operation of the RSP, the State or the
// Interpreter; none keeps state of its own. Unlisted opcodes, G_MOVEWORD and G_MOVEMEM indices
// do nothing.
//
// The common handlers below are shared with the other families' decoders. They run on the
// thread that processes display lists.
#include <cstdint>

#include "ulvo/gbi.h"

namespace Ulvo {

class State;

namespace F3D {

// Each takes the record to fill; the microcode manager calls it on the family's first
// detection. The variants are F3D with single handlers changed.
void setup(GBI* gbi);
void setupVariant3(GBI* gbi);
void setupVariant4(GBI* gbi);
void setupVariant5(GBI* gbi);
// F3D's reset hook (F3DEX's reset and resume hook): look-at X (0, 1, 0), Y (1, 0, 0), fog
// multiplier 256 and offset 0.
void reset(State* state);

// ---- The common handlers.

// G_DL: unless w0 bit 16 is set the calling command is pushed for G_ENDDL; the walk goes on at
// the masked segmented address w1. A target outside console memory ends the walk there with
// the interpreter's one line.
void displayList(State* state, const uint8_t** command);
// G_ENDDL: back behind the last call, or the end of the list when no call is open.
void endDisplayList(State* state, const uint8_t** command);
// G_RDPHALF_1 and G_RDPHALF_2: the State's half-words, read by branches, microcode loads and
// the texture rectangles.
void rdpHalf1(State* state, const uint8_t** command);
void rdpHalf2(State* state, const uint8_t** command);
// G_LOAD_UCODE: switches to the microcode whose text is at w1 and whose data address is
// half-word 1. When nothing decodes the new microcode the list ends here.
void loadMicrocode(State* state, const uint8_t** command);
// G_SETCIMG, G_SETZIMG, G_SETTIMG with their addresses resolved through the RSP's segments.
void setColorImage(State* state, const uint8_t** command);
void setDepthImage(State* state, const uint8_t** command);
void setTextureImage(State* state, const uint8_t** command);
// The family's G_SPNOOP: the renderer's extension control (a no-op without its magic).
void extensionControl(State* state, const uint8_t** command);
void noOp(State* state, const uint8_t** command);

}  // namespace F3D

namespace F3DEX {

// Takes the record to fill, as F3D::setup.
void setup(GBI* gbi);

}  // namespace F3DEX
}  // namespace Ulvo

namespace Ulvo::F3D {

// F3D's G_MOVEWORD and its other-mode field commands (G_SETOTHERMODE_L, G_SETOTHERMODE_H), which
// the S2DEX decoder takes over.
void moveWordCommand(State* state, const uint8_t** command);
void setOtherModeLCommand(State* state, const uint8_t** command);
void setOtherModeHCommand(State* state, const uint8_t** command);

}  // namespace Ulvo::F3D
