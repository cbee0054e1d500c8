#pragma once
// Names the driver returns in fixed-size character arrays.
#include <cstddef>
#include <cstring>
#include <string>

namespace vantle {

// The text up to the first NUL, never reading past the array even when the driver left no NUL.
template <std::size_t N>
std::string fixedString(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

}  // namespace vantle
