// Archives written by another zip implementation (libzip) are read by the pack, and the
// archives the tests build are read by libzip as this pack reads them, so that the tests'
// builder and the reader cannot share one misreading of the format.
#include <gtest/gtest.h>
#include <zip.h>
#include <zstd.h>

#include "zip_pack_fixture.h"

namespace zip_interchange_test {

namespace {

using test_zip::listedPaths;
using test_zip::loadedText;
using test_zip::Member;
using test_zip::ZipPackTest;

// The directory entry added here must not show up in the pack's listing, and each member must load
// with the bytes given to libzip, one deflated and one stored.
TEST_F(ZipPackTest, ReadsAnArchiveWrittenByLibzip) {
    const std::string grass(4000, 'g');
    const std::string stone = "stone";
    std::filesystem::path path = folder.path() / "written.uvz";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    ASSERT_GE(zip_dir_add(archive, "textures", ZIP_FL_ENC_UTF_8), 0);
    // The last argument 0 of zip_source_buffer leaves the buffer with the caller. libzip reads it
    // only in zip_close, so `grass` and `stone` have to live until then.
    zip_int64_t deflated = zip_file_add(archive, "textures/grass.png",
                                        zip_source_buffer(archive, grass.data(), grass.size(), 0), ZIP_FL_ENC_UTF_8);
    zip_int64_t stored =
        zip_file_add(archive, "stone.dds", zip_source_buffer(archive, stone.data(), stone.size(), 0), ZIP_FL_ENC_UTF_8);
    // A failed zip_file_add gives a negative index, which the casts below would turn into a huge
    // unsigned one.
    ASSERT_GE(deflated, 0);
    ASSERT_GE(stored, 0);
    ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(deflated), ZIP_CM_DEFLATE, 9), 0);
    ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(stored), ZIP_CM_STORE, 0), 0);
    // zip_close does the actual writing, so the pack can only be opened after it.
    ASSERT_EQ(zip_close(archive), 0);

    auto pack = Ulvo::FileSystemZip::create(path, "");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(listedPaths(*pack), (std::set<std::string>{"textures/grass.png", "stone.dds"}));
    EXPECT_EQ(loadedText(*pack, "textures/grass.png"), grass);
    EXPECT_EQ(loadedText(*pack, "stone.dds"), stone);
}

// Failures come back as marker texts, so the caller's comparison fails and shows which step went
// wrong. `size` must be the full length in the form asked for: the compressed size with
// ZIP_FL_COMPRESSED.
std::string readWithLibzip(zip_t* archive, zip_uint64_t index, zip_flags_t flags, std::size_t size) {
    zip_file_t* file = zip_fopen_index(archive, index, flags);
    if (file == nullptr) {
        return "<cannot open>";
    }
    std::string bytes(size, '\0');
    zip_int64_t got = zip_fread(file, bytes.data(), size);
    zip_fclose(file);
    return got == static_cast<zip_int64_t>(size) ? bytes : "<short read>";
}

// Compares what libzip reads with the members given to buildZip, once per layout; the pack itself
// is not opened here.
TEST_F(ZipPackTest, LibzipReadsTheTestArchivesAsThePackDoes) {
    const std::vector<Member> members = {
        {.name = "stored.dds", .content = "stored bytes"},
        {.name = "dir/deflated.png", .content = std::string(3000, 'd'), .method = 8},
        {.name = "zstd.dds", .content = std::string(3000, 'z'), .method = 93},
    };
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "ZIP64 layout" : "plain layout");
        std::filesystem::path path = write(test_zip::buildZip(members, zip64).bytes);
        int error = 0;
        // ZIP_CHECKCONS makes libzip apply stricter consistency checks, so headers that disagree
        // fail here instead of being passed over.
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        ASSERT_NE(archive, nullptr) << "libzip error " << error;
        ASSERT_EQ(zip_get_num_entries(archive, 0), static_cast<zip_int64_t>(members.size()));
        for (zip_uint64_t index = 0; index < members.size(); ++index) {
            const Member& member = members[index];
            zip_stat_t stat;
            // ZIP_FL_ENC_RAW returns the name's bytes without converting them.
            ASSERT_EQ(zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat), 0);
            EXPECT_EQ(std::string(stat.name), member.name);
            EXPECT_EQ(stat.size, member.content.size());
            EXPECT_EQ(stat.comp_method, member.method);
            if (member.method == 93) {  // libzip has no zstd here: its raw data decompresses alone
                std::string raw = readWithLibzip(archive, index, ZIP_FL_COMPRESSED, stat.comp_size);
                std::string content(member.content.size(), '\0');
                // An error code from ZSTD_decompress is a huge size_t value, so this comparison
                // catches failures as well as a wrong length.
                EXPECT_EQ(ZSTD_decompress(content.data(), content.size(), raw.data(), raw.size()), content.size());
                EXPECT_EQ(content, member.content);
            } else {
                EXPECT_EQ(readWithLibzip(archive, index, 0, stat.size), member.content);
            }
        }
        // The archive was only read, so the handle is freed without writing anything.
        zip_discard(archive);
    }
}

}  // namespace

}  // namespace zip_interchange_test
