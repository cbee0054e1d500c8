// The signal processor's vertex commands: loading vertex slots, turning them into workload
// vertices stamped with the transforms, light set, fog and look-at current at the time (each
// shared record appended only when it changed), their clip and screen positions and texture
// coordinates, editing loaded vertices, and the light, look-at and fog commands.
#include <algorithm>
#include <cmath>

#include "console_record.h"
#include "ulvo/rsp.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

// Geometry-mode bits the vertex path reads, whatever the microcode family.
constexpr uint32_t fogBit = 0x10000;
constexpr uint32_t lightingBit = 0x20000;
constexpr uint32_t textureGenBits = 0x60000;  // lighting and texture generation
// Takes effect in addLightSet only together with the pointLighting flag, and then only for lights
// whose byte 3 is not zero.
constexpr uint32_t pointLightingBit = 0x400000;

constexpr uint32_t slotBytes = sizeof(RSP::ConsoleVertex);
constexpr uint32_t maxLightCount = RSP::lightSlots - 1;  // the ambient light takes the last slot
// The 5 fraction bits of the coordinate and the 16 of the scale add up to 21. A coordinate of 32
// (one texel) at scale 0x8000 (a half) gives 1048576 / 2097152 = 0.5.
constexpr double texcoordScale = 1.0 / (1 << 21);        // 10.5 coordinate x 0.16 scale

// Offsets of G_MODIFYVTX.
constexpr uint32_t modifyColor = 0x10;
constexpr uint32_t modifyTexcoord = 0x14;
constexpr uint32_t modifyScreenXY = 0x18;
constexpr uint32_t modifyScreenZ = 0x1C;

// The `count` vertex records of `stride` bytes at console address `source`, or null when they
// would not fit the slots from `first` on or lie outside console memory (the load is ignored).
const uint8_t* vertexRecords(State& state, uint32_t source, uint32_t count, uint32_t first, uint32_t stride) {
    // Compares count with the room left instead of testing first + count, which could wrap around
    // for a huge count. The test of first must come before it, or the subtraction itself would
    // wrap.
    const bool fitsSlots = first < RSP::vertexSlots && count <= RSP::vertexSlots - first;
    return fitsSlots ? state.rdramPointer(source, count * stride) : nullptr;
}

// Bytes 8 to 10 as signed values from -128 to 127, not normalised. setLookAt normalises the
// result, while addLightSet passes its length on into the light record.
float3 signedDirection(const uint8_t* record) {
    return {static_cast<float>(static_cast<int8_t>(consoleByteAt(record, 8))),
            static_cast<float>(static_cast<int8_t>(consoleByteAt(record, 9))),
            static_cast<float>(static_cast<int8_t>(consoleByteAt(record, 10)))};
}

// d x the 3x3 part of the rows (row vector).
float3 rotate(float3 d, const float3x3& rows) {
    return {d.x * rows[0].x + d.y * rows[1].x + d.z * rows[2].x, d.x * rows[0].y + d.y * rows[1].y + d.z * rows[2].y,
            d.x * rows[0].z + d.y * rows[1].z + d.z * rows[2].z};
}

float3 colorAt(const uint8_t* record, uint32_t offset) {
    return {consoleByteAt(record, offset) / 255.0f, consoleByteAt(record, offset + 1) / 255.0f,
            consoleByteAt(record, offset + 2) / 255.0f};
}

// Appends count elements and returns the first: one resize per load instead of an append per
// value keeps the per-vertex cost to plain stores.
template <typename T>
T* grow(std::vector<T>& values, size_t count) {
    // The old size is taken before the resize and the pointer after it, because the storage may
    // move. The pointer holds only until the same vector grows again. New elements are zero, which
    // appendVertexRecords relies on for velocities.
    const size_t size = values.size();
    values.resize(size + count);
    return values.data() + size;
}

// Entries [index x width, index x width + width) appended again at the end.
template <typename T>
void duplicateEntry(std::vector<T>& values, size_t index, size_t width) {
    // Reads by index on each turn, since push_back may move the storage. Index 5 with width 3
    // appends copies of elements 15 to 17.
    for (size_t k = 0; k < width; ++k) {
        const T copy = values[index * width + k];
        values.push_back(copy);
    }
}

}  // namespace

void RSP::markAttributeChanged(uint32_t id) {
    state->markAttributeChanged(id);
}

