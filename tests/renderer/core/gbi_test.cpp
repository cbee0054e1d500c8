// The shared display-processor commands as a display list and a raw list give them to the RDP:
// every field where the command format puts it, both texture-rectangle forms, and the raw
// triangle decoder's vertices, colours, texture coordinates and depth.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "interpreter_fixture.h"

namespace state_tests {
namespace gbi_test {
namespace {

using Command = std::pair<uint32_t, uint32_t>;
using Ulvo::FixedRect;
using Ulvo::float4;

// Packs 64-bit graphics commands by hand, runs them through the interpreter and compares the RDP
// state, draw snapshot and workload arrays they leave with values worked out from the packed
// fields. runCommands writes a display list closed by an end command, while runRaw takes a start
// and an exclusive end address and opcodes lower by 0xC0. Where both routes exist, a test runs the
// same fields through each and compares the results. RawTriangleTest reuses that fixture and
// writes whole triangle blocks into console memory before running them. Draw data accumulates
// within a test, so later passes read from the end of the arrays.
constexpr uint32_t op(uint8_t opcode) {
    return uint32_t{opcode} << 24;
}

// A 320x240 colour image with its scissor, one-cycle mode and the test microcode detected.
class SharedCommandTest : public InterpreterTest {
protected:
    // The scissor is in quarter pixels, so 1280 x 960 is the 320 x 240 image. familyEvents is
    // emptied last, so that nothing logged during setup reaches a test's comparison.
    SharedCommandTest() {
        rdp().setColorImage(0, 2, 320, 0x80000);
        rdp().setScissor(0, 0, 0, 1280, 960);
        enhancementConfig_.fixRectLR = false;
        interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
        familyEvents.clear();
    }

