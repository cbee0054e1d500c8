// The GPU vertex passes on the driver against the CPU model: random vertices with every kind of
// fog, light and texture generation through RSPProcessCS, the direct modifications, the vertex
// depth test in both variants, world-space vertices and smooth normals, and the console's cases
// one by one. Float results are compared within 1e-4 of their size (at least 1e-4).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "fixed_shader_fixture.h"
#include "support/rsp_vertex_model.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/rsp_descriptor_sets.h"
#include "ulvo/rsp_passes.h"

namespace renderer_shaders_tests {
namespace rsp_vertex_shaders_test {
namespace {

using test_support::Float4;
using test_support::ProcessedVertex;
using test_support::RSPTables;
using test_support::RSPVertexArrays;
using vantle::RenderFormat;

// Outputs are filled with this before a dispatch, so an element the shader did not write can be
// told from a computed one. Range checks compare it exactly, which works because an untouched
// float is read back with the same bits.
constexpr float floatSentinel = -12345.0f;
// The integer counterpart for index buffers. As an index it lies far beyond the vertex arrays
// here, so it also serves as padding that a pass must skip.
constexpr uint32_t indexSentinel = 0xDEADBEEF;

// N is deduced from `got` alone: std::type_identity_t takes `want` out of deduction, which lets
// callers pass a braced list such as {1.0f, -2.0f, 3.0f, 1.0f}. The tolerance follows the wanted
// value: 0.02 when it is 200, but 1e-4 when it is 0.3, so values near zero are not held to an
// impossible relative error.
template <size_t N>
void expectClose(const std::array<float, N>& got, const std::type_identity_t<std::array<float, N>>& want,
                 const std::string& what) {
    // EXPECT_NEAR does not stop the test, so one call reports every component that differs.
    for (size_t i = 0; i < N; i++) {
        EXPECT_NEAR(got[i], want[i], 1e-4f * std::max(1.0f, std::fabs(want[i]))) << what << " component " << i;
    }
}

Ulvo::RSPMatrix identity() {
    Ulvo::RSPMatrix m;
    // Writes the diagonal and leaves the other elements as RSPMatrix's default construction sets
    // them.
    for (size_t i = 0; i < 4; i++) {
        m[i][i] = 1.0f;
    }
    return m;
}

// A world matrix: rotation about z and x, uniform scale, translation in row 3.
Ulvo::RSPMatrix worldMatrix(float angleZ, float angleX, float scale, Ulvo::float3 translation) {
    // The matrix is meant for row vectors (v * M): the rotation about x applies first, then the
    // one about z, then the translation. The first three rows are perpendicular and have the
    // length `scale`, so a point moves away from the origin by at most that factor before it is
    // translated.
    float cz = std::cos(angleZ), sz = std::sin(angleZ), cx = std::cos(angleX), sx = std::sin(angleX);
    Ulvo::RSPMatrix m;
    m[0] = {cz * scale, sz * scale, 0.0f, 0.0f};
    m[1] = {-sz * cx * scale, cz * cx * scale, sx * scale, 0.0f};
    m[2] = {sz * sx * scale, -cz * sx * scale, cx * scale, 0.0f};
    m[3] = {translation.x, translation.y, translation.z, 1.0f};
    return m;
}

// A view-projection matrix whose clip w is 200 - z, positive for the scenes here.
Ulvo::RSPMatrix viewProjMatrix(std::mt19937& random) {
    // The noise goes into the x, y and z columns and stays out of the last one. That column is (0,
    // 0, -1, 200) for row vectors, so w is exactly 200 - z whatever the generator returns.
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    Ulvo::RSPMatrix m;
    m[0] = {1.5f + noise(random), noise(random), noise(random), 0.0f};
    m[1] = {noise(random), 2.0f + noise(random), noise(random), 0.0f};
    m[2] = {noise(random), noise(random), -1.01f, -1.0f};
    m[3] = {noise(random), noise(random), 10.0f, 200.0f};
    return m;
}

Ulvo::float3 randomVector(std::mt19937& random, float range) {
    std::uniform_real_distribution<float> spread(-range, range);
    // The elements of a braced list are evaluated from left to right, so x, y and z take their
    // random numbers in that order. Function arguments would give no such guarantee.
    return {spread(random), spread(random), spread(random)};
}

// The arrays hold the values of each vertex, including indices into the tables; the tables hold
// the matrices, viewports, lights and so on that vertices share. An index and the table it points
// into therefore have to be changed together.
struct RSPScene {
    RSPVertexArrays arrays;
    RSPTables tables;
};

// The generator is seeded with a fixed number, so a failing vertex can be reproduced by running
// the test again. The table sizes set up first limit the random indices drawn in the vertex loop;
// growing or shrinking a table means changing the matching modulus below.
RSPScene randomScene(uint32_t vertexCount, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    RSPScene scene;
    RSPTables& tables = scene.tables;
    for (int i = 0; i < 3; i++) {
        // The viewports differ by one pixel in x, so a vertex that takes the wrong one lands in a
        // visibly different place.
        tables.viewports.push_back({{160.0f, 120.0f, 0.5f}, {160.0f + i, 120.0f, 0.5f}});
        tables.viewProjTransforms.push_back(viewProjMatrix(random));
        // The scale stays below 2 and each translation component within 20. A position, moved back
        // by its velocity at frame weight 0.25, has components up to 51.5, hence a length up to
        // about 89.2; times 2 plus 20 gives 198.4. World z therefore stays under 200 and the clip
        // w positive.
        tables.worldTransforms.push_back(worldMatrix(unit(random) * 6.0f, unit(random) * 6.0f,
                                                     0.5f + unit(random) * 1.5f, randomVector(random, 20.0f)));
    }
    // Two entries serve three index values: fog index 0 means no fog, and index n reads entry n -
    // 1. An entry holds the factor for the depth, then the offset, both in 255ths of alpha.
    tables.fogs = {{255.0f, 0.0f}, {400.0f, -30.0f}};
    // The kinds repeat in threes: a directional light, a point light with tiny coefficients, a
    // point light with a wide range. Four consecutive lights therefore include every kind.
    for (int i = 0; i < 12; i++) {
        Ulvo::RSPLight light;
        light.col = {unit(random), unit(random), unit(random)};
        light.colc = {unit(random), unit(random), unit(random)};
        if (i % 3 == 0) {
            // kc, kl and kq keep their defaults here, while both kinds of point light get a kc of
            // at least 1.
            light.posDir = randomVector(random, 1.0f);  // directional
        } else {
            light.posDir = randomVector(random, 60.0f);
            // kc 1 with small kl and kq keeps the attenuation above 1: it wraps.
            light.kc = i % 3 == 1 ? 1 : 1 + random() % 64;
            light.kl = random() % (i % 3 == 1 ? 8 : 4000);
            light.kq = random() % (i % 3 == 1 ? 8 : 4000);
        }
        tables.lights.push_back(light);
    }
    // All four axes have unit length, for example 0.6² + 0.8² = 1, so the dot product with a unit
    // normal stays between -1 and 1.
    tables.lookAts = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}, {{0.0f, 0.6f, 0.8f}, {0.8f, 0.0f, -0.6f}}};