// The records stay in the slots as raw console bytes, so a later command can change them. The
// console address goes on to addVertices as well, because copyVertexOverride finds its table
// entries from it.
void RSP::setVertex(uint32_t segmentedAddress, uint32_t count, uint32_t first) {
    const uint32_t source = fromSegmentedMasked(segmentedAddress);
    const uint8_t* records = vertexRecords(*state, source, count, first, slotBytes);
    if (records == nullptr) {
        return;
    }
    std::memcpy(&vertices[first], records, size_t{count} * slotBytes);
    addVertices(source, first, first + count, VertexStride::Standard);
}

// The segment is resolved here, once, so a later change of segment does not move the table.
void RSP::setVertexColorTable(uint32_t segmentedAddress) {
    vertexColorTable = fromSegmentedMasked(segmentedAddress);
}

void RSP::setVertexColorIndexed(uint32_t segmentedAddress, uint32_t count, uint32_t first) {
    constexpr uint32_t stride = static_cast<uint32_t>(VertexStride::ColorIndexed);
    const uint32_t source = fromSegmentedMaskedWord(segmentedAddress);
    const uint8_t* records = vertexRecords(*state, source, count, first, stride);
    if (records == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + i * stride;
        // The colour is the four console bytes at the table entry, which need not be aligned.
        const uint32_t colorAddress = vertexColorTable + consoleByteAt(record, 7);
        const uint32_t colorWord = colorAddress & ~3u;
        // Reads from the word below the address, and two words when the four bytes straddle a
        // boundary. An address ending in 6 reads 8 bytes from the one ending in 4 and takes bytes
        // 2 to 5 of them.
        const uint8_t* color = state->rdramPointer(colorWord, (colorAddress & 3u) != 0 ? 8 : 4);
        if (color == nullptr) {
            // Ends the command before addVertices, so the workload gains no vertices; slots filled
            // on earlier turns keep their new bytes.
            return;
        }
        uint8_t* slot = vertices[first + i].bytes.data();
        // Position and texture coordinates sit where a standard record has them. The half-word at
        // 6 is left out because its low byte is the colour index in this format.
        for (uint32_t offset : {0u, 2u, 4u, 8u, 10u}) {
            setConsoleHalfAt(slot, offset, consoleHalfAt(record, offset));
        }
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t byte = (colorAddress & 3u) + k;
            // Slots hold each 32-bit word with its bytes reversed, so console byte 12 lives at
            // index 15 and byte 13 at index 14. Without the exclusive or, the colour would be read
            // back in reverse by appendVertexRecords.
            slot[(12 + k) ^ 3u] = consoleByteAt(color, byte);
        }
    }
    addVertices(source, first, first + count, VertexStride::ColorIndexed);
}

void RSP::setVertexExtended(uint32_t segmentedAddress, uint32_t count, uint32_t first) {
    constexpr uint32_t stride = static_cast<uint32_t>(VertexStride::WithPrevious);
    const uint32_t source = fromSegmentedMasked(segmentedAddress);
    const uint8_t* records = vertexRecords(*state, source, count, first, stride);
    if (records == nullptr) {
        return;
    }
    // Velocities are appended here, ahead of the vertices they belong to. WithPrevious then tells
    // addVertices not to append zeros for them; doing both would shift the velocities of all later
    // vertices.
    DrawData& d = state->currentWorkload().drawData;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records + i * stride;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // The subtraction needs 32 bits: 32767 - (-32768) is 65535, beyond a 16-bit value.
            const int32_t now = consoleHalfAt(record, axis * 2);
            const int32_t previous = consoleHalfAt(record, 16 + axis * 2);
            d.velocities.push_back(static_cast<float>(now - previous));
        }
        d.texcoordVelocities.insert(d.texcoordVelocities.end(), {0.0f, 0.0f});
        // Only the leading slotBytes go into the slot. The previous position survives only as the
        // velocity computed above.
        std::memcpy(&vertices[first + i], record, slotBytes);
    }
    addVertices(source, first, first + count, VertexStride::WithPrevious);
}

// Slot 0 overrides positions and slot 1 velocities. Both addresses are kept segmented and resolved
// at each load, so segment changes made in between count.
void RSP::setVertexOverride(uint32_t slot, bool enabled, uint32_t tableAddress, uint32_t baseAddress) {
    if (slot >= overrideEnabled.size()) {
        return;
    }
    overrideTables[slot] = tableAddress;
    overrideBases[slot] = baseAddress;
    overrideEnabled[slot] = enabled;
}

