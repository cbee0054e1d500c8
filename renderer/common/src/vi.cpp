#include "ulvo/vi.h"

#include <cmath>

namespace Ulvo {

namespace {

constexpr uint32_t typeBlank = 0;
constexpr uint32_t type16Bit = 2;
constexpr uint32_t type32Bit = 3;
constexpr uint32_t gammaCorrectionBit = 1u << 3;
constexpr uint32_t serrateBit = 1u << 6;

uint32_t type(uint32_t status) {
    return status & 0x3;
}
bool serrate(uint32_t status) {
    return (status & serrateBit) != 0;
}

// The start field (bits 16-25) and end field (bits 0-9) of h start and v start.
uint32_t startField(uint32_t reg) {
    return (reg >> 16) & 0x3FF;
}
uint32_t endField(uint32_t reg) {
    return reg & 0x3FF;
}
// The end minus the start, wrapping when the end lies below the start.
uint32_t span(uint32_t reg) {
    return endField(reg) - startField(reg);
}

// The scale field (bits 0-11) and offset field (bits 16-27) of x scale and y scale.
uint32_t scaleField(uint32_t reg) {
    return reg & 0xFFF;
}
uint32_t offsetField(uint32_t reg) {
    return (reg >> 16) & 0xFFF;
}

// 1024 / scale: how many source pixels one shown pixel covers, infinite for a zero scale.
float inverseScale(uint32_t reg) {
    return 1024.0f / static_cast<float>(scaleField(reg));
}

}  // namespace

bool VI::differs(const VI& other) const {
    return statusReg != other.statusReg || originReg != other.originReg || widthReg != other.widthReg ||
           intrReg != other.intrReg || currentLineReg != other.currentLineReg || burstReg != other.burstReg ||
           vSyncReg != other.vSyncReg || hSyncReg != other.hSyncReg || leapReg != other.leapReg ||
           hStartReg != other.hStartReg || vStartReg != other.vStartReg || vBurstReg != other.vBurstReg ||
           xScaleReg != other.xScaleReg || yScaleReg != other.yScaleReg;
}

bool VI::sameGeometry(const VI& other) const {
    return widthReg == other.widthReg && startField(hStartReg) == startField(other.hStartReg) &&
           endField(hStartReg) == endField(other.hStartReg) && startField(vStartReg) == startField(other.vStartReg) &&
           endField(vStartReg) == endField(other.vStartReg) && scaleField(xScaleReg) == scaleField(other.xScaleReg) &&
           offsetField(xScaleReg) == offsetField(other.xScaleReg) &&
           scaleField(yScaleReg) == scaleField(other.yScaleReg) &&
           offsetField(yScaleReg) == offsetField(other.yScaleReg);
}

bool VI::visible() const {
    return type(statusReg) != typeBlank && startField(hStartReg) != 0;
}

uint32_t VI::fbAddress() const {
    uint32_t bytesPerPixel = 0;
    switch (type(statusReg)) {
        case type16Bit:
            bytesPerPixel = 2;
            break;
        case type32Bit:
            bytesPerPixel = 4;
            break;
        default:
            return originReg;
    }
    const bool oddField = serrate(statusReg) && (currentLineReg & 1) != 0;
    const uint32_t lines = oddField ? 2 : 1;
    const uint32_t skipped = lines * widthReg * bytesPerPixel;
    return originReg < skipped ? originReg : originReg - skipped;
}

uint8_t VI::fbSiz() const {
    switch (type(statusReg)) {
        case type16Bit:
            return 2;
        case type32Bit:
            return 3;
        default:
            return 0;
    }
}

uint2 VI::fbSize() const {
    uint32_t width = widthReg;
    if (serrate(statusReg)) {
        // An interlaced framebuffer's lines may hold both fields side by side: when the shown
        // width is well below the framebuffer width, only half of each line is one picture line.
        const float shown = static_cast<float>(span(hStartReg)) / inverseScale(xScaleReg);
        if (static_cast<float>(widthReg) / 1.875f > shown) {
            width = widthReg >> 1;
        }
    }
    if (width == 0) {
        return {0, 0};
    }
    const float widthRatio = static_cast<float>(width) / static_cast<float>(widthReg);
    const int64_t height =
        std::lroundf(static_cast<float>(span(vStartReg)) / (widthRatio * inverseScale(yScaleReg) * 2.0f));
    if (height == 0) {
        return {0, 0};
    }
    // Moves the height to a multiple of 4; one that already is one moves to the next
    // (240 becomes 244, 237 becomes 240).
    const int64_t roundedHeight = 4 * std::lroundf(static_cast<float>(height + 2) * 0.25f);
    return {width, static_cast<uint32_t>(roundedHeight)};
}

float VI::gamma() const {
    return (statusReg & gammaCorrectionBit) != 0 ? 0.45454544f : 1.0f;
}

float4 VI::cropRect() const {
    return {0.0f, 0.0f, 1.0f, 1.0f};
}

float4 VI::cropRectSecondary() const {
    return {0.0f, 0.0f, 1.0f, 1.0f};
}

// 1024 over a zero field is infinite in float, as the debugger shows it.
float VI::xScale() const {
    return 1024.0f / static_cast<float>(xScaleReg & 0xFFF);
}
float VI::xOffset() const {
    return static_cast<float>((xScaleReg >> 16) & 0xFFF) / 1024.0f;
}
float VI::yScale() const {
    return 1024.0f / static_cast<float>(yScaleReg & 0xFFF);
}
float VI::yOffset() const {
    return static_cast<float>((yScaleReg >> 16) & 0xFFF) / 1024.0f;
}

void VIHistory::pushVI(const VI& vi, uint32_t width) {
    entryIndex = (entryIndex + 1) % entries.size();
    entries[entryIndex] = {vi, width};
}

const VI& VIHistory::current() const {
    return entries[entryIndex].vi;
}

void VIHistory::pushInterval(uint32_t ticks) {
    intervalIndex = (intervalIndex + 1) % intervals.size();
    intervals[intervalIndex] = ticks;
}

uint32_t VIHistory::detectedRate() const {
    if (intervals[0] == 0 || intervals[1] != intervals[0] || intervals[2] != intervals[0]) {
        return 0;
    }
    return 60 / intervals[0];
}

}  // namespace Ulvo
