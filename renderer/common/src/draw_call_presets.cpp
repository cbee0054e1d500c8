/*
 * Finds the presets that apply to a draw call and returns the indices of their materials.
 * makeDrawCallKey reduces a call to a key, and findDrawCallPresets tests that key against the
 * presets once and afterwards answers from tables indexed by the key's hash. The indices point
 * into materialCopies, so the lookup tables are only meaningful together and resetLookup clears
 * them all. For a key already processed, changed presets are not seen until then.
 */
#include "ulvo/draw_call_presets.h"

#include <xxhash.h>

#include <algorithm>

namespace Ulvo {
namespace {

constexpr size_t keySlots = 8;

// Each non-zero hash of `wanted` is met in `list` before the list's first zero.
bool hashesFound(const std::array<uint64_t, keySlots>& wanted, const std::array<uint64_t, keySlots>& list) {
    for (uint64_t hash : wanted) {
        if (hash == 0) {
            continue;
        }
        bool found = false;
        for (uint64_t entry : list) {
            if (entry == 0) {
                break;
            }
            if (entry == hash) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

}  // namespace

uint64_t DrawCallKey::hash() const {
    // The hash covers the object's raw bytes, so two equal keys share a hash only if every byte
    // agrees, any padding included.
    return XXH3_64bits(this, sizeof(DrawCallKey));
}

bool PresetDrawCall::matches(const DrawCallKey& callKey) const {
    // Testing both directions compares the hashes as sets, whatever their order or repetition: {A,
    // B} matches {B, A} and {A, B, B} but not {A}.
    if ((mask.attribute & DrawCallMask::textureBit) != 0 &&
        !(hashesFound(key.tmemHashes, callKey.tmemHashes) && hashesFound(callKey.tmemHashes, key.tmemHashes))) {
        return false;
    }
    if ((mask.attribute & DrawCallMask::combineBit) != 0 && key.combineL != callKey.combineL &&
        key.combineH != callKey.combineH) {
        return false;
    }
    // Bits outside the mask are ignored: under the mask 0xF0, 0x12 and 0x15 are equal.
    if ((mask.attribute & DrawCallMask::otherModeBit) != 0 &&
        ((key.otherModeL & mask.otherModeL) != (callKey.otherModeL & mask.otherModeL) ||
         (key.otherModeH & mask.otherModeH) != (callKey.otherModeH & mask.otherModeH))) {
        return false;
    }
    if ((mask.attribute & DrawCallMask::geometryModeBit) != 0 &&
        (key.geometryMode & mask.geometryMode) != (callKey.geometryMode & mask.geometryMode)) {
        return false;
    }
    return true;
}

void DrawCallLibrary::resetLookup() {
    materialCopies.clear();
    materialIndexByName.clear();
    materialIndicesByKeyHash.clear();
    processedKeyHashes.clear();
}

// Overwriting the copy in place keeps the cached indices right. A name without a copy needs
// nothing, as its material is copied when a preset first matches.
void DrawCallLibrary::updateMaterialCopy(const std::string& name, const PresetMaterial& material) {
    const auto position = materialIndexByName.find(name);
    if (position != materialIndexByName.end()) {
        materialCopies[static_cast<size_t>(position->second)] = material;
    }
}

DrawCallKey makeDrawCallKey(const DrawCall& call, std::span<const DrawCallTile> callTiles) {
    DrawCallKey key;
    key.combineL = call.combine[0];
    key.combineH = call.combine[1];
    key.otherModeL = call.otherModeL;
    key.otherModeH = call.otherModeH;
    key.geometryMode = call.geometryMode;
    const uint32_t count = std::min<uint32_t>(call.tileCount, keySlots);
    for (uint32_t i = 0; i < count; ++i) {
        // The sum is taken in 64 bits so that a large tileIndex cannot wrap round to a valid
        // index.
        const uint64_t index = uint64_t{call.tileIndex} + i;
        if (index >= callTiles.size()) {
            break;
        }
        const DrawCallTile& tile = callTiles[index];
        if (tile.fastPath == 0 && tile.hash != 0) {
            key.tmemHashes[i] = tile.hash;
        }
    }
    return key;
}

std::span<const int32_t> findDrawCallPresets(DrawCallLibrary& library, const DrawCallKey& key,
                                             const MaterialLibrary& materials) {
    const uint64_t keyHash = key.hash();
    bool& processed = library.processedKeyHashes[keyHash];
    if (!processed) {
        // Marked before the search, so that a key without any match is not searched for again.
        processed = true;
        for (const auto& [name, preset] : library.presetMap) {
            if (!preset.enabled || !preset.matches(key)) {
                continue;
            }
            const auto material = materials.presetMap.find(preset.materialPresetName);
            if (material == materials.presetMap.end()) {
                continue;
            }
            // The size is read before the copy is appended, so with three copies present a new
            // name gets index 3, its own place. Presets that name the same material share one
            // copy.
            auto [position, inserted] = library.materialIndexByName.try_emplace(
                preset.materialPresetName, static_cast<int32_t>(library.materialCopies.size()));
            if (inserted) {
                library.materialCopies.push_back(material->second);
            }
            library.materialIndicesByKeyHash[keyHash].push_back(position->second);
        }
    }
    const auto found = library.materialIndicesByKeyHash.find(keyHash);
    if (found == library.materialIndicesByKeyHash.end()) {
        return {};
    }
    // The span refers to the library's own list and must not be used after resetLookup.
    return found->second;
}

}  // namespace Ulvo
