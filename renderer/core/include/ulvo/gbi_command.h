#pragma once
// One display-list command as the decoders read it: 8 bytes of console memory, two 32-bit words
// in host byte order (console memory keeps each word that way), the command word first. The
// opcode is bits 24-31 of word 0. Fields are written w0(s, n) and w1(s, n): the n-bit field
// starting at bit s of word 0 or word 1, unsigned.
#include <cstdint>
#include <cstring>

namespace Ulvo {

inline uint32_t commandWord(const uint8_t* command, uint32_t index) {
    uint32_t word;
    std::memcpy(&word, command + 4 * index, 4);
    return word;
}

inline uint32_t commandWord0(const uint8_t* command) {
    return commandWord(command, 0);
}
inline uint32_t commandWord1(const uint8_t* command) {
    return commandWord(command, 1);
}

inline uint32_t commandField(uint32_t word, uint32_t start, uint32_t bits) {
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    return (word >> start) & mask;
}

// w0(s, n) and w1(s, n) of a command.
inline uint32_t w0(const uint8_t* command, uint32_t start, uint32_t bits) {
    return commandField(commandWord0(command), start, bits);
}
inline uint32_t w1(const uint8_t* command, uint32_t start, uint32_t bits) {
    return commandField(commandWord1(command), start, bits);
}

inline uint8_t commandOpcode(const uint8_t* command) {
    return static_cast<uint8_t>(commandWord0(command) >> 24);
}

// The console's 16-bit half-word at byte offset `offset` (even) of a command, signed: it lies at
// offset xor 2 in host memory.
inline int16_t commandHalf(const uint8_t* command, uint32_t offset) {
    int16_t half;
    std::memcpy(&half, command + (offset ^ 2), 2);
    return half;
}

}  // namespace Ulvo
