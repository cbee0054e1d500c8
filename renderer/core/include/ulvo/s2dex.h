#pragma once
// The command decoders of the 2D sprite microcodes: S2DEX (family 9, numbered as F3D) and
// S2DEX2 (family 10, numbered as F3DEX2). They decode the background commands, which draw a
// large image through many small TMEM loads and texture rectangles, and the object texture
// loads; the object drawing commands (rectangles, sprites) have no handler and are skipped.
// Everything becomes display-processor operations and the State's fast-path grouping, so what
// they draw are ordinary rectangles.
//
// Each set-up fills a decoder record that already holds the shared display-processor handlers;
// the other commands are the common handlers of f3d.h and the F3D or F3DEX2 forms. Handlers run
// on the thread that processes display lists.
#include <cstdint>

#include "ulvo/gbi.h"

namespace Ulvo {

class State;

namespace S2DEX {

// Takes the record to fill; the microcode manager calls it on the family's first detection.
void setup(GBI* gbi);
// S2DEX's reset hook (it has no resume hook): object render mode 0.
void reset(State* state);

// ---- Handlers shared by both families.

// G_BG_1CYC: a background scaled by its 5.10 steps and drawn in one-cycle mode, clipped to the
// RDP's scissor, in strips of as many rows as TMEM holds, wrapping at the image's right and
// bottom edges.
void drawBackground1Cycle(State* state, const uint8_t** command);
// G_BG_COPY: a background copied texel for texel in strips of tmemH rows (half as many for a
// colour-indexed image); a remainder shorter than one strip is not drawn.
void drawBackgroundCopy(State* state, const uint8_t** command);
// G_OBJ_LOADTXTR and the combined load-and-draw commands: copies (w0 + 1) & 0xFF bytes of the
// record at w1 into the object buffer, then loads the texture unless its status word says it is
// loaded already.
void loadObjectTexture(State* state, const uint8_t** command);

}  // namespace S2DEX

namespace S2DEX2 {

// Takes the record to fill, as S2DEX::setup.
void setup(GBI* gbi);
// S2DEX2's reset and resume hook: object render mode 0, the object buffer and status words
// cleared, the object-texture state 128.
void reset(State* state);

}  // namespace S2DEX2
}  // namespace Ulvo