// Appends one workload vertex per slot in [first, end). The shared records come first, because
// appendVertexRecords stamps their current indices into every vertex; the steps after it fill in
// or compute from the vertices just appended.
void RSP::addVertices(uint32_t source, uint32_t first, uint32_t end, VertexStride stride) {
    Workload& workload = state->currentWorkload();
    DrawData& d = workload.drawData;
    const uint32_t g = geometryMode();
    const uint32_t count = end - first;
    // The index of the first new vertex, taken before anything grows. The override and position
    // steps use it to find this load's vertices.
    const uint32_t base = static_cast<uint32_t>(d.worldIndices.size());

    if (modelViewGroupChanged) {
        modelViewGroupRecord = static_cast<int32_t>(d.transformGroups.size());
        d.transformGroups.push_back(modelViewGroupStack[modelViewGroupStackSize - 1]);
        modelViewGroupChanged = false;
    }
    addWorldTransform(workload);
    // workload, d and base were taken before this flush and are used after it, so the flush must
    // leave the same workload current.
    if (projectionEntry < 0 || projectionChanged || viewportChanged) {
        state->flush();
        addProjectionTransforms(projectionType());
    }
    addLightSet(workload, g);
    addFogRecord(workload, g);
    addLookAtRecord(workload, g);

    appendVertexRecords(workload, first, end, stride != VertexStride::WithPrevious);
    // Must run after the positions exist and before the clip positions are computed, so that
    // overridden positions are the ones transformed.
    copyVertexOverride(0, d.positions, source, count, base, stride);
    copyVertexOverride(1, d.velocities, source, count, base, stride);
    appendClipAndScreenPositions(workload, base, count);
    appendTexcoords(workload, first, end, g);
}

// With lighting off, vertices get a count of 0 and lightsChanged is left as it is, so lights set
// meanwhile are still appended at the next lit load.
void RSP::addLightSet(Workload& workload, uint32_t g) {
    if ((g & lightingBit) == 0) {
        vertexLightIndex = 0;
        vertexLightCount = 0;
        return;
    }
    if (lightsChanged) {
        std::vector<RSPLight>& records = workload.drawData.rspLights;
        const bool positional = pointLighting && (g & pointLightingBit) != 0;
        lightsRecord = static_cast<int32_t>(records.size());
        // The ambient light follows the lightCount others, hence the extra record and the
        // inclusive loop below. Two lights give three records, the ambient one from slot 2.
        lightsRecordCount = lightCount + 1;
        for (int32_t i = 0; i <= lightCount; ++i) {
            const uint8_t* slot = lights[i].bytes.data();
            RSPLight light;
            light.col = colorAt(slot, 0);
            light.colc = colorAt(slot, 4);
            const uint8_t kc = consoleByteAt(slot, 3);
            // A zero byte 3 marks a directional light even in positional mode, so one set can mix
            // both kinds. The position is three signed half-words; a direction is three signed
            // bytes starting at the same offset.
            if (positional && kc != 0) {
                light.posDir = {static_cast<float>(consoleHalfAt(slot, 8)), static_cast<float>(consoleHalfAt(slot, 10)),
                                static_cast<float>(consoleHalfAt(slot, 12))};
                light.kc = kc;
                light.kl = consoleByteAt(slot, 7);
                light.kq = consoleByteAt(slot, 14);
            } else {
                // The rotation is baked into the record, so a new extViewProjRotation reaches the
                // lights only when lightsChanged is set again.
                light.posDir = rotate(signedDirection(slot), extViewProjRotation);
            }
            records.push_back(light);
        }
        markAttributeChanged(DrawAttribute::Lights);
        lightsChanged = false;
    }
    // Also reached when nothing changed: the vertices then share the set appended earlier. The
    // index is stored in 16 bits.
    vertexLightIndex = static_cast<uint16_t>(lightsRecord);
    vertexLightCount = static_cast<uint8_t>(lightsRecordCount);
}

void RSP::addFogRecord(Workload& workload, uint32_t g) {
    if ((g & fogBit) == 0) {
        vertexFogIndex = 0;
        return;
    }
    if (fogChanged) {
        fogRecord = static_cast<int32_t>(workload.drawData.rspFogs.size());
        workload.drawData.rspFogs.push_back(RSPFog{fogMultiplier, fogOffset});
        fogChanged = false;
    }
    // Index 0 means no fog, so stored indices are one higher than the record's position: the first
    // record is 1.
    vertexFogIndex = static_cast<uint16_t>(fogRecord + 1);
}

