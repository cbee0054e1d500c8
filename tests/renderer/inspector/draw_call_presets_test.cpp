// Draw-call presets: the key a draw call makes, which keys a preset's tests accept, and the
// cached lookup of the material presets that apply, in the order of the matching presets' names.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ulvo/draw_call_presets.h"

namespace draw_call_presets_test {

namespace {

using Ulvo::DrawCallKey;
using Ulvo::DrawCallMask;
using Ulvo::PresetDrawCall;

// Only the texture hashes are set; the other fields keep the values of a default key. A shorter
// brace list is filled up with zeros, so keyWithHashes({1, 2}) holds {1, 2, 0, 0, 0, 0, 0, 0}.
DrawCallKey keyWithHashes(std::array<uint64_t, 8> hashes) {
    DrawCallKey key;
    key.tmemHashes = hashes;
    return key;
}

TEST(DrawCallKeyTest, HoldsTheTMEMHashesOfTilesSampledFromTMEMInTileOrder) {
    // Tile 0 lies before the call's range, which is tiles 1 to 3, so it must not show up in the
    // key.
    std::vector<Ulvo::DrawCallTile> tiles(4);
    tiles[1].hash = 0xA;
    tiles[2].hash = 0xB;
    tiles[2].fastPath = 1;  // a framebuffer copy's id, not a TMEM hash
    tiles[3].hash = 0xC;
    Ulvo::DrawCall call;
    call.tileIndex = 1;
    call.tileCount = 3;
    call.combine = {0x11, 0x22};
    call.otherModeL = 0x33;
    call.otherModeH = 0x44;
    call.geometryMode = 0x55;
    const DrawCallKey key = Ulvo::makeDrawCallKey(call, tiles);
    // Slots count from the call's first tile: tile 1 fills slot 0 and tile 3 fills slot 2. Tile 2
    // leaves a zero in its slot rather than being skipped, so 0xC does not move up to slot 1.
    EXPECT_EQ(key.tmemHashes, (std::array<uint64_t, 8>{0xA, 0, 0xC, 0, 0, 0, 0, 0}));
    EXPECT_EQ(key.combineL, 0x11u);
    EXPECT_EQ(key.combineH, 0x22u);
    EXPECT_EQ(key.otherModeL, 0x33u);
    EXPECT_EQ(key.otherModeH, 0x44u);
    EXPECT_EQ(key.geometryMode, 0x55u);
    // Tiles past the workload's records are not read.
    call.tileCount = 9;
    // A count of 9 from index 1 runs past the four records and also past the key's eight slots;
    // tile 3 must still land in slot 2.
    EXPECT_EQ(Ulvo::makeDrawCallKey(call, tiles).tmemHashes[2], 0xCu);
}

// Each row pairs a preset's key and test bits with a call's key. The value masks are the same for
// all rows and are set in the loop below, so a row's mode values have to be read against them.
TEST(PresetDrawCallTest, MatchingRules) {
    struct Case {
        const char* name;
        DrawCallKey preset;
        // DrawCallMask bits choosing which parts of the key are compared; with 0 nothing is
        // compared and the preset accepts any call.
        uint64_t attribute;
        DrawCallKey call;
        bool matches;
    };
    // The preset side of the combine rows. The three variants below keep its low half, its high
    // half or neither, because one equal half is enough for a match.
    DrawCallKey combine;
    combine.combineL = 1;
    combine.combineH = 2;
    DrawCallKey sameLow = combine;
    sameLow.combineH = 3;
    DrawCallKey sameHigh = combine;
    sameHigh.combineL = 3;
    DrawCallKey neither = combine;
    neither.combineL = 4;
    neither.combineH = 5;
    // The preset side of the mode rows. Its otherModeH is left at the default, which the rows for
    // the high word rely on.
    DrawCallKey modes;
    modes.otherModeL = 0xF0;
    modes.geometryMode = 0x0F;
    DrawCallKey modesMaskedAway = modes;
    modesMaskedAway.otherModeL = 0xF1;  // outside the mask
    // Under the geometry mask 0x0F this gives 0x0E against the preset's 0x0F, so it differs only
    // when geometryModeBit is set.
    DrawCallKey modesDiffering = modes;
    modesDiffering.geometryMode = 0x0E;
    // 0x70 & 0xF0 is 0x70, not the preset's 0xF0, so the difference survives the mask.
    DrawCallKey otherModeLDiffering = modes;
    otherModeLDiffering.otherModeL = 0x70;
    // 0x1000 has a bit inside the mask 0xF000, while 0x0FFF in the next variant is masked down to
    // 0.
    DrawCallKey otherModeHDiffering = modes;
    otherModeHDiffering.otherModeH = 0x1000;
    DrawCallKey otherModeHMaskedAway = modes;
    otherModeHMaskedAway.otherModeH = 0x0FFF;
    // In the texture rows a call matches when its hashes are all among the preset's, in any order.
    // The preset's list ends at its first zero: {0xA, 0, 0xB} offers only 0xA, and {0, 0xA} offers
    // nothing, so it rejects even a call with an identical key. All-ones hashes are ordinary
    // values, not wildcards.
    const Case cases[] = {
        {"no test bits: everything", keyWithHashes({1}), 0, keyWithHashes({2}), true},
        {"same hashes in another order", keyWithHashes({1, 2}), DrawCallMask::textureBit, keyWithHashes({2, 1}), true},
        {"call has a hash the preset lacks", keyWithHashes({0xA}), DrawCallMask::textureBit, keyWithHashes({0xA, 0xB}),
         false},
        {"leading zero in the call's list", keyWithHashes({0, 0xA}), DrawCallMask::textureBit, keyWithHashes({0, 0xA}),
         false},
        {"leading zero in the preset's list", keyWithHashes({0, 0xA}), DrawCallMask::textureBit, keyWithHashes({0xA}),
         false},
        {"a zero between the preset's hashes hides the later one", keyWithHashes({0xA, 0, 0xB}),
         DrawCallMask::textureBit, keyWithHashes({0xA, 0xB}), false},
        {"ordinary hashes against a preset's all-ones hashes",
         keyWithHashes({~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull}), DrawCallMask::textureBit,
         keyWithHashes({0xA}), false},
        {"combine: one half equal", combine, DrawCallMask::combineBit, sameLow, true},
        {"combine: the high half equal", combine, DrawCallMask::combineBit, sameHigh, true},
        {"combine: differing halves untested", combine, 0, neither, true},
        {"combine: neither half", combine, DrawCallMask::combineBit, neither, false},
        {"modes equal under the masks", modes, DrawCallMask::otherModeBit | DrawCallMask::geometryModeBit,
         modesMaskedAway, true},
        {"geometry mode differs", modes, DrawCallMask::geometryModeBit, modesDiffering, false},
        {"geometry mode differs, other mode tested only", modes, DrawCallMask::otherModeBit, modesDiffering, true},
        {"low other-mode word differs under the mask", modes, DrawCallMask::otherModeBit, otherModeLDiffering, false},
        {"high other-mode word differs under the mask", modes, DrawCallMask::otherModeBit, otherModeHDiffering, false},
        {"high other-mode word differs outside the mask", modes, DrawCallMask::otherModeBit, otherModeHMaskedAway,
         true},
        {"bits that test nothing", keyWithHashes({1}),
         ~(DrawCallMask::combineBit | DrawCallMask::textureBit | DrawCallMask::otherModeBit |
           DrawCallMask::geometryModeBit),
         neither, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetDrawCall preset;
        preset.key = c.preset;
        preset.mask.attribute = c.attribute;
        // These masks matter only when the row's attribute sets the bit for that mode; otherwise
        // the values are not compared at all.
        preset.mask.otherModeL = 0xF0;
        preset.mask.otherModeH = 0xF000;
        preset.mask.geometryMode = 0x0F;
        EXPECT_EQ(preset.matches(c.call), c.matches);
    }
}

// Every test gets its own library and materials, so copies and cached lookups do not carry over
// from one test to the next.
class DrawCallLibraryTest : public ::testing::Test {
protected:
    // The mask stays at its default, and the tests count on such a preset accepting any key.
    // Writing to presetMap directly leaves the cached lookups alone, so a key already looked up
    // does not see the new preset until resetLookup().
    void addPreset(const std::string& name, const std::string& material, bool enabled = true) {
        PresetDrawCall preset;
        preset.enabled = enabled;
        preset.materialPresetName = material;
        library_.presetMap[name] = preset;
    }
    // The exponent serves as a tag that tells which material a lookup returned.
    void addMaterial(const std::string& name, float exponent) {
        Ulvo::PresetMaterial material;
        material.description.specularExponent = exponent;
        materials_.presetMap[name] = material;
    }
    // The positions found index the library's materialCopies, not materials_. Reading the
    // exponents through the copies makes a stale copy visible to the tests.
    std::vector<float> lookUp(const DrawCallKey& key) {
        std::vector<float> exponents;
        for (int32_t position : Ulvo::findDrawCallPresets(library_, key, materials_)) {
            // at() throws on a position out of range, and a negative one becomes a huge index when
            // cast, so it is caught as well.
            exponents.push_back(library_.materialCopies.at(static_cast<size_t>(position)).description.specularExponent);
        }
        return exponents;
    }

    Ulvo::DrawCallLibrary library_;
    Ulvo::MaterialLibrary materials_;
};

TEST_F(DrawCallLibraryTest, MatchesComeInPresetNameOrderSkippingDisabledAndUnknownMaterials) {
    addMaterial("m1", 1.0f);
    addMaterial("m2", 2.0f);
    // Added out of name order on purpose, so that insertion order cannot pass for name order.
    addPreset("c", "m1");
    addPreset("a", "m2");
    addPreset("b", "m1");
    addPreset("d", "m2", false);  // disabled
    addPreset("e", "");           // no material
    addPreset("f", "unknown");
    // a gives m2, then b and c both give m1: a material shared by two presets is listed once for
    // each of them.
    EXPECT_EQ(lookUp(DrawCallKey{}), (std::vector<float>{2.0f, 1.0f, 1.0f}));
    EXPECT_EQ(library_.materialCopies.size(), 2u);  // one copy per material name
}

TEST_F(DrawCallLibraryTest, ResultsAreCachedPerKeyHashUntilTheLookupIsReset) {
    addMaterial("m", 1.0f);
    addPreset("p", "m");
    EXPECT_EQ(lookUp(DrawCallKey{}), (std::vector<float>{1.0f}));

    // The copy keeps serving, also for keys first seen after the edit.
    materials_.presetMap["m"].description.specularExponent = 5.0f;
    // A different geometry mode gives a key not looked up before, so the presets are walked again,
    // yet the copy of "m" made earlier is reused and still says 1.
    DrawCallKey other;
    other.geometryMode = 1;
    EXPECT_EQ(lookUp(other), (std::vector<float>{1.0f}));
    // Even with no presets left, a key already processed is answered from the cache.
    library_.presetMap.clear();
    EXPECT_EQ(lookUp(DrawCallKey{}), (std::vector<float>{1.0f}));

    library_.resetLookup();
    EXPECT_TRUE(lookUp(DrawCallKey{}).empty());
    // An empty result is recorded too, so a key without matches does not cause another walk.
    EXPECT_TRUE(library_.processedKeyHashes.at(DrawCallKey{}.hash()));
}

TEST_F(DrawCallLibraryTest, AnEmptyLibraryFindsNothingAndStillRecordsTheKey) {
    addMaterial("m", 1.0f);
    DrawCallKey key;
    key.combineL = 7;
    EXPECT_TRUE(lookUp(key).empty());
    EXPECT_TRUE(library_.processedKeyHashes.at(key.hash()));
    // The material exists, but no preset refers to it, so it is not copied.
    EXPECT_TRUE(library_.materialCopies.empty());
}

TEST_F(DrawCallLibraryTest, OnlyTheFirstLookupOfAKeyWalksThePresets) {
    addMaterial("m1", 1.0f);
    addMaterial("m2", 2.0f);
    addPreset("b", "m1");
    DrawCallKey first;
    first.geometryMode = 1;
    EXPECT_EQ(lookUp(first), (std::vector<float>{1.0f}));

    // A preset added afterwards reaches keys not yet seen, not the key already looked up.
    addPreset("a", "m2");
    DrawCallKey second;
    second.geometryMode = 2;
    // The order follows the preset names a, b, although m1 was copied before m2.
    EXPECT_EQ(lookUp(second), (std::vector<float>{2.0f, 1.0f}));
    EXPECT_EQ(lookUp(first), (std::vector<float>{1.0f}));

    library_.resetLookup();
    EXPECT_EQ(lookUp(first), (std::vector<float>{2.0f, 1.0f}));
}

TEST_F(DrawCallLibraryTest, AnEditedMaterialAppliesAfterItsCopyIsRefreshed) {
    addMaterial("m", 1.0f);
    addMaterial("other", 3.0f);
    addPreset("p", "m");
    EXPECT_EQ(lookUp(DrawCallKey{}), (std::vector<float>{1.0f}));

    // A separate value, so the edits below touch neither materials_ nor the library's copy until
    // they are handed over.
    Ulvo::PresetMaterial edited = materials_.presetMap["m"];
    edited.description.specularExponent = 5.0f;
    edited.lightPresetName = "lamp";
    edited.enabled = false;
    materials_.presetMap["m"] = edited;
    EXPECT_EQ(lookUp(DrawCallKey{}), (std::vector<float>{1.0f}));

    // The copy is replaced where it stands, so positions cached for earlier keys stay valid and no
    // resetLookup() is needed.
    library_.updateMaterialCopy("m", edited);
    EXPECT_EQ(lookUp(DrawCallKey{}), (std::vector<float>{5.0f}));
    EXPECT_EQ(library_.materialCopies.at(0).lightPresetName, "lamp");
    // The whole material is taken over, not just its description. Its enabled flag does not filter
    // the lookup: the disabled material was still returned just above.
    EXPECT_FALSE(library_.materialCopies.at(0).enabled);

    // A material with no copy is not copied by a refresh.
    library_.updateMaterialCopy("other", materials_.presetMap["other"]);
    EXPECT_EQ(library_.materialCopies.size(), 1u);
    // The name must stay out of the index too, since an entry there would claim a copy that does
    // not exist.
    EXPECT_FALSE(library_.materialIndexByName.contains("other"));
}

}  // namespace

}  // namespace draw_call_presets_test