    RSPVertexArrays& a = scene.arrays;
    for (uint32_t v = 0; v < vertexCount; v++) {
        for (int i = 0; i < 3; i++) {
            // Positions span -50 to 50 and velocities -2 to 2. The clip w stays positive because
            // of these ranges, so widening them needs another look at the view-projection matrix.
            a.positions.push_back((unit(random) - 0.5f) * 100.0f);
            a.velocities.push_back((unit(random) - 0.5f) * 4.0f);
        }
        for (int i = 0; i < 2; i++) {
            a.texCoords.push_back((unit(random) - 0.5f) * 200.0f);
            a.texCoordVelocities.push_back((unit(random) - 0.5f) * 4.0f);
        }
        for (int i = 0; i < 4; i++) {
            // The same four bytes act as a colour for unlit vertices and as a signed normal plus
            // alpha for lit ones, so random bytes cover both uses.
            a.colorOrNormal.push_back(static_cast<uint8_t>(random()));
        }
        // The view-projection and world indices are drawn separately, so vertices mix the two
        // tables freely and swapping the index arrays in the shader would show.
        a.viewProjIndices.push_back(static_cast<uint16_t>(random() % 3));
        a.worldIndices.push_back(static_cast<uint16_t>(random() % 3));
        a.fogIndices.push_back(static_cast<uint16_t>(random() % 3));
        // Counts run from 0, which means no lighting, to 4. A count of 1 leaves the ambient light
        // alone.
        uint32_t count = random() % 5;
        a.lightCounts.push_back(static_cast<uint8_t>(count));
        // The start is at most 7 (12 lights minus 4, modulo 8), so the longest run covers lights 7
        // to 10 and no vertex reads past the table.
        a.lightIndices.push_back(static_cast<uint16_t>(random() % (tables.lights.size() - 4)));
        // The low two bits select the kind of texture generation and the bits above them the
        // look-at entry. Entry 1 with both low bits set gives 1 << 2 | 3 = 7.
        a.lookAtIndices.push_back(static_cast<uint16_t>((random() % 2) << 2 | (random() % 4)));
    }
    return scene;
}

// One vertex at (1, 2, 3) moving by (5, 5, 5), texture coordinate (10, 20) moving by (1, 1),
// colour (10, 20, 30, 40), identity matrices and viewport, no fog, light or generation.
RSPScene singleVertexScene() {
    // Every value is small and distinct, so tests can write their expected results as literals. A
    // test then changes just the entries it is about and relies on the rest staying neutral.
    RSPScene scene;
    RSPVertexArrays& a = scene.arrays;
    a.positions = {1.0f, 2.0f, 3.0f};
    a.velocities = {5.0f, 5.0f, 5.0f};
    a.texCoords = {10.0f, 20.0f};
    a.texCoordVelocities = {1.0f, 1.0f};
    a.colorOrNormal = {10, 20, 30, 40};
    a.viewProjIndices = {0};
    a.worldIndices = {0};
    a.fogIndices = {0};
    a.lightIndices = {0};
    a.lightCounts = {0};
    a.lookAtIndices = {0};
    RSPTables& t = scene.tables;
    t.viewports = {{{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};
    // Present but not used while the fog index is 0; a test switches it on by setting the index to
    // 1.
    t.fogs = {{100.0f, 5.0f}};
    t.lights = {Ulvo::RSPLight{}};
    t.lookAts = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}};
    t.viewProjTransforms = {identity()};
    t.worldTransforms = {identity()};
    return scene;
}

// Holds the whole destination buffers, including elements outside the processed range, so that
// callers can check those still hold the sentinel.
struct ProcessOutput {
    std::vector<Float4> positions;
    std::vector<std::array<float, 2>> texCoords;
    std::vector<Float4> colours;
};

// Each run method follows the same path: build the pass, upload the inputs, fill the destinations
// with sentinels or the data to be changed in place, bind, dispatch, and read the results back. A
// run creates its own buffers, so two runs in one test cannot influence each other through them.
class RSPVertexShaders : public FixedShaderTest {
protected:
    template <typename T>
    std::unique_ptr<vantle::RenderBuffer> table(const std::vector<T>& values) {
        // An empty table becomes one value-initialised element, so there is still a buffer of the
        // right element type to bind.
        return values.empty() ? structuredBuffer(std::vector<T>(1)) : structuredBuffer(values);
    }

    // Gives a destination a known content before the pass runs. The fill value must be one the
    // pass would not produce itself, or a missing write would go unnoticed.
    template <typename T>
    std::unique_ptr<vantle::RenderBuffer> filledWith(size_t count, T value) {
        return structuredBuffer(std::vector<T>(count, value));
    }

