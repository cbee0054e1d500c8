// The JSON form of a draw-call preset: the current form it is written in, and the two older
// forms it still reads.
#include <nlohmann/json.hpp>

#include "preset_json.h"
#include "ulvo/draw_call_presets.h"

namespace Ulvo {
namespace {

using namespace presetJson;

constexpr uint32_t allBits = 0xFFFFFFFFu;
// What an older key's "textureHashes" reads as: hashes that no TMEM contents have.
constexpr uint64_t noTextureHash = 0xFFFFFFFFFFFFFFFFull;

// Numbers that are absent read as 0, and absent hashes keep the key's default.
DrawCallKey readKey(const json& object) {
    DrawCallKey key;
    if (findMember(object, "textureHashes") != nullptr) {
        // The old hashes themselves are not read. With this filler a preset that tests textures
        // matches no call, whereas zeros would make it match the calls that have no texture
        // hashes.
        key.tmemHashes.fill(noTextureHash);
    } else if (const json* hashes = findArray(object, "tmemHashes")) {
        // Entries beyond the key's slots are converted but dropped, so a list that is too long
        // cannot write past the array.
        for (size_t i = 0; i < hashes->size(); ++i) {
            const uint64_t hash = toNumber<uint64_t>((*hashes)[i]);
            if (i < key.tmemHashes.size()) {
                key.tmemHashes[i] = hash;
            }
        }
    }
    if (const json* combine = findMember(object, "combine")) {
        // The older single number holds both words, the low one first: 0x0000000100000002 gives
        // combineL 2 and combineH 1.
        const uint64_t value = toNumber<uint64_t>(*combine);
        key.combineL = static_cast<uint32_t>(value);
        key.combineH = static_cast<uint32_t>(value >> 32);
    } else {
        key.combineL = readNumber<uint32_t>(object, "combineL", 0);
        key.combineH = readNumber<uint32_t>(object, "combineH", 0);
    }
    key.otherModeL = readNumber<uint32_t>(object, "otherModeL", 0);
    key.otherModeH = readNumber<uint32_t>(object, "otherModeH", 0);
    key.geometryMode = readNumber<uint32_t>(object, "geometryMode", 0);
    return key;
}

DrawCallMask readMask(const json& object) {
    DrawCallMask mask;
    mask.otherModeL = readNumber<uint32_t>(object, "otherModeL", 0);
    mask.otherModeH = readNumber<uint32_t>(object, "otherModeH", 0);
    mask.geometryMode = readNumber<uint32_t>(object, "geometryMode", 0);
    mask.attribute = readNumber<uint64_t>(object, "attribute", 0);
    return mask;
}

// The member names must stay those that readKey looks up, since a misspelt one would silently read
// back as a default.
json keyJson(const DrawCallKey& key) {
    json object = json::object();
    object["tmemHashes"] = key.tmemHashes;
    object["combineL"] = key.combineL;
    object["combineH"] = key.combineH;
    object["otherModeL"] = key.otherModeL;
    object["otherModeH"] = key.otherModeH;
    object["geometryMode"] = key.geometryMode;
    return object;
}

json maskJson(const DrawCallMask& mask) {
    json object = json::object();
    object["otherModeL"] = mask.otherModeL;
    object["otherModeH"] = mask.otherModeH;
    object["geometryMode"] = mask.geometryMode;
    object["attribute"] = mask.attribute;
    return object;
}

}  // namespace

// The base part is read first; if it fails, the key, mask and material name keep their former
// values.
bool PresetDrawCall::readJson(const json& value) {
    if (!PresetBase::readJson(value)) {
        return false;
    }
    if (const json* filter = findMember(value, "filter")) {
        key = readKey(*filter);
        // A "filter" carries no bit masks, so its mode words are compared in full.
        mask.otherModeL = allBits;
        mask.otherModeH = allBits;
        mask.geometryMode = allBits;
        const int32_t attributes = readNumber<int32_t>(*filter, "enabledAttributes", 0);
        // Widening through int64_t extends the sign: a stored -1 sets all 64 attribute bits, not
        // just the lower 32.
        mask.attribute = static_cast<uint64_t>(int64_t{attributes});
    } else {
        const json* keyObject = findMember(value, "key");
        key = keyObject != nullptr ? readKey(*keyObject) : DrawCallKey{};
        const json* maskObject = findMember(value, "mask");
        mask = maskObject != nullptr ? readMask(*maskObject) : DrawCallMask{};
    }
    materialPresetName = readString(value, "materialPresetName", "");
    return true;
}

// Only "key" and "mask" are written, so a preset read from a "filter" is converted the next time
// it is saved.
bool PresetDrawCall::writeJson(json& object) const {
    if (!PresetBase::writeJson(object)) {
        return false;
    }
    object["key"] = keyJson(key);
    object["mask"] = maskJson(mask);
    object["materialPresetName"] = materialPresetName;
    return true;
}

}  // namespace Ulvo
