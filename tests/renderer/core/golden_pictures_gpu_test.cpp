// Golden pictures: small scenes of F3DEX2 display-list commands run through the interpreter into
// the product State on the software Vulkan driver (no descriptor indexing, under the validation
// layer) with render to RAM, each for several frames in one State. Every frame's 320 x 240 colour
// image, as console memory holds it when the display-processor interrupt is raised, is compared
// with a picture the test computes from the commands' own arithmetic: fill rectangles include
// their lower-right pixel, one-cycle rectangles do not, both are cut by the scissor (whose
// lower-right edge is excluded); a texture rectangle's pixel (x, y) takes the texel its start
// (10.5) plus its steps (5.10) times the pixel's distance from the upper-left corner names;
// a triangle's pixel is drawn when its upper-left corner (the point the console samples) lies in
// it, with the vertex colours interpolated there (a corner within a quarter pixel of an edge
// may go either way), and where two overlap the nearer one's. Console memory outside what a
// frame draws must keep the background the CPU wrote before that frame (a new one every frame,
// so that nothing of an earlier frame may remain). A second test alternates textured and
// untextured scenes for a hundred frames, so that the texture cache evicts textures while the
// renderer's texture sets still name them. Others draw more textures, in a frame and over a run,
// than the device binds at once.
//
// Colours are compared in the image's own format: 16-bit pixels whole (five bits a channel and
// the alpha bit, which is the coverage for drawn pixels and the texel's alpha in copy mode),
// 32-bit pixels by colour, and by alpha too where the frame sets it (fills). Copy mode draws
// into 16-bit images only, as on the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "render_to_ram_gpu_fixture.h"
#include "support/depth_word_codec.h"
#include "ulvo/raster_descriptor_sets.h"

namespace state_tests {
namespace golden_pictures_gpu_test {
namespace {

using namespace test_support::f3dex2;

constexpr uint32_t width = 320;
constexpr uint32_t height = 240;
constexpr uint32_t colorAddress = 0x80000;          // up to 0xCB000 in 32-bit colour
constexpr uint32_t otherColorAddress = 0x160000;    // a second image, up to 0x1AB000
constexpr uint32_t depthAddress = 0x100000;         // up to 0x125800
constexpr uint32_t textureAddress = 0x140000;       // each texture 0x1000 bytes apart
constexpr uint32_t smallTexturesAddress = 0xD0000;  // 8 x 8 textures 0x100 bytes apart, up to 0xD8000
constexpr uint32_t modelAddress = 0x150000;
constexpr uint32_t projectionAddress = 0x150040;
constexpr uint32_t viewportAddress = 0x150080;
constexpr uint32_t verticesAddress = 0x150100;
constexpr uint32_t framesPerScene = 3;

// Other mode bits.
constexpr uint32_t cycleOne = 0, cycleCopy = 2, cycleFill = 3;
constexpr uint32_t alphaCompareThreshold = 1;                // low word
constexpr uint32_t depthCompare = 0x10, depthUpdate = 0x20;  // low word

// Where a frame draws: the colour image's address and pixel size.
struct Image {
    uint32_t address = colorAddress;
    uint32_t siz = size16;

    uint32_t bytes() const {
        return width * height * (siz == size16 ? 2 : 4);
    }
};

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

Rgba texelColour(uint16_t texel) {
    return {test_support::expandFiveBits(texel >> 11), test_support::expandFiveBits(texel >> 6),
            test_support::expandFiveBits(texel >> 1), static_cast<uint8_t>((texel & 1) != 0 ? 255 : 0)};
}
uint16_t word5551(const Rgba& c) {
    return static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 3) << 6 | (c.b >> 3) << 1 | (c.a != 0 ? 1 : 0));
}
uint32_t word8888(const Rgba& c) {
    return uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 | c.a;
}

// What one pixel of a frame may hold: the background, or one of the colours (within
// `tolerance` 8-bit steps a channel: one 16-bit step is eight of them).
struct Expected {
    bool background = true;
    std::vector<Rgba> colours;
    uint8_t tolerance = 0;
    bool alphaCompared = false;  // 32-bit images; 16-bit ones always compare their alpha bit
};

// A 16 x 16 or 32 x 16 RGBA16 texture in console memory, every texel a different colour.
struct Texture {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> texels;