    // RSPProcessCS over a scene as the RSP processor binds it: the colour-or-normal array read
    // through an unsigned and a signed view of one buffer.
    ProcessOutput runProcess(const RSPScene& scene, const Ulvo::RSPProcessCB& constants) {
        const RSPVertexArrays& a = scene.arrays;
        const RSPTables& t = scene.tables;
        FixedPipelineObjects pass = build("RSPProcessCS");
        // The cast is unchecked: the pass name given to build and the descriptor set type named
        // here have to be changed together.
        auto& set = static_cast<Ulvo::RSPProcessDescriptorSet&>(*pass.sets[0]);
        FormattedBuffer positions = formattedBuffer(a.positions, RenderFormat::R32_FLOAT);
        FormattedBuffer velocities = formattedBuffer(a.velocities, RenderFormat::R32_FLOAT);
        FormattedBuffer texCoords = formattedBuffer(a.texCoords, RenderFormat::R32_FLOAT);
        FormattedBuffer texCoordVelocities = formattedBuffer(a.texCoordVelocities, RenderFormat::R32_FLOAT);
        FormattedBuffer colours = formattedBuffer(a.colorOrNormal, RenderFormat::R8_UINT);
        // A byte of 0x81 is 129 through the unsigned view and -127 through this one. The view is a
        // local object, which keeps it alive until the dispatch and the read-back are done.
        auto normalView = colours.buffer->createBufferFormattedView(RenderFormat::R8_SINT);
        FormattedBuffer viewProjIndices = formattedBuffer(a.viewProjIndices, RenderFormat::R16_UINT);
        FormattedBuffer worldIndices = formattedBuffer(a.worldIndices, RenderFormat::R16_UINT);
        FormattedBuffer fogIndices = formattedBuffer(a.fogIndices, RenderFormat::R16_UINT);
        FormattedBuffer lightIndices = formattedBuffer(a.lightIndices, RenderFormat::R16_UINT);
        FormattedBuffer lightCounts = formattedBuffer(a.lightCounts, RenderFormat::R8_UINT);
        FormattedBuffer lookAtIndices = formattedBuffer(a.lookAtIndices, RenderFormat::R16_UINT);
        bindFormatted(pass, 0, set.srcPos, positions);
        bindFormatted(pass, 0, set.srcVel, velocities);
        bindFormatted(pass, 0, set.srcTc, texCoords);
        bindFormatted(pass, 0, set.srcTcVel, texCoordVelocities);
        bindFormatted(pass, 0, set.srcCol, colours);
        // Bound directly instead of through bindFormatted, because the buffer has to go with the
        // signed view rather than the unsigned one it was created with.
        set.descriptorSet->setBuffer(set.srcNorm, colours.buffer.get(), 0, nullptr, normalView.get());
        bindFormatted(pass, 0, set.srcViewProjIndices, viewProjIndices);
        bindFormatted(pass, 0, set.srcWorldIndices, worldIndices);
        bindFormatted(pass, 0, set.srcFogIndices, fogIndices);
        bindFormatted(pass, 0, set.srcLightIndices, lightIndices);
        bindFormatted(pass, 0, set.srcLightCounts, lightCounts);
        bindFormatted(pass, 0, set.srcLookAtIndices, lookAtIndices);
        auto viewports = table(t.viewports);
        auto fogs = table(t.fogs);
        auto lights = table(t.lights);
        auto lookAts = table(t.lookAts);
        auto viewProjs = table(t.viewProjTransforms);
        auto worlds = table(t.worldTransforms);
        // The last argument is the element size in bytes: 24 is two float3, 8 two floats and 64 a
        // 4 x 4 float matrix. It has to follow any change to the structs.
        bindStructured(pass, 0, set.rspViewportVector, *viewports, 24);
        bindStructured(pass, 0, set.rspFogVector, *fogs, 8);
        bindStructured(pass, 0, set.rspLightVector, *lights, 48);
        bindStructured(pass, 0, set.rspLookAtVector, *lookAts, 24);
        bindStructured(pass, 0, set.viewProjTransforms, *viewProjs, 64);
        bindStructured(pass, 0, set.worldTransforms, *worlds, 64);
        // The destinations are sized by the arrays and not by constants.vertexCount, so vertices
        // before and after the processed range have elements of their own in which a stray write
        // shows.
        uint32_t count = a.vertexCount();
        auto dstPos = filledWith(count, Float4{floatSentinel, floatSentinel, floatSentinel, floatSentinel});
        auto dstTc = filledWith(count, std::array<float, 2>{floatSentinel, floatSentinel});
        auto dstCol = filledWith(count, Float4{floatSentinel, floatSentinel, floatSentinel, floatSentinel});
        bindStructured(pass, 0, set.dstPos, *dstPos, 16);
        bindStructured(pass, 0, set.dstTc, *dstTc, 8);
        bindStructured(pass, 0, set.dstCol, *dstCol, 16);
        dispatch(pass, Ulvo::vertexPassGroups(constants.vertexCount), 1, {}, {}, &constants);
        return {elementsOf<Float4>(*dstPos, count), elementsOf<std::array<float, 2>>(*dstTc, count),
                elementsOf<Float4>(*dstCol, count)};
    }

    ProcessedVertex processOne(const RSPScene& scene, float curFrameWeight) {
        // Start at vertex 0 and process one vertex. The third value is the constant that the model
        // takes no part of, so it is left at 0.
        Ulvo::RSPProcessCB constants{0, 1, 0.0f, curFrameWeight};
        ProcessOutput out = runProcess(scene, constants);
        return {out.positions[0], out.texCoords[0], out.colours[0]};
    }

