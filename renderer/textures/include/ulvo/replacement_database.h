#pragma once
// A texture pack's database (ulvo.json at the pack root) in memory: the replacement textures by
// the hash of the texture each one replaces, where each file lies, how it is loaded (operation)
// and placed (shift), and the pack-wide defaults and wildcard filters that decide both for
// entries that leave them to automatic choice. Reading and writing the JSON form is in
// replacement_database_json.h.
//
// A database has no lock of its own: its owner calls it under the texture cache's mutex.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ulvo {

// How a replacement is loaded: up front, on a stream worker, or at once on the texture
// thread; auto leaves it to the pack's filters and default.
enum class ReplacementOperation : int32_t {
    Preload = 0,
    Stream = 1,
    Stall = 2,
    Auto = 3,
};

// Whether a replacement is placed half a texel off; auto leaves it to filters and default.
enum class ReplacementShift : int32_t {
    None = 0,
    Half = 1,
    Auto = 2,
};

// The file-name convention by which entries without a path find their file.
enum class ReplacementAutoPath : int32_t {
    Ulvo = 0,  // the file name up to its first '.' is the hash text
    Rice = 1,  // the bytes between the first '#' and the last '_' are the rice key
};

struct ReplacementConfiguration {
    static constexpr uint32_t currentConfigurationVersion = 3;
    static constexpr uint32_t currentHashVersion = 5;

    ReplacementAutoPath autoPath = ReplacementAutoPath::Ulvo;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = currentConfigurationVersion;
    // The texture-hash version whose hashes the entries carry.
    uint32_t hashVersion = currentHashVersion;

    bool operator==(const ReplacementConfiguration&) const = default;
};

struct ReplacementHashes {
    std::string ulvo;  // the 64-bit hash as hexadecimal text ("%016llx" when written here)
    std::string rice;  // the key in the rice file-naming convention; empty when unknown

    bool operator==(const ReplacementHashes&) const = default;
};

// One database entry.
struct ReplacementTexture {
    std::string path;  // relative to the pack root; empty: found by the auto-path convention
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;

    bool operator==(const ReplacementTexture&) const = default;
};

// Wildcards use '/' as separator; '*' matches any run of bytes, '?' one byte (wildcardMatches).
struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;

    bool operator==(const ReplacementOperationFilter&) const = default;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;

    bool operator==(const ReplacementShiftFilter&) const = default;
};

// What a pack offers for one texture hash (in the pack's hash version).
struct ResolvedReplacement {
    uint32_t packIndex = 0;
    uint64_t textureHash = 0;
    std::string relativePath;  // UTF-8 with '/', as the pack's file system loads it
    ReplacementOperation resolvedOperation = ReplacementOperation::Preload;  // after filters and default
    ReplacementOperation operation = ReplacementOperation::Preload;          // as the entry declares it
    ReplacementShift resolvedShift = ReplacementShift::None;
    ReplacementShift shift = ReplacementShift::None;

    bool operator==(const ResolvedReplacement&) const = default;
};

// One pack's replacements by texture hash.
using ResolvedReplacementMap = std::unordered_map<uint64_t, ResolvedReplacement>;

struct ReplacementDatabase {
    ReplacementConfiguration configuration;
    std::vector<ReplacementTexture> textures;  // in file order
    // In file order: the last matching filter decides.
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    // Further files of the pack, carried from reading to writing unchanged.
    std::vector<std::string> extraFiles;
    // Parsed hashes.ulvo -> index in textures, for every entry with a hash text; a hash that
    // several entries carry maps to the last of them.
    std::unordered_map<uint64_t, uint32_t> textureIndexMap;

    // Stores `entry` under its hash: overwrites the entry already there (keeping its position)
    // or appends it. Returns its index in textures.
    uint32_t addReplacement(const ReplacementTexture& entry);
    // A copy of the entry stored for `hash`, or a default entry when there is none.
    ReplacementTexture getReplacement(uint64_t hash) const;
    // Rebuilds textureIndexMap from textures.
    void buildIndex();

    // "%016llx".
    static std::string hashToString(uint64_t hash);
    // The text read as base 16 the way strtoull reads it: leading white space and an optional
    // sign and "0x" are accepted, reading stops at the first other byte, no digits give 0 and
    // overflow gives the largest value.
    static uint64_t stringToHash(const std::string& text);

    // `operation` unless it is auto; then the default, overridden by every operation filter
    // whose wildcard matches `path` in database order. Auto only when the default or the
    // deciding filter says auto.
    ReplacementOperation resolveOperation(const std::string& path, ReplacementOperation operation) const;
    // The same with the shift filters and the default shift.
    ReplacementShift resolveShift(const std::string& path, ReplacementShift shift) const;
    // Re-resolves every record's resolvedOperation (or resolvedShift) from its path and its
    // declared value, after the default was changed.
    void resolveOperations(ResolvedReplacementMap& resolvedMap) const;
    void resolveShifts(ResolvedReplacementMap& resolvedMap) const;

    bool operator==(const ReplacementDatabase&) const = default;
};

}  // namespace Ulvo