void RSP::addLookAtRecord(Workload& workload, uint32_t g) {
    // Both bits must be set; texture generation without lighting counts as off, and
    // appendTexcoords makes the same test. The two must agree, since the texcoords hold scales
    // exactly when this index is not 0.
    if ((g & textureGenBits) != textureGenBits) {
        vertexLookAt = 0;
        return;
    }
    if (lookAtChanged) {
        lookAtRecord = static_cast<int32_t>(workload.drawData.rspLookAts.size());
        workload.drawData.rspLookAts.push_back(
            RSPLookAt{rotate(lookAtX, extViewProjRotation), rotate(lookAtY, extViewProjRotation)});
        lookAtChanged = false;
    }
    // Bit 0 says that coordinates are generated, bit 1 copies geometry-mode bit 19, and the record
    // index starts at bit 2. Record 3 with bit 19 set gives 1 + 2 + 12 = 15. Sixteen bits leave
    // room for indices up to 16383.
    vertexLookAt = static_cast<uint16_t>(1u | ((g >> 18) & 2u) | (static_cast<uint32_t>(lookAtRecord) << 2));
}

// Every per-vertex array grows by the same number of vertices, since one index addresses them all.
// The pointers stay valid through the loop because each belongs to a different vector.
void RSP::appendVertexRecords(Workload& workload, uint32_t first, uint32_t end, bool appendVelocities) {
    DrawData& d = workload.drawData;
    const uint32_t base = static_cast<uint32_t>(d.worldIndices.size());
    const size_t count = end - first;
    float* positions = grow(d.positions, 3 * count);
    uint8_t* normalColors = grow(d.normalColors, 4 * count);
    uint16_t* viewProjIndices = grow(d.viewProjIndices, count);
    uint16_t* worldIndices = grow(d.worldIndices, count);
    uint16_t* fogIndices = grow(d.fogIndices, count);
    uint16_t* lightIndices = grow(d.lightIndices, count);
    uint8_t* lightCounts = grow(d.lightCounts, count);
    uint16_t* lookAtIndices = grow(d.lookAtIndices, count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t s = first + static_cast<uint32_t>(i);
        const uint8_t* slot = vertices[s].bytes.data();
        for (uint32_t axis = 0; axis < 3; ++axis) {
            positions[3 * i + axis] = static_cast<float>(consoleHalfAt(slot, axis * 2));
        }
        for (uint32_t k = 0; k < 4; ++k) {
            normalColors[4 * i + k] = consoleByteAt(slot, 12 + k);
        }
        viewProjIndices[i] = projectionIndex;
        worldIndices[i] = worldIndex;
        fogIndices[i] = vertexFogIndex;
        lightIndices[i] = vertexLightIndex;
        lightCounts[i] = vertexLightCount;
        lookAtIndices[i] = vertexLookAt;
        // The slot now names its new vertex. A vertex loaded earlier into the same slot stays in
        // the workload under its old index.
        vertexIndices[s] = base + static_cast<uint32_t>(i);
        // The new vertex is not in use yet, so modifyVertex may edit it in place. Slot 70 is bit 6
        // of word 1.
        usedVertices[s >> 6] &= ~(uint64_t{1} << (s & 63));
    }
    // The zeros left by grow are the wanted values: without a previous position a vertex has no
    // velocity, unless copyVertexOverride supplies one.
    if (appendVelocities) {
        grow(d.velocities, 3 * count);
        grow(d.texcoordVelocities, 2 * count);
    }
}

// Overwrites three floats for each vertex of this load from a table in console memory. The table
// runs parallel to the vertex array at overrideBases, so a vertex's place in that array selects
// its entry.
void RSP::copyVertexOverride(uint32_t slot, std::vector<float>& target, uint32_t source, uint32_t count, uint32_t base,
                             VertexStride stride) {
    if (!overrideEnabled[slot]) {
        return;
    }
    const uint32_t table = fromSegmentedMasked(overrideTables[slot]);
    const uint32_t vertexBase = fromSegmentedMasked(overrideBases[slot]);
    // A standard load 0x40 bytes past the base starts at entry 4, which is 48 bytes into the table
    // at 12 bytes an entry.
    const uint32_t start =
        stride == VertexStride::Standard
            ? (source - vertexBase) >> 4
            : static_cast<uint32_t>(static_cast<int32_t>(source - vertexBase) / static_cast<int32_t>(stride));
    // A source before the table's base gives a position outside console memory: nothing is read.
    const uint32_t floatsPerVertex = 3;
    const uint8_t* values = state->rdramPointer(table + start * floatsPerVertex * 4, count * floatsPerVertex * 4);
    // The target must already reach the end of this load, as the loop writes in place and never
    // grows it. If either test fails, the values appended before stay.
    if (values == nullptr || target.size() < size_t{base + count} * floatsPerVertex) {
        return;
    }
    for (uint32_t i = 0; i < count * floatsPerVertex; ++i) {
        target[size_t{base} * floatsPerVertex + i] = hostFloatAt(values, i * 4);
    }
}

