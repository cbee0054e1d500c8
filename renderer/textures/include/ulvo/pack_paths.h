#pragma once
// Path text inside texture packs: UTF-8 with '/' as the only separator.
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace Ulvo {

// The extensions of replacement images, in order of preference.
inline constexpr std::array<std::string_view, 2> knownExtensions = {".dds", ".png"};

// Replaces every '\' of `text` by '/', in place. Paths read from packs (archive member names,
// database text, file-system paths) go through this before they are compared.
void toForwardSlashes(std::span<char> text);

// `path` without a trailing known extension, compared without regard to ASCII case (the rest
// keeps its case); `path` itself when it ends in neither.
std::string removeKnownExtension(const std::string& path);

// Whether `text` matches `pattern`, byte for byte and case-sensitive: '*' matches any run of
// bytes ('/' included, also none), '?' exactly one byte, every other byte itself. Greedy with
// backtracking to the last '*' only; a pattern byte that equals the text byte is taken as
// itself before it is taken as a '*', so a '*' facing a '*' in the text is matched as a byte.
bool wildcardMatches(std::string_view pattern, std::string_view text);

}  // namespace Ulvo