    uint16_t at(uint32_t s, uint32_t t) const {
        return texels[t * width + s];
    }
};

Texture makeTextureAt(uint32_t address, uint32_t index, uint32_t w, uint32_t h, bool checkerboardAlpha) {
    Texture texture{address, w, h, {}};
    for (uint32_t t = 0; t < h; ++t) {
        for (uint32_t s = 0; s < w; ++s) {
            const uint32_t n = t * w + s + index * 512;
            const uint16_t alpha = checkerboardAlpha ? ((s + t) & 1) : 1;
            texture.texels.push_back(static_cast<uint16_t>((((n * 0x8Fu) & 0x7FFFu) << 1) | alpha));
        }
    }
    return texture;
}

Texture makeTexture(uint32_t index, uint32_t w, uint32_t h, bool checkerboardAlpha) {
    return makeTextureAt(textureAddress + index * 0x1000, index, w, h, checkerboardAlpha);
}

// The display processor's three-point filter at (s, t) in 1/32 texel: the texel the coordinate
// names (s >> 5, t >> 5), its right and lower neighbours and, on or past the diagonal, the
// lower-right one instead of the named one, weighed by the coordinate's fractions in 1/32, with
// no half-texel shift. Neighbours past the texture's edge clamp to it (the tile has no mask).
Rgba threePointFiltered(const Texture& texture, int32_t s, int32_t t) {
    const int32_t fs = s & 31;
    const int32_t ft = t & 31;
    const auto texel = [&](int32_t ds, int32_t dt) {
        const int32_t column = std::clamp((s >> 5) + ds, 0, static_cast<int32_t>(texture.width) - 1);
        const int32_t row = std::clamp((t >> 5) + dt, 0, static_cast<int32_t>(texture.height) - 1);
        return texelColour(texture.at(static_cast<uint32_t>(column), static_cast<uint32_t>(row)));
    };
    const Rgba t00 = texel(0, 0);
    const Rgba t10 = texel(1, 0);
    const Rgba t01 = texel(0, 1);
    const Rgba t11 = texel(1, 1);
    const auto channel = [&](uint8_t Rgba::*c) {
        const int32_t value =
            fs + ft < 32 ? t00.*c + ((fs * (t10.*c - t00.*c) + ft * (t01.*c - t00.*c) + 16) >> 5)
                         : t11.*c + (((32 - fs) * (t01.*c - t11.*c) + (32 - ft) * (t10.*c - t11.*c) + 16) >> 5);
        return static_cast<uint8_t>(value);
    };
    return {channel(&Rgba::r), channel(&Rgba::g), channel(&Rgba::b), channel(&Rgba::a)};
}

// One triangle as the test places it: screen positions (whole pixels, as the vertex
// coordinates with the projection below), model depth and vertex colours.
struct Triangle {
    std::array<std::array<int16_t, 2>, 3> positions;
    int16_t z = 0;
    std::array<Rgba, 3> colours;
};

// The commands of one frame and its expected picture, built side by side.
class Frame {
public:
    Frame(uint8_t* rdram, const Image& image) : rdram_(rdram), image_(image), picture_(width * height) {
        list = {setColorImage(image.address, width, image.siz),
                setDepthImage(depthAddress),
                pipeSync,
                setOtherModeH(6, 2, 3u << 6),  // no colour dither
                setOtherModeH(12, 2, 0),       // point sampling
                setOtherModeH(14, 2, 0),       // no palette
                setOtherModeH(19, 1, 0),       // no texture perspective
                setOtherModeL(0)};
        setScissor(0, 0, width, height);
    }

    const Image& image() const {
        return image_;
    }
    // Whether the frame's list writes the depth image.
    bool writesDepth() const {
        return writesDepth_;
    }
    const std::vector<Expected>& picture() const {
        return picture_;
    }

    void setScissor(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        list.push_back(test_support::f3dex2::setScissor(left, top, right, bottom));
        scissor_ = {left, top, right, bottom};
    }
    void setCycle(uint32_t cycle) {
        list.insert(list.end(), {pipeSync, setOtherModeH(20, 2, cycle << 20)});
    }

    // A fill-mode rectangle of inclusive corners.
    void fill(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, const Rgba& colour) {
        setCycle(cycleFill);
        const uint32_t fillWord =
            image_.siz == size16 ? (uint32_t{word5551(colour)} << 16 | word5551(colour)) : word8888(colour);
        list.insert(list.end(), {setFillColor(fillWord), fillRectangle(left, top, right, bottom)});
        paintRectangle(
            left, top, right + 1, bottom + 1,
            [&](uint32_t, uint32_t) {
                return colour;
            },
            true);
    }
    // A one-cycle rectangle of the primitive colour; its right column and bottom row are left out.
    void primitiveRectangle(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, const Rgba& colour) {
        setCycle(cycleOne);
        list.insert(list.end(),
                    {combinePrimitive, setPrimColor(word8888(colour)), fillRectangle(left, top, right, bottom)});
        paintRectangle(
            left, top, right, bottom,
            [&](uint32_t, uint32_t) {
                return colour;
            },
            false);
    }