    // RSPModifyCS over screen positions.
    std::vector<Float4> runModify(const std::vector<Float4>& screen, const std::vector<uint32_t>& pairs) {
        FixedPipelineObjects pass = build("RSPModifyCS");
        auto& set = static_cast<Ulvo::RSPModifyDescriptorSet&>(*pass.sets[0]);
        // The pairs lie flat in one buffer: word 2i names the vertex and the kind of change, word
        // 2i + 1 holds the new value. That is why the count sent to the shader is half the
        // buffer's length.
        FormattedBuffer modifications = formattedBuffer(pairs, RenderFormat::R32_UINT);
        // The pass changes this buffer in place, so it starts with the real positions instead of
        // sentinels, and unmodified vertices should come back as they went in.
        auto positions = structuredBuffer(screen);
        bindFormatted(pass, 0, set.srcModifyPos, modifications);
        bindStructured(pass, 0, set.screenPos, *positions, 16);
        Ulvo::RSPModifyCB constants{static_cast<uint32_t>(pairs.size() / 2)};
        dispatch(pass, Ulvo::vertexPassGroups(constants.modifyCount), 1, {}, {}, &constants);
        return elementsOf<Float4>(*positions, screen.size());
    }

    // A vertex depth test against `background` (single-sample R32_FLOAT or a multisampled
    // depth target), from a destination of sentinels.
    std::vector<uint32_t> runVertexTest(const std::string& shader, vantle::RenderTexture& background,
                                        const std::vector<Float4>& screen, const std::vector<uint32_t>& srcIndices,
                                        const Ulvo::RSPVertexTestZCB& constants, size_t dstCount) {
        // The single-sample and multisampled variants use the same descriptor layouts, so the
        // shader name alone picks between them. It has to suit the sample count of `background`.
        FixedPipelineObjects pass = build(shader);
        auto& set = static_cast<Ulvo::RSPVertexTestZDescriptorSet&>(*pass.sets[0]);
        // The background depth belongs to the framebuffer set, number 1, while the vertex and
        // index buffers are in set 0.
        auto& framebuffer = static_cast<Ulvo::RasterFramebufferDescriptorSet&>(*pass.sets[1]);
        auto positions = structuredBuffer(screen);
        auto source = structuredBuffer(srcIndices);
        auto destination = filledWith(dstCount, indexSentinel);
        bindStructured(pass, 0, set.screenPos, *positions, 16);
        bindStructured(pass, 0, set.srcFaceIndices, *source, 4);
        bindStructured(pass, 0, set.dstFaceIndices, *destination, 4);
        framebuffer.descriptorSet->setTexture(framebuffer.gBackgroundDepth, &background,
                                              vantle::RenderTextureLayout::SHADER_READ, nullptr);
        dispatch(pass, 1, 1, {&background}, {}, &constants);
        return elementsOf<uint32_t>(*destination, dstCount);
    }

    struct WorldOutput {
        std::vector<Float4> positions, normals, velocities;
    };

    WorldOutput runWorld(const RSPVertexArrays& a, const test_support::RSPWorldMatrices& matrices,
                         const Ulvo::RSPWorldCB& constants) {
        FixedPipelineObjects pass = build("RSPWorldCS");
        auto& set = static_cast<Ulvo::RSPWorldDescriptorSet&>(*pass.sets[0]);
        FormattedBuffer positions = formattedBuffer(a.positions, RenderFormat::R32_FLOAT);
        FormattedBuffer velocities = formattedBuffer(a.velocities, RenderFormat::R32_FLOAT);
        // This pass takes the bytes as normals only, so a single signed view is enough.
        FormattedBuffer normals = formattedBuffer(a.colorOrNormal, RenderFormat::R8_SINT);
        FormattedBuffer indices = formattedBuffer(a.worldIndices, RenderFormat::R16_UINT);
        bindFormatted(pass, 0, set.srcPos, positions);
        bindFormatted(pass, 0, set.srcVel, velocities);
        bindFormatted(pass, 0, set.srcNorm, normals);
        bindFormatted(pass, 0, set.srcIndices, indices);
        // One world index per vertex selects from all three tables, so these need the same number
        // of matrices in the same order.
        auto world = table(matrices.world);
        auto inverseTransposed = table(matrices.inverseTransposed);
        auto previous = table(matrices.previous);
        bindStructured(pass, 0, set.worldMats, *world, 64);
        bindStructured(pass, 0, set.invTWorldMats, *inverseTransposed, 64);
        bindStructured(pass, 0, set.prevWorldMats, *previous, 64);
        uint32_t count = a.vertexCount();
        Float4 sentinel{floatSentinel, floatSentinel, floatSentinel, floatSentinel};
        auto dstPos = filledWith(count, sentinel);
        auto dstNorm = filledWith(count, sentinel);
        auto dstVel = filledWith(count, sentinel);
        bindStructured(pass, 0, set.dstPos, *dstPos, 16);
        bindStructured(pass, 0, set.dstNorm, *dstNorm, 16);
        bindStructured(pass, 0, set.dstVel, *dstVel, 16);
        dispatch(pass, Ulvo::vertexPassGroups(constants.vertexCount), 1, {}, {}, &constants);
        return {elementsOf<Float4>(*dstPos, count), elementsOf<Float4>(*dstNorm, count),
                elementsOf<Float4>(*dstVel, count)};
    }

