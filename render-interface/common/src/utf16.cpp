/*
 * Converts text between UTF-16 and UTF-8, putting U+FFFD in place of ill-formed input instead of
 * failing. Both directions decode one code point at a time and append it in the other encoding.
 * The UTF-16 reader pairs surrogates in its own loop, while the UTF-8 reader relies on readUtf8
 * moving the position by at least one byte per call, which is what ends the loop.
 */
#include "vantle/common/utf16.h"

#include <cstdint>
#include <optional>

namespace vantle {
namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Expects a code point up to 0x10FFFF that is no surrogate and does not check it. The lead byte's
// top bits state the length, and each following byte carries six bits: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        // The subtraction leaves 20 bits, ten for each surrogate. U+1F600 becomes 0xF600, whose
        // upper bits 0x3D give 0xD83D and whose lower bits 0x200 give 0xDE00.
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

// What the lead byte of a multi-byte UTF-8 sequence says: the sequence's length in bytes, the
// code-point bits the lead carries, and the smallest code point that needs this length (a
// smaller one is an overlong form).
struct SequenceStart {
    size_t length;
    char32_t leadBits;
    char32_t smallest;
};

// Empty for continuation bytes and for 0xF8 and above. Leads such as 0xC0 and 0xF5 pass here and
// fail the final range test in readUtf8.
std::optional<SequenceStart> sequenceStart(uint8_t lead) {
    if ((lead & 0xE0) == 0xC0) {
        return SequenceStart{2, char32_t{lead} & 0x1F, 0x80};
    }
    if ((lead & 0xF0) == 0xE0) {
        return SequenceStart{3, char32_t{lead} & 0x0F, 0x800};
    }
    if ((lead & 0xF8) == 0xF0) {
        return SequenceStart{4, char32_t{lead} & 0x07, 0x10000};
    }
    return std::nullopt;
}

// One code point from the UTF-8 text at `position`, which moves past what was read: a whole
// well-formed sequence, or a single byte when the sequence is ill-formed.
char32_t readUtf8(std::string_view text, size_t& position) {
    const auto lead = static_cast<uint8_t>(text[position++]);
    if (lead < 0x80) {
        return lead;
    }
    const std::optional<SequenceStart> start = sequenceStart(lead);
    if (!start) {
        return ReplacementCharacter;
    }
    const size_t length = start->length;
    char32_t codePoint = start->leadBits;
    const char32_t smallest = start->smallest;
    // The position already stands behind the lead, so length - 1 more bytes must remain. In a
    // cut-off sequence only the lead is used up.
    if (position + length - 1 > text.size()) {
        return ReplacementCharacter;
    }
    for (size_t i = 0; i + 1 < length; i++) {
        const auto continuation = static_cast<uint8_t>(text[position + i]);
        // The position has not moved yet, so the byte that broke the sequence is read again as a
        // possible start: E2 41 42 gives U+FFFD, A, B.
        if ((continuation & 0xC0) != 0x80) {
            return ReplacementCharacter;
        }
        codePoint = (codePoint << 6) | (continuation & 0x3F);
    }
    // C0 80 decodes to 0, below the smallest value 0x80 for two bytes, and so ends as two U+FFFD,
    // one for each byte.
    if (codePoint < smallest || codePoint > 0x10FFFF || isHighSurrogate(codePoint) || isLowSurrogate(codePoint)) {
        return ReplacementCharacter;
    }
    position += length - 1;
    return codePoint;
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // A lower bound that is exact for ASCII; other text makes the string grow.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char32_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // Undoes the split of appendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The extra step of i skips the low half.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            i++;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, ReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // This is always enough, since no UTF-8 sequence yields more UTF-16 units than it has bytes;
    // four bytes make two units.
    out.reserve(text.size());
    size_t position = 0;
    while (position < text.size()) {
        appendUtf16(out, readUtf8(text, position));
    }
    return out;
}

}  // namespace vantle