    void load(const Texture& texture) {
        for (uint32_t i = 0; i < texture.texels.size(); ++i) {
            writeHalf(rdram_, texture.address + 2 * i, texture.texels[i]);
        }
        list.push_back(pipeSync);
        for (const Command& command : loadTexture16(texture.address, texture.width, texture.height)) {
            list.push_back(command);
        }
    }
    // A copy-mode texture rectangle of `columns` x `rows` pixels at (left, top) from texel
    // (s0, t0), one texel a pixel (dsdx 4.0: copy mode draws four pixels a step); with the
    // threshold alpha compare, texels of alpha 0 are not written.
    void copyRectangle(const Texture& texture, uint32_t left, uint32_t top, uint32_t columns, uint32_t rows,
                       uint32_t s0, uint32_t t0, bool alphaCompare) {
        setCycle(cycleCopy);
        list.insert(list.end(), {setOtherModeL(alphaCompare ? alphaCompareThreshold : 0), setBlendColor(0x00000080)});
        append(textureRectangleQuarters(left * 4, top * 4, (left + columns - 1) * 4, (top + rows - 1) * 4, 0,
                                        static_cast<int16_t>(s0 * 32), static_cast<int16_t>(t0 * 32), 4096, 1024));
        paintTexels(texture, left, top, columns, rows, s0 * 32, t0 * 32, 1024, 1024, alphaCompare);
        list.push_back(setOtherModeL(0));
    }
    // A one-cycle texture rectangle of texel 0, point-sampled, with steps in 1/1024 texel.
    void oneCycleRectangle(const Texture& texture, uint32_t left, uint32_t top, uint32_t columns, uint32_t rows,
                           uint32_t s0, uint32_t t0, int16_t dsdx, int16_t dtdy) {
        setCycle(cycleOne);
        list.push_back(combineTexel0);
        append(textureRectangle(left, top, left + columns, top + rows, static_cast<int16_t>(s0 * 32),
                                static_cast<int16_t>(t0 * 32), dsdx, dtdy));
        paintTexels(texture, left, top, columns, rows, s0 * 32, t0 * 32, dsdx, dtdy, false);
    }

    // A one-cycle texture rectangle of texel 0 with the three-point filter (other mode H bits
    // 12-13 = 2), from (s0, t0) in 10.5 with steps in 1/1024 texel a pixel.
    void filteredRectangle(const Texture& texture, uint32_t left, uint32_t top, uint32_t columns, uint32_t rows,
                           int16_t s0, int16_t t0, int16_t dsdx, int16_t dtdy) {
        setCycle(cycleOne);
        list.insert(list.end(), {combineTexel0, setOtherModeH(12, 2, 2u << 12)});
        append(textureRectangle(left, top, left + columns, top + rows, s0, t0, dsdx, dtdy));
        list.insert(list.end(), {pipeSync, setOtherModeH(12, 2, 0)});
        paintRectangle(
            left, top, left + columns, top + rows,
            [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
                // The pixel's coordinate in 1/1024 texel, of which the filter takes 1/32.
                const int32_t s = (s0 * 32 + static_cast<int32_t>(x - left) * dsdx) >> 5;
                const int32_t t = (t0 * 32 + static_cast<int32_t>(y - top) * dtdy) >> 5;
                return threePointFiltered(texture, s, t);
            },
            false);
    }

