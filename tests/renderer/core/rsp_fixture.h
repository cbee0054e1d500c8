#pragma once
// The signal-processor model inside a State filling workload 0, with the F3DEX matrix
// constants installed and helpers that write console records into the synthetic console memory
// (32-bit words in host byte order, as the renderer reads them).
#include <cmath>
#include <cstring>

#include "state_fixture.h"
#include "ulvo/rsp.h"

namespace state_tests {

class RSPDrawTest : public DrawCallTest {
protected:
    static constexpr uint32_t projection = 0x01;  // G_MTX_PROJECTION
    static constexpr uint32_t load = 0x02;        // G_MTX_LOAD
    static constexpr uint32_t push = 0x04;        // G_MTX_PUSH

    RSPDrawTest() {
        rsp().projectionMask = projection;
        rsp().loadMask = load;
        rsp().pushMask = push;
    }

    Ulvo::RSP& rsp() {
        return *state_->rsp;
    }
    Ulvo::DrawData& drawData() {
        return workload().drawData;
    }
    size_t vertexCount() {
        return drawData().worldIndices.size();
    }

    uint8_t* bytes() {
        return reinterpret_cast<uint8_t*>(memory_.data());
    }
    void writeByte(uint32_t address, uint8_t value) {
        bytes()[address ^ 3u] = value;
    }
    void writeHalf(uint32_t address, int32_t value) {
        const int16_t half = static_cast<int16_t>(value);
        std::memcpy(bytes() + (address ^ 2u), &half, sizeof(half));
    }
    void writeWord(uint32_t address, uint32_t value) {
        memory_[address / 4] = value;
    }
    void writeFloat(uint32_t address, float value) {
        std::memcpy(&memory_[address / 4], &value, sizeof(value));
    }

    // The console's 16.16 fixed-point matrix: integer halves, then fraction halves.
    void writeFixedMatrix(uint32_t address, const Ulvo::float4x4& m) {
        for (uint32_t k = 0; k < 16; ++k) {
            const auto fixed = static_cast<int32_t>(std::lround(m[k >> 2][k & 3] * 65536.0));
            writeHalf(address + 2 * k, fixed >> 16);
            writeHalf(address + 32 + 2 * k, fixed & 0xFFFF);
        }
    }
    void writeFloatMatrix(uint32_t address, const Ulvo::float4x4& m) {
        for (uint32_t k = 0; k < 16; ++k) {
            writeFloat(address + 4 * k, m[k >> 2][k & 3]);
        }
    }

    struct Vertex {
        int16_t x = 0, y = 0, z = 0;
        int16_t s = 0, t = 0;
        uint8_t r = 0, g = 0, b = 0, a = 0;  // or the normal and alpha
    };
    void writeVertex(uint32_t address, const Vertex& v) {
        writeHalf(address, v.x);
        writeHalf(address + 2, v.y);
        writeHalf(address + 4, v.z);
        writeHalf(address + 8, v.s);
        writeHalf(address + 10, v.t);
        writeByte(address + 12, v.r);
        writeByte(address + 13, v.g);
        writeByte(address + 14, v.b);
        writeByte(address + 15, v.a);
    }
    // A light record: colour at 0-2 and its copy at 4-6, direction bytes at 8-10.
    void writeLight(uint32_t address, uint8_t r, uint8_t g, uint8_t b, int8_t dx, int8_t dy, int8_t dz) {
        for (uint32_t copy : {0u, 4u}) {
            writeByte(address + copy, r);
            writeByte(address + copy + 1, g);
            writeByte(address + copy + 2, b);
        }
        writeByte(address + 8, static_cast<uint8_t>(dx));
        writeByte(address + 9, static_cast<uint8_t>(dy));
        writeByte(address + 10, static_cast<uint8_t>(dz));
    }

    // Loads a model-view and a projection matrix from console memory at 0x1000 and 0x1040.
    void loadMatrices(const Ulvo::float4x4& modelView, const Ulvo::float4x4& viewProjection) {
        writeFixedMatrix(0x1000, modelView);
        writeFixedMatrix(0x1040, viewProjection);
        rsp().matrix(0x1000, load);
        rsp().matrix(0x1040, projection | load);
    }
    // Writes `count` vertices at 0x2000: x = 10 i, y = 1, z = 2, s = 32, t = 64, colour 1, 2, 3, 4.
    void writeVertices(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            writeVertex(0x2000 + 16 * i, Vertex{static_cast<int16_t>(10 * i), 1, 2, 32, 64, 1, 2, 3, 4});
        }
    }
    // writeVertices, then loads them into slots from `first`.
    void loadVertices(uint32_t count, uint32_t first = 0) {
        writeVertices(count);
        rsp().setVertex(0x2000, count, first);
    }
};

}  // namespace state_tests
