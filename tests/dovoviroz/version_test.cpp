/*
 * Checks the version parser and printer against each other's text form: three numbers with dots
 * between them and an optional suffix.
 */
#include <gtest/gtest.h>

#include "recomp/version.h"

namespace version_test {

namespace {

using recomp::Version;

TEST(VersionText, AcceptedTextsGiveTheirNumbersAndSuffix) {
    struct Case {
        const char* text;
        Version expected;
    };
    // Leading zeros are dropped, 65535 is the largest number accepted, and the suffix keeps its
    // first character, even when a lone "-" is all there is.
    for (const Case& c :
         {Case{"1.2.3", {1, 2, 3, ""}}, Case{"1.2.3-dev", {1, 2, 3, "-dev"}}, Case{"1.2.3+build", {1, 2, 3, "+build"}},
          Case{"01.002.3", {1, 2, 3, ""}}, Case{"65535.0.65535", {65535, 0, 65535, ""}}, Case{"0.0.0-", {0, 0, 0, "-"}},
          Case{"1.2.3-rc.1+x", {1, 2, 3, "-rc.1+x"}}}) {
        Version parsed;
        ASSERT_TRUE(recomp::parse_version(c.text, parsed)) << c.text;
        EXPECT_EQ(parsed.major, c.expected.major) << c.text;
        EXPECT_EQ(parsed.minor, c.expected.minor) << c.text;
        EXPECT_EQ(parsed.patch, c.expected.patch) << c.text;
        EXPECT_EQ(parsed.suffix, c.expected.suffix) << c.text;
    }
}

TEST(VersionText, RefusedTextsLeaveTheRecordUnchanged) {
    // Covers missing, surplus and signed numbers, spaces, and 65536 as the first value too large.
    // "1.2.3x" fails because a suffix has to begin with "-" or "+".
    for (const char* text : {"1.2", "1..3", "1.2.3x", "70000.0.0", "-1.2.3", "", "1.2.", ".1.2", "1.2.3.4", "+1.2.3",
                             "1.-2.3", "1.2.-3", "1 .2.3", "0.65536.0", "1.2.3 ", "a.b.c"}) {
        // Recognisable values in each field, so that a parser storing the leading numbers before
        // it meets the error would be noticed.
        Version parsed{7, 8, 9, "-kept"};
        EXPECT_FALSE(recomp::parse_version(text, parsed)) << '"' << text << '"';
        EXPECT_EQ(parsed.major, 7) << text;
        EXPECT_EQ(parsed.minor, 8) << text;
        EXPECT_EQ(parsed.patch, 9) << text;
        EXPECT_EQ(parsed.suffix, "-kept") << text;
    }
}

TEST(VersionText, PrintingGivesTheTextFormBack) {
    EXPECT_EQ(recomp::version_to_string({1, 2, 3, ""}), "1.2.3");
    EXPECT_EQ(recomp::version_to_string({10, 0, 65535, "+build.7"}), "10.0.65535+build.7");
    Version parsed;
    // Text with leading zeros does not come back as it was: "01.002.3-dev" prints as "1.2.3-dev".
    ASSERT_TRUE(recomp::parse_version("01.002.3-dev", parsed));
    EXPECT_EQ(recomp::version_to_string(parsed), "1.2.3-dev");
}

}  // namespace

}  // namespace version_test
