// The signal processor's vertex path: slot bounds, workload vertices with their clip and screen
// positions and texture coordinates, the light, fog and look-at records added only on change,
// vertex edits that keep earlier triangles intact, the colour-indexed and extended loads with
// overrides, and malformed light commands.
#include <gtest/gtest.h>

#include <cmath>

#include "matrix_expectations.h"
#include "rsp_fixture.h"
#include "ulvo/matrix_helpers.h"

namespace state_tests {
namespace rsp_vertices_test {
namespace {

using Ulvo::float3;
using Ulvo::float4x4;
using Ulvo::identityMatrix4;
using ulvo_test::expectNear;

// Geometry mode bits. Texture generation takes effect only together with lighting, and the linear
// bit refines it, so tests set them in combination.
constexpr uint32_t fogBit = 0x10000;
constexpr uint32_t lightingBit = 0x20000;
constexpr uint32_t textureGenBit = 0x40000;
constexpr uint32_t linearGenBit = 0x80000;
constexpr uint32_t pointLightingBit = 0x400000;

// Both matrices start as the identity, so a vertex's clip x, y and z equal its model position
// until a test loads something else.
class RSPVertexTest : public RSPDrawTest {
protected:
    RSPVertexTest() {
        loadMatrices(identityMatrix4(), identityMatrix4());
    }

