// The Debugger tab's node of one draw call, drawn in a headless ImGui context from a workload
// filled by hand: its lines as ImGui logs them, the reveal of a load operation or texture tile,
// and its buttons (the key of a new preset, a replacement's shift, the dumps) on a texture cache
// with real packs and a scripted file dialog.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "imgui_frame.h"
#include "replacement_pack_fixture.h"
#include "support/scripted_file_dialog.h"
#include "ulvo/draw_call_details.h"
#include "ulvo/draw_call_presets.h"
#include "ulvo/framebuffer_manager.h"
#include "ulvo/raster_shader.h"
#include "ulvo/texture_replacement_panel.h"
#include "ulvo/workload.h"

namespace draw_call_node_test {

namespace {

namespace fs = std::filesystem;
using Ulvo::ProjectionType;
using Ulvo::ReplacementShift;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The part of `text` from the line starting with `first` up to (not including) the line
// starting with `next`; the rest of the text when `next` is not found after it.
std::string section(const std::string& text, const std::string& first, const std::string& next) {
    const size_t begin = text.find(first);
    // A missing `first` gives an empty string instead of reaching `substr` with `npos`, which
    // would throw. The comparison in the test then fails with the whole text printed beside it.
    if (begin == std::string::npos) {
        return "";
    }
    // The search for `next` begins behind `first`, so an earlier occurrence of `next` in the text
    // cannot end the part too soon.
    const size_t end = text.find(next, begin + first.size());
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// For a tile copy, `hash` carries the id of the copy instead of a texture hash: `tileWithHash(12,
// true)` stands for a tile that samples tile copy 12. `fastPath` is what tells the two meanings
// apart.
Ulvo::DrawCallTile tileWithHash(uint64_t hash, bool tileCopy = false) {
    Ulvo::DrawCallTile tile;
    tile.hash = hash;
    tile.fastPath = tileCopy ? 1 : 0;
    return tile;
}

// Holds everything one call of `drawCallNode` takes. A test fills the workload, pair, projection
// and call, draws one or more frames and then looks at the logged text, the node states or what
// the buttons left in `key`, `createPreset`, the cache and the dialog. All of these members last
// for the whole test, so a case in a loop starts from what the case before it left.
class DrawCallNodeTest : public replacement_packs::PackTest {
protected:
    // A perspective projection makes the node show the indexed vertices and model matrices, so
    // tests of rectangles and raw triangles must change the type. Pixel size 2 makes the fill
    // colour a 16-bit one until a test sets another.
    DrawCallNodeTest() {
        workload.id = 41;
        pair.colorSiz = 2;
        projection.type = ProjectionType::Perspective;
    }

    // One frame with the node; `before` runs first in the window (to open nodes).
    void drawNode(const std::function<void()>& before = {}) {
        imgui.draw([&] {
            drawInWindow(before);
        });
    }
    // Draws the same frame as `drawNode` but returns the text. The tests read what stands under
    // the vertex, load and tile nodes from it without opening those nodes through `before`.
    std::string nodeText(const std::function<void()>& before = {}) {
        return imgui.text([&] {
            drawInWindow(before);
        });
    }

    // The panel gets pointers to the fixture's cache and dialog, so a "Replace" press in the node
    // takes its path from `dialog.answers` and its effect can be looked up in `cache_`.
    Ulvo::TextureReplacementPanel panel() {
        return Ulvo::TextureReplacementPanel(cache_.get(), &dialog, "Replace directory only", "Replace outdated",
                                             "Replace error");
    }

    // Binary mode keeps the bytes as they were written, without newline translation. A file that
    // could not be opened reads as an empty string, so a dump that was not written fails the
    // comparison with its expected content.
    std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    Ulvo::Workload workload;
    Ulvo::FramebufferPair pair;
    Ulvo::Projection projection;
    Ulvo::DrawCall call;
    Ulvo::FramebufferManager manager;
    Ulvo::DrawCallReveal reveal;
    // Written by the node when "Create draw call mod" is pressed. Tests fill it with marker values
    // first, so that a field left alone can be told from one that was written.
    Ulvo::DrawCallKey key;
    bool createPreset = false;
    // `answers` must be set before the frame that presses a button, in the order in which the
    // dialogs will be asked. `requests` keeps count over the whole test, so later expectations
    // include the earlier requests.
    test_support::ScriptedFileDialog dialog;
    // The same context serves all frames of a test, so nodes opened in one frame are still open in
    // the next. A press is set up before the frame that is to receive it.
    ImGuiFrame imgui;

private:
    void drawInWindow(const std::function<void()>& before) {
        // Runs ahead of the node because a tree node looks up its open state when it is drawn;
        // opening it afterwards would not show its contents or buttons in this frame.
        if (before) {
            before();
        }
        // Built anew for each frame, so no state kept inside the panel object itself passes from
        // one frame to the next.
        Ulvo::TextureReplacementPanel replacementPanel = panel();
        const Ulvo::DrawCallNodeTools tools{.framebufferManager = &manager,
                                            .textureCache = cache_.get(),
                                            .fileDialog = &dialog,
                                            .replacementPanel = replacementPanel};
        // The first argument describes what to draw. `key` and `createPreset` are where the node
        // leaves the result of a pressed "Create draw call mod".
        Ulvo::drawCallNode({workload, pair, projection, call}, tools, reveal, key, createPreset);
    }
};

// The names come out in ascending bit order: bits 7, 9 and 12 give Combine, OtherMode and
// PrimColor. A bit up to 27 that has no name still gets a line, "Unknown", as bits 3 and 27 do.
// The heading depends on the whole word being nonzero, so 0xF0000000 prints it with nothing under
// it.
TEST_F(DrawCallNodeTest, ChangedAttributesAreListedByNameForBitsUpTo27) {
    const struct {
        uint32_t bits;
        const char* lines;  // null: no list at all
    } cases[] = {
        {0, nullptr},
        {(1u << 7) | (1u << 9) | (1u << 12), "Draw Attributes Changed\nCombine\nOtherMode\nPrimColor\n"},
        {(1u << 0) | (1u << 3) | (1u << 27), "Draw Attributes Changed\nZero\nUnknown\nUnknown\n"},
        {0xF0000000u, "Draw Attributes Changed\n"},  // bits 28 to 31 name nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        call.attributesChanged = c.bits;
        const std::string text = nodeText();
        if (c.lines == nullptr) {
            EXPECT_FALSE(contains(text, "Draw Attributes Changed")) << text;
        } else {
            EXPECT_EQ(section(text, "Draw Attributes Changed", "Triangle count"), c.lines) << text;
        }
    }
}

TEST_F(DrawCallNodeTest, ARectangleShowsItsCornersStepsAndTheVerticesItDraws) {
    projection.type = ProjectionType::Rectangle;
    // The corners are in quarter pixels. The line shows the raw numbers first and then the pixels:
    // -8 / 4 = -2.00, 4 / 4 = 1.00, 1283 / 4 = 320.75 and 962 / 4 = 240.50.
    call.rect = Ulvo::FixedRect(-8, 4, 1283, 962);
    // The steps are in units of 1/1024, so -1024 is -1.0 and 512 is 0.5. The raw number is printed
    // as unsigned 32-bit, which turns -1024 into 2^32 - 1024 = 4294966272.
    call.rectDsdx = -1024;
    call.rectDtdy = 512;
    call.triangleCount = 1;
    call.rectIndexStart = 1;  // vertex 0 belongs to another call
    Ulvo::DrawData& d = workload.drawData;
    // One triangle from vertex 1 on uses vertices 1, 2 and 3 of the five, so a line for 0 or 4
    // would reveal a wrong start or end. The values follow from `v`: vertex 2 has position 2.5
    // 2.25, texture coordinate 64 -32 and green 2 / 4 = 0.5.
    for (uint32_t v = 0; v < 5; v++) {
        d.trianglePositions.insert(d.trianglePositions.end(), {v + 0.5f, v + 0.25f, 0.125f, 1.0f});
        d.triangleTexcoords.insert(d.triangleTexcoords.end(), {v * 32.0f, v * -16.0f});
        d.triangleColors.insert(d.triangleColors.end(), {1.0f, v / 4.0f, 0.0f, 0.5f});
    }
    const std::string text = nodeText();
    EXPECT_EQ(section(text, "Rect:", "> Combine"),
              "Rect: -8 4 1283 962 (-2.00 1.00 320.75 240.50)\n"
              "Dsdx: 4294966272 (-1.000000)\n"
              "Dtdy: 512 (0.500000)\n"
              "Triangle count: 1\n"
              "> Triangle contents\n"
              "    #1: POS 1.500 1.250 0.125 1.000 TC 32.000 -16.000 COL 1.000 0.250 0.000 0.500\n"
              "    #2: POS 2.500 2.250 0.125 1.000 TC 64.000 -32.000 COL 1.000 0.500 0.000 0.500\n"
              "    #3: POS 3.500 3.250 0.125 1.000 TC 96.000 -48.000 COL 1.000 0.750 0.000 0.500\n")
        << text;
    // A rectangle's vertices are read in sequence from the triangle arrays, not through
    // `faceIndices`, so neither the indexed vertex list nor its start line may appear.
    EXPECT_FALSE(contains(text, "Vertex contents")) << text;
    EXPECT_FALSE(contains(text, "Face Indices Start")) << text;
}

// Raw triangles draw no rectangle, and lines stop where the recorded vertices end.
TEST_F(DrawCallNodeTest, RawTrianglesShowNoRectangleAndOnlyTheVerticesRecorded) {
    projection.type = ProjectionType::Triangle;
    call.triangleCount = 2;  // six vertices, of which two were recorded
    Ulvo::DrawData& d = workload.drawData;
    // With four position, two texture coordinate and four colour values per vertex, these arrays
    // end after two vertices. Lines #0 and #1 must appear, and #2 to #5, which the triangle count
    // also covers, must be left out instead of being read past the end.
    d.trianglePositions = {1, 2, 3, 4, 5, 6, 7, 8};
    d.triangleTexcoords = {0.5f, 0.25f, 1, 2};
    d.triangleColors = {0, 0, 0, 1, 1, 1, 1, 1};
    const std::string text = nodeText();
    EXPECT_EQ(section(text, "Triangle count", "> Combine"),
              "Triangle count: 2\n"
              "> Triangle contents\n"
              "    #0: POS 1.000 2.000 3.000 4.000 TC 0.500 0.250 COL 0.000 0.000 0.000 1.000\n"
              "    #1: POS 5.000 6.000 7.000 8.000 TC 1.000 2.000 COL 1.000 1.000 1.000 1.000\n")
        << text;
    EXPECT_FALSE(contains(text, "Rect:")) << text;
}

// Three vertices whose every value tells its vertex and field apart, one triangle naming them in
// the order 2, 0, 1 after another call's triangle, and two model matrices of two groups.
class TransformedCallTest : public DrawCallNodeTest {
protected:
    // Fills the per-vertex, per-index and per-matrix arrays that the node joins for one
    // transformed call. Arrays of the same kind must stay equally long, since one vertex number or
    // matrix number selects the entry in all of them.
    TransformedCallTest() {
        Ulvo::DrawData& d = workload.drawData;
        for (uint32_t v = 0; v < 3; v++) {
            const float f = static_cast<float>(v);
            // For vertex 0, `-f` is negative zero, which is why the expected text has "-0.00" as
            // its third coordinate.
            d.positions.insert(d.positions.end(), {f + 0.5f, f * 2, -f});
            d.texcoords.insert(d.texcoords.end(), {f * 16, f * 8 + 0.25f});
            d.normalColors.insert(d.normalColors.end(), {uint8_t(10 + v), uint8_t(20 + v), uint8_t(30 + v), 255});
            d.viewProjIndices.push_back(static_cast<uint16_t>(1));
            // Vertex 0 uses matrix 1 and the other two use matrix 2, which agrees with the range
            // from `minWorldIndex` to `maxWorldIndex` set below.
            d.worldIndices.push_back(static_cast<uint16_t>(v == 0 ? 1 : 2));
            d.fogIndices.push_back(static_cast<uint16_t>(v));
            // The text joins the light index and the light count with a slash: vertex 2 has index
            // 3 * 2 = 6 and count 2 + 1 = 3, shown as "LIGHT 6/3".
            d.lightIndices.push_back(static_cast<uint16_t>(3 * v));
            d.lightCounts.push_back(static_cast<uint8_t>(v + 1));
            d.lookAtIndices.push_back(static_cast<uint16_t>(5 - v));
            d.transformedPositions.insert(d.transformedPositions.end(), {f, f + 1, f + 2, 1.0f});
            // The depth is shown with four decimals and falls exactly between two of them for
            // vertices 0 and 2. The tie goes to the even digit: 0.03125 becomes 0.0312 and 0.09375
            // becomes 0.0938. The fourth value is not printed.
            d.screenPositions.insert(d.screenPositions.end(), {160 + f, 120 - f, 0.03125f * (v + 1), 0});
        }
        // The first three indices belong to the other call, and `faceIndexStart` skips them. The
        // number after # in the text is the place in this array, so place 3 reads "#3: INDEX 2".
        d.faceIndices = {0, 1, 2, 2, 0, 1};
        call.faceIndexStart = 3;
        call.triangleCount = 1;
        call.minWorldIndex = 1;
        call.maxWorldIndex = 2;

        Ulvo::TransformGroup group;
        group.id = 77;
        group.position = 1;
        group.editable = 1;
        // Group 0 keeps its defaults and shows its id as 0xFFFFFFFF; group 1 is the one set up
        // above, whose id 77 shows as 0x0000004D.
        d.transformGroups = {Ulvo::TransformGroup{}, group};
        // Maps a matrix to its group: matrix 1, the minimum, belongs to group 1, and matrix 2, the
        // maximum, to group 0. As the two groups differ, swapped lookups would show in the text.
        d.worldTransformGroupIndices = {0, 1, 0};
        d.worldSegmentedAddresses = {0, 0x06001000, 0x06002040};
        d.worldAddresses = {0, 0x00201000, 0x00202040};
        d.worldTransforms.resize(3);
        // Every element is matrix * 100 + row * 10 + column, so a printed number names its own
        // place: 213 is matrix 2, row 1, column 3.
        for (size_t m = 0; m < 3; m++) {
            for (size_t row = 0; row < 4; row++) {
                const float base = static_cast<float>(m * 100 + row * 10);
                d.worldTransforms[m][row] = {base, base + 1, base + 2, base + 3};
            }
        }
    }
};

TEST_F(TransformedCallTest, ShowsEachFaceIndexWithItsVertexAndTheMinAndMaxModelMatrices) {
    const std::string text = nodeText();
    EXPECT_EQ(
        section(text, "Triangle count", "> Combine"),
        "Triangle count: 1\n"
        "Face Indices Start: 3\n"
        "> Vertex contents\n"
        "    #3: INDEX 2 POS 2.50 4.00 -2.00 TC 32.00 16.25 NORM/COL 12 22 32 255 VIEWPROJ 1 WORLD 2 FOG 2 LIGHT 6/3 "
        "LOOKAT 3 POS_TF 2.00 3.00 4.00 1.00 POS_SCR 162.00 118.00 0.0938\n"
        "    #4: INDEX 0 POS 0.50 0.00 -0.00 TC 0.00 0.25 NORM/COL 10 20 30 255 VIEWPROJ 1 WORLD 1 FOG 0 LIGHT 0/1 "
        "LOOKAT 5 POS_TF 0.00 1.00 2.00 1.00 POS_SCR 160.00 120.00 0.0312\n"
        "    #5: INDEX 1 POS 1.50 2.00 -1.00 TC 16.00 8.25 NORM/COL 11 21 31 255 VIEWPROJ 1 WORLD 2 FOG 1 LIGHT 3/2 "
        "LOOKAT 4 POS_TF 1.00 2.00 3.00 1.00 POS_SCR 161.00 119.00 0.0625\n"
        "> Min/Max model matrix: 1/2\n"
        "    Min matrix segmented address: 0x06001000\n"
        "    Min matrix physical address: 0x00201000\n"
        "    Min matrix group:\n"
        "    0x0000004D (POS 1 ROT 2 SCA 2 SKEW 2 PERSP 2 VERT 0 TC 0 TILE 2 LOOKAT 2 ORDER 1 ASPECT 0 EDIT 1)\n"
        "    Min matrix:\n"
        "    100.000000 101.000000 102.000000 103.000000\n"
        "    110.000000 111.000000 112.000000 113.000000\n"
        "    120.000000 121.000000 122.000000 123.000000\n"
        "    130.000000 131.000000 132.000000 133.000000\n"
        "    Max matrix segmented address: 0x06002040\n"
        "    Max matrix physical address: 0x00202040\n"
        "    Max matrix group:\n"
        "    0xFFFFFFFF (POS 2 ROT 2 SCA 2 SKEW 2 PERSP 2 VERT 0 TC 0 TILE 2 LOOKAT 2 ORDER 1 ASPECT 0 EDIT 0)\n"
        "    Max matrix:\n"
        "    200.000000 201.000000 202.000000 203.000000\n"
        "    210.000000 211.000000 212.000000 213.000000\n"
        "    220.000000 221.000000 222.000000 223.000000\n"
        "    230.000000 231.000000 232.000000 233.000000\n")
        << text;
    // A perspective call goes through the face indices, so the list that raw triangles and
    // rectangles get must be absent.
    EXPECT_FALSE(contains(text, "Triangle contents")) << text;
    EXPECT_FALSE(contains(text, "Rect:")) << text;
}

// Orthographic calls show the same; a face index naming a vertex that was not recorded and a
// matrix index the workload does not hold (a call that transformed nothing) show nothing.
TEST_F(TransformedCallTest, IndicesOutsideTheRecordedDataShowNothing) {
    projection.type = ProjectionType::Orthographic;
    // The index in place 4 names vertex 9, but three vertices are recorded. That line is skipped
    // and the list goes on, so #5 must still be there.
    workload.drawData.faceIndices = {0, 1, 2, 2, 9, 1};
    // The title line prints both indices as they are, 65535 and 0. The details are decided for
    // each matrix separately: none for 65535, while index 0 exists and shows its address.
    call.minWorldIndex = 0xFFFF;
    call.maxWorldIndex = 0;
    const std::string text = nodeText();
    const std::string shown = section(text, "> Vertex contents", "> Combine");
    EXPECT_TRUE(contains(shown, "    #3: INDEX 2 ")) << shown;
    EXPECT_FALSE(contains(shown, "#4:")) << shown;
    EXPECT_TRUE(contains(shown, "    #5: INDEX 1 ")) << shown;
    EXPECT_TRUE(contains(shown,
                         "> Min/Max model matrix: 65535/0\n"
                         "    Max matrix segmented address: 0x00000000\n"))
        << shown;
    // The title reads "Min/Max model matrix", so "Min matrix" can match nothing but the detail
    // lines of the minimum.
    EXPECT_FALSE(contains(shown, "Min matrix")) << shown;
}

TEST_F(DrawCallNodeTest, LoadOperationsShowTheirTextureTileAndOperation) {
    Ulvo::RDPLoadOperation load;
    // The texture image and the tile descriptor have different formats and sizes here, CI with 8
    // bits against IA with 16, so that a line taking its value from the wrong one is noticed.
    load.texture = {.address = 0x00123450, .fmt = 2, .siz = 1, .width = 320};
    load.tile.fmt = 3;
    load.tile.siz = 2;
    load.tile.line = 8;
    load.tile.tmem = 256;
    load.tile.palette = 5;
    // Value 1 is mirror, 2 is clamp and 3 is both, shown as "G_TX_MIRROR | G_TX_CLAMP".
    load.tile.cms = 1;
    load.tile.cmt = 3;
    load.tile.masks = 5;
    load.tile.maskt = 6;
    load.tile.shifts = 11;
    load.tile.shiftt = 15;
    // The tile's corners are in quarter texels: 5 / 4 = 1.25 and 252 / 4 = 63.00. The load
    // operation has corners of its own, set below to other values, and both sets are printed.
    load.tile.uls = 2;
    load.tile.ult = 5;
    load.tile.lrs = 124;
    load.tile.lrt = 252;
    load.tileIndex = 7;
    load.uls = 4;
    load.ult = 8;
    load.lrs = 127;
    load.lrt = 2048;
    const std::string texture =
        "    Texture\n"
        "    Address: 0x00123450\n"
        "    Color format: G_IM_FMT_CI\n"
        "    Pixel size: G_IM_SIZ_8b\n"
        "    Width: 320\n"
        "    Tile\n"
        "    Addressing S G_TX_MIRROR\n"
        "    Addressing T G_TX_MIRROR | G_TX_CLAMP\n"
        "    Mask S 5\n"
        "    Mask T 6\n"
        "    Shift S 11\n"
        "    Shift T 15\n"
        "    Upper left S 2 (0.50)\n"
        "    Upper left T 5 (1.25)\n"
        "    Lower right S 124 (31.00)\n"
        "    Lower right T 252 (63.00)\n"
        "    Color format: G_IM_FMT_IA\n"
        "    Pixel size: G_IM_SIZ_16b\n"
        "    Line 8\n"
        "    TMEM 256\n"
        "    Palette 5\n"
        "    Operation\n";
    // Shared by the tile and TLUT loads. Here the operation's own corners count: 127 / 4 = 31.75
    // and 2048 / 4 = 512.00.
    const std::string corners =
        "    Tile #7\n"
        "    Upper left S 4 (1.00)\n"
        "    Upper left T 8 (2.00)\n"
        "    Lower right S 127 (31.75)\n"
        "    Lower right T 2048 (512.00)\n";
    // A block load uses the `lrt` field as DXT, so the same 2048 is printed raw and without a
    // value in quarters. The last case uses a kind with no name: its type stays empty and no
    // operation lines follow.
    const struct {
        Ulvo::RDPLoadKind kind;
        std::string operation;
    } cases[] = {
        {Ulvo::RDPLoadKind::Tile, "    Type: Tile\n" + corners},
        {Ulvo::RDPLoadKind::TLUT, "    Type: TLUT\n" + corners},
        {Ulvo::RDPLoadKind::Block,
         "    Type: Block\n"
         "    Tile #7\n"
         "    Upper left S 4 (1.00)\n"
         "    Upper left T 8 (2.00)\n"
         "    Lower right S 127 (31.75)\n"
         "    DXT 2048\n"},
        {static_cast<Ulvo::RDPLoadKind>(3), "    Type:\n"},
    };
    // The call's one load follows two of earlier calls.
    workload.drawData.loadOperations.resize(2);
    workload.drawData.loadOperations.push_back(load);
    // The index is into the whole workload, but the node numbers the loads from the start of the
    // call, so record 2 is shown as "Load operation #0".
    call.loadIndex = 2;
    call.loadCount = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        workload.drawData.loadOperations[2].kind = c.kind;
        const std::string text = nodeText();
        EXPECT_EQ(section(text, "> Load operation #0:", "> Combine"), "> Load operation #0:\n" + texture + c.operation)
            << text;
    }
}

TEST_F(DrawCallNodeTest, ALoadOrTileRangeIsCutAtTheEndOfTheWorkloadsRecords) {
    workload.drawData.loadOperations.resize(3);
    workload.drawData.callTiles.resize(2);
    // Counts how often the label occurs in a newly drawn text. The search resumes one character
    // after each hit, which finds every node title once.
    const auto nodes = [&](const char* label) {
        const std::string text = nodeText();
        size_t count = 0;
        for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
            count++;
        }
        return count;
    };
    const struct {
        uint32_t loadIndex, loadCount, tileIndex, tileCount;
        size_t loads, tiles;
    } cases[] = {
        {0, 3, 0, 2, 3, 2},
        {1, 5, 1, 4, 2, 1},
        {3, 1, 2, 1, 0, 0},
        {7, 2, 9, 1, 0, 0},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
    };
    // The second case asks for five loads from record 1 on, but there are three records, so 1 and
    // 2 remain and two nodes are drawn. A range starting at or behind the end gives none. In the
    // last case index plus count does not fit in 32 bits, and the result must still be no node.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loadIndex);
        call.loadIndex = c.loadIndex;
        call.loadCount = c.loadCount;
        call.tileIndex = c.tileIndex;
        call.tileCount = c.tileCount;
        EXPECT_EQ(nodes("> Load operation #"), c.loads);
        EXPECT_EQ(nodes("> Texture tile #"), c.tiles);
    }
}

