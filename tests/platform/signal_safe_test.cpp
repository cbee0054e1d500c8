// The signal-safe building blocks the crash handler writes with.
#include "platform/signal_safe.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temporary_folder.h"

namespace signal_safe_test {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so a comparison with expected text fails rather than the helper.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SignalSafeText, FormatsNumbersWithTheirWidthsAndCutsOffWhatDoesNotFit) {
    platform::SignalSafeText text;
    // The second argument is a minimum width, filled with leading zeros: 0xB at width 8 gives
    // 0000000B, while 0x1234 at width 2 keeps its four digits. The UINT64_MAX cases cover the
    // longest output in each base.
    text.text("a=").hex(0xB, 8).text(" b=").hex(0).text(" c=").hex(UINT64_MAX, 16).text(" d=").hex(0x1234, 2);
    text.text(" e=").decimal(7, 2).text(" f=").decimal(0).text(" g=").decimal(UINT64_MAX).text(" h=").decimal(2024, 4);
    EXPECT_STREQ(text.c_str(), "a=0000000B b=0 c=FFFFFFFFFFFFFFFF d=1234 e=07 f=0 g=18446744073709551615 h=2024");
    EXPECT_EQ(text.size(), std::string(text.c_str()).size());

    // Twice the capacity is sure to overflow. One byte stays reserved for the terminator, so
    // capacity - 1 characters remain, and the later "more" must neither fit nor disturb them.
    std::string long_text(platform::SignalSafeText::capacity * 2, 'x');
    text.clear();
    text.text(long_text.c_str()).text("more");
    EXPECT_EQ(text.size(), platform::SignalSafeText::capacity - 1);
    EXPECT_EQ(std::string(text.c_str()), long_text.substr(0, platform::SignalSafeText::capacity - 1));
}

TEST(SignalSafeFile, WritesReplacesAndPatchesInPlace) {
    test_support::TemporaryFolder folder;
    const fs::path path = folder.path() / "out.bin";
    {
        // The temporary stream closes at the end of this statement, so the old text is on disk
        // before the file is replaced. It is longer than the 11 bytes written below, so a missing
        // truncation would leave its tail in the result.
        std::ofstream(path) << "old content that is longer";
        platform::SignalSafeFile file = platform::SignalSafeFile::create_replacing(path.c_str());
        ASSERT_TRUE(file.is_open());
        ASSERT_TRUE(file.write("0123456789", 10));
        // Bytes 2 and 3 change, giving 01ab456789. The write position must stay at 10, or the "!"
        // would land after the "ab" instead of at the end.
        ASSERT_TRUE(file.overwrite_at(2, "ab", 2));
        ASSERT_TRUE(file.write("!", 1));  // appended at the end again
        EXPECT_TRUE(file.close());
    }
    EXPECT_EQ(read_text(path), "01ab456789!");

    platform::SignalSafeFile missing =
        platform::SignalSafeFile::create_replacing((folder.path() / "no" / "such" / "file").c_str());
    EXPECT_FALSE(missing.is_open());
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(SignalSafeFolders, OneLevelIsCreatedAndAnExistingFolderCounts) {
    test_support::TemporaryFolder folder;
    const fs::path made = folder.path() / "runtime";
    EXPECT_TRUE(platform::make_folder_signal_safe(made.c_str()));
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_TRUE(platform::make_folder_signal_safe(made.c_str()));                          // already there
    EXPECT_FALSE(platform::make_folder_signal_safe((folder.path() / "a" / "b").c_str()));  // no parents
    // A plain file also makes mkdir report that the path exists, so that error alone must not
    // count as success.
    std::ofstream(folder.path() / "file") << "x";
    EXPECT_FALSE(platform::make_folder_signal_safe((folder.path() / "file").c_str()));
}

TEST(SignalSafeMemory, ReadingStopsAtTheFirstUnreadablePage) {
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<uint8_t*>(
        mmap(nullptr, static_cast<std::size_t>(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    for (long i = 0; i < page * 2; ++i) {
        pages[i] = static_cast<uint8_t>(i);
    }
    // From here on a direct load from the second page would raise SIGSEGV, so the read below has
    // to stop at the boundary without touching it in the ordinary way.
    ASSERT_EQ(mprotect(pages + page, static_cast<std::size_t>(page), PROT_NONE), 0);

    std::vector<uint8_t> copy(static_cast<std::size_t>(page) * 2, 0xEE);
    // Starts 100 bytes before the boundary: of the 300 bytes asked for, 100 are readable and 200
    // are not.
    const auto start = reinterpret_cast<uint64_t>(pages + page - 100);
    EXPECT_EQ(platform::read_memory_signal_safe(start, copy.data(), 300), 100u);  // across the edge
    EXPECT_EQ(copy[0], static_cast<uint8_t>(page - 100));
    EXPECT_EQ(copy[99], static_cast<uint8_t>(page - 1));
    // The 0xEE filler is still there, so nothing was written past the 100 bytes reported.
    EXPECT_EQ(copy[100], 0xEE);
    EXPECT_EQ(platform::read_memory_signal_safe(reinterpret_cast<uint64_t>(pages), copy.data(), 50), 50u);
    EXPECT_EQ(platform::read_memory_signal_safe(0, copy.data(), 16), 0u);
    munmap(pages, static_cast<std::size_t>(page) * 2);
}

// The crash-time clock agrees with the system's local time, in whatever time zone.
TEST(SignalSafeTime, LocalTimeMatchesTheSystemsInSeveralZones) {
    const char* previous = std::getenv("TZ");
    // Copied because the setenv calls below may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    // In POSIX zone strings a positive offset lies west of Greenwich: EST5 is UTC-5, JST-9 is
    // UTC+9. NPT-5:45 checks an offset that is not a whole number of hours.
    for (const char* zone : {"UTC0", "EST5", "JST-9", "NPT-5:45"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        platform::prepare_signal_safe_local_time();
        // Read again when a second boundary falls between the two readings.
        bool compared = false;
        for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
            platform::LocalTime expected = platform::local_time_now();
            platform::LocalTime got = platform::signal_safe_local_time();
            if (got.second != expected.second) {
                continue;
            }
            compared = true;
            EXPECT_EQ(got.year, expected.year);
            EXPECT_EQ(got.month, expected.month);
            EXPECT_EQ(got.day, expected.day);
            EXPECT_EQ(got.hour, expected.hour);
            EXPECT_EQ(got.minute, expected.minute);
            EXPECT_LT(got.millisecond, 1000u);
        }
        // Without this, five attempts that all straddled a second would pass with nothing
        // compared.
        EXPECT_TRUE(compared);
    }
    if (previous) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace

}  // namespace signal_safe_test
