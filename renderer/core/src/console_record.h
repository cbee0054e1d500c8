#pragma once
// Reading the console's records where they lie in console memory or in a copy of it: 32-bit
// words in host byte order, so the console's byte n of a word-aligned record is host byte n xor 3
// and its half-word n the host half-word at n xor 2.
#include <cstdint>
#include <cstring>

namespace Ulvo {

inline uint8_t consoleByteAt(const uint8_t* record, uint32_t offset) {
    return record[offset ^ 3u];
}

inline int16_t consoleHalfAt(const uint8_t* record, uint32_t offset) {
    int16_t value;
    std::memcpy(&value, record + (offset ^ 2u), sizeof(value));
    return value;
}

inline void setConsoleHalfAt(uint8_t* record, uint32_t offset, int16_t value) {
    std::memcpy(record + (offset ^ 2u), &value, sizeof(value));
}

inline uint32_t hostWordAt(const uint8_t* record, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

inline float hostFloatAt(const uint8_t* record, uint32_t offset) {
    float value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

}  // namespace Ulvo
