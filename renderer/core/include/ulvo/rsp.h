#pragma once
// The signal processor (RSP) as graphics microcode presents it to display lists: the segment
// bases, the model-view and projection matrix stacks with the combined matrix, 256 vertex slots,
// lights and look-at directions, fog, texture scale, the geometry-mode and other-mode stacks,
// the viewport stack and clip ratios, and the extended commands' state (transform groups,
// extended matrices, vertex overrides). The microcode decoders decode each command and call one
// operation; the operations append vertices, transforms, lights and triangles to the current
// workload and mark draw attributes on the owning State.
//
// Matrices are row-major 4x4 floats used with row vectors (p x M). Every stack keeps its top at
// index size - 1 and holds at least one entry.
//
// One RSP exists per State, which creates, resets and destroys it. It is used only on the
// thread that runs display lists (the Gfx Thread) and takes no locks.
#include <array>
#include <cstdint>
#include <vector>

#include "ulvo/light_estimate.h"
#include "ulvo/projection.h"
#include "ulvo/rdp_records.h"
#include "ulvo/rsp_passes.h"
#include "ulvo/s2dex_object_state.h"
#include "ulvo/transform_group.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

class State;
struct GBI;
struct Workload;

class RSP {
public:
    // One vertex slot, 16 bytes exactly as a vertex lies in console memory (32-bit words in host
    // byte order, so the console's byte n is at n xor 3 and its half-word n at n xor 2): x, y, z
    // signed 16-bit at 0, 2, 4; a flag at 6; s, t signed 10.5 at 8, 10; bytes 12-15 the colour
    // r, g, b, a or the normal x, y, z and alpha.
    struct ConsoleVertex {
        std::array<uint8_t, 16> bytes{};
    };

    static constexpr int32_t modelViewStackCapacity = 32;
    static constexpr int32_t projectionStackCapacity = 16;
    static constexpr int32_t modeStackCapacity = 16;  // viewports, other modes, geometry modes
    static constexpr int32_t groupStackCapacity = 256;
    static constexpr uint32_t vertexSlots = 256;
    static constexpr uint32_t lightSlots = 8;

    // Clears every table, fills both transform-group stacks with the default group, clears the
    // no-near-clipping flag, the microcode masks and the segments, then resets.
    explicit RSP(State* state);
    RSP(const RSP&) = delete;
    RSP& operator=(const RSP&) = delete;

    // A new graphics task's defaults (see the field comments); keeps noNearClipping, the
    // microcode masks, objRenderMode and the transform-group stacks beyond entry 0. Ends with
    // clearExtended.
    void reset();
    // The extended commands' state back to its defaults (at every reset and full sync): no
    // vertex test, no viewport origin or offset, the default transform group alone on both group
    // stacks, identity extended matrices, no vertex overrides, no forced branches.
    void clearExtended();

    // Stores the segment's base address as given; the segment number is the command's 4-bit
    // field.
    void setSegment(uint8_t segment, uint32_t address);

    // Segmented address translation. With the State's extended addressing on, an address with
    // bit 31 set is itself an RDRAM address: the result is address - 0x80000000 (no segment, no
    // alignment). Otherwise the low 24 bits are added to the base of segment (bits 24-27).
    // fromSegmented returns that sum. The masked forms give sum - 0x80000000 when extended
    // addressing is on and the sum has bit 31 set (a segment base given as a KSEG0 address),
    // else the sum's low 24 bits aligned down to 8 bytes (fromSegmentedMasked) or 4 bytes
    // (fromSegmentedMaskedWord). Without extended addressing every masked result lies within the
    // first 16 MiB; with it, the caller reaches the bytes through State::rdramPointer, which
    // refuses ranges outside console memory.
    uint32_t fromSegmented(uint32_t address) const;
    uint32_t fromSegmentedMasked(uint32_t address) const;
    uint32_t fromSegmentedMaskedWord(uint32_t address) const;
    // The same masking without the segment lookup.
    uint32_t maskAddress(uint32_t address) const;
    uint32_t maskAddressWord(uint32_t address) const;

    // ---- Matrices. A command whose matrix lies outside console memory is skipped.

