#pragma once
// Copies between the console's byte order and console memory's: console memory keeps each 32-bit
// word in host byte order, so four bytes in the console's order become the word stored there by
// swapping them, and back the same way.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Ulvo {

// Writes `words` 32-bit words from `source` to `target`, each with its bytes reversed, sixteen
// bytes at a time. With `exchangePairs` the two words of each 8-byte pair also change places
// (word 2i lands at 2i + 1 and the other way round), as TMEM's odd rows hold them; `words` is
// then even. The ranges do not overlap.
inline void copySwappedWords(uint8_t* target, const uint8_t* source, size_t words, bool exchangePairs) {
    size_t i = 0;
    for (; i + 4 <= words; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // the bytes of each half-word
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);   // the half-words of each word
        if (exchangePairs) {
            v = _mm_shuffle_epi32(v, 0xB1);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * i), v);
    }
    for (; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, source + 4 * i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(target + 4 * (exchangePairs ? i ^ 1 : i), &word, 4);
    }
}

}  // namespace Ulvo
