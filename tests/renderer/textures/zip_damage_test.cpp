// Damaged and hostile archives: the pack refuses them or refuses the damaged member, and the
// reader never reads outside the archive's bytes. The sweeps replay a generated corpus
// through the zip reader's fuzz target on heap copies of exactly the archive's size, so that
// AddressSanitizer sees any read past the end.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "zip_pack_fixture.h"
#include "zip_reader/zip_archive.h"

int fuzz_zip_reader(const uint8_t* data, std::size_t size);  // the fuzz target

namespace zip_damage_test {

namespace {

using test_zip::Archive;
using test_zip::buildZip;
using test_zip::Layout;
using test_zip::loadedText;
using test_zip::Member;
using test_zip::put16;
using test_zip::put32;
using test_zip::put64;
using test_zip::ZipPackTest;

// Index 1, b.png, is the member the damages aim at when the pack should still open. Each name has
// five characters, so a plain local header takes 35 bytes, and a.png's five stored bytes put the
// header of b.png at offset 40.
const std::vector<Member>& threeMembers() {
    static const std::vector<Member> members = {
        {.name = "a.png", .content = "alpha"},
        {.name = "b.png", .content = std::string(700, 'b'), .method = 8},
        {.name = "c.png", .content = std::string(900, 'c'), .method = 93},
    };
    return members;
}

enum class Outcome {
    ArchiveRefused,    // create gives no file system
    MemberUnreadable,  // b.png is listed but does not load; the other members do
};

// One row of the damage table. `zip64` picks the layout the archive is built in and must suit
// `apply`, because a plain archive has no ZIP64 records and leaves their offsets at 0.
struct Damage {
    const char* what;
    bool zip64;
    std::function<void(Archive&)> apply;
    Outcome outcome;
};

// Where the ZIP64 extra field of member `index` keeps its values (uncompressed size,
// compressed size, local header offset).
std::size_t zip64Field(const Archive& archive, std::size_t index, int field) {
    // The fixed part of a central record is 46 bytes, then come the name and the extra field's
    // 4-byte id and length. For b.png that puts the values 55, 63 and 71 bytes into the record.
    // This holds only for ZIP64 archives built from threeMembers().
    std::size_t record = archive.layout.centralRecords[index];
    return record + 46 + threeMembers()[index].name.size() + 4 + 8 * field;
}

// Every row starts from a valid archive and changes one thing through the layout. The numbers
// added to a layout offset are the field's place inside that header, so they must follow the order
// in which the builder appends the fields.
std::vector<Damage> damages() {
    using O = Outcome;
    auto size32 = [](const Archive& a) {
        return static_cast<uint32_t>(a.bytes.size());
    };
    return {
        {"end record: directory offset past the end", false,
         [&](Archive& a) {
             put32(a.bytes, a.layout.endRecord + 16, size32(a));
         },
         O::ArchiveRefused},
        {"end record: directory size past the end", false,
         [&](Archive& a) {
             put32(a.bytes, a.layout.endRecord + 12, size32(a));
         },
         O::ArchiveRefused},
        {"end record: more members than records", false,
         [](Archive& a) {
             // Both counts, for this disk and in total, are raised so that they still agree; after
             // the third record comes the end record, not a fourth.
             put16(a.bytes, a.layout.endRecord + 8, 4);
             put16(a.bytes, a.layout.endRecord + 10, 4);
         },
         O::ArchiveRefused},
        {"end record: a second disk", false,
         [](Archive& a) {
             put16(a.bytes, a.layout.endRecord + 4, 1);
         },
         O::ArchiveRefused},
        {"central record: signature", false,
         [](Archive& a) {
             put32(a.bytes, a.layout.centralRecords[1], 0);
         },
         O::ArchiveRefused},
        {"central record: name length past the directory", false,
         [](Archive& a) {
             // 65535 is more than the whole archive holds, so the record cannot fit however the
             // rest is laid out.
             put16(a.bytes, a.layout.centralRecords[2] + 28, 0xFFFF);
         },
         O::ArchiveRefused},
        {"central record: extra length past the directory", false,
         [](Archive& a) {
             put16(a.bytes, a.layout.centralRecords[2] + 30, 0xFFFF);
         },
         O::ArchiveRefused},
        {"central record: comment length past the directory", false,
         [](Archive& a) {
             put16(a.bytes, a.layout.centralRecords[2] + 32, 0xFFFF);
         },
         O::ArchiveRefused},
        {"central record: 4 GiB size without its ZIP64 field", false,
         [](Archive& a) {
             // All bits set points to a ZIP64 extra field, and the plain layout writes none.
             put32(a.bytes, a.layout.centralRecords[1] + 24, 0xFFFFFFFF);
         },
         O::ArchiveRefused},
        {"central record: local header offset past the end", false,
         [&](Archive& a) {
             put32(a.bytes, a.layout.centralRecords[1] + 42, size32(a));
         },
         O::MemberUnreadable},
        {"central record: local header in the last bytes", false,
         [&](Archive& a) {
             // Ten bytes are left there, fewer than the 30 of a local header's fixed part.
             put32(a.bytes, a.layout.centralRecords[1] + 42, size32(a) - 10);
         },
         O::MemberUnreadable},
        {"central record: compressed size past the end", false,
         [](Archive& a) {
             put32(a.bytes, a.layout.centralRecords[1] + 20, 0x7FFFFFFF);
         },
         O::MemberUnreadable},
        {"central record: compressed size just under 4 GiB", false,
         [](Archive& a) {
             // One below the ZIP64 mark, so it counts as a real size. The data of b.png starts at
             // 40 + 35 = 75, and 75 + 0xFFFFFFFE cut to 32 bits is 73, which would look as if it
             // were inside the archive.
             put32(a.bytes, a.layout.centralRecords[1] + 20, 0xFFFFFFFE);
         },
         O::MemberUnreadable},
        {"local header: name length past the end", false,
         [](Archive& a) {
             // The data's start is found from the local header's own lengths, so this moves it
             // past the end while the central record stays intact.
             put16(a.bytes, a.layout.localHeaders[1] + 26, 0xFFFF);
         },
         O::MemberUnreadable},
        {"local header: extra length past the end", false,
         [](Archive& a) {
             put16(a.bytes, a.layout.localHeaders[1] + 28, 0xFFFF);
         },
         O::MemberUnreadable},
        {"ZIP64: end record offset past the end", true,
         [](Archive& a) {
             put64(a.bytes, a.layout.zip64Locator + 8, a.bytes.size());
         },
         O::ArchiveRefused},
        {"ZIP64: directory offset of 2^64 - 1", true,
         [](Archive& a) {
             // Adding even 1 to this offset wraps to 0, so a check that adds the directory's size
             // to it would see a small number.
             put64(a.bytes, a.layout.zip64EndRecord + 48, UINT64_MAX);
         },
         O::ArchiveRefused},
        {"ZIP64: directory size of 4 GiB", true,
         [](Archive& a) {
             // Cut to 32 bits this is 0, so a reader that narrows it would see an empty directory.
             put64(a.bytes, a.layout.zip64EndRecord + 40, uint64_t{4} << 30);
         },
         O::ArchiveRefused},
        {"ZIP64: 2^64 - 1 members", true,
         [](Archive& a) {
             put64(a.bytes, a.layout.zip64EndRecord + 24, UINT64_MAX);
             put64(a.bytes, a.layout.zip64EndRecord + 32, UINT64_MAX);
         },
         O::ArchiveRefused},
        {"ZIP64: extra field longer than its record", true,
         [](Archive& a) {
             // Two bytes before the first value is the extra field's own length, normally 24.
             put16(a.bytes, zip64Field(a, 1, 0) - 2, 0xFFFF);
         },
         O::ArchiveRefused},
        {"ZIP64: extra field missing a value", true,
         [](Archive& a) {
             // 16 leaves room for the two sizes but not for the local header offset, whose 32-bit
             // field still says it is here.
             put16(a.bytes, zip64Field(a, 1, 0) - 2, 16);
         },
         O::ArchiveRefused},
        {"ZIP64: compressed size of 4 GiB", true,
         [](Archive& a) {
             put64(a.bytes, zip64Field(a, 1, 1), uint64_t{4} << 30);
         },
         O::MemberUnreadable},
        {"ZIP64: compressed size of 2^64 - 1", true,
         [](Archive& a) {
             put64(a.bytes, zip64Field(a, 1, 1), UINT64_MAX);
         },
         O::MemberUnreadable},
        {"ZIP64: uncompressed size of 4 GiB", true,
         [](Archive& a) {
             put64(a.bytes, zip64Field(a, 1, 0), uint64_t{4} << 30);
         },
         O::MemberUnreadable},
        {"ZIP64: local header offset of 2^64 - 1", true,
         [](Archive& a) {
             put64(a.bytes, zip64Field(a, 1, 2), UINT64_MAX);
         },
         O::MemberUnreadable},
    };
}

TEST_F(ZipPackTest, DamagedArchivesAreRefusedOrTheirDamagedMemberIs) {
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.what);
        Archive archive = buildZip(threeMembers(), damage.zip64);
        damage.apply(archive);
        auto pack = open(archive.bytes);
        if (damage.outcome == Outcome::ArchiveRefused) {
            EXPECT_EQ(pack, nullptr);
            continue;
        }
        ASSERT_NE(pack, nullptr);
        EXPECT_TRUE(pack->exists("b.png"));
        // Room for more than the 700 bytes of b.png, so a short buffer cannot be the reason that
        // load fails.
        std::vector<uint8_t> buffer(1000, 0xAA);
        EXPECT_FALSE(pack->load("b.png", buffer.data(), buffer.size()));
        EXPECT_EQ(loadedText(*pack, "a.png"), threeMembers()[0].content);
        EXPECT_EQ(loadedText(*pack, "c.png"), threeMembers()[2].content);
    }
}