TEST_F(DrawCallNodeTest, ATextureTileShowsItsDescriptorThenItsTileCopyOrReplacementPanel) {
    Ulvo::DrawCallTile tile;
    tile.descriptor.fmt = 0;
    tile.descriptor.siz = 3;
    tile.descriptor.line = 16;
    tile.descriptor.tmem = 0;
    tile.descriptor.palette = 0;
    tile.descriptor.cms = 2;
    tile.descriptor.cmt = 0;
    tile.descriptor.masks = 6;
    tile.descriptor.maskt = 5;
    tile.descriptor.shifts = 0;
    tile.descriptor.shiftt = 1;
    tile.descriptor.uls = 0;
    tile.descriptor.ult = 0;
    tile.descriptor.lrs = 252;
    tile.descriptor.lrt = 126;
    tile.sampleWidth = 64;
    tile.sampleHeight = 32;
    const std::string descriptor =
        "    Addressing S G_TX_CLAMP\n"
        "    Addressing T G_TX_WRAP\n"
        "    Mask S 6\n"
        "    Mask T 5\n"
        "    Shift S 0\n"
        "    Shift T 1\n"
        "    Upper left S 0 (0.00)\n"
        "    Upper left T 0 (0.00)\n"
        "    Lower right S 252 (63.00)\n"
        "    Lower right T 126 (31.50)\n"
        "    Color format: G_IM_FMT_RGBA\n"
        "    Pixel size: G_IM_SIZ_32b\n"
        "    Line 16\n"
        "    TMEM 0\n"
        "    Palette 0\n"
        "    Sample Width 64\n"
        "    Sample Height 32\n";
    // The manager finds a copy by its id, so the map key and `copy.id` must agree with the hash of
    // the tile that samples it.
    Ulvo::TileCopy& copy = manager.tileCopies()[12];
    copy.id = 12;
    copy.address = 0x00300000;
    copy.left = 16;
    copy.top = 8;
    copy.width = 320;
    copy.height = 240;
    // The texture coordinate lines need minimum <= maximum on both axes. Equal values pass, as in
    // 3 4 to 3 4, but T from 7 to 6 hides both lines even though S is valid. INT32_MAX and
    // INT32_MIN are the range before any coordinate was counted. A tile copy shows the copy's
    // fields in place of the hash and its buttons, or nothing if the manager has no such id.
    const struct {
        const char* name;
        uint64_t hash;
        bool tileCopy;
        int32_t minS, minT, maxS, maxT;
        std::string rest;
    } cases[] = {
        {"sampled from TMEM", 0x0123456789ABCDEF, false, 0, -64, 2048, 1024,
         "    Min Texcoord: 0 -64\n"
         "    Max Texcoord: 2048 1024\n"
         "    Hash: 0x0123456789abcdef [ Replace ] [ Copy hash ]\n"
         "    [ Dump TMEM ]\n"},
        {"no texture coordinate", 0xAB, false, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN,
         "    Hash: 0x00000000000000ab [ Replace ] [ Copy hash ]\n"
         "    [ Dump TMEM ]\n"},
        {"texture coordinates on one axis only", 0xAB, false, 5, 7, 5, 6,
         "    Hash: 0x00000000000000ab [ Replace ] [ Copy hash ]\n"
         "    [ Dump TMEM ]\n"},
        {"a held tile copy", 12, true, 3, 4, 3, 4,
         "    Min Texcoord: 3 4\n"
         "    Max Texcoord: 3 4\n"
         "    > Tile Copy ID 12\n"
         "        Address 3145728 / 0x300000\n"
         "        Left 16\n"
         "        Top 8\n"
         "        Width 320\n"
         "        Height 240\n"
         "    [ Dump TMEM ]\n"},
        {"a tile copy no longer held", 13, true, 0, 0, -1, -1, "    [ Dump TMEM ]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tile.hash = c.hash;
        // This decides whether the hash of the case is read as a texture hash or as a tile copy
        // id.
        tile.fastPath = c.tileCopy ? 1 : 0;
        tile.minS = c.minS;
        tile.minT = c.minT;
        tile.maxS = c.maxS;
        tile.maxT = c.maxT;
        workload.drawData.callTiles = {tile};
        call.tileCount = 1;
        const std::string text = nodeText();
        EXPECT_EQ(section(text, "> Texture tile #0:", "> Combine"), "> Texture tile #0:\n" + descriptor + c.rest)
            << text;
    }
}

// During a reveal exactly the load operation and the texture tile of the revealed workload-wide
// indices are open; outside a reveal the nodes keep what the user chose.
TEST_F(DrawCallNodeTest, ARevealOpensTheRevealedLoadAndTileAndClosesTheOthers) {
    workload.drawData.loadOperations.resize(4);
    workload.drawData.callTiles = {tileWithHash(1), tileWithHash(2), tileWithHash(3), tileWithHash(4)};
    call.loadIndex = 1;
    call.loadCount = 3;
    call.tileIndex = 1;
    call.tileCount = 3;
    // Plays the user who has opened the first load and the first tile. It runs in the frame of
    // every case, so a reveal must also close these two again and not just open its own.
    const auto openFirstOfEach = [] {
        ImGuiFrame::openNode({0, "Load operation"});
        ImGuiFrame::openNode({0, "Texture tile"});
    };
    // The case without a reveal has to come first: nodes opened by a reveal stay open in this
    // context, and without a reveal nothing would close them. The call's records start at 1, so
    // workload index 2 is its node 1 and index 3 its node 2. Index 0 lies before the call's range
    // and 4 behind it, and -1 reveals nothing of that kind.
    const struct {
        const char* name;
        bool active;
        int32_t load;
        int32_t tile;
        std::array<bool, 3> loadsOpen;
        std::array<bool, 3> tilesOpen;
    } cases[] = {
        {"no reveal", false, 2, 3, {true, false, false}, {true, false, false}},
        {"the second load and the third tile", true, 2, 3, {false, true, false}, {false, false, true}},
        {"a load only", true, 3, -1, {false, false, true}, {false, false, false}},
        {"indices of other calls", true, 0, 4, {false, false, false}, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reveal = {.active = c.active, .loadOperation = c.load, .textureTile = c.tile};
        drawNode(openFirstOfEach);
        for (int m = 0; m < 3; m++) {
            EXPECT_EQ(imgui.nodeOpen({m, "Load operation"}), c.loadsOpen[m]) << "load " << m;
            EXPECT_EQ(imgui.nodeOpen({m, "Texture tile"}), c.tilesOpen[m]) << "tile " << m;
        }
    }
}

// A revealed node far down the call is scrolled to the top of the view.
TEST_F(DrawCallNodeTest, ARevealScrollsToTheRevealedNode) {
    constexpr uint32_t count = 400;  // closed nodes taller than the window
    workload.drawData.loadOperations.resize(count);
    workload.drawData.callTiles.resize(count);
    call.loadCount = count;
    call.tileCount = count;
    const struct {
        const char* name;
        Ulvo::DrawCallReveal reveal;
        bool scrolled;
    } cases[] = {
        {"no reveal", {.active = false, .loadOperation = 390, .textureTile = -1}, false},
        {"a load near the end", {.active = true, .loadOperation = 390, .textureTile = -1}, true},
        {"a tile near the end", {.active = true, .loadOperation = -1, .textureTile = 390}, true},
        {"nothing of this call", {.active = true, .loadOperation = -1, .textureTile = -1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A context of its own for each case keeps the scroll position of the case before from
        // counting in this one. That is also why the frame is drawn here and not through
        // `drawNode`, which uses the fixture's context.
        ImGuiFrame fresh;
        reveal = c.reveal;
        // The scroll asked for in one frame moves the window in the next.
        for (int frame = 0; frame < 2; frame++) {
            fresh.draw([&] {
                Ulvo::TextureReplacementPanel replacementPanel = panel();
                const Ulvo::DrawCallNodeTools tools{.textureCache = cache_.get(), .replacementPanel = replacementPanel};
                Ulvo::drawCallNode({workload, pair, projection, call}, tools, reveal, key, createPreset);
            });
        }
        // Entry 390 of 400 lies far below 1000 pixels, so the limit separates a view that followed
        // the reveal from one that stayed at the top, without depending on the exact height of a
        // row.
        EXPECT_EQ(fresh.scrollY() > 1000.0f, c.scrolled) << fresh.scrollY();
    }
}

TEST_F(DrawCallNodeTest, RegisterLinesShowTheColoursAndTheFillColourAsThePairsPixelSizeHoldsIt) {
    call.primColor = {1.0f, 0.5f, 0.25f, 0.125f};
    call.primLOD = {0.75f, 0.0625f};
    call.primDepth = {0.5f, -1.0f};
    call.envColor = {0.0f, 0.1f, 0.2f, 0.3f};
    call.fogColor = {0.4f, 0.5f, 0.6f, 0.7f};
    call.blendColor = {0.8f, 0.9f, 1.0f, 0.0f};
    call.convertK = {175, -43, -89, 222, 114, 42};
    call.keyCenter = {0.25f, 0.5f, 0.75f};
    call.keyScale = {2.0f, 4.0f, 8.0f};
    // The scissor is printed in its raw units, unlike the "Rect" line, which adds the corners in
    // pixels.
    call.scissor = Ulvo::FixedRect(0, 4, 1280, 960);
    call.scissorMode = 2;
    // Size 3 holds four bytes: in 0xFF800040 they give 255/255, 128/255 = 0.501961, 0 and 64/255 =
    // 0.250980. The smaller sizes use five bits for each colour and one for alpha: the low half
    // 0xF801 is red 31, green 0, blue 0, alpha 1, and 0x07C0 has just the green bits set. Size 1
    // is decoded the same way, so 0x3E is full blue with alpha 0.
    const struct {
        uint8_t colorSiz;
        uint32_t fillColor;
        const char* fillLine;
    } cases[] = {
        {3, 0xFF800040, "Fill color: 1.000000 0.501961 0.000000 0.250980"},
        // 16-bit images keep two pixels in the word; the low one is shown.
        {2, 0x0001F801, "Fill color: 1.000000 0.000000 0.000000 1.000000"},
        {2, 0xF80107C0, "Fill color: 0.000000 1.000000 0.000000 0.000000"},
        {1, 0x0000003E, "Fill color: 0.000000 0.000000 1.000000 0.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fillLine);
        pair.colorSiz = c.colorSiz;
        call.fillColor = c.fillColor;
        const std::string text = nodeText();
        EXPECT_EQ(section(text, "Prim color", "[ Dump Pixel Shader ]"),
                  "Prim color: 1.000000 0.500000 0.250000 0.125000\n"
                  "Prim LOD (Frac/Min): 0.750000 0.062500\n"
                  "Prim depth (Z/DZ): 0.500000 -1.000000\n"
                  "Env color: 0.000000 0.100000 0.200000 0.300000\n"
                  "Fog color: 0.400000 0.500000 0.600000 0.700000\n" +
                      std::string(c.fillLine) +
                      "\n"
                      "Blend color: 0.800000 0.900000 1.000000 0.000000\n"
                      "Convert K: 175 -43 -89 222 114 42\n"
                      "Key center: 0.250000 0.500000 0.750000\n"
                      "Key scale: 2.000000 4.000000 8.000000\n"
                      "Scissor: 0 4 1280 960\n"
                      "Scissor Mode: 2\n")
            << text;
    }
}

// The node's parts in order, the mode nodes closed.
TEST_F(DrawCallNodeTest, ThePartsFollowInOrder) {
    // Bit 8 is the attribute named "Texture", which the list of parts below expects after the
    // heading.
    call.attributesChanged = 1u << 8;
    workload.drawData.loadOperations.resize(1);
    workload.drawData.callTiles = {tileWithHash(5)};
    call.loadCount = 1;
    call.tileCount = 1;
    const std::string text = nodeText();
    // The values are the defaults of an empty call, such as 65535/0 for the matrix range. The
    // newline in "Texture\n" keeps that entry from matching "Texture tile".
    const std::vector<std::string> parts = {"[ Create draw call mod ]",
                                            "Draw Attributes Changed",
                                            "Texture\n",
                                            "Triangle count: 0",
                                            "Face Indices Start: 0",
                                            "> Vertex contents",
                                            "> Min/Max model matrix: 65535/0",
                                            "> Load operation #0:",
                                            "> Texture tile #0:",
                                            "> Combine: 0 0",
                                            "> Other mode low: 0",
                                            "> Other mode high: 0",
                                            "> Geometry mode: 0",
                                            "Prim color:",
                                            "Scissor Mode: 0",
                                            "[ Dump Pixel Shader ]",
                                            "[ Dump Vertex Shader ]"};
    size_t at = 0;
    for (const std::string& part : parts) {
        // Each search starts where the last hit ended, so a part that is present but too early
        // counts as missing. The assertion stops the test there, because without a position the
        // following searches would mean nothing.
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " after position " << at << " in\n" << text;
        at = found + part.size();
    }
}

TEST_F(DrawCallNodeTest, CreateDrawCallModWritesTheKeyOfTheCallsOwnTilesAndSetsTheFlag) {
    call.combine = {0x00FC1234, 0xFF5FFEF8};
    call.otherModeL = 0x0C192078;
    call.otherModeH = 0x00102C00;
    call.geometryMode = 0x00220405;
    // Tiles 0 and 1 belong to another call; this call's second tile samples tile copy 12.
    workload.drawData.callTiles = {tileWithHash(0xD0), tileWithHash(0xD1), tileWithHash(0xAAAA), tileWithHash(12, true),
                                   tileWithHash(0xD4)};
    // Selects records 2 and 3, so the hashes of the tiles on both sides, 0xD1 and 0xD4, must not
    // get into the key.
    call.tileIndex = 2;
    call.tileCount = 2;
    key.tmemHashes.fill(0x5151);
    key.reserved = 0x99;

    // A frame without a press must leave the key and the flag as they were, even though the button
    // is drawn.
    drawNode();
    EXPECT_FALSE(createPreset);
    EXPECT_EQ(key.tmemHashes[0], 0x5151u);

    imgui.press("Create draw call mod");
    drawNode();
    EXPECT_TRUE(createPreset);
    // The hashes fill the key from the front in tile order, and the tile copy contributes its id
    // 12 like a hash. The remaining six entries must be zero, not the 0x5151 put there before.
    EXPECT_EQ(key.tmemHashes, (std::array<uint64_t, 8>{0xAAAA, 12}));
    EXPECT_EQ(key.combineL, 0x00FC1234u);
    EXPECT_EQ(key.combineH, 0xFF5FFEF8u);
    EXPECT_EQ(key.otherModeL, 0x0C192078u);
    EXPECT_EQ(key.otherModeH, 0x00102C00u);
    EXPECT_EQ(key.geometryMode, 0x00220405u);
    EXPECT_EQ(key.reserved, 0x99u);

    // A call without tiles leaves every hash zero.
    call.tileCount = 0;
    imgui.press("Create draw call mod");
    drawNode();
    // The key still held 0xAAAA and 12 from the first press, so this also shows that a new press
    // clears old hashes.
    EXPECT_EQ(key.tmemHashes, (std::array<uint64_t, 8>{}));
}

// "Replace" under a texture tile adds the chosen image with the shift the call's modes give:
// "Auto" unless the call copies or samples by point, whatever its filter bits say otherwise.
TEST_F(DrawCallNodeTest, AReplacementAddedFromATileGetsTheShiftOfTheCallsModes) {
    Ulvo::ReplacementDatabase database = replacement_packs::database({}, 5);
    const fs::path pack = writePack("pack", &database, {{"new.png", replacement_packs::solidPng(8, 8)}});
    // The image is added to a loaded pack, so the cases below mean nothing if loading failed.
    ASSERT_TRUE(load({pack}));
    // Bits 12 and 13 hold the filter and bits 20 and 21 the cycle type. 0x00202000 has the
    // bilinear filter but is a copy, so it gets None, while 0x00102000 with the same filter in two
    // cycles gets Auto.
    const struct {
        const char* name;
        uint32_t otherModeH;
        ReplacementShift shift;
    } cases[] = {
        {"one cycle, filter bits 1", 0x00001000, ReplacementShift::Auto},
        {"two cycles, bilinear", 0x00102000, ReplacementShift::Auto},
        {"copy, bilinear", 0x00202000, ReplacementShift::None},
        {"copy, filter bits 1", 0x00201000, ReplacementShift::None},
        {"one cycle, point", 0x00000000, ReplacementShift::None},
    };
    uint64_t hash = 0x1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a hash of its own, 0x1001 for the first. With a repeated one the lookup
        // could find the replacement and shift of an earlier case.
        hash++;
        call.otherModeH = c.otherModeH;
        workload.drawData.callTiles = {tileWithHash(0x77), tileWithHash(hash)};
        call.tileCount = 2;
        // The image lies directly in the pack's folder, so the entry must store it as "new.png",
        // relative to the pack.
        dialog.answers = {pack / "new.png"};
        imgui.pressAt({1, "Texture tile", "Replace"});
        // The button is inside the tile's node, so the node has to be open in the very frame that
        // takes the press.
        drawNode([] {
            ImGuiFrame::openNode({1, "Texture tile"});
        });
        const std::optional<Ulvo::ResolvedReplacement> added = cache_->findReplacementEntry(hash);
        ASSERT_TRUE(added.has_value());
        EXPECT_EQ(added->shift, c.shift);
        EXPECT_EQ(added->relativePath, "new.png");
        // The other tile draws the same "Replace" button. Its hash must stay without an entry, or
        // the press reached the wrong tile.
        EXPECT_FALSE(cache_->findReplacementEntry(0x77).has_value());
    }
}

TEST_F(DrawCallNodeTest, DumpButtonsWriteThePressedTilesTmemAndTheCallsShaderText) {
    std::vector<uint8_t> tmem(2048);
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    cache_->queueGPUUpload(0xBEEF, 1, tmem.data(), static_cast<int32_t>(tmem.size()), 32, 16, 0, {}, false);
    // The upload is only queued above; the dump can find the texture in the cache once the queue
    // has been worked off.
    cache_->waitForUploadQueue();
    workload.drawData.callTiles = {tileWithHash(0xBAD), tileWithHash(0xBEEF)};
    call.tileCount = 2;
    call.shaderDesc.ccL = 0x00FC1234;
    call.shaderDesc.ccH = 0xFF5FFEF8;
    call.shaderDesc.omH = 0x00102000;
    // The expected texts come from the same description the call holds, so the test checks which
    // text each button writes, not how the shaders are generated.
    const Ulvo::RasterShader::ShaderText shaders = Ulvo::RasterShader::generateShaderText(call.shaderDesc);
    const auto openTiles = [] {
        ImGuiFrame::openNode({0, "Texture tile"});
        ImGuiFrame::openNode({1, "Texture tile"});
    };

    const fs::path dump = folder_.path() / "tile.bin";
    dialog.answers = {dump};
    imgui.pressAt({1, "Texture tile", "Dump TMEM"});
    drawNode(openTiles);
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.requests[0].filters, (std::vector<Ulvo::FileFilter>{{"BIN Files", "bin"}}));
    EXPECT_EQ(readFile(dump), std::string(tmem.begin(), tmem.end()));

    // The first tile's texture is not cached: nothing is asked.
    imgui.pressAt({0, "Texture tile", "Dump TMEM"});
    drawNode(openTiles);
    EXPECT_EQ(dialog.requests.size(), 1u);

    const fs::path vertex = folder_.path() / "vertex.hlsl";
    const fs::path pixel = folder_.path() / "pixel.hlsl";
    // The answers are in the order of the presses below, vertex first. If the buttons were
    // swapped, each file would hold the other's text and both comparisons would fail.
    dialog.answers = {vertex, pixel};
    imgui.press("Dump Vertex Shader");
    drawNode();
    imgui.press("Dump Pixel Shader");
    drawNode();
    // One request from the TMEM dump and two from the shader buttons; the press on the uncached
    // tile added none.
    ASSERT_EQ(dialog.requests.size(), 3u);
    EXPECT_EQ(dialog.requests[2].filters, (std::vector<Ulvo::FileFilter>{{"HLSL", "hlsl"}}));
    EXPECT_EQ(readFile(vertex), shaders.vertex);
    EXPECT_EQ(readFile(pixel), shaders.pixel);
}

}  // namespace

}  // namespace draw_call_node_test
