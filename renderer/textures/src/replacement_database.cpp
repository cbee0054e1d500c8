/*
 * Keeps the replacement textures of a pack in a vector, with a map from 64-bit hash to vector
 * index beside it. The two must stay in step: addReplacement updates both, and buildIndex remakes
 * the map after the vector was changed in another way. The rest settles Auto operations and
 * shifts, taking the entry's own value first, then the last matching path filter, then the
 * configured default.
 */
#include "ulvo/replacement_database.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "ulvo/pack_paths.h"

namespace Ulvo {
namespace {

// The value the last filter matching `path` gives, else `fallback`.
template <typename Filter, typename Value, typename FilterValue>
Value lastMatchingFilter(const std::vector<Filter>& filters, const std::string& path, Value fallback,
                         FilterValue Filter::*value) {
    Value result = fallback;
    for (const Filter& filter : filters) {
        if (wildcardMatches(filter.wildcard, path)) {
            result = filter.*value;
        }
    }
    return result;
}

}  // namespace

uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture& entry) {
    uint64_t hash = stringToHash(entry.hashes.ulvo);
    // The index offered is the one push_back will fill; for a known hash the map ignores it and
    // keeps the old index.
    auto [position, added] = textureIndexMap.try_emplace(hash, static_cast<uint32_t>(textures.size()));
    if (added) {
        textures.push_back(entry);
    } else {
        // Overwrites in place, so the indices of other entries do not move.
        textures[position->second] = entry;
    }
    return position->second;
}

ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    auto found = textureIndexMap.find(hash);
    // Returns a copy, and a default-constructed entry for an unknown hash.
    return found == textureIndexMap.end() ? ReplacementTexture{} : textures[found->second];
}

void ReplacementDatabase::buildIndex() {
    textureIndexMap.clear();
    for (uint32_t i = 0; i < textures.size(); i++) {
        if (!textures[i].hashes.ulvo.empty()) {
            // When two entries share a hash, the later one is found; the earlier stays in the
            // vector but not in the index.
            textureIndexMap[stringToHash(textures[i].hashes.ulvo)] = i;
        }
    }
}

std::string ReplacementDatabase::hashToString(uint64_t hash) {
    // Sixteen hexadecimal digits and the terminator; 0x1a2b gives "0000000000001a2b".
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

// Text that does not start as a hexadecimal number gives 0, and one beyond 64 bits gives the
// largest value.
uint64_t ReplacementDatabase::stringToHash(const std::string& text) {
    // Reading stops at the first byte that is no digit, so a text with a NUL inside reads
    // like the part before it.
    return std::strtoull(text.c_str(), nullptr, 16);
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& path,
                                                           ReplacementOperation operation) const {
    if (operation != ReplacementOperation::Auto) {
        return operation;
    }
    return lastMatchingFilter(operationFilters, path, configuration.defaultOperation,
                              &ReplacementOperationFilter::operation);
}

ReplacementShift ReplacementDatabase::resolveShift(const std::string& path, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) {
        return shift;
    }
    return lastMatchingFilter(shiftFilters, path, configuration.defaultShift, &ReplacementShiftFilter::shift);
}

void ReplacementDatabase::resolveOperations(ResolvedReplacementMap& resolvedMap) const {
    for (auto& [hash, record] : resolvedMap) {
        // Writes a separate field and keeps the record's own setting, so this can run again after
        // the filters or the default change.
        record.resolvedOperation = resolveOperation(record.relativePath, record.operation);
    }
}

void ReplacementDatabase::resolveShifts(ResolvedReplacementMap& resolvedMap) const {
    for (auto& [hash, record] : resolvedMap) {
        record.resolvedShift = resolveShift(record.relativePath, record.shift);
    }
}

}  // namespace Ulvo
