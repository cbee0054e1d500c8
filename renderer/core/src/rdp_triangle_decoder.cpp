// The raw triangle decoder: the display processor's triangle command (32 bytes of edge
// coefficients, then 64 of shade, 64 of texture and 16 of depth coefficients as opcode bits 2,
// 1 and 0 say) becomes one triangle of three vertices. The vertices lie where the major edge
// meets the top and the bottom of the triangle and where the middle line meets the edge XL;
// every attribute is evaluated there from its base value and its edge and x derivatives.
#include <algorithm>
#include <cmath>

#include "ulvo/gbi.h"
#include "ulvo/gbi_command.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

constexpr uint32_t edgeBytes = 32;
constexpr uint32_t shadeBytes = 64;
constexpr uint32_t textureBytes = 64;
constexpr uint32_t perspectiveBit = 1u << 19;  // of the other mode's high word

// Where the three vertices lie relative to the triangle's top line and its major edge.
struct TriangleGeometry {
    float x[3];
    float y[3];
    double dy[3];  // below the top line
    double dx2;    // vertex 2's distance to the side of the major edge
};

// A signed 16.16 value assembled from its integer half and its fraction half.
double fixed1616(int16_t integerHalf, int16_t fractionHalf) {
    const uint32_t bits =
        (static_cast<uint32_t>(static_cast<uint16_t>(integerHalf)) << 16) | static_cast<uint16_t>(fractionHalf);
    return static_cast<int32_t>(bits) / 65536.0;
}

double word1616(const uint8_t* command, uint32_t offset) {
    return static_cast<int32_t>(commandWord(command, offset / 4)) / 65536.0;
}

TriangleGeometry triangleGeometry(const uint8_t* command) {
    const uint32_t word0 = commandWord0(command);
    const uint32_t word1 = commandWord1(command);
    const double yl = static_cast<int16_t>(word0 & 0xFFFF) / 4.0;
    const double ym = static_cast<int16_t>(word1 >> 16) / 4.0;
    const double yh = static_cast<int16_t>(word1 & 0xFFFF) / 4.0;
    const double xl = word1616(command, 8);
    const double xh = word1616(command, 16);
    const double dxhdy = word1616(command, 20);
    const double top = std::floor(yh);
    const auto majorX = [&](double y) {
        return xh + (y - top) * dxhdy;
    };

    TriangleGeometry g;
    g.x[0] = static_cast<float>(majorX(yh));
    g.x[1] = static_cast<float>(majorX(yl));
    g.x[2] = static_cast<float>(xl);
    g.y[0] = static_cast<float>(yh);
    g.y[1] = static_cast<float>(yl);
    g.y[2] = static_cast<float>(ym);
    g.dy[0] = yh - top;
    g.dy[1] = yl - top;
    g.dy[2] = ym - top;
    g.dx2 = xl - majorX(ym);
    return g;
}

// An attribute with base value c, x-derivative dcdx and edge derivative dcde at the three
// vertices; the y-derivative is not needed.
void evaluate(const TriangleGeometry& g, double c, double dcdx, double dcde, double (&out)[3]) {
    out[0] = c + dcde * g.dy[0];
    out[1] = c + dcde * g.dy[1];
    out[2] = c + dcde * g.dy[2] + dcdx * g.dx2;
}

// Attribute `index` of a shade or texture block: integer halves of the values at 0, of the x
// derivatives at 8, their fractions at 16 and 24, the edge derivatives' integers at 32 and
// fractions at 48.
void evaluateBlockAttribute(const TriangleGeometry& g, const uint8_t* block, uint32_t index, double (&out)[3]) {
    const uint32_t at = 2 * index;
    const double c = fixed1616(commandHalf(block, at), commandHalf(block, 16 + at));
    const double dcdx = fixed1616(commandHalf(block, 8 + at), commandHalf(block, 24 + at));
    const double dcde = fixed1616(commandHalf(block, 32 + at), commandHalf(block, 48 + at));
    evaluate(g, c, dcdx, dcde, out);
}

