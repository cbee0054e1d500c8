// The drawing of the Debugger tab, section by section.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "ulvo/debugger_inspector.h"
#include "ulvo/draw_call_details.h"
#include "ulvo/draw_call_pick.h"
#include "ulvo/fixed_rect.h"
#include "ulvo/framebuffer_pair.h"
#include "ulvo/texture_replacement_panel.h"
#include "ulvo/vi.h"

namespace Ulvo {
namespace {

// ImGui 1.86 has no named function keys: the SDL backend reports keys by SDL scancode, and F4
// is scancode 61.
constexpr int f4KeyIndex = 61;

// The mask keeps the index within the four names, as in the function below.
const char* viTypeName(uint32_t type) {
    static constexpr std::array<const char*, 4> names{"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    return names[type & 3];
}

const char* antiAliasingModeName(uint32_t mode) {
    static constexpr std::array<const char*, 4> names{"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY",
                                                      "Unknown"};
    return names[mode & 3];
}

// `count` must stay below 32 for the shift to be defined; the widest field read here has 12 bits.
uint32_t bits(uint32_t value, uint32_t first, uint32_t count) {
    return (value >> first) & ((1u << count) - 1);
}

// Splits one packed register into its four fields; shared by the burst and the vertical burst
// registers, which have the same layout.
void burstLines(uint32_t burst) {
    ImGui::Indent();
    ImGui::Text("H Sync Width: %u", bits(burst, 0, 8));
    ImGui::Text("Color Width: %u", bits(burst, 8, 8));
    ImGui::Text("V Sync Width: %u", bits(burst, 16, 4));
    ImGui::Text("Color Start: %u", bits(burst, 20, 10));
    ImGui::Unindent();
}

// Reads the status register from its lowest bit upwards: the type in bits 0 and 1, the
// anti-aliasing mode in bits 8 and 9, the pixel advance in bits 12 to 15, and single-bit switches
// around them.
void statusLines(uint32_t status) {
    ImGui::Text("Status:");
    ImGui::Indent();
    ImGui::Text("Type:");
    ImGui::SameLine();
    ImGui::Text("%s", viTypeName(bits(status, 0, 2)));
    ImGui::Text("Gamma Dither Enable: %u", bits(status, 2, 1));
    ImGui::Text("Gamma Correction Enable: %u", bits(status, 3, 1));
    ImGui::Text("Divot Enable: %u", bits(status, 4, 1));
    ImGui::Text("V Bus Clock Enable: %u", bits(status, 5, 1));
    ImGui::Text("Serrate: %u", bits(status, 6, 1));
    ImGui::Text("Test Mode: %u", bits(status, 7, 1));
    ImGui::Text("Anti-Aliasing Mode:");
    ImGui::SameLine();
    ImGui::Text("%s", antiAliasingModeName(bits(status, 8, 2)));
    ImGui::Text("Reserved: %u", bits(status, 10, 1));
    ImGui::Text("Diagnostics: %u", bits(status, 11, 1));
    ImGui::Text("Pixel Advance: %u", bits(status, 12, 4));
    ImGui::Text("Dither Filter: %u", bits(status, 16, 1));
    ImGui::Unindent();
}

// Both region registers hold the start in the upper half and the end in the lower, 10 bits each.
// Example: 0x006C02EC prints a start of 108 and an end of 748.
void regionLines(const char* title, const char* start, const char* end, uint32_t reg) {
    ImGui::Text("%s", title);
    ImGui::Indent();
    ImGui::Text("%s: %u", start, bits(reg, 16, 10));
    ImGui::Text("%s: %u", end, bits(reg, 0, 10));
    ImGui::Unindent();
}

void matrixBlock(const char* title, const float4x4& matrix) {
    ImGui::Text("%s", title);
    ImGui::Indent();
    for (const float4& row : matrix.rows) {
        ImGui::Text("%f %f %f %f", row.x, row.y, row.z, row.w);
    }
    ImGui::Unindent();
    ImGui::NewLine();
}

void areaLine(const char* label, const FixedRect& rect) {
    ImGui::Text("%s %d %d %d %d", label, rect.ulx, rect.uly, rect.lrx, rect.lry);
}

// Only the record that belongs to the operation's kind is read; a new kind needs its own case here
// or it prints as "Unknown". The casts to unsigned long long match the %llu format whatever 64-bit
// type the ids have.
void operationLines(const FramebufferOperation& operation) {
    switch (operation.kind) {
        case FramebufferOperationKind::WriteChanges:
            ImGui::Text("WriteChanges");
            ImGui::Text("Address: 0x%08X", operation.writeChanges.address);
            ImGui::Text("Tile ID: %llu", static_cast<unsigned long long>(operation.writeChanges.changeId));
            break;
        case FramebufferOperationKind::CreateTileCopy: {
            const FramebufferOperation::CreateTileCopy& copy = operation.createTileCopy;
            ImGui::Text("CreateTileCopy");
            ImGui::Text("Address (Operation): 0x%08X", copy.address);
            ImGui::Text("Tile ID: %llu", static_cast<unsigned long long>(copy.tileId));
            ImGui::Text("Address (Tile): 0x%08X", copy.loadRegion.address);
            ImGui::Text("Left: %u", copy.loadRegion.left);
            ImGui::Text("Top: %u", copy.loadRegion.top);
            ImGui::Text("Right: %u", copy.loadRegion.right);
            ImGui::Text("Bottom: %u", copy.loadRegion.bottom);
            imageSizeLine("Pixel Size:", copy.loadRegion.siz);
            imageFormatLine("Pixel Format:", copy.loadRegion.fmt);
            break;
        }
        case FramebufferOperationKind::ReinterpretTile: {
            const FramebufferOperation::ReinterpretTile& tile = operation.reinterpretTile;
            ImGui::Text("ReinterpretTile");
            ImGui::Text("Source Tile ID: %llu", static_cast<unsigned long long>(tile.sourceTileId));
            imageSizeLine("Source Pixel Size:", tile.sourceSiz);
            imageFormatLine("Source Pixel Format:", tile.sourceFmt);
            ImGui::Text("Destination Tile ID: %llu", static_cast<unsigned long long>(tile.destinationTileId));
            imageSizeLine("Destination Pixel Size:", tile.destinationSiz);
            imageFormatLine("Destination Pixel Format:", tile.destinationFmt);
            ImGui::Text("UL Scale S: %d", int{tile.ulScaleS});
            ImGui::Text("UL Scale T: %d", int{tile.ulScaleT});
            ImGui::Text("Texel Shift: %u %u", tile.texelShiftS, tile.texelShiftT);
            ImGui::Text("Texel Mask: 0x%X 0x%X", tile.texelMaskS, tile.texelMaskT);
            ImGui::Text("TLUT Hash: 0x%016llx", static_cast<unsigned long long>(tile.tlutHash));
            break;
        }
        default:
            ImGui::Text("Unknown");
            break;
    }
}

// An empty list returns before PushID, so the ID stack stays balanced. The tree nodes are popped
// only when TreeNode returned true, as ImGui requires.
void operationList(const char* label, int id, const std::vector<FramebufferOperation>& operations) {
    if (operations.empty()) {
        return;
    }
    ImGui::PushID(id);
    if (ImGui::TreeNode(label)) {
        for (size_t l = 0; l < operations.size(); l++) {
            // Every node below uses the same ID string "Operation #", and only the displayed text
            // carries the number. Without the pushed index all operations would share one open
            // state.
            ImGui::PushID(static_cast<int>(l));
            if (ImGui::TreeNode("Operation #", "Operation #%zu", l)) {
                operationLines(operations[l]);
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
        ImGui::TreePop();
    }
    ImGui::PopID();
}

void pairLines(const FramebufferPair& pair) {
    ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
    ImGui::Text("Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCounter));
    ImGui::Text("Flush Reason:");
    ImGui::SameLine();
    const std::string_view endReason = framebufferPairEndReasonText(pair.endReason);
    // A string view need not end in a null character, so its end is passed explicitly rather than
    // going through "%s".
    ImGui::TextUnformatted(endReason.data(), endReason.data() + endReason.size());
    ImGui::NewLine();
    ImGui::Text("Color:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
    imageFormatLine("Color format:", pair.colorFormat);
    imageSizeLine("Pixel size:", pair.colorSiz);
    ImGui::Text("Width: %u", uint32_t{pair.colorWidth});
    ImGui::Unindent();
    ImGui::Text("Depth:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
    ImGui::Text("Read: %d", int{pair.depthRead});
    ImGui::Text("Write: %d", int{pair.depthWrite});
    ImGui::Unindent();
    areaLine("Draw Color Area:", pair.colorDrawArea);
    areaLine("Draw Depth Area:", pair.depthDrawArea);
    ImGui::NewLine();
    operationList("Framebuffer Operations(Start)", 0, pair.startOperations);
    operationList("Framebuffer Operations(End)", 1, pair.endOperations);
}

// Prints the scissor for every projection, but the viewport, the matrix group and the matrices
// only for perspective or orthographic ones whose viewport records exist.
void projectionLines(const DrawData& data, const Projection& projection) {
    areaLine("Scissor:", projection.scissor);
    ImGui::NewLine();
    // Held in 64 bits for the range check below: in 32 bits, (0x3FFFFFFF + 1) * 4 would wrap to 0
    // and pass.
    const uint64_t t = projection.transformIndex;
    if (!projection.isPerspectiveOrOrthographic() || t >= data.rspViewports.size() ||
        (t + 1) * 4 > data.viewportClipRatios.size()) {
        return;
    }
    const RSPViewport& viewport = data.rspViewports[t];
    // The clip ratios are stored flat, four per transform: transform 2 owns entries 8 to 11 and
    // needs a list of at least 12.
    const std::span<const int16_t, 4> ratios(data.viewportClipRatios.data() + t * 4, 4);
    ImGui::Text("Viewport Scale: %f %f %f", viewport.scale.x, viewport.scale.y, viewport.scale.z);
    ImGui::Text("Viewport Translate: %f %f %f", viewport.translate.x, viewport.translate.y, viewport.translate.z);
    ImGui::Text("Viewport Clip Ratios: %d %d %d %d", ratios[0], ratios[1], ratios[2], ratios[3]);
    areaLine("Viewport Rect:", toFixedRect(viewport, ratios));
    ImGui::NewLine();
    if (t < data.viewProjTransformGroupIndices.size()) {
        // A negative index stands for no group, and the line is then left out.
        const int32_t group = data.viewProjTransformGroupIndices[t];
        if (group >= 0 && static_cast<size_t>(group) < data.transformGroups.size()) {
            matrixGroupLine("Matrix group:", data.transformGroups[static_cast<size_t>(group)]);
        }
    }
    // The three matrix lists are checked separately from the viewport, so a missing one drops only
    // this block.
    if (t < data.viewTransforms.size() && t < data.projTransforms.size() && t < data.viewProjTransforms.size()) {
        matrixBlock("View (estimate):", data.viewTransforms[t]);
        matrixBlock("Projection (estimate):", data.projTransforms[t]);
        matrixBlock("Merged projection (RSP):", data.viewProjTransforms[t]);
    }
}

// During a reveal a header is forced open on the selection's path and closed elsewhere.
void revealHeader(bool revealing, bool onPath) {
    // SetNextItemOpen applies to the next item submitted, so this must be called directly before
    // the header it is meant for. Outside a reveal nothing is forced and the user's own open and
    // closed headers stay as they are.
    if (revealing) {
        ImGui::SetNextItemOpen(onPath);
    }
}

// Used for closed headers, whose calls are not visited by the drawing loop that would otherwise
// colour them.
void highlightAll(Projection& projection) {
    for (uint32_t k = 0; k < callsInUse(projection); k++) {
        projection.drawCalls[k].highlightColor = hoverHighlightColor();
    }
}

}  // namespace

// Shows the registers as the raw values passed in, splitting the packed ones into fields; the
// scale and offset come from the VI's own conversions. It changes nothing.
void drawVIRegisters(const VI& vi) {
    if (!ImGui::CollapsingHeader("VI")) {
        return;
    }
    ImGui::Indent();
    statusLines(vi.statusReg);
    ImGui::Text("Origin: %u / 0x%X", vi.originReg, vi.originReg);
    ImGui::Text("Width: %u", vi.widthReg);
    ImGui::Text("Intr: %u", vi.intrReg);
    ImGui::Text("V Current Line: %u", vi.currentLineReg);
    ImGui::Text("Burst:");
    burstLines(vi.burstReg);
    ImGui::Text("V Sync: %u", vi.vSyncReg);
    ImGui::Text("H Sync:");
    ImGui::Indent();
    // The low 12 bits hold the sync length and bits 16 to 20 the leap pattern; the leap register
    // below packs two 12-bit values in its halves, A in the upper one.
    ImGui::Text("H Sync: %u", bits(vi.hSyncReg, 0, 12));
    ImGui::Text("Leap: %u", bits(vi.hSyncReg, 16, 5));
    ImGui::Unindent();
    ImGui::Text("Leap:");
    ImGui::Indent();
    ImGui::Text("Leap A: %u", bits(vi.leapReg, 16, 12));
    ImGui::Text("Leap B: %u", bits(vi.leapReg, 0, 12));
    ImGui::Unindent();
    regionLines("H Region:", "H Start", "H End", vi.hStartReg);
    regionLines("V Region:", "V Start", "V End", vi.vStartReg);
    ImGui::Text("V Burst:");
    burstLines(vi.vBurstReg);
    ImGui::Text("X Transform:");
    ImGui::Indent();
    ImGui::Text("X Scale: %f", vi.xScale());
    ImGui::Text("X Offset: %f", vi.xOffset());
    ImGui::Unindent();
    ImGui::Text("Y Transform:");
    ImGui::Indent();
    ImGui::Text("Y Scale: %f", vi.yScale());
    ImGui::Text("Y Offset: %f", vi.yOffset());
    ImGui::Unindent();
    ImGui::Unindent();
}

// Draws the tab from top to bottom, and the order of the steps matters. The view controls come
// first because they limit viewFramebuffer to the pairs in use. updateFrame then resolves the
// viewed address and resets the highlight colours, so the sections after it can lay hover colours
// on top. The warnings precede the framebuffer pairs, so that a clicked warning opens its call in
// the same frame.
void DebuggerInspector::draw(const VI& vi, Workload& workload, FramebufferManager* framebufferManager,
                             TextureCache* textureCache, DrawCallKey& key, bool& createPreset) {
    // Cleared on every draw, so the request lasts for one frame only.
    createPreset = false;
    // EndChild must be called whatever BeginChild returns, hence the ignored result. A size of
    // zero takes the room left in the window.
    ImGui::BeginChild("##debugger", ImVec2(0.0f, 0.0f));
    // The short-circuit means a click and the key in one frame toggle the pause once, not twice.
    if (ImGui::Button(paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(f4KeyIndex, true)) {
        paused = !paused;
    }
    drawViewControls(workload);
    // Has to run before any section that highlights on hover; called later, it would overwrite
    // their colours.
    const FrameStatistics statistics = updateFrame(workload);
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", statistics.drawCalls);
    ImGui::Text("Triangles: %u", statistics.triangles);
    ImGui::Text("Framebuffer Pairs: %u", statistics.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", statistics.rdramSynchronizations);
    ImGui::NewLine();
    drawFreeCamera(workload);
    drawVIRegisters(vi);
    drawWarnings(workload);
    drawS2DCommands(workload, textureCache);
    drawRecordLists(workload.drawData);
    drawFramebufferPairs(workload, framebufferManager, textureCache, key, createPreset);
    ImGui::EndChild();
    // A reveal lasts for one draw. Left set, it would force the headers open or closed on every
    // frame and the user could no longer operate them.
    revealSelection = false;
}

// The sliders' upper ends follow the current workload, which can shrink from one frame to the
// next. A slider changes its value only when operated, so each value is also limited afterwards.
void DebuggerInspector::drawViewControls(const Workload& workload) {
    // -1 when the workload has no pairs, which leaves "no framebuffer" as the only choice.
    const int32_t lastPair = static_cast<int32_t>(pairsInUse(workload)) - 1;
    ImGui::SliderInt("View Framebuffer", &viewFramebuffer, -1, lastPair, "%d");
    viewFramebuffer = std::min(viewFramebuffer, lastPair);
    ImGui::SameLine();
    // The depth switch has an effect only while a framebuffer is viewed. EndDisabled has to follow
    // in every case, as BeginDisabled opens a scope even when passed false.
    ImGui::BeginDisabled(viewFramebuffer < 0);
    ImGui::Checkbox("View Depth Buffer", &viewDepthBuffer);
    ImGui::EndDisabled();
    uint32_t calls = 0;
    for (uint32_t p = 0; p < pairsInUse(workload); p++) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < projectionsInUse(pair); j++) {
            calls += callsInUse(pair.projections[j]);
        }
    }
    // Limited before the cast, as a larger count would turn negative.
    const int32_t lastCall = static_cast<int32_t>(std::min<uint32_t>(calls, INT32_MAX));
    ImGui::SliderInt("View Draw Call", &viewDrawCall, -1, lastCall, "%d");
    viewDrawCall = std::min(viewDrawCall, lastCall);
    ImGui::SliderFloat("Interpolation Weight", &interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &viewNativeSamplers);
    ImGui::NewLine();
}

void DebuggerInspector::drawFreeCamera(const Workload& workload) {
    // Checkbox returns true only in the frame in which it was clicked. The camera is therefore
    // initialised once, at the moment it is switched on, and later movements are not overwritten
    // by the workload's matrices.
    if (!ImGui::Checkbox("Free Camera Enabled", &freeCamera.enabled) || !freeCamera.enabled) {
        return;
    }
    for (uint32_t p = 0; p < pairsInUse(workload); p++) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < projectionsInUse(pair); j++) {
            if (pair.projections[j].type == ProjectionType::Perspective) {
                initCameraFromProjection(workload, p, j);
                // Leaves only the loop over projections: each pair offers its first perspective
                // projection, and a later pair's camera replaces that of an earlier one.
                break;
            }
        }
    }
}

void DebuggerInspector::drawWarnings(const Workload& workload) {
    // The header is not drawn at all while there are no warnings.
    if (workload.warnings.empty() || !ImGui::CollapsingHeader("Warnings")) {
        return;
    }
    for (size_t i = 0; i < workload.warnings.size(); i++) {
        // Two warnings may carry the same message, and Selectable takes its ID from the text; the
        // index keeps them apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(workload.warnings[i].message.c_str())) {
            revealWarning(workload, workload.warnings[i]);
        }
        ImGui::PopID();
    }
}

// Lists the commands with a replacement panel for each one's source texture. Hovering the section
// header highlights the calls of all commands, hovering one command's header only its own.
void DebuggerInspector::drawS2DCommands(Workload& workload, TextureCache* textureCache) {
    if (workload.s2dCommands.empty()) {
        return;
    }
    const bool open = ImGui::CollapsingHeader("S2D Commands");
    // IsItemHovered refers to the last item submitted, so it must follow the header directly. It
    // also stands before the check for `open`, so that a closed section highlights its calls as
    // well.
    if (ImGui::IsItemHovered()) {
        for (const FastPathGroup& command : workload.s2dCommands) {
            highlightS2DCommandCalls(workload, command);
        }
    }
    if (!open) {
        return;
    }
    // Built anew for each draw. The popup names are string literals and so outlive the panel,
    // which keeps only the pointers.
    TextureReplacementPanel panel(textureCache, fileDialog_, "Replace directory only", "Replace outdated",
                                  "Replace error");
    for (size_t j = 0; j < workload.s2dCommands.size(); j++) {
        const FastPathGroup& command = workload.s2dCommands[j];
        // Gives the widgets inside each panel their own ID scope, as every command draws the same
        // panel with the same labels.
        ImGui::PushID(static_cast<int>(j));
        const std::string label = "Command #" + std::to_string(j);
        const bool commandOpen = ImGui::CollapsingHeader(label.c_str());
        if (ImGui::IsItemHovered()) {
            highlightS2DCommandCalls(workload, command);
        }
        if (commandOpen) {
            panel.draw(command.sourceHash, ReplacementShift::Auto);
        }
        ImGui::PopID();
    }
}

// Lists the fog, light, look-at and vertex-modification records of the workload. Each size check
// comes first in its condition, so an empty list submits no header.
void DebuggerInspector::drawRecordLists(const DrawData& data) {
    if (!data.rspFogs.empty() && ImGui::CollapsingHeader("Fog")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.rspFogs.size(); i++) {
            ImGui::Text("Fog #%zu: Mul %f Offset %f", i, data.rspFogs[i].mul, data.rspFogs[i].offset);
        }
        ImGui::Unindent();
    }
    if (!data.rspLights.empty() && ImGui::CollapsingHeader("Lights")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.rspLights.size(); i++) {
            const RSPLight& light = data.rspLights[i];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i, light.posDir.x,
                        light.posDir.y, light.posDir.z, light.col.x, light.col.y, light.col.z, light.colc.x,
                        light.colc.y, light.colc.z, light.kc, light.kl, light.kq);
        }
        ImGui::Unindent();
    }
    if (!data.rspLookAts.empty() && ImGui::CollapsingHeader("LookAt")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.rspLookAts.size(); i++) {
            const RSPLookAt& lookAt = data.rspLookAts[i];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", i, lookAt.x.x, lookAt.x.y, lookAt.x.z, lookAt.y.x,
                        lookAt.y.y, lookAt.y.z);
        }
        ImGui::Unindent();
    }
    if (data.modifyPositions.size() >= 2 && ImGui::CollapsingHeader("Modify")) {
        ImGui::Indent();
        // The list holds pairs of a key and a value, hence the step of two; requiring i + 1 to be
        // in range ignores a key without its value.
        for (size_t i = 0; i + 1 < data.modifyPositions.size(); i += 2) {
            // Bit 0 of the key tells a Z change from an XY change and the remaining bits are the
            // index: key 13 prints "Modify Z" and #6, key 12 "Modify XY" and #6. The value is
            // printed undecoded.
            const uint32_t key = data.modifyPositions[i];
            ImGui::Text("%s", (key & 1) != 0 ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            ImGui::Text("#%u: %u (Raw value)", key >> 1, data.modifyPositions[i + 1]);
        }
        ImGui::Unindent();
    }
    ImGui::NewLine();
}

