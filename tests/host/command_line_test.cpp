/*
 * Checks how a list of argument strings becomes an outcome: an action (run, refuse or help), the
 * settings collected so far, and an error text. Each test hands a literal list to one small helper
 * and compares the returned outcome, so no state passes from one test to the next. The tables pin
 * down accepted numbers and exact error messages; the remaining tests pin down order, meaning
 * where parsing stops, which of several choices wins and what counts as an option's value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/command_line.h"

namespace command_line_test {

namespace {

using host::CommandLineOutcome;
using host::parse_command_line;
using Action = CommandLineOutcome::Action;

// Taking the vector by value lets a test write the arguments as a braced list. No program name
// goes in front: an empty list is the plain start with defaults.
CommandLineOutcome parse(std::vector<std::string> arguments) {
    return parse_command_line(arguments);
}

const std::string invalid_seconds = "Invalid --seconds value (expected 1..300).\n";

TEST(CommandLine, NoArgumentsRunWithDefaults) {
    CommandLineOutcome outcome = parse({});
    EXPECT_EQ(outcome.action, Action::run);
    EXPECT_FALSE(outcome.settings.rom_given);
    // 0 lies outside the accepted 1..300, so it can stand for "no --seconds given".
    EXPECT_EQ(outcome.settings.seconds, 0);
    EXPECT_FALSE(outcome.settings.headless);
    EXPECT_FALSE(outcome.settings.music_source_given);
    EXPECT_FALSE(outcome.settings.playstation_cinematics_given);
}

TEST(CommandLine, SecondsMustBeAWholeDecimalNumberFrom1To300) {
    struct Case {
        std::string text;
        int expected;  // 0: refused
    };
    // Leading blanks, a plus sign and leading zeros pass, but anything after the digits is
    // refused, even a blank. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and look
    // valid, so the range has to be checked on the full number.
    const Case cases[] = {
        {"1", 1},          {"300", 300}, {" 42", 42}, {"+7", 7},  {"007", 7}, {"0", 0},
        {"301", 0},        {"12abc", 0}, {"-5", 0},   {"", 0},    {"abc", 0}, {"99999999999999999999", 0},
        {"4294967297", 0}, {"10 ", 0},   {"0x10", 0}, {"1.5", 0},
    };
    for (const Case& c : cases) {
        CommandLineOutcome outcome = parse({"--seconds", c.text});
        if (c.expected == 0) {
            EXPECT_EQ(outcome.action, Action::refuse) << '"' << c.text << '"';
            EXPECT_EQ(outcome.error_message, invalid_seconds) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(outcome.action, Action::run) << '"' << c.text << '"';
            EXPECT_EQ(outcome.settings.seconds, c.expected) << '"' << c.text << '"';
        }
    }
}

TEST(CommandLine, UnknownArgumentsAndMissingValuesAreRefusedAsTyped) {
    // The last string of each list is the one the message must name. In the second list --headless
    // is fine and --seconds, which lacks its value, is reported.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--headless", "--seconds"},
        {"--rom"},
        {"--ffmpeg"},
        {"--enhancement-disc"},
        {"--HEADLESS"},
        {"--headless=1"},
        {"rom.z64"},
        {"-h"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        CommandLineOutcome outcome = parse(arguments);
        EXPECT_EQ(outcome.action, Action::refuse) << arguments.back();
        EXPECT_EQ(outcome.error_message, "Unknown or incomplete argument: " + arguments.back() + "\n");
    }
}

TEST(CommandLine, ParsingStopsAtTheFirstErrorOrAtHelp) {
    EXPECT_EQ(parse({"--bogus", "--help"}).action, Action::refuse);
    EXPECT_EQ(parse({"--seconds", "0", "--help"}).action, Action::refuse);
    EXPECT_EQ(parse({"--help", "--bogus"}).action, Action::help);
    EXPECT_EQ(parse({"--headless", "--help", "--seconds", "0"}).action, Action::help);
}

TEST(CommandLine, AValueIsTakenWhateverItLooksLike) {
    // --rom swallows "--headless" as its path, so headless stays off, and --ffmpeg swallows
    // "--help", so the action is run and not help.
    CommandLineOutcome outcome = parse({"--rom", "--headless", "--ffmpeg", "--help"});
    ASSERT_EQ(outcome.action, Action::run);
    EXPECT_TRUE(outcome.settings.rom_given);
    EXPECT_EQ(outcome.settings.rom_path, "--headless");
    EXPECT_FALSE(outcome.settings.headless);
    EXPECT_EQ(outcome.settings.ffmpeg_path, "--help");
}

TEST(CommandLine, TheLastChoiceWinsAndDiscsAccumulateInOrder) {
    CommandLineOutcome outcome = parse({"--rom",
                                        "a.z64",
                                        "--seconds",
                                        "5",
                                        "--dreamcast-music",
                                        "--rom",
                                        "b.z64",
                                        "--playstation-cinematics",
                                        "--enhancement-disc",
                                        "ps1.bin",
                                        "--seconds",
                                        "9",
                                        "--playstation-music",
                                        "--no-playstation-cinematics",
                                        "--enhancement-disc",
                                        "dc.gdi",
                                        "--ffmpeg",
                                        "x",
                                        "--ffmpeg",
                                        "y",
                                        "--headless"});
    ASSERT_EQ(outcome.action, Action::run);
    const host::CommandLine& settings = outcome.settings;
    EXPECT_EQ(settings.rom_path, "b.z64");
    EXPECT_EQ(settings.seconds, 9);
    EXPECT_TRUE(settings.music_source_given);
    // 2 is the PlayStation choice and 1 the Dreamcast one.
    EXPECT_EQ(settings.music_source, 2);
    // The given flag stays set although the last choice was "no", which keeps an explicit refusal
    // apart from silence.
    EXPECT_TRUE(settings.playstation_cinematics_given);
    EXPECT_FALSE(settings.playstation_cinematics);
    EXPECT_EQ(settings.enhancement_discs, (std::vector<std::filesystem::path>{"ps1.bin", "dc.gdi"}));
    EXPECT_EQ(settings.ffmpeg_path, "y");
    EXPECT_TRUE(settings.headless);

    // The same pairs in the opposite order show that position decides, not a fixed preference.
    CommandLineOutcome other =
        parse({"--playstation-music", "--dreamcast-music", "--no-playstation-cinematics", "--playstation-cinematics"});
    EXPECT_EQ(other.settings.music_source, 1);
    EXPECT_TRUE(other.settings.playstation_cinematics);
}

}  // namespace

}  // namespace command_line_test
