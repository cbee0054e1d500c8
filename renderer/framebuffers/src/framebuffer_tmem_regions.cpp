// The framebuffer manager's TMEM regions: which TMEM words were loaded from which area of which
// framebuffer, and the lookup of a tile's words among them.
#include <algorithm>

#include "ulvo/framebuffer_manager.h"

namespace Ulvo {

namespace {

constexpr uint32_t upperHalf = 256;  // TMEM words of the second half of split loads and of palettes
constexpr uint32_t paletteWords = 16;

// A cut or split region no longer holds a known area of its framebuffer.
TmemRegion cutRegion(const TmemRegion& region, uint64_t start, uint64_t end) {
    TmemRegion cut = region;
    cut.start = static_cast<uint32_t>(start);
    cut.end = static_cast<uint32_t>(end);
    cut.loadRegion = FramebufferLoadRegion{};
    return cut;
}

// Brings a region's line and width, in pixels of size `regionSiz`, to pixels of size `siz` when
// the same line is read with a different pixel size; false when the layouts do not fit.
bool matchLine(uint32_t& regionLine, uint32_t& width, uint8_t regionSiz, uint32_t line, uint8_t siz,
               bool& reinterpret) {
    if (regionLine == line) {
        return regionSiz == siz;
    }
    // Pixel sizes are 0 to 3; larger gaps cannot be a layout of the same bytes.
    constexpr int largestGap = 3;
    if (regionLine < line) {
        const int gap = regionSiz - siz;
        if (gap <= 0 || gap > largestGap || (uint64_t{regionLine} << gap) != line) {
            return false;
        }
        width <<= gap;
        regionLine = line;
    } else {
        const int gap = siz - regionSiz;
        if (gap <= 0 || gap > largestGap || (uint64_t{line} << gap) != regionLine) {
            return false;
        }
        width >>= gap;
        regionLine >>= gap;
    }
    reinterpret = true;
    return true;
}

// Whether a region of pixel size and format (regionSiz, regionFmt) must be converted to be read
// with (siz, fmt).
bool needsReinterpretation(uint8_t regionSiz, uint8_t regionFmt, uint8_t siz, uint8_t fmt) {
    if (regionSiz == 1) {
        return true;
    }
    if (regionSiz == 2 && siz == 2) {
        // 16-bit colour and depth words are the same bytes.
        const bool colorAndDepth = (regionFmt == 0 && fmt == FramebufferManager::depthFormat) ||
                                   (regionFmt == FramebufferManager::depthFormat && fmt == 0);
        return !colorAndDepth && regionFmt != fmt;
    }
    return regionFmt != fmt;
}

}  // namespace

void FramebufferManager::eraseTmemRange(uint32_t start, uint32_t count, uint32_t mask) {
    const uint64_t halfEnd = uint64_t{mask} + 1;
    uint64_t s = start & mask;
    uint64_t remaining = count;
    // A load running past the end of its half wraps to its start.
    while (s + remaining > halfEnd) {
        eraseUnwrappedTmemRange(s, halfEnd);
        remaining = std::min(remaining - (halfEnd - s), s);
        s = 0;
    }
    eraseUnwrappedTmemRange(s, s + remaining);
}

void FramebufferManager::eraseUnwrappedTmemRange(uint64_t start, uint64_t end) {
    std::vector<TmemRegion> kept;
    std::vector<TmemRegion> moved;  // to the back of the list, in the order met
    kept.reserve(tmemRegions_.size());
    for (const TmemRegion& region : tmemRegions_) {
        if (region.start >= end || region.end <= start) {
            kept.push_back(region);
        } else if (region.start >= start && region.end <= end) {
            // Wholly erased.
        } else if (region.start > start) {
            kept.push_back(cutRegion(region, end, region.end));
        } else if (region.start == start) {
            moved.push_back(cutRegion(region, end, region.end));
        } else if (region.end <= end) {
            kept.push_back(cutRegion(region, region.start, start));
        } else {
            kept.push_back(cutRegion(region, region.start, start));
            moved.push_back(cutRegion(region, end, region.end));
        }
    }
    kept.insert(kept.end(), moved.begin(), moved.end());
    tmemRegions_ = std::move(kept);
}

void FramebufferManager::recordTmemLoad(uint32_t address, uint32_t start, uint32_t count, uint32_t mask, bool split,
                                        bool inUse, std::vector<TmemRegion*>* out) {
    const uint32_t halves = split ? 2 : 1;
    for (uint32_t half = 0; half < halves; ++half) {
        TmemRegion region;
        region.start = (start & mask) + upperHalf * half;
        region.end = region.start + count;
        region.loadRegion.address = address;
        region.inUse = inUse;
        tmemRegions_.insert(tmemRegions_.begin(), region);
    }
    if (out != nullptr) {
        out->clear();
        // Inserted at the front one after the other: the lower half now sits behind the upper.
        for (uint32_t half = 0; half < halves; ++half) {
            out->push_back(&tmemRegions_[halves - 1 - half]);
        }
    }
}

bool FramebufferManager::computeLoadRegion(const Framebuffer& framebuffer, uint32_t start, uint32_t end, uint32_t line,
                                           uint32_t rows, FramebufferLoadRegion& out) {
    const uint64_t rowBytes = framebuffer.imageRowBytes(framebuffer.width);
    const uint64_t pixelBytes = (uint64_t{1} << framebuffer.siz) / 2;
    // 4-bit pixels have no whole bytes; a framebuffer without row bytes has no rows.
    if (pixelBytes == 0 || rowBytes == 0) {
        return false;
    }
    const uint64_t imageStart = framebuffer.addressStart;
    const uint64_t imageEnd = framebuffer.addressEnd;
    // The first byte of the load at or after the image's start, in whole rows of the load.
    uint64_t first = start;
    if (first < imageStart) {
        first += (imageStart - first + rowBytes - 1) / rowBytes * rowBytes;
    }
    const uint64_t lastEnd = std::min<uint64_t>(imageEnd, end);
    if (first >= imageEnd || lastEnd <= first) {
        return false;
    }
    const uint64_t offset = first - imageStart;
    const uint64_t top = offset / rowBytes;
    const uint64_t column = offset % rowBytes;
    const uint64_t rowLimit = (lastEnd - imageStart + rowBytes - 1) / rowBytes;
    if (offset % pixelBytes != 0) {
        return false;
    }
    const uint64_t left = column / pixelBytes;
    uint64_t right = left + (line != 0 ? line : (rowBytes - column) / pixelBytes);
    uint64_t bottom;
    if (rows != 0) {
        bottom = top + rows;
    } else {
        const uint64_t loadRows = std::max<uint64_t>((end - first) / rowBytes, 1);
        // A block load over several rows that does not start at column 0 has no rectangle.
        if (loadRows > 1 && column != 0) {
            return false;
        }
        bottom = top + loadRows;
    }
    right = std::min<uint64_t>(right, framebuffer.width);
    bottom = std::min({bottom, uint64_t{framebuffer.height}, rowLimit});
    if (bottom <= top || right <= left) {
        return false;
    }
    out = FramebufferLoadRegion{};
    out.address = framebuffer.addressStart;
    out.siz = framebuffer.siz;
    out.fmt = framebuffer.fmt;
    out.left = static_cast<uint32_t>(left);
    out.top = static_cast<uint32_t>(top);
    out.right = static_cast<uint32_t>(right);
    out.bottom = static_cast<uint32_t>(bottom);
    out.line = line != 0 ? line : static_cast<uint32_t>(right - left);
    out.ditherPattern = framebuffer.largestCounterIndex();
    return true;
}

void FramebufferManager::findTmemRegion(TmemRegionMatch& out, uint32_t start, uint32_t end, uint32_t line, uint8_t siz,
                                        uint8_t fmt, bool paletteMode, uint32_t palette) const {
    out = TmemRegionMatch{};
    const bool split = siz == 3 && fmt == 0;
    for (const TmemRegion& region : tmemRegions_) {
        if (!out.overlapsUsedRegion && region.inUse && start < region.end && region.start < end) {
            out.overlapsUsedRegion = true;
        }
        if (!region.loadRegion.isValid() || region.start > start || end > region.end) {
            continue;
        }
        // The first valid region holding the whole range decides.
        const FramebufferLoadRegion& area = region.loadRegion;
        bool reinterpret = needsReinterpretation(area.siz, area.fmt, siz, fmt);
        uint32_t regionLine = area.line;
        uint32_t width = area.right - area.left;
        if (!matchLine(regionLine, width, area.siz, line, siz, reinterpret)) {
            return;
        }
        if (split) {
            const bool upperHalfKept =
                std::any_of(tmemRegions_.begin(), tmemRegions_.end(), [&](const TmemRegion& other) {
                    return other.tileId == region.tileId && other.start == region.start + upperHalf &&
                           other.end == region.end + upperHalf;
                });
            if (!upperHalfKept) {
                return;
            }
        }
        out.tileId = region.tileId;
        out.width = width;
        out.height = area.bottom - area.top;
        out.line = regionLine;
        out.siz = area.siz;
        out.fmt = area.fmt;
        out.reinterpret = reinterpret;
        return;
    }
    if (paletteMode && !out.overlapsUsedRegion) {
        if (split) {
            out.overlapsUsedRegion = usedRegionOverlaps(uint64_t{start} + upperHalf, uint64_t{end} + upperHalf);
        } else if (siz != 0) {
            out.overlapsUsedRegion = usedRegionOverlaps(upperHalf, 2 * upperHalf);
        } else {
            const uint64_t paletteStart = upperHalf + uint64_t{paletteWords} * palette;
            out.overlapsUsedRegion = usedRegionOverlaps(paletteStart, paletteStart + paletteWords);
        }
    }
}

bool FramebufferManager::usedRegionOverlaps(uint64_t start, uint64_t end) const {
    return std::any_of(tmemRegions_.begin(), tmemRegions_.end(), [&](const TmemRegion& region) {
        return region.inUse && start < region.end && region.start < end;
    });
}

void FramebufferManager::clearTmemRegionUse() {
    for (TmemRegion& region : tmemRegions_) {
        region.inUse = false;
    }
}

}  // namespace Ulvo