// Plain, ZIP64, and one archive with a directory entry and a backslash in a name.
// EveryTruncatedArchiveIsRefused expects as many accepted archives as there are bases, so its 3
// must follow this list.
std::vector<Archive> corpusBases() {
    return {buildZip(threeMembers()), buildZip(threeMembers(), true),
            buildZip({{.name = "dir/", .content = ""}, {.name = "dir\\x.dds", .content = "x", .method = 8}})};
}

// Counts what the sweeps reached, so that a sweep that never gets past the central directory
// cannot pass unnoticed.
struct SweepCounts {
    int refused = 0;
    int accepted = 0;
    int membersLoaded = 0;
    int membersRefused = 0;

    // The fuzz target runs first and its result is not used; the reader is then called again here
    // to see how far the bytes got.
    void replay(const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> exact(bytes);  // a heap block of exactly the archive's size
        fuzz_zip_reader(exact.data(), exact.size());
        std::span<const uint8_t> archive(exact.data(), exact.size());
        auto records = zip_reader::readZipCentralDirectory(archive);
        if (!records) {
            ++refused;
            return;
        }
        ++accepted;
        for (const zip_reader::ZipCentralDirectoryRecord& record : *records) {
            std::optional<zip_reader::ZipEntry> entry = zip_reader::zipEntryFromRecord(record);
            // Damage can turn the size into gigabytes, and the buffer is allocated from it. The
            // largest real member has 900 bytes; a member above the limit is counted in neither
            // total.
            if (entry && entry->uncompressedSize <= 4096) {
                std::vector<uint8_t> member(entry->uncompressedSize);
                ++(zip_reader::extractZipMember(archive, *entry, member.data()) ? membersLoaded : membersRefused);
            }
        }
    }
};

