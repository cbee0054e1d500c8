#include "ulvo/tmem_hash.h"

#define XXH_STATIC_LINKING_ONLY  // the streaming state on the stack
#include <emmintrin.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace Ulvo {
namespace {

constexpr uint32_t paletteStart = 2048;
constexpr uint32_t paletteEntryBytes = 8;
constexpr uint32_t paletteBlockEntries = 64;
constexpr uint32_t paletteBlockBytes = paletteBlockEntries * paletteEntryBytes;
constexpr uint32_t fourBitPaletteBytes = 16 * paletteEntryBytes;

// Feeds TMEM byte ranges to XXH3 and, when asked, marks the palette entries the bytes select.
// Short ranges (a tile's rows) gather in a staging buffer that goes to XXH3 in large pieces:
// the digest of the whole stream is the same however it is cut, and XXH3 takes large updates
// straight from the input, short ones only through its own small buffer, at a cost per call.
class TMEMFeeder {
public:
    // Ranges at least this long go to XXH3 as they are.
    static constexpr size_t directBytes = 256;

    TMEMFeeder(std::span<const uint8_t, tmemBytes> tmem, bool marksPalette, bool fourBitTexels)
        : tmem_(tmem), marksPalette_(marksPalette), fourBitTexels_(fourBitTexels) {
        XXH3_64bits_reset(&state_);
    }

    // [start, start + count); callers keep it inside TMEM.
    void feed(uint32_t start, uint32_t count) {
        const uint8_t* bytes = tmem_.data() + start;
        feedBytes(bytes, count);
        if (marksPalette_) {
            markPaletteEntries(bytes, count);
        }
    }

    // [start, start + count), never marking palette entries.
    void feedPalette(uint32_t start, uint32_t count) {
        feedBytes(tmem_.data() + start, count);
    }

    template <typename T>
    void feedValue(T value) {
        std::array<uint8_t, sizeof(T)> bytes;
        for (size_t i = 0; i < sizeof(T); i++) {
            bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
        }
        feedBytes(bytes.data(), bytes.size());
    }

    // One bit per palette entry: entry e is bit e % 64 of word e / 64.
    std::array<uint64_t, 4> usedEntries() const {
        std::array<uint64_t, 4> used{};
        // Sixteen flags at a time: 0 - 1 sets a byte's top bit, which the mask collects in order.
        const __m128i zero = _mm_setzero_si128();
        for (uint32_t entry = 0; entry < seen_.size(); entry += 16) {
            const __m128i flags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seen_.data() + entry));
            const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_sub_epi8(zero, flags)));
            used[entry >> 6] |= uint64_t{bits} << (entry & 63);
        }
        return used;
    }

    uint64_t digest() {
        flush();
        return XXH3_64bits_digest(&state_);
    }

private:
    void feedBytes(const uint8_t* bytes, size_t count) {
        if (count >= directBytes) {
            flush();
            XXH3_64bits_update(&state_, bytes, count);
            return;
        }
        if (staged_ + count > staging_.size()) {
            flush();
        }
        std::memcpy(staging_.data() + staged_, bytes, count);
        staged_ += count;
    }

    void flush() {
        XXH3_64bits_update(&state_, staging_.data(), staged_);
        staged_ = 0;
    }

    // A flag per entry rather than a bit: the stores do not wait for one another.
    void markPaletteEntries(const uint8_t* bytes, uint32_t count) {
        if (fourBitTexels_) {
            for (uint32_t i = 0; i < count; i++) {
                seen_[bytes[i] & 0xF] = 1;
                seen_[bytes[i] >> 4] = 1;
            }
        } else {
            for (uint32_t i = 0; i < count; i++) {
                seen_[bytes[i]] = 1;
            }
        }
    }

    std::span<const uint8_t, tmemBytes> tmem_;
    bool marksPalette_;
    bool fourBitTexels_;
    std::array<uint8_t, 256> seen_{};
    std::array<uint8_t, 1024> staging_;
    size_t staged_ = 0;
    XXH3_state_t state_;
};

// Where a tile's texels lie in TMEM, as every version sees them (32-bit unsigned arithmetic).
struct TexelLayout {
    uint32_t span = 0;      // 2048 or 4096: texel reads wrap at the end of it
    uint32_t rowBytes = 0;  // r
    uint32_t stride = 0;    // s
    uint32_t start = 0;     // a
    uint32_t total = 0;     // n
    uint32_t height = 0;
    uint32_t version = 0;
    uint32_t upperHalf = 0;  // OR'ed into every address: the span for the second half of RGBA32
};

// Feeds [start, start + count) of the layout's half of TMEM.
void feedTexels(TMEMFeeder& feeder, const TexelLayout& layout, uint32_t start, uint32_t count) {
    feeder.feed(start | layout.upperHalf, count);
}

