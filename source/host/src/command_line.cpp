/*
 * Turns the program's arguments into settings, a request for help or a refusal with its message.
 * Arguments are read left to right: an option that needs a value consumes the next argument, and
 * everything else must be a known switch. The first help request or error ends the reading, so
 * what follows it is never looked at.
 */
#include "host/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace host {
namespace {

using Action = CommandLineOutcome::Action;

constexpr int32_t min_seconds = 1;
constexpr int32_t max_seconds = 300;

// Base-10 with leading white space and a sign allowed; nothing may follow the digits.
std::optional<int32_t> parse_seconds(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    long value = std::strtol(start, &end, 10);
    bool digits_read = end != start;
    // An unmoved end pointer means no digits were read. " +30" gives 30, while "", "12x", "0" and
    // "301" are refused; the range also ensures that the value fits 32 bits.
    if (!digits_read || *end != '\0' || errno == ERANGE || value < min_seconds || value > max_seconds) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

CommandLineOutcome refuse(std::string message) {
    CommandLineOutcome outcome;
    outcome.action = Action::refuse;
    outcome.error_message = std::move(message);
    return outcome;
}

// The wording covers both an unknown option and a valued option that came last without its value.
CommandLineOutcome refuse_argument(const std::string& argument) {
    return refuse("Unknown or incomplete argument: " + argument + "\n");
}

bool takes_value(const std::string& option) {
    return option == "--rom" || option == "--seconds" || option == "--enhancement-disc" || option == "--ffmpeg";
}

// Applies an option without a value; false when the argument is no such option.
bool apply_switch(const std::string& option, CommandLine& settings) {
    if (option == "--headless") {
        settings.headless = true;
    } else if (option == "--dreamcast-music" || option == "--playstation-music") {
        // The two sources share one setting, so when both are given the later one wins. The given
        // flag records that the command line made a choice at all.
        settings.music_source = option == "--dreamcast-music" ? 1 : 2;
        settings.music_source_given = true;
    } else if (option == "--playstation-cinematics" || option == "--no-playstation-cinematics") {
        settings.playstation_cinematics = option == "--playstation-cinematics";
        settings.playstation_cinematics_given = true;
    } else {
        return false;
    }
    return true;
}

// Applies an option with its value; false when the value is refused (only "--seconds" checks it).
bool apply_valued_option(const std::string& option, const std::string& value, CommandLine& settings) {
    if (option == "--rom") {
        settings.rom_path = value;
        settings.rom_given = true;
    } else if (option == "--seconds") {
        std::optional<int32_t> seconds = parse_seconds(value);
        if (!seconds) {
            return false;
        }
        settings.seconds = *seconds;
    } else if (option == "--enhancement-disc") {
        // Discs accumulate over repeated options, whereas a repeated path or time replaces the
        // earlier one.
        settings.enhancement_discs.emplace_back(value);
    } else {
        // Reached for "--ffmpeg" alone, because takes_value admits just four names; a fifth name
        // added there needs its own branch here.
        settings.ffmpeg_path = value;
    }
    return true;
}

}  // namespace

// Expects the arguments without the program name, which would be refused as unknown.
CommandLineOutcome parse_command_line(std::span<const std::string> arguments) {
    CommandLineOutcome outcome;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help") {
            outcome.action = Action::help;
            return outcome;
        }
        // The next argument is taken as the value whatever it looks like, so "--rom --help" names
        // a file called "--help". A valued option in last place falls through to apply_switch,
        // which does not know it.
        if (takes_value(argument) && i + 1 < arguments.size()) {
            if (!apply_valued_option(argument, arguments[++i], outcome.settings)) {
                return refuse("Invalid --seconds value (expected 1..300).\n");
            }
        } else if (!apply_switch(argument, outcome.settings)) {
            return refuse_argument(argument);
        }
    }
    return outcome;
}

}  // namespace host
