/*
 * Identifies a microcode by hashing prefixes of its text and data segments, and returns the
 * decoder record of its family. getGBI matches the two segments separately, takes a build common
 * to both, fills the family's record on first use and then writes that build's flags into it. When
 * a segment matches nothing, detectName prints what the data segment says about itself. Raw
 * command lists have a record of their own, which needs no detection.
 */
#include "ulvo/gbi_manager.h"

#define XXH_STATIC_LINKING_ONLY  // the streaming state on the stack
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ulvo/extended_gbi.h"

namespace Ulvo {
namespace {

constexpr uint32_t nameSearchBytes = 2048;  // of the data segment, searched for the name

// Compares pointers, which works because both lists point into the same instance table. Null means
// that the segments have no build in common.
const GBIInstance* commonBuild(const GBISegment& text, const GBISegment& data) {
    // The last build of the text entry's list that the data entry lists too.
    const GBIInstance* found = nullptr;
    for (const GBIInstance* build : text.instances) {
        if (std::find(data.instances.begin(), data.instances.end(), build) != data.instances.end()) {
            found = build;
        }
    }
    return found;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

uint32_t consoleWord(const RDRAMWindow& rdram, uint32_t address) {
    const uint8_t* bytes = rdram.range(address, 4);
    uint32_t word = 0;
    if (bytes != nullptr) {
        std::memcpy(&word, bytes, 4);
    }
    return word;
}

// Console memory is held with the bytes of each 32-bit word reversed, so the two halves of a word
// change places: the half at 0x414 is read at 0x416. An address outside memory reads as 0.
uint16_t consoleHalf(const RDRAMWindow& rdram, uint32_t address) {
    const uint8_t* bytes = rdram.range(address ^ 2, 2);
    uint16_t half = 0;
    if (bytes != nullptr) {
        std::memcpy(&half, bytes, 2);
    }
    return half;
}

}  // namespace

GBIManager::GBIManager(const GBIDatabase& database, const GBIFamilySetups& setups)
    : database_(database), setups_(setups) {}

// Needs a table sorted by ascending size. One streaming hash grows through it, so a byte is hashed
// once however many entries cover it: after 0x1188 bytes, an entry of 0x1390 adds just 0x208.
const GBISegment* GBIManager::matchSegment(const RDRAMWindow& rdram, uint32_t address,
                                           const std::vector<GBISegment>& table) const {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    uint32_t hashed = 0;
    uint64_t digest = XXH3_64bits_digest(&state);
    const GBISegment* match = nullptr;
    for (const GBISegment& entry : table) {
        if (entry.size > hashed) {
            // A prefix that leaves console memory cannot be hashed, nor can any longer one.
            const uint8_t* bytes = rdram.range(uint64_t{address} + hashed, entry.size - hashed);
            if (bytes == nullptr) {
                break;
            }
            XXH3_64bits_update(&state, bytes, entry.size - hashed);
            hashed = entry.size;
            digest = XXH3_64bits_digest(&state);
        }
        // The search goes on after a match, so a longer matching prefix replaces a shorter one.
        if (entry.hash == digest) {
            match = &entry;
        }
        if (entry.hash == GBIDatabase::placeholderHash) {
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), hashed);
        }
    }
    return match;
}

GBI* GBIManager::getGBI(const RDRAMWindow& rdram, uint32_t textAddress, uint32_t dataAddress) {
    const GBISegment* text = matchSegment(rdram, textAddress, database_.textSegments());
    const GBISegment* data = matchSegment(rdram, dataAddress, database_.dataSegments());
    if (text == nullptr || data == nullptr) {
        std::fprintf(stderr,
                     "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        detectName(rdram, textAddress, dataAddress);
        return nullptr;
    }
    const GBIInstance* build = commonBuild(*text, *data);
    if (build == nullptr) {
        std::fprintf(stderr,
                     "Unable to find a GBI that is shared between the text and data segment. Is the GBI "
                     "database configured incorrectly?\n");
        return nullptr;
    }

    GBI& gbi = record(build->family);
    // The family field doubles as the mark of a record not yet filled.
    if (gbi.family == GBIFamily::Unsupported) {
        // First detection of the family (a record of family 0 stays 0 and is filled again).
        gbi.family = build->family;
        gbi.init(true);
        if (GBIFamilySetup setup = setups_[static_cast<size_t>(build->family)]) {
            setup(&gbi);
        }
    }
    // Set on every call, outside the block above, because builds of one family share a record. A
    // pointer returned earlier therefore sees the flags of the latest build.
    gbi.flags = {build->lx, build->noN, build->rej, build->h};
    gbi.pointLighting = build->pointLighting;
    return &gbi;
}

// Raw opcodes use the placement without offset, and no family set-up runs.
GBI* GBIManager::getRDPCommandGBI() {
    GBI& gbi = record(GBIFamily::RDPCommands);
    if (gbi.family == GBIFamily::Unsupported) {
        gbi.family = GBIFamily::RDPCommands;
        gbi.init(false);
    }
    return &gbi;
}

GBIHandler GBIManager::getExtendedHandler() const {
    return ExtendedGBI::dispatch;
}

void GBIManager::detectName(const RDRAMWindow& rdram, uint32_t, uint32_t dataAddress) const {
    // The first bytes of the data segment in the console's byte order (as far as console memory
    // reaches).
    std::array<char, nameSearchBytes> copy{};
    uint32_t copied = 0;
    for (; copied < nameSearchBytes; ++copied) {
        // The ^ 3 undoes the byte reversal within each word, so the text comes out in reading
        // order.
        const uint8_t* byte = rdram.range((uint64_t{dataAddress} + copied) ^ 3, 1);
        if (byte == nullptr) {
            break;
        }
        copy[copied] = static_cast<char>(*byte);
    }
    const std::string_view data(copy.data(), copied);
    const size_t start = data.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    size_t end = start;
    // The name ends at the first byte of 10 or less, such as a line feed or a zero. Without the
    // unsigned cast, bytes from 0x80 up could count as negative and end it early.
    while (end < data.size() && static_cast<uint8_t>(data[end]) > 10) {
        ++end;
    }
    const std::string_view name = data.substr(start, end - start);
    std::fprintf(stderr, "Detected name in data: %.*s\n", static_cast<int>(name.size()), name.data());
    if (name.size() < 5) {
        return;
    }
    if (contains(name, "F3DEX") && contains(name, "2.")) {
        // The size is a word plus a half plus one: 0x1000 and 0x38F give 0x1390.
        std::fprintf(stderr, "Detected text size is 0x%X\n",
                     consoleWord(rdram, dataAddress + 0x410) + consoleHalf(rdram, dataAddress + 0x414) + 1);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", consoleHalf(rdram, dataAddress + 0x380));
    }
    if (contains(name, "S2DEX") && contains(name, "2.")) {
        std::fprintf(stderr, "Detected text size is 0x%X\n",
                     consoleWord(rdram, dataAddress + 0x31C) + consoleHalf(rdram, dataAddress + 0x320) + 1);
    }
}

}  // namespace Ulvo
