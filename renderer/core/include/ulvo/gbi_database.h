#pragma once
// The known microcode builds and the digests that identify them. A build is told by the XXH3-64
// digests (seed 0) of prefixes of its text (code) and data segments as they lie in console
// memory in host word order: the text table and the data table each map a prefix size and its
// digest to the builds whose segment starts with those bytes.
//
// An entry whose digest is still unknown carries placeholderHash; detection then prints the
// digest it computed for that prefix, which replaces the placeholder once measured on a real
// microcode.
#include <cstdint>
#include <span>
#include <vector>

#include "ulvo/gbi.h"

namespace Ulvo {

// One known microcode build (constant data).
struct GBIInstance {
    const char* name;  // version label (never printed)
    GBIFamily family;
    uint8_t lx;
    uint8_t noN;
    uint8_t rej;
    uint8_t h;
    uint8_t pointLighting;
};

// One database entry: the digest of the first `size` bytes of a segment, and the builds whose
// segment starts with them.
struct GBISegment {
    uint32_t size = 0;
    uint64_t hash = 0;
    std::vector<const GBIInstance*> instances;
};

class GBIDatabase {
public:
    static constexpr uint64_t placeholderHash = 0xFFFFFFFFFFFFFFFFull;

    // Both tables sorted by size, ascending.
    GBIDatabase(std::vector<GBISegment> textSegments, std::vector<GBISegment> dataSegments);

    // The built-in database, made and sorted once per process.
    static const GBIDatabase& builtIn();
    // Every known build.
    static std::span<const GBIInstance> builtInInstances();

    const std::vector<GBISegment>& textSegments() const {
        return textSegments_;
    }
    const std::vector<GBISegment>& dataSegments() const {
        return dataSegments_;
    }

private:
    std::vector<GBISegment> textSegments_;
    std::vector<GBISegment> dataSegments_;
};

}  // namespace Ulvo