void RSP::appendClipAndScreenPositions(Workload& workload, uint32_t base, uint32_t count) {
    DrawData& d = workload.drawData;
    const RSPViewport& v = viewportStack[viewportStackSize - 1];
    const float4x4& m = modelViewProj;
    float* clip = grow(d.transformedPositions, 4 * size_t{count});
    float* screen = grow(d.screenPositions, 4 * size_t{count});
    const float* positions = d.positions.data() + 3 * size_t{base};
    for (size_t i = 0; i < count; ++i) {
        const float* p = positions + 3 * i;
        // Row-vector product with an implied w of 1, so m[3] is added whole. One matrix serves the
        // entire load.
        const float4 c = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3];
        clip[4 * i] = c.x;
        clip[4 * i + 1] = c.y;
        clip[4 * i + 2] = c.z;
        clip[4 * i + 3] = c.w;
        screen[4 * i] = c.x / c.w * v.scale.x + v.translate.x;
        // Dividing by -w turns y over, since clip y points up and screen y down. With y = 1 and w
        // = 2 the result is translate.y - 0.5 * scale.y.
        screen[4 * i + 1] = c.y / (-c.w) * v.scale.y + v.translate.y;
        screen[4 * i + 2] = c.z / c.w * v.scale.z + v.translate.z;
        screen[4 * i + 3] = 0.0f;
    }
}

void RSP::appendTexcoords(Workload& workload, uint32_t first, uint32_t end, uint32_t g) {
    float* texcoords = grow(workload.drawData.texcoords, 2 * size_t{end - first});
    const bool generated = (g & textureGenBits) == textureGenBits;
    for (uint32_t s = first; s < end; ++s, texcoords += 2) {
        if (generated) {
            // The GPU pass generates the coordinates from the normals; it needs only the scales.
            texcoords[0] = static_cast<float>(textureScaleS);
            texcoords[1] = static_cast<float>(textureScaleT);
            continue;
        }
        const uint8_t* slot = vertices[s].bytes.data();
        // A 10.5 coordinate times a 0.16 scale fits 32 bits even at -32768 x 0xFFFF.
        const int32_t sProduct = int32_t{consoleHalfAt(slot, 8)} * int32_t{textureScaleS};
        const int32_t tProduct = int32_t{consoleHalfAt(slot, 10)} * int32_t{textureScaleT};
        texcoords[0] = static_cast<float>(sProduct * texcoordScale);
        texcoords[1] = static_cast<float>(tProduct * texcoordScale);
    }
}

