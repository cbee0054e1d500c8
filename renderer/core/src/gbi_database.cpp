// The built-in microcode database: the 110 known builds with their families and flags, and the
// text and data entries whose prefix sizes and digests are known. Entries whose size is known
// but whose digest has not been measured on a real microcode yet carry the placeholder, so that
// detection prints the digest to enter.
#include "ulvo/gbi_database.h"

#include <algorithm>
#include <cstring>

namespace Ulvo {
namespace {

using enum GBIFamily;

// name, family, lx, noN, rej, h, pointLighting. Four unsupported builds and the game-specific
// F3D builds are labelled by what they are; their labels are never printed.
constexpr GBIInstance instances[] = {
    // Recognised but unsupported.
    {"2.0D, 04-01-96 (F3D.NoN SDK Unknown)", Unsupported, 0, 1, 0, 0, 0},
    {"F3DTEX/A 1.23", Unsupported, 0, 0, 0, 0, 0},
    {"F3DFLX2.fifo 2.03F.ReJ", Unsupported, 1, 0, 1, 0, 0},
    {"F3DAM2.fifo 2.05", Unsupported, 0, 0, 0, 0, 0},
    {"2.0H, 02-12-97 (S2D)", Unsupported, 0, 0, 0, 0, 0},
    {"2.0H, 02-12-97 (S2D Variant)", Unsupported, 0, 0, 0, 0, 0},
    {"2.0H, 02-12-97 (S2D.fifo)", Unsupported, 0, 0, 0, 0, 0},
    {"2.0H, 02-12-97 (S2D.fifo Variant)", Unsupported, 0, 0, 0, 0, 0},
    {"L3DEX 1.00", Unsupported, 0, 0, 0, 0, 0},
    {"L3DEX 1.21", Unsupported, 0, 0, 0, 0, 0},
    {"L3DEX 1.23", Unsupported, 0, 0, 0, 0, 0},
    {"L3DEX 1.23 (Variant)", Unsupported, 0, 0, 0, 0, 0},
    {"ZSortp 0.33", Unsupported, 0, 0, 0, 0, 0},
    {"F3DEX2.fifo 2.08 (game-specific)", Unsupported, 0, 0, 0, 0, 0},
    {"F3DEX2.NoN.fifo 2.05 (game-specific)", Unsupported, 0, 1, 0, 0, 0},
    {"L3D 2.0D, 04-01-96 (game-specific)", Unsupported, 0, 0, 0, 0, 0},
    {"L3DEX2.fifo 2.05 (game-specific)", Unsupported, 0, 0, 0, 0, 0},
    // F3D.
    {"2.0D, 04-01-96 (F3D SDK 2.0E)", F3D, 0, 0, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D SDK 2.0F)", F3D, 0, 0, 0, 0, 0},
    {"2.0G, 09-30-96 (F3D SDK Unknown)", F3D, 0, 0, 0, 0, 0},
    {"2.0H, 02-12-97 (F3D SDK Unknown)", F3D, 0, 0, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D.fifo SDK 2.0E)", F3D, 0, 0, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D.fifo SDK 2.0F)", F3D, 0, 0, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D.NoN SDK 2.0E)", F3D, 0, 1, 0, 0, 0},
    {"2.0G, 09-30-96 (F3D.NoN SDK Unknown)", F3D, 0, 1, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D.NoN.fifo SDK 2.0E)", F3D, 0, 1, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D game-specific A)", F3D, 0, 0, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D game-specific B)", F3D, 0, 0, 0, 0, 0},
    {"2.0G, 09-30-96 (F3D game-specific)", F3D, 0, 0, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D.fifo game-specific)", F3D, 0, 0, 0, 0, 0},
    {"2.0H, 02-12-97 (F3D.fifo game-specific)", F3D, 0, 0, 0, 0, 0},
    // The three game-specific F3D variants.
    {"2.0G, 09-30-96 (F3D variant 3)", F3DVariant3, 0, 0, 0, 0, 0},
    {"F3D variant 4", F3DVariant4, 0, 0, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D variant 5)", F3DVariant5, 0, 0, 0, 0, 0},
    // F3DEX, F3DLX, F3DLP.
    {"F3DEX 0.95", F3DEX, 0, 0, 0, 0, 0},
    {"F3DLX 0.95", F3DEX, 1, 0, 0, 0, 0},
    {"F3DEX 0.96", F3DEX, 0, 0, 0, 0, 0},
    {"F3DLP 0.96.Rej", F3DEX, 1, 0, 1, 0, 0},
    {"F3DEX 1.00", F3DEX, 0, 0, 0, 0, 0},
    {"F3DEX 1.21", F3DEX, 0, 0, 0, 0, 0},
    {"F3DEX 1.21 (Variant)", F3DEX, 0, 0, 0, 0, 0},
    {"F3DLX 1.21", F3DEX, 1, 0, 0, 0, 0},
    {"F3DLX 1.21.Rej", F3DEX, 1, 0, 1, 0, 0},
    {"F3DLP 1.21.Rej", F3DEX, 1, 0, 1, 0, 0},
    {"F3DLX 1.22", F3DEX, 1, 0, 0, 0, 0},
    {"F3DEX 1.23", F3DEX, 0, 0, 0, 0, 0},
    {"F3DEX 1.23 (Variant)", F3DEX, 0, 0, 0, 0, 0},
    {"F3DLX 1.23", F3DEX, 1, 0, 0, 0, 0},
    {"F3DLX 1.23 (Variant)", F3DEX, 1, 0, 0, 0, 0},
    {"F3DLX 1.23.Rej", F3DEX, 1, 0, 1, 0, 0},
    {"F3DLX 1.23.Rej (Variant)", F3DEX, 1, 0, 1, 0, 0},
    {"F3DLP 1.23.Rej", F3DEX, 1, 0, 1, 0, 0},
    {"F3DEX.NoN 0.96", F3DEX, 0, 1, 0, 0, 0},
    {"F3DEX.NoN 1.00", F3DEX, 0, 1, 0, 0, 0},
    {"F3DLX.NoN 1.00", F3DEX, 1, 1, 0, 0, 0},
    {"F3DEX.NoN 1.21", F3DEX, 0, 1, 0, 0, 0},
    {"F3DEX.NoN 1.21 (Variant)", F3DEX, 0, 1, 0, 0, 0},
    {"F3DLX.NoN 1.21", F3DEX, 1, 1, 0, 0, 0},
    {"F3DEX.NoN 1.22", F3DEX, 0, 1, 0, 0, 0},
    {"F3DEX.NoN 1.22 (Variant)", F3DEX, 0, 1, 0, 0, 0},
    {"F3DEX.NoN 1.23", F3DEX, 0, 1, 0, 0, 0},
    {"F3DEX.NoN 1.23 (Variant)", F3DEX, 0, 1, 0, 0, 0},
    {"F3DLX.NoN 1.23", F3DEX, 1, 1, 0, 0, 0},
    {"F3DLX.NoN 1.23 (Variant)", F3DEX, 1, 1, 0, 0, 0},
    // F3DEX2, F3DLX2.
    {"F3DEX2.fifo 2.03", F3DEX2, 0, 0, 0, 0, 0},
    {"F3DLX2.fifo 2.03.Rej", F3DEX2, 1, 0, 1, 0, 0},
    {"F3DEX2.fifo 2.04", F3DEX2, 0, 0, 0, 0, 0},
    {"F3DEX2.fifo 2.04H", F3DEX2, 0, 0, 0, 1, 0},
    {"F3DEX2.fifo 2.05", F3DEX2, 0, 0, 0, 0, 0},
    {"F3DEX2.fifo 2.05.Rej", F3DEX2, 0, 0, 1, 0, 0},
    {"F3DLX2.fifo 2.05.Rej", F3DEX2, 1, 0, 1, 0, 0},
    {"F3DEX2.fifo 2.06", F3DEX2, 0, 0, 0, 0, 0},
    {"F3DEX2.fifo 2.06.Rej", F3DEX2, 0, 0, 1, 0, 0},
    {"F3DLX2.fifo 2.06.Rej", F3DEX2, 1, 0, 1, 0, 0},
    {"F3DEX2.fifo 2.07", F3DEX2, 0, 0, 0, 0, 0},
    {"F3DEX2.fifo 2.08", F3DEX2, 0, 0, 0, 0, 0},
    {"F3DEX2.fifo 2.08.Rej", F3DEX2, 0, 0, 1, 0, 0},
    {"F3DLX2.fifo 2.08.Rej", F3DEX2, 1, 0, 1, 0, 0},
    {"F3DEX2.fifo 2.08 (POSLIGHT)", F3DEX2, 0, 0, 0, 0, 1},
    {"F3DEX2.xbus 2.05", F3DEX2, 0, 0, 0, 0, 0},
    {"F3DEX2.xbus 2.07", F3DEX2, 0, 0, 0, 0, 0},
    {"F3DLX2.xbus 2.07.Rej", F3DEX2, 1, 0, 1, 0, 0},
    {"F3DEX2.xbus 2.08", F3DEX2, 0, 0, 0, 0, 0},
    {"F3DLX2.xbus 2.08.Rej", F3DEX2, 1, 0, 1, 0, 0},
    {"F3DEX2.NoN.fifo 2.03", F3DEX2, 0, 1, 0, 0, 0},
    {"F3DEX2.NoN.fifo 2.04", F3DEX2, 0, 1, 0, 0, 0},
    {"F3DEX2.NoN.fifo 2.05", F3DEX2, 0, 1, 0, 0, 0},
    {"F3DEX2.NoN.fifo 2.06", F3DEX2, 0, 1, 0, 0, 0},
    {"F3DEX2.NoN.fifo 2.07", F3DEX2, 0, 1, 0, 0, 0},
    {"F3DEX2.NoN.fifo 2.08", F3DEX2, 0, 1, 0, 0, 0},
    {"F3DEX2.NoN.fifo 2.08H", F3DEX2, 0, 1, 0, 1, 0},
    {"F3DEX2.NoN.xbus 2.06", F3DEX2, 0, 1, 0, 0, 0},
    {"F3DEX2.NoN.xbus 2.08", F3DEX2, 0, 1, 0, 0, 0},
    // F3DZEX2.
    {"F3DZEX2.NoN.fifo 2.06H", F3DZEX2, 0, 1, 0, 0, 0},
    {"F3DZEX2.NoN.fifo 2.08I", F3DZEX2, 0, 1, 0, 0, 1},
    {"F3DZEX2.NoN.fifo 2.08J", F3DZEX2, 0, 1, 0, 0, 1},
    // S2DEX.
    {"S2DEX 1.03", S2DEX, 0, 0, 0, 0, 0},
    {"S2DEX 1.05", S2DEX, 0, 0, 0, 0, 0},
    {"S2DEX 1.06", S2DEX, 0, 0, 0, 0, 0},
    {"S2DEX 1.07", S2DEX, 0, 0, 0, 0, 0},
    // S2DEX2.
    {"S2DEX2.fifo 2.04", S2DEX2, 0, 0, 0, 0, 0},
    {"S2DEX2.fifo 2.05", S2DEX2, 0, 0, 0, 0, 0},
    {"S2DEX2.fifo 2.05 [Safe]", S2DEX2, 0, 0, 0, 0, 0},
    {"S2DEX2.fifo 2.06", S2DEX2, 0, 0, 0, 0, 0},
    {"S2DEX2.fifo 2.07", S2DEX2, 0, 0, 0, 0, 0},
    {"S2DEX2.fifo 2.08", S2DEX2, 0, 0, 0, 0, 0},
    {"S2DEX2.xbus 2.06", S2DEX2, 0, 0, 0, 0, 0},
    {"S2DEX2.xbus 2.08", S2DEX2, 0, 0, 0, 0, 0},
    // L3DEX2.
    {"L3DEX2.fifo 2.05", L3DEX2, 0, 0, 0, 0, 0},
    {"L3DEX2.fifo 2.08", L3DEX2, 0, 0, 0, 0, 0},
};
// Adding or removing a build means changing this number too, along with the count in the comment
// at the top.
static_assert(std::size(instances) == 110);