// Whole 8-byte groups first, then the tail with its two 4-byte halves exchanged (the odd rows
// of version 4 and later).
void feedSwappedRow(TMEMFeeder& feeder, const TexelLayout& layout, uint32_t start, uint32_t count) {
    const uint32_t groups = count & ~7u;
    feedTexels(feeder, layout, start, groups);
    const uint32_t tailStart = start + groups;
    const uint32_t tail = count & 7u;
    if (tail > 4) {
        feedTexels(feeder, layout, tailStart, tail - 4);
        feedTexels(feeder, layout, tailStart + 4, 4);
    } else if (tail >= 1) {
        feedTexels(feeder, layout, tailStart + 4, tail);
    }
}

// Row by row, each row's bytes only. Row starts are multiples of 8 below the span, and a row
// that runs past the span goes on from 0, cut at its own start.
void feedRows(TMEMFeeder& feeder, const TexelLayout& layout) {
    const uint32_t mask = layout.span - 1;
    for (uint32_t row = 0; row < layout.height; row++) {
        uint32_t offset = (row * layout.stride + layout.start) & mask;
        uint32_t count = layout.rowBytes;
        if (offset + count > layout.span) {
            feedTexels(feeder, layout, offset, layout.span - offset);
            count = std::min(count - (layout.span - offset), offset);
            offset = 0;
        }
        if ((row & 1) != 0 && layout.version >= 4) {
            feedSwappedRow(feeder, layout, offset, count);
        } else {
            feedTexels(feeder, layout, offset, count);
        }
    }
}

// One run of `total` bytes from the start, wrapping once at the span and cut at the start.
// The end is compared without wrap-around: with height 0 the total wraps to almost 4 GiB, and
// that run must still take the two-piece road that stays inside TMEM.
void feedSpan(TMEMFeeder& feeder, const TexelLayout& layout) {
    if (uint64_t{layout.start} + layout.total > layout.span) {
        feedTexels(feeder, layout, layout.start, layout.span - layout.start);
        feedTexels(feeder, layout, 0, std::min(layout.total - (layout.span - layout.start), layout.start));
    } else {
        feedTexels(feeder, layout, layout.start, layout.total);
    }
}

void feedPalette(TMEMFeeder& feeder, const LoadTile& loadTile, uint32_t version) {
    const bool fourBit = loadTile.siz == 0;
    // The tile command carries four bits of palette; a wider value would reach past TMEM.
    const uint32_t base = fourBit ? paletteStart + (loadTile.palette & 0xFu) * fourBitPaletteBytes : paletteStart;
    if (version < 5) {
        feeder.feedPalette(base, fourBit ? fourBitPaletteBytes : tmemBytes - paletteStart);
        return;
    }
    const std::array<uint64_t, 4> used = feeder.usedEntries();
    if (fourBit && used[0] == 0xFFFF) {
        feeder.feedPalette(base, fourBitPaletteBytes);
        return;
    }
    const uint32_t blocks = fourBit ? 1 : 4;
    for (uint32_t block = 0; block < blocks; block++) {
        const uint32_t blockStart = base + block * paletteBlockBytes;
        if (used[block] == ~uint64_t{0}) {
            feeder.feedPalette(blockStart, paletteBlockBytes);
            continue;
        }
        for (uint64_t entries = used[block]; entries != 0; entries &= entries - 1) {
            const uint32_t entry = static_cast<uint32_t>(std::countr_zero(entries));
            feeder.feedPalette(blockStart + entry * paletteEntryBytes, paletteEntryBytes);
        }
    }
}

}  // namespace

uint64_t hashTMEM(std::span<const uint8_t, tmemBytes> tmem, const LoadTile& loadTile, uint16_t width, uint16_t height,
                  uint32_t tlut, uint32_t version) {
    const bool rgba32 = loadTile.siz == 3 && loadTile.fmt == 0;
    const bool usesPalette = tlut != 0;
    const bool halfTMEM = rgba32 || (version >= 3 && usesPalette);

    TexelLayout layout;
    layout.span = halfTMEM ? tmemBytes / 2 : tmemBytes;
    // The shift is taken modulo 32, as the processor shifts; siz never exceeds 3 in a tile.
    const uint32_t shift = (rgba32 ? 2u : loadTile.siz) & 31u;
    layout.rowBytes = std::max((uint32_t{width} << shift) >> 1, 1u);
    layout.stride = uint32_t{loadTile.line} * 8;
    layout.start = (uint32_t{loadTile.tmem} * 8) & (layout.span - 1);
    layout.total = (uint32_t{height} - 1) * layout.stride + layout.rowBytes;
    layout.height = height;
    layout.version = version;

    TMEMFeeder feeder(tmem, version >= 5 && usesPalette, loadTile.siz == 0);
    const bool byRows = version >= 2 && layout.stride > layout.rowBytes;
    auto feedHalf = [&] {
        byRows ? feedRows(feeder, layout) : feedSpan(feeder, layout);
    };
    feedHalf();
    if (rgba32) {
        layout.upperHalf = layout.span;
        feedHalf();
    }
    if (usesPalette) {
        feedPalette(feeder, loadTile, version);
    }
    feeder.feedValue(width);
    feeder.feedValue(height);
    feeder.feedValue(tlut);
    feeder.feedValue(loadTile.line);
    feeder.feedValue(loadTile.siz);
    feeder.feedValue(loadTile.fmt);
    return feeder.digest();
}

}  // namespace Ulvo
