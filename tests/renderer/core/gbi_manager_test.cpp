// Microcode detection: the longest matching prefix of each segment, the build both segments
// agree on, the records filled once per family with the flags of the latest build, the failure
// messages with the name found in the data segment, the placeholder digests, prefixes that leave
// console memory, and the built-in database's own consistency.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ulvo/gbi_manager.h"

namespace gbi_manager_test {

namespace {

using Ulvo::GBIDatabase;
using Ulvo::GBIFamily;
using Ulvo::GBIInstance;
using Ulvo::GBISegment;

// The setup functions capture nothing, so they report through this shared list. The fixture's
// constructor clears it, which keeps the runs of one test from showing up in the next.
std::vector<std::string> setupsRun;

// Entries 0 and 1 stay empty, because the loop starts at 2. Every other family gets a function
// that notes its number as text, so a test can tell which family was set up and how often.
Ulvo::GBIFamilySetups recordingSetups() {
    Ulvo::GBIFamilySetups setups{};
    for (size_t family = 2; family < Ulvo::gbiFamilyCount; ++family) {
        setups[family] = [](Ulvo::GBI* gbi) {
            setupsRun.push_back(std::to_string(static_cast<int>(gbi->family)));
        };
    }
    return setups;
}

// The pointer leads into the built-in list itself and not to a copy, so it can be compared with
// the pointers held by the database. A missing name is recorded as a failure, but the test goes on
// with a null pointer.
const GBIInstance* builtIn(const std::string& name) {
    for (const GBIInstance& build : GBIDatabase::builtInInstances()) {
        if (name == build.name) {
            return &build;
        }
    }
    ADD_FAILURE() << "no build " << name;
    return nullptr;
}

// Each test gets 64 KiB of console memory with a text segment at 0x1000 and a data segment at
// 0x8000. The longest text prefix used at that address, 0x18C0 bytes, ends at 0x28C0, well short
// of the data. Tests build a small database from digests of this memory and then run the detection
// on it.
class GBIManagerTest : public testing::Test {
protected:
    static constexpr uint32_t memorySize = 0x10000;
    static constexpr uint32_t text = 0x1000;
    static constexpr uint32_t data = 0x8000;

    GBIManagerTest() {
        setupsRun.clear();
        for (uint32_t i = 0; i < memorySize / 4; ++i) {
            // The multiplication wraps modulo 2^32, and because the factor is odd, no two words
            // are equal. Prefixes at different addresses therefore have different content, while
            // the digests stay the same from run to run.
            memory_[i] = 0x9E3779B9u * (i + 3);
        }
    }