    // Clears the depth image as a game does, with a fill of the farthest depth into it.
    void clearDepth() {
        setCycle(cycleFill);
        list.insert(list.end(), {setColorImage(depthAddress, width, size16), setFillColor(0xFFFCFFFCu),
                                 fillRectangle(0, 0, width - 1, height - 1), pipeSync,
                                 setColorImage(image_.address, width, image_.siz)});
        writesDepth_ = true;
    }
    // One-cycle triangles through the vertex pipeline, in order, under a projection that takes
    // a vertex (x, y) to pixel (x, y) and a model z to a depth growing with it; flat ones take
    // the primitive colour (their first vertex's colour), the others the shade interpolated
    // between their vertices. With `depth`, each is compared with and updates the depth image.
    void triangles(const std::vector<Triangle>& triangles, bool shaded, bool depth) {
        // w = 480: x' = 3x - 480 and y' = 480 - 4y over w give x / 160 - 1 and 1 - y / 120,
        // which the viewport over the image takes back to (x, y); z' = 7.5 z.
        writeFixedMatrix(rdram_, modelAddress, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        writeFixedMatrix(rdram_, projectionAddress, {3, 0, 0, 0, 0, -4, 0, 0, 0, 0, 7.5, 0, -480, 480, 0, 480});
        writeViewport(rdram_, viewportAddress, width, height);
        setCycle(cycleOne);
        list.insert(list.end(),
                    {setOtherModeL(depth ? depthCompare | depthUpdate : 0), shaded ? combineShade : combinePrimitive,
                     geometryMode(shaded ? shade | smoothShading : 0), viewport(viewportAddress),
                     loadProjection(projectionAddress), loadModelView(modelAddress)});
        for (const Triangle& t : triangles) {
            for (uint32_t v = 0; v < 3; ++v) {
                writeVertex(rdram_, verticesBlock_ + 16 * v, t.positions[v][0], t.positions[v][1], t.z,
                            word8888(t.colours[v]));
            }
            if (!shaded) {
                list.push_back(setPrimColor(word8888(t.colours[0])));
            }
            list.insert(list.end(), {vertices(verticesBlock_, 3), triangle(0, 1, 2)});
            verticesBlock_ += 48;
        }
        list.push_back(setOtherModeL(0));
        writesDepth_ |= depth;
        paintTriangles(triangles, shaded, depth);
    }

    std::vector<Command> list;

private:
    template <typename Colour>
    void paintRectangle(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, Colour colourAt,
                        bool alphaCompared) {
        for (uint32_t y = std::max(top, scissor_[1]); y < std::min(bottom, scissor_[3]); ++y) {
            for (uint32_t x = std::max(left, scissor_[0]); x < std::min(right, scissor_[2]); ++x) {
                const std::optional<Rgba> colour = colourAt(x, y);
                if (colour) {
                    picture_[y * width + x] = {false, {*colour}, 0, alphaCompared};
                }
            }
        }
    }
    // Pixel (left + i, top + j) takes the texel at s0 + i dsdx, t0 + j dtdy (in 1/32 texel and
    // 1/1024 texel a pixel), whole texels by point sampling.
    void paintTexels(const Texture& texture, uint32_t left, uint32_t top, uint32_t columns, uint32_t rows, int32_t s0,
                     int32_t t0, int32_t dsdx, int32_t dtdy, bool alphaCompare) {
        paintRectangle(
            left, top, left + columns, top + rows,
            [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
                const int32_t s = (s0 * 32 + static_cast<int32_t>(x - left) * dsdx) >> 10;
                const int32_t t = (t0 * 32 + static_cast<int32_t>(y - top) * dtdy) >> 10;
                const uint16_t texel = texture.at(static_cast<uint32_t>(s), static_cast<uint32_t>(t));
                if (alphaCompare && (texel & 1) == 0) {
                    return std::nullopt;
                }
                return texelColour(texel);
            },
            false);
    }

    void paintTriangles(const std::vector<Triangle>& triangles, bool shaded, bool depth);

    void append(const std::vector<Command>& commands) {
        list.insert(list.end(), commands.begin(), commands.end());
    }

    uint8_t* rdram_;
    Image image_;
    bool writesDepth_ = false;
    std::vector<Expected> picture_;
    std::array<uint32_t, 4> scissor_{};
    uint32_t verticesBlock_ = verticesAddress;
};

// How far the point (x, y) lies inside the triangle, in pixels (negative outside), and its
// barycentric weights.
struct TrianglePoint {
    double inside = 0;
    std::array<double, 3> weights{};
};

TrianglePoint locate(const Triangle& t, double x, double y) {
    const auto& p = t.positions;
    const double area =
        double(p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - double(p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
    TrianglePoint point;
    point.inside = 1e9;
    for (uint32_t k = 0; k < 3; ++k) {
        const auto& a = p[(k + 1) % 3];
        const auto& b = p[(k + 2) % 3];
        const double edge = (double(b[0] - a[0]) * (y - a[1]) - double(b[1] - a[1]) * (x - a[0])) / area;
        point.weights[k] = edge;
        point.inside = std::min(point.inside, edge * std::abs(area) / std::hypot(b[0] - a[0], b[1] - a[1]));
    }
    return point;
}

// A pixel whose corner lies within this distance of an edge may go either way: the rasteriser's
// rules on an edge are not the picture's to fix.
constexpr double edgeBand = 0.25;

void Frame::paintTriangles(const std::vector<Triangle>& triangles, bool shaded, bool depth) {
    for (uint32_t y = scissor_[1]; y < scissor_[3]; ++y) {
        for (uint32_t x = scissor_[0]; x < scissor_[2]; ++x) {
            // Every way the edge pixels can fall, each giving what the pixel ends as.
            struct Outcome {
                std::optional<Rgba> colour;
                int16_t z = 0;
            };
            std::vector<Outcome> outcomes{{}};
            for (const Triangle& t : triangles) {
                const TrianglePoint point = locate(t, x, y);
                if (point.inside < -edgeBand) {
                    continue;
                }
                Rgba colour = t.colours[0];
                if (shaded) {
                    const auto mix = [&](auto channel) {
                        double value = 0;
                        for (uint32_t k = 0; k < 3; ++k) {
                            value += point.weights[k] * channel(t.colours[k]);
                        }
                        return static_cast<uint8_t>(std::clamp(std::lround(value), 0l, 255l));
                    };
                    colour = {mix([](const Rgba& c) {
                                  return c.r;
                              }),
                              mix([](const Rgba& c) {
                                  return c.g;
                              }),
                              mix([](const Rgba& c) {
                                  return c.b;
                              }),
                              255};
                }
                std::vector<Outcome> next;
                for (const Outcome& o : outcomes) {
                    if (point.inside <= edgeBand) {
                        next.push_back(o);  // not drawn
                    }
                    const bool passes = !depth || !o.colour || t.z < o.z;
                    next.push_back(passes ? Outcome{colour, t.z} : o);
                }
                outcomes = std::move(next);
            }
            Expected expected{false, {}, static_cast<uint8_t>(shaded ? 8 : 0), false};
            for (const Outcome& o : outcomes) {
                if (!o.colour) {
                    expected.background = true;
                } else if (std::find(expected.colours.begin(), expected.colours.end(), *o.colour) ==
                           expected.colours.end()) {
                    expected.colours.push_back(*o.colour);
                }
            }
            if (!expected.colours.empty()) {
                picture_[y * width + x] = expected;
            }
        }
    }
}

// A scene, what it proves, whether it is drawn into 16-bit images only and whether it draws
// with textures.
struct Scene {
    std::string name;
    std::function<void(Frame&)> build;
    bool sixteenBitOnly = false;
    bool textured = false;
};

const Rgba red{255, 0, 0, 255};
const Rgba green{0, 255, 0, 255};
const Rgba blue{0, 0, 255, 255};
const Rgba teal{0x40, 0xC0, 0xA0, 255};
const Rgba dusk{0x88, 0x50, 0xF8, 0x70};

std::vector<Scene> scenes() {
    const Texture wide = makeTexture(0, 32, 16, false);
    const Texture small = makeTexture(1, 16, 16, false);
    const Texture checkered = makeTexture(2, 16, 16, true);
    return {
        // Fill mode reaches the image's last column and row; in 32-bit images the fill colour's
        // alpha byte is written as it is.
        {"FullImageFill",
         [](Frame& f) {
             f.fill(0, 0, width - 1, height - 1, dusk);
         }},
        // Fills are cut by the scissor on every side: only x 40-199, y 30-100 change.
        {"FillUnderScissor",
         [](Frame& f) {
             f.setScissor(40, 30, 200, 150);
             f.fill(20, 10, 250, 100, teal);
         }},
        {"FullImageFillUnderSmallScissor",
         [](Frame& f) {
             f.setScissor(100, 50, 164, 120);
             f.fill(0, 0, width - 1, height - 1, red);
         }},
        // The one-cycle path under the same scissor leaves out its right column and bottom row.
        {"OneCycleRectangleUnderScissor",
         [](Frame& f) {
             f.setScissor(40, 30, 200, 150);
             f.primitiveRectangle(20, 10, 250, 100, blue);
         }},
        // Copy mode puts texel (i, j) on pixel (left + i, top + j) wherever the rectangle lies.
        {"CopyRectangleAt100x60",
         [wide](Frame& f) {
             f.load(wide);
             f.copyRectangle(wide, 100, 60, 32, 16, 0, 0, false);
         },
         true, true},
        {"CopyRectanglesFromStartTexelsAtOddPositions",
         [wide](Frame& f) {
             f.load(wide);
             f.copyRectangle(wide, 7, 201, 27, 13, 5, 3, false);
             f.copyRectangle(wide, 291, 1, 20, 15, 11, 1, false);
         },
         true, true},
        // With the threshold alpha compare, copy mode leaves the pixels of transparent texels.
        {"CopyRectangleWithAlphaCompare",
         [checkered](Frame& f) {
             f.load(checkered);
             f.copyRectangle(checkered, 250, 180, 16, 16, 0, 0, true);
         },
         true, true},
        // One-cycle point sampling: one texel a pixel at two places and start texels, and half
        // a texel a pixel (every texel on two by two pixels).
        {"OneCycleRectangles",
         [wide, small](Frame& f) {
             f.load(wide);
             f.oneCycleRectangle(wide, 100, 60, 32, 16, 0, 0, 1024, 1024);
             f.oneCycleRectangle(wide, 3, 221, 25, 12, 6, 2, 1024, 1024);
             f.load(small);
             f.oneCycleRectangle(small, 200, 150, 32, 32, 0, 0, 512, 512);
         },
         false, true},
        // The three-point filter: at 9/32 x 7/32 texels a pixel from a start inside a texel (so
        // that the fractions run through every 32nd), and magnified four times from texel
        // (0, 0); every pixel is the filter of the texels its coordinate names, not of those half
        // a texel up and left. (The steps are whole 32nds of a texel over the rectangle's width
        // and height: the renderer carries a rectangle's far coordinate in 10.5.)
        {"ThreePointFilteredRectangles",
         [wide, small](Frame& f) {
             f.load(wide);
             f.filteredRectangle(wide, 40, 50, 60, 40, 3 * 32 + 7, 2 * 32 + 19, 288, 224);
             f.load(small);
             f.filteredRectangle(small, 180, 120, 56, 56, 0, 0, 256, 256);
         },
         false, true},
        // Flat triangles take their primitive colour over the pixels they cover.
        {"FlatTriangles",
         [](Frame& f) {
             f.triangles({{{{{40, 20}, {280, 60}, {100, 220}}}, 0, {red, red, red}},
                          {{{{300, 230}, {200, 180}, {310, 100}}}, 0, {teal, teal, teal}}},
                         false, false);
         }},
        // Smooth shading interpolates the vertex colours (within one 16-bit step).
        {"ShadedTriangle",
         [](Frame& f) {
             f.triangles({{{{{30, 200}, {160, 20}, {300, 230}}}, 0, {red, green, blue}}}, true, false);
         }},
        // With the depth image cleared by the list itself, the nearer triangle wins where two
        // overlap, whichever is drawn first.
        {"DepthOrderNearerDrawnLast",
         [](Frame& f) {
             f.clearDepth();
             f.triangles({{{{{20, 20}, {220, 40}, {60, 200}}}, 16, {green, green, green}},
                          {{{{120, 30}, {300, 120}, {80, 220}}}, -16, {red, red, red}}},
                         false, true);
         }},
        {"DepthOrderNearerDrawnFirst",
         [](Frame& f) {
             f.clearDepth();
             f.triangles({{{{{120, 30}, {300, 120}, {80, 220}}}, -16, {red, red, red}},
                          {{{{20, 20}, {220, 40}, {60, 200}}}, 16, {green, green, green}}},
                         false, true);
         }},
    };
}

// The image's pixel word at (x, y).
uint32_t pixelAt(const uint8_t* memory, const Image& image, uint32_t x, uint32_t y) {
    const uint32_t index = y * width + x;
    return image.siz == size16 ? readHalf(memory, image.address + index * 2)
                               : readWord(memory, image.address + index * 4);
}
// A different word at every pixel, and for every background number.
uint32_t backgroundAt(uint32_t siz, uint32_t x, uint32_t y, uint32_t background) {
    const uint32_t mixed = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ ((background + 1) * 0xC2B2AE3Du);
    return siz == size16 ? (mixed ^ (mixed >> 16)) & 0xFFFFu : mixed ^ (mixed >> 15);
}

bool matches(uint32_t word, uint32_t siz, const Rgba& colour, uint8_t tolerance, bool alphaCompared) {
    if (siz == size16) {
        const int step = tolerance / 8;
        const int channels[3][2] = {{int(word >> 11) & 31, colour.r >> 3},
                                    {int(word >> 6) & 31, colour.g >> 3},
                                    {int(word >> 1) & 31, colour.b >> 3}};
        return std::all_of(std::begin(channels), std::end(channels),
                           [&](const int(&c)[2]) {
                               return std::abs(c[0] - c[1]) <= step;
                           }) &&
               (word & 1) == (colour.a != 0 ? 1u : 0u);
    }
    const int channels[3][2] = {
        {int(word >> 24), colour.r}, {int(word >> 16) & 255, colour.g}, {int(word >> 8) & 255, colour.b}};
    return std::all_of(std::begin(channels), std::end(channels),
                       [&](const int(&c)[2]) {
                           return std::abs(c[0] - c[1]) <= tolerance;
                       }) &&
           (!alphaCompared || (word & 255) == colour.a);
}

std::string describe(const Expected& expected, uint32_t background) {
    std::ostringstream text;
    text << std::hex;
    if (expected.background) {
        text << "background 0x" << background;
    }
    for (const Rgba& c : expected.colours) {
        text << (text.tellp() > 0 ? " or " : "") << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", "
             << int(c.a) << ")";
    }
    return text.str();
}

class GoldenPictureRuns : public RenderToRAMGpuFixture {
protected:
    // Runs `frames` frames of the scene into the image, each over a background the CPU writes
    // before it, and compares each with its picture; console memory outside the image (and
    // outside the depth image, when the frame draws depth) must be what it was before the frame.
    // A fresh background differs from every earlier one at every pixel; a kept one is the
    // image's own in every frame, so that the CPU changes only the pixels the last frame drew.
    void runScene(const Scene& scene, const Image& image, uint32_t frames, bool freshBackground = true) {
        for (uint32_t sceneFrame = 0; sceneFrame < frames; ++sceneFrame) {
            SCOPED_TRACE(scene.name + " in the " + std::to_string(image.siz == size16 ? 16 : 32) + "-bit image at 0x" +
                         hex(image.address) + ", frame " + std::to_string(sceneFrame) + " (frame " +
                         std::to_string(framesRun_) + " of the State), " + (freshBackground ? "fresh" : "kept") +
                         " background");
            const uint32_t frame = framesRun_++;
            const uint32_t background = freshBackground ? frame : image.address;
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t index = y * width + x;
                    if (image.siz == size16) {
                        writeHalf(bytes(), image.address + index * 2,
                                  static_cast<int32_t>(backgroundAt(image.siz, x, y, background)));
                    } else {
                        writeWord(bytes(), image.address + index * 4, backgroundAt(image.siz, x, y, background));
                    }
                }
            }
            Frame built(bytes(), image);
            scene.build(built);
            const std::vector<uint8_t> before(bytes(), bytes() + memoryBytes);
            runFrame(built.list);
            ASSERT_EQ(memoryAtInterrupt_.size(), memoryBytes) << "the display-processor interrupt was not raised";
            comparePicture(built, background);
            compareOutsideTheImage(built, before);
        }
    }

    void comparePicture(const Frame& frame, uint32_t background) {
        uint32_t wrong = 0;
        std::ostringstream first;
        const Image& image = frame.image();
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const Expected& expected = frame.picture()[y * width + x];
                const uint32_t word = pixelAt(memoryAtInterrupt_.data(), image, x, y);
                const uint32_t cpuWord = backgroundAt(image.siz, x, y, background);
                const bool right = (expected.background && word == cpuWord) ||
                                   std::any_of(expected.colours.begin(), expected.colours.end(), [&](const Rgba& c) {
                                       return matches(word, image.siz, c, expected.tolerance, expected.alphaCompared);
                                   });
                if (!right && ++wrong <= 8) {
                    first << "\n  (" << x << ", " << y << ") holds 0x" << std::hex << word << std::dec << ", expected "
                          << describe(expected, cpuWord);
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << "pixels differ from the picture; the first:" << first.str();
    }

    // Every byte of console memory the frame's commands do not draw into (its colour image, its
    // depth image when it draws depth, the display list) is as the CPU left it before the frame.
    void compareOutsideTheImage(const Frame& frame, const std::vector<uint8_t>& before) {
        const auto inside = [](uint32_t offset, uint32_t start, uint32_t bytes) {
            return offset >= start && offset < start + bytes;
        };
        const uint32_t listBytes = static_cast<uint32_t>(frame.list.size() + 2) * 8;
        uint32_t changed = 0;
        std::ostringstream first;
        for (uint32_t offset = 0; offset < memoryBytes; ++offset) {
            if (inside(offset, frame.image().address, frame.image().bytes()) ||
                (frame.writesDepth() && inside(offset, depthAddress, width * height * 2)) ||
                inside(offset, listAddress, listBytes) || memoryAtInterrupt_[offset] == before[offset]) {
                continue;
            }
            if (++changed <= 8) {
                first << "\n  0x" << std::hex << offset << " holds 0x" << int(memoryAtInterrupt_[offset])
                      << ", the CPU left 0x" << int(before[offset]) << std::dec;
            }
        }
        EXPECT_EQ(changed, 0u) << "bytes outside what the frame draws changed; the first:" << first.str();
    }

    static std::string hex(uint32_t value) {
        std::ostringstream text;
        text << std::hex << std::uppercase << value;
        return text.str();
    }

    uint32_t framesRun_ = 0;
};

class GoldenPictures : public GoldenPictureRuns, public testing::WithParamInterface<uint32_t> {
protected:
    void runScene(const Scene& scene, uint32_t frames = framesPerScene) {
        GoldenPictureRuns::runScene(scene, {colorAddress, GetParam()}, frames);
    }
};

TEST_P(GoldenPictures, EveryFrameOfEverySceneIsThePictureItsCommandsDescribe) {
    ASSERT_FALSE(renderDevice().getCapabilities().descriptorIndexing);
    for (const Scene& scene : scenes()) {
        if (scene.sixteenBitOnly && GetParam() != size16) {
            continue;
        }
        runScene(scene);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Textured and untextured scenes alternate for a hundred frames, in runs short and long enough
// that textures idle until the cache evicts them (eight frames at least) while new ones are
// loaded into the slots they freed. Every frame is still its picture, and no frame binds a
// texture that is gone (the validation layer would end the test at the first).
TEST_P(GoldenPictures, TexturedAndUntexturedScenesAlternateForAHundredFrames) {
    std::vector<Scene> textured;
    std::vector<Scene> untextured;
    for (Scene& scene : scenes()) {
        if (!scene.sixteenBitOnly || GetParam() == size16) {
            (scene.textured ? textured : untextured).push_back(std::move(scene));
        }
    }
    // Textures the table does not use, each drawn at a place of its own: every one is new to
    // the cache when it is first drawn.
    for (uint32_t index = 3; index < 7; ++index) {
        const Texture texture = makeTexture(index, 16, 16, false);
        const uint32_t left = 20 + 60 * (index - 3);
        textured.push_back({"NewTexture" + std::to_string(index),
                            [texture, left](Frame& f) {
                                f.load(texture);
                                f.oneCycleRectangle(texture, left, 100, 16, 16, 0, 0, 1024, 1024);
                            },
                            false, true});
    }
    constexpr uint32_t totalFrames = 100;
    const uint32_t texturedRuns[] = {1, 3, 2};
    const uint32_t untexturedRuns[] = {9, 1, 12, 2, 8, 3, 10};
    for (uint32_t run = 0; framesRun_ < totalFrames; ++run) {
        const bool texturedRun = run % 2 == 0;
        const std::vector<Scene>& from = texturedRun ? textured : untextured;
        const uint32_t length = texturedRun ? texturedRuns[(run / 2) % 3] : untexturedRuns[(run / 2) % 7];
        runScene(from[(run / 2) % from.size()], std::min(length, totalFrames - framesRun_));
        if (HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RenderToRAMGpu, GoldenPictures, testing::Values(size16, size32),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == size16 ? "SixteenBitColour" : "ThirtyTwoBitColour");
                         });

// Small textures, each of texels of its own (no texel of one is a texel of another), drawn one
// texel a pixel by one-cycle rectangles, texture `index` always at the same place of a grid.
Texture smallTexture(uint32_t index) {
    return makeTextureAt(smallTexturesAddress + index * 0x100, index, 8, 8, false);
}

Scene smallTexturesScene(const std::vector<uint32_t>& indices) {
    std::string name = "SmallTextures";
    for (uint32_t index : indices) {
        name += "_" + std::to_string(index);
    }
    return {name,
            [indices](Frame& f) {
                for (uint32_t index : indices) {
                    const Texture texture = smallTexture(index);
                    f.load(texture);
                    f.oneCycleRectangle(texture, 6 + (index % 12) * 26, 6 + (index / 12) * 26, 8, 8, 0, 0, 1024, 1024);
                }
            },
            false, true};
}

std::vector<uint32_t> indicesFrom(uint32_t first, uint32_t count) {
    std::vector<uint32_t> indices(count);
    for (uint32_t k = 0; k < count; ++k) {
        indices[k] = first + k;
    }
    return indices;
}

// The texture cache numbers its textures over everything it holds, while a device without
// descriptor indexing (this one) binds at most boundedTextureCount textures at once. Frames
// that draw more textures than that, or only a few that the cache holds in slots past that
// count, still draw every one of them, and the renderer says nothing of textures left out.
class ManyTextures : public GoldenPictures {};

TEST_P(ManyTextures, AFrameDrawingMoreTexturesThanTheDeviceBindsAtOnceDrawsThemAll) {
    ASSERT_FALSE(renderDevice().getCapabilities().descriptorIndexing);
    static_assert(60 > Ulvo::TextureCacheDescriptorSet::boundedTextureCount);
    testing::internal::CaptureStderr();
    // The second frame finds all sixty in the cache.
    runScene(smallTexturesScene(indicesFrom(0, 60)), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("binds at most"), std::string::npos);
}

TEST_P(ManyTextures, FramesDrawingAFewTexturesDrawThemWhileTheCacheHoldsMoreThanTheDeviceBinds) {
    ASSERT_FALSE(renderDevice().getCapabilities().descriptorIndexing);
    testing::internal::CaptureStderr();
    // Ten new textures a frame: the cache grows past what the device binds at once.
    for (uint32_t first = 0; first < 60; first += 10) {
        runScene(smallTexturesScene(indicesFrom(first, 10)), 1);
        if (HasFatalFailure()) {
            testing::internal::GetCapturedStderr();
            return;
        }
    }
    const auto liveTextures = [&] {
        std::lock_guard lock(textureCache_->textureMapMutex);
        return textureCache_->textureMap.hashMap.size();
    };
    // Then a few at a time, those the cache took last (in its highest slots) and one of each ten.
    const std::vector<std::vector<uint32_t>> fewAtATime = {{55, 56, 57, 58, 59}, {45, 49, 52}, {0, 13, 27, 38, 59}};
    for (const std::vector<uint32_t>& indices : fewAtATime) {
        EXPECT_GT(liveTextures(), Ulvo::TextureCacheDescriptorSet::boundedTextureCount);
        runScene(smallTexturesScene(indices), 1);
        if (HasFatalFailure()) {
            break;
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("binds at most"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(RenderToRAMGpu, ManyTextures, testing::Values(size16, size32),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == size16 ? "SixteenBitColour" : "ThirtyTwoBitColour");
                         });

// Frames alternate between a 16-bit image and a 32-bit image at another address, in runs of one
// to three frames, for a hundred frames: every frame is its picture, and nothing outside what it
// draws changes, neither in the other image nor elsewhere. Most runs keep each image's own
// background, so that before a frame the CPU changes only what the image's last frame drew:
// the renderer then brings those changes into the image's render target before the frame
// draws. Every third run has fresh backgrounds, which the renderer takes from console memory
// whole. The first runs are the ones that brought rows of the 16-bit image into the 32-bit
// one: a 16-bit rectangle under a scissor, then 32-bit frames that draw more rows.
using AlternatingImages = GoldenPictureRuns;

TEST_F(AlternatingImages, SixteenAndThirtyTwoBitImagesAlternateForAHundredFramesAndDrawOnlyTheirPictures) {
    const Image sixteen{colorAddress, size16};
    const Image thirtyTwo{otherColorAddress, size32};
    std::vector<Scene> sixteenBitScenes;
    std::vector<Scene> thirtyTwoBitScenes;
    for (const Scene& scene : scenes()) {
        if (scene.name == "OneCycleRectangleUnderScissor") {
            sixteenBitScenes.insert(sixteenBitScenes.begin(), scene);
        } else {
            sixteenBitScenes.push_back(scene);
        }
        if (!scene.sixteenBitOnly) {
            thirtyTwoBitScenes.push_back(scene);
        }
    }
    constexpr uint32_t totalFrames = 100;
    const uint32_t runLengths[] = {1, 2, 3, 1, 1, 2};
    for (uint32_t run = 0; framesRun_ < totalFrames; ++run) {
        const bool sixteenBit = run % 2 == 0;
        const std::vector<Scene>& from = sixteenBit ? sixteenBitScenes : thirtyTwoBitScenes;
        const uint32_t length = std::min(runLengths[run % std::size(runLengths)], totalFrames - framesRun_);
        runScene(from[(run / 2) % from.size()], sixteenBit ? sixteen : thirtyTwo, length, run % 3 == 2);
        if (HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace golden_pictures_gpu_test
}  // namespace state_tests