    // G_MTX: the console fixed-point matrix at the masked address, then applyMatrix. The
    // F3DEX2 decoders pass the parameter byte already xor-ed with pushMask.
    void matrix(uint32_t segmentedAddress, uint32_t parameters);
    // The same with sixteen row-major floats, one per word (extended command).
    void matrixFloat(uint32_t segmentedAddress, uint32_t parameters);
    // A projection matrix (projectionMask) loads or multiplies the projection top: a loaded one
    // is split into view and pure projection when its [3][3] is neither 0 nor 1, a multiplied
    // affine non-identity one goes into the view part, any other into the projection part; its
    // push bit is ignored. A model-view matrix pushes (pushMask, skipped at 32 entries), then
    // loads (loadMask) or multiplies the top. Both mark the combined matrix for recomputation.
    void applyMatrix(const float4x4& m, uint32_t segmentedAddress, uint32_t parameters);
    // Pops the model-view stack count times, never below one entry.
    void popMatrix(uint32_t count);
    // The extended projection stack: push copies the top of the four projection stacks and both
    // address arrays (skipped at 16); pop drops it (never below one entry) and marks the
    // projection and the combined matrix changed.
    void pushProjectionMatrix();
    void popProjectionMatrix();
    // G_MV_MATRIX: the combined matrix loaded directly.
    void forceMatrix(uint32_t segmentedAddress);
    // G_MW_MATRIX: a 32-bit write into the console's images of the model-view (offsets
    // 0xFF80-0xFFBF), projection (0xFFC0-0xFFFF) and combined (0x00-0x3F) matrices, relative to
    // the combined one. The high half-word goes into one element's integer or fraction half and
    // the low half-word into the next element in row order; a write at the last element keeps
    // only its first half-word.
    void insertMatrix(uint32_t offset, uint32_t value);
    // modelViewProj = model-view top x view-projection top; clears both of its flags. The second
    // is the same, reached from G_SPECIAL_1.
    void computeModelViewProj();
    void specialComputeModelViewProj();
    // G_MW_FORCEMTX passes value == 0.
    void setModelViewProjChanged(bool changed);
    // The perspective-normalisation word has no effect on this renderer.
    void setPerspNorm(uint32_t value);
    // Sixteen floats at the masked address into the extended view or projection matrix with its
    // inverse; the combined extended matrix, its rotation and inverse follow, and every
    // transform, light and look-at record is marked for re-adding.
    void setViewMatrixFloat(uint32_t segmentedAddress);
    void setProjectionMatrixFloat(uint32_t segmentedAddress);
    // Perspective when the projection top's [3][3] is exactly 0 and |[1][1]| > 1e-6, else
    // orthographic.
    ProjectionType projectionType() const;
    // Adds the changed projection group and, when the projection or viewport changed, the view,
    // projection and view-projection transforms with the viewport, its origin and the clip
    // ratios to the current workload; then starts a projection of this type in the current
    // framebuffer pair.
    void addProjectionTransforms(ProjectionType type);

    // ---- Vertices, lights, fog and look-at.

    // The source records of the vertex commands.
    enum class VertexStride : uint32_t {
        Standard = 16,      // the slot layout itself
        ColorIndexed = 12,  // colour from the vertex colour table
        WithPrevious = 24,  // a standard vertex followed by its previous position
    };

    // G_VTX: count records into slots first .. first + count - 1, then addVertices. A load that
    // does not fit within the 256 slots, or whose records leave console memory, is skipped.
    void setVertex(uint32_t segmentedAddress, uint32_t count, uint32_t first);
    void setVertexColorTable(uint32_t segmentedAddress);
    // 12-byte records whose byte 7 is a byte offset into the colour table; the slot's flag
    // half-word keeps its value.
    void setVertexColorIndexed(uint32_t segmentedAddress, uint32_t count, uint32_t first);
    // 24-byte records: the velocity (position - previous position) of each goes to the workload.
    void setVertexExtended(uint32_t segmentedAddress, uint32_t count, uint32_t first);
    // Override table `slot` (0 positions, 1 velocities): three floats per vertex of the vertex
    // buffer that starts at the base address. Slots other than 0 and 1 are ignored.
    void setVertexOverride(uint32_t slot, bool enabled, uint32_t tableAddress, uint32_t baseAddress);
    // Appends slots [first, end) as workload vertices with the current transforms, light set,
    // fog and look-at (each shared record added when it changed), their clip and screen
    // positions and texture coordinates. `source` is the resolved address the records came from.
    void addVertices(uint32_t source, uint32_t first, uint32_t end, VertexStride stride);
    // G_MODIFYVTX and G_MW_POINTS: the colour (0x10), texture coordinate (0x14), screen x, y
    // (0x18) or screen z (0x1C) of a slot's workload vertex. A vertex a triangle already uses is
    // duplicated first, so earlier triangles keep it.
    void modifyVertex(uint32_t slot, uint32_t offset, uint32_t value);
    // Lights: indices outside the eight slots ignore the command; the count is clamped to 7,
    // so the lights with the ambient one stay within the slots.
    void setLight(uint32_t index, uint32_t segmentedAddress);
    void setLightColor(uint32_t index, uint32_t color);
    void setLightCount(uint32_t count);
    // The direction bytes of a light record, normalised unless zero; which = 1 sets lookAtY,
    // anything else lookAtX.
    void setLookAt(uint32_t which, uint32_t segmentedAddress);
    void setLookAtVectors(float3 x, float3 y);
    void setFog(int16_t multiplier, int16_t offset);

