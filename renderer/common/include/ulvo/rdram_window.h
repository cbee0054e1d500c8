#pragma once
// Console memory (RDRAM) as the renderer reaches it: the host address of RDRAM offset 0 and the
// number of bytes from there that may be read and written. Every renderer access to console
// memory takes its byte range from here, so a range that leaves the window (a framebuffer or a
// load at an address the game never backed with memory) is refused instead of read or written.
//
// Console memory keeps 32-bit words in host byte order: the console's byte at offset n lies at
// host offset n xor 3.
#include <cstdint>

namespace Ulvo {

class RDRAMWindow {
public:
    // An empty window: every range but the empty one at offset 0 is refused.
    RDRAMWindow() = default;
    // `base` must be 4-byte aligned (console memory is reserved in whole pages); the size is
    // taken down to whole words, so every byte of the window lies in a word wholly inside it.
    RDRAMWindow(uint8_t* base, uint64_t size);

    // Whether [offset, offset + length) lies wholly inside the window. Written without
    // offset + length, which can wrap.
    bool contains(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // Whether the host bytes [pointer, pointer + length) lie wholly inside the window. Compared
    // as integers: a pointer below the base wraps to a huge offset and is refused. Inline, as
    // the display-list walks check every command.
    bool containsPointer(const uint8_t* pointer, uint64_t length) const {
        return contains(reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(base_), length);
    }
    // The host address of offset when [offset, offset + length) lies inside, else null.
    uint8_t* range(uint64_t offset, uint64_t length) const;

    // Stores `length` bytes given in the console's byte order from console offset `offset` on:
    // byte i goes to host offset (offset + i) xor 3, so the other bytes of a partly covered word
    // keep their values. False, storing nothing, when the range leaves the window.
    bool storeConsoleBytes(uint64_t offset, const uint8_t* bytes, uint64_t length) const;

    uint8_t* base() const {
        return base_;
    }
    uint64_t size() const {
        return size_;
    }

private:
    uint8_t* base_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace Ulvo
