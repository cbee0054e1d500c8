#pragma once
// Conversion between UTF-8 and UTF-16, for names crossing the Direct3D 12 boundary. Like
// Windows' converters, an ill-formed sequence (a stray or truncated UTF-8 sequence, an overlong
// form, a surrogate encoded in UTF-8, an unpaired UTF-16 surrogate) becomes U+FFFD and the
// conversion goes on with the next unit.
#include <string>
#include <string_view>

namespace vantle {

std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace vantle