// The end record is the last thing in these archives, as they have no comment, so cutting even one
// byte breaks it. Lengths run from 0, the empty input, to one short of whole.
TEST(ZipCorpus, EveryTruncatedArchiveIsRefused) {
    SweepCounts counts;
    for (const Archive& base : corpusBases()) {
        for (std::size_t length = 0; length < base.bytes.size(); ++length) {
            std::vector<uint8_t> truncated(base.bytes.begin(),
                                           base.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            counts.replay(truncated);
        }
        counts.replay(base.bytes);
    }
    EXPECT_EQ(counts.accepted, 3);  // only the whole archives
    EXPECT_EQ(counts.membersRefused, 0);
}

TEST(ZipCorpus, BoundaryValuesWrittenAtEveryOffsetNeverReadOutside) {
    SweepCounts counts;
    for (const Archive& base : corpusBases()) {
        const uint64_t size = base.bytes.size();
        // Edges of the field widths and of the archive itself. Narrow widths keep only the low
        // bytes: 4 GiB becomes 0 in anything below 8 bytes, and UINT64_MAX sets every bit of any
        // width.
        const std::vector<uint64_t> values = {
            0, 1, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, size - 1, size, size + 1, uint64_t{4} << 30, UINT64_MAX};
        for (std::size_t offset = 0; offset < base.bytes.size(); ++offset) {
            for (uint64_t value : values) {
                for (std::size_t width : {1, 2, 4, 8}) {
                    if (offset + width > base.bytes.size()) {
                        continue;
                    }
                    std::vector<uint8_t> damaged = base.bytes;
                    for (std::size_t byte = 0; byte < width; ++byte) {
                        damaged[offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
                    }
                    counts.replay(damaged);
                }
            }
        }
    }
    EXPECT_GT(counts.refused, 0);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.membersLoaded, 0);
    EXPECT_GT(counts.membersRefused, 0);
}

// Every value of [first, last] written in turn into the little-endian field at `position`.
void sweepField(const Archive& base, std::size_t position, std::size_t width, uint64_t first, uint64_t last,
                SweepCounts& counts) {
    // `last` is included, so it must be below UINT64_MAX for the loop to end; callers stop at size
    // + 1. Each value goes into a fresh copy of the base.
    for (uint64_t value = first; value <= last; ++value) {
        std::vector<uint8_t> damaged = base.bytes;
        for (std::size_t byte = 0; byte < width; ++byte) {
            damaged[position + byte] = static_cast<uint8_t>(value >> (8 * byte));
        }
        counts.replay(damaged);
    }
}

// Offsets and sizes that make a header or a member's data end just before, at or just past the
// archive's last byte, where an off-by-one check would read outside.
TEST(ZipCorpus, OffsetsAndSizesReachingTheEndNeverReadOutside) {
    SweepCounts counts;
    for (bool zip64 : {false, true}) {
        Archive base = buildZip(threeMembers(), zip64);
        const Layout& layout = base.layout;
        const uint64_t size = base.bytes.size();
        std::vector<std::pair<std::size_t, std::size_t>> fields;  // position, width
        for (std::size_t index = 0; index < threeMembers().size(); ++index) {
            // In the ZIP64 layout the 32-bit fields hold only the mark, so the real values are
            // swept in the extra field.
            if (zip64) {
                for (int field = 0; field < 3; ++field) {
                    fields.emplace_back(zip64Field(base, index, field), 8);
                }
            } else {
                for (std::size_t offset : {20, 24, 42}) {  // compressed size, size, local header offset
                    fields.emplace_back(layout.centralRecords[index] + offset, 4);
                }
            }
            // The local header's name and extra lengths, over every value that moves the data's end.
            sweepField(base, layout.localHeaders[index] + 26, 2, 0, size + 1, counts);
            sweepField(base, layout.localHeaders[index] + 28, 2, 0, size + 1, counts);
        }
        if (zip64) {
            fields.insert(
                fields.end(),
                {{layout.zip64Locator + 8, 8}, {layout.zip64EndRecord + 40, 8}, {layout.zip64EndRecord + 48, 8}});
        } else {
            fields.insert(fields.end(), {{layout.endRecord + 12, 4}, {layout.endRecord + 16, 4}});
        }
        for (auto [position, width] : fields) {
            // 66 values per field, from 64 bytes before the end to one past it. The span is wider
            // than a local header's 30 fixed bytes, so offsets are tried both where that part fits
            // and where it is cut off.
            sweepField(base, position, width, size - 64, size + 1, counts);
        }
        // The stored member's data running up to the end: both sizes together.
        uint64_t dataStart = layout.localHeaders[0] + 30 + threeMembers()[0].name.size() + (zip64 ? 20 : 0);
        // Five lengths around the exact fit. In the plain layout dataStart is 0 + 30 + 5 = 35, so
        // an archive of 400 bytes would give 363 to 367, and 365 ends on the last byte.
        for (uint64_t length = size - dataStart - 2; length <= size - dataStart + 2; ++length) {
            Archive damaged = base;
            // Stored data is as long as its content, so both sizes change together and a mismatch
            // between them cannot be what gets the member refused.
            if (zip64) {
                put64(damaged.bytes, zip64Field(base, 0, 0), length);
                put64(damaged.bytes, zip64Field(base, 0, 1), length);
            } else {
                put32(damaged.bytes, layout.centralRecords[0] + 20, static_cast<uint32_t>(length));
                put32(damaged.bytes, layout.centralRecords[0] + 24, static_cast<uint32_t>(length));
            }
            counts.replay(damaged.bytes);
        }
    }
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
    EXPECT_GT(counts.membersLoaded, 0);
    EXPECT_GT(counts.membersRefused, 0);
}

TEST(ZipCorpus, RandomlyDamagedArchivesNeverReadOutside) {
    std::mt19937 generator(20240611);  // fixed: the corpus is the same on every run
    SweepCounts counts;
    for (const Archive& base : corpusBases()) {
        for (int mutant = 0; mutant < 3000; ++mutant) {
            std::vector<uint8_t> damaged = base.bytes;
            // One to four changes; two may hit the same byte, and a new value may equal the old
            // one, so some mutants can differ less or not at all.
            int changes = 1 + static_cast<int>(generator() % 4);
            for (int change = 0; change < changes; ++change) {
                damaged[generator() % damaged.size()] = static_cast<uint8_t>(generator());
            }
            counts.replay(damaged);
        }
    }
    EXPECT_GT(counts.refused, 0);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.membersRefused, 0);
}

}  // namespace

}  // namespace zip_damage_test
