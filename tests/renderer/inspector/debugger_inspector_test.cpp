// The Debugger tab: its highlight colours and frame statistics, the reveal a warning starts,
// the free camera, the VI lines, the view controls drawn in a headless ImGui frame, and the pick
// popup over synthetic workloads.
#include "ulvo/debugger_inspector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imgui_frame.h"
#include "ulvo/color_conversions.h"
#include "ulvo/draw_call_presets.h"
#include "ulvo/matrix_helpers.h"
#include "ulvo/state.h"
#include "ulvo/vector_functions.h"
#include "ulvo/vi.h"
#include "workload_builder.h"

namespace debugger_inspector_test {

namespace {

using Ulvo::DrawCallIndices;
using Ulvo::ProjectionType;

// The expected colour of a call under the cursor, compared with hoverHighlightColor below so that
// the other tests can rely on it.
constexpr uint32_t hover = 0xFF00FF7F;
// The expected colour when a highlight mode is on but the call has nothing to be coloured by, such
// as no tiles or no transform group. It differs from 0, which means no highlight.
constexpr uint32_t grey = 0x4040407F;

// GoogleTest builds a new fixture for every test, so settings and workloads do not carry over from
// one test to the next.
class DebuggerInspectorTest : public testing::Test {
protected:
    std::string drawnText() {
        Ulvo::DrawCallKey key;
        // Starts as true so that the check after the frame proves draw() writes the flag; a draw
        // that left it alone would fail.
        bool createPreset = true;
        std::string text = frame.text([&] {
            inspector.draw(vi, builder.workload, nullptr, nullptr, key, createPreset);
        });
        EXPECT_FALSE(createPreset);
        return text;
    }
    void drawTab() {
        Ulvo::DrawCallKey key;
        bool createPreset = false;
        frame.draw([&] {
            inspector.draw(vi, builder.workload, nullptr, nullptr, key, createPreset);
        });
    }
    // A mouse click at `position`: pressed in one frame, released in the next.
    void clickAt(ImVec2 position) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = position;
        // The first frame keeps the button up at the new position, so ImGui knows what is hovered
        // before the press arrives. Without it the press could be judged by the old mouse
        // position.
        for (const bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            drawTab();
        }
    }
    // Indexes straight into the workload without a range check, so only pass indices of calls the
    // builder has added.
    Ulvo::DrawCall& callAt(const DrawCallIndices& at) {
        return builder.workload.framebufferPairs[at.pairIndex].projections[at.projectionIndex].drawCalls[at.callIndex];
    }

