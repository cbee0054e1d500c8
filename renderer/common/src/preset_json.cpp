/*
 * Reads typed values from JSON members and builds JSON arrays from vectors. The readers look
 * members up through one function, which tells an absent key, answered with the caller's fallback,
 * from a container that is not an object, which throws. Two further helpers bring doubles into the
 * range of integers and floats.
 */
#include "preset_json.h"

#include <cmath>

namespace Ulvo::presetJson {

// Throws the library's own exception type, so callers catch these errors like those raised by
// nlohmann's accessors.
void throwWrongType(const char* expected, const json& value) {
    throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(),
                                   &value);
}

// The pointer refers into the object, so it must not outlive it. A member holding JSON null counts
// as present.
const json* findMember(const json& object, const char* key) {
    if (!object.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + object.type_name(), &object);
    }
    const auto member = object.find(key);
    return member == object.end() ? nullptr : &*member;
}

// Truncates, then wraps modulo 2^64: -1.5 becomes -1 and returns 2^64 - 1. NaN and infinities give
// 0.
uint64_t wrappedIntegerPart(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    constexpr double twoTo64 = 18446744073709551616.0;
    // Exact: the remainder of an integral double is integral and below 2^64 in magnitude.
    const double remainder = std::fmod(std::trunc(value), twoTo64);
    if (remainder < 0.0) {
        // Casting a negative double to unsigned is undefined, so the magnitude is cast and then
        // negated.
        return uint64_t{0} - static_cast<uint64_t>(-remainder);
    }
    return static_cast<uint64_t>(remainder);
}

// 1e300 and infinity become the largest float; NaN fails both comparisons and stays NaN.
float saturatedFloat(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) {
        return std::numeric_limits<float>::max();
    }
    if (value < -largest) {
        return std::numeric_limits<float>::lowest();
    }
    return static_cast<float>(value);
}

bool readBool(const json& object, const char* key, bool fallback) {
    const json* member = findMember(object, key);
    if (member == nullptr) {
        return fallback;
    }
    if (!member->is_boolean()) {
        throwWrongType("boolean", *member);
    }
    return member->get<bool>();
}

std::string readString(const json& object, const char* key, const std::string& fallback) {
    const json* member = findMember(object, key);
    if (member == nullptr) {
        return fallback;
    }
    if (!member->is_string()) {
        throwWrongType("string", *member);
    }
    return member->get<std::string>();
}

// Absence is reported as null, leaving the fallback to the caller.
const json* findArray(const json& object, const char* key) {
    const json* member = findMember(object, key);
    if (member != nullptr && !member->is_array()) {
        throwWrongType("array", *member);
    }
    return member;
}

float3 readFloat3(const json& object, const char* key, float3 fallback) {
    const json* member = findMember(object, key);
    if (member == nullptr) {
        return fallback;
    }
    // at() throws for a non-array or fewer than three elements; extra elements are ignored.
    return {toNumber<float>(member->at(0)), toNumber<float>(member->at(1)), toNumber<float>(member->at(2))};
}

float4 readFloat4(const json& object, const char* key, float4 fallback) {
    const json* member = findMember(object, key);
    if (member == nullptr) {
        return fallback;
    }
    return {toNumber<float>(member->at(0)), toNumber<float>(member->at(1)), toNumber<float>(member->at(2)),
            toNumber<float>(member->at(3))};
}

// Writes components in the order readFloat3 expects.
json float3Json(const float3& vector) {
    return json::array({double{vector.x}, double{vector.y}, double{vector.z}});
}

json float4Json(const float4& vector) {
    return json::array({double{vector.x}, double{vector.y}, double{vector.z}, double{vector.w}});
}

}  // namespace Ulvo::presetJson