// Finds a build by a linear search for its label. The result points into the static table, so a
// build has one address wherever it is listed; commonBuild relies on this, since it compares
// addresses and not labels.
const GBIInstance* instance(const char* name) {
    for (const GBIInstance& known : instances) {
        // The whole label has to agree, character for character: "F3DEX 1.21" does not find "F3DEX
        // 1.21 (Variant)". If two rows had the same label, the first would be returned.
        if (std::strcmp(known.name, name) == 0) {
            return &known;
        }
    }
    return nullptr;  // a misspelt label: caught by the database test, which checks every entry
}

// Makes one table entry: size is the number of bytes hashed from the segment's start, hash the
// XXH3 64-bit digest expected for them, and names the builds that share this prefix. Several
// builds may do so, which is why one segment alone need not settle the build.
GBISegment segment(uint32_t size, uint64_t hash, std::initializer_list<const char*> names) {
    GBISegment entry{size, hash, {}};
    for (const char* name : names) {
        // The order of the names is kept and has a meaning in text entries: when a data entry
        // shares more than one build with the text entry, commonBuild picks the one named last.
        entry.instances.push_back(instance(name));
    }
    return entry;
}

// An entry with this value is still hashed in its turn, and matchSegment prints the digest it
// finds. It identifies nothing unless the computed digest happens to equal the placeholder, so its
// builds stay undetected until the real digest is entered.
constexpr uint64_t unknown = GBIDatabase::placeholderHash;

