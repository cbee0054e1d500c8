/*
 * Text helpers for pack paths: separators, known extensions and wildcard patterns, where '*'
 * stands for any run of characters, '/' included, and '?' for exactly one.
 */
#include "ulvo/pack_paths.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace Ulvo {
namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char s, char t) {
                          // Only the text is lowered, so the suffix must be given in lower case.
                          return s == lowerAscii(t);
                      });
}

}  // namespace

void toForwardSlashes(std::span<char> text) {
    std::replace(text.begin(), text.end(), '\\', '/');
}

std::string removeKnownExtension(const std::string& path) {
    for (std::string_view extension : knownExtensions) {
        if (endsWithIgnoringCase(path, extension)) {
            // Removes one extension at most, and keeps the case of the rest.
            return path.substr(0, path.size() - extension.size());
        }
    }
    return path;
}

bool wildcardMatches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::optional<std::size_t> star;  // the pattern position of the last '*' met
    std::size_t mark = 0;             // the text position that '*' was last tried from
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            t++;
            p++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p;
            mark = t;
            p++;
        } else if (!star) {
            return false;
        } else {
            // Lets the last '*' take one more character and retries from there. For "a*c" and
            // "abcc", the star first takes "b", the first 'c' then leaves text over, so the star
            // grows to "bc" and the match succeeds.
            mark++;
            t = mark;
            p = *star + 1;
        }
    }
    // Stars left at the end can match nothing.
    while (p < pattern.size() && pattern[p] == '*') {
        p++;
    }
    return p == pattern.size();
}

}  // namespace Ulvo
