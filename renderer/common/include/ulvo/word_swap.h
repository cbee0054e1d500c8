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
// not overlap. The two vector forms are inlined into the row loops below.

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
[[gnu::always_inline]] inline void copySwappedWordsSSE2(uint8_t* target, const uint8_t* source, size_t words,
                                                        bool exchangePairs) {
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

// Thirty-two bytes at a time by one byte shuffle; only where the processor has AVX2. `order` is
// the shuffle swapOrderAVX2 gives for exchangePairs, made once for all the rows of a copy.
__attribute__((target("avx2"))) inline __m256i swapOrderAVX2(bool exchangePairs) {
    return exchangePairs ? _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                            0, 15, 14, 13, 12, 11, 10, 9, 8)
                         : _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5,
                                            4, 11, 10, 9, 8, 15, 14, 13, 12);
}

__attribute__((target("avx2"), always_inline)) inline void copySwappedWordsAVX2(uint8_t* target, const uint8_t* source,
                                                                                size_t words, bool exchangePairs,
                                                                                __m256i order) {
    const size_t bytes = 4 * words;
    size_t k = 0;
    for (; k + 32 <= bytes; k += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + k), _mm256_shuffle_epi8(v, order));
    }
    // Rows of whole 32-byte steps, the usual ones, skip the shorter steps' loops altogether.
    if (k < bytes) {
        copySwappedWordsSSE2(target + k, source + k, words - k / 4, exchangePairs);
    }
}

__attribute__((target("avx2"))) inline void copySwappedWordsAVX2(uint8_t* target, const uint8_t* source, size_t words,
                                                                 bool exchangePairs) {
    copySwappedWordsAVX2(target, source, words, exchangePairs, swapOrderAVX2(exchangePairs));
}

// Rows of such words: `rows` rows of `words` words, row r from source + r x sourceStride to
// target + r x targetStride. The first row has its pairs exchanged when `exchangeFirst`; with
// `alternate` every row after it does the opposite of the one before (TMEM's odd rows), without
// it every row does the same. The rows run in order, so a later row overwrites an earlier one
// where their targets overlap. One call copies a whole load's rows, with the word copies inlined.
struct SwappedRows {
    uint8_t* target = nullptr;
    size_t targetStride = 0;
    const uint8_t* source = nullptr;
    size_t sourceStride = 0;
    size_t rows = 0;
    size_t words = 0;
    bool exchangeFirst = false;
    bool alternate = false;
};

inline void copySwappedRowsSSE2(const SwappedRows& rows) {
    // A copy of the record: stores through byte pointers could alias its fields and reload them every row.
    const SwappedRows at = rows;
    uint8_t* target = at.target;
    const uint8_t* source = at.source;
    bool exchange = at.exchangeFirst;
    for (size_t r = 0; r < at.rows; ++r, target += at.targetStride, source += at.sourceStride) {
        copySwappedWordsSSE2(target, source, at.words, exchange);
        exchange = exchange != at.alternate;
    }
}

__attribute__((target("avx2"))) inline void copySwappedRowsAVX2(const SwappedRows& rows) {
    // A copy of the record: stores through byte pointers could alias its fields and reload them every row.
    const SwappedRows at = rows;
    const __m256i orders[2] = {swapOrderAVX2(false), swapOrderAVX2(true)};
    uint8_t* target = at.target;
    const uint8_t* source = at.source;
    bool exchange = at.exchangeFirst;
    for (size_t r = 0; r < at.rows; ++r, target += at.targetStride, source += at.sourceStride) {
        copySwappedWordsAVX2(target, source, at.words, exchange, orders[exchange]);
        exchange = exchange != at.alternate;
    }
}

inline void copySwappedRows(const SwappedRows& rows) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        copySwappedRowsAVX2(rows);
    } else {
        copySwappedRowsSSE2(rows);
    }
}

inline void copySwappedWords(uint8_t* target, const uint8_t* source, size_t words, bool exchangePairs) {
    copySwappedRows(SwappedRows{target, 0, source, 0, 1, words, exchangePairs, false});
}

}  // namespace Ulvo