// The text half of the detection. An entry here is useful only together with a data entry that
// names one of the same builds: the text of 0x1390 bytes and the data of 0x420 bytes both list
// "F3DEX2.fifo 2.08", so a microcode that matches both resolves to that build. They are also the
// only two entries with a measured digest.
std::vector<GBISegment> builtInTextSegments() {
    return {
        segment(0x1188, unknown, {"F3DEX2.fifo 2.05.Rej", "F3DEX2.fifo 2.06.Rej"}),
        segment(0x1390, 0xCF55FAE288BFE48Dull, {"F3DEX2.fifo 2.08"}),
        segment(
            0x1400, unknown,
            {"2.0D, 04-01-96 (F3D SDK 2.0F)", "2.0G, 09-30-96 (F3D SDK Unknown)", "2.0H, 02-12-97 (F3D SDK Unknown)"}),
        segment(0x1430, unknown, {"F3DEX.NoN 1.21", "F3DEX.NoN 1.22", "F3DEX.NoN 1.23 (Variant)"}),
        segment(0x1630, unknown, {"F3DEX2.fifo 2.08 (POSLIGHT)"}),
        segment(0x18C0, unknown, {"S2DEX2.fifo 2.05", "S2DEX2.fifo 2.06", "S2DEX2.fifo 2.07"}),
    };
}

