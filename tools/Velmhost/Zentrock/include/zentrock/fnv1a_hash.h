#pragma once
// The hash of the recompiler's lookup tables: 64-bit FNV-1a over the key's bytes (a string's
// characters, an integer's bytes from the lowest up).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zentrock {

struct Fnv1aHash {
    static constexpr uint64_t offset_basis = 0xCBF29CE484222325ull;
    static constexpr uint64_t prime = 0x100000001B3ull;

    static uint64_t mix(uint64_t hash, uint8_t byte) {
        return (hash ^ byte) * prime;
    }

    std::size_t operator()(std::string_view key) const {
        uint64_t hash = offset_basis;
        for (char c : key) {
            hash = mix(hash, static_cast<uint8_t>(c));
        }
        return static_cast<std::size_t>(hash);
    }
    std::size_t operator()(const std::string& key) const {
        return (*this)(std::string_view(key));
    }
    std::size_t operator()(uint32_t key) const {
        return integer(key, 4);
    }
    std::size_t operator()(uint16_t key) const {
        return integer(key, 2);
    }

private:
    static std::size_t integer(uint32_t key, int bytes) {
        uint64_t hash = offset_basis;
        for (int i = 0; i < bytes; ++i) {
            hash = mix(hash, static_cast<uint8_t>(key >> (8 * i)));
        }
        return static_cast<std::size_t>(hash);
    }
};

}  // namespace Zentrock
