#pragma once
// Each draw-call preset picks out draw calls by what they draw with (the TMEM hashes of their
// tiles, the colour combiner, the other-mode words, the geometry mode) and names the material
// preset those calls use. The library caches, per key hash, which materials apply, so the
// steady cost of a lookup is one hash and two map look-ups. Used on the State's thread only.
//
// In a library file a preset is {"enabled", "key", "mask", "materialPresetName"}: the key object
// holds "tmemHashes" (eight unsigned integers), "combineL", "combineH", "otherModeL",
// "otherModeH" and "geometryMode"; the mask object "otherModeL", "otherModeH", "geometryMode"
// and "attribute". Two older forms are read too: "filter" in place of "key" and "mask" (the key
// object with "enabledAttributes", a signed 32-bit attribute set, and all-ones mode masks), and
// inside a key "textureHashes" (read as hashes no TMEM has) and one 64-bit "combine".
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ulvo/draw_call.h"
#include "ulvo/material_presets.h"
#include "ulvo/preset_library.h"

namespace Ulvo {

// What identifies a draw call for the presets: 88 bytes, all hashed and compared.
struct DrawCallKey {
    std::array<uint64_t, 8> tmemHashes{};  // per tile in tile order; 0 where a tile has none
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint32_t reserved = 0;

    // XXH3-64 (seed 0) of the 88 bytes.
    uint64_t hash() const;
    bool operator==(const DrawCallKey&) const = default;
};
static_assert(sizeof(DrawCallKey) == 88);

// Which parts of a key a preset tests. Bits of `attribute` consulted: 7 combine, 8 textures,
// 9 other mode, 11 geometry mode.
struct DrawCallMask {
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint32_t reserved = 0;
    uint64_t attribute = 0;

    static constexpr uint64_t combineBit = 1u << 7;
    static constexpr uint64_t textureBit = 1u << 8;
    static constexpr uint64_t otherModeBit = 1u << 9;
    static constexpr uint64_t geometryModeBit = 1u << 11;
};

// Only enabled presets are matched.
struct PresetDrawCall : PresetBase {
    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;  // empty: none

    // Whether the preset's tests accept the call's key: textures (each non-zero hash of either
    // list found in the other before its first zero), combine (either half equal), the masked
    // other-mode words and the masked geometry mode, each only when its attribute bit is set.
    bool matches(const DrawCallKey& callKey) const;

    bool readJson(const nlohmann::json& value) override;
    bool writeJson(nlohmann::json& object) const override;
};

// The draw-call presets with the caches of their lookup. Loading or editing presets leaves the
// caches as they are: whoever changes the presets calls resetLookup.
class DrawCallLibrary : public PresetLibrary<PresetDrawCall> {
public:
    // Empties the four lookup caches.
    void resetLookup();
    // Overwrites the cached copy of the named material preset, when there is one, so that an
    // edited material applies without emptying the caches.
    void updateMaterialCopy(const std::string& name, const PresetMaterial& material);

    // Copies of the material presets some matched draw-call preset named, each made once.
    std::vector<PresetMaterial> materialCopies;
    std::unordered_map<std::string, int32_t> materialIndexByName;
    // Key hash to the positions in materialCopies that apply to it, in insertion order.
    std::unordered_map<uint64_t, std::vector<int32_t>> materialIndicesByKeyHash;
    std::unordered_map<uint64_t, bool> processedKeyHashes;
};

// The key of a draw call: its combiner, other mode and geometry mode, and the TMEM hash of each
// of its first eight tiles that samples TMEM (not a framebuffer copy).
DrawCallKey makeDrawCallKey(const DrawCall& call, std::span<const DrawCallTile> callTiles);

// The material copies that apply to the key, in the order of the names of the draw-call presets
// that matched. The first lookup of a key hash walks the enabled presets; later ones reuse the
// result until resetLookup. The range stays valid until the next lookup or reset.
std::span<const int32_t> findDrawCallPresets(DrawCallLibrary& library, const DrawCallKey& key,
                                             const MaterialLibrary& materials);

}  // namespace Ulvo