    // ---- Geometry and other modes, texture, images, viewports.

    // Every change of the geometry mode marks GeometryMode; a push does not, and only a pop that
    // drops an entry does.
    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    void modifyGeometryMode(uint32_t clearMask, uint32_t setBits);
    void pushGeometryMode();
    void popGeometryMode();
    // Each change forwards the resulting top to the RDP. The field commands clear `length` bits
    // from `shift` (all bits from the shift for a length of 64 or more, none for a shift of 64
    // or more) and OR in the bits as given, unmasked.
    void setOtherMode(uint32_t high, uint32_t low);
    void setOtherModeH(uint32_t length, uint32_t shift, uint32_t bits);
    void setOtherModeL(uint32_t length, uint32_t shift, uint32_t bits);
    // Push does not reach the RDP; a pop that drops an entry forwards the new top.
    void pushOtherMode();
    void popOtherMode();
    // G_TEXTURE: levels = level + 1. Tile, levels and on reach the draw at its next triangle,
    // the scales the next vertices.
    void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT);
    // The image commands hand the unmasked translation to the RDP, which masks it.
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress);
    void setDepthImage(uint32_t segmentedAddress);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress);
    // G_MV_VIEWPORT into the viewport top: scale x, y / 4, z / 1024; translate x placed at the
    // stored origin plus the stored x offset, y plus the y offset, both / 4, z / 1024.
    void setViewport(uint32_t segmentedAddress);
    // The same with this origin and these offsets.
    void setViewportAligned(uint32_t segmentedAddress, int16_t origin, int16_t offsetX, int16_t offsetY);
    // The origin and offsets of later setViewport calls.
    void setViewportAlign(int16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    // Clip ratios (r, r, -r, -r).
    void setClipRatio(int16_t ratio);
    // One clip ratio; an index outside 0-3 ignores the command.
    void setClipRatioValue(int32_t index, int16_t value);
    void setObjRenderMode(uint32_t mode);
    // A change of the no-near-clipping switch closes the pending draw call first.
    void setNoN(bool flag);
    // A newly installed microcode decoder: noNearClipping = its noN flag, pointLighting = its
    // point-lighting byte, the masks from its constants (a missing constant reads as 0). Plain
    // stores: the caller flushed already when a list switches microcode.
    void setGBI(const GBI& gbi);

    // ---- Triangles, the vertex depth test and the conditional branches.

    // A triangle of three vertex slots (every triangle command ends here).
    void drawIndexedTri(uint8_t s0, uint8_t s1, uint8_t s2);
    // Appends the triangle's indices to the workload, keeping the draw call's projection,
    // texture state and snapshot current, and grows the framebuffer pair's scissor union and
    // drawn areas by its visible screen bounds when it faces. Both cull bits set records
    // nothing; front culling reverses the winding. Without raw, s0-s2 are slots (their low 8
    // bits) and are marked used; with raw, they are workload vertex indices. A triangle naming
    // a vertex the workload does not hold is dropped.
    void addTriangle(uint32_t s0, uint32_t s1, uint32_t s2, bool raw);
    // The two degenerate triangles that open and close the draws whose visibility depends on the
    // tested vertex's depth: each sets vertexTestState (1, then 2) around its triangle and marks
    // the Extended attribute before and after.
    void vertexTestZ(uint8_t slot);
    void endVertexTestZ();
    // G_BRANCH_Z: unless branches are forced (the enhancement option or setForceBranch), goes on
    // when depth / 65536 <= the slot's screen z x 1024. Branching points *command 8 bytes before
    // the target, so that the interpreter's advance lands on it. A slot of 256 or more, a slot
    // whose vertex the workload does not hold, and a target outside console memory never branch.
    void branchZ(uint32_t target, uint32_t slot, uint32_t depth, const uint8_t** command);
    // The same on the slot's clip w: goes on when w (as float) <= that w.
    void branchW(uint32_t target, uint32_t slot, uint32_t w, const uint8_t** command);
    void setForceBranch(bool flag);

    // ---- Transform groups (the extended commands' matrix groups).

    // Without both edit flags: writes the id and the byte fields of `fields` (mode to editable;
    // its id is not read) into the top of the projection or model-view group stack, first
    // growing that stack by one when push is set and it holds fewer than 256 entries, and marks
    // the stack changed. With both edit flags, id is a segmented matrix address: every group
    // recorded in the current workload for a world transform (or, with projection, a projection
    // entry) loaded from that address, and marked editable, takes the byte fields; its id, the
    // stacks and their flags stay.
    void matrixId(uint32_t id, bool push, bool projection, const TransformGroup& fields, bool editA, bool editB);
    // count (8 bits) times: pops the chosen group stack and marks it changed, never below one
    // entry.
    void popMatrixId(uint8_t count, bool projection);

    State* state;  // the owner
    std::array<float4x4, modelViewStackCapacity> modelViewStack{};
    std::array<uint32_t, modelViewStackCapacity> modelViewSegmentedAddresses{};  // of each entry's last matrix
    std::array<uint32_t, modelViewStackCapacity> modelViewAddresses{};           // the same, resolved
    int32_t modelViewStackSize = 1;
    std::array<float4x4, projectionStackCapacity> viewStack{};               // view part of the projection matrix
    std::array<float4x4, projectionStackCapacity> projectionStack{};         // pure projection part
    std::array<float4x4, projectionStackCapacity> viewProjectionStack{};     // as the game built it
    std::array<float4x4, projectionStackCapacity> invViewProjectionStack{};  // computed lazily
    std::array<uint32_t, projectionStackCapacity> projectionSegmentedAddresses{};
    std::array<uint32_t, projectionStackCapacity> projectionAddresses{};
    int32_t projectionStackSize = 1;  // shared by the four projection stacks and both address arrays
    uint16_t projectionIndex = 0;     // the current projection in the workload's per-projection arrays
    uint16_t worldIndex = 0;          // the current world transform in the workload
    uint16_t vertexFogIndex = 0;      // 0 fog off, else 1 + the current fog record
    uint16_t vertexLightIndex = 0;    // first workload light of the current set (0 unlit)
    uint16_t vertexLookAt = 0;        // bit 0 texture generation, bit 1 linear, bits 2-15 look-at record
    uint8_t vertexLightCount = 0;     // lights of the current set with the ambient one; 0 unlit
    bool projectionChanged = false;
    bool invViewProjectionValid = false;
    bool viewportChanged = false;
    float4x4 modelViewProj;  // model-view top x view-projection top, or forced
    bool modelViewProjChanged = false;
    bool modelViewProjForced = false;  // loaded or patched directly (G_MV_MATRIX, G_MW_MATRIX)
    int32_t projectionEntry = -1;      // the current projection in the current framebuffer pair, -1 none
    std::array<RSPViewport, modeStackCapacity> viewportStack{};
    int32_t viewportStackSize = 1;
    std::array<int16_t, 4> clipRatios{1, 1, -1, -1};  // +x, +y, -x, -y
    std::array<ConsoleVertex, vertexSlots> vertices{};
    std::array<uint32_t, vertexSlots> vertexIndices{};  // workload vertex index of each slot
    std::array<uint64_t, 4> usedVertices{};             // bit n: slot n's vertex referenced by a triangle
    std::array<ConsoleLight, lightSlots> lights{};
    int32_t lightCount = 0;  // directional or point lights; the ambient light follows them
    int32_t fogRecord = 0;
    int32_t lightsRecord = 0;
    int32_t lightsRecordCount = 0;  // lightCount + 1
    int32_t lookAtRecord = 0;
    uint32_t vertexColorTable = 0;  // resolved base of colour-indexed vertices' colours
    bool fogChanged = true;
    bool lightsChanged = false;
    bool lookAtChanged = true;
    float3 lookAtX;  // normalised on load
    float3 lookAtY;
    std::array<OtherMode, modeStackCapacity> otherModeStack{};  // the top is forwarded to the RDP
    int32_t otherModeStackSize = 1;
    std::array<uint32_t, modeStackCapacity> geometryModeStack{};
    int32_t geometryModeStackSize = 1;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;  // G_TEXTURE level + 1
    uint8_t textureOn = 0;
    uint16_t textureScaleS = 0;  // 0.16 fixed point
    uint16_t textureScaleT = 0;
    uint32_t objRenderMode = 0;  // S2DEX object render mode
    float fogMultiplier = 0.0f;
    float fogOffset = 0.0f;
    bool noNearClipping = false;
    // The installed microcode has positional lights (its GBI record's point-lighting byte):
    // geometry-mode bit 0x400000 then selects point lighting. Set with the microcode constants.
    bool pointLighting = false;
    // The microcode's constants G_CULL_BOTH, G_CULL_FRONT, G_MTX_PROJECTION, G_MTX_LOAD,
    // G_MTX_PUSH and G_SHADING_SMOOTH.
    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t projectionMask = 0;
    uint32_t loadMask = 0;
    uint32_t pushMask = 0;
    uint32_t shadingSmoothMask = 0;
    std::array<uint32_t, 16> segments{};
    int16_t viewportOrigin = 0x800;  // horizontal origin of later viewports; 0x800 none
    int16_t viewportOffsetX = 0;     // added to later viewports' translation, quarter pixels
    int16_t viewportOffsetY = 0;
    std::array<int16_t, modeStackCapacity> viewportOrigins{};  // origin used by each viewport entry
    uint8_t vertexTestState = 0;                               // 0 none, 1 a vertex depth test begins, 2 ends
    uint32_t vertexTestIndex = 0;                              // workload index of the tested vertex
    std::array<TransformGroup, groupStackCapacity> modelViewGroupStack{};
    int32_t modelViewGroupStackSize = 1;
    bool modelViewGroupChanged = false;
    int32_t modelViewGroupRecord = 0;
    std::array<TransformGroup, groupStackCapacity> projectionGroupStack{};
    int32_t projectionGroupStackSize = 1;
    bool projectionGroupChanged = false;
    int32_t projectionGroupRecord = 0;
    float4x4 extViewMatrix;        // extended matrix A
    float4x4 extProjectionMatrix;  // extended matrix B
    float4x4 extViewProj;          // extViewMatrix x extProjectionMatrix
    float3x3 extViewProjRotation;  // first three rows of extViewProj, for light and look-at directions
    float4x4 extViewInverse;
    float4x4 extProjectionInverse;
    float4x4 extViewProjInverse;
    std::array<uint32_t, 2> overrideTables{};  // segmented address of each vertex override table
    std::array<uint32_t, 2> overrideBases{};   // segmented base vertex address of each table
    std::array<bool, 2> overrideEnabled{};
    bool forceBranch = false;      // branch commands always taken
    S2DEXObjectState objectState;  // the S2DEX decoders' object buffer, status words and texture state

private:
    // addTriangle's steps after the indices are known.
    void keepDrawCallCurrent();
    void appendTriangleIndices(Workload& workload, const std::array<uint32_t, 3>& indices);
    bool faces(const Workload& workload, const std::array<uint32_t, 3>& indices, uint32_t geometryMode) const;
    void growDrawnAreas(Workload& workload, const std::array<uint32_t, 3>& indices);
    // The branch commands: whether the slot names a loaded vertex, and the jump itself.
    bool branchForced() const;
    bool slotHasVertex(uint32_t slot) const;
    void branchTo(uint32_t target, const uint8_t** command);
    void setExtendedMatrix(uint32_t segmentedAddress, float4x4& target, float4x4& targetInverse);
    // addVertices' steps before the vertices: the world transform (when the combined matrix
    // changed or was forced), the projection transforms, the light set, fog and look-at.
    void addWorldTransform(Workload& workload);
    void addLightSet(Workload& workload, uint32_t geometryMode);
    void addFogRecord(Workload& workload, uint32_t geometryMode);
    void addLookAtRecord(Workload& workload, uint32_t geometryMode);
    void appendVertexRecords(Workload& workload, uint32_t first, uint32_t end, bool appendVelocities);
    void copyVertexOverride(uint32_t slot, std::vector<float>& target, uint32_t source, uint32_t count, uint32_t base,
                            VertexStride stride);
    void appendClipAndScreenPositions(Workload& workload, uint32_t base, uint32_t count);
    void appendTexcoords(Workload& workload, uint32_t first, uint32_t end, uint32_t geometryMode);
    void duplicateVertex(Workload& workload, uint32_t slot);
    void setOtherModeField(uint32_t& word, uint32_t length, uint32_t shift, uint32_t bits);
    void forwardOtherMode();
    void loadViewport(uint32_t segmentedAddress, int16_t origin, int16_t offsetX, int16_t offsetY);
    uint32_t geometryMode() const {
        return geometryModeStack[geometryModeStackSize - 1];
    }
    void markAttributeChanged(uint32_t id);
    void editRecordedGroups(uint32_t segmentedAddress, bool projection, const TransformGroup& fields);

    // The masking shared by the masked translations; alignment is ~7 or ~3 within 24 bits.
    uint32_t maskResolved(uint32_t resolved, uint32_t alignment) const;
    bool directAddress(uint32_t address) const;
};

}  // namespace Ulvo