    // Has to be declared before the inspector: members are initialised in this order, and the
    // inspector's constructor already writes to the state.
    Ulvo::DebuggerState state;
    Ulvo::DebuggerInspector inspector{state};
    test_workload::Builder builder;
    Ulvo::VI vi;
    ImGuiFrame frame;
};

TEST_F(DebuggerInspectorTest, StartsWithItsInitialValuesInTheStatesSettings) {
    // The fixture's inspector has already set its initial values, so these are changed first. The
    // second inspector on the same state must then put them back.
    state.paused = true;
    state.selectedPair = 3;
    state.interpolationWeight = 0.25f;
    state.camera.enabled = true;
    const Ulvo::DebuggerInspector fresh(state);
    EXPECT_FALSE(state.paused);
    EXPECT_EQ(state.selectedPair, -1);
    EXPECT_EQ(state.interpolationWeight, 1.0f);
    EXPECT_FALSE(state.camera.enabled);
    EXPECT_EQ(fresh.revealLoadOperation, -1);
    EXPECT_EQ(fresh.revealTextureTile, -1);
    EXPECT_EQ(fresh.viewDrawCall, -1);
    EXPECT_EQ(fresh.hoveredCall, std::nullopt);
    EXPECT_FALSE(fresh.revealSelection);
    // The inspector edits the State's settings in place.
    inspector.interpolationWeight = 0.5f;
    // viewFramebuffer and selectedPair are the same setting under two names, so a write through
    // the inspector shows in the state at once.
    inspector.viewFramebuffer = 2;
    EXPECT_EQ(state.interpolationWeight, 0.5f);
    EXPECT_EQ(state.selectedPair, 2);
}

TEST_F(DebuggerInspectorTest, NativeSamplerColoursFollowTheCallsTiles) {
    struct Case {
        const char* name;
        // Zero marks a tile without a native sampler and any other value one with it, so {0, 3, 0}
        // counts as some native.
        std::vector<int32_t> samplers;  // the call's tiles
        uint32_t colour;
    };
    const Case cases[] = {
        {"all native", {1, 3}, Ulvo::float4ToRGBA32({0.25f, 0.75f, 0.25f, 0.5f})},
        {"some native", {0, 3, 0}, Ulvo::float4ToRGBA32({0.25f, 0.25f, 0.75f, 0.5f})},
        {"none native", {0, 0}, Ulvo::float4ToRGBA32({0.75f, 0.25f, 0.25f, 0.5f})},
        {"no tile", {}, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ulvo::Workload workload;
        // The call's tiles start at index 2, behind a native tile and a non-native one. Code that
        // ignored tileIndex would count those two and return the mixed colour for "none native".
        workload.drawData.rdpTiles.resize(2);  // another call's tiles come first
        workload.drawData.rdpTiles[0].nativeSampler = 1;
        Ulvo::DrawCall call;
        call.tileIndex = 2;
        call.tileCount = static_cast<uint32_t>(c.samplers.size());
        for (const int32_t sampler : c.samplers) {
            workload.drawData.rdpTiles.emplace_back().nativeSampler = sampler;
        }
        EXPECT_EQ(Ulvo::nativeSamplerHighlightColor(workload, call), c.colour);
    }
    // A tile range past the recorded tiles counts only what is there.
    Ulvo::Workload workload;
    // With one recorded tile and a range of 5 to 7, nothing is left to count. The result is the
    // same grey as for a call without tiles, and nothing is read out of bounds.
    workload.drawData.rdpTiles.resize(1);
    Ulvo::DrawCall call;
    call.tileIndex = 5;
    call.tileCount = 3;
    EXPECT_EQ(Ulvo::nativeSamplerHighlightColor(workload, call), grey);
}

TEST_F(DebuggerInspectorTest, TransformGroupColoursStayTheSameFromFrameToFrame) {
    Ulvo::DrawData& data = builder.workload.drawData;
    // The groups cover the three kinds of id: 0 gives grey, 77 an ordinary group with its own
    // colour, and -1 matrices that are coloured one by one.
    data.transformGroups.resize(3);
    data.transformGroups[0].id = 0;
    data.transformGroups[1].id = 77;
    data.transformGroups[2].id = -1;
    // Maps a matrix index to a group index. Matrix 1 leads to group 1 with id 77, while matrices 2
    // and 3 both lead to group 2 with id -1.
    data.worldTransformGroupIndices = {0, 1, 2, 2};
    Ulvo::DrawCall call;
    call.minWorldIndex = 0;
    EXPECT_EQ(Ulvo::transformGroupHighlightColor(builder.workload, call), grey);

    call.minWorldIndex = 1;
    // The group's id is the seed, so each matrix of a group gets the same colour. nextRandomFloat
    // advances the seed, which makes the order of the two draws matter: the first goes into green,
    // the second into red.
    uint32_t seed = 77;
    const float r1 = Ulvo::nextRandomFloat(seed);
    const float r2 = Ulvo::nextRandomFloat(seed);
    const uint32_t grouped = Ulvo::transformGroupHighlightColor(builder.workload, call);
    EXPECT_EQ(grouped, Ulvo::float4ToRGBA32({0.25f + 0.75f * r2, 0.25f * r1, 0.0f, 0.5f}));
    // A second call with the same input must return the same colour; a generator kept between
    // calls would make the highlight flicker.
    EXPECT_EQ(Ulvo::transformGroupHighlightColor(builder.workload, call), grouped);

    // Ungrouped matrices draw their colour from the matrix index: two indices, two colours.
    call.minWorldIndex = 3;
    // Here the seed is the matrix index and not the id, which is -1 for every ungrouped matrix.
    // The first draw goes into blue and the second into green, with no red, so these colours stay
    // apart from the reddish ones of groups.
    seed = 3;
    const float u1 = Ulvo::nextRandomFloat(seed);
    const float u2 = Ulvo::nextRandomFloat(seed);
    EXPECT_EQ(Ulvo::transformGroupHighlightColor(builder.workload, call),
              Ulvo::float4ToRGBA32({0.0f, 0.25f * u2, 0.25f + 0.75f * u1, 0.5f}));
    Ulvo::DrawCall other = call;
    // Matrix 2 shares group 2 with matrix 3, so a colour taken from the group would be equal for
    // both.
    other.minWorldIndex = 2;
    EXPECT_NE(Ulvo::transformGroupHighlightColor(builder.workload, other),
              Ulvo::transformGroupHighlightColor(builder.workload, call));

    // No recorded group (no matrix, or one past the records): grey.
    call.minWorldIndex = 0xFFFF;
    EXPECT_EQ(Ulvo::transformGroupHighlightColor(builder.workload, call), grey);
}

TEST_F(DebuggerInspectorTest, TheHoverColourAndItsTargets) {
    EXPECT_EQ(Ulvo::hoverHighlightColor(), hover);
    builder.pair().projection(ProjectionType::Rectangle);
    for (int n = 0; n < 5; n++) {
        builder.call();
    }
    // The third and fourth fields are the first call and the number of calls: 1 and 2 colour calls
    // 1 and 2.
    Ulvo::highlightS2DCommandCalls(builder.workload, Ulvo::FastPathGroup{0, 0, 1, 2, 0});
    inspector.highlightCall(builder.workload, {0, 0, 4});
    inspector.highlightCall(builder.workload, {0, 0, 5});  // not in the workload
    // Call 0 and call 3 border the coloured range and show that it is neither one too early nor
    // one too long.
    const uint32_t expected[] = {0, hover, hover, 0, hover};
    for (uint32_t k = 0; k < 5; k++) {
        EXPECT_EQ(callAt({0, 0, k}).highlightColor, expected[k]) << k;
    }
    // A command whose calls run past the projection's colours only those there; negative
    // fields colour nothing.
    Ulvo::highlightS2DCommandCalls(builder.workload, Ulvo::FastPathGroup{0, 0, 3, 100, 0});
    EXPECT_EQ(callAt({0, 0, 3}).highlightColor, hover);
    // A negative pair index and, in the next line, a negative count. Call 0 is the first call both
    // would reach if the fields were used as they are or clamped to 0, so it is the one checked.
    Ulvo::highlightS2DCommandCalls(builder.workload, Ulvo::FastPathGroup{-1, 0, 0, 1, 0});
    Ulvo::highlightS2DCommandCalls(builder.workload, Ulvo::FastPathGroup{0, 0, 0, -4, 0});
    EXPECT_EQ(callAt({0, 0, 0}).highlightColor, 0u);
}

TEST_F(DebuggerInspectorTest, StatisticsCountCallsTrianglesPairsAndSynchronizations) {
    // The counts to expect are 2 + 1 + 1 = 4 calls and 2 + 1 + 3 = 6 triangles. The rectangle call
    // counts as a draw call but adds no triangles.
    builder.pair().projection(ProjectionType::Perspective);
    builder.triangles({{}, {}});
    builder.triangles({{}});
    builder.projection(ProjectionType::Rectangle);
    builder.call();
    builder.pair();  // flagged to be rendered before the next pair samples it
    builder.workload.framebufferPairs[1].needsSync = true;
    builder.pair().projection(ProjectionType::Orthographic);
    builder.triangles({{}, {}, {}});
    const Ulvo::FrameStatistics statistics = inspector.updateFrame(builder.workload);
    EXPECT_EQ(statistics.drawCalls, 4u);
    EXPECT_EQ(statistics.triangles, 6u);
    EXPECT_EQ(statistics.framebufferPairs, 3u);
    EXPECT_EQ(statistics.rdramSynchronizations, 2u);  // the flagged one and the last

    // An empty workload has no last pair, so the synchronization otherwise counted for it must not
    // appear. The four counts are unsigned, and their sum is used as one check that all are 0.
    test_workload::Builder nothing;
    const Ulvo::FrameStatistics empty = inspector.updateFrame(nothing.workload);
    EXPECT_EQ(empty.drawCalls + empty.triangles + empty.framebufferPairs + empty.rdramSynchronizations, 0u);
}

TEST_F(DebuggerInspectorTest, TheFramePassRecoloursEveryCallButTheHoveredOne) {
    builder.pair().projection(ProjectionType::Perspective);
    // Without tiles, this call must turn grey in the native sampler mode used at the end.
    builder.call().tileCount = 0;
    builder.call();
    builder.projection(ProjectionType::Rectangle);
    builder.call();
    // One matrix in one group with id 5. Both perspective calls are pointed at it below, so the
    // transform group mode has a real colour for them.
    builder.workload.drawData.worldTransformGroupIndices = {0};
    builder.workload.drawData.transformGroups.resize(1);
    builder.workload.drawData.transformGroups[0].id = 5;
    for (uint32_t k = 0; k < 2; k++) {
        callAt({0, 0, k}).minWorldIndex = 0;
    }
    // All calls start out with a leftover hover colour, so a later 0 proves that the pass has
    // reset it.
    for (const DrawCallIndices& at : {DrawCallIndices{0, 0, 0}, DrawCallIndices{0, 0, 1}, DrawCallIndices{0, 1, 0}}) {
        callAt(at).highlightColor = hover;
    }

    // The call (0, 0, 0) is reset like any other while nothing is hovered.
    inspector.updateFrame(builder.workload);
    EXPECT_EQ(callAt({0, 0, 0}).highlightColor, 0u);

    inspector.viewTransformGroups = true;
    // The previous pass cleared this colour. It is set again along with hoveredCall, since the
    // pass only leaves a hovered call's colour alone and does not apply it.
    callAt({0, 0, 1}).highlightColor = hover;
    inspector.hoveredCall = DrawCallIndices{0, 0, 1};
    inspector.updateFrame(builder.workload);
    EXPECT_EQ(callAt({0, 0, 0}).highlightColor,
              Ulvo::transformGroupHighlightColor(builder.workload, callAt({0, 0, 0})));
    EXPECT_EQ(callAt({0, 0, 1}).highlightColor, hover);
    EXPECT_EQ(callAt({0, 1, 0}).highlightColor, 0u);  // rectangles have no transform group

    inspector.viewNativeSamplers = true;  // wins over transform groups, for every kind
    inspector.updateFrame(builder.workload);
    EXPECT_EQ(callAt({0, 0, 0}).highlightColor, grey);
    EXPECT_EQ(callAt({0, 1, 0}).highlightColor, grey);
}

TEST_F(DebuggerInspectorTest, TheViewedImageIsThePairsColourOrDepthImage) {
    builder.pair().pair();
    builder.workload.framebufferPairs[1].colorAddress = 0x100000;
    builder.workload.framebufferPairs[1].depthAddress = 0x200000;
    // Selects the second pair, which alone has addresses set, so an inspector that always took the
    // first pair would fail.
    inspector.viewFramebuffer = 1;
    inspector.updateFrame(builder.workload);
    EXPECT_EQ(inspector.viewedImageAddress, 0x100000u);
    // The address is worked out in updateFrame, so switching the setting shows only after another
    // pass.
    inspector.viewDepthBuffer = true;
    inspector.updateFrame(builder.workload);
    EXPECT_EQ(inspector.viewedImageAddress, 0x200000u);
}

TEST_F(DebuggerInspectorTest, AWarningRevealsTheCallItNames) {
    builder.pair().projection(ProjectionType::Perspective);
    // The first call covers loads 0 and 1 and tile 0. Its fields are filled in before the builder
    // adds anything else to the workload.
    Ulvo::DrawCall& first = builder.call();
    first.loadIndex = 0;
    first.loadCount = 2;
    first.tileIndex = 0;
    first.tileCount = 1;
    // Two projections are added so that the second call sits at {1, 1, 0}. Its pair and projection
    // indices differ from the first call's, and a search that mixed them up would show.
    builder.pair().projection(ProjectionType::Rectangle).projection(ProjectionType::Rectangle);
    Ulvo::DrawCall& second = builder.call();
    // The second call covers loads 1 to 3 and tiles 1 and 2, so load 4 and tile 3 are the first
    // indices past every call.
    second.loadIndex = 1;  // overlaps the first call's loads: the later call stands
    second.loadCount = 3;
    second.tileIndex = 1;
    second.tileCount = 2;
    struct Case {
        const char* name;
        // The kind comes first: 0 for a load, 1 for a tile, 2 for a draw call. For loads and tiles
        // only the first of the three indices is used, as the load or tile number; for a draw call
        // they are pair, projection and call.
        Ulvo::WorkloadWarning warning;
        bool reveals;
        DrawCallIndices selected;
        int32_t load;
        int32_t tile;
    };
    // A draw call warning is taken as it stands, even when its call does not exist: {7, 0, 3} is
    // selected. It also resets both reveal indices to -1. In rows that reveal nothing, the last
    // three values are placeholders and are not compared.
    const Case cases[] = {
        // A load or tile warning sets only its own reveal index.
        {"load of the first call", {0, "", {0, 0, 0}}, true, {0, 0, 0}, 0, 9},
        {"load of both calls", {0, "", {1, 0, 0}}, true, {1, 1, 0}, 1, 9},
        {"load after every call", {0, "", {4, 0, 0}}, false, {}, -1, -1},
        {"negative load", {0, "", {-1, 0, 0}}, false, {}, -1, -1},
        {"tile of the second call", {1, "", {2, 0, 0}}, true, {1, 1, 0}, 9, 2},
        {"tile after every call", {1, "", {3, 0, 0}}, false, {}, -1, -1},
        {"draw call", {2, "", {1, 1, 0}}, true, {1, 1, 0}, -1, -1},
        {"draw call outside the workload", {2, "", {7, 0, 3}}, true, {7, 0, 3}, -1, -1},
        {"unknown kind", {9, "", {0, 0, 0}}, false, {}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state and inspector per row keep one warning's reveal from showing up in the next.
        Ulvo::DebuggerState fresh;
        Ulvo::DebuggerInspector revealing(fresh);
        // The values 5 and 9 occur in no expected result of a real reveal, which tells an index
        // left alone (9) from one reset to -1.
        revealing.selectedCall = {5, 5, 5};
        revealing.revealLoadOperation = 9;
        revealing.revealTextureTile = 9;
        revealing.revealWarning(builder.workload, c.warning);
        EXPECT_EQ(revealing.revealSelection, c.reveals);
        if (c.reveals) {
            EXPECT_EQ(revealing.selectedCall, c.selected);
            EXPECT_EQ(revealing.revealLoadOperation, c.load);
            EXPECT_EQ(revealing.revealTextureTile, c.tile);
        } else {
            EXPECT_EQ(revealing.selectedCall, (DrawCallIndices{5, 5, 5}));
        }
    }
}

TEST_F(DebuggerInspectorTest, TheCameraStartsFromAProjectionsTransform) {
    // The projection uses transform 1. Index 0 holds identity matrices in both lists, so reading
    // the first entry instead would be noticed.
    builder.pair().projection(ProjectionType::Perspective, 1);
    Ulvo::DrawData& data = builder.workload.drawData;
    Ulvo::float4x4 view = Ulvo::identityMatrix4();
    // Moves by 1, 2, 3 in the fourth row. The inverse must then move back, which the check on
    // inverseView[3].x against -1 confirms independently of the library's own inverse.
    view[3] = Ulvo::float4{1.0f, 2.0f, 3.0f, 1.0f};
    // A perspective matrix with near 1 and far 100.
    Ulvo::float4x4 projection{};
    projection[0].x = 1.0f;
    projection[1].y = 1.0f;
    // Depth terms for near n and far f: -(f + n) / (f - n) = -101 / 99 here, and -2 * f * n / (f -
    // n) = -200 / 99 in the fourth row.
    projection[2].z = -101.0f / 99.0f;
    projection[2].w = -1.0f;
    projection[3].z = -200.0f / 99.0f;
    data.viewTransforms = {Ulvo::identityMatrix4(), view};
    data.projTransforms = {Ulvo::identityMatrix4(), projection};
    // A stale value written through the inspector. It must read 0 in the state afterwards, so
    // starting the camera also clears this field.
    inspector.freeCamera.reserved = 7;
    inspector.initCameraFromProjection(builder.workload, 0, 0);
    EXPECT_TRUE(state.camera.enabled);
    EXPECT_EQ(state.camera.reserved, 0u);
    EXPECT_EQ(state.camera.view, view);
    EXPECT_EQ(state.camera.projection, projection);
    EXPECT_EQ(state.camera.inverseView, Ulvo::inverse(view));
    EXPECT_NEAR(state.camera.inverseView[3].x, -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(state.camera.nearPlane, Ulvo::projectionNearPlane(projection));
    EXPECT_FLOAT_EQ(state.camera.farPlane, Ulvo::projectionFarPlane(projection));
    EXPECT_FLOAT_EQ(state.camera.fieldOfView, Ulvo::projectionFov(projection));
}

TEST_F(DebuggerInspectorTest, TurningTheCameraOnWithoutPerspectiveOnlyEnablesIt) {
    // An orthographic projection is no source for the camera, so the checkbox must not copy its
    // matrices.
    builder.pair().projection(ProjectionType::Orthographic);
    frame.pressInChild("##debugger", "Free Camera Enabled");
    // Two frames are drawn so that the simulated press can be taken up and completed before the
    // state is checked.
    drawTab();
    drawTab();
    EXPECT_TRUE(state.camera.enabled);
    // The identity view and all-zero projection are what the camera held before, so nothing was
    // copied into it.
    EXPECT_EQ(state.camera.view, Ulvo::identityMatrix4());
    EXPECT_EQ(state.camera.projection, Ulvo::float4x4{});
}

TEST_F(DebuggerInspectorTest, AnEmptyWorkloadShowsNothingToChoose) {
    // With no pairs the only value left is -1, so a selection kept from a larger workload has to
    // fall back to it.
    inspector.viewFramebuffer = 3;
    const std::string text = drawnText();
    EXPECT_EQ(inspector.viewFramebuffer, -1);
    EXPECT_EQ(inspector.viewDrawCall, -1);
    // The upper limit for the call setting is the call count, and not the last index as for pairs,
    // so 5 becomes 0 here. The default of -1 was within range and stayed as it was in the first
    // draw.
    inspector.viewDrawCall = 5;
    drawTab();
    EXPECT_EQ(inspector.viewDrawCall, 0);  // the call count, 0
    EXPECT_NE(text.find("Draw calls: 0\nTriangles: 0\nFramebuffer Pairs: 0\nRDRAM Synchronizations: 0"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Framebuffers #"), std::string::npos);
}

TEST_F(DebuggerInspectorTest, TheSlidersAreCutToTheWorkload) {
    // Two pairs allow values from -1 to 1, and two calls allow values up to 2.
    builder.pair().pair().projection(ProjectionType::Rectangle);
    builder.call();
    builder.call();
    inspector.viewFramebuffer = 5;
    inspector.viewDrawCall = 2;  // the call count itself is a value
    drawTab();
    EXPECT_EQ(inspector.viewFramebuffer, 1);
    EXPECT_EQ(inspector.viewDrawCall, 2);
    // One above the call count, the smallest value that has to be cut.
    inspector.viewDrawCall = 3;
    drawTab();
    EXPECT_EQ(inspector.viewDrawCall, 2);
    // With a pair viewed the depth checkbox works.
    frame.pressInChild("##debugger", "View Depth Buffer");
    // The press needs the following frames to take effect, as with the camera checkbox.
    drawTab();
    drawTab();
    EXPECT_TRUE(inspector.viewDepthBuffer);
    // The press gave the checkbox the focus: its rectangle. With no pair viewed (-1) a click on
    // it does nothing; with one viewed the same click clears it.
    ImGuiWindow* debugger = GImGui->NavWindow;
    ASSERT_NE(debugger, nullptr);
    // ImGui stores the focused item's rectangle relative to its window, while the mouse position
    // is absolute, so it is converted before its centre is used.
    const ImVec2 checkbox = ImGui::WindowRectRelToAbs(debugger, debugger->NavRectRel[0]).GetCenter();
    // The disabled case comes first: it must leave the box checked, so that the click in the
    // enabled case has something to clear.
    for (const int32_t viewed : {-1, 1}) {
        SCOPED_TRACE(viewed);
        inspector.viewFramebuffer = viewed;
        clickAt(checkbox);
        EXPECT_EQ(inspector.viewDepthBuffer, viewed < 0);
    }
}

TEST_F(DebuggerInspectorTest, PauseTogglesByTheButtonAndByF4) {
    frame.pressInChild("##debugger", "Pause (F4)");
    drawTab();
    drawTab();
    EXPECT_TRUE(state.paused);
    // The label follows the state in the next drawn frame, so the button names what a press would
    // do.
    EXPECT_NE(drawnText().find("Resume (F4)"), std::string::npos);
    ImGui::GetIO().KeysDown[61] = true;  // F4 as the SDL backend reports it
    drawTab();
    EXPECT_FALSE(state.paused);
    // The toggle belongs to the press alone. After the release another frame is drawn to show that
    // letting the key go does not toggle again.
    ImGui::GetIO().KeysDown[61] = false;
    drawTab();
    EXPECT_FALSE(state.paused);
}

TEST_F(DebuggerInspectorTest, TheVILinesDecodeTheRegisters) {
    // Bits 5 and 10 stay clear, so two printed flags must read 0 between neighbours that read 1; a
    // decoder one bit off would show.
    vi.statusReg = 0x119DE;  // type 2, bits 2-4, 6 and 7, AA 1, bit 11, advance 1, dither 1
    vi.originReg = 0x1234;
    // Four fields with different values, from the lowest up: 0x11 is 17, 0x22 is 34, 0xF is 15 and
    // 0x3FF is 1023, the largest ten-bit value.
    vi.burstReg = (0x3FFu << 20) | (0xF << 16) | (0x22 << 8) | 0x11;
    vi.hSyncReg = (0x15 << 16) | 0xC15;
    vi.leapReg = (0xC15 << 16) | 0xC16;
    vi.hStartReg = (0x6C << 16) | 0x2EC;
    vi.vStartReg = (0x25 << 16) | 0x1FF;
    // The upper half is the offset, 0x100 / 1024 = 0.25, and the lower half the scale, 1024 /
    // 0x200 = 2.
    vi.xScaleReg = (0x100 << 16) | 0x200;
    // A scale field of 0 divides by zero. The line has to print infinity instead of failing.
    vi.yScaleReg = 0x0;
    std::string text;
    // The registers are in a tree node that starts closed. This frame opens it, and ImGui
    // remembers that for the next frame, whose text is read.
    frame.draw([&] {
        ImGui::SetNextItemOpen(true);
        Ulvo::drawVIRegisters(vi);
    });
    text = frame.text([&] {
        Ulvo::drawVIRegisters(vi);
    });
    const char* const lines[] = {
        "Type:",
        "16_BIT",
        "Gamma Dither Enable: 1",
        "Gamma Correction Enable: 1",
        "Divot Enable: 1",
        "V Bus Clock Enable: 0",
        "Serrate: 1",
        "Test Mode: 1",
        "RESAMP_FETCH_IF_NEEDED",
        "Reserved: 0",
        "Diagnostics: 1",
        "Pixel Advance: 1",
        "Dither Filter: 1",
        "Origin: 4660 / 0x1234",
        "H Sync Width: 17",
        "Color Width: 34",
        "V Sync Width: 15",
        "Color Start: 1023",
        "H Sync: 3093",
        "Leap: 21",
        "Leap A: 3093",
        "Leap B: 3094",
        "H Start: 108",
        "H End: 748",
        "V Start: 37",
        "V End: 511",
        "X Scale: 2.000000",
        "X Offset: 0.250000",
        "Y Scale: inf",
        "Y Offset: 0.000000",
    };
    // Looks for each line anywhere in the text, so their order is not checked; the whole text is
    // printed on failure.
    for (const char* line : lines) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST_F(DebuggerInspectorTest, VIScalesAndOffsets) {
    struct Case {
        uint32_t reg;
        float scale;
        float offset;
    };
    // The scale is 1024 divided by the low 12 bits, and the offset is the 12 bits from bit 16 up,
    // divided by 1024. 0x800 is 2048 and gives 0.5. The last row sets the bits outside both fields
    // too: bits 12 to 15 must not reach the scale, which stays infinite, and the top four must not
    // raise the offset above 0xFFF / 1024.
    const Case cases[] = {
        {0x400, 1.0f, 0.0f},
        {0x200, 2.0f, 0.0f},
        {(0x200u << 16) | 0x800, 0.5f, 0.5f},
        {0xFFFFF000u, INFINITY, 0xFFF / 1024.0f},
    };
    for (const Case& c : cases) {
        Ulvo::VI registers;
        registers.xScaleReg = c.reg;
        registers.yScaleReg = c.reg;
        // Exact comparison is fine because each finite expected value is a fraction with a power
        // of two below it, which a float holds without rounding.
        EXPECT_EQ(registers.xScale(), c.scale) << c.reg;
        EXPECT_EQ(registers.yScale(), c.scale) << c.reg;
        EXPECT_EQ(registers.xOffset(), c.offset) << c.reg;
        EXPECT_EQ(registers.yOffset(), c.offset) << c.reg;
    }
}

// Pair and projection headers start closed; a reveal opens exactly the path to its call.
TEST_F(DebuggerInspectorTest, ARevealOpensOnlyThePathToTheSelectedCall) {
    // The target is the second call of the second projection in the second pair, {1, 1, 1}. Every
    // level has a sibling that a reveal could open by mistake.
    builder.pair().projection(ProjectionType::Perspective);
    builder.call();
    builder.pair().projection(ProjectionType::Rectangle).projection(ProjectionType::Triangle);
    builder.call();
    builder.call();
    builder.workload.warnings.push_back({2, "a call", {1, 1, 1}});
    builder.workload.warnings.push_back({2, "nowhere", {9, 0, 0}});
    const std::string before = drawnText();
    EXPECT_NE(before.find("Framebuffers #0"), std::string::npos) << before;
    EXPECT_NE(before.find("Framebuffers #1"), std::string::npos) << before;
    // This text is printed only inside an open pair, so its absence shows that both pairs are
    // closed.
    EXPECT_EQ(before.find("Display List Address"), std::string::npos) << before;

    inspector.revealWarning(builder.workload, builder.workload.warnings[0]);
    const std::string revealed = drawnText();
    EXPECT_FALSE(inspector.revealSelection);                                    // cleared at the end of the draw
    EXPECT_EQ(revealed.find("Perspective #0"), std::string::npos) << revealed;  // pair 0 stays closed
    EXPECT_NE(revealed.find("Rectangle #0"), std::string::npos) << revealed;
    EXPECT_NE(revealed.find("Triangle #1"), std::string::npos) << revealed;
    EXPECT_NE(revealed.find("Call #1"), std::string::npos) << revealed;
    EXPECT_NE(revealed.find("Create draw call mod"), std::string::npos) << revealed;  // the call is open
    // Found once and not a second time: exactly one pair is open.
    const size_t pairLines = revealed.find("Display List Address");
    EXPECT_NE(pairLines, std::string::npos);
    EXPECT_EQ(revealed.find("Display List Address", pairLines + 1), std::string::npos) << revealed;

    // A call outside the workload closes every pair.
    inspector.revealWarning(builder.workload, builder.workload.warnings[1]);
    // Pair 1 was open from the previous reveal, so its missing lines show that a reveal also
    // closes headers off its path.
    const std::string closed = drawnText();
    EXPECT_EQ(closed.find("Display List Address"), std::string::npos) << closed;
}

TEST_F(DebuggerInspectorTest, APickOpensThePopupWithTheCallsNearestFirst) {
    builder.pair().projection(ProjectionType::Rectangle);
    builder.rectangle(Ulvo::FixedRect(0, 0, 40, 40));
    builder.pair().projection(ProjectionType::Perspective);
    builder.triangles({{{0, 0, 0.0f}, {10, 0, 0.0f}, {0, 10, 0.0f}}});
    // Starts as true, so the later checks for false prove that the popup function ran and returned
    // false.
    bool chosen = true;
    auto popupFrame = [&] {
        frame.draw([&] {
            chosen = inspector.drawCallPickPopup(builder.workload);
        });
    };
    // Reads ImGui's own popup stack and gives null unless exactly one popup is open. It is asked
    // anew each time because the window may not exist until the popup has been drawn.
    auto popup = [&]() -> ImGuiWindow* {
        return GImGui->OpenPopupStack.Size == 1 ? GImGui->OpenPopupStack[0].Window : nullptr;
    };
    // A point over nothing opens nothing.
    frame.draw([&] {
        // (50, 50) lies outside both the rectangle and the triangle.
        inspector.pickCallsAtCursor(builder.workload, Ulvo::float2{50, 50});
    });
    EXPECT_TRUE(inspector.pickedCalls.empty());
    popupFrame();
    EXPECT_FALSE(chosen);
    EXPECT_EQ(popup(), nullptr);

    frame.draw([&] {
        inspector.pickCallsAtCursor(builder.workload, Ulvo::float2{1, 1});
    });
    // (1, 1) is inside both shapes. The triangle's pair comes later in the workload and covers the
    // rectangle, so its call is listed first.
    EXPECT_EQ(inspector.pickedCalls, (std::vector<DrawCallIndices>{{1, 0, 0}, {0, 0, 0}}));
    // Two frames are needed because ImGui works out a window's content size from what the frame
    // before it submitted.
    popupFrame();
    popupFrame();
    EXPECT_FALSE(chosen);
    // An assertion that ends the test here, since the next line reads through the pointer.
    ASSERT_NE(popup(), nullptr);
    const float twoLines = popup()->ContentSize.y;

    // Calls the workload no longer holds are left out while the popup stays open.
    builder.workload.framebufferPairCount = 1;
    popupFrame();
    popupFrame();
    ASSERT_NE(popup(), nullptr);
    EXPECT_GT(popup()->ContentSize.y, 0.0f);
    // Smaller than with both calls but not empty: one line is left. The picked list itself keeps
    // its two entries, so the filtering happens while drawing.
    EXPECT_LT(popup()->ContentSize.y, twoLines);
    EXPECT_EQ(inspector.pickedCalls.size(), 2u);
    EXPECT_EQ(inspector.hoveredCall, std::nullopt);
}

}  // namespace

}  // namespace debugger_inspector_test