    Ulvo::RDP& rdp() {
        return *state_->rdp;
    }
    Ulvo::DrawData& drawData() {
        return workload().drawData;
    }
    // Runs the commands as a display list ended by the family's end-of-list command.
    void runCommands(std::vector<Command> commands) {
        // The vector is taken by value, so the appended end command never reaches the caller's
        // list, which a test may run again in raw form.
        commands.push_back({op(testEndList), 0});
        putList(listAddress, commands);
        interpreter_->processDisplayList(listAddress, bytes() + listAddress);
    }
    // The texture coordinates of the rectangle drawn `fromEnd` rectangles before the last.
    std::vector<float> rectangleTexcoords(size_t fromEnd) {
        // A rectangle occupies twelve floats: two triangles of three vertices with s and t each.
        // With fromEnd 1 the range ends twelve floats before the end of the array. At least 12 *
        // (fromEnd + 1) floats must already be there.
        const auto end = drawData().triangleTexcoords.end() - 12 * static_cast<ptrdiff_t>(fromEnd);
        return std::vector<float>(end - 12, end);
    }
};

// The divisor is passed in because fields differ in scale: colour bytes use 255, while the two
// primitive LOD fields use 256 and 32.
float unit(uint32_t value, float scale) {
    return static_cast<float>(value) / scale;
}

TEST_F(SharedCommandTest, DisplayListCommandsReachTheRDPWithTheirFields) {
    struct Case {
        const char* name;
        std::vector<Command> commands;
        std::function<void(Ulvo::RDP&)> check;
    };
    // K2 is the one conversion field split over both words. 0x1F3 >> 5 = 0xF goes into the low
    // bits of the first word and 0x1F3 & 31 = 0x13 into the top five of the second; 0xF * 32 +
    // 0x13 gives 0x1F3 back.
    const uint32_t k2 = 0x1F3;
    const Case cases[] = {
        {"G_SETTILE",
         {{op(0xF5) | (2u << 21) | (1u << 19) | (5u << 9) | 0x100u,
           (3u << 24) | (7u << 20) | (2u << 18) | (5u << 14) | (6u << 10) | (1u << 8) | (4u << 4) | 9u}},
         [](Ulvo::RDP& r) {
             // The s and t values differ for clamp (1 and 2), mask (4 and 5) and shift (9 and 6),
             // so a decoder that swaps the two axes fails.
             const Ulvo::RDP::TileDescriptor& t = r.tiles[3];
             EXPECT_EQ(std::vector<int>({t.fmt, t.siz, t.line, t.tmem, t.palette, t.cmt, t.maskt, t.shiftt, t.cms,
                                         t.masks, t.shifts}),
                       std::vector<int>({2, 1, 5, 0x100, 7, 2, 5, 6, 1, 4, 9}));
         }},
        {"G_SETTILESIZE",
         {{op(0xF2) | (0x10u << 12) | 0x20u, (4u << 24) | (0x7Cu << 12) | 0x3Cu}},
         [](Ulvo::RDP& r) {
             // Tile corners stay in quarter texels as sent: 0x7C is 124, or texel 31.
             const Ulvo::RDP::TileDescriptor& t = r.tiles[4];
             EXPECT_EQ(std::vector<int>({t.uls, t.ult, t.lrs, t.lrt}), std::vector<int>({0x10, 0x20, 0x7C, 0x3C}));
         }},
        {"G_SETSCISSOR",
         {{op(0xED) | (8u << 12) | 4u, (2u << 24) | (1280u << 12) | 960u}},
         [](Ulvo::RDP& r) {
             EXPECT_EQ(r.scissorRect[0], FixedRect(8, 4, 1280, 960));
             EXPECT_EQ(r.scissorMode[0], 2);
         }},
        {"G_SETCONVERT",
         {{op(0xEC) | (0x1ABu << 13) | (0x0CDu << 4) | (k2 >> 5),
           ((k2 & 31u) << 27) | (0x155u << 18) | (0x0AAu << 9) | 0x123u}},
         [](Ulvo::RDP& r) {
             // Values with bit 8 set, such as 0x1AB, are expected as plain positive numbers: the
             // nine-bit fields are stored without sign extension.
             EXPECT_EQ(r.convert, (std::array<int32_t, 6>{0x1AB, 0x0CD, 0x1F3, 0x155, 0x0AA, 0x123}));
         }},
        {"G_SETKEYGB and G_SETKEYR",
         {{op(0xEA) | (0xABCu << 12), 0x11223344u}, {op(0xEB), (0xFFFu << 16) | 0x5566u}},
         [](Ulvo::RDP& r) {
             // Green and blue share one command and red has its own, yet the result is ordered r,
             // g, b. Red's 0xFFF width lies directly above its centre byte, so a missing mask
             // would spoil the 0x55.
             EXPECT_EQ(r.keyCenter, (float4{unit(0x55, 255), unit(0x11, 255), unit(0x33, 255), 0}));
             EXPECT_EQ(r.keyScale, (float4{unit(0x66, 255), unit(0x22, 255), unit(0x44, 255), 0}));
         }},
        {"G_SETPRIMDEPTH",
         {{op(0xEE), (0x4000u << 16) | 0x100u}},
         [](Ulvo::RDP& r) {
             // The two halves have different scales: the depth is divided by 32767 and the delta
             // by 65535.
             EXPECT_EQ(r.primDepth[0], (float4{unit(0x4000, 32767), unit(0x100, 65535), 0, 0}));
         }},
        {"G_RDPSETOTHERMODE",
         {{op(0xEF) | 0x0ABCDEu, 0x12345678u}},
         [](Ulvo::RDP& r) {
             // The opcode byte is stripped from the high word here, whereas the combiner case
             // below expects its 0xFC to be kept.
             EXPECT_EQ(r.otherMode.high, 0x0ABCDEu);
             EXPECT_EQ(r.otherMode.low, 0x12345678u);
         }},
        {"G_SETPRIMCOLOR",
         {{op(0xFA) | (5u << 8) | 0x80u, 0xFF000080u}},
         [](Ulvo::RDP& r) {
             // The low byte comes first, 0x80 / 256 = 0.5, followed by the field above it, 5 / 32.
             EXPECT_EQ(r.primLOD[0], (float4{0.5f, unit(5, 32), 0, 0}));
             EXPECT_EQ(r.primColor[0], (float4{1, 0, 0, unit(0x80, 255)}));
         }},
        {"G_SETCOMBINE",
         {{op(0xFC) | 0x123456u, 0x89ABCDEFu}},
         [](Ulvo::RDP& r) {
             EXPECT_EQ(r.combine[0], (std::array<uint32_t, 2>{0xFC123456u, 0x89ABCDEFu}));
         }},
        {"the colour words",
         {{op(0xF7), 0x01020304u}, {op(0xF8), 0xFF000000u}, {op(0xF9), 0x00FF0000u}, {op(0xFB), 0x0000FF00u}},
         [](Ulvo::RDP& r) {
             // The fill colour stays a raw word, since its meaning depends on the pixel size of
             // the image; the other three become floats.
             EXPECT_EQ(r.fillColor[0], 0x01020304u);
             EXPECT_EQ(r.fogColor[0], (float4{1, 0, 0, 0}));
             EXPECT_EQ(r.blendColor[0], (float4{0, 1, 0, 0}));
             EXPECT_EQ(r.envColor[0], (float4{0, 0, 1, 0}));
         }},
        {"the images",
         {{op(0xFD) | (2u << 21) | (1u << 19) | 63u, 0x01123450u},
          {op(0xFF) | (0u << 21) | (2u << 19) | 159u, 0x00090000u},
          {op(0xFE), 0x000A0000u}},
         [](Ulvo::RDP& r) {
             // The top byte 0x01 of the address word does not appear in the resolved address.
             // Image commands carry the width less one, so 63 gives 64 here and 159 gives 160
             // below.
             EXPECT_EQ(r.textureImage.address, 0x123450u);
             EXPECT_EQ(std::vector<int>({r.textureImage.fmt, r.textureImage.siz, r.textureImage.width}),
                       std::vector<int>({2, 1, 64}));
             EXPECT_EQ(r.colorImage.address, 0x90000u);
             EXPECT_EQ(r.colorImage.width, 160);
             EXPECT_EQ(r.depthImageAddress, 0xA0000u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runCommands(c.commands);
        // Each check must follow its own commands directly, because all cases share one RDP and
        // its state carries over from case to case.
        c.check(rdp());
    }
}

TEST_F(SharedCommandTest, LoadCommandsRecordTheirCoordinates) {
    struct Case {
        uint8_t opcode;
        Ulvo::RDPLoadKind kind;
    };
    const Case cases[] = {
        {0xF3, Ulvo::RDPLoadKind::Block}, {0xF4, Ulvo::RDPLoadKind::Tile}, {0xF0, Ulvo::RDPLoadKind::TLUT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.opcode});
        // Load operations pile up over the loop, so each pass counts from the current size.
        const size_t before = workload().drawData.loadOperations.size();
        runCommands({{op(0xFD) | (2u << 19) | 31u, 0x00040000u},
                     {op(0xF5) | (2u << 19), 6u << 24},
                     {op(c.opcode) | (0u << 12) | 0u, (6u << 24) | (0x3Cu << 12) | 0x20u}});
        // This has to be an assertion that stops the test: back() on an empty vector would be
        // undefined.
        ASSERT_EQ(workload().drawData.loadOperations.size(), before + 1);
        const Ulvo::RDPLoadOperation& load = workload().drawData.loadOperations.back();
        EXPECT_EQ(load.kind, c.kind);
        EXPECT_EQ(load.tileIndex, 6);
        EXPECT_EQ(load.lrs, 0x3C);
        EXPECT_EQ(load.lrt, 0x20);  // the dxt of a block
    }
}

TEST_F(SharedCommandTest, FillRectangleTakesItsCornersFromBothWords) {
    // The first word holds the lower-right corner and the second the upper-left. In quarter pixels
    // this is (1, 2) to (319, 239).
    runCommands({{op(0xF6) | (1276u << 12) | 956u, (4u << 12) | 8u}});
    EXPECT_EQ(state_->drawSnapshot.rect, FixedRect(4, 8, 1276, 956));
}

TEST_F(SharedCommandTest, TextureRectangleFormsDrawTheSameRectangle) {
    // (8, 8)-(72, 40) from tile 2 at s 32, t 64 with steps 1.5 and 0.75.
    const uint32_t corners0 = (72u << 12) | 40u;
    const uint32_t corners1 = (2u << 24) | (8u << 12) | 8u;
    const uint32_t st = (32u << 16) | 64u;
    // Steps have ten fraction bits: 1536 / 1024 = 1.5 and 768 / 1024 = 0.75.
    const uint32_t steps = (1536u << 16) | 768u;
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        familyEvents.clear();
        // The two commands after G_TEXRECT are consumed whatever their opcodes: here the
        // family's marker, which would log if it ran.
        runCommands({{op(flip ? 0xE5 : 0xE4) | corners0, corners1},
                     {op(testMark), st},
                     {op(testMark), steps},
                     {op(testMark), 9}});
        // Only the fourth command may log. A "mark" from st or steps would mean that the walk ran
        // the rectangle's operands as commands.
        EXPECT_EQ(familyEvents, std::vector<std::string>{"mark 9"});
        // Copied now because the raw run below overwrites the snapshot.
        const FixedRect displayListRect = state_->drawSnapshot.rect;

        constexpr uint32_t raw = 0x30000;
        // The raw form is 16 bytes: its second command-sized slot holds the coordinates and steps
        // directly, without opcodes in between.
        putList(raw, {{op(flip ? 0x25 : 0x24) | corners0, corners1}, {st, steps}});
        runRaw(raw, raw + 16);
        EXPECT_EQ(state_->drawSnapshot.rect, displayListRect);
        EXPECT_EQ(state_->drawSnapshot.textureTile, 2);
        // Index 0 is the raw rectangle just drawn and index 1 the display-list one before it.
        EXPECT_EQ(rectangleTexcoords(0), rectangleTexcoords(1));
        EXPECT_EQ(rectangleTexcoords(0)[0], 1.0f);  // s 32 in 10.5
        EXPECT_EQ(rectangleTexcoords(0)[1], 2.0f);  // t 64
    }
}

// The display-list walk runs the colour commands in place; a raw list calls their handlers. Both
// leave the same colours and the same marked draw attributes.
TEST_F(SharedCommandTest, ColourCommandsLeaveTheSameStateInPlaceAndThroughTheirHandlers) {
    const std::vector<Command> commands = {{op(0xF7), 0x0F0E0D0Cu},
                                           {op(0xF8), 0x10203040u},
                                           {op(0xF9), 0x50607080u},
                                           {op(0xFA) | (0x1Fu << 8) | 0xC0u, 0x90A0B0C0u},
                                           {op(0xFB), 0xD0E0F0FFu}};
    struct Colours {
        uint32_t fill;
        float4 fog, blend, prim, lod, env;
        uint32_t marks;
        bool operator==(const Colours&) const = default;
    };
    const auto runAndTake = [&](const std::function<void()>& run) {
        // Both the colours and the marks are cleared before each run; otherwise the second run
        // could match merely by inheriting what the first one left.
        rdp().reset();
        state_->changedAttributes.clear();
        run();
        const Ulvo::RDP& r = rdp();
        return Colours{r.fillColor[0],
                       r.fogColor[0],
                       r.blendColor[0],
                       r.primColor[0],
                       r.primLOD[0],
                       r.envColor[0],
                       state_->changedAttributes.value};
    };
    const Colours inPlace = runAndTake([&] {
        runCommands(commands);
    });
    const Colours throughHandlers = runAndTake([&] {
        constexpr uint32_t raw = 0x30000;
        std::vector<Command> rawCommands = commands;
        for (Command& command : rawCommands) {
            // Only the top byte changes, for example 0xF7 to 0x37, because every opcode here is at
            // least 0xC0 and nothing is borrowed from the fields below.
            command.first -= op(0xC0);  // the raw opcode
        }
        putList(raw, rawCommands);
        runRaw(raw, raw + 8 * static_cast<uint32_t>(rawCommands.size()));
    });
    EXPECT_EQ(inPlace, throughHandlers);
    EXPECT_EQ(inPlace.fill, 0x0F0E0D0Cu);
    EXPECT_EQ(inPlace.prim, (float4{unit(0x90, 255), unit(0xA0, 255), unit(0xB0, 255), unit(0xC0, 255)}));
    // The same byte 0xC0 is divided by 256 as a LOD value but by 255 as the colour's alpha above.
    EXPECT_EQ(inPlace.lod, (float4{unit(0xC0, 256), unit(0x1F, 32), 0, 0}));
    using Ulvo::DrawAttributeMask;
    namespace Attribute = Ulvo::DrawAttribute;
    // Equality with the full mask also fails on an extra mark, not just on a missing one.
    EXPECT_EQ(inPlace.marks,
              DrawAttributeMask::bit(Attribute::FillColor) | DrawAttributeMask::bit(Attribute::FogColor) |
                  DrawAttributeMask::bit(Attribute::BlendColor) | DrawAttributeMask::bit(Attribute::PrimColor) |
                  DrawAttributeMask::bit(Attribute::EnvColor));
}

// ---- The raw triangle decoder.

class RawTriangleTest : public SharedCommandTest {
protected:
    static constexpr uint32_t triangle = 0x40000;

    // Edges: yh 0, ym 2, yl 4 (11.2); xh 10 with dxhdy 0.5, xl 20 (16.16): vertices (10, 0),
    // (12, 4) and (20, 2), vertex 2 lying 9 pixels right of the major edge. Level 2, tile 5.
    void putEdges(uint8_t opcode) {
        // Clears the largest form, 176 bytes: 32 of edges, 64 of shade, 64 of texture and 16 of
        // depth. Coefficients a test does not set are therefore zero, and attributes must be
        // written after this call.
        std::fill(memory_.begin() + triangle / 4, memory_.begin() + (triangle + 176) / 4, 0u);
        putCommand(triangle, op(opcode) | (2u << 19) | (5u << 16) | 16u, (8u << 16) | 0u);
        memory_[(triangle + 8) / 4] = 20u << 16;   // xl
        // The major edge starts at x 10 and moves 0.5 a line, reaching 12 at y 4 and 11 at y 2;
        // the third vertex takes its 20 from xl.
        memory_[(triangle + 16) / 4] = 10u << 16;  // xh
        memory_[(triangle + 20) / 4] = 0x8000u;    // dxhdy
    }
    // A 16.16 value of a shade or texture block: its integer half at `integerOffset`, its
    // fraction 16 bytes later (values and x derivatives) as the block lays them out.
    void putBlockValue(uint32_t block, uint32_t integerOffset, uint32_t fractionOffset, int32_t value) {
        // The value is split by its bits, so negatives work: -1.0 is 0xFFFF0000, giving 0xFFFF and
        // 0. Likewise 127.5 gives 0x7F and 0x8000.
        putHalf(block + integerOffset, static_cast<uint16_t>(static_cast<uint32_t>(value) >> 16));
        putHalf(block + fractionOffset, static_cast<uint16_t>(value & 0xFFFF));
    }
    void putHalf(uint32_t address, uint16_t half) {
        // Memory holds 32-bit words in host order, so on a little-endian host the two halves of a
        // word are swapped; XOR with 2 finds the right one.
        std::memcpy(bytes() + (address ^ 2), &half, 2);
    }
    // Attribute i of a block: base value, x derivative, edge derivative.
    void putAttribute(uint32_t block, uint32_t i, double c, double dcdx, double dcde) {
        // Inputs must lie within -32768 to just under 32768, or the 16.16 conversion overflows
        // int32_t.
        putBlockValue(block, 2 * i, 16 + 2 * i, static_cast<int32_t>(c * 65536));
        putBlockValue(block, 8 + 2 * i, 24 + 2 * i, static_cast<int32_t>(dcdx * 65536));
        putBlockValue(block, 32 + 2 * i, 48 + 2 * i, static_cast<int32_t>(dcde * 65536));
    }
    std::vector<float> tail(const std::vector<float>& values, size_t count) {
        return std::vector<float>(values.end() - static_cast<ptrdiff_t>(count), values.end());
    }
};

TEST_F(RawTriangleTest, EdgeOnlyTriangleHasThreeVerticesWithoutColourOrDepth) {
    putEdges(0x08);
    runRaw(triangle, triangle + 32);
    EXPECT_EQ(drawData().trianglePositions, (std::vector<float>{10, 0, 0, 1, 12, 4, 0, 1, 20, 2, 0, 1}));
    EXPECT_EQ(drawData().triangleColors, std::vector<float>(12, 0.0f));
    EXPECT_EQ(drawData().triangleTexcoords, std::vector<float>(6, 0.0f));
    EXPECT_EQ(state_->drawSnapshot.textureTile, 5);
    // The command's level field holds the highest level, so 2 means three levels.
    EXPECT_EQ(state_->drawSnapshot.textureLevels, 3);
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 1u);
}

TEST_F(RawTriangleTest, ShadeTextureAndDepthAreEvaluatedAtTheVertices) {
    constexpr uint32_t shade = triangle + 32;
    constexpr uint32_t texture = triangle + 96;
    constexpr uint32_t depth = triangle + 160;
    for (const bool perspective : {false, true}) {
        SCOPED_TRACE(perspective);
        // The low three opcode bits add shade, texture and depth to the edge block, which fixes
        // the offsets above.
        putEdges(0x0F);
        putAttribute(shade, 0, 255, 0, 0);       // r
        putAttribute(shade, 1, 0, 5, 10);        // g
        putAttribute(shade, 2, 127.5, 0, 0);     // b
        putAttribute(shade, 3, 255, 0, -1);      // a
        putAttribute(texture, 0, 16384, 0, 0);   // s
        putAttribute(texture, 1, 0, 0, 1024);    // t
        putAttribute(texture, 2, 2, 0, 0);       // w
        // Depth is scaled by 2^31: 0x40000000 is 0.5 and 0x01000000 is 1/128.
        memory_[depth / 4] = 0x40000000u;        // z 0.5
        memory_[(depth + 8) / 4] = 0x01000000u;  // dzde 1/128
        rdp().setOtherMode(perspective ? 1u << 19 : 0u, 0);

        runRaw(triangle, triangle + 176);
        // Vertex 1 is on the major edge four lines down, so green is 4 * 10 = 40 and alpha 255 - 4
        // = 251. Vertex 2 is two lines down and nine pixels right: green is 2 * 10 + 9 * 5 = 65
        // and alpha 253.
        EXPECT_EQ(tail(drawData().triangleColors, 12),
                  (std::vector<float>{1, 0, 0.5f, 1,                              // v0
                                      1, unit(40, 255), 0.5f, unit(251, 255),     // v1
                                      1, unit(65, 255), 0.5f, unit(253, 255)}));  // v2
        const float w = perspective ? 32768000.0f : 1.0f;
        // Depth grows by 1/128 a line: 0.5 + 4/128 = 0.53125 and 0.5 + 2/128 = 0.515625.
        EXPECT_EQ(tail(drawData().trianglePositions, 12),
                  (std::vector<float>{10, 0, 0.5f, w, 12, 4, 0.53125f, w, 20, 2, 0.515625f, w}));
        // At vertex 1, t is 4 * 1024 = 4096. Without perspective the result is a sixteenth of it,
        // 256; with perspective it is divided by the w of 2 and multiplied by 1024, giving
        // 2097152.
        const std::vector<float> texcoords = perspective
                                                 ? std::vector<float>{8388608, 0, 8388608, 2097152, 8388608, 1048576}
                                                 : std::vector<float>{1024, 0, 1024, 256, 1024, 128};
        EXPECT_EQ(tail(drawData().triangleTexcoords, 6), texcoords);
    }
}

}  // namespace
}  // namespace gbi_test
}  // namespace state_tests