    // Sets a slot's bit as a drawn triangle would, without adding any indices. The slot's upper
    // bits pick the 64-bit word and its low six bits the bit: slot 5 is bit 5 of word 0, slot 70
    // would be bit 6 of word 1.
    void markUsed(uint32_t slot) {
        rsp().usedVertices[slot >> 6] |= uint64_t{1} << (slot & 63);
    }
};

// A load that runs past slot 255 must add nothing at all, not just the part that fits.
TEST_F(RSPVertexTest, LoadsOutsideTheSlotsAreSkippedWhole) {
    struct Case {
        uint32_t first;
        uint32_t count;
        size_t loaded;
    };
    // 250 + 8 ends at 258 and is refused, while 249 + 7 ends exactly at 256 and fits. In the last
    // case 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a bounds check on the plain sum would let it
    // through.
    const Case cases[] = {{250, 8, 0}, {249, 7, 7}, {255, 1, 1}, {256, 0, 0}, {0, 257, 0}, {1, 0xFFFFFFFF, 0}};
    writeVertices(32);
    for (const Case& c : cases) {
        // Vertices accumulate over the cases, so each one is judged by the growth it causes.
        const size_t before = vertexCount();
        rsp().setVertex(0x2000, c.count, c.first);
        EXPECT_EQ(vertexCount() - before, c.loaded) << c.first << " + " << c.count;
    }
    // The load of seven left slot 255 at vertex 6; the single load into slot 255 then moved it to
    // vertex 7, the last of the eight.
    EXPECT_EQ(state_->rsp->vertexIndices[255], vertexCount() - 1);
}

// Triangles refer to workload indices, so overwriting the old vertex would change geometry already
// drawn. The slot must move on to a new vertex instead.
TEST_F(RSPVertexTest, ReloadingASlotAddsANewVertexAndKeepsTheOld) {
    loadVertices(1, 5);
    const uint32_t first = rsp().vertexIndices[5];
    markUsed(5);  // a triangle took it
    writeVertex(0x2000, Vertex{7, 8, 9});
    rsp().setVertex(0x2000, 1, 5);

    EXPECT_EQ(vertexCount(), 2u);
    EXPECT_EQ(rsp().vertexIndices[5], first + 1);
    // The used bit belongs to the vertex the slot held before; no triangle has taken the new one,
    // so the load clears it.
    EXPECT_EQ(rsp().usedVertices[0], 0u);
    EXPECT_EQ(drawData().positions[0], 0.0f);
    EXPECT_EQ(drawData().positions[3], 7.0f);
}

TEST_F(RSPVertexTest, VertexRecordsCarryPositionColourAndScreenPosition) {
    // Vertices multiply as row vectors, so row 3 is the translation. Its last element makes clip w
    // 2, which shows whether the screen position is really divided by w.
    float4x4 m = identityMatrix4();
    m[0][0] = 0.5f;
    m[3] = {1.0f, 2.0f, 0.0f, 2.0f};
    loadMatrices(identityMatrix4(), m);
    // Viewport x and y are in quarter pixels, so 640 gives 160 and 480 gives 120; z is in units of
    // 1/1024.
    writeHalf(0x3000, 640);  // viewport scale x 160 px
    writeHalf(0x3002, 480);  // 120 px
    writeHalf(0x3004, 511);
    writeHalf(0x3008, 640);
    writeHalf(0x300A, 480);
    writeHalf(0x300C, 512);
    rsp().setViewport(0x3000);
    writeVertex(0x2000, Vertex{-4, 6, 8, 0, 0, 0x10, 0x20, 0x30, 0x40});
    rsp().setVertex(0x2000, 1, 0);

    const Ulvo::DrawData& d = drawData();
    EXPECT_EQ(std::vector<float>(d.positions.begin(), d.positions.end()), (std::vector<float>{-4, 6, 8}));
    EXPECT_EQ(std::vector<uint8_t>(d.normalColors.begin(), d.normalColors.end()),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}));
    // Clip (-2 + 1, 6 + 2, 8, 2); screen x = -1 / 2 x 160 + 160, y = 8 / -2 x 120 + 120,
    // z = 8 / 2 x 511 / 1024 + 512 / 1024.
    EXPECT_EQ(std::vector<float>(d.transformedPositions.begin(), d.transformedPositions.end()),
              (std::vector<float>{-1.0f, 8.0f, 8.0f, 2.0f}));
    EXPECT_FLOAT_EQ(d.screenPositions[0], 80.0f);
    // Neither y, which lies above the viewport, nor z, about 2.5, is clamped to the viewport's
    // range.
    EXPECT_FLOAT_EQ(d.screenPositions[1], -360.0f);
    EXPECT_FLOAT_EQ(d.screenPositions[2], 4.0f * 511.0f / 1024.0f + 0.5f);
    EXPECT_EQ(d.screenPositions[3], 0.0f);
    // A plain load has no velocity of its own but still adds entries, which keeps these arrays in
    // step with the vertex index.
    EXPECT_EQ(d.velocities.size(), 3u);
    EXPECT_EQ(d.texcoordVelocities.size(), 2u);
}

// The coordinate has 5 fraction bits and the scale 16, so the product is divided by 2^21: 32 x
// 0x8000 = 2^20 gives 0.5. The coordinate is signed and the scale unsigned, so 0xFFFF must count
// as 65535 and not as -1.
TEST_F(RSPVertexTest, TextureCoordinatesAreTheScaledProduct) {
    struct Case {
        int16_t s;
        uint16_t scale;
        float expected;
    };
    const Case cases[] = {
        {-32768, 0xFFFF, static_cast<float>(-32768.0 * 65535.0 / (1 << 21))},  // about -1024
        {32, 0x8000, 0.5f},                                                    // 1.0 x one half
        {32767, 0xFFFF, static_cast<float>(32767.0 * 65535.0 / (1 << 21))},
        {-1, 1, static_cast<float>(-1.0 / (1 << 21))},
    };
    for (const Case& c : cases) {
        rsp().setTexture(0, 0, 1, c.scale, c.scale);
        writeVertex(0x2000, Vertex{0, 0, 0, c.s, c.s});
        rsp().setVertex(0x2000, 1, 0);
        EXPECT_FLOAT_EQ(drawData().texcoords[drawData().texcoords.size() - 2], c.expected) << c.s;
        EXPECT_FLOAT_EQ(drawData().texcoords.back(), c.expected) << c.s;
    }
    // The first vertex still holds its own result, about -1023.98, after the later loads with
    // other scales.
    EXPECT_NEAR(drawData().texcoords[0], -1024.0f, 0.05f);
}

// Setting lights only marks them as changed. The set is copied into the workload by the first load
// with lighting on, and later vertices refer to it by index until a light changes again.
TEST_F(RSPVertexTest, LightSetIsAddedAtTheNextLitVertexOnly) {
    writeLight(0x3000, 255, 0, 0, 127, 0, 0);
    writeLight(0x3010, 0, 51, 0, 0, 0, 0);  // the ambient light
    rsp().setLight(0, 0x3000);
    rsp().setLight(1, 0x3010);
    // The count leaves out the ambient light, which sits in the slot after the counted ones, here
    // slot 1.
    rsp().setLightCount(1);

    loadVertices(2);
    EXPECT_TRUE(drawData().rspLights.empty());
    EXPECT_EQ(drawData().lightCounts[0], 0);
    // The unlit load must leave the flag set; clearing it would lose the lights for the lit load
    // that follows.
    EXPECT_TRUE(rsp().lightsChanged);

    rsp().setGeometryMode(lightingBit);
    // Cleared so that the Lights attribute found below can only come from the next load.
    state_->changedAttributes.clear();
    loadVertices(2);
    const Ulvo::DrawData& d = drawData();
    ASSERT_EQ(d.rspLights.size(), 2u);
    EXPECT_TRUE(state_->changedAttributes.isSet(Ulvo::DrawAttribute::Lights));
    EXPECT_EQ(d.rspLights[0].col, (float3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(d.rspLights[0].posDir, (float3{127.0f, 0.0f, 0.0f}));  // not normalised
    EXPECT_EQ(d.rspLights[1].col, (float3{0.0f, 0.2f, 0.0f}));
    EXPECT_EQ(d.rspLights[1].posDir, (float3{0.0f, 0.0f, 0.0f}));  // a zero direction stays zero
    // Vertex 2 is the first lit one, after the two unlit vertices. Its count includes the ambient
    // light, 1 + 1, and its index is where the set begins.
    EXPECT_EQ(d.lightCounts[2], 2);
    EXPECT_EQ(d.lightIndices[2], 0);

    // Unchanged lights are shared; a changed colour adds a new set.
    loadVertices(1);
    EXPECT_EQ(d.rspLights.size(), 2u);
    // The colour's bytes run red, green, blue from the top, so this is pure green. It must reach
    // both colour fields of the light.
    rsp().setLightColor(0, 0x00FF0000);
    loadVertices(1);
    ASSERT_EQ(d.rspLights.size(), 4u);
    EXPECT_EQ(d.rspLights[2].col, (float3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(d.rspLights[2].colc, (float3{0.0f, 1.0f, 0.0f}));
    // The new set follows the first one's two records, so it begins at index 2; vertices loaded
    // earlier keep pointing at index 0.
    EXPECT_EQ(d.lightIndices.back(), 2);
}

// The same 16 bytes are read in two ways. The geometry mode bit stays on in both passes, so the
// microcode flag alone decides between a position with attenuation factors and a direction.
TEST_F(RSPVertexTest, PointLightsKeepTheirPositionOnlyWithAPointLightingMicrocode) {
    writeLight(0x3000, 255, 255, 255, 0, 0, 0);
    writeByte(0x3003, 8);     // kc
    writeByte(0x3007, 9);     // kl
    writeHalf(0x3008, -300);  // position
    writeHalf(0x300A, 40);
    writeHalf(0x300C, 5);
    writeByte(0x300E, 10);  // kq
    rsp().setLight(0, 0x3000);
    rsp().setLightCount(1);
    rsp().setGeometryMode(lightingBit | pointLightingBit);
    for (bool pointLighting : {false, true}) {
        rsp().pointLighting = pointLighting;
        // Writing the flag directly does not mark the lights as changed, and without this the
        // second pass would share the first pass's set.
        rsp().lightsChanged = true;
        loadVertices(1);
        // Each set ends with the ambient light, so the light under test is the last record but
        // one.
        const Ulvo::RSPLight& light = drawData().rspLights[drawData().rspLights.size() - 2];
        if (pointLighting) {
            EXPECT_EQ(light.posDir, (float3{-300.0f, 40.0f, 5.0f}));
            EXPECT_EQ(light.kc, 8u);
            EXPECT_EQ(light.kl, 9u);
            EXPECT_EQ(light.kq, 10u);
        } else {
            // The position's bytes read as a direction: 0xFE, 0xD4, 0x00.
            EXPECT_EQ(light.posDir, (float3{-2.0f, -44.0f, 0.0f}));
            EXPECT_EQ(light.kc, 0u);
        }
    }
}

// The first row sends x to y, so the direction (100, 0, 0) becomes (0, 100, 0) with its length
// kept.
TEST_F(RSPVertexTest, LightDirectionsTurnWithTheExtendedView) {
    float4x4 turn = identityMatrix4();  // x to y
    turn[0] = {0, 1, 0, 0};
    turn[1] = {-1, 0, 0, 0};
    writeFloatMatrix(0x1100, turn);
    rsp().setViewMatrixFloat(0x1100);
    writeLight(0x3000, 255, 255, 255, 100, 0, 0);
    rsp().setLight(0, 0x3000);
    rsp().setLightCount(1);
    rsp().setGeometryMode(lightingBit);
    loadVertices(1);
    EXPECT_EQ(drawData().rspLights[0].posDir, (float3{0.0f, 100.0f, 0.0f}));
}

// A vertex's fog index is the record's position plus one, and 0 means no fog. Record 0 is
// therefore stamped 1 and record 1 is stamped 2.
TEST_F(RSPVertexTest, FogRecordIsAddedOncePerChange) {
    rsp().setFog(1000, -500);
    // Fog set while the mode bit is off is not recorded yet, but it stays pending for the first
    // load with fog on.
    loadVertices(1);
    EXPECT_TRUE(drawData().rspFogs.empty());
    EXPECT_EQ(drawData().fogIndices[0], 0);

    rsp().setGeometryMode(fogBit);
    loadVertices(1);
    loadVertices(1);
    ASSERT_EQ(drawData().rspFogs.size(), 1u);
    EXPECT_EQ(drawData().rspFogs[0].mul, 1000.0f);
    EXPECT_EQ(drawData().rspFogs[0].offset, -500.0f);
    EXPECT_EQ(drawData().fogIndices[1], 1);
    EXPECT_EQ(drawData().fogIndices[2], 1);

    rsp().setFog(2, 3);
    loadVertices(1);
    EXPECT_EQ(drawData().rspFogs.size(), 2u);
    EXPECT_EQ(drawData().fogIndices[3], 2);
}

TEST_F(RSPVertexTest, LookAtIsRecordedOnlyForLitTextureGeneration) {
    writeLight(0x3000, 0, 0, 0, 3, 4, 0);
    writeLight(0x3010, 0, 0, 0, 0, 0, 0);
    rsp().setLookAt(0, 0x3000);
    rsp().setLookAt(1, 0x3010);
    // Look-at directions are normalised, unlike light directions: (3, 4, 0) has length 5. A zero
    // vector has to stay zero, since dividing it by its length would give NaN.
    EXPECT_EQ(rsp().lookAtX, (float3{0.6f, 0.8f, 0.0f}));
    EXPECT_EQ(rsp().lookAtY, (float3{0.0f, 0.0f, 0.0f}));

    // The stamp packs the record index above two flag bits: bit 0 for generation and bit 1 for
    // linear. Changing only the linear bit alters the stamp but adds no record.
    struct Case {
        uint32_t mode;
        size_t lookAts;
        uint16_t stamp;
        bool generated;
    };
    const Case cases[] = {
        {textureGenBit, 0, 0, false},                              // no lighting: plain coordinates
        {textureGenBit | lightingBit, 1, 1, true},                 // record 0, generation on
        {textureGenBit | lightingBit | linearGenBit, 1, 3, true},  // the same record, linear
    };
    rsp().setTexture(0, 0, 1, 0x8000, 0x4000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        rsp().modifyGeometryMode(0, c.mode);
        writeVertex(0x2000, Vertex{0, 0, 0, 64, 64});
        rsp().setVertex(0x2000, 1, 0);
        EXPECT_EQ(drawData().rspLookAts.size(), c.lookAts);
        EXPECT_EQ(drawData().lookAtIndices.back(), c.stamp);
        const float s = drawData().texcoords[drawData().texcoords.size() - 2];
        // A generated coordinate ignores the vertex's own 64 and carries the scale 0x8000 itself.
        // A plain one is 64 x 0x8000 / 2^21 = 1.
        EXPECT_EQ(s, c.generated ? 32768.0f : 1.0f);
    }
    rsp().setLookAtVectors({1, 0, 0}, {0, 1, 0});
    loadVertices(1);
    EXPECT_EQ(drawData().rspLookAts.size(), 2u);
    // The mode is still lit and linear from the last case, so record 1 gives 4 + 3 = 7.
    EXPECT_EQ(drawData().lookAtIndices.back(), (1u << 2) | 3u);
    EXPECT_EQ(drawData().rspLookAts[1].y, (float3{0, 1, 0}));
}

// An unused vertex is edited where it lies. Once a triangle has taken it, the edit goes to a copy
// appended at the end and the slot is pointed at the copy, so the triangle keeps what it was drawn
// with.
TEST_F(RSPVertexTest, ModifyVertexEditsInPlaceUntilATriangleUsesTheVertex) {
    struct Case {
        uint32_t offset;
        uint32_t value;
    };
    // Offset 0x14 holds texture coordinates in 1/32 units (0xFFE0 = -32 gives -1), 0x18 screen x
    // and y in quarter pixels (0xFFF8 = -8 gives -2), and 0x1C depth with 16 fraction bits
    // (0x18000 gives 1.5). Offset 0x04 changes no value, yet a used vertex is still copied.
    const Case cases[] = {{0x10, 0x11223344}, {0x14, 0xFFE00040}, {0x18, 0xFFF80010}, {0x1C, 0x00018000}, {0x04, 7}};
    // Fog and lighting give a loaded vertex fog index 1 and light count 1, so the colour edit's
    // reset of both to 0 can be seen.
    rsp().setGeometryMode(fogBit | lightingBit);
    rsp().setLightCount(0);  // the ambient light alone
    for (bool used : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.offset << (used ? " used" : " unused"));
            loadVertices(1, 3);
            const uint32_t loaded = rsp().vertexIndices[3];
            if (used) {
                markUsed(3);
            }
            const size_t before = vertexCount();
            const size_t modifyBefore = drawData().modifyPositions.size();

            rsp().modifyVertex(3, c.offset, c.value);

            const Ulvo::DrawData& d = drawData();
            ASSERT_EQ(vertexCount(), before + (used ? 1 : 0));
            const uint32_t i = rsp().vertexIndices[3];
            EXPECT_EQ(i, used ? before : loaded);
            EXPECT_EQ(rsp().usedVertices[0], 0u);
            // A copy has to extend the per-vertex arrays together, or later vertices would read
            // their neighbours' data.
            EXPECT_EQ(d.positions.size(), 3 * vertexCount());
            EXPECT_EQ(d.screenPositions.size(), 4 * vertexCount());
            EXPECT_EQ(d.normalColors.size(), 4 * vertexCount());
            EXPECT_EQ(d.positions[3 * i], d.positions[3 * loaded]);
            const bool colour = c.offset == 0x10;
            EXPECT_EQ(d.normalColors[4 * i], colour ? 0x11 : 1);
            EXPECT_EQ(d.normalColors[4 * i + 3], colour ? 0x44 : 4);
            // A colour edit gives the final colour, so fog and lighting are switched off for that
            // vertex; the other edits leave them alone.
            EXPECT_EQ(d.fogIndices[i], colour ? 0 : 1);
            EXPECT_EQ(d.lightCounts[i], colour ? 0 : 1);
            if (c.offset == 0x14) {
                EXPECT_EQ(d.texcoords[2 * i], -1.0f);
                EXPECT_EQ(d.texcoords[2 * i + 1], 2.0f);
            }
            if (c.offset == 0x18) {
                EXPECT_EQ(d.screenPositions[4 * i], -2.0f);
                EXPECT_EQ(d.screenPositions[4 * i + 1], 4.0f);
                // Screen edits are also logged as pairs of a key and the raw command value. The
                // key is twice the vertex index, plus one for depth: vertex 4 would log 8 for x
                // and y and 9 for z.
                EXPECT_EQ(d.modifyPositions.back(), c.value);
                EXPECT_EQ(d.modifyPositions[d.modifyPositions.size() - 2], i * 2);
            } else if (c.offset == 0x1C) {
                EXPECT_EQ(d.screenPositions[4 * i + 2], 1.5f);
                EXPECT_EQ(d.modifyPositions[d.modifyPositions.size() - 2], i * 2 + 1);
            } else {
                EXPECT_EQ(d.modifyPositions.size(), modifyBefore);
            }
            if (used) {
                // The vertex the triangle took is untouched.
                EXPECT_EQ(d.normalColors[4 * loaded], 1);
                EXPECT_EQ(d.fogIndices[loaded], 1);
            }
        }
    }
    const size_t vertices = vertexCount();
    rsp().modifyVertex(256, 0x10, 0);
    EXPECT_EQ(vertexCount(), vertices);
}

// The stale slot points at vertex 40 of an empty workload. Marking it used asks for the copying
// path, which would otherwise read far past the end of the arrays.
TEST_F(RSPVertexTest, ModifyingASlotWithoutAVertexInThisWorkloadDoesNothing) {
    rsp().vertexIndices[9] = 40;  // left from an earlier workload
    markUsed(9);
    rsp().modifyVertex(9, 0x10, 0xFFFFFFFF);
    EXPECT_EQ(vertexCount(), 0u);
    EXPECT_TRUE(drawData().normalColors.empty());
}

// The colour index is a byte offset into the table, not an entry number. Offset 6 starts in the
// middle of one word and runs into the next, giving CC DD EE FF.
TEST_F(RSPVertexTest, ColorIndexedVerticesTakeTheirColourFromTheTable) {
    writeWord(0x4000, 0x00000000);
    writeWord(0x4004, 0xAABBCCDD);
    writeWord(0x4008, 0xEEFF0000);
    rsp().setVertexColorTable(0x4000);
    // 12-byte records: x, y, z, colour index at byte 7, s, t.
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t a = 0x2000 + 12 * i;
        writeHalf(a, 5 + i);
        writeHalf(a + 2, 6);
        writeHalf(a + 4, 7);
        writeByte(a + 7, i == 0 ? 4 : 6);  // aligned, then two bytes in
        writeHalf(a + 8, 32);
        writeHalf(a + 10, 64);
    }
    rsp().setTexture(0, 0, 1, 0xFFFF, 0xFFFF);
    rsp().setVertexColorIndexed(0x2000, 2, 10);

    const Ulvo::DrawData& d = drawData();
    ASSERT_EQ(vertexCount(), 2u);
    EXPECT_EQ(std::vector<float>(d.positions.begin(), d.positions.end()), (std::vector<float>{5, 6, 7, 6, 6, 7}));
    EXPECT_EQ(std::vector<uint8_t>(d.normalColors.begin(), d.normalColors.end()),
              (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_NEAR(d.texcoords[0], 1.0f, 1e-4f);
    EXPECT_EQ(d.velocities.size(), 6u);
}

// Each 24-byte record is an ordinary 16-byte vertex followed by its previous position, and
// velocity is current minus previous: 10 - 7 = 3. The z difference, 30 + 32768 = 32798, does not
// fit in 16 bits, so it must not be computed there.
TEST_F(RSPVertexTest, ExtendedVerticesRecordTheirVelocityOnce) {
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t a = 0x2000 + 24 * i;
        writeVertex(a, Vertex{10, 20, 30});
        writeHalf(a + 16, 7);
        writeHalf(a + 18, 25);
        writeHalf(a + 20, -32768);
    }
    rsp().setVertexExtended(0x2000, 2, 0);

    const Ulvo::DrawData& d = drawData();
    ASSERT_EQ(vertexCount(), 2u);
    // Exactly three values per vertex: the zero velocity of a plain load must not be added as
    // well.
    EXPECT_EQ(std::vector<float>(d.velocities.begin(), d.velocities.end()),
              (std::vector<float>{3, -5, 32798, 3, -5, 32798}));
    EXPECT_EQ(d.texcoordVelocities.size(), 4u);
    EXPECT_EQ(d.positions[0], 10.0f);
}

// Table 0 replaces positions and table 1 velocities. The entry is chosen by the record's distance
// from the buffer's start: (0x2020 - 0x2000) / 16 = 2.
TEST_F(RSPVertexTest, OverrideTablesReplacePositionsAndVelocitiesByVertexIndex) {
    // The vertex buffer starts at 0x2000; the load reads from its third record.
    for (uint32_t table : {0u, 1u}) {
        SCOPED_TRACE(table);
        for (uint32_t i = 0; i < 9; ++i) {
            writeFloat(0x5000 + 4 * i, 100.0f + static_cast<float>(i));
        }
        // An entry is three floats, 12 bytes. Moving the table's address back by two entries makes
        // entry 2 fall on 0x5000, where the values begin.
        rsp().setVertexOverride(table, true, 0x5000 - 2 * 12, 0x2000);
        for (uint32_t i = 0; i < 4; ++i) {
            writeVertex(0x2000 + 16 * i, Vertex{1, 1, 1});
        }
        const size_t base = vertexCount();
        rsp().setVertex(0x2020, 2, 0);
        const std::vector<float>& target = table == 0 ? drawData().positions : drawData().velocities;
        EXPECT_EQ(std::vector<float>(target.begin() + 3 * base, target.end()),
                  (std::vector<float>{100, 101, 102, 103, 104, 105}));
        // Switched off so that the next pass, and the checks after the loop, see one table at a
        // time.
        rsp().setVertexOverride(table, false, 0, 0);
    }
    // The clip position follows the overridden position.
    rsp().setVertexOverride(0, true, 0x5000 - 2 * 12, 0x2000);
    rsp().setVertex(0x2020, 1, 0);
    EXPECT_EQ(drawData().transformedPositions[drawData().transformedPositions.size() - 4], 100.0f);
    // A source before the table's base reads nothing.
    rsp().setVertexOverride(0, true, 0x5000, 0x2040);
    // The source lies 0x40 bytes below the base, so its index would be negative; the vertex keeps
    // the position from its own record.
    rsp().setVertex(0x2000, 1, 0);
    EXPECT_EQ(drawData().positions[drawData().positions.size() - 3], 1.0f);
    // Only tables 0 and 1 exist. Number 2 must neither spill into table 1 nor wrap round to it.
    rsp().setVertexOverride(2, true, 0x6000, 0x6000);
    EXPECT_FALSE(rsp().overrideEnabled[1]);
    EXPECT_EQ(rsp().overrideTables[1], 0u);
}

TEST_F(RSPVertexTest, MalformedLightCommandsStayWithinTheEightSlots) {
    writeLight(0x3000, 255, 255, 255, 1, 2, 3);
    for (uint32_t i = 0; i < Ulvo::RSP::lightSlots; ++i) {
        rsp().setLight(i, 0x3000);
    }
    // A copy, not a reference, so that it still holds the old bytes after the commands have run.
    const std::array<Ulvo::ConsoleLight, 8> before = rsp().lights;
    auto lightsUnchanged = [&] {
        for (size_t i = 0; i < before.size(); ++i) {
            if (rsp().lights[i].bytes != before[i].bytes) {
                return false;
            }
        }
        return true;
    };
    struct Case {
        const char* name;
        void (*command)(Ulvo::RSP&);
    };
    const Case cases[] = {
        {"light 8",
         [](Ulvo::RSP& r) {
             r.setLight(8, 0x3100);
         }},
        {"light colour 8",
         [](Ulvo::RSP& r) {
             r.setLightColor(8, 0x12345678);
         }},
        {"light colour 0xFFFFFFFF",
         [](Ulvo::RSP& r) {
             r.setLightColor(0xFFFFFFFF, 0x12345678);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setup above marks the lights as changed, so the flag is lowered to show that a
        // refused command does not raise it.
        rsp().lightsChanged = false;
        c.command(rsp());
        EXPECT_FALSE(rsp().lightsChanged);
        EXPECT_TRUE(lightsUnchanged());
    }

    // The count is capped at 7 because the ambient light needs the slot after the counted ones: 7
    // + 1 fills all eight.
    rsp().setLightCount(255);
    EXPECT_EQ(rsp().lightCount, 7);
    rsp().setGeometryMode(lightingBit);
    loadVertices(1);
    EXPECT_EQ(drawData().rspLights.size(), 8u);
    EXPECT_EQ(drawData().lightCounts[0], 8);
    rsp().setLightCount(0x103);  // the count's low byte
    EXPECT_EQ(rsp().lightCount, 3);
}

}  // namespace
}  // namespace rsp_vertices_test
}  // namespace state_tests
