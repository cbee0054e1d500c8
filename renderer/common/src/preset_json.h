#pragma once
// The reading rules every preset kind shares in a library file. A member read with a default
// must be read from an object; a missing member gives the default, a present one must have the
// field's JSON type or the JSON library's error is raised, which ends the library's load.
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "ulvo/vector_math.h"

namespace Ulvo::presetJson {

using json = nlohmann::json;

[[noreturn]] void throwWrongType(const char* expected, const json& value);

// The member, or null when the object lacks it; a value that is not an object raises the
// error the JSON library gives for a member read with a default.
const json* findMember(const json& object, const char* key);

// A floating value's integer part, wrapped to 64 bits as an integer's value would be.
uint64_t wrappedIntegerPart(double value);
// A floating value as a float; values beyond a float's range become the largest float of their
// sign, so that every float read is finite and writes back as a number.
float saturatedFloat(double value);

// A JSON number or boolean (true 1, false 0) as a numeric field, as by a plain cast: integers
// wrap to the field's width and fractions truncate toward zero. Other JSON types raise an error.
template <typename Field>
Field toNumber(const json& value) {
    static_assert(std::is_arithmetic_v<Field> && !std::is_same_v<Field, bool>);
    switch (value.type()) {
        case json::value_t::number_unsigned:
            return static_cast<Field>(value.get<uint64_t>());
        case json::value_t::number_integer:
            return static_cast<Field>(value.get<int64_t>());
        case json::value_t::boolean:
            return static_cast<Field>(value.get<bool>() ? 1 : 0);
        case json::value_t::number_float:
            if constexpr (std::is_floating_point_v<Field>) {
                return saturatedFloat(value.get<double>());
            } else {
                return static_cast<Field>(wrappedIntegerPart(value.get<double>()));
            }
        default:
            throwWrongType("number", value);
    }
}

template <typename Field>
Field readNumber(const json& object, const char* key, Field fallback) {
    const json* member = findMember(object, key);
    return member == nullptr ? fallback : toNumber<Field>(*member);
}

bool readBool(const json& object, const char* key, bool fallback);
std::string readString(const json& object, const char* key, const std::string& fallback);
// The member when it is an array, null when the object lacks it.
const json* findArray(const json& object, const char* key);

// Vectors are arrays of three or four numbers; further elements are ignored, fewer raise the
// JSON library's out-of-range error.
float3 readFloat3(const json& object, const char* key, float3 fallback);
float4 readFloat4(const json& object, const char* key, float4 fallback);
json float3Json(const float3& vector);
json float4Json(const float4& vector);

}  // namespace Ulvo::presetJson