// Draws the tree of pairs, projections and calls. Hovering works downwards: a hovered header
// colours every call beneath it, whether its children are drawn or not. In a reveal, the headers
// on the way to selectedCall are opened and all others reached are closed. `key` and
// `createPreset` are passed on to the call nodes, which may fill them in.
void DebuggerInspector::drawFramebufferPairs(Workload& workload, FramebufferManager* framebufferManager,
                                             TextureCache* textureCache, DrawCallKey& key, bool& createPreset) {
    TextureReplacementPanel panel(textureCache, fileDialog_, "Replace directory only", "Replace outdated",
                                  "Replace error");
    // Gathered once for all calls; the nodes share this one panel, so it must outlive the loops.
    const DrawCallNodeTools tools{framebufferManager, textureCache, fileDialog_, panel};
    const DrawCallReveal reveal{revealSelection, revealLoadOperation, revealTextureTile};
    for (uint32_t k = 0; k < pairsInUse(workload); k++) {
        FramebufferPair& pair = workload.framebufferPairs[k];
        ImGui::PushID(static_cast<int>(k));
        // The pushed index comes before this and the header directly after it, since the forced
        // state goes to the next item.
        revealHeader(revealSelection, selectedCall.pairIndex == k);
        const bool pairOpen = ImGui::CollapsingHeader(framebufferPairName(k).c_str());
        // Read before anything else is drawn, because the lines of an open pair would become the
        // last item and change the answer.
        const bool pairHovered = ImGui::IsItemHovered();
        if (!pairOpen) {
            if (pairHovered) {
                // With the pair closed, its projections are not reached below, so their calls are
                // coloured here.
                for (uint32_t j = 0; j < projectionsInUse(pair); j++) {
                    highlightAll(pair.projections[j]);
                }
            }
            // Each early continue has to undo the PushID of its own level, or the ID stack would
            // grow with every closed header.
            ImGui::PopID();
            continue;
        }
        ImGui::Indent();
        pairLines(pair);
        for (uint32_t j = 0; j < projectionsInUse(pair); j++) {
            Projection& projection = pair.projections[j];
            ImGui::PushID(static_cast<int>(j));
            revealHeader(revealSelection, selectedCall.pairIndex == k && selectedCall.projectionIndex == j);
            const bool projectionOpen = ImGui::CollapsingHeader(projectionName(workload, k, j).c_str());
            // Takes over the pair's hover state, so that a hovered open pair reaches all its
            // projections and, through the same test further down, all their calls.
            const bool projectionHovered = pairHovered || ImGui::IsItemHovered();
            if (!projectionOpen) {
                if (projectionHovered) {
                    highlightAll(projection);
                }
                ImGui::PopID();
                continue;
            }
            ImGui::Indent();
            projectionLines(workload.drawData, projection);
            for (uint32_t l = 0; l < callsInUse(projection); l++) {
                DrawCall& call = projection.drawCalls[l];
                ImGui::PushID(static_cast<int>(l));
                // True for one call at most, and only while revealing; in ordinary frames
                // selectedCall has no effect on the tree.
                const bool selected = revealSelection && selectedCall == DrawCallIndices{k, j, l};
                revealHeader(revealSelection, selected);
                const std::string label = "Call #" + std::to_string(l);
                const bool callOpen = ImGui::CollapsingHeader(label.c_str());
                if (selected) {
                    // Follows the header directly, so the scroll goes to the header's row; 0.0
                    // puts that row at the top of the region. It submits no item, so the hover
                    // test below still refers to the header.
                    ImGui::SetScrollHereY(0.0f);
                }
                if (projectionHovered || ImGui::IsItemHovered()) {
                    call.highlightColor = hoverHighlightColor();
                }
                if (callOpen) {
                    // Reached only for open calls under open parents, so closed branches cost no
                    // detail drawing.
                    drawCallNode(DrawCallView{workload, pair, projection, call}, tools, reveal, key, createPreset);
                }
                ImGui::PopID();
            }
            ImGui::Unindent();
            ImGui::PopID();
        }
        ImGui::Unindent();
        ImGui::PopID();
    }
}

}  // namespace Ulvo
