#pragma once
// A snapshot of the console's video interface (VI) registers, taken at every screen update, and
// what the renderer derives from it instead of emulating the scan-out: which framebuffer is shown,
// at what size, whether anything is shown at all, and with which gamma. VIHistory remembers the
// last three distinct snapshots and the tick intervals between them, from which the game's frame
// rate is detected. Snapshots are plain values; each history is used by one thread.
#include <array>
#include <cstdint>

#include "ulvo/vector_math.h"

namespace Ulvo {

// The fourteen registers in the console's order. The caller applies the register masks when it
// takes the snapshot (origin & 0xFFFFFF, width & 0xFFF, intr, current line and v sync & 0x3FF).
struct VI {
    uint32_t statusReg = 0;  // bits 0-1 type (0 blank, 1 reserved, 2 16-bit, 3 32-bit), bit 3 gamma, bit 6 serrate
    uint32_t originReg = 0;  // RDRAM address of the first displayed line
    uint32_t widthReg = 0;   // framebuffer width in pixels
    uint32_t intrReg = 0;
    uint32_t currentLineReg = 0;  // bit 0: the field being scanned (odd when set)
    uint32_t burstReg = 0;
    uint32_t vSyncReg = 0;
    uint32_t hSyncReg = 0;
    uint32_t leapReg = 0;
    uint32_t hStartReg = 0;  // start in bits 16-25, end in bits 0-9
    uint32_t vStartReg = 0;  // the same fields, in half-lines
    uint32_t vBurstReg = 0;
    uint32_t xScaleReg = 0;  // scale in bits 0-11 (2.10 fixed point), offset in bits 16-27
    uint32_t yScaleReg = 0;

    // Whether any of the fourteen registers differs.
    bool differs(const VI& other) const;
    // Whether the shown area and its scaling are the same: width, the start and end fields of
    // h start and v start, the scale and offset fields of x scale and y scale.
    bool sameGeometry(const VI& other) const;
    // A picture is shown: the type is not blank and the horizontal start is not 0.
    bool visible() const;
    // Where the framebuffer starts: one line before the origin, two on the odd field of an
    // interlaced picture; the origin itself when that would go below address 0 or when the type
    // has no pixel size.
    uint32_t fbAddress() const;
    // The pixel size code of the framebuffer: 2 for 16-bit, 3 for 32-bit, 0 otherwise.
    uint8_t fbSiz() const;
    // The framebuffer width and height the VI shows, (0, 0) when either comes out as 0.
    uint2 fbSize() const;
    // 1/2.2 in single precision when gamma correction is enabled, else 1.
    float gamma() const;
    // The shown part of the VI image as fractions (left, top, right, bottom): always all of it.
    float4 cropRect() const;
    // The second crop input of the screen viewport: likewise all of it.
    float4 cropRectSecondary() const;
    // The horizontal and vertical scaling: 1024 over the 2.10 scale field (infinite when the field
    // is 0), and the offset field over 1024.
    float xScale() const;
    float xOffset() const;
    float yScale() const;
    float yOffset() const;
};

class VIHistory {
public:
    struct Entry {
        VI vi;
        uint32_t width = 0;  // the width of the framebuffer this snapshot showed
    };

    // Stores the snapshot in the next of the three entries.
    void pushVI(const VI& vi, uint32_t width);
    // The most recent snapshot; the zeroed first entry until the first push (which writes entry 1).
    const VI& current() const;
    // Stores the ticks between two picture changes in the next of the three intervals.
    void pushInterval(uint32_t ticks);
    // 60 divided by the interval when the three intervals agree and are not 0, else 0.
    uint32_t detectedRate() const;

    std::array<Entry, 3> entries{};
    std::array<uint32_t, 3> intervals{};
    uint32_t entryIndex = 0;
    uint32_t intervalIndex = 0;
};

}  // namespace Ulvo