    std::vector<Float4> runSmoothNormals(const std::vector<Float4>& positions, const std::vector<uint32_t>& colours,
                                         const std::vector<uint32_t>& faces, const Ulvo::RSPSmoothNormalCB& constants) {
        FixedPipelineObjects pass = build("RSPSmoothNormalCS");
        auto& set = static_cast<Ulvo::RSPSmoothNormalDescriptorSet&>(*pass.sets[0]);
        auto positionBuffer = structuredBuffer(positions);
        auto colourBuffer = structuredBuffer(colours);
        auto faceBuffer = structuredBuffer(faces);
        Float4 sentinel{floatSentinel, floatSentinel, floatSentinel, floatSentinel};
        // One normal per position, not per index: the pass writes to the vertices that its
        // triangles name, and a vertex without a triangle keeps the sentinel.
        auto normals = filledWith(positions.size(), sentinel);
        bindStructured(pass, 0, set.srcWorldPos, *positionBuffer, 16);
        bindStructured(pass, 0, set.srcCol, *colourBuffer, 4);
        bindStructured(pass, 0, set.srcFaceIndices, *faceBuffer, 4);
        bindStructured(pass, 0, set.dstWorldNorm, *normals, 16);
        // The work is counted in triangles, rounded up: 12 indices give (12 + 2) / 3 = 4 and 210
        // give 70.
        dispatch(pass, Ulvo::vertexPassGroups((constants.indexCount + 2) / 3), 1, {}, {}, &constants);
        return elementsOf<Float4>(*normals, positions.size());
    }
};

TEST_F(RSPVertexShaders, ProcessedVerticesMatchTheModelAcrossFogLightsAndTextureGeneration) {
    RSPScene scene = randomScene(70, 3);
    // Weight 1 shows the current frame alone; 0.25 brings the velocities in by three quarters.
    for (float weight : {1.0f, 0.25f}) {
        SCOPED_TRACE(weight);
        // Vertices 3 to 68 are processed, leaving three untouched before the range and one after
        // it. The model is not given the 0.5, so the results must not depend on it.
        Ulvo::RSPProcessCB constants{3, 66, 0.5f, weight};
        ProcessOutput out = runProcess(scene, constants);
        for (uint32_t v = 0; v < scene.arrays.vertexCount(); v++) {
            if (v < 3 || v >= 69) {
                EXPECT_EQ(out.positions[v][0], floatSentinel) << "vertex " << v << " is outside the range";
                EXPECT_EQ(out.colours[v][0], floatSentinel) << "vertex " << v;
                continue;
            }
            ProcessedVertex want = test_support::processVertex(scene.arrays, scene.tables, v, weight);
            std::string what = "vertex " + std::to_string(v);
            expectClose(out.positions[v], want.position, what + " position");
            expectClose(out.texCoords[v], want.texCoord, what + " texture coordinate");
            expectClose(out.colours[v], want.color, what + " colour");
        }
    }
}

TEST_F(RSPVertexShaders, TheFrameWeightPlacesPositionsAndTextureCoordinatesBetweenFrames) {
    RSPScene scene = singleVertexScene();
    ProcessedVertex current = processOne(scene, 1.0f);
    // Identity matrices: screen y is -clip.y / w.
    expectClose(current.position, {1.0f, -2.0f, 3.0f, 1.0f}, "current position");
    expectClose(current.texCoord, {10.0f, 20.0f}, "current texture coordinate");
    ProcessedVertex previous = processOne(scene, 0.0f);
    // Weight 0 takes off the whole velocity: (1 - 5, 2 - 5, 3 - 5) = (-4, -3, -2), and the change
    // of sign in y turns -3 into 3.
    expectClose(previous.position, {-4.0f, 3.0f, -2.0f, 1.0f}, "previous position");
    expectClose(previous.texCoord, {9.0f, 19.0f}, "previous texture coordinate");
}

TEST_F(RSPVertexShaders, AlphaComesFromTheVertexWithoutFogAndFromTheDepthWithIt) {
    RSPScene scene = singleVertexScene();
    expectClose(processOne(scene, 1.0f).color, {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f}, "no fog");
    // Fog 1: depth 3 over w 1 gives (3 x 10 + 5) / 255.
    scene.arrays.fogIndices = {1};
    // The index is 1 but the entry is the first one, since index 0 is taken by "no fog".
    scene.tables.fogs = {{10.0f, 5.0f}};
    EXPECT_NEAR(processOne(scene, 1.0f).color[3], 35.0f / 255.0f, 1e-6f);
    // (3 x 100 + 5) / 255 is clamped to 1, and a depth below 0 counts as 0.
    scene.tables.fogs = {{100.0f, 5.0f}};
    EXPECT_EQ(processOne(scene, 1.0f).color[3], 1.0f);
    // With the depth counted as 0 the factor 100 drops out and the offset 5 alone remains.
    scene.arrays.positions = {1.0f, 2.0f, -3.0f};
    EXPECT_NEAR(processOne(scene, 1.0f).color[3], 5.0f / 255.0f, 1e-6f);
}

TEST_F(RSPVertexShaders, TextureGenerationOfANormalAlongXGives1024TimesTheScale) {
    RSPScene scene = singleVertexScene();
    // The bytes are read as signed, so 127 in x with 0 elsewhere points along +x.
    scene.arrays.colorOrNormal = {127, 0, 0, 255};
    // With texture generation on, these values are scales in units of 65536. Frame weight 1 keeps
    // the texture coordinate velocity of 1 from altering them.
    scene.arrays.texCoords = {65536.0f * 2.0f, 65536.0f * 3.0f};  // scales 2 and 3
    struct Case {
        const char* what;
        // Look-at entry 0 with the low bits 3 for linear and 1 for spherical.
        uint16_t lookAtWord;
        std::array<float, 2> expected;
    };
    // Along the look-at x axis d = 1, across the y axis d = 0.
    const Case cases[] = {
        {"linear: acos(-1) x 325.9493 and acos(0) x 325.9493", 3, {1024.0f * 2.0f, 512.0f * 3.0f}},
        {"spherical: (1 + 1) x 512 and (0 + 1) x 512", 1, {1024.0f * 2.0f, 512.0f * 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.arrays.lookAtIndices = {c.lookAtWord};
        std::array<float, 2> tc = processOne(scene, 1.0f).texCoord;
        // A fixed 0.01 is stricter than expectClose, which would allow about 0.2 at 2048.
        EXPECT_NEAR(tc[0], c.expected[0], 0.01f);
        EXPECT_NEAR(tc[1], c.expected[1], 0.01f);
    }
}

TEST_F(RSPVertexShaders, LightsAddToTheAmbientColourAsTheConsoleComputesThem) {
    RSPScene scene = singleVertexScene();
    scene.arrays.colorOrNormal = {0, 0, 127, 40};  // normal along z
    Ulvo::RSPLight ambient;
    ambient.col = {0.1f, 0.2f, 0.3f};
    Ulvo::RSPLight directional;
    // Twice unit length on purpose: the light must still add its colour once, 0.1 + 0.5 = 0.6, and
    // not 1.0 on top of the ambient.
    directional.posDir = {0.0f, 0.0f, 2.0f};
    directional.col = {0.5f, 0.5f, 0.5f};
    // A point light 2 units above the vertex at (1, 2, 3): the z difference counts twice, so
    // the distance is sqrt(8); with kc 16 and kl 32768 the attenuation is 1 / (1.5 + sqrt(8)).
    Ulvo::RSPLight point;
    point.posDir = {1.0f, 2.0f, 5.0f};
    point.col = {0.4f, 0.4f, 0.4f};
    point.kc = 16;
    point.kl = 32768;
    // kc 1 alone: the attenuation 1 / 0.5625 = 1.7778 wraps at 1.00000095 to 0.7778.
    Ulvo::RSPLight wrapping = point;
    // Position and colour are copied from `point`, so the two lights differ in attenuation alone.
    // The figure 0.5625 is 1 / 16 + 0.5, just as 1.5 is 16 / 16 + 0.5 for kc 16.
    wrapping.kc = 1;
    wrapping.kl = 0;
    // A vertex names a run of this list by first light and count, and the last light of the run is
    // the ambient one. That is why `ambient` appears twice: it closes both the directional run 0
    // to 1 and the point run 2 to 4.
    scene.tables.lights = {directional, ambient, point, wrapping, ambient};
    // The point light's direction (0, 0, 1) gives lambert 4 x 1, clamped to 1.
    float pointShare = 0.4f / (1.5f + std::sqrt(8.0f));
    // About 0.311, next to 0.092 for pointShare. Added to the largest ambient channel they give
    // 0.3 + 0.403 = 0.703, below 1, so clamping cannot hide a wrong share.
    float wrappedShare = 0.4f * (1.0f / 0.5625f - 1.00000095f);
    struct Case {
        const char* what;
        uint16_t first;
        uint8_t count;
        Ulvo::float3 expected;
    };
    const Case cases[] = {
        {"one light is the ambient colour alone", 1, 1, {0.1f, 0.2f, 0.3f}},
        {"the last light of a run is ambient whatever it is", 0, 1, {0.5f, 0.5f, 0.5f}},
        {"a directional light along the normal adds its colour", 0, 2, {0.6f, 0.7f, 0.8f}},
        {"point lights, one of them wrapping",
         2,
         3,
         {0.1f + pointShare + wrappedShare, 0.2f + pointShare + wrappedShare, 0.3f + pointShare + wrappedShare}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.arrays.lightIndices = {c.first};
        scene.arrays.lightCounts = {c.count};
        Float4 colour = processOne(scene, 1.0f).color;
        // Alpha is still the fourth byte, 40: lighting replaces the three colour channels and
        // leaves alpha alone.
        expectClose(colour, {c.expected.x, c.expected.y, c.expected.z, 40 / 255.0f}, "literal");
        // Checks the model against the same literals in effect, which gives weight to the random
        // comparisons that rest on the model alone.
        expectClose(colour, test_support::processVertex(scene.arrays, scene.tables, 0, 1.0f).color, "model");
    }
    // Channels are clamped at 1.
    scene.tables.lights = {directional, directional, directional, ambient};
    scene.arrays.lightIndices = {0};
    // Three directional lights and the ambient one add up to 1.5 + 0.1 = 1.6 in the smallest
    // channel, so all three channels pass 1.
    scene.arrays.lightCounts = {4};
    expectClose(processOne(scene, 1.0f).color, {1.0f, 1.0f, 1.0f, 40 / 255.0f}, "clamped");
}

TEST_F(RSPVertexShaders, AClipWOfExactlyZeroBecomesOneMillionth) {
    RSPScene scene = singleVertexScene();
    scene.tables.viewProjTransforms[0][3][3] = 0.0f;  // w = 0 for every point
    ProcessedVertex vertex = processOne(scene, 1.0f);
    EXPECT_FLOAT_EQ(vertex.position[3], 0.000001f);
    // The tolerances of 1 and 2 are one millionth of the expected 1000000 and -2000000, leaving
    // room for float rounding in the division.
    EXPECT_NEAR(vertex.position[0], 1.0f / 0.000001f, 1.0f);
    EXPECT_NEAR(vertex.position[1], -2.0f / 0.000001f, 2.0f);
}

TEST_F(RSPVertexShaders, ModificationsSetScreenXYInQuarterPixelsOrDepthInSixteenBitFractions) {
    std::vector<Float4> screen(8, Float4{7.0f, 8.0f, 9.0f, 10.0f});
    // x is in the upper half and y in the lower, both signed quarter pixels: -4 / 4 = -1 and 16 /
    // 4 = 4. The cast comes before the shift so that the bits move as unsigned, giving 0xFFFC0010.
    uint32_t minusFourAndSixteen = (static_cast<uint32_t>(-4) << 16) | 16;
    // The first word of a pair is the vertex shifted left by one, with bit 0 clear for x and y and
    // set for depth. Vertex 5 gets both kinds, which touch different components, so their order is
    // of no account. 32768 of 65536 is depth 0.5, and 0xFFFF8000 splits into -1 and -32768, hence
    // -0.25 and -8192.
    std::vector<uint32_t> pairs = {5 << 1, minusFourAndSixteen, (5 << 1) | 1, 32768, 2 << 1, 0xFFFF8000};
    std::vector<Float4> result = runModify(screen, pairs);
    expectClose(result[5], {-1.0f, 4.0f, 0.5f, 10.0f}, "vertex 5");
    expectClose(result[2], {-0.25f, -8192.0f, 9.0f, 10.0f}, "vertex 2");
    std::vector<Float4> model = screen;
    for (size_t i = 0; i < pairs.size(); i += 2) {
        test_support::applyVertexModify(model, pairs[i], pairs[i + 1]);
    }
    for (size_t v = 0; v < screen.size(); v++) {
        expectClose(result[v], model[v], "vertex " + std::to_string(v));
    }
}

TEST_F(RSPVertexShaders, RandomModificationsOverSeveralGroupsMatchTheModel) {
    std::mt19937 random(17);
    // Vertices 150 to 199 get no modification, so comparing all 200 also checks that the pass
    // leaves the others alone.
    std::vector<Float4> screen(200, Float4{1.0f, 2.0f, 3.0f, 4.0f});
    std::vector<uint32_t> pairs;
    for (uint32_t v = 0; v < 150; v++) {
        // Each vertex at most once, so the order of the invocations does not matter.
        pairs.push_back(v << 1 | (random() & 1));
        // All 32 bits are random, so both halves take either sign when they are read as x and y.
        pairs.push_back(random());
    }
    std::vector<Float4> result = runModify(screen, pairs);
    std::vector<Float4> model = screen;
    for (size_t i = 0; i < pairs.size(); i += 2) {
        test_support::applyVertexModify(model, pairs[i], pairs[i + 1]);
    }
    for (size_t v = 0; v < screen.size(); v++) {
        expectClose(result[v], model[v], "vertex " + std::to_string(v));
    }
}

TEST_F(RSPVertexShaders, TheVertexDepthTestCollapsesTheGroupWhenTheBackgroundIsAtOrInFrontOfTheVertex) {
    // An 8 x 8 background whose texel (2, 4) holds 0.5 and every other 0.
    std::vector<float> depths(64, 0.0f);
    // Rows come first: row 4 of width 8 plus column 2 is element 34.
    depths[4 * 8 + 2] = 0.5f;
    auto background = filledTexture(8, 8, RenderFormat::R32_FLOAT, depths.data());
    // The leading 90, 91 and 92 come before srcIndexStart and must not turn up in the result.
    std::vector<uint32_t> source = {90, 91, 92, 10, 11, 12, 13, 14, 15};
    struct Case {
        const char* what;
        float depth;
        bool culled;
    };
    const Case cases[] = {
        {"equal depth culls", 0.5f, true},
        {"a vertex behind the background is culled", 0.75f, true},
        {"a vertex in front stays", 0.25f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Vertex 1 at (1.7, 2.9): whole pixels (1, 2), times the scale 2: texel (2, 4).
        std::vector<Float4> screen = {{0.0f, 0.0f, 0.0f, 1.0f}, {1.7f, 2.9f, c.depth, 1.0f}};
        Ulvo::RSPVertexTestZCB constants;
        // The order matters: cutting to whole pixels after scaling would give (3.4, 5.8) and so
        // texel (3, 5), which holds 0. The vertex at 0.25 would then be culled and the last case
        // would fail.
        constants.resolutionScale[0] = constants.resolutionScale[1] = 2.0f;
        // Vertex 0 is a decoy at depth 0 over a background of 0: testing it by mistake would cull
        // in every case.
        constants.vertexIndex = 1;
        constants.srcIndexStart = 3;
        // The six indices go to elements 2 to 7 of the ten, leaving two sentinels on either side.
        constants.dstIndexStart = 2;
        constants.indexCount = 6;
        std::vector<uint32_t> result = runVertexTest("RSPVertexTestZCS", *background, screen, source, constants, 10);
        // The model starts from the same sentinels as the shader's buffer, so one comparison
        // covers the written elements and the untouched ones.
        std::vector<uint32_t> expected(10, indexSentinel);
        test_support::vertexTestZ(
            screen,
            [&](int32_t x, int32_t y) {
                return depths[y * 8 + x];
            },
            constants, source, expected);
        EXPECT_EQ(result, expected);
        for (uint32_t k = 0; k < 6; k++) {
            // A culled group has every index set to the tested vertex, so its triangles shrink to
            // a point and cover nothing. The number of indices stays the same.
            EXPECT_EQ(result[2 + k], c.culled ? 1u : source[3 + k]);
        }
        EXPECT_EQ(result[0], indexSentinel);
        EXPECT_EQ(result[8], indexSentinel);
    }
}

TEST_F(RSPVertexShaders, TheMultisampledVertexDepthTestReadsSampleZero) {
    auto colour = target(4, 4, RenderFormat::R8G8B8A8_UNORM, 4);
    auto depth = target(4, 4, RenderFormat::D32_FLOAT, 4);
    std::vector<Float4> screen = {{1.0f, 1.0f, 0.5f, 1.0f}};
    std::vector<uint32_t> source = {7, 8, 9};
    Ulvo::RSPVertexTestZCB constants;
    // The vertex index and both starts keep their defaults; a culled result of {0, 0, 0} relies on
    // vertex index 0.
    constants.indexCount = 3;
    // Sample 0 is in front of the vertex at 0.5 and the rest are behind it. An average would be
    // 0.625 and would keep the vertex, so only sample 0 gives the culled result.
    drawPerSample(*colour, *depth, {}, {0.25f, 0.75f, 0.75f, 0.75f});
    EXPECT_EQ(runVertexTest("RSPVertexTestZMSCS", *depth, screen, source, constants, 3),
              (std::vector<uint32_t>{0, 0, 0}));
    // The mirror case: sample 0 lies behind the vertex, while the other samples, or an average of
    // 0.375, would cull it.
    drawPerSample(*colour, *depth, {}, {0.75f, 0.25f, 0.25f, 0.25f});
    EXPECT_EQ(runVertexTest("RSPVertexTestZMSCS", *depth, screen, source, constants, 3), source);
}

TEST_F(RSPVertexShaders, WorldVerticesMatchTheModelAndAZeroNormalStaysZero) {
    RSPScene scene = randomScene(80, 9);
    std::mt19937 random(10);
    test_support::RSPWorldMatrices matrices;
    for (int i = 0; i < 3; i++) {
        matrices.world.push_back(scene.tables.worldTransforms[i]);
        matrices.previous.push_back(worldMatrix(0.3f * i, 0.1f, 1.0f, randomVector(random, 5.0f)));
        // These matrices are not derived from `world`, and neither are the previous ones. As the
        // three tables are unrelated, a shader that reads the wrong one cannot agree with the
        // model by chance.
        matrices.inverseTransposed.push_back(worldMatrix(0.7f * i, 0.2f * i, 0.8f, {0.0f, 0.0f, 0.0f}));
    }
    // Both vertices lie inside the processed range 2 to 76; outside it the final checks would meet
    // sentinels.
    for (uint32_t v : {4u, 40u}) {
        for (int i = 0; i < 3; i++) {
            // Clears the three normal bytes and leaves the fourth, which is not part of the
            // normal.
            scene.arrays.colorOrNormal[4 * v + i] = 0;
        }
    }
    // Start 2 and count 75, followed by two frame weights that add up to 1.
    Ulvo::RSPWorldCB constants{2, 75, 0.25f, 0.75f};
    WorldOutput out = runWorld(scene.arrays, matrices, constants);
    for (uint32_t v = 0; v < scene.arrays.vertexCount(); v++) {
        if (v < 2 || v >= 77) {
            EXPECT_EQ(out.positions[v][0], floatSentinel) << "vertex " << v << " is outside the range";
            continue;
        }
        test_support::WorldVertex want = test_support::worldVertex(scene.arrays, matrices, v, constants);
        std::string what = "vertex " + std::to_string(v);
        expectClose(out.positions[v], want.position, what + " position");
        expectClose(out.normals[v], want.normal, what + " normal");
        expectClose(out.velocities[v], want.velocity, what + " velocity");
    }
    // Compared exactly: dividing a zero vector by its length would give NaN, which is equal to
    // nothing and would fail here.
    EXPECT_EQ(out.normals[4], (Float4{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(out.normals[40], (Float4{0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(RSPVertexShaders, SmoothNormalsAverageTheFacesOfNearbyCornersOfTheSameColour) {
    // A roof: triangles 0 and 1 flat (normal +z), triangle 2 folded up along x = 1 (normal
    // (-1, 0, 1) / sqrt(2)), sharing vertices 1 and 2 with triangle 1. Vertex 5 sits within 1
    // unit of vertex 2 but has another colour; triangle 3 has no area.
    std::vector<Float4> positions = {{0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f},
                                     {0.0f, 1.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.2f, 0.0f, 1.0f},
                                     {2.0f, 1.0f, 1.0f, 1.0f}};
    std::vector<uint32_t> colours = {1, 1, 1, 1, 1, 2, 1};
    std::vector<uint32_t> faces = {0, 1, 2, 0, 2, 3, 1, 4, 2, 5, 5, 5};
    // Index start 0 and 12 indices, so all four triangles take part, the one without area
    // included.
    Ulvo::RSPSmoothNormalCB constants{0, 12};
    std::vector<Float4> normals = runSmoothNormals(positions, colours, faces, constants);
    std::vector<Float4> model(positions.size(), Float4{floatSentinel, floatSentinel, floatSentinel, floatSentinel});
    test_support::smoothNormals(positions, colours, faces, constants, model);
    for (size_t v = 0; v < positions.size(); v++) {
        expectClose(normals[v], model[v], "vertex " + std::to_string(v));
    }
    // Vertex 3 sees triangle 0 twice (vertices 0 and 2 lie 1 unit away), triangle 1 three
    // times and the folded triangle 2 once (vertex 2).
    float half = std::sqrt(0.5f);
    // The sum of the unit face normals is 5 x (0, 0, 1) + (-half, 0, half). Its length is about
    // 5.751, which gives roughly (-0.123, 0, 0.992). Faces count equally whatever their area,
    // since each normal is brought to unit length before it is added.
    float length = std::sqrt(half * half + (5.0f + half) * (5.0f + half));
    expectClose(normals[3], {-half / length, 0.0f, (5.0f + half) / length, 1.0f}, "vertex 3");
    // Vertex 6 has the same colour and lies exactly 1 unit from vertex 4, but being in no triangle
    // it adds no face.
    expectClose(normals[4], {-half, 0.0f, half, 1.0f}, "vertex 4: the folded face alone");
    EXPECT_EQ(normals[5], (Float4{0.0f, 0.0f, 0.0f, 1.0f}))
        << "vertex 5 has its own colour and only the triangle of no area";
    EXPECT_EQ(normals[6][0], floatSentinel) << "vertex 6 is in no triangle";
}

TEST_F(RSPVertexShaders, SmoothNormalsOfARandomMeshOverSeveralGroupsMatchTheModel) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> spread(0.0f, 6.0f);
    std::vector<Float4> positions;
    std::vector<uint32_t> colours;
    for (int i = 0; i < 120; i++) {
        // A cube of side 6 holds 120 points, so many have neighbours within 1 unit, and two
        // colours make some of those neighbours ineligible.
        positions.push_back({spread(random), spread(random), spread(random), 1.0f});
        colours.push_back(random() % 2);
    }
    // A pass that ignored the index start would take these two as vertex numbers far outside the
    // mesh.
    std::vector<uint32_t> faces = {indexSentinel, indexSentinel};  // indexStart 2
    for (int i = 0; i < 3 * 70; i++) {
        // Corners are drawn independently, so a triangle may name a vertex twice and have no area,
        // and some vertices may be in no triangle. For the latter both sides should still hold the
        // sentinel.
        faces.push_back(random() % 120);
    }
    Ulvo::RSPSmoothNormalCB constants{2, 3 * 70};
    std::vector<Float4> normals = runSmoothNormals(positions, colours, faces, constants);
    std::vector<Float4> model(positions.size(), Float4{floatSentinel, floatSentinel, floatSentinel, floatSentinel});
    test_support::smoothNormals(positions, colours, faces, constants, model);
    for (size_t v = 0; v < positions.size(); v++) {
        expectClose(normals[v], model[v], "vertex " + std::to_string(v));
    }
}

}  // namespace
}  // namespace rsp_vertex_shaders_test
}  // namespace renderer_shaders_tests
