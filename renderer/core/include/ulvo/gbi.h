#pragma once
// The decoder of one microcode family (a GBI record): 256 command handlers indexed by opcode, a
// reset and a resume hook, the family's numeric constants and the flags of the detected build.
// The microcode manager keeps twelve, one per family. Every record starts from the shared
// display-processor (RDP) handlers that init installs; a family's set-up then adds its
// signal-processor commands and overrides what differs. Record 1 holds the same RDP handlers at
// the raw opcodes 0x24-0x3F with the raw triangle decoder at 0x08-0x0F, and runs raw
// display-processor command lists.
//
// Handlers run on the thread that processes display lists (the Gfx Thread).
#include <array>
#include <cstdint>
#include <unordered_map>

namespace Ulvo {

class State;

// The decoder family of a microcode build, and the index of its record in the manager.
enum class GBIFamily : int32_t {
    Unsupported = 0,  // known but unsupported: only the shared RDP handlers
    RDPCommands = 1,  // raw display-processor command lists, not a microcode
    F3D = 2,
    F3DVariant3 = 3,  // three game-specific F3D variants, told by number only
    F3DVariant4 = 4,
    F3DVariant5 = 5,
    F3DEX = 6,   // also F3DLX and F3DLP
    F3DEX2 = 7,  // also F3DLX2
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
};
inline constexpr uint32_t gbiFamilyCount = 12;

// The microcode-dependent numbers the RSP reads from a record.
enum class GBIConstant : int32_t {
    G_MTX_MODELVIEW = 0,
    G_MTX_PROJECTION = 1,
    G_MTX_MUL = 2,
    G_MTX_LOAD = 3,
    G_MTX_NOPUSH = 4,
    G_MTX_PUSH = 5,
    G_TEXTURE_ENABLE = 6,
    G_SHADING_SMOOTH = 7,
    G_CULL_FRONT = 8,
    G_CULL_BACK = 9,
    G_CULL_BOTH = 10,
};

// A command handler: it may read commands after the current one and move the command pointer
// past them, replace it with a target minus 8 bytes (the loop adds 8 afterwards), or set it to
// null to end the list.
using GBIHandler = void (*)(State* state, const uint8_t** command);
using GBIHook = void (*)(State* state);

// Flags of the detected build, copied together: lx (F3DLX, F3DLX2, F3DLP), noN (no near
// clipping), rej, h (F3DEX2 2.04H and 2.08H: the G_SPECIAL_1 matrix recomputation).
struct GBIFlags {
    uint8_t lx = 0;
    uint8_t noN = 0;
    uint8_t rej = 0;
    uint8_t h = 0;

    bool operator==(const GBIFlags&) const = default;
};

struct GBI {
    GBIFamily family = GBIFamily::Unsupported;  // Unsupported until the record is first used
    GBIHook resetHook = nullptr;                // for a new task
    GBIHook resumeHook = nullptr;               // when a list switches microcode
    std::array<GBIHandler, 256> handlers{};     // by the command's top byte (raw lists: & 0x3F)
    std::unordered_map<GBIConstant, int32_t> constants;
    GBIFlags flags;
    uint8_t pointLighting = 0;  // the build has positional lights

    // Installs the shared display-processor handlers: handler 0x00 a no-op; each RDP command at
    // its raw opcode + 0xC0 (display-list placement) or at its raw opcode (raw placement, which
    // also gets the raw triangle decoder at 0x08-0x0F). Opcode 0xF1 / 0x31 gets none.
    void init(bool displayListPlacement);
    // The two constant sets of the family set-ups; each clears the map first.
    void storeF3DConstants();     // families 2-6 and 9
    void storeF3DEX2Constants();  // families 7, 8, 10 and 11
    // A constant's value; 0 when the map lacks it.
    int32_t constant(GBIConstant id) const;
};

// The raw triangle decoder (handlers 0x08-0x0F of record 1): the display processor's triangle
// command with edge, shade, texture and depth coefficients becomes one triangle of three
// vertices, drawn by RDP::drawTris.
void decodeRDPTriangles(State* state, const uint8_t** command);

}  // namespace Ulvo

namespace Ulvo {

// The display-list form of G_TEXRECT that GBI::init installs (three commands: the rectangle, then
// s and t, then dsdx and dtdy), for decoders that draw it only under a condition of their own.
void displayListTexRect(State* state, const uint8_t** command);

}  // namespace Ulvo
