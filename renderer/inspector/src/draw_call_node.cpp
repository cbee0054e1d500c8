// The Debugger tab's node of one draw call: what the call recorded in its workload, joined with
// the decoded modes, the texture replacement panel and the dumps.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/color_conversions.h"
#include "ulvo/combiner_names.h"
#include "ulvo/draw_attributes.h"
#include "ulvo/draw_call_details.h"
#include "ulvo/framebuffer_manager.h"
#include "ulvo/texture_replacement_panel.h"
#include "ulvo/workload.h"

namespace Ulvo {

namespace {

// The bits of the changed-attribute word that name attributes.
constexpr uint32_t shownAttributeBits = 28;
// The colour image's pixel size of 32-bit framebuffers (other sizes hold a 16-bit fill colour).
constexpr uint8_t pixelSize32 = 3;

// Elements [first, first + count) of `array`, cut at its end.
template <typename T>
std::span<const T> rangeOf(const std::vector<T>& array, uint64_t first, uint64_t count) {
    // Both bounds are clamped to the array size, so a start past the end gives an empty span
    // rather than an invalid subspan. With 10 elements, first 8 and count 5, begin is 8, end is
    // min(13, 10) = 10, and two elements are left. The sum is 64-bit, so a 32-bit start and count
    // cannot wrap it. The span only views the vector and must not outlive a change of its size.
    const uint64_t begin = std::min<uint64_t>(first, array.size());
    const uint64_t end = std::min<uint64_t>(begin + count, array.size());
    return std::span<const T>(array).subspan(begin, end - begin);
}

// A 10.2 fixed-point coordinate: the raw value, then in pixels.
void fixedPointLine(const char* label, uint16_t value) {
    // Two fraction bits mean a division by four: a raw 130 is printed as 130 (32.50).
    ImGui::Text("%s %u (%0.2f)", label, value, value / 4.0);
}

// Label and name are separate text items, so SameLine is what keeps them on one row. The name's
// string lives at least until the Text call has formatted it.
void addressingLine(const char* label, uint32_t addressing) {
    ImGui::Text("%s", label);
    ImGui::SameLine();
    ImGui::Text("%s", tileAddressingName(addressing).c_str());
}

// Shared by tile descriptors and by the Tile and TLUT loads. Block loads print their own lines,
// because their fourth value is not a coordinate.
void cornerLines(uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    fixedPointLine("Upper left S", uls);
    fixedPointLine("Upper left T", ult);
    fixedPointLine("Lower right S", lrs);
    fixedPointLine("Lower right T", lrt);
}

// The tile descriptor from its addressing to its palette.
void tileDescriptorLines(const RDPTileDescriptor& tile) {
    addressingLine("Addressing S", tile.cms);
    addressingLine("Addressing T", tile.cmt);
    ImGui::Text("Mask S %u", tile.masks);
    ImGui::Text("Mask T %u", tile.maskt);
    ImGui::Text("Shift S %u", tile.shifts);
    ImGui::Text("Shift T %u", tile.shiftt);
    cornerLines(tile.uls, tile.ult, tile.lrs, tile.lrt);
    imageFormatLine("Color format:", tile.fmt);
    imageSizeLine("Pixel size:", tile.siz);
    ImGui::Text("Line %u", tile.line);
    ImGui::Text("TMEM %u", tile.tmem);
    ImGui::Text("Palette %u", tile.palette);
}

// Each output line is one stored row, printed x to w without transposing.
void matrixRows(const float4x4& matrix) {
    for (const float4& row : matrix.rows) {
        ImGui::Text("%f %f %f %f", row.x, row.y, row.z, row.w);
    }
}

// The attributes whose change ended the call.
void changedAttributeLines(uint32_t attributesChanged) {
    // A zero word prints nothing at all, so the heading does not appear over an empty list.
    if (attributesChanged == 0) {
        return;
    }
    ImGui::Text("Draw Attributes Changed");
    ImGui::Indent();
    // Bits 0 to 27 are tested in rising order and the four above them are ignored, so 0x5 lists
    // the names of bits 0 and 2.
    for (uint32_t bit = 0; bit < shownAttributeBits; bit++) {
        if ((attributesChanged >> bit) & 1) {
            const std::string_view name = drawAttributeName(bit);
            // A string_view need not end in a zero byte, so both ends are passed; printing it with
            // %s could read past the name.
            ImGui::TextUnformatted(name.data(), name.data() + name.size());
        }
    }
    ImGui::Unindent();
}

// A rectangle's corners and texture steps.
void rectangleLines(const DrawCall& call) {
    // The corners are quarter pixels like the tile corners, shown raw and then divided by four.
    const FixedRect& rect = call.rect;
    ImGui::NewLine();
    ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", rect.ulx, rect.uly, rect.lrx, rect.lry, rect.ulx / 4.0,
                rect.uly / 4.0, rect.lrx / 4.0, rect.lry / 4.0);
    const int32_t dsdx = call.rectDsdx;
    const int32_t dtdy = call.rectDtdy;
    // The steps are signed with ten fraction bits. The cast matches %u and shows the raw 32-bit
    // word, while the division keeps the sign: -1024 prints as 4294966272 (-1.000000).
    ImGui::Text("Dsdx: %u (%0.6f)", static_cast<uint32_t>(dsdx), dsdx / 1024.0);
    ImGui::Text("Dtdy: %u (%0.6f)", static_cast<uint32_t>(dtdy), dtdy / 1024.0);
}

// The vertices every per-vertex array of the draw data holds.
uint64_t vertexCount(const DrawData& d) {
    // Each size is divided by the elements its array holds per vertex, and the smallest result
    // wins, so an index below it can be read from all the arrays. With 30 position floats (10
    // vertices) and 18 texcoord floats (9 vertices) the result is at most 9. One empty array makes
    // it zero.
    return std::min({d.positions.size() / 3, d.texcoords.size() / 2, d.normalColors.size() / 4,
                     d.viewProjIndices.size(), d.worldIndices.size(), d.fogIndices.size(), d.lightIndices.size(),
                     d.lightCounts.size(), d.lookAtIndices.size(), d.transformedPositions.size() / 4,
                     d.screenPositions.size() / 4});
}

// One line per face index of the call, with the vertex it names.
void vertexContents(const DrawData& d, const DrawCall& call) {
    // A closed node returns before anything is computed, and also before TreePop, which may only
    // follow a TreeNode that returned true.
    if (!ImGui::TreeNode("Vertex contents")) {
        return;
    }
    const uint64_t vertices = vertexCount(d);
    // Three face indices belong to a triangle: a start of 300 with 4 triangles covers 300 to 311.
    // The sum is 64-bit and is cut at the array's end, and a start beyond that end leaves the loop
    // without a pass.
    const uint64_t end =
        std::min<uint64_t>(uint64_t{call.faceIndexStart} + 3 * uint64_t{call.triangleCount}, d.faceIndices.size());
    for (uint64_t i = call.faceIndexStart; i < end; i++) {
        const uint32_t v = d.faceIndices[i];
        // An index naming a vertex that some array lacks is skipped, and the walk goes on, so the
        // printed # numbers may have gaps.
        if (v >= vertices) {
            continue;
        }
        // The strides here must agree with the divisors in vertexCount, since its result is the
        // only bound on these reads. Widening v to size_t first keeps the multiplication from
        // wrapping at 32 bits.
        const float* position = &d.positions[3 * size_t{v}];
        const float* texcoord = &d.texcoords[2 * size_t{v}];
        const uint8_t* normalColor = &d.normalColors[4 * size_t{v}];
        const float* transformed = &d.transformedPositions[4 * size_t{v}];
        const float* screen = &d.screenPositions[4 * size_t{v}];
        // The number after # is the position in the face index array, and INDEX is the vertex
        // found there, so a shared vertex appears on several lines. Only the first three of the
        // four screen floats are printed.
        ImGui::Text(
            "#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u "
            "LIGHT %u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
            static_cast<uint32_t>(i), v, position[0], position[1], position[2], texcoord[0], texcoord[1],
            normalColor[0], normalColor[1], normalColor[2], normalColor[3], d.viewProjIndices[v], d.worldIndices[v],
            d.fogIndices[v], d.lightIndices[v], d.lightCounts[v], d.lookAtIndices[v], transformed[0], transformed[1],
            transformed[2], transformed[3], screen[0], screen[1], screen[2]);
    }
    ImGui::TreePop();
}

// The model matrix at `index` with its addresses and group; nothing for an index the workload
// does not hold (a call that transformed no vertex keeps the "none" index).
void modelMatrixLines(const DrawData& d, const char* which, uint32_t index) {
    // The four arrays are read with the same index, so it has to lie within each of them.
    if (index >= d.worldTransforms.size() || index >= d.worldSegmentedAddresses.size() ||
        index >= d.worldAddresses.size() || index >= d.worldTransformGroupIndices.size()) {
        return;
    }
    ImGui::Text("%s matrix segmented address: 0x%08X", which, d.worldSegmentedAddresses[index]);
    ImGui::Text("%s matrix physical address: 0x%08X", which, d.worldAddresses[index]);
    // The group index is signed and checked on its own: a negative or too large one drops only the
    // group line, and the matrix is still printed.
    const int32_t group = d.worldTransformGroupIndices[index];
    if (group >= 0 && static_cast<size_t>(group) < d.transformGroups.size()) {
        // The joined label is kept in a local so that its characters outlive the call that takes
        // the pointer.
        const std::string label = std::string(which) + " matrix group:";
        matrixGroupLine(label.c_str(), d.transformGroups[static_cast<size_t>(group)]);
    }
    ImGui::Text("%s matrix:", which);
    ImGui::Indent();
    matrixRows(d.worldTransforms[index]);
    ImGui::Unindent();
}

void modelMatrixNode(const DrawData& d, const DrawCall& call) {
    // The first string is the node's ID and the formatted one only its label, so the node stays
    // open or closed when the indices in the label change.
    if (!ImGui::TreeNode("Min/Max model matrix", "Min/Max model matrix: %u/%u", call.minWorldIndex,
                         call.maxWorldIndex)) {
        return;
    }
    // Only the two ends of the index range are shown. A call that uses a single matrix has equal
    // ends and prints it twice.
    modelMatrixLines(d, "Min", call.minWorldIndex);
    modelMatrixLines(d, "Max", call.maxWorldIndex);
    ImGui::TreePop();
}

// One line per vertex of the triangles the call draws directly (rectangles and raw triangles).
void triangleContents(const DrawData& d, const DrawCall& call) {
    if (!ImGui::TreeNode("Triangle contents")) {
        return;
    }
    // The local count hides the vertexCount function and looks only at the triangle arrays, which
    // are separate from the indexed vertices.
    const uint64_t vertexCount =
        std::min({d.trianglePositions.size() / 4, d.triangleTexcoords.size() / 2, d.triangleColors.size() / 4});
    // The start here is a vertex number rather than a face index position, because these triangles
    // store their corners one after another. A start of 12 with 2 triangles covers vertices 12 to
    // 17, cut at the recorded count.
    const uint64_t end =
        std::min<uint64_t>(uint64_t{call.rectIndexStart} + 3 * uint64_t{call.triangleCount}, vertexCount);
    for (uint64_t v = call.rectIndexStart; v < end; v++) {
        const float* position = &d.trianglePositions[4 * v];
        const float* texcoord = &d.triangleTexcoords[2 * v];
        const float* color = &d.triangleColors[4 * v];
        ImGui::Text("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f",
                    static_cast<uint32_t>(v), position[0], position[1], position[2], position[3], texcoord[0],
                    texcoord[1], color[0], color[1], color[2], color[3]);
    }
    ImGui::TreePop();
}

// The triangle count, then the vertices and model matrices of a transformed call or the raw
// triangles of any other.
void geometryLines(const DrawCallView& view) {
    const DrawCall& call = view.call;
    const DrawData& d = view.workload.drawData;
    ImGui::NewLine();
    ImGui::Text("Triangle count: %u", call.triangleCount);
    // The projection decides which arrays the call's triangles are read from: face indices into
    // shared vertices, or triangle vertices of its own. triangleCorner in the picking code makes
    // the same choice, and the two must stay in step.
    if (view.projection.isPerspectiveOrOrthographic()) {
        ImGui::Text("Face Indices Start: %u", call.faceIndexStart);
        vertexContents(d, call);
        modelMatrixNode(d, call);
        ImGui::NewLine();
    } else {
        triangleContents(d, call);
    }
}

// During a reveal, the next tree node opens when it holds the revealed index and closes
// otherwise; true when it is the revealed one.
bool revealNextNode(const DrawCallReveal& reveal, uint64_t index, int32_t revealed) {
    // Outside a reveal the open state is left alone, so nodes keep whatever the user chose.
    if (!reveal.active) {
        return false;
    }
    // A negative value means that no node of this kind is revealed. It is tested before the cast,
    // which would turn it into a huge index. An active reveal with -1 therefore closes each node
    // it reaches.
    const bool target = revealed >= 0 && index == static_cast<uint64_t>(revealed);
    // This applies to the next item only, so the caller must create its tree node right after this
    // call. ImGuiCond_Always overrides the state the user left.
    ImGui::SetNextItemOpen(target, ImGuiCond_Always);
    return target;
}

// Prints the source image, then the tile descriptor, then the load's own values, whose meaning
// depends on its kind.
void loadOperationContents(const RDPLoadOperation& load) {
    ImGui::Text("Texture");
    ImGui::Indent();
    ImGui::Text("Address: 0x%08X", load.texture.address);
    imageFormatLine("Color format:", load.texture.fmt);
    imageSizeLine("Pixel size:", load.texture.siz);
    ImGui::Text("Width: %u", load.texture.width);
    ImGui::Unindent();
    ImGui::Text("Tile");
    ImGui::Indent();
    tileDescriptorLines(load.tile);
    ImGui::Unindent();
    ImGui::Text("Operation");
    ImGui::Indent();
    ImGui::Text("Type:");
    // A kind without a case leaves "Type:" standing alone and prints no fields, since their
    // meaning is not known here.
    switch (load.kind) {
        case RDPLoadKind::Tile:
        case RDPLoadKind::TLUT:
            ImGui::SameLine();
            ImGui::Text("%s", load.kind == RDPLoadKind::Tile ? "Tile" : "TLUT");
            ImGui::Text("Tile #%u", load.tileIndex);
            cornerLines(load.uls, load.ult, load.lrs, load.lrt);
            break;
        case RDPLoadKind::Block:
            ImGui::SameLine();
            ImGui::Text("Block");
            ImGui::Text("Tile #%u", load.tileIndex);
            fixedPointLine("Upper left S", load.uls);
            fixedPointLine("Upper left T", load.ult);
            fixedPointLine("Lower right S", load.lrs);
            // For a block load this field carries DXT, so it is printed raw instead of being
            // divided by four as a coordinate.
            ImGui::Text("DXT %u", load.lrt);
            break;
        default:
            break;
    }
    ImGui::Unindent();
}

// The TMEM loads replayed before the call.
void loadOperationNodes(const DrawCallView& view, const DrawCallReveal& reveal) {
    const DrawCall& call = view.call;
    const std::span<const RDPLoadOperation> loads =
        rangeOf(view.workload.drawData.loadOperations, call.loadIndex, call.loadCount);
    for (size_t m = 0; m < loads.size(); m++) {
        // The nodes in this loop share one string ID, so the pushed position is what tells them
        // apart; without it they would open and close together.
        ImGui::PushID(static_cast<int>(m));
        // The reveal names a position in the workload's whole array, whereas the label counts
        // within the call. With loadIndex 40, the node labelled #2 is compared as 42.
        const bool revealed = revealNextNode(reveal, uint64_t{call.loadIndex} + m, reveal.loadOperation);
        const bool open = ImGui::TreeNode("Load operation", "Load operation #%d:", static_cast<int>(m));
        // Scrolling refers to the item just drawn, so it has to come straight after the node and
        // before its contents. The 0.0 puts the node at the top of the view.
        if (revealed) {
            ImGui::SetScrollHereY(0.0f);
        }
        if (open) {
            ImGui::Indent();
            loadOperationContents(loads[m]);
            ImGui::Unindent();
            ImGui::TreePop();
        }
        // The ID is popped whether or not the node is open; TreePop above belongs only to the open
        // case.
        ImGui::PopID();
    }
}

// The framebuffer tile copy a fast-path tile samples, when the manager still holds it.
void tileCopyNode(FramebufferManager* manager, uint64_t id) {
    if (manager == nullptr) {
        return;
    }
    const auto found = manager->tileCopies().find(id);
    if (found == manager->tileCopies().end()) {
        return;
    }
    const TileCopy& copy = found->second;
    // The cast makes the argument match %llu on platforms where a 64-bit integer is a different
    // type.
    if (!ImGui::TreeNode("Tile Copy", "Tile Copy ID %llu", static_cast<unsigned long long>(copy.id))) {
        return;
    }
    ImGui::Text("Address %u / 0x%X", copy.address, copy.address);
    ImGui::Text("Left %u", copy.left);
    ImGui::Text("Top %u", copy.top);
    ImGui::Text("Width %u", copy.width);
    ImGui::Text("Height %u", copy.height);
    ImGui::TreePop();
}

// The tile's hash has two uses here: on the fast path it is the ID of a framebuffer tile copy,
// otherwise it identifies the texture for the replacement panel.
void textureTileContents(const DrawCallView& view, const DrawCallNodeTools& tools, const DrawCallTile& tile) {
    tileDescriptorLines(tile.descriptor);
    ImGui::Text("Sample Width %u", tile.sampleWidth);
    ImGui::Text("Sample Height %u", tile.sampleHeight);
    // The range is shown only when neither axis is inverted; a minimum S of 5 with a maximum of 2
    // hides both lines. Equal ends count as a range of one coordinate.
    if (tile.maxS >= tile.minS && tile.maxT >= tile.minT) {
        ImGui::Text("Min Texcoord: %d %d", tile.minS, tile.minT);
        ImGui::Text("Max Texcoord: %d %d", tile.maxS, tile.maxT);
    }
    if (tile.fastPath != 0) {
        tileCopyNode(tools.framebufferManager, tile.hash);
    } else {
        tools.replacementPanel.draw(tile.hash, newReplacementShift(view.call.otherModeH));
    }
    // The button stands first in the condition so that it is drawn even without a cache or dialog;
    // a press then does nothing.
    if (ImGui::Button("Dump TMEM") && tools.textureCache != nullptr && tools.fileDialog != nullptr) {
        dumpTmem(*tools.textureCache, *tools.fileDialog, tile.hash, view.workload.id);
    }
}

// The texture tiles the call samples.
void textureTileNodes(const DrawCallView& view, const DrawCallNodeTools& tools, const DrawCallReveal& reveal) {
    const DrawCall& call = view.call;
    // The same tile range goes into the draw call key when a mod is created, so these nodes show
    // the tiles the key is filled from.
    const std::span<const DrawCallTile> tiles =
        rangeOf(view.workload.drawData.callTiles, call.tileIndex, call.tileCount);
    for (size_t m = 0; m < tiles.size(); m++) {
        ImGui::PushID(static_cast<int>(m));
        // As with the loads, the compared index counts through the whole callTiles array:
        // tileIndex 7 and m 1 give 8, under the label #1.
        const bool revealed = revealNextNode(reveal, uint64_t{call.tileIndex} + m, reveal.textureTile);
        const bool open = ImGui::TreeNode("Texture tile", "Texture tile #%d:", static_cast<int>(m));
        if (revealed) {
            ImGui::SetScrollHereY(0.0f);
        }
        if (open) {
            ImGui::Indent();
            textureTileContents(view, tools, tiles[m]);
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

void colorLine(const char* label, float r, float g, float b, float a) {
    ImGui::Text("%s: %f %f %f %f", label, r, g, b, a);
}
void colorLine(const char* label, const float4& color) {
    colorLine(label, color.x, color.y, color.z, color.w);
}

// The colour registers, the convert and key values and the scissor. The fill colour is
// one 32-bit pixel of a 32-bit colour image, else a 16-bit pixel in the word's low half.
void registerLines(const DrawCallView& view) {
    const DrawCall& call = view.call;
    colorLine("Prim color", call.primColor);
    ImGui::Text("Prim LOD (Frac/Min): %f %f", call.primLOD.x, call.primLOD.y);
    ImGui::Text("Prim depth (Z/DZ): %f %f", call.primDepth.x, call.primDepth.y);
    colorLine("Env color", call.envColor);
    colorLine("Fog color", call.fogColor);
    // The pair's colour image decides how the register is read. For a 16-bit pixel the mask drops
    // the upper half, so 0x12345678 is converted from 0x5678.
    const std::array<float, 4> fill = view.pair.colorSiz == pixelSize32
                                          ? rgba32ToFloat4(call.fillColor)
                                          : rgba16ToFloat4(static_cast<uint16_t>(call.fillColor & 0xFFFF));
    colorLine("Fill color", fill[0], fill[1], fill[2], fill[3]);
    colorLine("Blend color", call.blendColor);
    const std::array<int32_t, 6>& k = call.convertK;
    ImGui::Text("Convert K: %d %d %d %d %d %d", k[0], k[1], k[2], k[3], k[4], k[5]);
    ImGui::Text("Key center: %f %f %f", call.keyCenter.x, call.keyCenter.y, call.keyCenter.z);
    ImGui::Text("Key scale: %f %f %f", call.keyScale.x, call.keyScale.y, call.keyScale.z);
    const FixedRect& scissor = call.scissor;
    // The scissor is printed in its raw units only, unlike the rectangle's corners, which are also
    // shown in pixels.
    ImGui::Text("Scissor: %d %d %d %d", scissor.ulx, scissor.uly, scissor.lrx, scissor.lry);
    ImGui::Text("Scissor Mode: %u", call.scissorMode);
}

// Both buttons are drawn; the one pressed chooses the text written.
void shaderDumpButtons(const DrawCallView& view, const DrawCallNodeTools& tools) {
    // Each button is called on a line of its own because a call inside the || would be skipped
    // when the first is pressed, and the second would vanish for that frame.
    const bool pixel = ImGui::Button("Dump Pixel Shader");
    const bool vertex = ImGui::Button("Dump Vertex Shader");
    if ((pixel || vertex) && tools.fileDialog != nullptr) {
        dumpShaderText(*tools.fileDialog, view.call.shaderDesc, pixel);
    }
}

}  // namespace

// Draws the whole content of one call, indented under what came before. The key and createPreset
// are written only when the mod button is pressed; they are never reset here, so clearing the flag
// is up to the caller.
void drawCallNode(const DrawCallView& view, const DrawCallNodeTools& tools, const DrawCallReveal& reveal,
                  DrawCallKey& key, bool& createPreset) {
    const DrawCall& call = view.call;
    ImGui::Indent();
    if (ImGui::Button("Create draw call mod")) {
        // The key is filled before the flag is raised, so a caller that sees createPreset set by
        // this press also has this call's key.
        fillDrawCallKey(key, call, rangeOf(view.workload.drawData.callTiles, call.tileIndex, call.tileCount));
        createPreset = true;
    }
    changedAttributeLines(call.attributesChanged);
    // Only rectangle calls show these fields; their triangles are still listed by geometryLines
    // below.
    if (view.projection.type == ProjectionType::Rectangle) {
        rectangleLines(call);
    }
    geometryLines(view);
    loadOperationNodes(view, reveal);
    textureTileNodes(view, tools, reveal);
    drawModeNodes(call);
    registerLines(view);
    shaderDumpButtons(view, tools);
    ImGui::Unindent();
}

}  // namespace Ulvo
