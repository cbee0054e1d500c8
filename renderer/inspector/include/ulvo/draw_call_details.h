#pragma once
// The lines the Debugger tab draws for the display processor's values, inside the current ImGui
// window.
#include <cstdint>
#include <span>

#include "ulvo/replacement_database.h"

namespace Ulvo {

class FileDialog;
class FramebufferManager;
class TextureCache;
class TextureReplacementPanel;
struct DrawCall;
struct DrawCallKey;
struct DrawCallTile;
struct FramebufferPair;
struct Projection;
struct ShaderDescription;
struct TransformGroup;
struct Workload;

// A draw call of a workload with the pair and projection that hold it.
struct DrawCallView {
    const Workload& workload;
    const FramebufferPair& pair;
    const Projection& projection;
    const DrawCall& call;
};

// What the draw-call node works with besides the workload. A null framebuffer manager finds no
// tile copy; without a texture cache or a file dialog the dumps write nothing.
struct DrawCallNodeTools {
    FramebufferManager* framebufferManager = nullptr;
    TextureCache* textureCache = nullptr;
    FileDialog* fileDialog = nullptr;
    TextureReplacementPanel& replacementPanel;
};

// A reveal of the Debugger tab: while `active`, the load operation and the texture tile of these
// workload-wide indices (-1 none) are opened and scrolled to, and every other one is closed.
struct DrawCallReveal {
    bool active = false;
    int32_t loadOperation = -1;
    int32_t textureTile = -1;
};

// Everything the display-list interpreter recorded for one draw call, indented under the call's
// open header: the "Create draw call mod" button (it fills `key` from the call and sets
// `createPreset`), the changed attributes, the rectangle or the triangles with their vertices
// and model matrices, the load operations and texture tiles (a tile's texture replacement panel
// or framebuffer tile copy, and its TMEM dump), the combiner, other-mode and geometry-mode nodes,
// the colour registers and the scissor, and the two shader dumps.
void drawCallNode(const DrawCallView& view, const DrawCallNodeTools& tools, const DrawCallReveal& reveal,
                  DrawCallKey& key, bool& createPreset);

// The call's combine, other mode low (with the blender's analysis), other mode high and geometry
// mode as four tree nodes, each with its own text as UI id ("Combine", "Other mode low", "Other
// mode high", "Geometry mode"), decoded field by field.
void drawModeNodes(const DrawCall& call);

// "Create draw call mod": the key of `call` for a new draw-call preset. The eight TMEM hashes
// are zeroed, then each of the call's tiles (at most eight, in order) gives its hash field where
// it is not zero (a framebuffer tile copy's id on the fast path); the combine words, other modes
// and geometry mode come from the call. The key's reserved word is left as it was.
void fillDrawCallKey(DrawCallKey& key, const DrawCall& call, std::span<const DrawCallTile> tiles);

// The shift a replacement added from a texture tile gets: "Auto" unless the call copies (cycle
// type 2 in other mode high bits 20-21) or filters by point (bits 12-13 zero), else "None".
ReplacementShift newReplacementShift(uint32_t otherModeH);

// "Dump TMEM": when the texture cache holds `hash` (marked used with `submission`), asks for a
// file to save ("BIN Files" / "bin") and writes the texture's raw TMEM bytes exactly as stored.
// Nothing is asked for a hash the cache does not hold; a cancelled dialog or a file that cannot
// be opened writes nothing.
void dumpTmem(TextureCache& textureCache, FileDialog& fileDialog, uint64_t hash, uint64_t submission);

// "Dump Pixel Shader" / "Dump Vertex Shader": asks for a file to save ("HLSL" / "hlsl") and
// writes the pixel-shader text of the description's raster shader when `pixel` is set, else the
// vertex-shader text, as this platform's shader generator produces them.
void dumpShaderText(FileDialog& fileDialog, const ShaderDescription& description, bool pixel);

// The label, then on the same line the image format's name ("Unknown (<value>)" outside the table).
void imageFormatLine(const char* label, uint8_t format);
// The label, then on the same line the pixel size's name.
void imageSizeLine(const char* label, uint8_t size);
// The label, then indented one line with the group's id and its twelve settings: "0x%08X (POS %u
// ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u EDIT %u)".
void matrixGroupLine(const char* label, const TransformGroup& group);

}  // namespace Ulvo