// Gives the slot a private copy of its vertex, so an edit does not alter what already uses the old
// one. An array added to the per-vertex data must be duplicated here too, or its entries fall out
// of step with the indices.
void RSP::duplicateVertex(Workload& workload, uint32_t slot) {
    DrawData& d = workload.drawData;
    const size_t i = vertexIndices[slot];
    duplicateEntry(d.positions, i, 3);
    duplicateEntry(d.velocities, i, 3);
    duplicateEntry(d.normalColors, i, 4);
    duplicateEntry(d.texcoords, i, 2);
    duplicateEntry(d.texcoordVelocities, i, 2);
    duplicateEntry(d.viewProjIndices, i, 1);
    duplicateEntry(d.worldIndices, i, 1);
    duplicateEntry(d.fogIndices, i, 1);
    duplicateEntry(d.lightIndices, i, 1);
    duplicateEntry(d.lightCounts, i, 1);
    duplicateEntry(d.lookAtIndices, i, 1);
    duplicateEntry(d.transformedPositions, i, 4);
    duplicateEntry(d.screenPositions, i, 4);
    vertexIndices[slot] = static_cast<uint32_t>(d.worldIndices.size() - 1);
    usedVertices[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
}

void RSP::modifyVertex(uint32_t slot, uint32_t offset, uint32_t value) {
    if (slot >= vertexSlots) {
        return;
    }
    Workload& workload = state->currentWorkload();
    DrawData& d = workload.drawData;
    // A slot not loaded into this workload (a stale index after a full sync) has no vertex to edit.
    if (vertexIndices[slot] >= d.worldIndices.size()) {
        return;
    }
    // A vertex in use is copied before the edit. The index must be read again afterwards, because
    // duplicateVertex points the slot at the copy.
    if ((usedVertices[slot >> 6] >> (slot & 63)) & 1u) {
        duplicateVertex(workload, slot);
    }
    const size_t i = vertexIndices[slot];
    switch (offset) {
        case modifyColor:
            for (size_t k = 0; k < 4; ++k) {
                // The highest byte comes first: 0xFF804020 gives 255, 128, 64, 32.
                d.normalColors[i * 4 + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
            }
            // The new bytes are a finished colour, no longer a normal to light, so lighting is
            // turned off for this vertex, and fog with it.
            d.fogIndices[i] = 0;
            d.lightIndices[i] = 0;
            d.lightCounts[i] = 0;
            break;
        case modifyTexcoord:
            // S is in the high half and t in the low one, both 10.5, so 0x0040 gives 2.0. The
            // texture scale is not applied here.
            d.texcoords[i * 2] = static_cast<int16_t>(value >> 16) / 32.0f;
            d.texcoords[i * 2 + 1] = static_cast<int16_t>(value & 0xFFFF) / 32.0f;
            // Turns coordinate generation off for this vertex; otherwise the values just written
            // would be taken as scales.
            d.lookAtIndices[i] = 0;
            break;
        case modifyScreenXY:
            // Records the raw value beside a key: twice the vertex index for x and y, one more for
            // z. Vertex 5 uses keys 10 and 11. The clip position is left unchanged.
            d.modifyPositions.insert(d.modifyPositions.end(), {static_cast<uint32_t>(i * 2), value});
            // Quarter pixels, signed: 320 gives 80.0.
            d.screenPositions[i * 4] = static_cast<int16_t>(value >> 16) * 0.25f;
            d.screenPositions[i * 4 + 1] = static_cast<int16_t>(value & 0xFFFF) * 0.25f;
            break;
        case modifyScreenZ:
            d.modifyPositions.insert(d.modifyPositions.end(), {static_cast<uint32_t>(i * 2 + 1), value});
            // Unsigned 16.16 fixed point, divided as a double so that all 32 bits count before
            // rounding to float.
            d.screenPositions[i * 4 + 2] = static_cast<float>(value / 65536.0);
            break;
        default:
            break;
    }
}

void RSP::setLight(uint32_t index, uint32_t segmentedAddress) {
    if (index >= lightSlots) {
        return;
    }
    const uint8_t* record = state->rdramPointer(fromSegmentedMasked(segmentedAddress), sizeof(ConsoleLight));
    if (record == nullptr) {
        return;
    }
    std::memcpy(lights[index].bytes.data(), record, sizeof(ConsoleLight));
    lightsChanged = true;
}

// Writes both colour words whole, so their fourth bytes also replace bytes 3 and 7, which
// addLightSet reads as kc and kl.
void RSP::setLightColor(uint32_t index, uint32_t color) {
    if (index >= lightSlots) {
        return;
    }
    std::memcpy(lights[index].bytes.data(), &color, sizeof(color));
    std::memcpy(lights[index].bytes.data() + 4, &color, sizeof(color));
    lightsChanged = true;
}

void RSP::setLightCount(uint32_t count) {
    // The ambient light is not counted, so a count of 0 still yields one record, read from slot 0.
    lightCount = static_cast<int32_t>(std::min(count & 0xFFu, maxLightCount));
    lightsChanged = true;
}

void RSP::setLookAt(uint32_t which, uint32_t segmentedAddress) {
    const uint8_t* record = state->rdramPointer(fromSegmentedMasked(segmentedAddress), sizeof(ConsoleLight));
    if (record == nullptr) {
        return;
    }
    float3 direction = signedDirection(record);
    // A zero vector has no length to divide by and is kept as zero.
    if (direction != float3{}) {
        direction = direction / length(direction);
    }
    (which == 1 ? lookAtY : lookAtX) = direction;
    lookAtChanged = true;
}

// Takes the vectors as given, without the normalising that setLookAt does.
void RSP::setLookAtVectors(float3 x, float3 y) {
    lookAtX = x;
    lookAtY = y;
    lookAtChanged = true;
}

void RSP::setFog(int16_t multiplier, int16_t offset) {
    fogMultiplier = multiplier;
    fogOffset = offset;
    // Vertices already appended keep the record they were stamped with; the new values start with
    // the next load that has fog on.
    fogChanged = true;
}

}  // namespace Ulvo
