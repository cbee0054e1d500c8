#include "ulvo/rdram_window.h"

#include <cassert>

#include "ulvo/word_swap.h"

namespace Ulvo {

RDRAMWindow::RDRAMWindow(uint8_t* base, uint64_t size) : base_(base), size_(size & ~uint64_t{3}) {
    assert(reinterpret_cast<uintptr_t>(base) % 4 == 0);
}

uint8_t* RDRAMWindow::range(uint64_t offset, uint64_t length) const {
    return contains(offset, length) ? base_ + offset : nullptr;
}

bool RDRAMWindow::storeConsoleBytes(uint64_t offset, const uint8_t* bytes, uint64_t length) const {
    if (!contains(offset, length)) {
        return false;
    }
    uint64_t i = 0;
    // Bytes up to the first whole word, one at a time.
    for (; i < length && (offset + i) % 4 != 0; ++i) {
        base_[(offset + i) ^ 3] = bytes[i];
    }
    // Whole words: the console's big-endian word becomes a host-order word.
    const uint64_t words = (length - i) / 4;
    copySwappedWords(base_ + offset + i, bytes + i, words, false);
    i += 4 * words;
    for (; i < length; ++i) {
        base_[(offset + i) ^ 3] = bytes[i];
    }
    return true;
}

}  // namespace Ulvo
