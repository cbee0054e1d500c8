#pragma once
// Copies between the console's byte order and console memory's: console memory keeps each 32-bit
// word in host byte order, so four bytes in the console's order become the word stored there by
// swapping them, and back the same way.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Ulvo {

// Each writes `words` 32-bit words from `source` to `target`, each with its bytes reversed. With
// `exchangePairs` the two words of each 8-byte pair also change places (word 2i lands at 2i + 1
// and the other way round), as TMEM's odd rows hold them; `words` is then even. The ranges do
// not overlap.

// The words the vector loops leave, one at a time.
inline void copySwappedTail(uint8_t* target, const uint8_t* source, size_t from, size_t words, bool exchangePairs) {
    for (size_t i = from; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, source + 4 * i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(target + 4 * (exchangePairs ? i ^ 1 : i), &word, 4);
    }
}

// Sixteen bytes at a time with the instructions every x86-64 processor has.
inline void copySwappedWordsSSE2(uint8_t* target, const uint8_t* source, size_t words, bool exchangePairs) {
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
    copySwappedTail(target, source, i, words, exchangePairs);
}

// Thirty-two bytes at a time by one byte shuffle; only where the processor has AVX2.
__attribute__((target("avx2"))) inline void copySwappedWordsAVX2(uint8_t* target, const uint8_t* source,
                                                                  size_t words, bool exchangePairs) {
    const __m256i order = exchangePairs ? _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                                           5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8)
                                        : _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                                           1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t i = 0;
    for (; i + 8 <= words; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 4 * i), _mm256_shuffle_epi8(v, order));
    }
    copySwappedWordsSSE2(target + 4 * i, source + 4 * i, words - i, exchangePairs);
}

inline void copySwappedWords(uint8_t* target, const uint8_t* source, size_t words, bool exchangePairs) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        copySwappedWordsAVX2(target, source, words, exchangePairs);
    } else {
        copySwappedWordsSSE2(target, source, words, exchangePairs);
    }
}

}  // namespace Ulvo
