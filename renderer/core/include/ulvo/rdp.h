#pragma once
// The display processor (RDP) as the renderer models it: everything the display-processor
// commands of a display list leave behind between draws. TMEM with its eight tile descriptors,
// the texture, colour and depth images, the other mode, the combiner, the fill, fog, blend,
// primitive and environment colours, primitive depth, the YUV conversion and chroma key, and
// the scissor. The command decoders call the setters below; every change of drawing state is
// reported to the owning State as a draw attribute, so that the next triangle or rectangle
// opens a new draw call.
//
// Most values sit on stacks of depth 16, so that the renderer's extended commands can push and
// pop them around a piece of drawing; the ordinary commands always write the top entry (entry
// depth - 1). Pushes beyond 16 and pops below 1 are ignored.
//
// One RDP exists per State, which creates, resets and destroys it. It is used only on the
// thread that runs display lists (the Gfx Thread) and takes no locks.
#include <emmintrin.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ulvo/draw_attributes.h"
#include "ulvo/fixed_rect.h"
#include "ulvo/gbi.h"
#include "ulvo/rdp_records.h"
#include "ulvo/vector_math.h"

namespace Ulvo {

class State;
struct FramebufferPair;
struct TmemRegion;
struct WorkloadWarning;

class RDP {
public:
    using TextureImage = RDPTextureImage;
    using ColorImage = RDPTextureImage;
    using TileDescriptor = RDPTileDescriptor;
    using LoadOperation = RDPLoadOperation;

    // Where the extended commands place rectangles and scissors relative to the colour image.
    // An origin is a fraction of the colour image's width in 1/1024 (0 the left edge, 1024 the
    // right edge); 2048 or more means no origin applies. Offsets and bounds are 10.2 fixed
    // point. The default places nothing and bounds nothing.
    struct ExtendedAlignment {
        uint16_t leftOrigin = noOrigin;
        uint16_t rightOrigin = noOrigin;
        int32_t ulxOffset = 0;
        int32_t ulyOffset = 0;
        int32_t lrxOffset = 0;
        int32_t lryOffset = 0;
        int32_t minX = INT_MIN;
        int32_t minY = INT_MIN;
        int32_t maxX = INT_MAX;
        int32_t maxY = INT_MAX;

        bool operator==(const ExtendedAlignment&) const = default;
    };

    // The depth of each stack, 1 to 16.
    struct StackDepths {
        int32_t combine = 1;
        int32_t envColor = 1;
        int32_t primColor = 1;  // primColor and primLOD
        int32_t primDepth = 1;  // never pushed or popped
        int32_t blendColor = 1;
        int32_t fogColor = 1;
        int32_t fillColor = 1;
        int32_t scissor = 1;  // scissorRect, scissorMode and both scissor origins
    };

    static constexpr uint16_t noOrigin = 2048;
    static constexpr int32_t stackSize = 16;
    static constexpr uint32_t tmemSize = 4096;
    static constexpr uint32_t loadOperationSlots = 512;  // one per TMEM start word

    // Zeroes TMEM, the images, tiles, colours and scratch lists; the alignments take their
    // default, every scissor entry the null rectangle, and the command lengths their table.
    // The State calls reset afterwards for everything else.
    explicit RDP(State* state);
    RDP(const RDP&) = delete;
    RDP& operator=(const RDP&) = delete;

    // A new task's defaults: depths 1, tops and conversion zero, the scissor (0, 0)-(2048, 2048)
    // pixels without origins, the split raw command forgotten, the extended state cleared. TMEM,
    // tiles, images with their change flags, replacement hashes and load operations are kept.
    void reset();
    // The extended commands' state back to its defaults (at every full sync): the scissor
    // origins of entry 0, both alignments, extended flags and rectangle mode. The stored scissor
    // and the stack depths stay.
    void clearExtended();