void decodeShade(const TriangleGeometry& g, const uint8_t* block, float* colors) {
    for (uint32_t channel = 0; channel < 4; ++channel) {
        double values[3];
        evaluateBlockAttribute(g, block, channel, values);
        for (uint32_t v = 0; v < 3; ++v) {
            colors[4 * v + channel] = static_cast<float>(values[v] / 255.0);
        }
    }
}

void decodeTexture(const TriangleGeometry& g, const uint8_t* block, bool perspective, float* texcoords,
                   float* positions) {
    double s[3], t[3], w[3];
    evaluateBlockAttribute(g, block, 0, s);
    evaluateBlockAttribute(g, block, 1, t);
    evaluateBlockAttribute(g, block, 2, w);
    for (uint32_t v = 0; v < 3; ++v) {
        if (perspective) {
            positions[4 * v + 3] = static_cast<float>(65536000.0 / w[v]);
            texcoords[2 * v] = static_cast<float>(s[v] / w[v] * 1024.0);
            texcoords[2 * v + 1] = static_cast<float>(t[v] / w[v] * 1024.0);
        } else {
            texcoords[2 * v] = static_cast<float>(s[v] * 1024.0 / 16384.0);
            texcoords[2 * v + 1] = static_cast<float>(t[v] * 1024.0 / 16384.0);
        }
    }
}

// The depth block: z, dzdx, dzde, dzdy as whole 32-bit words, scaled by 2^-31.
void decodeDepth(const TriangleGeometry& g, const uint8_t* block, float* positions) {
    const auto value = [&](uint32_t index) {
        return static_cast<int32_t>(commandWord(block, index)) / 2147483648.0;
    };
    double z[3];
    evaluate(g, value(0), value(1), value(2), z);
    for (uint32_t v = 0; v < 3; ++v) {
        positions[4 * v + 2] = static_cast<float>(z[v]);
    }
}

}  // namespace

void decodeRDPTriangles(State* state, const uint8_t** command) {
    RDP& rdp = *state->rdp;
    const uint8_t* triangle = *command;
    const uint8_t opcode = commandOpcode(triangle) & 0x3F;
    rdp.rawTriangleCommands.clear();
    if (opcode < 0x08 || opcode > 0x0F) {
        return;
    }
    rdp.rawTriangleCommands.push_back(triangle);
    const size_t commands = rdp.rawTriangleCommands.size();
    if (rdp.rawTrianglePositions.size() < commands * 12) {
        rdp.rawTrianglePositions.resize(commands * 12);
        rdp.rawTriangleColors.resize(commands * 12);
        rdp.rawTriangleTexcoords.resize(commands * 6);
    }

    const uint32_t word0 = commandWord0(triangle);
    const bool shade = (word0 >> 26) & 1;
    const bool texture = (word0 >> 25) & 1;
    const bool depth = (word0 >> 24) & 1;
    const uint8_t level = static_cast<uint8_t>(commandField(word0, 19, 3));
    const uint8_t tile = static_cast<uint8_t>(commandField(word0, 16, 3));

    const TriangleGeometry g = triangleGeometry(triangle);
    float* positions = rdp.rawTrianglePositions.data();
    float* colors = rdp.rawTriangleColors.data();
    float* texcoords = rdp.rawTriangleTexcoords.data();
    for (uint32_t v = 0; v < 3; ++v) {
        positions[4 * v] = g.x[v];
        positions[4 * v + 1] = g.y[v];
        positions[4 * v + 2] = 0.0f;
        positions[4 * v + 3] = 1.0f;
    }
    std::fill(colors, colors + 12, 0.0f);
    std::fill(texcoords, texcoords + 6, 0.0f);

    uint32_t offset = edgeBytes;
    if (shade) {
        decodeShade(g, triangle + offset, colors);
        offset += shadeBytes;
    }
    if (texture) {
        const bool perspective = (rdp.otherMode.high & perspectiveBit) != 0;
        decodeTexture(g, triangle + offset, perspective, texcoords, positions);
        offset += textureBytes;
    }
    if (depth) {
        decodeDepth(g, triangle + offset, positions);
    }
    rdp.drawTris(1, positions, texcoords, colors, tile, level);
}

}  // namespace Ulvo
