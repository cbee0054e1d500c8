/*
 * Checks that formatMessage writes printf-style text into a warning's message, returns that same
 * warning and leaves its other fields alone, for short, very long, empty and failing input.
 */
#include <gtest/gtest.h>

#include <string>

#include <ulvo/workload_warning.h>

namespace workload_warning_test {

using Ulvo::WorkloadWarning;

namespace {

TEST(WorkloadWarning, MessageHoldsExactlyTheFormattedText) {
    WorkloadWarning warning;
    warning.kind = 1;
    warning.indices = {4, 5, 6};
    WorkloadWarning& result = Ulvo::formatMessage(warning, "Tile %d uses %s at 0x%08X", 3, "TMEM", 0x1A2Bu);
    EXPECT_EQ(&result, &warning);
    EXPECT_EQ(warning.message, "Tile 3 uses TMEM at 0x00001A2B");
    // The length leaves out the terminating null that vsnprintf writes.
    EXPECT_EQ(warning.message.size(), 30u);
    EXPECT_EQ(warning.kind, 1);
    EXPECT_EQ(warning.indices, (std::array<int32_t, 3>{4, 5, 6}));
}

TEST(WorkloadWarning, LongAndEmptyMessages) {
    WorkloadWarning warning;
    const std::string longText(5000, 'x');
    Ulvo::formatMessage(warning, "[%s]", longText.c_str());
    EXPECT_EQ(warning.message, "[" + longText + "]");

    // The same warning is used again, so the long text must be replaced, not appended to.
    Ulvo::formatMessage(warning, "%s", "");
    EXPECT_EQ(warning.message, "");
}

TEST(WorkloadWarning, FormattingErrorGivesAnEmptyMessage) {
    // A wide character the C locale cannot convert makes vsnprintf fail.
    WorkloadWarning warning;
    // Old text shows that a failure clears the message.
    warning.message = "previous";
    const wchar_t unconvertible[] = {static_cast<wchar_t>(0x20AC), 0};
    Ulvo::formatMessage(warning, "%ls", unconvertible);
    EXPECT_EQ(warning.message, "");
}

}  // namespace

}  // namespace workload_warning_test