    // G_SETCIMG: width is the command's field + 1. When anything differs from colorImage, all
    // four are stored and colorImageChanged is set.
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    // G_SETZIMG: when the address differs, it is stored and depthImageChanged is set.
    void setDepthImage(uint32_t address);
    // G_SETTIMG: width is the command's field + 1.
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    // G_SETCOMBINE's two words as read, the first with its opcode byte; stored when either
    // differs from the top.
    void setCombine(uint32_t word0, uint32_t word1);
    // The colour commands by number: the four whose colour is kept as fractions (each channel /
    // 255) first, then the fill colour, kept as it comes.
    enum class ColorCommand : uint8_t {
        Fog,
        Blend,
        Prim,
        Env,
        Fill
    };
    static constexpr uint8_t fractionColorCount = 4;
    // The top entries the colour commands store into. Only a push or pop of a colour stack moves
    // them, so the display-list walk works them out once for a run of colour commands: through
    // depths read before each store, every store waited on that read.
    struct ColorTops {
        std::array<float4*, fractionColorCount> fractions;  // by ColorCommand
        float4* primLOD;
        uint32_t* fill;

        // The values of a colour command from its two words, word 0 in bits 0-31 of `words` and
        // word 1 in bits 32-63: word 1, an RGBA8 word (r in bits 24-31), as each channel / 255;
        // G_SETPRIMCOLOR also stores byte 0 of word 0 (the LOD fraction) / 256 and byte 1 masked
        // by minLevelMask (the minimum level) / 32 into x and y of primLOD, whose z and w stay.
        // All eight bytes are widened in one vector, so that a command read from memory goes
        // through no other register; the divisions give exactly what one channel at a time
        // gives, and the scales are powers of two.
        void storeFractions(ColorCommand color, uint64_t words, uint8_t minLevelMask = 0xFF) const {
            const __m128i zero = _mm_setzero_si128();
            // 16-bit lanes: bytes 0-3 of word 0, then bytes 0-3 of word 1 (a, b, g, r).
            const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(words)), zero);
            if (color == ColorCommand::Prim) {
                const __m128i lodBytes =
                    _mm_and_si128(_mm_unpacklo_epi16(bytes, zero), _mm_setr_epi32(0xFF, minLevelMask, 0, 0));
                const __m128 lod =
                    _mm_mul_ps(_mm_cvtepi32_ps(lodBytes), _mm_setr_ps(1.0f / 256.0f, 1.0f / 32.0f, 0.0f, 0.0f));
                static_assert(offsetof(float4, y) == offsetof(float4, x) + sizeof(float));
                _mm_storel_pi(reinterpret_cast<__m64*>(&primLOD->x), lod);
            }
            const __m128i channels = _mm_shuffle_epi32(_mm_unpackhi_epi16(bytes, zero), _MM_SHUFFLE(0, 1, 2, 3));
            float channelFractions[4];
            _mm_storeu_ps(channelFractions, _mm_div_ps(_mm_cvtepi32_ps(channels), _mm_set1_ps(255.0f)));
            static_assert(sizeof(float4) == sizeof(channelFractions));
            std::memcpy(fractions[static_cast<uint8_t>(color)], channelFractions, sizeof(channelFractions));
        }
        void storeFill(uint32_t word) const {
            *fill = word;
        }
    };
    ColorTops colorTops() {
        return {{&top(fogColor, stackDepths.fogColor), &top(blendColor, stackDepths.blendColor),
                 &top(primColor, stackDepths.primColor), &top(envColor, stackDepths.envColor)},
                &top(primLOD, stackDepths.primColor),
                &top(fillColor, stackDepths.fillColor)};
    }
    // The colour setters: each is its store, then the mark of its draw attribute. Inline: a
    // material sets its colours before every draw, and the display-list walk runs the stores in
    // place, marking the attributes itself.
    void setEnvColor(uint32_t rgba) {
        colorTops().storeFractions(ColorCommand::Env, uint64_t{rgba} << 32);
        markAttributeChanged(DrawAttribute::EnvColor);
    }
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba) {
        colorTops().storeFractions(ColorCommand::Prim, lodFraction | uint64_t{minLevel} << 8 | uint64_t{rgba} << 32);
        markAttributeChanged(DrawAttribute::PrimColor);
    }
    void setBlendColor(uint32_t rgba) {
        colorTops().storeFractions(ColorCommand::Blend, uint64_t{rgba} << 32);
        markAttributeChanged(DrawAttribute::BlendColor);
    }
    void setFogColor(uint32_t rgba) {
        colorTops().storeFractions(ColorCommand::Fog, uint64_t{rgba} << 32);
        markAttributeChanged(DrawAttribute::FogColor);
    }
    void setFillColor(uint32_t word) {
        colorTops().storeFill(word);
        markAttributeChanged(DrawAttribute::FillColor);
    }
    void setPrimDepth(uint16_t z, uint16_t deltaZ);
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    // The widths of the chroma key are not kept.
    void setKeyR(uint8_t center, uint8_t scale, uint16_t width);
    void setKeyGB(uint8_t centerG, uint8_t scaleG, uint16_t widthG, uint8_t centerB, uint8_t scaleB);
    // Stored when either word differs; the high word keeps bits 0-23.
    void setOtherMode(uint32_t high, uint32_t low);
    // The tile number is the command's 3-bit field.
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // G_SETSCISSOR, placed by scissorAlignment; coordinates 10.2.
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    // The extended scissor, placed by the given alignment.
    void setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                           const ExtendedAlignment& alignment);
    void setRectAlign(const ExtendedAlignment& alignment);
    void setScissorAlign(const ExtendedAlignment& alignment);
    void setRectMode(uint8_t mode);
    // extendedFlags bit 0: upscale this 2D call.
    void setForceUpscale2D(bool force);
    // extendedFlags bits 1-2: the texture-filter override.
    void setFilterOverride(uint8_t filter);
    // extendedFlags bit 3: scale the LOD.
    void setScaleLOD(bool scale);
    void setTileReplacementHash(uint8_t tile, uint64_t hash);
    void clearTileReplacementHash(uint8_t tile);
    // commandGBI = the handler table of the raw-command decoder of the interpreter the State
    // shares (set once by the Application after the State's setup).
    void setCommandGBI();

    // ---- Rectangles and raw triangles: each becomes triangles of the current workload in the
    // current framebuffer pair. Coordinates are signed 10.2, s and t signed 10.5 texels, dsdx
    // and dtdy signed 5.10 steps.

    // G_FILLRECT: an inverted rectangle is dropped; in copy or fill cycle the lower-right corner
    // covers its whole pixel. The texture-use fields of the draw stay as they are.
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void fillRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& alignment);
    // G_TEXRECT (flip false) and G_TEXRECTFLIP (flip true): the draw samples `tile` with one
    // level; in copy cycle the lower-right corner covers its whole pixel and dsdx is a quarter.
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                 int16_t dtdy, bool flip);
    void texRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                        int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& alignment);
    // The common body: snaps to whole pixels in fill or copy cycle, applies the alignment's
    // offsets, "Fix LR with Scissor" and the origins, then (unless the rectangle is empty)
    // flushes, keeps a Rectangle projection, grows the pair's areas by its part inside the
    // scissor, writes the rectangle into the draw snapshot and appends the unit quad with its
    // texture coordinates: a draw call of two triangles.
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                  bool flip, const ExtendedAlignment& alignment);
    // Raw triangles: count triangles of three vertices, per vertex 4 position floats (x, y in
    // pixels, z, w), 2 texture-coordinate floats and 4 colour floats; levels is the command's
    // level field. They count as textured and share a Triangle projection.
    void drawTris(uint32_t count, const float* positions, const float* texcoords, const float* colors, uint8_t tile,
                  uint8_t levels);
    // A changed colour or depth image flushes, ends the current pair (reason 3 for the colour
    // image, else 4) and opens a pair for the current images.
    void checkFramebufferPair();
    // Widens the texture-coordinate bounds of every tile the draw being built samples.
    void updateTexcoordBounds(float s, float t);

    // ---- TMEM loads. While a display list is decoded the load commands only account for a load:
    // they store its coordinates in the tile descriptor, warn (developer mode) about pixel sizes
    // that might not work, check whether it reads a framebuffer the renderer draws, append a
    // LoadOperation to the current workload and mark Texture. The State replays the recorded
    // operations later (State::replayLoads), copying the bytes into TMEM.

    // G_LOADBLOCK: uls and ult are texel indices, lrs the block's last texel, dxt the 1.11 row
    // increment (kept in the descriptor's lrt). A block with uls > lrs or lrs >= 2048 is dropped.
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    // G_LOADTILE, coordinates in 10.2. A tile with lrs < uls is dropped.
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // G_LOADTLUT, coordinates in 10.2; lrs selects the last palette entry. Never dropped.
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // Account for (accountOnly) or copy one load of `image` into TMEM as `tile` describes it.
    // Accounting: the image-overlap check, the framebuffer manager's TMEM bookkeeping and the
    // framebuffer load. Copying: byte by byte from console memory, every TMEM address wrapped
    // with its mask, odd rows with the halves of each TMEM word swapped; a load whose source
    // leaves console memory copies nothing. A tile or palette whose row or entry count is below
    // 1 (a lower-right corner before the upper-left one) does nothing either way.
    void executeLoadBlock(const TileDescriptor& tile, const TextureImage& image, bool accountOnly);
    void executeLoadTile(const TileDescriptor& tile, const TextureImage& image, bool accountOnly);
    void executeLoadTLUT(const TileDescriptor& tile, const TextureImage& image, bool accountOnly);
    // A load of console memory [start, end) that reads the rows the current framebuffer pair has
    // drawn into its colour image (or, when it writes depth, its depth image) flushes and ends
    // the pair, so that the pair is drawn before the load samples it.
    void checkImageOverlap(uint32_t start, uint32_t end);
    // With "Copy with GPU" on, ties the TMEM words [tmemStart, tmemStart + tmemWords) (wrapped
    // with mask) to the most recently drawn framebuffer overlapping [start, end); when the load
    // reads a rectangle of it (computeRegion), that region gets a tile copy, asked for once per
    // workload and modification of the framebuffer.
    void recordFramebufferLoad(uint32_t tmemStart, uint32_t tmemWords, uint32_t mask, uint32_t start, uint32_t end,
                               uint32_t lineTexels, uint32_t rows, bool rgba32, bool computeRegion);
    // The S2DEX background's fast path: whether a tile load with these coordinates would read a
    // rectangle of a framebuffer the renderer drew ("Copy with GPU" on).
    bool checkFramebufferTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // XXH3-64 of the console-memory bytes such a tile load reads (as they lie in host memory),
    // then the four extra values (16-bit ones in little-endian order); true when a loaded texture
    // pack replaces that hash. False, leaving `hash` as it is, for uls > lrs, a row count below 1
    // or bytes outside console memory.
    bool hashTileRegion(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t extra1,
                        uint8_t extra2, uint16_t extra3, uint16_t extra4, uint64_t& hash);

    // Push copies the top into a new top (nothing at depth 16); pop drops the top (nothing at
    // depth 1) and marks the stack's draw attribute.
    void pushCombine();
    void popCombine();
    void pushEnvColor();
    void popEnvColor();
    void pushPrimColor();
    void popPrimColor();
    void pushBlendColor();
    void popBlendColor();
    void pushFogColor();
    void popFogColor();
    void pushFillColor();
    void popFillColor();
    void pushScissor();
    void popScissor();

    // A segment-free RDRAM offset: with the State's extended addressing on, an address with
    // bit 31 set is the offset address - 0x80000000; otherwise its low 24 bits.
    uint32_t maskAddress(int32_t address) const;
    // value placed at `origin` of the colour image (see ExtendedAlignment), in 10.2 fixed
    // point: value itself for no origin.
    int32_t applyOrigin(int32_t value, uint16_t origin) const;

    // The top entry of a stack, given the stack's depth.
    template <typename T>
    static T& top(std::array<T, stackSize>& stack, int32_t depth) {
        return stack[depth - 1];
    }
    template <typename T>
    static const T& top(const std::array<T, stackSize>& stack, int32_t depth) {
        return stack[depth - 1];
    }

    std::array<uint8_t, tmemSize> tmem{};  // in the console's byte order: element i is TMEM byte i
    TextureImage textureImage;
    std::array<TileDescriptor, 8> tiles{};
    std::array<uint64_t, 8> tileReplacementHashes{};  // 0 = no override of the replacement hash
    ColorImage colorImage;
    bool colorImageChanged = false;
    uint32_t depthImageAddress = 0;
    bool depthImageChanged = false;
    ExtendedAlignment rectAlignment;
    ExtendedAlignment scissorAlignment;
    uint8_t rectMode = 0;
    std::array<uint16_t, stackSize> scissorLeftOrigins{};
    std::array<uint16_t, stackSize> scissorRightOrigins{};
    uint32_t extendedFlags = 0;
    std::array<LoadOperation, loadOperationSlots> loadOperations{};  // last load replayed at each TMEM start word
    // The framebuffer manager's TMEM regions made by the last framebuffer load with a region.
    std::vector<TmemRegion*> pendingTmemRegions;
    const GBIHandler* commandGBI = nullptr;     // the raw-command decoder's 256 handlers, not owned
    std::array<uint8_t, 256> commandLengths{};  // raw commands' lengths in 64-bit words, by opcode & 0x3F
    State* state;                               // the owner
    OtherMode otherMode;
    std::array<std::array<uint32_t, 2>, stackSize> combine{};
    std::array<float4, stackSize> envColor{};
    std::array<float4, stackSize> primColor{};
    std::array<float4, stackSize> primLOD{};    // x LOD fraction / 256, y minimum level / 32
    std::array<float4, stackSize> primDepth{};  // x z / 32767, y delta z / 65535
    std::array<float4, stackSize> blendColor{};
    std::array<float4, stackSize> fogColor{};
    std::array<uint32_t, stackSize> fillColor{};
    std::array<FixedRect, stackSize> scissorRect{};  // after alignment
    std::array<uint8_t, stackSize> scissorMode{};
    StackDepths stackDepths;
    std::array<int32_t, 6> convert{};  // k0-k5
    float4 keyCenter;                  // r, g, b; the fourth stays 0
    float4 keyScale;
    // A raw command split between two command lists: the bytes already stored and those still
    // missing (0 = none pending). The interpreter's raw-command loop owns them.
    uint32_t partialBytes = 0;
    uint32_t remainingBytes = 0;
    std::array<uint8_t, 256> partialCommand{};
    // Scratch of the raw-triangle decoder: its commands, then per vertex 4 position, 4 colour and
    // 2 texture-coordinate floats.
    std::vector<const uint8_t*> rawTriangleCommands;
    std::vector<float> rawTrianglePositions;
    std::vector<float> rawTriangleColors;
    std::vector<float> rawTriangleTexcoords;