// The data half, matched separately from the text and then intersected with it. For example, the
// text entry of 0x1188 bytes names both 2.05.Rej and 2.06.Rej, and the data entry of 0x410 bytes
// would narrow that to "F3DEX2.fifo 2.06.Rej".
std::vector<GBISegment> builtInDataSegments() {
    return {
        segment(0x390, unknown, {"S2DEX2.fifo 2.06"}),
        segment(0x410, unknown, {"F3DEX2.fifo 2.06.Rej"}),
        segment(0x420, 0x3D4CAB9C82AD3772ull, {"F3DEX2.fifo 2.08"}),
        segment(0x800, unknown, {"F3DEX 1.21", "F3DEX 1.21 (Variant)"}),
        segment(0xFC0, unknown, {"2.0H, 02-12-97 (S2D)", "2.0H, 02-12-97 (S2D Variant)"}),
    };
}

// matchSegment extends a single running hash from entry to entry and cannot go back, so sizes must
// never decrease. Were 0x1400 placed before 0x1390, the second entry would be compared with the
// digest of 0x1400 bytes and would not be recognised.
void sortBySize(std::vector<GBISegment>& table) {
    // A stable sort keeps entries of equal size in the order given. That decides between two
    // entries with the same size and digest, because matchSegment keeps the last one that matches.
    std::stable_sort(table.begin(), table.end(), [](const GBISegment& a, const GBISegment& b) {
        return a.size < b.size;
    });
}

}  // namespace

// Takes both tables by value and moves them in, so the caller may list entries in any order and
// the object owns its copy. The GBIInstance pointers inside are not owned: the builds they point
// to must outlive the database.
GBIDatabase::GBIDatabase(std::vector<GBISegment> textSegments, std::vector<GBISegment> dataSegments)
    : textSegments_(std::move(textSegments)), dataSegments_(std::move(dataSegments)) {
    // Sorts the members, not the parameters, which have been moved from by now. Nothing may match
    // against a table before this step.
    sortBySize(textSegments_);
    sortBySize(dataSegments_);
}

// Builds the database on the first call and returns the same object afterwards; the language makes
// that first construction happen once even when threads call together. The entries point into the
// constant instances table, which exists for the whole run, so the order in which other statics
// are set up does not matter.
const GBIDatabase& GBIDatabase::builtIn() {
    static const GBIDatabase database(builtInTextSegments(), builtInDataSegments());
    return database;
}

// A view of the static table without a copy. It includes the unsupported builds, so callers that
// want decodable ones have to look at the family.
std::span<const GBIInstance> GBIDatabase::builtInInstances() {
    return instances;
}

}  // namespace Ulvo