    uint8_t* bytes() {
        return reinterpret_cast<uint8_t*>(memory_.data());
    }
    // The hash runs over the bytes as they lie in host memory, without reordering. It reflects the
    // memory at the time of the call, so a test must finish its writes before it builds a database
    // from digests.
    uint64_t digest(uint32_t address, uint32_t size) {
        return XXH3_64bits(bytes() + address, size);
    }
    Ulvo::GBI* detect(const GBIDatabase& database, uint32_t textAddress = text, uint32_t dataAddress = data) {
        // A new manager starts with records that have not been set up. Replacing the old one also
        // ends the life of the GBI pointers it returned, so tests that want to see a record reused
        // call getGBI on manager_ directly.
        manager_ = std::make_unique<Ulvo::GBIManager>(database, recordingSetups());
        return manager_->getGBI(rdram_, textAddress, dataAddress);
    }
    // Console bytes (in the console's order) at a console address.
    void putConsoleBytes(uint32_t address, const std::string& text) {
        // The parameter hides the segment address of the same name. Its full size is passed on, so
        // a zero byte inside the string is written too.
        rdram_.storeConsoleBytes(address, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    void putConsoleHalf(uint32_t address, uint16_t value) {
        // Console memory is held as 32-bit words in host order, which swaps the two halves of each
        // word. Flipping bit 1 of the address finds the right half: a value for 0x8414 is written
        // at 0x8416.
        std::memcpy(bytes() + (address ^ 2), &value, 2);
    }

    // This must stay declared before rdram_, whose initializer takes the address of the vector's
    // storage. For the same reason the vector must not be resized later.
    std::vector<uint32_t> memory_ = std::vector<uint32_t>(memorySize / 4);
    Ulvo::RDRAMWindow rdram_{bytes(), memorySize};
    std::unique_ptr<Ulvo::GBIManager> manager_;
};

TEST_F(GBIManagerTest, LongestMatchingTextPrefixSelectsThePositionalLightBuild) {
    const GBIInstance* plain = builtIn("F3DEX2.fifo 2.08");
    const GBIInstance* poslight = builtIn("F3DEX2.fifo 2.08 (POSLIGHT)");
    // Both text prefixes match the memory as it stands, so length alone has to decide. The data
    // entry lists both builds and leaves the choice to the text.
    const GBIDatabase database({{0x1630, digest(text, 0x1630), {poslight}}, {0x1390, digest(text, 0x1390), {plain}}},
                               {{0x420, digest(data, 0x420), {plain, poslight}}});
    Ulvo::GBI* gbi = detect(database);
    ASSERT_NE(gbi, nullptr);
    // The result is the family's one record inside the manager. Detecting another build of the
    // same family changes what earlier pointers show.
    EXPECT_EQ(gbi, &manager_->record(GBIFamily::F3DEX2));
    EXPECT_EQ(gbi->family, GBIFamily::F3DEX2);
    EXPECT_EQ(gbi->pointLighting, 1);
    EXPECT_EQ(setupsRun, std::vector<std::string>{"7"});
    EXPECT_NE(gbi->handlers[0xE7], nullptr);  // the shared handlers came first

    // A microcode that differs beyond the first 0x1390 bytes is the plain build; the family's
    // record is not set up again and takes the plain build's flags.
    memory_[(text + 0x1500) / 4] ^= 1;
    EXPECT_EQ(manager_->getGBI(rdram_, text, data), gbi);
    EXPECT_EQ(gbi->pointLighting, 0);
    EXPECT_EQ(setupsRun, std::vector<std::string>{"7"});
}

TEST_F(GBIManagerTest, TheBuildBothSegmentsAgreeOnWinsAndBringsItsFlags) {
    // The three builds share a family and therefore a record, so only the flags can reveal which
    // of them was chosen.
    const GBIInstance a{"A", GBIFamily::S2DEX2, 1, 0, 0, 0, 0};
    const GBIInstance b{"B", GBIFamily::S2DEX2, 0, 1, 0, 0, 0};
    const GBIInstance c{"C", GBIFamily::S2DEX2, 0, 0, 1, 1, 1};
    struct Case {
        std::vector<const GBIInstance*> textBuilds, dataBuilds;
        const GBIInstance* expected;
    };
    const Case cases[] = {
        {{&a, &b, &c}, {&b}, &b},
        {{&a, &b, &c}, {&c, &a}, &c},  // the last text-list build found wins
        {{&c}, {&c}, &c},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.expected->name);
        const GBIDatabase database({{0x18C0, digest(text, 0x18C0), test.textBuilds}},
                                   {{0x390, digest(data, 0x390), test.dataBuilds}});
        // Each case gets a fresh manager through detect, so the flags seen here cannot be left
        // over from the case before.
        Ulvo::GBI* gbi = detect(database);
        ASSERT_NE(gbi, nullptr);
        EXPECT_EQ(gbi->family, GBIFamily::S2DEX2);
        const Ulvo::GBIFlags expected{test.expected->lx, test.expected->noN, test.expected->rej, test.expected->h};
        EXPECT_EQ(gbi->flags, expected);
        EXPECT_EQ(gbi->pointLighting, test.expected->pointLighting);
    }
    // With the named S2DEX2 builds (which share their flags), 2.06 is the only common one.
    const GBIDatabase named({{0x18C0,
                              digest(text, 0x18C0),
                              {builtIn("S2DEX2.fifo 2.05"), builtIn("S2DEX2.fifo 2.06"), builtIn("S2DEX2.fifo 2.07")}}},
                            {{0x390, digest(data, 0x390), {builtIn("S2DEX2.fifo 2.06")}}});
    EXPECT_NE(detect(named), nullptr);
}

// Two failures are told apart. Either a segment matches no entry, and the data segment is then
// searched for a name, or both match but have no build in common, and no name is looked for.
TEST_F(GBIManagerTest, FailedDetectionsSayWhyAndNameTheMicrocodeFoundInItsData) {
    const GBIInstance* plain = builtIn("F3DEX2.fifo 2.08");
    const GBIInstance* other = builtIn("F3DEX2.fifo 2.07");
    const std::string noMatch =
        "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n";
    const std::string disjoint =
        "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured "
        "incorrectly?\n";
    struct Case {
        const char* name;
        // When this is false the data entry gets the digest 1, so the data segment fails to match
        // while the text segment still does.
        bool dataMatches;
        const GBIInstance* dataBuild;
        std::string nameText;  // written at data + 0x100 in the console's byte order
        std::string error;
    };
    const Case cases[] = {
        {"F3DEX2 name", false, plain, "RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n",
         noMatch + "Detected name in data: RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n"
                   "Detected text size is 0x1390\nEstimated data size is 0x420\n"},
        {"S2DEX2 name", false, plain, std::string("RSP S2DEX fifo 2.06 ") + '\0',
         noMatch + "Detected name in data: RSP S2DEX fifo 2.06 \nDetected text size is 0x18C0\n"},
        {"other name", false, plain, "RSP SW Version: 2.0H\n",
         noMatch + "Detected name in data: RSP SW Version: 2.0H\n"},
        {"no name", false, plain, "rsp gfx\n", noMatch},
        {"disjoint builds", true, other, "", disjoint},
    };
    // The sizes detectName reports are read from fixed places of the data segment.
    memory_[(data + 0x410) / 4] = 0x1000;
    putConsoleHalf(data + 0x414, 0x38F);
    putConsoleHalf(data + 0x380, 0x420);
    memory_[(data + 0x31C) / 4] = 0x1800;
    putConsoleHalf(data + 0x320, 0xBF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroing 0x80 bytes removes the previous name and the fill pattern, so the new text is
        // followed by zero bytes. The range stops before the size fields set above, the first of
        // which is at data + 0x31C.
        std::fill(memory_.begin() + (data + 0x100) / 4, memory_.begin() + (data + 0x180) / 4, 0u);
        putConsoleBytes(data + 0x100, c.nameText);
        // This comes after the name is written because the 0x420 bytes of the data prefix include
        // it. A digest taken earlier would no longer match in the case with disjoint builds.
        const GBIDatabase database({{0x1390, digest(text, 0x1390), {plain}}},
                                   {{0x420, c.dataMatches ? digest(data, 0x420) : 1, {c.dataBuild}}});
        testing::internal::CaptureStderr();
        EXPECT_EQ(detect(database), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        // The list is not cleared between cases, so this also confirms that none of the earlier
        // failures ran a setup.
        EXPECT_TRUE(setupsRun.empty());
    }
}

TEST_F(GBIManagerTest, PlaceholderEntriesPrintTheDigestOfTheirPrefix) {
    const GBIInstance* plain = builtIn("F3DEX2.fifo 2.08");
    // The placeholder is the shorter of the two text entries. Its digest is printed, and the
    // detection still goes on to match the longer entry.
    const GBIDatabase database(
        {{0x100, GBIDatabase::placeholderHash, {plain}}, {0x1390, digest(text, 0x1390), {plain}}},
        {{0x420, digest(data, 0x420), {plain}}});
    char expected[64];
    // The digest is padded to 16 digits, so the line is 40 characters long whatever its value and
    // fits the buffer.
    std::snprintf(expected, sizeof(expected), "HASH: 0x%016llXULL SIZE: 0x100\n",
                  static_cast<unsigned long long>(digest(text, 0x100)));
    testing::internal::CaptureStdout();
    EXPECT_NE(detect(database), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST_F(GBIManagerTest, PrefixesLeavingConsoleMemoryMatchNothing) {
    const GBIInstance* plain = builtIn("F3DEX2.fifo 2.08");
    // This is 0xFF00. A prefix of 0x80 bytes ends at 0xFF80, inside the 0x10000 bytes of memory,
    // but one of 0x1390 bytes would end at 0x11290. The digest 0x1234 of the long entry is
    // arbitrary, as there are no bytes to compare it with.
    const uint32_t nearEnd = memorySize - 0x100;
    const GBIDatabase database({{0x80, digest(nearEnd, 0x80), {plain}}, {0x1390, 0x1234, {plain}}},
                               {{0x420, digest(data, 0x420), {plain}}});
    // The short prefix still matches; the long one would leave console memory.
    EXPECT_NE(detect(database, nearEnd, data), nullptr);
    // With only 8 bytes left, neither segment can match, and the failure message is expected.
    // Capturing it keeps it out of the test output; its text is dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(detect(database, memorySize - 8, memorySize - 8), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST_F(GBIManagerTest, UnsupportedBuildGivesRecordZeroFilledAgainEachTime) {
    const GBIInstance* unsupported = builtIn("ZSortp 0.33");
    const GBIDatabase database({{0x100, digest(text, 0x100), {unsupported}}},
                               {{0x100, digest(data, 0x100), {unsupported}}});
    Ulvo::GBI* gbi = detect(database);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->family, GBIFamily::Unsupported);
    // The handler is removed by hand so that its return proves a second initialization. A family
    // with a setup of its own is filled only once, so there the gap would remain.
    gbi->handlers[0xE7] = nullptr;
    EXPECT_EQ(manager_->getGBI(rdram_, text, data), gbi);
    EXPECT_NE(gbi->handlers[0xE7], nullptr);  // init ran again
    EXPECT_TRUE(setupsRun.empty());
}

TEST_F(GBIManagerTest, RawCommandRecordHoldsTheSharedHandlersAtTheRawOpcodes) {
    Ulvo::GBIManager manager;
    Ulvo::GBI* raw = manager.getRDPCommandGBI();
    EXPECT_EQ(raw->family, GBIFamily::RDPCommands);
    // This record is filled with the shared handlers alone, to serve as the reference for the raw
    // one.
    Ulvo::GBI displayList;
    displayList.init(true);
    // Raw opcodes are the display list's opcodes less 0xC0, so 0x26 corresponds to 0xE6 and 0x3F
    // to 0xFF. Opcode 0x31, which is 0xF1 in a display list, has no handler in either record.
    for (uint32_t opcode = 0x26; opcode <= 0x3F; ++opcode) {
        SCOPED_TRACE(opcode);
        EXPECT_EQ(raw->handlers[opcode], displayList.handlers[opcode + 0xC0]);
        EXPECT_EQ(raw->handlers[opcode] == nullptr, opcode == 0x31);
    }
    // The triangle commands exist only in raw form. In a display list the shared handlers leave
    // these eight opcodes empty.
    for (uint32_t opcode = 0x08; opcode <= 0x0F; ++opcode) {
        EXPECT_EQ(raw->handlers[opcode], Ulvo::decodeRDPTriangles);
        EXPECT_EQ(displayList.handlers[opcode], nullptr);
    }
    // The texture rectangles have a form for each placement.
    EXPECT_NE(raw->handlers[0x24], nullptr);
    EXPECT_NE(displayList.handlers[0xE4], nullptr);
    EXPECT_NE(raw->handlers[0x24], displayList.handlers[0xE4]);
    EXPECT_EQ(manager.getRDPCommandGBI(), raw);
}

TEST(GBIConstants, TheTwoSetsReplaceTheMap) {
    Ulvo::GBI gbi;
    // A constant that has not been stored reads as zero and is not an error, so one of the two
    // sets must be stored before the values mean anything.
    EXPECT_EQ(gbi.constant(Ulvo::GBIConstant::G_MTX_PUSH), 0);
    gbi.storeF3DConstants();
    EXPECT_EQ(gbi.constants.size(), 11u);
    EXPECT_EQ(gbi.constant(Ulvo::GBIConstant::G_MTX_PUSH), 4);
    EXPECT_EQ(gbi.constant(Ulvo::GBIConstant::G_CULL_BOTH), 0x3000);
    gbi.storeF3DEX2Constants();
    // The count stays at 11 because the second set takes the place of the first. The values must
    // not be mixed: 4 is G_MTX_PUSH in the first set but G_MTX_PROJECTION in the second.
    EXPECT_EQ(gbi.constants.size(), 11u);
    EXPECT_EQ(gbi.constant(Ulvo::GBIConstant::G_MTX_PUSH), 1);
    EXPECT_EQ(gbi.constant(Ulvo::GBIConstant::G_MTX_PROJECTION), 4);
    EXPECT_EQ(gbi.constant(Ulvo::GBIConstant::G_SHADING_SMOOTH), 0x200000);
}

TEST(GBIDatabaseTest, BuiltInTablesNameKnownBuildsInSizeOrder) {
    std::map<GBIFamily, int> perFamily;
    for (const GBIInstance& build : GBIDatabase::builtInInstances()) {
        ++perFamily[build.family];
    }
    EXPECT_EQ(GBIDatabase::builtInInstances().size(), 110u);
    // The counts add up to the 110 builds above. A family without builds never enters the map, so
    // adding the first build of a new family fails here as well.
    EXPECT_EQ(perFamily, (std::map<GBIFamily, int>{{GBIFamily::Unsupported, 17},
                                                   {GBIFamily::F3D, 14},
                                                   {GBIFamily::F3DVariant3, 1},
                                                   {GBIFamily::F3DVariant4, 1},
                                                   {GBIFamily::F3DVariant5, 1},
                                                   {GBIFamily::F3DEX, 30},
                                                   {GBIFamily::F3DEX2, 29},
                                                   {GBIFamily::F3DZEX2, 3},
                                                   {GBIFamily::S2DEX, 4},
                                                   {GBIFamily::S2DEX2, 8},
                                                   {GBIFamily::L3DEX2, 2}}));
    const GBIDatabase& database = GBIDatabase::builtIn();
    for (const auto* table : {&database.textSegments(), &database.dataSegments()}) {
        for (size_t i = 0; i < table->size(); ++i) {
            const GBISegment& entry = (*table)[i];
            SCOPED_TRACE(entry.size);
            EXPECT_FALSE(entry.instances.empty());
            for (const GBIInstance* build : entry.instances) {
                EXPECT_NE(build, nullptr);  // a label that names no build
            }
            if (i > 0) {
                // Neighbouring entries may have the same size, since different microcodes can
                // share a prefix length; only a drop in size is an error.
                EXPECT_LE((*table)[i - 1].size, entry.size);
            }
        }
    }
    // The one build whose digests are known.
    const GBIInstance* plain = builtIn("F3DEX2.fifo 2.08");
    // Several entries can have the size asked for, so those with a placeholder digest are passed
    // over and the first one with a real digest is returned, or null if there is none.
    const auto find = [&](const std::vector<GBISegment>& table, uint32_t size) -> const GBISegment* {
        for (const GBISegment& entry : table) {
            if (entry.size == size && entry.hash != GBIDatabase::placeholderHash) {
                return &entry;
            }
        }
        return nullptr;
    };
    const GBISegment* textEntry = find(database.textSegments(), 0x1390);
    const GBISegment* dataEntry = find(database.dataSegments(), 0x420);
    ASSERT_NE(textEntry, nullptr);
    ASSERT_NE(dataEntry, nullptr);
    EXPECT_EQ(textEntry->hash, 0xCF55FAE288BFE48Dull);
    EXPECT_EQ(dataEntry->hash, 0x3D4CAB9C82AD3772ull);
    // Whole lists are compared by pointer, so each entry must name this build and no other.
    EXPECT_EQ(textEntry->instances, std::vector<const GBIInstance*>{plain});
    EXPECT_EQ(dataEntry->instances, std::vector<const GBIInstance*>{plain});
}

}  // namespace

}  // namespace gbi_manager_test