private:
    DrawAttributeMask* changedAttributes;  // the owner's

    // Marks a draw attribute in the owning State's changed-attribute mask.
    void markAttributeChanged(uint32_t id) {
        changedAttributes->mark(id);
    }
    // The draw samples `tile` with `levels` levels; marks Texture when that changes.
    void useTexture(uint8_t tile, uint8_t levels);
    bool copyOrFillCycle() const;
    // The pair's scissor union and drawn areas grow by the part of `drawn` inside the scissor.
    void growDrawnAreas(FramebufferPair& pair, const FixedRect& scissor, const FixedRect& drawn);
    const FixedRect& scissorTop() const {
        return scissorRect[stackDepths.scissor - 1];
    }
    // Drops the top of a stack group unless it is the only entry, marking the attribute.
    void popStack(int32_t& depth, uint32_t attribute);
    void storeScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                      const ExtendedAlignment& alignment);
    void setExtendedFlagBits(uint32_t mask, uint32_t bits);
    // In developer mode, a new load warning (kind 0) of the current workload numbered with the
    // operation about to be recorded, for the caller to give its text; otherwise null.
    WorkloadWarning* addLoadWarning();
    // The developer-mode warning of a `load` ("loadBlock", "loadTile") whose texture image and
    // tile descriptor differ in pixel size.
    void warnOfSizeMismatch(const char* load, uint8_t index, const TileDescriptor& descriptor);
    // The load's operation appended to the current workload, then Texture marked.
    void recordLoadOperation(RDPLoadKind kind, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    uint32_t loadOperationNumber();
    // The accounting of one load: the image-overlap check, then the framebuffer manager's TMEM
    // bookkeeping of the words it touches (wrapped with 255 for split loads, else 511).
    void accountForLoad(uint16_t tmemStart, uint32_t wordsTouched, bool rgba32, uint32_t start, uint32_t end,
                        uint32_t lineTexels, uint32_t rows, bool computeRegion);
    bool copyWithGPU() const;  // the emulator configuration's "Copy with GPU"
    static TileDescriptor withCoordinates(const TileDescriptor& tile, uint16_t uls, uint16_t ult, uint16_t lrs,
                                          uint16_t lrt);
};

}  // namespace Ulvo
